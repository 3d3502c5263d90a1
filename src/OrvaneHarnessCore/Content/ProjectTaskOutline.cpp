// Editing the outline of a task list: every operation works on the list's current tasks and leaves the
// list unchanged when an id is unknown or the edit is not allowed.
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QHash>

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// Finds deleted tasks too; -1 when no task has the id.
qsizetype firstTaskIndex(const QList<ProjectTask> &tasks, const QUuid &id)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks.at(i).id == id) return i;
    }
    return -1;
}

// Passes over deleted tasks, even one that has the id and stands earlier in the list.
qsizetype firstLiveTaskIndex(const QList<ProjectTask> &tasks, const QUuid &id)
{
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (tasks.at(i).id == id && tasks.at(i).isLive()) return i;
    }
    return -1;
}

QList<QUuid> taskIDsOf(const QList<ProjectTask> &tasks)
{
    QList<QUuid> ids;
    ids.reserve(tasks.size());
    for (const ProjectTask &task : tasks) ids.push_back(task.id);
    return ids;
}

} // namespace

// Scans all tasks and returns sorted copies, so the result stays as it was while the caller edits
// the list. No parent matches the top-level tasks.
QList<ProjectTask> ProjectTaskList::children(const std::optional<QUuid> &parent) const
{
    QList<ProjectTask> result;
    for (const ProjectTask &task : tasks) {
        if (task.isLive() && task.parentID == parent) result.push_back(task);
    }
    std::sort(result.begin(), result.end(), [](const ProjectTask &a, const ProjectTask &b) { return a.precedes(b); });
    return result;
}

// One pass files every task under its parent, so a deep chain costs as much as a flat list.
QSet<QUuid> ProjectTaskList::descendantIDs(const QUuid &id) const
{
    QHash<QUuid, QList<QUuid>> childIDs;
    for (const ProjectTask &task : tasks) {
        if (task.parentID) childIDs[*task.parentID].push_back(task.id);
    }
    // The starting id is in the result even if no task has it, and deleted tasks are followed like
    // live ones. The set also ends the walk when parent links form a loop.
    QSet<QUuid> found{id};
    std::vector<QUuid> stack{id};
    while (!stack.empty()) {
        const QUuid current = stack.back();
        stack.pop_back();
        const auto below = childIDs.constFind(current);
        if (below == childIDs.cend()) continue;
        for (const QUuid &child : *below) {
            if (found.contains(child)) continue;
            found.insert(child);
            stack.push_back(child);
        }
    }
    return found;
}

// Gives each listed task its place in the order as its position. An id no task has is skipped but
// still uses up its place.
void ProjectTaskList::renumber(const QList<QUuid> &order)
{
    QHash<QUuid, qsizetype> first;
    // Runs backwards so that the first task of a repeated id is inserted last and wins, matching
    // firstTaskIndex.
    for (qsizetype i = tasks.size() - 1; i >= 0; --i) first.insert(tasks.at(i).id, i);
    const ContentDate now = ContentDate::now();
    for (qsizetype position = 0; position < order.size(); ++position) {
        const auto found = first.constFind(order.at(position));
        if (found == first.cend()) continue;
        ProjectTask &task = tasks[*found];
        // Tasks already in place keep their modified date, so an edit marks only those it really
        // shifts.
        if (task.position == position) continue;
        task.position = position;
        task.modified = now;
    }
}

// Adds right after the anchor, under the anchor's parent. Without a known anchor the task goes to
// the end of the top level; with a deleted anchor, to the end of that anchor's group.
QUuid ProjectTaskList::addTask(const QString &text, const std::optional<QUuid> &anchor)
{
    const qsizetype anchorIndex = anchor ? firstTaskIndex(tasks, *anchor) : -1;
    const std::optional<QUuid> parent = anchorIndex >= 0 ? tasks.at(anchorIndex).parentID : std::nullopt;
    QList<QUuid> siblings = taskIDsOf(children(parent));
    const ProjectTask added = ProjectTask::make(text, parent, 0);
    const qsizetype anchorPlace = anchorIndex >= 0 ? siblings.indexOf(*anchor) : -1;
    siblings.insert(anchorPlace >= 0 ? anchorPlace + 1 : siblings.size(), added.id);
    // Must come before renumber, which finds tasks by id in the list. Adding N after A in A, B, C
    // at 0, 1, 2 moves N from 0 to 1, B to 2 and C to 3, and leaves A untouched.
    tasks.push_back(added);
    renumber(siblings);
    modified = ContentDate::now();
    return added.id;
}

// Every check stands before the first write, so a refused move changes nothing. Without a sibling
// to stand before, the task becomes the last child. The group it leaves is not renumbered: a gap
// there does not alter the order.
void ProjectTaskList::move(const QUuid &task, const std::optional<QUuid> &parent, const std::optional<QUuid> &before)
{
    const qsizetype index = firstLiveTaskIndex(tasks, task);
    if (index < 0) return;
    if (parent) {
        if (firstLiveTaskIndex(tasks, *parent) < 0) return;
        // Putting a task below itself would close a loop of parent links that no walk from the top
        // level reaches.
        if (descendantIDs(task).contains(*parent)) return; // the task itself among them
    }
    if (before == task) return;
    QList<QUuid> siblings = taskIDsOf(children(parent));
    // Taken out first so that the place is counted without it: moving A before C in A, B, C leaves
    // B, C, finds place 1 and gives B, A, C.
    siblings.removeAll(task);
    qsizetype place = siblings.size();
    if (before) {
        place = siblings.indexOf(*before);
        if (place < 0) return;
    }
    siblings.insert(place, task);
    ProjectTask &moved = tasks[index];
    moved.parentID = parent;
    // Set here as well, because renumber leaves the date alone when the position happens to stay
    // the same under the new parent.
    moved.modified = ContentDate::now();
    renumber(siblings);
    modified = ContentDate::now();
}

// Makes the task the last child of the sibling just above it.
void ProjectTaskList::indent(const QUuid &task)
{
    const qsizetype index = firstTaskIndex(tasks, task);
    if (index < 0) return;
    const QList<ProjectTask> siblings = children(tasks.at(index).parentID);
    qsizetype place = -1;
    for (qsizetype i = 0; i < siblings.size(); ++i) {
        if (siblings.at(i).id == task) {
            place = i;
            break;
        }
    }
    // Zero means there is no sibling above to go under; -1 means the task is deleted and so not
    // among the live children.
    if (place <= 0) return;
    const QUuid destination = siblings.at(place - 1).id;
    move(task, destination, std::nullopt);
    // The moved task must be visible under its new parent; expanding is no change of the parent itself.
    const qsizetype destinationIndex = firstTaskIndex(tasks, destination);
    if (destinationIndex >= 0) tasks[destinationIndex].collapsed = false;
}

// Puts the task right after its former parent: with A, B on top and X under A, the result is A, X,
// B. Nothing happens at the top level or under a deleted parent.
void ProjectTaskList::outdent(const QUuid &task)
{
    const qsizetype index = firstTaskIndex(tasks, task);
    if (index < 0 || !tasks.at(index).parentID) return;
    const qsizetype parentIndex = firstTaskIndex(tasks, *tasks.at(index).parentID);
    if (parentIndex < 0) return;
    const ProjectTask parent = tasks.at(parentIndex);
    const QList<ProjectTask> parentSiblings = children(parent.parentID);
    qsizetype place = -1;
    for (qsizetype i = 0; i < parentSiblings.size(); ++i) {
        if (parentSiblings.at(i).id == parent.id) {
            place = i;
            break;
        }
    }
    if (place < 0) return;
    const std::optional<QUuid> before = place + 1 < parentSiblings.size() ? std::optional(parentSiblings.at(place + 1).id) : std::nullopt;
    move(task, parent.parentID, before);
}

// Sets the flag on the whole live subtree, including live tasks below a deleted one. Tasks above
// are not touched, since their completion is summed from what lies below.
void ProjectTaskList::setCompletion(const QUuid &task, bool value)
{
    const QSet<QUuid> targets = descendantIDs(task);
    const ContentDate now = ContentDate::now();
    for (ProjectTask &candidate : tasks) {
        if (!candidate.isLive() || !targets.contains(candidate.id)) continue;
        candidate.completed = value;
        candidate.modified = now;
    }
    modified = now;
}

void ProjectTaskList::deleteTask(const QUuid &task)
{
    const QSet<QUuid> targets = descendantIDs(task);
    // One instant for the whole subtree: restoreTask recognises what was deleted together by this
    // equal date. Tasks deleted earlier keep their own.
    const ContentDate now = ContentDate::now();
    for (ProjectTask &candidate : tasks) {
        if (!candidate.isLive() || !targets.contains(candidate.id)) continue;
        candidate.deleted = now;
        candidate.modified = now;
    }
    modified = now;
}

// Only a task with no text and no children is really erased; others are marked deleted and can be
// restored.
void ProjectTaskList::removeTask(const QUuid &task)
{
    const qsizetype index = firstLiveTaskIndex(tasks, task);
    if (index < 0) return;
    // Deleted children count too, as erasing their parent would leave them with a parent id no
    // task has.
    const bool hasChildren = std::any_of(tasks.cbegin(), tasks.cend(), [&](const ProjectTask &candidate) { return candidate.parentID == task; });
    if (!tasks.at(index).text.isEmpty() || hasChildren) {
        deleteTask(task);
        return;
    }
    // Read before the erasure, after which the index no longer points at this task.
    const std::optional<QUuid> parent = tasks.at(index).parentID;
    tasks.removeIf([&](const ProjectTask &candidate) { return candidate.id == task; });
    renumber(taskIDsOf(children(parent)));
    modified = ContentDate::now();
}

void ProjectTaskList::restoreTask(const QUuid &task)
{
    const qsizetype index = firstTaskIndex(tasks, task);
    if (index < 0 || !tasks.at(index).deleted) return;
    // A copy, since the loop below clears the date it compares with. If a child was deleted at one
    // time and its parent later, restoring the parent leaves the child deleted.
    const ContentDate instant = *tasks.at(index).deleted;
    const QSet<QUuid> subtree = descendantIDs(task);
    const ContentDate now = ContentDate::now();
    for (ProjectTask &candidate : tasks) {
        if (candidate.deleted != instant || !subtree.contains(candidate.id)) continue;
        candidate.deleted.reset();
        candidate.modified = now;
    }
    if (const std::optional<QUuid> parent = tasks.at(index).parentID) {
        const qsizetype parentIndex = firstTaskIndex(tasks, *parent);
        // Under a parent that is still deleted the task would be out of reach from the top, so it
        // moves to the top level.
        if (parentIndex >= 0 && tasks.at(parentIndex).deleted) {
            ProjectTask &restored = tasks[index];
            restored.parentID.reset();
            // The count includes the task itself, by now live and without a parent: beside two
            // others at 0 and 1 it gets 3 and comes last.
            restored.position = std::count_if(tasks.cbegin(), tasks.cend(), [](const ProjectTask &candidate) {
                return candidate.isLive() && !candidate.parentID;
            });
        }
    }
    modified = ContentDate::now();
}

} // namespace orvane
