/*
 * Lets two connected devices prove to each other that they hold the keys named in their signed
 * identity tokens. Both sides first swap random nonces; then the dialer sends its token and proof,
 * and the acceptor answers with its own after it has checked and admitted the dialer. Each proof
 * signs a statement that both ends build separately from the nonces, the signer's token and the
 * verifier's device and address, so the two builds must match byte for byte. Messages travel as
 * length-prefixed JSON frames, and each send or read closes the connection when its time limit
 * passes. Token checks reach the exchange through the caller's PeerChecks, and a failed check
 * leaves as an exception.
 */
#include "TavrinRemote/RemoteHandshake.h"

#include "TavrinCore/Base64URL.h"
#include "TavrinRemote/RemoteCredential.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <stdexcept>

namespace tavrin {

namespace {

using HandshakeCase = RemoteHandshakeError::Case;

// Being noreturn, it can end a function that returns a value, as in requiredInteger.
[[noreturn]] void failHandshake(HandshakeCase value)
{
    throw RemoteHandshakeError(value);
}

// Whether the JSON text nests no deeper than `limit` arrays and objects (checked before parsing, so a
// hostile depth costs one pass and no recursion).
bool nestsWithin(const QByteArray &json, int limit)
{
    // Brackets inside strings don't count. With a limit of 2, "[[1]]" passes and "[[[" stops at
    // its third character. Unbalanced text can pass here; the parser rejects it afterwards.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : json) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take this below zero, but the parser stops at the first
            // of them and doesn't reach what follows.
            --depth;
        }
    }
    return true;
}

// The last argument to parse turns exceptions off, so bad JSON comes back as discarded and is
// reported as malformed like any other bad input. The result is an object, which the lookups by
// key rely on.
nlohmann::json parseBounded(const QByteArray &json)
{
    if (!nestsWithin(json, RemoteIdentity::depthLimit)) failHandshake(HandshakeCase::malformed);
    nlohmann::json parsed = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) failHandshake(HandshakeCase::malformed);
    return parsed;
}

// A missing key, null or another type is malformed; an empty string is accepted.
QString requiredText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) failHandshake(HandshakeCase::malformed);
    return QString::fromStdString(found->get<std::string>());
}

// The JSON library reports unsigned numbers as integers too, hence the double test. -5 takes the
// first branch and 5 the second. 9223372036854775808, one above the largest qint64, is refused
// instead of wrapping to a negative time, and so is a fraction such as 1.0.
qint64 requiredInteger(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end()) failHandshake(HandshakeCase::malformed);
    if (found->is_number_integer() && !found->is_number_unsigned()) return found->get<qint64>();
    if (found->is_number_unsigned() && found->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) return qint64(found->get<quint64>());
    failHandshake(HandshakeCase::malformed);
}

QString handshakeCaseName(HandshakeCase value)
{
    switch (value) {
    case HandshakeCase::malformed: return QStringLiteral("malformed");
    case HandshakeCase::unknownKey: return QStringLiteral("unknownKey");
    case HandshakeCase::badSignature: return QStringLiteral("badSignature");
    case HandshakeCase::expired: return QStringLiteral("expired");
    case HandshakeCase::wrongProject: return QStringLiteral("wrongProject");
    case HandshakeCase::wrongRealm: return QStringLiteral("wrongRealm");
    case HandshakeCase::addressMismatch: return QStringLiteral("addressMismatch");
    case HandshakeCase::tooLarge: return QStringLiteral("tooLarge");
    case HandshakeCase::timedOut: return QStringLiteral("timedOut");
    case HandshakeCase::unproven: return QStringLiteral("unproven");
    case HandshakeCase::wrongDevice: return QStringLiteral("wrongDevice");
    case HandshakeCase::outdatedPeer: return QStringLiteral("outdatedPeer");
    }
    return {};
}

// Runs one step of the exchange; when `limit` passes first the connection is closed, which ends the
// step, and the step fails with `timedOut`.
template <typename T>
QCoro::Task<T> withinLimit(std::shared_ptr<RemoteConnection> connection, std::chrono::milliseconds limit, QCoro::Task<T> step)
{
    // Shared with the timer's handler, so the catch below can tell a close made by the timer from
    // one with another cause.
    auto expired = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    // The handler holds its own reference to the connection. The timer lives in this coroutine's
    // frame, so it stops when the step ends and can't close the connection later.
    QObject::connect(&timer, &QTimer::timeout, [connection, expired] {
        *expired = true;
        connection->close();
    });
    timer.start(limit);
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(step);
            co_return;
        } else {
            co_return co_await std::move(step);
        }
    } catch (...) {
        // After the timer has fired, whatever the step throws is a result of the close and is
        // reported as timedOut. A step that still finishes returns its value.
        if (*expired) failHandshake(HandshakeCase::timedOut);
        throw;
    }
}

// One receive may bring fewer bytes than asked for: after 3 bytes the next call asks for 5. Asking
// for just the remainder leaves the body for the next read. An empty chunk means the peer has
// closed.
QCoro::Task<QByteArray> readHeader(std::shared_ptr<RemoteConnection> connection)
{
    QByteArray header;
    while (header.size() < 8) {
        const QByteArray chunk = co_await connection->receive(8 - header.size());
        if (chunk.isEmpty()) throw RemoteError(RemoteError::Case::connectionClosed);
        header.append(chunk);
    }
    co_return header;
}

} // namespace

// The user text is the same for each case; which check failed shows in the log description alone.
RemoteHandshakeError::RemoteHandshakeError(Case value)
    : platform::UserError(QStringLiteral("The other device's identity could not be verified.")), m_case(value)
{
}

QString RemoteHandshakeError::safeDescription() const
{
    return QStringLiteral("RemoteHandshakeError.") + handshakeCaseName(m_case);
}

// Decodes and checks types but no signature, so for a peer's token go through
// RemoteVerificationKeys::verify, which calls this last. Version and times are not judged here
// either.
RemoteIdentity::Claims RemoteIdentity::Claims::fromPayload(const QString &payload)
{
    const std::optional<QByteArray> json = dataFromBase64URL(payload);
    if (!json) failHandshake(HandshakeCase::malformed);
    const nlohmann::json object = parseBounded(*json);
    Claims claims;
    claims.v = requiredInteger(object, "v");
    claims.instance = requiredText(object, "instance");
    claims.project = requiredText(object, "project");
    claims.realm = requiredText(object, "realm");
    claims.role = requiredText(object, "role");
    // Absent and null both mean no account; another type is malformed.
    if (const auto account = object.find("account"); account != object.end() && !account->is_null()) {
        if (!account->is_string()) failHandshake(HandshakeCase::malformed);
        claims.account = QString::fromStdString(account->get<std::string>());
    }
    claims.sponsor = requiredText(object, "sponsor");
    claims.device = requiredText(object, "device");
    claims.app = requiredText(object, "app");
    claims.nodeID = requiredText(object, "nodeID");
    const auto addresses = object.find("addresses");
    // The count is limited before the list is copied. An empty list passes here but can't match an
    // address later.
    if (addresses == object.end() || !addresses->is_array() || addresses->size() > std::size_t(addressLimit)) failHandshake(HandshakeCase::malformed);
    for (const auto &address : *addresses) {
        if (!address.is_string()) failHandshake(HandshakeCase::malformed);
        claims.addresses.append(QString::fromStdString(address.get<std::string>()));
    }
    claims.iat = requiredInteger(object, "iat");
    claims.exp = requiredInteger(object, "exp");
    // A token without a key is accepted here, but checkProof then fails it as unproven.
    if (const auto key = object.find("key"); key != object.end() && !key->is_null()) {
        if (!key->is_string()) failHandshake(HandshakeCase::malformed);
        claims.key = QString::fromStdString(key->get<std::string>());
    }
    return claims;
}

// The bytes of this text are hashed into the proof statement. The ordered JSON type keeps kid,
// payload, signature in this sequence; with another order or an added field, the two ends would
// compute different digests and proofs would fail.
QByteArray RemoteIdentity::json() const
{
    nlohmann::ordered_json object;
    object["kid"] = kid.toStdString();
    object["payload"] = payload.toStdString();
    object["signature"] = signature.toStdString();
    return QByteArray::fromStdString(object.dump());
}

RemoteIdentity RemoteIdentity::fromJson(const QByteArray &json)
{
    const nlohmann::json object = parseBounded(json);
    return RemoteIdentity{requiredText(object, "kid"), requiredText(object, "payload"), requiredText(object, "signature")};
}

// Each kind of failure gives false, a key of the wrong length included, so the caller can't tell a
// bad key from a bad signature.
bool RemoteVerificationKeys::isValidSignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                std::size_t(publicKey.size()));
    if (!key) return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 hashes internally, so the digest argument must be null and the message is passed
    // whole in one call.
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()), std::size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
    // Accepts null, so a failed allocation of the context takes the same way out.
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

// Looks up the key by its kid, checks the signature and only then parses the claims, so nothing in
// an unsigned payload is interpreted.
RemoteIdentity::Claims RemoteVerificationKeys::verify(const RemoteIdentity &identity) const
{
    // If two keys share a kid, the first one is used.
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const RemoteWorkerKey &candidate) { return candidate.kid == identity.kid; });
    if (key == keys.end()) failHandshake(HandshakeCase::unknownKey);
    const std::optional<QByteArray> raw = dataFromBase64URL(key->publicKey);
    if (!raw || raw->size() != 32) failHandshake(HandshakeCase::unknownKey);
    // Built only to see whether OpenSSL accepts the key. Without this trial, an unusable key would
    // show up below as badSignature instead of unknownKey.
    EVP_PKEY *usable = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw->constData()), 32);
    if (!usable) failHandshake(HandshakeCase::unknownKey);
    EVP_PKEY_free(usable);
    const std::optional<QByteArray> signature = dataFromBase64URL(identity.signature);
    if (!signature) failHandshake(HandshakeCase::badSignature);
    // The signature covers the payload's base64url text as received, not the decoded JSON, so no
    // re-encoding can change what is checked.
    if (!isValidSignature(*raw, identity.payload.toUtf8(), *signature)) failHandshake(HandshakeCase::badSignature);
    return identity.claims();
}

// The signature comes first, since the other checks read claims that mean nothing without it. The
// first failing check decides the reported case.
RemoteIdentity::Claims RemoteHandshake::verify(const RemoteIdentity &identity, const QString &peerAddress, const RemoteRealmID &realm,
                                               const std::optional<QString> &project, const RemoteVerificationKeys &keys, RemoteInstant now)
{
    const RemoteIdentity::Claims claims = keys.verify(identity);
    if (claims.v != 1) failHandshake(HandshakeCase::malformed);
    // Allows for clocks that differ. If clockSkew were 60 s, a token that expired 59 s ago would
    // pass and one that expired 60 s ago would fail.
    if (now - claims.expiresAt() >= clockSkew) failHandshake(HandshakeCase::expired);
    // The same allowance for a token issued in the future, which is also reported as expired.
    if (claims.issuedAt() - now >= clockSkew) failHandshake(HandshakeCase::expired);
    // Without an expected project, a token of any project passes this step.
    if (project && claims.project != *project) failHandshake(HandshakeCase::wrongProject);
    if (claims.realm != realm.rawValue) failHandshake(HandshakeCase::wrongRealm);
    // Both sides of the comparison are normalized, so two spellings of one address can match.
    const QString peer = normalizedAddress(peerAddress);
    const bool known = std::any_of(claims.addresses.begin(), claims.addresses.end(), [&](const QString &address) { return normalizedAddress(address) == peer; });
    if (!known) failHandshake(HandshakeCase::addressMismatch);
    return claims;
}

namespace {

// Four magic bytes, the body length as 32 bits with the highest byte first, then the JSON. A body
// of 300 bytes gets the length bytes 00 01 2C after a leading 00.
QByteArray frameOf(const nlohmann::ordered_json &message)
{
    const QByteArray json = QByteArray::fromStdString(message.dump());
    QByteArray frame(RemoteHandshake::magic, 4);
    const quint32 length = quint32(json.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.append(char((length >> shift) & 0xFF));
    return frame + json;
}

// One frame's JSON object; its header and its body are each read within `limit`.
QCoro::Task<nlohmann::json> readFrame(std::shared_ptr<RemoteConnection> connection, std::chrono::milliseconds limit)
{
    const QByteArray header = co_await withinLimit(connection, limit, readHeader(connection));
    // Tested before the general mismatch, so a peer with the earlier frame format is reported as
    // outdated and not as malformed.
    if (header.left(4) == QByteArray(RemoteHandshake::earlierMagic, 4)) failHandshake(HandshakeCase::outdatedPeer);
    if (header.left(4) != QByteArray(RemoteHandshake::magic, 4)) failHandshake(HandshakeCase::malformed);
    quint32 bodyLength = 0;
    // The cast to quint8 prevents sign extension: a plain char of 0x80 or more could fill the
    // upper bits. For 00 00 01 2C the value goes 0, 0, 1, 300.
    for (int i = 4; i < 8; ++i) bodyLength = (bodyLength << 8) | quint8(header[i]);
    // Checked before the body is requested, so the peer's number can't ask for more than
    // frameLimit. An empty body falls under the same case.
    if (bodyLength == 0 || bodyLength > RemoteHandshake::frameLimit) failHandshake(HandshakeCase::tooLarge);
    // The limit starts again here, so a whole frame may take up to twice as long as one step.
    const QByteArray body = co_await withinLimit(connection, limit, connection->receiveExactly(bodyLength));
    co_return parseBounded(body);
}

// Sends `frame` while the peer's first frame is read; a failure of either ends both.
QCoro::Task<nlohmann::json> sendWhileReading(std::shared_ptr<RemoteConnection> connection, QByteArray frame, std::chrono::milliseconds limit)
{
    // QCoro tasks start when called, so the send is already under way while the frame is read.
    // Both sides open with a hello, and neither has to wait for the other to read first.
    auto sending = withinLimit(connection, limit, connection->send(std::move(frame)));
    nlohmann::json received;
    std::exception_ptr failure;
    try {
        received = co_await readFrame(connection, limit);
    } catch (...) {
        // C++ doesn't allow co_await inside a catch block, so the exception is kept and the send
        // is awaited after it.
        failure = std::current_exception();
    }
    if (failure) {
        try { // the send ends within its own limit
            // Waits for the send to end before leaving; its own error is dropped in favour of the
            // read failure, which came first.
            co_await std::move(sending);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    // A failed send surfaces here, even when the peer's frame has arrived.
    co_await std::move(sending);
    co_return received;
}

QByteArray decodedNonce(const nlohmann::json &hello)
{
    const std::optional<QByteArray> nonce = dataFromBase64URL(requiredText(hello, "nonce"));
    if (!nonce || nonce->size() != RemoteHandshake::nonceSize) failHandshake(HandshakeCase::malformed);
    return *nonce;
}

// Signs the peer's nonce as the verifier's and our own as the signer's; checkProof passes them the
// other way round and so gets the same statement. The normalized address is both signed and sent,
// so the peer can rebuild the text from the message.
QByteArray proofFrame(RemoteHandshake::Side side, const RemoteHandshake::Party &own, const QByteArray &ownNonce, const QByteArray &peerNonce,
                      const QString &peerDevice, const QString &peerAddress)
{
    const QString sees = normalizedAddress(peerAddress);
    const QByteArray signature = own.key->sign(RemoteHandshake::statement(side, peerNonce, ownNonce, own.identity, peerDevice, sees));
    nlohmann::ordered_json message;
    message["identity"] = {{"kid", own.identity.kid.toStdString()},
                           {"payload", own.identity.payload.toStdString()},
                           {"signature", own.identity.signature.toStdString()}};
    message["sees"] = sees.toStdString();
    message["proof"] = base64URLEncoded(signature).toStdString();
    return frameOf(message);
}

// The peer's token checked, then its proof: made with the key the token names, over this connection.
QCoro::Task<RemoteIdentity::Claims> checkProof(nlohmann::json message, RemoteHandshake::Side signer, QByteArray ownNonce, QByteArray peerNonce,
                                               RemoteIdentity::Claims own, RemoteHandshake::PeerChecks checks)
{
    // The message's shape is checked in full before the token is verified, so a malformed frame
    // costs no call to the caller's verify.
    const auto identity = message.find("identity");
    if (identity == message.end() || !identity->is_object()) failHandshake(HandshakeCase::malformed);
    const RemoteIdentity token{requiredText(*identity, "kid"), requiredText(*identity, "payload"), requiredText(*identity, "signature")};
    const QString sees = requiredText(message, "sees");
    const QString proofText = requiredText(message, "proof");
    // From here on the claims come from a token the caller's check has accepted; it throws to
    // refuse one.
    const RemoteIdentity::Claims claims = co_await checks.verify(token);
    const std::optional<QByteArray> key = claims.key ? dataFromBase64URL(*claims.key) : std::nullopt;
    // The key claim is optional in a token but required here: without 32 decoded bytes there is
    // nothing to check the proof with.
    if (!key || key->size() != 32) failHandshake(HandshakeCase::unproven);
    const QString seen = normalizedAddress(sees);
    // The address the peer says it sees must be one listed in our own token, so a proof made for a
    // connection to some other address is refused.
    const bool ours = std::any_of(own.addresses.begin(), own.addresses.end(), [&](const QString &address) { return normalizedAddress(address) == seen; });
    if (!ours) failHandshake(HandshakeCase::addressMismatch);
    const std::optional<QByteArray> proof = dataFromBase64URL(proofText);
    // Rebuilt from our own nonce and device, not from values the peer sends. A proof from another
    // session, for another device or with the signer's role swapped gives different bytes and
    // fails.
    const QByteArray signed_ = RemoteHandshake::statement(signer, ownNonce, peerNonce, token, own.device, seen);
    if (!proof || !RemoteVerificationKeys::isValidSignature(*key, signed_, *proof)) failHandshake(HandshakeCase::unproven);
    co_return claims;
}

} // namespace

// Both ends must produce identical bytes, so changing the label, the order or an encoding breaks
// proofs with peers that lack the change. The nonces are encoded as text because a raw byte 0x0A
// would look like the separator. The role keeps a dialer's proof from serving as an acceptor's.
QByteArray RemoteHandshake::statement(Side signer, const QByteArray &verifierNonce, const QByteArray &signerNonce, const RemoteIdentity &signerToken,
                                      const QString &verifierDevice, const QString &verifierAddress)
{
    return QByteArrayList{statementLabel,
                          signer == Side::dialer ? "dialer" : "acceptor",
                          base64URLEncoded(verifierNonce).toLatin1(),
                          base64URLEncoded(signerNonce).toLatin1(),
                          QCryptographicHash::hash(signerToken.json(), QCryptographicHash::Sha256).toHex(),
                          verifierDevice.toUtf8(),
                          normalizedAddress(verifierAddress).toUtf8()}
        .join('\n');
}

QCoro::Task<RemoteIdentity::Claims> RemoteHandshake::prove(std::shared_ptr<RemoteConnection> connection, Side side, Party own, PeerChecks checks,
                                                           std::chrono::milliseconds limit)
{
    // Our own token is parsed without a signature check, for its addresses and device. If it is
    // malformed, this throws before anything is sent.
    const RemoteIdentity::Claims ownClaims = own.identity.claims();
    // Fresh for each run, which ties the peer's proof to this connection.
    const QByteArray ownNonce = RemoteP256::randomBytes(nonceSize);
    nlohmann::ordered_json hello;
    hello["nonce"] = base64URLEncoded(ownNonce).toStdString();
    const nlohmann::json peerHello = co_await sendWhileReading(connection, frameOf(hello), limit);
    const QByteArray peerNonce = decodedNonce(peerHello);
    // A peer that hands our own nonce back is asking us to sign for it.
    if (peerNonce == ownNonce) failHandshake(HandshakeCase::unproven);

    const Side peerSide = side == Side::dialer ? Side::acceptor : Side::dialer;
    RemoteIdentity::Claims claims;
    if (side == Side::dialer) {
        // The dialer shows its token first. The device it expects goes into the signed statement,
        // and the acceptor rebuilds that with its own device, so a dialer that meant another
        // device already fails there as unproven.
        const QByteArray mine = proofFrame(side, own, ownNonce, peerNonce, checks.device.value_or(QString()), connection->peerAddress());
        co_await withinLimit(connection, limit, connection->send(mine));
        const nlohmann::json theirs = co_await readFrame(connection, limit);
        claims = co_await checkProof(theirs, peerSide, ownNonce, peerNonce, ownClaims, checks);
        // Compared after the proof holds, so wrongDevice means a proven peer that is not the
        // expected one.
        if (checks.device && claims.device != *checks.device) failHandshake(HandshakeCase::wrongDevice);
        // Runs outside withinLimit, as does the token check, so any time limit for it has to come
        // from the caller.
        if (checks.admit) co_await checks.admit(claims);
    } else {
        const nlohmann::json theirs = co_await readFrame(connection, limit);
        claims = co_await checkProof(theirs, peerSide, ownNonce, peerNonce, ownClaims, checks);
        // Comes before our proof is built. If admit throws, the dialer gets neither our token nor
        // our signature.
        if (checks.admit) co_await checks.admit(claims);
        // Unlike the dialer, the acceptor takes the device from the claims it has just verified.
        const QByteArray mine = proofFrame(side, own, ownNonce, peerNonce, claims.device, connection->peerAddress());
        co_await withinLimit(connection, limit, connection->send(mine));
    }
    co_return claims;
}

} // namespace tavrin
