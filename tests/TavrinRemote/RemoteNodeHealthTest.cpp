#include "RemoteNodeSupport.h"

#include "Platform/HarnessError.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

TailnetStatus healthStatusIn(const char *state)
{
    TailnetStatus status = runningStatus();
    status.backendState = QString::fromLatin1(state);
    return status;
}

void healthScript(NodeRig &rig, std::initializer_list<std::variant<TailnetStatus, QString>> answers)
{
    std::lock_guard guard(rig.engine->script->lock);
    for (const auto &answer : answers) rig.engine->script->statuses.push_back(answer);
}

int healthStatusCalls(NodeRig &rig)
{
    std::lock_guard guard(rig.engine->script->lock);
    return rig.engine->script->statusCalls;
}

bool healthScriptTaken(NodeRig &rig)
{
    std::lock_guard guard(rig.engine->script->lock);
    return rig.engine->script->statuses.empty();
}

} // namespace

TEST(RemoteNodeHealthTest, IdentityRefusalsAreToldByTheirWordsAndNeverByCertificates)
{
    const struct {
        const char *text;
        bool refusal;
    } rows[] = {
        {"register: INVALID AUTH KEY", true},       {"login-required", true},           {"approval-required", true},
        {"node key expired", true},                 {"authkey rejected by server", true}, {"Machine Not Authorized", true},
        {"x509: certificate signed by unknown authority; unauthorized", false},
        {"tls: bad certificate, not authorized", false},
        {"connection reset by peer", false},        {"", false},
    };
    for (const auto &row : rows) EXPECT_EQ(isIdentityRefusal(QString::fromLatin1(row.text)), row.refusal) << row.text;
}

TEST(RemoteNodeHealthTest, JoinFailuresEndTheSessionByTheirKind)
{
    const struct {
        std::exception_ptr error;
        SessionEnd::Case ending;
        const char *text; // the text, or its start when it ends with "…"
    } rows[] = {
        {std::make_exception_ptr(RemoteError::refused(RemoteRefusal::joinExpired, 404)), SessionEnd::Case::refused, "REMOTE_JOIN_EXPIRED"},
        {std::make_exception_ptr(RemoteAPI::SessionRefused(QStringLiteral("d1"))), SessionEnd::Case::notSignedIn, "not signed in"},
        {std::make_exception_ptr(RemoteError(RemoteError::Case::notSignedIn)), SessionEnd::Case::notSignedIn, "not signed in"},
        {std::make_exception_ptr(TavrinError::status(401)), SessionEnd::Case::notSignedIn, "not signed in"},
        {std::make_exception_ptr(RemoteError(RemoteError::Case::joinTimedOut)), SessionEnd::Case::retry, "join timed out"},
        {std::make_exception_ptr(platform::HarnessError(QStringLiteral("Operation cancelled"))), SessionEnd::Case::stopped, "stopped"},
        {std::make_exception_ptr(TavrinError::transport(QStringLiteral("no route"))), SessionEnd::Case::retry, "offline"},
        {std::make_exception_ptr(TavrinError::status(403)), SessionEnd::Case::retry, "join failed: …"},
    };
    for (const auto &row : rows) {
        const SessionEnd ending = SessionEnd::fromJoinError(row.error);
        EXPECT_EQ(ending.value, row.ending) << row.text;
        const QString text = QString::fromUtf8(row.text);
        if (text.endsWith(QChar(0x2026))) {
            EXPECT_TRUE(ending.text().startsWith(text.chopped(1))) << ending.text().toStdString();
            EXPECT_GT(ending.text().size(), text.size());
        } else {
            EXPECT_EQ(ending.text(), text);
        }
    }
    EXPECT_EQ(SessionEnd::fromJoinError(std::make_exception_ptr(RemoteAPI::SessionRefused(QStringLiteral("d1")))).digest, QStringLiteral("d1"));
    const QString words = QStringLiteral("key was refused ").repeated(10);
    EXPECT_EQ(SessionEnd::identityRefused(words).text(), QStringLiteral("identity refused (") + words.left(120) + ')');
}

TEST(RemoteNodeHealthTest, PollsDegradeTheNodeAndTheThirdBadOneRebuildsIt)
{
    const QString failure = QStringLiteral("status: engine busy");
    const struct {
        const char *name;
        QList<std::variant<TailnetStatus, QString>> answers;
        std::optional<RemoteNodeState> firstState; // after the first poll
        std::optional<QString> rebuiltWith;        // the retry reason after the last
    } rows[] = {
        {"stopped three times", {healthStatusIn("stopped"), healthStatusIn("stopped"), healthStatusIn("stopped")},
         RemoteNodeState::degraded(QStringLiteral("backend stopped")), QStringLiteral("backend stopped")},
        {"three failed polls", {failure, failure, failure}, std::nullopt, QStringLiteral("status unavailable")},
        {"two failures, a status, a failure", {failure, failure, runningStatus(), failure}, std::nullopt, std::nullopt},
        {"stopped twice then running", {healthStatusIn("stopped"), healthStatusIn("stopped"), runningStatus()},
         RemoteNodeState::degraded(QStringLiteral("backend stopped")), std::nullopt},
        {"three health messages", {runningStatus({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})},
         RemoteNodeState::degraded(QStringLiteral("health: a; b")), std::nullopt},
    };
    for (const auto &row : rows) {
        NodeRig rig;
        TransportLogCapture log;
        rig.waits.holdFrom(1);
        auto node = rig.node();
        StateLog states(node);
        testing_support::waitFor(node->start());
        ASSERT_TRUE(states.reachedUp()) << row.name;
        for (qsizetype i = 0; i < row.answers.size(); ++i) {
            healthScript(rig, {row.answers[i]});
            testing_support::waitFor(node->wake());
            ASSERT_TRUE(spinUntil([&] { return healthStatusCalls(rig) == i + 1 && healthScriptTaken(rig); })) << row.name;
            if (i == 0 && row.firstState) {
                ASSERT_TRUE(states.reached(*row.firstState)) << row.name;
            }
        }
        if (row.rebuiltWith) {
            ASSERT_TRUE(spinUntil([&] { return rig.waits.heldCount() == 1; })) << row.name;
            EXPECT_EQ(log.containing(QStringLiteral("(attempt 1): ") + *row.rebuiltWith).size(), 1) << row.name;
            EXPECT_EQ(testing_support::waitFor(node->diagnostics()).lastError, row.rebuiltWith);
        } else {
            // One more clean poll proves the session went on.
            testing_support::waitFor(node->wake());
            ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls >= 1; })) << row.name;
            EXPECT_EQ(rig.waits.heldCount(), 0) << row.name;
            EXPECT_EQ(testing_support::waitFor(node->state()).isUp(), true) << row.name;
        }
    }
}

TEST(RemoteNodeHealthTest, ASatisfiedPathPollsAtOnceAndAnUnsatisfiedOneDoesNothing)
{
    NodeRig rig;
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    const int handled = rig.eventsHandledOnceUp(node);
    testing_support::waitFor(node->pathChanged(false));
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).eventsHandled == handled + 1; }));
    EXPECT_EQ(healthStatusCalls(rig), 0);
    testing_support::waitFor(node->pathChanged(true));
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls == 1; }));
    EXPECT_EQ(healthStatusCalls(rig), 1);
}

TEST(RemoteNodeHealthTest, PathChangesWithinTheSettleTimeDeliverOnlyTheLast)
{
    const struct {
        bool flags[3];
        int polls; // a satisfied path polls once
    } rows[] = {{{true, true, false}, 0}, {{false, false, true}, 1}};
    for (const auto &row : rows) {
        NodeRig rig;
        SettleClock clock;
        rig.settle = clock.sleep();
        rig.policy.pathSettle = RemoteSupervisorPolicy::standard().pathSettle;
        auto node = rig.node();
        StateLog states(node);
        testing_support::waitFor(node->start());
        ASSERT_TRUE(states.reachedUp());
        const int handled = rig.eventsHandledOnceUp(node);
        for (const bool flag : row.flags) {
            testing_support::waitFor(node->pathChanged(flag));
            EXPECT_EQ(clock.pending(), 1);
            clock.advance(7s); // each change comes before the one before it settled
        }
        clock.advance(8s); // 15 s after the last
        EXPECT_EQ(clock.pending(), 0);
        EXPECT_EQ(clock.asked(), (QList<std::chrono::nanoseconds>{15s, 15s, 15s}));
        const int events = 1 + row.polls; // the path, and the poll it asked for
        ASSERT_TRUE(spinUntil([&] { return rig.counters(node).eventsHandled == handled + events; })) << row.polls;
        EXPECT_EQ(healthStatusCalls(rig), row.polls);
        EXPECT_EQ(rig.counters(node).eventsHandled, handled + events);
    }
}
