/*
 * Checks how ProjectDetailsReader turns the objects of an Xcode project file into build settings,
 * and those settings into what is shown of each target. The first half feeds small object tables
 * to configuration() and looks at one configuration at a time: conversion of declared values, the
 * syntax of .xcconfig files, includes, and how a base file is found through groups or anchors. The
 * second half copies whole projects into a scratch folder and compares the snapshot from read()
 * with literal rows. Throughout, a base file's settings lie under the declared ones, and files
 * outside the folder that holds the project contribute nothing.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "ProjectDetailsTestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;

namespace {

using Settings = QHash<QString, QString>;

using project_details_testing::keys;

// A project folder in a scratch folder and the object table of its configurations.
class ConfigurationTest : public ::testing::Test {
protected:
    // The project lies one level down, in Proj, so that a test can also write files outside the
    // project's folder and still stay within the scratch folder.
    QString project() const { return m_scratch(QStringLiteral("Proj/App.xcodeproj")); }
    QString projectFile() const { return project() + QStringLiteral("/project.pbxproj"); }
    void writeConfig(const QString &relative, const QByteArray &text) const { m_scratch.write(QStringLiteral("Proj/") + relative, text); }

    // Parses `objects` as the entries of one table and reads configuration `id` from it. The
    // defaults suit most rows, which call their configuration C1; the target name matters only
    // where a value contains $(TARGET_NAME).
    std::optional<BuildConfigurationSettings> read(const QByteArray &objects, const QString &id = QStringLiteral("C1"),
                                                   const QString &targetName = QStringLiteral("Core"))
    {
        // The added braces make a table of loose entries, so a test can join "C1 = ...;" and
        // further objects as plain text.
        m_objects = parseOpenStepPlist("{" + objects + "}");
        // project() is where base files are looked for, while projectFile() is the path that comes
        // back in the configuration's reference.
        return ProjectDetailsReader::configuration(id, m_objects, project(), targetName, projectFile());
    }

    // The base table of a configuration whose base file is `file`.
    Settings baseOf(const QString &file)
    {
        // F1 belongs to no group and has no sourceTree, so its path counts from the folder that
        // holds the project.
        const auto configuration = read("C1 = {name = Debug; baseConfigurationReference = F1;}; F1 = {path = \"" + file.toUtf8() + "\";};");
        // A marker key stands for "no configuration". Without it, a configuration that was not
        // read would equal an empty table, and the tests that expect Settings{} would pass for the
        // wrong reason.
        return configuration ? configuration->settings : Settings{{QStringLiteral("<none>"), QString()}};
    }

    Scratch m_scratch;
    // Filled by read() and replaced at each call, so it holds the table of the latest call.
    OpenStepValue m_objects;
};

TEST_F(ConfigurationTest, ObjectsWithoutANameAreNoConfigurations)
{
    // Four ways to have no usable name: the entry is absent, it is a list instead of a string, the
    // object is empty, or the id C1 is not in the table at all. Settings alone do not make a
    // configuration.
    EXPECT_EQ(read("C1 = {buildSettings = {A = 1;};};"), std::nullopt);
    EXPECT_EQ(read("C1 = {name = (Debug);};"), std::nullopt);
    EXPECT_EQ(read("C1 = {};"), std::nullopt);
    EXPECT_EQ(read("C2 = {name = Debug;};"), std::nullopt);
}

TEST_F(ConfigurationTest, DeclaredSettingsAndTheirConversion)
{
    // One entry per kind of value. A list of strings is joined with single blanks, so ("-a", "-b")
    // becomes "-a -b", and an empty list becomes an empty string that still counts as declared. A
    // table, or a list that contains one, has no text form and is left out.
    const auto configuration = read("C1 = {name = Release; buildSettings = {"
                                    "TEXT = \"a b\"; LIST = (\"-a\", \"-b\"); NESTED = ({x = 1;}); TABLE = {x = 1;}; EMPTY = (); };};");
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->name, QStringLiteral("Release"));
    const Settings expected{{QStringLiteral("TEXT"), QStringLiteral("a b")}, {QStringLiteral("LIST"), QStringLiteral("-a -b")},
                            {QStringLiteral("EMPTY"), QString()}};
    EXPECT_EQ(configuration->settings, expected);
    // `declared` holds just the keys that were converted, so NESTED and TABLE are missing from it
    // too. The last member, the keys of the base file, is empty because there is no base file.
    EXPECT_EQ(configuration->reference,
              (BuildConfigurationReference{QStringLiteral("C1"), projectFile(), QStringLiteral("Release"), keys({"TEXT", "LIST", "EMPTY"}), {}}));

    // Without buildSettings the configuration still exists; only its table is empty.
    const auto bare = read("C1 = {name = Debug;};");
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->settings.isEmpty());
    EXPECT_TRUE(bare->reference.declared.isEmpty());
}

TEST_F(ConfigurationTest, BaseFileCompletesTheDeclaredSettings)
{
    writeConfig(QStringLiteral("Base.xcconfig"), "PRODUCT_NAME = $(TARGET_NAME).framework\nSHARED = from base\nLINK = $(inherited) -lz\n");
    const QByteArray objects = "C1 = {name = Debug; baseConfigurationReference = F1; buildSettings = {SHARED = declared;};};"
                               "F1 = {isa = PBXFileReference; path = Base.xcconfig;};";
    const auto core = read(objects, QStringLiteral("C1"), QStringLiteral("Core"));
    ASSERT_TRUE(core);
    // SHARED keeps the declared value, and $(TARGET_NAME) becomes the name given to read(). LINK
    // keeps its "$(inherited)" as text, since neither the file nor the object has an earlier value
    // to put there.
    const Settings expected{{QStringLiteral("SHARED"), QStringLiteral("declared")},
                            {QStringLiteral("PRODUCT_NAME"), QStringLiteral("Core.framework")},
                            {QStringLiteral("LINK"), QStringLiteral("$(inherited) -lz")}};
    EXPECT_EQ(core->settings, expected);
    EXPECT_EQ(core->reference.declared, keys({"SHARED"}));
    // `based` lists what the base file defines, not what it ends up deciding: SHARED is in it
    // although the declared value won.
    EXPECT_EQ(core->reference.based, keys({"PRODUCT_NAME", "SHARED", "LINK"}));
    // The same objects and file read for another target give another value, so a result holds for
    // one target name only.
    EXPECT_EQ(read(objects, QStringLiteral("C1"), QStringLiteral("App"))->settings.value(QStringLiteral("PRODUCT_NAME")),
              QStringLiteral("App.framework"));

    // No path in the file reference, or no such object: no base.
    const auto noPath = read("C1 = {name = Debug; baseConfigurationReference = F1;}; F1 = {isa = PBXFileReference;};");
    ASSERT_TRUE(noPath);
    EXPECT_TRUE(noPath->reference.based.isEmpty());
    EXPECT_TRUE(read("C1 = {name = Debug; baseConfigurationReference = F9;};")->reference.based.isEmpty());
}

TEST_F(ConfigurationTest, LinesOfAConfigurationFile)
{
    // Each line is a small rule of its own. Lines that give no plain setting are skipped without
    // spoiling the rest: the comment, the conditional OTHER_LDFLAGS, the include without a name,
    // the text without "=" and the key that starts with a digit. REPEATED also mixes "\r\n" with
    // "\n", and the carriage return must not become part of a value.
    writeConfig(QStringLiteral("Lines.xcconfig"),
                "// a comment line\n"
                "FLAGS = -DDEBUG // note\n"
                "CUT = a//b\n"
                "QUOTED = \"with blanks\"\n"
                "QUOTE = \"\n"
                "  \tTRIMMED\t=  value  \n"
                "OTHER_LDFLAGS[sdk=iphoneos*] = -lz\n"
                "#include\n"
                "no assignment here\n"
                "9KEY = digit first\n"
                "REPEATED = first\r\n"
                "REPEATED = second\n"
                "EMPTY =\n");
    const Settings expected{{QStringLiteral("FLAGS"), QStringLiteral("-DDEBUG")},   {QStringLiteral("CUT"), QStringLiteral("a")},
                            {QStringLiteral("QUOTED"), QStringLiteral("with blanks")}, {QStringLiteral("QUOTE"), QStringLiteral("\"")},
                            {QStringLiteral("TRIMMED"), QStringLiteral("value")},       {QStringLiteral("REPEATED"), QStringLiteral("second")},
                            {QStringLiteral("EMPTY"), QString()}};
    // The whole table is compared, so a skipped line that did leave a setting behind would fail
    // here as well.
    EXPECT_EQ(baseOf(QStringLiteral("Lines.xcconfig")), expected);
}

// Configuration files read as the build tools read them, one row per rule: the row's files lie in a
// folder of their own, its base file is "Base.xcconfig" there, and `declared` is the object's own settings.
TEST_F(ConfigurationTest, ConfigurationFilesReadAsTheBuildReadsThem)
{
    // One rule and the files that show it. `expected` need not name every setting of the result,
    // so a key that must not exist has to be listed in `absent`; `issues` is compared whole.
    struct Row {
        const char *rule;
        QList<std::pair<const char *, QByteArray>> files;
        QByteArray declared;
        Settings expected; // these keys with these values
        QStringList absent;
        QStringList issues;
    };
    // Lets a row write its expected settings as plain literals; fromUtf8 turns both sides into
    // QString.
    const auto v = [](const char *key, const char *value) { return std::pair<QString, QString>(QString::fromUtf8(key), QString::fromUtf8(value)); };
    // In the row on later assignments FLAGS grows in reading order: "-a", then "-a -b" in the
    // included file, then "-a -b -c" and "-a -b -c -d" back in the first one. BELOW has nothing
    // before it, so its reference stays as text. In the row on the object's own settings PRODUCT
    // is "Core" in the file, from $(TARGET_NAME), and the declared "$(inherited).app" makes it
    // "Core.app".
    const QList<Row> rows{
        {"a closing \";\" ends the line, blanks before it too",
         {{"Base.xcconfig", "SDKROOT = macosx;\nCURRENT_PROJECT_VERSION = 7207;\nSWIFT_VERSION = 6.2 ;\nNAME = \"My App\";\nKEPT = a;b\n"}},
         {},
         {v("SDKROOT", "macosx"), v("CURRENT_PROJECT_VERSION", "7207"), v("SWIFT_VERSION", "6.2"), v("NAME", "My App"), v("KEPT", "a;b")},
         {},
         {}},
        {"\"//\" begins a comment that runs to the end of the line",
         {{"Base.xcconfig", "// a line of its own\nFLAGS = -DDEBUG // why\nCUT = a//b\nTIGHT = 1//no blank\n"}},
         {},
         {v("FLAGS", "-DDEBUG"), v("CUT", "a"), v("TIGHT", "1")},
         {},
         {}},
        {"but not inside an address",
         {{"Base.xcconfig", "FEED = https://example.com/appcast.xml // the update feed\nQUOTED_FEED = \"https://example.com/a b\";\n"}},
         {},
         {v("FEED", "https://example.com/appcast.xml"), v("QUOTED_FEED", "https://example.com/a b")},
         {},
         {}},
        {"an include is found beside the file that names it",
         {{"Base.xcconfig", "#include \"Shared/Common.xcconfig\"\n"},
          {"Shared/Common.xcconfig", "FROM = shared\n#include \"Deeper.xcconfig\"\n"},
          {"Shared/Deeper.xcconfig", "DEEPER = beside Common\n"},
          {"Deeper.xcconfig", "DEEPER = beside Base\n"}},
         {},
         {v("FROM", "shared"), v("DEEPER", "beside Common")},
         {},
         {}},
        {"an optional include that is missing says nothing",
         {{"Base.xcconfig", "#include? \"Local.xcconfig\"\nKEPT = yes\n"}},
         {},
         {v("KEPT", "yes")},
         {},
         {}},
        {"a required include that is missing is a problem of the file that names it",
         {{"Base.xcconfig", "#include \"Gone.xcconfig\"\nKEPT = yes\n"}},
         {},
         {v("KEPT", "yes")},
         {},
         {QStringLiteral("Base.xcconfig: The included file \u201cGone.xcconfig\u201d is missing.")}},
        {"an optional include that is there is read",
         {{"Base.xcconfig", "#include? \"Local.xcconfig\"\n"}, {"Local.xcconfig", "LOCAL = yes\n"}},
         {},
         {v("LOCAL", "yes")},
         {},
         {}},
        {"a conditional setting is not the plain one",
         {{"Base.xcconfig", "SWIFT_VERSION = 6.0\nSWIFT_VERSION[sdk=macosx*] = 5.0\nSWIFT_VERSION[config=Debug][arch=*] = 4.2\n"
                            "ONLY_CONDITIONAL[sdk=iphoneos*] = yes\n"}},
         {},
         {v("SWIFT_VERSION", "6.0")},
         {QStringLiteral("ONLY_CONDITIONAL")},
         {}},
        {"a later assignment wins, and \"$(inherited)\" builds on the one before it",
         {{"Base.xcconfig", "VERSION = 1\nFLAGS = -a\n#include \"Two.xcconfig\"\nFLAGS = $(inherited) -c\nFLAGS = ${inherited} -d\nBELOW = $(inherited) -x\n"},
          {"Two.xcconfig", "VERSION = 2\nFLAGS = $(inherited) -b\n"}},
         {},
         {v("VERSION", "2"), v("FLAGS", "-a -b -c -d"), v("BELOW", "$(inherited) -x")},
         {},
         {}},
        {"the object's own settings lie over the file's, and their \"$(inherited)\" is the file's value",
         {{"Base.xcconfig", "OTHER_LDFLAGS = -lz\nSDKROOT = macosx;\nPRODUCT = $(TARGET_NAME)\n"}},
         "OTHER_LDFLAGS = \"$(inherited) -lc\"; SDKROOT = iphoneos; PRODUCT = \"$(inherited).app\";",
         {v("OTHER_LDFLAGS", "-lz -lc"), v("SDKROOT", "iphoneos"), v("PRODUCT", "Core.app")},
         {},
         {}},
        {"quotes around a value are not part of it",
         {{"Base.xcconfig", "NAME = \"with blanks\"\nLONE = \"\nINNER = a \"b\" c\n"}},
         {},
         {v("NAME", "with blanks"), v("LONE", "\""), v("INNER", "a \"b\" c")},
         {},
         {}},
        {"blanks and tabs around \"=\" do not count",
         {{"Base.xcconfig", "A=1\nB   =   2\n\tC\t=\t3\t\n  D =4;\n"}},
         {},
         {v("A", "1"), v("B", "2"), v("C", "3"), v("D", "4")},
         {},
         {}},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.rule);
        // Each row gets a numbered folder, since nearly identical names such as Base.xcconfig and
        // Local.xcconfig recur and a file left by an earlier row could otherwise satisfy an
        // include that must be missing.
        const QString folder = QStringLiteral("Rows/%1/").arg(index++);
        for (const auto &[name, text] : row.files) writeConfig(folder + QString::fromUtf8(name), text);
        const auto configuration = read("C1 = {name = Debug; baseConfigurationReference = F1; buildSettings = {" + row.declared +
                                        "};}; F1 = {path = \"" + folder.toUtf8() + "Base.xcconfig\";};");
        ASSERT_TRUE(configuration);
        for (auto expected = row.expected.cbegin(); expected != row.expected.cend(); ++expected) {
            // The default "<absent>" tells a missing key from one with an empty value, which
            // value() alone would return alike.
            EXPECT_EQ(configuration->settings.value(expected.key(), QStringLiteral("<absent>")), expected.value()) << expected.key().toStdString();
        }
        for (const QString &key : row.absent) EXPECT_FALSE(configuration->settings.contains(key)) << key.toStdString();
        // Compared in every row, so a row with an empty list also proves that its files raise no
        // problem, such as the missing optional include.
        EXPECT_EQ(configuration->issues, row.issues);
    }
}

TEST_F(ConfigurationTest, IncludesCyclesDepthAndTheRoot)
{
    // A includes B, B includes A: each is read once.
    writeConfig(QStringLiteral("A.xcconfig"), "BEFORE = a\n#include \"B.xcconfig\"\nAFTER = a\n");
    // Read from A: BEFORE is "a", then B is entered. B's include of A is passed over because A is
    // already being read, and B sets BEFORE, AFTER and ONLY_B to "b". Back in A, the line after
    // the include sets AFTER to "a" again. So BEFORE ends as "b" and AFTER as "a".
    writeConfig(QStringLiteral("B.xcconfig"), "#include \"A.xcconfig\"\nBEFORE = b\nAFTER = b\nONLY_B = b\n");
    EXPECT_EQ(baseOf(QStringLiteral("A.xcconfig")),
              (Settings{{QStringLiteral("BEFORE"), QStringLiteral("b")}, {QStringLiteral("AFTER"), QStringLiteral("a")},
                        {QStringLiteral("ONLY_B"), QStringLiteral("b")}}));

    // A chain of seven files, each including the next: the seventh contributes nothing.
    for (int i = 1; i <= 7; ++i) {
        // Each file sets a key with its own number, so the keys found show how far the chain was
        // followed. Chain1 is the base file and counts as the first of the six that are read.
        QByteArray text = "LEVEL_" + QByteArray::number(i) + " = yes\n";
        if (i < 7) text += "#include \"Chain" + QByteArray::number(i + 1) + ".xcconfig\"\n";
        writeConfig(QStringLiteral("Chain%1.xcconfig").arg(i), text);
    }
    const Settings chain = baseOf(QStringLiteral("Chain1.xcconfig"));
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(chain.contains(QStringLiteral("LEVEL_%1").arg(i))) << i;
    EXPECT_FALSE(chain.contains(QStringLiteral("LEVEL_7")));

    // Outside the folder that holds the project, directly or through a link; a missing or unexpanded name.
    m_scratch.write(QStringLiteral("Outside.xcconfig"), "OUTSIDE = yes\n");
    // A link can only be created in a folder that exists.
    QDir().mkpath(m_scratch(QStringLiteral("Proj")));
    // Proj/Up points to the scratch folder itself. "Up/Outside.xcconfig" therefore looks like a
    // path inside the project's folder but resolves to the file above it, which a comparison of
    // the unresolved path would miss.
    ASSERT_TRUE(QFile::link(m_scratch.path(), m_scratch(QStringLiteral("Proj/Up"))));
    writeConfig(QStringLiteral("Leaves.xcconfig"),
                "#include \"../Outside.xcconfig\"\n#include \"Up/Outside.xcconfig\"\n#include \"$(SRCROOT)/X.xcconfig\"\n#include? \"Missing.xcconfig\"\nKEPT = yes\n");
    // None of the four includes gives a setting, and none stops the reading: KEPT comes after them
    // and is still found.
    EXPECT_EQ(baseOf(QStringLiteral("Leaves.xcconfig")), (Settings{{QStringLiteral("KEPT"), QStringLiteral("yes")}}));
    EXPECT_EQ(baseOf(QStringLiteral("../Outside.xcconfig")), Settings{});
    // Not UTF-8: nothing.
    writeConfig(QStringLiteral("Latin1.xcconfig"), "NAME = caf\xe9\n");
    // The byte E9 followed by a line end is no valid UTF-8. The file is dropped whole instead of
    // being read with a replacement character in NAME.
    EXPECT_EQ(baseOf(QStringLiteral("Latin1.xcconfig")), Settings{});
}

// A base file's reference is placed in the project's groups like any other file.
TEST_F(ConfigurationTest, BaseFilesAreFoundThroughTheirGroups)
{
    // Each file gives FOUND a different value, so the value read tells which file the reference
    // led to, and a wrong one cannot pass for the right one.
    writeConfig(QStringLiteral("Config/Nested/Deep.xcconfig"), "FOUND = deep\n");
    writeConfig(QStringLiteral("Config/Source.xcconfig"), "FOUND = source root\n");
    writeConfig(QStringLiteral("Named.xcconfig"), "FOUND = beside the project\n");
    writeConfig(QStringLiteral("Inside/Abs.xcconfig"), "FOUND = absolute inside\n");
    writeConfig(QStringLiteral("Sub/Root/Moved.xcconfig"), "FOUND = moved source root\n");
    m_scratch.write(QStringLiteral("Escaped.xcconfig"), "FOUND = outside\n");
    // The scratch folder's path is known only at run time, so the absolute reference has to be
    // built here.
    const QByteArray absolute = m_scratch(QStringLiteral("Proj/Inside/Abs.xcconfig")).toUtf8();
    // `objects` holds whatever stands beside C1, which always refers to F1. An empty `found` means
    // that the configuration is read but gets no base file.
    struct Case {
        const char *name;
        QByteArray objects;
        std::optional<QString> found;
    };
    // A file's place is built from the paths of the groups around it: Config, then Nested, then
    // Deep.xcconfig gives Config/Nested/Deep.xcconfig. A group with just a name adds nothing.
    // SOURCE_ROOT starts again from the project's folder, so the group path "Elsewhere" has no
    // effect, and with projectDirPath it starts from Sub/Root. Groups that contain each other have
    // no place to start from, and the search must end without a file instead of going round.
    const QList<Case> cases{
        {"nested groups with paths",
         "G1 = {isa = PBXGroup; children = (G2); path = Config;}; G2 = {isa = PBXGroup; children = (F1); path = Nested;};"
         "F1 = {isa = PBXFileReference; path = Deep.xcconfig; sourceTree = \"<group>\";};",
         QStringLiteral("deep")},
        {"a group without a path", "G1 = {isa = PBXGroup; children = (F1); name = Settings;}; F1 = {path = Named.xcconfig;};",
         QStringLiteral("beside the project")},
        {"a group placed at the source root",
         "G1 = {isa = PBXGroup; children = (F1); path = Config; sourceTree = SOURCE_ROOT;}; F1 = {path = Source.xcconfig; sourceTree = \"<group>\";};",
         QStringLiteral("source root")},
        {"a file placed at the source root",
         "G1 = {isa = PBXGroup; children = (F1); path = Elsewhere;}; F1 = {path = Config/Source.xcconfig; sourceTree = SOURCE_ROOT;};",
         QStringLiteral("source root")},
        {"the project's own folder path",
         "P = {isa = PBXProject; projectDirPath = Sub/Root;}; F1 = {path = Moved.xcconfig; sourceTree = SOURCE_ROOT;};",
         QStringLiteral("moved source root")},
        {"an absolute path inside the project's folder", "F1 = {path = \"" + absolute + "\"; sourceTree = \"<absolute>\";};",
         QStringLiteral("absolute inside")},
        {"a group that climbs out", "G1 = {isa = PBXGroup; children = (F1); path = ..;}; F1 = {path = Escaped.xcconfig;};", std::nullopt},
        {"a tree the tool fills in", "F1 = {path = Named.xcconfig; sourceTree = BUILT_PRODUCTS_DIR;};", std::nullopt},
        {"groups in a loop", "G1 = {isa = PBXGroup; children = (G2); path = a;}; G2 = {isa = PBXGroup; children = (G1, F1); path = b;};"
                             "F1 = {path = Named.xcconfig;};", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto configuration = read("C1 = {name = Debug; baseConfigurationReference = F1;}; " + c.objects);
        // Every case must give a configuration, even where no base file is found; the dereferences
        // below rely on it.
        ASSERT_TRUE(configuration) << c.name;
        // contains() comes first because value() returns an empty string for a missing key, which
        // would not equal std::nullopt.
        EXPECT_EQ(configuration->settings.contains(QStringLiteral("FOUND")) ? std::optional<QString>(configuration->settings.value(QStringLiteral("FOUND")))
                                                                             : std::nullopt,
                  c.found)
            << c.name;
    }
}

// Newer project files name the base file by a group or a synchronised folder and a path below it; the
// folder is placed as the group's children are, and the same root rule holds.
TEST_F(ConfigurationTest, BaseFilesNamedByAnAnchorAndARelativePath)
{
    writeConfig(QStringLiteral("Support/Config/App.xcconfig"), "FOUND = synchronised\n");
    writeConfig(QStringLiteral("Support/Config/Nested/Deep.xcconfig"), "FOUND = below the folder\n");
    writeConfig(QStringLiteral("Source.xcconfig"), "FOUND = source root\n");
    writeConfig(QStringLiteral("Referenced.xcconfig"), "FOUND = referenced\n");
    m_scratch.write(QStringLiteral("Escaped.xcconfig"), "FOUND = outside\n");
    // M holds G1, whose path is Support, and G1 holds S1, whose path is Config. S1 therefore
    // stands for Support/Config, and M, having no path, for the project's folder. F1 is in no
    // group and serves the cases that need an ordinary file reference.
    const QByteArray groups = "M = {isa = PBXGroup; children = (G1);}; G1 = {isa = PBXGroup; children = (S1); path = Support;};"
                              "S1 = {isa = PBXFileSystemSynchronizedRootGroup; path = Config; sourceTree = \"<group>\";};"
                              "F1 = {isa = PBXFileReference; path = Referenced.xcconfig;};";
    // `entries` goes inside C1 itself, unlike the objects of the groups, which are the same for
    // every case.
    struct Case {
        const char *name;
        QByteArray entries;
        std::optional<QString> found;
    };
    // Anchor S1 with App.xcconfig and anchor G1 with Config/App.xcconfig reach the same file,
    // Support/Config/App.xcconfig. "/Source.xcconfig" under M is read as Source.xcconfig in the
    // project's folder, not from the root of the disk. Anchor and relative path are needed
    // together: with either one missing or empty, or an anchor that is not a folder, there is no
    // base file.
    const QList<Case> cases{
        {"a synchronised folder in a group", "baseConfigurationReferenceAnchor = S1; baseConfigurationReferenceRelativePath = App.xcconfig;",
         QStringLiteral("synchronised")},
        {"a path into a folder of it", "baseConfigurationReferenceAnchor = S1; baseConfigurationReferenceRelativePath = Nested/Deep.xcconfig;",
         QStringLiteral("below the folder")},
        {"a group", "baseConfigurationReferenceAnchor = G1; baseConfigurationReferenceRelativePath = Config/App.xcconfig;",
         QStringLiteral("synchronised")},
        {"the main group", "baseConfigurationReferenceAnchor = M; baseConfigurationReferenceRelativePath = Source.xcconfig;", QStringLiteral("source root")},
        {"the older reference wins", "baseConfigurationReference = F1; baseConfigurationReferenceAnchor = S1; baseConfigurationReferenceRelativePath = App.xcconfig;",
         QStringLiteral("referenced")},
        {"a path that climbs out of the project's folder",
         "baseConfigurationReferenceAnchor = M; baseConfigurationReferenceRelativePath = \"../Escaped.xcconfig\";", std::nullopt},
        {"an absolute path stays below the anchor",
         "baseConfigurationReferenceAnchor = M; baseConfigurationReferenceRelativePath = \"/Source.xcconfig\";", QStringLiteral("source root")},
        {"an anchor that is a file", "baseConfigurationReferenceAnchor = F1; baseConfigurationReferenceRelativePath = App.xcconfig;", std::nullopt},
        {"an anchor that is missing", "baseConfigurationReferenceAnchor = S9; baseConfigurationReferenceRelativePath = App.xcconfig;", std::nullopt},
        {"no relative path", "baseConfigurationReferenceAnchor = S1;", std::nullopt},
        {"an empty relative path", "baseConfigurationReferenceAnchor = S1; baseConfigurationReferenceRelativePath = \"\";", std::nullopt},
        {"a path without an anchor", "baseConfigurationReferenceRelativePath = App.xcconfig;", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto configuration = read("C1 = {name = Debug; " + c.entries + "}; " + groups);
        ASSERT_TRUE(configuration) << c.name;
        EXPECT_EQ(configuration->settings.contains(QStringLiteral("FOUND")) ? std::optional<QString>(configuration->settings.value(QStringLiteral("FOUND")))
                                                                             : std::nullopt,
                  c.found)
            << c.name;
        // When no file is found the set must be empty too, so a failed lookup leaves no keys
        // credited to a base file.
        EXPECT_EQ(configuration->reference.based, c.found ? keys({"FOUND"}) : QSet<QString>()) << c.name;
    }
}

// Every configuration's whole table, its base files' settings under its own, by its owner (the target's
// name, or the project's) and its name.
QMap<QString, Settings> effectiveSettings(const QString &project)
{
    const QString file = project + QStringLiteral("/project.pbxproj");
    QFile text(file);
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_TRUE(text.open(QIODevice::ReadOnly)) << file.toStdString();
    const OpenStepValue root = parseOpenStepPlist(text.readAll());
    const OpenStepValue *objects = root.value(QStringLiteral("objects"));
    // rootObject holds the id of the project object, which owns the list of targets and also a
    // configuration list of its own.
    const OpenStepValue *main = objects->value(root.value(QStringLiteral("rootObject"))->string());
    const QString projectName = QFileInfo(project).completeBaseName();
    QMap<QString, Settings> tables;
    // Reads every configuration in the list that `holder` points to. It serves the project and the
    // targets alike, since both name their list by buildConfigurationList.
    const auto add = [&](const QString &owner, const OpenStepValue *holder) {
        const OpenStepValue *list = objects->value(holder->value(QStringLiteral("buildConfigurationList"))->string());
        for (const OpenStepValue &id : list->value(QStringLiteral("buildConfigurations"))->array()) {
            // The owner's name is passed as the target name, so $(TARGET_NAME) in a target's base
            // file becomes that target's name.
            const auto configuration = ProjectDetailsReader::configuration(id.string(), *objects, project, owner, file);
            EXPECT_TRUE(configuration) << owner.toStdString() << ' ' << id.string().toStdString();
            // The project's own rows are filed under "project" and not under its file name. The
            // two projects compared below are called Anchored and Referenced, and with those names
            // in the keys their tables could never match.
            if (configuration) tables.insert((holder == main ? QStringLiteral("project") : owner) + QLatin1Char(' ') + configuration->name,
                                             configuration->settings);
        }
    };
    add(projectName, main);
    for (const OpenStepValue &id : main->value(QStringLiteral("targets"))->array()) {
        const OpenStepValue *target = objects->value(id.string());
        add(target->value(QStringLiteral("name"))->string(), target);
    }
    return tables;
}

// One project written twice: in the newer form (anchors and relative paths into a synchronised folder)
// and in the older one (file references in groups). Both read the same settings from the same files.
TEST(AnchoredBaseConfigurations, ReadAsTheirTwinWithFileReferences)
{
    Scratch scratch;
    // One copy brings both projects and the configuration files they share, so a difference
    // between the two results can come only from how the project files name their base files.
    scratch.copyFixture(QStringLiteral("Anchored"), QStringLiteral("Anchored"));
    const auto readProject = [&](const char *name) {
        return ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("Anchored/") + QLatin1String(name)))));
    };
    const ProjectDetailsSnapshot newer = readProject("Anchored.xcodeproj");
    const ProjectDetailsSnapshot older = readProject("Referenced.xcodeproj");
    EXPECT_TRUE(newer.issues.isEmpty()) << newer.issues.join(QLatin1Char('\n')).toStdString();
    // What the pane shows of a target, and which keys the base files define for each configuration.
    const auto shown = [](const ProjectDetailsSnapshot &snapshot) {
        QStringList lines;
        for (const PlatformDeployment &platform : snapshot.platforms) lines.push_back(platform.platform + QLatin1Char(' ') + platform.version);
        for (const TargetDetails &target : snapshot.targets) {
            QStringList platforms;
            for (const PlatformDeployment &platform : target.platforms) platforms.push_back(platform.platform + QLatin1Char(' ') + platform.version);
            // "-" stands for a value that is not there, which keeps it apart from an empty string
            // and keeps the columns in place.
            lines.push_back(QStringList{target.name, target.product, target.bundleIdentifier.value_or(QStringLiteral("-")),
                                        target.displayName.value_or(QStringLiteral("-")), target.marketingVersion.value_or(QStringLiteral("-")),
                                        target.buildNumber.value_or(QStringLiteral("-")), target.swiftVersion.value_or(QStringLiteral("-")),
                                        platforms.join(QStringLiteral(", "))}
                                .join(QStringLiteral(" | ")));
            // The target's own configurations come first and the project's after them, which is
            // why each target in the expected list has Debug and Release twice.
            for (const BuildConfigurationReference &configuration : target.configurations + target.projectConfigurations) {
                // `based` is a set without a fixed order, so it is sorted before it is compared as
                // text.
                QStringList based(configuration.based.begin(), configuration.based.end());
                based.sort();
                lines.push_back(QStringLiteral("  ") + configuration.name + QStringLiteral(": ") + based.join(QLatin1Char(' ')));
            }
        }
        return lines;
    };
    // The project's iOS line says 16.4, the lower of the 17.0 and 16.4 of its two targets.
    // RecorderWidget has "-" for its display name: INFOPLIST_KEY_CFBundleDisplayName is among the
    // base keys of Recorder but not among its own.
    const QStringList expected{
        QStringLiteral("iOS 16.4"),
        QStringLiteral("macOS 13.5"),
        QStringLiteral("Recorder | Application | io.example.recorder | Recorder | 2025.3.0-beta.2 | 20250314.1742 | 6.0 | iOS 17.0, macOS 13.5"),
        QStringLiteral("  Debug: CURRENT_PROJECT_VERSION INFOPLIST_KEY_CFBundleDisplayName IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET "
                       "MARKETING_VERSION PRODUCT_BUNDLE_IDENTIFIER SDKROOT SUPPORTED_PLATFORMS SWIFT_VERSION"),
        QStringLiteral("  Release: CURRENT_PROJECT_VERSION INFOPLIST_KEY_CFBundleDisplayName IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET "
                       "MARKETING_VERSION PRODUCT_BUNDLE_IDENTIFIER SDKROOT SUPPORTED_PLATFORMS SWIFT_VERSION"),
        QStringLiteral("  Debug: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION SDKROOT SWIFT_VERSION"),
        QStringLiteral("  Release: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION SDKROOT SWIFT_VERSION"),
        QStringLiteral("RecorderWidget | App Extension | io.example.recorder.widget | - | 2025.3.0-beta.2 | 20250314.1742 | 5.10 | iOS 16.4"),
        QStringLiteral("  Debug: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION PRODUCT_BUNDLE_IDENTIFIER "
                       "SDKROOT SWIFT_VERSION"),
        QStringLiteral("  Release: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION PRODUCT_BUNDLE_IDENTIFIER "
                       "SDKROOT SWIFT_VERSION"),
        QStringLiteral("  Debug: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION SDKROOT SWIFT_VERSION"),
        QStringLiteral("  Release: CURRENT_PROJECT_VERSION IPHONEOS_DEPLOYMENT_TARGET MACOSX_DEPLOYMENT_TARGET MARKETING_VERSION SDKROOT SWIFT_VERSION"),
    };
    // The older form is held against the literal lines and the newer one against the older. If
    // only the second check fails, the fault lies in how anchors are read, not in the settings
    // themselves.
    EXPECT_EQ(shown(older), expected) << shown(older).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(shown(newer), shown(older)) << shown(newer).join(QLatin1Char('\n')).toStdString();

    // Beyond what the pane shows, every configuration's whole table is its twin's, key for key.
    const QMap<QString, Settings> newerTables = effectiveSettings(scratch(QStringLiteral("Anchored/Anchored.xcodeproj")));
    const QMap<QString, Settings> olderTables = effectiveSettings(scratch(QStringLiteral("Anchored/Referenced.xcodeproj")));
    // The keys must agree before the values are compared, as the loop walks one map and looks up
    // the other. QMap returns its keys sorted, so the order of targets in the two project files
    // plays no part.
    ASSERT_EQ(newerTables.keys(), olderTables.keys());
    // The project and its two targets with Debug and Release each make 3 * 2 = 6 tables.
    ASSERT_EQ(olderTables.size(), 6);
    for (auto table = olderTables.cbegin(); table != olderTables.cend(); ++table) {
        SCOPED_TRACE(table.key().toStdString());
        // Two tables that both lost their base file would still be equal. This key comes from the
        // base files, so its presence shows that the comparison has something to compare.
        EXPECT_TRUE(table->contains(QStringLiteral("SWIFT_VERSION"))) << "its base file was read";
        EXPECT_EQ(newerTables.value(table.key()), *table);
    }
}

// Laid out as apps commonly are: every base file in a "Configuration" folder and its groups, one group
// placed at the source root, and one reference that leaves the project's folder.
TEST(GroupedBaseConfigurations, EveryTargetShowsItsIdentityVersionAndDeployment)
{
    Scratch scratch;
    // The fixture goes one level down, so that a file can be written beside the project's folder
    // and still be inside the scratch folder.
    QDir().mkpath(scratch(QStringLiteral("Repo")));
    scratch.copyFixture(QStringLiteral("Grouped"), QStringLiteral("Repo/Grouped"));
    // The path of this file begins with the same letters as the project's folder, Repo/Grouped. A
    // check for "inside" that compared the beginnings without the separator would let it through.
    // Its values occur nowhere in the expected rows, so any use of them shows.
    scratch.write(QStringLiteral("Repo/Grouped-Escape.xcconfig"), "PRODUCT_BUNDLE_IDENTIFIER = io.example.escaped\nMARKETING_VERSION = 9.9\n");
    const ProjectDetailsSnapshot snapshot =
        ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("Repo/Grouped/Atlas.xcodeproj")))));
    // The reference that leaves the folder is not reported as a problem; what shows it is that
    // Escape has no bundle identifier.
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot.unreadableSettings.isEmpty()) << snapshot.unreadableSettings.value(0).sentence.toStdString();
    struct Row {
        QString name;
        std::optional<QString> bundle;
        std::optional<QString> version;
        std::optional<QString> build;
        QString platform;
        bool operator==(const Row &) const = default;
    };
    QList<Row> rows;
    for (const TargetDetails &target : snapshot.targets) {
        QString platform;
        // The platforms are joined into one string with ";" after each, so a second, unexpected
        // platform would change the text.
        for (const PlatformDeployment &deployment : target.platforms) platform += deployment.platform + QLatin1Char(' ') + deployment.version + QLatin1Char(';');
        rows.push_back({target.name, target.bundleIdentifier, target.marketingVersion, target.buildNumber, platform});
    }
    const QString version = QStringLiteral("2024.5");
    const QString build = QStringLiteral("2024.512");
    // Escape still shows version 2024.5 and not the 9.9 of the outside file, so only what its own
    // file would have given is missing. WatchApp has a version of its own, 2024.5.1, but the same
    // build as the rest.
    const QList<Row> expected{
        {QStringLiteral("Atlas"), QStringLiteral("io.example.atlas"), version, build, QStringLiteral("iOS 15.0;")},
        {QStringLiteral("Escape"), std::nullopt, version, build, QStringLiteral("iOS 15.0;")}, // its own file lies outside
        {QStringLiteral("Intents"), QStringLiteral("io.example.atlas.intents"), version, build, QStringLiteral("iOS 15.4;")},
        {QStringLiteral("WatchApp"), QStringLiteral("io.example.atlas.watchkitapp"), QStringLiteral("2024.5.1"), build, QStringLiteral("watchOS 8.0;")},
        {QStringLiteral("Widgets"), QStringLiteral("io.example.atlas.widgets"), version, build, QStringLiteral("iOS 16.0;")},
    };
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // first.
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The fields are compared one by one, with the target's name as the message, so a failure
        // says which value of which target is wrong.
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].bundle, expected[i].bundle) << rows[i].name.toStdString();
        EXPECT_EQ(rows[i].version, expected[i].version) << rows[i].name.toStdString();
        EXPECT_EQ(rows[i].build, expected[i].build) << rows[i].name.toStdString();
        EXPECT_EQ(rows[i].platform, expected[i].platform) << rows[i].name.toStdString();
    }
    EXPECT_EQ(snapshot.targets.value(0).displayName, QStringLiteral("Atlas"));
}

// A Mac app and two iOS extensions whose configuration files end their lines with ";" and include a
// shared one, named as newer project files do (a synchronised folder and a path below it).
ProjectDetailsSnapshot readCommon(Scratch &scratch)
{
    // Reads the files as they are at the time of the call, so the fixture must be copied, and any
    // file of it changed, beforehand.
    return ProjectDetailsReader::read(ProjectContainer(QUrl::fromLocalFile(scratch(QStringLiteral("Common/Common.xcodeproj")))));
}

// Gives the project's platforms and then one row per target: name, bundle identifier, version,
// build, Swift version, signing and platforms. Absent values appear as "-", so every row has the
// same seven columns.
QStringList targetLines(const ProjectDetailsSnapshot &snapshot)
{
    QStringList lines;
    for (const PlatformDeployment &platform : snapshot.platforms) lines.push_back(platform.platform + QLatin1Char(' ') + platform.version);
    for (const TargetDetails &target : snapshot.targets) {
        QStringList platforms;
        for (const PlatformDeployment &platform : target.platforms) platforms.push_back(platform.platform + QLatin1Char(' ') + platform.version);
        lines.push_back(QStringList{target.name, target.bundleIdentifier.value_or(QStringLiteral("-")), target.marketingVersion.value_or(QStringLiteral("-")),
                                    target.buildNumber.value_or(QStringLiteral("-")), target.swiftVersion.value_or(QStringLiteral("-")),
                                    target.signing.value_or(QStringLiteral("-")), platforms.join(QStringLiteral(", "))}
                            .join(QStringLiteral(" | ")));
    }
    return lines;
}

TEST(CommonTargetConfigurations, ReadMacOSAndIOSAndTheBuild)
{
    Scratch scratch;
    scratch.copyFixture(QStringLiteral("Common"), QStringLiteral("Common"));
    const ProjectDetailsSnapshot snapshot = readCommon(scratch);
    EXPECT_TRUE(snapshot.issues.isEmpty()) << snapshot.issues.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(snapshot.unreadableSettings.isEmpty()) << snapshot.unreadableSettings.value(0).sentence.toStdString();
    // Signing style and team are shown as one text, with a middle dot between them; the three
    // targets share it.
    const QString signing = QStringLiteral("Automatic \u00b7 ABCDE12345");
    const QStringList expected{
        QStringLiteral("iOS 17.0"),
        QStringLiteral("macOS 15.0"),
        // Its base file gives the macOS SDK a Swift version of its own.
        QStringLiteral("Common | com.example.common | 3.4 | 7207 | 5.0 | ") + signing + QStringLiteral(" | macOS 15.0"),
        QStringLiteral("ShareExtension | com.example.common.share | 3.4 | 7207 | 6.2 | ") + signing + QStringLiteral(" | iOS 17.0"),
        QStringLiteral("WidgetExtension | com.example.common.widget | 3.4 | 7207 | 6.2 | ") + signing + QStringLiteral(" | iOS 17.0"),
    };
    // The Swift version is the one column of shared settings that differs: 5.0 for the Mac app
    // against 6.2 for the extensions, so the condition on the SDK takes effect for the target
    // built with that SDK and leaves the others alone.
    EXPECT_EQ(targetLines(snapshot), expected) << targetLines(snapshot).join(QLatin1Char('\n')).toStdString();
    // at() requires a valid index, so the number of targets is checked before it is used.
    ASSERT_EQ(snapshot.targets.size(), 3);
    EXPECT_EQ(snapshot.targets.at(0).displayName, QStringLiteral("Common"));
    EXPECT_EQ(snapshot.targets.at(1).platforms.value(0).note, QStringLiteral("iPhone, iPad"));
}

// What the pane cannot show as a value is said, in the project's problems, instead of an empty cell.
TEST(CommonTargetConfigurations, ValuesThatCannotBeReadAreProblemsOfTheProject)
{
    Scratch scratch;
    scratch.copyFixture(QStringLiteral("Common"), QStringLiteral("Common"));
    // Written after the fixture is copied, so that the copy cannot replace it. Both values refer
    // to settings that stay unresolved, one in each bracket style, and Team.xcconfig is included
    // without "?", which makes its absence a problem.
    scratch.write(QStringLiteral("Common/Configuration/Local.xcconfig"),
                  "MARKETING_VERSION = $(APP_VERSION);\nIPHONEOS_DEPLOYMENT_TARGET = ${RECOMMENDED_IPHONEOS_DEPLOYMENT_TARGET}\n#include \"Team.xcconfig\"\n");
    const ProjectDetailsSnapshot snapshot = readCommon(scratch);
    // A missing include is a problem of a file and stays in `issues`. The values that could not be
    // read are kept apart in `unreadableSettings`, so neither list repeats the other.
    EXPECT_EQ(snapshot.issues, QStringList{QStringLiteral("Local.xcconfig: The included file \u201cTeam.xcconfig\u201d is missing.")});
    QStringList sentences;
    for (const UnreadableSetting &unreadable : snapshot.unreadableSettings) sentences.push_back(unreadable.sentence);
    // The sentences come target by target. All three targets lack a version, but only the two
    // extensions lack a deployment target: Common is a macOS app, and the iOS setting does not
    // concern it. The quoted value has no ";", as the one that ends the line is not part of it.
    const QStringList expected{
        QStringLiteral("Common.xcodeproj: The version of Common could not be read: MARKETING_VERSION is \u201c$(APP_VERSION)\u201d."),
        QStringLiteral("Common.xcodeproj: The version of ShareExtension could not be read: MARKETING_VERSION is \u201c$(APP_VERSION)\u201d."),
        QStringLiteral("Common.xcodeproj: The iOS deployment target of ShareExtension could not be read: IPHONEOS_DEPLOYMENT_TARGET is "
                       "\u201c${RECOMMENDED_IPHONEOS_DEPLOYMENT_TARGET}\u201d."),
        QStringLiteral("Common.xcodeproj: The version of WidgetExtension could not be read: MARKETING_VERSION is \u201c$(APP_VERSION)\u201d."),
        QStringLiteral("Common.xcodeproj: The iOS deployment target of WidgetExtension could not be read: IPHONEOS_DEPLOYMENT_TARGET is "
                       "\u201c${RECOMMENDED_IPHONEOS_DEPLOYMENT_TARGET}\u201d."),
    };
    EXPECT_EQ(sentences, expected) << sentences.join(QLatin1Char('\n')).toStdString();
}

TEST(UnreadableSettings, APlatformNoSDKNamesAndAReferenceLeftInAValue)
{
    // Builds a configuration by hand, without any project file, so that a case is nothing but its
    // settings.
    const auto configuration = [](const char *name, Settings settings) {
        BuildConfigurationSettings read;
        read.name = QString::fromLatin1(name);
        // The assignments have to be made before the next line moves `settings` away; afterwards
        // they would be made from a moved-from table.
        read.assignments = project_details_testing::plainAssignments(settings);
        read.settings = std::move(settings);
        return read;
    };
    // Gives the sentences for a target App with one Release configuration at target level and one
    // at project level. The project's settings may be left out, which gives an empty level.
    const auto issues = [&](Settings target, Settings project = {}) {
        QStringList sentences;
        for (const UnreadableSetting &unreadable : ProjectDetailsReader::unreadableSettings(
                 QStringLiteral("App"), {configuration("Release", std::move(target))}, {configuration("Release", std::move(project))}))
            sentences.push_back(unreadable.sentence);
        return sentences;
    };
    const QString sdk = QStringLiteral("SDKROOT");
    struct Case {
        const char *name;
        Settings target;
        Settings project;
        QStringList expected;
    };
    // A sentence is due only when a value is there but cannot be used. Nothing set at all, or an
    // SDK without a deployment target, is no problem. A value at project level is reported under
    // the target's name. In the last case the target's "$(inherited)" takes the project's 42, so
    // no reference is left to report, and Mac Catalyst gives a platform even though the SDK "auto"
    // names none.
    const QList<Case> cases{
        {"a known platform with its deployment target", {{sdk, QStringLiteral("macosx")}, {QStringLiteral("MACOSX_DEPLOYMENT_TARGET"), QStringLiteral("15.0")}},
         {}, {}},
        {"a known platform whose deployment target the SDK decides", {{sdk, QStringLiteral("iphoneos")}}, {}, {}},
        {"no platform setting at all", {}, {}, {}},
        {"an SDK name of no platform", {{sdk, QStringLiteral("auto")}}, {},
         {QStringLiteral("The platform of App could not be read: SDKROOT is \u201cauto\u201d.")}},
        {"a list of platforms none of which is known", {{QStringLiteral("SUPPORTED_PLATFORMS"), QStringLiteral("$(AVAILABLE_PLATFORMS)")}}, {},
         {QStringLiteral("The platform of App could not be read: SUPPORTED_PLATFORMS is \u201c$(AVAILABLE_PLATFORMS)\u201d.")}},
        {"a Mac Catalyst app of an unknown SDK still has a platform", {{sdk, QStringLiteral("auto")}, {QStringLiteral("SUPPORTS_MACCATALYST"), QStringLiteral("YES")}},
         {}, {}},
        {"a project-level value that refers to another setting", {}, {{QStringLiteral("SWIFT_VERSION"), QStringLiteral("$(LANGUAGE)")}},
         {QStringLiteral("The Swift language version of App could not be read: SWIFT_VERSION is \u201c$(LANGUAGE)\u201d.")}},
        {"a build built from the level below", {{QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("$(inherited)")}},
         {{QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("42")}}, {}},
    };
    for (const Case &c : cases) EXPECT_EQ(issues(c.target, c.project), c.expected) << c.name;
}

TEST(IncludedFile, TakesTheTextBetweenTheOuterQuotes)
{
    // The second argument is the folder of the file that contains the include, and the path
    // between the quotes is joined to it. No file has to exist for these calls; only text is
    // worked out.
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"a/b.xcconfig\""), QStringLiteral("/p/Config")),
              QStringLiteral("/p/Config/a/b.xcconfig"));
    // ".." is resolved in the result, so /p/Config with ../x.xcconfig gives /p/x.xcconfig, and the
    // comment after the closing quote is left out.
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"../x.xcconfig\" // why"), QStringLiteral("/p/Config")),
              QStringLiteral("/p/x.xcconfig"));
    // A leading slash does not lead to the root of the disk: "/abs.xcconfig" is placed below the
    // given folder, as with a relative path under an anchor.
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"/abs.xcconfig\""), QStringLiteral("/p")), QStringLiteral("/p/abs.xcconfig"));
    // Both quotes are required. With the closing one missing, or with none at all, the line names
    // no file, and the result is std::nullopt instead of a guess at where the name ends.
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"x.xcconfig"), QStringLiteral("/p")), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include x.xcconfig"), QStringLiteral("/p")), std::nullopt);
}

} // namespace
