/*
 * Feeds XML text to WorkspaceReader and SchemeReader and checks what they hold once parse returns
 * or throws. The text comes from fixture files or from short bodies that two helpers wrap in a
 * root element, so a table row shows just the elements that matter. Tables that parse build a new
 * reader per row, so no row depends on what another left behind. Thrown errors become optional
 * strings through failure, which lets a test compare the message or require that there is one. The
 * last tests add a temporary folder with files that entity declarations point at, and check that
 * their text never turns up in a result.
 */
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/SchemeReader.h"
#include "OrvaneHarnessCore/Projects/WorkspaceReader.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The macro has to expand to a string literal, because it is joined to the rest of the path at
// compile time.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Projects/fixtures/") + name);
    // A function that returns a value cannot use ASSERT_TRUE, which returns without one. If the
    // file is missing, the failure is recorded and the caller goes on with an empty document.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

// Keeps order and duplicates, so comparing the result with a list also checks both. Comparing path
// text makes a failed expectation easy to read.
QStringList paths(const QList<QUrl> &locations)
{
    QStringList result;
    for (const QUrl &location : locations)
        result.append(filePath(location));
    return result;
}

// The text of the `Error` that `body` throws, or nothing when it returns.
template <typename Error, typename Body>
std::optional<QString> failure(Body &&body)
{
    // Catches Error and the types derived from it. Any other exception leaves the helper, and
    // googletest reports it as a failure of the running test.
    try {
        body();
    } catch (const Error &error) {
        return error.userText();
    }
    // Having no value means that nothing was thrown, which stays distinct from an error whose text
    // is empty.
    return std::nullopt;
}

// Both containers lie in /p, so that is the folder expected paths start from. Nothing here creates
// them: the tests that use them work on the path alone.
const QUrl workspace = QUrl::fromLocalFile(QStringLiteral("/p/Shop.xcworkspace"));
const QUrl schemeOwner = QUrl::fromLocalFile(QStringLiteral("/p/App.xcodeproj"));

QByteArray workspaceDocument(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Workspace version=\"1.0\">\n") + body + "\n</Workspace>\n";
}

// Elements of the body become direct children of Scheme, the place where the action elements of
// the tables belong.
QByteArray schemeDocument(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Scheme version=\"1.7\">\n") + body + "\n</Scheme>\n";
}

// A "billion laughs" document: ten levels of ten references each.
QByteArray entityBomb(const QByteArray &root)
{
    // The entities l1 to l9 each hold ten references to the one before, so l1 stands for 30
    // characters, l2 for 300 and l9 for 3,000,000,000, while the declarations take well under a
    // kilobyte.
    QByteArray text = "<?xml version=\"1.0\"?>\n<!DOCTYPE bomb [\n<!ENTITY l0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        // For level 1 this builds an entity named l1 whose value is &l0; ten times. An entity has
        // to refer to the previous level, since a reference to itself would be a recursion error
        // and not an expansion.
        text += "<!ENTITY l" + QByteArray::number(level) + " \"";
        for (int i = 0; i < 10; ++i)
            text += "&l" + QByteArray::number(level - 1) + ";";
        text += "\">\n";
    }
    // Closes the internal subset before the root. The doctype name bomb differs from the roots
    // that callers pass; matching them is a rule of validation, not of well-formed syntax.
    return text + "]>\n" + root;
}

// --- Workspace reader ---

TEST(WorkspaceReader, ReadsReferencedContainersInDocumentOrder)
{
    WorkspaceReader reader(workspace);
    reader.parse(fixture(QStringLiteral("contents.xcworkspacedata")));
    // App.xcodeproj is expected both first and last: a container referenced twice is listed twice,
    // at its place in the document.
    EXPECT_EQ(paths(reader.references()), (QStringList{
                                               "/p/App/App.xcodeproj",
                                               "/p/Modules/Lib.xcodeproj",
                                               "/p/Shared/Shared.xcodeproj",
                                               "/p/Modules/Deeper/Nested.xcworkspace",
                                               "/p/Modules/After.xcodeproj",
                                               "/p/Plain.xcodeproj",
                                               "/p/Shop.xcworkspace/Inner.xcodeproj",
                                               "/opt/Tools/Tool.xcodeproj",
                                               "/p/App/App.xcodeproj",
                                           }));
    // Compares the URL itself, so the scheme and the exact form are checked as well as the path.
    EXPECT_EQ(reader.references().front(), QUrl::fromLocalFile(QStringLiteral("/p/App/App.xcodeproj")));
    // The folders of the groups opened during the parse are gone again, and just the starting
    // folder remains.
    EXPECT_EQ(paths(reader.groups()), QStringList{"/p"});
    EXPECT_EQ(reader.container(), workspace);
    EXPECT_FALSE(reader.parseFailure());
}

// The list from groups has a first entry before anything is parsed, which gives top-level group:
// locations a folder to resolve in.
TEST(WorkspaceReader, StartsWithTheFolderThatHoldsTheWorkspace)
{
    const WorkspaceReader reader(workspace);
    EXPECT_EQ(paths(reader.groups()), QStringList{"/p"});
    EXPECT_TRUE(reader.references().isEmpty());
    // For a workspace directly under the root, the holding folder is "/" and not an empty path.
    EXPECT_EQ(paths(WorkspaceReader(QUrl::fromLocalFile("/W.xcworkspace")).groups()), QStringList{"/"});
}

TEST(WorkspaceReader, ResolvesLocations)
{
    struct Row {
        const char *location;
        QString expected;
    };
    // Differs from the workspace's own folder /p, so a row shows whether a kind of location uses
    // the group's folder, the workspace's folder or the workspace itself.
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/p/Sub"));
    // The text before the first colon picks the starting point and the rest is a path below it:
    // container:a:b.xcodeproj gives /p/a:b.xcodeproj. An empty rest gives the starting point
    // itself. A leading slash does not escape a group, so group:/rooted/R.xcodeproj stays under
    // /p/Sub. Results are cleaned: ../Other from /p/Sub becomes /p/Other, and a//b/./c becomes
    // a/b/c. A relative path after absolute: starts at the process's current directory.
    const Row rows[] = {
        {"group:App.xcodeproj", "/p/Sub/App.xcodeproj"},
        {"group:", "/p/Sub"},
        {"group:../Other/O.xcodeproj", "/p/Other/O.xcodeproj"},
        {"group:a//b/./c.xcodeproj", "/p/Sub/a/b/c.xcodeproj"},
        {"group:/rooted/R.xcodeproj", "/p/Sub/rooted/R.xcodeproj"},
        {"container:Lib/Lib.xcodeproj", "/p/Lib/Lib.xcodeproj"},
        {"container:a:b.xcodeproj", "/p/a:b.xcodeproj"},
        {"container:", "/p"},
        {"self:Inner.xcodeproj", "/p/Shop.xcworkspace/Inner.xcodeproj"},
        {"self:", "/p/Shop.xcworkspace"},
        {"absolute:/opt/T.xcodeproj", "/opt/T.xcodeproj"},
        {"absolute:/opt/../T.xcodeproj", "/T.xcodeproj"},
        {"absolute:rel/T.xcodeproj", QDir::currentPath() + "/rel/T.xcodeproj"},
    };
    // One const reader serves all rows, since resolve takes the base as an argument and does not
    // alter the reader.
    const WorkspaceReader reader(workspace);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.location);
        EXPECT_EQ(filePath(reader.resolve(QString::fromUtf8(row.location), base)), row.expected);
    }
}

TEST(WorkspaceReader, RefusesUnknownLocations)
{
    struct Row {
        const char *location;
        const char *error;
    };
    // Two messages are told apart by the colon. With one, the kind before it is reported, compared
    // with case, so Group is unknown and :Foo reports an empty kind. Without one, the whole text
    // is reported, and an empty location counts as this case.
    const Row rows[] = {
        {"developer:Foo", "Unsupported workspace location: developer"},
        {"Group:Foo.xcodeproj", "Unsupported workspace location: Group"},
        {":Foo", "Unsupported workspace location: "},
        {"Foo", "Unsupported workspace reference: Foo"},
        {"", "Unsupported workspace reference: "},
    };
    const WorkspaceReader reader(workspace);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.location);
        const auto error = failure<platform::HarnessError>(
            [&] { reader.resolve(QString::fromUtf8(row.location), QUrl::fromLocalFile("/p")); });
        // An optional without a value differs from any string, so a row also fails when resolve
        // returns normally.
        EXPECT_EQ(error, QString::fromUtf8(row.error));
    }
}

TEST(WorkspaceReader, FollowsGroupsAndIgnoresOtherElements)
{
    struct Row {
        const char *name;
        const char *body;
        QStringList references;
    };
    // A Group adds its folder for its children and drops it at its end tag. In "groups unwind", X
    // resolves in /p/A because B has already closed, and Y in /p because A has too. A Group
    // without a location keeps the enclosing folder. The lower-case group is not a Group, so C
    // resolves in /p and not in /p/Sub. The prefix y is never declared, yet the parse must still
    // return.
    const Row rows[] = {
        {"group inside group",
         R"(<Group location="group:Sub"><FileRef location="group:App.xcodeproj"/></Group>)",
         {"/p/Sub/App.xcodeproj"}},
        {"container ignores groups",
         R"(<Group location="group:Sub"><FileRef location="container:Lib/Lib.xcodeproj"/></Group>)",
         {"/p/Lib/Lib.xcodeproj"}},
        {"self and absolute ignore groups",
         R"(<Group location="group:Sub"><FileRef location="self:S.xcodeproj"/><FileRef location="absolute:/a/A.xcworkspace"/></Group>)",
         {"/p/Shop.xcworkspace/S.xcodeproj", "/a/A.xcworkspace"}},
        {"group without location",
         R"(<Group name="G"><FileRef location="group:App.xcodeproj"/></Group>)",
         {"/p/App.xcodeproj"}},
        {"groups unwind",
         R"(<Group location="group:A"><Group location="group:B"></Group><FileRef location="group:X.xcodeproj"/></Group><FileRef location="group:Y.xcodeproj"/>)",
         {"/p/A/X.xcodeproj", "/p/Y.xcodeproj"}},
        {"group locations of other kinds",
         R"(<Group location="container:Top"><Group location="absolute:/abs"><FileRef location="group:X.xcodeproj"/></Group></Group>)",
         {"/abs/X.xcodeproj"}},
        {"other files add nothing",
         R"(<FileRef location="group:Package"/><FileRef location="group:P.playground"/><FileRef location="group:notes.xcodeproj.txt"/><FileRef location="group:.xcodeproj"/>)",
         {}},
        {"file reference without location",
         R"(<FileRef/><FileRef name="x.xcodeproj"/>)",
         {}},
        {"names compare exactly",
         R"(<fileref location="group:A.xcodeproj"/><FileRef Location="group:B.xcodeproj"/><group location="group:Sub"><FileRef location="group:C.xcodeproj"/></group>)",
         {"/p/C.xcodeproj"}},
        {"prefixed names are other names",
         R"(<x:FileRef xmlns:x="urn:x" location="group:A.xcodeproj"/><FileRef y:location="group:B.xcodeproj"/>)",
         {}},
        {"duplicates kept",
         R"(<FileRef location="group:A.xcodeproj"/><FileRef location="group:./A.xcodeproj"/>)",
         {"/p/A.xcodeproj", "/p/A.xcodeproj"}},
        {"extension of the last component only",
         R"(<FileRef location="group:A.xcodeproj/"/><FileRef location="group:A.xcworkspace/.."/>)",
         {"/p/A.xcodeproj"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        WorkspaceReader reader(workspace);
        reader.parse(workspaceDocument(row.body));
        // The extension is judged on the cleaned path. A.xcodeproj/ becomes /p/A.xcodeproj and is
        // kept, while A.xcworkspace/.. becomes /p and is dropped. A name that is nothing but
        // .xcodeproj does not count as a project either.
        EXPECT_EQ(paths(reader.references()), row.references);
        // Adding and dropping folders must balance in every row, also for a Group without a
        // location and for an element that merely looks like one.
        EXPECT_EQ(paths(reader.groups()), QStringList{"/p"});
    }
}

// A location that cannot be resolved ends the whole parse; it is not skipped in favour of the
// references after it.
TEST(WorkspaceReader, StopsAtTheFirstUnsupportedLocation)
{
    struct Row {
        const char *body;
        const char *error;
    };
    // The first bad location decides the message: with Foo before developer:Foo, Foo is reported.
    // A Group's own location is resolved at its start tag, so Sub fails before the valid FileRef
    // inside it is reached.
    const Row rows[] = {
        {R"(<FileRef location="group:A.xcodeproj"/><FileRef location="developer:Foo"/>)",
         "Unsupported workspace location: developer"},
        {R"(<FileRef location="Foo"/><FileRef location="developer:Foo"/>)", "Unsupported workspace reference: Foo"},
        {R"(<Group location="Sub"><FileRef location="group:A.xcodeproj"/></Group>)",
         "Unsupported workspace reference: Sub"},
        {R"(<Group location="group:Sub"><FileRef location="developer:Foo"/></Group>)",
         "Unsupported workspace location: developer"},
        // The parse stops there: a broken rest of the document is never seen.
        {R"(<FileRef location="Foo"/><Unclosed>)", "Unsupported workspace reference: Foo"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        WorkspaceReader reader(workspace);
        // The reader's own error has to come out of parse with its text unchanged, not replaced by
        // a message about broken XML.
        EXPECT_EQ(failure<platform::HarnessError>([&] { reader.parse(workspaceDocument(row.body)); }),
                  QString::fromUtf8(row.error));
        // The flag is also set when the XML is well formed and the reader itself ended the parse.
        EXPECT_TRUE(reader.parseFailure());
    }
}

// --- Parser failures, both readers ---

TEST(XMLReader, PassesOnTheParsersOwnError)
{
    // Each document breaks a different rule: no content, plain text, a missing or wrong end tag, a
    // repeated attribute, a second root, an unquoted value, an undeclared entity and a forbidden
    // control character. In the last one the hex escape ends at the <, which is not a hex digit.
    const QByteArray rows[] = {
        "",
        "not XML at all",
        "<Workspace>",
        "<Workspace></Scheme>",
        "<Workspace a=\"1\" a=\"2\"/>",
        "<Workspace/><Workspace/>",
        "<Workspace attr=unquoted/>",
        "<Workspace>&undeclared;</Workspace>",
        "<Workspace>\x01</Workspace>",
    };
    for (const QByteArray &document : rows) {
        SCOPED_TRACE(document.toStdString());
        WorkspaceReader workspaceReader(workspace);
        const auto workspaceError = failure<XMLParseError>([&] { workspaceReader.parse(document); });
        // Has to be fatal, because the next lines dereference the optional.
        ASSERT_TRUE(workspaceError);
        // Every syntax error carries a position, even the one for the empty document.
        EXPECT_TRUE(workspaceError->contains(QStringLiteral("(line "))) << workspaceError->toStdString();
        EXPECT_TRUE(workspaceReader.parseFailure());

        SchemeReader schemeReader(schemeOwner);
        // The roots here are Workspace or missing, which makes no difference to the scheme reader:
        // the syntax error is raised whatever the element names are.
        EXPECT_TRUE(failure<XMLParseError>([&] { schemeReader.parse(document); }));
    }
}

TEST(XMLReader, TellsWhereTheDocumentBroke)
{
    SchemeReader reader(schemeOwner);
    const auto error = failure<XMLParseError>(
        [&] { reader.parse("<?xml version=\"1.0\"?>\n<Scheme>\n  <LaunchAction>\n</Scheme>\n"); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("(line 4, column "))) << error->toStdString();
    EXPECT_TRUE(error->endsWith(QStringLiteral(")."))) << error->toStdString();
}

// --- Scheme reader ---

TEST(SchemeReader, StartsEmpty)
{
    const SchemeReader reader(schemeOwner);
    EXPECT_EQ(reader.owner(), schemeOwner);
    EXPECT_TRUE(reader.elements().isEmpty());
    EXPECT_TRUE(reader.runTargets().isEmpty());
    EXPECT_TRUE(reader.buildTargets().isEmpty());
    EXPECT_TRUE(reader.issues().isEmpty());
    // The configuration is an optional: no value means that none was read, which a later test
    // keeps apart from an empty one.
    EXPECT_FALSE(reader.configuration());
    EXPECT_TRUE(reader.arguments().isEmpty());
    EXPECT_TRUE(reader.environment().isEmpty());
    EXPECT_FALSE(reader.parseFailure());
}

TEST(SchemeReader, ReadsASupportedScheme)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("real")));
    // The project is named through this link, while the expected paths go through the real folder.
    // Target identities must therefore not depend on the route by which a project was reached.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("real")), root.filePath(QStringLiteral("link"))));
    // Canonical paths are needed for the expectations too, because the temporary folder may itself
    // lie behind a symbolic link.
    const QString real = QFileInfo(root.filePath(QStringLiteral("real"))).canonicalFilePath();
    const QString parent = QFileInfo(root.path()).canonicalFilePath();

    // App.xcodeproj is never created, just the folder that holds it. Links in the existing part of
    // the path must be resolved although the last component is missing.
    SchemeReader reader(QUrl::fromLocalFile(root.filePath(QStringLiteral("link/App.xcodeproj"))));
    reader.parse(fixture(QStringLiteral("App.xcscheme")));

    // A target is identified as the project's path, a # and its blueprint identifier. Two projects
    // with the same identifier therefore stay distinct.
    EXPECT_EQ(reader.runTargets(), QStringList{real + "/App.xcodeproj#A10000000000000000000001"});
    EXPECT_EQ(reader.buildTargets(), (QStringList{real + "/App.xcodeproj#A10000000000000000000001",
                                                  parent + "/Kit/Kit.xcodeproj#B20000000000000000000002"}));
    EXPECT_EQ(reader.issues(), QStringList{});
    EXPECT_EQ(reader.configuration(), QStringLiteral("Debug"));
    // An argument entry stays one string even with a space in it; the reader does not split
    // "--port 8080" into two.
    EXPECT_EQ(reader.arguments(), (QStringList{"-verbose", "--port 8080"}));
    EXPECT_EQ(reader.environment(), (QMap<QString, QString>{{"API_URL", "https://staging.example"}}));
    // Empty before a parse and empty again after a complete one, so start and end tags were
    // handled in pairs.
    EXPECT_TRUE(reader.elements().isEmpty());
}

// Unsupported features are collected as text and do not throw, so a single parse can report all of
// them.
TEST(SchemeReader, ListsUnsupportedFeaturesInDocumentOrder)
{
    SchemeReader reader(schemeOwner);
    reader.parse(fixture(QStringLiteral("Unsupported.xcscheme")));
    EXPECT_EQ(reader.issues(), (QStringList{
                                   "Unsupported scheme project reference",
                                   "Custom Run working directories are not supported yet",
                                   "Wait-for-launch schemes are not supported yet",
                                   "Run diagnostic enableThreadSanitizer is not supported yet",
                                   "Run diagnostic enableZombieObjects is not supported yet",
                                   "Run pre-actions and post-actions are not supported yet",
                                   "Run option PathRunnable is not supported yet",
                                   "Run option RemoteRunnable is not supported yet",
                                   "Run option StoreKitConfigurationFileReference is not supported yet",
                               }));
    EXPECT_TRUE(reader.runTargets().isEmpty());
    EXPECT_TRUE(reader.buildTargets().isEmpty());
    // The issues did not cut the parse short: the configuration is still available next to them.
    EXPECT_EQ(reader.configuration(), QStringLiteral("Beta"));
}

TEST(SchemeReader, RaisesIssuesOnlyForTheRunAction)
{
    struct Row {
        const char *body;
        QStringList issues;
    };
    // An absent launchStyle or "0" raises nothing, while "1" and even "" do. Flags count just when
    // they are exactly YES, so "yes" is ignored. Diagnostics come in the reader's fixed order, not
    // the order of the attributes: enableZombieObjects is written first, yet the thread sanitizer
    // is listed first. A reference outside container: is an issue in the Run and Build actions,
    // but not in the Test action, and not when either of its two attributes is missing.
    const Row rows[] = {
        {R"(<LaunchAction launchStyle="0" useCustomWorkingDirectory="NO"/>)", {}},
        {R"(<LaunchAction/>)", {}},
        {R"(<LaunchAction launchStyle="1"/>)", {"Wait-for-launch schemes are not supported yet"}},
        {R"(<LaunchAction launchStyle=""/>)", {"Wait-for-launch schemes are not supported yet"}},
        {R"(<LaunchAction useCustomWorkingDirectory="yes"/>)", {}},
        {R"(<LaunchAction enableZombieObjects="YES" enableThreadSanitizer="YES"/>)",
         {"Run diagnostic enableThreadSanitizer is not supported yet",
          "Run diagnostic enableZombieObjects is not supported yet"}},
        {R"(<LaunchAction enableGuardMalloc="YES" enableUBSanitizer="YES" enableAddressSanitizer="YES" enableMainThreadChecker="YES"/>)",
         {"Run diagnostic enableAddressSanitizer is not supported yet",
          "Run diagnostic enableUBSanitizer is not supported yet",
          "Run diagnostic enableGuardMalloc is not supported yet"}},
        {R"(<TestAction enableThreadSanitizer="YES" useCustomWorkingDirectory="YES"/>)", {}},
        {R"(<BuildAction><PreActions><ExecutionAction/></PreActions><PostActions><ExecutionAction/></PostActions></BuildAction>)", {}},
        {R"(<LaunchAction><PostActions><ExecutionAction/></PostActions></LaunchAction>)",
         {"Run pre-actions and post-actions are not supported yet"}},
        {R"(<ProfileAction><PathRunnable/><RemoteRunnable/><ExecutionAction/></ProfileAction>)", {}},
        {R"(<LaunchAction><StoreKitConfigurationFileReference identifier="x"/></LaunchAction>)",
         {"Run option StoreKitConfigurationFileReference is not supported yet"}},
        {R"(<LaunchAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="X" ReferencedContainer="group:App.xcodeproj"/></BuildableProductRunnable></LaunchAction>)",
         {"Unsupported scheme project reference"}},
        {R"(<BuildAction><BuildableReference BlueprintIdentifier="X" ReferencedContainer="Container:App.xcodeproj"/></BuildAction>)",
         {"Unsupported scheme project reference"}},
        {R"(<TestAction><BuildableReference BlueprintIdentifier="X" ReferencedContainer="group:App.xcodeproj"/></TestAction>)", {}},
        {R"(<LaunchAction><BuildableReference ReferencedContainer="group:App.xcodeproj"/><BuildableReference BlueprintIdentifier="X"/></LaunchAction>)", {}},
        {R"(<x:LaunchAction xmlns:x="urn:x" launchStyle="1"/><LaunchAction y:launchStyle="1"/>)", {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        SchemeReader reader(schemeOwner);
        reader.parse(schemeDocument(row.body));
        // Compares the whole list, so an extra issue fails a row as much as a missing one. That is
        // how enableMainThreadChecker is shown to raise nothing.
        EXPECT_EQ(reader.issues(), row.issues);
    }
}

TEST(SchemeReader, CollectsRunAndBuildTargets)
{
    struct Row {
        const char *name;
        const char *body;
        // The two lists are filled independently: a reference goes to one, the other or neither,
        // depending on the elements around it.
        QStringList run;
        QStringList build;
    };
    // A reference counts by its action and its wrapper together: BuildableProductRunnable in
    // LaunchAction gives a run target, BuildActionEntry in BuildAction a build target. Either
    // wrapper in another action gives nothing. buildForRunning="NO" does not exclude an entry.
    // Paths start at the folder of the scheme's owner, so container:../Lib/./Lib.xcodeproj from /p
    // becomes /Lib/Lib.xcodeproj, and container: alone gives /p#R2.
    const Row rows[] = {
        {"runnable of the Run action",
         R"(<LaunchAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="R1" ReferencedContainer="container:App.xcodeproj"/></BuildableProductRunnable></LaunchAction>)",
         {"/p/App.xcodeproj#R1"},
         {}},
        {"entries of the Build action, all of them, duplicates kept",
         R"(<BuildAction><BuildActionEntries>
              <BuildActionEntry buildForRunning="NO"><BuildableReference BlueprintIdentifier="B1" ReferencedContainer="container:App.xcodeproj"/></BuildActionEntry>
              <BuildActionEntry><BuildableReference BlueprintIdentifier="B2" ReferencedContainer="container:../Lib/./Lib.xcodeproj"/></BuildActionEntry>
              <BuildActionEntry><BuildableReference BlueprintIdentifier="B1" ReferencedContainer="container:App.xcodeproj"/></BuildActionEntry>
            </BuildActionEntries></BuildAction>)",
         {},
         {"/p/App.xcodeproj#B1", "/Lib/Lib.xcodeproj#B2", "/p/App.xcodeproj#B1"}},
        {"a reference outside an entry builds nothing",
         R"(<BuildAction><BuildableReference BlueprintIdentifier="B1" ReferencedContainer="container:App.xcodeproj"/></BuildAction>)",
         {},
         {}},
        {"the test action is ignored",
         R"(<TestAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="T1" ReferencedContainer="container:App.xcodeproj"/></BuildableProductRunnable>
              <BuildActionEntry><BuildableReference BlueprintIdentifier="T2" ReferencedContainer="container:App.xcodeproj"/></BuildActionEntry></TestAction>)",
         {},
         {}},
        {"profile runnables are ignored",
         R"(<ProfileAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="P1" ReferencedContainer="container:App.xcodeproj"/></BuildableProductRunnable></ProfileAction>)",
         {},
         {}},
        {"macro expansions and other runnables are neither",
         R"(<LaunchAction><MacroExpansion><BuildableReference BlueprintIdentifier="M1" ReferencedContainer="container:App.xcodeproj"/></MacroExpansion>
              <RemoteRunnable><BuildableReference BlueprintIdentifier="M2" ReferencedContainer="container:App.xcodeproj"/></RemoteRunnable></LaunchAction>)",
         {},
         {}},
        {"container with an empty rest is the owner's folder",
         R"(<LaunchAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="R2" ReferencedContainer="container:"/></BuildableProductRunnable></LaunchAction>)",
         {"/p#R2"},
         {}},
        {"references missing an attribute are ignored",
         R"(<LaunchAction><BuildableProductRunnable><BuildableReference BlueprintIdentifier="R3"/><BuildableReference ReferencedContainer="container:App.xcodeproj"/></BuildableProductRunnable></LaunchAction>)",
         {},
         {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SchemeReader reader(schemeOwner);
        reader.parse(schemeDocument(row.body));
        EXPECT_EQ(reader.runTargets(), row.run);
        EXPECT_EQ(reader.buildTargets(), row.build);
        // Holds even for ignored actions, whose elements must be opened and closed like the
        // others.
        EXPECT_TRUE(reader.elements().isEmpty());
    }
}

TEST(SchemeReader, ReadsEnabledLaunchArgumentsAndEnvironment)
{
    struct Row {
        const char *name;
        const char *body;
        QStringList arguments;
        // A map has no document order, so the rows can show just which value won for a key, not
        // where it stood.
        QMap<QString, QString> environment;
    };
    // An entry needs isEnabled to be exactly YES; a missing flag counts as off. An attribute that
    // is present but empty is kept, so argument="" yields one empty argument, while a missing
    // argument, key or value drops the entry. Key A is set to 1 and later to 6, and 6 remains. The
    // newline in PATHS is written as &#10; because XML turns a literal line break in an attribute
    // into a space.
    const Row rows[] = {
        {"enabled arguments in order",
         R"(<LaunchAction><CommandLineArguments>
              <CommandLineArgument argument="-one" isEnabled="YES"/>
              <CommandLineArgument argument="-off" isEnabled="NO"/>
              <CommandLineArgument argument="-two" isEnabled="YES"/>
            </CommandLineArguments></LaunchAction>)",
         {"-one", "-two"},
         {}},
        {"arguments without the flag, with another flag or without a value",
         R"(<LaunchAction><CommandLineArgument argument="-a"/><CommandLineArgument argument="-b" isEnabled="yes"/>
              <CommandLineArgument isEnabled="YES"/><CommandLineArgument argument="" isEnabled="YES"/></LaunchAction>)",
         {""},
         {}},
        {"enabled variables; a later key replaces an earlier one",
         R"(<LaunchAction><EnvironmentVariables>
              <EnvironmentVariable key="A" value="1" isEnabled="YES"/>
              <EnvironmentVariable key="B" value="2" isEnabled="NO"/>
              <EnvironmentVariable key="C" value="3"/>
              <EnvironmentVariable key="D" isEnabled="YES"/>
              <EnvironmentVariable value="5" isEnabled="YES"/>
              <EnvironmentVariable key="A" value="6" isEnabled="YES"/>
            </EnvironmentVariables></LaunchAction>)",
         {},
         {{"A", "6"}}},
        {"other actions are ignored",
         R"(<TestAction><CommandLineArgument argument="-t" isEnabled="YES"/><EnvironmentVariable key="T" value="1" isEnabled="YES"/></TestAction>
            <ProfileAction><CommandLineArgument argument="-p" isEnabled="YES"/></ProfileAction>
            <BuildAction><EnvironmentVariable key="B" value="1" isEnabled="YES"/></BuildAction>)",
         {},
         {}},
        {"escaped attribute values",
         R"(<LaunchAction><CommandLineArgument argument="say &quot;hi&quot; &amp; &lt;go&gt;" isEnabled="YES"/>
              <EnvironmentVariable key="PATHS" value="a&#10;b" isEnabled="YES"/></LaunchAction>)",
         {"say \"hi\" & <go>"},
         {{"PATHS", "a\nb"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SchemeReader reader(schemeOwner);
        reader.parse(schemeDocument(row.body));
        EXPECT_EQ(reader.arguments(), row.arguments);
        EXPECT_EQ(reader.environment(), row.environment);
    }
}

TEST(SchemeReader, TakesTheConfigurationOfTheRunAction)
{
    struct Row {
        const char *body;
        std::optional<QString> configuration;
    };
    // Just the Run action's attribute is taken, even with other actions before and after it. A
    // missing attribute gives no value, but an empty one gives an empty string: the scheme did
    // name a configuration, if a blank one.
    const Row rows[] = {
        {R"(<LaunchAction buildConfiguration="Debug"/>)", QStringLiteral("Debug")},
        {R"(<TestAction buildConfiguration="Test"/><LaunchAction buildConfiguration="Staging"/><ArchiveAction buildConfiguration="Release"/>)",
         QStringLiteral("Staging")},
        {R"(<LaunchAction/>)", std::nullopt},
        {R"(<TestAction buildConfiguration="Test"/>)", std::nullopt},
        {R"(<LaunchAction buildConfiguration=""/>)", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        SchemeReader reader(schemeOwner);
        reader.parse(schemeDocument(row.body));
        EXPECT_EQ(reader.configuration(), row.configuration);
    }
}

// --- Untrusted documents ---

class UntrustedXml : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
        // files being there.
        ASSERT_TRUE(m_folder.isValid());
        QFile secret(m_folder.filePath(QStringLiteral("secret.txt")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(secretText);
        // Declares arg as the marker text. A parser that loaded this file would put the marker
        // wherever a document writes &arg;. Both files are flushed when their QFile objects go out
        // of scope, before the test body starts.
        QFile dtd(m_folder.filePath(QStringLiteral("evil.dtd")));
        ASSERT_TRUE(dtd.open(QIODevice::WriteOnly));
        dtd.write("<!ENTITY arg \"" + secretText + "\">\n");
    }

    QByteArray url(const char *name) const
    {
        // The encoded form is a percent-escaped file URL, which can stand between the quotes of a
        // system identifier.
        return QUrl::fromLocalFile(m_folder.filePath(QString::fromUtf8(name))).toEncoded();
    }

    // Everything a scheme reader ends with, including its failure's text.
    QString everything(const QByteArray &document) const
    {
        SchemeReader reader(schemeOwner);
        QStringList texts;
        // A failed parse is not the end of the check: its message comes first, followed by
        // whatever the reader had collected before it stopped.
        if (const auto error = failure<XMLParseError>([&] { reader.parse(document); }))
            texts.append(*error);
        texts += reader.arguments() + reader.issues() + reader.runTargets() + reader.buildTargets();
        texts += reader.environment().keys() + reader.environment().values();
        // The marker contains no newline, so joining with one cannot form it out of two
        // neighbouring values.
        return texts.join(QLatin1Char('\n'));
    }

    // A distinctive value that the documents themselves never contain, so finding it in a result
    // means that a file was read.
    static inline const QByteArray secretText = "TOP-SECRET-7f3a91";
    // googletest builds a new fixture object for each test, so each gets its own folder, which is
    // removed along with the object.
    QTemporaryDir m_folder;
};

TEST_F(UntrustedXml, ParsesADocumentDeclaringAnExternalEntityWithoutOpeningIt)
{
    const QByteArray document = "<?xml version=\"1.0\"?>\n<!DOCTYPE Scheme [<!ENTITY xxe SYSTEM \"" + url("secret.txt") +
                                "\">]>\n<Scheme><LaunchAction><CommandLineArguments>"
                                "<CommandLineArgument argument=\"-ok\" isEnabled=\"YES\">&xxe;</CommandLineArgument>"
                                "</CommandLineArguments></LaunchAction></Scheme>";
    SchemeReader reader(schemeOwner);
    // Called directly, so an exception fails the test. An external entity in element content may
    // be skipped without making the document an error, and the argument beside it is still read.
    reader.parse(document);
    EXPECT_EQ(reader.arguments(), QStringList{"-ok"});
    EXPECT_FALSE(everything(document).contains(QString::fromLatin1(secretText)));

    const QByteArray workspaceText = "<?xml version=\"1.0\"?>\n<!DOCTYPE Workspace [<!ENTITY xxe SYSTEM \"" +
                                     url("secret.txt") + "\">]>\n<Workspace><FileRef location=\"group:A.xcodeproj\">&xxe;</FileRef></Workspace>";
    WorkspaceReader workspaceReader(workspace);
    workspaceReader.parse(workspaceText);
    // The location is an attribute and is complete before the entity is met, so skipping the
    // entity leaves the reference intact.
    EXPECT_EQ(paths(workspaceReader.references()), QStringList{"/p/A.xcodeproj"});
}

TEST_F(UntrustedXml, NeverReadsExternalEntitiesIntoValues)
{
    const QByteArray argument = "<Scheme><LaunchAction><CommandLineArgument argument=\"&arg;\" isEnabled=\"YES\"/>"
                                "<EnvironmentVariable key=\"K\" value=\"&arg;\" isEnabled=\"YES\"/></LaunchAction></Scheme>";
    // The four documents reach for the files in different ways, and a row may end in an error or
    // in a result. Either is accepted as long as the marker is absent, which is why the check goes
    // through everything and not through one field.
    const QByteArray rows[] = {
        // A general entity used in an attribute.
        "<!DOCTYPE Scheme [<!ENTITY arg SYSTEM \"" + url("secret.txt") + "\">]>\n" + argument,
        // An external subset that would declare the entity.
        "<!DOCTYPE Scheme SYSTEM \"" + url("evil.dtd") + "\">\n" + argument,
        // A parameter entity that would pull in the declaration.
        "<!DOCTYPE Scheme [<!ENTITY % p SYSTEM \"" + url("evil.dtd") + "\"> %p;]>\n" + argument,
        // A public identifier with a system location.
        "<!DOCTYPE Scheme PUBLIC \"-//X//Y//EN\" \"" + url("evil.dtd") + "\">\n" + argument,
    };
    for (const QByteArray &document : rows) {
        SCOPED_TRACE(document.toStdString());
        EXPECT_FALSE(everything(document).contains(QString::fromLatin1(secretText)));
    }

    WorkspaceReader reader(workspace);
    const QByteArray workspaceText = "<!DOCTYPE Workspace [<!ENTITY loc SYSTEM \"" + url("secret.txt") +
                                     "\">]>\n<Workspace><FileRef location=\"group:&loc;.xcodeproj\"/></Workspace>";
    // Here an error is required: XML forbids a reference to an external entity inside an attribute
    // value. Neither the message nor a half-built location may carry any text from the file.
    const auto error = failure<XMLParseError>([&] { reader.parse(workspaceText); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->contains(QString::fromLatin1(secretText)));
    EXPECT_TRUE(reader.references().isEmpty());
}

TEST_F(UntrustedXml, EntityExpansionFailsFast)
{
    // The expansion is tried in element content, in a scheme attribute and in a workspace
    // location. The last row has no nesting: 4000 characters referenced 50000 times come to 200
    // million, so a limit on depth or on a single entity would not stop it.
    const QByteArray rows[] = {
        entityBomb("<Scheme><LaunchAction>&l9;</LaunchAction></Scheme>"),
        entityBomb("<Scheme><LaunchAction><CommandLineArgument argument=\"&l9;\" isEnabled=\"YES\"/></LaunchAction></Scheme>"),
        entityBomb("<Workspace><FileRef location=\"group:&l9;.xcodeproj\"/></Workspace>"),
        // One long entity referenced many times: each expansion stays under the per-entity limit,
        // together they would need gigabytes.
        "<?xml version=\"1.0\"?>\n<!DOCTYPE s [\n<!ENTITY big \"" + QByteArray(4000, 'x') + "\">\n]>\n<Scheme><LaunchAction><CommandLineArgument argument=\""
            + QByteArray("&big;").repeated(50000) + "\" isEnabled=\"YES\"/></LaunchAction></Scheme>",
    };
    for (const QByteArray &document : rows) {
        // Traces just the last 80 bytes, since the references of the last document alone take
        // 250,000.
        SCOPED_TRACE(document.right(80).toStdString());
        SchemeReader schemeReader(schemeOwner);
        // Both readers get all documents, whatever the root, because expansion has to be stopped
        // before element names matter. No time is measured; the parse must throw.
        EXPECT_TRUE(failure<XMLParseError>([&] { schemeReader.parse(document); }));
        WorkspaceReader workspaceReader(workspace);
        EXPECT_TRUE(failure<XMLParseError>([&] { workspaceReader.parse(document); }));
        // An attribute is expanded before its element is reported, so a failure inside one leaves
        // no shortened value behind.
        EXPECT_TRUE(workspaceReader.references().isEmpty());
        EXPECT_TRUE(schemeReader.arguments().isEmpty());
    }
}

} // namespace
