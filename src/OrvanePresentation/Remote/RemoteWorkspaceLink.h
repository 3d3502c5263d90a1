#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvanePresentation/Remote/RemoteGitArguments.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteTerminal.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceAction.h"

#include <functional>
#include <optional>
#include <vector>

namespace orvane {

// The link the models of one window share with the host that window drives. While the window controls a
// host and is not applying the host's state, the models' operations are handed to the host instead of
// running here.
class RemoteWorkspaceLink {
public:
    bool controlling = false;          // this window drives another machine
    bool acceptingHostActions = false; // the host's state is being applied
    std::vector<RemoteWorkspaceAction> actions; // staged for the host
    std::function<void(const RemoteWorkspaceAction &)> onAction;
    std::optional<RemoteGitArguments> stagedGit; // the arguments of the next `git` action
    std::optional<ProjectContent> stagedEdit;     // the content of the next `editContent` action
    std::optional<RemoteTerminalRequest> stagedTerminal; // with the next addTerminal, startTerminal or configureTerminal
    std::optional<ClaudeProjectSetup> stagedClaude;      // with the next claudeSetup

    // While controlling and not applying the host's state: stages the action, passes it to onAction
    // and returns true, and the caller does nothing itself. Otherwise returns false and does nothing.
    bool intercept(RemoteWorkspaceAction action);

    // The message that carries `action` to the host, or none. Takes the action's own staged slot out of
    // the link whether or not a message results; subscriptions carry no identifier.
    std::optional<RemoteMessage> message(const RemoteWorkspaceAction &action, const QString &id);
};

} // namespace orvane
