#include "TavrinRemote/RemoteHandshake.h"

#include "TavrinCore/Base64URL.h"

#include <QtCore/QTimer>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace tavrin {

namespace {

using HandshakeCase = RemoteHandshakeError::Case;

[[noreturn]] void failHandshake(HandshakeCase value)
{
    throw RemoteHandshakeError(value);
}

// Whether the JSON text nests no deeper than `limit` arrays and objects (checked before parsing, so a
// hostile depth costs one pass and no recursion).
bool nestsWithin(const QByteArray &json, int limit)
{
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
            --depth;
        }
    }
    return true;
}

nlohmann::json parseBounded(const QByteArray &json)
{
    if (!nestsWithin(json, RemoteIdentity::depthLimit)) failHandshake(HandshakeCase::malformed);
    nlohmann::json parsed = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) failHandshake(HandshakeCase::malformed);
    return parsed;
}

QString requiredText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) failHandshake(HandshakeCase::malformed);
    return QString::fromStdString(found->get<std::string>());
}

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
    }
    return {};
}

// Runs one step of the exchange; when `limit` passes first the connection is closed, which ends the
// step, and the step fails with `timedOut`.
template <typename T>
QCoro::Task<T> withinLimit(std::shared_ptr<RemoteConnection> connection, std::chrono::milliseconds limit, QCoro::Task<T> step)
{
    auto expired = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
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
        if (*expired) failHandshake(HandshakeCase::timedOut);
        throw;
    }
}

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

RemoteHandshakeError::RemoteHandshakeError(Case value)
    : platform::UserError(QStringLiteral("The other device's identity could not be verified.")), m_case(value)
{
}

QString RemoteHandshakeError::safeDescription() const
{
    return QStringLiteral("RemoteHandshakeError.") + handshakeCaseName(m_case);
}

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
    if (const auto account = object.find("account"); account != object.end() && !account->is_null()) {
        if (!account->is_string()) failHandshake(HandshakeCase::malformed);
        claims.account = QString::fromStdString(account->get<std::string>());
    }
    claims.sponsor = requiredText(object, "sponsor");
    claims.device = requiredText(object, "device");
    claims.app = requiredText(object, "app");
    claims.nodeID = requiredText(object, "nodeID");
    const auto addresses = object.find("addresses");
    if (addresses == object.end() || !addresses->is_array() || addresses->size() > std::size_t(addressLimit)) failHandshake(HandshakeCase::malformed);
    for (const auto &address : *addresses) {
        if (!address.is_string()) failHandshake(HandshakeCase::malformed);
        claims.addresses.append(QString::fromStdString(address.get<std::string>()));
    }
    claims.iat = requiredInteger(object, "iat");
    claims.exp = requiredInteger(object, "exp");
    return claims;
}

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

bool RemoteVerificationKeys::isValidSignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature)
{
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                                std::size_t(publicKey.size()));
    if (!key) return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool valid = context && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()), std::size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

RemoteIdentity::Claims RemoteVerificationKeys::verify(const RemoteIdentity &identity) const
{
    const auto key = std::find_if(keys.begin(), keys.end(), [&](const RemoteWorkerKey &candidate) { return candidate.kid == identity.kid; });
    if (key == keys.end()) failHandshake(HandshakeCase::unknownKey);
    const std::optional<QByteArray> raw = dataFromBase64URL(key->publicKey);
    if (!raw || raw->size() != 32) failHandshake(HandshakeCase::unknownKey);
    EVP_PKEY *usable = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw->constData()), 32);
    if (!usable) failHandshake(HandshakeCase::unknownKey);
    EVP_PKEY_free(usable);
    const std::optional<QByteArray> signature = dataFromBase64URL(identity.signature);
    if (!signature) failHandshake(HandshakeCase::badSignature);
    if (!isValidSignature(*raw, identity.payload.toUtf8(), *signature)) failHandshake(HandshakeCase::badSignature);
    return identity.claims();
}

RemoteIdentity::Claims RemoteHandshake::verify(const RemoteIdentity &identity, const QString &peerAddress, const RemoteRealmID &realm,
                                               const std::optional<QString> &project, const RemoteVerificationKeys &keys, RemoteInstant now)
{
    const RemoteIdentity::Claims claims = keys.verify(identity);
    if (claims.v != 1) failHandshake(HandshakeCase::malformed);
    if (now - claims.expiresAt() >= clockSkew) failHandshake(HandshakeCase::expired);
    if (claims.issuedAt() - now >= clockSkew) failHandshake(HandshakeCase::expired);
    if (project && claims.project != *project) failHandshake(HandshakeCase::wrongProject);
    if (claims.realm != realm.rawValue) failHandshake(HandshakeCase::wrongRealm);
    const QString peer = normalizedAddress(peerAddress);
    const bool known = std::any_of(claims.addresses.begin(), claims.addresses.end(), [&](const QString &address) { return normalizedAddress(address) == peer; });
    if (!known) failHandshake(HandshakeCase::addressMismatch);
    return claims;
}

QCoro::Task<RemoteIdentity> RemoteHandshake::exchange(RemoteIdentity own, std::shared_ptr<RemoteConnection> connection, std::chrono::milliseconds limit)
{
    const QByteArray json = own.json();
    QByteArray frame(magic, 4);
    const quint32 length = quint32(json.size());
    for (int shift = 24; shift >= 0; shift -= 8) frame.append(char((length >> shift) & 0xFF));
    frame.append(json);

    // Both sides send at once; neither waits for the other's frame first.
    auto sending = withinLimit(connection, limit, connection->send(frame));
    QByteArray header;
    std::exception_ptr failure;
    try {
        header = co_await withinLimit(connection, limit, readHeader(connection));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try { // the send ends within its own limit
            co_await std::move(sending);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_await std::move(sending);
    if (header.left(4) != QByteArray(magic, 4)) failHandshake(HandshakeCase::malformed);
    quint32 bodyLength = 0;
    for (int i = 4; i < 8; ++i) bodyLength = (bodyLength << 8) | quint8(header[i]);
    if (bodyLength == 0 || bodyLength > frameLimit) failHandshake(HandshakeCase::tooLarge);
    const QByteArray body = co_await withinLimit(connection, limit, connection->receiveExactly(bodyLength));
    co_return RemoteIdentity::fromJson(body);
}

QCoro::Task<RemoteIdentity::Claims> RemoteHandshake::authenticate(std::shared_ptr<RemoteConnection> connection, RemoteIdentity own, RemoteRealmID realm,
                                                                  std::optional<QString> project, RemoteVerificationKeys keys, RemoteInstant now,
                                                                  std::chrono::milliseconds limit)
{
    const RemoteIdentity peer = co_await exchange(std::move(own), connection, limit);
    co_return verify(peer, connection->peerAddress(), realm, project, keys, now);
}

} // namespace tavrin
