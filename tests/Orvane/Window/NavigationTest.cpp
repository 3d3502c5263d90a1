/*
 * Drives WorkspaceNavigation through the fixture's real model, terminals and content, and checks
 * which section, drawer state and settings state come out. Most steps change the selected project
 * or start a build, wait with spinUntil until the model has caught up, and then read the
 * navigation. The tests rely on the window being shown first, because selections made before that
 * are not seen by it. The last test uses a navigation object alone with a remote link and looks at
 * the actions queued on that link.
 */
#include "WindowFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include <QtWidgets/QLineEdit>

using namespace window_fixture;

// Two projects of the real model; the first has two terminal tabs, the second none.
class NavigationTest : public WindowTest {
protected:
    // The Sample (which runs) and a copy named Other; the window shows before the Sample is selected.
    void openTwo()
    {
        // The two copies lie in folders "a" and "b", and the second gets its own name so that the
        // log texts and rows can tell them apart.
        const QString sample = sampleCopy(QStringLiteral("a"));
        const QString other = sampleCopy(QStringLiteral("b"), QStringLiteral("Other"));
        openModel({sample, other}, false);
        first = entry(sample).id;
        second = entry(other).id;
        tab1 = terminalTab(first, QStringLiteral("Shell"));
        tab2 = terminalTab(first, QStringLiteral("Claude"));
        // Both tabs belong to the first project and count as running. Their order here is the
        // order in which the tab steps walk through them.
        terminalState.tabs = {tab1, tab2};
        terminalState.states = {{tab1.id, TerminalTabState::running()}, {tab2.id, TerminalTabState::running()}};
        // Both projects' additions select them, in an order the catalog queue decides; the window must
        // see the Sample's selection happen.
        select(second);
    }

    QUuid first, second;
    ProjectTerminal tab1, tab2;
};

TEST_F(NavigationTest, PanelTabsWrapThroughTheTerminalTabsOfTheSelectedProject)
{
    openTwo();
    showWindow();
    select(first);
    navigation.showTerminal(tab2.id);
    // The second terminal tab is the last in the order, so one step forward wraps to Project, and
    // one step back from Project wraps to that tab again.
    navigation.selectAdjacentTab(+1, *model, *terminals);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::project());
    navigation.selectAdjacentTab(-1, *model, *terminals);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(tab2.id));
    // Stepping onto a terminal tab makes it the project's selected tab.
    EXPECT_EQ(terminals->selected().value(first), tab2.id);
    navigation.selectAdjacentTab(-1, *model, *terminals);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(tab1.id));
    EXPECT_EQ(terminals->selected().value(first), tab1.id);

    // A terminal tab of another project is not in the order: the step goes to Console, closing the
    // settings and opening the drawer.
    model->selectProject(second);
    // The selected id changes before loading ends, so both are awaited; a step taken in between
    // could meet a project that is still being loaded.
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == second && !model->loadingProject(); }));
    // This sets up the odd case by hand: the section names a tab of the first project while the
    // second is selected. The drawer is closed and the settings are open, so that the step has to
    // change both to reach Console.
    navigation.setSection(WorkbenchSelection::terminal(tab1.id));
    navigation.setDiagnosticsOpen(false);
    navigation.setSettingsOpen(true);
    navigation.selectAdjacentTab(+1, *model, *terminals);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_FALSE(navigation.settingsOpen());

    // Without terminal tabs, Previous on Project gives Git.
    navigation.showProject();
    navigation.selectAdjacentTab(-1, *model, *terminals);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
}

TEST_F(NavigationTest, AFailureWhileGitShowsLeavesGitAndWaits)
{
    openTwo();
    showWindow();
    select(first);
    // The scripted xcodebuild ends with status 65 and an error line, which makes the build fail
    // without a real compiler run.
    m_developer.setScenario({{"xcodebuild build", {{"exitStatus", 65}, {"stderr", "error: the build broke\n"}}}});
    // The build can start only when the model says so; asking earlier would leave the test waiting
    // for a failure that does not come.
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    navigation.showGit();
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
    QCoreApplication::processEvents();
    // The failure does not pull the user off Git. The drawer is open, the section is unchanged,
    // and the session's id is kept as pending attention.
    EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.pendingAttentionID(), model->activeSessionID());
    // The comparison above would also hold if both ids were empty, so this makes sure that there
    // really is an active session.
    ASSERT_TRUE(model->activeSessionID());
    // Switching projects forgets what waited.
    model->selectProject(second);
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == second; }));
    EXPECT_FALSE(navigation.pendingAttentionID());
}

TEST_F(NavigationTest, AFailureWhileATextFieldIsEditedWaits)
{
    openTwo();
    ContentView &view = showWindow();
    select(first);
    // The view owns the field as its parent, so it goes away with the window and needs no delete
    // here.
    auto *field = new QLineEdit(&view);
    field->show();
    field->setFocus();
    QCoreApplication::processEvents();
    // This is the condition the test stands on: without real focus in an editable field, the
    // failure would take the ordinary path and the checks below would say nothing about waiting.
    ASSERT_TRUE(focusedTextFieldIsEditing());
    m_developer.setScenario({{"xcodebuild build", {{"exitStatus", 65}}}});
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
    QCoreApplication::processEvents();
    // Unlike the Git case the drawer stays closed, so typing is not disturbed; only the pending id
    // records the failure.
    EXPECT_FALSE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.pendingAttentionID(), model->activeSessionID());
    // A read-only field still has the focus but no longer counts as being edited.
    field->setReadOnly(true);
    EXPECT_FALSE(focusedTextFieldIsEditing());
}

TEST_F(NavigationTest, SwitchingProjectsRestoresTheRememberedTabThenTheContentTabThenTheSelectedTerminalThenConsole)
{
    openTwo();
    showWindow();
    select(first);
    // Remembered: A left on Tasks comes back on Tasks.
    navigation.showContent(ProjectContentSection::tasks);
    // Showing a content tab also writes its name into the project's stored content, which is the
    // second source used further down once the remembered selection is gone.
    const std::optional<ProjectContent> stored = content->content(first);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->lastTab, QStringLiteral("Tasks"));
    model->selectProject(second);
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == second; }));
    // The second project has no remembered tab, no stored one and no terminal, so it lands on
    // Console, the last choice.
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    model->selectProject(first);
    ASSERT_TRUE(spinUntil([&] { return model->selectedProjectID() == first; }));
    EXPECT_EQ(navigation.section(), WorkbenchSelection::content(ProjectContentSection::tasks));
    EXPECT_TRUE(navigation.diagnosticsOpen()); // untouched by the switch

    // Nothing remembered: the content's last tab, then the selected terminal, then Console.
    const auto comeBack = [&] {
        model->selectProject(second);
        EXPECT_TRUE(spinUntil([&] { return model->selectedProjectID() == second; }));
        // The memory is cleared after leaving the first project and before coming back, so that
        // anything recorded by the switch away is gone too and only the fallbacks can decide.
        navigation.projectSelections.clear();
        model->selectProject(first);
        EXPECT_TRUE(spinUntil([&] { return model->selectedProjectID() == first; }));
        return navigation.section();
    };
    // The stored tab outranks a selected terminal. It is reset before the terminal case, since
    // with "Notes" still stored the terminal would not be reached.
    content->edit(first, std::nullopt, nullptr, [](ProjectContent &c) { c.lastTab = QStringLiteral("Notes"); });
    EXPECT_EQ(comeBack(), WorkbenchSelection::content(ProjectContentSection::notes));
    content->edit(first, std::nullopt, nullptr, [](ProjectContent &c) { c.lastTab.reset(); });
    terminals->select(tab1.id);
    EXPECT_EQ(comeBack(), WorkbenchSelection::terminal(tab1.id));
    // Both closings are awaited; with a tab left over, the return could land on that terminal
    // instead of Console.
    testing_support::waitFor(terminals->close(tab1.id));
    testing_support::waitFor(terminals->close(tab2.id));
    EXPECT_EQ(comeBack(), WorkbenchSelection::console());

    // Deselecting every project shows Console and leaves the drawer open.
    navigation.showGit();
    model->selectProject(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !model->selectedProjectID(); }));
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(navigation.diagnosticsOpen());
}

TEST_F(NavigationTest, EveryNavigationStepIsLoggedWithThePlaceAndTheProject)
{
    // The list is shared with the sink, which holds its own reference, so a line logged late still
    // has a live list to go to.
    auto lines = std::make_shared<QStringList>();
    tavrin::TavrinLogger::setSink([lines](tavrin::LogLevel level, const QString &category, const QString &line) {
        // Other categories and levels pass through the same sink and are dropped, so that the
        // exact comparison below sees navigation steps alone.
        if (category == QLatin1String("tavrin.navigation") && level == tavrin::LogLevel::info) lines->append(line);
    });
    openTwo();
    showWindow();
    select(first);
    navigation.showGit();
    navigation.setSettingsOpen(true);
    navigation.setSettingsOpen(false);
    navigation.setDiagnosticsOpen(false);
    // The sink is global to the process, so it is taken out before the lines are read and before
    // another test runs.
    tavrin::TavrinLogger::setSink(std::nullopt);
    QStringList messages;
    // Each line has a prefix that ends in an arrow. Taking the part after the first arrow leaves
    // the message, free of whatever the prefix holds.
    for (const QString &line : *lines) messages << line.section(QStringLiteral(" \u2192 "), 1);
    // The list starts with the Sample's selection: the selection of Other made in openTwo came
    // before the window and gives no line here. Showing Git logs two steps, one for the section
    // and one for the panel, because the drawer was closed.
    EXPECT_EQ(messages, (QStringList{"Selected project; showing Run workspace for Sample.", "Opened Git; showing Run workspace for Sample.",
                                     "Opened the panel; showing Git for Sample.", "Opened Settings; showing Settings for Sample.",
                                     "Closed Settings; showing Git for Sample.", "Closed the panel; showing Run workspace for Sample."}));
}

TEST_F(NavigationTest, TheVisibleTerminalIsReportedAndForgottenWithTheWindowsActivation)
{
    openTwo();
    // The bell is set before the window opens, so that viewing the tab has something to clear.
    terminalState.bells = {tab1.id};
    ContentView &view = showWindow();
    select(first);
    navigation.showTerminal(tab1.id);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.visibleTerminalID(), tab1.id);
    EXPECT_EQ(terminals->viewedTab(), tab1.id);
    EXPECT_FALSE(terminals->bells().contains(tab1.id));
    EXPECT_EQ(terminals->selected().value(first), tab1.id);

    // A second top-level widget takes the activation from the window. The tab is then no longer
    // viewed, though it stays the one on show, and it is viewed again when the window becomes
    // active.
    QWidget other;
    other.show();
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    QCoreApplication::processEvents();
    // Without this check, a platform that refused to move the activation would make the next line
    // fail for a reason unrelated to the terminals.
    ASSERT_FALSE(window().isActiveWindow());
    EXPECT_FALSE(terminals->viewedTab());
    QApplication::setActiveWindow(&window());
    QCoreApplication::processEvents();
    EXPECT_EQ(terminals->viewedTab(), tab1.id);
}

TEST(WorkspaceNavigationAlone, TheDrawerStateGoesToTheControlledMachineOnceAndNeverBack)
{
    WorkspaceNavigation navigation;
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // While the link is not controlling, forwarding queues nothing, and it must not count the
    // state as sent either: the first forward after control begins still has to go out.
    navigation.forwardWorkbench(link); // not controlling
    EXPECT_TRUE(link->actions.empty());
    link->controlling = true;
    navigation.showGit();
    navigation.forwardWorkbench(link);
    // The second call finds the same state as the one just sent and adds nothing, so the size
    // stays 1.
    navigation.forwardWorkbench(link);
    ASSERT_EQ(link->actions.size(), 1u);
    EXPECT_EQ(link->actions[0], RemoteWorkspaceAction::setWorkbench(true, QStringLiteral("git"), std::nullopt));
    // A state just received is stored as the echo first, so nothing goes back.
    const QUuid tab = QUuid::createUuid();
    // The echo holds the drawer state last known to both sides. It has to be written before the
    // section changes; otherwise the forward would see a difference and send the host its own
    // state.
    navigation.echoedWorkbenchOpen = true;
    navigation.echoedWorkbenchSection = WorkbenchSelection::terminal(tab);
    navigation.setSection(WorkbenchSelection::terminal(tab));
    navigation.forwardWorkbench(link);
    EXPECT_EQ(link->actions.size(), 1u);
    // Here the drawer really changes, from open to closed, yet nothing is queued: changes made
    // while a host's action is being carried out are not sent back.
    link->performingHostAction([&] {
        navigation.setDiagnosticsOpen(false);
        navigation.forwardWorkbench(link);
    });
    EXPECT_EQ(link->actions.size(), 1u);
}
