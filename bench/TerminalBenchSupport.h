/*
 * Times `cat` in a hosted terminal and reports bytes, chunks and seconds. Chunks go from the
 * host's observer into a locked queue, and a second thread adds up their sizes and acknowledges
 * them, so the observer itself does little more than queue. The scratch file and the launcher have
 * to exist before a run, and an error in either ends the process through `fail`.
 */
#pragma once
// What the terminal benches share: the 200 MiB text file, a consumer thread that counts and acknowledges
// chunks, and a TerminalHost terminal delivering `cat` of the file to it (the local delivery the other
// paths are measured against).
#include "BenchSupport.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFile>
#include <QtCore/QUuid>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace terminal_bench {

using namespace orvane;

constexpr qint64 fileBytes = 200LL * 1024 * 1024;

// Benches divide bytes by seconds for a rate: 200 MiB in 0.5 s is 400 MiB/s.
struct Result {
    qint64 bytes = 0;
    double seconds = 0;
    qint64 chunks = 0;
};

// Ends the bench with a sentence on standard error.
[[noreturn]] inline void fail(const QString &sentence)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(sentence));
    std::exit(1);
}

// The orvane executable beside the bench, through which terminals start; `target` names the bench's own
// build target for the message when it is missing.
inline QString bootstrapBesideBench(const char *target)
{
    const QString bootstrap = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("orvane"));
    // A missing file and one without execute permission both land here.
    if (!QFileInfo(bootstrap).isExecutable()) {
        fail(QStringLiteral("The terminals start through the orvane executable beside this bench, and there is none at ") + bootstrap
             + QStringLiteral("; build it with the bench (cmake --build <build folder> --target ") + QLatin1String(target) + QStringLiteral(")."));
    }
    return bootstrap;
}

inline void writeTextFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(QStringLiteral("Cannot write the scratch file ") + path + QStringLiteral(": ") + file.errorString());
    QByteArray block;
    for (int line = 0; block.size() < 1024 * 1024; ++line)
        block += "line " + QByteArray::number(line) + " of the terminal throughput text, plain ASCII words\n";
    // The last line overshoots 1 MiB; cutting it makes 200 equal writes come to exactly
    // `fileBytes`, which the loop below could otherwise exceed.
    block.truncate(1024 * 1024);
    for (qint64 written = 0; written < fileBytes; written += block.size()) {
        if (file.write(block) != block.size()) fail(QStringLiteral("Cannot write the scratch file ") + path + QStringLiteral(": ") + file.errorString());
    }
}

// Counts and acknowledges chunks on its own thread.
class Consumer {
public:
    Consumer() : m_thread([this] { run(); }) {}
    // Blocks until every queued chunk is counted and acknowledged, because `run` leaves only on an
    // empty queue.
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
            // Keeps the size alone, so the chunk's bytes need not outlive this call.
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
                // Waking with nothing queued means `m_done` is set. With three chunks still queued
                // at that moment, three more passes run first.
                if (m_queue.empty()) return;
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs with the lock released, so an acknowledgement that leads straight to another
            // `hand` cannot deadlock. Counting comes first, so the totals already include a chunk
            // when it is acknowledged.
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
    // Declared last: the thread starts during construction and uses the members above at once.
    std::thread m_thread;
};

// Starts the terminal; a failure leaves its sentence in `failure`.
inline QCoro::Task<> startTerminal(TerminalHost *host, TerminalLaunch launch, QString *failure)
{
    // The caller polls the task without awaiting it, so an exception would go unseen unless turned
    // into text here.
    try {
        co_await host->start(launch);
    } catch (...) {
        *failure = platform::errorDescription(std::current_exception());
    }
}

inline Result hosted(TerminalHost &host, const QString &file, const QString &folder)
{
    Consumer consumer;
    std::mutex lock;
    std::condition_variable ended;
    bool finished = false;
    const TerminalLaunch launch{QUuid::createUuid(), QUuid::createUuid(),
                                TerminalProfile{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {file}},
                                fileLocation(folder, true), 80, 24, std::nullopt, std::nullopt};
    // Registered before the start so that early output is not missed. Both callbacks hold
    // references to locals, hence the `forget` before returning.
    host.observe(launch.id, [&](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) {
        consumer.hand(chunk, acknowledge);
    }, [&](const TerminalState &state) {
        if (state.phase == TerminalState::Phase::running) return;
        std::lock_guard guard(lock);
        finished = true;
        // Notifying under the lock keeps the waiter from returning and destroying `ended` during
        // the call.
        ended.notify_all();
    });
    const bench::Clock::time_point start = bench::Clock::now();
    QString failure;
    QCoro::Task<> task = startTerminal(&host, launch, &failure);
    bench::waitUntil([&] { return task.isReady(); });
    // Checked before the wait below, which might never end for a terminal that did not start.
    if (!failure.isEmpty()) fail(QStringLiteral("Cannot start the terminal: ") + failure);
    {
        std::unique_lock guard(lock);
        // The predicate covers an end that came before this wait. The calling thread sleeps here,
        // so the state callback must arrive on another thread.
        ended.wait(guard, [&] { return finished; });
    }
    Result result;
    result.seconds = bench::seconds(bench::Clock::now() - start);
    host.forget(launch.id);
    result.bytes = consumer.bytes();
    result.chunks = consumer.chunks();
    return result;
}

} // namespace terminal_bench
