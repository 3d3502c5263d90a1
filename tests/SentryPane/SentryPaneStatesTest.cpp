// The Crashes pane's toolbar block over the sign-in progress and the connect prompt, the sign-in from the
// connect button to the finished connection, and the link prompt opening the link manager.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/SentryPane/SentryLinkManager.h"
#include "Orvane/SentryPane/SentrySignInProgress.h"
#include "Orvane/SentryPane/SentryToolbar.h"
#include "Orvane/Settings/SentrySettingsSection.h"

#include "SentryPaneBench.h"

#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

using namespace sentry_pane_bench;

namespace sentry_pane_states {

class SentryPaneStates : public SentryPaneBenchTest {
protected:
    bool toolbarShown() const { return pane->toolbar() && pane->toolbar()->isVisibleTo(pane); }
    SentrySignInProgress *progress() const { return child<SentrySignInProgress>(QStringLiteral("crashes-signing-in")); }
};

} // namespace sentry_pane_states

using sentry_pane_states::SentryPaneStates;

TEST_F(SentryPaneStates, WithLinksTheToolbarStandsAboveTheConnectPromptAndTheSignInUntilItFinishes)
{
    AppSentry &sentry = openSentry(true, false);
    sentry.setLinks({named("11", "gamma-10", "Gamma 10")}, project());
    bench.settle();
    bench.restore();
    *bench.followPages = false; // the browser is the test's
    showPane();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-connect")); // disconnected with links
    EXPECT_TRUE(toolbarShown());
    ASSERT_TRUE(pane->toolbar()->scopeButton()->text().startsWith(QStringLiteral("Projects: All linked (1)")));

    *saveGate = false;
    child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton()->click();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Approve Orvane in your browser"));
    EXPECT_EQ(progress()->detailLabel()->text(), QStringLiteral("Opening Sentry in your default browser\u2026")) << "no page yet";
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.opened->size() == 1; }));
    EXPECT_EQ(progress()->detailLabel()->text(),
              QStringLiteral("Sentry opened in your default browser. Confirm access there, then return to Orvane."));
    EXPECT_TRUE(progress()->reopenButton()->isEnabled());
    EXPECT_TRUE(progress()->cancelButton()->isEnabled());
    progress()->reopenButton()->click();
    ASSERT_EQ(bench.opened->size(), 2);
    EXPECT_EQ(bench.opened->at(1), bench.opened->at(0));

    bench.routed().open(bench.opened->last()); // the user approves in the browser; the save is held
    ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().phase == SentrySignIn::Phase::finishing; }));
    EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Finishing the Sentry connection…"));
    EXPECT_FALSE(progress()->reopenButton()->isEnabled());
    EXPECT_FALSE(progress()->cancelButton()->isEnabled());
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));

    *saveGate = true;
    bench.settle();
    EXPECT_EQ(sentry.signIn(), SentrySignIn::idle());
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-list-detail"));
}

TEST_F(SentryPaneStates, CancelEndsTheSignInAndTheConnectPromptReturns)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    *bench.followPages = false;
    showPane();
    EXPECT_FALSE(toolbarShown()); // no links
    sentry.connect();
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.opened->size() == 1; }));
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
    child<OvButton>(QStringLiteral("crashes-cancel-connect"))->click();
    bench.settle();
    EXPECT_EQ(sentry.signIn(), SentrySignIn::idle());
    EXPECT_EQ(sentry.notice(), std::nullopt);
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-connect"));
}

// A desktop that opens no browser is said so at once, with the page's link to copy, in the pane and in the
// settings: nothing waits for the browser's time-out to tell. Opened by hand, the link finishes the sign-in.
TEST_F(SentryPaneStates, ARefusedBrowserIsSaidAtOnceWithTheLinkToCopy)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    *bench.refusePages = true;
    showPane();
    auto *settings = new SentrySettingsSection(sentry, [](const QUrl &) { return true; });
    const std::unique_ptr<QWidget> settingsPage = orvane::testing::showOnPage(settings, QSize(760, 700));

    child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton()->click();
    ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().refused; }));
    ASSERT_EQ(bench.opened->size(), 1);
    EXPECT_EQ(sentry.signIn(), SentrySignIn::waiting(bench.opened->first(), true));
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
    // Refused reads as refused: what to do now, and nothing turning as if something were under way.
    EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Open the link in your browser"));
    EXPECT_FALSE(progress()->progressMark()->isVisibleTo(pane));
    EXPECT_FALSE(settings->signInMark()->isVisibleTo(settings));
    EXPECT_EQ(progress()->detailLabel()->text(),
              QStringLiteral("Your browser could not be opened. Copy the link, open it in your browser and confirm access there, then return to Orvane."));
    EXPECT_EQ(progress()->detailLabel()->height(), progress()->detailLabel()->heightForWidth(progress()->detailLabel()->width())) << "every line shown";
    ASSERT_TRUE(progress()->copyLinkButton()->isVisibleTo(pane));
    EXPECT_EQ(progress()->copyLinkButton()->text(), QStringLiteral("Copy Link"));
    EXPECT_EQ(settings->signInText()->text(), QStringLiteral("Your browser could not be opened. Copy the link and approve access there."));
    ASSERT_TRUE(settings->copyLinkButton()->isVisibleTo(settings));

    for (OvButton *copy : {progress()->copyLinkButton(), settings->copyLinkButton()}) {
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(copy, Qt::LeftButton);
        EXPECT_EQ(QUrl(QGuiApplication::clipboard()->text()), bench.opened->first()) << copy->objectName().toStdString();
    }

    // Refused again, it stays said; taken, the usual words come back and the link is no longer offered.
    progress()->reopenButton()->click();
    EXPECT_TRUE(sentry.signIn().refused);
    *bench.refusePages = false;
    *bench.followPages = false;
    progress()->reopenButton()->click();
    EXPECT_FALSE(sentry.signIn().refused);
    EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Approve Orvane in your browser"));
    EXPECT_TRUE(progress()->progressMark()->isVisibleTo(pane));
    EXPECT_TRUE(settings->signInMark()->isVisibleTo(settings));
    EXPECT_EQ(progress()->detailLabel()->text(), QStringLiteral("Sentry opened in your default browser. Confirm access there, then return to Orvane."));
    EXPECT_FALSE(progress()->copyLinkButton()->isVisibleTo(pane));
    EXPECT_EQ(settings->signInText()->text(), QStringLiteral("Approve Orvane in your browser."));
    EXPECT_FALSE(settings->copyLinkButton()->isVisibleTo(settings));

    // The link the user copied, opened by hand, finishes the sign-in.
    bench.routed().open(QUrl(QGuiApplication::clipboard()->text()));
    bench.settle();
    EXPECT_TRUE(sentry.isConnected());
    EXPECT_EQ(sentry.notice(), std::nullopt);
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-choose-project"));
}

// With the application's own opener on a desktop without a browser handler: xdg-open starts and ends
// with "no handler" (or there is no xdg-open at all). The pane and the settings say the browser could not
// be opened and offer the link as soon as that is known; a handler that takes the page again clears it.
TEST_F(SentryPaneStates, XdgOpenWithoutAHandlerIsSaidAsARefusedBrowser)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    *bench.desktopPages = true;
    showPane();
    auto *settings = new SentrySettingsSection(sentry, platform::desktopOpener());
    const std::unique_ptr<QWidget> settingsPage = orvane::testing::showOnPage(settings, QSize(760, 700));
    const auto saysRefused = [&] {
        EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
        EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Open the link in your browser"));
        EXPECT_EQ(progress()->detailLabel()->text(), SentrySignInProgress::refusedText());
        EXPECT_FALSE(progress()->progressMark()->isVisibleTo(pane));
        EXPECT_TRUE(progress()->copyLinkButton()->isVisibleTo(pane));
        EXPECT_EQ(settings->signInText()->text(), QStringLiteral("Your browser could not be opened. Copy the link and approve access there."));
        EXPECT_FALSE(settings->signInMark()->isVisibleTo(settings));
        EXPECT_TRUE(settings->copyLinkButton()->isVisibleTo(settings));
    };

    {
        const testing_support::XdgOpenStandIn xdgOpen(3);
        child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().refused; }));
        ASSERT_EQ(bench.opened->size(), 1);
        EXPECT_EQ(xdgOpen.addresses(), QStringList{bench.opened->first().toString(QUrl::FullyEncoded)});
        EXPECT_EQ(sentry.signIn(), SentrySignIn::waiting(bench.opened->first(), true));
        saysRefused();
    }
    {
        // A handler that takes the page: the usual words come back once xdg-open has ended.
        const testing_support::XdgOpenStandIn xdgOpen(0);
        progress()->reopenButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !sentry.signIn().refused; }));
        EXPECT_EQ(xdgOpen.addresses().size(), 1);
        EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Approve Orvane in your browser"));
        EXPECT_TRUE(progress()->progressMark()->isVisibleTo(pane));
        EXPECT_FALSE(progress()->copyLinkButton()->isVisibleTo(pane));
    }
    {
        const testing_support::XdgOpenStandIn none(std::nullopt);
        progress()->reopenButton()->click();
        EXPECT_TRUE(sentry.signIn().refused) << "no xdg-open: refused before the click returns";
        saysRefused();
    }
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(progress()->copyLinkButton(), Qt::LeftButton);
    EXPECT_EQ(QUrl(QGuiApplication::clipboard()->text()), bench.opened->first());
    EXPECT_EQ(sentry.signIn().phase, SentrySignIn::Phase::waiting) << "the sign-in still takes the link opened by hand";
}

// xdg-open starts before it knows whether a browser takes the page, and may still end with "no handler":
// until it has ended, the pane and the settings say the browser is opening, neither that it opened nor
// that it could not; then they say which.
TEST_F(SentryPaneStates, TheBrowserIsOpeningUntilXdgOpenHasEnded)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    *bench.desktopPages = true;
    showPane();
    auto *settings = new SentrySettingsSection(sentry, platform::desktopOpener());
    const std::unique_ptr<QWidget> settingsPage = orvane::testing::showOnPage(settings, QSize(760, 700));
    const struct {
        const char *name;
        int status;
        QString detail;
        QString setting;
    } cases[] = {
        {"a browser takes it", 0, SentrySignInProgress::openedText(), QStringLiteral("Approve Orvane in your browser.")},
        {"no handler", 3, SentrySignInProgress::refusedText(), QStringLiteral("Your browser could not be opened. Copy the link and approve access there.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::XdgOpenStandIn xdgOpen(c.status, true);
        if (sentry.signIn().phase == SentrySignIn::Phase::idle) child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton()->click();
        else progress()->reopenButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return xdgOpen.addresses().size() == 1; }));
        QCoreApplication::processEvents();
        EXPECT_TRUE(sentry.signIn().opening);
        EXPECT_EQ(progress()->titleLabel()->text(), QStringLiteral("Approve Orvane in your browser"));
        EXPECT_EQ(progress()->detailLabel()->text(), QStringLiteral("Opening Sentry in your default browser\u2026"));
        EXPECT_TRUE(progress()->progressMark()->isVisibleTo(pane));
        EXPECT_FALSE(progress()->copyLinkButton()->isVisibleTo(pane));
        EXPECT_EQ(settings->signInText()->text(), QStringLiteral("Opening your browser\u2026"));
        EXPECT_TRUE(settings->signInMark()->isVisibleTo(settings));

        xdgOpen.release();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !sentry.signIn().opening; }));
        EXPECT_EQ(sentry.signIn().refused, c.status != 0);
        EXPECT_EQ(progress()->detailLabel()->text(), c.detail);
        EXPECT_EQ(settings->signInText()->text(), c.setting);
        EXPECT_EQ(progress()->copyLinkButton()->isVisibleTo(pane), c.status != 0);
    }
    EXPECT_EQ(sentry.signIn().phase, SentrySignIn::Phase::waiting);
}

TEST_F(SentryPaneStates, ChooseSentryProjectsOpensTheLinkManagerAndSavingShowsTheList)
{
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    showPane();
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-choose-project"));
    child<OvEmptyState>(QStringLiteral("crashes-choose-project"))->actionButton()->click();
    SentryLinkManager *manager = pane->linkManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->windowModality(), Qt::WindowModal);
    EXPECT_EQ(manager->size(), QSize(560, 500));
    EXPECT_EQ(manager->project().id, project());
    bench.settle();
    QCheckBox *gamma = manager->findChild<QCheckBox *>(QStringLiteral("crashes-link-1/11"));
    ASSERT_NE(gamma, nullptr);
    gamma->click();
    manager->saveButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane->linkManager(), nullptr);
    bench.settle();
    EXPECT_EQ(sentry.links(project()).size(), 1);
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-list-detail"));
    ASSERT_TRUE(toolbarShown());

    // The toolbar's footer opens it again, with the saved link on.
    pane->toolbar()->manageButton()->click();
    ASSERT_NE(pane->linkManager(), nullptr);
    EXPECT_EQ(pane->linkManager()->draft(), sentry.links(project()));
    pane->linkManager()->cancelButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(pane->linkManager(), nullptr);
}

TEST_F(SentryPaneStates, ANewPaneForAnotherSelectionClosesTheOpenLinkManager)
{
    openSentry(true, true);
    bench.restore();
    showPane();
    pane->manageProjects();
    const QPointer<SentryLinkManager> manager = pane->linkManager();
    ASSERT_TRUE(manager);
    showPane(); // the drawer makes a new pane for the next selection
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(manager);
    EXPECT_EQ(pane->linkManager(), nullptr);
}
