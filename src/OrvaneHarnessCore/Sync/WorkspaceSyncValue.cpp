/*
 * Turns workspace sync keys and values into sync JSON and back, and defines the equality, hashing
 * and normalization that decide when two of them count as the same. One table of names ties the
 * key kinds, the alternatives of the value's variant and the JSON case names together by position.
 * Writers append to a string the caller owns and nest by handing that string on; readers take
 * parsed JSON and fail on the first member that is missing or malformed. Optional members are left
 * out when absent, and both directions rely on this.
 */
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"

#include <array>
#include <cmath>

namespace orvane {

namespace {

// Position is the contract: entry i names Kind(i) and the variant alternative with index i, so 3
// is "fontSize", Kind::fontSize and double. Reordering one of the three alone would file payloads
// under another kind's name, and renaming an entry makes JSON written earlier unreadable.
constexpr std::array<const char *, 8> syncKindNames{"project", "note", "list", "fontSize", "wrapConsole", "claude", "runSelection", "sentry"};

// A shared note or list inside its value's "value": the content store's own form, read strictly.
template <typename Content>
Content syncContentFromJson(const nlohmann::json &json)
{
    try {
        return contentFromJson<Content>(json);
    } catch (const ContentVaultError &) {
        // Translated so that callers meet the sync decoder's own error type here; exceptions other
        // than ContentVaultError pass through unchanged.
        syncjson::fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("The shared note or task list does not read."));
    }
}

} // namespace

// All four texts must match. The hash below has to follow whatever this treats as equal.
bool SharedSentryAssociation::operator==(const SharedSentryAssociation &other) const
{
    return sharedTextEqual(userID, other.userID) && sharedTextEqual(regionHost, other.regionHost) &&
           sharedTextEqual(organizationID, other.organizationID) && sharedTextEqual(projectID, other.projectID);
}

size_t qHash(const SharedSentryAssociation &association, size_t seed) noexcept
{
    // Composed first so that canonically equivalent spellings hash alike: "e" followed by U+0301
    // and the single U+00E9 both enter the hash as U+00E9. Hashing the raw text would let equal
    // associations land in different buckets of a set.
    const auto composed = [](const QString &text) { return text.normalized(QString::NormalizationForm_C); };
    return qHashMulti(seed, composed(association.userID), composed(association.regionHost), composed(association.organizationID),
                      composed(association.projectID));
}

bool SharedWorkspaceProject::operator==(const SharedWorkspaceProject &other) const
{
    // Only the two names go through sharedTextEqual; the ids, the redirect and the computer use
    // their own ==, so an absent redirect differs from a present one.
    return id == other.id && sharedTextEqual(name, other.name) && sharedTextEqual(containerName, other.containerName) &&
           redirectTo == other.redirectTo && computer == other.computer;
}

bool SharedClaudeSetup::operator==(const SharedClaudeSetup &other) const
{
    return enabled == other.enabled && sharedTextEqual(name, other.name);
}

QString WorkspaceSyncKey::rawValue(Kind kind) { return QString::fromLatin1(syncKindNames[size_t(kind)]); }

std::optional<WorkspaceSyncKey::Kind> WorkspaceSyncKey::kindFromRawValue(QStringView text)
{
    // The match is exact and case-sensitive: "fontSize" gives Kind(3), "fontsize" gives nothing.
    for (size_t i = 0; i < syncKindNames.size(); ++i)
        if (text == QLatin1String(syncKindNames[i])) return Kind(i);
    return std::nullopt;
}

QString WorkspaceSyncKey::identifier() const
{
    QString text = rawValue(kind);
    // Both colons are written even when an id is absent, so a key with only a project ("note:id:")
    // cannot read the same as one with only an item ("note::id").
    text += QLatin1Char(':');
    if (project) text += contentIdText(*project);
    text += QLatin1Char(':');
    if (item) text += contentIdText(*item);
    return text;
}

size_t qHash(const WorkspaceSyncKey &key, size_t seed) noexcept
{
    // The has_value flags tell an absent id from a present null one, which value_or alone would
    // hash alike although the keys compare unequal.
    return qHashMulti(seed, int(key.kind), key.project.value_or(QUuid()), key.project.has_value(), key.item.value_or(QUuid()),
                      key.item.has_value());
}

ProjectNote syncNormalized(ProjectNote note)
{
    note.modified = ContentDate::distantPast();
    return note;
}

ProjectTaskList syncNormalized(ProjectTaskList list)
{
    list.modified = ContentDate::distantPast();
    // Identity, order and the other fields of the tasks stay as they are, so lists that differ in
    // those still compare unequal.
    for (ProjectTask &task : list.tasks) {
        task.modified = ContentDate::distantPast();
        task.collapsed = false;
    }
    return list;
}

void appendSyncJson(std::string &out, const SharedWorkspaceProject &project)
{
    syncjson::ObjectWriter object(out);
    object.uuid("id", project.id);
    object.text("name", project.name);
    object.text("containerName", project.containerName);
    if (project.redirectTo) object.uuid("redirectTo", *project.redirectTo);
    if (project.computer) object.text("computer", *project.computer);
}

void appendSyncJson(std::string &out, const SharedSentryAssociation &association)
{
    syncjson::ObjectWriter object(out);
    object.text("userID", association.userID);
    object.text("regionHost", association.regionHost);
    object.text("organizationID", association.organizationID);
    object.text("projectID", association.projectID);
}

void appendSyncJson(std::string &out, const SharedClaudeSetup &setup)
{
    syncjson::ObjectWriter object(out);
    object.boolean("enabled", setup.enabled);
    object.text("name", setup.name);
}

void appendSyncJson(std::string &out, const SharedRunSelection &selection)
{
    syncjson::ObjectWriter object(out);
    object.text("target", selection.target);
    object.text("scheme", selection.scheme);
    object.text("configuration", selection.configuration);
}

void appendSyncJson(std::string &out, const WorkspaceSyncKey &key)
{
    syncjson::ObjectWriter object(out);
    // The name is appended without escaping, which holds only while the table's names are plain
    // ASCII letters.
    object.key("kind").append("\"").append(syncKindNames[size_t(key.kind)]).append("\"");
    if (key.project) object.uuid("project", *key.project);
    if (key.item) object.uuid("item", *key.item);
}

void appendSyncJson(std::string &out, const WorkspaceSyncValue &value)
{
    syncjson::ObjectWriter outer(out);
    std::string &into = outer.key(syncKindNames[value.payload.index()]);
    // No brace is closed by hand: inner is declared after outer and so goes out of scope first,
    // which gives the nesting its order. A true wrapConsole becomes {"wrapConsole":{"_0":true}}.
    syncjson::ObjectWriter inner(into);
    std::string &payload = inner.key("_0");
    std::visit(
        [&payload](const auto &held) {
            using Held = std::decay_t<decltype(held)>;
            // The branches test exact types, so a bool is never written as a number.
            if constexpr (std::is_same_v<Held, double>) {
                syncjson::appendNumber(payload, held);
            } else if constexpr (std::is_same_v<Held, bool>) {
                payload.append(held ? "true" : "false");
            } else if constexpr (std::is_same_v<Held, SharedWorkspaceNote> || std::is_same_v<Held, SharedWorkspaceList>) {
                // Notes and lists carry one more level, {"note":{"_0":{"value":...}}}, which the
                // reader unwraps again.
                syncjson::ObjectWriter wrapper(payload);
                appendContentJson(wrapper.key("value"), held.value);
            } else if constexpr (std::is_same_v<Held, QList<SharedSentryAssociation>>) {
                payload.push_back('[');
                for (qsizetype i = 0; i < held.size(); ++i) {
                    // The comma goes before every element but the first; an empty list becomes [].
                    if (i) payload.push_back(',');
                    appendSyncJson(payload, held[i]);
                }
                payload.push_back(']');
            } else {
                // Projects, Claude setups and run selections find their writer by overload; a new
                // alternative without one does not compile.
                appendSyncJson(payload, held);
            }
        },
        value.payload);
}

SharedWorkspaceProject sharedWorkspaceProjectFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    SharedWorkspaceProject project;
    project.id = uuid(required(json, "id"));
    project.name = text(required(json, "name"));
    project.containerName = text(required(json, "containerName"));
    if (const Json *target = optional(json, "redirectTo")) project.redirectTo = uuid(*target);
    if (const Json *computer = optional(json, "computer")) project.computer = text(*computer);
    return project;
}

SharedSentryAssociation sharedSentryAssociationFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    return SharedSentryAssociation{text(required(json, "userID")), text(required(json, "regionHost")), text(required(json, "organizationID")),
                                   text(required(json, "projectID"))};
}

WorkspaceSyncKey workspaceSyncKeyFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    WorkspaceSyncKey key;
    const std::optional<WorkspaceSyncKey::Kind> kind = WorkspaceSyncKey::kindFromRawValue(text(required(json, "kind")));
    // A default key already says note, so an unknown name has to fail here and not pass for a
    // kind.
    if (!kind) fail(SyncDecodingError::Kind::dataCorrupted, QStringLiteral("Cannot initialize Kind from invalid String value."));
    key.kind = *kind;
    if (const Json *project = optional(json, "project")) key.project = uuid(*project);
    if (const Json *item = optional(json, "item")) key.item = uuid(*item);
    return key;
}

WorkspaceSyncValue workspaceSyncValueFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    const Json &outer = object(json);
    std::optional<size_t> found;
    int cases = 0;
    for (size_t i = 0; i < syncKindNames.size(); ++i) {
        // Only known names are counted, and other members are ignored. {"note":...,"list":...}
        // counts 2 and an object with no known name counts 0; both fail below. A count of 1
        // guarantees that found is set.
        if (outer.contains(syncKindNames[i])) {
            found = i;
            ++cases;
        }
    }
    if (cases != 1) fail(SyncDecodingError::Kind::typeMismatch, QStringLiteral("Invalid number of keys found, expected one."));
    const Json &payload = required(outer[syncKindNames[*found]], "_0");
    // The table index becomes the kind directly, by the same shared order the writer uses.
    switch (WorkspaceSyncKey::Kind(*found)) {
    case WorkspaceSyncKey::Kind::project:
        return WorkspaceSyncValue::project(sharedWorkspaceProjectFromJson(payload));
    case WorkspaceSyncKey::Kind::note:
        return WorkspaceSyncValue::note(syncContentFromJson<ProjectNote>(required(payload, "value")));
    case WorkspaceSyncKey::Kind::list:
        return WorkspaceSyncValue::list(syncContentFromJson<ProjectTaskList>(required(payload, "value")));
    case WorkspaceSyncKey::Kind::fontSize:
        return WorkspaceSyncValue::fontSize(number(payload));
    case WorkspaceSyncKey::Kind::wrapConsole:
        return WorkspaceSyncValue::wrapConsole(boolean(payload));
    case WorkspaceSyncKey::Kind::claude:
        return WorkspaceSyncValue::claude(SharedClaudeSetup{boolean(required(payload, "enabled")), text(required(payload, "name"))});
    case WorkspaceSyncKey::Kind::runSelection:
        return WorkspaceSyncValue::runSelection(
            SharedRunSelection{text(required(payload, "target")), text(required(payload, "scheme")), text(required(payload, "configuration"))});
    case WorkspaceSyncKey::Kind::sentry: {
        QList<SharedSentryAssociation> associations;
        // Order and duplicates are kept, since values compare their associations in order.
        for (const Json &item : array(payload)) associations.append(sharedSentryAssociationFromJson(item));
        return WorkspaceSyncValue::sentry(std::move(associations));
    }
    }
    // Each kind returns above. A new kind needs its own case, because reaching this line is
    // undefined behaviour.
    Q_UNREACHABLE();
}

} // namespace orvane
