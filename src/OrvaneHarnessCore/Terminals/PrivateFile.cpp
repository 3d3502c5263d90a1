/*
 * Reads small files under a size limit and writes private files so that a reader sees either the
 * old or the complete new content. Both readers share one bounded loop and differ only in the
 * owner check. Both writers go through the platform's atomic replace, the backup by way of a
 * staging name.
 */
#include "OrvaneHarnessCore/Terminals/PrivateFile.h"

#include "Platform/FileOperations.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

std::optional<QByteArray> readBounded(const QString &path, qint64 limit, bool requireOwner)
{
    if (limit < 0) return std::nullopt;
    const QByteArray native = QFile::encodeName(path);
    int fd;
    do {
        // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type check below
        // then turns it away.
        fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;

    std::optional<QByteArray> result;
    struct stat info;
    // The checks use the open descriptor, so they describe the very file that is read, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (!requireOwner || info.st_uid == ::getuid())
        && info.st_size <= limit) {
        // Room for one byte past the expected size tells a file that grew after the check; the buffer
        // grows up to one byte past the limit.
        QByteArray data;
        data.resize(qint64(info.st_size) + 1);
        qint64 total = 0;
        bool failed = false;
        for (;;) {
            if (total == data.size()) {
                if (total > limit) break;
                // With a limit of 100 and a 50-byte file the buffer starts at 51; if the file has
                // grown, it becomes min(101, 102) = 101, and filling that proves the limit is
                // exceeded.
                data.resize(std::min(limit + 1, data.size() * 2));
            }
            const ssize_t n = ::read(fd, data.data() + total, size_t(data.size() - total));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0) break;
            total += n;
        }
        if (!failed && total <= limit) {
            data.truncate(total);
            result = std::move(data);
        }
    }
    ::close(fd);
    return result;
}

} // namespace

std::optional<QByteArray> readPrivateFile(const QString &path, qint64 limit)
{
    return readBounded(path, limit, true);
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    return readBounded(path, limit, false);
}

void replacePrivateFile(const QString &path, const QByteArray &data)
{
    struct stat info;
    // lstat does not follow links, so a symbolic link counts as a new file and gets 0600.
    const bool replacing = ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
    platform::atomicReplace(path, data, replacing ? std::nullopt : std::optional<mode_t>(0600));
}

void writeBackupOnce(const QString &path, const QByteArray &data)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) return;
    // Written in full under a private name first, then moved into place only if the place is free.
    const QFileInfo target(path);
    // For "b.json" this gives ".b.json." plus a UUID in the same folder, so the move stays in one
    // directory and concurrent writers do not share a staging file.
    const QString staging = target.path() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
                          + QUuid::createUuid().toString(QUuid::WithoutBraces);
    platform::atomicReplace(staging, data, mode_t(0600));
    try {
        // False means something took the place since the check above; that file stays and the
        // staged copy is removed.
        if (!platform::moveNoReplace(staging, path)) ::unlink(QFile::encodeName(staging).constData());
    } catch (...) {
        ::unlink(QFile::encodeName(staging).constData());
        throw;
    }
}

} // namespace orvane
