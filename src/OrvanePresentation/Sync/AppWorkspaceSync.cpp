#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

namespace orvane {

AppWorkspaceSync::AppWorkspaceSync(QUrl storageRoot, State state, QObject *parent)
    : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)), m_enabled(state.enabled), m_issue(std::move(state.issue)),
      m_sharedProjects(std::move(state.sharedProjects)), m_bindings(std::move(state.bindings))
{
}

AppWorkspaceSync::~AppWorkspaceSync() = default;

QString AppWorkspaceSync::statusText() const
{
    if (m_issue) return *m_issue;
    return m_enabled ? QStringLiteral("Workspace sync is on.") : QStringLiteral("Workspace sync is off.");
}

QList<SharedWorkspaceProject> AppWorkspaceSync::availableProjects(const QList<CatalogEntry> &entries) const
{
    QList<SharedWorkspaceProject> result;
    for (const SharedWorkspaceProject &shared : m_sharedProjects) {
        const bool bound = std::any_of(entries.cbegin(), entries.cend(),
                                       [&](const CatalogEntry &entry) { return m_bindings.value(entry.id) == shared.id; });
        if (!bound) result.append(shared);
    }
    return result;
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
