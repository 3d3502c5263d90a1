#pragma once
// The small shared vocabulary of the remote-access service: refusal codes, roles, realm kinds, key
// protection, realm identifiers, the signature header names and the label clip.
#include <QtCore/QHashFunctions>
#include <QtCore/QList>
#include <QtCore/QString>

#include <array>
#include <chrono>
#include <optional>

namespace tavrin {

// A moment as the system clock gives it (finer than a millisecond).
using RemoteInstant = std::chrono::system_clock::time_point;

enum class RemoteRefusal {
    disabled,
    unavailable,
    deviceUnknown,
    deviceForbidden,
    realmForbidden,
    inviteInvalid,
    inviteExpired,
    joinExpired,
    rateLimited,
    signatureInvalid,
    credentialRevoked,
    sponsorLimit,
    guestsDisabled,
    sponsorshipDisabled,
};

enum class RemoteMemberRole { owner, sponsored, guest };
enum class RemoteRealmKind { account, session };
enum class RemoteKeyProtection { secureEnclave, keychain };

// Each conversion from text is exact (case-sensitive); any other text gives nothing.
namespace RemoteVocabulary {
const std::array<RemoteRefusal, 14> &allRefusals();
QString rawValue(RemoteRefusal value);
QString rawValue(RemoteMemberRole value);
QString rawValue(RemoteRealmKind value);
QString rawValue(RemoteKeyProtection value);
std::optional<RemoteRefusal> refusal(const QString &text);
std::optional<RemoteMemberRole> memberRole(const QString &text);
std::optional<RemoteRealmKind> realmKind(const QString &text);
std::optional<RemoteKeyProtection> keyProtection(const QString &text);
// The user text of a refusal code.
QString message(RemoteRefusal value);
} // namespace RemoteVocabulary

struct RemoteRealmID {
    QString rawValue;
    RemoteRealmID() = default;
    explicit RemoteRealmID(QString value) : rawValue(std::move(value)) {}
    const QString &description() const { return rawValue; }
    bool operator==(const RemoteRealmID &) const = default;
};
inline size_t qHash(const RemoteRealmID &id, size_t seed = 0) { return qHash(id.rawValue, seed); }

namespace RemoteProtocol {
namespace Header {
inline constexpr const char *credential = "X-Remote-Credential";
inline constexpr const char *timestamp = "X-Remote-Timestamp";
inline constexpr const char *nonce = "X-Remote-Nonce";
inline constexpr const char *signature = "X-Remote-Signature";
} // namespace Header
// Asks the signing transport to sign; it never leaves the process.
inline constexpr const char *signMarker = "X-Tavrin-Remote-Sign";
// The statements' first lines, configuration shared with the service.
inline constexpr const char *deviceRequestLabel = "remote-device-signed-v1";
inline constexpr const char *possessionLabel = "remote-device-possession-v1";
// The shortest lifetime of an invite or a member's expiry, in seconds.
inline constexpr int minimumLifetimeSeconds = 60;

// Whole characters with no control scalar, cut before the first that would pass `limit` UTF-16 units.
QString clip(const QString &label, int limit);
} // namespace RemoteProtocol

} // namespace tavrin
