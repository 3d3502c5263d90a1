// Measures the console index on synthetic run journals against the goals it is held to, and prints
// one table, then its verdict as the last line (exit status 1 when a goal is missed):
//   - ingest through the refresh path with the console model's budgets, against a batched fill of the
//     same rows (no trigger, one transaction, the search table filled in one pass after the rows), in
//     alternating rounds (the side that goes first alternates too) with the ratio taken per round;
//   - search pages: a word in every record (first page and each Earlier page), a common needle on a
//     deep page, a rare needle; the page's bounded ingest while the background ingest runs; a run's
//     rebuild (reset, then re-ingest); the index's size against the journals, by table (dbstat).
//
//   bench-console-index [--records N] [--rounds R]     (defaults 1,000,000 and 5; R ≥ 5)
//   bench-console-index --rebuild-only [--records N]   (the rebuild row alone, for three runs in turn)
//
// Both sides write through SQLite into the temporary folder: on a machine whose disk other work
// shares, put it in memory (TMPDIR=/dev/shm) so that disk traffic does not move the rounds either.
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "Platform/Cancellation.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;
using bench::percentile;
using bench::seconds;
using bench::Table;

namespace {

// The console model's budgets for one refresh.
constexpr std::int64_t refreshRecords = 10'000;
constexpr std::int64_t refreshBytes = 8'388'608;
constexpr int runCount = 10;
constexpr std::int64_t pageRows = 250;
// The page load measured beside the background ingest passes 250 and 4'194'304 as literals, so a
// change to either page constant has to be repeated there to keep the measures alike.
constexpr std::int64_t pageBytes = 4'194'304;
constexpr int minimumRounds = 5;

// makeLine adds it where the global number modulo 100,000 is 4,242, so a million records hold at
// most ten. A number taken by the second half of a split line makes no line of its own and can
// drop one.
const QString rareNeedle = QStringLiteral("QuokkaZebra");
const QString frequentNeedle = QStringLiteral("error");
// No line the writer makes contains it, so a literal scan for it cannot fill a page early and has
// to go through all the records. The cancel measure depends on that long scan.
const QString absentNeedle = QStringLiteral("xylophonic-absent");
// Every record holds it: each line ends with it and begins with "BenchApp", so both halves of a line
// written in two records do.
const QString everyRecordNeedle = QStringLiteral("bench");

// The goals.
constexpr double pageGoalMs = 50;
constexpr double rareGoalMs = 10;
// Fill seconds divided by ingest seconds, so a higher ratio is better. At 0.7 the ingest may take
// up to 1 / 0.7, about 1.43 times as long as the fill.
constexpr double fillRatioGoal = 0.7;
constexpr double sizeGoal = 2.5;
// Reset and re-ingest of one run before, per 100,000 records: 2.7 s and about 16 s.
constexpr double rebuildBeforeSeconds = 18.7;

// Thousands separators, put in from the right so that earlier insertions do not shift the later
// positions: 1234567 becomes 1234,567 and then 1,234,567. Three digits or fewer stay as they are.
// Meant for counts of zero or more, since a minus sign would be counted as a digit.
QString grouped(std::int64_t value)
{
    QString digits = QString::number(value);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return digits;
}

// Journals of realistic console output: mostly short log lines, some long ones (dumps, traces),
// some lines written in two records, over a few streams.
class JournalWriter {
public:
    // The generator's sequence is fixed by the seed and reduced with plain modulo, so the same
    // seed and the same calls give the same journals. Adding, removing or reordering a draw
    // changes the text that follows it, and with it the figures.
    explicit JournalWriter(std::uint32_t seed) : m_random(seed) {}

    // Writes the run's folder and returns the journal's size.
    std::int64_t write(const QString &folder, const QString &id, std::int64_t records, std::int64_t firstGlobal)
    {
        QDir().mkpath(folder);
        std::string journal;
        // An estimate of 200 bytes a record that only saves reallocations; the string grows past
        // it when long lines need more.
        journal.reserve(size_t(records) * 200);
        std::int64_t sequence = 0;
        while (sequence < records) {
            const std::int64_t global = firstGlobal + sequence;
            const std::string stream = pickStream();
            std::string line = makeLine(global);
            // The split needs room for two records, so the last free one gets a whole line and the
            // journal ends with exactly `records` of them. The percentage is drawn first and
            // therefore used up even when the room is missing.
            if (percent() < 10 && sequence + 2 <= records) {
                // One line in two records: the first does not end it.
                const size_t cut = line.size() / 2;
                append(journal, ++sequence, stream, line.substr(0, cut), true);
                append(journal, ++sequence, stream, line.substr(cut), false);
            } else {
                append(journal, ++sequence, stream, line, false);
            }
        }
        writeFile(folder + QStringLiteral("/events.jsonl"), journal);
        // eventCount repeats the number of records just written to the journal, so the two files
        // of a run agree.
        const nlohmann::json metadata{{"schemaVersion", 1},
                                      {"launchID", id.toStdString()},
                                      {"createdAt", "2024-05-01T10:00:00Z"},
                                      {"finishedAt", "2024-05-01T11:00:00Z"},
                                      {"status", "exited"},
                                      {"targetID", "T1"},
                                      {"deviceName", "Bench Mac"},
                                      {"eventCount", records}};
        writeFile(folder + QStringLiteral("/session.json"),
                  platform::writeJson(metadata, platform::JsonLayout::pretty).toStdString());
        // Counts events.jsonl alone. The metadata file is left out, so the size goal and the MB/s
        // figure refer to journal bytes only.
        return std::int64_t(journal.size());
    }

private:
    int percent() { return int(m_random() % 100); }

    // The limits are cumulative: 0 to 69 is device.stdout (70%), 70 to 89 device.stderr (20%), 90
    // to 96 adapter.stderr (7%) and 97 to 99 debugger.command (3%).
    std::string pickStream()
    {
        const int p = percent();
        if (p < 70) return "device.stdout";
        if (p < 90) return "device.stderr";
        if (p < 97) return "adapter.stderr";
        return "debugger.command";
    }

    std::string word() { return words[m_random() % (sizeof words / sizeof *words)]; }

    std::string makeLine(std::int64_t global)
    {
        // "info" is listed three times to weight the draw: three lines in eight get it, against
        // one in eight for each other level, "error" included.
        static const char *levels[] = {"debug", "info", "info", "info", "notice", "warning", "error", "fault"};
        static const char *components[] = {"Network", "Storage", "UI", "Sync", "Auth", "Render", "Audio", "Location"};
        std::string line = "2024-05-01 10:";
        // The offsets keep the fields at a fixed width without padding. For global 4,242 the
        // minute is 10 + 42 = 52, the second 10 + 28 = 38 and the fraction 100 + 642 = 742, which
        // gives 10:52:38.742.
        line.append(std::to_string(10 + global % 50)).append(":").append(std::to_string(10 + global % 49)).append(".");
        line.append(std::to_string(100 + global % 900)).append(" BenchApp[4242:").append(std::to_string(70000 + global % 64));
        line.append("] ").append(levels[m_random() % 8]).append(" ").append(components[m_random() % 8]).append(": ");
        const int count = 4 + int(m_random() % 14);
        for (int i = 0; i < count; ++i) line.append(word()).append(" ");
        line.append("id=").append(std::to_string(global));
        if (global % 100'000 == 4'242) line.append(" ").append(rareNeedle.toStdString());
        // About one line in twenty gets 20 to 139 frames appended, which puts large texts among
        // the short ones and lets the byte budgets matter beside the record budgets.
        if (percent() < 5) {
            // A long line: a dump of key/value pairs or a stack of frames.
            const int parts = 20 + int(m_random() % 120);
            for (int i = 0; i < parts; ++i)
                line.append(" frame#").append(std::to_string(i)).append("=").append(word()).append("Controller.").append(word()).append("()");
        }
        // The closing word is what everyRecordNeedle looks for in the second half of a split line,
        // so it must stay last. The line break belongs to the record's text and marks where the
        // console line ends.
        line.append(" bench\n");
        return line;
    }

    static void append(std::string &journal, std::int64_t sequence, const std::string &stream, const std::string &text, bool continued)
    {
        const nlohmann::json record{{"continued", continued},
                                    {"receivedAt", "2024-05-01T10:00:00Z"},
                                    {"sequence", sequence},
                                    {"stream", stream},
                                    {"text", text}};
        // JSON escapes the line break inside the text, so the one added after the record is what
        // separates it from the next.
        platform::appendJson(journal, record);
        journal += '\n';
    }

    static void writeFile(const QString &path, const std::string &bytes)
    {
        QFile file(path);
        // A short write counts as a failure too. The exception reaches main, which prints a FAIL
        // verdict instead of measuring a truncated journal.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            throw std::runtime_error("cannot write " + path.toStdString());
    }

    static constexpr const char *words[] = {
        "request", "response", "finished", "started", "loading", "cache", "miss", "hit", "retry", "timeout", "connection",
        "session", "token", "refresh", "view", "layout", "frame", "buffer", "queue", "dispatch", "thread", "main", "worker",
        "Error", "failed", "succeeded", "image", "decode", "payload", "bytes", "socket", "handshake", "record", "update",
        "observer", "notification", "state", "changed", "model", "value", "nil", "optional", "context", "store", "fetch"};

    std::mt19937 m_random;
};

struct IngestResult {
    std::vector<double> refreshMs;
    double totalSeconds = 0;
};

// Refreshes one run after another, each until it reports nothing more, and times each call. A run
// costs at least one refresh even when it is up to date; 100,000 records at 10,000 a call need ten
// or more. The total leaves out opening and closing the index, which is up to the caller.
IngestResult ingestAll(ConsoleIndex &index, const QStringList &runs, std::int64_t recordBudget = refreshRecords)
{
    IngestResult result;
    const Clock::time_point started = Clock::now();
    for (const QString &run : runs) {
        for (;;) {
            const Clock::time_point before = Clock::now();
            const ConsoleRefresh refresh = index.refresh(run, recordBudget, refreshBytes);
            result.refreshMs.push_back(milliseconds(Clock::now() - before));
            // Checked before moreAvailable, so a journal that could not be read to its end stops
            // the benchmark instead of passing for a finished, and fast, ingest.
            if (refresh.coverage.sourceIssue)
                throw std::runtime_error("ingest stopped: " + refresh.coverage.sourceIssue->toStdString());
            if (!refresh.moreAvailable) break;
        }
    }
    result.totalSeconds = seconds(Clock::now() - started);
    return result;
}

std::string columnText(sqlite3_stmt *statement, int column)
{
    // The text is fetched before its length because SQLite may convert the value for the first
    // call, and the length then refers to the converted bytes. NULL comes back as a null pointer
    // with length 0 and becomes an empty string. The copy is needed since the pointer does not
    // outlive the next step.
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return std::string(bytes ? bytes : "", size_t(sqlite3_column_bytes(statement, column)));
}

// The rows an ingest wrote, with what the search table holds of each, read back into memory for the
// batched fill.
struct FillRows {
    // The arrays follow the column order of the SELECT and of the INSERT, so all three have to
    // change together. texts[0] to texts[4] and the five numbers go to the events table; texts[5]
    // goes to the search table alone.
    struct Row {
        std::int64_t id = 0;
        std::string texts[6]; // session_id, received_at, stream, text, prefix, search text
        std::int64_t numbers[5]; // sequence, file_offset, prefix_count, folded_prefix_count, continued
    };
    std::vector<std::pair<std::string, std::string>> sessions;
    std::vector<Row> rows;
};

FillRows readFillRows(const QString &source)
{
    FillRows fill;
    sqlite3 *from = nullptr;
    sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *sessions = nullptr;
    sqlite3_prepare_v2(from, "SELECT id,directory FROM sessions", -1, &sessions, nullptr);
    while (sqlite3_step(sessions) == SQLITE_ROW) fill.sessions.emplace_back(columnText(sessions, 0), columnText(sessions, 1));
    sqlite3_finalize(sessions);
    sqlite3_stmt *rows = nullptr;
    // Column 0 is the id, 1 to 5 fill texts and 6 to 10 fill numbers. Ordering by id makes the
    // batched fill insert the rows in ascending order.
    sqlite3_prepare_v2(from,
                       "SELECT id,session_id,received_at,stream,text,prefix,sequence,file_offset,prefix_count,folded_prefix_count,"
                       "continued FROM events ORDER BY id",
                       -1, &rows, nullptr);
    while (sqlite3_step(rows) == SQLITE_ROW) {
        FillRows::Row row;
        row.id = sqlite3_column_int64(rows, 0);
        for (int i = 0; i < 5; ++i) row.texts[i] = columnText(rows, i + 1);
        // Worked out here, ahead of the timed part, so the batched fill pays for writing the
        // search text but not for producing it. The prefix is passed before the text.
        row.texts[5] = consoleSearchText(row.texts[4], row.texts[3]);
        for (int i = 0; i < 5; ++i) row.numbers[i] = sqlite3_column_int64(rows, i + 6);
        fill.rows.push_back(std::move(row));
    }
    sqlite3_finalize(rows);
    sqlite3_close_v2(from);
    return fill;
}

// The batched fill: the rows into a new file of the same schema in one transaction, no trigger, then
// the search table in one pass over them. Seconds from BEGIN to COMMIT.
double batchedFillSeconds(const FillRows &fill, const QString &target)
{
    sqlite3 *to = nullptr;
    // Opened without the create flag: the target must already exist with its schema, which main
    // arranges by letting a ConsoleIndex set it up first.
    sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE, nullptr);
    // These come before BEGIN because SQLite does not switch the journal mode or foreign key
    // enforcement inside an open transaction.
    sqlite3_exec(to, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA secure_delete=OFF;", nullptr, nullptr, nullptr);
    sqlite3_stmt *addSession = nullptr;
    sqlite3_prepare_v2(to, "INSERT INTO sessions(id,directory) VALUES(?,?)", -1, &addSession, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(to,
                       "INSERT INTO events(id,session_id,received_at,stream,text,prefix,sequence,file_offset,prefix_count,"
                       "folded_prefix_count,continued) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    sqlite3_stmt *search = nullptr;
    sqlite3_prepare_v2(to, "INSERT INTO event_search(rowid,folded) VALUES(?,?)", -1, &search, nullptr);
    // The clock starts once the file is open and the statements are prepared, and it is read again
    // right after COMMIT, before the close. The ingest side leaves out its opening and closing as
    // well, which keeps the ratio fair.
    const Clock::time_point started = Clock::now();
    sqlite3_exec(to, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Sessions go in before the events that name them in session_id, as foreign keys are enforced
    // on this connection.
    for (const auto &[id, directory] : fill.sessions) {
        sqlite3_bind_text(addSession, 1, id.data(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(addSession, 2, directory.data(), int(directory.size()), SQLITE_STATIC);
        sqlite3_step(addSession);
        sqlite3_reset(addSession);
    }
    for (const FillRows::Row &row : fill.rows) {
        sqlite3_bind_int64(insert, 1, row.id);
        // SQLITE_STATIC makes SQLite use the strings in place, so `fill` must stay unchanged while
        // the statement runs. Parameter 1 is the id, 2 to 6 are the texts and 7 to 11 the numbers;
        // each row binds all eleven again, because a reset keeps the old bindings.
        for (int i = 0; i < 5; ++i) sqlite3_bind_text64(insert, i + 2, row.texts[i].data(), row.texts[i].size(), SQLITE_STATIC, SQLITE_UTF8);
        for (int i = 0; i < 5; ++i) sqlite3_bind_int64(insert, i + 7, row.numbers[i]);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(std::string("batched fill: ") + sqlite3_errmsg(to));
        sqlite3_reset(insert);
    }
    // A second pass over the same rows, still in the one transaction. The event's id is the rowid
    // here, which ties a search entry to its event.
    for (const FillRows::Row &row : fill.rows) {
        sqlite3_bind_int64(search, 1, row.id);
        sqlite3_bind_text64(search, 2, row.texts[5].data(), row.texts[5].size(), SQLITE_STATIC, SQLITE_UTF8);
        if (sqlite3_step(search) != SQLITE_DONE) throw std::runtime_error(std::string("batched fill: ") + sqlite3_errmsg(to));
        sqlite3_reset(search);
    }
    sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = seconds(Clock::now() - started);
    sqlite3_finalize(search);
    sqlite3_finalize(insert);
    sqlite3_finalize(addSession);
    sqlite3_close_v2(to);
    return elapsed;
}

// Durations of `repetitions` runs of `body`, in milliseconds.
std::vector<double> timed(int repetitions, const std::function<void()> &body)
{
    // No warm-up call is set apart: the first, possibly slower, run counts like the others.
    std::vector<double> values;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point before = Clock::now();
        body();
        values.push_back(milliseconds(Clock::now() - before));
    }
    return values;
}

QString p50p95(const std::vector<double> &values)
{
    // With 30 samples p95 is the 29th smallest, so one outlier does not decide a goal. With 10 or
    // 5 samples it is the slowest of them.
    return decimal(percentile(values, 0.5), 2) + QStringLiteral(" / ") + decimal(percentile(values, 0.95), 2) + QStringLiteral(" ms");
}

QString p50p95p99(const std::vector<double> &values)
{
    return decimal(percentile(values, 0.5), 2) + QStringLiteral(" / ") + decimal(percentile(values, 0.95), 2) + QStringLiteral(" / ") +
           decimal(percentile(values, 0.99), 2) + QStringLiteral(" ms");
}

// The id at one end of a run, or of all runs when `run` is empty: forward yields the lowest,
// backward the highest. It asks for one row with a byte budget of 0 and takes the first record
// unchecked, so the index must hold at least one record in that scope.
std::int64_t edgeID(ConsoleIndex &index, const std::optional<QString> &run, ConsoleDirection direction)
{
    const ConsoleQuery all{run, {}, QString(), false};
    return index.search(all, std::nullopt, direction, 1, 0).records.first().id;
}

// Halfway between the lowest and the highest id, as a position for a deep cursor: ids 401 to 500
// give 401 + 99 / 2 = 450. It is computed, not looked up, so no record need have it.
std::int64_t middleID(ConsoleIndex &index, const std::optional<QString> &run)
{
    const std::int64_t first = edgeID(index, run, ConsoleDirection::forward);
    return first + (edgeID(index, run, ConsoleDirection::backward) - first) / 2;
}

std::int64_t databaseBytes(const QString &path)
{
    // A write-ahead log that does not exist has size 0 and adds nothing.
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

// The log and shared-memory files go with the database, so the next round starts from an empty
// index and has all the records to ingest again. Removing a file that is not there just fails
// quietly.
void removeDatabase(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// "median (min … max)".
QString spread(const std::vector<double> &values, int places = 2)
{
    // Dereferences both ends, so it needs at least one value; the minimum number of rounds
    // provides that.
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return decimal(percentile(values, 0.5), places) + QStringLiteral(" (") + decimal(*low, places) + QStringLiteral(" … ") +
           decimal(*high, places) + QStringLiteral(")");
}

// Where the bytes of the file go, largest first: "name bytes/record".
QString sizeByTable(const QString &path, std::int64_t records)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *rows = nullptr;
    QStringList parts;
    // dbstat is an optional part of SQLite. Without it the prepare fails, `rows` stays null, which
    // finalize accepts, and the row reads "(no dbstat)". Whole pages are summed, unused space
    // included, and only the six largest names are listed, so the parts need not add up to the
    // file's size.
    if (sqlite3_prepare_v2(db, "SELECT name,sum(pgsize) FROM dbstat GROUP BY name ORDER BY 2 DESC LIMIT 6", -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW)
            parts.push_back(QString::fromStdString(columnText(rows, 0)) + QLatin1Char(' ') +
                            decimal(double(sqlite3_column_int64(rows, 1)) / double(records)));
    }
    sqlite3_finalize(rows);
    sqlite3_close_v2(db);
    return parts.isEmpty() ? QStringLiteral("(no dbstat)") : parts.join(QStringLiteral(", "));
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    // Keeps the first three fields: "0.52 0.58 0.59 1/467 1234" becomes "0.52 0.58 0.59".
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace

// Writes the journals, fills an index from them and then measures ingest, size, searches, paging
// beside an ingest, cancelling and a rebuild, in that order, since later steps change what earlier
// ones read. The exit status is 0 when all goals are met, 1 when one is missed or an exception
// ends the work, and 2 for bad arguments.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::int64_t records = 1'000'000;
    int rounds = minimumRounds;
    bool rebuildOnly = false;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = false;
        if (arguments[i] == QLatin1String("--rebuild-only")) {
            rebuildOnly = true;
            continue;
        }
        if (arguments[i] == QLatin1String("--records") && i + 1 < arguments.size()) records = arguments[++i].toLongLong(&valid);
        else if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size()) rounds = arguments[++i].toInt(&valid);
        // `valid` starts false for each argument, so an unknown option, a missing value and a
        // number that does not parse all end here. Limits are checked as well: --rounds 4 parses
        // but is below 5.
        if (!valid || records < runCount * 10 || rounds < minimumRounds) {
            std::cerr << "usage: bench-console-index [--records N] [--rounds R]   (N ≥ " << runCount * 10 << ", default 1000000; R ≥ "
                      << minimumRounds << ", default " << minimumRounds << ")\n";
            return 2;
        }
    }

    QStringList missed;
    // Gives the word for the table cell and notes a miss for the verdict in the same step, so
    // table and exit status cannot disagree. Call it once per goal, as each failing call adds
    // another entry.
    const auto goal = [&](bool met, const QString &what) {
        if (!met) missed.push_back(what);
        return met ? QStringLiteral("met") : QStringLiteral("MISSED");
    };
    try {
        // Read before any journal is written, so it shows the load of other work and not the
        // benchmark's own.
        const QString loadBefore = loadAverage();
        // Deletes the folder when it goes out of scope. It is declared ahead of the indexes, so
        // they are destroyed, and their files closed, first, also when an exception leaves the
        // block.
        QTemporaryDir root;
        const QString sessions = root.path() + QStringLiteral("/sessions");
        QStringList runs;
        std::int64_t journalBytes = 0;
        JournalWriter writer(20240501);
        for (int run = 0; run < runCount; ++run) {
            const QString id = QStringLiteral("run-%1").arg(run, 2, 10, QLatin1Char('0'));
            // The remainder goes to the first runs, one record each: 1,005 records make five runs
            // of 101 and five of 100.
            const std::int64_t count = records / runCount + (run < records % runCount ? 1 : 0);
            journalBytes += writer.write(sessions + QLatin1Char('/') + id, id, count, run * (records / runCount));
            runs.append(id);
        }
        const QString indexedPath = root.path() + QStringLiteral("/console-index.sqlite");
        const QString literalPath = root.path() + QStringLiteral("/literal-scan.sqlite");
        const QString fillPath = root.path() + QStringLiteral("/batched-fill.sqlite");
        const QString roundPath = root.path() + QStringLiteral("/round-ingest.sqlite");
        Table table;
        table.add(QStringLiteral("records / runs / journal bytes"),
                  grouped(records) + QStringLiteral(" / ") + QString::number(runCount) + QStringLiteral(" / ") + grouped(journalBytes));

        // The index kept for the measures below; its rows are what the batched fill writes.
        const QUrl rootURL = QUrl::fromLocalFile(root.path());
        // Declared outside the block because its refresh times are reported further down. The
        // block itself closes the index, so that its rows can be read and its size taken from a
        // closed file.
        IngestResult ingest;
        {
            ConsoleIndex index(rootURL, QUrl::fromLocalFile(indexedPath));
            ingest = ingestAll(index, runs);
        }
        // Rebuild Index of one run: its reset, then its journal again in the rebuild's batches.
        const auto rebuild = [&](ConsoleIndex &index, const QString &run) {
            // Read before the reset, while the run's records are still counted; the cost per
            // 100,000 is divided by it.
            const std::int64_t runRecords = index.coverage(run).eventCount;
            const double resetSeconds = timed(1, [&] { index.reset(run); }).front() / 1000;
            const double reingestSeconds = ingestAll(index, {run}, 10'000).totalSeconds;
            // Scales the time to 100,000 records: 0.5 s + 3.5 s for a run of that size is 4.0 s,
            // and 3 × 4.0 = 12 is within 18.7, so the goal is met and the row says 4.7× faster.
            // The limit is about 6.2 s.
            const double per100k = (resetSeconds + reingestSeconds) * 100'000 / double(runRecords);
            table.add(QStringLiteral("GOAL Rebuild Index of one run (%1 records): reset + re-ingest, per 100k, ≥ 3× faster than 2.7 + 16 s")
                          .arg(grouped(runRecords)),
                      decimal(resetSeconds, 2) + QStringLiteral(" s + ") + decimal(reingestSeconds, 2) + QStringLiteral(" s = ") +
                          decimal(per100k, 2) + QStringLiteral(" s per 100k, ") + decimal(rebuildBeforeSeconds / per100k, 1) +
                          QStringLiteral("× faster — ") + goal(per100k * 3 <= rebuildBeforeSeconds, QStringLiteral("rebuild")));
        };
        if (rebuildOnly) {
            ConsoleIndex index(rootURL, QUrl::fromLocalFile(indexedPath));
            for (int i = 0; i < 3; ++i) {
                // Picks runs 0, 3 and 6 of the ten. Each rebuild is held to the goal by itself, so
                // one slow run is enough for a FAIL.
                rebuild(index, runs[i * runCount / 3]);
                table.add(QStringLiteral("load average"), loadAverage());
            }
            table.print();
            std::cout << "\nverdict: " << (missed.isEmpty() ? "PASS, every goal met" : "FAIL, missed: " + missed.join(QStringLiteral(", ")).toStdString()) << '\n';
            return missed.isEmpty() ? 0 : 1;
        }
        const FillRows fill = readFillRows(indexedPath);

        // Alternating rounds, each side into a fresh file; which side goes first alternates too.
        std::vector<double> ingestRates, fillRates, ratios;
        // With five rounds the ingest goes first in rounds 0, 2 and 4 and the fill in 1 and 3, so
        // what the first side leaves in caches does not always favour the same one.
        for (int round = 0; round < rounds; ++round) {
            double ingestSeconds = 0, fillSeconds = 0;
            const auto ingestSide = [&] {
                ConsoleIndex index(rootURL, QUrl::fromLocalFile(roundPath));
                ingestSeconds = ingestAll(index, runs).totalSeconds;
            };
            const auto fillSide = [&] {
                // The temporary is destroyed at the end of this statement, so the file is closed
                // before the fill opens it. It has to come first, since the fill cannot create the
                // file, and its time is not counted.
                ConsoleIndex(rootURL, QUrl::fromLocalFile(fillPath)).capabilities(); // the schema
                fillSeconds = batchedFillSeconds(fill, fillPath);
            };
            if (round % 2 == 0) {
                ingestSide();
                fillSide();
            } else {
                fillSide();
                ingestSide();
            }
            removeDatabase(roundPath);
            removeDatabase(fillPath);
            ingestRates.push_back(double(records) / ingestSeconds);
            fillRates.push_back(double(records) / fillSeconds);
            // The ratio of the two rates, as both sides handle the same records: a fill of 7 s
            // beside an ingest of 10 s gives 0.7, just enough. Taken per round, a slow spell of
            // the machine tends to hit both sides.
            ratios.push_back(fillSeconds / ingestSeconds);
        }
        const double ingestRate = percentile(ingestRates, 0.5);
        const double fillRatio = percentile(ratios, 0.5);
        // MB here means 1,048,576 journal bytes. A million records in 200 of them, ingested at
        // 200,000 records a second, come to 40.0 MB/s.
        table.add(QStringLiteral("ingest, indexedSubstring (refresh 10,000 records / 8 MiB), median of %1 rounds").arg(rounds),
                  grouped(std::int64_t(ingestRate)) + QStringLiteral(" records/s, ") +
                      decimal(double(journalBytes) / 1'048'576 * ingestRate / double(records)) + QStringLiteral(" MB/s"));
        table.add(QStringLiteral("batched fill of the same rows (no trigger, one transaction, one search-table pass), median"),
                  grouped(std::int64_t(percentile(fillRates, 0.5))) + QStringLiteral(" records/s"));
        QStringList perRound;
        for (const double ratio : ratios) perRound.push_back(decimal(ratio, 2));
        table.add(QStringLiteral("GOAL ingest ≥ 0.7× the batched fill: per round median (min … max)"),
                  spread(ratios) + QStringLiteral("×; rounds ") + perRound.join(QStringLiteral(", ")) + QStringLiteral(" — ") +
                      goal(fillRatio >= fillRatioGoal, QStringLiteral("ingest ratio")));
        table.add(QStringLiteral("one refresh p50 / p95 / p99 (") + grouped(std::int64_t(ingest.refreshMs.size())) + QStringLiteral(" refreshes)"),
                  p50p95p99(ingest.refreshMs));
        IngestResult literalIngest;
        {
            ConsoleIndex literal(rootURL, QUrl::fromLocalFile(literalPath), true);
            literalIngest = ingestAll(literal, runs);
        }
        table.add(QStringLiteral("ingest, literalScan"),
                  grouped(std::int64_t(double(records) / literalIngest.totalSeconds)) + QStringLiteral(" records/s"));

        // Closing checkpointed the write-ahead logs into the files.
        const double journalPerRecord = double(journalBytes) / double(records);
        // Taken before run-live is indexed, whose rows are not part of `records`. A journal of 300
        // bytes a record would allow the index 750.
        const double indexedPerRecord = double(databaseBytes(indexedPath)) / double(records);
        table.add(QStringLiteral("GOAL index bytes per record ≤ 2.5× the journal's (%1)").arg(decimal(journalPerRecord)),
                  decimal(indexedPerRecord) + QStringLiteral(" = ") + decimal(indexedPerRecord / journalPerRecord, 2) +
                      QStringLiteral("× (literalScan ") + decimal(double(databaseBytes(literalPath)) / double(records)) +
                      QStringLiteral(") — ") + goal(indexedPerRecord <= sizeGoal * journalPerRecord, QStringLiteral("index size")));
        table.add(QStringLiteral("index bytes per record by table (dbstat)"), sizeByTable(indexedPath, records));

        // Opened by the root alone, without a file. The measures below need this to be the index
        // filled at indexedPath, because edgeID takes the first record of a search unchecked.
        auto indexed = std::make_unique<ConsoleIndex>(rootURL);
        auto literal = std::make_unique<ConsoleIndex>(rootURL, QUrl::fromLocalFile(literalPath), true);
        const QString oneRun = runs[runCount / 2];
        const std::optional<QString> allRuns;

        // A word in every record, all runs: the newest page, then Earlier page after page.
        const ConsoleQuery every{allRuns, {}, everyRecordNeedle, false};
        const auto everyFirst = timed(30, [&] { indexed->search(every, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes); });
        std::vector<double> everyEarlier;
        std::optional<ConsoleCursor> cursor = indexed->search(every, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes).nextCursor;
        // Follows each page's cursor to the next older one, so the pages differ and get deeper:
        // 300 pages of 250 rows reach 75,000 records back. It stops sooner when no page is left,
        // so a small --records gives fewer samples.
        for (int page = 0; page < 300 && cursor; ++page) {
            const Clock::time_point before = Clock::now();
            cursor = indexed->search(every, cursor, ConsoleDirection::backward, pageRows, pageBytes).nextCursor;
            everyEarlier.push_back(milliseconds(Clock::now() - before));
        }
        table.add(QStringLiteral("GOAL word in every record, all runs, first page p50 / p95 ≤ 50 ms"),
                  p50p95(everyFirst) + QStringLiteral(" — ") + goal(percentile(everyFirst, 0.95) <= pageGoalMs, QStringLiteral("every-record first page")));
        table.add(QStringLiteral("GOAL same, each Earlier page (%1 pages) p50 / p95 ≤ 50 ms").arg(everyEarlier.size()),
                  p50p95(everyEarlier) + QStringLiteral(" — ") + goal(percentile(everyEarlier, 0.95) <= pageGoalMs, QStringLiteral("every-record Earlier page")));

        // A common needle across all runs, deep pages in both directions.
        const ConsoleQuery common{allRuns, {}, frequentNeedle, false};
        // The deep cursors below are built by hand instead of taken from a page, so they need the
        // index's current generation. The rare-needle and run-paging cursors reuse it, which is
        // one reason the rebuild of a run waits until the end.
        const QString generation = indexed->search(common, std::nullopt, ConsoleDirection::backward, 1, 0).generation;
        std::vector<double> commonDeep;
        std::mt19937 random(7);
        const std::int64_t firstID = edgeID(*indexed, allRuns, ConsoleDirection::forward);
        const std::int64_t lastID = edgeID(*indexed, allRuns, ConsoleDirection::backward);
        for (int i = 0; i < 60; ++i) {
            const ConsoleDirection direction = i % 2 ? ConsoleDirection::forward : ConsoleDirection::backward;
            // The position falls between firstID and lastID - 1: ids 1 to 1,000,000 give 1 to
            // 999,999. The two must differ, or the modulo would divide by zero; the minimum of 100
            // records ensures that. The signature is that of the query the cursor is used with.
            const ConsoleCursor deep{generation, firstID + std::int64_t(random() % std::uint64_t(lastID - firstID)), direction,
                                     ConsoleIndex::querySignature(common)};
            const Clock::time_point before = Clock::now();
            indexed->search(common, deep, direction, pageRows, pageBytes);
            commonDeep.push_back(milliseconds(Clock::now() - before));
        }
        table.add(QStringLiteral("GOAL common needle (\"%1\"), all runs, deep page p50 / p95 / p99 ≤ 50 ms p95").arg(frequentNeedle),
                  p50p95p99(commonDeep) + QStringLiteral(" — ") + goal(percentile(commonDeep, 0.95) <= pageGoalMs, QStringLiteral("common deep page")));

        // A rare needle, first page and deep page, one run and all runs.
        for (const std::optional<QString> &scope : {std::optional<QString>(oneRun), allRuns}) {
            const ConsoleQuery rare{scope, {}, rareNeedle, false};
            const ConsoleCursor deep{generation, middleID(*indexed, scope), ConsoleDirection::backward, ConsoleIndex::querySignature(rare)};
            const auto first = timed(30, [&] { indexed->search(rare, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes); });
            const auto deepPage = timed(30, [&] { indexed->search(rare, deep, ConsoleDirection::backward, pageRows, pageBytes); });
            // Both the first and the deep page must stay below the limit, and strictly so, unlike
            // the 50 ms goals. The goal is noted per scope, so the verdict can name it twice.
            const bool met = percentile(first, 0.95) < rareGoalMs && percentile(deepPage, 0.95) < rareGoalMs;
            table.add(QStringLiteral("GOAL rare needle, %1: first page / deep page p50 / p95 < 10 ms").arg(scope ? QStringLiteral("one run") : QStringLiteral("all runs")),
                      p50p95(first) + QStringLiteral("  |  ") + p50p95(deepPage) + QStringLiteral(" — ") + goal(met, QStringLiteral("rare needle")));
        }

        // Paging one run without a text condition, as the console does, and the literal scan.
        const ConsoleQuery runPages{oneRun, {}, QString(), false};
        const ConsoleCursor middle{generation, middleID(*indexed, oneRun), ConsoleDirection::backward, ConsoleIndex::querySignature(runPages)};
        table.add(QStringLiteral("page a run (%1 rows): newest / middle p50 / p95").arg(pageRows),
                  p50p95(timed(50, [&] { indexed->search(runPages, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes); })) +
                      QStringLiteral("  |  ") + p50p95(timed(50, [&] { indexed->search(runPages, middle, ConsoleDirection::backward, pageRows, pageBytes); })));
        // Only five repetitions each, which makes p95 the slowest of the five. No goal is tied to
        // these rows; they give a figure to compare the indexed searches with.
        for (const auto &[name, needle] : {std::pair{QStringLiteral("rare"), rareNeedle}, std::pair{QStringLiteral("common"), frequentNeedle}}) {
            const ConsoleQuery query{allRuns, {}, needle, false};
            table.add(QStringLiteral("literal scan, %1 needle, all runs: first page p50 / p95").arg(name),
                      p50p95(timed(5, [&] { literal->search(query, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes); })));
        }

        // Pages of a run with 100,000 unindexed records while the background ingest (the refresh loop's
        // calls, back to back) reads them: a page reads what is indexed and waits for none of it.
        {
            const QString live = QStringLiteral("run-live");
            const QString other = QStringLiteral("run-other");
            // Written after all the other ingests, so no index has seen it yet. Global numbers
            // continue from `records`.
            writer.write(sessions + QLatin1Char('/') + live, live, 100'000, records);
            // Takes 1,000 of the 100,000 records, which leaves the bulk for the background thread
            // to read while pages are loaded.
            indexed->refresh(live, 1000, refreshBytes); // the page has something to show
            // Atomic because the background thread clears it while the page loop reads it. Both
            // threads call the same ConsoleIndex, and that sharing is what is being measured.
            std::atomic<bool> ingesting{true};
            std::thread background([&] {
                while (indexed->refresh(live, refreshRecords, refreshBytes).moreAvailable) {
                }
                ingesting = false;
            });
            // At least 30 loads are timed, even if the ingest ends sooner, and more while it runs,
            // up to 2,000 so the loop ends in any case. The three calls of one load make a single
            // sample.
            std::vector<double> waits;
            const ConsoleQuery livePage{live, {}, QString(), false};
            // The calls of a page load: the newest page, the run's streams and its summary.
            for (int i = 0; i < 30 || (ingesting && i < 2000); ++i) {
                const Clock::time_point before = Clock::now();
                indexed->search(livePage, std::nullopt, ConsoleDirection::backward, 250, 4'194'304);
                indexed->streams(live, 256);
                indexed->summary(live);
                waits.push_back(milliseconds(Clock::now() - before));
            }
            // The thread uses locals of this block by reference, so it must end before they do.
            // The measures that follow then have the index to themselves.
            background.join();
            // Judged by the slowest load and not by p95, so a single page held up by the ingest
            // for more than 50 ms misses the goal.
            table.add(QStringLiteral("GOAL a page load of a run while its unindexed output is ingested: p50 / p95 / max ≤ 50 ms"),
                      decimal(percentile(waits, 0.5), 2) + QStringLiteral(" / ") + decimal(percentile(waits, 0.95), 2) + QStringLiteral(" / ") +
                          decimal(percentile(waits, 1.0), 2) + QStringLiteral(" ms over ") + QString::number(waits.size()) + QStringLiteral(" page loads — ") +
                          goal(percentile(waits, 1.0) <= pageGoalMs, QStringLiteral("page beside ingest")));
        }

        // Cancelling a scan of every record: time from the cancel to the interrupted statement.
        std::vector<double> interrupts;
        const ConsoleQuery everywhere{std::nullopt, {}, absentNeedle, false};
        for (int i = 0; i < 10; ++i) {
            platform::Cancellation cancellation;
            // Plain variables suffice here: the scan thread writes them, and they are read only
            // after join, which orders the two.
            Clock::time_point ended;
            bool interrupted = false;
            std::thread scan([&] {
                try {
                    literal->search(everywhere, std::nullopt, ConsoleDirection::forward, pageRows, pageBytes, cancellation);
                } catch (const platform::UserError &) {
                    interrupted = true;
                }
                ended = Clock::now();
            });
            // Gives the scan 20 ms to get under way, so that the cancel meets a running statement.
            // A scan that finishes before the cancel leaves `interrupted` false and is not
            // counted.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Read before cancel() is called, so the sample covers the call itself as well as the
            // time the scan takes to give up and throw.
            const Clock::time_point cancelled = Clock::now();
            cancellation.cancel();
            scan.join();
            if (interrupted) interrupts.push_back(milliseconds(ended - cancelled));
        }
        // The label tells how many of the ten scans were caught. With none, the list is empty and
        // percentile makes both times 0.
        table.add(QStringLiteral("cancel to interrupted statement, literal scan of all runs (") + QString::number(interrupts.size()) +
                      QStringLiteral(" of 10 interrupted) p50 / p95"),
                  p50p95(interrupts));

        // Last of the measures because it resets a run in the index that the searches above read
        // from.
        rebuild(*indexed, runs.first());
        table.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + loadAverage());
        table.print();
    } catch (const platform::UserError &error) {
        // The message goes to the error stream and the verdict to standard output, so the last
        // line there is a verdict in this case too. The table is printed only at the end, so the
        // rows gathered so far are lost.
        std::cerr << "bench-console-index: " << error.userText().toStdString() << '\n';
        std::cout << "verdict: FAIL (" << error.userText().toStdString() << ")\n";
        return 1;
    } catch (const std::exception &error) {
        std::cerr << "bench-console-index: " << error.what() << '\n';
        std::cout << "verdict: FAIL (" << error.what() << ")\n";
        return 1;
    }
    std::cout << "\nverdict: " << (missed.isEmpty() ? "PASS, every goal met" : "FAIL, missed: " + missed.join(QStringLiteral(", ")).toStdString()) << '\n';
    return missed.isEmpty() ? 0 : 1;
}
