// The readers of the agents' own conversation stores. Every read is bounded (file sizes, the number of
// Grok files, one Codex database) and passive: files are only read and databases opened read-only.
#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/MetadataDatabase.h"
#include "OrvaneHarnessCore/Terminals/OutsideJson.h"
#include "OrvaneHarnessCore/Terminals/PrivateFile.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <nlohmann/json.hpp>

#include <sqlite3.h>
#include <sys/stat.h>

namespace orvane {

using nlohmann::json;

namespace {

// Sizes are in bytes and inclusive: 4194304 is 4 MiB, 262144 is 256 KiB, 536870912 is 512 MiB and
// 268435456 is 256 MiB.
constexpr qint64 claudeIndexLimit = 4194304;
constexpr qint64 grokSummaryLimit = 262144;
constexpr qint64 codexDatabaseLimit = 536870912;
constexpr qint64 openCodeDatabaseLimit = 536870912;
constexpr qint64 antigravityDatabaseLimit = 268435456;
// Counts summary files over all groups of one read, not per group.
constexpr int grokSummaryFileLimit = 2000;
// Divides seconds from milliseconds in epochDate. Read as seconds this value lies in the year
// 2286, read as milliseconds in April 1970, so recent times in either unit fall on the right side.
constexpr std::int64_t largestSecondsValue = 10'000'000'000;

// readCodex takes the columns by position, so their order here must match its indices. A NULL in
// "archived" or "thread_source" lets the row through, but a NULL "source" does not, as IN is never
// true for it.
const char *const codexStatement = "SELECT id, cwd, title, name, updated_at, updated_at_ms FROM threads\n"
                                   "WHERE (archived IS NULL OR archived = 0)\n"
                                   "  AND (thread_source IS NULL OR thread_source = 'user')\n"
                                   "  AND source IN ('cli', 'exec', 'vscode')";
// The table name goes between the two parts, because SQLite cannot bind a name as a parameter.
const char *const openCodeStatementStart = "SELECT id, directory, title, time_updated FROM ";
const char *const openCodeStatementEnd = "\nWHERE (parent_id IS NULL OR parent_id = '') AND time_archived IS NULL";
const char *const antigravityStatement =
    "SELECT conversation_id, title, workspace_uris, last_modified_time FROM conversation_summaries\n"
    "WHERE (parent_conversation_id IS NULL OR parent_conversation_id = '')\n"
    "  AND (nesting_depth IS NULL OR nesting_depth = 0)";

// A document whose listed key holds another type than expected is not read at all.
struct DecodeFailure {};

// A missing key and a null both give nothing; only a wrong type throws. {"title": null} reads as
// no title, while {"title": 5} raises DecodeFailure, and the caller decides how much to drop.
std::optional<QString> catalogText(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw DecodeFailure();
    return QString::fromStdString(found->get_ref<const std::string &>());
}

std::optional<bool> optionalBool(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_boolean()) throw DecodeFailure();
    return found->get<bool>();
}

// The pointer leads into `object` and is valid only while that document lives and is not changed.
const json *optionalObject(const json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    if (!found->is_object()) throw DecodeFailure();
    return &*found;
}

// Entries in the platform's order; hidden ones only when asked for. A folder that cannot be listed
// lists nothing.
QStringList entries(const QString &folder, bool includeHidden)
{
    QDir::Filters filters = QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot;
    if (includeHidden) filters |= QDir::Hidden;
    // Unsorted is enough for conversations, since selectRecords orders them later; codexDatabase
    // compares numbers and does not rely on the order either.
    return QDir(folder).entryList(filters, QDir::Unsorted);
}

std::optional<json> readJsonFile(const QString &path, qint64 limit)
{
    // Refuses links and large files before anything is opened. The limit is passed to the read as
    // well, because the file can change between the two calls.
    if (!AgentSessionCatalog::isReadableFile(QUrl::fromLocalFile(path), limit)) return std::nullopt;
    const std::optional<QByteArray> data = readRegularFile(path, limit);
    if (!data) return std::nullopt;
    std::optional<json> parsed = parseOutsideJson(*data);
    // The callers look up keys, so an array or a bare value at the top counts as unreadable.
    if (!parsed || !parsed->is_object()) return std::nullopt;
    return parsed;
}

std::optional<QString> textColumn(sqlite3_stmt *statement, int column)
{
    // The type must be asked first: sqlite3_column_text may convert the value, after which the
    // reported type is no longer defined.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    const unsigned char *text = sqlite3_column_text(statement, column);
    if (!text) return std::nullopt;
    // The byte count is asked after the text, so it is the length of the UTF-8 form. A number in
    // the column arrives as its digits.
    return QString::fromUtf8(reinterpret_cast<const char *>(text), sqlite3_column_bytes(statement, column));
}

std::optional<std::int64_t> integerColumn(sqlite3_stmt *statement, int column)
{
    // SQLite returns 0 for a NULL integer, so without this test a missing value would look like a
    // stored zero.
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(statement, column);
}

// Steps the statement while it gives rows; a busy or failing step ends the read with the rows so far.
template <typename Row>
void forEachRow(const MetadataDatabase &database, const QByteArray &sql, Row row)
{
    sqlite3_stmt *statement = nullptr;
    // A table or column the store does not have makes the preparation fail; the row function is
    // then not called and the store reads as empty.
    if (sqlite3_prepare_v2(database.handle(), sql.constData(), -1, &statement, nullptr) == SQLITE_OK && statement) {
        while (sqlite3_step(statement) == SQLITE_ROW) row(statement);
    }
    // Also reached with a null statement after a failed preparation, which SQLite accepts as a
    // no-op.
    sqlite3_finalize(statement);
}

// False for a missing path too, so callers may dereference the path once this has returned true.
bool isAbsolute(const std::optional<QString> &path)
{
    return path && path->startsWith(QLatin1Char('/'));
}

AgentSessionRecord makeRecord(TerminalAgent agent, const QString &id, const std::optional<QString> &title,
                              const QString &directory, const QDateTime &updated)
{
    // The title is cleaned but not cut here; menuTitle() shortens it for display, and detail()
    // shows it in full.
    return {agent, id, AgentSessionCatalog::cleanTitle(title), fileLocation(directory, true), updated};
}

// Numbers as they stand in the text, with no range check yet; utcDate does that.
struct DateFields {
    int year, month, day, hour, minute, second;
};

std::optional<QDateTime> utcDate(const DateFields &fields, int millisecond)
{
    const QDate date(fields.year, fields.month, fields.day);
    // QDate refuses days such as 2023-02-29. Only upper bounds are tested for the time, since the
    // patterns admit digits without a sign. A leap second written as 60 gives no date.
    if (!date.isValid() || fields.hour > 23 || fields.minute > 59 || fields.second > 59) return std::nullopt;
    return QDateTime(date, QTime(fields.hour, fields.minute, fields.second, millisecond), QTimeZone::utc());
}

DateFields fieldsOf(const QRegularExpressionMatch &match)
{
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
            match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt()};
}

// The internet date and time of RFC 3339, with or without a fraction of a second, over the whole text.
std::optional<QDateTime> internetDate(const QString &text)
{
    // Groups 1 to 6 are the date and time fields that fieldsOf reads, 7 the fraction, 8 the whole
    // zone, 9 its sign, 10 and 11 its hours and minutes. A change to the groups must be carried
    // into those numbers.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|([+-])(\d{2}):(\d{2})))")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QString fraction = match.captured(7);
    // Takes the first three digits and pads on the right, so ".5" gives 500 ms and ".123456" gives
    // 123 ms, cut and not rounded.
    const int millisecond = fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, QLatin1Char('0')).toInt();
    std::optional<QDateTime> date = utcDate(fieldsOf(match), millisecond);
    if (!date) return std::nullopt;
    if (match.captured(8) != QLatin1String("Z")) {
        const int hours = match.captured(10).toInt();
        const int minutes = match.captured(11).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        const int offset = (hours * 60 + minutes) * 60;
        // A zone ahead of UTC is subtracted: 12:00:00+02:00 has an offset of 7200 seconds and
        // becomes 10:00:00 UTC, while 12:00:00-05:30 becomes 17:30:00 UTC.
        date = date->addSecs(match.captured(9) == QLatin1String("+") ? -offset : offset);
    }
    return date;
}

// Differs from the form above by a blank in place of "T" and by having neither fraction nor zone,
// so no text matches both.
std::optional<QDateTime> plainUtcDate(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral(R"((\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2}):(\d{2}))")));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return utcDate(fieldsOf(match), 0);
}

} // namespace

bool AgentSessionCatalog::isReadableFile(const QUrl &file, qint64 maximumSize)
{
    struct stat info;
    // lstat looks at the link itself, where stat would report the file behind it and let links
    // pass. A missing file fails here and counts as not readable.
    if (::lstat(QFile::encodeName(file.toLocalFile()).constData(), &info) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_size <= maximumSize;
}

QDateTime AgentSessionCatalog::parseDate(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return distantPast();
    if (std::optional<QDateTime> date = internetDate(*text)) return *date;
    if (std::optional<QDateTime> date = plainUtcDate(*text)) return *date;
    return distantPast();
}

std::optional<QDateTime> AgentSessionCatalog::epochDate(std::optional<std::int64_t> value)
{
    // Zero and negative values count as unset, which lets callers move on to another column or to
    // distantPast().
    if (!value || *value <= 0) return std::nullopt;
    // 1700000000 is taken as seconds and 1700000000000 as milliseconds; both give
    // 2023-11-14T22:13:20Z.
    const QDateTime date = *value <= largestSecondsValue
                               ? QDateTime::fromSecsSinceEpoch(*value, QTimeZone::utc())
                               : QDateTime::fromMSecsSinceEpoch(*value, QTimeZone::utc());
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<QUrl> AgentSessionCatalog::codexDatabase(const QUrl &codexHome)
{
    const QString folder = filePath(codexHome);
    std::optional<QUrl> chosen;
    std::int64_t chosenNumber = 0;
    for (const QString &name : entries(folder, true)) {
        if (!name.startsWith(QLatin1String("state_")) || !name.endsWith(QLatin1String(".sqlite"))) continue;
        // 6 and 7 are the lengths of "state_" and ".sqlite". "state_12.sqlite" has 15 characters,
        // so two are taken from position 6, giving "12".
        const QString digits = name.mid(6, name.size() - 6 - 7);
        if (digits.isEmpty()) continue;
        // Tested by hand because toLongLong would also accept a sign, as in "state_-1.sqlite".
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) continue;
        bool ok = false;
        const std::int64_t number = digits.toLongLong(&ok);
        // Digits that do not fit in 64 bits are skipped.
        if (!ok) continue;
        const QUrl file = QUrl::fromLocalFile(appendingPathComponent(folder, name));
        // Tested before the numbers are compared, so a link or an oversized file with a high
        // number does not hide a usable one with a lower number.
        if (!isReadableFile(file, codexDatabaseLimit)) continue;
        // Compared as numbers, so state_10 beats state_9, which an order by name would reverse.
        // For equal numbers, such as 7 and 07, the first one listed stays.
        if (!chosen || number > chosenNumber) {
            chosen = file;
            chosenNumber = number;
        }
    }
    return chosen;
}

std::optional<QUrl> AgentSessionCatalog::workspaceFolder(const QString &uris)
{
    const std::optional<json> parsed = parseOutsideJson(uris.toUtf8());
    if (!parsed || !parsed->is_array() || parsed->empty()) return std::nullopt;
    // Only the first element is used, yet one element of another type refuses the whole list:
    // ["/a", 5] gives nothing.
    for (const json &element : *parsed) {
        if (!element.is_string()) return std::nullopt;
    }
    const QString first = QString::fromStdString(parsed->front().get_ref<const std::string &>()).trimmed();
    // A plain path is taken literally, so a "%20" in it stays; only the URL branch below decodes
    // it.
    if (first.startsWith(QLatin1Char('/'))) return fileLocation(first, true);
    const QUrl url(first, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("file")) return std::nullopt;
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(QLatin1Char('/'))) return std::nullopt;
    return fileLocation(path, true);
}

QList<AgentSessionRecord> AgentSessionCatalog::readClaude(const QUrl &claudeProjects)
{
    QList<AgentSessionRecord> records;
    const QString folder = filePath(claudeProjects);
    for (const QString &name : entries(folder, false)) {
        const QString indexPath = appendingPathComponent(folder, name + QStringLiteral("/sessions-index.json"));
        const std::optional<json> index = readJsonFile(indexPath, claudeIndexLimit);
        if (!index) continue;
        // Gathered per index file and added only once the whole list has been read, so a mistyped
        // entry drops that project's records and leaves those of other projects alone.
        QList<AgentSessionRecord> found;
        try {
            const auto list = index->find("entries");
            if (list == index->end() || !list->is_array()) throw DecodeFailure();
            for (const json &entry : *list) {
                if (!entry.is_object()) throw DecodeFailure();
                // The keys are read before the entry is judged, so a wrong type fails the file
                // even in an entry that would be skipped.
                const std::optional<QString> sessionId = catalogText(entry, "sessionId");
                const std::optional<QString> summary = catalogText(entry, "summary");
                const std::optional<QString> modified = catalogText(entry, "modified");
                const std::optional<QString> created = catalogText(entry, "created");
                const std::optional<QString> projectPath = catalogText(entry, "projectPath");
                const std::optional<bool> isSidechain = optionalBool(entry, "isSidechain");
                if (isSidechain.value_or(false) || !sessionId || !isAbsolute(projectPath)) continue;
                // "created" serves only when "modified" is absent or null; a "modified" that
                // cannot be parsed gives distantPast().
                found.push_back(makeRecord(TerminalAgent::claude, *sessionId, summary, *projectPath,
                                           parseDate(modified ? modified : created)));
            }
        } catch (const DecodeFailure &) {
            continue;
        }
        records += found;
    }
    return records;
}

QList<AgentSessionRecord> AgentSessionCatalog::readCodex(const QUrl &codexHome)
{
    QList<AgentSessionRecord> records;
    const std::optional<QUrl> file = codexDatabase(codexHome);
    if (!file) return records;
    // codexDatabase has already checked the file's kind and size, which is why the check made by
    // the other two database readers is not repeated.
    const std::unique_ptr<MetadataDatabase> database = MetadataDatabase::open(file->toLocalFile());
    if (!database) return records;
    forEachRow(*database, codexStatement, [&](sqlite3_stmt *row) {
        const std::optional<QString> id = textColumn(row, 0);
        const std::optional<QString> cwd = textColumn(row, 1);
        if (!id || !isAbsolute(cwd)) return;
        std::optional<QString> title = textColumn(row, 2);
        // An empty title counts as missing, so the "name" column takes its place.
        if (!title || title->isEmpty()) title = textColumn(row, 3);
        // Column 5 is "updated_at_ms"; "updated_at" is consulted only when that is NULL, zero or
        // negative.
        std::optional<QDateTime> updated = epochDate(integerColumn(row, 5));
        if (!updated) updated = epochDate(integerColumn(row, 4));
        records.push_back(makeRecord(TerminalAgent::codex, *id, title, *cwd, updated.value_or(distantPast())));
    });
    return records;
}

QList<AgentSessionRecord> AgentSessionCatalog::readGrok(const QUrl &grokSessions)
{
    QList<AgentSessionRecord> records;
    const QString folder = filePath(grokSessions);
    int counted = 0;
    for (const QString &groupName : entries(folder, false)) {
        const QString group = appendingPathComponent(folder, groupName);
        struct stat info;
        // Judged with lstat, so a link to a folder is not followed as a group.
        if (::lstat(QFile::encodeName(group).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        for (const QString &sessionName : entries(group, false)) {
            const QString summaryPath = appendingPathComponent(group, sessionName + QStringLiteral("/summary.json"));
            if (::stat(QFile::encodeName(summaryPath).constData(), &info) != 0) continue;
            // Counted before reading, so files that turn out unusable use up the allowance too,
            // while sessions without a summary do not. File 2001 ends the whole read and the
            // records found so far are returned.
            if (++counted > grokSummaryFileLimit) return records;
            const std::optional<json> summary = readJsonFile(summaryPath, grokSummaryLimit);
            if (!summary) continue;
            // Each summary is a document of its own, so a wrong type costs this one conversation
            // and not its group.
            try {
                const std::optional<QString> title = catalogText(*summary, "generated_title");
                const std::optional<QString> kind = catalogText(*summary, "session_kind");
                const std::optional<QString> updatedAt = catalogText(*summary, "updated_at");
                const std::optional<QString> lastActiveAt = catalogText(*summary, "last_active_at");
                const json *details = optionalObject(*summary, "info");
                // Without "info" both id and folder stay empty, and the test below skips the
                // summary.
                const std::optional<QString> id = details ? catalogText(*details, "id") : std::nullopt;
                const std::optional<QString> cwd = details ? catalogText(*details, "cwd") : std::nullopt;
                // An absent kind compares unequal to the text, so only summaries marked "subagent"
                // are left out by it.
                if (kind == QLatin1String("subagent") || !id || !isAbsolute(cwd)) continue;
                records.push_back(makeRecord(TerminalAgent::grok, *id, title, *cwd,
                                             parseDate(lastActiveAt ? lastActiveAt : updatedAt)));
            } catch (const DecodeFailure &) {
                continue;
            }
        }
    }
    return records;
}

QList<AgentSessionRecord> AgentSessionCatalog::readOpenCode(const QUrl &openCodeDatabase)
{
    QList<AgentSessionRecord> records;
    if (!isReadableFile(openCodeDatabase, openCodeDatabaseLimit)) return records;
    const std::unique_ptr<MetadataDatabase> database = MetadataDatabase::open(openCodeDatabase.toLocalFile());
    if (!database) return records;
    // The table name is one of two fixed names, never text from the store.
    const char *table = nullptr;
    // When both tables exist only "session_v2" is read; the two are not merged.
    if (database->hasTable(QStringLiteral("session_v2"))) table = "session_v2";
    else if (database->hasTable(QStringLiteral("session"))) table = "session";
    if (!table) return records;
    forEachRow(*database, QByteArray(openCodeStatementStart) + table + openCodeStatementEnd, [&](sqlite3_stmt *row) {
        const std::optional<QString> id = textColumn(row, 0);
        const std::optional<QString> directory = textColumn(row, 1);
        if (!id || !isAbsolute(directory)) return;
        records.push_back(makeRecord(TerminalAgent::opencode, *id, textColumn(row, 2), *directory,
                                     epochDate(integerColumn(row, 3)).value_or(distantPast())));
    });
    return records;
}

QList<AgentSessionRecord> AgentSessionCatalog::readAntigravity(const QUrl &antigravitySummaries)
{
    QList<AgentSessionRecord> records;
    if (!isReadableFile(antigravitySummaries, antigravityDatabaseLimit)) return records;
    const std::unique_ptr<MetadataDatabase> database = MetadataDatabase::open(antigravitySummaries.toLocalFile());
    if (!database) return records;
    forEachRow(*database, antigravityStatement, [&](sqlite3_stmt *row) {
        const std::optional<QString> id = textColumn(row, 0);
        const std::optional<QString> uris = textColumn(row, 2);
        if (!id || !uris) return;
        // The folder comes from the first entry of the workspace list, and a conversation without
        // a usable one is left out.
        const std::optional<QUrl> folder = workspaceFolder(*uris);
        if (!folder) return;
        // Built without makeRecord, which expects a path as text, while workspaceFolder has
        // already made a folder location.
        records.push_back(
            {TerminalAgent::agy, *id, cleanTitle(textColumn(row, 1)), *folder, parseDate(textColumn(row, 3))});
    });
    return records;
}

} // namespace orvane
