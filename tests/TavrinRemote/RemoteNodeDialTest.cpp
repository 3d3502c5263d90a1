#include "RemoteNodeSupport.h"

#include "Platform/HarnessError.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

constexpr quint16 dialPort = 47311;

// Two devices of one account, both up: 127.77.0.1 dials, 127.77.0.2 listens.
struct DialPair {
    NodeRig rig;
    std::shared_ptr<RemoteNode> caller = rig.node();
    std::shared_ptr<RemoteNode> host = rig.node(std::nullopt, true, QStringLiteral("p2"));
    std::shared_ptr<RemoteListener> listener;

    DialPair()
    {
        testing_support::waitFor(caller->start());
        EXPECT_EQ(testing_support::waitFor(caller->waitUntilUp(1min)).first, QStringLiteral("127.77.0.1"));
        testing_support::waitFor(host->start());
        EXPECT_EQ(testing_support::waitFor(host->waitUntilUp(1min)).first, QStringLiteral("127.77.0.2"));
        listener = testing_support::waitFor(host->listen(dialPort));
    }
    ~DialPair()
    {
        if (listener) listener->close();
    }
    static RemotePeer peer(std::optional<QString> first, std::optional<QString> second = std::nullopt)
    {
        RemotePeer peer;
        peer.ipv4 = std::move(first);
        peer.ipv6 = std::move(second); // the stand-in tailnet has IPv4 only: the second slot carries one too
        return peer;
    }
    int dials() { return rig.counters(caller).runningDials; }
    static void hangDials()
    {
        nodenet::StandInFaults faults;
        faults.hangDial = true;
        nodenet::setFaults(faults);
    }
};

} // namespace

TEST(RemoteNodeDialTest, ARefusingAddressIsPassedForTheNextOne)
{
    DialPair pair;
    TransportLogCapture log;
    const auto connection = testing_support::waitFor(
        pair.caller->connect(DialPair::peer(QStringLiteral("127.77.0.250"), QStringLiteral("127.77.0.2")), dialPort, false, 1min));
    const auto accepted = testing_support::waitFor(pair.listener->accept());
    EXPECT_EQ(connection->peerAddress(), QStringLiteral("127.77.0.2"));
    EXPECT_EQ(accepted->peerAddress(), QStringLiteral("127.77.0.1"));
    EXPECT_EQ(log.containing(QStringLiteral("Dial to a peer on port 47311 failed: ")).size(), 1);
    EXPECT_EQ(errorOf<RemoteError>(pair.caller->connect(DialPair::peer(std::nullopt), dialPort, false, 1min)),
              RemoteError::tailnet(QStringLiteral("dial"), EHOSTUNREACH));
}

TEST(RemoteNodeDialTest, ADialThatNeverReturnsEndsAtItsDeadlineAndStaysCounted)
{
    DialPair pair;
    DialPair::hangDials();
    EXPECT_EQ(errorOf<RemoteError>(pair.caller->connect(DialPair::peer(QStringLiteral("127.77.0.2"), QStringLiteral("127.77.0.2")), dialPort, false, 50ms)),
              RemoteError::tailnet(QStringLiteral("dial"), ETIMEDOUT));
    EXPECT_EQ(pair.dials(), 1); // the second address was never tried: the deadline had passed
    nodenet::releaseHangs();
    EXPECT_TRUE(spinUntil([&] { return pair.dials() == 0; }));
}

TEST(RemoteNodeDialTest, TheSeventeenthDialIsRefusedAtOnce)
{
    DialPair pair;
    TransportLogCapture log;
    DialPair::hangDials();
    std::vector<platform::Cancellation> callers(RemoteNode::dialLimit);
    std::vector<QCoro::Task<std::shared_ptr<RemoteConnection>>> running;
    for (const auto &caller : callers) running.push_back(pair.caller->connect(DialPair::peer(QStringLiteral("127.77.0.2")), dialPort, false, 1h, caller));
    ASSERT_TRUE(spinUntil([&] { return pair.dials() == RemoteNode::dialLimit; }));
    EXPECT_EQ(errorOf<RemoteError>(pair.caller->connect(DialPair::peer(QStringLiteral("127.77.0.2"), QStringLiteral("127.77.0.2")), dialPort, false, 1h)),
              RemoteError::tailnet(QStringLiteral("dial"), EAGAIN));
    EXPECT_EQ(log.containing(QStringLiteral("Refused a dial to a peer on port 47311: 16 dials are still running in the engine")).size(), 1);
    for (const auto &caller : callers) caller.cancel();
    for (auto &task : running) EXPECT_TRUE(errorOf<platform::HarnessError>(std::move(task)).has_value());
    EXPECT_TRUE(log.containing(QStringLiteral("Dial to a peer")).isEmpty()); // cancellations say nothing
    nodenet::releaseHangs();
    EXPECT_TRUE(spinUntil([&] { return pair.dials() == 0; }));
}

TEST(RemoteNodeDialTest, ACancelledCallerGetsNothingAndALateConnectionIsClosed)
{
    DialPair pair;
    DialPair::hangDials();
    const platform::Cancellation caller;
    auto dialling = pair.caller->connect(DialPair::peer(QStringLiteral("127.77.0.2")), dialPort, false, 1h, caller);
    ASSERT_TRUE(spinUntil([&] { return pair.dials() == 1; }));
    caller.cancel();
    EXPECT_EQ(errorOf<platform::HarnessError>(std::move(dialling)), platform::HarnessError(QStringLiteral("Operation cancelled")));
    nodenet::releaseHangs();
    const auto accepted = testing_support::waitFor(pair.listener->accept());
    // The dialler's end was closed as soon as it arrived.
    EXPECT_EQ(testing_support::waitFor(accepted->receive(16)), QByteArray());
    EXPECT_TRUE(spinUntil([&] { return pair.dials() == 0; }));
}

TEST(RemoteNodeDialTest, APortBridgedWhileStartingIsBridgedOnceUp)
{
    NodeRig rig;
    nodenet::StandInFaults faults;
    faults.hangUp = true;
    nodenet::setFaults(faults);
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reached(RemoteNodeState::starting()));
    EXPECT_EQ(errorOf<RemoteError>(node->bridge(47320, 47321)), RemoteError(RemoteError::Case::nodeNotRunning));
    EXPECT_EQ(testing_support::waitFor(node->activeBridge(47320)), nullptr);
    nodenet::releaseHangs();
    ASSERT_TRUE(states.reachedUp());
    std::shared_ptr<RemoteBridge> bridge;
    ASSERT_TRUE(spinUntil([&] { return (bridge = testing_support::waitFor(node->activeBridge(47320))) != nullptr; }));
    EXPECT_TRUE(bridge->isAccepting());
    EXPECT_EQ(bridge->localPort(), 47321);
    // The same pair again is the same bridge.
    EXPECT_EQ(testing_support::waitFor(node->bridge(47320, 47321)), bridge);
}

TEST(RemoteNodeDialTest, TwoCallersOfOnePairShareOneBridgeAndUnbridgeCancelsAnOpening)
{
    for (const bool unbridge : {false, true}) {
        NodeRig rig;
        auto node = rig.node();
        testing_support::waitFor(node->start());
        testing_support::waitFor(node->waitUntilUp(1min));
        {
            std::lock_guard guard(rig.engine->script->lock);
            rig.engine->script->holdListens = true;
        }
        auto first = node->bridge(47330, 47331);
        auto second = node->bridge(47330, 47331);
        ASSERT_TRUE(spinUntil([&] {
            std::lock_guard guard(rig.engine->script->lock);
            return rig.engine->script->listenCalls == 1;
        }));
        testing_support::waitFor(node->counters()); // both callers have come in by now
        if (unbridge) testing_support::waitFor(node->unbridge(47330));
        rig.engine->script->gate.yield(true);
        if (unbridge) {
            EXPECT_EQ(errorOf<RemoteError>(std::move(first)), RemoteError(RemoteError::Case::nodeNotRunning));
            EXPECT_EQ(errorOf<RemoteError>(std::move(second)), RemoteError(RemoteError::Case::nodeNotRunning));
            EXPECT_EQ(testing_support::waitFor(node->activeBridge(47330)), nullptr);
        } else {
            const auto bridge = testing_support::waitFor(std::move(first));
            EXPECT_EQ(testing_support::waitFor(std::move(second)), bridge);
            EXPECT_EQ(testing_support::waitFor(node->lastRequestJoined(47330)), 1);
            EXPECT_EQ(testing_support::waitFor(node->activeBridge(47330)), bridge);
        }
        std::lock_guard guard(rig.engine->script->lock);
        EXPECT_EQ(rig.engine->script->listenCalls, 1);
    }
}

TEST(RemoteNodeDialTest, AHaltedNodeBridgesItsPortsAgainAndAStoppedOneForgetsThem)
{
    for (const bool stop : {false, true}) {
        NodeRig rig;
        auto node = rig.node();
        testing_support::waitFor(node->start());
        testing_support::waitFor(node->waitUntilUp(1min));
        testing_support::waitFor(node->bridge(47340, 47341));
        if (stop) {
            testing_support::waitFor(node->stop());
        } else {
            testing_support::waitFor(node->halt());
        }
        EXPECT_EQ(testing_support::waitFor(node->activeBridge(47340)), nullptr);
        testing_support::waitFor(node->start());
        testing_support::waitFor(node->waitUntilUp(1min));
        // The session bridges its wanted ports before it polls or reads events: a round trip after up is enough.
        ASSERT_TRUE(spinUntil([&] { return rig.counters(node).generation == 2; }));
        testing_support::waitFor(node->wake());
        ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls == 1; }));
        const auto bridge = testing_support::waitFor(node->activeBridge(47340));
        EXPECT_EQ(bridge == nullptr, stop);
        if (bridge) EXPECT_TRUE(bridge->isAccepting());
    }
}

TEST(RemoteNodeDialTest, TheProxyIsTheEnginesLoopbackWithItsCredential)
{
    NodeRig rig;
    auto node = rig.node();
    EXPECT_EQ(errorOf<RemoteError>(node->proxyConfiguration()), RemoteError(RemoteError::Case::nodeNotRunning));
    testing_support::waitFor(node->start());
    testing_support::waitFor(node->waitUntilUp(1min));
    const RemoteProxyConfiguration proxy = testing_support::waitFor(node->proxyConfiguration());
    EXPECT_EQ(proxy, (RemoteProxyConfiguration{QStringLiteral("127.0.0.1"), 1080, QStringLiteral("loopnet"),
                                               QStringLiteral("proxy-%1").arg(NodeRig::newestEngineNode())}));
    nodenet::StandInFaults faults;
    faults.loopbackPort = 0; // no usable port
    nodenet::setFaults(faults);
    EXPECT_EQ(errorOf<RemoteError>(node->proxyConfiguration()), RemoteError::tailnet(QStringLiteral("loopback"), EINVAL));
}

TEST(RemoteNodeDialTest, PeersAreAskedForInTheNodesRealm)
{
    DialPair pair;
    const auto addresses = [](const QList<RemotePeer> &peers) {
        QStringList found;
        for (const RemotePeer &peer : peers) found.append(peer.ipv4.value_or(QStringLiteral("-")));
        found.sort();
        return found;
    };
    const QStringList both{QStringLiteral("127.77.0.1"), QStringLiteral("127.77.0.2")};
    EXPECT_EQ(addresses(testing_support::waitFor(pair.caller->peers())), both);
    EXPECT_TRUE(pair.rig.service.requests().last().target.endsWith("realm=realm-acct-1"));

    // A node of a project without records knows no realm and asks nothing.
    auto unresolved = pair.rig.node(std::nullopt, true, QStringLiteral("p3"));
    const auto asked = pair.rig.service.requests().size();
    EXPECT_EQ(errorOf<RemoteError>(unresolved->peers()), RemoteError(RemoteError::Case::nodeNotRunning));
    EXPECT_EQ(pair.rig.service.requests().size(), asked);
    // Once the records name a default realm it asks for that one, and still has not resolved a realm itself.
    pair.rig.storage(QStringLiteral("p3")).writeRecords([](RemoteStorage::Records &records) { records.defaultRealm = QStringLiteral("realm-acct-1"); });
    EXPECT_EQ(addresses(testing_support::waitFor(unresolved->peers())), both);
    EXPECT_EQ(testing_support::waitFor(unresolved->realm()), std::nullopt);
}
