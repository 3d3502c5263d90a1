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
#include <openssl/crypto.h>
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

// Whether the file holds exactly `expected` (no file when nothing is expected), compared piece by piece:
// a write reads the whole file without a second copy of it in memory.
bool journalFileMatches(const QString &path, const std::optional<QByteArray> &expected)
{
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ENOENT) return !expected;
    const auto fail = [&path](int error) {
        throw platform::FileError(
            QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
    };
    if (fd < 0) fail(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (!expected) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) fail(errno);
    if (qsizetype(info.st_size) != expected->size()) return false;
    char piece[65536];
    qsizetype compared = 0;
    for (;;) {
        const ssize_t n = ::read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n == 0) return compared == expected->size();
        if (n > expected->size() - compared || std::memcmp(piece, expected->constData() + compared, size_t(n)) != 0) return false;
        compared += n;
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
    ContentKeyStore keys;
    // The queue's alone.
    std::optional<WorkspaceSyncState> state;
    std::optional<QByteArray> key;
    std::optional<QUuid> identity;
    std::optional<QByteArray> expected;
    // The journal's text while it is sealed; kept between writes (wiped) so that a write does not fault
    // in a fresh buffer of the journal's size each time.
    std::string plaintext;
    // The file's bytes before the last write, reused for the next one.
    QByteArray spare;
    // Changes stage() kept that the file does not hold yet, and their weight.
    bool unsaved = false;
    qint64 unsavedWeight = 0;
    platform::SerialQueue queue{QStringLiteral("dev.orvane.workspace-sync")};

    template <typename Body>
    auto withOwnershipLock(Body body)
    {
        platform::createDirectories(folder, journalFolderMode);
        const platform::FileLock held = platform::FileLock::lock(folder + QLatin1Char('/') + QLatin1String(journalLockName), journalFileMode);
        return body();
    }

    void save(const WorkspaceSyncState &journal)
    {
        if (!key || !identity) throw ContentVaultError::notLoaded();
        if (!journalFileMatches(file, expected)) throw ContentVaultError::changedOnDisk();
        plaintext.clear();
        appendSyncJson(plaintext, journal);
        const QByteArray bytes =
            SealedEnvelope::seal(QByteArray::fromRawData(plaintext.data(), qsizetype(plaintext.size())), *key, *identity, workspaceSyncLabel,
                                 std::exchange(spare, QByteArray()));
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        platform::atomicReplace(file, bytes, journalFileMode);
        if (expected) spare = std::exchange(*expected, QByteArray());
        expected = bytes;
        state = journal;
        unsaved = false;
        unsavedWeight = 0;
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
            save(journal);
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
        expected = *bytes;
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
        if (journalFileMatches(file, expected)) return *state;
        if (!readJournalFile(file)) throw platform::HarnessError(QStringLiteral("The workspace ownership file was removed. Sync is paused."));
        // Changes kept but not written are lost to the other writer, as a crash would lose them.
        unsaved = false;
        unsavedWeight = 0;
        state.reset();
        key.reset();
        identity.reset();
        expected.reset();
        return withOwnershipLock([this] { return readOrCreate(); });
    }

    WorkspaceSyncState update(const Mutation &mutation)
    {
        const WorkspaceSyncState before = load();
        WorkspaceSyncState changed = before;
        mutation(changed);
        if (changed == before && !unsaved) return changed;
        withOwnershipLock([this, &changed] { save(changed); });
        return changed;
    }

    WorkspaceSyncState stage(const Mutation &mutation, qint64 weight)
    {
        const WorkspaceSyncState before = load();
        WorkspaceSyncState changed = before;
        mutation(changed);
        if (changed == before) return changed;
        const qint64 kept = unsavedWeight + std::max<qint64>(weight, 0);
        if (kept >= (expected ? expected->size() : 0)) {
            withOwnershipLock([this, &changed] { save(changed); });
        } else {
            state = changed;
            unsaved = true;
            unsavedWeight = kept;
        }
        return changed;
    }

    void saveKept()
    {
        // Kept changes imply a loaded journal; without any, nothing is read or made.
        if (!unsaved || !state) return;
        const WorkspaceSyncState journal = *state;
        withOwnershipLock([this, &journal] { save(journal); });
    }
};

WorkspaceSyncStore::WorkspaceSyncStore(QString directory, std::optional<WorkspaceSyncEnvironment> environment, ContentKeyStore keys)
    : d(std::make_shared<State>())
{
    d->folder = QDir::cleanPath(directory + QLatin1Char('/') + QLatin1String(journalFolderName)
                                + (environment ? QLatin1Char('/') + rawValue(*environment) : QString()));
    d->file = d->folder + QLatin1Char('/') + QLatin1String(journalFileName);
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

platform::CoreWork<WorkspaceSyncState> WorkspaceSyncStore::stage(Mutation mutation, qint64 weight)
{
    return platform::queueWork(d->queue, [state = d, mutation = std::move(mutation), weight] { return state->stage(mutation, weight); });
}

platform::CoreWork<void> WorkspaceSyncStore::save()
{
    return platform::queueWork(d->queue, [state = d] { return state->saveKept(); });
}

} // namespace orvane
