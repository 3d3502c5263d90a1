#pragma once
// The sync engine over a CloudServer: keeps an ordered list of pending saves and the change tokens in a
// JSON state handed back unchanged at the next start, fetches and sends only when asked, and reports
// everything as events that have reached the delegate before fetchChanges() or sendChanges() return. Used
// on the GUI thread; the server is called through coreWork.
#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "Platform/SecretStore.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QMap>
#include <QtCore/QSet>

#include <QCoro/QCoroTask>

#include <memory>
#include <variant>

namespace orvane::cloud {

class SyncEngine;

// The container: the application's way to the server, and its notifications when the server sends any.
// Without a server the account status is "no account".
class Container {
public:
    explicit Container(std::shared_ptr<CloudServer> server = {}, std::shared_ptr<CloudNotifications> notifications = {})
        : m_server(std::move(server)), m_notifications(std::move(notifications))
    {
    }
    const std::shared_ptr<CloudServer> &server() const { return m_server; }
    CloudNotifications *notifications() const { return m_notifications.get(); }
    QCoro::Task<AccountStatus> accountStatus() const;
    QCoro::Task<QString> userRecordName() const;
    QCoro::Task<QStringList> replacedAccounts() const;
    QCoro::Task<> saveZone(QString zoneName) const;
    QCoro::Task<> saveSubscription(QString subscriptionID, QString recordType) const;

private:
    std::shared_ptr<CloudServer> m_server;
    std::shared_ptr<CloudNotifications> m_notifications;
};

// The user's sync folder, a preference of the user defaults; nothing syncs until one is chosen.
inline QString syncFolderPreferenceKey() { return QStringLiteral("WorkspaceSyncFolder"); }
// ORVANE_SYNC_FOLDER from the given environment when it is set (for tests and scripts), else the
// preference; empty when there is neither.
QString chosenSyncFolder(const QMap<QString, QString> &environment, const platform::UserDefaults &defaults);

// The application's container: a folder server on the folder, its key in the given secret store, its
// local state (writer name, what it read) in `localState`, and a watcher of the folder for its
// notifications (made on the calling thread, the GUI thread); for an empty folder a container without an
// account, so sync does not start. The server makes no account: choosing an empty folder does.
Container applicationContainer(const QString &folder, platform::SecretStore secrets = platform::SecretStore::keychain(),
                               const QString &localState = QString());

struct EngineState {
    std::optional<QString> databaseToken;
    std::optional<QString> zoneToken;
    std::optional<QString> user;
    QList<RecordID> pendingSaves;

    QByteArray encode() const;
    // Throws a SyncDecodingError-like HarnessError when the bytes are not a state.
    static EngineState decode(const QByteArray &bytes);
    bool operator==(const EngineState &) const = default;
};

namespace events {
struct StateUpdate { QByteArray serialization; };
enum class AccountChangeType { signIn, signOut, switchAccounts };
struct AccountChange { AccountChangeType type; std::optional<QString> user; };
struct ZoneDeletion { QString zoneName; };
struct FetchedDatabaseChanges { QStringList modifiedZones; QList<ZoneDeletion> deletions; };
struct FetchedRecordZoneChanges {
    QList<Record> modifications;
    QList<RecordID> deletions;
    // A folder store's files not read as records, with why, and this computer's records to write again.
    QList<std::pair<QString, QString>> setAside = {};
    QStringList rewrite = {};
    std::optional<QHash<QString, QString>> ownFiles = {};
    QList<QStringList> otherAccounts = {};
};
struct SentDatabaseChanges { QList<std::pair<QString, std::exception_ptr>> failedZoneSaves; };
struct SentRecordZoneChanges { QList<Record> savedRecords; QList<std::pair<Record, std::exception_ptr>> failedRecordSaves; };
struct WillFetchChanges {};
struct DidFetchChanges {};
struct DidFetchRecordZoneChanges { QString zoneName; std::exception_ptr error; };
} // namespace events

using Event = std::variant<events::StateUpdate, events::AccountChange, events::FetchedDatabaseChanges, events::FetchedRecordZoneChanges,
                           events::SentDatabaseChanges, events::SentRecordZoneChanges, events::WillFetchChanges, events::DidFetchChanges,
                           events::DidFetchRecordZoneChanges>;

struct SendContext {
    QStringList zones;
    bool contains(const RecordID &id) const { return zones.contains(id.zoneName); }
};

struct RecordZoneChangeBatch {
    QList<Record> recordsToSave;
};

class SyncEngineDelegate {
public:
    virtual ~SyncEngineDelegate() = default;
    virtual QCoro::Task<> handleEvent(Event event, SyncEngine *engine) = 0;
    virtual QCoro::Task<std::optional<RecordZoneChangeBatch>> nextRecordZoneChangeBatch(SendContext context, SyncEngine *engine) = 0;
};

class SyncEngine {
public:
    // A send asks for this many batches at most, so a hook that keeps answering cannot loop for ever.
    static constexpr int maximumBatchesPerSend = 10'000;

    SyncEngine(Container container, std::optional<EngineState> state, SyncEngineDelegate *delegate, QString zoneName);
    ~SyncEngine();
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    const QList<RecordID> &pendingSaves() const { return m_state.pendingSaves; }
    void addPendingSaves(const QList<RecordID> &ids);
    void removePendingSaves(const QList<RecordID> &ids);

    // Throw the server's errors; operationCancelled once cancelOperations() was called meanwhile.
    QCoro::Task<> fetchChanges();
    QCoro::Task<> sendChanges();
    void cancelOperations();

private:
    QCoro::Task<> deliver(Event event);
    void checkCancelled(quint64 generation) const;

    Container m_container;
    EngineState m_state;
    // The names in m_state.pendingSaves: a send of thousands of records asks for each of them often.
    QSet<RecordID> m_pending;
    SyncEngineDelegate *m_delegate;
    QString m_zone;
    quint64 m_generation = 0;
    // Alive as long as the engine; the server calls capture it instead of the engine.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvane::cloud
