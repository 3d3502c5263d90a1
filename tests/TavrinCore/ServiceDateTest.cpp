/*
 * Checks which service date texts parse into a UTC instant and which give none. One table drives
 * the single test: a row's text goes to ServiceDate::parse, and the result is matched against the
 * row's expected instant. The accepted texts have a full date, a capital T, seconds and a zone.
 */
#include "QtPrinters.h"
#include "TavrinCore/ServiceDate.h"

#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

QDateTime utc(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

TEST(ServiceDateTest, Parse)
{
    struct Case {
        const char *name;
        std::optional<QString> text;
        std::optional<QDateTime> expected;
    };
    // An offset is taken off to reach UTC: 05:06:07 at +0130 is 03:36:07, and 23:30 at -0100 moves
    // into the next year. Extra fractional digits are cut, so .123456 keeps 123 ms, while .5 means
    // 500 ms.
    const std::vector<Case> cases = {
        {"no text", std::nullopt, std::nullopt},
        {"empty text", QString(""), std::nullopt},
        {"fractional seconds", QString("2025-03-04T05:06:07.123Z"), utc(2025, 3, 4, 5, 6, 7, 123)},
        {"whole seconds", QString("2025-03-04T05:06:07Z"), utc(2025, 3, 4, 5, 6, 7)},
        {"one fractional digit", QString("2025-03-04T05:06:07.5Z"), utc(2025, 3, 4, 5, 6, 7, 500)},
        {"microseconds truncated", QString("2025-03-04T05:06:07.123456Z"), utc(2025, 3, 4, 5, 6, 7, 123)},
        {"offset without colon", QString("2025-03-04T05:06:07+0130"), utc(2025, 3, 4, 3, 36, 7)},
        {"offset with colon", QString("2025-03-04T05:06:07.250-02:00"), utc(2025, 3, 4, 7, 6, 7, 250)},
        {"across midnight", QString("2025-12-31T23:30:00-0100"), utc(2026, 1, 1, 0, 30, 0)},
        {"date only", QString("2025-03-04"), std::nullopt},
        {"no zone", QString("2025-03-04T05:06:07"), std::nullopt},
        {"blank instead of T", QString("2025-03-04 05:06:07Z"), std::nullopt},
        {"lower-case z", QString("2025-03-04T05:06:07z"), std::nullopt},
        {"point without digits", QString("2025-03-04T05:06:07.Z"), std::nullopt},
        {"trailing text", QString("2025-03-04T05:06:07Zjunk"), std::nullopt},
        {"leading blank", QString(" 2025-03-04T05:06:07Z"), std::nullopt},
        {"no such day", QString("2025-02-30T05:06:07Z"), std::nullopt},
        {"hour 24", QString("2025-03-04T24:00:00Z"), std::nullopt},
        {"short year", QString("25-03-04T05:06:07Z"), std::nullopt},
        {"not a date", QString("yesterday"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = ServiceDate::parse(c.text);
        // This has to stop the test on a mismatch, because the lines below dereference the
        // expected value whenever parsing succeeded.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
            // Equal milliseconds say nothing about the time spec, so a result left in the offset
            // of its text would fail only here.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC);
        }
    }
}

} // namespace
