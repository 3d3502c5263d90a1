/*
 * Drives a project's terminal tab strip with clicks, keys, navigation and resizes, then reads back
 * what the strip, the terminal store and the navigation hold. A fixture test opens a model with
 * one project, fills terminalState through addTab, and then calls showStrip, which builds the
 * store from that state and the strip on top of it. Tabs and selections put into terminalState
 * after showStrip would therefore not reach the store. Closing, renaming and scrolling may finish
 * in later event loop turns, so many checks wait with spinUntil or run processEvents first. The
 * first test needs no window: it calls the strip's static functions with plain values.
 */
#include "Orvane/Window/WindowFixture.h"

#include "Orvane/App/ModalAnswer.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/RunPanes/WorkbenchTerminalTabs.h"

#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace terminal_tabs_test {

using namespace window_fixture;

// The strip alone in a window, on the real model with one project and the tabs a test hands in.
class WorkbenchTerminalTabsTest : public WindowTest {
protected:
    // Runs before addTab, which stamps each tab with the project id set here; until then project
    // is a null id that belongs to no entry of the model.
    void openOne()
    {
        const QString sample = sampleCopy(QStringLiteral("a"));
        openModel({sample});
        sampleEntry = entry(sample);
        project = sampleEntry.id;
    }
    // Changes terminalState alone, not a store that is already running. The returned tab is a
    // copy: its id stays good for lookups, but a later rename shows in the store and not in this
    // copy.
    ProjectTerminal addTab(const QString &title, TerminalTabState state)
    {
        ProjectTerminal tab = terminalTab(project, title);
        tab.directory = QUrl::fromLocalFile(QStringLiteral("/work/") + title);
        terminalState.tabs.push_back(tab);
        terminalState.states.insert(tab.id, state);
        return tab;
    }
    // The store comes first because the strip takes a plain pointer to it. The host owns the strip
    // as its Qt parent, and as a member of this class it is destroyed before the members inherited
    // from WindowTest. The events processed at the end deliver the show and layout, so widths and
    // visibility can be read on return.
    WorkbenchTerminalTabs &showStrip(int width = 900)
    {
        terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), false, terminalState);
        host = std::make_unique<QWidget>();
        auto *layout = new QHBoxLayout(host.get());
        strip = new WorkbenchTerminalTabs(*model, navigation, terminals.get(), host.get());
        layout->addWidget(strip);
        host->resize(width, 60);
        host->show();
        QCoreApplication::processEvents();
        return *strip;
    }
    // Answers the next rename dialog with a text, or cancels it.
    static void answerRename(std::optional<QString> text, std::shared_ptr<QString> shownTitle)
    {
        // Armed before the dialog exists, so that it fires from whichever event loop is running
        // once the dialog is up. If no visible modal dialog is found yet, it arms itself again
        // with the same arguments.
        QTimer::singleShot(0, qApp, [text, shownTitle] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) {
                answerRename(text, shownTitle);
                return;
            }
            // The title found in the field goes to the caller, who waits for this string to become
            // non-empty. The placeholder lets that wait end even when the field is not found.
            auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("rename-terminal-field"));
            *shownTitle = field ? field->text() : QStringLiteral("<no field>");
            // No text means cancel by Escape. An empty or blank text is a different case: it is
            // typed in and confirmed with the Rename button.
            if (!text) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            // The field opens holding the current title, so it is selected first; otherwise the
            // typed keys would be added to the old title instead of replacing it.
            field->selectAll();
            QTest::keyClicks(field, *text);
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == QStringLiteral("Rename")) QTest::mouseClick(button, Qt::LeftButton);
        });
    }

    QUuid project;
    CatalogEntry sampleEntry;
    std::unique_ptr<QWidget> host;
    // Owned by host, not by this pointer; one test swaps in a second strip and repoints it.
    WorkbenchTerminalTabs *strip = nullptr;
};

TEST(WorkbenchTerminalTabsValues, TooltipsMenuLabelsAndWhereTheDrawerGoesAfterAClose)
{
    ProjectTerminal tab;
    tab.title = QStringLiteral("Claude");
    tab.directory = QUrl::fromLocalFile(QStringLiteral("/Users/me/App"));
    // The two flags are working, then needs attention. Their marks follow the state on the first
    // line, and the directory's local path makes up the second.
    EXPECT_EQ(WorkbenchTerminalTabs::tooltip(tab, TerminalTabState::running(), true, false), "Claude · Running · Working\n/Users/me/App");
    EXPECT_EQ(WorkbenchTerminalTabs::tooltip(tab, TerminalTabState::exited(2), false, true), "Claude · Exited (2) · Needs attention\n/Users/me/App");
    // The marks do not depend on the state: a stopped tab still shows both when both flags are
    // set.
    EXPECT_EQ(WorkbenchTerminalTabs::tooltip(tab, TerminalTabState::stopped(), true, true),
              "Claude · Stopped · Working · Needs attention\n/Users/me/App");

    using Label = WorkbenchTerminalTabs::MenuLabel;
    EXPECT_EQ(WorkbenchTerminalTabs::menuLabel("Claude", false, false), (Label{"Claude", ""}));
    EXPECT_EQ(WorkbenchTerminalTabs::menuLabel("Claude", true, false), (Label{"Claude · Working", "circle.dotted"}));
    EXPECT_EQ(WorkbenchTerminalTabs::menuLabel("Claude", false, true), (Label{"Claude · Needs attention", "bell.fill"}));
    // The text names both marks, but there is room for one icon, and the bell wins over the dotted
    // circle.
    EXPECT_EQ(WorkbenchTerminalTabs::menuLabel("Claude", true, true), (Label{"Claude · Working · Needs attention", "bell.fill"}));

    const QUuid closed = QUuid::createUuid(), next = QUuid::createUuid();
    // A value says where the drawer should go; nullopt says leave it where it is. The drawer moves
    // when it showed the closed tab: to the next terminal if there is one, else to the console.
    EXPECT_EQ(WorkbenchTerminalTabs::selectionAfterClose(WorkbenchSelection::terminal(closed), closed, next), WorkbenchSelection::terminal(next));
    EXPECT_EQ(WorkbenchTerminalTabs::selectionAfterClose(WorkbenchSelection::terminal(closed), closed, std::nullopt), WorkbenchSelection::console());
    EXPECT_EQ(WorkbenchTerminalTabs::selectionAfterClose(WorkbenchSelection::terminal(next), closed, std::nullopt), std::nullopt);
    EXPECT_EQ(WorkbenchTerminalTabs::selectionAfterClose(WorkbenchSelection::git(), closed, next), std::nullopt);
}

TEST_F(WorkbenchTerminalTabsTest, TabsOfTheSelectedProjectAndTheMenuOnceThereAreThree)
{
    openOne();
    const ProjectTerminal a = addTab("Shell", TerminalTabState::running());
    const ProjectTerminal b = addTab("Claude", TerminalTabState::running());
    // Two tabs already exist for the project, so an empty strip below comes from the missing
    // selection and not from a lack of tabs.
    model->selectProject(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !model->selectedProjectID(); }));
    WorkbenchTerminalTabs &view = showStrip();
    // No project selected: nothing, not even a minimum width.
    EXPECT_TRUE(view.shownTabs().isEmpty());
    EXPECT_EQ(view.minimumSizeHint().width(), 0);
    EXPECT_FALSE(view.allTerminalsButton()->isVisible());

    select(project);
    ASSERT_EQ(view.shownTabs().size(), 2);
    EXPECT_GE(view.row()->minimumWidth(), WorkbenchTerminalTabs::narrowestRow);
    EXPECT_FALSE(view.allTerminalsButton()->isVisible());
    OvTabButton *button = view.tabButton(a.id);
    ASSERT_NE(button, nullptr);
    // The object name carries the id in upper case without braces, so a lookup by name has to
    // format the id the same way.
    EXPECT_EQ(button->objectName(), "terminal-tab-" + a.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(view.closeButton(a.id)->accessibleName(), "Close Shell");
    EXPECT_TRUE(view.tabItem(a.id)->toolTip().contains("Shell · Running"));

    // A third tab brings the menu, which lists them in tab order with their marks.
    ProjectTerminal c = terminalTab(project, QStringLiteral("Watcher"));
    // The third tab goes into a copy of the state, and a second store and strip are built from it.
    // Claude is working, Watcher is working with a bell, and Shell has no mark, which gives the
    // three menu labels expected below.
    AppTerminals::State three = terminalState;
    three.tabs.push_back(c);
    three.working = {b.id, c.id};
    three.bells = {c.id};
    strip->deleteLater();
    terminals = std::make_unique<AppTerminals>(fileLocation(root(), true), false, three);
    strip = new WorkbenchTerminalTabs(*model, navigation, terminals.get(), host.get());
    host->layout()->addWidget(strip);
    QCoreApplication::processEvents();
    ASSERT_TRUE(strip->allTerminalsButton()->isVisible());
    EXPECT_EQ(strip->allTerminalsButton()->accessibleName(), "All project terminals");
    EXPECT_TRUE(strip->tabButton(c.id)->attention());
    EXPECT_TRUE(strip->tabButton(c.id)->working());
    EXPECT_FALSE(strip->tabButton(a.id)->working());
    QTest::mouseClick(strip->allTerminalsButton(), Qt::LeftButton);
    // The click returns with the menu still open, which is what lets the test read it here; a menu
    // running its own loop inside the click would hold the test up.
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QStringList items;
    for (QAction *action : menu->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Shell", "Claude · Working", "Watcher · Working · Needs attention"}));
    EXPECT_TRUE(menu->actions().at(0)->icon().isNull());
    EXPECT_FALSE(menu->actions().at(2)->icon().isNull());
    // Triggering an action from code does not hide its popup, so the menu is closed by hand
    // afterwards.
    menu->actions().at(1)->trigger();
    menu->close();
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(b.id));
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_TRUE(strip->tabButton(b.id)->selected());
    EXPECT_FALSE(strip->tabButton(a.id)->selected());

    // Viewing the bell's tab clears its mark.
    terminals->view(c.id);
    EXPECT_FALSE(strip->tabButton(c.id)->attention());
}

TEST_F(WorkbenchTerminalTabsTest, ClosingALiveTabAsksAndTheDrawerMovesOnlyWhenItShowedThatTab)
{
    openOne();
    const ProjectTerminal shell = addTab("Shell", TerminalTabState::running());
    const ProjectTerminal claude = addTab("Claude", TerminalTabState::running());
    const ProjectTerminal done = addTab("Done", TerminalTabState::exited(0));
    // Set before showStrip, so the store starts with Claude as the project's selected tab, the
    // same one the drawer is then sent to.
    terminalState.selected = {{project, claude.id}};
    WorkbenchTerminalTabs &view = showStrip();
    navigation.showTerminal(claude.id);

    {
        // Has to stand before the click: the question is shown and answered while the click is
        // still being handled, as the check right after it relies on.
        app_testing::ModalAnswer answer(QStringLiteral("Cancel"));
        QTest::mouseClick(view.closeButton(claude.id), Qt::LeftButton);
        ASSERT_TRUE(answer.seen().shown);
        EXPECT_EQ(answer.seen().text, "Close Claude?");
        EXPECT_EQ(answer.seen().informativeText, "This stops the running terminal and its owned commands. Agent conversations remain available.");
        EXPECT_EQ(answer.seen().buttons, (QStringList{"Stop and Close", "Cancel"}));
    }
    EXPECT_EQ(terminals->tabs(project).size(), 3);
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(claude.id));

    {
        app_testing::ModalAnswer answer(QStringLiteral("Stop and Close"));
        QTest::mouseClick(view.closeButton(claude.id), Qt::LeftButton);
        ASSERT_TRUE(answer.seen().shown);
    }
    ASSERT_TRUE(spinUntil([&] { return terminals->tabs(project).size() == 2; }));
    // The model now records the last remaining tab as the project's selected one.
    ASSERT_TRUE(spinUntil([&] { return navigation.section() == WorkbenchSelection::terminal(done.id); }));
    EXPECT_EQ(view.tabButton(claude.id), nullptr);

    // An exited tab closes without a question; the drawer was not on it and stays.
    navigation.showTerminal(shell.id);
    QTest::mouseClick(view.closeButton(done.id), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return terminals->tabs(project).size() == 1; }));
    EXPECT_EQ(navigation.section(), WorkbenchSelection::terminal(shell.id));

    // The last one closed: the console.
    {
        app_testing::ModalAnswer answer(QStringLiteral("Stop and Close"));
        // Closing through the method asks the same question as the close button does for a live
        // tab.
        view.closeTab(shell.id);
        EXPECT_TRUE(answer.seen().shown);
    }
    ASSERT_TRUE(spinUntil([&] { return terminals->tabs(project).isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return navigation.section() == WorkbenchSelection::console(); }));
    EXPECT_FALSE(view.row()->isVisible());
}

TEST_F(WorkbenchTerminalTabsTest, RenameFromTheContextMenuAndLongTitlesStayWithinTheirWidth)
{
    openOne();
    const ProjectTerminal shell = addTab("Shell", TerminalTabState::running());
    WorkbenchTerminalTabs &view = showStrip();

    // Renames through the context menu and returns the title the dialog opened with, so each call
    // also shows what the previous one left behind. The checks inside are EXPECTs because an
    // ASSERT returns without a value, which a lambda returning a QString cannot do.
    auto rename = [&](std::optional<QString> text) {
        auto shown = std::make_shared<QString>();
        // The answer is armed before the menu action is triggered, since a dialog that blocks
        // would keep control from coming back here.
        answerRename(text, shown);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view.tabItem(shell.id)->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view.tabItem(shell.id), &event);
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        if (!menu) return QString();
        QStringList items;
        for (QAction *action : menu->actions()) items << action->text();
        EXPECT_EQ(items, (QStringList{"Rename…", "Close"}));
        menu->actions().at(0)->trigger();
        menu->close();
        EXPECT_TRUE(spinUntil([&] { return !shown->isEmpty(); }));
        EXPECT_TRUE(spinUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        return *shown;
    };
    // Spaces at both ends are trimmed before the title is stored.
    EXPECT_EQ(rename(QStringLiteral("  Build watcher  ")), "Shell");
    EXPECT_EQ(terminals->tabs(project).at(0).title, "Build watcher");
    EXPECT_EQ(view.tabButton(shell.id)->text(), "Build watcher");
    EXPECT_EQ(rename(std::nullopt), "Build watcher");
    EXPECT_EQ(terminals->tabs(project).at(0).title, "Build watcher");
    // Blank text trims to nothing, and the old title is kept, just as after a cancel.
    EXPECT_EQ(rename(QStringLiteral("   ")), "Build watcher");
    EXPECT_EQ(terminals->tabs(project).at(0).title, "Build watcher");

    const QString longTitle = QStringLiteral("A terminal with a title far longer than any tab has room for");
    rename(longTitle);
    // The store keeps the full title. The width limit applies to the button, and the tooltip still
    // gives the whole text.
    ASSERT_EQ(terminals->tabs(project).at(0).title, longTitle);
    EXPECT_LE(view.tabButton(shell.id)->width(), WorkbenchTerminalTabs::widestTab);
    EXPECT_TRUE(view.tabItem(shell.id)->toolTip().contains(longTitle));
}

TEST_F(WorkbenchTerminalTabsTest, ASelectedTerminalIsScrolledIntoView)
{
    openOne();
    QList<ProjectTerminal> tabs;
    for (int i = 0; i < 8; ++i) tabs << addTab(QStringLiteral("Terminal %1").arg(i), TerminalTabState::running());
    WorkbenchTerminalTabs &view = showStrip(300);
    QScrollBar *bar = view.row()->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    navigation.showTerminal(tabs.last().id);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum());
    // An item's geometry is in the scrolled content's coordinates; taking off the bar's value
    // gives its place in the viewport. An item at 700 with the bar at 650 shows at 50.
    const QRect item = view.tabItem(tabs.last().id)->geometry().translated(-bar->value(), 0);
    EXPECT_GE(item.left(), 0);
    EXPECT_LE(item.right(), view.row()->viewport()->width());
    navigation.showTerminal(tabs.first().id);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
}

// Ctrl+T with the strip full: the new tab is added and shown in one go, before the strip has laid it out.
TEST_F(WorkbenchTerminalTabsTest, ANewTabIsScrolledIntoViewAndTheSelectedOneStaysInViewWhenTheStripNarrows)
{
    openOne();
    QList<ProjectTerminal> tabs;
    for (int i = 0; i < 11; ++i) tabs << addTab(QStringLiteral("Shell %1").arg(i + 1), TerminalTabState::running());
    WorkbenchTerminalTabs &view = showStrip(500);
    QScrollBar *bar = view.row()->horizontalScrollBar();
    auto inView = [&](const QUuid &id) {
        const QWidget *item = view.tabItem(id);
        if (!item) return false;
        const QRect shown = item->geometry().translated(-bar->value(), 0);
        // QRect::right() is the last column inside the rectangle, so it must stay below the width:
        // an item 100 wide at 0 ends at 99 and just fits a viewport of 100.
        return shown.left() >= 0 && shown.right() < view.row()->viewport()->width();
    };
    const TerminalProfile shell{QStringLiteral("shell"), QStringLiteral("Shell"), QStringLiteral("/bin/sh"), {}};
    terminals->restoreTabs(); // no saved file: the tabs stay, and new ones may be opened
    // The new tab takes the profile's title with a number. Shell 1 to Shell 11 are in use, so it
    // becomes Shell 12, as checked further down.
    const std::optional<QUuid> added = terminals->openTab(shell, sampleEntry, QUrl::fromLocalFile(root()), std::nullopt);
    ASSERT_TRUE(added);
    navigation.showTerminal(*added);
    // The last tab: the strip scrolled to its end (an item not yet laid out would sit at the start).
    EXPECT_TRUE(spinUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum() && inView(*added); }))
        << "value " << bar->value() << " of " << bar->maximum();

    for (const ProjectTerminal &tab : tabs) EXPECT_EQ(view.tabButton(tab.id)->shownTitle(), tab.title) << "a title that fits is whole";
    // A tab the row's edge would cut shows not at all, so no close button stands without its tab.
    auto onlyWholeTabsShow = [&] {
        // A hidden tab passes whatever its position; a visible one has to lie whole in the
        // viewport.
        for (const ProjectTerminal &tab : view.shownTabs())
            if (view.tabItem(tab.id)->isVisible() && !inView(tab.id)) return false;
        return true;
    };
    EXPECT_TRUE(spinUntil(onlyWholeTabsShow));
    // With the bar at its end, the first tab lies off the left edge and is hidden.
    EXPECT_FALSE(view.tabItem(tabs.first().id)->isVisible());
    EXPECT_EQ(view.tabButton(*added)->shownTitle(), QStringLiteral("Shell 12"));
    navigation.showTerminal(tabs.at(5).id);
    ASSERT_TRUE(spinUntil([&] { return inView(tabs.at(5).id); }));
    // Narrowed until the selected tab would fall outside, it is brought back.
    host->resize(250, 60);
    EXPECT_TRUE(spinUntil([&] { return inView(tabs.at(5).id) && onlyWholeTabsShow(); })) << "value " << bar->value();
}

TEST_F(WorkbenchTerminalTabsTest, LongTitlesEndWithAnEllipsisAndEachCloseButtonStaysAtItsTab)
{
    openOne();
    const QString longTitle = QStringLiteral("A terminal with a title far longer than any tab has room for");
    const ProjectTerminal long_ = addTab(longTitle, TerminalTabState::running());
    const ProjectTerminal shortTab = addTab(QStringLiteral("Shell"), TerminalTabState::running());
    // Wide enough for both tabs, so the long title is cut by the tab's own width limit and not by
    // a crowded strip.
    WorkbenchTerminalTabs &view = showStrip(1200);
    OvTabButton *button = view.tabButton(long_.id);
    ASSERT_NE(button, nullptr);
    EXPECT_LE(button->width(), WorkbenchTerminalTabs::widestTab);
    const QString shown = button->shownTitle();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Without the ellipsis, which is a single character, what remains must be an unchanged
    // beginning of the title.
    EXPECT_TRUE(longTitle.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LT(QFontMetrics(OvTheme::labelFont()).horizontalAdvance(shown), button->width());
    EXPECT_EQ(view.tabButton(shortTab.id)->shownTitle(), QStringLiteral("Shell")) << "a title that fits is whole";
    // With room to spare in the strip, every close button still sits right after its own tab.
    for (const ProjectTerminal &tab : {long_, shortTab}) {
        SCOPED_TRACE(tab.title.toStdString());
        const QRect tabRect = view.tabButton(tab.id)->geometry();
        const QRect close = view.closeButton(tab.id)->geometry();
        // right() is one less than left plus width, so the next free column is right() + 1: a tab
        // 80 wide at 0 ends at 79 and its close button starts at 80.
        EXPECT_EQ(close.left(), tabRect.right() + 1);
        // The item is exactly as wide as its two buttons together, which leaves no spacing, margin
        // or stretch that could pull them apart.
        EXPECT_EQ(view.tabItem(tab.id)->width(), tabRect.width() + close.width());
    }
}

} // namespace terminal_tabs_test
