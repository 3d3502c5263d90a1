// Search paging over 20,000 records in three pagedRuns whose records interleave, with lines written in two
// and three records: every page and cursor of the index is compared with those of the queries of
// schema version 2 (each page's matches found through "id IN (all matches of the search table)"),
// kept here as the reference and run on a copy of the same records in that version's layout.
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace orvane;
using namespace console_test;

namespace {

// Record number g belongs to run g % 3, so the position in this list decides which records a run
// gets. The tests use the middle entry for their queries of one run.
const QStringList pagedRuns{QStringLiteral("run-a"), QStringLiteral("run-b"), QStringLiteral("run-c")};
// The total over the three runs, not the size of one run. The expected match counts at the end of
// the paging test are derived from it.
constexpr int recordCount = 20'000;

// The records of run `r`: every record holds "item" in some case; "gamma" is in 1 % of them, "zebra"
// in 0.1 %, "unicorn" in one; "Straße" and "STRASSE" fold alike. Every tenth line is written in two
// or three records, some cut inside a needle, so the match begins in the record's prefix, and some
// right after one ("omega"), which only the record that holds it finds.
QByteArray journalOf(int r)
{
    QByteArray journal;
    // Sequences start again at 1 in each run, so they are unique within a run and not across runs,
    // as UNIQUE(session_id, sequence) below requires.
    std::int64_t sequence = 0;
    const auto add = [&](const std::string &stream, const std::string &text, bool continued) {
        journal += eventLine(++sequence, stream, text, continued);
    };
    // g counts records over all runs: it starts at r and moves on by three for each record
    // written, including the later records of a split line. Each g below recordCount is thus used
    // once, and the three journals together hold exactly recordCount records.
    for (int g = r; g < recordCount;) {
        // Steps of three keep g % 3 equal to r, so a run has one spelling throughout: "Item" in
        // run-a, "ITEM" in run-b, "item" in run-c. A folded search for "item" has to find all
        // three.
        const std::string item = g % 3 == 0 ? "Item" : g % 3 == 1 ? "ITEM" : "item";
        std::string words = item + " " + std::to_string(g) + " of run " + std::to_string(r) + " ";
        // 13, 213, 413 and so on get "GAMMA", 113, 313 and so on get "Gamma". A case-sensitive
        // search for "GAMMA" therefore finds half of what the folded one finds.
        if (g % 100 == 13) words += g % 200 == 13 ? "GAMMA ray " : "Gamma ray ";
        if (g % 1000 == 501) words += "Zebra crossing ";
        if (g == 12'345) words += "the one Unicorn ";
        if (g % 100 == 37) words += "Straße ";
        if (g % 100 == 87) words += "STRASSE ";
        if (g % 250 == 3) words += "say \"hi\" ";
        const std::string stream = g % 5 == 0 ? "err" : "out";
        // The margin of nine keeps the numbers used by a split line below recordCount: 19,987 may
        // be split, while 19,997 is written as a plain line. Without it the journals could hold
        // more records than the tests count on.
        if (g % 10 == 7 && g + 3 * int(pagedRuns.size()) < recordCount) {
            // One line in several records of one stream, each with its own "item": a needle cut by the
            // record boundary is found in the record where it ends.
            // "omega" ends where the next record's prefix ends. The Kelvin sign folds to "k", two bytes
            // shorter, so a prefix's folded length differs from its own.
            const std::string kelvin = "\u212A";
            // Chosen from the number of the line's first record, before g moves on. For g = 1007
            // the record ends in "Gam" and the next begins with "ma ", so "gamma" is complete only
            // across the boundary. For g = 507 "Omega" is complete before it.
            const std::string cut = g % 1000 == 7     ? "Maße " + kelvin + " Gam"
                                    : g % 1000 == 507 ? "Maße " + kelvin + " Omega"
                                    : g % 10'000 == 1017 ? "Zeb"
                                                         : "";
            // The completing half goes at the very start of the next record, before its "item",
            // since text in between would break the needle. After "Omega" nothing is added, so the
            // next record has that word in its prefix alone.
            const std::string rest = g % 1000 == 7 ? "ma " : cut == "Zeb" ? "ra " : "";
            // The unfinished record has no newline and is marked as continued; the last record of
            // the line carries the newline and false.
            add(stream, words + cut, true);
            g += int(pagedRuns.size());
            if (g % 30 == 27) {
                add(stream, rest + item + " " + std::to_string(g) + " middle ", true);
                g += int(pagedRuns.size());
                add(stream, item + " " + std::to_string(g) + " end\n", false);
            } else {
                add(stream, rest + item + " " + std::to_string(g) + " end\n", false);
            }
        } else {
            add(stream, words + "\n", false);
        }
        g += int(pagedRuns.size());
    }
    return journal;
}

// Reads a column by its byte length, so a value with a NUL inside comes back whole, and a NULL
// column becomes an empty string. The text is requested before the length because
// sqlite3_column_bytes then reports the size of that UTF-8 form.
std::string columnText(sqlite3_stmt *statement, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return std::string(bytes ? bytes : "", size_t(sqlite3_column_bytes(statement, column)));
}

// The index of schema version 2 over the same records (same ids): its folded column, its search
// table with positions kept in step by triggers, and its queries.
class Version2Reference {
public:
    // Copies the finished contents of the index file `from` into a new database at `path`. The
    // copy is made once, here, so `from` must already hold all its records. With searchTable false
    // the reference has no trigram table and finds text by scanning.
    Version2Reference(const QString &path, const QString &from, bool searchTable) : m_raw(path), m_searchTable(searchTable)
    {
        m_raw.execute("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL,"
                      " sequence INTEGER NOT NULL, file_offset INTEGER NOT NULL, received_at TEXT NOT NULL,"
                      " stream TEXT NOT NULL, text TEXT NOT NULL, prefix TEXT NOT NULL, folded TEXT NOT NULL,"
                      " prefix_count INTEGER NOT NULL, folded_prefix_count INTEGER NOT NULL, continued INTEGER NOT NULL,"
                      " UNIQUE(session_id,file_offset), UNIQUE(session_id,sequence));"
                      "CREATE INDEX event_session_order ON events(session_id,id);"
                      "CREATE INDEX event_session_stream_order ON events(session_id,stream,id);");
        // The search table reads its content from events and keeps no text of its own, so the
        // trigger has to exist before the rows are copied, or they would never be indexed. The
        // reference only inserts, hence no trigger for updates or deletes. Case-sensitive trigrams
        // suffice because the column is already folded.
        if (m_searchTable)
            m_raw.execute("CREATE VIRTUAL TABLE event_search USING fts5(folded,content='events',content_rowid='id',"
                          "tokenize='trigram case_sensitive 1');"
                          "CREATE TRIGGER event_search_insert AFTER INSERT ON events BEGIN"
                          "  INSERT INTO event_search(rowid,folded) VALUES(new.id,new.folded); END;");
        RawDatabase source(from);
        sqlite3_stmt *rows = nullptr;
        sqlite3_prepare_v2(source.handle(),
                           "SELECT id,session_id,sequence,file_offset,received_at,stream,text,prefix,prefix_count,"
                           "folded_prefix_count,continued FROM events ORDER BY id",
                           -1, &rows, nullptr);
        sqlite3_stmt *insert = nullptr;
        // The parameters follow this column list, not that of the SELECT: folded is inserted as
        // the ninth value, so the columns after it move by one more place.
        sqlite3_prepare_v2(m_raw.handle(),
                           "INSERT INTO events(id,session_id,sequence,file_offset,received_at,stream,text,prefix,folded,"
                           "prefix_count,folded_prefix_count,continued) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)",
                           -1, &insert, nullptr);
        // One transaction for the whole copy; otherwise each of the 20,000 inserts would be
        // committed by itself.
        m_raw.execute("BEGIN");
        while (sqlite3_step(rows) == SQLITE_ROW) {
            const std::string prefix = columnText(rows, 7);
            const std::string text = columnText(rows, 6);
            // Prefix and text are folded apart and then joined, so the boundary between them falls
            // exactly at the folded length of the prefix. The search below relies on that when it
            // skips the front of the column.
            const std::string folded = consoleCaseFold(prefix) + consoleCaseFold(text);
            // The id is copied rather than assigned anew, because pages are compared by id and
            // cursors refer to ids.
            sqlite3_bind_int64(insert, 1, sqlite3_column_int64(rows, 0));
            // Result columns count from 0 and parameters from 1, hence column + 1.
            // SQLITE_TRANSIENT makes SQLite copy the bytes, as value is gone before the statement
            // is stepped.
            for (int column : {1, 4, 5, 6, 7}) {
                const std::string value = columnText(rows, column);
                sqlite3_bind_text(insert, column + 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
            }
            sqlite3_bind_int64(insert, 3, sqlite3_column_int64(rows, 2));
            sqlite3_bind_int64(insert, 4, sqlite3_column_int64(rows, 3));
            sqlite3_bind_text(insert, 9, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
            // Here the shift is two: one for counting from 1 and one for folded, which sits at
            // parameter 9. Result column 8, prefix_count, goes to parameter 10.
            for (int column : {8, 9, 10}) sqlite3_bind_int64(insert, column + 2, sqlite3_column_int64(rows, column));
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(m_raw.handle());
            // Makes the statement ready for the next row. Old bindings survive a reset, which does
            // no harm because all twelve are set again for each row.
            sqlite3_reset(insert);
        }
        m_raw.execute("COMMIT");
        // Both statements are finalized before `source` goes out of scope and while m_raw is still
        // open.
        sqlite3_finalize(insert);
        sqlite3_finalize(rows);
    }

    // The search of version 2, step by step: the same conditions, one statement, the same page rules.
    ConsolePage search(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction,
                       std::int64_t rowLimit, std::int64_t byteLimit, const QString &generation) const
    {
        const std::string text = query.text.toStdString();
        const std::string folded = consoleCaseFold(text);
        // Placeholders are numbered by position, so each condition's values must be appended to
        // bindings in the order in which the conditions are joined. Adding one without the other
        // shifts all later values.
        std::vector<std::string> conditions;
        std::vector<std::pair<bool, std::string>> bindings; // (is integer, value)
        if (query.sessionID) {
            conditions.emplace_back("e.session_id=?");
            bindings.emplace_back(false, query.sessionID->toStdString());
        }
        if (!query.streams.isEmpty()) {
            std::string marks;
            for (qsizetype i = 0; i < query.streams.size(); ++i) marks += i ? ",?" : "?";
            conditions.push_back("e.stream IN (" + marks + ")");
            for (const QString &stream : query.streams) bindings.emplace_back(false, stream.toStdString());
        }
        // A trigram table cannot answer needles shorter than three characters, so "em" is scanned
        // for. The length is taken after folding, the form in which the needle is looked up. A
        // needle with a NUL is scanned for as well.
        const bool useSearchTable = m_searchTable && scalarCount(folded) >= 3 && folded.find('\0') == std::string::npos;
        if (!text.empty()) {
            if (useSearchTable) {
                // Quoting turns the needle into one FTS5 phrase, so operators and punctuation in
                // it are plain text. Inner quotes are doubled: the needle "hi" with its quotes
                // becomes """hi""".
                std::string phrase = "\"";
                for (const char c : folded) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
                phrase += '"';
                // This only narrows the candidates. The table is folded and covers the whole
                // prefix, so it also returns records that differ in case or match in the prefix
                // alone; the instr condition below removes them.
                conditions.emplace_back("e.id IN (SELECT rowid FROM event_search WHERE event_search MATCH ?)");
                bindings.emplace_back(false, phrase);
            }
            // Needle, column and prefix count must be of the same form. The Kelvin sign takes
            // three bytes as written and one when folded, so a count of the other form would start
            // the comparison at the wrong byte.
            const std::string &needle = query.caseSensitive ? text : folded;
            const std::string column = query.caseSensitive ? "(e.prefix || e.text)" : "e.folded";
            const std::string countColumn = query.caseSensitive ? "e.prefix_count" : "e.folded_prefix_count";
            // The comparison starts needle length minus one bytes before the end of the prefix, so
            // a match must reach into the record's own text. With "omega" (5 bytes) and a prefix
            // of 20 bytes ending in it, it starts at byte 17 and sees "mega", no match; "gam"
            // followed by "ma" is still found. max(1, …) covers prefixes shorter than the needle,
            // and the casts to BLOB make the positions count bytes.
            conditions.push_back("instr(substr(CAST(" + column + " AS BLOB),max(1," + countColumn + "-?+2)),CAST(? AS BLOB))>0");
            // The first placeholder of that condition is the needle's length in bytes, the second
            // the needle itself.
            bindings.emplace_back(true, std::to_string(needle.size()));
            bindings.emplace_back(false, needle);
        }
        if (cursor) {
            // The cursor names the last record already delivered, so the comparison excludes it;
            // with >= or <= it would appear on two pages.
            conditions.emplace_back(direction == ConsoleDirection::forward ? "e.id > ?" : "e.id < ?");
            bindings.emplace_back(true, std::to_string(cursor->eventID));
        }
        std::string sql = "SELECT e.id,e.session_id,e.sequence,e.file_offset,e.received_at,e.stream,e.text,e.prefix,e.continued FROM events e ";
        for (size_t i = 0; i < conditions.size(); ++i) sql += (i ? " AND " : "WHERE ") + conditions[i];
        sql += std::string(" ORDER BY e.id ") + (direction == ConsoleDirection::forward ? "ASC" : "DESC") + " LIMIT ?";
        // One row more than the page may hold: with a limit of 250, the arrival of row 251 shows
        // that there is a next page. If it doesn't arrive, the page has no cursor.
        bindings.emplace_back(true, std::to_string(rowLimit + 1));

        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_raw.handle(), sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_raw.handle());
        for (size_t i = 0; i < bindings.size(); ++i) {
            // Integers were kept as text in bindings and are turned back here, so that SQLite
            // compares ids and computes the start position with numbers.
            if (bindings[i].first) sqlite3_bind_int64(statement, int(i) + 1, std::stoll(bindings[i].second));
            else sqlite3_bind_text(statement, int(i) + 1, bindings[i].second.data(), int(bindings[i].second.size()), SQLITE_TRANSIENT);
        }
        ConsolePage page;
        page.generation = generation;
        page.searchMode = useSearchTable && !text.empty() ? ConsoleSearchMode::indexedSubstring : ConsoleSearchMode::literalScan;
        const QString signature = ConsoleIndex::querySignature(query);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ConsoleRecord record;
            record.id = sqlite3_column_int64(statement, 0);
            record.sessionID = QString::fromStdString(columnText(statement, 1));
            record.sequence = sqlite3_column_int64(statement, 2);
            record.fileOffset = sqlite3_column_int64(statement, 3);
            record.receivedAt = QString::fromStdString(columnText(statement, 4));
            record.stream = QString::fromStdString(columnText(statement, 5));
            record.text = QString::fromStdString(columnText(statement, 6));
            record.searchPrefix = QString::fromStdString(columnText(statement, 7));
            record.continued = sqlite3_column_int64(statement, 8) != 0;
            const std::int64_t size = record.size();
            // The byte limit applies from the second record on. A single record larger than the
            // limit still makes a page of its own; otherwise the page would be empty and paging
            // could not advance.
            if (page.records.size() >= rowLimit || (!page.records.isEmpty() && page.textBytes + size > byteLimit)) {
                // The cursor points to the last record kept, not to the one that didn't fit, which
                // the next page fetches again. It is taken in walking order, so for a backward
                // page last() is the smallest id, and this has to happen before the reversal
                // below.
                page.nextCursor = ConsoleCursor{generation, page.records.last().id, direction, signature};
                break;
            }
            page.textBytes += size;
            page.records.append(std::move(record));
        }
        sqlite3_finalize(statement);
        // Backward pages are read from the highest id down, then turned round, so a page lists its
        // records in ascending order in either direction.
        if (direction == ConsoleDirection::backward) std::reverse(page.records.begin(), page.records.end());
        return page;
    }

private:
    RawDatabase m_raw;
    // False beside the literal index, so that both sides report the same search mode.
    bool m_searchTable;
};

// Both kinds of index over the same journals, ingested a few hundred records of each run in turn so
// that the pagedRuns' record ids interleave, and a version-2 reference beside each.
class PagingFixture : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = new DataRoot;
        for (int r = 0; r < int(pagedRuns.size()); ++r) s_root->makeRun(pagedRuns[r], journalOf(r), true);
        // The flag doubles as the array position: 0 is the index with the search table, 1 the one
        // that scans.
        for (const bool literal : {false, true}) {
            const QString file = s_root->path() + (literal ? QStringLiteral("/literal.sqlite") : QStringLiteral("/indexed.sqlite"));
            auto index = std::make_unique<ConsoleIndex>(s_root->url(), QUrl::fromLocalFile(file), literal);
            for (bool more = true; more;) {
                more = false;
                // refresh stands before `|| more` on purpose. The other way round, the first run
                // with more to read would keep the remaining runs from being refreshed in that
                // round, and the runs would be ingested one after another instead of interleaved.
                for (const QString &run : pagedRuns) more = index->refresh(run, 300, 8'388'608).moreAvailable || more;
            }
            // Built after the loop because the constructor copies the records as they are at that
            // moment. The copy is a separate file beside the index.
            s_references[literal] = new Version2Reference(file + QStringLiteral(".v2"), file, !literal);
            // Ownership passes to the static array, and TearDownTestSuite deletes the index.
            s_indexes[literal] = index.release();
        }
    }
    static void TearDownTestSuite()
    {
        // The databases lie under the data root's path, so references and indexes are destroyed
        // before s_root.
        for (int i = 0; i < 2; ++i) {
            delete s_references[i];
            delete s_indexes[i];
        }
        delete s_root;
    }

    // Built once and shared by the tests of the suite, which only query them; a test that changed
    // an index would spoil its match with the reference for the others.
    static inline DataRoot *s_root = nullptr;
    static inline ConsoleIndex *s_indexes[2] = {};
    static inline Version2Reference *s_references[2] = {};
};

struct PagingCase {
    // Also the key under which the matches are counted, so names must be unique. The checks at the
    // end look the counts up by the same words, and a name changed in one place only would read as
    // 0.
    const char *name;
    const char *text;
    bool caseSensitive = false;
    QStringList streams = {};
};

std::vector<std::int64_t> idsOf(const ConsolePage &page)
{
    std::vector<std::int64_t> ids;
    for (const ConsoleRecord &record : page.records) ids.push_back(record.id);
    return ids;
}

using ConsoleIndexPagingTest = PagingFixture;

TEST_F(ConsoleIndexPagingTest, PagesAndCursorsAreThoseOfTheVersion2Queries)
{
    // Checked first and with ASSERT, because the match counts at the end mean nothing if records
    // are lacking.
    std::int64_t total = 0;
    for (const QString &run : pagedRuns) total += s_indexes[0]->coverage(run).eventCount;
    ASSERT_EQ(total, recordCount);

    const std::vector<PagingCase> cases = {
        {"every record", "item"},
        {"one in a hundred", "gamma"},
        {"one in a hundred, case-sensitive", "GAMMA", true},
        {"one in a hundred, folded", "STRASSE"},
        {"one in a thousand", "Zebra"},
        {"one record", "unicorn"},
        {"a match that ends where the next record's prefix ends", "OMEGA"},
        {"quotes", "\"hi\""},
        {"a stream", "gamma", false, {QStringLiteral("err")}},
        {"two scalars", "em"},
        {"no text", ""},
    };
    std::map<std::string, std::int64_t> allRunMatches;
    for (const bool literal : {false, true}) {
        ConsoleIndex &index = *s_indexes[literal];
        const Version2Reference &reference = *s_references[literal];
        // Taken from a page of one record, as the reference cannot know the generation of the
        // index and needs it to build cursors that compare equal.
        const QString generation = index.search(ConsoleQuery(), std::nullopt, ConsoleDirection::forward, 1, 1).generation;
        for (const PagingCase &c : cases) {
            // One run adds the session condition; an empty scope leaves it out and searches the
            // interleaved ids of all three.
            for (const std::optional<QString> &scope : {std::optional<QString>(pagedRuns[1]), std::optional<QString>()}) {
                const ConsoleQuery query{scope, c.streams, QString::fromUtf8(c.text), c.caseSensitive};
                for (const ConsoleDirection direction : {ConsoleDirection::backward, ConsoleDirection::forward}) {
                    SCOPED_TRACE(std::string(c.name) + (scope ? ", one run" : ", all pagedRuns") +
                                 (direction == ConsoleDirection::forward ? ", forward" : ", backward") +
                                 (literal ? ", literal scan" : ", search table"));
                    // To the far end, page by page; the matches come in order, each once.
                    std::optional<ConsoleCursor> cursor;
                    std::vector<std::int64_t> seen;
                    int pages = 0;
                    // The body runs before the cursor is tested, so a query without matches still
                    // has its one empty page compared. "item" over all runs takes at least 80
                    // pages, 20,000 records at 250 each.
                    do {
                        const ConsolePage page = index.search(query, cursor, direction, 250, 65'536);
                        const ConsolePage expected = reference.search(query, cursor, direction, 250, 65'536, generation);
                        // The ids come first because a difference in them gives a short message;
                        // whole records are compared after that. These are ASSERTs, since after a
                        // wrong page or cursor the following pages would differ as well.
                        ASSERT_EQ(idsOf(page), idsOf(expected)) << "page " << pages;
                        ASSERT_EQ(page.records, expected.records) << "page " << pages;
                        ASSERT_EQ(page.nextCursor, expected.nextCursor) << "page " << pages;
                        EXPECT_EQ(page.searchMode, expected.searchMode);
                        EXPECT_EQ(page.textBytes, expected.textBytes);
                        EXPECT_EQ(page.generation, generation);
                        std::vector<std::int64_t> ids = idsOf(page);
                        // A backward page is ascending within itself while the pages descend. Ids
                        // 651 to 900 followed by 401 to 650 become 900 down to 401 in `seen` once
                        // each page is reversed.
                        if (direction == ConsoleDirection::backward) std::reverse(ids.begin(), ids.end());
                        seen.insert(seen.end(), ids.begin(), ids.end());
                        // Already found equal to the reference's cursor, so both sides continue
                        // from the same place.
                        cursor = page.nextCursor;
                        ++pages;
                    } while (cursor);
                    EXPECT_TRUE(direction == ConsoleDirection::forward ? std::is_sorted(seen.begin(), seen.end())
                                                                       : std::is_sorted(seen.rbegin(), seen.rend()));
                    // Equal neighbours pass the sorted check, so repeats need their own. Comparing
                    // neighbours is enough because the list is in order.
                    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
                    if (!scope) {
                        // Each name comes here four times, from two indexes and two directions.
                        // The first visit stores the count and the other three are compared with
                        // it.
                        auto [at, added] = allRunMatches.emplace(c.name, std::int64_t(seen.size()));
                        if (!added) EXPECT_EQ(at->second, std::int64_t(seen.size())) << "both modes and directions find the same";
                    }
                }
            }
        }
    }
    // The needles match what they were written to match.
    EXPECT_EQ(allRunMatches["every record"], recordCount);
    EXPECT_EQ(allRunMatches["no text"], recordCount);
    EXPECT_EQ(allRunMatches["one record"], 1);
    // 200 records from g % 100 == 13 plus 20 from the lines cut inside "Gam|ma", 220 in all.
    EXPECT_EQ(allRunMatches["one in a hundred"], recordCount / 100 + recordCount / 1000);   // and those cut by a record's end
    // 20 whole words plus the two cut as "Zeb|ra", at g = 1017 and 11,017.
    EXPECT_EQ(allRunMatches["one in a thousand"], recordCount / 1000 + recordCount / 10'000);
    // 20, one for each g % 1000 == 507. Counting the following records, which have the word only
    // in their prefix, would give 40.
    EXPECT_EQ(allRunMatches["a match that ends where the next record's prefix ends"], recordCount / 1000);
}

} // namespace

namespace {

// Every page statement walks its order from an index or the search table, stops at the page size and
// never sorts: no step "USE TEMP B-TREE FOR ORDER BY", whatever the number of matches.
TEST_F(ConsoleIndexPagingTest, QueryPlansWalkTheirOrderWithoutSorting)
{
    // The index with the search table, as the expected steps for needles of three or more scalars
    // name it.
    ConsoleIndex &index = *s_indexes[0];
    const QString generation = index.search(ConsoleQuery(), std::nullopt, ConsoleDirection::forward, 1, 1).generation;
    const auto cursorOf = [&](const ConsoleQuery &query, ConsoleDirection direction) {
        // Has the direction and signature of the query it is used with, like the cursors a page
        // returns. The plan shows the bound as "id<?", not the id itself.
        return ConsoleCursor{generation, 10'000, direction, ConsoleIndex::querySignature(query)};
    };
    // The search table's index number carries its ORDER BY rowid (64) and descending (128) flags; the
    // letters after it its conditions: M the match, > and < the bounds of the ids.
    const QString searchTable = QStringLiteral("SCAN s VIRTUAL TABLE INDEX ");
    // The second step of a search: each rowid from the search table fetches its record by primary
    // key, so records arrive in the order of the first step.
    const QString recordByID = QStringLiteral("SEARCH e USING INTEGER PRIMARY KEY (rowid=?)");
    struct PlanCase {
        const char *name;
        ConsoleQuery query;
        bool withCursor;
        ConsoleDirection direction;
        QStringList steps;
    };
    // For one run the plans below expect both id bounds, "><", even on the newest page without a
    // cursor. 192 is 64 + 128, ordered by rowid and descending.
    const ConsoleQuery oneRunNeedle{pagedRuns[1], {}, QStringLiteral("gamma"), false};
    // Case-sensitive, yet expected to use the search table too. Over all runs there is no bound
    // until a forward cursor adds ">".
    const ConsoleQuery allRunsNeedle{std::nullopt, {}, QStringLiteral("gamma"), true};
    const ConsoleQuery runPages{pagedRuns[1], {}, QString(), false};
    const ConsoleQuery runStream{pagedRuns[1], {QStringLiteral("err")}, QString(), false};
    // Too short for trigrams, so the table itself is walked. Its rowid order is already the page
    // order, and "SCAN e" is the single step.
    const ConsoleQuery shortNeedle{std::nullopt, {}, QStringLiteral("em"), false};
    const std::vector<PlanCase> cases = {
        {"a run's matches, Earlier", oneRunNeedle, true, ConsoleDirection::backward, {searchTable + QStringLiteral("192:M1><"), recordByID}},
        {"a run's matches, newest", oneRunNeedle, false, ConsoleDirection::backward, {searchTable + QStringLiteral("192:M1><"), recordByID}},
        {"all runs' matches, forward", allRunsNeedle, false, ConsoleDirection::forward, {searchTable + QStringLiteral("64:M1"), recordByID}},
        {"all runs' matches, later", allRunsNeedle, true, ConsoleDirection::forward, {searchTable + QStringLiteral("64:M1>"), recordByID}},
        {"a run's records", runPages, true, ConsoleDirection::backward,
         {QStringLiteral("SEARCH e USING INDEX event_session_order (session_id=? AND id<?)")}},
        {"a run's stream", runStream, true, ConsoleDirection::backward,
         {QStringLiteral("SEARCH e USING INDEX event_session_stream_order (session_id=? AND stream=? AND id<?)")}},
        {"two scalars, scanned", shortNeedle, false, ConsoleDirection::backward, {QStringLiteral("SCAN e")}},
    };
    for (const PlanCase &c : cases) {
        const std::optional<ConsoleCursor> cursor = c.withCursor ? std::optional(cursorOf(c.query, c.direction)) : std::nullopt;
        // The whole list of steps is compared, so an added sorting step fails the test just as a
        // different index does.
        EXPECT_EQ(index.searchPlan(c.query, cursor, c.direction), c.steps) << c.name;
    }
}

} // namespace
