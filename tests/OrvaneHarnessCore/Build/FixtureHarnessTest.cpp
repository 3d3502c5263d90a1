// The self-test harness end to end against the stand-in tools: the fixture project is really built,
// installed on the fake phone, launched suspended, attached under lldb and verified.
#include "OrvaneHarnessCore/Build/FixtureBuild.h"
#include "OrvaneHarnessCore/Build/FixtureRun.h"

#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/Cancellation.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include "DevTools.h"
#include "FileModeSupport.h"
#include "QtPrinters.h"
#include "ProcessTreeSupport.h"
#include "TestSupport.h"
#include "OrvaneHarnessCore/Build/BuildFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

using namespace orvane;
using testing_support::harnessErrorText;

namespace {

const QString fixtureProject = QStringLiteral(STANDIN_FIXTURES_DIR "/OrvaneFixture/OrvaneFixture.xcodeproj");
const QString phoneUDID = QStringLiteral("00008101-000A1B2C3D4E5F60");

// Session and attempt folders have names the tests do not know beforehand, so they are found by
// listing their parent. A missing parent gives an empty list and not an error, hence the size
// checks before front() is used.
QStringList folders(const QString &path)
{
    QStringList result;
    for (const QString &name : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) result.push_back(QDir(path).filePath(name));
    return result;
}

// A harness run of the test's own: output folder, developer folder with the fake phone, and the
// progress lines the harness printed.
struct HarnessRun {
    // Only the root exists at first. The out folder inside it is left for the harness to make,
    // which lets tests prove an early refusal by its absence.
    QTemporaryDir root;
    testing_support::DeveloperFolder developer;
    // Progress lines may arrive on another thread than the one reading them, so both sides take
    // this lock. It and the list are mutable because the methods using them are const.
    mutable std::mutex lock;
    mutable QStringList lines;

    QString output() const { return root.filePath(QStringLiteral("out")); }

    // The progress callback keeps a pointer to this HarnessRun, which must therefore outlive the
    // FixtureBuild or FixtureRun given these settings. In the tests it is declared before them and
    // thus destroyed after them.
    FixtureRunSettings settings() const
    {
        FixtureRunSettings settings;
        settings.progress = [this](const QString &line) {
            std::lock_guard guard(lock);
            lines.push_back(line);
        };
        return settings;
    }

    // The last two values are a timeout of 60 seconds and a delay of 0 ms, both inside the
    // accepted ranges. The application URL can stay empty for FixtureBuild, since the build
    // supplies the application.
    RunOptions options(const QString &scenario, qint64 count = 2, const QUrl &application = QUrl()) const
    {
        return RunOptions(QStringLiteral("Test Phone"), application, fileLocation(output(), true), developer.path(), scenario, count, 60, 0);
    }

    QStringList printed() const
    {
        std::lock_guard guard(lock);
        return lines;
    }

    // The fixture processes the fake phone still has registered and running.
    QList<qint64> runningFixtures() const
    {
        // The file name is the process identifier: 4711.json gives 4711, and a name that is no
        // number gives 0 and is skipped. A registration can outlast its process, so processGone
        // has the last word.
        QList<qint64> result;
        const QString folder = developer.path() + QStringLiteral("/FakeDevice/processes");
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const qint64 pid = QFileInfo(name).completeBaseName().toLongLong();
            if (pid > 0 && !testing_support::processGone(pid)) result.push_back(pid);
        }
        return result;
    }
};

struct ScenarioCase {
    const char *scenario;
    qint64 count;
    const char *passLine;
    const char *evidence; // a file the outcome leaves in the session folder
};

class FixtureScenarioTest : public ::testing::TestWithParam<ScenarioCase> {};

} // namespace

TEST_P(FixtureScenarioTest, BuildsInstallsRunsAndVerifiesTheScenario)
{
    const ScenarioCase &row = GetParam();
    HarnessRun harness;
    // Without a command of the test's own, the build runs the tools from the developer folder. run
    // builds first, then launches the result and returns the session folder of that launch.
    const FixtureBuild build(platform::Cancellation(), harness.settings());

    const QUrl session = build.run(harness.options(QString::fromLatin1(row.scenario), row.count), fileLocation(fixtureProject, true), 600);

    const QString sessionPath = filePath(session);
    EXPECT_EQ(QFileInfo(sessionPath).path(), harness.output() + QStringLiteral("/sessions"));
    const QStringList lines = harness.printed();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.front().startsWith(QStringLiteral("Build: ") + harness.output() + QStringLiteral("/build-attempts/"))) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("Session: ") + sessionPath)) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.back(), QString::fromLatin1(row.passLine)) << lines.join(QLatin1Char('\n')).toStdString();

    const nlohmann::json verification = testing_support::readJson(sessionPath + QStringLiteral("/verification.json"));
    // Reading with false as the default makes a missing key fail the same way as a false one.
    EXPECT_EQ(verification.value("passed", false), true) << verification.dump();
    EXPECT_TRUE(QFileInfo::exists(sessionPath + QLatin1Char('/') + QString::fromLatin1(row.evidence)));

    const nlohmann::json metadata = testing_support::readJson(sessionPath + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("status", ""), "passed");
    EXPECT_EQ(metadata.value("cleanupVerified", false), true);
    EXPECT_EQ(metadata.value("bundleID", ""), "devplaceholder.QB7TN2XW.OrvaneFixture");
    const nlohmann::json identity = testing_support::readJson(sessionPath + QStringLiteral("/build-identity.json"));
    // The two defaults differ so that a build identifier missing from both files cannot pass as
    // equal.
    EXPECT_EQ(identity.value("buildID", ""), metadata.value("buildID", "-"));
    EXPECT_FALSE(identity.contains("dSYM"));

    // One run makes one attempt. Its build.json names the session and session.json names the
    // build.json, so either record leads to the other; both links are checked below.
    const QStringList attempts = folders(harness.output() + QStringLiteral("/build-attempts"));
    ASSERT_EQ(attempts.size(), 1);
    const nlohmann::json record = testing_support::readJson(attempts.front() + QStringLiteral("/build.json"));
    EXPECT_EQ(record.value("status", ""), "built");
    EXPECT_EQ(record.value("launchStatus", ""), "passed");
    EXPECT_EQ(record.value("launchSession", ""), sessionPath.toStdString());
    EXPECT_EQ(record.value("deviceUDID", ""), phoneUDID.toStdString());
    EXPECT_EQ(metadata.value("buildAttempt", ""), (attempts.front() + QStringLiteral("/build.json")).toStdString());

    // The default 0 is ruled out first, because asking whether process 0 is gone would say nothing
    // about the fixture.
    const qint64 pid = metadata.value("processID", qint64(0));
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(testing_support::processGone(pid));
    EXPECT_TRUE(harness.runningFixtures().isEmpty());
    // Nor the console launcher, the adapter, its shim, lldb or a compiler of the build.
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());

    // The run's evidence is for the owner only.
    EXPECT_EQ(testing_support::openToOthers(sessionPath), QStringList());
}

// A run reports 8 markers per count: 2 gives 16 for logging, 1 gives 8 for the others. The
// evidence file differs because logging ends in a pause, normal-exit in an exit and startup-crash
// in a crash stop.
INSTANTIATE_TEST_SUITE_P(FixtureScenarios, FixtureScenarioTest,
                         ::testing::Values(ScenarioCase{"logging", 2, "PASS: 16 markers; normal-pause; owned processes stopped", "stops/normal-pause.json"},
                                           ScenarioCase{"normal-exit", 1, "PASS: 8 markers; normal-exit; owned processes stopped", "exit.json"},
                                           ScenarioCase{"startup-crash", 1, "PASS: 8 markers; crash; owned processes stopped", "stops/crash.json"}),
                         [](const ::testing::TestParamInfo<ScenarioCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so normal-exit becomes normalexit.
                             return QString::fromLatin1(info.param.scenario).remove(QLatin1Char('-')).toStdString();
                         });

TEST(FixtureHarness, ADeviceThatChangedAfterTheBuildIsRefusedBeforeInstallationWithAVerifiedCleanup)
{
    HarnessRun harness;
    // The build sees a phone of the same name with another UDID; the run then finds the real one.
    const QString otherUDID = QStringLiteral("00008101-00000000000000FF");
    const SystemCoreToolRunner tools;
    // Takes the place of the build's tool calls. The devices query alone is answered with a
    // made-up phone; other labels go to the real runner, so the fixture is truly built. The run
    // after the build does not use this command, which is how the two come to see different
    // phones.
    const auto command = [&](const QStringList &arguments, const QString &label, double timeout) -> QByteArray {
        if (label == QLatin1String("devices")) {
            const nlohmann::json phone = {{"identifier", "F1A2B3C4-0000-4000-8000-00000000A001"},
                                          {"properties",
                                           {{"hardware", {{"udid", otherUDID.toStdString()}, {"platform", "iOS"}, {"reality", "physical"}}},
                                            {"state", {{"name", "Test Phone"}}}}}};
            return QByteArray::fromStdString(nlohmann::json{{"info", {{"outcome", "success"}}}, {"result", {{"devices", {phone}}}}}.dump());
        }
        ToolInvocation invocation;
        invocation.arguments = arguments;
        invocation.directory = QFileInfo(fixtureProject).path();
        invocation.environment = harness.developer.environment();
        invocation.timeout = timeout;
        invocation.retainStdout = true;
        return tools.run(invocation, platform::Cancellation(), [](const QString &, const QByteArray &) {});
    };
    const FixtureBuild build(platform::Cancellation(), command, harness.settings());

    const QString error = harnessErrorText([&] { build.run(harness.options(QStringLiteral("logging")), fileLocation(fixtureProject, true), 600); });

    const QStringList sessions = folders(harness.output() + QStringLiteral("/sessions"));
    const QStringList attempts = folders(harness.output() + QStringLiteral("/build-attempts"));
    ASSERT_EQ(sessions.size(), 1);
    ASSERT_EQ(attempts.size(), 1);
    // The paths are added to the thrown message; session.json, read below, keeps the bare reason.
    EXPECT_EQ(error, QStringLiteral("The selected device changed after the build; refusing installation. Session: ") + sessions.front()
                         + QStringLiteral(". Build record: ") + attempts.front() + QStringLiteral("/build.json"));

    const nlohmann::json metadata = testing_support::readJson(sessions.front() + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("status", ""), "failed");
    EXPECT_EQ(metadata.value("error", ""), "The selected device changed after the build; refusing installation");
    EXPECT_EQ(metadata.value("cleanupVerified", false), true);
    // The default is null, so a missing cleanupErrors would not equal the empty array. A refused
    // run still goes through cleanup and records that it had no errors.
    EXPECT_EQ(metadata.value("cleanupErrors", nlohmann::json()), nlohmann::json::array());
    // No install record and no application folder on the phone: together they show that the
    // refusal came before installation.
    EXPECT_FALSE(QFileInfo::exists(sessions.front() + QStringLiteral("/install.json")));
    EXPECT_FALSE(QFileInfo::exists(harness.developer.path() + QStringLiteral("/FakeDevice/apps/devplaceholder.QB7TN2XW.OrvaneFixture")));
    EXPECT_EQ(testing_support::readJson(sessions.front() + QStringLiteral("/verification.json")).value("passed", true), false);

    const nlohmann::json record = testing_support::readJson(attempts.front() + QStringLiteral("/build.json"));
    // The build outcome stays built although the launch failed; the two are recorded apart.
    // deviceUDID is the phone the build saw, not the one the run found.
    EXPECT_EQ(record.value("status", ""), "built");
    EXPECT_EQ(record.value("launchStatus", ""), "failed");
    EXPECT_EQ(record.value("deviceUDID", ""), otherUDID.toStdString());
    EXPECT_TRUE(harness.runningFixtures().isEmpty());
}

TEST(FixtureHarness, ASecondRunOnTheSameOutputFolderFailsAtOnceWithoutASession)
{
    HarnessRun harness;
    // The folder has to exist before a lock file can be created in it.
    platform::createDirectories(harness.output());
    // What a running harness holds for its whole run.
    auto held = platform::FileLock::tryLock(harness.output() + QStringLiteral("/run.lock"), 0600);
    ASSERT_TRUE(held.has_value());

    // The refusal comes before a session folder, a progress line or a tool call, so a second run
    // cannot disturb the phone the first one is using.
    FixtureRun second(harness.options(QStringLiteral("logging")), platform::Cancellation(), harness.settings());
    EXPECT_EQ(harnessErrorText([&] { second.run(); }), QStringLiteral("Another harness run owns this output directory"));
    EXPECT_FALSE(QFileInfo::exists(harness.output() + QStringLiteral("/sessions")));
    EXPECT_TRUE(harness.printed().isEmpty());
    EXPECT_TRUE(harness.developer.calls().empty());

    // Unless the lock is released, the third run would meet the same refusal. The missing
    // application then ends that run early, but only after its session folder exists, as the path
    // in the message shows.
    held->unlock();
    FixtureRun third(harness.options(QStringLiteral("logging"), 2, fileLocation(harness.root.filePath(QStringLiteral("missing.app")), true)),
                     platform::Cancellation(), harness.settings());
    // With the lock free the run gets as far as its session (and fails on the missing application).
    EXPECT_TRUE(harnessErrorText([&] { third.run(); }).contains(QStringLiteral(". Session: ")));
    EXPECT_EQ(folders(harness.output() + QStringLiteral("/sessions")).size(), 1);
}

TEST(FixtureHarness, OptionsOutOfRangeAreRefusedBeforeAnyFileIsMade)
{
    struct Case {
        const char *scenario;
        qint64 count;
        double timeout;
        qint64 delay;
    };
    // Numbers lie just outside each range, such as 100001 for a limit of 100000. crash is no
    // scenario name, startup-crash is. NaN is neither below 1 nor above 300, so a check that only
    // looks for values outside the range would let it through.
    const Case cases[] = {{"logging", 0, 60, 0},      {"logging", 100001, 60, 0}, {"logging", 1, 0.5, 0}, {"logging", 1, 301, 0},
                          {"logging", 1, 60, 10001}, {"crash", 1, 60, 0},        {"logging", 1, std::nan(""), 0}};
    for (const Case &row : cases) {
        HarnessRun harness;
        RunOptions options(QStringLiteral("Test Phone"), QUrl(), fileLocation(harness.output(), true), harness.developer.path(),
                           QString::fromLatin1(row.scenario), row.count, row.timeout, row.delay);
        const QString message = QStringLiteral("Use a supported scenario, count 1...100000, timeout 1...300, and delay-ms 0...10000");
        // Both entry points check, since FixtureRun can also be used without a build. FixtureBuild
        // checks before it starts, so a bad option does not cost a whole build.
        EXPECT_EQ(harnessErrorText([&] { FixtureBuild(platform::Cancellation()).run(options, fileLocation(fixtureProject, true), 600); }), message);
        EXPECT_EQ(harnessErrorText([&] { FixtureRun(options, platform::Cancellation()).run(); }), message);
        EXPECT_FALSE(QFileInfo::exists(harness.output()));
    }
}

TEST(FixtureHarness, BuildTimeoutAndProjectAreCheckedBeforeTheAttemptFolderExists)
{
    HarnessRun harness;
    const FixtureBuild build(platform::Cancellation(), harness.settings());
    for (const double timeout : {29.9, 1800.5, std::nan("")}) {
        EXPECT_EQ(harnessErrorText([&] { build.run(harness.options(QStringLiteral("logging")), fileLocation(fixtureProject, true), timeout); }),
                  QStringLiteral("Build timeout must be 30...1800 seconds"));
    }
    const QString missing = harness.root.filePath(QStringLiteral("Nothing.xcodeproj"));
    // 30 is the lowest accepted timeout, so this refusal can only be about the project.
    EXPECT_EQ(harnessErrorText([&] { build.run(harness.options(QStringLiteral("logging")), fileLocation(missing, true), 30); }),
              QStringLiteral("Cannot find the Orvane project: ") + missing);
    EXPECT_FALSE(QFileInfo::exists(harness.output()));
}

// The adapter often reports the exit before the console has passed on the application's last
// output. Here the console holds its output back until the run has written "exit.json": a tail that
// arrives within the grace passes; one that never arrives fails as an unexpected exit.
TEST(FixtureHarness, ANormalExitWaitsForTheConsolesTailWithinItsGrace)
{
    struct Case {
        const char *name;
        const char *relayAfter;
        double grace;
        bool passes;
    };
    // The tail waits for a file: exit.json is written once the exit is seen, never.json is not
    // written at all. The grace is 60 where the tail is expected, so a slow machine still passes,
    // and 0.5 where it is waited out in full.
    const Case cases[] = {
        {"the tail comes after the exit", "exit.json", 60, true},
        {"the tail never comes", "never.json", 0.5, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HarnessRun harness;
        // Tells the fake devicectl to keep back the launch console's output until the named file
        // appears.
        harness.developer.setScenario({{"devicectl", {{"launch", {{"relayAfter", c.relayAfter}}}}}});
        FixtureRunSettings settings = harness.settings();
        settings.consoleEndGrace = c.grace;
        const FixtureBuild build(platform::Cancellation(), settings);
        const QString error =
            harnessErrorText([&] { build.run(harness.options(QStringLiteral("normal-exit"), 1), fileLocation(fixtureProject, true), 600); });
        const QStringList sessions = folders(harness.output() + QStringLiteral("/sessions"));
        ASSERT_EQ(sessions.size(), 1);
        const nlohmann::json metadata = testing_support::readJson(sessions.front() + QStringLiteral("/session.json"));
        if (c.passes) {
            // The text harnessErrorText gives when nothing was thrown.
            EXPECT_EQ(error, QStringLiteral("<no error>"));
            EXPECT_EQ(harness.printed().back(), QStringLiteral("PASS: 8 markers; normal-exit; owned processes stopped"));
            EXPECT_EQ(metadata.value("status", ""), "passed");
        } else {
            // Exit code 0 does not save the run, because the output held back by the console never
            // arrived.
            EXPECT_TRUE(error.startsWith(QStringLiteral("Unexpected application exit: {\"exitCode\":0}. Session: "))) << error.toStdString();
            EXPECT_EQ(metadata.value("status", ""), "failed");
        }
        // Applies to both cases: a failed verdict must not leave processes behind or skip the exit
        // record.
        EXPECT_EQ(metadata.value("cleanupVerified", false), true) << metadata.dump();
        EXPECT_TRUE(QFileInfo::exists(sessions.front() + QStringLiteral("/exit.json")));
        EXPECT_TRUE(harness.runningFixtures().isEmpty());
        EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
    }
}

// A fixture that already runs on the device is never taken over; the refusal names it.
TEST(FixtureHarness, AFixtureAlreadyRunningIsRefusedByItsProcessIdentifier)
{
    HarnessRun harness;
    const FixtureBuild build(platform::Cancellation(), harness.settings());
    // This run builds and installs the fixture, so that the next launch has an application to
    // start. normal-exit ends by itself and leaves nothing running.
    build.run(harness.options(QStringLiteral("normal-exit"), 1), fileLocation(fixtureProject, true), 600);

    // Another copy of the installed fixture, started suspended by someone else.
    const auto other = ManagedProcess::start(
        SystemCoreToolRunner::xcrunPath(),
        {QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("launch"), QStringLiteral("--device"),
         QStringLiteral("F1A2B3C4-0000-4000-8000-00000000A001"), QStringLiteral("--start-stopped"), QStringLiteral("--console"),
         QStringLiteral("--json-output"), harness.root.filePath(QStringLiteral("other-launch.json")), fixture::bundleIdentifier},
        QDir::tempPath(), harness.developer.environment(), {});
    // The launch returns before the phone has registered the process, so the test polls: at most
    // 6000 rounds of 10 ms, about a minute.
    QList<qint64> running;
    for (int i = 0; i < 6000 && running.isEmpty(); ++i) {
        running = harness.runningFixtures();
        if (running.isEmpty()) QThread::msleep(10);
    }
    ASSERT_EQ(running.size(), 1);

    const QString error = harnessErrorText([&] { build.run(harness.options(QStringLiteral("normal-exit"), 1), fileLocation(fixtureProject, true), 600); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("Fixture is already running; refusing to take ownership of an existing process (pid ")
                                 + QString::number(running.front()) + QStringLiteral("). Session: ")))
        << error.toStdString();
    // The same identifier must still be there: the refused run neither stopped the other process
    // nor added one.
    EXPECT_EQ(harness.runningFixtures(), running);

    // The test started this process and has to end it. The launcher is stopped first, then the
    // fixture by a terminate command of its own, because it is a separate process on the fake
    // phone.
    other->stop();
    SystemCoreToolRunner().run({{QStringLiteral("devicectl"), QStringLiteral("device"), QStringLiteral("process"), QStringLiteral("terminate"),
                                 QStringLiteral("--device"), QStringLiteral("F1A2B3C4-0000-4000-8000-00000000A001"), QStringLiteral("--pid"),
                                 QString::number(running.front())},
                                QDir::tempPath(), harness.developer.environment(), 30, false},
                               platform::Cancellation(), {});
    EXPECT_TRUE(harness.runningFixtures().isEmpty());
}
