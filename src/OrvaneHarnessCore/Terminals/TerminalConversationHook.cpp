/*
 * Holds both ends of the session-start hook: the installers put a shell command into an agent's
 * hook configuration, and run is what that command starts. run takes folder, token and agent from
 * the environment and a JSON payload from standard input, lets conversation extract the id and
 * folder, and writes conversation.json. The token is passed on as received, since the reader
 * compares it exactly. The installers replace an existing hook only after recognising it as their
 * own, and do not rewrite one that is already current.
 */
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/OutsideJson.h"
#include "OrvaneHarnessCore/Terminals/PrivateFile.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::TerminalConversationHook {

using nlohmann::json;

namespace {

constexpr qint64 payloadCeiling = 65537; // one byte more than the largest payload
constexpr qint64 readChunk = 4096;
constexpr qint64 grokHookLimit = 65536;
constexpr qint64 antigravityHooksLimit = 1048576;
const char *const grokMarker = "Orvane conversation capture v1";
const char *const antigravityEntry = "orvane-conversation";

// The value under `key` when the object has the key (a null value counts as present).
const json *member(const json &object, const char *key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// The first key when present, else the second.
const json *memberOrElse(const json &object, const char *first, const char *second)
{
    // Presence decides, not type: if the first key holds null or a number, the second is not tried
    // and text then yields nothing.
    const json *value = member(object, first);
    return value ? value : member(object, second);
}

std::optional<QString> text(const json *value)
{
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

bool isAcceptedEvent(const QString &event, TerminalAgent agent)
{
    if (event == QLatin1String("SessionStart")) return true;
    return agent == TerminalAgent::grok
        && (event == QLatin1String("session_start") || event == QLatin1String("sessionStart"));
}

// Reads standard input up to the ceiling; nothing on a read error or when the ceiling is reached.
std::optional<QByteArray> readPayload()
{
    QByteArray payload;
    char buffer[readChunk];
    for (;;) {
        // room cannot reach 0, which would make read look like end of input, because the loop
        // returns at the ceiling. After 16 full chunks (65,536 bytes) room is 1: if another byte
        // arrives the payload is refused, and if the input ends there it is accepted.
        const qint64 room = std::min<qint64>(readChunk, payloadCeiling - payload.size());
        const ssize_t n = ::read(STDIN_FILENO, buffer, size_t(room));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return payload;
        payload.append(buffer, n);
        if (payload.size() >= payloadCeiling) return std::nullopt;
    }
}

// The capture folder exists as a real folder of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info;
    // Any permission bit for group or others fails the test, so 0700 passes and 0710 does not.
    // lstat makes a symbolic link fail as well.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0;
}

// Checks the environment before it touches standard input, and returns silently at the first thing
// that does not fit. Nothing is written until the payload has given a valid conversation.
void record()
{
    const char *capture = std::getenv("ORVANE_TERMINAL_CAPTURE");
    const char *token = std::getenv("ORVANE_TERMINAL_TOKEN");
    if (!capture || !token) return;
    const QString tokenText = QString::fromUtf8(token);
    if (!terminaltext::isUuidText(tokenText)) return;
    const char *agentName = std::getenv("ORVANE_TERMINAL_AGENT");
    if (!agentName) return;
    const std::optional<TerminalAgent> agent = TerminalAgent::fromRawValue(QString::fromUtf8(agentName));
    if (!agent) return;
    const QString folder = QFile::decodeName(capture);
    // The prefix is the one TerminalConversationCapture gives its folder, so the two have to
    // change together. It keeps a stray variable from directing the record into some other folder.
    if (!lastPathComponent(folder).startsWith(QLatin1String("orvane-conversation-"))) return;
    if (!isPrivateFolder(QByteArray(capture))) return;

    const std::optional<QByteArray> payload = readPayload();
    if (!payload) return;
    const std::optional<TerminalConversation> found = conversation(*payload, *agent);
    if (!found) return;

    // The field names here are the ones from_json reads for a capture record and its conversation;
    // a change on one side alone would make refresh ignore the records.
    nlohmann::ordered_json conversationObject = nlohmann::ordered_json::object();
    conversationObject["agent"] = found->agent.rawValue().toStdString();
    conversationObject["id"] = found->id.toStdString();
    conversationObject["directory"] = found->directory.toString(QUrl::FullyEncoded).toStdString();
    nlohmann::ordered_json recordObject = nlohmann::ordered_json::object();
    recordObject["token"] = tokenText.toStdString();
    recordObject["conversation"] = std::move(conversationObject);
    const QByteArray data = platform::writeJson(recordObject, platform::JsonLayout::compact,
                                                platform::JsonKeys::encodingOrder);
    // A later session start in the same terminal replaces the record, so the file names the latest
    // conversation reported.
    replacePrivateFile(folder + QStringLiteral("/conversation.json"), data);
}

[[noreturn]] void refuse(const QString &path, const char *ending)
{
    throw platform::HarnessError(QStringLiteral("Cannot install conversation capture because ") + path
                                 + QLatin1String(ending));
}

// {"type":"command","command":…,"timeout":3}
json commandHook(const QString &command)
{
    json hook = json::object();
    hook["type"] = "command";
    hook["command"] = command.toStdString();
    hook["timeout"] = 3;
    return hook;
}

QString parentFolder(const QString &path)
{
    return QFileInfo(path).path();
}

} // namespace

void run()
{
    try {
        record();
    } catch (...) {
        // A hook must never disturb its agent.
    }
}

// Agents differ in key spelling and in how strictly the event is checked, so each branch only
// collects an id and a folder as text; the shared checks at the end decide whether they form a
// conversation.
std::optional<TerminalConversation> conversation(const QByteArray &payload, TerminalAgent agent)
{
    const std::optional<json> parsed = parseOutsideJson(payload);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const json &object = *parsed;

    std::optional<QString> id;
    std::optional<QString> folder;
    if (agent == TerminalAgent::agy) {
        const std::optional<QString> event = text(memberOrElse(object, "hook_event_name", "hookEventName"));
        // For this agent the event name is optional: a payload without one passes, but a different
        // event is refused. The other agents must name an accepted event.
        if (event && *event != QLatin1String("SessionStart")) return std::nullopt;
        id = text(member(object, "conversationId"));
        if (!id) return std::nullopt;
        if (const json *paths = member(object, "workspacePaths"); paths && paths->is_array()) {
            // The list counts only if every element is text, and then its first absolute path
            // wins: ["src", "/a/App", "/b"] gives "/a/App". With ["/a", 3] the whole list is
            // passed over and "cwd" is used.
            bool allText = true;
            for (const json &element : *paths) allText = allText && element.is_string();
            if (allText) {
                for (const json &element : *paths) {
                    const QString path = QString::fromStdString(element.get_ref<const std::string &>());
                    if (path.startsWith(QLatin1Char('/'))) {
                        folder = path;
                        break;
                    }
                }
            }
        }
        if (!folder) folder = text(member(object, "cwd"));
    } else {
        // Grok payloads may use either spelling, and the camel-case key takes precedence when both
        // are present.
        const json *eventValue = agent == TerminalAgent::grok
                                     ? memberOrElse(object, "hookEventName", "hook_event_name")
                                     : member(object, "hook_event_name");
        const std::optional<QString> event = text(eventValue);
        if (!event || !isAcceptedEvent(*event, agent)) return std::nullopt;
        id = text(agent == TerminalAgent::grok ? memberOrElse(object, "sessionId", "session_id")
                                                : member(object, "session_id"));
        if (!id) return std::nullopt;
        folder = text(member(object, "cwd"));
    }
    // A relative folder has no meaning for the process that reads the record later, so it is
    // refused before it becomes a URL.
    if (!folder || !folder->startsWith(QLatin1Char('/'))) return std::nullopt;
    // The constructor standardises the folder, so hasValidID judges the path in the form that will
    // be stored.
    TerminalConversation result(agent, *id, fileLocation(*folder, true));
    if (!result.hasValidID()) return std::nullopt;
    return result;
}

QString jsonText(const json &value)
{
    return QString::fromUtf8(platform::writeJson(value, platform::JsonLayout::compact, platform::JsonKeys::sorted,
                                                 platform::JsonSlashes::unescaped));
}

QString hookCommand(const QString &helperPath)
{
    QString quoted = helperPath;
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and opens it again: /opt/it's/h becomes '/opt/it'\''s/h'.
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    // The ":-" form yields an empty string for an unset variable even when the shell treats unset
    // variables as errors. Outside a captured terminal the condition is false and the line ends
    // with status 0.
    return QStringLiteral("if [ -n \"${ORVANE_TERMINAL_CAPTURE:-}\" ]; then '") + quoted
         + QStringLiteral("' terminal-conversation; fi");
}

json hookGroup(const QString &command)
{
    json group = json::object();
    // json::array is spelled out because braces around a single json value can also be taken as a
    // copy of that value instead of an array of one.
    group["hooks"] = json::array({commandHook(command)});
    return group;
}

void installGrokHook(const QString &path, const json &group)
{
    json hooks = json::object();
    hooks["SessionStart"] = json::array({group});
    json content = json::object();
    content["description"] = grokMarker;
    content["hooks"] = std::move(hooks);
    // Built before the file is looked at, because the bytes are compared with the existing ones
    // below. Sorted keys keep the text the same from one run to the next.
    const QByteArray data = jsonText(content).toUtf8();

    if (platform::entryExists(path)) {
        // A file that cannot be read within the limit cannot be recognised, so it is treated as
        // belonging to someone else.
        const std::optional<QByteArray> existing = readPrivateFile(path, grokHookLimit);
        if (!existing) refuse(path, " already contains another hook.");
        const std::optional<json> parsed = parseOutsideJson(*existing);
        if (!parsed) throw platform::dataFormatError();
        // The marker in "description" is the sign of ownership. Changing its text would make files
        // installed earlier look foreign and be refused.
        const json *description = parsed->is_object() ? member(*parsed, "description") : nullptr;
        if (!description || !description->is_string() || description->get_ref<const std::string &>() != grokMarker)
            refuse(path, " already contains another hook.");
        // Nothing is written when the content is already right. If it differs, for example because
        // the helper has moved, the whole file is replaced.
        if (*existing == data) return;
    }
    platform::createDirectories(parentFolder(path));
    replacePrivateFile(path, data);
}

void installAntigravityHook(const QString &path, const QString &command)
{
    json entry = json::object();
    entry["SessionStart"] = json::array({commandHook(command)});

    // Without a file there is nothing to preserve or back up, so one with just this entry is
    // created, along with its folder.
    if (!platform::entryExists(path)) {
        platform::createDirectories(parentFolder(path));
        json content = json::object();
        content[antigravityEntry] = std::move(entry);
        replacePrivateFile(path, jsonText(content).toUtf8());
        return;
    }
    const std::optional<QByteArray> existing = readPrivateFile(path, antigravityHooksLimit);
    std::optional<json> parsed = existing ? parseOutsideJson(*existing) : std::nullopt;
    if (!parsed || !parsed->is_object()) refuse(path, " is not a readable JSON object.");
    // A reference into parsed: the edits below, including those through element, change the
    // document that is written at the end.
    json &object = *parsed;

    const auto found = object.find(antigravityEntry);
    if (found == object.end()) {
        object[antigravityEntry] = std::move(entry);
    } else {
        // element stays null unless the entry has the shape this function writes, a SessionStart
        // array with exactly one object; any other shape is refused, not repaired.
        json *element = nullptr;
        if (found->is_object()) {
            const auto sessionStart = found->find("SessionStart");
            if (sessionStart != found->end() && sessionStart->is_array() && sessionStart->size() == 1
                && sessionStart->front().is_object())
                element = &sessionStart->front();
        }
        const json *current = element ? member(*element, "command") : nullptr;
        // The mode name in the command marks the entry as our own even if the helper path is out
        // of date. With /old/h changed to /new/h, only "command" is replaced and the element's
        // other fields stay.
        if (!current || !current->is_string()
            || current->get_ref<const std::string &>().find("terminal-conversation") == std::string::npos)
            refuse(path, " already contains another orvane-conversation hook.");
        // Returns before the backup, so a file that is already current gets neither a rewrite nor
        // a backup copy.
        if (current->get_ref<const std::string &>() == command.toStdString()) return;
        (*element)["command"] = command.toStdString();
    }
    // The rewrite loses the user's layout; their bytes stay beside it, once.
    writeBackupOnce(path + QStringLiteral(".orvane-backup"), *existing);
    // Comes after the backup, so if that step throws, the user's file is still as it was.
    replacePrivateFile(path, jsonText(object).toUtf8());
}

} // namespace orvane::TerminalConversationHook
