/*
 * Checks the small marks for a project's run and terminals, then the notices a window shows. The
 * mark tests build each widget directly from a status or a list of tabs and compare its texts, so
 * they need no model or window. The notice tests work through the fixture's model and a shown
 * ContentView: a notice is set on the model or the view, the event loop turns where the model is
 * the source, and the banner is read again. Dismissing goes the other way, from the button back
 * into the model.
 */
#include "WindowFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Window/RailIndicators.h"
#include "Orvane/Window/WorkspaceHeader.h"

using namespace window_fixture;

TEST(RailIndicators, RunStateTextsDotsAndLabels)
{
    // The tips join tab titles by the rules of the default locale, so US English is set to get "B,
    // A, and B" with its last comma on whatever machine runs this. The last line of the test puts
    // the C locale back for the tests that follow.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const OvTheme theme;
    const DebugStop fault{QStringLiteral("exception"), QStringLiteral("EXC_BAD_ACCESS"), 1, true, std::nullopt};
    const DebugStop breakpoint{QStringLiteral("breakpoint"), QStringLiteral("Breakpoint 1"), 1, false, std::nullopt};
    struct Case {
        AppRunState state;
        std::optional<DebugStop> stop;
        const char *text;
        bool faultDot;
    };
    // The fault dot needs both a paused state and a stop marked as a fault. A running app that
    // still carries the earlier fault stays "Running" with the success colour, and a breakpoint
    // reads plain "Paused". Idle, exited and failed have no wording of their own here and fall
    // back to "Preparing".
    const std::vector<Case> cases = {
        {AppRunState::building, std::nullopt, "Building", false},   {AppRunState::installing, std::nullopt, "Installing", false},
        {AppRunState::attaching, std::nullopt, "Attaching", false}, {AppRunState::running, fault, "Running", false},
        {AppRunState::paused, fault, "Stopped at a fault", true},   {AppRunState::paused, breakpoint, "Paused", false},
        {AppRunState::paused, std::nullopt, "Paused", false},       {AppRunState::stopping, std::nullopt, "Stopping", false},
        {AppRunState::idle, std::nullopt, "Preparing", false},      {AppRunState::exited, std::nullopt, "Preparing", false},
        {AppRunState::failed, std::nullopt, "Preparing", false},
    };
    for (const Case &c : cases) {
        AppRunStatus status;
        status.label = QStringLiteral("Sample • My Mac");
        status.state = c.state;
        status.stop = c.stop;
        ProjectRunIndicator indicator(status, theme);
        EXPECT_EQ(indicator.toolTip(), QString::fromUtf8(c.text) + " · Sample • My Mac");
        EXPECT_EQ(indicator.accessibleName(), QStringLiteral("Active run, ") + QString::fromUtf8(c.text));
        EXPECT_EQ(indicator.dotColor(), c.faultDot ? theme.fault() : theme.success()) << c.text;
        EXPECT_EQ(indicator.size(), QSize(20, 20));
        EXPECT_EQ(indicator.objectName(), "project-active-run");
    }

    const auto tab = [](const char *title) {
        ProjectTerminal t;
        t.title = QString::fromUtf8(title);
        return t;
    };
    EXPECT_EQ(ProjectTerminalAttention({tab("A")}, theme).toolTip(), "A needs your attention");
    EXPECT_EQ(ProjectTerminalAttention({tab("A"), tab("B")}, theme).toolTip(), "A and B need your attention");
    EXPECT_EQ(ProjectTerminalWorking({tab("A"), tab("B")}, theme).toolTip(), "A and B are working");
    // Titles keep the order and the repeats of the list they come from: B, A, B is neither sorted
    // nor reduced to two names.
    EXPECT_EQ(ProjectTerminalWorking({tab("B"), tab("A"), tab("B")}, theme).accessibleName(), "Terminal working, B, A, and B");
    QLocale::setDefault(QLocale::c());
}

TEST_F(WindowTest, TheBannerShowsTheRemoteNoticeOverTheLaunchNotice)
{
    openModel({});
    ContentView &view = showWindow();
    // The last field is the optional file link. Without it the notice has no action button, though
    // it can still be dismissed; the same notice is set again below with a URL to get the button.
    model->setLaunchNotice(AppNotice{QStringLiteral("Moved your data."), false, true, std::nullopt});
    QCoreApplication::processEvents();
    auto *notice = qobject_cast<OvNotice *>(view.banner()->notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), "launch-notice");
    EXPECT_EQ(notice->actionButton(), nullptr);
    ASSERT_NE(notice->dismissButton(), nullptr);

    model->setLaunchNotice(AppNotice{QStringLiteral("Moved your data."), false, true, QUrl::fromLocalFile(base())});
    QCoreApplication::processEvents();
    // The pointer is fetched again after each change, since the banner may have replaced the
    // widget that the old one pointed to.
    notice = qobject_cast<OvNotice *>(view.banner()->notice());
    ASSERT_NE(notice->actionButton(), nullptr);
    EXPECT_EQ(notice->actionButton()->text(), "Show in File Manager");

    int pressed = 0;
    // No event loop turn follows this call, so the banner has to change within setRemoteNotice
    // itself. The launch notice stays in the model behind it.
    view.setRemoteNotice(RemoteLaunchNotice::current(QStringLiteral("Studio"), std::nullopt), [&pressed] { ++pressed; });
    notice = qobject_cast<OvNotice *>(view.banner()->notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), "remote-session-notice");
    EXPECT_EQ(notice->text(), "Projects, builds, terminals, and Git are running on Studio.");
    // A remote session is a state and not a message, so its notice offers the action but no way to
    // dismiss it.
    EXPECT_EQ(notice->dismissButton(), nullptr);
    notice->actionButton()->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_TRUE(view.header()->remoteBadge()->isVisible());
    EXPECT_EQ(view.header()->remoteBadge()->text(), "Studio");

    // Ending the remote session brings the launch notice back without setting it again, which
    // shows that it was covered and not dropped.
    view.setRemoteNotice(std::nullopt, {});
    notice = qobject_cast<OvNotice *>(view.banner()->notice());
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->objectName(), "launch-notice");
    EXPECT_FALSE(view.header()->remoteBadge()->isVisible());
    // The click clears the model's notice at once; the banner follows on the next turn of the
    // event loop, hence the order of the two checks.
    notice->dismissButton()->click();
    EXPECT_FALSE(model->launchNotice());
    QCoreApplication::processEvents();
    EXPECT_EQ(view.banner()->notice(), nullptr);
}

TEST_F(WindowTest, AnErrorShowsAsAFaultNoticeUntilDismissed)
{
    openModel({sampleCopy(QStringLiteral("a"))});
    ContentView &view = showWindow();
    model->recordRunError(QStringLiteral("The build failed."), project(0).container.id());
    QCoreApplication::processEvents();
    auto *notice = qobject_cast<OvNotice *>(view.errorNotice());
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->fault());
    EXPECT_EQ(notice->text(), "The build failed.");
    // The error lives in the model and the notice mirrors it, so a dismissal has to empty both:
    // the message first, then the widget after a turn.
    notice->dismissButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(view.errorNotice(), nullptr);
}
