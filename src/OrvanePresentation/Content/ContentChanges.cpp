/*
 * Compares, reverts and merges the notes and task lists of one project, matching items by id and
 * letting the first item stand for a repeated id. A step's two snapshots are cut down to the items
 * that differ between them. A revert takes such a pair as target and base, changes only those
 * items in the current content, and keeps a suffixed copy of what was changed since. The merge
 * lays shared values over the local content, while modified dates and collapsed states stay local.
 * Nothing is kept between calls: each result depends on the arguments, the clock and newly made
 * ids.
 */
#include "OrvanePresentation/Content/ContentChanges.h"

#include <QtCore/QHash>

#include <algorithm>
#include <tuple>

namespace orvane {

namespace {

template <typename Item>
QHash<QUuid, Item> firstOfEachID(const QList<Item> &items)
{
    QHash<QUuid, Item> index;
    for (const Item &item : items) {
        // QHash::insert replaces an existing value, so without this check the last item of a
        // repeated id would win, unlike in firstIndexOf.
        if (!index.contains(item.id)) index.insert(item.id, item);
    }
    return index;
}

// The ids of both snapshots, those of `first` in its order, then the rest of `second`.
template <typename Item>
QList<QUuid> idsOfBoth(const QList<Item> &first, const QList<Item> &second)
{
    QList<QUuid> ids;
    QSet<QUuid> seen;
    for (const QList<Item> *items : {&first, &second}) {
        for (const Item &item : *items) {
            if (seen.contains(item.id)) continue;
            seen.insert(item.id);
            ids.push_back(item.id);
        }
    }
    return ids;
}

template <typename Item>
qsizetype firstIndexOf(const QList<Item> &items, const QUuid &id)
{
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == id) return i;
    }
    return -1;
}

// Takes copies so that both dates can be set to the same value; a note that was only stamped again
// then counts as unchanged.
bool sameExceptModified(ProjectNote a, ProjectNote b)
{
    a.modified = b.modified = ContentDate::distantPast();
    return a == b;
}

// Keeps the position of an item that is still there; one that was removed comes back at the end of
// the list.
template <typename Item>
void replaceOrAppend(QList<Item> &items, const Item &item)
{
    const qsizetype index = firstIndexOf(items, item.id);
    if (index >= 0) items[index] = item;
    else items.push_back(item);
}

// The new id separates the copy from the original, so the original can be replaced or removed by
// id without touching the copy. Tasks inside a copied list keep their ids.
template <typename Item>
Item preservedCopy(Item item, const QString &suffix)
{
    item.id = QUuid::createUuid();
    item.title += suffix;
    return item;
}

// Moves the field only when the step changed it and it still has the step's value. With target A
// and base B, a current B becomes A, but a current C stays C.
template <typename Value>
void revertField(std::optional<Value> &current, const std::optional<Value> &target, const std::optional<Value> &base)
{
    if (target != base && current == base) current = target;
}

template <typename Item>
void sortByIDText(QList<Item> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return compareIdText(a.id, b.id) < 0; });
}

// The items of each list whose id the step touched: its first item of that id differs from the other
// list's, or only one list has the id. Later items of an id are never read by a revert and are left out.
template <typename Item>
std::pair<QList<Item>, QList<Item>> touchedItems(const QList<Item> &target, const QList<Item> &base)
{
    QList<Item> keptTarget;
    QList<Item> keptBase;
    const bool aligned = target.size() == base.size()
                         && std::equal(target.cbegin(), target.cend(), base.cbegin(), [](const Item &a, const Item &b) { return a.id == b.id; });
    if (aligned) {
        // The usual edit: the same ids in the same places, an item or two changed.
        for (qsizetype i = 0; i < target.size(); ++i) {
            if (target.at(i) == base.at(i)) continue;
            // A repeat of an id counts only at its first place. The ids line up, so that place is
            // the same in both lists.
            if (firstIndexOf(target, target.at(i).id) != i) continue;
            keptTarget.push_back(target.at(i));
            keptBase.push_back(base.at(i));
        }
        return {keptTarget, keptBase};
    }
    // Ids were added, removed or moved. Items are compared by id and not by place, so a step that
    // only reorders them keeps nothing here.
    const QHash<QUuid, Item> targetItems = firstOfEachID(target);
    const QHash<QUuid, Item> baseItems = firstOfEachID(base);
    // Looks from one side only, so it is run in both directions: an id found in just one list is
    // kept on that side and stays absent from the other.
    const auto touched = [](const QHash<QUuid, Item> &items, const QHash<QUuid, Item> &others, const QUuid &id) {
        const auto other = others.constFind(id);
        return other == others.cend() || !(*other == items.value(id));
    };
    QSet<QUuid> seen;
    for (const Item &item : target) {
        if (seen.contains(item.id)) continue;
        seen.insert(item.id);
        if (touched(targetItems, baseItems, item.id)) keptTarget.push_back(item);
    }
    seen.clear();
    for (const Item &item : base) {
        if (seen.contains(item.id)) continue;
        seen.insert(item.id);
        if (touched(baseItems, targetItems, item.id)) keptBase.push_back(item);
    }
    return {keptTarget, keptBase};
}

} // namespace

// Fields other than notes and lists are copied whole, which leaves revertContent the selection and
// tab of both sides to compare. For notes A, B turned into A, B2, the pair holds just B and B2; A,
// missing from both, reads as untouched.
std::pair<ProjectContent, ProjectContent> stepSnapshots(const ProjectContent &target, const ProjectContent &base)
{
    std::pair<ProjectContent, ProjectContent> kept(target, base);
    std::tie(kept.first.notes, kept.second.notes) = touchedItems(target.notes, base.notes);
    std::tie(kept.first.lists, kept.second.lists) = touchedItems(target.lists, base.lists);
    return kept;
}

// Here `target` is the state to return to and `base` the state the step left behind; swapping them
// runs the step the other way.
void revertContent(ProjectContent &current, const ProjectContent &target, const ProjectContent &base, const QString &suffix)
{
    // Taken before anything is removed, because the link repair further down may need a note that
    // the loop deletes.
    const QHash<QUuid, ProjectNote> notesOnEntry = firstOfEachID(current.notes);

    const QHash<QUuid, ProjectNote> targetNotes = firstOfEachID(target.notes);
    const QHash<QUuid, ProjectNote> baseNotes = firstOfEachID(base.notes);
    for (const QUuid &id : idsOfBoth(target.notes, base.notes)) {
        const auto wanted = targetNotes.constFind(id);
        const auto made = baseNotes.constFind(id);
        const bool inTarget = wanted != targetNotes.cend();
        const bool inBase = made != baseNotes.cend();
        if (inTarget == inBase && (!inTarget || *wanted == *made)) continue; // the step did not touch it
        const qsizetype present = firstIndexOf(current.notes, id);
        // The note no longer is what the step left, or the step left none, so its present state is
        // saved first. With target "a", base "b" and current "c", the note returns to "a" and "c"
        // lives on as a suffixed copy.
        if (present >= 0 && (!inBase || !sameExceptModified(current.notes.at(present), *made)))
            current.notes.push_back(preservedCopy(current.notes.at(present), suffix));
        if (!inTarget) current.notes.removeIf([&id](const ProjectNote &note) { return note.id == id; });
        else replaceOrAppend(current.notes, *wanted);
    }

    const QHash<QUuid, ProjectTaskList> targetLists = firstOfEachID(target.lists);
    const QHash<QUuid, ProjectTaskList> baseLists = firstOfEachID(base.lists);
    for (const QUuid &id : idsOfBoth(target.lists, base.lists)) {
        const auto wanted = targetLists.constFind(id);
        const auto made = baseLists.constFind(id);
        const bool inTarget = wanted != targetLists.cend();
        const bool inBase = made != baseLists.cend();
        if (inTarget == inBase && (!inTarget || *wanted == *made)) continue;
        const qsizetype present = firstIndexOf(current.lists, id);
        // A copy and not a reference, since the list is changed or removed below while its tasks
        // are still needed.
        const std::optional<ProjectTaskList> shown = present >= 0 ? std::optional(current.lists.at(present)) : std::nullopt;
        if (shown && (!inBase || syncNormalized(*shown) != syncNormalized(*made))) current.lists.push_back(preservedCopy(*shown, suffix));
        if (!inTarget) {
            current.lists.removeIf([&id](const ProjectTaskList &list) { return list.id == id; });
            continue;
        }
        ProjectTaskList restored = *wanted;
        if (shown) {
            const QHash<QUuid, ProjectTask> shownTasks = firstOfEachID(shown->tasks);
            const QHash<QUuid, ProjectTask> madeTasks = inBase ? firstOfEachID(made->tasks) : QHash<QUuid, ProjectTask>();
            for (ProjectTask &task : restored.tasks) {
                const auto now = shownTasks.constFind(task.id);
                if (now == shownTasks.cend()) continue;
                // If the step collapsed a task (target open, base collapsed) and it is still
                // collapsed, it opens again. If the step left it open and the user collapsed it
                // later, it stays collapsed.
                const auto then = madeTasks.constFind(task.id);
                // The step's own collapse, untouched since, is reverted; any other state stays as shown.
                const bool stepCollapsed = then != madeTasks.cend() && then->collapsed != task.collapsed && now->collapsed == then->collapsed;
                if (!stepCollapsed) task.collapsed = now->collapsed;
            }
        }
        replaceOrAppend(current.lists, restored);
    }

    // Gathers the notes that tasks of the remaining lists link to, preserved copies included. The
    // separate list keeps the order of discovery, which a QSet does not.
    QSet<QUuid> linked;
    QList<QUuid> linkedOrder;
    for (const ProjectTaskList &list : std::as_const(current.lists)) {
        for (const ProjectTask &task : list.tasks) {
            if (task.noteID && !linked.contains(*task.noteID)) {
                linked.insert(*task.noteID);
                linkedOrder.push_back(*task.noteID);
            }
        }
    }
    for (const QUuid &noteID : std::as_const(linkedOrder)) {
        if (firstIndexOf(current.notes, noteID) >= 0) continue;
        const auto kept = notesOnEntry.constFind(noteID);
        // A link whose note was already missing on entry is left as it is.
        if (kept == notesOnEntry.cend()) continue;
        ProjectNote note = *kept;
        note.title += suffix; // the same id, so the task's link still finds it
        current.notes.push_back(note);
    }

    revertField(current.selectedNote, target.selectedNote, base.selectedNote);
    revertField(current.selectedList, target.selectedList, base.selectedList);
    revertField(current.lastTab, target.lastTab, base.lastTab);
}

// Known keys tell a shared deletion from a local addition. With local notes A, B, C, known keys A,
// B and a shared value for A alone, B goes, C stays and A takes the shared text.
ProjectContent mergeSharedContent(ProjectContent content, const WorkspaceSyncValues &values, const WorkspaceSyncKeys &knownKeys,
                                  const QUuid &sharedProject)
{
    // Indexed before the removals below, since the dates and collapsed states of removed items are
    // read back from here.
    const QHash<QUuid, ProjectNote> localNotes = firstOfEachID(content.notes);
    const QHash<QUuid, ProjectTaskList> localLists = firstOfEachID(content.lists);

    QSet<QUuid> knownNotes;
    QSet<QUuid> knownLists;
    for (const WorkspaceSyncKey &key : knownKeys) {
        if (key.project != sharedProject || !key.item) continue;
        (key.kind == WorkspaceSyncKey::Kind::note ? knownNotes : knownLists).insert(*key.item);
    }
    content.notes.removeIf([&knownNotes](const ProjectNote &note) { return knownNotes.contains(note.id); });
    content.lists.removeIf([&knownLists](const ProjectTaskList &list) { return knownLists.contains(list.id); });

    // One reading of the clock, so everything new in this merge gets the same date.
    const ContentDate now = ContentDate::now();
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (entry.key().project != sharedProject) continue;
        if (const auto *shared = std::get_if<SharedWorkspaceList>(&entry.value().payload)) {
            ProjectTaskList list = shared->value;
            const auto local = localLists.constFind(list.id);
            const QHash<QUuid, ProjectTask> localTasks = local != localLists.cend() ? firstOfEachID(local->tasks) : QHash<QUuid, ProjectTask>();
            list.modified = local != localLists.cend() ? local->modified : now;
            for (ProjectTask &task : list.tasks) {
                const auto localTask = localTasks.constFind(task.id);
                task.collapsed = localTask != localTasks.cend() && localTask->collapsed;
                task.modified = localTask != localTasks.cend() ? localTask->modified : now;
            }
            // Also clears a local list of this id that was not among the known keys, so the shared
            // one does not become a duplicate.
            content.lists.removeIf([&list](const ProjectTaskList &existing) { return existing.id == list.id; });
            content.lists.push_back(std::move(list));
        } else if (const auto *sharedNote = std::get_if<SharedWorkspaceNote>(&entry.value().payload)) {
            ProjectNote note = sharedNote->value;
            const auto local = localNotes.constFind(note.id);
            note.modified = local != localNotes.cend() ? local->modified : now;
            content.notes.removeIf([&note](const ProjectNote &existing) { return existing.id == note.id; });
            content.notes.push_back(std::move(note));
        }
    }
    // Shared items were appended after the local ones; ordering by id makes the result independent
    // of that. The sort is stable, so items with equal ids keep their order and the first still
    // stands for the id.
    sortByIDText(content.notes);
    sortByIDText(content.lists);
    return content;
}

} // namespace orvane
