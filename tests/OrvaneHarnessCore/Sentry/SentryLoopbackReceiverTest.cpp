// The sign-in redirect's receiver over real sockets: a client on another thread talks to it while this
// thread's event loop serves it.
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryLoopbackReceiver.h"

#include "TestSupport.h"

#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::spinUntil;

namespace {

const QString callbackPath = QStringLiteral("/sentry/oauth/callback");

// Sends the pieces one write at a time and reads until the receiver closes; runs off this thread.
QByteArray receiverTalk(quint16 port, const QList<QByteArray> &pieces)
{
    // The port and pieces are captured by value, so the thread does not depend on the caller's
    // variables.
    std::future<QByteArray> talk = std::async(std::launch::async, [port, pieces] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Turns off Nagle's algorithm, so that small pieces are sent at once and not gathered into
        // one segment.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QByteArray answer;
        // A refused connection leaves the answer empty. Tests use that to see that the listener is
        // closed, and an empty answer also stands for a connection closed without a reply.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            for (const QByteArray &piece : pieces) {
                ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                if (pieces.size() > 1) std::this_thread::sleep_for(1ms); // separate segments, not one
            }
            char buffer[4096];
            // recv gives 0 when the receiver closes and -1 on an error, and both end the loop. The
            // answer is complete because the receiver closes after its page.
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
        }
        ::close(fd);
        return answer;
    });
    // Waiting with get() right away would block the event loop that has to produce the answer, and
    // both threads would hang.
    EXPECT_TRUE(spinUntil([&] { return talk.wait_for(0s) == std::future_status::ready; }));
    return talk.get();
}

QByteArray receiverRequest(const QByteArray &requestLine)
{
    // The empty line at the end completes the head; without it the receiver would go on waiting
    // for more.
    return requestLine + "\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

QString receiverFailure(QCoro::Task<SentryRedirectQuery> task)
{
    // A task that succeeds falls through to "<no error>", so a missing failure shows up as a plain
    // text mismatch.
    try {
        testing_support::waitFor(std::move(task));
    } catch (const platform::UserError &e) {
        return e.userText();
    }
    return QStringLiteral("<no error>");
}

QByteArray receiverPageBytes(const char *status, const char *heading, const char *paragraph)
{
    // The markup is repeated here on purpose of an exact comparison: a change to the receiver's
    // page has to be made here as well. Heading and paragraph are inserted unescaped, so the
    // apostrophe in "Orvane's" stays as it is.
    const QByteArray body = QByteArray(
                                "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\">"
                                "<title>Orvane</title>\n<style>body{font:15px -apple-system,system-ui,sans-serif;margin:0;display:grid;"
                                "place-items:center;min-height:100vh;background:#F4F6FA;color:#152033}\nmain{max-width:420px;padding:32px}"
                                "h1{font-size:20px;margin:0 0 8px}p{margin:0;color:#5B6779;line-height:1.45}\n@media (prefers-color-scheme:dark)"
                                "{body{background:#11141A;color:#F4F7FB}p{color:#A6B2C3}}</style></head>\n<body><main><h1>") +
                            heading + "</h1><p>" + paragraph + "</p></main></body></html>";
    // Content-Length counts the bytes of the body alone, without the head.
    return QByteArray("HTTP/1.1 ") + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// One page for all refusals, so the answer does not tell whether the method, the path or the
// request line was wrong.
const QByteArray notFoundPage = receiverPageBytes("404 Not Found", "Not found", "This address only completes Orvane's Sentry sign-in.");

} // namespace

TEST(SentryLoopbackReceiverTest, TheCallbackGetsTheApprovedPageAndOtherRequestsNotFound)
{
    SentryLoopbackReceiver receiver(callbackPath);
    const quint16 port = testing_support::waitFor(receiver.start());
    ASSERT_NE(port, 0);
    // The wait starts before any request, so the refusals below happen while a caller is pending.
    // Ten minutes keeps the time-out out of this test.
    QCoro::Task<SentryRedirectQuery> waiting = receiver.callback(600s);

    // Each is refused and the receiver keeps waiting.
    const QList<QByteArray> refused = {
        receiverRequest("POST /sentry/oauth/callback?code=abc&state=xyz HTTP/1.1"),
        receiverRequest("get /sentry/oauth/callback?code=abc&state=xyz HTTP/1.1"),
        receiverRequest("GET /sentry/oauth/other?code=abc&state=xyz HTTP/1.1"),
        receiverRequest("GET"),
    };
    // The method is matched with its case, so "get" is refused like POST. Had one of these ended
    // the wait, the next request would find the listener closed.
    for (const QByteArray &request : refused) EXPECT_EQ(receiverTalk(port, {request}), notFoundPage) << request.toStdString();

    // A head sent byte by byte is assembled.
    QList<QByteArray> bytes;
    // One-byte pieces make receiverTalk pause after each write, so the head reaches the receiver
    // in many reads.
    for (const char c : receiverRequest("GET /sentry/oauth/callback?code=abc&state=xyz HTTP/1.1")) bytes.append(QByteArray(1, c));
    const QByteArray approved = receiverTalk(port, bytes);
    // No expectState was called, so the state "xyz" is not compared with anything and the code
    // alone leads to the approval page.
    EXPECT_EQ(approved, receiverPageBytes("200 OK", "Return to Orvane",
                                          "Sentry approved access. Orvane is finishing the connection. You can close this tab."));
    const SentryRedirectQuery expected = {{QStringLiteral("code"), QStringLiteral("abc")}, {QStringLiteral("state"), QStringLiteral("xyz")}};
    EXPECT_EQ(testing_support::waitFor(std::move(waiting)), expected);

    // Finished: the listener is closed; the query stays the result.
    EXPECT_TRUE(receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?code=other HTTP/1.1")}).isEmpty());
    // A wait that begins after the end gets the stored query at once, and "other" has not replaced
    // it.
    EXPECT_EQ(testing_support::waitFor(receiver.callback(1s)), expected);
}

TEST(SentryLoopbackReceiverTest, ACallbackOnAConnectionAcceptedBeforeTheFirstFinishedIsNotFound)
{
    SentryLoopbackReceiver receiver(callbackPath);
    const quint16 port = testing_support::waitFor(receiver.start());
    // Connected before the first callback, asking only after it.
    const int early = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The system completes the connection from the listener's queue, so this succeeds before the
    // event loop has run. The receiver accepts it while serving the next client, which stands
    // behind it in the queue.
    ASSERT_EQ(::connect(early, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    const QByteArray first = receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?error=access_denied&state=s&code=c HTTP/1.1")});
    // The query holds both an error and a code, and the error decides the page.
    EXPECT_EQ(first, receiverPageBytes("200 OK", "Sentry access was not granted", "Return to Orvane for details. You can close this tab."));

    const QByteArray late = receiverRequest("GET /sentry/oauth/callback?code=late&state=s HTTP/1.1");
    // The thread takes over the descriptor and closes it when the receiver is done.
    std::future<QByteArray> lateAnswer = std::async(std::launch::async, [early, late] {
        ::send(early, late.constData(), size_t(late.size()), MSG_NOSIGNAL);
        QByteArray answer;
        char buffer[4096];
        for (ssize_t got; (got = ::recv(early, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
        ::close(early);
        return answer;
    });
    EXPECT_TRUE(spinUntil([&] { return lateAnswer.wait_for(0s) == std::future_status::ready; }));
    // Closing the listener did not cut this connection off, but its valid-looking callback is
    // answered like any other stray request.
    EXPECT_EQ(lateAnswer.get(), notFoundPage);
    const SentryRedirectQuery query = testing_support::waitFor(receiver.callback(1s));
    // "c" comes from the first callback; "late" must not overwrite it.
    EXPECT_EQ(query.value(QStringLiteral("code")), QStringLiteral("c"));
    EXPECT_EQ(query.value(QStringLiteral("error")), QStringLiteral("access_denied"));
}

TEST(SentryLoopbackReceiverTest, QueryItemsAreDecodedAndTheLaterOfTwoWins)
{
    SentryLoopbackReceiver receiver(callbackPath);
    const quint16 port = testing_support::waitFor(receiver.start());
    // "flag" has no value, b is given twice, and c mixes %20 with a plus sign. Percent codes are
    // decoded, but the plus stays a plus and does not become a space.
    const QByteArray answer = receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?flag&b=1&b=2&c=%20x+y HTTP/1.1")});
    // A matching path ends the wait with status 200 even without a code; the page's text carries
    // the bad news.
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(answer.contains("Sentry access was not granted")) << "no code";
    const SentryRedirectQuery expected = {
        {QStringLiteral("flag"), QString()}, {QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("c"), QStringLiteral(" x+y")}};
    EXPECT_EQ(testing_support::waitFor(receiver.callback(1s)), expected);
}

TEST(SentryLoopbackReceiverTest, AnOverlongHeadIsDroppedUnansweredAndTheReceiverKeepsListening)
{
    SentryLoopbackReceiver receiver(callbackPath);
    const quint16 port = testing_support::waitFor(receiver.start());
    QByteArray overlong = "GET /sentry/oauth/callback?code=";
    // The text before the filler is 32 bytes, so 16'353 letters bring the head to 16'385, one more
    // than the limit. It has no line end either, so it never becomes a complete request.
    overlong += QByteArray(SentryLoopbackReceiver::headLimit + 1 - overlong.size(), 'a');
    ASSERT_EQ(overlong.size(), 16'385);
    EXPECT_TRUE(receiverTalk(port, {overlong}).isEmpty());
    // Dropping the long head did not count as an outcome, so the same receiver still takes the
    // real callback.
    EXPECT_TRUE(receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?code=abc HTTP/1.1")}).startsWith("HTTP/1.1 200 OK"));
}

TEST(SentryLoopbackReceiverTest, TimeOutAndCancellationEndTheWait)
{
    {
        SentryLoopbackReceiver receiver(callbackPath);
        const quint16 port = testing_support::waitFor(receiver.start());
        EXPECT_EQ(receiverFailure(receiver.callback(100ms)),
                  QStringLiteral("Sentry sign-in timed out. Connect again and approve access in the browser."));
        // The time-out also closes the listener, so an approval that comes too late cannot
        // connect.
        EXPECT_TRUE(receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?code=abc HTTP/1.1")}).isEmpty()) << "no longer listening";
        // A new wait does not start the clock again; it reports the time-out already recorded.
        EXPECT_EQ(receiverFailure(receiver.callback(1s)),
                  QStringLiteral("Sentry sign-in timed out. Connect again and approve access in the browser."))
            << "the stored outcome";
    }
    {
        SentryLoopbackReceiver receiver(callbackPath);
        testing_support::waitFor(receiver.start());
        QCoro::Task<SentryRedirectQuery> waiting = receiver.callback(600s);
        // Cancelling reaches a wait that is already pending and ends it long before its ten
        // minutes.
        receiver.cancel();
        EXPECT_EQ(receiverFailure(std::move(waiting)), QStringLiteral("Operation cancelled"));
    }
    {
        SentryLoopbackReceiver receiver(callbackPath);
        receiver.cancel();
        // Handles events pending since cancel, so the outcome has to hold after the loop has run.
        QCoreApplication::processEvents();
        EXPECT_EQ(receiverFailure(receiver.callback(600s)), QStringLiteral("Operation cancelled"));
        // Cancelling before start also sticks: the receiver refuses to begin listening.
        EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(receiver.start()); }), QStringLiteral("Operation cancelled"));
    }
}

// Spare connections a browser opens and never uses are closed after the idle limit, and no more than
// the limit are held at once; the callback is still answered afterwards.
TEST(SentryLoopbackReceiverTest, IdleConnectionsCloseAndOnlyAFewAreHeldAtOnce)
{
    // Small limits keep the test short: two connections at most, each closed after 200 ms without
    // use.
    SentryLoopbackReceiver receiver(callbackPath, {.idle = 200ms, .connections = 2});
    const quint16 port = testing_support::waitFor(receiver.start());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto connected = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        return fd;
    };
    // Reads until the receiver closes; what was read.
    const auto untilClosed = [](int fd) {
        // The future must be kept by the caller, because the destructor of one from std::async
        // waits for its thread.
        return std::async(std::launch::async, [fd] {
            QByteArray answer;
            char buffer[4096];
            for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
            ::close(fd);
            return answer;
        });
    };
    // Accepted sockets are counted as direct children of the receiver, so this depends on the
    // receiver staying their parent.
    const auto held = [&] { return receiver.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size(); };

    const int first = connected();
    const int second = connected();
    // Both places must be taken before the third client connects, or that one could be accepted.
    ASSERT_TRUE(spinUntil([&] { return held() == 2; }));
    std::future<QByteArray> third = untilClosed(connected());
    ASSERT_TRUE(spinUntil([&] { return third.wait_for(0s) == std::future_status::ready; })) << "a third connection is closed at once";
    EXPECT_TRUE(third.get().isEmpty());
    // The newcomer was turned away, and neither of the two held connections was dropped to make
    // room.
    EXPECT_EQ(held(), 2);

    // Reading starts without anything being sent, so the close that ends it comes from the idle
    // limit.
    std::future<QByteArray> idleFirst = untilClosed(first);
    std::future<QByteArray> idleSecond = untilClosed(second);
    ASSERT_TRUE(spinUntil([&] {
        return idleFirst.wait_for(0s) == std::future_status::ready && idleSecond.wait_for(0s) == std::future_status::ready;
    })) << "idle connections are closed";
    EXPECT_TRUE(idleFirst.get().isEmpty());
    EXPECT_TRUE(idleSecond.get().isEmpty());

    // This needs a free place: with both idle connections still held, the callback would be closed
    // unanswered like the third one.
    EXPECT_TRUE(receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?code=abc&state=s HTTP/1.1")}).startsWith("HTTP/1.1 200 OK"));
    EXPECT_EQ(testing_support::waitFor(receiver.callback(1s)).value(QStringLiteral("code")), QStringLiteral("abc"));
}

// The page names what happened: a state other than the one this sign-in sent is not a match, whatever
// else the callback says.
TEST(SentryLoopbackReceiverTest, ACallbackWithAnotherStateIsToldItDidNotMatch)
{
    const QByteArray notMatched =
        receiverPageBytes("200 OK", "Sentry sign-in did not complete", "This sign-in did not match. Return to Orvane and connect again.");
    // A wrong state, a missing state, and a refusal with a wrong state. The last shows that the
    // state is checked before the error is reported.
    for (const char *line : {"GET /sentry/oauth/callback?code=abc&state=forged HTTP/1.1", "GET /sentry/oauth/callback?code=abc HTTP/1.1",
                             "GET /sentry/oauth/callback?error=access_denied&state=forged HTTP/1.1"}) {
        SCOPED_TRACE(line);
        SentryLoopbackReceiver receiver(callbackPath);
        // Set before start, so no request can arrive while the receiver has no state to compare
        // with.
        receiver.expectState(QStringLiteral("sent"));
        const quint16 port = testing_support::waitFor(receiver.start());
        EXPECT_EQ(receiverTalk(port, {receiverRequest(line)}), notMatched);
    }
    SentryLoopbackReceiver receiver(callbackPath);
    receiver.expectState(QStringLiteral("sent"));
    const quint16 port = testing_support::waitFor(receiver.start());
    // The counterpart: with the state that was sent, the same code leads to the approval page.
    EXPECT_TRUE(receiverTalk(port, {receiverRequest("GET /sentry/oauth/callback?code=abc&state=sent HTTP/1.1")}).contains("Sentry approved access."));
}
