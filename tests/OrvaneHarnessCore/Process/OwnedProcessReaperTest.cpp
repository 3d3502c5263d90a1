/*
 * Checks what the reaper does with the ledger files it finds in a folder: which owners count as
 * gone, which processes get signals, and which files are removed. A typical test writes a ledger,
 * runs reap() once, compares the whole Report with an expected one, then looks at the signals sent
 * and at whether the file is still there. Some tests use real child processes and the live system
 * calls. The others replace those calls with an in-memory process table, so that errors, survivors
 * and reused pids can be set up exactly and waiting takes no real time. In both kinds the ledger
 * must be on disk before reap() runs.
 */
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include "ChildProcess.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "Platform/JsonWriter.h"
#include "ProcessRecordPrinter.h"
#include "TestSupport.h"
#include "ReaperSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

using orvane::OwnedProcessLedger;
using orvane::OwnedProcessReaper;
using orvane::ProcessRecord;
using Report = OwnedProcessReaper::Report;

namespace orvane {
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OwnedProcessReaper. Without it a failed comparison of two reports would print raw bytes instead
// of the records and issues that differ.
inline void PrintTo(const OwnedProcessReaper::Report &report, std::ostream *out)
{
    *out << "ledgers " << report.ledgers << ", skippedLiveOwners " << report.skippedLiveOwners << ", stopped [";
    for (const ProcessRecord &record : report.stopped) *out << ' ' << record.role.toStdString() << ' ' << record.key().toStdString();
    *out << " ], remaining [";
    for (const ProcessRecord &record : report.remaining) *out << ' ' << record.role.toStdString() << ' ' << record.key().toStdString();
    *out << " ], issues [" << report.issues.join(QStringLiteral(" | ")).toStdString() << ']';
}
} // namespace orvane

namespace {

// A short grace keeps the signal rounds quick; the processes here end at once on the signal that reaches them.
constexpr double shortGrace = 0.3;

// A failed ASSERT here records the failure and leaves this helper, but the calling test goes on.
// The file is closed when the function returns, so a reaper started afterwards reads the complete
// bytes.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Goes through the JSON conversion of OwnedProcessLedger::Contents, so these files keep to the
// format that the ledger code itself defines.
QByteArray ledgerBytes(const ProcessRecord &owner, const std::vector<ProcessRecord> &processes, const std::vector<ProcessRecord> &sessions = {})
{
    OwnedProcessLedger::Contents contents;
    contents.owner = owner;
    contents.processes = processes;
    contents.sessions = sessions;
    return platform::writeJson(nlohmann::json(contents));
}

// The test process is certain to be running, so a ledger that names it as owner has a live owner.
ProcessRecord thisProcess()
{
    return *ProcessRecord::current(QStringLiteral("Orvane"));
}

// An owner that no longer runs: the pid of a child that has exited, with a start time no process has.
ProcessRecord deadOwner()
{
    // Waiting first makes sure that the child has ended before its pid is used. The start time of
    // 1 second keeps the record from matching even if the system has already given that pid to
    // another process.
    ChildProcess gone({"exit", "0"});
    gone.wait();
    return ProcessRecord(gone.pid(), 1, 0, QStringLiteral("Orvane"));
}

// How a process of the fake table reacts.
struct FakeProcess {
    // Cleared by a signal that takes effect. From then on the process no longer matches and is
    // left out of both listings.
    bool running = true;
    // Affects SIGTERM alone; SIGKILL still ends the process unless unkillable is set as well.
    bool ignoresTerm = false;
    bool unkillable = false;
    // A positive errno value that the signal call returns. It is looked at before the signal takes
    // effect, so the process keeps running.
    int signalError = 0;
    // A positive errno value; matches returns it negated, which is how a failed check differs from
    // the answers 0 and 1.
    int checkError = 0;
    // Direct children, which collect follows recursively. They must not form a cycle, since a
    // cycle of running processes would recurse without end.
    std::vector<ProcessRecord> children = {};
};

// A process table in memory with a clock that only the reaper's sleeps advance.
struct FakeSystem {
    // Keyed by the record's key, which differs for two records with the same pid but different
    // start times. A record that was not added counts as not running.
    std::map<QString, FakeProcess> table;
    std::map<QString, std::vector<ProcessRecord>> sessions; // leader's key → the session's processes
    // The signal calls in the order they were made, including those that failed or found no
    // process.
    std::vector<std::pair<QString, int>> signals;
    double clock = 100.0;
    // Left empty, the boot time is unknown to the reaper.
    std::optional<double> boot;

    void add(const ProcessRecord &record, FakeProcess process = {}) { table[record.key()] = std::move(process); }

    // Walks depth first and lists a process before its children. A process that has ended cuts off
    // its branch, so its children are not reached through it. A process that is both a starting
    // record and a child of another comes out twice; the reaper has to remove such duplicates.
    void collect(const ProcessRecord &record, std::vector<ProcessRecord> &out) const
    {
        const auto found = table.find(record.key());
        if (found == table.end() || !found->second.running) return;
        out.push_back(ProcessRecord(record.identity(), QStringLiteral("descendant")));
        for (const ProcessRecord &child : found->second.children) collect(child, out);
    }

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the use of
    // the reaper that receives them. The tests declare the fake before the reaper for that reason.
    OwnedProcessReaper::System system()
    {
        OwnedProcessReaper::System system;
        // Answers 1 for running, 0 for gone and a negative errno for a failed check. An owner with
        // checkError EACCES (13) gives -13, whatever its running flag says.
        system.matches = [this](const ProcessRecord &record) {
            const auto found = table.find(record.key());
            if (found == table.end()) return 0;
            if (found->second.checkError) return -found->second.checkError;
            return found->second.running ? 1 : 0;
        };
        // The starting records are part of the result while they run, now with the role
        // "descendant" instead of their own.
        system.descendants = [this](const std::vector<ProcessRecord> &records) {
            std::vector<ProcessRecord> out;
            for (const ProcessRecord &record : records) collect(record, out);
            return out;
        };
        // The leader need not be running or even be in the table, because its key alone selects
        // the session. An unknown leader gets an empty session and so no members.
        system.sessionMembers = [this](const ProcessRecord &leader) {
            std::vector<ProcessRecord> out;
            for (const ProcessRecord &member : sessions[leader.key()]) {
                const auto found = table.find(member.key());
                if (found != table.end() && found->second.running) out.push_back(ProcessRecord(member.identity(), QStringLiteral("session")));
            }
            return out;
        };
        // The call is noted before the lookup, so tests also see attempts that had no effect. A
        // process missing from the table gives 0, as success does, and signals other than SIGTERM
        // and SIGKILL change nothing.
        system.signal = [this](const ProcessRecord &record, int signal) {
            signals.emplace_back(record.key(), signal);
            const auto found = table.find(record.key());
            if (found == table.end()) return 0;
            FakeProcess &process = found->second;
            if (process.signalError) return process.signalError;
            if ((signal == SIGTERM && !process.ignoresTerm) || (signal == SIGKILL && !process.unkillable))
                process.running = false;
            return 0;
        };
        // Sleeping and reading the uptime share one clock, so a grace period passes at once and
        // the time waited can be read from clock afterwards.
        system.sleep = [this](double seconds) { clock += seconds; };
        system.uptime = [this] { return clock; };
        system.bootTime = [this] { return boot; };
        return system;
    }
};

class OwnedProcessReaperTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps googletest from running the test body, so no test works with
    // a folder that could not be created.
    void SetUp() override { ASSERT_TRUE(temporary.isValid()); }

    QString folder() const { return temporary.path(); }
    QString file(const QString &name) const { return QDir(folder()).filePath(name); }

    // Used by tests with real child processes. The default owner is the test process, which plays
    // the running instance.
    OwnedProcessReaper reaper(std::optional<ProcessRecord> owner = thisProcess()) const
    {
        return testing_support::shortGraceReaper(folder(), std::move(owner), shortGrace);
    }

    QTemporaryDir temporary;
};

} // namespace

TEST(OwnedProcessReaperDefaults, LiveSystemAndTwoSecondsGrace)
{
    // A folder that does not exist lets reap() run against the live system without finding
    // anything to act on.
    const OwnedProcessReaper reaper(QStringLiteral("/nonexistent"), std::nullopt);
    EXPECT_EQ(reaper.grace, 2.0);
    EXPECT_TRUE(reaper.system.matches && reaper.system.descendants && reaper.system.sessionMembers && reaper.system.signal
                && reaper.system.sleep && reaper.system.uptime && reaper.system.bootTime);
    EXPECT_EQ(reaper.system.matches(thisProcess()), 1);
    EXPECT_TRUE(reaper.system.descendants({}).empty());
    EXPECT_EQ(reaper.reap(), Report());
}

TEST_F(OwnedProcessReaperTest, FoldersWithoutLedgersOfDeadInstances)
{
    const ProcessRecord self = thisProcess();
    const QString ownName = OwnedProcessLedger::fileName(self);
    const QByteArray selfLedger = ledgerBytes(self, {});
    // Issues are compared by prefix because the reason after it comes from the parser. The names
    // in filesAfter must be listed in sorted order.
    struct Row {
        const char *name;
        std::map<QString, QByteArray> files;
        std::optional<ProcessRecord> owner;
        Report expected;
        QStringList issuePrefixes;
        QStringList filesAfter;
    };
    Report liveOwnerSkipped;
    liveOwnerSkipped.skippedLiveOwners = 1;
    Report deadLedgerRead;
    deadLedgerRead.ledgers = 1;
    const ProcessRecord dead = deadOwner();
    // The two unreadable files fail in different ways: "{" is not JSON, while a.json parses but
    // its owner has nothing but a pid. Both are reported and removed. The instance's own file is
    // left alone without being read, so its invalid text raises no issue. Without an owner to
    // recognise it by, the same file name is read, and its running owner makes it a skipped
    // ledger.
    const std::vector<Row> rows = {
        {"an empty folder", {}, self, Report(), {}, {}},
        {"another extension", {{"notes.txt", "{"}, {"ledger.json.bak", "{"}}, self, Report(), {}, {"ledger.json.bak", "notes.txt"}},
        {"unreadable ledgers, in name order",
         {{"b.json", "{"}, {"a.json", R"({"owner":{"pid":1},"processes":[],"version":1})"}},
         self,
         Report(),
         {"Ignored an unreadable process ledger a.json: ", "Ignored an unreadable process ledger b.json: "},
         {}},
        {"the running instance's own file", {{ownName, "not json"}}, self, Report(), {}, {ownName}},
        {"own ledger read by a reaper without owner", {{ownName, selfLedger}}, std::nullopt, liveOwnerSkipped, {}, {ownName}},
        {"a dead instance with nothing left", {{"1-1-0.json", ledgerBytes(dead, {ProcessRecord(dead.pid, 2, 0, QStringLiteral("git"))})}}, self, deadLedgerRead, {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        for (const auto &[name, bytes] : row.files) writeFile(QDir(rowFolder.path()).filePath(name), bytes);
        OwnedProcessReaper reaper(rowFolder.path(), row.owner);
        reaper.grace = shortGrace;

        Report report = reaper.reap();
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ(report.issues.size(), row.issuePrefixes.size()) << report.issues.join('\n').toStdString();
        for (qsizetype i = 0; i < report.issues.size(); ++i) {
            EXPECT_TRUE(report.issues[i].startsWith(row.issuePrefixes[i])) << report.issues[i].toStdString();
            // The message must go on after the prefix, that is, give a reason.
            EXPECT_GT(report.issues[i].size(), row.issuePrefixes[i].size());
        }
        // The issues were checked above and the expected reports carry none, so they are taken out
        // before the remaining fields are compared as a whole.
        report.issues.clear();
        EXPECT_EQ(report, row.expected);
        // Hidden files are included so that a leftover whose name starts with a dot would be
        // noticed too.
        QStringList left = QDir(rowFolder.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        EXPECT_EQ(left, row.filesAfter);
        for (const QString &name : row.filesAfter) {
            if (row.files.count(name)) {
                EXPECT_EQ(testing_support::readBytes(QDir(rowFolder.path()).filePath(name)), row.files.at(name));
            }
        }
    }
}

// A missing folder is an ordinary state and gives an empty report, whereas a path that exists but
// cannot be listed gives an issue with the system's error text.
TEST_F(OwnedProcessReaperTest, MissingOrUnlistableFolder)
{
    OwnedProcessReaper missing(file(QStringLiteral("absent/owned-processes")), thisProcess());
    EXPECT_EQ(missing.reap(), Report());

    writeFile(file(QStringLiteral("plain")), "x");
    OwnedProcessReaper unlistable(file(QStringLiteral("plain")), thisProcess());
    Report expected;
    expected.issues = {QStringLiteral("Cannot read ") + file(QStringLiteral("plain")) + QStringLiteral(": Not a directory")};
    EXPECT_EQ(unlistable.reap(), expected);
}

// A child started with only its owner's marker, which left a grandchild behind when its own child ended:
// the ledger was never written for either, yet both are stopped once their owner is gone.
TEST_F(OwnedProcessReaperTest, ADeadOwnersMarkedChildAndItsOrphanAreStoppedWithoutARecord)
{
    const ProcessRecord owner = deadOwner();
    // The ledger of the dead owner is made the shared one just for the start of the process and
    // the previous one is put back right after it, so that later code in this test program does
    // not use the wrong ledger.
    const auto previous = OwnedProcessLedger::shared();
    const auto ledger = OwnedProcessLedger::open(folder(), owner, std::chrono::milliseconds(10));
    OwnedProcessLedger::setShared(ledger);
    struct Output {
        std::mutex lock;
        std::condition_variable changed;
        QByteArray text;
    };
    // The output callback holds its own share of the buffer, so the buffer outlives this scope if
    // output still arrives late.
    auto output = std::make_shared<Output>();
    const auto process = orvane::ManagedProcess::start(
        QStringLiteral(PROCESS_HELPER_PATH), {QStringLiteral("orphan-chain"), QStringLiteral("wait-forever")}, QDir::tempPath(), {},
        [output](const QString &, const QByteArray &chunk) {
            std::lock_guard guard(output->lock);
            output->text += chunk;
            output->changed.notify_all();
        },
        orvane::ManagedProcess::StopTimings(), orvane::ManagedProcess::Ownership::marked);
    OwnedProcessLedger::setShared(previous);
    pid_t orphanPid = 0;
    {
        std::unique_lock guard(output->lock);
        // Waits for the line end, since the output may arrive in pieces and a pid cut short would
        // name another process.
        ASSERT_TRUE(output->changed.wait_for(guard, std::chrono::seconds(60), [&] { return output->text.endsWith('\n'); }));
        ASSERT_TRUE(output->text.startsWith("grandchild ")) << output->text.toStdString();
        // "grandchild " has 11 characters, so "grandchild 4321" followed by a line end yields
        // 4321.
        orphanPid = pid_t(output->text.mid(11).trimmed().toInt());
    }
    EXPECT_EQ(ledger->writeCount(), 1) << "only the ledger's opening wrote it";
    EXPECT_TRUE(nlohmann::json::parse(testing_support::readBytes(ledger->path()).toStdString()).get<OwnedProcessLedger::Contents>().processes.empty());
    // Both identities are taken while the processes run; after the reaping there would be no start
    // time left to read.
    const ProcessRecord child = recordOf(process->pid(), QStringLiteral("marked"));
    const ProcessRecord orphan = recordOf(orphanPid, QStringLiteral("marked"));
    // Whatever the reaper does, nothing is left running after the test.
    struct Cleanup {
        std::shared_ptr<orvane::ManagedProcess> process;
        orvane_process_identity orphan;
        ~Cleanup()
        {
            // The orphan is signalled by its full identity rather than by its bare pid, which may
            // belong to another process by then.
            orvane_process_signal(SIGKILL, orphan);
            process->stop();
        }
    } cleanup{process, orphan.identity()};
    // These checks follow the creation of cleanup on purpose: a failing ASSERT returns from the
    // test at once, and the destructor then still ends both processes.
    ASSERT_GT(child.startSeconds + child.startMicroseconds, 0u);
    ASSERT_GT(orphan.startSeconds + orphan.startMicroseconds, 0u);

    // Both end at SIGTERM, once they are scheduled.
    const Report report = testing_support::reaperWithRounds(folder(), thisProcess(), 30).reap();
    Report expected;
    expected.ledgers = 1;
    // The report is sorted by pid, and the system decides which of the two pids is lower.
    expected.stopped = child.pid < orphan.pid ? std::vector{child, orphan} : std::vector{orphan, child};
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(QFile::exists(ledger->path()));
    // An end by signal is reported as 128 plus the signal number, here 128 + 15 = 143. A different
    // value would mean that something other than SIGTERM ended the child.
    EXPECT_EQ(process->wait(60), 128 + SIGTERM);
    EXPECT_EQ(orvane_process_matches(orphan.identity()), 0);
    ledger->close();
}

TEST_F(OwnedProcessReaperTest, ADeadOwnersChildIgnoringTermAndItsGrandchildAreStopped)
{
    ChildProcess child({"ignore", "TERM", "fork-sleep", "wait-forever"});
    ASSERT_GT(child.pid(), 0);
    // Reading the pid also waits until the grandchild exists, so the reaper cannot run before
    // there is one to find.
    const pid_t grandchildPid = child.readPid("child");
    ASSERT_GT(grandchildPid, 0);
    const ProcessRecord recorded = recordOf(child.pid(), QStringLiteral("xcodebuild"));
    const ProcessRecord grandchild = recordOf(grandchildPid, QStringLiteral("descendant"));
    const ProcessRecord owner = deadOwner();
    const QString path = file(OwnedProcessLedger::fileName(owner));
    // The ledger names just the child. The grandchild can be found only by listing the child's
    // descendants.
    writeFile(path, ledgerBytes(owner, {recorded}));

    const Report report = reaper().reap();

    Report expected;
    expected.ledgers = 1;
    expected.stopped = recorded.pid < grandchild.pid ? std::vector{recorded, grandchild} : std::vector{grandchild, recorded};
    EXPECT_EQ(report, expected);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(orvane_process_matches(recorded.identity()), 0);
    EXPECT_EQ(orvane_process_matches(grandchild.identity()), 0);
    const int status = child.wait();
    // Ending by SIGKILL shows that the first round had no effect on the child and the second one
    // was needed.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

TEST_F(OwnedProcessReaperTest, ARecordWithAnotherStartTimeIsNeverSignalled)
{
    // Ignoring TERM, the child would end by KILL had the reaper taken it for its target.
    ChildProcess child({"ignore", "TERM", "print", "ready", "wait-forever"});
    ASSERT_EQ(child.readLine(), "ready");
    const ProcessRecord real = recordOf(child.pid(), QStringLiteral("git"));
    ProcessRecord reused = real;
    // Same pid, different start time: this is what a ledger looks like after its process has ended
    // and the pid has gone to a new one.
    reused.startSeconds += 1000;
    const ProcessRecord owner = deadOwner();
    const QString path = file(OwnedProcessLedger::fileName(owner));
    writeFile(path, ledgerBytes(owner, {reused}));

    Report expected;
    expected.ledgers = 1;
    EXPECT_EQ(reaper().reap(), expected);
    // With no process left that matches its records, the ledger has served its purpose and is
    // removed.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(orvane_process_matches(real.identity()), 1);

    // The child ignores SIGTERM, so SIGHUP is used to end it. Finding SIGHUP as the cause of its
    // end proves that the reaper sent no SIGKILL before.
    ASSERT_TRUE(child.signal(SIGHUP));
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

TEST_F(OwnedProcessReaperTest, ALiveOwnersLedgerIsLeftAlone)
{
    ChildProcess child({"ignore", "TERM", "print", "ready", "wait-forever"});
    ASSERT_EQ(child.readLine(), "ready");
    // The name differs from that of the test process's own ledger, so the file is read and the
    // owner inside it decides. This is why it counts as skipped, unlike the reaper's own file,
    // which is not counted.
    const QString path = file(QStringLiteral("1-2-3.json"));
    const QByteArray bytes = ledgerBytes(thisProcess(), {recordOf(child.pid(), QStringLiteral("git"))});
    writeFile(path, bytes);

    Report expected;
    expected.skippedLiveOwners = 1;
    EXPECT_EQ(reaper().reap(), expected);
    EXPECT_EQ(testing_support::readBytes(path), bytes);

    ASSERT_TRUE(child.signal(SIGHUP));
    const int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
}

TEST_F(OwnedProcessReaperTest, HowATargetEnds)
{
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord target(42, 1700000000, 10000, QStringLiteral("xcodebuild"));
    const QString issue = QStringLiteral("Cannot signal xcodebuild 42: Operation not permitted");
    struct Row {
        const char *name;
        FakeProcess process;
        std::vector<int> signals;
        bool stopped;
        QStringList issues;
    };
    // A failed signal does not end the attempt: the second round tries again, and the same issue
    // is reported once for each of the two rounds.
    const Row rows[] = {
        {"ends on TERM", {}, {SIGTERM}, true, {}},
        {"ignores TERM", {.ignoresTerm = true}, {SIGTERM, SIGKILL}, true, {}},
        {"survives both rounds", {.ignoresTerm = true, .unkillable = true}, {SIGTERM, SIGKILL}, false, {}},
        {"cannot be signalled", {.signalError = EPERM}, {SIGTERM, SIGKILL}, false, {issue, issue}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        const QString path = QDir(rowFolder.path()).filePath(QStringLiteral("7-1-0.json"));
        writeFile(path, ledgerBytes(owner, {target}));
        // The owner is not added to the fake, so it counts as gone and its ledger is processed.
        FakeSystem fake;
        fake.add(target, row.process);
        OwnedProcessReaper reaper(rowFolder.path(), std::nullopt);
        reaper.system = fake.system();
        reaper.grace = shortGrace;

        Report expected;
        expected.ledgers = 1;
        (row.stopped ? expected.stopped : expected.remaining).push_back(target);
        expected.issues = row.issues;
        EXPECT_EQ(reaper.reap(), expected);

        std::vector<std::pair<QString, int>> signals;
        for (const int signal : row.signals) signals.emplace_back(target.key(), signal);
        EXPECT_EQ(fake.signals, signals);
        // A ledger with survivors stays for a later launch.
        EXPECT_EQ(QFile::exists(path), !row.stopped);
        // Each round waited its grace for the survivors, no longer.
        if (!row.stopped) {
            // Two rounds of 0.3 seconds move the clock from 100.0 to at least 100.6 and at most
            // 100.7. The 0.05 leaves room for a round to overshoot its grace by part of a sleep,
            // and 1e-9 absorbs rounding in the sums.
            EXPECT_GE(fake.clock, 100.0 + 2 * shortGrace - 1e-9);
            EXPECT_LT(fake.clock, 100.0 + 2 * (shortGrace + 0.05) + 1e-9);
        }
    }
}

TEST_F(OwnedProcessReaperTest, TargetsAreTakenOnceAndSortedByPidThenStartSeconds)
{
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord git(30, 5, 0, QStringLiteral("git"));
    const ProcessRecord buildLate(10, 9, 0, QStringLiteral("xcodebuild"));
    const ProcessRecord buildEarly(10, 3, 0, QStringLiteral("xcodebuild"));
    const ProcessRecord ended(40, 1, 0, QStringLiteral("terminal"));
    const ProcessRecord child(20, 6, 0, QStringLiteral("descendant"));
    writeFile(file(QStringLiteral("7-1-0.json")), ledgerBytes(owner, {git, buildLate, ended, buildEarly}));
    FakeSystem fake;
    // buildLate is both recorded and a descendant of git: it keeps its recorded role.
    fake.add(git, {.children = {child, buildLate}});
    fake.add(buildLate);
    fake.add(buildEarly);
    fake.add(child);
    // A recorded process that has already ended shows up neither as stopped nor as remaining, and
    // gets no signal.
    fake.add(ended, {.running = false});
    OwnedProcessReaper reaper(folder(), std::nullopt);
    reaper.system = fake.system();

    Report expected;
    expected.ledgers = 1;
    // The two records with pid 10 are ordered by start second, 3 before 9; then follow pids 20 and
    // 30. The signals go out in this order too, so the child is signalled before its parent git.
    expected.stopped = {buildEarly, buildLate, child, git};
    EXPECT_EQ(reaper.reap(), expected);
    const std::vector<std::pair<QString, int>> signals = {
        {buildEarly.key(), SIGTERM}, {buildLate.key(), SIGTERM}, {child.key(), SIGTERM}, {git.key(), SIGTERM}};
    EXPECT_EQ(fake.signals, signals);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("7-1-0.json"))));
}

// A terminal's job whose parent had exited before the ledger was written is found in its session.
TEST_F(OwnedProcessReaperTest, TheProcessesOfARecordedSessionAreStoppedWithTheirDescendants)
{
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord shell(50, 2, 0, QStringLiteral("terminal"));
    const ProcessRecord job(60, 3, 0, QStringLiteral("session"));
    const ProcessRecord jobChild(61, 3, 0, QStringLiteral("descendant"));
    const ProcessRecord otherSessionsJob(70, 4, 0, QStringLiteral("session"));
    // The shell is recorded twice, as a process and as the leader of a session. As a process it
    // has nothing left to stop; as a leader it still leads to the job.
    writeFile(file(QStringLiteral("7-1-0.json")), ledgerBytes(owner, {shell}, {shell}));
    FakeSystem fake;
    fake.add(shell, {.running = false}); // the shell ended with its terminal
    fake.add(job, {.ignoresTerm = true, .children = {jobChild}});
    fake.add(jobChild);
    fake.add(otherSessionsJob);
    fake.sessions[shell.key()] = {job};
    // This session's leader, pid 51, is not in the ledger, so its job must be left running.
    fake.sessions[ProcessRecord(51, 2, 0, {}).key()] = {otherSessionsJob};
    OwnedProcessReaper reaper(folder(), std::nullopt);
    reaper.system = fake.system();

    Report expected;
    expected.ledgers = 1;
    expected.stopped = {job, jobChild};
    EXPECT_EQ(reaper.reap(), expected);
    // The second round goes to survivors only: jobChild ended on SIGTERM, so SIGKILL is sent to
    // the job alone.
    const std::vector<std::pair<QString, int>> signals = {{job.key(), SIGTERM}, {jobChild.key(), SIGTERM}, {job.key(), SIGKILL}};
    EXPECT_EQ(fake.signals, signals);
    EXPECT_TRUE(fake.table[otherSessionsJob.key()].running);
    EXPECT_FALSE(QFile::exists(file(QStringLiteral("7-1-0.json"))));
}

TEST_F(OwnedProcessReaperTest, AnOwnerThatCannotBeCheckedCountsAsRunning)
{
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord target(42, 5, 0, QStringLiteral("git"));
    const QString path = file(QStringLiteral("7-1-0.json"));
    const QByteArray bytes = ledgerBytes(owner, {target});
    writeFile(path, bytes);
    FakeSystem fake;
    // The failed check leaves open whether the owner runs. Stopping its processes could hit a
    // working instance, so the ledger stays unchanged and no signal is sent.
    fake.add(owner, {.checkError = EACCES});
    fake.add(target);
    OwnedProcessReaper reaper(folder(), std::nullopt);
    reaper.system = fake.system();

    Report expected;
    // The ledger is counted neither as read nor as skipped for a live owner; the issue is its one
    // trace in the report.
    expected.issues = {QStringLiteral("Cannot check process ledger 7-1-0.json: Permission denied")};
    EXPECT_EQ(reaper.reap(), expected);
    EXPECT_TRUE(fake.signals.empty());
    EXPECT_EQ(testing_support::readBytes(path), bytes);
}

TEST_F(OwnedProcessReaperTest, ALedgerWrittenBeforeThisBootIsRemovedWithoutSignals)
{
    // Identities count from boot: after a reboot both records may name processes that run now.
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord target(42, 5, 0, QStringLiteral("git"));
    // An hour in the past, so a file written by the test itself dates from after this boot.
    const double boot = static_cast<double>(QDateTime::currentSecsSinceEpoch() - 3600);
    struct Row {
        const char *name;
        bool ownerRuns;
        std::optional<double> written; // the file's modification time; now when absent
        std::optional<double> boot;
        Report expected;
        bool signalled;
        bool kept;
    };
    Report reaped;
    reaped.ledgers = 1;
    reaped.stopped = {target};
    Report dropped;
    dropped.ledgers = 1;
    Report skipped;
    skipped.skippedLiveOwners = 1;
    // The age of the file is judged before the owner: a file from before the boot is dropped even
    // if its owner seems to run. A dropped ledger still counts in ledgers, but its target appears
    // in neither list. Without a known boot time the age cannot be judged, and the same old file
    // is handled like a current one.
    const Row rows[] = {
        {"before this boot", false, boot - 1, boot, dropped, false, false},
        {"before this boot, with an owner that seems to run", true, boot - 86400, boot, dropped, false, false},
        {"during this boot", false, std::nullopt, boot, reaped, true, false},
        {"during this boot, with a running owner", true, std::nullopt, boot, skipped, false, true},
        {"boot time unknown", false, boot - 1, std::nullopt, reaped, true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir rowFolder;
        const QString path = QDir(rowFolder.path()).filePath(QStringLiteral("7-1-0.json"));
        writeFile(path, ledgerBytes(owner, {target}));
        if (row.written) {
            // Sets access and modification time together, in whole seconds. It has to come after
            // the writing, which would set the modification time back to now.
            const timespec times[2] = {{static_cast<time_t>(*row.written), 0}, {static_cast<time_t>(*row.written), 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        }
        FakeSystem fake;
        fake.boot = row.boot;
        if (row.ownerRuns) fake.add(owner);
        fake.add(target);
        OwnedProcessReaper reaper(rowFolder.path(), std::nullopt);
        reaper.system = fake.system();
        reaper.grace = shortGrace;

        EXPECT_EQ(reaper.reap(), row.expected);
        EXPECT_EQ(!fake.signals.empty(), row.signalled);
        EXPECT_EQ(QFile::exists(path), row.kept);
    }
}

TEST(OwnedProcessReaperDefaults, TheLiveBootTimeIsInThePast)
{
    // The ASSERT below guards the dereferences that follow it.
    const std::optional<double> boot = OwnedProcessReaper::System::live().bootTime();
    ASSERT_TRUE(boot);
    EXPECT_GT(*boot, 0);
    EXPECT_LE(*boot, static_cast<double>(QDateTime::currentSecsSinceEpoch()));
}

TEST_F(OwnedProcessReaperTest, AnOwnerWhosePidWasReusedCountsAsGone)
{
    const ProcessRecord owner(7, 1, 0, QStringLiteral("Orvane"));
    const ProcessRecord target(42, 5, 0, QStringLiteral("git"));
    writeFile(file(QStringLiteral("7-1-0.json")), ledgerBytes(owner, {target}));
    FakeSystem fake;
    // Pid 7 is running again, but with start second 2 instead of the recorded 1. The identities
    // differ, so the owner counts as gone and its target is stopped.
    fake.add(ProcessRecord(7, 2, 0, QStringLiteral("other")));
    fake.add(target);
    OwnedProcessReaper reaper(folder(), std::nullopt);
    reaper.system = fake.system();

    Report expected;
    expected.ledgers = 1;
    expected.stopped = {target};
    EXPECT_EQ(reaper.reap(), expected);
}

TEST(LiveDescendants, AFailedListingGivesTheRecordsBack)
{
    // Seeds that no longer run give an empty list, not the seeds.
    const OwnedProcessReaper::System system = OwnedProcessReaper::System::live();
    // 2147483647 is the largest signed 32-bit number, far above the pids that systems hand out, so
    // nothing can be running under it.
    EXPECT_TRUE(system.descendants({ProcessRecord(2147483647, 1, 0, QStringLiteral("git"))}).empty());
    // More than 4,096 roots fail the listing.
    const std::vector<ProcessRecord> many(4097, ProcessRecord(2147483647, 1, 0, QStringLiteral("git")));
    EXPECT_EQ(system.descendants(many), many);
}

TEST(LiveDescendants, AChainIsListedWithRoleDescendant)
{
    ChildProcess child({"fork-chain", "2", "wait-forever"});
    // Reading both pids first makes sure that the whole chain exists before it is listed.
    const pid_t first = child.readPid("chain");
    const pid_t second = child.readPid("chain");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const std::vector<ProcessRecord> listed =
        OwnedProcessReaper::System::live().descendants({recordOf(child.pid(), QStringLiteral("xcodebuild"))});
    QStringList keys;
    for (const ProcessRecord &record : listed) {
        // This holds for the starting process as well: it was passed in as "xcodebuild" and comes
        // back as "descendant".
        EXPECT_EQ(record.role, QStringLiteral("descendant"));
        keys.push_back(record.key());
    }
    keys.sort();
    // Keys do not depend on the role, so records with an empty role can be compared here. Both
    // lists are sorted because the order of the listing is not part of what is tested.
    QStringList expected{recordOf(child.pid(), {}).key(), recordOf(first, {}).key(), recordOf(second, {}).key()};
    expected.sort();
    EXPECT_EQ(keys, expected);
}
