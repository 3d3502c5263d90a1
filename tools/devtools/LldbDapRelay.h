#pragma once
// What the lldb-dap shim changes in the messages it relays between the client and LLVM's
// lldb-vscode, which lacks Apple's command-mode REPL, device attach commands and "continued" events.
// Pure message work: the caller does the reading, framing and writing.
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace standin {

class DapMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Message bodies (JSON, unframed) to write, in order, and text for the shim's standard error.
struct DapRelayOutput {
    std::vector<QByteArray> toAdapter;
    std::vector<QByteArray> toClient;
    // The debugger's own log, whole lines: the adapter's diagnostics, never the program's output.
    std::vector<QByteArray> toDiagnostics;
};

class DapRelay {
public:
    // With `commandRepl`, every "repl" expression is a debugger command, as with "--repl-mode command".
    explicit DapRelay(bool commandRepl) : m_commandRepl(commandRepl) {}

    // One message from the client. Throws DapMessageError when the body is not a JSON object.
    void fromClient(const QByteArray &body, DapRelayOutput &output);
    // One message from the adapter; bodies that are not JSON pass through untouched.
    void fromAdapter(const QByteArray &body, DapRelayOutput &output);

    // LLVM 16 reports a process killed by a signal as an exit with the signal's number as its code. When
    // watching, launch and attach requests also turn on lldb's log of the remote protocol's packets, which
    // lldb-vscode sends as console output: the relay moves that log from the client to its diagnostics
    // (environment values left out), notes the last exit packet, and an "exited" event gains
    // "exitSignal" when a signal ended the process.
    void watchExitPackets(bool watch) { m_watchExits = watch; }
    // Whether the packet log goes on to the diagnostics; otherwise the relay only reads it. It is long
    // (the register description alone is tens of kilobytes a launch), so it is kept only when asked for.
    void keepPacketLog(bool keep) { m_keepPacketLog = keep; }

    // True once the adapter has answered a "disconnect" successfully: the session is over.
    bool disconnected() const { return m_disconnected; }
    // The debugged process, once a "process" event named it.
    std::optional<std::int64_t> processId() const { return m_processId; }
    // True once the client asked to launch the program (rather than attach to a running one).
    bool launched() const { return m_launched; }

    // The answer the shim gives to the darwin-log status command itself.
    static QString darwinLogStatus();

private:
    struct Pending {
        QString command;        // the debugger command of a "repl" evaluate, else empty
        bool evaluate = false;  // a "repl" evaluate run as a command
        bool disconnect = false;
        bool resumes = false;   // a command or request that lets the process run
        bool pause = false;
        bool step = false;
        std::optional<std::int64_t> threadId;
        bool stateChanged = false; // a "continued", "stopped", "exited" or "terminated" came meanwhile
    };

    bool rewriteEvaluate(nlohmann::json &request, Pending &pending, DapRelayOutput &output);
    // LLVM 16 reports the stop that ends a requested pause as whatever the interrupted thread was
    // doing ("step" with "trace", "exception" with "signal SIGSTOP"); the device's adapter reports it
    // as a pause. True when the event body was changed.
    bool reportPause(nlohmann::json &event);
    void emitContinued(const Pending &pending, DapRelayOutput &output);
    nlohmann::json::number_integer_t nextSeq() { return ++m_sequence; }

    bool m_commandRepl;
    bool m_watchExits = false;
    bool m_keepPacketLog = false;
    // LLVM 16, with synthetic values off (as the client asks), shows the first value it formats in a
    // session wrongly ("\0" for an int holding 2, whatever frame it is read in); the values after it are
    // right. The first "variables" requests are therefore sent twice, the first answer dropped, until
    // one answer held a value.
    bool m_valuesShown = false;
    std::set<std::int64_t> m_firstReads; // seq of the requests the relay sent itself for that
    std::optional<int> m_exitSignal; // from the last exit packet seen
    std::map<std::int64_t, Pending> m_pending; // by the client's request seq
    std::optional<std::int64_t> m_lastStoppedThread;
    std::optional<std::int64_t> m_processId;
    nlohmann::json::number_integer_t m_sequence = 0; // seq of the messages the shim makes itself
    bool m_disconnected = false;
    bool m_launched = false;
    bool m_pauseOutstanding = false; // a pause was requested and no stop has answered it yet
    bool m_stepOutstanding = false;  // a step was requested and no stop has ended it yet
};

// "env" as {"K": "V"} becomes ["K=V", ...] sorted by name.
nlohmann::json environmentArray(const nlohmann::json &environment);
// Apple's device attach commands become the local "process attach"; other commands stay.
nlohmann::json localAttachCommands(const nlohmann::json &commands);
// The signal of the last exit packet in a remote-protocol packet log ("$X09" → 9); nothing when the last
// exit packet is a plain exit ("$W…") or there is none.
std::optional<int> exitSignalInPacketLog(const QByteArray &log);
// Whether one console output of lldb-vscode is a message of lldb's packet log, all its lines included.
bool isPacketLog(const std::string &output);
// Debugger text with the values of the environment packets ("QEnvironment:NAME=value", hex-encoded
// too) left out, the names kept.
std::string withoutEnvironmentValues(const std::string &text);
// A message of the packet log as the diagnostics keep it: without the environment's values, ending with
// a line feed.
QByteArray packetLogForDiagnostics(const std::string &output);
// The debugger command that turns the packet log on.
inline constexpr auto packetLogCommand = "log enable gdb-remote packets";
// lldb waits for its remote server's first answer as long as its packet timeout, at least 6 s: on a busy
// machine the server it has just started can take longer than that, and the launch fails.
inline constexpr auto packetTimeoutCommand = "settings set plugin.process.gdb-remote.packet-timeout 30";
// True for debugger commands that let the stopped process run again (continue and step commands).
bool commandResumesProcess(const QString &command);

} // namespace standin
