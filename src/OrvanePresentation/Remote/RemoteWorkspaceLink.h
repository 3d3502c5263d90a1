#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvanePresentation/Remote/RemoteGitArguments.h"
#include "OrvanePresentation/Remote/RemoteMessage.h"
#include "OrvanePresentation/Remote/RemoteTerminal.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceAction.h"
#include "Platform/ModelTask.h"

#include <QtCore/QUuid>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane {

namespace detail {
template <typename T>
struct IsModelTask : std::false_type {};
template <typename T>
struct IsModelTask<platform::ModelTask<T>> : std::true_type {};
} // namespace detail

// The link the models of one window share with the host that window drives. While the window controls a
// host and is not performing an action for its own controller, the models' operations are handed to the
// host instead of running here. GUI thread only.
class RemoteWorkspaceLink {
public:
    bool controlling = false;          // this window drives another machine
    bool acceptingHostActions = false; // an operation runs here for this machine's own controller
    std::optional<QUuid> localSelection; // the project selected here when control began
    std::vector<RemoteWorkspaceAction> actions; // taken since control began, in order
    std::function<void(const RemoteWorkspaceAction &)> onAction;
    std::optional<RemoteGitArguments> stagedGit; // the arguments of the next `git` action
    std::optional<ProjectContent> stagedEdit;     // the content of the next `editContent` action
    std::optional<RemoteTerminalRequest> stagedTerminal; // with the next addTerminal, startTerminal or configureTerminal
    std::optional<ClaudeProjectSetup> stagedClaude;      // with the next claudeSetup

    // Operations go to the host: controlling, and not performing one for a controller.
    bool divertsActions() const { return controlling && !acceptingHostActions; }

    // While diverting: records the action, passes it to onAction and returns true, and the caller does
    // nothing itself. Otherwise returns false and does nothing.
    bool intercept(RemoteWorkspaceAction action);

    // Remembers the selection to restore, starts diverting and forgets the earlier actions and staged
    // values; onAction stays.
    void beginControlling(const std::optional<QUuid> &selection);
    // Stops diverting and changes nothing else.
    void endControlling() { controlling = false; }

    // Runs `body` with operations performed here, for the controller of this machine; the flag it found
    // comes back afterwards, also when the body throws. A body that gives a ModelTask is awaited, the
    // flag held across its suspensions (and put back if the task is abandoned).
    template <typename Body>
        requires(!detail::IsModelTask<std::invoke_result_t<Body &>>::value)
    decltype(auto) performingHostAction(Body &&body)
    {
        const HostActionScope scope(*this);
        return std::forward<Body>(body)();
    }
    template <typename Body>
        requires detail::IsModelTask<std::invoke_result_t<Body &>>::value
    std::invoke_result_t<Body &> performingHostAction(Body body)
    {
        const HostActionScope scope(*this);
        auto task = body();
        if constexpr (std::is_void_v<typename std::invoke_result_t<Body &>::value_type>) {
            co_await task;
        } else {
            co_return co_await task;
        }
    }

    // Staging: each value waits for the action that carries it; taking one leaves its slot empty.
    void stageGit(RemoteGitArguments arguments) { stagedGit = std::move(arguments); }
    void stageEdit(ProjectContent content) { stagedEdit = std::move(content); }
    void stageTerminal(RemoteTerminalRequest request) { stagedTerminal = std::move(request); }
    void stageClaude(ClaudeProjectSetup setup) { stagedClaude = std::move(setup); }
    std::optional<RemoteGitArguments> takeStagedGit() { return std::exchange(stagedGit, std::nullopt); }
    std::optional<ProjectContent> takeStagedEdit() { return std::exchange(stagedEdit, std::nullopt); }
    std::optional<RemoteTerminalRequest> takeStagedTerminal() { return std::exchange(stagedTerminal, std::nullopt); }
    std::optional<ClaudeProjectSetup> takeStagedClaude() { return std::exchange(stagedClaude, std::nullopt); }

    // The message that carries `action` to the host, or none. Takes the action's own staged slot out of
    // the link whether or not a message results; subscriptions carry no identifier.
    std::optional<RemoteMessage> message(const RemoteWorkspaceAction &action, const QString &id);

private:
    class HostActionScope {
    public:
        explicit HostActionScope(RemoteWorkspaceLink &link) : m_link(link), m_before(link.acceptingHostActions)
        {
            link.acceptingHostActions = true;
        }
        ~HostActionScope() { m_link.acceptingHostActions = m_before; }
        HostActionScope(const HostActionScope &) = delete;
        HostActionScope &operator=(const HostActionScope &) = delete;

    private:
        RemoteWorkspaceLink &m_link;
        bool m_before;
    };
};

// The action hook of a window that controls a host: terminal input goes to `sendInput`; every other
// action goes to `sendMessage` as the message the link builds for it with a fresh identifier, or nowhere
// when it has none.
void forwardRemoteAction(RemoteWorkspaceLink &link, const RemoteWorkspaceAction &action,
                         const std::function<void(const RemoteMessage &)> &sendMessage,
                         const std::function<void(const QByteArray &, const QUuid &)> &sendInput);

} // namespace orvane
