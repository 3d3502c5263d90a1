#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>

namespace tavrin::ServiceDate {

// An ISO 8601 UTC timestamp of the services, with or without fractional seconds
// ("2025-03-04T05:06:07.123Z", "2025-03-04T05:06:07Z"). Anything else gives no date.
std::optional<QDateTime> parse(const std::optional<QString> &text);

} // namespace tavrin::ServiceDate
