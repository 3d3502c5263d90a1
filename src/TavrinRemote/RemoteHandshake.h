#pragma once
// Peer identity before any control message. The service issues each node a token naming its tailnet
// addresses and the public half of a key the node keeps in memory. A token alone proves nothing (anyone
// it was shown to could replay it), so each side also signs the other's fresh nonce and the connection's
// context with that key; a side shows its token and proof only to a peer that has proven itself first,
// except the dialling side, which goes first. Frames: "TRH2", a 32-bit big-endian length, JSON.
#include "TavrinCore/SigningKey.h"
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/RemoteProtocol.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class RemoteHandshakeError : public platform::UserError, public SafeLoggable {
public:
    // `unproven`: the token names no key, or the peer's proof is not that key's signature of this
    // connection; `wrongDevice`: the peer is not the device that was dialled; `outdatedPeer`: the peer
    // speaks the earlier, token-only handshake.
    enum class Case {
        malformed,
        unknownKey,
        badSignature,
        expired,
        wrongProject,
        wrongRealm,
        addressMismatch,
        tooLarge,
        timedOut,
        unproven,
        wrongDevice,
        outdatedPeer
    };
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
        // base64url of the raw Ed25519 public key the node proves possession of.
        std::optional<QString> key;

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

// The key a node proves its token with: Ed25519, made in memory when the node is made, never stored.
using RemoteHandshakeKey = SigningKey;

namespace RemoteHandshake {
inline constexpr char magic[4] = {'T', 'R', 'H', '2'};
// What a peer of the earlier, token-only handshake sends first.
inline constexpr char earlierMagic[4] = {'T', 'R', 'H', '1'};
inline constexpr std::chrono::seconds clockSkew{60};
inline constexpr std::chrono::seconds timeout{10};
// The largest JSON of a frame: a token of up to 16,384 bytes with its proof around it.
inline constexpr quint32 frameLimit = 16384 + 1024;
inline constexpr int nonceSize = 32;
// The first line of every signed statement.
inline constexpr const char *statementLabel = "orvane-remote-handshake-2";

enum class Side { dialer, acceptor };

RemoteIdentity::Claims verify(const RemoteIdentity &identity, const QString &peerAddress, const RemoteRealmID &realm,
                              const std::optional<QString> &project, const RemoteVerificationKeys &keys, RemoteInstant now);

// What a side signs: who signs, both nonces (the verifier's first), the signer's token, the device it
// means to prove itself to and the address it reaches that device at.
QByteArray statement(Side signer, const QByteArray &verifierNonce, const QByteArray &signerNonce, const RemoteIdentity &signerToken,
                     const QString &verifierDevice, const QString &verifierAddress);

// One side of a connection: its token and the key the token names.
struct Party {
    RemoteIdentity identity;
    std::shared_ptr<const RemoteHandshakeKey> key;
};

// How the other side is judged.
struct PeerChecks {
    // The token's own checks (keys, version, time, project, realm, the connection's peer address):
    // gives the claims or throws.
    std::function<QCoro::Task<RemoteIdentity::Claims>(RemoteIdentity)> verify;
    // The dialling side: the device it dialled, which the acceptor must be.
    std::optional<QString> device;
    // Runs once the peer is proven and before anything of ours is shown to it; throws to refuse.
    std::function<QCoro::Task<>(RemoteIdentity::Claims)> admit;
};

// Both sides send a fresh nonce at once; the dialler then sends its token with its proof, and the
// acceptor checks both (and `admit`) before it answers with its own, which the dialler checks in turn.
// Each read and write is bounded by `limit`; one over time closes the connection (`timedOut`). Gives
// the peer's claims.
QCoro::Task<RemoteIdentity::Claims> prove(std::shared_ptr<RemoteConnection> connection, Side side, Party own, PeerChecks checks,
                                          std::chrono::milliseconds limit);
} // namespace RemoteHandshake

} // namespace tavrin
