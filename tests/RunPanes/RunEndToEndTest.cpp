// The whole application offscreen, as a user drives it: the looping Sample is picked in the rail, built and
// run from the launch bar, paused and continued from the run summary and stopped; its output, its stop
// and its place in the history and the recent runs show in the real panes. With ORVANE_UI_SNAPSHOT_DIR set
// every step is saved as a picture of the window.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "ProcessTreeSupport.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QTableView>

namespace run_end_to_end {

using namespace orvane;
using namespace app_testing;

class RunEndToEndTest : public AppTest {
protected:
    template <typename T = QWidget>
    T *find(const QString &name) const
    {
        return m_app->window()->findChild<T *>(name);
    }
    template <typename T = QWidget>
    T *shown(const QString &name) const
    {
        for (T *candidate : m_app->window()->findChildren<T *>(name))
            if (candidate->isVisible()) return candidate;
        return nullptr;
    }
    void click(const QString &name)
    {
        auto *button = shown<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Every text the console table shows now.
    QStringList consoleTexts() const
    {
        QStringList texts;
        auto *table = shown<QTableView>(QStringLiteral("console-table"));
        if (!table || !table->model()) return texts;
        for (int row = 0; row < table->model()->rowCount(); ++row)
            for (int column = 0; column < table->model()->columnCount(); ++column)
                texts << table->model()->index(row, column).data().toString().trimmed();
        return texts;
    }
    static int rows(QListView *list) { return list && list->model() ? list->model()->rowCount() : 0; }
    void snapshot(const QString &step)
    {
        const QByteArray folder = qgetenv("ORVANE_UI_SNAPSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(folder));
        QCoreApplication::processEvents();
        m_app->window()->grab().save(QString::fromLocal8Bit(folder) + QStringLiteral("/run-") + step + QStringLiteral(".png"));
    }
};

TEST_F(RunEndToEndTest, BuildRunPauseContinueAndStopFromTheWindow)
{
    const QUuid project = seedCatalog();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    app.window()->resize(1400, 900);
    ContentView &content = *app.content();

    // The project is picked in the rail.
    auto *list = find<QListView>(QStringLiteral("project-list"));
    ASSERT_NE(list, nullptr);
    QWidget *row = content.rail()->row(project);
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row->geometry().center());
    ASSERT_TRUE(spinUntil([&] { return app.model().selectedProjectID() == project && app.model().canBuildAndRun(); }));
    ASSERT_TRUE(app.model().selectedDestination());
    EXPECT_EQ(app.model().selectedDestination()->name, QStringLiteral("My Mac"));
    snapshot(QStringLiteral("1-selected"));

    // Build and run; the console shows the program's output.
    click(QStringLiteral("build-run-button"));
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    const QString runID = *app.model().activeSessionID();
    app.navigation().showDiagnostics(DiagnosticsSection::console);
    const bool shownOutput = spinUntil([&] {
        const QStringList texts = consoleTexts();
        return texts.contains(QStringLiteral("Hello from Sample!")) &&
               std::any_of(texts.cbegin(), texts.cend(), [](const QString &text) { return text.startsWith(QStringLiteral("tick")); });
    });
    ASSERT_TRUE(shownOutput) << consoleTexts().join(QLatin1Char('|')).toStdString() << " selected "
                             << app.model().selectedSessionID().value_or("none").toStdString() << " records " << app.model().records().size()
                             << " table " << (shown<QTableView>(QStringLiteral("console-table")) != nullptr);
    snapshot(QStringLiteral("2-console"));

    // Pause: the drawer turns to the debugger with the live stop.
    click(QStringLiteral("pause-continue-button"));
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::paused; }));
    ASSERT_TRUE(spinUntil([&] { return app.navigation().section() == WorkbenchSelection::debugger(); }));
    ASSERT_TRUE(spinUntil([&] {
        auto *title = shown<QLabel>(QStringLiteral("debugger-title"));
        return title && title->text().startsWith(QStringLiteral("Live • ")) && rows(shown<QListView>(QStringLiteral("debugger-threads"))) > 0 &&
               rows(shown<QListView>(QStringLiteral("debugger-frames"))) > 0;
    }));
    EXPECT_EQ(content.workbench()->runLineBadge()->text(), QStringLiteral("Live stop"));
    snapshot(QStringLiteral("3-paused"));

    // Continue, then stop.
    click(QStringLiteral("pause-continue-button"));
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running; }));
    click(QStringLiteral("stop-button"));
    ASSERT_TRUE(spinUntil([&] { return !app.model().isRunLive(runID) && app.model().unfinishedRuns().isEmpty(); }));

    // The run is in the history and among the recent runs.
    click(QStringLiteral("history-tab"));
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("session-") + runID) != nullptr; }));
    ASSERT_NE(find<QWidget>(QStringLiteral("history-list")), nullptr);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("history-list"))->isAncestorOf(shown(QStringLiteral("session-") + runID)));
    ASSERT_TRUE(spinUntil([&] { return find(QStringLiteral("recent-session-") + runID) != nullptr; }));
    snapshot(QStringLiteral("4-history"));
    EXPECT_TRUE(spinUntil([] { return testing_support::descendantsLeft().isEmpty(); })) << testing_support::descendantsLeft().join(' ').toStdString();
    quitModels();
}

} // namespace run_end_to_end
