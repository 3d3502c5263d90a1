/*
 * Checks the values by which a client describes itself and its server: the base addresses and the
 * address built from them, the distribution channel, the platform, and the identity read from a
 * bundle. The channel keeps whatever text it is given, while the platform takes only four exact
 * spellings. An identity joins both with texts from the bundle, and whatever is absent or not text
 * becomes empty instead of failing.
 */
#include "TavrinCore/ClientIdentity.h"
#include "TavrinCore/TavrinConfiguration.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

using namespace tavrin;

namespace {

TEST(TavrinConfigurationTest, BuiltInBaseAddressesAreAbsoluteHttpsWithoutPath)
{
    // Taking the addresses of the results works because both functions return references to
    // objects that outlive the call.
    for (const QUrl *url : {&TavrinConfiguration::productionBaseURL(), &TavrinConfiguration::stagingBaseURL()}) {
        SCOPED_TRACE(url->toString().toStdString());
        EXPECT_TRUE(url->isValid());
        EXPECT_EQ(url->scheme(), "https");
        EXPECT_FALSE(url->isRelative());
        EXPECT_TRUE(url->path().isEmpty());
    }
    EXPECT_EQ(TavrinConfiguration::productionBaseURL(), QUrl("https://api.zembra.com"));
    EXPECT_EQ(TavrinConfiguration::stagingBaseURL(), QUrl("https://staging-api.zembra.com"));
    // Two calls give the very same object, not just equal ones, so the address is not built anew
    // each time.
    EXPECT_EQ(&TavrinConfiguration::productionBaseURL(), &TavrinConfiguration::productionBaseURL());
}

TEST(TavrinConfigurationTest, ApiBaseAppendsProjectAndVersion)
{
    struct Case {
        const char *base;
        const char *project;
        const char *expected;
    };
    const std::vector<Case> cases = {
        {"https://api.zembra.com", "orvane", "https://api.zembra.com/orvane/v1"},
        {"https://api.zembra.com/", "orvane", "https://api.zembra.com/orvane/v1"},
        {"https://example.com/root", "orvane", "https://example.com/root/orvane/v1"},
        {"https://example.com/root/", "other", "https://example.com/root/other/v1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.project);
        // The order is project, base address, scheme. The first and last are both plain text, so
        // swapping them would still compile.
        const TavrinConfiguration configuration{c.project, QUrl(c.base), "orvane-auth"};
        EXPECT_EQ(configuration.apiBaseURL().toString(), QString(c.expected));
    }
}

// Each unequal configuration differs from the base in one field, so a comparison that forgot a
// field would fail on that field's line.
TEST(TavrinConfigurationTest, EqualityComparesEveryField)
{
    const TavrinConfiguration base{"orvane", TavrinConfiguration::productionBaseURL(), "orvane-auth"};
    // The extra parentheses keep the macro from taking the commas inside the braces as separators
    // between its own arguments.
    EXPECT_EQ(base, (TavrinConfiguration{"orvane", QUrl("https://api.zembra.com"), "orvane-auth"}));
    EXPECT_NE(base, (TavrinConfiguration{"other", TavrinConfiguration::productionBaseURL(), "orvane-auth"}));
    EXPECT_NE(base, (TavrinConfiguration{"orvane", TavrinConfiguration::stagingBaseURL(), "orvane-auth"}));
    EXPECT_NE(base, (TavrinConfiguration{"orvane", TavrinConfiguration::productionBaseURL(), "other-auth"}));
}

// The text is neither trimmed nor changed in case before comparing, so "direct " and "Direct" both
// count as not direct.
TEST(DistributionChannelTest, IsDirectOnlyForTheTwoExactTexts)
{
    struct Case {
        const char *text;
        bool direct;
    };
    const std::vector<Case> cases = {
        {"direct", true},   {"mac-direct", true}, {"app-store", false}, {"", false},
        {"Direct", false},  {"direct ", false},   {" direct", false},   {"Mac-Direct", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DistributionChannel(c.text).isDirect(), c.direct);
    }
    EXPECT_FALSE(DistributionChannel::appStore().isDirect());
    EXPECT_TRUE(DistributionChannel::direct().isDirect());
}

// Unknown, empty and non-ASCII texts all survive unchanged, in JSON as a bare string rather than
// an object. Reading back gives an equal channel, and equal channels hash alike, as use as a QHash
// key requires.
TEST(DistributionChannelTest, KeepsAnyTextAndWritesItAsOneString)
{
    for (const char *text : {"app-store", "direct", "", "Some Channel ✓"}) {
        SCOPED_TRACE(text);
        const DistributionChannel channel(QString::fromUtf8(text));
        EXPECT_EQ(channel.rawValue, QString::fromUtf8(text));
        const nlohmann::json json = channel;
        EXPECT_EQ(json, nlohmann::json(text));
        EXPECT_EQ(json.get<DistributionChannel>(), channel);
        EXPECT_EQ(qHash(channel), qHash(DistributionChannel(QString::fromUtf8(text))));
    }
    // Any text is a channel, but a number is not turned into text: reading it throws.
    EXPECT_THROW(nlohmann::json(3).get<DistributionChannel>(), nlohmann::json::exception);
}

// Each platform must survive the round trip through its text and through JSON.
TEST(ClientPlatformTest, TextFormsAndJson)
{
    struct Case {
        ClientPlatform platform;
        const char *text;
    };
    const std::vector<Case> cases = {
        {ClientPlatform::macos, "macos"},
        {ClientPlatform::ios, "ios"},
        {ClientPlatform::tvos, "tvos"},
        {ClientPlatform::visionos, "visionos"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(toString(c.platform), c.text);
        EXPECT_EQ(clientPlatformFromString(c.text), c.platform);
        EXPECT_EQ(nlohmann::json(c.platform), nlohmann::json(c.text));
        EXPECT_EQ(nlohmann::json(c.text).get<ClientPlatform>(), c.platform);
    }
    // Unlike a channel, an unknown platform has no value to hold it. The text function returns
    // nullopt and the JSON reader throws, so "watchos" never becomes some default platform.
    for (const char *text : {"MacOS", "macOS", "MACOS", "", "watchos", " macos"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(clientPlatformFromString(text), std::nullopt);
        EXPECT_THROW(nlohmann::json(text).get<ClientPlatform>(), nlohmann::json::exception);
    }
}

// Building an identity from an incomplete bundle does not fail; each gap becomes an empty text,
// and the platform is macos in every case.
TEST(ClientIdentityTest, ReadsTheBundle)
{
    struct Case {
        const char *name;
        std::optional<QString> identifier;
        QVariantMap info;
        ClientIdentity expected;
    };
    const QString channelKey = ClientIdentity::channelInfoKey();
    // Values that are not text are dropped, not converted: the build number 42 gives an empty
    // build, not "42", and a channel of true gives an empty channel. Text is kept as it is,
    // including the space at the end of "Beta Channel ".
    const std::vector<Case> cases = {
        {"complete",
         QString("com.zembra.Orvane"),
         {{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "77"}, {channelKey, "direct"}},
         ClientIdentity("com.zembra.Orvane", "1.4.2", "77", DistributionChannel::direct(), ClientPlatform::macos)},
        {"no channel key",
         QString("com.zembra.Orvane"),
         {{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}},
         ClientIdentity("com.zembra.Orvane", "1.0", "1", DistributionChannel(""), ClientPlatform::macos)},
        {"build is a number",
         QString("com.zembra.Orvane"),
         {{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", 42}, {channelKey, "app-store"}},
         ClientIdentity("com.zembra.Orvane", "1.0", "", DistributionChannel::appStore(), ClientPlatform::macos)},
        {"channel is not text",
         QString("com.zembra.Orvane"),
         {{channelKey, true}},
         ClientIdentity("com.zembra.Orvane", "", "", DistributionChannel(""), ClientPlatform::macos)},
        {"empty bundle", std::nullopt, {}, ClientIdentity("", "", "", DistributionChannel(""), ClientPlatform::macos)},
        {"channel kept unchanged",
         std::nullopt,
         {{channelKey, "Beta Channel "}},
         ClientIdentity("", "", "", DistributionChannel("Beta Channel "), ClientPlatform::macos)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClientIdentity identity(platform::Bundle(c.identifier, c.info), channelKey);
        EXPECT_EQ(identity, c.expected);
    }
}

// A missing channel key must not make a build count as direct; only an explicit text does.
TEST(ClientIdentityTest, WithoutChannelTheBuildIsNotDirect)
{
    const ClientIdentity identity(platform::Bundle(QString("com.zembra.Orvane"), {}), ClientIdentity::channelInfoKey());
    EXPECT_EQ(identity.channel.rawValue, "");
    EXPECT_FALSE(identity.channel.isDirect());
}

TEST(ClientIdentityTest, ChannelComesFromTheGivenKey)
{
    // Both keys hold a text that counts as direct, so isDirect could not tell which one was read.
    // The checks below compare the channels themselves.
    const platform::Bundle bundle(QString("b"), {{"TavrinDistributionChannel", "direct"}, {"OtherKey", "mac-direct"}});
    EXPECT_EQ(ClientIdentity::channelInfoKey(), "TavrinDistributionChannel");
    EXPECT_EQ(ClientIdentity(bundle, ClientIdentity::channelInfoKey()).channel, DistributionChannel::direct());
    EXPECT_EQ(ClientIdentity(bundle, "OtherKey").channel, DistributionChannel("mac-direct"));
}

// One field changes per line, with the other four held equal, so leaving a field out of the
// comparison fails exactly one line.
TEST(ClientIdentityTest, EqualityComparesAllFiveFields)
{
    const ClientIdentity base("b", "1.0", "1", DistributionChannel::direct(), ClientPlatform::macos);
    EXPECT_EQ(base, ClientIdentity("b", "1.0", "1", DistributionChannel::direct(), ClientPlatform::macos));
    EXPECT_NE(base, ClientIdentity("c", "1.0", "1", DistributionChannel::direct(), ClientPlatform::macos));
    EXPECT_NE(base, ClientIdentity("b", "1.1", "1", DistributionChannel::direct(), ClientPlatform::macos));
    EXPECT_NE(base, ClientIdentity("b", "1.0", "2", DistributionChannel::direct(), ClientPlatform::macos));
    EXPECT_NE(base, ClientIdentity("b", "1.0", "1", DistributionChannel::appStore(), ClientPlatform::macos));
    EXPECT_NE(base, ClientIdentity("b", "1.0", "1", DistributionChannel::direct(), ClientPlatform::ios));
}

} // namespace
