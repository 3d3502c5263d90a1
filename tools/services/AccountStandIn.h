#pragma once
// A stand-in for the maker's account service on 127.0.0.1: every endpoint under <base>/<project>/v1/,
// with sessions, entity tags, support-report tickets and their upload tokens, answers scripted per route
// (any status, a silent answer) ahead of its own, and a record of every request with its body. It runs
// its own thread, so a caller may block its thread on a request.
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <mutex>
#include <utility>

class QTcpSocket;

namespace orvane::services {

class AccountStandIn {
public:
    struct Request {
        QByteArray method;
        QByteArray target;                    // as sent, percent-encoded
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QByteArray path() const;
        QByteArray query() const;
    };

    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool silent = false; // read the request, never answer
    };

    // Routes: "health", "devices/check-in", "account/sign-in", "auth/apple/start", "auth/apple/complete",
    // "account", "account/session", "diagnostics", "diagnostics/{id}/archive", "apps", "apps/{id}/clicks".
    static constexpr const char *appsTag = "\"apps-1\"";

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

    static Answer status(int code, QByteArray body = "{}");
    static Answer silence();

private:
    struct Server;
    Answer respond(const Request &request);
    Answer serviceAnswer(const Request &request, const QString &route, const QStringList &segments);

    QString m_projectID;
    QString m_basePath;
    std::unique_ptr<Server> m_server;
    mutable std::mutex m_lock;
    QHash<QByteArray, QList<Answer>> m_scripts;
    QList<Request> m_requests;
    QSet<QString> m_sessions;
    QHash<QString, QString> m_startedStates; // state -> nonce hash
    struct Ticket {
        QString reference;
        QString uploadToken;
        qint64 bytes = 0;
    };
    QHash<QString, Ticket> m_tickets;
    QString m_nextTicketID;
    int m_ticketCount = 0;
};

} // namespace orvane::services
