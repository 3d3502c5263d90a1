#pragma once
// Real loopback TCP pairs for the connection tests, and a way to run several tasks at once on this
// thread.
#include "TavrinRemote/RemoteConnection.h"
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
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(wanted);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0)
        throw std::runtime_error("no loopback listener");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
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
    if (sendBuffer > 0) ::setsockopt(first, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(first, reinterpret_cast<sockaddr *>(&address), sizeof address);
    const int second = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {first, second};
}

struct ConnectionPair {
    std::shared_ptr<tavrin::RemoteConnection> a;
    std::shared_ptr<tavrin::RemoteConnection> b;
};

inline ConnectionPair connectionPair(int sendBuffer = 0)
{
    const auto [first, second] = loopbackPair(sendBuffer);
    return {tavrin::RemoteConnection::make(first, QStringLiteral("127.0.0.1")), tavrin::RemoteConnection::make(second, QStringLiteral("127.0.0.1"))};
}

// The RemoteError a task throws, or nothing.
template <typename T>
std::optional<tavrin::RemoteError> remoteErrorOf(QCoro::Task<T> &&task)
{
    try {
        testing_support::waitFor(std::move(task));
    } catch (const tavrin::RemoteError &error) {
        return error;
    }
    return std::nullopt;
}

inline QString remoteCase(const std::optional<tavrin::RemoteError> &error)
{
    return error ? error->safeDescription() : QStringLiteral("<no error>");
}

} // namespace testing_support
