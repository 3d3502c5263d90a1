/*
 * Checks how the text of Package.resolved becomes ResolvedPin values and how it is written back
 * without chosen pins. The tests put small files into a Scratch folder, read the lockfile fixtures
 * or pass JSON text straight in, and mostly compare complete values, so a change in one field
 * shows. read goes from a path to a list of pins, fromPin and identityOfPin are tried on single
 * JSON objects, and rewrite goes from bytes to bytes. Failures are compared by their user-facing
 * text through failureOf. The tests share no state, so their order does not matter.
 */
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"
#include "Platform/HarnessError.h"
#include "ProjectDetailsTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using project_details_testing::Scratch;
using project_details_testing::V;

namespace {

using project_details_testing::S;

// Only a platform::UserError is turned into text; an exception of another type passes through and
// fails the test. The marker returned when nothing was thrown equals none of the messages expected
// here, so a failure that never came cannot be mistaken for one.
QString failureOf(const std::function<void()> &body)
{
    try {
        body();
    } catch (const platform::UserError &error) {
        return error.userText();
    }
    return S("<no error>");
}

TEST(ResolvedPin, BothShapesReadAlike)
{
    Scratch scratch;
    // This shape nests the list under "object", names a pin by "package" and "repositoryURL", and
    // spells an absent state value as null.
    scratch.write(S("v1"), R"({"object": {"pins": [
        {"package": "Foo", "repositoryURL": "https://example.com/org/Foo.git", "state": {"branch": null, "revision": "abc", "version": "1.2"}},
        {"package": "Bar", "repositoryURL": "https://example.com/org/Bar.git", "state": {"branch": "main", "revision": "def", "version": null}}
    ]}, "version": 1})");
    // Here the list is at the top level, pins carry "identity" and "location", and absent state
    // values have no key. Null and a missing key must both end as an empty optional, or the two
    // reads below would differ.
    scratch.write(S("v2"), R"({"originHash": "x", "pins": [
        {"identity": "foo", "kind": "remoteSourceControl", "location": "https://example.com/org/Foo.git", "state": {"revision": "abc", "version": "1.2"}},
        {"identity": "bar", "location": "https://example.com/org/Bar.git", "state": {"branch": "main", "revision": "def"}}
    ], "version": 3})");
    // The fields are identity, location, parsed version, version text, revision and branch. "Foo"
    // becomes "foo", and "1.2" is held twice: as the parsed 1.2.0 and as the text exactly as
    // written.
    const QList<ResolvedPin> expected{
        {S("foo"), S("https://example.com/org/Foo.git"), V("1.2.0"), S("1.2"), S("abc"), std::nullopt},
        {S("bar"), S("https://example.com/org/Bar.git"), std::nullopt, std::nullopt, S("def"), S("main")},
    };
    EXPECT_EQ(ResolvedPin::read(scratch(S("v1"))), expected);
    EXPECT_EQ(ResolvedPin::read(scratch(S("v2"))), expected);
    // A file that does not exist means no pins rather than a failure, even when its folder is
    // missing too. Unreadable content is a failure, as UnusableFiles shows.
    EXPECT_TRUE(ResolvedPin::read(scratch(S("missing"))).isEmpty());
    EXPECT_TRUE(ResolvedPin::read(scratch(S("missing/deeper"))).isEmpty());
}

// Excerpts in the three shapes Xcode has written (fixtures/Lockfiles/README.md).
TEST(ResolvedPin, TheShapesXcodeWrites)
{
    const QString sources = project_details_testing::fixturesFolder() + S("/Lockfiles/");
    struct Case {
        const char *file;
        QList<ResolvedPin> expected;
    };
    // Three kinds of pin occur: one with a version, one that follows a branch and so has no
    // version, and in the last file swift-collections, which has a revision only.
    const QList<Case> cases{
        {"Package-v1.resolved",
         {{S("alamofire"), S("https://github.com/Alamofire/Alamofire.git"), V("5.4.3"), S("5.4.3"), S("0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"), {}},
          {S("keychainaccess"), S("https://github.com/kishikawakatsumi/KeychainAccess"), {}, {}, S("1b2c3d4e5f60718293a4b5c6d7e8f90123456789"),
           S("master")},
          {S("swift-log"), S("https://github.com/apple/swift-log.git"), V("1.4.2"), S("1.4.2"), S("2c3d4e5f60718293a4b5c6d7e8f901234567890a"), {}}}},
        {"Package-v2.resolved",
         {{S("alamofire"), S("https://github.com/Alamofire/Alamofire.git"), V("5.6.4"), S("5.6.4"), S("3d4e5f60718293a4b5c6d7e8f901234567890ab1"), {}},
          {S("keychainaccess"), S("https://github.com/kishikawakatsumi/KeychainAccess"), {}, {}, S("4e5f60718293a4b5c6d7e8f901234567890ab1c2"),
           S("master")},
          {S("swift-log"), S("https://github.com/apple/swift-log.git"), V("1.5.2"), S("1.5.2"), S("5f60718293a4b5c6d7e8f901234567890ab1c2d3"), {}}}},
        {"Package-v3.resolved",
         {{S("alamofire"), S("https://github.com/Alamofire/Alamofire.git"), V("5.9.1"), S("5.9.1"), S("718293a4b5c6d7e8f901234567890ab1c2d3e4f5"), {}},
          {S("swift-collections"), S("https://github.com/apple/swift-collections"), {}, {}, S("8293a4b5c6d7e8f901234567890ab1c2d3e4f506"), {}},
          {S("swift-log"), S("https://github.com/apple/swift-log.git"), V("1.6.1"), S("1.6.1"), S("93a4b5c6d7e8f901234567890ab1c2d3e4f50617"), {}}}},
    };
    for (const Case &c : cases) EXPECT_EQ(ResolvedPin::read(sources + QString::fromLatin1(c.file)), c.expected) << c.file;
}

TEST(ResolvedPin, OnePin)
{
    using nlohmann::json;
    const auto pin = [](const char *text) { return ResolvedPin::fromPin(json::parse(text)); };
    // The identity comes from the first usable source. A given "identity" or "package" is
    // lower-cased. The number 3 is not text and is passed over, so the location's last part
    // without ".git" gives "baz". A pin with no usable source gives no value at all.
    EXPECT_EQ(pin(R"({"identity": "MyLib"})")->identity, S("mylib"));
    EXPECT_EQ(pin(R"({"package": "Foo"})")->identity, S("foo"));
    EXPECT_EQ(pin(R"({"location": "https://x/Org/Baz.git", "identity": 3})")->identity, S("baz"));
    EXPECT_EQ(pin(R"({"state": {"version": "1.0.0"}})"), std::nullopt);
    EXPECT_EQ(pin(R"({"identity": ""})"), std::nullopt);
    // A bad value costs only its own field: "abc" stays as version text but has no parsed version,
    // and the number 5 is dropped as a revision, while the pin itself survives.
    const auto abc = pin(R"({"identity": "a", "state": {"version": "abc", "revision": 5}})");
    EXPECT_EQ(abc->versionText, S("abc"));
    EXPECT_EQ(abc->version, std::nullopt);
    EXPECT_EQ(abc->revision, std::nullopt);
    EXPECT_EQ(pin(R"({"identity": "a", "state": "1.0.0"})")->versionText, std::nullopt);
    // The address form with a colon after the host works as well, since the last part after the
    // slash counts: "Thing.git" gives "thing". Without a source the result is an empty string,
    // where fromPin gives nullopt.
    EXPECT_EQ(ResolvedPin::identityOfPin(json::parse(R"({"repositoryURL": "git@host:org/Thing.git"})")), S("thing"));
    EXPECT_EQ(ResolvedPin::identityOfPin(json::parse(R"({"kind": "x"})")), QString());
}

TEST(ResolvedPin, UnusableFiles)
{
    Scratch scratch;
    scratch.write(S("array"), "[1, 2]");
    scratch.write(S("text"), "not json");
    scratch.write(S("scalar"), "42");
    // The string "b" makes the whole top-level list unusable, so "a" is not kept either, and the
    // read ends with "c" from the nested list.
    scratch.write(S("mixed"), R"({"pins": [{"identity": "a"}, "b"], "object": {"pins": [{"identity": "c"}]}})");
    scratch.write(S("noPins"), R"({"pins": {"identity": "a"}})");
    // Bytes after the document, also behind a NUL that a C string reader would stop at.
    scratch.write(S("nulTail"), QByteArray("{\"pins\":[]}\0garbage", 19));
    scratch.write(S("nulOnly"), QByteArray("{\"pins\":[]}\0", 12));
    scratch.write(S("textTail"), "{\"pins\":[]} {}");
    // Valid JSON of the wrong kind has two outcomes: an array gets the message about the object,
    // while a bare scalar such as 42 counts as unreadable, like text that is not JSON.
    EXPECT_EQ(failureOf([&] { ResolvedPin::read(scratch(S("array"))); }), S("Package.resolved is not a JSON object."));
    EXPECT_EQ(failureOf([&] { ResolvedPin::rewrite("[1]", {}); }), S("Package.resolved is not a JSON object."));
    EXPECT_EQ(failureOf([&] { ResolvedPin::read(scratch(S("text"))); }), S("The data couldn’t be read because it isn’t in the correct format."));
    EXPECT_EQ(failureOf([&] { ResolvedPin::read(scratch(S("scalar"))); }), S("The data couldn’t be read because it isn’t in the correct format."));
    for (const char *name : {"nulTail", "nulOnly", "textTail"}) {
        EXPECT_EQ(failureOf([&] { ResolvedPin::read(scratch(QString::fromLatin1(name))); }),
                  S("The data couldn’t be read because it isn’t in the correct format."))
            << name;
    }
    EXPECT_EQ(failureOf([&] { ResolvedPin::rewrite(QByteArray("{\"pins\":[]}\0garbage", 19), {}); }),
              S("The data couldn’t be read because it isn’t in the correct format."));
    // An escaped NUL inside a string is text like any other.
    EXPECT_TRUE(ResolvedPin::rewrite(R"({"pins":[],"note":"a\u0000b"})", {}).contains("a\\u0000b"));
    // An unusable top-level list falls back to the first shape's.
    EXPECT_EQ(ResolvedPin::read(scratch(S("mixed"))), (QList<ResolvedPin>{{S("c"), {}, {}, {}, {}, {}}}));
    EXPECT_TRUE(ResolvedPin::read(scratch(S("noPins"))).isEmpty());
}

TEST(ResolvedPin, RewriteDropsChosenPinsAndSortsKeys)
{
    const QByteArray file = R"({"pins":[{"identity":"foo","location":"https://example.com/a/Foo.git","state":{"version":"1.0.0"}},)"
                            R"({"identity":"bar","location":"https://example.com/a/Bar.git","extra":{"z":1,"a":[true,null]}},)"
                            R"({"identity":"baz","location":"https://example.com/a/Baz.git"}],"version":2,"originHash":"h"})";
    // "Foo" removes the pin "foo", so names match without regard to case. The remaining pins keep
    // their file order while keys are sorted at each level, "a" before "z". "originHash"
    // disappears as well.
    EXPECT_EQ(ResolvedPin::rewrite(file, {S("Foo")}),
              QByteArray("{\n"
                         "  \"pins\" : [\n"
                         "    {\n"
                         "      \"extra\" : {\n"
                         "        \"a\" : [\n"
                         "          true,\n"
                         "          null\n"
                         "        ],\n"
                         "        \"z\" : 1\n"
                         "      },\n"
                         "      \"identity\" : \"bar\",\n"
                         "      \"location\" : \"https://example.com/a/Bar.git\"\n"
                         "    },\n"
                         "    {\n"
                         "      \"identity\" : \"baz\",\n"
                         "      \"location\" : \"https://example.com/a/Baz.git\"\n"
                         "    }\n"
                         "  ],\n"
                         "  \"version\" : 2\n"
                         "}\n"));
    // With no names given, the pins and "originHash" both stay, and only the layout and key order
    // change.
    const QByteArray kept = ResolvedPin::rewrite(file, {});
    EXPECT_TRUE(kept.contains("\"originHash\" : \"h\""));
    EXPECT_TRUE(kept.contains("\"identity\" : \"foo\""));
    EXPECT_TRUE(kept.endsWith("}\n"));

    const QByteArray first = R"({"object":{"pins":[{"package":"Foo","repositoryURL":"u/Foo"},{"package":"Bar","repositoryURL":"u/Bar"}]},"version":1})";
    // In the first shape the pin is matched through "package", since it has no "identity" key.
    const QByteArray rewritten = ResolvedPin::rewrite(first, {S("bar")});
    EXPECT_TRUE(rewritten.contains("\"package\" : \"Foo\""));
    EXPECT_FALSE(rewritten.contains("Bar"));
    // No usable list: only re-encoded.
    EXPECT_EQ(ResolvedPin::rewrite(R"({"pins":[1],"originHash":"h"})", {S("x")}), QByteArray("{\n  \"pins\" : [\n    1\n  ]\n}\n"));
}

TEST(ResolvedPin, RewriteRefusesNestingNoResolverWrites)
{
    // Re-encoding recurses once per level; a file nested this deep is refused as unreadable instead
    // of running the stack out.
    const QByteArray deep = "{\"pins\": [], \"extra\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}";
    EXPECT_EQ(failureOf([&] { ResolvedPin::rewrite(deep, {S("kit")}); }), S("The data couldn’t be read because it isn’t in the correct format."));
    // The 500 levels must still pass, so the limit has to lie between these two depths.
    const QByteArray shallow = "{\"pins\": [], \"extra\": " + QByteArray(500, '[') + QByteArray(500, ']') + "}";
    EXPECT_TRUE(ResolvedPin::rewrite(shallow, {}).endsWith("}\n"));
}

} // namespace
