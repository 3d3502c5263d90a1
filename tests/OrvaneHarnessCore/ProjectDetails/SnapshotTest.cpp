/*
 * Checks ProjectDetailsReader::read against project trees on disk. The main test compares a
 * workspace read with a snapshot built by hand, once for each shape of the package lockfile. Most
 * of the other tests start from the same copied tree, damage or close part of it, and check
 * whether the read throws or returns a snapshot with an issue line. The fixture class copies that
 * tree anew for each test, so a test may change files freely but must do so before it reads. The
 * last two tests use other trees, one of them read in place without a copy.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "Platform/HarnessError.h"
#include "ProjectDetailsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::podRow;
using project_details_testing::V;

namespace {

using project_details_testing::S;

using project_details_testing::keys;

// Besides being the Kit pin written by resolvedFile, this text is the expected current version of
// the Carthage row Lib. That row is read from the copied fixture, so changing the value here means
// changing the fixture as well.
const char *kitRevision = "0123456789abcdef0123456789abcdef01234567";
const char *loggingRevision = "fedcba9876543210fedcba9876543210fedcba98";

// The three shapes of "Package.resolved" with the same pins.
QByteArray resolvedFile(int shape)
{
    // Shape 1 nests the pins under "object", names its fields differently and spells out nulls. It
    // gives no identity, so the lower-case "kit" and "logging" that the expected rows carry cannot
    // simply be read off the pin.
    if (shape == 1) {
        // A raw string ends at its closing parenthesis and quote, so the quote just before that
        // belongs to the JSON and opens the revision value. The first piece is wrapped in
        // QByteArray because two char pointers cannot be joined with +.
        return QByteArray(R"({
  "object": {
    "pins": [
      {"package": "Kit", "repositoryURL": "https://github.com/example/Kit.git",
       "state": {"branch": null, "revision": ")") + kitRevision + R"(", "version": "1.2.7"}},
      {"package": "Logging", "repositoryURL": "https://github.com/example/Logging.git",
       "state": {"branch": null, "revision": ")" + loggingRevision + R"(", "version": "1.4.0"}},
      {"package": "Tools", "repositoryURL": "../Packages/Tools", "state": {"branch": "main", "revision": null, "version": null}}
    ]
  },
  "version": 1
})";
    }
    // Shapes 2 and 3 share these pins word for word. The tools pin holds only a branch, which is
    // why the expected tools row has neither a current version nor a revision.
    QByteArray pins = QByteArray(R"("pins": [
    {"identity": "kit", "kind": "remoteSourceControl", "location": "https://github.com/example/Kit.git",
     "state": {"revision": ")") + kitRevision + R"(", "version": "1.2.7"}},
    {"identity": "logging", "kind": "remoteSourceControl", "location": "https://github.com/example/Logging.git",
     "state": {"revision": ")" + loggingRevision + R"(", "version": "1.4.0"}},
    {"identity": "tools", "kind": "localSourceControl", "location": "../Packages/Tools", "state": {"branch": "main"}}
  ])";
    // Apart from the version number, the only difference is the extra originHash of shape 3, which
    // the reader has to tolerate. Any argument other than 1 and 2 ends up as shape 3.
    if (shape == 2) return "{\n  " + pins + ",\n  \"version\": 2\n}\n";
    return "{\n  \"originHash\": \"c0ffee\",\n  " + pins + ",\n  \"version\": 3\n}\n";
}

// The two key sets are expected to stay apart: PRODUCT_BUNDLE_IDENTIFIER is among the based keys
// for the target App but among the declared ones for Shared. Without a fifth argument the based
// set is empty.
BuildConfigurationReference reference(const char *id, const QString &projectPath, const char *name, QSet<QString> declared,
                                      QSet<QString> based = {})
{
    return {S(id), projectPath, S(name), std::move(declared), std::move(based)};
}

// The paths in a snapshot are absolute, so the expectation is built from the scratch root of the
// running test. Targets and dependencies are later compared by index, which makes their order here
// part of what is tested. A change to the Suite fixture needs the matching change in this
// function.
ProjectDetailsSnapshot expectedSnapshot(const QString &root)
{
    const QString suite = root + S("/Suite");
    const QString app = suite + S("/App/App.xcodeproj/project.pbxproj");
    const QString widgets = suite + S("/Widgets/Widgets.xcodeproj/project.pbxproj");
    const QString toolsManifest = suite + S("/Packages/Tools/Package.swift");
    const QSet<QString> base = keys({"DEVELOPMENT_TEAM", "SWIFT_VERSION", "CHAIN_1", "CHAIN_2", "CHAIN_3", "CHAIN_4", "CHAIN_5",
                                     "PRODUCT_BUNDLE_IDENTIFIER", "SUPPORTED_PLATFORMS", "MACOSX_DEPLOYMENT_TARGET",
                                     "INFOPLIST_KEY_CFBundleDisplayName"});
    const QSet<QString> appProjectKeys = keys({"CODE_SIGN_STYLE", "IPHONEOS_DEPLOYMENT_TARGET", "SUPPORTED_PLATFORMS", "SWIFT_VERSION"});
    // Project-level configurations belong to the project and not to a target, so both targets of
    // App expect this same list, and both targets of Widgets share the one below.
    const QList<BuildConfigurationReference> appProject{reference("AA00000000000000000B0001", app, "Debug", appProjectKeys),
                                                        reference("AA00000000000000000B0002", app, "Release", appProjectKeys)};
    const QList<BuildConfigurationReference> widgetsProject{
        reference("BB00000000000000000B0001", widgets, "Debug", keys({"IPHONEOS_DEPLOYMENT_TARGET", "SDKROOT"})),
        reference("BB00000000000000000B0002", widgets, "Release", keys({"IPHONEOS_DEPLOYMENT_TARGET", "SDKROOT"}))};
    // Debug and Release disagree here, so the lower 15.0 stands as the version, the detail names
    // both values and the last flag is false. The other platform rows expected in this function
    // have it true.
    const PlatformDeployment iOS15to16{S("iOS"), S("15.0"), S("Debug 15.0 \u00B7 Release 16.0"), false};

    ProjectDetailsSnapshot s;
    s.name = S("Suite");
    s.containerPath = suite + S("/Suite.xcworkspace");
    s.kind = S("Workspace");
    s.format = S("object version 77 \u00B7 upgraded for Xcode 16.3");

    TargetDetails appTarget;
    appTarget.id = S("AA0000000000000000010001");
    appTarget.name = S("App");
    appTarget.projectName = S("App");
    appTarget.product = S("Application");
    appTarget.bundleIdentifier = S("com.example.App");
    appTarget.displayName = S("Example App");
    appTarget.marketingVersion = S("1.4");
    appTarget.buildNumber = S("42");
    // SWIFT_VERSION is among both App's base keys and the project's own keys. Shared has only the
    // project's and expects 5.0, so the 6.0 here shows that a target's base keys win over its
    // project.
    appTarget.swiftVersion = S("6.0");
    // The team is added after a middle dot when there is one. DEVELOPMENT_TEAM comes in through
    // App's base keys; Shared has no such key at either level and expects plain "Automatic".
    appTarget.signing = S("Automatic \u00B7 ABCDE12345");
    // The device detail goes with TARGETED_DEVICE_FAMILY, which App's configurations declare.
    // Shared in the same project does not declare it and expects no detail.
    appTarget.platforms = {{S("iOS"), S("16.0"), S("iPhone, iPad"), true}, {S("macOS"), S("14.0"), std::nullopt, true}};
    appTarget.configurations = {reference("AA00000000000000000B0011", app, "Debug", keys({"MARKETING_VERSION", "TARGETED_DEVICE_FAMILY"}), base),
                                reference("AA00000000000000000B0012", app, "Release",
                                          keys({"CURRENT_PROJECT_VERSION", "MARKETING_VERSION", "TARGETED_DEVICE_FAMILY"}), base)};
    appTarget.projectConfigurations = appProject;

    TargetDetails sharedApp;
    sharedApp.id = S("AA0000000000000000010002");
    sharedApp.name = S("Shared");
    sharedApp.projectName = S("App");
    sharedApp.product = S("Framework");
    sharedApp.bundleIdentifier = S("com.example.shared");
    sharedApp.swiftVersion = S("5.0");
    sharedApp.signing = S("Automatic");
    sharedApp.platforms = {{S("iOS"), S("16.0"), std::nullopt, true}};
    sharedApp.configurations = {reference("AA00000000000000000B0021", app, "Debug", keys({"PRODUCT_BUNDLE_IDENTIFIER"})),
                                reference("AA00000000000000000B0022", app, "Release", keys({"PRODUCT_BUNDLE_IDENTIFIER"}))};
    sharedApp.projectConfigurations = appProject;

    // Bundle identifier, Swift version, signing and the other fields not set here stay at their
    // defaults on purpose. Neither this target nor its project declares keys for them, and the
    // test compares them too, so a value leaking in from the other target called Shared would be
    // caught.
    TargetDetails sharedWidgets;
    sharedWidgets.id = S("BB0000000000000000010002");
    sharedWidgets.name = S("Shared");
    sharedWidgets.projectName = S("Widgets");
    sharedWidgets.product = S("Framework");
    sharedWidgets.platforms = {iOS15to16};
    sharedWidgets.configurations = {reference("BB00000000000000000B0021", widgets, "Debug", {}),
                                    reference("BB00000000000000000B0022", widgets, "Release", {})};
    sharedWidgets.projectConfigurations = widgetsProject;

    TargetDetails widgetsTarget;
    widgetsTarget.id = S("BB0000000000000000010001");
    widgetsTarget.name = S("Widgets");
    widgetsTarget.projectName = S("Widgets");
    widgetsTarget.product = S("App Extension");
    // Only the Release configuration declares MARKETING_VERSION, yet the target is expected to
    // show it. App's build number 42 is the same case, as CURRENT_PROJECT_VERSION is declared by
    // its Release alone.
    widgetsTarget.marketingVersion = S("1.4");
    widgetsTarget.platforms = {iOS15to16};
    widgetsTarget.configurations = {reference("BB00000000000000000B0011", widgets, "Debug", {}),
                                    reference("BB00000000000000000B0012", widgets, "Release", keys({"MARKETING_VERSION"}))};
    widgetsTarget.projectConfigurations = widgetsProject;

    // The targets of both projects form one list in name order, with the two called Shared next to
    // each other, App's first.
    s.targets = {appTarget, sharedApp, sharedWidgets, widgetsTarget};
    // One row per platform with the lowest version over the targets: iOS is 16.0 in the two App
    // targets and 15.0 in the two Widgets targets, which gives 15.0. macOS comes from App alone.
    // The per-target details are dropped at this level.
    s.platforms = {{S("iOS"), S("15.0"), std::nullopt, true}, {S("macOS"), S("14.0"), std::nullopt, true}};

    // The parsed version is whatever PackageVersion::parse makes of the text, so Lib, whose
    // current version is a commit, needs no special case. The identity is the name in lower case,
    // while the id keeps the name's own case.
    const auto carthage = [](const char *name, const char *location, PackageRule rule, const char *current) {
        ProjectDependency row;
        row.id = S("carthage:") + S(name);
        row.manager = DependencyManager::carthage;
        row.name = S(name);
        row.identity = S(name).toLower();
        row.rule = rule;
        row.currentVersion = S(current);
        row.current = PackageVersion::parse(S(current));
        row.location = S(location);
        return row;
    };
    ProjectDependency kit;
    kit.id = S("spm:kit");
    kit.name = S("Kit");
    kit.identity = S("kit");
    kit.rule = PackageRule::upToNextMajor(V("1.2.0"));
    kit.currentVersion = S("1.2.7");
    kit.current = V("1.2.7");
    kit.revision = S(kitRevision);
    kit.location = S("https://github.com/example/Kit.git");
    kit.products = {S("Kit"), S("KitUI")};
    // Two targets are called Shared, so each is told apart by its project. The name App is unique
    // in the workspace and stays plain in the tools row.
    kit.usedBy = {S("Shared (App)"), S("Shared (Widgets)")};
    kit.objectID = S("AA00000000000000000E0001");
    kit.projectPath = app;
    // Widgets refers to the same package with a rule of its own. That makes a mirror of this row
    // and not a second row: the rule, objectID and projectPath above are those of the App
    // project's reference, and the exact 1.3.0 is kept only here.
    kit.mirrors = {{S("BB00000000000000000E0001"), widgets, PackageRule::exact(V("1.3.0"))}};
    // The local Tools package also asks for Kit. Its rule is listed with the manifest it stands in
    // and leaves the row's own rule alone.
    kit.manifests = {{toolsManifest, S("Tools"), PackageRule::upToNextMinor(V("1.2.5"))}};

    ProjectDependency tools;
    tools.id = S("spm:tools");
    tools.name = S("Tools");
    tools.identity = S("tools");
    tools.rule = PackageRule::local(S("../Packages/Tools"));
    // The location stays the relative path as written in the project; it is not resolved against
    // the scratch folder.
    tools.location = S("../Packages/Tools");
    tools.products = {S("Tools")};
    tools.usedBy = {S("App")};
    tools.objectID = S("AA00000000000000000E0002");
    tools.projectPath = app;

    ProjectDependency logging;
    logging.id = S("spm:logging");
    logging.name = S("Logging");
    logging.identity = S("logging");
    // No project refers to Logging, so the row has no products, users, objectID or projectPath.
    // Its rule is the locked version 1.4.0, while the range 1.0.0 to 2.0.0 that the Tools manifest
    // asks for goes into manifests.
    logging.direct = false;
    logging.rule = PackageRule::locked(V("1.4.0"));
    logging.currentVersion = S("1.4.0");
    logging.current = V("1.4.0");
    logging.revision = S(loggingRevision);
    logging.location = S("https://github.com/example/Logging.git");
    logging.manifests = {{toolsManifest, S("Tools"), PackageRule::range(V("1.0.0"), V("2.0.0"))}};

    // Rows are grouped by manager: Carthage, then CocoaPods, then packages. Direct rows precede
    // indirect ones within a manager, so FirebaseCore follows LocalPod and logging follows tools,
    // although the alphabet would put both earlier.
    s.dependencies = {
        carthage("Lib", "https://example.com/team/Lib.git", PackageRule::unknown(S(kitRevision)), kitRevision),
        carthage("Repo", "https://github.com/Owner/Repo.git", PackageRule::locked(V("5.8.1")), "5.8.1"),
        carthage("Tool", "https://github.com/Example/Tool.git", PackageRule::locked(V("2.0.0")), "2.0.0"),
        podRow("Alamofire", "5.8.1", true),
        podRow("Firebase", "10.20.0", true),
        podRow("LocalPod", "0.1.0", true, "https://github.com/example/LocalPod.git"),
        podRow("FirebaseCore", "10.20.0", false),
        kit,
        tools,
        logging,
    };
    // One unreadable project costs a single issue line; the targets and dependencies of the other
    // two are still expected in full.
    s.issues = {S("Broken.xcodeproj: The project file is not a valid property list (line 10).")};
    s.resolvedPath = suite + S("/Suite.xcworkspace/xcshareddata/swiftpm/Package.resolved");
    s.podDirectory = suite;
    s.carthageDirectory = suite;
    return s;
}

// The parameter is the shape handed to resolvedFile. Tests declared with TEST_F share the set-up
// but have no parameter, so GetParam may only be called from a TEST_P body.
class SnapshotTest : public ::testing::TestWithParam<int> {
protected:
    // Google Test constructs a new fixture object for each test, so damage done to this copy never
    // reaches the next one.
    SnapshotTest() { m_scratch.copyFixture(S("Suite"), S("Suite")); }
    ProjectContainer workspace() const { return ProjectContainer(QUrl::fromLocalFile(m_scratch(S("Suite/Suite.xcworkspace")))); }

    Scratch m_scratch;
};

TEST_P(SnapshotTest, TheFixtureWorkspaceFieldByField)
{
    // This has to be written before the read, as the copied tree brings no lockfile of its own for
    // the workspace.
    m_scratch.write(S("Suite/Suite.xcworkspace/xcshareddata/swiftpm/Package.resolved"), resolvedFile(GetParam()));
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(workspace());
    const ProjectDetailsSnapshot expected = expectedSnapshot(m_scratch.path());
    // Comparing single fields first makes a failure name the field and print both values. The
    // comparison of whole snapshots at the end could only report true or false.
    EXPECT_EQ(snapshot.name, expected.name);
    EXPECT_EQ(snapshot.containerPath, expected.containerPath);
    EXPECT_EQ(snapshot.kind, expected.kind);
    EXPECT_EQ(snapshot.format, expected.format);
    EXPECT_EQ(snapshot.issues, expected.issues);
    EXPECT_EQ(snapshot.resolvedPath, expected.resolvedPath);
    EXPECT_EQ(snapshot.podDirectory, expected.podDirectory);
    EXPECT_EQ(snapshot.carthageDirectory, expected.carthageDirectory);
    EXPECT_EQ(snapshot.platforms, expected.platforms);
    // The sizes are asserted, not just expected, because the loop indexes both lists and would run
    // past the end of a shorter one. The index streamed into each check tells which row differs.
    ASSERT_EQ(snapshot.targets.size(), expected.targets.size());
    for (qsizetype i = 0; i < expected.targets.size(); ++i) {
        const TargetDetails &a = snapshot.targets[i];
        const TargetDetails &b = expected.targets[i];
        EXPECT_EQ(a.id, b.id) << i;
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.projectName, b.projectName) << i;
        EXPECT_EQ(a.product, b.product) << i;
        EXPECT_EQ(a.bundleIdentifier, b.bundleIdentifier) << i;
        EXPECT_EQ(a.displayName, b.displayName) << i;
        EXPECT_EQ(a.marketingVersion, b.marketingVersion) << i;
        EXPECT_EQ(a.buildNumber, b.buildNumber) << i;
        EXPECT_EQ(a.swiftVersion, b.swiftVersion) << i;
        EXPECT_EQ(a.signing, b.signing) << i;
        EXPECT_EQ(a.platforms, b.platforms) << i;
        EXPECT_EQ(a.configurations, b.configurations) << i;
        EXPECT_EQ(a.projectConfigurations, b.projectConfigurations) << i;
    }
    ASSERT_EQ(snapshot.dependencies.size(), expected.dependencies.size());
    for (qsizetype i = 0; i < expected.dependencies.size(); ++i) {
        const ProjectDependency &a = snapshot.dependencies[i];
        const ProjectDependency &b = expected.dependencies[i];
        EXPECT_EQ(a.id, b.id) << i;
        EXPECT_EQ(a.manager, b.manager) << i;
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.identity, b.identity) << i;
        EXPECT_EQ(a.direct, b.direct) << i;
        EXPECT_EQ(a.rule, b.rule) << i;
        EXPECT_EQ(a.currentVersion, b.currentVersion) << i;
        EXPECT_EQ(a.current, b.current) << i;
        EXPECT_EQ(a.revision, b.revision) << i;
        EXPECT_EQ(a.location, b.location) << i;
        EXPECT_EQ(a.products, b.products) << i;
        EXPECT_EQ(a.usedBy, b.usedBy) << i;
        EXPECT_EQ(a.objectID, b.objectID) << i;
        EXPECT_EQ(a.projectPath, b.projectPath) << i;
        EXPECT_EQ(a.mirrors, b.mirrors) << i;
        EXPECT_EQ(a.manifests, b.manifests) << i;
    }
    EXPECT_TRUE(snapshot == expected); // nothing beyond the fields above
}

// Google Test numbers the instances from 0, so the one ending in /0 is shape 1 and /2 is shape 3.
INSTANTIATE_TEST_SUITE_P(PackageResolvedShapes, SnapshotTest, ::testing::Values(1, 2, 3));

TEST_F(SnapshotTest, WithoutPackageResolvedThereIsNoIssueButStillItsPath)
{
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(workspace());
    // The expected issues hold just the line for Broken.xcodeproj, so equality shows that the
    // missing lockfile adds none.
    EXPECT_EQ(snapshot.issues, expectedSnapshot(m_scratch.path()).issues);
    EXPECT_EQ(snapshot.resolvedPath, expectedSnapshot(m_scratch.path()).resolvedPath);
    // The row comes from the projects' own references and must exist without a lockfile; only its
    // current version is lost. The assert keeps the end iterator from being dereferenced.
    const auto kit = std::find_if(snapshot.dependencies.begin(), snapshot.dependencies.end(), [](const auto &row) { return row.id == S("spm:kit"); });
    ASSERT_NE(kit, snapshot.dependencies.end());
    EXPECT_EQ(kit->currentVersion, std::nullopt);
}

TEST_F(SnapshotTest, AProjectContainerUsesTheLockfilesBesideIt)
{
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(m_scratch(S("Suite/App/App.xcodeproj")))));
    EXPECT_EQ(snapshot.kind, S("Project"));
    EXPECT_EQ(snapshot.name, S("App"));
    // A project opened by itself has its lockfile inside the workspace folder embedded in the
    // project. The path is reported although this test writes no such file.
    EXPECT_EQ(snapshot.resolvedPath, m_scratch(S("Suite/App/App.xcodeproj/project.xcworkspace/xcshareddata/swiftpm/Package.resolved")));
    EXPECT_EQ(snapshot.podDirectory, m_scratch(S("Suite/App")));
    // The Carthage files that the workspace read finds lie one folder up, in Suite. The search
    // does not climb to them.
    EXPECT_EQ(snapshot.carthageDirectory, std::nullopt);
    QStringList ids;
    for (const ProjectDependency &row : snapshot.dependencies) ids.push_back(row.id);
    // There is no spm:logging here: no project refers to it, and no lockfile has been written to
    // bring it in.
    EXPECT_EQ(ids, (QStringList{S("pod:OnlyBesideTheProject"), S("spm:kit"), S("spm:tools")}));
    QStringList users;
    for (const ProjectDependency &row : snapshot.dependencies) users += row.usedBy;
    EXPECT_EQ(users, (QStringList{S("Shared"), S("App")})); // one project: plain target names
}

TEST_F(SnapshotTest, AMissingProjectFileIsAnIssueAndTheRestIsRead)
{
    // Only the file inside goes; the App.xcodeproj folder stays and can still be opened. That is
    // why this gives an issue, whereas a missing folder makes the read throw, as a later test
    // checks.
    QFile::remove(m_scratch(S("Suite/App/App.xcodeproj/project.pbxproj")));
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(m_scratch(S("Suite/App/App.xcodeproj")))));
    EXPECT_TRUE(snapshot.targets.isEmpty());
    EXPECT_EQ(snapshot.issues, QStringList{S("App.xcodeproj: Could not read “project.pbxproj”: No such file or directory.")});
    EXPECT_EQ(snapshot.format, std::nullopt);
    // The rows for kit and tools came from references in the removed file and vanish with it. The
    // pod comes from the lockfile in the folder beside and survives.
    EXPECT_EQ(snapshot.dependencies.size(), 1); // the pod beside it
}

// What a read throws, as its text; empty when it returns.
QString readFailure(const ProjectContainer &container, const ProjectDetailsReader::ContainerAccess &access = {})
{
    // Only UserError is turned into text. Any other exception passes through, so it cannot be
    // mistaken for the expected failure.
    try {
        ProjectDetailsReader::read(container, access);
    } catch (const platform::UserError &error) {
        return platform::errorDescription(error);
    }
    return {};
}

// A container the user cannot open fails the read with the reason, rather than reading as a project
// without targets or dependencies.
TEST_F(SnapshotTest, AContainerThatCannotBeOpenedFailsTheRead)
{
    const ProjectContainer app(QUrl::fromLocalFile(m_scratch(S("Suite/App/App.xcodeproj"))));
    // Answers EACCES for whatever path it is asked about. This stands in for a real refusal
    // without touching file modes, so it also works when the tests run as root, whom mode bits do
    // not stop.
    const ProjectDetailsReader::ContainerAccess denied = [](const QString &) { return EACCES; };
    struct Case {
        const char *name;
        std::function<void()> harm;
        ProjectContainer container;
        ProjectDetailsReader::ContainerAccess access;
        QString failure;
    };
    // The order matters because the cases share one tree. The first two need it intact, the third
    // deletes App.xcodeproj, and the fourth can write a plain file at that path only because the
    // folder is already gone.
    const Case cases[] = {
        {"the user may not read it", [] {}, app, denied, S("Could not read “App.xcodeproj”: Permission denied.")},
        {"a workspace the user may not read", [] {}, workspace(), denied, S("Could not read “Suite.xcworkspace”: Permission denied.")},
        {"gone", [&] { QDir(m_scratch(S("Suite/App/App.xcodeproj"))).removeRecursively(); }, app, {},
         S("Could not read “App.xcodeproj”: No such file or directory.")},
        {"a file in its place", [&] { m_scratch.write(S("Suite/App/App.xcodeproj"), "not a folder"); }, app, {},
         S("Could not read “App.xcodeproj”: Not a directory.")},
    };
    // After the loop App.xcodeproj is a plain file, yet the check that follows expects the
    // workspace to read without throwing: a bad member does not fail the read of the workspace
    // that names it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.harm();
        EXPECT_EQ(readFailure(c.container, c.access), c.failure);
    }
    // The same containers, opened: the workspace reads with its issue line for the broken project.
    EXPECT_EQ(readFailure(workspace()), QString());
}

// The real thing: another user than the owner, and a project folder at mode 000.
TEST_F(SnapshotTest, AFolderAtMode000FailsTheReadOfAnotherUser)
{
    // Only root may switch a process to another user, and without that switch the closed folder
    // could not be tried as a stranger.
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
    const QString folder = m_scratch(S("Suite/App"));
    // The stranger may pass through the scratch folders above; only the project's own folder is closed.
    for (QString path = folder; path.startsWith(m_scratch.path()) && path.size() > 1; path = QFileInfo(path).path())
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    // Folders above the scratch root are not the test's to change, so they are only looked at. Bit
    // 0001 lets other users pass through a folder; if one of them lacks it, the stranger would be
    // refused there and not at the project's folder, and the test would prove nothing.
    for (QString path = m_scratch.path(); path.size() > 1; path = QFileInfo(path).path()) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
        if ((info.st_mode & 0001) == 0) GTEST_SKIP() << path.toStdString() << " is closed to other users";
    }
    const ProjectContainer app(QUrl::fromLocalFile(folder + S("/App.xcodeproj")));
    // Giving up root cannot be undone, so it happens in a forked child. The child reads the
    // container and sends the error text back through a pipe; an empty result means that the read
    // succeeded. Being a lambda, it can run once with the folder open and once with it closed.
    const auto strangerReads = [&app]() -> QString {
        int channel[2];
        if (::pipe(channel) != 0) return S("no pipe");
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(channel[0]);
            constexpr uid_t nobody = 65534;
            // The user id goes last, since after setuid the process may no longer change its
            // groups. The child leaves through _exit so that it runs neither the destructors nor
            // the exit handlers inherited from the test process, which would include those of the
            // scratch folder.
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
            const QByteArray said = readFailure(app).toUtf8();
            // A short or failed write ends the child with 101, so a truncated message is reported
            // as a broken run and not compared as if it were the reader's text.
            const bool written = ::write(channel[1], said.constData(), size_t(said.size())) == ssize_t(said.size());
            ::_exit(written ? 0 : 101);
        }
        ::close(channel[1]);
        QByteArray said;
        char buffer[512];
        // read returns 0 only once each write end is closed, which is why the parent closes its
        // own copy first; otherwise this loop would never end. A read interrupted by a signal is
        // repeated. Draining the pipe before waitpid also keeps the child from blocking on a full
        // pipe.
        for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            said.append(buffer, n);
        }
        ::close(channel[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The number shown is the raw wait status, not the exit code. On Linux and macOS an exit
        // with 100 appears as 25600, which is 100 times 256.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return S("the stranger's read ended with status %1").arg(status);
        return QString::fromUtf8(said);
    };
    // This first run is the control: it shows that the stranger can reach and read the project, so
    // the refusal that follows can only come from the mode of the folder.
    EXPECT_EQ(strangerReads(), QString()) << "while the folder is open, the other user reads it";
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0), 0);
    EXPECT_EQ(strangerReads(), S("Could not read “App.xcodeproj”: Permission denied."));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}

TEST_F(SnapshotTest, OnlyTheContainerWalkFailsARead)
{
    // The Workspace element is never closed. Unlike a damaged project, a workspace file that
    // cannot be parsed leaves no list of members to go on with, so the read throws, as it does
    // below when the file is gone.
    m_scratch.write(S("Suite/Suite.xcworkspace/contents.xcworkspacedata"), "<Workspace><FileRef location=\"group:A.xcodeproj\">");
    EXPECT_THROW(ProjectDetailsReader::read(workspace()), platform::UserError);
    QFile::remove(m_scratch(S("Suite/Suite.xcworkspace/contents.xcworkspacedata")));
    EXPECT_THROW(ProjectDetailsReader::read(workspace()), platform::UserError);

    // More than 512 containers.
    QByteArray refs;
    // Numbers 0 to 512 make 513 references, one more than the limit. None of the projects exists,
    // so the limit has to be reported ahead of any lines about missing members.
    for (int i = 0; i < 513; ++i) refs += "<FileRef location=\"group:P" + QByteArray::number(i) + ".xcodeproj\"></FileRef>";
    m_scratch.write(S("Suite/Suite.xcworkspace/contents.xcworkspacedata"), "<Workspace>" + refs + "</Workspace>");
    // The text is compared because a mere throw would not tell the limit from the two failures
    // above.
    EXPECT_EQ(testing_support::harnessErrorText([&] { ProjectDetailsReader::read(workspace()); }), S("Workspace contains more than 512 containers"));
}

// A workspace whose second member is not there yet (a checkout before its dependencies are installed):
// the first is read whole, and the other is named by its path from the workspace's folder.
TEST(WorkspaceMembers, ASecondMemberNotThereIsNamedAndTheFirstIsRead)
{
    Scratch scratch;
    scratch.copyFixture(S("Switcher"), S("Switcher"));
    // Nothing in this test creates Pods/Pods.xcodeproj, which makes it the member that is not
    // there.
    scratch.write(S("Switcher/Switcher.xcworkspace/contents.xcworkspacedata"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version = \"1.0\">\n"
                  "<FileRef location = \"group:Switcher.xcodeproj\"></FileRef>\n<FileRef location = \"group:Pods/Pods.xcodeproj\"></FileRef>\n</Workspace>\n");
    const ProjectDetailsSnapshot snapshot =
        ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(S("Switcher/Switcher.xcworkspace")))));
    EXPECT_EQ(snapshot.kind, S("Workspace"));
    EXPECT_EQ(snapshot.issues, QStringList{S("The project Pods/Pods.xcodeproj that the workspace names is not there.")});
    QStringList names;
    // value(0) returns a default platform when a target has none, so such a target shows up as a
    // wrong string in the comparison and not as an access past the end.
    for (const TargetDetails &target : snapshot.targets) names.push_back(target.name + S(" ") + target.platforms.value(0).version);
    EXPECT_EQ(names, (QStringList{S("Switcher 10.13"), S("unit-tests 10.12")}));
    EXPECT_EQ(snapshot.format, S("object version 56"));
}

// The app of twenty targets the pane is pictured on, as CocoaPods leaves it: each target on its own SDK
// (one framework on three) with the project's deployment targets or its own, base files in the Pods
// folder that a checkout does not hold yet, and the lockfile beside the project: subspecs under their
// pod, the pod taken from Git with its address.
TEST(PicturedProjects, ACocoaPodsAppOfTwentyTargets)
{
    // The folder is read in place, since the test changes nothing in it. ORVANE_TESTS_DIR has to
    // be a string literal for the two pieces to join at compile time.
    const QString folder = S(ORVANE_TESTS_DIR "/Orvane/ProjectDetails/fixtures/Launcher");
    const ProjectDetailsSnapshot snapshot = ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(folder + S("/Launcher.xcodeproj"))));
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    QStringList targets;
    for (const TargetDetails &target : snapshot.targets) {
        QStringList platforms;
        for (const PlatformDeployment &platform : target.platforms) platforms.push_back(platform.platform + QLatin1Char(' ') + platform.version);
        // Each target is flattened to one line so that a mismatch can be read at a glance. A
        // missing value would show as a dash, and no expected line contains one.
        targets.push_back(QStringList{target.name, target.product, target.marketingVersion.value_or(S("-")), target.buildNumber.value_or(S("-")),
                                      target.swiftVersion.value_or(S("-")), platforms.join(S(", "))}
                              .join(S(" | ")));
    }
    const QStringList expected{
        S("LauncherAnalytics | Framework | 1.0 | 1 | 5.0 | iOS 16.0, macOS 13.5"),
        S("LauncherCoreKit | Framework | 1.0 | 1 | 6.0 | iOS 16.0, macOS 13.5, watchOS 10.0"),
        S("LauncherCoreKitTests | Unit Tests | 1.0 | 1 | 6.0 | iOS 16.0"),
        S("LauncherDesignSystem | Framework | 1.0 | 1 | 6.0 | iOS 16.0"),
        S("LauncherFeatureFlags | Framework | 1.0 | 1 | 5.0 | iOS 16.0"),
        S("LauncherLocalization | Framework | 1.0 | 1 | 6.0 | iOS 16.0, macOS 13.5, watchOS 10.0"),
        S("LauncherNetworking | Framework | 1.0 | 1 | 5.0 | iOS 16.0, macOS 13.5"),
        S("LauncherNetworkingTests | Unit Tests | 1.0 | 1 | 5.0 | macOS 13.5"),
        S("LauncherPersistence | Framework | 1.0 | 1 | 5.0 | iOS 16.0, macOS 13.5"),
        S("Logger | Framework | 1.0 | 1 | 5.0 | iOS 16.0, macOS 13.5"),
        S("RectangleLauncher | Application | 2024.12.1 | 20241201.1234 | 5.0 | iOS 16.0"),
        S("RectangleLauncherIntentsExtension | App Extension | 2024.12.1 | 20241201.1234 | 5.0 | iOS 16.0"),
        S("RectangleLauncherMac | Application | 2024.12.1 | 20241201.1234 | 5.0 | macOS 13.5"),
        S("RectangleLauncherNotificationService | App Extension | 2024.12.1 | 20241201.1234 | 5.0 | iOS 16.0"),
        S("RectangleLauncherShareExtension | App Extension | 2024.12.1 | 20241201.1234 | 6.0 | iOS 16.0"),
        S("RectangleLauncherTests | Unit Tests | 1.0 | 1 | 5.0 | iOS 16.0"),
        S("RectangleLauncherUITests | UI Tests | 1.0 | 1 | 5.0 | iOS 16.0"),
        S("RectangleLauncherWatchApp | Application | 2024.12.1 | 20241201.1234 | 5.0 | watchOS 10.0"),
        S("RectangleLauncherWatchComplications | App Extension | 2024.12.1 | 20241201.1234 | 5.0 | watchOS 10.0"),
        S("RectangleLauncherWidgetExtension | App Extension | 2024.12.1 | 20241201.1234 | 6.0 | iOS 17.0"),
    };
    EXPECT_EQ(targets, expected) << targets.join(QLatin1Char('\n')).toStdString();
    QStringList platforms;
    for (const PlatformDeployment &platform : snapshot.platforms) platforms.push_back(platform.platform + QLatin1Char(' ') + platform.version);
    // The lowest version per platform wins: the widget extension needs iOS 17.0, but the other iOS
    // targets need 16.0, so 16.0 is shown.
    EXPECT_EQ(platforms, (QStringList{S("iOS 16.0"), S("macOS 13.5"), S("watchOS 10.0")}));

    EXPECT_EQ(snapshot.podDirectory, folder);
    QStringList direct, indirect;
    for (const ProjectDependency &row : snapshot.dependencies) {
        EXPECT_EQ(row.manager, DependencyManager::cocoaPods) << row.id.toStdString();
        (row.direct ? direct : indirect).push_back(row.name + QLatin1Char(' ') + row.currentVersion.value_or(S("-")));
    }
    // The order ignores case: lottie-ios stands between LauncherBrand and Nimble, where a plain
    // character comparison would put it last.
    EXPECT_EQ(direct, (QStringList{S("Alamofire 5.9.1"), S("Firebase 10.29.0"), S("KeychainAccess 4.2.2"), S("Kingfisher 7.12.0"),
                                   S("LauncherBrand 3.2.0"), S("lottie-ios 4.4.3"), S("Nimble 13.3.0"), S("Quick 7.6.2"), S("SnapKit 5.7.1"),
                                   S("Sparkle 2.6.4"), S("SwiftLint 0.57.1"), S("SwiftyBeaver 2.1.1")}));
    // With the 12 direct pods this makes 30 rows in all. For the indirect ones the count and two
    // samples are checked instead of the full list.
    EXPECT_EQ(indirect.size(), 18) << indirect.join(S(", ")).toStdString();
    EXPECT_TRUE(indirect.contains(S("nanopb 2.30910.0"))) << indirect.join(S(", ")).toStdString();
    EXPECT_TRUE(indirect.contains(S("GoogleUtilities 7.13.3"))) << indirect.join(S(", ")).toStdString();
    const auto brand = std::find_if(snapshot.dependencies.cbegin(), snapshot.dependencies.cend(),
                                    [](const ProjectDependency &row) { return row.name == QLatin1String("LauncherBrand"); });
    ASSERT_NE(brand, snapshot.dependencies.cend());
    // This pod is taken from Git, and its address is expected as the location of the row.
    EXPECT_EQ(brand->location, S("https://github.com/example/LauncherBrand.git"));
}

} // namespace
