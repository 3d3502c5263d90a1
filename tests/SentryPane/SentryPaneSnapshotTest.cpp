// Pictures of the Crashes pane's states for a person to look at, written only when
// ORVANE_UI_SNAPSHOT_DIR names a folder (run under a virtual X server with QT_QPA_PLATFORM=xcb).
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/SentryPane/SentryLinkManager.h"

#include "SentryPaneBench.h"

#include <QtGui/QScreen>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

using namespace sentry_pane_bench;

namespace sentry_pane_snapshots {

// The pane's scroll area scrolled so the list and detail page starts at its top.
void scrollToList(SentryPane *pane)
{
    QWidget *list = pane->findChild<QWidget *>(QStringLiteral("crashes-list-detail"));
    pane->scrollArea()->verticalScrollBar()->setValue(list->mapTo(pane->scrollArea()->widget(), QPoint()).y());
}

class SentryPaneSnapshots : public SentryPaneBenchTest {
protected:
    // Every size and appearance of one state, the screen grabbed with the pane's window at its corner.
    // `arrange` runs just before each picture.
    void shoot(const QString &state, const QList<QSize> &sizes = {QSize(1400, 900), QSize(900, 600)}, const std::function<void()> &arrange = {})
    {
        const QString target = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
        QDir().mkpath(target);
        for (const QSize size : sizes)
            for (const bool dark : {false, true}) {
                m_appearance.appearance().set(Appearance::Values{dark, false, true});
                host->move(0, 0);
                host->resize(size);
                if (SentryLinkManager *manager = pane->linkManager())
                    manager->move((size.width() - manager->width()) / 2, (size.height() - manager->height()) / 2);
                for (int i = 0; i < 20; ++i) {
                    QCoreApplication::processEvents();
                    QThread::msleep(10);
                }
                if (arrange) {
                    arrange();
                    for (int i = 0; i < 10; ++i) {
                        QCoreApplication::processEvents();
                        QThread::msleep(10);
                    }
                }
                const QString path = QStringLiteral("%1/crashes-%2-%3-%4x%5.png")
                                         .arg(target, state, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                         .arg(size.width())
                                         .arg(size.height());
                EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, size.width(), size.height()).save(path)) << path.toStdString();
            }
    }
    // The main window, light and dark, with the pane in its drawer; `arrange` runs just before each picture.
    void shootWindow(const QString &state, const std::function<void()> &arrange = {})
    {
        const QString target = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
        QDir().mkpath(target);
        for (const bool dark : {false, true}) {
            m_appearance.appearance().set(Appearance::Values{dark, false, true});
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(10);
            }
            if (arrange) arrange();
            settleLayouts();
            const QString path = QStringLiteral("%1/crashes-window-%2-%3-%4x%5.png")
                                     .arg(target, state, dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                     .arg(window().width())
                                     .arg(window().height());
            EXPECT_TRUE(window().grab().save(path)) << path.toStdString();
        }
    }
};

} // namespace sentry_pane_snapshots

using sentry_pane_snapshots::SentryPaneSnapshots;

TEST_F(SentryPaneSnapshots, ConnectSignInLinkManagerAndList)
{
    if (qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR").isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    applyDesignStyle(*qApp);
    bench.scan = [](QString) {
        return QList<SentryDSNMatch>{SentryDSNMatch{SentryDSN(QStringLiteral("abc"), QStringLiteral("o1.ingest.sentry.io"), QStringLiteral("11")),
                                                    QStringLiteral("Sources/App/AppDelegate.swift")}};
    };
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    *bench.followPages = false;
    showPane();
    shoot(QStringLiteral("connect"));

    // A desktop without a browser first, then one that opens the page.
    *bench.refusePages = true;
    sentry.connect();
    ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().refused; }));
    shoot(QStringLiteral("sign-in-refused"));
    *bench.refusePages = false;
    sentry.reopenSignInPage();
    ASSERT_FALSE(sentry.signIn().refused);
    shoot(QStringLiteral("sign-in"));
    bench.routed().open(bench.opened->last());
    bench.settle();

    pane->manageProjects();
    bench.settle();
    shoot(QStringLiteral("link-manager"));
    pane->linkManager()->findChild<QCheckBox *>(QStringLiteral("crashes-link-1/13"))->click();
    pane->linkManager()->findChild<QCheckBox *>(QStringLiteral("crashes-link-suggestion"))->click();
    pane->linkManager()->saveButton()->click();
    bench.settle();
    ASSERT_FALSE(sentry.state(project()).issues.isEmpty());
    sentry.selectIssue(sentry.state(project()).issues.first().id(), project());
    bench.settle();
    shoot(QStringLiteral("list"));

    // Two notices above the list: the connection's and the list's.
    sentry.setNotice(QStringLiteral("Sentry access was not approved."));
    sentry.updateState(project(), [](SentryProjectState &s) { s.issue = QStringLiteral("Sentry did not answer in time."); });
    bench.settle();
    shoot(QStringLiteral("two-notices"));
}

// The connect prompt and then the list under two notices, in the pane at a 900×600 window's size and at
// the height the drawer has in such a window; the list empty once no project could be checked.
TEST_F(SentryPaneSnapshots, TwoNoticesAboveTheConnectPromptAndTheList)
{
    if (qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR").isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    applyDesignStyle(*qApp);
    AppSentry &sentry = linkedSentry();
    showPane();
    twoNotices(sentry);
    const QList<QSize> sizes{QSize(900, 600), QSize(900, 290)};
    shoot(QStringLiteral("connect-two-notices"), sizes);

    sentry.addConnection(bench.signIn(sentry_model::user("42", "ada@example.test")));
    bench.settle();
    twoNotices(sentry);
    shoot(QStringLiteral("list-two-notices"), sizes);
    // The short drawer scrolled to the list: the filter whole above the rows.
    const auto scrollToList = [&] { sentry_pane_snapshots::scrollToList(pane); };
    shoot(QStringLiteral("list-two-notices-scrolled"), {QSize(900, 290)}, scrollToList);

    noProjectChecked(sentry);
    shoot(QStringLiteral("list-empty"), sizes);
    shoot(QStringLiteral("list-empty-scrolled"), {QSize(900, 290)}, scrollToList);
}

// The pane in the drawer of a 900×600 window, its menu bar included, at the drawer's default height: the
// refused sign-in, the connect prompt and the list under two notices (also scrolled to the list), and the
// list that no project could be checked for.
TEST_F(SentryPaneSnapshots, InTheDrawerOfA900By600Window)
{
    if (qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR").isEmpty()) GTEST_SKIP() << "ORVANE_UI_SNAPSHOT_DIR is not set";
    applyDesignStyle(*qApp);
    AppSentry &sentry = linkedSentry();
    showInDrawer(QSize(900, 600));
    ASSERT_NE(pane, nullptr);

    *bench.refusePages = true;
    sentry.connect();
    ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.signIn().refused; }));
    shootWindow(QStringLiteral("sign-in-refused"));
    sentry.cancelSignIn();
    bench.settle();
    *bench.refusePages = false;

    twoNotices(sentry);
    shootWindow(QStringLiteral("connect-two-notices"));
    sentry.addConnection(bench.signIn(sentry_model::user("42", "ada@example.test")));
    bench.settle();
    twoNotices(sentry);
    shootWindow(QStringLiteral("list-two-notices"));
    shootWindow(QStringLiteral("list-two-notices-scrolled"), [&] { sentry_pane_snapshots::scrollToList(pane); });

    sentry.setNotice(std::nullopt);
    noProjectChecked(sentry);
    shootWindow(QStringLiteral("list-empty"), [&] { pane->scrollArea()->verticalScrollBar()->setValue(0); });
}
