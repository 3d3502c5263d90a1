#include "Orvane/Remote/RemoteMirrorFolder.h"

#include "Platform/UserError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

// The locked file is still the one in the folder: a launch clearing leftovers meanwhile may have taken
// the folder away between its creation and the lock.
bool lockStillInPlace(const platform::FileLock &lock, const QString &lockPath)
{
    struct stat held {};
    struct stat named {};
    if (::fstat(lock.fd(), &held) != 0 || ::lstat(QFile::encodeName(lockPath).constData(), &named) != 0) return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A real folder of this user that nobody else may write into.
bool ownFolder(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString RemoteMirrorFolder::temporaryParent()
{
    // Not QDir::tempPath(): for a TMPDIR that does not exist it gives an empty path, which is the
    // working folder.
    const QString variable = qEnvironmentVariable("TMPDIR");
    return QDir::isAbsolutePath(variable) ? QDir::cleanPath(variable) : QStringLiteral("/tmp");
}

std::optional<RemoteMirrorFolder> RemoteMirrorFolder::make(const QString &parent)
{
    if (!QDir::isAbsolutePath(parent)) return std::nullopt;
    QByteArray name = QFile::encodeName(QDir(parent).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(name.data())) return std::nullopt;
    const QString path = QFile::decodeName(name);
    const QString lockPath = QDir(path).filePath(lockName);
    try {
        std::optional<platform::FileLock> lock = platform::FileLock::tryLock(lockPath);
        // Held by a launch clearing leftovers, which removes the folder.
        if (!lock) return std::nullopt;
        if (!lockStillInPlace(*lock, lockPath)) return std::nullopt;
        return RemoteMirrorFolder(path, std::move(*lock));
    } catch (const platform::FileError &) {
        QDir(path).removeRecursively();
        return std::nullopt;
    }
}

QStringList RemoteMirrorFolder::removeStale(const QString &parent)
{
    QStringList removed;
    if (!QDir::isAbsolutePath(parent)) return removed;
    const QDir folder(parent);
    const QStringList names = folder.entryList({prefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                               QDir::Name);
    for (const QString &name : names) {
        const QString path = folder.filePath(name);
        if (!ownFolder(path)) continue;
        try {
            const std::optional<platform::FileLock> lock = platform::FileLock::tryLock(QDir(path).filePath(lockName));
            if (!lock) continue; // a running copy's mirror
            if (QDir(path).removeRecursively()) removed.push_back(path);
        } catch (const platform::FileError &) {
            // Unreadable or vanished meanwhile: left to a later launch.
        }
    }
    return removed;
}

} // namespace orvane
