// Measures the project pane on long dependency lists: a project of 20 targets with 1,000, 3,000 and
// 10,000 dependencies, read through the real project details model into an offscreen ProjectPane placed
// in a window of 1400 × 900 as the drawer places it (made, added and shown in one event). The release
// look-ups answer after a short wait, so they arrive in batches of four, each batch in a later turn of
// the event loop, as real look-ups do. For each case: the time from the refresh
// to the first painted dependency row, the time until every offer is shown, and the longest time the
// GUI thread spent on one event, in wall time and in its own CPU time. On a busy machine the wall time
// also counts other processes' turns while the thread was ready to run; the kernel's scheduler statistics
// tell that wait, and the goal (≤ 50 ms at 10,000) holds for the CPU time and for the wall time less that
// wait, so a block of the pane's own, working or waiting on anything else, counts whole. Then the tab
// shown again: the drawer deletes the pane and makes a new one over the state already read, which reads
// the project again; the same figures for that return, the pane's making and the old one's deletion
// counted among the events. Prints one table and its verdict.
//
//   bench-project-pane-lists [--cases 1000,3000,10000] [--answer-ms N]
#include "BenchSupport.h"
#include "ProjectDetailsWorkspace.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/ProjectDetails/ProjectPane.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include <QCoro/QCoroTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <fcntl.h>
#include <unistd.h>

using namespace orvane;
using bench::Clock;
using bench::Table;

namespace {

// One measured stretch: from its start to the first painted row and to the end of what it waited for,
// and the longest GUI-thread block meanwhile.
struct Stretch {
    double firstPaint = 0;
    double done = 0;
    double longest = 0;
    QString longestEvent;
    double longestQueued = 0; // of the longest, the time the thread waited for a CPU
    double longestOwn = 0;    // the longest wall time less the wait for a CPU
    QString longestOwnEvent;
    double longestCpu = 0;
    QString longestCpuEvent;
};

// Every event the GUI thread handles, timed from the outermost delivery; the longest one is kept.
class TimedApplication final : public QApplication {
public:
    TimedApplication(int &argc, char **argv)
        : QApplication(argc, argv), m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC))
    {
    }
    ~TimedApplication() override
    {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }
    TimedApplication(const TimedApplication &) = delete;
    TimedApplication &operator=(const TimedApplication &) = delete;

    // Whether the wait for a CPU is known; without it the wall time is judged whole.
    bool knowsQueueing() const { return m_schedstat >= 0; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !measuring) {
            ++m_depth;
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            noticePaint(receiver, event);
            return handled;
        }
        const QEvent::Type type = event->type();
        const QString kind = QString::fromLatin1(receiver->metaObject()->className())
            + (receiver->objectName().isEmpty() ? QString() : QLatin1Char(' ') + receiver->objectName());
        ++m_depth;
        const double queuedStart = queued();
        const auto start = Clock::now();
        const double cpuStart = threadCpu();
        const bool handled = QApplication::notify(receiver, event);
        const double elapsed = bench::milliseconds(Clock::now() - start);
        const double cpu = threadCpu() - cpuStart;
        const double waited = std::clamp(queued() - queuedStart, 0.0, elapsed);
        --m_depth;
        if (elapsed > longest) {
            longest = elapsed;
            longestQueued = waited;
            longestEvent = QStringLiteral("%1 to %2").arg(int(type)).arg(kind);
        }
        if (elapsed - waited > longestOwn) {
            longestOwn = elapsed - waited;
            longestOwnEvent = QStringLiteral("%1 to %2").arg(int(type)).arg(kind);
        }
        if (cpu > longestCpu) {
            longestCpu = cpu;
            longestCpuEvent = QStringLiteral("%1 to %2").arg(int(type)).arg(kind);
        }
        noticePaint(receiver, event);
        return handled;
    }

    // What was measured since start(), which ended at `done`.
    Stretch taken(Clock::time_point start, Clock::time_point done)
    {
        measuring = false;
        return Stretch{bench::milliseconds(*firstRowPainted - start),
                       bench::milliseconds(done - start),
                       longest,
                       longestEvent,
                       longestQueued,
                       longestOwn,
                       longestOwnEvent,
                       longestCpu,
                       longestCpuEvent};
    }

    // Every figure from nothing, measuring.
    void start()
    {
        longest = 0;
        longestEvent.clear();
        longestQueued = 0;
        longestOwn = 0;
        longestOwnEvent.clear();
        longestCpu = 0;
        longestCpuEvent.clear();
        firstRowPainted.reset();
        measuring = true;
    }

    bool measuring = false;
    double longest = 0; // wall time: on a busy machine other processes' turns count in it
    QString longestEvent;
    double longestQueued = 0;
    double longestOwn = 0;
    QString longestOwnEvent;
    double longestCpu = 0; // the GUI thread's own time
    QString longestCpuEvent;
    std::optional<Clock::time_point> firstRowPainted;

private:
    // The time this thread has spent ready to run while others had the CPUs, in ms: the second field of
    // its scheduler statistics (nanoseconds).
    double queued() const
    {
        if (m_schedstat < 0) return 0;
        char text[96];
        const ssize_t read = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (read <= 0) return 0;
        text[read] = 0;
        unsigned long long onCpu = 0;
        unsigned long long waiting = 0;
        if (std::sscanf(text, "%llu %llu", &onCpu, &waiting) != 2) return 0;
        return double(waiting) / 1e6;
    }

    static double threadCpu()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    }

    void noticePaint(QObject *receiver, QEvent *event)
    {
        if (firstRowPainted || event->type() != QEvent::Paint || !receiver->isWidgetType()) return;
        // A dependency row, or anything inside one.
        for (auto *widget = static_cast<QWidget *>(receiver); widget; widget = widget->parentWidget()) {
            const QString name = widget->objectName();
            if (name.startsWith(QLatin1String("project-dependency-")) && name != QLatin1String("project-dependency-list")
                && name != QLatin1String("project-dependency-filter")) {
                firstRowPainted = Clock::now();
                return;
            }
        }
    }

    int m_depth = 0;
    int m_schedstat = -1;
};

QCoro::Task<QMap<QString, QString>> listsNoVariables()
{
    co_return QMap<QString, QString>();
}

QCoro::Task<QMap<QString, QStringList>> listsNoVersions(Toolchain)
{
    co_return QMap<QString, QStringList>();
}

// Answers after `wait`; a third of the dependencies get a newer release, a seventh a new major.
QCoro::Task<RemoteReleases> listsReleases(ProjectDependency dependency, std::chrono::milliseconds wait)
{
    co_await QCoro::sleepFor(wait);
    RemoteReleases found;
    const int n = dependency.name.section(QLatin1Char('-'), -1).toInt();
    const PackageVersion current = dependency.current.value_or(PackageVersion{1, 0, 0, {}});
    found.versions.push_back(current);
    if (n % 3 == 0) found.versions.push_back(PackageVersion{current.major, current.minor + 1, 0, {}});
    if (n % 7 == 0) found.versions.push_back(PackageVersion{current.major + 1, 0, 0, {}});
    co_return found;
}

QCoro::Task<ProjectDetailsSnapshot> listsLoad(ProjectDetailsSnapshot snapshot)
{
    co_return snapshot;
}

// 20 targets named as real apps name them, and `count` dependencies: Swift packages, pods and Carthage
// lines, direct ones first, with products and users that make captions of one and of two lines.
ProjectDetailsSnapshot longSnapshot(int count, const QString &containerPath)
{
    ProjectDetailsSnapshot snapshot;
    snapshot.name = QStringLiteral("Bench");
    snapshot.containerPath = containerPath;
    snapshot.kind = QStringLiteral("Workspace");
    const QStringList names{QStringLiteral("RecordingLauncher"), QStringLiteral("RecordingLauncherWidgetExtension"),
                            QStringLiteral("RecordingLauncherNotificationService"), QStringLiteral("RecordingKit"),
                            QStringLiteral("RecordingLauncherIntentsExtension"), QStringLiteral("SharedPersistenceFramework")};
    for (int t = 0; t < 20; ++t) {
        TargetDetails target;
        target.id = QStringLiteral("T%1").arg(t);
        target.name = names.at(t % names.size()) + (t < names.size() ? QString() : QString::number(t));
        target.projectName = t < 12 ? QStringLiteral("Recording") : QStringLiteral("Platform");
        target.product = t % 6 == 0 ? QStringLiteral("Application") : t % 6 == 3 ? QStringLiteral("Framework") : QStringLiteral("App Extension");
        target.marketingVersion = QStringLiteral("2024.11.%1").arg(t);
        target.buildNumber = QStringLiteral("20241105%1").arg(t, 2, 10, QLatin1Char('0'));
        target.swiftVersion = QStringLiteral("5.0");
        snapshot.targets.push_back(target);
    }
    for (int n = 0; n < count; ++n) {
        ProjectDependency dependency;
        const int kind = n % 10; // 0: Carthage, 1–2: CocoaPods, else Swift packages
        const bool direct = n % 4 != 3;
        dependency.manager = kind == 0 ? DependencyManager::carthage : kind <= 2 ? DependencyManager::cocoaPods : DependencyManager::swiftPackage;
        dependency.name = QStringLiteral("%1Package-%2").arg(kind == 0 ? QStringLiteral("Carthage") : kind <= 2 ? QStringLiteral("Pod") : QString()).arg(n);
        dependency.id = (kind == 0 ? QStringLiteral("carthage:") : kind <= 2 ? QStringLiteral("pod:") : QStringLiteral("spm:")) + dependency.name.toLower();
        dependency.identity = dependency.name.toLower();
        dependency.direct = direct;
        const PackageVersion version{1 + n % 4, n % 10, n % 3, {}};
        dependency.current = version;
        dependency.currentVersion = version.description();
        dependency.rule = direct ? PackageRule::upToNextMajor(version) : PackageRule::locked(version);
        dependency.revision = QStringLiteral("%1").arg(n, 40, 16, QLatin1Char('0'));
        dependency.location = QStringLiteral("https://github.com/example/%1.git").arg(dependency.name);
        if (dependency.manager == DependencyManager::swiftPackage) {
            for (int p = 0; p <= n % 3; ++p) dependency.products.push_back(dependency.name + QStringLiteral("Product%1").arg(p));
            for (int u = 0; u <= n % 5; ++u) dependency.usedBy.push_back(snapshot.targets.at((n + u) % 20).name);
        }
        snapshot.dependencies.push_back(dependency);
    }
    std::stable_sort(snapshot.dependencies.begin(), snapshot.dependencies.end(), [](const ProjectDependency &a, const ProjectDependency &b) {
        if (a.manager != b.manager) return toString(a.manager) < toString(b.manager);
        return a.direct && !b.direct;
    });
    return snapshot;
}

struct CaseFigures {
    int dependencies = 0;
    Stretch open;
    Stretch back; // the tab shown again
    int offers = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    applyDesignStyle(app);
    // The check's summary names every offer: thousands of them.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.*.info=false\ntavrin.*.debug=false"));
    QList<int> cases{1000, 3000, 10000};
    int answerMs = 2;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--cases") && i + 1 < arguments.size()) {
            cases.clear();
            for (const QString &part : arguments[++i].split(QLatin1Char(','))) {
                cases.push_back(part.toInt(&valid));
                if (!valid || cases.last() < 1) break;
            }
        } else if (arguments[i] == QLatin1String("--answer-ms") && i + 1 < arguments.size()) {
            answerMs = arguments[++i].toInt(&valid);
        } else {
            valid = false;
        }
        if (!valid || answerMs < 0) {
            std::cerr << "usage: bench-project-pane-lists [--cases 1000,3000,10000] [--answer-ms N]\n";
            return 2;
        }
    }

    // A real container for the catalog; the pane's model reads the generated snapshot in its place.
    QTemporaryDir temporary;
    const QString folder = temporary.path() + QStringLiteral("/workspace");
    project_details_workspace::generate(folder);
    const QString workspace = folder + QStringLiteral("/Bench.xcworkspace");
    const QString root = temporary.path() + QStringLiteral("/data");
    OrvaneAppModel model(fileLocation(root, true), {}, AppServices::live(), OrvaneAppModel::Timing());
    {
        bool opened = false;
        [](platform::ModelTask<> task, bool *flag) -> QCoro::Task<> {
            co_await std::move(task);
            *flag = true;
        }(model.open({QStringLiteral("orvane"), QStringLiteral("--open-project"), workspace}), &opened);
        bench::waitUntil([&] { return opened && !model.projects().isEmpty(); });
    }
    const QUuid project = model.projects().first().id;
    model.selectProject(project);
    WorkspaceNavigation navigation;
    const std::chrono::milliseconds wait(answerMs);

    // The drawer's place in the main window: a window of 1400 × 900, shown once, whose layout holds the pane.
    QWidget window;
    auto *holder = new QVBoxLayout(&window);
    holder->setContentsMargins(0, 0, 0, 0);
    window.resize(1400, 900);
    window.show();
    QCoreApplication::processEvents();

    std::vector<CaseFigures> figures;
    // A first small list warms what every first pane pays once (fonts, symbols, styles); it is not reported.
    cases.prepend(100);
    for (qsizetype run = 0; run < cases.size(); ++run) {
        const int count = cases.at(run);
        const ProjectDetailsSnapshot snapshot = longSnapshot(count, workspace);
        ProjectDetailsClient client = ProjectDetailsClient::refusing();
        client.load = [snapshot](ProjectContainer) { return listsLoad(snapshot); };
        client.releases = [wait](ProjectDependency dependency, QMap<QString, QString>, platform::Cancellation) {
            return listsReleases(std::move(dependency), wait);
        };
        client.deploymentVersions = listsNoVersions;
        AppProjectDetails details(client, listsNoVariables);
        std::unique_ptr<ProjectPane> pane;

        app.start();
        const auto start = Clock::now();
        // As the drawer does in one event: the pane made, placed in the window and shown, which reads the project.
        QTimer::singleShot(0, [&] {
            pane = std::make_unique<ProjectPane>(model, navigation, details, &window, platform::UserDefaults::inMemory());
            holder->addWidget(pane.get());
            pane->show();
        });
        bench::waitUntil([&] {
            const ProjectDetailsState state = details.state(project);
            return app.firstRowPainted && state.checked && !state.refreshing;
        });
        const auto offered = Clock::now();
        // The last coalesced drawing.
        QTimer settle;
        settle.setSingleShot(true);
        const auto settled = [&] {
            settle.start(100);
            bench::waitUntil([&] { return !settle.isActive(); });
        };
        settled();
        CaseFigures row;
        row.dependencies = count;
        row.open = app.taken(start, offered);
        row.offers = int(details.state(project).offers.size());

        // The tab shown again, as the drawer does it in one event: the old pane hidden and deleted later,
        // a new one made over the state already read, shown (which reads the project again).
        app.start();
        bool returned = false;
        const auto returnStart = Clock::now();
        QTimer::singleShot(0, [&] {
            ProjectPane *old = pane.release();
            holder->removeWidget(old);
            old->hide();
            old->deleteLater();
            pane = std::make_unique<ProjectPane>(model, navigation, details, &window, platform::UserDefaults::inMemory());
            holder->addWidget(pane.get());
            pane->show();
            returned = true;
        });
        bench::waitUntil([&] {
            const ProjectDetailsState state = details.state(project);
            return returned && app.firstRowPainted && !state.refreshing && state.checking.isEmpty();
        });
        const auto reread = Clock::now();
        settled();
        row.back = app.taken(returnStart, reread);
        if (run > 0) figures.push_back(row);

        pane.reset();
        bool ended = false;
        [](platform::ModelTask<> task, bool *flag) -> QCoro::Task<> {
            co_await std::move(task);
            *flag = true;
        }(details.shutdown(), &ended);
        bench::waitUntil([&] { return ended; });
    }

    Table table;
    bool met = true;
    for (const CaseFigures &row : figures) {
        const QString name = QStringLiteral("%1 dependencies").arg(row.dependencies);
        const auto add = [&](const QString &stretch, const QString &until, const Stretch &figures) {
            table.add(name + stretch + QStringLiteral(" to first painted row"), bench::decimal(figures.firstPaint) + QStringLiteral(" ms"));
            table.add(name + stretch + until, bench::decimal(figures.done) + QStringLiteral(" ms"));
            table.add(name + stretch + QStringLiteral(" longest GUI-thread block, wall"),
                      bench::decimal(figures.longest) + QStringLiteral(" ms, ") + bench::decimal(figures.longestQueued)
                          + QStringLiteral(" ms of it waiting for a CPU (event ") + figures.longestEvent + QLatin1Char(')'));
            table.add(name + stretch + QStringLiteral(" longest GUI-thread block, wall less its wait for a CPU"),
                      bench::decimal(figures.longestOwn) + QStringLiteral(" ms (event ") + figures.longestOwnEvent + QLatin1Char(')'));
            table.add(name + stretch + QStringLiteral(" longest GUI-thread block, its own CPU time"),
                      bench::decimal(figures.longestCpu) + QStringLiteral(" ms (event ") + figures.longestCpuEvent + QLatin1Char(')'));
        };
        add(QStringLiteral(": refresh,"), QStringLiteral(" to every offer shown (%1 offers)").arg(row.offers), row.open);
        add(QStringLiteral(": tab shown again,"), QStringLiteral(" to the project read and checked again"), row.back);
        if (row.dependencies >= 10000) {
            for (const Stretch *stretch : {&row.open, &row.back}) {
                const double wall = app.knowsQueueing() ? stretch->longestOwn : stretch->longest;
                met = met && wall <= 50 && stretch->longestCpu <= 50 && stretch->firstPaint < 1000;
            }
        }
    }
    table.add(QStringLiteral("look-up answer wait"), QString::number(answerMs) + QStringLiteral(" ms"));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    const char *wallJudged = app.knowsQueueing() ? "wall time less the thread's wait for a CPU while other processes ran" : "wall time";
    std::cout << (met ? "goals met" : "goals missed")
              << " (at 10,000, on opening and on showing the tab again: the longest GUI-thread block ≤ 50 ms, in " << wallJudged
              << " and in its own CPU time; first row painted within 1 s)" << std::endl;
    bool finished = false;
    [](platform::ModelTask<> task, bool *flag) -> QCoro::Task<> {
        co_await std::move(task);
        *flag = true;
    }(model.finishOwnedTasks(), &finished);
    bench::waitUntil([&] { return finished; });
    return met ? 0 : 1;
}
