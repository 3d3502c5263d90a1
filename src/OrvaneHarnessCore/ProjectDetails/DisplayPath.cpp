/*
 * Shortens a path for messages by comparing text alone; the disk is not consulted, so symbolic
 * links are not resolved.
 */
#include "OrvaneHarnessCore/ProjectDetails/DisplayPath.h"

#include <QtCore/QDir>

namespace orvane {

QString displayPath(const QString &file, const QString &root)
{
    const QString path = QDir::cleanPath(file);
    QString folder = QDir::cleanPath(root);
    // The closing slash keeps "/a/bc" from counting as below "/a/b".
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    if (path.startsWith(folder) && path.size() > folder.size()) return path.mid(folder.size());
    return path;
}

} // namespace orvane
