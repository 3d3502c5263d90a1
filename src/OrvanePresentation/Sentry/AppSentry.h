#pragma once
// The Sentry model of a window: connected accounts, the directory of their organisations and projects,
// each catalog project's links, issue list, selected event and status changes, the DSN scan, the
// workspace-sync export and import of links and the mirror of a controlled host's accounts.
#include "OrvaneHarnessCore/Sentry/SentryAuthorizationFlow.h"
#include "OrvaneHarnessCore/Sentry/SentryCredentialStore.h"
#include "OrvaneHarnessCore/Sentry/SentryLinkStore.h"
#include "OrvaneHarnessCore/Sync/SharedSentryAssociation.h"
#include "OrvanePresentation/Remote/RemoteSentryAccount.h"
#include "OrvanePresentation/Sentry/SentryModelValues.h"
#include "Platform/AsyncModel.h"
#include "Platform/DesktopOpener.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>

namespace orvane {

class RemoteWorkspaceLink;

// The effects the model is given.
struct SentryServices {
    using Authorize = std::function<QCoro::Task<SentryCredential>(SentryTransport, SentryAuthorizationFlow::Opener, platform::Cancellation)>;

    SentryCredentialStore credentials; // its calls may block: the model runs them through coreWork
    SentryTransport transport;
    Authorize authorize;
    // GUI thread; tells whether the desktop took the address (a browser is to show it), maybe later.
    platform::AddressOpener open;
    std::function<void()> activate;  // GUI thread
    std::function<QList<SentryDSNMatch>(QString folder)> scan; // run off the GUI thread

    // The sign-in's wait for the browser.
    static constexpr std::chrono::seconds signInTimeout{600};

    // The keychain, the network (with its deadlines), the browser and the scanner.
    static SentryServices production(SentryNetwork::Timing timing = SentryNetwork::Timing::standard());
    // No credentials; every request and sign-in fails with "Connect Sentry on the host computer.".
    static SentryServices remoteMirror();
    // Requests meant for the service reach the stand-in at `standIn` instead (after the trust check saw
    // the real address), and the authorization page is followed on the stand-in without a browser.
    static SentryServices routedToStandIn(SentryServices services, QUrl standIn);
    // The stand-in to use when ORVANE_SERVICES_STANDIN names a loopback address: ORVANE_SENTRY_STANDIN, or
    // an address where nothing listens. None otherwise.
    static std::optional<QUrl> standInFromEnvironment();
};

// The folder a project container (".xcodeproj", ".xcworkspace") lies in, leaving packages it is nested in.
QString projectFolderURL(const QString &containerPath);

class AppSentry final : public platform::AsyncModel {
    Q_OBJECT
public:
    // Directory requests (an account's organisations, an organisation's projects) asked side by side.
    static constexpr int requestsAtOnce = 4;

    AppSentry(QUrl storageRoot, SentryServices services, bool isPreview, QObject *parent = nullptr);
    ~AppSentry() override;

    // The application's model over the data root (the stand-in's when ORVANE_SERVICES_STANDIN says so).
    static std::unique_ptr<AppSentry> production(const QUrl &storageRoot);
    // The model of a window that controls another machine; loaded from the start.
    static std::unique_ptr<AppSentry> remoteMirror(const QUrl &storageRoot);

    const QUrl &storageRoot() const { return m_storageRoot; }
    bool isPreview() const { return m_isPreview; }
    const SentryServices &services() const { return m_services; }

    // Published.
    const QList<SentryConnectionInfo> &connections() const { return m_connections; }
    const QList<SentryOrganizationEntry> &organizations() const { return m_organizations; }
    const QMap<QString, QList<SentryProject>> &projects() const { return m_projects; }
    bool loadingDirectory() const { return m_loadingDirectory; }
    const std::optional<QString> &directoryIssue() const { return m_directoryIssue; }
    const SentrySignIn &signIn() const { return m_signIn; }
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(std::optional<QString> notice);
    const SentryLinkMap &links() const { return m_links; }
    const QMap<QUuid, SentryProjectState> &states() const { return m_states; }
    bool loaded() const { return m_loaded; }
    // The stored connections could not be read because the keyring is locked: they are read again once
    // it is unlocked.
    bool keyringLocked() const { return m_keyringLocked; }
    static constexpr auto keyringLockedText = "The keyring is locked. Unlock it, and the Sentry connections are read again.";

    std::shared_ptr<RemoteWorkspaceLink> remoteLink;
    // The sync model writes the links through these (and checks the revision afterwards).
    SentryLinkStore &linkStore() const { return *m_linkStore; }
    qint64 linkRevision() const { return m_linkRevision; }
    bool hasSession(const QString &connectionID) const { return m_sessions.contains(connectionID); }

    SentryProjectState state(const QUuid &project) const;
    QList<SentryProjectLink> links(const std::optional<QUuid> &project) const;
    QList<SentryProjectLink> activeLinks(const QUuid &project) const;
    std::optional<SentryConnectionInfo> connection(const QString &id) const;
    bool isConnected() const { return !m_connections.isEmpty(); }
    // Stores the changed copy only when it differs.
    void updateState(const QUuid &project, const std::function<void(SentryProjectState &)> &change);

    // Connections and sign-in.
    platform::ModelTask<> restoreConnections();
    void connect();
    void cancelSignIn();
    void reopenSignInPage();
    void disconnect(const QString &connectionID);
    // Forgets the connection everywhere in the model (and closes its session), leaving the stored credential.
    void connectionEnded(const QString &connectionID);
    // The error's text; for signedOut of a known connection also forgets it and sets the notice.
    QString describeFailure(const std::exception_ptr &error, const QString &connectionID);
    void addConnection(const SentryCredential &credential);
    void showSignInPage(const QUrl &url);
    std::optional<SentryClient> client(const QString &connectionID) const;

    // Directory and links.
    void loadDirectory();
    void setLinks(const QList<SentryProjectLink> &links, const QUuid &project);
    void setLink(const SentryProjectLink &link, const QUuid &project) { setLinks({link}, project); }
    void resetList(const QUuid &project);

    // Issue list.
    void loadIssues(const QUuid &project, bool more);
    void refreshIssues(const QUuid &project, bool force);
    void loadMore(const QUuid &project);
    void setFilter(const std::function<void(SentryIssueFilter &)> &edit, const QUuid &project);
    void setSelectedLinks(const std::optional<QSet<QString>> &choice, const QUuid &project);
    void scanForDSNs(const QUuid &project, const QString &containerPath, bool force);
    QList<SentryLinkSuggestion> linkSuggestions(const QUuid &project) const;

    // Detail and status changes.
    void selectIssue(const std::optional<QString> &entryID, const QUuid &project);
    void perform(SentryStatusChange change, const QString &entryID, const QUuid &project);
    // The agent brief of a row of the project's list; none when the list has no such row.
    std::optional<QString> copyBrief(const QUuid &project, const QString &entryID) const;

    // Workspace sync and remote control.
    QList<SharedSentryAssociation> sharedAssociations(const QUuid &project, const QList<SharedSentryAssociation> &current) const;
    void applySharedAssociations(const QList<SharedSentryAssociation> &associations, const QUuid &project);
    std::optional<SentryProjectLink> resolveAssociation(const SharedSentryAssociation &association) const;
    QList<RemoteSentryAccount> remoteAccounts() const;
    void applyRemoteAccounts(const QList<RemoteSentryAccount> &accounts, const std::optional<QString> &directoryIssue);

Q_SIGNALS:
    void connectionsChanged();
    void organizationsChanged();
    void projectsChanged();
    void loadingDirectoryChanged();
    void directoryIssueChanged();
    void signInChanged();
    void noticeChanged();
    void linksChanged();
    void statesChanged();
    void loadedChanged();

private:
    void keyringWasLocked();
    platform::ModelTask<> restoreBody(platform::Cancellation cancellation);
    platform::ModelTask<> signInBody(platform::Cancellation cancellation);
    platform::ModelTask<> disconnectBody(QString connectionID, platform::Cancellation cancellation);
    platform::ModelTask<> directoryBody(QList<std::pair<QString, SentryClient>> clients, platform::Cancellation cancellation);
    platform::ModelTask<> saveLinksBody(SentryLinkMap links, qint64 revision, platform::Cancellation cancellation);
    platform::ModelTask<> listBody(QUuid project, QUuid token, SentryIssueFeed feed, SentryIssueFilter filter, QMap<QString, SentryClient> clients,
                                   QList<SentryProjectLink> active, bool more, platform::Cancellation cancellation);
    platform::ModelTask<> scanBody(QUuid project, QString folder, platform::Cancellation cancellation);
    platform::ModelTask<> detailBody(QUuid project, QUuid token, SentryClient client, SentryIssueEntry row, platform::Cancellation cancellation);
    platform::ModelTask<> statusBody(QUuid project, SentryClient client, SentryIssueEntry row, SentryStatusChange change,
                                     platform::Cancellation cancellation);
    QMap<QString, SentryClient> clients() const;
    void signedOutEnded(const QString &connectionID);
    void openSignInPage(const QUrl &url);
    void publishDirectoryFailures();
    void cancelTask(QHash<QUuid, Handle> &tasks, const QUuid &project);

    const QUrl m_storageRoot;
    const SentryServices m_services;
    const bool m_isPreview;
    const std::shared_ptr<SentryLinkStore> m_linkStore;

    QList<SentryConnectionInfo> m_connections;
    QList<SentryOrganizationEntry> m_organizations;
    QMap<QString, QList<SentryProject>> m_projects;
    bool m_loadingDirectory = false;
    std::optional<QString> m_directoryIssue;
    // The lines of directoryIssue, each with the connection it concerns.
    QList<std::pair<QString, QString>> m_directoryFailures;
    SentrySignIn m_signIn;
    // Counts the sign-in page's openings: a late answer of an earlier one changes nothing.
    quint64 m_pageOpenings = 0;
    std::optional<QString> m_notice;
    SentryLinkMap m_links;
    QMap<QUuid, SentryProjectState> m_states;
    bool m_loaded = false;
    bool m_keyringLocked = false;
    bool m_watchingKeyring = false;

    qint64 m_linkRevision = 0;
    QHash<QString, std::shared_ptr<SentryConnectionSession>> m_sessions;
    std::optional<Handle> m_signInTask;
    std::optional<Handle> m_directoryTask;
    QHash<QUuid, Handle> m_listTasks;
    QHash<QUuid, Handle> m_detailTasks;
    QHash<QUuid, QUuid> m_listTokens;
    QHash<QUuid, QUuid> m_detailTokens;
};

} // namespace orvane
