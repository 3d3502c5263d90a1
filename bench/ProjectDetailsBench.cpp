// Measures the project details reader on a generated workspace: the whole read beside the bare parse
// of the same project files and "Package.resolved" (in memory), the model's refresh (the live load, and
// look-ups that answer at once) beside the bare read, and the manifest tokenizer on an ordinary 4 MiB
// manifest beside manifests built to be slow. Prints one table.
//
//   bench-project-details [--folder PATH] [--runs N] [--part read|model|tokenizer]
//
// The workspace is generated once into PATH (default: a temporary folder) and reused when present.
#include "BenchSupport.h"
#include "ProjectDetailsWorkspace.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Process/DeveloperFolder.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "Platform/FileOperations.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <random>
#include <vector>

using namespace orvane;
using bench::Clock;
using bench::percentile;
using bench::Table;

namespace {

using namespace project_details_workspace;

// Shuts the model down, running the event loop until it has.
void waitForModel(AppProjectDetails &model)
{
    // The lambda captures nothing and takes both pointers as parameters: a coroutine copies its
    // parameters into its own frame, while captures would stay in the closure, which dies at the
    // end of this statement with the coroutine perhaps still suspended. `done` outlives the task's
    // use of it because the loop below leaves only once it is set.
    bool done = false;
    auto quit = [](AppProjectDetails *details, bool *finished) -> QCoro::Task<> {
        co_await details->shutdown();
        *finished = true;
    }(&model, &done);
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Milliseconds of each run of `body`, after one run that warms caches.
std::vector<double> measure(int runs, const std::function<void()> &body)
{
    // This untimed call comes on top of the counted ones, so `body` runs `runs` + 1 times and must
    // be repeatable; `measure(1, …)` calls it twice and returns one time.
    body();
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

QString milliseconds(double value)
{
    return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms");
}


// An ordinary manifest of about `size` bytes: declarations, comments, plain, raw and multi-line literals.
QByteArray ordinaryManifest(qsizetype size)
{
    QByteArray text = "// swift-tools-version:5.9\nimport PackageDescription\n\nlet package = Package(\n    name: \"Big\",\n    dependencies: [\n";
    int n = 0;
    while (text.size() < size) {
        text += manifestDeclaration(n);
        if (n % 10 == 0) text += "        // Pinned while the upstream API settles; see the notes below.\n";
        // By Swift's rules this declaration is inside a block comment and therefore no dependency,
        // though it reads just like the real ones around it.
        if (n % 25 == 0) text += "        /* .package(url: \"https://github.com/example/Old.git\", from: \"0.1.0\"), */\n";
        if (n % 40 == 0) text += "    ] + extra + [\n";
        if (n % 50 == 0) text += "        // " + QByteArray("let note = #\"raw \\(not interpolated) text\"# ") + "\n";
        ++n;
    }
    // The closing lines hold the harder literals: a multi-line string with an interpolation and
    // bare quotes, and a raw string whose text, \.package\(, resembles the start of a call.
    text += "    ],\n    targets: [.target(name: \"Big\", resources: [.process(\"\"\"\n        multi-line \\(value) \"quoted\"\n        \"\"\")])]\n)\nlet pattern = #\"\\.package\\(\"#\n";
    return text;
}

QByteArray nestedInterpolations(int levels, bool closed)
{
    // With two levels the closed form reads "\("\(x)")", each string sitting in the interpolation
    // of the one before it. Left unclosed, the line ends after the x, and the declaration below
    // follows strings that never ended.
    QByteArray text = "let s = ";
    for (int i = 0; i < levels; ++i) text += "\"\\(";
    text += "x";
    if (closed) {
        for (int i = 0; i < levels; ++i) text += ")\"";
    }
    return text + "\n.package(url: \"https://github.com/example/Kit.git\", from: \"1.0.0\")\n";
}


QString pair(const std::vector<double> &times)
{
    return milliseconds(percentile(times, 0.5)) + QStringLiteral(" p50, ") + milliseconds(percentile(times, 0.9)) + QStringLiteral(" p90");
}

void measureRead(Table &table, const QString &folder, int runs)
{
    const ProjectContainer container(QUrl::fromLocalFile(folder + QStringLiteral("/Bench.xcworkspace")));
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(container);
    qint64 projectBytes = 0;
    std::vector<QByteArray> projectFiles;
    for (const char *name : projectNames) {
        projectFiles.push_back(platform::readFile(folder + QStringLiteral("/%1/%1.xcodeproj/project.pbxproj").arg(QString::fromLatin1(name))));
        projectBytes += projectFiles.back().size();
    }
    const QByteArray resolved = platform::readFile(folder + QStringLiteral("/Bench.xcworkspace/xcshareddata/swiftpm/Package.resolved"));
    int direct = 0;
    for (const ProjectDependency &row : snapshot.dependencies) direct += row.direct;
    table.add(QStringLiteral("workspace"), QStringLiteral("%1 projects, %2 KB of project files, %3 targets, %4 dependency rows (%5 direct), %6 issues")
                                               .arg(projectCount)
                                               .arg(projectBytes / 1024)
                                               .arg(snapshot.targets.size())
                                               .arg(snapshot.dependencies.size())
                                               .arg(direct)
                                               .arg(snapshot.issues.size()));

    // Taken in turns, so that both see the same load of the machine.
    std::vector<double> read, parse, json, bare;
    // Runs one round more than asked for and drops round 0 below. As `measure(1, …)` also has its
    // own warm-up call, 30 runs come to 31 rounds and 62 reads, of which 30 count.
    for (int run = 0; run <= runs; ++run) {
        const auto a = measure(1, [&] { ProjectDetailsReader::read(container); });
        const auto b = measure(1, [&] {
            for (const QByteArray &bytes : projectFiles) parseOpenStepPlist(bytes);
        });
        const auto c = measure(1, [&] { nlohmann::json parsed = nlohmann::json::parse(resolved.constBegin(), resolved.constEnd()); });
        if (run == 0) continue;
        read.push_back(a[0]);
        parse.push_back(b[0]);
        json.push_back(c[0]);
        // The two parses are summed within their round, so the ratio below divides by the median
        // of the sums. Medians of 24 ms for the read and 10 ms for the sum print 2.40.
        bare.push_back(b[0] + c[0]);
    }
    table.add(QStringLiteral("read"), pair(read));
    table.add(QStringLiteral("bare parse of the project files"), pair(parse));
    table.add(QStringLiteral("bare JSON parse of Package.resolved"), pair(json));
    table.add(QStringLiteral("read ÷ bare parses (p50; target ≤ 3)"),
              QString::number(percentile(read, 0.5) / percentile(bare, 0.5), 'f', 2));
}

// A QCoro task starts running as soon as it is called and this one never suspends, so the answer
// is ready on return and a refresh is timed without a network wait for releases. The same two
// versions, 9.0.0 and 1.9.9, answer for every dependency.
QCoro::Task<RemoteReleases> releasesAtOnce(ProjectDependency, QMap<QString, QString>, platform::Cancellation)
{
    RemoteReleases found;
    found.versions = {PackageVersion{9, 0, 0, {}}, PackageVersion{1, 9, 9, {}}};
    co_return found;
}

QCoro::Task<QMap<QString, QString>> noVariables()
{
    co_return QMap<QString, QString>();
}

// A whole refresh of the model, until it no longer reads, beside the bare read it wraps.
bool measureModel(Table &table, const QString &folder, int runs)
{
    const ProjectContainer container(QUrl::fromLocalFile(folder + QStringLiteral("/Bench.xcworkspace")));
    // Declared ahead of the client and the model, so the folder is removed only after both are
    // gone. It is empty at round 0 and shared by the rounds that follow.
    QTemporaryDir cache;
    const Toolchain toolchain(QUrl::fromLocalFile(DeveloperFolder::defaultLocation()));
    ProjectDetailsClient client = ProjectDetailsClient::live(cache.path(), toolchain);
    client.releases = releasesAtOnce;
    AppProjectDetails model(client, noVariables);
    const CatalogEntry entry(QUuid::createUuid(), container, {});
    int published = 0;
    QObject::connect(&model, &AppProjectDetails::statesChanged, [&published] { ++published; });

    qsizetype checkable = 0;
    for (const ProjectDependency &dependency : ProjectDetailsReader::read(container).dependencies) checkable += dependency.isCheckable();
    std::vector<double> refresh, read;
    int mostPublished = 0;
    for (int run = 0; run <= runs; ++run) {
        const auto a = measure(1, [&] { ProjectDetailsReader::read(container); });
        published = 0;
        const auto start = Clock::now();
        // The wait below ends at the first look that finds `refreshing` false, so the timing
        // relies on `refresh` setting that flag before it returns. Each turn of the loop sleeps
        // until an event arrives, so the model's progress has to reach this thread as events.
        model.refresh(entry, toolchain);
        while (model.state(entry.id).refreshing) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double b = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (run == 0) continue;
        read.push_back(a[0]);
        refresh.push_back(b);
        mostPublished = std::max(mostPublished, published);
    }
    // Looks at the state the last refresh left: as many offers as there are checkable
    // dependencies, and no issue. Without this check a refresh that gave up early would pass as a
    // fast one.
    const bool checked = model.state(entry.id).offers.size() == checkable && !model.state(entry.id).issue;
    const double ratio = percentile(refresh, 0.5) / percentile(read, 0.5);
    // Five signals plus one for each started group of four checkable dependencies: 150 of them
    // allow 5 + 153 / 4 = 43, by integer division.
    const qsizetype limit = 5 + (checkable + 3) / 4;
    table.add(QStringLiteral("model refresh (%1 checkable, look-ups at once)").arg(checkable), pair(refresh));
    table.add(QStringLiteral("bare read, same rounds"), pair(read));
    table.add(QStringLiteral("refresh ÷ bare read (p50; target ≤ 1.25)"), QString::number(ratio, 'f', 2));
    table.add(QStringLiteral("statesChanged per refresh (most; target ≤ %1)").arg(limit), QString::number(mostPublished));
    waitForModel(model);
    return checked && ratio <= 1.25 && mostPublished <= limit;
}

void measureTokenizer(Table &table, int runs)
{
    qsizetype found = 0;
    const QByteArray ordinary = ordinaryManifest(4 << 20);
    const auto ordinaryTimes = measure(runs, [&] { found = PackageManifestText::declarations(ordinary).size(); });
    table.add(QStringLiteral("tokenizer, ordinary 4 MiB manifest"),
              pair(ordinaryTimes) + QStringLiteral(" (%1 declarations)").arg(found));
    // The ratios below divide by this median whatever the size of the text: the closed nested
    // literals make about 976 KB, yet are held to the same time as 4 MiB.
    const double ordinaryP50 = percentile(ordinaryTimes, 0.5);

    QByteArray unclosedCalls;
    for (int i = 0; i < 100000; ++i) unclosedCalls += ".package(url: \"https://github.com/example/Open.git\", from: \"1.0.0\"\n";
    // One whole declaration, then two comment levels that are opened and never closed, as Swift's
    // block comments nest. The padding below counts what is already there, so the text is exactly
    // 4 MiB.
    QByteArray unclosedComment = ".package(url: \"https://github.com/example/Kit.git\", from: \"1.0.0\")\n/* /*";
    unclosedComment.append((4 << 20) - unclosedComment.size(), 'x');
    // Literals that fail late, each tried again from inside the last: escaped quotes on one line, a
    // long "#" delimiter whose closing never comes, and raw literals whose escapes hide every quote.
    const QByteArray escapedQuotes = "let s = " + QByteArray("\"\\").repeated(2 << 20);
    const QByteArray longDelimiter = QByteArray(2 << 20, '#') + "\"" + QByteArray(2 << 20, 'x') + "\"#";
    const QByteArray hiddenQuotes = QByteArray("#\"\\#").repeated(1 << 20);
    const std::pair<const char *, QByteArray> adversarial[] = {
        {"200,000 nested interpolations", nestedInterpolations(200000, true)},
        {"200,000 unclosed interpolations", nestedInterpolations(200000, false)},
        {"100,000 unclosed .package(", unclosedCalls},
        {"4 MiB unclosed comment", unclosedComment},
        {"4 MiB line of escaped quotes", escapedQuotes},
        {"2 MiB \"#\" delimiter never closed", longDelimiter},
        {"1,048,576 raw literals hiding their quotes", hiddenQuotes},
    };
    for (const auto &[name, text] : adversarial) {
        const auto times = measure(runs, [&] { found = PackageManifestText::declarations(text).size(); });
        table.add(QStringLiteral("tokenizer, %1 (%2 KB)").arg(QString::fromLatin1(name)).arg(text.size() / 1024),
                  pair(times) + QStringLiteral(", %1× ordinary (target ≤ 3)").arg(QString::number(percentile(times, 0.5) / ordinaryP50, 'f', 2)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    QString folder;
    QString part;
    int runs = 30;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // An unknown argument, or an option without its value, falls through to the last branch
        // and ends in the usage text and exit code 2. "--runs ten" fails in `toInt`, and "--runs
        // 0" fails the `runs < 1` test.
        bool valid = true;
        if (arguments[i] == QLatin1String("--folder") && i + 1 < arguments.size()) {
            folder = arguments[++i];
        } else if (arguments[i] == QLatin1String("--part") && i + 1 < arguments.size()) {
            part = arguments[++i];
            valid = part == QLatin1String("read") || part == QLatin1String("model") || part == QLatin1String("tokenizer");
        } else if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size()) {
            runs = arguments[++i].toInt(&valid);
        } else {
            valid = false;
        }
        if (!valid || runs < 1) {
            std::cerr << "usage: bench-project-details [--folder PATH] [--runs N] [--part read|model|tokenizer]\n";
            return 2;
        }
    }
    // Lives until the end of `main`, so a workspace generated in it is deleted with it, while a
    // folder given with --folder stays for the next run.
    QTemporaryDir temporary;
    if (folder.isEmpty()) folder = temporary.path();
    // The marker is the last file `generate` writes, so a folder whose generation broke off does
    // not have it and is written again.
    if (!QFileInfo::exists(folder + QStringLiteral("/.generated"))) generate(folder);

    Table table;
    // Only `measureModel` changes this, so running "read" or "tokenizer" alone exits with 0
    // whatever the ratios; those are left to the reader of the table.
    bool met = true;
    if (part.isEmpty() || part == QLatin1String("read")) measureRead(table, folder, runs);
    if (part.isEmpty() || part == QLatin1String("model")) met = measureModel(table, folder, runs);
    if (part.isEmpty() || part == QLatin1String("tokenizer")) measureTokenizer(table, runs);
    table.print();
    if (part.isEmpty() || part == QLatin1String("model")) std::cout << (met ? "model: goals met" : "model: goals missed") << std::endl;
    return met ? 0 : 1;
}
