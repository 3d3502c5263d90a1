// The trusted-address rule, the mapping of unsuccessful answers, the paging header and the transport.
#include "OrvaneHarnessCore/Sentry/SentryNetwork.h"

#include "TestSupport.h"
#include "helpers/LoopbackHttpServer.h"

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::LoopbackHttpServer;

// Checks the rules around a Sentry request: which addresses may receive credentials, which
// SentryError an unsuccessful answer becomes, which cursor the paging header yields, and what the
// transport does with real answers. The first three are tables run through plain functions with no
// network involved. The last test sends requests to a LoopbackHttpServer and shows the division of
// work: the transport hands back an error status as a normal response, and SentryNetwork::error is
// what turns such a response into an error.
TEST(SentryNetworkTest, OnlyHttpsHostsOfTheServiceDomainWithoutPortOrUserAreTrusted)
{
    const QString domain = SentryOAuthConfiguration::serviceDomain();
    // The table's hosts are built from this value, so with an empty one the cases would say
    // nothing.
    ASSERT_FALSE(domain.isEmpty());
    struct Case {
        QString address;
        bool trusted;
    };
    // The host must be the domain itself or end in a dot and the domain, in any letter case. Text
    // glued to the front without a dot fails, and so does the domain followed by another one. A
    // written port is refused even when it is 443, the https default.
    const std::vector<Case> cases = {
        {QStringLiteral("https://") + domain + QStringLiteral("/api/0/"), true},
        {QStringLiteral("https://us.") + domain + QStringLiteral("/api/0/organizations/"), true},
        {QStringLiteral("https://DE.") + domain.toUpper() + QStringLiteral("/"), true},
        {QStringLiteral("https://us.") + domain + QStringLiteral(":443/"), false},
        {QStringLiteral("https://user@us.") + domain + QStringLiteral("/"), false},
        {QStringLiteral("http://us.") + domain + QStringLiteral("/"), false},
        {QStringLiteral("https://evil") + domain + QStringLiteral("/"), false},
        {QStringLiteral("https://") + domain + QStringLiteral(".evil.test/"), false},
        {QStringLiteral("HTTPS://") + domain + QStringLiteral("/"), true}, // QUrl lower-cases the scheme as it parses
    };
    for (const Case &c : cases) EXPECT_EQ(SentryNetwork::isTrusted(QUrl(c.address)), c.trusted) << c.address.toStdString();
    EXPECT_EQ(SentryError::untrustedHost(QStringLiteral("evil.test")).userText(),
              QStringLiteral("Orvane sends Sentry credentials only to %1, not evil.test.").arg(domain));
}

TEST(SentryNetworkTest, UnsuccessfulAnswersMapToTheirErrors)
{
    struct Case {
        int status;
        // The message comes from "detail" when that is text, or from its "message" when it is an
        // object. A number, HTML or an empty body gives no message, and the text falls back to the
        // general sentence.
        QByteArray body;
        // The names are in lower case. Retry-after must be a whole number from its first
        // character: "120" gives 120 and "-3" gives -3, while an empty value, " 5" with its blank
        // and an HTTP date give no number.
        QMap<QByteArray, QByteArray> headers;
        SentryError error;
        QString text;
    };
    // In the two cases around the depth limit the outer object is a level too: 511 brackets make
    // 512 levels and are still read, while 513 make 514 and lose even the readable "x" beside
    // them.
    const std::vector<Case> cases = {
        {429, {}, {{"retry-after", "120"}}, SentryError::rateLimited(120), QStringLiteral("Sentry's rate limit was reached. Try again in 120 seconds.")},
        {429, {}, {}, SentryError::rateLimited(std::nullopt), QStringLiteral("Sentry's rate limit was reached. Try again shortly.")},
        {429, {}, {{"retry-after", ""}}, SentryError::rateLimited(std::nullopt), QStringLiteral("Sentry's rate limit was reached. Try again shortly.")},
        {429, {}, {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}, SentryError::rateLimited(std::nullopt),
         QStringLiteral("Sentry's rate limit was reached. Try again shortly.")},
        {429, {}, {{"retry-after", " 5"}}, SentryError::rateLimited(std::nullopt), QStringLiteral("Sentry's rate limit was reached. Try again shortly.")},
        {429, {}, {{"retry-after", "-3"}}, SentryError::rateLimited(-3), QStringLiteral("Sentry's rate limit was reached. Try again in -3 seconds.")},
        {403, R"({"detail":"No access."})", {}, SentryError::accessDenied(QStringLiteral("No access.")),
         QStringLiteral("Sentry denied access to this organization or project. No access.")},
        {403, "<html>", {}, SentryError::accessDenied(std::nullopt), QStringLiteral("Sentry denied access to this organization or project.")},
        {500, R"({"detail":{"message":"Broken."}})", {}, SentryError::server(500, QStringLiteral("Broken.")), QStringLiteral("Sentry: Broken.")},
        {502, "<html><body>Bad gateway</body></html>", {}, SentryError::server(502, std::nullopt), QStringLiteral("Sentry returned HTTP 502.")},
        {302, R"({"detail":7})", {}, SentryError::server(302, std::nullopt), QStringLiteral("Sentry returned HTTP 302.")},
        {403, QByteArray(100'000, '[') + QByteArray(100'000, ']'), {}, SentryError::accessDenied(std::nullopt),
         QStringLiteral("Sentry denied access to this organization or project.")},
        // Deeper than 512 levels is not JSON, whatever else the body says.
        {403, R"({"detail":"x","deep":)" + QByteArray(513, '[') + QByteArray(513, ']') + "}", {}, SentryError::accessDenied(std::nullopt),
         QStringLiteral("Sentry denied access to this organization or project.")},
        {403, R"({"detail":"x","deep":)" + QByteArray(511, '[') + QByteArray(511, ']') + "}", {}, SentryError::accessDenied(QStringLiteral("x")),
         QStringLiteral("Sentry denied access to this organization or project. x")},
        {401, {}, {}, SentryError::signedOut(), QStringLiteral("Sentry ended this connection. Connect Sentry again.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        platform::HttpResponse response;
        response.status = c.status;
        response.body = c.body;
        response.headers = c.headers;
        const SentryError error = SentryNetwork::error(response);
        EXPECT_EQ(error, c.error);
        // The text is checked apart from the error value, since different errors can share one
        // wording.
        EXPECT_EQ(error.userText(), c.text);
    }
    EXPECT_EQ(SentryError::invalidGrant().userText(), SentryError::signedOut().userText());
    // The user reads the same sentence for both, but code can still tell a rejected grant from an
    // ended connection.
    EXPECT_FALSE(SentryError::invalidGrant() == SentryError::signedOut());
    EXPECT_EQ(SentryError::keychain(-25300).userText(), QStringLiteral("Cannot access the Sentry connection in the keyring (-25300)."));
}

TEST(SentryNetworkTest, TheNextCursorComesFromTheFirstNextLink)
{
    struct Case {
        std::optional<QString> header;
        std::optional<QString> cursor;
    };
    // Carries a cursor of its own and stands first, so a search that ignored rel would return
    // 0:0:1.
    const QString previous = QStringLiteral(R"(<https://s/api/0/x/?cursor=0:0:1>; rel="previous"; results="false"; cursor="0:0:1")");
    // The first link with rel "next" decides, and it must have results "true". If it lacks a
    // cursor the answer is none, even though the second link offers "later". Of two cursors in one
    // link the last is taken, and "Next" with a capital does not match.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {previous + QStringLiteral(R"(, <https://s/?cursor=0:100:0>; rel="next"; results="false"; cursor="0:100:0")"), std::nullopt},
        {previous + QStringLiteral(R"(, <https://s/?cursor=0:100:0>; rel="next"; results="true"; cursor="1700000000000:100:0")"),
         QStringLiteral("1700000000000:100:0")},
        {QStringLiteral(R"(<a>; rel="next"; results="true", <b>; rel="next"; results="true"; cursor="later")"), std::nullopt},
        {QStringLiteral(R"(<a>; rel="next"; results="true"; cursor="one"; cursor="two")"), QStringLiteral("two")},
        {QStringLiteral(R"(<a>; rel="Next"; results="true"; cursor="c")"), std::nullopt},
        {QStringLiteral("garbage"), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(SentryPagination::nextCursor(c.header), c.cursor) << c.header.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SentryNetworkTest, TheTransportAnswersEveryStatusAndReadsAnOverlongBodyAsInvalid)
{
    LoopbackHttpServer server;
    server.answer("/error", {.status = 503, .body = "down"});
    // 17 MiB sent without a declared length, so the transport can notice the size only while
    // reading the body.
    server.answer("/huge", {.body = QByteArray(17 * 1024 * 1024, 'x'), .withoutLength = true});
    const SentryTransport transport = SentryNetwork::transport();
    platform::HttpRequest request;
    request.url = server.url(QStringLiteral("/error"));
    const platform::HttpResponse answer = testing_support::waitFor(transport(request, platform::Cancellation()));
    // No exception for a 503: status and body reach the caller unchanged.
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, "down");
    request.url = server.url(QStringLiteral("/huge"));
    try {
        testing_support::waitFor(transport(request, platform::Cancellation()));
        // Records a failure without throwing, so the handler below does not see it.
        ADD_FAILURE() << "no error";
    } catch (const SentryError &e) {
        // The body is rejected as a whole and not cut short. An exception of another type would
        // leave the test uncaught and fail it.
        EXPECT_EQ(e, SentryError::invalidResponse());
    }
}
