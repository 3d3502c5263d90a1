#pragma once
// What workspace sync shares of notes and task lists: keys of shared items and their values. Shared
// notes and lists carry no dates or collapse states of their own (see syncNormalized); the notes model
// keeps its local ones when it applies them.
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <optional>
#include <variant>

namespace orvane {

struct WorkspaceSyncKey {
    enum class Kind { note, list };

    Kind kind = Kind::note;
    std::optional<QUuid> project; // the shared project
    std::optional<QUuid> item;    // the note or list

    bool operator==(const WorkspaceSyncKey &) const = default;
};

size_t qHash(const WorkspaceSyncKey &key, size_t seed = 0) noexcept;

struct SharedWorkspaceNote {
    ProjectNote value;
    bool operator==(const SharedWorkspaceNote &) const = default;
};

struct SharedWorkspaceList {
    ProjectTaskList value;
    bool operator==(const SharedWorkspaceList &) const = default;
};

struct WorkspaceSyncValue {
    std::variant<SharedWorkspaceNote, SharedWorkspaceList> payload;

    static WorkspaceSyncValue note(ProjectNote value) { return {SharedWorkspaceNote{std::move(value)}}; }
    static WorkspaceSyncValue list(ProjectTaskList value) { return {SharedWorkspaceList{std::move(value)}}; }

    bool operator==(const WorkspaceSyncValue &) const = default;
};

using WorkspaceSyncValues = QHash<WorkspaceSyncKey, WorkspaceSyncValue>;
using WorkspaceSyncKeys = QSet<WorkspaceSyncKey>;

// The list with its and its tasks' modification dates at the distant past and every task expanded: two
// lists compare equal this way when they differ only in what sync does not share.
ProjectTaskList syncNormalized(ProjectTaskList list);

} // namespace orvane
