// The application's small pieces: termination signals through the self-pipe, the quit confirmation in a
// real alert, the notes Format menu and the menu commands' enabled states.
#include "Orvane/App/MenuCommandState.h"
#include "Orvane/App/TerminationSignals.h"
#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Terminals/QuitConfirmation.h"

#include "Orvane/App/ModalAnswer.h"

#include <QtTest/QSignalSpy>
#include <QtGui/QTextBlock>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace orvane;

namespace {

// Three signals are sent in a fixed order, and the spy must record them in that order as Qt
// signals on this thread's event loop. The disposition is read back once the instance is gone.
TEST(TerminationSignalsTest, EachSignalArrivesOnTheEventLoopAndTheHandlersAreRestored)
{
    auto signals = TerminationSignals::install();
    ASSERT_NE(signals, nullptr);
    // The first instance is still alive in the smart pointer here, so a second install yields null
    // instead of taking over the handlers.
    EXPECT_EQ(TerminationSignals::install(), nullptr) << "one instance at a time";
    QSignalSpy spy(signals.get(), &TerminationSignals::received);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) ASSERT_EQ(::kill(::getpid(), number), 0);
    // The spy's wait returns true only for an emission during that wait, so the count check
    // accepts one that was already recorded. One wait may return after the first signal, which is
    // why the loop below goes on until three are in.
    ASSERT_TRUE(spy.wait(5000) || spy.count() > 0);
    while (spy.count() < 3) ASSERT_TRUE(spy.wait(5000));
    // The outer index picks the emission and the inner one its argument, so at(1).at(0) is the
    // number carried by the second signal.
    EXPECT_EQ(spy.at(0).at(0).toInt(), SIGTERM);
    EXPECT_EQ(spy.at(1).at(0).toInt(), SIGINT);
    EXPECT_EQ(spy.at(2).at(0).toInt(), SIGHUP);
    // The instance must be destroyed before the two checks below: while it lives, its handler is
    // in place and another install returns null.
    signals.reset();

    // With null as the new action, the sigaction call only reads the current disposition into this
    // struct and changes nothing.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
    // The returned temporary dies at the end of this statement, so no instance is left over to
    // make a later install return null.
    EXPECT_NE(TerminationSignals::install(), nullptr) << "installable again";
}

// Held until exit, as the program's entry holds them: a signal that comes before the first instance
// waits for it, and one that comes after the last is dropped; neither ends the process.
TEST(TerminationSignalsTest, HeldUntilExitASignalBeforeTheFirstInstanceOrAfterTheLastNeverEndsTheProcess)
{
    // In a fresh copy of this program: the handlers stay for its life.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each exit code marks the step that failed: 2 for no instance, 3 for no signal within a
    // minute, 4 for a wrong number. Code 0 is reached only if the child survives the signals sent
    // after the reset, since a child killed by a signal has no exit code to match. The empty
    // pattern puts no condition on the error output.
    EXPECT_EXIT(
        {
            TerminationSignals::holdUntilExit();
            ::kill(::getpid(), SIGTERM);
            auto signals = TerminationSignals::install();
            if (!signals) std::_Exit(2);
            QSignalSpy spy(signals.get(), &TerminationSignals::received);
            if (!spy.wait(60'000) && spy.isEmpty()) std::_Exit(3);
            if (spy.at(0).at(0).toInt() != SIGTERM) std::_Exit(4);
            signals.reset();
            for (int number : TerminationSignals::standardSignals()) ::kill(::getpid(), number);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(QuitConfirmationTest, TextsNameTheRunningTerminalsAndTheRunsStoppedWithThem)
{
    // Each row gives the inputs and the whole expected text. Runs come before terminals: one run
    // is named in the singular, two are counted and listed in brackets. A terminal count of 1
    // drops the number, and the sentence on resuming appears only when the flag is true.
    const struct {
        int count;
        bool resume;
        QStringList runs;
        const char *text;
    } cases[] = {
        {1, false, {}, "This stops the running terminal and its owned commands. Saved tab definitions and agent conversations remain available."},
        {3, false, {}, "This stops 3 running terminals and its owned commands. Saved tab definitions and agent conversations remain available."},
        {2, true, {}, "This stops 2 running terminals and its owned commands. Saved tab definitions and agent conversations remain available."
                      " Orvane will resume agent conversations with saved IDs when it opens again."},
        {1, true, {QStringLiteral("Sample \u2022 buildbox")},
         "This stops the run \u201CSample \u2022 buildbox\u201D, the running terminal and its owned commands. Saved tab definitions and agent "
         "conversations remain available. Orvane will resume agent conversations with saved IDs when it opens again."},
        {2, false, {QStringLiteral("App \u2022 buildbox"), QStringLiteral("Tool \u2022 iPhone")},
         "This stops 2 runs (\u201CApp \u2022 buildbox\u201D, \u201CTool \u2022 iPhone\u201D), 2 running terminals and its owned commands. Saved "
         "tab definitions and agent conversations remain available."},
    };
    // The expected texts hold curly quotes and bullets, so they are decoded as UTF-8.
    for (const auto &c : cases) EXPECT_EQ(quitConfirmationText(c.count, c.resume, c.runs), QString::fromUtf8(c.text)) << c.count;
}

TEST(QuitConfirmationTest, AsksOnlyWhileTerminalsRunAndAnswersTheChosenButton)
{
    // With no terminals the call must return true by itself: nothing is set up here to press a
    // button, so an alert would wait for one.
    EXPECT_TRUE(confirmQuitWithRunningTerminals(0, QStringLiteral("Quit Orvane?"), QStringLiteral("Stop Terminals and Quit"), true));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    {
        // The answer is prepared before the call because a modal alert keeps the call from
        // returning until a button is chosen.
        app_testing::ModalAnswer answer(QStringLiteral("Stop Terminals and Quit"));
        EXPECT_TRUE(confirmQuitWithRunningTerminals(1, QStringLiteral("Quit Orvane?"), QStringLiteral("Stop Terminals and Quit"), true));
        EXPECT_TRUE(answer.seen().shown);
        EXPECT_EQ(answer.seen().text, QStringLiteral("Quit Orvane?"));
        EXPECT_TRUE(answer.seen().informativeText.startsWith(QStringLiteral("This stops the running terminal and its owned commands.")));
        EXPECT_TRUE(answer.seen().buttons.contains(QStringLiteral("Cancel")));
    }
    {
        // A block of its own ends the earlier answer's life before this one is made, so each alert
        // meets a single helper.
        app_testing::ModalAnswer answer(QStringLiteral("Cancel"));
        EXPECT_FALSE(confirmQuitWithRunningTerminals(3, QStringLiteral("Quit Orvane?"), QStringLiteral("Stop Terminals and Quit"), true));
        EXPECT_TRUE(answer.seen().informativeText.startsWith(QStringLiteral("This stops 3 running terminals")));
    }
}

TEST(NoteFormatMenuTest, InstalledOnceBeforeViewAndEnabledOnlyForAFocusedEditor)
{
    installNoteFormatMenu(); // no main window: nothing, no crash

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("menu-file"));
    QMenu *view = window.menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("menu-view"));
    // Neither editor has a parent yet. The layout hands both to the central widget and the window
    // takes that one over, so destroying the window on the stack frees them all.
    auto *editor = new QTextEdit;
    auto *plain = new QTextEdit;
    plain->setReadOnly(true);
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(editor);
    layout->addWidget(plain);
    window.setCentralWidget(central);
    window.show();
    // A focus widget is reported only within an active window, so the window is activated before
    // focus is set, and the pending events are processed before the menu looks at it.
    QApplication::setActiveWindow(&window);
    plain->setFocus();
    QCoreApplication::processEvents();

    installNoteFormatMenu();
    installNoteFormatMenu();
    // The search goes by object name through all descendants, so a second menu from the repeated
    // call would be counted.
    const QList<QMenu *> menus = window.menuBar()->findChildren<QMenu *>(QStringLiteral("orvane-note-format-menu"));
    ASSERT_EQ(menus.size(), 1);
    QMenu *format = menus.front();
    QStringList titles;
    for (QAction *action : window.menuBar()->actions()) titles.push_back(action->text());
    // Alt+O opens it, F being File's.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("File"), QStringLiteral("F&ormat"), QStringLiteral("View")}));
    QStringList items;
    // Separators are kept as a dash so that list positions equal action indexes: Bold is 0, the
    // separator 3, Increase Indent 4 and Decrease Indent 5, as used below.
    for (QAction *action : format->actions()) items.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Underline"), QStringLiteral("-"),
                                  QStringLiteral("Increase Indent"), QStringLiteral("Decrease Indent")}));
    QAction *bold = format->actions().at(0);
    EXPECT_FALSE(bold->isEnabled()) << "a read-only view is no note editor";

    editor->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), editor);
    // Calling it again with the menu present must update the existing actions: the pointer taken
    // before the focus change is the one checked next.
    installNoteFormatMenu();
    EXPECT_TRUE(bold->isEnabled());
    editor->setPlainText(QStringLiteral("word"));
    // Bold needs a selection to act on text already there; the cursor's character format then
    // reports the weight of that text.
    editor->selectAll();
    bold->trigger();
    EXPECT_EQ(editor->textCursor().charFormat().fontWeight(), QFont::Bold);
    format->actions().at(4)->trigger();
    EXPECT_EQ(editor->document()->firstBlock().blockFormat().indent(), 1);
    // The indent goes from 1 to 0 on the first trigger, and the second must leave it at 0 rather
    // than go negative.
    format->actions().at(5)->trigger();
    format->actions().at(5)->trigger();
    EXPECT_EQ(editor->document()->firstBlock().blockFormat().indent(), 0);

    // A rebuilt main menu gets the menu again.
    window.menuBar()->clear();
    // Clearing the bar removes the actions but leaves the menu object as its child, where the
    // search by name would still find it. After this the pointers to the menu and its Bold action
    // are dangling.
    delete format;
    installNoteFormatMenu();
    EXPECT_EQ(window.menuBar()->findChildren<QMenu *>(QStringLiteral("orvane-note-format-menu")).size(), 1);
}

TEST(MenuCommandStateTest, IdentifiersTitlesAndShortcuts)
{
    // An empty shortcut means that the command has none.
    const struct {
        MenuCommand command;
        const char *identifier;
        const char *shortcut;
    } cases[] = {
        {MenuCommand::addProject, "menu-add-project", "Ctrl+O"},
        {MenuCommand::settings, "menu-settings", "Ctrl+,"},
        {MenuCommand::quit, "menu-quit-orvane", "Ctrl+Q"},
        {MenuCommand::toggleDiagnostics, "menu-toggle-diagnostics", "Ctrl+Shift+Y"},
        {MenuCommand::previousPanelTab, "menu-previous-panel-tab", "Ctrl+Alt+Left"},
        {MenuCommand::nextProject, "menu-next-project", "Ctrl+Alt+Down"},
        {MenuCommand::newShellTerminal, "menu-new-shell-terminal", "Ctrl+T"},
        {MenuCommand::buildAndRun, "menu-build-and-run", "Ctrl+R"},
        {MenuCommand::stop, "menu-stop", "Ctrl+."},
        {MenuCommand::pauseOrContinue, "menu-pause-continue", "Ctrl+Alt+Y"},
        {MenuCommand::copyLogPath, "menu-copy-log-path", "Ctrl+Shift+L"},
        {MenuCommand::about, "menu-about-orvane", ""},
        {MenuCommand::checkForUpdates, "menu-check-for-updates", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(menuIdentifier(c.command), QString::fromLatin1(c.identifier));
        EXPECT_EQ(menuShortcut(c.command), QString::fromLatin1(c.shortcut)) << c.identifier;
    }
}

TEST(MenuCommandStateTest, EnabledStatesFollowTheirConditions)
{
    // The result follows the order of allMenuCommands, so the comparisons below check the order of
    // the enabled commands as well as which they are.
    const auto enabledSet = [](const MenuCommandState &state) {
        QStringList result;
        for (MenuCommand command : allMenuCommands) {
            if (state.enables(command)) result.push_back(menuIdentifier(command));
        }
        return result;
    };
    const QStringList always{QStringLiteral("menu-add-project"), QStringLiteral("menu-settings"), QStringLiteral("menu-quit-orvane"),
                             QStringLiteral("menu-toggle-diagnostics"), QStringLiteral("menu-launch-history")};
    const QStringList steps{QStringLiteral("menu-previous-panel-tab"), QStringLiteral("menu-next-panel-tab"),
                            QStringLiteral("menu-previous-project"), QStringLiteral("menu-next-project")};
    // The Help menu's last in menu order.
    const QStringList about{QStringLiteral("menu-about-orvane")};
    const QStringList projectItems{QStringLiteral("menu-project-notes"), QStringLiteral("menu-project-tasks"), QStringLiteral("menu-project-git"),
                                   QStringLiteral("menu-project-crashes"), QStringLiteral("menu-project-details")};

    // A default state has no project and is not quitting, yet the four stepping commands are
    // enabled.
    MenuCommandState nothing;
    EXPECT_EQ(enabledSet(nothing), always + steps + about);

    MenuCommandState quitting;
    // Quitting takes away just the stepping commands: ten identifiers become six.
    quitting.quitting = true;
    EXPECT_EQ(enabledSet(quitting), always + about);

    // An identifier that is not among the projects: the project items, not the terminal items.
    MenuCommandState stale;
    stale.hasSelectedProjectID = true;
    EXPECT_EQ(enabledSet(stale), always + projectItems + steps + about);

    // Copying the earlier state keeps the identifier flag set, so the new flag adds to it: only
    // the agent terminal joins the list.
    MenuCommandState selected = stale;
    selected.hasSelectedProject = true;
    // A shell tab waits for the terminal pane.
    EXPECT_EQ(enabledSet(selected), always + projectItems + steps + QStringList{QStringLiteral("menu-new-agent-terminal")} + about);
    MenuCommandState withTerminalPane = selected;
    withTerminalPane.terminalPaneExists = true;
    const QStringList terminalItems{QStringLiteral("menu-new-shell-terminal"), QStringLiteral("menu-new-agent-terminal")};
    EXPECT_EQ(enabledSet(withTerminalPane), always + projectItems + steps + terminalItems + about);

    // Pointers to members let one loop set a different flag for each row.
    const struct {
        bool MenuCommandState::*flag;
        MenuCommand command;
    } single[] = {
        {&MenuCommandState::canBuildAndRun, MenuCommand::buildAndRun},
        {&MenuCommandState::canStopRun, MenuCommand::stop},
        {&MenuCommandState::canPauseOrContinue, MenuCommand::pauseOrContinue},
        {&MenuCommandState::hasRunForLogPath, MenuCommand::copyLogPath},
        {&MenuCommandState::canCheckForUpdates, MenuCommand::checkForUpdates},
    };
    for (const auto &s : single) {
        // A fresh state for each row means that the one flag alone must enable its command, with
        // nothing carried over from the row before.
        MenuCommandState state;
        EXPECT_FALSE(state.enables(s.command));
        state.*(s.flag) = true;
        EXPECT_TRUE(state.enables(s.command)) << menuIdentifier(s.command).toStdString();
    }
}

} // namespace
