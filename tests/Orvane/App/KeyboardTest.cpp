// The real window driven by the keyboard alone: Tab visits only controls a person can see, each showing
// that it holds the focus; the menus open with Alt and their letter or with F10; Pause / Continue has
// its keys.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/WorkspaceNavigation.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

#include <set>

using namespace orvane;
using namespace app_testing;

namespace {

class KeyboardTest : public AppTest {
protected:
    QMenu *openMenu() const { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    // Closes the open menus as the user does, with Escape, and leaves the menu bar's keyboard mode.
    void closeMenus(QMainWindow *window)
    {
        for (int i = 0; i < 4 && QApplication::activePopupWidget(); ++i) QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QCoreApplication::processEvents();
        window->menuBar()->setActiveAction(nullptr);
        QApplication::setActiveWindow(window);
        window->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
    }
    // Whether `widget` can be seen: shown, with some of it inside every ancestor up to the window.
    static bool onScreen(QWidget *widget)
    {
        if (!widget->isVisible() || widget->visibleRegion().isEmpty()) return false;
        for (QWidget *ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (!ancestor->rect().intersects(QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size()))) return false;
            if (ancestor->isWindow()) break;
        }
        return true;
    }
};

TEST_F(KeyboardTest, TabVisitsOnlyVisibleControlsAndEachDrawsItsFocus)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    MainWindow *window = app.window();
    window->resize(1400, 900);
    QCoreApplication::processEvents();
    window->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();

    std::set<QWidget *> visited;
    QStringList names;
    QWidget *first = nullptr;
    for (int step = 0; step < 80; ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        QCoreApplication::processEvents();
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "after " << names.join(QStringLiteral(", ")).toStdString();
        if (focused == first) break;
        if (!first) first = focused;
        if (!visited.insert(focused).second) continue;
        const std::string name = (focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className()) : focused->objectName()).toStdString();
        names << QString::fromStdString(name);
        EXPECT_TRUE(onScreen(focused)) << name << " takes the focus without being seen";
        EXPECT_EQ(qobject_cast<QAbstractScrollArea *>(focused) && !qobject_cast<QAbstractItemView *>(focused), false) << name << ": a bare scroll area";
        EXPECT_NE(focused->objectName(), QStringLiteral("project-rail-divider")) << "the rail's handle";
        // Drawn with the focus, then without it: the two differ.
        const QImage withFocus = focused->grab().toImage();
        focused->clearFocus();
        QCoreApplication::processEvents();
        const QImage without = focused->grab().toImage();
        EXPECT_NE(withFocus, without) << name << " draws no focus";
        focused->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    EXPECT_GE(visited.size(), 5u) << names.join(QStringLiteral(", ")).toStdString();
    // Build & Run is among them, its ring drawn over the accent plate.
    auto *buildRun = window->findChild<OvButton *>(QStringLiteral("build-run-button"));
    ASSERT_NE(buildRun, nullptr);
    EXPECT_TRUE(visited.count(buildRun)) << names.join(QStringLiteral(", ")).toStdString();
    quitModels();
}

TEST_F(KeyboardTest, AltAndTheLetterOrF10OpenTheMenus)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    MainWindow *window = app.window();
    QMenu *file = window->menuBar()->findChild<QMenu *>(QStringLiteral("menu-file"));
    QMenu *run = window->menuBar()->findChild<QMenu *>(QStringLiteral("menu-run"));
    ASSERT_TRUE(file && run);
    EXPECT_EQ(file->title(), QStringLiteral("&File"));
    // Every menu has a letter of its own.
    QStringList letters;
    for (QAction *menu : window->menuBar()->actions()) {
        const qsizetype amp = menu->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << menu->text().toStdString() << " has no mnemonic";
        letters << menu->text().mid(amp + 1, 1).toLower();
    }
    EXPECT_EQ(letters.removeDuplicates(), 0) << letters.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(file->menuAction()->iconText(), QStringLiteral("File"));

    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), file);
    closeMenus(window);

    QTest::keyClick(window, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), run);
    closeMenus(window);

    QMenu *format = window->menuBar()->findChild<QMenu *>(QStringLiteral("orvane-note-format-menu"));
    ASSERT_NE(format, nullptr);
    QTest::keyClick(window, Qt::Key_O, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), format);
    closeMenus(window);

    QTest::keyClick(window, Qt::Key_F10);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), file) << "F10 opens the first menu";
    closeMenus(window);
    quitModels();
}

TEST_F(KeyboardTest, ThePauseKeysPauseAndContinueALoopingRun)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    QTest::keyClick(app.window(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.model().canPauseOrContinue(); }));

    QTest::keyClick(app.window(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::paused || isFinished(app.model().activeState()); }));
    EXPECT_EQ(app.model().activeState(), AppRunState::paused);
    ASSERT_TRUE(spinUntil([&] { return app.model().canPauseOrContinue(); }));
    QTest::keyClick(app.window(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    EXPECT_EQ(app.model().activeState(), AppRunState::running);

    app.model().stopRun();
    ASSERT_TRUE(spinUntil([&] { return isFinished(app.model().activeState()); }));
    quitModels();
}

// Whether the focus is on `widget` or inside it.
bool focusWithin(QWidget *widget)
{
    QWidget *focused = QApplication::focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

TEST_F(KeyboardTest, InspectStopKeepsTheFocusOrHandsItToTheDebugger)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    MainWindow *window = app.window();
    window->resize(900, 600);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(spinUntil([&] { return app.model().canPauseOrContinue(); }));
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::paused || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::paused);

    auto *inspect = window->findChild<OvButton *>(QStringLiteral("inspect-stop-button"));
    auto *add = window->findChild<QWidget *>(QStringLiteral("add-project-button"));
    ASSERT_TRUE(inspect && add);
    ASSERT_TRUE(spinUntil([&] { return inspect->isVisible() && inspect->isEnabled(); }));
    // By mouse, then by keyboard.
    for (int pass = 0; pass < 2; ++pass) {
        window->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        if (pass == 0) QTest::mouseClick(inspect, Qt::LeftButton, {}, inspect->rect().center());
        else {
            inspect->setFocus(Qt::TabFocusReason);
            QTest::keyClick(inspect, Qt::Key_Space);
        }
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        auto *debugger = window->findChild<QWidget *>(QStringLiteral("debugger-pane"));
        ASSERT_NE(debugger, nullptr);
        ASSERT_TRUE(spinUntil([&] { return debugger->isVisible(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(focusWithin(add)) << "pass " << pass << ": the rail's + took the focus";
        EXPECT_TRUE(focusWithin(debugger) || QApplication::focusWidget() == inspect)
            << "pass " << pass << ": focus on "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string("nothing"));
    }

    // Continuing hides the button that held the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_TRUE(spinUntil([&] { return !inspect->isVisible(); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(focusWithin(add)) << "continuing handed the focus to the rail's +";

    app.model().stopRun();
    ASSERT_TRUE(spinUntil([&] { return isFinished(app.model().activeState()); }));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(focusWithin(add)) << "stopping handed the focus to the rail's +";
    quitModels();
}

} // namespace

namespace {

ContentView &contentOf(OrvaneApp &app) { return *qobject_cast<ContentView *>(app.window()->centralWidget()); }

std::string nameOf(const QWidget *widget)
{
    if (!widget) return "nothing";
    return (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName()).toStdString();
}

// The part of `widget` its holders leave in view, in window coordinates.
QRect partInView(QWidget *widget)
{
    QWidget *window = widget->window();
    QRect part(widget->mapTo(window, QPoint(0, 0)), widget->size());
    for (QWidget *holder = widget->parentWidget(); holder && !holder->isWindow(); holder = holder->parentWidget())
        part &= QRect(holder->mapTo(window, QPoint(0, 0)), holder->size());
    return part & window->rect();
}

void settle()
{
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
}

// The Sample running, looping, in a 900×600 window with the drawer open.
void runWithDrawerOpen(OrvaneApp &app)
{
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    MainWindow *window = app.window();
    window->resize(900, 600);
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    ContentView &view = contentOf(app);
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 1 && view.drawer()->height() == int(view.shownDrawerHeight()); }));
    settle();
}

void stopRun(OrvaneApp &app)
{
    app.model().stopRun();
    ASSERT_TRUE(spinUntil([&] { return isFinished(app.model().activeState()); }));
}

} // namespace

TEST_F(KeyboardTest, SettingsTakesTheKeysInItsCategoriesHoweverItOpensAndEscapeGivesThemBack)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    MainWindow *window = app.window();
    ContentView &view = contentOf(app);
    AppSettingsView *settings = view.settingsView();
    auto *buildRun = window->findChild<QWidget *>(QStringLiteral("build-run-button"));
    auto *settingsButton = window->findChild<QWidget *>(QStringLiteral("settings-button"));
    auto *syncButton = window->findChild<QWidget *>(QStringLiteral("workspace-sync-button"));
    ASSERT_TRUE(buildRun && settingsButton && syncButton);

    struct Way {
        const char *name;
        std::function<void()> open;
        QWidget *returnsTo;
    };
    const std::vector<Way> ways = {
        {"Ctrl+, from Build & Run", [&] {
             buildRun->setFocus(Qt::TabFocusReason);
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Comma, Qt::ControlModifier);
         }, buildRun},
        {"the Settings button", [&] { QTest::mouseClick(settingsButton, Qt::LeftButton, {}, settingsButton->rect().center()); }, settingsButton},
        {"the sync button", [&] { QTest::mouseClick(syncButton, Qt::LeftButton, {}, syncButton->rect().center()); }, syncButton},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        way.open();
        ASSERT_TRUE(spinUntil([&] { return app.navigation().settingsOpen() && settings->isVisible(); }));
        settle();
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(focused, settings->tabButton(app.navigation().settingsCategory())) << "focus on " << nameOf(focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        settle();
        EXPECT_FALSE(app.navigation().settingsOpen());
        EXPECT_EQ(QApplication::focusWidget(), way.returnsTo) << "focus on " << nameOf(QApplication::focusWidget());
    }
    // Back by keyboard, the control draws its ring.
    buildRun->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buildRun, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.navigation().settingsOpen(); }));
    settle();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), buildRun);
    const QImage ringed = buildRun->grab().toImage();
    buildRun->clearFocus();
    settle();
    EXPECT_NE(ringed, buildRun->grab().toImage()) << "Build & Run draws no focus after Settings closed";
    quitModels();
}

TEST_F(KeyboardTest, DownInSettingsStepsFromTheFocusedCategory)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    MainWindow *window = app.window();
    AppSettingsView *settings = contentOf(app).settingsView();
    const auto &all = allSettingsCategories;
    app.navigation().setSettingsCategory(all[0]);
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.navigation().settingsOpen(); }));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), settings->tabButton(all[0]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(app.navigation().settingsCategory(), all[1]);
    EXPECT_EQ(QApplication::focusWidget(), settings->tabButton(all[1]));
    // Tab moves the focus down the list without choosing; Down goes on from the focused row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), settings->tabButton(all[3])) << nameOf(QApplication::focusWidget());
    EXPECT_EQ(app.navigation().settingsCategory(), all[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(app.navigation().settingsCategory(), all[4]);
    EXPECT_EQ(QApplication::focusWidget(), settings->tabButton(all[4]));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(app.navigation().settingsOpen());
    quitModels();
}

TEST_F(KeyboardTest, TabIn900By600VisitsOnlyWhatCanBeSeenTheMainAreaBeforeTheDrawerEachWithItsRing)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    runWithDrawerOpen(app);
    MainWindow *window = app.window();
    ContentView &view = contentOf(app);
    window->setFocus(Qt::OtherFocusReason);
    settle();

    std::vector<QWidget *> visited;
    QStringList names;
    for (int step = 0; step < 100; ++step) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
        settle();
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "after " << names.join(QStringLiteral(", ")).toStdString();
        if (!visited.empty() && focused == visited.front()) break;
        ASSERT_EQ(std::count(visited.begin(), visited.end(), focused), 0) << nameOf(focused) << " twice in " << names.join(QStringLiteral(", ")).toStdString();
        visited.push_back(focused);
        const std::string name = nameOf(focused);
        names << QString::fromStdString(name);
        // Inside the visible area: whole, or at least the part a scrolling area shows of a tall one.
        const QRect whole(focused->mapTo(window, QPoint(0, 0)), focused->size());
        const QRect seen = partInView(focused);
        if (focused->height() <= ContentView::leastScrolledExtent) EXPECT_EQ(seen, whole) << name << " is not wholly in view";
        else EXPECT_GE(seen.height(), ContentView::leastScrolledExtent) << name << " is mostly out of view";
        EXPECT_FALSE(view.artifactCard()->isVisible() && view.artifactCard()->geometry().contains(view.mapFrom(window, seen.center()))) << name << " lies under the card";
        // Its ring: the window drawn around it with the focus, then without, differs.
        const QRect around = whole.adjusted(-3, -3, 3, 3) & window->rect();
        const QImage withFocus = window->grab(around).toImage();
        focused->clearFocus();
        settle();
        EXPECT_NE(withFocus, window->grab(around).toImage()) << name << " draws no focus";
        focused->setFocus(Qt::TabFocusReason);
        settle();
    }
    const std::string order = names.join(QStringLiteral(", ")).toStdString();
    // The rail, the main area, then the drawer: nothing of the main area after the drawer's first control.
    const auto firstInDrawer = std::find_if(visited.begin(), visited.end(), [&](QWidget *widget) { return view.drawer()->isAncestorOf(widget); });
    ASSERT_NE(firstInDrawer, visited.end()) << order;
    EXPECT_TRUE(std::all_of(firstInDrawer, visited.end(), [&](QWidget *widget) { return view.drawer()->isAncestorOf(widget); })) << order;
    EXPECT_TRUE(view.rail()->isAncestorOf(visited.front())) << order;
    for (const char *expected : {"build-run-button", "stop-button", "console-table", "close-diagnostics-button"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected << " not in " << order;
    stopRun(app);
    quitModels();
}

TEST_F(KeyboardTest, ClosingTheDrawerOrLeavingAShellWithCtrlShiftYGivesTheFocusBack)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    MainWindow *window = app.window();
    ContentView &view = contentOf(app);
    auto *buildRun = window->findChild<QWidget *>(QStringLiteral("build-run-button"));
    auto *add = window->findChild<QWidget *>(QStringLiteral("add-project-button"));
    ASSERT_TRUE(buildRun && add);

    // From Build & Run into the drawer by Tab, and closed from there.
    buildRun->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buildRun, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 1; }));
    settle();
    for (int i = 0; i < 40 && !view.drawer()->isAncestorOf(QApplication::focusWidget()); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(view.drawer()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_FALSE(app.navigation().diagnosticsOpen());
    EXPECT_EQ(QApplication::focusWidget(), buildRun) << "focus on " << nameOf(QApplication::focusWidget());
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 0; }));
    EXPECT_EQ(QApplication::focusWidget(), buildRun) << "focus on " << nameOf(QApplication::focusWidget());

    // A shell keeps the window's keys (F10, Alt and a letter); Ctrl+Shift+Y gives the keyboard back.
    QTest::keyClick(buildRun, Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.navigation().diagnosticsOpen() && app.navigation().section().terminalID().has_value(); }));
    QWidget *shell = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        for (QWidget *widget : view.drawer()->findChildren<QWidget *>())
            if (widget->objectName().startsWith(QStringLiteral("agent-terminal-")) && widget->isVisible()) shell = widget;
        return shell != nullptr;
    }));
    settle();
    if (QApplication::focusWidget() != shell) QTest::mouseClick(shell, Qt::LeftButton, {}, shell->rect().center());
    settle();
    ASSERT_EQ(QApplication::focusWidget(), shell) << nameOf(QApplication::focusWidget());
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers()}, std::pair{Qt::Key_F, Qt::KeyboardModifiers(Qt::AltModifier)}}) {
        QTest::keyClick(shell, key, modifiers);
        settle();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened from the shell";
        EXPECT_EQ(QApplication::focusWidget(), shell);
    }
    QTest::keyClick(shell, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_FALSE(app.navigation().diagnosticsOpen());
    EXPECT_EQ(QApplication::focusWidget(), buildRun) << "focus on " << nameOf(QApplication::focusWidget());
    EXPECT_NE(QApplication::focusWidget(), add);

    // Stepping from the shell to the panel tab before it keeps the keys in the drawer, on its strip.
    QTest::keyClick(buildRun, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 1 && shell->isVisible(); }));
    shell->setFocus(Qt::MouseFocusReason);
    settle();
    ASSERT_EQ(QApplication::focusWidget(), shell);
    QTest::keyClick(shell, Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return !app.navigation().section().terminalID().has_value(); }));
    settle();
    QWidget *focused = QApplication::focusWidget();
    EXPECT_TRUE(focused && view.workbench()->strip()->isAncestorOf(focused)) << "focus on " << nameOf(focused);
    quitModels();
}

TEST_F(KeyboardTest, RunOptionsDrawsItsRingAgainOnceItsPopOverCloses)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    auto *options = app.window()->findChild<QWidget *>(QStringLiteral("run-options-button"));
    ASSERT_NE(options, nullptr);
    options->setFocus(Qt::TabFocusReason);
    settle();
    const QImage ringed = options->grab().toImage();
    // Opened with Space, a step into it with Tab, closed with Escape.
    QTest::keyClick(options, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() != nullptr; }));
    settle();
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Tab);
    settle();
    ASSERT_TRUE(QApplication::activePopupWidget()->isAncestorOf(QApplication::focusWidget())) << nameOf(QApplication::focusWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() == nullptr; }));
    settle();
    ASSERT_EQ(QApplication::focusWidget(), options) << nameOf(QApplication::focusWidget());
    EXPECT_EQ(options->grab().toImage(), ringed) << "Run options lost its ring";
    quitModels();
}
