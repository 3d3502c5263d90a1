#pragma once
// Outside JSON behind a depth check: nlohmann's parser recurses once per level, so hostile nesting must be
// refused before the text reaches it.
#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

#include <optional>

namespace platform {

// How deep the arrays and objects of JSON text nest, strings skipped; stops counting past `limit`.
int jsonNestingDepth(const QByteArray &bytes, int limit);

// The parsed document, or nothing when the text is not JSON or nests deeper than `limit`.
std::optional<nlohmann::json> parseNestedJson(const QByteArray &bytes, int limit);

} // namespace platform
