// The Crashes toolbar over a real Sentry model and the stand-in: the project scope menu, the pickers, the
// refresh button and the footer.
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/SentryPane/SentryToolbar.h"

#include "SentryPaneBench.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtGui/QHelpEvent>
#include <QtCore/QTimeZone>

using namespace sentry_pane_bench;

namespace sentry_toolbar_test {

const char *const toolbarIssuesPath = "/api/0/organizations/acme/issues/";

// Each toolbar test starts with withLinks, drives the toolbar's own actions and pickers, lets the
// bench settle, then reads the model state next to what the widgets show. Request counts are
// compared with a baseline taken after withLinks, so loads made during setup do not matter.
class SentryToolbarTest : public SentryPaneBenchTest {
protected:
    // A connected model whose Sample has these links, and the toolbar for it.
    AppSentry &withLinks(const QList<SentryProjectLink> &links)
    {
        AppSentry &sentry = openSentry(true, true);
        bench.restore();
        sentry.setLinks(links, project());
        // The links are settled before the toolbar exists, so it is built from a finished state
        // and the tests see only what they trigger themselves.
        bench.settle();
        *bench.followPages = false;
        // The callback stands in for opening the project management page: it only counts, and the
        // count is read after a click on the manage button.
        toolbar = new SentryToolbar(*model, sentry, project(), [this] { ++managed; });
        host = orvane::testing::showOnPage(toolbar, QSize(900, 80));
        return sentry;
    }
    // Reads the unescaped label from a property, because the button's text() has every "&" doubled
    // for Qt's mnemonics.
    QString label() const { return toolbar->scopeButton()->property("fullText").toString(); }
    // Looks the action up by object name: "crashes-project-all", or "crashes-project-" and the
    // link's key, such as "crashes-project-1/12". The result is null when no action has that name.
    QAction *item(const QString &name) const { return toolbar->scopeMenu()->findChild<QAction *>(name); }
    QMenu *submenu(const QString &name) const { return toolbar->scopeMenu()->findChild<QMenu *>(name); }
    // The titles of the menu's link items with their checked and enabled marks.
    QStringList linkItems() const
    {
        QStringList items;
        // Only checkable actions count as link items. The "all" item shows its state with an icon
        // instead, so it never appears in this list. A lone selected link reads "acme / gamma-10
        // on disabled".
        for (QAction *action : toolbar->scopeMenu()->actions())
            if (action->isCheckable())
                items << action->text() + (action->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off")) +
                             (action->isEnabled() ? QString() : QStringLiteral(" disabled"));
        return items;
    }
    static QStringList titles(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions()) texts << action->text();
        return texts;
    }

    SentryToolbar *toolbar = nullptr;
    int managed = 0;
};

} // namespace sentry_toolbar_test

using sentry_toolbar_test::SentryToolbarTest;
using sentry_toolbar_test::toolbarIssuesPath;

// With a single link, "only this one" and "all" are the same scope, so choosing it must leave the
// selection unset and cause no reload.
TEST_F(SentryToolbarTest, OneLinkIsAllLinkedWithItsItemCheckedAndDisabled)
{
    AppSentry &sentry = withLinks({named("11", "gamma-10", "Gamma 10")});
    EXPECT_EQ(label(), QStringLiteral("Projects: All linked (1)"));
    EXPECT_FALSE(item(QStringLiteral("crashes-project-all"))->icon().isNull()); // the checkmark
    EXPECT_EQ(linkItems(), QStringList{QStringLiteral("acme / gamma-10 on disabled")});
    const int before = bench.requests("GET", toolbarIssuesPath);
    submenu(QStringLiteral("crashes-project-only"))->actions().first()->trigger();
    bench.settle();
    // An unset selection means all links; it is not the same as an empty set.
    EXPECT_EQ(sentry.state(project()).selectedLinks, std::nullopt);
    EXPECT_EQ(bench.requests("GET", toolbarIssuesPath), before);
}

// Walks the selection through its forms: unset, {12}, {12, 13}, unset again once 11 completes the
// set, {11, 13} after 12 is turned off, and unset through the "all" item.
TEST_F(SentryToolbarTest, ShowOnlyTheSecondOfThreeThenCheckingTheOthersReturnsToAllLinked)
{
    AppSentry &sentry = withLinks({named("11", "gamma-10", "Gamma 10"), named("12", "gamma-9", "Gamma 9"), named("13", "alpha", "Alpha")});
    EXPECT_EQ(label(), QStringLiteral("Projects: All linked (3)"));
    // The submenu follows the order of the links, so index 1 is gamma-9, whose key is "1/12".
    submenu(QStringLiteral("crashes-project-only"))->actions().at(1)->trigger();
    bench.settle();
    EXPECT_EQ(sentry.state(project()).selectedLinks, (QSet<QString>{QStringLiteral("1/12")}));
    EXPECT_EQ(label(), QStringLiteral("Projects: Gamma 9"));
    // The label uses the project's name, while the tooltip uses the organisation and slug.
    EXPECT_EQ(toolbar->scopeButton()->toolTip(), QStringLiteral("acme / gamma-9"));
    EXPECT_TRUE(item(QStringLiteral("crashes-project-all"))->icon().isNull());
    // The last link still on is disabled, so the scope can't be emptied from the menu. It becomes
    // enabled again below, when a second link is on.
    EXPECT_EQ(linkItems(), (QStringList{QStringLiteral("acme / gamma-10 off"), QStringLiteral("acme / gamma-9 on disabled"),
                                        QStringLiteral("acme / alpha off")}));
    QMenu *web = submenu(QStringLiteral("crashes-project-web"));
    // The web submenu offers just the links in scope: one here, three again once all are linked.
    EXPECT_EQ(titles(web), QStringList{QStringLiteral("acme / gamma-9")});
    web->actions().first()->trigger();
    ASSERT_EQ(bench.opened->size(), 1);
    EXPECT_EQ(*bench.opened->first().host().split(QLatin1Char('.')).begin(), QStringLiteral("acme"));
    EXPECT_EQ(bench.opened->first().query(), QStringLiteral("project=12"));

    item(QStringLiteral("crashes-project-1/13"))->trigger();
    bench.settle();
    EXPECT_EQ(label(), QStringLiteral("Projects: 2 of 3"));
    EXPECT_EQ(toolbar->scopeButton()->toolTip(), QStringLiteral("acme / gamma-9\nacme / alpha"));
    EXPECT_EQ(linkItems(), (QStringList{QStringLiteral("acme / gamma-10 off"), QStringLiteral("acme / gamma-9 on"), QStringLiteral("acme / alpha on")}));

    item(QStringLiteral("crashes-project-1/11"))->trigger();
    bench.settle();
    // Checking the last missing link stores no set of three keys; the selection collapses to
    // unset.
    EXPECT_EQ(sentry.state(project()).selectedLinks, std::nullopt);
    EXPECT_EQ(label(), QStringLiteral("Projects: All linked (3)"));
    EXPECT_FALSE(item(QStringLiteral("crashes-project-all"))->icon().isNull());
    EXPECT_EQ(titles(submenu(QStringLiteral("crashes-project-web"))).size(), 3);

    item(QStringLiteral("crashes-project-1/12"))->trigger(); // turning one off narrows to the other two
    bench.settle();
    EXPECT_EQ(sentry.state(project()).selectedLinks, (QSet<QString>{QStringLiteral("1/11"), QStringLiteral("1/13")}));
    item(QStringLiteral("crashes-project-all"))->trigger();
    bench.settle();
    EXPECT_EQ(sentry.state(project()).selectedLinks, std::nullopt);
}

TEST_F(SentryToolbarTest, OnlyHttpsAddressesAreOfferedInSentry)
{
    const struct {
        const char *web;
        bool offered;
    } cases[] = {{"https://acme.example.test", true}, {"http://acme.example.test", false}, {"ftp://acme.example.test", false}};
    for (const auto &c : cases) {
        SentryProjectLink link = named("11", "gamma-10", "Gamma 10");
        // Replaces the organisation's address, since the scheme is the only thing that varies
        // between the cases.
        link.organization.webURL = QUrl(QString::fromLatin1(c.web));
        EXPECT_EQ(SentryToolbar::webAddress(link).has_value(), c.offered) << c.web;
    }
}

TEST_F(SentryToolbarTest, TheCurrentPeriodReloadsNothingAnotherReloadsAndRefreshReplacesARunningLoad)
{
    AppSentry &sentry = withLinks({named("11", "gamma-10", "Gamma 10")});
    EXPECT_EQ(toolbar->periodPicker()->currentText(), QStringLiteral("14 days"));
    EXPECT_EQ(toolbar->sortPicker()->currentText(), QStringLiteral("Last Seen"));
    const int before = bench.requests("GET", toolbarIssuesPath);
    // Qt sends activated even when the user picks the entry already shown, so the toolbar has to
    // notice by itself that nothing changed.
    Q_EMIT toolbar->periodPicker()->activated(toolbar->periodPicker()->currentIndex());
    Q_EMIT toolbar->sortPicker()->activated(toolbar->sortPicker()->currentIndex());
    bench.settle();
    EXPECT_EQ(bench.requests("GET", toolbarIssuesPath), before);

    // Emitting the signal does not move the combo box. The "24 hours" text checked below therefore
    // shows that the toolbar set the picker from the new state.
    Q_EMIT toolbar->periodPicker()->activated(0);
    bench.settle();
    EXPECT_EQ(sentry.state(project()).filter.period, SentryPeriod::day);
    EXPECT_EQ(toolbar->periodPicker()->currentText(), QStringLiteral("24 hours"));
    Q_EMIT toolbar->sortPicker()->activated(2);
    bench.settle();
    EXPECT_EQ(sentry.state(project()).filter.sort, SentrySort::events);
    // One reload for the period and one for the sort order.
    EXPECT_EQ(bench.requests("GET", toolbarIssuesPath), before + 2);

    // The hold must be set before the click, or the request would pass straight through.
    bench.hold->path = QString::fromLatin1(toolbarIssuesPath);
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled());
    QTest::mouseClick(toolbar->refreshButton(), Qt::LeftButton);
    // Waits for the request to be caught, not for the load to end, which can't happen while it is
    // held.
    ASSERT_TRUE(testing_support::spinUntil([&] { return bench.hold->holding == 1; }));
    EXPECT_TRUE(sentry.state(project()).loading);
    EXPECT_TRUE(toolbar->refreshMark()->isVisible());
    // A load that hangs does not lock Refresh: pressing it again replaces the held request.
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled());
    // Lifts the hold for new requests, so the second click can complete.
    bench.hold->path.clear();
    QTest::mouseClick(toolbar->refreshButton(), Qt::LeftButton);
    bench.settle();
    // The held request never reached the stand-in; the new one did.
    EXPECT_EQ(bench.requests("GET", toolbarIssuesPath), before + 3);
    // Replacing the held load must also clear the loading state, or the mark would keep showing
    // after the new answer.
    EXPECT_FALSE(sentry.state(project()).loading);
    EXPECT_TRUE(toolbar->refreshButton()->isEnabled());
    EXPECT_FALSE(toolbar->refreshMark()->isVisible());
}

TEST_F(SentryToolbarTest, TheFooterShowsTheLastCheckOnlyOnceThereIsOne)
{
    AppSentry &sentry = withLinks({named("11", "gamma-10", "Gamma 10")});
    // Clears the time that the loads during setup may have left, so the footer starts without a
    // check.
    sentry.updateState(project(), [](SentryProjectState &s) { s.checked.reset(); });
    EXPECT_TRUE(toolbar->manageButton()->isVisible());
    EXPECT_EQ(toolbar->manageButton()->text(), QStringLiteral("Manage Sentry Projects…"));
    EXPECT_FALSE(toolbar->checkedLabel()->isVisible());
    toolbar->manageButton()->click();
    EXPECT_EQ(managed, 1);

    // A fixed UTC instant; the expected texts convert it to local time and the default locale, so
    // the test passes in any time zone.
    const QDateTime at(QDate(2026, 12, 1), QTime(14, 5, 30), QTimeZone::utc());
    sentry.updateState(project(), [at](SentryProjectState &s) { s.checked = at; });
    EXPECT_TRUE(toolbar->checkedLabel()->isVisible());
    EXPECT_EQ(toolbar->checkedLabel()->text(), QStringLiteral("Checked ") + QLocale().toString(at.toLocalTime().time(), QLocale::ShortFormat));
    EXPECT_EQ(toolbar->checkedLabel()->toolTip(), QLocale().toString(at.toLocalTime(), QLocale::LongFormat));
}

// Uses a slug and a name holding tags and "&", which Qt would otherwise take for rich text or a
// mnemonic.
TEST_F(SentryToolbarTest, SentryNamesShowAsTheyAreInTheLabelMenuAndTooltip)
{
    AppSentry &sentry = withLinks({named("11", "gamma-10", "Gamma 10"), named("12", "<b>gamma</b>", "R&D <i>Tools</i>")});
    submenu(QStringLiteral("crashes-project-only"))->actions().at(1)->trigger();
    bench.settle();
    ASSERT_EQ(sentry.state(project()).selectedLinks, (QSet<QString>{QStringLiteral("1/12")}));
    EXPECT_EQ(label(), QStringLiteral("Projects: R&D <i>Tools</i>"));
    // The button's mnemonic marker is doubled, so "&" is drawn and no key is taken.
    EXPECT_EQ(toolbar->scopeButton()->text(), QStringLiteral("Projects: R&&D <i>Tools</i>"));
    EXPECT_EQ(item(QStringLiteral("crashes-project-1/12"))->text(), QStringLiteral("acme / <b>gamma</b>"));
    EXPECT_EQ(toolbar->scopeButton()->toolTip(), QStringLiteral("acme / <b>gamma</b>"));
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), toolbar->scopeButton()->mapToGlobal(QPoint(4, 4)));
    // sendEvent delivers at once, so the tooltip's text can be read on the next line without
    // hovering or waiting.
    QApplication::sendEvent(toolbar->scopeButton(), &help);
    // Qt guesses rich text in tooltips from their content, so the shown text must be the
    // plain-text markup, not the raw slug.
    EXPECT_EQ(QToolTip::text(), plainToolTipMarkup(QStringLiteral("acme / <b>gamma</b>")));
    // The tooltip belongs to the whole application and could otherwise stay up into a later test.
    QToolTip::hideText();
}
