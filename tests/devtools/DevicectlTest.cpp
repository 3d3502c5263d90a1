/*
 * Drives the fake device tool through the same runner and process classes the harness uses, and
 * checks its JSON answers, exit statuses, relayed output and the fate of the launched application.
 * The fixture gives each test its own developer folder and session folder: run() makes one short
 * command and reads back its JSON file, while launch() keeps a console launcher alive and gathers
 * its output. An application has to be installed before it can be launched, and a scenario has to
 * be set before the command it is meant to change. Launches within a test share one launch.json,
 * so a test that launches repeatedly removes it before each launch. Applications outlive their
 * launchers, so tests end them through the tool, and teardown ends those left over.
 */
#include "DevTools.h"
#include "DeviceTestSupport.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using testing_support::DeveloperFolder;
using testing_support::eventually;
using testing_support::sampleBundle;

namespace {

constexpr char phone[] = "F1A2B3C4-0000-4000-8000-00000000A001";
constexpr char sample[] = "dev.orvane.Sample";

// Output of a launcher, appended by the callback in launch() while the test polls it. Both sides
// take the lock, and the readers return copies, so a comparison never looks at a buffer that is
// still growing.
struct Captured {
    std::mutex lock;
    QByteArray out;
    QByteArray err;

    std::string stdoutText()
    {
        std::lock_guard guard(lock);
        return out.toStdString();
    }
    std::string stderrText()
    {
        std::lock_guard guard(lock);
        return err.toStdString();
    }
};

// The process and its output are shared rather than owned. The output callback holds its own
// reference to the buffer, and the fixture holds one to the process, so either may outlive this
// object when an assertion leaves the test early.
struct Console {
    std::shared_ptr<ManagedProcess> process;
    std::shared_ptr<Captured> output;
};

// Gives null when the file can't be opened and a discarded value when it doesn't parse, because
// exceptions are turned off in the parse call. Neither is an object, so a caller can poll for
// is_object() while the file is absent or half written.
nlohmann::json readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    return nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
}

// Gone, or a zombie nobody has collected yet: either way it runs no more.
bool goneOrZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in parentheses and may itself
    // contain spaces and parentheses, so the search is for the last one. In "42 (a) b) Z 1" that
    // is index 8, and index 10 holds the Z. Text that is empty or too short counts as gone, since
    // the process may end between the open and the read.
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || close + 2 >= text.size() || text.at(close + 2) == 'Z' || text.at(close + 2) == 'X';
}

class Devicectl : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Launchers go first, then the applications. The scenario is emptied in between because
        // one that ignores terminate would otherwise let the applications survive the cleanup.
        for (const auto &process : m_started) process->stop();
        // Applications outlive their launchers, as on a device: end what still runs.
        developer.setScenario(nlohmann::json::object());
        // The device keeps one file per process, named by its pid, so "1234.json" gives 1234. A
        // name that is no number converts to 0 and is skipped, as is everything when the folder
        // was never made.
        for (const QString &name : QDir(fakeDevice() + QStringLiteral("/processes")).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const qint64 pid = QFileInfo(name).completeBaseName().toLongLong();
            // The process may still end by itself between this check and the command, which then
            // fails. Catching the HarnessError keeps that from failing a test whose body has
            // passed.
            if (pid > 0 && !goneOrZombie(pid)) testing_support::harnessErrorText([&] { terminate(pid); });
        }
    }

    QString fakeDevice() const { return developer.path() + QStringLiteral("/FakeDevice"); }
    QString launchJson() const { return session.filePath(QStringLiteral("launch.json")); }

    ToolInvocation invocation(const QStringList &arguments) const
    {
        return ToolInvocation{QStringList{QStringLiteral("devicectl")} + arguments, session.path(), developer.environment(), 60, true};
    }

    // One devicectl run the way a run session makes it: its JSON result in a file of the session folder.
    nlohmann::json run(const QStringList &arguments, QByteArray *printed = nullptr)
    {
        // A fresh number for each run keeps a command that wrote nothing from being judged by an
        // earlier answer. It also makes the names predictable: the first run of a test writes
        // result-1.json, which a test can still read after the run has thrown.
        const QString output = session.filePath(QStringLiteral("result-%1.json").arg(++m_sequence));
        const QByteArray out = SystemCoreToolRunner().run(
            invocation(arguments + QStringList{QStringLiteral("--timeout"), QStringLiteral("15"), QStringLiteral("--json-output"), output}),
            platform::Cancellation(), nullptr);
        if (printed) *printed = out;
        return readJson(output);
    }

    // Returns the error sentence of a command expected to exit with an error. When the command
    // succeeds the text is "<no error>", so a comparison with the expected sentence fails instead
    // of passing unnoticed.
    QString failure(const QStringList &arguments)
    {
        return testing_support::harnessErrorText([&] { run(arguments); });
    }

    // The source bundle is built once and shared by the tests of this executable, while the
    // installed copy lies in this test's own device folder. Whatever a test changes in the source
    // it must therefore undo.
    nlohmann::json install() { return run({QStringLiteral("device"), QStringLiteral("install"), QStringLiteral("app"), QStringLiteral("--device"), phone, sampleBundle()}); }

    QString installedBundle() const { return fakeDevice() + QStringLiteral("/apps/dev.orvane.Sample/Sample.app"); }
    std::string installedExecutableUrl() const
    {
        return QUrl::fromLocalFile(installedBundle() + QStringLiteral("/Sample")).toString(QUrl::FullyEncoded).toStdString();
    }

    nlohmann::json processes() { return run({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), phone}); }

    std::vector<qint64> listedPids()
    {
        std::vector<qint64> pids;
        // The answer needs a name of its own: looping directly over a part of the returned
        // temporary would leave the loop with a reference into a destroyed object.
        const nlohmann::json listing = processes();
        for (const auto &row : listing["result"]["runningProcesses"]) pids.push_back(row["processIdentifier"].get<qint64>());
        return pids;
    }

    nlohmann::json terminate(qint64 pid)
    {
        return run({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"), phone,
                    QStringLiteral("--pid"), QString::number(pid)});
    }

    // The console launcher, as a long-lived process whose output the test collects.
    Console launch(const QStringList &applicationArguments, bool startStopped,
                   const nlohmann::json &environment = {{"OS_ACTIVITY_DT_MODE", "enable"}})
    {
        QStringList arguments{QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"),
                              QStringLiteral("--device"), phone};
        if (startStopped) arguments << QStringLiteral("--start-stopped");
        // The bundle identifier divides the command line: what stands before it is for the tool,
        // what follows is for the application. The environment travels as one argument holding a
        // JSON object, so values with spaces or commas need no quoting.
        arguments << QStringLiteral("--console") << QStringLiteral("--json-output") << launchJson() << QStringLiteral("--environment-variables")
                  << QString::fromStdString(environment.dump()) << sample << applicationArguments;
        auto output = std::make_shared<Captured>();
        auto process = ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), arguments, session.path(), developer.environment(),
                                             [output](const QString &stream, const QByteArray &chunk) {
                                                 std::lock_guard guard(output->lock);
                                                 (stream == QLatin1String("stdout") ? output->out : output->err) += chunk;
                                             });
        // Registered at once, so that teardown stops the launcher even when a later assertion
        // leaves the test.
        m_started.push_back(process);
        return {process, output};
    }

    // The pid the launcher reported, once launch.json is there.
    qint64 launchedPid()
    {
        // Takes the first readable object at that path as the answer, so a launch.json left by an
        // earlier launch would give the old pid. Without a file in time the expectation fails and
        // the result is -1.
        nlohmann::json launched;
        EXPECT_TRUE(eventually([&] {
            launched = readJson(launchJson());
            return launched.is_object();
        }));
        return launched.is_object() ? launched["result"]["process"]["processIdentifier"].get<qint64>() : -1;
    }

    DeveloperFolder developer;
    QTemporaryDir session;

private:
    int m_sequence = 0;
    // Declared last and therefore destroyed first, so these references are dropped before the
    // session and developer folders are removed.
    std::vector<std::shared_ptr<ManagedProcess>> m_started;
};

TEST_F(Devicectl, DefaultInventoryIsOneConnectedPhysicalPhoneOnStdout)
{
    // Calls the runner directly because run() adds a JSON file option of its own, while here "-"
    // asks for the JSON on standard output.
    const QByteArray out = SystemCoreToolRunner().run(invocation({QStringLiteral("list"), QStringLiteral("devices"), QStringLiteral("--timeout"),
                                                                  QStringLiteral("20"), QStringLiteral("--json-output"), QStringLiteral("-")}),
                                                      platform::Cancellation(), nullptr);
    const auto inventory = nlohmann::json::parse(out.toStdString());
    EXPECT_EQ(inventory["info"]["outcome"], "success");
    ASSERT_EQ(inventory["result"]["devices"].size(), 1u);
    const auto &device = inventory["result"]["devices"][0];
    EXPECT_EQ(device["identifier"], phone);
    const auto &properties = device["properties"];
    EXPECT_EQ(properties["hardware"]["udid"], "00008101-000A1B2C3D4E5F60");
    EXPECT_EQ(properties["hardware"]["platform"], "iOS");
    EXPECT_EQ(properties["hardware"]["reality"], "physical");
    EXPECT_EQ(properties["state"]["name"], "Test Phone");
    EXPECT_EQ(properties["state"]["developerModeStatus"], "enabled");
    EXPECT_EQ(properties["software"]["osVersionNumber"], "17.0");
    EXPECT_EQ(properties["connection"]["state"], "connected");
}

TEST_F(Devicectl, InventoryFromTheDevicesFileAddressesItsDevices)
{
    // The two entries use different layouts, with the properties nested under one key or spread
    // over two top-level keys, and they share a name. Only the identifier or the UDID can tell
    // them apart.
    const nlohmann::json newer = {{"identifier", "NEW-1"},
                                  {"properties", {{"hardware", {{"udid", "UDID-NEW"}, {"platform", "iOS"}, {"reality", "physical"}}},
                                                  {"state", {{"name", "Twin"}, {"developerModeStatus", "disabled"}}}}}};
    const nlohmann::json older = {{"identifier", "OLD-1"},
                                  {"hardwareProperties", {{"udid", "UDID-OLD"}, {"platform", "iOS"}, {"reality", "physical"}}},
                                  {"deviceProperties", {{"name", "Twin"}}}};
    QDir().mkpath(fakeDevice());
    QFile file(fakeDevice() + QStringLiteral("/devices.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(nlohmann::json{{"result", {{"devices", {newer, older}}}}}.dump()));
    file.close();

    QByteArray printed;
    const auto inventory = run({QStringLiteral("list"), QStringLiteral("devices")}, &printed);
    EXPECT_EQ(inventory["info"]["outcome"], "success");
    EXPECT_EQ(inventory["result"]["devices"], nlohmann::json::array({newer, older}));
    // The JSON went to the file; stdout only got a short note.
    EXPECT_FALSE(printed.isEmpty());
    EXPECT_FALSE(printed.contains("{"));

    // A device command finds a device by identifier or UDID, and refuses one the inventory lacks.
    EXPECT_EQ(run({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), QStringLiteral("NEW-1")})
                  ["info"]["outcome"],
              "success");
    EXPECT_EQ(run({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), QStringLiteral("UDID-OLD")})
                  ["info"]["outcome"],
              "success");
    EXPECT_EQ(failure({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("processes"), QStringLiteral("--device"), phone}),
              QStringLiteral("devicectl exited with status 1: ERROR: The specified device was not found: ") + phone + QLatin1Char('\n'));

    // A complete answer in the file is given as it is.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The earlier file held only a result, and the answer gained a successful outcome. This one
    // brings its own info, so its failure must come through unchanged.
    file.write(R"({"info":{"outcome":"failure"},"result":{}})");
    file.close();
    EXPECT_EQ(run({QStringLiteral("list"), QStringLiteral("devices")}), nlohmann::json::parse(R"({"info":{"outcome":"failure"},"result":{}})"));
}

TEST_F(Devicectl, OutcomeKnobFailsTheChosenCommandsOnly)
{
    struct Case {
        nlohmann::json scenario;
        bool devicesSucceed;
        bool processesSucceed;
    };
    // An outcome directly under the tool's key applies to both commands, while one under a
    // command's key applies to that command alone. The third case also shows that a scenario
    // replaces the previous one: processes failed in the second case and must succeed again here.
    const std::vector<Case> cases = {
        {{{"devicectl", {{"outcome", "failure"}}}}, false, false},
        {{{"devicectl", {{"processes", {{"outcome", "failure"}}}}}}, true, false},
        {{{"devicectl", {{"devices", {{"outcome", "failure"}}}}}}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario.dump());
        developer.setScenario(c.scenario);
        // A failed outcome still exits 0: the caller reads the outcome.
        EXPECT_EQ(run({QStringLiteral("list"), QStringLiteral("devices")})["info"]["outcome"], c.devicesSucceed ? "success" : "failure");
        EXPECT_EQ(processes()["info"]["outcome"], c.processesSucceed ? "success" : "failure");
    }
}

TEST_F(Devicectl, InstallCopiesTheBundleAndInfoAppsFindsIt)
{
    const QStringList apps{QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("apps"), QStringLiteral("--device"), phone,
                           QStringLiteral("--bundle-id"), sample, QStringLiteral("--include-default-apps")};
    EXPECT_EQ(run(apps)["result"]["apps"], nlohmann::json::array());

    // A link in the bundle stays a link.
    QFile::remove(sampleBundle() + QStringLiteral("/Alias"));
    // The link is relative, so in the installed copy it must resolve to the executable beside it.
    // An Alias left in the shared bundle would make symlink() fail, hence the removal before this
    // line and again at the end of the test.
    ASSERT_EQ(::symlink("Sample", QFile::encodeName(sampleBundle() + QStringLiteral("/Alias")).constData()), 0);

    const auto installed = install();
    const std::string url = QUrl::fromLocalFile(installedBundle() + QLatin1Char('/')).toString(QUrl::FullyEncoded).toStdString();
    EXPECT_EQ(installed["info"]["outcome"], "success");
    EXPECT_EQ(installed["result"]["installedApplications"],
              nlohmann::json::array({{{"bundleID", sample}, {"installationURL", url}}}));
    EXPECT_TRUE(QFileInfo(installedBundle() + QStringLiteral("/Sample")).isExecutable());
    EXPECT_EQ(QFileInfo(installedBundle() + QStringLiteral("/Alias")).symLinkTarget(), installedBundle() + QStringLiteral("/Sample"));

    const auto listed = run(apps)["result"]["apps"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["bundleIdentifier"], sample);
    EXPECT_EQ(listed[0]["url"], url);
    // Another identifier is not listed.
    EXPECT_EQ(run({QStringLiteral("device"), QStringLiteral("info"), QStringLiteral("apps"), QStringLiteral("--device"), phone,
                   QStringLiteral("--bundle-id"), QStringLiteral("dev.orvane.Other")})["result"]["apps"],
              nlohmann::json::array());

    // Installing again replaces the earlier copy whole.
    QFile stray(installedBundle() + QStringLiteral("/stray"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    EXPECT_EQ(install()["result"]["installedApplications"][0]["installationURL"], url);
    EXPECT_FALSE(QFileInfo::exists(installedBundle() + QStringLiteral("/stray")));
    QFile::remove(sampleBundle() + QStringLiteral("/Alias"));
}

TEST_F(Devicectl, LaunchPassesArgumentsAndEnvironmentAndRelaysOutputUntilTheAppExits)
{
    install();
    // Arguments after the bundle identifier are the application's, even those that look like devicectl's.
    const Console console = launch({QStringLiteral("--stdout"), QStringLiteral("--json-output"), QStringLiteral("--stderr"), QStringLiteral("to stderr"),
                                    QStringLiteral("--env"), QStringLiteral("STANDIN_GREETING"), QStringLiteral("--env"),
                                    QStringLiteral("ORVANE_STANDIN_WAIT_FOR_DEBUGGER"), QStringLiteral("--exit"), QStringLiteral("3")},
                                   false, {{"OS_ACTIVITY_DT_MODE", "enable"}, {"STANDIN_GREETING", "hello, device"}});
    // The application is told to exit with 3, yet the launcher ends with 0: an ordinary exit
    // status is not passed on, unlike a signal, which the terminate tests see as 128 plus its
    // number.
    EXPECT_EQ(console.process->wait(60), 0);
    // The second line is the text given to --stdout, which shows that the tool did not take it for
    // its own option. The last line shows that an ordinary launch leaves the debugger variable
    // unset.
    EXPECT_EQ(console.output->stdoutText(), "Hello from Sample!\n--json-output\nSTANDIN_GREETING=hello, device\nORVANE_STANDIN_WAIT_FOR_DEBUGGER unset\n");
    EXPECT_EQ(console.output->stderrText(), "to stderr\n");

    const auto launched = readJson(launchJson());
    EXPECT_EQ(launched["info"]["outcome"], "success");
    EXPECT_GT(launched["result"]["process"]["processIdentifier"].get<qint64>(), 0);
    EXPECT_EQ(launched["result"]["process"]["executable"], installedExecutableUrl());
    EXPECT_TRUE(listedPids().empty());
}

TEST_F(Devicectl, TerminateAnswersOnlyOnceTheProcessIsGone)
{
    install();
    const Console console = launch({QStringLiteral("--loop")}, false);
    ASSERT_TRUE(eventually([&] { return console.output->stdoutText().find("tick 1\n") != std::string::npos; }));
    const qint64 pid = launchedPid();
    const auto rows = processes()["result"]["runningProcesses"];
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["processIdentifier"], pid);
    EXPECT_EQ(rows[0]["executable"], installedExecutableUrl());

    EXPECT_EQ(terminate(pid)["info"]["outcome"], "success");
    // No waiting here: the answer came only after the process ended.
    EXPECT_TRUE(goneOrZombie(pid));
    EXPECT_TRUE(listedPids().empty());
    // The launcher follows its application, reporting the signal that ended it.
    EXPECT_EQ(console.process->wait(60), 128 + SIGTERM);

    const QString again = failure({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"), phone,
                                   QStringLiteral("--pid"), QString::number(pid)});
    EXPECT_EQ(again, QStringLiteral("devicectl exited with status 1: ERROR: No process with identifier %1 is running on the device\n").arg(pid));
}

TEST_F(Devicectl, TerminateRefusesAProcessTheDeviceDidNotLaunch)
{
    // This test's own process runs, but not on the device.
    const qint64 self = ::getpid();
    EXPECT_EQ(failure({QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"), QStringLiteral("--device"), phone,
                       QStringLiteral("--pid"), QString::number(self)}),
              QStringLiteral("devicectl exited with status 1: ERROR: No process with identifier %1 is running on the device\n").arg(self));
    // The failing run threw before it could return its JSON, so the file is read by name. It is
    // number 1 because the refused command was this test's first run.
    const auto result = readJson(session.filePath(QStringLiteral("result-1.json")));
    EXPECT_EQ(result["info"]["outcome"], "failure");
    EXPECT_FALSE(goneOrZombie(self));
}

TEST_F(Devicectl, IgnoredTerminateLeavesTheProcessRunning)
{
    install();
    // The command still answers success, so only the process list and the process itself can show
    // that nothing ended. Clearing the scenario further down affects the next terminate although
    // the application was launched under the old one.
    developer.setScenario({{"devicectl", {{"terminate", {{"terminateIgnored", true}}}}}});
    const Console console = launch({QStringLiteral("--loop")}, false);
    const qint64 pid = launchedPid();
    ASSERT_TRUE(eventually([&] { return listedPids() == std::vector<qint64>{pid}; }));
    EXPECT_EQ(terminate(pid)["info"]["outcome"], "success");
    EXPECT_EQ(listedPids(), std::vector<qint64>{pid});
    EXPECT_FALSE(goneOrZombie(pid));
    EXPECT_FALSE(console.process->exitStatus());

    developer.setScenario(nlohmann::json::object());
    EXPECT_EQ(terminate(pid)["info"]["outcome"], "success");
    EXPECT_TRUE(goneOrZombie(pid));
    EXPECT_EQ(console.process->wait(60), 128 + SIGTERM);
}

// As on a device, the console connection ends without the application: stopping or killing the
// launcher, even its whole process group, leaves the application running and listed.
TEST_F(Devicectl, StoppingTheLauncherLeavesTheApplicationRunning)
{
    struct Case {
        const char *name;
        std::function<void(const Console &)> stop;
    };
    // A positive pid signals the launcher alone, and a negative one signals the process group with
    // that number. The application must survive both, so it can't belong to the launcher's group.
    const std::vector<Case> cases = {
        {"interrupt to the launcher", [](const Console &console) { ::kill(console.process->pid(), SIGINT); }},
        {"stop of its process group", [](const Console &console) { console.process->stop(); }},
        {"kill of its process group", [](const Console &console) { ::kill(-console.process->pid(), SIGKILL); }},
    };
    install();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise launchedPid() would at once return the application of the previous round,
        // which has already been terminated.
        QFile::remove(launchJson());
        const Console console = launch({QStringLiteral("--loop")}, false);
        const qint64 pid = launchedPid();
        ASSERT_TRUE(eventually([&] { return console.output->stdoutText().find("tick 1\n") != std::string::npos; }));
        c.stop(console);
        EXPECT_TRUE(eventually([&] { return console.process->hasFinished(); }));
        EXPECT_FALSE(goneOrZombie(pid));
        // Comparing the whole list also proves that no application of an earlier round is left,
        // which is why each round ends its own below.
        EXPECT_EQ(listedPids(), std::vector<qint64>{pid});

        EXPECT_EQ(terminate(pid)["info"]["outcome"], "success");
        EXPECT_TRUE(goneOrZombie(pid));
        EXPECT_TRUE(listedPids().empty());
    }
}

// A knob holds the console's output back until a file appears beside its launch result.
TEST_F(Devicectl, OutputCanBeHeldBackUntilAFileAppears)
{
    install();
    // The name is relative to the folder of launch.json, so the test later creates the file in the
    // session folder.
    developer.setScenario({{"devicectl", {{"launch", {{"relayAfter", "release.json"}}}}}});
    const Console console = launch({QStringLiteral("--stdout"), QStringLiteral("held"), QStringLiteral("--exit"), QStringLiteral("0")}, false);
    const qint64 pid = launchedPid();
    // Waiting for the application to end first makes the empty output meaningful: everything it
    // had to say is written by then, and the launcher is still holding it.
    ASSERT_TRUE(eventually([&] { return goneOrZombie(pid); }));
    EXPECT_EQ(console.output->stdoutText(), "");
    EXPECT_FALSE(console.process->exitStatus());

    QFile release(session.filePath(QStringLiteral("release.json")));
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.close();
    EXPECT_EQ(console.process->wait(60), 0);
    EXPECT_EQ(console.output->stdoutText(), "Hello from Sample!\nheld\n");
}

TEST_F(Devicectl, StartStoppedAppRunsNothingUntilTraced)
{
    install();
    const Console console = launch({QStringLiteral("--loop")}, true);
    ASSERT_TRUE(eventually([&] { return listedPids().size() == 1; }));
    const pid_t pid = static_cast<pid_t>(listedPids().front());
    EXPECT_EQ(pid, launchedPid());
    // Suspended by its environment, not by a signal.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    // Entries in this file are separated by NUL bytes, so splitting there compares a whole entry
    // and not a fragment of a longer one.
    EXPECT_TRUE(environ.readAll().split('\0').contains("ORVANE_STANDIN_WAIT_FOR_DEBUGGER=1"));
    EXPECT_EQ(console.output->stdoutText(), "");

    // A tracer that never stops it is enough to let it go; then the tracer lets it be again.
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr), 0) << strerror(errno);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // nothing was printed before the greeting, while further ticks may follow. The result is kept
    // and checked after the detach, so that a failure does not leave the application traced.
    const bool ran = eventually([&] { return console.output->stdoutText().rfind("Hello from Sample!\ntick 1\n", 0) == 0; });
    // A tracee has to be stopped before it can be detached. The interrupt requests the stop,
    // waitpid() waits until it has happened, and the detach lets the application run on. These
    // calls must come from the thread that attached.
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << strerror(errno);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, __WALL), pid);
    ASSERT_EQ(::ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0) << strerror(errno);
    EXPECT_TRUE(ran) << console.output->stdoutText();

    EXPECT_EQ(terminate(pid)["info"]["outcome"], "success");
    EXPECT_EQ(console.process->wait(60), 128 + SIGTERM);
}

TEST_F(Devicectl, FailedLaunchWritesTheFailureShape)
{
    struct Case {
        const char *name;
        bool installFirst;
        nlohmann::json scenario;
        std::string description;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"locked", true, {{"devicectl", {{"locked", true}}}}, "The device is locked.", true},
        {"not installed", false, nlohmann::json::object(), "The application dev.orvane.Sample is not installed on the device.", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        developer.setScenario(c.scenario);
        if (c.installFirst) install();
        QFile::remove(launchJson());
        const Console console = launch({}, true);
        EXPECT_EQ(console.process->wait(60), 1);
        EXPECT_EQ(console.output->stdoutText(), "");
        EXPECT_EQ(console.output->stderrText(), "ERROR: " + c.description + "\n");
        const auto launched = readJson(launchJson());
        EXPECT_EQ(launched["info"]["outcome"], "failure");
        const auto &userInfo = launched["error"]["userInfo"];
        EXPECT_EQ(userInfo["NSLocalizedDescription"]["string"], c.description);
        // The key is looked up only after contains() has found it, because indexing a constant
        // JSON object with a missing key is not allowed. Without the key the left side is false,
        // which matches the case that is not locked.
        EXPECT_EQ(userInfo.contains("BSErrorCodeDescription") && userInfo["BSErrorCodeDescription"]["string"] == "Locked", c.locked);
        EXPECT_TRUE(listedPids().empty());
        // Removes what the locked case installed, since the next case depends on the application
        // being absent.
        QDir(fakeDevice() + QStringLiteral("/apps")).removeRecursively();
    }
}

} // namespace
