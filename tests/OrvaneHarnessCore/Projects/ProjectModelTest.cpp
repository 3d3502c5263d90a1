/*
 * Checks the values that describe an Xcode project: which locations are accepted as containers,
 * how targets and schemes are identified and matched, and how all of them pass through JSON.
 * Identity rests on resolved paths, so the path tests work on real folders and links in a
 * temporary directory, while the others use fixed paths that need not exist. A target's id, made
 * from its resolved project path and identifier, is what schemes list and what an inspection uses
 * to find the schemes for a target. The JSON tests write a value, read it back, then damage one
 * part at a time and expect json::exception.
 */
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using nlohmann::json;

namespace {

// A temporary folder (resolved path) with the project folders A.xcodeproj and W.xcworkspace, a link
// L.xcodeproj -> A.xcodeproj and a link "alias" -> the folder itself.
struct ProjectFolder {
    // QTemporaryDir deletes the folder and its content when it is destroyed, so the paths and URLs
    // handed out below lead to something real only while the ProjectFolder is alive.
    QTemporaryDir temporary;
    QString root;

    ProjectFolder()
    {
        // The temporary path may itself run through a link, as it does on macOS. Containers keep
        // the resolved location, so expected values must start from the resolved root or the
        // comparisons would fail.
        root = QFileInfo(temporary.path()).canonicalFilePath();
        QDir(root).mkpath(QStringLiteral("A.xcodeproj"));
        QDir(root).mkpath(QStringLiteral("W.xcworkspace"));
        // QFile::link takes the existing target first and the name of the new link second.
        QFile::link(root + QStringLiteral("/A.xcodeproj"), root + QStringLiteral("/L.xcodeproj"));
        QFile::link(root, root + QStringLiteral("/alias"));
    }
    // The relative part is appended untouched, so "./", a trailing slash or a link name reaches
    // the constructor under test as written.
    QUrl location(const QString &relative) const { return QUrl::fromLocalFile(root + QLatin1Char('/') + relative); }
    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
};

// Gives the refusal's description, or an empty string if the container was accepted. An accepted
// location therefore shows up as a failed text comparison, and exceptions of another type pass
// through to the test.
QString containerError(const QUrl &location)
{
    try {
        ProjectContainer container(location);
        return {};
    } catch (const platform::HarnessError &error) {
        return error.description();
    }
}

// Sets just the fields that decide whether a scheme can run and which targets it matches. The id
// doubles as the name, and the rest keep their defaults.
AppScheme scheme(QString id, QStringList runnable, QStringList reasons = {})
{
    AppScheme s;
    s.id = id;
    s.name = id;
    s.runnableTargetIDs = std::move(runnable);
    s.unsupportedReasons = std::move(reasons);
    return s;
}

// The values are given by position, so they must follow the order of the fields in AppScheme. Both
// optional fields are filled, which makes all ten JSON keys appear. Variable B has an empty value
// to show that it survives writing and is not dropped.
AppScheme fullScheme()
{
    return AppScheme{QStringLiteral("/p/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"),
                     QStringLiteral("App"),
                     QUrl::fromLocalFile(QStringLiteral("/p/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme")),
                     false,
                     {QStringLiteral("/p/App.xcodeproj#T1")},
                     {QStringLiteral("/p/App.xcodeproj#T1"), QStringLiteral("/p/App.xcodeproj#T2")},
                     QStringLiteral("Debug"),
                     {QStringLiteral("-flag"), QStringLiteral("two words")},
                     {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QString()}},
                     {}};
}

} // namespace

TEST(ProjectContainer, KindFromTheExactExtension)
{
    ProjectFolder folder;
    struct Case {
        QString relative;
        std::optional<ProjectContainer::Kind> kind; // none: refused
    };
    // The extension must match in full and in case, with a name before it: ".xcodeproj" alone is
    // refused. Missing.xcodeproj is accepted although the folder holds no such entry, so existence
    // is not a condition. The trailing slash of "W.xcworkspace/" does not hide the extension.
    const Case cases[] = {
        {QStringLiteral("A.xcodeproj"), ProjectContainer::Kind::project},
        {QStringLiteral("W.xcworkspace/"), ProjectContainer::Kind::workspace},
        {QStringLiteral("Missing.xcodeproj"), ProjectContainer::Kind::project},
        {QStringLiteral("A.xcodeproj.zip"), std::nullopt},
        {QStringLiteral("A.XCODEPROJ"), std::nullopt},
        {QStringLiteral("A.xcworkspaces"), std::nullopt},
        {QStringLiteral("A"), std::nullopt},
        {QStringLiteral(".xcodeproj"), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.relative.toStdString());
        if (c.kind) {
            EXPECT_EQ(ProjectContainer(folder.location(c.relative)).kind, *c.kind);
        } else {
            EXPECT_EQ(containerError(folder.location(c.relative)), QStringLiteral("Select an .xcodeproj or .xcworkspace container"));
        }
    }
}

TEST(ProjectContainer, KeepsTheResolvedLocation)
{
    ProjectFolder folder;
    const ProjectContainer plain(folder.location(QStringLiteral("A.xcodeproj")));
    EXPECT_EQ(plain.url, QUrl::fromLocalFile(folder.path(QStringLiteral("A.xcodeproj"))));
    EXPECT_EQ(ProjectContainer(folder.location(QStringLiteral("./A.xcodeproj"))), plain);
    EXPECT_EQ(ProjectContainer(folder.location(QStringLiteral("A.xcodeproj/"))), plain);
    // "alias" points back to the root, so this path reaches the same A.xcodeproj by a detour and
    // must give an equal container.
    EXPECT_EQ(ProjectContainer(folder.location(QStringLiteral("alias/A.xcodeproj"))), plain);
    // A link named like a project leads to the project it points to.
    const ProjectContainer linked(folder.location(QStringLiteral("L.xcodeproj")));
    EXPECT_EQ(linked, plain);
    // Equal containers must have equal hashes, otherwise a QHash or QSet would treat the link and
    // its target as two projects.
    EXPECT_EQ(qHash(linked), qHash(plain));
    EXPECT_NE(ProjectContainer(folder.location(QStringLiteral("alias/B.xcodeproj"))), plain);
}

TEST(ProjectContainer, DerivedValues)
{
    const ProjectContainer project(QUrl::fromLocalFile(QStringLiteral("/nowhere/Shop.xcodeproj")));
    EXPECT_EQ(project.id(), QStringLiteral("/nowhere/Shop.xcodeproj"));
    EXPECT_EQ(project.displayName(), QStringLiteral("Shop"));
    EXPECT_EQ(project.buildArguments(), QStringList({QStringLiteral("-project"), QStringLiteral("/nowhere/Shop.xcodeproj")}));

    // Just the last extension is removed for display, so "My Shop.v2.xcworkspace" keeps its ".v2".
    // In the arguments the path stays one list element despite the space and needs no quoting.
    const ProjectContainer workspace(QUrl::fromLocalFile(QStringLiteral("/nowhere/My Shop.v2.xcworkspace")));
    EXPECT_EQ(workspace.displayName(), QStringLiteral("My Shop.v2"));
    EXPECT_EQ(workspace.buildArguments(), QStringList({QStringLiteral("-workspace"), QStringLiteral("/nowhere/My Shop.v2.xcworkspace")}));
}

TEST(ProjectContainer, Json)
{
    const ProjectContainer container(QUrl::fromLocalFile(QStringLiteral("/nowhere/a b#c.xcworkspace")));
    const json written = container;
    // Compares exact bytes: keys in alphabetical order, slashes escaped as \/, the space as %20
    // and # as %23. An unescaped # would start the URL's fragment and cut the path short.
    EXPECT_EQ(platform::writeJson(written), QByteArray(R"({"kind":"workspace","url":"file:\/\/\/nowhere\/a%20b%23c.xcworkspace"})"));
    EXPECT_EQ(written.get<ProjectContainer>(), container);

    // Reading keeps what was written, without resolving or checking it.
    const auto read = json::parse(R"({"url":"file:///x/../y.txt","kind":"project","extra":1})").get<ProjectContainer>();
    // The constructor would refuse y.txt for its extension, so reading must fill the fields
    // without going through it. The unknown key "extra" is ignored.
    EXPECT_EQ(read.url, QUrl(QStringLiteral("file:///x/../y.txt")));
    EXPECT_EQ(read.kind, ProjectContainer::Kind::project);

    // The texts must stay well-formed JSON. A syntax error also throws a json::exception, and the
    // case would then pass without reaching the reader of ProjectContainer.
    for (const char *text : {R"({"url":"file:///a.xcodeproj","kind":"Project"})", R"({"url":"file:///a.xcodeproj","kind":"folder"})",
                             R"({"url":"file:///a.xcodeproj"})", R"({"kind":"project"})", R"({"url":7,"kind":"project"})",
                             R"({"url":"","kind":"project"})"}) {
        EXPECT_THROW(json::parse(text).get<ProjectContainer>(), json::exception) << text;
    }
    EXPECT_EQ(projectContainerKindFromString(QStringLiteral("workspace")), ProjectContainer::Kind::workspace);
    EXPECT_EQ(projectContainerKindFromString(QStringLiteral("Workspace")), std::nullopt);
}

TEST(AppTarget, IdentityFromTheResolvedProjectPath)
{
    ProjectFolder folder;
    const AppTarget throughLink(QStringLiteral("T1"), folder.location(QStringLiteral("alias/./A.xcodeproj")), QStringLiteral("App"),
                                QString::fromLatin1(applicationProductType), {QStringLiteral("Debug")});
    EXPECT_EQ(throughLink.projectURL, QUrl::fromLocalFile(folder.path(QStringLiteral("A.xcodeproj"))));
    // The id is the resolved path, a # and the identifier, so appending "#T1" to the file name
    // gives the expected text.
    EXPECT_EQ(throughLink.id(), folder.path(QStringLiteral("A.xcodeproj#T1")));

    // Read back unresolved, the identity is still made from the resolved path.
    AppTarget unresolved = throughLink;
    // Assigning the field bypasses the constructor, which would have resolved the link. id() has
    // to resolve L.xcodeproj to A.xcodeproj itself for the two ids to agree.
    unresolved.projectURL = folder.location(QStringLiteral("L.xcodeproj"));
    EXPECT_EQ(unresolved.id(), throughLink.id());

    AppTarget other = throughLink;
    other.projectURL = QUrl::fromLocalFile(folder.path(QStringLiteral("B.xcodeproj")));
    EXPECT_NE(other.id(), throughLink.id());

    // A # inside the path is kept as it is, so an id can hold more than one. Here the first #
    // belongs to the path and the last one separates the identifier T1.
    const AppTarget hashInPath(QStringLiteral("T1"), QUrl::fromLocalFile(QStringLiteral("/nowhere/a#b.xcodeproj")), QStringLiteral("App"),
                               QStringLiteral("com.apple.product-type.framework"), {});
    EXPECT_EQ(hashInPath.id(), QStringLiteral("/nowhere/a#b.xcodeproj#T1"));
    EXPECT_TRUE(throughLink.isApplication());
    EXPECT_FALSE(hashInPath.isApplication());
}

TEST(AppTarget, Json)
{
    const AppTarget target(QStringLiteral("ABC123"), QUrl::fromLocalFile(QStringLiteral("/nowhere/App.xcodeproj")), QStringLiteral("App"),
                           QString::fromLatin1(applicationProductType), {QStringLiteral("Debug"), QStringLiteral("Release")});
    const json written = target;
    // The five keys are those named in the loop below. The id is derived from them and is not
    // written.
    EXPECT_EQ(written.size(), 5u);
    EXPECT_EQ(written.at("projectURL"), "file:///nowhere/App.xcodeproj");
    EXPECT_EQ(written.get<AppTarget>(), target);

    for (const char *key : {"identifier", "projectURL", "name", "productType", "configurations"}) {
        // A fresh copy per round leaves exactly one key missing, so each key is proven to be
        // required on its own.
        json missing = written;
        missing.erase(key);
        EXPECT_THROW(missing.get<AppTarget>(), json::exception) << key;
    }
    json mistyped = written;
    mistyped["configurations"] = json::array({"Debug", 1});
    EXPECT_THROW(mistyped.get<AppTarget>(), json::exception);
}

TEST(AppScheme, Runnable)
{
    struct Case {
        AppScheme scheme;
        bool runnable;
    };
    // A scheme can run with exactly one runnable target and no unsupported reason. One target with
    // a reason fails, and so do two targets or none without a reason.
    const Case cases[] = {
        {scheme(QStringLiteral("one"), {QStringLiteral("/p#T1")}), true},
        {scheme(QStringLiteral("reason"), {QStringLiteral("/p#T1")}, {QStringLiteral("Not supported.")}), false},
        {scheme(QStringLiteral("two"), {QStringLiteral("/p#T1"), QStringLiteral("/p#T2")}), false},
        {scheme(QStringLiteral("none"), {}), false},
    };
    for (const Case &c : cases) EXPECT_EQ(c.scheme.isRunnable(), c.runnable) << c.scheme.id.toStdString();
}

TEST(AppScheme, EnvironmentOrderDoesNotMatter)
{
    AppScheme first = fullScheme();
    AppScheme second = fullScheme();
    // Clearing first drops the entries A and B that fullScheme() put in, so both schemes hold
    // nothing but Z=1 and A=2, inserted in opposite order.
    first.environment.clear();
    first.environment.insert(QStringLiteral("Z"), QStringLiteral("1"));
    first.environment.insert(QStringLiteral("A"), QStringLiteral("2"));
    second.environment.clear();
    second.environment.insert(QStringLiteral("A"), QStringLiteral("2"));
    second.environment.insert(QStringLiteral("Z"), QStringLiteral("1"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));
    // Inserting an existing key replaces its value: A goes from 2 to 3, and that single value must
    // make the schemes unequal.
    second.environment.insert(QStringLiteral("A"), QStringLiteral("3"));
    EXPECT_NE(first, second);
}

TEST(AppScheme, Json)
{
    const AppScheme full = fullScheme();
    const json written = full;
    EXPECT_EQ(written.size(), 10u);
    EXPECT_EQ(written.at("environment"), json({{"A", "1"}, {"B", ""}}));
    EXPECT_EQ(written.get<AppScheme>(), full);

    AppScheme generated = full;
    // An empty optional is left out of the JSON instead of being written as null, as the two
    // contains() checks show.
    generated.sourceURL.reset();
    generated.runConfiguration.reset();
    generated.isGenerated = true;
    const json writtenGenerated = generated;
    EXPECT_FALSE(writtenGenerated.contains("sourceURL"));
    EXPECT_FALSE(writtenGenerated.contains("runConfiguration"));
    EXPECT_EQ(writtenGenerated.get<AppScheme>(), generated);

    json nulls = writtenGenerated;
    // Reading is more lenient than writing: an explicit null counts the same as a missing key for
    // the two optional fields.
    nulls["sourceURL"] = nullptr;
    nulls["runConfiguration"] = nullptr;
    EXPECT_EQ(nulls.get<AppScheme>(), generated);

    json badEnvironment = written;
    badEnvironment["environment"] = json({{"A", 1}});
    EXPECT_THROW(badEnvironment.get<AppScheme>(), json::exception);
    json badFlag = written;
    // A number is not converted to a flag, so 0 is refused and not read as false.
    badFlag["isGenerated"] = 0;
    EXPECT_THROW(badFlag.get<AppScheme>(), json::exception);
    json missing = written;
    // The list is empty in this scheme, yet its key is still required. A missing list is an error,
    // not an empty list.
    missing.erase("unsupportedReasons");
    EXPECT_THROW(missing.get<AppScheme>(), json::exception);
}

TEST(ProjectInspection, SchemesForATarget)
{
    ProjectFolder folder;
    // The target is created through the link L.xcodeproj, while the schemes name it by the path of
    // A.xcodeproj. They match because both lead to the same resolved id.
    const AppTarget target(QStringLiteral("T1"), folder.location(QStringLiteral("L.xcodeproj")), QStringLiteral("App"),
                           QString::fromLatin1(applicationProductType), {});
    const AppTarget unnamed(QStringLiteral("T9"), folder.location(QStringLiteral("A.xcodeproj")), QStringLiteral("Other"),
                            QString::fromLatin1(applicationProductType), {});
    const QString id = folder.path(QStringLiteral("A.xcodeproj#T1"));

    ProjectInspection inspection;
    inspection.container = ProjectContainer(folder.location(QStringLiteral("A.xcodeproj")));
    inspection.targets = {target, unnamed};
    // s2 has the same identifier T1 under another project path and must not match. s3 lists the id
    // twice but may appear once in the result, and its unsupported reason does not exclude it: the
    // search looks at target ids, not at isRunnable().
    inspection.schemes = {scheme(QStringLiteral("s1"), {id}), scheme(QStringLiteral("s2"), {QStringLiteral("/elsewhere#T1")}),
                          scheme(QStringLiteral("s3"), {QStringLiteral("x"), id, id}, {QStringLiteral("Not supported.")})};

    QStringList found;
    for (const AppScheme &s : inspection.schemesFor(target)) found << s.id;
    EXPECT_EQ(found, QStringList({QStringLiteral("s1"), QStringLiteral("s3")}));
    // No scheme lists the id ending in #T9, so the result is an empty list and not an error.
    EXPECT_TRUE(inspection.schemesFor(unnamed).isEmpty());
}

TEST(ProjectInspection, Json)
{
    ProjectInspection inspection;
    inspection.container = ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/nowhere/App.xcodeproj")));
    inspection.targets = {AppTarget(QStringLiteral("T1"), QUrl::fromLocalFile(QStringLiteral("/nowhere/App.xcodeproj")), QStringLiteral("App"),
                                    QString::fromLatin1(applicationProductType), {QStringLiteral("Debug")})};
    inspection.schemes = {fullScheme()};
    inspection.issues = {QStringLiteral("The scheme Other could not be read.")};

    const json written = inspection;
    EXPECT_EQ(written.size(), 4u);
    const auto read = written.get<ProjectInspection>();
    EXPECT_EQ(read.container, inspection.container);
    EXPECT_EQ(read.targets, inspection.targets);
    EXPECT_EQ(read.schemes, inspection.schemes);
    EXPECT_EQ(read.issues, inspection.issues);

    json broken = written;
    // One unreadable scheme makes the whole inspection fail to read. It is not skipped or turned
    // into an entry in issues.
    broken["schemes"][0].erase("name");
    EXPECT_THROW(broken.get<ProjectInspection>(), json::exception);
    json notList = written;
    notList["targets"] = json::object();
    EXPECT_THROW(notList.get<ProjectInspection>(), json::exception);
}
