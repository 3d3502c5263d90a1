// The window at 900×600, its menu bar included, on a real model: every drawer tab is reached with the
// mouse, the debugger keeps three rows of each of its lists with the drawer as low as it goes, and the
// main area scrolls instead of squeezing the drawer.
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvTabButton.h"
#include "Orvane/RunPanes/DebuggerPane.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Window/WorkspaceHeader.h"

#include <QtWidgets/QListView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

#include <nlohmann/json.hpp>

namespace small_window {

using namespace run_inspection_fixture;
using json = nlohmann::json;

class SmallWindowTest : public RunInspectionTest {
protected:
    // The content view in a window of `size` whose menu bar holds the application's five menus.
    ContentView &showSized(QSize size)
    {
        ContentView &view = showWindow(size);
        addApplicationMenus(size);
        return view;
    }
    DiagnosticsWorkbench &drawer(ContentView &view) { return *view.workbench(); }

    static bool wholly(QWidget *widget) { return window_fixture::wholly(widget); }
    void choose(DiagnosticsWorkbench &workbench, const DiagnosticsWorkbench::PanelTab &tab) { window_fixture::chooseDrawerTab(workbench, tab); }

    // A captured stop with four threads, six frames on the first and six short variables in its scope.
    static QByteArray savedStop()
    {
        json threads = json::array();
        for (int thread = 1; thread <= 4; ++thread) {
            json frames = json::array();
            for (int frame = 0; frame < (thread == 1 ? 6 : 1); ++frame)
                frames.push_back({{"id", thread * 100 + frame},
                                  {"name", "frame" + std::to_string(frame)},
                                  {"source", {{"path", "/src/App/main.c"}}},
                                  {"line", 10 + frame}});
            threads.push_back({{"thread", {{"id", thread}, {"name", "worker " + std::to_string(thread)}}}, {"stack", {{"stackFrames", frames}}}});
        }
        json variables = json::array();
        for (int i = 0; i < 6; ++i) variables.push_back({{"name", "v" + std::to_string(i)}, {"value", std::to_string(i)}, {"type", "int"}});
        const json stop = {{"capturedAt", "2026-01-02T03:04:05Z"},
                           {"stop", {{"description", "Stopped at breakpoint"}, {"threadId", 1}}},
                           {"selectedFrame", {{"id", 100}}},
                           {"threads", threads},
                           {"selectedFrameScopes", {{{"scope", {{"name", "Locals"}}}, {"variables", variables}}}}};
        return QByteArray::fromStdString(stop.dump());
    }
};

TEST_F(SmallWindowTest, EveryDrawerTabIsReachedWithTheMouseAt900By600)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    ContentView &view = showSized(QSize(900, 600));
    QTest::mouseClick(view.header()->diagnosticsButton(), Qt::LeftButton, {}, view.header()->diagnosticsButton()->rect().center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(navigation.diagnosticsOpen());
    ASSERT_TRUE(wholly(view.drawer()));
    DiagnosticsWorkbench &workbench = drawer(view);
    // Too narrow for the row of eight: the strip offers them through its menu.
    EXPECT_FALSE(workbench.panelRow()->isVisible());
    for (const DiagnosticsWorkbench::PanelTab &tab : DiagnosticsWorkbench::panelTabs()) {
        SCOPED_TRACE(tab.title.toStdString());
        choose(workbench, tab);
        EXPECT_EQ(navigation.section(), tab.selection);
        EXPECT_EQ(workbench.overflowButton()->text(), tab.title);
        // Whatever the tab, the drawer stays whole in the window.
        EXPECT_TRUE(wholly(view.drawer()));
    }
    // Wide enough, the row of tabs is back and every tab is a button on screen.
    window().resize(1400, 900);
    QCoreApplication::processEvents();
    for (const DiagnosticsWorkbench::PanelTab &tab : DiagnosticsWorkbench::panelTabs()) {
        EXPECT_TRUE(wholly(workbench.panelTab(tab.identifier))) << tab.title.toStdString();
        choose(workbench, tab);
        EXPECT_EQ(navigation.section(), tab.selection);
    }
}

TEST_F(SmallWindowTest, At900By600TheDebuggerKeepsThreeRowsOfEachListAndTheMainAreaScrolls)
{
    openModel({sampleCopy(QStringLiteral("one"))});
    const QString run = finishedRun();
    const QString stops = root() + QStringLiteral("/sessions/") + run + QStringLiteral("/stops");
    ASSERT_TRUE(QDir().mkpath(stops));
    QFile file(stops + QStringLiteral("/stop-1.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(savedStop());
    file.close();

    ContentView &view = showSized(QSize(900, 600));
    model->selectSession(run);
    navigation.showDiagnostics(DiagnosticsSection::console);
    QCoreApplication::processEvents();
    choose(drawer(view), DiagnosticsWorkbench::panelTabs().at(2));
    ASSERT_EQ(navigation.section(), WorkbenchSelection::debugger());
    ASSERT_TRUE(spinUntil([&] { return model->debuggerThreads().size() == 4 && model->debuggerVariables().size() == 6 && !model->debuggerBusy(); }));
    // The filled pane lays itself out over a few turns; the drawer follows what it needs.
    ASSERT_TRUE(spinUntil([&] { return view.drawer()->height() == int(view.shownDrawerHeight()) && wholly(view.drawer()); }));
    QCoreApplication::processEvents();

    auto *pane = qobject_cast<DebuggerPane *>(drawer(view).pane());
    ASSERT_NE(pane, nullptr);
    // Three rows of the threads and frames lists lie whole in their lists.
    for (const char *name : {"debugger-threads", "debugger-frames"}) {
        auto *list = pane->findChild<QListView *>(QString::fromLatin1(name));
        ASSERT_NE(list, nullptr) << name;
        ASSERT_GE(list->model()->rowCount(), 3) << name;
        for (int row = 0; row < 3; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            EXPECT_TRUE(list->viewport()->rect().contains(rect)) << name << " row " << row << " at " << rect.bottom() << " of "
                                                                 << list->viewport()->height();
        }
        EXPECT_TRUE(wholly(list)) << name;
    }
    // And three variables lie whole in theirs.
    auto *variables = pane->findChild<QScrollArea *>(QStringLiteral("debugger-variables"));
    ASSERT_NE(variables, nullptr);
    EXPECT_TRUE(wholly(variables));
    int whole = 0;
    for (const InspectorVariable &variable : model->debuggerVariables()) {
        QWidget *row = variables->widget()->findChild<QWidget *>(QStringLiteral("debugger-variable-") + variable.id);
        if (!row) continue;
        const QRect rect(row->mapTo(variables->viewport(), QPoint(0, 0)), row->size());
        if (variables->viewport()->rect().contains(rect)) ++whole;
    }
    EXPECT_GE(whole, 3);

    // The launch bar stays above the main area while it and a sliver of the area fit beside the drawer,
    // else it scrolls with the area, brought into view; either way it is whole, the drawer below it. The
    // debugger's pane settles its least height over a few turns, so the drawer may end at either side.
    QWidget *launchBar = view.launchBarSlot();
    const QWidget *bar = launchBar->layout()->itemAt(0)->widget();
    const auto fitsBeside = [&] { return view.height() - view.drawer()->height() >= bar->sizeHint().height() + 24 + ContentView::leastMainSliver; };
    ASSERT_TRUE(spinUntil([&] { return view.mainArea()->isAncestorOf(launchBar) != fitsBeside() && wholly(launchBar); }))
        << "drawer " << view.drawer()->height() << " of " << view.height() << ", launch bar " << launchBar->height() << " above "
        << !view.mainArea()->isAncestorOf(launchBar) << ", main area " << view.mainArea()->height();
    for (QWidget *control : launchBar->findChildren<QWidget *>()) {
        if (control->isVisibleTo(&window()) && control->focusPolicy() != Qt::NoFocus) EXPECT_TRUE(wholly(control)) << control->objectName().toStdString();
    }
    EXPECT_LE(launchBar->mapTo(&window(), QPoint(0, launchBar->height())).y(), view.drawer()->mapTo(&window(), QPoint(0, 0)).y());
    // The header went into the main area, which scrolls.
    EXPECT_TRUE(view.headerScrolls());
    EXPECT_TRUE(view.mainArea()->widget()->isAncestorOf(view.header()));
    EXPECT_GT(view.mainArea()->verticalScrollBar()->maximum(), 0);
    view.mainArea()->verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    // Beside the fixed launch bar and the drawer the main area is a sliver: the header's top shows in it.
    EXPECT_EQ(view.header()->mapTo(view.mainArea()->viewport(), QPoint(0, 0)).y(), 12);
    EXPECT_FALSE(view.header()->visibleRegion().isEmpty());

    // In a tall window they stay above the main area again.
    window().resize(1400, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.headerScrolls());
    EXPECT_FALSE(view.mainArea()->isAncestorOf(view.header()));
    EXPECT_TRUE(wholly(view.header()));
}

} // namespace small_window
