/*
 * Holds a real git fetch open with a scripted ssh and runs a status of a second worktree against
 * it, to check how requests on one repository wait, log, cancel and release their lock. The script
 * writes a pid file once the fetch is under way and then loops until a release file exists, so the
 * test decides when the lock comes free. Requests run on threads of their own through std::async,
 * and the tests learn their progress from files: the pid file, a git trace, the process ledger and
 * /proc. The order matters: the fetch has to be held before the status starts.
 */
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Git/GitRepositoryLocks.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "QtPrinters.h"
#include "TavrinCore/TavrinLogger.h"
#include "TestSupport.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;
using git_testing::GitRepositoryFixture;
using testing_support::harnessErrorText;

namespace {

// Polls a condition that the test itself brings about; the bound only ends a broken test.
bool eventually(const std::function<bool()> &condition, std::chrono::seconds bound = 60s)
{
    // The steady clock keeps the bound right when the wall clock is changed. The condition is
    // tested before the deadline, so one that already holds returns without a sleep.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Counts the git processes that have ended, from the trace2 event file git writes, where an ending
// process leaves an "atexit" event. A file that can't be opened yet counts as 0, so the function
// can be polled before git has created it.
int exitedProcesses(const QString &eventFile)
{
    QFile file(eventFile);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return int(file.readAll().count("\"event\":\"atexit\""));
}

// Running (not zombie) processes of the process group.
QList<pid_t> groupMembers(pid_t group)
{
    QList<pid_t> members;
    QDirIterator processes(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (processes.hasNext()) {
        bool numeric = false;
        // The last part of the path is the pid: "/proc/12" gives 12, while "/proc/self" is not a
        // number and is skipped.
        const pid_t pid = processes.next().section(QLatin1Char('/'), -1).toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open; it is then no longer a member.
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // The second field of stat is the command name in parentheses, which may itself hold
        // spaces and ")", so the split starts after the last ")". For "12 (a b) S 1 12 ..." the
        // fields are "S", "1", "12": state, parent and process group, which is why the group is at
        // index 2.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toInt() == group) members.push_back(pid);
    }
    return members;
}

// Collects the "tavrin.git" log lines while it lives. The sink holds a pointer to this object, so
// the destructor has to take it out again. The tests declare the capture before their futures:
// locals are destroyed in reverse order and a future from std::async waits for its thread, so the
// requests have ended before the capture goes.
class LogCapture {
public:
    LogCapture()
    {
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel level, const QString &category, const QString &line) {
            // Lines arrive on the threads that run the requests while the test thread reads them,
            // hence the lock here and in lines().
            std::lock_guard guard(m_lock);
            if (category == QLatin1String("tavrin.git")) m_lines.push_back({level, line});
        });
    }
    ~LogCapture() { tavrin::TavrinLogger::setSink(std::nullopt); }

    QStringList lines(tavrin::LogLevel level) const
    {
        std::lock_guard guard(m_lock);
        QStringList found;
        for (const auto &[l, line] : m_lines) {
            if (l == level) found.push_back(line);
        }
        return found;
    }

private:
    mutable std::mutex m_lock;
    QList<std::pair<tavrin::LogLevel, QString>> m_lines;
};

// "work" fetches from a bare remote over a stand-in ssh that waits for the test's word before it
// serves the fetch; "second" is another worktree of the same repository.
class GitLockTest : public ::testing::Test {
protected:
    // The order of these fields counts: members are initialised as declared, the later ones call
    // the fixture, and commonGitFolder is built from repo.
    GitRepositoryFixture fixture;
    QString remote = fixture.bareRemote(QStringLiteral("origin.git"));
    QString repo = fixture.repository(QStringLiteral("work"));
    QString second = fixture.path(QStringLiteral("second"));
    QString commonGitFolder = repo + QStringLiteral("/.git");
    QString sshStarted = fixture.path(QStringLiteral("ssh.pid"));
    QString release = fixture.path(QStringLiteral("release"));

    void SetUp() override
    {
        fixture.git(repo, QStringList{"worktree", "add", "-q", "-b", "second", "--", second});
        // The host is never contacted. The scripted ssh runs the remote command on this machine,
        // so the path after the host names the bare remote itself.
        fixture.git(repo, QStringList{"remote", "add", "origin", QStringLiteral("ssh://stand-in") + remote});
        // The shell writes its own pid, waits for the release file, then lets the loop over its
        // arguments leave the last one in "last": the command git wants run on the remote side.
        // exec keeps the pid, so the number in the file stays that of the process serving the
        // fetch.
        fixture.writeScript(QStringLiteral("slow-ssh"), "echo $$ > '" + sshStarted.toUtf8() + "'\n"
                                                        "while [ ! -e '" + release.toUtf8() + "' ]; do sleep 0.02; done\n"
                                                        "for last; do :; done\n"
                                                        "exec sh -c \"$last\"\n");
    }

    void TearDown() override { fixture.write(release, {}); }

    GitService fetchingService(const platform::Cancellation &) const
    {
        auto environment = fixture.environment();
        environment.insert(QStringLiteral("GIT_SSH_COMMAND"), fixture.path(QStringLiteral("slow-ssh")));
        // With the variant named, git need not find out which options this ssh command takes by
        // running it first with -G. Such a trial run would write the pid file and wait for the
        // release too.
        environment.insert(QStringLiteral("GIT_SSH_VARIANT"), QStringLiteral("simple"));
        environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file:ssh"));
        return GitService(environment);
    }

    GitRequest fetchRequest() const
    {
        // The state the fetch is made from is read with the plain environment and is complete
        // before the fetch starts, so this status doesn't compete with it. value() throws if the
        // status gave no snapshot.
        const GitSnapshot state =
            GitService(fixture.environment()).execute(GitRequest(QUrl::fromLocalFile(repo), GitOperation::status), platform::Cancellation()).snapshot.value();
        GitRequest request(QUrl::fromLocalFile(repo), GitOperation::fetch, state);
        request.remote = QStringLiteral("origin");
        return request;
    }

    // Starts the fetch on its own thread and returns once it holds the repository lock.
    std::future<GitResponse> startHeldFetch(const platform::Cancellation &cancellation) const
    {
        const GitRequest request = fetchRequest();
        const GitService service = fetchingService(cancellation);
        // Everything is captured by value because the thread goes on after this function has
        // returned. The tests count on a cancel of the caller's object reaching the captured copy.
        auto fetch = std::async(std::launch::async, [service, request, cancellation] { return service.execute(request, cancellation); });
        // The shell creates the file before it writes the number.
        EXPECT_TRUE(eventually([&] { return fixture.read(sshStarted).endsWith('\n'); }));
        return fetch;
    }

    // A status of the second worktree on its own thread; returns once its repository discovery ended,
    // which is all it runs before the lock.
    std::future<GitResponse> startStatusOfSecond(const platform::Cancellation &cancellation, GitTiming timing = GitTiming()) const
    {
        auto environment = fixture.environment();
        const QString events = fixture.path(QStringLiteral("second.events"));
        environment.insert(QStringLiteral("GIT_TRACE2_EVENT"), events);
        const GitService service(environment, timing);
        const GitRequest request(QUrl::fromLocalFile(second), GitOperation::status);
        auto status = std::async(std::launch::async, [service, request, cancellation] { return service.execute(request, cancellation); });
        // EXPECT rather than ASSERT, since the fatal kind can't be used in a function that returns
        // a value.
        EXPECT_TRUE(eventually([&] { return exitedProcesses(events) >= 2; }));
        return status;
    }
};

} // namespace

TEST_F(GitLockTest, WorktreesOfOneRepositoryWaitForEachOther)
{
    LogCapture log;
    auto fetch = startHeldFetch(platform::Cancellation());
    GitTiming timing;
    timing.lockWaitNotice = 0.01; // less than one poll: any wait at all is logged
    auto status = startStatusOfSecond(platform::Cancellation(), timing);
    // A wait of zero just asks whether the result is there. The fetch can't end before the release
    // file exists, so a status that is ready here did not wait for it. The logged wait below rules
    // out a status that was merely slow.
    EXPECT_EQ(status.wait_for(0s), std::future_status::timeout);
    fixture.write(release, {});

    const GitResponse fetched = fetch.get();
    EXPECT_EQ(fetched.error, std::nullopt) << fetched.error.value_or(QString()).toStdString();
    const GitResponse read = status.get();
    ASSERT_TRUE(read.snapshot.has_value());
    EXPECT_EQ(read.snapshot->root, second);
    EXPECT_EQ(read.snapshot->branch, QStringLiteral("second"));

    const QStringList notices = log.lines(tavrin::LogLevel::notice).filter(QStringLiteral(" waited "));
    // One notice means that the status waited and the fetch did not. It is an ASSERT because
    // first() needs an element.
    ASSERT_EQ(notices.size(), 1) << log.lines(tavrin::LogLevel::notice).join('\n').toStdString();
    EXPECT_TRUE(notices.first().contains(QStringLiteral("Git status waited "))) << notices.first().toStdString();
    // The second worktree has a git folder of its own below the common one; the message has to
    // name the common folder, which both worktrees share.
    EXPECT_TRUE(notices.first().endsWith(QStringLiteral(" for another command in ") + commonGitFolder + QLatin1Char('.'))) << notices.first().toStdString();
}

TEST_F(GitLockTest, AnUncontendedRequestLogsNoWait)
{
    LogCapture log;
    GitService(fixture.environment()).execute(GitRequest(QUrl::fromLocalFile(second), GitOperation::status), platform::Cancellation());
    EXPECT_TRUE(log.lines(tavrin::LogLevel::notice).filter(QStringLiteral(" waited ")).isEmpty());
    // A status that took under 2 s is a debug line, a slower one a notice.
    EXPECT_EQ((log.lines(tavrin::LogLevel::debug) + log.lines(tavrin::LogLevel::notice)).filter(QStringLiteral("Git status took ")).size(), 1);
}

TEST_F(GitLockTest, CancellingAWaitingRequestLeavesTheLockToItsHolder)
{
    LogCapture log;
    auto fetch = startHeldFetch(platform::Cancellation());
    platform::Cancellation cancellation;
    auto status = startStatusOfSecond(cancellation);
    cancellation.cancel();
    // A cancelled status has no answer to give, so it throws on its thread and get() throws the
    // same error here. A cancelled fetch differs: it returns a response that carries the error.
    EXPECT_EQ(harnessErrorText([&] { status.get(); }), QStringLiteral("Operation cancelled"));
    EXPECT_EQ(log.lines(tavrin::LogLevel::info).filter(QStringLiteral("Git status cancelled after ")).size(), 1);

    // Probes the mutex the service uses for this folder. try_lock is allowed here because the
    // fetch holds it on another thread, not this one.
    std::mutex &lock = GitRepositoryLocks::shared().lock(commonGitFolder);
    EXPECT_FALSE(lock.try_lock()) << "the fetch still holds the repository";
    fixture.write(release, {});
    const GitResponse fetched = fetch.get();
    EXPECT_EQ(fetched.error, std::nullopt);
    // Once get() has returned, the request is over and must have let go of the mutex. It is
    // unlocked again because it belongs to the shared registry, not to this test.
    ASSERT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST_F(GitLockTest, CancellingTheRunningFetchLeavesNothingBehind)
{
    // The shared ledger is swapped for one in the test's folder before a git process starts, and
    // put back at the end so that later tests find the one they had.
    const auto previous = OwnedProcessLedger::shared();
    const auto ledger = OwnedProcessLedger::open(fixture.path(QStringLiteral("ledger")), ProcessRecord::current(QStringLiteral("Orvane")).value(), 10ms);
    OwnedProcessLedger::setShared(ledger);
    // Reads the ledger from its file rather than from memory, so the checks below poll until the
    // file has caught up.
    const auto ledgerProcesses = [&] {
        return nlohmann::json::parse(fixture.read(ledger->path()).toStdString()).get<OwnedProcessLedger::Contents>().processes;
    };

    platform::Cancellation cancellation;
    auto fetch = startHeldFetch(cancellation);
    const pid_t ssh = fixture.read(sshStarted).trimmed().toInt();
    std::vector<ProcessRecord> running;
    // startHeldFetch also ran a status, whose processes may still be listed for a moment; the wait
    // is for the fetch's git to be the single entry.
    ASSERT_TRUE(eventually([&] {
        running = ledgerProcesses();
        return running.size() == 1;
    }));
    EXPECT_EQ(running.front().role, QStringLiteral("git"));
    const pid_t git = running.front().pid;
    // The pid of git is used as the number of the group: git leads a process group, and the ssh it
    // started is in it. That is what lets a cancel reach both.
    EXPECT_TRUE(groupMembers(git).contains(ssh));

    cancellation.cancel();
    const GitResponse response = fetch.get();
    EXPECT_EQ(response.error, QStringLiteral("Operation cancelled"));
    EXPECT_TRUE(response.snapshot.has_value()) << "the state is still read after a cancelled change";

    EXPECT_TRUE(eventually([&] { return groupMembers(git).isEmpty(); })) << "git, the ssh stand-in and its children end with the fetch";
    EXPECT_TRUE(eventually([&] { return ledgerProcesses().empty(); }));
    // The former ledger is shared again before this one is closed, so the shared one is not a
    // closed ledger at any point.
    OwnedProcessLedger::setShared(previous);
    ledger->close();
}
