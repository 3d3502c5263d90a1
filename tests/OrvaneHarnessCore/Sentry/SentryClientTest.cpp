// The web API client over a loopback server that plays the service: requests are built for the
// service's https addresses and carried to the server by a transport that records where they were
// meant to go. Covers the trust check before any token, paging, the 401 rule, errors and addresses.
#include "OrvaneHarnessCore/Sentry/SentryClient.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"

#include "TestSupport.h"
#include "helpers/DownloadCap.h"
#include "helpers/LoopbackHttpServer.h"

#include <QtCore/QUrlQuery>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::LoopbackHttpServer;

namespace {

// Headers are optional because a project page without a Link header is how the paging test marks
// the last page.
LoopbackHttpServer::Answer apiReply(int status, QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    LoopbackHttpServer::Answer answer;
    answer.status = status;
    answer.body = std::move(body);
    answer.headers = std::move(headers);
    return answer;
}

// The account most tests start from. It has no expiry, so it is not renewed ahead of a request,
// and its user id makes the connection id "42" that stored() prints. Pass std::nullopt for a
// credential that cannot be renewed.
SentryCredential clientCredential(std::optional<QString> refreshToken = QStringLiteral("refresh-1"))
{
    SentryCredential credential;
    credential.accessToken = QStringLiteral("access-1");
    credential.refreshToken = std::move(refreshToken);
    credential.userID = QStringLiteral("42");
    return credential;
}

// An empty region stands for the "us." host of the service domain; any other value must be a full
// URL with its scheme. The id is "1" whatever the slug, so a test that needs a second organization
// has to change the id itself.
SentryOrganization clientOrganization(QString slug = QStringLiteral("acme"), QString region = QString())
{
    const QString domain = SentryOAuthConfiguration::serviceDomain();
    return SentryOrganization{QStringLiteral("1"), slug, QStringLiteral("Acme"),
                              QUrl(region.isEmpty() ? QStringLiteral("https://us.") + domain : region), std::nullopt};
}

// The slug is derived from the id, so "5" gives "p5". The default connection matches the user id
// of clientCredential(), and links that differ in it cannot share an issue request.
SentryProjectLink clientLink(QString projectID, SentryOrganization organization = clientOrganization(), QString connection = QStringLiteral("42"))
{
    return SentryProjectLink{std::move(connection), std::move(organization), SentryProject{projectID, QStringLiteral("p") + projectID, QStringLiteral("P"), {}}};
}

// The user id has to match clientCredential(), since the session turns down a renewal for another
// account. The lifetime of 2592000 seconds is 30 days, far above the one day under which a token
// is renewed first, so access-2 is not renewed again within a test.
const QByteArray renewedToken = R"({"access_token":"access-2","refresh_token":"refresh-2","expires_in":2592000,"user":{"id":"42"}})";

// The service on a loopback server: the token endpoint and the API paths the test answers.
struct ClientBench {
    LoopbackHttpServer server;
    // Read back by stored() to see what the session saved or removed.
    SentryCredentialStore store;
    std::shared_ptr<SentryConnectionSession> session;
    QList<QUrl> meant;                                     // the addresses the client asked for, in order
    std::function<QCoro::Task<void>(int status)> answered; // runs before the client sees an API answer

    // The store gets its copy of the credential in the initializer, before the body moves the
    // credential into the session. Both therefore start out equal, and the move has to stay last.
    explicit ClientBench(SentryCredential credential = clientCredential()) : store(SentryCredentialStore::inMemory({credential}))
    {
        server.answers("POST", "/oauth/token/", {apiReply(200, renewedToken)});
        SentryOAuthConfiguration configuration = SentryOAuthConfiguration::standard();
        // Only the authority is redirected. Renewals go through the session's own plain transport,
        // so they show up in the server's log but not in `meant`, and they do not run `answered`.
        configuration.authority = server.url(QString());
        session = SentryConnectionSession::open(std::move(credential), store, configuration, SentryNetwork::transport());
    }

    // The transport captures this bench by pointer, so the bench must outlive the client and its
    // running tasks. An address the client refuses by itself never gets here and leaves `meant`
    // empty.
    SentryClient client()
    {
        const SentryTransport network = SentryNetwork::transport();
        return SentryClient(session, [this, network](platform::HttpRequest request, platform::Cancellation cancellation) -> QCoro::Task<platform::HttpResponse> {
            // Recorded before the URL is rewritten, because afterwards only the loopback address
            // is left.
            meant.append(request.url);
            QUrl routed = server.url(QString());
            // The path is read encoded and set in tolerant mode so that escapes survive. The
            // default mode of setPath takes its text as decoded and would send "%2F" as "%252F",
            // which would no longer match the paths the tests answer.
            routed.setPath(request.url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
            routed.setQuery(request.url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
            request.url = routed;
            platform::HttpResponse response = co_await network(std::move(request), std::move(cancellation));
            // The response is held back until the hook has finished, so a test can change the
            // session between the server's answer and the client's reaction to it.
            if (answered) co_await answered(response.status);
            co_return response;
        });
    }

    // Returns a new list on each call, in the order of the server's log. Keep a copy when several
    // elements are needed, since a reference into the temporary list would dangle.
    QList<LoopbackHttpServer::Request> apiRequests() const
    {
        QList<LoopbackHttpServer::Request> api;
        for (const auto &request : server.requests())
            if (request.path().startsWith("/api/")) api.append(request);
        return api;
    }
    // Counts whatever is not under /api/, which on this bench is the token endpoint: three logged
    // requests with two API calls among them make one renewal. A test that sends to some third
    // path would have it counted here too.
    int renewals() const { return int(server.requests().size() - apiRequests().size()); }
    // One "id=token" entry for each stored credential, such as "42=access-1". An empty list means
    // that the session has removed the credential.
    QStringList stored() const
    {
        QStringList ids;
        for (const SentryCredential &credential : store.load()) ids.append(credential.connectionID() + QLatin1Char('=') + credential.accessToken);
        return ids;
    }
};

// Runs the task to its end and turns the outcome into text that a table of cases can compare; a
// successful result is dropped. Only platform::UserError is caught, so an exception of another
// type escapes and fails the test.
template <typename T>
QString clientFailure(QCoro::Task<T> &&task)
{
    try {
        testing_support::waitFor(std::move(task));
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return QStringLiteral("<no error>");
}

QByteArray projectsBody(const QStringList &names)
{
    // Started as an array explicitly, because a default json value is null and an empty list of
    // names would be written as "null" instead of "[]".
    nlohmann::json list = nlohmann::json::array();
    for (const QString &name : names) list.push_back({{"id", name.toStdString()}, {"slug", name.toStdString()}, {"name", name.toStdString()}});
    return QByteArray::fromStdString(list.dump());
}

// The "previous" entry comes first and has a cursor of its own with results="false", so a client
// that took the first cursor it found would go wrong. nextLink("c:1") makes "c:1" the cursor of
// the second entry, the one to follow.
std::pair<QByteArray, QByteArray> nextLink(const char *cursor)
{
    return {"Link", QByteArray(R"(<https://x/>; rel="previous"; results="false"; cursor="0:0:1", <https://x/>; rel="next"; results="true"; cursor=")") + cursor + "\""};
}

} // namespace

TEST(SentryClientTest, AnAddressOutsideTheServiceIsRefusedBeforeATokenIsAskedForAndNothingIsSent)
{
    const QString domain = SentryOAuthConfiguration::serviceDomain();
    struct Case {
        QString address;
        bool asRegion; // an organisation's region for its project listing, else sent as it is
        QString refused; // empty: trusted
    };
    const QString region = QStringLiteral("de.") + domain;
    // The accepted rows use https and a subdomain of the service, with neither port nor user. Port
    // 443 is refused even though it is the default for https. The last row puts "evil" directly
    // before the domain with no dot between, so a check of the text's ending alone would accept
    // it.
    const std::vector<Case> cases = {
        {QStringLiteral("https://") + region + QStringLiteral("/api/0/organizations/acme/projects/"), false, {}},
        {QStringLiteral("https://") + region, true, {}},
        {QStringLiteral("https://") + region + QStringLiteral(":443/api/0/organizations/acme/projects/"), false, region},
        {QStringLiteral("https://user@") + region + QStringLiteral("/api/0/organizations/acme/projects/"), false, region},
        {QStringLiteral("http://") + region + QStringLiteral("/api/0/organizations/acme/projects/"), false, region},
        {QStringLiteral("http://") + region, true, region},
        {QStringLiteral("https://evil") + domain, true, QStringLiteral("evil") + domain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // Expired with a refresh token: asking for a token would send a renewal.
        SentryCredential expired = clientCredential();
        expired.expiresAt = QDateTime::currentDateTimeUtc().addSecs(-60);
        ClientBench bench(expired);
        bench.server.answers("GET", "/api/0/organizations/acme/projects/", {apiReply(200, "[]")});
        // As a region the address goes through projects(), which builds the listing's path on it;
        // otherwise it is handed to send() unchanged. Both ways in have to apply the same check.
        const QString failure = c.asRegion ? clientFailure(bench.client().projects(clientOrganization(QStringLiteral("acme"), c.address)))
                                           : clientFailure(bench.client().send("GET", QUrl(c.address)));
        if (c.refused.isEmpty()) {
            EXPECT_EQ(failure, QStringLiteral("<no error>"));
            EXPECT_EQ(bench.server.requests().size(), 2); // the renewal, then the listing
            continue;
        }
        EXPECT_EQ(failure, SentryError::untrustedHost(c.refused).userText());
        // The server's log has to be checked as well as `meant`, because a renewal bypasses the
        // recording transport and would be visible only here.
        EXPECT_TRUE(bench.server.requests().isEmpty());
        EXPECT_TRUE(bench.meant.isEmpty());
        EXPECT_EQ(bench.session->currentCredential().accessToken, QStringLiteral("access-1"));
    }
}

TEST(SentryClientTest, ProjectsArePagedWithTheCursorAndSortedAsAFileBrowserDoes)
{
    ClientBench bench;
    // The first two pages name a next cursor and the third has no Link header, which ends the
    // listing.
    bench.server.answers("GET", "/api/0/organizations/acme/projects/",
                         {apiReply(200, projectsBody({QStringLiteral("Gamma 10"), QStringLiteral("beta")}), {nextLink("c:1")}),
                          apiReply(200, projectsBody({QStringLiteral("Gamma 9")}), {nextLink("c:2")}),
                          apiReply(200, projectsBody({QStringLiteral("alpha")}))});
    const QList<SentryProject> projects = testing_support::waitFor(bench.client().projects(clientOrganization()));
    QStringList names;
    for (const SentryProject &project : projects) names.append(project.name);
    // The order is case-insensitive, compares numbers by value and spans all pages. "alpha"
    // arrives last but sorts first, and "Gamma 9" precedes "Gamma 10". Plain byte order would give
    // "Gamma 10", "Gamma 9", "alpha", "beta".
    EXPECT_EQ(names, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("Gamma 9"), QStringLiteral("Gamma 10")}));
    QList<QByteArray> targets;
    for (const auto &request : bench.apiRequests()) targets.append(request.target);
    // The first request has no cursor parameter. Later ones repeat the page size and add the
    // cursor from the previous answer, encoded, so "c:1" is sent as "c%3A1".
    EXPECT_EQ(targets, (QList<QByteArray>{"/api/0/organizations/acme/projects/?per_page=100",
                                          "/api/0/organizations/acme/projects/?per_page=100&cursor=c%3A1",
                                          "/api/0/organizations/acme/projects/?per_page=100&cursor=c%3A2"}));
    // The server only sees its loopback address, so the host the client chose has to be checked on
    // the recorded URL.
    EXPECT_EQ(bench.meant.first().host(), QStringLiteral("us.") + SentryOAuthConfiguration::serviceDomain());
    // A copy, because the list it comes from is a temporary that is gone at the end of this
    // statement.
    const auto first = bench.apiRequests().first();
    EXPECT_EQ(first.headers.value("authorization"), "Bearer access-1");
    EXPECT_EQ(first.headers.value("accept"), "application/json");
    EXPECT_FALSE(first.headers.contains("content-type"));
}

// The page limit ends the listing quietly: the caller gets what was collected so far and no error.
TEST(SentryClientTest, EndlessProjectPagesStopAfterTenRequestsWithoutAnError)
{
    ClientBench bench;
    QStringList hundred;
    for (int i = 0; i < 100; ++i) hundred.append(QStringLiteral("p%1").arg(i));
    // The server repeats its single answer, so each page points to another one. The names are the
    // same each time, and 10 pages of 100 still count as 1000 projects, so repeated entries are
    // not merged.
    bench.server.answers("GET", "/api/0/organizations/acme/projects/", {apiReply(200, projectsBody(hundred), {nextLink("again")})});
    EXPECT_EQ(testing_support::waitFor(bench.client().projects(clientOrganization())).size(), 1000);
    EXPECT_EQ(bench.apiRequests().size(), 10);
}

// Each row counts API calls and renewals separately, so a retry without a new token can be told
// from a renewal without a retry.
TEST(SentryClientTest, ARefusedTokenIsRenewedOnceAndRetriedOnceAtMost)
{
    struct Case {
        const char *what;
        SentryCredential credential;
        QList<LoopbackHttpServer::Answer> answers;
        bool renewedElsewhere; // the first 401 arrives after another request renewed
        // Either the text of the error or "<no error>", as clientFailure() gives it.
        QString outcome;
        int requests;
        int renewals;
        QStringList stored;
    };
    const QString ok = QStringLiteral("<no error>");
    const QString signedOut = SentryError::signedOut().userText();
    // In "refused twice" the single 401 is repeated: the first leads to a renewal, the retry with
    // access-2 is refused too, and the connection ends with an empty store instead of a third
    // attempt. Without a refresh token it ends after the first 401. In the last row the one
    // renewal is the hook's, and the client retries with that token without asking for another.
    const std::vector<Case> cases = {
        {"renewed and retried", clientCredential(), {apiReply(401, {}), apiReply(200, "[]")}, false, ok, 2, 1, {QStringLiteral("42=access-2")}},
        {"refused twice", clientCredential(), {apiReply(401, {})}, false, signedOut, 2, 1, {}},
        {"no refresh token", clientCredential(std::nullopt), {apiReply(401, {})}, false, signedOut, 1, 0, {}},
        {"another request renewed meanwhile", clientCredential(), {apiReply(401, {}), apiReply(200, "[]")}, true, ok, 2, 1,
         {QStringLiteral("42=access-2")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ClientBench bench(c.credential);
        bench.server.answers("GET", "/api/0/organizations/", c.answers);
        if (c.renewedElsewhere) {
            // The state is kept in the lambda, which lives in bench.answered and so lasts as long
            // as the suspended coroutine that uses it. `done` is set before the wait so that only
            // the first 401 triggers a refresh.
            bench.answered = [&bench, done = false](int status) mutable -> QCoro::Task<void> {
                if (status != 401 || done) co_return;
                done = true;
                co_await bench.session->refresh();
            };
        }
        EXPECT_EQ(clientFailure(bench.client().organizations()), c.outcome);
        const auto api = bench.apiRequests();
        // Asserted, not just expected, because first() and last() below need a list that is not
        // empty.
        ASSERT_EQ(api.size(), c.requests);
        EXPECT_EQ(api.first().headers.value("authorization"), "Bearer access-1");
        if (c.requests == 2) EXPECT_EQ(api.last().headers.value("authorization"), "Bearer access-2");
        EXPECT_EQ(bench.renewals(), c.renewals);
        EXPECT_EQ(bench.stored(), c.stored);
    }
}

// The request count matters as much as the text: even a 429 that says how long to wait is reported
// to the caller and not tried again.
TEST(SentryClientTest, UnsuccessfulAnswersGiveTheirErrorsAndNotOneRetry)
{
    struct Case {
        LoopbackHttpServer::Answer answer;
        QString text;
    };
    // The JSON detail "No." is added to the 403 message, while the HTML body of the 502 is left
    // out of its text. The last two rows differ in kind: "{}" parses but is not the expected list,
    // whereas "<html>" is not JSON at all.
    const std::vector<Case> cases = {
        {apiReply(429, {}, {{"Retry-After", "120"}}), QStringLiteral("Sentry's rate limit was reached. Try again in 120 seconds.")},
        {apiReply(502, "<html><body>Bad gateway</body></html>", {{"Content-Type", "text/html"}}), QStringLiteral("Sentry returned HTTP 502.")},
        {apiReply(403, R"({"detail":"No."})"), QStringLiteral("Sentry denied access to this organization or project. No.")},
        {apiReply(200, "{}"), SentryError::invalidResponse().userText()},
        {apiReply(200, "<html>"), platform::dataFormatError().userText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ClientBench bench;
        bench.server.answers("GET", "/api/0/organizations/", {c.answer});
        EXPECT_EQ(clientFailure(bench.client().organizations()), c.text);
        EXPECT_EQ(bench.apiRequests().size(), 1);
    }
}

// An issue listing that does not end is stopped on the network side a little past 16 MiB and reads as an
// answer Orvane cannot read; measured in a process of its own.
TEST(SentryClientTest, AnAnswerPastTheCapIsStoppedOnTheNetworkSide)
{
    // The name has to match the suite and test defined below, so rename them together.
    const auto [passed, output] = testing_support::runTestAlone(QStringLiteral("SentryClientAlone.AnIssueListingStopsAtItsCap"));
    EXPECT_TRUE(passed) << output.toStdString();
}

// Skipped in an ordinary run of the tests; the test above starts it by name in a process of its
// own.
TEST(SentryClientAlone, AnIssueListingStopsAtItsCap)
{
    if (!testing_support::runsAlone()) GTEST_SKIP() << "runs in a process of its own";
    ClientBench bench;
    // The helper supplies the address of its own endless download, so bench.server is not used for
    // the listing. The bench is here for its session, whose credential has no expiry and so needs
    // no renewal first.
    testing_support::expectCapEndsTheDownload(SentryNetwork::answerLimit, SentryError::invalidResponse().userText().toStdString(), [&](const QUrl &base) {
        const SentryTransport network = SentryNetwork::transport();
        const SentryClient client(bench.session, [base, network](platform::HttpRequest request, platform::Cancellation cancellation) {
            // Unlike the bench's transport, this one carries over only the path, not the query of
            // the issue request.
            QUrl routed = base;
            routed.setPath(request.url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
            request.url = routed;
            return network(std::move(request), std::move(cancellation));
        });
        // Waits for the outcome before returning, so the local client and transport outlive the
        // task that uses them.
        return clientFailure(client.issues({clientLink(QStringLiteral("11"))}, SentryIssueFilter(), std::nullopt, 25, platform::Cancellation())).toStdString();
    });
}

TEST(SentryClientTest, OrganisationsAreOneRequestToTheServiceWhateverTheLinkHeaderSays)
{
    ClientBench bench;
    // The numeric id 1 is read as the text "1", and the entry without a slug is left out, so two
    // entries give one organization. The header offers a next page that must not be fetched.
    bench.server.answers("GET", "/api/0/organizations/", {apiReply(200, R"([{"id":1,"slug":"acme"},{"id":"2"}])", {nextLink("more")})});
    const QList<SentryOrganization> organizations = testing_support::waitFor(bench.client().organizations());
    ASSERT_EQ(organizations.size(), 1);
    EXPECT_EQ(organizations.first().id, QStringLiteral("1"));
    EXPECT_EQ(bench.apiRequests().size(), 1);
    EXPECT_EQ(bench.meant.first().toString(), SentryClient::serviceURL().toString() + QStringLiteral("/api/0/organizations/"));
}

TEST(SentryClientTest, SlugsAndIdsAreOnePathSegmentEach)
{
    ClientBench bench;
    // The slash inside a slug or an id has to be escaped: "a/b c" becomes "a%2Fb%20c". Sent as it
    // is, it would add a path segment and address a different resource.
    bench.server.answers("GET", "/api/0/organizations/a%2Fb%20c/issues/7%2F8/", {apiReply(200, R"({"id":"7/8"})")});
    const SentryIssue issue =
        testing_support::waitFor(bench.client().issue(QStringLiteral("7/8"), clientLink(QStringLiteral("5"), clientOrganization(QStringLiteral("a/b c")))));
    EXPECT_EQ(issue.id, QStringLiteral("7/8"));
    ASSERT_EQ(bench.apiRequests().size(), 1);
    // Compared with the raw request target, which shows that the escapes survive the whole way to
    // the server.
    EXPECT_EQ(bench.apiRequests().first().target, "/api/0/organizations/a%2Fb%20c/issues/7%2F8/");
    EXPECT_EQ(SentryClient::pathSegment(QStringLiteral("a/b c")), QStringLiteral("a%2Fb%20c"));
}

TEST(SentryClientTest, AnIssuePageAsksForEachLinkedProjectOnceWithTheFilter)
{
    struct Case {
        SentryIssueFilter filter;
        std::optional<QString> cursor;
        QByteArray query;
    };
    // The status filter `all` sends an empty query parameter and does not leave it out. The cursor
    // is added at the end, and only when there is one.
    const std::vector<Case> cases = {
        {SentryIssueFilter{}, std::nullopt, "project=5&project=6&statsPeriod=14d&sort=date&limit=25&query=is%3Aunresolved"},
        {SentryIssueFilter{SentryStatusFilter::all, SentryPeriod::quarter, SentrySort::users}, QStringLiteral("0:25:0"),
         "project=5&project=6&statsPeriod=90d&sort=user&limit=25&query=&cursor=0%3A25%3A0"},
    };
    for (const Case &c : cases) {
        ClientBench bench;
        // The entry with no id is skipped and the numeric id 2 is read as text, so three entries
        // give two issues.
        bench.server.answers("GET", "/api/0/organizations/acme/issues/",
                             {apiReply(200, R"([{"id":"1"},{"title":"no id"},{"id":2}])", {nextLink("n:1")})});
        // Project 5 is linked twice but appears once in the expected query, and the projects keep
        // the order in which they were first given.
        const SentryIssuePage page = testing_support::waitFor(bench.client().issues(
            {clientLink(QStringLiteral("5")), clientLink(QStringLiteral("6")), clientLink(QStringLiteral("5"))}, c.filter, c.cursor, 25));
        ASSERT_EQ(page.issues.size(), 2);
        EXPECT_EQ(page.issues.at(1).id, QStringLiteral("2"));
        // The next cursor is handed to the caller and not followed, unlike in projects(), so one
        // call makes one request.
        EXPECT_EQ(page.nextCursor, QStringLiteral("n:1"));
        ASSERT_EQ(bench.apiRequests().size(), 1);
        EXPECT_EQ(bench.apiRequests().first().target, "/api/0/organizations/acme/issues/?" + c.query);
    }
}

TEST(SentryClientTest, LinksOfMoreThanOneAccountOrganisationOrRegionAreRefusedWithNothingSent)
{
    SentryOrganization other = clientOrganization();
    // Slug and region stay the same, so the differing id alone has to be enough for a refusal.
    other.id = QStringLiteral("2");
    // An empty list is refused with the same message as a mixed one. Each other row differs from
    // its first link in a single respect: organization id, connection, or region.
    const std::vector<QList<SentryProjectLink>> cases = {
        {},
        {clientLink(QStringLiteral("5")), clientLink(QStringLiteral("6"), other)},
        {clientLink(QStringLiteral("5")), clientLink(QStringLiteral("6"), clientOrganization(), QStringLiteral("43"))},
        {clientLink(QStringLiteral("5")),
         clientLink(QStringLiteral("6"), clientOrganization(QStringLiteral("acme"), QStringLiteral("https://de.") + SentryOAuthConfiguration::serviceDomain()))},
    };
    for (const auto &links : cases) {
        ClientBench bench;
        EXPECT_EQ(clientFailure(bench.client().issues(links, {}, std::nullopt, 25)),
                  QStringLiteral("Select Sentry projects from one account and organization for each request."));
        EXPECT_TRUE(bench.meant.isEmpty());
        EXPECT_TRUE(bench.server.requests().isEmpty());
    }
}

// The change takes two requests, and the issue returned to the caller comes from the second.
TEST(SentryClientTest, AStatusChangeIsPutAsJsonAndTheIssueReadAgain)
{
    for (const bool readable : {true, false}) {
        ClientBench bench;
        // The body of this answer is not JSON, so the call can succeed only if it does not parse
        // it. When the read that follows fails, its error is reported although the change has
        // already been sent.
        bench.server.answers("PUT", "/api/0/organizations/acme/issues/9/", {apiReply(200, "ignored")});
        bench.server.answers("GET", "/api/0/organizations/acme/issues/9/",
                             {readable ? apiReply(200, R"({"id":"9","status":"ignored","substatus":"archived_forever"})") : apiReply(500, {})});
        QString outcome;
        // clientFailure() would drop the issue, and its status text is needed here when the read
        // succeeds.
        try {
            const SentryIssue issue = testing_support::waitFor(
                bench.client().updateStatus(SentryStatusChange::archiveForever, QStringLiteral("9"), clientLink(QStringLiteral("5"))));
            outcome = issue.statusText();
        } catch (const SentryError &error) {
            outcome = error.userText();
        }
        EXPECT_EQ(outcome, readable ? QStringLiteral("Archived forever") : QStringLiteral("Sentry returned HTTP 500."));
        const auto api = bench.apiRequests();
        ASSERT_EQ(api.size(), 2);
        EXPECT_EQ(api.first().method, "PUT");
        EXPECT_EQ(api.first().headers.value("content-type"), "application/json");
        // Compared as parsed JSON, so the order of the keys does not matter, but statusDetails has
        // to be an empty object and not null.
        EXPECT_EQ(nlohmann::json::parse(api.first().body.toStdString()),
                  nlohmann::json({{"status", "ignored"}, {"substatus", "archived_forever"}, {"statusDetails", nlohmann::json::object()}}));
        EXPECT_EQ(api.last().method, "GET");
    }
}

TEST(SentryClientTest, TheRecommendedEventIsReadForTheIssue)
{
    ClientBench bench;
    // The answer does not name its issue, so the issueID checked below has to come from the
    // argument of the call.
    bench.server.answers("GET", "/api/0/organizations/acme/issues/9/events/recommended/", {apiReply(200, R"({"eventID":"e1"})")});
    const SentryEventDetail detail = testing_support::waitFor(bench.client().recommendedEvent(QStringLiteral("9"), clientLink(QStringLiteral("5"))));
    EXPECT_EQ(detail.eventID, QStringLiteral("e1"));
    EXPECT_EQ(detail.issueID, QStringLiteral("9"));
}

TEST(SentryClientTest, ThreeRequestsNearExpiryShareOneRenewalAndSendItsToken)
{
    SentryCredential expiring = clientCredential();
    // An hour is less than the day a token must have left, so each of the three requests wants a
    // renewal before it is sent.
    expiring.expiresAt = QDateTime::currentDateTimeUtc().addSecs(3600);
    ClientBench bench(expiring);
    bench.server.answers("GET", "/api/0/organizations/", {apiReply(200, "[]")});
    // Kept in a variable because the tasks go on using it after the loop; a temporary client would
    // be gone at the end of the statement that started its task.
    const SentryClient client = bench.client();
    std::vector<QCoro::Task<QList<SentryOrganization>>> requests;
    // A QCoro task starts running when it is called, so all three have reached the session before
    // the first wait lets an answer arrive. Waiting inside this loop would run them one after
    // another and prove nothing about sharing.
    for (int i = 0; i < 3; ++i) requests.push_back(client.organizations());
    for (auto &request : requests) testing_support::waitFor(std::move(request));
    EXPECT_EQ(bench.renewals(), 1);
    const auto api = bench.apiRequests();
    ASSERT_EQ(api.size(), 3);
    for (const auto &request : api) EXPECT_EQ(request.headers.value("authorization"), "Bearer access-2");
}
