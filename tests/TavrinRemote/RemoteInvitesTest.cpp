#include "RemoteSupport.h"
#include "TavrinRemote/RemoteInvites.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using orvane::services::RemoteStandIn;
using namespace std::chrono_literals;

namespace {

constexpr std::chrono::nanoseconds days(long long count) { return std::chrono::hours(24 * count); }

struct InviteSetup {
    RemoteStandIn service;
    std::shared_ptr<QList<RemoteRedemption>> redeemed = std::make_shared<QList<RemoteRedemption>>();
    InviteSetup() { service.addAccount(sessionToken, QStringLiteral("acct-1")); }
    RemoteInvites::Redeemed hook() const
    {
        return [redeemed = redeemed](RemoteRedemption redemption) -> QCoro::Task<> {
            redeemed->append(redemption);
            co_return;
        };
    }
    RemoteInvites sessionInvites() const
    {
        return RemoteInvites(RemoteAPI(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken),
                                       RemoteTiming::system()),
                             QStringLiteral("device-1"), std::nullopt, hook());
    }
    nlohmann::json lastBody() const { return nlohmann::json::parse(service.requests().last().body.toStdString()); }
};

} // namespace

TEST(RemoteInvitesTest, LifetimesAreWholeMillisecondsWithinTheirBounds)
{
    const struct {
        std::chrono::nanoseconds lifetime;
        std::optional<qint64> milliseconds;
    } members[] = {
        {60s, 60'000}, {days(366), 31'622'400'000}, {59'999ms, std::nullopt}, {days(366) + 1s, std::nullopt}, {61'000'900us, 61'000}, {61'001'900us, 61'001},
    };
    for (const auto &[lifetime, milliseconds] : members) {
        const RemoteMemberExpiry expiry = RemoteMemberExpiry::after(lifetime);
        if (milliseconds) EXPECT_EQ(expiry.milliseconds(), (WireLifetime{WireLifetime::State::milliseconds, *milliseconds}));
        else EXPECT_THROW(expiry.milliseconds(), RemoteError) << lifetime.count();
    }
    EXPECT_EQ(RemoteMemberExpiry::never().milliseconds().state, WireLifetime::State::null);
    EXPECT_EQ(RemoteMemberExpiry::serviceDefault().milliseconds().state, WireLifetime::State::absent);

    const struct {
        std::chrono::nanoseconds lifetime;
        std::optional<qint64> milliseconds;
    } invites[] = {{1500ms, std::nullopt}, {90min, 5'400'000}, {days(1), 86'400'000}, {days(1) + 1s, std::nullopt}};
    for (const auto &[lifetime, milliseconds] : invites) {
        InviteSetup setup;
        const auto created = [&] {
            return setup.sessionInvites().create(std::nullopt, QStringLiteral("Team"), std::nullopt, lifetime, std::nullopt, RemoteMemberExpiry::never(),
                                                 std::nullopt);
        };
        if (!milliseconds) {
            EXPECT_EQ(errorOf<RemoteError>(created()), RemoteError(RemoteError::Case::invalidInvite));
            EXPECT_TRUE(setup.service.requests().isEmpty());
            continue;
        }
        EXPECT_EQ(testing_support::waitFor(created()).inviteID, QStringLiteral("invite-1"));
        EXPECT_EQ(setup.lastBody(), nlohmann::json::parse(R"({"label":"Team","expiresInMs":)" + std::to_string(*milliseconds) + R"(,"memberExpiresInMs":null})"));
    }
}

TEST(RemoteInvitesTest, TypedCodesAreSentWithoutBlanksAndHyphens)
{
    InviteSetup setup;
    setup.service.script("POST", QStringLiteral("remote/invites/redeem"),
                         {RemoteStandIn::status(200, R"({"realmID":"r9","role":"guest","credentialID":"cred-x","controlURL":"u","label":"l"})")});
    const RemoteRedemption redemption = testing_support::waitFor(setup.sessionInvites().redeem(QStringLiteral(" ab-cd\tef \n"), QStringLiteral("Laptop")));
    EXPECT_EQ(redemption.realmID, RemoteRealmID(QStringLiteral("r9")));
    EXPECT_EQ(setup.lastBody(), nlohmann::json::parse(R"({"code":"abcdef","deviceID":"device-1"})"));
    EXPECT_EQ(setup.service.requests().last().headers.value("authorization"), "Bearer " + sessionToken.toUtf8());
    ASSERT_EQ(setup.redeemed->size(), 1);

    const qsizetype sent = setup.service.requests().size();
    EXPECT_EQ(errorOf<RemoteError>(setup.sessionInvites().redeem(QStringLiteral("- -"), QStringLiteral("Laptop"))), RemoteError(RemoteError::Case::invalidInvite));
    EXPECT_EQ(setup.service.requests().size(), sent);
    EXPECT_EQ(setup.redeemed->size(), 1);
}

TEST(RemoteInvitesTest, OnlyWellFormedInviteLinksGiveACode)
{
    const struct {
        const char *link;
        std::optional<QString> scheme;
        const char *code;
    } cases[] = {
        {"orvane://remote/invite/ABCD1234", std::nullopt, "ABCD1234"},
        {"OrVaNe://REMOTE/Invite/abcd1234/", std::nullopt, "abcd1234"},
        {"orvane://remote/invite/ABCD1234", QStringLiteral("ORVANE"), "ABCD1234"},
        {"orvane://remote/invite/ABCD1234", QStringLiteral("other"), nullptr},
        {"HTTPS://remote/invite/ABCD1234", std::nullopt, nullptr},
        {"file://remote/invite/ABCD1234", std::nullopt, nullptr},
        {"orvane://remote/invites/ABCD1234", std::nullopt, nullptr},
        {"orvane://remote/invite/ABCD1234/x", std::nullopt, nullptr},
        {"orvane://remote/invite/ABC1234", std::nullopt, nullptr},
        {"orvane://remote/invite/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz123", std::nullopt, nullptr},
        {"orvane://remote/invite/ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz12", std::nullopt,
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz12"},
        {"orvane://remote/invite/ABCD%C3%A91234", std::nullopt, nullptr},
        {"orvane://remote/invite/ABCD1234?x=1", std::nullopt, nullptr},
        {"orvane://other/invite/ABCD1234", std::nullopt, nullptr},
        {"remote/invite/ABCD1234", std::nullopt, nullptr},
    };
    for (const auto &[link, scheme, code] : cases) {
        const std::optional<QString> found = RemoteInvites::code(QString::fromUtf8(link), scheme);
        EXPECT_EQ(found, code ? std::optional<QString>(QString::fromLatin1(code)) : std::nullopt) << link;
    }
    InviteSetup setup;
    EXPECT_EQ(errorOf<RemoteError>(setup.sessionInvites().redeem(QStringLiteral("HTTPS://remote/invite/ABCD1234"), std::nullopt, QStringLiteral("l"))),
              RemoteError(RemoteError::Case::invalidInvite));
    EXPECT_TRUE(setup.service.requests().isEmpty());
}

TEST(RemoteInvitesTest, ADeviceRedeemsWithItsProofAndAdoptsTheGivenId)
{
    InviteSetup setup;
    const RemoteInvite invite = testing_support::waitFor(
        setup.sessionInvites().create(std::nullopt, QStringLiteral("Guest"), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt));
    MemoryCredential key;
    const RemoteAPI deviceAPI(remoteClient(setup.service.baseURL(), std::make_shared<SigningTransport>(std::make_shared<URLSessionTransport>(), key.credential,
                                                                                                         RemoteTiming::system())),
                              key.credential, RemoteTiming::system());
    const RemoteInvites withoutApp(deviceAPI, QStringLiteral("device-2"), std::nullopt, setup.hook());
    EXPECT_EQ(errorOf<RemoteError>(withoutApp.redeem(invite.code, QStringLiteral("Phone"))), RemoteError(RemoteError::Case::sessionRequired));

    const RemoteInvites invites(deviceAPI, QStringLiteral("device-2"), QStringLiteral("com.zembra.Orvane"), setup.hook());
    EXPECT_EQ(testing_support::waitFor(invites.redeem(invite.link, QStringLiteral("orvane"), QStringLiteral("Phone"))).credentialID, QStringLiteral("cred-guest"));
    EXPECT_EQ(key.credential->credentialID(), QStringLiteral("cred-guest"));
    EXPECT_FALSE(setup.service.requests().last().headers.contains("authorization"));
    EXPECT_EQ(setup.lastBody().at("request").at("label"), "Phone");
    EXPECT_EQ(setup.redeemed->size(), 1);
    // Adopted, the device's own calls are signed and verified.
    EXPECT_TRUE(testing_support::waitFor(deviceAPI.status()).enabled);
    EXPECT_EQ(errorOf<RemoteError>(RemoteSponsorships(deviceAPI).sponsor({}, std::nullopt, std::nullopt)), RemoteError(RemoteError::Case::sessionRequired));
}
