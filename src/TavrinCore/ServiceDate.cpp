/*
 * Reads timestamps by fixed character positions. parse() takes date and time from the first 19
 * characters, then an optional fraction, and gives the rest to zoneOffset(), which has to account
 * for every remaining character. A failure at any step gives no date at all, and a successful
 * result is in UTC.
 */
#include "TavrinCore/ServiceDate.h"

#include <QtCore/QTimeZone>

namespace tavrin::ServiceDate {

namespace {
// Reads exactly `count` ASCII digits at `at`.
std::optional<int> digits(const QString &text, qsizetype at, int count)
{
    // Lets parse() ask for fixed positions without checking the length of the text first.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

bool hasCharacter(const QString &text, qsizetype at, char c)
{
    return at < text.size() && text[at] == QLatin1Char(c);
}

// The zone designator from `at` to the end: "Z", "+hh:mm" or "+hhmm" (or "-"); its offset in seconds.
std::optional<int> zoneOffset(const QString &text, qsizetype at)
{
    // A text that ends before its zone leaves 0 here and is refused; a zone is required. Hours
    // alone, as in "+02", are refused too.
    const qsizetype rest = text.size() - at;
    if (rest == 1 && text[at] == QLatin1Char('Z')) return 0;
    if (rest != 5 && rest != 6) return std::nullopt;
    const QChar sign = text[at];
    if (sign != QLatin1Char('+') && sign != QLatin1Char('-')) return std::nullopt;
    const auto hours = digits(text, at + 1, 2);
    qsizetype minutesAt = at + 3;
    if (rest == 6) {
        if (!hasCharacter(text, minutesAt, ':')) return std::nullopt;
        ++minutesAt;
    }
    const auto minutes = digits(text, minutesAt, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // "+05:30" gives 5 * 3600 + 30 * 60 = 19800.
    const int offset = *hours * 3600 + *minutes * 60;
    return sign == QLatin1Char('-') ? -offset : offset;
}
} // namespace

std::optional<QDateTime> parse(const std::optional<QString> &text)
{
    if (!text) return std::nullopt;
    const QString &s = *text;

    // yyyy-MM-ddTHH:mm:ss
    const auto year = digits(s, 0, 4);
    const auto month = digits(s, 5, 2);
    const auto day = digits(s, 8, 2);
    const auto hour = digits(s, 11, 2);
    const auto minute = digits(s, 14, 2);
    const auto second = digits(s, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!hasCharacter(s, 4, '-') || !hasCharacter(s, 7, '-') || !hasCharacter(s, 10, 'T') || !hasCharacter(s, 13, ':')
        || !hasCharacter(s, 16, ':'))
        return std::nullopt;

    qsizetype at = 19;
    // Missing places count as zeros: ".5" gives 500, ".12" gives 120 and ".1239" gives 123.
    int milliseconds = 0;
    if (hasCharacter(s, at, '.')) {
        ++at;
        const qsizetype fractionStart = at;
        while (at < s.size() && s[at] >= QLatin1Char('0') && s[at] <= QLatin1Char('9')) ++at;
        const qsizetype fractionDigits = at - fractionStart;
        if (fractionDigits == 0) return std::nullopt;
        // Millisecond precision; further digits are dropped.
        for (qsizetype i = 0; i < 3; ++i)
            milliseconds = milliseconds * 10 + (i < fractionDigits ? s[fractionStart + i].unicode() - '0' : 0);
    }

    const auto offset = zoneOffset(s, at);
    if (!offset) return std::nullopt;

    const QDate date(*year, *month, *day);
    const QTime time(*hour, *minute, *second, milliseconds);
    // digits() checks only the form, so 30 February, hour 24 and second 60 are caught here.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // The offset says how far the written time is ahead of UTC, so it is subtracted:
    // 12:00:00+02:00 becomes 10:00:00 UTC.
    return QDateTime(date, time, QTimeZone::utc()).addSecs(-*offset).toUTC();
}

} // namespace tavrin::ServiceDate
