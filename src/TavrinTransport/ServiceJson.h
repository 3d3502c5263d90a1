#pragma once
// Reading the service's answers: nlohmann's parser behind a depth check, so a hostile nesting never
// reaches its recursion. Text must be valid UTF-8.
#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

#include <optional>

namespace tavrin::ServiceJson {

inline constexpr int depthLimit = 512;

// The parsed document, or nothing when the body is not JSON or nests deeper than the limit.
std::optional<nlohmann::json> parse(const QByteArray &body);

} // namespace tavrin::ServiceJson
