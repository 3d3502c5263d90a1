// The list of the account's machines: loaded from the account realm's peers while on the network,
// filtered to remote control's applications and titled; failures and skipped loads reported once.
#include "OrvaneRemoteRig.h"

using namespace host_rig;
using List = RemoteMacListState::Case;

namespace {

// Says "Node=not observed" because the test using it applies service states by hand and starts no
// node.
const QString skippedWhileStarting = QStringLiteral("Peer list not requested. Remote service starting. GET /remote/status decides whether "
                                                    "remote.enabled is on for project orvane. Node=not observed.");

} // namespace

TEST(OrvaneRemoteMacList, ALoadThatIsNotPossibleIsLoggedOncePerListState)
{
    HostRig rig;
    OrvaneRemote &remote = *rig.remote;
    // Applied directly, without `start`, so the service stays in this state for as long as the
    // test needs it.
    remote.applyServiceState(tavrin::RemoteServiceState(tavrin::RemoteServiceState::Case::starting));
    ASSERT_EQ(remote.listState(), RemoteMacListState(List::connecting));
    // The opening words are those of a failed load's notice. A skipped load removes such a notice
    // but leaves others, as the second half shows with "The connection closed."
    remote.setNotice(QStringLiteral("Could not load Macs. The request timed out."));
    for (int twice = 0; twice < 2; ++twice) testing_support::waitFor(remote.refreshMacs());
    EXPECT_EQ(rig.logCount(skippedWhileStarting), 1) << rig.logged->join('\n').toStdString();
    EXPECT_EQ(remote.notice(), std::nullopt) << "a failed load's notice goes";
    // The list state that was last logged is remembered; the second call found the same one and
    // stayed silent.
    EXPECT_EQ(remote.loggedPeerSkip(), RemoteMacListState(List::connecting));

    // Another notice stays; another state is logged again.
    remote.setNotice(QStringLiteral("The connection closed."));
    remote.applyServiceState(tavrin::RemoteServiceState(tavrin::RemoteServiceState::Case::disabled));
    testing_support::waitFor(remote.refreshMacs());
    EXPECT_EQ(remote.notice(), QStringLiteral("The connection closed."));
    // Built from `serviceLogText`, so this check follows that text while the words around it stay
    // fixed.
    EXPECT_EQ(rig.logCount(QStringLiteral("Peer list not requested. ") + OrvaneRemote::serviceLogText(tavrin::RemoteServiceState(tavrin::RemoteServiceState::Case::disabled)) +
                           QStringLiteral(" Node=not observed.")),
              1);
    EXPECT_TRUE(remote.rows().isEmpty());
}

// Six peers go in and five rows come out: "other-app" is dropped for its application id, and the
// rest keep the order of the answer.
TEST(OrvaneRemoteMacList, PeersOfRemoteControlBecomeTitledRowsInTheServicesOrder)
{
    RemoteAccessRecord record;
    // The titles show an order of preference: this computer's own name for its own row, then the
    // name saved with the approval, then the peer's `appRef`, then its model. The host's device is
    // approved as "Not this name" and listed as "Own ref", yet its title is "Host".
    record.approve(QStringLiteral("mac-named"), QStringLiteral("Named Mac"));
    record.approve(hostDevice, QStringLiteral("Not this name"));
    HostRig rig({.record = record});
    ASSERT_TRUE(rig.startUp());
    ASSERT_EQ(rig.remote->listState(), RemoteMacListState(List::onNetwork));
    OrvaneRemote &remote = *rig.remote;
    const QString address = QStringLiteral("127.77.0.9");
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, true, QStringLiteral("Own ref")},
                   {QStringLiteral("mac-named"), address, QStringLiteral("orvane-mac"), true, false, QStringLiteral("Ref")},
                   {QStringLiteral("mac-ref"), address, QStringLiteral("orvane-mac"), false, false, QStringLiteral("Laptop")},
                   {QStringLiteral("mac-model"), address, QStringLiteral("orvane-mac"), true, false, QString(), QStringLiteral("MacBookPro18,1")},
                   {QStringLiteral("other-app"), address, QStringLiteral("com.zembra.Orvane")},
                   {QStringLiteral("pad"), address, QStringLiteral("orvane-ipad"), true, false, QStringLiteral("Travel iPad")}});
    testing_support::waitFor(remote.refreshMacs());
    QStringList titles;
    // Id and title are joined, so one comparison covers the order, the filter and the titles.
    for (const RemoteMacRow &row : remote.rows()) titles << row.deviceID + QLatin1Char('=') + row.title;
    EXPECT_EQ(titles, (QStringList{"host-device-0001=Host", "mac-named=Named Mac", "mac-ref=Laptop", "mac-model=MacBookPro18,1", "pad=Travel iPad"}));
    ASSERT_EQ(remote.rows().size(), 5);
    const RemoteMacRow &first = remote.rows().front();
    EXPECT_TRUE(first.isSelf);
    // The own machine is listed as online, so it is being this computer that rules out connecting.
    EXPECT_FALSE(first.canConnect());
    EXPECT_EQ(first.nodeID, QStringLiteral("node-host-device-0001"));
    EXPECT_EQ(first.detail(), QStringLiteral("Mac14,2 \u00B7 System 15.4 \u00B7 Orvane 2.0"));
    // Row 2 is "mac-ref", listed as offline: such machines stay in the list.
    EXPECT_FALSE(remote.rows()[2].online);
    EXPECT_TRUE(remote.rows()[4].isPad());

    // A failed load keeps the rows and says why, on the list and in the log.
    const QList<RemoteMacRow> rows = remote.rows();
    // This refusal answers the next request; the list scripted earlier was good for one request.
    rig.standIn.script("GET", QStringLiteral("remote/peers"), {orvane::services::RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED")});
    testing_support::waitFor(remote.refreshMacs());
    const QString notice = remote.notice().value_or(QString());
    EXPECT_TRUE(notice.startsWith(QStringLiteral("Could not load Macs. "))) << notice.toStdString();
    // Asks for some reason after the fixed words without tying the test to its wording.
    EXPECT_GT(notice.size(), QStringLiteral("Could not load Macs. ").size());
    EXPECT_TRUE(rig.logged->contains(notice));
    EXPECT_EQ(remote.rows(), rows);

    // The next load clears it and replaces the rows.
    rig.listPeers({{QStringLiteral("mac-ref"), address, QStringLiteral("orvane-mac"), true, false, QStringLiteral("Laptop")}});
    testing_support::waitFor(remote.refreshMacs());
    EXPECT_EQ(remote.notice(), std::nullopt);
    ASSERT_EQ(remote.rows().size(), 1);
    EXPECT_TRUE(remote.rows().front().online);
}

TEST(OrvaneRemoteMacList, ANodeThatIsNotRunningClearsTheFailureWithoutALine)
{
    // The list state says on the network, while the account realm's node has not joined anything.
    tavrin::StateBroadcaster<tavrin::RemoteNodeState> states(tavrin::RemoteNodeState::up(QStringLiteral("127.77.0.1"), std::nullopt));
    host_rig::Setup setup;
    // Ignores the node it is given and subscribes to `states`, which already says up. `states` is
    // declared before the rig, so the reference held here stays valid until the rig is gone.
    setup.nodeStates = [&states](std::shared_ptr<tavrin::RemoteNode>) -> QCoro::Task<tavrin::StateBroadcaster<tavrin::RemoteNodeState>::Subscription> {
        co_return states.subscribe({});
    };
    HostRig rig(setup);
    OrvaneRemote &remote = *rig.remote;
    remote.applyServiceState(tavrin::RemoteServiceState::active({}));
    // Subscribing runs as a coroutine, so the node state arrives some turns after the service
    // state.
    ASSERT_TRUE(spinUntil([&] { return remote.listState() == RemoteMacListState(List::onNetwork); }));
    remote.setNotice(QStringLiteral("Could not load Macs."));
    const qsizetype lines = rig.logged->size();
    testing_support::waitFor(remote.refreshMacs());
    EXPECT_EQ(remote.notice(), std::nullopt);
    EXPECT_EQ(rig.logged->mid(lines), QStringList()) << "nothing is logged";
    // Nothing remembered means that the list state allowed the load and that it ended later, at
    // the node, not in the skip of the first test.
    EXPECT_EQ(remote.loggedPeerSkip(), std::nullopt) << "the load was tried";
    // Not even a notice of another kind survives it.
    remote.setNotice(QStringLiteral("The connection closed."));
    // Unlike the skipped load of the first test, which left this same notice in place, a load that
    // was tried clears it.
    testing_support::waitFor(remote.refreshMacs());
    EXPECT_EQ(remote.notice(), std::nullopt);
    testing_support::waitFor(remote.stop());
}
