#pragma once
// The sync journal of one machine: everything workspace sync knows and has still to do, in one value. The
// store (WorkspaceSyncStore) keeps it sealed and runs every change on a copy inside one update, so an
// operation that throws part way leaves the stored journal as it was.
#include "OrvaneHarnessCore/Sync/WorkspaceSyncRevision.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <optional>
#include <string>

namespace orvane {

using WorkspaceSyncClocks = QHash<WorkspaceSyncKey, WorkspaceSyncClock>;
using WorkspaceSyncRegisters = QHash<WorkspaceSyncKey, WorkspaceSyncRegister>;

// A map of the journal that, while the store tracks an update, notes the keys it changes and their values
// before, so the store writes and undoes only those: an edit costs what it changes, not the map's size.
// An operation that may change any entry (clear, removeIf, assignment, a writable iteration) keeps the
// whole map as it was instead. Copies and equality are those of the map alone.
template <typename K, typename V>
class TrackedHash : public QHash<K, V> {
    using Base = QHash<K, V>;

public:
    TrackedHash() = default;
    TrackedHash(const Base &other) : Base(other) {}
    TrackedHash(Base &&other) : Base(std::move(other)) {}
    TrackedHash(const TrackedHash &other) : Base(other) {}
    TrackedHash(TrackedHash &&other) noexcept : Base(std::move(static_cast<Base &>(other))) {}
    TrackedHash &operator=(const TrackedHash &other)
    {
        if (this != &other) {
            markAll();
            Base::operator=(other);
        }
        return *this;
    }
    TrackedHash &operator=(TrackedHash &&other) noexcept
    {
        markAll();
        Base::operator=(std::move(static_cast<Base &>(other)));
        return *this;
    }
    TrackedHash &operator=(const Base &other)
    {
        markAll();
        Base::operator=(other);
        return *this;
    }
    TrackedHash &operator=(Base &&other)
    {
        markAll();
        Base::operator=(std::move(other));
        return *this;
    }

    typename Base::iterator insert(const K &key, const V &value)
    {
        touch(key);
        return Base::insert(key, value);
    }
    bool remove(const K &key)
    {
        touch(key);
        return Base::remove(key);
    }
    V take(const K &key)
    {
        touch(key);
        return Base::take(key);
    }
    V &operator[](const K &key)
    {
        touch(key);
        return Base::operator[](key);
    }
    const V operator[](const K &key) const { return Base::operator[](key); }
    typename Base::iterator erase(typename Base::const_iterator it)
    {
        touch(it.key());
        return Base::erase(it);
    }
    void clear()
    {
        markAll();
        Base::clear();
    }
    template <typename Predicate>
    qsizetype removeIf(Predicate predicate)
    {
        markAll();
        return Base::removeIf(predicate);
    }
    typename Base::iterator begin()
    {
        markAll();
        return Base::begin();
    }
    typename Base::const_iterator begin() const { return Base::begin(); }
    typename Base::iterator end() { return Base::end(); }
    typename Base::const_iterator end() const { return Base::end(); }
    typename Base::iterator find(const K &key)
    {
        touch(key);
        return Base::find(key);
    }
    typename Base::const_iterator find(const K &key) const { return Base::find(key); }

    // Tracking, for the store: from here on changes are noted; the map before them; undoing them.
    void startTracking()
    {
        m_tracking = true;
        m_whole.reset();
        m_before.clear();
    }
    void stopTracking()
    {
        m_tracking = false;
        m_whole.reset();
        m_before.clear();
    }
    // The whole map before, once an operation may have changed any entry; nothing otherwise.
    const std::optional<Base> &wholeBefore() const { return m_whole; }
    // The keys changed so far, with their values before (none: the key was absent).
    const QHash<K, std::optional<V>> &changedBefore() const { return m_before; }
    void rollBack()
    {
        if (m_whole) {
            Base::operator=(*m_whole);
        } else {
            for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
                if (it.value()) Base::insert(it.key(), *it.value());
                else Base::remove(it.key());
            }
        }
    }

private:
    void touch(const K &key)
    {
        if (!m_tracking || m_whole || m_before.contains(key)) return;
        const auto found = Base::constFind(key);
        m_before.insert(key, found == Base::cend() ? std::nullopt : std::optional<V>(found.value()));
    }
    void markAll()
    {
        if (!m_tracking || m_whole) return;
        Base whole = *this;
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it) {
            if (it.value()) whole.insert(it.key(), *it.value());
            else whole.remove(it.key());
        }
        m_whole = std::move(whole);
        m_before.clear();
    }

    bool m_tracking = false;
    std::optional<Base> m_whole;
    QHash<K, std::optional<V>> m_before;
};

struct WorkspaceSyncState {
    static constexpr qint64 currentVersion = 1;
    // A captured value's JSON may be this long and no longer.
    static constexpr qsizetype maximumCapturedBytes = 650'000;

    qint64 version = currentVersion;
    QUuid replica;                      // this machine's writer id; never changes
    std::optional<QString> account;     // the iCloud account the workspace belongs to, once known
    bool enabled = true;
    TrackedHash<QUuid, QUuid> bindings; // catalog project id to shared project id
    TrackedHash<WorkspaceSyncKey, WorkspaceSyncRegister> registers;
    TrackedHash<QString, WorkspaceSyncRevision> pending; // by record name
    TrackedHash<QString, QByteArray> systemFields;       // by record name
    std::optional<QByteArray> engineState;
    TrackedHash<WorkspaceSyncKey, WorkspaceSyncValue> baseline; // what the local models were last known to hold
    TrackedHash<WorkspaceSyncKey, WorkspaceSyncClock> observed; // what the local models had seen of each key
    quint64 counter = 0;                // the largest count written or merged
    TrackedHash<WorkspaceSyncKey, QString> localFailures;
    bool captured = false;
    bool fetched = false;
    std::optional<ContentDate> lastSynced;
    std::optional<ContentDate> nextAttemptAt;
    std::optional<QString> resetRequired;
    std::optional<WorkspaceSyncSnapshot> projectionBefore;
    std::optional<WorkspaceSyncSnapshot> projectionAfter;
    std::optional<WorkspaceSyncClocks> projectionObservedBefore;

    // A new journal: a fresh replica, sync on, everything else empty.
    static WorkspaceSyncState make();

    // Binds the journal to the first account it sees; another account later throws.
    void bindAccount(const QString &account);

    // Shared project groups: every project id named by a key or a redirect, mapped to its group's root
    // (the member with the smallest id text).
    QHash<QUuid, QUuid> projectRoots() const;
    QUuid canonicalProject(const QUuid &id) const;
    // One record per group, under its root's id and without redirect, ordered by name as file browsers do.
    QList<SharedWorkspaceProject> sharedProjects() const;

    // The registers of every key but projects, folded onto their roots.
    WorkspaceSyncRegisters registersView() const;
    // A local write on top of the key's current tips (absent value: a deletion).
    void write(const std::optional<WorkspaceSyncValue> &value, const WorkspaceSyncKey &key);
    // A captured local change, based on what the local models had observed.
    void writeCaptured(const std::optional<WorkspaceSyncValue> &value, const WorkspaceSyncKey &key);

    // Fetched or read-back revisions in causal order, then the conflict copies.
    void merge(const QList<WorkspaceSyncRevision> &revisions);
    // The records of these names are written again: every tip of that record name goes back to pending.
    void rewriteRecords(const QSet<QString> &names);
    // The journal moves to another sync folder account: what it knew of the old folder goes, and every
    // tip it holds is written to the new one. None: to the first account it is bound to next.
    void moveToAccount(const std::optional<QString> &account);
    // The server saved the revision's record: its pending entry leaves unless a newer write waits.
    void markSaved(const WorkspaceSyncRevision &revision);
    // Notes and lists of the registers view with concurrent tips.
    qsizetype conflictCount() const;
    // What every key shows on this machine.
    WorkspaceSyncValues projection() const;

    // Connects a catalog project to a shared project (see the sentences it throws).
    void connect(const QUuid &localProject, const QUuid &sharedProject, const std::optional<ProjectContent> &content,
                 const QSet<QUuid> &catalogIDs);

    // Every concurrent version of a note or list becomes a " — Conflict copy" item of its own.
    void resolveConflicts();
    // Turns the differences between the snapshot and the baseline into captured revisions.
    void captureLocalChanges(const WorkspaceSyncSnapshot &snapshot);

    // The local models now hold the projected snapshot computed from `from`.
    void applyLocal(const WorkspaceSyncSnapshot &projected, const WorkspaceSyncState &from);
    // Repairs an interrupted hand-over to the local models, keeping " — Recovered local version" copies.
    void recoverLocalVersions(const WorkspaceSyncSnapshot &snapshot);
    // Once, after the first completed fetch: publishes this machine's preferences where the workspace has none.
    void finishFetch();

    bool operator==(const WorkspaceSyncState &) const = default;

    // The store's tracking of one update of its journal (see TrackedHash): started before the mutation,
    // undone when it throws, stopped once the change is written.
    void startTracking();
    void stopTracking();
    void rollBack();
};

// The next upload batch of pending revisions: a prefix in record-name order within the limits.
struct WorkspaceSyncBatch {
    WorkspaceSyncBatch() = delete;
    static QList<WorkspaceSyncRevision> next(QList<WorkspaceSyncRevision> revisions, qint64 maxBytes, qint64 maxCount);
};

// The recovered copy's id: the first 16 bytes of SHA-256 of "recovery:", the key's identifier and the
// value's JSON with sorted keys.
QUuid workspaceSyncRecoveryID(const WorkspaceSyncKey &key, const WorkspaceSyncValue &value);

void appendSyncJson(std::string &out, const WorkspaceSyncState &state);
WorkspaceSyncState workspaceSyncStateFromJson(const nlohmann::json &json);
// A journal from its JSON text; SyncDecodingError when it does not read. The version is not checked here.
WorkspaceSyncState decodeWorkspaceSyncState(const QByteArray &bytes);

// What changed from one journal to the next, as sync JSON: each map's entries that differ (null for one
// that went), and the other fields when any of them changed. Nothing is written, and false returned, when
// the two are equal. Its cost follows the entries compared and those written, never the values' sizes.
bool appendSyncJsonDelta(std::string &out, const WorkspaceSyncState &before, const WorkspaceSyncState &after);
// The same for a journal whose update was tracked: only the entries the update changed are looked at.
// `before` holds the fields other than the maps as they were (its maps are not read).
bool appendTrackedSyncJsonDelta(std::string &out, const WorkspaceSyncState &before, const WorkspaceSyncState &after);
// Applies a delta written by appendSyncJsonDelta to the journal it was taken from.
void applySyncJsonDelta(WorkspaceSyncState &state, const nlohmann::json &delta);

} // namespace orvane
