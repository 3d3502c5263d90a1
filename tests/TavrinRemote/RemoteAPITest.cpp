#include "RemoteSupport.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using orvane::services::RemoteStandIn;
using namespace std::chrono_literals;

namespace {

struct SessionSetup {
    RemoteStandIn service;
    std::shared_ptr<HandOverTransport> transport = std::make_shared<HandOverTransport>(std::make_shared<URLSessionTransport>());
    SessionSetup() { service.addAccount(sessionToken, QStringLiteral("acct-1")); }
    RemoteAPI api(std::optional<QString> token = sessionToken, bool tracking = false, RemoteTiming timing = RemoteTiming::system()) const
    {
        return RemoteAPI(remoteClient(service.baseURL(), transport), tokenProvider(std::move(token)), std::move(timing), tracking);
    }
};

// A device-key client: the client hands requests to `handed`, which passes them to the signing
// transport; `onWire` may change a signed request before it is sent.
struct DeviceSetup {
    RemoteStandIn service;
    MemoryCredential key;
    std::shared_ptr<HandOverTransport> onWire;
    std::shared_ptr<HandOverTransport> handed;
    explicit DeviceSetup(std::function<void(ServiceRequest &)> change = {})
        : onWire(std::make_shared<HandOverTransport>(std::make_shared<URLSessionTransport>(), std::move(change))),
          handed(std::make_shared<HandOverTransport>(std::make_shared<SigningTransport>(onWire, key.credential, RemoteTiming::system())))
    {
        service.addDevice(QStringLiteral("cred-1"), key.credential->publicKey());
    }
    RemoteAPI api() const { return RemoteAPI(remoteClient(service.baseURL(), handed), key.credential, RemoteTiming::system()); }
};

QStringList remoteHeaders(const RemoteStandIn::Request &request)
{
    QStringList names;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        if (it.key().startsWith("x-remote-") || it.key().startsWith("x-tavrin-remote")) names.append(QString::fromLatin1(it.key()));
    return names;
}

} // namespace

TEST(RemoteAPITest, WithoutASessionTokenNothingIsSent)
{
    for (const std::optional<QString> &token : {std::optional<QString>(), std::optional<QString>(QString())}) {
        SessionSetup setup;
        TransportLogCapture log;
        EXPECT_EQ(errorOf<RemoteError>(setup.api(token).status()), RemoteError(RemoteError::Case::notSignedIn));
        EXPECT_EQ(log.containing(QStringLiteral("GET remote/status not sent: no session token")).size(), 1);
        EXPECT_TRUE(setup.service.requests().isEmpty());
        EXPECT_TRUE(setup.transport->seen().isEmpty());
    }
}

TEST(RemoteAPITest, ASessionCallCarriesTheBearerAndReadsTheAnswer)
{
    SessionSetup setup;
    const RemoteStatus status = testing_support::waitFor(setup.api().status());
    EXPECT_TRUE(status.enabled);
    ASSERT_EQ(setup.service.requests().size(), 1);
    EXPECT_EQ(setup.service.requests().at(0).headers.value("authorization"), "Bearer " + sessionToken.toUtf8());
    EXPECT_EQ(setup.service.requests().at(0).path(), "/api/orvane/v1/remote/status");
    EXPECT_EQ(testing_support::waitFor(setup.api().realms()).size(), 1);
    EXPECT_NO_THROW(testing_support::waitFor(setup.api().leave(QStringLiteral("d"), RemoteRealmID(QStringLiteral("r1")))));
    EXPECT_NO_THROW(testing_support::waitFor(setup.api().removeMember(QStringLiteral("d/1"), RemoteRealmID(QStringLiteral("r1")))));
    EXPECT_EQ(setup.service.requests().last().target, "/api/orvane/v1/remote/members/d%2F1?realm=r1");

    EXPECT_TRUE(testing_support::waitFor(setup.api().keys()).size() == 1);
    EXPECT_FALSE(setup.service.requests().last().headers.contains("authorization"));
    setup.service.script("GET", QStringLiteral("remote/keys"), {RemoteStandIn::status(401, {})});
    EXPECT_EQ(errorOf<TavrinError>(setup.api(sessionToken, true).keys()), TavrinError::status(401));
}

TEST(RemoteAPITest, RefusalsBecomeTheirErrors)
{
    const struct {
        RemoteStandIn::Answer answer;
        bool tracking;
        const char *expected;
    } cases[] = {
        {RemoteStandIn::status(401, {}), true, "RemoteAPI.SessionRefused"},
        {RemoteStandIn::status(401, {}), false, "TavrinError.status(401)"},
        {RemoteStandIn::refusal(401, "REMOTE_SIGNATURE_INVALID"), true, "RemoteError.refused(REMOTE_SIGNATURE_INVALID, 401)"},
        {RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED"), false, "RemoteError.refused(REMOTE_RATE_LIMITED, 429)"},
        {RemoteStandIn::status(403, R"({"error":"REMOTE_DISABLED"})"), false, "TavrinError.status(403)"},
        {RemoteStandIn::status(403, R"({"reason":"REMOTE_NEW"})"), false, "TavrinError.status(403)"},
        {RemoteStandIn::status(500, QByteArray(1024 * 1024, '{')), false, "TavrinError.status(500)"},
        {RemoteStandIn::status(200, "not json"), false, "TavrinError.invalidResponse"},
        {RemoteStandIn::status(200, QByteArray(100'000, '[') + QByteArray(100'000, ']')), false, "TavrinError.invalidResponse"},
        {RemoteStandIn::status(200, QByteArray(4 * 1024 * 1024 + 1, ' ')), false, "TavrinError.invalidResponse"},
        {RemoteStandIn::closed(), false, "TavrinError.transport(unavailable)"},
    };
    for (const auto &[answer, tracking, expected] : cases) {
        SessionSetup setup;
        setup.service.script("GET", QStringLiteral("remote/status"), {answer});
        QString got = QStringLiteral("nothing");
        try {
            testing_support::waitFor(setup.api(sessionToken, tracking).status());
        } catch (const RemoteAPI::SessionRefused &refused) {
            got = refused.safeDescription();
            EXPECT_EQ(refused.digest(), TavrinToken::sha256Hex(sessionToken));
        } catch (const RemoteError &error) {
            got = error.safeDescription();
        } catch (const TavrinError &error) {
            got = QStringLiteral("TavrinError.") + (error.kind() == TavrinError::Kind::status ? QStringLiteral("status(%1)").arg(error.statusCode())
                                                    : error.kind() == TavrinError::Kind::transport ? QStringLiteral("transport(%1)").arg(error.reason())
                                                                                                  : QStringLiteral("invalidResponse"));
        }
        EXPECT_EQ(got, QString::fromLatin1(expected)) << expected;
    }
}

TEST(RemoteAPITest, ADeviceCredentialMarksRequestsAndTheServiceSeesOnlyTheSignature)
{
    DeviceSetup setup;
    EXPECT_EQ(errorOf<RemoteError>(setup.api().status()), RemoteError(RemoteError::Case::credentialNotAdopted));
    EXPECT_TRUE(setup.handed->seen().isEmpty());
    setup.key.credential->adopt(QStringLiteral("cred-1"));

    EXPECT_TRUE(testing_support::waitFor(setup.api().status()).enabled);
    const ServiceRequest handed = setup.handed->seen().last();
    EXPECT_EQ(handed.header("X-Tavrin-Remote-Sign"), QByteArray("1"));
    EXPECT_FALSE(handed.hasHeader("Authorization"));
    const RemoteStandIn::Request received = setup.service.requests().last();
    QStringList names = remoteHeaders(received);
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("x-remote-credential"), QStringLiteral("x-remote-nonce"), QStringLiteral("x-remote-signature"),
                                  QStringLiteral("x-remote-timestamp")}));

    // The signed path is the whole encoded path with the base prefix and the query.
    EXPECT_TRUE(testing_support::waitFor(setup.api().peers(RemoteRealmID(QStringLiteral("r1")))).isEmpty());
    EXPECT_EQ(setup.service.requests().last().target, "/api/orvane/v1/remote/peers?realm=r1");
    EXPECT_NO_THROW(testing_support::waitFor(setup.api().leave(QStringLiteral("d"), RemoteRealmID(QStringLiteral("r1")))));

    for (const auto &sessionOnly : {std::function([&] { return setup.api().members(RemoteRealmID(QStringLiteral("r"))).then([](auto) {}); }),
                                    std::function([&] { return setup.api().revokeInvite(QStringLiteral("i")).then([](auto) {}); }),
                                    std::function([&] { return setup.api().removeMember(QStringLiteral("d"), RemoteRealmID(QStringLiteral("r"))); })})
        EXPECT_EQ(errorOf<RemoteError>(sessionOnly()), RemoteError(RemoteError::Case::sessionRequired));
}

TEST(RemoteAPITest, AChangedBodyByteFailsTheSignature)
{
    DeviceSetup setup([](ServiceRequest &request) {
        if (!request.body.isEmpty()) request.body[2] = request.body[2] == 'a' ? 'b' : 'a';
    });
    setup.key.credential->adopt(QStringLiteral("cred-1"));
    EXPECT_NO_THROW(testing_support::waitFor(setup.api().status()));
    EXPECT_EQ(errorOf<RemoteError>(setup.api().leave(QStringLiteral("d"), RemoteRealmID(QStringLiteral("r1")))),
              RemoteError::refused(RemoteRefusal::signatureInvalid, 401));
}

TEST(RemoteAPITest, IdentityTokensVerifyWithThePublishedKey)
{
    SessionSetup setup;
    const QList<RemoteWorkerKey> keys = testing_support::waitFor(setup.api().keys());
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys[0].publicKey.size(), 43);
    const nlohmann::json token = nlohmann::json::parse(testing_support::waitFor(setup.api().identity(RemoteRealmID(QStringLiteral("r1")), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"))).toStdString());
    EXPECT_EQ(setup.service.requests().last().target, "/api/orvane/v1/remote/identity?realm=r1&key=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(QString::fromStdString(token.at("kid").get<std::string>()), keys[0].kid);
    const QByteArray payload = QByteArray::fromStdString(token.at("payload").get<std::string>());
    const QByteArray signature = *dataFromBase64URL(QString::fromStdString(token.at("signature").get<std::string>()));
    const QByteArray publicKey = *dataFromBase64URL(keys[0].publicKey);
    const auto verifies = [&](const QByteArray &signed_) {
        EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()), 32);
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        const bool valid = EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                           EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                                            reinterpret_cast<const unsigned char *>(signed_.constData()), static_cast<size_t>(signed_.size())) == 1;
        EVP_MD_CTX_free(context);
        EVP_PKEY_free(key);
        return valid;
    };
    EXPECT_TRUE(verifies(payload));
    EXPECT_FALSE(verifies(payload + "A"));
    const nlohmann::json claims = nlohmann::json::parse(dataFromBase64URL(QString::fromLatin1(payload))->toStdString());
    EXPECT_EQ(claims.at("realm"), "r1");
    EXPECT_EQ(claims.at("account"), "acct-1");
}

namespace {

// A stand-in whose sessions are each one device's.
struct PerDeviceSessions {
    RemoteStandIn service;
    std::shared_ptr<URLSessionTransport> transport = std::make_shared<URLSessionTransport>();
    PerDeviceSessions() { service.setDevicesPerSession(true); }
    RemoteAPI api(const QString &token) const { return RemoteAPI(remoteClient(service.baseURL(), transport), tokenProvider(token), RemoteTiming::system()); }
    // The claims of the identity token the session `token` is given.
    nlohmann::json identityClaims(const QString &token) const
    {
        const nlohmann::json signedToken = nlohmann::json::parse(testing_support::waitFor(api(token).identity(std::nullopt, QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"))).toStdString());
        return nlohmann::json::parse(dataFromBase64URL(QString::fromStdString(signedToken.at("payload").get<std::string>()))->toStdString());
    }
    // The devices of the account's peer list as the session `token` sees it, its own marked "self".
    QStringList peers(const QString &token) const
    {
        QStringList listed;
        for (const RemotePeer &peer : testing_support::waitFor(api(token).peers(RemoteRealmID(QStringLiteral("realm-acct-1")))))
            listed << peer.deviceID + (peer.isSelf ? QStringLiteral(" self") : QString());
        listed.sort();
        return listed;
    }
    // Registers a node with the control plane as the engine does with a join's auth key; its address.
    QString registerNode(const QString &authKey) const
    {
        ServiceRequest request;
        request.method = "POST";
        request.url = QUrl(service.controlURL().toString() + QStringLiteral("/register"));
        request.setHeader("Content-Type", "application/json");
        request.body = QByteArray::fromStdString(
            nlohmann::json{{"nodeKey", "lnodekey:" + authKey.toStdString()}, {"authKey", authKey.toStdString()}, {"hostname", "node"}}.dump());
        const TransportResponse answer = testing_support::waitFor(transport->send(request, std::nullopt, {}));
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return QString::fromStdString(nlohmann::json::parse(answer.body.toStdString()).value("address", ""));
    }
};

} // namespace

// A session opened for one device joins as that device and no other; a session known without a device
// joins as none. The refusal is the service's for a device that may not use remote access.
TEST(RemoteAPITest, ASessionOfItsOwnDeviceJoinsAsThatDeviceOnly)
{
    PerDeviceSessions sessions;
    const QString other = QStringLiteral("session-token-of-no-device-0123456789abcdefgh");
    sessions.service.addAccount(sessionToken, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    sessions.service.addAccount(other, QStringLiteral("acct-1"));

    EXPECT_EQ(errorOf<RemoteError>(sessions.api(sessionToken).join(QStringLiteral("device-b"), std::nullopt, QStringLiteral("B"))),
              RemoteError::refused(RemoteRefusal::deviceForbidden, 403));
    EXPECT_EQ(errorOf<RemoteError>(sessions.api(other).join(QStringLiteral("device-a"), std::nullopt, QStringLiteral("A"))),
              RemoteError::refused(RemoteRefusal::deviceForbidden, 403));

    const JoinReady ready = testing_support::waitFor(sessions.api(sessionToken).join(QStringLiteral("device-a"), std::nullopt, QStringLiteral("A")));
    EXPECT_EQ(ready.status, QStringLiteral("ready"));
    const QString address = sessions.registerNode(ready.authKey);
    ASSERT_FALSE(address.isEmpty());
    // The identity token names the session's device and its node.
    const nlohmann::json claims = sessions.identityClaims(sessionToken);
    EXPECT_EQ(claims.at("device"), "device-a");
    EXPECT_EQ(claims.at("addresses"), nlohmann::json::array({address.toStdString()}));
    EXPECT_EQ(sessions.peers(sessionToken), QStringList{QStringLiteral("device-a self")});
}

// Two devices of one account, a session each: neither session's join, identity or peer list ever acts for
// the other device, also after it tried to join as it.
TEST(RemoteAPITest, ASessionOfOneDeviceNeverActsForAnotherOfItsAccount)
{
    PerDeviceSessions sessions;
    const QString tokenA = QStringLiteral("session-token-of-device-a-0123456789abcdefghi");
    const QString tokenB = QStringLiteral("session-token-of-device-b-0123456789abcdefghi");
    sessions.service.addAccount(tokenA, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    sessions.service.addAccount(tokenB, QStringLiteral("acct-1"), QStringLiteral("device-b"));
    sessions.service.addPeer(QStringLiteral("acct-1"), QStringLiteral("device-a"), QStringLiteral("A"), true);
    sessions.service.addPeer(QStringLiteral("acct-1"), QStringLiteral("device-b"), QStringLiteral("B"), true);

    const struct {
        QString token;
        const char *own;
        const char *other;
    } cases[] = {{tokenA, "device-a", "device-b"}, {tokenB, "device-b", "device-a"}};
    for (const auto &c : cases) {
        QStringList expected{c.own + QStringLiteral(" self"), QString::fromLatin1(c.other)};
        expected.sort();
        EXPECT_EQ(errorOf<RemoteError>(sessions.api(c.token).join(QString::fromLatin1(c.other), std::nullopt, QStringLiteral("X"))),
                  RemoteError::refused(RemoteRefusal::deviceForbidden, 403))
            << c.own;
        EXPECT_EQ(sessions.identityClaims(c.token).at("device"), c.own);
        EXPECT_EQ(sessions.peers(c.token), expected) << c.own;
    }
}

// With sessions per device, nothing but a device's own session acts for it: a session of no device and a
// device key get no identity token, and a device key cannot register a device a session belongs to.
TEST(RemoteAPITest, WithSessionsPerDeviceOnlyADevicesOwnSessionActsForIt)
{
    DeviceSetup keyed;
    keyed.key.credential->adopt(QStringLiteral("cred-1"));
    keyed.service.setDevicesPerSession(true);
    const QString deviceless = QStringLiteral("session-token-of-no-device-0123456789abcdefgh");
    keyed.service.addAccount(sessionToken, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    keyed.service.addAccount(deviceless, QStringLiteral("acct-1"));
    const QString handshakeKey = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    const RemoteAPI noDevice(remoteClient(keyed.service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(deviceless),
                             RemoteTiming::system());
    const RemoteError forbidden = RemoteError::refused(RemoteRefusal::deviceForbidden, 403);
    const auto described = [](const std::optional<RemoteError> &error) { return error ? error->safeDescription() : QStringLiteral("no error"); };
    EXPECT_EQ(described(errorOf<RemoteError>(noDevice.identity(std::nullopt, handshakeKey))), forbidden.safeDescription());
    EXPECT_EQ(described(errorOf<RemoteError>(keyed.api().identity(std::nullopt, handshakeKey))), forbidden.safeDescription());
    EXPECT_EQ(described(errorOf<RemoteError>(keyed.api().join(QStringLiteral("device-a"), std::nullopt, QStringLiteral("X")))),
              forbidden.safeDescription());
    // A device no session belongs to, it may.
    EXPECT_EQ(testing_support::waitFor(keyed.api().join(QStringLiteral("device-k"), std::nullopt, QStringLiteral("K"))).status, QStringLiteral("ready"));
    // The device's own session still does.
    const RemoteAPI own(remoteClient(keyed.service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), RemoteTiming::system());
    EXPECT_EQ(testing_support::waitFor(own.join(QStringLiteral("device-a"), std::nullopt, QStringLiteral("A"))).status, QStringLiteral("ready"));
}
