/*
 * Converts a debugger stop to and from JSON, where the thread and the snapshot location may be
 * absent.
 */
#include "OrvaneHarnessCore/Projects/DebugStop.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const DebugStop &stop)
{
    j = Json::object();
    j["reason"] = stop.reason;
    j["description"] = stop.description;
    putOptional(j, "threadID", stop.threadID);
    j["isFault"] = stop.isFault;
    putOptional(j, "snapshotURL", stop.snapshotURL);
}

void from_json(const nlohmann::json &j, DebugStop &stop)
{
    // Built separately so that a missing reason or a wrongly typed field cannot leave the caller
    // with a mix of two stops.
    DebugStop read;
    read.reason = requiredText(j, "reason");
    read.description = requiredText(j, "description");
    read.threadID = optionalInteger(j, "threadID");
    read.isFault = requiredBool(j, "isFault");
    read.snapshotURL = optionalLocation(j, "snapshotURL");
    stop = std::move(read);
}

} // namespace orvane
