/*
 * Parses outside text through the platform parser, with the nesting limit applied.
 */
#include "OrvaneHarnessCore/Terminals/OutsideJson.h"

#include "Platform/JsonNesting.h"

namespace orvane {

std::optional<nlohmann::json> parseOutsideJson(const QByteArray &text)
{
    return platform::parseNestedJson(text, maximumJsonNesting);
}

} // namespace orvane
