// The body of a node: one session after another, each choosing a node, starting it, waiting until it is
// up, bridging the wanted ports and following its events; backoff and repair between sessions.
#include "TavrinRemote/Node/RemoteActorThread.h"
#include "TavrinRemote/Node/RemoteNode.h"

#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/RemoteError.h"

namespace tavrin {

namespace {

QString supervisorEngineMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TailnetEngineError &engine) {
        return engine.message();
    } catch (...) {
        return RemoteRedaction::redact(safeLogDescription(error));
    }
}

QCoro::Task<> supervisorCloseTimer(std::chrono::milliseconds duration, FirstOutcome<bool> closed, platform::Cancellation cancellation)
{
    try {
        co_await platform::sleepFor(duration, cancellation);
    } catch (...) {
        co_return;
    }
    closed.resolve(false);
}

bool supervisorIsFinalRefusal(RemoteRefusal code)
{
    switch (code) {
    case RemoteRefusal::disabled:
    case RemoteRefusal::deviceUnknown:
    case RemoteRefusal::deviceForbidden:
    case RemoteRefusal::realmForbidden:
    case RemoteRefusal::credentialRevoked:
    case RemoteRefusal::sponsorshipDisabled: return true;
    default: return false;
    }
}

} // namespace

void RemoteNode::parkWhilePaused(std::function<void()> resume)
{
    m_resumeWaiters.push_back(std::move(resume));
}

QCoro::Task<> RemoteNode::runLoop()
{
    const platform::Cancellation cancelled = *m_runTask;
    while (true) {
        if (cancelled.isCancelled()) {
            publishHere(RemoteNodeState::idle());
            co_return;
        }
        if (m_paused) {
            publishHere(RemoteNodeState::idle());
            const FirstOutcome<bool> resumed;
            parkWhilePaused([resumed] { resumed.resolve(true); });
            co_await resumed.value();
            continue;
        }
        if (m_consecutiveUpTimeouts > 2 && m_resolvedRealm) m_context.storage.removeEngineLogs(m_resolvedRealm->rawValue);
        ++m_generation;
        const SessionEnd ending = co_await runSession(m_generation);
        if (cancelled.isCancelled() && ending.value != SessionEnd::Case::panicked && ending.value != SessionEnd::Case::closeHung) {
            publishHere(RemoteNodeState::idle());
            co_return;
        }
        std::optional<QString> backOffWith;
        switch (ending.value) {
        case SessionEnd::Case::panicked:
            m_lastError = QStringLiteral("engine panic");
            remoteLog().error(QStringLiteral("The tailnet engine panicked; remote access is off until the app restarts: ") + ending.message.left(160));
            publishHere(RemoteNodeState::poisoned());
            co_return;
        case SessionEnd::Case::closeHung:
            m_lastError = QStringLiteral("close hung");
            remoteLog().error(QStringLiteral("The tailnet node did not close in time; remote access is off until the app restarts"));
            publishHere(RemoteNodeState::leaked());
            co_return;
        case SessionEnd::Case::identityRefused: {
            ++m_attempt;
            const bool goOn = co_await repair(ending.message);
            if (!goOn) co_return;
            if (cancelled.isCancelled()) {
                publishHere(RemoteNodeState::idle());
                co_return;
            }
            continue;
        }
        case SessionEnd::Case::refused:
            if (supervisorIsFinalRefusal(*ending.refusal)) {
                m_lastError = ending.text();
                publishHere(RemoteNodeState::failed(ending.text()));
                co_return;
            }
            backOffWith = ending.text();
            break;
        case SessionEnd::Case::notSignedIn:
            m_lastError = QStringLiteral("not signed in");
            m_refusedSessionDigest = ending.digest;
            publishHere(RemoteNodeState::failed(QStringLiteral("not signed in")));
            co_return;
        case SessionEnd::Case::retry: backOffWith = ending.message; break;
        case SessionEnd::Case::startTimedOut:
            ++m_consecutiveUpTimeouts;
            backOffWith = QStringLiteral("start timed out");
            break;
        case SessionEnd::Case::storageUnavailable:
            m_lastError = QStringLiteral("storage unavailable");
            publishHere(RemoteNodeState::failed(QStringLiteral("storage unavailable")));
            co_return;
        case SessionEnd::Case::stopped: publishHere(RemoteNodeState::idle()); co_return;
        case SessionEnd::Case::paused:
            if (cancelled.isCancelled()) {
                publishHere(RemoteNodeState::idle());
                co_return;
            }
            continue;
        }
        if (backOffWith) {
            ++m_attempt;
            co_await backoff(*backOffWith);
        }
    }
}

QCoro::Task<SessionEnd> RemoteNode::runSession(std::uint64_t generation)
{
    const RemoteStorage &storage = m_context.storage;
    // A saved node resumes without the service, unless a repair of its realm is pending.
    if (!m_needsJoin && m_resolvedRealm) {
        const QString realm = m_resolvedRealm->rawValue;
        bool repairPending = false;
        {
            std::lock_guard lock(RemoteStorage::recordsLock());
            const RemoteStorage::Records records = storage.readRecords();
            repairPending = records.pendingRepairs && records.pendingRepairs->contains(realm);
        }
        if (!repairPending) {
            const auto saved = storage.savedNode(realm);
            if (saved && storage.hasNodeState(realm)) {
                remoteLog().notice(QStringLiteral("Realm ") + realm + QStringLiteral(" has saved node ") + saved->nodeName + QStringLiteral("; starting it at ") +
                                   controlHost(saved->controlURL) + QStringLiteral(" without a new join"));
                co_return co_await startNode(generation, *saved, std::nullopt);
            }
        }
    }
    // A registration that was never used to start a node.
    if (m_pendingKey) {
        const PendingKey pending = *m_pendingKey;
        if (pending.expiresAt > m_context.timing.now() + registrationMargin && !storage.hasNodeState(pending.record.realmID)) {
            remoteLog().notice(QStringLiteral("Realm ") + pending.record.realmID + QStringLiteral(" has an unused registration; starting node ") +
                               pending.record.nodeName + QStringLiteral(" at ") + controlHost(pending.record.controlURL));
            co_return co_await startNode(generation, pending.record, pending.authKey);
        }
        m_pendingKey.reset();
    }
    // A join.
    if (!m_repairing) publishHere(RemoteNodeState::joining());
    const std::optional<RemoteRealmID> asked = m_requestedRealm ? m_requestedRealm : m_resolvedRealm;
    std::optional<JoinReady> ready;
    std::exception_ptr joinError;
    try {
        ready = co_await m_context.api->join(m_context.deviceID, asked, m_context.appRef, *m_runTask);
    } catch (...) {
        joinError = std::current_exception();
    }
    if (joinError) {
        const SessionEnd ending = SessionEnd::fromJoinError(joinError);
        remoteLog().warning(QStringLiteral("Join failed: ") + ending.text());
        co_return ending;
    }
    if (m_requestedRealm && ready->realmID != *m_requestedRealm)
        remoteLog().warning(QStringLiteral("Asked to join realm ") + m_requestedRealm->rawValue + QStringLiteral(" and was given ") + ready->realmID.rawValue +
                            QStringLiteral("; using the one given"));
    m_resolvedRealm = ready->realmID;
    const RemoteStorage::NodeRecord record{ready->realmID.rawValue, ready->nodeName, ready->controlURL, ready->ephemeral};
    try {
        storage.wipe(record.realmID);
    } catch (...) {
        co_return SessionEnd::of(SessionEnd::Case::storageUnavailable);
    }
    storage.saveNode(record, !m_requestedRealm, m_context.deviceID, m_context.deviceKeyDigest.value_or(QString()));
    // The key lives only here, never on disk or in a log line.
    m_pendingKey = PendingKey{record, ready->authKey, RemoteInstant(std::chrono::milliseconds(ready->expiresAt))};
    m_needsJoin = false;
    co_return co_await startNode(generation, record, ready->authKey);
}

QCoro::Task<SessionEnd> RemoteNode::startNode(std::uint64_t generation, RemoteStorage::NodeRecord record, std::optional<QString> authKey)
{
    m_repairing = false;
    if (m_runTask->isCancelled()) co_return SessionEnd::of(SessionEnd::Case::stopped);
    if (m_paused) co_return SessionEnd::of(SessionEnd::Case::paused);
    publishHere(RemoteNodeState::starting());
    QString directory;
    try {
        directory = m_context.storage.stateDirectory(record.realmID);
    } catch (...) {
        co_return SessionEnd::retry(QStringLiteral("state directory unavailable"));
    }
    const QString named = QStringLiteral("Realm ") + record.realmID + QStringLiteral(" node ") + record.nodeName;
    std::shared_ptr<TailnetNodeHandle> handle;
    std::exception_ptr startError;
    try {
        // Named before the co_await: g++ 12 destroys a braced temporary inside one twice.
        TailnetNodeConfiguration configuration{record.nodeName, directory, authKey, record.controlURL, record.ephemeral};
        handle = co_await m_context.engine->start(std::move(configuration));
    } catch (...) {
        startError = std::current_exception();
    }
    if (startError) {
        const QString message = supervisorEngineMessage(startError);
        remoteLog().warning(named + QStringLiteral(" could not be created: ") + message.left(200));
        if (isIdentityRefusal(message)) co_return SessionEnd::identityRefused(message);
        co_return SessionEnd::retry(QStringLiteral("node could not start"));
    }
    m_pendingKey.reset();
    m_handle = handle;
    const platform::Cancellation forwarding;
    m_forwardTask = forwarding;
    forwardTaskBody(weak_from_this(), handle->events(), generation, forwarding);

    const UpOutcome up = co_await awaitUp(handle);
    switch (up.value) {
    case UpResult::timedOut:
        remoteLog().warning(named + QStringLiteral(" did not come up within ") + secondsDescription(m_context.policy.upTimeout));
        co_return co_await closeNode(handle, SessionEnd::of(SessionEnd::Case::startTimedOut));
    case UpResult::interrupted:
        co_return co_await closeNode(handle, SessionEnd::of(m_runTask->isCancelled() ? SessionEnd::Case::stopped : SessionEnd::Case::paused));
    case UpResult::failed:
        remoteLog().warning(named + QStringLiteral(" failed while coming up: ") + RemoteRedaction::redact(up.message.left(200)));
        co_return co_await closeNode(handle, isIdentityRefusal(up.message) ? SessionEnd::identityRefused(up.message)
                                                                           : SessionEnd::retry(QStringLiteral("node could not connect")));
    case UpResult::ok: break;
    }

    Addresses addresses;
    bool addressed = true;
    try {
        addresses = co_await handle->addresses();
    } catch (...) {
        addressed = false;
    }
    if (!addressed || (!addresses.first && !addresses.second)) {
        remoteLog().warning(named + QStringLiteral(" came up without an address"));
        co_return co_await closeNode(handle, SessionEnd::retry(QStringLiteral("node has no address")));
    }
    m_addresses = addresses;
    m_consecutiveUpTimeouts = 0;
    m_unhealthyPolls = 0;
    m_pollFailures = 0;
    m_healthyPolls = 0;
    m_healthySince = m_context.timing.now();
    m_lastError.reset();
    publishHere(RemoteNodeState::up(addresses.first, addresses.second));

    const std::map<quint16, quint16> wanted = m_bridgeWishes; // ascending by tailnet port
    for (const auto &[port, localPort] : wanted) {
        std::exception_ptr bridgeError;
        try {
            co_await ensureBridge(port, localPort, handle);
        } catch (...) {
            bridgeError = std::current_exception();
        }
        if (bridgeError) remoteLog().warning(QStringLiteral("Could not bridge tailnet port %1: ").arg(port) + safeLogDescription(bridgeError));
    }

    startPolling(generation);

    if (!m_events) co_return co_await closeNode(handle, SessionEnd::of(SessionEnd::Case::stopped));
    const platform::AsyncStream<SupervisorEvent> events = *m_events;
    const platform::Cancellation cancelled = *m_runTask;
    while (true) {
        std::optional<SupervisorEvent> event;
        bool interrupted = false;
        try {
            event = co_await events.next(cancelled);
        } catch (...) {
            interrupted = true;
        }
        if (interrupted || !event || cancelled.isCancelled()) co_return co_await closeNode(handle, SessionEnd::of(SessionEnd::Case::stopped));
        if (const auto eventGeneration = event->generation(); eventGeneration && *eventGeneration != generation) {
            ++m_staleEvents;
            continue;
        }
        const std::optional<SessionEnd> ending = classify(*event);
        ++m_eventsHandled;
        if (ending) co_return co_await closeNode(handle, *ending);
        const RemoteInstant now = m_context.timing.now();
        if (m_states.current().isUp() && m_healthySince && now - *m_healthySince >= m_context.policy.healthyWindow) {
            m_attempt = 0;
            m_healthySince = now;
        }
    }
}

QCoro::Task<> RemoteNode::forwardTaskBody(std::weak_ptr<RemoteNode> weak, platform::AsyncStream<TailnetEngineEvent> events, std::uint64_t generation,
                                          platform::Cancellation cancellation)
{
    while (true) {
        std::optional<TailnetEngineEvent> event;
        try {
            event = co_await events.next(cancellation);
        } catch (...) {
            co_return;
        }
        if (!event) co_return;
        const auto node = weak.lock();
        if (!node) co_return;
        node->yieldEvent({SupervisorEvent::Engine{generation, *event}});
    }
}

QCoro::Task<RemoteNode::UpOutcome> RemoteNode::awaitUp(std::shared_ptr<TailnetNodeHandle> handle)
{
    const FirstOutcome<UpOutcome> outcome;
    m_interruptStart = [outcome] { outcome.resolve({UpResult::interrupted, {}}); };
    if (m_runTask->isCancelled() || m_paused) {
        m_interruptStart = nullptr;
        co_return UpOutcome{UpResult::interrupted, {}};
    }
    const platform::Cancellation timer;
    const platform::Cancellation poller;
    upRacer(handle, outcome);
    upDeadline(m_context.policy.upTimeout, outcome, timer);
    upStatusPoller(handle, m_context.policy.startPollInterval, outcome, poller);
    const UpOutcome result = co_await outcome.value();
    timer.cancel();
    poller.cancel();
    m_interruptStart = nullptr;
    co_return result;
}

QCoro::Task<> RemoteNode::upRacer(std::shared_ptr<TailnetNodeHandle> handle, FirstOutcome<UpOutcome> outcome)
{
    std::exception_ptr error;
    try {
        co_await handle->up();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        outcome.resolve({UpResult::failed, supervisorEngineMessage(error)});
    } else {
        outcome.resolve({UpResult::ok, {}});
    }
}

QCoro::Task<> RemoteNode::upDeadline(std::chrono::milliseconds duration, FirstOutcome<UpOutcome> outcome, platform::Cancellation cancellation)
{
    try {
        co_await platform::sleepFor(duration, cancellation);
    } catch (...) {
        co_return;
    }
    outcome.resolve({UpResult::timedOut, {}});
}

QCoro::Task<> RemoteNode::upStatusPoller(std::shared_ptr<TailnetNodeHandle> handle, std::chrono::milliseconds interval, FirstOutcome<UpOutcome> outcome,
                                         platform::Cancellation cancellation)
{
    while (!cancellation.isCancelled()) {
        try {
            co_await platform::sleepFor(interval, cancellation);
        } catch (...) {
            co_return;
        }
        std::optional<TailnetStatus> status;
        try {
            status = co_await handle->status();
        } catch (...) {
            continue; // polling goes on
        }
        const bool asksForLogin = status->backendState == QLatin1String(TailnetBackendState::loginRequired) ||
                                  status->backendState == QLatin1String(TailnetBackendState::approvalRequired);
        if (asksForLogin && !status->authURL.isEmpty()) {
            outcome.resolve({UpResult::failed, status->backendState});
            co_return;
        }
    }
}

void RemoteNode::startPolling(std::uint64_t generation)
{
    if (m_pollTask) m_pollTask->cancel();
    const platform::Cancellation task;
    m_pollTask = task;
    pollTaskBody(weak_from_this(), generation, task);
}

QCoro::Task<> RemoteNode::pollTaskBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation, platform::Cancellation cancellation)
{
    while (!cancellation.isCancelled()) {
        std::chrono::milliseconds interval{};
        {
            const auto node = weak.lock();
            if (!node) co_return;
            const RemoteSupervisorPolicy &policy = node->m_context.policy;
            interval = node->m_healthyPolls < policy.healthyPollsToRelax ? policy.pollInterval : policy.relaxedPollInterval;
        }
        try {
            co_await platform::sleepFor(interval, cancellation);
        } catch (...) {
            co_return;
        }
        const auto node = weak.lock();
        if (!node) co_return;
        co_await node->pollStatus(generation);
    }
}

QCoro::Task<SessionEnd> RemoteNode::closeNode(std::shared_ptr<TailnetNodeHandle> handle, SessionEnd ending)
{
    if (m_pollTask) m_pollTask->cancel();
    if (m_forwardTask) m_forwardTask->cancel();
    m_pollTask.reset();
    m_forwardTask.reset();
    for (const auto &[port, bridge] : std::exchange(m_bridges, {})) bridge->stop();
    m_bridgeRequests.clear();
    for (const auto &[id, listener] : std::exchange(m_listeners, {})) listener->close();
    m_handle.reset();
    m_lastStatus.reset();
    if (ending.value == SessionEnd::Case::panicked) {
        abandonNodeHandle(handle);
        co_return ending;
    }
    const FirstOutcome<bool> closed;
    const platform::Cancellation timer;
    closeRacer(handle, closed);
    supervisorCloseTimer(m_context.policy.closeTimeout, closed, timer);
    const bool inTime = co_await closed.value();
    timer.cancel();
    if (inTime) co_return ending;
    abandonNodeHandle(handle);
    co_return SessionEnd::of(SessionEnd::Case::closeHung);
}

QCoro::Task<> RemoteNode::closeRacer(std::shared_ptr<TailnetNodeHandle> handle, FirstOutcome<bool> closed)
{
    try {
        co_await handle->close();
    } catch (...) {
        // Any return counts as closed.
    }
    closed.resolve(true);
}

QCoro::Task<> RemoteNode::backoff(QString reason)
{
    m_lastError = reason;
    publishHere(RemoteNodeState::degraded(reason));
    const std::chrono::nanoseconds delay = m_context.policy.jitteredBackoff(m_attempt);
    remoteLog().notice(QStringLiteral("Retrying the node in ") + secondsDescription(delay) + QStringLiteral(" (attempt %1): ").arg(m_attempt) + reason);
    co_await sleepUnlessPaused(delay);
}

QCoro::Task<bool> RemoteNode::repair(QString message)
{
    m_pendingKey.reset();
    remoteLog().notice(QStringLiteral("The node's identity was refused (") + redactedPrefix(message, 120) + QStringLiteral("); repairing"));
    if (!m_resolvedRealm) {
        m_needsJoin = true;
        co_await backoff(QStringLiteral("identity refused"));
        co_return true;
    }
    const QString realm = m_resolvedRealm->rawValue;
    const RemoteStorage::RepairDecision decision = m_context.storage.recordRepair(realm, m_context.timing.now());
    if (decision.allowed) {
        publishHere(RemoteNodeState::repairing());
        m_repairing = true;
        m_needsJoin = true;
        try {
            {
                std::lock_guard lock(RemoteStorage::recordsLock());
                m_context.storage.markPendingRepair(realm);
            }
            m_context.storage.wipe(realm);
        } catch (...) {
            m_lastError = QStringLiteral("storage unavailable");
            publishHere(RemoteNodeState::failed(QStringLiteral("storage unavailable")));
            co_return false;
        }
        m_identityCache.reset();
        co_return true;
    }
    m_lastError = QStringLiteral("repair limit");
    publishHere(RemoteNodeState::failed(QStringLiteral("repair limit")));
    std::chrono::seconds delay{1};
    if (decision.notBefore) delay = std::max(delay, std::chrono::duration_cast<std::chrono::seconds>(*decision.notBefore - m_context.timing.now()));
    remoteLog().warning(QStringLiteral("Repairs for realm ") + realm + QStringLiteral(" are used up; trying again in %1s").arg(delay.count()));
    co_await sleepUnlessPaused(delay);
    co_return true;
}

QCoro::Task<> RemoteNode::sleepUnlessPaused(std::chrono::nanoseconds duration)
{
    if (m_paused || m_runTask->isCancelled()) co_return;
    const platform::Cancellation wait;
    m_backoffTask = wait;
    try {
        if (m_context.sleep) {
            co_await m_context.sleep(duration, wait);
        } else {
            co_await platform::sleepFor(std::chrono::ceil<std::chrono::milliseconds>(duration), wait);
        }
    } catch (...) {
        // Cut short by a pause or a halt.
    }
    m_backoffTask.reset();
}

} // namespace tavrin
