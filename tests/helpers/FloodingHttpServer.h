#pragma once
// An HTTP/1.1 server on 127.0.0.1 that answers every request with a body that does not end soon: a
// chunked body of `total` bytes, or a Content-Length far above what it then writes, written as fast as
// the client takes it; or the whole answer one byte at a time with a pause between (`drip`). It counts
// the bytes the kernel took from it on each connection until the client closed it, so a test sees how
// far a client read before it hung up. It writes with plain blocking sockets from one buffer made up
// front on a thread of its own, so it adds nothing to the memory a test measures, and its sockets'
// send buffers are small, so its count is close to what reached the client.
#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

class FloodingHttpServer {
public:
    enum class Mode { chunked, promisedLength, drip };

    struct Options {
        Mode mode = Mode::chunked;
        qint64 total = qint64(512) * 1024 * 1024;    // body bytes written at most
        qint64 promised = qint64(100) * 1024 * 1024; // the Content-Length of promisedLength
        std::chrono::milliseconds dripEvery{10};
        QByteArray contentType = "application/json";
    };

    explicit FloodingHttpServer(Options options) : m_options(std::move(options))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            throw std::runtime_error("the flooding server could not listen");
        m_port = ntohs(address.sin_port);
        const QByteArray piece(pieceSize, '[');
        m_piece = m_options.mode == Mode::chunked ? QByteArray::number(pieceSize, 16) + "\r\n" + piece + "\r\n" : piece;
        m_thread = std::thread([this] { serve(); });
    }

    ~FloodingHttpServer()
    {
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
            // Ends a write blocked on a client that reads no more.
            if (m_current >= 0) ::shutdown(m_current, SHUT_RDWR);
        }
        m_stopped.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    FloodingHttpServer(const FloodingHttpServer &) = delete;
    FloodingHttpServer &operator=(const FloodingHttpServer &) = delete;

    QUrl url(const QString &path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }

    int requests() const
    {
        std::lock_guard guard(m_lock);
        return m_requests;
    }

    // The bytes the kernel took on each connection the client has closed, in the order they closed,
    // once `count` have closed (none when fewer closed before `limit` passed).
    std::optional<std::vector<qint64>> writtenOnClosedConnections(int count, std::chrono::milliseconds limit) const
    {
        std::unique_lock guard(m_lock);
        if (!m_changed.wait_for(guard, limit, [&] { return int(m_closed.size()) >= count; })) return std::nullopt;
        return m_closed;
    }

private:
    static constexpr qint64 pieceSize = 64 * 1024;

    // One connection at a time: a client under test makes one request after another.
    void serve()
    {
        while (!m_stopping) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) return;
            const int buffer = 32 * 1024;
            ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof(buffer));
            {
                std::lock_guard guard(m_lock);
                m_current = socket;
            }
            const qint64 written = answer(socket);
            {
                std::lock_guard guard(m_lock);
                m_current = -1;
                ::close(socket);
                m_closed.push_back(written);
            }
            m_changed.notify_all();
        }
    }

    // Bytes written until the client closed (or the body ended).
    qint64 answer(int socket)
    {
        QByteArray head;
        char received[4096];
        while (!head.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(socket, received, sizeof(received), 0);
            if (got <= 0) return 0;
            head.append(received, got);
        }
        {
            std::lock_guard guard(m_lock);
            ++m_requests;
        }
        QByteArray answerHead = "HTTP/1.1 200 OK\r\nContent-Type: " + m_options.contentType + "\r\n";
        if (m_options.mode == Mode::chunked) answerHead += "Transfer-Encoding: chunked\r\n\r\n";
        else if (m_options.mode == Mode::promisedLength) answerHead += "Content-Length: " + QByteArray::number(m_options.promised) + "\r\n\r\n";
        else answerHead += "Content-Length: " + QByteArray::number(m_options.total) + "\r\n\r\n";
        if (m_options.mode == Mode::drip) return drip(socket, answerHead);
        qint64 taken = 0;
        if (!sendAll(socket, answerHead.constData(), answerHead.size(), taken)) return taken;
        const qint64 limit = m_options.mode == Mode::chunked ? m_options.total : std::min(m_options.total, m_options.promised);
        for (qint64 body = 0; body + pieceSize <= limit && !m_stopping; body += pieceSize)
            if (!sendAll(socket, m_piece.constData(), m_piece.size(), taken)) return taken;
        if (m_options.mode == Mode::chunked) sendAll(socket, "0\r\n\r\n", 5, taken);
        return taken;
    }

    qint64 drip(int socket, const QByteArray &head)
    {
        qint64 taken = 0;
        for (qint64 index = 0; !m_stopping; ++index) {
            const char byte = index < head.size() ? head.at(index) : '[';
            if (!sendAll(socket, &byte, 1, taken)) return taken;
            std::unique_lock guard(m_lock);
            m_stopped.wait_for(guard, m_options.dripEvery, [this] { return m_stopping.load(); });
            // A closed peer shows as readable with nothing to read.
            pollfd watch{socket, POLLIN, 0};
            char probe;
            if (::poll(&watch, 1, 0) > 0 && ::recv(socket, &probe, 1, MSG_DONTWAIT) <= 0) return taken;
        }
        return taken;
    }

    bool sendAll(int socket, const char *data, qint64 size, qint64 &taken)
    {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            taken += sent;
            data += sent;
            size -= sent;
        }
        return true;
    }

    const Options m_options;
    int m_listener = -1;
    quint16 m_port = 0;
    QByteArray m_piece;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::condition_variable m_stopped;
    int m_requests = 0;
    int m_current = -1;
    std::vector<qint64> m_closed;
};

} // namespace testing_support
