// An update killed during resolution: the resolution ends with it, down to the git it started, the next
// launch's reaper finds nothing left running, and every file it wrote holds either its old or its new
// content. An update killed at any moment is undone by the
// next load of its container.
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Process/ProcessRecord.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"
#include "UpdateWorkspace.h"
#include "ReaperSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

using namespace orvane;
using namespace project_details_testing;
using namespace update_testing;

namespace {

TEST(PackageUpdateKill, TheReaperStopsTheResolutionOfAKilledUpdate)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QMap<QString, QByteArray> before = workspace.files();
    const PackageUpdatePlan plan = workspace.plan();
    workspace.developer().knobs({{"xcodebuild -resolvePackageDependencies", {{"hangInGit", true}}}});
    const QString ledgers = workspace.scratch()(QStringLiteral("owned-processes"));
    QDir().mkpath(ledgers);

    auto output = std::make_shared<QByteArray>();
    const auto helper = ManagedProcess::start(QStringLiteral(UPDATE_APPLY_HELPER_PATH),
                                              {ledgers, workspace.cacheRoot(), workspace.path(QStringLiteral("Suite.xcworkspace")),
                                               workspace.developer().path()},
                                              workspace.scratch().path(), workspace.environment(),
                                              [output](const QString &, const QByteArray &chunk) { *output += chunk; });
    helper->closeInput();
    const QString gitPidFile = workspace.developer().path() + QStringLiteral("/git.pid");
    for (int i = 0; i < 6000 && !QFileInfo(gitPidFile).size() && !helper->hasFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(QFileInfo(gitPidFile).size(), 0) << output->toStdString();
    // Killed once the helper's ledger names git: it learns of a build's descendants by scanning, and
    // writes them a moment later.
    const QByteArray gitEntry = "\"pid\":" + platform::readFile(gitPidFile).trimmed();
    const auto ledgerNamesGit = [&] {
        for (const QFileInfo &file : QDir(ledgers).entryInfoList(QDir::Files))
            if (platform::readFile(file.filePath()).contains(gitEntry)) return true;
        return false;
    };
    for (int i = 0; i < 6000 && !ledgerNamesGit() && !helper->hasFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(ledgerNamesGit()) << output->toStdString();
    ASSERT_EQ(::kill(helper->pid(), SIGKILL), 0);
    EXPECT_EQ(helper->wait(60), 128 + SIGKILL);

    const pid_t git = platform::readFile(gitPidFile).toInt();
    const auto calls = workspace.developer().calls(QStringLiteral("xcodebuild"));
    ASSERT_EQ(calls.size(), 2);
    const pid_t xcodebuild = calls.last().at("pid").get<int>();
    EXPECT_TRUE(processGone(xcodebuild)) << "the resolution ends with the killed update";
    EXPECT_TRUE(processGone(git)) << "and so does what it started";

    OwnedProcessReaper reaper = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
    const OwnedProcessReaper::Report report = reaper.reap();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(report.stopped.empty() && report.remaining.empty());

    // Each file holds what it held before or exactly what the update writes into it.
    const QMap<QString, QByteArray> after = workspace.files();
    EXPECT_EQ(after.keys(), before.keys());
    QMap<QString, QByteArray> written;
    for (const PackageUpdatePlan::RequirementEdit &edit : plan.edits) {
        const QString relative = edit.projectPath.mid(workspace.path(QString()).size());
        written[relative] = PropertyListText::replacingRequirement(QString::fromUtf8(written.value(relative, before.value(relative))), edit.objectID,
                                                                   edit.fields)
                                .toUtf8();
    }
    for (const PackageUpdatePlan::ManifestEdit &edit : plan.manifestEdits) {
        const QString relative = edit.manifestPath.mid(workspace.path(QString()).size());
        written[relative] = PackageManifestText::updating(QString::fromUtf8(before.value(relative)), edit.identity, edit.fields).toUtf8();
    }
    const QString resolved = workspace.resolvedPath().mid(workspace.path(QString()).size());
    written[resolved] = ResolvedPin::rewrite(before.value(resolved), {QStringLiteral("kit")});
    int changed = 0;
    for (auto file = after.cbegin(); file != after.cend(); ++file) {
        const bool old = file.value() == before.value(file.key());
        const bool updated = written.contains(file.key()) && file.value() == written.value(file.key());
        EXPECT_TRUE(old || updated) << file.key().toStdString();
        changed += updated && !old;
    }
    EXPECT_EQ(changed, 4); // both project files, the manifest and the released pins were written before resolution
}

// The update helper run to its end, or to the moment it kills itself (or `killWhen` holds: then the
// test kills it): its exit status and what it printed.
struct HelperRun {
    int status = 0;
    QStringList lines;
};

HelperRun runUpdateHelper(const UpdateWorkspace &workspace, const QString &ledgers, const QStringList &kill,
                          const std::function<bool()> &killWhen = {})
{
    auto output = std::make_shared<QByteArray>();
    const auto helper = ManagedProcess::start(QStringLiteral(UPDATE_APPLY_HELPER_PATH),
                                              QStringList{ledgers, workspace.cacheRoot(), workspace.container().url.toLocalFile(),
                                                          workspace.developer().path()} + kill,
                                              workspace.scratch().path(), workspace.environment(),
                                              [output](const QString &stream, const QByteArray &chunk) {
                                                  if (stream == QLatin1String("stdout")) *output += chunk;
                                              });
    helper->closeInput();
    if (killWhen) {
        for (int i = 0; i < 6000 && !killWhen() && !helper->hasFinished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!helper->hasFinished()) ::kill(helper->pid(), SIGKILL);
    }
    HelperRun run;
    run.status = helper->wait(600);
    run.lines = QString::fromUtf8(*output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

// Puts the workspace's files back as they were (what the test itself must not leave to the load).
void resetFiles(const UpdateWorkspace &workspace, const QMap<QString, QByteArray> &files)
{
    for (const QString &relative : workspace.files().keys()) {
        if (!files.contains(relative)) QFile::remove(workspace.path(relative));
    }
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (platform::readFile(workspace.path(file.key())) != file.value()) writeFile(workspace.path(file.key()), file.value());
    }
}

QStringList temporaries(const QMap<QString, QByteArray> &files)
{
    QStringList found;
    for (const QString &relative : files.keys()) {
        if (relative.endsWith(QLatin1String(".tmp"))) found.push_back(relative);
    }
    return found;
}

// The update is killed at every file write (before it, with only its temporary file made, after it) and
// around and during its resolution; after each kill the next launch's reaper runs and the container is
// loaded: every file is back as it was, with no temporary file, and the notice names the undo whenever
// the update had begun its record. Then the update runs to its end and gives byte for byte what an
// update that was never interrupted gives.
TEST(PackageUpdateKill, AnUpdateKilledAtAnyMomentIsUndoneByTheNextLoad)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QMap<QString, QByteArray> before = workspace.files();
    const QString ledgers = workspace.scratch()(QStringLiteral("owned-processes"));
    QDir().mkpath(ledgers);
    const QString record = UpdateIntent::folder(workspace.cacheRoot(), workspace.container().url.toLocalFile());
    const QString gitPidFile = workspace.developer().path() + QStringLiteral("/git.pid");
    const auto root = [&](const QString &path) { return path.startsWith(workspace.path(QString())) ? path.mid(workspace.path(QString()).size()) : path; };

    // The uninterrupted update, and the steps it takes.
    const HelperRun clean = runUpdateHelper(workspace, ledgers, {});
    ASSERT_EQ(clean.status, 0) << clean.lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(clean.lines.last(), QStringLiteral("applied"));
    const QMap<QString, QByteArray> updated = workspace.files();
    EXPECT_NE(UpdateWorkspace::differences(updated, before), QStringList());
    EXPECT_TRUE(temporaries(updated).isEmpty());
    EXPECT_FALSE(platform::entryExists(record)) << "a completed update leaves no record";
    resetFiles(workspace, before);

    struct Moment {
        QString name;
        QStringList kill;
        bool during = false; // killed by the test while resolution runs
    };
    QList<Moment> moments;
    int writeIndex = 0;
    int runIndex = 0;
    for (const QString &line : clean.lines) {
        if (line.startsWith(QLatin1String("write "))) {
            ++writeIndex;
            const QString target = QFileInfo(line.mid(6)).fileName() == QLatin1String("intent.json") || !line.mid(6).startsWith(workspace.path(QString()))
                                       ? QStringLiteral("record ") + QFileInfo(line.mid(6)).fileName()
                                       : root(line.mid(6));
            for (const char *when : {"before", "inside", "after"}) {
                moments.push_back({QStringLiteral("write %1 %2 %3").arg(writeIndex).arg(QLatin1String(when), target),
                                   {QStringLiteral("write:%1:%2").arg(writeIndex).arg(QLatin1String(when))}});
            }
        } else if (line.startsWith(QLatin1String("run "))) {
            ++runIndex;
            moments.push_back({QStringLiteral("run %1 before (%2)").arg(runIndex).arg(line.mid(4)), {QStringLiteral("run:%1:before").arg(runIndex)}});
            if (line.contains(QLatin1String("xcodebuild"))) moments.push_back({QStringLiteral("run %1 during: git hangs").arg(runIndex), {}, true});
            moments.push_back({QStringLiteral("run %1 after").arg(runIndex), {QStringLiteral("run:%1:after").arg(runIndex)}});
        }
    }
    ASSERT_GE(moments.size(), 30);

    QStringList table{QStringLiteral("| moment | on disk after the kill | record | after the load |"), QStringLiteral("|---|---|---|---|")};
    int halfApplied = 0;
    int withTemporaries = 0;
    int undone = 0;
    for (const Moment &moment : moments) {
        SCOPED_TRACE(moment.name.toStdString());
        workspace.developer().knobs(moment.during ? nlohmann::json{{"xcodebuild -resolvePackageDependencies", {{"hangInGit", true}}}}
                                                  : nlohmann::json::object());
        QFile::remove(gitPidFile);
        const HelperRun killed = runUpdateHelper(workspace, ledgers, moment.kill,
                                                 moment.during ? std::function<bool()>([&] { return QFileInfo(gitPidFile).size() > 0; })
                                                               : std::function<bool()>());
        EXPECT_EQ(killed.status, 128 + SIGKILL) << killed.lines.join(QLatin1Char('\n')).toStdString();

        // The next launch: its reaper first, then the details load.
        OwnedProcessReaper reaper = testing_support::shortGraceReaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
        const OwnedProcessReaper::Report reaped = reaper.reap();
        EXPECT_TRUE(reaped.issues.isEmpty()) << reaped.issues.join(QLatin1Char('\n')).toStdString();

        const QMap<QString, QByteArray> left = workspace.files();
        QStringList changed;
        for (auto file = left.cbegin(); file != left.cend(); ++file) {
            if (file.key().endsWith(QLatin1String(".tmp"))) continue;
            if (before.value(file.key()) != file.value() || !before.contains(file.key())) changed.push_back(file.key());
        }
        const QStringList leftTemporaries = temporaries(left);
        const bool recorded = platform::entryExists(record + QStringLiteral("/intent.json"));
        halfApplied += !changed.isEmpty() && changed.size() < 5;
        withTemporaries += !leftTemporaries.isEmpty();

        const ProjectDetailsSnapshot snapshot = workspace.service().loadSync(workspace.container());
        const QMap<QString, QByteArray> loaded = workspace.files();
        EXPECT_EQ(UpdateWorkspace::differences(loaded, before), QStringList());
        EXPECT_TRUE(temporaries(loaded).isEmpty());
        EXPECT_FALSE(platform::entryExists(record));
        EXPECT_EQ(snapshot.notice, recorded ? std::optional<QString>(UpdateIntent::undoneNotice()) : std::nullopt);
        EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
        undone += snapshot.notice.has_value();
        table.push_back(QStringLiteral("| ") + moment.name + QStringLiteral(" | ")
                        + (changed.isEmpty() ? QStringLiteral("unchanged") : QStringLiteral("changed: ") + changed.join(QStringLiteral(", ")))
                        + (leftTemporaries.isEmpty() ? QString() : QStringLiteral("; temporary: ") + leftTemporaries.join(QStringLiteral(", ")))
                        + QStringLiteral(" | ") + (recorded ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral(" | ")
                        + (loaded == before ? QStringLiteral("as before") : QStringLiteral("DIFFERS")) + QStringLiteral("; ")
                        + snapshot.notice.value_or(QStringLiteral("no notice")) + QStringLiteral(" |"));

        // Run to its end now, the update gives what the uninterrupted one gave.
        workspace.developer().knobs(nlohmann::json::object());
        EXPECT_NO_THROW(workspace.service().applySync(workspace.plan(), platform::Cancellation()));
        EXPECT_EQ(UpdateWorkspace::differences(workspace.files(), updated), QStringList());
        resetFiles(workspace, before);
    }
    std::cout << table.join(QLatin1Char('\n')).toStdString() << std::endl;
    // The kills met the update half applied and with temporary files about, and nearly all were undone.
    EXPECT_GT(halfApplied, 0);
    EXPECT_GT(withTemporaries, 0);
    EXPECT_GE(undone, moments.size() - 2);
}

} // namespace
