/*
 * Checks and shapes invite arguments locally, then sends them through a RemoteAPI member and hands
 * back its replies. Lifetimes become milliseconds and codes are stripped or cut out of links
 * first, so a bad one throws invalidInvite before a request goes out. Redeeming by link ends in
 * redeeming by code, which adds the possession proof and runs the handler given to the
 * constructor. The coroutines work on a copy of their object kept in the coroutine frame, so a
 * suspended call does not need the original to still exist.
 */
#include "TavrinRemote/RemoteInvites.h"

#include <QtCore/QUrl>

namespace tavrin {

qint64 lifetimeMilliseconds(std::chrono::nanoseconds lifetime, std::chrono::seconds lowest, std::chrono::seconds highest)
{
    // Both bounds are allowed: exactly 86,400 s passes for an invite, one nanosecond more throws.
    if (lifetime < lowest || lifetime > highest) throw RemoteError(RemoteError::Case::invalidInvite);
    // Whole seconds, then whole milliseconds of the rest: fractions of a millisecond are dropped.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(lifetime);
    // For 90.0015 s, the 90 whole seconds give 90000 and the remaining 1.5 ms gives 1, so the
    // result is 90001.
    return seconds.count() * 1000 + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime - seconds).count();
}

WireLifetime RemoteMemberExpiry::milliseconds() const
{
    // The default leaves the key out of the body, never writes null, and only a duration is
    // range-checked and written as a number: 366 days becomes 31622400000.
    switch (kind) {
    case Kind::serviceDefault: return {};
    case Kind::never: return {WireLifetime::State::null, 0};
    case Kind::after: break;
    }
    return {WireLifetime::State::milliseconds,
            lifetimeMilliseconds(duration, std::chrono::seconds(RemoteProtocol::minimumLifetimeSeconds), RemoteInvites::longestMembership)};
}

RemoteInvites::RemoteInvites(RemoteAPI api, QString deviceID, std::optional<QString> appID, Redeemed redeemed)
    : m_api(std::move(api)), m_deviceID(std::move(deviceID)), m_appID(std::move(appID)), m_redeemed(std::move(redeemed))
{
}

QCoro::Task<RemoteInvite> RemoteInvites::create(std::optional<RemoteRealmID> realm, QString label, std::optional<QString> detail,
                                                std::optional<std::chrono::nanoseconds> expiresIn, std::optional<qint64> maxUses,
                                                RemoteMemberExpiry memberExpiry, std::optional<QStringList> hosts) const
{
    const RemoteInvites self = *this;
    std::optional<qint64> expiresInMs;
    // A missing lifetime stays missing in the request, unlike a zero one, which is below the
    // minimum and throws.
    if (expiresIn) expiresInMs = lifetimeMilliseconds(*expiresIn, std::chrono::seconds(RemoteProtocol::minimumLifetimeSeconds), longestInvite);
    const WireLifetime member = memberExpiry.milliseconds();
    // Named before the co_await: g++ 12 destroys a braced temporary inside one twice.
    InviteCreateRequest request{realm, label, detail, expiresInMs, maxUses, member, hosts};
    co_return co_await self.m_api.createInvite(std::move(request));
}

QCoro::Task<RemoteInstant> RemoteInvites::revoke(QString inviteID) const
{
    const RemoteInvites self = *this;
    const InviteRevoked revoked = co_await self.m_api.revokeInvite(inviteID);
    co_return RemoteInstant(std::chrono::milliseconds(revoked.revokedAt));
}

QCoro::Task<RemoteRedemption> RemoteInvites::redeem(QString code, QString label) const
{
    const RemoteInvites self = *this;
    const QString normalized = normalizedCode(code);
    // A code of only spaces and dashes is empty by now. A typed code gets no other check here; the
    // length and alphabet rules apply to links.
    if (normalized.isEmpty()) throw RemoteError(RemoteError::Case::invalidInvite);
    const std::shared_ptr<RemoteCredential> credential = self.m_api.credential();
    std::optional<RemoteSponsorshipRequest> request;
    if (credential) {
        // The proof names the app, so a device with a credential but no app ID stops here. Without
        // a credential the request goes out with no proof.
        if (!self.m_appID) throw RemoteError(RemoteError::Case::sessionRequired);
        request = credential->possessionProof(self.m_deviceID, *self.m_appID, label, self.m_api.timing().now());
    }
    const RemoteRedemption redemption = co_await self.m_api.redeem(normalized, self.m_deviceID, request);
    // The ID goes to the same credential object that made the proof, which the local shared
    // pointer keeps alive across the await. Adoption comes before the handler runs, so a handler
    // that throws does not undo or skip it.
    if (credential && redemption.credentialID) credential->adopt(*redemption.credentialID);
    if (self.m_redeemed) co_await self.m_redeemed(redemption);
    co_return redemption;
}

QCoro::Task<RemoteRedemption> RemoteInvites::redeem(QString link, std::optional<QString> scheme, QString label) const
{
    const RemoteInvites self = *this;
    const std::optional<QString> found = code(link, scheme);
    if (!found) throw RemoteError(RemoteError::Case::invalidInvite);
    co_return co_await self.redeem(*found, label);
}

QCoro::Task<QList<RemoteMember>> RemoteInvites::members(RemoteRealmID realm) const
{
    const RemoteInvites self = *this;
    co_return co_await self.m_api.members(realm);
}

QCoro::Task<> RemoteInvites::removeMember(RemoteRealmID realm, QString deviceID) const
{
    const RemoteInvites self = *this;
    // The API call takes the device first, the reverse of this method's order.
    co_await self.m_api.removeMember(deviceID, realm);
}

// Case is kept: "ab-CD 12" becomes "abCD12".
QString RemoteInvites::normalizedCode(const QString &code)
{
    QString kept;
    for (const QChar character : code)
        if (!character.isSpace() && character != QLatin1Char('-')) kept.append(character);
    return kept;
}

std::optional<QString> RemoteInvites::code(const QString &link, const std::optional<QString> &scheme)
{
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString linkScheme = url.scheme().toLower();
    // Tested before the caller's scheme, so asking for "https" does not make web links acceptable.
    // An empty scheme means a relative link.
    if (linkScheme.isEmpty() || linkScheme == QLatin1String("http") || linkScheme == QLatin1String("https") || linkScheme == QLatin1String("file"))
        return std::nullopt;
    if (scheme && scheme->toLower() != linkScheme) return std::nullopt;
    if (url.host().toLower() != QLatin1String("remote")) return std::nullopt;
    if (url.hasQuery() && !url.query().isEmpty()) return std::nullopt;
    // Empty parts are skipped, so a trailing slash still leaves exactly two pieces.
    const QStringList pieces = url.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.size() != 2 || pieces[0].toLower() != QLatin1String("invite")) return std::nullopt;
    const QString &found = pieces[1];
    if (found.size() < 8 || found.size() > 64) return std::nullopt;
    // isLetterOrNumber also accepts letters of other scripts, so the 0x7F limit is what narrows
    // codes to ASCII. A dash fails here, because link codes are tested before any normalizing.
    for (const QChar character : found)
        if (character.unicode() > 0x7F || !character.isLetterOrNumber()) return std::nullopt;
    return found;
}

QCoro::Task<RemoteSponsorship> RemoteSponsorships::sponsor(RemoteSponsorshipRequest request, std::optional<RemoteRealmID> realm,
                                                           std::optional<QStringList> hosts) const
{
    const RemoteSponsorships self = *this;
    co_return co_await self.m_api.sponsor(request, realm, hosts);
}

QCoro::Task<> RemoteSponsorships::removeMember(RemoteRealmID realm, QString deviceID) const
{
    const RemoteSponsorships self = *this;
    co_await self.m_api.removeMember(deviceID, realm);
}

} // namespace tavrin
