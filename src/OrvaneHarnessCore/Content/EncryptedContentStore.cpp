#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "Platform/FileOperations.h"
#include "Platform/QueueWork.h"
#include "Platform/UserError.h"

#include <QtCore/QFile>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr char contentFolderName[] = "project-content";
constexpr char vaultFileName[] = "vault.orvanecontent";
constexpr char previousFileName[] = "previous.orvanecontent";
constexpr char lockFileName[] = ".lock";
constexpr mode_t contentFolderMode = 0700;
constexpr mode_t contentFileMode = 0600;

[[noreturn]] void throwContentFileError(const QString &path, int error)
{
    throw platform::FileError(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)),
                              error);
}

// The vault file as it is now, read through a descriptor kept open, so that the previous copy can be
// made of exactly the file that was compared.
struct CurrentVaultFile {
    int fd = -1;
    std::optional<QByteArray> bytes; // none when there is no file

    CurrentVaultFile() = default;
    CurrentVaultFile(const CurrentVaultFile &) = delete;
    CurrentVaultFile &operator=(const CurrentVaultFile &) = delete;
    ~CurrentVaultFile()
    {
        if (fd >= 0) ::close(fd);
    }

    // Opens the file; false when there is none.
    static bool open(const QString &path, CurrentVaultFile &file)
    {
        const QByteArray native = QFile::encodeName(path);
        do {
            file.fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        } while (file.fd < 0 && errno == EINTR);
        if (file.fd < 0) {
            if (errno == ENOENT) return false;
            throwContentFileError(path, errno);
        }
        return true;
    }

    // Whether the file holds exactly `expected` (no file when nothing is expected), compared piece by
    // piece: a save reads the whole file without keeping a second copy of it.
    static bool matches(const QString &path, const std::optional<QByteArray> &expected, CurrentVaultFile &file)
    {
        if (!open(path, file)) return !expected;
        if (!expected) return false;
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) throwContentFileError(path, errno);
        if (qsizetype(info.st_size) != expected->size()) return false;
        char piece[65536];
        qsizetype compared = 0;
        for (;;) {
            const ssize_t n = ::read(file.fd, piece, sizeof piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwContentFileError(path, errno);
            if (n == 0) return compared == expected->size();
            if (n > expected->size() - compared || std::memcmp(piece, expected->constData() + compared, size_t(n)) != 0) return false;
            compared += n;
        }
    }

    static void read(const QString &path, CurrentVaultFile &file)
    {
        if (!open(path, file)) return;
        struct stat info {};
        if (::fstat(file.fd, &info) != 0) throwContentFileError(path, errno);
        QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size()) data.resize(data.size() * 2);
            const ssize_t n = ::read(file.fd, data.data() + filled, size_t(data.size() - filled));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throwContentFileError(path, errno);
            if (n == 0) break;
            filled += n;
        }
        data.truncate(filled);
        file.bytes = std::move(data);
    }
};

// The name a previous copy is linked under before it takes its place: ".previous-" and 32 hex digits.
constexpr char previousLinkPrefix[] = ".previous-";

// Makes `target` another name of the open file, replacing what was there: the previous copy without
// writing its bytes again. False when the file system cannot (the caller then writes the bytes). A
// target that already is the file (a save that failed after its previous copy was made) stays as it is:
// renaming a name onto another name of the same file does nothing, and would leave the new name behind.
bool linkReplacing(int fd, const QString &target)
{
    const QByteArray native = QFile::encodeName(target);
    struct stat kept {}, present {};
    if (::fstat(fd, &kept) == 0 && ::lstat(native.constData(), &present) == 0 && S_ISREG(present.st_mode) && kept.st_dev == present.st_dev &&
        kept.st_ino == present.st_ino)
        return ::chmod(native.constData(), contentFileMode) == 0;
    const QByteArray source = "/proc/self/fd/" + QByteArray::number(fd);
    const QByteArray temporary =
        native.left(native.lastIndexOf('/') + 1) + previousLinkPrefix + QUuid::createUuid().toByteArray(QUuid::Id128);
    if (::linkat(AT_FDCWD, source.constData(), AT_FDCWD, temporary.constData(), AT_SYMLINK_FOLLOW) != 0) return false;
    const bool placed = ::chmod(temporary.constData(), contentFileMode) == 0 && ::rename(temporary.constData(), native.constData()) == 0;
    // Gone once renamed; still there when the rename failed, or found both names one file after all.
    ::unlink(temporary.constData());
    return placed;
}

bool allOf(QByteArrayView text, bool (*accepted)(char))
{
    return std::all_of(text.begin(), text.end(), accepted);
}

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isTemporaryCharacter(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `name` is one the store makes only for the length of a save or a restore: a previous copy's
// link (".previous-" and 32 hex digits) or the temporary file of an atomic replacement of one of its
// files ("." + the file's name + "." + six letters or digits). A crash leaves them behind.
bool isInterruptedWriteName(QByteArrayView name)
{
    const QByteArrayView link(previousLinkPrefix);
    if (name.startsWith(link)) return name.size() == link.size() + 32 && allOf(name.sliced(link.size()), isLowerHex);
    if (name.size() < 8 || name.front() != '.' || name.at(name.size() - 7) != '.' || !allOf(name.last(6), isTemporaryCharacter)) return false;
    const QByteArrayView file = name.sliced(1, name.size() - 8);
    if (file == QByteArrayView(vaultFileName) || file == QByteArrayView(previousFileName)) return true;
    // "before-restore-" + an upper-case UUID + ".orvanecontent"
    const QByteArrayView restorePrefix("before-restore-"), restoreSuffix(".orvanecontent");
    if (!file.startsWith(restorePrefix) || !file.endsWith(restoreSuffix)) return false;
    const QByteArrayView id = file.sliced(restorePrefix.size(), file.size() - restorePrefix.size() - restoreSuffix.size());
    return id.size() == 36 && !QUuid::fromString(QLatin1StringView(id)).isNull() && id == id.toByteArray().toUpper();
}

// Removes what interrupted writes left in the folder: only names of the store's own making, only regular
// files of this user; nothing else there is touched. Best effort: what cannot be removed stays.
void removeInterruptedWrites(const QString &folder)
{
    const int directory = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directory < 0) return;
    DIR *entries = ::fdopendir(directory);
    if (!entries) {
        ::close(directory);
        return;
    }
    QList<QByteArray> leftovers;
    while (const dirent *entry = ::readdir(entries))
        if (isInterruptedWriteName(QByteArrayView(entry->d_name))) leftovers << QByteArray(entry->d_name);
    for (const QByteArray &name : std::as_const(leftovers)) {
        struct stat info {};
        if (::fstatat(directory, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
        ::unlinkat(directory, name.constData(), 0);
    }
    ::closedir(entries); // closes `directory` too
}

} // namespace

struct EncryptedContentStore::State {
    QString folder;
    ContentKeyStore keys;
    // The queue's alone.
    std::optional<QByteArray> key;
    std::optional<QUuid> vaultID;
    std::optional<QByteArray> expected;
    bool loaded = false;
    qint64 revision = -1;
    // Why nothing is written, once the folder was found or said to be unwritable ("read-only file system").
    std::optional<QString> writeRefusal;
    platform::SerialQueue queue{QStringLiteral("dev.orvane.project-content")};

    QString path(const char *name) const { return folder + QLatin1Char('/') + QLatin1String(name); }

    platform::FileLock lock() const
    {
        platform::createDirectories(folder, contentFolderMode);
        return platform::FileLock::lock(path(lockFileName), contentFileMode);
    }

    void writeFile(const char *name, const QByteArray &bytes) const { platform::atomicReplace(path(name), bytes, contentFileMode); }

    QByteArray seal(const ProjectContentVault &vault) const
    {
        if (!key || !vaultID) throw ContentVaultError::notLoaded();
        return SealedEnvelope::sealVault(vault, *key, *vaultID);
    }

    void refuseIfReadOnly() const
    {
        if (writeRefusal) throw platform::UserError(QStringLiteral("Notes and tasks cannot be written: %1.").arg(*writeRefusal));
    }

    // Opens the vault for a load: with the lock held and interrupted writes cleared away, or, where the
    // lock file cannot be made because the folder cannot be written, read as it is and never written.
    ProjectContentVault open(const std::optional<QString> &recoveryKey)
    {
        if (writeRefusal) return loadLocked(recoveryKey);
        std::optional<platform::FileLock> held;
        try {
            held.emplace(lock());
        } catch (const platform::FileError &error) {
            const int number = error.errorNumber();
            if (number != EROFS && number != EACCES && number != EPERM) throw;
            QString reason = platform::systemErrorText(number);
            if (!reason.isEmpty()) reason[0] = reason[0].toLower();
            writeRefusal = reason;
            return loadLocked(recoveryKey);
        }
        removeInterruptedWrites(folder);
        return loadLocked(recoveryKey);
    }

    // Save, with the lock already held.
    void saveLocked(const ProjectContentVault &vault, qint64 newRevision)
    {
        if (!loaded) throw ContentVaultError::notLoaded();
        refuseIfReadOnly();
        if (revision >= newRevision) return;
        vault.validate();
        const QByteArray sealed = seal(vault);
        CurrentVaultFile current;
        if (!CurrentVaultFile::matches(path(vaultFileName), expected, current)) throw ContentVaultError::changedOnDisk();
        platform::createDirectories(folder, contentFolderMode);
        if (expected && !linkReplacing(current.fd, path(previousFileName))) writeFile(previousFileName, *expected);
        writeFile(vaultFileName, sealed);
        expected = sealed;
        revision = newRevision;
    }

    bool previousNamesAnotherKey(const QUuid &id)
    {
        CurrentVaultFile previous;
        CurrentVaultFile::read(path(previousFileName), previous);
        if (!previous.bytes) return false;
        try {
            const QUuid other = SealedEnvelope::read(*previous.bytes).id;
            return other != id && keys.read(other).has_value();
        } catch (const ContentVaultError &) {
            return false;
        }
    }

    ProjectContentVault loadLocked(const std::optional<QString> &recoveryKey)
    {
        CurrentVaultFile current;
        CurrentVaultFile::read(path(vaultFileName), current);
        if (!current.bytes) {
            if (platform::entryExists(path(previousFileName))) throw ContentVaultError::invalidData();
            if (writeRefusal) {
                // Nothing to read and nowhere to keep a new vault: empty, and no key is made for it.
                expected.reset();
                loaded = true;
                revision = -1;
                return ProjectContentVault();
            }
            const QUuid id = QUuid::createUuid();
            const QByteArray newKey = makeContentKey();
            keys.write(id, newKey);
            key = newKey;
            vaultID = id;
            expected.reset();
            loaded = true;
            try {
                saveLocked(ProjectContentVault(), 0);
            } catch (...) {
                loaded = false;
                throw;
            }
            return ProjectContentVault();
        }
        const SealedEnvelope envelope = SealedEnvelope::read(*current.bytes);
        QByteArray usedKey;
        ProjectContentVault vault;
        if (recoveryKey) {
            usedKey = keyFromRecoveryKey(*recoveryKey);
            vault = envelope.openVault(usedKey);
            keys.write(envelope.id, usedKey);
        } else {
            const std::optional<QByteArray> stored = keys.read(envelope.id);
            if (!stored) {
                // A key that is missing for an id this store never makes, or while the copy kept before
                // the last save names another id whose key is there, means the file's id is damaged.
                if (envelope.id.version() != QUuid::Random || envelope.id.variant() != QUuid::DCE || previousNamesAnotherKey(envelope.id))
                    throw ContentVaultError::invalidData();
                throw ContentVaultError::missingKey();
            }
            usedKey = *stored;
            try {
                vault = envelope.openVault(usedKey);
            } catch (const ContentVaultError &error) {
                // No key was entered: the keyring's own key that does not open the file means the file is
                // what is wrong.
                if (error.kind() == ContentVaultError::Kind::wrongKey) throw ContentVaultError::invalidData();
                throw;
            }
        }
        key = usedKey;
        vaultID = envelope.id;
        expected = std::move(current.bytes);
        loaded = true;
        revision = -1;
        return vault;
    }

    ProjectContentVault restoreLocked(const QByteArray &backup, const QString &recoveryKey, qint64 newRevision)
    {
        refuseIfReadOnly();
        const SealedEnvelope envelope = SealedEnvelope::read(backup);
        const QByteArray backupKey = keyFromRecoveryKey(recoveryKey);
        ProjectContentVault vault = envelope.openVault(backupKey);
        keys.write(envelope.id, backupKey);
        platform::createDirectories(folder, contentFolderMode);
        CurrentVaultFile current;
        CurrentVaultFile::read(path(vaultFileName), current);
        if (current.bytes) {
            const QByteArray name = "before-restore-" + contentIdText(QUuid::createUuid()).toLatin1() + ".orvanecontent";
            writeFile(name.constData(), *current.bytes);
        }
        writeFile(vaultFileName, backup);
        key = backupKey;
        vaultID = envelope.id;
        expected = backup;
        loaded = true;
        revision = std::max(revision + 1, newRevision);
        return vault;
    }
};

EncryptedContentStore::EncryptedContentStore(QString storageRoot, ContentKeyStore keys) : d(std::make_shared<State>())
{
    d->folder = QDir::cleanPath(storageRoot + QLatin1Char('/') + QLatin1String(contentFolderName));
    d->keys = std::move(keys);
}

EncryptedContentStore::~EncryptedContentStore() = default;

const QString &EncryptedContentStore::folder() const { return d->folder; }
QString EncryptedContentStore::vaultPath() const { return d->path(vaultFileName); }
QString EncryptedContentStore::previousPath() const { return d->path(previousFileName); }
QString EncryptedContentStore::lockPath() const { return d->path(lockFileName); }

platform::CoreWork<ProjectContentVault> EncryptedContentStore::load(std::optional<QString> recoveryKey)
{
    return platform::queueWork(d->queue, [state = d, recoveryKey = std::move(recoveryKey)] { return state->open(recoveryKey); });
}

platform::CoreWork<void> EncryptedContentStore::save(ProjectContentVault vault, qint64 revision)
{
    return platform::queueWork(d->queue, [state = d, vault = std::move(vault), revision] {
        if (!state->loaded) throw ContentVaultError::notLoaded();
        if (state->revision >= revision) return;
        state->refuseIfReadOnly();
        const platform::FileLock held = state->lock();
        state->saveLocked(vault, revision);
    });
}

platform::CoreWork<QByteArray> EncryptedContentStore::exportBackup(ProjectContentVault vault)
{
    return platform::queueWork(d->queue, [state = d, vault = std::move(vault)] {
        vault.validate();
        if (!state->loaded) throw ContentVaultError::notLoaded();
        return state->seal(vault);
    });
}

platform::CoreWork<QString> EncryptedContentStore::recoveryKey()
{
    return platform::queueWork(d->queue, [state = d] {
        if (!state->loaded || !state->key) throw ContentVaultError::notLoaded();
        return recoveryKeyText(*state->key);
    });
}

platform::CoreWork<QByteArray> EncryptedContentStore::previousBackup()
{
    return platform::queueWork(d->queue, [state = d] { return platform::readFile(state->path(previousFileName)); });
}

platform::CoreWork<ProjectContentVault> EncryptedContentStore::restore(QByteArray backup, QString recoveryKey, qint64 revision)
{
    return platform::queueWork(d->queue, [state = d, backup = std::move(backup), recoveryKey = std::move(recoveryKey), revision] {
        state->refuseIfReadOnly();
        const platform::FileLock held = state->lock();
        return state->restoreLocked(backup, recoveryKey, revision);
    });
}

platform::CoreWork<void> EncryptedContentStore::refuseWrites(QString reason)
{
    return platform::queueWork(d->queue, [state = d, reason = std::move(reason)] { state->writeRefusal = reason; });
}

platform::CoreWork<std::optional<QString>> EncryptedContentStore::writeRefusal() const
{
    return platform::queueWork(d->queue, [state = d] { return state->writeRefusal; });
}

platform::CoreWork<qint64> EncryptedContentStore::revision() const
{
    return platform::queueWork(d->queue, [state = d] { return state->revision; });
}

platform::CoreWork<std::optional<QUuid>> EncryptedContentStore::vaultID() const
{
    return platform::queueWork(d->queue, [state = d] { return state->vaultID; });
}

} // namespace orvane
