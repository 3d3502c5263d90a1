#include "TavrinRemote/RemoteBridge.h"

#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavrin {

namespace {
sockaddr_in bridgeLoopbackAddress(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

QString bridgeName(quint16 port)
{
    return QStringLiteral("Bridge on tailnet port %1").arg(port);
}
} // namespace

std::shared_ptr<RemoteBridge> RemoteBridge::make(quint16 port, quint16 localPort, std::shared_ptr<RemoteListener> listener, Hook onExit,
                                                 Hook afterLocalConnect, std::chrono::milliseconds acceptPause)
{
    return std::shared_ptr<RemoteBridge>(
        new RemoteBridge(port, localPort, std::move(listener), std::move(onExit), std::move(afterLocalConnect), acceptPause));
}

RemoteBridge::RemoteBridge(quint16 port, quint16 localPort, std::shared_ptr<RemoteListener> listener, Hook onExit, Hook afterLocalConnect,
                           std::chrono::milliseconds acceptPause)
    : m_port(port), m_localPort(localPort), m_listener(std::move(listener)), m_onExit(std::move(onExit)),
      m_afterLocalConnect(std::move(afterLocalConnect)), m_acceptPause(acceptPause)
{
}

void RemoteBridge::start()
{
    platform::Cancellation cancellation;
    {
        std::lock_guard guard(m_lock);
        m_acceptTask = cancellation;
    }
    acceptLoop(weak_from_this(), cancellation); // runs on by itself
}

bool RemoteBridge::isAccepting() const
{
    std::lock_guard guard(m_lock);
    return !m_stopped && m_acceptTask.has_value();
}

int RemoteBridge::openConnections() const
{
    std::lock_guard guard(m_lock);
    return int(m_connections.size());
}

bool RemoteBridge::isStopped() const
{
    std::lock_guard guard(m_lock);
    return m_stopped;
}

void RemoteBridge::stop()
{
    std::vector<platform::Cancellation> tasks;
    std::optional<platform::Cancellation> acceptTask;
    std::vector<std::shared_ptr<RemoteConnection>> sockets;
    {
        std::lock_guard guard(m_lock);
        m_stopped = true;
        for (const auto &[id, task] : m_connections) tasks.push_back(task);
        acceptTask = m_acceptTask;
        for (const auto &[id, pair] : m_sockets) sockets.insert(sockets.end(), pair.begin(), pair.end());
        m_connections.clear();
        m_sockets.clear();
    }
    m_listener->close();
    for (const platform::Cancellation &task : tasks) task.cancel();
    if (acceptTask) acceptTask->cancel();
    for (const auto &socket : sockets) socket->close();
}

QCoro::Task<> RemoteBridge::acceptLoop(std::weak_ptr<RemoteBridge> weak, platform::Cancellation cancellation)
{
    const std::shared_ptr<RemoteBridge> self = weak.lock();
    if (!self) co_return;
    const TavrinLogger &log = remoteLog();
    const QString name = bridgeName(self->m_port);
    int failures = 0;
    int refused = 0;
    while (!cancellation.isCancelled()) {
        std::shared_ptr<RemoteConnection> connection;
        std::exception_ptr failure;
        try {
            connection = co_await self->m_listener->accept();
        } catch (...) {
            failure = std::current_exception();
        }
        if (connection) {
            const QUuid id = QUuid::createUuid();
            std::optional<platform::Cancellation> admitted;
            {
                std::lock_guard guard(self->m_lock);
                if (!self->m_stopped && int(self->m_connections.size()) < connectionLimit) {
                    admitted = platform::Cancellation();
                    self->m_connections.emplace(id, *admitted);
                }
            }
            if (admitted) {
                forwardTask(weak, connection, id, *admitted); // runs on by itself
                if (refused > 0) log.notice(name + QStringLiteral(" accepts again after refusing %1 connections").arg(refused));
                refused = 0;
            } else {
                connection->close();
                if (!self->isStopped()) {
                    if (refused == 0) log.warning(name + QStringLiteral(" has 64 connections open; refusing more until one closes"));
                    ++refused;
                }
            }
            failures = 0;
            continue;
        }
        bool listenerClosed = false;
        try {
            std::rethrow_exception(failure);
        } catch (const RemoteError &error) {
            listenerClosed = error.value() == RemoteError::Case::connectionClosed;
        } catch (...) {
        }
        if (listenerClosed) break;
        log.warning(name + QStringLiteral(" accept failed (%1 in a row): ").arg(failures + 1) + safeLogDescription(failure));
        if (failures >= acceptAttempts - 1) break;
        try {
            co_await platform::sleepFor(self->m_acceptPause, cancellation);
        } catch (...) {
            // A cancelled pause only ends early.
        }
        ++failures;
    }
    bool stopped = false;
    {
        std::lock_guard guard(self->m_lock);
        self->m_acceptTask.reset();
        stopped = self->m_stopped;
    }
    if (stopped) co_return;
    log.error(name + QStringLiteral(" stopped accepting; the node will rebuild its session"));
    if (self->m_onExit) co_await self->m_onExit();
}

QCoro::Task<> RemoteBridge::forwardTask(std::weak_ptr<RemoteBridge> weak, std::shared_ptr<RemoteConnection> tailnet, QUuid id,
                                        platform::Cancellation cancellation)
{
    const std::shared_ptr<RemoteBridge> self = weak.lock();
    if (!self) {
        tailnet->close();
        co_return;
    }
    try {
        co_await self->forward(tailnet, id, cancellation);
    } catch (...) {
        tailnet->close();
    }
    std::lock_guard guard(self->m_lock);
    self->m_connections.erase(id);
    self->m_sockets.erase(id);
}

QCoro::Task<> RemoteBridge::forward(std::shared_ptr<RemoteConnection> tailnet, QUuid id, platform::Cancellation cancellation)
{
    const TavrinLogger &log = remoteLog();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        tailnet->close();
        co_return;
    }
    sockaddr_in source = bridgeLoopbackAddress(0);
    socklen_t length = sizeof source;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&source), &length) != 0 || source.sin_port == 0) {
        log.warning(QStringLiteral("Bridge could not bind a loopback source port (errno %1)").arg(errno));
        ::close(fd);
        tailnet->close();
        co_return;
    }
    const std::shared_ptr<RemoteConnection> local = RemoteConnection::make(fd, QStringLiteral("127.0.0.1"));
    bool recorded = false;
    {
        std::lock_guard guard(m_lock);
        if (!m_stopped) {
            m_sockets[id] = {tailnet, local};
            recorded = true;
        }
    }
    if (!recorded) {
        tailnet->close();
        local->close();
        co_return;
    }
    const auto [error, connected] = co_await connectLoopback(local, m_localPort);
    if (!connected) {
        if (!local->socket()->isClosed()) log.warning(QStringLiteral("Bridge could not reach 127.0.0.1:%1 (errno %2)").arg(m_localPort).arg(error));
        local->close();
        tailnet->close();
        co_return;
    }
    if (m_afterLocalConnect) co_await m_afterLocalConnect();
    // Either direction ending closes both sides, which ends the other.
    auto direction = [](std::shared_ptr<RemoteConnection> from, std::shared_ptr<RemoteConnection> to, std::shared_ptr<RemoteConnection> tailnet,
                        std::shared_ptr<RemoteConnection> local, platform::Cancellation cancellation) -> QCoro::Task<> {
        co_await pump(from, to, cancellation);
        tailnet->close();
        local->close();
    };
    auto inbound = direction(tailnet, local, tailnet, local, cancellation);
    auto outbound = direction(local, tailnet, tailnet, local, cancellation);
    co_await std::move(inbound);
    co_await std::move(outbound);
}

QCoro::Task<> RemoteBridge::pump(std::shared_ptr<RemoteConnection> from, std::shared_ptr<RemoteConnection> to, platform::Cancellation cancellation)
{
    while (!cancellation.isCancelled()) {
        QByteArray bytes;
        try {
            bytes = co_await from->receive(chunk);
            if (bytes.isEmpty()) co_return;
            co_await to->send(bytes);
        } catch (...) {
            co_return;
        }
    }
}

QCoro::Task<std::pair<int, bool>> RemoteBridge::connectLoopback(std::shared_ptr<RemoteConnection> local, quint16 port)
{
    const std::shared_ptr<SocketDescriptor> socket = local->socket();
    const sockaddr_in address = bridgeLoopbackAddress(port);
    std::optional<int> fd = socket->beginUse();
    if (!fd) co_return std::pair(ECANCELED, false);
    const int result = ::connect(*fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = result == 0 ? 0 : errno;
    socket->endUse();
    if (result == 0) co_return std::pair(0, true);
    if (error != EINPROGRESS && error != EINTR) co_return std::pair(error, false);
    try {
        co_await socket->wait(Readiness::writable);
    } catch (...) {
        co_return std::pair(ECANCELED, false);
    }
    fd = socket->beginUse();
    if (!fd) co_return std::pair(ECANCELED, false);
    int pending = 0;
    socklen_t length = sizeof pending;
    const int asked = ::getsockopt(*fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    const int askError = errno;
    socket->endUse();
    if (asked != 0) co_return std::pair(askError, false);
    co_return std::pair(pending, pending == 0);
}

} // namespace tavrin
