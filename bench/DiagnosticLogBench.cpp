// Measures what the diagnostic log costs the threads that log: several threads log through the logger,
// once without a sink and once with diagnostic logging switched on (the application's controller and
// writer over a temporary data root). Only the callers are timed; the writer's queue is drained
// afterwards and its time reported apart. Prints one table; exits with 1 when logging on costs the
// callers more than twice as much as no sink.
//
//   bench-diagnostic-log [--threads N] [--messages N]      (defaults 4 and 100,000 per thread)
#include "BenchSupport.h"
#include "Orvane/AppDiagnosticLogging.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

using bench::Clock;
using bench::decimal;

namespace {

struct Run {
    double seconds = 0;
    double nanosecondsPerMessage = 0;
};

// Every thread logs `messages` info lines once all have started; the time is from the start signal until
// the last thread has logged its last line.
Run logFromThreads(int threads, int messages)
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
    const double elapsed = bench::seconds(Clock::now() - start);
    return Run{elapsed, elapsed * 1e9 / messages};
}

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files)) total += file.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int threads = 4;
    int messages = 100'000;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--threads")) threads = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--messages")) messages = arguments[i + 1].toInt();
    }
    // The system log is formatted as always but not printed, so the terminal does not dominate.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    QTemporaryDir root;
    // Warm-up: categories, allocators and the thread pool.
    logFromThreads(threads, 1'000);
    const Run plain = logFromThreads(threads, messages);

    Run withSink;
    double drain = 0;
    qint64 written = 0;
    {
        orvane::AppDiagnosticLogging logging(root.path(), platform::UserDefaults(root.path() + QStringLiteral("/defaults.json")),
                                             &QDateTime::currentDateTimeUtc, orvane::FileReveal(nullptr));
        logging.setEnabled(true);
        logging.writer()->flush();
        withSink = logFromThreads(threads, messages);
        const auto drainStart = Clock::now();
        logging.writer()->flush();
        drain = bench::seconds(Clock::now() - drainStart);
        logging.stop();
        written = folderBytes(root.path() + QStringLiteral("/diagnostics"));
    }

    const double ratio = withSink.seconds / plain.seconds;
    std::cout << "threads x messages        " << threads << " x " << messages << "\n"
              << "no sink                   " << decimal(plain.seconds * 1000, 1).toStdString() << " ms  ("
              << decimal(plain.nanosecondsPerMessage, 0).toStdString() << " ns per message)\n"
              << "diagnostic logging on     " << decimal(withSink.seconds * 1000, 1).toStdString() << " ms  ("
              << decimal(withSink.nanosecondsPerMessage, 0).toStdString() << " ns per message)\n"
              << "callers' cost ratio       " << decimal(ratio, 2).toStdString() << " (limit 2.00)\n"
              << "writer drain afterwards   " << decimal(drain * 1000, 1).toStdString() << " ms, "
              << written << " bytes written\n";
    return ratio <= 2.0 ? 0 : 1;
}
