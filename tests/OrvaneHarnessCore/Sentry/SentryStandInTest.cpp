// The sign-in and the client end to end against the Sentry stand-in: a browser on another thread
// follows the authorization page's redirect to the loopback receiver, the token endpoint checks the
// exchange, and the client's requests for the service's addresses are carried to the stand-in.
#include "OrvaneHarnessCore/Sentry/SentryAuthorizationFlow.h"
#include "OrvaneHarnessCore/Sentry/SentryClient.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include "SentryStandIn.h"
#include "TestSupport.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;
using orvane::services::SentryStandIn;

namespace {

// One GET over a plain socket to 127.0.0.1, as a browser would send it; the whole answer.
QByteArray standInBrowserGet(const QUrl &url)
{
    // Stays empty when the connection fails, which the callers' checks on the status line then
    // report.
    QByteArray answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The URL has to name its port, as port() gives -1 without one. Its host is not looked at: the
    // connection goes to the loopback address.
    address.sin_port = htons(quint16(url.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        // Path and query are sent in their encoded form. Decoded, an escaped "&" or "=" inside
        // redirect_uri would split the query into other pairs.
        const QByteArray head = "GET " + url.path(QUrl::FullyEncoded).toUtf8() + (url.hasQuery() ? "?" + url.query(QUrl::FullyEncoded).toUtf8() : QByteArray()) +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        char buffer[4096];
        // Content-Length is not read, so the answer ends when the peer closes the connection or an
        // error occurs. A server that kept the connection open would hold this loop.
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    }
    ::close(fd);
    return answer;
}

// The browser: opens the authorization page and follows its redirect; `page` is what the loopback
// receiver showed (or the authorization page itself when it did not redirect).
struct StandInBrowser {
    std::future<QByteArray> page;

    // The returned function keeps a pointer to this browser, which must therefore stay in place
    // until the sign-in has opened the page.
    SentryAuthorizationFlow::Opener opener()
    {
        // The coroutine starts the thread and ends at once. The socket calls block, and the flow
        // that awaits this opener still has to answer the redirect, so following it here would
        // leave both sides waiting. The thread gets its own copy of the URL because it outlives
        // the coroutine.
        return [this](QUrl url) -> QCoro::Task<void> {
            page = std::async(std::launch::async, [url] {
                const QByteArray authorization = standInBrowserGet(url);
                // The searched text is 12 bytes long, so the address starts at + 12. The search
                // for its end starts at + 2, past the line break that was just matched. With at =
                // 20 and the next line break at 70, the address is the 38 bytes from 32.
                const qsizetype at = authorization.indexOf("\r\nLocation: ");
                if (!authorization.startsWith("HTTP/1.1 302") || at < 0) return authorization;
                const qsizetype end = authorization.indexOf("\r\n", at + 2);
                return standInBrowserGet(QUrl::fromEncoded(authorization.mid(at + 12, end - at - 12)));
            });
            co_return;
        };
    }
};

// Just the authority is replaced; client ID, scopes and callback path remain the standard ones, so
// sign-ins here run with the real values.
SentryOAuthConfiguration standInConfiguration(const SentryStandIn &standIn)
{
    SentryOAuthConfiguration configuration = SentryOAuthConfiguration::standard();
    configuration.authority = standIn.url();
    return configuration;
}

SentryCredential signInAt(SentryStandIn &standIn, StandInBrowser &browser)
{
    return testing_support::waitFor(SentryAuthorizationFlow::authorize(standInConfiguration(standIn), SentryNetwork::transport(), browser.opener(),
                                                                        600s, platform::Cancellation()));
}

// Carries requests meant for the service to the stand-in.
SentryTransport routedTo(const SentryStandIn &standIn)
{
    const SentryTransport network = SentryNetwork::transport();
    return [&standIn, network](platform::HttpRequest request, platform::Cancellation cancellation) {
        request.url = standIn.route(request.url);
        return network(std::move(request), std::move(cancellation));
    };
}

int standInRequests(const SentryStandIn &standIn, const QByteArray &method, const QByteArray &path)
{
    int count = 0;
    for (const auto &request : standIn.requests()) count += request.method == method && request.path() == path ? 1 : 0;
    return count;
}

} // namespace

TEST(SentryStandInTest, ASignInSendsTheCodeWithTheVerifierOfItsChallengeAndNoSecret)
{
    SentryStandIn standIn;
    StandInBrowser browser;
    const SentryCredential credential = signInAt(standIn, browser);

    EXPECT_EQ(credential.userID, QStringLiteral("42"));
    EXPECT_EQ(credential.name, QStringLiteral("Ada Lovelace"));
    EXPECT_TRUE(credential.refreshToken.has_value());
    EXPECT_TRUE(credential.expiresAt.has_value());
    EXPECT_FALSE(credential.description().contains(credential.accessToken));
    EXPECT_FALSE(credential.description().contains(*credential.refreshToken));
    EXPECT_FALSE(credential.description().contains(QStringLiteral("Ada")));
    // get() waits for the browser thread, so the check sees the complete page that the loopback
    // receiver returned.
    EXPECT_TRUE(browser.page.get().startsWith("HTTP/1.1 200 OK\r\n"));

    ASSERT_EQ(standIn.exchanges().size(), 1);
    const SentryStandIn::Exchange exchange = standIn.exchanges().first();
    // The joined names pin the order of the form as well as its content. The loop below extends
    // the check for a secret to the other requests of the sign-in.
    EXPECT_EQ(exchange.formNames.join(QLatin1Char(',')), QStringLiteral("grant_type,client_id,code,redirect_uri,code_verifier"));
    EXPECT_TRUE(exchange.verifierMatched);
    for (const auto &request : standIn.requests()) EXPECT_FALSE(request.body.contains("client_secret"));
}

TEST(SentryStandInTest, RefusedAuthorizationsAndTokenAnswersEndTheSignInWithTheirError)
{
    struct Case {
        const char *what;
        SentryStandIn::Authorization authorization;
        std::optional<SentryStandIn::Answer> token; // scripted; none: the exchange as the stand-in does it
        SentryError error;
    };
    // The state is judged before the error: an answer with a foreign state reports the mismatch,
    // although it also says access_denied. A 200 with an empty access_token counts as no token
    // issued, and tokens without a user are refused because the credential needs an account to
    // belong to.
    const std::vector<Case> cases = {
        {"a wrong state with access_denied", SentryStandIn::Authorization::wrongState, std::nullopt,
         SentryError::authorization(QStringLiteral("Sentry's response did not match this sign-in. Connect again."))},
        {"denied", SentryStandIn::Authorization::deny, std::nullopt, SentryError::authorization(QStringLiteral("Sentry access was not approved."))},
        {"an empty token", SentryStandIn::Authorization::approve, SentryStandIn::Answer{200, R"({"access_token":"","user":{"id":"42"}})", {}},
         SentryError::authorization(QStringLiteral("Sentry did not issue a token (HTTP 200). Connect again."))},
        {"invalid_grant", SentryStandIn::Authorization::approve, SentryStandIn::Answer{400, R"({"error":"invalid_grant"})", {}},
         SentryError::invalidGrant()},
        {"no user", SentryStandIn::Authorization::approve, SentryStandIn::Answer{200, R"({"access_token":"at","refresh_token":"rt"})", {}},
         SentryError::authorization(QStringLiteral("Sentry's token response did not identify the account."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SentryStandIn standIn;
        standIn.setAuthorization(c.authorization);
        if (c.token) standIn.script("POST", "/oauth/token/", {*c.token});
        StandInBrowser browser;
        try {
            signInAt(standIn, browser);
            ADD_FAILURE() << "signed in";
        } catch (const SentryError &error) {
            EXPECT_EQ(error, c.error) << error.userText().toStdString();
        }
        // The sign-in can fail while the browser is still reading its page, so the thread is
        // waited for before the requests are counted.
        browser.page.wait();
        // A refusal at the authorization page must end the flow before any code is exchanged. An
        // approved one makes exactly one token request, even when the answer is invalid_grant: the
        // exchange is not tried again.
        EXPECT_EQ(standInRequests(standIn, "POST", "/oauth/token/"), c.authorization == SentryStandIn::Authorization::approve ? 1 : 0);
    }
}

TEST(SentryStandInTest, TheClientOfASignedInAccountReadsAndChangesWhatTheStandInServes)
{
    SentryStandIn standIn;
    StandInBrowser browser;
    const SentryCredential credential = signInAt(standIn, browser);
    const SentryCredentialStore store = SentryCredentialStore::inMemory({credential});
    const auto session = SentryConnectionSession::open(credential, store, standInConfiguration(standIn), SentryNetwork::transport());
    const SentryClient client(session, routedTo(standIn));

    const QList<SentryOrganization> organizations = testing_support::waitFor(client.organizations());
    ASSERT_EQ(organizations.size(), 1);
    // The region address still names the service's host, which is why requests built from it have
    // to be rerouted.
    EXPECT_EQ(organizations.first().regionURL.host(), QStringLiteral("us.") + SentryOAuthConfiguration::serviceDomain());

    // With one project a page, three projects take three requests, which shows that the client
    // follows the cursors. The expected order compares numbers by value: as plain text, "Gamma 10"
    // would come before "Gamma 9".
    standIn.setProjectPageSize(1);
    const QList<SentryProject> projects = testing_support::waitFor(client.projects(organizations.first()));
    QStringList names;
    for (const SentryProject &project : projects) names.append(project.name);
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha"), QStringLiteral("Gamma 9"), QStringLiteral("Gamma 10")}));
    EXPECT_EQ(standInRequests(standIn, "GET", "/api/0/organizations/acme/projects/"), 3);

    QList<SentryProjectLink> links;
    for (const SentryProject &project : projects) links.append(SentryProjectLink{credential.connectionID(), organizations.first(), project});
    const SentryIssuePage page = testing_support::waitFor(client.issues(links, {}, std::nullopt, 25));
    ASSERT_EQ(page.issues.size(), 2);
    EXPECT_EQ(page.issues.first().statusText(), QStringLiteral("New"));
    // The milliseconds must survive the parsing, and the time is read as UTC.
    EXPECT_EQ(page.issues.first().lastSeen, QDateTime(QDate(2026, 12, 1), QTime(10, 0, 0, 123), Qt::UTC));
    EXPECT_EQ(page.nextCursor, std::nullopt);

    const SentryProjectLink gamma = links.last();
    const SentryEventDetail event = testing_support::waitFor(client.recommendedEvent(QStringLiteral("101"), gamma));
    EXPECT_EQ(event.environment, QStringLiteral("production"));
    ASSERT_EQ(event.exceptions.size(), 1);
    EXPECT_EQ(testing_support::waitFor(client.updateStatus(SentryStatusChange::resolve, QStringLiteral("101"), gamma)).statusText(),
              QStringLiteral("Resolved"));

    // Sentry refuses the token: one renewal, one retry, the renewed credential stored.
    standIn.revokeAccessTokens();
    EXPECT_EQ(testing_support::waitFor(client.organizations()).size(), 1);
    // One request is the exchange of the sign-in, the other the renewal.
    EXPECT_EQ(standInRequests(standIn, "POST", "/oauth/token/"), 2);
    EXPECT_NE(session->currentCredential().accessToken, credential.accessToken);
    // The renewed credential replaces the old one under the same connection: the store holds one
    // entry, not two.
    EXPECT_EQ(store.load(), QList<SentryCredential>{session->currentCredential()});

    // Then it ends the connection: the renewal is refused and the credential removed.
    standIn.revokeAccessTokens();
    standIn.script("POST", "/oauth/token/", {SentryStandIn::Answer{400, R"({"error":"invalid_grant"})", {}}});
    try {
        testing_support::waitFor(client.organizations());
        ADD_FAILURE() << "listed";
    } catch (const SentryError &error) {
        // A refused renewal reaches the caller as signedOut, whereas the same invalid_grant during
        // a sign-in is reported as invalidGrant.
        EXPECT_EQ(error, SentryError::signedOut());
    }
    EXPECT_TRUE(store.load().isEmpty());
}

TEST(SentryStandInTest, TheServicesProgramPrintsTheStandInsAddress)
{
    QTemporaryDir state;
    ASSERT_TRUE(state.isValid());
    QProcess services;
    services.start(QStringLiteral(ORVANE_SERVICES_PATH), {QStringLiteral("--state"), state.filePath(QStringLiteral("services"))});
    ASSERT_TRUE(services.waitForStarted());
    // Also stops when the program has exited, so an early end is noticed at once; the line read is
    // then empty and the next assertion fails.
    ASSERT_TRUE(testing_support::spinUntil([&] { return services.canReadLine() || services.state() == QProcess::NotRunning; }));
    const QString line = QString::fromUtf8(services.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QLatin1String("sentry http://127.0.0.1:"))) << line.toStdString();
    // Drops the word "sentry" and its space, seven characters, and leaves the address.
    const QUrl address(line.mid(7));
    const QByteArray page = standInBrowserGet(address.resolved(QUrl(QStringLiteral("/oauth/authorize/?response_type=token"))));
    EXPECT_TRUE(page.startsWith("HTTP/1.1 400")) << page.toStdString();
    // The account service's stand-in is started beside it.
    ASSERT_TRUE(testing_support::spinUntil([&] { return services.canReadLine() || services.state() == QProcess::NotRunning; }));
    const QString accountLine = QString::fromUtf8(services.readLine()).trimmed();
    EXPECT_TRUE(accountLine.startsWith(QLatin1String("account http://127.0.0.1:"))) << accountLine.toStdString();
    services.kill();
    // Waits so that the process is gone before its state directory is removed.
    services.waitForFinished();
}

TEST(SentryStandInTest, ScriptedFailuresAndLongListingsReachTheClientAsTheServiceWouldSendThem)
{
    struct Case {
        const char *what;
        QList<SentryStandIn::Answer> answers;
        QString error;
        bool removed;
    };
    // After the first 401 the client renews its token and asks again; a second 401 ends the
    // connection and removes the credential. A rate limit or a gateway failure says nothing about
    // the token, so the credential stays. The HTML page is not shown, just its status.
    const std::vector<Case> cases = {
        {"401 twice", {{401, R"({"detail":"Invalid token"})", {}}, {401, R"({"detail":"Invalid token"})", {}}}, SentryError::signedOut().userText(), true},
        {"rate limited", {{429, {}, {{"Retry-After", "120"}}}}, QStringLiteral("Sentry's rate limit was reached. Try again in 120 seconds."), false},
        {"a gateway page", {{502, "<html><body>Bad gateway</body></html>", {{"Content-Type", "text/html"}}}}, QStringLiteral("Sentry returned HTTP 502."),
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SentryStandIn standIn;
        StandInBrowser browser;
        const SentryCredential credential = signInAt(standIn, browser);
        const SentryCredentialStore store = SentryCredentialStore::inMemory({credential});
        const SentryClient client(SentryConnectionSession::open(credential, store, standInConfiguration(standIn), SentryNetwork::transport()),
                                  routedTo(standIn));
        standIn.script("GET", "/api/0/organizations/", c.answers);
        // Stays empty if the call succeeds, and the comparison below then fails.
        QString failure;
        try {
            testing_support::waitFor(client.organizations());
        } catch (const SentryError &error) {
            failure = error.userText();
        }
        EXPECT_EQ(failure, c.error);
        EXPECT_EQ(store.load().isEmpty(), c.removed);
        // Two requests for the repeated 401 and one for the others: neither 429 nor 502 is
        // retried.
        EXPECT_EQ(standInRequests(standIn, "GET", "/api/0/organizations/"), int(c.answers.size()));
    }

    // Every page names a next one: ten requests, a thousand projects, no error.
    SentryStandIn standIn;
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 1'050; ++i) many.push_back({{"id", std::to_string(i)}, {"slug", "p" + std::to_string(i)}});
    standIn.setProjects(QStringLiteral("acme"), many);
    StandInBrowser browser;
    const SentryCredential credential = signInAt(standIn, browser);
    const SentryClient client(
        SentryConnectionSession::open(credential, SentryCredentialStore::inMemory({credential}), standInConfiguration(standIn), SentryNetwork::transport()),
        routedTo(standIn));
    const QList<SentryOrganization> organizations = testing_support::waitFor(client.organizations());
    ASSERT_EQ(organizations.size(), 1);
    // Ten requests bring 1,000 projects, so a page holds 100. The 1,050 projects would need an
    // eleventh; the client stops at ten and returns what it has, leaving out the last 50 without
    // an error.
    EXPECT_EQ(testing_support::waitFor(client.projects(organizations.first())).size(), 1'000);
    EXPECT_EQ(standInRequests(standIn, "GET", "/api/0/organizations/acme/projects/"), 10);
}
