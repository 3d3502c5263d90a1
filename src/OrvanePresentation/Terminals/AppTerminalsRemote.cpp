// The terminals model of a mirroring window, and what a host does for the window that controls it.
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "Platform/UserError.h"

namespace orvane {

std::unique_ptr<AppTerminals> AppTerminals::remoteWindowModel(const QUrl &directory)
{
    return std::make_unique<AppTerminals>(directory, true, TerminalServices::refusing());
}

// Mirrors the host's snapshot: tabs, selection, states and setups are all replaced, not merged. A
// tab that has no phase in the list ends up without an entry in m_states.
void AppTerminals::applyRemotePhases(const QList<ProjectTerminal> &tabs, const QMap<QUuid, QUuid> &selected,
                                     const QList<RemoteTerminalPhase> &phases, const QList<RemoteClaudeSetup> &setups)
{
    // Taken before publishTabs swaps the list, so the last loop can see what went away. With A and
    // B before and only B in the new list, A loses its whole subscriber count, however many views
    // held it, and the host is told once.
    const QList<ProjectTerminal> before = m_tabs;
    publishTabs(tabs);
    assign(m_selected, selected, &AppTerminals::selectedChanged);
    QMap<QUuid, TerminalTabState> states;
    for (const RemoteTerminalPhase &phase : phases) states.insert(phase.id, phase.tabState());
    assign(m_states, std::move(states), &AppTerminals::statesChanged);
    QMap<QUuid, ClaudeProjectSetup> claude;
    for (const RemoteClaudeSetup &setup : setups) claude.insert(setup.projectID, setup.setup);
    publishSetups(std::move(claude));
    // The host stops forwarding the output of a tab that is gone.
    for (const ProjectTerminal &tab : before)
        if (!findTab(tab.id)) {
            m_remoteSubscribers.remove(tab.id);
            if (remoteLink) remoteLink->intercept(RemoteWorkspaceAction::unsubscribeTerminal(tab.id));
        }
}

void AppTerminals::subscribeRemoteTerminal(const QUuid &tabID)
{
    if (!controlling()) return;
    ++m_remoteSubscribers[tabID];
    // Every subscription has the host send the tab's recent output again, for the view that asks.
    if (remoteOutput) remoteOutput(tabID, QByteArray());
    // Sent for every subscription, not just the first, because each one asks for a replay. The
    // empty chunk above goes out earlier so that it precedes the replayed bytes.
    remoteLink->intercept(RemoteWorkspaceAction::subscribeTerminal(tabID));
}

void AppTerminals::unsubscribeRemoteTerminal(const QUuid &tabID)
{
    if (!controlling()) return;
    const auto found = m_remoteSubscribers.find(tabID);
    // With two views on a tab, the first call takes the count from 2 to 1 and returns, and the
    // second reaches 0 and tells the host. A tab with no count is passed on to the host as well.
    if (found != m_remoteSubscribers.end() && --found.value() > 0) return;
    m_remoteSubscribers.remove(tabID);
    remoteLink->intercept(RemoteWorkspaceAction::unsubscribeTerminal(tabID));
}

void AppTerminals::receiveRemoteOutput(const QByteArray &bytes, const QUuid &tabID)
{
    if (remoteOutput) remoteOutput(tabID, bytes);
}

void AppTerminals::applyRemoteInstallations(const QList<AgentInstallation> &installations)
{
    assign(m_installations, installations, &AppTerminals::installationsChanged);
    endRemoteDiscovery();
}

void AppTerminals::endRemoteDiscovery() { assignIfChanged(m_discovering, false, &AppTerminals::discoveringChanged); }

platform::ModelTask<TerminalProfile> AppTerminals::resolveProfile(TerminalProfile requested)
{
    const TerminalProfile shell = TerminalProfile::shell();
    if (requested.id == shell.id) co_return shell;
    if (requested.id.startsWith(QLatin1String("custom-"))) co_return requested;
    // Discovery runs here only while no installation is known. If it fails, or the app is
    // quitting, the list stays empty and the requested profile is returned unchanged.
    if (m_installations.isEmpty()) {
        try {
            QList<AgentInstallation> found = co_await m_services.discover();
            if (!quitting()) assignIfChanged(m_installations, std::move(found), &AppTerminals::installationsChanged);
        } catch (...) {
            // The profile as requested.
        }
    }
    for (const AgentInstallation &installation : m_installations)
        if (installation.profile.id == requested.id && installation.available) co_return TerminalProfile(installation.profile);
    co_return requested;
}

platform::ModelTask<QList<AgentInstallation>> AppTerminals::runDiscovery()
{
    QList<AgentInstallation> found = co_await m_services.discover();
    // Copied rather than moved, since the same list is returned below. An exception from
    // discover() passes to whoever awaits this task.
    if (!quitting()) assignIfChanged(m_installations, found, &AppTerminals::installationsChanged);
    co_return found;
}

} // namespace orvane
