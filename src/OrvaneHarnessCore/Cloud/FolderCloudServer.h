#pragma once
// A record store kept in a folder that a file-sync tool keeps equal on the user's machines:
// "account.json" names the user; "zones/<zone>/" holds one file per record name, the "sequence" of the
// last change, the "deletions" log and an "index" of each record file's sequence; "zones/<zone>.deleted"
// marks a removed zone. ".lock" is held with
// flock around every operation. Fields are sealed under a folder key from the secret store, made by
// whoever creates "account.json"; a machine without it reads no record. Everything read from the folder is
// outside input: only regular files named like a record, 1 MiB at most, are read, and a record file that
// does not read arrives as a record without fields.
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "Platform/SecretStore.h"

#include <memory>
#include <mutex>

namespace orvane::cloud {

class FolderCloudServer final : public CloudServer {
public:
    static constexpr qint64 maximumRecordBytes = 1024 * 1024;
    // Record files of one save written at the same time, at most.
    static constexpr int recordWriters = 4;
    static QString keyService() { return QStringLiteral("com.zembra.Orvane.WorkspaceCloud.v1"); }

    FolderCloudServer(QString folder, platform::SecretStore secrets);

    const QString &folder() const { return m_folder; }

    AccountStatus accountStatus() override;
    QString userRecordName() override;
    void saveZone(const QString &zoneName) override;
    void saveSubscription(const QString &subscriptionID, const QString &recordType) override;
    DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override;
    ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override;
    SaveResults saveRecords(const QString &zoneName, const QList<Record> &records) override;

    // Administration, as another machine or the user might do it.
    void deleteZone(const QString &zoneName);
    void deleteRecord(const QString &zoneName, const QString &recordName);
    // A new user takes the folder over, with a key of its own.
    void switchAccount();

    // The user the folder's "account.json" names, if it names one; the sequence of a zone's last change.
    // Read without the lock: both files are only ever replaced whole.
    static std::optional<QString> accountName(const QString &folder);
    static qint64 changeSequence(const QString &folder, const QString &zoneName);

    // Whether a file name has the form of a record name: 64 lower-case hex digits, ".", an upper-case UUID.
    static bool isRecordName(const QString &name);

    // The zone's index: each record file's sequence beside the file's identity when it was read, so a
    // page opens only the records changed after its token. Any file whose identity differs is read again;
    // an index that is missing or does not read is built again from the files.
    static QString indexPath(const QString &folder, const QString &zoneName);

    struct ZoneIndex;

private:
    QString m_folder;
    platform::SecretStore m_secrets;
    // The last index read or written, kept parsed beside its bytes.
    std::mutex m_indexMutex;
    std::shared_ptr<const ZoneIndex> m_index;
};

} // namespace orvane::cloud
