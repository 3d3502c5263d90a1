// Measures the project pane on the generated workspace of bench-project-details: the real project details
// model with the live load and release look-ups that answer at once, and an offscreen ProjectPane at
// 1400 × 800. Each published snapshot and each batch of offers is timed from the model's announcement
// to the pane that has drawn it (on a later turn, at most once a frame) and laid itself out, beside the
// bare read of the same workspace; each drawing is timed by itself; the rows made again over refreshes
// of unchanged files are counted. Prints one table and its verdict: the snapshot within half the bare
// read (p50), a drawing within a frame (16 ms, p95), no row made again.
//
//   bench-project-pane [--folder PATH] [--runs N]
#include "BenchSupport.h"
#include "ProjectDetailsWorkspace.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/ProjectDetails/ProjectPane.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <functional>
#include <iostream>

using namespace orvane;
using bench::Clock;
using bench::percentile;
using bench::Table;

namespace {

QCoro::Task<RemoteReleases> paneReleasesAtOnce(ProjectDependency, QMap<QString, QString>, platform::Cancellation)
{
    RemoteReleases found;
    found.versions = {PackageVersion{9, 0, 0, {}}, PackageVersion{1, 9, 9, {}}};
    co_return found;
}

QCoro::Task<QMap<QString, QString>> paneNoVariables()
{
    co_return QMap<QString, QString>();
}

template <typename Condition>
void paneSpin(Condition done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

void paneAwait(platform::ModelTask<> task)
{
    bool finished = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &finished);
    paneSpin([&] { return finished; });
}

// Calls `afterEvent` once each event the GUI thread handles has been handled (the outermost delivery),
// with the time it took when it was the pane's drawing (its redraw timer's).
class DrawingApplication final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || m_after) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const bool drawing = event->type() == QEvent::Timer && receiver->objectName() == QLatin1String("project-pane-redraw");
        const auto start = Clock::now();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        if (afterEvent) {
            m_after = true;
            afterEvent(drawing ? std::optional(start) : std::nullopt);
            m_after = false;
        }
        return handled;
    }

    std::function<void(std::optional<Clock::time_point> drawingStarted)> afterEvent;

private:
    int m_depth = 0;
    bool m_after = false;
};

QString paneTimes(const std::vector<double> &times)
{
    return QString::number(percentile(times, 0.5), 'f', 2) + QStringLiteral(" ms p50, ") + QString::number(percentile(times, 0.95), 'f', 2) +
           QStringLiteral(" ms p95 (") + QString::number(times.size()) + QStringLiteral(")");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    DrawingApplication app(argc, argv);
    applyDesignStyle(app);
    QString folder;
    int runs = 10;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--folder") && i + 1 < arguments.size()) folder = arguments[++i];
        else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) runs = arguments[++i].toInt(&valid);
        else valid = false;
        if (!valid || runs < 1) {
            std::cerr << "usage: bench-project-pane [--folder PATH] [--runs N]\n";
            return 2;
        }
    }
    QTemporaryDir temporary;
    if (folder.isEmpty()) folder = temporary.path() + QStringLiteral("/workspace");
    if (!QFileInfo::exists(folder + QStringLiteral("/.generated"))) project_details_workspace::generate(folder);
    const QString workspace = folder + QStringLiteral("/Bench.xcworkspace");
    const ProjectContainer container(QUrl::fromLocalFile(workspace));

    // The application model with the workspace selected.
    const QString root = temporary.path() + QStringLiteral("/data");
    OrvaneAppModel model(fileLocation(root, true), {}, AppServices::live(), OrvaneAppModel::Timing());
    paneAwait(model.open({QStringLiteral("orvane"), QStringLiteral("--open-project"), workspace}));
    paneSpin([&] { return !model.projects().isEmpty(); });
    model.selectProject(model.projects().first().id);
    const QUuid project = model.projects().first().id;
    WorkspaceNavigation navigation;

    QTemporaryDir cache;
    ProjectDetailsClient client = ProjectDetailsClient::live(cache.path(), Toolchain(QUrl::fromLocalFile(DeveloperFolder::defaultLocation())));
    client.releases = paneReleasesAtOnce;
    AppProjectDetails details(client, paneNoVariables);

    // The pane draws the model's changes on a later turn, at most once a frame. Each published snapshot
    // and each batch of offers is timed from its announcement (noted before the pane hears it) to the end
    // of the event in which the pane has drawn it and laid itself out (changes announced before one
    // drawing are all drawn by it); and each drawing, with the layout it asks for, is timed by itself:
    // what one frame of batches holds the window for.
    struct Announced {
        Clock::time_point at;
        bool snapshot = false;
    };
    std::vector<Announced> waiting;
    std::vector<double> snapshots, batches, drawings;
    std::optional<ProjectDetailsState> previous;
    bool measuring = false;
    QObject::connect(&details, &AppProjectDetails::statesChanged, [&] {
        const ProjectDetailsState now = details.state(project);
        if (measuring && previous) {
            // A read publishes its snapshot with the dependencies to check (the same snapshot when the
            // files did not change).
            const bool published = now.snapshot && (now.snapshot != previous->snapshot || now.checking.size() > previous->checking.size());
            if (published || now.offers != previous->offers) waiting.push_back({Clock::now(), published});
        }
        previous = now;
    });
    ProjectPane pane(model, navigation, details, nullptr, platform::UserDefaults::inMemory());
    pane.resize(1400, 800);
    app.afterEvent = [&](std::optional<Clock::time_point> drawingStarted) {
        if (!measuring || pane.redrawPending()) return;
        if (!drawingStarted && waiting.empty()) return;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto drawn = Clock::now();
        if (drawingStarted) drawings.push_back(bench::milliseconds(drawn - *drawingStarted));
        for (const Announced &change : waiting) (change.snapshot ? snapshots : batches).push_back(bench::milliseconds(drawn - change.at));
        waiting.clear();
    };
    pane.show();
    paneSpin([&] { return details.state(project).snapshot.has_value() && !details.state(project).refreshing; });
    paneSpin([&] { return !pane.redrawPending(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // The refreshes read the same files: the snapshot and the view stay as they are, and every row made
    // meanwhile is a row of an unchanged dependency made again (an offer that changes makes its update
    // cell again, not its row).
    std::vector<double> bare;
    const int rowsBefore = pane.rowsBuilt();
    measuring = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const ProjectDetailsSnapshot read = ProjectDetailsReader::read(container);
        bare.push_back(bench::milliseconds(Clock::now() - start));
        pane.refreshProject();
        paneSpin([&] { return !details.state(project).refreshing && waiting.empty(); });
        Q_UNUSED(read);
    }
    measuring = false;
    const int unchangedRebuilt = pane.rowsBuilt() - rowsBefore;
    const ProjectDetailsState shown = details.state(project);
    const double snapshotRatio = percentile(snapshots, 0.5) / percentile(bare, 0.5);
    Table table;
    table.add(QStringLiteral("workspace"), QStringLiteral("%1 targets, %2 dependencies, %3 dependency lines")
                                               .arg(shown.snapshot ? shown.snapshot->targets.size() : 0)
                                               .arg(shown.snapshot ? shown.snapshot->dependencies.size() : 0)
                                               .arg(pane.lineKeys().size()));
    table.add(QStringLiteral("bare read"), paneTimes(bare));
    table.add(QStringLiteral("published snapshot to laid-out pane"), paneTimes(snapshots));
    table.add(QStringLiteral("snapshot to layout ÷ bare read (p50; target ≤ 0.5)"), QString::number(snapshotRatio, 'f', 2));
    table.add(QStringLiteral("offers batch to laid-out pane (drawn at most once a frame)"), paneTimes(batches));
    table.add(QStringLiteral("a drawing of the batches of a frame, laid out (target ≤ 16 ms p95)"), paneTimes(drawings));
    table.add(QStringLiteral("rows of unchanged dependencies rebuilt (%1 refreshes; target 0)").arg(runs), QString::number(unchangedRebuilt));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    const bool met = !snapshots.empty() && !batches.empty() && !drawings.empty() && snapshotRatio <= 0.5 && percentile(drawings, 0.95) <= 16 &&
                     unchangedRebuilt == 0;
    std::cout << (met ? "goals met" : "goals missed") << std::endl;
    paneAwait(details.shutdown());
    paneAwait(model.finishOwnedTasks());
    return met ? 0 : 1;
}
