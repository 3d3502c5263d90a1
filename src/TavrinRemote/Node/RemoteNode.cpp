#include "TavrinRemote/Node/RemoteNode.h"

#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/RemoteError.h"

namespace tavrin {

namespace {

struct AbandonedHandles {
    std::mutex lock;
    std::vector<std::shared_ptr<TailnetNodeHandle>> handles;
};

AbandonedHandles &abandonedHandleList()
{
    static AbandonedHandles *list = new AbandonedHandles; // lives as long as the process
    return *list;
}

template <typename T>
QCoro::Task<T> nodeReady(T value)
{
    co_return value;
}

QCoro::Task<> nodeDone()
{
    co_return;
}

// Cancels `target` once `duration` passed, unless `timer` is cancelled first.
QCoro::Task<> nodeCancelAfter(std::chrono::milliseconds duration, platform::Cancellation timer, platform::Cancellation target)
{
    try {
        co_await platform::sleepFor(duration, timer);
    } catch (...) {
        co_return;
    }
    target.cancel();
}

} // namespace

void abandonNodeHandle(std::shared_ptr<TailnetNodeHandle> handle)
{
    std::lock_guard guard(abandonedHandleList().lock);
    abandonedHandleList().handles.push_back(std::move(handle));
}

std::vector<std::shared_ptr<TailnetNodeHandle>> RemoteNode::abandonedNodeHandles()
{
    std::lock_guard guard(abandonedHandleList().lock);
    return abandonedHandleList().handles;
}

std::shared_ptr<RemoteNode> RemoteNode::make(std::optional<RemoteRealmID> realm, NodeContext context)
{
    return std::shared_ptr<RemoteNode>(new RemoteNode(std::move(realm), std::move(context)));
}

RemoteNode::RemoteNode(std::optional<RemoteRealmID> realm, NodeContext context) : m_requestedRealm(std::move(realm)), m_context(std::move(context))
{
    m_resolvedRealm = m_requestedRealm;
    if (!m_resolvedRealm) {
        if (const auto saved = savedDefaultRealm()) m_resolvedRealm = RemoteRealmID(*saved);
    }
}

RemoteNode::~RemoteNode() = default;

template <typename T, typename Body>
QCoro::Task<T> RemoteNode::inActor(Body body)
{
    return onRemoteActor<T>(std::function<QCoro::Task<T>()>(std::move(body)));
}

// ---- Public operations: each hops onto the remote thread.

QCoro::Task<StateBroadcaster<RemoteNodeState>::Subscription> RemoteNode::stateStream()
{
    using Subscription = StateBroadcaster<RemoteNodeState>::Subscription;
    return inActor<Subscription>([self = shared_from_this()] {
        std::weak_ptr<RemoteNode> weak = self;
        return nodeReady(self->m_states.subscribe([weak](QUuid id) { remoteActorThread().post([weak, id] { removeSubscriberBody(weak, id); }); }));
    });
}

QCoro::Task<RemoteNodeState> RemoteNode::state()
{
    return inActor<RemoteNodeState>([self = shared_from_this()] { return nodeReady(self->m_states.current()); });
}

QCoro::Task<std::optional<RemoteRealmID>> RemoteNode::realm()
{
    return inActor<std::optional<RemoteRealmID>>([self = shared_from_this()] { return nodeReady(self->m_resolvedRealm); });
}

QCoro::Task<> RemoteNode::publish(RemoteNodeState state)
{
    return inActor<void>([self = shared_from_this(), state] {
        self->publishHere(state);
        return nodeDone();
    });
}

QCoro::Task<RemoteNode::Addresses> RemoteNode::waitUntilUp(std::chrono::milliseconds timeout)
{
    return inActor<Addresses>([self = shared_from_this(), timeout] { return self->waitUntilUpHere(timeout); });
}

QCoro::Task<> RemoteNode::start(bool paused)
{
    return inActor<void>([self = shared_from_this(), paused] {
        self->startHere(paused);
        return nodeDone();
    });
}

QCoro::Task<> RemoteNode::stop()
{
    return inActor<void>([self = shared_from_this()] { return self->stopHere(); });
}

QCoro::Task<> RemoteNode::halt()
{
    return inActor<void>([self = shared_from_this()] { return self->haltHere(); });
}

QCoro::Task<> RemoteNode::pause()
{
    return inActor<void>([self = shared_from_this()] {
        self->pauseHere();
        return nodeDone();
    });
}

QCoro::Task<> RemoteNode::resume()
{
    return inActor<void>([self = shared_from_this()] {
        self->resumeHere();
        return nodeDone();
    });
}

QCoro::Task<bool> RemoteNode::isPaused()
{
    return inActor<bool>([self = shared_from_this()] { return nodeReady(self->m_paused); });
}

QCoro::Task<> RemoteNode::wake()
{
    return inActor<void>([self = shared_from_this()] {
        self->wakeHere();
        return nodeDone();
    });
}

QCoro::Task<> RemoteNode::pathChanged(bool satisfied)
{
    return inActor<void>([self = shared_from_this(), satisfied] {
        self->pathChangedHere(satisfied);
        return nodeDone();
    });
}

QCoro::Task<> RemoteNode::retire()
{
    return inActor<void>([self = shared_from_this()] {
        self->m_retired = true;
        return nodeDone();
    });
}

QCoro::Task<> RemoteNode::finishStates()
{
    return inActor<void>([self = shared_from_this()] {
        self->m_states.finish();
        return nodeDone();
    });
}

QCoro::Task<RemoteRealmID> RemoteNode::currentRealm()
{
    return inActor<RemoteRealmID>([self = shared_from_this()] { return nodeReady(self->currentRealmHere()); });
}

QCoro::Task<QList<RemotePeer>> RemoteNode::peers()
{
    return inActor<QList<RemotePeer>>([self = shared_from_this()] { return self->m_context.api->peers(self->currentRealmHere()); });
}

QCoro::Task<std::shared_ptr<TailnetNodeHandle>> RemoteNode::runningHandle()
{
    return inActor<std::shared_ptr<TailnetNodeHandle>>([self = shared_from_this()] { return nodeReady(self->runningHandleHere()); });
}

QCoro::Task<std::shared_ptr<RemoteConnection>> RemoteNode::connect(RemotePeer peer, quint16 port, bool udp, std::chrono::milliseconds timeout,
                                                                   std::optional<platform::Cancellation> cancellation)
{
    const platform::Cancellation caller = platform::TaskContext::cancellationOr(std::move(cancellation)).value_or(platform::Cancellation());
    return inActor<std::shared_ptr<RemoteConnection>>(
        [self = shared_from_this(), peer, port, udp, timeout, caller] { return self->connectHere(peer, port, udp, timeout, caller); });
}

QCoro::Task<std::shared_ptr<RemoteListener>> RemoteNode::listen(quint16 port)
{
    return inActor<std::shared_ptr<RemoteListener>>([self = shared_from_this(), port] { return self->listenHere(port); });
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::bridge(quint16 port, quint16 localPort)
{
    return inActor<std::shared_ptr<RemoteBridge>>([self = shared_from_this(), port, localPort] { return self->bridgeHere(port, localPort); });
}

QCoro::Task<> RemoteNode::unbridge(quint16 port)
{
    return inActor<void>([self = shared_from_this(), port] {
        self->unbridgeHere(port);
        return nodeDone();
    });
}

QCoro::Task<std::shared_ptr<RemoteBridge>> RemoteNode::activeBridge(quint16 port)
{
    return inActor<std::shared_ptr<RemoteBridge>>([self = shared_from_this(), port] {
        const auto found = self->m_bridges.find(port);
        return nodeReady(found == self->m_bridges.end() ? std::shared_ptr<RemoteBridge>() : found->second);
    });
}

QCoro::Task<RemoteProxyConfiguration> RemoteNode::proxyConfiguration()
{
    return inActor<RemoteProxyConfiguration>([self = shared_from_this()] { return self->proxyConfigurationHere(); });
}

QCoro::Task<RemoteIdentity> RemoteNode::identityToken(RemoteInstant now)
{
    return inActor<RemoteIdentity>([self = shared_from_this(), now] { return self->identityTokenHere(now); });
}

QCoro::Task<RemoteDiagnostics> RemoteNode::diagnostics()
{
    return inActor<RemoteDiagnostics>([self = shared_from_this()] { return nodeReady(self->diagnosticsHere()); });
}

QCoro::Task<std::optional<QString>> RemoteNode::refusedSessionDigest()
{
    return inActor<std::optional<QString>>([self = shared_from_this()] { return nodeReady(self->m_refusedSessionDigest); });
}

QCoro::Task<RemoteNode::Counters> RemoteNode::counters()
{
    return inActor<Counters>([self = shared_from_this()] {
        int dials = 0;
        {
            std::lock_guard guard(self->m_runningDials->lock);
            dials = self->m_runningDials->count;
        }
        return nodeReady(Counters{self->m_attempt, self->m_consecutiveUpTimeouts, self->m_unhealthyPolls, self->m_healthyPolls, self->m_pollFailures,
                                  self->m_generation, self->m_pendingKey.has_value(), self->m_needsJoin, self->m_runTask.has_value(), dials, self->m_eventsHandled, self->m_staleEvents});
    });
}

QCoro::Task<std::optional<int>> RemoteNode::lastRequestJoined(quint16 port)
{
    return inActor<std::optional<int>>([self = shared_from_this(), port] {
        const auto found = self->m_lastJoined.find(port);
        return nodeReady(found == self->m_lastJoined.end() ? std::optional<int>() : std::optional<int>(found->second));
    });
}

// ---- On the actor.

void RemoteNode::publishHere(const RemoteNodeState &state)
{
    if (!m_states.send(state)) return;
    const QString label = state.transitionText();
    remoteLog().notice(QStringLiteral("Node ") + (m_resolvedRealm ? m_resolvedRealm->rawValue : QStringLiteral("the account realm")) + QStringLiteral(" is ") +
                       label);
    m_transitions.append({m_context.timing.now(), label});
    while (std::size_t(m_transitions.size()) > transitionLimit) m_transitions.removeFirst();
}

QCoro::Task<> RemoteNode::removeSubscriberBody(std::weak_ptr<RemoteNode> weak, QUuid id)
{
    if (const auto node = weak.lock()) node->removeSubscriber(id);
    co_return;
}

void RemoteNode::removeSubscriber(const QUuid &id)
{
    m_states.removeSubscriber(id);
}

QCoro::Task<RemoteNode::Addresses> RemoteNode::waitUntilUpHere(std::chrono::milliseconds timeout)
{
    auto subscription = m_states.subscribe([weak = weak_from_this()](QUuid id) {
        remoteActorThread().post([weak, id] { removeSubscriberBody(weak, id); });
    });
    const platform::Cancellation watch;
    const platform::Cancellation timer;
    nodeCancelAfter(timeout, timer, watch);
    std::exception_ptr error;
    Addresses found;
    try {
        while (true) {
            const std::optional<RemoteNodeState> next = co_await subscription.stream.next(watch);
            if (!next) throw RemoteError(RemoteError::Case::nodeNotRunning);
            if (next->isUp()) {
                found = {next->ipv4(), next->ipv6()};
                break;
            }
            if (next->isTerminal()) throw RemoteError(RemoteError::Case::nodeTerminal);
            if (next->kind() == RemoteNodeState::Case::failed) throw RemoteError(RemoteError::Case::nodeNotRunning);
        }
    } catch (const RemoteError &) {
        error = std::current_exception();
    } catch (...) {
        // The timer ran out.
        error = std::make_exception_ptr(RemoteError(RemoteError::Case::nodeNotRunning));
    }
    timer.cancel();
    subscription.cancel();
    if (error) std::rethrow_exception(error);
    co_return found;
}

void RemoteNode::startHere(bool paused)
{
    if (m_states.current().isTerminal()) throw RemoteError(RemoteError::Case::nodeTerminal);
    if (m_retired) throw RemoteError(RemoteError::Case::nodeNotRunning);
    if (m_runTask) return;
    m_paused = paused;
    m_events.emplace(eventBuffer);
    m_runTask = platform::Cancellation();
    // Runs as its own task, after this operation returned.
    remoteActorThread().post([weak = weak_from_this()] { runTaskBody(weak); });
}

QCoro::Task<> RemoteNode::runTaskBody(std::weak_ptr<RemoteNode> weak)
{
    const auto node = weak.lock();
    if (!node) co_return;
    try {
        co_await node->runLoop();
    } catch (...) {
        remoteLog().error(QStringLiteral("The node's supervisor stopped on an error"), std::current_exception());
    }
    node->m_runTask.reset();
    node->m_interruptStart = nullptr;
    for (const auto &waiter : std::exchange(node->m_runEndWaiters, {})) waiter();
}

QCoro::Task<> RemoteNode::haltHere()
{
    if (!m_runTask) co_return;
    yieldEvent({SupervisorEvent::Stop{}});
    if (m_interruptStart) m_interruptStart();
    if (m_backoffTask) m_backoffTask->cancel();
    m_runTask->cancel();
    for (const auto &waiter : std::exchange(m_resumeWaiters, {})) waiter();
    FirstOutcome<bool> ended;
    m_runEndWaiters.push_back([ended] { ended.resolve(true); });
    co_await ended.value();
}

QCoro::Task<> RemoteNode::stopHere()
{
    co_await haltHere();
    for (const auto &[port, bridge] : std::exchange(m_bridges, {})) bridge->stop();
    m_bridgeWishes.clear();
}

void RemoteNode::pauseHere()
{
    if (!m_runTask || m_paused) return;
    m_paused = true;
    yieldEvent({SupervisorEvent::Pause{}});
    if (m_interruptStart) m_interruptStart();
    if (m_backoffTask) m_backoffTask->cancel();
}

void RemoteNode::resumeHere()
{
    if (!m_paused) return;
    m_paused = false;
    for (const auto &waiter : std::exchange(m_resumeWaiters, {})) waiter();
}

void RemoteNode::yieldEvent(SupervisorEvent event) const
{
    if (m_events) m_events->yield(std::move(event));
}

void RemoteNode::wakeHere()
{
    yieldEvent({SupervisorEvent::Wake{m_generation}});
}

void RemoteNode::pathChangedHere(bool satisfied)
{
    if (m_pathTask) m_pathTask->cancel();
    const platform::Cancellation task;
    m_pathTask = task;
    pathTaskBody(weak_from_this(), m_context.policy.pathSettle, m_context.settle, m_generation, satisfied, task);
}

QCoro::Task<> RemoteNode::pathTaskBody(std::weak_ptr<RemoteNode> weak, std::chrono::milliseconds settle, Sleep sleep, std::uint64_t generation,
                                       bool satisfied, platform::Cancellation cancellation)
{
    try {
        if (sleep) {
            auto waiting = sleep(settle, cancellation);
            co_await waiting;
        } else {
            co_await platform::sleepFor(settle, cancellation);
        }
    } catch (...) {
        co_return;
    }
    if (cancellation.isCancelled()) co_return;
    if (const auto node = weak.lock()) node->yieldEvent({SupervisorEvent::Path{generation, satisfied}});
}

std::optional<QString> RemoteNode::savedDefaultRealm() const
{
    std::lock_guard lock(RemoteStorage::recordsLock());
    return m_context.storage.readRecords().defaultRealm;
}

RemoteRealmID RemoteNode::currentRealmHere() const
{
    if (m_resolvedRealm) return *m_resolvedRealm;
    if (m_requestedRealm) return *m_requestedRealm;
    if (const auto saved = savedDefaultRealm()) return RemoteRealmID(*saved);
    throw RemoteError(RemoteError::Case::nodeNotRunning);
}

std::shared_ptr<TailnetNodeHandle> RemoteNode::runningHandleHere() const
{
    const RemoteNodeState &state = m_states.current();
    if ((state.isUp() || state.kind() == RemoteNodeState::Case::degraded) && m_handle) return m_handle;
    if (state.isTerminal()) throw RemoteError(RemoteError::Case::nodeTerminal);
    throw RemoteError(RemoteError::Case::nodeNotRunning);
}

bool RemoteNode::isCurrent(std::uint64_t generation) const
{
    return generation == m_generation && m_handle && m_runTask && !m_runTask->isCancelled() && !m_paused;
}

QCoro::Task<RemoteIdentity> RemoteNode::identityTokenHere(RemoteInstant now)
{
    if (m_identityCache) {
        try {
            const RemoteIdentity::Claims cached = m_identityCache->claims();
            if (cached.expiresAt() > now + identityMargin && cached.key == m_handshakeKey->publicKey()) co_return RemoteIdentity(*m_identityCache);
        } catch (...) {
            // An undecodable token is fetched again.
        }
    }
    std::optional<RemoteRealmID> realm;
    try {
        realm = currentRealmHere();
    } catch (const RemoteError &) {
    }
    const QByteArray bytes = co_await m_context.api->identity(realm, m_handshakeKey->publicKey());
    const RemoteIdentity identity = RemoteIdentity::fromJson(bytes);
    m_identityCache = identity;
    co_return identity;
}

RemoteDiagnostics RemoteNode::diagnosticsHere() const
{
    RemoteDiagnostics snapshot;
    if (m_resolvedRealm) snapshot.realm = m_resolvedRealm->rawValue;
    snapshot.state = m_states.current().transitionText();
    snapshot.lastError = m_lastError;
    snapshot.transitions = m_transitions;
    if (m_lastStatus) {
        for (const TailnetStatus::Peer &peer : m_lastStatus->peers) snapshot.routes.append(RemoteDiagnostics::Route::fromPeer(peer));
    }
    if (m_resolvedRealm) {
        const RemoteInstant now = m_context.timing.now();
        std::lock_guard lock(RemoteStorage::recordsLock());
        snapshot.repairsToday = m_context.storage.repairsInLastDay(m_resolvedRealm->rawValue, now);
    }
    return snapshot;
}

} // namespace tavrin
