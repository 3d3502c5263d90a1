// Copy, context, export and index rebuild of the console, over real saved runs; the coverage text and
// the record preview.
#include "ConsoleModelFixture.h"

#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"

#include "OrvanePresentation/AppModel/ConsolePresentation.h"
#include "OrvanePresentation/AppModel/FilePanels.h"

#include <QtTest/QSignalSpy>

#include <atomic>

using namespace console_fixture;

namespace {

// Answers every save panel with one location, or none.
class FixedPanels : public FilePanels {
public:
    // Left empty, this plays a cancelled panel.
    std::optional<QUrl> answer;
    QList<SavePanelRequest> asked;
    void open(const OpenPanelRequest &, std::function<void(std::optional<QUrl>)> completion) override { completion(std::nullopt); }
    // The completion runs before save() returns, so exportConsole() has its answer within the call
    // and tests can read exporting() straight after it.
    void save(const SavePanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override
    {
        asked.push_back(request);
        completion(answer);
    }
};

QByteArray contents(const QString &path)
{
    // The marker for an unreadable file differs from empty bytes, so a test that expects an
    // emptied file does not pass when the file is missing.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class ConsoleActionsTest : public ConsoleModelTest {
protected:
    // Turns positions on the loaded page into record ids. The positions must exist, so call it
    // after the page has finished loading; a reload may put other records there.
    QSet<qint64> idsOf(const OrvaneAppModel &model, std::initializer_list<int> positions)
    {
        QSet<qint64> ids;
        for (int at : positions) ids.insert(model.records().at(at).id);
        return ids;
    }
};

TEST_F(ConsoleActionsTest, CopyTakesTheSelectedTextsInPageOrderWithNothingAdded)
{
    QByteArray output = "first line\n";
    output += "second without end";
    const QString run = writeRun(projectA, 1);
    SessionStore store(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}}, false);
    store.appendStream(QStringLiteral("stdout"), "first line\n");
    store.appendStream(QStringLiteral("stdout"), "second without end");
    // The second text has no newline, so it is flushed to become a record of its own; the page
    // then holds two.
    store.flushPartialLines();
    auto model = makeModel();
    model->selectSession(store.id());
    waitIdle(*model);
    ASSERT_EQ(model->records().size(), 2);

    model->selectRecords({model->records().at(1).id}); // selected in reverse
    // A QSet keeps no order, so the order of the copied text can only come from the page.
    model->selectRecords(idsOf(*model, {1, 0}));
    EXPECT_FALSE(model->followLatest());
    model->copySelectedRecords();
    EXPECT_EQ(copied, QStringList{QStringLiteral("first line\nsecond without end")});

    // The selection is not empty but matches no record on the page, so the clipboard is left alone
    // instead of being overwritten with nothing.
    model->selectRecords({999'999});
    model->copySelectedRecords();
    EXPECT_EQ(copied.size(), 1) << "ids off the page copy nothing";

    model->selectRecords({model->records().at(0).id});
    model->openRunOfSelectedRecord();
    EXPECT_EQ(model->selectedSessionID(), store.id());
    (void)run;
}

TEST_F(ConsoleActionsTest, ContextDuringASearchOfAContinuedRecordShowsItsPrefixWithoutTheIndex)
{
    SessionStore store(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}}, false);
    store.appendStream(QStringLiteral("stdout"), "before\nthe start of ");
    // The flush cuts the line after "the start of ", so the rest of it becomes a separate record.
    // The run ends up with four: "before\n", "the start of ", "a needle line\n" and "after\n". A
    // search for "needle" matches just the third, whose searchPrefix then holds the second.
    store.flushPartialLines();
    store.appendStream(QStringLiteral("stdout"), "a needle line\nafter\n");
    auto model = makeModel();
    model->selectSession(store.id());
    waitIdle(*model);
    model->setSearchText(QStringLiteral("needle"));
    waitIdle(*model);
    ASSERT_EQ(model->records().size(), 1);
    ASSERT_EQ(model->records().first().searchPrefix, QStringLiteral("the start of "));
    model->selectRecords({model->records().first().id});
    // A query would add a task to the model. An unchanged count, with the context already filled
    // in, shows that the answer came from the record and its prefix within the call.
    const int tasksBefore = int(model->ownedTasks().count());
    model->showContextOfSelectedRecord();
    EXPECT_EQ(model->consoleContext(), QStringLiteral("the start of a needle line\n"));
    EXPECT_EQ(int(model->ownedTasks().count()), tasksBefore) << "no index query";

    // Without a search the index gives the records around it.
    model->setSearchText(QString());
    waitIdle(*model);
    // Without the search all four records are back, and position 2 is the continued part, "a
    // needle line\n".
    model->selectRecords({model->records().at(2).id});
    model->showContextOfSelectedRecord();
    waitIdle(*model);
    EXPECT_EQ(model->consoleContext(), QStringLiteral("before\nthe start of a needle line\nafter\n"));
    model->dismissContext();
    EXPECT_TRUE(model->consoleContext().isEmpty());

    // A context answer that arrives after a reload is dropped.
    model->showContextOfSelectedRecord();
    // Nothing is awaited between the request and the reload, so the context query is still under
    // way when the reload starts.
    model->reloadConsole(false, false, true);
    waitIdle(*model);
    EXPECT_TRUE(model->consoleContext().isEmpty());
}

TEST_F(ConsoleActionsTest, ExportReplacesCreatesOrFailsWithoutLeftovers)
{
    const QString run = writeRun(projectA, 1, "alpha 1\nbeta 2\nalpha 3\n\xc3\xa9 alpha 4\n");
    auto model = makeModel();
    auto panels = std::make_shared<FixedPanels>();
    model->setFilePanels(panels);
    model->selectSession(run);
    waitIdle(*model);
    const QString folder = m_temp.path() + QStringLiteral("/out");
    QDir().mkpath(folder);
    QList<QUrl> staged;
    // The probe is a temporary, but the hook it stores stays in the model, so `staged` has to
    // outlive the exports below.
    ConsoleModelProbe{*model}.setExportStaged([&staged](const QUrl &url) { staged.push_back(url); });

    // Nothing matches: an existing file becomes empty.
    const QString existing = folder + QStringLiteral("/existing.txt");
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old content");
    file.close();
    model->setSearchText(QStringLiteral("absent"));
    waitIdle(*model);
    panels->answer = fileLocation(existing);
    model->exportConsole();
    // The panel has already answered, while the writing goes on as a task; the flag therefore
    // holds until waitIdle has let that task end.
    EXPECT_TRUE(model->exporting());
    waitIdle(*model);
    EXPECT_FALSE(model->exporting());
    // An empty result, not "<missing>", shows that the file was replaced and not just deleted.
    EXPECT_EQ(contents(existing), QByteArray());
    ASSERT_EQ(panels->asked.size(), 1);
    EXPECT_EQ(panels->asked.first().title, QStringLiteral("Export Console"));
    EXPECT_EQ(panels->asked.first().proposedName, QStringLiteral("Orvane-console.txt"));
    ASSERT_EQ(staged.size(), 1);
    // The staged file bears the proposed name, not the chosen "existing.txt", so the contents are
    // written elsewhere before they reach the target.
    EXPECT_TRUE(filePath(staged.first()).endsWith(QStringLiteral("/Orvane-console.txt")));

    // A new name gets the matching texts byte for byte, ascending.
    model->setSearchText(QStringLiteral("alpha"));
    waitIdle(*model);
    const QString fresh = folder + QStringLiteral("/new.txt");
    panels->answer = fileLocation(fresh);
    model->exportConsole();
    waitIdle(*model);
    // "beta 2" is left out, and the two bytes of the accented letter come through unchanged.
    EXPECT_EQ(contents(fresh), QByteArray("alpha 1\nalpha 3\n\xc3\xa9 alpha 4\n"));
    EXPECT_FALSE(model->errorMessage());

    // A folder that does not exist: the error, and nothing left anywhere.
    panels->answer = fileLocation(folder + QStringLiteral("/missing/x.txt"));
    model->exportConsole();
    waitIdle(*model);
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->startsWith(QStringLiteral("Cannot export console: "))) << model->errorMessage()->toStdString();
    // Hidden entries are listed too, so a partial file with a leading dot would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("existing.txt"), QStringLiteral("new.txt")}));

    // A cancelled panel clears the flag; no run and no search of every run asks nothing.
    panels->answer.reset();
    model->exportConsole();
    EXPECT_FALSE(model->exporting());
    model->selectSession(std::nullopt);
    model->exportConsole();
    EXPECT_FALSE(model->exporting());
    // The panel was asked for the empty, the matching, the failing and the cancelled export. The
    // fifth call, with no run selected, did not reach it.
    EXPECT_EQ(panels->asked.size(), 4);
}

TEST_F(ConsoleActionsTest, ARebuildReadsEveryRecordBackAndShowsTheNewestPage)
{
    // The run is far longer than one page, so there are earlier pages to step back to before the
    // rebuild.
    const QString run = writeRun(projectA, 1, lines(50'000, "e"));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    model->selectSession(run);
    waitIdle(*model);
    model->showEarlierPage();
    waitIdle(*model);
    // Together with the earlier page this gives both cursor lists something to lose, so the checks
    // for cleared cursors below mean something.
    probe.setHistoryCursors();
    QList<bool> rebuilding;
    QObject::connect(model.get(), &OrvaneAppModel::rebuildingIndexChanged, [&] { rebuilding.push_back(model->rebuildingIndex()); });
    model->rebuildIndex();
    model->rebuildIndex(); // refused while one runs
    waitIdle(*model);
    // One true and one false are a single rebuild from start to end; a second one would have added
    // another pair.
    EXPECT_EQ(rebuilding, (QList<bool>{true, false}));
    EXPECT_EQ(probe.index()->summary(run)->coverage.eventCount, 50'000);
    EXPECT_EQ(model->history().size(), 1);
    EXPECT_TRUE(probe.historyCursorsCleared());
    EXPECT_EQ(probe.priorPageCursors(), 0);
    // A page holds 250 records. lines() counts from 0, so the last of 50,000 is "e49999".
    ASSERT_EQ(model->records().size(), 250);
    EXPECT_EQ(model->records().last().text, QStringLiteral("e49999\n"));
    EXPECT_FALSE(model->errorMessage());
}

// While a writer keeps extending the selected run's journal, discovery and a rebuild both end; the
// refresh loop then indexes what came later.
TEST_F(ConsoleActionsTest, DiscoveryAndRebuildEndWhileTheJournalKeepsGrowing)
{
    SessionStore store(sessionsFolder(), nlohmann::json{{"container", projectA.container.id().toStdString()}}, false);
    // More than one ingest call reads.
    const int first = int(consolemodel::ingestEvents) * 3 / 2;
    store.appendStream(QStringLiteral("stdout"), lines(first, "w"));
    auto model = makeModel();
    ConsoleModelProbe probe{*model};
    // The writer thread follows progress through this pointer and does not touch the model, which
    // stays with the test's thread.
    const std::shared_ptr<ConsoleIndex> index = probe.index();
    // Each time the index has read more, the writer adds more than one ingest call reads.
    std::atomic<bool> writing{true};
    std::atomic<int> written{first};
    std::thread writer([&] {
        // Starting at -1 makes the first round write even when the index still reports 0 bytes.
        std::int64_t seen = -1;
        while (writing) {
            const auto summary = index->summary(store.id());
            const std::int64_t indexed = summary ? summary->coverage.indexedBytes : 0;
            // Without progress there is nothing to outrun, so the writer naps briefly instead of
            // piling up output.
            if (indexed == seen) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            seen = indexed;
            // Each batch is 500 lines more than one ingest call reads, so a single call cannot
            // catch up with the journal. A discovery or rebuild that waited for the journal's end
            // would go on for as long as the writer does.
            store.appendStream(QStringLiteral("stdout"), lines(int(consolemodel::ingestEvents) + 500, "w"));
            written += int(consolemodel::ingestEvents) + 500;
        }
    });
    probe.discoverHistory();
    const bool discovered = spinUntil([&] { return !model->discoveringHistory() && model->ownedTasks().count() == 0; }, 60'000);
    bool rebuilt = false;
    if (discovered) {
        ASSERT_EQ(model->selectedSessionID(), store.id());
        model->rebuildIndex();
        rebuilt = spinUntil([&] { return !model->rebuildingIndex(); }, 60'000);
    }
    // The flag must fall before the join, or the writer's loop would go on and the join would
    // block.
    writing = false;
    writer.join();
    ASSERT_TRUE(discovered) << "discovery never ended";
    ASSERT_TRUE(rebuilt) << "the rebuild never ended";
    EXPECT_FALSE(model->errorMessage());

    probe.startConsoleRefresh();
    const auto events = [&] { return probe.index()->summary(store.id())->coverage.eventCount; };
    // The writer has been joined, so `written` is final. Each line is one event, which lets the
    // line count be compared with the index's event count.
    EXPECT_TRUE(spinUntil([&] { return events() == written.load(); }, 60'000)) << events() << " of " << written.load();
}

TEST(ConsoleTexts, CoverageDescriptions)
{
    struct Case {
        ConsoleCoverage coverage;
        std::optional<QString> text;
    };
    ConsoleCoverage complete;
    complete.indexedBytes = complete.observedBytes = 10;
    ConsoleCoverage behind;
    behind.indexedBytes = 1234567;
    behind.observedBytes = 9876543;
    // Copied from `behind`, so it still lags in bytes; `everything` in turn inherits both
    // conditions.
    ConsoleCoverage awaiting = behind;
    awaiting.awaitingFinalNewline = true;
    ConsoleCoverage everything = awaiting;
    everything.metadataIssue = QStringLiteral("M");
    everything.sourceIssue = QStringLiteral("S");
    everything.sourceMissing = true;
    // The notice about the incomplete last record takes the place of the byte progress, though
    // `awaiting` has 1234567 of 9876543 bytes indexed too. Several issues are joined by newlines:
    // metadata, source, missing file, then the incomplete record.
    const std::vector<Case> cases = {
        {complete, std::nullopt},
        {behind, QStringLiteral("Indexing output: 1234567 of 9876543 bytes.")},
        {awaiting, QStringLiteral("A final event record is incomplete; it has not been indexed yet.")},
        {everything, QStringLiteral("M\nS\nThe authoritative event file is unavailable.\nA final event record is incomplete; it has not been indexed yet.")},
    };
    for (const Case &c : cases) EXPECT_EQ(OrvaneAppModel::coverageDescription(c.coverage), c.text);
    EXPECT_EQ(OrvaneAppModel::coverageDescription(std::nullopt), std::nullopt);
}

TEST(ConsoleTexts, PreviewsCountUnicodeScalars)
{
    const QString suffix = QStringLiteral(" … [preview shortened; Copy keeps the full record]");
    EXPECT_EQ(suffix.size(), 50);
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80"); // two UTF-16 units, one scalar
    struct Case {
        QString text;
        QString preview;
    };
    // The limit is 4096 scalars, whatever their width. 4096 emoji are 8192 UTF-16 units and stay
    // whole; 4097 are cut after the 4096th, so no surrogate pair is split. The suffix comes on top
    // of the limit and appears just when something was cut.
    const std::vector<Case> cases = {
        {QString(4096, QLatin1Char('x')), QString(4096, QLatin1Char('x'))},
        {QString(4097, QLatin1Char('x')), QString(4096, QLatin1Char('x')) + suffix},
        {emoji.repeated(4096), emoji.repeated(4096)},
        {emoji.repeated(4097), emoji.repeated(4096) + suffix},
    };
    for (const Case &c : cases) EXPECT_EQ(ConsolePresentation::preview(c.text, ConsolePresentation::tablePreviewLimit), c.preview);
}

} // namespace
