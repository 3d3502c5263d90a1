/*
 * Checks the snapshots and refusals of the git service on repositories made for each test: a state
 * is built with git through the fixture, the service reads it, and the result is compared with
 * known values or with what git reports. `snapshot` calls `execute`, which calls `service`, so the
 * git commands behind them write their trace events to one file in the fixture's folder. Tests
 * about which commands ran read that file back, so they must do so before a further read adds to
 * it. Refusals are compared by their exact text. The suites GitHistoryOrder and GitChecks call
 * static functions and need no repository.
 */
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "OrvaneHarnessCore/Git/GitRepositoryFixture.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <unistd.h>

using namespace orvane;
using git_testing::GitRepositoryFixture;
using testing_support::harnessErrorText;

namespace {

class GitSnapshotTest : public ::testing::Test {
protected:
    GitRepositoryFixture fixture;
    // Members are initialised in the order of their declaration, so this one has to stay below
    // `fixture`, whose folder it uses.
    QString events = fixture.path(QStringLiteral("trace2.events"));

    // Makes a new service on each call, so nothing kept inside one object can carry over from read
    // to read. The trace variable goes into a copy of the environment, and git appends to the file
    // it names, so the events of several reads add up.
    GitService service() const
    {
        auto environment = fixture.environment();
        environment.insert(QStringLiteral("GIT_TRACE2_EVENT"), events);
        return GitService(environment);
    }

    // Sends a request with no earlier snapshot and no expected root. Tests that need either build
    // their own GitRequest.
    GitResponse execute(const QString &folder, GitOperation operation = GitOperation::status) const
    {
        return service().execute(GitRequest(QUrl::fromLocalFile(folder), operation), platform::Cancellation());
    }

    // For reads that must succeed. The ASSERT macros need a function returning void, so the checks
    // here are EXPECT, and a failed read yields an empty snapshot on which the test's own checks
    // then fail.
    GitSnapshot snapshot(const QString &folder) const
    {
        const GitResponse response = execute(folder);
        EXPECT_TRUE(response.snapshot.has_value());
        EXPECT_EQ(response.error, std::nullopt);
        return response.snapshot.value_or(GitSnapshot());
    }

    // The pointer leads into the snapshot's own list, so the snapshot must be a named variable
    // that outlives it. Null means that no change has this path; the old name of a rename does not
    // count as one.
    static const GitChange *find(const GitSnapshot &snapshot, const QString &path)
    {
        for (const GitChange &change : snapshot.changes) {
            if (change.path == path) return &change;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(GitSnapshotTest, StagedAndChangedAgainIsInBothLists)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.write(repo + QStringLiteral("/README.md"), "staged\n");
    fixture.git(repo, {QStringLiteral("add"), QStringLiteral("README.md")});
    // The file now has three contents: one in HEAD, "staged" in the index and "changed again" in
    // the working tree. Both comparisons differ, so the one path belongs to both lists.
    fixture.write(repo + QStringLiteral("/README.md"), "changed again\n");

    const GitSnapshot state = snapshot(repo);
    EXPECT_EQ(state.root, repo);
    EXPECT_EQ(state.branch, QStringLiteral("main"));
    EXPECT_EQ(state.head, fixture.head(repo));
    EXPECT_EQ(state.headIdentity(), QStringLiteral("main:") + fixture.head(repo));
    EXPECT_EQ(git_testing::pathsOf(state.stagedChanges()), QStringList{QStringLiteral("README.md")});
    EXPECT_EQ(git_testing::pathsOf(state.unstagedChanges()), QStringList{QStringLiteral("README.md")});
    EXPECT_EQ(state.indexIdentity.size(), 64);
    ASSERT_EQ(state.commits.size(), 1);
    EXPECT_EQ(state.commits.first().subject, QStringLiteral("Initial commit"));
    EXPECT_EQ(state.commits.first().author, QStringLiteral("Orvane Tester"));
    EXPECT_EQ(state.commits.first().date, QStringLiteral("2024-01-02T03:04:05+00:00"));
    EXPECT_EQ(state.commits.first().id, fixture.head(repo));
    EXPECT_EQ(state.branches.size(), 1);
    EXPECT_EQ(state.operation, std::nullopt);
}

TEST_F(GitSnapshotTest, StagedRenameAndUntrackedNamesWithBlankAndLineFeed)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.git(repo, {QStringLiteral("mv"), QStringLiteral("README.md"), QStringLiteral("READ ME.md")});
    fixture.write(repo + QStringLiteral("/a file.txt"), "blank\n");
    // A line feed is legal in a file name. A reader that splits git's output at line feeds would
    // break this name in two.
    fixture.write(repo + QStringLiteral("/line\nfeed.txt"), "line feed\n");

    const GitSnapshot state = snapshot(repo);
    const GitChange *rename = find(state, QStringLiteral("READ ME.md"));
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->originalPath, QStringLiteral("README.md"));
    EXPECT_EQ(rename->index, QStringLiteral("R"));
    // The new name comes first, then the old one.
    EXPECT_EQ(rename->paths(), (QStringList{QStringLiteral("READ ME.md"), QStringLiteral("README.md")}));
    EXPECT_EQ(find(state, QStringLiteral("README.md")), nullptr);
    for (const QString &name : {QStringLiteral("a file.txt"), QStringLiteral("line\nfeed.txt")}) {
        const GitChange *untracked = find(state, name);
        ASSERT_NE(untracked, nullptr) << name.toStdString();
        EXPECT_TRUE(untracked->untracked);
        EXPECT_EQ(untracked->statusLabel(false), QStringLiteral("New"));
    }
    // The rename counts once, beside two untracked files. Taken as a deletion and an addition it
    // would make four.
    EXPECT_EQ(state.changes.size(), 3);
}

TEST_F(GitSnapshotTest, MergeWithTwoConflicts)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.stopMergeOnTwoConflicts(repo);
    const GitSnapshot state = snapshot(repo);
    EXPECT_EQ(state.operation, QStringLiteral("merge"));
    EXPECT_EQ(git_testing::pathsOf(state.conflictedChanges()), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    // A conflicted path has entries in the index, yet it must not pass for a staged change.
    EXPECT_TRUE(state.stagedChanges().isEmpty());
    for (const GitChange &change : state.conflictedChanges()) EXPECT_EQ(change.statusLabel(true), QStringLiteral("Conflict"));
}

TEST_F(GitSnapshotTest, RebaseStoppedOnAConflict)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.stopRebaseOnConflict(repo);
    const GitSnapshot state = snapshot(repo);
    EXPECT_EQ(state.operation, QStringLiteral("rebase"));
    EXPECT_EQ(git_testing::pathsOf(state.conflictedChanges()), QStringList{QStringLiteral("a.txt")});
    // Git detaches HEAD while a rebase is under way, so there is no current branch to name until
    // it ends.
    EXPECT_EQ(state.branch, std::nullopt);
}

TEST_F(GitSnapshotTest, ChangedSubmodule)
{
    const QString library = fixture.repository(QStringLiteral("library"));
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.git(repo, {QStringLiteral("submodule"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("--"), library, QStringLiteral("lib")});
    fixture.git(repo, {QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Add library")});
    // The commit recorded for `lib` stays the same; only a file inside it changes. That alone has
    // to show as "M" in the working tree.
    fixture.write(repo + QStringLiteral("/lib/README.md"), "changed inside\n");

    const GitSnapshot state = snapshot(repo);
    ASSERT_EQ(state.changes.size(), 1);
    const GitChange &module = state.changes.first();
    EXPECT_EQ(module.path, QStringLiteral("lib"));
    EXPECT_TRUE(module.submodule);
    EXPECT_EQ(module.workingTree, QStringLiteral("M"));
    EXPECT_EQ(module.statusLabel(false), QStringLiteral("Submodule"));
}

TEST_F(GitSnapshotTest, DetachedHead)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    // Without a start point HEAD stays on the same commit, so only the branch is lost.
    fixture.git(repo, {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("--detach")});
    const GitSnapshot state = snapshot(repo);
    EXPECT_EQ(state.branch, std::nullopt);
    EXPECT_EQ(state.head, fixture.head(repo));
    // "(detached)" takes the place of the branch name. The identity thus differs from "main:" with
    // the same commit, and leaving a branch is noticed even though the head has not moved.
    EXPECT_EQ(state.headIdentity(), QStringLiteral("(detached):") + fixture.head(repo));
    EXPECT_EQ(state.currentBranch(), std::nullopt);
}

TEST_F(GitSnapshotTest, EmptyRepositoryRunsNoHistory)
{
    const QString repo = fixture.emptyRepository(QStringLiteral("work"));
    const GitSnapshot state = snapshot(repo);
    EXPECT_EQ(state.head, std::nullopt);
    EXPECT_EQ(state.branch, QStringLiteral("main"));
    // "(initial)" takes the place of the commit while the branch has none.
    EXPECT_EQ(state.headIdentity(), QStringLiteral("main:(initial)"));
    EXPECT_EQ(state.indexIdentity, QStringLiteral("unborn"));
    EXPECT_TRUE(state.commits.isEmpty());
    // Taken before the second read below, so the list holds the commands of a single status.
    const QList<QStringList> commands = git_testing::servicedCommands(events);
    // The lower bound keeps the loop below from passing on an empty list.
    EXPECT_GE(commands.size(), 7);
    for (const QStringList &command : commands) {
        EXPECT_EQ(command.mid(0, git_testing::readLeadingArguments.size()), git_testing::readLeadingArguments);
        // `git log` fails on a branch without commits, so it must not be run here. `value(0)`
        // gives an empty string for a command with no arguments of its own, where `at(0)` would be
        // out of range.
        EXPECT_NE(git_testing::ownArguments(command).value(0), QStringLiteral("log")) << command.join(' ').toStdString();
    }

    fixture.write(repo + QStringLiteral("/new.txt"), "new\n");
    fixture.git(repo, {QStringLiteral("add"), QStringLiteral("new.txt")});
    // There is still no commit, only a staged file. "unborn" therefore depends on the index and
    // not on the lack of a head.
    EXPECT_EQ(snapshot(repo).indexIdentity.size(), 64);
}

TEST_F(GitSnapshotTest, BranchesLeaveOutTheRemoteDefaultPointer)
{
    const QString remote = fixture.bareRemote(QStringLiteral("origin.git"));
    const QString seed = fixture.repository(QStringLiteral("seed"));
    fixture.git(seed, {QStringLiteral("push"), QStringLiteral("-q"), remote, QStringLiteral("main")});
    // Cloning sets refs/remotes/origin/HEAD, the pointer to the remote's default branch that the
    // list should leave out.
    const QString repo = fixture.clone(remote, QStringLiteral("work"));
    fixture.git(repo, {QStringLiteral("branch"), QStringLiteral("feature/x")});
    // Makes sure that the pointer exists; if it did not, its absence from the list would prove
    // nothing.
    ASSERT_FALSE(fixture.git(repo, {QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD")}).isEmpty());

    const GitSnapshot state = snapshot(repo);
    QStringList references;
    for (const GitBranch &branch : state.branches) references.push_back(branch.reference);
    EXPECT_EQ(references, (QStringList{QStringLiteral("refs/heads/feature/x"), QStringLiteral("refs/heads/main"), QStringLiteral("refs/remotes/origin/main")}));
    // Index 1 is refs/heads/main in the order just checked.
    const GitBranch main = state.branches.at(1);
    EXPECT_EQ(main.upstream, QStringLiteral("origin/main"));
    EXPECT_EQ(main.remoteName, QStringLiteral("origin"));
    // This is the branch's name within the remote itself, not the local copy
    // refs/remotes/origin/main.
    EXPECT_EQ(main.remoteReference, QStringLiteral("refs/heads/main"));
    EXPECT_EQ(state.currentBranch(), main);
    EXPECT_EQ(state.upstream, QStringLiteral("origin/main"));
    EXPECT_EQ(state.remotes, QStringList{QStringLiteral("origin")});
}

TEST_F(GitSnapshotTest, StashesAreListed)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.write(repo + QStringLiteral("/README.md"), "stashed\n");
    fixture.git(repo, {QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("Keep this")});
    const GitSnapshot state = snapshot(repo);
    ASSERT_EQ(state.stashes.size(), 1);
    // The identifier is that of the stash commit. "stash@{0}" moves on to another stash as soon as
    // a new one is pushed, whereas the identifier stays with this one.
    EXPECT_EQ(state.stashes.first().id, fixture.head(repo, QStringLiteral("stash@{0}")));
    EXPECT_EQ(state.stashes.first().reference, QStringLiteral("stash@{0}"));
    EXPECT_EQ(state.stashes.first().subject, QStringLiteral("On main: Keep this"));
    // Stashing put README.md back as HEAD has it, so nothing is left to list.
    EXPECT_TRUE(state.changes.isEmpty());
}

TEST_F(GitSnapshotTest, NonUtf8FileNameRefusesTheWholeStatus)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    // The byte 0xff never occurs in UTF-8, so the name is put together as bytes and not as a
    // QString.
    const QByteArray name = QFile::encodeName(repo) + "/bad\xff.txt";
    // The file is made with the system call, which takes the raw bytes of the name; Qt's file
    // classes take a QString, which could not carry them.
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(harnessErrorText([&] { execute(repo); }),
              QStringLiteral("This repository has a path that is not valid UTF-8. Use a terminal for that path."));
    ::unlink(name.constData()); // the temporary folder's clean-up cannot name it
}

TEST_F(GitSnapshotTest, FolderOutsideAnyRepository)
{
    const QString folder = fixture.path(QStringLiteral("plain"));
    ASSERT_TRUE(QDir().mkpath(folder));

    const GitResponse status = execute(folder);
    // For a status, a folder without a repository is an ordinary answer: an empty snapshot and no
    // error. The fetch below needs a repository and throws instead.
    EXPECT_EQ(status.snapshot, GitSnapshot());
    EXPECT_EQ(status.error, std::nullopt);
    EXPECT_TRUE(status.text.isEmpty());

    EXPECT_EQ(harnessErrorText([&] { execute(folder, GitOperation::fetch); }),
              QStringLiteral("The selected folder is no longer in the expected repository. Refresh Git."));

    GitRequest guarded(QUrl::fromLocalFile(folder), GitOperation::initialize);
    // An expected root says that the caller took the folder for a repository. As it is none, even
    // `initialize` is refused, and the check after it shows that no .git was made.
    guarded.expectedRoot = folder;
    EXPECT_EQ(harnessErrorText([&] { service().execute(guarded, platform::Cancellation()); }),
              QStringLiteral("The selected folder is no longer in the expected repository. Refresh Git."));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/.git")));

    // The same operation without an expected root succeeds. It has to come after the refusals,
    // which need the folder to be still outside any repository.
    const GitResponse created = execute(folder, GitOperation::initialize);
    ASSERT_TRUE(created.snapshot.has_value());
    EXPECT_EQ(created.snapshot->root, folder);
    EXPECT_EQ(created.snapshot->branch, QStringLiteral("main"));
    EXPECT_EQ(created.snapshot->indexIdentity, QStringLiteral("unborn"));
    EXPECT_TRUE(created.text.contains(QStringLiteral("Initialized empty Git repository"))) << created.text.toStdString();
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/.git")).isDir());
    // A separate status must find the new repository too, not just the answer to `initialize`.
    EXPECT_EQ(snapshot(folder).root, folder);
}

TEST_F(GitSnapshotTest, InvalidRequestsRunNoGit)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    GitRequest tooManyPaths(QUrl::fromLocalFile(repo), GitOperation::stage);
    for (int i = 0; i < 10'001; ++i) tooManyPaths.paths.push_back(QStringLiteral("f"));
    GitRequest longMessage(QUrl::fromLocalFile(repo), GitOperation::commit);
    // One character over the limit: 65,537 are refused here, while the 65,536 set further down get
    // past this check.
    longMessage.message = QString(65'537, QLatin1Char('m'));
    const GitRequest missingFolder(QUrl::fromLocalFile(fixture.path(QStringLiteral("missing"))), GitOperation::status);
    // A URL that names no local file is refused with the same text as a folder that does not
    // exist.
    const GitRequest notAFile(QUrl(QStringLiteral("https://example.com/repo")), GitOperation::status);
    for (const GitRequest *request : std::initializer_list<const GitRequest *>{&tooManyPaths, &longMessage, &missingFolder, &notAFile}) {
        EXPECT_EQ(harnessErrorText([&] { service().execute(*request, platform::Cancellation()); }),
                  QStringLiteral("Invalid Git request or unavailable project folder."));
    }
    // The trace is empty, so all four were refused before a git command started. The check stands
    // before the next request, which gets as far as the comparison of roots.
    EXPECT_TRUE(git_testing::servicedCommands(events).isEmpty());

    longMessage.message = QString(65'536, QLatin1Char('m'));
    longMessage.expectedRoot = QStringLiteral("/elsewhere");
    // The different text shows that a message of exactly 65,536 characters is accepted and that
    // the request then fails on its expected root.
    EXPECT_EQ(harnessErrorText([&] { service().execute(longMessage, platform::Cancellation()); }),
              QStringLiteral("The repository changed. Refresh Git before continuing."));
}

TEST_F(GitSnapshotTest, HistorySearch)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    fixture.commitFile(repo, QStringLiteral("a.txt"), "a\n", QStringLiteral("Fix the [parser]"));
    fixture.commitFile(repo, QStringLiteral("b.txt"), "b\n", QStringLiteral("Another change"));
    // HEAD is "Another change", so its parent is the commit about the parser.
    const QString fix = fixture.head(repo, QStringLiteral("HEAD~1"));

    auto search = [&](const QString &query) {
        GitRequest request(QUrl::fromLocalFile(repo), GitOperation::status);
        request.historyQuery = query;
        const auto response = service().execute(request, platform::Cancellation());
        QStringList subjects;
        for (const GitCommit &commit : response.snapshot.value_or(GitSnapshot()).commits) subjects.push_back(commit.subject);
        return subjects;
    };
    // A query of nothing but white space counts as no query and gives the whole history, newest
    // first.
    EXPECT_EQ(search(QStringLiteral(" \n")), (QStringList{"Another change", "Fix the [parser]", "Initial commit"}));
    // The query is plain text in which case does not matter. Read as a pattern, the brackets would
    // mean any one of the letters inside, and "Another change" would match by its "A".
    EXPECT_EQ(search(QStringLiteral("[PARSER]")), QStringList{"Fix the [parser]"});
    // Found by both the author and the message search, listed once.
    EXPECT_EQ(search(QStringLiteral("Orvane Tester")).size(), 3);
    // The first eight digits of an identifier are enough to find its commit.
    EXPECT_EQ(search(fix.left(8)), QStringList{"Fix the [parser]"});
    // This looks like the start of an identifier but belongs to no commit; the answer is an empty
    // list, not an error.
    EXPECT_EQ(search(QStringLiteral("ffffffff")), QStringList());
    // The query must stay text. Taken as an option of git it would list every commit.
    EXPECT_EQ(search(QStringLiteral("--all")), QStringList());
}

TEST(GitHistoryOrder, FirstOfEachIdentifierNewestFirst)
{
    const GitCommit older{"b", "b", "A", "2024-01-01T00:00:00Z", "older", ""};
    // Midnight at +01:00 is 23:00 UTC on the day before, the very instant of `sameTimeGreater`.
    // Compared as text, this date would wrongly come out as the later one.
    const GitCommit newer{"a", "a", "A", "2024-01-02T00:00:00+01:00", "newer", ""};
    const GitCommit sameTimeGreater{"c", "c", "A", "2024-01-01T23:00:00Z", "same time, greater id", ""};
    // It stands first in the input and has the greatest identifier, yet it has to end up last
    // because its date cannot be read.
    const GitCommit unreadable{"z", "z", "A", "yesterday", "unreadable", ""};
    // Same identifier as `older` but another subject, so the result shows which of the two was
    // kept.
    GitCommit duplicate = older;
    duplicate.subject = QStringLiteral("duplicate");
    const QList<GitCommit> ordered = GitService::orderedHistory({unreadable, older, newer, duplicate, sameTimeGreater});
    // The tie at 23:00 UTC goes to the greater identifier, so "c" precedes "a". Of the two commits
    // "b" the first in the input stays, and the unreadable date closes the list.
    EXPECT_EQ(ordered, (QList<GitCommit>{sameTimeGreater, newer, older, unreadable}));
}

TEST(GitChecks, PathsAndCommits)
{
    // Only a whole path component counts: "dir/.gitignore" starts with ".git" but is a file like
    // others. A leading dash, a single dot and a doubled slash pass as well.
    for (const QString &path : {QStringLiteral("a/./b"), QStringLiteral("a//b"), QStringLiteral("."), QStringLiteral("-x"), QStringLiteral("dir/.gitignore")})
        EXPECT_NO_THROW(GitService::validatePaths({path})) << path.toStdString();
    // An argument of a process ends at its first NUL, so "a", NUL, "b" would reach git as "a",
    // another path than the one checked.
    const QString nulPath = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    // ".GIT" is refused like ".git", since the two are one folder on a file system that ignores
    // case. "a/../b" is refused although it would stay inside the tree: any ".." component is
    // enough.
    for (const QString &path : {QStringLiteral("src/.GIT/config"), QStringLiteral("a/../b"), QStringLiteral("/etc/passwd"), QString(), nulPath,
                                QStringLiteral(".git"), QStringLiteral("..")}) {
        // The bad path stands second, which shows that the check goes on after a good one.
        EXPECT_EQ(harnessErrorText([&] { GitService::validatePaths({QStringLiteral("fine"), path}); }),
                  QStringLiteral("Git paths must remain inside the selected working tree."))
            << path.toStdString();
    }
    EXPECT_NO_THROW(GitService::validateCommit(QString(40, QLatin1Char('a'))));
    // Git's object names have 40 digits with SHA-1 and 64 with SHA-256; capital digits are
    // accepted too.
    EXPECT_NO_THROW(GitService::validateCommit(QString(64, QLatin1Char('F'))));
    // One digit short, the right length with a "g" that is no hexadecimal digit, and one digit too
    // many. "HEAD" would mean something to git, but only a full identifier is taken here.
    for (const QString &reference : {QString(39, QLatin1Char('a')), QString(39, QLatin1Char('a')) + QLatin1Char('g'), QString(41, QLatin1Char('a')),
                                     QStringLiteral("--all"), QStringLiteral("HEAD")}) {
        EXPECT_EQ(harnessErrorText([&] { GitService::validateCommit(reference); }), QStringLiteral("Select a valid commit."));
    }
}

// A file whose clean filter takes a second and whose modification time changed without its content: the
// first status runs the filter and stores what it learnt in the index, so the reads after it never run it.
TEST_F(GitSnapshotTest, ACleanFilterRunsOnceNotOnEveryRead)
{
    const QString repo = fixture.repository(QStringLiteral("work"));
    const QString runs = fixture.path(QStringLiteral("filter-runs"));
    // Each run adds a line to the file `runs`, so its lines count the runs. `cat` then passes the
    // content through unchanged, which leaves the filtered file equal to what was committed.
    fixture.writeScript(QStringLiteral("slow-clean"), "echo run >> '" + runs.toUtf8() + "'\nsleep 1\nexec cat\n");
    fixture.git(repo, {QStringLiteral("config"), QStringLiteral("filter.slow.clean"), fixture.path(QStringLiteral("slow-clean"))});
    fixture.write(repo + QStringLiteral("/.gitattributes"), "*.dat filter=slow\n");
    fixture.git(repo, {QStringLiteral("add"), QStringLiteral(".gitattributes")});
    fixture.commitFile(repo, QStringLiteral("data.dat"), "data\n", QStringLiteral("Add data"));
    fixture.write(repo + QStringLiteral("/data.dat"), "data\n");
    QFile data(repo + QStringLiteral("/data.dat"));
    // ReadWrite keeps the content, where WriteOnly alone would empty the file. The file has to be
    // open for its time to be set.
    ASSERT_TRUE(data.open(QIODevice::ReadWrite));
    // The time lies in the past on purpose. Git compares the content again when a file is not
    // older than the index itself, and a time of now could make later reads run the filter for
    // that reason.
    ASSERT_TRUE(data.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100), QFileDevice::FileModificationTime));
    data.close();
    // Adding and committing data.dat may have run the filter already; those runs must not count.
    QFile::remove(runs);

    EXPECT_TRUE(snapshot(repo).changes.isEmpty());
    EXPECT_EQ(fixture.read(runs), QByteArray("run\n")) << "the first read compares the file through its filter";
    // Removed again, so that from here on the mere existence of the file means that the filter
    // ran.
    QFile::remove(runs);
    const auto started = std::chrono::steady_clock::now();
    for (int read = 0; read < 10; ++read) EXPECT_TRUE(snapshot(repo).changes.isEmpty());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The time is recorded and printed but not judged, since it depends on the machine. If the
    // filter ran on every read, the ten would take at least ten seconds.
    RecordProperty("ten_reads_seconds", QString::number(seconds, 'f', 3).toStdString());
    std::cout << "ten status reads after the first: " << seconds << " s\n";
    EXPECT_FALSE(QFile::exists(runs)) << fixture.read(runs).count('\n') << " reads ran the filter again";
}
