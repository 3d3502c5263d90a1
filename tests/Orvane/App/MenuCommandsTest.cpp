// The menu bar of the real window over a real model: enabled states follow the model, shortcuts reach
// their commands.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/App/MenuCommands.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QScopeGuard>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtGui/QUndoStack>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

using namespace orvane;
using namespace app_testing;

namespace {

// Drives the application's real menu bar through its actions and key presses, then checks what the
// model, the navigation, the terminals or the undo stack did in response. A test first calls
// makeApp with the command line it needs, then showAndStart; only after that do item and
// menuTitles have a window to look in. Actions are found by object name, so the checks on wording
// and shortcuts stay separate from the lookup. State that arrives through the event loop is waited
// for with spinUntil before anything that depends on it is checked.
class MenuCommandsTest : public AppTest {
protected:
    // Finds an action by its object name, not its visible text, which can change while the
    // application runs, as "Undo" becomes "Undo Add Note". If two actions shared a name, the last
    // one found would be returned.
    QAction *item(const char *identifier) const
    {
        QAction *found = nullptr;
        for (QAction *action : m_app->window()->menuBar()->findChildren<QAction *>()) {
            if (action->objectName() == QLatin1String(identifier)) found = action;
        }
        // The search above finds only actions owned by the menu bar or its descendants. A menu can
        // also list an action that some other object owns, so the entries of the menus are looked
        // through as well.
        for (QMenu *menu : m_app->window()->menuBar()->findChildren<QMenu *>()) {
            for (QAction *action : menu->actions()) {
                if (action->objectName() == QLatin1String(identifier)) found = action;
            }
        }
        // ASSERT_NE cannot be used in a function that returns a value. A missing name is therefore
        // recorded as a failure here, and the null pointer still goes back to the caller.
        EXPECT_NE(found, nullptr) << identifier;
        return found;
    }
    // Gives the menus' object names in menu bar order, not the titles the user reads. An entry
    // without a menu adds an empty string, so an index in the list is also the position in the
    // bar.
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction *action : m_app->window()->menuBar()->actions()) titles.push_back(action->menu() ? action->menu()->objectName() : QString());
        return titles;
    }
};

TEST_F(MenuCommandsTest, WithoutAProjectOnlyTheProjectAndTerminalItemsAreDisabled)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    ASSERT_FALSE(app.model().selectedProjectID());

    const QStringList titles = menuTitles();
    for (const char *menu : {"menu-file", "menu-edit", "menu-view", "menu-run", "menu-help"}) EXPECT_TRUE(titles.contains(QLatin1String(menu))) << menu;
    // These items need a selected project, a terminal or a run, or, like the update check, are off
    // in this launch.
    for (const char *identifier : {"menu-project-notes", "menu-project-tasks", "menu-project-git", "menu-project-crashes", "menu-project-details",
                                   "menu-new-shell-terminal", "menu-new-agent-terminal", "menu-build-and-run", "menu-stop",
                                   "menu-pause-continue", "menu-copy-log-path", "menu-check-for-updates"})
        EXPECT_FALSE(item(identifier)->isEnabled()) << identifier;
    // The panel and project step items are enabled even with no project to step to, so what turns
    // them off at the end of this test is the quitting and not an empty selection.
    for (const char *identifier : {"menu-toggle-diagnostics", "menu-launch-history", "menu-add-project", "menu-settings", "menu-quit-orvane",
                                   "menu-previous-panel-tab", "menu-next-panel-tab", "menu-previous-project", "menu-next-project",
                                   "menu-about-orvane"})
        EXPECT_TRUE(item(identifier)->isEnabled()) << identifier;
    EXPECT_EQ(item("menu-add-project")->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(item("menu-settings")->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    EXPECT_EQ(item("menu-quit-orvane")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    // With no agent tool the submenu holds only the check.
    QMenu *agents = app.menus()->agentMenu();
    // The submenu is rebuilt directly, so the count below does not depend on whether it has been
    // opened before.
    app.menus()->rebuildAgentMenu();
    ASSERT_EQ(agents->actions().size(), 1);
    EXPECT_EQ(agents->actions().front()->text(), QStringLiteral("Check Installed Agents"));

    // The drawer through its shortcut, as the user types it.
    ASSERT_FALSE(app.navigation().diagnosticsOpen());
    QTest::keyClick(app.window(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(app.navigation().diagnosticsOpen());
    QTest::keyClick(app.window(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(app.navigation().diagnosticsOpen());

    // Quitting turns the four step items off.
    testing_support::waitFor(app.model().finishOwnedTasks());
    for (const char *identifier : {"menu-previous-panel-tab", "menu-next-panel-tab", "menu-previous-project", "menu-next-project"})
        EXPECT_FALSE(item(identifier)->isEnabled()) << identifier;
    // Quitting does not switch off the whole menu: the drawer can still be toggled.
    EXPECT_TRUE(item("menu-toggle-diagnostics")->isEnabled());
}

TEST_F(MenuCommandsTest, ProjectItemsFollowTheSelectionAndTheTerminalsQuitting)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    // The project named at launch is selected some time after the start. Checking the items before
    // that would see them still disabled.
    ASSERT_TRUE(spinUntil([&] { return app.model().selectedProject().has_value(); }));
    for (const char *identifier : {"menu-project-notes", "menu-project-git", "menu-project-details", "menu-new-agent-terminal"})
        EXPECT_TRUE(item(identifier)->isEnabled()) << identifier;
    // The drawer's terminal tab shows the tab's view: Ctrl+T opens one shell tab and shows it.
    EXPECT_TRUE(item("menu-new-shell-terminal")->isEnabled());
    EXPECT_EQ(item("menu-new-shell-terminal")->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QTest::keyClick(app.window(), Qt::Key_T, Qt::ControlModifier);
    const QList<ProjectTerminal> shells = app.terminals().tabs(*app.model().selectedProjectID());
    ASSERT_EQ(shells.size(), 1);
    EXPECT_EQ(shells.front().profile.id, QStringLiteral("shell"));
    // The section carries the new tab's id, which shows that the shortcut also brought the tab
    // into view and did not just open it in the background.
    EXPECT_EQ(app.navigation().section().terminalID(), shells.front().id);

    // "Project Git" opens the drawer on Git.
    item("menu-project-git")->trigger();
    EXPECT_TRUE(app.navigation().diagnosticsOpen());
    EXPECT_EQ(app.navigation().section(), WorkbenchSelection::git());

    // Only the terminals are shut down here; the model is not asked to finish its tasks. The item
    // going off therefore has to come from the terminals.
    testing_support::waitFor(app.terminals().shutdown());
    EXPECT_FALSE(item("menu-next-project")->isEnabled()) << "the terminals' quitting counts too";
}

TEST_F(MenuCommandsTest, BuildAndRunWithTheSettingsOpenLeavesThemAndStartsARealRun)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    // Readiness comes later than the selection, so it is waited for by itself. On a timeout the
    // model's own message says what was lacking.
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); })) << app.model().readinessMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(item("menu-build-and-run")->isEnabled());
    EXPECT_EQ(item("menu-build-and-run")->shortcut(), QKeySequence(QStringLiteral("Ctrl+R")));

    app.navigation().setSettingsOpen(true);
    QTest::keyClick(app.window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_FALSE(app.navigation().settingsOpen());
    // The wait also ends on a finished state, so a run that fails early is reported at once by the
    // next check, with its run message, instead of using up the whole wait.
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    EXPECT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(item("menu-stop")->isEnabled());
    EXPECT_TRUE(item("menu-copy-log-path")->isEnabled());
}

TEST_F(MenuCommandsTest, HelpAboutShowsTheBuildsNameVersionBuildAndChannel)
{
    // The program registers its build at start; this test program stands in for it.
    platform::Bundle::setMain(platform::Bundle::application());
    // The main bundle is shared by the whole process. The guard puts the empty one back even when
    // an ASSERT returns early, so later tests do not see this registration.
    const auto unregister = qScopeGuard([] { platform::Bundle::setMain(platform::Bundle()); });
    const platform::Bundle::BuildValues build = platform::Bundle::BuildValues::generated();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();

    QMenu *help = app.window()->menuBar()->findChild<QMenu *>(QStringLiteral("menu-help"));
    ASSERT_NE(help, nullptr);
    ASSERT_FALSE(help->actions().isEmpty());
    QAction *about = help->actions().front();
    EXPECT_EQ(about->objectName(), QStringLiteral("menu-about-orvane"));
    EXPECT_EQ(about->text(), QStringLiteral("About Orvane"));
    EXPECT_TRUE(about->isEnabled());

    // Looks through the top-level widgets afresh on each call and counts only visible ones, so a
    // dialog that was closed but not yet deleted is left out.
    const auto shownDialogs = [] {
        QList<QDialog *> shown;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == QLatin1String("about-orvane") && widget->isVisible()) shown.push_back(qobject_cast<QDialog *>(widget));
        }
        return shown;
    };
    about->trigger();
    ASSERT_TRUE(spinUntil([&] { return !shownDialogs().isEmpty(); }));
    QDialog *dialog = shownDialogs().front();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About Orvane"));
    // A missing label gives a text such as "(no about-name)", so the comparison fails with the
    // label's name instead of following a null pointer.
    const auto text = [dialog](const char *name) {
        const QLabel *label = dialog->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QStringLiteral("(no %1)").arg(QLatin1String(name));
    };
    EXPECT_EQ(text("about-name"), QStringLiteral("Orvane"));
    EXPECT_EQ(text("about-version"), QStringLiteral("Version %1 (%2)").arg(build.shortVersion, build.buildNumber));
    EXPECT_EQ(text("about-channel"), QStringLiteral("Channel: ") + build.distributionChannel);
    // Without this check, empty build values would still pass the comparisons above, since both
    // sides would read "Version  ()".
    EXPECT_FALSE(build.shortVersion.isEmpty() || build.buildNumber.isEmpty() || build.distributionChannel.isEmpty());

    // Chosen again, the same dialog comes forward; closed, it goes.
    about->trigger();
    // Comparing the whole list checks two things at once: no second dialog was opened, and the one
    // shown is the same object as before.
    EXPECT_EQ(shownDialogs(), QList<QDialog *>{dialog});
    auto *close = dialog->findChild<QAbstractButton *>(QStringLiteral("about-close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    QTest::mouseClick(close, Qt::LeftButton);
    // There is no wait here, so the click itself must have hidden the dialog by the time it
    // returns.
    EXPECT_TRUE(shownDialogs().isEmpty());
}

} // namespace

TEST_F(MenuCommandsTest, AddProjectOpensTheWindowsProjectPanel)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    ASSERT_TRUE(item("menu-add-project")->isEnabled());
    QTest::keyClick(app.window(), Qt::Key_O, Qt::ControlModifier);

    QFileDialog *panel = nullptr;
    // The condition stores the panel as it looks, so once the wait succeeds the pointer is set and
    // can be used below.
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible()) panel = dialog;
        }
        return panel != nullptr;
    }, 2000));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Add Project or Workspace"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Add"));
    // Rejecting closes the panel without choosing anything, so no project is added.
    panel->reject();
}

// The window's one undo stack holds the named edits of notes and tasks; Edit names the step and its keys
// reach it from the window, while a focused text field keeps its own undo.
TEST_F(MenuCommandsTest, EditUndoesAndRedoesTheNamedNoteEditsByTheirKeysAndNames)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    const QStringList titles = menuTitles();
    // Edit must come directly after File: with File at index 0, Edit has to be at 1.
    EXPECT_EQ(titles.indexOf(QStringLiteral("menu-edit")), titles.indexOf(QStringLiteral("menu-file")) + 1) << titles.join(QLatin1Char(' ')).toStdString();
    EXPECT_LT(titles.indexOf(QStringLiteral("menu-edit")), titles.indexOf(QStringLiteral("menu-view"))) << "Edit comes before View";
    QAction *undo = item("menu-undo");
    QAction *redo = item("menu-redo");
    ASSERT_TRUE(undo && redo);
    EXPECT_EQ(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z")));
    EXPECT_EQ(redo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());

    AppProjectContent &content = app.projectContent();
    ASSERT_TRUE(content.ready());
    // The selected project's content, made once both the selection and the notes are there.
    ASSERT_TRUE(spinUntil([&] { return app.model().selectedProject() && content.content(app.model().selectedProjectID()); }, 5000));
    const QUuid project = *app.model().selectedProjectID();
    // The edit is handed the window's undo stack, and that is where its named step lands for the
    // Edit menu to show.
    content.addNote(project, QStringLiteral("Untitled note"), QString(), app.window()->undoStack());
    const QUuid note = content.content(project)->notes.back().id;
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Note"));
    EXPECT_TRUE(undo->isEnabled());

    QTest::keyClick(app.window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(content.content(project)->notes.isEmpty());
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Add Note"));
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_FALSE(undo->isEnabled());

    QTest::keyClick(app.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(content.content(project)->notes.size(), 1);
    // The same id shows that redo brings back the note that was removed, not a new one with equal
    // text.
    EXPECT_EQ(content.content(project)->notes.front().id, note);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Add Note"));

    // Typing in a text field: its own undo takes the keys.
    auto *field = new QLineEdit(app.window());
    field->show();
    field->setFocus();
    ASSERT_TRUE(spinUntil([&] { return field->hasFocus(); }, 2000));
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(content.content(project)->notes.size(), 1) << "the window's step is left alone";
    // With the focused field gone, the Undo action works on the window's stack again, as the
    // trigger below needs.
    delete field;

    // Chosen from the menu, the same.
    undo->trigger();
    EXPECT_TRUE(content.content(project)->notes.isEmpty());
    // An undone command stays on the stack for redo, so the count is still 1. It would be higher
    // if the typing in the field had added a step here.
    EXPECT_EQ(app.window()->undoStack()->count(), 1);
}

// A focused note view takes Edit's Undo and Redo with its own named steps; the window's stack stays.
TEST_F(MenuCommandsTest, EditUndoesTheFocusedNoteViewsNamedSteps)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    QAction *undo = item("menu-undo");
    QAction *redo = item("menu-redo");
    ASSERT_TRUE(undo && redo);
    QUndoStack *stack = app.window()->undoStack();
    // The stack takes ownership of the command and runs its redo, which does nothing in the base
    // class. That leaves one named step and an index of 1, without needing a real note.
    stack->push(new QUndoCommand(QStringLiteral("Add Note")));

    auto *view = new NoteTextView(app.window());
    view->show();
    // Setting the content is not an undoable step, so the view starts with nothing to undo
    // although it already holds text.
    view->setContent(NoteText(QStringLiteral("word")));
    view->setFocus();
    ASSERT_TRUE(spinUntil([&] { return view->hasFocus(); }, 2000));
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_FALSE(undo->isEnabled()) << "the view has no step yet";
    // The whole word is selected so that the bold toggle has text to change and records a step.
    view->selectAll();
    view->toggleBold();
    EXPECT_EQ(undo->text(), QStringLiteral("Undo Bold"));
    EXPECT_TRUE(undo->isEnabled());
    undo->trigger();
    EXPECT_EQ(view->noteAttributedText(), NoteText(QStringLiteral("word")));
    EXPECT_EQ(redo->text(), QStringLiteral("Redo Bold"));
    // An index still at 1 means the undo went to the view alone; had it reached the window's
    // stack, it would be 0.
    EXPECT_EQ(stack->index(), 1) << "the window's step is left alone";
    redo->trigger();
    EXPECT_TRUE(view->noteAttributedText().runs().front().attributes.bold);

    delete view;
    // Edit goes back to the window's step once the focused view is gone. That may take a turn of
    // the event loop, so the name is waited for before Undo is triggered.
    ASSERT_TRUE(spinUntil([&] { return undo->text() == QStringLiteral("Undo Add Note"); }, 2000)) << undo->text().toStdString();
    undo->trigger();
    EXPECT_EQ(stack->index(), 0);
}
