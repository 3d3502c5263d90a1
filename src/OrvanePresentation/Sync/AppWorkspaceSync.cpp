#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QSet>

#include <algorithm>

namespace orvane {

namespace {

WorkspaceSyncEnvironment chosenEnvironment(bool preview)
{
    return preview ? WorkspaceSyncEnvironment::preview : workspaceSyncEnvironment();
}

ContentKeyStore chosenKeys(bool preview, std::optional<ContentKeyStore> keys)
{
    if (keys) return std::move(*keys);
    return preview ? ContentKeyStore::inMemory() : ContentKeyStore::keychain();
}

// Journal dates count seconds from 2001-01-01 UTC.
QDateTime syncDateTime(const ContentDate &date)
{
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + qint64(date.seconds * 1000.0), Qt::UTC).toLocalTime();
}

} // namespace

AppWorkspaceSync::AppWorkspaceSync(QUrl storageRoot, bool preview, std::optional<ContentKeyStore> keys, QObject *parent)
    : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)), m_preview(preview), m_environment(chosenEnvironment(preview))
{
    const ContentKeyStore chosen = chosenKeys(preview, std::move(keys));
    const QString root = m_storageRoot.toLocalFile();
    m_store = std::make_unique<WorkspaceSyncStore>(root, m_environment, chosen);
    m_ownership = std::make_unique<WorkspaceSyncStore>(root, std::nullopt, chosen);
}

AppWorkspaceSync::AppWorkspaceSync(QUrl storageRoot, State state, QObject *parent)
    : AppWorkspaceSync(std::move(storageRoot), false, ContentKeyStore::inMemory(), parent)
{
    m_enabled = state.enabled;
    m_issue = std::move(state.issue);
    m_projects = std::move(state.sharedProjects);
    m_bindings = std::move(state.bindings);
}

AppWorkspaceSync::~AppWorkspaceSync() = default;

QString AppWorkspaceSync::statusText() const
{
    if (!m_enabled) return QStringLiteral("Sync is off \u00b7 Changes stay on this computer");
    if (m_issue) return QStringLiteral("Sync needs attention");
    if (m_syncing) return QStringLiteral("Syncing with the sync folder\u2026");
    if (m_pendingCount >= 1) return QStringLiteral("Saved on this computer \u00b7 %1 changes waiting").arg(m_pendingCount);
    if (m_lastSynced)
        return QStringLiteral("Synced with the sync folder \u00b7 ") + QLocale().toString(syncDateTime(*m_lastSynced).time(), QLocale::ShortFormat);
    if (m_ready) return QStringLiteral("Saved on this computer \u00b7 Waiting for the sync folder");
    return QStringLiteral("Preparing workspace sync\u2026");
}

QList<SharedWorkspaceProject> AppWorkspaceSync::availableProjects(const QList<CatalogEntry> &entries) const
{
    QSet<QUuid> catalog;
    for (const CatalogEntry &entry : entries) catalog.insert(entry.id);
    QSet<QUuid> connected;
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) {
        if (catalog.contains(it.key())) connected.insert(it.value());
    }
    QList<SharedWorkspaceProject> result;
    for (const SharedWorkspaceProject &shared : m_projects) {
        if (!connected.contains(shared.id)) result.append(shared);
    }
    return result;
}

WorkspaceSyncSnapshot AppWorkspaceSync::exportSnapshot(const WorkspaceSyncState &state, const OrvaneAppModel &model,
                                                       const AppProjectContent &content, const AppTerminals &terminals) const
{
    using Kind = WorkspaceSyncKey::Kind;
    WorkspaceSyncSnapshot snapshot;
    snapshot.values.insert(WorkspaceSyncKey{Kind::fontSize, std::nullopt, std::nullopt}, WorkspaceSyncValue::fontSize(model.fontSize()));
    snapshot.values.insert(WorkspaceSyncKey{Kind::wrapConsole, std::nullopt, std::nullopt},
                           WorkspaceSyncValue::wrapConsole(model.wrapConsole()));
    const WorkspaceSyncValues projection = state.projection();
    const AppSentry *sentry = m_sentry.data();
    for (const CatalogEntry &entry : model.projects()) {
        const auto bound = state.bindings.constFind(entry.id);
        if (bound == state.bindings.cend()) continue;
        const QUuid shared = bound.value();
        snapshot.connectedProjects.insert(shared);

        const WorkspaceSyncKey projectKey{Kind::project, shared, std::nullopt};
        if (const auto projected = projection.constFind(projectKey); projected != projection.cend()) {
            snapshot.values.insert(projectKey, projected.value());
        } else {
            const QString containerName = QFileInfo(entry.container.url.path()).fileName();
            snapshot.values.insert(projectKey, WorkspaceSyncValue::project(SharedWorkspaceProject::make(
                                                   shared, QFileInfo(containerName).completeBaseName(), containerName)));
        }

        if (const std::optional<ProjectContent> projectContent = content.content(entry.id)) {
            for (const ProjectNote &note : projectContent->notes)
                snapshot.values.insert(WorkspaceSyncKey{Kind::note, shared, note.id}, WorkspaceSyncValue::note(syncNormalized(note)));
            for (const ProjectTaskList &list : projectContent->lists)
                snapshot.values.insert(WorkspaceSyncKey{Kind::list, shared, list.id}, WorkspaceSyncValue::list(syncNormalized(list)));
        }

        if (sentry && sentry->loaded()) {
            const WorkspaceSyncKey sentryKey{Kind::sentry, shared, std::nullopt};
            QList<SharedSentryAssociation> current;
            if (const auto held = projection.constFind(sentryKey); held != projection.cend()) {
                if (const auto *associations = std::get_if<QList<SharedSentryAssociation>>(&held.value().payload)) current = *associations;
            }
            snapshot.values.insert(sentryKey, WorkspaceSyncValue::sentry(sentry->sharedAssociations(entry.id, current)));
        }

        if (const auto setup = terminals.claudeSetups().constFind(entry.id); setup != terminals.claudeSetups().cend())
            snapshot.values.insert(WorkspaceSyncKey{Kind::claude, shared, std::nullopt},
                                   WorkspaceSyncValue::claude(SharedClaudeSetup{setup->enabled, setup->name}));

        const WorkspaceSyncKey selectionKey{Kind::runSelection, shared, std::nullopt};
        if (const auto selection = model.sharedRunSelections().constFind(entry.id); selection != model.sharedRunSelections().cend()) {
            snapshot.values.insert(selectionKey, WorkspaceSyncValue::runSelection(selection.value()));
        } else if (const auto baseline = state.baseline.constFind(selectionKey); baseline != state.baseline.cend()) {
            snapshot.values.insert(selectionKey, baseline.value());
        }
    }
    return snapshot;
}

void AppWorkspaceSync::setIssue(std::optional<QString> issue) { assignIfChanged(m_issue, std::move(issue), &AppWorkspaceSync::issueChanged); }

void AppWorkspaceSync::refresh(const WorkspaceSyncState &state)
{
    QList<std::pair<QString, QString>> failures;
    for (auto it = state.localFailures.cbegin(); it != state.localFailures.cend(); ++it) failures.append({it.key().identifier(), it.value()});
    std::sort(failures.begin(), failures.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!failures.isEmpty()) {
        setIssue(failures.first().second);
        m_reportedLocalFailure = failures.first().second;
    } else {
        if (m_issue == m_reportedLocalFailure) setIssue(std::nullopt);
        m_reportedLocalFailure.reset();
    }
    assignIfChanged(m_enabled, m_workspaceEnabled && state.enabled, &AppWorkspaceSync::enabledChanged);
    assignIfChanged(m_projects, state.sharedProjects(), &AppWorkspaceSync::projectsChanged);
    assignIfChanged(m_bindings, state.bindings, &AppWorkspaceSync::bindingsChanged);
    assignIfChanged(m_pendingCount, state.pending.size(), &AppWorkspaceSync::pendingCountChanged);
    assignIfChanged(m_conflictCount, state.conflictCount(), &AppWorkspaceSync::conflictCountChanged);
    assignIfChanged(m_lastSynced, state.lastSynced, &AppWorkspaceSync::lastSyncedChanged);
}

platform::ModelTask<> AppWorkspaceSync::start(OrvaneAppModel *model, AppProjectContent *content, AppTerminals *terminals, AppSentry *sentry)
{
    if (m_stopped || m_started) co_return;
    m_model = model;
    m_content = content;
    m_terminals = terminals;
    m_sentry = sentry;
    m_started = true;
    Q_EMIT startedChanged();
}

void AppWorkspaceSync::syncNow() {}

platform::ModelTask<> AppWorkspaceSync::shutdown()
{
    co_await platform::AsyncModel::shutdown();
    if (!m_stopped) {
        m_stopped = true;
        Q_EMIT stoppedChanged();
    }
}

} // namespace orvane
