#include "RemoteConnectionSupport.h"
#include "RemoteSupport.h"
#include "TavrinRemote/RemoteHandshake.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using Json = nlohmann::json;

namespace {

// Equals the "iat" of standInClaims(), so the unchanged claims are exactly fresh at this instant
// and the time rows do not depend on the real clock.
const RemoteInstant handshakeNow = RemoteInstant(std::chrono::milliseconds(1'700'000'000'000));

// Claims valid for ten minutes from handshakeNow. Tests on the real clock replace both times
// through Tokens::issued.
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

// Reduces a call to one comparable string. Other exception types pass through and fail the test,
// so "accepted" means that nothing was thrown.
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

// A frame is a 4-byte magic, a 4-byte big-endian length and the JSON. The length can be set apart
// from the body to lie about it: 17,409 goes out as the bytes 00 00 44 01 whatever follows.
QByteArray frameOf(const QByteArray &json, std::optional<quint32> length = std::nullopt, const char *magic = "TRH2")
{
    const quint32 l = length.value_or(quint32(json.size()));
    QByteArray frame(magic);
    for (int shift = 24; shift >= 0; shift -= 8) frame.append(char((l >> shift) & 0xFF));
    return frame + json;
}

// The opening frame holds nothing but the nonce, which is why a side that gives up after it has
// disclosed no identity.
QByteArray helloOf(const QByteArray &nonce) { return frameOf(QByteArray::fromStdString(Json{{"nonce", base64URLEncoded(nonce).toStdString()}}.dump())); }

// The second frame: the identity token, the address put in `sees`, and the signature over the
// handshake statement. The signature is passed in ready-made, so a test can pair a token with a
// proof from the wrong key.
QByteArray proofOf(const RemoteIdentity &token, const QString &sees, const QByteArray &signature)
{
    const Json message = {{"identity", {{"kid", token.kid.toStdString()}, {"payload", token.payload.toStdString()}, {"signature", token.signature.toStdString()}}},
                          {"sees", sees.toStdString()},
                          {"proof", base64URLEncoded(signature).toStdString()}};
    return frameOf(QByteArray::fromStdString(message.dump()));
}

// The frames a peer wrote, read off its far end: each one's JSON.
QList<Json> framesIn(QByteArray bytes)
{
    QList<Json> frames;
    // Eight bytes are the magic and length; a shorter remainder cannot be a frame and is dropped.
    while (bytes.size() >= 8) {
        quint32 length = 0;
        // The cast to quint8 matters where char is signed: a byte of 0x80 or more would otherwise
        // extend its sign over the whole length.
        for (int i = 4; i < 8; ++i) length = (length << 8) | quint8(bytes[i]);
        // With exceptions turned off, bad JSON becomes a discarded value in the list instead of
        // ending the test. A body cut short is parsed as far as it goes.
        frames.append(Json::parse(bytes.mid(8, length).toStdString(), nullptr, false));
        bytes.remove(0, 8 + qsizetype(length));
    }
    return frames;
}

QCoro::Task<RemoteIdentity::Claims> verifiedToken(RemoteIdentity token, RemoteRealmID realm, RemoteVerificationKeys keys)
{
    co_return RemoteHandshake::verify(token, QStringLiteral("127.0.0.1"), realm, QStringLiteral("orvane"), keys, RemoteInstant::clock::now());
}

// Tokens of the stand-in's key for the handshake tests, each naming the key given.
struct Tokens {
    // Has to be declared before `keys`, whose initialiser asks this service for them.
    orvane::services::RemoteStandIn service;
    RemoteVerificationKeys keys = keysOf(service);
    RemoteRealmID realm{QStringLiteral("realm-a")};

    RemoteIdentity issued(const QString &device, const std::optional<QString> &key, const std::function<void(Json &)> &change = {})
    {
        Json claims = standInClaims();
        claims["device"] = device.toStdString();
        claims["addresses"] = Json::array({"127.0.0.1"});
        claims["iat"] = QDateTime::currentMSecsSinceEpoch();
        claims["exp"] = QDateTime::currentMSecsSinceEpoch() + 600'000;
        // Without a key the claim is left out altogether, not set to an empty string.
        if (key) claims["key"] = key->toStdString();
        // Runs after the defaults are set, so a test can override any claim, the times included,
        // and still get a properly signed token.
        if (change) change(claims);
        return tokenOf(service.signedIdentity(QByteArray::fromStdString(claims.dump())));
    }
    RemoteHandshake::PeerChecks checks(std::optional<QString> device = std::nullopt,
                                       std::function<QCoro::Task<>(RemoteIdentity::Claims)> admit = {}) const
    {
        RemoteHandshake::PeerChecks made;
        // Copies the realm and keys into the closure, so the checks do not depend on this object
        // once they are handed to the handshake.
        made.verify = [realm = realm, keys = keys](RemoteIdentity token) { return verifiedToken(std::move(token), realm, keys); };
        // A dialler names the device it expects; an acceptor passes nullopt, as it cannot know
        // beforehand who is calling.
        made.device = std::move(device);
        made.admit = std::move(admit);
        return made;
    }
};

// Runs `side` of the handshake on `pair.a` while a scripted peer on `pair.b` sends `first`, then, once
// it has our side's hello, whatever `answer` makes of our nonce. The outcome, and every frame our side
// wrote.
struct Scripted {
    QString outcome;
    QList<Json> sent;
};
Scripted againstScript(RemoteHandshake::Side side, RemoteHandshake::Party own, RemoteHandshake::PeerChecks checks, QByteArray first,
                       std::function<QByteArray(const QByteArray &ourNonce)> answer, bool closes = false)
{
    ConnectionPair pair = connectionPair();
    // The coroutine lambdas here capture nothing and take all they need as parameters. Parameters
    // are kept in the coroutine's frame, while captures belong to the lambda object, which may be
    // gone when the coroutine resumes.
    auto peer = [](ConnectionPair pair, QByteArray first, std::function<QByteArray(const QByteArray &)> answer, bool closes) -> QCoro::Task<QByteArray> {
        if (!first.isEmpty()) co_await pair.b->send(first);
        // Closing right after `first` plays a peer that vanishes in mid-frame; nothing our side
        // wrote is collected in that case.
        if (closes) {
            pair.b->socket()->close();
            co_return QByteArray();
        }
        QByteArray seen;
        // True once `seen` holds a complete first frame. The loop stops at the bytes that have
        // arrived, and the length is trusted only when all 8 header bytes are there: with a body
        // of 60 bytes it turns true at 68.
        const auto whole = [&] {
            quint32 length = 0;
            for (int i = 4; i < 8 && i < seen.size(); ++i) length = (length << 8) | quint8(seen[i]);
            return seen.size() >= 8 && seen.size() >= 8 + qsizetype(length);
        };
        while (!whole()) {
            const QByteArray chunk = co_await pair.b->receive(65536);
            // An empty chunk means our side closed before finishing its hello.
            if (chunk.isEmpty()) co_return seen;
            seen += chunk;
        }
        const QList<Json> frames = framesIn(seen);
        // The script replies only to a real hello, since the answer is computed from the nonce in
        // it.
        if (answer && !frames.isEmpty() && frames.front().contains("nonce")) {
            const QByteArray nonce = *dataFromBase64URL(QString::fromStdString(frames.front().at("nonce").get<std::string>()));
            const QByteArray reply = answer(nonce);
            if (!reply.isEmpty()) co_await pair.b->send(reply);
        }
        // Keeps reading until our side closes, so `seen` ends up with everything it ever wrote and
        // the tests can count the frames.
        for (;;) {
            const QByteArray chunk = co_await pair.b->receive(65536);
            if (chunk.isEmpty()) break;
            seen += chunk;
        }
        co_return seen;
    };
    auto ours = [](ConnectionPair pair, RemoteHandshake::Side side, RemoteHandshake::Party own, RemoteHandshake::PeerChecks checks) -> QCoro::Task<QString> {
        QString outcome = QStringLiteral("accepted");
        try {
            // The ten seconds only bound a stuck run; no script here is meant to reach them.
            const RemoteIdentity::Claims claims = co_await RemoteHandshake::prove(pair.a, side, std::move(own), std::move(checks), std::chrono::seconds(10));
            outcome = QStringLiteral("accepted ") + claims.device;
        } catch (const RemoteHandshakeError &error) {
            outcome = error.safeDescription();
        } catch (const RemoteError &error) {
            outcome = error.safeDescription();
        } catch (const std::exception &error) {
            // Catches what the `admit` callback throws, such as the runtime_error of
            // refuseAsRevoked, so a row can compare its text.
            outcome = QString::fromUtf8(error.what());
        }
        // Closes on success as well as on failure, because the scripted peer's last loop ends only
        // when this side closes.
        pair.a->close();
        co_return outcome;
    };
    // Both tasks are already running when they arrive here, as a QCoro task starts when it is
    // called. Awaiting ours first therefore does not hold the peer back.
    auto both = [](QCoro::Task<QString> ours, QCoro::Task<QByteArray> peer) -> QCoro::Task<Scripted> {
        auto reading = std::move(peer);
        const QString outcome = co_await std::move(ours);
        const QByteArray seen = co_await std::move(reading);
        co_return Scripted{outcome, framesIn(seen)};
    };
    return testing_support::waitFor(both(ours(pair, side, std::move(own), std::move(checks)), peer(pair, std::move(first), std::move(answer), closes)));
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
    // The time rows bound the clock tolerance: 59 s past "exp" or ahead of "iat" is accepted and
    // 60 s is refused. Project names are compared with case, and not at all when none is expected.
    // A peer address may carry brackets and a port. The claims object counts as the first level of
    // nesting, so seven arrays inside "extra" make the 8 that pass and eight make the 9 that do
    // not.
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
    // Picks whichever of two letters is not there already, so the payload really changes and stays
    // valid base64url.
    changed.payload[10] = changed.payload[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    RemoteIdentity unknown = good;
    unknown.kid = QStringLiteral("other");
    // Signs an ordinary token first to get a known kid; replacing the payload then takes the check
    // past the key lookup to the signature.
    RemoteIdentity notBase64 = tokenOf(service.signedIdentity("{}"));
    notBase64.payload = QStringLiteral("!!!!");
    // Signed like any other payload, so it passes the signature check and is refused for its depth
    // alone.
    const QByteArray deep = QByteArray(10000, '[') + QByteArray(10000, ']');
    // Two entries with the same kid, the broken one first. The expected unknownKey shows that the
    // first match decides and the good key behind it is not tried.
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
    // The peer address, realm and project are the matching ones throughout, so the outcome can
    // come only from the token or the keys.
    for (const auto &row : tokens)
        EXPECT_EQ(handshakeCase([&] { RemoteHandshake::verify(row.token, QStringLiteral("127.77.0.1"), realm, QStringLiteral("orvane"), row.keys, handshakeNow); }),
                  QLatin1String(row.outcome))
            << row.label;
    // Read directly, this payload is malformed; in the table above the same text gives
    // badSignature, because verify() checks the signature before it reads the claims.
    EXPECT_EQ(handshakeCase([&] { RemoteIdentity::Claims::fromPayload(QStringLiteral("!!!!")); }), QStringLiteral("RemoteHandshakeError.malformed"));
    EXPECT_EQ(RemoteVerificationKeys{keys}.verify(good).nodeID, QStringLiteral("node-1"));
}

TEST(RemoteHandshakeTest, RfcTestOneVerifies)
{
    const QByteArray publicKey = QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray signature = QByteArray::fromHex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    // The signed message is empty, so an empty input must be accepted as a message and not turned
    // away as missing.
    EXPECT_TRUE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray(), signature));
    QByteArray other = signature;
    // Flips a single bit of the signature. The last check keeps the signature and changes the
    // message instead.
    other[0] = char(other[0] ^ 1);
    EXPECT_FALSE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray(), other));
    EXPECT_FALSE(RemoteVerificationKeys::isValidSignature(publicKey, QByteArray("x"), signature));
}

// Whatever a peer sends first, our side has shown nothing but its nonce when it gives up.
TEST(RemoteHandshakeTest, HostileFirstFramesFailBeforeAnythingOfOursIsShown)
{
    Tokens tokens;
    auto key = std::make_shared<const RemoteHandshakeKey>();
    const RemoteHandshake::Party own{tokens.issued(QStringLiteral("host"), key->publicKey()), key};
    // A bare token with no nonce field. The rows send it under the old magic, an unknown one and
    // the current one, which must give three separate reasons or refusals.
    const QByteArray earlierToken = RemoteIdentity{QStringLiteral("k"), QStringLiteral("p"), QStringLiteral("s")}.json();
    const QByteArray nonce(32, 'n');
    // The lengths 17,409, 0 and 4,294,967,295 are all refused as tooLarge, the largest being one
    // that a signed 32-bit integer would hold as -1. The magic "TRH1" is told apart from other
    // wrong ones, so an older peer gets outdatedPeer and not malformed. The row of 5 bytes gives
    // its size explicitly because its last byte is zero.
    const struct {
        const char *label;
        QByteArray bytes;
        bool closes;
        const char *outcome;
    } rows[] = {
        {"L 17,409", frameOf("", 17409) + "BODY", false, "RemoteHandshakeError.tooLarge"},
        {"L 0", frameOf("", 0) + "BODY", false, "RemoteHandshakeError.tooLarge"},
        {"L 4,294,967,295", frameOf("", 4294967295u) + "BODY", false, "RemoteHandshakeError.tooLarge"},
        {"wrong magic", frameOf(earlierToken, std::nullopt, "XYZ1"), false, "RemoteHandshakeError.malformed"},
        {"the earlier handshake's token", frameOf(earlierToken, std::nullopt, "TRH1"), false, "RemoteHandshakeError.outdatedPeer"},
        {"JSON 10,000 levels deep", frameOf(QByteArray(10000, '[')), false, "RemoteHandshakeError.malformed"},
        {"a nonce of 31 bytes", helloOf(QByteArray(31, 'n')), false, "RemoteHandshakeError.malformed"},
        {"a token where the nonce belongs", frameOf(earlierToken), false, "RemoteHandshakeError.malformed"},
        {"5 bytes then close", QByteArray("TRH2\0", 5), true, "RemoteError.connectionClosed"},
        {"a hello, then a proof that is not one", helloOf(nonce) + frameOf(R"({"identity":1})"), false, "RemoteHandshakeError.malformed"},
    };
    // Both sides must fail alike on a bad first frame, but after a good hello they differ: the
    // dialler proves itself first, the acceptor waits for the other's proof.
    for (const RemoteHandshake::Side side : {RemoteHandshake::Side::acceptor, RemoteHandshake::Side::dialer}) {
        for (const auto &row : rows) {
            const bool dialer = side == RemoteHandshake::Side::dialer;
            const Scripted run =
                againstScript(side, own, tokens.checks(dialer ? std::optional(QStringLiteral("peer")) : std::nullopt), row.bytes, {}, row.closes);
            // A dialler proves itself once it has a well-formed hello: the last row is the only one.
            const bool proofSent = dialer && QByteArray(row.label).startsWith("a hello");
            EXPECT_EQ(run.outcome, QLatin1String(row.outcome)) << row.label;
            if (row.closes) continue; // nothing reads what our side sent
            // The dialler's two frames in the last row are its hello and its proof. ASSERT is
            // needed because front() below must not be called on an empty list.
            ASSERT_EQ(run.sent.size(), proofSent ? 2 : 1) << row.label;
            EXPECT_TRUE(run.sent.front().contains("nonce")) << row.label;
            EXPECT_FALSE(run.sent.front().contains("identity")) << row.label;
        }
    }
}

TEST(RemoteHandshakeTest, ASilentPeerTimesOutAndTheConnectionIsClosed)
{
    Tokens tokens;
    auto key = std::make_shared<const RemoteHandshakeKey>();
    ConnectionPair pair = connectionPair();
    const RemoteHandshake::Party own{tokens.issued(QStringLiteral("host"), key->publicKey()), key};
    // The other end stays open in `pair` and writes nothing, so only the 50 ms limit can end the
    // wait.
    EXPECT_EQ(handshakeCase([&] {
                  testing_support::waitFor(RemoteHandshake::prove(pair.a, RemoteHandshake::Side::acceptor, own, tokens.checks(), std::chrono::milliseconds(50)));
              }),
              QStringLiteral("RemoteHandshakeError.timedOut"));
    // Nothing in this test closes the connection, so prove() must have done it on timing out.
    EXPECT_TRUE(pair.a->socket()->isClosed());
}

namespace {

// Both sides honest, each with its own key; the claims each side ends with, or its error.
std::pair<QString, QString> bothSides(Tokens &tokens, RemoteHandshake::Party dialer, RemoteHandshake::Party acceptor, const QString &dialled,
                                      std::function<QCoro::Task<>(RemoteIdentity::Claims)> admit = {})
{
    // Both ends run the real handshake, the dialler on `a` and the acceptor on `b`; the returned
    // pair keeps that order.
    ConnectionPair pair = connectionPair();
    // A side that fails closes its connection, so the other one ends at once with connectionClosed
    // instead of waiting out its ten seconds.
    auto side = [](std::shared_ptr<RemoteConnection> connection, RemoteHandshake::Side side, RemoteHandshake::Party own,
                   RemoteHandshake::PeerChecks checks) -> QCoro::Task<QString> {
        try {
            const RemoteIdentity::Claims claims = co_await RemoteHandshake::prove(connection, side, std::move(own), std::move(checks), std::chrono::seconds(10));
            co_return claims.device;
        } catch (const RemoteHandshakeError &error) {
            connection->close();
            co_return error.safeDescription();
        } catch (const RemoteError &error) {
            connection->close();
            co_return error.safeDescription();
        } catch (const std::exception &error) {
            connection->close();
            co_return QString::fromUtf8(error.what());
        }
    };
    // Both sides are under way before either is awaited. They need each other's frames, so running
    // one to its end before starting the other would stall.
    auto both = [](QCoro::Task<QString> a, QCoro::Task<QString> b) -> QCoro::Task<std::pair<QString, QString>> {
        auto second = std::move(b);
        const QString first = co_await std::move(a);
        co_return std::pair(first, co_await std::move(second));
    };
    return testing_support::waitFor(both(side(pair.a, RemoteHandshake::Side::dialer, std::move(dialer), tokens.checks(dialled)),
                                         side(pair.b, RemoteHandshake::Side::acceptor, std::move(acceptor), tokens.checks(std::nullopt, std::move(admit)))));
}

QCoro::Task<> refuseAsRevoked(RemoteIdentity::Claims)
{
    throw std::runtime_error("no longer listed");
    // Never reached, but co_return makes this function a coroutine: the exception is then kept in
    // the task and thrown where the handshake awaits it, as a real refusal would be.
    co_return;
}

} // namespace

TEST(RemoteHandshakeTest, TwoHonestSidesProveTheirTokensAndLearnEachOthersDevice)
{
    Tokens tokens;
    auto controllerKey = std::make_shared<const RemoteHandshakeKey>();
    auto hostKey = std::make_shared<const RemoteHandshakeKey>();
    const RemoteHandshake::Party controller{tokens.issued(QStringLiteral("controller"), controllerKey->publicKey()), controllerKey};
    const RemoteHandshake::Party host{tokens.issued(QStringLiteral("host"), hostKey->publicKey()), hostKey};
    // Each side ends with the other's device, so the dialler reports "host" and the acceptor
    // "controller".
    EXPECT_EQ(bothSides(tokens, controller, host, QStringLiteral("host")), std::pair(QStringLiteral("host"), QStringLiteral("controller")));
    // A dialler that meant another machine is refused by the host; one reaching another machine than it
    // meant refuses that machine.
    EXPECT_EQ(bothSides(tokens, controller, host, QStringLiteral("elsewhere")).second, QStringLiteral("RemoteHandshakeError.unproven"));
    // The host's own checks of a proven controller (its current peer list) run before it answers.
    EXPECT_EQ(bothSides(tokens, controller, host, QStringLiteral("host"), refuseAsRevoked),
              std::pair(QStringLiteral("RemoteError.connectionClosed"), QStringLiteral("no longer listed")));
}

// Each way of claiming another's identity fails at the host before it shows its token or proof.
TEST(RemoteHandshakeTest, AStrangerIsRefusedBeforeTheHostShowsAnythingOfItsOwn)
{
    Tokens tokens;
    auto hostKey = std::make_shared<const RemoteHandshakeKey>();
    auto victimKey = std::make_shared<const RemoteHandshakeKey>();
    auto strangerKey = std::make_shared<const RemoteHandshakeKey>();
    const RemoteHandshake::Party host{tokens.issued(QStringLiteral("host"), hostKey->publicKey()), hostKey};
    const RemoteIdentity victim = tokens.issued(QStringLiteral("victim"), victimKey->publicKey());
    const QByteArray strangerNonce(32, 's');
    // What the victim would send for our nonce, signed with `key`.
    const auto signedProof = [&](const RemoteIdentity &token, std::shared_ptr<const RemoteHandshakeKey> key) {
        // Copies `token` and `key`, since the outer lambda's parameters are gone by the time this
        // closure runs. The statement takes the verifier's nonce first and the signer's second,
        // then the token and the verifier's device, so a proof holds for one connection and one
        // recipient.
        return [&, token, key](const QByteArray &ourNonce) {
            return proofOf(token, QStringLiteral("127.0.0.1"),
                           key->sign(RemoteHandshake::statement(RemoteHandshake::Side::dialer, ourNonce, strangerNonce, token, QStringLiteral("host"),
                                                                QStringLiteral("127.0.0.1"))));
        };
    };
    // A proof the victim really made, on an earlier connection with other nonces.
    const QByteArray captured =
        proofOf(victim, QStringLiteral("127.0.0.1"),
                victimKey->sign(RemoteHandshake::statement(RemoteHandshake::Side::dialer, QByteArray(32, 'o'), strangerNonce, victim, QStringLiteral("host"),
                                                           QStringLiteral("127.0.0.1"))));
    RemoteIdentity forged = victim;
    // The proof signed over this token is made with the right key, so it is the token's own
    // signature that has to fail.
    forged.payload[12] = forged.payload[12] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // Two minutes past is well beyond the tolerance of just under 60 s shown by the verification
    // rows.
    const RemoteIdentity expired = tokens.issued(QStringLiteral("victim"), victimKey->publicKey(), [](Json &claims) {
        claims["exp"] = QDateTime::currentMSecsSinceEpoch() - 120'000;
    });
    // A token without a key gives the acceptor nothing to check a proof against, so it has to be
    // refused whoever signs.
    const RemoteIdentity keyless = tokens.issued(QStringLiteral("victim"), std::nullopt);
    // The first row is the control: the same script with nothing altered is accepted, so a refusal
    // in another row comes from what that row changes. The row that hands our nonce back leaves
    // `first` empty, because the peer must hear the nonce before it can send it.
    const struct {
        const char *label;
        QByteArray first;
        std::function<QByteArray(const QByteArray &)> answer;
        std::function<QCoro::Task<>(RemoteIdentity::Claims)> admit;
        const char *outcome;
    } rows[] = {
        {"the victim's own proof, for comparison", helloOf(strangerNonce), signedProof(victim, victimKey), {}, "accepted victim"},
        {"a forged token signature", helloOf(strangerNonce), signedProof(forged, victimKey), {}, "RemoteHandshakeError.badSignature"},
        {"a captured proof replayed for another nonce", helloOf(strangerNonce), [&](const QByteArray &) { return captured; }, {},
         "RemoteHandshakeError.unproven"},
        {"the victim's token proven with another key", helloOf(strangerNonce), signedProof(victim, strangerKey), {}, "RemoteHandshakeError.unproven"},
        {"a token that names no key", helloOf(strangerNonce), signedProof(keyless, strangerKey), {}, "RemoteHandshakeError.unproven"},
        {"an expired token", helloOf(strangerNonce), signedProof(expired, victimKey), {}, "RemoteHandshakeError.expired"},
        {"our own nonce handed back", {},
         [&](const QByteArray &ourNonce) { return helloOf(ourNonce) + signedProof(victim, victimKey)(ourNonce); }, {}, "RemoteHandshakeError.unproven"},
        {"a device the service no longer lists", helloOf(strangerNonce), signedProof(victim, victimKey), refuseAsRevoked, "no longer listed"},
    };
    for (const auto &row : rows) {
        const Scripted run = againstScript(RemoteHandshake::Side::acceptor, host, tokens.checks(std::nullopt, row.admit), row.first, row.answer);
        EXPECT_EQ(run.outcome, QLatin1String(row.outcome)) << row.label;
        const bool accepted = run.outcome.startsWith(QLatin1String("accepted"));
        // The acceptor's second frame carries its token and proof. It may exist only after
        // acceptance, so a refused caller has received one frame, the hello.
        ASSERT_EQ(run.sent.size(), accepted ? 2 : 1) << row.label;
        // Holds for the accepted row too: the hello never includes the identity.
        EXPECT_FALSE(run.sent.front().contains("identity")) << row.label;
    }
}

// The dialler shows its token first, and only to the machine it means: one that cannot prove itself,
// or proves to be another, is refused.
TEST(RemoteHandshakeTest, ADiallerRefusesAnAcceptorThatDoesNotProveItIsTheDialledMachine)
{
    Tokens tokens;
    auto controllerKey = std::make_shared<const RemoteHandshakeKey>();
    auto otherKey = std::make_shared<const RemoteHandshakeKey>();
    const RemoteHandshake::Party controller{tokens.issued(QStringLiteral("controller"), controllerKey->publicKey()), controllerKey};
    const RemoteIdentity other = tokens.issued(QStringLiteral("other"), otherKey->publicKey());
    const QByteArray theirNonce(32, 'h');
    // The rows vary one thing each. In the second the proof is perfectly valid for "other", but
    // the dialler meant "host", so it is refused as wrongDevice. In the third the token is right
    // and the signing key is not.
    const struct {
        const char *label;
        QString dialled;
        std::shared_ptr<const RemoteHandshakeKey> key;
        const char *outcome;
    } rows[] = {
        {"the dialled machine", QStringLiteral("other"), otherKey, "accepted other"},
        {"another machine than the dialled one", QStringLiteral("host"), otherKey, "RemoteHandshakeError.wrongDevice"},
        {"a token proven with another key", QStringLiteral("other"), controllerKey, "RemoteHandshakeError.unproven"},
    };
    for (const auto &row : rows) {
        const RemoteIdentity token = other;
        const auto key = row.key;
        // The hello goes out at once with `theirNonce`, and the statement signed below has to
        // contain the same nonce or even the first row would fail.
        const Scripted run = againstScript(RemoteHandshake::Side::dialer, controller, tokens.checks(row.dialled), helloOf(theirNonce),
                                           [&, token, key](const QByteArray &ourNonce) {
                                               // Signed as the acceptor and addressed to
                                               // "controller": the side is part of the statement,
                                               // so a proof made for one role does not serve for
                                               // the other.
                                               return proofOf(token, QStringLiteral("127.0.0.1"),
                                                              key->sign(RemoteHandshake::statement(RemoteHandshake::Side::acceptor, ourNonce, theirNonce,
                                                                                                   token, QStringLiteral("controller"),
                                                                                                   QStringLiteral("127.0.0.1"))));
                                           });
        EXPECT_EQ(run.outcome, QLatin1String(row.outcome)) << row.label;
    }
}
