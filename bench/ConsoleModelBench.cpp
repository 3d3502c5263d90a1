// Measures the application model's console paths over 1M indexed records in 100 saved runs, each
// beside the bare console index calls it makes, in the same run and in alternating order (which side
// goes first alternates from sample to sample): the follow reload of the newest page, a rare-needle
// search from the end of its debounce to the applied page, and a history page read. Prints one table,
// then its verdict as the last line: the model's median may exceed the bare calls' by half of theirs
// and 2 ms (its own work: the task, the gates and applying the page); exits with 1 otherwise.
//
//   bench-console-model [--records N] [--samples N]      (defaults 1,000,000 and 200)
#include "BenchSupport.h"
#include "ConsoleBenchData.h"
#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <functional>
#include <iostream>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;
using bench::percentile;
using bench::await;
using bench::spin;

namespace {

constexpr int runCount = 100;
const QString rareNeedle = QStringLiteral("QuokkaZebra");

struct Samples {
    std::vector<double> model, bare;
};

constexpr double overheadShare = 0.5;
constexpr double overheadMs = 2;

// One row; false when the model's median is beyond the bare calls' by more than the allowance.
bool row(const char *name, const Samples &samples)
{
    const double p50 = percentile(samples.model, 0.5), p99 = percentile(samples.model, 0.99);
    const double b50 = percentile(samples.bare, 0.5), b99 = percentile(samples.bare, 0.99);
    const bool met = p50 <= b50 * (1 + overheadShare) + overheadMs;
    std::cout << "| " << name << " | " << decimal(p50, 2).toStdString() << " | " << decimal(p99, 2).toStdString() << " | "
              << decimal(b50, 2).toStdString() << " | " << decimal(b99, 2).toStdString() << " | " << decimal(p50 / b50, 2).toStdString()
              << "× | " << (met ? "met" : "MISSED") << " |\n";
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::int64_t records = 1'000'000;
    int samples = 200;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--records")) records = arguments.at(i + 1).toLongLong();
        if (arguments.at(i) == QLatin1String("--samples")) samples = arguments.at(i + 1).toInt();
    }

    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/data");
    const auto writeStarted = Clock::now();
    const QString newest = bench::writeConsoleRuns(root, records, runCount, {rareNeedle}).ids.last();

    OrvaneAppModel::Timing timing;
    timing.consoleRefreshInterval = std::chrono::hours(1); // no loop pass during the samples
    timing.consoleSearchDebounce = std::chrono::milliseconds(0);
    OrvaneAppModel model(fileLocation(root, true), {}, AppServices::live(), timing);
    const auto indexStarted = Clock::now();
    await(model.open({}));
    spin([&] { return !model.discoveringHistory() && model.ownedTasks().count() == 1; });
    std::cerr << "wrote " << records << " records in " << decimal(bench::seconds(indexStarted - writeStarted)).toStdString() << " s, indexed in "
              << decimal(bench::seconds(Clock::now() - indexStarted)).toStdString() << " s\n";
    const std::size_t idle = model.ownedTasks().count(); // the refresh loop, asleep
    const auto settle = [&] { spin([&] { return model.ownedTasks().count() == idle; }); };

    ConsoleIndex index(fileLocation(root, true));
    model.setHistoryScope(HistoryScope::all);
    settle();
    model.selectSession(newest);
    settle();

    const auto measure = [&](const std::function<void()> &modelPath, const std::function<void()> &barePath) {
        Samples result;
        const auto timedInto = [](std::vector<double> &into, const std::function<void()> &path) {
            const auto started = Clock::now();
            path();
            into.push_back(milliseconds(Clock::now() - started));
        };
        for (int i = 0; i < samples; ++i) {
            if (i % 2 == 0) {
                timedInto(result.model, modelPath);
                timedInto(result.bare, barePath);
            } else {
                timedInto(result.bare, barePath);
                timedInto(result.model, modelPath);
            }
        }
        return result;
    };

    ConsoleQuery follow;
    follow.sessionID = newest;
    // What a page load asks of the index: its bounded ingest of the run, the page, the run's streams and summary.
    const auto bareConsolePage = [&](const ConsoleQuery &query) {
        index.refreshUntil(newest, 10'000, 8'388'608, Clock::now() + timing.consolePageIngestWait);
        index.search(query, std::nullopt, ConsoleDirection::backward, 250, 4'194'304);
        index.streams(newest, 256);
        index.summary(newest);
    };
    const Samples followed = measure(
        [&] {
            model.reloadConsole(true, false, true);
            settle();
        },
        [&] { bareConsolePage(follow); });

    ConsoleQuery needle = follow;
    const Samples searched = measure(
        [&] {
            model.setSearchText(rareNeedle); // reloads even when unchanged
            settle();
        },
        [&] {
            needle.text = rareNeedle;
            bareConsolePage(needle);
        });

    // What a history read asks of the index, as the model decides it: the page of the scope (all runs),
    // the selected project's recent runs and the active run only when there are such, and the selected
    // run's summary.
    ConsoleHistoryQuery everything;
    const Samples history = measure([&] { await(model.refreshHistoryPage()); },
                                    [&] {
                                        index.history(everything, std::nullopt, 100);
                                        if (const std::optional<CatalogEntry> project = model.selectedProject()) {
                                            ConsoleHistoryQuery recent;
                                            recent.container = project->container.id();
                                            index.history(recent, std::nullopt, 5);
                                        }
                                        if (model.activeSessionID()) index.summary(*model.activeSessionID());
                                        if (model.selectedSessionID()) index.summary(*model.selectedSessionID());
                                    });

    std::cout << "| path (" << records << " records, " << runCount << " runs, " << samples
              << " samples) | model p50 ms | model p99 ms | bare p50 ms | bare p99 ms | p50 ratio | model ≤ 1.5 × bare + 2 ms |\n"
                 "|---|---|---|---|---|---|---|\n";
    bool met = row("follow reload of the newest page", followed);
    met = row("rare-needle search, debounce ended to page applied", searched) && met;
    met = row("history page read (all runs)", history) && met;
    await(model.finishOwnedTasks());
    std::cout << "\nverdict: " << (met ? "PASS, every path within its allowance" : "FAIL, a path beyond its allowance") << '\n';
    return met ? 0 : 1;
}
