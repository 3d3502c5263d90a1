// Display texts of recorded runs: times, elapsed times and outcome words.
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST(RunDisplayTest, OnlyTheTwoInternetLayoutsAreTimes)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char *recorded;
        const char *shown;
    };
    const std::vector<Case> cases = {
        {nullptr, "Time unavailable"},
        {"", "Time unavailable"},
        {"2025-03-04", "Time unavailable"},
        {"2025-03-04 05:06:07Z", "Time unavailable"},
        {"2025-03-04T05:06:07", "Time unavailable"},
        {"2025-02-30T05:06:07Z", "Time unavailable"},
        {"2025-03-04T05:06:07Z", "Mar 4, 5:06 AM"},
        {"2025-03-04T05:06:07.890Z", "Mar 4, 5:06 AM"},
        {"2025-03-04T07:06:07+02:00", "Mar 4, 5:06 AM"},
        {"2025-03-04T17:46:00.5-01:30", "Mar 4, 7:16 PM"},
    };
    for (const Case &c : cases) EXPECT_EQ(RunDisplay::time(text(c.recorded), us, QTimeZone::utc()), QString::fromUtf8(c.shown)) << (c.recorded ? c.recorded : "none");

    // A locale that writes the day first and has no AM/PM marker.
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(RunDisplay::time(text("2025-03-04T05:06:07Z"), german, QTimeZone::utc()), QStringLiteral("4 März, 05:06"));
    // The zone of display moves the clock.
    EXPECT_EQ(RunDisplay::time(text("2025-03-04T05:06:07Z"), us, QTimeZone(3600)), QStringLiteral("Mar 4, 6:06 AM"));
}

TEST(RunDisplayTest, ElapsedTimes)
{
    struct Case {
        const char *start;
        const char *end;
        std::optional<QString> shown;
    };
    const std::vector<Case> cases = {
        {"2025-03-04T05:06:07Z", "2025-03-04T05:06:07Z", QStringLiteral("0s")},
        {"2025-03-04T05:06:07.000Z", "2025-03-04T05:07:06.900Z", QStringLiteral("59s")},
        {"2025-03-04T05:06:07.5Z", "2025-03-04T05:06:10Z", QStringLiteral("2s")},
        {"2025-03-04T05:06:08Z", "2025-03-04T05:06:07Z", std::nullopt},
        {"2025-03-04T05:06:07Z", "2025-03-04T05:07:07Z", QStringLiteral("1m 0s")},
        {"2025-03-04T05:00:00Z", "2025-03-04T06:15:03Z", QStringLiteral("75m 3s")},
        {"2025-03-04T05:00:00Z", nullptr, std::nullopt},
        {"2025-03-04", "2025-03-04T06:15:03Z", std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(RunDisplay::elapsed(text(c.start), text(c.end)), c.shown) << c.start;
}

TEST(RunDisplayTest, OutcomeWords)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {nullptr, "Saved"},           {"FAILED", "Failed"},     {"failure", "Failed"},          {"Succeeded", "Complete"},
        {"passed", "Complete"},       {"exited", "Exited"},     {"Cancelled", "Stopped"},       {"Paused", "Captured stop"},
        {"Running", "Recorded running"}, {"idle", "Idle"},      {"timed out", "Timed Out"},     {"stopping", "Stopping"},
        {"", ""},
    };
    for (const auto &[status, word] : cases) EXPECT_EQ(RunDisplay::outcome(text(status)), QString::fromUtf8(word)) << (status ? status : "none");
}

} // namespace
