/*
 * Pins the timing of check-ins: one a day after a success, and growing waits between attempts
 * after failures.
 */
#include "TavrinDevice/CheckInSchedule.h"

#include <gtest/gtest.h>

using tavrin::CheckInSchedule;
using namespace std::chrono_literals;

TEST(CheckInScheduleTest, DailyAfterSuccessAndGrowingDelaysAfterFailures)
{
    EXPECT_EQ(CheckInSchedule::interval, 24h);
    // The delay doubles from 5 minutes up to a cap of an hour: attempt 4 waits 5 * 8 = 40 minutes,
    // attempt 5 would wait 80 and gets 60. Attempts below 1 count as the first.
    const QList<std::pair<int, std::chrono::seconds>> delays{{-3, 5min}, {0, 5min}, {1, 5min}, {2, 10min}, {3, 20min},
                                                             {4, 40min}, {5, 60min}, {6, 60min}, {100, 60min}};
    for (const auto &[attempt, delay] : delays) EXPECT_EQ(CheckInSchedule::retryDelay(attempt), delay) << attempt;
}

TEST(CheckInScheduleTest, RemainingWaitIsWhatIsLeftOfTheDay)
{
    // With no earlier check-in, or one over a day old, nothing is left to wait; the result never
    // goes negative.
    EXPECT_EQ(CheckInSchedule::remainingWait(std::nullopt), 0ms);
    EXPECT_EQ(CheckInSchedule::remainingWait(25h), 0ms);
    EXPECT_EQ(CheckInSchedule::remainingWait(1h), 23h);
}
