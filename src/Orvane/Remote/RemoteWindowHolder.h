#pragma once
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <memory>
#include <optional>

namespace orvane {

class AppGit;
class AppProjectContent;
class AppProjectDetails;
class AppSentry;
class AppTerminals;
class AppWorkspaceSync;
class OrvaneAppModel;
class TerminalViewRegistry;
class WorkspaceNavigation;

// The mirror of one controlled machine: its own models on a temporary folder, bound to the link.
struct RemoteWindowSession {
    QUrl root;
    std::unique_ptr<OrvaneAppModel> model;
    std::unique_ptr<AppTerminals> terminals;
    std::unique_ptr<TerminalViewRegistry> terminalViews;
    std::unique_ptr<AppProjectContent> content;
    std::unique_ptr<AppGit> git;
    std::unique_ptr<AppProjectDetails> details;
    std::unique_ptr<AppSentry> sentry;
    std::unique_ptr<AppWorkspaceSync> sync;
    QString hostName;

    RemoteWindowSession();
    ~RemoteWindowSession();
};

// Holds the window's current mirror, if any.
class RemoteWindowHolder final : public QObject {
    Q_OBJECT
public:
    explicit RemoteWindowHolder(QObject *parent = nullptr);
    ~RemoteWindowHolder() override;

    // Published: the mirror of the machine this window controls; none for this machine's own workspace.
    const std::shared_ptr<RemoteWindowSession> &session() const { return m_session; }

    // Does nothing while a session exists. Otherwise makes the mirror in a new temporary folder, starts
    // control on the link with the model's selected project, publishes the session and lets the
    // navigation follow the host's drawer.
    void makeSession(OrvaneAppModel &model, const std::shared_ptr<RemoteWorkspaceLink> &link, WorkspaceNavigation &navigation,
                     const QString &hostName);
    // Detaches the link, ends the session and removes its folder.
    void close(OrvaneAppModel &model, const std::shared_ptr<RemoteWorkspaceLink> &link, WorkspaceNavigation &navigation);

Q_SIGNALS:
    void sessionChanged();

private:
    std::shared_ptr<RemoteWindowSession> m_session;
};

} // namespace orvane
