// The stand-in's lldb-dap, driven the way the application drives Apple's adapter: DAP frames over a
// pipe, against the real LLVM adapter and a real sample program.
#include "DevTools.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The "body" object of a message; an empty object when it has none.
json bodyOf(const json &message)
{
    // Checking is_object() as well as presence covers a body of null or of another type: value()
    // throws on anything but an object, and callers chain value() straight onto this result. The
    // result is a copy, so it does not depend on the message staying where it is.
    const auto found = message.find("body");
    return found != message.end() && found->is_object() ? *found : json::object();
}

// Raw system calls on a pidfd, which refers to the process itself and not to its number: a signal
// sent through it cannot reach a later process that was given the same number. Both return -1 and
// set errno on failure.
int pidfdOpen(pid_t pid) { return int(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSignal(int pidfd, int signal) { return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0)); }

// A process started for a test, in a process group of its own.
pid_t spawnProcess(const std::vector<std::string> &arguments, const QMap<QString, QString> &environment, const QString &directory,
                   int input, int output, int error)
{
    // The file actions run in the child, in the order added, before the program is executed. dup2
    // leaves the copies at 0, 1 and 2 without close-on-exec, so they survive while descriptors
    // opened with O_CLOEXEC disappear.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, error, 2);
    const QByteArray folder = directory.toLocal8Bit();
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A blocked mask and ignored signals are inherited through exec. Starting with nothing blocked
    // and default dispositions makes SIGTERM or SIGABRT act on the child the same way whatever the
    // test runner had set up for itself.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Group 0 means a new group whose number equals the child's pid. ~DapSession depends on this
    // when it signals the negative pid to reach the shim together with the adapter.
    posix_spawnattr_setpgroup(&attributes, 0);
    // An attribute set above has no effect unless its flag is given here, so a new attribute needs
    // its flag as well.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // argv wants writable char pointers, hence the copy. The pointers go into the strings of
    // `words`, which must not change or move until posix_spawn has returned.
    std::vector<std::string> words = arguments;
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Filled completely before the first pointer is taken below: growing the vector moves the
    // strings, and a short string keeps its characters inside the object, so an earlier pointer
    // would dangle. The child gets exactly these variables and inherits none from the test.
    std::vector<std::string> variables;
    for (auto it = environment.begin(); it != environment.end(); ++it) variables.push_back((it.key() + QLatin1Char('=') + it.value()).toStdString());
    std::vector<char *> envp;
    for (std::string &variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns the error number and does not use errno. It does no PATH search either,
    // so the first argument has to be a path to the program.
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Owns a process the test started or learnt about: kills it at the end, and reaps it when it is ours.
class ProcessGuard {
public:
    ProcessGuard() = default;
    // The pidfd is opened at once, while the number still belongs to the intended process. It
    // stays -1 for a pid that is not positive or when the process is already gone. `child` says
    // whether waitpid may be used, which works only for the test's own children.
    ProcessGuard(pid_t pid, bool child) : m_pid(pid), m_pidfd(pid > 0 ? pidfdOpen(pid) : -1), m_child(child) {}
    // A copy would close the same descriptor twice and kill the process when the first of the two
    // goes out of scope. Declaring these also leaves the class without a move, which is why
    // DapSession builds guards in place or behind a unique_ptr.
    ProcessGuard(const ProcessGuard &) = delete;
    ProcessGuard &operator=(const ProcessGuard &) = delete;
    ~ProcessGuard()
    {
        if (m_pidfd >= 0) {
            pidfdSignal(m_pidfd, SIGKILL);
            ::close(m_pidfd);
        }
        if (m_child && !m_status) {
            if (m_pidfd < 0) ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    pid_t pid() const { return m_pid; }
    // True only after status() has collected the child. From then on the pid, and the group number
    // equal to it, may be given to another process, so neither should be signalled by number.
    bool reaped() const { return m_status.has_value(); }

    // True once the process has ended, waiting until the deadline at most.
    bool endedBy(Clock::time_point deadline)
    {
        // Without a pidfd there is nothing to wait on, so the answer is false, which here means
        // "not known to have ended".
        if (m_pidfd < 0) return false;
        for (;;) {
            // Worked out again on each turn, so interruptions by signals do not stretch the wait.
            // Once the deadline has passed, the value is raised to 0, which makes poll check once
            // and return; a negative timeout would make it block without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd ready{m_pidfd, POLLIN, 0};
            const int polled = ::poll(&ready, 1, int(std::max<long long>(left, 0)));
            if (polled < 0 && errno == EINTR) continue;
            // A pidfd becomes readable when its process terminates, even before anyone reaps it,
            // and this holds for processes that are not children of the test too.
            return polled > 0;
        }
    }

    // The exit status of a child of the test, once it has ended.
    std::optional<int> status(Clock::time_point deadline)
    {
        // The status is kept because a child can be reaped only once; a second waitpid would fail.
        if (m_status) return m_status;
        if (!m_child || !endedBy(deadline)) return std::nullopt;
        int raw = 0;
        // Does not block for long: endedBy() has just seen the process end, so its status is ready
        // to collect.
        if (::waitpid(m_pid, &raw, 0) != m_pid) return std::nullopt;
        // Follows the shell's convention: exit(3) gives 3, and death by SIGKILL gives 128 + 9 =
        // 137. A process that exits with 137 of its own accord gives the same number, so the two
        // cannot be told apart here.
        m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return m_status;
    }

private:
    pid_t m_pid = -1;
    int m_pidfd = -1;
    bool m_child = false;
    std::optional<int> m_status;
};

// The stand-in's lldb-dap and a small DAP client of it. Every wait ends at one deadline per session.
class DapSession {
public:
    // The 60 seconds start at construction and cover the whole session, not a single request. A
    // test that needs several sessions gets a new allowance with each one.
    explicit DapSession(const testing_support::DeveloperFolder &developer, const QString &directory)
        : m_deadline(Clock::now() + std::chrono::seconds(60))
    {
        QMap<QString, QString> environment = developer.environment();
        // The child sees only what is in this map, so options meant for a sanitizer build have to
        // be copied over from the test's own environment.
        for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (qEnvironmentVariableIsSet(name)) environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        }
        // Index 0 is the reading end and 1 the writing end. Close-on-exec matters for the ends
        // kept here: if the child inherited the writing end of its own input, closing it in
        // finish() would never give the child an end of file.
        int input[2], output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) return;
        // Standard error goes to a file and not to a third pipe, so nobody has to drain it while
        // waiting for messages and the child cannot block on it.
        m_errors = std::make_unique<QFile>(QDir(developer.path()).filePath(QStringLiteral("lldb-dap.stderr")));
        m_errors->open(QIODevice::ReadWrite | QIODevice::Truncate);
        const std::string xcrun = (QCoreApplication::applicationDirPath() + QStringLiteral("/xcrun")).toStdString();
        const pid_t pid = spawnProcess({xcrun, "lldb-dap", "--repl-mode", "command"}, environment, directory, input[0], output[1],
                                       m_errors->handle());
        ::close(input[0]);
        ::close(output[1]);
        // The child's ends were closed above, so the test holds no writer of this output any more.
        // read() can therefore report end of file once the shim, and whatever else inherited its
        // output, has ended.
        m_input = input[1];
        m_output = output[0];
        m_shim.emplace(pid, true);
    }

    ~DapSession()
    {
        // This body runs before the members are destroyed, so the group is signalled while m_shim
        // is still unreaped; the guard's own destructor then kills and reaps the shim itself.
        if (m_input >= 0) ::close(m_input);
        if (m_output >= 0) ::close(m_output);
        // The adapter shares the shim's group; an unreaped shim keeps the group's number from being reused.
        if (m_shim && m_shim->pid() > 0 && !m_shim->reaped()) ::kill(-m_shim->pid(), SIGKILL);
    }

    pid_t pid() const { return m_shim ? m_shim->pid() : -1; }
    Clock::time_point deadline() const { return m_deadline; }
    // Messages are appended and never removed, so an index stays valid for the whole session. A
    // reference into the vector does not: the next call that reads from the adapter may grow it.
    // Keep the index, or copy the message.
    const std::vector<json> &messages() const { return m_messages; }
    // The index the next message will get. Taken before a request and passed as `from`, it keeps a
    // search from finding an older event, such as the entry stop when a later "stopped" is wanted.
    qsizetype mark() const { return qsizetype(m_messages.size()); }
    QString problems() const { return m_problems; }
    // Opens the file a second time by name, so that reading starts at the beginning and leaves
    // alone the file position shared with the child, which may still be writing. The result is
    // what has been written so far.
    QByteArray errors() const
    {
        if (!m_errors) return {};
        QFile file(m_errors->fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Sends the bytes exactly as given, so tests can also produce broken or split frames. A pipe
    // may accept only part of a write, hence the loop. A write that fails ends it without a
    // report, and the caller notices by the response that does not come.
    void writeRaw(const QByteArray &bytes)
    {
        const char *data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0 && m_input >= 0) {
            const ssize_t n = ::write(m_input, data, size_t(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            data += n;
            left -= n;
        }
    }

    // The length counts bytes of the UTF-8 body, not characters. The object {"a":1} becomes
    // "Content-Length: 7", an empty line, and then those 7 bytes.
    static QByteArray frame(const json &message)
    {
        const QByteArray body = QByteArray::fromStdString(message.dump());
        return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

    // Static and with the number as a parameter, so a test can build a request under a number of
    // its own without moving m_sequence. Such numbers must stay clear of the counter, which starts
    // at 1, or findResponse() may match the wrong response.
    static json requestMessage(int seq, const std::string &command, const json &arguments)
    {
        return {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}};
    }

    // Returns without waiting; the number is what findResponse() needs. Use this instead of
    // request() when the position of the response among the messages matters.
    int send(const std::string &command, const json &arguments = json::object())
    {
        const int seq = ++m_sequence;
        writeRaw(frame(requestMessage(seq, command, arguments)));
        return seq;
    }

    // Index of the first message at or after `from` that matches; -1 when none came before the deadline.
    qsizetype find(const std::function<bool(const json &)> &match, qsizetype from = 0)
    {
        // Messages already received are looked at first, so an event that arrived while another
        // response was awaited is still found. Reading starts only when the stored ones run out,
        // and one read may add several messages.
        for (qsizetype i = from;; ++i) {
            while (i >= qsizetype(m_messages.size())) {
                if (!readMore()) return -1;
            }
            if (match(m_messages[size_t(i)])) return i;
        }
    }

    qsizetype findResponse(int seq)
    {
        // Searches from the beginning, since a request number is used once per session. value()
        // with a "" default returns a std::string, so these comparisons are by content and a
        // missing field simply does not match.
        return find([seq](const json &m) { return m.value("type", "") == "response" && m.value("request_seq", -1) == seq; });
    }

    // With the default `from` this gives the first such event of the session, however long ago it
    // came. Pass a mark or an earlier index to get a later one.
    qsizetype findEvent(const std::string &event, qsizetype from = 0)
    {
        return find([&event](const json &m) { return m.value("type", "") == "event" && m.value("event", "") == event; }, from);
    }

    // The response to a request, or an empty object when none came: the caller's check then fails and
    // shows the adapter's errors, where reading a member of null would throw and show nothing.
    json request(const std::string &command, const json &arguments = json::object())
    {
        const qsizetype at = findResponse(send(command, arguments));
        // Returns a copy, so the caller may go on sending requests while holding it. Events that
        // came in before the response stay in m_messages for later searches.
        return at >= 0 ? m_messages[size_t(at)] : json::object();
    }

    // Everything the program printed on its standard output, from "output" events.
    std::string programOutput() const
    {
        // Covers only the messages read so far. The pieces are joined because the program's text
        // may be divided among several events, and a search in a single event could miss a line
        // cut in two.
        std::string text;
        for (const json &m : m_messages) {
            if (m.value("event", "") == "output" && bodyOf(m).value("category", "") == "stdout") text += bodyOf(m).value("output", "");
        }
        return text;
    }

    // Closes the shim's input and returns its exit status, reading its output meanwhile.
    std::optional<int> finish()
    {
        // End of file on its input tells the shim that the client is gone. Setting m_input to -1
        // keeps the destructor from closing the number again and makes later writes do nothing.
        if (m_input >= 0) ::close(m_input);
        m_input = -1;
        // Reads until the output ends or the deadline passes. Without this, a shim with much left
        // to say could block on a full pipe and never exit. Afterwards searches see stored
        // messages only and return at once when nothing matches.
        while (readMore()) {
        }
        return m_shim ? m_shim->status(m_deadline) : std::nullopt;
    }

    // The program is a child of the debugger side and not of the test, so its guard kills it but
    // does not wait for it.
    void watch(pid_t pid) { m_debuggees.push_back(std::make_unique<ProcessGuard>(pid, false)); }

private:
    // True means at least one complete message was added; false means none will come, because the
    // output ended or the deadline passed. Bytes that do not complete a frame keep the loop going.
    bool readMore()
    {
        for (;;) {
            if (m_output < 0) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now()).count();
            if (left <= 0) {
                // Recorded as well as returned, so a session that ran out of time also fails the
                // check of problems() in disconnectAndFinish().
                m_problems += QStringLiteral("deadline passed; ");
                return false;
            }
            pollfd ready{m_output, POLLIN, 0};
            const int polled = ::poll(&ready, 1, int(left));
            if (polled < 0 && errno == EINTR) continue;
            // A poll that timed out goes back to the top, where the deadline check ends the loop
            // and records the reason.
            if (polled <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(m_output, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(m_output);
                m_output = -1;
                // Leftover bytes at the end of the output are a frame that was never completed.
                if (!m_buffer.isEmpty()) m_problems += QStringLiteral("output ended inside a frame; ");
                return false;
            }
            // A read has no relation to frame borders: a chunk may hold half a frame or several.
            // What is incomplete waits in m_buffer for the next chunk.
            m_buffer.append(chunk, n);
            const size_t before = m_messages.size();
            takeFrames();
            if (m_messages.size() > before) return true;
        }
    }

    // Only well-formed frames may appear on the adapter's output.
    void takeFrames()
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) return;
            const QByteArray header = m_buffer.left(end);
            // Stricter than the protocol, which allows other header lines: the header must begin
            // with exactly this text. Anything else printed to the adapter's standard output ends
            // up here.
            if (!header.startsWith("Content-Length: ")) {
                m_problems += QStringLiteral("unexpected bytes: %1; ").arg(QString::fromUtf8(m_buffer.left(80)));
                // After bytes that are not a frame there is no telling where the next one starts,
                // so the buffer is dropped. The entry in m_problems keeps the loss visible.
                m_buffer.clear();
                return;
            }
            bool ok = false;
            // "Content-Length: " is 16 characters long, so the number starts at position 16. A
            // second header line would be part of this text, fail to convert and be reported as a
            // bad header.
            const qsizetype length = header.mid(16).toLongLong(&ok);
            if (!ok || length <= 0) {
                m_problems += QStringLiteral("bad header: %1; ").arg(QString::fromUtf8(header));
                m_buffer.clear();
                return;
            }
            // `end` is where the empty line starts and 4 is the length of its "\r\n\r\n". For a
            // 7-byte body the header takes 17 bytes, so the frame is complete at 17 + 4 + 7 = 28.
            // With fewer, the buffer is left untouched and looked at again after the next read.
            if (m_buffer.size() < end + 4 + length) return;
            const QByteArray body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            // The last argument turns exceptions off: text that is not JSON gives a discarded
            // value, which is not an object and so fails the check below.
            json message = json::parse(body.begin(), body.end(), nullptr, false);
            if (!message.is_object()) {
                m_problems += QStringLiteral("body is not a JSON object: %1; ").arg(QString::fromUtf8(body.left(80)));
                // The length was good, so the next frame's start is known and reading can
                // continue, unlike after a bad header.
                continue;
            }
            // The guard is made as soon as the event is seen, before a test can look at it, so the
            // program is killed at the end of the session even if the test stops early. A missing
            // or zero process number is skipped.
            if (message.value("event", "") == "process") {
                if (const auto pid = bodyOf(message).value("systemProcessId", 0)) watch(pid);
            }
            m_messages.push_back(std::move(message));
        }
    }

    Clock::time_point m_deadline;
    std::optional<ProcessGuard> m_shim;
    // Declared after m_shim and therefore destroyed before it.
    std::vector<std::unique_ptr<ProcessGuard>> m_debuggees;
    std::unique_ptr<QFile> m_errors;
    int m_input = -1;
    int m_output = -1;
    int m_sequence = 0;
    // Received bytes that do not yet make up a complete frame.
    QByteArray m_buffer;
    std::vector<json> m_messages;
    // Everything found wrong with the stream, each entry ending in "; ". It stays empty in a
    // session that went as it should.
    QString m_problems;
};

// The sample program is compiled once for the suite and shared through the static members; the
// developer folder and the work folder are new for each test.
class LldbDapTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_build = new QTemporaryDir;
        // Built with debug information and without optimisation, since tests look for the names of
        // functions and locals and for their values.
        const QString source = QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample/main.c");
        QProcess compiler;
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.start(QStringLiteral("cc"), {QStringLiteral("-g"), QStringLiteral("-O0"), QStringLiteral("-o"), samplePath(), source});
        // False also covers a compiler that could not be started, and then errorString() has the
        // reason. The text is stored and not reported here, so that SetUp() can fail each test
        // with it.
        if (!compiler.waitForFinished(120000) || compiler.exitCode() != 0)
            s_compileError = new QString(QString::fromUtf8(compiler.readAll()) + compiler.errorString());
    }

    static void TearDownTestSuite()
    {
        delete s_build;
        s_build = nullptr;
        delete s_compileError;
        s_compileError = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes looking for
        // a program that was not built.
        if (s_compileError) GTEST_FAIL() << "cc failed: " << s_compileError->toStdString();
    }

    // Valid only between SetUpTestSuite() and TearDownTestSuite(), as the file lies in the shared
    // temporary folder that s_build removes when it is deleted.
    static QString samplePath() { return QDir(s_build->path()).filePath(QStringLiteral("sample")); }
    QString workFolder() const { return m_work.path(); }

    static json initializeArguments()
    {
        return {{"adapterID", "lldb"}, {"clientID", "orvane"}, {"linesStartAt1", true}, {"columnsStartAt1", true}, {"pathFormat", "path"}};
    }

    // initialize, launch stopped at entry, configurationDone; returns the entry stop's thread.
    static std::optional<int> launchToEntry(DapSession &dap, const json &programArguments, const json &environment = json::object())
    {
        // EXPECT is used here because ASSERT works only in functions returning void. Failure to
        // reach the entry stop is told by the empty result, which callers check with ASSERT_TRUE.
        const json initialized = dap.request("initialize", initializeArguments());
        EXPECT_EQ(initialized.value("success", false), true) << initialized.dump();
        // The response is awaited before configurationDone is sent, so an adapter that held it
        // back until then would run into the deadline. With target.inherit-env off the program
        // sees the variables given in `env` and not the adapter's, and with its input from
        // /dev/null it cannot wait for typing.
        const json launched = dap.request("launch", {{"program", samplePath().toStdString()},
                                                     {"args", programArguments},
                                                     {"env", environment},
                                                     {"cwd", s_build->path().toStdString()},
                                                     {"stopOnEntry", true},
                                                     {"enableAutoVariableSummaries", false},
                                                     {"initCommands", {"settings set target.enable-synthetic-value false",
                                                                       "settings set target.inherit-env false",
                                                                       "settings set target.input-path /dev/null"}}});
        EXPECT_EQ(launched.value("success", false), true) << launched.dump();
        EXPECT_EQ(dap.request("setExceptionBreakpoints", {{"filters", json::array()}}).value("success", false), true);
        const qsizetype configured = dap.findResponse(dap.send("configurationDone"));
        EXPECT_GE(configured, 0) << dap.errors().toStdString();
        // Searched from the beginning of the session, so it does not matter whether the stop was
        // reported before or after the response to configurationDone.
        const qsizetype stop = dap.findEvent("stopped");
        if (stop < 0) return std::nullopt;
        return bodyOf(dap.messages()[size_t(stop)]).value("threadId", 0);
    }

    // The common end of a session: the request must succeed, the shim must then exit with 0, and
    // the stream must have held nothing but well-formed frames. `terminate` is true where a
    // program may still be alive and has to go.
    static void disconnectAndFinish(DapSession &dap, bool terminate)
    {
        const json disconnected = dap.request("disconnect", {{"terminateDebuggee", terminate}});
        EXPECT_EQ(disconnected.value("success", false), true) << disconnected.dump();
        EXPECT_EQ(dap.finish(), std::optional<int>(0)) << dap.errors().toStdString();
        EXPECT_EQ(dap.problems(), QString());
    }

    // LLVM repeats a command behind its "(lldb)" prompt before the result, so a result that begins
    // with the prompt still has the echo.
    static bool startsWithEcho(const json &response) { return bodyOf(response).value("result", "").starts_with("(lldb)"); }

    testing_support::DeveloperFolder m_developer;
    QTemporaryDir m_work;
    static QTemporaryDir *s_build;
    static QString *s_compileError;
};

QTemporaryDir *LldbDapTest::s_build = nullptr;
QString *LldbDapTest::s_compileError = nullptr;

TEST_F(LldbDapTest, LaunchGetsEnvironmentObjectRunsCommandsAndReportsExitCode)
{
    DapSession dap(m_developer, workFolder());
    // The variable's value can only come from the `env` object, because launchToEntry() turns
    // inheritance off. The text "ORVANE_SHIM=yes" in the output below shows that it arrived.
    const std::optional<int> entryThread = launchToEntry(dap, {"--env", "ORVANE_SHIM", "--exit", "3"}, {{"ORVANE_SHIM", "yes"}});
    ASSERT_TRUE(entryThread) << dap.errors().toStdString();
    const json threads = dap.request("threads");
    // Has to be fatal, since the next line takes element 0 of the same array.
    ASSERT_FALSE(bodyOf(threads).value("threads", json::array()).empty()) << threads.dump();
    const int thread = bodyOf(threads).value("threads", json::array())[0].value("id", 0);

    // A typed "bt" is a debugger command, with or without the backtick, and comes back without LLVM's echo.
    for (const char *expression : {"bt", "`bt"}) {
        const json evaluated = dap.request("evaluate", {{"expression", expression}, {"context", "repl"}});
        EXPECT_EQ(evaluated.value("success", false), true) << expression << ": " << evaluated.dump();
        EXPECT_FALSE(startsWithEcho(evaluated)) << evaluated.dump();
        // A "frame #0" in the result shows that a backtrace was printed and that "bt" was not
        // evaluated as an expression of the program.
        EXPECT_NE(bodyOf(evaluated).value("result", "").find("frame #0"), std::string::npos) << evaluated.dump();
    }

    EXPECT_EQ(dap.request("continue", {{"threadId", thread}}).value("success", false), true);
    const qsizetype exited = dap.findEvent("exited");
    ASSERT_GE(exited, 0) << dap.errors().toStdString();
    // The default of -1 keeps a missing exitCode from passing as a real one.
    EXPECT_EQ(bodyOf(dap.messages()[size_t(exited)]).value("exitCode", -1), 3);
    EXPECT_GE(dap.findEvent("terminated", exited), 0);
    // Taken after "terminated" has been read, so the output events that came before it are
    // included.
    const std::string output = dap.programOutput();
    EXPECT_NE(output.find("Hello from Sample!"), std::string::npos) << output;
    EXPECT_NE(output.find("ORVANE_SHIM=yes"), std::string::npos) << output;
    disconnectAndFinish(dap, false);
}

TEST_F(LldbDapTest, AProgramKilledByASignalExitsWithThatSignalAndAnExitCodeDoesNot)
{
    {
        DapSession dap(m_developer, workFolder());
        const std::optional<int> entryThread = launchToEntry(dap, {"--loop"});
        ASSERT_TRUE(entryThread) << dap.errors().toStdString();
        const qsizetype process = dap.findEvent("process");
        ASSERT_GE(process, 0) << dap.errors().toStdString();
        const pid_t program = bodyOf(dap.messages()[size_t(process)]).value("systemProcessId", 0);
        // Must be fatal: kill() with 0 would signal the test's own process group instead of the
        // program.
        ASSERT_GT(program, 0);
        EXPECT_EQ(dap.request("continue", {{"threadId", *entryThread}}).value("success", false), true);
        // Killed once it runs: lldb 16 killed under a program still starting may abort at the disconnect.
        ASSERT_GE(dap.find([](const json &m) {
            return m.value("event", "") == "output" && bodyOf(m).value("category", "") == "stdout" &&
                   bodyOf(m).value("output", "").find("tick") != std::string::npos;
        }), 0) << dap.errors().toStdString();
        ASSERT_EQ(::kill(program, SIGKILL), 0);
        const qsizetype exited = dap.findEvent("exited");
        ASSERT_GE(exited, 0) << dap.errors().toStdString();
        // In the check below the default is 0, which is neither 9 nor -1, so a missing exitCode
        // fails it.
        const json body = bodyOf(dap.messages()[size_t(exited)]);
        // LLVM 16 gives the signal's number as the code, or -1 when the kill races its own bookkeeping.
        EXPECT_TRUE(body.value("exitCode", 0) == 9 || body.value("exitCode", 0) == -1) << body.dump();
        // What the debugger itself printed, gathered only to explain a failure.
        std::string console;
        for (const json &m : dap.messages())
            if (m.value("event", "") == "output" && bodyOf(m).value("category", "") != "stdout") console += bodyOf(m).value("output", "");
        // When lldb lost the exit to that race it has no packet to read the signal from either.
        if (body.value("exitCode", 0) != -1 || body.contains("exitSignal"))
            EXPECT_EQ(body.value("exitSignal", -1), 9) << body.dump() << "\n" << console << dap.errors().toStdString();
        disconnectAndFinish(dap, false);
    }
    DapSession dap(m_developer, workFolder());
    // 9 is also the number of SIGKILL. A program that chooses 9 as its exit code must be reported
    // with that code and without an exitSignal, unlike the killed one above.
    const std::optional<int> entryThread = launchToEntry(dap, {"--exit", "9"});
    ASSERT_TRUE(entryThread) << dap.errors().toStdString();
    EXPECT_EQ(dap.request("continue", {{"threadId", *entryThread}}).value("success", false), true);
    const qsizetype exited = dap.findEvent("exited");
    ASSERT_GE(exited, 0) << dap.errors().toStdString();
    const json body = bodyOf(dap.messages()[size_t(exited)]);
    EXPECT_EQ(body.value("exitCode", -1), 9) << body.dump();
    EXPECT_FALSE(body.contains("exitSignal")) << body.dump();
    disconnectAndFinish(dap, false);
}

TEST_F(LldbDapTest, AnswersDarwinLogStatusItselfWhateverTheFramingOfTheRequests)
{
    DapSession dap(m_developer, workFolder());
    // No program is launched in this session, so the answers cannot depend on a target or a
    // running process.
    ASSERT_EQ(dap.request("initialize", initializeArguments()).value("success", false), true) << dap.errors().toStdString();

    // Two requests in one write, the first with a lower-case header, tabs and an extra header line; the
    // second cut in the middle of its body.
    const QByteArray first = QByteArray::fromStdString(
        DapSession::requestMessage(50, "evaluate", {{"expression", "plugin structured-data darwin-log status"}, {"context", "repl"}}).dump());
    // The same command written differently, with a backtick in front and two spaces inside; both
    // spellings must be recognised.
    const QByteArray second = DapSession::frame(
        DapSession::requestMessage(51, "evaluate", {{"expression", "`plugin structured-data  darwin-log status"}, {"context", "repl"}}));
    // The length counts the first body only. The tab before the number and the space after it must
    // be ignored, and the half of the second frame that follows must be kept until its rest
    // arrives.
    dap.writeRaw("Content-Type: application/vscode-jsonrpc\r\ncontent-length:\t" + QByteArray::number(first.size()) + " \r\n\r\n" + first
                 + second.left(second.size() / 2));
    // Waiting here before sending the rest shows that the first request is answered while the
    // second is still incomplete.
    const qsizetype answered = dap.findResponse(50);
    ASSERT_GE(answered, 0) << dap.errors().toStdString();
    dap.writeRaw(second.mid(second.size() / 2));
    const qsizetype answeredAgain = dap.findResponse(51);
    ASSERT_GE(answeredAgain, 0) << dap.errors().toStdString();

    for (const qsizetype at : {answered, answeredAgain}) {
        const json &response = dap.messages()[size_t(at)];
        EXPECT_EQ(response.value("success", false), true) << response.dump();
        EXPECT_EQ(response.value("command", ""), "evaluate");
        // A response made by the shim needs a sequence number like any other message, and the
        // check after the loop requires the two to differ.
        EXPECT_GT(response.value("seq", 0), 0) << response.dump();
        const std::string result = bodyOf(response).value("result", "");
        EXPECT_NE(result.find("Availability: available"), std::string::npos) << result;
        EXPECT_NE(result.find("Enabled: true"), std::string::npos) << result;
    }
    EXPECT_NE(dap.messages()[size_t(answered)].value("seq", 0), dap.messages()[size_t(answeredAgain)].value("seq", 0));
    // finish() reads to the end of the output, so the counts below would include a second answer
    // that came late.
    disconnectAndFinish(dap, true);
    // Had the shim passed them on, LLVM would have answered them a second time.
    for (const int seq : {50, 51}) {
        EXPECT_EQ(std::count_if(dap.messages().begin(), dap.messages().end(),
                                [seq](const json &m) { return m.value("type", "") == "response" && m.value("request_seq", -1) == seq; }),
                  1);
    }
}

TEST_F(LldbDapTest, CrashStopsWithSegmentationFaultInSampleCrash)
{
    DapSession dap(m_developer, workFolder());
    const std::optional<int> thread = launchToEntry(dap, {"--crash"});
    ASSERT_TRUE(thread) << dap.errors().toStdString();
    // The entry stop is already among the messages; searching from here finds the stop caused by
    // the crash.
    const qsizetype resumed = dap.mark();
    EXPECT_EQ(dap.request("continue", {{"threadId", *thread}}).value("success", false), true);
    const qsizetype crashed = dap.findEvent("stopped", resumed);
    ASSERT_GE(crashed, 0) << dap.errors().toStdString();
    const json stop = bodyOf(dap.messages()[size_t(crashed)]);
    EXPECT_TRUE(stop.value("reason", "") == "exception" || stop.value("reason", "") == "signal") << stop.dump();
    // The signal's name may be in either field, so both are searched as one text.
    EXPECT_NE((stop.value("description", "") + stop.value("text", "")).find("SIGSEGV"), std::string::npos) << stop.dump();

    const json trace = dap.request("stackTrace", {{"threadId", stop.value("threadId", *thread)}, {"startFrame", 0}, {"levels", 20}});
    bool inSampleCrash = false;
    // value() returns a copy, which the loop keeps alive; the temporary object from bodyOf() may
    // go away before the first turn.
    for (const json &frame : bodyOf(trace).value("stackFrames", json::array())) {
        inSampleCrash = inSampleCrash || frame.value("name", "").find("sampleCrash") != std::string::npos;
    }
    EXPECT_TRUE(inSampleCrash) << trace.dump();
    disconnectAndFinish(dap, true);
}

// With synthetic values off, LLVM 16 shows the first value of a session wrongly ("\0" for argc 2, in
// whatever frame is read first); through the shim the first values read are the program's, main's
// frame first as a stop snapshot once read it, and the top frame first as the live view reads it.
TEST_F(LldbDapTest, TheFirstValuesReadAreTheProgramsWhicheverFrameComesFirst)
{
    // Each order needs a session of its own, because only the first value read in a session is at
    // risk.
    for (const bool mainFirst : {true, false}) {
        SCOPED_TRACE(mainFirst ? "main's frame first" : "the top frame first");
        DapSession dap(m_developer, workFolder());
        const std::optional<int> thread = launchToEntry(dap, {"--every-second"});
        ASSERT_TRUE(thread) << dap.errors().toStdString();
        const qsizetype resumed = dap.mark();
        EXPECT_EQ(dap.request("continue", {{"threadId", *thread}}).value("success", false), true);
        // Waits for output from the loop, so that main is on the stack and its locals are set when
        // the pause comes.
        ASSERT_GE(dap.find([](const json &m) {
            return m.value("event", "") == "output" && bodyOf(m).value("output", "").find("tick ") != std::string::npos;
        }, resumed), 0) << dap.errors().toStdString();
        const qsizetype pausing = dap.mark();
        EXPECT_EQ(dap.request("pause", {{"threadId", *thread}}).value("success", false), true);
        ASSERT_GE(dap.findEvent("stopped", pausing), 0) << dap.errors().toStdString();

        const json frames = bodyOf(dap.request("stackTrace", {{"threadId", *thread}, {"startFrame", 0}, {"levels", 20}})).value("stackFrames", json::array());
        const auto main = std::find_if(frames.begin(), frames.end(), [](const json &frame) { return frame.value("name", "") == "main"; });
        // Fatal because *main is used below, and the end iterator must not be dereferenced.
        ASSERT_NE(main, frames.end()) << frames.dump();
        // The names and values of a frame's locals; the first read is the one LLVM 16 gets wrong.
        const auto locals = [&](const json &frame) {
            // Follows the protocol's path from the frame to its scopes, from the "Locals" scope to
            // its reference, and from there to the variables. A frame without such a scope gives
            // an empty array.
            const json scopes = bodyOf(dap.request("scopes", {{"frameId", frame.value("id", 0)}})).value("scopes", json::array());
            const auto named = std::find_if(scopes.begin(), scopes.end(), [](const json &scope) { return scope.value("name", "") == "Locals"; });
            json shown = json::array();
            if (named == scopes.end()) return shown;
            const json variables = bodyOf(dap.request("variables", {{"variablesReference", named->value("variablesReference", 0)}, {"start", 0}, {"count", 129}}))
                                       .value("variables", json::array());
            // Only names and values are kept, so two reads of the same frame can be compared even
            // if other fields, such as references, differ.
            for (const json &variable : variables) shown.push_back({{"name", variable.value("name", "")}, {"value", variable.value("value", "")}});
            return shown;
        };
        // The order of these two lines is the point of the test: when main is not first, the top
        // frame has to be read before any other value of the session.
        const json top = mainFirst ? json() : locals(frames[0]);
        const json inMain = locals(*main);
        ASSERT_FALSE(inMain.empty());
        EXPECT_EQ(inMain[0].value("name", ""), "argc");
        // argc is 2 for the program's own path and "--every-second".
        EXPECT_EQ(inMain[0].value("value", ""), "2");
        if (!mainFirst) {
            const json again = locals(frames[0]);
            EXPECT_EQ(top, again) << "the top frame reads the same the first time as the next";
        }
        disconnectAndFinish(dap, true);
    }
}

TEST_F(LldbDapTest, ReportsContinuedAfterContinueRequestAndTypedProcessContinue)
{
    DapSession dap(m_developer, workFolder());
    const std::optional<int> thread = launchToEntry(dap, {"--loop"});
    ASSERT_TRUE(thread) << dap.errors().toStdString();

    // send() and findResponse() are used instead of request() for the index: the "continued" event
    // is looked for only from the response on, so one sent ahead of it does not count.
    const qsizetype continuedAt = dap.findResponse(dap.send("continue", {{"threadId", *thread}}));
    ASSERT_GE(continuedAt, 0) << dap.errors().toStdString();
    const qsizetype afterRequest = dap.findEvent("continued", continuedAt);
    ASSERT_GE(afterRequest, 0) << dap.errors().toStdString();
    // A reference is enough here, as nothing is read from the adapter until its last use.
    const json &event = dap.messages()[size_t(afterRequest)];
    EXPECT_EQ(bodyOf(event).value("threadId", 0), *thread) << event.dump();
    EXPECT_EQ(bodyOf(event).value("allThreadsContinued", false), true) << event.dump();
    EXPECT_GT(event.value("seq", 0), 0) << event.dump();

    // Paused only once the loop runs: a pause that lands while the loader's own breakpoint holds the
    // process stops there, before the program's code.
    ASSERT_GE(dap.find([](const json &m) {
        return m.value("event", "") == "output" && bodyOf(m).value("output", "").find("tick ") != std::string::npos;
    }, afterRequest), 0) << dap.errors().toStdString();
    const qsizetype pausing = dap.mark();
    EXPECT_EQ(dap.request("pause", {{"threadId", *thread}}).value("success", false), true);
    const qsizetype paused = dap.findEvent("stopped", pausing);
    ASSERT_GE(paused, 0) << dap.errors().toStdString();
    // Whatever the interrupted thread was doing, a requested pause is reported as one.
    EXPECT_EQ(bodyOf(dap.messages()[size_t(paused)]).value("reason", ""), "pause") << dap.messages()[size_t(paused)].dump();

    const qsizetype typed = dap.findResponse(dap.send("evaluate", {{"expression", "process continue"}, {"context", "repl"}}));
    ASSERT_GE(typed, 0) << dap.errors().toStdString();
    EXPECT_EQ(dap.messages()[size_t(typed)].value("success", false), true) << dap.messages()[size_t(typed)].dump();
    EXPECT_FALSE(startsWithEcho(dap.messages()[size_t(typed)])) << dap.messages()[size_t(typed)].dump();
    // Starts at the response to the typed command, so the event of the first resumption cannot be
    // taken for this one.
    const qsizetype afterCommand = dap.findEvent("continued", typed);
    ASSERT_GE(afterCommand, 0) << dap.errors().toStdString();
    EXPECT_EQ(bodyOf(dap.messages()[size_t(afterCommand)]).value("threadId", 0), *thread);

    const qsizetype stopping = dap.mark();
    disconnectAndFinish(dap, true);
    // The output is closed by now, so the search goes through the stored messages and returns -1
    // without waiting for the deadline. Starting one past the second event, it would find a third.
    EXPECT_EQ(dap.findEvent("continued", afterCommand + 1), -1) << "one continued event per resumption";
    EXPECT_GE(dap.findEvent("terminated", stopping), 0);
}

// Runs `attempt` (which fills in the shim's standard error) and reports what failed in it. LLVM 16's
// adapter has died in this attach, rarely and only inside a loaded suite, once by SIGABRT after the
// program had exited: an attempt whose adapter died by a signal runs once more, and its failures and
// the shim's errors are printed, so the crash stays in the log. A second crash fails the test.
void retryOnceAfterAdapterCrash(const std::function<void(QByteArray &errors)> &attempt)
{
    for (int round = 1;; ++round) {
        // Declared outside the block below, so the failures outlive the reporter that collects
        // them.
        testing::TestPartResultArray failures;
        QByteArray errors;
        {
            // While this object lives, failures of this thread go into the array and not into the
            // test's result. It must be gone before the failures are reported again below, or they
            // would be collected once more.
            testing::ScopedFakeTestPartResultReporter intercept(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                               &failures);
            attempt(errors);
        }
        // A retry needs all three: the first round, something that failed, and the shim's line
        // about a signal. An ordinary failure is reported at once, and an attempt that passed is
        // not repeated.
        if (round == 1 && failures.size() > 0 && errors.contains(" ended by signal ")) {
            std::fprintf(stderr, "The adapter crashed; trying once more. What failed:\n");
            // Printed and not reported, so a second round that passes lets the test pass.
            for (int i = 0; i < failures.size(); ++i) std::fprintf(stderr, "%s\n", failures.GetTestPartResult(i).message());
            std::fprintf(stderr, "The shim's standard error:\n%s\n", errors.constData());
            continue;
        }
        for (int i = 0; i < failures.size(); ++i) {
            const testing::TestPartResult &failure = failures.GetTestPartResult(i);
            // Reports the failure at the file and line where it first happened. The file name may
            // be null when it is unknown.
            ADD_FAILURE_AT(failure.file_name() ? failure.file_name() : "", failure.line_number()) << failure.message();
        }
        return;
    }
}

TEST_F(LldbDapTest, AttachThroughDeviceCommandsRunsWaitingProgramToItsExit)
{
    // An ASSERT inside the lambda leaves only the lambda, so the helper still gets to look at the
    // failures.
    retryOnceAfterAdapterCrash([this](QByteArray &errors) {
        const QString printed = QDir(workFolder()).filePath(QStringLiteral("sample.out"));
        // O_TRUNC empties the file, so a second attempt cannot find the greeting printed in the
        // first.
        const int output = ::open(printed.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                           {QStringLiteral("ORVANE_STANDIN_WAIT_FOR_DEBUGGER"), QStringLiteral("1")}};
        // Created before the session and therefore destroyed after it. It is a child of the test,
        // which allows its real exit status to be collected below.
        ProcessGuard sample(spawnProcess({samplePath().toStdString(), "--exit", "0"}, environment, workFolder(), nothing, output, nothing), true);
        ::close(output);
        ::close(nothing);
        ASSERT_GT(sample.pid(), 0);

        DapSession dap(m_developer, workFolder());
        // Runs on every way out of the lambda, a failed ASSERT included. Being declared after
        // `dap`, it acts while the session still exists.
        const auto keepErrors = qScopeGuard([&] { errors = dap.errors(); });
        ASSERT_EQ(dap.request("initialize", initializeArguments()).value("success", false), true) << dap.errors().toStdString();
        const json attached = dap.request(
            "attach", {{"program", samplePath().toStdString()},
                       {"stopOnEntry", true},
                       {"enableAutoVariableSummaries", false},
                       {"initCommands", {"settings set target.prefer-dynamic-value no-dynamic-values", "settings set target.enable-synthetic-value false"}},
                       {"attachCommands", {"device select 00008110-0000000000000000", "device process attach --pid " + std::to_string(sample.pid())}}});
        ASSERT_EQ(attached.value("success", false), true) << attached.dump() << dap.errors().toStdString() << dap.problems().toStdString();
        const qsizetype process = dap.findEvent("process");
        ASSERT_GE(process, 0);
        // The adapter must have attached to the very process started above, not launched another
        // from the same file.
        EXPECT_EQ(bodyOf(dap.messages()[size_t(process)]).value("systemProcessId", 0), sample.pid());

        ASSERT_GE(dap.findResponse(dap.send("configurationDone")), 0) << dap.errors().toStdString();
        ASSERT_GE(dap.findEvent("stopped"), 0) << dap.errors().toStdString();
        const json threads = dap.request("threads");
        ASSERT_FALSE(bodyOf(threads).value("threads", json::array()).empty()) << threads.dump();
        EXPECT_EQ(dap.request("continue", {{"threadId", bodyOf(threads).value("threads", json::array())[0].value("id", 0)}}).value("success", false), true);
        const qsizetype exited = dap.findEvent("exited");
        ASSERT_GE(exited, 0) << dap.errors().toStdString();
        EXPECT_EQ(bodyOf(dap.messages()[size_t(exited)]).value("exitCode", -1), 0);
        // Read with waitpid from the process itself, independently of the exit code the adapter
        // reported.
        EXPECT_EQ(sample.status(dap.deadline()), std::optional<int>(0));
        // The test started this program with its output going to a file, so the greeting is looked
        // for there and not in "output" events.
        QFile greeting(printed);
        ASSERT_TRUE(greeting.open(QIODevice::ReadOnly));
        EXPECT_TRUE(greeting.readAll().contains("Hello from Sample!"));
        disconnectAndFinish(dap, false);
    });
}

// The adapter the shim started: the shim's only child that runs lldb-vscode.
pid_t adapterOf(pid_t shim)
{
    // Matches on the parent's number alone, and the first hit wins, so the shim must have no other
    // child at that moment.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open, so failing to open is normal and
        // the entry is skipped.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The name in parentheses may itself contain spaces and parentheses, so fields are counted
        // from after the last ")". "4242 (lldb-vscode) S 4200 ..." leaves "S 4200 ...", where
        // field 0 is the state and field 1 the parent, 4200.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == shim) return pid;
    }
    return -1;
}

// One way for a session to end badly, and what should be seen of it afterwards.
struct EndingCase {
    const char *name;
    std::function<void(DapSession &)> end;
    // Without a value, the test asks only that the status is not 0.
    std::optional<int> status;   // expected exit status of the shim, when fixed
    const char *stderrText;      // expected in its standard error
};

TEST_F(LldbDapTest, SignalOrInvalidFrameEndsShimAndAdapter)
{
    // 134 is 128 + 6, the number of SIGABRT. In the last case the 5 announced bytes are all there,
    // "{seq:", so the frame is complete and it is its content that gets refused.
    const std::vector<EndingCase> cases{
        {"SIGTERM to the shim alone", [](DapSession &dap) { ::kill(dap.pid(), SIGTERM); }, std::nullopt, ""},
        {"the adapter aborts", [](DapSession &dap) { ::kill(adapterOf(dap.pid()), SIGABRT); }, 134, "ended by signal 6 (Aborted)"},
        {"invalid Content-Length", [](DapSession &dap) { dap.writeRaw("Content-Length: twelve\r\n\r\n{}"); }, 65, "invalid message from the client"},
        {"body that is not JSON", [](DapSession &dap) { dap.writeRaw("Content-Length: 5\r\n\r\n{seq:"); }, 65, "invalid message from the client"},
    };
    for (const EndingCase &ending : cases) {
        SCOPED_TRACE(ending.name);
        // A folder for each case, so one case's standard error cannot satisfy the check of
        // another. It is declared before the session, which keeps its error file there.
        testing_support::DeveloperFolder developer;
        DapSession dap(developer, workFolder());
        ASSERT_EQ(dap.request("initialize", initializeArguments()).value("success", false), true) << dap.errors().toStdString();
        // Taken while the adapter is running: once the shim is gone the adapter can no longer be
        // found through its parent, but the pidfd still tells when it ends.
        ProcessGuard adapter(adapterOf(dap.pid()), false);
        ASSERT_GT(adapter.pid(), 0);
        ending.end(dap);
        // The input is closed only after the ending was set off; the exact statuses below tell the
        // intended cause from a plain end of input.
        const std::optional<int> status = dap.finish();
        ASSERT_TRUE(status) << dap.errors().toStdString();
        EXPECT_NE(*status, 0);
        if (ending.status) {
            EXPECT_EQ(*status, *ending.status) << dap.errors().toStdString();
        }
        EXPECT_TRUE(dap.errors().contains(ending.stderrText)) << dap.errors().toStdString();
        // The adapter ending of the signal the shim passed on is no news to whoever sent it.
        if (*ending.stderrText == 0) EXPECT_FALSE(dap.errors().contains("ended by signal")) << dap.errors().toStdString();
        // The adapter must not outlive the shim, whichever of the two was hit first.
        EXPECT_TRUE(adapter.endedBy(dap.deadline()));
    }
}

} // namespace
