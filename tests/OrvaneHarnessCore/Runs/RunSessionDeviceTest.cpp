// Build and Run on the stand-in's fake connected device: install, suspended launch through the console
// launcher, attach, capture and a clean-up through the device tool.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Build/BuildService.h"
#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "ProcessTreeSupport.h"
#include "QtPrinters.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace orvane;
using namespace testing_support;

namespace {

// Reads session.json anew on each call, so the result shows the run as it was recorded at that
// moment.
nlohmann::json metadataOf(const RunSession &session) { return jsonFile(testing_support::folderOf(session) + QStringLiteral("/session.json")); }

// Blocks until the stream of updates ends and returns the last update's message, or nullopt when
// the run ended without one. The tests that use it read the final outcome from session.json only
// afterwards.
std::optional<QString> finalMessage(RunSession &session)
{
    std::vector<RunSessionUpdate> updates;
    statesUntilEnd(session.updates(), &updates);
    return updates.back().message;
}

QStringList filesOf(const RunSession &session) { return QDir(testing_support::folderOf(session)).entryList(QDir::Files, QDir::Name); }

// Installs the sample's stored build on the fake device and starts it looping, as another tool would.
std::shared_ptr<ManagedProcess> runningCopy(const SampleRun &run)
{
    const AppBuildProduct product = BuildService().build(run.request(testPhone()), platform::Cancellation(), {});
    const QMap<QString, QString> environment = run.developer.environment();
    // The installation has to finish first, because the launch below names the application by its
    // bundle identifier and not by a path.
    SystemCoreToolRunner().run({{QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("install"), QStringLiteral("app"),
                                 QStringLiteral("--device"), testPhone().id, filePath(product.applicationURL), QStringLiteral("--json-output"),
                                 run.root.filePath(QStringLiteral("install.json"))},
                                QDir::tempPath(), environment, 60, false},
                               platform::Cancellation(), {});
    // The returned process is the console launcher, not the application. The --loop argument keeps
    // the application going, so a caller has to stop the launcher and see to the application
    // separately.
    return ManagedProcess::start(SystemCoreToolRunner::xcrunPath(),
                                 {QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"),
                                  QStringLiteral("--device"), testPhone().id, QStringLiteral("--console"), QStringLiteral("--json-output"),
                                  run.root.filePath(QStringLiteral("launch.json")), product.bundleIdentifier, QStringLiteral("--loop")},
                                 QDir::tempPath(), environment, {});
}

// Counts the registration files without asking whether their processes still live, unlike
// runningOnTheDevice(). A folder that does not exist yet gives an empty list and so 0.
int runningProcessCount(const SampleRun &run)
{
    return QDir(run.developer.path() + QStringLiteral("/FakeDevice/processes")).entryList(QDir::Files).size();
}

// The applications registered on the fake device that still run.
QList<qint64> runningOnTheDevice(const SampleRun &run)
{
    QList<qint64> pids;
    for (const QString &name : QDir(run.developer.path() + QStringLiteral("/FakeDevice/processes")).entryList({QStringLiteral("*.json")}, QDir::Files)) {
        // The file name carries the process ID: "4242.json" gives 4242. Files whose process has
        // already gone are passed over.
        const qint64 pid = QFileInfo(name).completeBaseName().toLongLong();
        if (!processGone(pid)) pids.push_back(pid);
    }
    return pids;
}

// Ends, through the device tool and with its knobs off, every application still running on the
// fake device: an application outlives its console launcher, as on a real device.
void terminateEverythingOnTheDevice(const SampleRun &run)
{
    // Knobs such as terminateIgnored would otherwise still apply, and the terminate commands below
    // would answer without ending anything.
    run.developer.setScenario(nlohmann::json::object());
    for (const qint64 pid : runningOnTheDevice(run)) {
        // The error text is dropped on purpose: one failed terminate must not keep the others from
        // being tried, and a harness error that escaped into the destructor of DeviceCleanup would
        // end the whole test program.
        harnessErrorText([&] {
            SystemCoreToolRunner().run({{QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"),
                                         QStringLiteral("--device"), testPhone().id, QStringLiteral("--pid"), QString::number(pid)},
                                        QDir::tempPath(), run.developer.environment(), 30, false},
                                       platform::Cancellation(), {});
        });
    }
}

// Whatever a test leaves on the fake device is ended with it.
struct DeviceCleanup {
    // Declare the guard after the SampleRun and before the RunSession. Destruction runs in
    // reverse, so the session goes first, then the applications are ended while the fake device's
    // folder still exists. The guard also works when a failed ASSERT leaves the test early.
    const SampleRun &run;
    ~DeviceCleanup() { terminateEverythingOnTheDevice(run); }
};

QStringList terminateFiles(const RunSession &session)
{
    return QDir(testing_support::folderOf(session)).entryList({QStringLiteral("terminate-*.json")}, QDir::Files);
}

} // namespace

TEST(RunSessionDevice, BuildsInstallsLaunchesAttachesAndCapturesOnTheDevice)
{
    SampleRun run;
    // The arguments decide what is checked below: the text for device.stderr and the exit code 3.
    RunSession session(run.request(testPhone(), 600, {}, false, sampleProjectPath(),
                                   {QStringLiteral("--stderr"), QStringLiteral("from the phone"), QStringLiteral("--exit"), QStringLiteral("3")}));
    const RunWatchdog sessionWatchdog(session);
    session.start();
    std::vector<RunSessionUpdate> updates;
    // The whole list is compared, so an extra, absent or reordered state fails. The run passes
    // through stopping even when the application ends by itself.
    EXPECT_EQ(statesUntilEnd(session.updates(), &updates),
              (std::vector{AppRunState::idle, AppRunState::building, AppRunState::installing, AppRunState::attaching, AppRunState::running,
                           AppRunState::stopping, AppRunState::exited}));
    // An exit code other than 0 is a result of the application and not a failure of the run, so no
    // message is due. The streamed text is evaluated only if the expectation fails, which is when
    // there is a message to dereference.
    EXPECT_FALSE(updates.back().message) << updates.back().message->toStdString();

    const QString folder = testing_support::folderOf(session);
    const nlohmann::json metadata = metadataOf(session);
    // The default values are chosen to fail the check, so an absent key is never taken for the
    // expected value.
    EXPECT_EQ(metadata.value("exitCode", -1), 3);
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    EXPECT_EQ(metadata.value("logCapture", ""), "devicectl console; NSLog/Logger stderr mirroring");
    EXPECT_TRUE(metadata.contains("installedExecutable"));
    const QStringList files = filesOf(session);
    // The names are matched whole, numbers included, while further files in the folder are
    // allowed.
    for (const char *name : {"installed-apps-1.json", "install-2.json", "processes-3.json", "launch.json", "adapter-capabilities.json",
                             "initial-threads.json", "exit.json"})
        EXPECT_TRUE(files.contains(QLatin1String(name))) << name << " in " << files.join(QLatin1Char(' ')).toStdString();
    const auto records = journal(folder);
    // rfind with position 0 tests for a prefix; a record without a stream yields an empty text and
    // does not match.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const nlohmann::json &r) { return r.value("stream", "").rfind("tool.", 0) == 0; }));
    // The comparison is exact, so output of the build or the device tool that strayed into the
    // application's stream would show up here.
    EXPECT_EQ(streamText(folder, "device.stdout"), "Hello from Sample!\nSample says hi\n");
    EXPECT_EQ(streamText(folder, "device.stderr"), "from the phone\n");
    EXPECT_EQ(runningProcessCount(run), 0);
    EXPECT_EQ(descendantsLeft(), QStringList());
}

// The adapter detaches and the console launcher is stopped, which leaves the application running as
// on a device; the clean-up then ends it through the device tool and checks that it is gone. A device
// whose terminate answers but leaves the application running fails the clean-up, and the application
// stays listed.
TEST(RunSessionDevice, StopTerminatesTheApplicationThroughTheDeviceTool)
{
    struct Case {
        const char *name;
        bool terminateIgnored;
        const char *outcome;
        std::optional<QString> message;
    };
    // A stop that works leaves no message, although the run was cancelled. When the clean-up fails
    // as well, the cancellation and the clean-up error are joined with "; " and the outcome
    // changes from stopped to failed.
    const Case cases[] = {
        {"a terminate that ends the application", false, "stopped", std::nullopt},
        {"a terminate that leaves it running", true, "failed", QStringLiteral("Operation cancelled; The owned application process remains running")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SampleRun run;
        const DeviceCleanup cleanup{run};
        if (c.terminateIgnored) run.developer.setScenario({{"devicectl", {{"terminate", {{"terminateIgnored", true}}}}}});
        RunSession session(run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}));
        const RunWatchdog sessionWatchdog(session);
        session.start();
        // Stopping any earlier would test another path: the process ID has to be in session.json
        // and the application under way.
        ASSERT_TRUE(waitForUpdate(session.updates(), [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
        const qint64 pid = metadataOf(session).value("processID", 0);
        // An absent ID reads as 0. Without this check, the later comparison with the terminate
        // answer could match 0 with 0.
        ASSERT_GT(pid, 0);
        session.stop();
        // This waits for the clean-up to end; the metadata and the folder are complete only after
        // it.
        EXPECT_EQ(finalMessage(session), c.message);
        const nlohmann::json metadata = metadataOf(session);
        EXPECT_EQ(metadata.value("outcome", ""), c.outcome);
        EXPECT_EQ(metadata.value("cleanupVerified", false), !c.terminateIgnored) << metadata.dump();
        const QStringList terminated = terminateFiles(session);
        // One terminate command is expected, also when the device ignores it. The check is fatal
        // because first() needs a list that is not empty.
        ASSERT_EQ(terminated.size(), 1) << filesOf(session).join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(jsonFile(testing_support::folderOf(session) + QLatin1Char('/') + terminated.first())["result"]["process"].value("processIdentifier", 0), pid);
        // The ignored terminate has to leave exactly the run's own process, which shows that the
        // failed clean-up reported the truth.
        EXPECT_EQ(runningOnTheDevice(run), c.terminateIgnored ? QList<qint64>{pid} : QList<qint64>());
        // In the other case the application is still alive here and is ended by the DeviceCleanup
        // guard when this pass of the loop ends.
        if (!c.terminateIgnored) {
            EXPECT_EQ(descendantsLeft(), QStringList());
        }
    }
}

TEST(RunSessionDevice, RefusesWhatItCannotOwn)
{
    // The arrange function runs before the session is constructed and may change the fake device,
    // the request or the dependencies.
    struct Case {
        const char *what;
        // May return a process of its own, stopped when the case ends.
        std::function<std::shared_ptr<ManagedProcess>(SampleRun &, AppRunRequest &, RunSessionDependencies &)> arrange;
        QString message;
    };
    const Case cases[] = {
        {"a running copy without restart",
         [](SampleRun &run, AppRunRequest &, RunSessionDependencies &) {
             auto copy = runningCopy(run);
             // Starting the launcher returns before the application is registered. Without the
             // wait, the run could list the processes too early and find no other copy.
             EXPECT_TRUE(eventually([&] { return runningProcessCount(run) == 1; }));
             return copy;
         },
         QStringLiteral("This application is already running; this request does not permit a restart")},
        {"an identifier the debugger command cannot carry",
         [](SampleRun &run, AppRunRequest &request, RunSessionDependencies &) {
             // The request and the device list carry the same identifier, so the run is refused
             // for its form and not because the device is missing.
             request.device.id = QStringLiteral("F1A2B3C4_0001");
             // QFile creates the file but not its folder. The file is closed, and so written out,
             // when the function returns, before the session starts.
             QDir().mkpath(run.developer.path() + QStringLiteral("/FakeDevice"));
             QFile file(run.developer.path() + QStringLiteral("/FakeDevice/devices.json"));
             file.open(QIODevice::WriteOnly);
             file.write(QByteArray::fromStdString(
                 nlohmann::json{{"result",
                                 {{"devices",
                                   {{{"identifier", "F1A2B3C4_0001"},
                                     {"properties",
                                      {{"hardware", {{"udid", testPhone().udid.toStdString()}, {"platform", "iOS"}, {"reality", "physical"}}},
                                       {"state", {{"name", "Test Phone"}}}}}}}}}}}
                     .dump()));
             return std::shared_ptr<ManagedProcess>();
         },
         QStringLiteral("Unsupported CoreDevice identifier")},
        {"a locked device",
         [](SampleRun &run, AppRunRequest &, RunSessionDependencies &) {
             run.developer.setScenario({{"devicectl", {{"launch", {{"locked", true}}}}}});
             return std::shared_ptr<ManagedProcess>();
         },
         QStringLiteral("Unlock Test Phone and try Build & Run again.")},
        {"a device gone after the build",
         [](SampleRun &run, AppRunRequest &, RunSessionDependencies &dependencies) {
             auto build = dependencies.build;
             const QString inventory = run.developer.path() + QStringLiteral("/FakeDevice/devices.json");
             // The original build function is captured as a copy: going through dependencies.build
             // would call this wrapper again. The list is emptied only after the build returns, so
             // the device is still there when the run begins and is gone when it is looked up
             // afterwards.
             dependencies.build = [build, inventory](const AppRunRequest &request, const platform::Cancellation &cancellation, const auto &output) {
                 AppBuildProduct product = build(request, cancellation, output);
                 QDir().mkpath(QFileInfo(inventory).path());
                 QFile file(inventory);
                 file.open(QIODevice::WriteOnly);
                 file.write(R"({"result":{"devices":[]}})");
                 return product;
             };
             return std::shared_ptr<ManagedProcess>();
         },
         QStringLiteral("The selected device changed after the build")},
    };
    for (const Case &c : cases) {
        SampleRun run;
        AppRunRequest request = run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")});
        RunSessionDependencies dependencies = RunSessionDependencies::live();
        // This has to come before the session, which is given the request and dependencies as
        // arrange left them.
        const std::shared_ptr<ManagedProcess> other = c.arrange(run, request, dependencies);
        RunSession session(request, dependencies);
        const RunWatchdog sessionWatchdog(session);
        session.start();
        EXPECT_EQ(finalMessage(session), c.message) << c.what;
        EXPECT_EQ(metadataOf(session).value("outcome", ""), "failed") << c.what;
        // A refused run still has to verify its clean-up, even in the first case, where a copy it
        // does not own is on the device.
        EXPECT_TRUE(metadataOf(session).value("cleanupVerified", false)) << c.what << metadataOf(session).dump();
        // Only the first case returns a process. Stopping it ends the launcher; the next call ends
        // the application that outlives it.
        if (other) other->stop();
        terminateEverythingOnTheDevice(run);
    }
    EXPECT_EQ(descendantsLeft(), QStringList());
}

TEST(RunSessionDevice, ARestartRecordsTheRestartedProcess)
{
    SampleRun run;
    const auto other = runningCopy(run);
    // Fatal, because first() on the next line needs a registered file.
    ASSERT_TRUE(eventually([&] { return runningProcessCount(run) == 1; }));
    const QString registered = QDir(run.developer.path() + QStringLiteral("/FakeDevice/processes")).entryList(QDir::Files).first();
    AppRunRequest request = run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--exit"), QStringLiteral("0")});
    // The same situation without this flag is the first refusal in RefusesWhatItCannotOwn.
    request.restartExistingApplication = true;
    RunSession session(request);
    const RunWatchdog sessionWatchdog(session);
    session.start();
    EXPECT_FALSE(finalMessage(session));
    const nlohmann::json metadata = metadataOf(session);
    // The registration file is named after the process, so an ID of 4242 has to match "4242.json";
    // an absent ID gives "0.json" and fails.
    EXPECT_EQ(QString::number(metadata.value("restartedProcessID", 0)) + QStringLiteral(".json"), registered);
    EXPECT_TRUE(filesOf(session).contains(QStringLiteral("restart-existing-3.json"))) << filesOf(session).join(' ').toStdString();
    other->stop();
    // Nothing in this test ends the first application directly, and stopping its launcher would
    // not, so a count of 0 shows that the restart did it.
    EXPECT_EQ(runningProcessCount(run), 0);
    EXPECT_EQ(descendantsLeft(), QStringList());
}

TEST(RunSessionDevice, TwoRunsOfOneApplicationOnOneDeviceExcludeEachOther)
{
    SampleRun run;
    RunSession first(run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}));
    const RunWatchdog firstWatchdog(first);
    first.start();
    ASSERT_TRUE(waitForUpdate(first.updates(), [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
    // Both requests come from one SampleRun and therefore share the data root that holds the lock
    // files.
    RunSession second(run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}));
    const RunWatchdog secondWatchdog(second);
    second.start();
    std::vector<RunSessionUpdate> updates;
    statesUntilEnd(second.updates(), &updates);
    EXPECT_EQ(updates.back().message, QStringLiteral("Another Orvane run already owns this application on the selected destination"));
    // The second run may build, but it has to be refused before it installs, as an installation
    // would replace the application under the first run.
    EXPECT_TRUE(std::none_of(updates.begin(), updates.end(), [](const RunSessionUpdate &u) { return u.state == AppRunState::installing; }));
    EXPECT_EQ(first.state(), AppRunState::running);
    testing_support::waitFor(first.stopAndWait());

    // The lock name is the SHA-256 of a compact JSON array with the device's UDID and the bundle
    // identifier, as 64 hex digits. Another order, an added space or the device's id in place of
    // the UDID would give another file name.
    const QByteArray key = QByteArray("[\"") + testPhone().udid.toUtf8() + "\",\"dev.orvane.Sample\"]";
    const QString lease = run.dataRoot() + QStringLiteral("/locks/application-")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex()) + QStringLiteral(".lock");
    // The file stays after both runs have ended, so its existence alone does not mean that the
    // application is owned.
    EXPECT_TRUE(QFileInfo::exists(lease));
    // Neither the group nor other users may read the lock file.
    EXPECT_EQ(QFileInfo(lease).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    EXPECT_EQ(runningProcessCount(run), 0);
    EXPECT_EQ(descendantsLeft(), QStringList());
}

TEST(RunSessionDevice, CleanUpNeverTerminatesAnUnidentifiedProcess)
{
    SampleRun run;
    // A second copy of the application starts beside the run's own, so no process can be told apart.
    std::shared_ptr<ManagedProcess> other;
    RunSessionDependencies dependencies = RunSessionDependencies::live();
    // A copy of the original launcher function, because dependencies.console is replaced next and
    // calling it from inside would recurse. The wrapper captures by reference, so everything it
    // uses is declared before the session and outlives it.
    auto console = dependencies.console;
    dependencies.console = [&](const QStringList &arguments, const QString &directory, const QMap<QString, QString> &environment,
                               const RunSessionDependencies::ChunkOutput &output) {
        // The run's own launcher first, then the other copy once the run's application is listed, so
        // discovery always sees both.
        auto own = console(arguments, directory, environment, output);
        EXPECT_TRUE(eventually([&] { return runningProcessCount(run) == 1; }));
        QStringList copy = arguments;
        // The second copy is not started suspended, as no debugger will attach to it and resume
        // it.
        copy.removeAll(QStringLiteral("--start-stopped"));
        // Replaces the value that follows the flag, so the second launcher does not write its
        // answer over the run's own file. The flag has to be present in the arguments.
        copy[copy.indexOf(QStringLiteral("--json-output")) + 1] = run.root.filePath(QStringLiteral("other-launch.json"));
        other = ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), copy, directory, environment, {});
        EXPECT_TRUE(eventually([&] { return runningProcessCount(run) == 2; }));
        return own;
    };
    RunSession session(run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}), dependencies);
    const RunWatchdog sessionWatchdog(session);
    session.start();
    // Two errors are joined here: discovery found two candidates, and the clean-up then had no
    // established process that it could end.
    EXPECT_EQ(finalMessage(session),
              QStringLiteral("Multiple processes match the application; ownership is unknown; Cannot verify device cleanup: Application process "
                             "identity was not established; refusing to terminate an unidentified process"));
    const nlohmann::json metadata = metadataOf(session);
    // The default is true here, so an absent key fails the check.
    EXPECT_FALSE(metadata.value("cleanupVerified", true));
    EXPECT_FALSE(filesOf(session).join(QLatin1Char(' ')).contains(QLatin1String("terminate-")));
    // Neither copy was touched: the other one with its launcher, and the run's own, which no longer
    // has one, as its launcher was stopped.
    ASSERT_TRUE(other);
    // No exit status means that the other launcher is still running.
    EXPECT_FALSE(other->exitStatus());
    EXPECT_EQ(runningOnTheDevice(run).size(), 2);
    other->stop();
    terminateEverythingOnTheDevice(run);
    // The wait allows for registrations that disappear a little after the terminate commands
    // return.
    EXPECT_TRUE(eventually([&] { return runningProcessCount(run) == 0; }));
    EXPECT_EQ(descendantsLeft(), QStringList());
}

namespace {

// The console launcher as the run holds it, with an end the test decides: once ended it reads as
// finished, and it counts how often the run has looked at it since.
class EndableConsole : public AppConsoleProcess {
public:
    explicit EndableConsole(std::shared_ptr<AppConsoleProcess> real) : m_real(std::move(real)) {}

    // Before end() this passes on the real status; afterwards it reports 0 and counts the look,
    // which wakes waitForLooks(). The lock is needed because the run and the test use the object
    // from different threads.
    std::optional<int> exitStatus() const override
    {
        std::lock_guard lock(m_lock);
        if (!m_ended) return m_real->exitStatus();
        ++m_looks;
        m_changed.notify_all();
        return 0;
    }
    int runningReaders() const override
    {
        std::lock_guard lock(m_lock);
        // An ended console must have no reader left, or it would look as if output were still to
        // come.
        return m_ended ? 0 : m_real->runningReaders();
    }
    // This goes to the real launcher even after end(), since that process is still running and
    // would otherwise be left behind.
    void stop() override { m_real->stop(); }

    // No notification is needed: waiters wait for the number of looks, not for this flag.
    void end()
    {
        std::lock_guard lock(m_lock);
        m_ended = true;
    }
    // Blocks until the run has looked at the ended console this often (bounded, so a fault fails).
    bool waitForLooks(int looks)
    {
        std::unique_lock lock(m_lock);
        // The condition is checked before waiting, so looks that came earlier count too. The
        // result is false if the time runs out first.
        return m_changed.wait_for(lock, std::chrono::seconds(120), [&] { return m_looks >= looks; });
    }

private:
    const std::shared_ptr<AppConsoleProcess> m_real;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_ended = false;
    mutable int m_looks = 0;
};

} // namespace

// The device console often ends a moment before the adapter reports the exit: an exit result within
// the grace after the console's end completes the run; none within it fails the run.
TEST(RunSessionDevice, AnExitResultIsAwaitedForAGraceAfterTheConsoleEnds)
{
    struct Case {
        const char *name;
        double grace;
        bool exitArrives;
        AppRunState finalState;
        std::optional<QString> message;
    };
    // The two graces keep the cases independent of machine speed: 600 seconds cannot run out
    // before the pushed exit arrives, and 0.2 seconds makes the case without an exit end soon.
    const Case cases[] = {
        {"exit within the grace", 600, true, AppRunState::exited, std::nullopt},
        {"no exit within the grace", 0.2, false, AppRunState::failed, QStringLiteral("Console capture ended while the application session was active")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SampleRun run;
        const DeviceCleanup cleanup{run};
        // The application waits, never attached, under a scripted adapter.
        auto transport = std::make_shared<FakeTransport>();
        RunSessionDependencies dependencies = RunSessionDependencies::live();
        dependencies.debugger = [transport](const QUrl &, const QMap<QString, QString> &, std::shared_ptr<SessionStore>,
                                            const platform::Cancellation &cancellation) -> std::shared_ptr<AppDebugTransport> {
            // The scripted transport is given the run's cancellation, so that it can follow a
            // cancelled run as a real adapter would.
            transport->cancellation = cancellation;
            return transport;
        };
        std::shared_ptr<EndableConsole> console;
        const auto launcher = dependencies.console;
        dependencies.console = [&](const QStringList &arguments, const QString &directory, const QMap<QString, QString> &environment,
                                   const RunSessionDependencies::ChunkOutput &output) {
            // The real launcher still starts the application; only its end is simulated. The test
            // and the run share this object, so the test can end it while the run watches it.
            console = std::make_shared<EndableConsole>(launcher(arguments, directory, environment, output));
            return console;
        };
        // Set before the session is constructed, which receives the dependencies with their
        // timings.
        dependencies.timings.consoleEndGrace = c.grace;
        RunSession session(run.request(testPhone(), 600, {}, false, sampleProjectPath(), {QStringLiteral("--loop")}), dependencies);
        const RunWatchdog sessionWatchdog(session);
        session.start();
        ASSERT_TRUE(waitForUpdate(session.updates(), [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
        ASSERT_TRUE(console);
        console->end();
        if (c.exitArrives) {
            // A second look means the run went on waiting after it first saw the console ended.
            ASSERT_TRUE(console->waitForLooks(2));
            // The exit is reported only after the run has seen the ended console, which is the
            // order this test is about; pushed earlier, it could complete the run without any
            // grace.
            transport->push(QStringLiteral("exited"), {{"exitCode", 0}});
        }
        testing_support::waitFor(session.waitUntilFinished());
        const RunSessionUpdate last = session.currentUpdate();
        EXPECT_EQ(last.state, c.finalState);
        EXPECT_EQ(last.message, c.message);
        const nlohmann::json metadata = metadataOf(session);
        // An exit code is recorded only if the adapter reported one; the 0 that the ended console
        // returns must not be taken for it.
        EXPECT_EQ(metadata.contains("exitCode"), c.exitArrives) << metadata.dump();
        // The clean-up has to succeed in both cases, although the real launcher and the
        // application were still there when the console read as ended.
        EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    }
}
