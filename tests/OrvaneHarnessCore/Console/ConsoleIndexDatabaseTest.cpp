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
    return raw.text("SELECT group_concat(type || ':' || name || ':' || COALESCE(sql,''), '\n') FROM "
                    "(SELECT * FROM sqlite_master ORDER BY name)") +
           "|" + raw.text("SELECT group_concat(key || '=' || value, ',') FROM (SELECT * FROM index_settings ORDER BY key)") + "|" +
           raw.text("PRAGMA user_version");
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ConsoleIndexDatabaseTest, NewFileGetsVersionTwoGenerationAndSearchTable)
{
    DataRoot root;
    std::string before;
    {
        ConsoleIndex index(root.url());
        EXPECT_EQ(index.indexURL(), QUrl::fromLocalFile(root.database()));
        EXPECT_EQ(index.capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
        EXPECT_EQ(index.capabilities().sqliteVersion, QString::fromUtf8(sqlite3_libversion()));
        EXPECT_EQ(index.capabilities().maximumPageRows, 500);
        EXPECT_EQ(index.capabilities().maximumPageTextBytes, 4'194'304);
        EXPECT_EQ(ConsoleIndex::maximumRecordBytes(), 8'388'608);

        RawDatabase raw(root.database());
        EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
        EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='search_mode'"), "indexedSubstring");
        const QString generation = QString::fromStdString(raw.text("SELECT value FROM index_settings WHERE key='generation'"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                        .match(generation)
                        .hasMatch())
            << generation.toStdString();
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='event_search'"), "table");
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='event_search_insert'"), "trigger");
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='event_search_delete'"), "trigger");
        EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='session_container_history'"), "index");
        before = schemaAndSettings(raw);
    }
    ConsoleIndex reopened(root.url());
    EXPECT_EQ(reopened.capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
    EXPECT_EQ(schemaAndSettings(RawDatabase(root.database())), before);
}

TEST(ConsoleIndexDatabaseTest, StorageRootIsResolvedAndTheIndexFolderCreated)
{
    DataRoot root;
    const QString link = root.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(root.sessions(), link));
    const QString file = root.path() + QStringLiteral("/deep/er/./index.sqlite");
    ConsoleIndex index(QUrl::fromLocalFile(link), QUrl::fromLocalFile(file));
    EXPECT_EQ(index.storageRoot(), QUrl::fromLocalFile(QFileInfo(root.sessions()).canonicalFilePath() + QLatin1Char('/')));
    EXPECT_EQ(index.indexURL(), QUrl::fromLocalFile(root.path() + QStringLiteral("/deep/er/index.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(root.path() + QStringLiteral("/deep/er/index.sqlite")));
}

TEST(ConsoleIndexDatabaseTest, VersionOneFileGainsContainer)
{
    DataRoot root;
    {
        RawDatabase raw(root.database());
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
    EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.text("SELECT container FROM sessions WHERE id='a'"), "/p/A.xcodeproj");
    for (const char *id : {"b", "c", "d", "e"})
        EXPECT_TRUE(raw.isNull(std::string("SELECT container FROM sessions WHERE id='") + id + "'")) << id;
    EXPECT_EQ(raw.text("SELECT value FROM index_settings WHERE key='generation'"), "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(raw.text("SELECT type FROM sqlite_master WHERE name='session_container_history'"), "index");
}

TEST(ConsoleIndexDatabaseTest, UnsupportedVersionsFailAndLeaveTheFileUnchanged)
{
    struct Case {
        const char *journalMode;
        int version;
    };
    // A rollback-journal file is what a later version may well leave; it must be refused before the
    // index would switch it to WAL.
    for (const Case &c : {Case{"DELETE", 3}, Case{"DELETE", -1}, Case{"WAL", 3}, Case{"WAL", -1}}) {
        SCOPED_TRACE(std::string(c.journalMode) + " " + std::to_string(c.version));
        DataRoot root;
        {
            RawDatabase raw(root.database());
            raw.execute(std::string("PRAGMA journal_mode=") + c.journalMode + "; CREATE TABLE later (x); PRAGMA user_version="
                        + std::to_string(c.version) + ";");
            EXPECT_EQ(raw.text("PRAGMA journal_mode"), QString::fromLatin1(c.journalMode).toLower().toStdString());
        }
        const QByteArray before = fileBytes(root.database());
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(testing_support::errorOf([&] { ConsoleIndex index(root.url()); }),
                  QStringLiteral("Unsupported console index version ") + QString::number(c.version));
        EXPECT_EQ(fileBytes(root.database()), before);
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
        EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE name LIKE 'event_search%'"), 0);
    }
    // A recorded mode is never re-evaluated.
    EXPECT_EQ(ConsoleIndex(root.url()).capabilities().searchMode, ConsoleSearchMode::literalScan);

    DataRoot indexed;
    ConsoleIndex(indexed.url()).capabilities();
    EXPECT_EQ(ConsoleIndex(indexed.url(), std::nullopt, true).capabilities().searchMode, ConsoleSearchMode::indexedSubstring);
}

TEST(ConsoleIndexDatabaseTest, OpenFailureNamesTheReason)
{
    DataRoot root;
    QDir().mkpath(root.database());
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleIndex index(root.url()); }),
              QStringLiteral("Cannot open console index: unable to open database file"));
}

TEST(ConsoleIndexDatabaseTest, StatementsBindEveryValue)
{
    DataRoot root;
    ConsoleSQLite database(root.database(), std::chrono::milliseconds(100));
    database.execute("CREATE TABLE t (a TEXT NOT NULL, b INTEGER, c TEXT)");

    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "SELECT ?,?,?", {SQLValue::text("x"), SQLValue::integer(1)}); }),
              QStringLiteral("Console index binding count mismatch"));
    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "SELEC 1"); }),
              QStringLiteral("Console index query: near \"SELEC\": syntax error"));
    EXPECT_EQ(testing_support::errorOf([&] { database.execute("INSERT INTO missing VALUES (1)"); }),
              QStringLiteral("Console index: no such table: missing"));

    ConsoleStatement(database, "INSERT INTO t VALUES (?,?,?)", {SQLValue::text(std::string()), SQLValue::integer(-7), SQLValue::null()})
        .run();
    ConsoleStatement row(database, "SELECT a, typeof(a), b, c FROM t");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), QString());
    EXPECT_EQ(row.text(1), QStringLiteral("text"));
    EXPECT_EQ(row.integer(2), -7);
    EXPECT_EQ(row.text(3), std::nullopt);
    EXPECT_FALSE(row.step());
    EXPECT_FALSE(row.step()); // finished: SQLite is not asked again

    EXPECT_EQ(testing_support::errorOf([&] { ConsoleStatement(database, "INSERT INTO t VALUES (?,?,?)", {SQLValue::null(), SQLValue::null(), SQLValue::null()}).run(); }),
              QStringLiteral("Console index query failed: NOT NULL constraint failed: t.a"));
}

TEST(ConsoleIndexDatabaseTest, InvalidStoredTextReadsWithReplacementCharacters)
{
    DataRoot root;
    ConsoleSQLite database(root.database(), std::chrono::milliseconds(100));
    ConsoleStatement row(database, "SELECT CAST(x'61ff62' AS TEXT)");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), QStringLiteral("a\uFFFDb"));
}

TEST(ConsoleIndexDatabaseTest, ResettingARunRemovesItsRowsTailsAndSearchEntries)
{
    DataRoot root;
    root.makeRun(QStringLiteral("gone"), eventLine(1, "out", "needle one\n") + eventLine(2, "out", "open", true));
    root.makeRun(QStringLiteral("kept"), eventLine(1, "out", "needle two\n"));
    ConsoleIndex index(root.url());
    index.refresh(QStringLiteral("gone"), 2000, 8'388'608);
    index.refresh(QStringLiteral("kept"), 2000, 8'388'608);

    index.reset(QStringLiteral("gone"));
    RawDatabase raw(root.database());
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events WHERE session_id='gone'"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM stream_tails WHERE session_id='gone'"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM sessions WHERE id='gone'"), 0);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM event_search WHERE event_search MATCH '\"needle\"'"), 1);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM events WHERE session_id='kept'"), 1);

    // Indexed again from the start by the next refresh.
    const ConsoleRefresh again = index.refresh(QStringLiteral("gone"), 2000, 8'388'608);
    EXPECT_EQ(again.insertedRecords, 2);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM event_search WHERE event_search MATCH '\"needle\"'"), 2);
}
