#include "OrvaneHarnessCore/Process/ContainerCache.h"

#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <sys/stat.h>

namespace orvane {

ContainerCache::ContainerCache(const ProjectContainer &container, const Toolchain &toolchain, const QString &cacheRoot)
{
    const QString key = container.url.path() + QLatin1Char('\n') + toolchain.developerDirectory.path();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString name = QFileInfo(container.url.path()).completeBaseName() + QLatin1Char('-') + digest.left(16);
    directory = QDir::cleanPath(cacheRoot + QLatin1Char('/') + name);
}

QStringList ContainerCache::buildArguments(const QString &purpose) const
{
    return {QStringLiteral("-derivedDataPath"), directory + QLatin1Char('/') + purpose + QStringLiteral("/DerivedData"),
            QStringLiteral("-clonedSourcePackagesDirPath"), directory + QStringLiteral("/SourcePackages")};
}

void ContainerCache::checkVolumeMounted(const QString &folder)
{
    const QStringList components = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Components after "/": a volume is named only by a path below /Volumes itself.
    if (components.size() < 2 || components.first() != QLatin1String("Volumes")) return;
    const QString volume = components.at(1);
    const QString mountPoint = QFileInfo(QStringLiteral("/Volumes/") + volume).canonicalFilePath();
    bool mounted = false;
    struct stat point {}, parent {};
    if (!mountPoint.isEmpty() && ::stat(QFile::encodeName(mountPoint).constData(), &point) == 0
        && ::stat(QFile::encodeName(mountPoint + QStringLiteral("/..")).constData(), &parent) == 0) {
        // The root of a mounted file system sits on another device than the folder holding it.
        mounted = point.st_dev != parent.st_dev || point.st_ino == parent.st_ino;
    }
    if (!mounted) throw platform::HarnessError(QStringLiteral("The volume \u201C%1\u201D that holds Orvane's DerivedData is not mounted").arg(volume));
}

const QString &ContainerCache::temporaryRoot()
{
    static const QString root = QDir(QDir::tempPath()).filePath(QStringLiteral("Orvane"));
    return root;
}

} // namespace orvane
