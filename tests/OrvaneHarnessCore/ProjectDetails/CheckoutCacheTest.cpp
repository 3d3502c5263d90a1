// Forgetting the cached checkouts of released packages.
#include "OrvaneHarnessCore/ProjectDetails/PackageCheckoutCache.h"
#include "Platform/FileOperations.h"
#include "TestSupport.h"
#include "UpdateTestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace orvane;
using namespace project_details_testing;
using namespace update_testing;
using nlohmann::json;

namespace {

// Builds one entry in the shape shared by "dependencies" and "artifacts". The location and state
// are fixed, so the tests tell records apart by identity and subpath.
json record(const char *identity, const char *subpath)
{
    return {{"packageRef", {{"identity", identity}, {"location", "https://h/x"}}}, {"subpath", subpath}, {"state", {{"name", "x"}}}};
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own m_scratch.
// The helpers place the state file and the checkouts in the same SourcePackages folder, whose path
// is what the tests hand to PackageCheckoutCache.
class CheckoutCache : public ::testing::Test {
protected:
    QString sourcePackages() const { return m_scratch(QStringLiteral("SourcePackages")); }
    QString statePath() const { return m_scratch(QStringLiteral("SourcePackages/workspace-state.json")); }
    // Takes raw bytes so that a test can store text that is not valid JSON; the json overload
    // below ends here too. A bare string literal would convert to either overload, so callers wrap
    // it in QByteArray.
    void writeState(const QByteArray &bytes) const { writeFile(statePath(), bytes); }
    void writeState(const json &state) const { writeState(QByteArray::fromStdString(state.dump())); }
    // Returns the checkout's folder, not the file written into it. The file keeps the folder from
    // being empty, so removing it has to be recursive.
    QString checkout(const QString &name) const
    {
        const QString folder = m_scratch(QStringLiteral("SourcePackages/checkouts/") + name);
        writeFile(folder + QStringLiteral("/Package.swift"), "// package");
        return folder;
    }
    // json::parse throws on malformed text, so reading the state back also checks that the rewrite
    // left valid JSON.
    json readState() const { return json::parse(platform::readFile(statePath()).toStdString()); }

    Scratch m_scratch;
};

// One call meets the ways a record and its folder can relate: a plain match, a record not asked
// for, subpaths that are no plain folder name, a link, and a record without an identity.
TEST_F(CheckoutCache, ReleasedRecordsAndTheirFoldersGo)
{
    const QString kit = checkout(QStringLiteral("Example-Kit"));
    const QString other = checkout(QStringLiteral("Other"));
    const QString outside = m_scratch(QStringLiteral("Outside"));
    writeFile(outside + QStringLiteral("/keep"), "keep");
    // The link lies inside "checkouts" but its target does not, so a removal that followed it
    // would delete the "keep" file.
    QFile::link(outside, m_scratch(QStringLiteral("SourcePackages/checkouts/Linked")));
    // The "dots" and "slash" records are released although their subpaths ".." and "a/b" name no
    // direct child of "checkouts": the record goes and no folder does. The "Nameless" entry has no
    // packageRef, so no identity can match it and it has to survive.
    writeState(json{{"version", 6},
                    {"object",
                     {{"dependencies",
                       {record("Example-Kit", "Example-Kit"), record("other", "Other"), record("dots", ".."), record("slash", "a/b"),
                        record("linked", "Linked"), json{{"subpath", "Nameless"}}}},
                      {"artifacts", {record("example-kit", "x"), record("other", "y")}},
                      {"extra", "a/b"}}}});

    // Identities match without regard to case, in both directions: "example-kit" releases the
    // record "Example-Kit", and "SLASH" releases "slash".
    PackageCheckoutCache::forgetCachedCheckouts(sourcePackages(), {QStringLiteral("example-kit"), QStringLiteral("dots"), QStringLiteral("SLASH"),
                                                                   QStringLiteral("linked")});
    EXPECT_FALSE(QFileInfo::exists(kit));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep"))); // a link out of "checkouts" is never followed
    EXPECT_TRUE(QFileInfo(m_scratch(QStringLiteral("SourcePackages/checkouts/Linked"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(m_scratch(QStringLiteral("SourcePackages/checkouts"))));
    const json state = readState();
    EXPECT_EQ(state.at("object").at("dependencies"), (json{record("other", "Other"), json{{"subpath", "Nameless"}}}));
    // json::array spells out a list of one, because braces around a single json value may be taken
    // as a copy of that value instead.
    EXPECT_EQ(state.at("object").at("artifacts"), json::array({record("other", "y")}));
    EXPECT_EQ(state.at("version"), 6);
    // The raw bytes are compared because parsing hides these details: the final newline, a "/"
    // written without a backslash, and "artifacts" standing before "dependencies".
    const QByteArray bytes = platform::readFile(statePath());
    EXPECT_TRUE(bytes.endsWith("}\n"));
    EXPECT_TRUE(bytes.contains("\"a/b\""));
    EXPECT_LT(bytes.indexOf("\"artifacts\""), bytes.indexOf("\"dependencies\""));
    // The message names the requested identities in lower case and sorted: example-kit, dots,
    // SLASH, linked become "dots, example-kit, linked, slash".
    EXPECT_TRUE(logged(tavrin::LogLevel::info,
                       QStringLiteral("Forgot the cached checkout for dots, example-kit, linked, slash so resolution can fetch a newer version.")));
}

TEST_F(CheckoutCache, RemoveCheckoutRefusesEverythingOutsideCheckouts)
{
    checkout(QStringLiteral("Kit"));
    writeFile(m_scratch(QStringLiteral("SourcePackages/file")), "x");
    // An empty subpath and "." would mean "checkouts" itself, and ".." its parent. "../file" names
    // a file that exists, so its refusal cannot come from a failed lookup. "Kit" with a trailing
    // NUL would shrink to the real "Kit" in a C path call.
    for (const QString &subpath : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../file"), QStringLiteral("a\\b"),
                                   QStringLiteral("Kit") + QChar(u'\0'), QStringLiteral("Missing")}) {
        EXPECT_FALSE(PackageCheckoutCache::removeCheckout(sourcePackages(), subpath)) << subpath.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(m_scratch(QStringLiteral("SourcePackages/file"))));
    // Succeeds only if the refused calls above left Kit in place, so it also shows that the
    // subpath with the NUL did not remove it.
    EXPECT_TRUE(PackageCheckoutCache::removeCheckout(sourcePackages(), QStringLiteral("Kit")));
    EXPECT_FALSE(QFileInfo::exists(m_scratch(QStringLiteral("SourcePackages/checkouts/Kit"))));
}

TEST_F(CheckoutCache, UnreadableStatesAreRemovedWithAWarning)
{
    // In turn: a root that is no object, no "object" key, "dependencies" of the wrong type, text
    // that is not JSON, and a million balanced arrays, which would exhaust the stack of a reader
    // that recurses per level.
    const QList<QByteArray> unreadable = {"[1,2]", "{\"version\":6}", "{\"object\":{\"dependencies\":{}}}", "not json",
                                          QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']')};
    for (const QByteArray &bytes : unreadable) {
        writeState(bytes);
        PackageCheckoutCache::forgetCachedCheckouts(sourcePackages(), {QStringLiteral("kit")});
        // The message is cut to 40 bytes because the last input is 2,000,000 bytes long.
        EXPECT_FALSE(QFileInfo::exists(statePath())) << bytes.left(40).toStdString();
    }
    EXPECT_TRUE(logged(tavrin::LogLevel::warning,
                       QStringLiteral("Removed an unreadable package workspace state at ") + statePath() + QStringLiteral(" so resolution can continue.")));

    // Nothing to forget: nothing is read.
    writeState(QByteArray("[1,2]"));
    // The same bytes were deleted in the loop above. Here they survive because the set of
    // identities is empty.
    PackageCheckoutCache::forgetCachedCheckouts(sourcePackages(), {});
    EXPECT_TRUE(QFileInfo::exists(statePath()));
}

TEST_F(CheckoutCache, NullDependenciesStayAndDeepStatesFailTheRewrite)
{
    writeState(json{{"object", {{"dependencies", nullptr}, {"artifacts", {record("kit", "k")}}}}});
    // A null "dependencies" counts as readable and stays null, whereas the {} in the previous test
    // made the whole state unreadable. The artifacts are still filtered, down to an empty array.
    PackageCheckoutCache::forgetCachedCheckouts(sourcePackages(), {QStringLiteral("KIT")});
    EXPECT_EQ(readState(), (json{{"object", {{"dependencies", nullptr}, {"artifacts", json::array()}}}}));

    // A million nested arrays beside a released record: read, but never written back.
    const QString kit = checkout(QStringLiteral("Kit"));
    const QByteArray deep = "{\"object\":{\"dependencies\":[" + QByteArray::fromStdString(record("kit", "Kit").dump()) + "],\"deep\":"
                            + QByteArray(1'000'000, '[') + QByteArray(1'000'000, ']') + "}}";
    writeState(deep);
    // The inner catch passes a UserError on as a HarnessError with the same text, so
    // harnessErrorText can report it. The wording is left open; the test asks just that some error
    // comes out.
    EXPECT_NE(testing_support::harnessErrorText([&] {
                  try {
                      PackageCheckoutCache::forgetCachedCheckouts(sourcePackages(), {QStringLiteral("kit")});
                  } catch (const platform::UserError &error) {
                      throw platform::HarnessError(error.userText());
                  }
              }),
              QStringLiteral("<no error>"));
    // After a failed rewrite the state is unchanged byte for byte and the folder is still there.
    // Deleting folders before the new state is written would break this, leaving records of
    // checkouts that are gone.
    EXPECT_EQ(platform::readFile(statePath()), deep);
    EXPECT_TRUE(QFileInfo::exists(kit));
}

} // namespace
