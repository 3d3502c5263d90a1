#pragma once
// Revisions of shared keys: one write of one key by one machine, ordered by vector clocks; the register of
// a key keeps its causally concurrent latest revisions.
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace orvane {

// Per actor, the latest count of that actor's writes seen.
using WorkspaceSyncClock = QHash<QUuid, quint64>;

struct WorkspaceSyncRevision {
    static constexpr qint64 currentVersion = 1;
    // The whole revision's JSON may be this long and no longer.
    static constexpr qsizetype maximumBytes = 700'000;
    static constexpr qsizetype maximumClockEntries = 256;

    qint64 version = currentVersion;
    QUuid id;
    QUuid replica;
    std::optional<QUuid> actor; // the replica stands in when absent
    WorkspaceSyncKey key;
    WorkspaceSyncClock clock;
    std::optional<WorkspaceSyncValue> value; // none: the item was deleted

    static WorkspaceSyncRevision make(const QUuid &id, const QUuid &replica, const WorkspaceSyncKey &key, WorkspaceSyncClock clock,
                                      std::optional<WorkspaceSyncValue> value, std::optional<QUuid> actor);
    // A new revision of the key by the replica on top of the tips: their merged clock with the replica's
    // actor one further, a fresh id, validated. "The workspace revision limit was reached." at the top count.
    static WorkspaceSyncRevision after(const QUuid &replica, const WorkspaceSyncKey &key, std::optional<WorkspaceSyncValue> value,
                                       const QList<WorkspaceSyncRevision> &tips);

    // The clock actor of a replica writing a key: the replica for the preferences, else the first 16
    // bytes of SHA-256 of "PROJECT:REPLICA", unchanged.
    static QUuid actorFor(const QUuid &replica, const WorkspaceSyncKey &key);
    QUuid clockActor() const { return actor.value_or(replica); }

    // Lower-case hex SHA-256 of the key's identifier, ".", the replica: one record per key and machine.
    QString recordName() const;
    // Whether `other` causally precedes this revision.
    bool dominates(const WorkspaceSyncRevision &other) const;
    // Throws HarnessError with the first failing check's sentence, the encoder's error or the content
    // store's invalid data.
    void validate() const;

    bool operator==(const WorkspaceSyncRevision &) const = default;
};

// The entry-wise maximum of two clocks.
void mergeClock(WorkspaceSyncClock &into, const WorkspaceSyncClock &other);
bool clockDominates(const WorkspaceSyncClock &a, const WorkspaceSyncClock &b);

// The multi-value register of one key: no tip dominates another; sorted by id text.
struct WorkspaceSyncRegister {
    QList<WorkspaceSyncRevision> tips;

    // Validates and inserts by causal order (see the sentences it throws); changes nothing on failure.
    void insert(const WorkspaceSyncRevision &revision);
    // The same order without validation or identity checks; only the registers view folds this way.
    void insertUnchecked(const WorkspaceSyncRevision &revision);

    bool operator==(const WorkspaceSyncRegister &) const = default;
};

// The local state as workspace sync sees it at one moment.
struct WorkspaceSyncSnapshot {
    WorkspaceSyncValues values;
    QSet<QUuid> connectedProjects;

    bool operator==(const WorkspaceSyncSnapshot &) const = default;
};

void appendSyncJson(std::string &out, const WorkspaceSyncClock &clock);
void appendSyncJson(std::string &out, const WorkspaceSyncRevision &revision);
void appendSyncJson(std::string &out, const WorkspaceSyncRegister &reg);
void appendSyncJson(std::string &out, const WorkspaceSyncSnapshot &snapshot);
WorkspaceSyncClock workspaceSyncClockFromJson(const nlohmann::json &json);
WorkspaceSyncRevision workspaceSyncRevisionFromJson(const nlohmann::json &json);
WorkspaceSyncRegister workspaceSyncRegisterFromJson(const nlohmann::json &json);
WorkspaceSyncSnapshot workspaceSyncSnapshotFromJson(const nlohmann::json &json);
WorkspaceSyncValues workspaceSyncValuesFromJson(const nlohmann::json &json);
void appendSyncJson(std::string &out, const WorkspaceSyncValues &values);

// A revision's payload from outside: nesting over 64 levels or anything malformed is a SyncDecodingError.
WorkspaceSyncRevision decodeWorkspaceSyncRevision(const QByteArray &bytes);

} // namespace orvane
