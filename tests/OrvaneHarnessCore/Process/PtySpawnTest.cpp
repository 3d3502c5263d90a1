#include "OrvaneHarnessCore/Process/OwnedBuildProcesses.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <stdlib.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

using testing_support::processEventBound;

// Children of this process, zombies included, over all its threads.
int childCount()
{
    int count = 0;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/children").arg(task));
        if (!file.open(QIODevice::ReadOnly)) continue;
        const QByteArray pids = file.readAll().simplified();
        if (!pids.isEmpty()) count += static_cast<int>(pids.count(' ')) + 1;
    }
    return count;
}

// A child on a pseudo-terminal; killed and reaped, and its primary closed, unless the test did so.
struct PtyChild {
    pid_t pid = -1;
    int primary = -1;

    PtyChild() = default;
    PtyChild(const PtyChild &) = delete;
    PtyChild &operator=(const PtyChild &) = delete;
    ~PtyChild()
    {
        if (primary >= 0) ::close(primary);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }

    // Exit code, 128 + signal, or -1 when it did not end within the bound (it is then killed).
    int waitExit()
    {
        const auto deadline = std::chrono::steady_clock::now() + processEventBound;
        while (pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                pid = -1;
                return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            }
            if (done < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

    // Reads the primary until the child's side is gone, or until `until` has arrived; the bound counts
    // from the last bytes read.
    QByteArray read(const QByteArray &until = {})
    {
        QByteArray received;
        auto deadline = std::chrono::steady_clock::now() + processEventBound;
        for (;;) {
            if (!until.isEmpty() && received.contains(until)) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd readable{primary, POLLIN, 0};
            const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            char buffer[4096];
            const ssize_t count = ::read(primary, buffer, sizeof buffer);
            if (count > 0) {
                received.append(buffer, count);
                deadline = std::chrono::steady_clock::now() + processEventBound;
                continue;
            }
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            break; // end of file, or EIO once every secondary descriptor is closed
        }
        return received;
    }
};

// The terminal turns "\n" into "\r\n"; lines without either.
QStringList linesOf(const QByteArray &output)
{
    QStringList lines = QString::fromUtf8(output).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

std::vector<char *> vectorOf(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (std::string &text : strings) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

struct Spawn {
    std::vector<std::string> environment{"PATH=/usr/bin:/bin"};
    std::string directory = "/";
    uint16_t columns = 80;
    uint16_t rows = 24;
    // How long the child has to report that its program started.
    int reportLimitMs = int(std::chrono::milliseconds(processEventBound).count());
};

// Starts `executable` with `arguments` (argv[0] included) on a new pseudo-terminal.
int spawnPty(const std::string &executable, std::vector<std::string> arguments, PtyChild &child, Spawn options = {})
{
    std::vector<char *> argv = vectorOf(arguments);
    std::vector<char *> envp = vectorOf(options.environment);
    return orvane_spawn_pty_within(executable.c_str(), argv.data(), envp.data(), options.directory.c_str(), options.columns,
                                   options.rows, options.reportLimitMs, &child.pid, &child.primary);
}

// The test helper run through the child step, with the given steps.
int spawnHelper(const std::vector<std::string> &steps, PtyChild &child, Spawn options = {})
{
    std::vector<std::string> arguments{PTY_BOOTSTRAP_PATH, PROCESS_HELPER_PATH};
    arguments.insert(arguments.end(), steps.begin(), steps.end());
    return spawnPty(PTY_BOOTSTRAP_PATH, arguments, child, std::move(options));
}

// Fields of /proc/<pid>/stat after the command name: state, ppid, pgrp, session, tty_nr, tpgid.
std::vector<long long> statFields(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray text = file.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    std::vector<long long> result;
    for (int i = 1; i < 6 && i < fields.size(); ++i) result.push_back(fields[i].toLongLong());
    return result;
}

} // namespace

TEST(PtySpawn, OutputOfTheStartedProgramArrivesOnThePrimary)
{
    PtyChild child;
    ASSERT_EQ(spawnHelper({"print", "hello", "print", "world"}, child), 0);
    EXPECT_GT(child.pid, 0);
    EXPECT_GE(child.primary, 0);
    EXPECT_TRUE(::fcntl(child.primary, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(child.primary, F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(linesOf(child.read()), (QStringList{QStringLiteral("hello"), QStringLiteral("world")}));
    EXPECT_EQ(child.waitExit(), 0);
}

TEST(PtySpawn, ProgramLeadsItsSessionWithTheTerminalAsControllingTerminal)
{
    PtyChild child;
    ASSERT_EQ(spawnHelper({"print", "ready", "wait-forever"}, child), 0);
    ASSERT_TRUE(child.read("ready\r\n").contains("ready"));

    char name[128] = {};
    ASSERT_EQ(::ptsname_r(child.primary, name, sizeof name), 0);
    struct stat device {};
    ASSERT_EQ(::stat(name, &device), 0);
    // tty_nr as /proc encodes a device number.
    const long long major = ::major(device.st_rdev);
    const long long minor = ::minor(device.st_rdev);
    const long long ttyNumber = (minor & 0xff) | (major << 8) | ((minor & ~0xffLL) << 12);

    const std::vector<long long> fields = statFields(child.pid);
    ASSERT_EQ(fields.size(), 5u);
    EXPECT_EQ(fields[1], child.pid) << "process group";
    EXPECT_EQ(fields[2], child.pid) << "session";
    EXPECT_EQ(fields[3], ttyNumber) << "controlling terminal";
    EXPECT_EQ(fields[4], child.pid) << "foreground process group of the terminal";

    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(child.pid)), QStringLiteral("/"));
}

TEST(PtySpawn, StartedProgramHoldsOnlyTheStandardDescriptors)
{
    PtyChild child;
    ASSERT_EQ(spawnHelper({"fds"}, child), 0);
    EXPECT_EQ(linesOf(child.read()), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(child.waitExit(), 0);
}

TEST(PtySpawn, ChildHoldsTheStatusDescriptorUntilItStartsItsProgram)
{
    // Started without the child step, the helper still holds the status descriptor; its exit closes it,
    // which reads as a start.
    PtyChild child;
    ASSERT_EQ(spawnPty(PROCESS_HELPER_PATH, {PROCESS_HELPER_PATH, "fds"}, child), 0);
    EXPECT_EQ(linesOf(child.read()),
              (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    EXPECT_EQ(child.waitExit(), 0);
}

TEST(PtySpawn, MissingProgramGivesItsErrorNumberAndLeavesNoChild)
{
    const std::set<int> descriptors = testing_support::openDescriptors();
    const int children = childCount();
    {
        PtyChild child;
        std::vector<std::string> arguments{PTY_BOOTSTRAP_PATH, "/nonexistent/orvane-program", "x"};
        EXPECT_EQ(spawnPty(PTY_BOOTSTRAP_PATH, arguments, child), ENOENT);
        child.pid = -1; // nothing to reap: the call reaped what it started
        child.primary = -1;
    }
    {
        PtyChild child;
        EXPECT_EQ(spawnPty("/nonexistent/orvane-bootstrap", {"/nonexistent/orvane-bootstrap"}, child), ENOENT);
        child.pid = -1;
        child.primary = -1;
    }
    EXPECT_EQ(childCount(), children);
    EXPECT_EQ(testing_support::openDescriptors(), descriptors);
}

TEST(PtySpawn, WindowSizeIsAsGiven)
{
    PtyChild child;
    Spawn options;
    options.columns = 132;
    options.rows = 43;
    ASSERT_EQ(spawnHelper({"wait-forever"}, child, options), 0);
    winsize size{};
    ASSERT_EQ(::ioctl(child.primary, TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, 132);
    EXPECT_EQ(size.ws_row, 43);
    EXPECT_EQ(size.ws_xpixel, 0);
    EXPECT_EQ(size.ws_ypixel, 0);
}

TEST(PtySpawn, EnvironmentIsExactlyTheGivenOne)
{
    PtyChild child;
    Spawn options;
    options.environment = {"ORVANE_ALPHA=1", "ORVANE_BETA=two words", "EMPTY="};
    ASSERT_EQ(spawnHelper({"env"}, child, options), 0);
    QStringList lines = linesOf(child.read());
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("EMPTY="), QStringLiteral("ORVANE_ALPHA=1"),
                                  QStringLiteral("ORVANE_BETA=two words")}));
    EXPECT_EQ(child.waitExit(), 0);
}

TEST(PtySpawn, ChildThatNeverReportsIsKilledAfterTheLimit)
{
    const int children = childCount();
    PtyChild child;
    Spawn options;
    options.reportLimitMs = 200;
    // The helper keeps the status descriptor open and never writes to it.
    EXPECT_EQ(spawnPty(PROCESS_HELPER_PATH, {PROCESS_HELPER_PATH, "wait-forever"}, child, options), ETIMEDOUT);
    child.pid = -1;
    child.primary = -1;
    EXPECT_EQ(childCount(), children);
}

namespace {

// A shell leading the session of a new pseudo-terminal that leaves two jobs behind whose parents have
// exited, so walking down from the shell no longer reaches them: one ignoring HUP and TERM, started
// by a subshell, and one ignoring HUP started by a shell of its own (a double fork). Both outlive the
// hang-up of their terminal.
struct SessionWithOrphans {
    QTemporaryDir folder;
    PtyChild shell;
    pid_t ignoring = 0;
    pid_t doubleForked = 0;

    SessionWithOrphans()
    {
        const std::string dir = folder.path().toStdString();
        const std::string script = "(trap '' HUP TERM; exec sleep 1000 & echo $! > '" + dir + "/ignoring'); "
                                   "sh -c 'trap \"\" HUP; sleep 1001 & echo $! > \"$1\"/double' sh '" + dir + "'; echo ready; exec sleep 2000";
        if (spawnPty(PTY_BOOTSTRAP_PATH, {PTY_BOOTSTRAP_PATH, "/bin/sh", "-c", script}, shell) != 0) return;
        if (!shell.read("ready").contains("ready")) return;
        ignoring = QByteArray(testing_support::readBytes(folder.filePath(QStringLiteral("ignoring")))).trimmed().toInt();
        doubleForked = QByteArray(testing_support::readBytes(folder.filePath(QStringLiteral("double")))).trimmed().toInt();
    }
    ~SessionWithOrphans()
    {
        for (const pid_t pid : {ignoring, doubleForked}) {
            orvane_process_identity identity{};
            if (pid > 0 && orvane_process_identify(pid, &identity) == 0) orvane_process_signal(SIGKILL, identity);
        }
    }
};

orvane_process_identity identified(pid_t pid)
{
    orvane_process_identity identity{};
    EXPECT_EQ(orvane_process_identify(pid, &identity), 0) << pid;
    return identity;
}

std::set<pid_t> sessionOf(const orvane_process_identity &leader, int *result = nullptr)
{
    std::vector<orvane_process_identity> listed(64);
    const int count = orvane_list_session_processes(leader, listed.data(), int(listed.size()));
    if (result) *result = count;
    std::set<pid_t> pids;
    for (int i = 0; i < count; ++i) pids.insert(listed[size_t(i)].pid);
    return pids;
}

} // namespace

TEST(SessionProcesses, EveryProcessOfTheSessionIsListedWhateverItsParent)
{
    SessionWithOrphans session;
    ASSERT_GT(session.ignoring, 0);
    ASSERT_GT(session.doubleForked, 0);
    EXPECT_NE(statFields(session.ignoring).at(0), session.shell.pid) << "the job's parent has exited";
    const orvane_process_identity leader = identified(session.shell.pid);
    EXPECT_EQ(sessionOf(leader), (std::set<pid_t>{session.shell.pid, session.ignoring, session.doubleForked}));

    // A recorded leader whose pid is now held by a later process: the session it led has ended, and the
    // one carrying its number now is another's.
    orvane_process_identity earlier = leader;
    ASSERT_GT(earlier.start_seconds, 0u);
    earlier.start_seconds -= 1;
    int result = -1;
    EXPECT_TRUE(sessionOf(earlier, &result).empty());
    EXPECT_EQ(result, 0);
    orvane_process_identity later = leader;
    later.start_seconds += 1000;
    EXPECT_TRUE(sessionOf(later).empty());

    std::vector<orvane_process_identity> one(1);
    EXPECT_EQ(orvane_list_session_processes(leader, one.data(), 1), -EOVERFLOW);

    // With the leader gone its jobs still carry the session.
    ASSERT_EQ(::kill(session.shell.pid, SIGKILL), 0);
    EXPECT_EQ(session.shell.waitExit(), 128 + SIGKILL);
    EXPECT_EQ(sessionOf(leader), (std::set<pid_t>{session.ignoring, session.doubleForked}));
}

TEST(SessionProcesses, AFollowedSessionIsStoppedWithTheTree)
{
    SessionWithOrphans session;
    ASSERT_GT(session.ignoring, 0);
    ASSERT_GT(session.doubleForked, 0);
    const orvane_process_identity ignoring = identified(session.ignoring);
    const orvane_process_identity doubleForked = identified(session.doubleForked);
    const auto pids = [](const orvane::OwnedBuildProcesses &tree) {
        std::set<pid_t> found;
        for (const orvane_process_identity &identity : tree.known()) found.insert(identity.pid);
        return found;
    };

    orvane::OwnedBuildProcesses tree(session.shell.pid, 300ms, 10ms);
    tree.collectDescendants();
    EXPECT_EQ(pids(tree), std::set<pid_t>{session.shell.pid}) << "parentage alone no longer reaches the jobs";
    tree.followSession(identified(session.shell.pid));
    tree.collectDescendants();
    EXPECT_EQ(pids(tree), (std::set<pid_t>{session.shell.pid, session.ignoring, session.doubleForked}));

    EXPECT_NO_THROW(tree.stopAll());
    EXPECT_EQ(orvane_process_matches(ignoring), 0);
    EXPECT_EQ(orvane_process_matches(doubleForked), 0);
    EXPECT_EQ(session.shell.waitExit(), 128 + SIGTERM);
}
