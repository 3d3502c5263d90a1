// The merged issue feed over scripted clients: grouping, merge order, paging, repeats, failures and splits.
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/Sleep.h"
#include "TestSupport.h"

#include <QtCore/QUrlQuery>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Answers by organisation slug and the cursor sent; records every request.
struct FeedScript {
    // Read afresh at each request, so a test can replace the function after the client was built
    // and the next request uses the new one.
    std::function<platform::HttpResponse(const QString &slug, const QUrlQuery &query)> answer;
    // Filled before the answer is worked out, so requests that get an error status count as well.
    QList<QUrl> sent;
};

// Builds one page of the issue list. Each tuple gives the issue ID, the project ID and the
// last-seen time in seconds; the issue ID serves as short ID and title too. Without `next` the
// answer carries no link header, and the feed takes the group as finished.
platform::HttpResponse feedPage(const QList<std::tuple<QByteArray, QByteArray, std::optional<qint64>>> &issues, std::optional<QString> next = {},
                                int status = 200)
{
    // Made an array explicitly, because an untouched json value is null and an empty page would be
    // sent as `null` instead of `[]`.
    nlohmann::json list = nlohmann::json::array();
    for (const auto &[id, project, lastSeen] : issues) {
        nlohmann::json issue{{"id", id.toStdString()}, {"shortId", id.toStdString()}, {"title", id.toStdString()},
                             {"project", {{"id", project.toStdString()}, {"slug", project.toStdString()}}}};
        // A row without a time leaves the key out altogether, which is how the merge test gets
        // undated rows.
        if (lastSeen) issue["lastSeen"] = QDateTime::fromSecsSinceEpoch(*lastSeen, QTimeZone::utc()).toString(Qt::ISODate).toStdString();
        list.push_back(issue);
    }
    platform::HttpResponse response;
    response.status = status;
    // Any status but 200 drops the given issues and sends this error body; its detail text comes
    // back in the expected failure "Sentry: gone".
    response.body = status == 200 ? QByteArray::fromStdString(list.dump()) : QByteArray(R"({"detail":"gone"})");
    if (next)
        response.headers.insert("link", "<https://x/>; rel=\"next\"; results=\"true\"; cursor=\"" + next->toUtf8() + "\"");
    return response;
}

// The session and the client get the same transport, so whatever either of them sends lands in the
// one script. The credential has no refresh token, which the 401 test relies on.
SentryClient scriptedClient(std::shared_ptr<FeedScript> script, const QString &userID)
{
    SentryCredential credential;
    credential.accessToken = QStringLiteral("token");
    credential.userID = userID;
    // Well in the future, so that the token does not count as expired while a test runs and the
    // scripted answers alone decide the outcome.
    credential.expiresAt = QDateTime::currentDateTimeUtc().addDays(30);
    SentryTransport transport = [script](platform::HttpRequest request, platform::Cancellation) -> QCoro::Task<platform::HttpResponse> {
        script->sent.append(request.url);
        // The path starts with a slash, so the first part is empty:
        // /api/0/organizations/o1/issues/ gives "", "api", "0", "organizations", "o1", and the
        // slug is at index 4. A shorter path gives an empty slug, not a crash.
        const QStringList parts = request.url.path().split(QLatin1Char('/'));
        co_return script->answer(parts.value(4), QUrlQuery(request.url));
    };
    return SentryClient(SentryConnectionSession::open(credential, SentryCredentialStore::inMemory({credential}), SentryOAuthConfiguration::standard(),
                                                      transport),
                        transport);
}

// One string serves as ID, slug and name of the organisation, and another does the same for the
// project. So "o1" is at once what the script sees in the path, the first part of a row ID and the
// name in a failure text.
SentryProjectLink feedLink(const char *connection, const char *organization, const char *project)
{
    const QUrl region(QStringLiteral("https://us.") + SentryOAuthConfiguration::serviceDomain());
    return SentryProjectLink{QString::fromLatin1(connection), SentryOrganization{organization, organization, organization, region, std::nullopt},
                             SentryProject{project, project, project, std::nullopt}};
}

// A row ID reads organisation, project, issue: issue 5 of project 1 in o1 is "o1/1/5".
QStringList feedIDs(const QList<SentryIssueEntry> &entries)
{
    QStringList ids;
    for (const SentryIssueEntry &entry : entries) ids.append(entry.id());
    return ids;
}

// Changes the feed it is given, so a second call with the same feed goes on where the first one
// stopped. It blocks until the page is there, and an exception from the feed reaches the caller.
QList<SentryIssueEntry> nextPage(SentryIssueFeed &feed, const QMap<QString, SentryClient> &clients, SentrySort sort = SentrySort::lastSeen,
                                 platform::Cancellation cancellation = {})
{
    SentryIssueFilter filter;
    filter.sort = sort;
    return testing_support::waitFor(feed.next(filter, clients, SentryIssueFeed::pageSize, cancellation));
}

} // namespace

TEST(SentryIssueFeed, GroupsFormInOrderOfFirstAppearance)
{
    // Connection and organisation together make the group. The fourth link joins the first group,
    // while b's link to o1 gets its own although the organisation is the same: four links, three
    // sources.
    const SentryIssueFeed feed({feedLink("a", "o1", "1"), feedLink("a", "o2", "2"), feedLink("b", "o1", "3"), feedLink("a", "o1", "4")});
    ASSERT_EQ(feed.sources.size(), 3);
    EXPECT_EQ(feed.sources[0].links, (QList<SentryProjectLink>{feedLink("a", "o1", "1"), feedLink("a", "o1", "4")}));
    EXPECT_EQ(feed.sources[1].links.first().organization.id, QStringLiteral("o2"));
    EXPECT_EQ(feed.sources[2].links.first().connectionID, QStringLiteral("b"));
    // A feed that has asked nothing yet must report more, or no first page would be requested; a
    // feed without links has nothing to ask.
    EXPECT_TRUE(feed.hasMore());
    EXPECT_FALSE(SentryIssueFeed().hasMore());
}

TEST(SentryIssueFeed, RowsMergeByTheSortWithTheIDAsTieBreak)
{
    auto script = std::make_shared<FeedScript>();
    script->answer = [](const QString &slug, const QUrlQuery &) {
        // Issue 5 here and issue 4 of the other organisation share the time 100, so the time alone
        // cannot order them. Issue 9 and issue 1 have no time at all.
        if (slug == QLatin1String("o1")) return feedPage({{"5", "1", 100}, {"3", "1", 50}, {"9", "1", std::nullopt}});
        return feedPage({{"4", "2", 100}, {"8", "2", 70}, {"1", "2", std::nullopt}});
    };
    SentryIssueFeed feed({feedLink("a", "o1", "1"), feedLink("a", "o2", "2")});
    const QList<SentryIssueEntry> rows = nextPage(feed, {{QStringLiteral("a"), scriptedClient(script, QStringLiteral("a"))}});
    // Times fall 100, 100, 70, 50, with the tie giving o1/1/5 before o2/2/4. Undated rows come
    // after every dated one and are ordered by the tie-break too.
    EXPECT_EQ(feedIDs(rows), (QStringList{"o1/1/5", "o2/2/4", "o2/2/8", "o1/1/3", "o1/1/9", "o2/2/1"}));
    EXPECT_FALSE(feed.hasMore());
}

TEST(SentryIssueFeed, PagesOfThirtyFiveAndNoneGiveTwentyFiveThenTen)
{
    auto script = std::make_shared<FeedScript>();
    script->answer = [](const QString &slug, const QUrlQuery &query) {
        // The third organisation has no issues; its empty page must neither fail nor hold the
        // others back.
        const int count = slug == QLatin1String("o1") ? 30 : slug == QLatin1String("o2") ? 5 : 0;
        // The first request has no cursor; the empty text converts to 0, so it starts at row 0.
        const int from = query.queryItemValue(QStringLiteral("cursor")).toInt();
        QList<std::tuple<QByteArray, QByteArray, std::optional<qint64>>> rows;
        // Row i has the time 5000 - i in both organisations, so their rows interleave: the five of
        // o2 fall among the first ten of the merged list.
        for (int i = from; i < std::min(count, from + 25); ++i)
            rows.append({QByteArray::number(i + 1000), slug.mid(1).toLatin1(), qint64(5000 - i)});
        // For o1, 0 + 25 < 30 names the cursor 25; the next request has 25 + 25 = 50, which is
        // past the end and names none.
        return feedPage(rows, from + 25 < count ? std::optional(QString::number(from + 25)) : std::nullopt);
    };
    SentryIssueFeed feed({feedLink("a", "o1", "1"), feedLink("a", "o2", "2"), feedLink("a", "o3", "3")});
    const QMap<QString, SentryClient> clients{{QStringLiteral("a"), scriptedClient(script, QStringLiteral("a"))}};
    // Five rows of o2 and twenty of o1. The other five that o1 already delivered must be kept for
    // the next page, not lost or fetched again.
    EXPECT_EQ(nextPage(feed, clients).size(), 25);
    EXPECT_TRUE(feed.hasMore());
    // Five kept rows and the five from o1's second page.
    EXPECT_EQ(nextPage(feed, clients).size(), 10);
    EXPECT_FALSE(feed.hasMore());
    // Two requests for o1 and one each for o2 and o3; a finished group is not asked again.
    EXPECT_EQ(script->sent.size(), 4);
}

TEST(SentryIssueFeed, FailuresOfGroups)
{
    struct Case {
        const char *what;
        std::function<platform::HttpResponse(const QString &, const QUrlQuery &)> answer;
        QList<SentryProjectLink> links;
        QStringList rows;
        QStringList failures;
        // Counts the requests of both clients together, since they share one script.
        int requests;
    };
    // The cursor grows with each answer (none gives 1, 1 gives 2), so the check for a repeated
    // cursor cannot fire and the limit on pages without new rows is what ends the group.
    const auto known = [](const QString &, const QUrlQuery &query) {
        // Every page repeats one row and names a further page.
        return feedPage({{"7", "1", 1}}, QString::number(query.queryItemValue(QStringLiteral("cursor")).toInt() + 1));
    };
    const std::vector<Case> cases = {
        {"an issue of two groups once",
         [](const QString &, const QUrlQuery &) { return feedPage({{"7", "1", 1}, {"7", "1", 1}}); },
         {feedLink("a", "o1", "1"), feedLink("b", "o1", "1")},
         {"o1/1/7"},
         {},
         2},
        {"a group without a client",
         [](const QString &, const QUrlQuery &) { return feedPage({{"7", "1", 1}}); },
         {feedLink("a", "o1", "1"), feedLink("z", "o2", "2")},
         {"o1/1/7"},
         {"o2 / 2: Connect this Sentry account to load issues."},
         1},
        {"a repeated cursor",
         [](const QString &, const QUrlQuery &query) {
             // The first request carries no cursor and gets row 7 with c1. The second sends c1 and
             // is pointed to c1 again. Row 8 of that answer is still listed; only further loading
             // stops.
             return query.hasQueryItem(QStringLiteral("cursor")) ? feedPage({{"8", "1", 1}}, QStringLiteral("c1")) : feedPage({{"7", "1", 2}}, QStringLiteral("c1"));
         },
         {feedLink("a", "o1", "1")},
         {"o1/1/7", "o1/1/8"},
         {"o1 / 1: Sentry pagination did not advance. Refresh to retry."},
         2},
        {"ten pages of known rows", known, {feedLink("a", "o1", "1")}, {"o1/1/7"},
         {"o1 / 1: Sentry pagination did not advance. Refresh to retry."}, 11},
        {"a 404 splits a group of three",
         [](const QString &, const QUrlQuery &query) {
             // The request for all three projects fails, then each project is asked alone: 1 + 3 =
             // 4 requests. Only project 2 fails again, so it alone is named while the rows of 1
             // and 3 arrive.
             if (query.allQueryItemValues(QStringLiteral("project")).size() > 1) return feedPage({}, std::nullopt, 404);
             const QString project = query.queryItemValue(QStringLiteral("project"));
             if (project == QLatin1String("2")) return feedPage({}, std::nullopt, 404);
             return feedPage({{project == QLatin1String("1") ? "11" : "33", project.toLatin1(), 1}});
         },
         {feedLink("a", "o1", "1"), feedLink("a", "o1", "2"), feedLink("a", "o1", "3")},
         {"o1/1/11", "o1/3/33"},
         {"o1 / 2: Sentry: gone"},
         4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto script = std::make_shared<FeedScript>();
        script->answer = c.answer;
        SentryIssueFeed feed(c.links);
        // There is deliberately no client for z: its group fails without sending anything, which
        // is why that case counts a single request.
        const QMap<QString, SentryClient> clients{{QStringLiteral("a"), scriptedClient(script, QStringLiteral("a"))},
                                                  {QStringLiteral("b"), scriptedClient(script, QStringLiteral("b"))}};
        // Ten pages of known rows: the first brought the row, nine more keep the group loading, the tenth fails it.
        EXPECT_EQ(feedIDs(nextPage(feed, clients)), c.rows);
        EXPECT_EQ(feed.failures(), c.failures);
        EXPECT_EQ(script->sent.size(), c.requests);
        // A failed group counts as finished even if its last answer named a further page.
        EXPECT_FALSE(feed.hasMore());
    }
}

TEST(SentryIssueFeed, ASignedOutGroupIsNamedAndCancellingThrows)
{
    auto script = std::make_shared<FeedScript>();
    script->answer = [](const QString &, const QUrlQuery &) { return feedPage({}, std::nullopt, 401); };
    // No refresh token: a 401 ends the connection.
    SentryIssueFeed feed({feedLink("a", "o1", "1")});
    // The rows are of no interest here. The call returns normally: a refused group is recorded in
    // the feed, not thrown.
    nextPage(feed, {{QStringLiteral("a"), scriptedClient(script, QStringLiteral("a"))}});
    EXPECT_EQ(feed.signedOutConnections(), QSet<QString>{QStringLiteral("a")});
    EXPECT_EQ(feed.failures(), QStringList{QStringLiteral("o1 / 1: Sentry ended this connection. Connect Sentry again.")});

    platform::Cancellation cancelled;
    // Cancels while the request is being answered, so a good page arrives after the cancellation.
    // This copy of the token and the one handed to the feed share their state.
    script->answer = [cancelled](const QString &, const QUrlQuery &) {
        cancelled.cancel();
        return feedPage({{"7", "1", 1}});
    };
    // A feed is a plain value. The load runs on a copy, so when it throws halfway the stored feed
    // is still the one from before and can be loaded again.
    SentryIssueFeed stored({feedLink("a", "o1", "1")});
    SentryIssueFeed working = stored;
    EXPECT_ANY_THROW(nextPage(working, {{QStringLiteral("a"), scriptedClient(script, QStringLiteral("a"))}}, SentrySort::lastSeen, cancelled));
    EXPECT_EQ(stored, SentryIssueFeed({feedLink("a", "o1", "1")}));
}

// A slow organisation holds up no other: groups are asked side by side, at most groupsAtOnce at a time.
TEST(SentryIssueFeed, GroupsAreAskedSideBySideWithinTheLimit)
{
    struct Gate {
        int inFlight = 0;
        // The highest number seen at once. It only rises, so it also catches a group started too
        // early after the gate opens.
        int most = 0;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    SentryCredential credential;
    credential.accessToken = QStringLiteral("token");
    credential.userID = QStringLiteral("a");
    credential.expiresAt = QDateTime::currentDateTimeUtc().addDays(30);
    // Counts a request before it first waits, and counts it out only once the gate is open. Until
    // then no group can finish and make room for another.
    SentryTransport transport = [gate](platform::HttpRequest request, platform::Cancellation) -> QCoro::Task<platform::HttpResponse> {
        ++gate->inFlight;
        gate->most = std::max(gate->most, gate->inFlight);
        while (!gate->open) co_await platform::sleepFor(std::chrono::milliseconds(2));
        --gate->inFlight;
        const QString slug = request.url.path().split(QLatin1Char('/')).value(4);
        co_return feedPage({{slug.toUtf8(), slug.mid(1).toUtf8(), 1}});
    };
    const SentryClient client(SentryConnectionSession::open(credential, SentryCredentialStore::inMemory({credential}), SentryOAuthConfiguration::standard(),
                                                            transport),
                              transport);
    SentryIssueFeed feed({feedLink("a", "o1", "1"), feedLink("a", "o2", "2"), feedLink("a", "o3", "3"), feedLink("a", "o4", "4"), feedLink("a", "o5", "5")});
    SentryIssueFilter filter;
    // Not awaited yet: the load has to stay under way while the test looks at the gate.
    QCoro::Task<QList<SentryIssueEntry>> page = feed.next(filter, {{QStringLiteral("a"), client}}, SentryIssueFeed::pageSize, platform::Cancellation());
    // If groups were asked one after another, the count would stay at 1, since the first is not
    // answered before the gate opens.
    ASSERT_TRUE(testing_support::spinUntil([&] { return gate->inFlight == SentryIssueFeed::groupsAtOnce; })) << "the groups waited for each other";
    gate->open = true;
    EXPECT_EQ(testing_support::waitFor(std::move(page)).size(), 5);
    // Checked again at the end, because groups that had to wait start only when others finish, and
    // they must not push the number above the limit.
    EXPECT_EQ(gate->most, SentryIssueFeed::groupsAtOnce);
}
