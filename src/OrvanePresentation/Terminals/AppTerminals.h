#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SharedClaudeSetup.h"
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/AgentSessionCatalog.h"
#include "OrvaneHarnessCore/Terminals/ClaudeProjectSetup.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvaneHarnessCore/Terminals/TerminalState.h"
#include "OrvanePresentation/Remote/RemoteTerminal.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Remote/TerminalOutputRelay.h"
#include "OrvanePresentation/Terminals/ProjectTerminal.h"
#include "OrvanePresentation/Terminals/TerminalServices.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QHash>
#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvane {

// What the model starts with before anything is restored (the shell's tests seed it).
struct AppTerminalsState {
    QList<ProjectTerminal> tabs;
    QMap<QUuid, TerminalTabState> states;
    QMap<QUuid, QUuid> selected; // project → tab
    QSet<QUuid> bells;
    QSet<QUuid> blocked;
    QSet<QUuid> working;
    QMap<QUuid, ClaudeProjectSetup> claudeSetups; // project → setup
};

struct AppTerminalsTiming {
    // How long the past conversations read for one folder are shown without reading again.
    std::chrono::milliseconds sessionCacheLifetime{2000};
};

// The project terminals of one window: the saved tabs in "terminals.json", the state of each tab's
// process, the selected tab of each project, the installed agents, the Claude setups and the activity
// marks. It owns no process: every terminal runs in the host its services reach.
class AppTerminals final : public platform::AsyncModel {
    Q_OBJECT
public:
    using State = AppTerminalsState;
    using Timing = AppTerminalsTiming;
    // Feeds one chunk into a tab's view and calls the completion once the view has taken it.
    using OutputSink = std::function<void(const QByteArray &chunk, std::function<void()> completion)>;

    static constexpr qsizetype fileLimit = 2097152;
    static constexpr qsizetype inputLimit = 1048576;
    static constexpr qsizetype inputChunk = 65536;

    // The application's model over the process-wide terminal host; `dataFolder` holds "terminals.json".
    AppTerminals(QUrl dataFolder, bool isPreview, State state = {}, QObject *parent = nullptr);
    AppTerminals(QUrl dataFolder, bool isPreview, TerminalServices services, Timing timing = {}, State state = {},
                 QObject *parent = nullptr);
    ~AppTerminals() override;

    // A mirroring window's model: kept in its temporary folder, never saved, nothing run here.
    static std::unique_ptr<AppTerminals> remoteWindowModel(const QUrl &directory);

    const QUrl &file() const { return m_file; }
    bool isPreview() const { return m_isPreview; }
    bool isLoaded() const { return m_loaded; }
    bool isWritable() const { return m_writable; }
    bool isRestored() const { return m_restored; }

    // Installed by the terminal view registry.
    std::function<OutputSink(const QUuid &tab)> prepareOutput;
    std::function<void(const QUuid &tab, const QByteArray &bytes)> remoteOutput;
    std::function<void(const QUuid &tab)> endOutput;
    std::function<void(const QUuid &tab)> releaseView;
    std::shared_ptr<RemoteWorkspaceLink> remoteLink;
    // Where the agents keep their past conversations.
    std::function<AgentSessionCatalog::Roots()> sessionRoots;

    TerminalOutputRelay &outputRelay() const { return *m_relay; }

    // Published state.
    const QList<ProjectTerminal> &allTabs() const { return m_tabs; }
    const QMap<QUuid, TerminalTabState> &states() const { return m_states; }
    const QMap<QUuid, QUuid> &selected() const { return m_selected; }
    const QList<AgentInstallation> &installations() const { return m_installations; }
    const QMap<QUuid, ClaudeProjectSetup> &claudeSetups() const { return m_claudeSetups; }
    bool discovering() const { return m_discovering; }
    const std::optional<QString> &issue() const { return m_issue; }
    void setIssue(const std::optional<QString> &issue);
    const QMap<QUuid, QString> &resumeNotices() const { return m_resumeNotices; }
    const QSet<QUuid> &bells() const { return m_bells; }
    const QSet<QUuid> &blocked() const { return m_blocked; }
    const QSet<QUuid> &working() const { return m_working; }
    const std::optional<QUuid> &viewedTab() const { return m_viewedTab; }
    const std::optional<QUuid> &controllerViewedTab() const { return m_controllerViewedTab; }

    // Queries.
    QList<ProjectTerminal> tabs(const std::optional<QUuid> &projectID) const;
    TerminalTabState state(const QUuid &tabID) const;
    int runningCount() const;
    int runningCount(const QUuid &projectID) const;
    // The profile's name; for Claude with an enabled project setup, " · " and the setup's name.
    QString title(const TerminalProfile &profile, const std::optional<QUuid> &projectID) const;
    bool isConversationOpen(const TerminalConversation &conversation, const QString &setupKey) const;
    // The agent's past conversations in the folder from what was last read; none while the first read
    // of that folder runs. A stale answer starts one read in the background, which announces
    // savedSessionsChanged().
    std::optional<QList<AgentSessionRecord>> savedSessions(TerminalAgent agent, const QUrl &folder);

    // The saved file.
    void restoreTabs();
    void save();
    void write(const QMap<QUuid, ClaudeProjectSetup> &claudeSetups);

    // Claude setups.
    ClaudeProjectSetup claudeSetup(const QUuid &projectID) const;
    void setClaudeSetup(const ClaudeProjectSetup &setup, const QUuid &projectID);
    void mergeSharedClaudeSetup(const SharedClaudeSetup &shared, const QUuid &projectID);

    // Activity and selection.
    void setWorking(const QUuid &tabID, bool working);
    void setBlocked(const QUuid &tabID, bool blocked);
    void ringBell(const QUuid &tabID);
    bool isWorking(const QUuid &tabID) const;
    bool needsAttention(const QUuid &tabID) const;
    QList<ProjectTerminal> workingTabs(const QUuid &projectID) const;
    QList<ProjectTerminal> attentionTabs(const QUuid &projectID) const;
    void view(const std::optional<QUuid> &tabID);
    void setControllerViewedTab(const std::optional<QUuid> &tabID);
    void select(const QUuid &tabID);
    void refreshInstallations();

    // Starting and resuming.
    void resumeOnLaunch(const QList<CatalogEntry> &projects);
    void start(const ProjectTerminal &tab, const CatalogEntry &project, bool newConversation);
    void apply(const TerminalState &report, const QUuid &tabID);

    // Opening, renaming and editing.
    std::optional<QUuid> openTab(const TerminalProfile &profile, const CatalogEntry &project,
                                 const std::optional<QUrl> &directory,
                                 const std::optional<TerminalConversation> &conversation);
    void rename(const QUuid &tabID, const QString &title);
    // The title `rename` would store, none for a blank text.
    static std::optional<QString> preparedTitle(const QString &title);
    void edit(const QUuid &tabID, const TerminalProfile &profile, const QUrl &directory);

    // Input and size.
    void input(const QByteArray &bytes, const QUuid &tabID);
    void resize(const QUuid &tabID, qint64 columns, qint64 rows);

    // Ending.
    platform::ModelTask<> stop(QUuid tabID);
    platform::ModelTask<> close(QUuid tabID);
    platform::ModelTask<> removeProject(QUuid projectID);
    platform::ModelTask<> shutdown() override;

    // Remote control, controller side.
    void applyRemotePhases(const QList<ProjectTerminal> &tabs, const QMap<QUuid, QUuid> &selected,
                           const QList<RemoteTerminalPhase> &phases, const QList<RemoteClaudeSetup> &setups);
    // Each pane that shows a host's tab subscribes; the host is told to stop only when the last one
    // let go (a pane replaced in the window may let go after its successor subscribed).
    void subscribeRemoteTerminal(const QUuid &tabID);
    void unsubscribeRemoteTerminal(const QUuid &tabID);
    void receiveRemoteOutput(const QByteArray &bytes, const QUuid &tabID);
    void applyRemoteInstallations(const QList<AgentInstallation> &installations);
    void endRemoteDiscovery();
    // Host side.
    platform::ModelTask<TerminalProfile> resolveProfile(TerminalProfile requested);
    platform::ModelTask<QList<AgentInstallation>> runDiscovery();

    // For tests and the bench: the live terminal of a tab and what waits to be written.
    std::optional<QUuid> liveID(const QUuid &tabID) const;
    qsizetype pendingInput(const QUuid &tabID) const { return m_inputs.value(tabID).size(); }
    std::optional<std::pair<int, int>> dimensions(const QUuid &tabID) const;

Q_SIGNALS:
    void tabsChanged();
    void statesChanged();
    void selectedChanged();
    void installationsChanged();
    void claudeSetupsChanged();
    void discoveringChanged();
    void issueChanged();
    void resumeNoticesChanged();
    void bellsChanged();
    void blockedChanged();
    void workingChanged();
    void viewedTabChanged();
    void controllerViewedTabChanged();
    void savedSessionsChanged();

private:
    struct SessionCache {
        QString key;
        QDateTime time;
        std::map<TerminalAgent, QList<AgentSessionRecord>> sessions;
    };
    struct StartEntry {
        QUuid liveID;
        QFuture<void> finished;
    };

    bool controlling() const;
    ProjectTerminal *findTab(const QUuid &tabID);
    const ProjectTerminal *findTab(const QUuid &tabID) const;
    QString setupKey(const ProjectTerminal &tab) const;
    QString conversationKey(const ProjectTerminal &tab) const;
    bool verified(const ProjectTerminal &tab) const;
    void setState(const QUuid &tabID, const TerminalTabState &state);
    void removeMark(QSet<QUuid> &set, const QUuid &tabID, void (AppTerminals::*changed)());
    void setMark(QSet<QUuid> &set, const QUuid &tabID, bool value, void (AppTerminals::*changed)());
    void setResumeNotice(const QUuid &tabID, const std::optional<QString> &notice);
    void publishTabs(QList<ProjectTerminal> tabs);
    void publishSetups(QMap<QUuid, ClaudeProjectSetup> setups);
    QFuture<void> startFuture(const QUuid &tabID) const;

    platform::ModelTask<> startBody(QUuid tabID, TerminalLaunch launch, QUuid live, platform::Cancellation cancellation);
    platform::ModelTask<> drainBody(QUuid tabID, platform::Cancellation cancellation);
    platform::ModelTask<> resizeBody(QUuid tabID, platform::Cancellation cancellation);
    platform::ModelTask<> discoveryBody(platform::Cancellation cancellation);
    platform::ModelTask<> sessionsBody(QString key, QUrl folder, AgentSessionCatalog::Roots roots,
                                       platform::Cancellation cancellation);

    const QUrl m_file;
    const bool m_isPreview;
    const TerminalServices m_services;
    const Timing m_timing;
    const std::shared_ptr<TerminalOutputRelay> m_relay;
    QHash<QUuid, int> m_remoteSubscribers;

    QList<ProjectTerminal> m_tabs;
    QMap<QUuid, TerminalTabState> m_states;
    QMap<QUuid, QUuid> m_selected;
    QList<AgentInstallation> m_installations;
    QMap<QUuid, ClaudeProjectSetup> m_claudeSetups;
    bool m_discovering = false;
    std::optional<QString> m_issue;
    QMap<QUuid, QString> m_resumeNotices;
    QSet<QUuid> m_bells;
    QSet<QUuid> m_blocked;
    QSet<QUuid> m_working;
    std::optional<QUuid> m_viewedTab;
    std::optional<QUuid> m_controllerViewedTab;

    bool m_loaded = false;
    bool m_writable = false;
    bool m_restored = false;
    QSet<QUuid> m_resuming;
    QMap<QUuid, QUuid> m_liveIDs;
    QMap<QUuid, StartEntry> m_starts;
    QMap<QUuid, QByteArray> m_inputs;
    QMap<QUuid, QFuture<void>> m_inputTasks;
    QMap<QUuid, QFuture<void>> m_resizeTasks;
    QMap<QUuid, std::pair<int, int>> m_dimensions;
    std::optional<QFuture<void>> m_discoveryTask;
    std::optional<SessionCache> m_sessionCache;
    QSet<QString> m_sessionReads; // folders being read
};

} // namespace orvane
