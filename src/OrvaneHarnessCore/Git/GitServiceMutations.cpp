/*
 * Turns a change request into a Git command, checked against the snapshot that executeSync read
 * under the repository lock. mutate first restricts what may run while a merge, rebase or similar
 * operation is unfinished; each case then tests its own conditions, builds the arguments and
 * returns the text of the run. A refusal is a HarnessError thrown before the changing command
 * starts. Names and paths from the request are validated, matched against the snapshot or placed
 * behind "--", so that Git does not read them as options. The helpers rely on their callers'
 * order, as checkDiscard does on checkPaths.
 */
#include "OrvaneHarnessCore/Git/GitService.h"

#include "Platform/HarnessError.h"

#include <algorithm>

namespace orvane {

namespace {

using platform::HarnessError;

// Being noreturn, it lets callers dereference an optional or iterator right after the check that
// refuses its empty case, and lets mutate end without a return value.
[[noreturn]] void refuse(const QString &sentence)
{
    throw HarnessError(sentence);
}

QString arg(const char *text)
{
    return QString::fromLatin1(text);
}

// Operations are refused unless listed, so a new one stays blocked during a rebase until it is
// added here. Commit passes this test, but its own case then accepts only a merge.
bool allowedDuringOperation(GitOperation operation)
{
    switch (operation) {
    case GitOperation::stage:
    case GitOperation::unstage:
    case GitOperation::unstageAll:
    case GitOperation::commit:
    case GitOperation::fetch:
    case GitOperation::continueOperation:
    case GitOperation::abortOperation: return true;
    default: return false;
    }
}

QStringList pullArguments(GitPullMode mode)
{
    // The options are spelled out so that the user's pull.rebase, pull.ff and rebase.autoStash
    // settings do not change what the chosen mode does.
    switch (mode) {
    case GitPullMode::fastForward: return {arg("--ff-only"), arg("--no-rebase")};
    case GitPullMode::merge: return {arg("--no-rebase"), arg("--no-edit"), arg("--ff")};
    case GitPullMode::rebase: return {arg("--rebase"), arg("--no-autostash")};
    }
    return {};
}

// A remote the repository lists; never a text Git could read as an option.
void checkRemote(const GitRequest &request, const GitSnapshot &snapshot)
{
    if (request.remote.startsWith(QLatin1Char('-')) || !snapshot.remotes.contains(request.remote))
        refuse(QStringLiteral("Choose a configured remote. Add or change remotes in a project terminal."));
}

void checkPaths(const GitRequest &request, const GitSnapshot &snapshot)
{
    GitService::validatePaths(request.paths);
    if (request.paths.isEmpty()) refuse(QStringLiteral("Select at least one file."));
    for (const QString &path : request.paths) {
        // The old path of a rename counts as known too, so a selection may hold both of its paths.
        // One unknown path refuses the whole request.
        const bool known = std::any_of(snapshot.changes.cbegin(), snapshot.changes.cend(),
                                       [&](const GitChange &change) { return change.path == path || change.originalPath == path; });
        if (!known) refuse(QStringLiteral("The file selection changed. Refresh Git."));
    }
}

// Unstaged changes are only thrown away when they are byte for byte the diff the user last reviewed.
// Answers the change they belong to.
GitChange checkDiscard(const GitRequest &request, const GitSnapshot &snapshot, const GitRunner &runner)
{
    const QString unreviewed = QStringLiteral("Review this tracked file's unstaged diff before discarding it.");
    // Taking the first path is valid only because checkPaths has already refused an empty list.
    const auto change = std::find_if(snapshot.changes.cbegin(), snapshot.changes.cend(),
                                     [&](const GitChange &candidate) { return candidate.path == request.paths.first(); });
    if (change == snapshot.changes.cend()) refuse(unreviewed);
    if (change->untracked || change->conflict || change->submodule) refuse(unreviewed);
    // The selection must equal the change's own paths, order included, so that the diff compared
    // below covers the files that will be restored.
    if (request.paths != change->paths()) refuse(unreviewed);
    if (!request.expectedDiff) refuse(unreviewed);
    // The restore concerns the unstaged side, so that side is compared even if the request has its
    // staged flag set.
    GitRequest unstaged = request;
    unstaged.staged = false;
    // diff reads the status again and produces a new patch, so an edit made after the snapshot was
    // read is noticed as well.
    if (GitService::diff(unstaged, runner).diffIdentity != request.expectedDiff)
        refuse(QStringLiteral("The file changed since the preview. Review the new diff before discarding it."));
    return *change;
}

// The restore that throws the change away. The original path of a staged rename is no longer in the
// index, so the work tree alone cannot be restored from it: the rename is undone instead, both paths
// going back to what HEAD holds. An unstaged rename brings its deleted original back from the index; a
// copy's original is a file of its own and stays as it is.
QStringList discardArguments(const GitChange &change)
{
    if (change.index == QLatin1String("R"))
        return QStringList{arg("restore"), arg("--source=HEAD"), arg("--staged"), arg("--worktree"), arg("--")} + change.paths();
    // For an unstaged rename of a.txt to b.txt this gives "restore --worktree -- b.txt a.txt"; for
    // a plain edit or a copy only the change's own path is named.
    QStringList arguments{arg("restore"), arg("--worktree"), arg("--"), change.path};
    if (change.workingTree == QLatin1String("R") && change.originalPath) arguments.push_back(*change.originalPath);
    return arguments;
}

std::optional<GitBranch> branchWithReference(const GitSnapshot &snapshot, const QString &reference)
{
    for (const GitBranch &branch : snapshot.branches) {
        if (branch.reference == reference) return branch;
    }
    return std::nullopt;
}

bool hasConflict(const GitSnapshot &snapshot)
{
    return !snapshot.conflictedChanges().isEmpty();
}

QString withoutHeadsPrefix(const QString &reference)
{
    // The prefix has 11 characters, so "refs/heads/main" gives "main". Callers must rule out
    // remote branches first: "refs/remotes/origin/x" would give "s/origin/x".
    return reference.mid(11); // "refs/heads/"
}

} // namespace

void GitService::validateBranchName(const QString &name, const GitRunner &runner)
{
    // The leading dash matters because "switch -c" receives the name with no "--" before it. The
    // limit counts UTF-8 bytes, and 1023 is still accepted.
    if (name.isEmpty() || name.startsWith(QLatin1Char('-')) || name.contains(QChar(0)) || name.toUtf8().size() > 1023)
        refuse(QStringLiteral("Enter a valid branch name."));
    // Git applies its own naming rules here, and a name it rejects makes the read fail. The prefix
    // is needed because check-ref-format refuses a name without a slash, such as "main".
    runner.read({arg("check-ref-format"), QStringLiteral("refs/heads/") + name});
}

QString GitService::mutate(const GitRequest &request, const GitSnapshot &snapshot, const GitRunner &runner)
{
    if (snapshot.operation && !allowedDuringOperation(request.operation))
        refuse(QStringLiteral("Finish or abort the ") + *snapshot.operation + QStringLiteral(" before this action."));

    const auto run = [&](const QStringList &arguments, bool network = false) { return runner.runMutation(arguments, network); };
    const bool unborn = !snapshot.head;

    switch (request.operation) {
    case GitOperation::stage:
        checkPaths(request, snapshot);
        return run(QStringList{arg("add"), arg("--")} + request.paths);

    case GitOperation::unstage:
        checkPaths(request, snapshot);
        // Before the first commit there is no HEAD to restore the index from, so the entries are
        // removed from the index while the files stay on disk. Without -f Git refuses an entry
        // whose file was edited after staging.
        if (unborn) return run(QStringList{arg("rm"), arg("--cached"), arg("-r"), arg("-f"), arg("--")} + request.paths);
        return run(QStringList{arg("restore"), arg("--staged"), arg("--")} + request.paths);

    case GitOperation::discard:
        checkPaths(request, snapshot);
        return run(discardArguments(checkDiscard(request, snapshot, runner)));

    case GitOperation::stageAll:
        // Adding a conflicted file marks it as resolved, so adding everything could stage files
        // that still contain conflict markers.
        if (hasConflict(snapshot)) refuse(QStringLiteral("Stage resolved conflict files individually before using Stage All."));
        return run({arg("add"), arg("--all"), arg("--"), arg(".")});

    case GitOperation::unstageAll:
        // Having nothing to unstage is not an error: the text is returned without running Git.
        if (snapshot.stagedChanges().isEmpty()) return QStringLiteral("No staged changes.");
        if (unborn) return run({arg("rm"), arg("--cached"), arg("-r"), arg("-f"), arg("--"), arg(".")});
        return run({arg("restore"), arg("--staged"), arg("--"), arg(".")});

    case GitOperation::commit: {
        const bool merging = snapshot.operation == QLatin1String("merge");
        if (snapshot.operation && !merging)
            refuse(QStringLiteral("Use Continue to finish the ") + *snapshot.operation + QStringLiteral(" operation."));
        if (hasConflict(snapshot)) refuse(QStringLiteral("Resolve conflicts and stage the changes to commit."));
        // During a merge a commit with nothing staged concludes it.
        if (snapshot.stagedChanges().isEmpty() && !merging) refuse(QStringLiteral("Resolve conflicts and stage the changes to commit."));
        // The identity is a hash of the index file, so anything staged from a terminal since the
        // window's last read stops the commit.
        if (request.expectedIndex != snapshot.indexIdentity)
            refuse(QStringLiteral("The staged changes changed outside Orvane. Refresh and review them before committing."));
        if (request.message.trimmed().isEmpty()) refuse(QStringLiteral("Enter a commit message."));
        // The user's own text, lines beginning with "#" too, as git commits a message given on its command
        // line: only trailing white space and surplus blank lines go.
        return run({arg("commit"), arg("--cleanup=whitespace"), arg("-m"), request.message});
    }

    case GitOperation::fetch:
        // An empty remote name stands for all remotes and so skips the check against the
        // configured ones.
        if (request.remote.isEmpty()) return run({arg("fetch"), arg("--all")}, true);
        checkRemote(request, snapshot);
        return run({arg("fetch"), arg("--"), request.remote}, true);

    case GitOperation::pull: {
        if (!snapshot.branch) refuse(QStringLiteral("Create or switch to a branch before pulling."));
        // Untracked files are in this list too, so a single new file is enough to refuse the pull.
        if (!snapshot.changes.isEmpty()) refuse(QStringLiteral("Commit or stash local changes before pulling."));
        checkRemote(request, snapshot);
        const QString branch = request.branch.isEmpty() ? *snapshot.branch : request.branch;
        validateBranchName(branch, runner);
        return run(QStringList{arg("pull")} + pullArguments(request.pullMode) + QStringList{arg("--"), request.remote, branch}, true);
    }

    case GitOperation::push: {
        if (!snapshot.branch || !snapshot.head) refuse(QStringLiteral("Create a commit on a branch before pushing."));
        checkRemote(request, snapshot);
        validateBranchName(request.branch, runner);
        QStringList arguments{arg("push"), arg("--porcelain")};
        // Set only when the branch has no upstream, so pushing elsewhere does not replace existing
        // tracking.
        if (!snapshot.upstream) arguments.push_back(arg("--set-upstream"));
        // The full target makes the push independent of push.default and of the local name: from
        // "work" with request.branch "review", HEAD goes to refs/heads/review.
        arguments += QStringList{arg("--"), request.remote, QStringLiteral("HEAD:refs/heads/") + request.branch};
        return run(arguments, true);
    }

    case GitOperation::switchBranch: {
        const auto target = branchWithReference(snapshot, request.reference);
        if (!target) refuse(QStringLiteral("The selected branch no longer exists. Refresh Git."));
        // A remote branch is not checked out itself; a local branch named by the request is
        // created to track it.
        if (target->isRemote()) {
            validateBranchName(request.branch, runner);
            return run({arg("switch"), arg("--track"), arg("-c"), request.branch, target->reference});
        }
        // With --no-guess, a local branch deleted since the snapshot is an error; otherwise Git
        // could create a new one from a remote branch of the same name.
        return run({arg("switch"), arg("--no-guess"), arg("--"), withoutHeadsPrefix(target->reference)});
    }

    case GitOperation::createBranch:
        validateBranchName(request.branch, runner);
        return run({arg("switch"), arg("-c"), request.branch});

    case GitOperation::deleteBranch: {
        const auto target = branchWithReference(snapshot, request.reference);
        // The remote test must come before the prefix is cut off. With a detached HEAD the
        // snapshot has no branch, so no local branch is excluded as the current one.
        if (!target || target->isRemote() || withoutHeadsPrefix(target->reference) == snapshot.branch)
            refuse(QStringLiteral("Choose another local branch to delete."));
        // With -d Git itself refuses to delete a branch whose commits are not merged.
        return run({arg("branch"), arg("-d"), arg("--"), withoutHeadsPrefix(target->reference)});
    }

    case GitOperation::stash: {
        // A stash is recorded on top of HEAD, so it needs a first commit.
        if (unborn || hasConflict(snapshot)) refuse(QStringLiteral("Stash requires an initial commit and no unresolved conflicts."));
        QStringList arguments{arg("stash"), arg("push")};
        if (request.includeUntracked) arguments.push_back(arg("--include-untracked"));
        arguments += QStringList{arg("-m"), request.message.isEmpty() ? QStringLiteral("Orvane stash") : request.message};
        // It passes no path, while the untracked files it takes are found through a pattern of its own
        // that literal paths would turn into a file name.
        return runner.runMutation(arguments, false, false);
    }

    case GitOperation::applyStash:
    case GitOperation::dropStash: {
        // Stashes are matched by identifier because positions shift: a new stash turns stash@{0}
        // into stash@{1}.
        const auto stash = std::find_if(snapshot.stashes.cbegin(), snapshot.stashes.cend(),
                                        [&](const GitStash &candidate) { return candidate.id == request.reference; });
        if (stash == snapshot.stashes.cend()) refuse(QStringLiteral("That stash is no longer available. Refresh Git."));
        if (request.operation == GitOperation::applyStash) return run({arg("stash"), arg("apply"), stash->id});
        // Unlike apply, drop needs the stash's position rather than its commit; the one used comes
        // from the snapshot just read, not from the window.
        return run({arg("stash"), arg("drop"), stash->reference});
    }

    case GitOperation::continueOperation:
        if (!snapshot.operation) refuse(QStringLiteral("There is no operation to continue or abort."));
        if (hasConflict(snapshot)) refuse(QStringLiteral("Resolve and stage the conflicted files before continuing."));
        // The message git prepared, without the comment lines it added ("# Conflicts:" and the paths), as
        // its editor flow would leave it; without an editor git would keep them.
        if (*snapshot.operation == QLatin1String("merge")) return run({arg("commit"), arg("--no-edit"), arg("--cleanup=strip")});
        // The other operation names are also Git subcommands, so "rebase" becomes "git rebase
        // --continue".
        return run({*snapshot.operation, arg("--continue")});

    case GitOperation::abortOperation:
        if (!snapshot.operation) refuse(QStringLiteral("There is no operation to continue or abort."));
        return run({*snapshot.operation, arg("--abort")});

    case GitOperation::addRemote:
        // For this operation the message field carries the remote's URL.
        if (request.remote.isEmpty() || request.remote.startsWith(QLatin1Char('-')) || request.remote.contains(QChar(0))
            || request.message.trimmed().isEmpty() || request.message.contains(QChar(0)))
            refuse(QStringLiteral("Enter a remote name and URL."));
        return run({arg("remote"), arg("add"), arg("--"), request.remote, request.message});

    case GitOperation::removeRemote:
        checkRemote(request, snapshot);
        return run({arg("remote"), arg("remove"), arg("--"), request.remote});

    case GitOperation::mergeBranch: {
        if (!snapshot.branch || !snapshot.head || !snapshot.changes.isEmpty())
            refuse(QStringLiteral("Commit or stash local changes on a branch before merging."));
        const auto target = branchWithReference(snapshot, request.reference);
        // Full references are compared, so on main the remote's own main can still be merged.
        if (!target || target->reference == QStringLiteral("refs/heads/") + *snapshot.branch) refuse(QStringLiteral("Select another branch to merge."));
        return run({arg("merge"), arg("--no-edit"), arg("--ff"), arg("--"), target->reference});
    }

    // executeSync answers these itself, except an initialize whose expected root matches an
    // existing repository; that one is refused below.
    case GitOperation::initialize:
    case GitOperation::status:
    case GitOperation::diff:
    case GitOperation::showCommit: break;
    }
    refuse(QStringLiteral("Unsupported Git action."));
}

} // namespace orvane
