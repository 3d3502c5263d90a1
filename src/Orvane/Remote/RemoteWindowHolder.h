#pragma once
#include "Orvane/Remote/RemoteMirrorFolder.h"
#include "OrvanePresentation/Remote/RemoteRevisionTracker.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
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
    RemoteRevisionTracker tracker; // the revision last taken; a new session starts at 0
    QString hostName;
    // Held while the session lives; the holder removes the folder when it closes the session.
    std::optional<RemoteMirrorFolder> folder;

    RemoteWindowSession();
    ~RemoteWindowSession();

    // Copies the listed domains of the host's state (every one without a set) into the mirror models and
    // the navigation; a non-empty computer name becomes the host name whatever the domains.
    void apply(const RemoteWorkspaceSnapshot &snapshot, const std::optional<QSet<QString>> &domains, WorkspaceNavigation &navigation);
};

// Holds the window's current mirror, if any.
class RemoteWindowHolder final : public QObject {
    Q_OBJECT
public:
    explicit RemoteWindowHolder(QObject *parent = nullptr);
    ~RemoteWindowHolder() override;

    // What the controller shows when a session could not be opened here.
    static inline const QString closedText = QStringLiteral("The remote session closed.");

    // Published: the mirror of the machine this window controls; none for this machine's own workspace.
    const std::shared_ptr<RemoteWindowSession> &session() const { return m_session; }

    // Keeps a session that exists. Otherwise makes the mirror in a new folder under the temporary folder,
    // starts control on the link with the model's selected project, publishes the session and lets the
    // navigation follow the host's drawer. False, with nothing changed, when the folder cannot be made.
    bool open(const QString &hostName, const std::shared_ptr<RemoteWorkspaceLink> &link, OrvaneAppModel &model, WorkspaceNavigation &navigation);
    // Ends the session, if any: the link's hook goes, the model leaves remote control and gets its own
    // selection back, and the folder is removed.
    void close(OrvaneAppModel &model, const std::shared_ptr<RemoteWorkspaceLink> &link, WorkspaceNavigation &navigation);

Q_SIGNALS:
    void sessionChanged();

private:
    std::shared_ptr<RemoteWindowSession> m_session;
};

} // namespace orvane
