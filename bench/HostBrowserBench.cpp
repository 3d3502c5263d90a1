// Measures the host folder browser with a host's answer of 2,000 entries whose names are 255 characters
// long: the time from the model receiving the listing to the list painted, against a bare QListView over
// the same names. Offscreen, one browser of 560 × 520 on the real application model. Prints one table.
//
//   bench-host-browser [--runs N]
#include "BenchSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteDirectoryList.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QStringListModel>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListView>

#include <iostream>

using namespace orvane;
using bench::Clock;

namespace {

void browserAwait(platform::ModelTask<> task)
{
    bool finished = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &finished);
    bench::waitUntil([&] { return finished; });
}

// The listing a host sends for a crowded folder; `round` makes each answer's names its own.
RemoteDirectoryListing crowdedListing(int round)
{
    RemoteDirectoryListing listing;
    listing.path = QStringLiteral("/Users/me/Crowded");
    listing.parent = QStringLiteral("/Users/me");
    for (qsizetype i = 0; i < RemoteDirectoryList::limit; ++i) {
        QString name = QStringLiteral("%1-%2-").arg(round).arg(i, 4, 10, QLatin1Char('0'));
        name += QString(255 - name.size(), QLatin1Char('n'));
        listing.entries.append(RemoteDirectoryEntry{name, listing.path + QLatin1Char('/') + name, i % 10 == 0});
    }
    return listing;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyDesignStyle(app);
    int runs = 20;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        bool valid = true;
        if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) runs = arguments[++i].toInt(&valid);
        else valid = false;
        if (!valid || runs < 1) {
            std::cerr << "usage: bench-host-browser [--runs N]\n";
            return 2;
        }
    }
    QTemporaryDir temporary;
    const QString root = temporary.path() + QStringLiteral("/data");
    OrvaneAppModel model(fileLocation(root, true), {}, AppServices::live(), OrvaneAppModel::Timing());
    browserAwait(model.open({QStringLiteral("orvane")}));
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    model.setRemoteLink(link);

    std::vector<RemoteDirectoryListing> answers;
    for (int round = 0; round < runs; ++round) answers.push_back(crowdedListing(round));

    HostDirectoryBrowser browser(RemoteDirectoryPurpose::derivedData, model, {}, {});
    browser.show();
    bench::waitUntil([&] { return !link->actions.empty(); });
    std::vector<double> shown;
    for (const RemoteDirectoryListing &answer : answers) {
        const Clock::time_point start = Clock::now();
        model.setRemoteDirectoryListing(answer);
        // Laid out now rather than on the next turn of the event loop, so the paint shows the rows.
        browser.list()->doItemsLayout();
        browser.list()->viewport()->repaint();
        shown.push_back(bench::milliseconds(Clock::now() - start));
        if (browser.rows()->rowCount() != answer.entries.size()) {
            std::cerr << "the browser did not show the answer\n";
            return 1;
        }
        // A request between answers, as opening a folder makes.
        browser.requestListing(answer.path);
    }

    // The same names in a bare list of the same size, for comparison.
    QListView bare;
    QStringListModel names;
    bare.setModel(&names);
    bare.setUniformItemSizes(true);
    bare.resize(browser.list()->size());
    bare.show();
    std::vector<double> baseline;
    for (const RemoteDirectoryListing &answer : answers) {
        QStringList list;
        list.reserve(answer.entries.size());
        for (const RemoteDirectoryEntry &entry : answer.entries) list << entry.name;
        const Clock::time_point start = Clock::now();
        names.setStringList(list);
        bare.doItemsLayout();
        bare.viewport()->repaint();
        baseline.push_back(bench::milliseconds(Clock::now() - start));
    }

    bench::Table table;
    table.add(QStringLiteral("answer"), QStringLiteral("%1 entries, names of 255 characters").arg(RemoteDirectoryList::limit));
    table.add(QStringLiteral("runs"), QString::number(runs));
    table.add(QStringLiteral("browser: answer to painted list"), bench::medianAndWorst(shown, 2));
    table.add(QStringLiteral("bare QListView: names to painted list"), bench::medianAndWorst(baseline, 2));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    browser.close();
    browserAwait(model.finishOwnedTasks());
    return 0;
}
