// The project pane's frame: its states, when it reads, its width and columns, its banners, and the
// drawer that makes it.
#include "ProjectPaneFixture.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"

#include <QtTest/QSignalSpy>

namespace project_pane_fixture {
namespace {

// A read could start from an event queued when the pane is shown, so the test settles before it
// counts. A count taken straight after openPane would be 0 even with a read on its way.
TEST_F(ProjectPaneTest, WithoutAProjectItAsksForOneAndReadsNothing)
{
    openPane(1400, false);
    EXPECT_EQ(page(), QStringLiteral("project-no-selection"));
    auto *empty = child<OvEmptyState>(QStringLiteral("project-no-selection"));
    EXPECT_EQ(empty->titleLabel()->text(), QStringLiteral("Select a project"));
    EXPECT_EQ(empty->detailLabel()->text(), QStringLiteral("Deployment targets, versions, and third-party dependencies follow the selected project."));
    EXPECT_EQ(empty->actionButton(), nullptr);
    settle();
    EXPECT_EQ(scripted.loads.count(), 0u);
}

// Walks one pane through its pages by holding a read open, failing it or answering it. Reads are
// numbered from 0 as they start: 0 and 1 fail, 2 and 3 are answered. Later indices and counts rest
// on the earlier steps, so a step added in the middle shifts the numbers after it.
TEST_F(ProjectPaneTest, ReadingThenUnavailableThenContent)
{
    openPane();
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 1; })) << "shown: it reads";
    EXPECT_EQ(page(), QStringLiteral("project-loading"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("project-loading-text"))->text(), QStringLiteral("Reading project\u2026"));

    // The scripted read stays open until the test ends it, which is what let the loading page be
    // checked above.
    scripted.loads.fail(0, QStringLiteral("The project file cannot be read."));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing; }));
    settle();
    EXPECT_EQ(page(), QStringLiteral("project-unavailable"));
    auto *unavailable = child<OvEmptyState>(QStringLiteral("project-unavailable"));
    EXPECT_EQ(unavailable->titleLabel()->text(), QStringLiteral("Project details are unavailable"));
    EXPECT_EQ(unavailable->detailLabel()->text(), QStringLiteral("The project file cannot be read."));
    // An ASSERT, since the next step clicks the banner's own button and has nothing to click if
    // the banner did not come up.
    ASSERT_TRUE(seen(QStringLiteral("project-issue")));
    // Closing the banner keeps the reason on the page; its own Refresh reads again.
    click(child<OvNotice>(QStringLiteral("project-issue"))->dismissButton());
    EXPECT_FALSE(shown().issue.has_value());
    EXPECT_FALSE(seen(QStringLiteral("project-issue")));
    EXPECT_EQ(unavailable->detailLabel()->text(), QStringLiteral("The project file cannot be read."));
    // The page and its button are looked up once and used again after the second failure, so the
    // test relies on the pane keeping these widgets when a new reason replaces the old one.
    OvButton *refresh = unavailable->actionButton();
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->objectName(), QStringLiteral("project-unavailable-refresh"));
    EXPECT_EQ(refresh->text(), QStringLiteral("Refresh"));
    ASSERT_TRUE(refresh->isVisibleTo(pane));
    click(refresh);
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; }));
    EXPECT_EQ(page(), QStringLiteral("project-loading"));
    // A later failure's reason takes the place of the earlier one.
    scripted.loads.fail(1, QStringLiteral("The project file is damaged."));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing; }));
    settle();
    EXPECT_EQ(page(), QStringLiteral("project-unavailable"));
    EXPECT_EQ(unavailable->detailLabel()->text(), QStringLiteral("The project file is damaged."));

    click(refresh);
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 3; }));
    answerLoad(paneSnapshot());
    EXPECT_EQ(page(), QStringLiteral("project-content"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("project-footer"))->text(), QStringLiteral("Project"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("project-footer"))->toolTip(), QStringLiteral("/work/App/App.xcodeproj"));

    // Selecting the same project again reads nothing; showing the pane again reads once more.
    model->selectProject(selectedID());
    settle();
    EXPECT_EQ(scripted.loads.count(), 3u);
    // Hiding and showing the same pane starts the fourth read although the selection stayed the
    // same, in contrast to the repeated selection above, which leaves the count at 3.
    pane->hide();
    pane->show();
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 4; }));
    answerLoad(paneSnapshot());
}

// The page asks the user to refresh: its Refresh is reached with Tab from wherever the focus is, and the
// keys press it.
TEST_F(ProjectPaneTest, TabReachesTheUnavailablePagesRefresh)
{
    openPane();
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 1; }));
    scripted.loads.fail(0, QStringLiteral("The project file cannot be read."));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing; }));
    settle();
    ASSERT_EQ(page(), QStringLiteral("project-unavailable"));
    auto *refresh = pane->findChild<OvButton *>(QStringLiteral("project-unavailable-refresh"));
    ASSERT_NE(refresh, nullptr);
    QWidget *window = pane->window();
    // QApplication::focusWidget() is null while no window of the application is active. The window
    // is made active explicitly and checked, so that a missing activation stops the test here and
    // not as a puzzling failure of the Tab loop.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
    // Once round the window's focus chain at most.
    int stops = 1;
    // The mask also takes in widgets with strong or wheel focus, whose policies contain the Tab
    // bit. Hidden and disabled widgets are counted too, so the bound can be too high but not too
    // low: 10 such widgets allow 11 presses, and an unreachable button ends the loop instead of
    // hanging it.
    for (QWidget *widget : window->findChildren<QWidget *>())
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) ++stops;
    QStringList visited;
    for (int step = 0; step < stops && QApplication::focusWidget() != refresh; ++step) {
        // With nothing focused yet, the key goes to the window itself, as keyClick needs a widget
        // to send to. The names collected next are printed if the button is not reached, which
        // shows where the focus went instead.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"));
    }
    ASSERT_EQ(QApplication::focusWidget(), refresh) << visited.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(refresh->hasFocus());
    QTest::keyClick(refresh, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; })) << "the keys press it: the project is read again";
    // Ends the read that the key press started, so the test does not finish with a request still
    // open.
    scripted.loads.fail(1, QStringLiteral("The project file cannot be read."));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing; }));
}

TEST_F(ProjectPaneTest, TheDrawerMakesAPanePerProjectAndReadsEachOnce)
{
    openModel({sampleCopy(QStringLiteral("one")), sampleCopy(QStringLiteral("two"), QStringLiteral("Other"))});
    // The workbench gets a plain pointer to the details. They live in the fixture while the host
    // is a local, so the host is destroyed first and the details outlast it.
    details = std::make_unique<AppProjectDetails>(scripted.client(), [] { return project_details_model_testing::noVariables(); });
    auto *workbench = new DiagnosticsWorkbench(*model, navigation, nullptr, nullptr, nullptr, details.get());
    const std::unique_ptr<QWidget> host = orvane::testing::showOnPage(workbench, QSize(1300, 600));
    navigation.show(WorkbenchSelection::project());
    settle();
    // The cast gives null if the drawer made a pane of another kind, and the ASSERT stops the test
    // before that null is used.
    auto *first = qobject_cast<ProjectPane *>(workbench->pane());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->objectName(), QStringLiteral("project-pane"));
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 1; }));
    scripted.loads.answer(0, paneSnapshot());

    const QUuid selected = selectedID();
    model->selectProject(selected);
    settle();
    EXPECT_EQ(workbench->pane(), first) << "re-selecting keeps the pane";
    EXPECT_EQ(scripted.loads.count(), 1u) << "and starts no read";

    // Takes whichever project is not selected, so the test does not depend on the order in which
    // the model lists the two copies.
    const CatalogEntry other = project(0).id == selected ? project(1) : project(0);
    select(other.id);
    // From here the old pane is compared by address and not used otherwise, since it may be gone
    // once the drawer has made the new one.
    ASSERT_TRUE(spinUntil([&] { return workbench->pane() != first && qobject_cast<ProjectPane *>(workbench->pane()); }));
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; }));
    EXPECT_EQ(scripted.loads.at(1).argument.url, other.container.url);
    settle();
    // Counted again after settling, because the wait above ends as soon as the second read starts
    // and would not notice a third one following it.
    EXPECT_EQ(scripted.loads.count(), 2u) << "one read for the new project";
    scripted.answerRest();
}

TEST_F(ProjectPaneTest, ColumnsFollowTheWidthAndTheStoredColumn)
{
    struct Case {
        std::optional<double> stored; // none: missing
        int width;
        bool twoColumns;
        double column;
    };
    // The expected columns lie between 460 and 720 and leave at least 440 for the other side. A
    // stored 700 at 1000 gives 1000 - 440 = 560, and at 1200 it fits as it is; 800 is cut to 720
    // and 300 raised to 460. With nothing stored the column is 470, but 900 - 440 = 460 at the
    // narrowest. The 0 in the first row is not compared, as one column has no divider.
    const Case cases[] = {{std::nullopt, 899, false, 0}, {std::nullopt, 900, true, 460}, {std::nullopt, 1400, true, 470},
                          {700, 1000, true, 560},        {700, 1200, true, 700},         {700, 2000, true, 700},
                          {800, 2000, true, 720},        {300, 1400, true, 460},         {300, 900, true, 460},
                          {720, 900, true, 460}};
    openPane(1400);
    read(paneSnapshot());
    for (const Case &c : cases) {
        // The setting is written before the pane is shown. Nothing stored means the key is
        // removed, not set to some number, since a number would be taken as a stored width.
        if (c.stored) defaults.set(QString::fromLatin1(ProjectPane::settingsWidthKey), *c.stored);
        else defaults.remove(QString::fromLatin1(ProjectPane::settingsWidthKey));
        showPane(c.width);
        // The expected columns are worked out from the width, so the case is worthless if the
        // window did not give the pane that size.
        ASSERT_EQ(pane->width(), c.width);
        EXPECT_EQ(pane->twoColumns(), c.twoColumns) << c.width;
        EXPECT_EQ(seen(QStringLiteral("project-pane-divider")), c.twoColumns) << c.width;
        EXPECT_EQ(seen(QStringLiteral("project-single-scroll")), !c.twoColumns) << c.width;
        if (c.twoColumns) {
            EXPECT_EQ(pane->settingsColumn(), c.column) << c.stored.value_or(-1) << " at " << c.width;
            EXPECT_EQ(child(QStringLiteral("project-settings-scroll"))->width(), int(c.column));
        }
    }
    // A value of another kind reads as the default.
    defaults.set(QString::fromLatin1(ProjectPane::settingsWidthKey), QStringLiteral("wide"));
    showPane(1400);
    EXPECT_EQ(pane->storedSettingsColumn(), 470.0);
    EXPECT_EQ(pane->settingsColumn(), 470.0);
    // Crossing 900 in place moves the sections between the layouts.
    resizePane(899);
    // One pane is resized here, unlike the showPane calls above. 900 itself belongs to the
    // two-column side, and the grid must be seen on both sides of the edge, so no section is lost
    // when the layout changes.
    EXPECT_FALSE(pane->twoColumns());
    EXPECT_TRUE(seen(QStringLiteral("project-targets-grid")));
    resizePane(900);
    EXPECT_TRUE(pane->twoColumns());
    EXPECT_TRUE(seen(QStringLiteral("project-targets-grid")));
}

// Nothing is stored at the start, so the drag begins at the default 470 and moving 100 to the
// right stores 570. One press of Left then takes off 24, which gives 546.
TEST_F(ProjectPaneTest, DraggingTheDividerStoresTheWidthForTheNextPane)
{
    openPane(1400);
    read(paneSnapshot());
    auto *handle = child<ResizeDivider>(QStringLiteral("project-pane-divider"));
    ASSERT_NE(handle, nullptr);
    const QPoint start = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    QTest::mouseMove(handle, start + QPoint(100, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(100, 0));
    settle();
    EXPECT_EQ(defaults.doubleValue(QString::fromLatin1(ProjectPane::settingsWidthKey)), 570.0);
    EXPECT_EQ(pane->settingsColumn(), 570.0);
    handle->setFocus();
    QTest::keyClick(handle, Qt::Key_Left);
    EXPECT_EQ(defaults.doubleValue(QString::fromLatin1(ProjectPane::settingsWidthKey)), 546.0) << "24 points a press";

    showPane(1400);
    EXPECT_EQ(pane->settingsColumn(), 546.0) << "a new pane reads it back";
}

TEST_F(ProjectPaneTest, ThreeBannersInOrderTwoOfThemClose)
{
    openPane();
    ProjectDependency kit = dependency(QStringLiteral("Kit"));
    ProjectDetailsSnapshot first = paneSnapshot({kit});
    // These belong to a read that succeeded, so they come up in a banner of their own, joined by a
    // line feed, and not as the issue that a failed read sets.
    first.issues = {QStringLiteral("Widgets.xcodeproj could not be read."), QStringLiteral("A base configuration is missing.")};
    read(first, {{QStringLiteral("Kit"), releasesOf({"1.1.0"})}});
    EXPECT_FALSE(seen(QStringLiteral("project-issue")));

    // An update the resolver held back: a notice that warns; the read after it fails: the issue.
    click(child(QStringLiteral("project-update-kit")));
    ASSERT_TRUE(spinUntil([&] { return scripted.applies.count() == 1; })) << "one dependency updates at once, without a question";
    PackageUpdateResult held;
    held.snapshot = first;
    // The answer carries the old snapshot, so Kit has not moved, and an entry in limits marks it
    // as held back. Together they turn the result into a warning where a moved version would be a
    // success.
    held.limits.insert(kit.id, {});
    scripted.applies.answer(0, held);
    // An answered update is followed by a read. Failing that one sets the issue while the notice
    // of the update is still up, which is how all three banners come to show at once.
    ASSERT_TRUE(spinUntil([&] { return scripted.loads.count() == 2; }));
    scripted.loads.fail(1, QStringLiteral("The workspace file cannot be read."));
    ASSERT_TRUE(spinUntil([&] { return !shown().refreshing && shown().issue.has_value(); }));
    settle();

    auto *banners = child(QStringLiteral("project-banners"));
    QStringList order;
    for (OvNotice *notice : banners->findChildren<OvNotice *>(Qt::FindDirectChildrenOnly))
        if (notice->isVisibleTo(pane)) order.push_back(notice->objectName());
    // findChildren returns the order of the child list, not the order on screen, so the names are
    // sorted by vertical position. Looking at direct children keeps the positions comparable, as
    // y() is relative to the parent.
    std::sort(order.begin(), order.end(), [&](const QString &a, const QString &b) {
        return banners->findChild<QWidget *>(a)->y() < banners->findChild<QWidget *>(b)->y();
    });
    EXPECT_EQ(order, (QStringList{QStringLiteral("project-issue"), QStringLiteral("project-notice"), QStringLiteral("project-issues")}));
    auto *issue = child<OvNotice>(QStringLiteral("project-issue"));
    auto *notice = child<OvNotice>(QStringLiteral("project-notice"));
    auto *issues = child<OvNotice>(QStringLiteral("project-issues"));
    EXPECT_EQ(issue->text(), QStringLiteral("The workspace file cannot be read."));
    EXPECT_TRUE(issue->fault());
    EXPECT_TRUE(notice->text().startsWith(QStringLiteral("Kit stayed at 1.0.0 instead of 1.1.0.")));
    EXPECT_FALSE(notice->success()) << "a warning is not styled as success";
    EXPECT_FALSE(notice->fault());
    EXPECT_EQ(issues->text(), QStringLiteral("Widgets.xcodeproj could not be read.\nA base configuration is missing."));
    EXPECT_FALSE(issues->fault() || issues->success());
    // The list of issues comes from the snapshot and has no close button, so it is still there at
    // the end, after the other two are closed.
    EXPECT_EQ(issues->dismissButton(), nullptr);

    // Created after the reads have ended, so it counts the two closings alone: one signal for
    // each, with no extra redraw in between.
    QSignalSpy changes(details.get(), &AppProjectDetails::statesChanged);
    click(issue->dismissButton());
    EXPECT_EQ(changes.size(), 1);
    EXPECT_FALSE(shown().issue.has_value());
    click(child<OvNotice>(QStringLiteral("project-notice"))->dismissButton());
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(shown().notice.has_value());
    EXPECT_FALSE(seen(QStringLiteral("project-issue")));
    EXPECT_FALSE(seen(QStringLiteral("project-notice")));
    EXPECT_TRUE(seen(QStringLiteral("project-issues")));
}

} // namespace
} // namespace project_pane_fixture
