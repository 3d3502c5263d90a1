/*
 * Builds connected sockets within one thread by relying on the kernel's listen backlog: a connect
 * returns before anyone accepts, so both ends can be made in turn. On top of that sit pairs of
 * RemoteConnection objects, a listener handle that mixes scripted failures with real accepts, and
 * small readers that turn errors and socket states into values a test can compare. Descriptors
 * returned as plain ints belong to the caller.
 */
#pragma once
// Real loopback TCP pairs for the connection tests, and a way to run several tasks at once on this
// thread.
#include "TavrinRemote/RemoteConnection.h"
#include "TavrinRemote/TailnetEngine.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace testing_support {

// A listening TCP socket on 127.0.0.1 (port 0: any free one); its port through `*port`.
inline int loopbackListener(quint16 *port, quint16 wanted = 0)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a wanted port be bound again while old connections on it linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wanted);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0)
        throw std::runtime_error("no loopback listener");
    // With port 0 the kernel chooses at bind time, so the number has to be read back from the
    // socket.
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    // `port` may be null when the caller has asked for a fixed one.
    if (port) *port = ntohs(address.sin_port);
    return listener;
}

// A blocking client socket connected to 127.0.0.1:port, or -1.
inline int connectLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Succeeds once the connection is in the listener's backlog, even if nobody has called accept.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Two connected descriptors over 127.0.0.1 (blocking); `sendBuffer` > 0 shrinks the first one's send buffer.
inline std::pair<int, int> loopbackPair(int sendBuffer = 0)
{
    quint16 port = 0;
    const int listener = loopbackListener(&port);
    const int first = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, so it holds from the first byte. Linux doubles the value: 4096
    // becomes 8192 bytes.
    if (sendBuffer > 0) ::setsockopt(first, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(first, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // Does not block, as the connect above has already queued the connection. Closing the listener
    // afterwards leaves the accepted socket open.
    const int second = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {first, second};
}

struct ConnectionPair {
    std::shared_ptr<tavrin::RemoteConnection> a;
    std::shared_ptr<tavrin::RemoteConnection> b;
};

// `a` wraps the descriptor with the shrunk send buffer, so a test that wants partial sends has to
// send from `a`.
inline ConnectionPair connectionPair(int sendBuffer = 0)
{
    const auto [first, second] = loopbackPair(sendBuffer);
    return {tavrin::RemoteConnection::make(first, QStringLiteral("127.0.0.1")), tavrin::RemoteConnection::make(second, QStringLiteral("127.0.0.1"))};
}

// The RemoteError a task throws, or nothing.
template <typename T>
std::optional<tavrin::RemoteError> remoteErrorOf(QCoro::Task<T> &&task)
{
    // The task's result is dropped, and an exception of another type passes through to the test.
    try {
        testing_support::waitFor(std::move(task));
    } catch (const tavrin::RemoteError &error) {
        return error;
    }
    return std::nullopt;
}

// A listener handle over a real loopback listening socket that can first fail as scripted.
class LoopbackListenerHandle : public tavrin::TailnetListenerHandle {
public:
    LoopbackListenerHandle() : m_socket(tavrin::SocketDescriptor::make(loopbackListener(&m_port), false)) {}
    quint16 port() const { return m_port; }
    // Failures queue up behind those not yet used, and each later accept() takes one.
    void failNext(int count, tavrin::RemoteError error)
    {
        std::lock_guard guard(m_lock);
        for (int i = 0; i < count; ++i) m_failures.push_back(error);
    }
    // Counts calls, including those that end in a scripted failure.
    int accepts() const
    {
        std::lock_guard guard(m_lock);
        return m_accepts;
    }

    QCoro::Task<std::shared_ptr<tavrin::RemoteConnection>> accept() override
    {
        {
            // The inner block frees the lock before the first co_await; held across a suspension,
            // it would block failNext() for as long as no client connects.
            std::lock_guard guard(m_lock);
            ++m_accepts;
            // Looked at only on entry: an accept already waiting below doesn't notice failures
            // queued later. A scripted failure leaves pending connections in the backlog for the
            // next call.
            if (!m_failures.empty()) {
                const tavrin::RemoteError failure = m_failures.front();
                m_failures.erase(m_failures.begin());
                throw failure;
            }
        }
        // Readiness is only a hint. If the connection is gone by the time of accept4, EAGAIN leads
        // back to waiting.
        for (;;) {
            co_await m_socket->wait(tavrin::Readiness::readable);
            // Holds the descriptor number open until endUse(); empty once the socket is closed.
            const std::optional<int> fd = m_socket->beginUse();
            if (!fd) throw tavrin::RemoteError(tavrin::RemoteError::Case::connectionClosed);
            const int connection = ::accept4(*fd, nullptr, nullptr, SOCK_CLOEXEC);
            // Saved at once, since endUse() may make calls that change errno.
            const int error = errno;
            m_socket->endUse();
            if (connection >= 0) co_return tavrin::RemoteConnection::make(connection, QStringLiteral("127.0.0.1"));
            if (error != EAGAIN) throw tavrin::RemoteError::tailnet(QStringLiteral("accept"), error);
        }
    }
    void close() override { m_socket->close(); }

private:
    // Must stay declared before m_socket: members are initialized in this order, and m_socket's
    // initializer writes the real port here. The other way round, the 0 would overwrite it.
    quint16 m_port = 0;
    std::shared_ptr<tavrin::SocketDescriptor> m_socket;
    // Guards m_failures and m_accepts; mutable so that accepts() can be const.
    mutable std::mutex m_lock;
    std::vector<tavrin::RemoteError> m_failures;
    int m_accepts = 0;
};

// What a non-blocking look at a client socket finds: bytes, the end of stream (""), or nothing yet.
inline std::optional<QByteArray> peekClient(int fd)
{
    char buffer[4096];
    // The flag makes only this call non-blocking. The bytes are taken from the socket, at most
    // 4096 at a time, so a second call doesn't see them again.
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    // Errors other than EAGAIN, such as a reset, also come back as "", so callers can't tell them
    // from an orderly end.
    if (count < 0) return errno == EAGAIN ? std::nullopt : std::optional<QByteArray>(QByteArray());
    return QByteArray(buffer, int(count));
}

// Gives a text in both cases, so a mismatch prints as words and a missing error compares unequal
// to an expected one.
inline QString remoteCase(const std::optional<tavrin::RemoteError> &error)
{
    return error ? error->safeDescription() : QStringLiteral("<no error>");
}

} // namespace testing_support
