/*
 * Checks the value and signalling types a remote node is built on, with no engine or service
 * running. Coroutine helpers drain a stream or await an outcome, and waitFor runs them to their
 * end inside a plain test body. A drain returns only once its stream is over, so the tests finish
 * the broadcaster or cancel the subscription before they drain.
 */
#include "TavrinRemote/Node/RemoteNodeState.h"
#include "TavrinCore/TavrinLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;

namespace {

// The first empty optional from next() marks the end of the stream; on a stream left open this
// would keep waiting.
QCoro::Task<QList<QString>> drainStates(platform::AsyncStream<RemoteNodeState> stream)
{
    QList<QString> seen;
    while (auto state = co_await stream.next()) seen.append(state->description());
    co_return seen;
}

// The outcome is taken by value, so the coroutine frame holds its own copy. Copies share one
// result: a resolve on the caller's object reaches a waiter here.
QCoro::Task<int> awaitOutcome(FirstOutcome<int> outcome)
{
    co_return co_await outcome.value();
}

} // namespace

TEST(RemoteNodeStateTest, TextsEqualityAndTerminalStates)
{
    using S = RemoteNodeState;
    const QString v4 = QStringLiteral("127.77.0.1");
    // A dash in the text of an up state stands for an absent address. Failed counts as neither up
    // nor terminal; of these states only poisoned and leaked are terminal.
    const struct Row {
        S state;
        const char *text;
        bool up;
        bool terminal;
    } rows[] = {
        {S::up(v4, std::nullopt), "up(127.77.0.1, -)", true, false},
        {S::up(std::nullopt, std::nullopt), "up(-, -)", true, false},
        {S::up(v4, QStringLiteral("fd7a::1")), "up(127.77.0.1, fd7a::1)", true, false},
        {S::degraded(QStringLiteral("r")), "degraded(r)", false, false},
        {S::failed(QStringLiteral("repair limit")), "failed(repair limit)", false, false},
        {S::idle(), "idle", false, false},
        {S::joining(), "joining", false, false},
        {S::starting(), "starting", false, false},
        {S::repairing(), "repairing", false, false},
        {S::poisoned(), "poisoned", false, true},
        {S::leaked(), "leaked", false, true},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.state.description(), QString::fromLatin1(row.text));
        EXPECT_EQ(row.state.isUp(), row.up) << row.text;
        EXPECT_EQ(row.state.isTerminal(), row.terminal) << row.text;
        EXPECT_EQ(row.state.transitionText(), row.up ? QStringLiteral("up") : QString::fromLatin1(row.text));
    }
    EXPECT_EQ(S::up(v4, std::nullopt), S::up(v4, std::nullopt));
    EXPECT_NE(S::up(v4, std::nullopt), S::up(v4, QStringLiteral("fd7a::1")));
    // The reason alone does not decide equality: the same "r" in two kinds of state must differ.
    EXPECT_NE(S::degraded(QStringLiteral("r")), S::failed(QStringLiteral("r")));
}

TEST(RemoteNodeStateTest, EventsCarryTheirGenerationButStopAndPause)
{
    // The first value of Path and Poll is the generation, here 7 and 3.
    EXPECT_EQ((SupervisorEvent{SupervisorEvent::Path{7, true}}.generation()), std::optional<std::uint64_t>(7));
    EXPECT_EQ((SupervisorEvent{SupervisorEvent::Poll{3, std::nullopt, QStringLiteral("e")}}.generation()), std::optional<std::uint64_t>(3));
    EXPECT_EQ((SupervisorEvent{SupervisorEvent::Stop{}}.generation()), std::nullopt);
    EXPECT_EQ((SupervisorEvent{SupervisorEvent::Pause{}}.generation()), std::nullopt);
}

TEST(RemoteNodeStateTest, TheStandardPolicyHoldsTheShippedFigures)
{
    using namespace std::chrono_literals;
    const auto &policy = RemoteSupervisorPolicy::standard();
    // The defaults of the struct are the standard policy, so a changed default shows up in the
    // figures below.
    EXPECT_EQ(policy, RemoteSupervisorPolicy());
    EXPECT_EQ(policy.upTimeout, 60s);
    EXPECT_EQ(policy.startPollInterval, 2s);
    EXPECT_EQ(policy.closeTimeout, 15s);
    EXPECT_EQ(policy.pollInterval, 30s);
    EXPECT_EQ(policy.relaxedPollInterval, 60s);
    EXPECT_EQ(policy.healthyPollsToRelax, 3);
    EXPECT_EQ(policy.unhealthyPollsToRebuild, 3);
    EXPECT_EQ(policy.backoff, (std::vector<RemoteSupervisorPolicy::Duration>{5s, 15s, 45s, 120s, 300s}));
    EXPECT_EQ(policy.jitter, (std::pair<double, double>{0.8, 1.2}));
    EXPECT_EQ(policy.healthyWindow, 300s);
    EXPECT_EQ(policy.pathSettle, 15s);
}

TEST(RemoteNodeStateTest, SubscribersGetTheCurrentStateThenChangesUntilFinished)
{
    StateBroadcaster<RemoteNodeState> broadcaster(RemoteNodeState::idle());
    QList<QUuid> terminated;
    auto first = broadcaster.subscribe([&](QUuid id) { terminated.append(id); });
    EXPECT_TRUE(broadcaster.send(RemoteNodeState::joining()));
    // Sending the current state again is no change: it returns false, and the first stream below
    // holds joining once.
    EXPECT_FALSE(broadcaster.send(RemoteNodeState::joining()));
    // Subscribes while joining is current, so its stream starts there and lacks idle.
    auto second = broadcaster.subscribe([&](QUuid id) { terminated.append(id); });
    EXPECT_TRUE(broadcaster.send(RemoteNodeState::starting()));
    broadcaster.finish();
    // Values buffered before finish() are still delivered; the end comes after them.
    EXPECT_EQ(testing_support::waitFor(drainStates(first.stream)), (QList<QString>{"idle", "joining", "starting"}));
    EXPECT_EQ(testing_support::waitFor(drainStates(second.stream)), (QList<QString>{"joining", "starting"}));

    // After finish() a new subscription is over at once and does not even carry the current state.
    auto late = broadcaster.subscribe([&](QUuid id) { terminated.append(id); });
    EXPECT_EQ(testing_support::waitFor(drainStates(late.stream)), QList<QString>{});
    // A finished broadcaster still accepts a change and keeps it as the current state.
    EXPECT_TRUE(broadcaster.send(RemoteNodeState::leaked()));
    EXPECT_EQ(broadcaster.current(), RemoteNodeState::leaked());
}

TEST(RemoteNodeStateTest, ACancelledSubscriberIsRemovedAndGetsNothingMore)
{
    StateBroadcaster<RemoteNodeState> broadcaster(RemoteNodeState::idle());
    // The callback does the removal: cancel() leads to it, and the count drops from 2 to 1. It
    // refers to the broadcaster, which is declared first and so outlives both subscriptions.
    auto kept = broadcaster.subscribe([&](QUuid id) { broadcaster.removeSubscriber(id); });
    auto cancelled = broadcaster.subscribe([&](QUuid id) { broadcaster.removeSubscriber(id); });
    EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    cancelled.cancel();
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
    EXPECT_TRUE(broadcaster.send(RemoteNodeState::joining()));
    // Idle was buffered before the cancel and still arrives; joining came after it and does not.
    EXPECT_EQ(testing_support::waitFor(drainStates(cancelled.stream)), QList<QString>{"idle"});

    // A reader that falls behind keeps the newest 32.
    for (int i = 0; i < 40; ++i) broadcaster.send(RemoteNodeState::degraded(QString::number(i)));
    broadcaster.finish();
    const auto seen = testing_support::waitFor(drainStates(kept.stream));
    // The kept stream was sent idle, joining and degraded 0 to 39, which is 42 values. The oldest
    // 10 are dropped, leaving 8 to 39.
    ASSERT_EQ(seen.size(), 32);
    EXPECT_EQ(seen.first(), QStringLiteral("degraded(8)"));
    EXPECT_EQ(seen.last(), QStringLiteral("degraded(39)"));
}

TEST(RemoteNodeStateTest, TheFirstResolveDecidesForTheWaiter)
{
    FirstOutcome<int> outcome;
    // A QCoro task starts at once, so this waiter is already suspended when the first resolve
    // comes.
    auto waiting = awaitOutcome(outcome);
    EXPECT_TRUE(outcome.resolve(1));
    EXPECT_FALSE(outcome.resolve(2));
    EXPECT_EQ(testing_support::waitFor(std::move(waiting)), 1);
    // A waiter arriving after the resolve gets the same value; the refused 2 has left no trace.
    EXPECT_EQ(testing_support::waitFor(awaitOutcome(outcome)), 1);
}

TEST(RemoteNodeStateTest, BackoffStepsGrowWithTheAttemptAndCarryJitter)
{
    using namespace std::chrono_literals;
    const auto &policy = RemoteSupervisorPolicy::standard();
    // Attempt 0 is read like attempt 1, and past the fifth step the last one repeats: attempt 2
    // gives 15 s, attempt 9 gives 300 s.
    const struct Row {
        int attempt;
        std::chrono::seconds step;
    } rows[] = {{0, 5s}, {1, 5s}, {2, 15s}, {3, 45s}, {4, 120s}, {5, 300s}, {9, 300s}};
    for (const auto &row : rows) {
        EXPECT_EQ(policy.backoffStep(row.attempt), row.step) << row.attempt;
        // The bounds alone would also pass for a delay fixed at the step, so the draws must fall
        // on both sides of it.
        bool belowStep = false;
        bool aboveStep = false;
        for (int draw = 0; draw < 200; ++draw) {
            const auto delay = policy.jitteredBackoff(row.attempt);
            // Multiplying before dividing keeps the whole-second arithmetic exact: 5 s gives
            // bounds of 4 s and 6 s, whereas 8 / 10 by itself would be 0.
            EXPECT_GE(delay, row.step * 8 / 10) << row.attempt;
            EXPECT_LE(delay, row.step * 12 / 10) << row.attempt;
            belowStep = belowStep || delay < row.step;
            aboveStep = aboveStep || delay > row.step;
        }
        EXPECT_TRUE(belowStep && aboveStep) << "the factor spreads both ways around the step";
    }
    // Parts of a second are cut off, not rounded.
    EXPECT_EQ(secondsDescription(std::chrono::milliseconds(4900)), QStringLiteral("4s"));
}
