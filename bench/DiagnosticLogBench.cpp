// Measures what the diagnostic log costs the threads that log: several threads log a burst through the
// logger, once without a sink and once with diagnostic logging switched on (the writer over a temporary
// data root, installed as the logger's sink as the application installs it, with a file cap large
// enough that every kept line stays in the file to be counted), in alternating rounds (which side goes
// first alternates too), the ratio taken per round. Only the callers are timed; after each burst the writer's
// drain (until everything it kept is written) is timed apart, the process's peak memory during burst
// and drain is read, and the drop line's count is read back from the day's file. Prints one table, then
// its verdict as the last line; exits with 1 when the callers' median ratio exceeds 1.5, the peak grows
// by more than the queue's bound and some slack, or the written and dropped entries do not add up.
//
//   bench-diagnostic-log [--threads N] [--messages N] [--rounds R]      (defaults 4, 100,000 per thread, 7)
#include "BenchSupport.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

using bench::Clock;
using bench::decimal;
using bench::percentile;

namespace {

constexpr double callerGoal = 1.5;
// Beyond the queue's bound, what the writer's batch, the lines of one write and the allocator may hold.
constexpr qint64 memorySlackBytes = 8 * 1024 * 1024;

// Every thread logs `messages` info lines once all have started; seconds from the start signal until the
// last thread has logged its last line.
double logFromThreads(int threads, int messages)
{
    const tavrin::TavrinLogger log(QStringLiteral("bench"));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const QString prefix = QStringLiteral("worker %1 step ").arg(t);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < messages; ++i) log.info(prefix + QString::number(i) + QStringLiteral("; token=abc, size 42"));
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (auto &worker : workers) worker.join();
    return bench::seconds(Clock::now() - start);
}

// A field of /proc/self/status in bytes ("VmHWM", "VmRSS").
qint64 statusBytes(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak: the kernel's high-water mark of the resident set goes back to the current size.
bool resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

struct Burst {
    double callers = 0;      // seconds
    double drain = 0;        // seconds
    qint64 peakGrowth = 0;   // bytes above the resident set before the burst
    qint64 written = 0;      // the bench's lines in the file
    qint64 dropped = 0;      // the count the drop lines give
};

Burst withSink(const QString &root, int threads, int messages)
{
    QDir(root).removeRecursively();
    Burst burst;
    const auto writer = std::make_shared<orvane::DiagnosticLogWriter>(root + QStringLiteral("/diagnostics"),
                                                                      platform::UserDefaults(root + QStringLiteral("/defaults.json")),
                                                                      &QDateTime::currentDateTimeUtc, qint64(1) << 30, 604'800);
    writer->setEnabled(true);
    // The application's sink (AppDiagnosticLogging).
    tavrin::TavrinLogger::setSink([writer](tavrin::LogLevel level, const QString &category, const QString &line) {
        if (level == tavrin::LogLevel::debug) return;
        writer->record(tavrin::toString(level), category, line);
    });
    const qint64 before = statusBytes("VmRSS:");
    resetPeak();
    burst.callers = logFromThreads(threads, messages);
    const auto drainStart = Clock::now();
    writer->flush();
    burst.drain = bench::seconds(Clock::now() - drainStart);
    burst.peakGrowth = statusBytes("VmHWM:") - before;
    tavrin::TavrinLogger::setSink(std::nullopt);
    writer->stop();
    const QRegularExpression dropLine(QStringLiteral("dropped (\\d+) entr"));
    for (const QFileInfo &file : QDir(root + QStringLiteral("/diagnostics")).entryInfoList(QDir::Files)) {
        QFile log(file.filePath());
        if (!log.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (line.contains("[tavrin.bench]")) ++burst.written;
            const QRegularExpressionMatch match = dropLine.match(QString::fromUtf8(line));
            if (match.hasMatch() && line.contains("[logging]")) burst.dropped += match.captured(1).toLongLong();
        }
    }
    return burst;
}

QString megabytes(qint64 bytes)
{
    return decimal(double(bytes) / 1'048'576, 1) + QStringLiteral(" MiB");
}

QString medianRange(const std::vector<double> &values, int places)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return decimal(percentile(values, 0.5), places) + QStringLiteral(" (") + decimal(*low, places) + QStringLiteral(" … ") +
           decimal(*high, places) + QStringLiteral(")");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int threads = 4;
    int messages = 100'000;
    int rounds = 7;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--threads")) threads = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--messages")) messages = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--rounds")) rounds = arguments[i + 1].toInt();
    }
    // The system log is formatted as always but not printed, so the terminal does not dominate.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir temporary;
    const QString root = temporary.path() + QStringLiteral("/data");
    // Warm-up: categories, allocators and the thread pool.
    logFromThreads(threads, 1'000);
    withSink(root, threads, 1'000);

    std::vector<double> plain, sunk, ratios, drains;
    std::vector<double> peaks;
    qint64 written = 0, dropped = 0;
    bool accounted = true;
    const bool peakKnown = resetPeak();
    for (int round = 0; round < rounds; ++round) {
        double without = 0;
        Burst with;
        if (round % 2 == 0) {
            without = logFromThreads(threads, messages);
            with = withSink(root, threads, messages);
        } else {
            with = withSink(root, threads, messages);
            without = logFromThreads(threads, messages);
        }
        plain.push_back(without * 1000);
        sunk.push_back(with.callers * 1000);
        ratios.push_back(with.callers / without);
        drains.push_back(with.drain * 1000);
        peaks.push_back(double(with.peakGrowth));
        written += with.written;
        dropped += with.dropped;
        if (with.written + with.dropped != qint64(threads) * messages) accounted = false;
    }

    const double ratio = percentile(ratios, 0.5);
    const double peak = percentile(peaks, 1.0);
    const qint64 memoryBound = orvane::DiagnosticLogWriter::queueLimitBytes + memorySlackBytes;
    bench::Table table;
    table.add(QStringLiteral("threads × messages per burst, rounds"), QStringLiteral("%1 × %2, %3").arg(threads).arg(messages).arg(rounds));
    table.add(QStringLiteral("callers, no sink: median (min … max)"), medianRange(plain, 1) + QStringLiteral(" ms"));
    table.add(QStringLiteral("callers, diagnostic logging on: median (min … max)"), medianRange(sunk, 1) + QStringLiteral(" ms"));
    QStringList perRound;
    for (const double r : ratios) perRound.push_back(decimal(r, 2));
    table.add(QStringLiteral("GOAL callers' cost ratio per round ≤ 1.5: median (min … max)"),
              medianRange(ratios, 2) + QStringLiteral("; rounds ") + perRound.join(QStringLiteral(", ")));
    table.add(QStringLiteral("writer drain after the burst: median (min … max)"), medianRange(drains, 1) + QStringLiteral(" ms"));
    table.add(QStringLiteral("GOAL peak memory growth during burst and drain ≤ queue bound (%1) + %2").arg(megabytes(orvane::DiagnosticLogWriter::queueLimitBytes), megabytes(memorySlackBytes)),
              peakKnown ? QStringLiteral("largest ") + megabytes(qint64(peak)) + QStringLiteral(", median ") + megabytes(qint64(percentile(peaks, 0.5)))
                        : QStringLiteral("unknown (no clear_refs)"));
    table.add(QStringLiteral("GOAL entries written + dropped (as the drop lines say) = logged"),
              QStringLiteral("%1 + %2 of %3 — %4").arg(written).arg(dropped).arg(qint64(threads) * messages * rounds).arg(accounted ? QStringLiteral("every round adds up") : QStringLiteral("MISMATCH")));
    table.print();

    QStringList missed;
    if (ratio > callerGoal) missed.push_back(QStringLiteral("callers' ratio %1").arg(decimal(ratio, 2)));
    if (peakKnown && peak > double(memoryBound)) missed.push_back(QStringLiteral("peak memory %1").arg(megabytes(qint64(peak))));
    if (!accounted) missed.push_back(QStringLiteral("dropped count"));
    std::cout << "\nverdict: " << (missed.isEmpty() ? std::string("PASS, every goal met") : "FAIL, missed: " + missed.join(QStringLiteral(", ")).toStdString())
              << '\n';
    return missed.isEmpty() ? 0 : 1;
}
