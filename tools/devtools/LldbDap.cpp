// lldb-dap: a thin shim over LLVM's lldb-vscode. It relays Debug Adapter Protocol messages between its
// own standard input/output and the adapter's, and rewrites the few that LLVM 16 handles differently
// from Apple's adapter (see LldbDapRelay.h).
#include "LldbDapFraming.h"
#include "LldbDapRelay.h"
#include "StandIn.h"

#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Process/ProcessTable.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace standin {

namespace {

constexpr qsizetype clientBodyLimit = 16 * 1024 * 1024;
constexpr qsizetype adapterBodyLimit = 256 * 1024 * 1024;
constexpr qsizetype queueLimit = 16 * 1024 * 1024; // stop reading a side while this much waits for the other
// LLVM 16 can hang on its way out after a disconnect (seen when no process was ever launched).
constexpr auto shutdownGrace = std::chrono::seconds(3);
// How long the shim goes on ending what its session started while some of it still runs.
constexpr auto sweepLimit = std::chrono::seconds(3);
constexpr int exitInvalidClientData = 65;
constexpr int exitAdapterFailure = 70;
constexpr int exitCannotStart = 72;
// Set to 1, the debugger's packet log goes to the shim's standard error, which the application files in
// its diagnostic log; otherwise the shim only reads it.
constexpr char packetLogVariable[] = "ORVANE_DEBUGGER_PACKET_LOG";

std::atomic<pid_t> signalTarget{0};
// The last signal passed on to the adapter: an adapter that ends of it was ended by the shim's caller.
std::atomic<int> forwardedSignal{0};

void forwardSignal(int signal)
{
    const pid_t target = signalTarget.load();
    if (target > 0) {
        forwardedSignal.store(signal);
        ::kill(target, signal);
    }
}

struct AdapterCommandLine {
    QStringList arguments;
    QString replMode = QStringLiteral("auto");
};

// Keeps the options lldb-vscode-16 knows; "--repl-mode" is the shim's own, the rest is dropped.
AdapterCommandLine adapterCommandLine(const QStringList &arguments)
{
    static const QStringList knownFlags{QStringLiteral("-g"), QStringLiteral("--wait-for-debugger"), QStringLiteral("-h"),
                                        QStringLiteral("--help")};
    static const QStringList knownWithValue{QStringLiteral("--comm-file"), QStringLiteral("--port"), QStringLiteral("-p")};
    AdapterCommandLine result;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        const QString name = argument.section(QLatin1Char('='), 0, 0);
        const bool inlineValue = argument.contains(QLatin1Char('=')) && argument.startsWith(QLatin1String("--"));
        if (argument == QLatin1String("--launch-target")) {
            result.arguments += arguments.mid(i); // the rest belongs to the launched target
            break;
        }
        if (knownFlags.contains(argument)) {
            result.arguments.push_back(argument);
        } else if (knownWithValue.contains(name)) {
            result.arguments.push_back(argument);
            if (!inlineValue && i + 1 < arguments.size()) result.arguments.push_back(arguments.at(++i));
        } else if (name == QLatin1String("--repl-mode")) {
            if (inlineValue) result.replMode = argument.section(QLatin1Char('='), 1);
            else if (i + 1 < arguments.size()) result.replMode = arguments.at(++i);
        } else {
            writeErr("lldb-dap: ignoring option unknown to " STANDIN_LLDB_VSCODE ": " + argument.toLocal8Bit() + "\n");
        }
    }
    return result;
}

bool writeAllTo(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

int statusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return exitAdapterFailure;
}

class Shim {
public:
    explicit Shim(const AdapterCommandLine &commandLine) : m_relay(commandLine.replMode == QLatin1String("command"))
    {
        m_relay.watchExitPackets(true);
        m_relay.keepPacketLog(qEnvironmentVariable(packetLogVariable) == QLatin1String("1"));
    }

    ~Shim()
    {
        for (const int fd : {m_adapterInput, m_adapterOutput, m_pidfd}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Starts the adapter; an error text when it cannot be started.
    QByteArray start(const QStringList &arguments)
    {
        std::vector<std::string> words{STANDIN_LLDB_VSCODE};
        for (const QString &argument : arguments) words.push_back(argument.toStdString());
        std::vector<char *> argv;
        for (std::string &word : words) argv.push_back(word.data());
        argv.push_back(nullptr);

        int input[2], output[2], report[2];
        if (::pipe2(input, O_CLOEXEC) != 0) return "pipe: " + QByteArray(std::strerror(errno));
        if (::pipe2(output, O_CLOEXEC) != 0) return "pipe: " + QByteArray(std::strerror(errno));
        if (::pipe2(report, O_CLOEXEC) != 0) return "pipe: " + QByteArray(std::strerror(errno));

        // Signals stay blocked until the handler knows whom to forward them to.
        sigset_t forwarded, previous;
        sigemptyset(&forwarded);
        sigaddset(&forwarded, SIGTERM);
        sigaddset(&forwarded, SIGINT);
        sigprocmask(SIG_BLOCK, &forwarded, &previous);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::dup2(output[1], 1);
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            ::signal(SIGINT, SIG_DFL);
            // The adapter must not outlive a shim that was killed outright.
            endWithTool(parent);
            ::sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::execve(argv[0], argv.data(), environ);
            const int error = errno;
            (void)!::write(report[1], &error, sizeof error);
            ::_exit(exitCannotStart);
        }
        const int forkError = errno;
        ::close(input[0]);
        ::close(output[1]);
        ::close(report[1]);
        if (pid < 0) {
            sigprocmask(SIG_SETMASK, &previous, nullptr);
            ::close(input[1]);
            ::close(output[0]);
            ::close(report[0]);
            return "fork: " + QByteArray(std::strerror(forkError));
        }
        m_pid = pid;
        m_adapterInput = input[1];
        m_adapterOutput = output[0];
        signalTarget.store(pid);
        struct sigaction action{};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
        sigprocmask(SIG_SETMASK, &previous, nullptr);

        int execError = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == sizeof execError) {
            reap();
            return QByteArray(STANDIN_LLDB_VSCODE ": ") + std::strerror(execError);
        }
        ::fcntl(m_adapterInput, F_SETFL, ::fcntl(m_adapterInput, F_GETFL) | O_NONBLOCK);
        m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        return {};
    }

    int run()
    {
        for (;;) {
            pollfd fds[4];
            int count = 0;
            int clientAt = -1, outputAt = -1, inputAt = -1, exitAt = -1;
            if (m_clientOpen && m_toAdapter.size() < queueLimit) {
                clientAt = count;
                fds[count++] = {0, POLLIN, 0};
            }
            if (m_adapterOutput >= 0) {
                outputAt = count;
                fds[count++] = {m_adapterOutput, POLLIN, 0};
            }
            if (m_adapterInput >= 0 && !m_toAdapter.isEmpty()) {
                inputAt = count;
                fds[count++] = {m_adapterInput, POLLOUT, 0};
            }
            if (m_pidfd >= 0) {
                exitAt = count;
                fds[count++] = {m_pidfd, POLLIN, 0};
            }
            if (m_pidfd < 0 && m_adapterOutput < 0) return reap(); // no pidfd: the closed output tells
            int timeout = -1;
            if (!m_clientOpen && m_relay.disconnected() && m_pidfd >= 0) {
                if (!m_shutdownDeadline) m_shutdownDeadline = std::chrono::steady_clock::now() + shutdownGrace;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_shutdownDeadline - std::chrono::steady_clock::now());
                timeout = static_cast<int>(std::max<long long>(left.count(), 0));
            }
            const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
            if (ready == 0) {
                // The session ended cleanly with the disconnect; only the adapter's own exit is stuck.
                writeErr("lldb-dap: " STANDIN_LLDB_VSCODE " did not exit after the disconnect; ending it\n");
                return stopAdapter(0);
            }
            if (ready < 0) {
                if (errno == EINTR) continue;
                writeErr("lldb-dap: poll: " + QByteArray(std::strerror(errno)) + "\n");
                return stopAdapter(exitAdapterFailure);
            }
            if (clientAt >= 0 && fds[clientAt].revents) {
                if (const int failure = readClient()) return stopAdapter(failure);
            }
            if (inputAt >= 0 && fds[inputAt].revents) writeAdapter();
            if (outputAt >= 0 && fds[outputAt].revents) {
                if (const int failure = readAdapter()) return stopAdapter(failure);
            }
            if (exitAt >= 0 && fds[exitAt].revents) {
                // What the adapter wrote before it ended still goes to the client.
                if (m_adapterOutput >= 0) ::fcntl(m_adapterOutput, F_SETFL, ::fcntl(m_adapterOutput, F_GETFL) | O_NONBLOCK);
                while (m_adapterOutput >= 0) {
                    if (const int failure = readAdapter(true)) return stopAdapter(failure);
                }
                return reap();
            }
        }
    }

    // Apple's adapter ends a program it launched when its session ends without a disconnect (the client
    // went, or ended the adapter); LLVM 16 leaves it running, and lldb-server lets it go on once the
    // adapter is gone. So the shim ends it as it ends itself: an application killed outright takes its
    // program with it, together with the program's process group, the session it leads and everything
    // it started. The shim is the subreaper of its tree, so a descendant whose parent has exited (a
    // daemon that left with setsid) is still found below it, and whatever of the session is still below
    // it at the end goes too: after a program that ended or was ended before the disconnect, nothing it
    // started lives on. Only a program the disconnect left running runs on, with what it started; a
    // program the shim attached to (an application on the device) was never below it.
    void endWhatTheSessionStarted()
    {
        if (m_relay.disconnected() && m_debuggee && orvane_process_matches(*m_debuggee) == 1) return;
        const std::optional<orvane_process_identity> abandoned =
            m_relay.launched() && !m_relay.disconnected() ? m_debuggee : std::nullopt;
        const pid_t self = ::getpid();
        std::map<pid_t, orvane_process_identity> known;
        if (abandoned) known.emplace(abandoned->pid, *abandoned);
        const auto deadline = std::chrono::steady_clock::now() + sweepLimit;
        for (;;) {
            // By identity only: a number taken since is never hit.
            if (abandoned) orvane_process_group_signal(SIGKILL, *abandoned);
            std::shared_ptr<const orvane::ProcessTable> table;
            try {
                table = orvane::ProcessTable::scan();
            } catch (const std::exception &error) {
                writeErr(QByteArray("lldb-dap: cannot list what the session started: ") + error.what() + "\n");
                break;
            }
            // Known processes stay roots, so one whose parent was killed in an earlier round is still found.
            std::vector<orvane_process_identity> roots;
            for (const auto &[pid, identity] : known) roots.push_back(identity);
            for (const orvane_process_entry &entry : table->entries()) {
                if (entry.parent == self) roots.push_back(entry.identity);
            }
            std::vector<orvane_process_identity> running = table->treeOf(roots);
            if (abandoned) {
                const std::vector<orvane_process_identity> session = table->sessionOf(*abandoned);
                running.insert(running.end(), session.begin(), session.end());
            }
            for (const orvane_process_identity &identity : running) {
                known[identity.pid] = identity;
                orvane_process_signal(SIGKILL, identity);
            }
            reapAdopted();
            if (running.empty()) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                writeErr("lldb-dap: " + QByteArray::number(qsizetype(running.size())) + " processes of the session still run\n");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_debuggee.reset();
    }

private:
    // Identifies the debugged process once the adapter names it.
    void identifyDebuggee()
    {
        if (m_debuggeeNamed) return;
        const std::optional<std::int64_t> pid = m_relay.processId();
        if (!pid || *pid <= 0 || *pid > std::numeric_limits<pid_t>::max()) return;
        m_debuggeeNamed = true;
        orvane_process_identity identity{};
        if (orvane_process_identify(static_cast<pid_t>(*pid), &identity) == 0) m_debuggee = identity;
    }

    int readClient()
    {
        char chunk[65536];
        const ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
        if (n <= 0) {
            if (m_fromClient.hasPartialFrame()) writeErr("lldb-dap: the client closed its input inside a message\n");
            m_clientOpen = false;
            if (m_toAdapter.isEmpty()) closeAdapterInput();
            return 0;
        }
        try {
            for (const QByteArray &body : m_fromClient.append(QByteArray(chunk, n))) {
                DapRelayOutput output;
                m_relay.fromClient(body, output);
                deliver(output);
            }
        } catch (const std::exception &error) {
            writeErr(QByteArray("lldb-dap: invalid message from the client: ") + error.what() + "\n");
            return exitInvalidClientData;
        }
        return 0;
    }

    // Reads one chunk; at end of output closes it. `draining`: a read that would block also ends it.
    int readAdapter(bool draining = false)
    {
        char chunk[65536];
        const ssize_t n = ::read(m_adapterOutput, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) return 0;
        if (n < 0 && errno == EAGAIN && !draining) return 0;
        if (n <= 0) {
            if (m_fromAdapter.hasPartialFrame()) writeErr("lldb-dap: the adapter's output ended inside a message\n");
            ::close(m_adapterOutput);
            m_adapterOutput = -1;
            return 0;
        }
        try {
            for (const QByteArray &body : m_fromAdapter.append(QByteArray(chunk, n))) {
                DapRelayOutput output;
                m_relay.fromAdapter(body, output);
                deliver(output);
                identifyDebuggee();
            }
        } catch (const std::exception &error) {
            writeErr(QByteArray("lldb-dap: invalid message from " STANDIN_LLDB_VSCODE ": ") + error.what() + "\n");
            return exitAdapterFailure;
        }
        return 0;
    }

    void deliver(const DapRelayOutput &output)
    {
        // The debugger's own log goes where an adapter's diagnostics go: the caller files them apart from the run.
        for (const QByteArray &lines : output.toDiagnostics) writeErr(lines);
        for (const QByteArray &body : output.toClient) {
            // A client that stopped reading gets nothing more; the adapter still runs to its end.
            if (m_clientReads && !writeAllTo(1, DapFramer::encode(body))) m_clientReads = false;
        }
        if (m_adapterInput < 0) return;
        for (const QByteArray &body : output.toAdapter) m_toAdapter.append(DapFramer::encode(body));
        writeAdapter();
    }

    void writeAdapter()
    {
        while (!m_toAdapter.isEmpty() && m_adapterInput >= 0) {
            const ssize_t n = ::write(m_adapterInput, m_toAdapter.constData(), static_cast<size_t>(m_toAdapter.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            if (n <= 0) { // the adapter closed its input: nothing it would read is left to send
                m_toAdapter.clear();
                break;
            }
            m_toAdapter.remove(0, n);
        }
        if (m_toAdapter.isEmpty() && !m_clientOpen) closeAdapterInput();
    }

    void closeAdapterInput()
    {
        if (m_adapterInput < 0) return;
        ::close(m_adapterInput);
        m_adapterInput = -1;
    }

    int reap()
    {
        int status = 0;
        pid_t done;
        do {
            done = ::waitpid(m_pid, &status, 0);
        } while (done < 0 && errno == EINTR);
        signalTarget.store(0);
        if (done != m_pid) return exitAdapterFailure;
        m_reaped = true;
        // An adapter that crashed may leave nothing else behind that says so.
        if (WIFSIGNALED(status) && !m_stopping && WTERMSIG(status) != forwardedSignal.load())
            writeErr("lldb-dap: " STANDIN_LLDB_VSCODE " ended by signal " + QByteArray::number(WTERMSIG(status)) + " ("
                     + QByteArray(::strsignal(WTERMSIG(status))) + ")\n");
        return statusOf(status);
    }

    // Orphans that ended below the shim are its children now: reaped here, the adapter excepted.
    void reapAdopted()
    {
        for (;;) {
            siginfo_t info{};
            if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
            if (info.si_pid == m_pid && !m_reaped) return; // the adapter's status is reap()'s
            ::waitpid(info.si_pid, nullptr, WNOHANG);
        }
    }

    bool exitedWithin(int milliseconds)
    {
        if (m_pidfd < 0) {
            for (int waited = 0; waited < milliseconds; waited += 10) {
                if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                    m_reaped = true;
                    return true;
                }
                ::usleep(10 * 1000);
            }
            return false;
        }
        pollfd exit{m_pidfd, POLLIN, 0};
        int polled;
        do {
            polled = ::poll(&exit, 1, milliseconds);
        } while (polled < 0 && errno == EINTR);
        return polled > 0;
    }

    // Ends the adapter after the shim gave up: its input closed first, then signals with grace periods.
    int stopAdapter(int status)
    {
        m_stopping = true;
        const bool inputWasOpen = m_adapterInput >= 0;
        closeAdapterInput();
        if (!inputWasOpen || !exitedWithin(2000)) {
            ::kill(m_pid, SIGTERM);
            if (!exitedWithin(2000)) ::kill(m_pid, SIGKILL);
        }
        if (!m_reaped) reap();
        signalTarget.store(0);
        return status;
    }

    DapRelay m_relay;
    DapFramer m_fromClient{clientBodyLimit};
    DapFramer m_fromAdapter{adapterBodyLimit};
    QByteArray m_toAdapter;
    pid_t m_pid = -1;
    std::optional<orvane_process_identity> m_debuggee;
    bool m_debuggeeNamed = false;
    int m_adapterInput = -1;
    int m_adapterOutput = -1;
    int m_pidfd = -1;
    bool m_clientOpen = true;
    bool m_clientReads = true;
    bool m_reaped = false;
    bool m_stopping = false; // the shim itself is ending the adapter
    std::optional<std::chrono::steady_clock::time_point> m_shutdownDeadline;
};

} // namespace

// xcrun lldb-dap [--repl-mode command]: DAP on standard input and output, served by lldb-vscode-16.
int lldbDap(const Call &call, const nlohmann::json &)
{
    ::signal(SIGPIPE, SIG_IGN); // a closed pipe shows up as a write error instead
    // What the debugged program starts stays below the shim when its parent exits, so the session's end finds it.
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) writeErr("lldb-dap: cannot keep the session's orphans: " + QByteArray(std::strerror(errno)) + "\n");
    const AdapterCommandLine commandLine = adapterCommandLine(call.arguments);
    Shim shim(commandLine);
    const QByteArray failure = shim.start(commandLine.arguments);
    if (!failure.isEmpty()) {
        writeErr("lldb-dap: cannot start the debug adapter: " + failure + "\n");
        return exitCannotStart;
    }
    const int status = shim.run();
    shim.endWhatTheSessionStarted();
    return status;
}

} // namespace standin
