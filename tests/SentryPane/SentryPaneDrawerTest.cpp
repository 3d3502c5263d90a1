// The Crashes pane in the drawer of the real main window, 900×600 with the drawer at its default height:
// under two notices the Connect button, and then the list's status filter, are reached in the pane's one
// scroll area, and the filter keeps its height.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/SentryPane/SentryIssueList.h"
#include "Orvane/SentryPane/SentrySignInProgress.h"

#include "SentryPaneBench.h"

#include <QtWidgets/QScrollBar>

using namespace sentry_pane_bench;
using window_fixture::wholly;

namespace sentry_pane_drawer {

class SentryPaneDrawer : public SentryPaneBenchTest {
protected:
};

} // namespace sentry_pane_drawer

using sentry_pane_drawer::SentryPaneDrawer;

TEST_F(SentryPaneDrawer, InA900By600WindowBothNoticesTheConnectButtonAndTheFilterAreReachedInTheOneScrollArea)
{
    AppSentry &sentry = linkedSentry();
    ContentView &view = showInDrawer(QSize(900, 600));
    ASSERT_NE(pane, nullptr);
    twoNotices(sentry);
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-connect"));
    ASSERT_GE(shownNotices(pane).size(), 2);
    EXPECT_EQ(view.drawer()->height(), int(view.shownDrawerHeight())) << "the pane leaves the drawer its default height";
    EXPECT_TRUE(wholly(view.drawer()));
    EXPECT_TRUE(wholly(pane)) << "pane " << pane->height() << " in a drawer " << view.drawer()->height();
    RecordProperty("paneHeight", pane->height());

    QScrollArea *scroll = pane->scrollArea();
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the notices and the prompt are more than the drawer holds";
    for (QWidget *notice : shownNotices(pane)) EXPECT_TRUE(reachableIn(scroll, notice)) << notice->objectName().toStdString();
    OvButton *connect = child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton();
    EXPECT_TRUE(reachableIn(scroll, connect));

    QTest::mouseClick(connect, Qt::LeftButton);
    bench.settle();
    ASSERT_TRUE(sentry.isConnected());
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-list-detail"));
    twoNotices(sentry);
    ASSERT_GE(shownNotices(pane).size(), 2);
    EXPECT_EQ(view.drawer()->height(), int(view.shownDrawerHeight()));
    EXPECT_TRUE(wholly(pane));
    OvSegmentedControl *filter = pane->issueList()->statusFilter();
    EXPECT_EQ(filter->height(), filter->sizeHint().height()) << "the filter at its full height";
    EXPECT_GE(child(QStringLiteral("crashes-list-detail"))->height(), SentryPane::listDetailMinimumHeight);
    for (QWidget *notice : shownNotices(pane)) EXPECT_TRUE(reachableIn(scroll, notice)) << notice->objectName().toStdString();
    EXPECT_TRUE(reachableIn(scroll, filter));
    EXPECT_EQ(filter->height(), filter->sizeHint().height());
}

// A desktop that opens no browser, with notices above the sign-in: the pane scrolls its Copy Link into
// view as the refusal comes, so the drawer offers it without the user looking for it.
TEST_F(SentryPaneDrawer, InA900By600WindowARefusedBrowsersCopyLinkComesIntoView)
{
    AppSentry &sentry = linkedSentry();
    showInDrawer(QSize(900, 600));
    ASSERT_NE(pane, nullptr);
    twoNotices(sentry);
    *bench.refusePages = true;
    QTest::mouseClick(child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().refused; }));
    auto *progress = child<SentrySignInProgress>(QStringLiteral("crashes-signing-in"));
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
    EXPECT_GT(pane->scrollArea()->verticalScrollBar()->maximum(), 0) << "the drawer is too short for the notices and the page";
    QWidget *copy = progress->copyLinkButton();
    EXPECT_TRUE(testing_support::spinUntil([&] { return copy->isVisible() && copy->visibleRegion().boundingRect() == copy->rect(); }, 500))
        << "Copy Link at " << copy->mapTo(pane->scrollArea()->viewport(), QPoint()).y() << " in a viewport " << pane->scrollArea()->viewport()->height()
        << " high";
    EXPECT_EQ(progress->titleLabel()->text(), QStringLiteral("Open the link in your browser"));
}
