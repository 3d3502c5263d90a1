/*
 * Runs a helper process whose output goes to an OutputTerminal's device path and compares what the
 * output closure collected with the exact bytes expected. The usual course is to create a
 * Delivered sink, pass its closure to a terminal, start a Child on the terminal's path, wait for
 * it to exit, then call finish() and read the sink. The sink is created before the terminal
 * because the closure points back into it. Other tests compare the process's open descriptors
 * before and after, which shows leaks, or use up the free descriptors so that opening fails at a
 * chosen step.
 */
#include "OrvaneHarnessCore/Process/OutputTerminal.h"

#include "Platform/HarnessError.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

using orvane::OutputTerminal;
using platform::HarnessError;
using namespace std::chrono_literals;

namespace {

using testing_support::pollWhileProgressing;
using testing_support::processEventBound;

// What the terminal delivered; the output closure runs on the terminal's queue, the test reads it
// after finish() or under the lock.
struct Delivered {
    // Guards bytes and chunkSizes, which the closure changes on the terminal's queue while a test
    // may be polling size() from its own thread.
    std::mutex lock;
    QByteArray bytes;
    std::vector<qsizetype> chunkSizes;

    OutputTerminal::Output closure()
    {
        // Captures this, so the Delivered must neither move nor end before the terminal that holds
        // the closure.
        return [this](const QByteArray &chunk) {
            std::lock_guard guard(lock);
            bytes += chunk;
            chunkSizes.push_back(chunk.size());
        };
    }
    // Takes the lock so that a test can follow progress while chunks are still arriving.
    qsizetype size()
    {
        std::lock_guard guard(lock);
        return bytes.size();
    }
};

// This process's environment, except that a sanitized helper skips its leak check at exit: the check
// is not under test and would make every start several times slower.
std::vector<std::string> helperEnvironment()
{
    std::vector<std::string> result;
    // The bare name serves both as the prefix to search for and, when the variable is not set, as
    // the start of the new entry. An existing "ASAN_OPTIONS=verbosity=1" ends up as
    // "ASAN_OPTIONS=verbosity=1:detect_leaks=0"; without one the entry is
    // "ASAN_OPTIONS=detect_leaks=0".
    std::string sanitizerOptions = "ASAN_OPTIONS=";
    for (char **variable = environ; *variable; ++variable) {
        const std::string text = *variable;
        if (text.starts_with(sanitizerOptions)) sanitizerOptions = text + ":";
        else result.push_back(text);
    }
    result.push_back(sanitizerOptions + "detect_leaks=0");
    return result;
}

// The test helper with its standard output and error opened on a terminal's device path. Killed and
// reaped on destruction unless the test already reaped it.
class Child {
public:
    // The device is opened by a spawn action inside the new process, so this process holds no
    // descriptor of its own for it. Descriptor 2 is a duplicate of 1, which puts both streams into
    // the terminal in the order they are written.
    Child(const QString &terminalPath, const std::vector<std::string> &steps)
    {
        const QByteArray device = QFile::encodeName(terminalPath);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // O_NOCTTY keeps the terminal from becoming the helper's controlling terminal.
        posix_spawn_file_actions_addopen(&actions, 1, device.constData(), O_WRONLY | O_NOCTTY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> arguments{PROCESS_HELPER_PATH};
        arguments.insert(arguments.end(), steps.begin(), steps.end());
        std::vector<char *> argv;
        // argv points into the strings of arguments, so that vector must stay unchanged until
        // posix_spawn returns; envp depends on environment in the same way. Both arrays must end
        // with a null pointer.
        for (std::string &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = helperEnvironment();
        std::vector<char *> envp;
        for (std::string &variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        // posix_spawn returns the error number instead of setting errno. After a failure the pid
        // has no defined value, so it is put back to -1, which the destructor and waitExit() take
        // as no process.
        m_spawnError = posix_spawn(&m_pid, PROCESS_HELPER_PATH, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (m_spawnError != 0) m_pid = -1;
    }
    ~Child()
    {
        // This check matters beyond saving work: kill() with pid -1 would signal every process
        // this user may signal.
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        // Waits until the kill has taken effect, so neither a zombie nor a program still writing
        // to the terminal is left behind. A signal that interrupts the wait only restarts it.
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    int spawnError() const { return m_spawnError; }

    // Exit code, 128 + signal, or -1 when it did not end within the bound (it is then killed).
    int waitExit()
    {
        // waitpid has no timeout of its own, so the loop polls with WNOHANG, where a result of 0
        // means still running. When the bound passes, m_pid stays set and the destructor does the
        // killing.
        const auto deadline = std::chrono::steady_clock::now() + processEventBound;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                // Once reaped, the pid may be given to another process; clearing it keeps the
                // destructor from signalling that one. A second call then returns -1.
                m_pid = -1;
                // A program ended by SIGKILL, signal 9, gives 137.
                return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            }
            if (done < 0 && errno != EINTR) break;
            if (std::chrono::steady_clock::now() > deadline) break;
            std::this_thread::sleep_for(1ms);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_spawnError = 0;
};

// The bytes that the helper's "bytes" step is expected to write. The alphabet restarts at each
// multiple of 65536, which 26 does not divide: index 65535 gives 'p' (65535 % 26 is 15) and index
// 65536 gives 'a' again. A lost or repeated stretch therefore usually shows up as a break in the
// sequence.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i % 65536) % 26);
    return bytes;
}

// Lowers the open-file limit and takes every free descriptor below it except `spare` ones, so the
// next opens beyond those fail with "Too many open files".
class DescriptorShortage {
public:
    // Tests must check active() before relying on the shortage, since nothing is taken when the
    // limit cannot be lowered.
    explicit DescriptorShortage(int spare)
    {
        // The sanitizers check an object's type with descriptors of their own the first time they meet
        // it; meeting the error type once beforehand keeps that check from running short.
        {
            const HarnessError seen(QStringLiteral("seen"));
            EXPECT_FALSE(seen.description().isEmpty());
        }
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const std::set<int> open = testing_support::openDescriptors();
        // The limit is one above the highest number allowed. With 5 as the highest open descriptor
        // it becomes 22, which leaves 6 to 21 free as well as any gaps below. Only the soft limit
        // changes, so the destructor can raise it again without privileges.
        const rlim_t limit = static_cast<rlim_t>(open.empty() ? 0 : *open.rbegin()) + 17;
        const rlimit lowered{limit, m_saved.rlim_max};
        m_active = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        if (!m_active) return;
        // Takes gaps and high numbers alike until open() fails, so the exact number of free
        // descriptors need not be known.
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            m_fillers.push_back(fd);
        }
        // Descriptors are handed out lowest first, so the last ones taken are the highest free ones.
        for (int i = 0; i < spare && !m_fillers.empty(); ++i) {
            ::close(m_fillers.back());
            m_fillers.pop_back();
        }
    }
    // Gives back the fillers and the limit. The tests end this object's block before they compare
    // descriptors, or the fillers would count as leaks.
    ~DescriptorShortage()
    {
        for (int fd : m_fillers) ::close(fd);
        if (m_active) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    bool m_active = false;
    std::vector<int> m_fillers;
};

// Opens a terminal and lets it go at once. The text for a successful opening matches neither
// expected message, so a failed comparison shows directly that no error was thrown.
QString failureOfOpening()
{
    try {
        Delivered delivered;
        OutputTerminal terminal(delivered.closure());
    } catch (const HarnessError &error) {
        return error.description();
    }
    return QStringLiteral("(opened)");
}

} // namespace

TEST(OutputTerminal, PathIsARawPseudoTerminalSecondary)
{
    Delivered delivered;
    OutputTerminal terminal(delivered.closure());
    EXPECT_TRUE(terminal.path().startsWith(QStringLiteral("/dev/pts/"))) << terminal.path().toStdString();
    EXPECT_EQ(terminal.queue().label(), QStringLiteral("dev.orvane.output-terminal"));

    // The mode belongs to the terminal and not to one descriptor, so a fresh descriptor on the
    // path shows the attributes a program writing there would meet.
    const int fd = ::open(QFile::encodeName(terminal.path()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::isatty(fd));
    termios attributes{};
    ASSERT_EQ(::tcgetattr(fd, &attributes), 0);
    ::close(fd);
    // No echo, no line buffering, no signals from control characters and no extended input
    // processing.
    EXPECT_EQ(attributes.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    // With output processing on, the terminal could change bytes on their way, such as a line feed
    // into a carriage return and a line feed.
    EXPECT_EQ(attributes.c_oflag & OPOST, 0u);
    EXPECT_EQ(attributes.c_iflag & (ICRNL | IXON), 0u);
    // CSIZE is a mask of several bits, so the masked value is compared with CS8 instead of being
    // tested for non-zero.
    EXPECT_EQ(attributes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    terminal.finish();
}

TEST(OutputTerminal, BytesWrittenJustBeforeExitAreDeliveredByFinish)
{
    // 100 repetitions, ten terminals at a time, each finished on its own queue.
    constexpr int rounds = 10;
    constexpr int terminalsPerRound = 10;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        // These vectors are destroyed in reverse order: first the children, then the terminals,
        // and the sinks their closures point to last. The unique_ptrs keep each object's address
        // fixed while the vectors grow.
        std::vector<std::unique_ptr<Delivered>> delivered;
        std::vector<std::unique_ptr<OutputTerminal>> terminals;
        std::vector<std::unique_ptr<Child>> children;
        std::vector<QByteArray> expected;
        for (int i = 0; i < terminalsPerRound; ++i) {
            // Numbers run from 0 to 99 over the whole test; round 3, terminal 7 prints "last-37".
            // Output that reached the wrong sink would therefore not match.
            const std::string last = "last-" + std::to_string(round * terminalsPerRound + i);
            delivered.push_back(std::make_unique<Delivered>());
            terminals.push_back(std::make_unique<OutputTerminal>(delivered.back()->closure()));
            children.push_back(std::make_unique<Child>(terminals.back()->path(),
                                                       std::vector<std::string>{"ebytes", "5", "print", last}));
            ASSERT_EQ(children.back()->spawnError(), 0);
            expected.push_back(QByteArray("abcde") + QByteArray::fromStdString(last) + '\n');
        }
        // Every program must have ended before any terminal is finished, so that all its bytes are
        // already written.
        for (auto &child : children) ASSERT_EQ(child->waitExit(), 0);
        for (auto &terminal : terminals) terminal->queue().async([&terminal] { terminal->finish(); });
        // An empty block run with sync returns only after the finish() queued ahead of it, so the
        // sinks can then be read without their lock.
        for (auto &terminal : terminals) terminal->queue().sync([] {});
        for (int i = 0; i < terminalsPerRound; ++i) EXPECT_EQ(delivered[i]->bytes, expected[i]) << "terminal " << i;
    }
}

TEST(OutputTerminal, NewlineArrivesAsASingleLineFeed)
{
    Delivered delivered;
    OutputTerminal terminal(delivered.closure());
    Child child(terminal.path(), {"print", "one", "print", "two"});
    ASSERT_EQ(child.spawnError(), 0);
    ASSERT_EQ(child.waitExit(), 0);
    terminal.finish();
    EXPECT_EQ(delivered.bytes, QByteArray("one\ntwo\n"));
    EXPECT_FALSE(delivered.bytes.contains('\r'));
}

TEST(OutputTerminal, FinishRunsOnTheTerminalQueue)
{
    Delivered delivered;
    OutputTerminal terminal(delivered.closure());
    Child child(terminal.path(), {"print", "queued"});
    ASSERT_EQ(child.spawnError(), 0);
    ASSERT_EQ(child.waitExit(), 0);
    // Set only after finish() has returned on the queue. A finish() that waited for a further
    // block on its own queue would never get there.
    bool onQueue = false;
    terminal.queue().sync([&] {
        terminal.finish();
        onQueue = terminal.queue().isCurrent();
    });
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(delivered.bytes, QByteArray("queued\n"));
}

TEST(OutputTerminal, FinishTwiceDeliversNothingTheSecondTimeAndClosesNothingTwice)
{
    // Taken before anything is opened, so that the comparison at the end covers the terminal's
    // whole life, including its destructor.
    const std::set<int> before = testing_support::openDescriptors();
    std::vector<int> opened;
    {
        Delivered delivered;
        OutputTerminal terminal(delivered.closure());
        Child child(terminal.path(), {"print", "once"});
        ASSERT_EQ(child.spawnError(), 0);
        ASSERT_EQ(child.waitExit(), 0);
        terminal.finish();
        const QByteArray first = delivered.bytes;
        const std::size_t chunks = delivered.chunkSizes.size();
        EXPECT_EQ(first, QByteArray("once\n"));

        // Descriptors opened now may reuse the terminal's numbers; a second close would hit them.
        for (int i = 0; i < 4; ++i) opened.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        terminal.finish();
        EXPECT_EQ(delivered.bytes, first);
        EXPECT_EQ(delivered.chunkSizes.size(), chunks);
    }
    for (int fd : opened) {
        // F_GETFD fails on a closed descriptor and changes nothing on an open one. The check comes
        // after the terminal's destruction, so a close made there would be noticed too.
        EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "descriptor " << fd << " was closed by the terminal";
        ::close(fd);
    }
    EXPECT_EQ(testing_support::openDescriptors(), before);
}

TEST(OutputTerminal, ReleaseWithoutFinishClosesBothSides)
{
    const std::set<int> before = testing_support::openDescriptors();
    {
        Delivered delivered;
        OutputTerminal terminal(delivered.closure());
        EXPECT_GT(testing_support::openDescriptors().size(), before.size());
    }
    EXPECT_EQ(testing_support::openDescriptors(), before);
}

TEST(OutputTerminal, SeveralMebibytesArriveWholeAndInOrder)
{
    // An odd number of bytes, 4194427, so the data does not divide evenly into chunks of any even
    // size.
    constexpr qsizetype size = 4 * 1024 * 1024 + 123;
    Delivered delivered;
    OutputTerminal terminal(delivered.closure());
    Child child(terminal.path(), {"bytes", std::to_string(size), "print", "end"});
    ASSERT_EQ(child.spawnError(), 0);
    ASSERT_EQ(child.waitExit(), 0);
    terminal.finish();
    ASSERT_EQ(delivered.bytes.size(), size + 4);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
    EXPECT_TRUE(delivered.bytes.first(size) == pattern(size));
    EXPECT_EQ(delivered.bytes.last(4), QByteArray("end\n"));
    for (qsizetype chunk : delivered.chunkSizes) {
        EXPECT_GT(chunk, 0);
        EXPECT_LE(chunk, static_cast<qsizetype>(OutputTerminal::chunkBytes));
    }
}

TEST(OutputTerminal, FinishEndsWhileTheProgramKeepsWriting)
{
    Delivered delivered;
    // Declared outside the block so that the terminal goes first, while the program is still
    // writing.
    std::optional<Child> child;
    {
        OutputTerminal terminal(delivered.closure(), 10ms, 100ms);
        child.emplace(terminal.path(), std::vector<std::string>{"bytes", "100000000000"});
        ASSERT_EQ(child->spawnError(), 0);
        pollWhileProgressing([&] { return delivered.size() >= 1024 * 1024; }, [&] { return delivered.size(); });
        ASSERT_GE(delivered.size(), 1024 * 1024);
        terminal.finish();
        // How far the program got is unknown, so the check is that the received bytes form a
        // gapless beginning of the pattern, whatever their number.
        const QByteArray received = delivered.bytes;
        EXPECT_TRUE(received == pattern(received.size()));
    }
    // With the terminal gone the program's writes fail and it ends by itself.
    EXPECT_NE(child->waitExit(), -1);
}

TEST(OutputTerminal, FailureToOpenThePrimaryNamesTheReason)
{
    const std::set<int> before = testing_support::openDescriptors();
    QString message;
    {
        DescriptorShortage shortage(1); // room for the stop signal, none for the terminal
        ASSERT_TRUE(shortage.active());
        message = failureOfOpening();
    }
    EXPECT_EQ(message, QStringLiteral("Cannot open an output terminal: Too many open files"));
    EXPECT_EQ(testing_support::openDescriptors(), before);
}

TEST(OutputTerminal, FailureToOpenTheSecondaryNamesThePath)
{
    const std::set<int> before = testing_support::openDescriptors();
    QString message;
    {
        DescriptorShortage shortage(2); // room for the stop signal and the primary only
        ASSERT_TRUE(shortage.active());
        message = failureOfOpening();
    }
    // The number in the path depends on which pseudo terminals exist, so only its form is checked.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Cannot open output terminal /dev/pts/[0-9]+$")).match(message).hasMatch())
        << message.toStdString();
    EXPECT_EQ(testing_support::openDescriptors(), before);
}

TEST(OutputTerminal, FinishEndsWhileAFloodOutpacesASlowConsumer)
{
    // Each chunk takes the consumer a while, so the program refills the terminal before every read and
    // a drain never sees it empty.
    Delivered delivered;
    OutputTerminal::Output slow = [closure = delivered.closure()](const QByteArray &chunk) {
        closure(chunk);
        std::this_thread::sleep_for(2ms);
    };
    std::optional<Child> child;
    {
        OutputTerminal terminal(slow, 10ms, 100ms);
        child.emplace(terminal.path(), std::vector<std::string>{"bytes", "100000000000"});
        ASSERT_EQ(child->spawnError(), 0);
        pollWhileProgressing([&] { return delivered.size() >= 256 * 1024; }, [&] { return delivered.size(); });
        ASSERT_GE(delivered.size(), 256 * 1024);

        std::promise<void> finished;
        // finish() runs on a thread of its own so that the test can put a bound on it and report a
        // hang instead of hanging as well.
        std::thread finisher([&] {
            terminal.finish();
            finished.set_value();
        });
        const bool returned = finished.get_future().wait_for(processEventBound) == std::future_status::ready;
        if (!returned) child.reset(); // the flood ends with the program, and with it the drain
        // The thread uses terminal and finished by reference, so it must be joined before either
        // goes out of scope.
        finisher.join();
        EXPECT_TRUE(returned) << "finish() kept draining the flood";
        std::lock_guard guard(delivered.lock);
        EXPECT_TRUE(delivered.bytes == pattern(delivered.bytes.size()));
    }
    // Empty when the program had to be killed above to end the flood.
    if (child) {
        EXPECT_NE(child->waitExit(), -1);
    }
}
