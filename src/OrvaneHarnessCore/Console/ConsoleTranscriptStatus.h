#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <cstdint>
#include <optional>

namespace orvane {

enum class ConsoleTranscriptState { capturing, complete, incomplete, failed, existing };

// "capturing", "complete", "incomplete", "failed", "existing"
QString toString(ConsoleTranscriptState state);
// The raw values exactly (case-sensitive); anything else gives nothing.
std::optional<ConsoleTranscriptState> consoleTranscriptStateFromString(const QString &text);

// The status of a run's console transcript.
struct ConsoleTranscriptStatus {
    std::int64_t formatVersion = 0;
    ConsoleTranscriptState state = ConsoleTranscriptState::capturing;
    bool reconstructed = false;
    std::optional<std::int64_t> eventCount;
    std::optional<std::uint64_t> journalBytes;
    QStringList issues;

    bool operator==(const ConsoleTranscriptStatus &) const = default;
};

} // namespace orvane
