// What each event of a running session means for it: the health counters, the published state and
// whether the session ends; and the status polls that feed it.
#include "TavrinRemote/Node/RemoteNode.h"

#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/RemoteError.h"

namespace tavrin {

namespace {
bool healthAsksForLogin(const QString &state)
{
    return state == QLatin1String(TailnetBackendState::loginRequired) || state == QLatin1String(TailnetBackendState::approvalRequired);
}
} // namespace

std::optional<SessionEnd> RemoteNode::classify(const SupervisorEvent &event)
{
    if (const auto *engine = std::get_if<SupervisorEvent::Engine>(&event.value)) {
        const TailnetEngineEvent &happened = engine->event;
        switch (happened.kind) {
        case TailnetEngineEvent::Kind::state:
            if (healthAsksForLogin(happened.text)) return SessionEnd::identityRefused(happened.text);
            if (happened.text == QLatin1String(TailnetBackendState::stopped)) return SessionEnd::retry(QStringLiteral("backend stopped"));
            return std::nullopt;
        case TailnetEngineEvent::Kind::errorMessage:
            if (isIdentityRefusal(happened.text)) return SessionEnd::identityRefused(happened.text);
            m_lastError = QStringLiteral("backend error");
            remoteLog().warning(QStringLiteral("The node reported an error: ") + happened.text.left(160));
            return std::nullopt;
        case TailnetEngineEvent::Kind::panic: return SessionEnd::panicked(happened.text);
        case TailnetEngineEvent::Kind::browseToURL: return SessionEnd::identityRefused(QStringLiteral("login requested"));
        }
        return std::nullopt;
    }
    if (const auto *poll = std::get_if<SupervisorEvent::Poll>(&event.value)) {
        if (!poll->status) {
            ++m_pollFailures;
            m_healthyPolls = 0;
            m_lastError = QStringLiteral("status unavailable");
            remoteLog().warning(QStringLiteral("Node status poll failed (%1 in a row): ").arg(m_pollFailures) + poll->error.value_or(QString()));
            if (m_pollFailures >= m_context.policy.unhealthyPollsToRebuild) return SessionEnd::retry(QStringLiteral("status unavailable"));
            return std::nullopt;
        }
        const TailnetStatus &status = *poll->status;
        m_pollFailures = 0;
        m_lastStatus = status;
        if (healthAsksForLogin(status.backendState)) return SessionEnd::identityRefused(status.backendState);
        if (status.backendState != QLatin1String(TailnetBackendState::running)) {
            m_healthyPolls = 0;
            ++m_unhealthyPolls;
            const QString reason = redactedPrefix(QStringLiteral("backend ") + status.backendState, 200);
            m_lastError = reason;
            publishHere(RemoteNodeState::degraded(reason));
            if (m_unhealthyPolls >= m_context.policy.unhealthyPollsToRebuild) return SessionEnd::retry(reason);
            return std::nullopt;
        }
        m_unhealthyPolls = 0;
        if (!status.health.isEmpty()) {
            m_healthyPolls = 0;
            const QString text = redactedPrefix(QStringLiteral("health: ") + status.health.mid(0, 2).join(QStringLiteral("; ")), 200);
            m_lastError = text;
            publishHere(RemoteNodeState::degraded(text));
            return std::nullopt;
        }
        ++m_healthyPolls;
        if (!m_states.current().isUp()) {
            m_healthySince = m_context.timing.now();
            publishHere(RemoteNodeState::up(m_addresses.first, m_addresses.second));
        }
        return std::nullopt;
    }
    if (std::holds_alternative<SupervisorEvent::Wake>(event.value)) {
        pollNow();
        return std::nullopt;
    }
    if (const auto *path = std::get_if<SupervisorEvent::Path>(&event.value)) {
        if (path->satisfied) pollNow();
        return std::nullopt;
    }
    if (std::holds_alternative<SupervisorEvent::BridgeExited>(event.value)) return SessionEnd::retry(QStringLiteral("bridge stopped accepting"));
    if (std::holds_alternative<SupervisorEvent::Stop>(event.value)) return SessionEnd::of(SessionEnd::Case::stopped);
    // A pause handled after the node was resumed changes nothing.
    if (m_paused) return SessionEnd::of(SessionEnd::Case::paused);
    return std::nullopt;
}

void RemoteNode::pollNow()
{
    immediatePollBody(weak_from_this(), m_generation);
}

QCoro::Task<> RemoteNode::immediatePollBody(std::weak_ptr<RemoteNode> weak, std::uint64_t generation)
{
    const auto node = weak.lock();
    if (!node) co_return;
    co_await node->pollStatus(generation);
}

QCoro::Task<> RemoteNode::pollStatus(std::uint64_t generation)
{
    if (generation != m_generation || !m_handle) co_return;
    const std::shared_ptr<TailnetNodeHandle> handle = m_handle;
    std::optional<TailnetStatus> status;
    std::optional<QString> error;
    try {
        status = co_await handle->status();
    } catch (...) {
        error = safeLogDescription(std::current_exception());
    }
    yieldEvent({SupervisorEvent::Poll{generation, status, error}});
}

} // namespace tavrin
