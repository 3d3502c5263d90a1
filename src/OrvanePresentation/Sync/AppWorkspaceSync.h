#pragma once
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SharedWorkspaceProject.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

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

// Workspace sync of the window's projects, notes and settings. This build has no sync transport: sync
// stays off and starting it syncs nothing.
class AppWorkspaceSync final : public platform::AsyncModel {
    Q_OBJECT
public:
    using State = AppWorkspaceSyncState;

    explicit AppWorkspaceSync(QUrl storageRoot, State state = {}, QObject *parent = nullptr);
    ~AppWorkspaceSync() override;

    const QUrl &storageRoot() const { return m_storageRoot; }

    // The record store sync goes through: the application gives the sync folder's (see
    // cloud::applicationContainer); without a folder it has no account and sync never starts.
    const cloud::Container &container() const { return m_container; }
    void setContainer(cloud::Container container) { m_container = std::move(container); }
    bool syncFolderChosen() const { return bool(m_container.server()); }

    // Published state.
    bool enabled() const { return m_enabled; }
    const std::optional<QString> &issue() const { return m_issue; }
    const QList<SharedWorkspaceProject> &sharedProjects() const { return m_sharedProjects; }
    bool started() const { return m_started; }
    bool stopped() const { return m_stopped; }

    // The one-line status: the issue when there is one, else whether sync is on or off.
    QString statusText() const;
    // The shared projects, in their order, that none of the given entries is bound to.
    QList<SharedWorkspaceProject> availableProjects(const QList<CatalogEntry> &entries) const;

    // Keeps the four models; nothing syncs while sync is off. Does nothing when stopped or started.
    platform::ModelTask<> start(OrvaneAppModel *model, AppProjectContent *content, AppTerminals *terminals, AppSentry *sentry);
    void syncNow();
    // Stops every sync task; returns when sync has stopped.
    platform::ModelTask<> shutdown() override;

Q_SIGNALS:
    void enabledChanged();
    void issueChanged();
    void sharedProjectsChanged();
    void startedChanged();
    void stoppedChanged();

private:
    const QUrl m_storageRoot;
    cloud::Container m_container;
    bool m_enabled;
    std::optional<QString> m_issue;
    QList<SharedWorkspaceProject> m_sharedProjects;
    QHash<QUuid, QUuid> m_bindings;
    bool m_started = false;
    bool m_stopped = false;
    QPointer<OrvaneAppModel> m_model;
    QPointer<AppProjectContent> m_content;
    QPointer<AppTerminals> m_terminals;
    QPointer<AppSentry> m_sentry;
};

} // namespace orvane
