#pragma once
#include "OrvaneHarnessCore/Console/ConsoleHistoryQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleQuery.h"
#include "OrvaneHarnessCore/Console/ConsoleRecord.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/AppRunSession.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Projects/DebugStop.h"
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"
#include "OrvaneHarnessCore/Sync/SharedRunSelection.h"
#include "OrvanePresentation/AppModel/AppArtifacts.h"
#include "OrvanePresentation/AppModel/AppNotice.h"
#include "OrvanePresentation/AppModel/AppPreferences.h"
#include "OrvanePresentation/AppModel/AppRunStatus.h"
#include "OrvanePresentation/AppModel/AppServices.h"
#include "OrvanePresentation/AppModel/ArtifactActionFeedback.h"
#include "OrvanePresentation/AppModel/ArtifactEffects.h"
#include "OrvanePresentation/AppModel/FilePanels.h"
#include "OrvanePresentation/AppModel/HistoryScope.h"
#include "OrvanePresentation/AppModel/InspectorRows.h"
#include "OrvanePresentation/AppModel/JSONFileStore.h"
#include "OrvanePresentation/AppModel/RunArtifactAction.h"
#include "OrvanePresentation/AppModel/ProjectIconImage.h"
#include "OrvanePresentation/AppModel/SavedStop.h"
#include "OrvanePresentation/Remote/RemoteArtifactResult.h"
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "Platform/AsyncModel.h"
#include "Platform/RevisionGate.h"
#include "Platform/SerialQueue.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>

class QTemporaryDir;
#include <memory>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFileSystemWatcher;

namespace orvane {

class ConsoleIndex;
class ProjectCatalog;

using ProjectIconMap = QMap<QUuid, ProjectIconImage>;
using KnownDestinations = QMap<QString, QList<AppDestination>>;

// How "known-destinations.json" is read and written: an object of destination lists by key.
struct KnownDestinationsCoding {
    static QByteArray encode(const KnownDestinations &value);
    static KnownDestinations decode(const QByteArray &bytes);
};

// Every wait and interval of the model; tests shorten them.
struct AppModelTiming {
    std::chrono::milliseconds consoleRefreshInterval{500};
    std::chrono::milliseconds historyRefreshInterval{2000};
    // How long the debugger inspector waits before asking for the frames of a newly selected thread or
    // the scopes of a newly selected frame, so that quick selections ask nothing.
    std::chrono::milliseconds debuggerSelectionWait{100};
    // How long quitting waits for the registered runs after asking them to stop.
    std::chrono::milliseconds quitRunDeadline{60'000};
    // How long typing in the console search waits before the page is read.
    std::chrono::milliseconds consoleSearchDebounce{200};
    // How long a page load may wait for the index and read the selected run's newest output into it
    // before it reads the page (the commit follows). None, the application's: ingest is left to the
    // refresh loop, which runs ahead in the background, and a page shows what is indexed (committing
    // even a few records can take tens of milliseconds when the search table merges). Tests give pages
    // time to read everything, as the loop would.
    std::chrono::milliseconds consolePageIngestWait{0};
    // How long an artifact confirmation without issues stays.
    std::chrono::milliseconds artifactFeedbackLifetime{4000};
};

// The model behind one window. Everything runs on the GUI thread: published state is a getter and an
// argument-less `<name>Changed()` signal; asynchronous work runs in owned tasks (launchOwnedTask) that
// reach the core through the injected services, coreWork and the stores' queues.
class OrvaneAppModel final : public platform::AsyncModel {
    Q_OBJECT
public:
    using Timing = AppModelTiming;

    // The designated construction: touches nothing on disk. Without a data root, ORVANE_DATA_ROOT of the
    // environment, else the default data root.
    OrvaneAppModel(std::optional<QUrl> storageRoot, const QMap<QString, QString> &environment, AppServices services,
                   Timing timing = {}, QObject *parent = nullptr);
    // The application's model, with the live services.
    OrvaneAppModel(std::optional<QUrl> storageRoot, const QMap<QString, QString> &environment, QObject *parent = nullptr);
    // A mirroring window's model on its own folder, with services that refuse local work.
    static std::unique_ptr<OrvaneAppModel> remoteWindowModel(const QUrl &storageRoot);
    ~OrvaneAppModel() override;

    // "$XDG_DATA_HOME/Orvane", else "~/.local/share/Orvane".
    static QUrl defaultStorageRoot();

    const QUrl &storageRoot() const { return m_storageRoot; }
    const Timing &timing() const { return m_timing; }
    const AppServices &services() const { return m_services; }

    // Published state.
    const std::optional<AppNotice> &dataMigrationNotice() const { return m_dataMigrationNotice; }
    const std::optional<AppNotice> &legacyCompanionNotice() const { return m_legacyCompanionNotice; }
    const std::optional<AppNotice> &launchNotice() const { return m_launchNotice; }
    // The folder a notice's "Show in File Manager" could not show, until dismissed or shown.
    const std::optional<QString> &noticeRevealFailure() const { return m_noticeRevealFailure; }
    bool ready() const { return m_ready; }
    bool dataUnavailable() const { return m_dataUnavailable; }
    // Why the data folder cannot be written ("read-only file system"), when it cannot: what it holds is
    // shown, and nothing is written there.
    const std::optional<QString> &dataFolderUnwritable() const { return m_dataFolderUnwritable; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QList<CatalogEntry> &projects() const { return m_projects; }
    // The listed projects whose container was not there when the list was last read or the project was
    // last inspected: they stay listed until removed.
    const QSet<QUuid> &missingProjects() const { return m_missingProjects; }
    // What the window says of a listed project whose folder is missing.
    static QString missingProjectText(const CatalogEntry &entry);
    const ProjectIconMap &projectIcons() const { return m_projectIcons; }
    const std::optional<QUuid> &selectedProjectID() const { return m_selectedProjectID; }
    const std::optional<ProjectInspection> &inspection() const { return m_inspection; }
    const std::optional<QString> &selectedTargetID() const { return m_selectedTargetID; }
    const std::optional<QString> &selectedSchemeID() const { return m_selectedSchemeID; }
    const QString &configuration() const { return m_configuration; }
    bool loadingProject() const { return m_loadingProject; }
    const QList<AppDestination> &destinations() const { return m_destinations; }
    const std::optional<QString> &selectedDestinationID() const { return m_selectedDestinationID; }
    bool loadingDevices() const { return m_loadingDevices; }
    bool refreshingDevices() const { return m_refreshingDevices; }
    const std::optional<QString> &discoveryIssue() const { return m_discoveryIssue; }
    const std::optional<QString> &destinationIssue() const { return m_destinationIssue; }
    const std::optional<RemoteDirectoryPurpose> &remoteDirectoryPrompt() const { return m_remoteDirectoryPrompt; }
    const std::optional<RemoteDirectoryListing> &remoteDirectoryListing() const { return m_remoteDirectoryListing; }
    qint64 remoteDirectoryEpoch() const { return m_remoteDirectoryEpoch; }
    const QString &developerDirectory() const { return m_developerDirectory; }
    const std::optional<QString> &customDerivedDataLocation() const { return m_customDerivedDataLocation; }
    bool allowProvisioningUpdates() const { return m_allowProvisioningUpdates; }
    double fontSize() const { return m_fontSize; }
    bool wrapConsole() const { return m_wrapConsole; }
    bool startingRun() const { return m_startingRun; }
    const std::optional<QString> &activeSessionID() const { return m_activeSessionID; }
    const std::optional<QString> &activeContainerID() const { return m_activeContainerID; }
    AppRunState activeState() const { return m_activeState; }
    const QString &activeLabel() const { return m_activeLabel; }
    const std::optional<QString> &runMessage() const { return m_runMessage; }
    const std::optional<DebugStop> &runStop() const { return m_runStop; }
    bool controlPending() const { return m_controlPending; }
    const QMap<QString, AppRunStatus> &runStatuses() const { return m_runStatuses; }
    const std::optional<QString> &artifactBusySessionID() const { return m_artifactBusySessionID; }
    const std::optional<ArtifactActionFeedback> &artifactFeedback() const { return m_artifactFeedback; }
    const QMap<QString, QUrl> &artifactLocations() const { return m_artifactLocations; }
    const QList<ConsoleSessionSummary> &history() const { return m_history; }
    HistoryScope historyScope() const { return m_historyScope; }
    const QList<ConsoleSessionSummary> &recentRuns() const { return m_recentRuns; }
    const std::optional<ConsoleSessionSummary> &activeSession() const { return m_activeSession; }
    const std::optional<QString> &selectedSessionID() const { return m_selectedSessionID; }
    const std::optional<ConsoleSessionSummary> &selectedSession() const { return m_selectedSession; }
    const QList<ConsoleRecord> &records() const { return m_records; }
    const QSet<qint64> &selectedRecordIDs() const { return m_selectedRecordIDs; }
    const QStringList &availableStreams() const { return m_availableStreams; }
    const QString &streamFilter() const { return m_streamFilter; }
    const QString &searchText() const { return m_searchText; }
    bool matchCase() const { return m_matchCase; }
    bool searchAllSessions() const { return m_searchAllSessions; }
    bool followLatest() const { return m_followLatest; }
    bool loadingConsole() const { return m_loadingConsole; }
    const std::optional<QString> &consoleIssue() const { return m_consoleIssue; }
    const std::optional<QString> &consoleNotice() const { return m_consoleNotice; }
    const QString &consoleContext() const { return m_consoleContext; }
    bool hasEarlier() const { return m_hasEarlier; }
    bool hasLater() const { return m_hasLater; }
    bool hasMoreHistory() const { return m_hasMoreHistory; }
    bool hasNewerHistory() const { return m_hasNewerHistory; }
    bool discoveringHistory() const { return m_discoveringHistory; }
    const std::optional<QString> &historyIssue() const { return m_historyIssue; }
    bool exporting() const { return m_exporting; }
    bool rebuildingIndex() const { return m_rebuildingIndex; }
    const QList<InspectorThread> &debuggerThreads() const { return m_debuggerThreads; }
    const QList<InspectorFrame> &debuggerFrames() const { return m_debuggerFrames; }
    const QList<InspectorScope> &debuggerScopes() const { return m_debuggerScopes; }
    const QList<InspectorVariable> &debuggerVariables() const { return m_debuggerVariables; }
    const std::optional<std::int64_t> &selectedThreadID() const { return m_selectedThreadID; }
    const std::optional<std::int64_t> &selectedFrameID() const { return m_selectedFrameID; }
    const std::optional<std::int64_t> &selectedScopeID() const { return m_selectedScopeID; }
    const QList<SavedStopChoice> &savedStops() const { return m_savedStops; }
    const std::optional<QUrl> &selectedStopURL() const { return m_selectedStopURL; }
    const QString &debuggerTitle() const { return m_debuggerTitle; }
    const std::optional<QString> &debuggerIssue() const { return m_debuggerIssue; }
    bool debuggerBusy() const { return m_debuggerBusy; }
    const QString &commandResponse() const { return m_commandResponse; }
    int frameStart() const { return m_frameStart; }
    int variableStart() const { return m_variableStart; }
    const QString &variablePath() const { return m_variablePath; }

    // Derived values.
    std::optional<CatalogEntry> selectedProject() const;
    bool selectedRunIsPaused() const;
    bool canShowEarlierFrames() const { return m_frameStart > 0; }
    bool canShowMoreFrames() const { return selectedRunIsPaused() && m_debuggerFrames.size() == debuggerPageSize; }
    bool canShowEarlierVariables() const { return m_variableStart > 0; }
    bool canShowMoreVariables() const { return selectedRunIsPaused() && m_debuggerVariables.size() == debuggerPageSize; }
    bool canShowParentVariables() const { return m_variableReferences.size() > 1; }
    // Whether the row has values to descend into: live ones from the debugger, a saved register group its
    // kept registers.
    bool canExpandVariable(const InspectorVariable &variable) const;
    // For a frame of a saved stop whose values were left out as one of the frames past the kept ones
    // above the captured frame: how many were left out.
    std::optional<qsizetype> selectedFrameNotKept() const;
    static constexpr qsizetype debuggerPageSize = 64;

    // Readiness of the selection.
    std::optional<AppTarget> selectedTarget() const;
    QList<AppScheme> schemesForSelectedTarget() const;
    std::optional<AppScheme> selectedScheme() const;
    std::optional<AppDestination> selectedDestination() const;
    bool canBuildAndRun() const;
    bool canPauseOrContinue() const;
    bool canStopRun() const;
    std::optional<QString> readinessMessage() const;

    // Project list. A completion runs once, on the GUI thread, when the project was added here.
    using AddCompletion = std::function<void(const CatalogEntry &)>;
    void addProject(const QUrl &location, AddCompletion completion = {});
    void chooseProjects(AddCompletion completion = {});
    void removeProject(const QUuid &id);
    void removeSelectedProject();
    void selectAdjacentProject(int offset);
    // Looks again for every listed project's container and publishes which are missing. The folders are
    // watched, so a container that goes away or comes back is noticed; the window asks again when shown.
    void checkMissingProjects();

    // Selection and inspection.
    void selectProject(const std::optional<QUuid> &id, bool refresh = false);
    void refreshProject();
    void selectTarget(const std::optional<QString> &id);
    void selectScheme(const std::optional<QString> &id);
    void selectConfiguration(const QString &name);
    struct SchemeChoice {
        std::optional<AppScheme> scheme;
        QString configuration;
    };
    static SchemeChoice schemeAndConfiguration(const AppTarget &target, const QList<AppScheme> &schemes,
                                               const std::optional<CatalogSelection> &saved);
    std::optional<QString> rememberedDeviceID() const;
    const QMap<QUuid, SharedRunSelection> &sharedRunSelections() const { return m_sharedRunSelections; }
    // Workspace sync's received selection of a catalog project, replacing this machine's.
    void setSharedRunSelection(const QUuid &project, const SharedRunSelection &selection) { m_sharedRunSelections.insert(project, selection); }

    // Destinations.
    void loadDestinations(bool keepingList);
    void refreshDestinations();
    void selectDestination(const std::optional<QString> &id);
    // Four lines: container path, scheme, configuration, developer folder.
    static QString destinationKey(const CatalogEntry &entry, const AppScheme &scheme, const QString &configuration, const Toolchain &toolchain);
    static bool destinationPrecedes(const AppDestination &first, const AppDestination &second);
    static std::optional<QString> defaultDestinationID(const QList<AppDestination> &sorted, const std::optional<QString> &preferredDeviceID);

    // The run registry and the active run.
    std::optional<AppRunKey> selectedRunKey() const;
    void refreshStartingRun();
    bool selectionCanStartRun() const;
    bool isRunLive(const QString &runID) const;
    std::optional<DebugStop> runStop(const QString &runID) const;
    std::shared_ptr<AppRunSession> selectedRun() const;
    QList<AppRunStatus> liveRunStatuses() const;
    // The registered runs that have not finished, in registration order; none once quitting has waited for
    // them (from quitting on, the rows no longer follow their runs, so they cannot tell).
    QList<AppRunStatus> unfinishedRuns() const { return m_runsAwaitedAtQuit ? QList<AppRunStatus>() : liveRunStatuses(); }
    QList<AppRunStatus> selectedProjectLiveRuns() const;
    // Every registered run of the selected project, finished ones included, in registration order.
    QList<AppRunStatus> projectRunStatuses() const;
    std::optional<AppRunStatus> runStatus(const QString &containerPath) const;
    void recordRunError(const QString &message, const QString &containerPath);
    void activateRun(const QString &runID);
    void activateRunForSelection();
    void activateRunForProject();

    // Build and Run, run updates and the run controls. Each acts on the selection or the active run and
    // does nothing when it cannot; a mirroring window forwards them to its host.
    void buildAndRun();
    void stopRun();
    void pauseOrContinue();
    // Folds one update into the run's status row and, for the active or selected run, into the window.
    void apply(const RunSessionUpdate &update);
    void finishRunControl(const std::shared_ptr<AppRunSession> &session);

    // Project icons.
    void loadProjectIcons(const QList<CatalogEntry> &entries);
    void applyProjectIcon(const std::optional<ProjectIcon> &icon, const CatalogEntry &entry);

    // Start-up: reads the data root once; failures are published, never thrown.
    platform::ModelTask<> open(QStringList arguments);

    // Preferences and tool locations.
    const AppPreferences &preferences() const { return m_preferences; }
    qint64 preferenceRevision() const { return m_preferenceRevision; }
    // Where the preferences are written; workspace sync saves received values through it.
    const JSONFileStore<AppPreferences> &preferenceStore() const { return m_preferenceStore; }
    void setFontSize(double size);
    void setWrapConsole(bool wrap);
    void setAllowProvisioningUpdates(bool allow);
    void setDerivedDataLocation(const std::optional<QUrl> &location);
    // Throws RemoteActionError when the location holds no developer tools.
    void setDeveloperDirectory(const QUrl &location);
    void chooseDerivedDataLocation();
    void pickXcodeApplication();
    void chooseRemoteDirectory(const QString &path, RemoteDirectoryPurpose purpose);
    void chooseRemoteCheckout(const QUuid &sharedID);
    void setRemoteDirectoryListing(const RemoteDirectoryListing &listing);
    // The window clears the prompt when its folder browser closes.
    void setRemoteDirectoryPrompt(const std::optional<RemoteDirectoryPurpose> &purpose);
    QUrl derivedDataLocation() const;
    QUrl localDerivedDataLocation() const;
    QUrl displayedStorageRoot() const;
    void revealStorage();
    void reveal(const QUrl &location);
    std::optional<AppRunRequest> currentRunRequest() const;

    // Notices.
    void setDataMigrationNotice(const std::optional<AppNotice> &notice);
    void setLegacyCompanionNotice(const std::optional<AppNotice> &notice);
    void setLaunchNotice(const std::optional<AppNotice> &notice);
    void dismissLaunchNotice();
    void launchNoticeFolder();
    void dismissNoticeRevealFailure();
    void dismissRunError();
    // A preference that could not be saved elsewhere than the model's own store (the user defaults).
    void showPreferenceError(const QString &description);

    // Quitting: stops every run and awaits every owned task; called once.
    platform::ModelTask<> finishOwnedTasks();
    platform::ModelTask<> shutdown() override { return finishOwnedTasks(); }

    // The window's link to a host; set by the model's owner.
    void setRemoteLink(std::shared_ptr<RemoteWorkspaceLink> link) { m_remoteLinkBox = std::move(link); }
    const std::shared_ptr<RemoteWorkspaceLink> &remoteLink() const { return m_remoteLinkBox; }
    bool mirrorsHost() const;
    // The shown run is one on the host that is still in progress.
    bool mirrorsHostRun() const { return m_mirrorsHostRun; }

    // A mirror takes the host's state: each listed domain's fields are copied as they arrive (every
    // domain, and `ready`, without a set). Nothing runs here, nothing goes back to the host; nothing at
    // all once quitting.
    void applyRemote(const RemoteWorkspaceSnapshot &snapshot, const std::optional<QSet<QString>> &domains);
    // The host's answer to an action that failed.
    void showRemoteError(const QString &text);
    // Stops controlling through the link and selects again the project selected here when control began.
    void leaveRemoteControl();

    // Open panels and side effects the application provides; tests replace them.
    void setFilePanels(std::shared_ptr<FilePanels> panels) { m_filePanels = std::move(panels); }
    // An open panel of the window for another model; nothing happens without panels.
    void openPanel(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion)
    {
        if (m_filePanels) m_filePanels->open(request, std::move(completion));
    }
    void setArtifactEffects(ArtifactEffects effects) { m_artifactEffects = std::move(effects); }

    // Run history.
    void selectSession(const std::optional<QString> &sessionID);
    platform::ModelTask<> refreshHistoryPage();
    void reloadHistory();
    // Scans the run folders on disk again; a scan under way is replaced.
    void discoverHistory();
    void setHistoryScope(HistoryScope scope);
    void showOlderHistory();
    void showNewerHistory();
    void rememberInspectedSession();
    void resetHistoryForProject();

    // Console pages, filters and search.
    ConsoleQuery makeConsoleQuery() const;
    void reloadConsole(bool resetPaging, bool debounce, bool quiet);
    void setSearchText(const QString &text);
    void setStreamFilter(const QString &stream);
    void setMatchCase(bool matchCase);
    void setSearchAllSessions(bool searchAll);
    void setFollowLatest(bool follow);
    void selectRecords(const QSet<qint64> &ids);
    void showLatestPage();
    void showEarlierPage();
    void showLaterPage();
    std::optional<QString> consoleNotices() const;
    // The newest page of a run for a controlling device: the records as a JSON array, and the run's
    // coverage text. Leaves the window's state untouched.
    platform::ModelTask<std::pair<QString, std::optional<QString>>> remoteConsolePage(QString sessionID, QString text, QString stream,
                                                                             bool caseSensitive);

    // Copy, context, export and index rebuild.
    void copySelectedRecords();
    void openRunOfSelectedRecord();
    void showContextOfSelectedRecord();
    void dismissContext();
    void exportConsole();
    void rebuildIndex();
    static std::optional<QString> coverageDescription(const std::optional<ConsoleCoverage> &coverage);

    // Run artifact actions.
    void performArtifactAction(RunArtifactAction action, const QString &sessionID);
    void finishArtifactAction(const RemoteArtifactResult &result);
    void clearArtifactBusy();
    void dismissArtifactFeedback();
    void scheduleFeedbackClear(qint64 id);
    std::optional<QUrl> artifactLocation(const QString &sessionID) const;
    std::optional<ConsoleTranscriptStatus> transcriptStatus(const QString &sessionID) const;

    // Debugger inspector: the selected run's live stop while it is paused here, else its saved stops.
    // Each operation supersedes the one under way; paging, expanding and commands act on a live stop only.
    void updateDebuggerPlaceholder();
    void refreshDebugger();
    void selectThread(const std::optional<std::int64_t> &threadID);
    void selectFrame(const std::optional<std::int64_t> &frameID);
    void selectScope(const std::optional<std::int64_t> &scopeID);
    void pageFrames(int delta);
    void loadVariables(std::int64_t start);
    void expandVariable(const QString &variableID);
    void showParentVariables();
    void pageVariables(int delta);
    void sendDebuggerCommand(const QString &command);
    void selectSavedStop(const std::optional<QUrl> &url);
    static constexpr qsizetype commandPreviewLength = 32'768;

    // Debugger report: a registered run's live stop as compact JSON for a controlling device. Leaves the
    // inspector untouched; never fails (failures are part of the report).
    QCoro::Task<QString> debuggerReport(const QString &sessionID, std::optional<std::int64_t> threadID, std::optional<std::int64_t> frameID);
    static constexpr std::int64_t reportPageSize = 40;

Q_SIGNALS:
    void dataMigrationNoticeChanged();
    void legacyCompanionNoticeChanged();
    void launchNoticeChanged();
    void noticeRevealFailureChanged();
    void readyChanged();
    void dataUnavailableChanged();
    void dataFolderUnwritableChanged();
    void errorMessageChanged();
    void projectsChanged();
    void missingProjectsChanged();
    void projectIconsChanged();
    void selectedProjectIDChanged();
    void inspectionChanged();
    void selectedTargetIDChanged();
    void selectedSchemeIDChanged();
    void configurationChanged();
    void loadingProjectChanged();
    void destinationsChanged();
    void selectedDestinationIDChanged();
    void loadingDevicesChanged();
    void refreshingDevicesChanged();
    void discoveryIssueChanged();
    void destinationIssueChanged();
    void remoteDirectoryPromptChanged();
    void remoteDirectoryListingChanged();
    void remoteDirectoryEpochChanged();
    void developerDirectoryChanged();
    void customDerivedDataLocationChanged();
    void allowProvisioningUpdatesChanged();
    void fontSizeChanged();
    void wrapConsoleChanged();
    void startingRunChanged();
    void activeSessionIDChanged();
    void activeContainerIDChanged();
    void activeStateChanged();
    void activeLabelChanged();
    void runMessageChanged();
    void runStopChanged();
    void controlPendingChanged();
    void runStatusesChanged();
    void unfinishedRunsChanged();
    void artifactBusySessionIDChanged();
    void artifactFeedbackChanged();
    void artifactLocationsChanged();
    void historyChanged();
    void historyScopeChanged();
    void recentRunsChanged();
    void activeSessionChanged();
    void selectedSessionIDChanged();
    void selectedSessionChanged();
    void recordsChanged();
    void selectedRecordIDsChanged();
    void availableStreamsChanged();
    void streamFilterChanged();
    void searchTextChanged();
    void matchCaseChanged();
    void searchAllSessionsChanged();
    void followLatestChanged();
    void loadingConsoleChanged();
    void consoleIssueChanged();
    void consoleNoticeChanged();
    void consoleContextChanged();
    void hasEarlierChanged();
    void hasLaterChanged();
    void hasMoreHistoryChanged();
    void hasNewerHistoryChanged();
    void discoveringHistoryChanged();
    void historyIssueChanged();
    void exportingChanged();
    void rebuildingIndexChanged();
    void debuggerThreadsChanged();
    void debuggerFramesChanged();
    void debuggerScopesChanged();
    void debuggerVariablesChanged();
    void selectedThreadIDChanged();
    void selectedFrameIDChanged();
    void selectedScopeIDChanged();
    void savedStopsChanged();
    void selectedStopURLChanged();
    void debuggerTitleChanged();
    void debuggerIssueChanged();
    void debuggerBusyChanged();
    void commandResponseChanged();
    void frameStartChanged();
    void variableStartChanged();
    void variablePathChanged();

private:
    friend struct OrvaneAppModelProbe; // the tests read private state through it
    friend struct ConsoleModelProbe;   // the console and history tests, likewise
    friend struct ProjectsModelProbe;

    platform::ModelTask<> openBody(QStringList arguments, platform::Cancellation cancellation);
    void failOpening(const std::exception_ptr &error);
    void noteReplacedConsoleIndex(const QString &movedAside, const QString &damage);
    void noteUnwritableDataFolder(int error);
    void applyLoadedPreferences(const AppPreferences &loaded);
    void savePreferences();
    platform::ModelTask<> savePreferencesBody(AppPreferences snapshot, qint64 revision, platform::Cancellation cancellation);
    platform::ModelTask<> awaitRunsAtQuit(std::vector<std::shared_ptr<AppRunSession>> runs);

    // Operations of later parts that start-up and quitting call; each starts its own owned task.
    void prefetchDestinations();
    void startConsoleRefresh();
    platform::ModelTask<> refreshConsoleState();

    // Projects, selection, destinations, runs and icons.
    Toolchain selectionToolchain() const;
    QUrl selectionCacheRoot() const;
    platform::ModelTask<> addProjectBody(QUrl location, AddCompletion completion, platform::Cancellation cancellation);
    platform::ModelTask<> removeProjectBody(QUuid id, platform::Cancellation cancellation);
    // The catalog as read on its queue, with the entries whose container is not there.
    struct LoadedCatalog {
        QList<CatalogEntry> entries;
        QSet<QUuid> missing;
    };
    static LoadedCatalog loadCatalog(ProjectCatalog &catalog);
    void publishCatalog(LoadedCatalog loaded);
    void noteMissing(const QUuid &id, bool missing);
    void watchProjectFolders();
    platform::ModelTask<> checkMissingProjectsBody(QList<CatalogEntry> entries, platform::Cancellation cancellation);
    platform::ModelTask<> loadInspection(CatalogEntry entry, Toolchain toolchain, QUrl cacheRoot, bool refresh, std::int64_t revision,
                                 platform::Cancellation cancellation);
    void saveSelection(bool destinationChosen);
    void recordSharedRunSelection();
    platform::ModelTask<> storeCatalogSelection(CatalogSelection selection, CatalogEntry entry, platform::Cancellation cancellation);
    void applyDestinations(const QList<AppDestination> &list);
    platform::ModelTask<> readDestinations(CatalogEntry entry, AppScheme scheme, QString configuration, Toolchain toolchain, QUrl cacheRoot,
                                   QString key, std::int64_t revision, platform::Cancellation cancellation);
    void rememberDestinations(const QList<AppDestination> &list, const QString &key);
    KnownDestinations prunedKnownDestinations(const KnownDestinations &known) const;
    bool belongsToListedProject(const QString &key) const;
    platform::ModelTask<> saveKnownDestinations(KnownDestinations known, qint64 revision, platform::Cancellation cancellation);
    platform::ModelTask<> prefetchDestinationsBody(QList<CatalogEntry> entries, Toolchain toolchain, QUrl cacheRoot,
                                           platform::Cancellation cancellation);
    platform::ModelTask<> loadProjectIconsBody(QList<CatalogEntry> entries, Toolchain toolchain, QUrl cacheRoot, platform::Cancellation cancellation);

    // Build and Run, run updates and the run controls.
    friend struct RunsModelProbe; // the run tests reach the registry through it
    platform::ModelTask<> startRun(AppRunRequest request, AppRunKey key, platform::Cancellation cancellation);
    platform::ModelTask<> readUpdates(std::shared_ptr<AppRunSession> session, RunSessionUpdateStream updates, platform::Cancellation cancellation);
    platform::ModelTask<> refreshAfterUpdate(RunSessionUpdate update, platform::Cancellation cancellation);
    platform::ModelTask<> awaitStoppedRun(std::shared_ptr<AppRunSession> session, platform::Cancellation cancellation);
    platform::ModelTask<> runControl(std::shared_ptr<AppRunSession> session, bool pause, platform::Cancellation cancellation);
    void settleFinishedRow(const AppRunSession &session);

    // The debugger inspector's side of a run selection.
    friend struct DebuggerModelProbe; // the debugger tests reach the inspector's private state through it
    std::int64_t supersedeDebuggerTask();
    void keepDebuggerTask(const std::optional<platform::OwnedTasks::Handle> &task);
    bool debuggerResultCurrent(const platform::Cancellation &cancellation, std::int64_t revision) const;
    void failDebuggerOperation(const std::exception_ptr &error, const platform::Cancellation &cancellation, std::int64_t revision);
    // A debugger request by the common protocol: after the selection wait when asked, `request()` is
    // awaited; a failure is shown (unless superseded) and gives nothing, as does a superseded answer.
    template <typename T, typename Request>
    platform::ModelTask<std::optional<T>> debuggerAnswer(Request request, bool wait, std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> loadLiveThreads(std::shared_ptr<AppRunSession> session, std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> loadLiveFrames(std::shared_ptr<AppRunSession> session, std::int64_t threadID, std::int64_t start, bool wait,
                                 std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> loadLiveScopes(std::shared_ptr<AppRunSession> session, std::int64_t frameID, std::int64_t revision,
                                 platform::Cancellation cancellation);
    platform::ModelTask<> loadLiveVariables(std::shared_ptr<AppRunSession> session, std::int64_t reference, std::int64_t start,
                                    std::int64_t revision, platform::Cancellation cancellation);
    // A saved stop's rows at the level the variable references name: a scope's variables, or a register group's registers.
    void showSavedVariables();
    platform::ModelTask<> evaluateCommand(std::shared_ptr<AppRunSession> session, QString command, std::optional<std::int64_t> frameID,
                                  std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> listSavedStopsBody(QString runID, std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> loadSavedStopBody(QUrl url, std::int64_t revision, platform::Cancellation cancellation);

    // History, console and artifact bodies; each runs in its own owned task.
    platform::ModelTask<> discoverHistoryBody(std::int64_t revision, platform::Cancellation cancellation);
    platform::ModelTask<> loadConsolePage(ConsoleQuery query, std::optional<ConsoleCursor> cursor, std::optional<QString> sessionID, bool debounce,
                                  std::int64_t revision, platform::Cancellation cancellation);
    void applyConsolePage(const ConsoleQuery &query, const ConsolePage &page, const std::optional<ConsoleStreamList> &streams,
                          const std::optional<ConsoleSessionSummary> &summary);
    platform::ModelTask<> consoleRefreshLoop(platform::Cancellation cancellation);
    platform::ModelTask<> showContextBody(std::int64_t recordID, std::int64_t revision, platform::Cancellation cancellation);
    void exportTo(const std::optional<QUrl> &destination, const ConsoleQuery &query);
    platform::ModelTask<> exportBody(ConsoleQuery query, QUrl destination, platform::Cancellation cancellation);
    platform::ModelTask<> rebuildIndexBody(QString sessionID, platform::Cancellation cancellation);
    platform::ModelTask<> artifactActionBody(RunArtifactAction action, QString sessionID, std::optional<ConsoleTranscriptStatus> status,
                                     std::optional<QUuid> project, std::int64_t token, platform::Cancellation cancellation);
    platform::ModelTask<> clearFeedbackLater(qint64 id, platform::Cancellation cancellation);
    platform::ModelTask<> revealBody(QUrl location, std::int64_t token, platform::Cancellation cancellation);
    std::shared_ptr<AppRunSession> registeredRun(const QString &sessionID) const;

    // Published state.
    std::optional<AppNotice> m_dataMigrationNotice;
    std::optional<AppNotice> m_legacyCompanionNotice;
    std::optional<AppNotice> m_launchNotice;
    std::optional<QString> m_noticeRevealFailure;
    bool m_ready = false;
    bool m_dataUnavailable = false;
    std::optional<QString> m_dataFolderUnwritable;
    std::optional<QString> m_errorMessage;
    QList<CatalogEntry> m_projects;
    QSet<QUuid> m_missingProjects;
    ProjectIconMap m_projectIcons;
    std::optional<QUuid> m_selectedProjectID;
    std::optional<ProjectInspection> m_inspection;
    std::optional<QString> m_selectedTargetID;
    std::optional<QString> m_selectedSchemeID;
    QString m_configuration;
    bool m_loadingProject = false;
    QList<AppDestination> m_destinations;
    std::optional<QString> m_selectedDestinationID;
    bool m_loadingDevices = false;
    bool m_refreshingDevices = false;
    std::optional<QString> m_discoveryIssue;
    std::optional<QString> m_destinationIssue;
    std::optional<RemoteDirectoryPurpose> m_remoteDirectoryPrompt;
    std::optional<RemoteDirectoryListing> m_remoteDirectoryListing;
    qint64 m_remoteDirectoryEpoch = 0;
    QString m_developerDirectory = DeveloperFolder::defaultLocation();
    std::optional<QString> m_customDerivedDataLocation;
    bool m_allowProvisioningUpdates = false;
    double m_fontSize = 12.0;
    bool m_wrapConsole = false;
    bool m_startingRun = false;
    std::optional<QString> m_activeSessionID;
    std::optional<QString> m_activeContainerID;
    AppRunState m_activeState = AppRunState::idle;
    QString m_activeLabel = QStringLiteral("No active run");
    std::optional<QString> m_runMessage;
    std::optional<DebugStop> m_runStop;
    bool m_controlPending = false;
    bool m_runsAwaitedAtQuit = false;
    QMap<QString, AppRunStatus> m_runStatuses;
    std::optional<QString> m_artifactBusySessionID;
    std::optional<ArtifactActionFeedback> m_artifactFeedback;
    QMap<QString, QUrl> m_artifactLocations;
    QList<ConsoleSessionSummary> m_history;
    HistoryScope m_historyScope = HistoryScope::project;
    QList<ConsoleSessionSummary> m_recentRuns;
    std::optional<ConsoleSessionSummary> m_activeSession;
    std::optional<QString> m_selectedSessionID;
    std::optional<ConsoleSessionSummary> m_selectedSession;
    QList<ConsoleRecord> m_records;
    QSet<qint64> m_selectedRecordIDs;
    QStringList m_availableStreams;
    QString m_streamFilter;
    QString m_searchText;
    bool m_matchCase = false;
    bool m_searchAllSessions = false;
    bool m_followLatest = true;
    bool m_loadingConsole = false;
    std::optional<QString> m_consoleIssue;
    std::optional<QString> m_consoleNotice;
    QString m_consoleContext;
    bool m_hasEarlier = false;
    bool m_hasLater = false;
    bool m_hasMoreHistory = false;
    bool m_hasNewerHistory = false;
    bool m_discoveringHistory = false;
    std::optional<QString> m_historyIssue;
    bool m_exporting = false;
    bool m_rebuildingIndex = false;
    QList<InspectorThread> m_debuggerThreads;
    QList<InspectorFrame> m_debuggerFrames;
    QList<InspectorScope> m_debuggerScopes;
    QList<InspectorVariable> m_debuggerVariables;
    std::optional<std::int64_t> m_selectedThreadID;
    std::optional<std::int64_t> m_selectedFrameID;
    std::optional<std::int64_t> m_selectedScopeID;
    QList<SavedStopChoice> m_savedStops;
    std::optional<QUrl> m_selectedStopURL;
    QString m_debuggerTitle = QStringLiteral("No stopped session");
    std::optional<QString> m_debuggerIssue;
    bool m_debuggerBusy = false;
    QString m_commandResponse;
    int m_frameStart = 0;
    int m_variableStart = 0;
    QString m_variablePath;

    // Fixed at construction.
    const QUrl m_storageRoot;
    const AppServices m_services;
    const Timing m_timing;
    std::shared_ptr<ProjectCatalog> m_catalog;
    platform::SerialQueue m_catalogQueue{QStringLiteral("dev.orvane.project-catalog")}; // catalog calls in call order
    JSONFileStore<AppPreferences> m_preferenceStore;
    JSONFileStore<KnownDestinations, KnownDestinationsCoding> m_destinationStore;
    tavrin::TavrinLogger m_runLog{QStringLiteral("run")};

    // Private state.
    std::unique_ptr<QFileSystemWatcher> m_folderWatcher; // the listed containers and the folders holding them
    bool m_missingCheckPending = false;
    bool m_missingCheckAgain = false;
    std::optional<QUuid> m_remoteConnectSharedID;
    std::optional<QString> m_presentedDerivedData;
    std::optional<QString> m_presentedStorageRoot;
    std::function<void(const QUrl &)> m_exportStaged = [](const QUrl &) {};
    std::optional<platform::OwnedTasks::Handle> m_artifactTask;
    platform::RevisionGate m_artifactGate, m_noticeRevealGate;
    ArtifactEffects m_artifactEffects = ArtifactEffects::live();
    std::shared_ptr<FilePanels> m_filePanels;
    KnownDestinations m_knownDestinations;
    qint64 m_destinationRevision = 0;
    std::shared_ptr<RemoteWorkspaceLink> m_remoteLinkBox;
    AppPreferences m_preferences;
    qint64 m_preferenceRevision = 0;
    // Where the console index is kept while the data folder cannot be written; it goes with the model.
    std::shared_ptr<QTemporaryDir> m_scratchIndexFolder;
    std::shared_ptr<ConsoleIndex> m_index;
    std::shared_ptr<AppRunSession> m_activeRun;
    QMap<QString, std::shared_ptr<AppRunSession>> m_runs;
    QMap<AppRunKey, QString> m_runIDsByKey;
    QStringList m_runOrder;
    QSet<AppRunKey> m_startingRunKeys;
    QSet<QString> m_pendingRunControls;
    QMap<QString, QString> m_inspectedSessionByContainer;
    QMap<QString, QString> m_runErrorsByContainer;
    std::optional<platform::OwnedTasks::Handle> m_projectTask, m_deviceTask, m_refreshTask, m_consoleTask, m_debuggerTask, m_discoveryTask,
        m_indexTask;
    platform::RevisionGate m_projectGate, m_deviceGate, m_consoleGate, m_debuggerGate, m_historyGate, m_discoveryGate;
    std::optional<ConsoleHistoryCursor> m_nextHistoryCursor, m_currentHistoryCursor;
    QList<std::optional<ConsoleHistoryCursor>> m_priorHistoryCursors;
    std::optional<ConsoleCursor> m_currentPageCursor, m_nextPageCursor;
    QList<std::optional<ConsoleCursor>> m_priorPageCursors;
    std::optional<SavedStop> m_savedSnapshot;
    QList<std::pair<std::int64_t, QString>> m_variableReferences;
    bool m_openedFromArguments = false;
    std::optional<std::chrono::steady_clock::time_point> m_lastHistoryRefresh; // none: never
    using ArtifactLoader = std::function<QCoro::Task<RunArtifactDetails>(QUrl, QString, std::optional<ConsoleTranscriptStatus>,
                                                                         platform::Cancellation)>;
    ArtifactLoader m_artifactLoader = [](QUrl root, QString id, std::optional<ConsoleTranscriptStatus> status, platform::Cancellation c) {
        return AppArtifacts::details(std::move(root), std::move(id), std::move(status), std::move(c));
    };
    bool m_mirrorsHostRun = false;
    QMap<QUuid, SharedRunSelection> m_sharedRunSelections;
    bool m_openingSharedSelection = false;
};

} // namespace orvane
