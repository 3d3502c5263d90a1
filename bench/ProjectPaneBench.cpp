// Measures the project pane on the generated workspace of bench-project-details: the real project details
// model with the live load and release look-ups that answer at once, and an offscreen ProjectPane at
// 1400 × 800. Each published snapshot and each batch of offers is timed from the model's announcement
// to the laid-out pane, beside the bare read of the same workspace. Prints one table and its verdict.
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

QString paneTimes(const std::vector<double> &times)
{
    return QString::number(percentile(times, 0.5), 'f', 2) + QStringLiteral(" ms p50, ") + QString::number(percentile(times, 0.95), 'f', 2) +
           QStringLiteral(" ms p95 (") + QString::number(times.size()) + QStringLiteral(")");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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

    // The announcement is noted before the pane hears it; the pane is laid out after it has drawn.
    std::optional<ProjectDetailsState> last;
    Clock::time_point announced;
    QObject::connect(&details, &AppProjectDetails::statesChanged, [&] { announced = Clock::now(); });
    ProjectPane pane(model, navigation, details, nullptr, platform::UserDefaults::inMemory());
    pane.resize(1400, 800);
    std::vector<double> snapshots, batches;
    int unchangedRebuilt = 0, batchesSeen = 0;
    int rowsBefore = 0;
    bool measuring = false;
    QObject::connect(&details, &AppProjectDetails::statesChanged, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const double elapsed = bench::milliseconds(Clock::now() - announced);
        const ProjectDetailsState now = details.state(project);
        const int built = pane.rowsBuilt() - rowsBefore;
        rowsBefore = pane.rowsBuilt();
        if (measuring && last) {
            // A read publishes its snapshot with the dependencies to check (the same snapshot when the
            // files did not change).
            const bool published = now.snapshot && (now.snapshot != last->snapshot || now.checking.size() > last->checking.size());
            if (published) snapshots.push_back(elapsed);
            else if (now.offers != last->offers) {
                batches.push_back(elapsed);
                ++batchesSeen;
                int changed = 0;
                for (auto offer = now.offers.cbegin(); offer != now.offers.cend(); ++offer)
                    if (!last->offers.contains(offer.key()) || last->offers.value(offer.key()) != offer.value()) ++changed;
                for (auto offer = last->offers.cbegin(); offer != last->offers.cend(); ++offer)
                    if (!now.offers.contains(offer.key())) ++changed;
                unchangedRebuilt += std::max(0, built - changed);
            }
        }
        last = now;
    });
    pane.show();
    paneSpin([&] { return details.state(project).snapshot.has_value() && !details.state(project).refreshing; });

    std::vector<double> bare;
    measuring = true;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        const ProjectDetailsSnapshot read = ProjectDetailsReader::read(container);
        bare.push_back(bench::milliseconds(Clock::now() - start));
        pane.refreshProject();
        paneSpin([&] { return !details.state(project).refreshing; });
        Q_UNUSED(read);
    }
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
    table.add(QStringLiteral("offers batch to laid-out pane (target ≤ 16 ms p95)"), paneTimes(batches));
    table.add(QStringLiteral("rows of unchanged dependencies rebuilt (%1 batches; target 0)").arg(batchesSeen), QString::number(unchangedRebuilt));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    const bool met = !snapshots.empty() && !batches.empty() && snapshotRatio <= 0.5 && percentile(batches, 0.95) <= 16 && unchangedRebuilt == 0;
    std::cout << (met ? "goals met" : "goals missed") << std::endl;
    paneAwait(details.shutdown());
    paneAwait(model.finishOwnedTasks());
    return met ? 0 : 1;
}
