// The hosting switch, the control listener and the tracking of service and node states, against the
// stand-in service and engine.
#include "OrvaneRemoteRig.h"

#include "EngineFolderSupport.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QSignalSpy>

using namespace host_rig;
using tavrin::RemoteNodeState;
using tavrin::RemoteServiceState;
using List = RemoteMacListState::Case;

namespace {

// The three texts are matched against whole log entries, through `contains`, `indexOf` and
// `logCount`, so a change of wording or of the port in the logged text needs the same change here.
const QString opening = QStringLiteral("Opening the control listener on port 47221.");
const QString open = QStringLiteral("Control listener is open on port 47221. It accepts connections on the node's tailnet addresses only.");
const QString notOpened = QStringLiteral("Control listener not opened. The node has no session handle yet. The next node state tries once.");

} // namespace

// The switch goes on before anything is started, so the listener can open neither at once nor at
// its first try; it has to follow from the node coming up later.
TEST(OrvaneRemoteHosting, TheListenerOpensOnceTheServiceIsActiveOnTheTailnetAddressOnly)
{
    HostRig rig;
    // Made before the switch is first touched, so the count of one further down covers the failed
    // tries and the second switching on as well.
    QSignalSpy listening(rig.remote.get(), &OrvaneRemote::listeningChanged);
    rig.remote->setHostingEnabled(true);
    // The record is read back from its file rather than from the object, and before `start`, so
    // saving may not wait for the service.
    EXPECT_TRUE(RemoteAccessRecord::load(rig.recordPath()).hostingEnabled) << "saved at once";
    EXPECT_TRUE(rig.logs(QStringLiteral("Allow remote control on. This switch opens the control listener on port 47221. It does not start the tailnet "
                                        "node. The node stays down while remote.enabled is off, and Tavrin admin then shows no connection.")));
    // Read with no turn of the event loop since the switch went on: the switch by itself creates
    // no listen task.
    EXPECT_FALSE(rig.remote->hasListenTask()) << "the service is not active";
    EXPECT_FALSE(rig.logged->contains(opening));

    // The node held in its start, without a session handle: the tries made meanwhile open nothing.
    testing_support::nodenet::setFaults({.hangUp = true});
    const auto unheld = qScopeGuard([] { testing_support::nodenet::setFaults({}); });
    rig.remote->start(rig.account->account());
    // The hold may end only after this line was logged; otherwise the node could be up before a
    // try was made, and the refused try would go untested.
    ASSERT_TRUE(spinUntil([&] { return rig.logged->contains(notOpened); }));
    EXPECT_FALSE(rig.remote->listening());
    // The fault is taken back before the held calls are let go, so no call is released while the
    // fault is still set.
    testing_support::nodenet::setFaults({});
    testing_support::nodenet::releaseHangs();
    // The switch is not touched again from here on. The node coming up has to bring the second try
    // by itself.
    ASSERT_TRUE(spinUntil([&] { return rig.remote->nodeState() && rig.remote->nodeState()->isUp(); }));
    ASSERT_TRUE(spinUntil([&] { return rig.remote->listening(); }));
    EXPECT_TRUE(rig.logged->contains(opening));
    EXPECT_EQ(rig.logCount(open), 1);
    // `indexOf` gives -1 for a missing line, so this comparison means something only because
    // `notOpened` was waited for and `open` was counted just above.
    EXPECT_LT(rig.logged->indexOf(notOpened), rig.logged->indexOf(open));
    EXPECT_EQ(rig.remote->listState(), RemoteMacListState(List::onNetwork));

    EXPECT_EQ(rig.dialPlain(QStringLiteral("127.0.0.1"), RemoteControl::port), -1) << "on the node's own address only";
    const int tailnet = rig.dialPlain(rig.hostAddress(), RemoteControl::port);
    EXPECT_GE(tailnet, 0) << rig.hostAddress().toStdString();
    ::close(tailnet);

    // On twice: one listener.
    rig.remote->setHostingEnabled(true);
    // Gives work queued by the second switching on a turn. Without it the count could stay at one
    // merely because nothing had run yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.logCount(open), 1);
    EXPECT_EQ(listening.count(), 1);

    // Off: the port closes and nothing is logged for the ended accept.
    const qsizetype before = rig.logged->size();
    // The next two checks follow without a turn of the event loop, so the listening flag and the
    // listen task must both be gone when this call returns.
    rig.remote->setHostingEnabled(false);
    EXPECT_FALSE(rig.remote->listening());
    EXPECT_FALSE(rig.remote->hasListenTask());
    // The socket itself may close later than the flag changes, hence the polling: dialling is
    // repeated until it gives -1.
    ASSERT_TRUE(spinUntil([&] { return rig.dialPlain(rig.hostAddress(), RemoteControl::port) == -1; }));
    // One new line is allowed for the switch going off. A second one, such as an error from the
    // accept that was cut short, fails the test, and the message prints just the lines added since
    // `before`.
    EXPECT_EQ(rig.logged->size(), before + 1) << rig.logged->mid(before).join('\n').toStdString();
}

TEST(OrvaneRemoteHosting, SwitchingOffAndOnAtOnceKeepsTheNewListener)
{
    HostRig rig;
    ASSERT_TRUE(rig.hostUp());
    // The stopped listen task ends after the new one started, for the same node: it must leave the new one be.
    rig.remote->setHostingEnabled(false);
    // Follows the switching off with no event loop turn between. A turn here could let the first
    // task finish beforehand, and the overlap this test is about would not arise.
    rig.remote->setHostingEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return rig.remote->listening(); }));
    // `hostUp` already logged the line once, so a count of two shows that a second listener was
    // opened and the first was not simply kept.
    ASSERT_TRUE(spinUntil([&] { return rig.logCount(open) == 2; }));
    // That something does not happen cannot be waited for, so a fixed number of turns gives the
    // old task's end the time to do its harm.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_TRUE(rig.remote->hasListenTask());
    EXPECT_TRUE(rig.remote->listening());
    // Both listeners have the same address and port and therefore the same socket path. Dialling
    // shows that closing the old one did not take the path away from the new one, which the two
    // flags alone would not reveal.
    const int tailnet = rig.dialPlain(rig.hostAddress(), RemoteControl::port);
    EXPECT_GE(tailnet, 0);
    ::close(tailnet);
}

// No private runtime folder, a home too deep for socket paths, and the folder of the old fixed name in
// the temporary folder made beforehand by another user: remote control starts all the same, in a folder of
// its own, and admits its approved controller.
TEST(OrvaneRemoteHosting, WithoutARuntimeFolderAndTheOldFolderNameTakenRemoteControlStillStarts)
{
    testing_support::EngineFolderScratch places;
    ASSERT_TRUE(places.scratch.isValid());
    // "home/" and the 60 letters are 65 characters, to which the scratch folder in front and the
    // socket's name behind are added, while a Unix socket path on Linux has room for 108 bytes.
    const QString home = places.made(QStringLiteral("home/") + QString(60, QLatin1Char('h')), 0700);
    orvane::tailnet::useBaseFolderPlaces(orvane::tailnet::BaseFolderPlaces{places.missing, home, places.temporary});
    // Ends after the rig, whose nodes live in the folder.
    struct Restore {
        // The places are set for the whole process, so later tests would inherit them;
        // `std::nullopt` takes the override back.
        ~Restore() { orvane::tailnet::useBaseFolderPlaces(std::nullopt); }
    } restore;
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    // The same id is claimed by the controller's identity token below. The approval is stored in
    // advance, so the welcome has to come without anybody answering an alert.
    record.approve(QStringLiteral("ctrl-approved"), QString());
    HostRig rig({.record = record});
    ASSERT_TRUE(rig.hostUp()) << rig.logged->join('\n').toStdString();
    const QString base = orvane::tailnet::baseFolder();
    // The prefix alone would not rule out the folder that was already taken, so the two paths are
    // compared as well.
    EXPECT_TRUE(base.startsWith(places.temporary + QStringLiteral("/orvane-loopnet-")) && base != places.squatted) << base.toStdString();
    Controller &controller = rig.controller({QStringLiteral("ctrl-approved")});
    // A failed identity check does not throw here: `prove` catches it, closes the connection and
    // marks the reading as ended. The welcome awaited below is what shows that the host admitted
    // this controller.
    controller.connect(rig.hostAddress());
    controller.hello();
    EXPECT_TRUE(controller.received(RemoteMessage::Kind::welcome)) << controller.kinds().join(' ').toStdString();
    EXPECT_TRUE(QDir(places.squatted).isEmpty()) << "nothing of ours in the other user's folder";
}

// `listState` is called with both states as arguments, so the table needs no rig, no node and no
// event loop.
TEST(OrvaneRemoteTracking, TheListStateFollowsTheServiceAndTheNode)
{
    const auto active = RemoteServiceState::active({});
    // While the service is active the node's state picks the case; otherwise the service's state
    // does. A degraded node is told apart by its reason: "health: x" still counts as on the
    // network, whereas "relay lost" and an empty reason give reconnecting. Of the refusals, an
    // unknown and a forbidden device have cases of their own, and the other two listed become a
    // failure carrying the service's code.
    const struct {
        RemoteServiceState service;
        // Empty when no node state has been observed, which under an active service reads the same
        // as an idle node: connecting.
        std::optional<RemoteNodeState> node;
        RemoteMacListState list;
    } rows[] = {
        {active, std::nullopt, RemoteMacListState(List::connecting)},
        {active, RemoteNodeState::up(QStringLiteral("127.77.0.1"), std::nullopt), RemoteMacListState(List::onNetwork)},
        {active, RemoteNodeState::degraded(QStringLiteral("health: x")), RemoteMacListState(List::onNetwork)},
        {active, RemoteNodeState::degraded(QStringLiteral("relay lost")), RemoteMacListState(List::reconnecting)},
        {active, RemoteNodeState::degraded(QString()), RemoteMacListState(List::reconnecting)},
        {active, RemoteNodeState::failed(QStringLiteral("no route")), RemoteMacListState::failed(QStringLiteral("no route"))},
        {active, RemoteNodeState::idle(), RemoteMacListState(List::connecting)},
        {active, RemoteNodeState::joining(), RemoteMacListState(List::connecting)},
        {active, RemoteNodeState::starting(), RemoteMacListState(List::connecting)},
        {active, RemoteNodeState::repairing(), RemoteMacListState(List::connecting)},
        {active, RemoteNodeState::poisoned(), RemoteMacListState(List::quitAndReopen)},
        {active, RemoteNodeState::leaked(), RemoteMacListState(List::quitAndReopen)},
        {RemoteServiceState::unavailable(tavrin::RemoteRefusal::deviceUnknown), RemoteNodeState::idle(), RemoteMacListState(List::notCheckedIn)},
        {RemoteServiceState::unavailable(tavrin::RemoteRefusal::deviceForbidden), std::nullopt, RemoteMacListState(List::deviceForbidden)},
        {RemoteServiceState::unavailable(tavrin::RemoteRefusal::rateLimited), std::nullopt, RemoteMacListState::failed(QStringLiteral("REMOTE_RATE_LIMITED"))},
        {RemoteServiceState::unavailable(tavrin::RemoteRefusal::guestsDisabled), std::nullopt,
         RemoteMacListState::failed(QStringLiteral("REMOTE_GUESTS_DISABLED"))},
        {RemoteServiceState(RemoteServiceState::Case::inactive), RemoteNodeState::idle(), RemoteMacListState(List::signInToSeeMacs)},
        {RemoteServiceState(RemoteServiceState::Case::starting), std::nullopt, RemoteMacListState(List::connecting)},
        {RemoteServiceState(RemoteServiceState::Case::needsSignIn), std::nullopt, RemoteMacListState(List::signInAgain)},
        {RemoteServiceState(RemoteServiceState::Case::awaitingMembership), std::nullopt,
         RemoteMacListState::failed(QStringLiteral("This computer is waiting for a membership it does not use."))},
        {RemoteServiceState(RemoteServiceState::Case::disabled), std::nullopt, RemoteMacListState(List::disabled)},
        {RemoteServiceState(RemoteServiceState::Case::revoked), std::nullopt, RemoteMacListState::failed(QStringLiteral("Remote access for this computer was revoked."))},
        {RemoteServiceState(RemoteServiceState::Case::storageUnavailable), std::nullopt, RemoteMacListState(List::storageUnavailable)},
    };
    for (const auto &row : rows) {
        // A failure would otherwise point at the same line whichever row caused it; the trace
        // names the pair of states.
        SCOPED_TRACE((row.service.description() + " / " + OrvaneRemote::nodeLogText(row.node)).toStdString());
        EXPECT_EQ(OrvaneRemote::listState(row.service, row.node), row.list);
    }
    // `active` holds an empty value here, and the text accordingly says that the account realm is
    // not named yet.
    EXPECT_EQ(OrvaneRemote::serviceLogText(active), QStringLiteral("Remote service active. Realms: the account realm is not named until the first join. The "
                                                                   "node is supervised from here and appears in Tavrin admin once it is up."));
    // An address is passed in on purpose: comparing the whole text shows that it does not get into
    // the log.
    EXPECT_EQ(OrvaneRemote::nodeLogText(RemoteNodeState::up(QStringLiteral("127.77.0.1"), std::nullopt)),
              QStringLiteral("up. It should appear in Tavrin admin. Addresses are not logged."));
}

TEST(OrvaneRemoteTracking, ARefusalOfTheServiceIsAFailedListAndOneLogLine)
{
    // The refusal as the service's stream gives it, twice in a row.
    QTemporaryDir root;
    // Declared before the controller, which logs into it by reference, so it still exists while
    // the controller is torn down.
    QStringList lines;
    // Without a client, a device or an account model, and in `Mode::off`, the states reach this
    // controller just through `applyServiceState`.
    OrvaneRemote remote(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::off, std::nullopt, std::nullopt, nullptr,
                        [&lines](const QString &line) { lines << line; });
    for (int twice = 0; twice < 2; ++twice) remote.applyServiceState(RemoteServiceState::unavailable(tavrin::RemoteRefusal::rateLimited));
    EXPECT_EQ(remote.listState(), RemoteMacListState::failed(QStringLiteral("REMOTE_RATE_LIMITED")));
    EXPECT_EQ(lines.count(QStringLiteral("Remote service unavailable (REMOTE_RATE_LIMITED). The node is not started. Tavrin admin shows no connection. "
                                         "The next account update asks again.")),
              1);
    testing_support::waitFor(remote.stop());

    // The stand-in service refusing this device: the real stream brings the state.
    HostRig rig;
    // Scripted before `start`, so that the refusal is waiting when the service asks for its
    // status.
    rig.standIn.script("GET", QStringLiteral("remote/status"), {orvane::services::RemoteStandIn::refusal(403, "REMOTE_SPONSORSHIP_DISABLED")});
    rig.remote->start(rig.account->account());
    ASSERT_TRUE(spinUntil([&] { return rig.remote->listState() == RemoteMacListState::failed(QStringLiteral("REMOTE_SPONSORSHIP_DISABLED")); }))
        << rig.logged->join('\n').toStdString();
    // Counted without a further wait: once the list shows the failure, its log line must have been
    // written.
    EXPECT_EQ(rig.logCount(QStringLiteral("Remote service unavailable (REMOTE_SPONSORSHIP_DISABLED). The node is not started. Tavrin admin shows no "
                                          "connection. The next account update asks again.")),
              1);
    // A refused service must not leave a task behind that goes on asking for a node.
    EXPECT_FALSE(rig.remote->hasNodeTask());
}

TEST(OrvaneRemoteTracking, LeavingTheActiveStateWhileControllingClosesTheConnection)
{
    // The sample controller controls a Mac; the state comes as the service's stream would give it.
    QTemporaryDir root;
    QStringList lines;
    OrvaneRemote remote(QUrl::fromLocalFile(root.path()), OrvaneRemote::Mode::sample, std::nullopt, std::nullopt, nullptr,
                        [&lines](const QString &line) { lines << line; });
    // Two layers: the outer one tells whether the callback ran at all, the inner one is the reason
    // it gave, which may itself be absent.
    std::optional<std::optional<QString>> ended;
    remote.onControllerEnded = [&ended](const std::optional<QString> &reason) { ended = reason; };
    // The precondition of the test: without a controlled device there would be no connection for
    // the state change to close.
    ASSERT_TRUE(remote.controlledDeviceID());
    for (int twice = 0; twice < 2; ++twice) remote.applyServiceState(RemoteServiceState(RemoteServiceState::Case::needsSignIn));
    EXPECT_EQ(lines.count(QStringLiteral("Remote service needs sign-in. Nodes are stopped and their saved identity is kept. Tavrin admin shows no live "
                                         "connection.")),
              1)
        << "a state repeated logs once";
    // The notice, the list state and the node are read before the event loop turns, so they must
    // change within `applyServiceState`. The callback is waited for further down, as it may arrive
    // later.
    EXPECT_EQ(remote.notice(), QStringLiteral("The connection closed."));
    EXPECT_EQ(remote.listState(), RemoteMacListState(List::signInAgain));
    EXPECT_EQ(remote.nodeState(), std::nullopt);
    EXPECT_FALSE(remote.hasNodeTask());
    ASSERT_TRUE(spinUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(*ended, QStringLiteral("dropped"));
    EXPECT_FALSE(remote.controlledDeviceID());
    testing_support::waitFor(remote.stop());
}

TEST(OrvaneRemoteTracking, ANodeStreamThatEndsIsFollowedAgainThreeTimes)
{
    // Each subscription is let go by its reader at once: the node's stream gives its current state and ends.
    host_rig::Setup setup;
    // Stands in for the way the controller subscribes to a node's states. The node is a real one
    // and comes up as usual; just the stream handed to the controller is cut short.
    setup.nodeStates = [](std::shared_ptr<tavrin::RemoteNode> node) -> QCoro::Task<tavrin::StateBroadcaster<RemoteNodeState>::Subscription> {
        auto subscribing = node->stateStream();
        auto subscription = co_await subscribing;
        // Cancelled before it is handed over, so the controller cannot see a second state through
        // it.
        subscription.cancel();
        co_return subscription;
    };
    HostRig rig(setup);
    const QString ended = QStringLiteral("Remote node state stream ended. The node was dropped. Orvane asks for the node again while the service stays active.");
    rig.remote->start(rig.account->account());
    // Four endings: the first subscription and one for each of the three restarts, 1 + 3.
    ASSERT_TRUE(spinUntil([&] { return rig.logCount(ended) == 4; })) << rig.logged->join('\n').toStdString();
    // Time for a fifth ending to show up, were there a fourth restart.
    for (int turn = 0; turn < 200; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(rig.logCount(ended), 4);
    EXPECT_EQ(rig.remote->nodeRestarts(), 3);
    // The service is still active, so it was the limit on restarts that ended the asking, not a
    // change of the service's state.
    EXPECT_EQ(rig.remote->serviceState().value(), RemoteServiceState::Case::active);
}
