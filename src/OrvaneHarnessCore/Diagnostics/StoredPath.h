#pragma once
#include <QtCore/QString>

namespace orvane {

// Paths that the earlier sandboxed version recorded inside its data folder, mapped to where they are now.
namespace StoredPath {

// The path itself when an item exists there. Otherwise, when it lies in the earlier version's data
// folder, the same place under `destination`, but only when that place, standardized, lies strictly
// inside `destination` and an item exists there. Otherwise the path unchanged.
QString resolve(const QString &path, const QString &destination);

} // namespace StoredPath

} // namespace orvane
