/*
 * Checks how a promoted app is read from JSON and written back, and how it answers questions about
 * its addresses, bundle identifier and platforms. Three builders feed the tests: requiredKeys() is
 * the smallest object that can be read, minimalApp() is the struct it must give, and completeApp()
 * has every field set. Most rows change one thing in the small pair, so the two must be kept in
 * step. The last test covers the texts of the destinations by which addresses are looked up.
 */
#include "QtPrinters.h"
#include "TavrinCore/PromotedApp.h"

#include <gtest/gtest.h>

using namespace tavrin;
using nlohmann::json;

namespace {

// Returns a fresh object on each call, so a test may change its copy freely.
json requiredKeys()
{
    // The inner list of platforms becomes a JSON array, since its elements are strings and not key
    // and value pairs.
    return {{"id", "app-1"}, {"project", "zembra-notes"}, {"name", "Notes"}, {"shortDescription", "Quick notes."}, {"platforms", {"ios", "macos"}}};
}

// The optional fields are left unset, which must mean the same as their keys missing from the
// JSON.
PromotedApp minimalApp()
{
    PromotedApp app;
    app.id = "app-1";
    app.project = "zembra-notes";
    app.name = "Notes";
    app.shortDescription = "Quick notes.";
    app.platforms = {"ios", "macos"};
    return app;
}

PromotedApp completeApp()
{
    // The values follow the order in which the struct declares its fields. Several neighbours are
    // addresses, so swapping two of those fields in the struct would still compile and put values
    // in the wrong place.
    return PromotedApp{"app-2",
                       "zembra-cards",
                       "Cards",
                       "Flash cards.",
                       {"tvos", "ios"},
                       QUrl("https://cdn.example.com/icon.png"),
                       QUrl("https://cdn.example.com/header.png"),
                       QUrl("https://apps.apple.com/app/cards/id123456789"),
                       QUrl("https://testflight.apple.com/join/AbCd"),
                       QUrl("https://cards.example.com/"),
                       QString("com.zembra.Cards"),
                       QUrl("https://go.example.com/c/appstore?x=1"),
                       QUrl("https://go.example.com/c/testflight"),
                       QUrl("https://go.example.com/c/web")};
}

// Required keys must be present with the right type. An optional key may be missing or null, but a
// value that is there has to be valid.
TEST(PromotedAppTest, Reading)
{
    struct Case {
        const char *name;
        json object;
        std::optional<PromotedApp> expected; // none: the reading fails
    };
    // Replaces a required key or adds an optional one, starting from the complete small object.
    const auto with = [](const char *key, json value) {
        json j = requiredKeys();
        j[key] = std::move(value);
        return j;
    };
    const auto without = [](const char *key) {
        json j = requiredKeys();
        j.erase(key);
        return j;
    };
    PromotedApp noPlatforms = minimalApp();
    noPlatforms.platforms = {};
    PromotedApp emptyBundle = minimalApp();
    // An empty text is a set value here, unlike the null bundle identifier, which reads as absent.
    emptyBundle.bundleID = "";
    PromotedApp withIcon = minimalApp();
    withIcon.iconURL = QUrl("https://cdn.example.com/i.png");
    PromotedApp duplicates = minimalApp();
    // The list is taken over as it comes: repeated and unknown codes are neither removed nor
    // refused.
    duplicates.platforms = {"ios", "ios", "IOS"};

    // An empty bundle identifier is kept, but an empty address fails like any other that cannot be
    // parsed, such as one with a blank in the host or a broken "%zz". "testFlightURL" with a
    // capital F is not the key testflightURL, so it is ignored like any unknown key and the field
    // stays unset.
    const std::vector<Case> cases = {
        {"required keys only", requiredKeys(), minimalApp()},
        {"everything", json(completeApp()), completeApp()},
        {"empty platforms", with("platforms", json::array()), noPlatforms},
        {"duplicate platforms kept", with("platforms", {"ios", "ios", "IOS"}), duplicates},
        {"bundle null", with("bundleID", nullptr), minimalApp()},
        {"bundle empty", with("bundleID", ""), emptyBundle},
        {"icon null", with("iconURL", nullptr), minimalApp()},
        {"icon", with("iconURL", "https://cdn.example.com/i.png"), withIcon},
        {"key in other case ignored", with("testFlightURL", "https://testflight.apple.com/join/x"), minimalApp()},
        {"unknown key ignored", with("rating", 5), minimalApp()},
        {"no platforms", without("platforms"), std::nullopt},
        {"no id", without("id"), std::nullopt},
        {"no shortDescription", without("shortDescription"), std::nullopt},
        {"name a number", with("name", 3), std::nullopt},
        {"name null", with("name", nullptr), std::nullopt},
        {"platforms a string", with("platforms", "ios"), std::nullopt},
        {"number inside platforms", with("platforms", {"ios", 2}), std::nullopt},
        {"icon not parsable", with("iconURL", "http://exa mple.com/"), std::nullopt},
        {"icon empty", with("iconURL", ""), std::nullopt},
        {"icon a number", with("iconURL", 1), std::nullopt},
        {"click address not parsable", with("websiteClickURL", "https://x/%zz"), std::nullopt},
        {"bundle a bool", with("bundleID", false), std::nullopt},
        {"not an object", json::array(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.expected) {
            EXPECT_EQ(c.object.get<PromotedApp>(), *c.expected);
        } else {
            // One bad optional value fails the whole read; the field is not just left out.
            EXPECT_THROW(c.object.get<PromotedApp>(), json::exception);
        }
    }
}

TEST(PromotedAppTest, WritingOmitsAbsentFields)
{
    // An absent field is written as no key at all, not as null; a null would make the two objects
    // differ.
    EXPECT_EQ(json(minimalApp()), requiredKeys());

    PromotedApp emptyBundle = minimalApp();
    emptyBundle.bundleID = "";
    json expected = requiredKeys();
    // Set but empty is still written, so the difference from absent survives a round trip.
    expected["bundleID"] = "";
    EXPECT_EQ(json(emptyBundle), expected);

    const json complete = completeApp();
    // Five required and nine optional fields, so a new field in the struct has to be counted here
    // too.
    EXPECT_EQ(complete.size(), 14u);
    // Spelled out because a round trip alone would not notice a key misspelt in the same way for
    // reading and writing.
    EXPECT_EQ(complete.at("testflightURL"), "https://testflight.apple.com/join/AbCd");
    EXPECT_EQ(complete.at("appStoreClickURL"), "https://go.example.com/c/appstore?x=1");
    EXPECT_EQ(complete.get<PromotedApp>(), completeApp());
}

// url() gives the plain address and clickURL() the click address of the same destination; their
// values differ in completeApp(), so mixing them up is noticed.
TEST(PromotedAppTest, DestinationLookups)
{
    const PromotedApp app = completeApp();
    struct Case {
        OurAppDestination destination;
        std::optional<QUrl> url;
        std::optional<QUrl> click;
    };
    const std::vector<Case> cases = {
        {OurAppDestination::appStore, app.appStoreURL, app.appStoreClickURL},
        {OurAppDestination::testFlight, app.testflightURL, app.testflightClickURL},
        {OurAppDestination::website, app.websiteURL, app.websiteClickURL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(toString(c.destination).toStdString());
        EXPECT_EQ(app.url(c.destination), c.url);
        EXPECT_EQ(app.clickURL(c.destination), c.click);
        // Without an address the lookup gives nullopt, and clickURL() below does the same.
        EXPECT_EQ(minimalApp().url(c.destination), std::nullopt);
        EXPECT_EQ(minimalApp().clickURL(c.destination), std::nullopt);
    }
}

// The first address present wins, in the order App Store, TestFlight, website; with none of them
// the result is nullopt.
TEST(PromotedAppTest, PrimaryURL)
{
    const QUrl store("https://apps.apple.com/app/id1");
    const QUrl flight("https://testflight.apple.com/join/x");
    const QUrl web("https://example.com");
    struct Case {
        const char *name;
        std::optional<QUrl> appStore, testflight, website, expected;
    };
    const std::vector<Case> cases = {
        {"website only", std::nullopt, std::nullopt, web, web},
        {"store and testflight", store, flight, std::nullopt, store},
        {"testflight and website", std::nullopt, flight, web, flight},
        {"all three", store, flight, web, store},
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PromotedApp app = minimalApp();
        app.appStoreURL = c.appStore;
        app.testflightURL = c.testflight;
        app.websiteURL = c.website;
        EXPECT_EQ(app.primaryURL(), c.expected);
    }
}

// Identifiers match when both are set, not empty and equal to the letter. Two empty ones do not
// match, so an app without a proper identifier is never taken for another such app.
TEST(PromotedAppTest, MatchesBundleID)
{
    struct Case {
        const char *name;
        std::optional<QString> own;
        std::optional<QString> asked;
        bool matches;
    };
    const std::vector<Case> cases = {
        {"same", QString("com.zembra.Cards"), QString("com.zembra.Cards"), true},
        {"other case", QString("com.zembra.Cards"), QString("com.zembra.cards"), false},
        {"other", QString("com.zembra.Cards"), QString("com.zembra.Notes"), false},
        {"asked absent", QString("com.zembra.Cards"), std::nullopt, false},
        {"asked empty", QString("com.zembra.Cards"), QString(""), false},
        {"both empty", QString(""), QString(""), false},
        {"own empty, asked absent", QString(""), std::nullopt, false},
        {"own absent", std::nullopt, QString("com.zembra.Cards"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PromotedApp app = minimalApp();
        // Assigned even when absent, so each row fully decides both sides of the comparison.
        app.bundleID = c.own;
        EXPECT_EQ(app.matches(c.asked), c.matches);
    }
}

TEST(PromotedAppTest, EqualityAndIdentity)
{
    PromotedApp reordered = minimalApp();
    // The same two codes in another order make a different app, because platforms is compared as a
    // list.
    reordered.platforms = {"macos", "ios"};
    EXPECT_NE(reordered, minimalApp());

    PromotedApp renamed = minimalApp();
    renamed.name = "Other";
    EXPECT_NE(renamed, minimalApp());
    // Renaming changes equality but not the identity, so id can follow an app whose texts change.
    EXPECT_EQ(renamed.id, minimalApp().id);

    PromotedApp emptyBundle = minimalApp();
    emptyBundle.bundleID = "";
    // Equality too keeps an empty bundle identifier apart from an absent one.
    EXPECT_NE(emptyBundle, minimalApp());
    EXPECT_EQ(minimalApp(), minimalApp());
}

TEST(PromotedAppTest, PlatformDisplayNames)
{
    PromotedApp app = minimalApp();
    // Known codes are replaced by their names and others, such as "IOS" and "carplay", pass
    // through as they are. Order and repetition are kept, so nine codes give nine names with
    // iPhone first and last.
    app.platforms = {"ios", "ipados", "macos", "tvos", "visionos", "watchos", "IOS", "carplay", "ios"};
    EXPECT_EQ(app.platformDisplayNames(),
              (QStringList{"iPhone", "iPad", "Mac", "Apple TV", "Apple Vision Pro", "Apple Watch", "IOS", "carplay", "iPhone"}));
    app.platforms = {};
    EXPECT_TRUE(app.platformDisplayNames().isEmpty());
}

TEST(OurAppDestinationTest, TextsTitlesAndJson)
{
    struct Case {
        OurAppDestination destination;
        const char *raw;
        const char *title;
    };
    // Listed in the order of allOurAppDestinations, which the loop compares by index.
    const std::vector<Case> cases = {
        {OurAppDestination::appStore, "appstore", "App Store"},
        {OurAppDestination::testFlight, "testflight", "TestFlight"},
        {OurAppDestination::website, "website", "Website"},
    };
    // Stops the test on a different length, before the shared index could leave the shorter
    // container.
    ASSERT_EQ(allOurAppDestinations.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allOurAppDestinations[i], c.destination);
        EXPECT_EQ(toString(c.destination), c.raw);
        EXPECT_EQ(title(c.destination), c.title);
        EXPECT_EQ(ourAppDestinationFromString(c.raw), c.destination);
        EXPECT_EQ(json(c.destination), json(c.raw));
        EXPECT_EQ(json(c.raw).get<OurAppDestination>(), c.destination);
    }
    // Neither a different case nor the title is accepted in place of the raw text: the plain
    // function answers nullopt, while reading from JSON throws.
    EXPECT_EQ(ourAppDestinationFromString("AppStore"), std::nullopt);
    EXPECT_THROW(json("TestFlight").get<OurAppDestination>(), json::exception);
}

} // namespace
