#include "Orvane/Remote/RemoteWindowHolder.h"

#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/FileOperations.h"
#include "Platform/UserError.h"

#include <QtCore/QDir>

namespace orvane {

RemoteWindowSession::RemoteWindowSession() = default;
RemoteWindowSession::~RemoteWindowSession() = default;

RemoteWindowHolder::RemoteWindowHolder(QObject *parent) : QObject(parent) {}

RemoteWindowHolder::~RemoteWindowHolder() = default;

void RemoteWindowHolder::makeSession(OrvaneAppModel &model, const std::shared_ptr<RemoteWorkspaceLink> &link,
                                     WorkspaceNavigation &navigation, const QString &hostName)
{
    if (m_session || !link) return;
    const QString folder = QDir::temp().filePath(QStringLiteral("Orvane-remote-window-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        platform::createDirectories(folder);
    } catch (const platform::FileError &) {
        return;
    }
    link->controlling = true;
    if (const auto selected = model.selectedProjectID()) link->intercept(RemoteWorkspaceAction::selectProject(selected));

    auto session = std::make_shared<RemoteWindowSession>();
    session->root = QUrl::fromLocalFile(folder);
    session->hostName = hostName;
    session->model = OrvaneAppModel::remoteWindowModel(session->root);
    session->model->setRemoteLink(link);
    session->terminals = AppTerminals::remoteWindowModel(session->root);
    session->terminals->restoreTabs();
    session->terminals->remoteLink = link;
    session->terminalViews = std::make_unique<TerminalViewRegistry>(*session->terminals);
    session->content = std::make_unique<AppProjectContent>(session->root, ContentKeyStore::inMemory());
    session->content->remoteLink = link;
    session->git = AppGit::remoteWindowModel();
    session->git->remoteLink = link;
    session->details = AppProjectDetails::remoteWindowModel();
    session->sentry = AppSentry::remoteMirror(session->root);
    session->sentry->remoteLink = link;
    session->sync = std::make_unique<AppWorkspaceSync>(session->root, true);
    session->sync->attachRemote(session->model.get(), link);
    m_session = std::move(session);
    Q_EMIT sessionChanged();

    navigation.followsRemoteWorkbench = true;
    navigation.setSettingsOpen(false);
}

void RemoteWindowHolder::close(OrvaneAppModel &, const std::shared_ptr<RemoteWorkspaceLink> &link, WorkspaceNavigation &navigation)
{
    if (link) {
        link->onAction = nullptr;
        link->controlling = false;
        link->actions.clear();
    }
    navigation.followsRemoteWorkbench = false;
    if (!m_session) return;
    const std::shared_ptr<RemoteWindowSession> session = std::move(m_session);
    m_session.reset();
    Q_EMIT sessionChanged();
    QDir(session->root.toLocalFile()).removeRecursively();
}

} // namespace orvane
