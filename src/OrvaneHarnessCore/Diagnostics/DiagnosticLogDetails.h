#pragma once
#include <QtCore/QString>

#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>

// Short, log-safe renderings of durations, byte counts and errors, shared by every subsystem's log lines.
namespace orvane::DiagnosticLogDetails {

// "%.3f s": 0.5 gives "0.500 s".
QString seconds(double seconds);

// The byte-count text in memory style (units of 1,024 bytes).
QString byteCount(std::int64_t bytes);

template <std::integral Integer>
QString byteCount(Integer bytes)
{
    using Limits = std::numeric_limits<std::int64_t>;
    if constexpr (std::is_unsigned_v<Integer>) {
        if (bytes > static_cast<std::uint64_t>(Limits::max())) return byteCount(Limits::max());
        return byteCount(static_cast<std::int64_t>(bytes));
    } else {
        return byteCount(static_cast<std::int64_t>(bytes));
    }
}

// The first non-empty line of the error's description, at most 300 characters, without URL
// credentials, followed by " (" domain, a blank, code ")".
QString errorSummary(const std::exception &error);
QString errorSummary(const std::exception_ptr &error);

// The text with the user and password parts of "scheme://user:password@host" addresses removed.
QString redactingURLCredentials(const QString &text);

} // namespace orvane::DiagnosticLogDetails
