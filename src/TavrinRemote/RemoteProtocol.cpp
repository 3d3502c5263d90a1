#include "TavrinRemote/RemoteProtocol.h"

#include <QtCore/QTextBoundaryFinder>

namespace tavrin {

namespace {

struct RefusalEntry {
    RemoteRefusal value;
    const char *code;
    const char *message;
};

// In the order of the codes' declaration.
constexpr std::array<RefusalEntry, 14> refusalTable{{
    {RemoteRefusal::disabled, "REMOTE_DISABLED", "Remote access is not turned on for this app."},
    {RemoteRefusal::unavailable, "REMOTE_UNAVAILABLE", "Remote access is not available right now. Try again later."},
    {RemoteRefusal::deviceUnknown, "REMOTE_DEVICE_UNKNOWN", "This device is not known to the service yet. Open the app while online and try again."},
    {RemoteRefusal::deviceForbidden, "REMOTE_DEVICE_FORBIDDEN", "This device is not allowed to use remote access."},
    {RemoteRefusal::realmForbidden, "REMOTE_REALM_FORBIDDEN", "This device is not a member of that group of devices."},
    {RemoteRefusal::inviteInvalid, "REMOTE_INVITE_INVALID", "That invite code is not valid."},
    {RemoteRefusal::inviteExpired, "REMOTE_INVITE_EXPIRED", "That invite has expired. Ask for a new one."},
    {RemoteRefusal::joinExpired, "REMOTE_JOIN_EXPIRED", "The connection key expired before it was used. Try again."},
    {RemoteRefusal::rateLimited, "REMOTE_RATE_LIMITED", "Too many attempts. Wait a little and try again."},
    {RemoteRefusal::signatureInvalid, "REMOTE_SIGNATURE_INVALID", "This device's request could not be verified. Check the date and time and try again."},
    {RemoteRefusal::credentialRevoked, "REMOTE_CREDENTIAL_REVOKED", "Remote access for this device was revoked."},
    {RemoteRefusal::sponsorLimit, "REMOTE_SPONSOR_LIMIT", "No more devices can be added. Remove one first."},
    {RemoteRefusal::guestsDisabled, "REMOTE_GUESTS_DISABLED", "Invites are not available for this app."},
    {RemoteRefusal::sponsorshipDisabled, "REMOTE_SPONSORSHIP_DISABLED", "Adding devices without an account is not available for this app."},
}};

template <typename E, std::size_t N>
std::optional<E> fromText(const std::array<std::pair<E, const char *>, N> &table, const QString &text)
{
    for (const auto &[value, raw] : table)
        if (text == QLatin1String(raw)) return value;
    return std::nullopt;
}

template <typename E, std::size_t N>
QString toText(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[entry, raw] : table)
        if (entry == value) return QString::fromLatin1(raw);
    return {};
}

constexpr std::array<std::pair<RemoteMemberRole, const char *>, 3> roleTable{
    {{RemoteMemberRole::owner, "owner"}, {RemoteMemberRole::sponsored, "sponsored"}, {RemoteMemberRole::guest, "guest"}}};
constexpr std::array<std::pair<RemoteRealmKind, const char *>, 2> kindTable{{{RemoteRealmKind::account, "account"}, {RemoteRealmKind::session, "session"}}};
constexpr std::array<std::pair<RemoteKeyProtection, const char *>, 2> protectionTable{
    {{RemoteKeyProtection::secureEnclave, "secure-enclave"}, {RemoteKeyProtection::keychain, "keychain"}}};

bool isControlScalar(char32_t scalar) { return scalar < 0x20 || scalar == 0x7F; }

} // namespace

namespace RemoteVocabulary {

const std::array<RemoteRefusal, 14> &allRefusals()
{
    static const std::array<RemoteRefusal, 14> all = [] {
        std::array<RemoteRefusal, 14> values{};
        for (std::size_t i = 0; i < refusalTable.size(); ++i) values[i] = refusalTable[i].value;
        return values;
    }();
    return all;
}

QString rawValue(RemoteRefusal value) { return QString::fromLatin1(refusalTable[static_cast<std::size_t>(value)].code); }
QString message(RemoteRefusal value) { return QString::fromUtf8(refusalTable[static_cast<std::size_t>(value)].message); }
QString rawValue(RemoteMemberRole value) { return toText(roleTable, value); }
QString rawValue(RemoteRealmKind value) { return toText(kindTable, value); }
QString rawValue(RemoteKeyProtection value) { return toText(protectionTable, value); }

std::optional<RemoteRefusal> refusal(const QString &text)
{
    for (const RefusalEntry &entry : refusalTable)
        if (text == QLatin1String(entry.code)) return entry.value;
    return std::nullopt;
}
std::optional<RemoteMemberRole> memberRole(const QString &text) { return fromText(roleTable, text); }
std::optional<RemoteRealmKind> realmKind(const QString &text) { return fromText(kindTable, text); }
std::optional<RemoteKeyProtection> keyProtection(const QString &text) { return fromText(protectionTable, text); }

} // namespace RemoteVocabulary

QString RemoteProtocol::clip(const QString &label, int limit)
{
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, label);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString character = label.mid(start, end - start);
        start = end;
        bool control = false;
        for (const char32_t scalar : character.toUcs4())
            if (isControlScalar(scalar)) control = true;
        if (control) continue;
        if (result.size() + character.size() > limit) break;
        result += character;
    }
    return result;
}

} // namespace tavrin
