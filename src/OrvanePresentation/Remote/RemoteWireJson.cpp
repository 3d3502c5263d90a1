/*
 * Carries remote messages between their C++ structs and JSON text, in two parallel ways. The
 * to_json and from_json pairs go through a whole JSON document and throw RemoteDecodingError with
 * a reason when a value does not fit. The streaming pair, appendMessageText and readMessageText,
 * writes and scans the text directly and builds documents just for the parts that have no streamed
 * form. The streaming reader never explains a failure: it returns nothing, which leaves the text
 * to the document decoder. A new field therefore has to be added to the document pair, the
 * streamed writer and the streamed reader alike, with the same key and the same rule on being
 * required.
 */
#include "OrvanePresentation/Remote/RemoteWireJson.h"

#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "Platform/JsonNesting.h"
#include "Platform/JsonQt.h"
#include "Platform/JsonWriter.h"
#include "TavrinCore/JsonFields.h"

#include <array>
#include <cctype>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

using Json = nlohmann::json;

// The deepest nesting of objects and arrays that is accepted. StreamReader::enter and
// nestsWithinLimit share it, so the limit is the same whichever of them looks at the text.
constexpr int remoteNestingLimit = 64;

// Being noreturn lets the helpers below check first and then use the value without an else branch.
[[noreturn]] void wireFail(const QString &detail) { throw RemoteDecodingError(detail); }

// Hands back its own argument, so a check can be put in front of a lookup. No copy is made, and
// the reference lasts as long as the caller's document.
const Json &wireObject(const Json &j)
{
    if (!j.is_object()) wireFail(QStringLiteral("Expected an object but found %1.").arg(QLatin1String(j.type_name())));
    return j;
}

// A missing key and an explicit null both give nullptr, which is what makes the two equal for all
// optional members read through here. A parent that is not an object throws. The pointer leads
// into the document, so it must not outlive it.
const Json *wireOptional(const Json &j, const char *key)
{
    const Json &object = wireObject(j);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

// Built on wireOptional, so a required key that holds null fails with the same message as one that
// is missing.
const Json &wireRequired(const Json &j, const char *key)
{
    const Json *value = wireOptional(j, key);
    if (!value) wireFail(QStringLiteral("No value associated with key \"%1\".").arg(QLatin1String(key)));
    return *value;
}

QString wireText(const Json &v)
{
    if (!v.is_string()) wireFail(QStringLiteral("Expected a string but found %1.").arg(QLatin1String(v.type_name())));
    // get_ref reads the document's own string, which saves a copy before the conversion to UTF-16.
    return QString::fromStdString(v.get_ref<const std::string &>());
}

bool wireBool(const Json &v)
{
    if (!v.is_boolean()) wireFail(QStringLiteral("Expected a Boolean but found %1.").arg(QLatin1String(v.type_name())));
    return v.get<bool>();
}

std::int64_t wireInteger(const Json &v)
{
    // This test has to come first. is_number_integer is also true for unsigned numbers, and the
    // conversion below would wrap: 9223372036854775808 would come out as a negative number instead
    // of an error.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        wireFail(QStringLiteral("The number does not fit a signed 64-bit integer."));
    // A number written with a fraction or exponent is stored as a float and is refused, even when
    // its value is whole, such as 80.0.
    if (!v.is_number_integer()) wireFail(QStringLiteral("Expected a whole number but found %1.").arg(QLatin1String(v.type_name())));
    return v.get<std::int64_t>();
}

// Only the plain 8-4-4-4-12 form, in either case, read straight from the UTF-8 text.
QUuid wireUuid(const Json &v)
{
    if (!v.is_string()) wireFail(QStringLiteral("Expected a string but found %1.").arg(QLatin1String(v.type_name())));
    const std::string &text = v.get_ref<const std::string &>();
    bool plain = text.size() == 36;
    // The loop ends at the first character that does not fit. The cast to unsigned char is needed
    // because std::isxdigit is undefined for negative values, which bytes above 127 can be in a
    // plain char.
    for (std::size_t i = 0; plain && i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        plain = dash ? text[i] == '-' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    }
    if (!plain) wireFail(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    // QUuid::fromString also takes a form in braces and gives a null id for text it cannot read.
    // The check above is what narrows the form and turns bad text into an error instead of a null
    // id.
    return QUuid::fromString(QLatin1String(text.data(), qsizetype(text.size())));
}

// One element that is not text throws and ends the whole list; nothing is skipped. An empty array
// gives an empty list.
QStringList wireTextList(const Json &v)
{
    if (!v.is_array()) wireFail(QStringLiteral("Expected an array but found %1.").arg(QLatin1String(v.type_name())));
    QStringList list;
    list.reserve(qsizetype(v.size()));
    for (const Json &e : v) list.append(wireText(e));
    return list;
}

// Reads an array whose elements have a from_json of their own. An exception from one element
// passes through, so the caller gets the complete list or none.
template <typename T>
QList<T> wireList(const Json &v)
{
    if (!v.is_array()) wireFail(QStringLiteral("Expected an array but found %1.").arg(QLatin1String(v.type_name())));
    QList<T> list;
    list.reserve(qsizetype(v.size()));
    for (const Json &e : v) list.append(e.get<T>());
    return list;
}

// Writes an empty list as an empty array, not as null, because wireList insists on an array. The
// space is reserved up front so that a long list does not move its elements while growing.
template <typename T>
Json wireArray(const QList<T> &list)
{
    Json array = Json::array();
    array.get_ref<Json::array_t &>().reserve(size_t(list.size()));
    for (const T &e : list) array.push_back(Json(e));
    return array;
}

// Absence is no error here, but a value of another type still throws through wireText. The two
// optional readers that follow work the same way for their types.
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

// For types that bring their own from_json. Plain integers are read with wireInteger instead,
// because the library's own number conversion would accept a fraction and cut it off.
template <typename T>
std::optional<T> wireOptValue(const Json &j, const char *key)
{
    const Json *v = wireOptional(j, key);
    return v ? std::optional(v->get<T>()) : std::nullopt;
}

// The upper-case 8-4-4-4-12 text.
Json wireUuidJson(const QUuid &id)
{
    // appendUuid writes the id as JSON text with its quotes, 38 characters in all. The quotes are
    // cut off by taking 36 characters from position 1; left in, they would become part of the
    // string value and be escaped on output.
    std::string quoted;
    quoted.reserve(38);
    syncjson::appendUuid(quoted, id);
    return quoted.substr(1, 36);
}

// Text as its UTF-8 JSON string; ASCII text is copied directly, without an intermediate array.
Json wireString(const QString &text)
{
    // The buffer has one byte for each UTF-16 unit, which is right for ASCII alone, where a unit
    // is exactly one UTF-8 byte.
    std::string out(std::size_t(text.size()), '\0');
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The first unit outside ASCII drops the partly filled buffer and converts the whole text
        // anew. "é", for example, is one unit but two bytes, so the buffer size would no longer
        // fit.
        if (units[i].unicode() >= 0x80) return text.toStdString();
        out[std::size_t(i)] = char(units[i].unicode());
    }
    return out;
}

// An object's members put straight into its map: an initializer list copies every value through
// temporary arrays, which dominates the encoding of a large snapshot.
class WireObject {
public:
    // The argument is made an empty object before its map is taken; whatever it held is lost. The
    // map reference stays good as long as the value is not assigned again, so further members may
    // be added to it afterwards with the wirePut functions.
    explicit WireObject(Json &j) : m_members((j = Json::object()).get_ref<Json::object_t &>()) {}
    WireObject &put(const char *key, Json value)
    {
        // Putting the same key twice keeps the later value.
        m_members.insert_or_assign(key, std::move(value));
        return *this;
    }

private:
    Json::object_t &m_members;
};

// Writes no key at all for an absent value, never a null. The target must already be an object or
// still null, since indexing any other kind of value by key throws. The two functions below keep
// the same rule.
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

// The content writer produces text, so the text is parsed back to become part of a document. That
// costs one extra pass over the content, but it keeps a single definition of the content's form.
Json wireContentJson(const ProjectContent &content)
{
    std::string text;
    appendContentJson(text, content);
    return Json::parse(text);
}

// Takes the same detour through text as wireContentJson, here with the sync writer's form of a
// project.
Json wireSharedProjectJson(const SharedWorkspaceProject &project)
{
    std::string text;
    appendSyncJson(text, project);
    return Json::parse(text);
}

} // namespace

void to_json(Json &j, const RemoteTerminalRequest &request)
{
    // A request may have no members set, and it must then be an empty object. Without this line it
    // would stay null, which from_json refuses as not being an object.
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
    // The members are read into a local value and moved out at the end. If one of them throws, the
    // caller's request keeps what it had. The other readers that fill a local `read` give the same
    // guarantee.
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
    // The code is written when known, so an exit with code 0 stays distinct from an exit without a
    // code.
    if (phase.code) j["code"] = *phase.code;
    wirePutText(j, "message", phase.message);
}

void from_json(const Json &j, RemoteTerminalPhase &phase)
{
    RemoteTerminalPhase read;
    read.id = wireUuid(wireRequired(j, "id"));
    read.state = wireText(wireRequired(j, "state"));
    if (const Json *code = wireOptional(j, "code")) {
        // The value is read at 64 bits first and then tested against the narrower field.
        // 2147483647 passes, while 2147483648 fails here with a message instead of turning
        // negative in the cast.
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
    // The inner setup is read by its own from_json. A null is stopped before that by wireRequired.
    read.setup = wireRequired(j, "setup").get<ClaudeProjectSetup>();
    setup = std::move(read);
}

void to_json(Json &j, const RemoteDirectoryEntry &entry)
{
    // The members go through WireObject because directory listings can hold many entries, and it
    // moves each value into the map without a temporary array.
    WireObject(j).put("name", wireString(entry.name)).put("path", wireString(entry.path)).put("isDirectory", entry.isDirectory);
}

void from_json(const Json &j, RemoteDirectoryEntry &entry)
{
    // The temporary is complete before the assignment starts, so a missing or wrong member leaves
    // the old entry in place. The values are given by position and must follow the order that
    // RemoteDirectoryEntry expects.
    entry = RemoteDirectoryEntry{wireText(wireRequired(j, "name")), wireText(wireRequired(j, "path")), wireBool(wireRequired(j, "isDirectory"))};
}

void to_json(Json &j, const RemoteDirectoryListing &listing)
{
    j = Json::object();
    j["path"] = wireString(listing.path);
    wirePutText(j, "parent", listing.parent);
    // The entries are written even when there are none, because the reader requires the key. The
    // parent and the issue are left out when absent.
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

// The first five flags are always written, with empty text standing for itself, and the reader
// requires them. The four expected values are left out when unset, which keeps "not given" apart
// from an expected empty text.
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
    // Paths are written as an array even when empty, since the reader requires the key and reads
    // it with wireTextList.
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
    // The flags are a nested object with its own required members, so arguments without flags, or
    // with incomplete ones, are refused as a whole.
    read.flags = wireRequired(j, "flags").get<RemoteGitFlags>();
    arguments = std::move(read);
}

void to_json(Json &j, const RemoteGitResult &result)
{
    j = Json::object();
    j["projectID"] = wireUuidJson(result.projectID);
    j["operation"] = wireString(result.operation);
    // A result can come without a repository snapshot; the key is then missing and reads back as
    // an empty optional. The text is always there, even if empty, so it needs no such distinction.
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
    // The issues are always an array, so having none is written as an empty list. The path and the
    // text can be absent instead.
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

// One body serves all actions. Every member is optional and written when set, so an action carries
// just the values it has, and a body with none is an empty object.
void to_json(Json &j, const RemoteActionBody &body)
{
    j = Json::object();
    wirePutUuid(j, "projectID", body.projectID);
    wirePutText(j, "value", body.value);
    wirePutValue(j, "git", body.git);
    // Content takes the route through wireContentJson, so that it has the form contentFromJson
    // reads back.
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
    // wireInteger keeps the size strict. The library's own conversion would turn 80.5 columns into
    // 80 without an error, while this one throws. The same holds for the rows below.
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
    // The values are given by position, so they must stay in the order RemoteProjectRow expects:
    // id, name, path, selection. Swapping the name and the path would still compile, as both are
    // text.
    row = RemoteProjectRow{wireUuid(wireRequired(j, "id")), wireText(wireRequired(j, "name")), wireText(wireRequired(j, "path")),
                           wireRequired(j, "selection").get<CatalogSelection>()};
}

void to_json(Json &j, const RemoteRunSummary &run)
{
    // The WireObject is a temporary that fills `j` in place. The optional members that follow are
    // added to the same object.
    WireObject(j)
        .put("id", wireString(run.id))
        .put("projectName", wireString(run.projectName))
        .put("label", wireString(run.label))
        .put("state", wireString(run.state));
    wirePutText(j, "createdAt", run.createdAt);
    wirePutText(j, "finishedAt", run.finishedAt);
    // An exit code of 0 is written, because the test asks whether there is a value and not whether
    // it is other than zero. The exit signal follows the same rule.
    if (run.exitCode) j["exitCode"] = *run.exitCode;
    wirePutText(j, "outcome", run.outcome);
    if (run.exitSignal) j["exitSignal"] = *run.exitSignal;
    wirePutText(j, "deviceName", run.deviceName);
    wirePutText(j, "configuration", run.configuration);
}

void from_json(const Json &j, RemoteRunSummary &run)
{
    // Six values are set by position and the rest by name below. A change to the order of
    // RemoteRunSummary's first six members has to be repeated here.
    run = RemoteRunSummary{wireText(wireRequired(j, "id")), wireText(wireRequired(j, "projectName")), wireText(wireRequired(j, "label")),
                           wireText(wireRequired(j, "state")), wireOptText(j, "createdAt"), wireOptText(j, "finishedAt")};
    if (const Json *code = wireOptional(j, "exitCode")) run.exitCode = wireInteger(*code);
    run.outcome = wireOptText(j, "outcome");
    if (const Json *signal = wireOptional(j, "exitSignal")) run.exitSignal = wireInteger(*signal);
    run.deviceName = wireOptText(j, "deviceName");
    run.configuration = wireOptText(j, "configuration");
}

void to_json(Json &j, const RemoteWorkbenchTab &tab)
{
    WireObject(j).put("name", wireString(tab.name));
    wirePutUuid(j, "terminalID", tab.terminalID);
}

// A plain function instead of a from_json, because the tab is made through its constructor from a
// name and an optional terminal. The snapshot reader therefore calls it by name, while other
// members use get or wireList.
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
    // These are the members RemoteSentryAccount::toJson writes too, so a change to one form
    // belongs in both.
    WireObject(j).put("id", wireString(account.id)).put("label", wireString(account.label)).put("organizations", account.organizations);
    wirePutText(j, "name", account.name);
}

// Accepts what RemoteSentryAccount::fromJson accepts, but a bad account throws with a reason
// instead of giving an empty optional. The exception then ends the reading of the list the account
// stands in.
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
    // Each project is written by the sync code's writer and parsed back, so wireArray, which needs
    // a to_json for its elements, is not used for this list.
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
    // The elements are read by sharedWorkspaceProjectFromJson and not by a from_json, so wireList
    // cannot be used and its array test is repeated here. Without the test, iterating over an
    // object would visit its values as if they were projects.
    if (!projects.is_array()) wireFail(QStringLiteral("Expected an array for \"projects\"."));
    for (const Json &project : projects) read.projects.append(sharedWorkspaceProjectFromJson(project));
    read.bindings = wireList<RemoteWorkspaceBinding>(wireRequired(j, "bindings"));
    state = std::move(read);
}

// The document form of a snapshot. The order of these lines has no effect on the text, because the
// library keeps an object's keys sorted. The streamed form has no such help and must list its keys
// in that sorted order itself.
void to_json(Json &j, const RemoteWorkspaceSnapshot &s)
{
    j = Json::object();
    j["revision"] = s.revision;
    j["computerName"] = wireString(s.computerName);
    // The lists are written even when empty, because the reader takes a missing list for an error
    // and not for an empty one.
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
    // A snapshot without content has no such key. For a receiver that is not the same as content
    // that is present but empty.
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
    // The snapshot is built aside and replaces the caller's at the end, so a failure in a late
    // member cannot leave a mix of old and new values. The order of the lines decides just which
    // of several errors is reported.
    RemoteWorkspaceSnapshot r;
    const Json &revision = wireRequired(j, "revision");
    // The parser stores whole numbers without a minus sign as unsigned, while a document built in
    // code may hold a signed one, so both are accepted from zero up. wireInteger would not do
    // here, since it refuses the upper half of the unsigned range, such as 18446744073709551615.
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
    // The tab has no from_json, so it is read by its own function and not with get.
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

namespace {

// Streams one object of a message's text. Members come in the byte order of their keys, as the document
// form writes them.
class StreamObject : public syncjson::ObjectWriter {
public:
    using ObjectWriter::ObjectWriter;
    using ObjectWriter::text;
    using ObjectWriter::uuid;

    // Adds forms for optional values beside the inherited ones, which the using lines keep
    // visible; otherwise these overloads would hide them. The inner call passes a plain QString
    // and so picks the inherited function, not this one again.
    void text(const char *name, const std::optional<QString> &value)
    {
        if (value) text(name, *value);
    }
    void uuid(const char *name, const std::optional<QUuid> &value)
    {
        if (value) uuid(name, *value);
    }
    // A value written through its document form.
    template <typename T>
    void document(const char *name, const T &value)
    {
        // key hands back the output string, ready for the member's value, and the document is
        // appended to it. Nothing else may be written between the two, or the value would no
        // longer follow its key.
        platform::appendJson(key(name), Json(value));
    }
    // For an optional value the compiler prefers this overload over the general one, as it is the
    // more specialised. An absent value writes neither key nor null.
    template <typename T>
    void document(const char *name, const std::optional<T> &value)
    {
        if (value) document(name, *value);
    }
    // The body stands further down, after the appendRow overloads it has to choose from.
    template <typename T>
    void rows(const char *name, const QList<T> &items);
};

// Makes plain text a kind of row, so that the rows function also serves string lists such as
// domains, arguments and organizations.
void appendRow(std::string &out, const QString &text) { platform::appendJsonText(out, text); }

// The rows of the few kinds a snapshot holds by the hundred are streamed; the rest go through their documents.
template <typename T>
void appendRow(std::string &out, const T &value)
{
    // The fallback for types without an overload of their own; an exact overload wins over this
    // template. It builds and drops a document for each value, which is fine for short lists.
    platform::appendJson(out, Json(value));
}

void appendRow(std::string &out, const CatalogSelection &selection)
{
    // No call ends the object, so it is complete once `object` goes out of scope. The string must
    // not be used for anything else before that. With all four members absent the result is an
    // empty object.
    StreamObject object(out);
    object.text("configuration", selection.configuration);
    object.text("deviceID", selection.deviceID);
    object.text("schemeID", selection.schemeID);
    object.text("targetID", selection.targetID);
}

void appendRow(std::string &out, const RemoteProjectRow &row)
{
    StreamObject object(out);
    object.uuid("id", row.id);
    object.text("name", row.name);
    object.text("path", row.path);
    // The nested object is written straight into the same string, after its key. Its own
    // StreamObject ends inside the call, before the row's object does.
    appendRow(object.key("selection"), row.selection);
}

void appendRow(std::string &out, const RemoteRunSummary &run)
{
    // The keys are in byte order, which differs from the order in to_json: "exitCode" comes before
    // "exitSignal", and "id" comes after "finishedAt". A new member must be put at its sorted
    // place to keep the text equal to the document form.
    StreamObject object(out);
    object.text("configuration", run.configuration);
    object.text("createdAt", run.createdAt);
    object.text("deviceName", run.deviceName);
    if (run.exitCode) object.integer("exitCode", *run.exitCode);
    if (run.exitSignal) object.integer("exitSignal", *run.exitSignal);
    object.text("finishedAt", run.finishedAt);
    object.text("id", run.id);
    object.text("label", run.label);
    object.text("outcome", run.outcome);
    object.text("projectName", run.projectName);
    object.text("state", run.state);
}

void appendRow(std::string &out, const RemoteTerminalSelection &selection)
{
    StreamObject object(out);
    object.uuid("projectID", selection.projectID);
    object.uuid("tabID", selection.tabID);
}

void appendRow(std::string &out, const RemoteTerminalPhase &phase)
{
    StreamObject object(out);
    // The code sorts first although it is the optional member. A phase without one begins with its
    // id.
    if (phase.code) object.integer("code", *phase.code);
    object.uuid("id", phase.id);
    object.text("message", phase.message);
    object.text("state", phase.state);
}

void appendRow(std::string &out, const RemoteClaudeSetup &setup)
{
    StreamObject object(out);
    object.uuid("projectID", setup.projectID);
    // The setup itself goes through its document, so its to_json stays the single definition of
    // its members.
    object.document("setup", setup.setup);
}

void appendRow(std::string &out, const RemoteSentryAccount &account)
{
    StreamObject object(out);
    object.text("id", account.id);
    object.text("label", account.label);
    object.text("name", account.name);
    // The organizations are always written, even when empty, since both readers require the key.
    object.rows("organizations", account.organizations);
}

void appendRow(std::string &out, const RemoteWorkbenchTab &tab)
{
    StreamObject object(out);
    object.text("name", tab.name);
    object.uuid("terminalID", tab.terminalID);
}

// Streamed because each terminal row carries a profile. The four members are all written, matching
// the four that readProfile requires.
void appendRow(std::string &out, const TerminalProfile &profile)
{
    StreamObject object(out);
    object.rows("arguments", profile.arguments);
    object.text("executable", profile.executable);
    object.text("id", profile.id);
    object.text("name", profile.name);
}

void appendRow(std::string &out, const ProjectTerminal &tab)
{
    StreamObject object(out);
    object.document("claudeSetup", tab.claudeSetup);
    object.document("conversation", tab.conversation);
    // The folder is written as the text of its address, scheme included, and not as a bare path.
    // readFolder refuses a text without a scheme.
    platform::appendJsonString(object.key("directory"), tavrin::jsonfields::urlText(tab.directory));
    object.uuid("id", tab.id);
    appendRow(object.key("profile"), tab.profile);
    object.uuid("projectID", tab.projectID);
    // Unset and false are different values here. Writing false for an unset flag would read back
    // as a decision that was never stored.
    if (tab.restoreOnLaunch) object.boolean("restoreOnLaunch", *tab.restoreOnLaunch);
    object.text("title", tab.title);
}

// Defined after the row overloads on purpose. The call inside looks up appendRow among those
// declared before this point; an overload for a row type added below would be passed over without
// an error, and its rows would take the slower fallback.
template <typename T>
void StreamObject::rows(const char *name, const QList<T> &items)
{
    std::string &out = key(name);
    out.push_back('[');
    for (qsizetype i = 0; i < items.size(); ++i) {
        // The comma goes in front of each item but the first, so an empty list gives [] and two
        // items give [a,b], with none left over at the end.
        if (i > 0) out.push_back(',');
        appendRow(out, items[i]);
    }
    out.push_back(']');
}

// The streamed counterpart of the snapshot's to_json, with the same members under the same
// conditions. The keys are sorted by byte value, where capitals come before small letters:
// "terminalPhases" stands before "terminals" because P is 80 and s is 115, and "destinationID"
// before "destinations" for the same reason.
void appendRow(std::string &out, const RemoteWorkspaceSnapshot &s)
{
    StreamObject object(out);
    object.text("activeLabel", s.activeLabel);
    object.text("activeSessionID", s.activeSessionID);
    object.text("activeState", s.activeState);
    object.boolean("allowProvisioningUpdates", s.allowProvisioningUpdates);
    object.rows("claudeSetups", s.claudeSetups);
    object.text("computerName", s.computerName);
    object.text("configuration", s.configuration);
    // Content has no streamed form here, so it takes the way through text, document and text
    // again.
    if (s.content) platform::appendJson(object.key("content"), wireContentJson(*s.content));
    object.text("derivedDataPath", s.derivedDataPath);
    object.text("destinationID", s.destinationID);
    object.rows("destinations", s.destinations);
    object.text("developerDirectory", s.developerDirectory);
    object.document("inspection", s.inspection);
    object.boolean("loadingDevices", s.loadingDevices);
    object.boolean("loadingProject", s.loadingProject);
    object.rows("projects", s.projects);
    object.rows("recentRuns", s.recentRuns);
    object.boolean("refreshingDevices", s.refreshingDevices);
    object.text("resolvedDerivedData", s.resolvedDerivedData);
    // count and not integer, because the revision uses the full unsigned range.
    object.count("revision", s.revision);
    object.text("runMessage", s.runMessage);
    object.text("schemeID", s.schemeID);
    object.uuid("selectedProjectID", s.selectedProjectID);
    object.rows("selectedTerminals", s.selectedTerminals);
    object.rows("sentryAccounts", s.sentryAccounts);
    object.text("sentryDirectoryIssue", s.sentryDirectoryIssue);
    object.boolean("startingRun", s.startingRun);
    object.text("storageRootPath", s.storageRootPath);
    object.text("targetID", s.targetID);
    object.rows("terminalPhases", s.terminalPhases);
    object.rows("terminals", s.terminals);
    object.boolean("workbenchOpen", s.workbenchOpen);
    // Written without a condition, as the reader requires the tab. The terminal inside it is the
    // optional part.
    appendRow(object.key("workbenchTab"), s.workbenchTab);
    object.document("workspaceSync", s.workspaceSync);
}

} // namespace

namespace {

using StreamLexer = nlohmann::detail::lexer<Json, nlohmann::detail::iterator_input_adapter<const char *>>;
using StreamToken = StreamLexer::token_type;

// The streamed reader met something other than the plain form of a value; the document decoder reads the
// text instead and gives its exact error.
struct LeftToDocument {};

// Reads a message's text token by token with the parser's own scanner, building the values as it goes.
// Takes exactly what the document decoder takes and leaves everything else to it.
class StreamReader {
public:
    // The scanner keeps pointers into the text and makes no copy, so the bytes must outlive the
    // reader. The first token is loaded at once, which sets up the rule the class rests on: a read
    // function finds the first token of its value in m_token and leaves m_token on the token after
    // that value.
    explicit StreamReader(QByteArrayView text)
        : m_lexer(nlohmann::detail::iterator_input_adapter<const char *>(text.data(), text.data() + text.size()))
    {
        advance();
    }

    // Public and static, so that the row readers and RequiredMembers can give up in the same way.
    // readMessageText catches the exception.
    [[noreturn]] static void leave() { throw LeftToDocument{}; }

    // Null, the absent value, consumed.
    bool null()
    {
        // When the token is something else, nothing is consumed, so the caller can go on to read
        // the value from the same position.
        if (m_token != StreamToken::literal_null) return false;
        advance();
        return true;
    }

    // Calls `member` with each key; it reads the key's value.
    template <typename Member>
    void object(Member &&member)
    {
        // Besides the bracket this checks the depth, so nesting is limited before a member is
        // read.
        enter(StreamToken::begin_object);
        std::string key;
        // An empty object skips the loop. Inside the loop a key is demanded each time, so the end
        // bracket after a comma, as in {"a":1,}, is refused.
        if (m_token != StreamToken::end_object) {
            for (;;) {
                if (m_token != StreamToken::value_string) leave();
                // The key is copied because the scanner reuses its buffer for the next token. The
                // view given to `member` would otherwise change while the value is being read.
                key.assign(m_lexer.get_string());
                advance();
                if (m_token != StreamToken::name_separator) leave();
                advance();
                // `member` must consume exactly one value, also for a key it does not know; if it
                // does not, the tokens no longer line up and the checks below give up. A repeated
                // key calls it again, so the later value wins, as it does in the parser's
                // document.
                member(std::string_view(key));
                if (m_token != StreamToken::value_separator) break;
                advance();
            }
        }
        exit(StreamToken::end_object);
    }

    template <typename Element>
    void array(Element &&element)
    {
        enter(StreamToken::begin_array);
        if (m_token != StreamToken::end_array) {
            for (;;) {
                // `element` has the same duty as `member` above: consume one value. After a
                // trailing comma it meets the end bracket, finds no value there and gives up.
                element();
                if (m_token != StreamToken::value_separator) break;
                advance();
            }
        }
        exit(StreamToken::end_array);
    }

    QString text()
    {
        if (m_token != StreamToken::value_string) leave();
        const std::string &utf8 = m_lexer.get_string();
        // The conversion must come before advance, because `utf8` refers to the scanner's buffer
        // and the next scan overwrites it.
        QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
        advance();
        return text;
    }

    // null consumes the token when it answers yes, and text runs only when it answers no, so one
    // value is consumed either way.
    std::optional<QString> optionalText() { return null() ? std::nullopt : std::optional(text()); }

    QStringList texts()
    {
        QStringList list;
        array([&] { list.append(text()); });
        return list;
    }

    bool boolean()
    {
        if (m_token != StreamToken::literal_true && m_token != StreamToken::literal_false) leave();
        // The value has to be taken before advance replaces the token it is derived from.
        const bool value = m_token == StreamToken::literal_true;
        advance();
        return value;
    }

    // Reads a whole number from zero up. The scanner reports digits without a minus sign as
    // unsigned, so the signed case is there for -0, which is accepted as 0; -1 gives up. A number
    // above 18446744073709551615 arrives as a float and gives up as well.
    std::uint64_t count()
    {
        std::uint64_t value = 0;
        if (m_token == StreamToken::value_unsigned) value = m_lexer.get_number_unsigned();
        else if (m_token == StreamToken::value_integer && m_lexer.get_number_integer() >= 0) value = std::uint64_t(m_lexer.get_number_integer());
        else leave();
        advance();
        return value;
    }

    // Reads a signed 64-bit number. 9223372036854775807 still passes as an unsigned token, and one
    // more gives up instead of wrapping to a negative value. Fractions come as another kind of
    // token and are refused, in line with wireInteger.
    std::int64_t integer()
    {
        std::int64_t value = 0;
        if (m_token == StreamToken::value_integer) value = m_lexer.get_number_integer();
        else if (m_token == StreamToken::value_unsigned && m_lexer.get_number_unsigned() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            value = std::int64_t(m_lexer.get_number_unsigned());
        else leave();
        advance();
        return value;
    }

    // The plain 8-4-4-4-12 form in either case, its digits read straight from the token.
    QUuid uuid()
    {
        if (m_token != StreamToken::value_string) leave();
        const std::string &text = m_lexer.get_string();
        // With 36 characters, 4 of them dashes, exactly 32 digits remain. They fill the 16 bytes
        // completely, so the index below cannot run past the end.
        if (text.size() != 36) leave();
        std::array<uchar, 16> bytes{};
        int nibbles = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                if (c != '-') leave();
                continue;
            }
            int digit = 0;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else leave();
            // Two digits make one byte, the high half first. For "3f" at the start, digit 0 sets
            // byte 0 to 3, and digit 1 shifts that up by four bits and adds 15, giving 63.
            bytes[std::size_t(nibbles / 2)] = uchar(bytes[std::size_t(nibbles / 2)] << 4 | digit);
            ++nibbles;
        }
        advance();
        // fromRfc4122 expects the bytes in the order in which they are written, so no swapping is
        // needed.
        return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    }

    std::optional<QUuid> optionalUuid() { return null() ? std::nullopt : std::optional(uuid()); }

    // The value as the parser's document, for the kinds read through their document form.
    Json document()
    {
        Json value;
        switch (m_token) {
        case StreamToken::begin_object:
            value = Json::object();
            // The key view points to a string owned by the surrounding object call. Deeper objects
            // have strings of their own, so it is still right after the recursive read. The
            // recursion cannot go deeper than the limit that enter checks.
            object([&](std::string_view key) { value[std::string(key)] = document(); });
            // Returns at once, because reading the object has already moved past its end bracket.
            // The advance at the bottom would skip a token here. Arrays do the same.
            return value;
        case StreamToken::begin_array:
            value = Json::array();
            array([&] { value.push_back(document()); });
            return value;
        // The text is moved out of the scanner's buffer, which the next scan fills anew, so no
        // copy is needed.
        case StreamToken::value_string: value = std::move(m_lexer.get_string()); break;
        case StreamToken::value_unsigned: value = m_lexer.get_number_unsigned(); break;
        case StreamToken::value_integer: value = m_lexer.get_number_integer(); break;
        case StreamToken::value_float:
            // The parser refuses a number that overflows a double.
            if (!std::isfinite(m_lexer.get_number_float())) leave();
            value = m_lexer.get_number_float();
            break;
        case StreamToken::literal_true: value = true; break;
        case StreamToken::literal_false: value = false; break;
        // The value already starts as null, so there is only the token left to consume.
        case StreamToken::literal_null: break;
        // Reached for a stray bracket or separator, for the end of the text and for scanner
        // errors.
        default: leave();
        }
        advance();
        return value;
    }

    // A value of a kind read through its document; null is no value.
    template <typename T>
    T required()
    {
        if (m_token == StreamToken::literal_null) leave();
        return document().get<T>();
    }

    template <typename T>
    std::optional<T> optional()
    {
        // An exception from the type's own from_json is not LeftToDocument. It passes through the
        // readers above and ends in the second handler of readMessageText.
        return null() ? std::nullopt : std::optional(document().get<T>());
    }

    // The rest of the text is blank.
    void finish()
    {
        // Text after the message's closing bracket is refused, even if it is valid JSON itself.
        if (m_token != StreamToken::end_of_input) leave();
    }

private:
    // A scanning error comes back as a token and not as an exception. No reader accepts that
    // token, so the next check gives up.
    void advance() { m_token = m_lexer.scan(); }

    void enter(StreamToken open)
    {
        // The depth is counted only if the bracket is the expected one. With a limit of 64, the
        // 64th open level passes and the 65th gives up. After giving up the count is not restored,
        // so the reader cannot be used again.
        if (m_token != open || ++m_depth > remoteNestingLimit) leave();
        advance();
    }

    void exit(StreamToken close)
    {
        if (m_token != close) leave();
        // Paired with the increment in enter, so brackets side by side do not add up; the count is
        // that of the levels open at the moment.
        --m_depth;
        advance();
    }

    StreamLexer m_lexer;
    StreamToken m_token = StreamToken::uninitialized;
    int m_depth = 0;
};

// The required members an object had, one bit each.
class RequiredMembers {
public:
    // Setting a bit twice changes nothing, so a repeated key cannot stand in for a missing one, as
    // it could with a simple counter.
    void saw(int member) { m_seen |= 1u << member; }
    void check(int count) const
    {
        // The right side has the lowest `count` bits set. For a count of 4 it is 15; if member 2
        // is missing, the seen bits are 11 and the reader gives up. The numbers must run from 0
        // without gaps, and the count must stay below 32, the width of the shifted value.
        if (m_seen != (1u << count) - 1) StreamReader::leave();
    }

private:
    std::uint32_t m_seen = 0;
};

CatalogSelection readSelection(StreamReader &in)
{
    CatalogSelection selection;
    // All four members are optional, so no required members are tracked, and an empty object is a
    // selection with nothing chosen. The last branch reads and drops the value of an unknown key;
    // without it the reader would be stuck on that value.
    in.object([&](std::string_view key) {
        if (key == "targetID") selection.targetID = in.optionalText();
        else if (key == "schemeID") selection.schemeID = in.optionalText();
        else if (key == "configuration") selection.configuration = in.optionalText();
        else if (key == "deviceID") selection.deviceID = in.optionalText();
        else in.document();
    });
    return selection;
}

RemoteProjectRow readProjectRow(StreamReader &in)
{
    RemoteProjectRow row;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        // The bit is set after the value has been read, so it stands for a usable value and not
        // just for a key. A null for a required member gives up in the read itself, which matches
        // wireRequired.
        if (key == "id") row.id = in.uuid(), required.saw(0);
        else if (key == "name") row.name = in.text(), required.saw(1);
        else if (key == "path") row.path = in.text(), required.saw(2);
        else if (key == "selection") row.selection = readSelection(in), required.saw(3);
        else in.document();
    });
    // Four is the number of bits used above. A further required member needs the next bit and a
    // higher count here, and the two must change together.
    required.check(4);
    return row;
}

RemoteRunSummary readRunSummary(StreamReader &in)
{
    RemoteRunSummary run;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "id") run.id = in.text(), required.saw(0);
        else if (key == "projectName") run.projectName = in.text(), required.saw(1);
        else if (key == "label") run.label = in.text(), required.saw(2);
        else if (key == "state") run.state = in.text(), required.saw(3);
        else if (key == "createdAt") run.createdAt = in.optionalText();
        else if (key == "finishedAt") run.finishedAt = in.optionalText();
        else if (key == "deviceName") run.deviceName = in.optionalText();
        else if (key == "configuration") run.configuration = in.optionalText();
        else if (key == "outcome") run.outcome = in.optionalText();
        else if (key == "exitCode") {
            // The reset matters when a key is repeated: a null after an earlier number must clear
            // it, because the later value counts. The exit signal is handled alike.
            if (in.null()) run.exitCode.reset();
            else run.exitCode = in.integer();
        } else if (key == "exitSignal") {
            if (in.null()) run.exitSignal.reset();
            else run.exitSignal = in.integer();
        } else in.document();
    });
    // Covers the four texts that have no optional form. The other members may be missing without
    // effect.
    required.check(4);
    return run;
}

RemoteTerminalSelection readTerminalSelection(StreamReader &in)
{
    RemoteTerminalSelection selection;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "projectID") selection.projectID = in.uuid(), required.saw(0);
        else if (key == "tabID") selection.tabID = in.uuid(), required.saw(1);
        else in.document();
    });
    required.check(2);
    return selection;
}

RemoteTerminalPhase readTerminalPhase(StreamReader &in)
{
    RemoteTerminalPhase phase;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "id") phase.id = in.uuid(), required.saw(0);
        else if (key == "state") phase.state = in.text(), required.saw(1);
        else if (key == "message") phase.message = in.optionalText();
        else if (key == "code") {
            // After null has been ruled out, the number is read once and kept in the condition for
            // the range test. A code beyond 32 bits gives up here, and the document decoder then
            // names the error.
            if (in.null()) phase.code.reset();
            else if (const std::int64_t code = in.integer(); code >= std::numeric_limits<std::int32_t>::min() && code <= std::numeric_limits<std::int32_t>::max())
                phase.code = std::int32_t(code);
            else StreamReader::leave();
        } else in.document();
    });
    required.check(2);
    return phase;
}

RemoteWorkbenchTab readWorkbenchTab(StreamReader &in)
{
    // The parts are gathered in local variables because the tab is made by its constructor, which
    // needs both, and the keys may come in any order.
    QString name;
    std::optional<QUuid> terminal;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "name") name = in.text(), required.saw(0);
        else if (key == "terminalID") terminal = in.optionalUuid();
        else in.document();
    });
    required.check(1);
    return RemoteWorkbenchTab(std::move(name), terminal);
}

TerminalProfile readProfile(StreamReader &in)
{
    TerminalProfile profile;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "id") profile.id = in.text(), required.saw(0);
        else if (key == "name") profile.name = in.text(), required.saw(1);
        else if (key == "executable") profile.executable = in.text(), required.saw(2);
        else if (key == "arguments") profile.arguments = in.texts(), required.saw(3);
        else in.document();
    });
    required.check(4);
    return profile;
}

// A folder address as the tab's document form takes it: strictly parsed and absolute.
QUrl readFolder(StreamReader &in)
{
    const QString text = in.text();
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.isRelative()) StreamReader::leave();
    return url;
}

ProjectTerminal readTerminal(StreamReader &in)
{
    ProjectTerminal tab;
    RequiredMembers required;
    // Five of the members are required and three are optional, and the count below the lambda must
    // agree with that.
    in.object([&](std::string_view key) {
        if (key == "id") tab.id = in.uuid(), required.saw(0);
        else if (key == "projectID") tab.projectID = in.uuid(), required.saw(1);
        else if (key == "title") tab.title = in.text(), required.saw(2);
        else if (key == "profile") tab.profile = readProfile(in), required.saw(3);
        else if (key == "directory") tab.directory = readFolder(in), required.saw(4);
        else if (key == "conversation") {
            tab.conversation = in.optional<TerminalConversation>();
            // The conversation comes from its document form, and its folder is held to the same
            // rule as the tab's own: it must be absolute.
            if (tab.conversation && tab.conversation->directory.isRelative()) StreamReader::leave();
        } else if (key == "restoreOnLaunch") tab.restoreOnLaunch = in.null() ? std::nullopt : std::optional(in.boolean());
        else if (key == "claudeSetup") tab.claudeSetup = in.optional<ClaudeLaunchSetup>();
        else in.document();
    });
    required.check(5);
    return tab;
}

// Reads an array by calling `read` once for each element. The function must consume exactly that
// element, as the row readers above do. The list is returned as a whole, so a repeated key
// replaces the earlier rows and does not add to them.
template <typename T, typename Read>
QList<T> readRows(StreamReader &in, Read read)
{
    QList<T> rows;
    in.array([&] { rows.append(read(in)); });
    return rows;
}

// For row types without a streamed reader. Some of them, such as the Claude setups and Sentry
// accounts, are streamed when written but still read through documents; their from_json then does
// the checking.
template <typename T>
QList<T> readDocumentRows(StreamReader &in)
{
    return readRows<T>(in, [](StreamReader &reader) { return reader.document().get<T>(); });
}

// Accepts the members in any order. Bits 0 to 22 belong to the required ones in the order in which
// they are listed; optional members have none. A new required member takes bit 23, and the count
// at the end becomes 24. The set of required keys has to match the wireRequired calls in the
// snapshot's from_json, or the two readers would disagree on the same text.
RemoteWorkspaceSnapshot readSnapshot(StreamReader &in)
{
    RemoteWorkspaceSnapshot r;
    RequiredMembers required;
    in.object([&](std::string_view key) {
        if (key == "revision") r.revision = in.count(), required.saw(0);
        else if (key == "computerName") r.computerName = in.text(), required.saw(1);
        else if (key == "projects") r.projects = readRows<RemoteProjectRow>(in, readProjectRow), required.saw(2);
        else if (key == "selectedProjectID") r.selectedProjectID = in.optionalUuid();
        else if (key == "targetID") r.targetID = in.optionalText();
        else if (key == "schemeID") r.schemeID = in.optionalText();
        else if (key == "configuration") r.configuration = in.text(), required.saw(3);
        else if (key == "destinationID") r.destinationID = in.optionalText();
        else if (key == "inspection") r.inspection = in.optional<ProjectInspection>();
        else if (key == "destinations") r.destinations = readDocumentRows<AppDestination>(in), required.saw(4);
        else if (key == "recentRuns") r.recentRuns = readRows<RemoteRunSummary>(in, readRunSummary), required.saw(5);
        else if (key == "workbenchOpen") r.workbenchOpen = in.boolean(), required.saw(6);
        else if (key == "workbenchTab") r.workbenchTab = readWorkbenchTab(in), required.saw(7);
        else if (key == "terminals") r.terminals = readRows<ProjectTerminal>(in, readTerminal), required.saw(8);
        else if (key == "selectedTerminals") r.selectedTerminals = readRows<RemoteTerminalSelection>(in, readTerminalSelection), required.saw(9);
        else if (key == "terminalPhases") r.terminalPhases = readRows<RemoteTerminalPhase>(in, readTerminalPhase), required.saw(10);
        else if (key == "claudeSetups") r.claudeSetups = readDocumentRows<RemoteClaudeSetup>(in), required.saw(11);
        else if (key == "content") r.content = in.null() ? std::nullopt : std::optional(contentFromJson<ProjectContent>(in.document()));
        else if (key == "loadingProject") r.loadingProject = in.boolean(), required.saw(12);
        else if (key == "loadingDevices") r.loadingDevices = in.boolean(), required.saw(13);
        else if (key == "refreshingDevices") r.refreshingDevices = in.boolean(), required.saw(14);
        else if (key == "activeSessionID") r.activeSessionID = in.optionalText();
        else if (key == "activeState") r.activeState = in.text(), required.saw(15);
        else if (key == "activeLabel") r.activeLabel = in.text(), required.saw(16);
        else if (key == "runMessage") r.runMessage = in.optionalText();
        else if (key == "startingRun") r.startingRun = in.boolean(), required.saw(17);
        else if (key == "developerDirectory") r.developerDirectory = in.text(), required.saw(18);
        else if (key == "allowProvisioningUpdates") r.allowProvisioningUpdates = in.boolean(), required.saw(19);
        else if (key == "derivedDataPath") r.derivedDataPath = in.optionalText();
        else if (key == "resolvedDerivedData") r.resolvedDerivedData = in.text(), required.saw(20);
        else if (key == "storageRootPath") r.storageRootPath = in.text(), required.saw(21);
        else if (key == "sentryAccounts") r.sentryAccounts = readDocumentRows<RemoteSentryAccount>(in), required.saw(22);
        else if (key == "sentryDirectoryIssue") r.sentryDirectoryIssue = in.optionalText();
        else if (key == "workspaceSync") r.workspaceSync = in.optional<RemoteSharedWorkspaceState>();
        else in.document();
    });
    // Checked after the object has ended, because a missing key cannot be noticed earlier. 23
    // members make a mask of 8388607.
    required.check(23);
    return r;
}

} // namespace

namespace remotewire {

Json argumentsJson(const QMap<QString, QString> &arguments)
{
    Json object = Json::object();
    // Keys and values are written as UTF-8. An empty map gives an empty object, which is not the
    // same as a message without arguments.
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
    return object;
}

QMap<QString, QString> argumentsFromJson(const Json &j)
{
    if (!j.is_object()) throw RemoteDecodingError(QStringLiteral("Expected an object for \"arguments\"."));
    QMap<QString, QString> map;
    for (const auto &[key, value] : j.items()) {
        // One value that is not text refuses the whole map, so an action never runs with part of
        // its arguments. Numbers are not converted to text.
        if (!value.is_string()) throw RemoteDecodingError(QStringLiteral("Expected a string argument."));
        map.insert(QString::fromStdString(key), QString::fromStdString(value.get_ref<const std::string &>()));
    }
    return map;
}

// Reads the list through each installation's own from_json, so an element that fails ends the
// reading with an exception. An empty array is a valid, empty list.
QList<AgentInstallation> installationsFromJson(const Json &j)
{
    if (!j.is_array()) throw RemoteDecodingError(QStringLiteral("Expected an array for \"installations\"."));
    QList<AgentInstallation> list;
    for (const Json &e : j) list.append(e.get<AgentInstallation>());
    return list;
}

// Appends to `out` without clearing it, so a caller can put something in front. The members come
// in byte order, which places the version "v" last, and absent ones leave no trace.
void appendMessageText(std::string &out, const RemoteMessage &m)
{
    StreamObject object(out);
    // The test is on the optional and not on the map, so arguments that are present but empty are
    // still written as an empty object.
    if (m.arguments) platform::appendJson(object.key("arguments"), argumentsJson(*m.arguments));
    object.document("artifact", m.artifact);
    object.document("body", m.body);
    object.text("computerName", m.computerName);
    if (m.domains) object.rows("domains", *m.domains);
    object.document("gitResult", m.gitResult);
    object.text("id", m.id);
    if (m.installations) object.rows("installations", *m.installations);
    // The kind travels by name, which keeps the text independent of the numeric values of the
    // enumeration.
    object.text("kind", RemoteMessage::kindName(m.kind));
    object.document("listing", m.listing);
    object.text("message", m.message);
    object.text("model", m.model);
    object.text("name", m.name);
    object.text("osVersion", m.osVersion);
    object.text("reason", m.reason);
    if (m.revision) object.count("revision", *m.revision);
    // The snapshot is the large part of a message, and it is streamed into the same string instead
    // of being built as a document first.
    if (m.snapshot) appendRow(object.key("snapshot"), *m.snapshot);
    object.uuid("tab", m.tab);
    object.integer("v", RemoteControl::protocolVersion);
}

// Fills `kind` only when the whole text has been read and the version fits; on an empty result it
// is untouched. The kind is handed over as text and not set in the message, so turning it into an
// enumeration value is up to the caller.
std::optional<RemoteMessage> readMessageText(QByteArrayView text, QString &kind)
{
    try {
        // The constructor already scans a token, and the members are read from the text in place,
        // so `text` has to stay alive until the function returns.
        StreamReader in(text);
        RemoteMessage m;
        std::optional<std::uint64_t> version;
        std::optional<QString> kindText;
        in.object([&](std::string_view key) {
            if (key == "v") version = in.count();
            else if (key == "kind") kindText = in.text();
            else if (key == "id") m.id = in.optionalText();
            else if (key == "computerName") m.computerName = in.optionalText();
            else if (key == "model") m.model = in.optionalText();
            else if (key == "osVersion") m.osVersion = in.optionalText();
            else if (key == "reason") m.reason = in.optionalText();
            else if (key == "message") m.message = in.optionalText();
            else if (key == "revision") m.revision = in.null() ? std::nullopt : std::optional(in.count());
            else if (key == "domains") m.domains = in.null() ? std::nullopt : std::optional(in.texts());
            else if (key == "name") m.name = in.optionalText();
            else if (key == "tab") m.tab = in.optionalUuid();
            else if (key == "snapshot") m.snapshot = in.null() ? std::nullopt : std::optional(readSnapshot(in));
            else if (key == "arguments") m.arguments = in.null() ? std::nullopt : std::optional(argumentsFromJson(in.document()));
            else if (key == "body") m.body = in.optional<RemoteActionBody>();
            else if (key == "gitResult") m.gitResult = in.optional<RemoteGitResult>();
            else if (key == "listing") m.listing = in.optional<RemoteDirectoryListing>();
            else if (key == "installations") m.installations = in.null() ? std::nullopt : std::optional(installationsFromJson(in.document()));
            else if (key == "artifact") m.artifact = in.optional<RemoteArtifactResult>();
            else in.document();
        });
        // Has to follow the object, since only then is the end of the text the next token
        // expected.
        in.finish();
        // A missing version leaves the optional empty, which compares unequal to the number, so no
        // separate test is needed. The check waits until the end because "v" is the last key in
        // the text that appendMessageText writes.
        if (version != std::uint64_t(RemoteControl::protocolVersion) || !kindText) return std::nullopt;
        kind = std::move(*kindText);
        return m;
    } catch (const LeftToDocument &) {
        // LeftToDocument does not derive from std::exception, so the handler below would not catch
        // it and it would escape to the caller.
        return std::nullopt;
    } catch (const std::exception &) {
        // Catches failures of the document parts, such as a type error from the JSON library. The
        // reason is dropped, because the document decoder will meet the same value and report it.
        return std::nullopt;
    }
}

// Wraps the bytes without copying them, so the array is good just for this call. A depth of
// exactly 64 is within the limit, as it is in StreamReader.
bool nestsWithinLimit(QByteArrayView text)
{
    // The sync JSON's scan, shared until one depth check serves every reader.
    return platform::jsonNestingDepth(QByteArray::fromRawData(text.data(), text.size()), remoteNestingLimit) <= remoteNestingLimit;
}

} // namespace remotewire

} // namespace orvane
