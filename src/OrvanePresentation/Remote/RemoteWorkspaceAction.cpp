/*
 * Turns the alternative a RemoteWorkspaceAction holds into the text and frames that go to the
 * host. Both names derive from kind(), so the payload alone decides them: wireName() gives the
 * case name, while name() gives the name for an action message, or none where
 * RemoteWorkspaceLink::message must not build one. Terminal input takes its own path through
 * inputFrame(), as raw bytes.
 */
#include "OrvanePresentation/Remote/RemoteWorkspaceAction.h"

namespace orvane {

// Each text repeats its enumerator exactly. The switch has no default, so a compiler that checks
// enum switches can point out a Kind added without a name here.
QString RemoteWorkspaceAction::wireName(Kind kind)
{
    switch (kind) {
    case Kind::selectProject: return QStringLiteral("selectProject");
    case Kind::selectTarget: return QStringLiteral("selectTarget");
    case Kind::selectScheme: return QStringLiteral("selectScheme");
    case Kind::selectConfiguration: return QStringLiteral("selectConfiguration");
    case Kind::selectDestination: return QStringLiteral("selectDestination");
    case Kind::addProject: return QStringLiteral("addProject");
    case Kind::removeProject: return QStringLiteral("removeProject");
    case Kind::refreshProject: return QStringLiteral("refreshProject");
    case Kind::setProvisioning: return QStringLiteral("setProvisioning");
    case Kind::setDerivedData: return QStringLiteral("setDerivedData");
    case Kind::chooseToolchain: return QStringLiteral("chooseToolchain");
    case Kind::connectWorkspace: return QStringLiteral("connectWorkspace");
    case Kind::revealStorage: return QStringLiteral("revealStorage");
    case Kind::buildAndRun: return QStringLiteral("buildAndRun");
    case Kind::stopRun: return QStringLiteral("stopRun");
    case Kind::pauseOrContinue: return QStringLiteral("pauseOrContinue");
    case Kind::copyLogPath: return QStringLiteral("copyLogPath");
    case Kind::copyRunContext: return QStringLiteral("copyRunContext");
    case Kind::revealLog: return QStringLiteral("revealLog");
    case Kind::setWorkbench: return QStringLiteral("setWorkbench");
    case Kind::selectTerminal: return QStringLiteral("selectTerminal");
    case Kind::viewTerminal: return QStringLiteral("viewTerminal");
    case Kind::closeTerminal: return QStringLiteral("closeTerminal");
    case Kind::renameTerminal: return QStringLiteral("renameTerminal");
    case Kind::git: return QStringLiteral("git");
    case Kind::editContent: return QStringLiteral("editContent");
    case Kind::addTerminal: return QStringLiteral("addTerminal");
    case Kind::startTerminal: return QStringLiteral("startTerminal");
    case Kind::configureTerminal: return QStringLiteral("configureTerminal");
    case Kind::terminalInput: return QStringLiteral("terminalInput");
    case Kind::resizeTerminal: return QStringLiteral("resizeTerminal");
    case Kind::stopTerminal: return QStringLiteral("stopTerminal");
    case Kind::subscribeTerminal: return QStringLiteral("subscribeTerminal");
    case Kind::unsubscribeTerminal: return QStringLiteral("unsubscribeTerminal");
    case Kind::discoverTerminals: return QStringLiteral("discoverTerminals");
    case Kind::claudeSetup: return QStringLiteral("claudeSetup");
    case Kind::disconnectSentry: return QStringLiteral("disconnectSentry");
    case Kind::setWorkspaceSync: return QStringLiteral("setWorkspaceSync");
    case Kind::listDirectory: return QStringLiteral("listDirectory");
    case Kind::syncWorkspace: return QStringLiteral("syncWorkspace");
    case Kind::reviewWorkspaceConflicts: return QStringLiteral("reviewWorkspaceConflicts");
    }
    // Reached only by a value that matches no enumerator, which the cast in kind() does not rule
    // out. The result is then a null string.
    return QString();
}

// RemoteWorkspaceLink::message handles the two subscription cases before it asks for a name, and
// forwardRemoteAction sends terminalInput as bytes. For removeProject and selectTerminal, none
// means that no message is built.
std::optional<QString> RemoteWorkspaceAction::name() const
{
    switch (kind()) {
    case Kind::removeProject:
    case Kind::selectTerminal:
    case Kind::subscribeTerminal:
    case Kind::unsubscribeTerminal:
    case Kind::terminalInput: return std::nullopt;
    // The one action whose message name differs from wireName(), which still gives "addTerminal".
    case Kind::addTerminal: return QStringLiteral("launchTerminal");
    default: return wireName(kind());
    }
}

std::optional<RemoteFrame> RemoteWorkspaceAction::inputFrame() const
{
    // Gives null when the payload holds another alternative, so the size check after it runs on
    // real input only.
    const auto *input = std::get_if<TerminalInput>(&payload);
    // The limit itself is allowed: input of exactly maximumTerminalInput bytes still gets a frame,
    // one byte more gets none. Input is refused whole, not cut or split.
    if (!input || input->bytes.size() > RemoteControl::maximumTerminalInput) return std::nullopt;
    try {
        return RemoteFrame::terminalInput(input->id, input->bytes);
    } catch (const RemoteProtocolError &) {
        // A protocol error while the frame is built becomes the same none as the cases above, so a
        // caller can't tell the reasons apart. Other exception types pass through.
        return std::nullopt;
    }
}

} // namespace orvane
