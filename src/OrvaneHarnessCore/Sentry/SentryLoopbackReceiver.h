#pragma once
// The one-shot HTTP/1.1 server on 127.0.0.1 that receives the browser's redirect at the end of a Sentry
// sign-in. It lives on the thread that made it and does all its work on that thread's event loop; only
// cancel() may be called from elsewhere.
#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtNetwork/QTcpServer>

#include <chrono>
#include <exception>
#include <optional>

class QTcpSocket;

namespace orvane {

using SentryRedirectQuery = QMap<QString, QString>;

// How long a connection may take to send its request, and how many are served at once (a browser opens
// spare ones; more are closed at once).
struct SentryReceiverLimits {
    std::chrono::milliseconds idle{5'000};
    int connections = 8;
};

class SentryLoopbackReceiver : public QObject {
    Q_OBJECT
public:
    using Limits = SentryReceiverLimits;

    explicit SentryLoopbackReceiver(QString path, Limits limits = {}, QObject *parent = nullptr);
    ~SentryLoopbackReceiver() override;

    // Listens on a port the system picks and answers it. Fails with a cancellation once finished.
    QCoro::Task<quint16> start();
    // The query of the first callback request, or the time-out, the listener's failure or a cancellation.
    QCoro::Task<SentryRedirectQuery> callback(std::chrono::milliseconds timeout);
    // Finishes with a cancellation; from any thread.
    void cancel();
    // The state this sign-in sent: a callback with another one is told it did not match.
    void expectState(QString state);

    // The request head a connection may send before it is dropped unanswered.
    static constexpr qsizetype headLimit = 16'384;

Q_SIGNALS:
    void finished();

private:
    void accept();
    void receive(QTcpSocket *socket, QByteArray &buffer);
    void respond(QTcpSocket *socket, const QByteArray &head);
    static void send(QTcpSocket *socket, const QByteArray &status, const QString &page);
    void finish(std::optional<SentryRedirectQuery> query, std::exception_ptr error);
    SentryRedirectQuery outcome() const;

    QString m_path;
    Limits m_limits;
    std::optional<QString> m_state;
    QTcpServer m_server;
    bool m_finished = false;
    SentryRedirectQuery m_query;
    std::exception_ptr m_error;
};

} // namespace orvane
