/*
 * Opens index files in different states and compares what ConsoleIndex reports with what is in the
 * file. A test usually prepares a file through RawDatabase, opens a ConsoleIndex on it, and then
 * reads the tables through a raw connection of its own, so the index does not vouch for itself.
 * New files, older versions, unsupported versions and damaged files each take a different path on
 * opening. Inner scopes matter throughout: they close one connection before the next open, or
 * before the file's bytes are compared. Two tests use ConsoleSQLite and ConsoleStatement directly,
 * without an index.
 */
#include "ConsoleIndexFixture.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"
#include "OrvaneHarnessCore/Console/ConsoleStatement.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "OrvaneHarnessCore/Console/ConsoleIndexFixture.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace orvane;
using namespace console_test;
using platform::HarnessError;

namespace {

// Everything the schema and settings hold, to compare two opens.
std::string schemaAndSettings(const RawDatabase &raw)
{
    // Automatic indexes have a NULL sql, which would turn their whole entry into NULL and drop it
    // from group_concat; COALESCE keeps them in. Both subqueries are sorted so that two reads of
    // the same file give the same text. The settings include the generation, so an open that
    // replaced it would show as a difference.
    return raw.text("SELECT group_concat(type || ':' || name || ':' || COALESCE(sql,''), '\n') FROM "
                    "(SELECT * FROM sqlite_master ORDER BY name)") +
           "|" + raw.text("SELECT group_concat(key || '=' || value, ',') FROM (SELECT * FROM index_settings ORDER BY key)") + "|" +
           raw.text("PRAGMA user_version");
}

// An unreadable file gives an empty array, the same as an empty file, so a caller that compares
// two reads has to check that the first one held something.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ConsoleIndexDatabaseTest, NewFileGetsTheCurrentVersionGenerationAndSearchTable)
{
    DataRoot root;
    std::string before;
    {
        ConsoleIndex index(root.url());
        EXPECT_EQ(index.indexURL(), QUrl::fromLocalFile(root.database()));
        EXPECT_EQ(index.capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
        // Compared with the library linked at run time, not with the version of the header the
        // test was built against.
        EXPECT_EQ(index.capabilities().sqliteVersion, QString::fromUtf8(sqlite3_libversion()));
        EXPECT_EQ(index.capabilities().maximumPageRows, 500);
        EXPECT_EQ(index.capabilities().maximumPageTextBytes, 4'194'304);
        EXPECT_EQ(ConsoleIndex::maximumRecordBytes(), 8'388'608);

        RawDatabase raw(root.database());
        EXPECT_EQ(raw.text("PRAGMA user_version"), "3");
        EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='search_mode'"), "indexedSubstring");
        const QString generation = QString::fromStdString(raw.text("SELECT value FROM index_settings WHERE key='generation'"));
        // Upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 digits, without the braces that
        // QUuid::toString() adds by default.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(generation)
                        .hasMatch())
            << generation.toStdString();
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='event_search'"), "table");
        // Ingest writes the search table itself; it keeps record ids only, no positions or text.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 0);
        // The exact text matters because these options decide how the table may be used. With
        // content='' FTS5 cannot give back the text it indexed, and with detail=none it cannot
        // match a phrase of several trigrams, only single ones joined by AND.
        EXPECT_EQ(raw.text("SELECT sql FROM sqlite_master WHERE name='event_search'"),
                  "CREATE VIRTUAL TABLE event_search USING fts5(folded,content='',detail=none,columnsize=0,"
                  "tokenize='trigram case_sensitive 1')");
        // One copy of each record: no folded text beside it, one unique key of its run.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM pragma_table_info('events') WHERE name='folded'"), 0);
        // "unique" is quoted because it is an SQL keyword. An INTEGER PRIMARY KEY is the rowid
        // itself and adds no entry to this list, so it does not count here.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM pragma_index_list('events') WHERE \"unique\"=1"), 1);
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='session_container_history'"), "index");
        before = schemaAndSettings(raw);
    }
    ConsoleIndex reopened(root.url());
    EXPECT_EQ(reopened.capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
    // Equal text means that the second open kept the generation, the mode, the version and every
    // table as they were.
    EXPECT_EQ(schemaAndSettings(RawDatabase(root.database())), before);
}

TEST(ConsoleIndexDatabaseTest, StorageRootIsResolvedAndTheIndexFolderCreated)
{
    DataRoot root;
    const QString link = root.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(root.sessions(), link));
    // Neither folder exists yet, and the "." segment has to disappear from the reported path.
    const QString file = root.path() + QStringLiteral("/deep/er/./index.sqlite");
    ConsoleIndex index(QUrl::fromLocalFile(link), QUrl::fromLocalFile(file));
    // The link is replaced by its target and the URL ends in a slash. The expected side is made
    // canonical too, because the temporary folder may itself be reached through a link.
    EXPECT_EQ(index.storageRoot(), QUrl::fromLocalFile(QFileInfo(root.sessions()).canonicalFilePath() + QLatin1Char('/')));
    EXPECT_EQ(index.indexURL(), QUrl::fromLocalFile(root.path() + QStringLiteral("/deep/er/index.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/deep/er/index.sqlite")));
}

TEST(ConsoleIndexDatabaseTest, VersionOneFileGainsContainer)
{
    DataRoot root;
    {
        RawDatabase raw(root.database());
        // A version 1 sessions table has no container column. The five rows cover the shapes its
        // metadata can take: a string container, a number, text that is not JSON, an array, and an
        // object without the key.
        raw.execute("CREATE TABLE index_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                    "INSERT INTO index_settings VALUES ('generation','11111111-2222-3333-4444-555555555555');"
                    "CREATE TABLE sessions (id TEXT PRIMARY KEY, directory TEXT NOT NULL, metadata TEXT NOT NULL DEFAULT '{}',"
                    " created_at TEXT, finished_at TEXT, status TEXT, target_id TEXT, device_name TEXT,"
                    " metadata_issue TEXT, source_issue TEXT, source_missing INTEGER NOT NULL DEFAULT 0,"
                    " indexed_offset INTEGER NOT NULL DEFAULT 0, observed_size INTEGER NOT NULL DEFAULT 0,"
                    " observed_at TEXT, awaiting_newline INTEGER NOT NULL DEFAULT 0,"
                    " file_identity TEXT, anchor TEXT, last_sequence INTEGER NOT NULL DEFAULT 0,"
                    " event_count INTEGER NOT NULL DEFAULT 0);"
                    "INSERT INTO sessions(id,directory,metadata) VALUES"
                    " ('a','/a','{\"container\":\"/p/A.xcodeproj\"}'), ('b','/b','{\"container\":5}'),"
                    " ('c','/c','not json'), ('d','/d','[\"container\"]'), ('e','/e','{}');"
                    "PRAGMA user_version=1;");
    }
    ConsoleIndex index(root.url());
    RawDatabase raw(root.database());
    EXPECT_EQ(raw.text("PRAGMA user_version"), "3");
    EXPECT_EQ(raw.text("SELECT container FROM sessions WHERE id='a'"), "/p/A.xcodeproj");
    // Only a JSON string is taken over. The other rows get NULL, and the malformed text of row c
    // must not make the whole upgrade fail, although SQLite's JSON functions raise an error on
    // such input.
    for (const char *id : {"b", "c", "d", "e"})
        EXPECT_TRUE(raw.isNull(std::string("SELECT container FROM sessions WHERE id='") + id + "'")) << id;
    // An upgrade keeps the generation; only a new file gets a new one.
    EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='generation'"), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='session_container_history'"), "index");
}

TEST(ConsoleIndexDatabaseTest, UnsupportedVersionsFailAndLeaveTheFileUnchanged)
{
    // The journal mode is set on the file before it is opened, and the version lies outside the
    // supported range on either side: 4 is above the current 3, and -1 is possible because
    // user_version is a signed number.
    struct Case {
        const char *journalMode;
        int version;
    };
    // A rollback-journal file is what a later version may well leave; it must be refused before the
    // index would switch it to WAL.
    for (const Case &c : {Case{"DELETE", 4}, Case{"DELETE", -1}, Case{"WAL", 4}, Case{"WAL", -1}}) {
        SCOPED_TRACE(std::string(c.journalMode) + " " + std::to_string(c.version));
        DataRoot root;
        {
            RawDatabase raw(root.database());
            raw.execute(std::string("PRAGMA journal_mode=") + c.journalMode + "; CREATE TABLE later (x); PRAGMA user_version="
                        + std::to_string(c.version) + ";");
            // SQLite answers with the mode now in force, in lower case, so "WAL" is compared as
            // "wal". This proves that the file really is in the mode the case names.
            EXPECT_EQ(raw.text("PRAGMA journal_mode"), QString::fromLatin1(c.journalMode).toLower().toStdString());
        }
        // Read after the raw connection has closed. For a WAL file the last close moves the log
        // into the main file and removes it, so these bytes are the whole database.
        const QByteArray before = fileBytes(root.database());
        // Without this, two failed reads would compare equal below and the test would pass on
        // nothing.
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(testing_support::errorOf([&] { ConsoleIndex index(root.url()); }),
                  QStringLiteral("Unsupported console index version ") + QString::number(c.version));
        EXPECT_EQ(fileBytes(root.database()), before);
        // The constructor throws, so the destructor of ConsoleIndex does not run. Leftover -wal or
        // -shm files would mean that a connection had changed the mode or stayed open.
        EXPECT_FALSE(QFileInfo::exists(root.database() + QStringLiteral("-wal")));
        EXPECT_FALSE(QFileInfo::exists(root.database() + QStringLiteral("-shm")));
    }
}

TEST(ConsoleIndexDatabaseTest, LiteralScanOnlyAppliesToNewFilesOnly)
{
    DataRoot root;
    {
        ConsoleIndex literal(root.url(), std::nullopt, true);
        EXPECT_EQ(literal.capabilities().searchMode, ConsoleSearchMode::literalScan);
        RawDatabase raw(root.database());
        EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='search_mode'"), "literalScan");
        // The pattern also matches the shadow tables that FTS5 creates beside its own, such as
        // event_search_data.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'event_search%'"), 0);
    }
    // A recorded mode is never re-evaluated.
    EXPECT_EQ(ConsoleIndex(root.url()).capabilities().searchMode, ConsoleSearchMode::literalScan);

    DataRoot indexed;
    // The temporary index is destroyed at the end of this statement, so the file is created,
    // recorded as indexed and closed before the next open.
    ConsoleIndex(indexed.url()).capabilities();
    // The other direction: asking for a literal scan does not take the search table away from a
    // file that already has one.
    EXPECT_EQ(ConsoleIndex(indexed.url(), std::nullopt, true).capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
}

TEST(ConsoleIndexDatabaseTest, OpenFailureNamesTheReason)
{
    DataRoot root;
    // A folder in the file's place makes the open fail whatever rights the test runs with, which a
    // read-only file would not do for root.
    QDir().mkpath(root.database());
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleIndex index(root.url()); }),
              QStringLiteral("Cannot open console index: unable to open database file"));
}

TEST(ConsoleIndexDatabaseTest, StatementsBindEveryValue)
{
    DataRoot root;
    ConsoleSQLite database(root.database(), std::chrono::milliseconds(100));
    database.execute("CREATE TABLE t (a TEXT NOT NULL, b INTEGER, c TEXT)");

    // Three placeholders and two values. SQLite would read the unbound third one as NULL without
    // complaint, so the count is compared before the statement runs.
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "SELECT ?,?,?", {SQLValue::text("x"), SQLValue::integer(1)}); }),
              QStringLiteral("Console index binding count mismatch"));
    // The prefix tells the stages apart: "Console index query" for a statement that cannot be
    // prepared, "Console index" for plain execute, and "Console index query failed" for one that
    // fails while running, as in the last check of this test.
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "SELEC 1"); }),
              QStringLiteral("Console index query: near \"SELEC\": syntax error"));
    EXPECT_EQ(testing_support::errorOf([&] { database.execute("INSERT INTO missing VALUES (1)"); }),
              QStringLiteral("Console index: no such table: missing"));

    // The empty string must arrive as text, not as NULL, which a null data pointer would give.
    // Column a is NOT NULL, so a mistake here already fails the insert, and typeof(a) confirms the
    // type below.
    ConsoleStatement(database, "INSERT INTO t VALUES (?,?,?)", {SQLValue::text(std::string()), SQLValue::integer(-7), SQLValue::null()})
        .run();
    ConsoleStatement row(database, "SELECT a, typeof(a), b, c FROM t");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), QString());
    EXPECT_EQ(row.text(1), QStringLiteral("text"));
    EXPECT_EQ(row.integer(2), -7);
    // SQL NULL reads as nullopt, while the empty text in column 0 reads as a string that is
    // present but empty.
    EXPECT_EQ(row.text(3), std::nullopt);
    EXPECT_FALSE(row.step());
    // A further sqlite3_step after the end would start the query over and return the row a second
    // time.
    EXPECT_FALSE(row.step()); // finished: SQLite is not asked again

    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "INSERT INTO t VALUES (?,?,?)", {SQLValue::null(), SQLValue::null(), SQLValue::null()}).run(); }),
              QStringLiteral("Console index query failed: NOT NULL constraint failed: t.a"));
}

TEST(ConsoleIndexDatabaseTest, InvalidStoredTextReadsWithReplacementCharacters)
{
    DataRoot root;
    ConsoleSQLite database(root.database(), std::chrono::milliseconds(100));
    // The cast relabels the bytes without checking them. 0xff never occurs in valid UTF-8, so the
    // three bytes 61 ff 62 read as "a", U+FFFD and "b" rather than failing or ending the text
    // early.
    ConsoleStatement row(database, "SELECT CAST(x'61ff62' AS TEXT)");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), QStringLiteral("a\uFFFDb"));
}

TEST(ConsoleIndexDatabaseTest, ResettingARunRemovesItsRowsTailsAndSearchEntries)
{
    DataRoot root;
    // The second record leaves its line open, so the run also has a stream tail to remove. Only
    // the first record holds the needle.
    root.makeRun(QStringLiteral("gone"), eventLine(1, "out", "needle one\n") + eventLine(2, "out", "open", true));
    root.makeRun(QStringLiteral("kept"), eventLine(1, "out", "needle two\n"));
    ConsoleIndex index(root.url());
    index.refresh(QStringLiteral("gone"), 2000, 8'388'608);
    index.refresh(QStringLiteral("kept"), 2000, 8'388'608);

    // The search table's entries of a record, by the trigrams of "needle".
    const std::string needleEntries = "SELECT count(*) FROM event_search WHERE event_search MATCH '\"nee\" \"dle\"'";
    RawDatabase raw(root.database());
    // One entry from each run. The query joins two single trigrams, "nee" and "dle", because the
    // table keeps no positions and would reject the six-letter word as a phrase.
    ASSERT_EQ(raw.integer(needleEntries), 2);
    index.reset(QStringLiteral("gone"));
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events WHERE session_id='gone'"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM stream_tails WHERE session_id='gone'"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sessions WHERE id='gone'"), 0);
    // The entries of a removed record have to be deleted separately, since no trigger does it. A
    // forgotten one would leave 2 here, although the events rows are gone.
    EXPECT_EQ(raw.integer(needleEntries), 1);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events WHERE session_id='kept'"), 1);
    // FTS5's own check command, which raises an error if the structure of the search index is
    // inconsistent after the deletion.
    raw.execute("INSERT INTO event_search(event_search) VALUES('integrity-check')");

    // Indexed again from the start by the next refresh.
    const ConsoleRefresh again = index.refresh(QStringLiteral("gone"), 2000, 8'388'608);
    EXPECT_EQ(again.insertedRecords, 2);
    // Back to 2, not 3: the earlier entry of this run was really gone before it was indexed again.
    EXPECT_EQ(raw.integer(needleEntries), 2);

    // The whole index at once.
    index.reset(std::nullopt);
    // Counts are never negative, so a sum of 0 means that each of the four is 0.
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events") + raw.integer("SELECT count(*) FROM stream_tails") +
                  raw.integer("SELECT count(*) FROM sessions") + raw.integer(needleEntries),
              0);
}

// An index of version 2 (its folded copies, its search table with positions and its triggers) is read
// again from the journals once: its records go, the runs keep their rows and metadata with their
// checkpoints back at the start, and a record that version could not find after a NUL is found.
TEST(ConsoleIndexDatabaseTest, AVersion2IndexIsReadAgainFromTheJournalsOnce)
{
    DataRoot root;
    const QString run = QStringLiteral("run");
    // The length of 14 is given because a string built from the bare literal would end at the NUL
    // after "abc": three letters, the NUL, nine letters and the newline.
    const QByteArray journal = eventLine(1, "out", std::string("abc\0needlebbb\n", 14)) + eventLine(2, "out", "two\n");
    root.makeRun(run, journal, true);
    {
        RawDatabase raw(root.database());
        raw.execute("PRAGMA journal_mode=WAL;"
                    "CREATE TABLE index_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                    "INSERT INTO index_settings VALUES ('generation','11111111-2222-3333-4444-555555555555'),"
                    " ('search_mode','indexedSubstring');"
                    "CREATE TABLE sessions (id TEXT PRIMARY KEY, directory TEXT NOT NULL, metadata TEXT NOT NULL DEFAULT '{}',"
                    " created_at TEXT, finished_at TEXT, status TEXT, target_id TEXT, device_name TEXT, container TEXT,"
                    " metadata_issue TEXT, source_issue TEXT, source_missing INTEGER NOT NULL DEFAULT 0,"
                    " indexed_offset INTEGER NOT NULL DEFAULT 0, observed_size INTEGER NOT NULL DEFAULT 0,"
                    " observed_at TEXT, awaiting_newline INTEGER NOT NULL DEFAULT 0,"
                    " file_identity TEXT, anchor TEXT, last_sequence INTEGER NOT NULL DEFAULT 0,"
                    " event_count INTEGER NOT NULL DEFAULT 0);"
                    "CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,"
                    " sequence INTEGER NOT NULL, file_offset INTEGER NOT NULL, received_at TEXT NOT NULL,"
                    " stream TEXT NOT NULL, text TEXT NOT NULL, prefix TEXT NOT NULL, folded TEXT NOT NULL,"
                    " prefix_count INTEGER NOT NULL, folded_prefix_count INTEGER NOT NULL, continued INTEGER NOT NULL,"
                    " UNIQUE(session_id,file_offset), UNIQUE(session_id,sequence));"
                    "CREATE TABLE stream_tails (session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,"
                    " stream TEXT NOT NULL, tail TEXT NOT NULL, PRIMARY KEY(session_id,stream));"
                    "CREATE VIRTUAL TABLE event_search USING fts5(folded,content='events',content_rowid='id',"
                    " tokenize='trigram case_sensitive 1');"
                    "CREATE TRIGGER event_search_insert AFTER INSERT ON events BEGIN"
                    "  INSERT INTO event_search(rowid,folded) VALUES(new.id,new.folded); END;"
                    "CREATE TRIGGER event_search_delete AFTER DELETE ON events BEGIN"
                    "  INSERT INTO event_search(event_search,rowid,folded) VALUES('delete',old.id,old.folded); END;");
        // The checkpoint claims that the whole journal has been read: the offset equals its size
        // and two events are counted. If the upgrade left that in place, the next refresh would
        // find nothing new. The NUL is written as x'61626300' and cast, since it cannot stand
        // inside the SQL text itself.
        raw.execute("INSERT INTO sessions(id,directory,metadata,status,indexed_offset,observed_size,last_sequence,event_count,anchor,"
                    "file_identity) VALUES('run','" + root.run(run).toStdString() + "','{\"status\":\"exited\"}','exited'," +
                    std::to_string(journal.size()) + "," + std::to_string(journal.size()) + ",2,2,'a','1:2');"
                    "INSERT INTO events(session_id,sequence,file_offset,received_at,stream,text,prefix,folded,prefix_count,"
                    "folded_prefix_count,continued) VALUES('run',1,0,'t','out',CAST(x'61626300' AS TEXT)||'needlebbb','',"
                    "CAST(x'61626300' AS TEXT)||'needlebbb',0,0,0),('run',2,30,'t','out','two','','two',0,0,0);"
                    "PRAGMA user_version=2;");
        EXPECT_EQ(raw.integer("SELECT count(*) FROM event_search WHERE event_search MATCH '\"needlebbb\"'"), 0) << "version 2 missed it";
    }

    // The lambda closes the index and the raw connection before the second open, and hands back
    // only the row ids to compare with.
    const std::string before = [&] {
        ConsoleIndex index(root.url());
        RawDatabase raw(root.database());
        EXPECT_EQ(raw.text("PRAGMA user_version"), "3");
        // Opening alone empties the table; the records come back with the refresh below, not
        // during the upgrade.
        EXPECT_EQ(raw.integer("SELECT count(*) FROM events"), 0);
        EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 0);
        // The status survives while the offset, the count and the anchor are cleared. COALESCE is
        // needed because joining a NULL anchor with || would make the whole text NULL.
        EXPECT_EQ(raw.text("SELECT status || '|' || indexed_offset || '|' || event_count || '|' || COALESCE(anchor,'none') FROM sessions"),
                  "exited|0|0|none");
        EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='search_mode'"), "indexedSubstring");
        EXPECT_EQ(index.refresh(run, 2000, 8'388'608).insertedRecords, 2);
        const ConsolePage found = index.search(ConsoleQuery{run, {}, QStringLiteral("needlebbb"), false}, std::nullopt,
                                               ConsoleDirection::backward, 10, 65'536);
        EXPECT_EQ(found.searchMode, ConsoleSearchMode::indexedSubstring);
        // The text after the NUL is now searchable, through the search table and not by falling
        // back to a scan.
        EXPECT_EQ(found.records.size(), 1);
        return raw.text("SELECT group_concat(id || ':' || sequence) FROM events");
    }();
    // Once: the next open keeps what was read.
    ConsoleIndex reopened(root.url());
    // Read before any refresh of the reopened index. Had the open cleared the records a second
    // time, the table would be empty here and the text would differ.
    EXPECT_EQ(RawDatabase(root.database()).text("SELECT group_concat(id || ':' || sequence) FROM events"), before);
    EXPECT_EQ(reopened.refresh(run, 2000, 8'388'608).insertedRecords, 0);
}

// A file that SQLite cannot read as a database is moved aside, named in the result, and a new index
// takes its place; a file of a later version is refused where it is.
TEST(ConsoleIndexDatabaseTest, ADamagedFileIsMovedAsideAndReplaced)
{
    DataRoot root;
    const QString run = QStringLiteral("run");
    root.makeRun(run, eventLine(1, "out", "kept in the journal\n"));
    // 31 bytes repeated 200 times give 6200, well beyond SQLite's 100-byte header. The content
    // must not be empty, because SQLite takes an empty file for a new database.
    const QByteArray garbage = QByteArray("this is not an SQLite database\n").repeated(200);
    root.writeFile(root.database(), garbage);

    const ConsoleIndex::Opening opening = ConsoleIndex::openReplacingDamaged(root.url());
    // Asserted, since the optional is dereferenced in the checks that follow.
    ASSERT_TRUE(opening.movedAside);
    EXPECT_TRUE(QFileInfo(*opening.movedAside).fileName().startsWith(QStringLiteral("console-index-damaged-")));
    EXPECT_EQ(QFileInfo(*opening.movedAside).path(), root.path());
    // The old bytes are kept whole under the new name, in the same folder, so nothing of the
    // damaged file is lost.
    EXPECT_EQ(fileBytes(*opening.movedAside), garbage);
    EXPECT_EQ(opening.damage, QStringLiteral("Console index query failed: file is not a database"));
    // The journal is the source of the records, so the new index gets its one record back by an
    // ordinary refresh.
    EXPECT_EQ(opening.index->refresh(run, 2000, 8'388'608).insertedRecords, 1);
    EXPECT_EQ(RawDatabase(root.database()).text("PRAGMA integrity_check"), "ok");

    // A healthy file stays; a later version's file is refused, not replaced.
    EXPECT_FALSE(ConsoleIndex::openReplacingDamaged(root.url()).movedAside);
    DataRoot later;
    // The temporary connection closes at the end of the statement, so the bytes read next are
    // final.
    RawDatabase(later.database()).execute("CREATE TABLE later (x); PRAGMA user_version=4;");
    const QByteArray laterBytes = fileBytes(later.database());
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleIndex::openReplacingDamaged(later.url()); }),
              QStringLiteral("Unsupported console index version 4"));
    EXPECT_EQ(fileBytes(later.database()), laterBytes);
    // Neither moved nor copied: an unsupported version reaches the caller as an error instead of
    // being treated as damage.
    EXPECT_EQ(QDir(later.path()).entryList({QStringLiteral("console-index-damaged-*")}, QDir::Files), QStringList());
}
