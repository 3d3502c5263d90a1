/*
 * Chooses the developer folder by looking for xcodebuild under a root, else by a path relative to
 * the executable. That fallback is returned without checking that it exists.
 */
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace orvane::DeveloperFolder {

namespace {

QString executableFolder()
{
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // applicationDirPath() needs an application object. Without one, "/opt/o/bin/app" is cut to
    // "/opt/o/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

} // namespace

QString defaultLocation()
{
    return defaultLocation(QStringLiteral("/"), executableFolder());
}

QString defaultLocation(const QString &root, const QString &executableFolder)
{
    // Cleaning collapses the doubled slashes that a root of "/" produces.
    const QString xcode = QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(xcodeLocation));
    if (QFileInfo::exists(xcode + QStringLiteral("/usr/bin/xcodebuild"))) return xcode;
    return QDir::cleanPath(executableFolder + QStringLiteral("/../share/devtools/Developer"));
}

} // namespace orvane::DeveloperFolder
