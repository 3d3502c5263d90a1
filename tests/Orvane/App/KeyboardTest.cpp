// The real window driven by the keyboard alone: Tab visits only controls a person can see, each showing
// that it holds the focus; the menus open with Alt and their letter or with F10; Pause / Continue has
// its keys.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Window/ContentView.h"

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
    EXPECT_EQ(file->menuAction()->iconText(), QStringLiteral("File"));

    QTest::keyClick(window, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), file);
    closeMenus(window);

    QTest::keyClick(window, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return openMenu() != nullptr; }, 5000));
    EXPECT_EQ(openMenu(), run);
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
