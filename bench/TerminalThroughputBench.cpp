// Output throughput of a project terminal against a bare pseudo-terminal: five alternating rounds of
// `cat` of a 200 MiB text file (a) read in 64 KiB reads until EIO straight from orvane_spawn_pty and
// (b) in a TerminalHost terminal whose observer hands every chunk to a consumer thread that counts and
// acknowledges it. Both start `cat` through the same "terminal-bootstrap" mode and are timed from the
// spawn to the end of the output. Prints MiB/s per round, the chunks and their mean size, the load
// average, then the verdict as the last line: exit status 1 when the median ratio (b)/(a) is below 0.8.
//   bench-terminal-throughput [FOLDER]     (FOLDER holds the scratch file; default the temporary folder)
#include "BenchSupport.h"

#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "Platform/FutureAwait.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace orvane;

namespace {

constexpr qint64 fileBytes = 200LL * 1024 * 1024;
constexpr int rounds = 5;
constexpr double ratioGoal = 0.8;

struct Result {
    qint64 bytes = 0;
    double seconds = 0;
    qint64 chunks = 0;
};

// Ends the bench with a sentence on standard error.
[[noreturn]] void fail(const QString &sentence)
{
    std::fprintf(stderr, "bench-terminal-throughput: %s\n", qPrintable(sentence));
    std::exit(1);
}

void writeTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(QStringLiteral("Cannot write the scratch file ") + path + QStringLiteral(": ") + file.errorString());
    QByteArray block;
    for (int line = 0; block.size() < 1024 * 1024; ++line)
        block += "line " + QByteArray::number(line) + " of the terminal throughput text, plain ASCII words\n";
    block.truncate(1024 * 1024);
    for (qint64 written = 0; written < fileBytes; written += block.size()) {
        if (file.write(block) != block.size()) fail(QStringLiteral("Cannot write the scratch file ") + path + QStringLiteral(": ") + file.errorString());
    }
}

Result bare(const QString &bootstrap, const QString &file, const QString &folder)
{
    QByteArray program = QFile::encodeName(bootstrap), mode("terminal-bootstrap"), cat("/bin/cat"),
               path = QFile::encodeName(file), variable("PATH=/usr/bin:/bin");
    char *argv[] = {program.data(), mode.data(), cat.data(), path.data(), nullptr};
    char *envp[] = {variable.data(), nullptr};
    pid_t pid = 0;
    int primary = -1;
    const bench::Clock::time_point start = bench::Clock::now();
    if (const int error = orvane_spawn_pty(program.constData(), argv, envp, QFile::encodeName(folder).constData(), 80, 24, &pid, &primary))
        fail(QStringLiteral("Cannot start cat on a pseudo-terminal through ") + bootstrap + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
    std::vector<char> buffer(65536);
    Result result;
    for (;;) {
        const ssize_t n = ::read(primary, buffer.data(), buffer.size());
        if (n > 0) {
            result.bytes += n;
            ++result.chunks;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd readable{primary, POLLIN, 0};
            ::poll(&readable, 1, -1);
            continue;
        }
        break; // EIO: the terminal's last holder has gone
    }
    result.seconds = bench::seconds(bench::Clock::now() - start);
    ::close(primary);
    orvane_wait_exit(pid);
    return result;
}

// Counts and acknowledges chunks on its own thread.
class Consumer {
public:
    Consumer() : m_thread([this] { run(); }) {}
    ~Consumer()
    {
        {
            std::lock_guard guard(m_lock);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    void hand(const QByteArray &chunk, TerminalSession::Acknowledge acknowledge)
    {
        {
            std::lock_guard guard(m_lock);
            m_queue.emplace_back(chunk.size(), std::move(acknowledge));
        }
        m_changed.notify_all();
    }
    qint64 bytes() const { return m_bytes; }
    qint64 chunks() const { return m_chunks; }

private:
    void run()
    {
        for (;;) {
            std::pair<qsizetype, TerminalSession::Acknowledge> item;
            {
                std::unique_lock guard(m_lock);
                m_changed.wait(guard, [&] { return m_done || !m_queue.empty(); });
                if (m_queue.empty()) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_bytes += item.first;
            ++m_chunks;
            item.second();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::pair<qsizetype, TerminalSession::Acknowledge>> m_queue;
    bool m_done = false;
    std::atomic<qint64> m_bytes{0};
    std::atomic<qint64> m_chunks{0};
    std::thread m_thread;
};

// Starts the terminal; a failure leaves its sentence in `failure`.
QCoro::Task<> startTerminal(TerminalHost *host, TerminalLaunch launch, QString *failure)
{
    try {
        co_await host->start(launch);
    } catch (...) {
        *failure = platform::errorDescription(std::current_exception());
    }
}

Result hosted(TerminalHost &host, const QString &file, const QString &folder)
{
    Consumer consumer;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                                TerminalProfile{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {file}},
                                fileLocation(folder, true), 80, 24, std::nullopt, std::nullopt};
    host.observe(launch.id, [&](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) {
        consumer.hand(chunk, acknowledge);
    }, [&](const TerminalState &state) {
        if (state.phase == TerminalState::Phase::running) return;
        std::lock_guard guard(lock);
        finished = true;
        ended.notify_all();
    });
    const bench::Clock::time_point start = bench::Clock::now();
    QString failure;
    QCoro::Task<> task = startTerminal(&host, launch, &failure);
    while (!task.isReady()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (!failure.isEmpty()) fail(QStringLiteral("Cannot start the terminal: ") + failure);
    {
        std::unique_lock guard(lock);
        ended.wait(guard, [&] { return finished; });
    }
    Result result;
    result.seconds = bench::seconds(bench::Clock::now() - start);
    host.forget(launch.id);
    result.bytes = consumer.bytes();
    result.chunks = consumer.chunks();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString bootstrap = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane"));
    if (!QFileInfo(bootstrap).isExecutable()) {
        fail(QStringLiteral("The terminals start through the orvane executable beside this bench, and there is none at ") + bootstrap
             + QStringLiteral("; build it with the bench (cmake --build <build folder> --target bench-terminal-throughput)."));
    }
    QTemporaryDir scratch(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/terminal-bench-XXXXXX")
                                   : QDir::tempPath() + QStringLiteral("/terminal-bench-XXXXXX"));
    const QString folder = scratch.path();
    const QString file = QDir(folder).filePath(QStringLiteral("text.txt"));
    writeTextFile(file);

    // The login shell is not needed here: its fallback environment, at once.
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.shell = QStringLiteral("/bin/false");
    TerminalHost host(bootstrap, TerminalHost::liveSessions(), std::make_shared<TerminalDiscovery>(system));

    const QString loadBefore = bench::loadAverage();
    bool countsDiffer = false;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const Result a = bare(bootstrap, file, folder);
        const Result b = hosted(host, file, folder);
        const double mibA = double(a.bytes) / 1048576.0 / a.seconds;
        const double mibB = double(b.bytes) / 1048576.0 / b.seconds;
        ratios.push_back(mibB / mibA);
        const QString line = QStringLiteral("round ") + QString::number(round) + QStringLiteral(": bare ") + bench::decimal(mibA)
            + QStringLiteral(" MiB/s (") + QString::number(a.bytes) + QStringLiteral(" bytes), terminal ") + bench::decimal(mibB)
            + QStringLiteral(" MiB/s (") + QString::number(b.bytes) + QStringLiteral(" bytes, ") + QString::number(b.chunks)
            + QStringLiteral(" chunks, mean ") + bench::decimal(b.chunks ? double(b.bytes) / double(b.chunks) : 0, 0)
            + QStringLiteral(" bytes), ratio ") + bench::decimal(mibB / mibA, 2)
            + (a.bytes == b.bytes ? QString() : QStringLiteral(" BYTE COUNTS DIFFER"));
        std::puts(qPrintable(line));
        std::fflush(stdout);
        if (a.bytes != b.bytes) countsDiffer = true;
    }
    const double median = bench::percentile(ratios, 0.5);
    std::puts(qPrintable(QStringLiteral("load average before / after: ") + loadBefore + QStringLiteral(" / ") + bench::loadAverage()));
    std::puts(qPrintable(QStringLiteral("median ratio terminal/bare: ") + bench::decimal(median, 2) + QStringLiteral(" (goal ")
                         + bench::decimal(ratioGoal, 1) + QStringLiteral(" or more)")));
    QStringList missed;
    if (median < ratioGoal) missed.push_back(QStringLiteral("median ratio ") + bench::decimal(median, 2));
    if (countsDiffer) missed.push_back(QStringLiteral("byte counts"));
    std::puts(qPrintable(QStringLiteral("\nverdict: ")
                         + (missed.isEmpty() ? QStringLiteral("PASS, every goal met")
                                             : QStringLiteral("FAIL, missed: ") + missed.join(QStringLiteral(", ")))));
    return missed.isEmpty() ? 0 : 1;
}
