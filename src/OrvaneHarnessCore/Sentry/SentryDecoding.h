#pragma once
// Lenient readers of Sentry's JSON values: a value of the wrong kind reads as absent.
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>

namespace orvane {

namespace SentryDate {
// An ISO 8601 timestamp with any number of fractional digits (kept to milliseconds) and with or without a
// zone (none reads as UTC). Nothing for an empty or unreadable text.
std::optional<QDateTime> parse(const std::optional<QString> &text);
} // namespace SentryDate

namespace SentryDecoding {
// A string as it is, a number as its decimal text, a boolean as "1" or "0"; nothing for anything else.
std::optional<QString> string(const nlohmann::json *value);
// The member `key` of an object, or nullptr.
const nlohmann::json *member(const nlohmann::json &object, const char *key);
} // namespace SentryDecoding

} // namespace orvane
