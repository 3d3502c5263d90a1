// The host session with an admitted controller, and the ways this computer ends it.
#include "OrvaneRemoteRig.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace host_rig;
using Kind = RemoteMessage::Kind;

namespace {

// Builds the record a test hands to its rig: hosting is on and the listed devices are approved,
// "ctrl-plain" under the name "Named ctrl-plain". A controller with an approved ID gets its
// welcome without a question, while an ID left out, such as "ctrl-waiting" below, gets
// approveWait.
RemoteAccessRecord approvingNamed(QStringList devices)
{
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    for (const QString &device : devices) record.approve(device, QStringLiteral("Named ") + device);
    return record;
}

// The reason is free text, so a test can also send a word that the host has no special meaning
// for.
RemoteMessage detach(const QString &reason)
{
    RemoteMessage message(Kind::detach);
    message.reason = reason;
    return message;
}

} // namespace

TEST(OrvaneRemoteSession, EmptyNamesAndHostFactsTakeTheirDefaults)
{
    // The computer name and two of the device fields are left empty, so the welcome can only carry
    // fallback values.
    HostRig rig({.computerName = QString(),
                 .device = {hostDevice, QString(), QString(), QStringLiteral("en_US")},
                 .record = approvingNamed({QStringLiteral("ctrl-plain")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &peer = rig.controller({QStringLiteral("ctrl-plain")});
    peer.connect(rig.hostAddress());
    // A name made of nothing but format characters: nothing is left to show.
    peer.hello(QStringLiteral("\u200B\u202E"));
    ASSERT_TRUE(peer.received(Kind::welcome));
    const RemoteMessage welcome = peer.messages().front();
    EXPECT_EQ(welcome.computerName, QStringLiteral("Mac"));
    EXPECT_EQ(welcome.model, QStringLiteral("Mac"));
    EXPECT_EQ(welcome.osVersion, QStringLiteral("macOS"));
    // The name shown is the fallback, not the "Named ctrl-plain" held in the record: an approved
    // name does not fill in for an empty one in the hello.
    EXPECT_TRUE(spinUntil([&] { return rig.remote->hostControllerName() == QStringLiteral("Mac"); }));
}

TEST(OrvaneRemoteSession, TheControllersDetachRevokesOnlyWhenItSaysSo)
{
    // Only "revoke" takes the approval away. An unknown word ends the session just as "disconnect"
    // does and leaves the approval in place.
    const struct {
        const char *reason;
        bool approvedAfter;
    } cases[] = {{"revoke", false}, {"disconnect", true}, {"controllerQuit", true}, {"something new", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh rig for each reason, because the "revoke" case changes the record and the next
        // controller would be made to wait for approval.
        HostRig rig({.record = approvingNamed({QStringLiteral("ctrl-session")})});
        ASSERT_TRUE(rig.hostUp());
        Controller &peer = rig.controller({QStringLiteral("ctrl-session")});
        peer.connect(rig.hostAddress());
        peer.hello();
        ASSERT_TRUE(peer.received(Kind::welcome));
        // The welcome reaching the controller does not prove that the host has published the name
        // yet. Without this wait, the later check that the name is gone could pass before it was
        // ever set.
        ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName().has_value(); }));
        // Terminal output from a controller is dropped and the session goes on.
        peer.sendRaw(RemoteFrame::terminalOutput(QUuid::createUuid(), "not yours").encoded());
        peer.send(detach(QString::fromLatin1(c.reason)));
        ASSERT_TRUE(peer.ended());
        // The host does not answer a detach with one of its own, so the welcome stays the only
        // message.
        EXPECT_EQ(peer.kinds(), QStringList{"welcome"});
        ASSERT_TRUE(spinUntil([&] { return !rig.remote->hostControllerName(); }));
        EXPECT_EQ(rig.remote->hostLinkDeviceID(), std::nullopt);
        EXPECT_EQ(rig.remote->openDeviceID(), std::nullopt);
        // Both the live record and a copy loaded afresh from its file are checked, so a change
        // made only in memory would fail.
        EXPECT_EQ(rig.remote->record().isApproved(QStringLiteral("ctrl-session")), c.approvedAfter);
        EXPECT_EQ(RemoteAccessRecord::load(rig.recordPath()).isApproved(QStringLiteral("ctrl-session")), c.approvedAfter);
    }
}

TEST(OrvaneRemoteSession, HostingOffTellsTheAttachedAndTheWaitingControllerBeforeClosing)
{
    HostRig rig({.record = approvingNamed({QStringLiteral("ctrl-attached")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &attached = rig.controller({QStringLiteral("ctrl-attached")});
    attached.connect(rig.hostAddress());
    attached.hello();
    ASSERT_TRUE(attached.received(Kind::welcome));
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName().has_value(); }));
    QSignalSpy names(rig.remote.get(), &OrvaneRemote::hostControllerNameChanged);
    // Nothing waits between this call and the next check, so the name has to be cleared by the
    // time the call returns. The controller learns of it later, which is why its end is waited
    // for.
    rig.remote->setHostingEnabled(false);
    EXPECT_EQ(rig.remote->hostControllerName(), std::nullopt) << "the banner goes at once";
    ASSERT_TRUE(attached.ended());
    EXPECT_EQ(attached.kinds(), (QStringList{"welcome", "detach:hostingOff"}));

    // A controller still waiting for the answer hears the same, and the question goes away.
    rig.remote->setHostingEnabled(true);
    // The address is asked for only once the host listens again after being switched back on.
    ASSERT_TRUE(spinUntil([&] { return rig.remote->listening(); }));
    Controller &waiting = rig.controller({QStringLiteral("ctrl-waiting")});
    waiting.connect(rig.hostAddress());
    waiting.hello();
    ASSERT_TRUE(waiting.received(Kind::approveWait));
    ASSERT_NE(rig.alert(), nullptr);
    rig.remote->setHostingEnabled(false);
    ASSERT_TRUE(waiting.ended());
    EXPECT_EQ(waiting.kinds(), (QStringList{"approveWait", "detach:hostingOff"}));
    ASSERT_TRUE(spinUntil([&] { return !rig.remote->approvalPrompt().pending(); }));
    EXPECT_EQ(rig.remote->approvalPrompt().alert(), nullptr);
    // A question closed by switching hosting off must not be saved as a yes.
    EXPECT_FALSE(RemoteAccessRecord::load(rig.recordPath()).isApproved(QStringLiteral("ctrl-waiting")));
}

TEST(OrvaneRemoteSession, EndingControlAndRemovingApprovalMakesTheNextConnectionAsk)
{
    HostRig rig({.record = approvingNamed({QStringLiteral("ctrl-ended")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &peer = rig.controller({QStringLiteral("ctrl-ended")});
    peer.connect(rig.hostAddress());
    peer.hello();
    ASSERT_TRUE(peer.received(Kind::welcome));
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName().has_value(); }));
    // Ending control from this side does two things: it closes the session and withdraws the
    // approval, and the controller is told "revoke".
    rig.remote->endHostControl();
    EXPECT_EQ(rig.remote->hostControllerName(), std::nullopt);
    ASSERT_TRUE(peer.ended());
    EXPECT_EQ(peer.kinds(), (QStringList{"welcome", "detach:revoke"}));
    EXPECT_FALSE(RemoteAccessRecord::load(rig.recordPath()).isApproved(QStringLiteral("ctrl-ended")));
    EXPECT_TRUE(rig.remote->listening()) << "hosting stays on";

    // The same service and node come back, so the host meets the controller it has just removed
    // and has to ask again.
    Controller again{peer.service, peer.node, nullptr, std::make_shared<Controller::Reading>()};
    again.connect(rig.hostAddress());
    again.hello();
    ASSERT_TRUE(again.received(Kind::approveWait));
    ASSERT_NE(rig.alert(), nullptr);
    // This controller is a local object, not one made through the rig, and its question is still
    // open, so the test closes it itself.
    again.close();
}
