/*
 * Drives the run history panel against a real model and checks what the user sees after each step.
 * One plain test asks for the empty title as a pure function of scope and project; the fixture
 * tests open a model on sample copies, show the panel alone, click its child widgets and compare
 * the model, the navigation state and the row texts. The model has to be opened before the panel
 * is built, because the panel is given a reference to it. Where results arrive later, a test spins
 * until the expected state appears and only then asserts.
 */
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/HistoryPanel.h"
#include "Orvane/RunPanes/RunHistoryRow.h"
#include "Orvane/Window/ElidedLabel.h"

#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>

namespace history_panel_test {

using namespace run_inspection_fixture;

TEST(HistoryPanelValues, TheEmptyStateNamesTheScope)
{
    // The project title needs both the project scope and a selected project. With the project
    // scope but no selection, the third case, the title is the general one, since there is no
    // project to speak of.
    const struct {
        HistoryScope scope;
        bool projectSelected;
        const char *title;
    } cases[] = {
        {HistoryScope::all, true, "Your runs stay here"},
        {HistoryScope::all, false, "Your runs stay here"},
        {HistoryScope::project, false, "Your runs stay here"},
        {HistoryScope::project, true, "No runs of this project yet"},
    };
    for (const auto &c : cases) EXPECT_EQ(HistoryPanel::emptyTitle(c.scope, c.projectSelected), QLatin1String(c.title)) << toString(c.scope).toStdString();
}

// Finds the panel's parts by object name, so the names used here are a contract with the panel:
// renaming a widget there makes these lookups return null.
class HistoryPanelTest : public RunInspectionTest {
protected:
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        // Searches all descendants, not just direct children, and gives null when no widget has
        // both the name and the type. Most callers dereference the result at once.
        return m_panel->findChild<T *>(name);
    }
    QString emptyTitle() const { return child<OvEmptyState>(QStringLiteral("history-empty"))->titleLabel()->text(); }
    // A widget counts as visible only when its ancestors are shown too, so this can be true only
    // after the panel is on screen.
    bool emptyShown() const { return child<OvEmptyState>(QStringLiteral("history-empty"))->isVisible(); }
    // Null until the run is listed, so waits test the pointer before they read the row.
    RunHistoryRow *row(const QString &id) const { return child<RunHistoryRow>(QStringLiteral("session-") + id); }

    // Not owned: it points at the panel handed to showAlone, and stays null until a test sets it.
    HistoryPanel *m_panel = nullptr;
};

TEST_F(HistoryPanelTest, EmptyStatesFollowTheScopeAndTheSelectedProject)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    openModel({sample});
    m_panel = &showAlone(std::make_unique<HistoryPanel>(*model, navigation));
    model->selectProject(std::nullopt);
    // Waits for both conditions, so that a project still loading cannot change the panel during
    // the checks below.
    ASSERT_TRUE(spinUntil([&] { return !model->selectedProjectID() && !model->loadingProject(); }));
    EXPECT_TRUE(emptyShown());
    EXPECT_EQ(emptyTitle(), QStringLiteral("Your runs stay here"));
    EXPECT_EQ(child<OvEmptyState>(QStringLiteral("history-empty"))->detailLabel()->text(),
              QStringLiteral("Build output, app output, and captured stops are saved for each run."));
    auto *projectScope = child<OvTabButton>(QStringLiteral("history-scope-project"));
    auto *allScope = child<OvTabButton>(QStringLiteral("history-scope-all"));
    // The project scope stays the chosen one although it cannot be clicked without a project;
    // selecting a project below enables it.
    EXPECT_FALSE(projectScope->isEnabled());
    EXPECT_TRUE(projectScope->selected());
    // Without a run, the footer has only the paging buttons, both off on the first and only page.
    EXPECT_FALSE(child<OvButton>(QStringLiteral("history-inspect-stop"))->isVisible());
    EXPECT_FALSE(child<OvButton>(QStringLiteral("history-view-console"))->isVisible());
    EXPECT_FALSE(child<OvButton>(QStringLiteral("history-newer"))->isEnabled());
    EXPECT_FALSE(child<OvButton>(QStringLiteral("history-older"))->isEnabled());

    select(entry(sample).id);
    EXPECT_TRUE(projectScope->isEnabled());
    EXPECT_EQ(emptyTitle(), QStringLiteral("No runs of this project yet"));

    click(allScope);
    EXPECT_EQ(model->historyScope(), HistoryScope::all);
    EXPECT_TRUE(allScope->selected());
    EXPECT_FALSE(projectScope->selected());
    EXPECT_EQ(emptyTitle(), QStringLiteral("Your runs stay here"));
    click(projectScope);
    EXPECT_EQ(model->historyScope(), HistoryScope::project);
    EXPECT_EQ(emptyTitle(), QStringLiteral("No runs of this project yet"));
}

TEST_F(HistoryPanelTest, FinishedRunsAreListedAndARowSelectsItsRunOnce)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    m_panel = &showAlone(std::make_unique<HistoryPanel>(*model, navigation));
    const QString first = finishedRun();
    const QString second = finishedRun();
    // A failed assertion inside a helper leaves only that helper, so the test has to stop here
    // itself before it uses the two identifiers.
    ASSERT_FALSE(HasFailure());
    sameSecond(first, second);
    // Equal creation times are the point of the wait: with them, time alone cannot put the second
    // run first, and the order check below tests the tie.
    ASSERT_TRUE(spinUntil([&] { return row(first) && row(second) && row(second)->session().createdAt == row(first)->session().createdAt; }));
    EXPECT_FALSE(emptyShown());
    EXPECT_LE(m_panel->rows().size(), 100);
    // Newest first, also within one second; the row's parts carry the run's identifier.
    EXPECT_EQ(m_panel->rows().first()->session().id, second);
    EXPECT_TRUE(child<QAbstractButton>(QStringLiteral("inspect-history-session-") + first));
    EXPECT_TRUE(child<OvButton>(QStringLiteral("history-copy-log-path-") + first));
    EXPECT_EQ(row(first)->findChild<QLabel *>(QStringLiteral("run-title"))->text(), QStringLiteral("Sample"));
    EXPECT_EQ(row(first)->findChild<ElidedLabel *>(QStringLiteral("run-details"))->fullText(), QStringLiteral("My Mac"));
    EXPECT_FALSE(row(first)->shown().isLive);

    ASSERT_EQ(model->selectedSessionID(), second);
    EXPECT_TRUE(row(second)->selected());
    EXPECT_FALSE(row(first)->selected());
    EXPECT_TRUE(child<OvButton>(QStringLiteral("history-inspect-stop"))->isVisible());

    // A click selects the run; clicking the selected row again asks nothing.
    click(row(first)->button());
    EXPECT_EQ(model->selectedSessionID(), first);
    EXPECT_TRUE(row(first)->selected());
    EXPECT_FALSE(row(second)->selected());
    // Made after the first click, so it counts only later changes. It is read again after the
    // console button, to show that opening the console leaves the selection alone.
    QSignalSpy selections(model.get(), &OrvaneAppModel::selectedSessionIDChanged);
    click(row(first)->button());
    EXPECT_EQ(selections.count(), 0);

    // The footer opens the selected run's console or stop, clearing what waited for attention.
    navigation.setPendingAttentionID(second);
    // The run waiting for attention is the second while the first is selected, so the mark is
    // cleared even when it belongs to another run.
    click(child<OvButton>(QStringLiteral("history-view-console")));
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_FALSE(navigation.pendingAttentionID());
    EXPECT_EQ(selections.count(), 0);
    // A run without a stop has none to inspect; once it has a saved stop, the button opens it.
    OvButton *inspect = child<OvButton>(QStringLiteral("history-inspect-stop"));
    EXPECT_FALSE(inspect->isEnabled());
    click(inspect);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    const QString stops = root() + QStringLiteral("/sessions/") + first + QStringLiteral("/stops");
    ASSERT_TRUE(QDir().mkpath(stops));
    QFile stop(stops + QStringLiteral("/stop-1.json"));
    ASSERT_TRUE(stop.open(QIODevice::WriteOnly));
    stop.write(R"({"capturedAt":"2026-01-02T03:04:05Z","stop":{"description":"Stopped at breakpoint","threadId":1},"threads":[]})");
    // Closing writes out the buffered text, so the file is complete before the run is selected
    // again.
    stop.close();
    // Goes to the other run and back because a click on the selected row changes nothing; this way
    // the first run is really selected anew with its stop on disk.
    click(row(second)->button());
    click(row(first)->button());
    ASSERT_TRUE(spinUntil([&] { return inspect->isEnabled(); }));
    click(inspect);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::debugger());
    EXPECT_EQ(model->selectedSessionID(), first);

    // All projects: the rows name their project.
    click(child<OvTabButton>(QStringLiteral("history-scope-all")));
    // Looks the row up in each round instead of keeping a pointer from before the scope changed.
    ASSERT_TRUE(spinUntil([&] { return row(first) && row(first)->shown().details.startsWith(QStringLiteral("Sample  \u00B7  ")); }));
    EXPECT_EQ(row(first)->findChild<ElidedLabel *>(QStringLiteral("run-details"))->fullText(), QStringLiteral("Sample  \u00B7  My Mac"));

    // Refresh scans again, the spinner showing while it does.
    std::vector<std::pair<bool, bool>> discovering; // (model, spinner shown)
    // Records each change as it is signalled, so a scan too short for polling to catch still
    // leaves its start and its end.
    QObject::connect(model.get(), &OrvaneAppModel::discoveringHistoryChanged, m_panel, [&] {
        discovering.emplace_back(model->discoveringHistory(), child<OvWorkingMark>(QStringLiteral("history-discovering"))->isVisible());
    });
    click(child<OvButton>(QStringLiteral("history-refresh")));
    // An empty list means that the scan has not been signalled yet, so it must not pass as
    // finished. A complete scan starts with (true, true) and ends with (false, false).
    ASSERT_TRUE(spinUntil([&] { return !discovering.empty() && !discovering.back().first; }));
    EXPECT_EQ(discovering.front(), std::make_pair(true, true));
    EXPECT_EQ(discovering.back(), std::make_pair(false, false));
    stopEverything();
}

} // namespace history_panel_test
