/*
 * Names the cache folder of a container and checks the folders that caches live in. The
 * constructor and buildArguments() only compose paths and create nothing on disk. The volume check
 * and preparePrivateRoot() do touch the file system and report a refusal by throwing.
 * temporaryRoot() swallows such a refusal, so code about to rely on that folder has to call
 * preparePrivateRoot() itself to learn of it.
 */
#include "OrvaneHarnessCore/Process/ContainerCache.h"

#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

ContainerCache::ContainerCache(const ProjectContainer &container, const Toolchain &toolchain, const QString &cacheRoot)
{
    // Both paths go into the digest, so containers of the same name in different folders stay
    // apart. Changing this key or the digest's length renames every cache folder and leaves the
    // existing ones unused.
    const QString key = container.url.path() + QLatin1Char('\n') + toolchain.developerDirectory.path();
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    // "/p/App.xcodeproj" gives "App-" and 16 hex digits; the readable part is only for people.
    const QString name = QFileInfo(container.url.path()).completeBaseName() + QLatin1Char('-') + digest.left(16);
    directory = QDir::cleanPath(cacheRoot + QLatin1Char('/') + name);
}

QStringList ContainerCache::buildArguments(const QString &purpose) const
{
    // Each purpose has its own DerivedData, while all purposes of one container share the cloned
    // packages.
    return {QStringLiteral("-derivedDataPath"), directory + QLatin1Char('/') + purpose + QStringLiteral("/DerivedData"),
            QStringLiteral("-clonedSourcePackagesDirPath"), directory + QStringLiteral("/SourcePackages")};
}

void ContainerCache::checkVolumeMounted(const QString &folder)
{
    // Cleaning first resolves "..", so "/Volumes/../tmp" is not taken for a volume.
    const QStringList components = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Components after "/": a volume is named only by a path below /Volumes itself.
    if (components.size() < 2 || components.first() != QLatin1String("Volumes")) return;
    const QString volume = components.at(1);
    const QString mountPoint = QFileInfo(QStringLiteral("/Volumes/") + volume).canonicalFilePath();
    bool mounted = false;
    struct stat point {}, parent {};
    // A plain folder left at the mount point shares its parent's device but not its inode, so it
    // counts as not mounted. The root folder is its own parent, so a link in /Volumes that leads
    // to "/" passes by the equal inode. A missing entry has an empty canonical path and is
    // refused.
    if (!mountPoint.isEmpty() && ::stat(QFile::encodeName(mountPoint).constData(), &point) == 0
        && ::stat(QFile::encodeName(mountPoint + QStringLiteral("/..")).constData(), &parent) == 0) {
        // The root of a mounted file system sits on another device than the folder holding it.
        mounted = point.st_dev != parent.st_dev || point.st_ino == parent.st_ino;
    }
    if (!mounted) throw platform::HarnessError(QStringLiteral("The volume \u201C%1\u201D that holds Orvane's DerivedData is not mounted").arg(volume));
}

const QString &ContainerCache::temporaryRoot()
{
    static const QString root = [] {
        const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
        const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.cache");
        QString path = QDir::cleanPath(base + QStringLiteral("/Orvane"));
        // A UserError escaping from here would leave the static unset and reach callers that only
        // want the path.
        try {
            preparePrivateRoot(path);
        } catch (const platform::UserError &) {
            // Refused again, with its reason, where the folder is used for something that matters.
        }
        return path;
    }();
    return root;
}

void ContainerCache::preparePrivateRoot(const QString &root)
{
    const QString parent = QFileInfo(root).path();
    // For "/" the parent is "/" itself, and there is nothing above it to create.
    if (parent != root) platform::createDirectories(parent, 0700);
    const QByteArray path = QFile::encodeName(root);
    // EEXIST is no failure yet: it also comes up for a file or a link, which the open below turns
    // away.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw platform::HarnessError(QStringLiteral("Cannot create the cache folder ") + root + QStringLiteral(": ")
                                     + platform::systemErrorText(errno));
    }
    // Opened without following a link, so the checks and the change of mode concern the folder itself.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw platform::HarnessError(QStringLiteral("The cache folder ") + root + QStringLiteral(" is not a folder of its own."));
    }
    struct stat status {};
    const bool examined = ::fstat(fd, &status) == 0;
    const bool own = examined && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid();
    // The mode given to mkdir is narrowed by the umask, so even a new folder may need this. The
    // mask includes the set-id and sticky bits, so those are cleared too.
    const bool privateMode = own && ((status.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    // Ownership is tested first, because privateMode is also false whenever own is. The descriptor
    // is already closed, so neither throw leaks it.
    if (!own) throw platform::HarnessError(QStringLiteral("The cache folder ") + root + QStringLiteral(" belongs to another user."));
    if (!privateMode) throw platform::HarnessError(QStringLiteral("The cache folder ") + root + QStringLiteral(" cannot be made private."));
}

} // namespace orvane
