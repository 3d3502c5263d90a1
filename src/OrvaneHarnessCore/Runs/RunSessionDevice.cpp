// Launch on a connected device: re-check, install, a suspended launch through the console launcher,
// process discovery, attach; and the device part of the clean-up.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Build/DeviceIdentity.h"
#include "OrvaneHarnessCore/Build/DeviceService.h"
#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <thread>

namespace orvane {

using platform::HarnessError;
using platform::arrayMember;
using platform::objectMember;
using platform::optionalMember;

namespace {

constexpr qint64 launchResultLimit = 4'194'304;
constexpr int launchErrorDepth = 8;
constexpr qsizetype launchMessageLimit = 8192;

// The folder that holds the selected container, used as working directory for the tools, the
// console launcher and the debugger: "/work/Demo/Demo.xcodeproj" gives "/work/Demo".
QString containerFolder(const AppRunRequest &request) { return QFileInfo(filePath(request.container.url)).path(); }

QUrl appending(const QUrl &folder, const QString &name) { return fileLocation(filePath(folder) + QLatin1Char('/') + name); }

} // namespace

// Runs one devicectl command and returns its JSON result, read from a file in the evidence folder
// rather than from stdout. The counter is shared by all labels, so an install followed by a
// listing could give install-4.json and processes-5.json, and repeated listings in one session get
// separate files. A timeout of 15 is passed to the tool as 15 and set on the invocation as 18.
// Malformed JSON ends in an exception, as does an unsuccessful outcome.
nlohmann::json RunSession::runDevicectl(const QStringList &arguments, const QString &label, bool detached, double timeout)
{
    const int number = ++m_toolSequence;
    const QString output = filePath(m_directory) + QLatin1Char('/') + label + QLatin1Char('-') + QString::number(number) + QStringLiteral(".json");
    ToolInvocation invocation;
    invocation.arguments = QStringList{QStringLiteral("devicectl")} + arguments
        + QStringList{QStringLiteral("--timeout"), QString::number(static_cast<qint64>(timeout)), QStringLiteral("--json-output"), output};
    invocation.directory = containerFolder(m_request);
    invocation.environment = m_request.toolchain.environment();
    invocation.timeout = timeout + 3; // the tool times out first and still writes its result
    invocation.retainStdout = false;
    // Clean-up runs are detached from the run's cancellation so they complete after a stop.
    const platform::Cancellation cancellation = detached ? platform::Cancellation() : m_cancellation;
    m_dependencies.tools->run(invocation, cancellation, [session = m_session, label](const QString &stream, const QByteArray &chunk) {
        session->appendStream(QStringLiteral("tool.") + label + QLatin1Char('.') + stream, chunk);
    });
    const QByteArray bytes = platform::readFile(output);
    const nlohmann::json result = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    // An absent outcome compares unequal too, so only an explicit success is accepted.
    if (optionalMember<std::string>(result, {"info", "outcome"}) != "success")
        throw HarnessError(label + QStringLiteral(" did not return a successful device result"));
    return result;
}

// Asks the device anew on each call. The checks before and after a termination depend on that, so
// a listing must not be kept and reused.
nlohmann::json RunSession::deviceProcesses(bool detached)
{
    return runDevicectl({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), m_request.device.id},
                        QStringLiteral("processes"), detached, 15);
}

// An empty result means one thing only: the application is not in the inventory. An unreadable
// inventory, a duplicate identifier or an entry without a usable location throws instead, because
// the caller takes an empty result as leave to skip its check for a running copy.
std::optional<QUrl> RunSession::installedApplicationURL(const nlohmann::json &inventory, const QString &bundleIdentifier)
{
    const nlohmann::json *result = objectMember(inventory, "result");
    const nlohmann::json *apps = result ? arrayMember(*result, "apps") : nullptr;
    bool valid = apps != nullptr;
    if (valid) {
        for (const auto &app : *apps) valid = valid && app.is_object();
    }
    if (!valid) throw HarnessError(QStringLiteral("Unsupported installed-application inventory format"));
    const std::string wanted = bundleIdentifier.toStdString();
    std::vector<const nlohmann::json *> matches;
    for (const auto &app : *apps) {
        const std::optional<std::string> identifier = optionalMember<std::string>(app, "bundleIdentifier");
        // The second key is consulted only when the first is absent; an entry whose
        // bundleIdentifier differs does not match through its bundleID.
        const bool same = identifier ? *identifier == wanted : optionalMember<std::string>(app, "bundleID") == wanted;
        if (same) matches.push_back(&app);
    }
    if (matches.empty()) return std::nullopt;
    if (matches.size() > 1) throw HarnessError(QStringLiteral("Several installed applications share the selected identifier"));
    const nlohmann::json &app = *matches.front();
    std::optional<QString> found = optionalMember<QString>(app, "url");
    if (!found) found = optionalMember<QString>(app, "installationURL");
    if (!found) throw HarnessError(QStringLiteral("Installed application has no bundle URL"));
    const QString &location = *found;
    const QUrl url = location.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(location) : QUrl(location, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) throw HarnessError(QStringLiteral("Installed application has an unsupported bundle URL"));
    return url;
}

// Explains a failed launch from the JSON file the console launcher was told to write. A file that
// cannot be read or parsed gives no message rather than a second error, and the caller then falls
// back to its own text.
std::optional<QString> RunSession::launcherFailureMessage() const
{
    nlohmann::json launch;
    try {
        const QByteArray bytes = SessionArtifacts::read(appending(m_directory, QStringLiteral("launch.json")), launchResultLimit);
        launch = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (...) {
        return std::nullopt;
    }
    const nlohmann::json *level = objectMember(launch, "error");
    std::optional<QString> candidate;
    // Follows the chain of underlying errors inwards. Each later text replaces the earlier one, so
    // the innermost message wins and, within one error, the failure reason wins over the
    // description: an outer "Launch failed" around an inner "Profile missing" gives "Profile
    // missing". A locked device ends the search at once, and the depth limit bounds the walk
    // however deeply the errors are nested.
    for (int depth = 0; level && depth < launchErrorDepth; ++depth) {
        const nlohmann::json *userInfo = objectMember(*level, "userInfo");
        const nlohmann::json empty = nlohmann::json::object();
        const nlohmann::json &info = userInfo ? *userInfo : empty;
        if (optionalMember<std::string>(info, {"BSErrorCodeDescription", "string"}) == "Locked")
            return QStringLiteral("Unlock ") + m_request.device.name + QStringLiteral(" and try Build & Run again.");
        for (const char *key : {"NSLocalizedDescription", "NSLocalizedFailureReason"}) {
            const std::optional<QString> text = optionalMember<QString>(info, {key, "string"});
            if (text && !text->isEmpty()) candidate = text->left(launchMessageLimit);
        }
        const nlohmann::json *underlying = objectMember(info, "NSUnderlyingError");
        level = underlying ? objectMember(*underlying, "error") : nullptr;
    }
    if (!candidate) return std::nullopt;
    return QStringLiteral("Cannot launch on ") + m_request.device.name + QStringLiteral(": ") + *candidate;
}

// Takes the launch from the re-check of the device to the resume; a throw at one of its steps ends
// it. Clean-up then works from m_launchStarted, m_remoteExecutable and m_remotePID, so each is set
// as soon as its fact is known and not at the end.
void RunSession::launchOnDevice(const AppBuildProduct &product)
{
    const AppDevice &device = m_request.device;
    const DeviceService devices(m_request.toolchain, ContainerCache::temporaryRoot(), m_dependencies.tools);
    int same = 0;
    for (const AppDevice &listed : devices.devices(m_cancellation)) {
        if (listed.id == device.id && listed.udid == device.udid) ++same;
    }
    // Both identifiers have to match in exactly one listed device. A count of 0 means it is gone
    // or has changed, and 2 would leave the choice ambiguous.
    if (same != 1) throw HarnessError(QStringLiteral("The selected device changed after the build"));

    const nlohmann::json installed =
        runDevicectl({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("apps"), QStringLiteral("--device"), device.id,
                      QStringLiteral("--bundle-id"), product.bundleIdentifier, QStringLiteral("--include-default-apps")},
                     QStringLiteral("installed-apps"), false, 20);
    if (const std::optional<QUrl> copy = installedApplicationURL(installed, product.bundleIdentifier)) {
        const QUrl executable = appending(*copy, product.executableName);
        const QList<qint64> running = DeviceIdentity::processIDs(deviceProcesses(false), executable);
        if (running.size() > 1) throw HarnessError(QStringLiteral("Several running processes match the selected installed application"));
        if (running.size() == 1) {
            if (!m_request.restartExistingApplication)
                throw HarnessError(QStringLiteral("This application is already running; this request does not permit a restart"));
            const qint64 pid = running.front();
            // Recorded before the termination, so the evidence names the process even when the
            // next step fails.
            m_session->updateMetadata({{"restartedProcessID", pid}, {"restartedExecutable", filePath(executable).toStdString()}});
            runDevicectl({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"), device.id,
                          QStringLiteral("--pid"), QString::number(pid)},
                         QStringLiteral("restart-existing"), false, 15);
            // A fresh listing has to show the process gone; the tool's reported success alone is
            // not enough to go on to the installation.
            if (DeviceIdentity::processIDs(deviceProcesses(false), executable).contains(pid))
                throw HarnessError(QStringLiteral("The selected application did not stop for installation"));
        }
    }

    publish(AppRunState::installing);
    const nlohmann::json install = runDevicectl({QStringLiteral("device"), QStringLiteral("install"), QStringLiteral("app"), QStringLiteral("--device"),
                                                 device.id, filePath(product.applicationURL)},
                                                QStringLiteral("install"), false, 90);
    const HarnessError different(QStringLiteral("Installation returned a different or unidentified application"));
    const nlohmann::json *installResult = objectMember(install, "result");
    const nlohmann::json *applications = installResult ? arrayMember(*installResult, "installedApplications") : nullptr;
    if (!applications || applications->size() != 1 || !applications->front().is_object()) throw different;
    const nlohmann::json &application = applications->front();
    const std::optional<QString> installationURL = optionalMember<QString>(application, "installationURL");
    if (optionalMember<std::string>(application, "bundleID") != product.bundleIdentifier.toStdString() || !installationURL) throw different;
    const QUrl installation(*installationURL, QUrl::StrictMode);
    if (!installation.isValid() || !installation.isLocalFile()) throw different;
    // Taken from the install answer, not from the earlier inventory, because an installation can
    // put the bundle in a new folder.
    m_remoteExecutable = appending(installation, product.executableName);

    // Has to come before the launch: discovery below looks for the application by its executable
    // path, so a copy already running from there would be taken for the one this run started.
    if (!DeviceIdentity::processIDs(deviceProcesses(false), *m_remoteExecutable).isEmpty())
        throw HarnessError(QStringLiteral("The installed application is already running; ownership is unknown"));
    publish(AppRunState::attaching);

    nlohmann::json environment = nlohmann::json::object();
    for (auto it = product.environment.constBegin(); it != product.environment.constEnd(); ++it)
        environment[it.key().toStdString()] = it.value().toStdString();
    // Makes the system log's messages appear on the application's stderr too, and so on the
    // console. A value set by the product is kept.
    if (!environment.contains("OS_ACTIVITY_DT_MODE")) environment["OS_ACTIVITY_DT_MODE"] = "enable";
    // The application is started suspended, so the debugger can attach before its own code runs.
    // The product's arguments come after the bundle identifier so that they go to the application
    // and not to devicectl.
    const QStringList launchArguments =
        QStringList{QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"),
                    QStringLiteral("--device"), device.id, QStringLiteral("--start-stopped"), QStringLiteral("--console"),
                    QStringLiteral("--json-output"), filePath(m_directory) + QStringLiteral("/launch.json"),
                    QStringLiteral("--environment-variables"), QString::fromUtf8(platform::writeJson(environment)), product.bundleIdentifier}
        + product.arguments;
    m_console = m_dependencies.console(launchArguments, containerFolder(m_request), m_request.toolchain.environment(),
                                       [session = m_session](const QString &stream, const QByteArray &chunk) {
                                           session->appendStream(QStringLiteral("device.") + stream, chunk);
                                       });
    // Set as soon as the launcher has been started, before a process is known, so a failure or
    // stop during discovery still makes cleanUpDevice look for the application.
    m_launchStarted = true;

    const double deadline = systemUptime() + m_dependencies.timings.discoveryTimeout;
    // The order inside a pass matters: the listing comes before the tests of the launcher's exit
    // and the deadline, so a process that is found is accepted even if the launcher has ended or
    // time ran out meanwhile. With a limit of 25 seconds, a listing begun at 24 and answered at 27
    // still counts.
    for (;;) {
        m_cancellation.check();
        const QList<qint64> found = DeviceIdentity::processIDs(deviceProcesses(false), *m_remoteExecutable);
        if (found.size() > 1) throw HarnessError(QStringLiteral("Multiple processes match the application; ownership is unknown"));
        if (found.size() == 1) {
            m_remotePID = found.front();
            break;
        }
        if (m_console->exitStatus())
            throw HarnessError(launcherFailureMessage().value_or(QStringLiteral("The console launcher exited before process discovery")));
        if (systemUptime() >= deadline) throw HarnessError(QStringLiteral("Suspended application discovery timed out"));
        std::this_thread::sleep_for(discoveryPass);
    }
    m_session->updateMetadata({{"processID", *m_remotePID}, {"installedExecutable", filePath(*m_remoteExecutable).toStdString()}});

    m_adapter = m_dependencies.debugger(fileLocation(containerFolder(m_request), true), m_request.toolchain.environment(), m_session,
                                        m_cancellation);
    initializeAdapter();
    // The identifier becomes part of an LLDB command in attachCommands, where a space would split
    // it into separate arguments; an identifier containing one is refused before the attach.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9-]+$"));
    if (!identifier.match(device.id).hasMatch()) throw HarnessError(QStringLiteral("Unsupported CoreDevice identifier"));
    // program is the local build's executable, while the process number belongs to the device, so
    // the attach commands select the device first. stopOnEntry asks for the application to stay
    // stopped after the attach, which leaves time for the two requests below. The attach is
    // allowed 60 seconds, against 15 for each of those.
    adapterRequest(QStringLiteral("attach"),
                   {{"program", filePath(product.executableURL).toStdString()},
                    {"stopOnEntry", true},
                    {"enableAutoVariableSummaries", false},
                    {"initCommands",
                     {"settings set target.prefer-dynamic-value no-dynamic-values", "settings set target.enable-synthetic-value false"}},
                    {"attachCommands",
                     {("device select " + device.id).toStdString(), ("device process attach --pid " + QString::number(*m_remotePID)).toStdString()}}},
                   60);
    // An empty filter list leaves exception breakpoints off. It goes out before configurationDone,
    // which tells the adapter that the set-up is complete.
    adapterRequest(QStringLiteral("setExceptionBreakpoints"), {{"filters", nlohmann::json::array()}}, requestTimeout);
    adapterRequest(QStringLiteral("configurationDone"), nlohmann::json::object(), requestTimeout);
    resumeFromEntry();
}

// Reports instead of throwing: a failure is added to problems, so the caller can go on with the
// rest of its clean-up. Without a started launch there is no process of this run to end, and it
// returns at once.
void RunSession::cleanUpDevice(QStringList &problems)
{
    if (!m_launchStarted || !m_remoteExecutable) return;
    try {
        const std::optional<qint64> recorded = m_remotePID;
        for (const qint64 pid : DeviceIdentity::terminationTargets(deviceProcesses(true), *m_remoteExecutable, recorded)) {
            runDevicectl({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"),
                          m_request.device.id, QStringLiteral("--pid"), QString::number(pid)},
                         QStringLiteral("terminate"), true, 15);
        }
        // Looks at a new listing after the terminations, so a process that outlives an accepted
        // terminate request is reported and not assumed gone.
        if (!DeviceIdentity::terminationTargets(deviceProcesses(true), *m_remoteExecutable, recorded).isEmpty())
            problems.push_back(QStringLiteral("The owned application process remains running"));
    } catch (...) {
        problems.push_back(QStringLiteral("Cannot verify device cleanup: ") + platform::errorDescription(std::current_exception()));
    }
}

} // namespace orvane
