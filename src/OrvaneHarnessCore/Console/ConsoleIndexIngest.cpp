// Ingest: reading run folders' event journals and metadata into the console index.
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"

#include "OrvaneHarnessCore/Console/ConsoleSQLite.h"
#include "OrvaneHarnessCore/Console/ConsoleStatement.h"
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "OrvaneHarnessCore/Console/JournalFormat.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"
#include "Platform/Utf8.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// Upper limit of one journal read; the ingest loop reads again when its buffer holds no complete
// line.
constexpr std::int64_t readChunkBytes = 65'536;
// Sizes the buffer in anchor() and shapes the stored hashes: after a change, checkpoints further
// in than the smaller of the two lengths no longer match, and their sessions are reported as
// changed.
constexpr std::int64_t anchorBytes = 256;
constexpr std::int64_t maximumMetadataBytes = 1'048'576;
// Counted in UTF-8 bytes, not characters, because decodeEvent compares it with the size of a
// std::string.
constexpr std::int64_t maximumStreamNameBytes = 4096;
// Caps the unfinished line carried to a stream's next record, so a long run of continued records
// does not make each stored prefix longer than the last.
constexpr std::int64_t maximumTailScalars = 4095;
// Applies to each run separately, so a history refresh of 100 runs may read about 100 times this
// much.
constexpr std::int64_t historyByteBudget = 8'388'608;

// An open file, closed when it goes.
class FileDescriptor {
public:
    // Takes ownership of the descriptor. A negative result of a failed open may be passed in; the
    // destructor then skips the close.
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor twice, and the second close could hit an unrelated
    // file that had been given the number since.
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// UTC to the second, with a trailing Z.
QString currentTimeText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString fileErrorText(const char *action, const QString &name, int error)
{
    return QStringLiteral("%1 “%2”: %3.").arg(QLatin1String(action), name, platform::systemErrorText(error));
}

// Reads up to `length` bytes at `offset`; fewer only at the end of the file.
qint64 readAt(int fd, char *into, qint64 length, qint64 offset, const QString &name)
{
    qint64 total = 0;
    while (total < length) {
        // pread takes its own offset and leaves the descriptor's alone, so anchor() and the ingest
        // loop can read different places of one open journal in any order.
        const ssize_t count = ::pread(fd, into + total, size_t(length - total), off_t(offset + total));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            // Saved before the message is built, since the calls made for that may change errno.
            const int error = errno;
            throw platform::FileError(fileErrorText("Could not read", name, error), error);
        }
        if (count == 0) break;
        total += count;
    }
    return total;
}

// Lower-case hex SHA-256 of the (up to) 256 journal bytes before `offset`.
QString anchor(int fd, std::int64_t offset)
{
    // For offset 1000 this hashes bytes 744 to 999, for offset 100 bytes 0 to 99. Offset 0 gives
    // the hash of no bytes, which ingest stores but does not compare.
    const std::int64_t start = std::max<std::int64_t>(0, offset - anchorBytes);
    char bytes[anchorBytes];
    const qint64 count = readAt(fd, bytes, offset - start, start, QStringLiteral("events.jsonl"));
    return QString::fromLatin1(QCryptographicHash::hash(QByteArrayView(bytes, count), QCryptographicHash::Sha256).toHex());
}

// nlohmann's message without its "[json.exception…] " tag.
QString jsonErrorText(const nlohmann::json::exception &error)
{
    QString text = QString::fromUtf8(error.what());
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QLatin1String("] "));
        if (end >= 0) text = text.mid(end + 2);
    }
    return text;
}

// Gives nothing for a missing member, a fraction, a float such as 1.0, or a number that does not
// fit in 64 signed bits.
std::optional<std::int64_t> integerMember(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end()) return std::nullopt;
    // The unsigned case has to come first: the library also answers true to is_number_integer for
    // unsigned values, and reading 9223372036854775808 as signed would turn it negative.
    if (found->is_number_unsigned()) {
        if (found->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(found->get<std::uint64_t>());
    }
    if (found->is_number_integer()) return found->get<std::int64_t>();
    return std::nullopt;
}

// The line exactly as the session store writes it, read without building a JSON document:
// {"continued":…,"receivedAt":"…","sequence":…,"stream":"…","text":"…"} with no blanks, strings of
// valid UTF-8 with the short escapes. False for anything else (another member, a \u escape, a blank, a
// number the document reader may see otherwise), which the JSON library then reads and judges.
class JournalLineReader {
public:
    JournalLineReader(const char *at, const char *end) : m_at(at), m_end(end) {}

    // Moves on only after a full match, so a failed try leaves the position where it was and
    // boolean() can test "true" and then "false".
    bool literal(std::string_view text)
    {
        if (size_t(m_end - m_at) < text.size() || std::memcmp(m_at, text.data(), text.size()) != 0) return false;
        m_at += text.size();
        return true;
    }

    bool boolean(bool &value)
    {
        if (literal("true")) return value = true, true;
        if (literal("false")) return value = false, true;
        return false;
    }

    bool integer(std::int64_t &value)
    {
        // Takes at most 18 digits, whose largest value, 999999999999999999, is below the signed
        // 64-bit limit, so the multiplication cannot overflow.
        const char *start = m_at;
        std::int64_t number = 0;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9' && m_at - start < 18) number = number * 10 + (*m_at++ - '0');
        const auto digits = m_at - start;
        // Refuses an empty number (which covers a minus sign), a leading zero as in 07, and a 19th
        // digit. A fraction such as 12.5 passes here as 12, and the next literal then fails on the
        // point.
        if (digits == 0 || (digits > 1 && *start == '0') || (m_at < m_end && *m_at >= '0' && *m_at <= '9')) return false;
        value = number;
        return true;
    }

    bool string(std::string &value)
    {
        if (!literal("\"")) return false;
        value.clear();
        // run marks the first byte not yet copied. Plain text is appended in whole stretches, at
        // an escape or at the closing quote: a\nb adds "a", then a line feed, then "b".
        const char *run = m_at;
        while (m_at < m_end) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                value.append(run, size_t(m_at - run));
                ++m_at;
                return true;
            }
            // Raw control characters are not allowed inside a JSON string, so the line is left to
            // the library's verdict.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const platform::Utf8Sequence sequence =
                    platform::scanUtf8(reinterpret_cast<const unsigned char *>(m_at), reinterpret_cast<const unsigned char *>(m_end));
                if (!sequence.valid) return false;
                // Steps over the whole multi-byte sequence; its bytes stay in the current run and
                // are copied with it.
                m_at += sequence.length;
                continue;
            }
            if (c != '\\') {
                ++m_at;
                continue;
            }
            value.append(run, size_t(m_at - run));
            // The backslash is the last byte of the line, so there is no escape letter to read.
            if (m_at + 1 >= m_end) return false;
            switch (m_at[1]) {
            case '"': value += '"'; break;
            case '\\': value += '\\'; break;
            case '/': value += '/'; break;
            case 'b': value += '\b'; break;
            case 'f': value += '\f'; break;
            case 'n': value += '\n'; break;
            case 'r': value += '\r'; break;
            case 't': value += '\t'; break;
            default: return false;
            }
            m_at += 2;
            run = m_at;
        }
        // The line ended before the closing quote.
        return false;
    }

    // Lets readJournalLine refuse a line with anything after the closing brace, such as a carriage
    // return.
    bool atEnd() const { return m_at == m_end; }

private:
    const char *m_at;
    const char *m_end;
};

// Members must come in exactly this order. A mismatch halfway leaves the event partly filled, so
// after a false result its contents must be replaced as a whole, as decodeEvent does.
template <typename Event>
bool readJournalLine(const char *begin, const char *end, Event &event)
{
    JournalLineReader line(begin, end);
    return line.literal("{\"continued\":") && line.boolean(event.continued) && line.literal(",\"receivedAt\":") &&
           line.string(event.receivedAt) && line.literal(",\"sequence\":") && line.integer(event.sequence) &&
           line.literal(",\"stream\":") && line.string(event.stream) && line.literal(",\"text\":") && line.string(event.text) &&
           line.literal("}") && line.atEnd();
}

// A missing member and one of another type both become NULL. For finishedAt this matters beyond
// display, because ingest takes a non-NULL finished_at as the sign of a completed session.
SQLValue textMemberValue(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return SQLValue::null();
    return SQLValue::text(found->get<std::string>());
}

} // namespace

// The inserts of one refresh: its statements prepared once, and the run's unfinished lines kept in
// memory and written back once at its end (the refresh is one transaction, so nothing else sees them
// in between). The record's trigrams go to the search table from here, without a trigger.
class ConsoleIndex::EventInserter {
public:
    EventInserter(ConsoleSQLite &database, std::string sessionID, bool searchTable)
        : m_database(database), m_sessionID(std::move(sessionID)), m_searchTable(searchTable),
          m_insertEvent(database,
                        "INSERT INTO events(session_id,sequence,file_offset,received_at,stream,text,prefix,prefix_count,"
                        "folded_prefix_count,continued)\nVALUES(?,?,?,?,?,?,?,?,?,?)",
                        std::vector<SQLValue>(10, SQLValue::null()))
    {
        if (m_searchTable)
            m_insertSearch.emplace(database, "INSERT INTO event_search(rowid,folded) VALUES(?,?)", std::vector<SQLValue>(2, SQLValue::null()));
        // Loads the lines left unfinished by earlier refreshes, so the first new record of a
        // stream continues where the last indexed one stopped. They start as unchanged, and
        // finish() leaves streams without new records alone.
        ConsoleStatement tails(m_database, "SELECT stream,tail FROM stream_tails WHERE session_id=?", {SQLValue::text(m_sessionID)});
        while (tails.step()) m_tails[tails.utf8(0).value_or(std::string())] = Tail{tails.utf8(1).value_or(std::string()), false};
    }

    // Records must arrive in journal order, since each one depends on the tail left by the
    // previous record of its stream. The offset is that of the record's first byte in the journal.
    void insert(const Event &event, std::int64_t offset)
    {
        // A stream seen for the first time gets an empty tail here, and thus an empty prefix.
        Tail &open = m_tails[event.stream];
        // This is a reference to the tail, not a copy: the tail must keep its value until the row
        // has been run and joined has been built.
        const std::string &prefix = open.text;
        // Folded once: its length is stored, and the search table holds it before the folded text.
        std::string searched = consoleCaseFold(prefix);
        // The folded length is stored beside the original one because folding can change the
        // number of bytes.
        const auto foldedPrefixCount = std::int64_t(searched.size());

        ConsoleStatement &row = m_insertEvent;
        row.reset();
        row.bindUnowned(1, m_sessionID);
        row.bindInteger(2, event.sequence);
        row.bindInteger(3, offset);
        row.bindUnowned(4, event.receivedAt);
        row.bindUnowned(5, event.stream);
        row.bindUnowned(6, event.text);
        row.bindUnowned(7, prefix);
        row.bindInteger(8, std::int64_t(prefix.size()));
        row.bindInteger(9, foldedPrefixCount);
        row.bindInteger(10, event.continued ? 1 : 0);
        row.run();
        if (m_insertSearch) {
            // Prefix and text are searched as one string, so a word split between records is still
            // found. With "err" continued by "or 5", the second record is indexed as "error 5"
            // with a folded prefix count of 3.
            searched += consoleCaseFold(event.text);
            // One byte replaces one byte, so the folded prefix count still marks where the
            // record's own text begins.
            std::replace(searched.begin(), searched.end(), '\0', ' ');
            m_insertSearch->reset();
            // Ties the search row to the event row inserted just above; another insert on this
            // connection in between would give the wrong rowid.
            m_insertSearch->bindInteger(1, sqlite3_last_insert_rowid(m_database.handle()));
            m_insertSearch->bindUnowned(2, searched);
            m_insertSearch->run();
        }

        if (event.continued) {
            // Built as a separate string because prefix refers to open.text, which the next line
            // replaces.
            std::string joined = prefix + event.text;
            open.text = std::string(lastScalars(joined, maximumTailScalars));
        } else {
            // This record ends the line, so the next one of the stream starts without a prefix.
            open.text.clear();
        }
        open.changed = true;
    }

    // Writes back the unfinished lines this refresh changed.
    void finish()
    {
        // Has to run after the last insert and in the same transaction. Otherwise the checkpoint
        // would move past records whose tails were not saved, and the next refresh would give its
        // first records stale prefixes.
        for (auto &[stream, tail] : m_tails) {
            if (!tail.changed) continue;
            if (!tail.text.empty()) {
                ConsoleStatement(m_database,
                                 "INSERT INTO stream_tails(session_id,stream,tail) VALUES(?,?,?) ON CONFLICT(session_id,stream) DO UPDATE SET "
                                 "tail=excluded.tail",
                                 {SQLValue::text(m_sessionID), SQLValue::text(stream), SQLValue::text(tail.text)})
                    .run();
            } else {
                // No unfinished line is stored as no row, which the constructor reads back as an
                // empty tail. The statement may find nothing to delete if the line began and ended
                // within this refresh.
                ConsoleStatement(m_database, "DELETE FROM stream_tails WHERE session_id=? AND stream=?",
                                 {SQLValue::text(m_sessionID), SQLValue::text(stream)})
                    .run();
            }
            tail.changed = false;
        }
    }

private:
    // The end of one stream's current unfinished line, and whether it has to be written back.
    struct Tail {
        std::string text;
        bool changed = false;
    };

    ConsoleSQLite &m_database;
    const std::string m_sessionID;
    const bool m_searchTable;
    std::map<std::string, Tail> m_tails;
    ConsoleStatement m_insertEvent;
    // Present only when the index searches through its trigram table; insert() tests this rather
    // than the flag.
    std::optional<ConsoleStatement> m_insertSearch;
};

QUrl ConsoleIndex::sessionDirectory(const QString &id) const
{
    // Refuses names that are not a single path component, before any path is built from them. A
    // null character would cut the path short in the system calls.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String("..") || id.contains(QLatin1Char('/')) ||
        id.contains(QChar(0)))
        throw HarnessError(QStringLiteral("Invalid session identifier"));
    // Both paths go through the same normalisation, so the test below compares like with like: the
    // run folder's parent must be the sessions folder itself, not something above or deeper.
    const QString sessions = standardizedResolvedPath(filePath(m_storageRoot) + QStringLiteral("/sessions"));
    const QString directory = standardizedResolvedPath(sessions + QLatin1Char('/') + id);
    if (QFileInfo(directory).path() != sessions) throw HarnessError(QStringLiteral("Session directory is outside the storage root"));
    return fileLocation(directory, true);
}

ConsoleCoverage ConsoleIndex::coverage(const QString &sessionID, const platform::Cancellation &cancellation)
{
    ConsoleCoverage result;
    reading(cancellation, [&] { result = readCoverage(sessionID, *m_reader); });
    return result;
}

// The connection is a parameter because coverage() reads through m_reader, while ingest passes
// m_database, inside whose open transaction the new values already show.
ConsoleCoverage ConsoleIndex::readCoverage(const QString &sessionID, ConsoleSQLite &database)
{
    ConsoleStatement statement(database,
                               "SELECT indexed_offset,observed_size,event_count,observed_at,awaiting_newline,source_missing,"
                               "source_issue,metadata_issue FROM sessions WHERE id=?",
                               {SQLValue::text(sessionID)});
    // coverage() can get here for a session that was not refreshed yet; ingest cannot, because it
    // creates the row first.
    if (!statement.step()) throw HarnessError(QStringLiteral("Session has not been indexed"));
    ConsoleCoverage coverage;
    coverage.sessionID = sessionID;
    coverage.indexedBytes = statement.integer(0);
    coverage.observedBytes = statement.integer(1);
    coverage.eventCount = statement.integer(2);
    coverage.observedAt = statement.text(3);
    coverage.awaitingFinalNewline = statement.integer(4) != 0;
    coverage.sourceMissing = statement.integer(5) != 0;
    coverage.sourceIssue = statement.text(6);
    coverage.metadataIssue = statement.text(7);
    return coverage;
}

// Waits for the write lock as long as it takes, and sets no time limit on the ingest either.
ConsoleRefresh ConsoleIndex::refresh(const QString &sessionID, std::int64_t recordBudget, std::int64_t byteBudget,
                                     const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_writeLock);
    return refreshLocked(sessionID, Budgets{recordBudget, byteBudget, std::nullopt}, cancellation);
}

std::optional<ConsoleRefresh> ConsoleIndex::refreshUntil(const QString &sessionID, std::int64_t recordBudget, std::int64_t byteBudget,
                                                         std::chrono::steady_clock::time_point deadline,
                                                         const platform::Cancellation &cancellation)
{
    // One deadline covers both the wait for the lock and the ingest after it. An empty result
    // means the lock was not obtained and nothing was read; running out of time later still gives
    // a normal, partial result.
    std::unique_lock lock(m_writeLock, deadline);
    if (!lock.owns_lock()) return std::nullopt;
    return refreshLocked(sessionID, Budgets{recordBudget, byteBudget, deadline}, cancellation);
}

// The caller must hold m_writeLock.
ConsoleRefresh ConsoleIndex::refreshLocked(const QString &sessionID, Budgets budgets, const platform::Cancellation &cancellation)
{
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    cancellation.check();
    const QUrl directory = sessionDirectory(sessionID);
    // Folder and metadata are read before the transaction begins, so this file work does not
    // lengthen it.
    const Metadata metadata = loadMetadata(directory, sessionID);
    // A budget of 0 becomes 1, so a refresh can still make progress, and 50000 becomes 10000.
    // Bytes are held between 64 KiB and 32 MiB. Both are checked after a record is inserted, so
    // the last record may overshoot the byte budget.
    budgets.records = std::clamp<std::int64_t>(budgets.records, 1, 10'000);
    budgets.bytes = std::clamp<std::int64_t>(budgets.bytes, 65'536, 33'554'432);
    ConsoleRefresh result;
    inTransaction([&] { result = ingest(sessionID, directory, metadata, budgets); });
    return result;
}

// Goes through the run folders page by page in textLess order, starting strictly after the given
// name. Each run has its own transaction, so the runs handled before an exception do not share the
// fate of the one that failed.
ConsoleRefreshBatch ConsoleIndex::refreshHistory(const std::optional<QString> &after, std::int64_t limit,
                                                 std::int64_t recordBudget, const platform::Cancellation &cancellation)
{
    std::lock_guard lock(m_writeLock);
    ConsoleSQLite::Operation operation(*m_database, cancellation);
    cancellation.check();
    const std::int64_t runs = std::clamp<std::int64_t>(limit, 1, 100);
    const Budgets budgets{std::clamp<std::int64_t>(recordBudget, 1, 10'000), historyByteBudget, std::nullopt};

    const QString sessions = filePath(m_storageRoot) + QStringLiteral("/sessions");
    const QByteArray sessionsPath = QFile::encodeName(sessions);
    struct stat status {};
    // Without a reachable sessions folder the batch is simply empty, with no next page.
    if (::stat(sessionsPath.constData(), &status) != 0) return {};
    DIR *folder = ::opendir(sessionsPath.constData());
    if (!folder) throw HarnessError(QStringLiteral("Cannot enumerate session history"));
    const auto closeFolder = qScopeGuard([folder] { ::closedir(folder); });

    // The smallest `runs` + 1 names after `after`, ascending.
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        cancellation.check();
        const QByteArray rawName(entry->d_name);
        // Skips "." and ".." together with hidden entries.
        if (rawName.startsWith('.')) continue;
        struct stat child {};
        // lstat does not follow links, so a symbolic link to a folder is not counted as a run.
        if (::lstat((sessionsPath + '/' + rawName).constData(), &child) != 0) {
            const int error = errno;
            throw platform::FileError(fileErrorText("Could not inspect", QFile::decodeName(rawName), error), error);
        }
        if (!S_ISDIR(child.st_mode)) continue;
        const QString name = QFile::decodeName(rawName);
        if (after && !textLess(*after, name)) continue;
        // Sorted insertion with trimming keeps the list short however many runs exist. With a
        // limit of 2 and the entries d, a, c, b it ends as a, b, c: a and b are processed, and c
        // only shows that there is more.
        names.insert(std::upper_bound(names.begin(), names.end(), name, textLess), name);
        if (names.size() > runs + 1) names.removeLast();
    }

    ConsoleRefreshBatch batch;
    const qsizetype processed = std::min<qsizetype>(names.size(), runs);
    for (qsizetype i = 0; i < processed; ++i) {
        cancellation.check();
        const QString &name = names[i];
        const QUrl directory = sessionDirectory(name);
        const Metadata metadata = loadMetadata(directory, name);
        ConsoleRefresh refreshed;
        inTransaction([&] { refreshed = ingest(name, directory, metadata, budgets); });
        batch.sessions.append(refreshed);
    }
    // The cursor is the last run processed, not the first one left over, because the next call
    // skips names up to and including it.
    if (names.size() > runs) batch.nextSessionID = names[processed - 1];
    return batch;
}

ConsoleIndex::Metadata ConsoleIndex::loadMetadata(const QUrl &directory, const QString &sessionID)
{
    // Trouble with the file comes back as an issue beside an empty object instead of an exception,
    // so ingest can still index the journal of a run whose metadata is unusable.
    const auto unusable = [](QString issue) { return Metadata{nlohmann::json::object(), std::move(issue)}; };
    const QString name = QStringLiteral("session.json");
    const FileDescriptor file(::open(QFile::encodeName(filePath(directory) + QLatin1Char('/') + name).constData(), O_RDONLY | O_CLOEXEC));
    // Taken at once, since later calls may overwrite errno.
    const int openError = errno;
    if (file.get() < 0) return unusable(QStringLiteral("Metadata is unavailable: ") + fileErrorText("Could not open", name, openError));

    // Read in growing steps up to one byte past the limit: the file is usually a few hundred bytes, and
    // a buffer of the whole limit, cleared at every read, cost more than the parse.
    std::string bytes;
    qint64 count = 0;
    try {
        // The steps are 4096, 16384, 65536 and 262144 bytes, then the 700417 that remain up to
        // 1048577. Reaching that last byte proves the file is too large without reading the rest.
        for (qint64 step = 4096;; step = std::min<qint64>(step * 4, maximumMetadataBytes + 1 - count)) {
            bytes.resize(size_t(count + step));
            const qint64 read = readAt(file.get(), bytes.data() + count, step, count, name);
            count += read;
            // A short read means the end of the file, because readAt fills the request otherwise.
            if (read < step || count > maximumMetadataBytes) break;
        }
    } catch (const platform::FileError &error) {
        return unusable(QStringLiteral("Metadata is unavailable: ") + error.userText());
    }
    if (count > maximumMetadataBytes) return unusable(QStringLiteral("Metadata is invalid or exceeds 1 MiB"));
    // Cuts off the unread rest of the last step, whose zero bytes the parser would reject.
    bytes.resize(size_t(count));

    nlohmann::json object;
    try {
        object = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception &error) {
        return unusable(QStringLiteral("Metadata is unavailable: ") + jsonErrorText(error));
    }
    if (!object.is_object()) return unusable(QStringLiteral("Metadata is invalid or exceeds 1 MiB"));
    const auto launchID = object.find("launchID");
    // The identifier inside the file must equal the folder's name, so metadata copied from another
    // run is not shown for this one.
    if (object.empty() || launchID == object.end() || !launchID->is_string() ||
        QString::fromStdString(launchID->get<std::string>()) != sessionID)
        return unusable(QStringLiteral("Metadata launch identifier does not match the directory"));
    // Compares optionals, so a missing or non-integer version is refused like any number other
    // than 1.
    if (integerMember(object, "schemaVersion") != std::optional<std::int64_t>(1))
        return unusable(QStringLiteral("Metadata schema version is unsupported"));
    return Metadata{std::move(object), std::nullopt};
}

// Overwrites all metadata columns at each ingest. With unusable metadata they become NULL and the
// issue is stored; with good metadata an earlier issue is cleared. The session's row must already
// exist, as an UPDATE creates none.
void ConsoleIndex::updateMetadata(const QString &sessionID, const Metadata &metadata)
{
    const QByteArray json = platform::writeJson(metadata.object, platform::JsonLayout::compact, platform::JsonKeys::sorted);
    ConsoleStatement(*m_database,
                     "UPDATE sessions SET metadata=?,created_at=?,finished_at=?,status=?,target_id=?,device_name=?,container=?,"
                     "metadata_issue=? WHERE id=?",
                     {SQLValue::text(json.toStdString()), textMemberValue(metadata.object, "createdAt"),
                      textMemberValue(metadata.object, "finishedAt"), textMemberValue(metadata.object, "status"),
                      textMemberValue(metadata.object, "targetID"), textMemberValue(metadata.object, "deviceName"),
                      textMemberValue(metadata.object, "container"), SQLValue::optionalText(metadata.issue),
                      SQLValue::text(sessionID)})
        .run();
}

// Records what the latest look at the journal found, whether or not anything was indexed. It
// leaves the checkpoint alone, and an empty issue clears an earlier one.
void ConsoleIndex::observe(const QString &sessionID, std::int64_t size, const std::optional<QString> &issue, bool missing,
                           bool awaitingNewline)
{
    ConsoleStatement(*m_database,
                     "UPDATE sessions SET observed_size=?,observed_at=?,source_issue=?,source_missing=?,awaiting_newline=? WHERE id=?",
                     {SQLValue::integer(size), SQLValue::text(currentTimeText()), SQLValue::optionalText(issue),
                      SQLValue::integer(missing ? 1 : 0), SQLValue::integer(awaitingNewline ? 1 : 0), SQLValue::text(sessionID)})
        .run();
}

ConsoleIndex::Event ConsoleIndex::decodeEvent(const char *bytes, size_t length, std::int64_t previousSequence)
{
    Event event;
    // The quick reader handles the usual form; a line it refuses is not yet an error, and the JSON
    // library decides. The checks below apply to both routes.
    if (!readJournalLine(bytes, bytes + length, event)) {
        event = decodeEventObject(bytes, length);
    }
    // The first test keeps previousSequence + 1 from overflowing. After record 7 only 8 is
    // accepted: a second 7 or a 9 stops the ingest, so no gap or repeat enters the index.
    if (previousSequence == std::numeric_limits<std::int64_t>::max() || event.sequence != previousSequence + 1 ||
        event.stream.empty() || std::int64_t(event.stream.size()) > maximumStreamNameBytes)
        throw EventDecodeError{QStringLiteral("Invalid stream or missing/repeated sequence")};
    return event;
}

ConsoleIndex::Event ConsoleIndex::decodeEventObject(const char *bytes, size_t length)
{
    const EventDecodeError invalidJSON{QStringLiteral("Invalid event JSON or field types")};
    // Parsing runs with exceptions off, so broken JSON gives a discarded value, which is not an
    // object and fails the next test.
    const nlohmann::json object = nlohmann::json::parse(bytes, bytes + length, nullptr, false);
    if (!object.is_object()) throw invalidJSON;
    const auto sequence = object.find("sequence");
    const auto receivedAt = object.find("receivedAt");
    const auto stream = object.find("stream");
    const auto text = object.find("text");
    const auto continued = object.find("continued");
    if (sequence == object.end() || receivedAt == object.end() || stream == object.end() || text == object.end() ||
        continued == object.end())
        throw invalidJSON;
    if (!receivedAt->is_string() || !stream->is_string() || !text->is_string() || !continued->is_boolean()) throw invalidJSON;
    // Goes through integerMember so that 3.0 or a number beyond 64 signed bits is refused instead
    // of converted.
    const std::optional<std::int64_t> number = integerMember(object, "sequence");
    if (!number) throw invalidJSON;

    Event event;
    event.sequence = *number;
    event.receivedAt = receivedAt->get<std::string>();
    event.stream = stream->get<std::string>();
    event.text = text->get<std::string>();
    event.continued = continued->get<bool>();
    return event;
}

// Reads the journal from the stored checkpoint until a budget, the end or a bad record stops it,
// then stores the new checkpoint. It must run inside a transaction, so that events, tails and
// checkpoint change together.
ConsoleRefresh ConsoleIndex::ingest(const QString &sessionID, const QUrl &directory, const Metadata &metadata, Budgets budgets)
{
    // Has to come first, since the later statements only update the row. For a known session the
    // conflict clause changes the directory and keeps the checkpoint.
    ConsoleStatement(*m_database,
                     "INSERT INTO sessions(id,directory) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET directory=excluded.directory",
                     {SQLValue::text(sessionID), SQLValue::text(filePath(directory))})
        .run();
    // Must precede the query below, which reads back the finished_at value written here.
    updateMetadata(sessionID, metadata);

    std::int64_t start = 0;
    std::optional<QString> storedIdentity;
    std::optional<QString> storedAnchor;
    std::int64_t lastSequence = 0;
    bool finished = false;
    {
        // The enclosing block destroys this query before the writes further down.
        ConsoleStatement checkpoint(*m_database,
                                    "SELECT indexed_offset,file_identity,anchor,last_sequence,finished_at FROM sessions WHERE id=?",
                                    {SQLValue::text(sessionID)});
        if (checkpoint.step()) {
            start = checkpoint.integer(0);
            storedIdentity = checkpoint.text(1);
            storedAnchor = checkpoint.text(2);
            lastSequence = checkpoint.integer(3);
            finished = !checkpoint.isNull(4);
        }
    }
    // For journals that cannot be continued: the problem is recorded, while events and checkpoint
    // stay as they were and no further data is announced.
    const auto unchanged = [&](std::int64_t observedSize, std::optional<QString> issue, bool missing) {
        observe(sessionID, observedSize, issue, missing, false);
        return ConsoleRefresh{0, 0, readCoverage(sessionID, *m_database), false};
    };

    const QString journalName = QStringLiteral("events.jsonl");
    const FileDescriptor journal(
        ::open(QFile::encodeName(filePath(directory) + QLatin1Char('/') + journalName).constData(), O_RDONLY | O_CLOEXEC));
    const int openError = errno;
    // Any failure to open counts as missing, and the indexed offset stands in for a size that
    // cannot be known.
    if (journal.get() < 0)
        return unchanged(start, QStringLiteral("Event file is unavailable: ") + fileErrorText("Could not open", journalName, openError),
                         true);

    struct stat status {};
    // Asks the open descriptor rather than the path, so identity and size belong to the very file
    // read below, even if the path is replaced meanwhile.
    if (::fstat(journal.get(), &status) != 0) throw HarnessError(QStringLiteral("Cannot inspect event file"));
    // Device and inode number, for instance "2049:131". A file put in the journal's place normally
    // differs in this.
    const QString identity = QString::number(quint64(status.st_dev)) + QLatin1Char(':') + QString::number(quint64(status.st_ino));
    // Fixed for the whole pass: lines appended from here on wait for the next refresh.
    const std::int64_t size = status.st_size;

    std::optional<QString> currentAnchor;
    if (size >= start) currentAnchor = anchor(journal.get(), start);
    // Three signs that the checkpoint no longer fits: another file, a file shorter than what was
    // indexed (4200 bytes against a checkpoint at 5000), or different bytes just before the
    // checkpoint. At offset 0 there is nothing before it to compare.
    if ((storedIdentity && *storedIdentity != identity) || size < start || (start > 0 && storedAnchor != currentAnchor))
        return unchanged(size, QStringLiteral("Event file changed before its checkpoint. Reset this session's index."), false);

    const std::string session = sessionID.toStdString();
    EventInserter inserter(*m_database, session, m_capabilities.searchMode == ConsoleSearchMode::indexedSubstring);
    std::int64_t position = start; // start of the first record not yet indexed
    // Runs ahead of position by the unread bytes in the buffer: buffer[head] is the journal byte
    // at position, and the buffer's end matches readPosition.
    std::int64_t readPosition = start;
    std::int64_t inserted = 0;
    // The unread journal bytes are buffer[head…]; no line feed lies in their first `searched` bytes.
    std::string buffer;
    size_t head = 0;
    // Counted from head, not from the buffer's start. It saves searching a long line again from
    // its beginning after each new chunk.
    size_t searched = 0;
    std::optional<QString> issue;
    // Tells a stop at the end of the data from a stop by budget, which decides below whether more
    // is available.
    bool stoppedAtEnd = false;
    bool awaitingNewline = false;
    // Set only when the whole journal as measured has been indexed; the expected event count means
    // nothing before that.
    bool checkCount = false;
    const auto atPosition = [&] { return QString::number(position); };

    for (;;) {
        m_database->checkCancellation();
        // Taken anew in each pass, because erasing and resizing below may move the buffer's
        // memory.
        const char *pending = buffer.data() + head;
        const size_t available = buffer.size() - head;
        const auto *lineFeed = static_cast<const char *>(std::memchr(pending + searched, '\n', available - searched));
        if (!lineFeed) {
            searched = available;
            // Checked before reading on, so a journal without line feeds cannot make the buffer
            // grow without limit.
            if (JournalFormat::pendingExceedsLimit(std::int64_t(available))) {
                issue = QStringLiteral("Event record exceeds the 8 MiB index limit at byte ") + atPosition() + QLatin1Char('.');
                break;
            }
            if (readPosition < size) {
                // Indexed records are dropped here, once per read, instead of shifting the buffer
                // after each record. searched stays valid because it counts from head.
                buffer.erase(0, head);
                head = 0;
                const std::int64_t wanted = std::min(size - readPosition, readChunkBytes);
                const size_t kept = buffer.size();
                buffer.resize(kept + size_t(wanted));
                const qint64 count = readAt(journal.get(), buffer.data() + kept, wanted, readPosition, journalName);
                buffer.resize(kept + size_t(count));
                // The file has become shorter since it was measured, so there is nothing more to
                // wait for in this pass.
                if (count == 0) {
                    stoppedAtEnd = true;
                    break;
                }
                readPosition += count;
                continue;
            }
            // Bytes without a final line feed may be a record still being written. They are not
            // indexed; position stays at their start, so the next refresh reads them again.
            awaitingNewline = available > 0;
            stoppedAtEnd = true;
            // A finished session will not complete the record, so here the same state is reported
            // as a problem.
            if (finished && available > 0)
                issue = QStringLiteral("The completed session has an incomplete final event record at byte ") + atPosition() +
                        QLatin1Char('.');
            checkCount = available == 0;
            break;
        }
        const auto length = size_t(lineFeed - pending);
        // The added 1 is the line feed, which counts towards the limit.
        if (!JournalFormat::lineFits(std::int64_t(length) + 1)) {
            issue = QStringLiteral("Event record exceeds the 8 MiB index limit at byte ") + atPosition() + QLatin1Char('.');
            break;
        }
        Event event;
        try {
            event = decodeEvent(pending, length, lastSequence);
        } catch (const EventDecodeError &error) {
            // Records before the bad one stay indexed. The checkpoint stops at its first byte, so
            // the next refresh meets it again until the journal or the index changes.
            issue = QStringLiteral("Invalid event at byte ") + atPosition() + QStringLiteral(": ") + error.message;
            break;
        }
        // Must come before position moves, as the event is stored with the offset of its own first
        // byte.
        inserter.insert(event, position);
        // A record of 119 bytes at offset 1000 puts the next one at 1120, the line feed included.
        position += std::int64_t(length) + 1;
        ++inserted;
        lastSequence = event.sequence;
        head += length + 1;
        searched = 0;
        // The clock is read only every 32 records; a page load's wait ends within a few of them.
        if (inserted >= budgets.records || position - start >= budgets.bytes ||
            (budgets.deadline && inserted % 32 == 0 && std::chrono::steady_clock::now() >= *budgets.deadline)) {
            // The budget may run out exactly on the last record. The journal is then complete as
            // well, and its count is checked now.
            checkCount = position == size;
            break;
        }
    }

    // Needed however the loop ended, an issue included, because the records inserted so far are
    // kept.
    inserter.finish();
    if (checkCount && finished) {
        // The unbroken numbering lets the last sequence stand for the number of events. No earlier
        // issue is overwritten, since checkCount is set only on exits without one.
        const std::optional<std::int64_t> expected = integerMember(metadata.object, "eventCount");
        if (expected && *expected != lastSequence)
            issue = QStringLiteral("Session metadata expects %1 events, but the journal contains %2.")
                        .arg(QString::number(*expected), QString::number(lastSequence));
    }

    // Moves the checkpoint in step with the inserted rows. The anchor is computed again for the
    // new position, and event_count grows by this pass alone.
    ConsoleStatement(*m_database,
                     "UPDATE sessions SET indexed_offset=?,file_identity=?,anchor=?,last_sequence=?,event_count=event_count+? WHERE id=?",
                     {SQLValue::integer(position), SQLValue::text(identity), SQLValue::text(anchor(journal.get(), position)),
                      SQLValue::integer(lastSequence), SQLValue::integer(inserted), SQLValue::text(sessionID)})
        .run();
    // Comes before readCoverage, so the coverage returned already includes this observation.
    observe(sessionID, size, issue, false, awaitingNewline);
    // True only if a budget stopped the loop with bytes left. After an issue, or at the end of the
    // data, calling again at once would bring nothing new.
    const bool moreAvailable = !issue && position < size && !stoppedAtEnd;
    return ConsoleRefresh{inserted, position - start, readCoverage(sessionID, *m_database), moreAvailable};
}

} // namespace orvane
