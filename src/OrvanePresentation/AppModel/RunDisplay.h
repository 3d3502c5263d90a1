#pragma once
#include <QtCore/QDateTime>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QTimeZone>

#include <optional>

namespace orvane {

// Times, elapsed times and outcome words of recorded runs, for display. Pure; any thread.
namespace RunDisplay {

// A record time: an internet date-time with or without a fraction of a second and with a zone
// ("Z" or ±hh:mm); any other layout gives nothing.
std::optional<QDateTime> date(const std::optional<QString> &text);
// "Time unavailable", or the abbreviated month and day (in the locale's order), hour and minute.
QString time(const std::optional<QString> &text, const QLocale &locale = QLocale::system(),
             const QTimeZone &zone = QTimeZone::systemTimeZone());
// "59s", "1m 0s", "75m 3s"; nothing when either time is missing or the end comes first.
std::optional<QString> elapsed(const std::optional<QString> &start, const std::optional<QString> &end);
// The outcome word of a recorded status.
QString outcome(const std::optional<QString> &status);

} // namespace RunDisplay

} // namespace orvane
