/*
 * Drives the content view in a real offscreen window and checks how the rail, drawer, notices,
 * settings page and cards respond to size, stored defaults and model state. The fixture tests open
 * a model first and then show the window, because the view is built on that model and on the
 * fixture's defaults and navigation. Input reaches it through mouse and key events, navigation
 * calls or model calls. Queued events are then processed, or a condition is spun on, before
 * geometry is read. Two tests call the view's static size and title functions directly, so their
 * rules can be read as plain numbers.
 */
#include "WindowFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QAccessible>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

using namespace window_fixture;

namespace {

// Collects label texts at any depth below the widget, in child order. Visibility is judged
// relative to the window, so a label counts when nothing between it and the window is hidden, even
// if the window itself is not on screen.
QStringList labelTexts(QWidget *within)
{
    QStringList texts;
    for (QLabel *label : within->findChildren<QLabel *>())
        if (label->isVisibleTo(within->window())) texts << label->text();
    return texts;
}

} // namespace

TEST(ContentViewLayout, RailAndDrawerSizes)
{
    struct Case {
        double width;
        double stored;
        double shown;
    };
    // The rail is held between 180 and 360, and its upper end also shrinks with the window: the
    // cases fit the width less 681. At 980 that gives 299, so a stored 500 shows as 299 while a
    // stored 250 fits and stays. At 1041 it reaches 360, and 1200 gives no more than that.
    for (const Case &c : {Case{980, 500, 299}, Case{1041, 500, 360}, Case{1200, 500, 360}, Case{1280, 100, 180}, Case{980, 250, 250}})
        EXPECT_EQ(ContentView::shownRailWidth(c.stored, c.width), c.shown) << c.width << " " << c.stored;
    EXPECT_EQ(ContentView::largestRailWidth(980), 299);
    // 700 less 681 would leave 19, so the lower bound of 180 wins.
    EXPECT_EQ(ContentView::largestRailWidth(700), 180);
    EXPECT_EQ(ContentView::largestDrawerHeight(680), 400);
    EXPECT_EQ(ContentView::largestDrawerHeight(900), 620);
    // 500 less 280 is 220, which is below the floor of 260, so the floor is the answer.
    EXPECT_EQ(ContentView::largestDrawerHeight(500), 260);
    // A pane that needs more than 260 raises both ends; the stored height is shown within them.
    struct Drawer {
        double stored, height, lowest, shown;
    };
    // The height is first limited to the window less 280, then raised to what the pane needs, so
    // the pane's need wins when the two conflict. 540 in a window of 600 with a need of 430 is cut
    // to 320 and comes out as 430. 700 in 900 is cut to 620, which is already above 430.
    for (const Drawer &d : {Drawer{540, 900, 260, 540}, Drawer{540, 680, 260, 400}, Drawer{200, 900, 260, 260}, Drawer{540, 600, 430, 430},
                            Drawer{300, 900, 430, 430}, Drawer{700, 900, 430, 620}})
        EXPECT_EQ(ContentView::shownDrawerHeight(d.stored, d.height, d.lowest), d.shown) << d.stored << " " << d.height << " " << d.lowest;
    EXPECT_EQ(ContentView::largestDrawerHeight(600, 430), 430);
}

TEST_F(WindowTest, AStoredRailWidthShowsClampedAndStaysStored)
{
    openModel({});
    // Stored before the window is shown, since the view takes the defaults when it is constructed.
    defaults.set(QString::fromLatin1(ContentView::railWidthKey), 500.0);
    ContentView &view = showWindow(QSize(980, 680));
    ASSERT_EQ(view.width(), 980);
    EXPECT_EQ(view.rail()->width(), 299);
    EXPECT_EQ(view.shownRailWidth(), 299);
    // Clamping is for display and must not write back. Otherwise a visit to a narrow window would
    // lose the user's width, and the wider window below could not grow the rail to 360.
    EXPECT_EQ(defaults.doubleValue(QString::fromLatin1(ContentView::railWidthKey)), 500.0);
    window().resize(1200, 680);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.rail()->width(), 360);

    // Dragging stores what the divider reports, within 180 and the largest width.
    ResizeDivider *handle = view.railDivider()->handle();
    handle->setFocus(Qt::TabFocusReason);
    // The key moves the divider 24 from the width on screen, not from the stored one: 360 becomes
    // 336, where starting from 500 would give 476 and still show 360.
    QTest::keyClick(handle, Qt::Key_Left);
    QCoreApplication::processEvents();
    EXPECT_EQ(defaults.doubleValue(QString::fromLatin1(ContentView::railWidthKey)), 336.0);
    EXPECT_EQ(view.rail()->width(), 336);
}

TEST_F(WindowTest, WithoutAStoredWidthTheRailIs220)
{
    openModel({});
    ContentView &view = showWindow();
    // The default of 220 is applied without being stored, so the key stays absent until the user
    // moves the divider.
    EXPECT_FALSE(defaults.value(QString::fromLatin1(ContentView::railWidthKey)));
    EXPECT_EQ(view.rail()->width(), 220);
}

TEST_F(WindowTest, TheDrawerOpens540HighAndAtMostTheWindowLess280ButNeverBelowWhatItsPaneNeeds)
{
    openModel({});
    ContentView &view = showWindow(QSize(1280, 900));
    EXPECT_FALSE(view.drawer()->isVisible());
    view.header()->diagnosticsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(view.drawer()->isVisible());
    EXPECT_EQ(view.drawer()->height(), 540);

    window().resize(1280, 680);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.drawer()->height(), 400);
    window().resize(1280, 600);
    QCoreApplication::processEvents();
    // The window less 280 is 320 here, but the pane's own minimum takes over when it is larger.
    // That minimum depends on the laid-out pane, so it is asked of the view instead of being
    // written as a number.
    EXPECT_EQ(view.drawer()->height(), int(std::max(320.0, view.lowestDrawerHeight())));
    EXPECT_EQ(view.diagnosticsHeight(), 540); // kept as given

    // Diagnostics again closes it; History opens it on History.
    view.header()->diagnosticsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.drawer()->isVisible());
    view.header()->historyButton()->click();
    EXPECT_EQ(navigation.section(), WorkbenchSelection::history());
    EXPECT_TRUE(navigation.diagnosticsOpen());
}

// A project that cannot be added says so in view, also while the drawer takes most of the window and
// another notice stands above it.
TEST_F(WindowTest, TheNoticeOfAProjectThatIsNotThereIsInViewWhileTheDrawerIsOpen)
{
    const QString sample = sampleCopy(QStringLiteral("a"));
    // The first project ends up selected, so removing its folder affects the workspace being
    // shown. The second keeps the catalog from depending on that one folder.
    openModel({sample, sampleCopy(QStringLiteral("b"), QStringLiteral("Other"))});
    ContentView &view = showWindow(QSize(1400, 900));
    // The selected project's folder goes: the launch bar says so above the workspace.
    ASSERT_TRUE(QDir(base() + QStringLiteral("/a")).removeRecursively());
    // The model is told to look again, and the wait that follows ends once it lists the project as
    // missing.
    model->refreshProject();
    ASSERT_TRUE(spinUntil([&] { return model->missingProjects().contains(entry(sample).id); }));
    openDrawerOn(view, QStringLiteral("console-tab"));
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("workspace-scroll"));
    ASSERT_NE(scroll, nullptr);
    const QString nowhere = base() + QStringLiteral("/gone/App.xcodeproj");
    // The smaller size is the harder one: the drawer keeps its minimum height, so the scroll area
    // above it gets much less room.
    for (const QSize size : {QSize(1400, 900), QSize(900, 600)}) {
        SCOPED_TRACE(size.width());
        window().resize(size);
        QApplication::processEvents();
        // The previous round's notice has to be gone first. Otherwise the wait after adding the
        // project would be met by the old notice and the second size would prove nothing.
        model->dismissRunError();
        ASSERT_TRUE(spinUntil([&] { return view.errorNotice() == nullptr; }));
        model->addProject(QUrl::fromLocalFile(nowhere));
        ASSERT_TRUE(spinUntil([&] { return view.errorNotice() && view.errorNotice()->isVisible(); }));
        auto *notice = qobject_cast<OvNotice *>(view.errorNotice());
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->text(), QStringLiteral("Cannot add project: There is no project at ") + nowhere + QLatin1Char('.'));
        EXPECT_TRUE(view.drawer()->isVisible());
        // A notice taller than the viewport could never be wholly in view, so this separates a
        // lack of room from a failure to scroll.
        ASSERT_LE(notice->height(), scroll->viewport()->height()) << "room for it";
        // Compares the part left after clipping with the notice's full rectangle, both in window
        // coordinates. It is spun on because the notice may come into view some event turns after
        // it appears.
        EXPECT_TRUE(spinUntil([&] {
            return orvane::testing::partInView(notice) == QRect(notice->mapTo(notice->window(), QPoint(0, 0)), notice->size());
        })) << "in view: " << orvane::testing::partInView(notice).height() << " of " << notice->height();
    }
}

TEST_F(WindowTest, TheDrawerSlidesInUnlessMotionIsReduced)
{
    openModel({});
    // The fixture starts with the last of these values true. It is turned off before the window is
    // shown so that opening the drawer animates.
    m_appearance.appearance().set(Appearance::Values{false, false, false});
    ContentView &view = showWindow();
    navigation.showDiagnostics(DiagnosticsSection::console);
    EXPECT_EQ(view.drawerAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(view.drawerAnimation()->duration(), 160);
    // Jumps to the end of the slide instead of waiting out the 160 ms, so the final height does
    // not depend on timing. For the default height of 820 the limit is 820 less 280, which is 540.
    view.drawerAnimation()->setCurrentTime(view.drawerAnimation()->duration());
    EXPECT_EQ(view.drawer()->height(), int(std::min(ContentView::initialDrawerHeight, ContentView::largestDrawerHeight(view.height()))));
}

TEST_F(WindowTest, WithoutAProjectTheFirstProjectStateShows)
{
    openModel({});
    ContentView &view = showWindow();
    EXPECT_TRUE(view.emptyState()->isVisible());
    EXPECT_FALSE(view.launchBarSlot()->isVisible());
    EXPECT_FALSE(view.runSummarySlot()->isVisible());
    EXPECT_TRUE(labelTexts(view.emptyState()).contains("Add your first project"));
    OvButton *add = view.findChild<OvButton *>(QStringLiteral("empty-add-project"));
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(add->isVisible());
    EXPECT_EQ(add->text(), "Add Project");
    EXPECT_EQ(view.header()->titleLabel()->accessibleName(), "Your workspace");
    EXPECT_EQ(view.header()->taglineLabel()->fullText(), "Build. Run. Keep the evidence.");
    EXPECT_EQ(view.header()->titleLabel()->toolTip(), "Orvane workspace");

    // In a window that controls another machine the button asks for a folder there.
    auto link = std::make_shared<RemoteWorkspaceLink>();
    // The link is marked as controlling before the model receives it, so the click below is
    // already handled as one for another machine.
    link->controlling = true;
    model->setRemoteLink(link);
    QTest::mouseClick(add, Qt::LeftButton);
    EXPECT_EQ(model->remoteDirectoryPrompt(), RemoteDirectoryPurpose::addProject);
    ASSERT_NE(view.hostFolderSheet(), nullptr);
    EXPECT_TRUE(view.hostFolderSheet()->isVisible());
    EXPECT_EQ(view.hostFolderSheet()->windowModality(), Qt::WindowModal);

    // The sheet asks the host for its home folder; cancelling clears the prompt and hands nothing on.
    EXPECT_EQ(link->actions, std::vector<RemoteWorkspaceAction>{RemoteWorkspaceAction::listDirectory(QString())});
    view.hostFolderSheet()->cancelButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->remoteDirectoryPrompt());
    // The count stays at one: cancelling adds no action after the first folder listing.
    EXPECT_EQ(link->actions.size(), 1u);

    // Choosing hands the project on for the purpose the sheet was opened for, then clears the prompt.
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_NE(view.hostFolderSheet(), nullptr);
    // Plays the host's answer by handing the model a listing, so the sheet has a project entry to
    // select.
    model->setRemoteDirectoryListing(RemoteDirectoryListing{
        QStringLiteral("/Users/me"), QStringLiteral("/Users"), {{QStringLiteral("App.xcodeproj"), QStringLiteral("/Users/me/App.xcodeproj"), true}}, std::nullopt, false});
    view.hostFolderSheet()->select(QStringLiteral("/Users/me/App.xcodeproj"));
    view.hostFolderSheet()->chooseButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->remoteDirectoryPrompt());
    // Three in total: the listing from the cancelled sheet, a new listing because the sheet was
    // opened again, and the chosen project.
    ASSERT_EQ(link->actions.size(), 3u);
    EXPECT_EQ(link->actions[1], RemoteWorkspaceAction::listDirectory(QString()));
    EXPECT_EQ(link->actions[2], RemoteWorkspaceAction::addProject(QStringLiteral("/Users/me/App.xcodeproj")));
}

TEST_F(WindowTest, QuittingDisablesEverythingAndShowsTheQuittingCard)
{
    openModel({});
    ContentView &view = showWindow();
    EXPECT_FALSE(view.quittingCard()->isVisible());
    // Finishing the model's tasks is what puts it into quitting. The fixture's teardown checks
    // that state and does not finish them a second time.
    testing_support::waitFor(model->finishOwnedTasks());
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.quittingCard()->isVisible());
    EXPECT_EQ(view.quittingHeadline()->text(), "Finishing up…");
    EXPECT_FALSE(view.pages()->isEnabled());
    EXPECT_FALSE(view.artifactCard()->isVisible());
    EXPECT_EQ(view.quittingCard()->width(), 280);
    EXPECT_EQ(view.quittingCard()->geometry().center().x(), view.rect().center().x());
}

TEST_F(WindowTest, TheHeaderSummarisesTheInspectedSample)
{
    // Opening the model waits until the selected project has been inspected, so the header can be
    // checked without another wait.
    openModel({sampleCopy(QStringLiteral("one"))});
    ContentView &view = showWindow();
    EXPECT_EQ(view.header()->titleLabel()->accessibleName(), "Sample");
    EXPECT_EQ(view.header()->titleLabel()->toolTip(), project(0).container.url.path());
    EXPECT_EQ(view.header()->taglineLabel()->fullText(), "1 target · Xcode project");
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_TRUE(view.launchBarSlot()->isVisibleTo(&window()));
}

TEST_F(WindowTest, InAVeryWideWindowTheColumnsContentKeepsAReadableWidthInTheMiddle)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    ContentView &view = showWindow(QSize(2560, 1440));
    QCoreApplication::processEvents();
    // The column is two parents above the header. Positions are mapped into it because the header
    // and the workbench slot have different parents and their own coordinates cannot be compared.
    QWidget *column = view.header()->parentWidget()->parentWidget();
    for (QWidget *part : {static_cast<QWidget *>(view.header()), view.launchBarSlot()->layout()->itemAt(0)->widget()}) {
        ASSERT_TRUE(part->isVisibleTo(&window()));
        // The one extra point here, and the two allowed for the centre below, absorb rounding when
        // the spare width is split between two sides.
        EXPECT_LE(part->width(), ContentView::readableColumnWidth + 1) << part->objectName().toStdString();
        const QRect shown(part->mapTo(column, QPoint(0, 0)), part->size());
        EXPECT_NEAR(shown.center().x(), column->width() / 2, 2) << part->objectName().toStdString();
    }
    // The drawer lines up with that column: its workbench as far outside the header as the column's
    // gutters, on both sides.
    navigation.setDiagnosticsOpen(true);
    // The reveal must reach 1 before measuring, since a partly opened drawer has not reached its
    // final geometry.
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 1; }));
    QCoreApplication::processEvents();
    const QRect header(view.header()->mapTo(column, QPoint(0, 0)), view.header()->size());
    const QRect drawer(view.workbenchSlot()->mapTo(column, QPoint(0, 0)), view.workbenchSlot()->size());
    EXPECT_EQ(drawer.left(), header.left() - 24);
    EXPECT_EQ(drawer.right(), header.right() + 24);
    // A window of ordinary width keeps the 24-point sides, and the drawer the column's whole width.
    window().resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.header()->mapTo(column, QPoint(0, 0)).x(), 24);
    EXPECT_EQ(view.workbenchSlot()->mapTo(column, QPoint(0, 0)).x(), 0);
    EXPECT_EQ(view.workbenchSlot()->width(), column->width());
    EXPECT_EQ(ContentView::columnInset(900), 24);
    // 400 on each side of 2000 leaves 1200 in the middle. At 900 there is no spare width to share
    // out, so the ordinary 24 remains.
    EXPECT_EQ(ContentView::columnInset(2000), 400);
}

TEST_F(WindowTest, SettingsReplaceTheWorkspaceWhichLeavesTheAccessibilityTree)
{
    openModel({});
    ContentView &view = showWindow();
    // The drawer is opened before the settings so the test can show that it survives beneath them
    // and returns with the workspace.
    navigation.showDiagnostics(DiagnosticsSection::history);
    QCoreApplication::processEvents();
    navigation.setSettingsOpen(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.pages()->currentWidget(), view.settingsView());
    EXPECT_FALSE(view.workspacePage()->isVisible());
    QAccessibleInterface *workspace = QAccessible::queryAccessibleInterface(view.workspacePage());
    ASSERT_NE(workspace, nullptr);
    // The page still has an accessibility interface while hidden. It is the invisible state that
    // tells assistive tools to pass over it.
    EXPECT_TRUE(workspace->state().invisible);
    EXPECT_TRUE(navigation.diagnosticsOpen()); // kept beneath
    view.settingsView()->backButton()->click();
    EXPECT_FALSE(navigation.settingsOpen());
    EXPECT_TRUE(view.workspacePage()->isVisible());
    EXPECT_TRUE(view.drawer()->isVisible());
}

TEST_F(WindowTest, ARunWhoseBuildFailsOpensTheConsoleOnceAndItsOwnMessageShowsNoNotice)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    ContentView &view = showWindow();
    // Set before the run starts, so the build command exits with 65 and writes its error to
    // stderr.
    m_developer.setScenario({{"xcodebuild build", {{"exitStatus", 65}, {"stderr", "error: the build broke\n"}}}});
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    EXPECT_FALSE(navigation.diagnosticsOpen());
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_EQ(model->selectedSessionID(), model->activeSessionID());
    // Nothing is left pending: the failure's call for attention was used up when it opened the
    // console, so it cannot open the drawer again later.
    EXPECT_FALSE(navigation.pendingAttentionID());

    // The failure shows once, as the run's message names the run; an error that is the active run's own
    // message is not repeated as a notice.
    ASSERT_TRUE(model->runMessage());
    const QString container = project(0).container.id();
    // Records the run's own message as an error for the same project. The model does hold it, as
    // the next check shows, yet the view leaves it out because the texts are equal.
    model->recordRunError(*model->runMessage(), container);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->errorMessage(), model->runMessage());
    EXPECT_EQ(view.errorNotice(), nullptr);
    EXPECT_FALSE(ContentView::shownError(*model));
    // A different text for the same project does get a notice, which shows that the message is
    // compared and errors are not simply suppressed after a failed run.
    model->recordRunError(QStringLiteral("Something else failed."), container);
    QCoreApplication::processEvents();
    ASSERT_NE(view.errorNotice(), nullptr);
    model->dismissRunError();
    QCoreApplication::processEvents();

    // Closed by the user, it stays closed for that run.
    view.header()->diagnosticsButton()->click();
    // Follows the same failed run again, as a later model change would. The run has already opened
    // the drawer once, so the user's choice to close it stands.
    navigation.followRun(*model);
    QCoreApplication::processEvents();
    EXPECT_FALSE(navigation.diagnosticsOpen());

    // "Copy Log Path" with the drawer closed copies the active run's path; its card names the target.
    const QString run = *model->activeSessionID();
    navigation.copyLogPath(*model);
    ASSERT_TRUE(spinUntil([&] { return model->artifactFeedback().has_value(); }));
    EXPECT_EQ(model->artifactFeedback()->sessionID, run);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.artifactCard()->isVisible());
    EXPECT_EQ(view.artifactTitleLabel()->text(), ContentView::artifactTitle(*model, run));
    // QRect's right edge is inclusive, hence the extra 1 beside the margin of 16. In a view 1280
    // wide the card's right edge is 1263, and at 420 wide its left edge is 844.
    EXPECT_EQ(view.artifactCard()->geometry().right(), view.width() - 16 - 1);
    EXPECT_EQ(view.artifactCard()->width(), 420);
}

TEST_F(WindowTest, AnArtifactCardForAnUnknownRunIsTitledByTheRunsIdentifier)
{
    openModel({});
    // No session matches, so the title falls back to the first eight characters of the identifier.
    // One shorter than that, such as the next, is used whole.
    EXPECT_EQ(ContentView::artifactTitle(*model, QStringLiteral("0123456789abcdef")), "Run 01234567");
    EXPECT_EQ(ContentView::artifactTitle(*model, QStringLiteral("abc")), "Run abc");
}
