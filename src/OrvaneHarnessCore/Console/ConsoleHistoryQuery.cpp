/*
 * Turns history filters and page cursors into JSON and back; ConsoleIndex::querySignature hashes
 * the filter's JSON, so a renamed key can give the same filter a different signature.
 */
#include "OrvaneHarnessCore/Console/ConsoleHistoryQuery.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const ConsoleHistoryQuery &query)
{
    // An object even when no filter is set, so the unfiltered query does not serialize as null.
    j = Json::object();
    putOptional(j, "targetID", query.targetID);
    putOptional(j, "deviceName", query.deviceName);
    putOptional(j, "status", query.status);
    putOptional(j, "container", query.container);
}

void from_json(const nlohmann::json &j, ConsoleHistoryQuery &query)
{
    ConsoleHistoryQuery read;
    read.targetID = optionalText(j, "targetID");
    read.deviceName = optionalText(j, "deviceName");
    read.status = optionalText(j, "status");
    read.container = optionalText(j, "container");
    query = std::move(read);
}

void to_json(nlohmann::json &j, const ConsoleHistoryCursor &cursor)
{
    j = Json::object();
    j["generation"] = cursor.generation;
    // Written even when empty, the mark of a run without a creation time, because from_json reads
    // this key as required text.
    j["createdAt"] = cursor.createdAt;
    j["sessionID"] = cursor.sessionID;
    j["querySignature"] = cursor.querySignature;
}

void from_json(const nlohmann::json &j, ConsoleHistoryCursor &cursor)
{
    // Moved into the cursor only after the last read, so a failed read cannot mix two positions.
    ConsoleHistoryCursor read;
    read.generation = requiredText(j, "generation");
    read.createdAt = requiredText(j, "createdAt");
    read.sessionID = requiredText(j, "sessionID");
    read.querySignature = requiredText(j, "querySignature");
    cursor = std::move(read);
}

} // namespace orvane
