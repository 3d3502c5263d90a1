#pragma once
// File operations with the guarantees the stored state relies on: whole-file replacement that is
// never seen half-written, advisory locks that also exclude within one process, moves that never
// replace. Failures throw FileError with an English sentence naming the file and the reason.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace platform {

class Cancellation;

// The system's English description of an error number ("No such file or directory"), independent
// of the process locale.
QString systemErrorText(int errorNumber);

// Replaces the file at path with data so that readers see either the old or the new content, also
// after a crash: a temporary file beside it (".name.XXXXXX") is written, synced and renamed over
// the path, then the folder is synced. The new file gets `mode` when given, else the permission
// bits of the file it replaces, else exactly 0600 (the umask is not applied): what the application
// keeps is its user's alone unless a caller says otherwise. The temporary file
// never outlives a failure. Once the rename has happened the replacement has succeeded: a folder
// that cannot be synced then is logged (category "files"), not thrown.
void atomicReplace(const QString &path, const QByteArray &data, std::optional<mode_t> mode = std::nullopt);

// The whole content of a regular file; throws FileError ("Could not read “name”: reason.").
QByteArray readFile(const QString &path);

// The whole content of the file at path, links followed, for files that come from outside: it is
// opened without blocking, so a named pipe or a device fails at once instead of stalling the reader,
// and anything but a regular file, or a file longer than `limit` bytes, throws FileError
// ("Could not read “name”: Not a regular file.", "… File too large.") like any other read failure.
QByteArray readRegularFile(const QString &path, qint64 limit);

// Whether anything is at the path, a link included (a final link is not followed).
bool entryExists(const QString &path);

// Why files cannot be written in the folder, found by writing one: a nameless file of one block is
// made there, written, synced and dropped. None when that works; else the error number of the step
// that failed (EROFS, EACCES, ENOSPC, EDQUOT, ENOENT…). Blocks for the write and the sync.
std::optional<int> writeFailure(const QString &folder);

// Renames a file or folder unless something exists at `to`; false in that case.
bool moveNoReplace(const QString &from, const QString &to);

// Creates the folder and any missing parents (mode as for mkdir, less the umask; the owner's alone
// unless given). An existing folder is fine and keeps its mode; anything else in the way is an error.
void createDirectories(const QString &path, mode_t mode = 0700);

// Takes every permission of the group and of others from the entry at path and, for a folder, from
// everything below it, so 0755 becomes 0700 and 0644 becomes 0600. The path itself may be reached
// through a symbolic link; links below it are never followed, and what they point to is left alone.
// Never throws: an entry that cannot be changed (another user's) or a folder that cannot be read is
// logged (category "files", once per call) and the rest is still done. False when anything was left.
bool restrictToOwner(const QString &path) noexcept;

// Takes an exclusive flock(2) lock on an open descriptor, trying again every `retry` while another
// holder has it. The cancellation is checked before every wait and throws its error, so a cancelled
// caller stops waiting. 0, or the error number of a failed attempt.
int lockWaiting(int fd, const Cancellation &cancellation, std::chrono::milliseconds retry = std::chrono::milliseconds(50));

// An exclusive flock(2) lock on a lock file, held for the object's lifetime. flock locks belong to
// the open file, so two locks on one path conflict even within one process and across its threads.
class FileLock {
public:
    // Empty when another holder has the lock.
    [[nodiscard]] static std::optional<FileLock> tryLock(const QString &path, mode_t mode = 0600);
    // Waits until the lock is free.
    [[nodiscard]] static FileLock lock(const QString &path, mode_t mode = 0600);

    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock();

    // The lock file's descriptor; -1 once unlocked.
    int fd() const { return m_fd; }
    bool isLocked() const { return m_fd >= 0; }
    // Releases the lock now; the lock file stays.
    void unlock() noexcept;

private:
    explicit FileLock(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace platform
