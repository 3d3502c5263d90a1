#pragma once
// A stand-in for the maker's account service on 127.0.0.1: every endpoint under <base>/<project>/v1/,
// with sessions, entity tags, support-report tickets and their upload tokens, answers scripted per route
// (any status, a silent answer) ahead of its own, and a record of every request with its body. Sign-ins
// take only identity tokens it issued itself, signed with an Ed25519 key made for each run. It runs its
// own thread, so a caller may block its thread on a request.
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include "StandInHttp.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

struct evp_pkey_st;

namespace orvane::services {

class AccountStandIn {
public:
    using Request = standin::HttpRequest;
    using Answer = standin::HttpAnswer;

    // Routes: "health", "devices/check-in", "account/sign-in", "auth/apple/start", "auth/apple/complete",
    // "account", "account/session", "diagnostics", "diagnostics/{id}/archive", "apps", "apps/{id}/clicks",
    // and the browser's part of a sign-in, "auth/apple/approval" (below).
    static constexpr const char *appsTag = "\"apps-1\"";
    // The one account every session belongs to.
    static constexpr const char *accountID = "account-1";
    // The device of a session added without one.
    static constexpr const char *defaultDeviceID = "standin-device";

    explicit AccountStandIn(QString projectID = QStringLiteral("p"), QString basePath = QStringLiteral("/api"));
    ~AccountStandIn();
    AccountStandIn(const AccountStandIn &) = delete;
    AccountStandIn &operator=(const AccountStandIn &) = delete;

    quint16 port() const;
    // http://127.0.0.1:<port><basePath>
    QUrl baseURL() const;

    // The next answers to `method` on `route`, one per request, before the stand-in answers by itself.
    void script(const QByteArray &method, const QString &route, QList<Answer> answers);
    // The id of the next support-report ticket.
    void setNextTicketID(const QString &id);
    QList<Request> requests() const;

    // The browser's part of a sign-in: GET "auth/apple/approval?state=S&scheme=X" for a started state is
    // held until approve() or refuse() names it (answered at once with setApprovesAtOnce), then answered
    // {"callback": "X://callback?state=S&ticket=<43 characters>"}, refused with "error=cancelled". The
    // answer is decided once: every asker of the state, held or later, gets the same one.
    // A state starts one sign-in. "auth/apple/complete" finishes it once, for the copy that started it: it
    // must bring the verifier whose hash the start gave and, when the start was proven with a device key
    // (below), be proven with that key; a refused one leaves the sign-in waiting for that copy.
    QStringList pendingApprovals() const;
    bool approve(const QString &state);
    bool refuse(const QString &state);
    void setApprovesAtOnce(bool atOnce);

    // Each device is the one copy's that proved it first: a sign-in naming a device ("auth/apple/start",
    // "account/sign-in") must carry the device's proof (headers X-Device-Key and X-Device-Proof: an Ed25519
    // key and its signature of "orvane-device-proof-v1", the method, the target and the body's SHA-256 hex,
    // one to a line), else it is refused (401); the first session opened with a proof binds the device to
    // that key, and a sign-in proving another key is refused (403) from then on.
    void setDevicesProven(bool proven);
    static constexpr const char *deviceProofLabel = "orvane-device-proof-v1";
    // The key a device is bound to, if any.
    std::optional<QString> deviceKey(const QString &deviceID) const;
    // Every device bound so far.
    QStringList boundDevices() const;
    // Bindings outlive this stand-in in `path`, a file in a folder only this user may enter: those kept
    // there are taken now (throws when the file is unreadable or the folder is not private), and each new
    // one is written there whole before the sign-in that made it is answered.
    void keepDevicesIn(const QString &path);

    // The sessions open for `deviceID`, by token.
    QStringList sessionsOf(const QString &deviceID) const;
    // A session the service knows as if a sign-in had opened it for `deviceID`.
    void addSession(const QString &token, const QString &deviceID = QString::fromLatin1(defaultDeviceID));
    // Told of each session the service opens (true) for the device the sign-in named, or ends (false), on
    // the server's thread with this stand-in's lock held.
    void watchSessions(std::function<void(const QString &token, const QString &deviceID, bool open)> watch);

    // A compact token ("header.payload.signature", base64url) as the identity provider gives one to the
    // app and "account/sign-in" takes it: about `subject`, for this project, until `expiresAt`, its nonce
    // claim the SHA-256 (hex) of `nonce`, as the app asks the provider for and then sends the nonce itself.
    QString issueIdentityToken(const QString &subject, const QString &nonce, const QDateTime &expiresAt) const;
    // Another stand-in behind this address: requests for the routes under "remote/" and for paths outside
    // <base>/<project>/v1/ are answered by `other`, outside this stand-in's lock, and not recorded here.
    void shareAddress(std::function<Answer(const Request &)> other);

    static Answer status(int code, QByteArray body = "{}");
    static Answer silence();

private:
    void openSession(const QString &token, const QString &deviceID);
    bool identityTokenHolds(const QString &token, const QString &nonce) const;
    // The key a request proves, when its proof holds.
    static std::optional<QString> provenKey(const Request &request);
    // Whether a sign-in proving `key` may act for `deviceID`; the refusal to give otherwise.
    std::optional<Answer> deviceRefusal(const QString &deviceID, const std::optional<QString> &key) const;
    // Binds `deviceID` to `key` when the sign-in proved one, kept where bindings are kept; false when
    // that could not be written.
    bool bindDevice(const QString &deviceID, const std::optional<QString> &key);
    bool endSession(const QString &token);
    Answer respond(const Request &request);
    Answer approval(const QString &state, const QString &scheme, bool approved);
    bool answerHeld(const QString &state, bool approved);
    Answer serviceAnswer(const Request &request, const QString &route, const QStringList &segments);

    QString m_projectID;
    QString m_basePath;
    evp_pkey_st *m_identityKey = nullptr;
    std::unique_ptr<standin::HttpServer> m_server;
    mutable std::mutex m_lock;
    QHash<QByteArray, QList<Answer>> m_scripts;
    QList<Request> m_requests;
    QHash<QString, QString> m_sessions; // token -> the device it was opened for
    struct Started {
        QString nonceHash;
        QString verifierHash; // base64url SHA-256 of the verifier "auth/apple/complete" must bring
        QString deviceID;
        std::optional<QString> key; // the device key the start proved
    };
    bool m_devicesProven = false;
    QHash<QString, QString> m_deviceKeys; // device -> the key of its first proven session
    QString m_deviceKeysPath;
    QHash<QString, Started> m_startedStates;
    struct Ticket {
        QString reference;
        QString uploadToken;
        qint64 bytes = 0;
    };
    QHash<QString, Ticket> m_tickets;
    QString m_nextTicketID;
    struct HeldApproval {
        quint64 connection = 0;
        QString scheme;
    };
    QMultiMap<QString, HeldApproval> m_heldApprovals;
    QHash<QString, std::optional<QString>> m_approvals; // state -> its ticket, none when refused
    bool m_approvesAtOnce = false;
    int m_ticketCount = 0;
    std::function<void(const QString &, const QString &, bool)> m_watchSessions;
    std::function<Answer(const Request &)> m_other;
};

} // namespace orvane::services
