// An update killed during resolution: the next launch's reaper stops what it left running, and every
// file it wrote holds either its old or its new content.
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Process/ProcessRecord.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "UpdateWorkspace.h"

#include <gtest/gtest.h>

#include <csignal>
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
    EXPECT_TRUE(processRunning(git));
    EXPECT_TRUE(processRunning(xcodebuild));

    OwnedProcessReaper reaper(ledgers, ProcessRecord::current(QStringLiteral("Orvane")));
    reaper.grace = 0.3;
    const OwnedProcessReaper::Report report = reaper.reap();
    EXPECT_TRUE(report.issues.isEmpty()) << report.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(processGone(git));
    EXPECT_TRUE(processGone(xcodebuild));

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

} // namespace
