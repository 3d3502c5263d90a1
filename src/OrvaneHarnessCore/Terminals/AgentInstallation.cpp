/*
 * Converts an installation to and from JSON, where both functions must keep to the same four keys.
 */
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const AgentInstallation &installation)
{
    j = Json::object();
    j["profile"] = installation.profile;
    putOptional(j, "version", installation.version);
    putOptional(j, "issue", installation.issue);
    j["available"] = installation.available;
}

void from_json(const nlohmann::json &j, AgentInstallation &installation)
{
    // Filled completely before the assignment, so an exception from one of the reads leaves the
    // caller's installation as it was.
    AgentInstallation read;
    read.profile = j.at("profile").get<TerminalProfile>();
    read.version = optionalText(j, "version");
    read.issue = optionalText(j, "issue");
    read.available = requiredBool(j, "available");
    installation = std::move(read);
}

} // namespace orvane
