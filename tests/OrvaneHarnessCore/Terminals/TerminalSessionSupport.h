#pragma once
// Observers, logs and process checks for the tests of terminals on real pseudo-terminals.
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"
#include "TavrinCore/TavrinLogger.h"

#include "TerminalTestSupport.h"
#include "TestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace terminaltest {

// How long a broken terminal may keep a test waiting before it fails instead of hanging the suite.
inline constexpr std::chrono::seconds watchdog{60};

// Periods short enough for tests.
inline orvane::TerminalSessionTiming quickTiming()
{
    orvane::TerminalSessionTiming timing;
    timing.sampleInterval = std::chrono::milliseconds(10);
    timing.conversationInterval = std::chrono::milliseconds(10);
    timing.hangupGrace = std::chrono::milliseconds(300);
    timing.stopRound = std::chrono::milliseconds(300);
    timing.stopPoll = std::chrono::milliseconds(5);
    timing.startLimit = patientStartLimit;
    return timing;
}

// The same for commands a test expects to end at the hang-up: a busy machine may take a while to run
// them to their end, and a short grace would end them by SIGTERM first.
inline orvane::TerminalSessionTiming hangupTiming()
{
    orvane::TerminalSessionTiming timing = quickTiming();
    timing.hangupGrace = watchdog;
    return timing;
}

// Everything a terminal reports, in order. Chunks are acknowledged at once unless `holdChunks` is set;
// held acknowledgements wait in `pending`.
class Recorder {
public:
    struct Event {
        bool isChunk = false;
        QByteArray chunk;
        std::uint64_t sequence = 0;
        orvane::TerminalState state;
    };

    explicit Recorder(bool holdChunks = false) : m_hold(holdChunks) {}

    orvane::TerminalSession::Output output()
    {
        return [this](const QByteArray &chunk, std::uint64_t sequence, const orvane::TerminalSession::Acknowledge &acknowledge) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_events.push_back(Event{true, chunk, sequence, {}});
            m_text += chunk;
            if (m_hold)
                m_pending.push_back(acknowledge);
            else
                acknowledge();
            m_changed.notify_all();
        };
    }

    orvane::TerminalSession::StateReport state()
    {
        return [this](const orvane::TerminalState &state) {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_events.push_back(Event{false, {}, 0, state});
            m_changed.notify_all();
        };
    }

    bool waitUntil(const std::function<bool()> &condition)
    {
        std::unique_lock<std::recursive_mutex> guard(m_lock);
        return m_changed.wait_for(guard, watchdog, condition);
    }
    bool waitForText(const QByteArray &text)
    {
        return waitUntil([&] { return m_text.contains(text); });
    }
    bool waitForFinalState()
    {
        return waitUntil([&] { return finalLocked().has_value(); });
    }
    bool waitForChunks(size_t count)
    {
        return waitUntil([&] { return chunksLocked() >= count; });
    }

    // Acknowledges every held chunk.
    void acknowledgeAll()
    {
        std::vector<orvane::TerminalSession::Acknowledge> pending;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            pending.swap(m_pending);
        }
        for (const auto &acknowledge : pending) acknowledge();
    }
    void setHold(bool hold)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_hold = hold;
    }

    QByteArray text() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_text;
    }
    std::vector<Event> events() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return m_events;
    }
    std::vector<orvane::TerminalState> states() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        std::vector<orvane::TerminalState> states;
        for (const Event &event : m_events)
            if (!event.isChunk) states.push_back(event.state);
        return states;
    }
    size_t chunks() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return chunksLocked();
    }
    std::optional<orvane::TerminalState> finalState() const
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return finalLocked();
    }

private:
    size_t chunksLocked() const
    {
        size_t count = 0;
        for (const Event &event : m_events) count += event.isChunk ? 1 : 0;
        return count;
    }
    std::optional<orvane::TerminalState> finalLocked() const
    {
        for (const Event &event : m_events)
            if (!event.isChunk && event.state.phase != orvane::TerminalState::Phase::running) return event.state;
        return std::nullopt;
    }

    // Recursive, so that conditions may use the public readers.
    mutable std::recursive_mutex m_lock;
    std::condition_variable_any m_changed;
    bool m_hold = false;
    std::vector<Event> m_events;
    QByteArray m_text;
    std::vector<orvane::TerminalSession::Acknowledge> m_pending;
};

// The lines of category "terminal" logged while it exists.
class TerminalLog {
public:
    TerminalLog()
    {
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.terminal")) return;
            std::lock_guard guard(m_lock);
            m_lines << line;
        });
    }
    ~TerminalLog() { tavrin::TavrinLogger::setSink(std::nullopt); }

    QStringList lines() const
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    int count(const QString &fragment) const
    {
        int found = 0;
        for (const QString &line : lines()) found += line.contains(fragment) ? 1 : 0;
        return found;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_lines;
};

// Makes a ledger in a scratch folder the process-wide one while it exists.
class SharedLedger {
public:
    explicit SharedLedger(const QString &folder)
        : ledger(orvane::OwnedProcessLedger::open(folder, *orvane::ProcessRecord::current(QStringLiteral("Orvane")),
                                                  std::chrono::milliseconds(0)))
    {
        orvane::OwnedProcessLedger::setShared(ledger);
    }
    ~SharedLedger();

    // The process ids the ledger file lists (the owner left out).
    std::vector<int> listed() const
    {
        std::vector<int> pids;
        const QByteArray data = contents(ledger->path());
        if (data.isEmpty()) return pids;
        const auto parsed = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
        if (parsed.is_discarded() || !parsed.contains("processes")) return pids;
        for (const auto &record : parsed["processes"]) pids.push_back(record.value("pid", 0));
        return pids;
    }

    std::shared_ptr<orvane::OwnedProcessLedger> ledger;
};

// True while the process runs and is not a zombie.
inline bool running(pid_t pid)
{
    orvane_process_identity identity{};
    if (orvane_process_identify(pid, &identity) != 0) return false;
    return orvane_process_matches(identity) == 1;
}

// Repeats the check until it holds; false when the watchdog fires first. On the application's thread
// the event loop runs meanwhile: a model's task resumed there may hold what the check waits for.
inline bool eventually(const std::function<bool()> &check)
{
    const auto deadline = std::chrono::steady_clock::now() + watchdog;
    const QCoreApplication *application = QCoreApplication::instance();
    const bool onApplicationThread = application && application->thread() == QThread::currentThread();
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (onApplicationThread) QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The folder must outlive the ledger's last write (an ended session's group leaves it on the ledger's queue):
// a file written while the folder is removed would keep the folder on disk.
inline SharedLedger::~SharedLedger()
{
    orvane::OwnedProcessLedger::setShared(nullptr);
    const std::weak_ptr<orvane::OwnedProcessLedger> left = ledger;
    ledger.reset();
    EXPECT_TRUE(eventually([&] { return left.expired(); })) << "The ledger outlived its test";
}

inline orvane::TerminalState stateOf(orvane::TerminalSession &session)
{
    return testing_support::waitFor(session.currentState());
}

// Waits until the session knows its child's exit status.
inline bool exitKnown(orvane::TerminalSession &session)
{
    return eventually([&] { return stateOf(session).exitCode.has_value(); });
}

inline QString sendError(orvane::TerminalSession &session, const QByteArray &bytes)
{
    return testing_support::harnessErrorText([&] { testing_support::waitFor(session.send(bytes)); });
}

inline QString resizeError(orvane::TerminalSession &session, int columns, int rows)
{
    return testing_support::harnessErrorText([&] { testing_support::waitFor(session.resize(columns, rows)); });
}

// A plain environment for a terminal with `home` as its home folder.
inline QMap<QString, QString> terminalEnvironment(const QString &home)
{
    return {{QStringLiteral("HOME"), home},
            {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
            {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
            {QStringLiteral("LANG"), QStringLiteral("C.UTF-8")}};
}

inline orvane::TerminalLaunch launchOf(const orvane::TerminalProfile &profile, const QString &folder, int columns = 80,
                                       int rows = 24)
{
    return {QUuid::createUuid(), QUuid::createUuid(), profile, orvane::fileLocation(folder, true), columns, rows,
            std::nullopt, std::nullopt};
}

inline orvane::TerminalProfile shellCommand(const QString &script)
{
    return {QStringLiteral("custom-test"), QStringLiteral("Test"), QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), script}};
}

// Numbered lines of printable ASCII, `size` bytes in all, so a lost, doubled or reordered piece shows.
inline QByteArray numberedLines(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 16);
    for (int line = 0; text.size() < size; ++line) text += QByteArray::number(line).rightJustified(9, '0') + '\n';
    text.truncate(size);
    return text;
}

// A command in raw mode that reads nothing until the test opens its gate (a FIFO), then copies `size`
// bytes of its input into a file and says "done"; before the gate it says "ready".
class GatedReader {
public:
    GatedReader(const QString &folder, qsizetype size)
        : m_gate(folder + QStringLiteral("/gate")), m_out(folder + QStringLiteral("/received")), m_size(size)
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(m_gate).constData(), 0600), 0);
    }

    // `then` replaces what the command does after the gate.
    orvane::TerminalProfile profile(const std::optional<QString> &then = std::nullopt) const
    {
        return shellCommand(QStringLiteral("stty raw -echo; echo ready; : < '%1'; %2")
                                .arg(m_gate, then.value_or(QStringLiteral("head -c %1 > '%2'; echo done").arg(m_size).arg(m_out))));
    }
    // Lets the command read; waits until it has passed the gate.
    void open() const
    {
        const int fd = ::open(QFile::encodeName(m_gate).constData(), O_WRONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        if (fd >= 0) ::close(fd);
    }
    QByteArray received() const { return contents(m_out); }

private:
    QString m_gate;
    QString m_out;
    qsizetype m_size;
};

} // namespace terminaltest
