/*
 * Checks how an index turns a run's journal and metadata files into rows, checkpoints and reported
 * issues. Most of the rules are entries of a table: ingestCases() describes a run folder and a
 * list of steps, and the parameterized test plays them in order against one ConsoleIndex, so each
 * step starts from the checkpoint that the previous one left. After the steps, an entry's own
 * check may look into the database through a second connection. Rules that need several roots,
 * thrown errors or a deadline have tests of their own at the end.
 */
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace orvane;
using namespace console_test;
using namespace std::chrono_literals;

namespace {

const QString runID = QStringLiteral("RUN-1");
constexpr std::int64_t modelRecordBudget = 2000;
constexpr std::int64_t modelByteBudget = 8'388'608;

// A journal line of exactly `length` bytes, its line feed included.
QByteArray lineOfLength(std::int64_t sequence, std::int64_t length)
{
    // The overhead is measured with the same sequence number, so its digits are already counted,
    // and each 'x' adds exactly one byte because JSON doesn't escape it. `length` must be at least
    // the overhead; a smaller value would wrap to a huge size in the size_t conversion.
    const std::int64_t overhead = eventLine(sequence, "s", "").size();
    return eventLine(sequence, "s", std::string(size_t(length - overhead), 'x'));
}

QString offsetText(qsizetype offset)
{
    return QString::number(offset);
}

// Arguments and expected result of one refreshHistory call: `after` and `limit` go in, `refreshed`
// and `next` must come out.
struct HistoryBatch {
    std::optional<QString> after = {};
    std::int64_t limit = 100;
    QStringList refreshed = {};
    std::optional<QString> next = {};
};

// One refresh (or history batch) and what it must report afterwards.
struct IngestStep {
    // An empty function means no change; the test looks before it calls, since calling an empty
    // std::function throws.
    std::function<void(const DataRoot &)> before = {}; // changes to the run folder first
    std::int64_t recordBudget = modelRecordBudget;
    std::int64_t byteBudget = modelByteBudget;
    // From here to eventCount the fields are expectations, and they are compared even when a case
    // leaves them out. A step that names no sourceIssue therefore requires that there is none.
    std::int64_t inserted = 0;
    bool moreAvailable = false;
    std::optional<QString> sourceIssue = {};
    bool awaitingFinalNewline = false;
    std::int64_t eventCount = 0;
    // When set, the step runs refreshHistory instead of refresh. Of the fields above, `before` and
    // recordBudget still apply; the byte budget and the expectations are not used.
    std::optional<HistoryBatch> history = {};
};

struct IngestCase {
    std::string name = {};
    QByteArray journal = {};
    // A function rather than bytes, so that lines of 8 MiB are built while their own case runs and
    // are not held in the parameter list.
    std::function<QByteArray()> largeRecords = {}; // appended to the journal when the case runs
    bool finished = false;
    // Merged over the standard metadata: a key that exists there is replaced, a new one is added.
    nlohmann::json metadataChanges = nlohmann::json::object();
    std::vector<IngestStep> steps = {};
    // Runs once after the last step, while the index is still open.
    std::function<void(const RawDatabase &, ConsoleIndex &)> check = {};
    QStringList otherRuns = {}; // run folders besides RUN-1, each with a one-record journal
};

std::vector<IngestCase> ingestCases()
{
    const QByteArray one = eventLine(1, "device.stdout", "first line\n");
    const QByteArray two = eventLine(2, "device.stdout", "second line\n");
    const QByteArray three = eventLine(3, "device.stderr", "third line\n");
    // The complete JSON of record 2 without its line feed. What is missing is the end of the line,
    // not a part of the object.
    const QByteArray unfinishedTwo = two.chopped(1);
    // The 400 letters make this record longer than the 256 bytes that the checkpoint's anchor
    // covers, so a case can change a byte on either side of the anchor's edge.
    const QByteArray longFirst = eventLine(1, "device.stdout", std::string(400, 'a') + "\n");
    // Overwrites one byte in place. ReadWrite doesn't truncate, so the file keeps its size and its
    // inode, and the content is the only thing that differs.
    const auto rewrite = [](qsizetype at, char byte) {
        return [at, byte](const DataRoot &root) {
            QFile file(root.journal(runID));
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            ASSERT_TRUE(file.seek(at));
            ASSERT_EQ(file.write(&byte, 1), 1);
        };
    };
    const auto append = [](QByteArray bytes) { return [bytes](const DataRoot &root) { root.appendJournal(runID, bytes); }; };

    const QString changed = QStringLiteral("Event file changed before its checkpoint. Reset this session's index.");
    const auto invalidAt = [](qsizetype offset, const char *message) {
        return QStringLiteral("Invalid event at byte ") + offsetText(offset) + QStringLiteral(": ") + QLatin1String(message);
    };
    const char *badSequence = "Invalid stream or missing/repeated sequence";
    const char *badJSON = "Invalid event JSON or field types";
    const auto over8MiB = [](qsizetype offset) {
        return QStringLiteral("Event record exceeds the 8 MiB index limit at byte ") + offsetText(offset) + QLatin1Char('.');
    };

    std::vector<IngestCase> cases;
    // Record 2 is complete JSON from the start, yet it isn't counted until its line feed arrives.
    // The second step appends that single byte and gets the one record still open.
    cases.push_back({.name = "UnfinishedLastLineWaitsForItsLineFeed",
                     .journal = one + unfinishedTwo,
                     .steps = {{.inserted = 1, .awaitingFinalNewline = true, .eventCount = 1},
                               {.before = append("\n"), .inserted = 1, .eventCount = 2}}});
    // Once the metadata says that the run has finished, no line feed is expected to follow, so the
    // same journal also reports an issue. The offset is where the unfinished record starts, which
    // is the size of the first line.
    cases.push_back({.name = "FinishedRunWithUnfinishedLastLine",
                     .journal = one + unfinishedTwo,
                     .finished = true,
                     .steps = {{.inserted = 1,
                                .sourceIssue = "The completed session has an incomplete final event record at byte " +
                                               offsetText(one.size()) + ".",
                                .awaitingFinalNewline = true,
                                .eventCount = 1}}});
    // The second refresh finds nothing new: it inserts 0 records, keeps the count at 2 and reports
    // no issue.
    cases.push_back({.name = "FinishedRunComplete",
                     .journal = one + two,
                     .finished = true,
                     .metadataChanges = {{"eventCount", 2}},
                     .steps = {{.inserted = 2, .eventCount = 2}, {.inserted = 0, .eventCount = 2}}});
    // 8'388'608 is 8 × 1024 × 1024, with the line feed counted. The byte budget is four times
    // that, so the record limit decides here and not the budget.
    cases.push_back({.name = "RecordOfExactly8MiBIsIndexed",
                     .journal = one,
                     .largeRecords = [] { return lineOfLength(2, 8'388'608); },
                     .steps = {{.byteBudget = 33'554'432, .inserted = 2, .eventCount = 2}}});
    // One byte more than the case above. Record 1 stays indexed, and the issue names the offset at
    // which the oversized record begins.
    cases.push_back({.name = "RecordOneByteOver8MiBStops",
                     .journal = one,
                     .largeRecords = [] { return lineOfLength(2, 8'388'609); },
                     .steps = {{.byteBudget = 33'554'432, .inserted = 1, .sourceIssue = over8MiB(one.size()), .eventCount = 1}}});
    // 8'388'699 bytes without a line feed. The record is already over the limit, so it is reported
    // as too long and not as waiting for its end: awaitingFinalNewline stays false.
    cases.push_back({.name = "UnendedRecordOver8MiBStops",
                     .journal = one,
                     .largeRecords = [] { return lineOfLength(2, 8'388'700).chopped(1); },
                     .steps = {{.byteBudget = 33'554'432, .inserted = 1, .sourceIssue = over8MiB(one.size()), .eventCount = 1}}});
    // Sequence 4 follows 2. The records before the gap are kept, and the offset in the message is
    // the sum of the two good lines.
    cases.push_back({.name = "SequenceGapStopsAtTheRecord",
                     .journal = one + two + eventLine(4, "device.stdout", "fourth\n"),
                     // The next refresh meets the same record again and indexes nothing more.
                     .steps = {{.inserted = 2, .sourceIssue = invalidAt(one.size() + two.size(), badSequence), .eventCount = 2},
                               {.inserted = 0, .sourceIssue = invalidAt(one.size() + two.size(), badSequence), .eventCount = 2}}});
    cases.push_back({.name = "FirstRecordMustBeSequenceOne",
                     .journal = eventLine(2, "out", "x\n"),
                     .steps = {{.inserted = 0, .sourceIssue = invalidAt(0, badSequence)}}});
    // The empty line is a record of its own that isn't valid JSON. The valid record after it is
    // not reached, so the count stays at 1.
    cases.push_back({.name = "EmptyLineIsInvalidJSON",
                     .journal = one + "\n" + two,
                     .steps = {{.inserted = 1, .sourceIssue = invalidAt(one.size(), badJSON), .eventCount = 1}}});
    // `continued` is the number 0 here, not false; a number is not accepted in place of a boolean.
    cases.push_back({.name = "WrongFieldTypeIsInvalidJSON",
                     .journal = one + QByteArray(R"({"continued":0,"receivedAt":"t","sequence":2,"stream":"s","text":"x"})" "\n"),
                     .steps = {{.inserted = 1, .sourceIssue = invalidAt(one.size(), badJSON), .eventCount = 1}}});
    // A bad stream name shares its message with a bad sequence, although sequence 2 is the right
    // one here.
    cases.push_back({.name = "EmptyStreamIsRejected",
                     .journal = one + eventLine(2, "", "x\n"),
                     .steps = {{.inserted = 1, .sourceIssue = invalidAt(one.size(), badSequence), .eventCount = 1}}});
    // The upper bound is inclusive: 4096 bytes pass here, and 4097 in the next case are refused at
    // offset 0.
    cases.push_back({.name = "StreamOf4096BytesIsAccepted",
                     .journal = eventLine(1, std::string(4096, 's'), "x\n"),
                     .steps = {{.inserted = 1, .eventCount = 1}}});
    cases.push_back({.name = "StreamOver4096BytesIsRejected",
                     .journal = eventLine(1, std::string(4097, 's'), "x\n"),
                     .steps = {{.inserted = 0, .sourceIssue = invalidAt(0, badSequence)}}});
    // Size and bytes stay the same, so this case rests on the file identity alone, which the index
    // stores as device and inode.
    cases.push_back({.name = "ReplacedFileIsAChange",
                     .journal = one + two,
                     .steps = {{.inserted = 2, .eventCount = 2},
                               {.before =
                                    [one, two](const DataRoot &root) {
                                        // Same content, new inode: written beside it, then moved over it.
                                        const QString replacement = root.journal(runID) + QStringLiteral(".new");
                                        root.writeFile(replacement, one + two);
                                        // The old journal still exists while the replacement is
                                        // written, so the two can't share an inode. The POSIX call
                                        // replaces an existing target in one step, which
                                        // QFile::rename refuses to do.
                                        ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(),
                                                           QFile::encodeName(root.journal(runID)).constData()),
                                                  0);
                                    },
                                .inserted = 0,
                                .sourceIssue = changed,
                                .eventCount = 2}}});
    // The file now ends at one.size(), before the checkpoint at the end of the second line. The
    // two records indexed earlier stay counted.
    cases.push_back({.name = "TruncationBelowTheCheckpointIsAChange",
                     .journal = one + two,
                     .steps = {{.inserted = 2, .eventCount = 2},
                               {.before = [one](const DataRoot &root) { ASSERT_TRUE(QFile::resize(root.journal(runID), one.size())); },
                                .inserted = 0,
                                .sourceIssue = changed,
                                .eventCount = 2}}});
    // The anchor is a hash of the last 256 bytes before the checkpoint. Size minus 256 is the
    // first byte inside it, so this is the earliest change that must be noticed.
    cases.push_back({.name = "ChangeInsideTheAnchorIsAChange",
                     .journal = longFirst + two,
                     .steps = {{.inserted = 2, .eventCount = 2},
                               {.before = rewrite(longFirst.size() + two.size() - 256, 'Z'),
                                .inserted = 0,
                                .sourceIssue = changed,
                                .eventCount = 2}}});
    // One byte further back than in the case above, just outside the anchor. The refresh accepts
    // the file and goes on from its checkpoint, so it inserts the appended record and doesn't read
    // the altered one again.
    cases.push_back({.name = "ChangeBeforeTheAnchorGoesUnnoticed",
                     .journal = longFirst + two,
                     .steps = {{.inserted = 2, .eventCount = 2},
                               {.before =
                                    [=](const DataRoot &root) {
                                        rewrite(longFirst.size() + two.size() - 257, 'Z')(root);
                                        root.appendJournal(runID, three);
                                    },
                                .inserted = 1,
                                .eventCount = 3}}});
    // Two streams take turns, and each keeps its own unfinished line. On `out`, "ab", "Cd" and
    // "ef" form one line, so record 4 starts with the prefix "abCd"; the "X" on `err` between them
    // must not get into it.
    cases.push_back({.name = "PrefixesJoinTheRecordsOfOneLine",
                     .journal = eventLine(1, "out", "ab", true) + eventLine(2, "err", "X", true) + eventLine(3, "out", "Cd", true) +
                                eventLine(4, "out", "ef"),
                     .steps = {{.inserted = 4, .eventCount = 4}},
                     .check =
                         [](const RawDatabase &raw, ConsoleIndex &index) {
                             EXPECT_EQ(raw.text("SELECT group_concat(prefix || '|' || prefix_count || '|' || "
                                                "folded_prefix_count || '|' || continued, ';') FROM (SELECT * FROM events "
                                                "WHERE stream='out' ORDER BY id)"),
                                       "|0|0|1;ab|2|2|1;abCd|4|4|0");
                             // Record 4 is not continued, so it ends the `out` line and that
                             // stream's tail is gone. `err` still waits for the rest of its line.
                             EXPECT_EQ(raw.text("SELECT group_concat(stream || '=' || tail) FROM stream_tails"), "err=X");
                             // Each record is searched in its folded prefix and text: ab, abcd and abcdef.
                             const auto found = [&](const char *needle) {
                                 QStringList texts;
                                 for (const ConsoleRecord &record :
                                      index.search(ConsoleQuery{std::nullopt, {}, QString::fromLatin1(needle), false}, std::nullopt,
                                                   ConsoleDirection::forward, 10, 65'536)
                                          .records)
                                     texts.push_back(record.text);
                                 return texts.join(QLatin1Char(','));
                             };
                             // Record 4 has "abc" in its folded line too, but wholly within the
                             // prefix "abcd". A match belongs to the record whose own text
                             // completes it, so record 3 alone is returned.
                             EXPECT_EQ(found("ABC"), QStringLiteral("Cd"));
                             // This match starts in the prefix of record 4 and ends in its text,
                             // so it is found although no single record contains it.
                             EXPECT_EQ(found("cDe"), QStringLiteral("ef"));
                             EXPECT_EQ(found("bcdef"), QStringLiteral("ef"));
                         }});
    // The two texts have 3000 + 2001 = 5001 characters. Keeping the last 4095 leaves the "é", the
    // 2000 letters b and 4095 − 2001 = 2094 letters a.
    cases.push_back({.name = "TailKeepsTheLast4095Scalars",
                     .journal = eventLine(1, "out", std::string(3000, 'a'), true) +
                                eventLine(2, "out", std::string(2000, 'b') + "é", true),
                     .steps = {{.inserted = 2, .eventCount = 2}},
                     .check =
                         [](const RawDatabase &raw, ConsoleIndex &) {
                             EXPECT_EQ(raw.text("SELECT tail FROM stream_tails WHERE stream='out'"),
                                       std::string(2094, 'a') + std::string(2000, 'b') + "é");
                             // SQLite's length() counts characters for text, so the two-byte "é"
                             // counts once; the same tail is 4096 bytes long.
                             EXPECT_EQ(raw.integer("SELECT length(tail) FROM stream_tails WHERE stream='out'"), 4095);
                         }});
    // The count in the metadata is compared with the journal once the run has finished. A mismatch
    // is reported, but both records stay indexed.
    cases.push_back({.name = "EventCountMismatchOfAFinishedRun",
                     .journal = one + two,
                     .finished = true,
                     .metadataChanges = {{"eventCount", 3}},
                     .steps = {{.inserted = 2,
                                .sourceIssue = QStringLiteral("Session metadata expects 3 events, but the journal contains 2."),
                                .eventCount = 2}}});
    // The journal is that of FinishedRunWithUnfinishedLastLine, but the finish time comes from
    // metadata with another launchID and is not used. The last line therefore just waits, without
    // a source issue.
    cases.push_back({.name = "MetadataOfAnotherRunIsIgnored",
                     .journal = one + unfinishedTwo,
                     .finished = true,
                     .metadataChanges = {{"launchID", "OTHER"}},
                     .steps = {{.inserted = 1, .awaitingFinalNewline = true, .eventCount = 1}},
                     .check =
                         [](const RawDatabase &raw, ConsoleIndex &index) {
                             EXPECT_EQ(raw.text("SELECT metadata FROM sessions"), "{}");
                             EXPECT_TRUE(raw.isNull("SELECT created_at FROM sessions"));
                             EXPECT_TRUE(raw.isNull("SELECT finished_at FROM sessions"));
                             EXPECT_EQ(index.coverage(runID).metadataIssue,
                                       QStringLiteral("Metadata launch identifier does not match the directory"));
                         }});
    // Metadata that can't be used is a metadata issue, not a source issue: the record is still
    // indexed.
    cases.push_back({.name = "UnsupportedMetadataSchema",
                     .journal = one,
                     .metadataChanges = {{"schemaVersion", 2}},
                     .steps = {{.inserted = 1, .eventCount = 1}},
                     .check =
                         [](const RawDatabase &, ConsoleIndex &index) {
                             EXPECT_EQ(index.coverage(runID).metadataIssue, QStringLiteral("Metadata schema version is unsupported"));
                         }});
    // A missing journal is reported in the coverage and doesn't throw. When the file appears
    // later, the next refresh indexes it, and both the issue and the missing mark are cleared.
    cases.push_back({.name = "MissingJournalIsRecorded",
                     .journal = QByteArray(),
                     .steps = {{.before = [](const DataRoot &root) { QFile::remove(root.journal(runID)); },
                                .inserted = 0,
                                .sourceIssue =
                                    QStringLiteral("Event file is unavailable: Could not open “events.jsonl”: No such file or directory.")},
                               {.before = [one](const DataRoot &root) { root.writeJournal(runID, one); }, .inserted = 1, .eventCount = 1}},
                     .check = [](const RawDatabase &, ConsoleIndex &index) { EXPECT_FALSE(index.coverage(runID).sourceMissing); }});
    // Zero and negative budgets still move on by one record, so a caller that repeats the refresh
    // while moreAvailable is set comes to an end: 1, 2, then 3 records.
    cases.push_back({.name = "RecordBudgetZeroCountsAsOne",
                     .journal = one + two + three,
                     .steps = {{.recordBudget = 0, .inserted = 1, .moreAvailable = true, .eventCount = 1},
                               {.recordBudget = -5, .inserted = 1, .moreAvailable = true, .eventCount = 2},
                               {.recordBudget = 50'000, .inserted = 1, .eventCount = 3}}});
    // A budget of 1 is raised to 65'536 bytes. The first line, a little over 40'000 bytes, stays
    // below that; the second passes it but is still taken whole, and the third is left for the
    // next refresh.
    cases.push_back({.name = "ByteBudgetOneCountsAs64KiB",
                     .journal = eventLine(1, "out", std::string(40'000, 'a') + "\n") +
                                eventLine(2, "out", std::string(40'000, 'b') + "\n") + eventLine(3, "out", "c\n"),
                     .steps = {{.byteBudget = 1, .inserted = 2, .moreAvailable = true, .eventCount = 2},
                               {.byteBudget = 1, .inserted = 1, .eventCount = 3}}});
    // Capitals sort before small letters, so RUN-1 comes first. `next` is the last folder of a
    // batch while more remain and serves as the following `after`, which is itself excluded: RUN-1
    // and a, then b and c, then nothing. The hidden folder and the plain file among the runs are
    // passed over.
    cases.push_back({.name = "HistoryBatchesWalkTheRunFolders",
                     .journal = one,
                     .steps = {{.history = HistoryBatch{std::nullopt, 2, {QStringLiteral("RUN-1"), QStringLiteral("a")},
                                                        QStringLiteral("a")}},
                               {.history = HistoryBatch{QStringLiteral("a"), 2, {QStringLiteral("b"), QStringLiteral("c")}, std::nullopt}},
                               {.history = HistoryBatch{QStringLiteral("c"), 0, {}, std::nullopt}}},
                     .check =
                         [](const RawDatabase &raw, ConsoleIndex &) {
                             EXPECT_EQ(raw.text("SELECT group_concat(id) FROM (SELECT id FROM sessions ORDER BY id)"), "RUN-1,a,b,c");
                         },
                     .otherRuns = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral(".hidden")}});
    return cases;
}

// GoogleTest finds this by argument-dependent lookup and prints the case name where it would
// otherwise dump the parameter's bytes.
void PrintTo(const IngestCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

class ConsoleIndexIngestTest : public testing::TestWithParam<IngestCase> {};

TEST_P(ConsoleIndexIngestTest, Refresh)
{
    const IngestCase &testCase = GetParam();
    DataRoot root;
    nlohmann::json metadata = runMetadata(runID, testCase.finished);
    metadata.update(testCase.metadataChanges);
    root.writeMetadata(runID, metadata);
    root.writeJournal(runID, testCase.largeRecords ? testCase.journal + testCase.largeRecords() : testCase.journal);
    for (const QString &other : testCase.otherRuns) root.makeRun(other, eventLine(1, "out", "other\n"));
    // A plain file beside the run folders, present in each case; the history walk must not take it
    // for a run.
    root.writeFile(root.sessions() + QStringLiteral("/not-a-folder"), "x");

    ConsoleIndex index(root.url());
    // End of the indexed part after the previous refresh. It starts at 0 because the index is new,
    // and advancedBytes must equal the distance covered since then.
    std::int64_t indexedBefore = 0;
    for (size_t i = 0; i < testCase.steps.size(); ++i) {
        const IngestStep &step = testCase.steps[i];
        SCOPED_TRACE("step " + std::to_string(i + 1));
        if (step.before) step.before(root);
        if (step.history) {
            const ConsoleRefreshBatch batch = index.refreshHistory(step.history->after, step.history->limit, step.recordBudget);
            QStringList refreshed;
            for (const ConsoleRefresh &run : batch.sessions) refreshed.append(run.coverage.sessionID);
            EXPECT_EQ(refreshed, step.history->refreshed);
            EXPECT_EQ(batch.nextSessionID, step.history->next);
            continue;
        }
        const ConsoleRefresh refresh = index.refresh(runID, step.recordBudget, step.byteBudget);
        EXPECT_EQ(refresh.insertedRecords, step.inserted);
        EXPECT_EQ(refresh.moreAvailable, step.moreAvailable);
        EXPECT_EQ(refresh.coverage.sourceIssue, step.sourceIssue);
        EXPECT_EQ(refresh.coverage.awaitingFinalNewline, step.awaitingFinalNewline);
        EXPECT_EQ(refresh.coverage.eventCount, step.eventCount);
        EXPECT_EQ(refresh.coverage.sessionID, runID);
        EXPECT_EQ(refresh.advancedBytes, refresh.coverage.indexedBytes - indexedBefore);
        indexedBefore = refresh.coverage.indexedBytes;
        // What a refresh returns must be the same as what a later coverage() call reads back,
        // observation time included.
        EXPECT_EQ(refresh.coverage, index.coverage(runID));
        EXPECT_TRUE(refresh.coverage.observedAt.has_value());
        // The journal is absent in the first step of MissingJournalIsRecorded. Elsewhere
        // observedBytes is the size of the whole file, including a part that isn't indexed yet,
        // such as an unfinished line.
        if (QFileInfo::exists(root.journal(runID))) {
            EXPECT_EQ(refresh.coverage.observedBytes, QFileInfo(root.journal(runID)).size());
        }
    }
    // The temporary connection lives until the check returns and is then closed.
    if (testCase.check) testCase.check(RawDatabase(root.database()), index);
}

// The names become part of the test names, so they have to be unique and made of letters and
// digits; GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleIndexIngestTest, testing::ValuesIn(ingestCases()),
                         [](const testing::TestParamInfo<IngestCase> &info) { return info.param.name; });

TEST(ConsoleIndexIngestRulesTest, CheckpointAndMetadataColumns)
{
    DataRoot root;
    nlohmann::json metadata = runMetadata(runID, true);
    // `url` has no column in the checks below, but it must survive in the stored metadata text.
    metadata.update({{"targetID", "T1"}, {"deviceName", "Mac"}, {"container", "/p/App.xcodeproj"}, {"url", "a/b"}});
    root.writeMetadata(runID, metadata);
    const QByteArray journal = eventLine(1, "out", "one\n") + eventLine(2, "out", "two\n");
    root.writeJournal(runID, journal);
    ConsoleIndex index(root.url());
    index.refresh(runID, 2000, 8'388'608);

    RawDatabase raw(root.database());
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(root.journal(runID)).constData(), &status), 0);
    EXPECT_EQ(raw.text("SELECT file_identity FROM sessions"), std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino));
    // right(256) gives the whole journal when that is shorter than 256 bytes, so the expected hash
    // doesn't depend on how long these two lines are.
    EXPECT_EQ(raw.text("SELECT anchor FROM sessions"),
              QCryptographicHash::hash(journal.right(256), QCryptographicHash::Sha256).toHex().toStdString());
    EXPECT_EQ(raw.integer("SELECT indexed_offset FROM sessions"), journal.size());
    EXPECT_EQ(raw.integer("SELECT last_sequence FROM sessions"), 2);
    // The canonical path is compared because a temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(raw.text("SELECT directory FROM sessions"), QFileInfo(root.run(runID)).canonicalFilePath().toStdString());
    // The file was written in the pretty layout, while the column holds the object in the default
    // one: it is serialized again, not copied byte for byte.
    EXPECT_EQ(raw.text("SELECT metadata FROM sessions"), platform::writeJson(metadata).toStdString());
    // In SQL, joining with a NULL gives NULL, so a single missing column would turn the whole text
    // into "" and fail the check.
    EXPECT_EQ(raw.text("SELECT target_id || device_name || container || status || created_at || finished_at FROM sessions"),
              "T1Mac/p/App.xcodeprojexited2024-05-01T10:00:00Z2024-05-01T10:05:00Z");
    EXPECT_TRUE(raw.isNull("SELECT metadata_issue FROM sessions"));
    EXPECT_EQ(raw.text("SELECT group_concat(file_offset) FROM events"), "0," + std::to_string(eventLine(1, "out", "one\n").size()));
}

// The metadata file is read up to its 1 MiB limit, whatever the steps it is read in.
TEST(ConsoleIndexIngestRulesTest, MetadataUpToOneMiBIsRead)
{
    const QByteArray base = platform::writeJson(runMetadata(runID));
    // The sizes lie on both sides of 4096 bytes and of the limit: 1'048'576 bytes are still read,
    // and one byte more is refused.
    for (const qsizetype size : {qsizetype(4095), qsizetype(4096), qsizetype(4097), qsizetype(70'000), qsizetype(1'048'576),
                                 qsizetype(1'048'577), qsizetype(3'000'000)}) {
        SCOPED_TRACE(size);
        DataRoot root;
        // Gives the run its journal and a first metadata file; the write below replaces the latter
        // with the padded one.
        root.makeRun(runID, eventLine(1, "out", "one\n"));
        // The object's members, then spaces up to the size: still one valid JSON object.
        root.writeFile(root.run(runID) + QStringLiteral("/session.json"), base + QByteArray(size - base.size(), ' '));
        ConsoleIndex index(root.url());
        index.refresh(runID, 2000, 8'388'608);
        const std::optional<QString> expected =
            size > 1'048'576 ? std::optional(QStringLiteral("Metadata is invalid or exceeds 1 MiB")) : std::nullopt;
        EXPECT_EQ(index.coverage(runID).metadataIssue, expected);
        // No reported issue isn't enough: the status shows that the padded file was really parsed.
        if (!expected) EXPECT_EQ(RawDatabase(root.database()).text("SELECT status FROM sessions"), "preparing");
    }
}

TEST(ConsoleIndexIngestRulesTest, RunIdentifiersMustNameAFolderOfTheirOwn)
{
    DataRoot root;
    ConsoleIndex index(root.url());
    // Joined to the sessions path, these would name that folder itself, its parent or a nested
    // one. The explicit length of 3 keeps the NUL inside the last string, which would otherwise
    // end after "a".
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"), QString::fromUtf8("a\0b", 3)}) {
        try {
            index.refresh(bad, 1, 1);
            // Reached when nothing was thrown, which is the failure here.
            ADD_FAILURE() << bad.toStdString();
        } catch (const platform::HarnessError &error) {
            EXPECT_EQ(error.description(), QStringLiteral("Invalid session identifier"));
        }
    }
    QDir().mkpath(root.path() + QStringLiteral("/elsewhere"));
    // The name itself is acceptable, but the link leads to a sibling of the sessions folder, so
    // the check has to look at the resolved path.
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/elsewhere"), root.run(QStringLiteral("escape"))));
    try {
        index.sessionDirectory(QStringLiteral("escape"));
        ADD_FAILURE();
    } catch (const platform::HarnessError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Session directory is outside the storage root"));
    }
    // A run that doesn't exist yet still gets its URL, with a trailing slash and under the
    // canonical sessions folder.
    EXPECT_EQ(index.sessionDirectory(QStringLiteral("new")),
              QUrl::fromLocalFile(QFileInfo(root.sessions()).canonicalFilePath() + QStringLiteral("/new/")));
    // Asking for the coverage of a run that was never refreshed is an error, not an empty result.
    try {
        index.coverage(QStringLiteral("new"));
        ADD_FAILURE();
    } catch (const platform::HarnessError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Session has not been indexed"));
    }
}

TEST(ConsoleIndexIngestRulesTest, MissingSessionsFolderGivesAnEmptyBatch)
{
    DataRoot root;
    // DataRoot creates this folder in its constructor, so it has to be removed before the index is
    // used.
    QDir(root.sessions()).removeRecursively();
    ConsoleIndex index(root.url());
    EXPECT_EQ(index.refreshHistory(std::nullopt, 10, 10), ConsoleRefreshBatch());
}

// A page load's refresh reads no further than its deadline: the clock is read every 32 records, so one
// whose deadline has passed reads 32 and commits them; the next refresh goes on from there.
TEST(ConsoleIndexIngestRulesTest, ARefreshWithADeadlineStopsThereAndCommits)
{
    DataRoot root;
    QByteArray journal;
    for (int i = 1; i <= 100; ++i) journal += eventLine(i, i % 2 ? "out" : "err", "line " + std::to_string(i), i % 7 == 0);
    root.makeRun(runID, journal);
    ConsoleIndex index(root.url());
    // The deadline has passed before the call starts, so the stop comes at the first reading of
    // the clock; both budgets are far larger than the 100 records need.
    const std::optional<ConsoleRefresh> late = index.refreshUntil(runID, 2000, 8'388'608, std::chrono::steady_clock::now() - 1s);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->insertedRecords, 32);
    EXPECT_TRUE(late->moreAvailable);
    EXPECT_EQ(index.coverage(runID).eventCount, 32);
    // An hour ahead, so the deadline plays no part and the remaining 100 − 32 = 68 records are
    // read.
    const std::optional<ConsoleRefresh> rest = index.refreshUntil(runID, 2000, 8'388'608, std::chrono::steady_clock::now() + 1h);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->insertedRecords, 68);
    EXPECT_FALSE(rest->moreAvailable);
    // Split in two refreshes, the records read as in one.
    DataRoot whole;
    whole.makeRun(runID, journal);
    ConsoleIndex wholeIndex(whole.url());
    wholeIndex.refresh(runID, 2000, 8'388'608);
    // The inner query fixes the order in which the rows are joined. Prefixes are included because
    // they depend on state carried from one record to the next, and so from one refresh to the
    // next.
    const std::string rows = "SELECT group_concat(sequence || '|' || prefix || '|' || text, ';') FROM (SELECT * FROM events ORDER BY id)";
    EXPECT_EQ(RawDatabase(root.database()).text(rows), RawDatabase(whole.database()).text(rows));
}

} // namespace
