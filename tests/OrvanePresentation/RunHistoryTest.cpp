// The run history of the application model over saved runs on disk: discovery, paging, scope,
// coverage warnings and the run remembered per project.
#include "ConsoleModelFixture.h"

#include <QtTest/QSignalSpy>

#include <algorithm>
#include <map>

using namespace console_fixture;

namespace {

// The two id lists and createdAt are what the expectations are computed from. writeHistory fills
// them for the tests that page through many runs; the others write their few runs directly and
// leave them empty.
class RunHistoryTest : public ConsoleModelTest {
protected:
    // 205 runs of A and 25 of B, B's spread among A's; created one second apart, ids as SessionStore made them.
    void writeHistory()
    {
        // There are 26 multiples of 9 below 230 (0, 9, ... 225), so the cap of 25 is what hands
        // run 225 to A and makes the split 205 to 25. The page arithmetic further down depends on
        // these numbers.
        for (int i = 0; i < 230; ++i) {
            const bool isB = i % 9 == 0 && bRuns.size() < 25;
            const QString id = writeRun(isB ? projectB : projectA, i);
            (isB ? bRuns : aRuns).push_back(id);
            createdAt.insert(id, i);
        }
        ASSERT_EQ(aRuns.size(), 205);
        ASSERT_EQ(bRuns.size(), 25);
    }
    // Newest first, as the history lists them.
    QStringList newestFirst(QStringList runs) const
    {
        // createdAt holds the loop index, so a larger value is a newer run. std::sort does not
        // keep ties in order; the result is definite because writeHistory gives no two runs the
        // same index.
        std::sort(runs.begin(), runs.end(), [this](const QString &a, const QString &b) { return createdAt.value(a) > createdAt.value(b); });
        return runs;
    }
    static QStringList ids(const QList<ConsoleSessionSummary> &summaries)
    {
        QStringList result;
        for (const ConsoleSessionSummary &summary : summaries) result.push_back(summary.id);
        return result;
    }

    QStringList aRuns, bRuns;
    QMap<QString, int> createdAt;
};

TEST_F(RunHistoryTest, DiscoveryPagingScopeAndReturningToAProject)
{
    writeHistory();
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    QList<bool> discovering;
    // Collects each reported value rather than the last, so a flag that dropped and rose again
    // between batches would leave extra entries.
    QObject::connect(model.get(), &OrvaneAppModel::discoveringHistoryChanged, [&] { discovering.push_back(model->discoveringHistory()); });

    probe.discoverHistory();
    waitIdle(*model);
    EXPECT_FALSE(model->discoveringHistory());
    EXPECT_EQ(discovering, (QList<bool>{true, false}));
    EXPECT_FALSE(model->historyIssue());

    // The first batch is the 25 lowest folder names; its newest A run is selected.
    QStringList all = aRuns + bRuns;
    // Batches go by folder name, not by age, so the expected selection is the newest A run among
    // those 25, which need not be A's newest of all. Later batches must not move it.
    std::sort(all.begin(), all.end());
    QStringList firstBatchA;
    for (const QString &id : all.mid(0, 25)) {
        if (aRuns.contains(id)) firstBatchA.push_back(id);
    }
    ASSERT_FALSE(firstBatchA.isEmpty());
    EXPECT_EQ(model->selectedSessionID(), newestFirst(firstBatchA).first());

    // Pages of 100 of A's 205 runs.
    const QStringList aNewest = newestFirst(aRuns);
    EXPECT_EQ(ids(model->history()), aNewest.mid(0, 100));
    EXPECT_TRUE(model->hasMoreHistory());
    EXPECT_FALSE(model->hasNewerHistory());
    EXPECT_EQ(ids(model->recentRuns()), aNewest.mid(0, 5));
    // A's 205 runs make pages of 100, 100 and 5. Each step to an older page adds a cursor, so two
    // are held on the last page, and the third request must leave them at two.
    model->showOlderHistory();
    waitIdle(*model);
    EXPECT_EQ(ids(model->history()), aNewest.mid(100, 100));
    model->showOlderHistory();
    waitIdle(*model);
    EXPECT_EQ(ids(model->history()), aNewest.mid(200));
    EXPECT_FALSE(model->hasMoreHistory());
    model->showOlderHistory(); // no older page: nothing
    EXPECT_EQ(probe.priorHistoryCursors(), 2);
    model->showNewerHistory();
    waitIdle(*model);
    // Asserted because the next check reads cursor 0. The one left leads to the newest page, which
    // is why the middle page now shown still has a newer one.
    ASSERT_EQ(probe.priorHistoryCursors(), 1);
    EXPECT_TRUE(probe.priorHistoryCursorIsNewest(0));
    EXPECT_EQ(ids(model->history()), aNewest.mid(100, 100));
    EXPECT_TRUE(model->hasNewerHistory());

    // Every project's runs from the newest page.
    QSignalSpy scopeChanged(model.get(), &OrvaneAppModel::historyScopeChanged);
    model->setHistoryScope(HistoryScope::all);
    model->setHistoryScope(HistoryScope::all);
    EXPECT_EQ(scopeChanged.count(), 1);
    waitIdle(*model);
    EXPECT_EQ(ids(model->history()), newestFirst(aRuns + bRuns).mid(0, 100));
    // The newest 100 of all 230 are runs 130 to 229, and ten of them are B's (135, 144, ... 216),
    // so a page still limited to A would fail here.
    EXPECT_TRUE(std::any_of(model->history().cbegin(), model->history().cend(), [&](const auto &s) { return bRuns.contains(s.id); }));
    EXPECT_EQ(probe.priorHistoryCursors(), 0);
    EXPECT_EQ(ids(model->recentRuns()), aNewest.mid(0, 5)) << "recent runs stay the project's";

    // Back in A after inspecting B: the run inspected in A comes back.
    model->setHistoryScope(HistoryScope::project);
    waitIdle(*model);
    // Fourth newest (run 226) and picked by hand, so that a return to A which merely chose the
    // newest run would be told apart.
    const QString inspected = aNewest.at(3);
    model->selectSession(inspected);
    waitIdle(*model);
    probe.switchProject(projectB.id);
    waitIdle(*model);
    EXPECT_EQ(model->selectedSessionID(), newestFirst(bRuns).first()) << "a project never visited selects its newest run";
    EXPECT_EQ(ids(model->history()), newestFirst(bRuns));
    probe.switchProject(projectA.id);
    waitIdle(*model);
    EXPECT_EQ(model->selectedSessionID(), inspected);
}

TEST_F(RunHistoryTest, RunsOfOneSecondListTheLaterRecordedFirst)
{
    // Two runs of one second; the one whose identifier sorts first is found by a later discovery, so only
    // the order of recording puts it first.
    const QString one = writeRun(projectA, 0);
    const QString two = writeRun(projectA, 0);
    // Which of the two identifiers sorts first is left to chance, so the pair is ordered here; the
    // names tell the order in which the index will meet them, not the order of writing.
    const QString earlier = std::max(one, two);
    const QString later = std::min(one, two);
    const QString sessions = root() + QStringLiteral("/sessions/");
    const QString aside = m_temp.path() + QStringLiteral("/aside");
    // Out of the sessions folder the run cannot be found, so the first discovery records its twin
    // alone. The moves are asserted because one discovery of both would leave the order of
    // recording open.
    ASSERT_TRUE(QDir().rename(sessions + later, aside));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    probe.discoverHistory();
    waitIdle(*model);
    ASSERT_EQ(ids(model->history()), QStringList{earlier});

    ASSERT_TRUE(QDir().rename(aside, sessions + later));
    probe.discoverHistory();
    waitIdle(*model);
    ASSERT_TRUE(model->history().size() == 2 && model->history().first().createdAt == model->history().last().createdAt);
    EXPECT_EQ(ids(model->history()), (QStringList{later, earlier}));
    EXPECT_EQ(ids(model->recentRuns()), (QStringList{later, earlier}));
    model->setHistoryScope(HistoryScope::all);
    waitIdle(*model);
    EXPECT_EQ(ids(model->history()), (QStringList{later, earlier}));
}

TEST_F(RunHistoryTest, RestartingDiscoveryMidwayKeepsItRunningAndReportsNoFailure)
{
    writeHistory();
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    QList<bool> discovering;
    QList<std::optional<QString>> issues;
    QObject::connect(model.get(), &OrvaneAppModel::discoveringHistoryChanged, [&] { discovering.push_back(model->discoveringHistory()); });
    QObject::connect(model.get(), &OrvaneAppModel::historyIssueChanged, [&] { issues.push_back(model->historyIssue()); });

    probe.discoverHistory();
    ASSERT_TRUE(spinUntil([&] { return !model->history().isEmpty(); }));
    probe.discoverHistory(); // midway: after the first batch
    waitIdle(*model);
    // A restart that ended the first discovery would give true, false, true, false.
    EXPECT_EQ(discovering, (QList<bool>{true, false}));
    // Other issues may come and go meanwhile; just the failure sentence is barred, and an empty
    // optional, an issue cleared, passes.
    for (const auto &issue : issues) EXPECT_FALSE(issue && issue->startsWith(QStringLiteral("History discovery failed: "))) << issue->toStdString();
    EXPECT_EQ(model->history().size(), 100);
}

TEST_F(RunHistoryTest, IncompleteCoverageOfAnotherProjectsRunShowsOnlyWithScopeAll)
{
    for (int i = 0; i < 3; ++i) writeRun(projectA, i, lines(3));
    const QString broken = writeRun(projectB, 10, lines(2));
    QFile journal(eventsPath(broken));
    ASSERT_TRUE(journal.open(QIODevice::Append));
    journal.write("{\"sequence\":3,\"stream\":\"stdout\""); // a record still being written
    // Closing writes out QFile's buffer, so the fragment is on disk before discovery reads the
    // journal.
    journal.close();

    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    probe.discoverHistory();
    waitIdle(*model);
    EXPECT_FALSE(model->historyIssue());

    model->setHistoryScope(HistoryScope::all);
    probe.discoverHistory();
    waitIdle(*model);
    EXPECT_EQ(model->historyIssue(),
              QStringLiteral("Some saved output has incomplete index coverage: A final event record is incomplete; it has not been indexed yet."));
    model->setSearchAllSessions(true);
    EXPECT_EQ(model->consoleNotices(), model->historyIssue());
}

TEST_F(RunHistoryTest, WithoutAProjectThePageAsksNothingUnlessAllRunsAreListed)
{
    writeRun(projectA, 1);
    writeRun(projectB, 2);
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    probe.discoverHistory();
    waitIdle(*model);
    probe.switchProject(std::nullopt);
    waitIdle(*model);
    EXPECT_TRUE(model->history().isEmpty());
    EXPECT_TRUE(model->recentRuns().isEmpty());
    EXPECT_FALSE(model->hasMoreHistory());
    EXPECT_FALSE(model->selectedSessionID());
    EXPECT_FALSE(model->followLatest()) << "no run selected: nothing to follow";
    model->setHistoryScope(HistoryScope::all);
    waitIdle(*model);
    EXPECT_EQ(model->history().size(), 2);
    EXPECT_TRUE(model->recentRuns().isEmpty());
}

// A console index that SQLite cannot read blocks nothing: the workspace opens, the file is kept beside
// the new index and named in the launch notice, and every run's console is read again from its journal.
TEST_F(RunHistoryTest, AnIndexThatCannotBeOpenedIsMovedAsideAndEveryRunReadAgain)
{
    QStringList runs;
    // Lengths of 100, 101 and 102 let the wait below tell the runs apart, and the middle run
    // belongs to B, so the rebuild has to reach past one project.
    for (int i = 0; i < 3; ++i) runs.push_back(writeRun(i == 1 ? projectB : projectA, i, lines(100 + i, "saved")));
    const QString indexFile = root() + QStringLiteral("/console-index.sqlite");
    // 4,000 bytes that do not begin with SQLite's file header, which SQLite answers with "file is
    // not a database", the reason quoted in the notice below.
    const QByteArray garbage = QByteArray("not a database, nothing SQLite can read\n").repeated(100);
    {
        QFile file(indexFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }
    OrvaneAppModel model(fileLocation(root(), true), {}, AppServices::live(), shortTiming());
    testing_support::waitFor(model.open({}));
    EXPECT_TRUE(model.ready());
    EXPECT_FALSE(model.dataUnavailable());
    EXPECT_FALSE(model.errorMessage());

    const QStringList aside = QDir(root()).entryList({QStringLiteral("console-index-damaged-*.sqlite")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(root() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    ASSERT_TRUE(model.launchNotice());
    EXPECT_TRUE(model.launchNotice()->fault);
    // The two-argument arg() replaces both places in one pass, so a percent sign in a path cannot
    // be taken for a place marker.
    EXPECT_EQ(model.launchNotice()->text,
              QStringLiteral("The console index “%1” could not be opened (Console index query failed: file is not a database). Orvane moved "
                             "it to “%2” and is rebuilding it from your saved runs; delete the moved file once you no longer need it.")
                  .arg(indexFile, root() + QLatin1Char('/') + aside.first()));

    ConsoleModelProbe probe{model};
    const auto indexed = [&](const QString &run) {
        // -1 stands for a run the index does not hold yet, apart from 0 for one held without
        // events.
        const auto summary = probe.index()->summary(run);
        return summary ? summary->coverage.eventCount : -1;
    };
    EXPECT_TRUE(spinUntil([&] { return !model.discoveringHistory() && indexed(runs[0]) == 100 && indexed(runs[1]) == 101 && indexed(runs[2]) == 102; },
                          60'000));
    for (const QString &run : runs) {
        // No run has more than 102 lines, so saved99 cannot also match a longer number such as
        // saved990, and one hit per run is expected.
        const ConsolePage page = probe.index()->search(ConsoleQuery{run, {}, QStringLiteral("saved99"), false}, std::nullopt,
                                                       ConsoleDirection::backward, 10, 65'536);
        ASSERT_EQ(page.records.size(), 1) << run.toStdString();
        EXPECT_EQ(page.records.first().text, QStringLiteral("saved99\n"));
    }
    // The model is a local here, so its tasks are awaited before it goes out of scope.
    testing_support::waitFor(model.finishOwnedTasks());
}

} // namespace
