#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// What the model starts with.
struct AppTerminalsState {
    QList<ProjectTerminal> tabs;
    QMap<QUuid, TerminalTabState> states;
    QMap<QUuid, QUuid> selected; // project → tab
    QSet<QUuid> bells;
    QSet<QUuid> blocked;
    QSet<QUuid> working;
    QMap<QUuid, ClaudeProjectSetup> claudeSetups; // project → setup
};

// The project terminals the application knows: the saved tabs, their states, which tab each project
// selected, and the working and attention marks. This build starts no terminal of its own: the tabs and
// their states are what the owner hands in.
class AppTerminals final : public platform::AsyncModel {
    Q_OBJECT
public:
    using State = AppTerminalsState;

    // `file` is the data root, in which the saved list lives as "terminals.json".
    AppTerminals(QUrl file, bool isPreview, State state = {}, QObject *parent = nullptr);
    ~AppTerminals() override;

    const QUrl &file() const { return m_file; }
    bool isPreview() const { return m_isPreview; }

    std::shared_ptr<RemoteWorkspaceLink> remoteLink;
    // Output of a terminal of a controlled host, by tab.
    std::function<void(const QUuid &, const QByteArray &)> remoteOutput;

    // Published state.
    const QList<ProjectTerminal> &allTabs() const { return m_tabs; }
    const QMap<QUuid, TerminalTabState> &states() const { return m_states; }
    const QMap<QUuid, QUuid> &selected() const { return m_selected; }
    const std::optional<QUuid> &viewedTab() const { return m_viewedTab; }
    const std::optional<QUuid> &controllerViewedTab() const { return m_controllerViewedTab; }
    const QSet<QUuid> &bells() const { return m_bells; }
    const QSet<QUuid> &blocked() const { return m_blocked; }
    const QSet<QUuid> &working() const { return m_working; }
    const QList<AgentInstallation> &installations() const { return m_installations; }
    bool discovering() const { return m_discovering; }
    const std::optional<QString> &issue() const { return m_issue; }
    void setIssue(const std::optional<QString> &issue);

    // The saved tabs of a project in tab order; none for no project.
    QList<ProjectTerminal> tabs(const std::optional<QUuid> &projectID) const;
    TerminalTabState tabState(const ProjectTerminal &tab) const;
    // The bell rang or the tab is blocked, and neither this window nor a controlling one shows it.
    bool indicator(const ProjectTerminal &tab) const;
    bool isFlagged(const ProjectTerminal &tab) const;
    // The project's tabs whose process is starting, running or stopping.
    int railSummary(const QUuid &projectID) const;
    QList<ProjectTerminal> indicatedTabs(const QUuid &projectID) const;
    QList<ProjectTerminal> flaggedTabs(const QUuid &projectID) const;
    // The stored setup, else not enabled, "Work", no folder.
    ClaudeProjectSetup claudeSetup(const QUuid &projectID) const;
    // The terminals whose process is alive, in every project.
    int runningCount() const;
    // The profile's name; for Claude with an enabled project setup, " · " and the setup's name.
    QString title(const TerminalProfile &profile, const std::optional<QUuid> &projectID) const;

    // Makes a saved tab its project's selected tab and saves the list.
    void select(const QUuid &tabID);
    // The tab this window shows now; a shown tab loses its bell.
    void markViewed(const std::optional<QUuid> &tabID);

    // Gives the tab the text trimmed and cut to 80 characters; a blank text changes nothing.
    void rename(const QUuid &tabID, const QString &title);
    // The title `rename` would store, none for a blank text.
    static std::optional<QString> preparedTitle(const QString &title);

    // Stops the tab's process and forgets the tab with its state, marks and selection.
    platform::ModelTask<> close(QUuid tabID);
    // Closes the project's tabs in tab order, then forgets its Claude setup.
    platform::ModelTask<> forgetProject(QUuid projectID);

    void restoreTabs();
    void restoreRunningTabs(const QList<CatalogEntry> &projects);
    void refreshInstallations();
    void applyRemoteInstallations(const QList<AgentInstallation> &installations);
    void endRemoteDiscovery();
    // This build opens no terminal.
    std::optional<QUuid> openTab(const TerminalProfile &profile, const CatalogEntry &project, const std::optional<QUrl> &directory,
                                 const std::optional<TerminalConversation> &conversation);
    // Marks the model quitting and stops every live terminal.
    platform::ModelTask<> shutdown() override;

Q_SIGNALS:
    void tabsChanged();
    void statesChanged();
    void selectedChanged();
    void viewedTabChanged();
    void bellsChanged();
    void blockedChanged();
    void workingChanged();
    void installationsChanged();
    void discoveringChanged();
    void issueChanged();
    void claudeSetupsChanged();

private:
    bool controlling() const;
    void forgetTab(const QUuid &tabID);

    const QUrl m_file;
    const bool m_isPreview;
    QList<ProjectTerminal> m_tabs;
    QMap<QUuid, TerminalTabState> m_states;
    QMap<QUuid, QUuid> m_selected;
    std::optional<QUuid> m_viewedTab;
    std::optional<QUuid> m_controllerViewedTab;
    QSet<QUuid> m_bells;
    QSet<QUuid> m_blocked;
    QSet<QUuid> m_working;
    QMap<QUuid, ClaudeProjectSetup> m_claudeSetups;
    QList<AgentInstallation> m_installations;
    bool m_discovering = false;
    std::optional<QString> m_issue;
    bool m_restored = false;
};

} // namespace orvane
