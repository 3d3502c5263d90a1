/*
 * Tests the network transport at its own level: which answers it passes on, how it stores headers,
 * how long it waits and which addresses and certificates it accepts. Loopback servers answer where
 * the transport is called directly; the client comes in where the reason it reports is the point.
 * Refused addresses and failed connections share one reason there, so a test adds a call that
 * works, or a look at the requests received, to show what caused the failure.
 */
#include "AccountStandIn.h"
#include "ClientSupport.h"
#include "helpers/LoopbackTlsServer.h"

#include <gtest/gtest.h>

using namespace testing_support;
using orvane::services::AccountStandIn;
using tavrin::TavrinError;
using tavrin::TransportResponse;
using tavrin::URLSessionTransport;
using namespace std::chrono_literals;

namespace {

tavrin::ServiceRequest getRequest(const QUrl &url, std::chrono::milliseconds timeout = 12s)
{
    tavrin::ServiceRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = timeout;
    return request;
}

} // namespace

TEST(URLSessionTransportTest, EveryStatusIsAnAnswerAndRedirectsAreNotFollowed)
{
    LoopbackHttpServer server;
    server.answer("/moved", {302, "see elsewhere", {{"Location", server.url(QStringLiteral("/target")).toEncoded()}}});
    server.answer("/target", {200, "followed", {}});
    server.answer("/unchanged", {304, {}, {}});
    server.answer("/tagged", {200, "{}", {{"ETag", "\"v1\""}}});
    server.answer("/broken", {500, "down", {}});
    const URLSessionTransport transport;

    const TransportResponse moved = testing_support::waitFor(transport.send(getRequest(server.url(QStringLiteral("/moved"))), std::nullopt, {}));
    EXPECT_EQ(moved.status, 302);
    EXPECT_EQ(moved.header(QStringLiteral("Location")), server.url(QStringLiteral("/target")).toString());
    EXPECT_EQ(moved.body, QByteArray("see elsewhere"));
    // One request so far: had the redirect been followed, /target would be the second and the
    // status 200.
    EXPECT_EQ(server.requests().size(), 1);

    const TransportResponse unchanged = testing_support::waitFor(transport.send(getRequest(server.url(QStringLiteral("/unchanged"))), std::nullopt, {}));
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.isEmpty());

    const TransportResponse tagged = testing_support::waitFor(transport.send(getRequest(server.url(QStringLiteral("/tagged"))), std::nullopt, {}));
    // The header map is keyed in lower case, so a direct lookup needs etag; header() takes the
    // name in other cases too.
    EXPECT_EQ(tagged.headers.value(QStringLiteral("etag")), QStringLiteral("\"v1\""));
    for (const QString &name : {QStringLiteral("ETag"), QStringLiteral("etag"), QStringLiteral("ETAG")})
        EXPECT_EQ(tagged.header(name), QStringLiteral("\"v1\"")) << name.toStdString();

    const TransportResponse broken = testing_support::waitFor(transport.send(getRequest(server.url(QStringLiteral("/broken"))), std::nullopt, {}));
    EXPECT_EQ(broken.status, 500);
    EXPECT_EQ(broken.body, QByteArray("down"));
}

TEST(URLSessionTransportTest, ResponsesCompareEveryFieldAndKeepTheFirstOfNamesDifferingInCase)
{
    // Both names fold to etag, and the first value is kept: a stays, b is dropped.
    const TransportResponse first(200, {{QStringLiteral("ETag"), QStringLiteral("a")}, {QStringLiteral("etag"), QStringLiteral("b")}}, "x");
    EXPECT_EQ(first.headers, (QMap<QString, QString>{{QStringLiteral("etag"), QStringLiteral("a")}}));
    EXPECT_NE(first, TransportResponse(200, {{QStringLiteral("etag"), QStringLiteral("b")}}, "x"));
    EXPECT_EQ(first, TransportResponse(200, {{QStringLiteral("ETAG"), QStringLiteral("a")}}, "x"));
}

TEST(URLSessionTransportTest, LimitsAreTheRequestsOwnAndAnUploadGrowsWithItsFile)
{
    QTemporaryDir dir;
    tavrin::ServiceRequest checkIn = getRequest(QUrl(QStringLiteral("https://service.example/")), 3s);
    EXPECT_EQ(URLSessionTransport::limits(checkIn, std::nullopt), (URLSessionTransport::Limits{3s, 3s}));
    struct Case {
        qint64 size;
        std::chrono::seconds whole;
    };
    // The first limit stays the request's own 3s; the second follows the file. The figures fit
    // 32,768 bytes a second with a floor of 60s: 4,194,304 bytes take 128s, while 1,048,576 would
    // take 32s and get 60s.
    for (const Case &c : QList<Case>{{1'048'576, 60s}, {4'194'304, 128s}})
        EXPECT_EQ(URLSessionTransport::limits(checkIn, archiveOfSize(dir, c.size)), (URLSessionTransport::Limits{3s, c.whole})) << c.size;
    // A file that cannot be found gets 60s and no error.
    EXPECT_EQ(URLSessionTransport::limits(checkIn, dir.filePath(QStringLiteral("missing.zip"))), (URLSessionTransport::Limits{3s, 60s}));
}

TEST(URLSessionTransportTest, ASilentServicePassesTheLimitAsUnavailableOrAsAnUploadTimeout)
{
    QTemporaryDir dir;
    AccountStandIn service;
    service.script("GET", QStringLiteral("health"), {AccountStandIn::silence()});
    service.script("PUT", QStringLiteral("diagnostics/{id}/archive"), {AccountStandIn::silence()});
    const tavrin::TavrinClient client = makeClient(service.baseURL(), std::make_shared<URLSessionTransport>());
    // The same silence gives two reasons: without a file unavailable, with one an upload timeout.
    // The request's own 200ms runs out in both; the 60s for a whole small upload is not reached.
    EXPECT_EQ(tavrinErrorOf(client.exchange(QStringLiteral("health"), {}, "GET", std::nullopt, {}, 200ms)),
              TavrinError::transport(QStringLiteral("unavailable")));
    tavrin::ServiceRequest upload = client.makeRequest(QStringLiteral("diagnostics/x/archive"), {}, "PUT", std::nullopt, {}, 200ms);
    EXPECT_EQ(tavrinErrorOf(client.answer(upload, archiveOfSize(dir, 4096))), TavrinError::transport(QStringLiteral("upload timed out")));
}

TEST(URLSessionTransportTest, TlsIsVerifiedAgainstTrustedAuthoritiesOnly)
{
    LoopbackTlsServer server;
    server.answer("/health", {200, "{}", {}});
    QUrl url(QStringLiteral("https://127.0.0.1/health"));
    url.setPort(server.port());
    // The extra authority belongs to this transport object alone; the one made below does not know
    // it.
    const URLSessionTransport trusting([] {
        platform::HttpOptions options;
        options.extraAuthorities = {LoopbackTlsServer::authority()};
        return options;
    });
    // This success shows the server is up, so the failure below comes from the certificate and not
    // from the connection.
    EXPECT_EQ(testing_support::waitFor(trusting.send(getRequest(url), std::nullopt, {})).status, 200);
    const tavrin::TavrinClient untrusting =
        makeClient(QUrl(QStringLiteral("https://127.0.0.1:%1/api").arg(server.port())), std::make_shared<URLSessionTransport>());
    EXPECT_EQ(tavrinErrorOf(untrusting.answer(getRequest(url))), TavrinError::transport(QStringLiteral("unavailable")));
}

TEST(URLSessionTransportTest, PlainHttpGoesOnlyToThisMachine)
{
    // permits judges the address without connecting, so port 1 needs no listener. Plain http
    // passes for loopback names and addresses, https for another host too.
    for (const char *address : {"http://127.0.0.1:1/x", "http://localhost:1/x", "http://[::1]:1/x", "https://example.invalid/x"})
        EXPECT_TRUE(URLSessionTransport::permits(QUrl(QString::fromLatin1(address)))) << address;
    for (const char *address : {"http://example.invalid/x", "http://10.0.0.1/x", "ftp://127.0.0.1/x", "x"})
        EXPECT_FALSE(URLSessionTransport::permits(QUrl(QString::fromLatin1(address)))) << address;

    auto transport = std::make_shared<URLSessionTransport>();
    const tavrin::TavrinClient client = makeClient(QUrl(QStringLiteral("http://example.invalid/api")), transport);
    EXPECT_EQ(tavrinErrorOf(client.health()), TavrinError::transport(QStringLiteral("unavailable")));

    // 0.0.0.0 is no loopback address, though a connection to it would reach the stand-in on this machine.
    AccountStandIn service;
    const tavrin::TavrinClient unspecified = makeClient(QUrl(QStringLiteral("http://0.0.0.0:%1/api").arg(service.port())), transport);
    EXPECT_EQ(tavrinErrorOf(unspecified.health()), TavrinError::transport(QStringLiteral("unavailable")));
    // The reason is the same as for a failed connection, so the empty request list is what shows
    // that nothing was sent.
    EXPECT_TRUE(service.requests().isEmpty());
}
