/*
 * Gives a console record its JSON form and its size for page budgets. Writing and reading use the
 * same nine keys, so a change to one has to be made in the other.
 */
#include "OrvaneHarnessCore/Console/ConsoleRecord.h"

#include "OrvaneHarnessCore/Console/ConsoleTextFolding.h"
#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

std::int64_t ConsoleRecord::size() const
{
    // The prefix counts too because it is delivered with the record; search() and recordsAround()
    // add up this value to limit a page.
    return utf8Length(text) + utf8Length(searchPrefix);
}

void to_json(nlohmann::json &j, const ConsoleRecord &record)
{
    j = Json::object();
    j["id"] = record.id;
    j["sessionID"] = record.sessionID;
    j["sequence"] = record.sequence;
    j["fileOffset"] = record.fileOffset;
    j["receivedAt"] = record.receivedAt;
    j["stream"] = record.stream;
    j["text"] = record.text;
    j["searchPrefix"] = record.searchPrefix;
    j["continued"] = record.continued;
}

void from_json(const nlohmann::json &j, ConsoleRecord &record)
{
    // Filled first and moved at the end, so a missing or mistyped member leaves `record` as it
    // was.
    ConsoleRecord read;
    read.id = requiredInteger(j, "id");
    read.sessionID = requiredText(j, "sessionID");
    read.sequence = requiredInteger(j, "sequence");
    read.fileOffset = requiredInteger(j, "fileOffset");
    read.receivedAt = requiredText(j, "receivedAt");
    read.stream = requiredText(j, "stream");
    read.text = requiredText(j, "text");
    read.searchPrefix = requiredText(j, "searchPrefix");
    read.continued = requiredBool(j, "continued");
    record = std::move(read);
}

} // namespace orvane
