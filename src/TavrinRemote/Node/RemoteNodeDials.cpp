// Byte connections over the node's tailnet: dials to peers, listeners, port bridges and the proxy.
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/Node/RemoteNode.h"

#include "Platform/HarnessError.h"
#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/RemoteError.h"

#include <cerrno>

namespace tavrin {

struct RemoteNode::BridgeWait {
    bool done = false;
    std::shared_ptr<RemoteBridge> bridge;
    std::exception_ptr error;
    std::vector<std::function<void()>> waiters;
};

QCoro::Task<> RemoteNode::dialRacer(std::shared_ptr<TailnetNodeHandle> handle, QString network, QString address, QString peerAddress,
                                    FirstOutcome<DialResult> outcome, std::shared_ptr<DialCount> count)
{
    std::shared_ptr<RemoteConnection> connection;
    std::exception_ptr error;
    try {
        connection = co_await handle->dial(network, address, peerAddress);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard guard(count->lock);
        --count->count;
    }
    if (connection) {
        if (!outcome.resolve({DialOutcome::connected, connection, nullptr})) connection->close();
    } else {
        outcome.resolve({DialOutcome::failed, nullptr, error});
    }
}

QCoro::Task<> RemoteNode::dialDeadline(std::chrono::steady_clock::time_point deadline, FirstOutcome<DialResult> outcome, platform::Cancellation timer)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    try {
        co_await platform::sleepFor(std::max(left, std::chrono::milliseconds(0)), timer);
    } catch (...) {
        // Cancelled: the outcome is decided already.
    }
    outcome.resolve({DialOutcome::timedOut, nullptr, nullptr});
}

QCoro::Task<std::shared_ptr<RemoteConnection>> RemoteNode::connectHere(RemotePeer peer, quint16 port, bool udp, std::chrono::milliseconds timeout,
                                                                       platform::Cancellation caller)
{
    const std::shared_ptr<TailnetNodeHandle> handle = runningHandleHere();
    const QStringList candidates = peer.addresses();
    if (candidates.isEmpty()) throw RemoteError::tailnet(QStringLiteral("dial"), EHOSTUNREACH);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (qsizetype index = 0; index < candidates.size(); ++index) {
        caller.check();
        {
            std::unique_lock guard(m_runningDials->lock);
            if (m_runningDials->count >= dialLimit) {
                guard.unlock();
                remoteLog().warning(QStringLiteral("Refused a dial to a peer on port %1: %2 dials are still running in the engine").arg(port).arg(dialLimit));
                throw RemoteError::tailnet(QStringLiteral("dial"), EAGAIN);
            }
            ++m_runningDials->count;
        }
        const QString target = addressText(normalizedAddress(candidates[index]), port);
        const FirstOutcome<DialResult> outcome;
        const platform::Cancellation timer;
        dialRacer(handle, udp ? QStringLiteral("udp") : QStringLiteral("tcp"), target, candidates[index], outcome, m_runningDials);
        dialDeadline(deadline, outcome, timer);
        const auto handler = caller.onCancel([outcome] { outcome.resolve({DialOutcome::cancelled, nullptr, nullptr}); });
        const DialResult result = co_await outcome.value();
        caller.removeHandler(handler);
        timer.cancel();
        std::exception_ptr error;
        switch (result.value) {
        case DialOutcome::connected: co_return std::shared_ptr<RemoteConnection>(result.connection);
        case DialOutcome::failed: error = result.error; break;
        case DialOutcome::timedOut: error = std::make_exception_ptr(RemoteError::tailnet(QStringLiteral("dial"), ETIMEDOUT)); break;
        case DialOutcome::cancelled: throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        }
        if (isCancellationError(error)) std::rethrow_exception(error);
        remoteLog().warning(QStringLiteral("Dial to a peer on port %1 failed: ").arg(port) + safeLogDescription(error));
        // A timed-out dial is the deadline itself (a timer may fire a little before the clock reads it).
        const bool pastDeadline = result.value == DialOutcome::timedOut || std::chrono::steady_clock::now() >= deadline;
        if (pastDeadline || index + 1 == candidates.size()) std::rethrow_exception(error);
    }
    throw RemoteError::tailnet(QStringLiteral("dial"), EHOSTUNREACH);
}

QCoro::Task<> RemoteNode::listenerClosedBody(std::weak_ptr<RemoteNode> weak, QUuid id)
{
    if (const auto node = weak.lock()) node->m_listeners.erase(id);
    co_return;
}

QCoro::Task<std::shared_ptr<RemoteListener>> RemoteNode::listenHere(quint16 port)
{
    const std::shared_ptr<TailnetNodeHandle> handle = runningHandleHere();
    const std::uint64_t generation = m_generation;
    const QUuid id = QUuid::createUuid();
    const std::shared_ptr<TailnetListenerHandle> engineListener = co_await handle->listen(QStringLiteral("tcp"), port);
    auto listener = std::make_shared<RemoteListener>(port, engineListener, [weak = weak_from_this(), id] {
        remoteActorThread().post([weak, id] { listenerClosedBody(weak, id); });
    });
    if (isCurrent(generation)) {
        m_listeners[id] = listener;
        co_return listener;
    }
    listener->close();
    throw RemoteError(RemoteError::Case::nodeNotRunning);
}

std::shared_ptr<RemoteBridge> RemoteNode::liveBridge(quint16 port, quint16 localPort) const
{
    const auto found = m_bridges.find(port);
    if (found == m_bridges.end() || found->second->localPort() != localPort || !found->second->isAccepting()) return nullptr;
    return found->second;
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::bridgeHere(quint16 port, quint16 localPort)
{
    // The wish is kept first, so the next session bridges the port even when this call fails.
    m_bridgeWishes[port] = localPort;
    if (auto live = liveBridge(port, localPort)) co_return live;
    if (const auto found = m_bridges.find(port); found != m_bridges.end()) {
        const auto stale = found->second;
        m_bridges.erase(found);
        stale->stop();
    }
    const std::shared_ptr<TailnetNodeHandle> handle = runningHandleHere();
    co_return co_await ensureBridge(port, localPort, handle);
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::awaitBridge(std::shared_ptr<BridgeWait> wait)
{
    if (!wait->done) {
        const FirstOutcome<bool> finished;
        wait->waiters.push_back([finished] { finished.resolve(true); });
        co_await finished.value();
    }
    if (wait->error) std::rethrow_exception(wait->error);
    co_return std::shared_ptr<RemoteBridge>(wait->bridge);
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::ensureBridge(quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle)
{
    const std::uint64_t generation = m_generation;
    const auto wish = m_bridgeWishes.find(port);
    if (wish == m_bridgeWishes.end() || wish->second != localPort || !isCurrent(generation)) throw RemoteError(RemoteError::Case::nodeNotRunning);
    if (auto live = liveBridge(port, localPort)) co_return live;
    if (const auto request = m_bridgeRequests.find(port); request != m_bridgeRequests.end() && request->second.local == localPort) {
        ++request->second.joined;
        co_return co_await awaitBridge(request->second.task);
    }
    const QUuid id = QUuid::createUuid();
    const auto wait = std::make_shared<BridgeWait>();
    m_bridgeRequests[port] = BridgeRequest{id, localPort, wait, 0};
    bridgeRequestBody(shared_from_this(), port, localPort, handle, generation, id, wait);
    co_return co_await awaitBridge(wait);
}

QCoro::Task<> RemoteNode::bridgeRequestBody(std::shared_ptr<RemoteNode> node, quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle,
                                            std::uint64_t generation, QUuid id, std::shared_ptr<BridgeWait> wait)
{
    try {
        wait->bridge = co_await node->openBridge(port, localPort, handle, generation, id);
    } catch (...) {
        wait->error = std::current_exception();
    }
    wait->done = true;
    for (const auto &waiter : std::exchange(wait->waiters, {})) waiter();
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::openBridge(quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle,
                                                                  std::uint64_t generation, QUuid id)
{
    std::shared_ptr<TailnetListenerHandle> engineListener;
    std::exception_ptr error;
    try {
        engineListener = co_await handle->listen(QStringLiteral("tcp"), port);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        finishRequest(port, id);
        std::rethrow_exception(error);
    }
    auto listener = std::make_shared<RemoteListener>(port, engineListener);
    const auto wish = m_bridgeWishes.find(port);
    const auto request = m_bridgeRequests.find(port);
    if (!isCurrent(generation) || wish == m_bridgeWishes.end() || wish->second != localPort || request == m_bridgeRequests.end() ||
        request->second.id != id) {
        listener->close();
        finishRequest(port, id);
        throw RemoteError(RemoteError::Case::nodeNotRunning);
    }
    auto bridge = RemoteBridge::make(port, localPort, listener, [weak = weak_from_this(), generation] { return bridgeExitBody(weak, generation); });
    m_bridges[port] = bridge;
    bridge->start();
    finishRequest(port, id);
    co_return bridge;
}

QCoro::Task<> RemoteNode::bridgeExitBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation)
{
    remoteActorThread().post([weak, generation] {
        if (const auto node = weak.lock()) node->yieldEvent({SupervisorEvent::BridgeExited{generation}});
    });
    co_return;
}

void RemoteNode::finishRequest(quint16 port, const QUuid &id)
{
    const auto found = m_bridgeRequests.find(port);
    if (found == m_bridgeRequests.end() || found->second.id != id) return;
    m_lastJoined[port] = found->second.joined;
    m_bridgeRequests.erase(found);
}

void RemoteNode::unbridgeHere(quint16 port)
{
    m_bridgeWishes.erase(port);
    m_bridgeRequests.erase(port);
    if (const auto found = m_bridges.find(port); found != m_bridges.end()) {
        const auto bridge = found->second;
        m_bridges.erase(found);
        bridge->stop();
    }
}

QCoro::Task<RemoteProxyConfiguration> RemoteNode::proxyConfigurationHere()
{
    const std::shared_ptr<TailnetNodeHandle> handle = runningHandleHere();
    const TailnetLoopback loopback = co_await handle->loopback();
    if (loopback.port == 0) throw RemoteError::tailnet(QStringLiteral("loopback"), EINVAL);
    co_return RemoteProxyConfiguration{loopback.host, loopback.port, QString::fromLatin1(RemoteProxyConfiguration::userName), loopback.proxyCredential};
}

} // namespace tavrin
