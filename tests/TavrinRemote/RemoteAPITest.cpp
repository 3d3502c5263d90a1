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
