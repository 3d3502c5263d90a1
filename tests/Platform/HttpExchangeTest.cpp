// The one HTTP client against real loopback servers, plain and TLS.
#include "Platform/HttpExchange.h"

#include "TestSupport.h"
#include "helpers/DownloadCap.h"
#include "helpers/LoopbackHttpServer.h"
#include "helpers/LoopbackTlsServer.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>


using namespace std::chrono_literals;
using platform::HttpError;
using platform::HttpExchange;
using platform::HttpOptions;
using platform::HttpRequest;
using platform::HttpResponse;
using testing_support::LoopbackHttpServer;
using testing_support::LoopbackTlsServer;
using testing_support::spinUntil;

namespace {

// How an exchange ended: "status N" for an answer, else the kind of failure.
std::string exchangeOutcome(QCoro::Task<HttpResponse> task)
{
    // An answer and a failure both become one string, so a test compares a single value. An answer
    // with status 422 gives "status 422", since an error status is returned and not thrown.
    try {
        return "status " + std::to_string(testing_support::waitFor(std::move(task)).status);
    } catch (const HttpError &e) {
        switch (e.kind()) {
        case HttpError::Kind::failed:
            return "failed";
        case HttpError::Kind::timedOut:
            return "timedOut";
        case HttpError::Kind::tooLarge:
            return "tooLarge";
        }
    } catch (const platform::HarnessError &e) {
        // A cancelled exchange ends up here and not in the switch above: the cancellation tests
        // compare this description with "Operation cancelled".
        return e.description().toStdString();
    }
    // Reached when an HttpError has a kind the switch does not list. The switch has no default, so
    // a compiler can warn when a kind is added.
    return "?";
}

// Headers, body and upload file keep HttpRequest's defaults; a test that needs them sets them on
// the returned request.
HttpRequest requestFor(const QUrl &url, QByteArray method = "GET")
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    return request;
}

} // namespace

TEST(HttpExchangeTest, AnAnswerCarriesItsStatusLowerCasedHeadersAndBodyAndTheServerGetsTheBody)
{
    LoopbackHttpServer server;
    // The answer is registered under the bare path, while the request below adds "?a=1". The query
    // therefore plays no part in finding the answer, yet it shows in the target the server
    // records.
    server.answers("PUT", "/thing", {{.status = 422, .body = "not this", .headers = {{"X-Mixed-Case", "Yes"}}}});
    HttpRequest request = requestFor(server.url(QStringLiteral("/thing?a=1")), "PUT");
    request.headers = {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}};
    request.body = R"({"status":"resolved"})";
    const HttpResponse response = testing_support::waitFor(HttpExchange().send(request));
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(response.body, "not this");
    EXPECT_EQ(response.header("x-mixed-case"), "Yes");
    // Checks the stored key itself, which the server sent as "X-Mixed-Case"; the value keeps its
    // capital.
    EXPECT_TRUE(response.headers.contains("x-mixed-case"));
    // An ASSERT and not an EXPECT, because front() on an empty list is undefined behaviour.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request seen = server.requests().front();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.target, "/thing?a=1");
    EXPECT_EQ(seen.body, R"({"status":"resolved"})");
    EXPECT_EQ(seen.headers.value("authorization"), "Bearer t");
}

TEST(HttpExchangeTest, ABodyCutShortOfItsLengthIsAFailureNotAnAnswer)
{
    LoopbackHttpServer server;
    // One byte arrives of the 100 promised, so 99 are missing when the connection ends.
    server.answer("/cut", {.body = "{", .promised = 100});
    server.answer("/reset", {.body = "{", .promised = 100, .reset = true});
    server.answer("/whole", {.body = "{}"});
    // A 304 has no body by the rules of HTTP. The promised 40 describes a body that is not sent,
    // so its absence must not count as a cut.
    server.answer("/empty", {.status = 304, .promised = 40});
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/cut"))))), "failed");
    // A reset racing the bytes before it sometimes ends the reply without an error.
    for (int attempt = 0; attempt < 20; ++attempt)
        EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/reset"))))), "failed") << attempt;
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/whole"))))), "status 200");
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/empty"))))), "status 304");
    // The same holds for HEAD: a length in the answer describes what a GET would bring, so an
    // empty body is still a whole answer.
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/whole")), "HEAD"))), "status 200");
}

TEST(HttpExchangeTest, AnUploadIsStreamedFromItsFile)
{
    QTemporaryDir scratch;
    QFile file(scratch.filePath(QStringLiteral("upload.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray content;
    // The letters repeat every 26 bytes, so byte 26 is 'a' again and the last one, index 299999,
    // is 'l'. A lost or swapped piece shifts the pattern unless the shift is a multiple of 26.
    for (int i = 0; i < 300'000; ++i) content += char('a' + i % 26);
    file.write(content);
    // Closing flushes what QFile still buffers. Without it the upload could read a file that lacks
    // its tail.
    file.close();
    LoopbackHttpServer server;
    server.answers("POST", "/upload", {{.status = 201}});
    HttpRequest request = requestFor(server.url(QStringLiteral("/upload")), "POST");
    // The request carries just the path, so the scratch directory has to outlive the exchange.
    request.uploadFile = file.fileName();
    EXPECT_EQ(testing_support::waitFor(HttpExchange().send(request)).status, 201);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().front().body, content);
}

TEST(HttpExchangeTest, ARedirectIsAnAnswerAndACookieIsNeverSentBack)
{
    LoopbackHttpServer server;
    // The two answers are given in order: the first request gets the redirect with the cookie, the
    // second a plain 200.
    server.answers("GET", "/moved", {{.status = 302, .headers = {{"Location", "/elsewhere"}, {"Set-Cookie", "session=secret; Path=/"}}}, {.status = 200}});
    server.answer("/elsewhere", {.status = 200, .body = "followed"});
    // One exchange sends both requests, so a cookie it kept from the first answer would have its
    // chance to show in the second.
    const HttpExchange exchange;
    const HttpResponse first = testing_support::waitFor(exchange.send(requestFor(server.url(QStringLiteral("/moved")))));
    EXPECT_EQ(first.status, 302);
    EXPECT_EQ(first.header("location"), "/elsewhere");
    EXPECT_EQ(server.requests().size(), 1) << "not followed";
    EXPECT_EQ(testing_support::waitFor(exchange.send(requestFor(server.url(QStringLiteral("/moved"))))).status, 200);
    ASSERT_EQ(server.requests().size(), 2);
    // The second request is the one that matters: it goes to the same host under the cookie's
    // path, after the cookie was set.
    for (const LoopbackHttpServer::Request &seen : server.requests()) EXPECT_FALSE(seen.headers.contains("cookie")) << seen.target.toStdString();
}

TEST(HttpExchangeTest, LimitsEndAnExchange)
{
    const QByteArray large(17 * 1024 * 1024, 'x');
    struct Case {
        const char *what;
        LoopbackHttpServer::Answer answer;
        HttpOptions options;
        std::string outcome;
    };
    // Each of these options changes one limit and leaves the others at their defaults, so the
    // outcome points to the limit under test.
    HttpOptions idle;
    idle.idleLimit = 50ms;
    HttpOptions whole;
    whole.wholeLimit = 50ms;
    HttpOptions small;
    small.bodyLimit = 10;
    // The limit itself is allowed: with bodyLimit 10, ten bytes are an answer and eleven are too
    // large. Without an announced length, the excess can be noticed only by counting what arrives.
    const std::vector<Case> cases = {
        {"17 MiB announced", {.body = large}, {}, "tooLarge"},
        {"17 MiB without a length", {.body = large, .withoutLength = true}, {}, "tooLarge"},
        {"just at the limit", {.body = QByteArray(10, 'x')}, small, "status 200"},
        {"one byte over without a length", {.body = QByteArray(11, 'x'), .withoutLength = true}, small, "tooLarge"},
        {"an idle server", {.silent = true}, idle, "timedOut"},
        {"the whole limit", {.silent = true}, whole, "timedOut"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.answer("/answer", c.answer);
        EXPECT_EQ(exchangeOutcome(HttpExchange(c.options).send(requestFor(server.url(QStringLiteral("/answer"))))), c.outcome);
    }
}

// The cap counts the bytes an answer decodes to: a small compressed answer that would grow past it (a
// decompression bomb) ends as too large, and one that cannot be decoded as a failure, both at once rather
// than as an answer once the idle limit ran out; one within the cap arrives decoded.
TEST(HttpExchangeTest, ACompressedAnswerIsCappedByWhatItDecodesTo)
{
    // Deflate as HTTP means it: the zlib stream, without qCompress's length in front.
    const auto deflated = [](const QByteArray &plain) { return qCompress(plain, 9).mid(4); };
    const QByteArray text(100 * 1024, 'a');
    struct Case {
        const char *what;
        QByteArray body;
        int status;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"64 MiB of blanks in 64 KiB", deflated(QByteArray(64 * 1024 * 1024, ' ')), 200, "tooLarge"},
        {"17 MiB of text", deflated(QByteArray(17 * 1024 * 1024, 'x')), 200, "tooLarge"},
        {"a zlib header before no deflate", QByteArray("\x78\x9c") + QByteArray(64, char(0xff)), 200, "failed"},
        {"100 KiB", deflated(text), 200, "status 200"},
        {"100 KiB with a status Qt has no name for", deflated(text), 422, "status 422"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.answer("/packed", {.status = c.status, .body = c.body, .headers = {{"Content-Encoding", "deflate"}}});
        // The HttpExchange and the request are temporaries that end with this statement, before
        // the task is waited for, so the task must not depend on either still being there.
        QCoro::Task<HttpResponse> exchange = HttpExchange().send(requestFor(server.url(QStringLiteral("/packed"))));
        // Cases that expect an answer are waited for directly, because exchangeOutcome drops the
        // body, and the body is what shows that decoding took place.
        if (c.outcome.starts_with("status")) {
            const HttpResponse response = testing_support::waitFor(std::move(exchange));
            EXPECT_EQ("status " + std::to_string(response.status), c.outcome);
            EXPECT_EQ(response.body, text);
        } else {
            EXPECT_EQ(exchangeOutcome(std::move(exchange)), c.outcome);
        }
    }
}

// A cap ends the download on the network side, a little past the cap, whatever the server sends; the
// measure runs in a process of its own.
TEST(HttpExchangeTest, ACapEndsTheDownloadOnTheNetworkSide)
{
    // The name must match the suite and test below exactly; renaming either means changing this
    // string as well.
    const auto [passed, output] = testing_support::runTestAlone(QStringLiteral("HttpExchangeAlone.ACapBoundsWhatIsReadAndKept"));
    EXPECT_TRUE(passed) << output.toStdString();
}

TEST(HttpExchangeAlone, ACapBoundsWhatIsReadAndKept)
{
    // In an ordinary run the test skips itself, and the measure is made through the test above.
    if (!testing_support::runsAlone()) GTEST_SKIP() << "runs in a process of its own";
    // With a body to send, Qt hands the request to its network thread a turn later.
    for (const QByteArray method : {QByteArray("GET"), QByteArray("POST")}) {
        for (const qint64 cap : {qint64(1024 * 1024), qint64(4 * 1024 * 1024), qint64(16 * 1024 * 1024)}) {
            SCOPED_TRACE(method.toStdString() + " " + std::to_string(cap));
            HttpOptions options;
            // The same cap goes to the exchange and to the helper that measures against it; the
            // two must agree.
            options.bodyLimit = cap;
            testing_support::expectCapEndsTheDownload(cap, "tooLarge", [&](const QUrl &base) {
                HttpRequest request = requestFor(base.resolved(QUrl(QStringLiteral("/flood"))), method);
                // The body is what makes the POST round take the later path described above;
                // without it the round would not cover that.
                if (method == "POST") request.body = "{}";
                return exchangeOutcome(HttpExchange(options).send(request));
            });
        }
    }
}

TEST(HttpExchangeTest, CancellingAbortsTheExchangeAndDropsTheConnection)
{
    LoopbackHttpServer server;
    server.answer("/slow", {.silent = true});
    platform::Cancellation flag;
    QCoro::Task<HttpResponse> task = HttpExchange().send(requestFor(server.url(QStringLiteral("/slow"))), flag);
    // Cancelling before the server has the request would exercise the other case, the flag set
    // beforehand, which is tested further down.
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    flag.cancel();
    EXPECT_EQ(exchangeOutcome(std::move(task)), "Operation cancelled");
    EXPECT_TRUE(server.waitForClosedConnections(1, 10s));

    platform::Cancellation already;
    already.cancel();
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(server.url(QStringLiteral("/slow"))), already)), "Operation cancelled");
    // The count is still the one from the first exchange.
    EXPECT_EQ(server.requests().size(), 1) << "nothing sent once cancelled";
}

TEST(HttpExchangeTest, TlsIsVerifiedAgainstTheSystemsAuthoritiesAndAGivenOne)
{
    LoopbackTlsServer server;
    server.answer("/secure", {.status = 200, .body = "over tls"});
    const QUrl address(QStringLiteral("https://127.0.0.1:%1/secure").arg(server.port()));

    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(address))), "failed");
    EXPECT_TRUE(server.requests().isEmpty()) << "no request reaches an unverified server";

    HttpOptions trusting;
    trusting.extraAuthorities = {LoopbackTlsServer::authority()};
    const HttpResponse response = testing_support::waitFor(HttpExchange(trusting).send(requestFor(address)));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "over tls");
    EXPECT_EQ(server.requests().size(), 1);
    // Repeats the first attempt after a verified connection has existed, as trust given to one
    // exchange must not carry over to another.
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(address))), "failed");
    EXPECT_EQ(server.requests().size(), 1) << "a connection verified with the test authority is not reused without it";

    // Plain HTTP to the TLS server, or a port nobody listens on, ends without an answer.
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(QUrl(QStringLiteral("http://127.0.0.1:%1/secure").arg(server.port()))))),
              "failed");
    quint16 closedPort = 0;
    {
        LoopbackHttpServer gone;
        // The port was in use a moment ago and is released when the block ends, which gives a
        // valid number with no listener behind it.
        closedPort = gone.port();
    }
    EXPECT_EQ(exchangeOutcome(HttpExchange().send(requestFor(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort))))), "failed");
}
