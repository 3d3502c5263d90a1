// Owned tasks against their owner's lifetime, stream readers and the pool's queue.
#include "Platform/AsyncModel.h"
#include "Platform/AsyncStream.h"
#include "Platform/CoreWork.h"
#include "Platform/Sleep.h"
#include "TestSupport.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QtCore/QCoreApplication>
#include <QtCore/QPromise>
#include <QtCore/QTimer>

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

std::atomic<int> resumedAfterAwait{0};

// A model whose task bodies are member coroutines that write members after each await, the way every
// model of the application is written.
class WorkModel : public AsyncModel {
public:
    int value = 0;
    std::vector<char> payload = std::vector<char>(4096, 'x');

    ModelTask<> awaitWork(std::shared_future<void> release, std::atomic<bool> *bodyStarted, std::atomic<bool> *bodyReturned,
                            Cancellation cancellation)
    {
        try {
            auto body = [release, bodyStarted, bodyReturned] {
                *bodyStarted = true;
                release.wait();
                *bodyReturned = true;
                return 1;
            };
            value = co_await coreWork(Cancellation(), std::move(body), cancellation);
        } catch (...) {
            value = -1; // the catch block writes a member too
        }
        payload[0] = 'y';
        ++resumedAfterAwait;
    }

    ModelTask<> awaitStream(AsyncStream<int> stream, Cancellation)
    {
        try {
            value = (co_await stream.next()).value_or(-2);
        } catch (...) {
            value = -1;
        }
        payload[0] = 'y';
        ++resumedAfterAwait;
    }

    ModelTask<> awaitSleep(Cancellation)
    {
        try {
            co_await sleepFor(20ms); // the task's own cancellation by default
            value = 3;
        } catch (...) {
            value = -1;
        }
        payload[0] = 'y';
        ++resumedAfterAwait;
    }
};

void spinEventLoop(std::chrono::milliseconds duration)
{
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the event loop until `done` holds; processEvents returns at once when nothing is pending, so each
// turn also lets other threads go on. The bound only stops a broken test.
template <typename Condition>
bool processEventsUntil(Condition done)
{
    for (int i = 0; i < 20'000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(1ms);
    }
    return done();
}

// The event loop still runs timers after the deletion.
bool eventLoopGoesOn()
{
    bool fired = false;
    QTimer::singleShot(1ms, [&] { fired = true; });
    return processEventsUntil([&] { return fired; });
}

} // namespace

TEST(AsyncModel, DeletedWhileAMemberTaskAwaitsCoreWorkItIsNeverResumedIntoIt)
{
    resumedAfterAwait = 0;
    std::promise<void> release;
    std::atomic<bool> bodyStarted = false;
    std::atomic<bool> bodyReturned = false;
    auto *model = new WorkModel;
    const auto released = release.get_future().share();
    model->ownedTasks().launch([model, released, &bodyStarted, &bodyReturned](Cancellation c) {
        return model->awaitWork(released, &bodyStarted, &bodyReturned, c);
    });
    while (!bodyStarted) std::this_thread::sleep_for(1ms); // a running body is waited for, never abandoned
    delete model;
    release.set_value();
    ASSERT_TRUE(processEventsUntil([&] { return bodyReturned.load(); }));
    // Once the pool is idle the finished call has posted its resumption; the event loop then delivers it.
    ASSERT_TRUE(coreThreadPool()->waitForDone(20'000));
    spinEventLoop(100ms);
    EXPECT_EQ(resumedAfterAwait, 0);
    EXPECT_TRUE(eventLoopGoesOn());
}

TEST(AsyncModel, DeletedWhileAMemberTaskAwaitsAStreamOrASleepItIsNeverResumedIntoIt)
{
    resumedAfterAwait = 0;
    AsyncStream<int> stream;
    auto *model = new WorkModel;
    model->ownedTasks().launch([model, stream](Cancellation c) { return model->awaitStream(stream, c); });
    model->ownedTasks().launch([model](Cancellation c) { return model->awaitSleep(c); });
    delete model;
    std::thread([stream] { stream.yield(5); }).join();
    spinEventLoop(100ms); // past the sleep's end
    EXPECT_EQ(resumedAfterAwait, 0);
    EXPECT_TRUE(eventLoopGoesOn());
}

namespace {

// A model whose body awaits four things that are not the platform's own, one after the other, and writes
// a member after each.
class ForeignAwaitsModel : public AsyncModel {
public:
    enum Step { sleep = 1, signal, future, work };

    int step = 0;         // the await the body waits in now
    int resumedSteps = 0; // awaits the body came back from
    std::vector<char> payload = std::vector<char>(4096, 'x');

    ModelTask<> body(std::chrono::milliseconds pause, QTimer *ticker, QFuture<int> answer, std::shared_future<void> release,
                     Cancellation)
    {
        step = sleep;
        co_await QCoro::sleepFor(pause);
        payload[++resumedSteps] = 'y';
        step = signal;
        co_await qCoro(ticker, &QTimer::timeout);
        payload[++resumedSteps] = 'y';
        step = future;
        const int value = co_await answer;
        payload[++resumedSteps] = char(value);
        step = work;
        auto blocking = [release] { release.wait(); };
        co_await coreWork(Cancellation(), std::move(blocking));
        payload[++resumedSteps] = 'y';
    }
};

} // namespace

// Whatever the body awaits, a model deleted meanwhile is never resumed into, and its task's frames are
// destroyed once the awaited thing is done.
TEST(AsyncModel, DeletedDuringAnyAwaitItIsNeverResumedIntoAndItsFramesGo)
{
    for (const int deletedIn : {ForeignAwaitsModel::sleep, ForeignAwaitsModel::signal, ForeignAwaitsModel::future, ForeignAwaitsModel::work}) {
        SCOPED_TRACE(deletedIn);
        const int framesBefore = liveModelTaskFrames();
        // Every await past the one the model is deleted in ends only when the test lets it, so a loaded
        // machine cannot carry the body past the step it should be deleted in; the sleep it is deleted in
        // lasts long enough to be seen.
        QTimer ticker;
        ticker.setInterval(2ms);
        const auto pause = deletedIn == ForeignAwaitsModel::sleep ? 400ms : 1ms;
        QPromise<int> answer;
        answer.start();
        std::promise<void> release;
        auto *model = new ForeignAwaitsModel;
        const auto handle = model->launchOwnedTask(&ForeignAwaitsModel::body, pause, &ticker, answer.future(), release.get_future().share());
        ASSERT_TRUE(handle);
        // Each await ahead of the one the model is deleted in ends as it comes.
        ASSERT_TRUE(processEventsUntil([&] {
            if (model->step == ForeignAwaitsModel::signal && deletedIn > ForeignAwaitsModel::signal && !ticker.isActive())
                ticker.start();
            if (model->step == ForeignAwaitsModel::future && deletedIn > ForeignAwaitsModel::future && !answer.future().isFinished()) {
                answer.addResult('z');
                answer.finish();
            }
            return model->step == deletedIn;
        }));
        EXPECT_EQ(model->resumedSteps, deletedIn - 1);
        EXPECT_GT(liveModelTaskFrames(), framesBefore);
        delete model;
        // Then the awaited thing ends too: the sleep by itself.
        ticker.start();
        if (deletedIn == ForeignAwaitsModel::future) {
            answer.addResult('z');
            answer.finish();
        }
        release.set_value();
        EXPECT_TRUE(processEventsUntil([&] { return liveModelTaskFrames() == framesBefore; }))
            << liveModelTaskFrames() - framesBefore << " frames left";
        EXPECT_TRUE(handle->finished.isFinished());
        EXPECT_TRUE(eventLoopGoesOn());
        ASSERT_TRUE(coreThreadPool()->waitForDone(20'000));
    }
}

TEST(AsyncModel, ShutdownLetsEveryMemberTaskEndInside)
{
    resumedAfterAwait = 0;
    AsyncStream<int> neverEnds;
    std::promise<void> release;
    std::atomic<bool> bodyStarted = false;
    std::atomic<bool> bodyReturned = false;
    WorkModel model;
    const auto released = release.get_future().share();
    model.ownedTasks().launch([&model, neverEnds](Cancellation c) { return model.awaitStream(neverEnds, c); });
    model.ownedTasks().launch([&model, released, &bodyStarted, &bodyReturned](Cancellation c) {
        return model.awaitWork(released, &bodyStarted, &bodyReturned, c);
    });
    std::thread releaser([&] { release.set_value(); });
    // The stream's producer never finishes; shutdown still ends, each body resumed with its cancellation.
    testing_support::waitFor(model.shutdown());
    releaser.join();
    EXPECT_EQ(resumedAfterAwait, 2);
    EXPECT_EQ(model.value == -1 || model.value == 1, true);
    EXPECT_EQ(model.ownedTasks().count(), 0u);
}

namespace {
QCoro::Task<std::vector<int>> readAll(AsyncStream<int> reader)
{
    std::vector<int> values;
    while (auto value = co_await reader.next()) values.push_back(*value);
    co_return values;
}

QCoro::Task<> readOne(AsyncStream<int> reader, std::optional<int> *value, QString *error)
{
    try {
        *value = co_await reader.next();
    } catch (const HarnessError &e) {
        *error = e.description();
    }
}
} // namespace

TEST(BroadcastStream, TwoReadersEachReceiveEveryValueAndTheEnd)
{
    BroadcastStream<int> updates(64);
    updates.yield(0); // kept for readers that come later
    const AsyncStream<int> first = updates.subscribe();
    const AsyncStream<int> second = updates.subscribe();
    std::thread producer([updates] {
        for (int i = 1; i <= 50; ++i) updates.yield(i);
        updates.finish();
    });
    std::vector<int> expected(51);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(testing_support::waitFor(readAll(first)), expected);
    EXPECT_EQ(testing_support::waitFor(readAll(second)), expected);
    producer.join();
    EXPECT_FALSE(updates.yield(99));
    // A reader that comes after the end gets the newest kept values and the end.
    EXPECT_EQ(testing_support::waitFor(readAll(updates.subscribe())).size(), 51u);
}

TEST(AsyncStream, ASecondWaitingReaderFailsLoudlyAndTheFirstKeepsItsPlace)
{
    AsyncStream<int> stream;
    std::optional<int> firstValue, secondValue;
    QString firstError, secondError;
    auto first = readOne(stream, &firstValue, &firstError);
    auto second = readOne(stream, &secondValue, &secondError);
    EXPECT_EQ(secondError, QStringLiteral("A second reader awaits a stream that has one reader"));
    stream.yield(4);
    testing_support::waitFor(std::move(first));
    EXPECT_EQ(firstValue, 4);
    EXPECT_TRUE(firstError.isEmpty());
}

TEST(AsyncStream, AWaitingReaderEndsWithItsCancellation)
{
    AsyncStream<int> stream;
    Cancellation cancellation;
    QTimer::singleShot(5ms, [cancellation] { cancellation.cancel(); });
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor([](AsyncStream<int> s, Cancellation c) -> QCoro::Task<> {
                  co_await s.next(c);
              }(stream, cancellation)); }),
              QStringLiteral("Operation cancelled"));
    // A value that arrives later is still there for the next read.
    stream.yield(8);
    std::optional<int> value;
    QString error;
    testing_support::waitFor(readOne(stream, &value, &error));
    EXPECT_EQ(value, 8);
}

TEST(CoreWork, ACallCancelledWhileQueuedFailsAtOnceWithEveryPoolThreadBusy)
{
    const int threads = coreThreadPool()->maxThreadCount();
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<int> busy = 0;
    std::vector<CoreWork<void>> blockers;
    for (int i = 0; i < threads; ++i) {
        blockers.push_back(coreWork(Cancellation(), [released, &busy] {
            ++busy;
            released.wait();
        }));
    }
    while (busy < threads) std::this_thread::sleep_for(1ms);

    // A watchdog frees the pool late, so a call that waits for a thread ends the test instead of hanging it.
    std::atomic<bool> freedByWatchdog = false;
    std::thread watchdog([&] {
        if (released.wait_for(20s) == std::future_status::timeout) {
            freedByWatchdog = true;
            release.set_value();
        }
    });
    Cancellation cancellation;
    std::atomic<bool> entered = false;
    const auto queued = coreWork(cancellation, [&] { entered = true; });
    cancellation.cancel();
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(queued); }), QStringLiteral("Operation cancelled"));
    EXPECT_FALSE(freedByWatchdog) << "the cancelled call waited for a pool thread";
    if (!freedByWatchdog) release.set_value();
    watchdog.join();
    for (const auto &blocker : blockers) testing_support::waitFor(blocker);
    coreThreadPool()->waitForDone(10'000);
    EXPECT_FALSE(entered);
}

TEST(ThreadContext, AwaitingOnAThreadWithoutAnEventLoopFailsLoudly)
{
    QString error;
    std::thread([&] {
        auto task = [](QString *out) -> QCoro::Task<> {
            try {
                co_await sleepFor(10ms, Cancellation());
            } catch (const HarnessError &e) {
                *out = e.description();
            }
        }(&error);
    }).join();
    EXPECT_EQ(error, QStringLiteral("Awaiting needs a thread that runs a Qt event loop"));
}
