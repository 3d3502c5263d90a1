/*
 * Keeps one machine's journal of shared workspace values and merges it with revisions from others.
 * Registers hold the concurrent tips of each key, pending the revisions still to be saved, the
 * baseline the local values last captured or applied, and the observed clocks what those values
 * were based on. Local edits are found by comparing a snapshot with the baseline and are written
 * on the observed clock; incoming revisions are merged into the registers, and both paths end by
 * giving conflicting notes and lists copies of their own. The projection turns the registers back
 * into plain values, and applying it locally moves the baseline and the observed clocks forward.
 * Merged projects are folded into one root whenever the registers are read as a view.
 */
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncState.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QCollator>
#include <QtCore/QLocale>
#include <openssl/sha.h>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

const QString conflictCopySuffix = QStringLiteral(" — Conflict copy");
const QString recoveredSuffix = QStringLiteral(" — Recovered local version");
const QString fromThisMacSuffix = QStringLiteral(" — From this Mac");

// Notes and lists keep every concurrent version by means of copies; for the other kinds the last
// tip decides.
bool isContentKind(WorkspaceSyncKey::Kind kind) { return kind == WorkspaceSyncKey::Kind::note || kind == WorkspaceSyncKey::Kind::list; }

// The root of an id in a parent map: follow the entries until one maps to itself or is missing.
QUuid journalRootOf(const QHash<QUuid, QUuid> &parent, QUuid id)
{
    // Ends only while the map has no longer cycles, which holds because projectRoots links one
    // root to another root and skips pairs that already share one.
    for (;;) {
        const auto found = parent.constFind(id);
        if (found == parent.cend() || found.value() == id) return id;
        id = found.value();
    }
}

// The note or list of a value with another id and a suffix on its title; nothing for other cases.
std::optional<WorkspaceSyncValue> journalRetitled(const WorkspaceSyncValue &value, const QUuid &id, const QString &suffix)
{
    if (const auto *note = std::get_if<SharedWorkspaceNote>(&value.payload)) {
        ProjectNote copy = note->value;
        // The id inside the payload has to change along with the key the caller files the copy
        // under.
        copy.id = id;
        copy.title += suffix;
        return WorkspaceSyncValue::note(std::move(copy));
    }
    if (const auto *list = std::get_if<SharedWorkspaceList>(&value.payload)) {
        ProjectTaskList copy = list->value;
        copy.id = id;
        copy.title += suffix;
        return WorkspaceSyncValue::list(std::move(copy));
    }
    return std::nullopt;
}

// The conflict copy of a tip: a pure function of it, so every machine builds the same revision.
std::optional<WorkspaceSyncRevision> journalConflictCopy(const WorkspaceSyncRevision &tip, const WorkspaceSyncKey &key)
{
    // The tip must hold a value, so callers skip deletions first. The copy takes the tip's own id
    // as its revision id and its item id, and keeps the tip's clock, replica and actor; a fresh id
    // here would give each machine a different copy of the same conflict.
    std::optional<WorkspaceSyncValue> value = journalRetitled(*tip.value, tip.id, conflictCopySuffix);
    if (!value) return std::nullopt;
    return WorkspaceSyncRevision::make(tip.id, tip.replica, WorkspaceSyncKey{key.kind, key.project, tip.id}, tip.clock, std::move(value), tip.actor);
}

quint64 journalLargestCount(const WorkspaceSyncClock &clock)
{
    // An empty clock gives 0, which never raises the counter it is compared with.
    quint64 largest = 0;
    for (const quint64 count : clock) largest = std::max(largest, count);
    return largest;
}

WorkspaceSyncClock journalMergedClock(const WorkspaceSyncRegisters &view, const WorkspaceSyncKey &key)
{
    // Covers all concurrent tips of the key together; a key missing from the view gives an empty
    // clock.
    WorkspaceSyncClock clock;
    const auto found = view.constFind(key);
    if (found != view.cend())
        for (const WorkspaceSyncRevision &tip : found->tips) mergeClock(clock, tip.clock);
    return clock;
}

} // namespace

QHash<QUuid, QUuid> WorkspaceSyncState::projectRoots() const
{
    // Groups merged projects as disjoint sets. Each project id seen in a key starts as its own
    // root, and each redirect then joins two groups.
    QHash<QUuid, QUuid> parent;
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry)
        if (entry.key().project) parent.insert(*entry.key().project, *entry.key().project);
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry) {
        if (entry.key().kind != WorkspaceSyncKey::Kind::project) continue;
        for (const WorkspaceSyncRevision &tip : entry.value().tips) {
            if (!tip.value) continue;
            const auto *project = std::get_if<SharedWorkspaceProject>(&tip.value->payload);
            if (!project || !project->redirectTo) continue;
            const QUuid target = *project->redirectTo;
            // A redirect may name a project that has no register here; it still takes part as a
            // root.
            if (!parent.contains(target)) parent.insert(target, target);
            const QUuid a = journalRootOf(parent, project->id);
            const QUuid b = journalRootOf(parent, target);
            if (a == b) continue;
            // The smaller id text becomes the root, so the result does not depend on the order of
            // the hash or on the direction of the redirects. With C redirected to A and then to B,
            // C first goes under A, and then B, the root of the second group, goes under A too.
            if (compareIdText(a, b) < 0) parent.insert(b, a);
            else parent.insert(a, b);
        }
    }
    QHash<QUuid, QUuid> roots;
    roots.reserve(parent.size());
    for (auto entry = parent.cbegin(); entry != parent.cend(); ++entry) roots.insert(entry.key(), journalRootOf(parent, entry.key()));
    return roots;
}

// An id that no register mentions is its own root. The whole map is built anew on each call.
QUuid WorkspaceSyncState::canonicalProject(const QUuid &id) const { return projectRoots().value(id, id); }

QList<SharedWorkspaceProject> WorkspaceSyncState::sharedProjects() const
{
    const QHash<QUuid, QUuid> roots = projectRoots();
    QList<std::pair<QString, WorkspaceSyncKey>> keys;
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry)
        if (entry.key().kind == WorkspaceSyncKey::Kind::project) keys.append({entry.key().identifier(), entry.key()});
    // Hash order varies between runs; sorting by identifier settles which project stands for a
    // group whose root has no usable record.
    std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QUuid> order;
    QHash<QUuid, SharedWorkspaceProject> byRoot;
    for (const auto &[identifier, key] : std::as_const(keys)) {
        const WorkspaceSyncRegister &reg = registers[key];
        // The last tip decides; a project without tips or deleted by its last tip is left out.
        if (reg.tips.isEmpty() || !reg.tips.last().value) continue;
        const auto *project = std::get_if<SharedWorkspaceProject>(&reg.tips.last().value->payload);
        if (!project) continue;
        const QUuid root = roots.value(project->id, project->id);
        if (!byRoot.contains(root)) order.append(root);
        // The first project of a group holds the place until the root's own record replaces it;
        // other members change nothing. If B and C belong to root A and A has no record, B's name
        // is shown under the id of A.
        if (byRoot.contains(root) && project->id != root) continue;
        SharedWorkspaceProject copy = *project;
        copy.id = root;
        // The copy already carries the root's id, so a redirect in it would have no meaning for
        // the reader.
        copy.redirectTo.reset();
        byRoot.insert(root, copy);
    }
    QList<SharedWorkspaceProject> result;
    for (const QUuid &root : std::as_const(order)) result.append(byRoot.value(root));
    // As file browsers order names: the user's language, any case, digit runs by value. The C locale
    // collates by code point alone, so it stands back for English.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "App 2" before "App 10", and the stable sort leaves projects with equal
    // names in identifier order.
    std::stable_sort(result.begin(), result.end(),
                     [&collator](const SharedWorkspaceProject &a, const SharedWorkspaceProject &b) { return collator.compare(a.name, b.name) < 0; });
    return result;
}

WorkspaceSyncRegisters WorkspaceSyncState::registersView() const
{
    const QHash<QUuid, QUuid> roots = projectRoots();
    WorkspaceSyncRegisters view;
    view.reserve(registers.size());
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry) {
        const WorkspaceSyncKey &key = entry.key();
        // Project records are not folded into the view; sharedProjects reads them straight from
        // the registers.
        if (key.kind == WorkspaceSyncKey::Kind::project) continue;
        WorkspaceSyncKey folded = key;
        if (key.project) folded.project = roots.value(*key.project, *key.project);
        // Several registers can fold into one: when B was merged into A, the tips of the same note
        // under A and under B meet here and may show up as a conflict.
        WorkspaceSyncRegister &into = view[folded];
        for (const WorkspaceSyncRevision &tip : entry.value().tips) {
            if (folded == key) {
                into.insertUnchecked(tip);
            } else {
                WorkspaceSyncRevision copy = tip;
                // Only the copy in the view gets the root's key; the stored revision keeps the one
                // it was written with.
                copy.key = folded;
                into.insertUnchecked(copy);
            }
        }
    }
    return view;
}

void WorkspaceSyncState::write(const std::optional<WorkspaceSyncValue> &value, const WorkspaceSyncKey &key)
{
    const WorkspaceSyncRegister current = registers.value(key);
    QList<WorkspaceSyncRevision> base = current.tips;
    // The new revision follows the tips of the folded view, so it also succeeds versions written
    // under a merged project's id. Project records are absent from the view and build on their own
    // register.
    if (key.kind != WorkspaceSyncKey::Kind::project) {
        const WorkspaceSyncRegisters view = registersView();
        const auto found = view.constFind(key);
        if (found != view.cend()) base = found->tips;
    }
    const WorkspaceSyncRevision revision = WorkspaceSyncRevision::after(replica, key, value, base);
    WorkspaceSyncRegister next = current;
    next.insert(revision);
    registers.insert(key, next);
    // Pending is keyed by record name, so a later revision of the same record replaces one that
    // was still waiting.
    pending.insert(revision.recordName(), revision);
    // Keeps the counter at or above each count written: with a counter of 7 and a clock holding 5
    // and 9 it becomes 9.
    counter = std::max(counter, journalLargestCount(revision.clock));
}

void WorkspaceSyncState::writeCaptured(const std::optional<WorkspaceSyncValue> &value, const WorkspaceSyncKey &key)
{
    // Tested before anything changes, since one more step would wrap the counter to 0 and make new
    // edits look older than all others.
    if (counter == std::numeric_limits<quint64>::max()) throw platform::HarnessError(QStringLiteral("The workspace revision limit was reached."));
    // Starts from what the local value was based on, not from the current tips. If the observed
    // clock is {a:3} and {a:3, b:5} was merged but not yet applied locally, the edit becomes
    // {a:6}: neither clock covers the other, so both versions survive as a conflict instead of the
    // edit silently replacing the unseen one.
    WorkspaceSyncClock clock = observed.value(key);
    ++counter;
    const QUuid actor = WorkspaceSyncRevision::actorFor(replica, key);
    clock.insert(actor, counter);
    const WorkspaceSyncRevision revision = WorkspaceSyncRevision::make(QUuid::createUuid(), replica, key, clock, value, actor);
    WorkspaceSyncRegister next = registers.value(key);
    next.insert(revision);
    registers.insert(key, next);
    pending.insert(revision.recordName(), revision);
    // The next local edit of this key has to follow this one rather than compete with it.
    observed.insert(key, clock);
}

void WorkspaceSyncState::merge(const QList<WorkspaceSyncRevision> &revisions)
{
    for (const WorkspaceSyncRevision &revision : revisions) {
        WorkspaceSyncRegister next = registers.value(revision.key);
        next.insert(revision);
        registers.insert(revision.key, next);
        // The next captured edit then gets a count above those received.
        counter = std::max(counter, journalLargestCount(revision.clock));
    }
    // Runs once after the whole list, so a tip that a later revision in the list supersedes does
    // not leave a needless copy behind.
    resolveConflicts();
}

void WorkspaceSyncState::rewriteRecords(const QSet<QString> &names)
{
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry)
        for (const WorkspaceSyncRevision &tip : entry.value().tips) {
            const QString name = tip.recordName();
            // Queues the current tips of the named records again; a revision already waiting under
            // the name is kept, and names without a tip here have no effect.
            if (names.contains(name) && !pending.contains(name)) pending.insert(name, tip);
        }
}

void WorkspaceSyncState::moveToAccount(const std::optional<QString> &identifier)
{
    // Without this test each call with the same account would drop the engine state and queue the
    // whole journal again.
    if (account == identifier) return;
    account = identifier;
    engineState.reset();
    systemFields.clear();
    resetRequired.reset();
    // Lets finishFetch run once more for the new account. Registers, baseline and observed clocks
    // stay, as they describe this machine's data and not the account.
    fetched = false;
    for (auto entry = registers.cbegin(); entry != registers.cend(); ++entry)
        for (const WorkspaceSyncRevision &tip : entry.value().tips) {
            const QString name = tip.recordName();
            const auto waiting = pending.constFind(name);
            // A pending revision of the same name is newer than any tip of it.
            if (waiting == pending.cend()) pending.insert(name, tip);
        }
}

void WorkspaceSyncState::markSaved(const WorkspaceSyncRevision &revision)
{
    const auto found = pending.constFind(revision.recordName());
    if (found == pending.cend()) return;
    // An edit made while an older revision was being saved waits under the same record name; it
    // stays pending unless the saved revision is the same one or dominates it.
    if (found->id == revision.id || revision.dominates(*found)) pending.erase(found);
}

qsizetype WorkspaceSyncState::conflictCount() const
{
    const WorkspaceSyncRegisters view = registersView();
    qsizetype conflicts = 0;
    // Counts keys, not versions: a note with three tips is one conflict.
    for (auto entry = view.cbegin(); entry != view.cend(); ++entry)
        if (isContentKind(entry.key().kind) && entry.value().tips.size() > 1) ++conflicts;
    return conflicts;
}

WorkspaceSyncValues WorkspaceSyncState::projection() const
{
    const WorkspaceSyncRegisters view = registersView();
    WorkspaceSyncValues result;
    for (auto entry = view.cbegin(); entry != view.cend(); ++entry) {
        const WorkspaceSyncKey &key = entry.key();
        const QList<WorkspaceSyncRevision> &tips = entry.value().tips;
        if (!isContentKind(key.kind)) {
            // When the last tip is a deletion the key gets no value, even if an earlier tip has
            // one.
            if (!tips.isEmpty() && tips.last().value) result.insert(key, *tips.last().value);
            continue;
        }
        // A deletion competing with edits leaves the original id empty, and each live version
        // becomes a copy. Tips X and Y give X under the original key and Y as a copy; a deletion
        // with X and Y gives two copies.
        const bool deleted = std::any_of(tips.cbegin(), tips.cend(), [](const WorkspaceSyncRevision &tip) { return !tip.value; });
        qsizetype live = 0;
        for (const WorkspaceSyncRevision &tip : tips) {
            if (!tip.value) continue;
            if (live++ == 0 && !deleted) {
                result.insert(key, *tip.value);
                continue;
            }
            const WorkspaceSyncKey copyKey{key.kind, key.project, tip.id};
            // A register under the copy's key means that resolveConflicts has already stored the
            // copy, which may have been edited or deleted since; its own entry decides then.
            if (view.contains(copyKey)) continue;
            if (std::optional<WorkspaceSyncValue> copy = journalRetitled(*tip.value, tip.id, conflictCopySuffix)) result.insert(copyKey, *copy);
        }
    }
    for (const SharedWorkspaceProject &project : sharedProjects())
        result.insert(WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, project.id, std::nullopt}, WorkspaceSyncValue::project(project));
    return result;
}

void WorkspaceSyncState::resolveConflicts()
{
    // The view is a separate container, so the registers may grow during the loop; copies added
    // there are not visited in this pass.
    const WorkspaceSyncRegisters view = registersView();
    for (auto entry = view.cbegin(); entry != view.cend(); ++entry) {
        const QList<WorkspaceSyncRevision> &tips = entry.value().tips;
        if (!isContentKind(entry.key().kind) || tips.size() < 2) continue;
        const bool deleted = std::any_of(tips.cbegin(), tips.cend(), [](const WorkspaceSyncRevision &tip) { return !tip.value; });
        qsizetype live = 0;
        for (const WorkspaceSyncRevision &tip : tips) {
            if (!tip.value) continue;
            // Same choice as in projection: the first live tip keeps the original key unless a
            // deletion is among the tips.
            if (live++ == 0 && !deleted) continue;
            std::optional<WorkspaceSyncRevision> copy = journalConflictCopy(tip, entry.key());
            // The original tips remain in conflict, so later passes come here again. The register
            // of a copy stays even after the copy is deleted, and this test keeps it from coming
            // back.
            if (!copy || registers.contains(copy->key) || view.contains(copy->key)) continue;
            WorkspaceSyncRegister reg;
            reg.insert(*copy);
            registers.insert(copy->key, reg);
            pending.insert(copy->recordName(), *copy);
        }
    }
}

void WorkspaceSyncState::captureLocalChanges(const WorkspaceSyncSnapshot &snapshot)
{
    // The baseline is read as it was until the last step changes it: it is not copied, so neither it nor
    // the entries it keeps are copied and let go again each time.
    for (auto entry = snapshot.values.cbegin(); entry != snapshot.values.cend(); ++entry) {
        const WorkspaceSyncKey &key = entry.key();
        const auto known = baseline.constFind(key);
        if (known != baseline.cend() && known.value() == entry.value()) continue;
        // An oversized value is not written and, through its failure entry, does not enter the
        // baseline either, so the next capture tries it again.
        if (syncJsonLength(entry.value()) > maximumCapturedBytes) {
            localFailures.insert(key, QStringLiteral("A ") + WorkspaceSyncKey::rawValue(key.kind)
                                          + QStringLiteral(" exceeds the 650 KB sync limit. It stays on this computer. Other changes continue to sync."));
            continue;
        }
        localFailures.remove(key);
        // On the first capture a preference goes into the baseline without a revision, so this
        // machine's settings do not compete with shared ones before the fetch; finishFetch later
        // writes those that nobody has shared.
        if (!captured && key.isPreference()) continue;
        writeCaptured(entry.value(), key);
    }
    // A missing value counts as removed only when the snapshot covers its project as connected;
    // values of a disconnected project are merely absent.
    const auto removable = [&snapshot](const WorkspaceSyncKey &key) {
        return !snapshot.values.contains(key) && key.project && snapshot.connectedProjects.contains(*key.project);
    };
    for (auto entry = baseline.cbegin(); entry != baseline.cend(); ++entry) {
        const WorkspaceSyncKey &key = entry.key();
        // Notes, lists and the Claude setup are recorded as deletions. Other kinds just leave the
        // baseline further down.
        if (!removable(key) || !(isContentKind(key.kind) || key.kind == WorkspaceSyncKey::Kind::claude)) continue;
        writeCaptured(std::nullopt, key);
        localFailures.remove(key);
    }
    // Moved forward only after the edits and deletions have been found, since both are differences
    // from the old baseline. Failed keys keep their old entry.
    for (auto entry = snapshot.values.cbegin(); entry != snapshot.values.cend(); ++entry) {
        if (localFailures.contains(entry.key())) continue;
        const auto known = baseline.constFind(entry.key());
        if (known == baseline.cend() || !(known.value() == entry.value())) baseline.insert(entry.key(), entry.value());
    }
    // The keys are copied first because the loop removes entries from the map.
    const QList<WorkspaceSyncKey> keys = baseline.keys();
    for (const WorkspaceSyncKey &key : keys)
        if (removable(key)) baseline.remove(key);
    captured = true;
    resolveConflicts();
}

void WorkspaceSyncState::connect(const QUuid &localProject, const QUuid &sharedProject, const std::optional<ProjectContent> &content,
                                 const QSet<QUuid> &catalogIDs)
{
    // A binding blocks the connection only while its local project is still in the catalog; one
    // left over from a removed project does not.
    for (auto binding = bindings.cbegin(); binding != bindings.cend(); ++binding)
        if (binding.key() != localProject && binding.value() == sharedProject && catalogIDs.contains(binding.key()))
            throw platform::HarnessError(QStringLiteral("This shared project is already connected on this computer."));
    const std::optional<QUuid> previous = bindings.contains(localProject) ? std::optional(bindings.value(localProject)) : std::nullopt;
    const QUuid base = previous ? canonicalProject(*previous) : sharedProject;
    const QUuid requested = canonicalProject(sharedProject);
    // The smaller id wins, the same rule by which projectRoots picks a root, so the binding agrees
    // with the later view. On a first connection to X, whose root is R, the base is X and the
    // result is R.
    const QUuid chosen = compareIdText(requested, base) < 0 ? requested : base;
    bindings.insert(localProject, chosen);

    // Content is shared on the first connection only; a project that was already bound has its
    // content in the journal under the former id.
    if (content && !previous) {
        const auto share = [this, &sharedProject](WorkspaceSyncKey::Kind kind, const QUuid &id, const WorkspaceSyncValue &value, auto makeCopy) {
            const WorkspaceSyncKey key{kind, sharedProject, id};
            const auto found = registers.constFind(key);
            if (found == registers.cend()) {
                write(value, key);
                return;
            }
            // A version equal to one of the tips is already shared. If the id is known with other
            // content, or only as a deletion, the local version goes in as a separate item with a
            // new id, so neither side overwrites the other.
            const bool same = std::any_of(found->tips.cbegin(), found->tips.cend(),
                                          [&value](const WorkspaceSyncRevision &tip) { return tip.value && *tip.value == value; });
            if (same) return;
            const WorkspaceSyncValue copy = makeCopy();
            // Both callers below return a note or a list; std::get would throw for another
            // payload.
            const QUuid copyID = std::holds_alternative<SharedWorkspaceNote>(copy.payload) ? std::get<SharedWorkspaceNote>(copy.payload).value.id
                                                                                            : std::get<SharedWorkspaceList>(copy.payload).value.id;
            write(copy, WorkspaceSyncKey{kind, sharedProject, copyID});
        };
        for (const ProjectNote &note : content->notes) {
            share(WorkspaceSyncKey::Kind::note, note.id, WorkspaceSyncValue::note(syncNormalized(note)), [&note] {
                ProjectNote copy = note;
                copy.id = QUuid::createUuid();
                copy.title += fromThisMacSuffix;
                return WorkspaceSyncValue::note(syncNormalized(std::move(copy)));
            });
        }
        for (const ProjectTaskList &list : content->lists) {
            share(WorkspaceSyncKey::Kind::list, list.id, WorkspaceSyncValue::list(syncNormalized(list)), [&list] {
                ProjectTaskList copy = list;
                copy.id = QUuid::createUuid();
                copy.title += fromThisMacSuffix;
                return WorkspaceSyncValue::list(syncNormalized(std::move(copy)));
            });
        }
    }

    // Whichever of the two projects was not chosen gets a redirect to the chosen one, which other
    // machines then follow through projectRoots. If both are the same, or the other has no live
    // record, nothing is written.
    const QUuid other = chosen == base ? requested : base;
    if (other != chosen) {
        const WorkspaceSyncKey key{WorkspaceSyncKey::Kind::project, other, std::nullopt};
        const WorkspaceSyncRegister reg = registers.value(key);
        if (!reg.tips.isEmpty() && reg.tips.last().value) {
            if (const auto *project = std::get_if<SharedWorkspaceProject>(&reg.tips.last().value->payload)) {
                SharedWorkspaceProject redirected = *project;
                redirected.redirectTo = chosen;
                write(WorkspaceSyncValue::project(redirected), key);
            }
        }
    }

    // Takes the baseline and its clocks over to the new project id. Without this the next capture
    // would find each value unknown and write it again on an empty clock, in conflict with the
    // version already shared.
    if (previous && *previous != chosen) {
        // A copy is walked because the loop inserts into the baseline itself.
        const WorkspaceSyncValues carried = baseline;
        for (auto entry = carried.cbegin(); entry != carried.cend(); ++entry) {
            if (entry.key().project != previous) continue;
            const WorkspaceSyncKey moved = entry.key().withProject(chosen);
            baseline.insert(moved, entry.value());
            observed.insert(moved, observed.value(entry.key()));
        }
    }
}

QUuid workspaceSyncRecoveryID(const WorkspaceSyncKey &key, const WorkspaceSyncValue &value)
{
    // The value's JSON with sorted keys, so the id does not depend on member order.
    const QByteArray sorted = platform::writeJson(syncjson::parse(encodeSyncJson(value)));
    // The key is part of the hashed text, so equal values under two keys get different ids, while
    // recovering the same value twice gives the same id and thus no second copy.
    const QByteArray text = QByteArray("recovery:") + key.identifier().toUtf8() + sorted;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), digest);
    // A UUID takes exactly 16 bytes, so the first half of the 32-byte digest is used.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(digest), 16));
}

void WorkspaceSyncState::applyLocal(const WorkspaceSyncSnapshot &projected, const WorkspaceSyncState &from)
{
    // The clocks come from the state that the projection was made from, not from this one: a
    // revision merged here in the meantime must not count as seen by the local data.
    const WorkspaceSyncRegisters view = from.registersView();
    for (auto entry = projected.values.cbegin(); entry != projected.values.cend(); ++entry) {
        // A value that could not be synced still differs from the projection; its old baseline
        // keeps that difference visible to the next capture.
        if (localFailures.contains(entry.key())) continue;
        baseline.insert(entry.key(), entry.value());
        observed.insert(entry.key(), journalMergedClock(view, entry.key()));
    }
    const QList<WorkspaceSyncKey> keys = baseline.keys();
    for (const WorkspaceSyncKey &key : keys) {
        if (projected.values.contains(key) || !key.project || !projected.connectedProjects.contains(*key.project) || localFailures.contains(key))
            continue;
        baseline.remove(key);
        // The clock is kept although the value is gone, so that an item created again under this
        // key follows the deletion.
        observed.insert(key, journalMergedClock(view, key));
    }
}

void WorkspaceSyncState::recoverLocalVersions(const WorkspaceSyncSnapshot &snapshot)
{
    // Both projections are needed to tell which values an apply has reached; without them not even
    // the capture at the end runs.
    if (!projectionBefore || !projectionAfter) return;
    const WorkspaceSyncValues before = projectionBefore->values;
    const WorkspaceSyncValues after = projectionAfter->values;
    const WorkspaceSyncClocks observedBefore = projectionObservedBefore.value_or(WorkspaceSyncClocks());
    QSet<WorkspaceSyncKey> keys;
    for (auto entry = before.cbegin(); entry != before.cend(); ++entry) keys.insert(entry.key());
    for (auto entry = after.cbegin(); entry != after.cend(); ++entry) keys.insert(entry.key());
    const auto valueIn = [](const WorkspaceSyncValues &values, const WorkspaceSyncKey &key) -> std::optional<WorkspaceSyncValue> {
        const auto found = values.constFind(key);
        if (found == values.cend()) return std::nullopt;
        return found.value();
    };
    for (const WorkspaceSyncKey &key : std::as_const(keys)) {
        const std::optional<WorkspaceSyncValue> current = valueIn(snapshot.values, key);
        const std::optional<WorkspaceSyncValue> old = valueIn(before, key);
        const std::optional<WorkspaceSyncValue> applied = valueIn(after, key);
        // The local data does not show the applied value, so its edits must build on the clock
        // from before the apply, not on revisions it never took in.
        if (current != applied) observed.insert(key, observedBefore.value(key));
        // The local value is still the one from before the apply. With "A" before, "B" applied and
        // "A" found, "A" is kept as a recovered copy and "B" stays the shared version.
        if (current && old && current == old && current != applied && isContentKind(key.kind)) {
            const QUuid id = workspaceSyncRecoveryID(key, *current);
            const WorkspaceSyncKey copyKey{key.kind, key.project, id};
            if (std::optional<WorkspaceSyncValue> copy = journalRetitled(*current, id, recoveredSuffix); copy && !registers.contains(copyKey))
                write(*copy, copyKey);
        }
        // Both cases are settled here, and the baseline takes the found value so that the capture
        // below writes no edit for it. A third value, "C" in the example above, leaves the
        // baseline alone and is captured as a local edit.
        if (current == old || current == applied) {
            if (current) baseline.insert(key, *current);
            else baseline.remove(key);
        }
    }
    captureLocalChanges(snapshot);
}

void WorkspaceSyncState::finishFetch()
{
    // Runs once until moveToAccount clears the flag.
    if (fetched) return;
    const WorkspaceSyncValues values = baseline;
    // Preferences held back by the first capture are shared now, but only where the journal has no
    // register for them, so a fetched setting wins over this machine's.
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
        if (entry.key().isPreference() && !registers.contains(entry.key())) write(entry.value(), entry.key());
    fetched = true;
}

QList<WorkspaceSyncRevision> WorkspaceSyncBatch::next(QList<WorkspaceSyncRevision> revisions, qint64 maxBytes, qint64 maxCount)
{
    QList<std::pair<QString, qsizetype>> order;
    order.reserve(revisions.size());
    for (qsizetype i = 0; i < revisions.size(); ++i) order.append({revisions[i].recordName(), i});
    // Sorting by record name makes the batch independent of the order in which the revisions
    // arrive.
    std::sort(order.begin(), order.end());
    QList<WorkspaceSyncRevision> batch;
    qint64 total = 0;
    for (const auto &[name, index] : std::as_const(order)) {
        const WorkspaceSyncRevision &revision = revisions[index];
        revision.validate();
        const qint64 size = syncJsonLength(revision);
        // Stops at the first revision that does not fit rather than looking for a smaller one.
        // With a limit of 100 bytes and sizes 60, 30 and 20, the batch ends at 90. The test for an
        // empty batch lets one revision through whatever the count limit.
        if (!batch.isEmpty() && (total + size > maxBytes || batch.size() >= maxCount)) break;
        // Reached for the first revision of a batch, so an oversized one further back ends this
        // batch normally and throws once it comes first.
        if (size > maxBytes) throw platform::HarnessError(QStringLiteral("A shared record exceeds the upload batch limit."));
        batch.append(revision);
        total += size;
    }
    return batch;
}

} // namespace orvane
