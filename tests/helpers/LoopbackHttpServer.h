#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests of downloads and web APIs: canned answers by path or a
// sequence of answers by method and path, a silent mode that accepts and never answers, a held mode that
// answers only when the test releases the answer, and a record of every request (with its body) and
// closed connection. It runs its own thread with its own event loop, so a test may block its thread in a
// download. Given a TLS configuration it speaks only HTTPS (LoopbackTlsServer.h).
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include "StandInHttp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace testing_support {

class LoopbackHttpServer {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers; // besides Content-Length and Connection
        bool silent = false;                               // accept the request, never answer
        bool withoutLength = false;                        // no Content-Length: the body ends with the connection
        bool held = false;                                 // answered only by release(), if still connected
        std::optional<qsizetype> promised;                 // a Content-Length the body falls short of
        bool reset = false;                                // the connection is reset after the bytes
    };

    using Request = standin::HttpRequest;

    explicit LoopbackHttpServer(std::optional<QSslConfiguration> tls = std::nullopt)
        : m_tls(std::move(tls)), m_thread(std::make_unique<Thread>(this))
    {
        std::future<quint16> started = m_thread->started.get_future();
        m_thread->start();
        m_port = started.get();
        if (m_port == 0) throw std::runtime_error("the loopback server could not listen");
    }

    ~LoopbackHttpServer()
    {
        m_thread->quit();
        m_thread->wait();
    }

    LoopbackHttpServer(const LoopbackHttpServer &) = delete;
    LoopbackHttpServer &operator=(const LoopbackHttpServer &) = delete;

    // The answer to a request whose target is `path`; other paths get 404 with an empty body.
    void answer(const QByteArray &path, Answer answer)
    {
        std::lock_guard guard(m_lock);
        m_answers.insert(path, std::move(answer));
    }

    // The answers to requests of `method` for `path` (the target without its query), one per request in
    // order; the last one answers every further request. Takes precedence over answer().
    void answers(const QByteArray &method, const QByteArray &path, QList<Answer> sequence)
    {
        std::lock_guard guard(m_lock);
        m_sequences.insert(method + ' ' + path, std::move(sequence));
    }

    quint16 port() const { return m_port; }
    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    QList<Request> requests() const
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    // Whether `count` requests have arrived before `limit` passed.
    bool waitForRequests(int count, std::chrono::milliseconds limit) const
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return m_requests.size() >= count; });
    }

    // Sends the held answer of `path` on every connection that asked for it and is still open; how many
    // got it (a client that gave up has closed its connection by then).
    int release(const QByteArray &path)
    {
        int answered = 0;
        QMetaObject::invokeMethod(
            m_server.load(),
            [&] {
                std::vector<std::pair<QPointer<QTcpSocket>, Answer>> held;
                {
                    std::lock_guard guard(m_lock);
                    held = std::move(m_held[path]);
                    m_held.remove(path);
                }
                for (const auto &[socket, answer] : held) {
                    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
                    send(socket, answer);
                    ++answered;
                }
            },
            Qt::BlockingQueuedConnection);
        return answered;
    }

    // Whether `count` connections have been closed by the client (or ended) before `limit` passed.
    bool waitForClosedConnections(int count, std::chrono::milliseconds limit) const
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, limit, [&] { return m_closed >= count; });
    }

private:
    class Thread : public QThread {
    public:
        explicit Thread(LoopbackHttpServer *owner) : m_owner(owner) {}
        std::promise<quint16> started;

    protected:
        void run() override
        {
            std::unique_ptr<QTcpServer> made;
            if (m_owner->m_tls) {
                auto tls = std::make_unique<QSslServer>();
                tls->setSslConfiguration(*m_owner->m_tls);
                made = std::move(tls);
            } else {
                made = std::make_unique<QTcpServer>();
            }
            QTcpServer &server = *made;
            if (!server.listen(QHostAddress::LocalHost, 0)) {
                started.set_value(0);
                return;
            }
            // A TLS connection is pending only once its handshake succeeded.
            QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [this, &server] {
                while (QTcpSocket *socket = server.nextPendingConnection()) m_owner->serve(socket);
            });
            m_owner->m_server = &server;
            started.set_value(server.serverPort());
            exec();
            m_owner->m_server = nullptr;
        }

    private:
        LoopbackHttpServer *m_owner;
    };

    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            {
                std::lock_guard guard(m_lock);
                ++m_closed;
            }
            m_changed.notify_all();
            socket->deleteLater();
        });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            *buffer += socket->readAll();
            if (*answered) return;
            const std::optional<Request> read = standin::readHttpRequest(*buffer);
            if (!read) return; // the rest is still coming
            const Request &request = *read;
            *answered = true;
            Answer answer;
            answer.status = 404;
            {
                std::lock_guard guard(m_lock);
                m_requests.push_back(request);
                const QByteArray key = request.method + ' ' + request.path();
                if (auto found = m_sequences.find(key); found != m_sequences.end() && !found->isEmpty()) {
                    answer = found->size() > 1 ? found->takeFirst() : found->first();
                } else {
                    answer = m_answers.value(request.target, answer);
                }
            }
            m_changed.notify_all();
            if (answer.silent) return;
            if (answer.held) {
                std::lock_guard guard(m_lock);
                m_held[request.target].emplace_back(QPointer<QTcpSocket>(socket), answer);
                return;
            }
            send(socket, answer);
        });
    }

    static void send(QTcpSocket *socket, const Answer &answer)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status < 400 ? " OK" : " Error") + "\r\n";
        if (!answer.withoutLength) head += "Content-Length: " + QByteArray::number(answer.promised.value_or(answer.body.size())) + "\r\n";
        head += "Connection: close\r\n";
        for (const auto &[name, value] : answer.headers) head += name + ": " + value + "\r\n";
        socket->write(head + "\r\n" + answer.body);
        if (answer.reset) {
            socket->flush();
            socket->abort();
            return;
        }
        socket->disconnectFromHost(); // after the bytes written
    }

    std::optional<QSslConfiguration> m_tls;
    std::unique_ptr<Thread> m_thread;
    quint16 m_port = 0;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    QHash<QByteArray, Answer> m_answers;
    QHash<QByteArray, QList<Answer>> m_sequences;
    QList<Request> m_requests;
    QHash<QByteArray, std::vector<std::pair<QPointer<QTcpSocket>, Answer>>> m_held;
    std::atomic<QTcpServer *> m_server{nullptr};
    int m_closed = 0;
};

} // namespace testing_support
