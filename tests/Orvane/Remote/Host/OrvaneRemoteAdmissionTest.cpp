// Admission and approval, with scripted controllers on their own stand-in nodes.
#include "OrvaneRemoteRig.h"

#include "TavrinRemote/Node/RemoteActorThread.h"
#include "helpers/ResidentMemory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>

#include <cstdio>
#include <ctime>
#include <functional>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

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

// Strangers on a thread of their own, each connection opened again as soon as the host closes it: 100
// silent ones from addresses of their own and 4 from `crowded`, none of which ever sends a byte.
class ReconnectingStrangers {
public:
    ReconnectingStrangers(QUrl control, QString host, QString crowded)
    {
        m_thread = std::thread([this, control, host, crowded] {
            std::vector<std::pair<QString, int>> held;
            for (int n = 1; n <= 100; ++n) held.emplace_back(QStringLiteral("127.77.9.%1").arg(n), -1);
            for (int n = 0; n < 4; ++n) held.emplace_back(crowded, -1);
            while (!m_stop) {
                std::vector<pollfd> watched;
                for (auto &[from, fd] : held) {
                    if (fd < 0 && (fd = dialPlainFrom(control, from, host, RemoteControl::port)) >= 0) ++m_opened;
                    if (fd >= 0) watched.push_back(pollfd{fd, POLLIN, 0});
                }
                // Whatever the host sends (its nonce) is read and dropped; the end of the stream reopens.
                ::poll(watched.data(), nfds_t(watched.size()), 20);
                for (auto &[from, fd] : held) {
                    if (fd < 0) continue;
                    char buffer[4096];
                    const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (count == 0 || (count < 0 && errno != EAGAIN)) {
                        ::close(fd);
                        fd = -1;
                    }
                }
            }
            for (const auto &[from, fd] : held)
                if (fd >= 0) ::close(fd);
            m_spent = threadTime(CLOCK_THREAD_CPUTIME_ID);
        });
    }
    ~ReconnectingStrangers() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    long opened() const { return m_opened; }
    // The processor time the strangers' own thread has taken, so that the host's is told apart from it.
    std::chrono::milliseconds processorTime()
    {
        clockid_t clock{};
        if (!m_thread.joinable() || ::pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0) return m_spent;
        return threadTime(clock);
    }

private:
    static std::chrono::milliseconds threadTime(clockid_t clock)
    {
        timespec spent{};
        ::clock_gettime(clock, &spent);
        return std::chrono::milliseconds(spent.tv_sec * 1000 + spent.tv_nsec / 1'000'000);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::atomic<std::chrono::milliseconds> m_spent{};
    std::thread m_thread;
};

// The process's processor time, user and system.
std::chrono::milliseconds processorTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &value) { return std::chrono::milliseconds(value.tv_sec * 1000 + value.tv_usec / 1000); };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

} // namespace

namespace orvane {

// The host's book of connections still proving themselves, for the order in which they make room.
struct OrvaneRemoteProbe {
    using Book = OrvaneRemote::UnprovenConnections;
    using Slot = OrvaneRemote::AdmissionSlot;
};

} // namespace orvane

namespace {

// A connection as the host holds it, and the far end's descriptor.
struct Ends {
    std::shared_ptr<tavrin::RemoteConnection> host;
    int far = -1;
};

Ends connected()
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    return Ends{tavrin::RemoteConnection::make(fds[0], QStringLiteral("peer")), fds[1]};
}

} // namespace

// Room is made first by a stranger that was greeted and said nothing, then by one the host has not
// greeted yet (on a busy host a device's own connection waits there for the host's nonce), and only
// then by one that spoke.
TEST(OrvaneRemoteAdmission, AGreetedSilentStrangerMakesRoomBeforeOneNotGreetedYetAndBothBeforeOneThatSpoke)
{
    using Probe = orvane::OrvaneRemoteProbe;
    // Oldest first.
    const Ends spoke = connected(), waiting = connected(), silent = connected();
    // Read, so that its close is an end of stream rather than a reset.
    ASSERT_EQ(::send(spoke.far, "x", 1, 0), 1);
    EXPECT_EQ(testing_support::waitFor(spoke.host->receive(1)), QByteArrayLiteral("x"));
    testing_support::waitFor(silent.host->send(QByteArrayLiteral("nonce")));
    const auto book = std::make_shared<Probe::Book>();
    const Probe::Slot first(book, QStringLiteral("same"), spoke.host), second(book, QStringLiteral("same"), waiting.host),
        third(book, QStringLiteral("same"), silent.host);
    const auto anyone = [](const Probe::Book::Entry &) { return true; };
    book->evict(anyone);
    EXPECT_TRUE(endedByFarSide(silent.far));
    EXPECT_FALSE(endedByFarSide(waiting.far));
    book->evict(anyone);
    EXPECT_TRUE(endedByFarSide(waiting.far));
    EXPECT_FALSE(endedByFarSide(spoke.far));
    book->evict(anyone);
    EXPECT_TRUE(endedByFarSide(spoke.far));
    for (const Ends *ends : {&spoke, &waiting, &silent}) ::close(ends->far);
}

// One greeted a moment ago has had no time to answer: a stranger not greeted yet goes first, then the
// last greeted, so strangers reconnecting as fast as they are closed push out only one another while a
// device's answer is on its way; once its grace is over it goes first, the oldest greeted first.
TEST(OrvaneRemoteAdmission, AConnectionGreetedAMomentAgoIsGivenItsTimeToAnswer)
{
    using Probe = orvane::OrvaneRemoteProbe;
    const auto anyone = [](const Probe::Book::Entry &) { return true; };
    for (const bool graceOver : {false, true}) {
        SCOPED_TRACE(graceOver ? "grace over" : "within its grace");
        // Oldest first: the device greeted first, a stranger greeted after it, one not greeted yet.
        const Ends device = connected(), greetedLater = connected(), waiting = connected();
        testing_support::waitFor(device.host->send(QByteArrayLiteral("nonce")));
        testing_support::waitFor(greetedLater.host->send(QByteArrayLiteral("nonce")));
        const auto book = std::make_shared<Probe::Book>();
        book->answerGrace = graceOver ? std::chrono::milliseconds(0) : std::chrono::milliseconds(std::chrono::hours(1));
        const Probe::Slot first(book, QStringLiteral("same"), device.host), second(book, QStringLiteral("same"), greetedLater.host),
            third(book, QStringLiteral("same"), waiting.host);
        const std::vector<const Ends *> order = graceOver ? std::vector<const Ends *>{&device, &greetedLater, &waiting}
                                                          : std::vector<const Ends *>{&waiting, &greetedLater, &device};
        for (size_t made = 0; made < order.size(); ++made) {
            book->evict(anyone);
            for (size_t n = 0; n < order.size(); ++n) EXPECT_EQ(endedByFarSide(order[n]->far), n <= made) << "after " << made + 1 << ", connection " << n;
        }
        for (const Ends *ends : {&device, &greetedLater, &waiting}) ::close(ends->far);
    }
}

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

// A device that proved itself in time is not cut off while the host is slow to finish its own side of
// the exchange (here its look-up of the peer, answered after the admission deadline has passed); a
// stranger that began to speak and never proved anything is closed at the deadline all the same.
TEST(OrvaneRemoteAdmission, ADeviceThatProvedItselfIsNotCutOffWhileTheHostFinishesTheExchange)
{
    HostRig rig({.timing = {.handshake = 60s, .admissionDeadline = 3s}, .record = approving({QStringLiteral("ctrl-approved")})});
    ASSERT_TRUE(rig.hostUp());
    const int stranger = rig.dialPlainFrom(QStringLiteral("127.77.9.1"), rig.hostAddress(), RemoteControl::port);
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(::send(stranger, "\0\0", 2, MSG_NOSIGNAL), 2); // a frame's head begun, never finished
    EXPECT_TRUE(spinUntil([&] { return endedByFarSide(stranger); }));
    ::close(stranger);
    Controller &studio = rig.controller({QStringLiteral("ctrl-approved")});
    const QString own = testing_support::waitFor(studio.node->state()).ipv4().value_or(QString());
    ASSERT_FALSE(own.isEmpty());
    // Every peer list for a while comes late, whoever asks for it first.
    rig.listPeers({{QStringLiteral("ctrl-approved"), own}}, 4, 4s);
    studio.connect(rig.hostAddress());
    studio.hello();
    ASSERT_TRUE(studio.received(Kind::welcome)) << studio.kinds().join(' ').toStdString() << "\n" << rig.logged->join('\n').toStdString();
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName() == QStringLiteral("Studio"); }));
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

// A stranger that speaks the earlier handshake proves nothing: it is closed, and nothing this computer
// shows changes (no "Update Orvane" notice for a frame anyone can send).
TEST(OrvaneRemoteHostile, AnUnprovenEarlierHandshakeChangesNothingTheHostShows)
{
    HostRig rig;
    ASSERT_TRUE(rig.hostUp());
    const QByteArray token = R"({"kid":"standin-1","payload":"e30","signature":"AAAA"})";
    QByteArray frame("TRH1");
    for (int shift = 24; shift >= 0; shift -= 8) frame.append(char((token.size() >> shift) & 0xFF));
    frame += token;
    const qsizetype lines = rig.logged->size();
    const int fd = rig.dialPlainFrom(QStringLiteral("127.77.9.9"), rig.hostAddress(), RemoteControl::port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL), frame.size());
    ASSERT_TRUE(spinUntil([&] { return endedByFarSide(fd); }));
    ::close(fd);
    ASSERT_TRUE(spinUntil([&] { return rig.remote->acceptTaskCount() == 0; }));
    EXPECT_EQ(rig.remote->notice(), std::nullopt);
    EXPECT_FALSE(rig.logged->mid(lines).contains(OrvaneRemote::updateShownText)) << rig.logged->mid(lines).join('\n').toStdString();
}

TEST(OrvaneRemoteHostile, BeyondFourUnprovenConnectionsFromOneAddressTheOldestAreClosed)
{
    // No grace to answer: each newcomer pushes out the oldest at once.
    HostRig rig({.timing = {.handshake = 60s, .admissionDeadline = 60s, .answerGrace = 0ms}});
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

// Strangers that reconnect as soon as they are closed, 100 silent ones and 4 at the approved controller's
// own address: the controller (another machine: a process of its own) is admitted each time it tries, the
// work waiting for the remote thread stays bounded also while that thread stalls (a closed connection's
// exchange is dropped), turning hosting off and on opens the listener again, and once they stop the host
// has nothing left in hand. With ORVANE_CHURN_SECONDS set the churn lasts that long, the controller trying
// every two seconds, in a process of its own whose allocator gives back at once what is freed, and the
// goals are judged as a bench would: admitted within 2 s each time; within 10 s after the churn the host's
// own threads (the strangers' excepted) as idle as before it, give or take 5% of a processor, and its
// resident memory within 64 MB of what it was before.
TEST(OrvaneRemoteHostile, StrangersReconnectingAsTheyAreClosedNeitherKeepOutTheApprovedControllerNorPileUpWork)
{
    const int seconds = qEnvironmentVariableIntValue("ORVANE_CHURN_SECONDS");
    if (seconds > 0 && !testing_support::runsAlone()) {
        const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
        const auto [passed, output] = testing_support::runTestAlone(QStringLiteral("%1.%2").arg(QLatin1String(test.test_suite_name()), QLatin1String(test.name())),
                                                                    std::chrono::seconds(seconds) + std::chrono::minutes(10));
        std::printf("%s", output.toLocal8Bit().constData());
        EXPECT_TRUE(passed);
        return;
    }
    constexpr double idleMargin = 0.05;
    constexpr qint64 residentMargin = 64 * 1024 * 1024;
    // The helper's device, as the service lists it.
    HostRig rig({.record = approving({QStringLiteral("device-1")})});
    ASSERT_TRUE(rig.hostUp());
    rig.standIn.scriptIdentity(rig.claims({QStringLiteral("device-1")}));
    QProcess controller;
    controller.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH), {rig.standIn.baseURL().toString(), rig.dataRoot.filePath(QStringLiteral("controller")),
                                                                  testing_support::sessionToken, QStringLiteral("controls"), rig.hostAddress(),
                                                                  rig.ownTokenDevice});
    QByteArray said;
    // The next line the controller prints; the host answers on this thread meanwhile.
    const auto next = [&] {
        spinUntil([&] {
            said += controller.readAllStandardOutput();
            return said.contains('\n') || controller.state() == QProcess::NotRunning;
        });
        const qsizetype end = said.indexOf('\n');
        const QByteArray line = end < 0 ? QByteArray() : said.left(end);
        said.remove(0, end + 1);
        return QString::fromUtf8(line);
    };
    ASSERT_EQ(next(), QStringLiteral("active")) << controller.readAllStandardError().toStdString();
    const QString at = next();
    ASSERT_TRUE(at.startsWith(QLatin1String("at 127.77."))) << at.toStdString();
    // The share of a processor this process took over the next second, less what `others` took meanwhile.
    const auto busyFor = [](const std::function<std::chrono::milliseconds()> &others) {
        const std::chrono::milliseconds from = processorTime() - others();
        QElapsedTimer window;
        window.start();
        spinUntil([&] { return window.elapsed() >= 1000; });
        return double((processorTime() - others() - from).count()) / double(window.elapsed());
    };
    const auto none = [] { return std::chrono::milliseconds(0); };
    // The host at rest, its controller signed in and idle.
    const double idleBefore = busyFor(none);
    const qint64 residentBefore = testing_support::processStatusBytes("VmRSS").value_or(0);

    ReconnectingStrangers strangers(rig.standIn.controlURL(), rig.hostAddress(), at.mid(3));
    const auto strangersTime = [&] { return strangers.processorTime(); };
    int mostExchanges = 0;
    qint64 mostResident = residentBefore;
    QElapsedTimer sampled;
    sampled.start();
    const auto watching = [&] {
        mostExchanges = std::max(mostExchanges, rig.remote->exchangeCount());
        if (sampled.elapsed() < 100) return;
        sampled.restart();
        mostResident = std::max(mostResident, testing_support::processStatusBytes("VmRSS").value_or(0));
    };
    const auto churned = [&](long count) {
        const long until = strangers.opened() + count;
        return spinUntil([&] {
            watching();
            return strangers.opened() >= until;
        });
    };
    ASSERT_TRUE(churned(500)) << "the strangers keep reconnecting";
    // A slow host: its remote thread stalls while strangers keep coming. The work waiting for it stops
    // growing at the bound, and the listener takes no more until there is room.
    {
        const auto stalled = std::make_shared<std::atomic<bool>>(true);
        tavrin::remoteActorThread().post([stalled] {
            while (*stalled) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        const long from = strangers.opened();
        const int limit = OrvaneRemote::Timing().exchangeLimit;
        EXPECT_TRUE(spinUntil([&] {
            watching();
            return rig.remote->exchangeCount() >= limit || strangers.opened() - from >= 4 * limit;
        }));
        *stalled = false;
        EXPECT_LE(mostExchanges, limit);
    }
    QElapsedTimer churning;
    churning.start();
    const std::chrono::milliseconds churnStart = processorTime();
    const std::chrono::milliseconds strangersStart = strangers.processorTime();
    std::vector<qint64> admitted;
    for (int attempt = 0; seconds > 0 ? churning.elapsed() < seconds * 1000 : attempt < 4; ++attempt) {
        if (attempt == 2) {
            // Hosting off and on in the middle of it: the listener opens again.
            rig.remote->setHostingEnabled(false);
            rig.remote->setHostingEnabled(true);
            ASSERT_TRUE(spinUntil([&] { return rig.remote->listening(); })) << rig.logged->join('\n').toStdString();
        }
        controller.write("connect\n");
        const QString outcome = next();
        ASSERT_TRUE(outcome.startsWith(QLatin1String("welcomed "))) << "attempt " << attempt << ": " << outcome.toStdString() << "\n" << rig.logged->join(QLatin1Char('\n')).toStdString();
        admitted.push_back(outcome.mid(9).toLongLong());
        ASSERT_TRUE(spinUntil([&] {
            watching();
            return !rig.remote->hostControllerName();
        }));
        if (seconds > 0) {
            QElapsedTimer pause;
            pause.start();
            spinUntil([&] {
                watching();
                return pause.elapsed() >= 2000;
            });
        } else {
            ASSERT_TRUE(churned(300));
        }
    }
    const long opened = strangers.opened();
    const double churnSeconds = double(churning.elapsed()) / 1000;
    const std::chrono::milliseconds strangersSpent = strangers.processorTime() - strangersStart;
    const double churnBusy = double((processorTime() - churnStart - strangersSpent).count()) / double(churning.elapsed());
    const double strangersBusy = double(strangersSpent.count()) / double(churning.elapsed());
    strangers.stop();

    QElapsedTimer settling;
    settling.start();
    ASSERT_TRUE(spinUntil([&] { return rig.remote->admittingCount() == 0 && rig.remote->exchangeCount() == 0 && rig.remote->acceptTaskCount() == 0; }));
    const qint64 idleAfter = settling.elapsed();
    // Then a second at a time (the strangers' thread has ended, so what the process takes is the host's)
    // until the host is as idle as before and holds about what it held, or 10 s have passed since the churn.
    double busy = 0;
    qint64 residentAfter = 0;
    qint64 settledAfter = -1;
    do {
        busy = busyFor(strangersTime);
        residentAfter = testing_support::processStatusBytes("VmRSS").value_or(0);
        if (busy <= idleBefore + idleMargin && residentAfter <= residentBefore + residentMargin) settledAfter = settling.elapsed();
    } while (seconds > 0 && settledAfter < 0 && settling.elapsed() < 10'000);
    const auto megabytes = [](qint64 bytes) { return double(bytes) / (1024 * 1024); };
    std::printf("%ld connections opened in %.1f s (the host's threads %.0f%% of a processor busy, the strangers' %.0f%%); at most %d exchanges under way "
                "(limit %d); the controller welcomed after",
                opened, churnSeconds, churnBusy * 100, strangersBusy * 100, mostExchanges, OrvaneRemote::Timing().exchangeLimit);
    for (const qint64 ms : admitted) std::printf(" %lld", static_cast<long long>(ms));
    std::printf(" ms; nothing left in hand %lld ms after the churn; %s %lld ms after it the host %.0f%% of a processor busy (%.0f%% before the churn), "
                "resident %.0f MB (%.0f MB before the churn, at most %.0f MB during it)\n",
                static_cast<long long>(idleAfter), settledAfter >= 0 ? "settled" : "not settled", static_cast<long long>(settledAfter >= 0 ? settledAfter : settling.elapsed()),
                busy * 100, idleBefore * 100, megabytes(residentAfter), megabytes(residentBefore), megabytes(mostResident));
    EXPECT_LE(mostExchanges, OrvaneRemote::Timing().exchangeLimit);
    if (seconds > 0) {
        for (const qint64 ms : admitted) EXPECT_LE(ms, 2000);
        EXPECT_LE(idleAfter, 10'000);
        EXPECT_GE(settledAfter, 0) << "busy " << busy << " (" << idleBefore << " before), resident " << residentAfter << " (" << residentBefore << " before)";
    }
    controller.closeWriteChannel();
    if (!controller.waitForFinished(30'000)) controller.kill();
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

// Another account's session on the same services, sessions being each one device's as in a local run,
// names this account's realm: its node cannot join the realm under a name like the host's, it gets no
// identity token and no peer list for the realm, and the host never sees it, neither in its device
// list nor at its listener. Each step of the way is one line, as far as it gets.
TEST(OrvaneRemoteHostile, AnotherAccountsSessionCannotNameThisAccountsRealmToReachItsHost)
{
    HostRig rig;
    rig.standIn.setDevicesPerSession(true);
    rig.standIn.addAccount(testing_support::sessionToken, QStringLiteral("acct-1"), hostDevice);
    const QString intruderToken = QStringLiteral("session-token-of-another-account-0123456789ab");
    const QString intruderDevice = QStringLiteral("intruder-device");
    rig.standIn.addAccount(intruderToken, QStringLiteral("acct-2"), intruderDevice);
    ASSERT_TRUE(rig.hostUp());
    const tavrin::RemoteRealmID realm(testing_support::ownRealm);

    // Its own remote service and a node of this account's realm, named after the host.
    Controller intruder;
    intruder.dialledDevice = hostDevice;
    intruder.service = tavrin::RemoteService::make({rig.client(), testing_support::tokenProvider(intruderToken), intruderDevice, QStringLiteral("orvane-mac"),
                                                    std::nullopt, std::make_shared<tavrin::URLSessionTransport>(),
                                                    tavrin::RemoteStorage::forProject(rig.dataRoot.filePath(QStringLiteral("intruder")), QStringLiteral("p9")),
                                                    std::make_shared<tavrin::EmbeddedTailnetEngine>(testing_support::nodenet::standInCalls(), 10ms),
                                                    testing_support::NodeRig::shortPolicy(), rig.clock.timing(), false, nullptr, rig.waits.sleep(), {}});
    const auto api = std::make_shared<const tavrin::RemoteAPI>(rig.client(), testing_support::tokenProvider(intruderToken), rig.clock.timing());
    intruder.node = tavrin::RemoteNode::make(
        realm, {api, std::make_shared<tavrin::EmbeddedTailnetEngine>(testing_support::nodenet::standInCalls(), 10ms),
                tavrin::RemoteStorage::forProject(rig.dataRoot.filePath(QStringLiteral("intruder-node")), QStringLiteral("p9")), intruderDevice,
                std::nullopt, QStringLiteral("Host"), testing_support::NodeRig::shortPolicy(), rig.clock.timing(), rig.waits.sleep(), {}});
    const auto described = [](const std::exception_ptr &failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const tavrin::RemoteError &error) {
            return error.safeDescription();
        } catch (...) {
            return QStringLiteral("another error");
        }
    };

    QStringList path;
    {
        testing_support::StateLog states(intruder.node);
        testing_support::waitFor(intruder.node->start());
        ASSERT_TRUE(states.reached([](const tavrin::RemoteNodeState &state) { return state.isUp() || state.reason() == QLatin1String("REMOTE_REALM_FORBIDDEN"); }))
            << states.texts().join(QLatin1Char(' ')).toStdString();
        path << QStringLiteral("join ") + states.texts().last();
    }
    testing_support::waitFor(rig.remote->refreshMacs());
    QStringList listed;
    for (const RemoteMacRow &row : rig.remote->rows())
        if (row.deviceID == intruderDevice) listed << row.title;
    path << QStringLiteral("listed on the host as ") + (listed.isEmpty() ? QStringLiteral("nothing") : listed.join(QLatin1Char(',')));
    try {
        const QByteArray token = testing_support::waitFor(api->identity(realm, intruder.node->handshakeKey()->publicKey()));
        const tavrin::RemoteIdentity::Claims claims = tavrin::RemoteIdentity::fromJson(token).claims();
        path << QStringLiteral("token as %1 of %2").arg(claims.role, claims.account.value_or(QString()));
    } catch (...) {
        path << QStringLiteral("token ") + described(std::current_exception());
    }
    try {
        path << QStringLiteral("peers %1").arg(testing_support::waitFor(api->peers(realm)).size());
    } catch (...) {
        path << QStringLiteral("peers ") + described(std::current_exception());
    }
    // With a node there it dials the host and proves itself with that token.
    if (testing_support::waitFor(intruder.node->state()).isUp()) {
        intruder.connect(rig.hostAddress());
        intruder.ended();
        const auto rejected = [&] {
            for (const QString &line : *rig.logged)
                if (line.startsWith(QLatin1String("Rejected remote control for device ") + intruderDevice)) return true;
            return false;
        };
        path << (spinUntil(rejected) ? QStringLiteral("the host rejected it after the exchange") : QStringLiteral("the host let it through"));
    }

    const QString refused = tavrin::RemoteError::refused(tavrin::RemoteRefusal::realmForbidden, 403).safeDescription();
    EXPECT_EQ(path, (QStringList{QStringLiteral("join failed(REMOTE_REALM_FORBIDDEN)"), QStringLiteral("listed on the host as nothing"),
                                 QStringLiteral("token ") + refused, QStringLiteral("peers ") + refused}))
        << path.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(rig.remote->hostControllerName(), std::nullopt);
    EXPECT_EQ(rig.remote->pendingDeviceID(), std::nullopt);

    intruder.close();
    testing_support::waitFor(intruder.node->halt());
    testing_support::waitFor(intruder.service->shutDown());
}
