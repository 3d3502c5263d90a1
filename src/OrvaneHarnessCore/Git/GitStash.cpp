/*
 * Converts a stash entry to and from JSON, with the same three keys in both directions.
 */
#include "OrvaneHarnessCore/Git/GitStash.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

#include <nlohmann/json.hpp>

namespace orvane {

void to_json(nlohmann::json &j, const GitStash &stash)
{
    j = nlohmann::json::object();
    j["id"] = stash.id;
    j["reference"] = stash.reference;
    j["subject"] = stash.subject;
}

void from_json(const nlohmann::json &j, GitStash &stash)
{
    // Built in full before the assignment, so a throw on any field leaves the target unchanged.
    stash = GitStash{
        .id = modeljson::requiredText(j, "id"),
        .reference = modeljson::requiredText(j, "reference"),
        .subject = modeljson::requiredText(j, "subject"),
    };
}

} // namespace orvane
