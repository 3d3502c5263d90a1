/*
 * Maps the two console search modes to fixed text names and back, with the JSON hooks going
 * through the same pair of functions so that both forms agree.
 */
#include "OrvaneHarnessCore/Console/ConsoleIndexCapabilities.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

QString toString(ConsoleSearchMode mode)
{
    switch (mode) {
    case ConsoleSearchMode::indexedSubstring: return QStringLiteral("indexedSubstring");
    case ConsoleSearchMode::literalScan: return QStringLiteral("literalScan");
    }
    return {};
}

std::optional<ConsoleSearchMode> consoleSearchModeFromString(const QString &text)
{
    if (text == QLatin1String("indexedSubstring")) return ConsoleSearchMode::indexedSubstring;
    if (text == QLatin1String("literalScan")) return ConsoleSearchMode::literalScan;
    return std::nullopt;
}

void to_json(nlohmann::json &j, ConsoleSearchMode mode)
{
    j = toString(mode);
}

void from_json(const nlohmann::json &j, ConsoleSearchMode &mode)
{
    const auto value = consoleSearchModeFromString(j.get<QString>());
    // The dereference below relies on this call not returning, since value is empty whenever it is
    // reached.
    if (!value) modeljson::failUnknownValue(j, "ConsoleSearchMode");
    mode = *value;
}

} // namespace orvane
