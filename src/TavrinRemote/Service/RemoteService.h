#pragma once
// The one object the application keeps for remote access. It binds remote access to this device, its
// key and the signed-in account, plans the realms to run, keeps one node per realm and reacts to their
// failures, and leaves and wipes. Its state lives on the "remote" thread; every change of what runs is
// one job of its lifecycle queue, so reconciles, shut-down, sign-out, admission and leave never overlap.
// Public operations may be called from any thread with an event loop.
#include "TavrinRemote/Node/RemoteNode.h"
#include "TavrinRemote/RemoteSystemEvents.h"
#include "TavrinRemote/Service/LifecycleQueue.h"
#include "TavrinRemote/Service/RemotePlan.h"
#include "TavrinRemote/Service/RemoteServiceState.h"

#include <QCoro/QCoroTask>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace tavrin {

class RemoteService : public std::enable_shared_from_this<RemoteService> {
public:
    struct Configuration {
        TavrinClient client;
        RemoteAuthentication authentication;
        QString deviceID;
        std::optional<QString> applicationID;
        // Passed to every node, clipped to 64.
        std::optional<QString> applicationReference;
        // Carries the signed requests under the device credential.
        std::shared_ptr<const TavrinTransport> transport;
        // None: the project's folder under the application's data folder.
        std::optional<RemoteStorage> storage;
        std::shared_ptr<TailnetEngine> engine;
        RemoteSupervisorPolicy policy = RemoteSupervisorPolicy::standard();
        RemoteTiming timing = RemoteTiming::system();
        // Whether to follow the machine's wake and network-path changes.
        bool systemEvents = false;
        // Tests: a source in place of the machine's, the nodes' waits between sessions and their waits
        // after a network-path change.
        std::shared_ptr<RemoteSystemEventSource> eventSource;
        RemoteNode::Sleep nodeSleep;
        RemoteNode::Sleep nodeSettle;
    };

    static constexpr int applicationReferenceLimit = 64;
    static constexpr std::chrono::seconds keysLifetime{3600};

    static std::shared_ptr<RemoteService> make(Configuration configuration);
    ~RemoteService();
    RemoteService(const RemoteService &) = delete;
    RemoteService &operator=(const RemoteService &) = delete;

    RemoteAuthenticationKind authenticationKind() const;
    const RemoteNode::NodeContext &context() const { return m_context; }

    // A new stream that first yields the current state, then every change (the newest 32 kept).
    QCoro::Task<StateBroadcaster<RemoteServiceState>::Subscription> stateUpdates();
    QCoro::Task<RemoteServiceState> state();
    QCoro::Task<std::optional<RemoteAccount>> account();

    // Never waits: queues a reconcile with the account.
    void update(RemoteAccount account);
    // The state once every queued job has run.
    QCoro::Task<RemoteServiceState> settledState();
    // Returns after every job queued before it and the shut-down have run.
    QCoro::Task<> shutDown();
    QCoro::Task<> signOut();
    // Plans again for the account last taken up, even when it has not changed (a retry).
    QCoro::Task<> refresh();
    // Device credential only; throws `sessionRequired` under a session.
    QCoro::Task<> adoptSponsorship(QString credentialID, RemoteRealmID realm);
    QCoro::Task<> leave(RemoteRealmID realm);
    // A named body run as one job; the body runs on the remote thread with the service.
    QCoro::Task<> runAndWait(QString name, std::function<QCoro::Task<>(RemoteService &)> body);

    // Nodes outside jobs: the account realm's node, made by a job when there is none, and a look-up that
    // makes and retires nothing.
    QCoro::Task<std::shared_ptr<RemoteNode>> accountNode();
    QCoro::Task<std::shared_ptr<RemoteNode>> existingNode(std::optional<RemoteRealmID> realm);

    QCoro::Task<RemoteStatus> remoteStatus();
    QCoro::Task<QList<RemoteRealm>> realms();
    // The peer's claims once both ends proved their tokens on `connection` through `node`. The side that
    // dialled names the device it dialled; `admit` runs on a proven peer before this side shows anything.
    using Admit = std::function<QCoro::Task<>(RemoteIdentity::Claims)>;
    QCoro::Task<RemoteIdentity::Claims> authenticate(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<RemoteNode> node,
                                                     std::chrono::milliseconds timeout, RemoteHandshake::Side side,
                                                     std::optional<QString> peerDevice = std::nullopt, Admit admit = {});
    QCoro::Task<RemoteVerificationKeys> verificationKeys(bool refresh);
    // Linux has no background state: nothing pauses nodes, so this only resumes any waiters.
    QCoro::Task<> applicationDidBecomeActive();

    // What a test reads of the service's bookkeeping.
    struct Snapshot {
        QStringList nodes;
        QStringList managed;
        QStringList watchers;
        std::optional<RemoteAccount> desired;
        std::optional<QString> refusedSession;
        bool wipeRequired = false;
        bool shutDownRequested = false;
        bool eventsInstalled = false;
    };
    QCoro::Task<Snapshot> snapshot();

private:
    struct Watcher;
    using Job = LifecycleQueue::Job;

    explicit RemoteService(Configuration configuration);

    static QCoro::Task<> perform(std::weak_ptr<RemoteService> weak, Job job);
    QCoro::Task<> submitAndWait(Job job);
    QCoro::Task<> serialized(QString name, std::function<QCoro::Task<>(RemoteService &)> body);
    template <typename T, typename Body>
    QCoro::Task<T> onActor(Body body);

    // On the remote thread.
    void publish(const RemoteServiceState &state);
    RemoteStorage::Records readRecords() const;
    void updateRecords(const RemoteStorage::Change &change) const;
    std::shared_ptr<RemoteNode> node(const std::optional<RemoteRealmID> &realm);
    std::optional<QString> key(const std::shared_ptr<RemoteNode> &node) const;
    std::optional<QString> resolveDefaultRealm();
    QCoro::Task<std::optional<QString>> sessionToken() const;

    QCoro::Task<> reconcile(RemoteAccount account, bool force);
    QCoro::Task<> bindDevice();
    QCoro::Task<> bindKey();
    QCoro::Task<> claim(QString accountID);
    QCoro::Task<> signedOutNow();
    QCoro::Task<> refreshNow();

    QCoro::Task<> applyPlan();
    QCoro::Task<RemotePlan> plan();

    QCoro::Task<> startManaged(std::shared_ptr<RemoteNode> node);
    static QCoro::Task<> watch(std::weak_ptr<RemoteService> weak, std::shared_ptr<RemoteNode> node, std::shared_ptr<Watcher> watcher);
    QCoro::Task<> publishActive();
    QCoro::Task<> nodeFailed(std::shared_ptr<RemoteNode> node, QString reason);
    void dropWatcher(const QString &key);

    QCoro::Task<> sessionRefused(std::optional<QString> digest);
    QCoro::Task<> revokedNow();
    QCoro::Task<> wipe();
    QCoro::Task<> storageFailed();
    QCoro::Task<> forget(QString realm);
    QCoro::Task<> shutDownNow();
    QCoro::Task<> admitRealm(QString realm);
    QCoro::Task<> leaveNow(QString realm);
    QCoro::Task<> forgot(bool accountRealm);
    QCoro::Task<> haltAll();
    QCoro::Task<> stopAll();
    static QCoro::Task<> retire(std::shared_ptr<RemoteNode> node);
    void uninstallEvents();
    QCoro::Task<> installEvents();
    QCoro::Task<> handle(RemoteSystemEvent event, QUuid installation);
    QCoro::Task<> resumeNodes();
    QCoro::Task<RemoteVerificationKeys> keysHere(bool refresh);
    QCoro::Task<RemoteIdentity::Claims> verifyPeer(RemoteIdentity peer, QString peerAddress, RemoteRealmID realm);
    QCoro::Task<RemoteIdentity::Claims> authenticateHere(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<RemoteNode> node,
                                                         std::chrono::milliseconds timeout, RemoteHandshake::Side side,
                                                         std::optional<QString> peerDevice, Admit admit);

    const TavrinClient m_client;
    const RemoteAuthentication m_authentication;
    const QString m_deviceID;
    const std::optional<QString> m_applicationID;
    RemoteNode::NodeContext m_context;
    std::shared_ptr<LifecycleQueue> m_lifecycle;
    const std::shared_ptr<RemoteSystemEventSource> m_systemEvents;

    // The service's state: touched on the remote thread only.
    std::map<QString, std::shared_ptr<RemoteNode>> m_nodes;
    std::set<QString> m_managed;
    std::map<QString, std::shared_ptr<Watcher>> m_watchers;
    std::optional<RemoteAccount> m_desired;
    bool m_shutDownRequested = false;
    StateBroadcaster<RemoteServiceState> m_states{RemoteServiceState()};
    std::optional<QString> m_refusedSession;
    bool m_wipeRequired = false;
    std::optional<std::pair<RemoteVerificationKeys, RemoteInstant>> m_keys;
    bool m_eventsInstalled = false;

    // What the system-event handler reads from any thread.
    struct ApplicationState {
        std::mutex lock;
        std::optional<QUuid> installation;
    };
    const std::shared_ptr<ApplicationState> m_application = std::make_shared<ApplicationState>();
};

} // namespace tavrin
