#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QTextBoundaryFinder>

namespace orvane {

AppTerminals::AppTerminals(QUrl file, bool isPreview, State state, QObject *parent)
    : platform::AsyncModel(parent), m_file(std::move(file)), m_isPreview(isPreview), m_tabs(std::move(state.tabs)),
      m_states(std::move(state.states)), m_selected(std::move(state.selected)), m_bells(std::move(state.bells)),
      m_blocked(std::move(state.blocked)), m_working(std::move(state.working)), m_claudeSetups(std::move(state.claudeSetups))
{
}

AppTerminals::~AppTerminals() = default;

bool AppTerminals::controlling() const { return remoteLink && remoteLink->controlling; }

void AppTerminals::setIssue(const std::optional<QString> &issue)
{
    if (m_issue == issue) return;
    m_issue = issue;
    Q_EMIT issueChanged();
}

QList<ProjectTerminal> AppTerminals::tabs(const std::optional<QUuid> &projectID) const
{
    QList<ProjectTerminal> result;
    if (!projectID) return result;
    for (const ProjectTerminal &tab : m_tabs)
        if (tab.projectID == *projectID) result.append(tab);
    return result;
}

TerminalTabState AppTerminals::tabState(const ProjectTerminal &tab) const
{
    return m_states.value(tab.id, TerminalTabState::stopped());
}

bool AppTerminals::indicator(const ProjectTerminal &tab) const
{
    if (!m_bells.contains(tab.id) && !m_blocked.contains(tab.id)) return false;
    return m_viewedTab != tab.id && m_controllerViewedTab != tab.id;
}

bool AppTerminals::isFlagged(const ProjectTerminal &tab) const { return m_working.contains(tab.id); }

int AppTerminals::railSummary(const QUuid &projectID) const
{
    int count = 0;
    for (const ProjectTerminal &tab : tabs(projectID)) {
        const auto state = m_states.find(tab.id);
        if (state != m_states.end() && state->isLive()) ++count;
    }
    return count;
}

QList<ProjectTerminal> AppTerminals::indicatedTabs(const QUuid &projectID) const
{
    QList<ProjectTerminal> result;
    for (const ProjectTerminal &tab : tabs(projectID))
        if (indicator(tab)) result.append(tab);
    return result;
}

QList<ProjectTerminal> AppTerminals::flaggedTabs(const QUuid &projectID) const
{
    QList<ProjectTerminal> result;
    for (const ProjectTerminal &tab : tabs(projectID))
        if (isFlagged(tab)) result.append(tab);
    return result;
}

ClaudeProjectSetup AppTerminals::claudeSetup(const QUuid &projectID) const
{
    if (const auto stored = m_claudeSetups.find(projectID); stored != m_claudeSetups.end()) return *stored;
    return ClaudeProjectSetup{false, QStringLiteral("Work"), QString()};
}

int AppTerminals::runningCount() const
{
    int count = 0;
    for (const ProjectTerminal &tab : m_tabs)
        if (tabState(tab).isLive()) ++count;
    return count;
}

QString AppTerminals::title(const TerminalProfile &profile, const std::optional<QUuid> &projectID) const
{
    if (profile.id == QStringLiteral("claude") && projectID) {
        const ClaudeProjectSetup setup = claudeSetup(*projectID);
        if (setup.enabled) {
            const QString name = setup.name.trimmed().isEmpty() ? QStringLiteral("Default") : setup.name;
            return profile.name + QStringLiteral(" · ") + name;
        }
    }
    return profile.name;
}

void AppTerminals::select(const QUuid &tabID)
{
    const auto tab = std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&](const ProjectTerminal &t) { return t.id == tabID; });
    if (tab == m_tabs.cend()) return;
    if (m_selected.value(tab->projectID) == tabID && m_selected.contains(tab->projectID)) return;
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::selectTerminal(tabID))) return;
    m_selected.insert(tab->projectID, tabID);
    Q_EMIT selectedChanged();
}

std::optional<QString> AppTerminals::preparedTitle(const QString &title)
{
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Whole characters, so an emoji or an accented letter is never cut in half.
    constexpr int longest = 80;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    int characters = 0;
    qsizetype end = 0;
    while (characters < longest) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0) return trimmed;
        end = next;
        ++characters;
    }
    return trimmed.left(end);
}

void AppTerminals::rename(const QUuid &tabID, const QString &title)
{
    const std::optional<QString> prepared = preparedTitle(title);
    if (!prepared) return;
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::renameTerminal(tabID, *prepared))) return;
    const auto tab = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const ProjectTerminal &t) { return t.id == tabID; });
    if (tab == m_tabs.end() || tab->title == *prepared) return;
    tab->title = *prepared;
    Q_EMIT tabsChanged();
}

void AppTerminals::markViewed(const std::optional<QUuid> &tabID)
{
    if (controlling()) remoteLink->intercept(RemoteWorkspaceAction::viewTerminal(tabID));
    if (m_viewedTab != tabID) {
        m_viewedTab = tabID;
        Q_EMIT viewedTabChanged();
    }
    if (tabID && m_bells.remove(*tabID)) Q_EMIT bellsChanged();
}

void AppTerminals::forgetTab(const QUuid &tabID)
{
    const auto tab = std::find_if(m_tabs.cbegin(), m_tabs.cend(), [&](const ProjectTerminal &t) { return t.id == tabID; });
    if (tab == m_tabs.cend()) return;
    const QUuid projectID = tab->projectID;
    m_tabs.erase(tab);
    const bool hadState = m_states.remove(tabID) > 0;
    const bool rang = m_bells.remove(tabID);
    const bool wasBlocked = m_blocked.remove(tabID);
    const bool wasWorking = m_working.remove(tabID);
    bool selectionMoved = false;
    if (m_selected.contains(projectID) && m_selected.value(projectID) == tabID) {
        const QList<ProjectTerminal> remaining = tabs(projectID);
        if (remaining.isEmpty())
            m_selected.remove(projectID);
        else
            m_selected.insert(projectID, remaining.last().id);
        selectionMoved = true;
    }
    Q_EMIT tabsChanged();
    if (hadState) Q_EMIT statesChanged();
    if (rang) Q_EMIT bellsChanged();
    if (wasBlocked) Q_EMIT blockedChanged();
    if (wasWorking) Q_EMIT workingChanged();
    if (selectionMoved) Q_EMIT selectedChanged();
}

platform::ModelTask<> AppTerminals::close(QUuid tabID)
{
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::closeTerminal(tabID))) co_return;
    forgetTab(tabID);
    co_return;
}

platform::ModelTask<> AppTerminals::forgetProject(QUuid projectID)
{
    for (const ProjectTerminal &tab : tabs(projectID)) co_await close(tab.id);
    if (m_claudeSetups.remove(projectID) > 0) Q_EMIT claudeSetupsChanged();
}

void AppTerminals::restoreTabs() { m_restored = true; }

void AppTerminals::restoreRunningTabs(const QList<CatalogEntry> &) {}

void AppTerminals::refreshInstallations()
{
    if (m_discovering) {
        m_discovering = false;
        Q_EMIT discoveringChanged();
    }
}

void AppTerminals::applyRemoteInstallations(const QList<AgentInstallation> &installations)
{
    m_installations = installations;
    Q_EMIT installationsChanged();
    endRemoteDiscovery();
}

void AppTerminals::endRemoteDiscovery()
{
    if (!m_discovering) return;
    m_discovering = false;
    Q_EMIT discoveringChanged();
}

std::optional<QUuid> AppTerminals::openTab(const TerminalProfile &, const CatalogEntry &, const std::optional<QUrl> &,
                                           const std::optional<TerminalConversation> &)
{
    return std::nullopt;
}

platform::ModelTask<> AppTerminals::shutdown()
{
    beginShutdown();
    bool changed = false;
    for (auto state = m_states.begin(); state != m_states.end(); ++state) {
        if (!state->isLive()) continue;
        *state = TerminalTabState::stopped();
        changed = true;
    }
    if (changed) Q_EMIT statesChanged();
    co_await platform::AsyncModel::shutdown();
}

} // namespace orvane
