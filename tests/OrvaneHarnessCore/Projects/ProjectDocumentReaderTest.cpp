/*
 * Checks how a ProjectDocument reads a project.pbxproj: the icon name a target gets, where file
 * references lie on disk, which icon sources a target yields and which metadata is refused. Most
 * tests write a small project into the fixture's temporary folder, open it and compare the answer.
 * Ids such as "T", "RES" and "CAT" are free names that tie the written objects together. The
 * location tests need no files behind the references, while the icon tests make real catalog
 * folders, because icon sources are found by looking at the disk.
 */
#include "IconFixture.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectDocument.h"
#include "Platform/HarnessError.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using namespace testing_support;
using Source = ProjectDocument::IconSource;

namespace orvane {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of the printed type. The name given to Source::composer is not printed, so two composer sources
// that differ only there look alike in a failure message.
inline void PrintTo(const ProjectDocument::IconSource &source, std::ostream *out)
{
    using Kind = ProjectDocument::IconSource::Kind;
    *out << (source.kind == Kind::composer ? "composer " : "iconSet ") << source.url.toLocalFile().toStdString();
}
} // namespace orvane

namespace {

// GoogleTest builds a new fixture object for each test, so no test sees files left by another. The
// folder and its contents are deleted with the object.
class ProjectDocumentReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test writes below an empty
        // root.
        ASSERT_TRUE(temporary.isValid());
        // Expected and actual paths are compared as text, so both have to start from the form
        // without links.
        root = QFileInfo(temporary.path()).canonicalFilePath();
    }

    QString path(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    // ASSERT_TRUE returns only from this helper. The test is marked as failed but goes on.
    void makeFolder(const QString &relative) const { ASSERT_TRUE(QDir().mkpath(path(relative))); }
    static QString cleanPath(const std::optional<QUrl> &location) { return location ? QDir::cleanPath(filePath(*location)) : QStringLiteral("<none>"); }
    static QString cleanPath(const std::optional<Source> &source) { return source ? cleanPath(source->url) : QStringLiteral("<none>"); }

    QTemporaryDir temporary;
    QString root;
};

} // namespace

TEST_F(ProjectDocumentReaderTest, TheDebugIconNameWinsAndReferencesAreSkipped)
{
    struct Case {
        const char *label;
        // Kept apart from the member list, so that a case can name an id without an object, such
        // as "MISSING", or leave an existing configuration out of the list.
        QByteArray configurations; // objects
        QByteArray members;        // of the configuration list
        QString expected;
    };
    // Debug wins at either place in the list. A value with a reference anywhere in it is passed
    // over: "Icon$(SUFFIX)" in Debug leads to "Ship" from Release. When no configuration gives a
    // plain name, the answer is "AppIcon". A configuration counts only if the list names it, so
    // the empty list ignores DebugIcon.
    const QList<Case> cases{
        {"Debug after Release", appConfiguration("R", "Release", "ReleaseIcon") + appConfiguration("D", "Debug", "DebugIcon"), "R, D",
         QStringLiteral("DebugIcon")},
        {"Debug before Release", appConfiguration("D", "Debug", "DebugIcon") + appConfiguration("R", "Release", "ReleaseIcon"), "D, R",
         QStringLiteral("DebugIcon")},
        {"Debug refers to a setting", appConfiguration("D", "Debug", "$(OTHER_ICON)") + appConfiguration("R", "Release", "ReleaseIcon"),
         "R, D", QStringLiteral("ReleaseIcon")},
        {"a reference inside the name", appConfiguration("D", "Debug", "Icon$(SUFFIX)") + appConfiguration("R", "Release", "Ship"), "D, R",
         QStringLiteral("Ship")},
        {"only references", appConfiguration("D", "Debug", "$(A)") + appConfiguration("R", "Release", "${B}"), "D, R", QStringLiteral("AppIcon")},
        {"no setting", appConfiguration("D", "Debug", "") + appConfiguration("R", "Release", ""), "D, R", QStringLiteral("AppIcon")},
        {"a member missing from the table", appConfiguration("R", "Release", "ReleaseIcon"), "MISSING, R", QStringLiteral("ReleaseIcon")},
        {"an empty list", appConfiguration("D", "Debug", "DebugIcon"), "", QStringLiteral("AppIcon")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The label doubles as the folder name, which gives each case a project of its own.
        const QString folder = path(QString::fromLatin1(c.label));
        const QString project = writeIconProject(folder, QStringLiteral("App"), appTarget("T", "", c.members) + c.configurations + group("MAIN", ""));
        const ProjectDocument document(QUrl::fromLocalFile(project));
        // The pointer is dereferenced below, so a missing target has to end the test here instead
        // of crashing it.
        const OpenStepValue *target = document.objects().value(QStringLiteral("T"));
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(document.appIconName(*target), c.expected);
    }

    // A target without a configuration list.
    const QString project = writeIconProject(path(QStringLiteral("bare")), QStringLiteral("App"),
                                             "\t\tT = {isa = PBXNativeTarget; name = T; };\n" + group("MAIN", ""));
    const ProjectDocument document(QUrl::fromLocalFile(project));
    EXPECT_EQ(document.appIconName(*document.objects().value(QStringLiteral("T"))), QStringLiteral("AppIcon"));
}

TEST_F(ProjectDocumentReaderTest, TheChosenIconNamePicksItsIconSet)
{
    // All three sets exist, so the result shows which name was chosen and not just which folder
    // was there.
    for (const char *name : {"AppIcon", "DebugIcon", "ReleaseIcon"})
        makeFolder(QStringLiteral("Assets.xcassets/%1.appiconset").arg(QString::fromLatin1(name)));
    const QString project = writeIconProject(root, QStringLiteral("App"),
                                             appTarget("T", "RES", "D, R") + appConfiguration("D", "Debug", "$(ICON)")
                                                 + appConfiguration("R", "Release", "ReleaseIcon") + resourcesPhase("RES", {"CAT"})
                                                 + fileReference("CAT", "Assets.xcassets") + group("MAIN", "CAT"));
    const ProjectDocument document(QUrl::fromLocalFile(project));
    // Debug holds only the reference "$(ICON)", so the name comes from Release, and the catalog is
    // then searched for ReleaseIcon.appiconset.
    EXPECT_EQ(document.iconSource(QStringLiteral("T")), Source::iconSet(fileLocation(path(QStringLiteral("Assets.xcassets/ReleaseIcon.appiconset")))));
    EXPECT_EQ(document.iconSource(QStringLiteral("NOT_A_TARGET")), std::nullopt);
}

TEST_F(ProjectDocumentReaderTest, LocatesFilesBySourceTree)
{
    // MAIN holds GAPP (folder App), which holds CAT and DEEP (folder Deep), which holds SRC.
    // LOOSE, NOTREE, NOPATH and GBUILT2 are in no group's children. GBUILT2 lies in the build
    // products, and INBUILT2 is its child.
    const QString project = writeIconProject(
        root, QStringLiteral("App"),
        group("MAIN", "GAPP, ABS, BUILT") + group("GAPP", "CAT, DEEP", "App") + group("DEEP", "SRC", "Deep")
            + fileReference("CAT", "Assets.xcassets") + fileReference("SRC", "Shared/Brand.xcassets", "SOURCE_ROOT")
            + fileReference("ABS", "/opt/Icons.xcassets", "<absolute>") + fileReference("BUILT", "App.app", "BUILT_PRODUCTS_DIR")
            + fileReference("LOOSE", "Loose.xcassets")
            + "\t\tGBUILT2 = {isa = PBXGroup; children = (INBUILT2); path = Out; sourceTree = BUILT_PRODUCTS_DIR; };\n"
            + fileReference("INBUILT2", "Inner.xcassets") + "\t\tNOTREE = {isa = PBXFileReference; path = Plain.xcassets; };\n"
            + "\t\tNOPATH = {isa = PBXFileReference; sourceTree = \"<absolute>\"; };\n");
    const ProjectDocument document(QUrl::fromLocalFile(project));
    EXPECT_EQ(document.directory(), fileLocation(root));

    // A location is put together from the parents: MAIN adds no folder, GAPP adds "App" and CAT
    // its own path, which gives App/Assets.xcassets. SRC is relative to SOURCE_ROOT, so App and
    // Deep are left out. NOTREE has neither a source tree nor a parent and starts at the source
    // root, while NOPATH has nothing to locate even though its tree is absolute.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("MAIN"), root},
        {QStringLiteral("GAPP"), path(QStringLiteral("App"))},
        {QStringLiteral("CAT"), path(QStringLiteral("App/Assets.xcassets"))},
        {QStringLiteral("SRC"), path(QStringLiteral("Shared/Brand.xcassets"))}, // whatever group holds it
        {QStringLiteral("ABS"), QStringLiteral("/opt/Icons.xcassets")},
        {QStringLiteral("BUILT"), QStringLiteral("<none>")},
        {QStringLiteral("LOOSE"), path(QStringLiteral("Loose.xcassets"))}, // no parent: the source root
        {QStringLiteral("INBUILT2"), path(QStringLiteral("Inner.xcassets"))}, // a parent without location: the source root
        {QStringLiteral("NOTREE"), path(QStringLiteral("Plain.xcassets"))},
        {QStringLiteral("NOPATH"), QStringLiteral("<none>")},
        {QStringLiteral("UNKNOWN"), QStringLiteral("<none>")},
    };
    for (const auto &[id, expected] : cases) {
        SCOPED_TRACE(id.toStdString());
        // The test creates none of these files, so the locations have to come from the metadata
        // alone.
        EXPECT_EQ(cleanPath(document.fileURL(id)), expected);
    }
}

TEST_F(ProjectDocumentReaderTest, AProjectDirPathMovesTheSourceRoot)
{
    // The catalog exists only below Sources, not beside the project, so the icon is found only if
    // the source root really moves.
    makeFolder(QStringLiteral("Sources/App/Assets.xcassets/AppIcon.appiconset"));
    const QString project = writeIconProject(path(QStringLiteral("Project")), QStringLiteral("App"),
                                             appTarget("T", "RES") + resourcesPhase("RES", {"CAT"}) + group("MAIN", "GAPP")
                                                 + group("GAPP", "CAT", "App") + fileReference("CAT", "Assets.xcassets"),
                                             "T", "projectDirPath = \"../Sources\";");
    const ProjectDocument document(QUrl::fromLocalFile(project));
    // "../Sources" is taken from the folder that holds the project: <root>/Project/../Sources
    // becomes <root>/Sources. GAPP and CAT then add App/Assets.xcassets to it.
    EXPECT_EQ(cleanPath(document.directory()), path(QStringLiteral("Sources")));
    EXPECT_EQ(cleanPath(document.iconSource(QStringLiteral("T"))), path(QStringLiteral("Sources/App/Assets.xcassets/AppIcon.appiconset")));
}

TEST_F(ProjectDocumentReaderTest, CatalogsInBuildOutputDependenciesAndOtherProjectsAreSkipped)
{
    const QStringList skipped{QStringLiteral("Pods"), QStringLiteral("build"), QStringLiteral("Build"), QStringLiteral("DerivedData"),
                              QStringLiteral("node_modules"), QStringLiteral("Nested.xcodeproj")};
    // The project's own folder also bears the skipped name, as in Pods/Vendor/A/Pods. Only names
    // met below the start of the walk, here Vendor, may be skipped; otherwise the catalog in
    // Vendor/B would be lost too.
    for (const QString &name : skipped) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = path(name);
        // The skipped folder comes first in the walk; the ordinary one after it.
        QDir().mkpath(folder + QStringLiteral("/Vendor/A/") + name + QStringLiteral("/Assets.xcassets/AppIcon.appiconset"));
        // Both catalogs hold a matching icon set, so finding the one in B shows that the one in A
        // was passed over and that the walk went on after it.
        QDir().mkpath(folder + QStringLiteral("/Vendor/B/Assets.xcassets/AppIcon.appiconset"));
        const QString project = writeIconProject(folder, QStringLiteral("App"),
                                                 appTarget("T", "RES") + resourcesPhase("RES", {"VENDOR"}) + group("MAIN", "VENDOR")
                                                     + fileReference("VENDOR", "Vendor"));
        const ProjectDocument document(QUrl::fromLocalFile(project));
        EXPECT_EQ(document.iconSource(QStringLiteral("T")),
                  Source::iconSet(fileLocation(folder + QStringLiteral("/Vendor/B/Assets.xcassets/AppIcon.appiconset"))));
    }
}

TEST_F(ProjectDocumentReaderTest, AParentLoopEnds)
{
    makeFolder(QStringLiteral("One/Two/Assets.xcassets/AppIcon.appiconset"));
    // This is where SELFCAT would lead if a loop fell back to the source root. Since the folder
    // exists, the missing icon source below comes from the loop and not from an empty disk.
    makeFolder(QStringLiteral("Assets.xcassets/AppIcon.appiconset"));
    // G1 and G2 hold each other, and G3 holds itself. CAT and SELFCAT are not in a loop
    // themselves, but their chains of parents run into one.
    const QString project = writeIconProject(root, QStringLiteral("App"),
                                             appTarget("T", "RES") + resourcesPhase("RES", {"CAT", "SELFCAT"}) + group("MAIN", "")
                                                 + group("G1", "G2, CAT", "One") + group("G2", "G1", "Two") + group("G3", "G3, SELFCAT")
                                                 + fileReference("CAT", "Assets.xcassets") + fileReference("SELFCAT", "Assets.xcassets"));
    const ProjectDocument document(QUrl::fromLocalFile(project));
    for (const char *id : {"G1", "G2", "G3", "CAT", "SELFCAT"}) {
        SCOPED_TRACE(id);
        // A loop gives no location at all, neither for the groups in it nor for the files below
        // it. A partial path made from the parents seen so far would point to a wrong folder.
        EXPECT_EQ(document.fileURL(QString::fromLatin1(id)), std::nullopt);
    }
    EXPECT_EQ(document.iconSource(QStringLiteral("T")), std::nullopt);
}

TEST_F(ProjectDocumentReaderTest, ACatalogYieldsItsTopIconSetFirst)
{
    // "A" sorts before "AppIcon.appiconset", so a plain walk by name would list the nested set
    // first. The set at the top of the catalog has to come before it all the same.
    makeFolder(QStringLiteral("Assets.xcassets/A/AppIcon.appiconset"));
    makeFolder(QStringLiteral("Assets.xcassets/AppIcon.appiconset"));
    makeFolder(QStringLiteral("Assets.xcassets/.hidden/AppIcon.appiconset"));
    const QList<Source> sources = ProjectDocument::iconSourcesAt(fileLocation(path(QStringLiteral("Assets.xcassets"))), QStringLiteral("AppIcon"));
    // Comparing the whole list checks the order and the length, so the set in ".hidden" would show
    // up as a third element.
    EXPECT_EQ(sources, (QList<Source>{Source::iconSet(fileLocation(path(QStringLiteral("Assets.xcassets/AppIcon.appiconset")))),
                                      Source::iconSet(fileLocation(path(QStringLiteral("Assets.xcassets/A/AppIcon.appiconset"))))}));
}

TEST_F(ProjectDocumentReaderTest, SynchronisedFoldersFollowTheTargetsMembership)
{
    makeFolder(QStringLiteral("Sync/Icons/AppIcon.icon"));
    makeFolder(QStringLiteral("Assets.xcassets/AppIcon.appiconset"));
    // The first argument lists the synchronised groups attached to target T, the second names the
    // target that the exception set belongs to. The rest of the project is the same in each case.
    const auto objects = [](const QByteArray &groups, const QByteArray &exceptionTarget) {
        return appTarget("T", "RES", "", groups) + resourcesPhase("RES", {"CAT"}) + group("MAIN", "CAT, SG")
            + fileReference("CAT", "Assets.xcassets")
            + "\t\tSG = {isa = PBXFileSystemSynchronizedRootGroup; path = Sync; sourceTree = \"<group>\"; exceptions = (EX); };\n"
            + "\t\tEX = {isa = PBXFileSystemSynchronizedBuildFileExceptionSet; membershipExceptions = (Icons); target = " + exceptionTarget
            + "; };\n";
    };
    // The catalog is in the resources phase in all four cases, so this is the answer whenever the
    // icon document in the synchronised folder does not belong to the target.
    const Source set = Source::iconSet(fileLocation(path(QStringLiteral("Assets.xcassets/AppIcon.appiconset"))));
    const Source composer = Source::composer(fileLocation(path(QStringLiteral("Sync/Icons/AppIcon.icon"))), QStringLiteral("AppIcon"));
    struct Case {
        const char *label;
        QByteArray groups;
        QByteArray exceptionTarget;
        Source expected;
    };
    // An exception turns the membership round, and only for the target it names. With SG attached
    // and the exception for T, Icons drops out and the set is left. With SG not attached, the same
    // exception brings Icons in. An exception for OTHER changes nothing for T, so only the
    // attachment counts.
    const QList<Case> cases{
        {"attached, the folder excluded", "SG", "T", set},
        {"not attached, the folder added", "", "T", composer},
        {"attached, no exception for this target", "SG", "OTHER", composer},
        {"not attached, no exception for this target", "", "OTHER", set},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The project file is written again for each case, while the folders on disk stay the
        // same.
        const QString project = writeIconProject(root, QStringLiteral("App"), objects(c.groups, c.exceptionTarget));
        EXPECT_EQ(ProjectDocument(QUrl::fromLocalFile(project)).iconSource(QStringLiteral("T")), c.expected);
    }
}

TEST_F(ProjectDocumentReaderTest, AFolderWalkStopsBeforeTheTwentyThousandthEntry)
{
    // 19,997 files, then "zz" and its catalog as entries 19,998 and 19,999.
    makeFolder(QStringLiteral("Big/zz/Assets.xcassets/AppIcon.appiconset"));
    for (int i = 0; i < 19997; ++i) {
        // The number is padded to five digits, giving f00000 to f19996. These names sort before
        // "zz", so in name order the catalog is reached last.
        QFile file(path(QStringLiteral("Big/f%1").arg(i, 5, 10, QLatin1Char('0'))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QUrl big = fileLocation(path(QStringLiteral("Big")));
    // The catalog is entry 19,999 and still inside the limit, so its set is found.
    EXPECT_EQ(ProjectDocument::iconSourcesInResource(big, QStringLiteral("AppIcon")).size(), 1);

    // One more file pushes the catalog to entry 20,000.
    QFile extra(path(QStringLiteral("Big/f99999")));
    // Opening for writing creates the empty file at once. "f99999" sorts after f19996 and before
    // "zz", so "zz" becomes entry 19,999 and the walk ends before it reaches the catalog.
    ASSERT_TRUE(extra.open(QIODevice::WriteOnly));
    EXPECT_TRUE(ProjectDocument::iconSourcesInResource(big, QStringLiteral("AppIcon")).isEmpty());
}

TEST_F(ProjectDocumentReaderTest, MetadataWithoutObjectsOrRootObjectIsUnsupported)
{
    // In turn: no root object, no object table, an object that is not a dictionary, a root object
    // that is a list instead of an id, and a list at the top level. Each can be read as property
    // list text but has the wrong shape.
    const QList<QByteArray> texts{"{ objects = {}; }", "{ rootObject = ROOT; }", "{ objects = { A = text; }; rootObject = ROOT; }",
                                  "{ objects = {}; rootObject = (ROOT); }", "( a, b )"};
    for (const QByteArray &text : texts) {
        SCOPED_TRACE(text.toStdString());
        writeText(path(QStringLiteral("Bad.xcodeproj/project.pbxproj")), text);
        // The constructor does the reading, so building a temporary is enough to bring out the
        // error. The message names only the last path component, so it does not depend on the
        // temporary folder.
        EXPECT_EQ(testing_support::harnessErrorText([&] { ProjectDocument(QUrl::fromLocalFile(path(QStringLiteral("Bad.xcodeproj")))); }),
                  QStringLiteral("Unsupported project metadata in Bad.xcodeproj"));
    }
    // Without "projectDirPath", or without a root object in the table, the source root is the folder.
    writeText(path(QStringLiteral("Bad.xcodeproj/project.pbxproj")), "{ objects = {}; rootObject = ROOT; }");
    // An empty table is accepted as long as both keys are there with the right types; ROOT itself
    // need not be found in it.
    EXPECT_EQ(ProjectDocument(QUrl::fromLocalFile(path(QStringLiteral("Bad.xcodeproj")))).directory(), fileLocation(root));
    // A file that can't be read fails as the file system says.
    EXPECT_THROW(ProjectDocument(QUrl::fromLocalFile(path(QStringLiteral("Missing.xcodeproj")))), platform::FileError);
}
