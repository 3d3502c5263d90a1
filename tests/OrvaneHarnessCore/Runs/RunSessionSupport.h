/*
 * Blocks a test on a session's update coroutine, parses what a run left in its folder, and swaps
 * the adapter, terminal and logger sink for objects the test controls. Stream text is picked out
 * of the journal file, and a file that cannot be opened reads as empty. The test pushes events
 * into FakeTransport and the session drains them, with one mutex over the queue and the state
 * derived from it. DebuggerLog and DebuggerLogFile both set the logger's sink and clear it when
 * destroyed, so only one of them may live at a time.
 */
#pragma once
// Helpers for run-session tests: reading the update stream, the evidence folder, and stand-ins for
// the adapter, terminals and process table where a test scripts them.
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogWriter.h"
#include "OrvaneHarnessCore/Runs/AppDebugTransport.h"
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "TavrinCore/TavrinLogger.h"

#include "ProcessTreeSupport.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <csignal>
#include <deque>
#include <mutex>

namespace testing_support {

// Reads updates until one matches (returned) or the stream ends (nothing).
inline QCoro::Task<std::optional<orvane::RunSessionUpdate>> nextMatching(orvane::RunSessionUpdateStream stream,
                                                                         std::function<bool(const orvane::RunSessionUpdate &)> matches,
                                                                         std::vector<orvane::RunSessionUpdate> *seen)
{
    while (std::optional<orvane::RunSessionUpdate> update = co_await stream.next()) {
        // Stored before the match is tried, so the matching update is the last entry of seen.
        if (seen) seen->push_back(*update);
        if (matches(*update)) co_return update;
    }
    co_return std::nullopt;
}

inline std::optional<orvane::RunSessionUpdate> waitForUpdate(const orvane::RunSessionUpdateStream &stream,
                                                             std::function<bool(const orvane::RunSessionUpdate &)> matches,
                                                             std::vector<orvane::RunSessionUpdate> *seen = nullptr)
{
    return testing_support::waitFor(nextMatching(stream, std::move(matches), seen));
}

inline std::vector<orvane::AppRunState> statesUntilEnd(const orvane::RunSessionUpdateStream &stream, std::vector<orvane::RunSessionUpdate> *seen = nullptr)
{
    std::vector<orvane::RunSessionUpdate> updates;
    // The predicate never matches, so this reads to the end of the stream; the local vector keeps
    // entries already in seen out of the returned states.
    waitForUpdate(stream, [](const orvane::RunSessionUpdate &) { return false; }, &updates);
    std::vector<orvane::AppRunState> states;
    for (const auto &update : updates) states.push_back(update.state);
    if (seen) seen->insert(seen->end(), updates.begin(), updates.end());
    return states;
}

// Stops a run that is still going after a generous time, so a run that never ends fails its test
// instead of hanging the whole suite.
class RunWatchdog {
public:
    // The handler holds the session by reference, so declare the watchdog after the session: it is
    // then destroyed first, and a pending timeout goes with it. The timeout arrives only while the
    // creating thread runs an event loop.
    explicit RunWatchdog(orvane::RunSession &session, std::chrono::seconds limit = std::chrono::seconds(180))
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [&session] { session.stop(); });
        m_timer.start(limit);
    }

private:
    QTimer m_timer;
};

inline QByteArray readAllOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parsing without exceptions turns a missing or malformed file into a discarded value: is_object()
// is false for it, while value() still throws, so it cannot pass for an empty object.
inline nlohmann::json jsonFile(const QString &path)
{
    return nlohmann::json::parse(readAllOf(path).toStdString(), nullptr, false);
}

inline std::vector<nlohmann::json> journal(const QString &folder)
{
    std::vector<nlohmann::json> records;
    for (const QByteArray &line : readAllOf(folder + QStringLiteral("/events.jsonl")).split('\n')) {
        // A line feed at the end of the file leaves an empty last piece, which parse() would
        // reject. Unlike in jsonFile, a malformed line throws here.
        if (!line.isEmpty()) records.push_back(nlohmann::json::parse(line.toStdString()));
    }
    return records;
}

// The text of every record of one stream, joined (a record keeps its line feed).
inline std::string streamText(const QString &folder, const std::string &stream)
{
    std::string text;
    for (const auto &record : journal(folder)) {
        if (record.value("stream", "") == stream) text += record.value("text", "");
    }
    return text;
}

// Polls until the condition holds, within a generous bound; never a fixed wait.
inline bool eventually(const std::function<bool()> &condition)
{
    // At most 6000 sleeps of 10 ms, about 60 seconds plus the condition's own time. The condition
    // is called once more for the result, so it must stay true once it has held. Sleeping runs no
    // event loop: the change has to come from another thread or process.
    for (int i = 0; i < 6000 && !condition(); ++i) QThread::msleep(10);
    return condition();
}

// A scripted adapter: answers from `respond` (or with defaults) and hands out the events a test queues.
class FakeTransport : public orvane::AppDebugTransport {
public:
    std::function<nlohmann::json(const QString &command, const nlohmann::json &arguments, double timeout)> respond;

    nlohmann::json request(const QString &command, const nlohmann::json &arguments, double timeout, bool ignoresCancellation) override
    {
        {
            // Locked for the append only: respond runs unlocked, so it may call push() or
            // commands() without deadlocking on this non-recursive mutex.
            std::lock_guard lock(m_lock);
            m_commands.push_back(command);
        }
        // The command is already recorded, so commands() lists a cancelled request too.
        if (!ignoresCancellation && cancellation.isCancelled()) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        if (respond) return respond(command, arguments, timeout);
        if (command == QLatin1String("threads")) return {{"threads", {{{"id", 1}, {"name", "main"}}}}};
        return nlohmann::json::object();
    }
    std::vector<nlohmann::json> drainEvents() override
    {
        std::lock_guard lock(m_lock);
        std::vector<nlohmann::json> stops;
        for (const auto &event : m_events) {
            if (event.name == QLatin1String("stopped")) stops.push_back(event.body);
        }
        // Clears the whole queue, not just the stops: with an "output" and a "stopped" queued, one
        // body is returned and the other event is gone. drainProcessEvents empties the same queue,
        // so an event comes out of only one of the two.
        m_events.clear();
        return stops;
    }
    std::vector<ProcessEvent> drainProcessEvents() override
    {
        std::lock_guard lock(m_lock);
        return std::exchange(m_events, {});
    }
    std::optional<nlohmann::json> exited() const override
    {
        std::lock_guard lock(m_lock);
        return m_exited;
    }
    bool terminated() const override
    {
        std::lock_guard lock(m_lock);
        return m_terminated;
    }
    std::optional<qint64> reportedProcessID() const override { return pid; }
    void adapterExited() const override {}
    void stop() override {}

    void push(const QString &name, const nlohmann::json &body)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back({name, body});
        // Kept apart from the queue, so exited() and terminated() go on answering after a drain
        // has taken the event. A second "exited" replaces the first body.
        if (name == QLatin1String("exited")) m_exited = body;
        if (name == QLatin1String("terminated")) m_terminated = true;
    }
    QStringList commands() const
    {
        std::lock_guard lock(m_lock);
        return m_commands;
    }

    // Read without the lock, so set it before the session starts.
    std::optional<qint64> pid = 4242;
    platform::Cancellation cancellation;

private:
    mutable std::mutex m_lock;
    std::vector<ProcessEvent> m_events;
    std::optional<nlohmann::json> m_exited;
    bool m_terminated = false;
    QStringList m_commands;
};

class FakeTerminal : public orvane::AppOutputTerminal {
public:
    QString path() const override { return QStringLiteral("/dev/null"); }
    void finish() override {}
};

// Dependencies that build nothing and launch nothing: the product is made up, the adapter scripted.
inline orvane::RunSessionDependencies fakeDependencies(std::shared_ptr<FakeTransport> transport,
                                                       std::function<void()> duringBuild = {})
{
    // Starts from the live set, so whatever is not replaced below keeps its live behaviour.
    orvane::RunSessionDependencies dependencies = orvane::RunSessionDependencies::live();
    dependencies.build = [duringBuild](const orvane::AppRunRequest &, const platform::Cancellation &cancellation, const auto &) {
        // Runs before the cancellation check, so a test can cancel from inside the build and have
        // check() see it.
        if (duringBuild) duringBuild();
        cancellation.check();
        orvane::AppBuildProduct product;
        product.applicationURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/Application.app/"));
        product.executableURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/Application.app/Contents/MacOS/App"));
        product.bundleIdentifier = QStringLiteral("dev.example.App");
        product.executableName = QStringLiteral("App");
        product.buildID = QString(64, QLatin1Char('a'));
        product.buildRecordURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/build.json"));
        return product;
    };
    dependencies.debugger = [transport](const QUrl &, const QMap<QString, QString> &, std::shared_ptr<orvane::SessionStore>,
                                        const platform::Cancellation &cancellation) -> std::shared_ptr<orvane::AppDebugTransport> {
        // Set before the transport is handed over, so the first request already checks it. Each
        // call returns the same object, through which the test pushes events and reads commands().
        transport->cancellation = cancellation;
        return transport;
    };
    dependencies.terminal = [](std::function<void(const QByteArray &)>) -> std::shared_ptr<orvane::AppOutputTerminal> {
        return std::make_shared<FakeTerminal>();
    };
    dependencies.localProcesses.executable = [](pid_t) { return std::optional<QString>(); };
    // The process id is invented and could belong to a real process on this machine, so nothing is
    // signalled; 0 reports success.
    dependencies.localProcesses.kill = [](const orvane_process_identity &) { return 0; };
    return dependencies;
}

inline QString folderOf(const orvane::RunSession &session) { return orvane::filePath(session.directory()); }

// The messages of the debugger's lines in the diagnostic log (category "tavrin.debugger") while it lives.
class DebuggerLog {
public:
    DebuggerLog()
    {
        // The sink shares ownership of the lines instead of holding this, so a call still running
        // on another thread during destruction has a valid mutex and list.
        tavrin::TavrinLogger::setSink([lines = m_lines](tavrin::LogLevel, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.debugger")) return;
            std::lock_guard lock(lines->lock);
            // Keeps the text after the first arrow. The separator is 3 characters long: "a → b"
            // has it at 1 and is cut at 4, giving "b".
            lines->messages.push_back(line.mid(line.indexOf(QStringLiteral(" \u2192 ")) + 3));
        });
    }
    ~DebuggerLog() { tavrin::TavrinLogger::setSink(std::nullopt); }
    QStringList messages() const
    {
        std::lock_guard lock(m_lines->lock);
        return m_lines->messages;
    }
    QString text() const { return messages().join(QLatin1Char('\n')); }

private:
    struct Lines {
        std::mutex lock;
        QStringList messages;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

// The debugger's lines as the diagnostic log writes them: a real log writer, in a folder of its own and on
// one day, takes every entry of the debugger's category, so its file holds exactly what they add to it.
class DebuggerLogFile {
public:
    // The clock is fixed because fileBytes() spells out this date in the file's name; change both
    // together. m_folder is declared before m_writer, so its path is ready here.
    DebuggerLogFile()
        : m_writer(std::make_shared<orvane::DiagnosticLogWriter>(m_folder.path(), platform::UserDefaults::inMemory(),
                                                                 [] { return QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC); },
                                                                 64 * 1024 * 1024, 604800))
    {
        m_writer->setEnabled(true);
        // Without this flush the opening line could reach the file after its size is taken and be
        // counted as the debugger's.
        m_writer->flush();
        m_start = fileBytes().size(); // the line saying that logging is on
        tavrin::TavrinLogger::setSink([writer = m_writer, lines = m_lines](tavrin::LogLevel level, const QString &category, const QString &line) {
            // Debug entries stay out of the file and of messages() alike, whereas DebuggerLog
            // takes every level.
            if (level == tavrin::LogLevel::debug || category != QLatin1String("tavrin.debugger")) return;
            writer->record(tavrin::toString(level), category, line);
            std::lock_guard lock(lines->lock);
            lines->messages.push_back(line.mid(line.indexOf(QStringLiteral(" \u2192 ")) + 3));
        });
    }
    ~DebuggerLogFile()
    {
        // The sink goes first, so that no new line is sent to a stopped writer.
        tavrin::TavrinLogger::setSink(std::nullopt);
        m_writer->stop();
    }
    QStringList messages() const
    {
        std::lock_guard lock(m_lines->lock);
        return m_lines->messages;
    }
    // What the debugger's lines added to the file, as its bytes on disk.
    QByteArray added()
    {
        // Brings in lines the writer may still hold. With a start of 80 bytes and a file of 300,
        // the last 220 are returned.
        m_writer->flush();
        return fileBytes().mid(m_start);
    }

private:
    QByteArray fileBytes() const
    {
        QFile file(m_folder.path() + QStringLiteral("/orvane-2025-03-04.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    struct Lines {
        std::mutex lock;
        QStringList messages;
    };
    QTemporaryDir m_folder;
    std::shared_ptr<orvane::DiagnosticLogWriter> m_writer;
    qsizetype m_start = 0;
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

} // namespace testing_support
