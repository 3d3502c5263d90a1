/*
 * Keeps node state under one root folder: a JSON file of records, and a folder per realm below
 * "realms" for the engine's own files. Changes to the records run as read, modify and replace of
 * the whole file through update, which writeRecords wraps with the shared lock and with logging of
 * failures. Decoding is strict, and a file that cannot be decoded reads as empty records. The
 * repair history limits how often a realm may be repaired, and it survives even wipeEverything,
 * which marks the records before it deletes anything.
 */
#include "TavrinRemote/Node/RemoteStorage.h"

#include "Platform/FileOperations.h"
#include "Platform/JsonNesting.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinRemote/RemoteError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace tavrin {

namespace {

using StoredJson = nlohmann::ordered_json;

constexpr double storageDaySeconds = 86'400;
constexpr double storageHourSeconds = 3'600;
// Repairs allowed per realm within a rolling hour and a rolling day; recordRepair refuses once
// either count is reached.
constexpr std::size_t storageHourLimit = 3;
constexpr std::size_t storageDayLimit = 12;
// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double storageReferenceEpoch = 978'307'200;

// Throws on any other JSON type instead of converting it, so a number where text belongs rejects
// the whole file.
QString storageText(const nlohmann::json &value)
{
    if (!value.is_string()) throw platform::dataFormatError();
    return QString::fromStdString(value.get<std::string>());
}

// A missing key and an explicit null both mean no value; a value of the wrong type still throws.
std::optional<QString> storageOptionalText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return storageText(*found);
}

// An absent list stays distinct from an empty one. One entry that is not text, or more than
// maximumRealms entries, rejects the list.
std::optional<QStringList> storageOptionalList(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_array() || found->size() > RemoteStorage::maximumRealms) throw platform::dataFormatError();
    QStringList list;
    for (const auto &entry : *found) list.append(storageText(entry));
    return list;
}

// Returns a reference into the given object or to the fallback, so both must outlive the result.
// That is why storageDecode keeps its empty object static.
const nlohmann::json &storageObject(const nlohmann::json &object, const char *key, const nlohmann::json &fallback)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return fallback;
    if (!found->is_object() || found->size() > RemoteStorage::maximumRealms) throw platform::dataFormatError();
    return *found;
}

// All or nothing: a bad field throws and no partly filled records get out. The four node fields
// are required, as at() throws when a key is missing, while the top-level keys may be absent.
RemoteStorage::Records storageDecode(const QByteArray &bytes)
{
    const auto parsed = platform::parseNestedJson(bytes, RemoteStorage::maximumDepth);
    if (!parsed || !parsed->is_object()) throw platform::dataFormatError();
    const nlohmann::json &json = *parsed;
    static const nlohmann::json emptyObject = nlohmann::json::object();
    RemoteStorage::Records records;
    records.defaultRealm = storageOptionalText(json, "defaultRealm");
    for (const auto &[key, value] : storageObject(json, "nodes", emptyObject).items()) {
        if (!value.is_object()) throw platform::dataFormatError();
        RemoteStorage::NodeRecord record;
        record.realmID = storageText(value.at("realmID"));
        record.nodeName = storageText(value.at("nodeName"));
        record.controlURL = storageText(value.at("controlURL"));
        const auto &ephemeral = value.at("ephemeral");
        if (!ephemeral.is_boolean()) throw platform::dataFormatError();
        record.ephemeral = ephemeral.get<bool>();
        records.nodes[QString::fromStdString(key)] = record;
    }
    for (const auto &[key, value] : storageObject(json, "repairs", emptyObject).items()) {
        if (!value.is_array()) throw platform::dataFormatError();
        std::vector<double> dates;
        for (const auto &date : value) {
            if (!date.is_number()) throw platform::dataFormatError();
            dates.push_back(date.get<double>());
        }
        records.repairs[QString::fromStdString(key)] = std::move(dates);
    }
    records.owner = storageOptionalText(json, "owner");
    records.deviceID = storageOptionalText(json, "deviceID");
    records.deviceKeyDigest = storageOptionalText(json, "deviceKeyDigest");
    records.admitted = storageOptionalList(json, "admitted");
    records.pendingRepairs = storageOptionalList(json, "pendingRepairs");
    if (const auto found = json.find("wipeRequired"); found != json.end() && !found->is_null()) {
        if (!found->is_boolean()) throw platform::dataFormatError();
        records.wipeRequired = found->get<bool>();
    }
    return records;
}

// Optional fields without a value are left out, which storageDecode reads back as no value. The
// nodes and repairs objects are written even when empty. The ordered JSON type keeps keys in the
// order they are added here.
QByteArray storageEncode(const RemoteStorage::Records &records)
{
    StoredJson json = StoredJson::object();
    if (records.defaultRealm) json["defaultRealm"] = records.defaultRealm->toStdString();
    StoredJson nodes = StoredJson::object();
    for (const auto &[key, record] : records.nodes) {
        // A braced list of pairs that each start with a string becomes a JSON object, not an
        // array.
        nodes[key.toStdString()] = StoredJson{{"realmID", record.realmID.toStdString()},
                                              {"nodeName", record.nodeName.toStdString()},
                                              {"controlURL", record.controlURL.toStdString()},
                                              {"ephemeral", record.ephemeral}};
    }
    json["nodes"] = std::move(nodes);
    StoredJson repairs = StoredJson::object();
    for (const auto &[key, dates] : records.repairs) repairs[key.toStdString()] = dates;
    json["repairs"] = std::move(repairs);
    if (records.owner) json["owner"] = records.owner->toStdString();
    if (records.deviceID) json["deviceID"] = records.deviceID->toStdString();
    if (records.deviceKeyDigest) json["deviceKeyDigest"] = records.deviceKeyDigest->toStdString();
    const auto list = [](const QStringList &entries) {
        StoredJson array = StoredJson::array();
        for (const auto &entry : entries) array.push_back(entry.toStdString());
        return array;
    };
    if (records.admitted) json["admitted"] = list(*records.admitted);
    if (records.pendingRepairs) json["pendingRepairs"] = list(*records.pendingRepairs);
    if (records.wipeRequired) json["wipeRequired"] = *records.wipeRequired;
    return QByteArray::fromStdString(json.dump());
}

// Removes a file or folder, never following a link; a missing entry is fine.
platform::FileError removalError(const QString &path, int error)
{
    return platform::FileError(QStringLiteral("Could not remove “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
}

// The error_code overload keeps filesystem failures from throwing their own exception type, so
// callers get a FileError that names the entry.
void storageRemoveIfPresent(const QString &path)
{
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error && error.value() != ENOENT) throw removalError(path, error.value());
}

} // namespace

// The repair history is left in place, so forgetting a realm does not reset its limits in
// recordRepair. The owner and device fields belong to no single realm and stay too.
void RemoteStorage::Records::forget(const QString &realm)
{
    nodes.erase(realm);
    if (admitted) admitted->removeAll(realm);
    if (pendingRepairs) pendingRepairs->removeAll(realm);
    if (defaultRealm == realm) defaultRealm.reset();
}

RemoteStorage::RemoteStorage(QString root) : m_root(std::move(root)) {}

RemoteStorage RemoteStorage::forProject(const QString &dataRoot, const QString &projectID)
{
    return RemoteStorage(QDir(dataRoot).filePath(QStringLiteral("Remote/") + projectID));
}

QString RemoteStorage::recordsPath() const { return QDir(m_root).filePath(QStringLiteral("nodes.json")); }

// One mutex serves every instance in the process, whatever its root. It is not recursive: code
// that already holds it must call update, as wipeEverything does, because writeRecords would lock
// it again.
std::mutex &RemoteStorage::recordsLock()
{
    static std::mutex lock;
    return lock;
}

// Dates are stored as seconds since 2001, so the Unix time 978307260 becomes 60.
// instantFromReference is the inverse, and both must use the same offset or saved repair dates
// would shift.
double RemoteStorage::referenceSeconds(RemoteInstant instant)
{
    return std::chrono::duration<double>(instant.time_since_epoch()).count() - storageReferenceEpoch;
}

RemoteInstant RemoteStorage::instantFromReference(double seconds)
{
    return RemoteInstant(std::chrono::duration_cast<RemoteInstant::duration>(std::chrono::duration<double>(seconds + storageReferenceEpoch)));
}

// A missing, oversized or malformed file gives empty records rather than an error, so callers need
// no separate path for a first run.
RemoteStorage::Records RemoteStorage::readRecords() const
{
    try {
        return storageDecode(platform::readRegularFile(recordsPath(), maximumFileBytes));
    } catch (const std::exception &) {
        return {};
    }
}

void RemoteStorage::makeDirectory() const
{
    // Backups are the user's business on Linux: there is no exclusion mark to set.
    platform::createDirectories(m_root);
}

void RemoteStorage::writeFile(const Records &records) const
{
    platform::atomicReplace(recordsPath(), storageEncode(records), 0600);
}

// Takes no lock itself and lets exceptions from the change or the save reach the caller. The
// folder is created before the write because the first save may find none.
void RemoteStorage::update(const Change &change) const
{
    Records records = readRecords();
    change(records);
    makeDirectory();
    writeFile(records);
}

// Holds the lock across the read and the write, so two callers coming through here cannot
// overwrite each other's change. A failure is logged and goes no further, so the caller cannot
// tell that nothing was saved.
void RemoteStorage::writeRecords(const Change &change) const
{
    std::lock_guard lock(recordsLock());
    try {
        update(change);
    } catch (const std::exception &error) {
        remoteLog().error(QStringLiteral("Could not save the remote node records"), error);
    }
}

// Repair history alone does not count as state, so the answer can be false after wipeEverything
// although the records file still exists. The lock covers just the records, not the folder
// listing.
bool RemoteStorage::hasAnyState() const
{
    {
        std::lock_guard lock(recordsLock());
        const Records records = readRecords();
        if (records.defaultRealm || !records.nodes.empty()) return true;
        if (records.admitted && !records.admitted->isEmpty()) return true;
        if (records.pendingRepairs && !records.pendingRepairs->isEmpty()) return true;
    }
    // Hidden entries are included, so a ".wiped-" folder left by a removal that did not finish
    // still counts as state.
    return !QDir(QDir(m_root).filePath(QStringLiteral("realms"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty();
}

// Looks for the engine's state file, not the folder, because stateDirectory creates an empty
// folder before any node has saved state.
bool RemoteStorage::hasNodeState(const QString &realm) const
{
    return QFileInfo::exists(QDir(realmDirectory(realm)).filePath(QString::fromLatin1(engineStateFileName)));
}

std::optional<RemoteStorage::NodeRecord> RemoteStorage::savedNode(const QString &realm) const
{
    std::lock_guard lock(recordsLock());
    const Records records = readRecords();
    const auto found = records.nodes.find(realm);
    if (found == records.nodes.end()) return std::nullopt;
    return found->second;
}

// Merges realms that have a node record with those that are merely admitted. A realm in both
// appears once, and sorting makes the order independent of when each was added.
QList<RemoteRealmID> RemoteStorage::savedRealms() const
{
    const Records records = readRecords();
    QStringList realms;
    for (const auto &[key, record] : records.nodes) realms.append(key);
    if (records.admitted) realms.append(*records.admitted);
    realms.removeDuplicates();
    std::sort(realms.begin(), realms.end());
    QList<RemoteRealmID> ids;
    for (const auto &realm : realms) ids.append(RemoteRealmID(realm));
    return ids;
}

void RemoteStorage::admit(const QString &realm) const
{
    writeRecords([&](Records &records) {
        if (!records.admitted) records.admitted = QStringList();
        if (!records.admitted->contains(realm)) records.admitted->append(realm);
    });
}

// Replaces any earlier record for the realm and clears its pending repair, since a newly saved
// node settles it. Passing false for makeDefault leaves the current default alone. The device ID
// and key digest are written once: values already present win over the arguments.
void RemoteStorage::saveNode(const NodeRecord &record, bool makeDefault, const QString &deviceID, const QString &deviceKeyDigest) const
{
    writeRecords([&](Records &records) {
        records.nodes[record.realmID] = record;
        if (records.pendingRepairs) records.pendingRepairs->removeAll(record.realmID);
        if (makeDefault) records.defaultRealm = record.realmID;
        if (!records.deviceID) records.deviceID = deviceID;
        if (!records.deviceKeyDigest) records.deviceKeyDigest = deviceKeyDigest;
    });
}

// A failed save throws to the caller here, whereas admit and saveNode only log it. Marking a realm
// twice lists it once.
void RemoteStorage::markPendingRepair(const QString &realm) const
{
    update([&](Records &records) {
        if (!records.pendingRepairs) records.pendingRepairs = QStringList();
        if (!records.pendingRepairs->contains(realm)) records.pendingRepairs->append(realm);
    });
}

// Decides whether a repair may run now and, if so, records it in the same locked step, so two
// callers cannot both take the last place. A refusal carries the earliest time at which another
// attempt fits both limits.
RemoteStorage::RepairDecision RemoteStorage::recordRepair(const QString &realm, RemoteInstant now) const
{
    const double nowSeconds = referenceSeconds(now);
    RepairDecision decision;
    writeRecords([&](Records &records) {
        std::vector<double> day;
        for (double date : records.repairs[realm]) {
            // A date ahead of now, as after the clock was set back, is treated as now. Otherwise a
            // date one day ahead would count for two days instead of one.
            date = std::min(date, nowSeconds);
            if (nowSeconds - date < storageDaySeconds) day.push_back(date);
        }
        // The bounds below index from the end to find the limit-th newest date, which needs
        // ascending order.
        std::sort(day.begin(), day.end());
        std::vector<double> hour;
        std::copy_if(day.begin(), day.end(), std::back_inserter(hour), [&](double date) { return nowSeconds - date < storageHourSeconds; });
        if (hour.size() >= storageHourLimit || day.size() >= storageDayLimit) {
            // The oldest of the newest three repairs must leave the window first. With repairs
            // 3000, 2000 and 100 seconds ago, the bound is now - 3000 + 3600, or 600 seconds from
            // now. A window that still has room gives now, so the later of the two bounds decides.
            const double hourBound = hour.size() < storageHourLimit ? nowSeconds : hour[hour.size() - storageHourLimit] + storageHourSeconds;
            const double dayBound = day.size() < storageDayLimit ? nowSeconds : day[day.size() - storageDayLimit] + storageDaySeconds;
            // Saves the pruned list without the refused attempt, so asking repeatedly does not
            // push the retry time back.
            records.repairs[realm] = day;
            decision = {false, instantFromReference(std::max(hourBound, dayBound))};
            return;
        }
        day.push_back(nowSeconds);
        records.repairs[realm] = day;
        decision = {true, std::nullopt};
    });
    return decision;
}

// Only counts: unlike recordRepair it neither prunes nor saves. A realm without history gives 0.
int RemoteStorage::repairsInLastDay(const QString &realm, RemoteInstant now) const
{
    const double nowSeconds = referenceSeconds(now);
    const Records records = readRecords();
    const auto found = records.repairs.find(realm);
    if (found == records.repairs.end()) return 0;
    return int(std::count_if(found->second.begin(), found->second.end(), [&](double date) { return nowSeconds - date < storageDaySeconds; }));
}

// Names of up to 64 ASCII letters, digits, underscores and hyphens are used as they are. Others,
// including the empty name, become 32 hex digits of their SHA-256. The result holds no slash or
// dot, so "../x" stays a single folder below "realms" and no realm can match a ".wiped-" name.
QString RemoteStorage::folderName(const QString &realm)
{
    const bool plain = !realm.isEmpty() && realm.size() <= 64 && std::all_of(realm.begin(), realm.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
    });
    return plain ? realm : TavrinToken::sha256Hex(realm.toUtf8()).left(32);
}

QString RemoteStorage::realmDirectory(const QString &realm) const
{
    return QDir(m_root).filePath(QStringLiteral("realms/") + folderName(realm));
}

// Creates the folder as needed, while realmDirectory only works out the path. Callers that just
// look or delete use the latter, so they do not bring a folder into being.
QString RemoteStorage::stateDirectory(const QString &realm) const
{
    makeDirectory();
    const QString directory = realmDirectory(realm);
    platform::createDirectories(directory);
    return directory;
}

// Removes only the two log suffixes and leaves the engine's state alone. A log that cannot be
// deleted is skipped without an error.
void RemoteStorage::removeEngineLogs(const QString &realm) const
{
    QDir directory(realmDirectory(realm));
    for (const auto &name : directory.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name.endsWith(QStringLiteral(".log1.txt")) || name.endsWith(QStringLiteral(".log2.txt"))) QFile::remove(directory.filePath(name));
    }
}

// Deletes the realm's folder but not its entries in the records file. A realm without a folder
// counts as already wiped.
void RemoteStorage::wipe(const QString &realm) const
{
    // Moved aside in one step before it is removed: another node of the realm whose engine is still making
    // files in the folder cannot make the removal fail halfway, and finds no folder to write into.
    const QString directory = realmDirectory(realm);
    // The target sits beside the source, so the rename stays within one folder, and the random
    // name avoids a clash with the remains of an earlier wipe.
    const QString aside = QDir(m_root).filePath(QStringLiteral("realms/.wiped-") + QUuid::createUuid().toString(QUuid::Id128));
    if (::rename(QFile::encodeName(directory).constData(), QFile::encodeName(aside).constData()) == 0) {
        storageRemoveIfPresent(aside);
    } else if (errno != ENOENT) {
        throw removalError(directory, errno);
    }
    remoteLog().notice(QStringLiteral("Wiped the node state for realm ") + realm);
}

// Works in three steps: save the mark, delete the realm folders, then replace the records. If it
// stops or throws in between, wipeRequired stays on disk and shows that the wipe did not finish.
void RemoteStorage::wipeEverything() const
{
    {
        std::lock_guard lock(recordsLock());
        // Called directly because the lock is held, and because a failed save must throw: nothing
        // may be deleted before the mark is stored.
        update([](Records &records) { records.wipeRequired = true; });
    }
    // Runs once the mark is saved and after the lock is released, so the callback can itself use
    // methods that take the lock.
    if (m_afterWipeMark) m_afterWipeMark();
    storageRemoveIfPresent(QDir(m_root).filePath(QStringLiteral("realms")));
    {
        std::lock_guard lock(recordsLock());
        Records kept;
        // Read again here, not carried over from the first step, so a repair recorded during the
        // deletion is kept. The rest starts from fresh Records, which also clears the mark.
        kept.repairs = readRecords().repairs;
        makeDirectory();
        writeFile(kept);
    }
    remoteLog().notice(QStringLiteral("Wiped every realm's node state on this device"));
}

} // namespace tavrin
