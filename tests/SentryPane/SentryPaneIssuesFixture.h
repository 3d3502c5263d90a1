/*
 * Builds a signed-in Crashes pane with two known issues and drives it with real mouse events.
 * linked() prepares the model and has to run before showPane(), which puts a new pane on a host
 * page; the row helpers then work on that pane's list. State can be read as a copy with shown()
 * and changed through edit(), both going to the model that the pane displays. The free functions
 * operate tool button menus, whose contents are inspected from a timer while the menu is open.
 */
#pragma once
// The Crashes pane's list and detail over a real Sentry model, signed in at the stand-in, with a project
// linked to two Sentry projects whose issues the stand-in serves.
#include "Orvane/SentryPane/SentryIssueActions.h"
#include "Orvane/SentryPane/SentryIssueDetail.h"
#include "Orvane/SentryPane/SentryIssueList.h"
#include "Orvane/SentryPane/SentryIssueRow.h"
#include "Orvane/SentryPane/SentryPane.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "../Orvane/Window/WindowFixture.h"
#include "SentryModelFixture.h"

#include <QtTest/QTest>
#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace sentry_pane_issues {

using namespace orvane;
using namespace sentry_model;

// Row identifiers are organisation, project and issue ids: issue 101 of project 11 in organisation
// 1.
inline const QString gammaRow = QStringLiteral("1/11/101");
inline const QString alphaRow = QStringLiteral("1/13/102");

// The stand-in's two issues, with web addresses: an https one and a plain http one.
inline nlohmann::json twoIssues()
{
    // The second issue leaves out the culprit and both times, so tests also meet a row with
    // missing fields. It is resolved yet regressed, and unhandled.
    return nlohmann::json::array(
        {{{"id", "101"}, {"shortId", "GAMMA-1"}, {"title", "EXC_BAD_ACCESS"}, {"culprit", "CartView.row(at:)"}, {"status", "unresolved"},
          {"substatus", "new"}, {"count", "12"}, {"userCount", 3}, {"lastSeen", "2026-12-01T10:00:00Z"}, {"firstSeen", "2026-11-30T09:00:00Z"},
          {"permalink", "https://acme.sentry.localhost/issues/101/"}, {"level", "error"}, {"project", {{"id", "11"}, {"slug", "gamma-10"}}}},
         {{"id", "102"}, {"shortId", "ALPHA-1"}, {"title", "Fatal error"}, {"status", "resolved"}, {"substatus", "regressed"}, {"count", "1"},
          {"userCount", 0}, {"permalink", "http://acme.sentry.localhost/issues/102/"}, {"level", "fatal"}, {"isUnhandled", true},
          {"project", {{"id", "13"}, {"slug", "alpha"}}}}});
}

class IssuesPaneTest : public window_fixture::WindowTest {
protected:
    void TearDown() override
    {
        // The host goes first: the pane on it may hold a plain pointer to the terminals released
        // below.
        m_host.reset();
        // Terminals are optional, and a test may already have begun their shutdown; otherwise it
        // is waited for before they are destroyed.
        if (ownTerminals && !ownTerminals->quitting()) testing_support::waitFor(ownTerminals->shutdown());
        registry.reset();
        ownTerminals.reset();
        WindowTest::TearDown();
    }

    // The Sample selected, one account, the two Sentry projects linked and their first page loaded.
    AppSentry &linked()
    {
        // The project must be selected before project() is used. The issues and the account are in
        // place before the links are set, since setting the links leads to the first page being
        // loaded.
        openModel({sampleCopy(QStringLiteral("Sample"))});
        bench.standIn.setIssues(twoIssues());
        bench.store.save(bench.signIn(user("42", "ada@example.test")));
        AppSentry &sentry = bench.make();
        bench.restore();
        sentry.setLinks({acmeLink("11", "gamma-10"), acmeLink("13", "alpha")}, project());
        bench.settle();
        return sentry;
    }
    void showPane(QSize size = QSize(1100, 640))
    {
        m_host.reset();
        pane = new SentryPane(*model, navigation, *bench.model, SentryPaneTiming{std::chrono::hours(1)});
        if (ownTerminals) pane->setTerminals(ownTerminals.get());
        m_host = orvane::testing::showOnPage(pane, size);
        m_host->activateWindow();
        QApplication::setActiveWindow(m_host.get());
        QCoreApplication::processEvents();
        bench.settle();
        QCoreApplication::processEvents();
    }
    // Requires a selected project, as the optional is dereferenced.
    QUuid project() const { return *model->selectedProjectID(); }
    SentryIssueList &list() const { return *pane->issueList(); }
    // A snapshot by value: later changes to the model do not show in it, and changing it does not
    // touch the model.
    SentryProjectState shown() const { return bench.model->state(project()); }
    void edit(const std::function<void(SentryProjectState &)> &change)
    {
        bench.model->updateState(project(), change);
        QCoreApplication::processEvents();
    }

    QRect rowRect(const QString &identifier) const
    {
        const QModelIndex index = list().row(identifier);
        EXPECT_TRUE(index.isValid()) << identifier.toStdString();
        // In viewport coordinates, which is why clicks go to the viewport and not to the list view
        // itself.
        return list().view()->visualRect(index);
    }
    void clickRow(const QString &identifier)
    {
        QTest::mouseClick(list().view()->viewport(), Qt::LeftButton, {}, rowRect(identifier).center());
        QCoreApplication::processEvents();
    }
    // A right click through the window, as the platform delivers it; `look` sees the open menu (none when
    // no menu opened).
    void rightClickRow(const QString &identifier, const std::function<void(QMenu *)> &look)
    {
        QWidget *viewport = list().view()->viewport();
        bool looked = false;
        // Scheduled before the click, because an open menu can run its own event loop and hold up
        // the click. The timer fires inside that loop, and closing the menu lets the click return.
        QTimer::singleShot(0, viewport, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            look(menu);
            looked = true;
            if (menu && menu->isVisible()) menu->close();
        });
        // The event enters at the native window, so the row's centre is converted from viewport to
        // window coordinates.
        const QPoint at = viewport->mapTo(viewport->window(), rowRect(identifier).center());
        QTest::mouseClick(viewport->window()->windowHandle(), Qt::RightButton, {}, at);
        QCoreApplication::processEvents();
        if (!looked) look(nullptr);
    }

    Bench bench;
    SentryPane *pane = nullptr;
    std::unique_ptr<AppTerminals> ownTerminals;
    std::unique_ptr<TerminalViewRegistry> registry;
    std::unique_ptr<QWidget> m_host;
};

// Opens the tool button's menu with a click and hands it to `look`; closed afterwards unless chosen from.
inline void withBandMenu(QToolButton *button, const std::function<void(QMenu &)> &look)
{
    bool looked = false;
    QTimer::singleShot(0, button, [&looked, look] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu open";
            return;
        }
        look(*menu);
        looked = true;
        // The open popup is looked up again because choosing an item in the callback may already
        // have closed the menu.
        if (QWidget *open = QApplication::activePopupWidget()) open->close();
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(looked) << "the menu was shown";
}

// The items of a menu, " (disabled)" marking those that cannot be chosen.
inline QStringList bandMenuRows(const QMenu &menu)
{
    QStringList rows;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) continue;
        // A disabled item "Copy" reads "Copy (disabled)", so one list comparison covers texts,
        // order and enabled state.
        rows << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return rows;
}

inline void chooseItem(QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text) {
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
            // Stops at the first match, so the actions are not walked further after a click that
            // may have changed the menu.
            return;
        }
    ADD_FAILURE() << "no item " << text.toStdString();
}

} // namespace sentry_pane_issues
