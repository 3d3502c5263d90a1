/*
 * Converts one run change to JSON and back, with the stop and the message left out of the object
 * when they are absent.
 */
#include "OrvaneHarnessCore/Projects/RunSessionUpdate.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const RunSessionUpdate &update)
{
    j = Json::object();
    j["state"] = update.state;
    j["sessionID"] = update.sessionID;
    j["directory"] = locationJson(update.directory);
    if (update.stop) j["stop"] = *update.stop;
    putOptional(j, "message", update.message);
}

void from_json(const nlohmann::json &j, RunSessionUpdate &update)
{
    // Filled as a local and moved out last, so an exception from a missing or mistyped key leaves
    // `update` as it was.
    RunSessionUpdate read;
    read.state = j.at("state").get<AppRunState>();
    read.sessionID = requiredText(j, "sessionID");
    read.directory = requiredLocation(j, "directory");
    if (const Json *stop = optionalValue(j, "stop")) read.stop = stop->get<DebugStop>();
    read.message = optionalText(j, "message");
    update = std::move(read);
}

} // namespace orvane
