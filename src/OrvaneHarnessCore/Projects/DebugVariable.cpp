/*
 * Hashes debugger variables and converts them to and from JSON, with the type as the only optional
 * field.
 */
#include "OrvaneHarnessCore/Projects/DebugVariable.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

// The flag before the type keeps a variable without a type apart from one whose type is an empty
// text.
size_t qHash(const DebugVariable &variable, size_t seed) noexcept
{
    return qHashMulti(seed, variable.name, variable.value, variable.type.has_value(), variable.type.value_or(QString()),
                      variable.variablesReference);
}

void to_json(nlohmann::json &j, const DebugVariable &variable)
{
    j = Json::object();
    j["name"] = variable.name;
    j["value"] = variable.value;
    putOptional(j, "type", variable.type);
    j["variablesReference"] = variable.variablesReference;
}

void from_json(const nlohmann::json &j, DebugVariable &variable)
{
    DebugVariable read;
    read.name = requiredText(j, "name");
    read.value = requiredText(j, "value");
    read.type = optionalText(j, "type");
    // Required even for a variable without children: that case is written as 0, not left out.
    read.variablesReference = requiredInteger(j, "variablesReference");
    variable = std::move(read);
}

} // namespace orvane
