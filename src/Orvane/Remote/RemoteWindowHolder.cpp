/*
 * Builds, feeds and takes down the mirror a window shows while it controls another machine.
 * Opening puts a set of remote models on a fresh locked temporary folder, ties them to the link
 * and only then publishes them as one session. Each snapshot handed to the session is copied
 * domain by domain into those models and the window's navigation. Closing withdraws the session
 * first and deletes its folder last, while the old models are still alive.
 */
#include "Orvane/Remote/RemoteWindowHolder.h"

#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "OrvanePresentation/Remote/RemoteWorkbench.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QDir>

namespace orvane {

namespace {

// Compares the paths as text, so "/tmp/a/" and "/tmp/a" are the same folder; symbolic links are
// not resolved.
bool sameFolder(const QUrl &a, const QUrl &b) { return QDir::cleanPath(a.toLocalFile()) == QDir::cleanPath(b.toLocalFile()); }

} // namespace

// Defined here because the header only forward-declares the models, and deleting them through
// unique_ptr needs their full types.
RemoteWindowSession::RemoteWindowSession() = default;
RemoteWindowSession::~RemoteWindowSession() = default;

void RemoteWindowSession::apply(const RemoteWorkspaceSnapshot &snapshot, const std::optional<QSet<QString>> &domains,
                                WorkspaceNavigation &navigation)
{
    // No set means every domain is taken; an empty set means none of them is.
    const auto listed = [&](const QString &domain) { return !domains || domains->contains(domain); };
    if (model) model->applyRemote(snapshot, domains);
    if (listed(RemoteWorkspaceDomain::settings)) {
        if (sentry) sentry->applyRemoteAccounts(snapshot.sentryAccounts, snapshot.sentryDirectoryIssue);
        if (sync && snapshot.workspaceSync) sync->applyRemoteStatus(*snapshot.workspaceSync);
    }
    if (!snapshot.computerName.isEmpty()) hostName = snapshot.computerName;
    if (listed(RemoteWorkspaceDomain::content) && snapshot.content && content) content->mirror(*snapshot.content);
    if (listed(RemoteWorkspaceDomain::terminals) && terminals) {
        QMap<QUuid, QUuid> selections;
        // For a project listed twice the later selection wins.
        for (const RemoteTerminalSelection &selection : snapshot.selectedTerminals) selections.insert(selection.projectID, selection.tabID);
        terminals->applyRemotePhases(snapshot.terminals, selections, snapshot.terminalPhases, snapshot.claudeSetups);
    }
    if (listed(RemoteWorkspaceDomain::workbench)) {
        // Recorded as the last exchanged state first, so that showing it sends nothing back.
        const WorkbenchSelection section = snapshot.workbenchTab.selection();
        navigation.echoedWorkbenchOpen = snapshot.workbenchOpen;
        navigation.echoedWorkbenchSection = section;
        navigation.setDiagnosticsOpen(snapshot.workbenchOpen);
        navigation.setSection(section);
    }
}

RemoteWindowHolder::RemoteWindowHolder(QObject *parent) : QObject(parent) {}

RemoteWindowHolder::~RemoteWindowHolder() = default;

bool RemoteWindowHolder::open(const QString &hostName, const std::shared_ptr<RemoteWorkspaceLink> &link, OrvaneAppModel &model,
                              WorkspaceNavigation &navigation)
{
    // An open session is kept whatever `hostName` and `link` say, so changing to another machine
    // needs close() first.
    if (m_session) return true;
    if (!link) return false;
    std::optional<RemoteMirrorFolder> folder = RemoteMirrorFolder::make(RemoteMirrorFolder::temporaryParent());
    if (!folder) return false;
    // The trailing slash makes this a folder URL: resolving "x.json" against "/tmp/a/" gives
    // "/tmp/a/x.json", but against "/tmp/a" it gives "/tmp/x.json".
    const QUrl root = QUrl::fromLocalFile(folder->path() + QLatin1Char('/'));
    // The mirror never works in the application's own data folder.
    if (sameFolder(root, model.storageRoot())) return false;

    link->beginControlling(model.selectedProjectID());

    auto session = std::make_shared<RemoteWindowSession>();
    session->root = root;
    session->hostName = hostName;
    // The lock moves along with the folder object and stays held until the last owner lets the
    // session go.
    session->folder = std::move(folder);
    session->model = OrvaneAppModel::remoteWindowModel(root);
    session->terminals = AppTerminals::remoteWindowModel(root);
    session->terminals->restoreTabs();
    session->content = std::make_unique<AppProjectContent>(root, ContentKeyStore::inMemory());
    session->git = AppGit::remoteWindowModel();
    session->details = AppProjectDetails::remoteWindowModel();
    session->sentry = AppSentry::remoteMirror(root);
    session->sync = std::make_unique<AppWorkspaceSync>(root, true);

    session->model->setRemoteLink(link);
    session->terminals->remoteLink = link;
    session->content->remoteLink = link;
    session->git->remoteLink = link;
    session->sentry->remoteLink = link;
    session->sync->attachRemote(session->model.get(), link);
    // Needs the terminals model to exist, and is declared after it in the session, so it is
    // destroyed before it.
    session->terminalViews = std::make_unique<TerminalViewRegistry>(*session->terminals);

    // Published only when complete, so a slot on sessionChanged finds every model made and linked.
    m_session = std::move(session);
    Q_EMIT sessionChanged();
    navigation.followsRemoteWorkbench = true;
    navigation.setSettingsOpen(false);
    return true;
}

void RemoteWindowHolder::close(OrvaneAppModel &model, const std::shared_ptr<RemoteWorkspaceLink> &link, WorkspaceNavigation &navigation)
{
    if (!m_session) return;
    if (link) link->onAction = nullptr;
    navigation.followsRemoteWorkbench = false;
    if (m_session->model) m_session->model->setRemoteDirectoryPrompt(std::nullopt);
    // The local owner keeps the old models alive to the end of this function, while slots on
    // sessionChanged already see no session.
    const std::shared_ptr<RemoteWindowSession> session = std::move(m_session);
    m_session.reset();
    Q_EMIT sessionChanged();
    model.leaveRemoteControl();
    // Checked again before deleting, because a match would remove the application's own data
    // folder.
    if (!sameFolder(session->root, model.storageRoot())) QDir(session->root.toLocalFile()).removeRecursively();
}

} // namespace orvane
