#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QHash>
#include <QtCore/QList>

#include <optional>
#include <vector>

namespace orvane {

// The outline of one task list: its live tasks grouped under their parents in sibling order, and the
// completion of every task. Built in one pass over the tasks with maps, whatever the outline's depth. A
// live task under a deleted parent is filed under that parent, so no walk from the top reaches it.
class ProjectTaskIndex {
public:
    explicit ProjectTaskIndex(const ProjectTaskList &list);

    // The live children of the parent (none: the top level) in sibling order; empty for an unknown id.
    const QList<ProjectTask> &children(const std::optional<QUuid> &parent) const;
    // 0 of 0 for an id no task has.
    ProjectTaskCompletion completion(const QUuid &task) const;

    // How many parents (the top level counting as one) have live children.
    qsizetype groupCount() const;
    // How many completions the index holds: one per task id.
    qsizetype completionCount() const { return qsizetype(m_completions.size()); }

private:
    // Every task id has a slot, in the order the ids first appear.
    QHash<QUuid, qsizetype> m_slots;
    std::vector<ProjectTaskCompletion> m_completions;
    std::vector<QList<ProjectTask>> m_groups; // by the parent's slot
    QHash<QUuid, QList<ProjectTask>> m_orphans; // under parent ids no task has
    QList<ProjectTask> m_topLevel;
};

} // namespace orvane
