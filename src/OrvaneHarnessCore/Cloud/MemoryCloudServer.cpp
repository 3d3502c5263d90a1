/*
 * Keeps zones, records and deletions in memory and answers the server calls from them, holding
 * m_mutex from start to end of each call. One counter, m_sequence, orders all changes: a saved
 * record, a deleted record and a deleted zone each take the next number, and change tokens are
 * such numbers as text. A fetch returns what has a number above its token. The server calls go
 * through enter() first, which logs them and throws an error queued by failNext().
 */
#include "OrvaneHarnessCore/Cloud/CloudServer.h"

#include <algorithm>

namespace orvane::cloud {

namespace {

// A missing token counts as 0, and so does text that is not a number.
qint64 tokenValue(const std::optional<QString> &token)
{
    return token ? token->toLongLong() : 0;
}

} // namespace

// Call with m_mutex held. The name is logged before the failure check, so a failing call shows in
// calls() too. It must run before any other step of a call, so that a queued error leaves the
// zones and records untouched. Errors queued for one name come out in the order queued, one per
// call.
void MemoryCloudServer::enter(const QString &call)
{
    m_calls << call;
    auto found = m_failures.find(call);
    if (found == m_failures.end() || found->empty()) return;
    auto error = found->front();
    found->pop_front();
    std::rethrow_exception(error);
}

AccountStatus MemoryCloudServer::accountStatus()
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("accountStatus"));
    return m_status;
}

QString MemoryCloudServer::userRecordName()
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("userRecordName"));
    return m_user;
}

void MemoryCloudServer::saveZone(const QString &zoneName)
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("saveZone"));
    // operator[] makes an empty zone when there is none and leaves the records of an existing one
    // alone.
    m_zones[zoneName];
}

void MemoryCloudServer::saveSubscription(const QString &, const QString &)
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("saveSubscription"));
}

DatabaseChanges MemoryCloudServer::fetchDatabaseChanges(const std::optional<QString> &token)
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("fetchDatabaseChanges"));
    DatabaseChanges changes;
    const qint64 after = tokenValue(token);
    for (auto it = m_deletedZones.begin(); it != m_deletedZones.end(); ++it)
        if (it.value() > after) changes.deletedZones << it.key();
    changes.changeToken = QString::number(m_sequence);
    return changes;
}

// A record appears once, under its latest number: saved at 2 and again at 5, it is reported only
// as 5.
ZoneChanges MemoryCloudServer::fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token)
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("fetchZoneChanges"));
    auto zone = m_zones.find(zoneName);
    if (zone == m_zones.end()) throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found"));
    const qint64 after = tokenValue(token);
    QList<std::pair<qint64, QString>> changed;
    for (auto it = zone->begin(); it != zone->end(); ++it)
        if (it->sequence > after) changed.append({it->sequence, it.key()});
    std::sort(changed.begin(), changed.end());
    ZoneChanges changes;
    // With a page of 2 and changes at 3, 5 and 9, the first fetch returns 3 and 5 with token 5,
    // and the next one starts after 5 and returns 9. The sort above is needed for this, since a
    // cut in any other order would skip changes.
    changes.moreComing = changed.size() > pageSize;
    if (changes.moreComing) changed.resize(pageSize);
    qint64 last = after;
    for (const auto &[sequence, name] : changed) {
        const Entry &entry = zone->value(name);
        if (entry.record) changes.modified << *entry.record;
        else changes.deleted << RecordID{name, zoneName};
        last = sequence;
    }
    // The last page jumps to m_sequence, as nothing in this zone is left below it; max() keeps the
    // token from going back.
    changes.changeToken = QString::number(changes.moreComing ? last : std::max(last, m_sequence));
    return changes;
}

// Each record succeeds or fails by itself, so one conflict does not stop the rest of the batch.
SaveResults MemoryCloudServer::saveRecords(const QString &zoneName, const QList<Record> &records)
{
    QMutexLocker lock(&m_mutex);
    enter(QStringLiteral("saveRecords"));
    auto zone = m_zones.find(zoneName);
    SaveResults results;
    for (const Record &record : records) {
        if (zone == m_zones.end()) {
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found")))});
            continue;
        }
        const auto existing = zone->constFind(record.recordID.recordName);
        const bool present = existing != zone->cend() && existing->record;
        // A writer must hold the current tag. If the stored tag is 7 and two writers send 7, the
        // first is saved under a new tag and the second fails with the stored record attached. A
        // record without a tag fails here too when the name is taken.
        if (present && existing->record->changeTag != record.changeTag) {
            CloudError error(CloudErrorCode::serverRecordChanged, QStringLiteral("Server record changed"));
            error.serverRecord = existing->record;
            results.failed.append({record, std::make_exception_ptr(error)});
            continue;
        }
        // A tag on a name that is absent or deleted means the writer knew a record that is gone;
        // without a tag it is created.
        if (!present && record.changeTag) {
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::unknownItem, QStringLiteral("Record not found")))});
            continue;
        }
        Record saved = record;
        saved.changeTag = QString::number(++m_sequence);
        (*zone)[record.recordID.recordName] = Entry{m_sequence, saved};
        results.saved << saved;
    }
    return results;
}

void MemoryCloudServer::failNext(const QString &call, std::exception_ptr error)
{
    QMutexLocker lock(&m_mutex);
    m_failures[call].push_back(std::move(error));
}

QStringList MemoryCloudServer::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void MemoryCloudServer::setAccount(AccountStatus status, QString userRecordName)
{
    QMutexLocker lock(&m_mutex);
    m_status = status;
    m_user = std::move(userRecordName);
}

void MemoryCloudServer::deleteZone(const QString &zoneName)
{
    QMutexLocker lock(&m_mutex);
    m_zones.remove(zoneName);
    m_deletedZones[zoneName] = ++m_sequence;
}

// An entry without a record stays behind under a new number, so that later fetches report the
// deletion.
void MemoryCloudServer::deleteRecord(const QString &zoneName, const QString &recordName)
{
    QMutexLocker lock(&m_mutex);
    auto zone = m_zones.find(zoneName);
    if (zone == m_zones.end() || !zone->contains(recordName)) return;
    (*zone)[recordName] = Entry{++m_sequence, std::nullopt};
}

// An unknown zone, an unknown name and a deleted record all give an empty result.
std::optional<Record> MemoryCloudServer::record(const QString &zoneName, const QString &recordName) const
{
    QMutexLocker lock(&m_mutex);
    return m_zones.value(zoneName).value(recordName).record;
}

} // namespace orvane::cloud
