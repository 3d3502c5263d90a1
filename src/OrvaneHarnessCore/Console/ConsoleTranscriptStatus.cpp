#include "OrvaneHarnessCore/Console/ConsoleTranscriptStatus.h"

namespace orvane {

QString toString(ConsoleTranscriptState state)
{
    switch (state) {
    case ConsoleTranscriptState::capturing: return QStringLiteral("capturing");
    case ConsoleTranscriptState::complete: return QStringLiteral("complete");
    case ConsoleTranscriptState::incomplete: return QStringLiteral("incomplete");
    case ConsoleTranscriptState::failed: return QStringLiteral("failed");
    case ConsoleTranscriptState::existing: return QStringLiteral("existing");
    }
    return {};
}

std::optional<ConsoleTranscriptState> consoleTranscriptStateFromString(const QString &text)
{
    for (ConsoleTranscriptState state : {ConsoleTranscriptState::capturing, ConsoleTranscriptState::complete, ConsoleTranscriptState::incomplete,
                                         ConsoleTranscriptState::failed, ConsoleTranscriptState::existing}) {
        if (toString(state) == text) return state;
    }
    return std::nullopt;
}

} // namespace orvane
