#pragma once
// The bodies of the remote-access service, each with its keys in table order. `encodeBody` and
// `decodeBody` (RemoteJson.h) write and read them.
#include "TavrinRemote/RemoteJson.h"

#include <variant>

namespace tavrin {

#define REMOTE_BODY(Type) \
    using IsRemoteBody = void; \
    bool operator==(const Type &) const = default;

struct RemoteMembership {
    REMOTE_BODY(RemoteMembership)
    RemoteRealmID realmID;
    RemoteRealmKind kind = RemoteRealmKind::account;
    RemoteMemberRole role = RemoteMemberRole::owner;
    QString label;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("realmID", s.realmID); v("kind", s.kind); v("role", s.role); v("label", s.label); }
};

struct RemoteStatus {
    REMOTE_BODY(RemoteStatus)
    bool enabled = false;
    bool available = false;
    QString controlURL;
    bool sponsoredDevices = false;
    bool guests = false;
    QList<RemoteMembership> memberships;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("enabled", s.enabled); v("available", s.available); v("controlURL", s.controlURL);
        v("sponsoredDevices", s.sponsoredDevices); v("guests", s.guests); v("memberships", s.memberships);
    }
};

struct JoinRequest {
    REMOTE_BODY(JoinRequest)
    QString deviceID;
    std::optional<RemoteRealmID> realmID;
    std::optional<QString> appRef;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("deviceID", s.deviceID); v("realmID", s.realmID); v("appRef", s.appRef); }
};

struct JoinPending {
    REMOTE_BODY(JoinPending)
    QString joinID;
    QString status;
    qint64 retryAfterMs = 0;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("joinID", s.joinID); v("status", s.status); v("retryAfterMs", s.retryAfterMs); }
};

struct JoinReady {
    REMOTE_BODY(JoinReady)
    QString joinID;
    QString status;
    QString controlURL;
    QString authKey;
    RemoteRealmID realmID;
    QString nodeName;
    bool ephemeral = false;
    qint64 expiresAt = 0;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("joinID", s.joinID); v("status", s.status); v("controlURL", s.controlURL); v("authKey", s.authKey);
        v("realmID", s.realmID); v("nodeName", s.nodeName); v("ephemeral", s.ephemeral); v("expiresAt", s.expiresAt);
    }
};

// A join's answer: still queued, or ready to register.
using JoinAnswer = std::variant<JoinPending, JoinReady>;

struct RemoteRealm {
    REMOTE_BODY(RemoteRealm)
    RemoteRealmID realmID;
    RemoteRealmKind kind = RemoteRealmKind::account;
    RemoteMemberRole role = RemoteMemberRole::owner;
    QString label;
    bool ownerIsCaller = false;
    std::optional<qint64> expiresAt;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("realmID", s.realmID); v("kind", s.kind); v("role", s.role); v("label", s.label);
        v("ownerIsCaller", s.ownerIsCaller); v("expiresAt", s.expiresAt);
    }
};

struct RealmsResponse {
    REMOTE_BODY(RealmsResponse)
    QList<RemoteRealm> realms;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("realms", s.realms); }
};

struct RemotePeer {
    REMOTE_BODY(RemotePeer)
    QString nodeID;
    QString deviceID;
    QString appID;
    std::optional<QString> appRef;
    QString name;
    QString model;
    QString platform;
    QString osVersion;
    QString appVersion;
    std::optional<QString> ipv4;
    std::optional<QString> ipv6;
    bool online = false;
    std::optional<qint64> lastSeenAt;
    qint64 observedAt = 0;
    bool isSelf = false;
    const QString &id() const { return nodeID; }
    // Dial order: IPv4, then IPv6.
    QStringList addresses() const;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("nodeID", s.nodeID); v("deviceID", s.deviceID); v("appID", s.appID); v("appRef", s.appRef); v("name", s.name);
        v("model", s.model); v("platform", s.platform); v("osVersion", s.osVersion); v("appVersion", s.appVersion);
        v("ipv4", s.ipv4); v("ipv6", s.ipv6); v("online", s.online); v("lastSeenAt", s.lastSeenAt);
        v("observedAt", s.observedAt); v("isSelf", s.isSelf);
    }
};

struct PeersResponse {
    REMOTE_BODY(PeersResponse)
    RemoteRealmID realmID;
    QList<RemotePeer> peers;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("realmID", s.realmID); v("peers", s.peers); }
};

struct LeaveRequest {
    REMOTE_BODY(LeaveRequest)
    QString deviceID;
    RemoteRealmID realmID;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("deviceID", s.deviceID); v("realmID", s.realmID); }
};

struct RemoteWorkerKey {
    REMOTE_BODY(RemoteWorkerKey)
    QString kid;
    QString publicKey;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("kid", s.kid); v("publicKey", s.publicKey); }
};

struct KeysResponse {
    REMOTE_BODY(KeysResponse)
    QList<RemoteWorkerKey> keys;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("keys", s.keys); }
};

// Read only.
struct RefusalBody {
    REMOTE_BODY(RefusalBody)
    std::optional<QString> error;
    std::optional<QString> reason;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("error", s.error); v("reason", s.reason); }
};

struct RemoteSponsorshipRequest {
    REMOTE_BODY(RemoteSponsorshipRequest)
    QString deviceID;
    QString appID;
    QString publicKey;
    RemoteKeyProtection protection = RemoteKeyProtection::keychain;
    QString label;
    qint64 timestamp = 0;
    QString possession;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("deviceID", s.deviceID); v("appID", s.appID); v("publicKey", s.publicKey); v("protection", s.protection);
        v("label", s.label); v("timestamp", s.timestamp); v("possession", s.possession);
    }
};

struct SponsorRequest {
    REMOTE_BODY(SponsorRequest)
    RemoteSponsorshipRequest request;
    std::optional<RemoteRealmID> realmID;
    std::optional<QStringList> hosts;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("request", s.request); v("realmID", s.realmID); v("hosts", s.hosts); }
};

struct RemoteSponsorship {
    REMOTE_BODY(RemoteSponsorship)
    QString credentialID;
    RemoteRealmID realmID;
    QString controlURL;
    RemoteMemberRole role = RemoteMemberRole::sponsored;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("credentialID", s.credentialID); v("realmID", s.realmID); v("controlURL", s.controlURL); v("role", s.role); }
};

// Written only.
struct InviteCreateRequest {
    REMOTE_BODY(InviteCreateRequest)
    std::optional<RemoteRealmID> realmID;
    QString label;
    std::optional<QString> detail;
    std::optional<qint64> expiresInMs;
    std::optional<qint64> maxUses;
    WireLifetime memberExpiresInMs;
    std::optional<QStringList> hosts;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("realmID", s.realmID); v("label", s.label); v("detail", s.detail); v("expiresInMs", s.expiresInMs);
        v("maxUses", s.maxUses); v("memberExpiresInMs", s.memberExpiresInMs); v("hosts", s.hosts);
    }
};

struct RemoteInvite {
    REMOTE_BODY(RemoteInvite)
    QString inviteID;
    QString code;
    QString link;
    qint64 expiresAt = 0;
    qint64 maxUses = 0;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("inviteID", s.inviteID); v("code", s.code); v("link", s.link); v("expiresAt", s.expiresAt); v("maxUses", s.maxUses); }
};

struct InviteRevoked {
    REMOTE_BODY(InviteRevoked)
    QString inviteID;
    qint64 revokedAt = 0;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("inviteID", s.inviteID); v("revokedAt", s.revokedAt); }
};

struct RedeemRequest {
    REMOTE_BODY(RedeemRequest)
    QString code;
    QString deviceID;
    std::optional<RemoteSponsorshipRequest> request;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("code", s.code); v("deviceID", s.deviceID); v("request", s.request); }
};

struct RemoteRedemption {
    REMOTE_BODY(RemoteRedemption)
    RemoteRealmID realmID;
    RemoteMemberRole role = RemoteMemberRole::guest;
    std::optional<QString> credentialID;
    QString controlURL;
    QString label;
    std::optional<QString> detail;
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("realmID", s.realmID); v("role", s.role); v("credentialID", s.credentialID); v("controlURL", s.controlURL);
        v("label", s.label); v("detail", s.detail);
    }
};

struct RemoteMember {
    REMOTE_BODY(RemoteMember)
    QString deviceID;
    RemoteMemberRole role = RemoteMemberRole::guest;
    std::optional<QString> accountID;
    std::optional<QString> credentialID;
    QString label;
    QString model;
    QString appID;
    std::optional<QString> sponsorDeviceID;
    std::optional<QString> inviteID;
    QStringList hosts;
    bool confirmed = false;
    qint64 createdAt = 0;
    std::optional<qint64> lastUsedAt;
    std::optional<qint64> expiresAt;
    const QString &id() const { return deviceID; }
    template <typename S, typename V>
    static void visit(S &s, V &v)
    {
        v("deviceID", s.deviceID); v("role", s.role); v("accountID", s.accountID); v("credentialID", s.credentialID);
        v("label", s.label); v("model", s.model); v("appID", s.appID); v("sponsorDeviceID", s.sponsorDeviceID);
        v("inviteID", s.inviteID); v("hosts", s.hosts); v("confirmed", s.confirmed); v("createdAt", s.createdAt);
        v("lastUsedAt", s.lastUsedAt); v("expiresAt", s.expiresAt);
    }
};

struct MembersResponse {
    REMOTE_BODY(MembersResponse)
    RemoteRealmID realmID;
    QList<RemoteMember> members;
    template <typename S, typename V>
    static void visit(S &s, V &v) { v("realmID", s.realmID); v("members", s.members); }
};

#undef REMOTE_BODY

} // namespace tavrin
