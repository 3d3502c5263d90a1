/*
 * Folds a Git response into a project's state and then drops whatever the new snapshot no longer
 * supports: the remote, the file selection with its diff, the picks and their anchor.
 */
#include "OrvanePresentation/Git/GitProjectState.h"

namespace orvane {

QSet<GitFilePick> GitProjectState::validPicks(const std::optional<GitSnapshot> &snapshot)
{
    QSet<GitFilePick> valid;
    if (!snapshot) return valid;
    for (const GitChange &change : snapshot->changes) {
        if (change.untracked || change.conflict) {
            valid.insert({change.path, false});
            continue;
        }
        // A dot means no change on that side. A file with M in both columns gives two rows, one
        // with M and a dot only the staged row.
        if (change.index != QLatin1String(".")) valid.insert({change.path, true});
        if (change.workingTree != QLatin1String(".")) valid.insert({change.path, false});
    }
    return valid;
}

void GitProjectState::apply(const GitResponse &response, bool force)
{
    snapshot = response.snapshot;
    checked = QDateTime::currentDateTime();
    // An unforced read without an error leaves the earlier issue standing, so a failed operation's
    // message outlasts it.
    if (force || response.error) issue = response.error;

    if (snapshot && !snapshot->remotes.contains(remote)) {
        const std::optional<GitBranch> current = snapshot->currentBranch();
        if (current && !current->remoteName.isEmpty())
            remote = current->remoteName;
        else if (snapshot->remotes.contains(QStringLiteral("origin")))
            remote = QStringLiteral("origin");
        else
            remote = snapshot->remotes.value(0);
    }

    // Commit selections are not checked against the changes and stay.
    if (selection && selection->isFile()) {
        bool stays = false;
        if (snapshot) {
            for (const GitChange &change : snapshot->changes) {
                if (change.path == selection->path && (selection->staged ? change.isStaged() : change.isUnstaged())) {
                    stays = true;
                    break;
                }
            }
        }
        if (!stays) {
            selection.reset();
            diff.clear();
            diffIdentity.reset();
        }
    }

    const QSet<GitFilePick> valid = validPicks(snapshot);
    picks.intersect(valid);
    if (pickAnchor && !valid.contains(*pickAnchor)) pickAnchor.reset();
}

} // namespace orvane
