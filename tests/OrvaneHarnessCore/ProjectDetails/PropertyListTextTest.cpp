/*
 * Edits project files as text and compares the results with checked-in files, byte for byte, once
 * with line feeds and once with CRLF. Each edited text is then read back through the project
 * reader, so an edit has to be exact and also mean the right thing. The other tests fix the
 * wording of refusals, the ranges the scanning functions return, and the behaviour on deeply
 * nested values.
 */
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsReader.h"
#include "OrvaneHarnessCore/ProjectDetails/PropertyListText.h"
#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "ProjectDetailsTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;
using testing_support::harnessErrorText;

namespace {

// The file is opened without the Text flag, which would turn CRLF into line feeds and hide the
// difference the crlf fixtures exist for. A missing fixture throws, so it cannot pass as empty
// text.
QString fixture(const QString &relative)
{
    QFile file(project_details_testing::fixturesFolder() + QStringLiteral("/Edits/") + relative);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no fixture " + relative.toStdString());
    return QString::fromUtf8(file.readAll());
}

// One edit and the fixture holding its result. The object is the id of a package reference when
// requirement is true, otherwise that of a build configuration.
struct TextEditCase {
    const char *expected; // fixture name
    const char *object;
    const char *key;      // a build setting, or a requirement field
    const char *value;
    bool requirement = false;
};

// Each row is applied to the untouched input, so rows do not build on one another and their order
// does not matter. Eight rows on two fixtures make sixteen edits, and a new row needs a result
// file in both folders.
const TextEditCase editCases[] = {
    {"requirement-plain", "EE00000000000000000E0001", "minimumVersion", "1.3.0", true},
    {"requirement-quoted", "EE00000000000000000E0002", "minimumVersion", "1.3.0", true},
    {"swift-version", "EE00000000000000000B0001", "SWIFT_VERSION", "6.0"},
    {"marketing-beta", "EE00000000000000000B0011", "MARKETING_VERSION", "1.0-beta"},
    {"insert-between", "EE00000000000000000B0011", "CURRENT_PROJECT_VERSION", "7"},
    {"insert-after-last", "EE00000000000000000B0012", "SWIFT_VERSION", "6.0"},
    {"insert-into-braces", "EE00000000000000000B0002", "SWIFT_VERSION", "6.0"},
    {"insert-into-empty", "EE00000000000000000B0021", "MARKETING_VERSION", "2.0"},
};

// The edited file as the project reader sees it: the requirement of the package, or the setting of the
// configuration object.
void expectReadBack(const QString &edited, const TextEditCase &c, const QString &flavour)
{
    // An ASSERT in this helper returns from the helper only; the caller's loop goes on with the
    // next case.
    const Scratch scratch;
    scratch.write(QStringLiteral("Edit.xcodeproj/project.pbxproj"), edited.toUtf8());
    const QString project = scratch(QStringLiteral("Edit.xcodeproj"));
    const QString value = QString::fromUtf8(c.value);
    if (c.requirement) {
        const auto contents = ProjectDetailsReader::readProject(project);
        // The row is found by object id, which the edit leaves alone, and not by name or position.
        const auto row = std::find_if(contents.dependencies.cbegin(), contents.dependencies.cend(),
                                      [&](const ProjectDependency &d) { return d.objectID == QString::fromUtf8(c.object); });
        // Must stop here, because the next check dereferences the iterator.
        ASSERT_NE(row, contents.dependencies.cend()) << flavour.toStdString();
        // The kind is fixed, so a requirement case has to point at a package that uses
        // upToNextMajorVersion.
        EXPECT_EQ(row->rule, PackageRule::upToNextMajor(V(c.value))) << flavour.toStdString();
        return;
    }
    // For a setting only the one configuration is read, by its id, without looking for the target
    // it belongs to.
    const OpenStepValue root = parseOpenStepPlist(edited.toUtf8());
    const OpenStepValue *objects = root.value(QStringLiteral("objects"));
    ASSERT_TRUE(objects);
    const auto read = ProjectDetailsReader::configuration(QString::fromUtf8(c.object), *objects, project, QStringLiteral("App"),
                                                          scratch(QStringLiteral("Edit.xcodeproj/project.pbxproj")));
    ASSERT_TRUE(read) << flavour.toStdString();
    // The parsed value is compared, so quotes that the edit may have put around it do not count
    // here. The byte comparison in the caller covers those.
    EXPECT_EQ(read->settings.value(QString::fromUtf8(c.key)), value) << flavour.toStdString() << " " << c.expected;
}

TEST(PropertyListText, EditsMatchTheCheckedInResultsByteForByte)
{
    for (const QString &flavour : {QStringLiteral("lf"), QStringLiteral("crlf")}) {
        const QString input = fixture(flavour + QStringLiteral("/project.pbxproj"));
        // Guards the fixtures themselves: if a checkout converted line ends, both folders would
        // hold the same text and the crlf run would test nothing new.
        ASSERT_EQ(input.contains(QStringLiteral("\r\n")), flavour == QLatin1String("crlf"));
        for (const TextEditCase &c : editCases) {
            const QString object = QString::fromUtf8(c.object);
            // A requirement edit also names the current value, 1.2.0, and is refused if that is
            // not what the file holds. A setting edit takes no old value: it replaces the setting,
            // or inserts it where it is missing.
            const QString edited = c.requirement
                ? PropertyListText::replacingRequirement(input, object, {{QString::fromUtf8(c.key), QStringLiteral("1.2.0"), QString::fromUtf8(c.value)}})
                : PropertyListText::settingBuildSetting(input, object, QString::fromUtf8(c.key), QString::fromUtf8(c.value));
            const QString expected = fixture(flavour + QLatin1Char('/') + QString::fromUtf8(c.expected) + QStringLiteral(".pbxproj"));
            // Compared as UTF-8 bytes, so a changed line end or indentation fails as well.
            EXPECT_EQ(edited.toUtf8(), expected.toUtf8()) << flavour.toStdString() << " " << c.expected;
            expectReadBack(edited, c, flavour);
        }
    }
}

TEST(PropertyListText, RefusalsWordForWord)
{
    const QString input = fixture(QStringLiteral("lf/project.pbxproj"));
    const QString kit = QStringLiteral("EE00000000000000000E0001");
    // Returns the text of the error and drops the edited text, since these calls are expected to
    // fail.
    const auto requirement = [&](const QString &text, const QString &object, const QString &key, const QString &from, const QString &to) {
        return harnessErrorText([&] { PropertyListText::replacingRequirement(text, object, {{key, from, to}}); });
    };
    // The file holds 1.2.0, so looking for 1.1.0 finds nothing.
    EXPECT_EQ(requirement(input, kit, QStringLiteral("minimumVersion"), QStringLiteral("1.1.0"), QStringLiteral("1.3.0")),
              QStringLiteral("The minimumVersion for EE00000000000000000E0001 was not found once in the project file."));
    // Both forms at once are refused too.
    QString twice = input;
    // Adds the same version a second time in quotes. The plain and the quoted form count together,
    // which makes two matches where exactly one is required.
    twice.replace(QStringLiteral("kind = upToNextMajorVersion;\n\t\t\t\tminimumVersion = 1.2.0;"),
                  QStringLiteral("kind = upToNextMajorVersion;\n\t\t\t\tminimumVersion = 1.2.0;\n\t\t\t\tminimumVersion = \"1.2.0\";"));
    // If the fixture's layout changed, the replacement above would do nothing and the next check
    // would run on the plain input.
    ASSERT_NE(twice, input);
    EXPECT_EQ(requirement(twice, kit, QStringLiteral("minimumVersion"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")),
              QStringLiteral("The minimumVersion for EE00000000000000000E0001 was not found once in the project file."));
    EXPECT_EQ(requirement(input, QStringLiteral("FF"), QStringLiteral("minimumVersion"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0")),
              QStringLiteral("The project file has no package object FF."));
    // A final line feed is easy to let through, since a pattern ending in $ also matches just
    // before it.
    EXPECT_EQ(requirement(input, kit, QStringLiteral("minimumVersion"), QStringLiteral("1.2.0"), QStringLiteral("1.3.0\n")),
              QStringLiteral("The version 1.3.0\n cannot be written into the project."));
    // The old value is checked too, not only the new one, though the message names the new
    // version.
    EXPECT_EQ(requirement(input, kit, QStringLiteral("minimumVersion"), QStringLiteral("1.2.0\";\nX = \"1"), QStringLiteral("1.3.0")),
              QStringLiteral("The version 1.3.0 cannot be written into the project."));

    // The counterpart for build settings, again returning only the error text.
    const auto setting = [&](const QString &text, const QString &object, const QString &key, const QString &value) {
        return harnessErrorText([&] { PropertyListText::settingBuildSetting(text, object, key, value); });
    };
    const QString debug = QStringLiteral("EE00000000000000000B0011");
    // The message names the value but not the key it was meant for.
    EXPECT_EQ(setting(input, debug, QStringLiteral("DEVELOPMENT_TEAM"), QStringLiteral("ABCDE12345")),
              QStringLiteral("The value ABCDE12345 cannot be written into the project."));
    // A value that would close the dictionary and add objects is refused whole, line feeds and all.
    EXPECT_EQ(setting(input, debug, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0\n}; X = {")),
              QStringLiteral("The value 6.0\n}; X = { cannot be written into the project."));
    // The same final line feed as in the version check, here for a setting.
    EXPECT_EQ(setting(input, debug, QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0\n")),
              QStringLiteral("The value 6.0\n cannot be written into the project."));
    EXPECT_EQ(setting(input, QStringLiteral("NOPE"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")),
              QStringLiteral("The project file has no build configuration NOPE."));
    // Here buildSettings is a word instead of a dictionary. It gets the same message as the next
    // text, where the key is absent.
    const QString notADictionary = QStringLiteral("\t\tC1 /* Debug */ = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t\tbuildSettings = none;\n\t\t};\n");
    EXPECT_EQ(setting(notADictionary, QStringLiteral("C1"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")),
              QStringLiteral("The build configuration C1 has no build settings."));
    const QString without = QStringLiteral("\t\tC1 = {\n\t\t\tisa = XCBuildConfiguration;\n\t\t};\n");
    EXPECT_EQ(setting(without, QStringLiteral("C1"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")),
              QStringLiteral("The build configuration C1 has no build settings."));
    // A = 1 has no semicolon. The dictionary is found but its entries cannot be scanned, so the
    // message differs from the one for missing settings.
    const QString broken = QStringLiteral("\t\tC1 = {\n\t\t\tbuildSettings = {\n\t\t\t\tA = 1\n\t\t\t};\n\t\t};\n");
    EXPECT_EQ(setting(broken, QStringLiteral("C1"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")),
              QStringLiteral("The project file has unreadable build settings."));
}

TEST(PropertyListText, BlocksAndScanning)
{
    // Five objects with small differences in spacing and ending, to show which ones are recognised
    // and where their ranges stop.
    const QString text = QStringLiteral("{\n\t\tA1 /* x */ = {\n\t\t\tk = \"}\";\n\t\t};\n\tB2 = {a = b;}\n  C3 = {};\n  D4  /* x */ = {};\n  E5=\t{};\n}\n");
    const auto block = PropertyListText::block(QStringLiteral("A1"), text);
    // The range starts at the beginning of the line, tabs included, and its end is exclusive.
    ASSERT_TRUE(block);
    // Braces count wherever they stand, even in a quoted string.
    EXPECT_EQ(text.mid(block->start, block->end - block->start), QStringLiteral("\t\tA1 /* x */ = {\n\t\t\tk = \"}"));
    const auto b2 = PropertyListText::block(QStringLiteral("B2"), text);
    ASSERT_TRUE(b2);
    // No semicolon follows B2, so the range ends right after the closing brace. For C3 below the
    // semicolon is part of it.
    EXPECT_EQ(text.mid(b2->start, b2->end - b2->start), QStringLiteral("\tB2 = {a = b;}"));
    const auto c3 = PropertyListText::block(QStringLiteral("C3"), text);
    ASSERT_TRUE(c3);
    EXPECT_EQ(text.mid(c3->start, c3->end - c3->start), QStringLiteral("  C3 = {};"));
    EXPECT_FALSE(PropertyListText::block(QStringLiteral("D4"), text)); // two blanks before the comment
    EXPECT_FALSE(PropertyListText::block(QStringLiteral("E5"), text)); // no blanks around "="
    // A is only the beginning of A1, and an identifier has to match whole.
    EXPECT_FALSE(PropertyListText::block(QStringLiteral("A"), text));
    EXPECT_FALSE(PropertyListText::block(QStringLiteral("."), text)); // the identifier is a literal, not a pattern

    const QString values = QStringLiteral("(a, \"b\\\"c\", {k = v;}) // note\nnext");
    qsizetype at = 0;
    // The result is the position just after the closing parenthesis. The escaped quote must not
    // end the string, and the dictionary inside the array is skipped along with it.
    EXPECT_EQ(PropertyListText::skipValue(values, at, values.size()), values.indexOf(QStringLiteral(" //")));
    const QString entries = QStringLiteral("{ /* c */ \"quoted key\" = x; plain = ( 1, 2 ); // line\n last = \"v\"; }");
    // Comments before a key and between entries are passed over. The ranges are positions in the
    // whole text, not in the interior, so they can be used with mid() directly.
    const auto list = PropertyListText::entries(entries, PropertyListText::interior(0, entries));
    ASSERT_EQ(list.size(), 3);
    // The key comes back without its quotes.
    EXPECT_EQ(list[0].key, QStringLiteral("quoted key"));
    EXPECT_EQ(entries.mid(list[1].value.start, list[1].value.end - list[1].value.start), QStringLiteral("( 1, 2 )"));
    // The statement runs from the key through the semicolon, while the value range above covers
    // the value alone.
    EXPECT_EQ(entries.mid(list[2].statement.start, list[2].statement.end - list[2].statement.start), QStringLiteral("last = \"v\";"));

    // Position 4 is the k. What lies between the line feed at 1 and the k is the indentation, here
    // two tabs.
    EXPECT_EQ(PropertyListText::indentation(4, QStringLiteral("x\n\t\tk"), 0), QStringLiteral("\t\t"));
    EXPECT_EQ(PropertyListText::indentation(5, QStringLiteral("x\r\n\t\tk"), 0), std::nullopt); // the pair is no line feed
    // The letter a stands between the tab and the k, so k is not the first thing on its line.
    EXPECT_EQ(PropertyListText::indentation(4, QStringLiteral("x\n\tak"), 0), std::nullopt);
    // The search may not go below position 2, and the line feed is at 1, so no line start is
    // found.
    EXPECT_EQ(PropertyListText::indentation(4, QStringLiteral("x\n\t\tk"), 2), std::nullopt);
}

TEST(PropertyListText, DeepNestingIsUnreadableNotACrash)
{
    // Puts an array inside an array, depth times, as the value of A. For depth 2 that is "A =
    // (());".
    const auto nested = [](int depth) {
        return QStringLiteral("\t\tC1 = {\n\t\t\tbuildSettings = {\n\t\t\t\tA = ") + QString(depth, QLatin1Char('(')) + QString(depth, QLatin1Char(')'))
            + QStringLiteral(";\n\t\t\t};\n\t\t};\n");
    };
    // SWIFT_VERSION is not in the text, so the existing entries, nested value included, are
    // scanned before it is added. 500 levels still have to work.
    EXPECT_NO_THROW(PropertyListText::settingBuildSetting(nested(500), QStringLiteral("C1"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0")));
    // Following 100000 levels by recursion could use up the stack, which no catch would handle.
    // The limit lies somewhere between the two depths and ends in an ordinary error.
    EXPECT_EQ(harnessErrorText([&] {
                  PropertyListText::settingBuildSetting(nested(100000), QStringLiteral("C1"), QStringLiteral("SWIFT_VERSION"), QStringLiteral("6.0"));
              }),
              QStringLiteral("The project file has unreadable build settings."));
}

} // namespace
