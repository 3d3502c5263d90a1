// The controlling side's session after its hello: what each answer of the host does to this computer's
// state, what reaches the application, and what the mirror sends back; the host is scripted on the
// stand-in tailnet.
#include "OrvaneRemoteRig.h"

#include "OrvanePresentation/Remote/RemoteRevisionTracker.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QDir>

using namespace host_rig;
using Kind = RemoteMessage::Kind;

namespace {

// The scripted host's device id. The peer list, the row to connect to and the checks on the
// controlled device must all use the same one.
const QString hostB = QStringLiteral("mac-b");

// The controller under test (the rig's own) in a session with a scripted host that has its hello.
struct Session {
    // Declared first and so destroyed last: the controller inside outlives the lists below, which
    // its hooks write to. The destructor therefore has to unhook them before the members go.
    HostRig rig;
    // Null until introduced() has started the rig, so a test must not touch it earlier. It plays
    // the host's part here, although its type is called Controller.
    Controller *mac = nullptr;
    // The running connection attempt. Empty before introduced() and again after finished(), which
    // is how the destructor knows whether a session is left to end.
    std::optional<platform::ModelTask<>> attempt;
    // One entry for each time the hook ran. An end without a reason still adds an entry, so the
    // size tells "not called" apart from "called with no reason".
    std::vector<std::optional<QString>> ended;
    QStringList lost; // what the window was told when the host ended or dropped the session
    QStringList welcomed;
    std::vector<RemoteMessage> messages;
    std::vector<RemoteInbound::TerminalOutput> output;

    // The hooks capture this, so a Session has to stay where it was built. They are set before the
    // rig starts, so nothing the session reports can be missed.
    Session()
    {
        OrvaneRemote &remote = *rig.remote;
        remote.onControllerEnded = [this](const std::optional<QString> &reason) { ended.push_back(reason); };
        remote.onControllerLost = [this](const QString &text) { lost << text; };
        remote.onControllerWelcome = [this](const QString &name) { welcomed << name; };
        remote.onControllerMessage = [this](const RemoteMessage &message) { messages.push_back(message); };
        remote.onTerminalOutput = [this](const QUuid &tab, const QByteArray &bytes) { output.push_back({{tab, bytes}}); };
    }
    ~Session()
    {
        // The hooks go first, because ending the attempt may report an end, and a test that is
        // over should record nothing more. After finished() no attempt is left and the last step
        // is skipped.
        OrvaneRemote &remote = *rig.remote;
        remote.onControllerEnded = nullptr;
        remote.onControllerLost = nullptr;
        remote.onControllerWelcome = nullptr;
        remote.onControllerMessage = nullptr;
        remote.onTerminalOutput = nullptr;
        if (attempt) endSession(remote, std::move(*attempt));
    }

    // True once the host has the hello.
    bool introduced()
    {
        // The order matters: the rig must be up before a peer can join, and the peer must be
        // listed under its address before the row for it is connected. The return value covers the
        // later steps too: false if the connection is not accepted or no hello arrives.
        if (!rig.startUp()) return false;
        mac = &rig.controller({hostB});
        rig.listPeers({{hostB, mac->host(), QStringLiteral("orvane-mac"), true, false, QStringLiteral("Studio")}});
        attempt.emplace(rig.remote->connect(RemoteMacRow{hostB, QStringLiteral("node-b"), QStringLiteral("Studio"), QStringLiteral("Mac14,2"),
                                                         QStringLiteral("15.4"), QStringLiteral("2.0"), true, false, QStringLiteral("orvane-mac")}));
        return mac->accepted() && mac->received(Kind::hello);
    }
    bool welcomedAs(const QString &name = QStringLiteral("Studio"))
    {
        // The controller answers a welcome with attach, so once attach has arrived the welcome has
        // been dealt with and a test may check its effects without waiting again.
        mac->send(welcomeMessage(name));
        return mac->received(Kind::attach);
    }
    // Waits for the session to end.
    void finished()
    {
        if (attempt) testing_support::waitFor(std::move(*attempt));
        // Moving the task out leaves the optional still holding a moved-from value. Without the
        // reset the destructor would try to end that one as well.
        attempt.reset();
    }
    // The state after any end: nobody connecting, nobody controlled, not ready. The checks are not
    // fatal, so all three report and the calling test goes on.
    void expectCleared()
    {
        EXPECT_EQ(rig.remote->connectingDeviceID(), std::nullopt);
        EXPECT_EQ(rig.remote->controlledDeviceID(), std::nullopt);
        EXPECT_FALSE(rig.remote->controllerReady());
    }
};

RemoteMessage withReason(Kind kind, const std::optional<QString> &reason)
{
    RemoteMessage message(kind);
    message.reason = reason;
    return message;
}

// Revision and computer name are all these tests look at; the other fields keep their defaults.
RemoteWorkspaceSnapshot snapshotAt(std::uint64_t revision)
{
    RemoteWorkspaceSnapshot snapshot;
    snapshot.revision = revision;
    snapshot.computerName = QStringLiteral("Studio");
    return snapshot;
}

} // namespace

TEST(OrvaneRemoteControllerLoop, AHostThatAskedItsUserAndThenClosedLeavesTheApprovalUnanswered)
{
    Session session;
    ASSERT_TRUE(session.introduced());
    session.mac->send(RemoteMessage(Kind::approveWait));
    // Waits until the request for approval has taken effect before the host closes. The text
    // expected at the end depends on the controller having been in that waiting state.
    ASSERT_TRUE(spinUntil([&] { return session.rig.remote->notice() == QStringLiteral("Waiting for approval."); }));
    EXPECT_EQ(session.rig.remote->connectingDeviceID(), hostB);
    session.mac->close();
    session.finished();
    EXPECT_EQ(session.rig.remote->notice(), QStringLiteral("Approval was not answered."));
    ASSERT_EQ(session.ended.size(), 1u);
    // The end is reported as "dropped" although no welcome ever came, in contrast to a denial,
    // which reports no end at all.
    EXPECT_EQ(session.ended.front(), QStringLiteral("dropped"));
    session.expectCleared();
    EXPECT_TRUE(session.welcomed.isEmpty());
}

// Covers how the notice is chosen. A reason the controller does not know reads like a plain
// refusal, and for unsupportedVersion the host's own message wins: with "Update both." that text
// is shown, without a message updateShownText is.
TEST(OrvaneRemoteControllerLoop, ADenialShowsItsReasonAndEndsWithoutTellingTheApplication)
{
    const struct {
        std::optional<QString> reason;
        std::optional<QString> message;
        QString notice;
    } cases[] = {
        {QStringLiteral("something new"), std::nullopt, QStringLiteral("Studio refused this connection.")},
        {QStringLiteral("approvalRefused"), std::nullopt, QStringLiteral("Studio refused this connection.")},
        {QStringLiteral("alreadyControlled"), std::nullopt, QStringLiteral("Studio is already controlled.")},
        {QStringLiteral("hostingOff"), std::nullopt, QStringLiteral("Studio is on the network and is not accepting remote control.")},
        {QStringLiteral("unsupportedVersion"), QStringLiteral("Update both."), QStringLiteral("Update both.")},
        {QStringLiteral("unsupportedVersion"), std::nullopt, OrvaneRemote::updateShownText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        Session session;
        ASSERT_TRUE(session.introduced());
        RemoteMessage denied = withReason(Kind::denied, c.reason);
        denied.message = c.message;
        session.mac->send(denied);
        session.finished();
        EXPECT_EQ(session.rig.remote->notice(), c.notice);
        // A denied attempt never became a session, so the hook for its end stays silent and the
        // notice is the one place where the user learns of it.
        EXPECT_TRUE(session.ended.empty());
        EXPECT_TRUE(session.mac->ended()) << "the connection is closed";
        session.expectCleared();
        // A refusal is an ordinary answer and its text stays out of the log.
        EXPECT_FALSE(session.rig.logged->contains(c.notice));
    }
}

TEST(OrvaneRemoteControllerLoop, AWelcomeWithANameSavesItRetitlesTheRowAndAttaches)
{
    // Runs the same welcome twice, once with a settings file that can be replaced and once
    // without, to show that a failed save costs the stored name and not the connection.
    for (const bool unwritable : {false, true}) {
        SCOPED_TRACE(unwritable ? "the settings cannot be saved" : "saved");
        Session session;
        ASSERT_TRUE(session.introduced());
        OrvaneRemote &remote = *session.rig.remote;
        // Fatal, because front() on an empty list is undefined.
        ASSERT_EQ(remote.rows().size(), 1);
        EXPECT_EQ(remote.rows().front().title, QStringLiteral("Studio"));
        // A folder where the file goes: replacing it fails.
        if (unwritable) ASSERT_TRUE(QDir().mkpath(remote.recordPath()));
        ASSERT_TRUE(session.welcomedAs(QStringLiteral("Studio Pro")));
        EXPECT_EQ(session.welcomed, QStringList{"Studio Pro"});
        EXPECT_EQ(remote.controlledDeviceID(), hostB);
        EXPECT_EQ(remote.connectingDeviceID(), std::nullopt);
        // Row and record take the new name in both passes, so the change in memory does not wait
        // on the save.
        EXPECT_EQ(remote.rows().front().title, QStringLiteral("Studio Pro"));
        EXPECT_EQ(remote.record().names.value(hostB), QStringLiteral("Studio Pro"));
        // One notice is shown at a time, and the failed save takes the place of the connected
        // text.
        if (unwritable) {
            EXPECT_EQ(remote.notice(), QStringLiteral("Remote access settings could not be saved."));
        } else {
            EXPECT_EQ(remote.notice(), QStringLiteral("Connected to Studio Pro."));
            EXPECT_EQ(RemoteAccessRecord::load(remote.recordPath()).names.value(hostB), QStringLiteral("Studio Pro"));
        }
        // The session goes on either way.
        RemoteMessage snapshot(Kind::snapshot);
        snapshot.snapshot = snapshotAt(1);
        session.mac->send(snapshot);
        ASSERT_TRUE(spinUntil([&] { return session.messages.size() == 1; }));
        EXPECT_TRUE(session.ended.empty());
    }
}

TEST(OrvaneRemoteControllerLoop, TheHostsDetachEndsTheSessionWithItsReason)
{
    // The reason picks the notice, and one the controller does not know falls back to the plain
    // text for a closed connection. The hook still gets the host's own word, so "something new"
    // reaches the application unchanged.
    const struct {
        std::optional<QString> reason;
        QString notice;
    } cases[] = {
        {QStringLiteral("revoke"), QStringLiteral("Studio ended control and removed approval.")},
        // Only a newer connection of this same computer replaces a session.
        {QStringLiteral("replaced"), QStringLiteral("A newer connection from this computer to Studio replaced this one.")},
        {QStringLiteral("hostingOff"), QStringLiteral("Studio stopped allowing remote control.")},
        {QStringLiteral("something new"), QStringLiteral("The connection closed.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notice.toStdString());
        Session session;
        ASSERT_TRUE(session.introduced());
        ASSERT_TRUE(session.welcomedAs());
        // Noted before the detach to show that the end of a session leaves the generation as it
        // is.
        const qint64 generation = session.rig.remote->controllerGeneration();
        session.mac->send(withReason(Kind::detach, c.reason));
        session.finished();
        EXPECT_EQ(session.rig.remote->notice(), c.notice);
        ASSERT_EQ(session.ended.size(), 1u);
        EXPECT_EQ(session.ended.front(), c.reason) << "passed on as it came";
        // The window gets the notice word for word, except when it is closedText: that does not
        // say which computer is meant, so the window is given a sentence with the host's name.
        EXPECT_EQ(session.lost, QStringList{c.notice == OrvaneRemote::closedText ? QStringLiteral("The connection to Studio closed.") : c.notice})
            << "the window says so too";
        EXPECT_EQ(session.rig.remote->controllerGeneration(), generation);
        session.expectCleared();
        EXPECT_TRUE(session.mac->ended());
    }
}

TEST(OrvaneRemoteControllerLoop, ASessionEndedHereTellsTheWindowNothing)
{
    Session session;
    ASSERT_TRUE(session.introduced());
    ASSERT_TRUE(session.welcomedAs());
    session.rig.remote->disconnect();
    // Waits on the hook instead of calling finished(), so the attempt is still held and the
    // destructor ends it.
    ASSERT_TRUE(spinUntil([&] { return session.ended.size() == 1; }));
    EXPECT_EQ(session.ended.front(), QStringLiteral("disconnect"));
    EXPECT_TRUE(session.lost.isEmpty());
}

TEST(OrvaneRemoteControllerLoop, AConnectionThatClosesOrCarriesWhatCannotBeReadEndsTheSession)
{
    // The length is passed because the data starts with a zero byte. Built from the literal alone,
    // the array would stop there and be empty, and the table below would take it for a host that
    // closes.
    QByteArray unknownKind("\x00\x00\x00\x02\x09x", 6);
    // A complete frame with readable JSON, so the version number is the one thing wrong with it
    // and the notice can ask for an update.
    const QByteArray laterVersion = RemoteFrame(RemoteFrame::Kind::json, R"({"kind":"ping","v":2})").encoded();
    // A refusal must say why; one that does not is not a message of this protocol.
    const QByteArray reasonless = RemoteFrame(RemoteFrame::Kind::json, R"({"kind":"denied","v":1})").encoded();
    const struct {
        const char *what;
        QByteArray bytes; // empty: the host closes
        QString notice;
        bool logged;
    } cases[] = {
        {"closed after the welcome", {}, QStringLiteral("The connection closed."), false},
        {"a frame of an unknown kind", unknownKind, QStringLiteral("The remote session closed."), true},
        {"another protocol version", laterVersion, OrvaneRemote::updateShownText, true},
        {"a denial without a reason", reasonless, QStringLiteral("The remote session closed."), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Session session;
        ASSERT_TRUE(session.introduced());
        ASSERT_TRUE(session.welcomedAs());
        // Empty bytes stand for a close. Anything else goes out raw, because these are frames the
        // ordinary send would have no message for.
        if (c.bytes.isEmpty()) session.mac->close();
        else session.mac->sendRaw(c.bytes);
        session.finished();
        EXPECT_EQ(session.rig.remote->notice(), c.notice);
        // A host that closes is normal and leaves no such line in the log, while the three
        // unreadable inputs log the same text that the notice shows.
        EXPECT_EQ(session.rig.logged->contains(c.notice), c.logged);
        ASSERT_EQ(session.ended.size(), 1u);
        // All four rows end as "dropped"; the cause shows in the notice and not in the reason
        // handed to the application.
        EXPECT_EQ(session.ended.front(), QStringLiteral("dropped"));
        EXPECT_EQ(session.lost, QStringList{c.notice == OrvaneRemote::closedText ? QStringLiteral("The connection to Studio closed.") : c.notice})
            << "the window says so too";
        session.expectCleared();
    }
}

TEST(OrvaneRemoteControllerLoop, WhatAHostHasNoBusinessSendingIsIgnored)
{
    Session session;
    ASSERT_TRUE(session.introduced());
    ASSERT_TRUE(session.welcomedAs());
    const QUuid tab = QUuid::createUuid();
    // These kinds belong to the other direction or to keep-alive. None may reach the application,
    // change the state or draw an answer.
    for (const Kind kind : {Kind::ping, Kind::pong, Kind::hello, Kind::attach, Kind::resync, Kind::subscribeTerminal, Kind::unsubscribeTerminal}) {
        RemoteMessage message(kind);
        // The name makes a mistake visible: were this hello handled like a welcome, "Intruder"
        // would turn up in the welcomed list or in the notice.
        if (kind == Kind::hello) message.computerName = QStringLiteral("Intruder");
        if (kind == Kind::subscribeTerminal || kind == Kind::unsubscribeTerminal) message.tab = tab;
        session.mac->send(message);
    }
    RemoteMessage action(Kind::action);
    action.id = QStringLiteral("A1");
    action.name = QStringLiteral("selectProject");
    session.mac->send(action);
    // Terminal input from a host is dropped while output for the same tab is passed on, so exactly
    // one entry with "42" may appear.
    session.mac->sendRaw(RemoteFrame::terminalInput(tab, "ls\n").encoded());
    session.mac->sendRaw(RemoteFrame::terminalOutput(tab, "42\r\n").encoded());
    RemoteMessage error(Kind::error);
    error.id = QStringLiteral("A1");
    // Sent last as a marker. Once the error has come through, the frames before it have been read
    // as well, so the checks that nothing happened are not made too early.
    session.mac->send(error);
    ASSERT_TRUE(spinUntil([&] { return session.messages.size() == 1; }));
    EXPECT_EQ(session.messages.front().kind, Kind::error);
    ASSERT_EQ(session.output.size(), 1u);
    EXPECT_EQ(session.output.front().terminal, tab);
    EXPECT_EQ(session.output.front().data, QByteArray("42\r\n"));
    EXPECT_EQ(session.rig.remote->controlledDeviceID(), hostB);
    EXPECT_EQ(session.rig.remote->notice(), QStringLiteral("Connected to Studio."));
    EXPECT_EQ(session.welcomed, QStringList{"Studio"});
    EXPECT_TRUE(session.ended.empty());
    EXPECT_EQ(session.mac->kinds(), (QStringList{"hello", "attach"})) << "no keep-alive is answered";
}

TEST(OrvaneRemoteControllerLoop, TheMirrorSendsOnlyWhileTheSessionHasIntroducedItself)
{
    Session session;
    OrvaneRemote &remote = *session.rig.remote;
    // Nothing is connected yet, so both of these must vanish and not be queued. The list of kinds
    // further down would show the action in front of the hello.
    RemoteMessage early(Kind::action);
    early.id = QStringLiteral("early");
    remote.sendToHost(early);
    remote.sendTerminalInput("early", QUuid::createUuid());
    ASSERT_TRUE(session.introduced());
    // Before the host welcomed this computer.
    RemoteMessage action(Kind::action);
    action.id = QStringLiteral("A1");
    action.name = QStringLiteral("stop");
    // Sending is allowed from the hello on and does not wait for the welcome, which is why
    // "action" stands before "attach" in the order checked below.
    remote.sendToHost(action);
    ASSERT_TRUE(session.mac->received(Kind::action));
    ASSERT_TRUE(session.welcomedAs());
    // The mirror's operations come through the window's link, with the hook the application installs.
    RemoteWorkspaceLink link;
    link.beginControlling(std::nullopt);
    // forwardRemoteAction gets two ways out: ordinary operations leave as a message through the
    // first, keystrokes as raw bytes with their tab through the second.
    link.onAction = [&](const RemoteWorkspaceAction &taken) {
        forwardRemoteAction(
            link, taken, [&](const RemoteMessage &message) { remote.sendToHost(message); },
            [&](const QByteArray &bytes, const QUuid &tab) { remote.sendTerminalInput(bytes, tab); });
    };
    const QUuid project = QUuid::createUuid();
    ASSERT_TRUE(link.intercept(RemoteWorkspaceAction::selectProject(project)));
    const QUuid tab = QUuid::createUuid();
    ASSERT_TRUE(link.intercept(RemoteWorkspaceAction::terminalInput(tab, "echo $((6*7))\n")));
    // Terminal input arrives as an item of its own and not as a RemoteMessage, so it has to be
    // searched for among everything the host has read.
    ASSERT_TRUE(spinUntil([&] {
        for (const RemoteInbound &item : session.mac->reading->items)
            if (std::holds_alternative<RemoteInbound::TerminalInput>(item.item)) return true;
        return false;
    }));
    // Points into the host's list of items. It is used before the next wait, because more items
    // arriving could move the list's storage.
    const RemoteInbound::TerminalInput *input = nullptr;
    for (const RemoteInbound &item : session.mac->reading->items)
        if (const auto *found = std::get_if<RemoteInbound::TerminalInput>(&item.item)) input = found;
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->terminal, tab);
    EXPECT_EQ(input->data, QByteArray("echo $((6*7))\n"));
    ASSERT_TRUE(spinUntil([&] { return session.mac->messages().size() == 4; }));
    EXPECT_EQ(session.mac->kinds(), (QStringList{"hello", "action", "attach", "action"}));
    EXPECT_EQ(session.mac->messages()[1].id, QStringLiteral("A1"));
    const RemoteMessage selected = session.mac->messages()[3];
    EXPECT_EQ(selected.name, QStringLiteral("selectProject"));
    // A UUID written without braces has 32 hex digits and 4 hyphens, which makes 36 characters;
    // the next check adds that the letters are upper case.
    EXPECT_EQ(selected.id->size(), 36) << "a fresh identifier for each action";
    EXPECT_EQ(selected.id, selected.id->toUpper());
    link.onAction = nullptr;

    // After the end nothing more leaves.
    session.mac->send(withReason(Kind::detach, QStringLiteral("disconnect")));
    session.finished();
    remote.sendToHost(action);
    remote.sendTerminalInput("late", tab);
    // There is no event to wait for when nothing should happen, so the loop is given 50 turns in
    // which a stray message could still arrive.
    for (int turn = 0; turn < 50; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(session.mac->kinds(), (QStringList{"hello", "action", "attach", "action"}));
}

TEST(OrvaneRemoteControllerLoop, AHostThatSkipsARevisionIsAskedForAFullSnapshotWhichThenApplies)
{
    Session session;
    OrvaneRemote &remote = *session.rig.remote;
    // The application's part: the tracker decides, a gap asks the host again.
    RemoteRevisionTracker tracker;
    std::vector<std::uint64_t> applied;
    // Takes the place of the hook that Session installed, so session.messages stays empty here and
    // applied is the record to look at.
    remote.onControllerMessage = [&](const RemoteMessage &message) {
        // A full snapshot carries its revision inside itself, a patch in the message's own field.
        // The tracker is handed whichever applies, or nothing if there is none.
        const std::optional<std::uint64_t> revision = message.kind == Kind::snapshot && message.snapshot ? std::optional(message.snapshot->revision)
                                                                                                          : message.revision;
        switch (tracker.step(message.kind, revision)) {
        case RemoteRevisionStep::reset:
        // Reading the revision without a check relies on the tracker answering reset or apply only
        // when it was given one.
        case RemoteRevisionStep::apply: applied.push_back(*revision); break;
        case RemoteRevisionStep::resync: remote.sendToHost(RemoteMessage(Kind::resync)); break;
        case RemoteRevisionStep::ignore: break;
        }
    };
    ASSERT_TRUE(session.introduced());
    ASSERT_TRUE(session.welcomedAs());
    RemoteMessage snapshot(Kind::snapshot);
    snapshot.snapshot = snapshotAt(1);
    session.mac->send(snapshot);
    // Revision 2 follows 1 and is applied. Revision 4 leaves out 3, so it is not applied and a
    // resync goes to the host, leaving 1 and 2 in the list.
    for (const std::uint64_t revision : {2, 4}) {
        RemoteMessage patch(Kind::patch);
        patch.revision = revision;
        patch.domains = QStringList{QStringLiteral("selection")};
        patch.snapshot = snapshotAt(revision);
        session.mac->send(patch);
    }
    ASSERT_TRUE(session.mac->received(Kind::resync));
    EXPECT_EQ(applied, (std::vector<std::uint64_t>{1, 2}));
    // Jumps from the last applied revision 2 straight to 5. A full snapshot needs no predecessor,
    // so the gap does not matter and no second resync is sent.
    snapshot.snapshot = snapshotAt(5);
    session.mac->send(snapshot);
    ASSERT_TRUE(spinUntil([&] { return applied.size() == 3; }));
    EXPECT_EQ(applied.back(), 5u);
    EXPECT_EQ(session.mac->kinds(), (QStringList{"hello", "attach", "resync"}));
    // The hook refers to the tracker and the list, which are destroyed before the session, so it
    // is removed while they still exist.
    remote.onControllerMessage = nullptr;
}
