// A project's issue list, its selected event and status changes, and the shutdown with work under way,
// against the stand-in.
#include "SentryModelFixture.h"

#include <QtTest/QSignalSpy>

#include <thread>

using namespace orvane;
using namespace sentry_model;

namespace {

// Organisation, project and issue ID: issue 101 of project 11 in acme, whose ID is 1. The last
// part is what the request paths below contain.
const QString gammaRow = QStringLiteral("1/11/101");
const QString alphaRow = QStringLiteral("1/13/102");

// One account and a project linked to gamma-10 and alpha, its first page loaded.
QUuid linkedProject(Bench &bench)
{
    // The order matters: the credential must be in the store before the connections are restored,
    // and the links are set only after that, so their first load finds a connected account.
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    const QUuid project = QUuid::createUuid();
    model.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project);
    // Setting the links has started the first load, and this waits for its end. A timeout in
    // settle marks the test as failed but does not stop it, because a fatal check leaves only the
    // function it stands in.
    bench.settle();
    return project;
}

QStringList rowIDs(const SentryProjectState &state)
{
    QStringList ids;
    for (const SentryIssueEntry &entry : state.issues) ids.append(entry.id());
    return ids;
}

} // namespace

TEST(SentryIssueList, APageFillsTheListAndAVanishedSelectionIsClearedWithItsDetail)
{
    Bench bench;
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;
    EXPECT_EQ(rowIDs(model.state(project)), (QStringList{gammaRow, alphaRow})); // the dated row first
    EXPECT_TRUE(model.state(project).checked.has_value());
    EXPECT_FALSE(model.state(project).hasMore());

    // Selecting a row also fetches its recommended event, which becomes the detail.
    model.selectIssue(gammaRow, project);
    bench.settle();
    ASSERT_TRUE(model.state(project).detail.has_value());
    EXPECT_EQ(model.state(project).detail->eventID, QStringLiteral("e0f1"));
    // Selected again while shown: no request.
    const int events = bench.requests("GET", "/api/0/organizations/acme/issues/101/events/recommended/");
    model.selectIssue(gammaRow, project);
    // Checked without settling first: a request would show as an owned task at once, so zero means
    // none was started.
    EXPECT_EQ(model.ownedTasks().count(), 0u);
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/acme/issues/101/events/recommended/"), events);

    // Leaves only alpha's issue on the server, so the selected gamma row is missing from the next
    // page.
    bench.standIn.setIssues(nlohmann::json::array(
        {{{"id", "102"}, {"shortId", "ALPHA-1"}, {"title", "Fatal error"}, {"status", "unresolved"}, {"project", {{"id", "13"}, {"slug", "alpha"}}}}}));
    model.refreshIssues(project, true);
    bench.settle();
    EXPECT_EQ(rowIDs(model.state(project)), QStringList{alphaRow});
    // Selection and detail go together; a detail left behind would belong to a row that is no
    // longer listed.
    EXPECT_EQ(model.state(project).selection, std::nullopt);
    EXPECT_EQ(model.state(project).detail, std::nullopt);
}

TEST(SentryIssueList, ALateListPageOrEventIsDropped)
{
    Bench bench;
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;

    // An event that arrives after another row was selected.
    bench.hold->path = QStringLiteral("/issues/101/events/recommended/");
    // The held request ignores its cancellation, so an answer really does arrive after the
    // selection has moved on. With ordinary holding the cancellation would end it and the check
    // for late answers would go untested.
    bench.hold->late = true;
    model.selectIssue(gammaRow, project);
    // The first request must be on its way before the other row is selected, or there would be
    // nothing to arrive late.
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 1; }));
    // Alpha's event has 102 in its path, does not match the hold and is answered at once.
    model.selectIssue(alphaRow, project);
    bench.hold->released = true;
    bench.settle();
    EXPECT_EQ(model.state(project).selection, alphaRow);
    ASSERT_TRUE(model.state(project).detail.has_value());
    // The detail carries the issue it belongs to, which shows that gamma's answer did not replace
    // alpha's.
    EXPECT_EQ(model.state(project).detail->issueID, QStringLiteral("102"));

    // A first page that arrives after a newer load.
    *bench.hold = Hold{QStringLiteral("/api/0/organizations/acme/issues/"), 0, 0, 0, true, false};
    model.refreshIssues(project, true);
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 1; }));
    bench.standIn.setIssues(nlohmann::json::array());
    // The held request has already raised `seen` to 1. The next one compares 1 with 2 and passes;
    // with the old value 0 it would be held as well.
    bench.hold->skip = 2; // the held one counted
    model.refreshIssues(project, true);
    // Waits for the loading mark, not for settle, which would wait for every owned task while the
    // older request is still held.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model.state(project).loading; }));
    EXPECT_TRUE(model.state(project).issues.isEmpty());
    bench.hold->released = true;
    bench.settle();
    EXPECT_TRUE(model.state(project).issues.isEmpty()); // the older page, with two rows, was dropped
}

TEST(SentryIssueList, StatusChanges)
{
    Bench bench;
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;

    // One change per row at a time; the row stays with its new status.
    model.perform(SentryStatusChange::resolve, gammaRow, project);
    // Ignored, because the first change of this row is still under way. The next check still finds
    // resolve, and a single PUT reaches the server.
    model.perform(SentryStatusChange::archiveForever, gammaRow, project);
    EXPECT_EQ(model.state(project).changing.value(gammaRow), SentryStatusChange::resolve);
    bench.settle();
    EXPECT_EQ(bench.requests("PUT", "/api/0/organizations/acme/issues/101/"), 1);
    EXPECT_TRUE(model.state(project).changing.isEmpty());
    EXPECT_EQ(model.state(project).issues.first().issue.status, QStringLiteral("resolved"));
    EXPECT_EQ(rowIDs(model.state(project)), (QStringList{gammaRow, alphaRow}));

    // Scripts a refusal for this one request; the text in its detail becomes the end of the
    // message shown to the user.
    bench.standIn.script("PUT", "/api/0/organizations/acme/issues/102/",
                         {SentryStandIn::Answer{500, R"({"detail":"Try later"})", {{"Content-Type", "application/json"}}}});
    model.perform(SentryStatusChange::archiveForever, alphaRow, project);
    bench.settle();
    EXPECT_EQ(model.state(project).issue, QStringLiteral("Archive Forever failed: Sentry: Try later"));
    // A failed change must clear its mark too, or the row would refuse every later change.
    EXPECT_TRUE(model.state(project).changing.isEmpty());
}

TEST(SentryIssueList, FiltersAndLinkChoices)
{
    Bench bench;
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;
    // Both links belong to one account and organisation, so a load of the list is a single request
    // and this number counts loads.
    const int loads = bench.requests("GET", "/api/0/organizations/acme/issues/");

    model.setFilter([](SentryIssueFilter &) {}, project); // the same filter
    // Choosing every link is stored as no choice at all, and since that is what was set before,
    // nothing is loaded.
    model.setSelectedLinks(QSet<QString>{QStringLiteral("1/11"), QStringLiteral("1/13")}, project); // every link: none
    EXPECT_EQ(model.state(project).selectedLinks, std::nullopt);
    EXPECT_EQ(model.ownedTasks().count(), 0u);

    // 9/9 is not a link of this project and is dropped, which leaves alpha alone.
    model.setSelectedLinks(QSet<QString>{QStringLiteral("1/13"), QStringLiteral("9/9")}, project);
    bench.settle();
    EXPECT_EQ(model.state(project).selectedLinks, QSet<QString>{QStringLiteral("1/13")});
    EXPECT_EQ(rowIDs(model.state(project)), QStringList{alphaRow});

    // Here nothing is left after dropping the unknown link. The result is an empty set, which
    // shows no issues, and is not the same as no choice, which shows those of every link.
    model.setSelectedLinks(QSet<QString>{QStringLiteral("9/9")}, project);
    bench.settle();
    EXPECT_EQ(model.state(project).selectedLinks, QSet<QString>());
    EXPECT_TRUE(model.state(project).issues.isEmpty());
    // A change that leaves the state as it is stores and announces nothing.
    model.resetList(project);
    // Attached after the first reset, which may still change something; only the second, which
    // finds the list already reset, is counted.
    QSignalSpy states(&model, &AppSentry::statesChanged);
    model.resetList(project);
    EXPECT_EQ(states.count(), 0);

    // The new sort is stored although there is no link to load from.
    model.setFilter([](SentryIssueFilter &filter) { filter.sort = SentrySort::events; }, project);
    bench.settle();
    EXPECT_EQ(model.state(project).filter.sort, SentrySort::events);
    // The one additional load comes from choosing alpha.
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/acme/issues/"), loads + 1); // the empty choice sends nothing
}

TEST(SentryIssueList, ScanSuggestionsAndTheProjectFolder)
{
    Bench bench;
    bench.scan = [](QString folder) {
        // Both DSNs name project 13 and differ in host and file. The folder goes into the file
        // name, so the checks below can tell which folder was scanned.
        return QList<SentryDSNMatch>{{SentryDSN(QStringLiteral("k"), QStringLiteral("o1.ingest.sentry.io"), QStringLiteral("13")), folder + "/a.env"},
                                     {SentryDSN(QStringLiteral("k"), QStringLiteral("sentry.example"), QStringLiteral("13")), folder + "/b.env"}};
    };
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;
    // The workspace inside the project bundle leads to the folder that holds the bundle: both
    // parts are removed and /p is scanned.
    model.scanForDSNs(project, QStringLiteral("/p/App.xcodeproj/project.xcworkspace"), false);
    EXPECT_TRUE(model.state(project).scanning);
    bench.settle();
    EXPECT_TRUE(model.state(project).scanned);
    ASSERT_EQ(model.state(project).matches.size(), 2);
    EXPECT_EQ(model.state(project).matches.first().file, QStringLiteral("/p/a.env"));
    // The project has been scanned already, so this starts no task, although the path is written
    // differently.
    model.scanForDSNs(project, QStringLiteral("/p/App.xcodeproj"), false);
    EXPECT_EQ(model.ownedTasks().count(), 0u);

    const QList<SentryLinkSuggestion> suggestions = model.linkSuggestions(project);
    // The DSN on sentry.example gives no suggestion. The other one does, even though alpha is
    // already linked to this project.
    ASSERT_EQ(suggestions.size(), 1);
    EXPECT_EQ(suggestions.first().id(), QStringLiteral("42/1/13"));
    EXPECT_EQ(suggestions.first().file, QStringLiteral("/p/a.env"));

    EXPECT_EQ(projectFolderURL(QStringLiteral("/p/App.xcworkspace")), QStringLiteral("/p"));
    // The extension is compared with regard to case: the inner workspace is removed, but
    // X.XCODEPROJ is taken for an ordinary folder.
    EXPECT_EQ(projectFolderURL(QStringLiteral("/p/X.XCODEPROJ/project.xcworkspace")), QStringLiteral("/p/X.XCODEPROJ"));
}

TEST(SentryIssueList, ShutdownCancelsAndAwaitsEveryTaskAndNothingIsPublishedAfter)
{
    Bench bench;
    auto scanning = std::make_shared<std::atomic<bool>>(false);
    // The scan blocks its thread and looks at no cancellation, so shutdown has to wait for it to
    // end. The flag is atomic because the test reads it while the scan is still running.
    bench.scan = [scanning](QString) {
        scanning->store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return QList<SentryDSNMatch>{};
    };
    const QUuid project = linkedProject(bench);
    AppSentry &model = *bench.model;
    // Taken before any of the work below, to compare the feed after the shutdown.
    const SentryProjectState before = model.state(project);

    // These requests are not marked late, so each waits until it is cancelled; the shutdown's
    // cancellation is what ends them.
    bench.hold->path = QStringLiteral("/issues/"); // both the page and the event
    model.loadMore(project);                        // nothing more: no load
    model.refreshIssues(project, true);
    model.selectIssue(gammaRow, project);
    model.scanForDSNs(project, QStringLiteral("/p/App.xcodeproj"), false);
    model.setLinks({acmeLink("12", "gamma-9")}, QUuid::createUuid());
    // The page, the event and the other project's first page.
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 3 && scanning->load(); }));

    int publishedAfter = 0;
    // The counters are connected only when quitting begins, so what the model announces while the
    // work is being started is not counted.
    QObject::connect(&model, &AppSentry::quittingChanged, [&] {
        QObject::connect(&model, &AppSentry::statesChanged, [&] { ++publishedAfter; });
        QObject::connect(&model, &AppSentry::noticeChanged, [&] { ++publishedAfter; });
    });
    testing_support::waitFor(model.shutdown());
    EXPECT_EQ(model.ownedTasks().count(), 0u);
    EXPECT_EQ(publishedAfter, 0);
    // Both marks stay set: the cancelled tasks end without writing to the state, not even to clear
    // them.
    EXPECT_TRUE(model.state(project).loading);
    EXPECT_TRUE(model.state(project).detailLoading);
    // The cancelled refresh has not touched the stored feed.
    EXPECT_EQ(model.state(project).feed, before.feed);
    EXPECT_EQ(model.linkStore().load().size(), 2); // whole: both projects
}
