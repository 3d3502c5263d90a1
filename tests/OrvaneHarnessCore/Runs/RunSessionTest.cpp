#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

using namespace orvane;
using namespace testing_support;

namespace {

std::string sessionStatus(const RunSession &session) { return jsonFile(filePath(session.directory()) + QStringLiteral("/session.json")).value("status", ""); }

} // namespace

TEST(RunSessionLifecycle, StopBeforeStartFinishesAsStoppedAndRefusesALaterStart)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    RunSession session(run.request(), fakeDependencies(transport));
    session.stop();
    std::vector<RunSessionUpdate> updates;
    EXPECT_EQ(statesUntilEnd(session.updates(), &updates), (std::vector{AppRunState::idle, AppRunState::stopping, AppRunState::exited}));
    EXPECT_FALSE(updates.back().message);
    testing_support::waitFor(session.waitUntilFinished());
    testing_support::waitFor(session.stopAndWait()); // finished: returns at once
    EXPECT_EQ(harnessErrorText([&] { session.start(); }), QStringLiteral("This run session has already started"));

    const nlohmann::json metadata = jsonFile(filePath(session.directory()) + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("status", ""), "exited");
    EXPECT_EQ(metadata.value("outcome", ""), "stopped");
    EXPECT_TRUE(metadata.value("cleanupVerified", false));
    EXPECT_FALSE(metadata.contains("error"));
    EXPECT_FALSE(metadata.contains("lastMessage"));
    EXPECT_EQ(metadata.value("kind", ""), "application");
    EXPECT_EQ(metadata.value("logCapture", ""), "LLDB launch with owned output terminals; NSLog/Logger stderr mirroring");
    EXPECT_TRUE(transport->commands().isEmpty());
}

TEST(RunSessionLifecycle, StartTwiceIsRefused)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    transport->respond = [&transport](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        if (command == QLatin1String("continue")) transport->push(QStringLiteral("exited"), {{"exitCode", 0}});
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
        return nlohmann::json::object();
    };
    RunSession session(run.request(), fakeDependencies(transport));
    session.start();
    EXPECT_EQ(harnessErrorText([&] { session.start(); }), QStringLiteral("This run session has already started"));
    EXPECT_EQ(statesUntilEnd(session.updates()),
              (std::vector{AppRunState::idle, AppRunState::building, AppRunState::attaching, AppRunState::running, AppRunState::stopping,
                           AppRunState::exited}));
    EXPECT_EQ(sessionStatus(session), "exited");
    // Build facts reach the record.
    const nlohmann::json metadata = jsonFile(filePath(session.directory()) + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("bundleID", ""), "dev.example.App");
    EXPECT_EQ(metadata.value("exitCode", -1), 0);
    EXPECT_EQ(metadata.value("processID", 0), 4242);
}

TEST(RunSessionLifecycle, TerminationWithoutAnExitFailsTheRun)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    transport->respond = [&transport](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        if (command == QLatin1String("continue")) transport->push(QStringLiteral("terminated"), nlohmann::json::object());
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
        return nlohmann::json::object();
    };
    RunSession session(run.request(), fakeDependencies(transport));
    session.start();
    std::vector<RunSessionUpdate> updates;
    statesUntilEnd(session.updates(), &updates);
    EXPECT_EQ(updates.back().state, AppRunState::failed);
    EXPECT_EQ(updates.back().message, QStringLiteral("The debugger session ended without an application exit result"));
    const nlohmann::json metadata = jsonFile(filePath(session.directory()) + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("outcome", ""), "failed");
    EXPECT_EQ(metadata.value("error", ""), "The debugger session ended without an application exit result");
    EXPECT_EQ(metadata.value("status", ""), "failed");
    EXPECT_TRUE(transport->commands().contains(QStringLiteral("disconnect")));
}

TEST(RunSessionLifecycle, QueuesAtMost128OperationsAndFailsThemWhenTheRunEnds)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    std::latch building(1);
    std::latch release(1);
    RunSession session(run.request(), fakeDependencies(transport, [&] {
                           building.count_down();
                           release.wait();
                       }));
    session.start();
    building.wait();
    std::vector<QCoro::Task<QList<DebugThread>>> waiting;
    for (int i = 0; i < 128; ++i) waiting.push_back(session.threads());
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("The debugger session is not accepting commands"));
    session.stop();
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("The debugger session is not accepting commands"));
    release.count_down();
    // Queued during the build, the run ended first.
    for (auto &task : waiting) EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(std::move(task)); }), QStringLiteral("The application session ended"));
    testing_support::waitFor(session.waitUntilFinished());
    EXPECT_EQ(session.state(), AppRunState::exited);
}

TEST(RunSessionLifecycle, AStopWhoseAdapterNeverAnswersStillGetsItsSnapshotWithinTheBudget)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    std::atomic<bool> running{false};
    transport->respond = [&](const QString &command, const nlohmann::json &, double timeout) -> nlohmann::json {
        if (!running) {
            if (command == QLatin1String("continue")) {
                running = true;
                transport->push(QStringLiteral("stopped"), {{"reason", "exception"}, {"description", "signal SIGSEGV"}, {"threadId", 7}});
            }
            if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
            return nlohmann::json::object();
        }
        if (command == QLatin1String("disconnect")) return nlohmann::json::object();
        QThread::msleep(static_cast<unsigned long>(timeout * 1000)); // an adapter that never answers
        throw platform::HarnessError(QStringLiteral("DAP %1 timed out").arg(command));
    };
    RunSessionDependencies dependencies = fakeDependencies(transport);
    dependencies.timings.snapshotBudget = 1;
    RunSession session(run.request(), dependencies);
    const RunSessionUpdateStream updates = session.updates();
    session.start();
    const auto first = waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::paused; });
    ASSERT_TRUE(first && first->stop);
    EXPECT_TRUE(first->stop->isFault);
    EXPECT_EQ(first->message, QStringLiteral("Saving stopped process state"));
    EXPECT_EQ(first->stop->threadID, 7);
    const auto second = waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::paused; });
    ASSERT_TRUE(second && second->stop);
    EXPECT_FALSE(second->message);

    const nlohmann::json snapshot = jsonFile(filePath(session.directory()) + QStringLiteral("/stops/stop-1.json"));
    EXPECT_EQ(second->stop->snapshotURL, QUrl::fromLocalFile(filePath(session.directory()) + QStringLiteral("/stops/stop-1.json")));
    EXPECT_TRUE(snapshot.value("partial", false));
    EXPECT_TRUE(snapshot.value("deadlineExceeded", false));
    EXPECT_EQ(snapshot.value("classification", ""), "fault");
    ASSERT_FALSE(snapshot.value("errors", nlohmann::json::array()).empty());
    EXPECT_EQ(snapshot.at("errors").front(), "Threads: DAP threads timed out");
    EXPECT_EQ(snapshot.at("errors").back(), "Snapshot deadline exceeded; remaining queries were skipped");
    testing_support::waitFor(session.stopAndWait());
    EXPECT_EQ(session.state(), AppRunState::exited);
}

TEST(RunSessionLifecycle, DroppingTheLastReferenceToARunningSessionReturnsAtOnceAndTheRunStillCleansUp)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    std::promise<void> releaseDisconnect;
    const std::shared_future<void> disconnectReleased = releaseDisconnect.get_future().share();
    std::atomic<bool> disconnecting = false;
    transport->respond = [disconnectReleased, &disconnecting](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
        if (command == QLatin1String("disconnect")) {
            disconnecting = true;
            disconnectReleased.wait(); // the clean-up is held until the test lets it go
        }
        return nlohmann::json::object();
    };
    auto session = RunSession::make(run.request(), fakeDependencies(transport));
    const RunSessionUpdateStream updates = session->updates();
    const QString folder = filePath(session->directory());
    session->start();
    ASSERT_TRUE(waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));

    // Should the drop wait for the clean-up, only this watchdog would let it return.
    std::atomic<bool> releasedByWatchdog = false;
    std::thread watchdog([&] {
        if (disconnectReleased.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            releasedByWatchdog = true;
            releaseDisconnect.set_value();
        }
    });
    session.reset();
    EXPECT_FALSE(releasedByWatchdog) << "dropping the session waited for its clean-up";
    if (!releasedByWatchdog) {
        EXPECT_TRUE(eventually([&] { return disconnecting.load(); }));
        releaseDisconnect.set_value();
    }
    watchdog.join();

    EXPECT_EQ(statesUntilEnd(updates).back(), AppRunState::exited);
    const nlohmann::json metadata = jsonFile(folder + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("outcome", ""), "stopped");
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    // The session let go of everything it held once it had finished.
    EXPECT_TRUE(eventually([&] { return transport.use_count() == 1; }));
}
