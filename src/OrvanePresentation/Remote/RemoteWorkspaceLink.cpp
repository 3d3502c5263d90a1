/*
 * Carries the operations of a controlling window to its host. A model calls intercept, which
 * records the action and passes it to onAction; forwardRemoteAction has the shape for that hook
 * and sends terminal input as bytes and the rest through message(). That function joins the action
 * with the value staged for it, so staging has to come before intercept when the hook sends at
 * once. A staged slot is used once: building the message empties it.
 */
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

namespace orvane {

bool RemoteWorkspaceLink::intercept(RemoteWorkspaceAction action)
{
    // Covers both a window that controls nothing and one that is performing an action for its own
    // controller; the latter must run here, not be sent on.
    if (!divertsActions()) return false;
    // Recorded before the callback runs, so the callback already finds the action at the end of
    // `actions`.
    actions.push_back(action);
    // A copy of the callback and our own copy of the action: the callback may drain `actions` or
    // replace itself.
    if (const auto callback = onAction) callback(action);
    // True also when no callback is set: the action then just waits in `actions`, and the caller
    // still must not perform it.
    return true;
}

void RemoteWorkspaceLink::beginControlling(const std::optional<QUuid> &selection)
{
    localSelection = selection;
    controlling = true;
    actions.clear();
    // A value left from an earlier session would otherwise go out with the first matching action
    // of the new one.
    stagedGit.reset();
    stagedEdit.reset();
    stagedTerminal.reset();
    stagedClaude.reset();
}

std::optional<RemoteMessage> RemoteWorkspaceLink::message(const RemoteWorkspaceAction &action, const QString &id)
{
    using A = RemoteWorkspaceAction;
    const auto &payload = action.payload;
    // Handled ahead of the name check, because name() gives none for subscriptions and they would
    // be dropped there.
    if (const auto *subscribe = std::get_if<A::SubscribeTerminal>(&payload)) {
        RemoteMessage m(RemoteMessage::Kind::subscribeTerminal);
        m.tab = subscribe->id;
        return m;
    }
    if (const auto *unsubscribe = std::get_if<A::UnsubscribeTerminal>(&payload)) {
        RemoteMessage m(RemoteMessage::Kind::unsubscribeTerminal);
        m.tab = unsubscribe->id;
        return m;
    }
    const std::optional<QString> name = action.name();
    // Returns before the visit, so an action without a message name takes nothing out of the
    // staged slots.
    if (!name) return std::nullopt;

    RemoteActionBody body;
    // The lambda can't return from message() itself, so a branch that lacks its required staged
    // value clears this flag instead.
    bool produced = true;
    std::visit(
        [&](const auto &p) {
            using P = std::decay_t<decltype(p)>;
            // Each branch is compiled only for the types it names, which is what allows it to use
            // fields other alternatives lack. An alternative matching no branch, such as
            // BuildAndRun, keeps the default body; a new one with fields needs its own branch or
            // they are silently left out.
            if constexpr (std::is_same_v<P, A::SelectProject>) body.projectID = p.id;
            else if constexpr (std::is_same_v<P, A::SelectTarget> || std::is_same_v<P, A::SelectScheme> ||
                               std::is_same_v<P, A::SelectDestination>)
                body.value = p.id;
            else if constexpr (std::is_same_v<P, A::SelectConfiguration>) body.value = p.configuration;
            else if constexpr (std::is_same_v<P, A::AddProject> || std::is_same_v<P, A::ChooseToolchain> || std::is_same_v<P, A::ListDirectory>)
                body.value = p.path;
            else if constexpr (std::is_same_v<P, A::SetDerivedData>) body.value = p.path;
            else if constexpr (std::is_same_v<P, A::EditContent>) {
                body.content = takeStagedEdit();
                body.projectID = p.catalogID;
            } else if constexpr (std::is_same_v<P, A::Git>) {
                // Git and EditContent are sent even with an empty slot, unlike AddTerminal,
                // ConfigureTerminal and ClaudeSetup.
                body.git = takeStagedGit();
                body.projectID = body.git ? body.git->projectID : p.projectID;
            } else if constexpr (std::is_same_v<P, A::AddTerminal>) {
                // One slot serves three actions, so whichever of them is built first takes the
                // request.
                body.terminal = takeStagedTerminal();
                produced = body.terminal.has_value();
                if (produced) body.projectID = body.terminal->projectID.value_or(p.projectID);
            } else if constexpr (std::is_same_v<P, A::StartTerminal>) {
                body.terminal = takeStagedTerminal();
                if (!body.terminal) {
                    body.terminal = RemoteTerminalRequest{};
                    // With nothing staged, a start for tab T sends a new request with tabID T and
                    // also T in `tab`.
                    body.terminal->tabID = p.id;
                }
                // The action's id is used here even if the staged request names another tab; for
                // ConfigureTerminal the request's tabID comes first.
                body.tab = p.id;
            } else if constexpr (std::is_same_v<P, A::ConfigureTerminal>) {
                body.terminal = takeStagedTerminal();
                produced = body.terminal.has_value();
                if (produced) body.tab = body.terminal->tabID.value_or(p.id);
            } else if constexpr (std::is_same_v<P, A::StopTerminal> || std::is_same_v<P, A::CloseTerminal>)
                body.tab = p.id;
            else if constexpr (std::is_same_v<P, A::RenameTerminal>) {
                body.tab = p.id;
                body.value = p.title;
            } else if constexpr (std::is_same_v<P, A::ResizeTerminal>) {
                body.tab = p.id;
                body.columns = p.columns;
                body.rows = p.rows;
            } else if constexpr (std::is_same_v<P, A::ViewTerminal>) body.tab = p.id;
            else if constexpr (std::is_same_v<P, A::ClaudeSetup>) {
                const std::optional<ClaudeProjectSetup> setup = takeStagedClaude();
                produced = setup.has_value();
                body.claude = setup;
                body.projectID = p.projectID;
            } else if constexpr (std::is_same_v<P, A::SetProvisioning>) body.enabled = p.allowed;
            else if constexpr (std::is_same_v<P, A::SetWorkspaceSync>) body.enabled = p.enabled;
            else if constexpr (std::is_same_v<P, A::SetWorkbench>) {
                body.enabled = p.open;
                body.value = p.tab;
                body.tab = p.terminalID;
            } else if constexpr (std::is_same_v<P, A::CopyLogPath> || std::is_same_v<P, A::CopyRunContext> || std::is_same_v<P, A::RevealLog>)
                body.value = p.sessionID;
            else if constexpr (std::is_same_v<P, A::DisconnectSentry>) body.value = p.connectionID;
            else if constexpr (std::is_same_v<P, A::ConnectWorkspace>) {
                body.projectID = p.shared;
                body.tab = p.local;
                body.value = p.path;
            }
        },
        payload);
    if (!produced) return std::nullopt;
    RemoteMessage m(RemoteMessage::Kind::action);
    m.id = id;
    m.name = name;
    m.body = std::move(body);
    return m;
}

void forwardRemoteAction(RemoteWorkspaceLink &link, const RemoteWorkspaceAction &action,
                         const std::function<void(const RemoteMessage &)> &sendMessage,
                         const std::function<void(const QByteArray &, const QUuid &)> &sendInput)
{
    if (const auto *input = std::get_if<RemoteWorkspaceAction::TerminalInput>(&action.payload)) {
        // The bytes go out without a size check here, so the limit is left to `sendInput`.
        sendInput(input->bytes, input->id);
        return;
    }
    // The identifier is a new UUID for each call, 36 characters in upper case without braces.
    // Subscriptions ignore it.
    if (const std::optional<RemoteMessage> message = link.message(action, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
        sendMessage(*message);
}

} // namespace orvane
