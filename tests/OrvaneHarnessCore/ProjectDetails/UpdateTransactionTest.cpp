// Dependency updates end to end: the stand-in resolves against bare repositories with the real git.
#include "OrvaneHarnessCore/ProjectDetails/PackageCheckoutCache.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "OrvaneHarnessCore/ProjectDetails/UpdateIntent.h"
#include "TestSupport.h"
#include "UpdateWorkspace.h"

#include <QtCore/QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <thread>

using namespace orvane;
using namespace project_details_testing;
using namespace update_testing;
using testing_support::harnessErrorText;

namespace {

std::optional<QString> pinnedVersion(const QString &resolvedPath, const QString &identity)
{
    for (const ResolvedPin &pin : ResolvedPin::read(resolvedPath)) {
        if (pin.identity == identity) return pin.versionText;
    }
    return std::nullopt;
}

// The lines `diff -u` prints for two files.
QString unifiedDiff(const QString &before, const QString &after)
{
    QProcess diff;
    diff.start(QStringLiteral("/usr/bin/diff"), {QStringLiteral("-u"), before, after});
    diff.waitForFinished(-1);
    return QString::fromUtf8(diff.readAllStandardOutput());
}

// The changed lines of a unified diff ("-" and "+" lines but the headers).
QStringList changedLines(const QString &diff)
{
    QStringList lines;
    for (const QString &line : diff.split(QLatin1Char('\n'))) {
        if ((line.startsWith(QLatin1Char('-')) && !line.startsWith(QLatin1String("---")))
            || (line.startsWith(QLatin1Char('+')) && !line.startsWith(QLatin1String("+++")))) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST(PackageUpdate, KitMovesToItsNextMinorEverywhere)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    ASSERT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.2.0"));
    const QString kitCheckout = workspace.checkouts() + QStringLiteral("/Kit");
    writeFile(kitCheckout + QStringLiteral("/stale-marker"), "from the first resolution");
    const QMap<QString, QByteArray> before = workspace.files();
    const QString beforeFolder = workspace.scratch()(QStringLiteral("before"));
    for (const QString &project : {QStringLiteral("App/App.xcodeproj/project.pbxproj"), QStringLiteral("Widgets/Widgets.xcodeproj/project.pbxproj")}) {
        writeFile(beforeFolder + QLatin1Char('/') + project, before.value(project));
    }

    const PackageUpdatePlan plan = workspace.plan();
    ASSERT_EQ(plan.edits.size(), 2);
    ASSERT_EQ(plan.manifestEdits.size(), 1);
    const PackageUpdateResult result = testing_support::waitFor(workspace.service().apply(plan, platform::Cancellation()));

    EXPECT_EQ(result.edited, (QStringList{QStringLiteral("App/App.xcodeproj"), QStringLiteral("Widgets/Widgets.xcodeproj"),
                                          QStringLiteral("Packages/Tools/Package.swift"), QStringLiteral("Packages/Tools/Package.resolved")}));
    EXPECT_TRUE(result.limits.isEmpty());
    for (const QString &project : {QStringLiteral("App/App.xcodeproj/project.pbxproj"), QStringLiteral("Widgets/Widgets.xcodeproj/project.pbxproj")}) {
        const QString diff = unifiedDiff(beforeFolder + QLatin1Char('/') + project, workspace.path(project));
        std::cout << diff.toStdString();
        EXPECT_EQ(changedLines(diff), (QStringList{QStringLiteral("-\t\t\t\tkind = upToNextMinorVersion;"), QStringLiteral("-\t\t\t\tminimumVersion = 1.2.0;"),
                                                   QStringLiteral("+\t\t\t\tkind = upToNextMajorVersion;"), QStringLiteral("+\t\t\t\tminimumVersion = 1.3.0;")}))
            << diff.toStdString();
    }
    const QByteArray manifest = platform::readFile(workspace.path(QStringLiteral("Packages/Tools/Package.swift")));
    EXPECT_TRUE(manifest.contains(".upToNextMajor(from: \"1.3.0\")")) << manifest.toStdString();
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.3.0"));
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("logging")), QStringLiteral("1.0.0"));
    EXPECT_EQ(pinnedVersion(workspace.path(QStringLiteral("Packages/Tools/Package.resolved")), QStringLiteral("kit")), QStringLiteral("1.3.0"));
    EXPECT_FALSE(platform::readFile(workspace.path(QStringLiteral("Packages/Tools/Package.resolved"))).contains("originHash"));
    EXPECT_FALSE(QFileInfo::exists(kitCheckout + QStringLiteral("/stale-marker"))); // cloned afresh
    EXPECT_TRUE(QFileInfo::exists(kitCheckout + QStringLiteral("/Package.swift")));

    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Updated Packages/Tools/Package.resolved to match: kit 1.2.0") + arrow + QStringLiteral("1.3.0.")));
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("1 of 1 requested versions installed; edited App/App.xcodeproj, Widgets/Widgets.xcodeproj, "
                                                              "Packages/Tools/Package.swift, Packages/Tools/Package.resolved.")));
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Kit moved from 1.2.0 to 1.3.0.")));

    // Resolution ran once with the container's arguments, without waiving the trust checks.
    const auto resolutions = workspace.developer().calls(QStringLiteral("xcodebuild"));
    ASSERT_EQ(resolutions.size(), 2);
    QStringList argv;
    for (const auto &argument : resolutions.last().at("argv")) argv.push_back(QString::fromStdString(argument.get<std::string>()));
    EXPECT_EQ(argv.mid(1, 7), (QStringList{QStringLiteral("xcodebuild"), QStringLiteral("-workspace"), workspace.path(QStringLiteral("Suite.xcworkspace")),
                                           QStringLiteral("-resolvePackageDependencies"), QStringLiteral("-scheme"), QStringLiteral("App"),
                                           QStringLiteral("-derivedDataPath")}));
    EXPECT_FALSE(argv.contains(QStringLiteral("-skipPackagePluginValidation")));
    EXPECT_FALSE(argv.contains(QStringLiteral("-skipMacroValidation")));
    EXPECT_EQ(resolutions.last().at("cwd").get<std::string>(), workspace.path(QString()).chopped(1).toStdString());
}

TEST(PackageUpdate, AnUnpinnedPackagePutsEveryFileBack)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QMap<QString, QByteArray> before = workspace.files();
    workspace.developer().knobs({{"xcodebuild -resolvePackageDependencies", {{"omitPin", "kit"}}}});
    const ProjectDetailsService service = workspace.service();
    EXPECT_EQ(harnessErrorText([&] { service.applySync(workspace.plan(), platform::Cancellation()); }),
              QStringLiteral("Xcode resolved the packages but did not record kit in Package.resolved. Orvane restored the previous files."));
    EXPECT_EQ(workspace.files(), before);
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Restored 4 files after the update failed.")));
}

TEST(PackageUpdate, ANewPackageResolvedGoesWhenTheUpdateFails)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    ASSERT_TRUE(QFile::remove(workspace.resolvedPath()));
    const QMap<QString, QByteArray> before = workspace.files();
    workspace.developer().knobs({{"xcodebuild -resolvePackageDependencies", {{"omitPin", "kit"}}}});
    EXPECT_EQ(harnessErrorText([&] { testing_support::waitFor(workspace.service().apply(workspace.plan(), platform::Cancellation())); }),
              QStringLiteral("Xcode resolved the packages but did not record kit in Package.resolved. Orvane restored the previous files."));
    const auto entries = tavrin::TavrinLogger::recentEntries(50);
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(), [](const tavrin::DiagnosticLogEntry &entry) {
        return entry.level == tavrin::LogLevel::error && entry.message.contains(QStringLiteral("Project update failed after "))
            && entry.message.contains(QStringLiteral(" s: Xcode resolved the packages but did not record kit in Package.resolved. Orvane restored the previous files. ("));
    }));
    EXPECT_FALSE(QFileInfo::exists(workspace.resolvedPath()));
    EXPECT_EQ(workspace.files(), before);
    EXPECT_TRUE(logged(tavrin::LogLevel::info, QStringLiteral("Restored 3 files and removed the new Package.resolved after the update failed.")));
}

// An update killed while resolution cloned a released package leaves that clone half made and no record
// of it: the next update clones it again.
TEST(PackageUpdate, ACloneKilledHalfWayIsMadeAgain)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QString sourcePackages = pathText::deletingLastComponent(workspace.checkouts());
    const QString kit = workspace.checkouts() + QStringLiteral("/Kit");
    PackageCheckoutCache::forgetCachedCheckouts(sourcePackages, {QStringLiteral("kit")});
    ASSERT_FALSE(QFileInfo::exists(kit));
    killedClone(workspace.kit().address(), kit, workspace.scratch().path());
    ASSERT_TRUE(QFileInfo::exists(kit + QStringLiteral("/.git")));
    ASSERT_FALSE(hasCommit(kit));

    const PackageUpdateResult result = workspace.service().applySync(workspace.plan(), platform::Cancellation());
    EXPECT_TRUE(result.limits.isEmpty());
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.3.0"));
    EXPECT_TRUE(hasCommit(kit));
    EXPECT_TRUE(QFileInfo::exists(kit + QStringLiteral("/Package.swift")));
}

// What an update killed after editing a project file leaves: its record and the half-applied file.
struct Interrupted {
    QString record;
    QString projectFile;
};

Interrupted interruptedUpdate(const UpdateWorkspace &workspace, const QStringList &extra = {})
{
    const QString projectFile = workspace.path(QStringLiteral("App/App.xcodeproj/project.pbxproj"));
    const QString record = UpdateIntent::folder(workspace.cacheRoot(), workspace.container().url.toLocalFile());
    UpdateIntent::begin(record, workspace.container().url.toLocalFile(), QStringList{projectFile} + extra, writeAtomically);
    writeAtomically(platform::readFile(projectFile) + "/* half applied */\n", projectFile);
    return {record, projectFile};
}

TEST(PackageUpdate, AnInterruptedUpdateIsUndoneBeforeAnythingElseChangesTheFiles)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QMap<QString, QByteArray> before = workspace.files();
    const ProjectDetailsService service = workspace.service();
    const PackageUpdatePlan plan = workspace.plan();
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(workspace.container());
    const BuildSettingPlan settings{snapshot.containerPath,
                                    {{workspace.path(QStringLiteral("App/App.xcodeproj/project.pbxproj")),
                                      snapshot.targets.value(0).configurations.value(0).objectID, QStringLiteral("MARKETING_VERSION"), QStringLiteral("9.9")}}};

    // An update, or a settings change, first puts the files back and applies nothing over them.
    const struct {
        const char *name;
        std::function<void()> body;
        QString error;
    } changes[] = {
        {"update", [&] { service.applySync(plan, platform::Cancellation()); },
         QStringLiteral("An interrupted update was undone. Review the dependencies and update again.")},
        {"settings", [&] { service.applySettingsSync(settings); }, QStringLiteral("An interrupted update was undone. Review the settings and change them again.")},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        const Interrupted interrupted = interruptedUpdate(workspace);
        ASSERT_NE(UpdateWorkspace::differences(workspace.files(), before), QStringList());
        EXPECT_EQ(harnessErrorText(change.body), change.error);
        EXPECT_EQ(UpdateWorkspace::differences(workspace.files(), before), QStringList());
        EXPECT_FALSE(platform::entryExists(interrupted.record));
    }

    // A load while an update of the container runs (it holds the lock) leaves that update's record alone.
    const Interrupted running = interruptedUpdate(workspace);
    service.withProjectFilesLock(workspace.container(), platform::Cancellation(), [&] {
        EXPECT_EQ(service.loadSync(workspace.container()).notice, std::nullopt);
        EXPECT_TRUE(platform::entryExists(running.record + QStringLiteral("/intent.json")));
    });
    const ProjectDetailsSnapshot loaded = service.loadSync(workspace.container());
    EXPECT_EQ(loaded.notice, QStringLiteral("An interrupted update was undone."));
    EXPECT_EQ(UpdateWorkspace::differences(workspace.files(), before), QStringList());
    EXPECT_EQ(service.loadSync(workspace.container()).notice, std::nullopt); // once

    // A file that cannot be put back is an issue of the load, and the record stays for the next one.
    const Interrupted stuck = interruptedUpdate(workspace, {running.projectFile + QStringLiteral("/inside")});
    const ProjectDetailsSnapshot failed = service.loadSync(workspace.container());
    EXPECT_EQ(failed.notice, std::nullopt);
    EXPECT_TRUE(failed.issues.value(0).startsWith(QStringLiteral("An interrupted update could not be undone: Could not remove “inside”: ")))
        << failed.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(platform::entryExists(stuck.record + QStringLiteral("/intent.json")));
}

TEST(PackageUpdate, CancellingAHangingResolutionStopsItAndRestores)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QMap<QString, QByteArray> before = workspace.files();
    workspace.developer().knobs({{"xcodebuild -resolvePackageDependencies", {{"hangInGit", true}}}});
    const QString gitPidFile = workspace.developer().path() + QStringLiteral("/git.pid");
    platform::Cancellation cancellation;
    QString error;
    const ProjectDetailsService service = workspace.service();
    const PackageUpdatePlan plan = workspace.plan();
    std::thread update([&] { error = harnessErrorText([&] { service.applySync(plan, cancellation); }); });
    // The resolution is under way once its git has started.
    for (int i = 0; i < 6000 && !QFileInfo(gitPidFile).size(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t git = platform::readFile(gitPidFile).toInt();
    EXPECT_TRUE(processRunning(git));
    cancellation.cancel();
    update.join();
    EXPECT_EQ(error, QStringLiteral("Operation cancelled"));
    EXPECT_EQ(workspace.files(), before);
    const auto calls = workspace.developer().calls(QStringLiteral("xcodebuild"));
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(processGone(git));
    EXPECT_TRUE(processGone(calls.last().at("pid").get<int>()));
}

TEST(PackageUpdate, TheLimitsNameWhatHoldsAPackageBack)
{
    UpdateWorkspace workspace(Requirements{"kind = upToNextMajorVersion;\n\t\t\t\tminimumVersion = 1.0.0;",
                                           "kind = upToNextMajorVersion;\n\t\t\t\tminimumVersion = 1.0.0;", "from: \"1.0.0\"", {}});
    Repository base(workspace.scratch()(QStringLiteral("remotes")), QStringLiteral("Base"));
    packageRepository(base, QStringLiteral("Base"),
                      {{QStringLiteral("1.0.0"), "        .package(url: \"" + workspace.kit().address().toUtf8() + "\", \"1.0.0\"..<\"1.3.0\"),\n"}});
    // The local package also depends on Base, whose checkout bounds Kit below 1.3.0.
    const QString manifest = workspace.path(QStringLiteral("Packages/Tools/Package.swift"));
    QByteArray text = platform::readFile(manifest);
    text.replace("    ],\n    targets", "        .package(url: \"" + base.address().toUtf8() + "\", from: \"1.0.0\"),\n    ],\n    targets");
    writeFile(manifest, text);
    workspace.resolveFirst();
    ASSERT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.2.0"));

    const PackageUpdatePlan plan = workspace.plan();
    EXPECT_TRUE(plan.edits.isEmpty());
    const PackageUpdateResult result = workspace.service().applySync(plan, platform::Cancellation());
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.2.0"));
    EXPECT_EQ(result.limits, (QMap<QString, QStringList>{{QStringLiteral("spm:kit"), {QStringLiteral("Base requires 1.0.0..<1.3.0")}}}));
    EXPECT_TRUE(logged(tavrin::LogLevel::warning, QStringLiteral("Kit stayed at 1.2.0; the update asked for 1.3.0. Held by: Base requires 1.0.0..<1.3.0.")));
}

TEST(PackageUpdate, PackageToolsRunInTheirFolders)
{
    UpdateWorkspace workspace;
    PackageUpdatePlan plan;
    plan.containerPath = workspace.path(QStringLiteral("Suite.xcworkspace"));
    plan.pods = {QStringLiteral("Alamofire"), QStringLiteral("Firebase")};
    plan.podDirectory = workspace.path(QStringLiteral("App"));
    plan.carthage = {QStringLiteral("Repo")};
    plan.carthageDirectory = workspace.path(QString()).chopped(1);
    const QMap<QString, QByteArray> before = workspace.files();
    workspace.service().applySync(plan, platform::Cancellation());
    EXPECT_EQ(workspace.files(), before);
    const auto pods = workspace.developer().calls(QStringLiteral("pod"));
    const auto carthage = workspace.developer().calls(QStringLiteral("carthage"));
    ASSERT_EQ(pods.size(), 1);
    ASSERT_EQ(carthage.size(), 1);
    EXPECT_EQ(pods[0].at("argv"), (nlohmann::json{workspace.scratch()(QStringLiteral("bin/pod")).toStdString(), "update", "Alamofire", "Firebase", "--no-ansi"}));
    EXPECT_EQ(pods[0].at("cwd").get<std::string>(), plan.podDirectory->toStdString());
    EXPECT_EQ(carthage[0].at("argv"), (nlohmann::json{workspace.scratch()(QStringLiteral("bin/carthage")).toStdString(), "update", "Repo", "--cache-builds"}));
    EXPECT_EQ(carthage[0].at("cwd").get<std::string>(), plan.carthageDirectory->toStdString());
    EXPECT_TRUE(workspace.developer().calls(QStringLiteral("xcodebuild")).isEmpty());

    // Names a tool could misread are refused before anything runs.
    for (const QString &name : {QStringLiteral("Foo/Core"), QStringLiteral("-x"), QStringLiteral(".x"), QStringLiteral("Name\n"), QString(122, QLatin1Char('a'))}) {
        PackageUpdatePlan refused = plan;
        refused.pods = {name};
        EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(refused, platform::Cancellation()); }),
                  QStringLiteral("A dependency name cannot be passed to the package tool."))
            << name.toStdString();
        refused.pods = {};
        refused.carthage = {name};
        EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(refused, platform::Cancellation()); }),
                  QStringLiteral("A dependency name cannot be passed to the package tool."));
    }
    EXPECT_EQ(workspace.developer().calls(QStringLiteral("pod")).size(), 1);
    EXPECT_EQ(workspace.developer().calls(QStringLiteral("carthage")).size(), 1);
    // Also beside a Swift package update: refused before any file is touched.
    PackageUpdatePlan swift = workspace.plan();
    swift.pods = {QStringLiteral("Name\n")};
    swift.podDirectory = plan.podDirectory;
    EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(swift, platform::Cancellation()); }),
              QStringLiteral("A dependency name cannot be passed to the package tool."));
    EXPECT_EQ(workspace.files(), before);
    EXPECT_TRUE(workspace.developer().calls(QStringLiteral("xcodebuild")).isEmpty());
    PackageUpdatePlan longest = plan;
    longest.pods = {QString(121, QLatin1Char('a'))};
    longest.carthage.clear();
    workspace.service().applySync(longest, platform::Cancellation());
    EXPECT_EQ(workspace.developer().calls(QStringLiteral("pod")).size(), 2);
}

TEST(PackageUpdate, MissingToolsAreNamed)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    ProjectDetailsService service = workspace.service();
    service.environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    PackageUpdatePlan pods;
    pods.containerPath = workspace.path(QStringLiteral("Suite.xcworkspace"));
    pods.pods = {QStringLiteral("Alamofire"), QStringLiteral("Firebase")};
    pods.podDirectory = workspace.path(QStringLiteral("App"));
    EXPECT_EQ(harnessErrorText([&] { service.applySync(pods, platform::Cancellation()); }),
              QStringLiteral("CocoaPods is not installed, so Alamofire, Firebase stayed at the locked version."));
    PackageUpdatePlan carthage = pods;
    carthage.pods.clear();
    carthage.carthage = {QStringLiteral("Repo")};
    carthage.carthageDirectory.reset();
    EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(carthage, platform::Cancellation()); }),
              QStringLiteral("Carthage is not installed, so Repo stayed at the locked version."));

    PackageUpdatePlan both = workspace.plan();
    both.pods = pods.pods;
    both.podDirectory = pods.podDirectory;
    EXPECT_EQ(harnessErrorText([&] { service.applySync(both, platform::Cancellation()); }),
              QStringLiteral("Swift packages were updated. CocoaPods is not installed, so Alamofire, Firebase stayed at the locked version."));
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.3.0"));
}

TEST(PackageUpdate, AFailingPodKeepsTheSwiftChangesAndSkipsCarthage)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    workspace.developer().knobs({{"pod update", {{"exitStatus", 1}, {"stderr", "[!] Unable to find a pod named Foo\n"}}}});
    PackageUpdatePlan plan = workspace.plan();
    plan.pods = {QStringLiteral("Alamofire")};
    plan.podDirectory = workspace.path(QStringLiteral("App"));
    plan.carthage = {QStringLiteral("Repo")};
    plan.carthageDirectory = workspace.path(QString()).chopped(1);
    EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(plan, platform::Cancellation()); }),
              QStringLiteral("Swift packages were updated. CocoaPods failed: [!] Unable to find a pod named Foo"));
    EXPECT_EQ(pinnedVersion(workspace.resolvedPath(), QStringLiteral("kit")), QStringLiteral("1.3.0"));
    EXPECT_TRUE(platform::readFile(workspace.path(QStringLiteral("App/App.xcodeproj/project.pbxproj"))).contains("minimumVersion = 1.3.0;"));
    EXPECT_EQ(workspace.developer().calls(QStringLiteral("pod")).size(), 1);
    EXPECT_TRUE(workspace.developer().calls(QStringLiteral("carthage")).isEmpty());
}

TEST(PackageUpdate, OnlyManifestsTheContainerReachesAreEdited)
{
    UpdateWorkspace workspace;
    workspace.resolveFirst();
    const QString stray = workspace.scratch()(QStringLiteral("Stray"));
    writeFile(stray + QStringLiteral("/Package.swift"), platform::readFile(workspace.path(QStringLiteral("Packages/Tools/Package.swift"))));
    const QMap<QString, QByteArray> before = workspace.files();
    for (const QString &manifest : {stray + QStringLiteral("/Package.swift"), workspace.path(QStringLiteral("Packages/Tools/Other.swift"))}) {
        PackageUpdatePlan plan = workspace.plan();
        plan.manifestEdits.push_back({manifest, QStringLiteral("Stray"), QStringLiteral("kit"), plan.manifestEdits.first().fields});
        EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(plan, platform::Cancellation()); }),
                  QFileInfo(manifest).fileName() + QStringLiteral(" is not a package manifest."));
        EXPECT_EQ(workspace.files(), before);
    }
    EXPECT_EQ(workspace.developer().calls(QStringLiteral("xcodebuild")).size(), 1);
}

TEST(PackageUpdate, NothingToUpdate)
{
    UpdateWorkspace workspace;
    PackageUpdatePlan plan;
    plan.containerPath = workspace.path(QStringLiteral("Suite.xcworkspace"));
    EXPECT_EQ(harnessErrorText([&] { workspace.service().applySync(plan, platform::Cancellation()); }), QStringLiteral("Nothing to update."));
}

} // namespace

namespace {

TEST(PackageResolution, ASchemeThatReadsAsAnOptionIsRefused)
{
    UpdateWorkspace workspace;
    writeFile(workspace.path(QStringLiteral("Suite.xcworkspace/xcshareddata/xcschemes/-resolvePackageDependencies.xcscheme")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme version = \"1.7\">\n</Scheme>\n");
    EXPECT_EQ(harnessErrorText([&] { workspace.service().resolve(workspace.container(), {QStringLiteral("kit")}, platform::Cancellation()); }),
              QStringLiteral("Package resolution needs a scheme. Share a scheme, or keep an application target so Orvane can name a generated one."));
    EXPECT_TRUE(workspace.developer().calls(QStringLiteral("xcodebuild")).isEmpty());
}

TEST(PackageResolution, TheListedPackagesDecideWhatMustBePinned)
{
    struct Case {
        nlohmann::json knobs;
        QString error; // empty: the check passes
    };
    const QString missing = QStringLiteral("Xcode resolved the packages but did not record kit in Package.resolved. Orvane restored the previous files.");
    const QList<Case> cases = {
        {{{"omitPin", "kit"}}, missing},
        {{{"omitPin", "kit"}, {"noSection", true}}, missing},   // expected: the re-read project's remote packages
        {{{"omitPin", "kit"}, {"emptySection", true}}, QString()}, // an empty list expects nothing
        {nlohmann::json::object(), QString()},
    };
    UpdateWorkspace workspace;
    const ProjectDetailsService service = workspace.service();
    for (const Case &c : cases) {
        workspace.developer().knobs({{"xcodebuild -resolvePackageDependencies", c.knobs}});
        const QString error = harnessErrorText([&] {
            const auto listed = service.resolve(workspace.container(), {}, platform::Cancellation());
            EXPECT_EQ(listed.has_value(), !c.knobs.value("noSection", false));
            service.verifyPins(workspace.resolvedPath(), listed, workspace.container());
        });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error) << c.knobs.dump();
    }
}

} // namespace
