#pragma once
// The terminal pane, menus and sheets over the real application model (a copy of the Sample) and a
// terminals model whose host is scripted; widgets are shown offscreen and driven with real events.
#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WindowFixture.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Terminals/TerminalsFixture.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <functional>

namespace terminal_ui {

using namespace orvane;
using namespace window_fixture;
using terminalsmodel::ScriptedHost;

class TerminalUiTest : public WindowTest {
protected:
    std::shared_ptr<ScriptedHost> host = std::make_shared<ScriptedHost>();
    std::unique_ptr<TerminalViewRegistry> registry;
    std::unique_ptr<QWidget> page;
    CatalogEntry project;

    void openProject()
    {
        const QString sample = sampleCopy(QStringLiteral("a"));
        openModel({sample});
        project = entry(sample);
    }
    QString projectFolder() const { return base() + QStringLiteral("/a"); }

    // The terminals model over the scripted host, with the tabs and states of `terminalState`.
    void makeTerminals(bool preview = false, std::optional<TerminalServices> services = std::nullopt)
    {
        terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), preview, services ? *services : host->services(host),
                                                   AppTerminals::Timing{}, terminalState);
        terminals->restoreTabs();
        registry = std::make_unique<TerminalViewRegistry>(*terminals);
    }
    // A window that controls another machine.
    std::shared_ptr<RemoteWorkspaceLink> controlHost()
    {
        auto link = std::make_shared<RemoteWorkspaceLink>();
        link->controlling = true;
        terminals->remoteLink = link;
        return link;
    }
    ProjectTerminal addTab(const TerminalProfile &profile, std::optional<TerminalTabState> state = std::nullopt)
    {
        ProjectTerminal tab = terminalTab(project.id, profile.name);
        tab.profile = profile;
        tab.directory = QUrl::fromLocalFile(projectFolder() + QLatin1Char('/'));
        terminalState.tabs.push_back(tab);
        if (state) terminalState.states.insert(tab.id, *state);
        return tab;
    }
    // `content` alone in a shown, active window.
    template <typename Widget>
    Widget *show(Widget *content, QSize size = QSize(900, 500))
    {
        page = orvane::testing::showOnPage(content, size);
        page->activateWindow();
        QApplication::setActiveWindow(page.get());
        QCoreApplication::processEvents();
        return content;
    }
    void settle()
    {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void TearDown() override
    {
        page.reset();
        if (terminals && !terminals->quitting()) testing_support::waitFor(terminals->shutdown());
        registry.reset();
        terminals.reset();
        WindowTest::TearDown();
    }
};

// Opens the button's menu with a click and hands the open menu to `look`; the menu is closed afterwards
// unless `look` chose an item.
inline void withMenu(QToolButton *button, const std::function<void(QMenu &)> &look)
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
        if (QWidget *open = QApplication::activePopupWidget()) open->close();
        if (menu->isVisible()) menu->close();
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    EXPECT_TRUE(looked) << "the menu was shown";
}

inline QAction *menuItem(const QMenu &menu, const QString &text)
{
    for (QAction *action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

// The rows of a menu, separators left out, each with " (disabled)" when it cannot be chosen and
// " (on)" when checked.
inline QStringList menuRows(const QMenu &menu)
{
    QStringList rows;
    for (QAction *action : menu.actions()) {
        if (action->isSeparator()) continue;
        QString row = action->text();
        if (!action->isEnabled()) row += QStringLiteral(" (disabled)");
        if (action->isCheckable() && action->isChecked()) row += QStringLiteral(" (on)");
        rows << row;
    }
    return rows;
}

// Chooses an item of an open menu with a click.
inline void choose(QMenu &menu, QAction *action)
{
    ASSERT_NE(action, nullptr);
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
}

// Opens the submenu of an open menu with the keyboard and returns it once shown.
inline QMenu *openSubmenu(QMenu &menu, QMenu *submenu)
{
    if (!submenu) return nullptr;
    menu.setActiveAction(submenu->menuAction());
    QTest::keyClick(&menu, Qt::Key_Right);
    testing_support::spinUntil([&] { return submenu->isVisible(); });
    return submenu->isVisible() ? submenu : nullptr;
}

} // namespace terminal_ui
