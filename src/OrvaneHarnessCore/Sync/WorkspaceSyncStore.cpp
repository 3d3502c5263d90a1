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

#include <cerrno>
#include <cstring>
#include <QtCore/QtEndian>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <fcntl.h>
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

struct WorkspaceSyncStore::State {
    QString folder;
    QString file;
    QString log;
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
    platform::SerialQueue queue{QStringLiteral("dev.orvane.workspace-sync")};

    template <typename Body>
    auto withOwnershipLock(Body body)
    {
        platform::createDirectories(folder, journalFolderMode);
        const platform::FileLock held = platform::FileLock::lock(folder + QLatin1Char('/') + QLatin1String(journalLockName), journalFileMode);
        return body();
    }

    bool filesAsKnown() const { return markOf(file) == fileMark && markOf(log) == logMark; }

    QByteArray logHeader() const { return QByteArray(logHeaderPrefix) + fileHash + '\n'; }

    // The whole journal into its file, and an empty log for it: the log of the file before no longer
    // belongs to it, whether or not the second write happens.
    void compact(const WorkspaceSyncState &journal)
    {
        if (!key || !identity) throw ContentVaultError::notLoaded();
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

    // Appends what the tracked update of the journal changed (`before`: its other fields as they were) to
    // the log, durably; folds the log into the journal file when it has grown long.
    void save(const WorkspaceSyncState &after, const WorkspaceSyncState &before)
    {
        if (!key || !identity) throw ContentVaultError::notLoaded();
        plaintext.clear();
        if (!appendTrackedSyncJsonDelta(plaintext, before, after)) return;
        if (!filesAsKnown()) throw ContentVaultError::changedOnDisk();
        if (logSize <= 0 || logSize + qint64(plaintext.size()) > std::max(fileSize / 2, logCompactionFloor)) {
            OPENSSL_cleanse(plaintext.data(), plaintext.size());
            compact(after);
            return;
        }
        const QByteArray box = sealLogEntry(plaintext.data(), qsizetype(plaintext.size()), *key, logEntryData(fileHash, logEntries));
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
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
        if (::fdatasync(fd) != 0)
            throw platform::FileError(QStringLiteral("Could not write “%1”: %2.").arg(QFileInfo(log).fileName(), platform::systemErrorText(errno)), errno);
        logSize += entry.size();
        ++logEntries;
        logMark = markOf(log);
    }

    // Reads the log of the journal file just read onto `journal`: whole entries in order, up to the first
    // that is cut short or does not open (a write the process did not finish).
    void readLog(WorkspaceSyncState &journal)
    {
        logSize = 0;
        logEntries = 0;
        logMark = markOf(log);
        const std::optional<QByteArray> bytes = readJournalFile(log);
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
    d->keys = std::move(keys);
}

WorkspaceSyncStore::~WorkspaceSyncStore() = default;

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
    return platform::queueWork(d->queue, [state = d, mutation = std::move(mutation)] { return state->update(mutation); });
}

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::stage(Mutation mutation, qint64)
{
    // An update costs what it changes: there is nothing to gain by keeping it back.
    return update(std::move(mutation));
}

platform::CoreWork<void> WorkspaceSyncStore::save()
{
    return platform::queueWork(d->queue, [] {});
}

} // namespace orvane
