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

// A query that exceeds this limit or the one on streams is refused with an error, while the other
// four only clamp what a caller asks for. The messages in search() spell out both numbers as text,
// so a change here needs a change there.
constexpr std::int64_t maximumSearchScalars = 4096;
constexpr qsizetype maximumStreams = 32;
constexpr std::int64_t minimumPageTextBytes = 65'536;
constexpr std::int64_t maximumStreamListLimit = 1000;
constexpr std::int64_t maximumContext = 100;
constexpr std::int64_t maximumHistoryLimit = 500;

// The order of these columns is a contract with readRecord(), which reads by position 0 to 8.
// pageStatement() repeats the same list with the alias `e.`, so a new column has to be added in
// all three places.
const std::string recordColumns = "id,session_id,sequence,file_offset,received_at,stream,text,prefix,continued";

// Expects a row in the column order of recordColumns. A NULL text column becomes an empty string,
// so callers can't tell the two apart.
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

// One FTS5 query that asks for every trigram of a (folded) needle of 3 or more scalars: a cover of
// trigrams three scalars apart plus the last, each one quoted string (the table keeps no positions,
// so the needle itself is tested on each candidate).
std::string consoleTrigramQuery(const std::string &needle)
{
    std::vector<size_t> starts; // byte offsets of the scalars
    // UTF-8 continuation bytes have the form 10xxxxxx and are passed over, so a two-byte letter
    // gives one start and trigrams are cut between scalars, not inside them.
    for (size_t at = 0; at < needle.size(); ++at)
        if ((static_cast<unsigned char>(needle[at]) & 0xC0) != 0x80) starts.push_back(at);
    const size_t scalars = starts.size();
    std::vector<std::string> trigrams;
    const auto add = [&](size_t first) {
        // The trigram ends where the fourth scalar starts, or at the end of the needle when there
        // is no fourth.
        const size_t end = first + 3 < scalars ? starts[first + 3] : needle.size();
        std::string quoted = "\"";
        // Inside an FTS5 string a quote is written twice; a single one would end the string and
        // turn the rest into query syntax.
        for (size_t at = starts[first]; at < end; ++at) quoted += needle[at] == '"' ? std::string("\"\"") : std::string(1, needle[at]);
        quoted += '"';
        // A repeated trigram adds no condition, so "aaaaaa" asks for "aaa" once.
        if (std::find(trigrams.begin(), trigrams.end(), quoted) == trigrams.end()) trigrams.push_back(std::move(quoted));
    };
    for (size_t first = 0; first + 3 <= scalars; first += 3) add(first);
    if (scalars % 3 != 0) add(scalars - 3);
    // FTS5 reads strings separated by spaces as an implicit AND.
    return joined(trigrams, " ");
}

// A file location for an existing path, marked as a folder when it is one.
QUrl existingLocation(const QString &path)
{
    const QFileInfo info(path);
    return fileLocation(info.absoluteFilePath(), info.isDir());
}

} // namespace

// The statement of one page: its SQL text and bindings; `empty` when nothing can match (a run without
// records in the search table's shape).
struct ConsoleIndex::PageStatement {
    std::string sql;
    // Values for the `?` marks in `sql`, in the order in which the marks appear.
    std::vector<SQLValue> bindings;
    bool usesSearchTable = false;
    bool empty = false;
};

// Runs `body` in one read transaction, so all its statements see the same state of the index even
// while another connection writes. Calls can't be nested, because SQLite refuses a BEGIN inside a
// transaction; that is why recordsAround(), historyPage() and makeSummary() don't call this
// themselves and count on their caller to have done so.
void ConsoleIndex::reading(const platform::Cancellation &cancellation, const std::function<void()> &body)
{
    std::lock_guard lock(m_readLock);
    // Installed after the lock is taken and removed before it is released, so one reader's
    // cancellation is not replaced by another's while its statements run.
    ConsoleSQLite::Operation operation(*m_reader, cancellation);
    m_reader->execute("BEGIN");
    try {
        body();
    } catch (...) {
        // SQLite ends the transaction itself after some errors, and ROLLBACK then fails. That
        // second error is dropped so that the caller gets the one that stopped the body.
        try {
            m_reader->execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
    m_reader->execute("COMMIT");
}

// Builds the statement that search() runs and searchPlan() explains. The marks are positional, so
// each condition has to push its bindings at the moment it is added, in the same order; the LIMIT
// value comes last. Must run inside reading(), since it may query the id range of a run.
ConsoleIndex::PageStatement ConsoleIndex::pageStatement(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor,
                                                        ConsoleDirection direction, std::int64_t rowLimit)
{
    const std::string text = query.text.toStdString();
    const std::string folded = consoleCaseFold(text);
    PageStatement page;
    // The search table is asked for folded trigrams, so a needle shorter than 3 scalars after
    // folding can't use it. Such a needle, or one with a NUL character, is left to the literal
    // test below over the events table.
    page.usesSearchTable = m_capabilities.searchMode == ConsoleSearchMode::indexedSubstring && !text.empty() &&
                           scalarCount(folded) >= 3 && folded.find('\0') == std::string::npos;
    const bool forward = direction == ConsoleDirection::forward;

    std::vector<std::string> conditions;
    std::vector<SQLValue> &bindings = page.bindings;
    std::string from = "FROM events e ";
    std::string order = " ORDER BY e.id ";
    if (page.usesSearchTable) {
        // Driven by the search table in record order, in the page's direction: it hands out the ids
        // whose text holds every trigram of the needle, from the cursor (and within the run's ids) on,
        // and the statement stops once the page is full.
        std::optional<std::int64_t> lowest, highest;
        // The cursor names the last record already delivered, so the range starts one beyond it:
        // after record 500 a forward page begins at 501 and a backward page at 499.
        if (cursor) (forward ? lowest : highest) = forward ? cursor->eventID + 1 : cursor->eventID - 1;
        if (query.sessionID) {
            // Reads the first and last id of the run with two one-row lookups. The outer SELECT
            // gives a row even when the run has no records, which is why the NULL test is needed.
            ConsoleStatement range(*m_reader,
                                   "SELECT (SELECT id FROM events WHERE session_id=?1 ORDER BY id LIMIT 1),"
                                   "(SELECT id FROM events WHERE session_id=?1 ORDER BY id DESC LIMIT 1)",
                                   {SQLValue::text(*query.sessionID)});
            if (!range.step() || range.isNull(0)) {
                page.empty = true;
                return page;
            }
            // Narrows the range to the run without widening what the cursor allows. With run ids
            // 100 to 200 and a forward cursor at 150 the range is 151 to 200; with the cursor at
            // 200 it is 201 to 200, which is empty, so no page statement is needed.
            lowest = std::max(lowest.value_or(range.integer(0)), range.integer(0));
            highest = std::min(highest.value_or(range.integer(1)), range.integer(1));
        }
        if (lowest && highest && *lowest > *highest) {
            page.empty = true;
            return page;
        }
        // SQLite keeps the written table order for a CROSS JOIN, so the search table stays the
        // outer loop and its rowid order serves as the order of the page. The planner could
        // otherwise start from events and lose the early stop at the limit.
        from = "FROM event_search s CROSS JOIN events e ON e.id=s.rowid ";
        order = " ORDER BY s.rowid ";
        conditions.emplace_back("s.event_search MATCH ?");
        // The trigrams come from the folded needle for case-sensitive queries too. A search for
        // "Error" also gets records with "error" as candidates, and the exact test below drops
        // them.
        bindings.push_back(SQLValue::text(consoleTrigramQuery(folded)));
        if (lowest) {
            conditions.emplace_back("s.rowid>=?");
            bindings.push_back(SQLValue::integer(*lowest));
        }
        if (highest) {
            conditions.emplace_back("s.rowid<=?");
            bindings.push_back(SQLValue::integer(*highest));
        }
    }
    // Still needed when the id range is limited to the run, because records of other runs can have
    // ids between its first and last.
    if (query.sessionID) {
        conditions.emplace_back("e.session_id=?");
        bindings.push_back(SQLValue::text(*query.sessionID));
    }
    if (!query.streams.isEmpty()) {
        // One mark for each name, so three streams give `e.stream IN (?,?,?)` and the names
        // themselves stay out of the SQL text.
        std::vector<std::string> marks(size_t(query.streams.size()), "?");
        conditions.push_back("e.stream IN (" + joined(marks, ",") + ")");
        for (const QString &stream : query.streams) bindings.push_back(SQLValue::text(stream));
    }
    if (!text.empty()) {
        // The match must end after the record's prefix, so text an earlier record shows is not found again.
        const std::string &needle = query.caseSensitive ? text : folded;
        const std::string column = query.caseSensitive ? "(e.prefix || e.text)" : "console_fold(e.prefix || e.text)";
        const std::string countColumn = query.caseSensitive ? "e.prefix_count" : "e.folded_prefix_count";
        // The casts to BLOB make substr and instr work in bytes, the unit of needle.size(). With a
        // prefix of 10 bytes and a needle of 4 the search starts at byte 10-4+2 = 8, so only the
        // last 3 prefix bytes are included and a match has to take in at least one byte of the
        // record's own text. When the prefix is shorter than the needle, max() holds the start at
        // 1.
        conditions.push_back("instr(substr(CAST(" + column + " AS BLOB),max(1," + countColumn + "-?+2)),CAST(? AS BLOB))>0");
        bindings.push_back(SQLValue::integer(std::int64_t(needle.size())));
        bindings.push_back(SQLValue::text(needle));
    }
    // With the search table the cursor is already part of the rowid range.
    if (cursor && !page.usesSearchTable) {
        conditions.emplace_back(forward ? "e.id > ?" : "e.id < ?");
        bindings.push_back(SQLValue::integer(cursor->eventID));
    }
    page.sql = "SELECT e.id,e.session_id,e.sequence,e.file_offset,e.received_at,e.stream,e.text,e.prefix,e.continued " + from;
    if (!conditions.empty()) page.sql += "WHERE " + joined(conditions, " AND ");
    page.sql += order;
    page.sql += forward ? "ASC" : "DESC";
    page.sql += " LIMIT ?";
    // One row more than the page may hold; its arrival tells search() that another page exists,
    // without a count query.
    bindings.push_back(SQLValue::integer(rowLimit + 1));
    return page;
}

ConsolePage ConsoleIndex::search(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction,
                                 std::int64_t limit, std::int64_t textByteLimit, const platform::Cancellation &cancellation)
{
    const std::string text = query.text.toStdString();
    // Both forms are measured because either can become the needle, depending on caseSensitive.
    // The check comes before reading(), so a refused query doesn't wait for the lock.
    if (scalarCount(text) > maximumSearchScalars || scalarCount(consoleCaseFold(text)) > maximumSearchScalars)
        throw HarnessError(QStringLiteral("Console search supports at most 4,096 Unicode scalars"));
    if (query.streams.size() > maximumStreams) throw HarnessError(QStringLiteral("Select at most 32 exact console streams"));

    ConsolePage page;
    reading(cancellation, [&] {
        const QString currentGeneration = generation();
        const QString signature = querySignature(query);
        // A cursor holds only a record id, which means something just for the index generation,
        // query and direction it was made with. The generation is read inside the same transaction
        // as the rows, so it can't change between this check and the page.
        if (cursor && (cursor->generation != currentGeneration || cursor->querySignature != signature || cursor->direction != direction))
            throw HarnessError(QStringLiteral("Console cursor is stale or belongs to another query"));
        // Requests out of range are adjusted, not refused: a row limit of 0 becomes 1, and a byte
        // limit of 1,000 becomes 65,536.
        const std::int64_t rowLimit = std::clamp<std::int64_t>(limit, 1, m_capabilities.maximumPageRows);
        const std::int64_t byteLimit = std::clamp<std::int64_t>(textByteLimit, minimumPageTextBytes, m_capabilities.maximumPageTextBytes);

        PageStatement statement = pageStatement(query, cursor, direction, rowLimit);
        // Set before the early return, so an empty page also reports its generation and search
        // mode.
        page.generation = currentGeneration;
        page.searchMode = statement.usesSearchTable ? ConsoleSearchMode::indexedSubstring : ConsoleSearchMode::literalScan;
        if (statement.empty) return;
        ConsoleStatement rows(*m_reader, statement.sql, std::move(statement.bindings));
        while (rows.step()) {
            ConsoleRecord record = readRecord(rows);
            const std::int64_t size = record.size();
            // The first record is accepted whatever its size; otherwise a record larger than the
            // budget would give an empty page and paging could not get past it. With a budget of
            // 65,536 bytes and records of 60,000 and 10,000, the page ends after the first.
            if (page.records.size() >= rowLimit || (!page.records.isEmpty() && page.textBytes + size > byteLimit)) {
                // Points at the last record accepted, not at the one just read, so that one opens
                // the next page.
                page.nextCursor = ConsoleCursor{currentGeneration, page.records.last().id, direction, signature};
                break;
            }
            page.textBytes += size;
            page.records.append(std::move(record));
        }
    });
    // Backward rows arrive newest first, as 9, 8, 7, and are returned as 7, 8, 9. This must stay
    // after the loop, because the cursor is taken from the last row in reading order, here 7.
    if (direction == ConsoleDirection::backward) std::reverse(page.records.begin(), page.records.end());
    return page;
}

// Explains the statement that pageStatement() builds for search(), with the largest row limit, and
// returns no steps when nothing can match. The cursor is used as given, without the checks of
// search().
QStringList ConsoleIndex::searchPlan(const ConsoleQuery &query, const std::optional<ConsoleCursor> &cursor, ConsoleDirection direction)
{
    QStringList steps;
    reading(platform::Cancellation(), [&] {
        PageStatement statement = pageStatement(query, cursor, direction, m_capabilities.maximumPageRows);
        if (statement.empty) return;
        // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step.
        ConsoleStatement plan(*m_reader, "EXPLAIN QUERY PLAN " + statement.sql, std::move(statement.bindings));
        while (plan.step()) steps.push_back(plan.text(3).value_or(QString()));
    });
    return steps;
}

ConsoleStreamList ConsoleIndex::streams(const QString &sessionID, std::int64_t limit, const platform::Cancellation &cancellation)
{
    const std::int64_t count = std::clamp<std::int64_t>(limit, 1, maximumStreamListLimit);
    ConsoleStreamList list;
    reading(cancellation, [&] {
    // Steps from one name to the next along the (session, stream) index, so a run of a million records
    // costs as many lookups as it has names, not a scan of its records. The walk ends with one empty row.
    ConsoleStatement rows(*m_reader,
                          "WITH RECURSIVE names(stream) AS ("
                          " SELECT MIN(stream) FROM events WHERE session_id=?1"
                          " UNION ALL"
                          " SELECT (SELECT MIN(stream) FROM events WHERE session_id=?1 AND stream>names.stream) FROM names"
                          " WHERE names.stream IS NOT NULL LIMIT ?2)"
                          " SELECT stream FROM names WHERE stream IS NOT NULL",
                          {SQLValue::text(sessionID), SQLValue::integer(count + 2)});
    while (rows.step()) {
        // The statement may yield more names than asked for; the first one beyond the count only
        // sets the flag and is not returned.
        if (list.streams.size() >= count) {
            list.truncated = true;
            break;
        }
        list.streams.append(rows.text(0).value_or(QString()));
    }
    });
    return list;
}

QList<ConsoleRecord> ConsoleIndex::records(std::int64_t around, std::int64_t context, const platform::Cancellation &cancellation)
{
    QList<ConsoleRecord> result;
    reading(cancellation, [&] { result = recordsAround(around, context); });
    return result;
}

// Returns the record `around` with up to `context` neighbours on each side from the same run, or
// an empty list when the id is unknown. Needs an open reading().
QList<ConsoleRecord> ConsoleIndex::recordsAround(std::int64_t around, std::int64_t context)
{
    QString sessionID;
    {
        ConsoleStatement owner(*m_reader, "SELECT session_id FROM events WHERE id=?", {SQLValue::integer(around)});
        if (!owner.step() || owner.isNull(0)) return {};
        sessionID = *owner.text(0);
    }
    // Applies to each side, so the result has at most 201 records; a context of 0 or less gives
    // the centre alone.
    const std::int64_t count = std::clamp<std::int64_t>(context, 0, maximumContext);
    QList<ConsoleRecord> result;
    std::int64_t total = 0;
    {
        ConsoleStatement center(*m_reader, "SELECT " + recordColumns + " FROM events WHERE id=?", {SQLValue::integer(around)});
        if (!center.step()) return {};
        result.append(readRecord(center));
        // The centre counts towards the byte budget but is not tested against it, so it is
        // returned whatever its size.
        total = result.first().size();
    }
    // Descending order makes this statement start with the nearest earlier record, as the
    // ascending one below does for later records.
    ConsoleStatement earlier(*m_reader, "SELECT " + recordColumns + " FROM events WHERE session_id=? AND id<? ORDER BY id DESC LIMIT ?",
                             {SQLValue::text(sessionID), SQLValue::integer(around), SQLValue::integer(count)});
    ConsoleStatement later(*m_reader, "SELECT " + recordColumns + " FROM events WHERE session_id=? AND id>? ORDER BY id LIMIT ?",
                           {SQLValue::text(sessionID), SQLValue::integer(around), SQLValue::integer(count)});
    const auto take = [&](ConsoleStatement &statement) {
        if (!statement.step()) return;
        ConsoleRecord record = readRecord(statement);
        const std::int64_t size = record.size();
        if (total + size > m_capabilities.maximumPageTextBytes) return;
        total += size;
        result.append(std::move(record));
    };
    // Taking from both sides in turn spends the byte budget on near records before and after the
    // centre, instead of using it up on one side.
    for (std::int64_t i = 0; i < count; ++i) {
        take(earlier);
        take(later);
    }
    // The records were added outwards from the centre, for example 50, 49, 51, 48, 52, and are
    // returned as 48 to 52.
    std::sort(result.begin(), result.end(), [](const ConsoleRecord &a, const ConsoleRecord &b) { return a.id < b.id; });
    return result;
}

ConsoleHistoryPage ConsoleIndex::history(const ConsoleHistoryQuery &query, const std::optional<ConsoleHistoryCursor> &cursor,
                                         std::int64_t limit, const platform::Cancellation &cancellation)
{
    ConsoleHistoryPage page;
    reading(cancellation, [&] { page = historyPage(query, cursor, limit); });
    return page;
}

// Lists runs from newest to oldest. Unlike a console cursor, the one used here has no direction,
// since there is only this order.
ConsoleHistoryPage ConsoleIndex::historyPage(const ConsoleHistoryQuery &query, const std::optional<ConsoleHistoryCursor> &cursor,
                                             std::int64_t limit)
{
    const QString currentGeneration = generation();
    const QString signature = querySignature(query);
    const std::int64_t count = std::clamp<std::int64_t>(limit, 1, maximumHistoryLimit);
    if (cursor && (cursor->generation != currentGeneration || cursor->querySignature != signature))
        throw HarnessError(QStringLiteral("History cursor is stale or belongs to another query"));

    std::vector<std::string> conditions;
    std::vector<SQLValue> bindings;
    // The column name goes straight into the SQL and has to be a literal from this function; the
    // value is always bound.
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
    // them: the rowid, which an upsert keeps and nothing here renumbers (the index is never vacuumed, not
    // even after a migration). A
    // cursor names its run, whose rowid continues the page.
    if (cursor) {
        // Continues after the cursor's run in the order of the ORDER BY below, so both must use
        // the same keys. If runs with rowids 7, 5 and 4 share one second and the cursor names the
        // one with rowid 5, the next page starts with rowid 4.
        conditions.emplace_back("(COALESCE(created_at,'')<? OR (COALESCE(created_at,'')=? AND rowid<(SELECT rowid FROM sessions WHERE id=?)))");
        bindings.push_back(SQLValue::text(cursor->createdAt));
        bindings.push_back(SQLValue::text(cursor->createdAt));
        bindings.push_back(SQLValue::text(cursor->sessionID));
    }
    std::string sql = "SELECT id FROM sessions ";
    if (!conditions.empty()) sql += "WHERE " + joined(conditions, " AND ");
    sql += " ORDER BY COALESCE(created_at,'') DESC,rowid DESC LIMIT ?";
    // The extra id only shows that more runs exist; the loop below makes no summary of it.
    bindings.push_back(SQLValue::integer(count + 1));

    QStringList ids;
    {
        ConsoleStatement rows(*m_reader, sql, std::move(bindings));
        while (rows.step()) ids.append(rows.text(0).value_or(QString()));
    }
    ConsoleHistoryPage page;
    std::int64_t total = 0;
    for (qsizetype i = 0; i < std::min<qsizetype>(ids.size(), count); ++i) {
        ConsoleSessionSummary summary = makeSummary(ids[i]);
        const std::int64_t size = utf8Length(summary.metadataJSON);
        // Only the metadata text counts towards the budget, and the first summary is accepted
        // whatever its size so that each page moves forward.
        if (!page.sessions.isEmpty() && total + size > m_capabilities.maximumPageTextBytes) break;
        total += size;
        page.sessions.append(std::move(summary));
    }
    // True both when the extra id was found and when the byte budget ended the page early. The
    // list has a last element here, because with at least one id the first summary is always
    // added.
    if (page.sessions.size() < ids.size()) {
        const ConsoleSessionSummary &last = page.sessions.last();
        page.nextCursor = ConsoleHistoryCursor{currentGeneration, last.createdAt.value_or(QString()), last.id, signature};
    }
    return page;
}

std::optional<ConsoleSessionSummary> ConsoleIndex::summary(const QString &id, const platform::Cancellation &cancellation)
{
    std::optional<ConsoleSessionSummary> result;
    reading(cancellation, [&] {
        {
            // Tested first because makeSummary() throws for an unknown run, while this method
            // answers with an empty optional.
            ConsoleStatement row(*m_reader, "SELECT id FROM sessions WHERE id=?", {SQLValue::text(id)});
            if (!row.step() || row.isNull(0)) return;
        }
        result = makeSummary(id);
    });
    return result;
}

// Builds a summary from the stored row of a run and its coverage. Called inside reading(), so the
// summary matches the snapshot of the page or lookup that asked for it.
ConsoleSessionSummary ConsoleIndex::makeSummary(const QString &id)
{
    QString storedDirectory;
    std::string metadataText;
    {
        ConsoleStatement row(*m_reader, "SELECT directory,metadata FROM sessions WHERE id=?", {SQLValue::text(id)});
        if (!row.step()) throw HarnessError(QStringLiteral("Session has not been indexed"));
        storedDirectory = row.text(0).value_or(QString());
        metadataText = row.utf8(1).value_or(std::string());
    }
    // Parsing is set not to throw. Text that isn't a JSON object is treated as an empty one, so a
    // run with unreadable metadata still appears, with the optional fields unset, and doesn't fail
    // a whole history page.
    nlohmann::json metadata = nlohmann::json::parse(metadataText, nullptr, false);
    if (!metadata.is_object()) metadata = nlohmann::json::object();

    ConsoleSessionSummary summary;
    summary.id = id;
    // When the directory can't be derived from the id, the one stored in the row is used, so that
    // this error doesn't hide the run.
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
    // A value of another type is ignored and leaves the member at its default.
    if (const auto cleanup = metadata.find("cleanupVerified"); cleanup != metadata.end() && cleanup->is_boolean())
        summary.cleanupVerified = cleanup->get<bool>();
    if (const auto recorded = platform::optionalMember<QString>(metadata, "buildAttempt")) summary.buildAttemptURL = buildAttemptLocation(*recorded);
    summary.coverage = readCoverage(id, *m_reader);
    // The stored text itself, not the parsed object written out again, so it is kept even when
    // parsing failed.
    summary.metadataJSON = QString::fromUtf8(metadataText.data(), qsizetype(metadataText.size()));
    return summary;
}

QUrl ConsoleIndex::buildAttemptLocation(const QString &recorded) const
{
    // A path of the earlier sandboxed data root maps into this one, but only to a place inside it.
    const QString resolved = StoredPath::resolve(recorded, filePath(m_storageRoot));
    if (QFileInfo::exists(resolved)) return existingLocation(resolved);
    // Nothing exists at the resolved path, so the location is built from the recorded path
    // instead, with a relative one taken from the current directory: "builds/7" under "/work"
    // becomes "/work/builds/7". The result may name a file that doesn't exist.
    return QUrl::fromLocalFile(QFileInfo(recorded).isRelative() ? QDir::current().absoluteFilePath(recorded) : recorded);
}

} // namespace orvane
