#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;

namespace {

using Settings = QHash<QString, QString>;

using project_details_testing::keys;

// A project folder in a scratch folder and the object table of its configurations.
class ConfigurationTest : public ::testing::Test {
protected:
    QString project() const { return m_scratch(QStringLiteral("Proj/App.xcodeproj")); }
    QString projectFile() const { return project() + QStringLiteral("/project.pbxproj"); }
    void writeConfig(const QString &relative, const QByteArray &text) const { m_scratch.write(QStringLiteral("Proj/") + relative, text); }

    std::optional<BuildConfigurationSettings> read(const QByteArray &objects, const QString &id = QStringLiteral("C1"),
                                                   const QString &targetName = QStringLiteral("Core"))
    {
        m_objects = parseOpenStepPlist("{" + objects + "}");
        return ProjectDetailsReader::configuration(id, m_objects, project(), targetName, projectFile());
    }

    // The base table of a configuration whose base file is `file`.
    Settings baseOf(const QString &file)
    {
        const auto configuration = read("C1 = {name = Debug; baseConfigurationReference = F1;}; F1 = {path = \"" + file.toUtf8() + "\";};");
        return configuration ? configuration->settings : Settings{{QStringLiteral("<none>"), QString()}};
    }

    Scratch m_scratch;
    OpenStepValue m_objects;
};

TEST_F(ConfigurationTest, ObjectsWithoutANameAreNoConfigurations)
{
    EXPECT_EQ(read("C1 = {buildSettings = {A = 1;};};"), std::nullopt);
    EXPECT_EQ(read("C1 = {name = (Debug);};"), std::nullopt);
    EXPECT_EQ(read("C1 = {};"), std::nullopt);
    EXPECT_EQ(read("C2 = {name = Debug;};"), std::nullopt);
}

TEST_F(ConfigurationTest, DeclaredSettingsAndTheirConversion)
{
    const auto configuration = read("C1 = {name = Release; buildSettings = {"
                                    "TEXT = \"a b\"; LIST = (\"-a\", \"-b\"); NESTED = ({x = 1;}); TABLE = {x = 1;}; EMPTY = (); };};");
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->name, QStringLiteral("Release"));
    const Settings expected{{QStringLiteral("TEXT"), QStringLiteral("a b")}, {QStringLiteral("LIST"), QStringLiteral("-a -b")},
                            {QStringLiteral("EMPTY"), QString()}};
    EXPECT_EQ(configuration->settings, expected);
    EXPECT_EQ(configuration->reference,
              (BuildConfigurationReference{QStringLiteral("C1"), projectFile(), QStringLiteral("Release"), keys({"TEXT", "LIST", "EMPTY"}), {}}));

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
    const Settings expected{{QStringLiteral("SHARED"), QStringLiteral("declared")},
                            {QStringLiteral("PRODUCT_NAME"), QStringLiteral("Core.framework")},
                            {QStringLiteral("LINK"), QStringLiteral("$(inherited) -lz")}};
    EXPECT_EQ(core->settings, expected);
    EXPECT_EQ(core->reference.declared, keys({"SHARED"}));
    EXPECT_EQ(core->reference.based, keys({"PRODUCT_NAME", "SHARED", "LINK"}));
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
    EXPECT_EQ(baseOf(QStringLiteral("Lines.xcconfig")), expected);
}

TEST_F(ConfigurationTest, IncludesCyclesDepthAndTheRoot)
{
    // A includes B, B includes A: each is read once.
    writeConfig(QStringLiteral("A.xcconfig"), "BEFORE = a\n#include \"B.xcconfig\"\nAFTER = a\n");
    writeConfig(QStringLiteral("B.xcconfig"), "#include \"A.xcconfig\"\nBEFORE = b\nAFTER = b\nONLY_B = b\n");
    EXPECT_EQ(baseOf(QStringLiteral("A.xcconfig")),
              (Settings{{QStringLiteral("BEFORE"), QStringLiteral("b")}, {QStringLiteral("AFTER"), QStringLiteral("a")},
                        {QStringLiteral("ONLY_B"), QStringLiteral("b")}}));

    // A chain of seven files, each including the next: the seventh contributes nothing.
    for (int i = 1; i <= 7; ++i) {
        QByteArray text = "LEVEL_" + QByteArray::number(i) + " = yes\n";
        if (i < 7) text += "#include \"Chain" + QByteArray::number(i + 1) + ".xcconfig\"\n";
        writeConfig(QStringLiteral("Chain%1.xcconfig").arg(i), text);
    }
    const Settings chain = baseOf(QStringLiteral("Chain1.xcconfig"));
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(chain.contains(QStringLiteral("LEVEL_%1").arg(i))) << i;
    EXPECT_FALSE(chain.contains(QStringLiteral("LEVEL_7")));

    // Outside the folder that holds the project, directly or through a link; a missing or unexpanded name.
    m_scratch.write(QStringLiteral("Outside.xcconfig"), "OUTSIDE = yes\n");
    QDir().mkpath(m_scratch(QStringLiteral("Proj")));
    ASSERT_TRUE(QFile::link(m_scratch.path(), m_scratch(QStringLiteral("Proj/Up"))));
    writeConfig(QStringLiteral("Leaves.xcconfig"),
                "#include \"../Outside.xcconfig\"\n#include \"Up/Outside.xcconfig\"\n#include \"$(SRCROOT)/X.xcconfig\"\n#include? \"Missing.xcconfig\"\nKEPT = yes\n");
    EXPECT_EQ(baseOf(QStringLiteral("Leaves.xcconfig")), (Settings{{QStringLiteral("KEPT"), QStringLiteral("yes")}}));
    EXPECT_EQ(baseOf(QStringLiteral("../Outside.xcconfig")), Settings{});
    // Not UTF-8: nothing.
    writeConfig(QStringLiteral("Latin1.xcconfig"), "NAME = caf\xe9\n");
    EXPECT_EQ(baseOf(QStringLiteral("Latin1.xcconfig")), Settings{});
}

TEST(IncludedFile, TakesTheTextBetweenTheOuterQuotes)
{
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"a/b.xcconfig\""), QStringLiteral("/p/Config")),
              QStringLiteral("/p/Config/a/b.xcconfig"));
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"../x.xcconfig\" // why"), QStringLiteral("/p/Config")),
              QStringLiteral("/p/x.xcconfig"));
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"/abs.xcconfig\""), QStringLiteral("/p")), QStringLiteral("/p/abs.xcconfig"));
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include \"x.xcconfig"), QStringLiteral("/p")), std::nullopt);
    EXPECT_EQ(ProjectDetailsReader::includedFile(QStringLiteral("#include x.xcconfig"), QStringLiteral("/p")), std::nullopt);
}

} // namespace
