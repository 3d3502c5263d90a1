#include "OrvaneHarnessCore/Console/ConsoleIndex.h"

#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"
#include "OrvaneHarnessCore/Console/ConsoleStatement.h"
#include "OrvaneHarnessCore/Console/JournalFormat.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <sqlite3.h>

namespace orvane {

using platform::HarnessError;

namespace {

// Version 3 keeps no case-folded copy of each record (queries fold the rows they test) and only one of
// the two unique keys that named a record twice (its sequence and its offset within the run).
const std::string schemaScript = "CREATE TABLE IF NOT EXISTS index_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
                                 "CREATE TABLE IF NOT EXISTS sessions (\n"
                                 "  id TEXT PRIMARY KEY, directory TEXT NOT NULL, metadata TEXT NOT NULL DEFAULT '{}',\n"
                                 "  created_at TEXT, finished_at TEXT, status TEXT, target_id TEXT, device_name TEXT, container TEXT,\n"
                                 "  metadata_issue TEXT, source_issue TEXT, source_missing INTEGER NOT NULL DEFAULT 0,\n"
                                 "  indexed_offset INTEGER NOT NULL DEFAULT 0, observed_size INTEGER NOT NULL DEFAULT 0,\n"
                                 "  observed_at TEXT, awaiting_newline INTEGER NOT NULL DEFAULT 0,\n"
                                 "  file_identity TEXT, anchor TEXT, last_sequence INTEGER NOT NULL DEFAULT 0,\n"
                                 "  event_count INTEGER NOT NULL DEFAULT 0\n"
                                 ");\n"
                                 "CREATE INDEX IF NOT EXISTS session_history ON sessions(created_at DESC, id DESC);\n"
                                 "CREATE TABLE IF NOT EXISTS events (\n"
                                 "  id INTEGER PRIMARY KEY AUTOINCREMENT, session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
                                 "  sequence INTEGER NOT NULL, file_offset INTEGER NOT NULL, received_at TEXT NOT NULL,\n"
                                 "  stream TEXT NOT NULL, text TEXT NOT NULL, prefix TEXT NOT NULL,\n"
                                 "  prefix_count INTEGER NOT NULL, folded_prefix_count INTEGER NOT NULL, continued INTEGER NOT NULL,\n"
                                 "  UNIQUE(session_id,sequence)\n"
                                 ");\n"
                                 "CREATE INDEX IF NOT EXISTS event_session_order ON events(session_id,id);\n"
                                 "CREATE INDEX IF NOT EXISTS event_session_stream_order ON events(session_id,stream,id);\n"
                                 "CREATE TABLE IF NOT EXISTS stream_tails (\n"
                                 "  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,\n"
                                 "  stream TEXT NOT NULL, tail TEXT NOT NULL, PRIMARY KEY(session_id,stream)\n"
                                 ");";

const std::string versionScript = "CREATE INDEX IF NOT EXISTS session_container_history ON sessions(container, created_at DESC, id DESC);\n"
                                  "PRAGMA user_version=3;";

// The record rows of versions 1 and 2, dropped to be read again from the journals; the runs' rows stay
// (their metadata and place in the history) with their checkpoints back at the start.
const std::string earlierRecordsScript = "DROP TRIGGER IF EXISTS event_search_insert;\n"
                                         "DROP TRIGGER IF EXISTS event_search_delete;\n"
                                         "DROP TABLE IF EXISTS event_search;\n"
                                         "DROP TABLE IF EXISTS events;\n"
                                         "DROP TABLE IF EXISTS stream_tails;";
const std::string restartCheckpointsScript = "UPDATE sessions SET source_issue=NULL,source_missing=0,indexed_offset=0,observed_size=0,"
                                             "observed_at=NULL,awaiting_newline=0,file_identity=NULL,anchor=NULL,last_sequence=0,"
                                             "event_count=0;";

// Trigrams of the case-folded prefix and text, NULs as blanks, written by ingest itself (no trigger):
// only record ids are kept, no positions or copies of the text. A search asks for the needle's
// trigrams and tests every candidate for the needle itself.
const std::string searchTableStatement = "CREATE VIRTUAL TABLE event_search USING fts5(folded,content='',detail=none,columnsize=0,"
                                         "tokenize='trigram case_sensitive 1')";

constexpr int progressInstructions = 1000;
constexpr std::int64_t supportedVersion = ConsoleIndex::schemaVersion;
// Freed pages are not overwritten: the journals keep the same text, and zeroing every page a reset
// or a merge of the search table frees took as long as the rest of a reset.
const std::string writerSettings = "PRAGMA secure_delete=OFF;";

QString newGeneration()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString signatureOf(const nlohmann::json &value)
{
    const QByteArray bytes = platform::writeJson(value, platform::JsonLayout::compact, platform::JsonKeys::sorted);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

ConsoleIndex::ConsoleIndex(const QUrl &storageRoot, const std::optional<QUrl> &indexURL, bool literalScanOnly,
                           std::chrono::milliseconds busyTimeout)
{
    m_storageRoot = fileLocation(standardizedResolvedPath(filePath(storageRoot)), true);
    const QUrl file = indexURL ? *indexURL : QUrl::fromLocalFile(filePath(storageRoot) + QStringLiteral("/console-index.sqlite"));
    m_indexURL = standardizedLocation(file);
    const QString path = filePath(m_indexURL);
    platform::createDirectories(QFileInfo(path).path());

    m_database = std::make_unique<ConsoleSQLite>(path, busyTimeout);
    // A file of a version this build does not know is refused before anything is written to it
    // (switching to WAL alone rewrites the header of a rollback-journal file).
    const std::int64_t version = storedVersion();
    if (version < 0 || version > supportedVersion)
        throw HarnessError(QStringLiteral("Unsupported console index version ") + QString::number(version));
    m_database->execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;" + writerSettings);
    m_database->interruptWhenCancelled(progressInstructions);
    // The pages of records dropped by a migration stay in the file, free for the records read again:
    // a vacuum could renumber the runs' rows, whose order the history keeps for runs of one second.
    const ConsoleSearchMode mode = migrate(version, literalScanOnly);
    m_capabilities = ConsoleIndexCapabilities{QString::fromUtf8(sqlite3_libversion()), mode, 500, 4'194'304};
    openReader(path, busyTimeout);
}

void ConsoleIndex::openReader(const QString &path, std::chrono::milliseconds busyTimeout)
{
    m_reader = std::make_unique<ConsoleSQLite>(path, busyTimeout);
    m_reader->execute("PRAGMA query_only=1;");
    m_reader->interruptWhenCancelled(progressInstructions);
}

ConsoleIndex::Opening ConsoleIndex::openReplacingDamaged(const QUrl &storageRoot)
{
    try {
        return Opening{std::make_shared<ConsoleIndex>(storageRoot), std::nullopt, QString()};
    } catch (const ConsoleSQLiteError &error) {
        if (!error.isDamage()) throw;
        const QString path = filePath(storageRoot) + QStringLiteral("/console-index.sqlite");
        const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
        // The write-ahead log goes with its file: left here it would be replayed into the new one.
        for (int attempt = 1;; ++attempt) {
            const QString aside = filePath(storageRoot) + QStringLiteral("/console-index-damaged-") + stamp +
                                  (attempt > 1 ? QLatin1Char('-') + QString::number(attempt) : QString()) + QStringLiteral(".sqlite");
            if (platform::entryExists(aside) || platform::entryExists(aside + QStringLiteral("-wal"))) continue;
            if (!platform::moveNoReplace(path, aside)) continue;
            if (platform::entryExists(path + QStringLiteral("-wal"))) platform::moveNoReplace(path + QStringLiteral("-wal"), aside + QStringLiteral("-wal"));
            QFile::remove(path + QStringLiteral("-shm"));
            return Opening{std::make_shared<ConsoleIndex>(storageRoot), aside, error.description()};
        }
    }
}

ConsoleIndex::~ConsoleIndex() = default;

std::int64_t ConsoleIndex::maximumRecordBytes()
{
    return JournalFormat::lineLimit;
}

void ConsoleIndex::inTransaction(const std::function<void()> &body)
{
    // Stepped rather than executed, so that a writer elsewhere that outlasts the busy timeout fails
    // like any other statement ("Console index query failed: database is locked").
    ConsoleStatement(*m_database, "BEGIN IMMEDIATE").run();
    try {
        body();
        m_database->execute("COMMIT");
    } catch (...) {
        try {
            m_database->execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

std::int64_t ConsoleIndex::storedVersion()
{
    // Read with writes refused, so the look itself can never change the file.
    m_database->execute("PRAGMA query_only=1");
    std::int64_t version = 0;
    {
        ConsoleStatement statement(*m_database, "PRAGMA user_version");
        const std::optional<QString> text = statement.step() ? statement.text(0) : QStringLiteral("0");
        bool isNumber = false;
        const qlonglong parsed = text ? text->toLongLong(&isNumber, 10) : 0;
        if (isNumber) version = parsed;
    }
    m_database->execute("PRAGMA query_only=0");
    return version;
}

ConsoleSearchMode ConsoleIndex::migrate(std::int64_t version, bool literalScanOnly)
{
    ConsoleSearchMode mode = ConsoleSearchMode::literalScan;
    inTransaction([&] {
        const bool earlier = version == 1 || version == 2;
        if (earlier) m_database->execute(earlierRecordsScript);
        m_database->execute(schemaScript);
        if (version == 1) {
            bool hasContainer = false;
            {
                ConsoleStatement columns(*m_database, "PRAGMA table_info(sessions)");
                while (columns.step())
                    if (columns.text(1) == QStringLiteral("container")) hasContainer = true;
            }
            if (!hasContainer) m_database->execute("ALTER TABLE sessions ADD COLUMN container TEXT");
            std::vector<std::pair<QString, std::string>> containers;
            {
                ConsoleStatement rows(*m_database, "SELECT id,metadata FROM sessions");
                while (rows.step()) {
                    const auto metadata = rows.utf8(1);
                    if (!metadata) continue;
                    const nlohmann::json object = nlohmann::json::parse(*metadata, nullptr, false);
                    if (!object.is_object()) continue;
                    const auto container = object.find("container");
                    if (container == object.end() || !container->is_string()) continue;
                    containers.emplace_back(rows.text(0).value_or(QString()), container->get<std::string>());
                }
            }
            for (const auto &[id, container] : containers)
                ConsoleStatement(*m_database, "UPDATE sessions SET container=? WHERE id=?",
                                 {SQLValue::text(container), SQLValue::text(id)})
                    .run();
        }
        if (earlier) m_database->execute(restartCheckpointsScript);
        m_database->execute(versionScript);

        {
            ConsoleStatement existing(*m_database, "SELECT value FROM index_settings WHERE key='generation'");
            if (!existing.step() || existing.isNull(0))
                ConsoleStatement(*m_database, "INSERT INTO index_settings VALUES ('generation',?)", {SQLValue::text(newGeneration())})
                    .run();
        }

        std::optional<ConsoleSearchMode> recordedMode;
        {
            ConsoleStatement recorded(*m_database, "SELECT value FROM index_settings WHERE key='search_mode'");
            if (recorded.step()) recordedMode = consoleSearchModeFromString(recorded.text(0).value_or(QString()));
        }
        if (recordedMode) {
            mode = *recordedMode;
            // The search table of earlier versions went with their records; this version's replaces it.
            if (earlier && mode == ConsoleSearchMode::indexedSubstring) m_database->execute(searchTableStatement);
            return;
        }
        mode = ConsoleSearchMode::literalScan;
        if (!literalScanOnly) {
            try {
                m_database->execute(searchTableStatement);
                mode = ConsoleSearchMode::indexedSubstring;
            } catch (const HarnessError &error) {
                // A library without FTS5 or the trigram tokenizer still gets a working index.
                if (!error.description().contains(QLatin1String("no such module")) &&
                    !error.description().contains(QLatin1String("no such tokenizer")))
                    throw;
            }
        }
        ConsoleStatement(*m_database, "INSERT INTO index_settings VALUES ('search_mode',?)", {SQLValue::text(toString(mode))})
            .run();
    });
    return mode;
}

QString ConsoleIndex::generation()
{
    ConsoleStatement statement(*m_reader, "SELECT value FROM index_settings WHERE key='generation'");
    if (!statement.step() || statement.isNull(0)) throw HarnessError(QStringLiteral("Console index has no generation"));
    return statement.text(0).value_or(QString());
}

void ConsoleIndex::reset(const std::optional<QString> &sessionID, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_writeLock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    const bool searchTable = m_capabilities.searchMode == ConsoleSearchMode::indexedSubstring;
    inTransaction([&] {
        // In bulk, without a trigger per row: the run's trigrams leave the search table in one
        // statement (it keeps no text, so they are named again), then its rows, tails and run row.
        if (sessionID) {
            const SQLValue id = SQLValue::text(*sessionID);
            if (searchTable)
                ConsoleStatement(*m_database,
                                 "INSERT INTO event_search(event_search,rowid,folded) "
                                 "SELECT 'delete',id,console_search_text(prefix,text) FROM events WHERE session_id=?",
                                 {id})
                    .run();
            ConsoleStatement(*m_database, "DELETE FROM events WHERE session_id=?", {id}).run();
            ConsoleStatement(*m_database, "DELETE FROM sessions WHERE id=?", {id}).run();
        } else {
            if (searchTable) m_database->execute("INSERT INTO event_search(event_search) VALUES('delete-all')");
            m_database->execute("DELETE FROM events; DELETE FROM stream_tails; DELETE FROM sessions;");
        }
        ConsoleStatement(*m_database, "UPDATE index_settings SET value=? WHERE key='generation'", {SQLValue::text(newGeneration())})
            .run();
    });
}

QString ConsoleIndex::querySignature(const ConsoleQuery &query)
{
    return signatureOf(nlohmann::json(query));
}

QString ConsoleIndex::querySignature(const ConsoleHistoryQuery &query)
{
    return signatureOf(nlohmann::json(query));
}

} // namespace orvane
