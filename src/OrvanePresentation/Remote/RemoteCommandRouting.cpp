/*
 * Turns workspace commands and settings categories into their case names and back, and decides
 * which of them belong to the host and which to this machine. Both name tables are indexed by enum
 * value, so one lookup template serves both enums and the tables have to follow the declaration
 * order in the header. The run gate stands apart from the lookups: it passes Build and Run on to
 * the app model when the run state allows it.
 */
#include "OrvanePresentation/Remote/RemoteCommandRouting.h"

#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

namespace orvane {

namespace {

// An entry's position is its enum value. A case added in the middle of the enum needs its name at
// the same position here, or the commands after it take their neighbours' names; a name missing at
// the end leaves a null pointer in the table.
constexpr std::array<const char *, workspaceCommandCount> workspaceCommandNames{
    "buildAndRun",  "stop",       "pauseOrContinue", "copyLogPath",      "toggleDiagnostics", "previousPanelTab", "nextPanelTab",
    "previousProject", "nextProject", "addProject",  "newShell",         "newAgentTerminal",  "checkInstalledAgents", "openHistory",
    "openNotes",    "openTasks",  "openGit",         "openCrashes",      "openProject",       "gitOperation",     "noteEdit",
    "terminalKeystroke", "settings", "checkForUpdates", "about",          "quit",              "account",          "diagnostics",
    "thisMacNode"};

constexpr std::array<const char *, 9> settingsKindNames{"account", "remote",  "workspace",   "diagnostics", "build",
                                                        "storage", "agents", "connections", "about"};

template <typename Enum, std::size_t count>
std::optional<Enum> caseNamed(const std::array<const char *, count> &caseNames, const QString &text)
{
    for (std::size_t i = 0; i < count; ++i)
        if (text == QLatin1String(caseNames[i])) return Enum(i);
    return std::nullopt;
}

} // namespace

// `at` throws std::out_of_range for a value cast from outside the enum instead of reading past the
// table.
QString toString(WorkspaceCommand command) { return QString::fromLatin1(workspaceCommandNames.at(std::size_t(command))); }

std::optional<WorkspaceCommand> workspaceCommandFromString(const QString &text)
{
    return caseNamed<WorkspaceCommand>(workspaceCommandNames, text);
}

const std::array<WorkspaceCommand, workspaceCommandCount> &allWorkspaceCommands()
{
    static const auto commands = [] {
        std::array<WorkspaceCommand, workspaceCommandCount> all{};
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = WorkspaceCommand(i);
        return all;
    }();
    return commands;
}

WorkspaceCommandTarget target(WorkspaceCommand command)
{
    // Commands not listed here fall to the visible workspace, so a new command that must stay on
    // this machine has to be added to the list.
    switch (command) {
    case WorkspaceCommand::settings:
    case WorkspaceCommand::checkForUpdates:
    case WorkspaceCommand::about:
    case WorkspaceCommand::quit:
    case WorkspaceCommand::account:
    case WorkspaceCommand::diagnostics:
    case WorkspaceCommand::thisMacNode: return WorkspaceCommandTarget::thisMac;
    default: return WorkspaceCommandTarget::visibleWorkspace;
    }
}

QString toString(RemoteSettingsCategoryKind kind) { return QString::fromLatin1(settingsKindNames.at(std::size_t(kind))); }

std::optional<RemoteSettingsCategoryKind> remoteSettingsCategoryKindFromString(const QString &text)
{
    return caseNamed<RemoteSettingsCategoryKind>(settingsKindNames, text);
}

bool livesOnHost(RemoteSettingsCategoryKind kind)
{
    // Without a default, a compiler that checks enum switches can point out a category added
    // without a decision.
    switch (kind) {
    case RemoteSettingsCategoryKind::workspace:
    case RemoteSettingsCategoryKind::build:
    case RemoteSettingsCategoryKind::storage:
    case RemoteSettingsCategoryKind::agents:
    case RemoteSettingsCategoryKind::connections: return true;
    case RemoteSettingsCategoryKind::account:
    case RemoteSettingsCategoryKind::remote:
    case RemoteSettingsCategoryKind::diagnostics:
    case RemoteSettingsCategoryKind::about: return false;
    }
    return false;
}

void RemoteRunGate::buildAndRunIfActive(AppRunState state, OrvaneAppModel &model)
{
    if (state == AppRunState::attaching || state == AppRunState::running) model.buildAndRun();
}

} // namespace orvane
