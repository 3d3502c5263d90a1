/*
 * Checks that OwnedBuildProcesses finds the process tree below a root pid, remembers it between
 * readings of the process table and stops it. The trees come from a helper that forks, detaches or
 * waits as its arguments say and prints the pids it creates. Tests turn those pids into identities
 * while the processes still run, then compare them with known() or ask after stopAll() whether
 * they still match. Comparisons use sorted keys, so the order in which processes are found or
 * print their lines has no effect.
 */
#include "OrvaneHarnessCore/Process/OwnedBuildProcesses.h"

#include "ChildProcess.h"
#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Process/ProcessRecord.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>

using orvane::OwnedBuildProcesses;
using orvane::ProcessCleanupError;
using orvane::ProcessRecord;

namespace {

// The process must still exist. A failure is recorded without ending the test, and the caller then
// receives whatever the identity holds, zeroed at the start.
orvane_process_identity identityOf(pid_t pid)
{
    orvane_process_identity identity{};
    EXPECT_EQ(orvane_process_identify(pid, &identity), 0);
    return identity;
}

// Sorting makes two lists equal whatever order they were collected in. Repeats are kept, so a
// process listed twice would fail a comparison.
QStringList keys(const std::vector<orvane_process_identity> &identities)
{
    QStringList list;
    for (const orvane_process_identity &identity : identities) list.push_back(ProcessRecord(identity, {}).key());
    list.sort();
    return list;
}

QStringList keysOf(std::initializer_list<orvane_process_identity> identities)
{
    return keys(std::vector<orvane_process_identity>(identities));
}

// Each process has a directory in /proc named after its pid; entries such as "self" or "sys" do
// not convert to a number and are left out.
int processesInProc()
{
    int count = 0;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        name.toInt(&number);
        if (number) ++count;
    }
    return count;
}

// Returns -1 when the process is gone.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = stat.readAll();
    // The command name stands in parentheses and may itself contain spaces or ")", so the fields
    // are counted from the last one. For "12 (a) b) S 7 1" the rest is "S 7 1", whose second
    // field, 7, is the parent.
    const qsizetype close = text.lastIndexOf(')');
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : -1;
}

} // namespace

TEST(OwnedBuildProcesses, StartsWithTheIdentifiedRoot)
{
    ChildProcess child({"wait-forever"});
    const OwnedBuildProcesses tree(child.pid());
    EXPECT_EQ(keys(tree.known()), keysOf({identityOf(child.pid())}));
}

TEST(OwnedBuildProcesses, AProcessThatCannotBeIdentifiedFailsTheStart)
{
    try {
        OwnedBuildProcesses tree(2147483647); // above any pid the kernel hands out
        FAIL() << "no error";
    } catch (const ProcessCleanupError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Cannot identify the spawned build process (3)"));
    }
}

TEST(OwnedBuildProcesses, RefreshFindsEveryDescendant)
{
    ChildProcess child({"fork-chain", "2", "setsid-sleep", "wait-forever"});
    // The chain and the detached child print in any order.
    std::vector<orvane_process_identity> expected{identityOf(child.pid())};
    // Three pids are expected: two from the chain and one from the detached child. The labels are
    // ignored because the lines may come in any order.
    for (int line = 0; line < 3; ++line) {
        const auto labelled = child.readLabelledPid();
        ASSERT_TRUE(labelled.has_value());
        expected.push_back(identityOf(labelled->second));
    }
    OwnedBuildProcesses tree(child.pid());
    tree.collectDescendants();
    EXPECT_EQ(keys(tree.known()), keys(expected));
}

TEST(OwnedBuildProcesses, AnOrphanedGrandchildKnownFromAnEarlierRefreshIsStillStopped)
{
    ChildProcess child({"fork-chain", "2", "wait-forever"});
    const pid_t first = child.readPid("chain");
    const pid_t second = child.readPid("chain");
    ASSERT_TRUE(first > 0 && second > 0);
    // The two chain lines may arrive in either order, so the parent of each pid decides which
    // process is in the middle.
    const pid_t middle = parentOf(first) == child.pid() ? first : second;
    const pid_t grandchild = middle == first ? second : first;
    ASSERT_EQ(parentOf(grandchild), middle);
    // Taken while the process runs; a pid alone could later belong to a different process.
    const orvane_process_identity orphan = identityOf(grandchild);

    OwnedBuildProcesses tree(child.pid());
    tree.collectDescendants();
    ASSERT_EQ(tree.known().size(), 3u);

    // The middle process ends: walking down from the root no longer reaches the grandchild.
    ASSERT_TRUE(child.signalDescendant(middle, SIGKILL));
    ASSERT_TRUE(child.waitForDescendant(middle));
    // A new object knows only what the walk from the root gives, which shows that the older tree
    // can reach the orphan only through what it remembered.
    OwnedBuildProcesses fresh(child.pid());
    fresh.collectDescendants();
    EXPECT_EQ(keys(fresh.known()), keysOf({identityOf(child.pid())}));

    EXPECT_NO_THROW(tree.stopAll());
    EXPECT_EQ(orvane_process_matches(orphan), 0);
    const int status = child.wait();
    // Ending by SIGTERM shows that the root was asked to stop and did not have to be killed.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(OwnedBuildProcesses, StopAllOnEndedProcessesReturnsWithoutSignalling)
{
    // A zombie keeps its pid until its parent waits for it, while a reaped process has none; both
    // must count as ended.
    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "reaped" : "a zombie");
        ChildProcess child({"fork-sleep", "wait-forever"});
        const pid_t forked = child.readPid("child");
        ASSERT_GT(forked, 0);
        OwnedBuildProcesses tree(child.pid());
        tree.collectDescendants();
        ASSERT_EQ(tree.known().size(), 2u);
        ASSERT_TRUE(child.signalDescendant(forked, SIGKILL));
        ASSERT_TRUE(child.waitForDescendant(forked));
        ASSERT_TRUE(child.signal(SIGKILL));
        if (reaped) child.wait();
        else child.waitUntilEnded();

        EXPECT_NO_THROW(tree.stopAll());
        EXPECT_TRUE(tree.known().empty());
    }
}

TEST(OwnedBuildProcesses, StopAllStopsTheTreeAcrossGroupsAndSessions)
{
    ChildProcess child({"setsid-sleep", "fork-sleep", "wait-forever"});
    const pid_t detached = child.readPid("child");
    const pid_t forked = child.readPid("child");
    ASSERT_TRUE(detached > 0 && forked > 0);
    const orvane_process_identity all[] = {identityOf(child.pid()), identityOf(detached), identityOf(forked)};
    // collectDescendants() is deliberately not called here: stopAll() has to find the descendants
    // itself, even the one in another session.
    OwnedBuildProcesses tree(child.pid());

    EXPECT_NO_THROW(tree.stopAll());
    for (const orvane_process_identity &identity : all) EXPECT_EQ(orvane_process_matches(identity), 0) << identity.pid;
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

// The user's processes are read as /proc holds them, however many there are.
TEST(OwnedBuildProcesses, TreesAreFoundWhileTheUserHasMoreThan4096Processes)
{
    constexpr int crowdSize = 4200;
    ChildProcess crowd({"many-children", std::to_string(crowdSize), "wait-forever"});
    // However the test ends, the crowd reaps its own children before it ends.
    struct EndCrowd {
        // As a local declared after the crowd, this runs before the crowd's own destructor, and
        // also when an ASSERT leaves the test early.
        ChildProcess &crowd;
        ~EndCrowd()
        {
            crowd.signal(SIGTERM);
            crowd.wait();
        }
    } endCrowd{crowd};
    ASSERT_EQ(crowd.readLine(120000), "children " + std::to_string(crowdSize));
    // Confirms the premise: with fewer processes the rest would pass without testing the large
    // listing.
    ASSERT_GT(processesInProc(), 4096);

    // A small tree beside the crowd: its listing must not fail for the crowd's sake.
    ChildProcess child({"fork-sleep", "wait-forever"});
    const pid_t grandchild = child.readPid("child");
    ASSERT_GT(grandchild, 0);
    OwnedBuildProcesses tree(child.pid());
    EXPECT_NO_THROW(tree.collectDescendants());
    EXPECT_EQ(keys(tree.known()), keysOf({identityOf(child.pid()), identityOf(grandchild)}));

    // The crowd itself, given room for it.
    const orvane_process_identity seed = identityOf(crowd.pid());
    // Room for 8400 entries, while 4201 are expected: the 4200 children and the seed itself. The
    // last call offers 4200 places, one too few.
    std::vector<orvane_process_identity> listed(2 * crowdSize);
    EXPECT_EQ(orvane_list_user_processes(&seed, 1, listed.data(), int(listed.size())), crowdSize + 1);
    // Too little room is still an overflow.
    EXPECT_EQ(orvane_list_user_processes(&seed, 1, listed.data(), crowdSize), -EOVERFLOW);
}

TEST(OwnedBuildProcesses, AReadingTakenBeforeATreeStartedKeepsItsRootAndAShareableReadingIsShared)
{
    // Terminals sample from one shared reading, which can predate a terminal that just started.
    const auto earlier = orvane::ProcessTable::scan();
    // Started after the earlier reading, which therefore contains neither this process nor its
    // grandchild.
    ChildProcess child({"fork-chain", "1", "wait-forever"});
    const pid_t grandchild = child.readPid("chain");
    ASSERT_GT(grandchild, 0);
    OwnedBuildProcesses tree(child.pid());
    // The root is missing from this reading only because the reading is older, so it must be kept.
    // Dropping it would lose a tree that has just started.
    tree.collectDescendants(*earlier);
    EXPECT_EQ(keys(tree.known()), keysOf({identityOf(child.pid())}));
    // A later reading finds the descendants it could not know of.
    tree.collectDescendants(*orvane::ProcessTable::scan());
    EXPECT_EQ(keys(tree.known()), keysOf({identityOf(child.pid()), identityOf(grandchild)}));

    // A process that ended before the reading is dropped.
    ChildProcess ended({"wait-forever"});
    OwnedBuildProcesses gone(ended.pid());
    ::kill(ended.pid(), SIGKILL);
    ended.wait();
    // The root is missing here too, but this reading was taken after the process ended, so the
    // absence means that it is gone.
    gone.collectDescendants(*orvane::ProcessTable::scan());
    EXPECT_TRUE(gone.known().empty());

    // An hour's allowance accepts an existing reading, so two calls give the same object. No
    // reading can have a negative age, so the last call must make a new one.
    const auto shared = orvane::ProcessTable::recent(std::chrono::hours(1));
    EXPECT_EQ(orvane::ProcessTable::recent(std::chrono::hours(1)), shared);
    EXPECT_NE(orvane::ProcessTable::recent(std::chrono::milliseconds(-1)), shared);
}
