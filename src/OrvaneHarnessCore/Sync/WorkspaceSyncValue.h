#pragma once
// The values workspace sync shares between the user's machines and the keys they are shared under.
// Shared notes and lists carry no dates or collapse states of their own (see syncNormalized): the notes
// model keeps its local ones when it applies them.
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Sync/SharedClaudeSetup.h"
#include "OrvaneHarnessCore/Sync/SharedRunSelection.h"
#include "OrvaneHarnessCore/Sync/SharedSentryAssociation.h"
#include "OrvaneHarnessCore/Sync/SharedWorkspaceProject.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <variant>

namespace orvane {

// One shared item: its kind, the shared project it belongs to and, for notes and lists, its own id.
struct WorkspaceSyncKey {
    // In this order; the raw values are the names.
    enum class Kind { project, note, list, fontSize, wrapConsole, claude, runSelection, sentry };

    Kind kind = Kind::note;
    std::optional<QUuid> project;
    std::optional<QUuid> item;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(QStringView text);

    // The raw value, ":", the project id, ":", the item id; an absent id is empty ("fontSize::").
    QString identifier() const;
    // The workspace-wide preferences: font size and console wrapping.
    bool isPreference() const { return kind == Kind::fontSize || kind == Kind::wrapConsole; }
    // The same key under another project id.
    WorkspaceSyncKey withProject(const QUuid &id) const { return WorkspaceSyncKey{kind, id, item}; }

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

// Any shared value; the alternatives are in the order of the key kinds, whose raw values name them in JSON.
struct WorkspaceSyncValue {
    using Payload = std::variant<SharedWorkspaceProject, SharedWorkspaceNote, SharedWorkspaceList, double, bool, SharedClaudeSetup,
                                 SharedRunSelection, QList<SharedSentryAssociation>>;
    Payload payload;

    static WorkspaceSyncValue project(SharedWorkspaceProject value) { return {std::move(value)}; }
    static WorkspaceSyncValue note(ProjectNote value) { return {SharedWorkspaceNote{std::move(value)}}; }
    static WorkspaceSyncValue list(ProjectTaskList value) { return {SharedWorkspaceList{std::move(value)}}; }
    static WorkspaceSyncValue fontSize(double points) { return {points}; }
    static WorkspaceSyncValue wrapConsole(bool wrap) { return {wrap}; }
    static WorkspaceSyncValue claude(SharedClaudeSetup value) { return {std::move(value)}; }
    static WorkspaceSyncValue runSelection(SharedRunSelection value) { return {std::move(value)}; }
    static WorkspaceSyncValue sentry(QList<SharedSentryAssociation> value) { return {std::move(value)}; }

    // The key kind of the same name.
    WorkspaceSyncKey::Kind kind() const { return WorkspaceSyncKey::Kind(payload.index()); }

    // Same case and equal payloads; font sizes as doubles, associations in order.
    bool operator==(const WorkspaceSyncValue &) const = default;
};

using WorkspaceSyncValues = QHash<WorkspaceSyncKey, WorkspaceSyncValue>;
using WorkspaceSyncKeys = QSet<WorkspaceSyncKey>;

// The note with its modification date at the distant past.
ProjectNote syncNormalized(ProjectNote note);
// The list with its and its tasks' modification dates at the distant past and every task expanded: two
// lists compare equal this way when they differ only in what sync does not share.
ProjectTaskList syncNormalized(ProjectTaskList list);

// Sync JSON of the keys and values; reading throws SyncDecodingError.
void appendSyncJson(std::string &out, const SharedWorkspaceProject &project);
void appendSyncJson(std::string &out, const SharedClaudeSetup &setup);
void appendSyncJson(std::string &out, const SharedRunSelection &selection);
void appendSyncJson(std::string &out, const WorkspaceSyncKey &key);
// {"case":{"_0":payload}}; a font size that is not finite cannot be written (UserError).
void appendSyncJson(std::string &out, const WorkspaceSyncValue &value);

SharedWorkspaceProject sharedWorkspaceProjectFromJson(const nlohmann::json &json);
WorkspaceSyncKey workspaceSyncKeyFromJson(const nlohmann::json &json);
// Exactly one case member, else typeMismatch "Invalid number of keys found, expected one.".
WorkspaceSyncValue workspaceSyncValueFromJson(const nlohmann::json &json);

} // namespace orvane
