#pragma once
// Shared by the console, history and artifact operations of the application model.
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"

#include <algorithm>
#include <cstdint>
#include <exception>

namespace orvane::consolemodel {

// One ingest call, one transaction: at most this many journal events and bytes. Each commit writes the
// search table's new trigrams out and merges them in, which costs about as much as reading 2,000
// records again: transactions of 10,000 records bring ingest near a fill of the same rows in one.
inline constexpr std::int64_t ingestEvents = 10'000;
inline constexpr std::int64_t ingestBytes = 8'388'608;
inline constexpr std::int64_t pageRecords = 250;
inline constexpr std::int64_t pageTextBytes = 4'194'304;

using platform::isCancellationError;

// The running owned task's flag, for operations awaited both inside a task and from outside one.
inline platform::Cancellation currentCancellation()
{
    return platform::TaskContext::cancellationOr(std::nullopt).value_or(platform::Cancellation());
}

// The index stamps every refresh with the time, to the second, also when it found nothing new; a
// summary that differs only in that stamp is not a change worth announcing.
inline bool sameSummary(const ConsoleSessionSummary &a, const ConsoleSessionSummary &b)
{
    if (a.coverage.observedAt == b.coverage.observedAt) return a == b;
    ConsoleSessionSummary unstamped = b;
    unstamped.coverage.observedAt = a.coverage.observedAt;
    return a == unstamped;
}

inline bool sameSummary(const std::optional<ConsoleSessionSummary> &a, const std::optional<ConsoleSessionSummary> &b)
{
    if (!a || !b) return a.has_value() == b.has_value();
    return sameSummary(*a, *b);
}

inline bool sameSummaries(const QList<ConsoleSessionSummary> &a, const QList<ConsoleSessionSummary> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const auto &x, const auto &y) { return sameSummary(x, y); });
}

} // namespace orvane::consolemodel
