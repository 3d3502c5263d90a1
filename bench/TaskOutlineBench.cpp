// Measures the task list editor on one list of 5,000 tasks up to six levels deep beside 200 notes, in the
// real notes model and an offscreen ProjectTasksEditor at 1400 × 800 redrawn on every change as the pane
// does: a keystroke in the focused row to the laid-out editor (with the rows updated, counted); completing
// a parent of 500 tasks (rows updated against rows whose value changed); and building the lines against
// building the task index. Prints one table and its verdict.
//
//   bench-task-outline [--keys N] [--runs N]
#include "BenchSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Notes/ProjectTasksEditor.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <iostream>

using namespace orvane;
using bench::Clock;
using bench::percentile;
using bench::Table;

namespace {

QCoro::Task<> outlineLoad(AppProjectContent &model, bool &done)
{
    co_await model.load();
    done = true;
}

QCoro::Task<> outlineShutDown(AppProjectContent &model, bool &done)
{
    co_await model.shutdown();
    done = true;
}

void outlineSpin(const bool &done)
{
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// 5,000 tasks: ten top-level parents of 500 each, every subtree nested to depth 5 (six levels).
ProjectTaskList outlineList()
{
    ProjectTaskList list = ProjectTaskList::make(QStringLiteral("Big"));
    qint64 position = 0;
    for (int top = 0; top < 10; ++top) {
        ProjectTask parent = ProjectTask::make(QStringLiteral("Area %1").arg(top), std::nullopt, top);
        list.tasks << parent;
        // 499 more in a chain of groups: each group is one task with four levels below it.
        int made = 1;
        while (made < 500) {
            std::optional<QUuid> under = parent.id;
            for (int depth = 1; depth <= 5 && made < 500; ++depth) {
                ProjectTask task = ProjectTask::make(QStringLiteral("Task %1 at depth %2").arg(made).arg(depth), under, position++);
                task.completed = (made % 3) == 0;
                list.tasks << task;
                under = task.id;
                ++made;
            }
        }
    }
    return list;
}

// Lays out what the change left to lay out, as the window would before it draws.
void outlineLayOut(QWidget &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.layout()->activate();
}

QString outlineTimes(const std::vector<double> &times)
{
    return QString::number(percentile(times, 0.5), 'f', 2) + QStringLiteral(" ms p50, ") + QString::number(percentile(times, 0.95), 'f', 2) +
           QStringLiteral(" ms p95 (") + QString::number(times.size()) + QStringLiteral(")");
}

QString outlineVerdict(bool met) { return met ? QStringLiteral("met") : QStringLiteral("NOT MET"); }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDesignStyle(app);
    int keys = 300;
    int runs = 20;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--keys") && i + 1 < arguments.size()) keys = arguments[++i].toInt(&valid);
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) runs = arguments[++i].toInt(&valid);
        else valid = false;
        if (!valid || keys < 1 || runs < 1) {
            std::cerr << "usage: bench-task-outline [--keys N] [--runs N]\n";
            return 2;
        }
    }
    QTemporaryDir scratch;
    AppProjectContent content(QUrl::fromLocalFile(scratch.path()), ContentKeyStore::inMemory());
    {
        bool done = false;
        const QCoro::Task<> loading = outlineLoad(content, done);
        outlineSpin(done);
    }
    const QUuid project = QUuid::createUuid();
    content.ensureContent(CatalogEntry(project, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/Users/dev/Big/Big.xcodeproj"))), CatalogSelection()));
    const ProjectTaskList big = outlineList();
    content.edit(project, std::nullopt, nullptr, [&](ProjectContent &edited) {
        for (int n = 0; n < 200; ++n) edited.notes << ProjectNote::make(QStringLiteral("Note %1").arg(n), QStringLiteral("Body %1").arg(n));
        edited.lists = {big};
        edited.selectedList = big.id;
    });

    WorkspaceNavigation navigation;
    QUndoStack undo;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *editor = new ProjectTasksEditor(content, navigation, [&undo] { return &undo; }, platform::UserDefaults::inMemory(), &window);
    layout->addWidget(editor);
    // Every change redraws the editor from the stored project, as the pane does.
    QObject::connect(&content, &AppProjectContent::vaultChanged, editor, [&] { editor->update(*content.content(project), QString(), false); });
    window.resize(1400, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    editor->update(*content.content(project), QString(), false);
    outlineLayOut(window);

    Table table;
    table.add(QStringLiteral("outline"), QStringLiteral("%1 tasks, depth ≤ 5, %2 notes; rows made %3 of %4 lines")
                                             .arg(big.tasks.size())
                                             .arg(200)
                                             .arg(editor->rowsMade())
                                             .arg(editor->lines().size()));

    // A keystroke in the focused row: the model's edit, the redraw and the layout.
    const QUuid typedTask = editor->lines().at(3).id();
    TaskRowWidget *typed = editor->row(typedTask);
    typed->field()->setFocus();
    QTest::keyClick(typed->field(), Qt::Key_End);
    outlineLayOut(window);
    std::vector<double> keyTimes;
    const qint64 updatesBefore = editor->rowUpdates();
    const qint64 madeBefore = editor->rowsMade();
    for (int i = 0; i < keys; ++i) {
        const auto start = Clock::now();
        QTest::keyClick(typed->field(), Qt::Key_A);
        outlineLayOut(window);
        keyTimes.push_back(bench::milliseconds(Clock::now() - start));
        // The superseded delayed saves end between keystrokes, as they would in the window.
        if (i % 20 == 19) QCoreApplication::processEvents();
    }
    const qint64 otherUpdates = editor->rowUpdates() - updatesBefore + (editor->rowsMade() - madeBefore);
    const bool keyMet = percentile(keyTimes, 0.95) <= 16 && otherUpdates == 0;
    table.add(QStringLiteral("keystroke to laid-out editor"), outlineTimes(keyTimes));
    table.add(QStringLiteral("rows updated or made by typing"), QString::number(otherUpdates));
    table.add(QStringLiteral("keystroke target (p95 ≤ 16 ms, none updated)"), outlineVerdict(keyMet));

    // Completing (and reopening) the first parent of 500 tasks.
    typed->field()->clearFocus();
    outlineLayOut(window);
    std::vector<double> completeTimes;
    qint64 updated = 0;
    qint64 changed = 0;
    for (int i = 0; i < runs; ++i) {
        const QUuid parent = editor->lines().first().id();
        QList<TaskEditorRow> before;
        for (TaskRowWidget *row : editor->rows()) before << row->row();
        const qint64 updates = editor->rowUpdates();
        const auto start = Clock::now();
        editor->row(parent)->completion()->click();
        outlineLayOut(window);
        completeTimes.push_back(bench::milliseconds(Clock::now() - start));
        updated += editor->rowUpdates() - updates;
        const QList<TaskRowWidget *> after = editor->rows();
        for (qsizetype r = 0; r < std::min(before.size(), after.size()); ++r)
            if (!(before.at(r) == after.at(r)->row())) ++changed;
        if (i % 5 == 4) QCoreApplication::processEvents();
    }
    const bool completeMet = percentile(completeTimes, 0.95) <= 50 && updated == changed;
    table.add(QStringLiteral("complete a parent of 500"), outlineTimes(completeTimes));
    table.add(QStringLiteral("rows updated / rows whose value changed"), QString::number(updated) + QStringLiteral(" / ") + QString::number(changed));
    table.add(QStringLiteral("complete target (p95 ≤ 50 ms, only changed rows)"), outlineVerdict(completeMet));

    // Building the lines against building the index, on the same list.
    const ProjectTaskList stored = content.content(project)->lists.first();
    std::vector<double> indexTimes;
    std::vector<double> lineTimes;
    qsizetype sink = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        const ProjectTaskIndex index(stored);
        indexTimes.push_back(bench::milliseconds(Clock::now() - start));
        sink += index.groupCount();
        start = Clock::now();
        const QList<TaskLine> lines = TaskLine::lines(stored, QString(), true, false);
        lineTimes.push_back(bench::milliseconds(Clock::now() - start));
        sink += lines.size();
    }
    const double ratio = percentile(lineTimes, 0.5) / std::max(percentile(indexTimes, 0.5), 1e-9);
    table.add(QStringLiteral("build the index"), outlineTimes(indexTimes));
    table.add(QStringLiteral("build the lines"), outlineTimes(lineTimes));
    table.add(QStringLiteral("lines / index (median; target ≤ 2)"), bench::decimal(ratio, 2) + QStringLiteral(" ") + outlineVerdict(ratio <= 2));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    std::cout << (sink > 0 && keyMet && completeMet && ratio <= 2 ? "All targets met.\n" : "Some targets NOT MET.\n");

    delete editor;
    bool done = false;
    const QCoro::Task<> ending = outlineShutDown(content, done);
    outlineSpin(done);
    return 0;
}
