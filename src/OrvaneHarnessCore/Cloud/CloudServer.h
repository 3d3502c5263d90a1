#pragma once
// The server side of the record store, one blocking call per operation. The engine calls it off the GUI
// thread; nothing above the engine knows which server stands behind it.
#include "OrvaneHarnessCore/Cloud/CloudError.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <deque>
#include <memory>

namespace orvane::cloud {

enum class AccountStatus { couldNotDetermine, available, restricted, noAccount, temporarilyUnavailable };

struct DatabaseChanges {
    QStringList deletedZones;
    QString changeToken;
};

struct ZoneChanges {
    QList<Record> modified;
    QList<RecordID> deleted;
    QString changeToken;
    bool moreComing = false;
    // A folder store's files that were not read as records, each with why ("unreadable" or "newer"): every
    // such file of the zone, on the last page.
    QList<std::pair<QString, QString>> setAside;
    // Records of this computer whose files do not read: written again whole by their owner.
    QStringList rewrite;
    // A folder store's files of this computer, by record name, with their content tags (empty: a file
    // this version must not write over), on the last page: its owner compares them with what it saved.
    std::optional<QHash<QString, QString>> ownFiles;
    // A folder store's other accounts still in use, each by the names of its computers that use the folder
    // (an empty name: one whose name is not known), on the last page.
    QList<QStringList> otherAccounts;
};

struct SaveResults {
    QList<Record> saved;
    // The record as sent, with the reason the server refused it.
    QList<std::pair<Record, std::exception_ptr>> failed;
};

class CloudServer {
public:
    // Records of one fetch page, at most.
    static constexpr int pageSize = 200;

    virtual ~CloudServer() = default;
    virtual AccountStatus accountStatus() = 0;
    // The name that identifies the signed-in user; the same name is the same account.
    virtual QString userRecordName() = 0;
    // Accounts whose workspaces move to this one instead of being refused as another account's.
    virtual QStringList replacedAccounts() { return {}; }
    // Saving an existing zone or subscription again succeeds.
    virtual void saveZone(const QString &zoneName) = 0;
    virtual void saveSubscription(const QString &subscriptionID, const QString &recordType) = 0;
    virtual DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) = 0;
    // zoneNotFound when the zone does not exist.
    virtual ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) = 0;
    // A record whose change tag is not the server's is refused with serverRecordChanged and the server's copy.
    virtual SaveResults saveRecords(const QString &zoneName, const QList<Record> &records) = 0;
};

// A server in memory whose calls can be made to fail, one scripted error per call, for tests.
class MemoryCloudServer final : public CloudServer {
public:
    AccountStatus accountStatus() override;
    QString userRecordName() override;
    void saveZone(const QString &zoneName) override;
    void saveSubscription(const QString &subscriptionID, const QString &recordType) override;
    DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override;
    ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override;
    SaveResults saveRecords(const QString &zoneName, const QList<Record> &records) override;

    // The next call of that name ("accountStatus", "saveRecords", …) throws the error instead.
    void failNext(const QString &call, std::exception_ptr error);
    // Every call made, by name, in order.
    QStringList calls() const;
    void setAccount(AccountStatus status, QString userRecordName);
    void deleteZone(const QString &zoneName);
    void deleteRecord(const QString &zoneName, const QString &recordName);
    std::optional<Record> record(const QString &zoneName, const QString &recordName) const;

private:
    struct Entry {
        qint64 sequence = 0;
        std::optional<Record> record; // absent: deleted
    };
    void enter(const QString &call);

    mutable QMutex m_mutex;
    QStringList m_calls;
    QHash<QString, std::deque<std::exception_ptr>> m_failures;
    AccountStatus m_status = AccountStatus::available;
    QString m_user = QStringLiteral("_memoryUser");
    qint64 m_sequence = 0;
    QHash<QString, QHash<QString, Entry>> m_zones;
    QHash<QString, qint64> m_deletedZones; // by zone name: the sequence of the deletion
};

} // namespace orvane::cloud
