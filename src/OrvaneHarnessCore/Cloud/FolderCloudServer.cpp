#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"

#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "Platform/FileOperations.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::cloud {

namespace {

using FolderJson = nlohmann::json;

constexpr const char *folderLabelPrefix = "Orvane.WorkspaceCloud/";

QString accountPath(const QString &folder)
{
    return folder + QStringLiteral("/account.json");
}

QString zonePath(const QString &folder, const QString &zone)
{
    return folder + QStringLiteral("/zones/") + zone;
}

// The zone name comes from our own code, but it still becomes a path.
void checkZoneName(const QString &zone)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    if (!shape.match(zone).hasMatch() || zone.contains(QStringLiteral("..")))
        throw CloudError(CloudErrorCode::invalidArguments, QStringLiteral("Invalid zone name"));
}

// A regular file's bytes, at most `limit` of them, never through a link; nothing otherwise. `opened`
// receives the status of the file read.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit, struct stat *opened = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= limit) {
        QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = true;
                break;
            }
            done += n;
        }
        if (!failed) result = std::move(bytes);
        if (opened) *opened = status;
    }
    ::close(fd);
    return result;
}

std::optional<QString> readUser(const QString &folder)
{
    const auto bytes = readRegularFile(accountPath(folder), 64 * 1024);
    if (!bytes) return std::nullopt;
    const FolderJson json = FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("userRecordName") || !json["userRecordName"].is_string()) return std::nullopt;
    const QString name = QString::fromStdString(json["userRecordName"].get<std::string>());
    static const QRegularExpression shape(QStringLiteral("^_[0-9a-f]{32}$"));
    if (!shape.match(name).hasMatch()) return std::nullopt;
    return name;
}

QString createAccount(const QString &folder, const platform::SecretStore &secrets)
{
    const QString name = QStringLiteral("_") + QString::fromLatin1(makeContentKey().left(16).toHex());
    const int status = secrets.write(FolderCloudServer::keyService(), name, makeContentKey(), QStringLiteral("Orvane sync folder key"));
    if (status != platform::SecretStatus::success)
        throw CloudError(CloudErrorCode::notAuthenticated, QStringLiteral("Cannot store the sync folder key (%1).").arg(status));
    FolderJson json{{"userRecordName", name.toStdString()}};
    platform::atomicReplace(accountPath(folder), QByteArray::fromStdString(json.dump()), 0600);
    return name;
}

// Holds ".lock" for one operation, making the folder first.
struct FolderLock {
    explicit FolderLock(const QString &folder)
    {
        platform::createDirectories(folder, 0700);
        lock.emplace(platform::FileLock::lock(folder + QStringLiteral("/.lock")));
    }
    std::optional<platform::FileLock> lock;
};

std::string fieldLabel(const QString &recordName, const QString &field)
{
    return std::string(folderLabelPrefix) + recordName.toStdString() + "/" + field.toStdString();
}

qint64 readSequence(const QString &zoneFolder)
{
    const auto bytes = readRegularFile(zoneFolder + QStringLiteral("/sequence"), 64);
    return bytes ? std::max<qint64>(0, bytes->trimmed().toLongLong()) : 0;
}

// Takes `count` numbers after the last one and returns the first.
qint64 nextSequence(const QString &zoneFolder, qint64 count = 1)
{
    const qint64 next = readSequence(zoneFolder) + 1;
    platform::atomicReplace(zoneFolder + QStringLiteral("/sequence"), QByteArray::number(next + count - 1), 0600);
    return next;
}

struct StoredRecord {
    qint64 sequence = 0;
    Record record;
};

// The record in a file; a file that does not read is a record of its name without fields.
std::optional<StoredRecord> readRecordFile(const QString &zoneFolder, const QString &zone, const QString &name,
                                           const std::optional<QByteArray> &key)
{
    StoredRecord stored;
    stored.record.recordType = QStringLiteral("WorkspaceRevision");
    stored.record.recordID = RecordID{name, zone};
    const auto bytes = readRegularFile(zoneFolder + QLatin1Char('/') + name, FolderCloudServer::maximumRecordBytes);
    if (!bytes) {
        struct stat status {};
        // Links, folders and oversized files are not records at all.
        if (::lstat(QFile::encodeName(zoneFolder + QLatin1Char('/') + name).constData(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size > FolderCloudServer::maximumRecordBytes)
            return std::nullopt;
        return stored;
    }
    const FolderJson json = FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!json.is_object()) return stored;
    try {
        if (json.contains("sequence") && json["sequence"].is_number_integer()) stored.sequence = json["sequence"].get<qint64>();
        if (json.contains("type") && json["type"].is_string()) stored.record.recordType = QString::fromStdString(json["type"].get<std::string>());
        if (json.contains("tag") && json["tag"].is_string()) stored.record.changeTag = QString::fromStdString(json["tag"].get<std::string>());
        if (!key || !json.contains("fields") || !json["fields"].is_object()) return stored;
        for (const auto &[field, value] : json["fields"].items()) {
            if (!value.is_object() || value.size() != 1) continue;
            const std::string kind = value.begin().key();
            const FolderJson &sealedText = value.begin().value();
            if (!sealedText.is_string()) continue;
            const QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(sealedText.get<std::string>()));
            const QString fieldName = QString::fromStdString(field);
            try {
                const QByteArray plain = SealedEnvelope::read(sealed).openBox(*key, fieldLabel(name, fieldName).c_str());
                if (kind == "bytes") stored.record.encryptedValues[fieldName] = plain;
                else if (kind == "string") stored.record.encryptedValues[fieldName] = QString::fromUtf8(plain);
            } catch (const std::exception &) {
                // A field that does not open is left out; the reader sees a record it cannot read.
            }
        }
    } catch (const FolderJson::exception &) {
    }
    return stored;
}

QList<QString> recordNames(const QString &zoneFolder)
{
    QList<QString> names;
    DIR *dir = ::opendir(QFile::encodeName(zoneFolder).constData());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (FolderCloudServer::isRecordName(name)) names << name;
    }
    ::closedir(dir);
    return names;
}

struct Deletion {
    qint64 sequence;
    QString name;
};

QList<Deletion> readDeletions(const QString &zoneFolder)
{
    QList<Deletion> deletions;
    const auto bytes = readRegularFile(zoneFolder + QStringLiteral("/deletions"), 64 * 1024 * 1024);
    if (!bytes) return deletions;
    for (const QByteArray &line : bytes->split('\n')) {
        const auto parts = line.split(' ');
        if (parts.size() != 2) continue;
        bool ok = false;
        const qint64 sequence = parts[0].toLongLong(&ok);
        const QString name = QString::fromLatin1(parts[1]);
        if (ok && FolderCloudServer::isRecordName(name)) deletions.append({sequence, name});
    }
    return deletions;
}

// What a record file was when the index read it. The inode alone is not enough (a replaced file's number
// is given again); its change time cannot be set from outside.
struct FileIdentity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileIdentity &) const = default;
};

qint64 timeNanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

FileIdentity fileIdentityOf(const struct stat &status)
{
    return {quint64(status.st_ino), qint64(status.st_size), timeNanoseconds(status.st_mtim), timeNanoseconds(status.st_ctim)};
}

constexpr const char *indexHeader = "orvane-zone-index 1 ";

quint64 indexChecksum(const char *data, qsizetype size)
{
    quint64 hash = 14695981039346656037ull;
    for (qsizetype i = 0; i < size; ++i) hash = (hash ^ quint8(data[i])) * 1099511628211ull;
    return hash;
}

} // namespace

struct FolderCloudServer::ZoneIndex {
    struct Entry {
        qint64 sequence = 0;
        FileIdentity file;
    };
    QString zoneFolder;
    quint64 device = 0;
    QHash<QString, Entry> entries;
    // The file's bytes, to know it again without parsing it.
    QByteArray bytes;

    QByteArray serialized() const
    {
        QByteArray out = indexHeader + QByteArray::number(device) + '\n';
        out.reserve(out.size() + entries.size() * 140 + 40);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const Entry &entry = it.value();
            out += QByteArray::number(entry.sequence) + ' ' + QByteArray::number(entry.file.inode) + ' ' + QByteArray::number(entry.file.size) +
                   ' ' + QByteArray::number(entry.file.modified) + ' ' + QByteArray::number(entry.file.changed) + ' ' + it.key().toLatin1() + '\n';
        }
        out += "end " + QByteArray::number(entries.size()) + ' ' + QByteArray::number(indexChecksum(out.constData(), out.size()), 16) + '\n';
        return out;
    }

    // Nothing unless every line reads and the count and checksum at the end agree.
    static std::optional<ZoneIndex> parse(const QString &zoneFolder, const QByteArray &bytes)
    {
        if (!bytes.startsWith(indexHeader) || !bytes.endsWith('\n')) return std::nullopt;
        const qsizetype endLine = bytes.lastIndexOf("\nend ", bytes.size() - 2);
        if (endLine < 0) return std::nullopt;
        const QList<QByteArray> trailer = bytes.mid(endLine + 5).trimmed().split(' ');
        bool countRead = false, sumRead = false;
        if (trailer.size() != 2) return std::nullopt;
        const qsizetype count = trailer[0].toLongLong(&countRead);
        const quint64 sum = trailer[1].toULongLong(&sumRead, 16);
        if (!countRead || !sumRead || sum != indexChecksum(bytes.constData(), endLine + 1)) return std::nullopt;
        ZoneIndex index;
        index.zoneFolder = zoneFolder;
        index.bytes = bytes;
        const QList<QByteArray> lines = bytes.left(endLine).split('\n');
        bool deviceRead = false;
        index.device = lines[0].mid(qsizetype(qstrlen(indexHeader))).toULongLong(&deviceRead);
        if (!deviceRead) return std::nullopt;
        index.entries.reserve(lines.size());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> parts = lines[i].split(' ');
            if (parts.size() != 6) return std::nullopt;
            bool ok[5] = {};
            Entry entry{parts[0].toLongLong(&ok[0]),
                        {parts[1].toULongLong(&ok[1]), parts[2].toLongLong(&ok[2]), parts[3].toLongLong(&ok[3]), parts[4].toLongLong(&ok[4])}};
            const QString name = QString::fromLatin1(parts[5]);
            if (!std::all_of(std::begin(ok), std::end(ok), [](bool read) { return read; }) || !FolderCloudServer::isRecordName(name))
                return std::nullopt;
            index.entries.insert(name, entry);
        }
        if (index.entries.size() != count) return std::nullopt;
        return index;
    }
};

FolderCloudServer::FolderCloudServer(QString folder, platform::SecretStore secrets) : m_folder(std::move(folder)), m_secrets(std::move(secrets)) {}

bool FolderCloudServer::isRecordName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return shape.match(name).hasMatch();
}

std::optional<QString> FolderCloudServer::accountName(const QString &folder)
{
    return readUser(folder);
}

QString FolderCloudServer::indexPath(const QString &folder, const QString &zoneName)
{
    return zonePath(folder, zoneName) + QStringLiteral("/index");
}

qint64 FolderCloudServer::changeSequence(const QString &folder, const QString &zoneName)
{
    return readSequence(zonePath(folder, zoneName));
}

AccountStatus FolderCloudServer::accountStatus()
{
    FolderLock lock(m_folder);
    if (readUser(m_folder)) return AccountStatus::available;
    if (QFileInfo::exists(accountPath(m_folder))) return AccountStatus::couldNotDetermine;
    createAccount(m_folder, m_secrets);
    return AccountStatus::available;
}

QString FolderCloudServer::userRecordName()
{
    FolderLock lock(m_folder);
    if (const auto user = readUser(m_folder)) return *user;
    if (QFileInfo::exists(accountPath(m_folder)))
        throw CloudError(CloudErrorCode::notAuthenticated, QStringLiteral("The sync folder's account cannot be read"));
    return createAccount(m_folder, m_secrets);
}

void FolderCloudServer::saveZone(const QString &zoneName)
{
    checkZoneName(zoneName);
    FolderLock lock(m_folder);
    platform::createDirectories(zonePath(m_folder, zoneName), 0700);
}

void FolderCloudServer::saveSubscription(const QString &, const QString &)
{
    // Changes are noticed by watching the sequence files; there is nothing to keep.
    FolderLock lock(m_folder);
}

DatabaseChanges FolderCloudServer::fetchDatabaseChanges(const std::optional<QString> &token)
{
    FolderLock lock(m_folder);
    const QStringList seen = token ? token->split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    DatabaseChanges changes;
    QStringList all;
    QDir zones(m_folder + QStringLiteral("/zones"));
    for (const QString &marker : zones.entryList({QStringLiteral("*.deleted")}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        const auto bytes = readRegularFile(zones.filePath(marker), 64);
        const QString mark = bytes ? QString::fromLatin1(bytes->trimmed()) : QString();
        if (QUuid::fromString(mark).isNull()) continue;
        all << mark;
        if (!seen.contains(mark)) changes.deletedZones << marker.chopped(8);
    }
    changes.changeToken = all.join(QLatin1Char(','));
    return changes;
}

ZoneChanges FolderCloudServer::fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token)
{
    checkZoneName(zoneName);
    FolderLock lock(m_folder);
    const QString zoneFolder = zonePath(m_folder, zoneName);
    struct stat status {};
    if (::lstat(QFile::encodeName(zoneFolder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found"));
    const auto user = readUser(m_folder);
    const platform::SecretRead key = user ? m_secrets.read(keyService(), *user) : platform::SecretRead{platform::SecretStatus::entryNotFound, {}};
    if (key.status != platform::SecretStatus::success || !key.data)
        throw CloudError(CloudErrorCode::permissionFailure, QStringLiteral("This computer has no key for the sync folder"));

    const qint64 after = token ? token->toLongLong() : -1;
    struct Change {
        qint64 sequence;
        QString name;
        bool deleted;
    };
    QList<Change> changes;
    const ZoneIndex fresh = [&] {
        // The index as last written, parsed again only when its bytes are not those known.
        struct stat indexStatus {};
        const auto bytes = readRegularFile(indexPath(m_folder, zoneName), 256 * 1024 * 1024, &indexStatus);
        std::shared_ptr<const ZoneIndex> known;
        {
            std::lock_guard guard(m_indexMutex);
            known = m_index;
        }
        if (bytes && !(known && known->zoneFolder == zoneFolder && known->bytes == *bytes)) {
            auto parsed = ZoneIndex::parse(zoneFolder, *bytes);
            known = parsed ? std::make_shared<const ZoneIndex>(std::move(*parsed)) : nullptr;
        }
        // Inode numbers are those of one file system; a copy from another machine is not used.
        if (!bytes || (known && known->device != quint64(status.st_dev))) known = nullptr;
        const qint64 writtenAt = timeNanoseconds(indexStatus.st_mtim);

        ZoneIndex current;
        current.zoneFolder = zoneFolder;
        current.device = quint64(status.st_dev);
        const QList<QString> names = recordNames(zoneFolder);
        current.entries.reserve(names.size());
        bool changed = !known;
        const QByteArray zoneFolderName = QFile::encodeName(zoneFolder);
        const int zoneFd = ::open(zoneFolderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        for (const QString &name : names) {
            struct stat file {};
            if (zoneFd < 0 || ::fstatat(zoneFd, QFile::encodeName(name).constData(), &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Links, folders and oversized files are not records at all.
            if (!S_ISREG(file.st_mode) || file.st_size > maximumRecordBytes) continue;
            ZoneIndex::Entry entry{0, fileIdentityOf(file)};
            const ZoneIndex::Entry *indexed = nullptr;
            if (known) {
                const auto found = known->entries.constFind(name);
                if (found != known->entries.cend()) indexed = &found.value();
            }
            // A file changed within the clock tick the index was written in may have kept its times: it is
            // read again, and the index written again so that it is not next time.
            if (indexed && indexed->file == entry.file && indexed->file.changed < writtenAt) {
                entry.sequence = indexed->sequence;
            } else {
                // Read after the status taken above: a file that changes in between is read again next time.
                const auto stored = readRecordFile(zoneFolder, zoneName, name, std::nullopt);
                if (!stored) continue;
                entry.sequence = stored->sequence;
                changed = true;
            }
            current.entries.insert(name, entry);
            if (entry.sequence > after) changes.append({entry.sequence, name, false});
        }
        if (zoneFd >= 0) ::close(zoneFd);
        changed = changed || known->entries.size() != current.entries.size();

        if (changed) {
            current.bytes = current.serialized();
            try {
                platform::atomicReplace(indexPath(m_folder, zoneName), current.bytes, 0600);
            } catch (const std::exception &) {
                // The records still read; the next fetch reads them all again.
                current.bytes.clear();
            }
        } else {
            current.bytes = known->bytes;
        }
        return current;
    }();
    {
        std::lock_guard guard(m_indexMutex);
        if (!fresh.bytes.isEmpty()) m_index = std::make_shared<const ZoneIndex>(fresh);
    }
    for (const Deletion &deletion : readDeletions(zoneFolder))
        if (deletion.sequence > after) changes.append({deletion.sequence, deletion.name, true});
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) {
        return a.sequence != b.sequence ? a.sequence < b.sequence : a.name < b.name;
    });

    ZoneChanges result;
    result.moreComing = changes.size() > pageSize;
    if (result.moreComing) changes.resize(pageSize);
    qint64 last = std::max<qint64>(after, 0);
    for (const Change &change : std::as_const(changes)) {
        if (change.deleted) {
            result.deleted << RecordID{change.name, zoneName};
        } else {
            auto stored = readRecordFile(zoneFolder, zoneName, change.name, key.data);
            if (!stored) continue;
            result.modified << std::move(stored->record);
        }
        last = std::max(last, change.sequence);
    }
    if (!result.moreComing) last = std::max(last, readSequence(zoneFolder));
    result.changeToken = QString::number(last);
    return result;
}

SaveResults FolderCloudServer::saveRecords(const QString &zoneName, const QList<Record> &records)
{
    checkZoneName(zoneName);
    FolderLock lock(m_folder);
    const QString zoneFolder = zonePath(m_folder, zoneName);
    SaveResults results;
    if (!QFileInfo(zoneFolder).isDir() || QFileInfo(zoneFolder).isSymLink()) {
        for (const Record &record : records)
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found")))});
        return results;
    }
    const auto user = readUser(m_folder);
    const platform::SecretRead key = user ? m_secrets.read(keyService(), *user) : platform::SecretRead{platform::SecretStatus::entryNotFound, {}};
    if (key.status != platform::SecretStatus::success || !key.data)
        throw CloudError(CloudErrorCode::permissionFailure, QStringLiteral("This computer has no key for the sync folder"));

    QList<const Record *> accepted;
    for (const Record &record : records) {
        const QString &name = record.recordID.recordName;
        if (!isRecordName(name)) {
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::invalidArguments, QStringLiteral("Invalid record name")))});
            continue;
        }
        // The fields are opened only for a refusal, which hands the server's record back.
        const auto existing = readRecordFile(zoneFolder, zoneName, name, std::nullopt);
        if (existing && existing->record.changeTag != record.changeTag) {
            CloudError error(CloudErrorCode::serverRecordChanged, QStringLiteral("Server record changed"));
            const auto opened = readRecordFile(zoneFolder, zoneName, name, key.data);
            error.serverRecord = opened ? opened->record : existing->record;
            results.failed.append({record, std::make_exception_ptr(error)});
            continue;
        }
        if (!existing && record.changeTag) {
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::unknownItem, QStringLiteral("Record not found")))});
            continue;
        }
        accepted << &record;
    }
    if (accepted.isEmpty()) return results;
    // The sequence moves first, once for the batch: a write cut short leaves a gap, never two records of one number.
    const qint64 first = nextSequence(zoneFolder, accepted.size());
    const QByteArray folderKey = *key.data;
    std::vector<Record> saved(size_t(accepted.size()));
    std::vector<std::exception_ptr> errors(size_t(accepted.size()));
    const auto write = [&](qsizetype i) {
        const Record &record = *accepted.at(i);
        const QString &name = record.recordID.recordName;
        const qint64 sequence = first + i;
        Record stored = record;
        stored.changeTag = QString::number(sequence);
        FolderJson fields = FolderJson::object();
        for (const auto &[field, value] : record.encryptedValues) {
            const bool bytes = std::holds_alternative<QByteArray>(value);
            const QByteArray plain = bytes ? std::get<QByteArray>(value) : std::get<QString>(value).toUtf8();
            const QByteArray sealed = SealedEnvelope::seal(plain, folderKey, QUuid::createUuid(), fieldLabel(name, field).c_str());
            fields[field.toStdString()] = FolderJson{{bytes ? "bytes" : "string", sealed.toBase64().toStdString()}};
        }
        FolderJson json{{"type", record.recordType.toStdString()}, {"tag", stored.changeTag->toStdString()}, {"sequence", sequence}, {"fields", fields}};
        platform::atomicReplace(zoneFolder + QLatin1Char('/') + name, QByteArray::fromStdString(json.dump()), 0600);
        saved[size_t(i)] = std::move(stored);
    };
    // Each file is synced to disk on its own; a few written side by side share the disk's flushes, which a
    // batch written one by one waits for in turn. After a failure no further record is begun.
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    const auto writeSome = [&] {
        for (qsizetype i = next++; i < accepted.size() && !failed; i = next++) {
            try {
                write(i);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> writers;
        for (qsizetype n = 1; n < std::min<qsizetype>(recordWriters, accepted.size()); ++n) writers.emplace_back(writeSome);
        writeSome();
    }
    for (const std::exception_ptr &error : errors)
        if (error) std::rethrow_exception(error);
    for (Record &record : saved) results.saved << std::move(record);
    return results;
}

void FolderCloudServer::deleteZone(const QString &zoneName)
{
    checkZoneName(zoneName);
    FolderLock lock(m_folder);
    QDir(zonePath(m_folder, zoneName)).removeRecursively();
    platform::atomicReplace(zonePath(m_folder, zoneName) + QStringLiteral(".deleted"),
                            QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(), 0600);
}

void FolderCloudServer::deleteRecord(const QString &zoneName, const QString &recordName)
{
    checkZoneName(zoneName);
    if (!isRecordName(recordName)) return;
    FolderLock lock(m_folder);
    const QString zoneFolder = zonePath(m_folder, zoneName);
    if (!QFile::remove(zoneFolder + QLatin1Char('/') + recordName)) return;
    const qint64 sequence = nextSequence(zoneFolder);
    QFile log(zoneFolder + QStringLiteral("/deletions"));
    if (log.open(QIODevice::Append)) log.write(QByteArray::number(sequence) + ' ' + recordName.toLatin1() + '\n');
}

void FolderCloudServer::switchAccount()
{
    FolderLock lock(m_folder);
    createAccount(m_folder, m_secrets);
}

QString chosenSyncFolder(const QMap<QString, QString> &environment, const platform::UserDefaults &defaults)
{
    const QString overridden = environment.value(QStringLiteral("ORVANE_SYNC_FOLDER"));
    if (!overridden.isEmpty()) return overridden;
    const auto chosen = defaults.value(syncFolderPreferenceKey());
    return chosen ? chosen->asString().value_or(QString()) : QString();
}

Container applicationContainer(const QString &folder, platform::SecretStore secrets)
{
    if (folder.isEmpty()) return Container();
    return Container(std::make_shared<FolderCloudServer>(folder, std::move(secrets)), std::make_shared<FolderWatcher>(folder));
}

} // namespace orvane::cloud
