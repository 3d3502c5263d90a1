/*
 * Sends change requests through the service to real repositories and checks the exact git command
 * that ran, the answer that came back and the state left on disk. A request is built from a fresh
 * status, completed by the test and then executed with tracing on; the trace file shows which
 * commands changed the repository. Two helpers judge the result: one expects a single given
 * command, the other a refusal that ran no change but still answered with a snapshot. Many tests
 * are a chain in which a step starts from what the one before left, so steps can't be moved
 * freely.
 */
#include "GitRepositoryFixture.h"
#include "OrvaneHarnessCore/Git/GitService.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;
using git_testing::GitRepositoryFixture;
using testing_support::harnessErrorText;

namespace {

QStringList args(std::initializer_list<const char *> list)
{
    QStringList result;
    for (const char *a : list) result.push_back(QString::fromUtf8(a));
    return result;
}

// A repository "work" on main with one commit, pushed to the bare remote "origin" that it tracks.
class GitMutationTest : public ::testing::Test {
protected:
    GitRepositoryFixture fixture;
    // One trace file serves every service call of a test. perform() deletes it just before
    // executing and status() adds to it, so what a request ran has to be checked before the next
    // call of perform().
    QString events = fixture.path(QStringLiteral("trace2.events"));
    QString remote;
    QString repo;
    // Extra variables for the service. They are inserted last and so replace values of the same
    // name from the fixture.
    QMap<QString, QString> extraEnvironment;

    void SetUp() override
    {
        remote = fixture.bareRemote(QStringLiteral("origin.git"));
        repo = fixture.repository(QStringLiteral("work"));
        fixture.git(repo, args({"remote", "add", "origin"}) + QStringList{remote});
        // -u makes origin/main the upstream of main. Later pushes of main therefore go without
        // --set-upstream.
        fixture.git(repo, args({"push", "-q", "-u", "origin", "main"}));
    }

    // Builds a new service per call, so a test can set extraEnvironment halfway and the next
    // request picks it up.
    GitService service() const
    {
        auto environment = fixture.environment();
        environment.insert(QStringLiteral("GIT_TRACE2_EVENT"), events);
        environment.insert(extraEnvironment);
        return GitService(environment);
    }

    // Reads the state as a window would show it. A response without a snapshot becomes an empty
    // one, so a test sees missing changes or a missing operation instead of an error from value().
    GitSnapshot status(const QString &folder) const
    {
        const GitResponse response = service().execute(GitRequest(QUrl::fromLocalFile(folder), GitOperation::status), platform::Cancellation());
        return response.snapshot.value_or(GitSnapshot());
    }

    // A request made from the state on screen, then completed by `fill` (which may also change the
    // repository behind the window's back); only the request's own commands are traced.
    GitResponse perform(GitOperation operation, const std::function<void(GitRequest &)> &fill = {}, const QString &folder = QString()) const
    {
        // A default argument can't name a member, so an empty folder stands for repo.
        const QString directory = folder.isEmpty() ? repo : folder;
        // The snapshot goes into the request before `fill` runs. That is how a test makes the
        // request stale: whatever `fill` does to the repository is unknown to the request.
        GitRequest request(QUrl::fromLocalFile(directory), operation, status(directory));
        if (fill) fill(request);
        // Removes what the status above and earlier requests have traced. It comes after `fill`,
        // right before the execution.
        QFile::remove(events);
        return service().execute(request, platform::Cancellation());
    }

    // Exactly one command changed the repository, with exactly these arguments after the leading ones
    // (a stash push's leave literal paths out).
    void expectRan(const GitResponse &response, const QStringList &arguments) const
    {
        EXPECT_EQ(response.error, std::nullopt) << response.error.value_or(QString()).toStdString();
        EXPECT_TRUE(response.snapshot.has_value());
        // Just "stash push" goes with the other set of leading arguments; "stash apply" and "stash
        // drop" use the ordinary ones.
        const bool stashPush = arguments.mid(0, 2) == QStringList{QStringLiteral("stash"), QStringLiteral("push")};
        // The whole list is compared, so a second changing command fails the check just as a wrong
        // argument does.
        EXPECT_EQ(git_testing::mutatingCommands(events),
                  QList<QStringList>{(stashPush ? git_testing::patternLeadingArguments : git_testing::leadingArguments) + arguments});
    }

    // For refusals that come back as a response: the sentence is in the error, the current state
    // is still there, there is no text, and no changing command ran. Reads may have run. Refusals
    // that are thrown instead are caught with harnessErrorText.
    void expectRefused(const GitResponse &response, const QString &sentence) const
    {
        EXPECT_EQ(response.error, sentence);
        EXPECT_TRUE(response.snapshot.has_value());
        EXPECT_TRUE(response.text.isEmpty());
        EXPECT_EQ(git_testing::mutatingCommands(events), QList<QStringList>());
    }

    QString headSubject(const QString &folder) const
    {
        return QString::fromUtf8(fixture.git(folder, args({"log", "-1", "--format=%s"}))).trimmed();
    }
};

} // namespace

// Walks one repository through the changes in a row, with the argument list expected for each.
// File contents, branches and stashes carry over from step to step.
TEST_F(GitMutationTest, ArgumentListsOfTheChanges)
{
    fixture.write(repo + QStringLiteral("/a.txt"), "a\n");
    expectRan(perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("a.txt")}; }), args({"add", "--", "a.txt"}));
    expectRan(perform(GitOperation::unstage, [](GitRequest &r) { r.paths = {QStringLiteral("a.txt")}; }),
              args({"restore", "--staged", "--", "a.txt"}));
    // Untracked again: the unstage took the new file out of the index and left it on disk.
    EXPECT_TRUE(status(repo).changes.first().untracked);
    expectRan(perform(GitOperation::stageAll), args({"add", "--all", "--", "."}));
    const GitResponse committed = perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral("Add a\n"); });
    expectRan(committed, args({"commit", "--cleanup=whitespace", "-m", "Add a\n"}));
    EXPECT_EQ(committed.snapshot->commits.first().subject, QStringLiteral("Add a"));
    EXPECT_TRUE(committed.snapshot->changes.isEmpty());

    fixture.write(repo + QStringLiteral("/README.md"), "changed\n");
    const GitResponse diff = perform(GitOperation::diff, [](GitRequest &r) { r.paths = {QStringLiteral("README.md")}; });
    EXPECT_TRUE(diff.text.contains(QStringLiteral("+changed"))) << diff.text.toStdString();
    // A diff is a read. It answers with text and an identity of what was shown, and without a
    // snapshot. The discard below has to bring that identity along as proof of what was looked at.
    ASSERT_TRUE(diff.diffIdentity.has_value());
    EXPECT_EQ(diff.snapshot, std::nullopt);
    expectRan(perform(GitOperation::discard,
                      [&](GitRequest &r) {
                          r.paths = {QStringLiteral("README.md")};
                          r.expectedDiff = diff.diffIdentity;
                      }),
              args({"restore", "--worktree", "--", "README.md"}));
    // The content of the first commit is back.
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/README.md")), QByteArray("hello\n"));

    fixture.write(repo + QStringLiteral("/README.md"), "stash me\n");
    const GitResponse stashed = perform(GitOperation::stash);
    // With no message in the request the stash gets the default "Orvane stash"; git puts "On main:
    // " before it.
    expectRan(stashed, args({"stash", "push", "-m", "Orvane stash"}));
    ASSERT_EQ(stashed.snapshot->stashes.size(), 1);
    EXPECT_EQ(stashed.snapshot->stashes.first().subject, QStringLiteral("On main: Orvane stash"));
    // Copied, because the id is needed for two later requests. The id names the stash itself and
    // not its place in the list.
    const GitStash stash = stashed.snapshot->stashes.first();
    expectRan(perform(GitOperation::applyStash, [&](GitRequest &r) { r.reference = stash.id; }), QStringList{"stash", "apply", stash.id});
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/README.md")), QByteArray("stash me\n"));
    // git drops a stash by its place in the stash list, whereas apply also takes the commit. So
    // the id that went unchanged into the apply has to be turned into stash@{0} here. The apply
    // before it left the stash in the list.
    expectRan(perform(GitOperation::dropStash, [&](GitRequest &r) { r.reference = stash.id; }), args({"stash", "drop", "stash@{0}"}));

    expectRan(perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("README.md")}; }), args({"add", "--", "README.md"}));
    expectRan(perform(GitOperation::unstageAll), args({"restore", "--staged", "--", "."}));
    // Takes the applied edit back so that the tree is clean: with local changes the merge further
    // down would be refused.
    fixture.git(repo, args({"restore", "README.md"}));

    expectRan(perform(GitOperation::createBranch, [](GitRequest &r) { r.branch = QStringLiteral("topic"); }), args({"switch", "-c", "topic"}));
    fixture.commitFile(repo, QStringLiteral("t.txt"), "t\n", QStringLiteral("Topic"));
    const auto pushTopic = [](GitRequest &r) {
        r.remote = QStringLiteral("origin");
        r.branch = QStringLiteral("topic");
    };
    // The new branch has no upstream yet, so the first push sets one. The second push of the same
    // branch, below, finds it and leaves --set-upstream out.
    expectRan(perform(GitOperation::push, pushTopic), args({"push", "--porcelain", "--set-upstream", "--", "origin", "HEAD:refs/heads/topic"}));
    fixture.commitFile(repo, QStringLiteral("t.txt"), "t2\n", QStringLiteral("Topic again"));
    const GitResponse pushed = perform(GitOperation::push, pushTopic);
    expectRan(pushed, args({"push", "--porcelain", "--", "origin", "HEAD:refs/heads/topic"}));
    EXPECT_EQ(pushed.snapshot->upstream, QStringLiteral("origin/topic"));

    // The request names the full ref and git gets the short name. --no-guess keeps git from making
    // a local branch out of a remote one when the name isn't found locally.
    expectRan(perform(GitOperation::switchBranch, [](GitRequest &r) { r.reference = QStringLiteral("refs/heads/main"); }),
              args({"switch", "--no-guess", "--", "main"}));
    // Without a remote in the request the fetch covers all of them; with one it is limited to
    // that.
    expectRan(perform(GitOperation::fetch), args({"fetch", "--all"}));
    expectRan(perform(GitOperation::fetch, [](GitRequest &r) { r.remote = QStringLiteral("origin"); }), args({"fetch", "--", "origin"}));
    // A remote branch as the reference creates a local branch that tracks it, named by r.branch.
    // The name differs from "topic" because a local branch of that name already exists.
    const GitResponse tracking = perform(GitOperation::switchBranch, [](GitRequest &r) {
        r.reference = QStringLiteral("refs/remotes/origin/topic");
        r.branch = QStringLiteral("topic-copy");
    });
    expectRan(tracking, args({"switch", "--track", "-c", "topic-copy", "refs/remotes/origin/topic"}));
    EXPECT_EQ(tracking.snapshot->branch, QStringLiteral("topic-copy"));
    EXPECT_EQ(tracking.snapshot->upstream, QStringLiteral("origin/topic"));
    // The branch in use can't be deleted, so the test leaves topic-copy first.
    perform(GitOperation::switchBranch, [](GitRequest &r) { r.reference = QStringLiteral("refs/heads/main"); });
    // -d deletes a merged branch, and for a branch with an upstream git compares with that
    // upstream. topic-copy is equal to origin/topic, so git accepts it although main doesn't have
    // these commits yet.
    expectRan(perform(GitOperation::deleteBranch, [](GitRequest &r) { r.reference = QStringLiteral("refs/heads/topic-copy"); }),
              args({"branch", "-d", "--", "topic-copy"}));

    const GitResponse merged = perform(GitOperation::mergeBranch, [](GitRequest &r) { r.reference = QStringLiteral("refs/heads/topic"); });
    expectRan(merged, args({"merge", "--no-edit", "--ff", "--", "refs/heads/topic"}));
    // main has no commit that topic lacks, so the merge moves main forward to topic's commit and
    // makes no merge commit.
    EXPECT_EQ(merged.snapshot->head, fixture.head(repo, QStringLiteral("topic")));
    expectRan(perform(GitOperation::push,
                      [](GitRequest &r) {
                          r.remote = QStringLiteral("origin");
                          r.branch = QStringLiteral("main");
                      }),
              args({"push", "--porcelain", "--", "origin", "HEAD:refs/heads/main"}));

    const QString backup = fixture.bareRemote(QStringLiteral("backup.git"));
    // For a new remote, the request's message field carries the URL.
    const GitResponse added = perform(GitOperation::addRemote, [&](GitRequest &r) {
        r.remote = QStringLiteral("backup");
        r.message = backup;
    });
    expectRan(added, QStringList{"remote", "add", "--", "backup", backup});
    // backup comes first although it was added later: the list is in order of name, not of adding.
    EXPECT_EQ(added.snapshot->remotes, (QStringList{"backup", "origin"}));
    expectRan(perform(GitOperation::removeRemote, [](GitRequest &r) { r.remote = QStringLiteral("backup"); }),
              args({"remote", "remove", "--", "backup"}));
}

TEST_F(GitMutationTest, PullInAllThreeModes)
{
    const QString other = fixture.clone(remote, QStringLiteral("other"));
    // Commits a file in the second clone and pushes it, which puts the remote one commit ahead of
    // "work". Returns that commit for comparison with what the pull brings in.
    const auto publish = [&](const char *file) {
        fixture.commitFile(other, QString::fromLatin1(file), "other\n", QString::fromLatin1(file));
        fixture.git(other, args({"push", "-q", "origin", "main"}));
        return fixture.head(other);
    };

    const QString first = publish("o1.txt");
    // Neither a branch nor a mode is set. The pull then takes main, and the default mode accepts a
    // fast-forward and nothing else.
    const GitResponse fastForward = perform(GitOperation::pull, [](GitRequest &r) { r.remote = QStringLiteral("origin"); });
    expectRan(fastForward, args({"pull", "--ff-only", "--no-rebase", "--", "origin", "main"}));
    EXPECT_EQ(fastForward.snapshot->head, first);

    const QString second = publish("o2.txt");
    // Now both sides have a commit the other lacks, so a fast-forward is impossible and the merge
    // mode has to make a merge commit.
    fixture.commitFile(repo, QStringLiteral("w1.txt"), "work\n", QStringLiteral("w1"));
    const QString local = fixture.head(repo);
    const GitResponse merged = perform(GitOperation::pull, [](GitRequest &r) {
        r.remote = QStringLiteral("origin");
        r.pullMode = GitPullMode::merge;
    });
    expectRan(merged, args({"pull", "--no-rebase", "--no-edit", "--ff", "--", "origin", "main"}));
    // The first parent of a merge is the side that was checked out, the second the one brought in:
    // the local commit, then the one from the other clone.
    EXPECT_EQ(fixture.head(repo, QStringLiteral("HEAD^1")), local);
    EXPECT_EQ(fixture.head(repo, QStringLiteral("HEAD^2")), second);

    // Publishes the merge so that w2 will be the single local commit to rebase. Otherwise w1 would
    // be replayed too and HEAD~1 below would not be the third published commit.
    fixture.git(repo, args({"push", "-q", "origin", "main"}));
    // Brings the other clone up to that merge. Without it, its next push would not be a
    // fast-forward and the remote would reject it.
    fixture.git(other, args({"pull", "-q", "--ff-only", "origin", "main"}));
    const QString third = publish("o3.txt");
    fixture.commitFile(repo, QStringLiteral("w2.txt"), "work\n", QStringLiteral("w2"));
    const GitResponse rebased = perform(GitOperation::pull, [](GitRequest &r) {
        r.remote = QStringLiteral("origin");
        r.branch = QStringLiteral("main");
        r.pullMode = GitPullMode::rebase;
    });
    expectRan(rebased, args({"pull", "--rebase", "--no-autostash", "--", "origin", "main"}));
    // The local commit was replayed on top of the fetched one: o3 is the parent, w2 is HEAD, and
    // no rebase is left open.
    EXPECT_EQ(fixture.head(repo, QStringLiteral("HEAD~1")), third);
    EXPECT_EQ(headSubject(repo), QStringLiteral("w2"));
    EXPECT_EQ(rebased.snapshot->operation, std::nullopt);
}

TEST_F(GitMutationTest, ContinueAndAbortOperations)
{
    // Leaves a merge stopped with a.txt and b.txt in conflict. The refusals below leave it as it
    // is, so they can follow one another.
    fixture.stopMergeOnTwoConflicts(repo);
    expectRefused(perform(GitOperation::stash), QStringLiteral("Finish or abort the merge before this action."));
    expectRefused(perform(GitOperation::stageAll), QStringLiteral("Finish or abort the merge before this action."));
    expectRefused(perform(GitOperation::continueOperation), QStringLiteral("Resolve and stage the conflicted files before continuing."));
    expectRefused(perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral("m"); }),
                  QStringLiteral("Resolve conflicts and stage the changes to commit."));
    fixture.write(repo + QStringLiteral("/a.txt"), "resolved\n");
    fixture.write(repo + QStringLiteral("/b.txt"), "resolved\n");
    // Staging named files stays possible during a merge, unlike stageAll, because adding a
    // conflicted file is how git is told that it is resolved.
    expectRan(perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("a.txt"), QStringLiteral("b.txt")}; }),
              args({"add", "--", "a.txt", "b.txt"}));
    const GitResponse concluded = perform(GitOperation::continueOperation);
    // A merge is continued with a commit that takes the message git prepared. --cleanup=strip
    // removes the comment lines in it; a commit with a typed message uses whitespace instead and
    // keeps them.
    expectRan(concluded, args({"commit", "--no-edit", "--cleanup=strip"}));
    EXPECT_EQ(concluded.snapshot->operation, std::nullopt);
    // The feature branch is the second parent, so the commit concluded the merge and isn't an
    // ordinary one.
    EXPECT_EQ(fixture.head(repo, QStringLiteral("HEAD^2")), fixture.head(repo, QStringLiteral("feature")));

    const QString rebasing = fixture.repository(QStringLiteral("rebasing"));
    fixture.stopRebaseOnConflict(rebasing);
    const GitResponse aborted = perform(GitOperation::abortOperation, {}, rebasing);
    expectRan(aborted, args({"rebase", "--abort"}));
    EXPECT_EQ(aborted.snapshot->operation, std::nullopt);
    // HEAD is detached while a rebase is stopped; being on feature again shows that the abort
    // restored the branch as well.
    EXPECT_EQ(aborted.snapshot->branch, QStringLiteral("feature"));

    // Starts the same rebase again for the continue part. The 1 is the exit code expected of git,
    // which stops on the conflict.
    fixture.git(rebasing, args({"rebase", "main"}), 1);
    fixture.write(rebasing + QStringLiteral("/a.txt"), "resolved\n");
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("a.txt")}; }, rebasing);
    const GitResponse continued = perform(GitOperation::continueOperation, {}, rebasing);
    expectRan(continued, args({"rebase", "--continue"}));
    EXPECT_EQ(continued.snapshot->operation, std::nullopt);
    // The replayed feature commit now sits directly on main.
    EXPECT_EQ(fixture.head(rebasing, QStringLiteral("HEAD~1")), fixture.head(rebasing, QStringLiteral("main")));
}

// A cherry-pick and a revert stopped on a conflict, each continued once resolved and aborted; a merge
// stopped on its conflicts, aborted.
TEST_F(GitMutationTest, CherryPickRevertAndMergeContinueAndAbort)
{
    // Both branches start from "base" and change the same line, to "other" and "main". Picking the
    // commit of "other" onto main therefore conflicts, and git ends with 1.
    const auto stopCherryPick = [&](const QString &folder) {
        fixture.commitFile(folder, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        fixture.git(folder, args({"switch", "-q", "-c", "other"}));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "other\n", QStringLiteral("Other change"));
        fixture.git(folder, args({"switch", "-q", "main"}));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "main\n", QStringLiteral("Main change"));
        fixture.git(folder, args({"cherry-pick", "other"}), 1);
    };
    // Reverting "First change" would turn "first" back into "base", but the file already says
    // "second". The two don't fit, so git stops with a conflict.
    const auto stopRevert = [&](const QString &folder) {
        fixture.commitFile(folder, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "first\n", QStringLiteral("First change"));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "second\n", QStringLiteral("Second change"));
        fixture.git(folder, args({"revert", "--no-edit", "HEAD~1"}), 1);
    };
    // One stopped operation and one way out of it: how to get there, what the status must call it,
    // the action, the command expected, and the subject that tells a continue from an abort.
    struct Case {
        const char *label;
        std::function<void(const QString &)> stop;
        QString operation;
        GitOperation action;
        QStringList arguments;
        QString subject; // of HEAD afterwards; empty: HEAD as before the stop
    };
    const Case cases[] = {
        {"cherry-pick continued", stopCherryPick, QStringLiteral("cherry-pick"), GitOperation::continueOperation, args({"cherry-pick", "--continue"}),
         QStringLiteral("Other change")},
        {"cherry-pick aborted", stopCherryPick, QStringLiteral("cherry-pick"), GitOperation::abortOperation, args({"cherry-pick", "--abort"}), {}},
        {"revert continued", stopRevert, QStringLiteral("revert"), GitOperation::continueOperation, args({"revert", "--continue"}),
         QStringLiteral("Revert \"First change\"")},
        {"revert aborted", stopRevert, QStringLiteral("revert"), GitOperation::abortOperation, args({"revert", "--abort"}), {}},
        {"merge aborted", [&](const QString &folder) { fixture.stopMergeOnTwoConflicts(folder); }, QStringLiteral("merge"), GitOperation::abortOperation,
         args({"merge", "--abort"}), {}},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // A repository of its own for each case, stopped-1 to stopped-5, so that a stopped
        // operation doesn't reach the next case.
        const QString folder = fixture.repository(QStringLiteral("stopped-%1").arg(++made));
        c.stop(folder);
        const GitSnapshot stopped = status(folder);
        // Fatal, because the steps below mean nothing if the setup did not stop where it should.
        ASSERT_EQ(stopped.operation, c.operation);
        // Read after the stop, which makes no commit: HEAD is still the last commit made before
        // it. An abort has to leave it there, and a continue has to put one new commit on top.
        const QString headBefore = fixture.head(folder);
        const QByteArray contentBefore = fixture.read(folder + QStringLiteral("/a.txt"));
        if (c.action == GitOperation::continueOperation) {
            fixture.write(folder + QStringLiteral("/a.txt"), "resolved\n");
            // The trace of this stage is deleted by the next perform(), so the check further down
            // sees the continue or abort alone.
            perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("a.txt")}; }, folder);
        }
        const GitResponse response = perform(c.action, {}, folder);
        expectRan(response, c.arguments);
        EXPECT_EQ(response.snapshot->operation, std::nullopt);
        EXPECT_TRUE(response.snapshot->changes.isEmpty());
        // An empty subject marks the aborts: HEAD has not moved and the file is back without
        // conflict markers. Otherwise there is exactly one new commit on the old HEAD, with the
        // expected subject and the resolved content.
        if (c.subject.isEmpty()) {
            EXPECT_EQ(fixture.head(folder), headBefore);
            EXPECT_NE(fixture.read(folder + QStringLiteral("/a.txt")), contentBefore) << "the conflict's markers are gone";
            EXPECT_FALSE(fixture.read(folder + QStringLiteral("/a.txt")).contains("<<<<<<<"));
        } else {
            EXPECT_EQ(fixture.head(folder, QStringLiteral("HEAD~1")), headBefore);
            EXPECT_EQ(headSubject(folder), c.subject);
            EXPECT_EQ(fixture.read(folder + QStringLiteral("/a.txt")), QByteArray("resolved\n"));
        }
    }
}

// A commit made from a message git prepared leaves out the comment lines git added to it ("# Conflicts:"
// and the paths), as git's editor flow would, also when the user's settings keep comment lines; the
// user's own text stays. A message typed in the composer is committed as typed, its "#" lines too.
TEST_F(GitMutationTest, CommitsFromMessagesGitPreparedLeaveOutItsCommentLines)
{
    // Makes a stop function for the given merge options. They are captured by value because the
    // parameter is gone by the time a case runs; the fixture outlives the cases and can be reached
    // by reference.
    const auto stopMerge = [&](const QStringList &options) { return [&, options](const QString &folder) { fixture.stopMergeOnTwoConflicts(folder, options); }; };
    const auto stopCherryPick = [&](const QString &folder) {
        fixture.commitFile(folder, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        fixture.git(folder, args({"switch", "-q", "-c", "other"}));
        // The message has a body, so the test also sees whether text below the subject survives
        // the continue.
        fixture.commitFile(folder, QStringLiteral("a.txt"), "other\n", QStringLiteral("Other change\n\nWhy it was made."));
        fixture.git(folder, args({"switch", "-q", "main"}));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "main\n", QStringLiteral("Main change"));
        fixture.git(folder, args({"cherry-pick", "other"}), 1);
    };
    const auto stopRevert = [&](const QString &folder) {
        fixture.commitFile(folder, QStringLiteral("a.txt"), "base\n", QStringLiteral("Add a"));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "first\n", QStringLiteral("First change"));
        fixture.commitFile(folder, QStringLiteral("a.txt"), "second\n", QStringLiteral("Second change"));
        fixture.git(folder, args({"revert", "--no-edit", "HEAD~1"}), 1);
    };
    // The %1 stays in the text until the loop knows the id of the reverted commit.
    const QString revertMessage = QStringLiteral("Revert \"First change\"\n\nThis reverts commit %1.\n");
    // One prepared message: the repository's cleanup setting, how to stop, which files to resolve,
    // and what the commit must say. An empty `typed` chooses the continue, any other text a commit
    // with that message.
    struct Case {
        const char *label;
        const char *cleanup; // the repository's commit.cleanup; none when empty
        std::function<void(const QString &)> stop;
        QStringList conflicted;
        QString typed;    // the composer's message; Continue when empty
        QString expected; // the message of the commit made; "%1" is the reverted commit
    };
    // The settings are chosen to work against the result. "verbatim" would keep git's comment
    // lines in a continued commit, and "strip" would remove the "#42" line from the typed one.
    // Both come out right because the command gives a cleanup mode of its own or the service
    // handles the message itself.
    const Case cases[] = {
        {"merge: git's message", "", stopMerge({}), {"a.txt", "b.txt"}, {}, QStringLiteral("Merge branch 'feature'\n")},
        {"merge: the user's own text", "", stopMerge({"-m", "Bring the feature in\n\nIt is the one the release needs."}), {"a.txt", "b.txt"}, {},
         QStringLiteral("Bring the feature in\n\nIt is the one the release needs.\n")},
        {"merge: settings that keep comment lines", "verbatim", stopMerge({}), {"a.txt", "b.txt"}, {}, QStringLiteral("Merge branch 'feature'\n")},
        {"merge: scissors", "scissors", stopMerge({}), {"a.txt", "b.txt"}, {}, QStringLiteral("Merge branch 'feature'\n")},
        {"merge concluded with a typed message", "strip", stopMerge({}), {"a.txt", "b.txt"}, QStringLiteral("Merge the feature\n\n#42 stays, as typed\n"),
         QStringLiteral("Merge the feature\n\n#42 stays, as typed\n")},
        {"cherry-pick", "verbatim", stopCherryPick, {"a.txt"}, {}, QStringLiteral("Other change\n\nWhy it was made.\n")},
        {"revert", "verbatim", stopRevert, {"a.txt"}, {}, revertMessage},
        {"rebase", "verbatim", [&](const QString &folder) { fixture.stopRebaseOnConflict(folder); }, {"a.txt"}, {}, QStringLiteral("Feature\n")},
    };
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString folder = fixture.repository(QStringLiteral("prepared-%1").arg(++made));
        // The first character tells whether there is a setting at all. It has to be in place
        // before the stop, since git writes the prepared message then, and with "scissors" that
        // message looks different.
        if (*c.cleanup) fixture.git(folder, QStringList{QStringLiteral("config"), QStringLiteral("commit.cleanup"), QString::fromLatin1(c.cleanup)});
        c.stop(folder);
        // Read before the continue, while HEAD~1 is still "First change" in the revert case.
        // Afterwards one more commit lies on top and HEAD~1 would be "Second change".
        const QString reverted = fixture.head(folder, QStringLiteral("HEAD~1"));
        for (const QString &path : c.conflicted) fixture.write(folder + QLatin1Char('/') + path, "resolved\n");
        perform(GitOperation::stage, [&](GitRequest &r) { r.paths = c.conflicted; }, folder);
        // The same resolved files lead to one of two requests: a continue that uses git's message,
        // or a commit with the composer's text.
        const GitResponse response = c.typed.isEmpty() ? perform(GitOperation::continueOperation, {}, folder)
                                                       : perform(GitOperation::commit, [&](GitRequest &r) { r.message = c.typed; }, folder);
        ASSERT_EQ(response.error, std::nullopt) << response.error.value_or(QString()).toStdString();
        EXPECT_EQ(response.snapshot->operation, std::nullopt);
        const QString message = QString::fromUtf8(fixture.git(folder, args({"log", "-1", "--format=%B"})));
        // arg() is called just where there is a %1 to fill; on a text without one Qt prints a
        // warning.
        const QString expected = c.expected.contains(QLatin1String("%1")) ? c.expected.arg(reverted) : c.expected;
        EXPECT_EQ(message, expected + QLatin1Char('\n')) << message.toStdString(); // log ends each message with a newline
        // The typed message is left out of this check because its "#42" line has to stay.
        if (c.typed.isEmpty())
            for (const QString &line : message.split(QLatin1Char('\n'))) EXPECT_FALSE(line.startsWith(QLatin1Char('#'))) << line.toStdString();
    }
}

TEST_F(GitMutationTest, StashIncludingUntrackedFiles)
{
    fixture.write(repo + QStringLiteral("/README.md"), "changed\n");
    fixture.write(repo + QStringLiteral("/new.txt"), "new\n");
    // Two options at once: the flag adds --include-untracked and the message takes the place of
    // the default one.
    const GitResponse stashed = perform(GitOperation::stash, [](GitRequest &r) {
        r.includeUntracked = true;
        r.message = QStringLiteral("Everything");
    });
    expectRan(stashed, args({"stash", "push", "--include-untracked", "-m", "Everything"}));
    EXPECT_TRUE(stashed.snapshot->changes.isEmpty()) << "the untracked file went into the stash too";
    EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/new.txt")));
    ASSERT_EQ(stashed.snapshot->stashes.size(), 1);
    EXPECT_EQ(stashed.snapshot->stashes.first().subject, QStringLiteral("On main: Everything"));

    const GitResponse applied = perform(GitOperation::applyStash, [&](GitRequest &r) { r.reference = stashed.snapshot->stashes.first().id; });
    expectRan(applied, QStringList{QStringLiteral("stash"), QStringLiteral("apply"), stashed.snapshot->stashes.first().id});
    // The apply brings the untracked file back together with the tracked change.
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/new.txt")), QByteArray("new\n"));
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/README.md")), QByteArray("changed\n"));
}

// Before the first commit there is no HEAD to restore the index from, so unstaging has to remove
// the entries with rm --cached instead.
TEST_F(GitMutationTest, UnstageBeforeTheFirstCommit)
{
    const QString empty = fixture.emptyRepository(QStringLiteral("empty"));
    fixture.write(empty + QStringLiteral("/a.txt"), "a\n");
    const auto paths = [](GitRequest &r) { r.paths = {QStringLiteral("a.txt")}; };
    perform(GitOperation::stage, paths, empty);
    // --cached leaves the file on disk, as the next check shows. -r is needed when the path is a
    // directory, as "." is below, and -f keeps git from refusing when the staged content matches
    // neither the file nor HEAD.
    expectRan(perform(GitOperation::unstage, paths, empty), args({"rm", "--cached", "-r", "-f", "--", "a.txt"}));
    EXPECT_EQ(fixture.read(empty + QStringLiteral("/a.txt")), QByteArray("a\n"));
    // Staged again, because the unstage above emptied the index and unstageAll needs something to
    // remove.
    perform(GitOperation::stage, paths, empty);
    const GitResponse all = perform(GitOperation::unstageAll, {}, empty);
    expectRan(all, args({"rm", "--cached", "-r", "-f", "--", "."}));
    EXPECT_TRUE(all.snapshot->changes.first().untracked);
    expectRefused(perform(GitOperation::stash, {}, empty), QStringLiteral("Stash requires an initial commit and no unresolved conflicts."));
}

TEST_F(GitMutationTest, CommitRefusedAfterAnOutsideAdd)
{
    fixture.write(repo + QStringLiteral("/b.txt"), "b\n");
    fixture.write(repo + QStringLiteral("/c.txt"), "c\n");
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("b.txt")}; });
    const QString before = fixture.head(repo);
    // The request is made when b.txt alone is staged. The add inside `fill` comes after that, so
    // at the commit the index holds more than the user has seen.
    const GitResponse response = perform(GitOperation::commit, [&](GitRequest &r) {
        r.message = QStringLiteral("Only b");
        fixture.git(repo, args({"add", "c.txt"}));
    });
    expectRefused(response, QStringLiteral("The staged changes changed outside Orvane. Refresh and review them before committing."));
    EXPECT_EQ(fixture.head(repo), before);
    // The refusal brings the new state along, with both files staged, so it can be looked at
    // before another try.
    EXPECT_EQ(response.snapshot->stagedChanges().size(), 2);
}

TEST_F(GitMutationTest, DiscardGuard)
{
    fixture.write(repo + QStringLiteral("/README.md"), "reviewed\n");
    const GitResponse diff = perform(GitOperation::diff, [](GitRequest &r) { r.paths = {QStringLiteral("README.md")}; });
    // The identity belongs to the diff of "reviewed", but the file is written again before the
    // discard runs. The identities differ, the discard is refused and the newer text stays.
    const GitResponse stale = perform(GitOperation::discard, [&](GitRequest &r) {
        r.paths = {QStringLiteral("README.md")};
        r.expectedDiff = diff.diffIdentity;
        fixture.write(repo + QStringLiteral("/README.md"), "changed after review\n");
    });
    expectRefused(stale, QStringLiteral("The file changed since the preview. Review the new diff before discarding it."));
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/README.md")), QByteArray("changed after review\n"));

    fixture.write(repo + QStringLiteral("/new.txt"), "new\n");
    // Sets up the cases below: new.txt is untracked, and MOVED.md is a staged rename of README.md
    // with an unstaged edit on top.
    fixture.git(repo, args({"mv", "README.md", "MOVED.md"}));
    fixture.write(repo + QStringLiteral("/MOVED.md"), "moved and changed\n");
    const QString unreviewed = QStringLiteral("Review this tracked file's unstaged diff before discarding it.");
    struct Case {
        const char *label;
        QStringList paths;
        std::optional<QString> expectedDiff;
        QString sentence;
    };
    // A rename has to be given as its new path followed by its original one. The "stale identity"
    // row has that form, gets past the check of the paths and fails on the identity "x"; the rows
    // with one path or the other order fail earlier. The "outside" row would lead back to the same
    // file, but its way through ".." is refused.
    const Case cases[] = {
        {"untracked", {"new.txt"}, QStringLiteral("x"), unreviewed},
        {"no reviewed diff", {"MOVED.md", "README.md"}, std::nullopt, unreviewed},
        {"rename without its original path", {"MOVED.md"}, QStringLiteral("x"), unreviewed},
        {"original path first", {"README.md", "MOVED.md"}, QStringLiteral("x"), unreviewed},
        {"stale identity", {"MOVED.md", "README.md"}, QStringLiteral("x"),
         QStringLiteral("The file changed since the preview. Review the new diff before discarding it.")},
        {"no paths", {}, QStringLiteral("x"), QStringLiteral("Select at least one file.")},
        {"unknown path", {"other.txt"}, QStringLiteral("x"), QStringLiteral("The file selection changed. Refresh Git.")},
        {"outside", {"../work/MOVED.md"}, QStringLiteral("x"), QStringLiteral("Git paths must remain inside the selected working tree.")},
    };
    for (const Case &c : cases) {
        expectRefused(perform(GitOperation::discard,
                              [&](GitRequest &r) {
                                  r.paths = c.paths;
                                  r.expectedDiff = c.expectedDiff;
                              }),
                      c.sentence);
    }
    // The eight refusals have left the edited file as it was.
    EXPECT_EQ(fixture.read(repo + QStringLiteral("/MOVED.md")), QByteArray("moved and changed\n"));
}

// Discard on a staged rename undoes the rename: both paths as HEAD holds them, in the index and the work
// tree, whether the renamed file was edited afterwards or not. A modified file beside it keeps its change.
TEST_F(GitMutationTest, DiscardUndoesAStagedRename)
{
    // One state of a renamed file: whether it was edited after the rename, and the two status
    // letters this must give before the discard.
    struct Case {
        const char *label;
        std::optional<QByteArray> edit; // written into the renamed file after the rename was staged
        QString index; // the rename's letters before the discard
        QString workingTree;
    };
    const Case cases[] = {
        {"staged rename with unstaged edits", QByteArray("moved and changed\n"), QStringLiteral("R"), QStringLiteral("M")},
        {"only the rename staged", std::nullopt, QStringLiteral("R"), QStringLiteral(".")},
    };
    // Committed once, before the loop, so that it is a tracked file both cases can modify.
    fixture.commitFile(repo, QStringLiteral("beside.txt"), "beside\n", QStringLiteral("Beside"));
    // Both cases use the same repository. The second can rename README.md again because the
    // discard of the first has brought it back.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        fixture.write(repo + QStringLiteral("/beside.txt"), "beside, changed\n");
        fixture.git(repo, args({"mv", "README.md", "MOVED.md"}));
        if (c.edit) fixture.write(repo + QStringLiteral("/MOVED.md"), *c.edit);
        const GitSnapshot before = status(repo);
        // Fatal, because at(0) below has to be the rename. The unrelated beside.txt is listed
        // after it.
        ASSERT_EQ(git_testing::pathsOf(before.changes), (QStringList{QStringLiteral("MOVED.md"), QStringLiteral("beside.txt")}));
        const GitChange renamed = before.changes.at(0);
        // paths() gives the new path first and the original second, the order a discard of a
        // rename requires.
        ASSERT_EQ(renamed.paths(), (QStringList{QStringLiteral("MOVED.md"), QStringLiteral("README.md")}));
        EXPECT_EQ(renamed.index, c.index);
        EXPECT_EQ(renamed.workingTree, c.workingTree);

        // The diff is asked for by the new path alone, yet its identity is accepted for a discard
        // of both paths. An identity is also expected when the renamed file has no edit of its
        // own.
        const GitResponse reviewed = perform(GitOperation::diff, [](GitRequest &r) { r.paths = {QStringLiteral("MOVED.md")}; });
        ASSERT_TRUE(reviewed.diffIdentity.has_value());
        const GitResponse discarded = perform(GitOperation::discard, [&](GitRequest &r) {
            r.paths = renamed.paths();
            r.expectedDiff = reviewed.diffIdentity;
        });
        // The index no longer has README.md after the rename, so restoring from the index could
        // not bring it back. With HEAD as the source, README.md returns, and MOVED.md, which HEAD
        // doesn't have, disappears from the index and the work tree.
        expectRan(discarded, args({"restore", "--source=HEAD", "--staged", "--worktree", "--", "MOVED.md", "README.md"}));

        EXPECT_EQ(fixture.read(repo + QStringLiteral("/README.md")), QByteArray("hello\n"));
        EXPECT_FALSE(QFile::exists(repo + QStringLiteral("/MOVED.md")));
        EXPECT_EQ(fixture.git(repo, args({"diff", "--cached", "--name-only"})), QByteArray()) << "the index holds HEAD's two paths";
        // Of the work tree changes, the one beside the rename is left.
        EXPECT_EQ(fixture.git(repo, args({"diff", "--name-only"})), QByteArray("beside.txt\n"));
        EXPECT_EQ(fixture.read(repo + QStringLiteral("/beside.txt")), QByteArray("beside, changed\n"));
        ASSERT_TRUE(discarded.snapshot.has_value());
        EXPECT_EQ(git_testing::pathsOf(discarded.snapshot->changes), QStringList{QStringLiteral("beside.txt")});
    }
}

TEST_F(GitMutationTest, DriftGuardsRunNoChange)
{
    const QString head = QStringLiteral("The branch or HEAD changed outside Orvane. Refresh Git and review it before continuing.");
    fixture.write(repo + QStringLiteral("/b.txt"), "b\n");
    // Each refused request's own trace holds reads only.
    const auto stageWithout = [&](const std::function<void(GitRequest &)> &change) {
        // Tries to stage b.txt after `change` has altered the request or the repository. These
        // refusals are thrown and not answered with a response, so the text is caught here and
        // returned for comparison. `change` runs after the path is set and before the service
        // executes.
        const QString refusal = harnessErrorText([&] {
            perform(GitOperation::stage, [&](GitRequest &r) {
                r.paths = {QStringLiteral("b.txt")};
                change(r);
            });
        });
        // An empty list of changing commands proves nothing if tracing failed, so the trace must
        // hold some command first.
        EXPECT_FALSE(git_testing::servicedCommands(events).isEmpty()) << "the request was traced";
        EXPECT_EQ(git_testing::mutatingCommands(events), QList<QStringList>()) << refusal.toStdString();
        // Asked for after the checks of the trace, because this status writes into the same file.
        // b.txt still being untracked shows that the stage did not happen.
        const GitSnapshot after = status(repo);
        EXPECT_TRUE(!after.changes.isEmpty() && after.changes.first().untracked) << refusal.toStdString();
        return refusal;
    };
    // A request that carries no HEAD is refused in the same words as one whose HEAD is out of
    // date.
    EXPECT_EQ(stageWithout([](GitRequest &r) { r.expectedHead.reset(); }), head);
    // The commit is made after the request took its snapshot, so the HEAD it expects is one commit
    // behind.
    EXPECT_EQ(stageWithout([&](GitRequest &) { fixture.commitFile(repo, QStringLiteral("c.txt"), "c\n", QStringLiteral("Outside")); }), head);
    EXPECT_EQ(stageWithout([](GitRequest &r) { r.expectedRoot.reset(); }), QStringLiteral("The repository changed. Refresh Git before continuing."));
    EXPECT_EQ(stageWithout([&](GitRequest &r) { r.expectedRoot = fixture.path(QStringLiteral("other")); }),
              QStringLiteral("The repository changed. Refresh Git before continuing."));
}

TEST_F(GitMutationTest, OptionLikeNamesAreRefusedBeforeGitRuns)
{
    // One request with its remote, branch and reference, and the sentence that refuses it. An
    // empty text stands for a field the row leaves out.
    struct Case {
        GitOperation operation;
        const char *remote;
        const char *branch;
        const char *reference;
        QString sentence;
    };
    const QString validBranch = QStringLiteral("Enter a valid branch name.");
    const QString configuredRemote = QStringLiteral("Choose a configured remote. Add or change remotes in a project terminal.");
    // Besides names that look like options, the rows hold empty names, remotes that aren't
    // configured, refs of the wrong kind and the branch in use. Deleting refs/heads/main, for
    // example, is refused because main is checked out, and "stash@{0}" because there is no such
    // stash to choose.
    const Case cases[] = {
        {GitOperation::createBranch, "", "-x", "", validBranch},
        {GitOperation::createBranch, "", "", "", validBranch},
        {GitOperation::pull, "origin", "-x", "", validBranch},
        {GitOperation::push, "origin", "-x", "", validBranch},
        {GitOperation::switchBranch, "", "-x", "refs/remotes/origin/main", validBranch},
        {GitOperation::fetch, "-x", "", "", configuredRemote},
        {GitOperation::fetch, "upstream", "", "", configuredRemote},
        {GitOperation::pull, "-x", "", "", configuredRemote},
        {GitOperation::push, "--mirror", "main", "", configuredRemote},
        {GitOperation::removeRemote, "-x", "", "", configuredRemote},
        {GitOperation::addRemote, "-x", "", "", QStringLiteral("Enter a remote name and URL.")},
        {GitOperation::switchBranch, "", "", "-x", QStringLiteral("The selected branch no longer exists. Refresh Git.")},
        {GitOperation::deleteBranch, "", "", "-D", QStringLiteral("Choose another local branch to delete.")},
        {GitOperation::deleteBranch, "", "", "refs/heads/main", QStringLiteral("Choose another local branch to delete.")},
        {GitOperation::deleteBranch, "", "", "refs/remotes/origin/main", QStringLiteral("Choose another local branch to delete.")},
        {GitOperation::mergeBranch, "", "", "--abort", QStringLiteral("Select another branch to merge.")},
        {GitOperation::mergeBranch, "", "", "refs/heads/main", QStringLiteral("Select another branch to merge.")},
        {GitOperation::applyStash, "", "", "--index", QStringLiteral("That stash is no longer available. Refresh Git.")},
        {GitOperation::dropStash, "", "", "stash@{0}", QStringLiteral("That stash is no longer available. Refresh Git.")},
        {GitOperation::continueOperation, "", "", "", QStringLiteral("There is no operation to continue or abort.")},
        {GitOperation::abortOperation, "", "", "", QStringLiteral("There is no operation to continue or abort.")},
        {GitOperation::initialize, "", "", "", QStringLiteral("Unsupported Git action.")},
        {GitOperation::stage, "", "", "", QStringLiteral("Select at least one file.")},
        {GitOperation::commit, "", "", "", QStringLiteral("Resolve conflicts and stage the changes to commit.")},
    };
    for (const Case &c : cases) {
        const GitResponse response = perform(c.operation, [&](GitRequest &r) {
            r.remote = QString::fromLatin1(c.remote);
            r.branch = QString::fromLatin1(c.branch);
            r.reference = QString::fromLatin1(c.reference);
            // The message is filled in for all rows. So the commit row fails for want of staged
            // changes, not of a message, and the addRemote row fails on its name, since this field
            // would be the URL.
            r.message = QStringLiteral("message");
        });
        SCOPED_TRACE(toString(c.operation).toStdString() + " " + c.remote + c.branch + c.reference);
        expectRefused(response, c.sentence);
        // These names are turned down before git is asked about them, so check-ref-format must not
        // be in the trace. value(0) gives an empty text for a command without arguments of its
        // own.
        for (const QStringList &command : git_testing::servicedCommands(events))
            EXPECT_NE(git_testing::ownArguments(command).value(0), QStringLiteral("check-ref-format"));
    }

    // Showing a commit is a read, and its refusal is thrown instead of being answered with a
    // snapshot.
    EXPECT_EQ(harnessErrorText([&] { perform(GitOperation::showCommit, [](GitRequest &r) { r.reference = QStringLiteral("--output=x"); }); }),
              QStringLiteral("Select a valid commit."));

    // Paths always follow "--": a file named like an option is only ever a file.
    fixture.write(repo + QStringLiteral("/-n.txt"), "dash\n");
    expectRan(perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("-n.txt")}; }), args({"add", "--", "-n.txt"}));
    EXPECT_TRUE(status(repo).changes.first().isStaged());

    // Messages are the values of "-m", never options of their own.
    const QString before = fixture.head(repo);
    expectRan(perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral("--amend"); }), args({"commit", "--cleanup=whitespace", "-m", "--amend"}));
    // The old HEAD is now the parent: a new commit was made and the old one was not amended.
    EXPECT_EQ(fixture.head(repo, QStringLiteral("HEAD~1")), before);
    EXPECT_EQ(headSubject(repo), QStringLiteral("--amend"));
    fixture.write(repo + QStringLiteral("/-n.txt"), "changed\n");
    // The same for the stash: the text ends up in the subject and doesn't switch on the stashing
    // of untracked files.
    const GitResponse stashed = perform(GitOperation::stash, [](GitRequest &r) { r.message = QStringLiteral("--include-untracked"); });
    expectRan(stashed, args({"stash", "push", "-m", "--include-untracked"}));
    EXPECT_EQ(stashed.snapshot->stashes.first().subject, QStringLiteral("On main: --include-untracked"));
}

TEST_F(GitMutationTest, OtherPreconditions)
{
    fixture.write(repo + QStringLiteral("/loose.txt"), "x\n");
    // An untracked file is enough to count as a local change here.
    expectRefused(perform(GitOperation::pull, [](GitRequest &r) { r.remote = QStringLiteral("origin"); }),
                  QStringLiteral("Commit or stash local changes before pulling."));
    expectRefused(perform(GitOperation::mergeBranch, [](GitRequest &r) { r.reference = QStringLiteral("refs/remotes/origin/main"); }),
                  QStringLiteral("Commit or stash local changes on a branch before merging."));
    expectRefused(perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("elsewhere.txt")}; }),
                  QStringLiteral("The file selection changed. Refresh Git."));
    // Staged first, so that the commit below gets past the check for staged changes and fails on
    // its message, which is nothing but white space.
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("loose.txt")}; });
    expectRefused(perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral(" \n\t"); }), QStringLiteral("Enter a commit message."));
    expectRefused(perform(GitOperation::addRemote,
                          [](GitRequest &r) {
                              r.remote = QStringLiteral("backup");
                              r.message = QStringLiteral("  ");
                          }),
                  QStringLiteral("Enter a remote name and URL."));

    // The snapshot still has loose.txt staged, but the reset empties the index before the request
    // runs. Having nothing to unstage is no error: the answer is a text, and no changing command
    // runs.
    const GitResponse none = perform(GitOperation::unstageAll, [&](GitRequest &) { fixture.git(repo, args({"reset", "-q"})); });
    EXPECT_EQ(none.text, QStringLiteral("No staged changes."));
    EXPECT_EQ(none.error, std::nullopt);
    EXPECT_EQ(git_testing::mutatingCommands(events), QList<QStringList>());

    // "a..b" doesn't look like an option, so it gets as far as git check-ref-format. That ends
    // with 1 and prints nothing, which is why the error has no more than its first line.
    const GitResponse rejected = perform(GitOperation::createBranch, [](GitRequest &r) { r.branch = QStringLiteral("a..b"); });
    EXPECT_EQ(rejected.error, QStringLiteral("Git check-ref-format failed (1).\n"));
    EXPECT_EQ(git_testing::mutatingCommands(events), QList<QStringList>());

    // Detaches HEAD for the last two refusals. loose.txt is still there untracked, yet the pull
    // now names the missing branch, so that check comes before the one for local changes.
    fixture.git(repo, args({"switch", "-q", "--detach"}));
    expectRefused(perform(GitOperation::pull, [](GitRequest &r) { r.remote = QStringLiteral("origin"); }),
                  QStringLiteral("Create or switch to a branch before pulling."));
    expectRefused(perform(GitOperation::push,
                          [](GitRequest &r) {
                              r.remote = QStringLiteral("origin");
                              r.branch = QStringLiteral("main");
                          }),
                  QStringLiteral("Create a commit on a branch before pushing."));
}

TEST_F(GitMutationTest, FailingCommandStillAnswersTheStateAfterwards)
{
    // A hook that fails with a message makes git commit itself fail, after the service's own
    // checks have passed.
    fixture.writeScript(repo + QStringLiteral("/.git/hooks/pre-commit"), "echo 'hook says no' >&2\nexit 1\n");
    fixture.write(repo + QStringLiteral("/b.txt"), "b\n");
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("b.txt")}; });
    const GitResponse response = perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral("Blocked"); });
    // The error is a first line with the command and its exit code, followed by what the hook
    // wrote to standard error.
    EXPECT_EQ(response.error, QStringLiteral("Git commit failed (1).\nhook says no\n"));
    ASSERT_TRUE(response.snapshot.has_value());
    // b.txt is still staged: the state was read after the failure, so the commit can be tried
    // again from it.
    EXPECT_EQ(response.snapshot->stagedChanges().size(), 1);
    EXPECT_TRUE(response.text.isEmpty());
}

TEST_F(GitMutationTest, TheServiceEnvironmentReachesGitOnlyAsAllowed)
{
    const QString dump = fixture.path(QStringLiteral("hook.env"));
    // The hook runs as a child of git commit and writes down the environment it was given, which
    // shows what reached git.
    fixture.writeScript(repo + QStringLiteral("/.git/hooks/pre-commit"), "env > '" + dump.toUtf8() + "'\n");
    // Variables that would change what git does: added configuration, other places for the
    // repository and its parts, a namespace, prompts, an editor and a language. ORVANE_PROBE has
    // no meaning to git and must come through. They are set before the stage below, so that
    // request has to work in spite of them too.
    extraEnvironment = {
        {QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1")},
        {QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("user.name")},
        {QStringLiteral("GIT_CONFIG_VALUE_0"), QStringLiteral("Leaked")},
        {QStringLiteral("GIT_CONFIG_PARAMETERS"), QStringLiteral("'user.email'='leaked@example.invalid'")},
        {QStringLiteral("GIT_DIR"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_WORK_TREE"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_INDEX_FILE"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_COMMON_DIR"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_OBJECT_DIRECTORY"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_ALTERNATE_OBJECT_DIRECTORIES"), QStringLiteral("/nonexistent/leaked")},
        {QStringLiteral("GIT_NAMESPACE"), QStringLiteral("leaked")},
        {QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("1")},
        {QStringLiteral("GIT_EDITOR"), QStringLiteral("vi")},
        {QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8")},
        {QStringLiteral("ORVANE_PROBE"), QStringLiteral("kept")},
    };
    fixture.write(repo + QStringLiteral("/b.txt"), "b\n");
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("b.txt")}; });
    expectRan(perform(GitOperation::commit, [](GitRequest &r) { r.message = QStringLiteral("Probe"); }), args({"commit", "--cleanup=whitespace", "-m", "Probe"}));

    const QString environment = QString::fromUtf8(fixture.read(dump));
    ASSERT_FALSE(environment.isEmpty());
    // Looks for the planted value under whatever name, so a copy in another variable would be
    // found as well.
    EXPECT_FALSE(environment.contains(QStringLiteral("leaked"), Qt::CaseInsensitive)) << environment.toStdString();
    // GIT_CONFIG_COUNT holds "1" and not the planted word, so names are checked too. A name counts
    // at the start of a line, which is after a newline or at the very start of the dump.
    for (const QString &gone : {QStringLiteral("GIT_CONFIG_COUNT="), QStringLiteral("GIT_CONFIG_KEY_0="), QStringLiteral("GIT_CONFIG_VALUE_0="),
                                QStringLiteral("GIT_NAMESPACE=")})
        EXPECT_FALSE(environment.contains(QLatin1Char('\n') + gone) || environment.startsWith(gone)) << gone.toStdString();
    // Whole lines are compared. The prompt setting and the language were given as 1 and
    // de_DE.UTF-8 above and must arrive as 0 and C. GIT_TRACE2_EVENT is let through, and the tests
    // of the argument lists depend on that.
    for (const QString &line : {QStringLiteral("ORVANE_PROBE=kept"), QStringLiteral("GIT_TRACE2_EVENT=") + events, QStringLiteral("GIT_TERMINAL_PROMPT=0"),
                                QStringLiteral("GIT_SEQUENCE_EDITOR=/usr/bin/true"), QStringLiteral("GIT_MERGE_AUTOEDIT=no"),
                                QStringLiteral("GIT_OPTIONAL_LOCKS=1"), QStringLiteral("LC_ALL=C")})
        EXPECT_TRUE(environment.split(QLatin1Char('\n')).contains(line)) << line.toStdString();

    // What a read's git sees (git itself hands hooks an editor of its own).
    const GitRunner runner{repo, service().environment(), platform::Cancellation(), nullptr, GitTiming()};
    // Reads differ from changes in one variable: GIT_OPTIONAL_LOCKS is 0 here and was 1 for the
    // commit. With 0, git leaves out work that would take a lock without needing it, such as
    // writing back a refreshed index during a status.
    const QStringList read = runner.read({QStringLiteral("envdump")}).text().split(QLatin1Char('\n'));
    for (const QString &line : {QStringLiteral("GIT_OPTIONAL_LOCKS=0"), QStringLiteral("GIT_EDITOR=/usr/bin/true"), QStringLiteral("LC_ALL=C"),
                                QStringLiteral("ORVANE_PROBE=kept")})
        EXPECT_TRUE(read.contains(line)) << line.toStdString();
    EXPECT_FALSE(read.join(QLatin1Char('\n')).contains(QStringLiteral("leaked"), Qt::CaseInsensitive));
}

// A repository can name a program in core.fsmonitor, which git starts to ask which files have
// changed. The service must not let a repository's own setting start a program that way.
TEST_F(GitMutationTest, RepositoryFileSystemMonitorNeverStarts)
{
    const QString marker = fixture.path(QStringLiteral("fsmonitor-ran"));
    const QString monitor = fixture.path(QStringLiteral("fsmonitor.sh"));
    // The marker file is the sign that the program ran. Its exit code of 1 tells git that it has
    // no answer, and git then looks at the files itself.
    fixture.writeScript(monitor, "touch '" + marker.toUtf8() + "'\nexit 1\n");
    fixture.git(repo, QStringList{"config", "core.fsmonitor", monitor});
    fixture.write(repo + QStringLiteral("/b.txt"), "b\n");

    // Covers both kinds of command, since perform() reads a status before it stages the file.
    perform(GitOperation::stage, [](GitRequest &r) { r.paths = {QStringLiteral("b.txt")}; });
    EXPECT_FALSE(QFile::exists(marker));
    // The counterpart: plain git in the same repository does start the program. Without this, a
    // setting that had no effect would let the check above pass. It has to come last because it
    // creates the marker.
    fixture.git(repo, args({"status"}));
    EXPECT_TRUE(QFile::exists(marker)) << "the repository's monitor is set up to start";
}
