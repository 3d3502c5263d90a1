// The Crashes pane over a real Sentry model and the Sentry stand-in: its state pages, notices and refreshes.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/SentryPane/SentryLinkManager.h"
#include "Orvane/SentryPane/SentryPane.h"
#include "Orvane/SentryPane/SentryToolbar.h"

#include "SentryPaneBench.h"
#include "SentryPaneIssuesFixture.h"
#include "helpers/FloodingHttpServer.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <atomic>

using namespace orvane;
using namespace sentry_model;

namespace {

// The one endpoint these tests count, hold, divert and script, so a request counted by one test is
// the same kind of request that another holds back or answers with an error.
const char *const issuesPath = "/api/0/organizations/acme/issues/";

// Fixture for a pane in a window of its own. The calls build on each other: openSentry makes the
// window's model and then the Sentry model, bench.restore() ends the restore the connect prompt
// waits for, and showPane builds a pane holding references to both models. Tests may change links
// or state between these steps, since what the pane finds when it appears is often the thing under
// test.
class SentryPaneTest : public window_fixture::WindowTest {
protected:
    // The pane refers to the window's model and to bench.model, so its window has to go before the
    // base class tears down what it set up.
    void TearDown() override
    {
        m_host.reset();
        WindowTest::TearDown();
    }

    // The model with the Sample selected (or no project) and the Sentry model, signed in when asked.
    AppSentry &openSentry(bool withProject, bool signedIn)
    {
        // With an empty list no project is selected, and project() must not be called in such a
        // test.
        openModel(withProject ? QStringList{sampleCopy(QStringLiteral("Sample"))} : QStringList{});
        // Only the store is written here. The account goes in before the Sentry model is made, and
        // tests still call bench.restore() before relying on it.
        if (signedIn) bench.store.save(bench.signIn(user("42", "ada@example.test")));
        return bench.make();
    }
    void showPane()
    {
        // The old window is destroyed before the next pane is made, so two panes never listen to
        // the same models. From here until the next line `pane` still points at the old one.
        m_host.reset();
        // With an hour between refreshes the timer stays out of the way during a test, so request
        // counts come only from what the test does. The timer test shortens the interval itself.
        pane = new SentryPane(*model, navigation, *bench.model, SentryPaneTiming{std::chrono::hours(1)});
        m_host = orvane::testing::showOnPage(pane, QSize(1100, 640));
        m_host->activateWindow();
        // activateWindow only asks the window system, which may be slow or refuse. This sets Qt's
        // own idea of the active window directly, which focus and the pane's refreshes depend on.
        QApplication::setActiveWindow(m_host.get());
        QCoreApplication::processEvents();
    }
    // Dereferences an optional without a check, so it is valid only while a project is selected.
    QUuid project() const { return *model->selectedProjectID(); }
    template <typename T = QWidget>
    T *child(const QString &name) const { return pane->findChild<T *>(name); }
    QStringList notices() const
    {
        // Each entry reads objectName=text, for instance "crashes-notice=Connect Sentry on the
        // host computer.", so one comparison covers which notices exist, their order and their
        // words. findChildren also returns hidden notices and those waiting for deleteLater, so
        // callers let the pane settle first.
        QStringList texts;
        for (OvNotice *notice : pane->findChildren<OvNotice *>())
            texts << notice->objectName() + QLatin1Char('=') + notice->text();
        return texts;
    }

    // Connects through the prompt with the keyboard and reports where the focus is once connected; the
    // user may click a field outside the pane while the browser is open.
    void connectFollowingFocus(bool leaves)
    {
        // The test starts signed out with no links, which is why connecting ends on the project
        // prompt and not on the list. The ASSERT macros below return from this helper only, so a
        // test should do nothing after calling it that relies on its success.
        AppSentry &sentry = openSentry(true, false);
        bench.restore();
        showPane();
        // A field after the pane in the window's focus chain, where a lost focus would land.
        auto *elsewhere = new QLineEdit(m_host.get());
        // The name is what a failed focus check prints, which tells this field apart from a widget
        // of the pane.
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        m_host->layout()->addWidget(elsewhere);
        QCoreApplication::processEvents();

        OvButton *connectButton = child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton();
        // The button is focused and pressed by key, as a keyboard user would do it, so it truly
        // holds the focus when its page is replaced. Calling click() would leave the focus where
        // it was and test nothing.
        connectButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(connectButton, Qt::Key_Space);
        ASSERT_TRUE(testing_support::spinUntil([&] { return bench.opened->size() == 1; }));
        ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
        // The page with the focused button is gone by now. Either the user takes the focus out of
        // the pane here, or the pane must already have moved it to something of its own.
        if (leaves) QTest::mouseClick(elsewhere, Qt::LeftButton);
        else ASSERT_TRUE(pane->isAncestorOf(QApplication::focusWidget()));

        bench.routed().open(bench.opened->last());
        // Both conditions are needed: the sign-in has a finishing phase, and the page and focus
        // are settled only once it is idle again.
        ASSERT_TRUE(testing_support::spinUntil([&] { return sentry.isConnected() && sentry.signIn().phase == SentrySignIn::Phase::idle; }));
        bench.settle();
        EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-choose-project"));
        QWidget *focused = QApplication::focusWidget();
        // A null focus widget would mean the focus was dropped altogether, and the checks below
        // would dereference it.
        ASSERT_NE(focused, nullptr);
        // A user who left keeps the field they clicked. A user who stayed lands inside the new
        // prompt, on whichever widget of it takes the focus.
        if (leaves) EXPECT_EQ(focused, elsewhere) << focused->objectName().toStdString();
        else EXPECT_TRUE(child<OvEmptyState>(QStringLiteral("crashes-choose-project"))->isAncestorOf(focused)) << focused->objectName().toStdString();
    }

    // Declared before m_host so that it is destroyed after it, as members go in reverse order and
    // the pane uses bench.model.
    Bench bench;
    SentryPane *pane = nullptr;
    std::unique_ptr<QWidget> m_host;
};

} // namespace

using sentry_pane_bench::reachableIn;
using sentry_pane_bench::settleLayouts;
using sentry_pane_bench::settleWidgets;

// Two notice sources meet here: the page depends on the missing project, while the connection's
// notice belongs to the Sentry model and needs no project to be shown.
TEST_F(SentryPaneTest, NoProjectAsksForOneAndTheModelNoticeStillShowsAndDismisses)
{
    AppSentry &sentry = openSentry(false, false);
    bench.restore();
    showPane();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-select-project"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-select-project-title"))->text(), QStringLiteral("Select a project"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-select-project-detail"))->text(),
              QStringLiteral("Crashes include the Sentry projects linked to the selected workspace."));
    for (const bool dark : {true, false}) {
        // The appearance changes while the pane is on show, so this fails if the label took its
        // colour once when it was built. Going through both values makes sure at least one real
        // change happens.
        m_appearance.appearance().set(Appearance::Values{dark, false, true});
        QCoreApplication::processEvents();
        EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-select-project-detail"))->palette().color(QPalette::WindowText), OvTheme::current().secondary())
            << (dark ? "dark" : "light");
    }
    sentry.setNotice(QStringLiteral("Connect Sentry on the host computer."));
    settleWidgets();
    ASSERT_EQ(notices(), QStringList{QStringLiteral("crashes-notice=Connect Sentry on the host computer.")});
    child<OvNotice>(QStringLiteral("crashes-notice"))->dismissButton()->click();
    settleWidgets();
    // Closing the notice has to clear it in the model. Were only the widget removed, the next
    // update would bring it back.
    EXPECT_EQ(sentry.notice(), std::nullopt);
    EXPECT_TRUE(notices().isEmpty());
    // Without a project and an account there is nothing to ask for, and showing the pane must not
    // contact the server.
    EXPECT_EQ(bench.standIn.requests().size(), 0u);
}

TEST_F(SentryPaneTest, ConnectWaitsForRestoreThenLinksThenTheListWithItsNotices)
{
    AppSentry &sentry = openSentry(true, false);
    // Shown before bench.restore() on purpose: until the restore ends it is unknown whether an
    // account is stored, so the prompt is there but disabled.
    showPane();
    auto *connectPrompt = child<OvEmptyState>(QStringLiteral("crashes-connect"));
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-connect"));
    EXPECT_FALSE(connectPrompt->isEnabled());
    bench.restore();
    // The same widget pointer is checked again, so the prompt must be enabled in place and not
    // rebuilt.
    EXPECT_TRUE(connectPrompt->isEnabled());
    EXPECT_EQ(connectPrompt->actionButton()->text(), QStringLiteral("Connect Sentry…"));

    // An account without links leads to the project prompt; the list appears only once the links
    // below are set as well.
    sentry.addConnection(bench.signIn(user("42", "ada@example.test")));
    bench.settle();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-choose-project"));
    EXPECT_EQ(child<OvEmptyState>(QStringLiteral("crashes-choose-project"))->detailLabel()->text(),
              QStringLiteral("Choose all Sentry projects related to Sample, including its apps and servers."));

    sentry.setLinks({acmeLink("11", "gamma-10")}, project());
    bench.settle();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-list-detail"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-detail-empty-title"))->text(), QStringLiteral("Select an issue"));

    sentry.updateState(project(), [](SentryProjectState &s) { s.issue = QStringLiteral("The list could not load."); });
    settleWidgets();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("crashes-list-issue=The list could not load.")});
    child<OvNotice>(QStringLiteral("crashes-list-issue"))->dismissButton()->click();
    settleWidgets();
    // As with the connection's notice, closing it clears the value in the project's state, not
    // just the widget.
    EXPECT_EQ(sentry.state(project()).issue, std::nullopt);
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(SentryPane::incompleteText({QStringLiteral("acme: 500"), QStringLiteral("beta: 404")}),
              QStringLiteral("Results are incomplete.\nacme: 500\nbeta: 404"));
}

// Below the toolbar one scroll area holds the notices and the page, in the pane of a 900×600 window and in
// a drawer 290 points tall: each notice and the Connect button scroll into view whole within it, no other
// scroll area lies between them and it, and the pane asks for no more height than the drawer has. On the
// list page the status filter keeps its full height.
TEST_F(SentryPaneTest, OneScrollAreaHoldsTheNoticesAndThePageAtEveryHeight)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    // Links are set while signed out. The toolbar then stands above the connect prompt, which is
    // the arrangement with the least room for the page.
    sentry.setLinks({acmeLink("11", "gamma-10")}, project());
    bench.settle();
    showPane();
    // Run once for each page. The count is at least two and not exactly two, because the
    // incomplete results notice may join them. The ASSERT inside leaves the lambda only.
    const auto twoNotices = [&] {
        sentry.setNotice(QStringLiteral("Sentry access was not approved. Connect again and approve access in the browser."));
        sentry.updateState(project(), [](SentryProjectState &s) { s.issue = QStringLiteral("Sentry did not answer in time."); });
        settleLayouts();
        ASSERT_GE(notices().size(), 2) << notices().join(QLatin1Char('|')).toStdString();
    };
    twoNotices();
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-connect"));
    QScrollArea *scroll = pane->scrollArea();
    QWidget *toolbar = child(QStringLiteral("crashes-toolbar-block"));
    const auto reachable = [&](QWidget *widget) { return reachableIn(scroll, widget); };
    // The model's notice, the list's and, while the list has no account, "Results are incomplete.".
    const auto noticeWidgets = [&] { return sentry_pane_bench::shownNotices(pane); };
    const QList<QSize> sizes{QSize(900, 600), QSize(900, 290)};
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.height());
        m_host->resize(size);
        settleLayouts();
        // A window with a layout cannot be made smaller than its contents' least size. If the pane
        // needed 400 points, a resize to 290 would be raised to 400, and this comparison would
        // show it.
        EXPECT_EQ(m_host->size(), size) << "the pane asks for no more height than the drawer has";
        // QRect::bottom() is top + height - 1, so touching neighbours differ by one: a toolbar at
        // 0 with height 40 has its bottom at 39, and the scroll area starts at 40. The next line
        // uses the same rule for the pane's lower edge.
        EXPECT_EQ(scroll->geometry().top(), toolbar->geometry().bottom() + 1);
        EXPECT_EQ(scroll->geometry().bottom(), pane->height() - 1);
        for (QWidget *notice : noticeWidgets()) EXPECT_TRUE(reachable(notice)) << notice->objectName().toStdString();
        EXPECT_TRUE(reachable(child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton()));
        // The scroll bar's maximum is the height that does not fit. At 600 it must be 0, at 290
        // above 0.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, size.height() < 600) << "only the short drawer scrolls";
    }
    // No step here plays the browser: settling the bench is enough to carry this sign-in through
    // to the connection.
    QTest::mouseClick(child<OvEmptyState>(QStringLiteral("crashes-connect"))->actionButton(), Qt::LeftButton);
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-signing-in"));
    bench.settle();
    ASSERT_TRUE(sentry.isConnected());
    ASSERT_EQ(pane->statePage(), QStringLiteral("crashes-list-detail"));

    // Set again for the list page, so the checks below do not depend on what connecting did to the
    // earlier notices.
    twoNotices();
    OvSegmentedControl *filter = pane->issueList()->statusFilter();
    for (const QSize size : sizes) {
        SCOPED_TRACE(size.height());
        m_host->resize(size);
        settleLayouts();
        EXPECT_EQ(m_host->size(), size);
        EXPECT_EQ(filter->height(), filter->sizeHint().height()) << "the filter at its full height";
        // The page keeps its least height even in the 290 point drawer; the surplus goes to the
        // scroll area instead of squeezing the filter and the rows.
        EXPECT_GE(child(QStringLiteral("crashes-list-detail"))->height(), SentryPane::listDetailMinimumHeight);
        for (QWidget *notice : noticeWidgets()) EXPECT_TRUE(reachable(notice)) << notice->objectName().toStdString();
        EXPECT_TRUE(reachable(filter));
    }
}

TEST_F(SentryPaneTest, FailedSourcesShowResultsAreIncompleteWithTheirLinesAndNoClose)
{
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    sentry.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project());
    bench.settle();
    showPane();
    bench.settle();
    ASSERT_TRUE(notices().isEmpty());
    // Two request groups (two accounts) whose last requests failed, beside a third that answered.
    SentryIssueFeed feed({acmeLink("11", "gamma-10"), acmeLink("13", "alpha", QStringLiteral("43")), acmeLink("12", "beta", QStringLiteral("44"))});
    // Sources are grouped by account: these three links have three accounts and so give three
    // sources, in link order. Links of one account share a source and a line, as the time-out test
    // below shows.
    ASSERT_EQ(feed.sources.size(), 3);
    feed.sources[0].started = true;
    feed.sources[0].failure = QStringLiteral("Sentry answered 500.");
    feed.sources[1].started = true;
    feed.sources[1].failure = QStringLiteral("The request timed out.");
    feed.sources[2].started = true;
    sentry.updateState(project(), [&](SentryProjectState &s) { s.feed = feed; });
    settleWidgets();
    // Two of the three sources failed, so the third one's answer still counts and the heading says
    // incomplete. The lines keep the order of the sources.
    EXPECT_EQ(notices(), QStringList{QStringLiteral(
                             "crashes-incomplete=Results are incomplete.\nacme / gamma-10: Sentry answered 500.\nacme / alpha: The request timed out.")});
    // This notice is worked out from the feed and has no stored text that closing could clear, so
    // it offers no button. It goes when the sources no longer report a failure.
    EXPECT_EQ(child<OvNotice>(QStringLiteral("crashes-incomplete"))->dismissButton(), nullptr);
    EXPECT_TRUE(child<OvNotice>(QStringLiteral("crashes-incomplete"))->fault());
    // When the third failed too, nothing is incomplete: nothing was checked.
    feed.sources[2].failure = QStringLiteral("Sentry answered 502.");
    sentry.updateState(project(), [&](SentryProjectState &s) { s.feed = feed; });
    settleWidgets();
    EXPECT_EQ(notices(), QStringList{QStringLiteral("crashes-incomplete=No project could be checked.\nacme / gamma-10: Sentry answered 500.\nacme / "
                                                    "alpha: The request timed out.\nacme / beta: Sentry answered 502.")});
    // It goes away while a reload runs, and a reload without failures keeps it away.
    bench.hold->path = QString::fromLatin1(issuesPath);
    bench.hold->late = true;
    sentry.refreshIssues(project(), true);
    // The reload is caught while its request is held, as otherwise it could finish before the
    // notice's absence during loading was looked at.
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 1; }));
    settleWidgets();
    EXPECT_TRUE(sentry.state(project()).loading);
    EXPECT_TRUE(notices().isEmpty());
    bench.hold->released = true;
    bench.settle();
    // Looked at a second time after the answer, because the first check only shows that loading
    // hides the notice, not that the old failures were dropped.
    settleWidgets();
    EXPECT_TRUE(notices().isEmpty());
}

// A server that sends a byte now and then never ends a request by falling silent: the whole deadline
// ends it. The pane says so, and Refresh, usable all along, loads the list once Sentry answers again.
TEST_F(SentryPaneTest, ADrippingServerEndsInATimeOutAndRefreshWorksAgain)
{
    using namespace std::chrono_literals;
    // A byte every 10 ms keeps the connection busy, so the 10 s silence limit set below is never
    // reached. The 300 ms limit for the whole request passes after about thirty such bytes, and
    // only that can end it.
    testing_support::FloodingHttpServer dripping({.mode = testing_support::FloodingHttpServer::Mode::drip, .dripEvery = 10ms});
    // Set before openSentry, which makes the Sentry model through the bench.
    bench.timing = {.idle = 10s, .whole = 300ms};
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    *bench.divert = std::pair(QString::fromLatin1(issuesPath), dripping.url(QString()));
    sentry.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project());
    showPane();
    // Both links use the same account and so share one request, which is why a single line names
    // both projects.
    const QString timedOut = QStringLiteral("crashes-incomplete=No project could be checked.\nacme / gamma-10, acme / alpha: Sentry did not answer in time.");
    // The widgets are settled inside the wait, since the notice appears only after the pane has
    // handled the model's change.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        settleWidgets();
        return notices() == QStringList{timedOut};
    })) << notices().join(QLatin1Char('|')).toStdString();
    // A request ended by the deadline must also end the loading state; left on, it would make
    // later unforced refreshes do nothing.
    EXPECT_FALSE(sentry.state(project()).loading);
    EXPECT_GE(dripping.requests(), 1);
    EXPECT_EQ(pane->issueList()->messageLabel()->text(), QStringLiteral("No project could be checked. Refresh to retry."));

    bench.divert->reset();
    OvButton *refresh = pane->toolbar()->refreshButton();
    ASSERT_TRUE(refresh->isEnabled());
    QTest::mouseClick(refresh, Qt::LeftButton);
    bench.settle();
    settleWidgets();
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(sentry.state(project()).issues.size(), 2);
}

// A refresh that reaches no project leaves the header's "Checked" at the last load Sentry answered, and
// the notice says nothing could be checked; the next answered load moves it on.
TEST_F(SentryPaneTest, WhenNoProjectCouldBeCheckedTheHeaderKeepsTheLastRealCheck)
{
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    sentry.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project());
    showPane();
    bench.settle();
    settleWidgets();
    // A copy, kept to compare with after two more loads have changed the state.
    const std::optional<QDateTime> first = sentry.state(project()).checked;
    ASSERT_TRUE(first);
    QLabel *checked = pane->toolbar()->checkedLabel();
    ASSERT_TRUE(checked->isVisible());
    EXPECT_EQ(checked->text(), SentryToolbar::checkedText(*first));

    bench.standIn.script("GET", issuesPath, {SentryStandIn::Answer{500, R"({"detail":"Broken"})", {}}});
    QTest::mouseClick(pane->toolbar()->refreshButton(), Qt::LeftButton);
    bench.settle();
    settleWidgets();
    ASSERT_EQ(notices().size(), 1);
    EXPECT_TRUE(notices().constFirst().startsWith(QStringLiteral("crashes-incomplete=No project could be checked.\nacme / gamma-10, acme / alpha: ")))
        << notices().constFirst().toStdString();
    // The stored time is compared as well as the label, because two times close together may read
    // the same in the label.
    EXPECT_EQ(sentry.state(project()).checked, first);
    EXPECT_TRUE(checked->isVisible());
    EXPECT_EQ(checked->text(), SentryToolbar::checkedText(*first));
    EXPECT_EQ(checked->toolTip(), SentryToolbar::checkedToolTip(*first));

    QTest::mouseClick(pane->toolbar()->refreshButton(), Qt::LeftButton);
    bench.settle();
    settleWidgets();
    EXPECT_TRUE(notices().isEmpty());
    ASSERT_TRUE(sentry.state(project()).checked);
    // The order of the times is checked here and not the label's words, which need not differ
    // after so short a while.
    EXPECT_GT(*sentry.state(project()).checked, *first);
}

TEST_F(SentryPaneTest, RefreshesOnAppearOnATickWhileActiveOnActivationAndOnAccountChanges)
{
    // Shared and atomic because the scan may run on another thread, and the function stored in the
    // bench keeps the counter alive for as long as it needs it.
    auto scans = std::make_shared<std::atomic<int>>(0);
    bench.scan = [scans](QString) {
        ++*scans;
        return QList<SentryDSNMatch>();
    };
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    sentry.setLinks({acmeLink("11", "gamma-10")}, project());
    bench.settle();
    // Never checked, and a load marked as running: only a forced refresh asks.
    sentry.updateState(project(), [](SentryProjectState &s) {
        // Together these tell a forced refresh from an unforced one: the unforced one does nothing
        // while a load is marked as running, so a new request proves that the pane forced it.
        s.checked.reset();
        s.loading = true;
    });
    // Setting the links may already have caused requests, so later counts are measured from here
    // and not from zero.
    const int before = bench.requests("GET", issuesPath);

    showPane();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), before + 1) << "the first load is forced";
    EXPECT_EQ(scans->load(), 1);
    EXPECT_TRUE(sentry.state(project()).scanned);
    // The refresh timer is the pane's timing and runs from the moment the pane is shown.
    auto *timer = child<QTimer>(QStringLiteral("crashes-refresh-timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), int(std::chrono::milliseconds(std::chrono::hours(1)).count()));
    EXPECT_TRUE(timer->isActive());

    // Its ticks are unforced: nothing while a load runs, one load otherwise.
    sentry.updateState(project(), [](SentryProjectState &s) { s.loading = true; });
    // tick() is called directly, with no wait for the timer, so the missing request is due to the
    // running load and not to a timer that had not fired.
    pane->tick();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), before + 1);
    sentry.updateState(project(), [](SentryProjectState &s) { s.loading = false; });
    // An interval of 0 fires on every pass of the event loop. More than one load may start before
    // the hour is put back, so the wait asks for more than before + 1 and the count is read afresh
    // afterwards.
    timer->setInterval(0);
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.requests("GET", issuesPath) > before + 1; }));
    timer->setInterval(int(std::chrono::milliseconds(std::chrono::hours(1)).count()));
    bench.settle();
    const int ticked = bench.requests("GET", issuesPath);

    // A second window of the application takes the activation, so the pane's window becomes
    // inactive while staying visible.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !pane->window()->isActiveWindow(); }));
    const int inactive = bench.requests("GET", issuesPath);
    EXPECT_EQ(inactive, ticked) << "losing activation asks nothing";
    // No load is running now, so it is the inactive window alone that stops this tick.
    pane->tick();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive);

    QApplication::setActiveWindow(m_host.get());
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.requests("GET", issuesPath) > inactive; }));
    bench.settle();
    // Checked after settling, because the wait above would also pass if activation had asked
    // twice.
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive + 1); // once

    // Another account: a scan (the model skips one already done) and a forced reload, also while a load runs.
    sentry.updateState(project(), [](SentryProjectState &s) {
        // Clearing the scanned mark lets the model scan again, and the loading mark makes sure
        // that only a forced reload gets through.
        s.scanned = false;
        s.loading = true;
    });
    sentry.addConnection(bench.signIn(user("43", "bo@example.test")));
    bench.settle();
    // One load from activation and one from the new account: inactive + 2.
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive + 2);
    EXPECT_EQ(scans->load(), 2);
    EXPECT_TRUE(sentry.state(project()).scanned);
}

namespace sentry_pane_identifiers {

using sentry_pane_issues::IssuesPaneTest;

// Gives the test its own suite name, while IssuesPaneTest supplies the linked project and the
// helpers for showing the pane and clicking rows.
class SentryPaneIdentifiers : public IssuesPaneTest {};

} // namespace sentry_pane_identifiers

using sentry_pane_identifiers::SentryPaneIdentifiers;

// What assistive tools and scripts find: the identifiers, labels and help texts of the list and detail,
// the columns' least widths and the link manager's buttons.
TEST_F(SentryPaneIdentifiers, TheListAndDetailCarryTheirIdentifiersLabelsAndWidths)
{
    linked();
    // Wide enough for the list to reach its ideal width beside the detail, which is checked
    // further down.
    showPane(QSize(1400, 900));
    // An issue has to be selected first: the resolve, archive and copy controls looked up below
    // belong to its detail and must be visible.
    clickRow(QStringLiteral("crashes-issue-GAMMA-1"));
    bench.settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->objectName(), QStringLiteral("crashes-pane"));
    struct Named {
        const char *name;
        const char *label; // accessible name, when it has one
        const char *help;  // tooltip, when it has one
    };
    // A null label or help text means that it is not checked here, so a control that gains one
    // does not fail the test.
    const Named named[] = {
        {"crashes-project", "Sentry projects", nullptr},
        {"crashes-period", "Period", nullptr},
        {"crashes-sort", "Sort issues", nullptr},
        {"crashes-refresh", "Refresh issues", "Refresh issues"},
        {"crashes-manage-projects", nullptr, nullptr},
        {"crashes-status-filter", "Status", nullptr},
        {"crashes-status-filter-unresolved", nullptr, nullptr},
        {"crashes-status-filter-archived", nullptr, nullptr},
        {"crashes-status-filter-resolved", nullptr, nullptr},
        {"crashes-status-filter-all", nullptr, nullptr},
        {"crashes-detail", nullptr, nullptr},
        {"crashes-resolve", nullptr, nullptr},
        {"crashes-archive", nullptr, nullptr},
        {"crashes-more", "More issue actions", "More issue actions"},
        {"crashes-copy-agent", nullptr, "Copy a Markdown summary of this issue for a coding agent"},
        {"crashes-send-terminal", nullptr, "Paste this issue's summary into a project terminal without sending it"},
    };
    for (const Named &n : named) {
        SCOPED_TRACE(n.name);
        const QList<QWidget *> found = pane->findChildren<QWidget *>(QString::fromLatin1(n.name));
        // Exactly one, because scripts find controls by name and a second widget with the same
        // name would make the result depend on the search order.
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(found.first()->isVisible());
        if (n.label) EXPECT_EQ(found.first()->accessibleName(), QString::fromLatin1(n.label));
        if (n.help) EXPECT_EQ(found.first()->toolTip(), QString::fromLatin1(n.help));
    }
    // EXC_BAD_ACCESS has 14 characters, so only the start of the row's spoken text is fixed, and
    // what follows is left open.
    EXPECT_EQ(list().row(QStringLiteral("crashes-issue-GAMMA-1")).data(Qt::AccessibleTextRole).toString().left(14), QStringLiteral("EXC_BAD_ACCESS"));
    // Every symbol the pane names is one of ours, not the hollow square of an unknown name.
    for (OvSegmentButton *segment : list().statusFilter()->segments())
        EXPECT_TRUE(OvSymbol::known(segment->choice().symbol)) << segment->objectName().toStdString();
    for (const char *symbol : {"ladybug", "arrow.clockwise", "checkmark", "doc.on.doc", "ellipsis.circle", "terminal"})
        EXPECT_TRUE(OvSymbol::known(QString::fromLatin1(symbol))) << symbol;
    EXPECT_GE(list().minimumWidth(), 260);
    EXPECT_GE(list().width(), 350) << "the list's ideal width";
    // The least width is set on the widget around the detail, so it is the parent that is asked.
    EXPECT_EQ(pane->issueDetail()->parentWidget()->minimumWidth(), 320);

    pane->manageProjects();
    SentryLinkManager *manager = pane->linkManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->objectName(), QStringLiteral("crashes-project-manager"));
    EXPECT_EQ(manager->cancelButton()->objectName(), QStringLiteral("crashes-cancel-projects"));
    EXPECT_EQ(manager->saveButton()->objectName(), QStringLiteral("crashes-save-projects"));
    manager->cancelButton()->click();
}

// The pane replaces the page that holds the focused button, and without a move of its own the
// focus would pass on to the field after the pane.
TEST_F(SentryPaneTest, FocusStaysOnThePaneThroughConnecting) { connectFollowingFocus(false); }

// The reverse case: a pane that took the focus whenever its page changed would interrupt someone
// typing elsewhere.
TEST_F(SentryPaneTest, FocusTheUserMovedElsewhereIsNotTakenBackWhenTheConnectionIsMade) { connectFollowingFocus(true); }
