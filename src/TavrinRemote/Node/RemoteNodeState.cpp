#include "TavrinRemote/Node/RemoteNodeState.h"

#include <QtCore/QRandomGenerator>

#include <algorithm>

namespace tavrin {

RemoteNodeState RemoteNodeState::up(std::optional<QString> ipv4, std::optional<QString> ipv6)
{
    RemoteNodeState state(Case::up);
    state.m_ipv4 = std::move(ipv4);
    state.m_ipv6 = std::move(ipv6);
    return state;
}

RemoteNodeState RemoteNodeState::degraded(QString reason)
{
    RemoteNodeState state(Case::degraded);
    state.m_reason = std::move(reason);
    return state;
}

RemoteNodeState RemoteNodeState::failed(QString reason)
{
    RemoteNodeState state(Case::failed);
    state.m_reason = std::move(reason);
    return state;
}

QString RemoteNodeState::description() const
{
    const auto orDash = [](const std::optional<QString> &address) { return address.value_or(QStringLiteral("-")); };
    switch (m_case) {
    case Case::up: return QStringLiteral("up(%1, %2)").arg(orDash(m_ipv4), orDash(m_ipv6));
    case Case::degraded: return QStringLiteral("degraded(%1)").arg(m_reason);
    case Case::failed: return QStringLiteral("failed(%1)").arg(m_reason);
    case Case::idle: return QStringLiteral("idle");
    case Case::joining: return QStringLiteral("joining");
    case Case::starting: return QStringLiteral("starting");
    case Case::repairing: return QStringLiteral("repairing");
    case Case::poisoned: return QStringLiteral("poisoned");
    case Case::leaked: return QStringLiteral("leaked");
    }
    return {};
}

QString RemoteNodeState::transitionText() const
{
    return m_case == Case::up ? QStringLiteral("up") : description();
}

std::optional<std::uint64_t> SupervisorEvent::generation() const
{
    return std::visit(
        [](const auto &event) -> std::optional<std::uint64_t> {
            if constexpr (requires { event.generation; }) {
                return event.generation;
            } else {
                return std::nullopt;
            }
        },
        value);
}

const RemoteSupervisorPolicy &RemoteSupervisorPolicy::standard()
{
    static const RemoteSupervisorPolicy policy;
    return policy;
}

RemoteSupervisorPolicy::Duration RemoteSupervisorPolicy::backoffStep(int attempt) const
{
    if (backoff.empty()) return Duration::zero();
    const int step = std::clamp(attempt, 1, int(backoff.size()));
    return backoff[std::size_t(step - 1)];
}

std::chrono::nanoseconds RemoteSupervisorPolicy::jitteredBackoff(int attempt) const
{
    const double factor = QRandomGenerator::global()->bounded(jitter.second - jitter.first) + jitter.first;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(double(backoffStep(attempt).count()) * factor));
}

} // namespace tavrin
