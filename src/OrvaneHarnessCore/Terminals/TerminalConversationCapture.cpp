/*
 * Gives an agent terminal a private folder and a random token, starts its agent in a way that
 * reveals the conversation, and reads the result back. prepare has to run before the agent starts:
 * it puts folder, token and agent name in the environment and installs a hook command, which
 * writes conversation.json into the folder. refresh later adopts that record if token and agent
 * match. OpenCode gets no hook; prepare chooses or takes over its id and stores it directly. Both
 * ways end in m_conversation.
 */
#include "OrvaneHarnessCore/Terminals/TerminalConversationCapture.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/OutsideJson.h"
#include "OrvaneHarnessCore/Terminals/PrivateFile.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

using namespace modeljson;

namespace {

// A valid folder has at most 4,096 bytes, which percent-encoding can stretch to 12,288; that
// leaves 4,096 bytes of this limit for the token, the id and the JSON around them.
constexpr qint64 recordLimit = 16384;
constexpr qint64 claudeSettingsLimit = 1048576;

QString upperCaseUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A variable of the terminal's environment that names a folder: only a non-empty absolute path.
std::optional<QString> absoluteFolder(const QMap<QString, QString> &environment, const QString &name)
{
    const auto found = environment.constFind(name);
    // An unset, empty or relative value gives nothing, which lets callers chain a fallback with
    // value_or.
    if (found == environment.constEnd() || !found->startsWith(QLatin1Char('/'))) return std::nullopt;
    return *found;
}

// The terminal's HOME when usable, else the user's own home folder.
QString homeFolder(const QMap<QString, QString> &environment)
{
    return absoluteFolder(environment, QStringLiteral("HOME")).value_or(QDir::homePath());
}

[[noreturn]] void unreadableClaudeSettings()
{
    throw platform::HarnessError(QStringLiteral("Cannot read the Claude settings supplied by this terminal command."));
}

} // namespace

TerminalConversationCapture::TerminalConversationCapture(TerminalAgent agent, const QUrl &temporaryDirectory)
    : m_agent(agent), m_token(upperCaseUuid())
{
    const QString name = QStringLiteral("orvane-conversation-") + upperCaseUuid();
    const QString path = appendingPathComponent(filePath(temporaryDirectory), name);
    const QByteArray native = QFile::encodeName(path);
    // One folder, no parents; the mode is set exactly, whatever the umask.
    if (::mkdir(native.constData(), 0700) != 0 || ::chmod(native.constData(), 0700) != 0) {
        // Saved first because rmdir may overwrite errno. The folder is removed by hand since a
        // destructor does not run for an object whose constructor throws.
        const int error = errno;
        ::rmdir(native.constData());
        throw platform::FileError(
            QStringLiteral("Could not create the folder “%1”: %2.").arg(name, platform::systemErrorText(error)),
            error);
    }
    m_directory = fileLocation(path, true);
}

TerminalConversationCapture::~TerminalConversationCapture()
{
    // The folder also holds the settings file passed to Claude, so this object has to live as long
    // as the agent may read it. A hook that fires afterwards finds no folder and records nothing.
    QDir(filePath(m_directory)).removeRecursively();
}

QUrl TerminalConversationCapture::temporaryDirectory()
{
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat info;
        // lstat does not follow links, so a symbolic link here leads to the fallback. The mode
        // must be exactly 0700 in its nine permission bits: 0750 is refused, and so is 0500.
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
            && (info.st_mode & 0777) == 0700)
            return fileLocation(QFile::decodeName(runtime), true);
    }
    return fileLocation(QDir::tempPath(), true);
}

// A record that cannot be read, parsed or matched leaves the earlier m_conversation in place, so a
// bad record does not erase a good one.
std::optional<TerminalConversation> TerminalConversationCapture::refresh()
{
    const QString recordPath = appendingPathComponent(filePath(m_directory), QStringLiteral("conversation.json"));
    const std::optional<QByteArray> data = readPrivateFile(recordPath, recordLimit);
    if (!data) return m_conversation;
    const std::optional<nlohmann::json> parsed = parseOutsideJson(*data);
    if (!parsed) return m_conversation;
    Record record;
    try {
        // Well-formed JSON can still lack a field the record needs; this shows up as an exception
        // during conversion and counts as no record.
        record = parsed->get<Record>();
    } catch (const nlohmann::json::exception &) {
        return m_conversation;
    }
    // Reading a record does not validate its id or folder, so hasValidID is needed before the
    // value is kept. The token has to match exactly, including letter case.
    if (record.token == m_token && record.conversation.agent == m_agent && record.conversation.hasValidID())
        m_conversation = std::move(record.conversation);
    return m_conversation;
}

// Works in three steps on a copy of the arguments: pass the capture variables, install the hook
// for the agent, then add the options that start or resume a conversation. The launch itself stays
// unchanged.
TerminalProfile TerminalConversationCapture::prepare(const TerminalLaunch &launch, QMap<QString, QString> &environment,
                                                     const QString &helperPath)
{
    QStringList working = launch.profile.arguments;
    // OpenCode has no hook to read these variables. For the other agents they are the switch: the
    // hook command does nothing when ORVANE_TERMINAL_CAPTURE is unset or empty.
    if (m_agent != TerminalAgent::opencode) {
        environment.insert(QStringLiteral("ORVANE_TERMINAL_CAPTURE"), filePath(m_directory));
        environment.insert(QStringLiteral("ORVANE_TERMINAL_TOKEN"), m_token);
        environment.insert(QStringLiteral("ORVANE_TERMINAL_AGENT"), m_agent.rawValue());
    }

    const QString command = TerminalConversationHook::hookCommand(helperPath);
    const nlohmann::json group = TerminalConversationHook::hookGroup(command);
    switch (m_agent) {
    case TerminalAgent::claude:
        working = installClaudeSettings(working, launch.directory, group);
        break;
    case TerminalAgent::codex:
        // The value is TOML, and the JSON string serves as a TOML string. That depends on jsonText
        // leaving "/" unescaped, because TOML has no such escape.
        working << QStringLiteral("-c")
                << QStringLiteral("hooks.SessionStart=[{ hooks = [{ type = \"command\", command = ")
                       + TerminalConversationHook::jsonText(command.toStdString())
                       + QStringLiteral(", timeout = 3 }] }]");
        break;
    case TerminalAgent::grok: {
        // The folder comes from the terminal's environment, not from this process: with
        // HOME=/home/a and no GROK_HOME the hook goes to
        // /home/a/.grok/hooks/orvane-conversation.json. That file outlives this capture, so it
        // carries no folder or token; the hook gets those from the environment.
        const QString home = absoluteFolder(environment, QStringLiteral("GROK_HOME"))
                                 .value_or(appendingPathComponent(homeFolder(environment), QStringLiteral(".grok")));
        TerminalConversationHook::installGrokHook(
            appendingPathComponent(home, QStringLiteral("hooks/orvane-conversation.json")), group);
        break;
    }
    case TerminalAgent::opencode:
        break;
    case TerminalAgent::agy: {
        TerminalConversationHook::installAntigravityHook(
            appendingPathComponent(homeFolder(environment), QStringLiteral(".gemini/config/hooks.json")), command);
        break;
    }
    }

    // A new conversation gets an id only if the user's own arguments do not already select one.
    // Codex and Antigravity get none here, so their id is known only once the hook has reported
    // it.
    if (!launch.conversation) {
        if ((m_agent == TerminalAgent::claude || m_agent == TerminalAgent::grok)
            && !TerminalAgent::selectsConversation(working)) {
            // The agents take the id in lower case.
            working << QStringLiteral("--session-id") << QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        } else if (m_agent == TerminalAgent::opencode && !TerminalAgent::selectsConversation(working)) {
            const QString id = openCodeSessionID(QDateTime::currentDateTimeUtc());
            working << QStringLiteral("--session") << id;
            // No hook will report this id, so it is stored now. If the user's arguments select a
            // conversation instead, m_conversation is left as it was.
            m_conversation = TerminalConversation(TerminalAgent::opencode, id, launch.directory);
        }
    } else {
        // The id goes onto the command line, so its form is checked first. The hook arguments
        // added above are already in working, so the removal of conversation and folder options
        // below runs over them too.
        const TerminalConversation &resumed = *launch.conversation;
        if (!resumed.hasValidID() || resumed.agent != m_agent)
            throw platform::HarnessError(QStringLiteral("The saved conversation ID is invalid for this terminal."));
        // A resumed conversation keeps its own folder.
        working = argumentsWithoutDirectory(m_agent.argumentsWithoutConversation(working));
        switch (m_agent) {
        case TerminalAgent::claude:
        case TerminalAgent::grok: working << QStringLiteral("--resume") << resumed.id; break;
        case TerminalAgent::codex: working << QStringLiteral("resume") << resumed.id; break;
        case TerminalAgent::opencode:
            working << QStringLiteral("--session") << resumed.id;
            // Stored at once for the same reason as a new OpenCode id; the other agents confirm
            // the resumed conversation through their hook.
            m_conversation = resumed;
            break;
        case TerminalAgent::agy: working << QStringLiteral("--conversation") << resumed.id; break;
        }
    }

    TerminalProfile profile = launch.profile;
    profile.arguments = working;
    return profile;
}

// Takes the --settings options out of the arguments, adds the hook group to the settings that
// would have applied, writes the result into the capture folder and returns the other arguments
// with a single --settings for that file at the end.
QStringList TerminalConversationCapture::installClaudeSettings(const QStringList &arguments, const QUrl &directory,
                                                               const nlohmann::json &group) const
{
    QStringList kept;
    QStringList values;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        // A --settings in last place has no value and stays an ordinary argument.
        if (argument == QLatin1String("--settings") && i + 1 < arguments.size()) {
            values << arguments.at(++i);
        } else if (argument.startsWith(QLatin1String("--settings="))) {
            // The prefix "--settings=" is 11 characters long, so "--settings=a.json" yields
            // "a.json".
            values << argument.mid(11);
        } else {
            kept << argument;
        }
    }

    // The last settings given win; earlier ones must still be readable.
    nlohmann::json settings = nlohmann::json::object();
    for (const QString &value : values) {
        QByteArray text;
        // A value that starts with "{" after white space is inline JSON; anything else is a file
        // path, with a relative one taken from the launch folder.
        if (value.trimmed().startsWith(QLatin1Char('{'))) {
            text = value.toUtf8();
        } else {
            const QString path =
                value.startsWith(QLatin1Char('/')) ? value : appendingPathComponent(filePath(directory), value);
            // Follows symbolic links, and gives an empty string when the file does not exist.
            const QString resolved = QFileInfo(path).canonicalFilePath();
            if (resolved.isEmpty()) unreadableClaudeSettings();
            std::optional<QByteArray> data = readPrivateFile(resolved, claudeSettingsLimit);
            if (!data) unreadableClaudeSettings();
            text = std::move(*data);
        }
        std::optional<nlohmann::json> parsed = parseOutsideJson(text);
        if (!parsed) throw platform::dataFormatError();
        if (!parsed->is_object()) unreadableClaudeSettings();
        // Replaces the settings read before instead of merging them.
        settings = std::move(*parsed);
    }

    // A "hooks" value that is not an object is dropped, and so is a SessionStart that is not an
    // array of objects. Otherwise the user's groups stay ahead of the added one: SessionStart [a]
    // becomes [a, group], and hooks for other events are carried over.
    nlohmann::json hooks = nlohmann::json::object();
    if (const auto found = settings.find("hooks"); found != settings.end() && found->is_object())
        hooks = std::move(*found);
    nlohmann::json sessionStart = nlohmann::json::array();
    if (const auto found = hooks.find("SessionStart"); found != hooks.end() && found->is_array()) {
        bool allObjects = true;
        for (const nlohmann::json &element : *found) allObjects = allObjects && element.is_object();
        if (allObjects) sessionStart = std::move(*found);
    }
    sessionStart.push_back(group);
    hooks["SessionStart"] = std::move(sessionStart);
    settings["hooks"] = std::move(hooks);

    const QString settingsPath = appendingPathComponent(filePath(m_directory), QStringLiteral("claude-settings.json"));
    // The merged settings go into the capture folder, so the user's own settings files are not
    // modified and the copy disappears with the capture.
    replacePrivateFile(settingsPath, TerminalConversationHook::jsonText(settings).toUtf8());
    kept << QStringLiteral("--settings") << settingsPath;
    return kept;
}

void to_json(nlohmann::json &j, const TerminalConversationCapture::Record &record)
{
    j = Json::object();
    j["token"] = record.token;
    j["conversation"] = record.conversation;
}

void from_json(const nlohmann::json &j, TerminalConversationCapture::Record &record)
{
    TerminalConversationCapture::Record read;
    read.token = requiredText(j, "token");
    read.conversation = j.at("conversation").get<TerminalConversation>();
    // Assigned only once both fields have been read, so a failed read does not leave a half-filled
    // record.
    record = std::move(read);
}

} // namespace orvane
