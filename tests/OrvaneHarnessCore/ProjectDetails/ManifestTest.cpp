/*
 * Checks how PackageManifestText finds package declarations in Swift manifest text and collects
 * requirements from them. The first tests feed it raw text and compare identity, location, form,
 * rule and the byte ranges that an edit would later write to. The others lay out package folders
 * on disk and check which manifest files are read, how local path packages are followed and how
 * checkouts are searched. Calls inside comments and string literals must not be found.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageManifestText.h"
#include "ProjectDetailsTestSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;

namespace {

using Form = PackageManifestText::Form;
using Declaration = PackageManifestText::Declaration;
using Range = SwiftSource::ByteRange;

using project_details_testing::S;

struct ManifestRow {
    QByteArray call; // the whole ".package(...)" text
    std::optional<Declaration> expected; // bounds and kind given relative to the call, as needles
    QList<QByteArray> boundNeedles;      // the literal contents, in order; a second equal needle is searched after the first
    QByteArray kindNeedle;
};

// Leaves bounds and kind empty; they depend on where the call ends up in the assembled manifest,
// and the table test fills them in.
Declaration declared(const char *identity, const char *location, Form form, PackageRule rule)
{
    Declaration d;
    d.identity = S(identity);
    d.location = S(location);
    d.form = form;
    d.rule = std::move(rule);
    return d;
}

TEST(ManifestDeclarations, TheTableOfCallForms)
{
    const char *kit = "https://github.com/org/Kit.git";
    // A form that cannot be edited becomes unknown, with no bounds, and its rule carries the
    // requirement's text without spaces; an interpolated string shows only a question mark. The
    // closed range with three dots is among these. A path wins over a from: beside it, and its
    // identity is the last real folder name, so "Core/." gives core. Calls without a readable,
    // non-empty url or path are expected to yield no declaration. The interpolation row needs the
    // delimiter m because its text contains a parenthesis followed by a quote.
    const QList<ManifestRow> rows{
        {R"(.package(url: "https://github.com/org/Kit.git", from: "1.2.0"))",
         declared("kit", kit, Form::upToNextMajor, PackageRule::upToNextMajor(V("1.2.0"))), {"1.2.0"}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", .upToNextMinor(from: "1.2.0")))",
         declared("kit", kit, Form::upToNextMinor, PackageRule::upToNextMinor(V("1.2.0"))), {"1.2.0"}, "upToNextMinor"},
        {R"(.package(url: "https://github.com/org/Kit.git", .upToNextMajor(from: "2.0.0")))",
         declared("kit", kit, Form::upToNextMajor, PackageRule::upToNextMajor(V("2.0.0"))), {"2.0.0"}, "upToNextMajor"},
        {R"(.package(url: "https://github.com/org/Kit.git", "1.0.0"..<"2.0.0"))",
         declared("kit", kit, Form::range, PackageRule::range(V("1.0.0"), V("2.0.0"))), {"1.0.0", "2.0.0"}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", "1.0.0"..."2.0.0"))",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S(R"("1.0.0"..."2.0.0")"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", exact: "1.2.3"))",
         declared("kit", kit, Form::exact, PackageRule::exact(V("1.2.3"))), {"1.2.3"}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", .exact("1.2.3")))",
         declared("kit", kit, Form::exact, PackageRule::exact(V("1.2.3"))), {"1.2.3"}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", branch: "main"))",
         declared("kit", kit, Form::branch, PackageRule::branch(S("main"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", .branch("main")))",
         declared("kit", kit, Form::branch, PackageRule::branch(S("main"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", revision: "0123abcd"))",
         declared("kit", kit, Form::revision, PackageRule::revision(S("0123abcd"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", from: "latest"))",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S(R"("latest")"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git", from: someConstant))",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S("someConstant"))), {}, {}},
        {R"m(.package(url: "https://github.com/org/Kit.git", from: "\(v)"))m",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S("?"))), {}, {}},
        {R"(.package(name: "Kit", url: "https://github.com/org/Kit.git", traits: [], .upToNextMajor(from: someConstant)))",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S(".upToNextMajor(from:someConstant)"))), {}, {}},
        {R"(.package(url: "https://github.com/org/Kit.git"))",
         declared("kit", kit, Form::unknown, PackageRule::unknown(S("an unreadable requirement"))), {}, {}},
        {R"(.package(path: "../Shared/Core"))", declared("core", "../Shared/Core", Form::path, PackageRule::local(S("../Shared/Core"))), {}, {}},
        {R"(.package(path: "Core/."))", declared("core", "Core/.", Form::path, PackageRule::local(S("Core/."))), {}, {}},
        {R"(.package(name: "X", path: "..", from: "1.0.0"))", declared("..", "..", Form::path, PackageRule::local(S(".."))), {}, {}},
        {R"(.package(id: "scope.name", from: "1.0.0"))", std::nullopt, {}, {}},
        {R"(.package(url: someConstant, from: "1.0.0"))", std::nullopt, {}, {}},
        {R"(.package(url: "", from: "1.0.0"))", std::nullopt, {}, {}},
        {R"(.package(url: "https://x/\(name).git", from: "1.0.0"))", std::nullopt, {}, {}},
    };

    // Non-ASCII text before every call, so that byte offsets and character offsets differ.
    QByteArray manifest = "// Paket-Abhängigkeiten für «Ünïcödé» ✓\nlet dependencies: [Package.Dependency] = [\n";
    // These are byte offsets, since the manifest is a QByteArray; the accented text before the
    // calls makes them differ from character offsets.
    QList<qsizetype> starts;
    for (const ManifestRow &row : rows) {
        manifest += "    /* Größe: 日本語 */ ";
        starts.push_back(manifest.size());
        // The commented call after each row must be skipped, or the count of declarations would be
        // too high.
        manifest += row.call + ", // ½ .package(url: \"https://x/Commented.git\", from: \"1.0.0\")\n";
    }
    // The same check for a call that stands inside a string literal with escaped quotes.
    manifest += "]\nlet note = \".package(url: \\\"https://x/InLiteral.git\\\", from: \\\"1.0.0\\\")\"\n";

    QList<Declaration> expected;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Skipped rows make the expected list shorter than the table, so the index in a failure
        // below counts declarations and not table rows.
        if (!rows[i].expected) continue;
        Declaration d = *rows[i].expected;
        qsizetype searchFrom = 0;
        for (const QByteArray &needle : rows[i].boundNeedles) {
            // Searching with the quotes matches a whole literal, and adding 1 steps past the
            // opening one, so a bound excludes both quotes. In the first row the opening quote of
            // "1.2.0" is at byte 54 of the call, which gives the half-open range 55 to 60 plus the
            // start of the call.
            const qsizetype at = rows[i].call.indexOf("\"" + needle + "\"", searchFrom) + 1;
            d.bounds.push_back({starts[i] + at, starts[i] + at + needle.size()});
            searchFrom = at + needle.size();
        }
        if (!rows[i].kindNeedle.isEmpty()) {
            // The kind range covers the name alone, without the dot before it, so an edit can swap
            // upToNextMinor for upToNextMajor.
            const qsizetype at = rows[i].call.indexOf(rows[i].kindNeedle);
            d.kind = Range{starts[i] + at, starts[i] + at + rows[i].kindNeedle.size()};
        }
        expected.push_back(d);
    }
    const QList<Declaration> found = PackageManifestText::declarations(manifest);
    // Stops the test here on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i].identity, expected[i].identity) << i;
        EXPECT_EQ(found[i].location, expected[i].location) << i;
        EXPECT_EQ(found[i].form, expected[i].form) << i;
        EXPECT_EQ(found[i].rule, expected[i].rule) << i;
        EXPECT_EQ(found[i].bounds, expected[i].bounds) << i;
        EXPECT_EQ(found[i].kind, expected[i].kind) << i;
    }
    // The bounds are where an edit writes: the bytes there are the version texts.
    for (const Declaration &d : found) {
        for (const Range &bound : d.bounds) {
            EXPECT_TRUE(PackageVersion::parse(QString::fromUtf8(manifest.mid(bound.lower, bound.upper - bound.lower))));
        }
    }
}

TEST(ManifestDeclarations, NestedCallsLongTextsAndUnclosedCalls)
{
    // A call inside another call's arguments is not seen on its own; an unclosed call is passed over.
    const QByteArray text = ".package(url: \"https://x/Outer.git\", exact: .package(url: \"https://x/Inner.git\", from: \"1.0.0\"))\n"
                            ".package(url: \"https://x/Open.git\", from: \"1.0.0\"]\n"
                            ".package(url: \"https://x/Long.git\", from: " + QByteArray(100, 'v') + ")\n";
    // Only Outer and Long are found. Inner is part of Outer's argument, and the call for Open
    // meets a square bracket where its closing parenthesis should be, yet the search goes on to
    // Long after it.
    const auto found = PackageManifestText::declarations(text);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].identity, S("outer"));
    // The requirement's text loses its spaces and is cut at 80 characters. This one is 47 long and
    // stays whole, while the 100 letters of Long below are cut to 80.
    EXPECT_EQ(found[0].rule, PackageRule::unknown(S(".package(url:\"https://x/Inner.git\",from:\"1.0.0\")").left(80)));
    EXPECT_EQ(found[1].identity, S("long"));
    EXPECT_EQ(found[1].rule, PackageRule::unknown(QString(80, QLatin1Char('v'))));
    EXPECT_TRUE(PackageManifestText::declarations(QByteArray()).isEmpty());
}

TEST(ManifestFiles, PackageSwiftFirstThenItsVariants)
{
    Scratch scratch;
    for (const char *name : {"Package@swift-6.swift", "Package.swift", "Package@swift-5.9.swift", "Package@swift5.swift",
                             "Package@swift-5.txt", "Other.swift"}) {
        scratch.write(S("Pkg/") + S(name), "");
    }
    EXPECT_EQ(PackageManifestText::manifestFiles(scratch(S("Pkg"))),
              (QStringList{scratch(S("Pkg/Package.swift")), scratch(S("Pkg/Package@swift-5.9.swift")), scratch(S("Pkg/Package@swift-6.swift"))}));
    EXPECT_TRUE(PackageManifestText::manifestFiles(scratch(S("none"))).isEmpty());
}

TEST(ManifestRequirements, LocalPackagesAreFollowedOnceWithinTheLimit)
{
    Scratch scratch;
    // A points to B and to itself, and B points back to A by its absolute path. The walk has to
    // remember the folders it has visited, or it would repeat rows or not end.
    scratch.write(S("A/Package.swift"), ".package(path: \"../B\"), .package(path: \"../A\"), .package(url: \"https://x/Kit.git\", from: \"1.0.0\")");
    scratch.write(S("A/Package@swift-6.swift"), ".package(url: \"https://x/Kit.git\", exact: \"1.1.0\")");
    scratch.write(S("B/Package.swift"), ".package(path: \"" + scratch(S("A")).toUtf8() + "\"), .package(url: \"https://x/Kit.git\", branch: \"dev\")");
    // The byte e9 followed by a space is not valid UTF-8, so this file contributes nothing and its
    // 9.0.0 must not appear.
    scratch.write(S("C/Package.swift"), "caf\xe9 .package(url: \"https://x/Kit.git\", from: \"9.0.0\")");
    const auto all = PackageManifestText::requirements({scratch(S("A")), scratch(S("C"))}, 64);
    // The rows follow the walk: both files of A first, then B, which was reached through A's path
    // declaration.
    const QList<ManifestRequirement> kit{
        {scratch(S("A/Package.swift")), S("A"), PackageRule::upToNextMajor(V("1.0.0"))},
        {scratch(S("A/Package@swift-6.swift")), S("A"), PackageRule::exact(V("1.1.0"))},
        {scratch(S("B/Package.swift")), S("B"), PackageRule::branch(S("dev"))},
    };
    EXPECT_EQ(all.value(S("kit")), kit);
    // Path declarations lead to more folders but add no entry of their own, so kit is the only
    // key.
    EXPECT_EQ(all.size(), 1);
    // The limit counts folders and not files: with 1, both manifests of A are still read but B is
    // not followed.
    EXPECT_EQ(PackageManifestText::requirements({scratch(S("A"))}, 1).value(S("kit")), kit.mid(0, 2));

    // The path declaration of ../Kit has the identity kit too, but it states no version and must
    // not show up as a requirement.
    scratch.write(S("checkouts/zeta/Package.swift"), ".package(url: \"https://x/Kit.git\", from: \"2.0.0\"), .package(path: \"../Kit\")");
    scratch.write(S("checkouts/alpha/Package.swift"), ".package(url: \"https://x/Other.git\", from: \"1.0.0\"), .package(url: \"https://y/kit\", exact: \"2.1.0\")");
    EXPECT_EQ(PackageManifestText::checkoutRequirements(scratch(S("checkouts")), S("kit")),
              (QList<ManifestRequirement>{{scratch(S("checkouts/alpha/Package.swift")), S("alpha"), PackageRule::exact(V("2.1.0"))},
                                          {scratch(S("checkouts/zeta/Package.swift")), S("zeta"), PackageRule::upToNextMajor(V("2.0.0"))}}));
}

} // namespace
