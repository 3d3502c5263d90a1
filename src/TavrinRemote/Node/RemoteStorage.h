#pragma once
// What remote access keeps on disk for one project: "nodes.json" (the saved nodes, the repair history
// and the journals of a wipe and of pending repairs) and one engine state folder per realm. Nothing is
// kept in memory; every operation reads the disk again. One process-wide lock serialises every read
// and read-change-write of "nodes.json".
#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrin {

class RemoteStorage {
public:
    struct NodeRecord {
        QString realmID;
        QString nodeName;
        QString controlURL;
        bool ephemeral = false;
        bool operator==(const NodeRecord &) const = default;
    };

    // Dates are seconds since 2001-01-01 00:00:00 UTC.
    struct Records {
        std::optional<QString> defaultRealm;
        std::map<QString, NodeRecord> nodes;
        std::map<QString, std::vector<double>> repairs;
        std::optional<QString> owner;
        std::optional<QString> deviceID;
        std::optional<QString> deviceKeyDigest;
        std::optional<QStringList> admitted;
        std::optional<QStringList> pendingRepairs;
        std::optional<bool> wipeRequired;
        bool operator==(const Records &) const = default;

        // The device left the realm: its node, admission and pending repair go; its repairs stay.
        void forget(const QString &realm);
    };
    using Change = std::function<void(Records &)>;

    struct RepairDecision {
        bool allowed = false;
        std::optional<RemoteInstant> notBefore; // only when refused
    };

    // Hostile files read as empty records beyond these.
    static constexpr qint64 maximumFileBytes = 1024 * 1024;
    static constexpr int maximumDepth = 16;
    static constexpr std::size_t maximumRealms = 1000;
    // The engine's own state file in a realm's folder.
    static constexpr const char *engineStateFileName = "loopback-node.state";

    explicit RemoteStorage(QString root);
    // "<data root>/Remote/<project id>".
    static RemoteStorage forProject(const QString &dataRoot, const QString &projectID);

    const QString &root() const { return m_root; }
    QString recordsPath() const;

    static std::mutex &recordsLock();

    // The caller holds recordsLock. A missing or unreadable file gives empty records.
    Records readRecords() const;
    // Takes the lock; a failure is logged and the file keeps its content.
    void writeRecords(const Change &change) const;
    // The caller holds the lock; failures are thrown.
    void update(const Change &change) const;

    bool hasAnyState() const;
    bool hasNodeState(const QString &realm) const;
    std::optional<NodeRecord> savedNode(const QString &realm) const;
    // The caller holds the lock.
    QList<RemoteRealmID> savedRealms() const;
    void admit(const QString &realm) const;
    void saveNode(const NodeRecord &record, bool makeDefault, const QString &deviceID, const QString &deviceKeyDigest) const;
    // The caller holds the lock; throws.
    void markPendingRepair(const QString &realm) const;
    // At most 3 repairs in any hour and 12 in any 24 hours; the file is written whatever the answer.
    RepairDecision recordRepair(const QString &realm, RemoteInstant now) const;
    // The caller holds the lock.
    int repairsInLastDay(const QString &realm, RemoteInstant now) const;

    static QString folderName(const QString &realm);
    QString realmDirectory(const QString &realm) const;
    // Creates the realm's folder; throws.
    QString stateDirectory(const QString &realm) const;
    void removeEngineLogs(const QString &realm) const;
    // Throws; a missing folder is no error.
    void wipe(const QString &realm) const;
    // Journalled by "wipeRequired": set before anything is removed, gone once the records are reset.
    void wipeEverything() const;

    // Tests stop a process here, between the wipe mark and the removal.
    void setAfterWipeMark(std::function<void()> hook) { m_afterWipeMark = std::move(hook); }
    // Also run by the owner of a one-realm wipe once that realm is marked pending.
    void afterWipeMark() const
    {
        if (m_afterWipeMark) m_afterWipeMark();
    }

    static double referenceSeconds(RemoteInstant instant);
    static RemoteInstant instantFromReference(double seconds);

private:
    void makeDirectory() const;
    void writeFile(const Records &records) const;

    QString m_root;
    std::function<void()> m_afterWipeMark;
};

} // namespace tavrin
