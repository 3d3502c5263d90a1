#include "OrvaneHarnessCore/Sentry/SentryLoopbackReceiver.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/HarnessError.h"

#include <QCoro/QCoroSignal>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>

#include <memory>

namespace orvane {

namespace {

std::exception_ptr receiverCancelled()
{
    return std::make_exception_ptr(platform::HarnessError(QStringLiteral("Operation cancelled")));
}

QString receiverPage(const QString &heading, const QString &paragraph)
{
    return QStringLiteral("<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"color-scheme\" content=\"light dark\">"
                          "<title>Orvane</title>\n<style>"
                          "body{font:15px -apple-system,system-ui,sans-serif;margin:0;display:grid;place-items:center;min-height:100vh;"
                          "background:#F4F6FA;color:#152033}\n"
                          "main{max-width:420px;padding:32px}h1{font-size:20px;margin:0 0 8px}p{margin:0;color:#5B6779;line-height:1.45}\n"
                          "@media (prefers-color-scheme:dark){body{background:#11141A;color:#F4F7FB}p{color:#A6B2C3}}"
                          "</style></head>\n<body><main><h1>") +
           heading + QStringLiteral("</h1><p>") + paragraph + QStringLiteral("</p></main></body></html>");
}

} // namespace

SentryLoopbackReceiver::SentryLoopbackReceiver(QString path, Limits limits, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SentryLoopbackReceiver::accept);
}

SentryLoopbackReceiver::~SentryLoopbackReceiver() = default;

QCoro::Task<quint16> SentryLoopbackReceiver::start()
{
    if (m_finished) std::rethrow_exception(receiverCancelled());
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        const SentryError failure =
            SentryError::authorization(QStringLiteral("Orvane could not receive Sentry's response: ") + m_server.errorString());
        finish(std::nullopt, std::make_exception_ptr(failure));
        throw failure;
    }
    co_return m_server.serverPort();
}

QCoro::Task<SentryRedirectQuery> SentryLoopbackReceiver::callback(std::chrono::milliseconds timeout)
{
    if (!m_finished) {
        // Never withdrawn: once finished it has nothing to do.
        QTimer::singleShot(timeout, this, [this] { finish(std::nullopt, std::make_exception_ptr(SentryError::timedOut())); });
        co_await qCoro(this, &SentryLoopbackReceiver::finished);
    }
    co_return outcome();
}

void SentryLoopbackReceiver::cancel()
{
    QMetaObject::invokeMethod(this, [this] { finish(std::nullopt, receiverCancelled()); }, Qt::QueuedConnection);
}

void SentryLoopbackReceiver::expectState(QString state) { m_state = std::move(state); }

SentryRedirectQuery SentryLoopbackReceiver::outcome() const
{
    if (m_error) std::rethrow_exception(m_error);
    return m_query;
}

void SentryLoopbackReceiver::finish(std::optional<SentryRedirectQuery> query, std::exception_ptr error)
{
    if (m_finished) return; // the first outcome wins
    m_finished = true;
    m_error = error;
    if (query) m_query = std::move(*query);
    m_server.close();
    Q_EMIT finished();
}

void SentryLoopbackReceiver::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly).size() >= m_limits.connections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Also bounds an answered connection whose reader never reads.
        QTimer::singleShot(m_limits.idle, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] { receive(socket, *buffer); });
    }
}

void SentryLoopbackReceiver::receive(QTcpSocket *socket, QByteArray &buffer)
{
    // Read as the head allows: at most a limit's worth at a time, the blank line sought after each read.
    while (socket->bytesAvailable() > 0) {
        buffer += socket->read(headLimit);
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            respond(socket, buffer.left(end));
            return;
        }
        if (buffer.size() > headLimit) {
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            socket->abort();
            return;
        }
    }
}

void SentryLoopbackReceiver::respond(QTcpSocket *socket, const QByteArray &head)
{
    const QString text = QString::fromUtf8(head);
    const QStringList pieces = text.left(text.indexOf(QStringLiteral("\r\n"))).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QUrl target(QStringLiteral("http://127.0.0.1") + pieces.value(1), QUrl::StrictMode);
    if (pieces.size() < 2 || pieces.at(0) != QLatin1String("GET") || !target.isValid() || target.path(QUrl::FullyDecoded) != m_path ||
        m_finished) {
        send(socket, "404 Not Found", receiverPage(QStringLiteral("Not found"), QStringLiteral("This address only completes Orvane's Sentry sign-in.")));
        return;
    }
    SentryRedirectQuery query;
    for (const auto &[name, value] : QUrlQuery(target).queryItems(QUrl::FullyDecoded)) query.insert(name, value);
    const bool matched = !m_state || query.value(QStringLiteral("state")) == *m_state;
    const bool approved = !query.value(QStringLiteral("code")).isEmpty() && !query.contains(QStringLiteral("error"));
    if (!matched)
        send(socket, "200 OK",
             receiverPage(QStringLiteral("Sentry sign-in did not complete"), QStringLiteral("This sign-in did not match. Return to Orvane and connect again.")));
    else if (approved)
        send(socket, "200 OK",
             receiverPage(QStringLiteral("Return to Orvane"), QStringLiteral("Sentry approved access. Orvane is finishing the connection. You can close this tab.")));
    else send(socket, "200 OK", receiverPage(QStringLiteral("Sentry access was not granted"), QStringLiteral("Return to Orvane for details. You can close this tab.")));
    finish(std::move(query), nullptr);
}

void SentryLoopbackReceiver::send(QTcpSocket *socket, const QByteArray &status, const QString &page)
{
    const QByteArray body = page.toUtf8();
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
                  "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    // The page outlives the receiver: the sign-in may end, and the receiver go, before it is written.
    socket->setParent(nullptr);
    socket->disconnectFromHost(); // once the bytes are written
}

} // namespace orvane
