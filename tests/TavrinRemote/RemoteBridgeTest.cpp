/*
 * Runs a RemoteBridge between real loopback sockets: a test client connects to the scripted
 * listener handle, and the bridge links it to a service port on 127.0.0.1. The bridge works on
 * this thread's event loop, so the tests wait by spinning that loop and must not block in a socket
 * call that depends on the bridge. Results are read from three places: the bytes at either end,
 * the count of exit calls and the captured log. The tests tell apart a deliberate stop, which is
 * silent, and a listener that ends or keeps failing, which logs and calls the exit once.
 */
#include "RemoteConnectionSupport.h"
#include "TavrinRemote/RemoteBridge.h"
#include "TavrinTransport/ClientSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace tavrin;
using namespace testing_support;

namespace {

// Keeps its own reference to the listener handle, so a test can script failures or close it while
// the bridge is accepting.
struct BridgeRig {
    std::shared_ptr<LoopbackListenerHandle> handle = std::make_shared<LoopbackListenerHandle>();
    // Shared with the exit callback, which holds its own reference, so the counter outlives the
    // rig if the callback does.
    std::shared_ptr<int> exits = std::make_shared<int>(0);
    std::shared_ptr<RemoteBridge> bridge;

    explicit BridgeRig(quint16 localPort)
    {
        // 47221 is only the number the bridge is told and puts in its log lines. The socket really
        // listens on the free port the handle picked, which client() connects to.
        auto listener = std::make_shared<RemoteListener>(quint16(47221), handle);
        bridge = RemoteBridge::make(47221, localPort, listener, [exits = exits]() -> QCoro::Task<> {
            ++*exits;
            co_return;
        }, {}, std::chrono::milliseconds(1));
        bridge->start();
    }
    // Also runs after a test that has already stopped the bridge, so stop() has to bear a second
    // call.
    ~BridgeRig() { bridge->stop(); }
    // The caller owns the descriptor and closes it; -1 means the connection failed.
    int client() const { return connectLoopback(handle->port()); }
};

// Reads until the end of stream, spinning the event loop meanwhile; what arrived before it.
QByteArray readToEnd(int fd)
{
    QByteArray all;
    bool ended = false;
    spinUntil([&] {
        // The condition may be asked again after it held, and must not read the socket once more.
        if (ended) return true;
        const std::optional<QByteArray> got = peekClient(fd);
        if (!got) return false;
        if (got->isEmpty()) ended = true;
        all.append(*got);
        return ended;
    });
    // If the spin gives up first, the marker makes the comparison fail visibly, since an empty
    // result would look like a proper end.
    return ended ? all : QByteArray("<still open>");
}

} // namespace

TEST(RemoteBridgeTest, CopiesBothWaysAndStopsWithoutExit)
{
    quint16 localPort = 0;
    // Made non-blocking below because accept4 is polled from inside the spin; a blocking accept
    // would hold up the loop the bridge needs to connect at all.
    const int local = loopbackListener(&localPort);
    ::fcntl(local, F_SETFL, O_NONBLOCK);
    BridgeRig rig(localPort);
    const int client = rig.client();
    int service = -1;
    // spinUntil asks more than once: each condition keeps what it found.
    ASSERT_TRUE(spinUntil([&] { return service >= 0 || (service = ::accept4(local, nullptr, nullptr, SOCK_NONBLOCK)) >= 0; }));
    ASSERT_EQ(::send(client, "ping", 4, 0), 4);
    std::optional<QByteArray> atService;
    ASSERT_TRUE(spinUntil([&] { return atService || (atService = peekClient(service)).has_value(); }));
    EXPECT_EQ(*atService, QByteArray("ping"));
    ASSERT_EQ(::send(service, "pong", 4, 0), 4);
    std::optional<QByteArray> atClient;
    ASSERT_TRUE(spinUntil([&] { return atClient || (atClient = peekClient(client)).has_value(); }));
    EXPECT_EQ(*atClient, QByteArray("pong"));

    // Capture starts only now, so the log check below covers the stop and not the traffic before
    // it.
    TransportLogCapture log;
    rig.bridge->stop();
    EXPECT_FALSE(rig.bridge->isAccepting());
    EXPECT_EQ(readToEnd(client), QByteArray());
    EXPECT_EQ(readToEnd(service), QByteArray());
    spinUntil([&] { return false; }, 20); // a late exit would show now
    EXPECT_EQ(*rig.exits, 0);
    EXPECT_TRUE(log.containing(QStringLiteral("stopped accepting")).isEmpty());
    for (const int fd : {client, service, local}) ::close(fd);
}

TEST(RemoteBridgeTest, SixtyFourOpenThenRefusalsWithOneWarningAndANoticeWhenAdmittedAgain)
{
    quint16 localPort = 0;
    const int local = loopbackListener(&localPort); // never accepts: connections wait in its backlog
    TransportLogCapture log;
    BridgeRig rig(localPort);
    std::vector<int> clients;
    // The kernel completes these connections from the listen backlog of 128, so all 64 blocking
    // connects return before the bridge has accepted any.
    for (int i = 0; i < 64; ++i) clients.push_back(rig.client());
    ASSERT_TRUE(spinUntil([&] { return rig.bridge->openConnections() == 64; }));

    // Two refusals but one warning: the warning belongs to the period of being full, not to each
    // refused client.
    for (int refused = 0; refused < 2; ++refused) {
        const int extra = rig.client();
        EXPECT_EQ(readToEnd(extra), QByteArray()) << refused; // closed without a byte
        ::close(extra);
    }
    EXPECT_EQ(log.containing(QStringLiteral("Bridge on tailnet port 47221 has 64 connections open; refusing more until one closes")).size(), 1);

    ::close(clients.front()); // its bridged connection ends
    // The drop to 63 has to be seen before the replacement connects, or the replacement could
    // itself be refused and the count of 2 below would be wrong.
    ASSERT_TRUE(spinUntil([&] { return rig.bridge->openConnections() == 63; }));
    clients.front() = rig.client();
    ASSERT_TRUE(spinUntil([&] { return rig.bridge->openConnections() == 64; }));
    EXPECT_EQ(log.containing(QStringLiteral("Bridge on tailnet port 47221 accepts again after refusing 2 connections")).size(), 1);
    EXPECT_EQ(*rig.exits, 0);
    for (const int fd : clients) ::close(fd);
    ::close(local);
}

TEST(RemoteBridgeTest, FailedAcceptsRetryFourTimesAndTheFifthEndsWithOneExit)
{
    quint16 localPort = 0;
    const int local = loopbackListener(&localPort);
    TransportLogCapture log;
    BridgeRig rig(localPort);
    rig.handle->failNext(5, RemoteError::tailnet(QStringLiteral("accept"), 5));
    // The loop may already wait in one real accept: a connection lets it take the scripted failures.
    const int client = rig.client();
    ASSERT_TRUE(spinUntil([&] { return *rig.exits > 0; }));
    // Leaves time for a second exit or a sixth attempt to show up before the counts are checked.
    spinUntil([&] { return false; }, 20);
    EXPECT_EQ(*rig.exits, 1);
    EXPECT_FALSE(rig.bridge->isAccepting());
    // The number in a row climbs from 1 to 5, each logged once. The first four are followed by
    // another attempt, the fifth by the end of the loop.
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(log.containing(QStringLiteral("Bridge on tailnet port 47221 accept failed (%1 in a row): RemoteError.tailnet(accept, 5)").arg(n)).size(), 1)
            << n;
    EXPECT_TRUE(log.containing(QStringLiteral("(6 in a row)")).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("Bridge on tailnet port 47221 stopped accepting; the node will rebuild its session")).size(), 1);
    ::close(client);
    ::close(local);
}

TEST(RemoteBridgeTest, NothingOnTheLocalPortIsLoggedWithItsErrnoAndTheClientClosed)
{
    quint16 localPort = 0;
    ::close(loopbackListener(&localPort)); // a port where nothing listens now
    TransportLogCapture log;
    BridgeRig rig(localPort);
    const int client = rig.client();
    EXPECT_EQ(readToEnd(client), QByteArray());
    // 111 is ECONNREFUSED on Linux. The client had already been accepted, so it sees an end of
    // stream, not a refused connection.
    EXPECT_EQ(log.containing(QStringLiteral("Bridge could not reach 127.0.0.1:%1 (errno 111)").arg(localPort)).size(), 1);
    ::close(client);
}

TEST(RemoteBridgeTest, AClosedListenerEndsTheLoopWithoutAnAcceptWarning)
{
    TransportLogCapture log;
    // No client connects here, so the local port is not used and 1 will do.
    BridgeRig rig(1);
    rig.handle->close();
    // The waiting accept ends with connectionClosed, which counts as the end of the listener and
    // not as a failed accept: no retries, yet still one exit.
    ASSERT_TRUE(spinUntil([&] { return *rig.exits == 1; }));
    EXPECT_TRUE(log.containing(QStringLiteral("accept failed")).isEmpty());
    EXPECT_EQ(log.containing(QStringLiteral("stopped accepting")).size(), 1);
}
