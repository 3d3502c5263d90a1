/*
 * Checks how ProjectInspector turns a project or workspace on disk into targets, schemes and
 * issues, and when that makes it run xcodebuild. The fixture's tests write project files into a
 * temporary folder, run an inspection or one of its steps, then compare the result, the error text
 * or the tool calls that DeveloperFolder recorded. The inspector and the ContainerCache objects
 * built in the tests share one cache root, so a test can work out where the inspector keeps its
 * files and lock. Later tests cover that cache's names, its volume check and its private root
 * folder, and the inspector's default retry delay.
 */
#include "DevTools.h"
#include "OrvaneHarnessCore/Process/ContainerCache.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Process/ToolInvocation.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "Platform/HarnessError.h"
#include "ProjectFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QCryptographicHash>
#include "Platform/FileOperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace orvane;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

const QString app = QString::fromLatin1(applicationProductType);
const QString tool = QStringLiteral("com.apple.product-type.tool");

// GoogleTest builds a new fixture for each test, so project files, the discovery cache and the
// recorded calls start afresh and no test sees a listing cached by another.
class ProjectInspectorTest : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QTemporaryDir cacheRoot;
    DeveloperFolder developer;
    // Members are built in the order they are declared, and this initializer reads developer and
    // cacheRoot, so it has to stay below both. Destruction runs the other way, which keeps the
    // folders alive until the inspector is gone.
    ProjectInspector inspector{Toolchain(QUrl::fromLocalFile(developer.path())), cacheRoot.path()};

    // The canonical path has its symbolic links resolved. Expected ids and URLs are built from it
    // and compared as text, so a temporary folder reached through a link would otherwise make
    // equal paths look different.
    QString root() const { return QDir(folder.path()).canonicalPath(); }
    ProjectContainer container(const QString &path) const { return ProjectContainer(QUrl::fromLocalFile(path)); }
    // Inspects on the calling thread with a Cancellation that nobody else holds, so it cannot be
    // cancelled. Tests that need to cancel or to watch a pending inspection call inspector.inspect
    // instead.
    ProjectInspection inspect(const QString &path, bool refresh = false) const
    {
        return inspector.inspectNow(container(path), refresh, platform::Cancellation());
    }
    // Counts the recorded calls whose second argument is xcodebuild; argv[0] is the program that
    // was started. The size check comes first because a call without arguments has no argv[1], and
    // the resulting bool adds 0 or 1.
    int listings() const
    {
        int count = 0;
        for (const auto &call : developer.calls()) count += call["argv"].size() > 1 && call["argv"][1] == "xcodebuild";
        return count;
    }
};


} // namespace

TEST_F(ProjectInspectorTest, OneApplicationTargetWithoutSchemeFilesGivesOneGeneratedScheme)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"),
                                         {{QStringLiteral("T1"), QStringLiteral("App"), app}, {QStringLiteral("T2"), QStringLiteral("Helper"), tool}});
    const ProjectInspection inspection = inspect(project);
    // ASSERT rather than EXPECT, since the lines below index the list and must not run if it is
    // shorter.
    ASSERT_EQ(inspection.schemes.size(), 2); // the stand-in lists one automatic scheme per target
    const AppScheme &scheme = inspection.schemes[0];
    // A generated scheme has no file, so its id is made from the container path and the scheme
    // name. Target ids use the object id instead: the same project gives "#generated:App" for the
    // scheme and "#T1" for its target.
    EXPECT_EQ(scheme.id, project + QStringLiteral("#generated:App"));
    EXPECT_TRUE(scheme.isGenerated);
    EXPECT_EQ(scheme.runConfiguration, QStringLiteral("Debug"));
    EXPECT_EQ(scheme.runnableTargetIDs, QStringList{project + QStringLiteral("#T1")});
    EXPECT_TRUE(scheme.unsupportedReasons.isEmpty());
    EXPECT_TRUE(scheme.isRunnable());
    // A command-line tool named like a listed scheme is no application.
    EXPECT_EQ(inspection.schemes[1].unsupportedReasons, QStringList{QStringLiteral("Generated scheme has no unique matching application target")});
    // Without a matching application there is nothing to run, so the configuration stays unset
    // instead of falling back to Debug.
    EXPECT_FALSE(inspection.schemes[1].runConfiguration.has_value());
    ASSERT_EQ(inspection.targets.size(), 2);
    EXPECT_EQ(inspection.targets[0].name, QStringLiteral("App"));

    const auto calls = developer.calls();
    // Both schemes come from a single xcodebuild call.
    ASSERT_EQ(calls.size(), 1u);
    // The directory depends on the container, the toolchain and the cache root alone, so a second
    // object built from the same three leads to the folder the inspector used.
    const ContainerCache cache(container(project), inspector.toolchain(), cacheRoot.path());
    EXPECT_TRUE(QFileInfo(cache.directory).fileName().startsWith(QStringLiteral("Shop-")));
    std::vector<std::string> argv;
    for (const auto &a : calls[0]["argv"]) argv.push_back(a.get<std::string>());
    const std::vector<std::string> expected{"xcodebuild", "-project", project.toStdString(), "-list", "-json", "-scheme", "App",
                                            "-derivedDataPath", (cache.directory + "/list/DerivedData").toStdString(),
                                            "-clonedSourcePackagesDirPath", (cache.directory + "/SourcePackages").toStdString()};
    // Skips argv[0], the path of the started program, and compares the rest in order, so adding or
    // moving a flag in the listing command has to be matched here.
    EXPECT_EQ(std::vector<std::string>(argv.begin() + 1, argv.end()), expected);
    // The tool runs in the folder that holds the project, not inside the .xcodeproj itself.
    EXPECT_EQ(calls[0]["cwd"], root().toStdString());
    // The C locale keeps the tool's messages untranslated, whatever language the user has set.
    EXPECT_EQ(calls[0]["LC_ALL"], "C");
}

TEST_F(ProjectInspectorTest, NoSchemeFileAndNoApplicationRunsNothing)
{
    // The null product type is what later reads back as "aggregate".
    const QString project = writeProject(root(), QStringLiteral("Lib"), {{QStringLiteral("T1"), QStringLiteral("Kit"), QString()}});
    const ProjectInspection inspection = inspect(project);
    EXPECT_TRUE(inspection.schemes.isEmpty());
    ASSERT_EQ(inspection.targets.size(), 1);
    EXPECT_EQ(inspection.targets[0].productType, QStringLiteral("aggregate"));
    // With no scheme file and no application target the inspector skips the listing altogether, so
    // an empty scheme list here is a result and not a failure.
    EXPECT_TRUE(developer.calls().empty());
}

TEST_F(ProjectInspectorTest, SchemeFilesSharingANameAndToolSchemesCarryTheirReasons)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"),
                                         {{QStringLiteral("T1"), QStringLiteral("App"), app}, {QStringLiteral("T2"), QStringLiteral("cli"), tool}});
    writeSharedScheme(project, QStringLiteral("App"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("T1")}, QStringLiteral("T1")));
    // A shared and a user scheme may have the same name, but xcodebuild picks a scheme by name
    // alone, so neither of the two can be chosen reliably. Both are kept and both carry the
    // reason.
    writeUserScheme(project, QStringLiteral("App"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("T1")}, QStringLiteral("T1")));
    writeSharedScheme(project, QStringLiteral("Cli"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("T2")}, QStringLiteral("T2")));
    // The XML is cut off before its closing tags. The file must end up as an issue without hiding
    // the schemes that can be read.
    writeSharedScheme(project, QStringLiteral("Broken"), "<Scheme><BuildAction>");
    const ProjectInspection inspection = inspect(project);

    QStringList names;
    for (const AppScheme &scheme : inspection.schemes) names.push_back(scheme.name);
    // The two App files suppress the listed App scheme, while the listed "cli" stays next to the
    // file "Cli": names are matched with case. Broken is absent because it gave no scheme.
    EXPECT_EQ(names, (QStringList{QStringLiteral("App"), QStringLiteral("App"), QStringLiteral("Cli"), QStringLiteral("cli")}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(inspection.schemes[i].unsupportedReasons,
                  QStringList{QStringLiteral("Several scheme files share this name; resolve the scheme name before running")});
        EXPECT_FALSE(inspection.schemes[i].isGenerated);
    }
    // Of two schemes with the same name, the shared one comes before the user's.
    EXPECT_TRUE(inspection.schemes[0].sourceURL->toLocalFile().contains(QStringLiteral("xcshareddata")));
    EXPECT_EQ(inspection.schemes[2].unsupportedReasons,
              QStringList{QStringLiteral("The Run action must identify one standalone application target in this container")});
    EXPECT_TRUE(inspection.schemes[2].runnableTargetIDs.isEmpty());
    // What a scheme builds is recorded even when it cannot be run; the tool T2 is missing from the
    // runnable targets only.
    EXPECT_EQ(inspection.schemes[2].buildTargetIDs, QStringList{project + QStringLiteral("#T2")});
    ASSERT_EQ(inspection.issues.size(), 1);
    // Only the start is compared, as the rest is the detail of the parse error.
    EXPECT_TRUE(inspection.issues[0].startsWith(QStringLiteral("Cannot inspect scheme Broken: ")));
}

TEST_F(ProjectInspectorTest, WorkspacesAreWalkedOnceAndBounded)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    // Self names itself and Other, and Other names Self again, so the walk ends only because
    // visited containers are skipped. Shop is reached by two routes and must still be collected
    // once.
    const QString workspace = writeWorkspace(root(), QStringLiteral("Self"),
                                             {QStringLiteral("group:Self.xcworkspace"), QStringLiteral("group:Shop.xcodeproj"),
                                              QStringLiteral("group:Other.xcworkspace")});
    writeWorkspace(root(), QStringLiteral("Other"), {QStringLiteral("group:Self.xcworkspace"), QStringLiteral("group:Shop.xcodeproj")});
    QSet<QString> visited;
    QList<QUrl> projects;
    inspector.collectContainers(QUrl::fromLocalFile(workspace), platform::Cancellation(), visited, projects);
    EXPECT_EQ(projects, QList<QUrl>{QUrl::fromLocalFile(project)});
    // Self, Other and Shop: visited holds workspaces and projects alike, whereas projects receives
    // the .xcodeproj alone.
    EXPECT_EQ(visited.size(), 3);
    const ProjectInspection inspection = inspect(workspace);
    ASSERT_EQ(inspection.schemes.size(), 1);
    // The id starts with the container that was inspected, here the workspace, even though the
    // target belongs to Shop.xcodeproj.
    EXPECT_EQ(inspection.schemes[0].id, workspace + QStringLiteral("#generated:App"));

    for (int count : {511, 512}) {
        QStringList references;
        // The test creates none of these projects, so the walk has to collect references without
        // opening the projects they name.
        for (int i = 0; i < count; ++i) references.push_back(QStringLiteral("group:P%1.xcodeproj").arg(i));
        const QString big = writeWorkspace(root(), QStringLiteral("Big%1").arg(count), references);
        // New sets for each round, because containers seen in the first round would otherwise
        // count towards the limit in the second.
        QSet<QString> seen;
        QList<QUrl> found;
        const QString result = testing_support::harnessErrorText([&] { inspector.collectContainers(QUrl::fromLocalFile(big), platform::Cancellation(), seen, found); });
        // The workspace itself counts: 511 projects make 512 containers, 512 make 513.
        EXPECT_EQ(result, count == 511 ? QStringLiteral("<no error>") : QStringLiteral("Workspace contains more than 512 containers"));
    }
}

// A freshly cloned app whose workspace names the dependencies' project before they are installed: the
// app's own project is read, its schemes run, and the one that is not there is named by its path.
TEST_F(ProjectInspectorTest, AWorkspaceWithAMemberNotThereYetReadsTheOthers)
{
    // Bark is the one application among five targets; the extension, framework and test bundles
    // get schemes too but must not become the runnable target.
    const QString project = writeProject(root(), QStringLiteral("Bark"),
                                         {{QStringLiteral("T1"), QStringLiteral("Bark"), app},
                                          {QStringLiteral("T2"), QStringLiteral("NotificationServiceExtension"), QStringLiteral("com.apple.product-type.app-extension")},
                                          {QStringLiteral("T3"), QStringLiteral("BarkKit"), QStringLiteral("com.apple.product-type.framework")},
                                          {QStringLiteral("T4"), QStringLiteral("BarkTests"), QStringLiteral("com.apple.product-type.bundle.unit-test")},
                                          {QStringLiteral("T5"), QStringLiteral("BarkUITests"), QStringLiteral("com.apple.product-type.bundle.ui-testing")}});
    const QString workspace = writeWorkspace(root(), QStringLiteral("Bark"), {QStringLiteral("group:Bark.xcodeproj"), QStringLiteral("group:Pods/Pods.xcodeproj")});
    const QString missing = QStringLiteral("The project Pods/Pods.xcodeproj that the workspace names is not there.");

    const ProjectInspection inspection = inspect(workspace);
    EXPECT_EQ(inspection.issues, QStringList{missing});
    ASSERT_EQ(inspection.targets.size(), 5);
    QStringList schemes;
    for (const AppScheme &scheme : inspection.schemes) schemes.push_back(scheme.name);
    // The expected order is by name, not by position in the project, where the extension stands
    // second.
    EXPECT_EQ(schemes, (QStringList{QStringLiteral("Bark"), QStringLiteral("BarkKit"), QStringLiteral("BarkTests"), QStringLiteral("BarkUITests"),
                                    QStringLiteral("NotificationServiceExtension")}));
    ASSERT_FALSE(inspection.schemes.isEmpty());
    EXPECT_TRUE(inspection.schemes.first().isRunnable());
    EXPECT_EQ(inspection.schemes.first().runnableTargetIDs, QStringList{project + QStringLiteral("#T1")});
    // There is no scheme file here, so the name has to come from somewhere other than a file, and
    // the absent Pods project must not prevent that.
    EXPECT_EQ(inspector.toolScheme(QUrl::fromLocalFile(workspace), platform::Cancellation()), QStringLiteral("Bark"));

    // The stand-in lists the schemes of the members that are there and warns of the other; only what
    // needs the missing one fails.
    const SystemCoreToolRunner tools;
    // Runs xcodebuild through the real tool runner with the fixture's environment and returns its
    // standard output. Standard error is appended to the given buffer piece by piece, which is why
    // the buffer is cleared between calls.
    const auto run = [&](const QStringList &arguments, QByteArray *errors) {
        ToolInvocation invocation;
        invocation.arguments = QStringList{QStringLiteral("xcodebuild")} + arguments;
        invocation.directory = root();
        invocation.environment = developer.environment();
        invocation.timeout = 60;
        invocation.retainStdout = true;
        return tools.run(invocation, platform::Cancellation(), [errors](const QString &stream, const QByteArray &bytes) {
            if (stream == QLatin1String("stderr")) *errors += bytes;
        });
    };
    QByteArray errors;
    // The warning goes to standard error, so standard output remains pure JSON; mixed output would
    // make parse throw and fail the test.
    const nlohmann::json listing = nlohmann::json::parse(run({QStringLiteral("-workspace"), workspace, QStringLiteral("-list"), QStringLiteral("-json")}, &errors).toStdString());
    EXPECT_EQ(listing["workspace"]["schemes"].size(), 5u) << listing.dump();
    EXPECT_TRUE(errors.contains("The project Pods/Pods.xcodeproj that the workspace names is not there")) << errors.toStdString();
    errors.clear();
    EXPECT_NO_THROW(run({QStringLiteral("-workspace"), workspace, QStringLiteral("-scheme"), QStringLiteral("Bark"), QStringLiteral("-showBuildSettings")}, &errors));
    // Pods-Bark would come from the project that is absent, so asking for it must fail, and the
    // error has to name that project.
    const QString needed = harnessErrorText([&] {
        run({QStringLiteral("-workspace"), workspace, QStringLiteral("-scheme"), QStringLiteral("Pods-Bark"), QStringLiteral("-showBuildSettings")}, &errors);
    });
    EXPECT_TRUE(needed.contains(missing)) << needed.toStdString();

    // Installed, it is read like the other.
    writeProject(root() + QStringLiteral("/Pods"), QStringLiteral("Pods"), {{QStringLiteral("P1"), QStringLiteral("Pods-Bark"), QStringLiteral("com.apple.product-type.framework")}});
    // Refresh asks for a new listing instead of the cached one. The added framework takes the
    // targets from 5 to 6 and the issue disappears.
    const ProjectInspection installed = inspect(workspace, true);
    EXPECT_TRUE(installed.issues.isEmpty());
    EXPECT_EQ(installed.targets.size(), 6);
}

TEST_F(ProjectInspectorTest, UnsupportedProjectMetadataIsNamed)
{
    const QString project = root() + QStringLiteral("/Odd.xcodeproj");
    // The text is a well-formed property list, so this reaches the check of the project's
    // structure and not a syntax error. The message gives the file name without its folder.
    writeText(project + QStringLiteral("/project.pbxproj"), "{ objects = { }; }");
    EXPECT_EQ(testing_support::harnessErrorText([&] { inspect(project); }), QStringLiteral("Unsupported project metadata in Odd.xcodeproj"));
}

TEST_F(ProjectInspectorTest, PipesAndDevicesInPlaceOfProjectFilesFailAtOnce)
{
    // Opened without blocking and refused as not regular: neither read waits for a writer or reads forever.
    const QString project = root() + QStringLiteral("/Pipe.xcodeproj");
    QDir().mkpath(project);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here; a plain open would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(project + QStringLiteral("/project.pbxproj")).constData(), 0600), 0);
    const QString workspace = root() + QStringLiteral("/Zero.xcworkspace");
    QDir().mkpath(workspace);
    // The workspace file is a link to a device that never reaches its end, so the check must look
    // at what the link leads to, before reading.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), workspace + QStringLiteral("/contents.xcworkspacedata")));
    // Returns the user text of a UserError, or a marker when nothing is thrown. Other exception
    // types pass through and fail the test.
    const auto failure = [](const std::function<void()> &body) {
        try {
            body();
        } catch (const platform::UserError &error) {
            return error.userText();
        }
        return QStringLiteral("<no error>");
    };
    EXPECT_EQ(failure([&] { ProjectInspector::readTargets(QUrl::fromLocalFile(project)); }),
              QStringLiteral("Could not read “project.pbxproj”: Not a regular file."));
    QSet<QString> visited;
    QList<QUrl> projects;
    EXPECT_EQ(failure([&] { ProjectInspector::collectContainers(QUrl::fromLocalFile(workspace), platform::Cancellation(), visited, projects); }),
              QStringLiteral("Could not read “contents.xcworkspacedata”: Not a regular file."));
}

TEST_F(ProjectInspectorTest, DiscoveryListsOnceUntilATrackedFileChanges)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    inspect(project);
    // Nothing has changed on disk since the first inspection, so the cached names serve and the
    // count stays at 1.
    inspect(project);
    EXPECT_EQ(listings(), 1);
    inspect(project, /*refresh=*/true);
    EXPECT_EQ(listings(), 2);
    // Any new entry in a scheme folder changes the fingerprint.
    writeText(project + QStringLiteral("/xcshareddata/xcschemes/notes.txt"), "x");
    inspect(project);
    EXPECT_EQ(listings(), 3);
    // The listing made after the change was stored with the new fingerprint, so this inspection
    // finds it and adds no call.
    inspect(project);
    EXPECT_EQ(listings(), 3);
}

TEST_F(ProjectInspectorTest, CacheFileIsBelievedOnlyWithItsFingerprint)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scheme-names.json"));
    // One content of the cache file, and whether its names may be used when the current
    // fingerprint is "abc".
    struct Row {
        QByteArray content;
        bool believed;
    };
    // In turn: a match, a fingerprint that differs in one letter, a name that is not a string,
    // text that is not JSON, and JSON whose top level is not an object. A single bad name discards
    // the whole list, so a damaged file leads to a new listing and not to a shortened one.
    const Row rows[] = {
        {R"({"fingerprint":"abc","schemes":["A","B"]})", true},
        {R"({"fingerprint":"abd","schemes":["A"]})", false},
        {R"({"fingerprint":"abc","schemes":["A",1]})", false},
        {"not json", false},
        {R"(["abc"])", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.content.toStdString());
        writeText(file, row.content);
        // An empty optional means there is no usable cache, which differs from a valid cache that
        // holds no names.
        const auto names = ProjectInspector::cachedSchemeNames(file, QStringLiteral("abc"));
        EXPECT_EQ(names.has_value(), row.believed);
    }
}

TEST_F(ProjectInspectorTest, ListingFailuresAreWrappedOnlyWithoutSchemeFiles)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    // From here on xcodebuild fails with status 70. With no scheme file the listing is the sole
    // source of schemes, so the error is prefixed with advice to share one.
    developer.setScenario({{"xcodebuild", {{"stderr", "boom"}, {"exitStatus", 70}}}});
    EXPECT_EQ(testing_support::harnessErrorText([&] { inspect(project); }),
              QStringLiteral("Cannot discover generated schemes with an isolated cache. Share a valid Run scheme if automatic schemes are "
                             "disabled. xcodebuild exited with status 70: boom"));
    writeSharedScheme(project, QStringLiteral("App"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("T1")}, QStringLiteral("T1")));
    // A scheme file now exists and the advice would be pointless, so the tool's own error comes
    // through unchanged. The listing still runs, and its failure still fails the inspection.
    EXPECT_EQ(testing_support::harnessErrorText([&] { inspect(project); }), QStringLiteral("xcodebuild exited with status 70: boom"));

    // The tool succeeds with valid JSON, but "schemes" is missing. No project file changed since
    // the last failure, so the different error also shows that a failed listing is not cached.
    developer.setScenario({{"xcodebuild", {{"stdout", R"({"project":{"targets":["App"]}})"}, {"exitStatus", 0}}}});
    EXPECT_EQ(testing_support::harnessErrorText([&] { inspect(project); }), QStringLiteral("xcodebuild did not return the container's schemes"));
}

TEST_F(ProjectInspectorTest, ToolSchemeIsTheFirstFileThatBuildsKnownTargets)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    // A comes first by name but builds a target that the project does not have.
    writeSharedScheme(project, QStringLiteral("A"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("MISSING")}, QString()));
    writeSharedScheme(project, QStringLiteral("B"), schemeXml(QStringLiteral("Shop.xcodeproj"), {QStringLiteral("T1")}, QStringLiteral("T1")));
    EXPECT_EQ(inspector.toolScheme(QUrl::fromLocalFile(project), platform::Cancellation()), QStringLiteral("B"));
    QFile::remove(project + QStringLiteral("/xcshareddata/xcschemes/B.xcscheme"));
    // With B gone no file builds a known target, and the first file is returned after all rather
    // than nothing. The answer changes at once, so the scheme files are read again on this call.
    EXPECT_EQ(inspector.toolScheme(QUrl::fromLocalFile(project), platform::Cancellation()), QStringLiteral("A"));
}

TEST_F(ProjectInspectorTest, DiscoveryWaitsForAnotherProcessHoldingTheLock)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    const ContainerCache cache(container(project), inspector.toolchain(), cacheRoot.path());
    // flock creates a missing lock file but not the folder it lies in, and no inspection has made
    // that folder yet.
    QDir().mkpath(cache.directory);
    // util-linux flock holds the lock until its input closes.
    std::mutex lock;
    std::condition_variable changed;
    QByteArray said;
    // The shell starts once flock has the lock, so "locked" proves that it is held. read then
    // waits for input, and "|| true" turns its failure at end of input into exit status 0, which
    // is checked below. The callback uses lock, changed and said, so they are declared before
    // holder and outlive it.
    auto holder = ManagedProcess::start(QStringLiteral("/usr/bin/flock"),
                                        {cache.directory + QStringLiteral("/discovery.lock"), QStringLiteral("-c"), QStringLiteral("echo locked; read x || true")},
                                        root(), {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}},
                                        [&](const QString &, const QByteArray &chunk) {
                                            std::lock_guard guard(lock);
                                            said += chunk;
                                            changed.notify_all();
                                        });
    {
        std::unique_lock guard(lock);
        // The predicate is tested before the first wait, so output that arrived earlier is not
        // missed. Starting the inspection sooner could let it take the lock first.
        ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return said.contains("locked"); }));
    }
    platform::Cancellation cancellation;
    auto future = inspector.inspect(container(project), false, cancellation);
    // 150 ms covers about three tries at the default retry delay of 50 ms, so the inspection has
    // met the held lock more than once.
    std::this_thread::sleep_for(150ms);
    EXPECT_FALSE(future.future().isFinished());
    EXPECT_TRUE(developer.calls().empty());
    // End of input lets the shell finish, and flock releases the lock as it exits. The inspection
    // can complete only after that, so this must come before waitFor.
    holder->closeInput();
    EXPECT_EQ(holder->wait(20), 0);
    const ProjectInspection inspection = testing_support::waitFor(future);
    EXPECT_EQ(inspection.schemes.size(), 1);
    EXPECT_EQ(listings(), 1);
}

TEST_F(ProjectInspectorTest, CancellingTheLockWaitFails)
{
    const QString project = writeProject(root(), QStringLiteral("Shop"), {{QStringLiteral("T1"), QStringLiteral("App"), app}});
    const ContainerCache cache(container(project), inspector.toolchain(), cacheRoot.path());
    // Needed before tryLock, which puts its lock file in this folder.
    QDir().mkpath(cache.directory);
    // A second open file description conflicts with flock even inside one process.
    auto held = platform::FileLock::tryLock(cache.directory + QStringLiteral("/discovery.lock"), 0600);
    // held stays in scope until the test ends, so the lock is never freed during the wait and
    // cancelling is the one way out of it.
    ASSERT_TRUE(held);
    platform::Cancellation cancellation;
    auto future = inspector.inspect(container(project), false, cancellation);
    std::this_thread::sleep_for(100ms);
    cancellation.cancel();
    const QString error = testing_support::harnessErrorText([&] { testing_support::waitFor(future); });
    // Only the ending is compared, which leaves room for text in front of it.
    EXPECT_TRUE(error.endsWith(QStringLiteral("Operation cancelled"))) << error.toStdString();
    EXPECT_TRUE(developer.calls().empty());
}

TEST(ContainerCache, NamesAndArguments)
{
    const ProjectContainer shop(QUrl::fromLocalFile(QStringLiteral("/work/Shop.xcodeproj")));
    const Toolchain xcode(QUrl::fromLocalFile(QStringLiteral("/Applications/Xcode.app/Contents/Developer")));
    const ContainerCache cache(shop, xcode, QStringLiteral("/data/caches"));
    // The name is hashed from the container path, a newline and the developer folder. The first 16
    // hex digits, 64 of the 256 bits, follow the readable "Shop-".
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash("/work/Shop.xcodeproj\n/Applications/Xcode.app/Contents/Developer", QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(cache.directory, QStringLiteral("/data/caches/Shop-") + digest.left(16));
    EXPECT_EQ(cache, ContainerCache(shop, xcode, QStringLiteral("/data/caches")));
    // Another toolchain gives another folder for the same project, so two Xcode installations do
    // not mix their build data.
    EXPECT_NE(cache, ContainerCache(shop, Toolchain(QUrl::fromLocalFile(QStringLiteral("/opt/Xcode-beta"))), QStringLiteral("/data/caches")));
    // DerivedData lies under the name passed in, here "list", while SourcePackages sits beside it,
    // so uses with different names share the cloned packages.
    EXPECT_EQ(cache.buildArguments(QStringLiteral("list")),
              (QStringList{QStringLiteral("-derivedDataPath"), cache.directory + QStringLiteral("/list/DerivedData"),
                           QStringLiteral("-clonedSourcePackagesDirPath"), cache.directory + QStringLiteral("/SourcePackages")}));
}

TEST(ContainerCache, OnlyFoldersUnderVolumesAreChecked)
{
    // The volume is the path component after /Volumes, here "Fast". Creating the folder while the
    // volume is away would put the data on the system disk under the mount point's name.
    EXPECT_EQ(testing_support::harnessErrorText([] { ContainerCache::checkVolumeMounted(QStringLiteral("/Volumes/Fast/Caches")); }),
              QStringLiteral("The volume \u201CFast\u201D that holds Orvane's DerivedData is not mounted"));
    // /Volumes itself names no volume, so there is nothing to look for.
    EXPECT_EQ(testing_support::harnessErrorText([] { ContainerCache::checkVolumeMounted(QStringLiteral("/Volumes")); }), QStringLiteral("<no error>"));
    EXPECT_EQ(testing_support::harnessErrorText([] { ContainerCache::checkVolumeMounted(QDir::tempPath()); }), QStringLiteral("<no error>"));
    const QString xdg = qEnvironmentVariable("XDG_CACHE_HOME");
    // An unset variable gives an empty string, which is not absolute, so the default under the
    // home folder applies; a relative value is ignored in the same way.
    const QString base = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.cache");
    // cleanPath removes doubled slashes: with XDG_CACHE_HOME set to "/x/" the joined "/x//Orvane"
    // becomes "/x/Orvane".
    EXPECT_EQ(ContainerCache::temporaryRoot(), QDir::cleanPath(base + QStringLiteral("/Orvane")));
}

TEST(ContainerCache, ThePrivateRootIsTheUsersOwn)
{
    const QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("cache/Orvane"));
    // lstat describes a link itself and not its target. The mask drops the file type and keeps the
    // permission, set-id and sticky bits. If lstat fails, the zeroed struct gives 0, which does
    // not equal 0700.
    const auto mode = [](const QString &path) {
        struct stat status {};
        ::lstat(QFile::encodeName(path).constData(), &status);
        return status.st_mode & 07777;
    };
    // Neither "cache" nor "Orvane" exists yet, so the parent folder has to be created as well.
    ContainerCache::preparePrivateRoot(root);
    EXPECT_EQ(mode(root), 0700u);
    ::chmod(QFile::encodeName(root).constData(), 0777);
    // A folder that already exists and is open to everyone is tightened back to 0700, not just
    // accepted.
    ContainerCache::preparePrivateRoot(root);
    EXPECT_EQ(mode(root), 0700u);

    const QString link = scratch.filePath(QStringLiteral("link"));
    // The link leads to a folder that has just passed, so the refusal is due to the link alone.
    ASSERT_EQ(::symlink(QFile::encodeName(root).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(testing_support::harnessErrorText([&] { ContainerCache::preparePrivateRoot(link); }),
              QStringLiteral("The cache folder ") + link + QStringLiteral(" is not a folder of its own."));

    // GTEST_SKIP leaves the test here, so for an ordinary user the checks above still count and
    // just the foreign-owner part is left out.
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a folder to another user";
    const QString foreign = scratch.filePath(QStringLiteral("foreign"));
    QDir().mkpath(foreign);
    // The test runs as user 0 at this point, so any other id makes the folder foreign.
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    EXPECT_EQ(testing_support::harnessErrorText([&] { ContainerCache::preparePrivateRoot(foreign); }),
              QStringLiteral("The cache folder ") + foreign + QStringLiteral(" belongs to another user."));
    // The owner is checked before the permissions are touched, so a refused folder is not changed
    // to 0700.
    EXPECT_NE(mode(foreign), 0700u);
}

TEST(ProjectInspectorDefaults, AHeldDiscoveryLockIsTriedAgainEvery50Milliseconds)
{
    // The paths need not exist, because building an inspector and reading its delay does not open
    // them. The fixture's inspector passes no delay either, so its lock tests run with this
    // default.
    EXPECT_EQ(ProjectInspector(Toolchain(QUrl::fromLocalFile(QStringLiteral("/nonexistent"))), QStringLiteral("/nonexistent")).lockRetry(), 50ms);
}
