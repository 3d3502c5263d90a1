/*
 * Drives RemoteConnection, RemoteListener and SocketDescriptor over real sockets. The coroutine
 * tests rest on tasks that start running when called and go on until they have to wait: a send or
 * receive is started, left pending while the other side acts, and awaited afterwards. inFlight()
 * on the shared socket tells whether an operation still holds the descriptor, and it has to return
 * to 0 once operations end, fail or are closed. The later tests pin down which thread resumes a
 * waiting operation and that a close from any thread ends it.
 */
#include "RemoteConnectionSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>

#include <algorithm>
#include <atomic>
#include <fcntl.h>

using namespace tavrin;
using namespace testing_support;

namespace {

// Takes its arguments by value, because the coroutine goes on using them after the call expression
// has ended.
QCoro::Task<QByteArray> sendWhileReceiving(std::shared_ptr<RemoteConnection> from, std::shared_ptr<RemoteConnection> to, QByteArray bytes)
{
    // Started but not awaited: a send larger than the socket buffers finishes only while the other
    // end reads, so awaiting it first would hang.
    auto sending = from->send(bytes);
    const QByteArray received = co_await to->receiveExactly(bytes.size());
    // Awaited even though the bytes have arrived, so that an error in the send reaches the test.
    co_await std::move(sending);
    co_return received;
}

// Tells only whether the number is in use. After a close the kernel may give the same number to
// another file, so true doesn't prove it is still the same one.
bool isOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

// The type of the last event delivered to an object of the main thread.
class LastEvent : public QObject {
public:
    LastEvent() { QCoreApplication::instance()->installEventFilter(this); }
    ~LastEvent() override { QCoreApplication::instance()->removeEventFilter(this); }
    QEvent::Type type = QEvent::None;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Noted before the event is delivered, so code resumed from within that delivery sees the
        // event that woke it.
        type = event->type();
        // False lets the event go on to its receiver.
        return false;
    }
};

// Until `done` holds; the bound only stops a broken test.
void awaitFlag(const std::atomic<bool> &done)
{
    // Sleeps without running this thread's event loop, for about a minute at most, and returns the
    // same way whether or not the flag was set.
    for (int i = 0; i < 60000 && !done; ++i) QThread::msleep(1);
}

} // namespace

TEST(RemoteConnectionTest, ReceiveReadsAtLeastOneByteAndEmptyMeansEndAgainAndAgain)
{
    // Limits below 1 count as 1: with "xyz" waiting, two receives give "x" and then "y". Otherwise
    // the empty result of a zero-byte read would look like the end of the stream.
    for (const qint64 maximum : {qint64(0), qint64(-1)}) {
        ConnectionPair pair = connectionPair();
        testing_support::waitFor(pair.a->send("xyz"));
        EXPECT_EQ(testing_support::waitFor(pair.b->receive(maximum)), QByteArray("x")) << maximum;
        EXPECT_EQ(testing_support::waitFor(pair.b->receive(maximum)), QByteArray("y")) << maximum;
    }
    ConnectionPair pair = connectionPair();
    testing_support::waitFor(pair.a->send("ab"));
    // Bytes sent before the close are still delivered; the end shows only once they have been
    // read.
    pair.a->close();
    EXPECT_EQ(testing_support::waitFor(pair.b->receive(65536)), QByteArray("ab"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testing_support::waitFor(pair.b->receive(65536)), QByteArray()) << i;
}

TEST(RemoteConnectionTest, AReceivedChunkKeepsItsBytesWhileHeldAndItsStorageIsReusedOnceLetGo)
{
    ConnectionPair pair = connectionPair();
    testing_support::waitFor(pair.a->send("first"));
    const QByteArray first = testing_support::waitFor(pair.b->receive(65536));
    testing_support::waitFor(pair.a->send("second"));
    // Not const, as it is let go of further down. constData() is used for the pointers because
    // data() could detach the array and give a different address.
    QByteArray second = testing_support::waitFor(pair.b->receive(65536));
    EXPECT_EQ(first, QByteArray("first")) << "a chunk still held is never read into";
    EXPECT_EQ(second, QByteArray("second"));
    EXPECT_NE(first.constData(), second.constData());
    // Once the last chunk is let go of, the next receive reads into its storage.
    const char *storage = second.constData();
    // Drops the last reference to this storage. `first` is still held, so its storage must not be
    // picked for the next read.
    second = QByteArray();
    testing_support::waitFor(pair.a->send("third"));
    const QByteArray third = testing_support::waitFor(pair.b->receive(65536));
    EXPECT_EQ(third, QByteArray("third"));
    EXPECT_EQ(third.constData(), storage);
    EXPECT_EQ(first, QByteArray("first"));
}

TEST(RemoteConnectionTest, ExactReceivesAndEmptySendsAtTheEdges)
{
    ConnectionPair pair = connectionPair();
    testing_support::waitFor(pair.a->send("ab"));
    pair.a->close();
    // Two of the four bytes arrive before the end. The call fails instead of handing back a short
    // result.
    EXPECT_EQ(remoteCase(remoteErrorOf(pair.b->receiveExactly(4))), QStringLiteral("RemoteError.connectionClosed"));
    pair.b->close();
    // Nothing to read or write means no need of the descriptor, so both calls succeed on a closed
    // connection, while one byte either way fails.
    EXPECT_EQ(testing_support::waitFor(pair.b->receiveExactly(0)), QByteArray());
    EXPECT_NO_THROW(testing_support::waitFor(pair.b->send({})));
    EXPECT_EQ(remoteCase(remoteErrorOf(pair.b->send("x"))), QStringLiteral("RemoteError.connectionClosed"));
    EXPECT_EQ(remoteCase(remoteErrorOf(pair.b->receive(1))), QStringLiteral("RemoteError.connectionClosed"));
    // The socket is a parameter and not a capture: the closure is a temporary, and captures would
    // die with it while the coroutine frame keeps its parameters.
    EXPECT_EQ(remoteCase(remoteErrorOf([](std::shared_ptr<SocketDescriptor> socket) -> QCoro::Task<> {
                  co_await socket->wait(Readiness::readable);
              }(pair.b->socket()))),
              QStringLiteral("RemoteError.connectionClosed"));
    // The failed calls have each given back their hold on the descriptor, if they took one.
    EXPECT_EQ(pair.b->socket()->inFlight(), 0);
}

TEST(RemoteConnectionTest, ALargeSendThroughASmallBufferCompletes)
{
    ConnectionPair pair = connectionPair(4096);
    QByteArray bytes(8 * 1024 * 1024, '\0');
    // The values repeat every 251 bytes (0, 131, 11, ...), a prime, so a lost, doubled or swapped
    // block of a power-of-two size shifts the pattern and shows.
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
    EXPECT_EQ(testing_support::waitFor(sendWhileReceiving(pair.a, pair.b, bytes)), bytes);
}

TEST(RemoteConnectionTest, AGatheredSendGoesOutAsHeadThenBodyAndAReceiveFillsItsFirstPartFirst)
{
    // Through a small buffer the partial sends end inside the head and inside the body.
    ConnectionPair pair = connectionPair(4096);
    // Longer than the shrunk buffer and of an odd size, with a different pattern from the body, so
    // a resumed send that restarts at the wrong offset or in the wrong part shows up.
    QByteArray head(10'001, '\0');
    QByteArray body(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < head.size(); ++i) head[i] = char(i * 7 % 253);
    for (qsizetype i = 0; i < body.size(); ++i) body[i] = char(i * 131 % 251);
    auto gathered = [](ConnectionPair pair, QByteArray head, QByteArray body) -> QCoro::Task<QByteArray> {
        // The views don't own their bytes. They point into the coroutine's own copies of head and
        // body, which last until the send has been awaited.
        auto sending = pair.a->send(QByteArrayView(head), QByteArrayView(body));
        const QByteArray received = co_await pair.b->receiveExactly(head.size() + body.size());
        co_await std::move(sending);
        co_return received;
    };
    EXPECT_EQ(testing_support::waitFor(gathered(pair, head, body)), head + body);
    // Two empty parts make an empty send, which returns without an error.
    EXPECT_NO_THROW(testing_support::waitFor(pair.a->send(QByteArrayView(), QByteArrayView())));

    testing_support::waitFor(pair.a->send(QByteArrayView("abc"), QByteArrayView("defgh")));
    char first[3] = {};
    char second[16] = {};
    // The result counts both parts together: "abcdefgh" is 8 bytes, 3 filling `first` to the brim
    // and 5 going to the start of `second`.
    EXPECT_EQ(testing_support::waitFor(pair.b->receiveInto(first, second)), 8);
    EXPECT_EQ(QByteArrayView(first, 3), QByteArrayView("abc"));
    EXPECT_EQ(QByteArrayView(second, 5), QByteArrayView("defgh"));
    // An empty first part: the read fills the second.
    testing_support::waitFor(pair.a->send("ij"));
    EXPECT_EQ(testing_support::waitFor(pair.b->receiveInto({}, second)), 2);
    EXPECT_EQ(QByteArrayView(second, 2), QByteArrayView("ij"));
    pair.a->close();
    // 0 means the end only because there is room to read into; after its own close the call throws
    // instead.
    EXPECT_EQ(testing_support::waitFor(pair.b->receiveInto(first, second)), 0) << "end of stream";
    pair.b->close();
    EXPECT_EQ(remoteCase(remoteErrorOf(pair.b->receiveInto(first, second))), QStringLiteral("RemoteError.connectionClosed"));
}

TEST(RemoteConnectionTest, ConcurrentSendsGoOutWholeInCallOrder)
{
    ConnectionPair pair = connectionPair(4096);
    // Far more than the buffer takes, so the first send is still under way when the second is
    // called. The second has to wait its turn, or its bytes would land among the first one's.
    const qsizetype size = 1024 * 1024;
    auto both = [](ConnectionPair pair, qsizetype size) -> QCoro::Task<QByteArray> {
        auto first = pair.a->send(QByteArray(size, 'a'));
        auto second = pair.a->send(QByteArray(size, 'b'));
        const QByteArray received = co_await pair.b->receiveExactly(2 * size);
        co_await std::move(first);
        co_await std::move(second);
        co_return received;
    };
    const QByteArray received = testing_support::waitFor(both(pair, size));
    // Size first: left() and mid() on a shorter result would give confusing failures.
    ASSERT_EQ(received.size(), 2 * size);
    EXPECT_EQ(received.left(size), QByteArray(size, 'a'));
    EXPECT_EQ(received.mid(size), QByteArray(size, 'b'));
}

TEST(RemoteConnectionTest, ClosingDuringAReceiveEndsItAndReleasesTheDescriptorOnce)
{
    // Descriptors that no connection owns. A number closed twice could hit a stranger's
    // descriptor, and these two show whether it did.
    int sentinel[2];
    ASSERT_EQ(::pipe2(sentinel, O_CLOEXEC), 0);
    std::size_t before = 0;
    for (int round = 0; round < 1001; ++round) {
        // Counted after round 0, so what is made once and kept isn't taken for a leak. The 1000
        // rounds that follow must leave the number unchanged.
        if (round == 1) before = openDescriptors().size(); // after the first round made the epoll thread
        ConnectionPair pair = connectionPair();
        // Borrows the number only to learn it, and hands it back at once so that the hold counted
        // below is the receive's own.
        const int fd = *pair.b->socket()->beginUse();
        pair.b->socket()->endUse();
        auto closing = [](ConnectionPair pair, int fd) -> QCoro::Task<std::pair<bool, QString>> {
            auto receiving = pair.b->receive(16);
            // The receive now waits for readiness and holds a use: the number stays open.
            const bool openWhileWaiting = isOpen(fd) && pair.b->socket()->inFlight() == 1;
            // Closing while the receive holds the descriptor: the wait has to end, and the number
            // may be freed only after the receive has let go.
            pair.b->close();
            QString outcome = QStringLiteral("<no error>");
            try {
                co_await std::move(receiving);
            } catch (const RemoteError &error) {
                outcome = error.safeDescription();
            }
            co_return std::pair(openWhileWaiting, outcome);
        };
        const auto [openWhileWaiting, outcome] = testing_support::waitFor(closing(pair, fd));
        ASSERT_EQ(outcome, QStringLiteral("RemoteError.connectionClosed")) << round;
        // An open number alone is no fault, since it may have been given out again. It would be
        // one only with an operation still counted on this socket.
        ASSERT_FALSE(isOpen(fd) && pair.b->socket()->inFlight() != 0) << round;
        ASSERT_TRUE(openWhileWaiting) << round;
        ASSERT_EQ(pair.b->socket()->inFlight(), 0) << round;
        pair.b->close(); // a second close does nothing
    }
    EXPECT_EQ(openDescriptors().size(), before);
    EXPECT_TRUE(isOpen(sentinel[0]) && isOpen(sentinel[1]));
    ::close(sentinel[0]);
    ::close(sentinel[1]);
}

TEST(RemoteConnectionTest, AddressesHaveOneCanonicalText)
{
    const struct {
        const char *text;
        const char *normal;
    } normals[] = {
        {" 192.0.2.7:443 ", "192.0.2.7"},
        {"\t192.0.2.7\t", "192.0.2.7"},
        {"[2001:DB8::1]:443", "2001:db8::1"},
        {"2001:0DB8:0:0:0:0:0:1", "2001:db8::1"},
        {"fe80::1%en0", "fe80::1"},
        {"192.0.2.0/24", "192.0.2.0"},
        {"Studio-Mac", "studio-mac"},
        {"[2001:db8::1", "[2001:db8::1"},
        {"", ""},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"[127.77.0.1]:47221", "127.77.0.1"},
    };
    for (const auto &row : normals) EXPECT_EQ(normalizedAddress(QString::fromLatin1(row.text)), QString::fromLatin1(row.normal)) << row.text;
    // The host is normalized first, so its own port gives way to the argument: "[2001:db8::1]:9"
    // with 22 ends in ":22". Only IPv6 gets brackets.
    const struct {
        const char *host;
        quint16 port;
        const char *text;
    } texts[] = {
        {"2001:DB8::1", 80, "[2001:db8::1]:80"},
        {"192.0.2.7", 80, "192.0.2.7:80"},
        {"[2001:db8::1]:9", 22, "[2001:db8::1]:22"},
    };
    for (const auto &row : texts) EXPECT_EQ(addressText(QString::fromLatin1(row.host), row.port), QString::fromLatin1(row.text)) << row.host;
}

TEST(RemoteConnectionTest, ListenerConnectionsEndOnCloseFailOnOtherErrorsAndCloseWhenCancelled)
{
    enum class Then { handleCloses, handleFails, cancelled };
    // Each outcome carries the number of connections seen, so a row proves both how the loop ended
    // and that the two real connections came first. 24 is EMFILE on Linux.
    const struct {
        Then then;
        const char *outcome;
    } rows[] = {{Then::handleCloses, "ended after 2"}, {Then::handleFails, "RemoteError.tailnet(accept, 24) after 2"}, {Then::cancelled, "ended after 2"}};
    for (const auto &row : rows) {
        auto handle = std::make_shared<LoopbackListenerHandle>();
        int closes = 0;
        // The hook counts closes by reference, so `closes` has to outlive the listener; it is
        // declared before it for that reason.
        auto listener = std::make_shared<tavrin::RemoteListener>(handle->port(), handle, [&closes] { ++closes; });
        // Both are queued before the loop starts, so the first two accepts find a connection
        // waiting.
        const int clients[] = {connectLoopback(handle->port()), connectLoopback(handle->port())};
        auto iterate = [](std::shared_ptr<tavrin::RemoteListener> listener, std::shared_ptr<LoopbackListenerHandle> handle, Then then) -> QCoro::Task<QString> {
            platform::Cancellation cancellation;
            int count = 0;
            try {
                QCORO_FOREACH(const std::shared_ptr<tavrin::RemoteConnection> &connection, listener->connections(cancellation))
                {
                    // The first connection makes count 1 and goes round again. The second makes it
                    // 2 and falls through, so the chosen ending is set up before the third accept
                    // begins.
                    if (connection && ++count < 2) continue;
                    if (then == Then::handleCloses) handle->failNext(1, tavrin::RemoteError(tavrin::RemoteError::Case::connectionClosed));
                    else if (then == Then::handleFails) handle->failNext(1, tavrin::RemoteError::tailnet(QStringLiteral("accept"), EMFILE));
                    else cancellation.cancel(); // the next accept waits on the listener and sees it closed
                }
            } catch (const tavrin::RemoteError &error) {
                co_return error.safeDescription() + QStringLiteral(" after %1").arg(count);
            }
            co_return QStringLiteral("ended after %1").arg(count);
        };
        EXPECT_EQ(testing_support::waitFor(iterate(listener, handle, row.then)), QLatin1String(row.outcome)) << int(row.then);
        // An unexpected accept error is thrown to the caller without running the close hook; an
        // orderly end and a cancellation each run it once.
        EXPECT_EQ(closes, row.then == Then::handleFails ? 0 : 1) << int(row.then);
        for (const int client : clients) ::close(client);
    }
}

TEST(RemoteConnectionTest, AWaitingReceiveIsWokenByItsOwnThreadsEventLoop)
{
    ConnectionPair pair = connectionPair();
    LastEvent last;
    auto receiveLater = [](ConnectionPair pair, LastEvent *last) -> QCoro::Task<std::tuple<bool, QByteArray, QEvent::Type>> {
        auto receiving = pair.b->receive(16);
        // Proves that the receive is really suspended and holds the descriptor before anything is
        // sent; otherwise the wake-up wouldn't be tested.
        const bool waiting = !receiving.isReady() && pair.b->socket()->inFlight() == 1;
        auto sending = pair.a->send("late");
        co_await std::move(sending);
        const QByteArray bytes = co_await std::move(receiving);
        // Resumed straight from the readiness the thread's own loop saw, not from a call another
        // thread posted to it.
        co_return std::tuple(waiting, bytes, last->type);
    };
    const auto [waiting, bytes, event] = testing_support::waitFor(receiveLater(pair, &last));
    EXPECT_TRUE(waiting);
    EXPECT_EQ(bytes, QByteArray("late"));
    // SockAct is what Qt delivers to a socket notifier. A call posted from another thread would
    // show up as MetaCall.
    EXPECT_EQ(event, QEvent::SockAct);
}

TEST(RemoteConnectionTest, BufferedBytesAndTheEndOfStreamAreReadWithoutWaiting)
{
    ConnectionPair pair = connectionPair();
    testing_support::waitFor(pair.a->send("ab"));
    // Once a first receive has seen the bytes arrive, none of these waits for the event loop.
    EXPECT_EQ(testing_support::waitFor(pair.b->receive(1)), QByteArray("a"));
    // Ready as soon as the call returns, with no turn of the event loop in between.
    auto buffered = pair.b->receive(16);
    ASSERT_TRUE(buffered.isReady());
    EXPECT_EQ(testing_support::waitFor(std::move(buffered)), QByteArray("b"));
    pair.a->close();
    char room[4];
    // The end of the stream also counts as something to read at once: 0 bytes, no wait.
    auto ended = pair.b->receiveInto(room, {});
    ASSERT_TRUE(ended.isReady());
    EXPECT_EQ(testing_support::waitFor(std::move(ended)), 0);
    EXPECT_EQ(pair.b->socket()->inFlight(), 0);
}

TEST(RemoteConnectionTest, ClosingEndsAWaitThatNoReadinessWouldEndFromThisThreadOrAnother)
{
    // A pipe: shutting it down does nothing, so only the close's own ending ends the wait.
    for (const bool elsewhere : {false, true}) {
        // Taken before the pipe exists, so its two ends and whatever the wait opens would count as
        // extra.
        const std::set<int> before = openDescriptors();
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        // The descriptor object takes over the read end and closes it; the write end stays with
        // the test and is closed by hand.
        const std::shared_ptr<SocketDescriptor> socket = SocketDescriptor::make(ends[0], false);
        auto waiting = [](std::shared_ptr<SocketDescriptor> socket) -> QCoro::Task<> {
            co_await socket->wait(Readiness::readable);
        }(socket);
        // Both checks come before the close, so it is known to meet a wait in progress.
        ASSERT_FALSE(waiting.isReady());
        ASSERT_EQ(socket->inFlight(), 1);
        std::thread closer;
        // The lambda holds its own reference, so the socket lives until the thread is done with
        // it. In this case the close may come before or during the await below.
        if (elsewhere) closer = std::thread([socket] { socket->close(); });
        else socket->close();
        EXPECT_EQ(remoteCase(remoteErrorOf(std::move(waiting))), QStringLiteral("RemoteError.connectionClosed")) << elsewhere;
        // Joined before the count is read, so the closing thread has finished with the socket.
        if (closer.joinable()) closer.join();
        EXPECT_EQ(socket->inFlight(), 0) << elsewhere;
        ::close(ends[1]);
        // Neither the descriptor nor anything the wait made stays open (earlier tests may still let go of theirs).
        const std::set<int> after = openDescriptors();
        // Asks for a subset, not for equality: descriptors of earlier tests may vanish meanwhile,
        // but no new one may be left.
        EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end())) << elsewhere;
    }
}

TEST(RemoteConnectionTest, AReceiveAndASendOnAThreadOfTheirOwnWakeThereAndACloseFromElsewhereEndsThem)
{
    // The sender's buffer is small and nothing reads the other end, so its send waits for room for
    // good while its receives wait for bytes.
    ConnectionPair pair = connectionPair(4096);
    const QByteArray large(8 * 1024 * 1024, 'x');
    // Atomic because the main thread polls them while the other runs. The plain variables below
    // are read only after thread->wait(), which orders the accesses.
    std::atomic<bool> firstWaiting = false;
    std::atomic<bool> secondWaiting = false;
    QByteArray received;
    QThread *receivedOn = nullptr;
    QString sendOutcome;
    QString receiveOutcome;
    // Captures by reference, which holds because this function doesn't return before the thread
    // has ended.
    auto body = [&]() -> QCoro::Task<> {
        auto sending = pair.a->send(large);
        try {
            auto receiving = pair.a->receive(16);
            // Set after the call has returned, when the receive is already waiting, so the bytes
            // sent next have to wake it.
            firstWaiting = true;
            received = co_await std::move(receiving);
            receivedOn = QThread::currentThread();
            auto again = pair.a->receive(16);
            secondWaiting = true;
            // Nothing more is sent to this end, so only the close can finish this receive.
            co_await std::move(again);
        } catch (const RemoteError &error) {
            receiveOutcome = error.safeDescription();
        }
        try {
            // The send has been stuck since the start, and the same close ends it. It has its own
            // try block so that both outcomes are recorded.
            co_await std::move(sending);
        } catch (const RemoteError &error) {
            sendOutcome = error.safeDescription();
        }
    };
    // waitFor() runs inside the new thread, so the waits belong to that thread's event loop and
    // not to the main one.
    std::unique_ptr<QThread> thread(QThread::create([&] { testing_support::waitFor(body()); }));
    thread->start();
    awaitFlag(firstWaiting);
    testing_support::waitFor(pair.b->send("hello"));
    awaitFlag(secondWaiting);
    // Called from the main thread while both a send and a receive are pending on the other.
    pair.a->close();
    thread->wait();
    EXPECT_EQ(received, QByteArray("hello"));
    // The receive resumed on the thread that started it, although the bytes were sent from the
    // main one.
    EXPECT_EQ(receivedOn, thread.get());
    EXPECT_EQ(receiveOutcome, QStringLiteral("RemoteError.connectionClosed"));
    EXPECT_EQ(sendOutcome, QStringLiteral("RemoteError.connectionClosed"));
    EXPECT_EQ(pair.a->socket()->inFlight(), 0);
}
