#include "OrvanePresentation/Remote/RemoteWireJson.h"

#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"
#include "Platform/JsonNesting.h"
#include "Platform/JsonQt.h"

#include <cctype>
#include <limits>

namespace orvane {

namespace {

using Json = nlohmann::json;

constexpr int remoteNestingLimit = 64;

[[noreturn]] void wireFail(const QString &detail) { throw RemoteDecodingError(detail); }

const Json &wireObject(const Json &j)
{
    if (!j.is_object()) wireFail(QStringLiteral("Expected an object but found %1.").arg(QLatin1String(j.type_name())));
    return j;
}

const Json *wireOptional(const Json &j, const char *key)
{
    const Json &object = wireObject(j);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

const Json &wireRequired(const Json &j, const char *key)
{
    const Json *value = wireOptional(j, key);
    if (!value) wireFail(QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
    return *value;
}

QString wireText(const Json &v)
{
    if (!v.is_string()) wireFail(QStringLiteral("Expected a string but found %1.").arg(QLatin1String(v.type_name())));
    return QString::fromStdString(v.get_ref<const std::string &>());
}

bool wireBool(const Json &v)
{
    if (!v.is_boolean()) wireFail(QStringLiteral("Expected a Boolean but found %1.").arg(QLatin1String(v.type_name())));
    return v.get<bool>();
}

std::int64_t wireInteger(const Json &v)
{
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        wireFail(QStringLiteral("The number does not fit a signed 64-bit integer."));
    if (!v.is_number_integer()) wireFail(QStringLiteral("Expected a whole number but found %1.").arg(QLatin1String(v.type_name())));
    return v.get<std::int64_t>();
}

// Only the plain 8-4-4-4-12 form, in either case, read straight from the UTF-8 text.
QUuid wireUuid(const Json &v)
{
    if (!v.is_string()) wireFail(QStringLiteral("Expected a string but found %1.").arg(QLatin1String(v.type_name())));
    const std::string &text = v.get_ref<const std::string &>();
    bool plain = text.size() == 36;
    for (std::size_t i = 0; plain && i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        plain = dash ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    }
    if (!plain) wireFail(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return QUuid::fromString(QLatin1String(text.data(), qsizetype(text.size())));
}

QStringList wireTextList(const Json &v)
{
    if (!v.is_array()) wireFail(QStringLiteral("Expected an array but found %1.").arg(QLatin1String(v.type_name())));
    QStringList list;
    list.reserve(qsizetype(v.size()));
    for (const Json &e : v) list.append(wireText(e));
    return list;
}

template <typename T>
QList<T> wireList(const Json &v)
{
    if (!v.is_array()) wireFail(QStringLiteral("Expected an array but found %1.").arg(QLatin1String(v.type_name())));
    QList<T> list;
    list.reserve(qsizetype(v.size()));
    for (const Json &e : v) list.append(e.get<T>());
    return list;
}

template <typename T>
Json wireArray(const QList<T> &list)
{
    Json array = Json::array();
    array.get_ref<Json::array_t &>().reserve(size_t(list.size()));
    for (const T &e : list) array.push_back(Json(e));
    return array;
}

std::optional<QString> wireOptText(const Json &j, const char *key)
{
    const Json *v = wireOptional(j, key);
    return v ? std::optional(wireText(*v)) : std::nullopt;
}

std::optional<QUuid> wireOptUuid(const Json &j, const char *key)
{
    const Json *v = wireOptional(j, key);
    return v ? std::optional(wireUuid(*v)) : std::nullopt;
}

std::optional<bool> wireOptBool(const Json &j, const char *key)
{
    const Json *v = wireOptional(j, key);
    return v ? std::optional(wireBool(*v)) : std::nullopt;
}

template <typename T>
std::optional<T> wireOptValue(const Json &j, const char *key)
{
    const Json *v = wireOptional(j, key);
    return v ? std::optional(v->get<T>()) : std::nullopt;
}

// The upper-case 8-4-4-4-12 text, written without the intermediate texts of QUuid::toString.
Json wireUuidJson(const QUuid &id)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    std::string text;
    text.reserve(36);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[(uchar(bytes[i]) >> 4) & 0xF]);
        text.push_back(hex[uchar(bytes[i]) & 0xF]);
    }
    return text;
}

// Text as its UTF-8 JSON string; ASCII text is copied directly, without an intermediate array.
Json wireString(const QString &text)
{
    std::string out(std::size_t(text.size()), '\0');
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (units[i].unicode() >= 0x80) return text.toStdString();
        out[std::size_t(i)] = char(units[i].unicode());
    }
    return out;
}

// An object's members put straight into its map: an initializer list copies every value through
// temporary arrays, which dominates the encoding of a large snapshot.
class WireObject {
public:
    explicit WireObject(Json &j) : m_members((j = Json::object()).get_ref<Json::object_t &>()) {}
    WireObject &put(const char *key, Json value)
    {
        m_members.insert_or_assign(key, std::move(value));
        return *this;
    }

private:
    Json::object_t &m_members;
};

void wirePutText(Json &j, const char *key, const std::optional<QString> &value)
{
    if (value) j[key] = wireString(*value);
}

void wirePutUuid(Json &j, const char *key, const std::optional<QUuid> &value)
{
    if (value) j[key] = wireUuidJson(*value);
}

template <typename T>
void wirePutValue(Json &j, const char *key, const std::optional<T> &value)
{
    if (value) j[key] = *value;
}

Json wireContentJson(const ProjectContent &content)
{
    std::string text;
    appendContentJson(text, content);
    return Json::parse(text);
}

Json wireSharedProjectJson(const SharedWorkspaceProject &project)
{
    std::string text;
    appendSyncJson(text, project);
    return Json::parse(text);
}

} // namespace

void to_json(Json &j, const RemoteTerminalRequest &request)
{
    j = Json::object();
    wirePutUuid(j, "projectID", request.projectID);
    wirePutUuid(j, "tabID", request.tabID);
    wirePutValue(j, "profile", request.profile);
    wirePutText(j, "directory", request.directory);
    wirePutValue(j, "newConversation", request.newConversation);
    wirePutValue(j, "conversation", request.conversation);
}

void from_json(const Json &j, RemoteTerminalRequest &request)
{
    RemoteTerminalRequest read;
    read.projectID = wireOptUuid(j, "projectID");
    read.tabID = wireOptUuid(j, "tabID");
    read.profile = wireOptValue<TerminalProfile>(j, "profile");
    read.directory = wireOptText(j, "directory");
    read.newConversation = wireOptBool(j, "newConversation");
    read.conversation = wireOptValue<TerminalConversation>(j, "conversation");
    request = std::move(read);
}

void to_json(Json &j, const RemoteTerminalPhase &phase)
{
    j = Json::object();
    j["id"] = wireUuidJson(phase.id);
    j["state"] = wireString(phase.state);
    if (phase.code) j["code"] = *phase.code;
    wirePutText(j, "message", phase.message);
}

void from_json(const Json &j, RemoteTerminalPhase &phase)
{
    RemoteTerminalPhase read;
    read.id = wireUuid(wireRequired(j, "id"));
    read.state = wireText(wireRequired(j, "state"));
    if (const Json *code = wireOptional(j, "code")) {
        const std::int64_t value = wireInteger(*code);
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            wireFail(QStringLiteral("The exit code does not fit a signed 32-bit integer."));
        read.code = std::int32_t(value);
    }
    read.message = wireOptText(j, "message");
    phase = std::move(read);
}

void to_json(Json &j, const RemoteClaudeSetup &setup)
{
    j = Json::object();
    j["projectID"] = wireUuidJson(setup.projectID);
    j["setup"] = setup.setup;
}

void from_json(const Json &j, RemoteClaudeSetup &setup)
{
    RemoteClaudeSetup read;
    read.projectID = wireUuid(wireRequired(j, "projectID"));
    read.setup = wireRequired(j, "setup").get<ClaudeProjectSetup>();
    setup = std::move(read);
}

void to_json(Json &j, const RemoteDirectoryEntry &entry)
{
    WireObject(j).put("name", wireString(entry.name)).put("path", wireString(entry.path)).put("isDirectory", entry.isDirectory);
}

void from_json(const Json &j, RemoteDirectoryEntry &entry)
{
    entry = RemoteDirectoryEntry{wireText(wireRequired(j, "name")), wireText(wireRequired(j, "path")), wireBool(wireRequired(j, "isDirectory"))};
}

void to_json(Json &j, const RemoteDirectoryListing &listing)
{
    j = Json::object();
    j["path"] = wireString(listing.path);
    wirePutText(j, "parent", listing.parent);
    j["entries"] = wireArray(listing.entries);
    wirePutText(j, "issue", listing.issue);
    j["truncated"] = listing.truncated;
}

void from_json(const Json &j, RemoteDirectoryListing &listing)
{
    RemoteDirectoryListing read;
    read.path = wireText(wireRequired(j, "path"));
    read.parent = wireOptText(j, "parent");
    read.entries = wireList<RemoteDirectoryEntry>(wireRequired(j, "entries"));
    read.issue = wireOptText(j, "issue");
    read.truncated = wireBool(wireRequired(j, "truncated"));
    listing = std::move(read);
}

void to_json(Json &j, const RemoteGitFlags &flags)
{
    j = Json::object();
    j["staged"] = flags.staged;
    j["includeUntracked"] = flags.includeUntracked;
    j["pullMode"] = wireString(flags.pullMode);
    j["reference"] = wireString(flags.reference);
    j["historyQuery"] = wireString(flags.historyQuery);
    wirePutText(j, "expectedRoot", flags.expectedRoot);
    wirePutText(j, "expectedHead", flags.expectedHead);
    wirePutText(j, "expectedIndex", flags.expectedIndex);
    wirePutText(j, "expectedDiff", flags.expectedDiff);
}

void from_json(const Json &j, RemoteGitFlags &flags)
{
    RemoteGitFlags read;
    read.staged = wireBool(wireRequired(j, "staged"));
    read.includeUntracked = wireBool(wireRequired(j, "includeUntracked"));
    read.pullMode = wireText(wireRequired(j, "pullMode"));
    read.reference = wireText(wireRequired(j, "reference"));
    read.historyQuery = wireText(wireRequired(j, "historyQuery"));
    read.expectedRoot = wireOptText(j, "expectedRoot");
    read.expectedHead = wireOptText(j, "expectedHead");
    read.expectedIndex = wireOptText(j, "expectedIndex");
    read.expectedDiff = wireOptText(j, "expectedDiff");
    flags = std::move(read);
}

void to_json(Json &j, const RemoteGitArguments &arguments)
{
    j = Json::object();
    j["projectID"] = wireUuidJson(arguments.projectID);
    j["operation"] = wireString(arguments.operation);
    j["paths"] = arguments.paths;
    j["message"] = wireString(arguments.message);
    j["branch"] = wireString(arguments.branch);
    j["remote"] = wireString(arguments.remote);
    j["flags"] = arguments.flags;
}

void from_json(const Json &j, RemoteGitArguments &arguments)
{
    RemoteGitArguments read;
    read.projectID = wireUuid(wireRequired(j, "projectID"));
    read.operation = wireText(wireRequired(j, "operation"));
    read.paths = wireTextList(wireRequired(j, "paths"));
    read.message = wireText(wireRequired(j, "message"));
    read.branch = wireText(wireRequired(j, "branch"));
    read.remote = wireText(wireRequired(j, "remote"));
    read.flags = wireRequired(j, "flags").get<RemoteGitFlags>();
    arguments = std::move(read);
}

void to_json(Json &j, const RemoteGitResult &result)
{
    j = Json::object();
    j["projectID"] = wireUuidJson(result.projectID);
    j["operation"] = wireString(result.operation);
    wirePutValue(j, "snapshot", result.snapshot);
    j["text"] = wireString(result.text);
    wirePutText(j, "error", result.error);
    j["truncated"] = result.truncated;
    wirePutText(j, "diffIdentity", result.diffIdentity);
}

void from_json(const Json &j, RemoteGitResult &result)
{
    RemoteGitResult read;
    read.projectID = wireUuid(wireRequired(j, "projectID"));
    read.operation = wireText(wireRequired(j, "operation"));
    read.snapshot = wireOptValue<GitSnapshot>(j, "snapshot");
    read.text = wireText(wireRequired(j, "text"));
    read.error = wireOptText(j, "error");
    read.truncated = wireBool(wireRequired(j, "truncated"));
    read.diffIdentity = wireOptText(j, "diffIdentity");
    result = std::move(read);
}

void to_json(Json &j, const RemoteArtifactResult &result)
{
    j = Json::object();
    j["sessionID"] = wireString(result.sessionID);
    j["action"] = wireString(result.action);
    wirePutText(j, "path", result.path);
    wirePutText(j, "text", result.text);
    j["issues"] = result.issues;
    j["message"] = wireString(result.message);
}

void from_json(const Json &j, RemoteArtifactResult &result)
{
    RemoteArtifactResult read;
    read.sessionID = wireText(wireRequired(j, "sessionID"));
    read.action = wireText(wireRequired(j, "action"));
    read.path = wireOptText(j, "path");
    read.text = wireOptText(j, "text");
    read.issues = wireTextList(wireRequired(j, "issues"));
    read.message = wireText(wireRequired(j, "message"));
    result = std::move(read);
}

void to_json(Json &j, const RemoteActionBody &body)
{
    j = Json::object();
    wirePutUuid(j, "projectID", body.projectID);
    wirePutText(j, "value", body.value);
    wirePutValue(j, "git", body.git);
    if (body.content) j["content"] = wireContentJson(*body.content);
    wirePutValue(j, "terminal", body.terminal);
    wirePutUuid(j, "tab", body.tab);
    wirePutValue(j, "columns", body.columns);
    wirePutValue(j, "rows", body.rows);
    wirePutValue(j, "claude", body.claude);
    wirePutValue(j, "enabled", body.enabled);
}

void from_json(const Json &j, RemoteActionBody &body)
{
    RemoteActionBody read;
    read.projectID = wireOptUuid(j, "projectID");
    read.value = wireOptText(j, "value");
    read.git = wireOptValue<RemoteGitArguments>(j, "git");
    if (const Json *content = wireOptional(j, "content")) read.content = contentFromJson<ProjectContent>(*content);
    read.terminal = wireOptValue<RemoteTerminalRequest>(j, "terminal");
    read.tab = wireOptUuid(j, "tab");
    if (const Json *columns = wireOptional(j, "columns")) read.columns = wireInteger(*columns);
    if (const Json *rows = wireOptional(j, "rows")) read.rows = wireInteger(*rows);
    read.claude = wireOptValue<ClaudeProjectSetup>(j, "claude");
    read.enabled = wireOptBool(j, "enabled");
    body = std::move(read);
}

void to_json(Json &j, const RemoteProjectRow &row)
{
    WireObject(j).put("id", wireUuidJson(row.id)).put("name", wireString(row.name)).put("path", wireString(row.path)).put("selection", row.selection);
}

void from_json(const Json &j, RemoteProjectRow &row)
{
    row = RemoteProjectRow{wireUuid(wireRequired(j, "id")), wireText(wireRequired(j, "name")), wireText(wireRequired(j, "path")),
                           wireRequired(j, "selection").get<CatalogSelection>()};
}

void to_json(Json &j, const RemoteRunSummary &run)
{
    WireObject(j)
        .put("id", wireString(run.id))
        .put("projectName", wireString(run.projectName))
        .put("label", wireString(run.label))
        .put("state", wireString(run.state));
    wirePutText(j, "createdAt", run.createdAt);
}

void from_json(const Json &j, RemoteRunSummary &run)
{
    run = RemoteRunSummary{wireText(wireRequired(j, "id")), wireText(wireRequired(j, "projectName")), wireText(wireRequired(j, "label")),
                           wireText(wireRequired(j, "state")), wireOptText(j, "createdAt")};
}

void to_json(Json &j, const RemoteWorkbenchTab &tab)
{
    WireObject(j).put("name", wireString(tab.name));
    wirePutUuid(j, "terminalID", tab.terminalID);
}

RemoteWorkbenchTab wireWorkbenchTab(const Json &j) { return RemoteWorkbenchTab(wireText(wireRequired(j, "name")), wireOptUuid(j, "terminalID")); }

void to_json(Json &j, const RemoteTerminalSelection &selection)
{
    WireObject(j).put("projectID", wireUuidJson(selection.projectID)).put("tabID", wireUuidJson(selection.tabID));
}

void from_json(const Json &j, RemoteTerminalSelection &selection)
{
    selection = RemoteTerminalSelection{wireUuid(wireRequired(j, "projectID")), wireUuid(wireRequired(j, "tabID"))};
}

void to_json(Json &j, const RemoteSentryAccount &account)
{
    WireObject(j).put("id", wireString(account.id)).put("label", wireString(account.label)).put("organizations", account.organizations);
    wirePutText(j, "name", account.name);
}

void from_json(const Json &j, RemoteSentryAccount &account)
{
    account = RemoteSentryAccount{wireText(wireRequired(j, "id")), wireText(wireRequired(j, "label")), wireOptText(j, "name"),
                                  wireTextList(wireRequired(j, "organizations"))};
}

void to_json(Json &j, const RemoteWorkspaceBinding &binding)
{
    WireObject(j).put("localID", wireUuidJson(binding.localID)).put("sharedID", wireUuidJson(binding.sharedID));
}

void from_json(const Json &j, RemoteWorkspaceBinding &binding)
{
    binding = RemoteWorkspaceBinding{wireUuid(wireRequired(j, "localID")), wireUuid(wireRequired(j, "sharedID"))};
}

void to_json(Json &j, const RemoteSharedWorkspaceState &state)
{
    j = Json::object();
    j["enabled"] = state.enabled;
    j["ready"] = state.ready;
    j["syncing"] = state.syncing;
    j["status"] = wireString(state.status);
    wirePutText(j, "issue", state.issue);
    j["conflictCount"] = state.conflictCount;
    j["development"] = state.development;
    Json projects = Json::array();
    for (const SharedWorkspaceProject &project : state.projects) projects.push_back(wireSharedProjectJson(project));
    j["projects"] = std::move(projects);
    j["bindings"] = wireArray(state.bindings);
}

void from_json(const Json &j, RemoteSharedWorkspaceState &state)
{
    RemoteSharedWorkspaceState read;
    read.enabled = wireBool(wireRequired(j, "enabled"));
    read.ready = wireBool(wireRequired(j, "ready"));
    read.syncing = wireBool(wireRequired(j, "syncing"));
    read.status = wireText(wireRequired(j, "status"));
    read.issue = wireOptText(j, "issue");
    read.conflictCount = wireInteger(wireRequired(j, "conflictCount"));
    read.development = wireBool(wireRequired(j, "development"));
    const Json &projects = wireRequired(j, "projects");
    if (!projects.is_array()) wireFail(QStringLiteral("Expected an array for \"projects\"."));
    for (const Json &project : projects) read.projects.append(sharedWorkspaceProjectFromJson(project));
    read.bindings = wireList<RemoteWorkspaceBinding>(wireRequired(j, "bindings"));
    state = std::move(read);
}

void to_json(Json &j, const RemoteWorkspaceSnapshot &s)
{
    j = Json::object();
    j["revision"] = s.revision;
    j["computerName"] = wireString(s.computerName);
    j["projects"] = wireArray(s.projects);
    wirePutUuid(j, "selectedProjectID", s.selectedProjectID);
    wirePutText(j, "targetID", s.targetID);
    wirePutText(j, "schemeID", s.schemeID);
    j["configuration"] = wireString(s.configuration);
    wirePutText(j, "destinationID", s.destinationID);
    wirePutValue(j, "inspection", s.inspection);
    j["destinations"] = wireArray(s.destinations);
    j["recentRuns"] = wireArray(s.recentRuns);
    j["workbenchOpen"] = s.workbenchOpen;
    j["workbenchTab"] = s.workbenchTab;
    j["terminals"] = wireArray(s.terminals);
    j["selectedTerminals"] = wireArray(s.selectedTerminals);
    j["terminalPhases"] = wireArray(s.terminalPhases);
    j["claudeSetups"] = wireArray(s.claudeSetups);
    if (s.content) j["content"] = wireContentJson(*s.content);
    j["loadingProject"] = s.loadingProject;
    j["loadingDevices"] = s.loadingDevices;
    j["refreshingDevices"] = s.refreshingDevices;
    wirePutText(j, "activeSessionID", s.activeSessionID);
    j["activeState"] = wireString(s.activeState);
    j["activeLabel"] = wireString(s.activeLabel);
    wirePutText(j, "runMessage", s.runMessage);
    j["startingRun"] = s.startingRun;
    j["developerDirectory"] = wireString(s.developerDirectory);
    j["allowProvisioningUpdates"] = s.allowProvisioningUpdates;
    wirePutText(j, "derivedDataPath", s.derivedDataPath);
    j["resolvedDerivedData"] = wireString(s.resolvedDerivedData);
    j["storageRootPath"] = wireString(s.storageRootPath);
    j["sentryAccounts"] = wireArray(s.sentryAccounts);
    wirePutText(j, "sentryDirectoryIssue", s.sentryDirectoryIssue);
    wirePutValue(j, "workspaceSync", s.workspaceSync);
}

void from_json(const Json &j, RemoteWorkspaceSnapshot &s)
{
    RemoteWorkspaceSnapshot r;
    const Json &revision = wireRequired(j, "revision");
    if (!revision.is_number_unsigned() && !(revision.is_number_integer() && revision.get<std::int64_t>() >= 0))
        wireFail(QStringLiteral("The revision is not an unsigned 64-bit integer."));
    r.revision = revision.get<std::uint64_t>();
    r.computerName = wireText(wireRequired(j, "computerName"));
    r.projects = wireList<RemoteProjectRow>(wireRequired(j, "projects"));
    r.selectedProjectID = wireOptUuid(j, "selectedProjectID");
    r.targetID = wireOptText(j, "targetID");
    r.schemeID = wireOptText(j, "schemeID");
    r.configuration = wireText(wireRequired(j, "configuration"));
    r.destinationID = wireOptText(j, "destinationID");
    r.inspection = wireOptValue<ProjectInspection>(j, "inspection");
    r.destinations = wireList<AppDestination>(wireRequired(j, "destinations"));
    r.recentRuns = wireList<RemoteRunSummary>(wireRequired(j, "recentRuns"));
    r.workbenchOpen = wireBool(wireRequired(j, "workbenchOpen"));
    r.workbenchTab = wireWorkbenchTab(wireRequired(j, "workbenchTab"));
    r.terminals = wireList<ProjectTerminal>(wireRequired(j, "terminals"));
    r.selectedTerminals = wireList<RemoteTerminalSelection>(wireRequired(j, "selectedTerminals"));
    r.terminalPhases = wireList<RemoteTerminalPhase>(wireRequired(j, "terminalPhases"));
    r.claudeSetups = wireList<RemoteClaudeSetup>(wireRequired(j, "claudeSetups"));
    if (const Json *content = wireOptional(j, "content")) r.content = contentFromJson<ProjectContent>(*content);
    r.loadingProject = wireBool(wireRequired(j, "loadingProject"));
    r.loadingDevices = wireBool(wireRequired(j, "loadingDevices"));
    r.refreshingDevices = wireBool(wireRequired(j, "refreshingDevices"));
    r.activeSessionID = wireOptText(j, "activeSessionID");
    r.activeState = wireText(wireRequired(j, "activeState"));
    r.activeLabel = wireText(wireRequired(j, "activeLabel"));
    r.runMessage = wireOptText(j, "runMessage");
    r.startingRun = wireBool(wireRequired(j, "startingRun"));
    r.developerDirectory = wireText(wireRequired(j, "developerDirectory"));
    r.allowProvisioningUpdates = wireBool(wireRequired(j, "allowProvisioningUpdates"));
    r.derivedDataPath = wireOptText(j, "derivedDataPath");
    r.resolvedDerivedData = wireText(wireRequired(j, "resolvedDerivedData"));
    r.storageRootPath = wireText(wireRequired(j, "storageRootPath"));
    r.sentryAccounts = wireList<RemoteSentryAccount>(wireRequired(j, "sentryAccounts"));
    r.sentryDirectoryIssue = wireOptText(j, "sentryDirectoryIssue");
    r.workspaceSync = wireOptValue<RemoteSharedWorkspaceState>(j, "workspaceSync");
    s = std::move(r);
}

namespace remotewire {

bool nestsWithinLimit(QByteArrayView text)
{
    // The sync JSON's scan, shared until one depth check serves every reader.
    return platform::jsonNestingDepth(QByteArray::fromRawData(text.data(), text.size()), remoteNestingLimit) <= remoteNestingLimit;
}

} // namespace remotewire

} // namespace orvane
