/*
 * Runs a small HTTP server on a thread of its own and hands each complete request to the Respond
 * function there. The HttpServer constructor starts the thread and waits on a promise for the port
 * that run found. run owns the listening server and the event loop, and serve wires up each
 * connection, which takes one request and is closed after its answer. A silent answer leaves the
 * connection open under its number until answerLater posts the bytes to the server's thread.
 */
#include "StandInHttp.h"

#include <QtCore/QHash>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <future>
#include <mutex>
#include <stdexcept>
#include <string>

namespace standin {

namespace {

// In bytes, and applied only while the blank line that ends the head is missing; a long body is
// not cut off by it.
constexpr qsizetype headLimit = 65'536;

// The caller passes the name in lower case; only the answer's own names are converted.
bool hasHeader(const HttpAnswer &answer, const QByteArray &lowerName)
{
    for (const auto &[name, value] : answer.headers)
        if (name.toLower() == lowerName) return true;
    return false;
}

QByteArray answerBytes(const HttpAnswer &answer)
{
    // The reason text is just a filler, so a redirect reads "302 OK"; clients go by the number.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status < 400 ? " OK" : " Error") + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n";
    if (!answer.body.isEmpty() && !hasHeader(answer, "content-type")) head += "Content-Type: application/json\r\n";
    for (const auto &[name, value] : answer.headers) head += name + ": " + value + "\r\n";
    return head + "\r\n" + answer.body;
}

} // namespace

class HttpServer::Thread : public QThread {
public:
    Thread(Respond respond, Closed closed) : m_respond(std::move(respond)), m_closed(std::move(closed)) {}
    // run must set this on each of its paths, or the HttpServer constructor would wait forever.
    std::promise<quint16> started;

    void answerLater(quint64 connection, const HttpAnswer &answer)
    {
        // Held while posting, so run cannot clear the context and destroy the server between the
        // test and the call.
        std::lock_guard guard(m_contextLock);
        if (!m_context) return;
        // Sockets may be used only on their own thread, so the call is queued there. The bytes are
        // built now, on the caller's thread, and the number is looked up on arrival because the
        // connection may have closed meanwhile.
        QMetaObject::invokeMethod(m_context, [this, connection, bytes = answerBytes(answer)] {
            QTcpSocket *socket = m_sockets.value(connection);
            if (!socket) return;
            socket->write(bytes);
            socket->disconnectFromHost();
        }, Qt::QueuedConnection);
    }

protected:
    void run() override
    {
        QTcpServer server;
        // Port 0 asks the system for a free one. A listening server never reports 0, so that value
        // can stand for failure.
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            started.set_value(0);
            return;
        }
        // One signal may stand for several waiting connections, so the loop takes them until none
        // is left.
        QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) serve(socket);
        });
        // Before the promise is kept, so answerLater works as soon as the constructor returns.
        setContext(&server);
        started.set_value(server.serverPort());
        exec();
        // Before server goes out of scope, so nothing is posted to a destroyed object.
        setContext(nullptr);
    }

private:
    void setContext(QObject *context)
    {
        std::lock_guard guard(m_contextLock);
        m_context = context;
    }

    void serve(QTcpSocket *socket)
    {
        // Shared because the read handler outlives this function and a request may arrive in
        // several pieces.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        // Counts from 1, so the default 0 in HttpRequest names no connection.
        const quint64 connection = ++m_lastConnection;
        m_sockets.insert(connection, socket);
        // The number is forgotten before m_closed runs. The socket is deleted later, as it is
        // still emitting this signal.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket, connection] {
            m_sockets.remove(connection);
            if (m_closed) m_closed(connection);
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered, connection] {
            *buffer += socket->readAll();
            if (*answered) return;
            // Parsed again from the start on each arrival until head and body are complete.
            std::optional<HttpRequest> request = readHttpRequest(*buffer);
            if (!request) {
                if (buffer->size() > headLimit && buffer->indexOf("\r\n\r\n") < 0) socket->abort();
                return;
            }
            *answered = true;
            request->connection = connection;
            // Runs on the server's thread, so other connections wait until it returns.
            const HttpAnswer answer = m_respond(*request);
            if (answer.silent) return;
            if (answer.close) {
                // A head that promises more than comes: the client cannot take it for a retryable drop. Closed,
                // not reset: a reset can discard the bytes before the client reads them, and it would resend.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{");
                socket->disconnectFromHost();
                return;
            }
            const auto send = [socket, bytes = answerBytes(answer)] {
                socket->write(bytes);
                socket->disconnectFromHost();
            };
            // The timer does not block the thread, and with the socket as its context it lapses if
            // the client leaves first.
            if (answer.delay.count() > 0) QTimer::singleShot(answer.delay, socket, send);
            else send();
        });
    }

    Respond m_respond;
    Closed m_closed;
    std::mutex m_contextLock;
    QObject *m_context = nullptr; // the listening server while the thread runs
    // Touched on the server's thread only.
    QHash<quint64, QTcpSocket *> m_sockets;
    quint64 m_lastConnection = 0;
};

HttpServer::HttpServer(const char *service, Respond respond, Closed closed)
    : m_thread(std::make_unique<Thread>(std::move(respond), std::move(closed)))
{
    std::future<quint16> started = m_thread->started.get_future();
    m_thread->start();
    m_port = started.get();
    if (m_port == 0) {
        // run is already returning, but a QThread must not be destroyed while it runs, and a
        // throwing constructor skips the destructor that would wait.
        m_thread->wait();
        throw std::runtime_error(std::string("the ") + service + " stand-in could not listen on 127.0.0.1");
    }
}

// Waits for a Respond call in progress, so that function must not depend on the thread that
// destroys the server.
HttpServer::~HttpServer()
{
    m_thread->quit();
    m_thread->wait();
}

quint16 HttpServer::port() const { return m_port; }

void HttpServer::answerLater(quint64 connection, const HttpAnswer &answer) { m_thread->answerLater(connection, answer); }

} // namespace standin
