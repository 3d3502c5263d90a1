// The real window driven by the keyboard alone: Tab visits only controls a person can see, each showing
// that it holds the focus; the menus open with Alt and their letter or with F10; Pause / Continue has
// its keys.
#include "Orvane/App/AppTestSupport.h"
#include "Orvane/Components/ComponentTestSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "Orvane/Terminals/TerminalInputBridge.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvanePresentation/Git/AppGit.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStyleOptionButton>
#include <QtWidgets/QTextEdit>

#include <set>

using namespace orvane;
using namespace app_testing;
using orvane::testing::accentAround;
using orvane::testing::partInView;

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

// Makes `folder` a Git repository of one commit holding what is in it; the runner it gives runs git
// there with a configuration of the test's own.
std::function<void(const QStringList &)> committedRepository(const QString &folder)
{
    const QMap<QString, QString> environment{{QStringLiteral("HOME"), folder}, {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
                                             {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                                             {QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Tester")},
                                             {QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("tester@example.invalid")},
                                             {QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Tester")},
                                             {QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("tester@example.invalid")}};
    const auto git = [folder, environment](const QStringList &arguments) {
        auto process = ManagedProcess::start(QStringLiteral("/usr/bin/git"), arguments, folder, environment, [](const QString &, const QByteArray &) {});
        process->closeInput();
        EXPECT_EQ(process->wait(120), 0) << arguments.join(QLatin1Char(' ')).toStdString();
    };
    git({QStringLiteral("init"), QStringLiteral("-q")});
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-qm"), QStringLiteral("Sample")});
    return git;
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
    // Its pane shown and laid out too: the console's table and the drawer's close button, each in view.
    ASSERT_TRUE(spinUntil([&] {
        for (const char *name : {"console-table", "close-diagnostics-button"}) {
            const auto *shown = view.drawer()->findChild<QWidget *>(QLatin1String(name));
            if (!shown || !shown->isVisible() || shown->visibleRegion().isEmpty()) return false;
        }
        return true;
    }));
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
    // The card of the last run's log over the corner, kept (it has an issue to read) until dismissed.
    app.model().finishArtifactAction({*app.model().activeSessionID(), QStringLiteral("copyPath"), QStringLiteral("/tmp/console.txt"), std::nullopt,
                                      {QStringLiteral("The transcript is incomplete.")}, QString()});
    ASSERT_TRUE(spinUntil([&] { return view.artifactCard()->isVisible(); }));
    const QRect card(view.artifactCard()->mapTo(window, QPoint(0, 0)), view.artifactCard()->size());

    // One round of Tab from the window: the controls in the order visited, each checked on the way. A
    // live run's rows are made again as its record changes: a row gone meanwhile counts as nothing.
    std::vector<QPointer<QWidget>> visited;
    QStringList names;
    // Where each was when visited.
    enum class Area { rail, main, drawer, card };
    std::vector<Area> areas;
    const auto areaOf = [&](QWidget *widget) {
        if (view.rail()->isAncestorOf(widget)) return Area::rail;
        if (view.artifactCard()->isAncestorOf(widget)) return Area::card;
        return view.drawer()->isAncestorOf(widget) ? Area::drawer : Area::main;
    };
    const auto tabRound = [&] {
        visited.clear();
        names.clear();
        areas.clear();
        window->setFocus(Qt::OtherFocusReason);
        settle();
        for (int step = 0; step < 100; ++step) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Tab);
            settle();
            QWidget *focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr) << "after " << names.join(QStringLiteral(", ")).toStdString();
            if (!visited.empty() && focused == visited.front()) break;
            ASSERT_EQ(std::count(visited.begin(), visited.end(), focused), 0) << nameOf(focused) << " twice in " << names.join(QStringLiteral(", ")).toStdString();
            visited.push_back(focused);
            areas.push_back(areaOf(focused));
            const std::string name = nameOf(focused);
            names << QString::fromStdString(name);
            // Inside the visible area: whole, or at least the part a scrolling area shows of a tall one.
            const QRect whole(focused->mapTo(window, QPoint(0, 0)), focused->size());
            const QRect seen = partInView(focused);
            if (focused->height() <= ContentView::leastScrolledExtent) EXPECT_EQ(seen, whole) << name << " is not wholly in view";
            else EXPECT_GE(seen.height(), ContentView::leastScrolledExtent) << name << " is mostly out of view";
            // Nothing of a control under the card; a list or text area may run on beneath it.
            if (!view.artifactCard()->isAncestorOf(focused)) {
                if (qobject_cast<QAbstractScrollArea *>(focused)) EXPECT_FALSE(card.contains(seen)) << name << " lies under the card";
                else EXPECT_FALSE(card.intersects(seen)) << name << " lies under the card";
            }
            // Its ring: the window drawn around it with the focus, then without, differs.
            const QRect around = whole.adjusted(-3, -3, 3, 3) & window->rect();
            const QImage withFocus = window->grab(around).toImage();
            const QPointer<QWidget> held(focused);
            focused->clearFocus();
            settle();
            if (held) EXPECT_NE(withFocus, window->grab(around).toImage()) << name << " draws no focus";
            // A row made again meanwhile is found again under its name.
            QWidget *again = held ? held.data() : window->findChild<QWidget *>(QString::fromStdString(name));
            ASSERT_NE(again, nullptr) << name << " went away";
            visited.back() = again;
            again->setFocus(Qt::TabFocusReason);
            settle();
        }
    };
    tabRound();
    const std::string order = names.join(QStringLiteral(", ")).toStdString();
    // The rail, the main area, then the drawer: nothing of the main area after the drawer's first control.
    // The card's own controls come last.
    const auto firstInDrawer = std::find(areas.begin(), areas.end(), Area::drawer);
    ASSERT_NE(firstInDrawer, areas.end()) << order;
    const auto firstInCard = std::find(firstInDrawer, areas.end(), Area::card);
    EXPECT_TRUE(std::all_of(firstInDrawer, firstInCard, [](Area area) { return area == Area::drawer; })) << order;
    EXPECT_TRUE(std::all_of(firstInCard, areas.end(), [](Area area) { return area == Area::card; })) << order;
    EXPECT_EQ(areas.front(), Area::rail) << order;
    for (const char *expected : {"build-run-button", "stop-button", "console-table", "close-diagnostics-button"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected << " not in " << order;

    // The drawer closed, the card lies over the main area, whose controls scroll to where it may be.
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(spinUntil([&] { return view.drawerReveal() == 0; }));
    settle();
    ASSERT_TRUE(card.intersects(QRect(view.mainArea()->viewport()->mapTo(window, QPoint(0, 0)), view.mainArea()->viewport()->size())));
    tabRound();
    EXPECT_TRUE(names.contains(QStringLiteral("build-run-button"))) << names.join(QStringLiteral(", ")).toStdString();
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
    // Ctrl+Q and Ctrl+, are the shell's too, not Quit and Settings: the terminal sends them on as xterm
    // does (DC1, and the comma itself).
    auto *screen = qobject_cast<AgentTerminalViewHost *>(shell);
    ASSERT_NE(screen, nullptr);
    auto sent = std::make_shared<std::pair<std::mutex, QByteArray>>();
    screen->setSender([sent, bridge = &screen->input()](const QByteArray &bytes) {
        {
            std::lock_guard lock(sent->first);
            sent->second += bytes;
        }
        bridge->send(bytes);
    });
    const auto sentSoFar = [sent] {
        std::lock_guard lock(sent->first);
        return sent->second;
    };
    QTest::keyClick(shell, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(shell, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(spinUntil([&] { return sentSoFar().size() >= 2; })) << sentSoFar().toHex().toStdString();
    EXPECT_EQ(sentSoFar(), QByteArray("\x11,"));
    EXPECT_FALSE(app.navigation().settingsOpen()) << "Ctrl+, opened Settings from the shell";
    EXPECT_FALSE(app.model().quitting()) << "Ctrl+Q began to quit from the shell";
    EXPECT_EQ(QApplication::focusWidget(), shell);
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

namespace {

// Whether `widget`, given the focus by `focus`, draws an accent ring round what can be seen of it (or of
// the part `ringed` names, a check box's box): along at least half its edge, more than without the focus.
void expectRing(QWidget *widget, const std::function<void()> &focus, const std::function<QRect()> &ringed = {})
{
    ASSERT_TRUE(spinUntil([&] { return widget->isVisible() && !partInView(widget).isEmpty(); })) << nameOf(widget);
    if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
    settle();
    const auto area = [&] { return ringed ? ringed() : partInView(widget); };
    const int without = accentAround(widget->window(), area());
    focus();
    settle();
    ASSERT_EQ(QApplication::focusWidget(), widget) << "focus on " << nameOf(QApplication::focusWidget());
    const QRect seen = area();
    const int with = accentAround(widget->window(), seen);
    EXPECT_GT(with - without, seen.width() + seen.height()) << nameOf(widget) << " draws no accent ring: " << without << " then " << with;
}

// The first control inside `holder` that takes Tab focus.
QWidget *firstControlIn(QWidget *holder)
{
    for (QWidget *widget : holder->findChildren<QWidget *>())
        if (widget->isVisible() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy()) return widget;
    return nullptr;
}

} // namespace

// With a run paused in a 900×600 window: each list and area of the drawer, reached from the keyboard,
// and the first control of Settings › Diagnostics & Support, draw the accent ring.
TEST_F(KeyboardTest, EveryListAndAreaInTheWindowDrawsTheAccentRingWhenTheKeyboardIsOnIt)
{
    const orvane::testing::DesignStyleScope designStyle; // as the application is drawn
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    runWithDrawerOpen(app);
    MainWindow *window = app.window();
    ContentView &view = contentOf(app);
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::paused || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::paused);
    const auto named = [window](const char *name) { return window->findChild<QWidget *>(QString::fromLatin1(name)); };
    const auto byTab = [](QWidget *widget) { return [widget] { widget->setFocus(Qt::TabFocusReason); }; };
    // The list of that name once it shows rows.
    const auto filledList = [&](const char *name) {
        QWidget *found = nullptr;
        spinUntil([&] {
            found = named(name);
            auto *list = qobject_cast<QAbstractItemView *>(found);
            return list && list->isVisible() && list->model() && list->model()->rowCount() > 0;
        });
        return found;
    };

    struct Case {
        const char *name;
        std::function<QWidget *()> open; // shows the part; the widget that takes the focus
    };
    const std::vector<Case> cases = {
        {"the debugger's threads", [&] {
             app.navigation().showDiagnostics(DiagnosticsSection::debugger);
             return filledList("debugger-threads");
         }},
        {"the debugger's stack frames", [&] { return filledList("debugger-frames"); }},
        {"a run of the history", [&] {
             app.navigation().showDiagnostics(DiagnosticsSection::history);
             QWidget *row = nullptr;
             spinUntil([&] {
                 QWidget *list = named("history-list");
                 row = list && list->isVisible() ? firstControlIn(list) : nullptr;
                 return row != nullptr;
             });
             return row;
         }},
        {"the notes list", [&] {
             app.navigation().showContent(ProjectContentSection::notes);
             if (QWidget *add = named("new-note"); add && spinUntil([&] { return add->isVisible() && add->isEnabled(); }))
                 QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
             QWidget *list = nullptr;
             spinUntil([&] {
                 list = named("note-list");
                 return list && list->isVisible() && named("note-editor") && named("note-editor")->isVisible();
             });
             return list;
         }},
        {"the note's text", [&] { return named("note-editor")->findChild<QTextEdit *>(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *widget = c.open();
        ASSERT_NE(widget, nullptr);
        settle();
        ASSERT_TRUE(view.drawer()->isAncestorOf(widget)) << nameOf(widget);
        if (widget->focusProxy()) widget = widget->focusProxy();
        expectRing(widget, byTab(widget));
    }

    // Settings › Diagnostics & Support: its first control, reached by Tab from the category.
    app.navigation().setSettingsCategory(SettingsCategory::diagnostics);
    QTest::keyClick(window, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.navigation().settingsOpen(); }));
    settle();
    QWidget *toggle = named("diagnostic-logging-toggle");
    ASSERT_NE(toggle, nullptr);
    // Back on its category, then Tab.
    QWidget *category = contentOf(app).settingsView()->tabButton(SettingsCategory::diagnostics);
    expectRing(
        toggle,
        [&] {
            category->setFocus(Qt::TabFocusReason);
            for (int i = 0; i < 20 && QApplication::focusWidget() != toggle; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        },
        [&] {
            // The check box rings its box, as a button its plate.
            QStyleOptionButton option;
            option.initFrom(toggle);
            const QRect box = toggle->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle);
            return QRect(toggle->mapTo(window, box.topLeft()), box.size()).adjusted(-2, -2, 2, 2);
        });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    stopRun(app);
    quitModels();
}

// A recent run's row keeps the keys, ringed, when the list is made again, and gets them back when
// Settings closes, even when the list was made again meanwhile.
TEST_F(KeyboardTest, TheRecentRunThatGetsTheFocusBackFromSettingsDrawsItsRing)
{
    const orvane::testing::DesignStyleScope designStyle; // as the application is drawn
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    runWithDrawerOpen(app);
    stopRun(app);
    MainWindow *window = app.window();
    QTest::keyClick(window, Qt::Key_Y, Qt::ControlModifier | Qt::ShiftModifier);
    // The list is made again as runs come and go: the row is found by its name.
    QString name;
    const auto row = [&]() -> QWidget * { return name.isEmpty() ? nullptr : window->findChild<QWidget *>(name); };
    ASSERT_TRUE(spinUntil([&] {
        QWidget *list = window->findChild<QWidget *>(QStringLiteral("recent-runs-list"));
        QWidget *first = list && list->isVisible() ? firstControlIn(list) : nullptr;
        name = first ? first->objectName() : QString();
        return first && !name.isEmpty() && !app.navigation().diagnosticsOpen();
    }));
    settle();
    ASSERT_NE(row(), nullptr) << name.toStdString();
    row()->setFocus(Qt::TabFocusReason);
    ContentView::reveal(row());
    settle();
    // The list made again as a run's record changes keeps the keys on the run's new row.
    QWidget *before = row();
    // Twice, as when a run's record changes again before the rows made for the first change are shown.
    Q_EMIT app.model().recentRunsChanged();
    Q_EMIT app.model().recentRunsChanged();
    // The keys go to the new row once it is shown, a turn of the event loop later.
    ASSERT_TRUE(spinUntil([&] { return row() != before && QApplication::focusWidget() == row(); }))
        << "focus on " << nameOf(QApplication::focusWidget());
    const int ringed = accentAround(window, partInView(row()));
    row()->clearFocus();
    settle();
    const int plain = accentAround(window, partInView(row()));
    row()->setFocus(Qt::TabFocusReason);
    settle();
    QTest::keyClick(row(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(spinUntil([&] { return app.navigation().settingsOpen(); }));
    settle();
    // Meanwhile the list is made again, as when a run's record changes: the row the keys left is a new one.
    QWidget *left = row();
    Q_EMIT app.model().recentRunsChanged();
    settle();
    ASSERT_NE(row(), nullptr);
    ASSERT_NE(row(), left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !app.navigation().settingsOpen(); }));
    ASSERT_TRUE(spinUntil([&] { return row() && QApplication::focusWidget() == row(); })) << "focus on " << nameOf(QApplication::focusWidget());
    settle();
    const QRect seen = partInView(row());
    const int back = accentAround(window, seen);
    EXPECT_GT(ringed - plain, seen.width() + seen.height()) << name.toStdString() << " draws no accent ring: " << plain << " then " << ringed;
    EXPECT_GT(back - plain, seen.width() + seen.height()) << name.toStdString() << " lost its ring coming back from Settings: " << back;
    quitModels();
}

// Every segment of the Git drawer's view picker, in a 1400×900 and a 900×600 window with the Git pane
// switched to as the window is laid out: reached by Tab, and by Tab and Shift+Tab after a click on a
// segment (which takes the focus without a ring, the mouse's), it draws the accent ring, and keeps it
// while the pane draws the repository's state again under it.
TEST_F(KeyboardTest, EverySegmentOfTheGitDrawerDrawsItsRingWhenTheKeysReachIt)
{
    const orvane::testing::DesignStyleScope designStyle; // as the application is drawn
    const QString project = sampleCopy();
    const QString folder = QFileInfo(project).absolutePath();
    const auto git = committedRepository(folder);
    writeFile(folder + QStringLiteral("/Notes.txt"), "stashed\n");
    git({QStringLiteral("stash"), QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("--include-untracked")});
    writeFile(folder + QStringLiteral("/Notes.txt"), "a change\n");

    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    MainWindow *window = app.window();
    const QStringList segments{QStringLiteral("git-view-Changes"), QStringLiteral("git-view-History"), QStringLiteral("git-view-Stashes")};
    const auto segment = [&](const QString &name) { return window->findChild<QWidget *>(name); };
    // The ring of the segment of that name, which holds the keys; measured against the same place drawn
    // with the keys elsewhere.
    const auto ringOf = [&](const QString &name) {
        QWidget *held = segment(name);
        if (!held || QApplication::focusWidget() != held) return -1;
        const QRect seen = partInView(held);
        const int with = accentAround(window, seen);
        return with - seen.width() - seen.height();
    };
    for (const QSize size : {QSize(1400, 900), QSize(900, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1×%2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        app.navigation().showGit();
        // Shown, with the repository read: the segments count its changes and stashes.
        ASSERT_TRUE(spinUntil([&] {
            return std::all_of(segments.begin(), segments.end(), [&](const QString &name) {
                auto *shown = qobject_cast<OvSegmentButton *>(segment(name));
                return shown && shown->isVisible() && !partInView(shown).isEmpty() &&
                       (name.endsWith(QLatin1String("History")) || shown->choice().count.value_or(0) > 0);
            });
        }));
        for (int index = 0; index < segments.size(); ++index) {
            const QString &name = segments[index];
            SCOPED_TRACE(name.toStdString());
            // By Tab from the control before it: the one before the picker, or the segment before.
            QWidget *before = index > 0 ? segment(segments[index - 1]) : segment(name)->previousInFocusChain();
            while (before && !(before->isVisible() && before->isEnabled() && (before->focusPolicy() & Qt::TabFocus))) before = before->previousInFocusChain();
            ASSERT_NE(before, nullptr);
            before->setFocus(Qt::TabFocusReason);
            settle();
            QTest::keyClick(before, Qt::Key_Tab);
            settle();
            ASSERT_EQ(nameOf(QApplication::focusWidget()), name.toStdString());
            EXPECT_GT(ringOf(name), 0) << "no ring after Tab";

            // The repository read again while the segment holds the keys: the pane draws its new count.
            auto *changes = qobject_cast<OvSegmentButton *>(segment(segments.first()));
            const qint64 counted = changes->choice().count.value_or(0);
            writeFile(folder + QStringLiteral("/More-%1-%2.txt").arg(size.width()).arg(index), "more\n");
            app.git().refresh(*app.model().selectedProject(), true);
            ASSERT_TRUE(spinUntil([&] {
                changes = qobject_cast<OvSegmentButton *>(segment(segments.first()));
                return changes && changes->choice().count.value_or(0) > counted;
            }));
            settle();
            EXPECT_EQ(nameOf(QApplication::focusWidget()), name.toStdString()) << "the keys moved as the pane was drawn again";
            EXPECT_GT(ringOf(name), 0) << "no ring after the pane was drawn again";

            // By click, then Tab away and Shift+Tab back.
            QWidget *clicked = segment(name);
            QTest::mouseClick(clicked, Qt::LeftButton, {}, clicked->rect().center());
            settle();
            ASSERT_EQ(nameOf(QApplication::focusWidget()), name.toStdString());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            settle();
            ASSERT_EQ(nameOf(QApplication::focusWidget()), name.toStdString());
            EXPECT_GT(ringOf(name), 0) << "no ring after a click, Tab and Shift+Tab";
        }
    }
    quitModels();
}

// The Git tab in a 900×600 window on a repository with a change: its change list and its review of the
// chosen file, reached from the keyboard, draw the accent ring.
TEST_F(KeyboardTest, TheGitChangeListAndReviewDrawTheAccentRingWhenTheKeyboardIsOnThem)
{
    const orvane::testing::DesignStyleScope designStyle; // as the application is drawn
    const QString project = sampleCopy();
    const QString folder = QFileInfo(project).absolutePath();
    const auto git = committedRepository(folder);
    writeFile(folder + QStringLiteral("/Notes.txt"), "a change\nto review\n");

    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    MainWindow *window = app.window();
    window->resize(900, 600);
    app.navigation().showGit();
    auto *list = qobject_cast<QAbstractItemView *>(window->findChild<QWidget *>(QStringLiteral("git-change-list")));
    ASSERT_TRUE(spinUntil([&] {
        list = qobject_cast<QAbstractItemView *>(window->findChild<QWidget *>(QStringLiteral("git-change-list")));
        return list && list->isVisible() && list->model() && list->model()->rowCount() >= 2;
    }));
    settle();
    expectRing(list, [list] { list->setFocus(Qt::TabFocusReason); });

    // The file chosen, its review shows; reached by Tab, it rings too.
    QModelIndex file;
    for (int row = 0; row < list->model()->rowCount() && !file.isValid(); ++row)
        if (list->model()->index(row, 0).data().toString().contains(QStringLiteral("Notes.txt"))) file = list->model()->index(row, 0);
    if (!file.isValid()) file = list->model()->index(list->model()->rowCount() - 1, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(file).center());
    QWidget *review = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        review = window->findChild<QWidget *>(QStringLiteral("git-diff-text"));
        return review && review->isVisible() && !partInView(review).isEmpty();
    }));
    settle();
    expectRing(review, [review] { review->setFocus(Qt::TabFocusReason); });
    quitModels();
}
