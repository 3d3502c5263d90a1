// The bodies that run inside lifecycle jobs: reconcile and binding, the plan, the managed nodes, and
// refusal, leave and wipe. Each runs on the remote thread, one job at a time.
#include "TavrinRemote/Service/RemoteService.h"

#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/RemoteError.h"

namespace tavrin {

namespace {

// True when account and authentication are both of the device kind or both not. A signed-out
// account with device authentication gives false == true, so it does not suit.
bool jobsSuits(const RemoteAccount &account, RemoteAuthenticationKind authentication)
{
    return (account.value() == RemoteAccount::Case::device) == (authentication == RemoteAuthenticationKind::deviceCredential);
}

// The API is taken by value, so the coroutine frame owns it for as long as the request is
// suspended, even after the closure that started it is gone.
QCoro::Task<RemoteStatus> jobsStatus(RemoteAPI api)
{
    co_return co_await api.status();
}

QCoro::Task<> jobsAwait(FirstOutcome<bool> outcome)
{
    co_await outcome.value();
}

// The node of the account realm can be held under the empty key before its realm is known, so the
// log needs a name for it.
QString jobsNodeLabel(const QString &key)
{
    return key.isEmpty() ? QStringLiteral("the account realm") : key;
}

} // namespace

// ---- Reconcile and binding.

QCoro::Task<> RemoteService::reconcile(RemoteAccount account, bool force)
{
    // An unsuitable account is turned away before m_desired changes, so the last accepted account
    // stays in force.
    if (!jobsSuits(account, authenticationKind())) {
        remoteLog().error(QStringLiteral("RemoteService.update(") + account.description() +
                          QStringLiteral(") does not suit this service's authentication; ignored"));
        co_return;
    }
    remoteLog().notice(QStringLiteral("Reconciling remote access for ") + account.description());
    // Kept before m_desired is overwritten, because the check for an unchanged account further
    // down compares against it.
    const std::optional<RemoteAccount> previous = m_desired;
    m_desired = account;

    // Two marks can ask for this wipe: the flag in memory, left set by a wipe that threw, and the
    // one in the records. Either is enough, and nothing below may build on half-removed state.
    if (m_wipeRequired || readRecords().wipeRequired.value_or(false)) {
        remoteLog().notice(QStringLiteral("Remote state was left half-wiped; wiping it before reconciling"));
        // C++ forbids co_await inside a catch handler, so the handler only sets a flag and the
        // recovery runs after it. The other jobs here follow the same pattern.
        bool failed = false;
        try {
            co_await wipe();
        } catch (...) {
            failed = true;
        }
        if (failed) {
            co_await storageFailed();
            co_return;
        }
    }

    // Signing out is handled before any binding, so no device ID, key digest or owner is recorded
    // on this path just before the wipe.
    if (account.value() == RemoteAccount::Case::signedOut) {
        co_await signedOutNow();
        co_return;
    }

    bool bindingFailed = false;
    try {
        if (account.value() == RemoteAccount::Case::device) {
            co_await bindKey(); // the key first: a new key makes the device's records void
            co_await bindDevice();
        } else {
            // Each binding step reads the records afresh, so the claim sees what is left after a
            // wipe made for a changed device ID.
            co_await bindDevice();
            co_await claim(account.accountID());
        }
    } catch (...) {
        bindingFailed = true;
    }
    if (bindingFailed) {
        co_await storageFailed();
        co_return;
    }

    // The owner has been claimed by now, so another account's state is already wiped, while the
    // same account's state stays on disk for its next sign-in. The nodes are halted, not removed.
    if (account.value() == RemoteAccount::Case::sessionExpired) {
        remoteLog().notice(QStringLiteral("Remote access needs a session; the saved one has expired"));
        co_await haltAll();
        uninstallEvents();
        publish(RemoteServiceState(RemoteServiceState::Case::needsSignIn));
        co_return;
    }

    // An unchanged account is left alone only while the service is active or starting. The same
    // account arriving in needsSignIn or storageUnavailable goes on, which is how a repeated
    // update gets the service out of those states.
    const RemoteServiceState::Case published = m_states.current().value();
    if (!force && previous && *previous == account &&
        (published == RemoteServiceState::Case::active || published == RemoteServiceState::Case::starting)) {
        remoteLog().info(QStringLiteral("Remote access left as ") + m_states.current().description() + QStringLiteral(": the account has not changed"));
        co_return;
    }

    if (account.value() == RemoteAccount::Case::signedIn) {
        const std::optional<QString> token = co_await sessionToken();
        if (!token || token->isEmpty()) {
            remoteLog().notice(QStringLiteral("Remote access was asked to run while signed in, but no session token is available"));
            co_await haltAll();
            publish(RemoteServiceState(RemoteServiceState::Case::needsSignIn));
            co_return;
        }
        // Only the digest of the refused token is kept, so it is compared with the digest of the
        // current one. While they match, the service stays in needsSignIn without asking again,
        // even when forced. A token with another digest clears the memory and goes on to the plan.
        if (m_states.current().value() == RemoteServiceState::Case::needsSignIn && m_refusedSession &&
            *m_refusedSession == TavrinToken::sha256Hex(*token)) {
            remoteLog().notice(QStringLiteral("Remote access is still holding the session Tavrin refused; not asking again"));
            co_return;
        }
        m_refusedSession.reset();
    }
    co_await applyPlan();
}

// An empty saved ID differs from the current one but causes no wipe: a first run only records the
// ID. With "A" saved and "B" current, everything is wiped and then "B" is written. If the wipe
// throws, the new ID is not recorded.
QCoro::Task<> RemoteService::bindDevice()
{
    const std::optional<QString> saved = readRecords().deviceID;
    const QString deviceID = m_context.deviceID;
    if (saved == deviceID) co_return;
    if (saved) {
        remoteLog().notice(QStringLiteral("This device's ID changed; wiping the remote state made under the previous one"));
        co_await wipe();
    }
    updateRecords([deviceID](RemoteStorage::Records &records) { records.deviceID = deviceID; });
}

// Works like bindDevice, but on the digest of the device key. Without a digest in the context
// there is nothing to compare, and the records stay as they are.
QCoro::Task<> RemoteService::bindKey()
{
    if (!m_context.deviceKeyDigest) co_return;
    const QString digest = *m_context.deviceKeyDigest;
    const std::optional<QString> saved = readRecords().deviceKeyDigest;
    if (saved == digest) co_return;
    if (saved) {
        remoteLog().notice(QStringLiteral("This device's remote key changed; wiping the remote state made under the previous one"));
        co_await wipe();
    }
    updateRecords([digest](RemoteStorage::Records &records) { records.deviceKeyDigest = digest; });
}

// State without an owner is taken over without a wipe; only a different recorded owner causes one.
// The records are read again afterwards, since the wipe may have changed them, and are written
// only if the owner differs.
QCoro::Task<> RemoteService::claim(QString accountID)
{
    const std::optional<QString> owner = readRecords().owner;
    if (owner && *owner != accountID) {
        remoteLog().notice(QStringLiteral("Another account signed in on this device; wiping the previous account's remote state"));
        co_await wipe();
    }
    if (readRecords().owner != accountID) updateRecords([accountID](RemoteStorage::Records &records) { records.owner = accountID; });
}

QCoro::Task<> RemoteService::signedOutNow()
{
    // Returns early only if there are no nodes, no owner, no stored state and the published state
    // is already inactive. If one of these fails, the full sign-out runs, so a repeated sign-out
    // can finish an earlier one that failed.
    const RemoteStorage::Records records = readRecords();
    if (m_nodes.empty() && !records.owner && !m_context.storage.hasAnyState() && m_states.current().value() == RemoteServiceState::Case::inactive)
        co_return;
    co_await stopAll();
    // Leaving the account realm is a best effort made before the wipe, with the realm taken from
    // the records read above. A missing token skips it and a failure is only logged; the local
    // wipe follows in either case.
    if (authenticationKind() == RemoteAuthenticationKind::session && records.defaultRealm) {
        const std::optional<QString> token = co_await sessionToken();
        if (token && !token->isEmpty()) {
            const std::shared_ptr<const RemoteAPI> api = m_context.api;
            const QString deviceID = m_deviceID;
            const RemoteRealmID realm(*records.defaultRealm);
            std::exception_ptr failure;
            try {
                co_await api->leave(deviceID, realm);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure)
                remoteLog().notice(QStringLiteral("Leaving the account realm at sign-out failed (") + safeLogDescription(failure) +
                                   QStringLiteral("); its node stays until Tavrin sweeps it"));
        }
    }
    bool failed = false;
    try {
        co_await wipe();
    } catch (...) {
        failed = true;
    }
    if (failed) {
        co_await storageFailed();
        co_return;
    }
    // Reached only after a complete wipe. A failed one ends in storageUnavailable instead, so
    // inactive is not published over state that may still be on disk.
    m_refusedSession.reset();
    uninstallEvents();
    publish(RemoteServiceState());
}

// ---- The plan.

QCoro::Task<RemotePlan> RemoteService::plan()
{
    RemotePlanInputs inputs;
    inputs.authentication = authenticationKind();
    if (const auto *credential = std::get_if<std::shared_ptr<RemoteCredential>>(&m_authentication)) {
        const std::shared_ptr<RemoteCredential> held = *credential;
        // Set only when the service works with a device credential. The closure shares ownership
        // of the credential and looks at its ID when called, not when the plan begins.
        inputs.credentialAdopted = [held] { return held->credentialID().has_value(); };
    }
    const RemoteAPI tracking = m_context.api->trackingSessionRefusals(true);
    inputs.status = [tracking] { return jobsStatus(tracking); };
    inputs.forget = [this](RemoteRealmID realm) { return forget(realm.rawValue); };
    const RemoteStorage storage = m_context.storage;
    co_return co_await RemotePlanning::chooseAndLog(std::move(inputs), storage);
}

QCoro::Task<> RemoteService::applyPlan()
{
    // This must come before the nodes start: publishActive does nothing unless the state is active
    // or starting, so after needsSignIn, for example, the last step below would otherwise publish
    // nothing.
    publish(RemoteServiceState(RemoteServiceState::Case::starting));
    const RemotePlan chosen = co_await plan();
    // Every outcome except run settles the state and returns. Only run goes on to change the set
    // of managed nodes.
    switch (chosen.value) {
    case RemotePlan::Case::run: break;
    case RemotePlan::Case::needsSignIn: co_await sessionRefused(chosen.refusedSession); co_return;
    case RemotePlan::Case::unavailable:
        co_await haltAll();
        publish(RemoteServiceState::unavailable(chosen.refusal.value_or(RemoteRefusal::unavailable)));
        co_return;
    case RemotePlan::Case::disabled:
        co_await haltAll();
        publish(RemoteServiceState(RemoteServiceState::Case::disabled));
        co_return;
    case RemotePlan::Case::revoked: co_await revokedNow(); co_return;
    case RemotePlan::Case::awaitingMembership:
        co_await haltAll();
        publish(RemoteServiceState(RemoteServiceState::Case::awaitingMembership));
        co_return;
    case RemotePlan::Case::storageUnavailable: co_await storageFailed(); co_return;
    }

    co_await installEvents();
    std::vector<std::shared_ptr<RemoteNode>> planned;
    for (const RemotePlan::Entry &realm : chosen.realms) planned.push_back(node(realm));
    std::set<QString> plannedKeys;
    for (const auto &held : planned)
        if (const auto found = key(held)) plannedKeys.insert(*found);
    // A realm that no longer qualifies stops; its node and its saved state stay.
    const std::set<QString> managed = m_managed;
    // Walks a copy, because the loop erases from m_managed and suspends while a node stops. With
    // "a" and "b" managed and "b" and "c" planned, "a" is stopped here, and "b" and "c" are
    // started below.
    for (const QString &dropped : managed) {
        if (plannedKeys.count(dropped)) continue;
        // The key leaves m_managed and its watcher is cancelled before the stop, so state changes
        // caused by stopping do not turn into new jobs.
        m_managed.erase(dropped);
        dropWatcher(dropped);
        const auto found = m_nodes.find(dropped);
        if (found == m_nodes.end()) continue;
        const std::shared_ptr<RemoteNode> stopping = found->second;
        co_await stopping->stop();
    }
    for (const auto &held : planned) co_await startManaged(held);
    co_await publishActive();
}

// ---- Managed nodes.

void RemoteService::dropWatcher(const QString &key)
{
    const auto found = m_watchers.find(key);
    if (found == m_watchers.end()) return;
    found->second->cancel();
    m_watchers.erase(found);
}

// A node the service no longer holds has no key and is skipped. A failed start is logged and not
// rethrown, so applyPlan still starts the nodes after it.
QCoro::Task<> RemoteService::startManaged(std::shared_ptr<RemoteNode> node)
{
    const std::optional<QString> found = key(node);
    if (!found) co_return;
    m_managed.insert(*found);
    // One watcher per key: a later plan that starts the same node again keeps the existing one, so
    // a state change is not handled twice. The watcher gets a weak reference and does not keep the
    // service alive.
    if (!m_watchers.count(*found)) {
        const auto watcher = std::make_shared<Watcher>();
        m_watchers.emplace(*found, watcher);
        remoteActorThread().post([weak = weak_from_this(), node, watcher] { watch(weak, node, watcher); });
    }
    std::exception_ptr failure;
    try {
        co_await node->start();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        remoteLog().warning(QStringLiteral("The node for ") + jobsNodeLabel(*found) + QStringLiteral(" could not start: ") + safeLogDescription(failure));
}

namespace {

// The service is looked up when the job runs, and a job that finds it gone does nothing. The local
// shared pointer keeps the service alive while the body is suspended, and taking the body by value
// keeps its captures alive as well.
QCoro::Task<> jobsNodeUp(std::weak_ptr<RemoteService> weak, std::function<QCoro::Task<>(RemoteService &)> body)
{
    const std::shared_ptr<RemoteService> service = weak.lock();
    if (!service) co_return;
    co_await body(*service);
}

} // namespace

// Runs outside the lifecycle queue and changes no service state itself. It turns a node's state
// changes into jobs, so they run in turn with updates and leaves. An up state refreshes the
// published realms, a failed state goes to nodeFailed, and other states are skipped.
QCoro::Task<> RemoteService::watch(std::weak_ptr<RemoteService> weak, std::shared_ptr<RemoteNode> node, std::shared_ptr<Watcher> watcher)
{
    if (watcher->cancelled) co_return;
    auto subscription = co_await node->stateStream();
    platform::AsyncStream<RemoteNodeState> stream = subscription.stream;
    // The watcher holds the only copy, so cancelling it ends the stream.
    watcher->subscription.emplace(std::move(subscription));
    // The watcher can be cancelled while stateStream is awaited, when there is no subscription yet
    // to cancel. This second look catches that case.
    if (watcher->cancelled) watcher->subscription->cancel();
    for (;;) {
        const std::optional<RemoteNodeState> next = co_await stream.next();
        if (!next || watcher->cancelled) co_return;
        std::shared_ptr<LifecycleQueue> queue;
        {
            const std::shared_ptr<RemoteService> service = weak.lock();
            if (!service) continue;
            // Only the queue is taken out of this scope, so the service is not kept alive while
            // the watcher waits for its job.
            queue = service->m_lifecycle;
        }
        std::optional<Job> job;
        if (next->isUp()) {
            job = Job::run(QStringLiteral("node up"), [weak] {
                return jobsNodeUp(weak, [](RemoteService &service) { return service.publishActive(); });
            });
        } else if (next->kind() == RemoteNodeState::Case::failed) {
            const QString reason = next->reason();
            job = Job::run(QStringLiteral("node failed"), [weak, node, reason] {
                return jobsNodeUp(weak, [node, reason](RemoteService &service) { return service.nodeFailed(node, reason); });
            });
        }
        if (!job) continue;
        // One state at a time: the next is read once this one's job has run.
        const FirstOutcome<bool> done;
        queue->submit(std::move(*job), [done] { done.resolve(true); });
        // Lets go of the queue before waiting, so a suspended watcher does not prolong its life
        // either.
        queue.reset();
        co_await jobsAwait(done);
    }
}

// The guard keeps a late node-up job from replacing a state such as needsSignIn or disabled with
// active.
QCoro::Task<> RemoteService::publishActive()
{
    const RemoteServiceState::Case published = m_states.current().value();
    if (published != RemoteServiceState::Case::active && published != RemoteServiceState::Case::starting) co_return;
    QList<RemoteRealmID> realms;
    // A copy, since the loop suspends at each node. A node that has not resolved its realm is left
    // out. If the node under the empty key resolves to "r1" and another is held under "r1", the
    // realm is listed once.
    const std::set<QString> managed = m_managed;
    for (const QString &managedKey : managed) {
        const auto found = m_nodes.find(managedKey);
        if (found == m_nodes.end()) continue;
        const std::shared_ptr<RemoteNode> held = found->second;
        const std::optional<RemoteRealmID> realm = co_await held->realm();
        if (realm && !realms.contains(*realm)) realms.append(*realm);
    }
    publish(RemoteServiceState::active(realms));
}

// Turns a managed node's failure reason into a state of the whole service, or into forgetting a
// single realm. A reason that is not recognised changes nothing beyond the log.
QCoro::Task<> RemoteService::nodeFailed(std::shared_ptr<RemoteNode> node, QString reason)
{
    const std::optional<QString> found = key(node);
    if (!found || !m_managed.count(*found)) co_return;
    // The job may run well after the failure was seen. It goes on only if the node is still failed
    // for the same reason, so a node that has since recovered does not halt the others.
    const RemoteNodeState current = co_await node->state();
    if (current.kind() != RemoteNodeState::Case::failed || current.reason() != reason) co_return; // stale
    remoteLog().warning(QStringLiteral("A managed node failed (") + reason + QLatin1Char(')'));

    if (reason == QLatin1String("not signed in")) {
        const std::optional<QString> digest = co_await node->refusedSessionDigest();
        co_await sessionRefused(digest);
        co_return;
    }
    if (reason == QLatin1String("storage unavailable")) {
        co_await storageFailed();
        co_return;
    }
    const std::optional<RemoteRefusal> refusal = RemoteVocabulary::refusal(reason);
    if (!refusal) co_return;
    switch (*refusal) {
    case RemoteRefusal::disabled:
        co_await haltAll();
        publish(RemoteServiceState(RemoteServiceState::Case::disabled));
        co_return;
    case RemoteRefusal::credentialRevoked:
        remoteLog().notice(QStringLiteral("The device credential was revoked; wiping every realm's remote state"));
        co_await revokedNow();
        co_return;
    case RemoteRefusal::deviceUnknown:
    case RemoteRefusal::deviceForbidden:
    case RemoteRefusal::sponsorshipDisabled:
        co_await haltAll();
        publish(RemoteServiceState::unavailable(*refusal));
        co_return;
    // Losing one realm is the only refusal handled below the switch: that realm goes, and the
    // other nodes keep running.
    case RemoteRefusal::realmForbidden: break;
    default: co_return;
    }

    const std::optional<RemoteRealmID> realm = co_await node->realm();
    if (!realm) {
        // An account-realm node that never joined: it goes, and nothing on disk changes.
        m_managed.erase(*found);
        dropWatcher(*found);
        m_nodes.erase(*found);
        co_await retire(node);
        co_await publishActive();
        co_return;
    }
    remoteLog().notice(QStringLiteral("This device is no longer a member of realm ") + realm->rawValue + QStringLiteral("; forgetting it"));
    // Must be read before forget, which changes the records for this realm. Afterwards there may
    // be no telling that it was the account realm.
    const bool accountRealm = readRecords().defaultRealm == realm->rawValue;
    bool failed = false;
    try {
        co_await forget(realm->rawValue);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        co_await storageFailed();
        co_return;
    }
    co_await forgot(accountRealm);
}

// ---- Refusal, leave and wipe.

QCoro::Task<> RemoteService::haltAll()
{
    // Nodes are halted one after another from a copy of the map, so a change to m_nodes during a
    // suspension cannot invalidate the loop. They stay in m_nodes.
    const auto nodes = m_nodes; // ascending keys
    for (const auto &[held, node] : nodes) co_await node->halt();
}

QCoro::Task<> RemoteService::stopAll()
{
    const auto nodes = m_nodes;
    for (const auto &[held, node] : nodes) co_await node->stop();
}

QCoro::Task<> RemoteService::sessionRefused(std::optional<QString> digest)
{
    // Stored before the nodes halt, so that a later reconcile can recognise the same token and
    // hold back.
    m_refusedSession = digest;
    remoteLog().notice(QStringLiteral("Tavrin refused the session; remote access waits for a new sign-in"));
    co_await haltAll();
    uninstallEvents();
    publish(RemoteServiceState(RemoteServiceState::Case::needsSignIn));
    if (!digest || !m_desired || m_desired->value() != RemoteAccount::Case::signedIn || authenticationKind() != RemoteAuthenticationKind::session)
        co_return;
    // The token is read again because a sign-in may have replaced it while the nodes halted. If
    // the refused digest was D1 and the current token hashes to D2, reconciling starts at once; if
    // it is still D1, the service waits. This test also keeps the two methods from calling each
    // other endlessly over one token.
    const std::optional<QString> token = co_await sessionToken();
    // A newer session came meanwhile.
    if (token && !token->isEmpty() && TavrinToken::sha256Hex(*token) != *digest) {
        const RemoteAccount desired = *m_desired;
        co_await reconcile(desired, true);
    }
}

// Revoked is published only once the wipe has succeeded. Otherwise the state becomes
// storageUnavailable, and the mark left by wipe makes the next reconcile try again.
QCoro::Task<> RemoteService::revokedNow()
{
    bool failed = false;
    try {
        co_await wipe();
    } catch (...) {
        failed = true;
    }
    if (failed) {
        co_await storageFailed();
        co_return;
    }
    uninstallEvents();
    publish(RemoteServiceState(RemoteServiceState::Case::revoked));
}

QCoro::Task<> RemoteService::wipe()
{
    // Set before the first suspension and cleared only at the very end, so an exception from any
    // step in between leaves the wipe due.
    m_wipeRequired = true;
    // The nodes stop before their storage is removed, so that they are not running on files being
    // deleted.
    co_await stopAll();
    // The handles are collected first because the maps are emptied before the nodes are retired.
    // Retiring happens even if the storage wipe failed; the failure is rethrown after it.
    std::vector<std::shared_ptr<RemoteNode>> retiring;
    for (const auto &[held, node] : m_nodes) retiring.push_back(node);
    for (const auto &[held, watcher] : m_watchers) watcher->cancel();
    m_watchers.clear();
    m_managed.clear();
    m_nodes.clear();
    std::exception_ptr failure;
    try {
        m_context.storage.wipeEverything();
    } catch (...) {
        failure = std::current_exception();
    }
    for (const auto &node : retiring) co_await retire(node);
    if (failure) std::rethrow_exception(failure); // the records stay marked: the next reconcile wipes again
    m_wipeRequired = false;
}

QCoro::Task<> RemoteService::storageFailed()
{
    remoteLog().error(QStringLiteral("Remote storage failed; every node is stopped until update(_:) is called again"));
    // Nodes, watchers and managed keys are kept, and nothing is wiped. A late node-up job cannot
    // undo the published state, because publishActive ignores storageUnavailable.
    co_await stopAll();
    uninstallEvents();
    publish(RemoteServiceState(RemoteServiceState::Case::storageUnavailable));
}

// Removes one realm: its nodes are stopped, taken out of the maps, its stored state wiped, and the
// nodes retired. A storage failure is rethrown to the caller only after the nodes are retired.
QCoro::Task<> RemoteService::forget(QString realm)
{
    std::vector<std::shared_ptr<RemoteNode>> matching;
    const auto nodes = m_nodes;
    for (const auto &[held, node] : nodes) {
        if (held == realm) {
            matching.push_back(node);
        } else if (held.isEmpty()) {
            const std::optional<RemoteRealmID> resolved = co_await node->realm();
            if (resolved && resolved->rawValue == realm) matching.push_back(node);
        }
    }
    for (const auto &node : matching) co_await node->stop();
    for (const auto &node : matching) {
        // The key is looked up again because stopping suspended the job, and the node may have
        // left the map by then.
        const std::optional<QString> found = key(node);
        if (!found) continue;
        m_managed.erase(*found);
        dropWatcher(*found);
        m_nodes.erase(*found);
    }
    // Journalled: listed as pending before the state goes, unlisted only once it is gone.
    std::exception_ptr failure;
    try {
        // A realm already pending from an earlier failed attempt is not listed twice. If the wipe
        // below throws, the entry stays in the records as a trace of the unfinished work.
        updateRecords([realm](RemoteStorage::Records &records) {
            if (!records.pendingRepairs) records.pendingRepairs = QStringList();
            if (!records.pendingRepairs->contains(realm)) records.pendingRepairs->append(realm);
        });
        m_context.storage.afterWipeMark();
        m_context.storage.wipe(realm);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) m_context.storage.writeRecords([realm](RemoteStorage::Records &records) { records.forget(realm); });
    for (const auto &node : matching) co_await retire(node);
    if (failure) std::rethrow_exception(failure);
}

// Stops everything but leaves the storage alone, unlike signing out. Clearing m_desired and
// setting the flag keep a later admitRealm from starting the service again.
QCoro::Task<> RemoteService::shutDownNow()
{
    m_shutDownRequested = true;
    co_await stopAll();
    for (const auto &[held, watcher] : m_watchers) watcher->cancel();
    m_watchers.clear();
    m_managed.clear();
    m_desired.reset();
    m_refusedSession.reset();
    uninstallEvents();
    publish(RemoteServiceState());
}

QCoro::Task<> RemoteService::admitRealm(QString realm)
{
    // The admission is stored first, so it holds even if the service is shut down or has no
    // account yet.
    m_context.storage.admit(realm);
    if (m_shutDownRequested) co_return;
    if (authenticationKind() == RemoteAuthenticationKind::deviceCredential && !m_desired) m_desired = RemoteAccount::device();
    if (!m_desired) co_return;
    const RemoteAccount desired = *m_desired;
    // The reconcile is forced because the account is the same as before and would otherwise be
    // left alone while active. A session service that is inactive stays so; a device service
    // starts from here.
    if (m_states.current().value() != RemoteServiceState::Case::inactive || desired.value() == RemoteAccount::Case::device)
        co_await reconcile(desired, true);
}

// Tavrin is told first. If that fails for a reason other than the realm having already ended, the
// error goes to the caller and the local state is untouched.
QCoro::Task<> RemoteService::leaveNow(QString realm)
{
    const std::shared_ptr<const RemoteAPI> api = m_context.api;
    const QString deviceID = m_deviceID;
    const RemoteRealmID leaving(realm);
    std::exception_ptr failure;
    try {
        co_await api->leave(deviceID, leaving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            // Rethrown inside a try block to sort the exception by type. A realmForbidden or
            // credentialRevoked refusal, or a 404 status, means there is nothing left to leave, so
            // the local cleanup goes on. Anything else leaves the method.
            std::rethrow_exception(failure);
        } catch (const RemoteError &error) {
            const std::optional<RemoteRefusal> refusal = error.refusal();
            if (error.value() != RemoteError::Case::refused ||
                (refusal != RemoteRefusal::realmForbidden && refusal != RemoteRefusal::credentialRevoked))
                throw;
            remoteLog().notice(QStringLiteral("Realm ") + realm + QStringLiteral(" had already ended for this device (") +
                               RemoteVocabulary::rawValue(*refusal) + QStringLiteral("); wiping its state"));
        } catch (const TavrinError &error) {
            if (error.kind() != TavrinError::Kind::status || error.statusCode() != 404) throw;
            remoteLog().notice(QStringLiteral("Realm ") + realm + QStringLiteral(" had already ended for this device; wiping its state"));
        }
    }
    // The handle is taken before forget, which may remove the node from the map. The check after
    // it needs the handle to see whether the node is still held.
    const std::shared_ptr<RemoteNode> held = node(leaving);
    const bool accountRealm = readRecords().defaultRealm == realm;
    bool failed = false;
    try {
        co_await forget(realm);
    } catch (...) {
        failed = true;
    }
    if (failed) throw RemoteError(RemoteError::Case::storageUnavailable);
    // The account realm's node before it resolved its realm: forget could not tell it was this realm's.
    if (const std::optional<QString> stillHeld = key(held)) {
        m_nodes.erase(*stillHeld);
        m_managed.erase(*stillHeld);
        dropWatcher(*stillHeld);
        co_await retire(held);
    }
    co_await forgot(accountRealm);
}

// Losing the account realm while signed in and active leads to a new plan, so the device can join
// again. In other cases only the published list of realms is brought up to date.
QCoro::Task<> RemoteService::forgot(bool accountRealm)
{
    if (accountRealm && authenticationKind() == RemoteAuthenticationKind::session && m_desired &&
        m_desired->value() == RemoteAccount::Case::signedIn && m_states.current().value() == RemoteServiceState::Case::active) {
        remoteLog().notice(QStringLiteral("The account realm is gone while signed in; joining again"));
        co_await applyPlan();
        co_return;
    }
    co_await publishActive();
}

} // namespace tavrin
