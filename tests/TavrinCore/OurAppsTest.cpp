/*
 * Checks which actions an app offers on a given platform, and the address helpers those actions
 * are built from. The platform codes, the store product identifier, the Mac and television store
 * links and the "from" tag are tested on their own, and the Actions test shows them combined. Its
 * inputs come from app(), which fills in the plain addresses, and withClicks(), which adds the
 * click addresses. PrintTo gives a failed comparison of actions a readable form in the test
 * output.
 */
#include "QtPrinters.h"
#include "TavrinCore/OurApps.h"

#include <gtest/gtest.h>

using namespace tavrin;
using nlohmann::json;

namespace tavrin {

// Found by argument-dependent lookup, so it lives in the action's own namespace.
void PrintTo(const OurAppAction &action, std::ostream *out)
{
    *out << toString(action.destination).toStdString() << ": ";
    // Prints the kind by name with its addresses, so two actions that differ in one address can be
    // told apart.
    std::visit(
        [out](const auto &kind) {
            using Kind = std::decay_t<decltype(kind)>;
            // The branches must be chosen at compile time, because each uses members the other
            // kinds do not all have. The last branch takes whatever is left, at present QRCode; a
            // new kind without code and url would not compile there. An absent fallback is printed
            // as "-".
            if constexpr (std::is_same_v<Kind, OurAppAction::StoreSheet>) {
                *out << "storeSheet(" << kind.productID.toStdString() << ", " << kind.fallback.toString().toStdString() << ")";
            } else if constexpr (std::is_same_v<Kind, OurAppAction::Open>) {
                *out << "open(" << kind.url.toString().toStdString() << ", "
                     << (kind.fallback ? kind.fallback->toString().toStdString() : std::string("-")) << ")";
            } else if constexpr (std::is_same_v<Kind, OurAppAction::OpenOrShowCode>) {
                *out << "openOrShowCode(" << kind.link.toString().toStdString() << ", " << kind.code.toString().toStdString() << ", "
                     << kind.url.toString().toStdString() << ")";
            } else {
                *out << "qrCode(" << kind.code.toString().toStdString() << ", " << kind.url.toString().toStdString() << ")";
            }
        },
        action.kind);
}

} // namespace tavrin

namespace {

using Open = OurAppAction::Open;
using QRCode = OurAppAction::QRCode;
using StoreSheet = OurAppAction::StoreSheet;
using OpenOrShowCode = OurAppAction::OpenOrShowCode;
// Short names that keep the expected lists in the tables readable.
constexpr auto appStore = OurAppDestination::appStore;
constexpr auto testFlight = OurAppDestination::testFlight;
constexpr auto website = OurAppDestination::website;

// The last path segment carries the product identifier, so 123456789 turns up again in the
// expected store sheets and television links.
const QUrl store("https://apps.apple.com/us/app/cards/id123456789");
// The same address as store with nothing but the scheme exchanged, as a Mac is expected to open
// it.
const QUrl macStore("macappstore://apps.apple.com/us/app/cards/id123456789");
const QUrl flight("https://testflight.apple.com/join/AbCd");
const QUrl web("https://cards.example.com/");
// Passed as the bundle identifier of the running app; it comes back as the value of "from" in
// tagged click addresses.
const QString thisApp = "com.zembra.Orvane";

// The texts are fixed, since the tests vary just the platforms and the addresses. Click addresses
// stay absent unless withClicks() adds them.
PromotedApp app(QStringList platforms, std::optional<QUrl> appStoreURL, std::optional<QUrl> testflightURL, std::optional<QUrl> websiteURL)
{
    PromotedApp a;
    a.id = "cards";
    a.project = "cards";
    a.name = "Cards";
    a.shortDescription = "Flash cards.";
    a.platforms = std::move(platforms);
    a.appStoreURL = std::move(appStoreURL);
    a.testflightURL = std::move(testflightURL);
    a.websiteURL = std::move(websiteURL);
    return a;
}

// Works on a copy and sets all three click addresses, even where the app has no plain address for
// that destination.
PromotedApp withClicks(PromotedApp a)
{
    // Two of the addresses already hold "from", once and twice, so a tag that was appended without
    // removing the old ones would show up in the expected addresses.
    a.appStoreClickURL = QUrl("https://go.example.com/c/store?from=old&x=1");
    a.testflightClickURL = QUrl("https://go.example.com/c/flight");
    a.websiteClickURL = QUrl("https://go.example.com/c/web?a=1&from=x&from=y");
    return a;
}

TEST(AppPlatformTest, TextsAndNames)
{
    struct Case {
        AppPlatform platform;
        const char *raw;
        const char *name;
    };
    // The order matters: row i is compared with allAppPlatforms[i].
    const std::vector<Case> cases = {
        {AppPlatform::iPhone, "ios", "iPhone"},       {AppPlatform::iPad, "ipados", "iPad"},
        {AppPlatform::mac, "macos", "Mac"},           {AppPlatform::appleTV, "tvos", "Apple TV"},
        {AppPlatform::vision, "visionos", "Apple Vision Pro"},
    };
    // An assertion that stops the test, because the loop uses one index for both containers and
    // would run past the end of a shorter one.
    ASSERT_EQ(allAppPlatforms.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allAppPlatforms[i], c.platform);
        EXPECT_EQ(toString(c.platform), c.raw);
        EXPECT_EQ(displayName(c.platform), c.name);
        EXPECT_EQ(appPlatformFromString(c.raw), c.platform);
        EXPECT_EQ(json(c.platform), json(c.raw));
        EXPECT_EQ(json(c.raw).get<AppPlatform>(), c.platform);
        // Sends the single code through a PromotedApp, so the names shown for an app cannot drift
        // away from displayName().
        PromotedApp a;
        a.platforms = {c.raw};
        EXPECT_EQ(a.platformDisplayNames(), QStringList{displayName(c.platform)});
    }
    // "mac" is the enumerator's name, not its code. "watchos" is no AppPlatform either, although
    // platformDisplayNames() has a name for it.
    for (const char *text : {"watchos", "IOS", "", "mac"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(appPlatformFromString(text), std::nullopt);
        EXPECT_THROW(json(text).get<AppPlatform>(), json::exception);
    }
}

// The destination serves as the identity of an action, and the title comes from the destination
// too.
TEST(OurAppActionTest, IdentityAndTitle)
{
    const OurAppAction action{testFlight, Open{flight, std::nullopt}};
    EXPECT_EQ(action.id(), testFlight);
    EXPECT_EQ(action.title(), "TestFlight");
    // Each comparison changes one thing against action: the fallback, then the kind, then the
    // destination. Equality therefore covers more than id().
    EXPECT_NE(action, (OurAppAction{testFlight, Open{flight, web}}));
    EXPECT_NE(action, (OurAppAction{testFlight, QRCode{flight, flight}}));
    EXPECT_NE(action, (OurAppAction{website, Open{flight, std::nullopt}}));
}

TEST(OurAppsTest, Actions)
{
    struct Case {
        const char *name;
        PromotedApp app;
        AppPlatform platform;
        std::optional<QString> bundleID;
        QList<OurAppAction> expected;
    };
    // The old "from" goes and the new one is put last: "from=old&x=1" becomes
    // "x=1&from=com.zembra.Orvane".
    const QUrl storeCodeTagged("https://go.example.com/c/store?x=1&from=com.zembra.Orvane");
    const QUrl flightCodeTagged("https://go.example.com/c/flight?from=com.zembra.Orvane");
    const QUrl webCodeTagged("https://go.example.com/c/web?a=1&from=com.zembra.Orvane");
    // Built from the product identifier alone, so the country and the app's name in the store
    // address do not appear.
    const QUrl tvLink("com.apple.TVAppStore://apps.apple.com/app/id123456789");
    // Has no "id" segment, so no product identifier can be found and the store sheet and the
    // television link are ruled out.
    const QUrl storeWithoutID("https://apps.apple.com/us/app/cards");
    const QUrl httpStore("http://apps.apple.com/app/id42");

    // The store is left out when the app does not list the platform's exact code, except on a
    // television, which shows a code to scan instead. TestFlight and the website are offered
    // whatever the platforms are. A listed app gets a store sheet on iPhone and iPad if the
    // product identifier is found, the macappstore address with a fallback on a Mac, and a link
    // plus code on a television. On a television the code holds the click address if there is one,
    // tagged if the bundle identifier is neither absent nor empty, while the last address stays
    // the plain one.
    const std::vector<Case> cases = {
        {"website only on a Mac", app({"macos"}, std::nullopt, std::nullopt, web), AppPlatform::mac, thisApp,
         {{website, Open{web, std::nullopt}}}},
        {"nothing at all", app({"macos"}, std::nullopt, std::nullopt, std::nullopt), AppPlatform::mac, thisApp, {}},
        {"iPhone-only app on a Mac", app({"ios"}, store, flight, web), AppPlatform::mac, thisApp,
         {{testFlight, Open{flight, std::nullopt}}, {website, Open{web, std::nullopt}}}},
        {"iPhone-only app on a television", app({"ios"}, store, flight, web), AppPlatform::appleTV, thisApp,
         {{appStore, QRCode{store, store}}, {testFlight, QRCode{flight, flight}}, {website, QRCode{web, web}}}},
        {"iPhone-only app on a television, click addresses tagged", withClicks(app({"ios"}, store, flight, web)), AppPlatform::appleTV,
         thisApp,
         {{appStore, QRCode{storeCodeTagged, store}}, {testFlight, QRCode{flightCodeTagged, flight}}, {website, QRCode{webCodeTagged, web}}}},
        {"Mac app, https store", app({"macos"}, store, std::nullopt, std::nullopt), AppPlatform::mac, thisApp,
         {{appStore, Open{macStore, store}}}},
        {"Mac app, http store", app({"macos"}, httpStore, std::nullopt, std::nullopt), AppPlatform::mac, thisApp,
         {{appStore, Open{httpStore, std::nullopt}}}},
        {"iPhone app with product identifier", app({"ios"}, store, flight, std::nullopt), AppPlatform::iPhone, thisApp,
         {{appStore, StoreSheet{"123456789", store}}, {testFlight, Open{flight, std::nullopt}}}},
        {"iPad app with product identifier", app({"ipados"}, store, std::nullopt, std::nullopt), AppPlatform::iPad, thisApp,
         {{appStore, StoreSheet{"123456789", store}}}},
        {"iPhone app without product identifier", app({"ios"}, storeWithoutID, std::nullopt, std::nullopt), AppPlatform::iPhone, thisApp,
         {{appStore, Open{storeWithoutID, std::nullopt}}}},
        {"unsupported on an iPad", app({"ios"}, store, std::nullopt, web), AppPlatform::iPad, thisApp,
         {{website, Open{web, std::nullopt}}}},
        {"television app with product identifier", withClicks(app({"tvos"}, store, std::nullopt, std::nullopt)), AppPlatform::appleTV,
         thisApp, {{appStore, OpenOrShowCode{tvLink, storeCodeTagged, store}}}},
        {"television app, no click address", app({"tvos"}, store, std::nullopt, std::nullopt), AppPlatform::appleTV, thisApp,
         {{appStore, OpenOrShowCode{tvLink, store, store}}}},
        {"television app without product identifier", app({"tvos"}, storeWithoutID, std::nullopt, std::nullopt), AppPlatform::appleTV,
         thisApp, {{appStore, QRCode{storeWithoutID, storeWithoutID}}}},
        {"television, empty bundle identifier", withClicks(app({"tvos"}, store, flight, std::nullopt)), AppPlatform::appleTV, QString(""),
         {{appStore, OpenOrShowCode{tvLink, QUrl("https://go.example.com/c/store?from=old&x=1"), store}},
          {testFlight, QRCode{QUrl("https://go.example.com/c/flight"), flight}}}},
        {"television, no bundle identifier", withClicks(app({"tvos"}, std::nullopt, flight, std::nullopt)), AppPlatform::appleTV,
         std::nullopt, {{testFlight, QRCode{QUrl("https://go.example.com/c/flight"), flight}}}},
        {"vision app", app({"visionos"}, store, flight, std::nullopt), AppPlatform::vision, thisApp,
         {{appStore, Open{store, std::nullopt}}, {testFlight, Open{flight, std::nullopt}}}},
        {"platform codes compared exactly", app({"MACOS", "macOS"}, store, std::nullopt, std::nullopt), AppPlatform::mac, thisApp, {}},
        {"click addresses unused outside the television", withClicks(app({"macos"}, store, flight, web)), AppPlatform::mac, thisApp,
         {{appStore, Open{macStore, store}}, {testFlight, Open{flight, std::nullopt}}, {website, Open{web, std::nullopt}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Lists are compared in order, so this also fixes the sequence App Store, TestFlight,
        // website.
        EXPECT_EQ(OurApps::actions(c.app, c.platform, c.bundleID), c.expected);
    }
}

// The identifier is a path segment made of a lower-case "id" and 1 to 20 digits, nothing before or
// after them.
TEST(OurAppsTest, AppStoreProductID)
{
    struct Case {
        const char *url;
        std::optional<QString> expected;
    };
    // Twenty digits pass and twenty-one do not. In "/id42/app/id123456789012345678901" the last
    // segment is too long, so it is skipped and 42 is found. The result is text, so a number too
    // large for a signed 64-bit integer comes back whole. The query and a closing slash do not
    // disturb the search.
    const std::vector<Case> cases = {
        {"https://apps.apple.com/us/app/cards/id123456789", QString("123456789")},
        {"https://apps.apple.com/app/id1?mt=8", QString("1")},
        {"https://apps.apple.com/app/id12345678901234567890", QString("12345678901234567890")},
        {"https://apps.apple.com/id42/app/id123456789012345678901", QString("42")},
        {"https://apps.apple.com/id42/app/id12a4", QString("42")},
        {"https://apps.apple.com/app/id123456789012345678901", std::nullopt},
        {"https://apps.apple.com/app/id12a4", std::nullopt},
        {"https://apps.apple.com/app/id", std::nullopt},
        {"https://apps.apple.com/app/ID123", std::nullopt},
        {"https://apps.apple.com/app/app-id123", std::nullopt},
        {"https://apps.apple.com/app/id123/", QString("123")},
        {"https://apps.apple.com/", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OurApps::appStoreProductID(QUrl(c.url)), c.expected);
    }
}

// Just https is exchanged, in any letter case, and the rest of the address is kept with its query.
// Addresses with another scheme or none come back unchanged, which is why the http store in the
// Actions test has no fallback.
TEST(OurAppsTest, MacAppStoreURL)
{
    struct Case {
        const char *url;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"https://apps.apple.com/app/id1?mt=12", "macappstore://apps.apple.com/app/id1?mt=12"},
        {"HTTPS://apps.apple.com/app/id1", "macappstore://apps.apple.com/app/id1"},
        {"http://apps.apple.com/app/id1", "http://apps.apple.com/app/id1"},
        {"itms-apps://apps.apple.com/app/id1", "itms-apps://apps.apple.com/app/id1"},
        {"apps.apple.com/app/id1", "apps.apple.com/app/id1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(OurApps::macAppStoreURL(QUrl(c.url)), QUrl(c.expected));
    }
}

TEST(OurAppsTest, TvAppStoreURL)
{
    const QUrl link = OurApps::tvAppStoreURL("123456789");
    EXPECT_TRUE(link.isValid());
    // Schemes do not depend on letter case, so the comparison does not rely on how QUrl stores it.
    EXPECT_EQ(link.scheme().toLower(), "com.apple.tvappstore");
    EXPECT_EQ(link.host(), "apps.apple.com");
    EXPECT_EQ(link.path(), "/app/id123456789");
}

// taggedURL() removes each "from" parameter, then appends its own as the last one. With an empty
// or absent value it leaves the address as it is, old "from" included.
TEST(OurAppsTest, TaggedURL)
{
    struct Case {
        const char *url;
        std::optional<QString> from;
        const char *expected;
    };
    // "From" is kept because parameter names are compared by exact case. The fragment stays behind
    // the query, and an encoded "%26" in another value is not decoded. In "a b&c" the ampersand
    // must become "%26", or it would start a new parameter.
    const std::vector<Case> cases = {
        {"https://go.example.com/c", thisApp, "https://go.example.com/c?from=com.zembra.Orvane"},
        {"https://go.example.com/c?", thisApp, "https://go.example.com/c?from=com.zembra.Orvane"},
        {"https://go.example.com/c?a=1&from=old&b=2&from=older", thisApp, "https://go.example.com/c?a=1&b=2&from=com.zembra.Orvane"},
        {"https://go.example.com/c?From=keep", thisApp, "https://go.example.com/c?From=keep&from=com.zembra.Orvane"},
        {"https://go.example.com/c?q=a%26b#frag", thisApp, "https://go.example.com/c?q=a%26b&from=com.zembra.Orvane#frag"},
        {"https://go.example.com/c?x=1", QString("a b&c"), "https://go.example.com/c?x=1&from=a%20b%26c"},
        {"https://go.example.com/c?from=old", QString(""), "https://go.example.com/c?from=old"},
        {"https://go.example.com/c?from=old", std::nullopt, "https://go.example.com/c?from=old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        // Compares the fully encoded form, because the default form of toString() may decode
        // characters such as "%20" and hide a mistake in the encoding.
        EXPECT_EQ(OurApps::taggedURL(QUrl(c.url), c.from).toString(QUrl::FullyEncoded), QString(c.expected));
    }
}

} // namespace
