#include "RemoteNodeSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// State equality covers both addresses, so this matches only an up state that has no second
// address.
RemoteNodeState upAt(const char *address)
{
    return RemoteNodeState::up(QString::fromLatin1(address), std::nullopt);
}

} // namespace

TEST(RemoteNodeTest, ANewDeviceJoinsComesUpAndIsResumedWithoutAJoin)
{
    NodeRig rig;
    // Lives outside the inner block so that it covers both runs: the line about the saved node
    // comes from the second.
    TransportLogCapture log;
    {
        auto node = rig.node();
        StateLog states(node);
        testing_support::waitFor(node->start());
        // Being up is read from the published states, not inferred from start() having returned.
        ASSERT_TRUE(states.reached(upAt("127.77.0.1")));
        EXPECT_EQ(states.texts(), (QStringList{QStringLiteral("idle"), QStringLiteral("joining"), QStringLiteral("starting"), QStringLiteral("up(127.77.0.1, -)")}));
        // The node was made without a realm; by the time it is up it knows which one it belongs
        // to.
        EXPECT_EQ(testing_support::waitFor(node->realm()), RemoteRealmID(QStringLiteral("realm-acct-1")));
        EXPECT_FALSE(rig.counters(node).hasPendingKey); // used by the start
        testing_support::waitFor(node->halt());
        EXPECT_EQ(log.containing(QStringLiteral("Node the account realm is joining")).size(), 1);
        EXPECT_EQ(log.containing(QStringLiteral("Node realm-acct-1 is up")).size(), 1);
        // A halted node goes back to idle, which is not terminal.
        EXPECT_EQ(testing_support::waitFor(node->state()), RemoteNodeState::idle());
    }
    // The records are read under their lock. The lambda is called on the spot and lets go of the
    // lock on return, before another node is started on the same storage.
    const auto records = [&] {
        std::lock_guard lock(RemoteStorage::recordsLock());
        return rig.storage().readRecords();
    }();
    EXPECT_EQ(records.defaultRealm, QStringLiteral("realm-acct-1"));
    ASSERT_EQ(records.nodes.count(QStringLiteral("realm-acct-1")), 1u);
    EXPECT_EQ(records.nodes.at(QStringLiteral("realm-acct-1")).nodeName, QStringLiteral("node-1"));
    EXPECT_EQ(records.deviceID, QStringLiteral("device-1"));
    // The one-time key lived in memory only.
    EXPECT_TRUE(rig.filesContaining("lakey-").isEmpty()) << rig.filesContaining("lakey-").join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(log.containing(QStringLiteral("lakey-")).isEmpty());

    // Another run on this device (a fresh engine) resumes the saved node.
    ASSERT_EQ(rig.joins(), 1);
    nodenet::reset();
    auto again = rig.node();
    StateLog states(again);
    // Asked before start(), so the realm is known ahead of any connection: the records name it as
    // the default.
    EXPECT_EQ(testing_support::waitFor(again->realm()), RemoteRealmID(QStringLiteral("realm-acct-1")));
    testing_support::waitFor(again->start());
    ASSERT_TRUE(states.reached(upAt("127.77.0.1")));
    // The service has kept its request list, so this is still the one join of the first run.
    EXPECT_EQ(rig.joins(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("Realm realm-acct-1 has saved node node-1; starting it at 127.0.0.1 without a new join")).size(), 1);
    EXPECT_FALSE(states.texts().contains(QStringLiteral("joining")));
}

TEST(RemoteNodeTest, PublishingKeepsTheNewestTransitionsAndSaysEachOnce)
{
    // The publishes are the degraded states plus one final up; the diagnostics keep at most the
    // newest 32 of them.
    const struct {
        int publishes;
        int kept;
    } rows[] = {{33, 32}, {40, 32}, {5, 5}};
    for (const auto &row : rows) {
        NodeRig rig;
        TransportLogCapture log;
        auto node = rig.node(RemoteRealmID(QStringLiteral("r")));
        StateLog states(node);
        // Counting from 1 leaves room for the up state below: 40 publishes are degraded 1 to 39
        // and then up.
        for (int i = 1; i < row.publishes; ++i) {
            testing_support::waitFor(node->publish(RemoteNodeState::degraded(QString::number(i))));
            // Gives each transition a time of its own; with a clock standing still the comparison
            // of times below would fail.
            rig.advance(1s);
        }
        testing_support::waitFor(node->publish(RemoteNodeState::up(QStringLiteral("127.77.0.9"), QStringLiteral("fd7a::9"))));
        // The current state again: no transition, no line, nothing for subscribers.
        testing_support::waitFor(node->publish(RemoteNodeState::up(QStringLiteral("127.77.0.9"), QStringLiteral("fd7a::9"))));
        const RemoteDiagnostics diagnostics = testing_support::waitFor(node->diagnostics());
        // Stops here on a wrong size, before the list is indexed. The oldest kept number is
        // publishes - kept + 1: for 40 publishes 40 - 32 + 1 = 9, so degraded(9) to degraded(39)
        // and up remain; for 33 it begins at degraded(2).
        ASSERT_EQ(diagnostics.transitions.size(), row.kept) << row.publishes;
        for (int i = 0; i < row.kept - 1; ++i)
            EXPECT_EQ(diagnostics.transitions[i].state, QStringLiteral("degraded(%1)").arg(row.publishes - row.kept + 1 + i));
        EXPECT_EQ(diagnostics.transitions.last().state, QStringLiteral("up"));
        EXPECT_EQ(diagnostics.state, QStringLiteral("up"));
        EXPECT_LT(diagnostics.transitions.first().at, diagnostics.transitions[1].at);
        EXPECT_EQ(log.containing(QStringLiteral("Node r is up")).size(), 1);
        // Waits until the log has read the up state, since the count below would otherwise be
        // taken too early.
        ASSERT_TRUE(states.reachedUp());
        // For 40 publishes that is 41 states, more than the 32 a slow reader would be left with,
        // because the log reads along while the node publishes. The repeated up adds none.
        EXPECT_EQ(states.seen->size(), row.publishes + 1); // idle first
    }
}

TEST(RemoteNodeTest, WaitingUntilUpFollowsTheState)
{
    NodeRig rig;
    auto node = rig.node(RemoteRealmID(QStringLiteral("r")));
    // Idle: no answer before the timeout.
    EXPECT_EQ(errorOf<RemoteError>(node->waitUntilUp(20ms)), RemoteError(RemoteError::Case::nodeNotRunning));
    testing_support::waitFor(node->publish(RemoteNodeState::up(QStringLiteral("127.77.0.3"), std::nullopt)));
    // An up node answers right away; the hour is a limit that would be noticed if it did not.
    EXPECT_EQ(testing_support::waitFor(node->waitUntilUp(1h)), RemoteNode::Addresses(QStringLiteral("127.77.0.3"), std::nullopt));
    testing_support::waitFor(node->publish(RemoteNodeState::failed(QStringLiteral("x"))));
    // Failed is not terminal, yet the wait ends at once instead of using up its hour.
    EXPECT_EQ(errorOf<RemoteError>(node->waitUntilUp(1h)), RemoteError(RemoteError::Case::nodeNotRunning));
    testing_support::waitFor(node->publish(RemoteNodeState::leaked()));
    // A terminal state has an error of its own, and start() and runningHandle() refuse with the
    // same one.
    EXPECT_EQ(errorOf<RemoteError>(node->waitUntilUp(1h)), RemoteError(RemoteError::Case::nodeTerminal));
    EXPECT_EQ(errorOf<RemoteError>(node->start()), RemoteError(RemoteError::Case::nodeTerminal));
    EXPECT_EQ(errorOf<RemoteError>(node->runningHandle()), RemoteError(RemoteError::Case::nodeTerminal));
}

TEST(RemoteNodeTest, StartingTwiceKeepsTheFirstCallAndPauseNeedsARunningNode)
{
    NodeRig rig;
    auto node = rig.node();
    testing_support::waitFor(node->pause()); // never started: nothing to pause
    EXPECT_FALSE(testing_support::waitFor(node->isPaused()));
    StateLog states(node);
    // True starts the node paused: it counts as running but makes no join until resume().
    testing_support::waitFor(node->start(true));
    // The second call changes nothing, so its false does not lift the pause.
    testing_support::waitFor(node->start(false));
    EXPECT_TRUE(testing_support::waitFor(node->isPaused()));
    EXPECT_TRUE(rig.counters(node).running);
    EXPECT_EQ(rig.joins(), 0);
    testing_support::waitFor(node->resume());
    ASSERT_TRUE(states.reachedUp());
    EXPECT_EQ(rig.joins(), 1);
    testing_support::waitFor(node->retire());
    testing_support::waitFor(node->stop());
    // After retire() and stop() the node cannot be started again, and the refusal is
    // nodeNotRunning, not nodeTerminal.
    EXPECT_EQ(errorOf<RemoteError>(node->start()), RemoteError(RemoteError::Case::nodeNotRunning));
}

TEST(RemoteNodeTest, TheIdentityTokenIsKeptUntilFiveMinutesBeforeItExpires)
{
    NodeRig rig;
    auto node = rig.node(RemoteRealmID(QStringLiteral("realm-acct-1")));
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(rig.clock.timing().now().time_since_epoch()).count();
    // Builds the claims with times in milliseconds. Both tokens count from the one reading of the
    // clock above, not from the moment they are fetched.
    const auto token = [&](qint64 expiresIn) {
        const QString claims = QString::fromLatin1(R"({"v":1,"instance":"i","project":"orvane","realm":"realm-acct-1","role":"owner","sponsor":"s",)"
                                                   R"("device":"device-1","app":"a","nodeID":"n","addresses":[],"iat":%1,"exp":%2})")
                                   .arg(now)
                                   .arg(now + expiresIn);
        return claims.toUtf8();
    };
    const auto identityCalls = [&] {
        int count = 0;
        for (const auto &request : rig.service.requests()) count += request.path().endsWith("/remote/identity");
        return count;
    };
    // The two answers are handed out in this order. The first has 301 s to live, one second more
    // than the five-minute limit, so a single step of the clock makes it due.
    rig.service.scriptIdentity(token(301'000));
    rig.service.scriptIdentity(token(3'601'000));
    const RemoteIdentity first = testing_support::waitFor(node->identityToken(rig.clock.timing().now()));
    EXPECT_EQ(testing_support::waitFor(node->identityToken(rig.clock.timing().now())), first); // 301 s left
    EXPECT_EQ(testing_support::waitFor(node->identityToken(rig.clock.timing().now())), first); // and still kept after handing it out
    EXPECT_EQ(identityCalls(), 1);
    rig.advance(1s); // exactly 300 s left: fetched again
    const RemoteIdentity second = testing_support::waitFor(node->identityToken(rig.clock.timing().now()));
    EXPECT_NE(second, first);
    EXPECT_EQ(identityCalls(), 2);
    // The second token expires 3601 s after the start and has 3600 s left now, so it is kept.
    EXPECT_EQ(testing_support::waitFor(node->identityToken(rig.clock.timing().now())), second);
    EXPECT_EQ(identityCalls(), 2);
    EXPECT_TRUE(rig.service.requests().last().target.contains("realm=realm-acct-1"));
    // Each token names the node's own handshake key, which never changes while the node lives.
    EXPECT_EQ(first.claims().key, node->handshakeKey()->publicKey());
    EXPECT_EQ(second.claims().key, node->handshakeKey()->publicKey());
}
