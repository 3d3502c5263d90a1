#pragma once
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <cstdint>
#include <optional>

namespace orvane {

// What travels with a terminal action of a controlling window.
struct RemoteTerminalRequest {
    std::optional<QUuid> projectID;
    std::optional<QUuid> tabID;
    std::optional<TerminalProfile> profile;
    std::optional<QString> directory; // a folder path on the host
    std::optional<bool> newConversation;
    std::optional<TerminalConversation> conversation;

    bool operator==(const RemoteTerminalRequest &) const = default;
};

// One host terminal in a snapshot: "starting", "running", "stopping", "stopped", "exited" (with its
// code) or "failed" (with its message).
struct RemoteTerminalPhase {
    QUuid id;
    QString state;
    std::optional<std::int32_t> code;
    std::optional<QString> message;

    // The phase that shows `state`.
    static RemoteTerminalPhase of(const QUuid &tab, const TerminalTabState &state);
    // The state a phase stands for: an unknown text is stopped, a failure without a text "The terminal
    // ended unexpectedly.".
    TerminalTabState tabState() const;

    bool operator==(const RemoteTerminalPhase &) const = default;
};

// A project's Claude setup in a snapshot.
struct RemoteClaudeSetup {
    QUuid projectID;
    ClaudeProjectSetup setup;

    bool operator==(const RemoteClaudeSetup &) const = default;
};

} // namespace orvane
