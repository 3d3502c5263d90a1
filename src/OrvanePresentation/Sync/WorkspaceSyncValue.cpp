/*
 * Hashes sync keys in step with their equality, so an absent id and a present null id give
 * different hash input, and blanks a task list's local fields on a copy.
 */
#include "OrvanePresentation/Sync/WorkspaceSyncValue.h"

namespace orvane {

size_t qHash(const WorkspaceSyncKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.kind), key.project.value_or(QUuid()), key.project.has_value(), key.item.value_or(QUuid()),
                      key.item.has_value());
}

ProjectTaskList syncNormalized(ProjectTaskList list)
{
    list.modified = ContentDate::distantPast();
    for (ProjectTask &task : list.tasks) {
        task.modified = ContentDate::distantPast();
        task.collapsed = false;
    }
    return list;
}

} // namespace orvane
