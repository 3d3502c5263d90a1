#pragma once
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Runs/AppDebugTransport.h"
#include "OrvaneHarnessCore/Runs/DAPFramer.h"
#include "Platform/Cancellation.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace orvane {

class SessionStore;

// The Debug Adapter Protocol client over a debug adapter child process. Requests run on the caller's
// thread and block until their response, a failure, the adapter's exit or their deadline; the
// adapter's output arrives on the process's reader threads. Every protocol message goes to the run's
// session store, and so does the program's output the adapter relays; the debugger's own words (its
// standard error, its "console" output: echoed commands, its logs) go to the diagnostic log instead,
// never into the run's console or transcript.
//
// Locks: the request lock, then the condition lock; the session store is called under the condition
// lock for received messages, and never calls back into the client.
class DAPClient : public AppDebugTransport, public std::enable_shared_from_this<DAPClient> {
public:
    // Stop bodies and process events kept until a consumer drains them.
    static constexpr std::size_t stopLimit = 128;
    static constexpr std::size_t processEventLimit = 256;
    // What the diagnostic log takes of one session's debugger words, in bytes of its file (each line's
    // time and tags included, and the notice that the rest is left out): a chatty adapter would
    // otherwise fill the day's log and push the application's own lines out of it.
    static constexpr qint64 debuggerLogLimit = 256 * 1024;

    // "xcrun lldb-dap --repl-mode command" in `directory` with exactly `environment`.
    static std::shared_ptr<DAPClient> launch(const QUrl &directory, const QMap<QString, QString> &environment,
                                             std::shared_ptr<SessionStore> session, platform::Cancellation cancellation);
    // The same with another adapter program (tests use a scripted fake adapter).
    static std::shared_ptr<DAPClient> start(const QString &executable, const QStringList &arguments, const QUrl &directory,
                                            const QMap<QString, QString> &environment, std::shared_ptr<SessionStore> session,
                                            platform::Cancellation cancellation, ManagedProcess::StopTimings timings = {});
    // Closes the adapter's input, so an adapter whose owner forgot stop() still ends.
    ~DAPClient() override;
    DAPClient(const DAPClient &) = delete;
    DAPClient &operator=(const DAPClient &) = delete;

    // One chunk of the adapter's output: "stderr" goes to the diagnostic log line by line, anything else
    // is the protocol stream. Never throws; receive-side errors become the client's failure.
    void receive(const QString &stream, const QByteArray &data);

    nlohmann::json request(const QString &command, const nlohmann::json &arguments, double timeout,
                           bool ignoresCancellation = false) override;
    std::vector<nlohmann::json> drainEvents() override;
    std::vector<ProcessEvent> drainProcessEvents() override;
    std::optional<nlohmann::json> exited() const override;
    bool terminated() const override;
    std::optional<qint64> reportedProcessID() const override;
    void adapterExited() const override;
    void stop() override;

private:
    // The debugger's words, line by line, into the diagnostic log, within the session's limit.
    void logDebuggerLines(const QString &source, const QByteArray &text);
    bool adapterEnded() const; // m_lock held
    DAPClient(std::shared_ptr<SessionStore> session, platform::Cancellation cancellation);
    void dispatch(const QByteArray &body); // m_lock held; throws what becomes the failure
    void dispatchEvent(const nlohmann::json &message); // m_lock held

    const std::shared_ptr<SessionStore> m_session;
    std::mutex m_errorLock; // guards the unfinished line of the adapter's standard error
    QByteArray m_errorLine;
    const platform::Cancellation m_cancellation;
    std::shared_ptr<ManagedProcess> m_process; // set once, before the client is handed out

    std::mutex m_requestLock; // one request at a time
    mutable std::mutex m_lock; // the condition lock: guards everything below
    std::condition_variable m_condition;
    DAPFramer m_framer;
    qint64 m_sequence = 0;
    std::set<qint64> m_pending;
    std::map<qint64, nlohmann::json> m_responses;
    std::exception_ptr m_failure; // never cleared; a later receive-side error replaces it
    std::deque<nlohmann::json> m_stops;
    std::deque<ProcessEvent> m_processEvents;
    std::optional<nlohmann::json> m_exited;
    bool m_terminated = false;
    std::optional<qint64> m_reportedProcessID;
    std::atomic<qint64> m_debuggerLogBytes{0};
    std::atomic<bool> m_debuggerLogCut{false};
};

} // namespace orvane
