#pragma once
#include "OrvaneHarnessCore/Terminals/ClaudeLaunchSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace orvane {

// One report of a terminal's state.
struct TerminalState {
    enum class Phase { running, exited, failed };

    QUuid id; // the launch's id
    Phase phase = Phase::running;
    std::optional<std::int32_t> exitCode;
    std::optional<QString> message;
    std::optional<TerminalConversation> conversation; // the one last reported
    std::optional<QString> resumeNotice;
    std::optional<ClaudeLaunchSetup> claudeSetup; // the setup in effect

    bool operator==(const TerminalState &) const = default;
};

// "running", "exited", "failed".
QString toString(TerminalState::Phase phase);
// The three raw values exactly (case-sensitive); anything else gives nothing.
std::optional<TerminalState::Phase> terminalPhaseFromString(const QString &text);
size_t qHash(TerminalState::Phase phase, size_t seed = 0) noexcept;

} // namespace orvane
