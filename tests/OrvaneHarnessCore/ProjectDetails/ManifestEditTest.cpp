/*
 * Checks that PackageManifestText::updating rewrites just the version texts of one package
 * declaration in a Swift manifest, or refuses with an exact message. A plan is a list of fields,
 * each with a key, the value the manifest is believed to hold and the value to write. The tests
 * share one manifest and derive both changed inputs and expected outputs from it with
 * replacedOnce, so the rest of the text must survive byte for byte.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using Field = PackageUpdatePlanField;
using testing_support::harnessErrorText;

namespace {

// Non-ASCII text stands before the calls, so byte offsets and character positions differ.
const QString manifest = QString::fromUtf8(R"(// swift-tools-version:5.9
// Überprüfung der Abhängigkeiten — “Werkzeuge”
import PackageDescription

let package = Package(
    name: "Tools", /* ✓ */
    dependencies: [
        .package(url: "https://github.com/example/Kit.git",   from:   "1.2.0" ), // spacing stays
        .package(url: "https://github.com/example/Log.git", .upToNextMinor(from: "1.2.0")),
        .package(url: "https://github.com/example/Span.git", "1.0.0"..<"2.0.0"),
        .package(url: "https://github.com/example/Short.git", exact: "1.2"),
        .package(url: "https://github.com/example/Branchy.git", branch: "main"),
        .package(path: "../Kit"),
        // .package(url: "https://github.com/example/Kit.git", from: "9.0.0"),
    ]
)
)");

// Demands a single match so that an expectation cannot silently stay unchanged or alter a second
// place. The needles need context for this: "1.2.0" alone stands in both the Kit and the Log line.
QString replacedOnce(const QString &text, const QString &from, const QString &to)
{
    if (text.count(from) != 1) throw std::runtime_error("not once: " + from.toStdString());
    QString copy = text;
    return copy.replace(from, to);
}

Field field(const char *key, const char *from, const char *to)
{
    return {QString::fromUtf8(key), QString::fromUtf8(from), QString::fromUtf8(to)};
}

struct UpdateCase {
    const char *identity;
    QList<Field> fields;
    QString expected;
};

TEST(ManifestEdits, ChangeOnlyTheVersionBytes)
{
    // The kit edit keeps the odd spacing, and neither the commented-out Kit call nor the ../Kit
    // path declaration counts as a second kit. Log changes its call name and its version in one
    // edit. Short is written as 1.2 but matches a plan that expects 1.2.0, so the old value is
    // compared as a version and not as text. With no fields, the manifest comes back unchanged.
    const UpdateCase cases[] = {
        {"kit", {field("minimumVersion", "1.2.0", "1.4.0")},
         replacedOnce(manifest, QStringLiteral("from:   \"1.2.0\" )"), QStringLiteral("from:   \"1.4.0\" )"))},
        {"log", {field("kind", "upToNextMinorVersion", "upToNextMajorVersion"), field("minimumVersion", "1.2.0", "1.3.0")},
         replacedOnce(manifest, QStringLiteral(".upToNextMinor(from: \"1.2.0\")"), QStringLiteral(".upToNextMajor(from: \"1.3.0\")"))},
        {"short", {field("version", "1.2.0", "1.2.5")},
         replacedOnce(manifest, QStringLiteral("exact: \"1.2\""), QStringLiteral("exact: \"1.2.5\""))},
        {"span", {field("maximumVersion", "2.0.0", "3.0.0")},
         replacedOnce(manifest, QStringLiteral("\"1.0.0\"..<\"2.0.0\""), QStringLiteral("\"1.0.0\"..<\"3.0.0\""))},
        {"branchy", {}, manifest},
    };
    for (const UpdateCase &c : cases) {
        // An edit that mixed up byte offsets and character positions would land in the wrong
        // place, because the accented header comes before the calls.
        EXPECT_EQ(PackageManifestText::updating(manifest, QString::fromUtf8(c.identity), c.fields).toUtf8(), c.expected.toUtf8())
            << c.identity;
    }
}

TEST(ManifestEdits, RefusalsWordForWord)
{
    // Runs the edit only for its error; the text it would return is discarded.
    const auto refusal = [](const QString &text, const char *identity, const QList<Field> &fields) {
        return harnessErrorText([&] { PackageManifestText::updating(text, QString::fromUtf8(identity), fields); });
    };
    // The manifest has moved on to 1.3.0 since the plan was made, so the plan's old value no
    // longer matches and the newer requirement is not overwritten.
    const QString newer = replacedOnce(manifest, QStringLiteral("from:   \"1.2.0\""), QStringLiteral("from:   \"1.3.0\""));
    EXPECT_EQ(refusal(newer, "kit", {field("minimumVersion", "1.2.0", "1.4.0")}),
              QStringLiteral("The manifest's requirement for kit is 1.3.0, not 1.2.0."));
    // Removing the comment marks turns the 9.0.0 line into a real second declaration, which makes
    // the target ambiguous.
    const QString twice = replacedOnce(manifest, QStringLiteral("        // .package("), QStringLiteral("        .package("));
    EXPECT_EQ(refusal(twice, "kit", {field("minimumVersion", "1.2.0", "1.4.0")}), QStringLiteral("The manifest declares kit more than once."));
    // The declaration is looked up even when there are no fields to change.
    EXPECT_EQ(refusal(manifest, "gone", {}), QStringLiteral("The manifest no longer declares gone."));
    EXPECT_EQ(refusal(manifest, "kit", {field("minimumVersion", "1.2.0", "1 .4")}),
              QStringLiteral("The version 1 .4 cannot be written into the manifest."));
    // The trailing line feed is not trimmed away: the value is refused, and the message repeats it
    // as given.
    EXPECT_EQ(refusal(manifest, "kit", {field("minimumVersion", "1.2.0", "1.4.0\n")}),
              QStringLiteral("The version 1.4.0\n cannot be written into the manifest."));
    // A branch requirement has no version text to replace, so the refusal names the field instead
    // of comparing values.
    EXPECT_EQ(refusal(manifest, "branchy", {field("version", "1.0.0", "2.0.0")}),
              QStringLiteral("The manifest's requirement for branchy cannot change its version."));
    // A from: requirement writes only its lower bound; the upper one is implied and has no place
    // in the text.
    EXPECT_EQ(refusal(manifest, "kit", {field("maximumVersion", "2.0.0", "3.0.0")}),
              QStringLiteral("The manifest's requirement for kit cannot change its maximumVersion."));
    // Log is declared with upToNextMinor, which is not the old kind this plan gives.
    EXPECT_EQ(refusal(manifest, "log", {field("kind", "upToNextMajorVersion", "upToNextMinorVersion")}),
              QStringLiteral("The manifest's requirement for log cannot change its kind."));
    // The first failing field ends the edit; nothing of the earlier ones is applied.
    EXPECT_EQ(refusal(manifest, "span", {field("minimumVersion", "1.0.0", "1.5.0"), field("maximumVersion", "2.5.0", "3.0.0")}),
              QStringLiteral("The manifest's requirement for span is 2.0.0, not 2.5.0."));
}

} // namespace
