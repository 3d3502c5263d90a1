// Display texts of recorded runs: times, elapsed times and outcome words.
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Keeps a missing value apart from an empty one: null becomes no value, "" an empty string. The
// outcome table depends on this, where null shows "Saved" and "" shows nothing.
std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

TEST(RunDisplayTest, OnlyTheTwoInternetLayoutsAreTimes)
{
    // Locale and zone are passed in explicitly, so the expected texts do not depend on the machine
    // that runs the test.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char *recorded;
        const char *shown;
    };
    // A time needs the T separator, a zone and a real calendar date, so 30 February is refused.
    // Fractions of one or three digits are accepted and seconds are not shown. Offsets are
    // converted to the display zone: 17:46 at -01:30 is 19:16 UTC, shown as 7:16 PM.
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
    // Fractions of a second are cut, not rounded: 59.9 seconds gives "59s" and 2.5 gives "2s".
    // Minutes are not carried into hours, so 1 hour, 15 minutes and 3 seconds reads "75m 3s". An
    // end before the start, a missing end or an unreadable start gives no value, while equal times
    // give "0s".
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
    // Case does not matter for the known words, as "FAILED" and "failure" both give "Failed".
    // Others are shown with each word capitalised, like "timed out", and "stopping" must not be
    // taken for "Stopped".
    const std::vector<std::pair<const char *, const char *>> cases = {
        {nullptr, "Saved"},           {"FAILED", "Failed"},     {"failure", "Failed"},          {"Succeeded", "Complete"},
        {"passed", "Complete"},       {"exited", "Exited"},     {"Cancelled", "Stopped"},       {"Paused", "Captured stop"},
        {"Running", "Recorded running"}, {"idle", "Idle"},      {"timed out", "Timed Out"},     {"stopping", "Stopping"},
        {"", ""},
    };
    for (const auto &[status, word] : cases) EXPECT_EQ(RunDisplay::outcome(text(status)), QString::fromUtf8(word)) << (status ? status : "none");
}

TEST(RunDisplayTest, AProcessEndedByASignalNamesTheSignal)
{
    using Kind = RunDisplay::OutcomeKind;
    struct Case {
        const char *metadata;
        const char *word;
        Kind kind;
    };
    // A numeric, nonzero exitSignal takes precedence over exitCode; 0 or the text "9" counts as no
    // signal. A number without a known name, such as 70, is printed as it is. Signal 10 as SIGUSR1
    // is Linux numbering, which differs on macOS.
    const Case cases[] = {
        {R"({"outcome":"exited","exitCode":9,"exitSignal":9})", "Killed (SIGKILL)", Kind::ended},
        {R"({"outcome":"exited","exitCode":15,"exitSignal":15})", "Terminated (SIGTERM)", Kind::ended},
        {R"({"outcome":"exited","exitCode":11,"exitSignal":11})", "Segmentation fault (SIGSEGV)", Kind::ended},
        {R"({"outcome":"exited","exitCode":10,"exitSignal":10})", "Ended by signal (SIGUSR1)", Kind::ended},
        {R"({"outcome":"exited","exitCode":70,"exitSignal":70})", "Ended by signal 70", Kind::ended},
        // An exit code alone is an exit, whatever its number.
        {R"({"outcome":"exited","exitCode":9})", "Exited (9)", Kind::ended},
        {R"({"outcome":"exited","exitCode":0,"exitSignal":0})", "Exited (0)", Kind::success},
        {R"({"outcome":"exited","exitCode":9,"exitSignal":"9"})", "Exited (9)", Kind::ended},
        // One the user stopped stays stopped.
        {R"({"outcome":"stopped","exitCode":9,"exitSignal":9})", "Stopped", Kind::stopped},
    };
    for (const Case &c : cases) {
        // The status argument is "exited" in each row, so the row expecting "Stopped" shows that
        // the outcome inside the metadata overrides it.
        const RunDisplay::RecordedOutcome outcome = RunDisplay::recordedOutcome(QStringLiteral("exited"), QString::fromLatin1(c.metadata));
        EXPECT_EQ(outcome.word, QString::fromLatin1(c.word)) << c.metadata;
        EXPECT_EQ(outcome.kind, c.kind) << c.metadata;
    }
}

} // namespace
