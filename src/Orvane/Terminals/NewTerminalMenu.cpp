/*
 * Fills a tool button's drop-down from the terminals model each time it opens, and turns the
 * chosen row into an opened tab or a sheet. Signals from the models keep the button and an open
 * menu current: some rebuild the whole menu, others refill just the agent submenu on screen. Rows
 * that open a terminal end in openTab on the terminals model, and the id it returns goes to the
 * workspace navigation so that the new tab is shown. The terminals model and the navigation are
 * held by QPointer and tested before use, because menu rows and queued work can outlive them.
 */
#include "Orvane/Terminals/NewTerminalMenu.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Terminals/TerminalCommandSheet.h"
#include "Orvane/Terminals/TerminalUi.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Projects/ProjectFolder.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtGui/QDesktopServices>
#include <QtWidgets/QMenu>

namespace orvane {

namespace {

// A menu row that cannot be chosen, with its text shown as written.
QAction *newTerminalNote(QMenu *menu, const QString &text)
{
    // Disabling the action is what keeps the row from being chosen; callers still get it back so
    // they can add a tool tip.
    QAction *action = menu->addAction(text);
    action->setEnabled(false);
    return action;
}

// Qt treats tool tip text that looks like markup as rich text, so issue texts, paths and session
// details pass through plainToolTipMarkup first.
void setActionToolTip(QAction *action, const QString &text) { action->setToolTip(plainToolTipMarkup(text)); }

} // namespace

// Wires the button to the models, then calls restyle and refreshEnabled once by hand, because the
// signals report later changes and not the state at construction. The menu itself stays empty
// until it is first opened.
NewTerminalMenu::NewTerminalMenu(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals &terminals, QWidget *parent)
    : QToolButton(parent), m_model(model), m_navigation(&navigation), m_terminals(&terminals)
{
    setObjectName(QStringLiteral("new-terminal-button"));
    setAccessibleName(QStringLiteral("New Terminal"));
    setPlainToolTip(this, QStringLiteral("New terminal for this project"));
    setFocusPolicy(Qt::TabFocus);
    openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("new-terminal-menu"));
    // QMenu does not show the tool tips of its actions unless this is set, and the rows explain
    // missing agents and open conversations through them.
    m_menu->setToolTipsVisible(true);
    setMenu(m_menu);
    // Building on aboutToShow means that changes made while the menu is closed need no handling of
    // their own.
    connect(m_menu, &QMenu::aboutToShow, this, &NewTerminalMenu::rebuild);

    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, &NewTerminalMenu::refreshEnabled);
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &NewTerminalMenu::refreshEnabled);
    connect(m_terminals, &platform::AsyncModel::quittingChanged, this, &NewTerminalMenu::refreshEnabled);
    // These signals change which rows the top level has or how they are titled, so an open menu is
    // rebuilt as a whole.
    for (auto signal : {&AppTerminals::installationsChanged, &AppTerminals::discoveringChanged, &AppTerminals::claudeSetupsChanged})
        connect(m_terminals, signal, this, &NewTerminalMenu::rebuildIfOpen);
    // These signals affect saved sessions and which of them are open, so refilling the visible
    // submenu is enough and the top level keeps its rows.
    for (auto signal : {&AppTerminals::savedSessionsChanged, &AppTerminals::statesChanged, &AppTerminals::tabsChanged})
        connect(m_terminals, signal, this, &NewTerminalMenu::refillOpenAgentMenus);
    followAppearance(this, [this] { restyle(); });
    restyle();
    refreshEnabled();
}

NewTerminalMenu::~NewTerminalMenu() = default;

void NewTerminalMenu::restyle() { makeMenuButton(this, QStringLiteral("plus"), 24); }

// The button needs a selected project and a terminals model that is not quitting. When that stops
// being so while the menu is up, the menu is closed too, since disabling the button alone would
// leave its rows on screen.
void NewTerminalMenu::refreshEnabled()
{
    const bool enabled = m_terminals && m_model.selectedProject().has_value() && !m_terminals->quitting();
    setEnabled(enabled);
    if (!enabled && m_menu->isVisible()) m_menu->close();
}

// This runs on each show, so a list that is still empty is asked for again when the button
// reappears.
void NewTerminalMenu::showEvent(QShowEvent *event)
{
    QToolButton::showEvent(event);
    // The first look at the menu finds what is installed.
    if (m_terminals && m_terminals->installations().isEmpty()) m_terminals->refreshInstallations();
}

void NewTerminalMenu::rebuildIfOpen()
{
    if (m_menu->isVisible()) rebuild();
}

// Clears the menu and builds it anew in order: agents, shell and setup rows, then installation
// pages. Runs when the menu is about to show, and again on some model changes while it is open.
void NewTerminalMenu::rebuild()
{
    // QMenu::clear does not delete submenus, because each belongs to its parent widget and not to
    // its action. They are therefore tracked in m_agentMenus and released here, or every opening
    // would leave another set behind. deleteLater keeps them alive until control is back in the
    // event loop.
    for (const QPointer<QMenu> &menu : std::as_const(m_agentMenus))
        if (menu) menu->deleteLater();
    m_agentMenus.clear();
    m_menu->clear();
    if (!m_terminals) return;
    const std::optional<QUuid> projectID = m_model.selectedProjectID();
    for (const AgentInstallation &installation : m_terminals->installations()) {
        // The shell has a fixed row of its own further down.
        if (installation.profile.id == QLatin1String("shell")) continue;
        // The tip gives the reported issue if there is one, otherwise the executable, for missing
        // and available agents alike.
        const QString tip = installation.issue ? *installation.issue : installation.profile.executable;
        if (!installation.available) {
            QAction *missing = newTerminalNote(m_menu, installation.profile.name + QStringLiteral(" — Not Installed"));
            setActionToolTip(missing, tip);
            continue;
        }
        auto *agentMenu = new QMenu(m_terminals->title(installation.profile, projectID), m_menu);
        agentMenu->setToolTipsVisible(true);
        agentMenu->setObjectName(QStringLiteral("new-terminal-agent-") + installation.profile.id);
        setActionToolTip(agentMenu->menuAction(), tip);
        m_menu->addMenu(agentMenu);
        m_agentMenus.push_back(agentMenu);
        fillAgentMenu(agentMenu, installation);
        // Opening the submenu fills it again, so it lists the sessions as they are at that moment.
        // The installation is captured by copy because the loop's reference ends with this call.
        connect(agentMenu, &QMenu::aboutToShow, this, [this, agentMenu, installation] { fillAgentMenu(agentMenu, installation); });
    }
    if (m_terminals->discovering()) newTerminalNote(m_menu, QStringLiteral("Checking installed agents…"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Shell"), this, &NewTerminalMenu::openShell)->setObjectName(QStringLiteral("new-terminal-shell"));
    m_menu->addAction(QStringLiteral("Custom Command…"), this, &NewTerminalMenu::openCustomCommand);
    m_menu->addAction(QStringLiteral("Claude Setup…"), this, &NewTerminalMenu::configureClaude);
    QAction *refresh = m_menu->addAction(QStringLiteral("Refresh Installed Agents"), this, [this] {
        if (m_terminals) m_terminals->refreshInstallations();
    });
    // When the search ends, discoveringChanged rebuilds an open menu, which enables this row
    // again.
    refresh->setEnabled(!m_terminals->discovering());
    m_menu->addSeparator();
    auto *install = new QMenu(QStringLiteral("Install an Agent"), m_menu);
    install->setObjectName(QStringLiteral("install-an-agent"));
    m_menu->addMenu(install);
    // Tracked with the agent submenus so that the next rebuild releases it as well.
    m_agentMenus.push_back(install);
    for (const InstallPage &page : installPages) {
        const QUrl address(QString::fromLatin1(page.address));
        install->addAction(QString::fromLatin1(page.title), this, [this, address] {
            if (openURL) openURL(address);
        });
    }
    install->addAction(QStringLiteral("Open Setup Terminal"), this, &NewTerminalMenu::openShell);
}

// Refills the submenu on screen without touching the others, which are filled when they open.
// Submenus are matched by object name: for the profile id "abc" that is "new-terminal-agent-abc".
// The installation submenu is in the same list, but its name matches no agent, so it is left
// alone.
void NewTerminalMenu::refillOpenAgentMenus()
{
    if (!m_terminals || !m_menu->isVisible()) return;
    for (const QPointer<QMenu> &menu : std::as_const(m_agentMenus)) {
        if (!menu || !menu->isVisible()) continue;
        for (const AgentInstallation &installation : m_terminals->installations())
            if (menu->objectName() == QStringLiteral("new-terminal-agent-") + installation.profile.id) fillAgentMenu(menu, installation);
    }
}

// Puts "New session" first, then either the saved sessions of the selected project or one disabled
// row saying why there are none. Each early return leaves the menu complete, with "New session"
// still usable.
void NewTerminalMenu::fillAgentMenu(QMenu *menu, const AgentInstallation &installation)
{
    menu->clear();
    if (!m_terminals) return;
    // A copy, because the row's handler runs long after the caller's reference may be gone.
    const TerminalProfile profile = installation.profile;
    QAction *fresh = menu->addAction(QStringLiteral("New session"), this, [this, profile] { openTerminal(profile); });
    fresh->setObjectName(QStringLiteral("new-session-") + profile.id);
    menu->addSeparator();
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(profile);
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (controlsHost(*m_terminals)) {
        newTerminalNote(menu, QStringLiteral("Saved sessions are on the host computer"));
        return;
    }
    if (!agent) {
        newTerminalNote(menu, QStringLiteral("This command cannot resume a saved session."));
        return;
    }
    QList<AgentSessionRecord> records;
    // No project, no result from the model and an empty list all end in the same "No saved
    // sessions" row. If sessions turn up later, savedSessionsChanged refills the submenu while it
    // is open.
    if (project) records = m_terminals->savedSessions(*agent, projectFolderURL(project->container.url)).value_or(QList<AgentSessionRecord>());
    if (records.isEmpty()) {
        newTerminalNote(menu, QStringLiteral("No saved sessions"));
        return;
    }
    for (const AgentSessionRecord &record : records) {
        const bool open = m_terminals->isConversationOpen(record.conversation(), QStringLiteral("default"));
        QAction *item = menu->addAction(record.menuTitle(), this, [this, record, profile] { resume(record, profile); });
        item->setObjectName(QStringLiteral("resume-session-") + profile.id + QLatin1Char('-') + record.id);
        // A conversation already open in a tab cannot be resumed a second time from here; its tip
        // says so in place of the record's detail.
        item->setEnabled(!open);
        setActionToolTip(item, open ? QStringLiteral("This conversation is already open in another terminal.") : record.detail());
    }
}

void NewTerminalMenu::openShell() { openTerminal(TerminalProfile::shell()); }

// Passes no directory and no conversation, so the model gets just the profile and the project. The
// project is read when the row is chosen, not when the menu was built.
void NewTerminalMenu::openTerminal(const TerminalProfile &profile)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project || !m_terminals) return;
    const std::optional<QUuid> opened = m_terminals->openTab(profile, *project, std::nullopt, std::nullopt);
    if (opened && m_navigation) m_navigation->showTerminal(*opened);
}

// Differs from openTerminal in handing over the record's conversation, which makes the new tab
// continue it.
void NewTerminalMenu::resume(const AgentSessionRecord &record, const TerminalProfile &profile)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project || !m_terminals) return;
    const std::optional<QUuid> opened = m_terminals->openTab(profile, *project, std::nullopt, record.conversation());
    if (opened && m_navigation) m_navigation->showTerminal(*opened);
}

// Works without a selected project: the sheet then opens with its confirm button disabled. An
// earlier sheet is closed first, so one at most is open from this button.
void NewTerminalMenu::openCustomCommand()
{
    if (!m_terminals) return;
    if (m_custom) m_custom->close();
    auto *sheet = new TerminalCommandSheet(m_model.selectedProject(), std::nullopt, m_model, m_navigation, *m_terminals, this);
    // The sheet deletes itself on closing, and the QPointer m_custom then becomes null by itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_custom = sheet;
    sheet->open();
}

// Unlike the custom command this needs a project, since the setup is looked up by the project's
// id. The sheet starts from the setup stored at this moment.
void NewTerminalMenu::configureClaude()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project || !m_terminals) return;
    if (m_configuring) m_configuring->close();
    auto *sheet = new ClaudeSetupSheet(*project, m_model, *m_terminals, m_terminals->claudeSetup(project->id), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_configuring = sheet;
    sheet->open();
}

} // namespace orvane
