// The Crashes pane over a real Sentry model and the Sentry stand-in: its state pages, notices and refreshes.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/SentryPane/SentryPane.h"

#include "../Orvane/Window/WindowFixture.h"
#include "SentryModelFixture.h"

#include <QtWidgets/QLabel>

using namespace orvane;
using namespace sentry_model;

namespace {

const char *const issuesPath = "/api/0/organizations/acme/issues/";

class SentryPaneTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        m_host.reset();
        WindowTest::TearDown();
    }

    // The model with the Sample selected (or no project) and the Sentry model, signed in when asked.
    AppSentry &openSentry(bool withProject, bool signedIn)
    {
        openModel(withProject ? QStringList{sampleCopy(QStringLiteral("Sample"))} : QStringList{});
        if (signedIn) bench.store.save(bench.signIn(user("42", "ada@example.test")));
        return bench.make();
    }
    void showPane()
    {
        m_host.reset();
        pane = new SentryPane(*model, navigation, *bench.model, SentryPaneTiming{std::chrono::hours(1)});
        m_host = orvane::testing::showOnPage(pane, QSize(1100, 640));
        m_host->activateWindow();
        QApplication::setActiveWindow(m_host.get());
        QCoreApplication::processEvents();
    }
    QUuid project() const { return *model->selectedProjectID(); }
    template <typename T = QWidget>
    T *child(const QString &name) const { return pane->findChild<T *>(name); }
    QStringList notices() const
    {
        QStringList texts;
        for (OvNotice *notice : pane->findChildren<OvNotice *>())
            texts << notice->objectName() + QLatin1Char('=') + notice->text();
        return texts;
    }

    Bench bench;
    SentryPane *pane = nullptr;
    std::unique_ptr<QWidget> m_host;
};

void settleWidgets() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

TEST_F(SentryPaneTest, NoProjectAsksForOneAndTheModelNoticeStillShowsAndDismisses)
{
    AppSentry &sentry = openSentry(false, false);
    bench.restore();
    showPane();
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-select-project"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-select-project-title"))->text(), QStringLiteral("Select a project"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("crashes-select-project-detail"))->text(),
              QStringLiteral("Crashes include the Sentry projects linked to the selected workspace."));
    sentry.setNotice(QStringLiteral("Connect Sentry on the host computer."));
    settleWidgets();
    ASSERT_EQ(notices(), QStringList{QStringLiteral("crashes-notice=Connect Sentry on the host computer.")});
    child<OvNotice>(QStringLiteral("crashes-notice"))->dismissButton()->click();
    settleWidgets();
    EXPECT_EQ(sentry.notice(), std::nullopt);
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(bench.standIn.requests().size(), 0u);
}

TEST_F(SentryPaneTest, ConnectWaitsForRestoreThenLinksThenTheListWithItsNotices)
{
    AppSentry &sentry = openSentry(true, false);
    showPane();
    auto *connectPrompt = child<OvEmptyState>(QStringLiteral("crashes-connect"));
    EXPECT_EQ(pane->statePage(), QStringLiteral("crashes-connect"));
    EXPECT_FALSE(connectPrompt->isEnabled());
    bench.restore();
    EXPECT_TRUE(connectPrompt->isEnabled());
    EXPECT_EQ(connectPrompt->actionButton()->text(), QStringLiteral("Connect Sentry…"));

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
    EXPECT_EQ(sentry.state(project()).issue, std::nullopt);
    EXPECT_TRUE(notices().isEmpty());
    EXPECT_EQ(SentryPane::incompleteText({QStringLiteral("acme: 500"), QStringLiteral("beta: 404")}),
              QStringLiteral("Results are incomplete.\nacme: 500\nbeta: 404"));
}

TEST_F(SentryPaneTest, RefreshesOnAppearOnATickWhileActiveOnActivationAndOnAccountChanges)
{
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    sentry.setLinks({acmeLink("11", "gamma-10")}, project());
    bench.settle();
    sentry.updateState(project(), [](SentryProjectState &s) { s.checked.reset(); });
    const int before = bench.requests("GET", issuesPath);

    showPane(); // never checked: the first load is forced
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), before + 1);
    EXPECT_TRUE(sentry.state(project()).scanned);

    pane->tick();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), before + 2);

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !pane->window()->isActiveWindow(); }));
    const int inactive = bench.requests("GET", issuesPath);
    pane->tick();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive);

    QApplication::setActiveWindow(m_host.get());
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.requests("GET", issuesPath) > inactive; }));
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive + 1); // once

    sentry.addConnection(bench.signIn(user("43", "bo@example.test")));
    bench.settle();
    EXPECT_EQ(bench.requests("GET", issuesPath), inactive + 2);
}
