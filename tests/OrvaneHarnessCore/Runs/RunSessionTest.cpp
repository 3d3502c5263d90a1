/*
 * Runs a RunSession from start, or from a stop before any start, to its clean-up, and checks the
 * states it publishes, the debugger commands it sends and the session.json it leaves. A test
 * scripts the debugger through the respond function of a FakeTransport: the answers and the events
 * pushed from it, such as exited or stopped, move the run on. The script has to be in place before
 * start(), and what it shares with the test body is atomic or held under a mutex where both may
 * touch it at once. Two tests go further and use real processes: one has its application killed
 * and the process number reused, the other talks to a scripted adapter through DAPClient.
 */
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Process/ChildProcess.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Runs/DAPClient.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <array>
#include <atomic>
#include <latch>
#include <sched.h>
#include <thread>

using namespace orvane;
using namespace testing_support;

namespace {

// Reads the status from the file on disk, not from the session object, so a state that was never
// written shows up. A record without a status gives an empty string.
std::string sessionStatus(const RunSession &session) { return jsonFile(filePath(session.directory()) + QStringLiteral("/session.json")).value("status", ""); }

// The number alone does not name a process, since the kernel gives it out again after the process
// is reaped. Number 500 started at second 10 and number 500 started at second 12 are two different
// processes here.
bool sameProcess(const orvane_process_identity &a, const orvane_process_identity &b)
{
    return a.pid == b.pid && a.start_seconds == b.start_seconds && a.start_microseconds == b.start_microseconds;
}

// Makes a process of this test take a given process number again: the kernel hands numbers out in
// turn and starts over at its maximum, so short-lived children run through them until one is given
// the number; that one becomes the process helper and waits until it is killed.
class NumberTaker {
public:
    // Blocks until every worker has given up or one has the number. Afterwards pid() is either the
    // wanted number or -1, so callers must check it.
    explicit NumberTaker(pid_t wanted) : m_wanted(wanted)
    {
        // Used when the limit cannot be read from /proc. If the file holds no number, toLong()
        // gives 0, no attempt is made and pid() stays -1.
        long maximum = 32768;
        QFile limit(QStringLiteral("/proc/sys/kernel/pid_max"));
        if (limit.open(QIODevice::ReadOnly)) maximum = limit.readAll().trimmed().toLong();
        // Several threads at once, each with a stack of its own for its children.
        std::vector<std::thread> threads;
        // Together the workers make enough children for three rounds through the numbers: with a
        // maximum of 32768 each makes up to 3 * 32768 / 4 = 24576, which is 98304 in all. One
        // round could miss the number while some other process holds it for a moment.
        for (int i = 0; i < workers; ++i) threads.emplace_back([this, i, maximum] { run(m_stacks[i], 3 * maximum / workers); });
        // m_pid is a plain field written by a worker. Joining here orders that write before any
        // later read through pid().
        for (std::thread &thread : threads) thread.join();
    }
    ~NumberTaker()
    {
        // Without a helper m_pid is -1, and kill(-1) would signal every process this user may
        // signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL); // our child, not reaped yet: the number is still ours
        // Reaps the helper so that it does not stay behind as a zombie holding the number. A
        // signal can interrupt the wait, which then has to be repeated.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // A copy would kill and reap the same process a second time, and its m_argv would point into
    // the strings of the first object.
    NumberTaker(const NumberTaker &) = delete;
    NumberTaker &operator=(const NumberTaker &) = delete;

    pid_t pid() const { return m_pid; }

private:
    // Also the number of stacks in m_stacks: worker i uses only stack i, so no two children ever
    // run on the same one.
    static constexpr int workers = 4;
    using Stack = std::array<char, 16384>;

    void run(Stack &stack, long attempts)
    {
        // Checking m_found on each round lets the other workers stop as soon as one has the
        // number.
        for (long attempt = 0; attempt < attempts && !m_found; ++attempt) {
            // The child shares this memory; this thread waits until it has exited or started the helper.
            const pid_t child = ::clone(&NumberTaker::child, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, this);
            // No child could be made, for example at the process limit. This worker ends and the
            // others go on with their own attempts.
            if (child < 0) return;
            // The child makes the same comparison from its side, so both agree on which child
            // becomes the helper without passing anything between them.
            if (child == m_wanted) {
                // Left unreaped on purpose: until the destructor waits for it, the kernel cannot
                // give the number to anyone else. m_pid is set before m_found, so the flag is
                // never up without a number behind it.
                m_pid = child;
                m_found = true;
                return;
            }
            // A child that missed is reaped at once. Zombies keep their numbers, so leaving them
            // would use up the range and the count would never come round to the wanted one.
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Runs on a small stack of its own with plain system calls only.
    __attribute__((no_sanitize("address", "undefined"))) static int child(void *data)
    {
        // The argument is the taker itself, readable here because CLONE_VM shares the memory.
        // Nothing may be changed through it, as the other workers use the same object.
        const auto *taker = static_cast<const NumberTaker *>(data);
        // A successful execve does not return, and it also wakes the parent held by CLONE_VFORK.
        // On another number, or if execve fails, the child falls through to the raw exit, which
        // skips the exit handlers and stream flushing that belong to the test process.
        if (::syscall(SYS_getpid) == taker->m_wanted) ::syscall(SYS_execve, taker->m_program.data(), taker->m_argv, environ);
        ::syscall(SYS_exit, 0);
        // Not reached, as the exit call ends the child; the signature that clone expects asks for
        // a value.
        return 0;
    }

    const pid_t m_wanted;
    // The strings must stay declared before m_argv, which takes pointers into them: members are
    // initialised in the order of their declaration.
    std::string m_program = PROCESS_HELPER_PATH;
    std::string m_step = "wait-forever";
    // Built ahead of time so that the child needs no allocation. The closing null ends the list
    // for execve.
    char *m_argv[3] = {m_program.data(), m_step.data(), nullptr};
    // Stacks grow downwards, so clone gets the end of each. 16384 is a multiple of 16, so with the
    // array aligned to 16 every end is aligned too, as the calling conventions of common 64-bit
    // platforms require.
    alignas(16) std::array<Stack, workers> m_stacks{};
    // Atomic because the other workers read it while one sets it.
    std::atomic<bool> m_found{false};
    pid_t m_pid = -1;
};

} // namespace

// A stop uses up the session's only start: the run goes from idle through stopping to exited
// without ever building, and start() is refused afterwards.
TEST(RunSessionLifecycle, StopBeforeStartFinishesAsStoppedAndRefusesALaterStart)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    RunSession session(run.request(), fakeDependencies(transport));
    session.stop();
    std::vector<RunSessionUpdate> updates;
    // The updates are asked for after stop(), yet must begin with idle: the stream also hands over
    // the states from before it was taken.
    EXPECT_EQ(statesUntilEnd(session.updates(), &updates), (std::vector{AppRunState::idle, AppRunState::stopping, AppRunState::exited}));
    EXPECT_FALSE(updates.back().message);
    testing_support::waitFor(session.waitUntilFinished());
    testing_support::waitFor(session.stopAndWait()); // finished: returns at once
    EXPECT_EQ(harnessErrorText([&] { session.start(); }), QStringLiteral("This run session has already started"));

    const nlohmann::json metadata = jsonFile(filePath(session.directory()) + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("status", ""), "exited");
    EXPECT_EQ(metadata.value("outcome", ""), "stopped");
    // The fallback is false, so a record that lacks the field fails the check just as an
    // unverified clean-up does.
    EXPECT_TRUE(metadata.value("cleanupVerified", false));
    EXPECT_FALSE(metadata.contains("error"));
    EXPECT_FALSE(metadata.contains("lastMessage"));
    EXPECT_EQ(metadata.value("kind", ""), "application");
    EXPECT_EQ(metadata.value("logCapture", ""), "LLDB launch with owned output terminals; NSLog/Logger stderr mirroring");
    // No debugger was started, so the clean-up must not try to talk to one, not even to
    // disconnect.
    EXPECT_TRUE(transport->commands().isEmpty());
}

// The refused second start must leave the first run untouched: it still goes through all its
// states and records its result.
TEST(RunSessionLifecycle, StartTwiceIsRefused)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    // Captures the shared pointer by reference, because respond is stored in the transport itself
    // and a copy would make the transport keep itself alive. The local pointer outlives the
    // session, which is declared later and so destroyed first.
    transport->respond = [&transport](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        // The exit is pushed while continue is still being answered, so the application ends as
        // soon as it has been let run.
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
    // The fallback of -1 keeps a missing exit code from passing as the expected 0.
    EXPECT_EQ(metadata.value("exitCode", -1), 0);
    EXPECT_EQ(metadata.value("processID", 0), 4242);
}

// The adapter's first answer waits for the debugger to load, as long as the run's timings say (15 s unless
// a test says otherwise); the requests after it keep their own limit.
TEST(RunSessionLifecycle, TheAdaptersFirstAnswerIsGivenTheStartTimeOfTheTimings)
{
    // Both ways of making the dependencies are checked, so a default changed in only one of them
    // is noticed.
    EXPECT_EQ(RunSessionDependencies::live().timings.adapterStart, 15);
    EXPECT_EQ(RunSessionDependencies().timings.adapterStart, 15);
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    std::mutex lock;
    std::map<std::string, double> limits;
    transport->respond = [&](const QString &command, const nlohmann::json &, double timeout) -> nlohmann::json {
        {
            std::lock_guard guard(lock);
            // emplace keeps the first value, so the map holds the limit of the first request of
            // each command even if the command is sent again.
            limits.emplace(command.toStdString(), timeout);
        }
        if (command == QLatin1String("continue")) transport->push(QStringLiteral("exited"), {{"exitCode", 0}});
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
        return nlohmann::json::object();
    };
    RunSessionDependencies dependencies = fakeDependencies(transport);
    // Differs from the default of 15, so finding 42 below proves that the limit was read from the
    // timings.
    dependencies.timings.adapterStart = 42;
    RunSession session(run.request(), dependencies);
    session.start();
    EXPECT_EQ(statesUntilEnd(session.updates()).back(), AppRunState::exited);
    std::lock_guard guard(lock);
    // A command that was never sent reads as 0 here and fails the check.
    EXPECT_EQ(limits["initialize"], 42);
    EXPECT_EQ(limits["threads"], RunSession::requestTimeout);
}

// An application that ended with a known code and a debugger that merely went away must not look
// alike: without an exit event the run has no result to report and counts as failed.
TEST(RunSessionLifecycle, TerminationWithoutAnExitFailsTheRun)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    transport->respond = [&transport](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        // Only terminated is sent, with no exited before it.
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
    // Even after the debugger says it is done, the clean-up still sends its disconnect.
    EXPECT_TRUE(transport->commands().contains(QStringLiteral("disconnect")));
}

// Calls made while the build runs have no debugger to go to yet, so they wait in a queue with a
// limit. Ending the run must fail every one of them, or their callers would wait for good.
TEST(RunSessionLifecycle, QueuesAtMost128OperationsAndFailsThemWhenTheRunEnds)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    // building tells the test that the build has begun, release holds it there. Between the two
    // the queue can only grow, so the count of 128 is exact.
    std::latch building(1);
    std::latch release(1);
    RunSession session(run.request(), fakeDependencies(transport, [&] {
                           building.count_down();
                           release.wait();
                       }));
    session.start();
    building.wait();
    std::vector<QCoro::Task<QList<DebugThread>>> waiting;
    // A QCoro task runs up to its first suspension when it is called, so each call takes its place
    // in the queue without being awaited.
    for (int i = 0; i < 128; ++i) waiting.push_back(session.threads());
    // Call 129 is refused at once and does not wait for a place.
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("The debugger session is not accepting commands"));
    session.stop();
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(session.threads()); }), QStringLiteral("The debugger session is not accepting commands"));
    // Has to come before the queued calls are awaited: they end with the run, and the run cannot
    // end while its build is held here.
    release.count_down();
    // Queued during the build, the run ended first.
    for (auto &task : waiting) EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(std::move(task)); }), QStringLiteral("The application session ended"));
    testing_support::waitFor(session.waitUntilFinished());
    // Failed queue entries do not turn a requested stop into a failed run.
    EXPECT_EQ(session.state(), AppRunState::exited);
}

// Saving the state of a stopped process takes several debugger queries. If each ran into its own
// time limit the user would wait for the sum, so a budget covers them together and the snapshot is
// written with whatever was gathered.
TEST(RunSessionLifecycle, AStopWhoseAdapterNeverAnswersStillGetsItsSnapshotWithinTheBudget)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    // Splits the script in two: before continue the adapter answers, afterwards it hangs on
    // everything except disconnect.
    std::atomic<bool> running{false};
    transport->respond = [&](const QString &command, const nlohmann::json &, double timeout) -> nlohmann::json {
        if (!running) {
            if (command == QLatin1String("continue")) {
                // Set before the event is pushed, so that the queries caused by the stop already
                // meet the hanging adapter.
                running = true;
                transport->push(QStringLiteral("stopped"), {{"reason", "exception"}, {"description", "signal SIGSEGV"}, {"threadId", 7}});
            }
            if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
            return nlohmann::json::object();
        }
        // Still answered, so that the clean-up at the end of the test does not hang as well.
        if (command == QLatin1String("disconnect")) return nlohmann::json::object();
        // Uses up the whole limit given to the request, in milliseconds: a limit of 0.5 s sleeps
        // for 500 ms. Then it throws, as a client does when time runs out.
        QThread::msleep(static_cast<unsigned long>(timeout * 1000)); // an adapter that never answers
        throw platform::HarnessError(QStringLiteral("DAP %1 timed out").arg(command));
    };
    RunSessionDependencies dependencies = fakeDependencies(transport);
    dependencies.timings.snapshotBudget = 1;
    RunSession session(run.request(), dependencies);
    // One stream serves both waits below, so the second goes on after the first paused update. A
    // new stream could hand over that same update again.
    const RunSessionUpdateStream updates = session.updates();
    session.start();
    // Paused is published twice for one stop: first with a message while the snapshot is being
    // saved, then without a message once the snapshot file is there.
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
    // The text thrown by the script above, with the name of the failed query in front.
    EXPECT_EQ(snapshot.at("errors").front(), "Threads: DAP threads timed out");
    // The note about the deadline comes last, after the errors of the queries that were tried.
    EXPECT_EQ(snapshot.at("errors").back(), "Snapshot deadline exceeded; remaining queries were skipped");
    testing_support::waitFor(session.stopAndWait());
    EXPECT_EQ(session.state(), AppRunState::exited);
}

// The owner may drop a session on a thread that must not block. The run then has to keep what it
// needs alive by itself, finish its clean-up and only then let go.
TEST(RunSessionLifecycle, DroppingTheLastReferenceToARunningSessionReturnsAtOnceAndTheRunStillCleansUp)
{
    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    std::promise<void> releaseDisconnect;
    // Shared, because both the script and the watchdog wait on it.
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
    // Taken now, since the session can no longer be asked once it has been dropped.
    const QString folder = filePath(session->directory());
    session->start();
    ASSERT_TRUE(waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));

    // Should the drop wait for the clean-up, only this watchdog would let it return.
    std::atomic<bool> releasedByWatchdog = false;
    // Turns a drop that blocks into a failed check after 30 seconds instead of a test that hangs.
    std::thread watchdog([&] {
        if (disconnectReleased.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
            releasedByWatchdog = true;
            releaseDisconnect.set_value();
        }
    });
    session.reset();
    EXPECT_FALSE(releasedByWatchdog) << "dropping the session waited for its clean-up";
    if (!releasedByWatchdog) {
        // The clean-up has reached its disconnect while still being held, which shows that it runs
        // after the drop and was not skipped.
        EXPECT_TRUE(eventually([&] { return disconnecting.load(); }));
        releaseDisconnect.set_value();
    }
    watchdog.join();

    // The stream stays usable after the session is gone and still delivers the final state.
    EXPECT_EQ(statesUntilEnd(updates).back(), AppRunState::exited);
    const nlohmann::json metadata = jsonFile(folder + QStringLiteral("/session.json"));
    EXPECT_EQ(metadata.value("outcome", ""), "stopped");
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
    // The session let go of everything it held once it had finished.
    EXPECT_TRUE(eventually([&] { return transport.use_count() == 1; }));
}

// A process number can be given to another process between launch and clean-up. The test forces
// exactly that and checks that the kill names the launched process by number and start time, so
// the new holder survives.
TEST(RunSessionCleanUp, KillsTheApplicationByTheIdentityTakenAtLaunch)
{
    // The launched application: a real process whose number the adapter reports.
    ChildProcess application({"wait-forever"});
    ASSERT_GT(application.pid(), 0);
    // Taken while the application still runs; after its death the number alone could not tell the
    // two processes apart.
    orvane_process_identity launched{};
    ASSERT_EQ(orvane_process_identify(application.pid(), &launched), 0);

    SampleRun run;
    auto transport = std::make_shared<FakeTransport>();
    transport->pid = application.pid();
    std::atomic<bool> continued{false};
    transport->respond = [&continued](const QString &command, const nlohmann::json &, double) -> nlohmann::json {
        if (command == QLatin1String("continue")) continued = true;
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 7}}}}};
        return nlohmann::json::object();
    };
    RunSessionDependencies dependencies = fakeDependencies(transport);
    // Whatever runs under the number counts as the launched executable, as a second copy of the
    // application would; the kill is the real one.
    dependencies.localProcesses.executable = [](pid_t) {
        return std::optional<QString>(QStringLiteral("/nonexistent/Application.app/Contents/MacOS/App"));
    };
    // Declared before the session, so the list and its lock outlive the callback that uses them.
    std::mutex lock;
    std::vector<orvane_process_identity> killed;
    dependencies.localProcesses.kill = [&](const orvane_process_identity &identity) {
        {
            std::lock_guard guard(lock);
            killed.push_back(identity);
        }
        // The real kill runs after the recording, so an identity that matched the new holder would
        // really end it.
        return LocalProcesses::live().kill(identity);
    };
    dependencies.timings.localExitWait = 0.2;
    RunSession session(run.request(), dependencies);
    session.start();
    ASSERT_TRUE(waitForUpdate(session.updates(), [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
    ASSERT_TRUE(continued);

    // The application ends, and its number goes to another process before the clean-up.
    application.signal(SIGKILL);
    // Reaping the application frees its number; as a zombie it would keep it and NumberTaker could
    // never get it.
    application.wait();
    const NumberTaker other(launched.pid);
    // Something else on the machine may hold the number, which says nothing about the session. The
    // run is still stopped properly before the test is skipped.
    if (other.pid() < 0) {
        session.stop();
        testing_support::waitFor(session.waitUntilFinished());
        GTEST_SKIP() << "no process of this test could take the number " << launched.pid << " again";
    }
    orvane_process_identity otherIdentity{};
    ASSERT_EQ(orvane_process_identify(other.pid(), &otherIdentity), 0);

    testing_support::waitFor(session.stopAndWait());
    {
        std::lock_guard guard(lock);
        // Exactly one kill, with the old start time, even though another process has the number by
        // now.
        ASSERT_EQ(killed.size(), size_t(1));
        EXPECT_TRUE(sameProcess(killed.front(), launched));
    }
    EXPECT_EQ(orvane_process_matches(otherIdentity), 1) << "the process now holding the number was killed";
    const nlohmann::json metadata = jsonFile(filePath(session.directory()) + QStringLiteral("/session.json"));
    // The launched process is gone, so the clean-up counts as verified although the number is in
    // use.
    EXPECT_TRUE(metadata.value("cleanupVerified", false)) << metadata.dump();
}

// A debug adapter that accepts a pause and never carries it out (the scripted adapter, through the real
// client): while the pause's stop may still come, a second Pause asks nothing more; once it has gone
// without its stop for longer than that, the run asks the adapter again by itself, and that stop pauses
// the run as a requested pause: one Pause pauses it.
TEST(RunSessionPause, APauseTheAdapterAcceptedButNeverCarriedOutDoesNotBlockALaterPause)
{
    struct Row {
        const char *name;
        double pauseStopWait;
        bool pauses;
    };
    // 600 is far beyond the 120 seconds of the watchdog, so in the first row the run cannot ask
    // again by itself; 0.2 makes it do so almost at once.
    const Row rows[] = {
        {"its stop may still come", 600, false},
        {"its stop did not come in time", 0.2, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SampleRun run;
        const QString log = run.root.filePath(QStringLiteral("adapter.log"));
        const QString script = run.root.filePath(QStringLiteral("adapter.json"));
        // The pause rule with times 1 is used up by the first request. The next pause gets the
        // rule after it, which sends the stop.
        const nlohmann::json rules = {
            {{"command", "launch"}, {"events", {{{"event", "process"}, {"body", {{"systemProcessId", 4242}}}}}}},
            {{"command", "threads"}, {"reply", {{"body", {{"threads", {{{"id", 1}, {"name", "main"}}}}}}}}},
            // Accepted, never carried out.
            {{"command", "pause"}, {"times", 1}},
            {{"command", "pause"}, {"events", {{{"event", "stopped"}, {"body", {{"reason", "pause"}, {"threadId", 1}}}}}}},
        };
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(nlohmann::json({{"log", log.toStdString()}, {"rules", rules}}).dump()));
        // Closed before the adapter is started, so that it finds the complete script.
        file.close();
        // The helper wants a transport, but the debugger function set below takes its place.
        RunSessionDependencies dependencies = fakeDependencies(std::make_shared<FakeTransport>());
        dependencies.debugger = [script](const QUrl &directory, const QMap<QString, QString> &environment, std::shared_ptr<SessionStore> session,
                                         const platform::Cancellation &cancellation) -> std::shared_ptr<AppDebugTransport> {
            return DAPClient::start(QStringLiteral(FAKE_DAP_ADAPTER_PATH), {script}, directory, environment, std::move(session), cancellation);
        };
        dependencies.timings.pauseStopWait = row.pauseStopWait;
        RunSession session(run.request(), dependencies);
        // Refers to the session, so it is declared after it and goes first.
        const RunWatchdog watchdog(session, std::chrono::seconds(120));
        const RunSessionUpdateStream updates = session.updates();
        session.start();
        ASSERT_TRUE(waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }));
        // Reads the adapter's whole log anew on each call and counts the pause requests that
        // reached it, so a second Pause that the session answers by itself is not counted.
        const auto pausesAsked = [&] {
            int asked = 0;
            for (const QByteArray &line : readAllOf(log).split('\n'))
                if (!line.isEmpty() && nlohmann::json::parse(line.toStdString()).value("command", "") == "pause") ++asked;
            return asked;
        };

        // Returns once the adapter has accepted the pause, not when the application has stopped;
        // the first row therefore still finds the run running.
        testing_support::waitFor(session.pause());
        if (row.pauses) {
            // Skips the paused update that carries a message, which comes before the snapshot is
            // saved.
            const auto paused = waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::paused && !u.message; });
            ASSERT_TRUE(paused && paused->stop) << "the pause was not asked again";
            // One request from the test and one that the run made by itself.
            EXPECT_EQ(pausesAsked(), 2);
            EXPECT_FALSE(paused->stop->isFault);
            EXPECT_EQ(jsonFile(folderOf(session) + QStringLiteral("/stops/stop-1.json")).value("classification", ""), "pause");
        } else {
            EXPECT_EQ(session.state(), AppRunState::running);
            testing_support::waitFor(session.pause());
            // The second Pause went through without an error but sent nothing, as the first may
            // still take effect.
            EXPECT_EQ(pausesAsked(), 1);
            EXPECT_EQ(session.state(), AppRunState::running);
        }
        testing_support::waitFor(session.stopAndWait());
        EXPECT_EQ(session.state(), AppRunState::exited);
    }
}
