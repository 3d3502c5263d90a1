/*
 * These tests drive a drawer widget that shows one pane at a time for the section held by a shared
 * navigation object, and check that object as well as the widgets. The first test needs no window
 * and calls only static functions: titles, tab order, run badges and the keys that tell panes
 * apart. The others open two projects, host the drawer at a chosen width, then change the
 * navigation, the selected project or the width and look at the pane, tab strip or notice that
 * results. Terminal tabs are put in the terminal state before the drawer is built.
 */
#include "Orvane/Window/WindowFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/RunPanes/DebuggerPane.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/RunPanes/HistoryPanel.h"
#include "Orvane/RunPanes/WorkbenchTerminalTabs.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace workbench_test {

using namespace window_fixture;

// The drawer alone in a window of its own, on the real model of two Sample copies.
class DiagnosticsWorkbenchTest : public WindowTest {
protected:
    // Must run before showDrawer, which dereferences the model. It leaves two projects open, with
    // their ids in first and second, so a test can give a terminal tab to either one.
    void openTwo()
    {
        const QString sample = sampleCopy(QStringLiteral("a"));
        const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
        openModel({sample, other});
        first = entry(sample).id;
        second = entry(other).id;
    }
    // Call it once per test, after openTwo and after filling terminalState.tabs, because the
    // terminals object is built here from that state. Only the width varies; the height stays at
    // 340, so a change in the strip comes from the width alone.
    DiagnosticsWorkbench &showDrawer(int width)
    {
        terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), false, terminalState);
        host = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The host owns the drawer as its parent, so the member is a plain pointer and must not be
        // deleted. The drawer is also given a raw pointer to the terminals, which therefore have
        // to be created first.
        drawer = new DiagnosticsWorkbench(*model, navigation, terminals.get(), host.get());
        layout->addWidget(drawer);
        host->resize(width, 340);
        host->show();
        // Pending show, resize and layout events are delivered here, so visibility checks right
        // after the call see the settled layout.
        QCoreApplication::processEvents();
        return *drawer;
    }
    void resizeDrawer(int width)
    {
        host->resize(width, 340);
        QCoreApplication::processEvents();
    }

    QUuid first, second;
    // Members of this class are destroyed before those of WindowTest, so the drawer goes away
    // while the inherited state it refers to still exists.
    std::unique_ptr<QWidget> host;
    DiagnosticsWorkbench *drawer = nullptr;
};

TEST(DiagnosticsWorkbenchValues, OverflowTitlesRunBadgesAndPaneIdentities)
{
    const QUuid tab = QUuid::createUuid();
    // A terminal selection is titled "Panels" whichever tab it names, which is why a random id is
    // enough here.
    const std::vector<std::pair<WorkbenchSelection, QString>> titles{
        {WorkbenchSelection::project(), "Project"},
        {WorkbenchSelection::console(), "Console"},
        {WorkbenchSelection::debugger(), "Debugger"},
        {WorkbenchSelection::history(), "History"},
        {WorkbenchSelection::content(ProjectContentSection::notes), "Notes"},
        {WorkbenchSelection::content(ProjectContentSection::tasks), "Tasks"},
        {WorkbenchSelection::crashes(), "Crashes"},
        {WorkbenchSelection::git(), "Git"},
        {WorkbenchSelection::terminal(tab), "Panels"},
    };
    for (const auto &[section, title] : titles) EXPECT_EQ(DiagnosticsWorkbench::selectionTitle(section), title);
    // The order is compared as well as the content. There are eight identifiers against nine
    // titles above, since a terminal selection has no panel tab of its own.
    QStringList order;
    for (const DiagnosticsWorkbench::PanelTab &panel : DiagnosticsWorkbench::panelTabs()) order << panel.identifier;
    EXPECT_EQ(order, (QStringList{"project-tab", "console-tab", "debugger-tab", "history-tab", "notes-tab", "tasks-tab", "crashes-tab", "git-tab"}));

    using Badge = DiagnosticsWorkbench::RunBadge;
    using Kind = OvStatusBadge::Kind;
    // The first four fields are the arguments of runBadge in order; an empty badge means that none
    // is shown.
    struct BadgeCase {
        WorkbenchSelection section;
        bool selected, paused, live;
        std::optional<Badge> badge;
    };
    // For a selected console or debugger, paused and live gives "Live stop", live alone gives
    // "Active run", and neither gives "Captured". An unselected console gets nothing even with a
    // live run, and history gets nothing even with all three flags set.
    const std::vector<BadgeCase> badges{
        {WorkbenchSelection::console(), true, true, true, Badge{"Live stop", Kind::active}},
        {WorkbenchSelection::debugger(), true, false, true, Badge{"Active run", Kind::neutral}},
        {WorkbenchSelection::debugger(), true, false, false, Badge{"Captured", Kind::neutral}},
        {WorkbenchSelection::console(), false, false, true, std::nullopt},
        {WorkbenchSelection::history(), true, true, true, std::nullopt},
        {WorkbenchSelection::git(), true, false, true, std::nullopt},
        {WorkbenchSelection::terminal(tab), true, false, true, std::nullopt},
    };
    for (const BadgeCase &c : badges)
        EXPECT_EQ(DiagnosticsWorkbench::runBadge(c.section, c.selected, c.paused, c.live), c.badge) << c.section.title().toStdString();

    // Console, debugger and history are the same pane whatever the project; the others are made for it.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    for (const WorkbenchSelection &section : {WorkbenchSelection::console(), WorkbenchSelection::debugger(), WorkbenchSelection::history()})
        EXPECT_EQ(DiagnosticsWorkbench::paneKey(section, a, false), DiagnosticsWorkbench::paneKey(section, b, false));
    for (const WorkbenchSelection &section : {WorkbenchSelection::git(), WorkbenchSelection::crashes(), WorkbenchSelection::project(),
                                              WorkbenchSelection::content(ProjectContentSection::notes)})
        EXPECT_NE(DiagnosticsWorkbench::paneKey(section, a, false), DiagnosticsWorkbench::paneKey(section, b, false));
    // Within one project the section still counts, so notes and tasks must not share a key.
    EXPECT_NE(DiagnosticsWorkbench::paneKey(WorkbenchSelection::content(ProjectContentSection::notes), a, false),
              DiagnosticsWorkbench::paneKey(WorkbenchSelection::content(ProjectContentSection::tasks), a, false));
    // Without a project the key still has a defined identity instead of an empty one.
    EXPECT_EQ(DiagnosticsWorkbench::paneKey(WorkbenchSelection::git(), std::nullopt, false).identity, "none");
    // Tab and project are equal here, so the last argument alone has to change a terminal's key.
    EXPECT_NE(DiagnosticsWorkbench::paneKey(WorkbenchSelection::terminal(tab), a, true),
              DiagnosticsWorkbench::paneKey(WorkbenchSelection::terminal(tab), a, false));
}

TEST_F(DiagnosticsWorkbenchTest, ANarrowStripOffersTheTabsAsAMenuNamedAfterTheTab)
{
    openTwo();
    const ProjectTerminal shell = terminalTab(first, QStringLiteral("Shell"));
    terminalState.tabs = {shell};
    DiagnosticsWorkbench &view = showDrawer(1200);
    EXPECT_TRUE(view.panelRow()->isVisible());
    EXPECT_FALSE(view.overflowButton()->isVisible());
    EXPECT_EQ(view.objectName(), "diagnostics-workbench");
    EXPECT_EQ(view.strip()->objectName(), "inspector-tabs");

    // At 520 the row of tabs gives way to the overflow button; at 1200 it is the other way round.
    resizeDrawer(520);
    EXPECT_FALSE(view.panelRow()->isVisible());
    ASSERT_TRUE(view.overflowButton()->isVisible());
    EXPECT_EQ(view.overflowButton()->objectName(), "panel-tabs-overflow");
    EXPECT_EQ(view.overflowButton()->accessibleName(), "Select panel tab");
    // No section has been chosen yet, so this also pins the console as the starting selection.
    EXPECT_EQ(view.overflowButton()->text(), "Console");
    // The button's text follows the selection even when that is a terminal, which has no entry in
    // the menu.
    navigation.showTerminal(shell.id);
    EXPECT_EQ(view.overflowButton()->text(), "Panels");

    // The menu lists the eight panels, and its Git item goes through the navigation's show operation.
    navigation.setSettingsOpen(true);
    // The click has to return while the menu is still open, since the lines below read the popup;
    // a menu that blocked until closed would hang the test here.
    QTest::mouseClick(view.overflowButton(), Qt::LeftButton);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction *action : menu->actions()) items << action->text();
    EXPECT_EQ(items, view.overflowItems());
    EXPECT_EQ(items, (QStringList{"Project", "Console", "Debugger", "History", "Notes", "Tasks", "Crashes", "Git"}));
    // The last action is Git, as the list just compared shows. Triggering an action from code does
    // not close its popup, hence the explicit close.
    menu->actions().last()->trigger();
    menu->close();
    EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
    EXPECT_FALSE(navigation.settingsOpen());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(view.overflowButton()->text(), "Git");

    resizeDrawer(1200);
    EXPECT_TRUE(view.panelRow()->isVisible());
    EXPECT_FALSE(view.overflowButton()->isVisible());
}

TEST_F(DiagnosticsWorkbenchTest, PanelTabsSelectThroughTheNavigationAndTheCloseButtonKeepsTheTab)
{
    openTwo();
    DiagnosticsWorkbench &view = showDrawer(1200);
    // Opened explicitly so that the close button at the end has a state to change.
    navigation.setDiagnosticsOpen(true);
    ASSERT_TRUE(view.panelTab("console-tab")->selected());
    EXPECT_EQ(view.pane()->objectName(), "console-pane");

    // Git goes through show: the settings close.
    navigation.setSettingsOpen(true);
    QTest::mouseClick(view.panelTab("git-tab"), Qt::LeftButton);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
    EXPECT_FALSE(navigation.settingsOpen());
    EXPECT_TRUE(view.panelTab("git-tab")->selected());
    EXPECT_FALSE(view.panelTab("console-tab")->selected());
    EXPECT_EQ(view.pane()->objectName(), "git-pane");
    QTest::mouseClick(view.panelTab("debugger-tab"), Qt::LeftButton);
    EXPECT_NE(qobject_cast<DebuggerPane *>(view.pane()), nullptr);

    // History sets the tab alone.
    navigation.setSettingsOpen(true);
    QTest::mouseClick(view.panelTab("history-tab"), Qt::LeftButton);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::history());
    // Unlike the Git click above, this one leaves the settings open, so the two ways of selecting
    // a tab can be told apart.
    EXPECT_TRUE(navigation.settingsOpen());
    EXPECT_NE(qobject_cast<HistoryPanel *>(view.pane()), nullptr);
    navigation.setSettingsOpen(false);

    QTest::mouseClick(view.panelTab("tasks-tab"), Qt::LeftButton);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::content(ProjectContentSection::tasks));
    EXPECT_EQ(view.pane()->objectName(), "tasks-pane");

    EXPECT_EQ(view.closeButton()->objectName(), "close-diagnostics-button");
    EXPECT_EQ(view.closeButton()->accessibleName(), "Close diagnostics");
    EXPECT_TRUE(view.closeButton()->toolTip().contains("Close diagnostics · Ctrl+Shift+Y"));
    QTest::mouseClick(view.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::content(ProjectContentSection::tasks));
}

TEST_F(DiagnosticsWorkbenchTest, AProjectChangeMakesProjectPanesAfreshButKeepsTheRunPanes)
{
    openTwo();
    DiagnosticsWorkbench &view = showDrawer(1200);
    // The flag says whether selecting the other project must replace the pane of that section.
    struct Case {
        WorkbenchSelection section;
        bool recreated;
    };
    const std::vector<Case> cases{
        {WorkbenchSelection::git(), true},
        {WorkbenchSelection::crashes(), true},
        {WorkbenchSelection::project(), true},
        {WorkbenchSelection::content(ProjectContentSection::notes), true},
        {WorkbenchSelection::console(), false},
        {WorkbenchSelection::debugger(), false},
        {WorkbenchSelection::history(), false},
    };
    for (const Case &c : cases) {
        navigation.show(c.section);
        // A QPointer turns null when its widget is deleted. With a plain pointer, a new pane
        // allocated at the old address would compare equal and look as if it had been kept.
        QPointer<QWidget> before = view.pane();
        ASSERT_TRUE(before);
        // Each pass switches to whichever project is not selected, so the change is real for every
        // case without resetting between them.
        select(model->selectedProjectID() == first ? second : first);
        EXPECT_EQ(view.pane() != before.data(), c.recreated) << c.section.title().toStdString();
        // Leaving a tab and coming back makes its pane afresh.
        QPointer<QWidget> shown = view.pane();
        // The detour needs a section other than the one under test, so Git goes by way of crashes
        // and the rest go by way of Git.
        navigation.show(c.section == WorkbenchSelection::git() ? WorkbenchSelection::crashes() : WorkbenchSelection::git());
        navigation.show(c.section);
        EXPECT_NE(view.pane(), shown.data()) << c.section.title().toStdString();
    }
    // Notes and tasks are panes of their own.
    navigation.showContent(ProjectContentSection::notes);
    QPointer<QWidget> notes = view.pane();
    navigation.showContent(ProjectContentSection::tasks);
    EXPECT_NE(view.pane(), notes.data());
}

TEST_F(DiagnosticsWorkbenchTest, ATerminalOfNoShownTabAsksForOneAndTheTerminalsNoticeShowsUntilDismissed)
{
    openTwo();
    const ProjectTerminal shell = terminalTab(first, QStringLiteral("Shell"));
    const ProjectTerminal elsewhere = terminalTab(second, QStringLiteral("Elsewhere"));
    terminalState.tabs = {shell, elsewhere};
    DiagnosticsWorkbench &view = showDrawer(1200);

    navigation.showTerminal(shell.id);
    EXPECT_EQ(view.pane()->objectName(), "terminal-pane");
    // This tab belongs to the second project while the first is selected. The selection is kept,
    // as checked below, but the pane becomes a prompt to open a terminal.
    navigation.showTerminal(elsewhere.id);
    auto *empty = qobject_cast<OvEmptyState *>(view.pane());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->titleLabel()->text(), "Open a project terminal");
    EXPECT_EQ(empty->detailLabel()->text(), "Use + to start an installed agent or a shell.");
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(elsewhere.id));

    // The tab's project selected: the same selection now shows its terminal.
    select(second);
    EXPECT_EQ(view.pane()->objectName(), "terminal-pane");

    EXPECT_EQ(view.terminalsNotice(), nullptr);
    terminals->setIssue(QStringLiteral("The saved terminal list is too large."));
    // Neither section is a terminal, so the notice is shown to be independent of the selected tab.
    // It is fetched again after each change instead of being held in a variable.
    for (const WorkbenchSelection &section : {WorkbenchSelection::console(), WorkbenchSelection::git()}) {
        navigation.show(section);
        ASSERT_NE(view.terminalsNotice(), nullptr);
        EXPECT_TRUE(view.terminalsNotice()->isVisible());
        EXPECT_EQ(view.terminalsNotice()->text(), "The saved terminal list is too large.");
    }
    ASSERT_NE(view.terminalsNotice()->dismissButton(), nullptr);
    // Dismissing clears the issue in the terminals object itself, not just the widget, and the
    // accessor is back to null once the click returns.
    QTest::mouseClick(view.terminalsNotice()->dismissButton(), Qt::LeftButton);
    EXPECT_FALSE(terminals->issue().has_value());
    EXPECT_EQ(view.terminalsNotice(), nullptr);
}

TEST_F(DiagnosticsWorkbenchTest, TheRunLineStaysHiddenWithoutASelectedRun)
{
    openTwo();
    DiagnosticsWorkbench &view = showDrawer(1200);
    // Guards the premise: with a run selected, the hidden run line checked below would prove
    // nothing.
    ASSERT_FALSE(model->selectedSessionID().has_value());
    for (const WorkbenchSelection &section : {WorkbenchSelection::console(), WorkbenchSelection::debugger(), WorkbenchSelection::history()}) {
        navigation.show(section);
        EXPECT_FALSE(view.runLine()->isVisible()) << section.title().toStdString();
    }
}

} // namespace workbench_test
