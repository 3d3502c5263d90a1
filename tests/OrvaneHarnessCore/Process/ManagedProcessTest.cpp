#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/Pidfd.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <future>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

const QString helperPath = QStringLiteral(PROCESS_HELPER_PATH);

// Collects a child's output and lets a test wait for a line to appear.
class OutputRecorder {
public:
    ManagedProcess::Output handler()
    {
        return [this](const QString &stream, const QByteArray &chunk) {
            std::lock_guard lock(m_lock);
            (stream == QLatin1String("stdout") ? m_stdout : m_stderr).append(chunk);
            ++m_chunks;
            m_changed.notify_all();
        };
    }
    // Waits (bounded, only so a broken test ends) until stdout holds `text`.
    bool waitFor(const QByteArray &text)
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, 20s, [&] { return m_stdout.contains(text); });
    }
    QByteArray out() const
    {
        std::lock_guard lock(m_lock);
        return m_stdout;
    }
    QByteArray err() const
    {
        std::lock_guard lock(m_lock);
        return m_stderr;
    }
    // The pid after "<label> " in the output.
    pid_t pidAfter(const QByteArray &label)
    {
        EXPECT_TRUE(waitFor(label + ' '));
        const QByteArray text = out();
        const qsizetype at = text.indexOf(label + ' ');
        const qsizetype end = text.indexOf('\n', at);
        if (end < 0) waitFor(text.mid(at) + '\n');
        const QByteArray full = out();
        return full.mid(at + label.size() + 1, full.indexOf('\n', at) - at - label.size() - 1).toInt();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_stdout, m_stderr;
    int m_chunks = 0;
};

// The helper program under another name, so the role taken from the file name can be chosen.
class NamedHelper {
public:
    explicit NamedHelper(const QString &name) : m_path(m_dir.filePath(name)) { QFile::link(helperPath, m_path); }
    const QString &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

struct LogCapture {
    LogCapture()
    {
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.process")) return;
            std::lock_guard lock(mutex);
            lines.push_back(line);
        });
    }
    ~LogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }
    QStringList matching(const QString &part)
    {
        std::lock_guard lock(mutex);
        return lines.filter(part);
    }
    std::mutex mutex;
    QStringList lines;
};

std::shared_ptr<ManagedProcess> startHelper(const QStringList &steps, OutputRecorder &recorder,
                                            ManagedProcess::StopTimings timings = ManagedProcess::StopTimings(),
                                            const QString &executable = helperPath,
                                            QMap<QString, QString> environment = {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}})
{
    return ManagedProcess::start(executable, steps, QDir::tempPath(), environment, recorder.handler(), timings);
}

bool gone(const orvane_process_identity &identity)
{
    return orvane_process_matches(identity) == 0;
}

orvane_process_identity identify(pid_t pid)
{
    orvane_process_identity identity{};
    EXPECT_EQ(orvane_process_identify(pid, &identity), 0);
    return identity;
}

// Stops a broken test instead of hanging it; never a measure of speed.
constexpr auto processBound = 20s;

// Polls (bounded, only so a broken test ends) until the condition holds.
bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + processBound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The state letter of /proc/<pid>/stat ('Z' for a zombie), or 0 when there is no such process.
char processState(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

bool sameProcess(const orvane_process_identity &a, const orvane_process_identity &b)
{
    return a.pid == b.pid && a.start_seconds == b.start_seconds && a.start_microseconds == b.start_microseconds;
}

// A process that is not our child, held through a pidfd so signalling it never reaches a reused pid;
// killed when the holder ends.
class HeldProcess {
public:
    explicit HeldProcess(pid_t pid) : m_pidfd(pid > 0 ? pidfdOpen(pid) : -1) {}
    ~HeldProcess()
    {
        if (m_pidfd < 0) return;
        pidfdSendSignal(m_pidfd, SIGKILL);
        ::close(m_pidfd);
    }
    HeldProcess(const HeldProcess &) = delete;
    HeldProcess &operator=(const HeldProcess &) = delete;
    bool held() const { return m_pidfd >= 0; }
    void signal(int signal) const { pidfdSendSignal(m_pidfd, signal); }

private:
    int m_pidfd;
};


} // namespace

TEST(ManagedProcess, ExitResultsAndOutputStreams)
{
    struct Row {
        QStringList steps;
        int status;
    };
    const Row rows[] = {
        {{QStringLiteral("exit"), QStringLiteral("3")}, 3},
        {{QStringLiteral("print"), QStringLiteral("hi"), QStringLiteral("exit"), QStringLiteral("0")}, 0},
        {{QStringLiteral("raise"), QStringLiteral("TERM")}, 128 + SIGTERM},
        {{QStringLiteral("raise"), QStringLiteral("KILL")}, 128 + SIGKILL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.steps.join(QLatin1Char(' ')).toStdString());
        OutputRecorder recorder;
        auto process = startHelper(row.steps, recorder);
        EXPECT_EQ(process->wait(30), row.status);
        EXPECT_TRUE(process->hasFinished());
        EXPECT_EQ(process->exitStatus(), row.status);
        EXPECT_EQ(process->runningReaders(), 0);
    }
}

TEST(ManagedProcess, DeliversEveryByteWhileBoundedOutputKeepsOneMebibyte)
{
    BoundedOutput bounded;
    QByteArray all;
    std::mutex lock;
    auto process = ManagedProcess::start(helperPath, {QStringLiteral("bytes"), QStringLiteral("3145728"), QStringLiteral("ebytes"), QStringLiteral("10")},
                                         QDir::tempPath(), {}, [&](const QString &stream, const QByteArray &chunk) {
                                             if (stream != QLatin1String("stdout")) return;
                                             EXPECT_LE(chunk.size(), 65536);
                                             bounded.append(chunk);
                                             std::lock_guard guard(lock);
                                             all.append(chunk);
                                         });
    EXPECT_EQ(process->wait(60), 0);
    ASSERT_EQ(all.size(), 3145728);
    for (qsizetype i = 0; i < all.size(); i += 4099) ASSERT_EQ(all[i], static_cast<char>('a' + (i % 65536) % 26));
    EXPECT_EQ(bounded.data().size(), BoundedOutput::limit);
    EXPECT_EQ(bounded.data(), all.left(BoundedOutput::limit));
}

TEST(BoundedOutput, ReplacesInvalidUtf8AndDropsWhatDoesNotFit)
{
    BoundedOutput output;
    output.append(QByteArray("ok \xff!"));
    EXPECT_EQ(output.text(), QStringLiteral("ok \uFFFD!"));
    output.append(QByteArray(BoundedOutput::limit, 'x'));
    output.append(QByteArray("late"));
    EXPECT_EQ(output.data().size(), BoundedOutput::limit);
    EXPECT_TRUE(output.data().startsWith("ok \xff!xx"));
}

TEST(ManagedProcess, ChildSeesExactlyTheGivenEnvironmentAndOnlyStandardDescriptors)
{
    OutputRecorder recorder;
    const QMap<QString, QString> environment{{QStringLiteral("ZED"), QStringLiteral("last")},
                                             {QStringLiteral("ALPHA"), QStringLiteral("a=b c")},
                                             {QStringLiteral("MIDDLE"), QString()}};
    auto process = startHelper({QStringLiteral("env"), QStringLiteral("print"), QStringLiteral("--"), QStringLiteral("fds")}, recorder,
                               {}, helperPath, environment);
    EXPECT_EQ(process->wait(30), 0);
    EXPECT_EQ(recorder.out(), QByteArray("ALPHA=a=b c\nMIDDLE=\nZED=last\n--\n0\n1\n2\n"));
}

TEST(ManagedProcess, WritesInputUntilItIsClosed)
{
    OutputRecorder recorder;
    auto process = startHelper({QStringLiteral("cat")}, recorder);
    process->write("echo me\n");
    EXPECT_TRUE(recorder.waitFor("echo me\n"));
    process->closeInput();
    process->closeInput();
    EXPECT_EQ(testing_support::harnessErrorText([&] { process->write("more"); }), QStringLiteral("Process input is closed"));
    EXPECT_EQ(process->wait(30), 0);
}

TEST(ManagedProcess, WritingToAnExitedChildFailsWithoutEndingTheApplication)
{
    OutputRecorder recorder;
    auto process = startHelper({QStringLiteral("exit"), QStringLiteral("0")}, recorder);
    EXPECT_EQ(process->wait(30), 0);
    EXPECT_NE(testing_support::harnessErrorText([&] { process->write(QByteArray(100000, 'x')); }), QStringLiteral("<no error>"));
}

TEST(ManagedProcess, StopKillsAChildThatIgnoresTerminateWithItsWholeGroup)
{
    OutputRecorder recorder;
    auto process = startHelper({QStringLiteral("ignore"), QStringLiteral("TERM"), QStringLiteral("fork-sleep"), QStringLiteral("wait-forever")}, recorder);
    const auto grandchild = identify(recorder.pidAfter("child"));
    const auto child = identify(process->pid());
    const auto began = std::chrono::steady_clock::now();
    process->stop();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(process->hasFinished());
    EXPECT_EQ(process->exitStatus(), 128 + SIGKILL);
    // SIGKILL comes only after the one-second terminate grace has run out.
    EXPECT_GE(took, 900ms);
    EXPECT_TRUE(gone(child));
    // Signalled with its group, the grandchild ends once it is scheduled.
    EXPECT_TRUE(testing_support::spinUntil([&] { return gone(grandchild); }));
}

// A child asks to be ended with the thread that started it: the kernel's death signal follows that
// thread, so one started straight from a thread that then ends goes with it, while every child of a
// managed process starts from the spawn thread, which lasts as long as the application.
TEST(ManagedProcess, ChildrenEndWithTheApplicationNotWithTheThreadThatStartedThem)
{
    // Gone from the task list once it has fully ended, which is after its children got their signal.
    const auto threadGone = [](pid_t thread) { return !QFileInfo::exists(QStringLiteral("/proc/self/task/%1").arg(thread)); };
    QByteArray executable = helperPath.toUtf8();
    QByteArray step = "wait-forever";
    char *argv[] = {executable.data(), step.data(), nullptr};
    char *envp[] = {nullptr};
    pid_t direct = 0;
    int fds[3] = {-1, -1, -1};
    pid_t starter = 0;
    std::thread([&] {
        starter = static_cast<pid_t>(::gettid());
        EXPECT_EQ(orvane_spawn(argv[0], argv, envp, "/", &direct, &fds[0], &fds[1], &fds[2]), 0);
    }).join();
    for (const int fd : fds) {
        if (fd >= 0) ::close(fd);
    }
    ASSERT_GT(direct, 0);
    ASSERT_TRUE(eventually([&] { return threadGone(starter); }));
    int status = 0;
    ASSERT_TRUE(eventually([&] { return ::waitpid(direct, &status, WNOHANG) == direct; })) << "the child outlived the thread that started it";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;

    OutputRecorder recorder;
    std::shared_ptr<ManagedProcess> managed;
    std::thread([&] {
        starter = static_cast<pid_t>(::gettid());
        managed = startHelper({QStringLiteral("cat")}, recorder);
    }).join();
    ASSERT_TRUE(managed);
    ASSERT_TRUE(eventually([&] { return threadGone(starter); }));
    managed->write("still here\n");
    EXPECT_TRUE(recorder.waitFor("still here\n"));
    EXPECT_FALSE(managed->hasFinished());
    managed->closeInput();
    EXPECT_EQ(managed->wait(20), 0);
}

TEST(ManagedProcess, BuildsAreInterruptedFirst)
{
    NamedHelper xcodebuild(QStringLiteral("xcodebuild"));
    OutputRecorder recorder;
    ManagedProcess::StopTimings timings;
    timings.interruptGrace = 300ms;
    // The child ends at SIGTERM, once it is scheduled: a busy machine may take a while, and a shorter grace
    // would kill it before.
    timings.terminateGrace = std::chrono::milliseconds(processBound);
    // The child holds SIGTERM until it has taken SIGINT, so a SIGTERM that comes before it is scheduled
    // waits for it; without a SIGINT it holds it for good and is killed.
    auto process = startHelper({QStringLiteral("hold"), QStringLiteral("TERM"), QStringLiteral("hold"), QStringLiteral("INT"), QStringLiteral("print"),
                                QStringLiteral("ready"), QStringLiteral("await"), QStringLiteral("INT"), QStringLiteral("release"), QStringLiteral("TERM"),
                                QStringLiteral("wait-forever")},
                               recorder, timings, xcodebuild.path());
    EXPECT_EQ(process->role(), QStringLiteral("xcodebuild"));
    ASSERT_TRUE(recorder.waitFor("ready\n"));
    process->stop();
    EXPECT_TRUE(recorder.waitFor("signal 2\n")) << recorder.out().toStdString();
    EXPECT_EQ(process->exitStatus(), 128 + SIGTERM);
}

TEST(ManagedProcess, StopOnAFinishedChildOnlyClosesInput)
{
    OutputRecorder recorder;
    auto process = startHelper({QStringLiteral("exit"), QStringLiteral("4")}, recorder);
    EXPECT_EQ(process->wait(30), 4);
    process->stop();
    EXPECT_EQ(process->exitStatus(), 4);
    EXPECT_EQ(testing_support::harnessErrorText([&] { process->write("x"); }), QStringLiteral("Process input is closed"));
    // A finished child's status wins even over a cancelled flag or a spent time limit.
    platform::Cancellation cancelled;
    cancelled.cancel();
    EXPECT_EQ(process->wait(0, cancelled), 4);
}

TEST(ManagedProcess, ZeroTimeoutStopsTheGroupAndFails)
{
    LogCapture log;
    OutputRecorder recorder;
    ManagedProcess::StopTimings timings;
    timings.terminateGrace = 200ms;
    auto process = startHelper({QStringLiteral("fork-sleep"), QStringLiteral("wait-forever")}, recorder, timings);
    const auto grandchild = identify(recorder.pidAfter("child"));
    EXPECT_EQ(testing_support::harnessErrorText([&] { process->wait(0); }), QStringLiteral("Process timed out after 0.0 seconds"));
    EXPECT_TRUE(testing_support::spinUntil([&] { return gone(grandchild); }));
    EXPECT_EQ(log.matching(QStringLiteral("timed out after 0.000 s; stopping it.")).size(), 1);
}

TEST(ManagedProcess, CancellationStopsTheChildAndFails)
{
    OutputRecorder recorder;
    auto process = startHelper({QStringLiteral("print"), QStringLiteral("ready"), QStringLiteral("wait-forever")}, recorder);
    ASSERT_TRUE(recorder.waitFor("ready\n"));
    platform::Cancellation cancellation;
    std::thread canceller([cancellation] {
        std::this_thread::sleep_for(20ms);
        cancellation.cancel();
    });
    EXPECT_EQ(testing_support::harnessErrorText([&] { process->wait(600, cancellation); }), QStringLiteral("Operation cancelled"));
    canceller.join();
    EXPECT_EQ(process->exitStatus(), 128 + SIGTERM);
}

TEST(ManagedProcess, MissingWorkingFolderFailsToStartAndRecordsNothing)
{
    QTemporaryDir ledgerFolder;
    auto ledger = OwnedProcessLedger::open(ledgerFolder.path());
    OwnedProcessLedger::setShared(ledger);
    const QByteArray before = [&] {
        QFile file(ledger->path());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    OutputRecorder recorder;
    const QString error = testing_support::harnessErrorText([&] {
        ManagedProcess::start(helperPath, {}, QStringLiteral("/nonexistent/folder"), {}, recorder.handler());
    });
    OwnedProcessLedger::setShared(nullptr);
    EXPECT_EQ(error, QStringLiteral("Cannot start %1: the folder “/nonexistent/folder” does not exist").arg(helperPath));
    // A missing program in a folder that exists is still told as such.
    EXPECT_EQ(testing_support::harnessErrorText([&] {
                  ManagedProcess::start(QStringLiteral("/nonexistent/program"), {}, QDir::tempPath(), {}, recorder.handler());
              }),
              QStringLiteral("Cannot start /nonexistent/program: No such file or directory"));
    QFile file(ledger->path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    ledger->close();
}

TEST(ManagedProcess, LogsStartAndExitOnceExceptForGit)
{
    NamedHelper git(QStringLiteral("git"));
    {
        LogCapture log;
        OutputRecorder recorder;
        auto process = startHelper({QStringLiteral("print"), QStringLiteral("x")}, recorder);
        EXPECT_EQ(process->wait(30), 0);
        // The exit line is written by whichever background step ends last, which a busy machine may delay.
        for (int i = 0; i < 60'000 && log.matching(QStringLiteral("exited with status")).isEmpty(); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(log.matching(QStringLiteral("Started process-helper (pid %1) in ").arg(process->pid())).size(), 1);
        const QStringList exits = log.matching(QStringLiteral("exited with status"));
        ASSERT_EQ(exits.size(), 1);
        EXPECT_TRUE(exits[0].contains(QStringLiteral("process-helper (pid %1) exited with status 0 after ").arg(process->pid())));
        EXPECT_TRUE(exits[0].endsWith(QStringLiteral("; 2 bytes of output, 0 bytes of errors.")));
    }
    {
        LogCapture log;
        OutputRecorder recorder;
        auto process = startHelper({}, recorder, {}, git.path());
        EXPECT_EQ(process->role(), QStringLiteral("git"));
        EXPECT_EQ(process->wait(30), 0);
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(log.matching(QStringLiteral("pid %1").arg(process->pid())).isEmpty());
    }
}

TEST(ManagedProcess, RoleThroughXcrunIsTheToolName)
{
    NamedHelper xcrun(QStringLiteral("xcrun"));
    LogCapture log;
    OutputRecorder recorder;
    // The helper does not know "devicectl" and exits with 95; only the role and the summary matter here.
    auto process = startHelper({QStringLiteral("devicectl"), QStringLiteral("list"), QStringLiteral("devices")}, recorder, {}, xcrun.path());
    EXPECT_EQ(process->role(), QStringLiteral("devicectl"));
    EXPECT_EQ(process->wait(30), 95);
    EXPECT_EQ(log.matching(QStringLiteral("Started devicectl list devices (pid")).size(), 1);
}

TEST(ManagedProcess, CommandSummaryShowsOnlyWhatThePolicyAllows)
{
    struct Row {
        const char *role;
        QStringList arguments;
        const char *summary;
    };
    const Row rows[] = {
        {"xcodebuild",
         {"-workspace", "/p/App.xcworkspace", "-scheme", "App", "-destination", "id=ABC", "build"},
         "xcodebuild build -workspace App.xcworkspace -scheme App -destination id=ABC"},
        {"xcodebuild", {"-list", "-project", "/a/b/App.xcodeproj", "-json", "-scheme"}, "xcodebuild -list -project App.xcodeproj"},
        {"xcodebuild", {"clean", "build", "clean", "-scheme", "A", "-scheme", "B"}, "xcodebuild clean build clean -scheme A"},
        {"devicectl", {"device", "install", "app", "--device", "X", "/p/App.app"}, "devicectl device install app"},
        {"devicectl", {"list", "devices", "extra", "more"}, "devicectl list devices extra"},
        {"simctl", {"boot", "/path/x"}, "simctl boot"},
        {"swift", {"package", "resolve"}, "swift package resolve"},
        {"pod", {"install", "--repo-update"}, "pod install"},
        {"carthage", {"update", "now"}, "carthage update"},
        {"git", {"status"}, "git"},
        {"lldb-dap", {"--secret"}, "lldb-dap"},
        {"devicectl", {"1device"}, "devicectl"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.summary);
        EXPECT_EQ(ManagedProcess::commandSummary(QString::fromLatin1(row.role), row.arguments), QString::fromLatin1(row.summary));
    }
}

// When the kernel refuses the wait for a child that still runs, the child is not taken as ended, and a
// stop still reaches it. The helper refuses its own waits through a seccomp filter; see its header.
TEST(ManagedProcess, AFailedExitWaitDoesNotEndAChildThatStillRuns)
{
    OutputRecorder recorder;
    QMap<QString, QString> environment{{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    for (const char *name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (qEnvironmentVariableIsSet(name)) environment.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
    }
    const auto helper = ManagedProcess::start(QStringLiteral(EXIT_WAIT_HELPER_PATH), {helperPath}, QDir::tempPath(), environment, recorder.handler());
    EXPECT_EQ(helper->wait(120), 0) << recorder.out().constData() << recorder.err().constData();
    EXPECT_EQ(recorder.out(), "PASS\n") << recorder.err().constData();
}

TEST(ManagedProcess, NoOutputHandlerRunsAfterWaitHasThrown)
{
    ManagedProcess::StopTimings timings;
    timings.terminateGrace = 200ms;
    timings.outputGrace = 100ms;
    // Counted outside the frame the handler writes into, so a late call is seen even without the sanitizer.
    auto waitEnded = std::make_shared<std::atomic<bool>>(false);
    auto lateCalls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<ManagedProcess> process;
    pid_t escapedPid = -1;
    {
        // The caller's frame, captured by reference as a build captures its logs; it ends right after the wait.
        struct Frame {
            std::mutex lock;
            std::condition_variable changed;
            QByteArray out;
        } frame;
        process = ManagedProcess::start(
            helperPath, {QStringLiteral("escape-until"), QStringLiteral("HUP"), QStringLiteral("wait-forever")}, QDir::tempPath(), {},
            [&frame, waitEnded, lateCalls](const QString &, const QByteArray &chunk) {
                if (*waitEnded) ++*lateCalls;
                std::lock_guard guard(frame.lock);
                frame.out.append(chunk);
                frame.changed.notify_all();
            },
            timings);
        {
            std::unique_lock guard(frame.lock);
            ASSERT_TRUE(frame.changed.wait_for(guard, processBound, [&] { return frame.out.endsWith('\n'); }));
            ASSERT_TRUE(frame.out.startsWith("child "));
            escapedPid = frame.out.mid(6).trimmed().toInt();
        }
        EXPECT_EQ(testing_support::harnessErrorText([&] { process->wait(0.1); }), QStringLiteral("Process timed out after 0.1 seconds"));
        *waitEnded = true;
    }
    // The grandchild left the group, so the stop did not reach it, and it still holds both pipes. Told
    // to, it writes one more line and exits; only then do the readers reach the end of the output.
    const HeldProcess escaped(escapedPid);
    ASSERT_TRUE(escaped.held());
    escaped.signal(SIGHUP);
    EXPECT_TRUE(eventually([&] { return process->runningReaders() == 0; }));
    EXPECT_EQ(*lateCalls, 0);
    EXPECT_TRUE(process->hasFinished());
}

TEST(ManagedProcess, StopEndsAWriteTheChildNeverReads)
{
    OutputRecorder recorder;
    ManagedProcess::StopTimings timings;
    // The child ends at SIGTERM once it is scheduled, which a busy machine may delay; a stop that is not
    // held up returns as soon as it has ended.
    timings.terminateGrace = std::chrono::milliseconds(processBound);
    auto process = startHelper({QStringLiteral("await-full-stdin"), QStringLiteral("wait-forever")}, recorder, timings);
    const auto child = identify(process->pid());
    std::promise<QString> written;
    std::thread writer([&] { written.set_value(testing_support::harnessErrorText([&] { process->write(QByteArray(1 << 20, 'x')); })); });
    // Whatever happens below, the writer is let go before the test ends.
    struct Release {
        std::thread &writer;
        pid_t group;
        ~Release()
        {
            if (!writer.joinable()) return;
            ::kill(-group, SIGKILL);
            writer.join();
        }
    } release{writer, process->pid()};

    // The pipe is full, so the write is waiting for room the child never makes.
    ASSERT_TRUE(recorder.waitFor("full\n"));
    // On its own, stop() of a child that is no build blocks at most for its two graces, each polled; this
    // child ends at the first signal. A stop that is still busy once the whole escalation has passed
    // waits for something else: the write.
    const auto escalation = timings.terminateGrace + timings.killGrace + 2 * timings.poll;
    auto stopped = std::async(std::launch::async, [&] { process->stop(); });
    const bool returned = stopped.wait_for(escalation) == std::future_status::ready;
    if (!returned) ::kill(-process->pid(), SIGKILL); // ends the write, so the test ends
    stopped.wait();
    writer.join();
    EXPECT_TRUE(returned) << "stop() waited behind the write";
    EXPECT_TRUE(gone(child));
    EXPECT_EQ(process->exitStatus(), 128 + SIGTERM);
    EXPECT_EQ(written.get_future().get(), QStringLiteral("Process input is closed"));
}

TEST(ManagedProcess, AnExitedChildKeepsItsProcessNumberUntilTheStopSequenceEnds)
{
    OutputRecorder recorder;
    ManagedProcess::StopTimings timings;
    timings.terminateGrace = 50ms;
    timings.killGrace = 50ms;
    auto process = startHelper({QStringLiteral("escape-until"), QStringLiteral("HUP"), QStringLiteral("exit"), QStringLiteral("0")}, recorder,
                               timings);
    const HeldProcess escaped(recorder.pidAfter("child"));
    ASSERT_TRUE(escaped.held());
    ASSERT_TRUE(eventually([&] { return process->exitStatus().has_value(); }));
    EXPECT_EQ(process->exitStatus(), 0);

    // Its exit is known while a process outside its group keeps the output open: the child stays an
    // unreaped zombie, so its number, which is also its group's, cannot be given to another process.
    const pid_t pid = process->pid();
    EXPECT_EQ(processState(pid), 'Z');
    orvane_process_identity zombie{};
    ASSERT_EQ(orvane_process_identify(pid, &zombie), 0);
    EXPECT_FALSE(process->hasFinished());

    process->stop();
    // The group has had its signals; the child is reaped and its number free.
    orvane_process_identity after{};
    EXPECT_FALSE(orvane_process_identify(pid, &after) == 0 && sameProcess(after, zombie) && processState(pid) == 'Z');
    escaped.signal(SIGHUP);
    EXPECT_TRUE(eventually([&] { return process->hasFinished(); }));
}
