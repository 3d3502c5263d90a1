/*
 * Turns picked rows into a path list by walking the changes, so the unordered set of picks never
 * decides the order.
 */
#include "OrvanePresentation/Git/GitFilePick.h"

namespace orvane::GitFilePicks {

QStringList paths(const QList<GitChange> &changes, const QSet<GitFilePick> &picks, bool staged)
{
    QStringList result;
    if (picks.isEmpty()) return result;
    for (const GitChange &change : changes) {
        // A pick whose change has left this side adds nothing.
        if (!(staged ? change.isStaged() : change.isUnstaged())) continue;
        if (!picks.contains(GitFilePick{change.path, staged})) continue;
        for (const QString &path : change.paths())
            if (!result.contains(path)) result.push_back(path);
    }
    return result;
}

} // namespace orvane::GitFilePicks
