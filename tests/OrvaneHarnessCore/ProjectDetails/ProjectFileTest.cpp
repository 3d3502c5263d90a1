/*
 * Writes small project files into a scratch folder, runs the project reader on them and compares
 * the targets, package rows and error texts that come back. read() wraps a list of objects in a
 * complete property list, while failure() writes raw bytes and returns the text of the error shown
 * to the user. Both overwrite the same project.pbxproj, so a call sees only the content written
 * last. The two tests at the end need no files: they hand requirement dictionaries and commented
 * text straight to the reader's static functions.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "Platform/UserError.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;

namespace {

using project_details_testing::S;

// GoogleTest builds a new fixture object for each test, so project files are not shared through
// m_scratch between tests.
class ProjectFileTest : public ::testing::Test {
protected:
    // The reader is given the .xcodeproj folder and finds the project file inside it.
    QString project() const { return m_scratch(QStringLiteral("W/App.xcodeproj")); }
    // Package rows report this inner file, not the folder, as their projectPath.
    QString projectFile() const { return project() + QStringLiteral("/project.pbxproj"); }

    // The objects text goes inside the dictionary's braces, so each entry needs its own closing
    // semicolon. With the default root, one of the entries has to be called ROOT.
    ProjectDetailsReader::ProjectContents read(const QByteArray &objects, const QByteArray &root = "ROOT")
    {
        m_scratch.write(QStringLiteral("W/App.xcodeproj/project.pbxproj"),
                        "// !$*UTF8*$!\n{\n\tobjectVersion = 77;\n\tobjects = {\n" + objects + "\n\t};\n\trootObject = " + root + ";\n}\n");
        return ProjectDetailsReader::readProject(project());
    }

    // Only UserError is caught. An exception of another type leaves the function and fails the
    // test instead of being compared as text.
    QString failure(const QByteArray &bytes)
    {
        m_scratch.write(QStringLiteral("W/App.xcodeproj/project.pbxproj"), bytes);
        try {
            // The contents are dropped on purpose, since only a thrown error matters here.
            ProjectDetailsReader::readProject(project());
        } catch (const platform::UserError &error) {
            return error.userText();
        }
        // A marker instead of an empty string, so that bytes accepted by mistake give a readable
        // mismatch.
        return QStringLiteral("<no error>");
    }

    Scratch m_scratch;
};

TEST_F(ProjectFileTest, TargetsAndPackageRows)
{
    // The project holds six package references and gives four rows: R5 has an isa that is not read
    // as a package, and NOPE names no object. P5 has no package, so its product Lost appears in no
    // row. P1 and P3 both stand for the product Kit of the same package, used by different
    // targets.
    const auto contents = read(
        "ROOT = {isa = PBXProject; buildConfigurationList = PL; targets = (T1, T2, T3, MISSING); packageReferences = (ABCDEF01, R2, ABCDEF03, R4, R5, NOPE);};\n"
        "PL = {buildConfigurations = (PC);}; PC = {name = Release; buildSettings = {SDKROOT = iphoneos; IPHONEOS_DEPLOYMENT_TARGET = 17.0;};};\n"
        "T1 = {name = Beta; productType = \"com.apple.product-type.application\"; packageProductDependencies = (P1, P2, P4);};\n"
        "T2 = {name = Alpha; buildConfigurationList = TL; packageProductDependencies = (P1, P3, P5, P6);};\n"
        "TL = {buildConfigurations = (TC);}; TC = {name = Release; buildSettings = {PRODUCT_NAME = x;};};\n"
        "T3 = {productType = aggregate; packageProductDependencies = (P7);};\n"
        "P1 = {package = ABCDEF01; productName = Kit;}; P2 = {package = ABCDEF01; productName = KitUI;}; P3 = {package = ABCDEF01; productName = Kit;};\n"
        "P4 = {package = R2;}; P5 = {productName = Lost;}; P6 = {package = ABCDEF03; productName = Tool;}; P7 = {package = R4; productName = Nameless;};\n"
        "ABCDEF01 /* XCRemoteSwiftPackageReference \"KitPackage\" */ = {isa = XCRemoteSwiftPackageReference; repositoryURL = \"https://github.com/org/Kit.git\";"
        " requirement = {kind = upToNextMajorVersion; minimumVersion = 1.2.0;};};\n"
        "R2 = {isa = XCRemoteSwiftPackageReference; repositoryURL = \"git@github.com:org/Other.git\"; requirement = {kind = branch;};};\n"
        "ABCDEF03 /* XCLocalSwiftPackageReference \"Tools\" */ = {isa = XCLocalSwiftPackageReference; relativePath = ../Packages/Tools;};\n"
        "R4 = {isa = XCLocalSwiftPackageReference;};\n"
        "R5 = {isa = XCSwiftPackageRegistryReference; identifier = x;};\n");
    ASSERT_EQ(contents.targets.size(), 2); // the target without a name and the missing one are not listed
    // Targets keep the order of the project's list, so Beta stays ahead of Alpha.
    EXPECT_EQ(contents.targets[0].name, S("Beta"));
    EXPECT_EQ(contents.targets[0].product, S("Application"));
    EXPECT_TRUE(contents.targets[0].platforms.isEmpty()); // no configurations
    EXPECT_EQ(contents.targets[1].name, S("Alpha"));
    // Alpha has no productType at all, and that is shown as Aggregate.
    EXPECT_EQ(contents.targets[1].product, S("Aggregate"));
    // Alpha's own configuration TC sets only PRODUCT_NAME. The platform and 17.0 therefore come
    // from the project's configuration PC, reached through PL.
    EXPECT_EQ(contents.targets[1].platforms, (QList<PlatformDeployment>{{S("iOS"), S("17.0"), std::nullopt, true}}));
    // value(0) gives a default object when the list is empty, so a missing configuration fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(contents.targets[1].configurations.value(0).objectID, S("TC"));
    EXPECT_EQ(contents.targets[1].projectConfigurations.value(0).objectID, S("PC"));
    // The rows follow the order of packageReferences: ABCDEF01, R2, ABCDEF03, R4.
    ASSERT_EQ(contents.dependencies.size(), 4);

    ProjectDependency kit;
    kit.id = S("spm:kit");
    // The name comes from the comment after the object's id, while the identity comes from the
    // address: Kit.git gives kit, not kitpackage.
    kit.name = S("KitPackage");
    kit.identity = S("kit");
    kit.rule = PackageRule::upToNextMajor(V("1.2.0"));
    kit.location = S("https://github.com/org/Kit.git");
    // Kit is listed once although P1 and P3 both name it.
    kit.products = {S("Kit"), S("KitUI")};
    // Users are sorted by name, unlike the target list: T1 is Beta and comes first in the project,
    // yet Alpha leads here.
    kit.usedBy = {S("Alpha"), S("Beta")};
    kit.objectID = S("ABCDEF01");
    kit.projectPath = projectFile();
    EXPECT_EQ(contents.dependencies[0], kit);

    // Copying the previous row carries projectPath over. Each field that differs has to be set
    // again, or the old value stays in the expectation.
    ProjectDependency other = kit;
    other.id = S("spm:other");
    // R2 has no comment to take a name from, so the name falls back to the identity.
    other.name = S("other");
    other.identity = S("other");
    // A branch requirement without a branch keeps its kind, with an empty name.
    other.rule = PackageRule::branch(QString());
    other.location = S("git@github.com:org/Other.git");
    // P4 has no productName, so the id of the package it points to stands in for it.
    other.products = {S("R2")};
    other.usedBy = {S("Beta")};
    other.objectID = S("R2");
    EXPECT_EQ(contents.dependencies[1], other);

    ProjectDependency tools = kit;
    tools.id = S("spm:tools");
    tools.name = S("Tools");
    tools.identity = S("tools");
    // The relative path is kept as written, not resolved against the project folder.
    tools.rule = PackageRule::local(S("../Packages/Tools"));
    tools.location = S("../Packages/Tools");
    tools.products = {S("Tool")};
    tools.usedBy = {S("Alpha")};
    tools.objectID = S("ABCDEF03");
    EXPECT_EQ(contents.dependencies[2], tools);

    // R4 has no relativePath. Name, rule and location all fall back to the word Local, and the
    // identity to its lower-case form.
    ProjectDependency local = tools;
    local.id = S("spm:local");
    local.name = S("Local");
    local.identity = S("local");
    local.rule = PackageRule::local(S("Local"));
    local.location = S("Local");
    local.products = {S("Nameless")};
    // T3 is missing from the target list but still counts as a user of its package, under an empty
    // name.
    local.usedBy = {QString()}; // a target without a name
    local.objectID = S("R4");
    EXPECT_EQ(contents.dependencies[3], local);
}

// Xcode's comment on a local package reference repeats its path; the package's own manifest names it.
TEST_F(ProjectFileTest, LocalPackagesAreNamedByTheirManifests)
{
    // Shared start of the manifests below. The one that is not UTF-8 goes without it.
    const QByteArray header = "// swift-tools-version:5.9\nimport PackageDescription\n\n";
    // The name only labels a failed check. Expected is the package name the row must show.
    struct Case {
        const char *name;
        QByteArray relativePath;
        QMap<QString, QByteArray> files; // below W
        const char *expected;
    };
    // A manifest's name counts only when it is a string literal in the real Package call.
    // Commented-out code, text inside a string and the name of a .package dependency must not win,
    // so shared-models gives SharedModels. Where no such name can be read, the last folder of the
    // path is used: the Computed manifest passes a variable, so the row says Computed and not
    // Other. The lone byte E9 in the Latin case is not valid UTF-8, which makes that manifest
    // unusable as a whole.
    const QList<Case> cases{
        {"the manifest's name", "Sources/HAModels",
         {{S("Sources/HAModels/Package.swift"), header + "let package = Package(\n    name: \"HAModels\",\n    products: []\n)\n"}}, "HAModels"},
        {"a name unlike the folder's", "Sources/shared-models",
         {{S("Sources/shared-models/Package.swift"),
           header + "// let package = Package(name: \"Commented\")\nlet s = \"Package(name: \\\"InAString\\\")\"\n"
                    "let package = Package(\n    name: \"SharedModels\",\n    dependencies: [.package(name: \"Dep\", path: \"../Dep\")]\n)\n"}},
         "SharedModels"},
        {"only a versioned manifest", "Sources/Versioned",
         {{S("Sources/Versioned/Package@swift-5.9.swift"), header + "let package = Package(name: \"VersionedKit\")\n"}}, "VersionedKit"},
        {"no manifest", "Sources/NoManifest", {}, "NoManifest"},
        {"a name that is no literal", "Sources/Computed",
         {{S("Sources/Computed/Package.swift"), header + "let name = \"Other\"\nlet package = Package(name: name)\n"}}, "Computed"},
        {"a manifest that is not UTF-8", "Sources/Latin", {{S("Sources/Latin/Package.swift"), "let package = Package(name: \"Caf\xe9\")\n"}},
         "Latin"},
        {"a folder above the project", "../Outside/Kit", {{S("../Outside/Kit/Package.swift"), header + "Package(name: \"OutsideKit\")"}}, "OutsideKit"},
    };
    for (const Case &c : cases) {
        // The cases share one fixture, so manifests of the case before must go first. This removes
        // the folder itself too, which is why it is made again on the next line.
        QDir(m_scratch.path()).removeRecursively();
        QDir().mkpath(m_scratch.path());
        // Keys are relative to W, the folder holding the project. "../Outside/Kit" therefore ends
        // up beside W, where the reader must look for it.
        for (auto file = c.files.cbegin(); file != c.files.cend(); ++file) m_scratch.write(S("W/") + file.key(), file.value());
        // The comment holds the whole path. Were it used as the name, the first case would show
        // Sources/HAModels instead of HAModels.
        const auto contents = read("ROOT = {isa = PBXProject; packageReferences = (ABCDEF03);};\n"
                                   "ABCDEF03 /* XCLocalSwiftPackageReference \"" + c.relativePath + "\" */ = {isa = XCLocalSwiftPackageReference; relativePath = \""
                                   + c.relativePath + "\";};\n");
        ASSERT_EQ(contents.dependencies.size(), 1) << c.name;
        EXPECT_EQ(contents.dependencies[0].name, QString::fromUtf8(c.expected)) << c.name;
        // The manifest changes only the displayed name; the rule keeps the path from the project
        // file.
        EXPECT_EQ(contents.dependencies[0].rule, PackageRule::local(QString::fromUtf8(c.relativePath))) << c.name;
    }
}

TEST_F(ProjectFileTest, WithoutPackageReferencesTargetsAreStillRead)
{
    // ROOT has no isa here and T1 has nothing but a name, and both are still accepted.
    const auto contents = read("ROOT = {targets = (T1);}; T1 = {name = App;};");
    EXPECT_EQ(contents.targets.size(), 1);
    EXPECT_TRUE(contents.dependencies.isEmpty());
}

TEST_F(ProjectFileTest, UnusableFilesFailWithTheirReason)
{
    // One text covers files that parse, or nearly do, but do not have the expected shape.
    const QString unsupported = S("Unsupported project metadata");
    // In turn: a root id that names no object, an object that is an array, objects as an array, a
    // root id that is an array, an outer value that is an array, and a byte that is not UTF-8.
    EXPECT_EQ(failure("{objects = {ROOT = {isa = PBXProject;};}; rootObject = OTHER;}"), unsupported);
    EXPECT_EQ(failure("{objects = {ROOT = {isa = PBXProject;}; X = (); }; rootObject = ROOT;}"), unsupported);
    EXPECT_EQ(failure("{objects = (); rootObject = ROOT;}"), unsupported);
    EXPECT_EQ(failure("{objects = {ROOT = {isa = PBXProject;};}; rootObject = (ROOT);}"), unsupported);
    EXPECT_EQ(failure("(a, b)"), unsupported);
    EXPECT_EQ(failure("{objects = {ROOT = {name = \"caf\xe9\";};}; rootObject = ROOT;}"), unsupported);
    // The last brace is missing. This is a syntax error, so the message gives a line, which is 1
    // because the text has no line feed.
    EXPECT_EQ(failure("{objects = {ROOT = {isa = PBXProject;};}; rootObject = ROOT;"), S("The project file is not a valid property list (line 1)."));
    // The prefix marks a binary property list, and the bytes after it do not form one. The text
    // differs from that of the old-style syntax error.
    EXPECT_EQ(failure("bplist00\x01\x02"), S("The data couldn’t be read because it isn’t in the correct format."));
    // The calls above left a file behind, so it has to go first. failure() cannot be used for this
    // check because it would write the file again.
    QFile::remove(projectFile());
    try {
        ProjectDetailsReader::readProject(project());
        // Without this the test would pass when no error is thrown.
        ADD_FAILURE() << "a missing file reads";
    } catch (const platform::UserError &error) {
        EXPECT_EQ(error.userText(), S("Could not read “project.pbxproj”: No such file or directory."));
    }
}

TEST_F(ProjectFileTest, XmlProjectFilesAreReadLikeTextOnes)
{
    // In XML the values carry types: integers, a real and a boolean stand where the old-style
    // format has only text. The boolean ENABLE_X and the nested attributes must not make the file
    // unreadable.
    m_scratch.write(QStringLiteral("W/App.xcodeproj/project.pbxproj"),
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                    "<key>objectVersion</key><integer>56</integer><key>rootObject</key><string>ROOT</string>"
                    "<key>objects</key><dict>"
                    "<key>ROOT</key><dict><key>targets</key><array><string>T1</string></array>"
                    "<key>packageReferences</key><array><string>R1</string></array>"
                    "<key>attributes</key><dict><key>LastUpgradeCheck</key><integer>1520</integer></dict></dict>"
                    "<key>T1</key><dict><key>name</key><string>App</string><key>buildConfigurationList</key><string>L</string></dict>"
                    "<key>L</key><dict><key>buildConfigurations</key><array><string>C</string></array></dict>"
                    "<key>C</key><dict><key>name</key><string>Release</string><key>buildSettings</key><dict>"
                    "<key>CURRENT_PROJECT_VERSION</key><integer>7</integer><key>MARKETING_VERSION</key><real>1.5</real>"
                    "<key>ENABLE_X</key><true/></dict></dict>"
                    "<key>R1</key><dict><key>isa</key><string>XCRemoteSwiftPackageReference</string>"
                    "<key>repositoryURL</key><string>https://example.com/Kit.git</string>"
                    "<key>requirement</key><dict><key>kind</key><string>exactVersion</string><key>version</key><integer>2</integer></dict></dict>"
                    "</dict></dict></plist>\n");
    const auto contents = ProjectDetailsReader::readProject(project());
    ASSERT_EQ(contents.targets.size(), 1);
    // The integer 7 and the real 1.5 come out as the same text an old-style file would hold.
    EXPECT_EQ(contents.targets[0].buildNumber, S("7"));
    EXPECT_EQ(contents.targets[0].marketingVersion, S("1.5"));
    ASSERT_EQ(contents.dependencies.size(), 1);
    // The version is the integer 2, which is completed to 2.0.0.
    EXPECT_EQ(contents.dependencies[0].rule, PackageRule::exact(V("2.0.0")));
    // LastUpgradeCheck 1520 is shown as Xcode 15.2.
    EXPECT_EQ(ProjectDetailsReader::projectFormat(project()), S("object version 56 \u00B7 upgraded for Xcode 15.2"));
}

TEST(PackageRequirement, KindsAndTheirFallbacks)
{
    struct Case {
        const char *requirement; // old-style text, or empty for none
        PackageRule rule;
    };
    // A known kind whose version is absent or does not parse becomes unknown, labelled with the
    // kind in words, so "latest" gives Exact. Branch and revision keep their kind and get an empty
    // text instead. A kind that is not known is shown as written, and one that is missing or not a
    // string is shown as Custom.
    const Case cases[] = {
        {"{kind = exactVersion; version = 1.2.3;}", PackageRule::exact(V("1.2.3"))},
        {"{kind = exactVersion; version = 2;}", PackageRule::exact(V("2.0.0"))},
        {"{kind = exactVersion; version = latest;}", PackageRule::unknown(S("Exact"))},
        {"{kind = upToNextMajorVersion; minimumVersion = 1.2.0;}", PackageRule::upToNextMajor(V("1.2.0"))},
        {"{kind = upToNextMajorVersion; minimumVersion = one;}", PackageRule::unknown(S("Up to next major"))},
        {"{kind = upToNextMinorVersion; minimumVersion = 1.2.0;}", PackageRule::upToNextMinor(V("1.2.0"))},
        {"{kind = upToNextMinorVersion;}", PackageRule::unknown(S("Up to next minor"))},
        {"{kind = versionRange; minimumVersion = 1.0.0; maximumVersion = 2.0.0;}", PackageRule::range(V("1.0.0"), V("2.0.0"))},
        {"{kind = versionRange; minimumVersion = 1.0.0;}", PackageRule::unknown(S("Version range"))},
        {"{kind = branch; branch = main;}", PackageRule::branch(S("main"))},
        {"{kind = branch;}", PackageRule::branch(QString())},
        {"{kind = revision; revision = abc123;}", PackageRule::revision(S("abc123"))},
        {"{kind = revision; revision = (x);}", PackageRule::revision(QString())},
        {"{kind = somethingNew;}", PackageRule::unknown(S("somethingNew"))},
        {"{kind = (x);}", PackageRule::unknown(S("Custom"))},
        {"{}", PackageRule::unknown(S("Custom"))},
        {"", PackageRule::unknown(S("No requirement"))},
    };
    for (const Case &c : cases) {
        // An empty text stands for a missing requirement and is passed as a null pointer. "{}" is
        // parsed and passed as an empty dictionary, and the two give different labels.
        const OpenStepValue value = *c.requirement ? parseOpenStepPlist(c.requirement) : OpenStepValue();
        EXPECT_EQ(ProjectDetailsReader::packageRule(*c.requirement ? &value : nullptr), c.rule) << c.requirement;
    }
}

TEST(PackageNames, ComeFromTheCommentsOfTheText)
{
    // An id needs at least 8 hexadecimal digits, so the one with 7 is skipped, as is XYZ12345,
    // where only five digits stand before the comment. Entries with an empty name, another kind of
    // reference or an unclosed quote give nothing either.
    const QByteArray text =
        "\t\tAB12CD34 /* XCRemoteSwiftPackageReference \"swift-log\" */ = {\n"
        "\t\tpackage = 0123456789ABCDEF0123456789ABCDEF /* XCLocalSwiftPackageReference \"Tools Ü\" */;\n"
        "\t\tAB12CD34 /* XCRemoteSwiftPackageReference \"Renamed\" */,\n"
        "\t\tXYZ12345 /* XCRemoteSwiftPackageReference \"not hex\" */\n"
        "\t\t1234567 /* XCRemoteSwiftPackageReference \"too short\" */\n"
        "\t\tFFFFFFFF /* XCRemoteSwiftPackageReference \"\" */\n"
        "\t\tEEEEEEEE /* XCRegistrySwiftPackageReference \"other kind\" */\n"
        "\t\t0123456789ABCDEF0123456789ABCDEF0 /* XCRemoteSwiftPackageReference \"thirty-three\" */\n"
        "\t\tDDDDDDDD /* XCLocalSwiftPackageReference \"open";
    // AB12CD34 occurs twice and the later name wins. At most 32 digits are taken, so of the id
    // with 33 the first 0 is left off.
    const QHash<QString, QString> expected{{S("AB12CD34"), S("Renamed")},
                                           {S("0123456789ABCDEF0123456789ABCDEF"), S("Tools Ü")},
                                           {S("123456789ABCDEF0123456789ABCDEF0"), S("thirty-three")}};
    EXPECT_EQ(ProjectDetailsReader::packageNames(text), expected);
}

} // namespace
