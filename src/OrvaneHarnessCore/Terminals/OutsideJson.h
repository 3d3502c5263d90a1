#pragma once
// JSON text that comes from outside the system (agents' stores and settings, hook payloads).
#include <QtCore/QByteArray>
#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace orvane {

// Arrays and objects nested deeper than this do not parse: copying and writing a value recurse.
inline constexpr int maximumJsonNesting = 512;

// The value of the whole text (UTF-8, no comments), or nothing when it does not parse.
std::optional<nlohmann::json> parseOutsideJson(const QByteArray &text);

} // namespace orvane
