#include "Platform/FileOperations.h"

#include "Platform/Cancellation.h"
#include "Platform/PlatformLog.h"
#include "Platform/UserError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

constexpr mode_t kNewFileMode = 0600;
constexpr mode_t kGroupAndOthers = 077;
constexpr qsizetype kNameMax = 255;
// ".", the name, "." and the six characters mkostemp fills in.
constexpr qsizetype kTemporaryNameExtra = 8;

// The last component of the path as the user knows it, for messages.
QString displayName(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
    const QString name = QFileInfo(trimmed).fileName();
    return name.isEmpty() ? trimmed : name;
}

[[noreturn]] void throwFileError(const QString &action, int error)
{
    throw FileError(QStringLiteral("%1: %2.").arg(action, systemErrorText(error)), error);
}

[[noreturn]] void throwWriteError(const QString &path, int error)
{
    throwFileError(QStringLiteral("Could not write “%1”").arg(displayName(path)), error);
}

int openRetrying(const char *path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Linux releases the descriptor even when close reports EINTR, so it must not be retried.
int closeDescriptor(int fd)
{
    if (::close(fd) == 0 || errno == EINTR) return 0;
    return errno;
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return EIO;
        data += written;
        size -= size_t(written);
    }
    return 0;
}

int syncRetrying(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Makes the rename itself durable. Folders we may write into but not read, and file systems that
// cannot sync a folder, are left as they are: the content is already on disk.
int syncFolder(const QByteArray &folder)
{
    const int fd = openRetrying(folder.constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return errno == EACCES ? 0 : errno;
    int error = syncRetrying(fd);
    if (error == EINVAL || error == ENOTSUP) error = 0;
    const int closeError = closeDescriptor(fd);
    return error ? error : closeError;
}

// A name cut to fit NAME_MAX with the temporary file's decorations, never inside a UTF-8 sequence.
QByteArray temporaryBaseName(const QByteArray &name)
{
    qsizetype length = std::min(name.size(), kNameMax - kTemporaryNameExtra);
    while (length > 0 && length < name.size() && (uchar(name[length]) & 0xC0) == 0x80) --length;
    return name.left(length);
}

// The temporary file of atomicReplace: closed and removed unless it was renamed into place.
struct TemporaryFile {
    QByteArray path;
    int fd = -1;
    bool renamed = false;

    ~TemporaryFile()
    {
        if (fd >= 0) ::close(fd);
        if (!path.isEmpty() && !renamed) ::unlink(path.constData());
    }
};

int makeDirectories(const QByteArray &path, mode_t mode)
{
    auto existingFolder = [&path] {
        struct stat info;
        return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    if (::mkdir(path.constData(), mode) == 0) return 0;
    int error = errno;
    if (error == EEXIST) return existingFolder() ? 0 : EEXIST;
    if (error != ENOENT) return error;

    qsizetype end = path.size();
    while (end > 1 && path[end - 1] == '/') --end;
    qsizetype slash = path.lastIndexOf('/', end - 1);
    while (slash > 0 && path[slash - 1] == '/') --slash;
    if (slash <= 0) return error; // no parent left to create
    if (const int parentError = makeDirectories(path.left(slash), mode)) return parentError;

    if (::mkdir(path.constData(), mode) == 0) return 0;
    error = errno;
    if (error == EEXIST) return existingFolder() ? 0 : EEXIST;
    return error;
}

int lockRetrying(int fd, int operation)
{
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

int renameNoReplace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE // glibc 2.28 and later declare the wrapper with the flag
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    return int(::syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1u /* RENAME_NOREPLACE */));
#endif
}

} // namespace

QString systemErrorText(int errorNumber)
{
    // strerror follows LC_MESSAGES, which Qt sets from the environment; the descriptions are English.
    if (const char *text = ::strerrordesc_np(errorNumber)) return QString::fromUtf8(text);
    return QStringLiteral("Unknown error %1").arg(QString::number(errorNumber));
}

void atomicReplace(const QString &path, const QByteArray &data, std::optional<mode_t> mode)
{
    const QByteArray target = QFile::encodeName(path);
    const qsizetype slash = target.lastIndexOf('/');
    const QByteArray name = target.mid(slash + 1);
    if (name.isEmpty()) throwWriteError(path, target.isEmpty() ? ENOENT : EISDIR);
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);

    mode_t newMode = kNewFileMode;
    if (mode) {
        newMode = *mode;
    } else if (struct stat existing; ::stat(target.constData(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        newMode = existing.st_mode & 07777;
    }

    TemporaryFile temporary;
    QByteArray pattern = target.left(slash + 1) + '.' + temporaryBaseName(name) + ".XXXXXX";
    for (;;) {
        temporary.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (temporary.fd >= 0 || errno != EINTR) break;
        pattern.replace(pattern.size() - 6, 6, "XXXXXX");
    }
    if (temporary.fd < 0) throwWriteError(path, errno);
    temporary.path = pattern;

    if (int error = writeAll(temporary.fd, data.constData(), size_t(data.size()))) throwWriteError(path, error);
    if (::fchmod(temporary.fd, newMode) != 0) throwWriteError(path, errno);
    if (int error = syncRetrying(temporary.fd)) throwWriteError(path, error);
    const int closeError = closeDescriptor(std::exchange(temporary.fd, -1));
    if (closeError) throwWriteError(path, closeError);
    if (::rename(temporary.path.constData(), target.constData()) != 0) throwWriteError(path, errno);
    temporary.renamed = true;
    // Readers already see the new content; only its durability across a crash is in doubt.
    if (int error = syncFolder(folder))
        logWarning(QStringLiteral("files"), QStringLiteral("Replaced “%1” but could not synchronize its folder: %2.")
                                                .arg(displayName(path), systemErrorText(error)));
}

QByteArray readFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throwFileError(QStringLiteral("Could not read “%1”").arg(displayName(path)), errno);
    QByteArray data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throwFileError(QStringLiteral("Could not read “%1”").arg(displayName(path)), error);
        }
        if (n == 0) break;
        data.append(buffer, n);
    }
    ::close(fd);
    return data;
}

QByteArray readRegularFile(const QString &path, qint64 limit)
{
    const QString action = QStringLiteral("Could not read “%1”").arg(displayName(path));
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throwFileError(action, errno);
    struct Descriptor {
        int fd;
        ~Descriptor() { ::close(fd); }
    } descriptor{fd};
    struct stat info;
    if (::fstat(fd, &info) != 0) throwFileError(action, errno);
    if (S_ISDIR(info.st_mode)) throwFileError(action, EISDIR);
    if (!S_ISREG(info.st_mode)) throw FileError(action + QStringLiteral(": Not a regular file."), EINVAL);
    if (info.st_size > limit) throwFileError(action, EFBIG);

    // The size is only a hint: the file may grow or shrink while it is read, and some report none.
    // Reading asks for one byte more than the limit, so a file that has grown past it is noticed.
    QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == data.size()) data.resize(std::min<qint64>(limit + 1, std::max<qint64>(data.size() * 2, 65536)));
        const ssize_t n = ::read(fd, data.data() + filled, size_t(data.size() - filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throwFileError(action, errno);
        if (n == 0) break;
        filled += n;
        if (filled > limit) throwFileError(action, EFBIG);
    }
    data.truncate(filled);
    return data;
}

std::optional<int> writeFailure(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    TemporaryFile probe;
    do {
        probe.fd = ::open(path.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    } while (probe.fd < 0 && errno == EINTR);
    if (probe.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without nameless files: a named one, removed at once.
        QByteArray pattern;
        do {
            pattern = path + "/.orvane-write-check.XXXXXX";
            probe.fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        } while (probe.fd < 0 && errno == EINTR);
        if (probe.fd >= 0) ::unlink(pattern.constData());
    }
    if (probe.fd < 0) return errno;
    // One block, so a full file system says so here rather than at the first save.
    const std::vector<char> block(4096, '\0');
    for (std::size_t written = 0; written < block.size();) {
        const ssize_t n = ::write(probe.fd, block.data() + written, block.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        written += std::size_t(n);
    }
    if (::fdatasync(probe.fd) != 0 && errno != EINVAL) return errno;
    return std::nullopt;
}

bool entryExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

bool moveNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(to);
    if (renameNoReplace(source.constData(), destination.constData()) == 0) return true;
    const int error = errno;
    if (error == EEXIST || error == ENOTEMPTY) return false;
    throwFileError(QStringLiteral("Could not move “%1” to “%2”").arg(displayName(from), displayName(to)), error);
}

void createDirectories(const QString &path, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    const int error = native.isEmpty() ? ENOENT : makeDirectories(native, mode);
    if (error) throwFileError(QStringLiteral("Could not create the folder “%1”").arg(displayName(path)), error);
}

namespace {

// What restrictToOwner could not change: the first entry with its reason, and how many there were.
struct Leftovers {
    QString first;
    int error = 0;
    int count = 0;

    void add(const QString &path, int number)
    {
        if (count++ == 0) {
            first = path;
            error = number;
        }
    }
};

QString childPath(const QString &folder, const char *name)
{
    return folder + QLatin1Char('/') + QFile::decodeName(name);
}

// Not through a link: the entry was seen not to be one, and one put there since is left alone. Where
// the system cannot change an entry without following (no /proc), the entry just seen is changed.
int restrictEntry(int folder, const char *name, mode_t mode)
{
    const mode_t restricted = mode & 07777 & ~kGroupAndOthers;
    if (::fchmodat(folder, name, restricted, AT_SYMLINK_NOFOLLOW) == 0) return 0;
    if (errno != EOPNOTSUPP) return errno;
    struct stat again;
    if (::fstatat(folder, name, &again, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(again.st_mode)) return 0;
    return ::fchmodat(folder, name, restricted, 0) == 0 ? 0 : errno;
}

// Everything below the open folder at `path`, depth first. Names are read before descending, so only
// one descriptor per level is open.
void restrictBelow(int folder, const QString &path, Leftovers &left)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!entries) {
        left.add(path, errno);
        if (listing >= 0) ::close(listing);
        return;
    }
    std::vector<QByteArray> names;
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    }
    ::closedir(entries);

    for (const QByteArray &name : names) {
        struct stat info;
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) left.add(childPath(path, name.constData()), errno);
            continue;
        }
        if (S_ISLNK(info.st_mode)) continue;
        if (info.st_mode & kGroupAndOthers) {
            if (const int error = restrictEntry(folder, name.constData(), info.st_mode)) {
                if (error != ENOENT) left.add(childPath(path, name.constData()), error);
                continue;
            }
        }
        if (!S_ISDIR(info.st_mode)) continue;
        const int child = ::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) {
            if (errno != ENOENT) left.add(childPath(path, name.constData()), errno);
            continue;
        }
        struct stat opened;
        // Descends only into the folder that was looked at, not one moved there since.
        if (::fstat(child, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino)
            restrictBelow(child, childPath(path, name.constData()), left);
        ::close(child);
    }
}

} // namespace

bool restrictToOwner(const QString &path) noexcept
{
    try {
        Leftovers left;
        const QByteArray native = QFile::encodeName(path);
        const int fd = openRetrying(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
        struct stat info;
        if (fd < 0 && errno == ENOENT) return true; // nothing there yet
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            left.add(path, errno);
        } else {
            if ((info.st_mode & kGroupAndOthers) && ::fchmod(fd, info.st_mode & 07777 & ~kGroupAndOthers) != 0) left.add(path, errno);
            if (S_ISDIR(info.st_mode)) restrictBelow(fd, path, left);
        }
        if (fd >= 0) ::close(fd);
        if (left.count == 0) return true;
        QString message = QStringLiteral("Could not keep “%1” to its owner: %2.").arg(left.first, systemErrorText(left.error));
        if (left.count > 1) message += QStringLiteral(" %1 more entries were left as they were.").arg(left.count - 1);
        logWarning(QStringLiteral("files"), message);
        return false;
    } catch (...) {
        return false;
    }
}

int lockWaiting(int fd, const Cancellation &cancellation, std::chrono::milliseconds retry)
{
    for (;;) {
        const int error = lockRetrying(fd, LOCK_EX | LOCK_NB);
        if (error != EWOULDBLOCK) return error;
        cancellation.check();
        std::this_thread::sleep_for(retry);
    }
}

namespace {

int openLockFile(const QString &path, mode_t mode)
{
    const int fd = openRetrying(QFile::encodeName(path).constData(), O_RDWR | O_CREAT, mode);
    if (fd < 0) throwFileError(QStringLiteral("Could not lock “%1”").arg(displayName(path)), errno);
    return fd;
}

[[noreturn]] void throwLockError(const QString &path, int fd, int error)
{
    ::close(fd);
    throwFileError(QStringLiteral("Could not lock “%1”").arg(displayName(path)), error);
}

} // namespace

std::optional<FileLock> FileLock::tryLock(const QString &path, mode_t mode)
{
    const int fd = openLockFile(path, mode);
    const int error = lockRetrying(fd, LOCK_EX | LOCK_NB);
    if (error == EWOULDBLOCK) {
        ::close(fd);
        return std::nullopt;
    }
    if (error) throwLockError(path, fd, error);
    return FileLock(fd);
}

FileLock FileLock::lock(const QString &path, mode_t mode)
{
    const int fd = openLockFile(path, mode);
    if (const int error = lockRetrying(fd, LOCK_EX)) throwLockError(path, fd, error);
    return FileLock(fd);
}

FileLock::FileLock(FileLock &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        unlock();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FileLock::~FileLock()
{
    unlock();
}

void FileLock::unlock() noexcept
{
    if (m_fd < 0) return;
    // Unlock explicitly: a descriptor duplicated by a fork that has not yet exec'd would keep the lock.
    lockRetrying(m_fd, LOCK_UN);
    ::close(std::exchange(m_fd, -1));
}

} // namespace platform
