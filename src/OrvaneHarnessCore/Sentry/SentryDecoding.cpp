#include "OrvaneHarnessCore/Sentry/SentryDecoding.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <cmath>

namespace orvane {

namespace SentryDate {

std::optional<QDateTime> parse(const std::optional<QString> &text)
{
    if (!text || text->isEmpty()) return std::nullopt;
    QString value = *text;
    if (const qsizetype stop = value.indexOf(QLatin1Char('.')); stop >= 0) {
        qsizetype end = stop + 1;
        while (end < value.size() && value.at(end).isDigit() && value.at(end).unicode() < 128) ++end;
        const QString digits = (value.mid(stop + 1, end - stop - 1) + QStringLiteral("000")).left(3);
        value = value.left(stop + 1) + digits + value.mid(end);
    }
    static const QRegularExpression zone(QStringLiteral("[+-]\\d\\d:?\\d\\d$"));
    if (!value.endsWith(QLatin1Char('Z')) && !zone.match(value).hasMatch()) value += QLatin1Char('Z');

    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:\\.(\\d{3}))?"
                                                        "(?:Z|([+-])(\\d{2}):?(\\d{2}))$"));
    const QRegularExpressionMatch match = form.match(value);
    if (!match.hasMatch()) return std::nullopt;
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    const QDate date(number(1), number(2), number(3));
    const QTime time(number(4), number(5), number(6), match.capturedLength(7) ? number(7) : 0);
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    int offset = 0;
    if (match.capturedLength(8)) {
        if (number(9) > 23 || number(10) > 59) return std::nullopt;
        offset = (number(9) * 60 + number(10)) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

} // namespace SentryDate

namespace SentryDecoding {

std::optional<QString> string(const nlohmann::json *value)
{
    if (!value) return std::nullopt;
    if (value->is_string()) return QString::fromStdString(value->get<std::string>());
    if (value->is_boolean()) return value->get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (value->is_number_integer() && value->is_number_unsigned()) return QString::number(value->get<std::uint64_t>());
    if (value->is_number_integer()) return QString::number(value->get<std::int64_t>());
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (!std::isfinite(number)) return std::nullopt;
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

const nlohmann::json *member(const nlohmann::json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace SentryDecoding

} // namespace orvane
