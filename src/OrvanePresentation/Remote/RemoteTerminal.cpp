/*
 * Maps the state of a terminal tab to the flat text form a snapshot carries, and back. The exit
 * code and the failure message travel beside the state text, and both directions must use the same
 * six words.
 */
#include "OrvanePresentation/Remote/RemoteTerminal.h"

namespace orvane {

RemoteTerminalPhase RemoteTerminalPhase::of(const QUuid &tab, const TerminalTabState &state)
{
    RemoteTerminalPhase phase{tab, {}, std::nullopt, std::nullopt};
    switch (state.kind()) {
    case TerminalTabState::Kind::exited:
        phase.state = QStringLiteral("exited");
        // An exit without a known code leaves the phase's code empty, and tabState hands that
        // emptiness on to the exited state.
        if (const std::optional<int> code = std::get<TerminalTabState::Exited>(state.payload()).code) phase.code = std::int32_t(*code);
        break;
    case TerminalTabState::Kind::failed:
        phase.state = QStringLiteral("failed");
        phase.message = std::get<TerminalTabState::Failed>(state.payload()).message;
        break;
    case TerminalTabState::Kind::stopped: phase.state = QStringLiteral("stopped"); break;
    case TerminalTabState::Kind::starting: phase.state = QStringLiteral("starting"); break;
    case TerminalTabState::Kind::running: phase.state = QStringLiteral("running"); break;
    case TerminalTabState::Kind::stopping: phase.state = QStringLiteral("stopping"); break;
    }
    return phase;
}

TerminalTabState RemoteTerminalPhase::tabState() const
{
    // The words are matched exactly, including case. "stopped" has no test of its own, because it
    // shares the last return with unknown texts.
    if (state == QLatin1String("starting")) return TerminalTabState::starting();
    if (state == QLatin1String("running")) return TerminalTabState::running();
    if (state == QLatin1String("stopping")) return TerminalTabState::stopping();
    if (state == QLatin1String("exited")) return TerminalTabState::exited(code);
    if (state == QLatin1String("failed")) return TerminalTabState::failed(message.value_or(QStringLiteral("The terminal ended unexpectedly.")));
    return TerminalTabState::stopped();
}

} // namespace orvane
