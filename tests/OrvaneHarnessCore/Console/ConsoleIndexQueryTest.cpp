/*
 * Runs ConsoleIndex searches, record lookups, stream lists and run histories over journals and
 * metadata written into a DataRoot. Data takes one path throughout: a test writes the run,
 * refreshes the index, and only then queries it, because queries answer from what a refresh has
 * indexed. The parameterized suite sends every query case through two indexes, one with the search
 * table and one limited to literal scans, and expects the same texts from both. The tests after it
 * take single rules in turn, such as stale cursors, size limits, ties in time and paths that leave
 * the storage root.
 */
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "OrvaneHarnessCore/Console/ConsoleIndexFixture.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace orvane;
using namespace console_test;

namespace {

const QString runA = QStringLiteral("run-a");
const QString runB = QStringLiteral("run-b");

// Keeps the order of the page, so comparing the result with a list checks the order of the records
// as well as their texts.
QStringList textsOf(const ConsolePage &page)
{
    QStringList texts;
    for (const ConsoleRecord &record : page.records) texts.append(record.text);
    return texts;
}

// Two runs with joined lines, mixed case, quotes and several streams, indexed in full.
std::unique_ptr<ConsoleIndex> makeIndex(const DataRoot &root, bool literalScanOnly)
{
    // Event 1 has no newline and is marked as continued, so event 2 completes its line: "world"
    // exists only across the two records. Other tests count on there being nine events here and
    // two in the second run.
    root.makeRun(runA, eventLine(1, "out", "hello wor", true) + eventLine(2, "out", "ld\n") +
                           eventLine(3, "err", "ERROR: disk full\n") + eventLine(4, "out", "error again\n") +
                           eventLine(5, "out", "Error once more\n") + eventLine(6, "out", "abc and ab\n") +
                           eventLine(7, "out", "say \"quoted\" now\n") + eventLine(8, "out", "STRASSE\n") + eventLine(9, "other", "x\n"));
    root.makeRun(runB, eventLine(1, "out", "world peace\n") + eventLine(2, "err", "ab only\n"));
    // Callers declare the DataRoot before the index they get from here, so the index is destroyed
    // first.
    auto index = std::make_unique<ConsoleIndex>(root.url(), std::nullopt, literalScanOnly);
    // The first run is refreshed before the second, and the cases that span both runs expect its
    // records first. Swapping the two calls would change the order of the record ids.
    index->refresh(runA, 2000, 8'388'608);
    index->refresh(runB, 2000, 8'388'608);
    return index;
}

// Without a session the query covers every run, and the empty stream list does not narrow it by
// stream.
ConsoleQuery textQuery(const QString &text, std::optional<QString> session = std::nullopt, bool caseSensitive = false)
{
    return ConsoleQuery{std::move(session), {}, text, caseSensitive};
}

// One search with what its first page, and optionally its second, must hold. The cases use
// designated initializers, which must follow the order of the fields, so a new field belongs where
// the cases can name it in that order. A field left out keeps its default.
struct QueryCase {
    std::string name = {};
    ConsoleQuery query = {};
    ConsoleDirection direction = ConsoleDirection::forward;
    std::int64_t limit = 100;
    QStringList texts = {};
    bool usesSearchTable = false; // in an index that has the table
    // True when matches remain beyond the page, in which case the page must carry a cursor.
    bool hasNext = false;
    // Follows the page's cursor and checks the next page.
    std::optional<QStringList> nextTexts = {};
};

// Cases that differ in needle length, case, streams, direction and page size. The texts are those
// of makeIndex, so a change there has to be followed here.
std::vector<QueryCase> queryCases()
{
    using Direction = ConsoleDirection;
    // Decodes as UTF-8, and so takes plain literals where a QStringList would need a
    // QStringLiteral for each entry.
    const auto list = [](std::initializer_list<const char *> texts) {
        QStringList result;
        for (const char *text : texts) result.append(QString::fromUtf8(text));
        return result;
    };
    const QString quoted = QStringLiteral("say \"quoted\" now\n");
    const QStringList errors = list({"ERROR: disk full\n", "error again\n", "Error once more\n"});
    const ConsoleQuery wholeRun{runA, {}, QString(), false};
    // The search table is expected only for needles of three scalars or more: "abc" uses it, while
    // "ab", a lone quote and queries without text are scanned. A match counts for the record in
    // which it ends. "world" starts in "hello wor" and ends in "ld\n", so the second record is the
    // hit; "wor" ends inside the first, so the second must not report it again through its prefix.
    return {
        {.name = "TwoScalarsScan", .query = textQuery(QStringLiteral("ab")), .texts = list({"abc and ab\n", "ab only\n"})},
        {.name = "ThreeScalarsUseTheTable", .query = textQuery(QStringLiteral("abc")), .texts = list({"abc and ab\n"}), .usesSearchTable = true},
        {.name = "WordAcrossTwoRecordsIsInTheSecond",
         .query = textQuery(QStringLiteral("world"), runA),
         .texts = list({"ld\n"}),
         .usesSearchTable = true},
        {.name = "WordAcrossAllRuns",
         .query = textQuery(QStringLiteral("world")),
         .texts = list({"ld\n", "world peace\n"}),
         .usesSearchTable = true},
        {.name = "StartOfAJoinedLineIsInTheFirst",
         .query = textQuery(QStringLiteral("hello"), runA),
         .texts = list({"hello wor"}),
         .usesSearchTable = true},
        {.name = "MatchInsideThePrefixIsNotFoundAgain",
         .query = textQuery(QStringLiteral("wor"), runA, true),
         .texts = list({"hello wor"}),
         .usesSearchTable = true},
        {.name = "UpperNeedleFindsEveryCase", .query = textQuery(QStringLiteral("ERROR")), .texts = errors, .usesSearchTable = true},
        {.name = "LowerNeedleFindsEveryCase", .query = textQuery(QStringLiteral("error")), .texts = errors, .usesSearchTable = true},
        {.name = "CaseSensitiveFindsOnlyItsCase",
         .query = textQuery(QStringLiteral("ERROR"), std::nullopt, true),
         .texts = list({"ERROR: disk full\n"}),
         .usesSearchTable = true},
        {.name = "FullCaseFolding", .query = textQuery(QStringLiteral("straße")), .texts = list({"STRASSE\n"}), .usesSearchTable = true},
        {.name = "QuotedNeedle", .query = textQuery(QStringLiteral("\"quoted\"")), .texts = {quoted}, .usesSearchTable = true},
        {.name = "LoneQuote", .query = textQuery(QStringLiteral("\"")), .texts = {quoted}},
        {.name = "AbsentNeedle", .query = textQuery(QStringLiteral("zzz")), .texts = {}, .usesSearchTable = true},
        {.name = "ExactStreams",
         .query = ConsoleQuery{std::nullopt, {QStringLiteral("err")}, QString(), false},
         .texts = list({"ERROR: disk full\n", "ab only\n"})},
        {.name = "StreamsAndText",
         .query = ConsoleQuery{runA, {QStringLiteral("err"), QStringLiteral("other")}, QStringLiteral("disk"), false},
         .texts = list({"ERROR: disk full\n"}),
         .usesSearchTable = true},
        {.name = "ForwardPages",
         .query = wholeRun,
         .limit = 4,
         .texts = list({"hello wor", "ld\n", "ERROR: disk full\n", "error again\n"}),
         .hasNext = true,
         .nextTexts = QStringList{QStringLiteral("Error once more\n"), QStringLiteral("abc and ab\n"), quoted, QStringLiteral("STRASSE\n")}},
        {.name = "BackwardPagesAreAscending",
         .query = wholeRun,
         .direction = Direction::backward,
         .limit = 3,
         .texts = QStringList{quoted, QStringLiteral("STRASSE\n"), QStringLiteral("x\n")},
         .hasNext = true,
         .nextTexts = list({"error again\n", "Error once more\n", "abc and ab\n"})},
        {.name = "BackwardSearch",
         .query = textQuery(QStringLiteral("error")),
         .direction = Direction::backward,
         .limit = 2,
         .texts = list({"error again\n", "Error once more\n"}),
         .usesSearchTable = true,
         .hasNext = true,
         .nextTexts = list({"ERROR: disk full\n"})},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages; otherwise it would fall back to dumping the bytes of the struct.
void PrintTo(const QueryCase &testCase, std::ostream *out)
{
    *out << testCase.name;
}

// The parameter pairs a case with the flag that limits the index to literal scans.
class ConsoleIndexQueryTest : public testing::TestWithParam<std::tuple<QueryCase, bool>> {};

// Checks the page against the case, then the properties that hold for every page, and follows the
// cursor when the case names a second page. A fresh index is built for each parameter, so cases
// cannot affect one another.
TEST_P(ConsoleIndexQueryTest, Search)
{
    const auto &[testCase, literalScanOnly] = GetParam();
    DataRoot root;
    const auto index = makeIndex(root, literalScanOnly);
    // The mode depends on both halves of the parameter: a case that would use the table still
    // reports a literal scan when the index may only scan.
    const ConsoleSearchMode expectedMode = testCase.usesSearchTable && !literalScanOnly ? ConsoleSearchMode::indexedSubstring
                                                                                        : ConsoleSearchMode::literalScan;

    const ConsolePage page = index->search(testCase.query, std::nullopt, testCase.direction, testCase.limit, 65'536);
    EXPECT_EQ(textsOf(page), testCase.texts);
    EXPECT_EQ(page.searchMode, expectedMode);
    EXPECT_EQ(page.nextCursor.has_value(), testCase.hasNext);
    // The generation belongs to the index, not to the query, so an unrelated search with other
    // limits must report the same one.
    EXPECT_EQ(page.generation, index->search(ConsoleQuery(), std::nullopt, ConsoleDirection::forward, 1, 1).generation);
    std::int64_t bytes = 0;
    // The page counts the prefix of a joined record as well as its text, both in UTF-8 bytes.
    // QString::size() would count UTF-16 units and differ for text outside ASCII.
    for (const ConsoleRecord &record : page.records) bytes += record.text.toUtf8().size() + record.searchPrefix.toUtf8().size();
    EXPECT_EQ(page.textBytes, bytes);
    // Ids rise strictly in both directions: a backward page holds the latest matches but still
    // lists them oldest first.
    for (qsizetype i = 1; i < page.records.size(); ++i) EXPECT_LT(page.records[i - 1].id, page.records[i].id);

    if (testCase.nextTexts) {
        ASSERT_TRUE(page.nextCursor);
        // The cursor names the record at the edge where the next page begins. For "error" backward
        // with a limit of 2, the page is "error again", "Error once more"; the cursor stands on
        // "error again", and the next page holds "ERROR: disk full".
        const ConsoleRecord &edge = testCase.direction == ConsoleDirection::forward ? page.records.last() : page.records.first();
        EXPECT_EQ(page.nextCursor->eventID, edge.id);
        EXPECT_EQ(page.nextCursor->direction, testCase.direction);
        const ConsolePage next = index->search(testCase.query, page.nextCursor, testCase.direction, testCase.limit, 65'536);
        EXPECT_EQ(textsOf(next), *testCase.nextTexts);
        EXPECT_EQ(next.searchMode, expectedMode);
    }
}

// Combine crosses each case with false and true, so every case becomes two tests.
INSTANTIATE_TEST_SUITE_P(Cases, ConsoleIndexQueryTest, testing::Combine(testing::ValuesIn(queryCases()), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<QueryCase, bool>> &info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores. The suffix keeps the two tests of a case apart, as in
                             // LoneQuote_indexed and LoneQuote_literalScan.
                             return std::get<0>(info.param).name + (std::get<1>(info.param) ? "_literalScan" : "_indexed");
                         });

// The hit is the record that ends the line, and it brings along the start of that line, so a
// reader can see the whole match.
TEST(ConsoleIndexQueryRulesTest, JoinedLineRecordsCarryTheirPrefix)
{
    DataRoot root;
    const auto index = makeIndex(root, false);
    const ConsolePage page = index->search(textQuery(QStringLiteral("world"), runA), std::nullopt, ConsoleDirection::forward, 10, 0);
    ASSERT_EQ(page.records.size(), 1);
    EXPECT_EQ(page.records.first().searchPrefix, QStringLiteral("hello wor"));
    EXPECT_EQ(page.records.first().sequence, 2);
    // The flag describes the record itself: this one ends its line, although it continues the
    // record before it.
    EXPECT_FALSE(page.records.first().continued);
    // 3 bytes of "ld\n" plus 9 bytes of the prefix "hello wor".
    EXPECT_EQ(page.textBytes, 12);
}

// A cursor is bound to its query, its direction and the generation of the index. Each is changed
// in turn, and each change must give the same error.
TEST(ConsoleIndexQueryRulesTest, StaleCursorsFail)
{
    DataRoot root;
    const auto index = makeIndex(root, false);
    const ConsoleQuery query{runA, {}, QString(), false};
    const ConsolePage page = index->search(query, std::nullopt, ConsoleDirection::forward, 2, 65'536);
    ASSERT_TRUE(page.nextCursor);
    const QString stale = QStringLiteral("Console cursor is stale or belongs to another query");
    EXPECT_EQ(testing_support::errorOf([&] { index->search(textQuery(QStringLiteral("x"), runA), page.nextCursor, ConsoleDirection::forward, 2, 0); }),
              stale);
    EXPECT_EQ(testing_support::errorOf([&] { index->search(query, page.nextCursor, ConsoleDirection::backward, 2, 0); }), stale);
    // With query and direction unchanged the cursor still works after the two refusals. The byte
    // limit differs from that of the first search, so it is not part of what binds the cursor.
    EXPECT_EQ(index->search(query, page.nextCursor, ConsoleDirection::forward, 2, 0).records.size(), 2);

    // The query covers only the other run, yet resetting this one makes the cursor stale, because
    // the generation is shared by the whole index.
    index->reset(runB);
    EXPECT_EQ(testing_support::errorOf([&] { index->search(query, page.nextCursor, ConsoleDirection::forward, 2, 0); }), stale);
    const ConsolePage fresh = index->search(query, std::nullopt, ConsoleDirection::forward, 2, 0);
    EXPECT_NE(fresh.generation, page.generation);
    // The reset removed only the run it named; the records of the queried run are still there.
    EXPECT_EQ(fresh.records.size(), 2);
}

// Needle length and stream count are refused with an error when too large, while the row limit is
// silently clamped. Both sides of each refusal limit are tried.
TEST(ConsoleIndexQueryRulesTest, QueryLimits)
{
    DataRoot root;
    const auto index = makeIndex(root, false);
    EXPECT_EQ(testing_support::errorOf([&] { index->search(textQuery(QString(4097, QLatin1Char('a'))), std::nullopt, ConsoleDirection::forward, 1, 0); }),
              QStringLiteral("Console search supports at most 4,096 Unicode scalars"));
    // ß folds to two scalars, so 4,096 of them fold to too many.
    EXPECT_EQ(testing_support::errorOf([&] { index->search(textQuery(QString(4096, QChar(0xDF))), std::nullopt, ConsoleDirection::forward, 1, 0); }),
              QStringLiteral("Console search supports at most 4,096 Unicode scalars"));
    // Exactly 4,096 scalars that fold to themselves are still accepted, so the limit is inclusive.
    EXPECT_NO_THROW(index->search(textQuery(QString(4096, QLatin1Char('a'))), std::nullopt, ConsoleDirection::forward, 1, 0));
    ConsoleQuery streams;
    // Builds 33 distinct names, one more than allowed; removing the last one below leaves 32,
    // which must pass. The names need not occur in any run.
    for (int i = 0; i < 33; ++i) streams.streams.append(QString::number(i));
    EXPECT_EQ(testing_support::errorOf([&] { index->search(streams, std::nullopt, ConsoleDirection::forward, 1, 0); }),
              QStringLiteral("Select at most 32 exact console streams"));
    streams.streams.removeLast();
    EXPECT_NO_THROW(index->search(streams, std::nullopt, ConsoleDirection::forward, 1, 0));

    // Row limits clamp to 1…500.
    EXPECT_EQ(index->search(ConsoleQuery(), std::nullopt, ConsoleDirection::forward, 0, 0).records.size(), 1);
    // All 11 records, nine of the first run and two of the second, fit on one page: they are fewer
    // than 500 rows, and their text stays far below the smallest byte limit.
    EXPECT_EQ(index->search(ConsoleQuery(), std::nullopt, ConsoleDirection::forward, 10'000, 0).records.size(), 11);
}

// A page stops before the record that would exceed its byte limit, except that its first record is
// returned whatever its size. Without that exception a large record would stop paging for good.
TEST(ConsoleIndexQueryRulesTest, ByteLimitsBoundPagesButAlwaysAdvance)
{
    DataRoot root;
    // With their newlines the texts take 102,401, 6, 40,001 and 30,001 bytes, against a limit of
    // 65,536.
    root.makeRun(runA, eventLine(1, "out", std::string(100 * 1024, 'a') + "\n") + eventLine(2, "out", "small\n") +
                           eventLine(3, "out", std::string(40'000, 'b') + "\n") + eventLine(4, "out", std::string(30'000, 'c') + "\n"));
    ConsoleIndex index(root.url());
    index.refresh(runA, 2000, 8'388'608);
    const ConsoleQuery query{runA, {}, QString(), false};

    const ConsolePage first = index.search(query, std::nullopt, ConsoleDirection::forward, 500, 65'536);
    // The first record alone is over the limit, so it forms a page of its own, uncut.
    ASSERT_EQ(first.records.size(), 1);
    EXPECT_EQ(first.textBytes, 100 * 1024 + 1);
    ASSERT_TRUE(first.nextCursor);

    // A requested byte limit below 64 KiB counts as 64 KiB.
    const ConsolePage second = index.search(query, first.nextCursor, ConsoleDirection::forward, 500, 10);
    // The two records take 40,007 bytes. The next would bring the page to 70,008, above 65,536, so
    // it has to wait for the third page.
    ASSERT_EQ(second.records.size(), 2);
    EXPECT_EQ(second.textBytes, 6 + 40'001);
    ASSERT_TRUE(second.nextCursor);
    const ConsolePage third = index.search(query, second.nextCursor, ConsoleDirection::forward, 500, 10);
    EXPECT_EQ(third.records.size(), 1);
    EXPECT_FALSE(third.nextCursor);
}

// records() returns a record with up to the given number of neighbours on each side, taken from
// the same run only.
TEST(ConsoleIndexQueryRulesTest, RecordsAroundOneRecord)
{
    DataRoot root;
    const auto index = makeIndex(root, false);
    const ConsolePage all = index->search(ConsoleQuery{runA, {}, QString(), false}, std::nullopt, ConsoleDirection::forward, 100, 0);
    ASSERT_EQ(all.records.size(), 9);

    // Two on each side of position 4 gives positions 2 to 6, five records.
    const QList<ConsoleRecord> middle = index->records(all.records[4].id, 2);
    EXPECT_EQ(middle, all.records.mid(2, 5));
    // Nothing comes before the first record, so only the record and the two after it are returned;
    // the missing side is not made up on the other.
    const QList<ConsoleRecord> start = index->records(all.records[0].id, 2);
    EXPECT_EQ(start, all.records.mid(0, 3));
    const QList<ConsoleRecord> end = index->records(all.records[8].id, 500);
    EXPECT_EQ(end, all.records); // context clamps to 100; the other run stays out
    // A negative context counts as zero and leaves the record alone.
    EXPECT_EQ(index->records(all.records[4].id, -3), all.records.mid(4, 1));
    // An unknown id gives an empty list, not an error.
    EXPECT_TRUE(index->records(999'999, 2).isEmpty());
}

// Names come sorted, not in the order in which the journal first uses them, which is out, err,
// other. The flag tells whether the limit cut the list: 2 of 3 names sets it, 3 of 3 does not.
TEST(ConsoleIndexQueryRulesTest, StreamsOfARun)
{
    DataRoot root;
    const auto index = makeIndex(root, false);
    EXPECT_EQ(index->streams(runA, 2), (ConsoleStreamList{{QStringLiteral("err"), QStringLiteral("other")}, true}));
    EXPECT_EQ(index->streams(runA, 3), (ConsoleStreamList{{QStringLiteral("err"), QStringLiteral("other"), QStringLiteral("out")}, false}));
    // A limit of 0 is raised to 1, so the result is one name and a set flag.
    EXPECT_EQ(index->streams(runA, 0), (ConsoleStreamList{{QStringLiteral("err")}, true}));
    // An unknown run gives the default value: no names and nothing cut off.
    EXPECT_EQ(index->streams(QStringLiteral("none"), 5), ConsoleStreamList());
}

// History lists the newest runs first, narrowed by a filter, and its cursors are bound to the
// filter and the generation as search cursors are.
TEST(ConsoleIndexQueryRulesTest, HistoryFiltersAndPages)
{
    DataRoot root;
    // Writes one run. A null createdAt removes the key from the metadata, which stands for a run
    // whose start was not recorded.
    const auto run = [&](const QString &id, const char *createdAt, const char *status) {
        nlohmann::json metadata = runMetadata(id);
        if (createdAt) {
            metadata["createdAt"] = createdAt;
        } else {
            metadata.erase("createdAt");
        }
        metadata["status"] = status;
        metadata["targetID"] = "T";
        root.writeMetadata(id, metadata);
        root.writeJournal(id, eventLine(1, "out", "x\n"));
    };
    // Covers the awkward orders: r3 and r5 share a time, r4 has none, r2 is the newest but has
    // another status, and the names do not follow the times.
    run(QStringLiteral("r1"), "2024-01-01T00:00:00Z", "failed");
    run(QStringLiteral("r2"), "2024-01-03T00:00:00Z", "exited");
    run(QStringLiteral("r3"), "2024-01-02T00:00:00Z", "failed");
    run(QStringLiteral("r4"), nullptr, "failed");
    run(QStringLiteral("r5"), "2024-01-02T00:00:00Z", "failed");
    ConsoleIndex index(root.url());
    index.refreshHistory(std::nullopt, 100, 100);

    const auto ids = [](const ConsoleHistoryPage &page) {
        QStringList list;
        for (const ConsoleSessionSummary &summary : page.sessions) list.append(summary.id);
        return list;
    };
    const ConsoleHistoryQuery failed{std::nullopt, std::nullopt, QStringLiteral("failed"), std::nullopt};
    const ConsoleHistoryPage first = index.history(failed, std::nullopt, 2);
    // r2 is filtered out by its status. Of the two runs with equal times, r5 comes before r3.
    EXPECT_EQ(ids(first), (QStringList{QStringLiteral("r5"), QStringLiteral("r3")}));
    ASSERT_TRUE(first.nextCursor);
    EXPECT_EQ(first.nextCursor->createdAt, QStringLiteral("2024-01-02T00:00:00Z"));
    const ConsoleHistoryPage second = index.history(failed, first.nextCursor, 2);
    // The run without a time comes last. The page is full with two runs, but nothing follows, so
    // it has no cursor.
    EXPECT_EQ(ids(second), (QStringList{QStringLiteral("r1"), QStringLiteral("r4")}));
    EXPECT_FALSE(second.nextCursor);
    EXPECT_EQ(ids(index.history(ConsoleHistoryQuery(), std::nullopt, 10)),
              (QStringList{QStringLiteral("r2"), QStringLiteral("r5"), QStringLiteral("r3"), QStringLiteral("r1"), QStringLiteral("r4")}));
    EXPECT_TRUE(index.history(ConsoleHistoryQuery{QStringLiteral("other"), std::nullopt, std::nullopt, std::nullopt}, std::nullopt, 10)
                    .sessions.isEmpty());

    // This cursor came from the filtered list, so the unfiltered query must refuse it.
    EXPECT_EQ(testing_support::errorOf([&] { index.history(ConsoleHistoryQuery(), first.nextCursor, 2); }),
              QStringLiteral("History cursor is stale or belongs to another query"));
    // Resetting without a run clears the whole index. The old cursor is stale, and a new query
    // finds nothing, since no refresh has followed.
    index.reset(std::nullopt);
    EXPECT_EQ(testing_support::errorOf([&] { index.history(failed, first.nextCursor, 2); }),
              QStringLiteral("History cursor is stale or belongs to another query"));
    EXPECT_TRUE(index.history(failed, std::nullopt, 2).sessions.isEmpty());
}

// createdAt is only exact to the second here, so it cannot order runs that start together. Ties
// are settled by the order in which the index first recorded the runs, latest first.
TEST(ConsoleIndexQueryRulesTest, RunsOfOneSecondFollowTheOrderTheIndexRecordedThem)
{
    DataRoot root;
    const auto run = [&](const QString &id, const char *createdAt) {
        nlohmann::json metadata = runMetadata(id);
        metadata["createdAt"] = createdAt;
        root.writeMetadata(id, metadata);
        root.writeJournal(id, eventLine(1, "out", "x\n"));
    };
    // Three runs of one second recorded in an order their identifiers do not follow, between a run of
    // the second before and one of the second after.
    const QStringList sameSecond{QStringLiteral("m"), QStringLiteral("c"), QStringLiteral("x")};
    for (const QString &id : sameSecond) run(id, "2024-05-01T10:00:00Z");
    run(QStringLiteral("z"), "2024-05-01T09:59:59Z");
    run(QStringLiteral("a"), "2024-05-01T10:00:01Z");
    // Recorded as m, c, x, the three appear as x, c, m. Sorting by name would give c, m, x or x,
    // m, c, so neither direction could pass by chance.
    const QStringList newestFirst{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("z")};
    const auto ids = [](const ConsoleHistoryPage &page) {
        QStringList list;
        for (const ConsoleSessionSummary &summary : page.sessions) list.append(summary.id);
        return list;
    };
    // Page by page, one run each: the cursor continues inside the second.
    const auto paged = [&](ConsoleIndex &index) {
        // The size check ends the loop if a cursor fails to advance: with five runs it stops at
        // six entries, and the comparison fails instead of the test hanging.
        QStringList list;
        std::optional<ConsoleHistoryCursor> cursor;
        do {
            const ConsoleHistoryPage page = index.history(ConsoleHistoryQuery(), cursor, 1);
            list += ids(page);
            cursor = page.nextCursor;
        } while (cursor && list.size() <= newestFirst.size());
        return list;
    };
    {
        // Refreshing the three runs one by one fixes their recorded order before refreshHistory
        // sees them. The scope closes this index before the file is opened again.
        ConsoleIndex index(root.url());
        for (const QString &id : sameSecond) index.refresh(id, 100, 65'536);
        index.refreshHistory(std::nullopt, 100, 100); // indexes z and a, refreshes the others in name order
        EXPECT_EQ(ids(index.history(ConsoleHistoryQuery(), std::nullopt, 10)), newestFirst);
        EXPECT_EQ(paged(index), newestFirst);
        const ConsoleHistoryPage two = index.history(ConsoleHistoryQuery(), std::nullopt, 2);
        ASSERT_TRUE(two.nextCursor);
        // The first two runs are a and x, so the cursor stands inside the shared second. The rest
        // must be c, m, z, with neither c nor m skipped or repeated.
        EXPECT_EQ(ids(index.history(ConsoleHistoryQuery(), two.nextCursor, 10)), newestFirst.mid(2));
    }
    // The order is kept in the file: opened again and refreshed, the index lists the same.
    ConsoleIndex reopened(root.url());
    // This refresh meets runs that are already recorded and must not give them new places in the
    // order.
    reopened.refreshHistory(std::nullopt, 100, 100);
    EXPECT_EQ(ids(reopened.history(ConsoleHistoryQuery(), std::nullopt, 10)), newestFirst);
    EXPECT_EQ(paged(reopened), newestFirst);
}

// Writes metadata with many fields set and checks how they reach the summary, including one of the
// wrong type.
TEST(ConsoleIndexQueryRulesTest, SummaryOfARun)
{
    DataRoot root;
    const QString id = QStringLiteral("run-s");
    nlohmann::json metadata = runMetadata(id, true);
    // The build is a number on purpose, where the summary takes only text.
    metadata.update({{"kind", "run"},
                     {"container", "/p/App.xcodeproj"},
                     {"targetID", "T1"},
                     {"targetName", "App"},
                     {"scheme", "App"},
                     {"configuration", "Debug"},
                     {"deviceName", "Mac"},
                     {"bundleID", "com.example.app"},
                     {"version", "1.0"},
                     {"build", 7},
                     {"lastMessage", "done"},
                     {"cleanupVerified", true},
                     {"buildAttempt", (root.path() + QStringLiteral("/build-attempts/A1")).toStdString()}});
    root.writeMetadata(id, metadata);
    root.writeJournal(id, eventLine(1, "out", "x\n"));
    QDir().mkpath(root.path() + QStringLiteral("/build-attempts/A1"));
    ConsoleIndex index(root.url());
    // The metadata is already on disk, but summary() has nothing to return until the run has been
    // indexed.
    EXPECT_EQ(index.summary(id), std::nullopt);
    index.refresh(id, 10, 0);

    const std::optional<ConsoleSessionSummary> summary = index.summary(id);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->directory, index.sessionDirectory(id));
    EXPECT_EQ(summary->kind, QStringLiteral("run"));
    EXPECT_EQ(summary->status, QStringLiteral("exited"));
    EXPECT_EQ(summary->bundleIdentifier, QStringLiteral("com.example.app"));
    EXPECT_EQ(summary->buildNumber, std::nullopt); // not text
    EXPECT_EQ(summary->cleanupVerified, true);
    EXPECT_EQ(summary->captureError, std::nullopt);
    EXPECT_EQ(summary->buildAttemptURL, fileLocation(root.path() + QStringLiteral("/build-attempts/A1"), true));
    EXPECT_EQ(summary->coverage, index.coverage(id));
    // The whole metadata is kept as JSON, so a value the summary leaves out, such as the numeric
    // build, can still be found there.
    EXPECT_EQ(summary->metadataJSON, QString::fromUtf8(platform::writeJson(metadata)));
}

// A build attempt recorded below the sandboxed data folder is looked up at the same relative place
// below the storage root. It is moved only if the result exists and stays inside that root;
// otherwise the recorded path is returned unchanged.
TEST(ConsoleIndexQueryRulesTest, BuildAttemptsOfTheSandboxedDataRootMoveOnlyWithinTheStorageRoot)
{
    DataRoot root;
    // The expected locations are built on the canonical path, with symbolic links resolved, so
    // they can differ in spelling from root.path().
    const QString storage = QFileInfo(root.path()).canonicalFilePath();
    QDir().mkpath(root.path() + QStringLiteral("/build-attempts/A1"));
    const QString sandboxed = QStringLiteral("/Users/me/Library/Containers/com.zembra.Orvane/Data/Library/Application Support/Orvane/");
    struct Case {
        QString recorded;
        QUrl expected;
    };
    // In the second case "./x/.." cancels out and leaves build-attempts/A1, although no folder x
    // exists. In the fourth, "build-attempts/../.." climbs to the parent of the root, and the rest
    // names its sibling. The last two are a target that is absent and a path outside the sandboxed
    // folder.
    const std::vector<Case> cases{
        {sandboxed + QStringLiteral("build-attempts/A1"), fileLocation(storage + QStringLiteral("/build-attempts/A1"), true)},
        {sandboxed + QStringLiteral("build-attempts/./x/../A1"), fileLocation(storage + QStringLiteral("/build-attempts/A1"), true)},
        // Leaving the storage root is refused, even when the place exists: the path stays as recorded.
        {sandboxed + QStringLiteral("../") + QFileInfo(storage).fileName() + QStringLiteral("-x"),
         QUrl::fromLocalFile(sandboxed + QStringLiteral("../") + QFileInfo(storage).fileName() + QStringLiteral("-x"))},
        {sandboxed + QStringLiteral("build-attempts/../../") + QFileInfo(storage).fileName() + QStringLiteral("-x"),
         QUrl::fromLocalFile(sandboxed + QStringLiteral("build-attempts/../../") + QFileInfo(storage).fileName() + QStringLiteral("-x"))},
        {sandboxed + QStringLiteral("build-attempts/missing"), QUrl::fromLocalFile(sandboxed + QStringLiteral("build-attempts/missing"))},
        {QStringLiteral("/nowhere/A1"), QUrl::fromLocalFile(QStringLiteral("/nowhere/A1"))},
    };
    // A sibling of the storage root whose name extends it must not pass for a place inside it.
    QDir().mkpath(storage + QStringLiteral("-x"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const QString id = QStringLiteral("run-") + QString::number(i);
        nlohmann::json metadata = runMetadata(id);
        metadata["buildAttempt"] = cases[i].recorded.toStdString();
        root.writeMetadata(id, metadata);
        // An empty journal is enough: the run is still indexed and gets a summary from its
        // metadata.
        root.writeJournal(id, QByteArray());
    }
    ConsoleIndex index(root.url());
    index.refreshHistory(std::nullopt, 100, 10);
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(index.summary(QStringLiteral("run-") + QString::number(i))->buildAttemptURL, cases[i].expected)
            << cases[i].recorded.toStdString();
    // The sibling folder lies outside the storage root, so it is removed here explicitly.
    QDir(storage + QStringLiteral("-x")).removeRecursively();
}

} // namespace

// The trigram tokenizer stops reading a text at a NUL; the search table holds a blank there instead,
// while the record keeps its bytes.
TEST(ConsoleIndexQueryRulesTest, TextAfterANulIsFound)
{
    // The length is given because a plain literal would end at the NUL: 3 + 1 + 9 + 1 = 14 bytes.
    const std::string withNul("abc\0needlebbb\n", 14);
    for (const bool literalScanOnly : {false, true}) {
        SCOPED_TRACE(literalScanOnly ? "literal scan" : "search table");
        DataRoot root;
        // The second record shares only "needle" with the first, so finding exactly one record
        // shows that the whole needle was compared.
        root.makeRun(runA, eventLine(1, "out", withNul) + eventLine(2, "out", "needle elsewhere\n"));
        ConsoleIndex index(root.url(), std::nullopt, literalScanOnly);
        index.refresh(runA, 2000, 8'388'608);
        struct Case {
            QString text;
            bool caseSensitive;
            std::optional<QString> session;
        };
        // Covers both letter cases, one run and all runs, and a needle that itself contains the
        // NUL, for which the length is again given.
        for (const Case &c : {Case{QStringLiteral("needlebbb"), false, runA}, Case{QStringLiteral("NEEDLEBBB"), false, std::nullopt},
                              Case{QStringLiteral("needlebbb"), true, std::nullopt}, Case{QString::fromUtf8("c\0ne", 4), false, runA}}) {
            const ConsolePage page = index.search(ConsoleQuery{c.session, {}, c.text, c.caseSensitive}, std::nullopt,
                                                  ConsoleDirection::backward, 10, 65'536);
            ASSERT_EQ(page.records.size(), 1) << c.text.toStdString();
            // The returned text must hold the original NUL and not the blank that stands for it in
            // the search table.
            EXPECT_EQ(page.records.first().text, QString::fromUtf8(withNul.data(), qsizetype(withNul.size())));
        }
    }
}
