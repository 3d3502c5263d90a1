#pragma once
#include <QtCore/QString>

#include <optional>

namespace orvane {

// The menu commands, in menu order.
enum class MenuCommand {
    addProject,
    settings,
    quit,
    toggleDiagnostics,
    launchHistory,
    projectNotes,
    projectTasks,
    projectGit,
    projectCrashes,
    projectDetails,
    previousPanelTab,
    nextPanelTab,
    previousProject,
    nextProject,
    newShellTerminal,
    newAgentTerminal,
    buildAndRun,
    stop,
    pauseOrContinue,
    copyLogPath,
    about,
    checkForUpdates,
};

inline constexpr MenuCommand allMenuCommands[] = {
    MenuCommand::addProject,       MenuCommand::settings,        MenuCommand::quit,           MenuCommand::toggleDiagnostics,
    MenuCommand::launchHistory,    MenuCommand::projectNotes,    MenuCommand::projectTasks,   MenuCommand::projectGit,
    MenuCommand::projectCrashes,   MenuCommand::projectDetails,  MenuCommand::previousPanelTab, MenuCommand::nextPanelTab,
    MenuCommand::previousProject,  MenuCommand::nextProject,     MenuCommand::newShellTerminal, MenuCommand::newAgentTerminal,
    MenuCommand::buildAndRun,      MenuCommand::stop,            MenuCommand::pauseOrContinue, MenuCommand::copyLogPath,
    MenuCommand::about,            MenuCommand::checkForUpdates,
};

// What the enabled states depend on, read from the effective model and terminals, and the updates.
struct MenuCommandState {
    bool hasSelectedProjectID = false;
    bool hasSelectedProject = false; // the identifier is among the projects
    bool quitting = false;           // the model's, else the terminals'
    bool canBuildAndRun = false;
    bool canStopRun = false;
    bool canPauseOrContinue = false;
    bool hasRunForLogPath = false; // an active, a selected or a recent run
    bool canCheckForUpdates = false;
    // A new shell tab needs a view to show it in: the terminal views of the terminals model.
    bool terminalPaneExists = false;

    bool operator==(const MenuCommandState &) const = default;

    bool enables(MenuCommand command) const;
};

// The item's title, as shown.
QString menuTitle(MenuCommand command);
// "menu-" followed by the title's words in lower case, joined by hyphens.
QString menuIdentifier(MenuCommand command);
// The platform form of the item's shortcut ("Ctrl+Alt+Left"); empty for none.
QString menuShortcut(MenuCommand command);
// "menu-" + words of any title.
QString menuIdentifierForTitle(const QString &title);

} // namespace orvane
