/*
 * Runs an account's remote-access nodes from one place and answers questions about them. Work that
 * changes what runs is wrapped as a job, passes through the lifecycle queue and ends in perform(),
 * which calls back into the service; reads and handshakes instead hop to the remote thread through
 * onActor() and may interleave with a suspended job. Nodes, managed keys and watchers share one
 * key scheme: the empty string for the account's default realm, the realm's raw value for the
 * others. Queued work and event handlers hold the service weakly, so they lapse once it is
 * released. Instances come from make(), since the queue can be built only after a shared pointer
 * to the service exists.
 */
#include "TavrinRemote/Service/RemoteService.h"

#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/SigningTransport.h"

#include <QtCore/QStandardPaths>

namespace tavrin {

namespace {

// Lets a plain lambda hand an already computed value to onActor(), which expects a task. Such a
// lambda is not a coroutine, so it has finished with its captures by the time the task is
// returned.
template <typename T>
QCoro::Task<T> serviceReady(T value)
{
    co_return value;
}

QCoro::Task<> serviceDone()
{
    co_return;
}

// Takes the outcome by value so that the coroutine frame owns it for the whole wait.
QCoro::Task<> serviceAwait(FirstOutcome<bool> outcome)
{
    co_await outcome.value();
}

// Builds what the nodes share. A device credential gets a client that signs its requests plus a
// digest of its public key; a session uses the configured client as it is and leaves the digest
// empty.
RemoteNode::NodeContext serviceContext(const RemoteService::Configuration &configuration)
{
    std::shared_ptr<const RemoteAPI> api;
    std::optional<QString> digest;
    if (const auto *credential = std::get_if<std::shared_ptr<RemoteCredential>>(&configuration.authentication)) {
        // Signed requests need no session, so the client is always "online" for them.
        TavrinClient signing(configuration.client.configuration(), configuration.client.identity(),
                             std::make_shared<SigningTransport>(configuration.transport, *credential, configuration.timing), [] { return true; });
        api = std::make_shared<const RemoteAPI>(std::move(signing), configuration.authentication, configuration.timing, false);
        digest = TavrinToken::sha256Hex((*credential)->publicKey());
    } else {
        api = std::make_shared<const RemoteAPI>(configuration.client, configuration.authentication, configuration.timing, false);
    }
    // An explicit storage wins; otherwise the folder is derived from the project ID, so services
    // of different projects do not share the default one.
    const RemoteStorage storage =
        configuration.storage ? *configuration.storage
                              : RemoteStorage::forProject(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                                          configuration.client.configuration().projectID);
    std::optional<QString> reference;
    if (configuration.applicationReference)
        reference = RemoteProtocol::clip(*configuration.applicationReference, RemoteService::applicationReferenceLimit);
    // The values are matched to fields by position, so a field added to or moved in NodeContext
    // has to be mirrored here.
    return RemoteNode::NodeContext{api,
                                   configuration.engine,
                                   storage,
                                   configuration.deviceID,
                                   digest,
                                   reference,
                                   configuration.policy,
                                   configuration.timing,
                                   configuration.nodeSleep,
                                   configuration.nodeSettle};
}

} // namespace

// Shared between m_watchers and the watch() coroutine that receives it, so dropping the map entry
// alone does not end the watching: cancel() has to be called first. The flag covers the time
// before a subscription exists, when there is nothing else to cancel.
struct RemoteService::Watcher {
    bool cancelled = false;
    std::optional<StateBroadcaster<RemoteNodeState>::Subscription> subscription;
    void cancel()
    {
        cancelled = true;
        if (subscription) subscription->cancel();
    }
};

// A supplied event source takes precedence over the systemEvents switch. With neither,
// m_systemEvents stays null and installEvents() does nothing. m_lifecycle is still empty here;
// make() fills it in.
RemoteService::RemoteService(Configuration configuration)
    : m_client(configuration.client), m_authentication(configuration.authentication), m_deviceID(configuration.deviceID),
      m_applicationID(configuration.applicationID), m_context(serviceContext(configuration)),
      m_systemEvents(configuration.eventSource ? configuration.eventSource
                                               : (configuration.systemEvents ? std::shared_ptr<RemoteSystemEventSource>(RemoteSystemEvents::make()) : nullptr))
{
}

RemoteService::~RemoteService()
{
    for (const auto &[key, watcher] : m_watchers) watcher->cancel();
}

std::shared_ptr<RemoteService> RemoteService::make(Configuration configuration)
{
    // The constructor is private, so std::make_shared cannot reach it. The queue's callback needs
    // a weak pointer, which exists only after this line.
    std::shared_ptr<RemoteService> service(new RemoteService(std::move(configuration)));
    // The queue holds the service weakly: a job of a released service does nothing but its callbacks.
    service->m_lifecycle = LifecycleQueue::make(remoteActorThread(), [weak = std::weak_ptr<RemoteService>(service)](Job job) {
        return perform(weak, std::move(job));
    });
    return service;
}

RemoteAuthenticationKind RemoteService::authenticationKind() const
{
    return std::holds_alternative<RemoteSessionProvider>(m_authentication) ? RemoteAuthenticationKind::session
                                                                          : RemoteAuthenticationKind::deviceCredential;
}

template <typename T, typename Body>
QCoro::Task<T> RemoteService::onActor(Body body)
{
    // std::function needs a copyable body, so captures cannot be move-only. Each body passed in
    // this class captures shared_from_this(), which keeps the service alive until it has run on
    // the remote thread.
    return onRemoteActor<T>(std::function<QCoro::Task<T>()>(std::move(body)));
}

// Runs one queued job. It is static and takes a weak pointer so that pending jobs do not prolong
// the service's life; once locked, the strong pointer in the frame keeps the service alive until
// this job ends.
QCoro::Task<> RemoteService::perform(std::weak_ptr<RemoteService> weak, Job job)
{
    const std::shared_ptr<RemoteService> service = weak.lock();
    if (!service) co_return;
    if (job.isReconcile()) {
        // Taking up an account lifts an earlier shut-down. refresh() arrives as a run job rather
        // than a reconcile job, so it does not clear the flag here.
        service->m_shutDownRequested = false;
        const RemoteAccount account = std::get<RemoteAccount>(job.work);
        co_await service->reconcile(account, false);
        co_return;
    }
    // Copied into the frame so that the callable and its captures outlast every suspension of the
    // body.
    const std::function<QCoro::Task<>()> body = std::get<LifecycleQueue::Run>(job.work).body;
    co_await body();
}

// Turns the queue's completion callback into something awaitable. The callback also comes for a
// job whose service is gone, so the caller is resumed in that case too.
QCoro::Task<> RemoteService::submitAndWait(Job job)
{
    const FirstOutcome<bool> done;
    m_lifecycle->submit(std::move(job), [done] { done.resolve(true); });
    co_await serviceAwait(done);
}

namespace {

// Runs a body against the service if it still exists and keeps exceptions from reaching the queue.
// With a failure slot the exception is stored for the submitter; with a null slot it is dropped. A
// released service leaves the slot empty, which the submitter sees as success.
QCoro::Task<> serviceRunBody(std::weak_ptr<RemoteService> weak, std::function<QCoro::Task<>(RemoteService &)> body,
                             std::shared_ptr<std::exception_ptr> failure)
{
    const std::shared_ptr<RemoteService> service = weak.lock();
    if (!service) co_return;
    try {
        co_await body(*service);
    } catch (...) {
        if (failure) *failure = std::current_exception();
    }
}

} // namespace

// Like runAndWait(), but an exception thrown by the body reaches the caller. adoptSponsorship()
// and leave() use it because their callers need to learn of a refusal.
QCoro::Task<> RemoteService::serialized(QString name, std::function<QCoro::Task<>(RemoteService &)> body)
{
    const auto failure = std::make_shared<std::exception_ptr>();
    const std::weak_ptr<RemoteService> weak = weak_from_this();
    Job job = Job::run(std::move(name), [weak, body, failure] { return serviceRunBody(weak, body, failure); });
    co_await submitAndWait(std::move(job));
    // Rethrown only after the job has completed, so the queue has already seen a normal end and
    // the error travels up the caller's own coroutine.
    if (*failure) std::rethrow_exception(*failure);
}

QCoro::Task<StateBroadcaster<RemoteServiceState>::Subscription> RemoteService::stateUpdates()
{
    using Subscription = StateBroadcaster<RemoteServiceState>::Subscription;
    return onActor<Subscription>([self = shared_from_this()] {
        std::weak_ptr<RemoteService> weak = self;
        // The removal callback may run on another thread, while m_states belongs to the remote
        // one, so the removal is posted there. The weak pointer keeps an open subscription from
        // holding the service alive.
        return serviceReady(self->m_states.subscribe([weak](QUuid id) {
            remoteActorThread().post([weak, id] {
                if (const auto service = weak.lock()) service->m_states.removeSubscriber(id);
            });
        }));
    });
}

QCoro::Task<RemoteServiceState> RemoteService::state()
{
    return onActor<RemoteServiceState>([self = shared_from_this()] { return serviceReady(self->m_states.current()); });
}

QCoro::Task<std::optional<RemoteAccount>> RemoteService::account()
{
    return onActor<std::optional<RemoteAccount>>([self = shared_from_this()] { return serviceReady(self->m_desired); });
}

void RemoteService::update(RemoteAccount account)
{
    m_lifecycle->submit(Job::reconcile(std::move(account)));
}

QCoro::Task<RemoteServiceState> RemoteService::settledState()
{
    // The wait for the queue comes first; reading the state before it would return a value that
    // pending jobs are about to replace.
    co_await m_lifecycle->idle();
    co_return co_await state();
}

QCoro::Task<> RemoteService::shutDown()
{
    const std::function<QCoro::Task<>(RemoteService &)> body = [](RemoteService &service) { return service.shutDownNow(); };
    co_await runAndWait(QStringLiteral("shut down"), body);
}

QCoro::Task<> RemoteService::signOut()
{
    // Signing out is a reconcile with the signed-out account, so it keeps its place among queued
    // updates: after update(A), signOut(), update(B), the service ends on B.
    co_await submitAndWait(Job::reconcile(RemoteAccount::signedOut()));
}

QCoro::Task<> RemoteService::refresh()
{
    const std::function<QCoro::Task<>(RemoteService &)> body = [](RemoteService &service) { return service.refreshNow(); };
    co_await runAndWait(QStringLiteral("refresh"), body);
}

QCoro::Task<> RemoteService::refreshNow()
{
    // Before any account has been taken up there is nothing to plan for, so a refresh ends
    // quietly.
    if (!m_desired) co_return;
    // A copy, because reconcile() suspends and m_desired may be assigned meanwhile. The true
    // passed next is what makes an unchanged account be planned again.
    const RemoteAccount desired = *m_desired;
    co_await reconcile(desired, true);
}

QCoro::Task<> RemoteService::adoptSponsorship(QString credentialID, RemoteRealmID realm)
{
    // Checked before queuing, because the std::get in the body would throw std::bad_variant_access
    // under a session.
    if (authenticationKind() == RemoteAuthenticationKind::session) throw RemoteError(RemoteError::Case::sessionRequired);
    const std::function<QCoro::Task<>(RemoteService &)> body = [credentialID, realm](RemoteService &service) {
        // The new credential ID is adopted inside the job, so no other job runs between this
        // change and the admission that depends on it.
        std::get<std::shared_ptr<RemoteCredential>>(service.m_authentication)->adopt(credentialID);
        return service.admitRealm(realm.rawValue);
    };
    co_await serialized(QStringLiteral("adopt a sponsorship"), body);
}

QCoro::Task<> RemoteService::leave(RemoteRealmID realm)
{
    const std::function<QCoro::Task<>(RemoteService &)> body = [realm](RemoteService &service) { return service.leaveNow(realm.rawValue); };
    co_await serialized(QStringLiteral("leave"), body);
}

// Runs the body as a job and waits, passing no failure slot: an exception from the body is dropped
// and the caller returns normally. Callers that need the outcome must carry it out themselves, as
// accountNode() does, or use serialized().
QCoro::Task<> RemoteService::runAndWait(QString name, std::function<QCoro::Task<>(RemoteService &)> body)
{
    const std::weak_ptr<RemoteService> weak = weak_from_this();
    Job job = Job::run(std::move(name), [weak, body] { return serviceRunBody(weak, body, nullptr); });
    co_await submitAndWait(std::move(job));
}

QCoro::Task<std::shared_ptr<RemoteNode>> RemoteService::accountNode()
{
    // The result travels through a shared slot because a job body returns nothing. The slot stays
    // null if the service was released or the body threw, so the returned pointer can be null.
    const auto found = std::make_shared<std::shared_ptr<RemoteNode>>();
    const std::function<QCoro::Task<>(RemoteService &)> body = [found](RemoteService &service) {
        *found = service.node(std::nullopt);
        return serviceDone();
    };
    co_await runAndWait(QStringLiteral("account node"), body);
    co_return std::shared_ptr<RemoteNode>(*found);
}

// Looks a node up without changing the maps. It reads the default realm directly instead of
// through resolveDefaultRealm(), which would re-key or retire nodes, and therefore has to try both
// keys a default-realm node can have.
QCoro::Task<std::shared_ptr<RemoteNode>> RemoteService::existingNode(std::optional<RemoteRealmID> realm)
{
    return onActor<std::shared_ptr<RemoteNode>>([self = shared_from_this(), realm] {
        const std::optional<QString> defaultRealm = self->readRecords().defaultRealm;
        QStringList keys;
        if (!realm) keys.append(QString());
        else {
            // With default realm "r1", asking for "r1" tries the empty key and then "r1"; asking
            // for "r2" tries only "r2".
            if (realm->rawValue == defaultRealm) keys.append(QString());
            keys.append(realm->rawValue); // not yet re-keyed
        }
        for (const QString &key : keys) {
            const auto found = self->m_nodes.find(key);
            if (found != self->m_nodes.end()) return serviceReady(found->second);
        }
        return serviceReady(std::shared_ptr<RemoteNode>());
    });
}

QCoro::Task<RemoteService::Snapshot> RemoteService::snapshot()
{
    // Everything is copied in one uninterrupted step on the remote thread, so the fields agree
    // with each other. They may still show a job halfway through, suspended at one of its waits.
    return onActor<Snapshot>([self = shared_from_this()] {
        Snapshot seen;
        for (const auto &[key, node] : self->m_nodes) seen.nodes.append(key);
        for (const QString &key : self->m_managed) seen.managed.append(key);
        for (const auto &[key, watcher] : self->m_watchers) seen.watchers.append(key);
        seen.desired = self->m_desired;
        seen.refusedSession = self->m_refusedSession;
        seen.wipeRequired = self->m_wipeRequired;
        seen.shutDownRequested = self->m_shutDownRequested;
        seen.eventsInstalled = self->m_eventsInstalled;
        return serviceReady(seen);
    });
}

// ---- On the remote thread.

void RemoteService::publish(const RemoteServiceState &state)
{
    // The log line is written only when send() returns true.
    if (!m_states.send(state)) return;
    remoteLog().notice(QStringLiteral("Remote access is ") + state.description());
}

RemoteStorage::Records RemoteService::readRecords() const
{
    // The lock is obtained from RemoteStorage rather than from this service, so reads and updates
    // here also exclude other users of that same lock.
    std::lock_guard lock(RemoteStorage::recordsLock());
    return m_context.storage.readRecords();
}

void RemoteService::updateRecords(const RemoteStorage::Change &change) const
{
    std::lock_guard lock(RemoteStorage::recordsLock());
    m_context.storage.update(change);
}

QCoro::Task<std::optional<QString>> RemoteService::sessionToken() const
{
    const auto *provider = std::get_if<RemoteSessionProvider>(&m_authentication);
    if (!provider) co_return std::nullopt;
    // Copied into the frame so that the callable itself outlives the wait for its token.
    const RemoteSessionProvider ask = *provider;
    co_return co_await ask();
}

// Returns the node for a realm, making it on first use; no realm means the account's default one.
// A new node is only entered in m_nodes: it is neither started nor added to m_managed here.
std::shared_ptr<RemoteNode> RemoteService::node(const std::optional<RemoteRealmID> &realm)
{
    // Must come before the look-up. If "r1" has just become the default while its node is still
    // stored under "r1", searching for the empty key first would miss it and make a second node
    // for the same realm.
    const std::optional<QString> defaultRealm = resolveDefaultRealm();
    const QString key = (!realm || realm->rawValue == defaultRealm) ? QString() : realm->rawValue;
    const auto found = m_nodes.find(key);
    if (found != m_nodes.end()) return found->second;
    const std::shared_ptr<RemoteNode> made = RemoteNode::make(realm, m_context);
    m_nodes.emplace(key, made);
    return made;
}

// Finds a node's present key by identity. resolveDefaultRealm() can change the key during a wait,
// so a key remembered from before one may be stale. No value means the service no longer holds the
// node.
std::optional<QString> RemoteService::key(const std::shared_ptr<RemoteNode> &node) const
{
    for (const auto &[key, held] : m_nodes)
        if (held == node) return key;
    return std::nullopt;
}

// Returns the recorded default realm and, on the way, moves a node stored under that realm's own
// name to the empty key. With default "r1", nodes {"r1": A} become {"": A}; with {"": A, "r1": B},
// A stays and B is retired. m_managed and m_watchers have to follow in the same step, since the
// three are matched by key.
std::optional<QString> RemoteService::resolveDefaultRealm()
{
    const std::optional<QString> defaultRealm = readRecords().defaultRealm;
    if (!defaultRealm) return std::nullopt;
    const auto found = m_nodes.find(*defaultRealm);
    if (found == m_nodes.end()) return defaultRealm;
    // Keeps the node alive after the erase below drops the map's reference.
    const std::shared_ptr<RemoteNode> moved = found->second;
    m_nodes.erase(found);
    const auto watcher = m_watchers.find(*defaultRealm);
    if (m_nodes.count(QString())) {
        // A duplicate of the account realm's node: it goes, in its own task.
        m_managed.erase(*defaultRealm);
        if (watcher != m_watchers.end()) {
            watcher->second->cancel();
            m_watchers.erase(watcher);
        }
        // This method is not a coroutine and cannot wait for the retirement, so it is posted; the
        // captured pointer holds the node until then.
        remoteActorThread().post([moved] { retire(moved); });
        return defaultRealm;
    }
    m_nodes.emplace(QString(), moved);
    // erase() returns the number of keys removed, so the empty key becomes managed only if the
    // realm was managed before.
    if (m_managed.erase(*defaultRealm)) m_managed.insert(QString());
    if (watcher != m_watchers.end()) {
        m_watchers[QString()] = watcher->second;
        m_watchers.erase(*defaultRealm);
    }
    return defaultRealm;
}

// Takes the node by value, because by now the map may no longer hold it. Each step is awaited
// before the next, and the state stream is finished last, after the stop.
QCoro::Task<> RemoteService::retire(std::shared_ptr<RemoteNode> node)
{
    co_await node->retire();
    co_await node->stop();
    co_await node->finishStates();
}

// ---- Queries.

QCoro::Task<RemoteStatus> RemoteService::remoteStatus()
{
    // The local pointer keeps the API object alive until the request ends, even if the service is
    // released meanwhile.
    const std::shared_ptr<const RemoteAPI> api = m_context.api;
    co_return co_await api->status();
}

QCoro::Task<QList<RemoteRealm>> RemoteService::realms()
{
    const std::shared_ptr<const RemoteAPI> api = m_context.api;
    co_return co_await api->realms();
}

QCoro::Task<RemoteVerificationKeys> RemoteService::verificationKeys(bool refresh)
{
    return onActor<RemoteVerificationKeys>([self = shared_from_this(), refresh] { return self->keysHere(refresh); });
}

// Serves the keys from memory while they are younger than keysLifetime, otherwise fetches them.
// Keys stored at second 0 are reused at 3599 and fetched again at 3600. If the fetch throws, the
// previous entry stays as it was.
QCoro::Task<RemoteVerificationKeys> RemoteService::keysHere(bool refresh)
{
    const RemoteInstant now = m_context.timing.now();
    if (!refresh && m_keys && now - m_keys->second < keysLifetime) co_return RemoteVerificationKeys(m_keys->first);
    const std::shared_ptr<const RemoteAPI> api = m_context.api;
    const QList<RemoteWorkerKey> fetched = co_await api->keys();
    const RemoteVerificationKeys keys{fetched};
    // The age counts from the end of the fetch, so the time is read again instead of reusing the
    // value from before the wait.
    m_keys.emplace(keys, m_context.timing.now());
    co_return keys;
}

QCoro::Task<RemoteIdentity::Claims> RemoteService::authenticate(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<RemoteNode> node,
                                                                std::chrono::milliseconds timeout, RemoteHandshake::Side side,
                                                                std::optional<QString> peerDevice, Admit admit)
{
    return onActor<RemoteIdentity::Claims>([self = shared_from_this(), connection, node, timeout, side, peerDevice, admit] {
        return self->authenticateHere(connection, node, timeout, side, peerDevice, admit);
    });
}

// Checks the peer's identity against the cached keys and repeats the check once with freshly
// fetched ones, but only when the key was unknown. Other failures are rethrown at once, and a
// second unknown key reaches the caller.
QCoro::Task<RemoteIdentity::Claims> RemoteService::verifyPeer(RemoteIdentity peer, QString peerAddress, RemoteRealmID realm)
{
    const std::optional<QString> project = m_client.configuration().projectID;
    const RemoteVerificationKeys cached = co_await keysHere(false);
    bool unknownKey = false;
    try {
        co_return RemoteHandshake::verify(peer, peerAddress, realm, project, cached, m_context.timing.now());
    } catch (const RemoteHandshakeError &error) {
        if (error.value() != RemoteHandshakeError::Case::unknownKey) throw;
        // co_await is not allowed inside a catch handler, so the handler only notes the case and
        // the refetch follows after it.
        unknownKey = true;
    }
    // The service may have rotated its keys since they were fetched: once more with fresh ones.
    Q_ASSERT(unknownKey);
    const RemoteVerificationKeys fresh = co_await keysHere(true);
    co_return RemoteHandshake::verify(peer, peerAddress, realm, project, fresh, m_context.timing.now());
}

QCoro::Task<RemoteIdentity::Claims> RemoteService::authenticateHere(std::shared_ptr<RemoteConnection> connection, std::shared_ptr<RemoteNode> node,
                                                                    std::chrono::milliseconds timeout, RemoteHandshake::Side side,
                                                                    std::optional<QString> peerDevice, Admit admit)
{
    // A connection closed while its exchange waited for this thread (evicted, or its peer gone) costs
    // nothing more here.
    if (connection->socket()->isClosed()) throw RemoteError(RemoteError::Case::connectionClosed);
    auto owning = node->identityToken(m_context.timing.now());
    // Both the token and the realm are awaited, so the node may have changed by the time they
    // arrive; a node without a realm ends the exchange here, before anything is sent by prove().
    const RemoteIdentity own = co_await owning;
    const std::optional<RemoteRealmID> realm = co_await node->realm();
    if (!realm) throw RemoteError(RemoteError::Case::nodeNotRunning);
    RemoteHandshake::PeerChecks checks;
    // Captures the service strongly because the handshake calls this back later, possibly after a
    // key fetch. The address is the connection's own, not one the peer states in its token.
    checks.verify = [self = shared_from_this(), address = connection->peerAddress(), realm = *realm](RemoteIdentity peer) {
        return self->verifyPeer(std::move(peer), address, realm);
    };
    checks.device = std::move(peerDevice);
    checks.admit = std::move(admit);
    RemoteHandshake::Party party{own, node->handshakeKey()};
    auto proving = RemoteHandshake::prove(connection, side, std::move(party), std::move(checks), timeout);
    co_return co_await proving;
}

QCoro::Task<> RemoteService::applicationDidBecomeActive()
{
    return onActor<void>([self = shared_from_this()] { return self->resumeNodes(); });
}

QCoro::Task<> RemoteService::resumeNodes()
{
    // Iterates over a copy: other work may add, re-key or erase nodes during each wait, which
    // could invalidate an iterator into m_nodes. The copy also keeps the nodes alive until the
    // loop ends.
    const auto nodes = m_nodes;
    for (const auto &[key, node] : nodes) co_await node->resume();
}

// ---- System events.

void RemoteService::uninstallEvents()
{
    if (!m_eventsInstalled) return;
    m_eventsInstalled = false;
    {
        std::lock_guard guard(m_application->lock);
        // Cleared before the source is uninstalled, so an event that arrives in between no longer
        // matches and is dropped.
        m_application->installation.reset();
    }
    if (m_systemEvents) m_systemEvents->uninstall();
}

namespace {

// Takes the handler as a callable because RemoteService::handle() is private and out of reach for
// a free function; the lambda made in installEvents() has that access.
QCoro::Task<> serviceEventBody(std::weak_ptr<RemoteService> weak, RemoteSystemEvent event, QUuid installation,
                               std::function<QCoro::Task<>(RemoteService &, RemoteSystemEvent, QUuid)> handle)
{
    const std::shared_ptr<RemoteService> service = weak.lock();
    if (!service) co_return;
    co_await handle(*service, event, installation);
}

} // namespace

QCoro::Task<> RemoteService::installEvents()
{
    if (m_eventsInstalled || !m_systemEvents) co_return;
    // Set before the first wait, so a second call during the installation returns early instead of
    // installing twice.
    m_eventsInstalled = true;
    // A fresh ID for each installation lets events left over from an earlier one be told apart
    // after an uninstall and reinstall.
    const QUuid installation = QUuid::createUuid();
    {
        std::lock_guard guard(m_application->lock);
        m_application->installation = installation;
    }
    const std::function<QCoro::Task<>(RemoteService &, RemoteSystemEvent, QUuid)> handle = [](RemoteService &service, RemoteSystemEvent event,
                                                                                                  QUuid id) { return service.handle(event, id); };
    const std::weak_ptr<RemoteService> weak = weak_from_this();
    // The handler may run on any thread, so it gets its own shared pointers to the queue and the
    // application state and does not have to touch the service's members.
    const std::shared_ptr<LifecycleQueue> queue = m_lifecycle;
    const std::shared_ptr<ApplicationState> application = m_application;
    RemoteSystemEventSource::Handler handler = [weak, queue, application, installation, handle](RemoteSystemEvent event) {
        if (event.kind == RemoteSystemEvent::Kind::path || event.kind == RemoteSystemEvent::Kind::wake) {
            // Ordered with the service's own jobs.
            queue->submit(Job::run(QStringLiteral("system event"), [weak, event, installation, handle] {
                return serviceEventBody(weak, event, installation, handle);
            }));
            return;
        }
        {
            std::lock_guard guard(application->lock);
            // An early filter for foreground and background events, which skip the queue so that a
            // long job does not hold them up. handle() compares again, since an uninstall can
            // still happen between this check and the posted call.
            if (application->installation != installation) return;
        }
        remoteActorThread().post([weak, event, installation, handle] { serviceEventBody(weak, event, installation, handle); });
    };
    co_await m_systemEvents->install(std::move(handler));
}

QCoro::Task<> RemoteService::handle(RemoteSystemEvent event, QUuid installation)
{
    {
        // The inner scope releases the mutex before any co_await; held across a suspension, it
        // could block the event source's thread or be unlocked on the wrong one.
        std::lock_guard guard(m_application->lock);
        if (m_application->installation != installation) co_return; // an earlier installation's event
    }
    // A copy for the same reason as in resumeNodes(): the wake and path loops suspend at each
    // node. Nodes are told one after another, so a slow one delays those behind it.
    const auto nodes = m_nodes;
    switch (event.kind) {
    case RemoteSystemEvent::Kind::background:
    case RemoteSystemEvent::Kind::foreground: co_await resumeNodes(); break;
    case RemoteSystemEvent::Kind::wake:
        for (const auto &[key, node] : nodes) co_await node->wake();
        break;
    case RemoteSystemEvent::Kind::path:
        for (const auto &[key, node] : nodes) co_await node->pathChanged(event.satisfied);
        break;
    }
}

} // namespace tavrin
