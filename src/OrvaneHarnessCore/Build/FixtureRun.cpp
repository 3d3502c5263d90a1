/*
 * Installs a built fixture application on one device, launches it suspended, attaches a debugger
 * through a debug adapter, lets the chosen scenario play and checks the markers that arrive over
 * its console. run() validates the options, takes the output folder's lock and opens a session;
 * execute() then does the device work in a fixed order, filling in members that later steps and
 * cleanUp() depend on. A failure in execute() travels as an exception to run(), which cleans up,
 * records the result and rethrows with the session path. On success execute() calls cleanUp()
 * itself, ahead of the last marker check.
 */
#include "OrvaneHarnessCore/Build/FixtureRun.h"

#include "OrvaneHarnessCore/Build/StopClassification.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/DAPClient.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "OrvaneHarnessCore/Runs/SnapshotCollector.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QProcessEnvironment>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace orvane {

using platform::HarnessError;
using nlohmann::json;

namespace {

// The limits in this text are written out by hand, so they have to change together with the ones
// tested in RunOptions::validate().
const QString validationMessage = QStringLiteral("Use a supported scenario, count 1...100000, timeout 1...300, and delay-ms 0...10000");

struct ScenarioRow {
    FixtureScenario scenario;
    const char *raw;
};

// Both conversions below read this table. A scenario without a row here would convert to a null
// string, and its name would be refused by validate().
constexpr ScenarioRow scenarioRows[] = {
    {FixtureScenario::logging, "logging"},
    {FixtureScenario::burst, "burst"},
    {FixtureScenario::startupCrash, "startup-crash"},
    {FixtureScenario::backgroundCrash, "background-crash"},
    {FixtureScenario::handledError, "handled-error"},
    {FixtureScenario::objectiveCException, "objc-exception"},
    {FixtureScenario::normalExit, "normal-exit"},
};

// Does not watch the cancellation, so the polling loops check it themselves once per round; the
// interval passed here bounds how late a cancel is noticed.
void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

QString printed(const json &value) { return QString::fromUtf8(platform::writeJson(value)); }

// Derived from fixtureCrashFunction(), so a scenario counts as a crash exactly when there is a
// function name to look for in its stack. execute() dereferences that optional on the strength of
// this test.
bool isCrash(FixtureScenario scenario) { return fixtureCrashFunction(scenario).has_value(); }

// These are the scenarios whose last marker is COMPLETE. The application is expected to be still
// running at that point, so execute() pauses it through the debugger instead of waiting for it to
// end.
bool pausesAtEnd(FixtureScenario scenario)
{
    return scenario == FixtureScenario::logging || scenario == FixtureScenario::burst || scenario == FixtureScenario::handledError;
}

} // namespace

QString toString(FixtureScenario scenario)
{
    for (const ScenarioRow &row : scenarioRows) {
        if (row.scenario == scenario) return QString::fromLatin1(row.raw);
    }
    return {};
}

// The match is exact and case-sensitive: "burst" is found, "Burst" gives nullopt.
std::optional<FixtureScenario> fixtureScenarioFromString(const QString &raw)
{
    for (const ScenarioRow &row : scenarioRows) {
        if (raw == QLatin1String(row.raw)) return row.scenario;
    }
    return std::nullopt;
}

QList<FixtureScenario> allFixtureScenarios()
{
    QList<FixtureScenario> all;
    for (const ScenarioRow &row : scenarioRows) all.push_back(row.scenario);
    return all;
}

// The markers in the order they are expected. Logging with a count of 3 gives BEGIN, three times
// MESSAGE and COMPLETE, five entries in all; the scenarios outside logging and burst ignore the
// count, so startup-crash with 3 still gives just BEGIN and WILL_CRASH.
QStringList expectedFixtureEvents(FixtureScenario scenario, qint64 count)
{
    switch (scenario) {
    case FixtureScenario::logging:
    case FixtureScenario::burst: {
        QStringList events{QStringLiteral("BEGIN")};
        for (qint64 i = 0; i < count; ++i) events.push_back(QStringLiteral("MESSAGE"));
        events.push_back(QStringLiteral("COMPLETE"));
        return events;
    }
    case FixtureScenario::startupCrash:
    case FixtureScenario::backgroundCrash:
    case FixtureScenario::objectiveCException:
        return {QStringLiteral("BEGIN"), QStringLiteral("WILL_CRASH")};
    case FixtureScenario::handledError:
        return {QStringLiteral("BEGIN"), QStringLiteral("HANDLED_ERROR"), QStringLiteral("COMPLETE")};
    case FixtureScenario::normalExit:
        return {QStringLiteral("BEGIN"), QStringLiteral("WILL_EXIT")};
    }
    return {};
}

// These names must stay equal to the functions inside the fixture application: execute() searches
// the crash stack for them, and a function renamed on one side alone turns an expected crash into
// a failed run.
std::optional<QString> fixtureCrashFunction(FixtureScenario scenario)
{
    switch (scenario) {
    case FixtureScenario::startupCrash: return QStringLiteral("fixtureStartupCrash");
    case FixtureScenario::backgroundCrash: return QStringLiteral("fixtureBackgroundCrash");
    case FixtureScenario::objectiveCException: return QStringLiteral("fixtureRaiseObjectiveCException");
    default: return std::nullopt;
    }
}

// Only stores the values. A bad one comes to light when FixtureRun::run() calls validate().
RunOptions::RunOptions(QString deviceName, QUrl application, QUrl output, QString developerDirectory, QString scenario, qint64 count,
                       double timeout, qint64 delayMilliseconds)
    : application(std::move(application)), output(std::move(output)), developerDirectory(std::move(developerDirectory)),
      scenario(std::move(scenario)), count(count), timeout(timeout), delayMilliseconds(delayMilliseconds), m_deviceName(std::move(deviceName))
{
}

void RunOptions::validate() const
{
    // Both ends of each range are allowed: a timeout of 1 or 300 passes, 0.5, infinity and NaN do
    // not. The count is checked even for scenarios whose expected markers ignore it.
    const bool valid = fixtureScenarioFromString(scenario).has_value() && count >= 1 && count <= 100000 && !std::isnan(timeout) && timeout >= 1
        && timeout <= 300 && delayMilliseconds >= 0 && delayMilliseconds <= 10000;
    if (!valid) throw HarnessError(validationMessage);
}

void FixtureRunSettings::print(const QString &line) const
{
    // A progress callback replaces standard output altogether and receives the line without a
    // newline.
    if (progress) {
        progress(line);
        return;
    }
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    // Flushed line by line, so a reader behind a pipe sees the progress while the run is still
    // going on.
    std::fflush(stdout);
}

FixtureRun::FixtureRun(RunOptions options, platform::Cancellation cancellation, FixtureRunSettings settings)
    : m_options(std::move(options)), m_cancellation(std::move(cancellation)), m_settings(std::move(settings)), m_directory(QDir::currentPath())
{
    // Working folder and environment are captured once, at construction. Later changes to this
    // process's own environment do not reach the console launcher or the debug adapter.
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString &name : system.keys()) m_environment.insert(name, system.value(name));
    // Inserted after the copy so that it overrides an inherited value; xcrun then picks its tools
    // from the developer folder chosen in the options.
    m_environment.insert(QStringLiteral("DEVELOPER_DIR"), m_options.developerDirectory);
}

// Does not call cleanUp(). Stopping the processes is the work of execute() on success and of run()
// on failure.
FixtureRun::~FixtureRun() = default;

// Throws until run() has created the session. The file lands in the same "stops" folder that
// collectSnapshot() uses, so a label such as "crash" or "normal-pause" would name the same file as
// a snapshot taken there.
void FixtureRun::recordStop(const json &snapshot, const QString &label)
{
    if (!m_session) throw HarnessError(QStringLiteral("The fixture run has no session"));
    m_session->writeFile(QStringLiteral("stops/") + label + QStringLiteral(".json"), snapshot);
}

// Needs an open session. The status is recorded before the line is printed, so whoever sees the
// line can already find the phase in the metadata.
void FixtureRun::enterPhase(const QString &phase)
{
    m_session->updateMetadata({{"status", phase.toStdString()}});
    m_settings.print(QLatin1Char('[') + m_session->id() + QStringLiteral("] ") + phase);
}

// Usable only while m_dap is set, that is from the adapter's launch in execute() until cleanUp()
// resets it.
json FixtureRun::request(const QString &command, const json &arguments, double timeout) { return m_dap->request(command, arguments, timeout); }

// The capabilities must already have been read from the "initialize" reply. The result is both
// passed to the session under stops/<label>.json and returned, as execute() searches its
// "frameNames" for the crash function.
json FixtureRun::collectSnapshot(const json &event, bool pauseRequested, const QString &label)
{
    SnapshotCollector collector;
    collector.capabilities = m_capabilities;
    collector.cancellation = m_cancellation;
    collector.request = [dap = m_dap](const QString &command, const json &arguments, double timeout) {
        return dap->request(command, arguments, timeout, false);
    };
    collector.clock = [] { return systemUptime(); };
    collector.budget = m_settings.snapshotBudget;
    return collector.collect(event, classifyStop(event, pauseRequested), *m_session, QStringLiteral("stops/") + label + QStringLiteral(".json"));
}

// Returns the newest event when several arrived together and drops the older ones. The deadline
// runs from the call, so the caller sends its pause request first.
json FixtureRun::waitForStop()
{
    const double deadline = systemUptime() + m_settings.stopWait;
    for (;;) {
        m_cancellation.check();
        const std::vector<json> stops = m_dap->drainEvents();
        if (!stops.empty()) return stops.back();
        sleepSeconds(m_settings.observePoll);
        if (systemUptime() >= deadline) throw HarnessError(QStringLiteral("Debugger did not report a stop"));
    }
}

// Stops the adapter, then the console, then whatever of the fixture is left on the device, and
// returns the problems as text. It can run twice in one run: if execute() throws after calling it,
// run() calls it again. The adapter and console pointers are reset by then and skipped, while the
// device check is repeated.
QStringList FixtureRun::cleanUp()
{
    QStringList problems;
    if (m_dap) {
        try {
            // Asks the adapter to end the application as well. A failure here is only logged and
            // not counted as a problem, because the process listing further down decides whether
            // the application is gone.
            m_dap->request(QStringLiteral("disconnect"), {{"terminateDebuggee", true}}, 10, true);
        } catch (...) {
            m_session->appendStream(QStringLiteral("cleanup"),
                                    (QStringLiteral("DAP disconnect: ") + platform::errorDescription(std::current_exception()) + QLatin1Char('\n')).toUtf8());
        }
        m_dap->stop();
        m_dap.reset();
    }
    if (m_console) {
        m_console->stop();
        // The console counts as finished only when it has an exit status and no reader is still
        // passing on its output.
        if (!m_console->exitStatus() || m_console->runningReaders() != 0) problems.push_back(QStringLiteral("Owned console process did not finish"));
        m_console.reset();
    }
    // Before the launch no process on the device belongs to this run. After it, m_applicationPID
    // can still be empty if the run failed while looking for the new process.
    if (m_launched && m_device && m_installedExecutable) {
        try {
            for (const qint64 pid : DeviceIdentity::terminationTargets(deviceProcesses(true), *m_installedExecutable, m_applicationPID))
                terminateOnDevice(pid, QStringLiteral("terminate-"), true);
            // Looks at a fresh listing, since a terminate command that returned does not yet show
            // that the process has gone. If the listing cannot be read or the identity is refused,
            // the catch below reports that as a problem too.
            if (!DeviceIdentity::terminationTargets(deviceProcesses(true), *m_installedExecutable, m_applicationPID).isEmpty())
                problems.push_back(QStringLiteral("Owned fixture remains running"));
        } catch (...) {
            problems.push_back(QStringLiteral("Cannot verify device cleanup: ") + platform::errorDescription(std::current_exception()));
        }
    }
    return problems;
}

QUrl FixtureRun::run()
{
    m_options.validate();
    // Dereferenced without a test because validate() has just refused unknown names.
    const FixtureScenario scenario = *fixtureScenarioFromString(m_options.scenario);
    const QString output = standardizedPath(filePath(m_options.output));
    platform::createDirectories(output);

    // Declared outside the try block so that it is held until run() returns, cleanup after a
    // failure included. A UserError means the lock file could not be used; an empty result means
    // another run holds it.
    std::optional<platform::FileLock> lock;
    try {
        lock = platform::FileLock::tryLock(output + QStringLiteral("/run.lock"), 0600);
    } catch (const platform::UserError &) {
        throw HarnessError(QStringLiteral("Cannot create harness lock"));
    }
    if (!lock) throw HarnessError(QStringLiteral("Another harness run owns this output directory"));

    m_sessionsFolder = fileLocation(output + QStringLiteral("/sessions"), true);
    // Created before the try block: a failure up to here has no session to record it in and
    // nothing on the device to clean up, so it leaves without a session path.
    m_session = std::make_shared<SessionStore>(m_sessionsFolder,
                                               json{{"deviceName", m_options.deviceName().toStdString()},
                                                    {"scenario", m_options.scenario.toStdString()},
                                                    {"count", m_options.count},
                                                    {"delayMilliseconds", m_options.delayMilliseconds},
                                                    {"developerDirectory", m_options.developerDirectory.toStdString()}},
                                               true);
    m_settings.print(QStringLiteral("Session: ") + filePath(m_session->directory()));
    try {
        return execute(scenario);
    } catch (...) {
        // Taken before cleanup, so the reported error is the one that ended the run and not
        // something cleanup ran into.
        const QString error = platform::errorDescription(std::current_exception());
        const QStringList problems = cleanUp();
        const QStringList expected = expectedFixtureEvents(scenario, m_options.count);
        // Whatever markers did arrive are still reported for a failed run. This write and the one
        // below have separate try blocks, so losing one does not prevent the other, and neither
        // can replace the original error.
        try {
            m_session->writeFile(QStringLiteral("verification.json"), m_session->fixtureReport(expected));
        } catch (...) {
        }
        try {
            json errors = json::array();
            for (const QString &problem : problems) errors.push_back(problem.toStdString());
            // The cancellation decides the status, not the exception: a run that fails for another
            // reason while a cancel is pending is recorded as cancelled.
            m_session->finish(m_cancellation.isCancelled() ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                              {{"error", error.toStdString()}, {"cleanupErrors", errors}, {"cleanupVerified", problems.isEmpty()}});
        } catch (...) {
        }
        // Gives, for example, "Debugger did not report a stop. Session: <folder>; cleanup: Owned
        // fixture remains running". The cleanup part is left out when there were no problems.
        QString text = error + QStringLiteral(". Session: ") + filePath(m_session->directory());
        if (!problems.isEmpty()) text += QStringLiteral("; cleanup: ") + problems.join(QStringLiteral("; "));
        throw HarnessError(text);
    }
}

// The pid is part of the label, so ending two processes in one run gives two labels: pid 412
// becomes "terminate-412" from cleanUp() and "terminate-earlier-412" from stopAbandonedFixtures().
void FixtureRun::terminateOnDevice(qint64 pid, const QString &labelPrefix, bool detached)
{
    runDevicectl({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"), m_device->identifier,
                  QStringLiteral("--pid"), QString::number(pid)},
                 labelPrefix + QString::number(pid), detached, 15);
}

// A run that was killed never cleaned up: the fixture it launched keeps running on the device, as
// applications there outlive their console connection, and would block every later run. This run
// holds the output folder's lock, so no unfinished session in it belongs to a live run. Only a
// process of the listing that provably still runs the installed fixture under the pid such a session
// recorded is ended. Whether any was.
bool FixtureRun::stopAbandonedFixtures(const json &listing)
{
    const std::string device = m_device->identifier.toStdString();
    const std::string current = m_session->id().toStdString();
    bool stopped = false;
    for (const json &metadata : SessionStore::listSessions(m_sessionsFolder)) {
        if (metadata.contains("finishedAt") || metadata.value("launchID", std::string()) == current) continue;
        const auto pid = metadata.find("processID");
        const auto identifier = metadata.find("deviceIdentifier");
        // execute() records these two values together, once it has found the launched process. A
        // session that ended sooner has neither and is passed over. The device must match as well,
        // since the same pid on another device is a different process.
        if (pid == metadata.end() || !pid->is_number_integer() || identifier == metadata.end() || *identifier != device) continue;
        QList<qint64> targets;
        try {
            targets = DeviceIdentity::terminationTargets(listing, *m_installedExecutable, pid->get<qint64>());
        } catch (const HarnessError &) {
            continue; // not provably the fixture: the refusal names it
        }
        for (const qint64 target : std::as_const(targets)) {
            terminateOnDevice(target, QStringLiteral("terminate-earlier-"), false);
            // Checked against a new listing, because the one passed in dates from before the
            // termination. A process that survives ends this run instead of being launched over.
            if (!DeviceIdentity::terminationTargets(deviceProcesses(false), *m_installedExecutable, target).isEmpty())
                throw HarnessError(QStringLiteral("An earlier run's fixture remains running (pid ") + QString::number(target) + QLatin1Char(')'));
            m_settings.print(QStringLiteral("Stopped an earlier run's fixture application, process ") + QString::number(target));
            stopped = true;
        }
    }
    return stopped;
}

// The order of the steps matters: m_device is needed to install, the install result gives
// m_installedExecutable, and that path is needed to find the process to attach to. Every way out
// except the final return is an exception handled by run().
QUrl FixtureRun::execute(FixtureScenario scenario)
{
    m_session->updateMetadata({{"cleanupScope", "Recorded fixture PID and owned local process groups; unresolved identity is a cleanup failure"}});
    if (m_options.buildAttempt) m_session->updateMetadata({{"buildAttempt", filePath(*m_options.buildAttempt).toStdString()}});

    // The stored application is used twice, for the installation and as the debugger's "program",
    // so the debugger reads the same bundle that was installed.
    const QUrl stored = captureApplication();
    const json devices = runDevicectl({QStringLiteral("list"), QStringLiteral("devices")}, QStringLiteral("devices"), false, 20);
    m_device = DeviceIdentity::resolve(m_options.deviceName(), devices);
    // A device name can resolve to a different device than it did during the build, for example
    // when two share a name; the UDID settles it before anything is installed.
    if (m_options.expectedDeviceUDID && *m_options.expectedDeviceUDID != m_device->udid)
        throw HarnessError(QStringLiteral("The selected device changed after the build; refusing installation"));

    enterPhase(QStringLiteral("installing"));
    const json install = runDevicectl({QStringLiteral("device"), QStringLiteral("install"), QStringLiteral("app"), QStringLiteral("--device"),
                                       m_device->identifier, filePath(stored)},
                                      QStringLiteral("install"), false, 90);
    const HarnessError unidentified(QStringLiteral("Installation did not identify the fixture application"));
    const auto result = install.find("result");
    if (result == install.end() || !result->is_object() || !result->contains("installedApplications")) throw unidentified;
    const json &applications = result->at("installedApplications");
    // Exactly one application is accepted, since with two it would be unclear which location to
    // trust for the process matching below.
    if (!applications.is_array() || applications.size() != 1 || !applications.front().is_object()) throw unidentified;
    const json &application = applications.front();
    if (!application.contains("bundleID") || application.at("bundleID") != fixture::bundleIdentifier.toStdString()
        || !application.contains("installationURL") || !application.at("installationURL").is_string())
        throw unidentified;
    const QUrl installation(QString::fromStdString(application.at("installationURL").get<std::string>()), QUrl::StrictMode);
    if (!installation.isValid() || !installation.isLocalFile()) throw unidentified;
    // An installation URL ending in "/App.app" gives "/App.app/<executableName>". This path, and
    // not a process name, is what the process lookups compare against from here on.
    m_installedExecutable = fileLocation(filePath(installation) + QLatin1Char('/') + fixture::executableName);

    json listing = deviceProcesses(false);
    // Older sessions are read only if a fixture is actually running. The listing is fetched again
    // only if something was stopped, as the old one would still show the ended process.
    if (!DeviceIdentity::processIDs(listing, *m_installedExecutable).isEmpty() && stopAbandonedFixtures(listing)) listing = deviceProcesses(false);
    if (const QList<qint64> running = DeviceIdentity::processIDs(listing, *m_installedExecutable); !running.isEmpty()) {
        QStringList pids;
        for (const qint64 pid : running) pids.push_back(QString::number(pid));
        throw HarnessError(QStringLiteral("Fixture is already running; refusing to take ownership of an existing process (pid ") + pids.join(QStringLiteral(", "))
                           + QLatin1Char(')'));
    }

    enterPhase(QStringLiteral("launching-suspended"));
    // The application starts stopped, so the debugger is attached before its first code runs and
    // even startup-crash is caught. What follows the bundle identifier is passed to the
    // application as its own arguments.
    const QStringList launchArguments = {QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"),
                                         QStringLiteral("--device"), m_device->identifier, QStringLiteral("--start-stopped"), QStringLiteral("--console"),
                                         QStringLiteral("--json-output"), filePath(m_session->directory()) + QStringLiteral("/launch.json"),
                                         QStringLiteral("--environment-variables"), QStringLiteral("{\"OS_ACTIVITY_DT_MODE\":\"enable\"}"),
                                         fixture::bundleIdentifier, QStringLiteral("--fixture-run-id"), m_session->id(),
                                         QStringLiteral("--fixture-scenario"), toString(scenario), QStringLiteral("--fixture-count"),
                                         QString::number(m_options.count), QStringLiteral("--fixture-delay-ms"), QString::number(m_options.delayMilliseconds)};
    // The callback holds its own share of the session, so the store stays alive for output that is
    // still being delivered.
    m_console = ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), launchArguments, m_directory, m_environment,
                                      [session = m_session](const QString &stream, const QByteArray &chunk) {
                                          session->appendStream(QStringLiteral("device.") + stream, chunk);
                                      });
    // Set only after the start succeeded; if it throws, cleanUp() leaves the device's processes
    // alone.
    m_launched = true;

    const double discoveryDeadline = systemUptime() + m_settings.discoveryTimeout;
    // A match is looked for before the console's exit and the deadline are considered, so a
    // process that shows up in the last round still counts. Two matches are an error because there
    // is no telling which one this run launched.
    for (;;) {
        m_cancellation.check();
        m_session->checkCapture();
        const QList<qint64> matches = DeviceIdentity::processIDs(deviceProcesses(false), *m_installedExecutable);
        if (matches.size() > 1) throw HarnessError(QStringLiteral("Multiple fixture processes match the installation"));
        if (matches.size() == 1) {
            m_applicationPID = matches.front();
            break;
        }
        if (m_console->exitStatus()) throw HarnessError(QStringLiteral("Console launcher exited before the fixture appeared"));
        if (systemUptime() >= discoveryDeadline) throw HarnessError(QStringLiteral("Suspended process discovery timed out"));
        sleepSeconds(m_settings.discoveryPoll);
    }
    // Written before attaching, so that if this run is killed from here on, a later one can
    // recognise the process in stopAbandonedFixtures().
    m_session->updateMetadata({{"processID", *m_applicationPID}, {"deviceIdentifier", m_device->identifier.toStdString()}});

    enterPhase(QStringLiteral("attaching"));
    m_dap = DAPClient::launch(fileLocation(m_directory, true), m_environment, m_session, m_cancellation);
    m_capabilities = request(QStringLiteral("initialize"),
                             {{"adapterID", "lldb"}, {"clientID", "orvane-harness"}, {"linesStartAt1", true}, {"columnsStartAt1", true}, {"pathFormat", "path"}},
                             30);
    m_session->writeFile(QStringLiteral("adapter-capabilities.json"), m_capabilities);
    // The two init commands make LLDB show variables by their declared types and raw members. The
    // attach gets at least 10 seconds however short the scenario's timeout is: 3 becomes 10, 60
    // stays 60.
    request(QStringLiteral("attach"),
            {{"program", (filePath(stored) + QLatin1Char('/') + fixture::executableName).toStdString()},
             {"stopOnEntry", true},
             {"enableAutoVariableSummaries", false},
             {"initCommands", {"settings set target.prefer-dynamic-value no-dynamic-values", "settings set target.enable-synthetic-value false"}},
             {"attachCommands",
              {("device select " + m_device->identifier).toStdString(), ("device process attach --pid " + QString::number(*m_applicationPID)).toStdString()}}},
            std::max(m_options.timeout, 10.0));
    // With no filters the debugger does not stop at a thrown exception. The loop below accepts a
    // single stop, the fault itself, so an additional one at the throw would fail the
    // objc-exception scenario.
    request(QStringLiteral("setExceptionBreakpoints"), {{"filters", json::array()}}, 30);
    request(QStringLiteral("configurationDone"), json::object(), 30);
    const json threads = request(QStringLiteral("threads"), json::object(), 30);
    const auto threadList = threads.find("threads");
    if (threadList == threads.end() || !threadList->is_array() || threadList->empty() || !threadList->front().is_object()
        || !threadList->front().contains("id") || !threadList->front().at("id").is_number_integer())
        throw HarnessError(QStringLiteral("No initial stopped thread was available"));
    const qint64 initialThread = threadList->front().at("id").get<qint64>();
    m_session->writeFile(QStringLiteral("initial-threads.json"), threads);
    m_session->writeFile(QStringLiteral("darwin-log-status.json"),
                         request(QStringLiteral("evaluate"), {{"expression", "plugin structured-data darwin-log status"}, {"context", "repl"}}, 30));
    m_session->updateMetadata({{"logCapture", "devicectl streams; NSLog/Logger mirrored by OS_ACTIVITY_DT_MODE=enable"}, {"structuredUnifiedLogs", false}});
    // Drops the stop events caused by attaching, which the loop below would take for unexpected
    // stops. It has to happen before "continue", while no stop of the scenario itself can be among
    // them.
    m_dap->drainEvents();

    enterPhase(QStringLiteral("running"));
    request(QStringLiteral("continue"), {{"threadId", initialThread}}, 30);

    // The scenario's timeout starts once the application is running, so installing and attaching
    // do not use it up.
    const double start = systemUptime();
    const QStringList expected = expectedFixtureEvents(scenario, m_options.count);
    m_cancellation.check();
    const double deadline = start + m_options.timeout;
    QString outcome = QStringLiteral("normal-exit");
    bool crashSeen = false;
    bool pause = false;
    std::optional<double> exitSeenAt;
    // Succeeds in three ways, each needing the full set of markers: a clean exit, a confirmed
    // crash, or a scenario that is to be paused. Anything else ends in an exception.
    for (;;) {
        m_session->checkCapture();
        m_dap->adapterExited();
        const std::vector<json> stops = m_dap->drainEvents();
        if (!stops.empty()) {
            const json &event = stops.back();
            const StopClassification classification = classifyStop(event, false);
            // Saved before the stop is judged, so a stop that fails the run still leaves its stack
            // in the session.
            const json snapshot = collectSnapshot(event, false, isCrash(scenario) ? QStringLiteral("crash") : QStringLiteral("unexpected-stop"));
            if (!isCrash(scenario) || crashSeen || classification != StopClassification::fault)
                throw HarnessError(QStringLiteral("Unexpected debugger stop: ") + printed(event));
            bool found = false;
            const auto names = snapshot.find("frameNames");
            if (names != snapshot.end() && names->is_array()) {
                for (const json &name : *names) {
                    // A substring is enough, because a debugger's frame names can carry more than
                    // the bare name, such as a parameter list.
                    if (name.is_string() && QString::fromStdString(name.get<std::string>()).contains(*fixtureCrashFunction(scenario))) found = true;
                }
            }
            if (!found) throw HarnessError(QStringLiteral("Crash stack does not contain the expected fixture function"));
            enterPhase(QStringLiteral("crashed"));
            m_session->updateMetadata({{"outcome", "crash"}, {"stopClassification", "fault"}});
            // The loop goes on after the crash, since WILL_CRASH may still be on its way through
            // the console. A second stop from now on is an error.
            crashSeen = true;
        }
        // Read before the markers, so an ended console has passed on all it will.
        const bool consoleEnded = m_console->exitStatus() && m_console->runningReaders() == 0;
        const bool complete = m_session->fixtureReport(expected).value("passed", false);
        if (const std::optional<json> exited = m_dap->exited()) {
            if (!exitSeenAt) {
                m_session->writeFile(QStringLiteral("exit.json"), *exited);
                // Taken at the first sighting only, so the grace period is measured from there and
                // not restarted by later rounds.
                exitSeenAt = systemUptime();
            }
            const auto code = exited->find("exitCode");
            // Only normal-exit may end by itself, and only with code 0. For the other scenarios an
            // exit fails the run at once, without waiting for markers.
            const bool cleanExit =
                scenario == FixtureScenario::normalExit && code != exited->end() && code->is_number_integer() && code->get<qint64>() == 0;
            if (cleanExit && complete) {
                outcome = QStringLiteral("normal-exit");
                break;
            }
            // The adapter often reports the exit before the console has passed on the application's
            // last output: markers still missing then count only once the console has ended, or after
            // its grace.
            if (!cleanExit || consoleEnded || systemUptime() - *exitSeenAt >= m_settings.consoleEndGrace)
                throw HarnessError(QStringLiteral("Unexpected application exit: ") + printed(*exited));
        } else if (isCrash(scenario) && complete && crashSeen) {
            // Reached only while no exit is reported: a crashed application has to be still held
            // at its fault by the debugger.
            outcome = QStringLiteral("crash");
            break;
        }
        if (pausesAtEnd(scenario) && complete) {
            pause = true;
            break;
        }
        if (consoleEnded && !complete) throw HarnessError(QStringLiteral("Fixture console ended with missing markers"));
        // Tested after the ways to succeed, so a scenario found complete in a round that passes
        // the deadline still counts.
        if (systemUptime() >= deadline) throw HarnessError(QStringLiteral("Scenario did not reach its expected outcome before capture timeout"));
        sleepSeconds(m_settings.observePoll);
        m_cancellation.check();
    }

    if (pause) {
        enterPhase(QStringLiteral("pausing"));
        request(QStringLiteral("pause"), {{"threadId", initialThread}}, 30);
        const json stop = waitForStop();
        const StopClassification classification = classifyStop(stop, true);
        // The snapshot comes before the fault check, so an application that crashed just as it was
        // being paused leaves its stack behind.
        collectSnapshot(stop, true, QStringLiteral("normal-pause"));
        if (classification == StopClassification::fault) throw HarnessError(QStringLiteral("Application faulted instead of pausing"));
        outcome = QStringLiteral("normal-pause");
    }

    enterPhase(QStringLiteral("verifying"));
    // Comes before the final report, so that the markers are counted after the console has been
    // stopped and its output can no longer grow.
    const QStringList problems = cleanUp();
    if (!problems.isEmpty()) throw HarnessError(problems.join(QStringLiteral("; ")));
    const json report = m_session->fixtureReport(expected);
    m_session->writeFile(QStringLiteral("verification.json"), report);
    if (report.value("passed", false) != true) throw HarnessError(QStringLiteral("Final marker verification failed"));

    // The literal true for "cleanupVerified" holds because any cleanup problem has thrown above.
    m_session->finish(QStringLiteral("passed"), {{"verification", report}, {"cleanupVerified", true}, {"outcome", outcome.toStdString()}});
    m_settings.print(QStringLiteral("PASS: ") + QString::number(report.value("expected", 0)) + QStringLiteral(" markers; ") + outcome
                     + QStringLiteral("; owned processes stopped"));
    return m_session->directory();
}

} // namespace orvane
