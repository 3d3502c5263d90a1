/*
 * Carries a run's coverage through JSON under the same nine keys in both directions, so a key
 * renamed in to_json must be renamed in from_json too, or an object written here no longer reads
 * back.
 */
#include "OrvaneHarnessCore/Console/ConsoleCoverage.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

void to_json(nlohmann::json &j, const ConsoleCoverage &coverage)
{
    j = Json::object();
    j["sessionID"] = coverage.sessionID;
    j["indexedBytes"] = coverage.indexedBytes;
    j["observedBytes"] = coverage.observedBytes;
    j["eventCount"] = coverage.eventCount;
    putOptional(j, "observedAt", coverage.observedAt);
    j["awaitingFinalNewline"] = coverage.awaitingFinalNewline;
    j["sourceMissing"] = coverage.sourceMissing;
    putOptional(j, "sourceIssue", coverage.sourceIssue);
    putOptional(j, "metadataIssue", coverage.metadataIssue);
}

void from_json(const nlohmann::json &j, ConsoleCoverage &coverage)
{
    // The fields are gathered in a local and moved over at the end, so an exception from one of
    // the reads leaves the caller's coverage as it was, not half filled.
    ConsoleCoverage read;
    read.sessionID = requiredText(j, "sessionID");
    read.indexedBytes = requiredInteger(j, "indexedBytes");
    read.observedBytes = requiredInteger(j, "observedBytes");
    read.eventCount = requiredInteger(j, "eventCount");
    read.observedAt = optionalText(j, "observedAt");
    read.awaitingFinalNewline = requiredBool(j, "awaitingFinalNewline");
    read.sourceMissing = requiredBool(j, "sourceMissing");
    read.sourceIssue = optionalText(j, "sourceIssue");
    read.metadataIssue = optionalText(j, "metadataIssue");
    coverage = std::move(read);
}

} // namespace orvane
