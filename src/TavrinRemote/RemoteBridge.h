#pragma once
// Makes a TCP service on 127.0.0.1:localPort reachable from a tailnet port: each accepted connection is
// joined to its own loopback connection and bytes are copied both ways until either side ends, at most
// 64 connections at a time. It copies without authentication or framing: nothing wires it yet, and
// wiring it would first need the identity handshake on every accepted connection.
#include "Platform/Cancellation.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin {

class RemoteBridge : public std::enable_shared_from_this<RemoteBridge> {
public:
    using Hook = std::function<QCoro::Task<>()>;
    static constexpr int connectionLimit = 64;
    static constexpr int acceptAttempts = 5;
    static constexpr qint64 chunk = 65536;

    // `onExit` is awaited once when the accept loop ends by itself (never after stop()); `acceptPause`
    // is the wait after each failed accept.
    static std::shared_ptr<RemoteBridge> make(quint16 port, quint16 localPort, std::shared_ptr<RemoteListener> listener, Hook onExit,
                                              Hook afterLocalConnect = {}, std::chrono::milliseconds acceptPause = std::chrono::seconds(1));

    // Starts the accept loop on the calling thread (which runs an event loop); once per bridge.
    void start();
    // Closes the listener and every bridged connection; afterwards the bridge is inert.
    void stop();
    bool isAccepting() const;
    quint16 port() const { return m_port; }
    quint16 localPort() const { return m_localPort; }
    // Bridged connections now open.
    int openConnections() const;

private:
    RemoteBridge(quint16 port, quint16 localPort, std::shared_ptr<RemoteListener> listener, Hook onExit, Hook afterLocalConnect,
                 std::chrono::milliseconds acceptPause);
    static QCoro::Task<> acceptLoop(std::weak_ptr<RemoteBridge> weak, platform::Cancellation cancellation);
    static QCoro::Task<> forwardTask(std::weak_ptr<RemoteBridge> weak, std::shared_ptr<RemoteConnection> tailnet, QUuid id,
                                     platform::Cancellation cancellation);
    QCoro::Task<> forward(std::shared_ptr<RemoteConnection> tailnet, QUuid id, platform::Cancellation cancellation);
    static QCoro::Task<> pump(std::shared_ptr<RemoteConnection> from, std::shared_ptr<RemoteConnection> to, platform::Cancellation cancellation);
    // (errno, connected)
    static QCoro::Task<std::pair<int, bool>> connectLoopback(std::shared_ptr<RemoteConnection> local, quint16 port);
    bool isStopped() const;

    const quint16 m_port;
    const quint16 m_localPort;
    const std::shared_ptr<RemoteListener> m_listener;
    const Hook m_onExit;
    const Hook m_afterLocalConnect;
    const std::chrono::milliseconds m_acceptPause;

    mutable std::mutex m_lock;
    std::optional<platform::Cancellation> m_acceptTask;
    std::map<QUuid, platform::Cancellation> m_connections;
    std::map<QUuid, std::vector<std::shared_ptr<RemoteConnection>>> m_sockets;
    bool m_stopped = false;
};

} // namespace tavrin
