/*
 * Hashes debugger scopes and converts them to and from JSON, with all three stored fields required
 * when reading.
 */
#include "OrvaneHarnessCore/Projects/DebugScope.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

size_t qHash(const DebugScope &scope, size_t seed) noexcept
{
    return qHashMulti(seed, scope.name, scope.variablesReference, scope.expensive);
}

void to_json(nlohmann::json &j, const DebugScope &scope)
{
    j = Json::object();
    j["name"] = scope.name;
    // This key also carries the scope's identity, since id() returns the same number; a reader
    // gets id() back without a key for it.
    j["variablesReference"] = scope.variablesReference;
    j["expensive"] = scope.expensive;
}

void from_json(const nlohmann::json &j, DebugScope &scope)
{
    DebugScope read;
    read.name = requiredText(j, "name");
    read.variablesReference = requiredInteger(j, "variablesReference");
    read.expensive = requiredBool(j, "expensive");
    scope = std::move(read);
}

} // namespace orvane
