/*
 * Checks what a node reports about itself: the route chosen for a peer, and how the report changes
 * as the node goes from unstarted to up to halted. A NodeRig supplies a scripted engine, storage
 * and a clock; the test queues a status, wakes the node, waits for the poll to be counted and then
 * reads diagnostics(). That order matters, because routes are filled from a poll and not from
 * reaching the up state.
 */
#include "RemoteNodeSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

// Fills the peer by position, so the argument order has to follow the fields of
// TailnetStatus::Peer.
TailnetStatus::Peer diagnosticsPeer(const char *name, bool online, std::optional<QString> current, std::optional<QString> relay,
                                    std::optional<QString> peerRelay = std::nullopt)
{
    return {QString::fromLatin1(name), {}, online, std::move(current), std::move(relay), std::move(peerRelay)};
}

} // namespace

TEST(RemoteDiagnosticsTest, EachPeerGetsTheRouteItUses)
{
    // The rows fix the precedence. Rows b and c share an address, yet c is offline, so being
    // online is tested first. Row d has both a relay region and a peer relay, and the peer relay
    // wins, with no region reported.
    const struct {
        TailnetStatus::Peer peer;
        RemoteDiagnostics::Route route;
    } rows[] = {
        {diagnosticsPeer("a", true, QString(), QStringLiteral("fra"), QString()), {QStringLiteral("a"), QStringLiteral("relay"), QStringLiteral("fra")}},
        {diagnosticsPeer("b", true, QStringLiteral("1.2.3.4:41641"), QStringLiteral("fra")), {QStringLiteral("b"), QStringLiteral("direct"), std::nullopt}},
        {diagnosticsPeer("c", false, QStringLiteral("1.2.3.4:41641"), QStringLiteral("fra")), {QStringLiteral("c"), QStringLiteral("offline"), std::nullopt}},
        {diagnosticsPeer("d", true, std::nullopt, QStringLiteral("fra"), QStringLiteral("p1")), {QStringLiteral("d"), QStringLiteral("peer-relay"), std::nullopt}},
        {diagnosticsPeer("e", true, QString(), QString(), QString()), {QStringLiteral("e"), QStringLiteral("unknown"), std::nullopt}},
    };
    for (const auto &row : rows) EXPECT_EQ(RemoteDiagnostics::Route::fromPeer(row.peer), row.route) << row.peer.hostName.toStdString();
}

TEST(RemoteDiagnosticsTest, RoutesComeWithTheFirstCleanPollAndGoWithTheNode)
{
    NodeRig rig;
    auto unresolved = rig.node();
    // A node that was never started still answers, and asking must not create the records file.
    const RemoteDiagnostics before = testing_support::waitFor(unresolved->diagnostics());
    EXPECT_EQ(before.realm, std::nullopt);
    EXPECT_EQ(before.repairsToday, 0);
    EXPECT_EQ(before.state, QStringLiteral("idle"));
    EXPECT_FALSE(QFileInfo::exists(rig.storage().recordsPath()));

    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    EXPECT_TRUE(testing_support::waitFor(node->diagnostics()).routes.isEmpty());
    {
        // The script is shared with the running engine, so the status is queued under its lock.
        std::lock_guard guard(rig.engine->script->lock);
        rig.engine->script->statuses.push_back(runningStatus({}, {diagnosticsPeer("mac", true, QString(), QStringLiteral("fra")),
                                                                  diagnosticsPeer("pad", true, QStringLiteral("127.77.0.2:0"), std::nullopt),
                                                                  diagnosticsPeer("old", false, std::nullopt, std::nullopt)}));
    }
    testing_support::waitFor(node->wake());
    // Routes are read only once a healthy poll is counted; reading earlier could still find the
    // empty list.
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls == 1; }));
    const RemoteNode::Counters counters = rig.counters(node);
    EXPECT_EQ(counters.unhealthyPolls, 0);
    const RemoteDiagnostics up = testing_support::waitFor(node->diagnostics());
    EXPECT_EQ(up.realm, QStringLiteral("realm-acct-1"));
    EXPECT_EQ(up.state, QStringLiteral("up"));
    EXPECT_EQ(up.routes, (QList<RemoteDiagnostics::Route>{{QStringLiteral("mac"), QStringLiteral("relay"), QStringLiteral("fra")},
                                                          {QStringLiteral("pad"), QStringLiteral("direct"), std::nullopt},
                                                          {QStringLiteral("old"), QStringLiteral("offline"), std::nullopt}}));
    rig.storage().writeRecords([&](RemoteStorage::Records &records) {
        const RemoteInstant now = rig.clock.timing().now();
        // Of repairs 1, 23 and 25 hours old, two count, so the window reaches past 23 hours but
        // not to 25.
        for (const auto ago : {1h, 23h, 25h}) records.repairs[QStringLiteral("realm-acct-1")].push_back(RemoteStorage::referenceSeconds(now - ago));
    });
    EXPECT_EQ(testing_support::waitFor(node->diagnostics()).repairsToday, 2);
    testing_support::waitFor(node->halt());
    const RemoteDiagnostics halted = testing_support::waitFor(node->diagnostics());
    EXPECT_TRUE(halted.routes.isEmpty());
    EXPECT_EQ(halted.state, QStringLiteral("idle"));
    // Transitions are listed oldest first and outlive the halt, while the routes do not.
    EXPECT_EQ(QStringList({halted.transitions[0].state, halted.transitions[1].state, halted.transitions[2].state, halted.transitions[3].state}),
              (QStringList{QStringLiteral("joining"), QStringLiteral("starting"), QStringLiteral("up"), QStringLiteral("idle")}));
}
