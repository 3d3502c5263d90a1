#pragma once
// Invites and sponsorships over the API client: arguments checked and shaped before anything is sent,
// the device's possession proof added where the service needs it, and each redemption handed on.
#include "TavrinRemote/RemoteAPI.h"

#include <chrono>

namespace tavrin {

// How long memberships made through an invite last.
struct RemoteMemberExpiry {
    enum class Kind { after, serviceDefault, never };
    Kind kind = Kind::serviceDefault;
    std::chrono::nanoseconds duration{0};

    static RemoteMemberExpiry after(std::chrono::nanoseconds lifetime) { return {Kind::after, lifetime}; }
    static RemoteMemberExpiry serviceDefault() { return {Kind::serviceDefault, {}}; }
    static RemoteMemberExpiry never() { return {Kind::never, {}}; }

    // The "memberExpiresInMs" value; throws RemoteError.invalidInvite outside 60 s to 366 days.
    WireLifetime milliseconds() const;
    bool operator==(const RemoteMemberExpiry &) const = default;
};

// Whole milliseconds of a lifetime within [lowest, highest]; throws RemoteError.invalidInvite otherwise.
qint64 lifetimeMilliseconds(std::chrono::nanoseconds lifetime, std::chrono::seconds lowest, std::chrono::seconds highest);

class RemoteInvites {
public:
    using Redeemed = std::function<QCoro::Task<>(RemoteRedemption)>;
    static constexpr std::chrono::seconds longestInvite{86'400};
    static constexpr std::chrono::seconds longestMembership{31'622'400};

    RemoteInvites(RemoteAPI api, QString deviceID, std::optional<QString> appID, Redeemed redeemed);

    QCoro::Task<RemoteInvite> create(std::optional<RemoteRealmID> realm, QString label, std::optional<QString> detail,
                                     std::optional<std::chrono::nanoseconds> expiresIn, std::optional<qint64> maxUses, RemoteMemberExpiry memberExpiry,
                                     std::optional<QStringList> hosts) const;
    // The moment the service revoked it.
    QCoro::Task<RemoteInstant> revoke(QString inviteID) const;
    QCoro::Task<RemoteRedemption> redeem(QString code, QString label) const;
    QCoro::Task<RemoteRedemption> redeem(QString link, std::optional<QString> scheme, QString label) const;
    QCoro::Task<QList<RemoteMember>> members(RemoteRealmID realm) const;
    QCoro::Task<> removeMember(RemoteRealmID realm, QString deviceID) const;

    // The code without whitespace and "-".
    static QString normalizedCode(const QString &code);
    // The code of "<scheme>://remote/invite/<code>", or nothing.
    static std::optional<QString> code(const QString &link, const std::optional<QString> &scheme);

private:
    RemoteAPI m_api;
    QString m_deviceID;
    std::optional<QString> m_appID;
    Redeemed m_redeemed;
};

class RemoteSponsorships {
public:
    explicit RemoteSponsorships(RemoteAPI api) : m_api(std::move(api)) {}
    QCoro::Task<RemoteSponsorship> sponsor(RemoteSponsorshipRequest request, std::optional<RemoteRealmID> realm, std::optional<QStringList> hosts) const;
    QCoro::Task<> removeMember(RemoteRealmID realm, QString deviceID) const;

private:
    RemoteAPI m_api;
};

} // namespace tavrin
