// The lifecycle queue on this thread's event loop: order, merging, completion callbacks and idle waits.
#include "Platform/Yield.h"
#include "TavrinRemote/Service/LifecycleQueue.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tavrin;
using testing_support::spinUntil;

namespace {

// A queue whose runner writes what it runs into `events`. The job "hold" and a reconcile for the account
// "held" keep running until `holding` is cleared.
// With `serviceGone` the runner drops every job, as the service's runner does once the service is gone.
class QueueBench {
public:
    QStringList events;
    bool holding = false;
    bool serviceGone = false;
    // The runner captures `this`, so a bench must stay at its address and outlive the jobs it
    // runs; the tests wait for idle() before their bench goes out of scope. As the last field, the
    // queue is made after the fields that its runner uses.
    std::shared_ptr<LifecycleQueue> queue =
        LifecycleQueue::make(platform::ThreadContext::current(), [this](LifecycleQueue::Job job) { return perform(std::move(job)); });

    LifecycleQueue::Job hold()
    {
        // Set when the job is made, not when it starts, so the loop in the body finds the flag
        // true however late the queue gets to it.
        holding = true;
        return LifecycleQueue::Job::run(QStringLiteral("hold"), [this]() -> QCoro::Task<> {
            events.append(QStringLiteral("hold starts"));
            while (holding) co_await platform::yieldToEventLoop();
        });
    }
    // Holds the queue until the given jobs are submitted behind the running hold.
    void submitBehindAHold(const std::function<void()> &submissions)
    {
        queue->submit(hold());
        // Once the hold has started it no longer counts as pending, so the submissions below meet
        // an empty list and pendingCount() covers them alone.
        ASSERT_TRUE(spinUntil([this] { return events.contains(QStringLiteral("hold starts")); }));
        submissions();
        holding = false;
    }
    std::function<void()> note(const QString &text)
    {
        // Copies `text`, since the callback runs long after the caller's temporary string is gone.
        return [this, text] { events.append(text); };
    }
    // The body does nothing, so the sole trace of such a job is the "ran <name>" that perform()
    // appends.
    static LifecycleQueue::Job named(const char *name) { return LifecycleQueue::Job::run(QString::fromLatin1(name), [] { return nothing(); }); }
    static LifecycleQueue::Job reconcile(const char *account) { return LifecycleQueue::Job::reconcile(RemoteAccount::signedIn(QString::fromLatin1(account))); }

private:
    static QCoro::Task<> nothing() { co_return; }

    // Takes the job by value, which keeps it in the coroutine frame: `account` and `run` below
    // point into it and stay valid across each co_await.
    QCoro::Task<> perform(LifecycleQueue::Job job)
    {
        // Returns before anything is recorded and without calling the body, so whatever appears in
        // `events` for a dropped job comes from its completion callback.
        if (serviceGone) co_return;
        if (const auto *account = std::get_if<RemoteAccount>(&job.work)) {
            events.append(QStringLiteral("reconcile ") + account->accountID());
            if (account->accountID() == QStringLiteral("held"))
                while (holding) co_await platform::yieldToEventLoop();
            // Leaves before the std::get below, which would throw for a job that holds an account.
            co_return;
        }
        auto &run = std::get<LifecycleQueue::Run>(job.work);
        co_await run.body();
        // Reached when the body has finished normally; a body that throws leaves perform() at the
        // co_await and no "ran" entry is written.
        events.append(QStringLiteral("ran ") + run.name);
    }
};

} // namespace

TEST(LifecycleQueue, RunsInOrderAndMergesOnlyReconcilesWaitingAtTheTail)
{
    struct Case {
        const char *name;
        std::function<void(QueueBench &)> submit;
        // Jobs waiting right after the submissions, with the running hold left out.
        std::size_t pending;
        QStringList events; // after the hold
    };
    const std::vector<Case> cases = {
        {"three reconciles",
         [](QueueBench &b) {
             // b takes the place of the waiting a, then c that of b: one job is left, for the last
             // account, yet all three callbacks are kept and run in the order of submission.
             b.queue->submit(QueueBench::reconcile("a"), b.note(QStringLiteral("done a")));
             b.queue->submit(QueueBench::reconcile("b"), b.note(QStringLiteral("done b")));
             b.queue->submit(QueueBench::reconcile("c"), b.note(QStringLiteral("done c")));
         },
         1,
         {QStringLiteral("reconcile c"), QStringLiteral("done a"), QStringLiteral("done b"), QStringLiteral("done c")}},
        {"reconcile, run, reconcile",
         [](QueueBench &b) {
             // When b arrives the tail is r, not a reconcile, so a stays a job of its own and
             // three are pending. Merging b into a would move it ahead of r.
             b.queue->submit(QueueBench::reconcile("a"));
             b.queue->submit(QueueBench::named("r"), b.note(QStringLiteral("done r")));
             b.queue->submit(QueueBench::reconcile("b"));
         },
         3,
         {QStringLiteral("reconcile a"), QStringLiteral("ran r"), QStringLiteral("done r"), QStringLiteral("reconcile b")}},
        {"run, then two reconciles",
         [](QueueBench &b) {
             // r stays in front while b replaces a behind it, giving two pending jobs and no
             // "reconcile a" entry.
             b.queue->submit(QueueBench::named("r"));
             b.queue->submit(QueueBench::reconcile("a"));
             b.queue->submit(QueueBench::reconcile("b"), b.note(QStringLiteral("done b")));
         },
         2,
         {QStringLiteral("ran r"), QStringLiteral("reconcile b"), QStringLiteral("done b")}},
        {"two runs never merge",
         [](QueueBench &b) {
             // Equal names do not make two runs the same job; both bodies have to run.
             b.queue->submit(QueueBench::named("r"));
             b.queue->submit(QueueBench::named("r"));
         },
         2,
         {QStringLiteral("ran r"), QStringLiteral("ran r")}},
    };
    for (const Case &c : cases) {
        QueueBench bench;
        bench.submitBehindAHold([&] {
            c.submit(bench);
            // Read while the hold still blocks the queue; after it ends, the jobs start leaving
            // the list and the count falls.
            EXPECT_EQ(bench.queue->pendingCount(), c.pending) << c.name;
        });
        testing_support::waitFor(bench.queue->idle());
        EXPECT_EQ(bench.events, QStringList({QStringLiteral("hold starts"), QStringLiteral("ran hold")}) + c.events) << c.name;
    }
}

TEST(LifecycleQueue, AReconcileBehindARunningReconcileRunsAfterIt)
{
    QueueBench bench;
    // Set by hand, because reconcile() does not raise the flag as hold() does; otherwise the
    // reconcile for "held" would end at once.
    bench.holding = true;
    bench.queue->submit(QueueBench::reconcile("held"));
    // Without this wait "held" could still be in the list when b is submitted, and b would replace
    // it instead of running after it.
    ASSERT_TRUE(spinUntil([&] { return bench.events.contains(QStringLiteral("reconcile held")); }));
    bench.queue->submit(QueueBench::reconcile("b"));
    EXPECT_EQ(bench.queue->pendingCount(), 1u) << "the running reconcile has left the list";
    bench.holding = false;
    testing_support::waitFor(bench.queue->idle());
    EXPECT_EQ(bench.events, (QStringList{QStringLiteral("reconcile held"), QStringLiteral("reconcile b")}));
}

TEST(LifecycleQueue, IdleWaitsForEveryJobQueuedBeforeTheQueueEmpties)
{
    QueueBench bench;
    auto atOnce = bench.queue->idle();
    EXPECT_TRUE(atOnce.isReady()) << "a new queue is idle";

    bench.queue->submit(bench.hold());
    // Taken while the hold is the one job submitted. "later" joins afterwards, and the wait must
    // cover it too, as the "ran later" entry in the expected events shows.
    auto waiting = bench.queue->idle();
    EXPECT_FALSE(waiting.isReady());
    ASSERT_TRUE(spinUntil([&] { return bench.events.contains(QStringLiteral("hold starts")); }));
    bench.queue->submit(QueueBench::named("later"));
    // Gives a wait that ends too early several turns of the event loop in which to show itself.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.isReady()) << "a job still runs";
    bench.holding = false;
    testing_support::waitFor(std::move(waiting));
    EXPECT_EQ(bench.events, (QStringList{QStringLiteral("hold starts"), QStringLiteral("ran hold"), QStringLiteral("ran later")}));
    EXPECT_TRUE(bench.queue->idle().isReady());
}

TEST(LifecycleQueue, DoneComesAfterTheBodyAlsoWhenTheServiceIsGone)
{
    for (const bool gone : {false, true}) {
        QueueBench bench;
        bench.serviceGone = gone;
        bench.queue->submit(LifecycleQueue::Job::run(QStringLiteral("slow"),
                                                     [&]() -> QCoro::Task<> {
                                                         // Suspends the body once, so a callback fired when
                                                         // the job merely starts would put "done" before
                                                         // "body ends".
                                                         co_await platform::yieldToEventLoop();
                                                         bench.events.append(QStringLiteral("body ends"));
                                                     }),
                            bench.note(QStringLiteral("done")));
        bench.queue->submit(QueueBench::reconcile("a"), bench.note(QStringLiteral("done a")));
        testing_support::waitFor(bench.queue->idle());
        // With the service gone neither job leaves an entry of its own, but both callbacks still
        // come, in order, so a caller waiting on one is not left hanging.
        const QStringList expected = gone ? QStringList{QStringLiteral("done"), QStringLiteral("done a")}
                                          : QStringList{QStringLiteral("body ends"), QStringLiteral("ran slow"), QStringLiteral("done"),
                                                        QStringLiteral("reconcile a"), QStringLiteral("done a")};
        EXPECT_EQ(bench.events, expected) << (gone ? "service gone" : "service there");
    }
}

TEST(LifecycleQueue, AJobSubmittedFromAJobRunsAfterItOnTheSameDrainTask)
{
    QueueBench bench;
    bench.queue->submit(LifecycleQueue::Job::run(QStringLiteral("outer"), [&]() -> QCoro::Task<> {
        // Submitted while outer is still running, so inner has to wait: "ran inner" must follow
        // both "outer ends" and "ran outer".
        bench.queue->submit(QueueBench::named("inner"));
        // Were a second drain task started, the inner job would run during these turns.
        for (int turn = 0; turn < 10; ++turn) co_await platform::yieldToEventLoop();
        bench.events.append(QStringLiteral("outer ends"));
    }));
    testing_support::waitFor(bench.queue->idle());
    EXPECT_EQ(bench.events, (QStringList{QStringLiteral("outer ends"), QStringLiteral("ran outer"), QStringLiteral("ran inner")}));
}

TEST(LifecycleQueue, AFailingJobLeavesTheQueueGoing)
{
    QueueBench bench;
    bench.queue->submit(LifecycleQueue::Job::run(QStringLiteral("throws"), []() -> QCoro::Task<> {
                            co_await platform::yieldToEventLoop();
                            // Thrown after a suspension, so the exception surfaces from the
                            // awaited task in perform(). It skips "ran throws", but the callback
                            // must still run and the next job must start.
                            throw std::runtime_error("job failed");
                        }),
                        bench.note(QStringLiteral("done throws")));
    bench.queue->submit(QueueBench::named("next"));
    testing_support::waitFor(bench.queue->idle());
    EXPECT_EQ(bench.events, (QStringList{QStringLiteral("done throws"), QStringLiteral("ran next")}));
}

TEST(LifecycleQueue, SubmissionsFromManyThreadsRunOneAtATime)
{
    constexpr int threads = 4;
    constexpr int perThread = 50;
    std::atomic<int> running = 0, most = 0, finished = 0, callbacks = 0;
    auto queue = LifecycleQueue::make(platform::ThreadContext::current(), [&](LifecycleQueue::Job job) -> QCoro::Task<> {
        // Raised on entry and lowered after the body, so two overlapping jobs would bring
        // `running`, and with it `most`, to 2.
        const int now = ++running;
        most = std::max(most.load(), now);
        if (!job.isReconcile()) co_await std::get<LifecycleQueue::Run>(job.work).body();
        --running;
        ++finished;
    });
    std::vector<std::thread> submitters;
    for (int t = 0; t < threads; ++t)
        submitters.emplace_back([&queue, &callbacks] {
            // The yield in each body leaves a gap in which a second job could start if the queue
            // allowed it.
            for (int i = 0; i < perThread; ++i)
                queue->submit(LifecycleQueue::Job::run(QStringLiteral("step"), []() -> QCoro::Task<> { co_await platform::yieldToEventLoop(); }),
                              [&callbacks] { ++callbacks; });
        });
    for (auto &thread : submitters) thread.join();
    // 4 threads with 50 jobs each make 200 callbacks. Runs do not merge, so a smaller total means
    // a lost job or callback.
    ASSERT_TRUE(spinUntil([&] { return callbacks == threads * perThread; }));
    testing_support::waitFor(queue->idle());
    EXPECT_EQ(finished, threads * perThread);
    // Exactly 1: 0 would mean that no job ran, 2 or more that jobs overlapped.
    EXPECT_EQ(most, 1);
}
