#pragma once
#include <chrono>
#include <optional>

namespace tavrin {

// When the device checks in: daily after a success, sooner after failures.
struct CheckInSchedule {
    static constexpr std::chrono::seconds interval{86'400};

    // After `attempt` consecutive failures: 5 minutes doubling per failure, at most an hour.
    static std::chrono::seconds retryDelay(int attempt);
    // What is left of the interval; zero when no check-in is known.
    static std::chrono::milliseconds remainingWait(std::optional<std::chrono::milliseconds> elapsed);
};

} // namespace tavrin
