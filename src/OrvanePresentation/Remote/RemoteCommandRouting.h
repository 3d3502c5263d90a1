#pragma once
// Where the window's commands act while it controls another machine, which settings belong to that
// machine then, and the run-state gate of Build and Run.
#include "OrvaneHarnessCore/Projects/AppRunState.h"

#include <QtCore/QString>

#include <array>
#include <optional>

namespace orvane {

class OrvaneAppModel;

enum class WorkspaceCommand {
    buildAndRun,
    stop,
    pauseOrContinue,
    copyLogPath,
    toggleDiagnostics,
    previousPanelTab,
    nextPanelTab,
    previousProject,
    nextProject,
    addProject,
    newShell,
    newAgentTerminal,
    checkInstalledAgents,
    openHistory,
    openNotes,
    openTasks,
    openGit,
    openCrashes,
    openProject,
    gitOperation,
    noteEdit,
    terminalKeystroke,
    settings,
    checkForUpdates,
    about,
    quit,
    account,
    diagnostics,
    thisMacNode,
};
inline constexpr std::size_t workspaceCommandCount = 29;

// The visible workspace is the host's while the window controls one; this machine is always this one.
enum class WorkspaceCommandTarget { visibleWorkspace, thisMac };

// The case name ("buildAndRun", …).
QString toString(WorkspaceCommand command);
// None for any text that is not a case name (compared exactly).
std::optional<WorkspaceCommand> workspaceCommandFromString(const QString &text);
// Every command, in declaration order.
const std::array<WorkspaceCommand, workspaceCommandCount> &allWorkspaceCommands();
WorkspaceCommandTarget target(WorkspaceCommand command);
inline bool isQuit(WorkspaceCommand command) { return command == WorkspaceCommand::quit; }

// The settings categories as remote control sees them; the raw values are the settings window's.
enum class RemoteSettingsCategoryKind { account, remote, workspace, diagnostics, build, storage, agents, connections, about };

QString toString(RemoteSettingsCategoryKind kind);
std::optional<RemoteSettingsCategoryKind> remoteSettingsCategoryKindFromString(const QString &text);
// The category's settings are the host's while the window controls one.
bool livesOnHost(RemoteSettingsCategoryKind kind);

namespace RemoteSettingsNotice {
inline const QString identifier = QStringLiteral("remote-settings-notice");
inline const QString text = QStringLiteral("These settings are on the host computer.");
inline const QString sentry = QStringLiteral("Connect Sentry on the host computer.");
} // namespace RemoteSettingsNotice

namespace RemoteRunGate {
// Build and Run again, only while a run is attaching or running.
void buildAndRunIfActive(AppRunState state, OrvaneAppModel &model);
} // namespace RemoteRunGate

} // namespace orvane
