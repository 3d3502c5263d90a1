#pragma once
// The device's client of the remote-access service: one task per endpoint, each sent through the account
// service client. Requests go with the session's bearer token or marked for the signing transport; refusals
// become errors; the join polls until the service hands out a registration key. Tasks run on any thread
// with an event loop.
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/RemoteCredential.h"
#include "TavrinTransport/TavrinClient.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

namespace tavrin {

// The clock and the sleep of the join.
struct RemoteTiming {
    std::function<RemoteInstant()> now;
    std::function<QCoro::Task<>(std::chrono::milliseconds, platform::Cancellation)> sleep;
    // The wall clock; a steady-clock sleep that the task's cancellation ends.
    static RemoteTiming system();
};

// How requests are authenticated: the session's token (asked for each request) or the device key.
using RemoteSessionProvider = std::function<QCoro::Task<std::optional<QString>>()>;
using RemoteAuthentication = std::variant<RemoteSessionProvider, std::shared_ptr<RemoteCredential>>;

class RemoteAPI {
public:
    // The service refused the session: the SHA-256 hex of the token, never the token.
    class SessionRefused : public platform::UserError, public SafeLoggable {
    public:
        explicit SessionRefused(QString digest);
        const QString &digest() const { return m_digest; }
        QString safeDescription() const override { return QStringLiteral("RemoteAPI.SessionRefused"); }
        bool operator==(const SessionRefused &other) const { return m_digest == other.m_digest; }

    private:
        QString m_digest;
    };

    enum class Auth { automatic, session, none };

    static constexpr std::chrono::milliseconds shortestJoinWait{250};
    static constexpr std::chrono::milliseconds longestJoinWait{5'000};
    static constexpr std::chrono::milliseconds joinPatience{30'000};
    static constexpr int forgivenPollFailures = 3;

    RemoteAPI(TavrinClient client, RemoteAuthentication authentication, RemoteTiming timing, bool trackSessionRefusals = false);

    const TavrinClient &client() const { return m_client; }
    const RemoteAuthentication &authentication() const { return m_authentication; }
    const RemoteTiming &timing() const { return m_timing; }
    bool tracksSessionRefusals() const { return m_trackSessionRefusals; }
    RemoteAPI trackingSessionRefusals(bool on) const;
    // The device credential, when requests are signed with it.
    std::shared_ptr<RemoteCredential> credential() const;

    QCoro::Task<RemoteStatus> status(platform::Cancellation cancellation = {}) const;
    QCoro::Task<JoinReady> join(QString deviceID, std::optional<RemoteRealmID> realm, std::optional<QString> appRef,
                                platform::Cancellation cancellation = {}) const;
    QCoro::Task<QList<RemoteRealm>> realms(platform::Cancellation cancellation = {}) const;
    QCoro::Task<QList<RemotePeer>> peers(RemoteRealmID realm, platform::Cancellation cancellation = {}) const;
    QCoro::Task<> leave(QString deviceID, RemoteRealmID realm, platform::Cancellation cancellation = {}) const;
    QCoro::Task<RemoteSponsorship> sponsor(RemoteSponsorshipRequest request, std::optional<RemoteRealmID> realm, std::optional<QStringList> hosts,
                                           platform::Cancellation cancellation = {}) const;
    QCoro::Task<RemoteInvite> createInvite(InviteCreateRequest request, platform::Cancellation cancellation = {}) const;
    QCoro::Task<InviteRevoked> revokeInvite(QString inviteID, platform::Cancellation cancellation = {}) const;
    QCoro::Task<RemoteRedemption> redeem(QString code, QString deviceID, std::optional<RemoteSponsorshipRequest> request,
                                         platform::Cancellation cancellation = {}) const;
    QCoro::Task<QList<RemoteMember>> members(RemoteRealmID realm, platform::Cancellation cancellation = {}) const;
    QCoro::Task<> removeMember(QString deviceID, RemoteRealmID realm, platform::Cancellation cancellation = {}) const;
    // The identity token's bytes, read by the handshake; it names `key`, the node's handshake key.
    QCoro::Task<QByteArray> identity(std::optional<RemoteRealmID> realm, QString key, platform::Cancellation cancellation = {}) const;
    QCoro::Task<QList<RemoteWorkerKey>> keys(platform::Cancellation cancellation = {}) const;

    // The code a refusal body names, or nothing.
    static std::optional<RemoteRefusal> refusalCode(const QByteArray &body);

private:
    struct Credentials {
        std::optional<QString> token;
        TavrinClient::Headers headers;
    };
    // A request: the path with an optional trailing identifier segment, the query and the body bytes.
    struct Call {
        QString path;
        std::optional<QString> segment;
        TavrinClient::Query query;
        QByteArray method;
        std::optional<QByteArray> body;
        Auth auth = Auth::automatic;
        bool checkSession = true;
    };

    QCoro::Task<Credentials> credentials(QString path, QByteArray method, Auth auth) const;
    // Sends and checks the session and the status; the answer is 2xx.
    QCoro::Task<TransportResponse> send(Call call, platform::Cancellation cancellation) const;
    QCoro::Task<TransportResponse> exchange(Call call, std::optional<QString> *tokenSent, platform::Cancellation cancellation) const;
    void checkSessionRefusal(const QString &path, const TransportResponse &response, const std::optional<QString> &token) const;
    static std::exception_ptr refusal(const QString &path, const TransportResponse &response);
    template <typename T>
    static T decode(const TransportResponse &response);
    QCoro::Task<JoinAnswer> submitJoin(QString deviceID, std::optional<RemoteRealmID> realm, std::optional<QString> appRef,
                                       platform::Cancellation cancellation) const;
    QCoro::Task<JoinAnswer> pollJoin(QString joinID, platform::Cancellation cancellation) const;
    static JoinAnswer joinAnswer(const TransportResponse &response);
    QString displayPath(const Call &call) const;

    TavrinClient m_client;
    RemoteAuthentication m_authentication;
    RemoteTiming m_timing;
    bool m_trackSessionRefusals = false;
};

// An identifier that cannot stand as one path segment: empty, "." or "..".
bool isUnusablePathSegment(const QString &identifier);

} // namespace tavrin
