// Measures the application model's console paths over 1M indexed records in 100 saved runs, each
// beside the bare console index calls it makes, in the same run: the follow reload of the newest
// page, a rare-needle search from the end of its debounce to the applied page, and a history page
// read. Prints one table.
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

void row(const char *name, const Samples &samples)
{
    const double p50 = percentile(samples.model, 0.5), p99 = percentile(samples.model, 0.99);
    const double b50 = percentile(samples.bare, 0.5), b99 = percentile(samples.bare, 0.99);
    std::cout << "| " << name << " | " << decimal(p50, 2).toStdString() << " | " << decimal(p99, 2).toStdString() << " | "
              << decimal(b50, 2).toStdString() << " | " << decimal(b99, 2).toStdString() << " | " << decimal(p50 / b50, 2).toStdString()
              << "× |\n";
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
        for (int i = 0; i < samples; ++i) {
            auto started = Clock::now();
            modelPath();
            result.model.push_back(milliseconds(Clock::now() - started));
            started = Clock::now();
            barePath();
            result.bare.push_back(milliseconds(Clock::now() - started));
        }
        return result;
    };

    ConsoleQuery follow;
    follow.sessionID = newest;
    const auto bareConsolePage = [&](const ConsoleQuery &query) {
        index.refresh(newest, 2000, 8'388'608);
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

    ConsoleHistoryQuery everything;
    const Samples history = measure([&] { await(model.refreshHistoryPage()); },
                                    [&] {
                                        index.history(everything, std::nullopt, 100);
                                        index.summary(newest);
                                    });

    std::cout << "| path (" << records << " records, " << runCount << " runs, " << samples
              << " samples) | model p50 ms | model p99 ms | bare p50 ms | bare p99 ms | p50 ratio |\n|---|---|---|---|---|---|\n";
    row("follow reload of the newest page", followed);
    row("rare-needle search, debounce ended to page applied", searched);
    row("history page read (all runs)", history);
    await(model.finishOwnedTasks());
    return 0;
}
