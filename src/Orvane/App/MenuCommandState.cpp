/*
 * Holds the fixed facts about the menu commands: when each is enabled, its title, its identifier
 * and its shortcut. The answers depend on the arguments and the state's flags alone; no menu is
 * touched here. The identifier is derived from the title, so rewording a title also renames the
 * item for code that finds it by object name. A new command needs a case in enables() and
 * menuTitle(), and one in menuShortcut() if it has a shortcut.
 */
#include "Orvane/App/MenuCommandState.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

namespace orvane {

bool MenuCommandState::enables(MenuCommand command) const
{
    // There is no default, so a compiler with switch warnings on can point out a command without a
    // case.
    switch (command) {
    case MenuCommand::addProject:
    case MenuCommand::settings:
    case MenuCommand::quit:
    case MenuCommand::toggleDiagnostics:
    case MenuCommand::launchHistory:
    case MenuCommand::about:
        return true;
    case MenuCommand::projectNotes:
    case MenuCommand::projectTasks:
    case MenuCommand::projectGit:
    case MenuCommand::projectCrashes:
    case MenuCommand::projectDetails:
        // Asks only for a selected identifier, which may be missing from the projects. In that
        // state Project Notes is enabled while New Agent Terminal, which needs the project itself,
        // is not.
        return hasSelectedProjectID;
    case MenuCommand::previousPanelTab:
    case MenuCommand::nextPanelTab:
    case MenuCommand::previousProject:
    case MenuCommand::nextProject:
        // These look at no selection, so they are enabled in a state left at its defaults.
        return !quitting;
    case MenuCommand::newShellTerminal:
        return terminalPaneExists && hasSelectedProject;
    case MenuCommand::newAgentTerminal:
        return hasSelectedProject;
    case MenuCommand::buildAndRun:
        return canBuildAndRun;
    case MenuCommand::stop:
        return canStopRun;
    case MenuCommand::pauseOrContinue:
        return canPauseOrContinue;
    case MenuCommand::copyLogPath:
        return hasRunForLogPath;
    case MenuCommand::checkForUpdates:
        return canCheckForUpdates;
    }
    // Reached only by a value outside the enumeration, which counts as disabled.
    return false;
}

QString menuTitle(MenuCommand command)
{
    switch (command) {
    case MenuCommand::addProject: return QStringLiteral("Add Project\u2026");
    case MenuCommand::settings: return QStringLiteral("Settings\u2026");
    case MenuCommand::quit: return QStringLiteral("Quit Orvane");
    case MenuCommand::toggleDiagnostics: return QStringLiteral("Toggle Diagnostics");
    case MenuCommand::launchHistory: return QStringLiteral("Launch History");
    case MenuCommand::projectNotes: return QStringLiteral("Project Notes");
    case MenuCommand::projectTasks: return QStringLiteral("Project Tasks");
    case MenuCommand::projectGit: return QStringLiteral("Project Git");
    case MenuCommand::projectCrashes: return QStringLiteral("Project Crashes");
    case MenuCommand::projectDetails: return QStringLiteral("Project Details");
    case MenuCommand::previousPanelTab: return QStringLiteral("Previous Panel Tab");
    case MenuCommand::nextPanelTab: return QStringLiteral("Next Panel Tab");
    case MenuCommand::previousProject: return QStringLiteral("Previous Project");
    case MenuCommand::nextProject: return QStringLiteral("Next Project");
    case MenuCommand::newShellTerminal: return QStringLiteral("New Shell Terminal");
    case MenuCommand::newAgentTerminal: return QStringLiteral("New Agent Terminal");
    case MenuCommand::buildAndRun: return QStringLiteral("Build and Run");
    case MenuCommand::stop: return QStringLiteral("Stop");
    case MenuCommand::pauseOrContinue: return QStringLiteral("Pause / Continue");
    case MenuCommand::copyLogPath: return QStringLiteral("Copy Log Path");
    case MenuCommand::about: return QStringLiteral("About Orvane");
    case MenuCommand::checkForUpdates: return QStringLiteral("Check for Updates\u2026");
    }
    return {};
}

// Lower-casing has to come before the split: the pattern keeps only a-z and digits, so capitals
// would act as separators. "Pause / Continue" splits into "pause" and "continue" and gives
// "menu-pause-continue". A title with none of those characters gives just "menu-", and titles that
// differ only in punctuation share an identifier.
QString menuIdentifierForTitle(const QString &title)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    QStringList words = title.toLower().split(separators, Qt::SkipEmptyParts);
    return QStringLiteral("menu-") + words.join(QLatin1Char('-'));
}

QString menuIdentifier(MenuCommand command) { return menuIdentifierForTitle(menuTitle(command)); }

QString menuShortcut(MenuCommand command)
{
    switch (command) {
    case MenuCommand::addProject: return QStringLiteral("Ctrl+O");
    case MenuCommand::settings: return QStringLiteral("Ctrl+,");
    case MenuCommand::quit: return QStringLiteral("Ctrl+Q");
    case MenuCommand::toggleDiagnostics: return QStringLiteral("Ctrl+Shift+Y");
    case MenuCommand::previousPanelTab: return QStringLiteral("Ctrl+Alt+Left");
    case MenuCommand::nextPanelTab: return QStringLiteral("Ctrl+Alt+Right");
    case MenuCommand::previousProject: return QStringLiteral("Ctrl+Alt+Up");
    case MenuCommand::nextProject: return QStringLiteral("Ctrl+Alt+Down");
    case MenuCommand::newShellTerminal: return QStringLiteral("Ctrl+T");
    case MenuCommand::buildAndRun: return QStringLiteral("Ctrl+R");
    case MenuCommand::stop: return QStringLiteral("Ctrl+.");
    case MenuCommand::pauseOrContinue: return QStringLiteral("Ctrl+Alt+Y");
    case MenuCommand::copyLogPath: return QStringLiteral("Ctrl+Shift+L");
    // MenuCommands::add() sets no shortcut for an empty string. Ctrl+Z, Ctrl+Shift+Z and F10 are
    // assigned in MenuCommands, so a new shortcut here must avoid them too: Qt triggers neither of
    // two enabled actions whose shortcuts clash.
    default: return {};
    }
}

} // namespace orvane
