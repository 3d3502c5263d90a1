/*
 * Exercises the concurrency building blocks with real threads, the Qt event loop and short timers.
 * Tests on plain threads order their steps with promises, while tests of futures and coroutines go
 * through testing_support::waitFor, which hands back the result or rethrows the failure.
 * Cancellation objects are copied freely, and the copies share one state, so cancelling one is
 * seen through the others. The log hook is shared by the whole process: CapturedTaskFailures takes
 * it over for its lifetime and must be declared before the queue or task set whose reports it
 * collects, so that it outlives them.
 */
#include "Platform/AsyncStream.h"
#include "Platform/Cancellation.h"
#include "Platform/CoreWork.h"
#include "Platform/OwnedTasks.h"
#include "Platform/PlatformLog.h"
#include "Platform/RaceAnnotations.h"
#include "Platform/RevisionGate.h"
#include "Platform/SerialQueue.h"
#include "Platform/Sleep.h"
#include "TestSupport.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Derives straight from std::exception, so errorText does not catch it. A test that gets it back
// with its code knows that the type itself crossed the thread boundary, not a converted
// HarnessError.
struct CustomError : std::exception {
    int code;
    explicit CustomError(int c) : code(c) {}
};

// Waits for the future and turns a HarnessError into its description. A future that ends normally
// gives "<no error>", so a missing failure shows up as a text mismatch. Other exception types pass
// through to the test.
template <typename T>
QString errorText(QFuture<T> future)
{
    try {
        testing_support::waitFor(future);
    } catch (const HarnessError &e) {
        return e.description();
    }
    return QStringLiteral("<no error>");
}

// Template deduction applies no user-defined conversions, so CoreWork gets an overload that passes
// its future on. A temporary bound to the reference lives until the wait is over.
template <typename T>
QString errorText(const CoreWork<T> &work)
{
    return errorText(work.future());
}

// Spins the event loop until `done` holds or the bound is reached; the bound only stops a broken test.
template <typename Pred>
void processEventsUntil(Pred done)
{
    for (int i = 0; i < 100000 && !done(); ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

TEST(Cancellation, CancelIsOneWayAndIdempotent)
{
    Cancellation flag;
    EXPECT_FALSE(flag.isCancelled());
    EXPECT_NO_THROW(flag.check());
    int handled = 0;
    flag.onCancel([&] { ++handled; });
    flag.cancel();
    flag.cancel();
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_EQ(handled, 1);
    // Checked twice, because a flag that cleared itself on throwing would pass the first round
    // only.
    for (int i = 0; i < 2; ++i) {
        try {
            flag.check();
            FAIL() << "check() did not throw";
        } catch (const HarnessError &e) {
            EXPECT_EQ(e.description(), QStringLiteral("Operation cancelled"));
        }
    }
    // A handler added after cancellation runs at once.
    flag.onCancel([&] { ++handled; });
    EXPECT_EQ(handled, 2);
}

// The handler is held inside its call by a promise while another thread removes it. Each side
// takes the next number from `order` when it ends: the handler must get 1 and the remover 2.
TEST(Cancellation, RemovingAHandlerWaitsForItsCallInFlight)
{
    Cancellation flag;
    std::promise<void> started;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> order = 0;
    std::atomic<int> handlerEnded = 0;
    std::atomic<int> removeReturned = 0;
    // cancel() has run its handlers by the time it returns, so a handler that blocks here needs
    // cancel() on a thread of its own; called from the test's thread, release would never be
    // reached.
    const auto id = flag.onCancel([&] {
        started.set_value();
        released.wait();
        handlerEnded = ++order;
    });
    std::thread canceller([&] { flag.cancel(); });
    started.get_future().wait();
    std::thread remover([&] {
        flag.removeHandler(id);
        removeReturned = ++order;
    });
    // Long enough for a remover that does not wait to have returned; a correct one waits whatever the time.
    std::this_thread::sleep_for(100ms);
    // Still 0 means the remover has not taken its number yet. The handler cannot have ended
    // either, since release is set only on the next line.
    EXPECT_EQ(removeReturned, 0) << "removeHandler returned while its handler was still running";
    release.set_value();
    remover.join();
    canceller.join();
    EXPECT_EQ(handlerEnded, 1);
    EXPECT_EQ(removeReturned, 2);
}

// The sum tells which handlers ran: 1 for the first alone, 101 if the removed one had been called
// too.
TEST(Cancellation, AHandlerMayRemoveItselfAndOthersAreNotCalledOnceRemoved)
{
    Cancellation flag;
    int calls = 0;
    // Declared ahead of the handler and captured by reference, because the id exists only once
    // onCancel has returned; the handler reads it later, during cancel().
    Cancellation::HandlerId self = 0;
    self = flag.onCancel([&] {
        ++calls;
        flag.removeHandler(self); // from inside: returns at once
    });
    const auto removed = flag.onCancel([&] { calls += 100; });
    flag.removeHandler(removed);
    flag.cancel();
    EXPECT_EQ(calls, 1);
}

TEST(CoreWork, AlreadyCancelledFlagNeverRunsTheBody)
{
    Cancellation flag;
    flag.cancel();
    std::atomic<bool> entered = false;
    EXPECT_EQ(errorText(coreWork(flag, [&] { entered = true; return 1; })), QStringLiteral("Operation cancelled"));
    EXPECT_FALSE(entered);
}

// The body's own flag is fresh and only the caller's is cancelled. If the two were linked after
// scheduling, the body could start before the cancellation reached it and set `entered`.
TEST(CoreWork, CancelledCallerFlagIsLinkedBeforeTheBodyIsScheduled)
{
    Cancellation caller;
    caller.cancel();
    std::atomic<bool> entered = false;
    EXPECT_EQ(errorText(coreWork(Cancellation(), [&] { entered = true; }, caller)), QStringLiteral("Operation cancelled"));
    EXPECT_FALSE(entered);
}

TEST(CoreWork, CancellingWhileTheBodyPollsDeliversOnlyAfterItReturned)
{
    Cancellation flag;
    Cancellation caller;
    std::promise<void> started;
    auto startedFuture = started.get_future();
    std::atomic<bool> bodyReturned = false;
    auto future = coreWork(
        flag,
        [&, flag] {
            started.set_value();
            for (;;) {
                // The body notices cancellation only by polling. Rethrowing with a bare throw
                // keeps the same exception, which is the one the future then delivers.
                try {
                    flag.check();
                } catch (...) {
                    std::this_thread::sleep_for(20ms); // clean-up that must finish before the caller resumes
                    bodyReturned = true;
                    throw;
                }
                std::this_thread::sleep_for(1ms);
            }
        },
        caller);
    // Without this wait the cancellation could arrive before the body was entered. It would then
    // never run, as the tests above show, and bodyReturned would stay false.
    startedFuture.wait();
    caller.cancel();
    // The link works within caller.cancel() itself: the work's flag is already set when that call
    // returns, with no turn of the event loop between.
    EXPECT_TRUE(flag.isCancelled());
    EXPECT_EQ(errorText(future), QStringLiteral("Operation cancelled"));
    // The clean-up sleeps 20 ms before it sets this, so a future that failed at the moment of
    // cancelling would resume the test while it was still false.
    EXPECT_TRUE(bodyReturned);
}

TEST(CoreWork, ValuesAndCustomExceptionsArriveUnchanged)
{
    EXPECT_EQ(testing_support::waitFor(coreWork(Cancellation(), [] { return QStringLiteral("done"); })), QStringLiteral("done"));
    try {
        // The return type is spelled out because a lambda that only throws would be deduced as
        // void, and this case is about work that should have given a value.
        testing_support::waitFor(coreWork(Cancellation(), []() -> int { throw CustomError(42); }));
        FAIL() << "no exception";
    } catch (const CustomError &e) {
        EXPECT_EQ(e.code, 42);
    }
    try {
        testing_support::waitFor(coreWork(Cancellation(), [] { throw HarnessError(QStringLiteral("Process input is closed")); }));
        FAIL() << "no exception";
    } catch (const HarnessError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Process input is closed"));
    }
}

TEST(CoreWork, CallerFlagIsUnlinkedAfterTheCallReturned)
{
    Cancellation flag;
    Cancellation caller;
    testing_support::waitFor(coreWork(flag, [] { return 1; }, caller));
    // The caller's flag may outlive many calls. A link left behind would let this late cancel
    // reach the flag of work that has already ended.
    caller.cancel();
    EXPECT_FALSE(flag.isCancelled());
}

TEST(CoreWork, SeveralBodiesRunAtOnce)
{
    // Two bodies that each wait for the other can only finish when they run concurrently.
    std::promise<void> a, b;
    auto fa = a.get_future().share();
    auto fb = b.get_future().share();
    // The ten-second bound turns a pool that runs one body at a time into a failed check: the
    // first body would give up waiting for b and return false instead of hanging the test.
    auto first = coreWork(Cancellation(), [&] { a.set_value(); return fb.wait_for(10s) == std::future_status::ready; });
    auto second = coreWork(Cancellation(), [&] { b.set_value(); return fa.wait_for(10s) == std::future_status::ready; });
    EXPECT_TRUE(testing_support::waitFor(first));
    EXPECT_TRUE(testing_support::waitFor(second));
}

// The delayed items are queued in the wrong order on purpose. Item 1 runs without delay, 2 after
// 10 ms, 3 after 30 ms, and 4 is added only when the 40 ms item has run.
TEST(SerialQueue, RunsItemsInOrderAndDelayedItemsOnce)
{
    std::mutex lock;
    std::vector<int> order;
    auto append = [&](int v) { std::lock_guard g(lock); order.push_back(v); };
    {
        SerialQueue queue(QStringLiteral("dev.orvane.test"), SerialQueue::QualityOfService::utility);
        EXPECT_EQ(queue.label(), QStringLiteral("dev.orvane.test"));
        queue.asyncAfter(30ms, [&] { append(3); });
        queue.asyncAfter(10ms, [&] { append(2); });
        queue.async([&] { append(1); });
        queue.sync([&] { EXPECT_TRUE(queue.isCurrent()); });
        EXPECT_FALSE(queue.isCurrent());
        std::promise<void> drained;
        queue.asyncAfter(40ms, [&] { drained.set_value(); });
        // Waiting for the 40 ms item means 2 and 3 are done. Otherwise 4, which has no delay,
        // could overtake them.
        drained.get_future().wait();
        queue.async([&] { append(4); });
    }
    // Read without the lock: the queue has been destroyed, and its destructor ran the item still
    // waiting, so nothing appends any more.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(SerialQueue, PendingDelayedItemsRunAtDestruction)
{
    std::atomic<int> ran = 0;
    {
        SerialQueue queue(QStringLiteral("dev.orvane.test"));
        // Due in an hour, so the count can only reach 1 here if the destructor runs pending items
        // early instead of dropping them or sitting out the delay.
        queue.asyncAfter(1h, [&] { ++ran; });
    }
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, SyncFromTheQueueRunsInPlace)
{
    SerialQueue queue(QStringLiteral("dev.orvane.test"));
    int value = 0;
    // The inner call is made on the queue's own worker. Queued as usual, it would wait for an item
    // that cannot start before the outer one ends.
    queue.sync([&] { queue.sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

namespace {
// Collects what the platform layer reports about failed background work, for one test.
class CapturedTaskFailures {
public:
    CapturedTaskFailures()
    {
        // setLogHook returns the hook it replaces, which is kept for the destructor. The new hook
        // captures this object, so it must not stay installed beyond it.
        m_previous = setLogHook([this](LogSeverity, const QString &category, const QString &message, const std::exception_ptr &error,
                          const std::source_location &) {
            if (category != QLatin1String("tasks")) return;
            // A failing queue item may be reported from the worker's thread while the test's
            // thread reads the lines.
            std::lock_guard lock(m_lock);
            m_lines.push_back(error ? message + QLatin1Char(' ') + errorDescription(error) : message);
        });
    }
    // The logger's own hook comes back, so tests of it in the same program still see the reports.
    ~CapturedTaskFailures() { setLogHook(std::move(m_previous)); }
    QStringList lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    LogHook m_previous;
    QStringList m_lines;
};
} // namespace

TEST(SerialQueue, AnItemThatThrowsIsLoggedAndTheNextOneRuns)
{
    CapturedTaskFailures failures;
    std::atomic<bool> nextRan = false;
    {
        SerialQueue queue(QStringLiteral("dev.orvane.test"));
        queue.async([] { throw HarnessError(QStringLiteral("Disk full")); });
        queue.async([&] { nextRan = true; });
    }
    // Destroying the queue finished both items, so the flag and the captured lines are settled by
    // now.
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(failures.lines(), QStringList{QStringLiteral("An item of the queue dev.orvane.test failed: Disk full")});
}

TEST(SerialQueue, TheLastReferenceReleasedOnItsOwnWorkerNeitherDeadlocksNorAborts)
{
    // A destructor's body runs before the members are destroyed, so `ended` is set first and the
    // queue's own destructor follows on the same thread, here the queue's worker.
    struct Owner {
        SerialQueue queue{QStringLiteral("dev.orvane.owner")};
        std::promise<void> *ended = nullptr;
        ~Owner() { ended->set_value(); }
    };
    std::promise<void> ended;
    std::promise<void> laterItemRan;
    auto owner = std::make_shared<Owner>();
    owner->ended = &ended;
    std::promise<void> go;
    auto goFuture = go.get_future().share();
    // The first item holds the last reference once the test drops its own; the second was queued before.
    owner->queue.async([owner, goFuture]() mutable {
        // Holds the item until the test has dropped its reference. Without this the item could
        // reset first, and the owner would then die on the test's thread, which is not the case
        // meant here.
        goFuture.wait();
        owner.reset();
    });
    owner->queue.async([&] { laterItemRan.set_value(); });
    owner.reset();
    go.set_value();
    EXPECT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(laterItemRan.get_future().wait_for(10s), std::future_status::ready);
}

namespace {
// Takes the stream by value, so the coroutine keeps its own handle across suspensions. next()
// gives an empty optional once the stream has ended, which stops the loop.
QCoro::Task<std::vector<int>> drain(AsyncStream<int> stream)
{
    std::vector<int> values;
    while (auto v = co_await stream.next()) values.push_back(*v);
    co_return values;
}
} // namespace

TEST(AsyncStream, YieldsValuesInOrderAndEndsAfterFinish)
{
    AsyncStream<int> stream;
    std::thread producer([stream] {
        for (int i = 0; i < 200; ++i) {
            stream.yield(i);
            // Pauses after 0, 50, 100 and 150 let the reader catch up, so it gets the chance both
            // to wait for a value and to find several ready.
            if (i % 50 == 0) std::this_thread::sleep_for(1ms);
        }
        stream.finish();
    });
    auto values = testing_support::waitFor(drain(stream));
    producer.join();
    std::vector<int> expected(200);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(values, expected);
    EXPECT_FALSE(stream.yield(1));
}

TEST(AsyncStream, BoundedStreamKeepsTheNewest)
{
    AsyncStream<int> stream(3);
    // Ten values go into room for three with no reader yet. The oldest give way, leaving 7, 8 and
    // 9, and finish() does not discard them.
    for (int i = 0; i < 10; ++i) stream.yield(i);
    stream.finish();
    EXPECT_EQ(testing_support::waitFor(drain(stream)), (std::vector<int>{7, 8, 9}));
}

namespace {
QCoro::Task<> sleepTask(std::chrono::milliseconds duration, Cancellation cancellation)
{
    co_await sleepFor(duration, cancellation);
}
} // namespace

TEST(Sleep, CancellationEndsTheWaitEarly)
{
    Cancellation flag;
    // Fires in the event loop that waitFor spins, while the one-hour sleep is pending.
    QTimer::singleShot(5ms, [flag] { flag.cancel(); });
    bool cancelled = false;
    try {
        testing_support::waitFor(sleepTask(1h, flag));
    } catch (const HarnessError &e) {
        cancelled = e.description() == QStringLiteral("Operation cancelled");
    }
    EXPECT_TRUE(cancelled);
    EXPECT_NO_THROW(testing_support::waitFor(sleepTask(1ms, Cancellation())));
}

namespace {
ModelTask<> finishAtOnce(OwnedTasks *tasks, QUuid *seenId, bool *registered, Cancellation)
{
    // Runs before launch() returns; the set must already hold this task.
    *registered = tasks->count() == 1;
    *seenId = QUuid();
    co_return;
}

// Swallows the cancellation, so the task ends normally. The counter rises only if the body is
// resumed, which lets a test tell a cancelled task from an abandoned one.
ModelTask<> waitForCancellation(int *cancelledCount, Cancellation cancellation)
{
    try {
        co_await sleepFor(1h, cancellation);
    } catch (const HarnessError &) {
        ++*cancelledCount;
    }
}

// Sleeps without passing a flag, so cancelling cannot shorten it and the count is reached only by
// running to the end.
ModelTask<> shortWork(int *finishedCount, Cancellation)
{
    co_await sleepFor(5ms);
    ++*finishedCount;
}
} // namespace

TEST(OwnedTasks, TaskThatFinishesAtOnceIsRegisteredFirstAndThenRemoved)
{
    OwnedTasks tasks;
    QUuid seen;
    bool registered = false;
    auto handle = tasks.launch([&](Cancellation c) { return finishAtOnce(&tasks, &seen, &registered, c); });
    ASSERT_TRUE(handle);
    EXPECT_TRUE(registered);
    // The handle stays usable although the set has already let go of the finished task.
    EXPECT_EQ(tasks.count(), 0u);
    EXPECT_TRUE(handle->finished.isFinished());
}

TEST(OwnedTasks, ShutdownCancelsMarkedTasksLetsOthersFinishAndRefusesNewOnes)
{
    OwnedTasks tasks;
    int cancelled = 0;
    int finished = 0;
    tasks.launch([&](Cancellation c) { return waitForCancellation(&cancelled, c); });
    tasks.launch([&](Cancellation c) { return shortWork(&finished, c); }, /*cancelAtShutdown=*/false);
    EXPECT_EQ(tasks.count(), 2u);
    testing_support::waitFor(tasks.shutdown());
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(tasks.count(), 0u);
    // After shutdown launch() gives an empty handle instead of starting the task.
    EXPECT_FALSE(tasks.launch([&](Cancellation c) { return shortWork(&finished, c); }));
}

TEST(OwnedTasks, DestroyingTheOwnerCancelsAndNeverResumesItsTasks)
{
    CapturedTaskFailures failures;
    int cancelled = 0;
    QFuture<void> finished;
    {
        OwnedTasks tasks;
        // The future is copied out of the handle because it is examined after the set is gone.
        // Leaving the block destroys the set without shutdown().
        finished = tasks.launch([&](Cancellation c) { return waitForCancellation(&cancelled, c); })->finished;
    }
    EXPECT_TRUE(finished.isFinished());
    // The sleep's cancellation arrives through the event loop; it must not resume the body.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A second turn handles what the first one may have posted.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(failures.lines(), QStringList{QStringLiteral("An owned task was abandoned: its owner was destroyed before shutting down")});
}

namespace {
ModelTask<> failWith(int code, Cancellation)
{
    co_await sleepFor(1ms);
    throw CustomError(code);
}

ModelTask<> endWithCancellation(Cancellation cancellation)
{
    co_await sleepFor(1h, cancellation); // throws "Operation cancelled"
}
} // namespace

TEST(OwnedTasks, AnExceptionEscapingABodyIsLoggedButACancelledTaskEndingCancelledIsNot)
{
    CapturedTaskFailures failures;
    OwnedTasks tasks;
    const auto failing = tasks.launch([](Cancellation c) { return failWith(7, c); });
    tasks.launch([](Cancellation c) { return endWithCancellation(c); });
    // Lets the failure happen before shutdown starts. The wait itself does not throw: the body's
    // exception goes to the log, not into this future.
    testing_support::waitFor(failing->finished);
    testing_support::waitFor(tasks.shutdown());
    // Stops the test here if the list is empty, since first() below needs an element.
    ASSERT_EQ(failures.lines().size(), 1) << failures.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.lines().first().startsWith(QStringLiteral("An owned task failed:")));
}

TEST(RevisionGate, OnlyTheLatestTokenHolds)
{
    RevisionGate gate;
    const auto first = gate.advance();
    const auto second = gate.advance();
    EXPECT_FALSE(gate.holds(first));
    EXPECT_TRUE(gate.holds(second));
}

// The marks of Qt's hand-overs exist only where ThreadSanitizer reads them; a compiler whose way of
// saying so the header missed would leave every pool hand-over reported as a race.
TEST(RaceAnnotations, AreOnExactlyInTheThreadSanitizerBuild)
{
#if defined(ORVANE_TSAN_BUILD)
    EXPECT_TRUE(raceAnnotationsOn);
#else
    EXPECT_FALSE(raceAnnotationsOn);
#endif
}
