#pragma once
// A stand-in for the remote-access service on 127.0.0.1: every endpoint under <base>/<project>/v1/remote/,
// bearer tokens mapped to accounts, device-signed requests verified, joins that stay queued for a set
// number of answers, invites, members, and identity tokens signed by an Ed25519 key made for each run.
// Any route can be scripted ahead of its own answers (any status and body, a silent answer, a closed
// connection), and every request is recorded. It runs its own thread.
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include "StandInHttp.h"

#include <memory>
#include <mutex>
#include <utility>

namespace orvane::services {

class RemoteStandIn {
public:
    using Request = standin::HttpRequest;
    using Answer = standin::HttpAnswer;

    // The labels the device's statements start with.
    static constexpr const char *deviceRequestLabel = "remote-device-signed-v1";
    static constexpr const char *possessionLabel = "remote-device-possession-v1";

    explicit RemoteStandIn(QString projectID = QStringLiteral("orvane"), QString basePath = QStringLiteral("/api"));
    ~RemoteStandIn();
    RemoteStandIn(const RemoteStandIn &) = delete;
    RemoteStandIn &operator=(const RemoteStandIn &) = delete;

    // http://127.0.0.1:<port><basePath>
    QUrl baseURL() const;

    // A session token of `accountID`; with devices per session, `deviceID`'s, the one device it acts for.
    void addAccount(const QString &token, const QString &accountID, const QString &deviceID = {});
    void removeAccount(const QString &token);
    // A device key the service admitted, by its credential id and its X9.63 public key in base64url.
    void addDevice(const QString &credentialID, const QString &publicKey);
    // How many pending answers a join gives before it is ready, and the retry hint they carry.
    void setJoinQueue(int pendingAnswers, qint64 retryAfterMs);
    // The next answers of `method` on `route` ("remote/status", "remote/join/{id}", "remote/invites/{id}"…).
    void script(const QByteArray &method, const QString &route, QList<Answer> answers);
    QList<Request> requests() const;
    // Each session token is one device's, the one it was added for: a join naming another device (or a
    // session added without one) is refused (403 REMOTE_DEVICE_FORBIDDEN), and so is a join under a device
    // key that names a device a session was ever added for (signed out since or not) or that was reserved; the peer list marks that device's node as itself and
    // lists every node as the Mac application under the name its device joined with, and the identity
    // endpoint gives tokens only to a session of a device (else 403 REMOTE_DEVICE_FORBIDDEN), naming that
    // device, the Mac application, its node in the token's realm and that node's address. No caller is
    // taken at its word for a realm either: a join, its poll, an identity token, a peer or member list and
    // a member's removal answer only for the caller's own account realm ("realm-device" for a device key)
    // and the realms it was admitted to (an invite its account's session or its device key redeemed, the
    // sponsor's realm for a sponsored credential), else 403 REMOTE_REALM_FORBIDDEN; a token carries the
    // caller's role in its realm.
    void setDevicesPerSession(bool perSession);
    // A device a copy proved its own before this stand-in started: a device key cannot join as it either.
    void reserveDevice(const QString &deviceID);
    // The tailnet addresses the identity endpoint's tokens name (default 100.64.0.1).
    void setIdentityAddresses(QStringList addresses);
    // A token (its JSON) whose payload is `claims` exactly, signed with the run's identity key.
    QByteArray signedIdentity(const QByteArray &claims) const;
    // The claims of the next identity token handed out (JSON), with the key the request names unless
    // they name one of their own.
    void scriptIdentity(const QByteArray &claims);
    // The control plane the stand-in engine registers with (http://127.0.0.1:<port><basePath>/control).
    // Each ready join hands out a fresh auth key, good once; a node registers with it and its node key,
    // gets the next address of its realm's /16 (127.<77 + realm>.0.0/16, realms numbered in order of first use;
    // refused with the reason once the range or the block is full) and later resumes by node key alone.
    QUrl controlURL() const;
    // The control address joins hand out (default "https://control.standin.test"); the stand-in engine
    // needs `controlURL()` here.
    void setJoinControlURL(const QString &url);
    // New registrations wait in "approval-required" until approved.
    void setApprovalRequired(bool required);
    // By the node's address: approve, revoke (its node key is refused), expire (it must log in again).
    void approve(const QString &address);
    void revoke(const QString &address);
    void expire(const QString &address);
    // Every auth key handed out so far is past its expiry.
    void expireAuthKeys();
    // Another device of the account whose node registered, listed under `name`; offline unless `online`.
    // Answers its address; throws std::runtime_error when the realm's address range is full.
    QString addPeer(const QString &accountID, const QString &deviceID, const QString &name, bool online);
    // Answers a request that came to another stand-in's address as if it had come to this one's.
    Answer answer(const Request &request) { return respond(request); }
    // The key identity tokens are signed with, as the keys endpoint gives it.
    QString identityKeyID() const { return QStringLiteral("standin-1"); }

    static Answer status(int code, QByteArray body = "{}");
    static Answer refusal(int code, const char *reason);
    static Answer silence();
    static Answer closed();

private:
    struct State;
    Answer respond(const Request &request);
    Answer controlAnswer(const Request &request);
    Answer serviceAnswer(const Request &request, const QString &route, const QStringList &segments);
    // The caller's account ("" for a device), or the refusal to give.
    std::optional<Answer> authenticate(const Request &request, QString *account);

    QString m_projectID;
    QString m_basePath;
    std::unique_ptr<State> m_state;
    std::unique_ptr<standin::HttpServer> m_server;
};

} // namespace orvane::services
