// Console pages of the application model over real saved runs: paging, notices, filters, debounce,
// quiet reloads, the page for a controlling device and the refresh loop.
#include "ConsoleModelFixture.h"

#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"

#include <QtCore/QMetaMethod>
#include <QtTest/QSignalSpy>

#include <nlohmann/json.hpp>


using namespace console_fixture;

namespace {

// Counts every change signal of the model's published properties.
class ChangeCounter {
public:
    // Takes the signals from the meta-object, so a property added to the model later is watched
    // without an edit here. Counting starts at methodOffset(), which leaves out signals inherited
    // from base classes, and the spies record only what fires after construction. Build the
    // counter once the model has settled.
    explicit ChangeCounter(OrvaneAppModel &model)
    {
        const QMetaObject *meta = model.metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal || !method.name().endsWith("Changed")) continue;
            // The leading "2" is the code the SIGNAL() macro puts before a signature, which
            // QSignalSpy's string constructor expects. The temporary byte array lives until the
            // end of the full expression, long enough for that constructor.
            m_spies.push_back(std::make_unique<QSignalSpy>(&model, QByteArray("2" + method.methodSignature()).constData()));
        }
    }
    // Returns signatures rather than a total, so a failed comparison with the empty list tells
    // which property changed.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &spy : m_spies) {
            if (spy->count() > 0) names.push_back(QString::fromLatin1(spy->signal()));
        }
        return names;
    }
    // With no spies attached, fired() would be empty as well, so a test checks this number before
    // it relies on silence.
    std::size_t watched() const { return m_spies.size(); }

private:
    // Held by pointer because a QSignalSpy is a QObject, which can be neither copied nor moved
    // when the vector grows.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

using ConsolePagesTest = ConsoleModelTest;

TEST_F(ConsolePagesTest, EarlierEarlierLaterShowsTheSecondPage)
{
    const QString run = writeRun(projectA, 1, lines(600));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    model->selectSession(run);
    waitIdle(*model);
    // Pages hold 250 records counted from the newest end: 600 lines give 350 to 599 first, then
    // 100 to 349, then 0 to 99.
    ASSERT_EQ(model->records().size(), 250);
    EXPECT_EQ(model->records().first().text, QStringLiteral("line350\n"));
    EXPECT_TRUE(model->hasEarlier());
    EXPECT_FALSE(model->hasLater());
    EXPECT_TRUE(model->followLatest());

    model->showEarlierPage();
    // Checked before waitIdle(): following stops with the call itself, not when the older page
    // arrives.
    EXPECT_FALSE(model->followLatest());
    waitIdle(*model);
    model->showEarlierPage();
    waitIdle(*model);
    // The oldest page takes what is left, 600 - 2 * 250 = 100 records.
    EXPECT_EQ(model->records().size(), 100);
    EXPECT_FALSE(model->hasEarlier());
    model->showEarlierPage(); // no older page: nothing
    // One cursor is kept for each step back, and the refused third call must not add another.
    EXPECT_EQ(probe.priorPageCursors(), 2);
    model->showLaterPage();
    waitIdle(*model);
    // A step forward gives up one cursor, so the count goes from 2 to 1 and the middle page,
    // line100 to line349, is shown again.
    EXPECT_EQ(probe.priorPageCursors(), 1);
    ASSERT_EQ(model->records().size(), 250);
    EXPECT_EQ(model->records().first().text, QStringLiteral("line100\n"));
    EXPECT_EQ(model->records().last().text, QStringLiteral("line349\n"));
    EXPECT_TRUE(model->hasEarlier());
    EXPECT_TRUE(model->hasLater());
}

TEST_F(ConsolePagesTest, NoticesOfLiteralScansAndOmittedStreams)
{
    const QString run = writeRun(projectA, 1, "abc def\nabcd\n");
    auto model = makeModel();
    model->selectSession(run);
    waitIdle(*model);
    struct Case {
        const char *text;
        std::optional<QString> notice;
    };
    // Two characters bring the notice and three do not. The empty text comes last to show that
    // clearing the search leaves no notice behind.
    for (const Case &c : {Case{"ab", QStringLiteral("This query uses a literal scan.")}, Case{"abc", std::nullopt}, Case{"", std::nullopt}}) {
        model->setSearchText(QString::fromLatin1(c.text));
        waitIdle(*model);
        EXPECT_EQ(model->consoleNotice(), c.notice) << c.text;
    }

    // 300 stream names: the list stops at 256.
    SessionStore many(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}}, false);
    // Zero padding to three digits makes text order equal number order, s000 to s299, so s299
    // falls beyond the 256 names listed.
    for (int i = 0; i < 300; ++i) many.appendStream(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), "xy\n");
    model->selectSession(many.id());
    waitIdle(*model);
    EXPECT_EQ(model->consoleNotice(), QStringLiteral("Some stream choices are omitted."));
    model->setSearchText(QStringLiteral("xy"));
    waitIdle(*model);
    // Both conditions hold at once here, and the notices are joined into one string in a fixed
    // order.
    EXPECT_EQ(model->consoleNotice(), QStringLiteral("This query uses a literal scan. Some stream choices are omitted."));

    // A filter the index does not list stays offered.
    model->setStreamFilter(QStringLiteral("s299"));
    waitIdle(*model);
    // The search for "xy" is still in force. Each stream holds one such record, so the filter
    // leaves exactly one.
    EXPECT_EQ(model->records().size(), 1);
    EXPECT_TRUE(model->availableStreams().contains(QStringLiteral("s299")));
    // The 256 listed names plus the chosen filter. It has to be merged in sorted order, which the
    // next check covers.
    EXPECT_EQ(model->availableStreams().size(), 257);
    EXPECT_TRUE(std::is_sorted(model->availableStreams().cbegin(), model->availableStreams().cend()));
}

TEST_F(ConsolePagesTest, KeystrokesWithinTheDebounceLoadOnlyTheLast)
{
    const QString run = writeRun(projectA, 1, "alpha\nbeta\nalphabet\n");
    OrvaneAppModel::Timing timing = shortTiming();
    timing.consoleSearchDebounce = 1h; // only a newer keystroke or the test ends the wait
    auto model = makeModel(timing);
    model->selectSession(run);
    waitIdle(*model);
    QSignalSpy records(model.get(), &OrvaneAppModel::recordsChanged);
    model->setSearchText(QStringLiteral("a"));
    model->setSearchText(QStringLiteral("al"));
    // Gives a load that wrongly skipped its debounce the chance to start. The loading state is
    // already shown while the wait lasts.
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->loadingConsole());
    // The last keystroke waits its own (short) debounce.
    OrvaneAppModel::Timing quick = shortTiming();
    auto typed = makeModel(quick);
    typed->selectSession(run);
    waitIdle(*typed);
    QSignalSpy typedRecords(typed.get(), &OrvaneAppModel::recordsChanged);
    typed->setSearchText(QStringLiteral("a"));
    typed->setSearchText(QStringLiteral("al"));
    typed->setSearchText(QStringLiteral("alp"));
    waitIdle(*typed);
    // Three keystrokes end in one published result: each newer one replaces the load still
    // waiting.
    EXPECT_EQ(typedRecords.count(), 1);
    // "alp" matches alpha and alphabet but not beta, whereas the first keystroke "a" would have
    // matched all three lines. The count therefore shows which text was searched.
    ASSERT_EQ(typed->records().size(), 2);
    EXPECT_EQ(typed->records().at(1).text, QStringLiteral("alphabet\n"));
    EXPECT_FALSE(typed->loadingConsole());
    // Checked last on purpose: the second model's complete load has kept the event loop turning
    // meanwhile, so an early read by the first model would have shown up.
    EXPECT_EQ(records.count(), 0) << "loads still waiting in their debounce read nothing";
}

TEST_F(ConsolePagesTest, AQuietReloadNeverShowsLoading)
{
    const QString run = writeRun(projectA, 1, lines(10));
    auto model = makeModel();
    model->selectSession(run);
    waitIdle(*model);
    // Created after the first load has finished, so that load's own changes of the flag are not
    // counted.
    QSignalSpy loading(model.get(), &OrvaneAppModel::loadingConsoleChanged);
    model->reloadConsole(true, false, true);
    EXPECT_FALSE(model->loadingConsole());
    waitIdle(*model);
    // The signal count also catches a flag that went up and down again between the two looks at
    // it.
    EXPECT_EQ(loading.count(), 0);
    // Only the third argument differs from the quiet call above, and the loading state now shows
    // before the event loop turns.
    model->reloadConsole(true, false, false);
    EXPECT_TRUE(model->loadingConsole());
    waitIdle(*model);
    EXPECT_FALSE(model->loadingConsole());
}

TEST_F(ConsolePagesTest, NoRunSelectedEmptiesTheConsole)
{
    // More than one page of 250, so an earlier page exists and its flag has something to lose when
    // the run is deselected.
    const QString run = writeRun(projectA, 1, lines(300));
    auto model = makeModel();
    model->selectSession(run);
    waitIdle(*model);
    model->selectSession(std::nullopt);
    // These checks run without waiting: deselecting clears the page within the call. The wait
    // further down then shows that no late load fills it again.
    EXPECT_TRUE(model->records().isEmpty());
    EXPECT_FALSE(model->hasEarlier());
    EXPECT_FALSE(model->loadingConsole());
    EXPECT_FALSE(model->followLatest());
    waitIdle(*model);
    EXPECT_TRUE(model->records().isEmpty());
}

TEST_F(ConsolePagesTest, RemoteConsolePageEncodesRecordsInKeyOrder)
{
    const QString run = writeRun(projectA, 1, "h\xc3\xa9llo\n");
    auto model = makeModel();
    auto [text, coverage] = testing_support::waitFor(model->remoteConsolePage(run, QString(), QString(), false));
    // The ordered variant keeps the keys as they stand in the text. Plain nlohmann::json sorts
    // them, which would hide a wrong order.
    const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text.toStdString());
    ASSERT_EQ(parsed.size(), 1u);
    std::vector<std::string> keys;
    for (auto it = parsed[0].begin(); it != parsed[0].end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "sessionID", "sequence", "fileOffset", "receivedAt", "stream", "text", "searchPrefix", "continued"}));
    EXPECT_EQ(parsed[0]["text"], "h\xc3\xa9llo\n");
    // Checked on the raw text, because parsing would accept extra whitespace or another layout.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[{\"id\":")));
    EXPECT_FALSE(coverage);

    // An argument that matches no record gives an empty array, not an error.
    auto none = testing_support::waitFor(model->remoteConsolePage(run, QStringLiteral("absent"), QString(), false));
    EXPECT_EQ(none.first, QStringLiteral("[]"));

    // A peer's identifier reaches the index unchanged; it refuses to name a folder with it.
    QFile outside(m_temp.path() + QStringLiteral("/x"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("{\"sequence\":1}\n");
    outside.close();
    // Read after close(), so the test's own write is finished and cannot pass for a change made by
    // the call.
    const QDateTime before = QFileInfo(outside.fileName()).lastModified();
    EXPECT_ANY_THROW(testing_support::waitFor(model->remoteConsolePage(QStringLiteral("../x"), QString(), QString(), false)));
    EXPECT_EQ(QFileInfo(outside.fileName()).lastModified(), before);
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("/x")));
    // Quotes in it are only text: no record of another run comes back.
    EXPECT_EQ(testing_support::waitFor(model->remoteConsolePage(QStringLiteral("x' OR '1'='1"), QString(), QString(), false)).first,
              QStringLiteral("[]"));

    // Constructed directly instead of through makeModel(). The request must end in a readable
    // error, since an empty array would look like a run without output.
    OrvaneAppModel closed(fileLocation(root(), true), {}, AppServices::live(), shortTiming());
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(closed.remoteConsolePage(run, {}, {}, false)); }),
              QStringLiteral("The console index is not open on this computer."));
}

TEST_F(ConsolePagesTest, APassIngestsAtMostFourCallsOfTheSelectedRun)
{
    // One call's worth more than a single pass may take, so the first pass has to leave a
    // remainder.
    const QString run = writeRun(projectA, 1, lines(5 * int(consolemodel::ingestEvents)));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    probe.setSelectedSessionID(run); // without the page load's own ingest
    const auto events = [&] {
        const auto summary = probe.index()->summary(run);
        // Before the first ingest the index may have no summary of the run, which counts as zero
        // events.
        return summary ? summary->coverage.eventCount : 0;
    };
    testing_support::waitFor(probe.refreshConsoleState());
    EXPECT_EQ(events(), 4 * consolemodel::ingestEvents);
    testing_support::waitFor(probe.refreshConsoleState());
    // The second pass continues where the first stopped: 4 portions, then the remaining 1.
    EXPECT_EQ(events(), 5 * consolemodel::ingestEvents);
}

// As the application has it, a page load ingests nothing and shows what is indexed; the refresh
// loop's pass ingests the run, and the next page has it.
TEST_F(ConsolePagesTest, APageLoadLeavesIngestToTheRefreshLoop)
{
    const QString run = writeRun(projectA, 1, lines(600));
    OrvaneAppModel::Timing timing = shortTiming();
    // Puts the default wait back over the one from shortTiming(), so the page load behaves as in
    // the application.
    timing.consolePageIngestWait = OrvaneAppModel::Timing().consolePageIngestWait;
    auto model = makeModel(timing);
    ConsoleModelProbe probe{*model};
    // Indexes 100 of the 600 events in advance. The page must then end at line99 and say that
    // indexing is still going on.
    probe.index()->refresh(run, 100, 8'388'608); // what a pass read before
    model->selectSession(run);
    waitIdle(*model);
    ASSERT_EQ(model->records().size(), 100);
    EXPECT_EQ(model->records().last().text, QStringLiteral("line99\n"));
    ASSERT_TRUE(model->consoleIssue());
    EXPECT_TRUE(model->consoleIssue()->startsWith(QStringLiteral("Indexing output: "))) << model->consoleIssue()->toStdString();

    // This pass takes in the other 500 lines. The reload is needed to show them, and the page then
    // covers line350 to line599.
    testing_support::waitFor(probe.refreshConsoleState());
    model->reloadConsole(true, false, true);
    waitIdle(*model);
    ASSERT_EQ(model->records().size(), 250);
    EXPECT_EQ(model->records().last().text, QStringLiteral("line599\n"));
    EXPECT_FALSE(model->consoleIssue());
}

TEST_F(ConsolePagesTest, ReleasingTheModelWhileTheLoopSleepsEndsTheLoop)
{
    // The store stays open in the test, so output can be appended while the loop is running.
    SessionStore store(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}}, false);
    store.appendStream(QStringLiteral("stdout"), lines(10));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    // Shared ownership keeps the index readable after the model is gone. The probe refers to the
    // model and must not be used after the reset.
    const std::shared_ptr<ConsoleIndex> index = probe.index();
    const auto events = [&] {
        const auto summary = index->summary(store.id());
        return summary ? summary->coverage.eventCount : 0;
    };
    probe.setSelectedSessionID(store.id());
    probe.startConsoleRefresh();
    ASSERT_TRUE(spinUntil([&] { return events() == 10; }));
    store.appendStream(QStringLiteral("stdout"), lines(10));
    ASSERT_TRUE(spinUntil([&] { return events() == 20; })) << "the loop goes on while the model lives";
    model.reset();
    // Something new to ingest: a loop that survived the model would raise the count from 20 to 30.
    store.appendStream(QStringLiteral("stdout"), lines(10));
    const auto until = std::chrono::steady_clock::now() + 300ms; // fifteen of its intervals
    while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(events(), 20);
}

TEST_F(ConsolePagesTest, QuietPassesOverNothingNewChangeNothing)
{
    const QString run = writeRun(projectA, 1, lines(40));
    OrvaneAppModel::Timing timing = shortTiming();
    timing.historyRefreshInterval = 0ms; // every pass reads the history page too
    auto model = makeModel(timing);
    ConsoleModelProbe probe{*model};
    probe.discoverHistory();
    waitIdle(*model);
    // The test never selects a run itself; discovering the history has to pick the only one there
    // is.
    ASSERT_EQ(model->selectedSessionID(), run);
    // One pass before counting starts takes in the run's output, so that the passes below find
    // nothing new.
    testing_support::waitFor(probe.refreshConsoleState());
    ChangeCounter counter(*model);
    ASSERT_GT(counter.watched(), 80u);
    const qint64 started = QDateTime::currentSecsSinceEpoch();
    for (int pass = 0; pass < 10; ++pass) {
        // The index stamps each refresh to the second: let the passes span a new second.
        if (pass == 5) {
            // Five passes run before this wait and five after it, so a refresh stamp that moved on
            // by a second would be noticed if it reached a property.
            ASSERT_TRUE(spinUntil([&] { return QDateTime::currentSecsSinceEpoch() > started; }));
        }
        testing_support::waitFor(probe.refreshConsoleState());
        model->reloadConsole(true, false, true);
        waitIdle(*model);
    }
    EXPECT_EQ(counter.fired(), QStringList());
}

} // namespace
