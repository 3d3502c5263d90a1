/*
 * Turns a terminal tab into JSON and back, and gives the text shown for its state. Writing leaves
 * unset optional fields out, and reading accepts their absence. Reading is strict about the rest:
 * a bad UUID or a relative location throws, so a caller gets either a complete tab or an
 * exception.
 */
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

namespace orvane {

QString TerminalTabState::label() const
{
    switch (kind()) {
    case Kind::exited: {
        const auto &code = std::get<Exited>(m_payload).code;
        // Code 1 gives "Exited (1)"; without a code the brackets are left out.
        return code ? QStringLiteral("Exited (%1)").arg(*code) : QStringLiteral("Exited");
    }
    case Kind::failed: return QStringLiteral("Unavailable");
    case Kind::stopped: return QStringLiteral("Stopped");
    case Kind::starting: return QStringLiteral("Starting…");
    case Kind::running: return QStringLiteral("Running");
    case Kind::stopping: return QStringLiteral("Stopping…");
    }
    return QString();
}

} // namespace orvane

#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

namespace {

QUuid tabUuid(const Json &object, const char *key)
{
    const Json &value = object.at(key);
    const std::optional<QUuid> id = catalogIdFromText(value.get<QString>());
    // The offending value is passed along, so the error can point to its place in the document.
    if (!id) throw Json::other_error::create(501, "invalid UUID string", &value);
    return *id;
}

// Strictly parsed and absolute: a relative reference would be taken against whatever folder reads it.
QUrl absoluteLocation(const QUrl &url, const Json &context)
{
    if (url.isRelative()) throw Json::other_error::create(501, "relative URL string", &context);
    return url;
}

} // namespace

void to_json(nlohmann::json &j, const ProjectTerminal &tab)
{
    j = Json::object();
    if (tab.claudeSetup) j["claudeSetup"] = *tab.claudeSetup;
    if (tab.conversation) j["conversation"] = *tab.conversation;
    j["directory"] = locationJson(tab.directory);
    j["id"] = catalogIdText(tab.id);
    j["profile"] = tab.profile;
    j["projectID"] = catalogIdText(tab.projectID);
    // Written whenever set, even if false, so that false and unset stay distinct after a round
    // trip.
    if (tab.restoreOnLaunch) j["restoreOnLaunch"] = *tab.restoreOnLaunch;
    j["title"] = tab.title;
}

void from_json(const nlohmann::json &j, ProjectTerminal &tab)
{
    // Filled separately and moved into tab at the very end, so an exception halfway leaves the
    // caller's tab as it was.
    ProjectTerminal read;
    read.id = tabUuid(j, "id");
    read.projectID = tabUuid(j, "projectID");
    read.title = requiredText(j, "title");
    read.profile = j.at("profile").get<TerminalProfile>();
    read.directory = absoluteLocation(requiredLocation(j, "directory"), j.at("directory"));
    if (const Json *conversation = optionalValue(j, "conversation")) {
        read.conversation = conversation->get<TerminalConversation>();
        // Called only for its check; the returned URL is not needed.
        absoluteLocation(read.conversation->directory, conversation->at("directory"));
    }
    if (const Json *restore = optionalValue(j, "restoreOnLaunch")) read.restoreOnLaunch = restore->get<bool>();
    if (const Json *setup = optionalValue(j, "claudeSetup")) read.claudeSetup = setup->get<ClaudeLaunchSetup>();
    tab = std::move(read);
}

} // namespace orvane
