/*
 * Fills the menu bar and keeps its items in step with the application. The constructor creates the
 * command items through add(), apart from the agent submenu, and records them in m_actions;
 * refresh() computes one MenuCommandState and enables the recorded items from it. observe()
 * connects an object's parameterless signals to refresh(), so a change there reaches the menus
 * without its signal being named here. Undo and Redo stand outside m_actions and follow
 * refreshUndo() instead. Handlers ask the context for the model and terminals when they run, so
 * they act on the current ones.
 */
#include "Orvane/App/MenuCommands.h"

#include "Orvane/App/AboutDialog.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QAction>
#include <QtGui/QUndoStack>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace orvane {

namespace {

// `title` carries its mnemonic ("&File"): Alt and the letter open the menu from the keyboard.
QMenu *addMenu(QMenuBar *bar, const QString &title)
{
    QMenu *menu = bar->addMenu(title);
    // The mnemonic mark goes first, because the identifier treats it as a separator: "E&xit" would
    // become "menu-e-xit" instead of "menu-exit".
    menu->setObjectName(menuIdentifierForTitle(QString(title).remove(QLatin1Char('&'))));
    menu->menuAction()->setObjectName(menu->objectName());
    return menu;
}

} // namespace

MenuCommands::MenuCommands(QMenuBar *bar, Context context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_bar(bar)
{
    // The handlers below capture navigation as a plain pointer and use it unchecked, so it must be
    // set and outlive the menus. The model and terminals are captured as callables instead and may
    // yield null or a different object at each trigger.
    WorkspaceNavigation *navigation = m_context.navigation;
    const auto model = m_context.model;
    const auto terminals = m_context.terminals;

    QMenu *file = addMenu(bar, QStringLiteral("&File"));
    add(file, MenuCommand::addProject, [model] {
        if (OrvaneAppModel *current = model()) current->chooseProjects();
    });
    add(file, MenuCommand::settings, [this] { openSettings(); });
    file->addSeparator();
    add(file, MenuCommand::quit, [this] {
        if (m_context.quit) m_context.quit();
    });
    // On macOS Qt moves items whose text looks like settings, quit or about into the application
    // menu. NoRole keeps them in the menu they were added to; the About item gets the same below.
    m_actions.value(MenuCommand::settings)->setMenuRole(QAction::NoRole);
    m_actions.value(MenuCommand::quit)->setMenuRole(QAction::NoRole);

    QMenu *edit = addMenu(bar, QStringLiteral("&Edit"));
    if (QUndoStack *undo = m_context.undoStack) {
        // Undo and Redo act on the focused note's text ("Undo Bold"), else on the window's stack.
        m_undo = edit->addAction(QStringLiteral("Undo"));
        m_undo->setObjectName(QStringLiteral("menu-undo"));
        m_undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
        m_redo = edit->addAction(QStringLiteral("Redo"));
        m_redo->setObjectName(QStringLiteral("menu-redo"));
        m_redo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
        connect(m_undo, &QAction::triggered, this, [undo] {
            if (NoteTextView *view = focusedNoteTextView()) view->undo();
            else undo->undo();
        });
        connect(m_redo, &QAction::triggered, this, [undo] {
            if (NoteTextView *view = focusedNoteTextView()) view->redo();
            else undo->redo();
        });
        connect(undo, &QUndoStack::indexChanged, this, &MenuCommands::refreshUndo);
        connect(undo, &QUndoStack::undoTextChanged, this, &MenuCommands::refreshUndo);
        connect(undo, &QUndoStack::redoTextChanged, this, &MenuCommands::refreshUndo);
        connect(undo, &QUndoStack::canUndoChanged, this, &MenuCommands::refreshUndo);
        connect(undo, &QUndoStack::canRedoChanged, this, &MenuCommands::refreshUndo);
        // Undo state is followed only for the note that has the focus. Dropping the old view's
        // connections first keeps a note that lost the focus from refreshing the items, and keeps
        // one that regains it from being connected twice.
        connect(qApp, &QApplication::focusChanged, this, [this] {
            if (m_undoView) disconnect(m_undoView, nullptr, this, nullptr);
            NoteTextView *view = focusedNoteTextView();
            m_undoView = view;
            if (view) connect(view, &NoteTextView::undoStateChanged, this, &MenuCommands::refreshUndo);
            refreshUndo();
        });
        refreshUndo();
    }

    QMenu *view = addMenu(bar, QStringLiteral("&View"));
    add(view, MenuCommand::toggleDiagnostics, [navigation] { navigation->setDiagnosticsOpen(!navigation->diagnosticsOpen()); });
    add(view, MenuCommand::launchHistory, [navigation] { navigation->showDiagnostics(DiagnosticsSection::history); });
    add(view, MenuCommand::projectNotes, [navigation] { navigation->showContent(ProjectContentSection::notes); });
    add(view, MenuCommand::projectTasks, [navigation] { navigation->showContent(ProjectContentSection::tasks); });
    add(view, MenuCommand::projectGit, [navigation] { navigation->show(WorkbenchSelection::git()); });
    add(view, MenuCommand::projectCrashes, [navigation] { navigation->show(WorkbenchSelection::crashes()); });
    add(view, MenuCommand::projectDetails, [navigation] { navigation->show(WorkbenchSelection::project()); });
    view->addSeparator();
    const auto stepTab = [navigation, model, terminals](int offset) {
        OrvaneAppModel *currentModel = model();
        AppTerminals *currentTerminals = terminals();
        if (currentModel && currentTerminals) navigation->selectAdjacentTab(offset, *currentModel, *currentTerminals);
    };
    add(view, MenuCommand::previousPanelTab, [stepTab] { stepTab(-1); });
    add(view, MenuCommand::nextPanelTab, [stepTab] { stepTab(1); });
    add(view, MenuCommand::previousProject, [model] {
        if (OrvaneAppModel *current = model()) current->selectAdjacentProject(-1);
    });
    add(view, MenuCommand::nextProject, [model] {
        if (OrvaneAppModel *current = model()) current->selectAdjacentProject(1);
    });
    view->addSeparator();
    add(view, MenuCommand::newShellTerminal, [this] { openTerminal(TerminalProfile::shell()); });
    // This entry is a submenu, which add() cannot make, so its action is named and recorded in
    // m_actions by hand. Without that record refresh() would not disable the submenu when no
    // project is selected.
    m_agentMenu = new QMenu(menuTitle(MenuCommand::newAgentTerminal), view);
    m_agentMenu->setObjectName(menuIdentifier(MenuCommand::newAgentTerminal));
    QAction *agents = view->addMenu(m_agentMenu);
    agents->setObjectName(menuIdentifier(MenuCommand::newAgentTerminal));
    m_actions.insert(MenuCommand::newAgentTerminal, agents);
    // The titles depend on the selected project, so the submenu is built afresh each time it is
    // about to open.
    connect(m_agentMenu, &QMenu::aboutToShow, this, &MenuCommands::rebuildAgentMenu);
    rebuildAgentMenu();

    QMenu *run = addMenu(bar, QStringLiteral("&Run"));
    add(run, MenuCommand::buildAndRun, [navigation, model] {
        // Settings close even when there is no model to run with.
        navigation->setSettingsOpen(false);
        if (OrvaneAppModel *current = model()) current->buildAndRun();
    });
    add(run, MenuCommand::stop, [model] {
        if (OrvaneAppModel *current = model()) current->stopRun();
    });
    add(run, MenuCommand::pauseOrContinue, [model] {
        if (OrvaneAppModel *current = model()) current->pauseOrContinue();
    });
    run->addSeparator();
    add(run, MenuCommand::copyLogPath, [navigation, model] {
        if (OrvaneAppModel *current = model()) navigation->copyLogPath(*current);
    });

    QMenu *help = addMenu(bar, QStringLiteral("&Help"));
    add(help, MenuCommand::about, [this] { showAbout(); });
    m_actions.value(MenuCommand::about)->setMenuRole(QAction::NoRole);
    AppUpdates *updates = m_context.updates;
    add(help, MenuCommand::checkForUpdates, [updates] {
        // Checked again at the trigger, since the item's enabled state dates from the last
        // refresh().
        if (updates && updates->canCheck()) updates->checkNow();
    });

    // F10 opens the first menu, as in other desktop programs.
    if (QWidget *window = bar->window(); window && window != bar) {
        auto *openMenus = new QAction(bar);
        openMenus->setObjectName(QStringLiteral("menu-bar-open"));
        openMenus->setShortcut(QKeySequence(Qt::Key_F10));
        openMenus->setShortcutContext(Qt::WindowShortcut);
        connect(openMenus, &QAction::triggered, bar, [bar] {
            for (QAction *action : bar->actions()) {
                if (!action->isVisible() || !action->menu()) continue;
                bar->setActiveAction(action);
                return;
            }
        });
        // A shortcut works only once its action belongs to a widget, and this one is in no menu.
        // Added to the window, it answers wherever the focus is in that window. The bar must
        // therefore already sit in its window at construction; a bar that is its own window gets
        // no F10 action.
        window->addAction(openMenus);
    }

    observe(navigation);
    if (updates) observe(updates);
    // Comes last, when every command item is in m_actions, so the menus start out with the right
    // enabled states.
    refresh();
}

MenuCommands::~MenuCommands() = default;

// Creates the item for `command` and connects it with this object as context, so the handler is
// disconnected when this object goes, even if the menu lives on. Each command may be added once: a
// second insert would replace the first item in m_actions, and refresh() would no longer reach
// that one.
QAction *MenuCommands::add(QMenu *menu, MenuCommand command, std::function<void()> action)
{
    QAction *item = menu->addAction(menuTitle(command));
    item->setObjectName(menuIdentifier(command));
    const QString shortcut = menuShortcut(command);
    if (!shortcut.isEmpty()) item->setShortcut(QKeySequence(shortcut));
    connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    m_actions.insert(command, item);
    return item;
}

MenuCommandState MenuCommands::state() const
{
    MenuCommandState state;
    const OrvaneAppModel *model = m_context.model ? m_context.model() : nullptr;
    const AppTerminals *terminals = m_context.terminals ? m_context.terminals() : nullptr;
    // Without a model its flags keep their false defaults, but the terminals can still report
    // quitting. With neither object, quitting is false, so the commands that step through tabs and
    // projects stay enabled and their handlers do nothing.
    if (model) {
        state.hasSelectedProjectID = model->selectedProjectID().has_value();
        state.hasSelectedProject = model->selectedProject().has_value();
        state.quitting = model->quitting() || (terminals && terminals->quitting());
        state.canBuildAndRun = model->canBuildAndRun();
        state.canStopRun = model->canStopRun();
        state.canPauseOrContinue = model->canPauseOrContinue();
        state.hasRunForLogPath = model->activeSessionID() || model->selectedSessionID() || !model->recentRuns().isEmpty();
    } else {
        state.quitting = terminals && terminals->quitting();
    }
    state.canCheckForUpdates = m_context.updates && m_context.updates->canCheck();
    state.terminalPaneExists = terminals && TerminalViewRegistry::of(terminals);
    return state;
}

void MenuCommands::refresh()
{
    const MenuCommandState current = state();
    // Disabling an item also disables its shortcut, so the keyboard follows the same rules as the
    // menu.
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) it.value()->setEnabled(current.enables(it.key()));
}

void MenuCommands::refreshUndo()
{
    // Both actions exist only when the context has an undo stack, so past this line the stack can
    // be used without a check.
    if (!m_undo || !m_redo) return;
    const auto named = [](const QString &verb, const QString &name) { return name.isEmpty() ? verb : verb + QLatin1Char(' ') + name; };
    // A focused note takes precedence even when it is read-only: both items are then disabled and
    // do not fall back to the window's stack. An action named "Bold" reads "Undo Bold", an unnamed
    // one just "Undo".
    if (auto *view = qobject_cast<NoteTextView *>(m_undoView.data())) {
        const bool editable = !view->isReadOnly();
        m_undo->setText(named(QStringLiteral("Undo"), view->undoActionName()));
        m_undo->setEnabled(editable && view->document()->isUndoAvailable());
        m_redo->setText(named(QStringLiteral("Redo"), view->redoActionName()));
        m_redo->setEnabled(editable && view->document()->isRedoAvailable());
        return;
    }
    QUndoStack *stack = m_context.undoStack;
    m_undo->setText(named(QStringLiteral("Undo"), stack->undoText()));
    m_undo->setEnabled(stack->canUndo());
    m_redo->setText(named(QStringLiteral("Redo"), stack->redoText()));
    m_redo->setEnabled(stack->canRedo());
}

void MenuCommands::observe(QObject *object)
{
    if (!object) return;
    // A repeated call for the same object must not connect it twice, or each signal would refresh
    // twice. The entries are guarded pointers that turn null when their object dies, so a new
    // object at the same address is not taken for a known one.
    for (const QPointer<QObject> &known : std::as_const(m_observed)) {
        if (known == object) return;
    }
    m_observed.push_back(object);
    const QMetaObject *meta = object->metaObject();
    // The slots are looked up by name at run time. If refresh() or rebuildAgentMenu() is renamed
    // or stops being a slot, the code still compiles but the lookup gives an invalid method and
    // the connection fails.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    const QMetaMethod agentSlot = metaObject()->method(metaObject()->indexOfSlot("rebuildAgentMenu()"));
    // Starting after QObject's own methods leaves out its signals, such as destroyed(), which
    // would otherwise call refresh() while the object is being torn down.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0) continue;
        connect(object, method, this, slot);
        // This signal gets a second connection, made after the first, so the enabled states are
        // refreshed before the submenu is rebuilt.
        if (method.name() == "installationsChanged") connect(object, method, this, agentSlot);
    }
}

void MenuCommands::rebuildAgentMenu()
{
    // Clearing deletes the actions the submenu owns, and their connections with them, so
    // rebuilding leaves no old handlers behind.
    m_agentMenu->clear();
    AppTerminals *terminals = m_context.terminals ? m_context.terminals() : nullptr;
    OrvaneAppModel *model = m_context.model ? m_context.model() : nullptr;
    if (terminals) {
        for (const AgentInstallation &installation : terminals->installations()) {
            // The shell profile has its own item, New Shell Terminal, so only available agents are
            // listed here.
            if (!installation.available || installation.profile.id == QLatin1String("shell")) continue;
            // The project is used for the title alone; openTerminal() reads the selection again
            // when the item is triggered.
            const std::optional<QUuid> project = model ? model->selectedProjectID() : std::nullopt;
            const QString title = terminals->title(installation.profile, project);
            QAction *item = m_agentMenu->addAction(title);
            item->setObjectName(menuIdentifierForTitle(title));
            // The handler outlives the loop, so it captures a copy of the profile, not a reference
            // into the list.
            const TerminalProfile profile = installation.profile;
            connect(item, &QAction::triggered, this, [this, profile] { openTerminal(profile); });
        }
    }
    // Added whatever the terminals report, so the submenu is never empty, even with no agent
    // installed.
    QAction *check = m_agentMenu->addAction(QStringLiteral("Check Installed Agents"));
    check->setObjectName(QStringLiteral("menu-check-installed-agents"));
    connect(check, &QAction::triggered, this, [this] {
        m_context.navigation->setDiagnosticsOpen(true);
        if (AppTerminals *current = m_context.terminals()) current->refreshInstallations();
    });
}

void MenuCommands::openSettings()
{
    // Ends any editing in the key window first.
    if (QApplication::activeWindow()) {
        if (QWidget *focused = QApplication::activeWindow()->focusWidget()) focused->clearFocus();
    }
    // The settings state is set before the main window is brought up; a context without
    // openMainWindow still gets the state change.
    m_context.navigation->setSettingsOpen(true);
    if (m_context.openMainWindow) m_context.openMainWindow();
}

void MenuCommands::showAbout()
{
    if (!m_about) {
        // One dialog at a time: while it is open, a second request only raises it. The bundle may
        // be a temporary here because the dialog reads it in its constructor alone.
        m_about = new AboutDialog(m_context.bundle ? m_context.bundle() : platform::Bundle(), m_bar ? m_bar->window() : nullptr);
        // Closing deletes the dialog, so m_about must be a pointer that clears itself for the test
        // above to build a new one next time.
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void MenuCommands::openTerminal(const TerminalProfile &profile)
{
    OrvaneAppModel *model = m_context.model();
    AppTerminals *terminals = m_context.terminals();
    if (!model || !terminals) return;
    const std::optional<CatalogEntry> project = model->selectedProject();
    // A selected identifier is not enough: opening a tab takes the project's catalog entry, which
    // is absent when the identifier is not among the projects.
    if (!project) return;
    // The navigation moves only when a tab was really opened; otherwise the current view stays.
    if (const std::optional<QUuid> tab = terminals->openTab(profile, *project, std::nullopt, std::nullopt))
        m_context.navigation->showTerminal(*tab);
}

} // namespace orvane
