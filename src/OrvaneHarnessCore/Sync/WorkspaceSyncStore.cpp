#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/QueueWork.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <QtCore/QtEndian>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <QtCore/QUuid>

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

constexpr char journalFolderName[] = "workspace-sync";
constexpr char journalFileName[] = "state.orvanesync";
constexpr char journalLockName[] = ".lock";
constexpr mode_t journalFolderMode = 0700;
constexpr mode_t journalFileMode = 0600;

// The whole file, or nothing when there is none.
std::optional<QByteArray> readJournalFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    const auto fail = [&path](int error) {
        throw platform::FileError(
            QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
    };
    if (fd < 0) fail(errno);
    QByteArray data;
    struct stat info {};
    if (::fstat(fd, &info) == 0) data.reserve(qsizetype(info.st_size) + 1);
    char piece[65536];
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            fail(error);
        }
        if (n == 0) break;
        data.append(piece, qsizetype(n));
    }
    ::close(fd);
    return data;
}

// What a file was when this store last read or wrote it; nothing for a missing file.
struct FileMark {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileMark &) const = default;
};

std::optional<FileMark> markOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT) return std::nullopt;
        throw platform::FileError(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(errno)), errno);
    }
    const auto nanoseconds = [](const struct timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; };
    return FileMark{quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

constexpr char logHeaderPrefix[] = "orvane-sync-log 1 ";
constexpr qint64 logEntryLimit = qint64(512) * 1024 * 1024;
// The log is folded into the journal file once it is this long, or half the journal file if that is longer.
constexpr qint64 logCompactionFloor = qint64(4) * 1024 * 1024;

QByteArray digestHex(const QByteArray &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), digest);
    return QByteArray(reinterpret_cast<const char *>(digest), 16).toHex();
}

QByteArray logEntryData(const QByteArray &snapshotHash, qint64 index)
{
    return QByteArray(workspaceSyncLabel) + "/log/" + snapshotHash + '/' + QByteArray::number(index);
}

// AES-256-GCM: a fresh nonce, the ciphertext, the tag.
QByteArray sealLogEntry(const char *plain, qsizetype size, const QByteArray &key, const QByteArray &authenticated)
{
    QByteArray box(SealedEnvelope::nonceBytes + size + SealedEnvelope::tagBytes, Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(box.data());
    if (RAND_bytes(out, int(SealedEnvelope::nonceBytes)) != 1) throw SealedBoxError(SealedBoxError::Kind::incorrectParameterSize);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int length = 0;
    const bool sealed = context && EVP_EncryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), out) == 1 &&
                        EVP_EncryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char *>(authenticated.constData()), int(authenticated.size())) == 1 &&
                        EVP_EncryptUpdate(context, out + SealedEnvelope::nonceBytes, &length, reinterpret_cast<const unsigned char *>(plain), int(size)) == 1 &&
                        EVP_EncryptFinal_ex(context, out + SealedEnvelope::nonceBytes + length, &length) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_GET_TAG, int(SealedEnvelope::tagBytes), out + SealedEnvelope::nonceBytes + size) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!sealed) throw SealedBoxError(SealedBoxError::Kind::incorrectParameterSize);
    return box;
}

// The plaintext, or nothing when the box does not authenticate.
std::optional<QByteArray> openLogEntry(const char *box, qsizetype size, const QByteArray &key, const QByteArray &authenticated)
{
    if (size < SealedEnvelope::nonceBytes + SealedEnvelope::tagBytes) return std::nullopt;
    const qsizetype plainSize = size - SealedEnvelope::nonceBytes - SealedEnvelope::tagBytes;
    QByteArray plain(plainSize, Qt::Uninitialized);
    const auto *in = reinterpret_cast<const unsigned char *>(box);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int length = 0;
    const bool opened = context && EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), in) == 1 &&
                        EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char *>(authenticated.constData()), int(authenticated.size())) == 1 &&
                        EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plain.data()), &length, in + SealedEnvelope::nonceBytes, int(plainSize)) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(SealedEnvelope::tagBytes),
                                            const_cast<unsigned char *>(in + SealedEnvelope::nonceBytes + plainSize)) == 1 &&
                        EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(plain.data()) + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    if (!opened) return std::nullopt;
    return plain;
}

void writeAllAt(int fd, const char *data, qsizetype size, qint64 offset, const QString &path)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(errno)), errno);
        data += n;
        size -= n;
        offset += n;
    }
}

int syncDescriptor(int fd)
{
    for (;;) {
        if (::fdatasync(fd) == 0) return 0;
        if (errno != EINTR) return errno;
    }
}

void syncFolderOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void renameOrThrow(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(to).fileName(), platform::systemErrorText(errno)), errno);
}

// A fold lets go of memory and of a replaced file's blocks in pieces of this size.
constexpr qint64 foldPieceBytes = qint64(4) * 1024 * 1024;
// A fold writes its file in pieces of this size, each on the disk before the next: an edit's sync that
// comes while one is on its way waits for it, so a piece is what the fold may cost an edit (on a disk busy
// with others' writes, a few milliseconds).
constexpr qint64 foldWriteBytes = qint64(256) * 1024;
// The longest a fold's next piece waits for edits under way (a steady stream of them still lets it end).
constexpr auto foldYieldLimit = std::chrono::milliseconds(250);

// Edits under way on a store (queued or running), which the fold's disk work waits for between pieces.
class EditTraffic {
public:
    void begin()
    {
        const std::lock_guard lock(m_mutex);
        ++m_edits;
    }
    void end()
    {
        const std::lock_guard lock(m_mutex);
        if (--m_edits == 0) m_quiet.notify_all();
    }
    // Returns once no edit is under way, or after foldYieldLimit.
    void waitForQuiet()
    {
        std::unique_lock lock(m_mutex);
        m_quiet.wait_for(lock, foldYieldLimit, [this] { return m_edits == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_quiet;
    int m_edits = 0;
};

// A file about to be replaced, held open so that the rename does not free its blocks (a large file's take
// a while): writable, so that releaseReplacedFile() can free them a piece at a time; -1 when there is none.
int openReplaced(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC);
    return fd >= 0 ? fd : ::open(native.constData(), O_RDONLY | O_CLOEXEC);
}

// Renames `from` over `to`, the file it replaces held open (openReplaced()): its descriptor, -1 for none.
int replaceHoldingOld(const QString &from, const QString &to)
{
    const int old = openReplaced(to);
    try {
        renameOrThrow(from, to);
    } catch (...) {
        if (old >= 0) ::close(old);
        throw;
    }
    return old;
}

// Lets go of a file that another took the place of, its blocks freed a piece at a time: a large file's
// blocks freed at once hold up the file system's other work (the edits' syncs, a rename) as long.
void releaseReplacedFile(int fd, EditTraffic &edits)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0)
        for (off_t size = info.st_size; size > 0;) {
            edits.waitForQuiet();
            size = std::max<off_t>(0, size - off_t(foldPieceBytes));
            if (::ftruncate(fd, size) != 0) break;
        }
    ::close(fd);
}

// Lets a large buffer's pages go a piece at a time before it is freed: a buffer freed at once is unmapped at
// once, which holds up the other threads' page faults and allocations (an edit's among them) as long.
void letPagesGo(char *data, qsizetype size)
{
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t end = (uintptr_t(data) + uintptr_t(size)) & ~(page - 1);
    for (uintptr_t at = (uintptr_t(data) + page - 1) & ~(page - 1); at < end; at += uintptr_t(foldPieceBytes))
        ::madvise(reinterpret_cast<void *>(at), size_t(std::min(end - at, uintptr_t(foldPieceBytes))), MADV_DONTNEED);
}

// A fold's journal file as it is written beside the journal, named by the writing process.
constexpr char foldFilePrefix[] = ".state.orvanesync-fold-";

// Removes the fold files of processes that are gone (a fold cut short by a crash or a kill).
void removeStrayFoldFiles(const QString &folder)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QLatin1String(foldFilePrefix) + QLatin1Char('*')}, QDir::Files | QDir::Hidden)) {
        const QString rest = name.mid(qsizetype(sizeof foldFilePrefix) - 1);
        bool numeric = false;
        const qint64 pid = rest.section(QLatin1Char('-'), 0, 0).toLongLong(&numeric);
        if (!numeric || pid <= 0) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        QFile::remove(dir.filePath(name));
    }
}

} // namespace

QString rawValue(WorkspaceSyncEnvironment environment)
{
    switch (environment) {
    case WorkspaceSyncEnvironment::development:
        return QStringLiteral("Development");
    case WorkspaceSyncEnvironment::production:
        return QStringLiteral("Production");
    case WorkspaceSyncEnvironment::preview:
        return QStringLiteral("Preview");
    }
    Q_UNREACHABLE();
}

std::optional<WorkspaceSyncEnvironment> workspaceSyncEnvironmentFromRawValue(const QString &text)
{
    for (const WorkspaceSyncEnvironment environment :
         {WorkspaceSyncEnvironment::development, WorkspaceSyncEnvironment::production, WorkspaceSyncEnvironment::preview})
        if (text == rawValue(environment)) return environment;
    return std::nullopt;
}

WorkspaceSyncEnvironment workspaceSyncEnvironment(const platform::Bundle &bundle)
{
    const std::optional<QString> text = bundle.infoText(QStringLiteral("OrvaneCloudEnvironment"));
    const std::optional<WorkspaceSyncEnvironment> named = text ? workspaceSyncEnvironmentFromRawValue(*text) : std::nullopt;
    return named.value_or(WorkspaceSyncEnvironment::production);
}

// Where a fold begun under a FoldHold waits until the hold is let go.
struct WorkspaceSyncStore::FoldHold::Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = true;
    bool reached = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        reached = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !held; });
    }
};

WorkspaceSyncStore::FoldHold::~FoldHold()
{
    const std::lock_guard lock(m_gate->mutex);
    m_gate->held = false;
    m_gate->changed.notify_all();
}

bool WorkspaceSyncStore::FoldHold::reached() const
{
    const std::lock_guard lock(m_gate->mutex);
    return m_gate->reached;
}

struct WorkspaceSyncStore::State : std::enable_shared_from_this<WorkspaceSyncStore::State> {
    QString folder;
    QString file;
    QString log;
    // A fold's new log, written before its journal file takes the place of the old one and renamed over
    // the log after: a reader that finds the journal file new and the log old takes this one.
    QString nextLog;
    ContentKeyStore keys;
    // The queue's alone.
    std::optional<WorkspaceSyncState> state;
    std::optional<QByteArray> key;
    std::optional<QUuid> identity;
    // The journal file and the log as this store last read or wrote them.
    std::optional<FileMark> fileMark;
    std::optional<FileMark> logMark;
    QByteArray fileHash;
    qint64 fileSize = 0;
    // The log's whole entries end here (0: it has no header for the journal file), and how many there are.
    qint64 logSize = 0;
    qint64 logEntries = 0;
    // The journal's text while it is sealed; kept between writes (wiped) so that a write does not fault
    // in a fresh buffer of the journal's size each time.
    std::string plaintext;
    QByteArray spare;
    // The fold under way, written on its own queue while edits go on appending: its number (a newer
    // number, or none under way, makes it obsolete), and the changes appended since it began, which its
    // new log carries.
    bool folding = false;
    quint64 foldNumber = 0;
    std::vector<std::string> carried;
    // The store is gone: a fold that ends afterwards changes nothing.
    std::atomic<bool> abandoned{false};
    // The edits the fold's disk work steps aside for.
    EditTraffic edits;
    // A test's hold on the folds begun from now on (holdFolds()).
    std::mutex gateMutex;
    std::shared_ptr<FoldHold::Gate> gate;
    platform::SerialQueue queue{QStringLiteral("dev.orvane.workspace-sync")};
    platform::SerialQueue foldQueue{QStringLiteral("dev.orvane.workspace-sync.fold"), platform::SerialQueue::QualityOfService::utility};

    template <typename Body>
    auto withOwnershipLock(Body body)
    {
        platform::createDirectories(folder, journalFolderMode);
        const platform::FileLock held = platform::FileLock::lock(folder + QLatin1Char('/') + QLatin1String(journalLockName), journalFileMode);
        return body();
    }

    bool filesAsKnown() const { return markOf(file) == fileMark && markOf(log) == logMark; }

    QByteArray logHeader() const { return QByteArray(logHeaderPrefix) + fileHash + '\n'; }

    void dropFold()
    {
        folding = false;
        ++foldNumber;
        for (std::string &entry : carried) OPENSSL_cleanse(entry.data(), entry.size());
        carried.clear();
    }

    // The whole journal into its file, and an empty log for it: the log of the file before no longer
    // belongs to it, whether or not the second write happens.
    void compact(const WorkspaceSyncState &journal)
    {
        if (!key || !identity) throw ContentVaultError::notLoaded();
        dropFold();
        plaintext.clear();
        appendSyncJson(plaintext, journal);
        const QByteArray bytes =
            SealedEnvelope::seal(QByteArray::fromRawData(plaintext.data(), qsizetype(plaintext.size())), *key, *identity, workspaceSyncLabel,
                                 std::exchange(spare, QByteArray()));
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        platform::atomicReplace(file, bytes, journalFileMode);
        fileMark = markOf(file);
        fileHash = digestHex(bytes);
        fileSize = bytes.size();
        platform::atomicReplace(log, logHeader(), journalFileMode);
        logMark = markOf(log);
        logSize = logHeader().size();
        logEntries = 0;
        spare = bytes;
        state = journal;
    }

    // An empty log for the journal file as it is.
    void startLog()
    {
        platform::atomicReplace(log, logHeader(), journalFileMode);
        logMark = markOf(log);
        logSize = logHeader().size();
        logEntries = 0;
    }

    // Appends one change, sealed for the journal file as it is, and syncs it to disk.
    void appendEntry(const char *plain, qsizetype size)
    {
        const QByteArray box = sealLogEntry(plain, size, *key, logEntryData(fileHash, logEntries));
        const QByteArray native = QFile::encodeName(log);
        int fd = -1;
        do {
            fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0)
            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(log).fileName(), platform::systemErrorText(errno)), errno);
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        QByteArray entry(4, Qt::Uninitialized);
        qToBigEndian(quint32(box.size()), entry.data());
        entry += box;
        writeAllAt(fd, entry.constData(), entry.size(), logSize, log);
        if (const int error = syncDescriptor(fd))
            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(log).fileName(), platform::systemErrorText(error)), error);
        logSize += entry.size();
        ++logEntries;
        logMark = markOf(log);
    }

    // Appends what the tracked update of the journal changed (`before`: its other fields as they were) to
    // the log, durably. A log that has grown long is folded into the journal file off the caller's path
    // (startFold()); only a change too large for the log is folded in at once.
    void save(const WorkspaceSyncState &after, const WorkspaceSyncState &before)
    {
        if (!key || !identity) throw ContentVaultError::notLoaded();
        plaintext.clear();
        if (!appendTrackedSyncJsonDelta(plaintext, before, after)) return;
        if (!filesAsKnown()) throw ContentVaultError::changedOnDisk();
        const qint64 limit = std::max(fileSize / 2, logCompactionFloor);
        if (qint64(plaintext.size()) > limit) {
            OPENSSL_cleanse(plaintext.data(), plaintext.size());
            compact(after);
            return;
        }
        if (logSize <= 0) startLog();
        appendEntry(plaintext.data(), qsizetype(plaintext.size()));
        if (folding) carried.push_back(plaintext);
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        if (!folding && logSize > limit) startFold();
    }

    // What a fold wrote: its journal file beside the journal, and that file's hash and size; then the log
    // for it, with the changes appended since the fold began, beside it too.
    struct Folded {
        QString path;
        QByteArray hash;
        qint64 size = 0;
        QString logPath;
        qint64 logSize = 0;
        qint64 logEntries = 0;
    };

    // Folds the log into a new journal file off the store's queue, where updates go on appending:
    // 1. on the fold queue, the journal as it is now is read back from its file and the log's entries so far
    //    (what the store holds in memory, which it does not share: a copy sharing its maps would have the
    //    next edit, or the store's queue, copy every map of a large journal while edits wait), then sealed
    //    and written beside the journal;
    // 2. on the store's queue, the changes appended meanwhile are taken;
    // 3. on the fold queue, they are sealed for the new file into its log, written beside it too;
    // 4. on the store's queue, under the lock, the few changes appended since step 2 join that log, and
    //    the log and the file take their places (installFold()).
    void startFold()
    {
        dropFold();
        folding = true;
        const quint64 number = foldNumber;
        const FoldSource source{file, log, fileHash, logEntries};
        const qint64 expected = fileSize;
        std::shared_ptr<FoldHold::Gate> gate;
        {
            const std::lock_guard lock(gateMutex);
            gate = this->gate;
        }
        foldQueue.async([self = shared_from_this(), source, number, expected, key = *key, identity = *identity, gate]() mutable {
            if (gate) gate->pass();
            std::optional<Folded> folded;
            if (!self->abandoned) {
                try {
                    folded = writeFold(self->folder, source, key, identity, expected, self->edits);
                } catch (const std::exception &) {
                    // The log stays as it is; the next change past the limit folds again.
                }
            }
            auto state = self;
            state->queue.async([self = std::move(self), folded, number, key]() mutable {
                if (!folded) return self->endFold(number);
                if (!self->folding || number != self->foldNumber || self->abandoned) return QFile::remove(folded->path), void();
                std::vector<std::string> since = std::exchange(self->carried, {});
                auto state = self;
                state->foldQueue.async([self = std::move(self), folded = *folded, since = std::move(since), number, key]() mutable {
                    std::optional<Folded> logged;
                    try {
                        logged = writeFoldLog(folded, since, key, self->edits);
                    } catch (const std::exception &) {
                        QFile::remove(folded.path);
                    }
                    for (std::string &entry : since) OPENSSL_cleanse(entry.data(), entry.size());
                    auto state = self;
                    state->queue.async([self = std::move(self), logged, number] {
                        if (logged) self->installFold(*logged, number);
                        else self->endFold(number);
                    });
                });
            });
        });
    }

    void endFold(quint64 number)
    {
        if (number == foldNumber) dropFold();
    }

    static QString foldFileName(const QString &folder)
    {
        return folder + QLatin1Char('/') + QLatin1String(foldFilePrefix) + QString::number(::getpid()) + QLatin1Char('-') +
               QUuid::createUuid().toString(QUuid::WithoutBraces);
    }

    // Writes bytes to a new file in pieces, each on the disk before the next and none while an edit is
    // under way (a journal's bytes flushed at once would hold up the edits' own small syncs as long), and
    // syncs it.
    static void writeNewFile(const QString &path, const QByteArray &bytes, EditTraffic &edits)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, journalFileMode);
        if (fd < 0) throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(errno)), errno);
        int error = 0;
        try {
            for (qint64 at = 0; at < bytes.size(); at += foldWriteBytes) {
                edits.waitForQuiet();
                const qint64 length = std::min<qint64>(foldWriteBytes, bytes.size() - at);
                writeAllAt(fd, bytes.constData() + at, length, at, path);
                ::sync_file_range(fd, at, length, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
            }
            edits.waitForQuiet();
            error = syncDescriptor(fd);
        } catch (const platform::FileError &) {
            error = EIO;
        }
        ::close(fd);
        if (error) {
            QFile::remove(path);
            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
        }
    }

    // Where a fold reads the journal from: its file, by the hash of its content, and the first `entries`
    // entries of the log beside it.
    struct FoldSource {
        QString file;
        QString log;
        QByteArray hash;
        qint64 entries = 0;
    };

    // The journal as the source's file and log entries make it; throws when the file is no longer that one
    // or the log holds fewer entries (another process changed them: the fold is given up).
    static WorkspaceSyncState readFoldSource(const FoldSource &source, const QByteArray &key)
    {
        std::optional<QByteArray> bytes = readJournalFile(source.file);
        if (!bytes || digestHex(*bytes) != source.hash) throw ContentVaultError::changedOnDisk();
        QByteArray plain = SealedEnvelope::read(*bytes).openBox(key, workspaceSyncLabel);
        letPagesGo(bytes->data(), bytes->size());
        bytes.reset();
        WorkspaceSyncState journal = decodeWorkspaceSyncState(plain);
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        letPagesGo(plain.data(), plain.size());
        plain = QByteArray();
        const std::optional<QByteArray> logged = readJournalFile(source.log);
        const QByteArray header = QByteArray(logHeaderPrefix) + source.hash + '\n';
        if (!logged || !logged->startsWith(header)) throw ContentVaultError::changedOnDisk();
        qint64 at = header.size();
        for (qint64 index = 0; index < source.entries; ++index) {
            const qint64 length = at + 4 <= logged->size() ? qint64(qFromBigEndian<quint32>(logged->constData() + at)) : -1;
            if (length < 0 || length > logEntryLimit || at + 4 + length > logged->size()) throw ContentVaultError::changedOnDisk();
            std::optional<QByteArray> entry = openLogEntry(logged->constData() + at + 4, length, key, logEntryData(source.hash, index));
            if (!entry) throw ContentVaultError::changedOnDisk();
            applySyncJsonDelta(journal, syncjson::parse(*entry));
            OPENSSL_cleanse(entry->data(), size_t(entry->size()));
            at += 4 + length;
        }
        return journal;
    }

    // Lets go of the journal the fold read one map at a time, none while an edit is under way: hundreds of
    // megabytes freed at once hand their pages back to the system in one go, which holds up the other
    // threads' allocations and page faults as long.
    static void releaseJournal(WorkspaceSyncState &journal, EditTraffic &edits)
    {
        edits.waitForQuiet();
        journal.registers.clear();
        edits.waitForQuiet();
        journal.baseline.clear();
        edits.waitForQuiet();
        journal.pending.clear();
        journal.observed.clear();
        edits.waitForQuiet();
        journal.systemFields.clear();
        journal.bindings.clear();
        journal.localFailures.clear();
    }

    static Folded writeFold(const QString &folder, const FoldSource &source, const QByteArray &key, const QUuid &identity, qint64 expected,
                            EditTraffic &edits)
    {
        WorkspaceSyncState journal = readFoldSource(source, key);
        std::string text;
        // Room for it at once: a text grown by doubling copies itself again and again.
        text.reserve(size_t(std::max<qint64>(expected, 0)));
        appendSyncJson(text, journal);
        releaseJournal(journal, edits);
        QByteArray bytes = SealedEnvelope::seal(QByteArray::fromRawData(text.data(), qsizetype(text.size())), key, identity, workspaceSyncLabel);
        OPENSSL_cleanse(text.data(), text.size());
        letPagesGo(text.data(), qsizetype(text.capacity()));
        Folded folded{foldFileName(folder), digestHex(bytes), bytes.size()};
        writeNewFile(folded.path, bytes, edits);
        letPagesGo(bytes.data(), bytes.size());
        return folded;
    }

    static QByteArray foldLogEntries(const std::vector<std::string> &entries, const QByteArray &key, const QByteArray &hash, qint64 first)
    {
        QByteArray out;
        for (size_t i = 0; i < entries.size(); ++i) {
            const QByteArray box = sealLogEntry(entries[i].data(), qsizetype(entries[i].size()), key, logEntryData(hash, first + qint64(i)));
            QByteArray length(4, Qt::Uninitialized);
            qToBigEndian(quint32(box.size()), length.data());
            out += length + box;
        }
        return out;
    }

    static Folded writeFoldLog(Folded folded, const std::vector<std::string> &since, const QByteArray &key, EditTraffic &edits)
    {
        const QByteArray bytes = QByteArray(logHeaderPrefix) + folded.hash + '\n' + foldLogEntries(since, key, folded.hash, 0);
        folded.logPath = folded.path + QStringLiteral("-log");
        writeNewFile(folded.logPath, bytes, edits);
        folded.logSize = bytes.size();
        folded.logEntries = qint64(since.size());
        return folded;
    }

    // Puts a fold's file and log in place, under the lock, unless the fold is obsolete or another process
    // changed the journal meanwhile: the changes appended since its log was written join it; the log takes
    // the name a reader looks for beside the log, the file the journal file's place, then the log the log's.
    void installFold(const Folded &folded, quint64 number)
    {
        const bool current = folding && number == foldNumber && !abandoned && key;
        std::vector<std::string> since;
        if (current) since = std::exchange(carried, {});
        struct Wipe {
            std::vector<std::string> &entries;
            ~Wipe()
            {
                for (std::string &entry : entries) OPENSSL_cleanse(entry.data(), entry.size());
            }
        } wipe{since};
        if (current) folding = false;
        bool installed = false;
        if (current) {
            try {
                withOwnershipLock([&] {
                    if (!filesAsKnown()) return;
                    qint64 size = folded.logSize;
                    if (!since.empty()) {
                        const QByteArray more = foldLogEntries(since, *key, folded.hash, folded.logEntries);
                        const int fd = ::open(QFile::encodeName(folded.logPath).constData(), O_WRONLY | O_CLOEXEC);
                        if (fd < 0) throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(log).fileName(), platform::systemErrorText(errno)), errno);
                        struct Closer {
                            int fd;
                            ~Closer() { ::close(fd); }
                        } closer{fd};
                        writeAllAt(fd, more.constData(), more.size(), size, log);
                        if (const int error = syncDescriptor(fd))
                            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(log).fileName(), platform::systemErrorText(error)), error);
                        size += more.size();
                    }
                    renameOrThrow(folded.logPath, nextLog);
                    // The old file and log stay open until the fold queue lets them go.
                    int old = -1;
                    try {
                        old = replaceHoldingOld(folded.path, file);
                    } catch (...) {
                        // Its log beside the log names a file that is not in place.
                        QFile::remove(nextLog);
                        throw;
                    }
                    installed = true;
                    if (old >= 0) foldQueue.async([self = shared_from_this(), old] { releaseReplacedFile(old, self->edits); });
                    fileMark = markOf(file);
                    fileHash = folded.hash;
                    fileSize = folded.size;
                    // A buffer of the journal's size is let go off this queue too.
                    foldQueue.async([spare = std::exchange(spare, QByteArray())]() mutable {
                        if (spare.isDetached()) letPagesGo(spare.data(), spare.size());
                    });
                    // The renames reach the disk in their order: a reader finds the file and its log beside
                    // the log, or both in place.
                    const int oldLog = replaceHoldingOld(nextLog, log);
                    if (oldLog >= 0) foldQueue.async([self = shared_from_this(), oldLog] { releaseReplacedFile(oldLog, self->edits); });
                    syncFolderOf(log);
                    logMark = markOf(log);
                    logSize = size;
                    logEntries = folded.logEntries + qint64(since.size());
                });
            } catch (const std::exception &) {
                // Not in place: the log goes on as it was. In place but its log not: the next read takes the
                // log left beside it.
            }
        }
        if (!installed) {
            QFile::remove(folded.path);
            QFile::remove(folded.logPath);
        }
    }

    // Reads the log of the journal file just read onto `journal`: whole entries in order, up to the first
    // that is cut short or does not open (a write the process did not finish).
    void readLog(WorkspaceSyncState &journal)
    {
        logSize = 0;
        logEntries = 0;
        std::optional<QByteArray> bytes = readJournalFile(log);
        // A fold put its journal file in place but not yet its log: the log is beside it. Any other log
        // beside belongs to a fold that never put its file in place.
        if (std::optional<QByteArray> next = readJournalFile(nextLog)) {
            if ((!bytes || !bytes->startsWith(logHeader())) && next->startsWith(logHeader())) {
                renameOrThrow(nextLog, log);
                syncFolderOf(log);
                bytes = std::move(next);
            } else {
                QFile::remove(nextLog);
            }
        }
        logMark = markOf(log);
        if (!bytes || !bytes->startsWith(logHeader())) return;
        qint64 at = logHeader().size();
        logSize = at;
        while (at + 4 <= bytes->size()) {
            const qint64 length = qFromBigEndian<quint32>(bytes->constData() + at);
            if (length > logEntryLimit || at + 4 + length > bytes->size()) break;
            const std::optional<QByteArray> plain = openLogEntry(bytes->constData() + at + 4, length, *key, logEntryData(fileHash, logEntries));
            if (!plain) break;
            applySyncJsonDelta(journal, syncjson::parse(*plain));
            at += 4 + length;
            logSize = at;
            ++logEntries;
        }
    }

    WorkspaceSyncState readOrCreate()
    {
        dropFold();
        removeStrayFoldFiles(folder);
        const std::optional<QByteArray> bytes = readJournalFile(file);
        if (!bytes) {
            const QUuid id = QUuid::createUuid();
            const QByteArray newKey = makeContentKey();
            keys.write(id, newKey);
            key = newKey;
            identity = id;
            WorkspaceSyncState journal = WorkspaceSyncState::make();
            compact(journal);
            return journal;
        }
        // A version other than 1 is refused here, before the key store is asked.
        const SealedEnvelope envelope = SealedEnvelope::read(*bytes);
        const std::optional<QByteArray> stored = keys.read(envelope.id);
        if (!stored) throw ContentVaultError::missingKey();
        WorkspaceSyncState journal = decodeWorkspaceSyncState(envelope.openBox(*stored, workspaceSyncLabel));
        if (journal.version != WorkspaceSyncState::currentVersion) throw ContentVaultError::invalidData();
        key = *stored;
        identity = envelope.id;
        fileMark = markOf(file);
        fileHash = digestHex(*bytes);
        fileSize = bytes->size();
        readLog(journal);
        if (journal.version != WorkspaceSyncState::currentVersion) throw ContentVaultError::invalidData();
        state = journal;
        return journal;
    }

    WorkspaceSyncState load()
    {
        if (state) return *state;
        return withOwnershipLock([this] { return readOrCreate(); });
    }

    WorkspaceSyncState reloadIfChanged()
    {
        if (!state) return load();
        if (filesAsKnown()) return *state;
        if (!readJournalFile(file)) throw platform::HarnessError(QStringLiteral("The workspace ownership file was removed. Sync is paused."));
        state.reset();
        key.reset();
        identity.reset();
        fileMark.reset();
        logMark.reset();
        return withOwnershipLock([this] { return readOrCreate(); });
    }

    WorkspaceSyncState update(const Mutation &mutation)
    {
        load();
        // The journal is changed in place with its maps tracked, so neither the change nor its record
        // costs more than what it touches; a mutation or a write that throws is undone.
        WorkspaceSyncState &live = *state;
        WorkspaceSyncState before;
        before.version = live.version;
        before.replica = live.replica;
        before.account = live.account;
        before.enabled = live.enabled;
        before.engineState = live.engineState;
        before.counter = live.counter;
        before.captured = live.captured;
        before.fetched = live.fetched;
        before.lastSynced = live.lastSynced;
        before.nextAttemptAt = live.nextAttemptAt;
        before.resetRequired = live.resetRequired;
        before.projectionBefore = live.projectionBefore;
        before.projectionAfter = live.projectionAfter;
        before.projectionObservedBefore = live.projectionObservedBefore;
        const auto restore = [&live, &before] {
            live.rollBack();
            live.version = before.version;
            live.replica = before.replica;
            live.account = before.account;
            live.enabled = before.enabled;
            live.engineState = before.engineState;
            live.counter = before.counter;
            live.captured = before.captured;
            live.fetched = before.fetched;
            live.lastSynced = before.lastSynced;
            live.nextAttemptAt = before.nextAttemptAt;
            live.resetRequired = before.resetRequired;
            live.projectionBefore = before.projectionBefore;
            live.projectionAfter = before.projectionAfter;
            live.projectionObservedBefore = before.projectionObservedBefore;
            live.stopTracking();
        };
        live.startTracking();
        try {
            mutation(live);
            withOwnershipLock([this, &live, &before] { save(live, before); });
        } catch (...) {
            restore();
            throw;
        }
        live.stopTracking();
        return live;
    }
};

WorkspaceSyncStore::WorkspaceSyncStore(QString directory, std::optional<WorkspaceSyncEnvironment> environment, ContentKeyStore keys)
    : d(std::make_shared<State>())
{
    d->folder = QDir::cleanPath(directory + QLatin1Char('/') + QLatin1String(journalFolderName)
                                + (environment ? QLatin1Char('/') + rawValue(*environment) : QString()));
    d->file = d->folder + QLatin1Char('/') + QLatin1String(journalFileName);
    d->log = d->file + QStringLiteral("-log");
    d->nextLog = d->file + QStringLiteral("-log-next");
    d->keys = std::move(keys);
}

WorkspaceSyncStore::~WorkspaceSyncStore()
{
    // A fold under way ends on its own and changes nothing; the next store folds again.
    d->abandoned = true;
}

const QString &WorkspaceSyncStore::filePath() const { return d->file; }
QString WorkspaceSyncStore::lockPath() const { return d->folder + QLatin1Char('/') + QLatin1String(journalLockName); }

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::load()
{
    return platform::queueWork(d->queue, [state = d] { return state->load(); });
}

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::current() { return load(); }

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::reloadIfChanged()
{
    return platform::queueWork(d->queue, [state = d] { return state->reloadIfChanged(); });
}

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::update(Mutation mutation)
{
    // Counted from here: an edit waiting on the queue is under way too.
    d->edits.begin();
    return platform::queueWork(d->queue, [state = d, mutation = std::move(mutation)] {
        struct Ended {
            EditTraffic &edits;
            ~Ended() { edits.end(); }
        } ended{state->edits};
        return state->update(mutation);
    });
}

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::stage(Mutation mutation, qint64)
{
    // An update costs what it changes: there is nothing to gain by keeping it back.
    return update(std::move(mutation));
}

std::unique_ptr<WorkspaceSyncStore::FoldHold> WorkspaceSyncStore::holdFolds()
{
    std::unique_ptr<FoldHold> hold(new FoldHold);
    hold->m_gate = std::make_shared<FoldHold::Gate>();
    const std::lock_guard lock(d->gateMutex);
    d->gate = hold->m_gate;
    return hold;
}

platform::CoreWork<void> WorkspaceSyncStore::save()
{
    return platform::queueWork(d->queue, [] {});
}

} // namespace orvane
