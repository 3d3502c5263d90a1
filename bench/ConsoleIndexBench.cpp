// Measures the console index on synthetic run journals: ingest through the refresh path with the
// console model's budgets, beside a bare SQLite insert of the same rows into the same schema; search,
// paging, reset and cancellation. Prints one table.
//
//   bench-console-index [--records N] [--rounds R]     (defaults 1,000,000 and 5; R ≥ 5)
//
// Ingest and bare insert run in alternating rounds on the same data, each into a fresh file, and the
// ratio is taken per round: on a shared machine the two sides then see the same conditions, and the
// median of the rounds repeats where a single pair minutes apart does not. Both sides write through
// SQLite into the temporary folder: on a machine whose disk other work shares, put it in memory
// (TMPDIR=/dev/shm) so that disk traffic does not move the rounds either.
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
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
constexpr std::int64_t refreshRecords = 2000;
constexpr std::int64_t refreshBytes = 8'388'608;
constexpr int runCount = 10;
constexpr std::int64_t pageRows = 200;
constexpr std::int64_t pageBytes = 1'048'576;
constexpr int minimumRounds = 5;
constexpr double interruptBoundMs = 100;

const QString rareNeedle = QStringLiteral("QuokkaZebra");
const QString frequentNeedle = QStringLiteral("error");
const QString absentNeedle = QStringLiteral("xylophonic-absent");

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
    explicit JournalWriter(std::uint32_t seed) : m_random(seed) {}

    // Writes the run's folder and returns the journal's size.
    std::int64_t write(const QString &folder, const QString &id, std::int64_t records, std::int64_t firstGlobal)
    {
        QDir().mkpath(folder);
        std::string journal;
        journal.reserve(size_t(records) * 200);
        std::int64_t sequence = 0;
        while (sequence < records) {
            const std::int64_t global = firstGlobal + sequence;
            const std::string stream = pickStream();
            std::string line = makeLine(global);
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
        return std::int64_t(journal.size());
    }

private:
    int percent() { return int(m_random() % 100); }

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
        static const char *levels[] = {"debug", "info", "info", "info", "notice", "warning", "error", "fault"};
        static const char *components[] = {"Network", "Storage", "UI", "Sync", "Auth", "Render", "Audio", "Location"};
        std::string line = "2024-05-01 10:";
        line.append(std::to_string(10 + global % 50)).append(":").append(std::to_string(10 + global % 49)).append(".");
        line.append(std::to_string(100 + global % 900)).append(" BenchApp[4242:").append(std::to_string(70000 + global % 64));
        line.append("] ").append(levels[m_random() % 8]).append(" ").append(components[m_random() % 8]).append(": ");
        const int count = 4 + int(m_random() % 14);
        for (int i = 0; i < count; ++i) line.append(word()).append(" ");
        line.append("id=").append(std::to_string(global));
        if (global % 100'000 == 4'242) line.append(" ").append(rareNeedle.toStdString());
        if (percent() < 5) {
            // A long line: a dump of key/value pairs or a stack of frames.
            const int parts = 20 + int(m_random() % 120);
            for (int i = 0; i < parts; ++i)
                line.append(" frame#").append(std::to_string(i)).append("=").append(word()).append("Controller.").append(word()).append("()");
        }
        line.append("\n");
        return line;
    }

    static void append(std::string &journal, std::int64_t sequence, const std::string &stream, const std::string &text, bool continued)
    {
        const nlohmann::json record{{"continued", continued},
                                    {"receivedAt", "2024-05-01T10:00:00Z"},
                                    {"sequence", sequence},
                                    {"stream", stream},
                                    {"text", text}};
        platform::appendJson(journal, record);
        journal += '\n';
    }

    static void writeFile(const QString &path, const std::string &bytes)
    {
        QFile file(path);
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

IngestResult ingestAll(ConsoleIndex &index, const QStringList &runs)
{
    IngestResult result;
    const Clock::time_point started = Clock::now();
    for (const QString &run : runs) {
        for (;;) {
            const Clock::time_point before = Clock::now();
            const ConsoleRefresh refresh = index.refresh(run, refreshRecords, refreshBytes);
            result.refreshMs.push_back(milliseconds(Clock::now() - before));
            if (refresh.coverage.sourceIssue)
                throw std::runtime_error("ingest stopped: " + refresh.coverage.sourceIssue->toStdString());
            if (!refresh.moreAvailable) break;
        }
    }
    result.totalSeconds = seconds(Clock::now() - started);
    return result;
}

// The same rows, read back from the index, inserted with one prepared statement into a fresh copy of
// the schema, committed every `refreshRecords` rows. Only the inserts and commits are timed.
double bareInsertSeconds(const QString &source, const QString &target)
{
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(to, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;", nullptr, nullptr, nullptr);

    sqlite3_stmt *sessions = nullptr;
    sqlite3_prepare_v2(from, "SELECT id,directory FROM sessions", -1, &sessions, nullptr);
    sqlite3_stmt *addSession = nullptr;
    sqlite3_prepare_v2(to, "INSERT INTO sessions(id,directory) VALUES(?,?)", -1, &addSession, nullptr);
    while (sqlite3_step(sessions) == SQLITE_ROW) {
        for (int column = 0; column < 2; ++column)
            sqlite3_bind_text(addSession, column + 1, reinterpret_cast<const char *>(sqlite3_column_text(sessions, column)),
                              sqlite3_column_bytes(sessions, column), SQLITE_TRANSIENT);
        sqlite3_step(addSession);
        sqlite3_reset(addSession);
    }
    sqlite3_finalize(addSession);
    sqlite3_finalize(sessions);

    sqlite3_stmt *rows = nullptr;
    sqlite3_prepare_v2(from,
                       "SELECT session_id,sequence,file_offset,received_at,stream,text,prefix,folded,prefix_count,"
                       "folded_prefix_count,continued FROM events ORDER BY id",
                       -1, &rows, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(to,
                       "INSERT INTO events(session_id,sequence,file_offset,received_at,stream,text,prefix,folded,prefix_count,"
                       "folded_prefix_count,continued)\nVALUES(?,?,?,?,?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    struct Row {
        std::string texts[6];
        std::int64_t numbers[5];
    };
    std::vector<Row> batch;
    Clock::duration timed{};
    bool more = true;
    while (more) {
        batch.clear();
        while (batch.size() < size_t(refreshRecords)) {
            if (sqlite3_step(rows) != SQLITE_ROW) {
                more = false;
                break;
            }
            Row row;
            const int textColumns[6] = {0, 3, 4, 5, 6, 7};
            const int numberColumns[5] = {1, 2, 8, 9, 10};
            for (int i = 0; i < 6; ++i)
                row.texts[i].assign(reinterpret_cast<const char *>(sqlite3_column_text(rows, textColumns[i])),
                                    size_t(sqlite3_column_bytes(rows, textColumns[i])));
            for (int i = 0; i < 5; ++i) row.numbers[i] = sqlite3_column_int64(rows, numberColumns[i]);
            batch.push_back(std::move(row));
        }
        if (batch.empty()) break;
        const Clock::time_point before = Clock::now();
        sqlite3_exec(to, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (const Row &row : batch) {
            const auto text = [&](int index, int text) {
                sqlite3_bind_text64(insert, index, row.texts[text].data(), row.texts[text].size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            };
            text(1, 0);
            sqlite3_bind_int64(insert, 2, row.numbers[0]);
            sqlite3_bind_int64(insert, 3, row.numbers[1]);
            text(4, 1);
            text(5, 2);
            text(6, 3);
            text(7, 4);
            text(8, 5);
            sqlite3_bind_int64(insert, 9, row.numbers[2]);
            sqlite3_bind_int64(insert, 10, row.numbers[3]);
            sqlite3_bind_int64(insert, 11, row.numbers[4]);
            if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(std::string("bare insert: ") + sqlite3_errmsg(to));
            sqlite3_reset(insert);
        }
        sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr);
        timed += Clock::now() - before;
    }
    sqlite3_finalize(insert);
    sqlite3_finalize(rows);
    sqlite3_close_v2(from);
    sqlite3_close_v2(to);
    return seconds(timed);
}

// Durations of `repetitions` runs of `body`, in milliseconds.
std::vector<double> timed(int repetitions, const std::function<void()> &body)
{
    std::vector<double> values;
    for (int i = 0; i < repetitions; ++i) {
        const Clock::time_point before = Clock::now();
        body();
        values.push_back(milliseconds(Clock::now() - before));
    }
    return values;
}

QString p50p99(const std::vector<double> &values)
{
    return decimal(percentile(values, 0.5), 2) + QStringLiteral(" / ") + decimal(percentile(values, 0.99), 2) + QStringLiteral(" ms");
}

std::int64_t middleID(ConsoleIndex &index, const std::optional<QString> &run)
{
    const ConsoleQuery all{run, {}, QString(), false};
    const std::int64_t first = index.search(all, std::nullopt, ConsoleDirection::forward, 1, 0).records.first().id;
    const std::int64_t last = index.search(all, std::nullopt, ConsoleDirection::backward, 1, 0).records.first().id;
    return first + (last - first) / 2;
}

std::int64_t databaseBytes(const QString &path)
{
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

void removeDatabase(const QString &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
}

// "median (min … max)" of percentages.
QString spread(const std::vector<double> &values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return decimal(percentile(values, 0.5)) + QStringLiteral(" % (") + decimal(*low) + QStringLiteral(" … ") + decimal(*high) + QStringLiteral(" %)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    std::int64_t records = 1'000'000;
    int rounds = minimumRounds;
    const QStringList arguments = application.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = false;
        if (arguments[i] == QLatin1String("--records") && i + 1 < arguments.size()) records = arguments[++i].toLongLong(&valid);
        else if (arguments[i] == QLatin1String("--rounds") && i + 1 < arguments.size()) rounds = arguments[++i].toInt(&valid);
        if (!valid || records < runCount * 10 || rounds < minimumRounds) {
            std::cerr << "usage: bench-console-index [--records N] [--rounds R]   (N ≥ " << runCount * 10 << ", default 1000000; R ≥ "
                      << minimumRounds << ", default " << minimumRounds << ")\n";
            return 2;
        }
    }

    try {
        QTemporaryDir root;
        const QString sessions = root.path() + QStringLiteral("/sessions");
        QStringList runs;
        std::int64_t journalBytes = 0;
        JournalWriter writer(20240501);
        for (int run = 0; run < runCount; ++run) {
            const QString id = QStringLiteral("run-%1").arg(run, 2, 10, QLatin1Char('0'));
            const std::int64_t count = records / runCount + (run < records % runCount ? 1 : 0);
            journalBytes += writer.write(sessions + QLatin1Char('/') + id, id, count, run * (records / runCount));
            runs.append(id);
        }
        const QString indexedPath = root.path() + QStringLiteral("/console-index.sqlite");
        const QString literalPath = root.path() + QStringLiteral("/literal-scan.sqlite");
        const QString barePath = root.path() + QStringLiteral("/bare-insert.sqlite");
        Table table;
        table.add(QStringLiteral("records / runs / journal bytes"),
                  grouped(records) + QStringLiteral(" / ") + QString::number(runCount) + QStringLiteral(" / ") + grouped(journalBytes));

        // Alternating rounds: ingest into a fresh index, then the bare insert of the same rows into a
        // fresh file of the same schema. The first round's index is kept for the measures below.
        const QUrl rootURL = QUrl::fromLocalFile(root.path());
        const QString roundPath = root.path() + QStringLiteral("/round-ingest.sqlite");
        IngestResult ingest;
        std::vector<double> ingestRates, bareRates, ratios;
        for (int round = 0; round < rounds; ++round) {
            const QString ingestPath = round == 0 ? indexedPath : roundPath;
            IngestResult result;
            {
                ConsoleIndex index(rootURL, QUrl::fromLocalFile(ingestPath));
                result = ingestAll(index, runs);
            }
            ConsoleIndex(rootURL, QUrl::fromLocalFile(barePath)).capabilities();
            const double bare = bareInsertSeconds(ingestPath, barePath);
            removeDatabase(barePath);
            if (round > 0) removeDatabase(ingestPath);
            if (round == 0) ingest = result;
            ingestRates.push_back(double(records) / result.totalSeconds);
            bareRates.push_back(double(records) / bare);
            ratios.push_back(100 * bare / result.totalSeconds);
        }
        auto literal = std::make_unique<ConsoleIndex>(rootURL, QUrl::fromLocalFile(literalPath), true);
        const IngestResult literalIngest = ingestAll(*literal, runs);
        const double ingestRate = percentile(ingestRates, 0.5);
        const double bareRate = percentile(bareRates, 0.5);
        table.add(QStringLiteral("ingest, indexedSubstring (refresh 2,000 records / 8 MiB), median of ") + QString::number(rounds)
                      + QStringLiteral(" rounds"),
                  grouped(std::int64_t(ingestRate)) + QStringLiteral(" records/s, ") +
                      decimal(double(journalBytes) / 1'048'576 * ingestRate / double(records)) + QStringLiteral(" MB/s"));
        table.add(QStringLiteral("bare SQLite insert of the same rows, same schema, median of ") + QString::number(rounds) + QStringLiteral(" rounds"),
                  grouped(std::int64_t(bareRate)) + QStringLiteral(" records/s"));
        QStringList perRound;
        for (const double ratio : ratios) perRound.push_back(decimal(ratio));
        table.add(QStringLiteral("ingest / bare insert, per round: median (min … max)"),
                  spread(ratios) + QStringLiteral("; rounds ") + perRound.join(QStringLiteral(", ")));
        table.add(QStringLiteral("one refresh p50 / p99 (") + grouped(std::int64_t(ingest.refreshMs.size())) + QStringLiteral(" refreshes, first round)"),
                  p50p99(ingest.refreshMs));
        table.add(QStringLiteral("ingest, literalScan"),
                  grouped(std::int64_t(double(records) / literalIngest.totalSeconds)) + QStringLiteral(" records/s, ") +
                      decimal(double(journalBytes) / 1'048'576 / literalIngest.totalSeconds) + QStringLiteral(" MB/s; refresh p50 / p99 ") +
                      p50p99(literalIngest.refreshMs));

        // Closing checkpoints the write-ahead log into the file.
        literal.reset();
        table.add(QStringLiteral("database bytes per record, indexedSubstring / literalScan"),
                  decimal(double(databaseBytes(indexedPath)) / double(records)) + QStringLiteral(" / ") +
                      decimal(double(databaseBytes(literalPath)) / double(records)));
        auto indexed = std::make_unique<ConsoleIndex>(rootURL);
        literal = std::make_unique<ConsoleIndex>(QUrl::fromLocalFile(root.path()), QUrl::fromLocalFile(literalPath), true);

        const QString oneRun = runs[runCount / 2];
        for (ConsoleIndex *index : {indexed.get(), literal.get()}) {
            const QString mode = toString(index->capabilities().searchMode);
            for (const auto &[needleName, needle] :
                 {std::pair{QStringLiteral("rare"), rareNeedle}, std::pair{QStringLiteral("frequent"), frequentNeedle},
                  std::pair{QStringLiteral("absent"), absentNeedle}}) {
                for (const std::optional<QString> &scope : {std::optional<QString>(oneRun), std::optional<QString>()}) {
                    const ConsoleQuery query{scope, {}, needle, false};
                    const ConsolePage probe = index->search(query, std::nullopt, ConsoleDirection::forward, pageRows, pageBytes);
                    const ConsoleCursor deep{probe.generation, middleID(*index, scope), ConsoleDirection::forward,
                                             ConsoleIndex::querySignature(query)};
                    const bool slow = index->capabilities().searchMode == ConsoleSearchMode::literalScan && !scope;
                    const int repetitions = slow ? 5 : 30;
                    const auto first = timed(repetitions, [&] { index->search(query, std::nullopt, ConsoleDirection::forward, pageRows, pageBytes); });
                    const auto deepPage = timed(repetitions, [&] { index->search(query, deep, ConsoleDirection::forward, pageRows, pageBytes); });
                    table.add(QStringLiteral("search %1, %2 needle, %3: first page / deep page p50 / p99")
                                  .arg(mode, needleName, scope ? QStringLiteral("one run") : QStringLiteral("all runs")),
                              p50p99(first) + QStringLiteral("  |  ") + p50p99(deepPage) + QStringLiteral("  (") +
                                  QString::number(probe.records.size()) + QStringLiteral(" rows on the first page)"));
                }
            }
        }

        // Paging one run without a text condition, as the console does.
        const ConsoleQuery runPages{oneRun, {}, QString(), false};
        const ConsolePage firstPage = indexed->search(runPages, std::nullopt, ConsoleDirection::forward, pageRows, pageBytes);
        const ConsoleCursor middle{firstPage.generation, middleID(*indexed, oneRun), ConsoleDirection::forward,
                                   ConsoleIndex::querySignature(runPages)};
        table.add(QStringLiteral("page a run (%1 rows): first / middle / last (backward) p50 / p99").arg(pageRows),
                  p50p99(timed(50, [&] { indexed->search(runPages, std::nullopt, ConsoleDirection::forward, pageRows, pageBytes); })) +
                      QStringLiteral("  |  ") +
                      p50p99(timed(50, [&] { indexed->search(runPages, middle, ConsoleDirection::forward, pageRows, pageBytes); })) +
                      QStringLiteral("  |  ") +
                      p50p99(timed(50, [&] { indexed->search(runPages, std::nullopt, ConsoleDirection::backward, pageRows, pageBytes); })));

        // Cancelling a scan of every record: time from the cancel to the interrupted statement.
        std::vector<double> interrupts;
        const ConsoleQuery everywhere{std::nullopt, {}, absentNeedle, false};
        for (int i = 0; i < 10; ++i) {
            platform::Cancellation cancellation;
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
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const Clock::time_point cancelled = Clock::now();
            cancellation.cancel();
            scan.join();
            if (interrupted) interrupts.push_back(milliseconds(ended - cancelled));
        }
        const auto withinBound = std::count_if(interrupts.begin(), interrupts.end(), [](double ms) { return ms < interruptBoundMs; });
        table.add(QStringLiteral("cancel to interrupted statement, literal scan of all runs (") + QString::number(interrupts.size()) +
                      QStringLiteral(" of 10 interrupted)"),
                  p50p99(interrupts) + QStringLiteral("; ") + QString::number(withinBound) + QStringLiteral(" within ") + decimal(interruptBoundMs, 0)
                      + QStringLiteral(" ms"));

        const auto resetIndexed = timed(1, [&] { indexed->reset(runs.first()); });
        const auto resetLiteral = timed(1, [&] { literal->reset(runs.first()); });
        table.add(QStringLiteral("reset of one run (") + grouped(records / runCount) + QStringLiteral(" records), indexedSubstring / literalScan"),
                  decimal(resetIndexed.front()) + QStringLiteral(" ms / ") + decimal(resetLiteral.front()) + QStringLiteral(" ms"));

        table.print();
    } catch (const platform::UserError &error) {
        std::cerr << "bench-console-index: " << error.userText().toStdString() << '\n';
        return 1;
    } catch (const std::exception &error) {
        std::cerr << "bench-console-index: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
