// Admission and approval, with scripted controllers on their own stand-in nodes.
#include "OrvaneRemoteRig.h"

#include <QtCore/QElapsedTimer>

#include <cstdio>

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

using namespace host_rig;
using Kind = RemoteMessage::Kind;

namespace {

RemoteAccessRecord approving(QStringList devices)
{
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    for (const QString &device : devices) record.approve(device, QString());
    return record;
}

QPushButton *button(QMessageBox *alert, const char *name) { return alert ? alert->findChild<QPushButton *>(QLatin1String(name)) : nullptr; }

} // namespace

TEST(OrvaneRemoteAdmission, AnApprovedDeviceIsWelcomedWithoutAQuestion)
{
    HostRig rig({.record = approving({QStringLiteral("ctrl-approved")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &studio = rig.controller({QStringLiteral("ctrl-approved")});
    studio.connect(rig.hostAddress());
    studio.hello();
    ASSERT_TRUE(studio.received(Kind::welcome)) << studio.kinds().join(' ').toStdString();
    const RemoteMessage welcome = studio.messages().front();
    EXPECT_EQ(welcome.computerName, QStringLiteral("Host"));
    EXPECT_EQ(welcome.model, QStringLiteral("Mac15,3"));
    EXPECT_EQ(welcome.osVersion, QStringLiteral("15.4"));
    EXPECT_EQ(studio.kinds(), QStringList{"welcome"});
    EXPECT_FALSE(rig.remote->approvalPrompt().pending());
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName() == QStringLiteral("Studio"); }));
    EXPECT_EQ(rig.remote->openDeviceID(), QStringLiteral("ctrl-approved"));
}

TEST(OrvaneRemoteAdmission, AnUnknownDeviceWaitsForTheHostUsersApproval)
{
    HostRig rig;
    ASSERT_TRUE(rig.hostUp());
    Controller &studio = rig.controller({QStringLiteral("ctrl-new-device")});
    studio.connect(rig.hostAddress());
    studio.hello();
    ASSERT_TRUE(studio.received(Kind::approveWait));
    QMessageBox *alert = rig.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Studio wants to control this computer"));
    // The stand-in lists its peers under another application id: no model or version, the device id only.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("device ctrl-new"));
    EXPECT_EQ(rig.remote->pendingDeviceID(), QStringLiteral("ctrl-new-device"));
    QTest::mouseClick(button(alert, "remote-approval-approve"), Qt::LeftButton);
    ASSERT_TRUE(studio.received(Kind::welcome));
    EXPECT_EQ(studio.kinds(), (QStringList{"approveWait", "welcome"}));
    const RemoteAccessRecord saved = RemoteAccessRecord::load(rig.recordPath());
    EXPECT_EQ(saved.approvedDeviceIDs, QStringList{QStringLiteral("ctrl-new-device")});
    EXPECT_EQ(saved.names.value(QStringLiteral("ctrl-new-device")), QStringLiteral("Studio"));
    EXPECT_EQ(rig.remote->openDeviceID(), QStringLiteral("ctrl-new-device"));
    EXPECT_EQ(rig.remote->pendingDeviceID(), std::nullopt);
}

TEST(OrvaneRemoteAdmission, WhileOneDeviceWaitsAnotherIsRefusedAndTheSameOneReplacesItself)
{
    HostRig rig;
    ASSERT_TRUE(rig.hostUp());
    Controller &first = rig.controller({QStringLiteral("ctrl-first")});
    first.connect(rig.hostAddress());
    first.hello(QStringLiteral("First"));
    ASSERT_TRUE(first.received(Kind::approveWait));
    ASSERT_NE(rig.alert(), nullptr);

    Controller &second = rig.controller({QStringLiteral("ctrl-second")});
    second.connect(rig.hostAddress());
    second.hello(QStringLiteral("Second"));
    ASSERT_TRUE(second.ended());
    EXPECT_EQ(second.kinds(), QStringList{"denied:alreadyControlled"});
    EXPECT_TRUE(rig.logs(QStringLiteral("Rejected remote control for device ctrl-second, model , name Second.")));
    EXPECT_EQ(rig.remote->pendingDeviceID(), QStringLiteral("ctrl-first")) << "the first keeps waiting";
    EXPECT_TRUE(rig.remote->approvalPrompt().pending());

    // The waiting device comes again: its first connection is replaced, and a fresh question asks.
    QMessageBox *firstAlert = rig.alert();
    Controller again = Controller{first.service, first.node, nullptr, std::make_shared<Controller::Reading>()};
    again.connect(rig.hostAddress());
    again.hello(QStringLiteral("First"));
    ASSERT_TRUE(first.ended());
    EXPECT_EQ(first.kinds(), (QStringList{"approveWait", "detach:replaced"}));
    ASSERT_TRUE(again.received(Kind::approveWait));
    ASSERT_TRUE(spinUntil([&] { return rig.remote->approvalPrompt().alert() && rig.remote->approvalPrompt().alert() != firstAlert; }));
    QTest::mouseClick(button(rig.alert(), "remote-approval-deny"), Qt::LeftButton);
    ASSERT_TRUE(again.ended());
    EXPECT_EQ(again.kinds(), (QStringList{"approveWait", "denied:approvalRefused"}));
    EXPECT_EQ(rig.remote->pendingDeviceID(), std::nullopt);
    EXPECT_EQ(rig.remote->hostLinkDeviceID(), std::nullopt);
}

TEST(OrvaneRemoteAdmission, AQuestionNobodyAnswersClosesTheConnectionWithoutAMessage)
{
    HostRig rig({.approval = {.limit = 300ms}});
    ASSERT_TRUE(rig.hostUp());
    Controller &studio = rig.controller({QStringLiteral("ctrl-waiting")});
    studio.connect(rig.hostAddress());
    studio.hello();
    ASSERT_TRUE(studio.ended());
    EXPECT_EQ(studio.kinds(), QStringList{"approveWait"});
    EXPECT_EQ(rig.remote->pendingDeviceID(), std::nullopt);
    EXPECT_EQ(rig.remote->hostLinkDeviceID(), std::nullopt);
    EXPECT_TRUE(RemoteAccessRecord::load(rig.recordPath()).approvedDeviceIDs.isEmpty());
}

TEST(OrvaneRemoteAdmission, PeersThatAreNotThisAccountsOwnerAppsAreRejectedAfterTheExchange)
{
    const struct {
        const char *name;
        Identity identity;
    } cases[] = {
        {"guest", {QStringLiteral("ctrl-guest"), QStringLiteral("orvane-mac"), QStringLiteral("guest")}},
        {"sponsored", {QStringLiteral("ctrl-sponsored"), QStringLiteral("orvane-mac"), QStringLiteral("sponsored")}},
        {"another account", {QStringLiteral("ctrl-other"), QStringLiteral("orvane-mac"), QStringLiteral("owner"), QStringLiteral("acct-2")}},
        {"no account", {QStringLiteral("ctrl-none"), QStringLiteral("orvane-mac"), QStringLiteral("owner"), std::nullopt}},
        {"another app", {QStringLiteral("ctrl-app"), QStringLiteral("com.zembra.Other")}},
    };
    HostRig rig({.record = approving({QStringLiteral("ctrl-guest"), QStringLiteral("ctrl-sponsored"), QStringLiteral("ctrl-other"),
                                      QStringLiteral("ctrl-none"), QStringLiteral("ctrl-app")})});
    ASSERT_TRUE(rig.hostUp());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Controller &peer = rig.controller(c.identity);
        peer.connect(rig.hostAddress());
        ASSERT_TRUE(peer.ended());
        EXPECT_TRUE(peer.kinds().isEmpty());
        EXPECT_TRUE(rig.logs(QStringLiteral("Rejected remote control for device %1, model , name .").arg(c.identity.device)));
        EXPECT_EQ(rig.remote->hostControllerName(), std::nullopt);
    }
}

TEST(OrvaneRemoteAdmission, AFirstFrameThatIsNotHelloClosesSilentlyAndAnotherVersionIsRefused)
{
    HostRig rig({.record = approving({QStringLiteral("ctrl-frames")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &peer = rig.controller({QStringLiteral("ctrl-frames")});
    const QList<QByteArray> firsts{RemoteFrame::message(RemoteMessage(Kind::attach)).encoded(),
                                   RemoteFrame::terminalInput(QUuid::createUuid(), "ls\n").encoded()};
    for (const QByteArray &first : firsts) {
        const qsizetype lines = rig.logged->size();
        peer.connect(rig.hostAddress());
        peer.sendRaw(first);
        ASSERT_TRUE(peer.ended());
        EXPECT_TRUE(peer.kinds().isEmpty());
        EXPECT_EQ(rig.logged->size(), lines) << rig.logged->mid(lines).join('\n').toStdString();
    }

    // A hello without a name does not even read as a message: closed, and the reading error is logged.
    {
        const qsizetype lines = rig.logged->size();
        peer.connect(rig.hostAddress());
        peer.sendRaw(RemoteFrame(RemoteFrame::Kind::json, R"({"kind":"hello","v":1})").encoded());
        ASSERT_TRUE(peer.ended());
        EXPECT_TRUE(peer.kinds().isEmpty());
        EXPECT_EQ(rig.logged->mid(lines), QStringList{QStringLiteral("The remote session closed.")});
    }

    // A hello of version 2: refused with the update sentence, which this computer shows too.
    peer.connect(rig.hostAddress());
    QByteArray hello = RemoteFrame::message([] {
                           RemoteMessage message(Kind::hello);
                           message.computerName = QStringLiteral("Studio");
                           return message;
                       }())
                           .payload;
    hello.replace("\"v\":1", "\"v\":2");
    ASSERT_TRUE(hello.contains("\"v\":2"));
    peer.sendRaw(RemoteFrame(RemoteFrame::Kind::json, hello).encoded());
    ASSERT_TRUE(peer.ended());
    ASSERT_EQ(peer.messages().size(), 1u);
    EXPECT_EQ(peer.messages()[0].kind, Kind::denied);
    EXPECT_EQ(peer.messages()[0].reason, QStringLiteral("unsupportedVersion"));
    EXPECT_EQ(peer.messages()[0].message, QStringLiteral("Update Orvane on both Macs to continue this session."));
    EXPECT_EQ(rig.remote->notice(), QStringLiteral("Update Orvane on both computers to continue this session."));
    EXPECT_TRUE(rig.logs(QStringLiteral("Update Orvane on both computers to continue this session.")));
}

TEST(OrvaneRemoteHostile, BeyondFourUnprovenConnectionsFromOneAddressTheOldestAreClosed)
{
    HostRig rig({.timing = {.handshake = 60s, .admissionDeadline = 60s}});
    ASSERT_TRUE(rig.hostUp());
    std::vector<int> sockets;
    for (int n = 0; n < 20; ++n) sockets.push_back(rig.dialPlainFrom(QStringLiteral("127.77.5.5"), rig.hostAddress(), RemoteControl::port));
    for (const int fd : sockets) ASSERT_GE(fd, 0);
    // The newest four from this address wait in their identity exchange; each older one made room.
    ASSERT_TRUE(spinUntil([&] { return std::all_of(sockets.begin(), sockets.begin() + 16, [](int fd) { return endedByFarSide(fd); }); }));
    for (auto fd = sockets.begin() + 16; fd != sockets.end(); ++fd) EXPECT_FALSE(endedByFarSide(*fd));
    EXPECT_EQ(rig.remote->admittingCount(), 4);
    EXPECT_EQ(rig.logCount(QStringLiteral("Control listener closed the oldest connection from an address: 4 connections from it were already being admitted.")),
              1);
    for (const int fd : sockets) ::close(fd);
    ASSERT_TRUE(spinUntil([&] { return rig.remote->admittingCount() == 0 && rig.remote->acceptTaskCount() == 0; }));
}

// Strangers that never prove themselves, four of them posing as the controller's own address, do not
// keep it out: it is admitted while they are all still connected, their deadlines far off.
TEST(OrvaneRemoteHostile, HundredSilentConnectionsAndFourSlotHoldersDoNotKeepOutTheApprovedController)
{
    HostRig rig({.timing = {.handshake = 60s, .admissionDeadline = 60s}, .record = approving({QStringLiteral("ctrl-approved")})});
    ASSERT_TRUE(rig.hostUp());
    Controller &controller = rig.controller({QStringLiteral("ctrl-approved")});
    const QString own = testing_support::waitFor(controller.node->state()).ipv4().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    std::vector<int> strangers;
    // The slot-holders come last, so the silent ones have not made them go.
    for (int n = 1; n <= 100; ++n) strangers.push_back(rig.dialPlainFrom(QStringLiteral("127.77.9.%1").arg(n), rig.hostAddress(), RemoteControl::port));
    for (int n = 0; n < 4; ++n) strangers.push_back(rig.dialPlainFrom(own, rig.hostAddress(), RemoteControl::port));
    for (const int fd : strangers) ASSERT_GE(fd, 0);
    // Every stranger was taken in turn and sent the host's nonce; the oldest 40 made room again.
    std::vector<bool> greeted(strangers.size(), false);
    ASSERT_TRUE(spinUntil([&] {
        for (std::size_t i = 0; i < strangers.size(); ++i) {
            const std::optional<QByteArray> seen = greeted[i] ? std::nullopt : testing_support::peekClient(strangers[i]);
            if (seen) greeted[i] = true;
        }
        return std::all_of(greeted.begin(), greeted.end(), [](bool seen) { return seen; });
    }));
    EXPECT_EQ(rig.remote->admittingCount(), 64);

    QElapsedTimer took;
    took.start();
    controller.connect(rig.hostAddress());
    controller.hello();
    ASSERT_TRUE(controller.received(Kind::welcome)) << controller.kinds().join(QLatin1Char(' ')).toStdString();
    std::printf("the approved controller was welcomed %lld ms after it dialled, beside 104 strangers\n", static_cast<long long>(took.elapsed()));
    EXPECT_EQ(rig.remote->hostControllerName(), QStringLiteral("Studio"));
    EXPECT_LE(rig.remote->admittingCount(), 64);
    for (const int fd : strangers) ::close(fd);
    ASSERT_TRUE(spinUntil([&] { return rig.remote->admittingCount() == 0; }));
}

TEST(OrvaneRemoteHostile, ADeviceSilentAfterTheExchangeIsLetGo)
{
    HostRig rig({.timing = {.helloLimit = 300ms}});
    ASSERT_TRUE(rig.hostUp());
    Controller &silent = rig.controller({QStringLiteral("ctrl-silent")});
    silent.connect(rig.hostAddress());
    ASSERT_TRUE(silent.ended());
    EXPECT_TRUE(silent.kinds().isEmpty());
    EXPECT_EQ(rig.remote->acceptTaskCount(), 0u);
}

// Its own host with the usual hello limit: a loaded machine may take longer than the short one
// between the identity exchange and the hello.
TEST(OrvaneRemoteHostile, ANameThatTurnsItselfAroundIsShownCleanedAndReturnAnswersDeny)
{
    HostRig rig;
    ASSERT_TRUE(rig.hostUp());
    Controller &tricky = rig.controller({QStringLiteral("ctrl-tricky")});
    tricky.connect(rig.hostAddress());
    tricky.hello(QStringLiteral("\u202EcaM"));
    ASSERT_TRUE(tricky.received(Kind::approveWait));
    QMessageBox *alert = rig.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("caM wants to control this computer"));
    QTest::keyClick(alert, Qt::Key_Return);
    ASSERT_TRUE(tricky.ended());
    EXPECT_EQ(tricky.kinds(), (QStringList{"approveWait", "denied:approvalRefused"}));
    EXPECT_TRUE(RemoteAccessRecord::load(rig.recordPath()).approvedDeviceIDs.isEmpty());
}
