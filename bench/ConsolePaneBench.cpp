// Measures the console pane over the real model and a real console index: a run of 1,000,000 records
// and one of 10,000 beside it, an offscreen ConsolePane. Each step is timed from the model operation
// until the table is laid out; the pane's share runs from the published page to the laid-out table.
// Also: the table alone taking a new page, the bare index calls of one page load, a follow refresh
// without new output, the paint time per frame while scrolling a wrapped page, and whether the
// responsiveness monitor logged a stall during the steps. Earlier runs across the whole run, and a
// search for a word every record holds is paged across it too. Page loads of a run with 100,000
// records not yet indexed are timed while a background ingest (as the refresh loop's) reads them.
// Prints Markdown tables, then its verdict as the last line: every page step of the large run (Earlier,
// a search's first and Earlier pages, a rare needle's page, a page beside the background ingest)
// ≤ 50 ms p95; exits with 1 otherwise.
//
//   bench-console-pane [--records N] [--small N] [--samples N]      (defaults 1,000,000, 10,000 and 30)
#include "BenchSupport.h"
#include "ConsoleBenchData.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/RunPanes/ConsolePane.h"
#include "Orvane/RunPanes/ConsoleTable.h"
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <atomic>
#include <iostream>
#include <mutex>
#include <thread>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;
using bench::percentile;
using bench::spin;

namespace {

const QStringList needles{QStringLiteral("QuokkaZebra"), QStringLiteral("WombatHeron")};
// Every record of the runs holds it ("output line N of run R").
const QString commonNeedle = QStringLiteral("output line");
constexpr double pageGoalMs = 50;

// One step's samples: the whole step and the pane's share of it (only where a page was published).
struct Step {
    std::vector<double> total, pane;
    int resets = 0;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

QString cell(const std::vector<double> &values)
{
    if (values.empty()) return QStringLiteral("– | –");
    return decimal(percentile(values, 0.5), 2) + QStringLiteral(" | ") + decimal(percentile(values, 0.95), 2);
}

// Per frame: scroll the page top to bottom in 40-point steps, painting each frame at once.
std::vector<double> scrollPaint(ConsoleTable *table)
{
    QScrollBar *bar = table->verticalScrollBar();
    bar->setValue(0);
    table->viewport()->repaint();
    std::vector<double> frames;
    for (int value = 0; value <= bar->maximum(); value += 40) {
        bar->setValue(value);
        const auto started = Clock::now();
        table->viewport()->repaint();
        frames.push_back(milliseconds(Clock::now() - started));
        QCoreApplication::processEvents(); // between frames the event loop runs, as it does while scrolling
    }
    return frames;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDesignStyle(app);
    std::int64_t bigRecords = 1'000'000, smallRecords = 10'000;
    int samples = 30;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--records")) bigRecords = arguments.at(i + 1).toLongLong();
        if (arguments.at(i) == QLatin1String("--small")) smallRecords = arguments.at(i + 1).toLongLong();
        if (arguments.at(i) == QLatin1String("--samples")) samples = arguments.at(i + 1).toInt();
    }
    const QString loadBefore = loadAverage();

    // Stalls the monitor reports, from its own queue, under "tavrin.performance".
    std::mutex stallMutex;
    QStringList stalls;
    tavrin::TavrinLogger::setSink([&](tavrin::LogLevel, const QString &category, const QString &line) {
        if (!category.endsWith(QLatin1String("performance")) || !line.contains(QLatin1String("Main thread"))) return;
        const std::lock_guard lock(stallMutex);
        stalls.push_back(line.section(QStringLiteral(" → "), 1));
    });

    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/data");
    const auto writeStarted = Clock::now();
    bench::ConsoleRuns big = bench::writeConsoleRuns(root, bigRecords, 1, needles);
    bench::ConsoleRuns small = bench::writeConsoleRuns(root, smallRecords, 1, needles, 10);
    // A page of long records (2,000 to 6,000 characters in words), the heaviest page to wrap.
    const bench::ConsoleRuns longLines = bench::writeConsoleRuns(root, 250, 1, {}, 20, [](int, std::int64_t line) {
        QByteArray text;
        const std::int64_t words = 300 + (line * 37) % 700;
        for (std::int64_t w = 0; w < words; ++w) text += "word" + QByteArray::number(w % 97) + ' ';
        return text;
    });

    OrvaneAppModel::Timing timing;
    timing.consoleRefreshInterval = std::chrono::hours(1); // the bench makes the follow refreshes itself
    timing.consoleSearchDebounce = std::chrono::milliseconds(0);
    OrvaneAppModel model(fileLocation(root, true), {}, AppServices::live(), timing);
    const auto indexStarted = Clock::now();
    bench::await(model.open({}));
    spin([&] { return !model.discoveringHistory() && model.ownedTasks().count() == 1; });
    // Whatever discovery left for later is indexed now, so that every page is read from a complete index.
    ConsoleIndex index(fileLocation(root, true));
    for (const QString &run : {big.ids.last(), small.ids.last(), longLines.ids.last()}) {
        while (index.refresh(run, 10'000, 33'554'432).moreAvailable) {
        }
    }
    std::cerr << "wrote " << bigRecords + smallRecords + 250 << " records in " << decimal(bench::seconds(indexStarted - writeStarted)).toStdString()
              << " s, indexed in " << decimal(bench::seconds(Clock::now() - indexStarted)).toStdString() << " s\n";

    // The index calls of one page load, bare, for each run.
    struct Bare {
        std::vector<double> refresh, search, streams, summary;
    };
    const auto bareCalls = [&](const QString &run) {
        Bare bare;
        ConsoleQuery query;
        query.sessionID = run;
        for (int i = 0; i < samples; ++i) {
            auto started = Clock::now();
            index.refresh(run, 10'000, 8'388'608);
            bare.refresh.push_back(milliseconds(Clock::now() - started));
            started = Clock::now();
            index.search(query, std::nullopt, ConsoleDirection::backward, 250, 4'194'304);
            bare.search.push_back(milliseconds(Clock::now() - started));
            started = Clock::now();
            index.streams(run, 256);
            bare.streams.push_back(milliseconds(Clock::now() - started));
            started = Clock::now();
            index.summary(run);
            bare.summary.push_back(milliseconds(Clock::now() - started));
        }
        return bare;
    };
    const Bare bareLarge = bareCalls(big.ids.last());
    const Bare bareSmall = bareCalls(small.ids.last());
    const std::size_t idle = model.ownedTasks().count(); // the refresh loop, asleep
    const auto settle = [&] { spin([&] { return model.ownedTasks().count() == idle; }); };

    // Connected before the pane, so it runs first: the moment the page is published.
    Clock::time_point published;
    bool publishedSeen = false;
    QObject::connect(&model, &OrvaneAppModel::recordsChanged, [&] {
        published = Clock::now();
        publishedSeen = true;
    });
    // The monitor watches the pane's steps only: the bench's own set-up blocks the main thread on purpose.
    ResponsivenessMonitor::shared().start();
    ConsolePane pane(model);
    pane.resize(1200, 520);
    pane.show();
    QCoreApplication::processEvents();
    ConsoleTable *table = pane.table();
    int resets = 0;
    QObject::connect(table->tableModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    const auto timed = [&](Step &step, const std::function<void()> &operation) {
        publishedSeen = false;
        const int resetsBefore = resets;
        const auto started = Clock::now();
        operation();
        settle();
        table->doItemsLayout();
        const auto ended = Clock::now();
        step.total.push_back(milliseconds(ended - started));
        if (publishedSeen) step.pane.push_back(milliseconds(ended - published));
        step.resets += resets - resetsBefore;
    };
    const auto untimed = [&](const std::function<void()> &operation) {
        operation();
        settle();
        table->doItemsLayout();
    };

    struct Steps {
        Step latest, earlier, later, search, commonSearch, commonEarlier, follow0, follow100, render, unindexed;
    };
    const auto measureRun = [&](const QString &run, orvane::SessionStore &store) {
        Steps steps;
        untimed([&] { model.selectSession(run); });
        if (model.records().isEmpty())
            std::cerr << "no records for run " << run.toStdString() << ": " << model.consoleIssue().value_or(QStringLiteral("no issue")).toStdString() << '\n';
        for (int i = 0; i < samples; ++i) {
            untimed([&] { model.showEarlierPage(); });
            timed(steps.latest, [&] { model.showLatestPage(); });
        }
        // Earlier across the whole run, then back up by Later.
        while (model.hasEarlier()) timed(steps.earlier, [&] { model.showEarlierPage(); });
        for (int i = 0; i < 50 && model.hasLater(); ++i) timed(steps.later, [&] { model.showLaterPage(); });
        for (int i = 0; i < samples; ++i) timed(steps.search, [&] { model.setSearchText(needles.at(i % 2)); });
        // A word in every record: its first page, then its Earlier pages across the whole run.
        for (int i = 0; i < samples; ++i) timed(steps.commonSearch, [&] { model.setSearchText(commonNeedle); });
        while (model.hasEarlier()) timed(steps.commonEarlier, [&] { model.showEarlierPage(); });
        untimed([&] { model.setSearchText(QString()); });
        untimed([&] { model.setFollowLatest(true); });
        for (int i = 0; i < samples; ++i) timed(steps.follow0, [&] { model.reloadConsole(true, false, true); });
        std::int64_t next = 0;
        for (int i = 0; i < samples; ++i) {
            QByteArray lines;
            for (int n = 0; n < 100; ++n) lines += "appended line " + QByteArray::number(next++) + '\n';
            store.appendStream(QStringLiteral("stdout"), lines);
            timed(steps.follow100, [&] { model.reloadConsole(true, false, true); });
        }
        // The table alone taking two different pages of the run by turns, each laid out.
        untimed([&] { model.showLatestPage(); });
        const QList<ConsoleRecord> newest = model.records();
        untimed([&] { model.showEarlierPage(); });
        const QList<ConsoleRecord> older = model.records();
        ConsoleTableInputs inputs = table->inputs();
        const int resetsBefore = resets;
        for (int i = 0; i < samples; ++i) {
            inputs.records = i % 2 ? newest : older;
            const auto started = Clock::now();
            table->apply(inputs);
            table->doItemsLayout();
            steps.render.total.push_back(milliseconds(Clock::now() - started));
        }
        steps.render.resets = resets - resetsBefore;

        // 100,000 records not yet indexed, read by a background ingest (the refresh loop's calls, back
        // to back) while the pages load: a page waits for none of it.
        QByteArray backlog;
        for (int n = 0; n < 100'000; ++n) {
            backlog += "unindexed line " + QByteArray::number(n) + " of a long burst of output\n";
            if (backlog.size() > 1 << 20) {
                store.appendStream(QStringLiteral("stdout"), backlog);
                backlog.clear();
            }
        }
        store.appendStream(QStringLiteral("stdout"), backlog);
        std::atomic<bool> ingesting{true};
        std::thread background([&] {
            while (index.refresh(run, 10'000, 8'388'608).moreAvailable) {
            }
            ingesting = false;
        });
        // Pages load until the ingest has read everything: each shows the newest of what it committed.
        QString shown;
        int changes = 0;
        for (int i = 0; i < samples || ingesting; ++i) {
            timed(steps.unindexed, [&] { model.showLatestPage(); });
            const QString last = model.records().isEmpty() ? QString() : model.records().last().text;
            if (last != shown) ++changes;
            shown = last;
        }
        background.join();
        std::cerr << "pages beside the background ingest: " << steps.unindexed.total.size() << ", newest record changed " << changes << " times\n";
        untimed([&] { model.showLatestPage(); });
        return steps;
    };

    const Steps large = measureRun(big.ids.last(), *big.newest);

    // An identical render reaching the table alone, in microseconds.
    ConsoleTableInputs same = table->inputs();
    std::vector<double> identicalApply;
    for (int i = 0; i < 1000; ++i) {
        const auto started = Clock::now();
        table->apply(same);
        identicalApply.push_back(milliseconds(Clock::now() - started) * 1000);
    }

    // Scrolling a full page with wrapping on: the newest page of the large run, then the long records.
    untimed([&] { model.setWrapConsole(true); });
    untimed([&] { model.showLatestPage(); });
    const std::vector<double> paintLarge = scrollPaint(table);
    untimed([&] { model.selectSession(longLines.ids.last()); });
    untimed([&] { model.setWrapConsole(true); });
    const std::vector<double> paintLong = scrollPaint(table);
    untimed([&] { model.setWrapConsole(false); });

    const Steps smallSteps = measureRun(small.ids.last(), *small.newest);

    // Give the monitor a probe after the last step.
    const auto quiet = Clock::now();
    spin([&] { return Clock::now() - quiet > std::chrono::milliseconds(1200); });

    std::cout << "Console pane, " << bigRecords << " and " << smallRecords << " records, " << samples
              << " samples per step (Earlier and a search's Earlier: across the run; Later: up to 50). Milliseconds, model operation to "
                 "laid-out table; the pane's share "
                 "from the published page.\n\n";
    std::cout << "| step | " << bigRecords << " p50 | p95 | pane p50 | pane p95 | " << smallRecords
              << " p50 | p95 | pane p50 | pane p95 | table resets (large) |\n|---|---|---|---|---|---|---|---|---|---|\n";
    const auto row = [&](const char *name, const Step &a, const Step &b) {
        std::cout << "| " << name << " | " << cell(a.total).toStdString() << " | " << cell(a.pane).toStdString() << " | "
                  << cell(b.total).toStdString() << " | " << cell(b.pane).toStdString() << " | " << a.resets << " of " << a.total.size()
                  << " |\n";
    };
    row("Latest (from one page back)", large.latest, smallSteps.latest);
    row("Earlier", large.earlier, smallSteps.earlier);
    row("Later", large.later, smallSteps.later);
    row("search (rare needle, debounce 0)", large.search, smallSteps.search);
    row("search (word in every record), first page", large.commonSearch, smallSteps.commonSearch);
    row("search (word in every record), Earlier across the run", large.commonEarlier, smallSteps.commonEarlier);
    row("Latest while 100,000 new records are ingested", large.unindexed, smallSteps.unindexed);
    row("follow refresh, 0 new records", large.follow0, smallSteps.follow0);
    row("follow refresh, 100 new records", large.follow100, smallSteps.follow100);
    row("table alone: a new page applied and laid out", large.render, smallSteps.render);

    std::cout << "\nThe console index calls of one page load, bare (newest page), and the loop's refresh with nothing new:\n\n| call | " << bigRecords
              << " p50 | p95 | " << smallRecords << " p50 | p95 |\n|---|---|---|---|---|\n";
    const auto bareRow = [](const char *name, const std::vector<double> &a, const std::vector<double> &b) {
        std::cout << "| " << name << " | " << cell(a).toStdString() << " | " << cell(b).toStdString() << " |\n";
    };
    bareRow("refresh(sessionID) of the refresh loop, nothing new", bareLarge.refresh, bareSmall.refresh);
    bareRow("search (250 records, backward)", bareLarge.search, bareSmall.search);
    bareRow("streams(sessionID, 256)", bareLarge.streams, bareSmall.streams);
    bareRow("summary(id)", bareLarge.summary, bareSmall.summary);

    bench::Table other;
    other.add(QStringLiteral("refresh without new output: table resets"), QString::number(large.follow0.resets));
    other.add(QStringLiteral("refresh without new output: pane renders (published pages)"), QString::number(large.follow0.pane.size()));
    other.add(QStringLiteral("identical table render p50 / p95 (µs)"),
              decimal(percentile(identicalApply, 0.5), 2) + QStringLiteral(" / ") + decimal(percentile(identicalApply, 0.95), 2));
    const auto frames = [](const std::vector<double> &values) {
        return QString::number(values.size()) + QStringLiteral(" frames, p50 ") + decimal(percentile(values, 0.5), 2) + QStringLiteral(" / p95 ") +
            decimal(percentile(values, 0.95), 2) + QStringLiteral(" / max ") + decimal(percentile(values, 1.0), 2) + QStringLiteral(" ms");
    };
    other.add(QStringLiteral("scroll paint, wrapped newest page of the large run"), frames(paintLarge));
    other.add(QStringLiteral("scroll paint, wrapped page of 250 long records"), frames(paintLong));
    {
        const std::lock_guard lock(stallMutex);
        other.add(QStringLiteral("responsiveness monitor: stall logged during the pane steps"), stalls.isEmpty() ? QStringLiteral("no") : QStringLiteral("yes"));
        for (const QString &stall : std::as_const(stalls)) other.add(QStringLiteral("  monitor line"), stall);
    }
    other.add(QStringLiteral("load average before / after"), loadBefore + QStringLiteral(" / ") + loadAverage());
    other.add(QStringLiteral("hardware threads"), QString::number(std::thread::hardware_concurrency()));
    std::cout << '\n';
    other.print();

    pane.hide();
    ResponsivenessMonitor::shared().stop();
    tavrin::TavrinLogger::setSink(std::nullopt);
    bench::await(model.finishOwnedTasks());

    QStringList missed;
    const auto stepGoal = [&](const char *name, const Step &step) {
        if (!step.total.empty() && percentile(step.total, 0.95) > pageGoalMs) missed.push_back(QString::fromLatin1(name));
    };
    stepGoal("Earlier", large.earlier);
    stepGoal("search first page", large.commonSearch);
    stepGoal("search Earlier", large.commonEarlier);
    stepGoal("rare needle", large.search);
    stepGoal("page beside the background ingest", large.unindexed);
    std::cout << "\nGoals at " << bigRecords << " records: Earlier p95 " << decimal(percentile(large.earlier.total, 0.95), 2).toStdString()
              << " ms, search first page p95 " << decimal(percentile(large.commonSearch.total, 0.95), 2).toStdString()
              << " ms, search Earlier p95 " << decimal(percentile(large.commonEarlier.total, 0.95), 2).toStdString()
              << " ms, rare needle p95 " << decimal(percentile(large.search.total, 0.95), 2).toStdString()
              << " ms, page beside the background ingest p95 " << decimal(percentile(large.unindexed.total, 0.95), 2).toStdString()
              << " ms (each ≤ 50)\n";
    std::cout << "\nverdict: " << (missed.isEmpty() ? std::string("PASS, every goal met") : "FAIL, missed: " + missed.join(QStringLiteral(", ")).toStdString())
              << '\n';
    return missed.isEmpty() ? 0 : 1;
}
