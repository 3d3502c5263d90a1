/*
 * Redirects a recorded path that no longer exists to the current data folder, and falls back to
 * the original path whenever a check fails.
 */
#include "OrvaneHarnessCore/Diagnostics/StoredPath.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QFileInfo>

namespace orvane::StoredPath {

namespace {
const QString sandboxedDataFolder = QStringLiteral("/Containers/com.zembra.Orvane/Data/Library/Application Support/Orvane/");
}

QString resolve(const QString &path, const QString &destination)
{
    if (QFileInfo::exists(path)) return path;
    const qsizetype marker = path.indexOf(sandboxedDataFolder);
    if (marker < 0) return path;
    // The remainder is the earlier version's text: ".." in it must not lead out of the data root.
    const QString root = standardizedPath(destination);
    const QString remapped = standardizedPath(root + QLatin1Char('/') + path.mid(marker + sandboxedDataFolder.size()));
    // The closing slash keeps a sibling out: "/data2/x" begins with "/data" but not with "/data/".
    // A root of "/" already ends in one.
    const QString inside = root == QLatin1String("/") ? root : root + QLatin1Char('/');
    if (!root.isEmpty() && remapped.startsWith(inside) && remapped.size() > inside.size() && QFileInfo::exists(remapped))
        return remapped;
    return path;
}

} // namespace orvane::StoredPath
