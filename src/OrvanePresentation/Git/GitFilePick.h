#pragma once
#include "OrvaneHarnessCore/Git/GitChange.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// One picked change row: a row of the staged list is (path, true), one of the working tree (path, false).
struct GitFilePick {
    QString path;
    bool staged = false;

    bool operator==(const GitFilePick &) const = default;
};

inline size_t qHash(const GitFilePick &pick, size_t seed = 0) noexcept
{
    return qHashMulti(seed, pick.path, pick.staged);
}

namespace GitFilePicks {

// The paths to stage or unstage for the picks of one side: in the changes' order, each change's path
// and then the source of a rename or copy, every text once.
QStringList paths(const QList<GitChange> &changes, const QSet<GitFilePick> &picks, bool staged);

} // namespace GitFilePicks

} // namespace orvane
