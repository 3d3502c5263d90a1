#include "RemoteSupport.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinRemote/RemoteInvites.h"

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
    // The claims of the identity token the session `token` is given (for `realm`).
    nlohmann::json identityClaims(const QString &token, std::optional<RemoteRealmID> realm = std::nullopt) const
    {
        const nlohmann::json signedToken = nlohmann::json::parse(
            testing_support::waitFor(api(token).identity(std::move(realm), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"))).toStdString());
        return nlohmann::json::parse(dataFromBase64URL(QString::fromStdString(signedToken.at("payload").get<std::string>()))->toStdString());
    }
    // The devices of the account's peer list (or `realm`'s) as the session `token` sees it, its own marked "self".
    QStringList peers(const QString &token, const RemoteRealmID &realm = RemoteRealmID(QStringLiteral("realm-acct-1"))) const
    {
        QStringList listed;
        for (const RemotePeer &peer : testing_support::waitFor(api(token).peers(realm)))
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
    // A request of the session `token` to `route` under the remote-access routes, sent as it is: its status
    // and the answer's "joinID", "realmID" or refusal "reason".
    QString send(const QString &token, const QByteArray &method, const QString &route, const std::optional<nlohmann::json> &body = std::nullopt) const
    {
        ServiceRequest request;
        request.method = method;
        request.url = QUrl(service.baseURL().toString() + QStringLiteral("/orvane/v1/") + route);
        request.setHeader("Authorization", "Bearer " + token.toUtf8());
        if (body) {
            request.setHeader("Content-Type", "application/json");
            request.body = QByteArray::fromStdString(body->dump());
        }
        const TransportResponse answer = testing_support::waitFor(transport->send(request, std::nullopt, {}));
        const nlohmann::json read = nlohmann::json::parse(answer.body.toStdString(), nullptr, false);
        QString said = QString::number(answer.status);
        for (const char *key : {"joinID", "realmID", "reason"})
            if (read.is_object() && read.contains(key)) said += QLatin1Char(' ') + QString::fromStdString(read.at(key).get<std::string>());
        return said;
    }
};

// What a call gave, or the remote-access error it ended in.
QString outcomeOf(const std::function<QString()> &call)
{
    try {
        return call();
    } catch (const RemoteError &error) {
        return error.safeDescription();
    }
}

const QString realmRefused = RemoteError::refused(RemoteRefusal::realmForbidden, 403).safeDescription();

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

// A device a copy proved stays its own when no session of it is open: a device key cannot join as a
// device whose session was signed out, nor as one proved before the service started (reserved).
TEST(RemoteAPITest, WithSessionsPerDeviceADeviceKeyCannotJoinAsADeviceACopyProvedWithoutASessionOpen)
{
    DeviceSetup keyed;
    keyed.key.credential->adopt(QStringLiteral("cred-1"));
    keyed.service.setDevicesPerSession(true);
    keyed.service.addAccount(sessionToken, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    keyed.service.removeAccount(sessionToken);
    keyed.service.reserveDevice(QStringLiteral("device-r"));
    const QString forbidden = RemoteError::refused(RemoteRefusal::deviceForbidden, 403).safeDescription();
    for (const char *device : {"device-a", "device-r"})
        EXPECT_EQ(outcomeOf([&] { return testing_support::waitFor(keyed.api().join(QString::fromLatin1(device), std::nullopt, QStringLiteral("X"))).status; }),
                  forbidden)
            << device;
    EXPECT_EQ(testing_support::waitFor(keyed.api().join(QStringLiteral("device-k"), std::nullopt, QStringLiteral("K"))).status, QStringLiteral("ready"));
}

// With sessions per device no session is answered for a realm by naming it: its join (and the poll of a
// queued one), identity token, peer list, member list and member removal answer only for its account's
// realm and for a realm an invite its account redeemed admitted it to. Another account's realm and a
// realm nobody made are refused as a realm the device is no member of. A token carries the caller's role
// in its realm and names the caller's node there.
TEST(RemoteAPITest, WithSessionsPerDeviceASessionIsAnsweredOnlyForTheRealmsItMayUse)
{
    PerDeviceSessions sessions;
    const QString mine = QStringLiteral("session-token-of-device-a-0123456789abcdefghi");
    const QString theirs = QStringLiteral("session-token-of-device-x-0123456789abcdefghi");
    sessions.service.addAccount(mine, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    sessions.service.addAccount(theirs, QStringLiteral("acct-2"), QStringLiteral("device-x"));
    // The other account invites; this one redeems the invite.
    const RemoteInvite invite = testing_support::waitFor(sessions.api(theirs).createInvite(
        {std::nullopt, QStringLiteral("Guest"), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt}));
    ASSERT_EQ(testing_support::waitFor(sessions.api(mine).redeem(invite.code, QStringLiteral("device-a"), std::nullopt)).realmID,
              RemoteRealmID(QStringLiteral("realm-guest")));
    // Each join is queued for one answer, so that its poll answers too.
    sessions.service.setJoinQueue(1, 1);

    const struct {
        const char *realm;
        const char *role; // null: not the caller's to use
    } cases[] = {{"realm-acct-1", "owner"}, {"realm-acct-2", nullptr}, {"realm-guest", "guest"}, {"realm-nobody", nullptr}};
    const RemoteAPI api = sessions.api(mine);
    QMap<QString, QString> nodes; // the address of this device's node in each realm it joined
    for (const auto &c : cases) {
        SCOPED_TRACE(c.realm);
        const RemoteRealmID realm(QString::fromLatin1(c.realm));
        const QString joined = outcomeOf([&] {
            const JoinReady ready = testing_support::waitFor(api.join(QStringLiteral("device-a"), realm, QStringLiteral("A")));
            nodes.insert(ready.realmID.rawValue, sessions.registerNode(ready.authKey));
            return ready.realmID.rawValue;
        });
        const QString identity = outcomeOf([&] {
            const nlohmann::json claims = sessions.identityClaims(mine, realm);
            return QString::fromStdString(claims.at("realm").get<std::string>() + ' ' + claims.at("role").get<std::string>() + ' ' +
                                          claims.at("addresses").dump());
        });
        const QString peers = outcomeOf([&] { return sessions.peers(mine, realm).join(QLatin1Char(',')); });
        const QString members = outcomeOf([&] { return QString::number(testing_support::waitFor(api.members(realm)).size()); });
        const QString removal = outcomeOf([&] {
            testing_support::waitFor(api.removeMember(QStringLiteral("device-z"), realm));
            return QStringLiteral("removed");
        });
        if (c.role) {
            EXPECT_EQ(joined, realm.rawValue);
            EXPECT_EQ(identity, QStringLiteral("%1 %2 [\"%3\"]").arg(realm.rawValue, QLatin1String(c.role), nodes.value(realm.rawValue)));
            EXPECT_EQ(peers, QStringLiteral("device-a self"));
            EXPECT_EQ(members, QStringLiteral("0"));
            EXPECT_EQ(removal, QStringLiteral("removed"));
        } else {
            for (const QString &answer : {joined, identity, peers, members, removal}) EXPECT_EQ(answer, realmRefused);
        }
    }
    // The account realm's token names the node there, not the guest realm's joined after it.
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(sessions.identityClaims(mine).at("addresses"), nlohmann::json::array({nodes.value(QStringLiteral("realm-acct-1")).toStdString()}));

    // A join of the other account's realm, still queued, is its own to poll.
    const QString queued = sessions.send(theirs, "POST", QStringLiteral("remote/join"), nlohmann::json{{"deviceID", "device-x"}});
    ASSERT_TRUE(queued.startsWith(QLatin1String("202 join-"))) << queued.toStdString();
    const QString poll = QStringLiteral("remote/join/") + queued.section(QLatin1Char(' '), 1);
    EXPECT_EQ(sessions.send(mine, "GET", poll), QStringLiteral("403 REMOTE_REALM_FORBIDDEN"));
    EXPECT_EQ(sessions.send(theirs, "GET", poll).section(QLatin1Char(' '), 2), QStringLiteral("realm-acct-2"));
}

// With sessions per device a device key is answered for its own realm and for the realms it was admitted
// to, and for no other: the sponsor's realm for a sponsored credential, the invite's realm for one that
// redeemed an invite with its proof.
TEST(RemoteAPITest, WithSessionsPerDeviceADeviceKeyIsAnsweredOnlyForTheRealmsItWasAdmittedTo)
{
    PerDeviceSessions sessions;
    sessions.service.addAccount(sessionToken, QStringLiteral("acct-1"), QStringLiteral("device-a"));
    const RemoteAPI owner = sessions.api(sessionToken);
    const auto signing = [&](const MemoryCredential &key) {
        return RemoteAPI(remoteClient(sessions.service.baseURL(),
                                      std::make_shared<SigningTransport>(std::make_shared<URLSessionTransport>(), key.credential, RemoteTiming::system())),
                         key.credential, RemoteTiming::system());
    };
    // A device the account sponsors, whose key the service takes as given.
    MemoryCredential sponsored;
    const RemoteSponsorship sponsorship = testing_support::waitFor(owner.sponsor({}, std::nullopt, std::nullopt));
    sessions.service.addDevice(sponsorship.credentialID, sponsored.credential->publicKey());
    sponsored.credential->adopt(sponsorship.credentialID);
    // A device that redeems the account's invite with its proof.
    MemoryCredential invited;
    const RemoteInvite invite = testing_support::waitFor(
        owner.createInvite({std::nullopt, QStringLiteral("Guest"), std::nullopt, std::nullopt, std::nullopt, {}, std::nullopt}));
    const RemoteInvites redeeming(signing(invited), QStringLiteral("device-g"), QStringLiteral("com.zembra.Orvane"),
                                  [](RemoteRedemption) -> QCoro::Task<> { co_return; });
    ASSERT_EQ(testing_support::waitFor(redeeming.redeem(invite.code, QStringLiteral("Phone"))).realmID, RemoteRealmID(QStringLiteral("realm-guest")));
    // A device key known to the service and admitted nowhere.
    MemoryCredential stranger;
    sessions.service.addDevice(QStringLiteral("cred-stranger"), stranger.credential->publicKey());
    stranger.credential->adopt(QStringLiteral("cred-stranger"));

    const struct {
        const char *name;
        const MemoryCredential &key;
        const char *device;
        QStringList usable;
    } cases[] = {
        {"sponsored", sponsored, "device-s", {QStringLiteral("realm-device"), QStringLiteral("realm-acct-1")}},
        {"invited", invited, "device-g", {QStringLiteral("realm-device"), QStringLiteral("realm-guest")}},
        {"admitted nowhere", stranger, "device-k", {QStringLiteral("realm-device")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RemoteAPI api = signing(c.key);
        for (const char *name : {"realm-device", "realm-acct-1", "realm-guest", "realm-acct-2"}) {
            SCOPED_TRACE(name);
            const RemoteRealmID realm(QString::fromLatin1(name));
            const bool usable = c.usable.contains(realm.rawValue);
            EXPECT_EQ(outcomeOf([&] { return testing_support::waitFor(api.join(QString::fromLatin1(c.device), realm, std::nullopt)).realmID.rawValue; }),
                      usable ? realm.rawValue : realmRefused);
            EXPECT_EQ(outcomeOf([&] { return QString::number(testing_support::waitFor(api.peers(realm)).size()); }),
                      usable ? QStringLiteral("0") : realmRefused);
        }
    }
}
