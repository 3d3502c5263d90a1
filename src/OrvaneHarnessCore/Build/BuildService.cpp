// One build attempt: its folder and record, the lock of the project's build cache, the two xcodebuild
// runs with their raw logs, and the checked, stored product.
#include "OrvaneHarnessCore/Build/BuildService.h"

#include "OrvaneHarnessCore/Build/DeviceService.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QUuid>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// Upper limit for the settings run only: a buildTimeout of 3600 gives that run 180, one of 60
// leaves it 60. The build run gets the whole buildTimeout.
constexpr double settingsTimeoutCap = 180;
// A build attempt's records and logs hold the project's paths and the tools' output: for the owner only.
constexpr mode_t attemptFileMode = 0600;
// A folder needs the execute bit to be entered, hence 0700 beside the files' 0600.
constexpr mode_t attemptFolderMode = 0700;

// UTC to the whole second, so the record's times do not depend on the machine's time zone.
QString now() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate); }

// The raw log files of one phase: every byte of both streams, written as it arrives.
class BuildLogFiles {
public:
    // Opens both files before the tool starts: the phase "settings" gives "settings.stdout.raw"
    // and "settings.stderr.raw" in the attempt's folder. The stream names are also the keys by
    // which write() finds its descriptor, so they must equal the names the runner passes to its
    // callback.
    BuildLogFiles(const QString &directory, const QString &phase)
    {
        for (const char *stream : {"stdout", "stderr"}) {
            const QString path = directory + QLatin1Char('/') + phase + QLatin1Char('.') + QLatin1String(stream) + QStringLiteral(".raw");
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, attemptFileMode);
            if (fd < 0) throw HarnessError(QStringLiteral("Cannot create build output file"));
            m_handles.emplace(QString::fromLatin1(stream), fd);
        }
    }
    // The object owns its descriptors; a copy would close them a second time.
    BuildLogFiles(const BuildLogFiles &) = delete;
    BuildLogFiles &operator=(const BuildLogFiles &) = delete;
    ~BuildLogFiles()
    {
        for (const auto &[stream, fd] : m_handles) ::close(fd);
    }

    // Called from the tool's two reader threads, so one lock covers the descriptors and the kept
    // failure. It does not throw on a failed write: the error is kept and the tool runs on until
    // synchronizeAll() reports it.
    void write(const QString &stream, const QByteArray &chunk)
    {
        std::lock_guard lock(m_lock);
        const auto handle = m_handles.find(stream);
        if (handle == m_handles.end()) return;
        const char *data = chunk.constData();
        qsizetype left = chunk.size();
        while (left > 0) {
            // The kernel may take fewer bytes than offered: if 4 of 10 are written, the next turn
            // offers the remaining 6 from the advanced pointer.
            const ssize_t n = ::write(handle->second, data, static_cast<size_t>(left));
            if (n < 0 && errno == EINTR) continue;
            // A write that takes nothing counts as an input/output error; otherwise the loop could
            // turn for ever on the same bytes.
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                m_failure = std::make_exception_ptr(platform::FileError(
                    QStringLiteral("Could not write the build output: %1.").arg(platform::systemErrorText(error)), error));
                return;
            }
            data += n;
            left -= n;
        }
    }

    // To be called once the run has returned, when no more chunks arrive. It forces both files to
    // the disk and then throws a failure kept by write(), so an attempt cannot go on with an
    // incomplete log. A failed fsync is thrown first.
    void synchronizeAll()
    {
        std::lock_guard lock(m_lock);
        for (const auto &[stream, fd] : m_handles) {
            if (::fsync(fd) != 0) {
                const int error = errno;
                throw platform::FileError(QStringLiteral("Could not save the build output: %1.").arg(platform::systemErrorText(error)), error);
            }
        }
        if (m_failure) std::rethrow_exception(m_failure);
    }

private:
    std::mutex m_lock;
    std::map<QString, int> m_handles;
    // The failure of a write, guarded by m_lock and carried from a reader thread to the thread
    // that runs the build.
    std::exception_ptr m_failure;
};

// The build cache lock, held from the moment it is taken to the end of the attempt.
class CacheLock {
public:
    // Takes over the descriptor: from here on the destructor unlocks and closes it, on success and
    // on an exception alike.
    explicit CacheLock(int fd) : m_fd(fd) {}
    CacheLock(const CacheLock &) = delete;
    CacheLock &operator=(const CacheLock &) = delete;
    ~CacheLock()
    {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }

private:
    int m_fd;
};

// Opens or creates the lock file and waits until no other holder is left, trying again at the
// given interval. The file itself stays on disk after the release; only the flock on it counts.
std::unique_ptr<CacheLock> takeCacheLock(const QString &path, const platform::Cancellation &cancellation, std::chrono::milliseconds retry)
{
    // A flock belongs to the open file, so a tool that inherited the descriptor could keep the
    // lock after this process died. O_CLOEXEC prevents that.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw HarnessError(QStringLiteral("Cannot create the build cache lock"));
    // The owner is made before the wait, so that a wait that fails or throws still closes the
    // descriptor.
    auto lock = std::make_unique<CacheLock>(fd);
    if (platform::lockWaiting(fd, cancellation, retry) != 0) throw HarnessError(QStringLiteral("Cannot lock the build cache"));
    // A cancellation may arrive just as the lock is obtained; throwing here gives the lock back
    // through the owner.
    cancellation.check();
    return lock;
}

// The contents of the attempt's "build.json". set() changes memory only; write() stores the status
// together with every field set so far, so values become visible in the file at the next change of
// status.
class AttemptRecord {
public:
    explicit AttemptRecord(QString path) : m_path(std::move(path)) {}

    void set(const char *key, const QString &value) { m_record[key] = value.toStdString(); }
    void write(const QString &status)
    {
        m_record["status"] = status.toStdString();
        platform::atomicReplace(m_path, platform::writeJson(m_record, platform::JsonLayout::pretty, platform::JsonKeys::sorted), attemptFileMode);
    }
    // For values that are not text, such as the schema version's number.
    nlohmann::json &record() { return m_record; }

private:
    QString m_path;
    nlohmann::json m_record = nlohmann::json::object();
};

} // namespace

BuildService::BuildService() : BuildService(std::make_shared<SystemCoreToolRunner>()) {}

// A null runner is replaced by the system one, so m_runner is never null and runner() may
// dereference it.
BuildService::BuildService(std::shared_ptr<const CoreToolRunning> runner, std::chrono::milliseconds lockRetry)
    : m_runner(runner ? std::move(runner) : std::make_shared<SystemCoreToolRunner>()), m_lockRetry(lockRetry)
{
}

// Another Xcode, or an updated one at the same path, has a different Info.plist and so gets its
// own derived data and its own lock. The developer folder is resolved first; for
// "/Applications/Xcode.app/Contents/Developer" the file read is
// "/Applications/Xcode.app/Contents/Info.plist".
QString BuildService::toolchainCacheFolder(const AppRunRequest &request)
{
    const ContainerCache cache(request.container, request.toolchain, filePath(request.cacheRoot));
    const QString developer = standardizedResolvedPath(filePath(request.toolchain.developerDirectory));
    QByteArray information;
    QFile file(QFileInfo(developer).path() + QStringLiteral("/Info.plist"));
    if (file.open(QIODevice::ReadOnly)) information = file.readAll(); // unreadable: the digest of nothing
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(information, QCryptographicHash::Sha256).toHex());
    return cache.directory + QStringLiteral("/build-") + digest.left(12);
}

// The recorded status goes from "preparing" through "resolving-settings" and "building" to
// "built", or ends as "failed" or "cancelled". The settings run comes first because it tells where
// the build will put the application. The returned product points into the store, not into the
// derived data.
AppBuildProduct BuildService::build(const AppRunRequest &request, const platform::Cancellation &cancellation, const Output &output) const
{
    // A bad request or an early cancellation ends here, before any folder is made.
    request.validate();
    cancellation.check();

    const QString storageRoot = filePath(request.storageRoot);
    // A fresh identifier for each attempt keeps its logs and record apart from those of earlier
    // attempts.
    const QString attempt = storageRoot + QStringLiteral("/build-attempts/") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    platform::createDirectories(attempt, attemptFolderMode);
    // The tool writes its result bundle with its own modes; whatever the attempt ends with is the owner's.
    const auto keepAttemptPrivate = qScopeGuard([attempt] { platform::restrictToOwner(attempt); });

    const QString cacheFolder = toolchainCacheFolder(request);
    // Checked before createDirectories, which could otherwise make the cache folder where an
    // absent volume would be mounted.
    ContainerCache::checkVolumeMounted(cacheFolder);
    platform::createDirectories(cacheFolder);
    const QString derivedData = cacheFolder + QStringLiteral("/DerivedData");
    // Held until build() returns, so also while the product is read and stored: another attempt
    // with the same cache folder would otherwise write to the same derived data. Waiting comes
    // before the record exists, so a wait that is cancelled leaves an empty attempt folder.
    const auto lock = takeCacheLock(cacheFolder + QStringLiteral("/build.lock"), cancellation, m_lockRetry);

    AttemptRecord record(attempt + QStringLiteral("/build.json"));
    record.record()["schemaVersion"] = 1;
    record.set("createdAt", now());
    record.set("container", filePath(request.container.url));
    record.set("targetID", request.target.id());
    record.set("targetName", request.target.name);
    record.set("scheme", request.scheme.name);
    record.set("configuration", request.configuration);
    record.set("deviceID", request.device.id);
    record.set("deviceUDID", request.device.udid);
    record.set("developerDirectory", filePath(request.toolchain.developerDirectory));
    record.set("derivedData", derivedData);
    record.write(QStringLiteral("preparing")); // a failure here leaves no record at all

    // From here on the record exists, and each failure is written to it before it reaches the
    // caller.
    try {
        QString platformWord = QStringLiteral("macOS");
        const bool mac = request.device.platform == QLatin1String("macOS");
        if (!mac) {
            // The device was chosen earlier and may have been disconnected since, so it is looked
            // up again. Exactly one supported device must have both identifiers; none and two fail
            // alike.
            const DeviceService devices(request.toolchain, filePath(request.cacheRoot), m_runner);
            int matches = 0;
            for (const AppDevice &device : devices.devices(cancellation)) {
                if (device.id == request.device.id && device.udid == request.device.udid && device.isSupported()) ++matches;
            }
            if (matches != 1) throw HarnessError(QStringLiteral("The selected physical device is no longer uniquely available"));
            platformWord = QStringLiteral("iOS");
        }
        const Destination destination = mac ? Destination::mac : Destination::device;

        // Both runs share these arguments. If they differed, the resolved settings could name
        // another output folder than the one the build writes to.
        QStringList common{QStringLiteral("xcodebuild")};
        common += request.container.buildArguments();
        common += {QStringLiteral("-scheme"), request.scheme.name, QStringLiteral("-configuration"), request.configuration,
                   QStringLiteral("-destination"), QStringLiteral("platform=") + platformWord + QStringLiteral(",id=") + request.device.udid,
                   QStringLiteral("-derivedDataPath"), derivedData};
        if (request.allowProvisioningUpdates) common += QStringLiteral("-allowProvisioningUpdates");
        // Without a choice in the request, the build is asked for a separate dSYM bundle; a value
        // given by the request stays. The overrides go to xcodebuild as NAME=value arguments,
        // which take precedence over the project's own settings.
        QMap<QString, QString> overrides = request.buildSettingOverrides;
        if (!overrides.contains(QStringLiteral("DEBUG_INFORMATION_FORMAT")))
            overrides.insert(QStringLiteral("DEBUG_INFORMATION_FORMAT"), QStringLiteral("dwarf-with-dsym"));
        for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) common += it.key() + QLatin1Char('=') + it.value();

        // One invocation serves both runs: folder and environment stay, while arguments, timeout
        // and retainStdout are set anew before each.
        ToolInvocation invocation;
        invocation.directory = QFileInfo(filePath(request.container.url)).path();
        invocation.environment = request.toolchain.environment();

        record.write(QStringLiteral("resolving-settings"));

        BuildSettings settings;
        ApplicationLocation location;
        {
            BuildLogFiles logs(attempt, QStringLiteral("settings"));
            invocation.arguments = common + QStringList{QStringLiteral("-showBuildSettings"), QStringLiteral("-json")};
            invocation.timeout = std::min(request.buildTimeout, settingsTimeoutCap);
            // The settings are parsed from the returned output, so it must be kept in memory. The
            // build run turns this off, as its output is needed only in the logs and by the
            // caller's callback.
            invocation.retainStdout = true;
            // Runs on the reader threads. The log gets the chunk before the caller does, and an
            // empty `output` is allowed.
            const QByteArray settingsOutput = m_runner->run(invocation, cancellation, [&logs, &output](const QString &stream, const QByteArray &chunk) {
                logs.write(stream, chunk);
                if (output) output(QStringLiteral("build.") + stream, chunk);
            });
            // Logs and "settings.json" are saved before the parsing, so a reply that cannot be
            // used is still there to be looked at.
            logs.synchronizeAll();
            platform::atomicReplace(attempt + QStringLiteral("/settings.json"), settingsOutput, attemptFileMode);
            settings = parseBuildSettings(settingsOutput, request.target);
            location = locateApplication(settings, destination);
        }
        // Made before the build although used only after it: an unknown variable in an argument
        // then fails at once, not after a long build.
        const LaunchValues launch = makeLaunchValues(request.scheme, request.extraArguments, request.environmentOverrides, settings);

        record.set("application", filePath(location.application));
        record.write(QStringLiteral("building"));
        {
            BuildLogFiles logs(attempt, QStringLiteral("build"));
            // xcodebuild refuses a result bundle path that already exists; the attempt's own new
            // folder keeps this one free.
            invocation.arguments = common + QStringList{QStringLiteral("-resultBundlePath"), attempt + QStringLiteral("/Build.xcresult"),
                                                        QStringLiteral("build")};
            invocation.timeout = request.buildTimeout;
            invocation.retainStdout = false;
            m_runner->run(invocation, cancellation, [&logs, &output](const QString &stream, const QByteArray &chunk) {
                logs.write(stream, chunk);
                if (output) output(QStringLiteral("build.") + stream, chunk);
            });
            logs.synchronizeAll();
        }
        cancellation.check(); // a build that finished while the run was cancelled still ends cancelled

        // The product is checked where xcodebuild left it and then stored. Both steps need the
        // lock, since the next build may change that folder.
        const BuiltProduct built = readBuiltProduct(location, settings, destination);
        const StoredProducts stored = storeProducts(location.application, built.symbols, request.storageRoot);

        record.set("buildID", stored.buildID);
        record.set("storedApplication", filePath(stored.application));
        record.set("finishedAt", now());
        record.write(QStringLiteral("built"));

        // A key that is absent or not text gives an empty string: a CFBundleVersion stored as the
        // number 42 is left out, not converted.
        auto versionText = [&built](const char *key) {
            const auto it = built.information.find(key);
            return it != built.information.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
        };
        AppBuildProduct product;
        product.applicationURL = stored.application;
        const QString storedBundle = filePath(stored.application);
        // A macOS bundle keeps its executable in "Contents/MacOS", an iOS bundle directly at its
        // top.
        product.executableURL = fileLocation(mac ? storedBundle + QStringLiteral("/Contents/MacOS/") + built.executableName
                                                 : storedBundle + QLatin1Char('/') + built.executableName);
        product.symbolsURL = stored.symbols;
        product.bundleIdentifier = built.bundleIdentifier;
        product.executableName = built.executableName;
        product.buildID = stored.buildID;
        product.buildRecordURL = fileLocation(attempt + QStringLiteral("/build.json"));
        product.version = versionText("CFBundleShortVersionString");
        product.buildNumber = versionText("CFBundleVersion");
        product.arguments = launch.arguments;
        product.environment = launch.environment;
        return product;
    } catch (...) {
        // Held before the record is touched, because writing the record can throw an exception of
        // its own. The caller gets this one, with its type unchanged.
        const std::exception_ptr error = std::current_exception();
        try {
            record.set("error", platform::errorDescription(error));
            record.set("finishedAt", now());
            // The status follows the cancellation's state, not the kind of error: a tool that
            // fails because it was stopped is recorded as "cancelled". The error text is kept in
            // both cases.
            record.write(cancellation.isCancelled() ? QStringLiteral("cancelled") : QStringLiteral("failed"));
        } catch (...) {
            // The attempt's own error matters more than its last record.
        }
        std::rethrow_exception(error);
    }
}

} // namespace orvane
