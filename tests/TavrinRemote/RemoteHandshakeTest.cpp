#include "RemoteConnectionSupport.h"
#include "RemoteSupport.h"
#include "TavrinRemote/RemoteHandshake.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using Json = nlohmann::json;

namespace {

const RemoteInstant handshakeNow = RemoteInstant(std::chrono::milliseconds(1'700'000'000'000));

Json standInClaims()
{
    return {{"v", 1}, {"instance", "standin"}, {"project", "orvane"}, {"realm", "realm-a"}, {"role", "owner"}, {"sponsor", ""},
            {"device", "device-a"}, {"app", "com.zembra.Orvane"}, {"nodeID", "node-1"}, {"addresses", Json::array({"127.77.0.1"})},
            {"iat", 1'700'000'000'000}, {"exp", 1'700'000'600'000}};
}

RemoteIdentity tokenOf(const QByteArray &json)
{
    return RemoteIdentity::fromJson(json);
}

RemoteVerificationKeys keysOf(orvane::services::RemoteStandIn &service)
{
    const RemoteAPI api(remoteClient(service.baseURL(), std::make_shared<tavrin::URLSessionTransport>()), tokenProvider(std::nullopt),
                        RemoteTiming::system());
    return RemoteVerificationKeys{testing_support::waitFor(api.keys())};
}

QString handshakeCase(const std::function<void()> &body)
{
    try {
        body();
    } catch (const RemoteHandshakeError &error) {
        return error.safeDescription();
    } catch (const RemoteError &error) {
        return error.safeDescription();
    }
    return QStringLiteral("accepted");
}

QByteArray frameOf(const QByteArray &json, std::optional<quint32> length = std::nullopt)
{
    const quint32 l = length.value_or(quint32(json.size()));
    QByteArray frame("TRH1");
    for (int shift = 24; shift >= 0; shift -= 8) frame.append(char((l >> shift) & 0xFF));
    return frame + json;
}

// Our side's exchange against a peer that sends `peerBytes` (and closes when asked); the outcome and
// what our side can still read afterwards.
std::pair<QString, QByteArray> exchangeAgainst(const QByteArray &peerBytes, bool peerCloses, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    ConnectionPair pair = connectionPair();
    auto run = [](ConnectionPair pair, QByteArray peerBytes, bool peerCloses, std::chrono::milliseconds limit) -> QCoro::Task<std::pair<QString, QByteArray>> {
        if (!peerBytes.isEmpty()) co_await pair.b->send(peerBytes);
        if (peerCloses) pair.b->socket()->close();
        QString outcome = QStringLiteral("accepted");
        const RemoteIdentity own{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")};
        try {
            co_await RemoteHandshake::exchange(own, pair.a, limit);
        } catch (const RemoteHandshakeError &error) {
            outcome = error.safeDescription();
        } catch (const RemoteError &error) {
            outcome = error.safeDescription();
        }
        QByteArray left;
        if (!pair.a->socket()->isClosed() && !peerCloses) {
            pair.b->close();
            left = co_await pair.a->receive(65536);
        }
        co_return std::pair(outcome, left);
    };
    return testing_support::waitFor(run(pair, peerBytes, peerCloses, limit));
}

} // namespace

TEST(RemoteHandshakeTest, VerificationChecksInOrderOverStandInTokens)
{
    orvane::services::RemoteStandIn service;
    const RemoteVerificationKeys keys = keysOf(service);
    const RemoteRealmID realm(QStringLiteral("realm-a"));
    const auto signedWith = [&](const std::function<void(Json &)> &change) {
        Json claims = standInClaims();
        change(claims);
        return tokenOf(service.signedIdentity(QByteArray::fromStdString(claims.dump())));
    };
    const qint64 now = 1'700'000'000'000;
    const struct {
        const char *label;
        std::function<void(Json &)> change;
        QString peer;
        std::optional<QString> project;
        const char *outcome;
    } rows[] = {
        {"fresh", [](Json &) {}, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "accepted"},
        {"exp 59 s past", [&](Json &c) { c["exp"] = now - 59'000; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "accepted"},
        {"exp 60 s past", [&](Json &c) { c["exp"] = now - 60'000; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.expired"},
        {"iat 59 s ahead", [&](Json &c) { c["iat"] = now + 59'000; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "accepted"},
        {"iat 60 s ahead", [&](Json &c) { c["iat"] = now + 60'000; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.expired"},
        {"project case", [](Json &c) { c["project"] = "Orvane"; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.wrongProject"},
        {"no project expected", [](Json &c) { c["project"] = "other"; }, QStringLiteral("127.77.0.1"), std::nullopt, "accepted"},
        {"realm", [](Json &c) { c["realm"] = "realm-b"; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.wrongRealm"},
        {"bracketed peer with port", [](Json &) {}, QStringLiteral("[127.77.0.1]:47221"), QStringLiteral("orvane"), "accepted"},
        {"other address", [](Json &) {}, QStringLiteral("127.77.0.3"), QStringLiteral("orvane"), "RemoteHandshakeError.addressMismatch"},
        {"empty addresses", [](Json &c) { c["addresses"] = Json::array(); }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"),
         "RemoteHandshakeError.addressMismatch"},
        {"v 2", [](Json &c) { c["v"] = 2; }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.malformed"},
        {"1,000 addresses", [](Json &c) { c["addresses"] = Json(std::vector<std::string>(1000, "127.77.0.1")); }, QStringLiteral("127.77.0.1"),
         QStringLiteral("orvane"), "RemoteHandshakeError.malformed"},
        {"8 levels", [](Json &c) { c["extra"] = Json::parse("[[[[[[[1]]]]]]]"); }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "accepted"},
        {"9 levels", [](Json &c) { c["extra"] = Json::parse("[[[[[[[[1]]]]]]]]"); }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"),
         "RemoteHandshakeError.malformed"},
        {"64 addresses", [](Json &c) { c["addresses"] = Json(std::vector<std::string>(64, "127.77.0.1")); }, QStringLiteral("127.77.0.1"),
         QStringLiteral("orvane"), "accepted"},
        {"missing nodeID", [](Json &c) { c.erase("nodeID"); }, QStringLiteral("127.77.0.1"), QStringLiteral("orvane"), "RemoteHandshakeError.malformed"},
    };
    for (const auto &row : rows) {
        const RemoteIdentity token = signedWith(row.change);
        EXPECT_EQ(handshakeCase([&] { RemoteHandshake::verify(token, row.peer, realm, row.project, keys, handshakeNow); }), QLatin1String(row.outcome))
            << row.label;
    }

    const RemoteIdentity good = signedWith([](Json &) {});
    RemoteIdentity changed = good;
    changed.payload[10] = changed.payload[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    RemoteIdentity unknown = good;
    unknown.kid = QStringLiteral("other");
    RemoteIdentity notBase64 = tokenOf(service.signedIdentity("{}"));
    notBase64.payload = QStringLiteral("!!!!");
    const QByteArray deep = QByteArray(10000, '[') + QByteArray(10000, ']');
    const RemoteVerificationKeys repeated{{RemoteWorkerKey{service.identityKeyID(), QStringLiteral("not-a-key")}, keys.keys.front()}};
    const struct {
        const char *label;
        RemoteIdentity token;
        RemoteVerificationKeys keys;
        const char *outcome;
    } tokens[] = {
        {"one payload character changed", changed, keys, "RemoteHandshakeError.badSignature"},
        {"unknown kid", unknown, keys, "RemoteHandshakeError.unknownKey"},
        {"malformed first key of a repeated kid", good, repeated, "RemoteHandshakeError.unknownKey"},
        {"payload not base64url", notBase64, keys, "RemoteHandshakeError.badSignature"},
        {"claims 10,000 levels deep", tokenOf(service.signedIdentity(deep)), keys, "RemoteHandshakeError.malformed"},
        {"claims not an object", tokenOf(service.signedIdentity("[1]")), keys, "RemoteHandshakeError.malformed"},
    };
    for (const auto &row : tokens)
        EXPECT_EQ(handshakeCase([&] { RemoteHandshake::verify(row.token, QStringLiteral("127.77.0.1"), realm, QStringLiteral("orvane"), row.keys, handshakeNow); }),
                  QLatin1String(row.outcome))
            << row.label;
    EXPECT_EQ(handshakeCase([&] { RemoteIdentity::Claims::fromPayload(QStringLiteral("!!!!")); }), QStringLiteral("RemoteHandshakeError.malformed"));
    EXPECT_EQ(RemoteVerificationKeys{keys}.verify(good).nodeID, QStringLiteral("node-1"));
}

TEST(RemoteHandshakeTest, RfcTestOneVerifies)
{
    const QByteArray publicKey = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray(), signature));
    QByteArray other = signature;
    other[0] = char(other[0] ^ 1);
    EXPECT_FALSE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray(), other));
    EXPECT_FALSE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray("x"), signature));
}

TEST(RemoteHandshakeTest, HostileFramesFailWithoutReadingPastTheirFrame)
{
    const QByteArray token = RemoteIdentity{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")}.json();
    const QByteArray padded = token + QByteArray(16384 - token.size(), ' ');
    const struct {
        const char *label;
        QByteArray bytes;
        bool closes;
        const char *outcome;
        QByteArray left; // what our side still reads after the exchange
    } rows[] = {
        {"a whole token", frameOf(token) + "TAIL", false, "accepted", "TAIL"},
        {"L 16,384", frameOf(padded) + "TAIL", false, "accepted", "TAIL"},
        {"L 16,385", frameOf("", 16385) + "BODY", false, "RemoteHandshakeError.tooLarge", "BODY"},
        {"L 0", frameOf("", 0) + "BODY", false, "RemoteHandshakeError.tooLarge", "BODY"},
        {"L 4,294,967,295", frameOf("", 4294967295u) + "BODY", false, "RemoteHandshakeError.tooLarge", "BODY"},
        {"wrong magic", "TRH2" + frameOf(token).mid(4) + "TAIL", false, "RemoteHandshakeError.malformed", token + "TAIL"},
        {"frame JSON 10,000 levels deep", frameOf(QByteArray(10000, '[')) + "TAIL", false, "RemoteHandshakeError.malformed", "TAIL"},
        {"5 bytes then close", "TRH1\0", true, "RemoteError.connectionClosed", ""},
    };
    for (const auto &row : rows) {
        const auto [outcome, left] = exchangeAgainst(row.bytes, row.closes);
        EXPECT_EQ(outcome, QLatin1String(row.outcome)) << row.label;
        EXPECT_EQ(left, row.left) << row.label;
    }
}

TEST(RemoteHandshakeTest, ASilentPeerTimesOutAndTheConnectionIsClosed)
{
    ConnectionPair pair = connectionPair();
    const RemoteIdentity own{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")};
    EXPECT_EQ(handshakeCase([&] { testing_support::waitFor(RemoteHandshake::exchange(own, pair.a, std::chrono::milliseconds(50))); }),
              QStringLiteral("RemoteHandshakeError.timedOut"));
    EXPECT_TRUE(pair.a->socket()->isClosed());
}

TEST(RemoteHandshakeTest, BothSidesExchangeServiceIssuedTokensAtOnce)
{
    orvane::services::RemoteStandIn service;
    const RemoteVerificationKeys keys = keysOf(service);
    const RemoteRealmID realm(QStringLiteral("realm-a"));
    const auto issued = [&](const char *address) {
        Json claims = standInClaims();
        claims["addresses"] = Json::array({address});
        claims["iat"] = QDateTime::currentMSecsSinceEpoch();
        claims["exp"] = QDateTime::currentMSecsSinceEpoch() + 600'000;
        return tokenOf(service.signedIdentity(QByteArray::fromStdString(claims.dump())));
    };
    for (const auto &[peerNames, outcome] : {std::pair("127.0.0.1", "accepted"), std::pair("127.77.0.3", "RemoteHandshakeError.addressMismatch")}) {
        ConnectionPair pair = connectionPair();
        auto both = [](ConnectionPair pair, RemoteIdentity mine, RemoteIdentity theirs, RemoteRealmID realm,
                       RemoteVerificationKeys keys) -> QCoro::Task<std::pair<QString, QString>> {
            auto other = RemoteHandshake::exchange(theirs, pair.b, std::chrono::seconds(10));
            QString outcome = QStringLiteral("accepted");
            try {
                co_await RemoteHandshake::authenticate(pair.a, mine, realm, QStringLiteral("orvane"), keys, RemoteInstant::clock::now(), std::chrono::seconds(10));
            } catch (const RemoteHandshakeError &error) {
                outcome = error.safeDescription();
            }
            const RemoteIdentity received = co_await std::move(other);
            co_return std::pair(outcome, received.claims().addresses.join(QLatin1Char(',')));
        };
        const auto [result, mineAsSeen] = testing_support::waitFor(both(pair, issued("127.0.0.1"), issued(peerNames), realm, keys));
        EXPECT_EQ(result, QLatin1String(outcome)) << peerNames;
        EXPECT_EQ(mineAsSeen, QStringLiteral("127.0.0.1")) << peerNames;
    }
}
