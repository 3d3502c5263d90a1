// The session of one account against a loopback token endpoint: when a token is renewed, that a burst
// of callers shares one renewal, what a refused or foreign renewal does to the store, and that a
// connection closed or forgotten mid-renewal gets nothing written back.
#include "OrvaneHarnessCore/Sentry/SentryConnectionSession.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include "TestSupport.h"
#include "helpers/LoopbackHttpServer.h"

#include <QtCore/QUrlQuery>
#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::LoopbackHttpServer;

namespace {

// A single instant for the whole file, used both to compute expiry times and as the "now" given to
// accessToken(). The time left is therefore exact, however long the tests take to run.
const QDateTime sessionTestNow = QDateTime::currentDateTimeUtc();

// The seconds count from sessionTestNow: a negative number gives an expired token and std::nullopt
// one without an expiry. A refresh token of std::nullopt makes the credential impossible to renew.
SentryCredential sessionCredential(std::optional<qint64> secondsLeft, std::optional<QString> refreshToken = QStringLiteral("refresh-1"))
{
    SentryCredential credential;
    credential.accessToken = QStringLiteral("access-1");
    credential.refreshToken = std::move(refreshToken);
    if (secondsLeft) credential.expiresAt = sessionTestNow.addSecs(*secondsLeft);
    credential.scopes = {QStringLiteral("org:read")};
    credential.userID = QStringLiteral("42");
    return credential;
}

// A held answer is kept back until the test calls release() for its path, which leaves time to act
// while the renewal is under way.
LoopbackHttpServer::Answer tokenReply(int status, QByteArray body, bool held = false)
{
    LoopbackHttpServer::Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.held = held;
    return answer;
}

// The same user and no organization id, so the session accepts it as the same connection as
// sessionCredential().
const QByteArray renewedBody = R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":2592000,"user":{"id":"42"}})";

struct SessionBench {
    LoopbackHttpServer server;
    SentryCredentialStore store;
    std::shared_ptr<SentryConnectionSession> session;

    // `answered` runs when an answer has arrived, before the session sees it.
    explicit SessionBench(SentryCredential credential, QList<LoopbackHttpServer::Answer> answers = {tokenReply(200, renewedBody)},
                          std::function<void()> answered = {})
        : store(SentryCredentialStore::inMemory({credential}))
    {
        // Several answers are given out in order, one for each renewal, as the test with a failed
        // first renewal needs.
        server.answers("POST", "/oauth/token/", std::move(answers));
        SentryOAuthConfiguration configuration = SentryOAuthConfiguration::standard();
        configuration.authority = server.url(QString());
        SentryTransport transport = SentryNetwork::transport();
        if (answered) {
            // The capture copies the plain transport before the assignment replaces it, so the
            // wrapper calls the original and not itself.
            transport = [transport, answered](platform::HttpRequest request, platform::Cancellation cancellation) -> QCoro::Task<platform::HttpResponse> {
                platform::HttpResponse response = co_await transport(std::move(request), std::move(cancellation));
                // Placed between the arrival of the answer and the session's handling of it, the
                // gap that the test of a close at that moment needs.
                answered();
                co_return response;
            };
        }
        // The store took its copy in the initializer list, so the credential can be moved from
        // here and both start out equal.
        session = SentryConnectionSession::open(std::move(credential), store, configuration, std::move(transport));
    }

    QStringList stored() const
    {
        QStringList tokens;
        for (const SentryCredential &credential : store.load()) tokens.append(credential.connectionID() + QLatin1Char('=') + credential.accessToken);
        return tokens;
    }
    // These tests make no API calls, so the whole log of the server consists of renewals.
    int renewals() const { return int(server.requests().size()); }
};

// Gives the user text of a failure or "<no error>". A cancelled call arrives here too, with the
// text "Operation cancelled".
template <typename T>
QString failureOf(QCoro::Task<T> &&task)
{
    try {
        testing_support::waitFor(std::move(task));
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("<no error>");
}

} // namespace

TEST(SentryConnectionSessionTest, ATokenIsRenewedFirstOnlyWhenLessThanADayIsLeftAndItCanBe)
{
    struct Case {
        const char *what;
        SentryCredential credential;
        QString token;
    };
    // The limit is one day, 86,400 seconds. With 86,460 left the token is kept, with 23 hours,
    // 82,800 seconds, it is renewed. An expired token that has no refresh token is returned as it
    // is, with no request and no error.
    const std::vector<Case> cases = {
        {"no expiry", sessionCredential(std::nullopt), QStringLiteral("access-1")},
        {"two days left", sessionCredential(2 * 86'400), QStringLiteral("access-1")},
        {"a day and a minute left", sessionCredential(86'460), QStringLiteral("access-1")},
        {"23 hours left", sessionCredential(23 * 3600), QStringLiteral("access-2")},
        {"expired", sessionCredential(-60), QStringLiteral("access-2")},
        {"expired without a refresh token", sessionCredential(-60, std::nullopt), QStringLiteral("access-1")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionBench bench(c.credential);
        EXPECT_EQ(testing_support::waitFor(bench.session->accessToken(sessionTestNow)), c.token);
        const bool renewed = c.token == QLatin1String("access-2");
        EXPECT_EQ(bench.renewals(), renewed ? 1 : 0);
        // The session and the store have to agree after the call, whether or not a renewal took
        // place.
        EXPECT_EQ(bench.session->currentCredential().accessToken, c.token);
        EXPECT_EQ(bench.stored(), QStringList{QStringLiteral("42=") + c.token});
        if (renewed) {
            // The renewal must send the old refresh token. The client id is that of the standard
            // configuration because the bench replaces only the authority.
            const QUrlQuery form(QString::fromUtf8(bench.server.requests().first().body));
            EXPECT_EQ(form.toString(), QStringLiteral("grant_type=refresh_token&client_id=%1&refresh_token=refresh-1")
                                           .arg(SentryOAuthConfiguration::standard().clientID));
        }
    }
}

TEST(SentryConnectionSessionTest, ConcurrentCallersNearExpiryShareOneRenewalAndAFailedOneIsNotReused)
{
    // With 60 seconds left every call wants a renewal. The first attempt is answered with a
    // failure and the second with a token.
    SessionBench bench(sessionCredential(60), {tokenReply(500, "{}"), tokenReply(200, renewedBody)});
    std::vector<QCoro::Task<QString>> first;
    // The tasks run as soon as they are called, so the first starts the renewal and the other two
    // join it before any answer can arrive.
    for (int i = 0; i < 3; ++i) first.push_back(bench.session->accessToken(sessionTestNow));
    // Already true before anything is waited for, so a later caller in the same burst can see that
    // there is a renewal to join.
    EXPECT_TRUE(bench.session->isRenewing());
    // All three callers get the error of the one request; the failure does not make the second or
    // third start a renewal of its own.
    for (auto &task : first) EXPECT_EQ(failureOf(std::move(task)), QStringLiteral("Sentry did not issue a token (HTTP 500). Connect again."));
    EXPECT_EQ(bench.renewals(), 1);
    EXPECT_FALSE(bench.session->isRenewing());
    EXPECT_EQ(bench.session->currentCredential().accessToken, QStringLiteral("access-1"));

    std::vector<QCoro::Task<QString>> second;
    // The failed renewal must have been cleared by now. If it were kept, these callers would get
    // its old error; instead they share one new request, which brings the total to two.
    for (int i = 0; i < 3; ++i) second.push_back(bench.session->accessToken(sessionTestNow));
    for (auto &task : second) EXPECT_EQ(testing_support::waitFor(std::move(task)), QStringLiteral("access-2"));
    EXPECT_EQ(bench.renewals(), 2);
    EXPECT_EQ(bench.stored(), QStringList{QStringLiteral("42=access-2")});
}

// The caller names the token that was refused, and the outcome depends on whether it is still the
// session's current one.
TEST(SentryConnectionSessionTest, ARefusedTokenIsReplacedByTheCurrentOneTheRenewedOneOrTheConnectionEnds)
{
    struct Case {
        const char *what;
        SentryCredential credential;
        QString rejected;
        QString outcome; // the token, or the error's text
        int renewals;
        QStringList stored;
    };
    const QString signedOut = SentryError::signedOut().userText();
    // In the first row access-0 was refused but the session already holds access-1, so that is
    // returned without a request. When the refused token is the current one, it is renewed. With
    // no refresh token to do so, the call fails as signed out and the stored credential is
    // removed.
    const std::vector<Case> cases = {
        {"another caller renewed meanwhile", sessionCredential(std::nullopt), QStringLiteral("access-0"), QStringLiteral("access-1"), 0,
         {QStringLiteral("42=access-1")}},
        {"the current token", sessionCredential(std::nullopt), QStringLiteral("access-1"), QStringLiteral("access-2"), 1,
         {QStringLiteral("42=access-2")}},
        {"no refresh token", sessionCredential(std::nullopt, std::nullopt), QStringLiteral("access-1"), signedOut, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionBench bench(c.credential);
        QString outcome;
        try {
            outcome = testing_support::waitFor(bench.session->accessTokenReplacing(c.rejected));
        } catch (const SentryError &error) {
            // Compares the error itself as well as its text, so another error with similar wording
            // would not pass.
            EXPECT_EQ(error, SentryError::signedOut());
            outcome = error.userText();
        }
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(bench.renewals(), c.renewals);
        EXPECT_EQ(bench.stored(), c.stored);
    }
}

TEST(SentryConnectionSessionTest, RenewalsThatGiveNoUsableCredentialKeepTheOldOneAndSaveNothing)
{
    struct Case {
        const char *what;
        LoopbackHttpServer::Answer answer;
        QString error;
        QStringList stored;
    };
    // Only invalid_grant empties the store; the other three answers leave access-1 in it. In the
    // third row the user is still 42, but the organization id makes it a different connection, so
    // it is refused like another account. The last row shows that status 200 without a token is a
    // failure too.
    const std::vector<Case> cases = {
        {"invalid_grant ends the connection", tokenReply(400, R"({"error":"invalid_grant"})"), SentryError::signedOut().userText(), {}},
        {"another account", tokenReply(200, R"({"access_token":"access-2","refresh_token":"r","user":{"id":"43"}})"),
         QStringLiteral("Sentry refreshed the token for a different account. Connect again."), {QStringLiteral("42=access-1")}},
        {"the same user bound to an organisation", tokenReply(200, R"({"access_token":"access-2","user":{"id":"42"},"organization_id":"7"})"),
         QStringLiteral("Sentry refreshed the token for a different account. Connect again."), {QStringLiteral("42=access-1")}},
        {"no token", tokenReply(200, R"({"user":{"id":"42"}})"), QStringLiteral("Sentry did not issue a token (HTTP 200). Connect again."),
         {QStringLiteral("42=access-1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SessionBench bench(sessionCredential(std::nullopt), {c.answer});
        EXPECT_EQ(failureOf(bench.session->refresh()), c.error);
        // The session's own credential stays the same in every row, including the first, where the
        // stored one is removed.
        EXPECT_EQ(bench.session->currentCredential(), sessionCredential(std::nullopt));
        EXPECT_EQ(bench.stored(), c.stored);
    }
}

TEST(SentryConnectionSessionTest, ARenewalWithoutARefreshTokenLeavesTheCredentialWithoutOne)
{
    // The answer has no refresh token. The old refresh-1 must not be carried over into the new
    // credential.
    SessionBench bench(sessionCredential(std::nullopt), {tokenReply(200, R"({"access_token":"access-2","user":{"id":"42"}})")});
    const SentryCredential renewed = testing_support::waitFor(bench.session->refresh());
    EXPECT_EQ(renewed.refreshToken, std::nullopt);
    EXPECT_EQ(bench.session->currentCredential(), renewed);
    EXPECT_EQ(bench.store.load(), QList<SentryCredential>{renewed});
    // With nothing left to renew with, the next refresh ends as signed out before any request, so
    // the count stays at one.
    EXPECT_EQ(failureOf(bench.session->refresh()), SentryError::signedOut().userText());
    EXPECT_EQ(bench.renewals(), 1);
}

TEST(SentryConnectionSessionTest, AConnectionClosedOrForgottenDuringARenewalGetsNothingWrittenBack)
{
    // The cases differ in what remains stored: closing leaves the old credential in place, while
    // forgetting removes it.
    enum class When { closedWhileAsking, forgottenWhileAsking, closedAsTheAnswerArrives };
    for (const When when : {When::closedWhileAsking, When::forgottenWhileAsking, When::closedAsTheAnswerArrives}) {
        SCOPED_TRACE(int(when));
        // Declared before the bench because the hook refers to it, and the bench takes the hook
        // before its session exists. It is filled in below, before the first request can run the
        // hook.
        std::shared_ptr<SentryConnectionSession> held;
        const bool atAnswer = when == When::closedAsTheAnswerArrives;
        // The answer is held back in the first two cases so that the test can act while the
        // request is open. In the third it comes at once, and the hook closes the session as it
        // arrives.
        SessionBench bench(sessionCredential(60), {tokenReply(200, renewedBody, !atAnswer)}, [&] {
            if (atAnswer) held->close();
        });
        held = bench.session;
        auto waiting = bench.session->accessToken(sessionTestNow);
        if (!atAnswer) {
            // Closing before the server has the request would test a call that never began, so the
            // test waits for the request to be logged.
            ASSERT_TRUE(testing_support::spinUntil([&] { return bench.renewals() == 1; }));
            if (when == When::forgottenWhileAsking) {
                testing_support::waitFor(bench.session->forget());
            } else {
                bench.session->close();
            }
            // Released only after the close or forget, so the new token reaches a session that has
            // already ended.
            bench.server.release("/oauth/token/");
        }
        EXPECT_EQ(failureOf(std::move(waiting)), QStringLiteral("Operation cancelled"));
        EXPECT_EQ(bench.session->currentCredential().accessToken, QStringLiteral("access-1"));
        // None of the cases may end with access-2: after forgetting the store is empty, and after
        // closing it still has access-1.
        EXPECT_EQ(bench.stored(), when == When::forgottenWhileAsking ? QStringList() : QStringList{QStringLiteral("42=access-1")});
        // An ended session also refuses new work, and does so without another request, which is
        // why the count below is still one.
        EXPECT_EQ(failureOf(bench.session->refresh()), QStringLiteral("Operation cancelled"));
        EXPECT_EQ(bench.renewals(), 1);
    }
}

TEST(SentryConnectionSessionTest, OneCallerGivingUpLeavesTheRenewalToTheOthers)
{
    // Held, so that one caller can leave before there is a result.
    SessionBench bench(sessionCredential(60), {tokenReply(200, renewedBody, true)});
    platform::Cancellation impatient;
    // The caller that gives up is the first, the one whose call starts the renewal. Cancelling it
    // must not cancel the request that the second caller has joined.
    auto leaving = bench.session->accessToken(sessionTestNow, impatient);
    auto staying = bench.session->accessToken(sessionTestNow);
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.renewals() == 1; }));
    impatient.cancel();
    // Checked before the answer is released, so the cancelled caller has to return at once and not
    // when the renewal ends.
    EXPECT_EQ(failureOf(std::move(leaving)), QStringLiteral("Operation cancelled"));
    EXPECT_EQ(bench.server.release("/oauth/token/"), 1);
    EXPECT_EQ(testing_support::waitFor(std::move(staying)), QStringLiteral("access-2"));
    EXPECT_EQ(bench.stored(), QStringList{QStringLiteral("42=access-2")});
}
