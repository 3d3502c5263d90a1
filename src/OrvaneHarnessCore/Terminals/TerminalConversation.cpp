/*
 * Normalises, checks and serialises the identity of an agent conversation. The three-argument
 * constructor standardises the folder, whereas from_json assigns the fields directly and skips
 * that step, and neither checks the form of the id. Values from outside therefore need a
 * hasValidID call before use; it picks the id rule by agent and then tests the folder.
 */
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Terminals/TerminalText.h"

#include <QtCore/QDir>

namespace orvane {

using namespace modeljson;

namespace {

constexpr qsizetype maximumFolderBytes = 4096;

QUrl normalizedFolder(const QUrl &directory)
{
    if (!directory.isLocalFile()) return directory;
    const QString path = directory.toLocalFile();
    // Only absolute paths are standardised; a relative one must not gain the current folder.
    const QString clean = path.startsWith(QLatin1Char('/')) ? standardizedPath(path) : QDir::cleanPath(path);
    return fileLocation(clean, true);
}

bool isOpenCodeID(const QString &id)
{
    if (!id.startsWith(QLatin1String("ses_"))) return false;
    const qsizetype bytes = terminaltext::utf8Size(id);
    // The prefix takes 4 bytes, so 5 to 68 leaves 1 to 64 characters, and "ses_" alone is refused.
    if (bytes < 5 || bytes > 68) return false;
    for (qsizetype i = 4; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    }
    return true;
}

} // namespace

TerminalConversation::TerminalConversation(TerminalAgent agent, QString id, const QUrl &directory)
    : agent(agent), id(std::move(id)), directory(normalizedFolder(directory))
{
}

bool TerminalConversation::hasValidID() const
{
    const bool idValid = agent == TerminalAgent::opencode ? isOpenCodeID(id) : terminaltext::isUuidText(id);
    if (!idValid) return false;
    if (directory.scheme() != QLatin1String("file")) return false;
    // Trailing slashes do not count towards the limit: "/a/My App/" is measured as the 9 bytes of
    // "/a/My App". The root "/" keeps its slash.
    QString path = directory.path(QUrl::FullyDecoded);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path.startsWith(QLatin1Char('/')) && !terminaltext::hasNul(path)
        && terminaltext::utf8Size(path) <= maximumFolderBytes;
}

void to_json(nlohmann::json &j, const TerminalConversation &conversation)
{
    j = Json::object();
    j["agent"] = conversation.agent.rawValue();
    j["id"] = conversation.id;
    j["directory"] = locationJson(conversation.directory);
}

void from_json(const nlohmann::json &j, TerminalConversation &conversation)
{
    const Json &agentValue = j.at("agent");
    const std::optional<TerminalAgent> agent = TerminalAgent::fromRawValue(agentValue.get<QString>());
    if (!agent) failUnknownValue(agentValue, "TerminalAgent");
    // Filled aside and moved over at the end, so an exception halfway leaves the caller's object
    // unchanged.
    TerminalConversation read;
    read.agent = *agent;
    read.id = requiredText(j, "id");
    read.directory = requiredLocation(j, "directory");
    conversation = std::move(read);
}

} // namespace orvane
