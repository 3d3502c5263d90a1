/*
 * Converts phases to text and back, with toString() as the single source of the names for parsing
 * and hashing.
 */
#include "OrvaneHarnessCore/Terminals/TerminalState.h"

namespace orvane {

QString toString(TerminalState::Phase phase)
{
    switch (phase) {
    case TerminalState::Phase::running: return QStringLiteral("running");
    case TerminalState::Phase::exited: return QStringLiteral("exited");
    case TerminalState::Phase::failed: return QStringLiteral("failed");
    }
    return {};
}

std::optional<TerminalState::Phase> terminalPhaseFromString(const QString &text)
{
    using Phase = TerminalState::Phase;
    // A new phase must be added here as well as to the switch, or its name would not be read back.
    for (const auto phase : {Phase::running, Phase::exited, Phase::failed}) {
        if (toString(phase) == text) return phase;
    }
    return std::nullopt;
}

size_t qHash(TerminalState::Phase phase, size_t seed) noexcept
{
    return qHash(toString(phase), seed);
}

} // namespace orvane
