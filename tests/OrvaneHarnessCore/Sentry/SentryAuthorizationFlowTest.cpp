// The sign-in from the authorization address to the credential: a browser stand-in on another thread
// follows the address to the loopback redirect, and a loopback server plays the token endpoint.
#include "OrvaneHarnessCore/Sentry/SentryAuthorizationFlow.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include "helpers/LoopbackHttpServer.h"
#include "TestSupport.h"
#include "TavrinCore/TavrinToken.h"

#include <QtCore/QUrlQuery>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;
using testing_support::LoopbackHttpServer;

namespace {

// Returns a connected descriptor that the caller must close, or -1 with nothing left open. Besides
// carrying the redirect, the -1 serves the last test as proof that nobody listens on the port any
// more.
int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the browser was shown and what it sent back. `redirect` turns the authorization query into the
// redirect's query; without it the browser stays on the page.
struct FlowBrowser {
    explicit FlowBrowser(std::function<QString(const QUrlQuery &)> redirect = {}) : redirect(std::move(redirect)) {}

    std::function<QString(const QUrlQuery &)> redirect;
    // Set before any redirect is sent, and kept so that tests can compare the authorization query
    // with what reached the token endpoint.
    QUrl opened;
    // Holds a result only when a redirect was given, and get() may be called once. A future from
    // std::async waits for its thread when destroyed, so a FlowBrowser does not go away in the
    // middle of an exchange.
    std::future<QByteArray> page;

    // The returned opener keeps a pointer to this object, so the FlowBrowser has to stay in place
    // until the sign-in is over.
    SentryAuthorizationFlow::Opener opener()
    {
        return [this](QUrl url) -> QCoro::Task<void> {
            opened = url;
            if (redirect) {
                const QUrlQuery query(url);
                // The value is itself an address inside a query, so it is decoded in full: %3A and
                // %2F must become : and / again before QUrl can find the port and path.
                const QUrl target(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
                // The redirect's query goes into the request line as it stands, so callers must
                // percent-encode it themselves, as in "Try%20later". The empty line at the end
                // closes the request.
                const QByteArray head = "GET " + target.path().toUtf8() + "?" + redirect(query).toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                // The blocking socket calls need a thread of their own, because the receiver
                // answers from the event loop of the thread that runs the sign-in. Port and head
                // are captured by value, so the new thread touches neither this object nor the
                // coroutine.
                page = std::async(std::launch::async, [port = quint16(target.port()), head] {
                    QByteArray answer;
                    const int fd = connectToLoopback(port);
                    // An empty answer makes the tests' check for the 200 status line fail, where a
                    // blocking read would hang.
                    if (fd < 0) return answer;
                    ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
                    char buffer[4096];
                    // Reads until the receiver closes the connection (0) or an error occurs (-1),
                    // so the future becomes ready only then. A page longer than 4096 bytes simply
                    // takes several rounds.
                    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
                    ::close(fd);
                    return answer;
                });
            }
            co_return;
        };
    }
};

// Echoes the state it was sent, without which the flow rejects the code, as the "no state" case
// below shows.
QString approvingRedirect(const QUrlQuery &query)
{
    return QStringLiteral("code=the-code&state=") + query.queryItemValue(QStringLiteral("state"));
}

LoopbackHttpServer::Answer tokenAnswer(int status, QByteArray body)
{
    LoopbackHttpServer::Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

// Only the client ID and the authority differ from the standard configuration. Pointing the
// authority at the loopback server brings the token request to the test's own server.
SentryOAuthConfiguration flowConfiguration(const LoopbackHttpServer &server)
{
    SentryOAuthConfiguration configuration = SentryOAuthConfiguration::standard();
    configuration.clientID = QStringLiteral("client-1");
    configuration.authority = server.url(QString());
    return configuration;
}

} // namespace

TEST(SentryAuthorizationFlowTest, ASignInPostsTheCodeWithTheVerifierOfTheChallengeAndReturnsTheCredential)
{
    LoopbackHttpServer server;
    server.answers("POST", "/oauth/token/",
                   {tokenAnswer(200, R"({"access_token":"access-1","refresh_token":"refresh-1","expires_in":3600,"scope":"org:read",
                                        "user":{"id":"42","name":"Ada","email":"ada@example.test"}})")});
    FlowBrowser browser{approvingRedirect};
    const SentryCredential credential = testing_support::waitFor(SentryAuthorizationFlow::authorize(
        flowConfiguration(server), SentryNetwork::transport(), browser.opener(), 600s, platform::Cancellation()));

    EXPECT_EQ(credential.accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(credential.refreshToken, QStringLiteral("refresh-1"));
    EXPECT_EQ(credential.connectionID(), QStringLiteral("42"));
    EXPECT_TRUE(credential.expiresAt.has_value());
    // The exact text also proves that neither token shows up in the description, which may end up
    // in a log.
    EXPECT_EQ(credential.description(), QStringLiteral("SentryCredential(user: 42, scopes: org:read)"));
    EXPECT_TRUE(browser.page.get().startsWith("HTTP/1.1 200 OK\r\n"));

    const QUrlQuery authorization(browser.opened);
    EXPECT_EQ(browser.opened.path(), QStringLiteral("/oauth/authorize/"));
    // This has to be an ASSERT, since first() below needs a non-empty list.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request token = server.requests().first();
    EXPECT_EQ(token.path(), "/oauth/token/");
    const QUrlQuery form(QString::fromUtf8(token.body));
    QStringList names;
    for (const auto &[name, value] : form.queryItems()) names.append(name);
    // Comparing the joined names pins the order of the fields and rules out extra ones, which the
    // separate value checks below would not notice.
    EXPECT_EQ(names.join(QLatin1Char(',')), QStringLiteral("grant_type,client_id,code,redirect_uri,code_verifier"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("client_id")), QStringLiteral("client-1"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("the-code"));
    // Both sides are decoded in full, so a difference in percent-encoding between the form and the
    // address does not matter.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    // The browser's address carries only the hash of the verifier, and the verifier itself first
    // appears in the token request. Hashing the posted value must therefore give back the
    // challenge.
    EXPECT_EQ(tavrin::TavrinToken::sha256Base64URL(form.queryItemValue(QStringLiteral("code_verifier"))),
              authorization.queryItemValue(QStringLiteral("code_challenge")));
    // The state travels openly through the browser, so a verifier equal to it would no longer be a
    // secret.
    EXPECT_NE(form.queryItemValue(QStringLiteral("code_verifier")), authorization.queryItemValue(QStringLiteral("state")));
}

// Whatever ends the sign-in, the browser is shown a page that says what happened: the receiver's
// answer outlives it.
TEST(SentryAuthorizationFlowTest, RedirectsAndTokenAnswersThatGiveNoCredentialFailWithTheirErrorAndTheBrowserGetsItsPage)
{
    struct Case {
        const char *what;
        std::function<QString(const QUrlQuery &)> redirect;
        std::optional<LoopbackHttpServer::Answer> token; // none: nothing may reach the token endpoint
        SentryError error;
        const char *page; // the sentence the browser shows
    };
    // Adds the state the flow expects, so these cases get past the state check and test what comes
    // after it. For example, "code=" becomes "code=&state=" followed by the real state.
    const auto stated = [](QString rest) {
        return [rest](const QUrlQuery &query) { return rest + QStringLiteral("&state=") + query.queryItemValue(QStringLiteral("state")); };
    };
    // Ignores the authorization query, so the state is wrong or absent.
    const auto fixed = [](QString query) { return [query](const QUrlQuery &) { return query; }; };
    const SentryError mismatch = SentryError::authorization(QStringLiteral("Sentry's response did not match this sign-in. Connect again."));
    const char *notMatched = "This sign-in did not match. Return to Orvane and connect again.";
    const char *notGranted = "Sentry access was not granted";
    const char *approved = "Sentry approved access. Orvane is finishing the connection.";
    // The rows also fix which finding wins: state before error, and error before code, since
    // "declined with a description" carries a code too. An empty description is still used, giving
    // "sign-in: .", while a missing one falls back to the error's name. The page depends on the
    // redirect alone, so the last three rows show approval although the token answer then fails.
    const std::vector<Case> cases = {
        {"a wrong state wins over the denial", fixed(QStringLiteral("error=access_denied&state=other")), std::nullopt, mismatch, notMatched},
        {"a wrong state with a code", fixed(QStringLiteral("code=c&state=other")), std::nullopt, mismatch, notMatched},
        {"no state", fixed(QStringLiteral("code=c")), std::nullopt, mismatch, notMatched},
        {"denied", stated(QStringLiteral("error=access_denied")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry access was not approved.")), notGranted},
        {"declined with a description", stated(QStringLiteral("error=server_error&error_description=Try%20later&code=c")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry declined the sign-in: Try later.")), notGranted},
        {"declined with an empty description", stated(QStringLiteral("error=server_error&error_description=")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry declined the sign-in: .")), notGranted},
        {"declined without a description", stated(QStringLiteral("error=server_error")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry declined the sign-in: server_error.")), notGranted},
        {"no code", stated(QStringLiteral("scope=org%3Aread")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry's response contained no authorization code. Connect again.")), notGranted},
        {"an empty code", stated(QStringLiteral("code=")), std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry's response contained no authorization code. Connect again.")), notGranted},
        {"an empty token", approvingRedirect, tokenAnswer(200, R"({"access_token":"","user":{"id":"u"}})"),
         SentryError::authorization(QStringLiteral("Sentry did not issue a token (HTTP 200). Connect again.")), approved},
        {"invalid_grant", approvingRedirect, tokenAnswer(400, R"({"error":"invalid_grant"})"), SentryError::invalidGrant(), approved},
        {"no user", approvingRedirect, tokenAnswer(200, R"({"access_token":"at"})"),
         SentryError::authorization(QStringLiteral("Sentry's token response did not identify the account.")), approved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        // Must be set up before the sign-in starts. Cases without a token answer leave the server
        // bare and rely on the request count at the end.
        if (c.token) server.answers("POST", "/oauth/token/", {*c.token});
        FlowBrowser browser{c.redirect};
        try {
            testing_support::waitFor(SentryAuthorizationFlow::authorize(flowConfiguration(server), SentryNetwork::transport(), browser.opener(), 600s,
                                                                         platform::Cancellation()));
            ADD_FAILURE() << "signed in";
        } catch (const SentryError &error) {
            EXPECT_EQ(error, c.error) << error.userText().toStdString();
        }
        // The page is written on this thread's event loop, after the sign-in has ended.
        ASSERT_TRUE(testing_support::spinUntil([&] { return browser.page.wait_for(0s) == std::future_status::ready; }));
        // The future is ready by now, so get() returns at once. Calling it without the spin above
        // would block the event loop that has to write the page.
        const QByteArray page = browser.page.get();
        EXPECT_TRUE(page.startsWith("HTTP/1.1 200 OK\r\n")) << page.toStdString();
        EXPECT_TRUE(page.contains(c.page)) << page.toStdString();
        EXPECT_EQ(server.requests().size(), c.token ? 1 : 0);
    }
}

TEST(SentryAuthorizationFlowTest, CancellingWhileThePageIsOpenOrWaitingTooLongEndsTheSignInAndClosesTheListener)
{
    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "timed out");
        LoopbackHttpServer server;
        // Without a redirect the browser never answers, so only cancellation or the time limit can
        // end the sign-in.
        FlowBrowser browser;
        platform::Cancellation cancellation;
        // The coroutine reads its captures by reference after a co_await, so the closure is a
        // named local that outlives the whole sign-in.
        SentryAuthorizationFlow::Opener open = [&](QUrl url) -> QCoro::Task<void> {
            // Awaited first, so that the address is recorded before the cancellation comes and the
            // port can be checked afterwards.
            co_await browser.opener()(url);
            // From another thread, as a model's cancellation may come.
            if (cancelled) std::thread([cancellation] { cancellation.cancel(); }).join();
        };
        // Stays empty if the sign-in succeeds, which then fails the comparison below.
        QString failure;
        try {
            // The limits keep the two causes apart: 600s is far too long to be reached in the
            // cancelled pass, and in the other pass nobody cancels, so the 100ms must run out.
            testing_support::waitFor(SentryAuthorizationFlow::authorize(flowConfiguration(server), SentryNetwork::transport(), open,
                                                                         cancelled ? 600s : 100ms, cancellation));
        } catch (const platform::UserError &error) {
            failure = error.userText();
        }
        EXPECT_EQ(failure, cancelled ? QStringLiteral("Operation cancelled")
                                     : QStringLiteral("Sentry sign-in timed out. Connect again and approve access in the browser."));
        const QUrl redirect(QUrlQuery(browser.opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // port() gives -1 when the address has none, and connecting to such a port would make the
        // next check meaningless.
        ASSERT_GT(redirect.port(), 0);
        // A refused connection shows that the listener is already closed when the error reaches
        // the caller.
        EXPECT_EQ(connectToLoopback(quint16(redirect.port())), -1);
        EXPECT_TRUE(server.requests().isEmpty());
    }
}
