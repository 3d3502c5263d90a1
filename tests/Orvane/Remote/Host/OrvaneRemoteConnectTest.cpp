// Connecting this computer to another machine of the account: the row's own checks, the peer list, the
// dial, the identity check and the hello, against hosts on the stand-in tailnet.
#include "OrvaneRemoteRig.h"

using namespace host_rig;
using Kind = RemoteMessage::Kind;

namespace {

// The same id in a row and in a listed peer is what ties the two together: connect takes the id
// from the row and the address from the list.
const QString macB = QStringLiteral("mac-b");

// The defaults describe an online Mac that is not this computer, so a test spells out only what it
// varies. The node id follows from the device id: "mac-b" gives "node-mac-b". The two flags are
// positional, online before isSelf, so setting isSelf means writing out the application and online
// as well.
RemoteMacRow rowOf(const QString &device, const QString &title, const QString &app = QStringLiteral("orvane-mac"), bool online = true, bool isSelf = false)
{
    return RemoteMacRow{device, QStringLiteral("node-") + device, title, QStringLiteral("Mac14,2"), QStringLiteral("15.4"), QStringLiteral("2.0"), online,
                        isSelf, app};
}

// What the controller under test told the application.
struct Told {
    // The two levels differ: an empty vector means no end was reported, while an empty optional
    // inside it would be an end reported without a reason.
    std::vector<std::optional<QString>> ended;
    QStringList welcomed;
    std::vector<RemoteMessage> messages;

    // Held by reference, so the controller must outlive this object. The tests declare it after
    // the rig, which makes it go first.
    OrvaneRemote &remote;

    explicit Told(OrvaneRemote &remote) : remote(remote)
    {
        // The handlers capture this object's address, so it has to stay where it was built; a copy
        // would leave them writing to the original.
        remote.onControllerEnded = [this](const std::optional<QString> &reason) { ended.push_back(reason); };
        remote.onControllerWelcome = [this](const QString &name) { welcomed << name; };
        remote.onControllerMessage = [this](const RemoteMessage &message) { messages.push_back(message); };
    }
    ~Told()
    {
        // The controller lives on after this object, and a callback during its teardown would
        // otherwise write into destroyed vectors.
        remote.onControllerEnded = nullptr;
        remote.onControllerWelcome = nullptr;
        remote.onControllerMessage = nullptr;
    }
};

} // namespace

TEST(OrvaneRemoteConnect, NothingHappensForThisMachineTheControlledOneOrWhileAnAttemptIsUnderWay)
{
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    OrvaneRemote &remote = *rig.remote;
    Told told(remote);
    // The last argument marks the row as this computer. The call completes and leaves no notice,
    // unlike the iPad and offline rows below, which are refused with a sentence.
    testing_support::waitFor(remote.connect(rowOf(hostDevice, QStringLiteral("Host"), QStringLiteral("orvane-mac"), true, true)));
    EXPECT_EQ(remote.notice(), std::nullopt);
    EXPECT_EQ(remote.connectingDeviceID(), std::nullopt);

    Controller &mac = rig.controller({macB});
    rig.listPeers({{macB, mac.host()}});
    platform::ModelTask<> attempt = remote.connect(rowOf(macB, QStringLiteral("Studio")));
    ASSERT_TRUE(mac.accepted());
    ASSERT_TRUE(mac.received(Kind::hello));
    EXPECT_EQ(mac.messages().front().computerName, QStringLiteral("Host"));
    EXPECT_EQ(remote.connectingDeviceID(), macB);
    EXPECT_EQ(remote.notice(), QStringLiteral("Connecting to Studio\u2026"));
    EXPECT_TRUE(rig.logged->contains(QStringLiteral("Connecting to Studio.")));
    // Taken while the host has the hello but has not answered. If the number is unchanged later,
    // neither the refused calls nor the row of the controlled machine began a new attempt.
    const qint64 generation = remote.controllerGeneration();
    // The host is still deciding: any other row waits.
    for (const RemoteMacRow &row : {rowOf(QStringLiteral("mac-c"), QStringLiteral("Other")), rowOf(macB, QStringLiteral("Studio"))}) {
        platform::ModelTask<> again = remote.connect(row);
        // Ready on return, with no waiting in between: the refusal is decided inside the call
        // itself.
        EXPECT_TRUE(again.isReady());
    }
    EXPECT_EQ(remote.controllerGeneration(), generation);
    EXPECT_EQ(remote.notice(), QStringLiteral("Connecting to Studio\u2026"));

    mac.send(welcomeMessage(QStringLiteral("Studio")));
    // The attach is this side's answer to the welcome, so once it has arrived the welcome has been
    // handled and the controlled device can be checked.
    ASSERT_TRUE(mac.received(Kind::attach));
    ASSERT_EQ(remote.controlledDeviceID(), macB);
    platform::ModelTask<> controlled = remote.connect(rowOf(macB, QStringLiteral("Studio")));
    EXPECT_TRUE(controlled.isReady()) << "the controlled machine is not dialled again";
    EXPECT_EQ(remote.controllerGeneration(), generation);
    EXPECT_EQ(mac.kinds(), (QStringList{"hello", "attach"}));
    EXPECT_FALSE(attempt.isReady()) << "the session lives inside the call";
    EXPECT_TRUE(told.ended.empty());
    // The task is handed over because it finishes only with the session; leaving it pending would
    // let it run into the rig's teardown.
    endSession(remote, std::move(attempt));
}

TEST(OrvaneRemoteConnect, RowsThatAreNotDialledSayWhy)
{
    // The sample controller shows the outcome without a service.
    QTemporaryDir root;
    // The temporary directory is declared first so that it outlives the controller using it.
    OrvaneRemote sample(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::sample, std::nullopt, std::nullopt, nullptr, [](const QString &) {});
    sample.disconnect();
    const struct {
        RemoteMacRow row;
        // Empty for a row that must leave nothing controlled, as with the iPad.
        std::optional<QString> controlled;
        QString notice;
    } cases[] = {
        {rowOf(QStringLiteral("pad-1"), QStringLiteral("Travel iPad"), QStringLiteral("orvane-ipad")), std::nullopt,
         QStringLiteral("Travel iPad controls this computer. Connect from that iPad.")},
        {rowOf(QStringLiteral("studio"), QStringLiteral("Studio")), QStringLiteral("studio"),
         QStringLiteral("Projects, builds, terminals, and Git are running on Studio.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        // Each case starts with nothing controlled, so an outcome cannot be left over from the
        // case before.
        sample.disconnect();
        testing_support::waitFor(sample.connect(c.row));
        EXPECT_EQ(sample.notice(), c.notice);
        EXPECT_EQ(sample.controlledDeviceID(), c.controlled);
    }
    // The last case left "studio" controlled, and the next row has the same id. Without this the
    // row would name the controlled machine, and the offline answer would not be what is tested.
    sample.disconnect();
    testing_support::waitFor(sample.connect(rowOf(QStringLiteral("studio"), QStringLiteral("Studio"), QStringLiteral("orvane-mac"), false)));
    EXPECT_EQ(sample.notice(), QStringLiteral("Studio is offline."));
    // Stopping is waited for while the controller and its directory still exist.
    testing_support::waitFor(sample.stop());

    // A live controller dials nothing for an iPad either.
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    testing_support::waitFor(rig.remote->connect(rowOf(QStringLiteral("pad-1"), QStringLiteral("Travel iPad"), QStringLiteral("orvane-ipad"))));
    EXPECT_EQ(rig.remote->notice(), QStringLiteral("Travel iPad controls this computer. Connect from that iPad."));
    // The first test shows this line being logged for a real attempt, so its absence means the row
    // was turned away before one began.
    EXPECT_FALSE(rig.logged->contains(QStringLiteral("Connecting to Travel iPad.")));
}

TEST(OrvaneRemoteConnect, TheFreshPeerListDecidesWhetherAndWhomToDial)
{
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    OrvaneRemote &remote = *rig.remote;
    Told told(remote);
    // No host is set up at this address in the test; every case is meant to end before a dial.
    const QString address = QStringLiteral("127.77.0.9");
    const struct {
        const char *what;
        // The positions are device, address, application, online, own entry and title; a short
        // entry leaves the rest at their defaults.
        QList<HostRig::Listed> listed;
        QString notice;
    } cases[] = {
        {"gone from the list", {{QStringLiteral("mac-z"), address}}, QStringLiteral("That Mac is not in the list.")},
        // The device's own entry and its entry of another application are passed over; the title is the
        // name the device gave itself.
        {"listed offline",
         {{macB, address, QStringLiteral("orvane-mac"), true, true},
          {macB, address, QStringLiteral("orvane-ipad")},
          {macB, address, QStringLiteral("orvane-mac"), false, false, QStringLiteral("Studio B")}},
         QStringLiteral("Studio B is offline.")},
        {"only its iPad entry", {{macB, address, QStringLiteral("orvane-ipad")}}, QStringLiteral("That Mac is not in the list.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        rig.listPeers(c.listed);
        // The row is the same in every case, an online Mac titled "Studio", so the list alone
        // makes the difference. In the second case it overrides the row twice: the notice says
        // offline and uses "Studio B".
        testing_support::waitFor(remote.connect(rowOf(macB, QStringLiteral("Studio"))));
        EXPECT_EQ(remote.notice(), c.notice);
        EXPECT_EQ(remote.connectingDeviceID(), std::nullopt);
        EXPECT_EQ(remote.controlledDeviceID(), std::nullopt);
    }
    EXPECT_TRUE(told.ended.empty());
    // The list shows what the last answer held: the Mac and the iPad rows, not the other application's.
    ASSERT_EQ(remote.rows().size(), 1);
    // The last case listed a single entry. The rows of the earlier answers, "mac-z" and "Studio
    // B", were replaced and not added to.
    EXPECT_EQ(remote.rows().front().appID, QStringLiteral("orvane-ipad"));
}

TEST(OrvaneRemoteConnect, AHostThatDoesNotAcceptRemoteControlIsToldFromOneThatCannotBeReached)
{
    // The host is a real controller of its own with hosting off: nothing listens on its control port.
    HostRig rig;
    ASSERT_TRUE(rig.hostUp(Identity{hostDevice}));
    rig.remote->setHostingEnabled(false);
    // The dial has to come after the port has closed, or the host could still answer it.
    ASSERT_TRUE(spinUntil([&] { return !rig.remote->listening(); }));
    HostRig::Other &desk = rig.other({.computerName = QStringLiteral("Desk"), .device = {QStringLiteral("desk-1"), {}, {}, {}}}, QStringLiteral("desk"));
    Told told(*desk.remote);
    // Two answers are needed: one before the dial, and one for the second look after it is
    // refused. Both say online, which is what turns the failure into "not accepting" instead of
    // "offline".
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Host")}}, 2);
    testing_support::waitFor(desk.remote->connect(rowOf(hostDevice, QStringLiteral("Host"))));
    // The user's sentence alone: the engine's own words of the refused dial go to the log, redacted.
    EXPECT_EQ(desk.remote->notice(), QStringLiteral("Host is on the network and is not accepting remote control."));
    const QStringList dials = desk.logged->filter(QStringLiteral("dial"));
    ASSERT_EQ(dials.size(), 1) << desk.logged->join('\n').toStdString();
    // Redacting the line once more changes nothing, which shows that it was already redacted when
    // logged.
    EXPECT_EQ(dials.constFirst(), tavrin::RemoteRedaction::redact(dials.constFirst()));
    EXPECT_EQ(desk.remote->connectingDeviceID(), std::nullopt);
    EXPECT_TRUE(told.ended.empty());

    // Gone offline since the attempt began: the second look says so.
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Host")}});
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), false, false, QStringLiteral("Host")}});
    testing_support::waitFor(desk.remote->connect(rowOf(hostDevice, QStringLiteral("Host"))));
    EXPECT_EQ(desk.remote->notice(), QStringLiteral("Host is offline."));
}

TEST(OrvaneRemoteConnect, AHostWhoseIdentityIsNotAnOwnersMacOfThisAccountIsNotControlled)
{
    const struct {
        const char *what;
        // The fields are device, application, role and account. Each case departs in one field
        // from the identity that passes in the approval test, so that field alone causes the
        // rejection.
        Identity identity;
    } cases[] = {
        {"another account", {hostDevice, QStringLiteral("orvane-mac"), QStringLiteral("owner"), QStringLiteral("acct-2")}},
        {"a guest", {hostDevice, QStringLiteral("orvane-mac"), QStringLiteral("guest")}},
        {"an iPad's token", {hostDevice, QStringLiteral("orvane-ipad")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostRig rig;
        ASSERT_TRUE(rig.hostUp(c.identity));
        HostRig::Other &desk = rig.other({.computerName = QStringLiteral("Desk"), .device = {QStringLiteral("desk-1"), {}, {}, {}}}, QStringLiteral("desk"));
        Told told(*desk.remote);
        rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Host")}});
        testing_support::waitFor(desk.remote->connect(rowOf(hostDevice, QStringLiteral("Host"))));
        // The notice is the same whichever claim failed; the device, model and name go to the log
        // only.
        EXPECT_EQ(desk.remote->notice(), QStringLiteral("That Mac could not be verified."));
        EXPECT_TRUE(desk.logged->contains(QStringLiteral("Rejected remote control for device ") + c.identity.device +
                                          QStringLiteral(", model Mac14,2, name Host.")))
            << desk.logged->join('\n').toStdString();
        EXPECT_EQ(desk.remote->connectingDeviceID(), std::nullopt);
        EXPECT_EQ(desk.remote->controlledDeviceID(), std::nullopt);
        EXPECT_FALSE(desk.remote->controllerReady());
        // Failing the identity check is not reported as an end. In the approval test, where the
        // check passes, the end is reported.
        EXPECT_TRUE(told.ended.empty());
    }
}

// The proof the desk makes names the machine it dialled: another machine at that address cannot use it,
// and refuses the desk before it shows anything of its own.
TEST(OrvaneRemoteConnect, AMachineThatIsNotTheDialledOneNeverShowsItsIdentity)
{
    HostRig rig;
    // The list below gives this machine's address as that of hostDevice, so the desk dials the
    // right address and meets the wrong device.
    ASSERT_TRUE(rig.hostUp(Identity{QStringLiteral("someone-else")}));
    HostRig::Other &desk = rig.other({.computerName = QStringLiteral("Desk"), .device = {QStringLiteral("desk-1"), {}, {}, {}}}, QStringLiteral("desk"));
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Host")}});
    testing_support::waitFor(desk.remote->connect(rowOf(hostDevice, QStringLiteral("Host"))));
    // The desk learns only that the connection closed. The reason is in the host's log, since it
    // was the host that refused.
    EXPECT_EQ(desk.remote->notice(), QStringLiteral("Could not connect to Host. The remote connection closed."));
    EXPECT_TRUE(rig.logs(QStringLiteral("The other device's identity could not be verified."))) << rig.logged->join('\n').toStdString();
    EXPECT_EQ(desk.remote->controlledDeviceID(), std::nullopt);
    EXPECT_EQ(rig.remote->hostControllerName(), std::nullopt);
}

TEST(OrvaneRemoteConnect, AHostOfThisAccountIsVerifiedAndAsksItsUser)
{
    // Both ends are real controllers: the host does not know the desk yet and asks its user, who does not
    // answer in time.
    HostRig rig({.approval = {std::chrono::milliseconds(300)}});
    ASSERT_TRUE(rig.hostUp(Identity{hostDevice}));
    HostRig::Other &desk = rig.other({.computerName = QStringLiteral("Desk"), .device = {QStringLiteral("desk-1"), {}, {}, {}}}, QStringLiteral("desk"));
    // The host checks the caller too. The device id given here is the one it then holds as
    // pending.
    rig.standIn.scriptIdentity(rig.claims({QStringLiteral("desk-1")}));
    Told told(*desk.remote);
    rig.listPeers({{hostDevice, rig.hostAddress(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Host")}});
    platform::ModelTask<> attempt = desk.remote->connect(rowOf(hostDevice, QStringLiteral("Host")));
    ASSERT_TRUE(spinUntil([&] { return desk.remote->notice() == QStringLiteral("Waiting for approval."); }))
        << desk.remote->notice().value_or("none").toStdString();
    EXPECT_EQ(rig.remote->pendingDeviceID(), QStringLiteral("desk-1"));
    EXPECT_EQ(desk.remote->connectingDeviceID(), hostDevice);
    // Ready follows the identity check and not the approval: it is already true while the host's
    // user is being asked.
    EXPECT_TRUE(desk.remote->controllerReady());
    testing_support::waitFor(std::move(attempt));
    EXPECT_EQ(desk.remote->notice(), QStringLiteral("Approval was not answered."));
    ASSERT_EQ(told.ended.size(), 1u);
    // The host ended this one, hence "dropped"; a disconnect on this side is reported as
    // "disconnect".
    EXPECT_EQ(told.ended.front(), QStringLiteral("dropped"));
    EXPECT_EQ(desk.remote->connectingDeviceID(), std::nullopt);
    EXPECT_FALSE(desk.remote->controllerReady());
}

TEST(OrvaneRemoteConnect, DisconnectDuringTheDialEndsTheAttemptSilently)
{
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    OrvaneRemote &remote = *rig.remote;
    Told told(remote);
    Controller &mac = rig.controller({macB});
    rig.listPeers({{macB, mac.host()}});
    // Set before connecting, so that this attempt's dial is the one that hangs.
    testing_support::nodenet::setFaults({.hangDial = true});
    platform::ModelTask<> attempt = remote.connect(rowOf(macB, QStringLiteral("Studio")));
    // Disconnecting sooner could catch the attempt before its dial, which is a different path.
    ASSERT_TRUE(spinUntil([] { return testing_support::nodenet::hungCalls() == 1; }));
    remote.disconnect();
    // Checked while the dial still hangs: the disconnect takes effect without waiting for it to
    // return.
    EXPECT_TRUE(spinUntil([&] { return !remote.connectingDeviceID(); }));
    testing_support::nodenet::setFaults({});
    testing_support::nodenet::releaseHangs();
    // The late result of the dial has been dealt with once this returns, so the checks below show
    // that it brought nothing back.
    testing_support::waitFor(std::move(attempt));
    EXPECT_EQ(remote.notice(), std::nullopt);
    EXPECT_EQ(remote.connectingDeviceID(), std::nullopt);
    EXPECT_EQ(remote.controlledDeviceID(), std::nullopt);
    EXPECT_FALSE(remote.controllerReady());
    EXPECT_TRUE(told.ended.empty());
    // The connection the dial made after all is closed before anything is said on it.
    if (mac.dialled()) EXPECT_TRUE(mac.ended());
    // Not even a hello, whether or not the released dial reached the host.
    EXPECT_TRUE(mac.kinds().isEmpty());
}

TEST(OrvaneRemoteConnect, ConnectingElsewhereFirstEndsTheSessionWithADetach)
{
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    OrvaneRemote &remote = *rig.remote;
    Told told(remote);
    Controller &first = rig.controller({QStringLiteral("mac-a")});
    Controller &second = rig.controller({macB});
    const QString firstAddress = first.host();
    const QString secondAddress = second.host();
    // Two answers, one for each connect below.
    rig.listPeers({{QStringLiteral("mac-a"), firstAddress}, {macB, secondAddress}}, 2);
    platform::ModelTask<> session = remote.connect(rowOf(QStringLiteral("mac-a"), QStringLiteral("Laptop")));
    ASSERT_TRUE(first.accepted());
    first.send(welcomeMessage(QStringLiteral("Laptop")));
    ASSERT_TRUE(first.received(Kind::attach));
    ASSERT_EQ(remote.controlledDeviceID(), QStringLiteral("mac-a"));

    platform::ModelTask<> next = remote.connect(rowOf(macB, QStringLiteral("Studio")));
    // The old session is over before the second host is looked at. The second connect does this
    // itself; the test never calls disconnect in between.
    ASSERT_TRUE(first.ended());
    EXPECT_EQ(first.kinds(), (QStringList{"hello", "attach", "detach:disconnect"}));
    ASSERT_EQ(told.ended.size(), 1u);
    EXPECT_EQ(told.ended.front(), QStringLiteral("disconnect"));
    testing_support::waitFor(std::move(session));
    ASSERT_TRUE(second.accepted());
    ASSERT_TRUE(second.received(Kind::hello));
    EXPECT_EQ(remote.connectingDeviceID(), macB);
    EXPECT_EQ(remote.controlledDeviceID(), std::nullopt);
    // Still the one end, from the first session; the attempt now under way has added none.
    EXPECT_EQ(told.ended.size(), 1u);
    endSession(remote, std::move(next));
}
