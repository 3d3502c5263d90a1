#include "AccountStandIn.h"
#include "ClientSupport.h"
#include "Platform/HarnessError.h"

#include <QtCore/QTimer>
#include <gtest/gtest.h>

using namespace testing_support;
using orvane::services::AccountStandIn;
using tavrin::TavrinClient;
using tavrin::TavrinError;

namespace {

std::shared_ptr<const tavrin::TavrinTransport> realTransport() { return std::make_shared<tavrin::URLSessionTransport>(); }

} // namespace

TEST(TavrinClientPipelineTest, AddressIsBaseProjectVersionAndPathAndAPlusInAQueryArrivesEscaped)
{
    AccountStandIn service;
    const TavrinClient client = makeClient(service.baseURL(), realTransport());
    EXPECT_EQ(client.url(QStringLiteral("health")).path(), QStringLiteral("/api/p/v1/health"));
    // QUrl leaves a + in a query as it is, and form decoding reads that as a blank. So a+b c&d has
    // to go out as a%2Bb%20c%26d; a bare & would also end the value early.
    const tavrin::TransportResponse answered =
        testing_support::waitFor(client.exchange(QStringLiteral("health"), {{QStringLiteral("q"), QStringLiteral("a+b c&d")}}, "GET", std::nullopt));
    EXPECT_EQ(answered.status, 200);
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().at(0).path(), QByteArray("/api/p/v1/health"));
    EXPECT_EQ(service.requests().at(0).query(), QByteArray("q=a%2Bb%20c%26d"));
}

TEST(TavrinClientPipelineTest, StandardHeadersChannelAndAuthorization)
{
    // nullopt in the last two fields means the header must be absent, not empty.
    struct Case {
        const char *name;
        QString channel;
        std::optional<QString> token;
        std::optional<QByteArray> channelHeader;
        std::optional<QByteArray> authorization;
    };
    const QList<Case> cases{
        {"direct channel, no token", QStringLiteral("direct"), std::nullopt, QByteArray("direct"), std::nullopt},
        {"empty channel", QString(), std::nullopt, std::nullopt, std::nullopt},
        {"token", QStringLiteral("app-store"), QStringLiteral("session-token"), QByteArray("app-store"), QByteArray("Bearer session-token")},
        // The blank after "Bearer" is sent; a server reads the value without its trailing blank.
        {"empty token", QStringLiteral("direct"), QString(), QByteArray("direct"), QByteArray("Bearer")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AccountStandIn service;
        const TavrinClient client = makeClient(service.baseURL(), realTransport(), [] { return true; }, c.channel);
        testing_support::waitFor(client.exchange(QStringLiteral("health"), {}, "GET", c.token));
        ASSERT_EQ(service.requests().size(), 1);
        const auto &headers = service.requests().at(0).headers;
        EXPECT_EQ(headers.value("accept"), QByteArray("application/json"));
        EXPECT_EQ(headers.value("x-tavrin-bundle-id"), QByteArray("com.zembra.Orvane"));
        EXPECT_EQ(headers.value("x-tavrin-app-version"), QByteArray("1.4"));
        EXPECT_EQ(headers.value("x-tavrin-build"), QByteArray("140"));
        EXPECT_EQ(headers.value("x-tavrin-platform"), QByteArray("macos"));
        // value() cannot tell a missing header from an empty one, so contains() is asked first.
        EXPECT_EQ(headers.contains("x-tavrin-channel") ? std::optional(headers.value("x-tavrin-channel")) : std::nullopt, c.channelHeader);
        EXPECT_EQ(headers.contains("authorization") ? std::optional(headers.value("authorization")) : std::nullopt, c.authorization);
        // The same request before it is sent. For the empty token it holds "Bearer " with the
        // blank, while the service above sees "Bearer".
        const tavrin::ServiceRequest made = client.makeRequest(QStringLiteral("health"), {}, "GET", c.token);
        EXPECT_EQ(made.header("Authorization"), c.token ? std::optional(QByteArray("Bearer ") + c.token->toUtf8()) : std::nullopt);
        EXPECT_EQ(made.header("X-Tavrin-Channel"), c.channelHeader);
    }
}

TEST(TavrinClientPipelineTest, ExtraHeadersNeverReplaceReservedOrPresentOnes)
{
    AccountStandIn service;
    const TavrinClient client = makeClient(service.baseURL(), realTransport());
    // Authorization is reserved even when no token is given, and names match without regard to
    // case. Accept is already set by the client; X-Marker clashes with nothing and goes through.
    testing_support::waitFor(client.exchange(QStringLiteral("health"), {}, "GET", std::nullopt,
                            TavrinClient::Headers{{"authorization", "Bearer stolen"}, {"X-TAVRIN-BUILD", "1"}, {"Accept", "text/html"}, {"X-Marker", "kept"}}));
    ASSERT_EQ(service.requests().size(), 1);
    const auto &headers = service.requests().at(0).headers;
    EXPECT_FALSE(headers.contains("authorization"));
    EXPECT_EQ(headers.value("x-tavrin-build"), QByteArray("140"));
    EXPECT_EQ(headers.value("accept"), QByteArray("application/json"));
    EXPECT_EQ(headers.value("x-marker"), QByteArray("kept"));

    // A body's type replaces a caller's.
    const tavrin::ServiceRequest request = client.makeRequest(QStringLiteral("remote/status"), {}, "POST", std::nullopt, TavrinClient::Headers{{"content-type", "text/plain"}},
                                                              std::chrono::milliseconds(1500));
    // This request is built but not sent, so the count below is still 2.
    EXPECT_EQ(request.timeout, std::chrono::milliseconds(1500));
    // ordered_json keeps b before a. The body writes / as \/, which nlohmann's own dump does not
    // do and which JSON reads as the same character, so a change in how bodies are written shows
    // up here.
    testing_support::waitFor(client.exchange(QStringLiteral("health"), {}, "POST", std::nullopt, nlohmann::ordered_json{{"b", 1}, {"a", "x/y"}}, TavrinClient::Headers{{"Content-Type", "text/plain"}}));
    ASSERT_EQ(service.requests().size(), 2);
    EXPECT_EQ(service.requests().at(1).headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(service.requests().at(1).body, QByteArray(R"({"b":1,"a":"x\/y"})"));
}

TEST(TavrinClientPipelineTest, OfflineSendsNothingLogsAndFailsOffline)
{
    const TransportLogCapture log;
    auto transport = std::make_shared<RecordingTransport>();
    // The last argument tells whether there is a network. A false keeps the request from the
    // transport, so the recording stays empty and no answer has to be pushed.
    const TavrinClient client = makeClient(QUrl(QStringLiteral("https://service.example/api")), transport, [] { return false; });
    const std::optional<TavrinError> error = tavrinErrorOf(client.health());
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, TavrinError::transport(QStringLiteral("offline")));
    EXPECT_TRUE(transport->sent().isEmpty());
    const QStringList notices = log.lines(tavrin::LogLevel::notice);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.at(0).endsWith(QStringLiteral("GET /api/p/v1/health not sent: offline"))) << notices.at(0).toStdString();
}

TEST(TavrinClientPipelineTest, ACancelledSendThrowsTheCancellationNotATavrinError)
{
    AccountStandIn service;
    // Silence leaves cancelling as the way the call ends, as long as the time limit is not
    // reached.
    service.script("GET", QStringLiteral("health"), {AccountStandIn::silence()});
    const TavrinClient client = makeClient(service.baseURL(), realTransport());
    const platform::Cancellation cancellation;
    // Cancelled once the silent stand-in holds the request.
    QTimer poll;
    // A QTimer fires only while an event loop runs, so waitFor has to keep one turning. Cancelling
    // before the request has arrived would test a call that had not yet been sent.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!service.requests().isEmpty()) cancellation.cancel();
    });
    poll.start(5);
    bool cancelled = false;
    try {
        testing_support::waitFor(client.health(cancellation));
    } catch (const platform::HarnessError &error) {
        // The cancellation is told by its text, so a new wording breaks this test.
        cancelled = error.description() == QStringLiteral("Operation cancelled");
    } catch (const TavrinError &error) {
        ADD_FAILURE() << "a TavrinError: " << error.safeDescription().toStdString();
    }
    EXPECT_TRUE(cancelled);
}

TEST(TavrinClientPipelineTest, AnswerLogsStatusSizeAndWholeSecondsAndARequestWithoutMethodOrAddress)
{
    const TransportLogCapture log;
    auto transport = std::make_shared<RecordingTransport>();
    transport->push(500, "oops");
    const TavrinClient client = makeClient(QUrl(QStringLiteral("https://service.example/api")), transport);
    // answer hands back a 500 as a response; calls such as account turn the status into an error.
    // An empty request is logged with GET and a ? for its address.
    const tavrin::TransportResponse answered = testing_support::waitFor(client.answer(tavrin::ServiceRequest{}));
    EXPECT_EQ(answered.status, 500);
    const QStringList info = log.lines(tavrin::LogLevel::info);
    ASSERT_EQ(info.size(), 1);
    // 4 bytes is the length of oops, and a wait under one second shows as 0s.
    EXPECT_TRUE(info.at(0).endsWith(QStringLiteral("GET ? answered: HTTP 500, 4 bytes, 0s"))) << info.at(0).toStdString();
}

TEST(TavrinClientPipelineTest, TransportFailuresMapToTheirReasons)
{
    struct Case {
        const char *name;
        platform::HttpError::Kind kind;
        bool upload;
        TavrinError expected;
    };
    // Kind and upload decide together: a timeout is an upload timeout only with a file, and a
    // plain failure stays unavailable even then.
    const QList<Case> cases{
        {"timeout without upload", platform::HttpError::Kind::timedOut, false, TavrinError::transport(QStringLiteral("unavailable"))},
        {"timeout during upload", platform::HttpError::Kind::timedOut, true, TavrinError::transport(QStringLiteral("upload timed out"))},
        {"failure during upload", platform::HttpError::Kind::failed, true, TavrinError::transport(QStringLiteral("unavailable"))},
        {"answer too large", platform::HttpError::Kind::tooLarge, false, TavrinError::answerTooLarge()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TransportLogCapture log;
        auto transport = std::make_shared<RecordingTransport>();
        // The text of the failure is a marker, which must not reach the log.
        transport->pushFailure(std::make_exception_ptr(platform::HttpError(c.kind, QStringLiteral("secret-in-text"))));
        const TavrinClient client = makeClient(QUrl(QStringLiteral("https://service.example/api")), transport);
        // The file need not exist, as the pushed failure comes in place of a send.
        const std::optional<QString> upload = c.upload ? std::optional(QStringLiteral("/nonexistent.zip")) : std::nullopt;
        const std::optional<TavrinError> error = tavrinErrorOf(client.answer(client.makeRequest(QStringLiteral("x"), {}, "PUT", std::nullopt), upload));
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, c.expected);
        const QStringList warnings = log.containing(QStringLiteral("PUT /api/p/v1/x got no answer after 0s; "));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_FALSE(warnings.at(0).contains(QStringLiteral("secret-in-text")));
    }
}
