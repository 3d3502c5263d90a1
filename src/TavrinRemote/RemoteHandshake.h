#pragma once
// Peer identity before any control message: each side sends the identity token the service issued to
// its node ("TRH1", a 32-bit big-endian length, the token's JSON) and checks the other's: a known key,
// its Ed25519 signature, the claims version, the time window, project, realm, and that the connection
// comes from one of the token's addresses.
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <chrono>
#include <optional>

namespace tavrin {

class RemoteHandshakeError : public platform::UserError, public SafeLoggable {
public:
    enum class Case { malformed, unknownKey, badSignature, expired, wrongProject, wrongRealm, addressMismatch, tooLarge, timedOut };
    explicit RemoteHandshakeError(Case value);
    Case value() const { return m_case; }
    QString safeDescription() const override;
    bool operator==(const RemoteHandshakeError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

struct RemoteIdentity {
    // Limits on what a peer can make us decode.
    static constexpr int addressLimit = 64;
    static constexpr int depthLimit = 8;

    struct Claims {
        qint64 v = 0;
        QString instance;
        QString project;
        QString realm;
        QString role;
        std::optional<QString> account;
        QString sponsor;
        QString device;
        QString app;
        QString nodeID;
        QStringList addresses;
        qint64 iat = 0; // ms since the epoch
        qint64 exp = 0;

        // Throws `malformed` when the payload is not base64url or not a whole claims object.
        static Claims fromPayload(const QString &payload);
        RemoteInstant issuedAt() const { return RemoteInstant(std::chrono::milliseconds(iat)); }
        RemoteInstant expiresAt() const { return RemoteInstant(std::chrono::milliseconds(exp)); }
        bool operator==(const Claims &) const = default;
    };

    QString kid;
    QString payload;   // base64url of the claims' JSON
    QString signature; // base64url of the Ed25519 signature over the payload text
    bool operator==(const RemoteIdentity &) const = default;

    Claims claims() const { return Claims::fromPayload(payload); }
    // {"kid":…,"payload":…,"signature":…}
    QByteArray json() const;
    // Throws `malformed`.
    static RemoteIdentity fromJson(const QByteArray &json);
};

struct RemoteVerificationKeys {
    QList<RemoteWorkerKey> keys;
    // The first key with the token's kid; throws unknownKey, badSignature or malformed.
    RemoteIdentity::Claims verify(const RemoteIdentity &identity) const;
    // Whether `signature` is a valid Ed25519 signature of `message` by the raw 32-byte `publicKey`.
    static bool isValidSignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);
    // This build carries no built-in production or staging keys (they are configuration): verification
    // uses the list the service publishes.
};

namespace RemoteHandshake {
inline constexpr char magic[4] = {'T', 'R', 'H', '1'};
inline constexpr std::chrono::seconds clockSkew{60};
inline constexpr std::chrono::seconds timeout{10};
inline constexpr quint32 frameLimit = 16384;

RemoteIdentity::Claims verify(const RemoteIdentity &identity, const QString &peerAddress, const RemoteRealmID &realm,
                              const std::optional<QString> &project, const RemoteVerificationKeys &keys, RemoteInstant now);
// Sends the own token and reads the peer's, each step within `limit`; a step over time closes the
// connection and fails with `timedOut`.
QCoro::Task<RemoteIdentity> exchange(RemoteIdentity own, std::shared_ptr<RemoteConnection> connection, std::chrono::milliseconds limit);
QCoro::Task<RemoteIdentity::Claims> authenticate(std::shared_ptr<RemoteConnection> connection, RemoteIdentity own, RemoteRealmID realm,
                                                 std::optional<QString> project, RemoteVerificationKeys keys, RemoteInstant now,
                                                 std::chrono::milliseconds limit);
} // namespace RemoteHandshake

} // namespace tavrin
