// The orvane executable's helper modes, run as real child processes.
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace orvane;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const QString orvanePath = QStringLiteral(ORVANE_EXECUTABLE_PATH);

struct Finished {
    // Stays -1 until a real status is known. runApplication also reports -1 for a program that did
    // not exit normally.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Bounded only so a broken helper cannot hang the tests.
Finished runOrvane(const QStringList &arguments, QMap<QString, QString> environment = {})
{
    // An empty map means the default environment, so a caller cannot use it to ask for a child
    // with no variables at all.
    if (environment.isEmpty()) environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("HOME"), QDir::homePath()}};
    // The callback holds its own references to the buffer and the lock, so both live as long as
    // the callback does, whatever happens to this function's locals.
    auto collected = std::make_shared<Finished>();
    auto lock = std::make_shared<std::mutex>();
    auto process = ManagedProcess::start(orvanePath, arguments, QDir::tempPath(), environment,
                                         [collected, lock](const QString &stream, const QByteArray &chunk) {
                                             // Chunks can arrive on another thread than the one
                                             // waiting below, so each append takes the lock.
                                             std::lock_guard guard(*lock);
                                             (stream == QLatin1String("stdout") ? collected->out : collected->err).append(chunk);
                                         });
    // A helper that reads its input sees the end at once instead of waiting for bytes that will
    // not come.
    process->closeInput();
    const int status = process->wait(60.0);
    // The copy is taken under the callback's lock, so it cannot catch a buffer in the middle of an
    // append.
    std::lock_guard guard(*lock);
    Finished result = *collected;
    result.status = status;
    return result;
}

// Arguments that are no helper mode start the application: it is asked to quit once its workspace is
// ready (bounded only so a broken launch cannot hang the tests).
Finished runApplication(const QStringList &arguments, const QString &base)
{
    // Starts out empty, so the child sees just the variables inserted here. The home,
    // configuration and data folders all lie under base, which keeps the tester's own settings out
    // of the run.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
    environment.insert(QStringLiteral("ORVANE_DATA_ROOT"), base + QStringLiteral("/root"));
    // Lets the application start on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(orvanePath, arguments);
    Finished finished;
    (void)QTest::qWaitFor([&] {
        // Output is gathered on every poll and searched as a whole, because the ready line may
        // arrive split over two reads. A program that stops early also ends the wait.
        finished.err += program.readAllStandardError();
        return finished.err.contains("Workspace ready=true") || program.state() == QProcess::NotRunning;
    }, 120'000);
    // This is a request to quit, not a kill. The cases below expect status 0, so the application
    // has to turn it into an ordinary exit.
    program.terminate();
    (void)QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 120'000);
    // Picks up what was written between the last poll and the exit, so shutdown messages appear in
    // a failure report.
    finished.err += program.readAllStandardError();
    finished.out = program.readAllStandardOutput();
    finished.status = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    return finished;
}

} // namespace

TEST(HelperCommand, ModesRunOnlyWithTheirOwnArgumentCount)
{
    struct Case {
        QStringList arguments;
        int status;
        // Decides both how the program is launched and what it may print: a helper must leave the
        // error stream empty, while the application must report its workspace there.
        bool helperRan;
    };
    // A mode needs its exact name, in first place, with its own number of arguments.
    // "terminal-conversation" alone runs the helper, but with an extra "x" the application starts
    // instead. A different letter case or a leading option has the same effect. The bootstrap mode
    // without a program to run exits with 127.
    const Case cases[] = {
        {{}, 0, false},
        {{QStringLiteral("terminal-bootstrap")}, 127, true},
        {{QStringLiteral("terminal-conversation")}, 0, true},
        {{QStringLiteral("terminal-conversation"), QStringLiteral("x")}, 0, false},
        {{QStringLiteral("terminal-environment")}, 0, false},
        {{QStringLiteral("terminal-environment"), QStringLiteral("A"), QStringLiteral("B")}, 0, false},
        {{QStringLiteral("Terminal-Environment"), QStringLiteral("A")}, 0, false},
        {{QStringLiteral("--open-project"), QStringLiteral("terminal-environment")}, 0, false},
        {{QStringLiteral("anything")}, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Past the helper modes the application starts on a data folder of its own.
        QTemporaryDir base;
        const Finished finished = c.helperRan ? runOrvane(c.arguments, {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                                                         {QStringLiteral("HOME"), base.path()},
                                                                         {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}})
                                              : runApplication(c.arguments, base.path());
        EXPECT_EQ(finished.status, c.status) << finished.err.toStdString();
        if (c.helperRan) {
            EXPECT_EQ(finished.err, QByteArray());
        } else {
            EXPECT_TRUE(finished.err.contains("Workspace ready=true")) << finished.err.toStdString();
        }
        // Standard output stays empty in both kinds of launch; the application's messages go to
        // the error stream.
        EXPECT_EQ(finished.out, QByteArray());
    }
}

TEST(HelperCommand, TerminalEnvironmentPrintsTheMarkerAndTheEnvironment)
{
    // The value mixes characters that JSON must escape, a slash, which needs no escape, and a
    // two-byte letter. The raw line feed matters most, as it would break the object over two lines
    // if it were copied unescaped.
    const QString tricky = QStringLiteral("quote \" backslash \\ line\nfeed / slash é");
    const Finished finished = runOrvane({QStringLiteral("terminal-environment"), QStringLiteral("MARK")},
                                        {{QStringLiteral("HOME"), QStringLiteral("/home/someone")},
                                         {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                         {QStringLiteral("TRICKY"), tricky}});
    EXPECT_EQ(finished.status, 0);
    EXPECT_EQ(finished.err, QByteArray());
    ASSERT_TRUE(finished.out.startsWith("MARK\n")) << finished.out.toStdString();
    // Skips the five bytes of "MARK" and its line feed. The assertion above guarantees that they
    // are there.
    const QByteArray object = finished.out.mid(5);
    // The output stops at the closing brace, so a reader finds one marker line and then a single
    // unterminated line of JSON.
    EXPECT_FALSE(object.endsWith('\n'));
    EXPECT_FALSE(object.contains('\n'));
    const json environment = json::parse(object.toStdString());
    ASSERT_TRUE(environment.is_object());
    EXPECT_EQ(environment.at("HOME"), "/home/someone");
    EXPECT_EQ(environment.at("TRICKY"), tricky.toStdString());
    // The sanitizers' runtime may add its own variables; ours are all there.
    EXPECT_GE(environment.size(), size_t(3));
}

// Runs orvane through the pseudo-terminal spawn the terminal sessions use; the status pipe on
// descriptor 3 reports whether the program started.
TEST(HelperCommand, TerminalBootstrapBecomesTheProgramOnTheTerminal)
{
    std::vector<std::string> arguments{ORVANE_EXECUTABLE_PATH, "terminal-bootstrap", "/bin/echo", "bootstrapped"};
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    // Builds the null-terminated pointer array that program start calls expect. The pointers refer
    // to the strings' own storage, so the vector passed in must outlive the result and stay
    // unchanged, which is why it is taken by reference.
    auto vectorOf = [](std::vector<std::string> &strings) {
        std::vector<char *> result;
        for (std::string &text : strings) result.push_back(text.data());
        result.push_back(nullptr);
        return result;
    };
    std::vector<char *> argv = vectorOf(arguments);
    std::vector<char *> envp = vectorOf(environment);
    pid_t pid = -1;
    int primary = -1;
    ASSERT_EQ(orvane_spawn_pty(ORVANE_EXECUTABLE_PATH, argv.data(), envp.data(), "/", 80, 24, &pid, &primary), 0);

    QByteArray received;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // A terminal may deliver the word in pieces, so the search covers everything received so far.
    // The steady clock keeps the deadline unaffected by changes to the system time.
    while (!received.contains("bootstrapped") && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{primary, POLLIN, 0};
        // A timeout or an interrupted poll just leads back to the loop condition, so the deadline
        // is checked about once a second even when nothing arrives.
        if (::poll(&readable, 1, 1000) <= 0) continue;
        char buffer[256];
        const ssize_t count = ::read(primary, buffer, sizeof buffer);
        // Interrupted or not-ready reads are retried; other errors end the loop. On Linux, reading
        // the primary side after the child has closed its side fails with EIO, so that is an
        // ordinary way to finish.
        if (count > 0) received.append(buffer, count);
        else if (count == 0 || (errno != EINTR && errno != EAGAIN)) break;
    }
    EXPECT_TRUE(received.contains("bootstrapped")) << received.toStdString();
    int status = 0;
    // Collects the child so that no zombie is left, and gives the exit status of the echo program
    // that took the bootstrap's place.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::close(primary);

    std::vector<std::string> missing{ORVANE_EXECUTABLE_PATH, "terminal-bootstrap", "/nonexistent/program"};
    std::vector<char *> missingArgv = vectorOf(missing);
    // The bootstrap itself starts, but the program it should become does not exist. The caller
    // gets that error number as the return value instead of a process that dies shortly
    // afterwards.
    EXPECT_EQ(orvane_spawn_pty(ORVANE_EXECUTABLE_PATH, missingArgv.data(), envp.data(), "/", 80, 24, &pid, &primary), ENOENT);
}
