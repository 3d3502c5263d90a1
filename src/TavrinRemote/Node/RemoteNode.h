#pragma once
// The actor that keeps this device's tailnet node of one realm alive: it joins (or resumes a saved node),
// starts it in the engine, waits until it is up, bridges the wanted ports, follows its events and polls,
// and backs off or repairs its identity when a session ends. Every field lives on the "remote" thread;
// each public operation hops there and back, so callers on any thread with an event loop may use it.
#include "Platform/AsyncStream.h"
#include "Platform/Cancellation.h"
#include "TavrinRemote/Node/RemoteDiagnostics.h"
#include "TavrinRemote/Node/RemoteNodeState.h"
#include "TavrinRemote/Node/RemoteSessionEnd.h"
#include "TavrinRemote/Node/RemoteStorage.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/RemoteBridge.h"
#include "TavrinRemote/RemoteHandshake.h"
#include "TavrinRemote/TailnetEngine.h"

#include <QtCore/QUuid>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tavrin {

// A SOCKS 5 endpoint through which clients reach peers; made for HTTP clients, none uses it yet.
struct RemoteProxyConfiguration {
    // The user name the engine's loopback proxy expects.
    static constexpr const char *userName = "loopnet";
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    bool operator==(const RemoteProxyConfiguration &) const = default;
};

// Keeps a handle that must never be closed (its engine panicked or its close hung) for the process's life.
void abandonNodeHandle(std::shared_ptr<TailnetNodeHandle> handle);

class RemoteNode : public std::enable_shared_from_this<RemoteNode> {
public:
    // The supervisor's waits between sessions (backoff and refused repairs); tests record them.
    using Sleep = std::function<QCoro::Task<>(std::chrono::nanoseconds, platform::Cancellation)>;
    using Addresses = TailnetNodeHandle::Addresses;

    struct NodeContext {
        std::shared_ptr<const RemoteAPI> api;
        std::shared_ptr<TailnetEngine> engine;
        RemoteStorage storage;
        QString deviceID;
        std::optional<QString> deviceKeyDigest;
        std::optional<QString> appRef;
        RemoteSupervisorPolicy policy = RemoteSupervisorPolicy::standard();
        RemoteTiming timing = RemoteTiming::system();
        Sleep sleep; // none: a timer on the remote thread
        // The wait between a network-path change and its event; none: a timer on the remote thread.
        Sleep settle;
    };

    // Counters a caller may read for display and tests.
    struct Counters {
        int attempt = 0;
        int consecutiveUpTimeouts = 0;
        int unhealthyPolls = 0;
        int healthyPolls = 0;
        int pollFailures = 0;
        std::uint64_t generation = 0;
        bool hasPendingKey = false;
        bool needsJoin = false;
        bool running = false;
        int runningDials = 0;
        int eventsHandled = 0; // events classified, all sessions
        int staleEvents = 0;   // events of an older session, dropped
        bool operator==(const Counters &) const = default;
    };

    static constexpr std::size_t transitionLimit = 32;
    static constexpr std::size_t eventBuffer = 256;
    static constexpr int dialLimit = 16;
    static constexpr std::chrono::seconds identityMargin{300};
    static constexpr std::chrono::seconds registrationMargin{60};

    static std::shared_ptr<RemoteNode> make(std::optional<RemoteRealmID> realm, NodeContext context);
    ~RemoteNode();
    RemoteNode(const RemoteNode &) = delete;
    RemoteNode &operator=(const RemoteNode &) = delete;

    // Handles whose engine panicked or whose close hung: kept, never closed, for the process's life.
    static std::vector<std::shared_ptr<TailnetNodeHandle>> abandonedNodeHandles();

    const std::optional<RemoteRealmID> &requestedRealm() const { return m_requestedRealm; }

    QCoro::Task<StateBroadcaster<RemoteNodeState>::Subscription> stateStream();
    QCoro::Task<RemoteNodeState> state();
    QCoro::Task<std::optional<RemoteRealmID>> realm();
    QCoro::Task<> publish(RemoteNodeState state);
    QCoro::Task<Addresses> waitUntilUp(std::chrono::milliseconds timeout);
    QCoro::Task<> start(bool paused = false);
    QCoro::Task<> stop();
    QCoro::Task<> halt();
    QCoro::Task<> pause();
    QCoro::Task<> resume();
    QCoro::Task<bool> isPaused();
    QCoro::Task<> wake();
    QCoro::Task<> pathChanged(bool satisfied);
    // Set by the owner when it gives the node up; never cleared.
    QCoro::Task<> retire();
    // Ends every subscriber's state stream; later subscriptions end at once. For an owner that dropped it.
    QCoro::Task<> finishStates();
    QCoro::Task<RemoteRealmID> currentRealm();
    QCoro::Task<QList<RemotePeer>> peers();
    QCoro::Task<std::shared_ptr<TailnetNodeHandle>> runningHandle();
    // `cancellation`, by default the calling task's own, ends the connect; a later connection is closed.
    QCoro::Task<std::shared_ptr<RemoteConnection>> connect(RemotePeer peer, quint16 port, bool udp, std::chrono::milliseconds timeout,
                                                           std::optional<platform::Cancellation> cancellation = std::nullopt);
    QCoro::Task<std::shared_ptr<RemoteListener>> listen(quint16 port);
    QCoro::Task<std::shared_ptr<RemoteBridge>> bridge(quint16 port, quint16 localPort);
    QCoro::Task<> unbridge(quint16 port);
    QCoro::Task<std::shared_ptr<RemoteBridge>> activeBridge(quint16 port);
    QCoro::Task<RemoteProxyConfiguration> proxyConfiguration();
    // Kept until 300 s or less are left before its expiry at `now`. It names `handshakeKey()`.
    QCoro::Task<RemoteIdentity> identityToken(RemoteInstant now);
    // The key this node proves its identity token with; it lives as long as the node, in memory only.
    const std::shared_ptr<const RemoteHandshakeKey> &handshakeKey() const { return m_handshakeKey; }
    QCoro::Task<RemoteDiagnostics> diagnostics();
    QCoro::Task<std::optional<QString>> refusedSessionDigest();
    QCoro::Task<Counters> counters();
    // How many callers joined the last finished bridge request of a port.
    QCoro::Task<std::optional<int>> lastRequestJoined(quint16 port);

private:
    struct PendingKey {
        RemoteStorage::NodeRecord record;
        QString authKey;
        RemoteInstant expiresAt;
    };
    struct BridgeWait;
    struct BridgeRequest {
        QUuid id;
        quint16 local = 0;
        std::shared_ptr<BridgeWait> task;
        int joined = 0;
    };
    enum class UpResult { failed, ok, timedOut, interrupted };
    struct UpOutcome {
        UpResult value = UpResult::ok;
        QString message;
    };
    enum class DialOutcome { connected, failed, timedOut, cancelled };
    struct DialResult {
        DialOutcome value = DialOutcome::failed;
        std::shared_ptr<RemoteConnection> connection;
        std::exception_ptr error;
    };

    RemoteNode(std::optional<RemoteRealmID> realm, NodeContext context);

    template <typename T, typename Body>
    QCoro::Task<T> inActor(Body body);

    // On the actor: the node's own operations.
    void publishHere(const RemoteNodeState &state);
    QCoro::Task<Addresses> waitUntilUpHere(std::chrono::milliseconds timeout);
    void startHere(bool paused);
    QCoro::Task<> haltHere();
    QCoro::Task<> stopHere();
    void pauseHere();
    void resumeHere();
    void wakeHere();
    void pathChangedHere(bool satisfied);
    std::optional<QString> savedDefaultRealm() const;
    RemoteRealmID currentRealmHere() const;
    std::shared_ptr<TailnetNodeHandle> runningHandleHere() const;
    bool isCurrent(std::uint64_t generation) const;
    QCoro::Task<RemoteIdentity> identityTokenHere(RemoteInstant now);
    RemoteDiagnostics diagnosticsHere() const;
    void yieldEvent(SupervisorEvent event) const;
    void removeSubscriber(const QUuid &id);

    // Dials, listeners and bridges.
    QCoro::Task<std::shared_ptr<RemoteConnection>> connectHere(RemotePeer peer, quint16 port, bool udp, std::chrono::milliseconds timeout,
                                                               platform::Cancellation caller);
    QCoro::Task<std::shared_ptr<RemoteListener>> listenHere(quint16 port);
    QCoro::Task<std::shared_ptr<RemoteBridge>> bridgeHere(quint16 port, quint16 localPort);
    QCoro::Task<std::shared_ptr<RemoteBridge>> ensureBridge(quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle);
    QCoro::Task<std::shared_ptr<RemoteBridge>> openBridge(quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle,
                                                          std::uint64_t generation, QUuid id);
    static QCoro::Task<> bridgeRequestBody(std::shared_ptr<RemoteNode> node, quint16 port, quint16 localPort, std::shared_ptr<TailnetNodeHandle> handle,
                                           std::uint64_t generation, QUuid id, std::shared_ptr<BridgeWait> wait);
    static QCoro::Task<std::shared_ptr<RemoteBridge>> awaitBridge(std::shared_ptr<BridgeWait> wait);
    struct DialCount;
    static QCoro::Task<> dialRacer(std::shared_ptr<TailnetNodeHandle> handle, QString network, QString address, QString peerAddress,
                                   FirstOutcome<DialResult> outcome, std::shared_ptr<DialCount> count);
    static QCoro::Task<> dialDeadline(std::chrono::steady_clock::time_point deadline, FirstOutcome<DialResult> outcome, platform::Cancellation timer);
    void finishRequest(quint16 port, const QUuid &id);
    void unbridgeHere(quint16 port);
    std::shared_ptr<RemoteBridge> liveBridge(quint16 port, quint16 localPort) const;
    QCoro::Task<RemoteProxyConfiguration> proxyConfigurationHere();

    // The supervisor.
    QCoro::Task<> runLoop();
    QCoro::Task<SessionEnd> runSession(std::uint64_t generation);
    QCoro::Task<SessionEnd> startNode(std::uint64_t generation, RemoteStorage::NodeRecord record, std::optional<QString> authKey);
    QCoro::Task<UpOutcome> awaitUp(std::shared_ptr<TailnetNodeHandle> handle);
    void startPolling(std::uint64_t generation);
    QCoro::Task<SessionEnd> closeNode(std::shared_ptr<TailnetNodeHandle> handle, SessionEnd ending);
    QCoro::Task<> backoff(QString reason);
    QCoro::Task<bool> repair(QString message);
    QCoro::Task<> sleepUnlessPaused(std::chrono::nanoseconds duration);
    void parkWhilePaused(std::function<void()> resume);

    // Classification.
    std::optional<SessionEnd> classify(const SupervisorEvent &event);
    QCoro::Task<> pollStatus(std::uint64_t generation);
    void pollNow();

    // Detached bodies that hold the node weakly.
    static QCoro::Task<> runTaskBody(std::weak_ptr<RemoteNode> weak);
    static QCoro::Task<> pathTaskBody(std::weak_ptr<RemoteNode> weak, std::chrono::milliseconds settle, Sleep sleep, std::uint64_t generation,
                                      bool satisfied, platform::Cancellation cancellation);
    static QCoro::Task<> pollTaskBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation, platform::Cancellation cancellation);
    static QCoro::Task<> immediatePollBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation);
    static QCoro::Task<> forwardTaskBody(std::weak_ptr<RemoteNode> weak, platform::AsyncStream<TailnetEngineEvent> events, std::uint64_t generation,
                                         platform::Cancellation cancellation);
    static QCoro::Task<> upRacer(std::shared_ptr<TailnetNodeHandle> handle, FirstOutcome<UpOutcome> outcome);
    static QCoro::Task<> upDeadline(std::chrono::milliseconds duration, FirstOutcome<UpOutcome> outcome, platform::Cancellation cancellation);
    static QCoro::Task<> upStatusPoller(std::shared_ptr<TailnetNodeHandle> handle, std::chrono::milliseconds interval, FirstOutcome<UpOutcome> outcome,
                                        platform::Cancellation cancellation);
    static QCoro::Task<> closeRacer(std::shared_ptr<TailnetNodeHandle> handle, FirstOutcome<bool> closed);
    static QCoro::Task<> removeSubscriberBody(std::weak_ptr<RemoteNode> weak, QUuid id);
    static QCoro::Task<> bridgeExitBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation);
    static QCoro::Task<> listenerClosedBody(std::weak_ptr<RemoteNode> weak, QUuid id);

    const std::optional<RemoteRealmID> m_requestedRealm;
    const NodeContext m_context;
    StateBroadcaster<RemoteNodeState> m_states{RemoteNodeState::idle()};
    QList<RemoteDiagnostics::Transition> m_transitions;
    std::optional<QString> m_lastError;
    std::optional<QString> m_refusedSessionDigest;
    bool m_retired = false;
    std::optional<platform::Cancellation> m_runTask;
    std::vector<std::function<void()>> m_runEndWaiters;
    std::optional<platform::Cancellation> m_backoffTask;
    std::function<void()> m_interruptStart;
    std::optional<platform::AsyncStream<SupervisorEvent>> m_events;
    std::uint64_t m_generation = 0;
    bool m_paused = false;
    std::vector<std::function<void()>> m_resumeWaiters;
    std::optional<RemoteRealmID> m_resolvedRealm;
    bool m_needsJoin = false;
    std::optional<PendingKey> m_pendingKey;
    bool m_repairing = false;
    int m_attempt = 0;
    int m_consecutiveUpTimeouts = 0;
    int m_unhealthyPolls = 0;
    int m_healthyPolls = 0;
    int m_pollFailures = 0;
    int m_eventsHandled = 0;
    int m_staleEvents = 0;
    std::optional<RemoteInstant> m_healthySince;
    Addresses m_addresses;
    std::optional<TailnetStatus> m_lastStatus;
    std::shared_ptr<TailnetNodeHandle> m_handle;
    std::optional<platform::Cancellation> m_pollTask;
    std::optional<platform::Cancellation> m_forwardTask;
    std::map<QUuid, std::shared_ptr<RemoteListener>> m_listeners;
    std::map<quint16, quint16> m_bridgeWishes;
    std::map<quint16, std::shared_ptr<RemoteBridge>> m_bridges;
    std::map<quint16, BridgeRequest> m_bridgeRequests;
    std::map<quint16, int> m_lastJoined;
    std::optional<platform::Cancellation> m_pathTask;
    std::optional<RemoteIdentity> m_identityCache;
    const std::shared_ptr<const RemoteHandshakeKey> m_handshakeKey = std::make_shared<const RemoteHandshakeKey>();
    // Engine dials in flight; changed by dial tasks under its own lock.
    struct DialCount {
        std::mutex lock;
        int count = 0;
    };
    const std::shared_ptr<DialCount> m_runningDials = std::make_shared<DialCount>();
};

} // namespace tavrin
