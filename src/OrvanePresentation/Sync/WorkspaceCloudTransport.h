#pragma once
// Carries the sync journal to and from the record store through the sync engine: starts the engine for the
// journal's account, runs one fetch-then-send cycle per sync(), answers the engine's requests for upload
// batches and handles its events. GUI thread only; after every suspension the work checks `epoch`,
// `accepting` and the engine's identity before it goes on.
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>

namespace orvane {

class WorkspaceCloudTransport final : public cloud::SyncEngineDelegate {
public:
    static constexpr const char *recordType = "WorkspaceRevision";
    static constexpr int maximumBatchRecords = 100;
    static constexpr qint64 maximumBatchBytes = 800'000;
    static QString defaultZoneName() { return QStringLiteral("Workspace-v1"); }

    struct ReadRecord {
        WorkspaceSyncRevision revision;
        QByteArray systemFields;
    };

    WorkspaceCloudTransport(QString zoneName, WorkspaceSyncStore *ownership, WorkspaceSyncStore *store, cloud::Container container);
    ~WorkspaceCloudTransport() override;

    std::function<QCoro::Task<>()> prepareForReceive;
    std::function<QCoro::Task<>()> changed;
    std::function<void(const QString &)> failure;

    QCoro::Task<> start();
    QCoro::Task<> sync();
    QCoro::Task<> stop();

    QList<cloud::RecordID> pendingChanges(const QHash<QString, WorkspaceSyncRevision> &pending) const;
    void recordFailure(const std::exception_ptr &error);

    QCoro::Task<> handleEvent(cloud::Event event, cloud::SyncEngine *engine) override;
    QCoro::Task<std::optional<cloud::RecordZoneChangeBatch>> nextRecordZoneChangeBatch(cloud::SendContext context,
                                                                                       cloud::SyncEngine *engine) override;

    const QString &zoneName() const { return m_zone; }
    QString subscriptionID() const { return QStringLiteral("Orvane.Workspace.") + m_zone; }
    cloud::SyncEngine *engine() const { return m_engine.get(); }
    bool accepting() const { return m_accepting; }
    bool durableFailure() const { return m_durableFailure; }
    const std::optional<QString> &account() const { return m_account; }
    quint64 epoch() const { return m_epoch; }
    const std::exception_ptr &lastError() const { return m_lastError; }
    const QSet<QString> &suppressedRecords() const { return m_suppressedRecords; }

    // Records: a record's revision and the archive of its system fields (our JSON of record name, zone
    // and change tag); the record of a pending revision; the journal updates of fetched and saved records.
    static ReadRecord revision(const cloud::Record &record);
    static QByteArray archiveSystemFields(const cloud::Record &record);
    static cloud::Record writeRecord(const WorkspaceSyncRevision &revision, const QString &zoneName,
                                     const QHash<QString, QByteArray> &systemFields);
    // The sentence of a file set aside ("unreadable" or "newer"), named by its path in the sync folder.
    static QString setAsideText(const QString &zoneName, const std::pair<QString, QString> &file);
    // What this computer is told of another account in its sync folder, made by the computer named (empty:
    // unknown), and of several: every one of them, each its own account. With accounts: each by the names
    // of its computers that still use the folder, every one of whom must take this workspace's key.
    static QString otherAccountText(const QString &computer);
    static QString otherAccountText(const QStringList &computers);
    static QString otherAccountText(const QList<QStringList> &accounts);
    // A fetched record's revision, the archive of its system fields, and whether it came from a file-sync
    // tool's clash copy.
    struct FetchedRecord {
        WorkspaceSyncRevision revision;
        QByteArray systemFields;
        bool copy = false;
    };
    // Merges fetched records; this computer's own records whose files in the folder are not what it saved
    // (older, missing, not whole: `rewrite`) go back to pending. `ownFiles`: its files as the folder holds
    // them (see cloud::ZoneChanges), compared with every tip of its own.
    static WorkspaceSyncStore::Mutation applyFetched(QList<FetchedRecord> records, QStringList rewrite = {},
                                                     std::optional<QHash<QString, QString>> ownFiles = std::nullopt);
    // The change tag an archive of system fields holds.
    static std::optional<QString> changeTagOf(const QByteArray &systemFields);
    static WorkspaceSyncStore::Mutation applySaved(QList<WorkspaceSyncRevision> revisions, QHash<QString, QByteArray> systemFields,
                                                   QList<WorkspaceSyncRevision> confirmed);

private:
    QCoro::Task<> cycle();
    QCoro::Task<> handle(cloud::Event event, cloud::SyncEngine *engine);
    QCoro::Task<std::optional<cloud::RecordZoneChangeBatch>> nextBatch(cloud::SendContext context, cloud::SyncEngine *engine);
    void pause(const QString &text, bool accountChange, cloud::SyncEngine *engine);
    void failDurably(const std::exception_ptr &error);
    void requeue(const WorkspaceSyncState &state);
    bool current(cloud::SyncEngine *engine, quint64 epoch) const;
    void trace(const QString &message) const;

    QString m_zone;
    WorkspaceSyncStore *m_ownership;
    WorkspaceSyncStore *m_store;
    cloud::Container m_container;
    std::shared_ptr<cloud::SyncEngine> m_engine;
    bool m_accepting = false;
    std::optional<QString> m_account;
    bool m_durableFailure = false;
    quint64 m_epoch = 0;
    bool m_starting = false;
    // Paused because the folder's account replaced the workspace's: the sync starts again for it.
    bool m_moved = false;
    std::exception_ptr m_lastError;
    QSet<QString> m_suppressedRecords;
    tavrin::TavrinLogger m_log{QStringLiteral("sync")};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvane
