/*
 * Selects the schemes that can run a target and converts an inspection to and from JSON.
 */
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

// Compares ids and not names, so a target of the same name in another project does not match by
// accident.
QList<AppScheme> ProjectInspection::schemesFor(const AppTarget &target) const
{
    const QString targetID = target.id();
    QList<AppScheme> result;
    for (const AppScheme &scheme : schemes) {
        if (scheme.runnableTargetIDs.contains(targetID)) result.push_back(scheme);
    }
    return result;
}

void to_json(nlohmann::json &j, const ProjectInspection &inspection)
{
    j = Json::object();
    j["container"] = inspection.container;
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json targets = Json::array();
    for (const AppTarget &target : inspection.targets) targets.push_back(target);
    j["targets"] = std::move(targets);
    Json schemes = Json::array();
    for (const AppScheme &scheme : inspection.schemes) schemes.push_back(scheme);
    j["schemes"] = std::move(schemes);
    j["issues"] = inspection.issues;
}

void from_json(const nlohmann::json &j, ProjectInspection &inspection)
{
    // Filled completely before it is assigned, so a failed read leaves `inspection` unchanged.
    ProjectInspection read;
    read.container = j.at("container").get<ProjectContainer>();
    const Json &targets = j.at("targets");
    // The loop alone would accept wrong types: nlohmann iterates over an object's values and
    // treats null as empty. The library's own type error 302 is thrown instead.
    if (!targets.is_array()) throw Json::type_error::create(302, std::string("type must be array, but is ") + targets.type_name(), &targets);
    for (const Json &target : targets) read.targets.push_back(target.get<AppTarget>());
    const Json &schemes = j.at("schemes");
    if (!schemes.is_array()) throw Json::type_error::create(302, std::string("type must be array, but is ") + schemes.type_name(), &schemes);
    for (const Json &scheme : schemes) read.schemes.push_back(scheme.get<AppScheme>());
    read.issues = requiredTextList(j, "issues");
    inspection = std::move(read);
}

} // namespace orvane
