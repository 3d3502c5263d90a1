#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include "ChildProcess.h"
#include "PidfdRefusal.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <thread>

using orvane::LocalProcesses;

namespace {

const QString helperProgram = QStringLiteral(PROCESS_HELPER_PATH);

// Runs `body` in a child of this test whose kernel refuses pidfd_open with `error`, as a kernel before
// 5.3 (ENOSYS) or a container's seccomp profile (EPERM) does. The child's exit status is what `body`
// returns; 99 when pidfd_open could not be refused.
int withoutPidfds(int error, const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) ::_exit(testing_support::refusePidfdOpen(error) ? body() : 99);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits, within a generous bound, until the process has ended (a killed process ends once the kernel
// runs it, which a busy machine may delay).
bool endedInTime(const orvane_process_identity &identity)
{
    for (int i = 0; i < 6000 && orvane_process_matches(identity) == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return orvane_process_matches(identity) == 0;
}

} // namespace

TEST(LocalProcesses, ExecutableIsTheRunningProgram)
{
    ChildProcess child({"wait-forever"});
    const std::optional<QString> path = LocalProcesses::live().executable(child.pid());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QFileInfo(helperProgram).canonicalFilePath());
}

TEST(LocalProcesses, ExecutableMatchesResolvesSymbolicLinks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = folder.filePath(QStringLiteral("linked-helper"));
    ASSERT_TRUE(QFile::link(helperProgram, link));
    struct Row {
        const char *name;
        QString started;
        QString expected;
        bool matches;
    };
    const Row rows[] = {
        {"expected through a link", helperProgram, link, true},
        {"started through a link", link, helperProgram, true},
        {"the same path", helperProgram, helperProgram, true},
        {"another program", helperProgram, QStringLiteral("/bin/sh"), false},
        {"a missing file", helperProgram, folder.filePath(QStringLiteral("missing")), false},
    };
    const LocalProcesses processes = LocalProcesses::live();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChildProcess child({"wait-forever"}, row.started.toStdString());
        ASSERT_GT(child.pid(), 0);
        EXPECT_EQ(processes.executableMatches(child.pid(), row.expected), row.matches);
    }
}

TEST(LocalProcesses, AnEndedProcessNeverMatches)
{
    const LocalProcesses processes = LocalProcesses::live();
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "a zombie");
        ChildProcess child({"exit", "0"});
        if (reaped) child.wait();
        else child.waitUntilEnded();
        EXPECT_EQ(processes.executable(child.pid()), std::nullopt);
        EXPECT_FALSE(processes.executableMatches(child.pid(), helperProgram));
    }
}

TEST(LocalProcesses, KillReachesOnlyTheIdentifiedProcess)
{
    const LocalProcesses processes = LocalProcesses::live();
    {
        ChildProcess child({"wait-forever"});
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(child.pid(), &identity), 0);
        processes.kill(identity);
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    {
        ChildProcess child({"wait-forever"});
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(child.pid(), &identity), 0);
        identity.start_seconds += 1000;
        processes.kill(identity);
        // Ended by our TERM, not by a KILL sent before it.
        ASSERT_TRUE(child.signal(SIGTERM));
        const int status = child.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    }
}

// Where pidfds cannot be had, the kill still ends the process, and the group it leads with it (what it
// started), checked against the start time so that a number taken by another process is never hit.
TEST(LocalProcesses, WithoutPidfdsKillStillEndsTheProcessAndItsGroupButNeverAReusedNumber)
{
    const LocalProcesses processes = LocalProcesses::live();
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        // A program that leads its own group, with a child in that group.
        ChildProcess product({"fork-sleep", "wait-forever"});
        const pid_t started = product.readPid("child");
        ASSERT_GT(started, 0);
        orvane_process_identity identity{}, child{};
        ASSERT_EQ(orvane_process_identify(product.pid(), &identity), 0);
        ASSERT_EQ(orvane_process_identify(started, &child), 0);

        orvane_process_identity reused = identity;
        reused.start_seconds += 1000;
        EXPECT_EQ(withoutPidfds(refusal, [&] { return processes.kill(reused); }), 0);
        EXPECT_EQ(withoutPidfds(refusal, [&] { return orvane_process_signal(SIGKILL, reused); }), 0);
        EXPECT_EQ(orvane_process_matches(identity), 1) << "a number another process holds is never signalled";
        EXPECT_EQ(orvane_process_matches(child), 1);

        EXPECT_EQ(withoutPidfds(refusal, [&] { return processes.kill(identity); }), 0);
        ASSERT_TRUE(endedInTime(identity)) << "the kill did not end the program";
        const int status = product.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_TRUE(endedInTime(child)) << "the process it started in its group ended with it";
    }
    // The plain signal reaches the identified process alone.
    ChildProcess alone({"fork-sleep", "wait-forever"});
    const pid_t started = alone.readPid("child");
    orvane_process_identity identity{}, child{};
    ASSERT_EQ(orvane_process_identify(alone.pid(), &identity), 0);
    ASSERT_EQ(orvane_process_identify(started, &child), 0);
    EXPECT_EQ(withoutPidfds(ENOSYS, [&] { return orvane_process_signal(SIGKILL, identity); }), 0);
    ASSERT_TRUE(endedInTime(identity)) << "the signal did not end the program";
    const int status = alone.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(orvane_process_matches(child), 1);
}
