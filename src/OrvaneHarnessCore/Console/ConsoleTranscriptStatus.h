#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace orvane {

enum class ConsoleTranscriptState { capturing, complete, incomplete, failed, existing };

// "capturing", "complete", "incomplete", "failed", "existing"
QString toString(ConsoleTranscriptState state);
// The raw values exactly (case-sensitive); anything else gives nothing.
std::optional<ConsoleTranscriptState> consoleTranscriptStateFromString(const QString &text);

// The status of a run's console transcript, the content of "console-status.json".
struct ConsoleTranscriptStatus {
    static constexpr std::int64_t currentFormatVersion = 1;

    std::int64_t formatVersion = 0;
    ConsoleTranscriptState state = ConsoleTranscriptState::capturing;
    bool reconstructed = false;
    std::optional<std::int64_t> eventCount;
    std::optional<std::uint64_t> journalBytes;
    QStringList issues;

    bool operator==(const ConsoleTranscriptStatus &) const = default;

    // The six fields under their own names; absent optionals are left out.
    nlohmann::json toJson() const;
    // Requires formatVersion, state, reconstructed and issues; accepts the optional two (null counts
    // as absent) and ignores other keys. Throws platform::UserError on anything else.
    static ConsoleTranscriptStatus fromJson(const nlohmann::json &json);

    // A status of format 1 in `state`, not reconstructed, without counts.
    static ConsoleTranscriptStatus make(ConsoleTranscriptState state, bool reconstructed, QStringList issues = {});
};

} // namespace orvane
