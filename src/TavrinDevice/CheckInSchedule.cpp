/*
 * Computes a doubling retry delay, capped at one hour, and what remains of the regular interval.
 */
#include "TavrinDevice/CheckInSchedule.h"

#include <algorithm>

namespace tavrin {

std::chrono::seconds CheckInSchedule::retryDelay(int attempt)
{
    // Returning early keeps the shift small. Attempts 1 to 5 give 5, 10, 20, 40 and 60 minutes,
    // the last cut from 80.
    if (attempt >= 6) return std::chrono::hours(1);
    const int n = std::max(attempt, 1);
    return std::min<std::chrono::seconds>(std::chrono::minutes(5) * (1 << (n - 1)), std::chrono::hours(1));
}

std::chrono::milliseconds CheckInSchedule::remainingWait(std::optional<std::chrono::milliseconds> elapsed)
{
    if (!elapsed) return std::chrono::milliseconds(0);
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(interval) - *elapsed);
}

} // namespace tavrin
