// The link manager sheet over a real Sentry model and the stand-in: saved links the directory does not
// list, one project through one account, the count, reloading, DSN suggestions, Cancel and Save.
#include "Orvane/Components/OvButton.h"
#include "Orvane/SentryPane/SentryLinkManager.h"

#include "SentryPaneBench.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

using namespace sentry_pane_bench;

namespace sentry_link_manager_test {

// Compared as exact texts, since the tests check for the absence of these lines as well as their
// presence.
const QString savedHeading = QStringLiteral("Saved projects unavailable in the directory");
const QString nothingListed = QStringLiteral("No projects are available. Reload projects or connect another account.");

// Tests first open the model, then restore the accounts and set the links they need, and only then
// open the sheet, because the sheet is built from the links saved at that moment.
class SentryLinkManagerTest : public SentryPaneBenchTest {
protected:
    // Two saved accounts, 42 (ada) and 7 (grace), both listing the stand-in's organisation.
    AppSentry &twoAccounts()
    {
        // Grace is saved after the model is made, so callers run bench.restore() to have both
        // accounts read back from the store.
        AppSentry &sentry = openSentry(true, true);
        bench.store.save(bench.signIn(user("7", "grace@example.test")));
        return sentry;
    }
    SentryLinkManager &openManager()
    {
        // Needs a selected project, since the optional is dereferenced. The sheet receives the
        // links as they stand now; calling this again replaces the earlier sheet with one built
        // from the current links.
        manager = std::make_unique<SentryLinkManager>(*bench.model, *model->selectedProject(), bench.model->links(project()));
        manager->show();
        QCoreApplication::processEvents();
        return *manager;
    }
    // "<organisation key> <object name> on|off" for every row, in order.
    QStringList rowMarks() const
    {
        // For example, project 11 of organisation 1 through account 42, ticked, gives "42/1
        // crashes-link-1/11 on".
        QStringList marks;
        for (QCheckBox *box : manager->rows())
            marks << box->property("organizationKey").toString() + QLatin1Char(' ') + box->objectName() +
                         (box->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off"));
        return marks;
    }
    // The object name alone is not enough: a project listed through two accounts has the same name
    // in both sections, and only the organisation key, "42/1" or "7/1", tells them apart. Returns
    // null when no row matches.
    QCheckBox *row(const QString &organizationKey, const QString &name) const
    {
        for (QCheckBox *box : manager->rows())
            if (box->property("organizationKey").toString() == organizationKey && box->objectName() == name) return box;
        return nullptr;
    }
    void press(int key)
    {
        // Sent directly to the sheet and handled before this returns, so a test can read the
        // result straight away, whichever widget has the focus.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(manager.get(), &event);
    }

    std::unique_ptr<SentryLinkManager> manager;
};

} // namespace sentry_link_manager_test

using namespace sentry_link_manager_test;

TEST_F(SentryLinkManagerTest, SavedLinksWaitUnderUnavailableWhileTheDirectoryLoadsThenMoveIntoTheirSection)
{
    AppSentry &sentry = openSentry(true, true);
    // Saved as gamma-10 then alpha, the reverse of their order by name, so the test can tell the
    // saved order from the directory's.
    sentry.setLinks({named("11", "gamma-10", "Gamma 10"), named("13", "alpha", "Alpha")}, project());
    bench.settle();
    // The hold has to be in place before the connections are restored; otherwise the organisation
    // listing could finish before the sheet opens.
    bench.hold->path = QStringLiteral("/api/0/organizations/");
    bench.hold->late = true;
    testing_support::waitFor(sentry.restoreConnections());
    // Checks the premise: without a load in progress the expectations below would test a different
    // state.
    ASSERT_TRUE(sentry.loadingDirectory());
    openManager();

    // While unavailable, the links keep the order they were saved in, 11 before 13.
    EXPECT_EQ(rowMarks(), (QStringList{QStringLiteral("42/1 crashes-link-1/11 on"), QStringLiteral("42/1 crashes-link-1/13 on")}));
    const QStringList loading = manager->listTexts();
    EXPECT_TRUE(loading.contains(savedHeading));
    EXPECT_TRUE(loading.contains(QStringLiteral("Loading projects…")));
    EXPECT_FALSE(loading.contains(nothingListed));
    // Reloading is disabled while a load runs, but connecting another account stays possible.
    EXPECT_FALSE(manager->reloadButton()->isEnabled());
    EXPECT_TRUE(manager->connectButton()->isEnabled());
    // The count comes from the chosen links and not from the directory, so it is already right
    // while nothing is listed.
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("2 linked projects"));

    bench.hold->released = true;
    bench.settle();
    const QStringList listed = manager->listTexts();
    EXPECT_FALSE(listed.contains(savedHeading));
    EXPECT_FALSE(listed.contains(QStringLiteral("Loading projects…")));
    // A section opens with the organisation's name, followed by the account it is reached through.
    EXPECT_EQ(listed.mid(0, 2), (QStringList{QStringLiteral("Acme"), QStringLiteral("ada@example.test")}));
    // The directory's own order: projects by name.
    EXPECT_EQ(rowMarks(), (QStringList{QStringLiteral("42/1 crashes-link-1/13 on"), QStringLiteral("42/1 crashes-link-1/12 off"),
                                       QStringLiteral("42/1 crashes-link-1/11 on")}));
    EXPECT_TRUE(manager->reloadButton()->isEnabled());
}

TEST_F(SentryLinkManagerTest, OneProjectThroughOneAccountAndCancelWritesNothing)
{
    AppSentry &sentry = twoAccounts();
    bench.restore();
    const SentryProjectLink throughAda = named("11", "gamma-10", "Gamma 10", QStringLiteral("42"));
    sentry.setLinks({throughAda}, project());
    bench.settle();
    openManager();
    const QString name = QStringLiteral("crashes-link-1/11");
    // Fatal, because the rows are dereferenced below.
    ASSERT_NE(row(QStringLiteral("42/1"), name), nullptr);
    ASSERT_NE(row(QStringLiteral("7/1"), name), nullptr);
    EXPECT_TRUE(manager->listTexts().contains(QStringLiteral("grace@example.test")));
    EXPECT_TRUE(row(QStringLiteral("42/1"), name)->isChecked());
    EXPECT_FALSE(row(QStringLiteral("7/1"), name)->isChecked());
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("1 linked project"));

    // Ticking the project under the second account moves the link instead of adding one: the first
    // row clears, the draft still holds one link, and its connection changes from 42 to 7.
    row(QStringLiteral("7/1"), name)->click();
    EXPECT_FALSE(row(QStringLiteral("42/1"), name)->isChecked());
    EXPECT_TRUE(row(QStringLiteral("7/1"), name)->isChecked());
    ASSERT_EQ(manager->draft().size(), 1);
    EXPECT_EQ(manager->draft().first().connectionID, QStringLiteral("7"));
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("1 linked project"));

    // The draft goes from 11 to 11, 13, then to 13 when 11 is cleared, then to 13, 11 when it is
    // ticked again. A link that returns goes to the end, not to its former place.
    row(QStringLiteral("42/1"), QStringLiteral("crashes-link-1/13"))->click();
    row(QStringLiteral("7/1"), name)->click();
    row(QStringLiteral("7/1"), name)->click(); // off and on again: last
    ASSERT_EQ(manager->draft().size(), 2);
    EXPECT_EQ(manager->draft().last().id(), QStringLiteral("1/11"));
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("2 linked projects"));
    row(QStringLiteral("7/1"), name)->click();
    row(QStringLiteral("42/1"), QStringLiteral("crashes-link-1/13"))->click();
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("0 linked projects"));

    manager->cancelButton()->click();
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(manager->result(), QDialog::Rejected);
    // Lets pending work finish first, so that a write started by Cancel would show up in the
    // comparison below.
    bench.settle();
    EXPECT_EQ(sentry.links(project()), QList<SentryProjectLink>{throughAda});
}

TEST_F(SentryLinkManagerTest, EscapeCancelsAndReturnSaves)
{
    AppSentry &sentry = twoAccounts();
    bench.restore();
    const SentryProjectLink throughAda = named("11", "gamma-10", "Gamma 10", QStringLiteral("42"));
    sentry.setLinks({throughAda}, project());
    bench.settle();
    openManager();
    row(QStringLiteral("7/1"), QStringLiteral("crashes-link-1/11"))->click();
    press(Qt::Key_Escape);
    EXPECT_EQ(manager->result(), QDialog::Rejected);
    bench.settle();
    EXPECT_EQ(sentry.links(project()), QList<SentryProjectLink>{throughAda});

    // The second sheet starts again from the saved link through account 42, because Escape wrote
    // nothing, so the same click is a move once more.
    openManager();
    row(QStringLiteral("7/1"), QStringLiteral("crashes-link-1/11"))->click();
    press(Qt::Key_Return);
    EXPECT_EQ(manager->result(), QDialog::Accepted);
    bench.settle();
    // Still one link: saving replaces the link through account 42 and does not put a second beside
    // it.
    ASSERT_EQ(sentry.links(project()).size(), 1);
    EXPECT_EQ(sentry.links(project()).first().connectionID, QStringLiteral("7"));
}

TEST_F(SentryLinkManagerTest, ADSNFoundInTheProjectMarksItsRowsUnderEveryAccount)
{
    // The DSN names organisation 1 in its host and project 11 at its end, which is the pair that
    // the rows are matched on. The scan is set before the model is made.
    bench.scan = [](QString) {
        return QList<SentryDSNMatch>{SentryDSNMatch{SentryDSN(QStringLiteral("abc"), QStringLiteral("o1.ingest.sentry.io"), QStringLiteral("11")),
                                                    QStringLiteral("Sources/AppDelegate.swift")}};
    };
    AppSentry &sentry = twoAccounts();
    // Also saved through an account no longer connected: listed as unavailable, and marked as well.
    // Set once the saved connections are read back, which would otherwise replace it.
    bench.restore();
    const SentryProjectLink throughGone = named("11", "gamma-10", "Gamma 10", QStringLiteral("9"));
    sentry.setLinks({throughGone}, project());
    bench.settle();
    openManager(); // its scan finds the DSN
    bench.settle();
    QStringList suggested;
    // A suggested row carries this object name instead of the usual "crashes-link-1/11", so row()
    // would not find it by project here.
    for (QCheckBox *box : manager->rows())
        if (box->objectName() == QLatin1String("crashes-link-suggestion")) suggested << box->property("organizationKey").toString();
    // Connected accounts come first, and the unavailable link through account 9 follows them.
    EXPECT_EQ(suggested, (QStringList{QStringLiteral("42/1"), QStringLiteral("7/1"), QStringLiteral("9/1")}));
    EXPECT_EQ(manager->listTexts().count(QStringLiteral("DSN found in Sources/AppDelegate.swift")), 3);
    EXPECT_EQ(manager->draft(), QList<SentryProjectLink>{throughGone}); // a suggestion is not a choice
    EXPECT_EQ(manager->countLabel()->text(), QStringLiteral("1 linked project"));
}

TEST_F(SentryLinkManagerTest, WithoutAccountsNothingIsListedAndSavedLinksAreUnavailable)
{
    AppSentry &sentry = openSentry(true, false);
    sentry.setLinks({named("11", "gamma-10", "Gamma 10")}, project());
    bench.restore();
    openManager();
    bench.settle();
    const QStringList texts = manager->listTexts();
    // The empty-directory text and the heading for saved links appear together, as the saved link
    // does not count as a listed project.
    EXPECT_TRUE(texts.contains(nothingListed));
    EXPECT_TRUE(texts.contains(savedHeading));
    EXPECT_EQ(rowMarks(), QStringList{QStringLiteral("42/1 crashes-link-1/11 on")});
    EXPECT_TRUE(manager->reloadButton()->isEnabled());
}

TEST_F(SentryLinkManagerTest, ConnectAnotherAccountClosesTheSheetThenStartsTheSignIn)
{
    AppSentry &sentry = openSentry(true, true);
    bench.restore();
    *bench.followPages = false;
    openManager();
    // The sheet closes on the click, while the sign-in goes on in the model and stays waiting
    // because no page is followed.
    manager->connectButton()->click();
    EXPECT_FALSE(manager->isVisible());
    EXPECT_EQ(sentry.signIn().phase, SentrySignIn::Phase::waiting);
    // Ends the waiting sign-in, so that it does not outlive the test.
    sentry.cancelSignIn();
    bench.settle();
}

TEST_F(SentryLinkManagerTest, OpeningLoadsAnEmptyDirectoryAndOnlyThen)
{
    AppSentry &sentry = openSentry(true, false);
    bench.restore();
    sentry.addConnection(bench.signIn(user("42", "ada@example.test"))); // connected, nothing listed yet
    ASSERT_TRUE(sentry.organizations().isEmpty());
    // Opening the sheet is what loads the directory here: the account was connected, but its
    // organisations were still empty.
    openManager();
    bench.settle();
    EXPECT_EQ(rowMarks().size(), 3);
    // The number of listings so far is the baseline; the second opening finds a filled directory
    // and must not add to it.
    const int listings = bench.requests("GET", "/api/0/organizations/");
    manager.reset();
    openManager();
    bench.settle();
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/"), listings);
}

TEST_F(SentryLinkManagerTest, ItsSecondaryTextsFollowThePalette)
{
    openSentry(true, true);
    bench.restore();
    openManager();
    bench.settle();
    QLabel *explanation = manager->findChild<QLabel *>(QStringLiteral("crashes-project-manager-detail"));
    ASSERT_NE(explanation, nullptr);
    EXPECT_EQ(explanation->text(), QStringLiteral("Choose the apps and servers related to Sample. Crashes includes all linked projects by default."));
    // The sheet stays open across both changes, so the existing labels have to take the new
    // colours.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        m_appearance.appearance().set(Appearance::Values{dark, false, true});
        QCoreApplication::processEvents();
        // Read after the appearance has changed; taken earlier it would be the previous
        // appearance's colour.
        const QColor secondary = OvTheme::current().secondary();
        EXPECT_EQ(explanation->palette().color(QPalette::WindowText), secondary);
        EXPECT_EQ(manager->countLabel()->palette().color(QPalette::WindowText), secondary);
        QStringList accountLines;
        for (QLabel *label : manager->findChildren<QLabel *>())
            if (label->text() == QLatin1String("ada@example.test")) accountLines << label->palette().color(QPalette::WindowText).name();
        // Comparing whole lists also checks that exactly one label shows the account.
        EXPECT_EQ(accountLines, QStringList{secondary.name()});
    }
}
