/*
 * Builds the fixture app for one named physical device and launches it, keeping logs and a
 * build.json record in a folder of the attempt's own. The steps depend on each other: the device's
 * UDID goes into the xcodebuild arguments, the build settings tell where the app will appear, and
 * only a finished build is handed to FixtureRun. The record is rewritten as the stages advance,
 * and a failure after its creation is added to it before the error is thrown on. External commands
 * share one signature, so an injected function can replace the real process runner.
 */
#include "OrvaneHarnessCore/Build/FixtureBuild.h"

#include "OrvaneHarnessCore/Build/DeviceIdentity.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;
using nlohmann::json;

namespace {

const QString schemeName = QStringLiteral("OrvaneFixture");
// 16 * 1024 * 1024 bytes. Bounds the stdout kept in memory; the log files are not limited by it.
constexpr qsizetype retainedLimit = 16'777'216;
// A build attempt's records and logs hold the project's paths and the tools' output: for the owner only.
constexpr mode_t fixtureFileMode = 0600;
constexpr mode_t fixtureFolderMode = 0700;

QString recordTime() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

void writeRecord(const QString &path, const json &record)
{
    platform::atomicReplace(path, platform::writeJson(record, platform::JsonLayout::pretty), fixtureFileMode);
}

json parseJson(const QByteArray &bytes) { return json::parse(bytes.constBegin(), bytes.constEnd()); }

// The raw logs of one command, written from the process's reader threads.
class BuildCommandOutput {
public:
    // Only these two labels produce JSON that run parses; other output goes to the log files alone
    // and finish returns empty bytes for it.
    BuildCommandOutput(const QString &attempt, const QString &label)
        : m_retainStdout(label == QLatin1String("devices") || label == QLatin1String("settings"))
    {
        m_stdout = create(attempt + QLatin1Char('/') + label + QStringLiteral(".stdout.raw"));
        // The destructor does not run when a constructor throws, so the first descriptor has to be
        // closed here.
        try {
            m_stderr = create(attempt + QLatin1Char('/') + label + QStringLiteral(".stderr.raw"));
        } catch (...) {
            ::close(m_stdout);
            throw;
        }
    }
    ~BuildCommandOutput()
    {
        if (m_stdout >= 0) ::close(m_stdout);
        if (m_stderr >= 0) ::close(m_stderr);
    }
    BuildCommandOutput(const BuildCommandOutput &) = delete;
    BuildCommandOutput &operator=(const BuildCommandOutput &) = delete;

    // Failures are stored instead of thrown, because this runs on the process's reader threads;
    // finish rethrows the stored one to its caller. The lock covers both streams.
    void receive(const QString &stream, const QByteArray &data)
    {
        std::lock_guard lock(m_lock);
        const bool out = stream == QLatin1String("stdout");
        if (const int error = writeAll(out ? m_stdout : m_stderr, data)) {
            m_failure = std::make_exception_ptr(platform::FileError(
                QStringLiteral("Could not write the build log: ") + platform::systemErrorText(error) + QLatin1Char('.'), error));
            return;
        }
        if (!m_retainStdout || !out) return;
        // The chunk is already in the log at this point, so the file stays complete when the
        // memory limit is hit. Exactly 16777216 bytes are still accepted.
        if (m_bytes.size() + data.size() > retainedLimit) {
            m_failure = std::make_exception_ptr(HarnessError(QStringLiteral("Build discovery JSON exceeds 16 MiB")));
            return;
        }
        m_bytes += data;
    }

    // Call it after the process has ended. Both logs are synced first, so they reach the disk even
    // when a stored failure is then thrown.
    QByteArray finish()
    {
        std::lock_guard lock(m_lock);
        for (const int fd : {m_stdout, m_stderr}) {
            if (::fsync(fd) != 0) {
                const int error = errno;
                throw platform::FileError(QStringLiteral("Could not sync the build log: ") + platform::systemErrorText(error) + QLatin1Char('.'),
                                          error);
            }
        }
        if (m_failure) std::rethrow_exception(m_failure);
        return m_bytes;
    }

private:
    static int create(const QString &path)
    {
        // O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, fixtureFileMode);
        if (fd < 0) throw HarnessError(QStringLiteral("Cannot create build log"));
        return fd;
    }

    static int writeAll(int fd, const QByteArray &data)
    {
        const char *at = data.constData();
        qsizetype left = data.size();
        while (left > 0) {
            // write may take only part of the data: if 6 of 10 bytes go out, the next round starts
            // at the seventh with 4 left. An interrupted call is repeated.
            const ssize_t written = ::write(fd, at, static_cast<size_t>(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            at += written;
            left -= written;
        }
        return 0;
    }

    std::mutex m_lock;
    int m_stdout = -1;
    int m_stderr = -1;
    const bool m_retainStdout;
    QByteArray m_bytes;
    std::exception_ptr m_failure;
};

} // namespace

FixtureBuild::FixtureBuild(platform::Cancellation cancellation, FixtureRunSettings runSettings)
    : m_cancellation(std::move(cancellation)), m_runSettings(std::move(runSettings))
{
}

// An injected command takes the place of runCommand, so no raw log files are created for it here;
// it receives only arguments, label and limit.
FixtureBuild::FixtureBuild(platform::Cancellation cancellation, Command injectedCommand, FixtureRunSettings runSettings)
    : m_cancellation(std::move(cancellation)), m_injectedCommand(std::move(injectedCommand)), m_runSettings(std::move(runSettings))
{
}

QByteArray FixtureBuild::runCommand(const QStringList &arguments, const QString &label, double timeout, const QString &attempt,
                                    const QString &workingFolder, const QMap<QString, QString> &environment) const
{
    auto sink = std::make_shared<BuildCommandOutput>(attempt, label);
    const auto process = ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), arguments, workingFolder, environment,
                                               [sink](const QString &stream, const QByteArray &data) { sink->receive(stream, data); });
    process->closeInput();
    const int status = process->wait(timeout, m_cancellation);
    // Finishing before the status is looked at syncs the logs of failed commands too; a log
    // failure takes precedence over the exit status.
    const QByteArray bytes = sink->finish();
    if (status == 0) return bytes;
    throw HarnessError(label + QStringLiteral(" failed with exit status ") + QString::number(status) + QStringLiteral(". Logs: ") + attempt);
}

QUrl FixtureBuild::run(const RunOptions &options, const QUrl &project, double timeout) const
{
    options.validate();
    // NaN needs its own test because its comparisons with 30 and 1800 are both false. The checks
    // before the attempt folder is created leave no record behind.
    if (std::isnan(timeout) || timeout < 30 || timeout > 1800) throw HarnessError(QStringLiteral("Build timeout must be 30...1800 seconds"));
    const QString projectPath = standardizedPath(filePath(project));
    if (!QFileInfo(projectPath + QStringLiteral("/project.pbxproj")).isFile())
        throw HarnessError(QStringLiteral("Cannot find the Orvane project: ") + projectPath);

    // A fresh UUID gives every attempt its own folder, so earlier logs and products are never
    // reused.
    const QString attempt = standardizedPath(filePath(options.output)) + QStringLiteral("/build-attempts/")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    platform::createDirectories(attempt, fixtureFolderMode);
    // The tools write the derived data and the result bundle with their own modes; whatever the attempt
    // ends with is the owner's.
    const auto keepAttemptPrivate = qScopeGuard([attempt] { platform::restrictToOwner(attempt); });
    const QString derivedData = attempt + QStringLiteral("/DerivedData");
    const QString resultBundle = attempt + QStringLiteral("/Build.xcresult");
    const QString recordPath = attempt + QStringLiteral("/build.json");

    // The status moves from preparing through resolving-settings and building to built, or ends as
    // failed or cancelled.
    json record = {{"schemaVersion", 1},
                   {"createdAt", recordTime().toStdString()},
                   {"status", "preparing"},
                   {"project", projectPath.toStdString()},
                   {"scheme", schemeName.toStdString()},
                   {"configuration", "Debug"},
                   {"deviceName", options.deviceName().toStdString()},
                   {"developerDirectory", options.developerDirectory.toStdString()},
                   {"derivedData", derivedData.toStdString()},
                   {"resultBundle", resultBundle.toStdString()}};
    writeRecord(recordPath, record);

    try {
        QMap<QString, QString> environment;
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        for (const QString &name : system.keys()) environment.insert(name, system.value(name));
        // Inserted after the copy, so it overrides an inherited DEVELOPER_DIR.
        environment.insert(QStringLiteral("DEVELOPER_DIR"), options.developerDirectory);
        const QString workingFolder = QFileInfo(projectPath).path();
        // The default command borrows the locals of this function by reference, so it must not
        // outlive this block.
        const Command command = m_injectedCommand ? *m_injectedCommand
                                                  : Command([&](const QStringList &arguments, const QString &label, double limit) {
                                                        return runCommand(arguments, label, limit, attempt, workingFolder, environment);
                                                    });

        m_runSettings.print(QStringLiteral("Build: ") + attempt);
        m_cancellation.check();

        // The outer limit of 23 seconds leaves the tool 3 seconds beyond its own 20 to report a
        // timeout itself.
        const json devices = parseJson(command({QStringLiteral("devicectl"), QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("--timeout"),
                                                QStringLiteral("20"), QStringLiteral("--json-output"), QStringLiteral("-")},
                                               QStringLiteral("devices"), 23));
        const bool discovered = devices.is_object() && devices.contains("info") && devices.at("info").is_object()
            && devices.at("info").contains("outcome") && devices.at("info").at("outcome") == "success";
        if (!discovered) throw HarnessError(QStringLiteral("Device discovery did not succeed"));
        const DeviceIdentity device = DeviceIdentity::resolve(options.deviceName(), devices);
        record["deviceIdentifier"] = device.identifier.toStdString();
        record["deviceUDID"] = device.udid.toStdString();

        // Shared by the settings query and the build, so the settings describe the very product
        // the build will make.
        const QStringList base = {QStringLiteral("xcodebuild"), QStringLiteral("-project"), projectPath, QStringLiteral("-scheme"), schemeName,
                                  QStringLiteral("-configuration"), QStringLiteral("Debug"), QStringLiteral("-destination"),
                                  QStringLiteral("platform=iOS,id=") + device.udid, QStringLiteral("-derivedDataPath"), derivedData};
        record["status"] = "resolving-settings";
        writeRecord(recordPath, record);

        // Capped by the caller's limit: 30 gives 30, 1800 gives 120. The limit applies per
        // command, not to the whole run.
        const QByteArray settingsOutput =
            command(base + QStringList{QStringLiteral("-showBuildSettings"), QStringLiteral("-json")}, QStringLiteral("settings"), std::min(120.0, timeout));
        // Stored before parsing, so the file is there to inspect when the JSON turns out to be
        // invalid.
        platform::atomicReplace(attempt + QStringLiteral("/settings.json"), settingsOutput, fixtureFileMode);
        const json settingsList = parseJson(settingsOutput);
        bool listOfObjects = settingsList.is_array();
        for (const json &entry : settingsList) listOfObjects = listOfObjects && entry.is_object();
        if (!listOfObjects) throw HarnessError(QStringLiteral("Invalid build settings result"));

        std::vector<json> matches;
        for (const json &entry : settingsList) {
            const auto settings = entry.find("buildSettings");
            if (settings == entry.end() || !settings->is_object()) continue;
            const auto target = settings->find("TARGET_NAME");
            const auto file = settings->find("PROJECT_FILE_PATH");
            // The target name alone is not enough: another project in the list could use it, so
            // the project path must match as well.
            if (target == settings->end() || *target != schemeName.toStdString() || file == settings->end() || !file->is_string()) continue;
            if (standardizedPath(QString::fromStdString(file->get<std::string>())) != projectPath) continue;
            matches.push_back(*settings);
        }
        const auto text = [](const json &object, const char *key) {
            const auto it = object.find(key);
            return it != object.end() && it->is_string() ? std::optional<QString>(QString::fromStdString(it->get<std::string>())) : std::nullopt;
        };
        // The size test comes first because front() is undefined on an empty vector. The helper
        // gives nullopt for a missing or non-string value, which compares unequal and so is
        // rejected.
        if (matches.size() != 1 || text(matches.front(), "PRODUCT_BUNDLE_IDENTIFIER") != fixture::bundleIdentifier
            || text(matches.front(), "FULL_PRODUCT_NAME") != fixture::applicationName || text(matches.front(), "PLATFORM_NAME") != QStringLiteral("iphoneos")
            || !text(matches.front(), "TARGET_BUILD_DIR"))
            throw HarnessError(QStringLiteral("Build settings did not identify one physical-device OrvaneFixture product"));

        const QString application = standardizedPath(*text(matches.front(), "TARGET_BUILD_DIR") + QLatin1Char('/') + fixture::applicationName);
        // The added slash keeps a sibling such as DerivedData2 from passing as a child.
        // QFileInfo::exists follows links and is false for a dangling one, hence the separate
        // symlink test.
        if (!application.startsWith(standardizedPath(derivedData) + QLatin1Char('/')) || QFileInfo::exists(application)
            || QFileInfo(application).isSymLink())
            throw HarnessError(QStringLiteral("Fixture output must be new and inside this build attempt's DerivedData directory"));

        const QStringList buildArguments = base + QStringList{QStringLiteral("-resultBundlePath"), resultBundle, QStringLiteral("build")};
        record["status"] = "building";
        record["application"] = application.toStdString();
        record["arguments"] = json::array();
        for (const QString &argument : buildArguments) record["arguments"].push_back(argument.toStdString());
        writeRecord(recordPath, record);

        m_cancellation.check();
        command(buildArguments, QStringLiteral("build"), timeout);
        // A cancel that arrived during the build is caught before the attempt can be recorded as
        // built.
        m_cancellation.check();
        if (!QFileInfo(application + QLatin1Char('/') + fixture::executableName).isFile())
            throw HarnessError(QStringLiteral("Build reported success without producing the fixture executable"));
        // Written before the launch, because the catch block reads this status to tell a failed
        // launch from a failed build.
        record["status"] = "built";
        record["finishedAt"] = recordTime().toStdString();
        writeRecord(recordPath, record);

        RunOptions runOptions = options;
        runOptions.application = fileLocation(application, true);
        runOptions.expectedDeviceUDID = device.udid;
        runOptions.buildAttempt = fileLocation(recordPath);
        FixtureRun fixtureRun(runOptions, m_cancellation, m_runSettings);
        const QUrl session = fixtureRun.run();

        record["launchSession"] = filePath(session).toStdString();
        record["launchStatus"] = "passed";
        writeRecord(recordPath, record);
        return session;
    } catch (...) {
        const QString error = platform::errorDescription(std::current_exception());
        // After a launch failure the record keeps status "built" with launchStatus "failed": the
        // app was produced and only the run went wrong. The finish time is then overwritten.
        if (record.value("status", "") == "built") record["launchStatus"] = "failed";
        else record["status"] = m_cancellation.isCancelled() ? "cancelled" : "failed";
        record["error"] = error.toStdString();
        record["finishedAt"] = recordTime().toStdString();
        // A second failure while writing the record is dropped, so the caller still gets the
        // original error.
        try {
            writeRecord(recordPath, record);
        } catch (...) {
        }
        // Whatever was thrown leaves as a HarnessError with the record's path added; the scope
        // guard runs after this.
        throw HarnessError(error + QStringLiteral(". Build record: ") + recordPath);
    }
}

} // namespace orvane
