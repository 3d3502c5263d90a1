#pragma once
// Reading the JSON files of other tools ("Package.resolved", "SDKSettings.json") the way the platform's
// reader does: an object or an array at the top, and one sentence for anything unreadable.
#include <QtCore/QByteArray>
#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace orvane {

// Deeper documents are not rewritten (the writer recurses once per level).
inline constexpr std::size_t maximumRewriteDepth = 512;

// Throws UserError "The data couldn’t be read because it isn’t in the correct format.".
[[noreturn]] void throwJsonFormatError();
// Parses without recursion, so any nesting is read; a bare number, string or literal at the top
// level is refused like malformed text, and so is anything after the document (behind a NUL too).
nlohmann::json parseJsonDocument(const QByteArray &bytes);
// The nesting depth of a value (a scalar is 0), found without recursion.
std::size_t jsonDepth(const nlohmann::json &value);

} // namespace orvane
