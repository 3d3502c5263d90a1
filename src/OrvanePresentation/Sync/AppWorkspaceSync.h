#pragma once
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SharedWorkspaceProject.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace orvane {

class AppProjectContent;
class AppSentry;
class AppTerminals;
class OrvaneAppModel;

struct AppWorkspaceSyncState {
    bool enabled = false;
    std::optional<QString> issue;
    QList<SharedWorkspaceProject> sharedProjects;
    // This machine's connections: catalog project id to shared project id.
    QHash<QUuid, QUuid> bindings;
};

// Workspace sync of the window's projects, notes and settings, over this machine's sealed journal
// (`store`) and the ownership journal on the data root that holds the on/off switch (`ownership`).
class AppWorkspaceSync final : public platform::AsyncModel {
    Q_OBJECT
public:
    using State = AppWorkspaceSyncState;

    // The model on a data root; without keys, the keychain's (a preview model: keys in memory).
    // Touches no file.
    AppWorkspaceSync(QUrl storageRoot, bool preview, std::optional<ContentKeyStore> keys = std::nullopt, QObject *parent = nullptr);
    // A model whose published state starts from the given values (shell tests); keys in memory.
    explicit AppWorkspaceSync(QUrl storageRoot, State state = {}, QObject *parent = nullptr);
    ~AppWorkspaceSync() override;

    const QUrl &storageRoot() const { return m_storageRoot; }
    bool preview() const { return m_preview; }
    WorkspaceSyncEnvironment environment() const { return m_environment; }
    bool isDevelopment() const { return m_remoteDevelopment || m_environment == WorkspaceSyncEnvironment::development; }
    WorkspaceSyncStore &store() { return *m_store; }
    WorkspaceSyncStore &ownership() { return *m_ownership; }

    // The record store sync goes through: the application gives the sync folder's (see
    // cloud::applicationContainer); without a folder it has no account and sync never starts.
    const cloud::Container &container() const { return m_container; }
    void setContainer(cloud::Container container) { m_container = std::move(container); }
    bool syncFolderChosen() const { return bool(m_container.server()); }

    // Published state; each signal is sent only when its value changed.
    bool enabled() const { return m_enabled; }
    bool ready() const { return m_ready; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString> &issue() const { return m_issue; }
    const QList<SharedWorkspaceProject> &projects() const { return m_projects; }
    const QHash<QUuid, QUuid> &bindings() const { return m_bindings; }
    qsizetype pendingCount() const { return m_pendingCount; }
    qsizetype conflictCount() const { return m_conflictCount; }
    const std::optional<ContentDate> &lastSynced() const { return m_lastSynced; }
    bool started() const { return m_started; }
    bool stopped() const { return m_stopped; }
    // The switch as the ownership journal has it.
    bool workspaceEnabled() const { return m_workspaceEnabled; }

    // The one-line status of the window's sync button and the settings.
    QString statusText() const;
    // The shared projects, in their order, that none of the given entries is bound to.
    QList<SharedWorkspaceProject> availableProjects(const QList<CatalogEntry> &entries) const;

    // The models' state as the journal speaks of it: the preferences, and for every bound catalog project
    // its project record, notes, lists, Sentry links, Claude setup and run selection. Changes nothing.
    WorkspaceSyncSnapshot exportSnapshot(const WorkspaceSyncState &state, const OrvaneAppModel &model, const AppProjectContent &content,
                                         const AppTerminals &terminals) const;
    // Publishes the journal's state: local failures into `issue`, the switch, projects, bindings and counts.
    void refresh(const WorkspaceSyncState &state);

    // Keeps the four models; nothing syncs while sync is off. Does nothing when stopped or started.
    platform::ModelTask<> start(OrvaneAppModel *model, AppProjectContent *content, AppTerminals *terminals, AppSentry *sentry);
    void syncNow();
    // Stops every sync task; returns when sync has stopped.
    platform::ModelTask<> shutdown() override;

Q_SIGNALS:
    void enabledChanged();
    void readyChanged();
    void syncingChanged();
    void issueChanged();
    void projectsChanged();
    void bindingsChanged();
    void pendingCountChanged();
    void conflictCountChanged();
    void lastSyncedChanged();
    void startedChanged();
    void stoppedChanged();

private:
    void setIssue(std::optional<QString> issue);

    const QUrl m_storageRoot;
    const bool m_preview;
    const WorkspaceSyncEnvironment m_environment;
    std::unique_ptr<WorkspaceSyncStore> m_store;
    std::unique_ptr<WorkspaceSyncStore> m_ownership;
    cloud::Container m_container;
    bool m_enabled = true;
    bool m_ready = false;
    bool m_syncing = false;
    std::optional<QString> m_issue;
    QList<SharedWorkspaceProject> m_projects;
    QHash<QUuid, QUuid> m_bindings;
    qsizetype m_pendingCount = 0;
    qsizetype m_conflictCount = 0;
    std::optional<ContentDate> m_lastSynced;
    bool m_remoteDevelopment = false;
    bool m_workspaceEnabled = true;
    std::optional<QString> m_reportedLocalFailure;
    bool m_started = false;
    bool m_stopped = false;
    QPointer<OrvaneAppModel> m_model;
    QPointer<AppProjectContent> m_content;
    QPointer<AppTerminals> m_terminals;
    QPointer<AppSentry> m_sentry;
};

} // namespace orvane
