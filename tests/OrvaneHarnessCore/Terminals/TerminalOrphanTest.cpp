// What a killed instance leaves of its terminals, and the next launch's reaper.
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

#include "ReaperSupport.h"
#include "TerminalSessionSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>

using namespace orvane;
using namespace terminaltest;

TEST(TerminalOrphans, AKilledInstanceLeavesItsTerminalToTheReaper)
{
    Folder folder;
    const QString ledgers = folder.makeFolder(QStringLiteral("owned-processes"));
    const Finished helper = run(QStringLiteral(TERMINAL_ORPHAN_HELPER_PATH), {ledgers, orvanePath, folder.path()},
                                folder.path(), terminalEnvironment(folder.path()));
    EXPECT_EQ(helper.status, 128 + SIGKILL) << helper.err.toStdString();
    const QList<QByteArray> words = helper.out.trimmed().split(' ');
    ASSERT_EQ(words.size(), 3) << helper.out.toStdString();
    ASSERT_EQ(words[0], QByteArray("listed"));
    const pid_t first = words[1].toInt();
    const pid_t second = words[2].toInt();
    // Both ignored the hang-up of the closed terminal and run on.
    EXPECT_TRUE(running(first));
    EXPECT_TRUE(running(second));
    ASSERT_EQ(QDir(ledgers).entryList(QDir::Files).size(), 1);

    const OwnedProcessReaper::Report report = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane"))).reap();
    EXPECT_EQ(report.stopped.size(), 2u);
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(running(first));
    EXPECT_FALSE(running(second));
    EXPECT_TRUE(QDir(ledgers).entryList(QDir::Files).isEmpty());
}

// A job whose parent exited before any sample saw it: the ledger names the terminal's session from the
// start, so the reaper finds the job however soon after it started its owner was killed.
TEST(TerminalOrphans, AJobThatLeftItsParentIsReapedWhenItsOwnerWasKilledAtAnyMoment)
{
    for (const int delay : {0, 50, 1000}) {
        SCOPED_TRACE(delay);
        Folder folder;
        const QString ledgers = folder.makeFolder(QStringLiteral("owned-processes"));
        const Finished helper = run(QStringLiteral(TERMINAL_ORPHAN_HELPER_PATH),
                                    {ledgers, orvanePath, folder.path(), QStringLiteral("job"), QString::number(delay)}, folder.path(),
                                    terminalEnvironment(folder.path()));
        EXPECT_EQ(helper.status, 128 + SIGKILL) << helper.err.toStdString();
        const pid_t job = contents(folder.path() + QStringLiteral("/job.pid")).trimmed().toInt();
        ASSERT_GT(job, 0);
        orvane_process_identity identity{};
        ASSERT_EQ(orvane_process_identify(job, &identity), 0);
        ASSERT_EQ(orvane_process_matches(identity), 1) << "the job outlives its terminal's hang-up";

        const OwnedProcessReaper::Report report = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane"))).reap();
        EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
        const bool stopped = std::any_of(report.stopped.cbegin(), report.stopped.cend(), [&](const ProcessRecord &record) { return record.pid == job; });
        EXPECT_TRUE(stopped);
        EXPECT_EQ(orvane_process_matches(identity), 0);
        EXPECT_TRUE(QDir(ledgers).entryList(QDir::Files).isEmpty());
        if (orvane_process_matches(identity) == 1) orvane_process_signal(SIGKILL, identity);
    }
}

TEST(TerminalOrphans, AFailureToCloseTheStatusPipeOnExecIsReported)
{
    // Without descriptor 3 the first step fails: the child reports it instead of running the command.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(3);
        char program[] = "/bin/true";
        char *arguments[] = {program, nullptr};
        ::_exit(orvane_pty_child_exec(program, arguments));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EBADF);
}
