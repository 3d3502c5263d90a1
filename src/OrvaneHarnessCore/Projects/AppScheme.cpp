/*
 * Decides whether a scheme can be run, hashes it, and converts it to and from a JSON object. The
 * hash takes in the same fields that the defaulted equality compares, so a field added to the
 * struct belongs in qHash and in both JSON functions.
 */
#include "OrvaneHarnessCore/Projects/AppScheme.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

// Two runnable targets give false just as none does, since neither case singles out one target to
// run.
bool AppScheme::isRunnable() const
{
    return unsupportedReasons.isEmpty() && runnableTargetIDs.size() == 1;
}

size_t qHash(const AppScheme &scheme, size_t seed) noexcept
{
    // Each optional enters as a presence flag and a value: value_or alone would make an absent
    // runConfiguration and an empty one look the same.
    seed = qHashMulti(seed, scheme.id, scheme.name, scheme.sourceURL.has_value(), scheme.sourceURL.value_or(QUrl()), scheme.isGenerated,
                      scheme.runnableTargetIDs, scheme.buildTargetIDs, scheme.runConfiguration.has_value(),
                      scheme.runConfiguration.value_or(QString()), scheme.arguments);
    // Each pair is mixed into the seed left by the one before, so the result depends on the key
    // order in which QMap is walked.
    for (auto it = scheme.environment.begin(); it != scheme.environment.end(); ++it) seed = qHashMulti(seed, it.key(), it.value());
    return qHashMulti(seed, scheme.unsupportedReasons);
}

void to_json(nlohmann::json &j, const AppScheme &scheme)
{
    j = Json::object();
    j["id"] = scheme.id;
    j["name"] = scheme.name;
    putOptional(j, "sourceURL", scheme.sourceURL);
    j["isGenerated"] = scheme.isGenerated;
    j["runnableTargetIDs"] = scheme.runnableTargetIDs;
    j["buildTargetIDs"] = scheme.buildTargetIDs;
    putOptional(j, "runConfiguration", scheme.runConfiguration);
    j["arguments"] = scheme.arguments;
    j["environment"] = textMapJson(scheme.environment);
    j["unsupportedReasons"] = scheme.unsupportedReasons;
}

void from_json(const nlohmann::json &j, AppScheme &scheme)
{
    // Filled aside and moved over at the end, so a read that throws halfway leaves the caller's
    // scheme as it was.
    AppScheme read;
    read.id = requiredText(j, "id");
    read.name = requiredText(j, "name");
    read.sourceURL = optionalLocation(j, "sourceURL");
    read.isGenerated = requiredBool(j, "isGenerated");
    read.runnableTargetIDs = requiredTextList(j, "runnableTargetIDs");
    read.buildTargetIDs = requiredTextList(j, "buildTargetIDs");
    read.runConfiguration = optionalText(j, "runConfiguration");
    read.arguments = requiredTextList(j, "arguments");
    read.environment = requiredTextMap(j, "environment");
    read.unsupportedReasons = requiredTextList(j, "unsupportedReasons");
    scheme = std::move(read);
}

} // namespace orvane
