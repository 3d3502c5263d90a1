// Queries: pages and searches of records, stream lists, context, the run history and summaries.
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"

#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"
#include "OrvaneHarnessCore/Console/ConsoleStatement.h"
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "OrvaneHarnessCore/Diagnostics/StoredPath.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace orvane {

using platform::HarnessError;

namespace {

constexpr std::int64_t maximumSearchScalars = 4096;
constexpr qsizetype maximumStreams = 32;
constexpr std::int64_t minimumPageTextBytes = 65'536;
constexpr std::int64_t maximumStreamListLimit = 1000;
constexpr std::int64_t maximumContext = 100;
constexpr std::int64_t maximumHistoryLimit = 500;

const std::string recordColumns = "id,session_id,sequence,file_offset,received_at,stream,text,prefix,continued";

ConsoleRecord readRecord(const ConsoleStatement &row)
{
    ConsoleRecord record;
    record.id = row.integer(0);
    record.sessionID = row.text(1).value_or(QString());
    record.sequence = row.integer(2);
    record.fileOffset = row.integer(3);
    record.receivedAt = row.text(4).value_or(QString());
    record.stream = row.text(5).value_or(QString());
    record.text = row.text(6).value_or(QString());
    record.searchPrefix = row.text(7).value_or(QString());
    record.continued = row.integer(8) != 0;
    return record;
}

std::string joined(const std::vector<std::string> &parts, const char *separator)
{
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

// A file location for an existing path, marked as a folder when it is one.
QUrl existingLocation(const QString &path)
{
    const QFileInfo info(path);
    return fileLocation(info.absoluteFilePath(), info.isDir());
}

} // namespace

ConsolePage ConsoleIndex::search(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction,
                                 std::int64_t limit, std::int64_t textByteLimit, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_lock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);

    const std::string text = query.text.toStdString();
    const std::string folded = consoleCaseFold(text);
    const std::int64_t foldedScalars = scalarCount(folded);
    if (scalarCount(text) > maximumSearchScalars || foldedScalars > maximumSearchScalars)
        throw HarnessError(QStringLiteral("Console search supports at most 4,096 Unicode scalars"));
    if (query.streams.size() > maximumStreams) throw HarnessError(QStringLiteral("Select at most 32 exact console streams"));

    const QString currentGeneration = generation();
    const QString signature = querySignature(query);
    if (cursor && (cursor->generation != currentGeneration || cursor->querySignature != signature || cursor->direction != direction))
        throw HarnessError(QStringLiteral("Console cursor is stale or belongs to another query"));
    const std::int64_t rowLimit = std::clamp<std::int64_t>(limit, 1, m_capabilities.maximumPageRows);
    const std::int64_t byteLimit = std::clamp<std::int64_t>(textByteLimit, minimumPageTextBytes, m_capabilities.maximumPageTextBytes);

    std::vector<std::string> conditions;
    std::vector<SQLValue> bindings;
    if (query.sessionID) {
        conditions.emplace_back("e.session_id=?");
        bindings.push_back(SQLValue::text(*query.sessionID));
    }
    if (!query.streams.isEmpty()) {
        std::vector<std::string> marks(size_t(query.streams.size()), "?");
        conditions.push_back("e.stream IN (" + joined(marks, ",") + ")");
        for (const QString &stream : query.streams) bindings.push_back(SQLValue::text(stream));
    }
    const bool useSearchTable = m_capabilities.searchMode == ConsoleSearchMode::indexedSubstring && foldedScalars >= 3 &&
                                folded.find('\0') == std::string::npos;
    if (!text.empty()) {
        if (useSearchTable) {
            // One FTS5 string: the needle as a phrase of trigrams.
            std::string phrase = "\"";
            for (const char c : folded) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
            phrase += '"';
            conditions.emplace_back("e.id IN (SELECT rowid FROM event_search WHERE event_search MATCH ?)");
            bindings.push_back(SQLValue::text(std::move(phrase)));
        }
        // The match must end after the record's prefix, so text an earlier record shows is not found again.
        const std::string &needle = query.caseSensitive ? text : folded;
        const std::string column = query.caseSensitive ? "(e.prefix || e.text)" : "e.folded";
        const std::string countColumn = query.caseSensitive ? "e.prefix_count" : "e.folded_prefix_count";
        conditions.push_back("instr(substr(CAST(" + column + " AS BLOB),max(1," + countColumn + "-?+2)),CAST(? AS BLOB))>0");
        bindings.push_back(SQLValue::integer(std::int64_t(needle.size())));
        bindings.push_back(SQLValue::text(needle));
    }
    if (cursor) {
        conditions.emplace_back(direction == ConsoleDirection::forward ? "e.id > ?" : "e.id < ?");
        bindings.push_back(SQLValue::integer(cursor->eventID));
    }
    std::string sql = "SELECT e.id,e.session_id,e.sequence,e.file_offset,e.received_at,e.stream,e.text,e.prefix,e.continued FROM events e ";
    if (!conditions.empty()) sql += "WHERE " + joined(conditions, " AND ");
    sql += " ORDER BY e.id ";
    sql += direction == ConsoleDirection::forward ? "ASC" : "DESC";
    sql += " LIMIT ?";
    bindings.push_back(SQLValue::integer(rowLimit + 1));

    ConsolePage page;
    page.generation = currentGeneration;
    page.searchMode = useSearchTable && !text.empty() ? ConsoleSearchMode::indexedSubstring : ConsoleSearchMode::literalScan;
    ConsoleStatement rows(*m_database, sql, std::move(bindings));
    while (rows.step()) {
        ConsoleRecord record = readRecord(rows);
        const std::int64_t size = record.size();
        if (page.records.size() >= rowLimit || (!page.records.isEmpty() && page.textBytes + size > byteLimit)) {
            page.nextCursor = ConsoleCursor{currentGeneration, page.records.last().id, direction, signature};
            break;
        }
        page.textBytes += size;
        page.records.append(std::move(record));
    }
    if (direction == ConsoleDirection::backward) std::reverse(page.records.begin(), page.records.end());
    return page;
}

ConsoleStreamList ConsoleIndex::streams(const QString &sessionID, std::int64_t limit, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_lock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    const std::int64_t count = std::clamp<std::int64_t>(limit, 1, maximumStreamListLimit);
    // Steps from one name to the next along the (session, stream) index, so a run of a million records
    // costs as many lookups as it has names, not a scan of its records. The walk ends with one empty row.
    ConsoleStatement rows(*m_database,
                          "WITH RECURSIVE names(stream) AS ("
                          " SELECT MIN(stream) FROM events WHERE session_id=?1"
                          " UNION ALL"
                          " SELECT (SELECT MIN(stream) FROM events WHERE session_id=?1 AND stream>names.stream) FROM names"
                          " WHERE names.stream IS NOT NULL LIMIT ?2)"
                          " SELECT stream FROM names WHERE stream IS NOT NULL",
                          {SQLValue::text(sessionID), SQLValue::integer(count + 2)});
    ConsoleStreamList list;
    while (rows.step()) {
        if (list.streams.size() >= count) {
            list.truncated = true;
            break;
        }
        list.streams.append(rows.text(0).value_or(QString()));
    }
    return list;
}

QList<ConsoleRecord> ConsoleIndex::records(std::int64_t around, std::int64_t context, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_lock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    QString sessionID;
    {
        ConsoleStatement owner(*m_database, "SELECT session_id FROM events WHERE id=?", {SQLValue::integer(around)});
        if (!owner.step() || owner.isNull(0)) return {};
        sessionID = *owner.text(0);
    }
    const std::int64_t count = std::clamp<std::int64_t>(context, 0, maximumContext);
    QList<ConsoleRecord> result;
    std::int64_t total = 0;
    {
        ConsoleStatement center(*m_database, "SELECT " + recordColumns + " FROM events WHERE id=?", {SQLValue::integer(around)});
        if (!center.step()) return {};
        result.append(readRecord(center));
        total = result.first().size();
    }
    ConsoleStatement earlier(*m_database, "SELECT " + recordColumns + " FROM events WHERE session_id=? AND id<? ORDER BY id DESC LIMIT ?",
                             {SQLValue::text(sessionID), SQLValue::integer(around), SQLValue::integer(count)});
    ConsoleStatement later(*m_database, "SELECT " + recordColumns + " FROM events WHERE session_id=? AND id>? ORDER BY id LIMIT ?",
                           {SQLValue::text(sessionID), SQLValue::integer(around), SQLValue::integer(count)});
    const auto take = [&](ConsoleStatement &statement) {
        if (!statement.step()) return;
        ConsoleRecord record = readRecord(statement);
        const std::int64_t size = record.size();
        if (total + size > m_capabilities.maximumPageTextBytes) return;
        total += size;
        result.append(std::move(record));
    };
    for (std::int64_t i = 0; i < count; ++i) {
        take(earlier);
        take(later);
    }
    std::sort(result.begin(), result.end(), [](const ConsoleRecord &a, const ConsoleRecord &b) { return a.id < b.id; });
    return result;
}

ConsoleHistoryPage ConsoleIndex::history(const ConsoleHistoryQuery &query, const std::optional<ConsoleHistoryCursor> &cursor,
                                         std::int64_t limit, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_lock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    const QString currentGeneration = generation();
    const QString signature = querySignature(query);
    const std::int64_t count = std::clamp<std::int64_t>(limit, 1, maximumHistoryLimit);
    if (cursor && (cursor->generation != currentGeneration || cursor->querySignature != signature))
        throw HarnessError(QStringLiteral("History cursor is stale or belongs to another query"));

    std::vector<std::string> conditions;
    std::vector<SQLValue> bindings;
    const auto filter = [&](const char *column, const std::optional<QString> &value) {
        if (!value) return;
        conditions.push_back(std::string(column) + "=?");
        bindings.push_back(SQLValue::text(*value));
    };
    filter("target_id", query.targetID);
    filter("device_name", query.deviceName);
    filter("status", query.status);
    filter("container", query.container);
    // Creation times have whole seconds, so runs of one second follow the order the index first recorded
    // them: the rowid, which an upsert keeps and nothing here renumbers (the index is never vacuumed). A
    // cursor names its run, whose rowid continues the page.
    if (cursor) {
        conditions.emplace_back("(COALESCE(created_at,'')<? OR (COALESCE(created_at,'')=? AND rowid<(SELECT rowid FROM sessions WHERE id=?)))");
        bindings.push_back(SQLValue::text(cursor->createdAt));
        bindings.push_back(SQLValue::text(cursor->createdAt));
        bindings.push_back(SQLValue::text(cursor->sessionID));
    }
    std::string sql = "SELECT id FROM sessions ";
    if (!conditions.empty()) sql += "WHERE " + joined(conditions, " AND ");
    sql += " ORDER BY COALESCE(created_at,'') DESC,rowid DESC LIMIT ?";
    bindings.push_back(SQLValue::integer(count + 1));

    QStringList ids;
    {
        ConsoleStatement rows(*m_database, sql, std::move(bindings));
        while (rows.step()) ids.append(rows.text(0).value_or(QString()));
    }
    ConsoleHistoryPage page;
    std::int64_t total = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(ids.size(), count); ++i) {
        ConsoleSessionSummary summary = makeSummary(ids[i]);
        const std::int64_t size = utf8Length(summary.metadataJSON);
        if (!page.sessions.isEmpty() && total + size > m_capabilities.maximumPageTextBytes) break;
        total += size;
        page.sessions.append(std::move(summary));
    }
    if (page.sessions.size() < ids.size()) {
        const ConsoleSessionSummary &last = page.sessions.last();
        page.nextCursor = ConsoleHistoryCursor{currentGeneration, last.createdAt.value_or(QString()), last.id, signature};
    }
    return page;
}

std::optional<ConsoleSessionSummary> ConsoleIndex::summary(const QString &id, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_lock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    {
        ConsoleStatement row(*m_database, "SELECT id FROM sessions WHERE id=?", {SQLValue::text(id)});
        if (!row.step() || row.isNull(0)) return std::nullopt;
    }
    return makeSummary(id);
}

ConsoleSessionSummary ConsoleIndex::makeSummary(const QString &id)
{
    QString storedDirectory;
    std::string metadataText;
    {
        ConsoleStatement row(*m_database, "SELECT directory,metadata FROM sessions WHERE id=?", {SQLValue::text(id)});
        if (!row.step()) throw HarnessError(QStringLiteral("Session has not been indexed"));
        storedDirectory = row.text(0).value_or(QString());
        metadataText = row.utf8(1).value_or(std::string());
    }
    nlohmann::json metadata = nlohmann::json::parse(metadataText, nullptr, false);
    if (!metadata.is_object()) metadata = nlohmann::json::object();

    ConsoleSessionSummary summary;
    summary.id = id;
    try {
        summary.directory = sessionDirectory(id);
    } catch (const HarnessError &) {
        summary.directory = fileLocation(storedDirectory, true);
    }
    summary.kind = platform::optionalMember<QString>(metadata, "kind");
    summary.createdAt = platform::optionalMember<QString>(metadata, "createdAt");
    summary.finishedAt = platform::optionalMember<QString>(metadata, "finishedAt");
    summary.status = platform::optionalMember<QString>(metadata, "status");
    summary.container = platform::optionalMember<QString>(metadata, "container");
    summary.targetID = platform::optionalMember<QString>(metadata, "targetID");
    summary.targetName = platform::optionalMember<QString>(metadata, "targetName");
    summary.scheme = platform::optionalMember<QString>(metadata, "scheme");
    summary.configuration = platform::optionalMember<QString>(metadata, "configuration");
    summary.deviceName = platform::optionalMember<QString>(metadata, "deviceName");
    summary.bundleIdentifier = platform::optionalMember<QString>(metadata, "bundleID");
    summary.version = platform::optionalMember<QString>(metadata, "version");
    summary.buildNumber = platform::optionalMember<QString>(metadata, "build");
    summary.lastMessage = platform::optionalMember<QString>(metadata, "lastMessage");
    summary.captureError = platform::optionalMember<QString>(metadata, "captureError");
    if (const auto cleanup = metadata.find("cleanupVerified"); cleanup != metadata.end() && cleanup->is_boolean())
        summary.cleanupVerified = cleanup->get<bool>();
    if (const auto recorded = platform::optionalMember<QString>(metadata, "buildAttempt")) summary.buildAttemptURL = buildAttemptLocation(*recorded);
    summary.coverage = readCoverage(id);
    summary.metadataJSON = QString::fromUtf8(metadataText.data(), qsizetype(metadataText.size()));
    return summary;
}

QUrl ConsoleIndex::buildAttemptLocation(const QString &recorded) const
{
    // A path of the earlier sandboxed data root maps into this one, but only to a place inside it.
    const QString resolved = StoredPath::resolve(recorded, filePath(m_storageRoot));
    if (QFileInfo::exists(resolved)) return existingLocation(resolved);
    return QUrl::fromLocalFile(QFileInfo(recorded).isRelative() ? QDir::current().absoluteFilePath(recorded) : recorded);
}

} // namespace orvane
