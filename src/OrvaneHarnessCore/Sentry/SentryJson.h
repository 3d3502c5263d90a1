#pragma once
// Parsing of Sentry's bodies: nlohmann's parser, behind a depth check so a hostile nesting never reaches
// its recursion.
#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

#include <optional>

namespace orvane::SentryJson {

inline constexpr int depthLimit = 512;

// The parsed body, or nothing when it is not JSON or nests deeper than the limit.
std::optional<nlohmann::json> parse(const QByteArray &body);

} // namespace orvane::SentryJson
