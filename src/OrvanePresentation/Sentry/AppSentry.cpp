/*
 * Holds the app's Sentry state: the connected accounts, the directory of their organisations and
 * projects, the links from local projects to Sentry projects, and an issue list with detail for
 * each local project. Calls from outside check their conditions, mark the state as busy and launch
 * an owned coroutine; its body awaits the slow work and checks for quitting or a newer request
 * before it writes results back. Stored credentials and links are restored first, then the
 * directory is loaded. Project state is changed through updateState(), and an account ended by
 * Sentry goes through the same cleanup as one the user disconnects.
 */
#include "OrvanePresentation/Sentry/AppSentry.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvanePresentation/Remote/RemoteCommandRouting.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "Platform/CoreWork.h"
#include "Platform/FutureAwait.h"
#include "Platform/SideBySide.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCollator>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QPointer>

#include <algorithm>

namespace orvane {

namespace {

const tavrin::TavrinLogger &sentryLog()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("sentry"));
    return logger;
}

QString sentryEndedNotice(const QString &label) { return QStringLiteral("Sentry ended the connection for ") + label + QStringLiteral(". Connect Sentry again."); }

// Gives two lists with the same links in a different order the same form, so that setLinks() can
// compare them and skip a needless save and reload.
QList<SentryProjectLink> sentryLinksByID(QList<SentryProjectLink> links)
{
    std::stable_sort(links.begin(), links.end(), [](const SentryProjectLink &a, const SentryProjectLink &b) { return a.id() < b.id(); });
    return links;
}

// The type of a stored exception can be tested by throwing it again. The pointer must hold an
// exception, since rethrowing a null one is undefined.
bool sentryIsSignedOut(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SentryError &e) {
        return e.kind() == SentryError::Kind::signedOut;
    } catch (...) {
        return false;
    }
}

} // namespace

// The result is a plain local path, not a URL. Nested containers are peeled off one by one: for
// /work/App/App.xcodeproj/project.xcworkspace the first step gives /work/App/App.xcodeproj, which
// the loop reduces to /work/App.
QString projectFolderURL(const QString &containerPath)
{
    QString folder = QFileInfo(containerPath).path();
    while (folder.endsWith(QLatin1String(".xcodeproj")) || folder.endsWith(QLatin1String(".xcworkspace"))) folder = QFileInfo(folder).path();
    return folder;
}

// The link store's path is built from m_storageRoot, so that member has to be initialised before
// m_linkStore. The store is shared because the worker functions that load and save links hold it
// too, independently of the model's lifetime.
AppSentry::AppSentry(QUrl storageRoot, SentryServices services, bool isPreview, QObject *parent)
    : platform::AsyncModel(parent),
      m_storageRoot(std::move(storageRoot)),
      m_services(std::move(services)),
      m_isPreview(isPreview),
      m_linkStore(std::make_shared<SentryLinkStore>(QDir(m_storageRoot.toLocalFile()).filePath(SentryLinkStore::fileName())))
{
}

AppSentry::~AppSentry() = default;

std::unique_ptr<AppSentry> AppSentry::production(const QUrl &storageRoot)
{
    SentryServices services = SentryServices::production();
    if (const std::optional<QUrl> standIn = SentryServices::standInFromEnvironment())
        services = SentryServices::routedToStandIn(std::move(services), *standIn);
    return std::make_unique<AppSentry>(storageRoot, std::move(services), false);
}

std::unique_ptr<AppSentry> AppSentry::remoteMirror(const QUrl &storageRoot)
{
    auto model = std::make_unique<AppSentry>(storageRoot, SentryServices::remoteMirror(), true);
    // Counts as loaded from the start, so restoreConnections() returns at once and reads no stored
    // credentials. It is set without a signal, as nobody can be listening to a model that has not
    // been returned yet.
    model->m_loaded = true;
    return model;
}

void AppSentry::setNotice(std::optional<QString> notice) { assign(m_notice, std::move(notice), &AppSentry::noticeChanged); }

// MARK: State

SentryProjectState AppSentry::state(const QUuid &project) const { return m_states.value(project); }

QList<SentryProjectLink> AppSentry::links(const std::optional<QUuid> &project) const { return project ? m_links.value(*project) : QList<SentryProjectLink>(); }

// No stored choice means all links, including ones added later, while a stored empty set means
// none of them.
QList<SentryProjectLink> AppSentry::activeLinks(const QUuid &project) const
{
    const std::optional<QSet<QString>> selected = state(project).selectedLinks;
    QList<SentryProjectLink> all = links(project);
    if (!selected) return all;
    all.removeIf([&](const SentryProjectLink &link) { return !selected->contains(link.id()); });
    return all;
}

std::optional<SentryConnectionInfo> AppSentry::connection(const QString &id) const
{
    for (const SentryConnectionInfo &row : m_connections)
        if (row.id == id) return row;
    return std::nullopt;
}

// The change runs on a copy, which is stored and signalled if it differs or if the project had no
// entry yet. The new state is in place before the signal goes out, so a handler that reads or
// changes it starts from the new value.
void AppSentry::updateState(const QUuid &project, const std::function<void(SentryProjectState &)> &change)
{
    SentryProjectState copy = state(project);
    change(copy);
    const auto stored = m_states.constFind(project);
    if (stored != m_states.constEnd() && *stored == copy) return;
    m_states.insert(project, std::move(copy));
    Q_EMIT statesChanged();
}

// Asks the task to stop but leaves its handle in the table. A task may already have its result
// when it is cancelled, which is why callers renew the project's token as well.
void AppSentry::cancelTask(QHash<QUuid, Handle> &tasks, const QUuid &project)
{
    const auto task = tasks.constFind(project);
    if (task != tasks.constEnd()) task->cancellation.cancel();
}

// MARK: Connections and sign-in

platform::ModelTask<> AppSentry::restoreConnections()
{
    if (m_loaded || quitting()) co_return;
    // Set before the read begins, so that a second call returns instead of restoring twice.
    // keyringWasLocked() takes it back.
    assign(m_loaded, true, &AppSentry::loadedChanged);
    const auto task = launchOwnedTask(&AppSentry::restoreBody);
    if (task) co_await platform::awaitFuture(task->finished);
}

platform::ModelTask<> AppSentry::restoreBody(platform::Cancellation cancellation)
{
    // Stays empty when the read fails, which is different from a successful read of no
    // credentials. The project links are read in both cases.
    std::optional<QList<SentryCredential>> stored;
    try {
        auto load = [store = m_services.credentials] { return store.load(); };
        stored = co_await platform::coreWork(cancellation, std::move(load));
    } catch (const SentryError &error) {
        if (cancellation.isCancelled() || quitting()) co_return;
        // A locked keyring is waited for and the restore repeated, whereas other failures are just
        // reported.
        if (error.kind() == SentryError::Kind::keychain && error.number() == platform::SecretStatus::accessDenied) keyringWasLocked();
        else setNotice(platform::errorDescription(std::current_exception()));
    } catch (...) {
        if (cancellation.isCancelled() || quitting()) co_return;
        setNotice(platform::errorDescription(std::current_exception()));
    }
    if (cancellation.isCancelled() || quitting()) co_return;
    // The notice about the locked keyring is withdrawn if it is still the one on display, so a
    // different notice set meanwhile survives.
    if (m_keyringLocked && stored) {
        m_keyringLocked = false;
        if (m_notice == QLatin1String(keyringLockedText)) setNotice(std::nullopt);
    }
    if (stored) {
        sentryLog().info(QStringLiteral("Sentry connections read: %1").arg(stored->size()));
        QList<SentryCredential> credentials = *stored;
        // addConnection() appends new rows in the order of the calls, so sorting by ID gives the
        // accounts a fixed order whatever order the store returned.
        std::stable_sort(credentials.begin(), credentials.end(),
                         [](const SentryCredential &a, const SentryCredential &b) { return a.connectionID() < b.connectionID(); });
        for (const SentryCredential &credential : credentials) addConnection(credential);
    }
    try {
        auto read = [store = m_linkStore] { return store->load(); };
        const SentryLinkMap read_ = co_await platform::coreWork(cancellation, std::move(read));
        if (cancellation.isCancelled() || quitting()) co_return;
        assign(m_links, read_, &AppSentry::linksChanged);
    } catch (...) {
        if (cancellation.isCancelled() || quitting()) co_return;
        setNotice(QStringLiteral("Cannot read Sentry project links: ") + platform::errorDescription(std::current_exception()));
    }
    if (!m_connections.isEmpty()) loadDirectory();
}

void AppSentry::keyringWasLocked()
{
    sentryLog().notice(QStringLiteral("Sentry connections not read: ") + QLatin1String(keyringLockedText));
    m_keyringLocked = true;
    setNotice(QString::fromLatin1(keyringLockedText));
    // Not loaded: restoring runs again once the keyring is unlocked, however that happens.
    assign(m_loaded, false, &AppSentry::loadedChanged);
    platform::KeyringWatch *watch = platform::KeyringWatch::instance();
    if (!watch) return;
    // Looked at on a schedule too, for an unlock that says nothing.
    watch->waitForUnlock(this, [this] { return m_keyringLocked && !quitting(); });
    // A keyring found locked several times asks for the wait each time but connects the signal
    // once, so one unlock runs the handler once.
    if (m_watchingKeyring) return;
    m_watchingKeyring = true;
    // The qualified name is needed because this class's own connect() hides QObject's. The handler
    // may run after restoreConnections() was called again, so it tests m_loaded and claims it
    // before launching the read.
    QObject::connect(watch, &platform::KeyringWatch::unlocked, this, [this] {
        if (!m_keyringLocked || m_loaded || quitting()) return;
        assign(m_loaded, true, &AppSentry::loadedChanged);
        launchOwnedTask(&AppSentry::restoreBody);
    });
}

void AppSentry::addConnection(const SentryCredential &credential)
{
    const QString id = credential.connectionID();
    // Signing in again to a known account closes its old session and replaces its row in place, so
    // the account keeps its position in the list.
    if (const auto old = m_sessions.value(id)) old->close();
    m_sessions.insert(id, SentryConnectionSession::open(credential, m_services.credentials, SentryOAuthConfiguration::standard(), m_services.transport));
    const SentryConnectionInfo row = SentryConnectionInfo::from(credential);
    QList<SentryConnectionInfo> rows = m_connections;
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const SentryConnectionInfo &r) { return r.id == id; });
    if (at != rows.end()) *at = row;
    else rows.append(row);
    assign(m_connections, std::move(rows), &AppSentry::connectionsChanged);
}

void AppSentry::connect()
{
    if (remoteLink && remoteLink->divertsActions()) {
        setNotice(RemoteSettingsNotice::sentry);
        return;
    }
    // Refused while another sign-in is under way and until the stored credentials are loaded,
    // which includes the time spent waiting for a locked keyring.
    if (m_signIn.phase != SentrySignIn::Phase::idle || quitting() || !m_loaded) return;
    assign(m_signIn, SentrySignIn::waiting(), &AppSentry::signInChanged);
    setNotice(std::nullopt);
    m_signInTask = launchOwnedTask(&AppSentry::signInBody);
}

platform::ModelTask<> AppSentry::signInBody(platform::Cancellation cancellation)
{
    // The flow may call the opener after the model has been destroyed; the QPointer is null by
    // then and the call does nothing.
    QPointer<AppSentry> self(this);
    SentryAuthorizationFlow::Opener opener = [self](QUrl url) -> QCoro::Task<void> {
        if (self) self->showSignInPage(url);
        co_return;
    };
    std::exception_ptr failure;
    std::optional<SentryCredential> credential;
    try {
        credential = co_await m_services.authorize(m_services.transport, std::move(opener), cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Goes back to idle first, so that connect() is accepted again. A cancelled sign-in ends
    // there, without a notice.
    const auto fail = [this, &cancellation](const std::exception_ptr &error) {
        assign(m_signIn, SentrySignIn::idle(), &AppSentry::signInChanged);
        m_signInTask.reset();
        if (cancellation.isCancelled() || quitting()) return;
        setNotice(platform::errorDescription(error));
    };
    if (failure) {
        // A sign-in that ends while quitting leaves the state as it is.
        if (!quitting()) fail(failure);
        co_return;
    }
    if (quitting()) co_return;
    assign(m_signIn, SentrySignIn::finishing(), &AppSentry::signInChanged);
    const SentryCredential signedIn = *credential;
    // The credential is stored before the connection is added. If saving fails, the whole sign-in
    // fails, and no account shows up that would be missing after the next start.
    try {
        auto save = [store = m_services.credentials, signedIn] { store.save(signedIn); };
        co_await platform::coreWork(cancellation, std::move(save));
    } catch (...) {
        if (!quitting()) fail(std::current_exception());
        co_return;
    }
    if (quitting()) co_return;
    addConnection(signedIn);
    assign(m_signIn, SentrySignIn::idle(), &AppSentry::signInChanged);
    m_signInTask.reset();
    if (m_services.activate) m_services.activate();
    loadDirectory();
}

void AppSentry::showSignInPage(const QUrl &url)
{
    if (quitting() || m_signIn.phase == SentrySignIn::Phase::idle) return;
    openSignInPage(url);
}

// The page is opening until the desktop answers, at once or when its handler has ended (xdg-open may
// still say "no handler" then). A refusal is said as soon as it is known: the user copies the address
// instead of waiting for a browser that never comes. Only the latest opening's answer counts.
void AppSentry::openSignInPage(const QUrl &url)
{
    const quint64 opening = ++m_pageOpenings;
    // Shared with the callback, which may run inside open() or much later. When a first opening is
    // answered at once, m_signIn does not carry this address yet, so the callback's own test fails
    // and the code after open() applies the answer instead.
    const auto answered = std::make_shared<std::optional<bool>>();
    m_services.open(url, [self = QPointer(this), url, opening, answered](bool opened) {
        *answered = opened;
        if (self && self->m_pageOpenings == opening && self->m_signIn.phase == SentrySignIn::Phase::waiting && self->m_signIn.address == url)
            self->assignIfChanged(self->m_signIn, SentrySignIn::waiting(url, !opened), &AppSentry::signInChanged);
    });
    // Code run from within open() may have started a newer opening or ended the sign-in, and this
    // call must not overwrite that state.
    if (m_pageOpenings != opening || m_signIn.phase != SentrySignIn::Phase::waiting) return;
    // Asked again after a refusal, the link stays offered until the desktop answers.
    const bool refused = *answered ? !**answered : m_signIn.address == url && m_signIn.refused;
    // The last argument is true while no answer has come. A retry of a refused address that is
    // still unanswered gives refused true and a last argument of true; an immediate success gives
    // false for both.
    assignIfChanged(m_signIn, SentrySignIn::waiting(url, refused, !answered->has_value()), &AppSentry::signInChanged);
}

// Sends the request and leaves m_signIn alone; signInBody() returns the phase to idle when its
// wait ends.
void AppSentry::cancelSignIn()
{
    if (m_signInTask) m_signInTask->cancellation.cancel();
}

void AppSentry::reopenSignInPage()
{
    if (m_signIn.phase == SentrySignIn::Phase::waiting && m_signIn.address) openSignInPage(*m_signIn.address);
}

void AppSentry::disconnect(const QString &connectionID)
{
    if (remoteLink && remoteLink->intercept(RemoteWorkspaceAction::disconnectSentry(connectionID))) return;
    launchOwnedTask(&AppSentry::disconnectBody, connectionID);
}

// The stored credential goes first. If it cannot be removed, the account stays connected and a
// notice gives the cause, instead of disappearing now and coming back at the next start.
platform::ModelTask<> AppSentry::disconnectBody(QString connectionID, platform::Cancellation cancellation)
{
    try {
        auto remove = [store = m_services.credentials, connectionID] { store.remove(connectionID); };
        co_await platform::coreWork(cancellation, std::move(remove));
    } catch (...) {
        if (!cancellation.isCancelled() && !quitting()) setNotice(platform::errorDescription(std::current_exception()));
        co_return;
    }
    connectionEnded(connectionID);
}

// Takes away the session, the row, the directory entries, the failure lines and the loaded issues
// of the connection. The project links themselves stay in m_links, so they are there if the same
// account connects again.
void AppSentry::connectionEnded(const QString &connectionID)
{
    // Closed, so a renewal still running cannot save the credential back.
    if (const auto session = m_sessions.take(connectionID)) session->close();
    QList<SentryConnectionInfo> rows = m_connections;
    if (rows.removeIf([&](const SentryConnectionInfo &row) { return row.id == connectionID; }) > 0)
        assign(m_connections, std::move(rows), &AppSentry::connectionsChanged);
    QList<SentryOrganizationEntry> organizations = m_organizations;
    QMap<QString, QList<SentryProject>> projects = m_projects;
    // The projects table is keyed by the entry's id(), so its projects are removed here, while the
    // entry is still at hand.
    organizations.removeIf([&](const SentryOrganizationEntry &entry) {
        if (entry.connectionID != connectionID) return false;
        projects.remove(entry.id());
        return true;
    });
    assignIfChanged(m_organizations, std::move(organizations), &AppSentry::organizationsChanged);
    assignIfChanged(m_projects, std::move(projects), &AppSentry::projectsChanged);
    // Its directory failures are no one's concern once it is gone.
    if (m_directoryFailures.removeIf([&](const auto &failure) { return failure.first == connectionID; }) > 0) publishDirectoryFailures();
    // The affected projects are collected before any is changed, because the updates below emit
    // signals and a handler might alter m_links during the iteration.
    QList<QUuid> linked;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it)
        if (std::any_of(it->begin(), it->end(), [&](const SentryProjectLink &link) { return link.connectionID == connectionID; })) linked.append(it.key());
    for (const QUuid &project : linked) {
        cancelTask(m_listTasks, project);
        cancelTask(m_detailTasks, project);
        // Fresh tokens turn away results of the cancelled tasks that were already on their way.
        m_listTokens.insert(project, QUuid::createUuid());
        m_detailTokens.insert(project, QUuid::createUuid());
        updateState(project, [&](SentryProjectState &state) {
            state.issues.removeIf([&](const SentryIssueEntry &entry) { return entry.link.connectionID == connectionID; });
            // The old feed was built over links that include the ended connection, so paging
            // starts again from a new one. Issues of other accounts stay visible until the reload
            // replaces them.
            state.feed = SentryIssueFeed();
            state.loading = state.loadingMore = state.detailLoading = false;
            state.selection.reset();
            state.detail.reset();
        });
        if (!quitting() && !links(project).isEmpty()) loadIssues(project, false);
    }
}

// Does more than build the text: a signed-out error ends the connection, which renews the tokens
// of the projects linked to it. A caller that works under a token has to check it again
// afterwards.
QString AppSentry::describeFailure(const std::exception_ptr &error, const QString &connectionID)
{
    if (sentryIsSignedOut(error)) signedOutEnded(connectionID);
    return platform::errorDescription(error);
}

void AppSentry::signedOutEnded(const QString &connectionID)
{
    // Looked up first because connectionEnded() removes the row that supplies the label. Several
    // requests may report the same ended connection; after the first there is no row left, so the
    // cleanup and the notice happen once.
    const std::optional<SentryConnectionInfo> row = connection(connectionID);
    if (!row) return;
    connectionEnded(connectionID);
    setNotice(sentryEndedNotice(row->label()));
}

std::optional<SentryClient> AppSentry::client(const QString &connectionID) const
{
    const auto session = m_sessions.value(connectionID);
    if (!session) return std::nullopt;
    return SentryClient(session, m_services.transport);
}

QMap<QString, SentryClient> AppSentry::clients() const
{
    QMap<QString, SentryClient> all;
    for (const SentryConnectionInfo &row : m_connections)
        if (const std::optional<SentryClient> c = client(row.id)) all.insert(row.id, *c);
    return all;
}

// MARK: Directory and links

void AppSentry::loadDirectory()
{
    if (quitting() || m_connections.isEmpty()) return;
    // A cancelled load returns without touching the loading flag, so the flag set next belongs to
    // the new load. The organisations and projects already listed stay in place until the new ones
    // arrive.
    if (m_directoryTask) m_directoryTask->cancellation.cancel();
    assign(m_loadingDirectory, true, &AppSentry::loadingDirectoryChanged);
    m_directoryFailures.clear();
    assign(m_directoryIssue, std::nullopt, &AppSentry::directoryIssueChanged);
    QList<std::pair<QString, SentryClient>> list;
    for (const SentryConnectionInfo &row : m_connections)
        if (const std::optional<SentryClient> c = client(row.id)) list.append({row.id, *c});
    m_directoryTask = launchOwnedTask(&AppSentry::directoryBody, list);
}

platform::ModelTask<> AppSentry::directoryBody(QList<std::pair<QString, SentryClient>> clients, platform::Cancellation cancellation)
{
    // A file browser's order; the C locale has no numeric order.
    QLocale locale;
    if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    // With numeric order, "Team 2" comes before "Team 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);

    // Each account's organisations, then each organisation's projects, side by side within a limit:
    // a slow account or organisation holds up no other.
    QList<std::optional<QList<SentryOrganization>>> listed(clients.size());
    // Each request writes to the slot of its own index, so the order in which the answers arrive
    // does not matter. In listed, an unset slot is an account that failed and an empty list is an
    // account without organisations.
    QList<std::optional<QString>> accountFailures(clients.size());
    QSet<QString> endedBySentry;
    // The captures are references to locals and parameters of this coroutine. They stay valid
    // because the body waits for sideBySide() before it goes on.
    const auto listOrganizations = [&](int index) -> QCoro::Task<void> {
        const auto &[connectionID, sentry] = clients[index];
        try {
            QList<SentryOrganization> organizations = co_await sentry.organizations(cancellation);
            std::stable_sort(organizations.begin(), organizations.end(),
                             [&](const SentryOrganization &a, const SentryOrganization &b) { return collator.compare(a.name, b.name) < 0; });
            listed[index] = organizations;
        } catch (...) {
            if (cancellation.isCancelled()) co_return;
            // Noted here because describeFailure() then drops the session. Without the note, the
            // account would look below like one the user disconnected and its line would be lost.
            if (sentryIsSignedOut(std::current_exception())) endedBySentry.insert(connectionID);
            accountFailures[index] = describeFailure(std::current_exception(), connectionID);
        }
    };
    co_await platform::sideBySide(int(clients.size()), requestsAtOnce, listOrganizations);
    if (cancellation.isCancelled()) co_return;

    // Three lists with matching positions: for each organisation its entry, the client to ask and
    // the index of its account. Flattened like this, one limit covers the project requests of all
    // accounts together.
    QList<SentryOrganizationEntry> entries;
    QList<SentryClient> entryClients;
    QList<qsizetype> entryAccounts;
    for (qsizetype index = 0; index < clients.size(); ++index) {
        if (!listed[index]) continue;
        for (const SentryOrganization &organization : *listed[index]) {
            entries.append(SentryOrganizationEntry{clients[index].first, organization});
            entryClients.append(clients[index].second);
            entryAccounts.append(index);
        }
    }
    QList<std::optional<QList<SentryProject>>> projects(entries.size());
    QList<std::optional<QString>> organizationFailures(entries.size());
    const auto listProjects = [&](int index) -> QCoro::Task<void> {
        try {
            projects[index] = co_await entryClients[index].projects(entries[index].organization, cancellation);
        } catch (...) {
            if (!cancellation.isCancelled())
                organizationFailures[index] = entries[index].organization.name + QStringLiteral(": ") + platform::errorDescription(std::current_exception());
        }
    };
    co_await platform::sideBySide(int(entries.size()), requestsAtOnce, listProjects);
    if (cancellation.isCancelled() || quitting()) co_return;

    // Failures in the order of the accounts and their organisations. An account disconnected meanwhile
    // takes its lines along; one that Sentry ended keeps its line beside the notice saying so.
    QMap<QString, QList<SentryProject>> table;
    QList<std::pair<QString, QString>> failures;
    for (qsizetype account = 0; account < clients.size(); ++account) {
        const QString &connectionID = clients[account].first;
        if (!m_sessions.contains(connectionID) && !endedBySentry.contains(connectionID)) continue;
        if (accountFailures[account]) failures.append({connectionID, *accountFailures[account]});
        for (qsizetype index = 0; index < entries.size(); ++index)
            if (entryAccounts[index] == account && organizationFailures[index]) failures.append({connectionID, *organizationFailures[index]});
    }
    for (qsizetype index = 0; index < entries.size(); ++index)
        if (projects[index]) table.insert(entries[index].id(), *projects[index]);
    // Filtering has to come after the table is filled, because projects and the other lists match
    // entries by position and a removal would shift them.
    entries.removeIf([this](const SentryOrganizationEntry &entry) { return !m_sessions.contains(entry.connectionID); });
    assignIfChanged(m_organizations, entries, &AppSentry::organizationsChanged);
    assignIfChanged(m_projects, table, &AppSentry::projectsChanged);
    m_directoryFailures = failures;
    publishDirectoryFailures();
    assignIfChanged(m_loadingDirectory, false, &AppSentry::loadingDirectoryChanged);
    // Cancelled loads have returned before this point, so the handle cleared is this load's own
    // and not that of a successor.
    m_directoryTask.reset();
}

// The failures are kept as pairs with their connection ID, so that connectionEnded() can withdraw
// the lines of one account and publish the rest. No lines means no issue at all, not an empty
// text.
void AppSentry::publishDirectoryFailures()
{
    QStringList lines;
    for (const auto &[connectionID, line] : std::as_const(m_directoryFailures)) lines.append(line);
    assignIfChanged(m_directoryIssue, lines.isEmpty() ? std::nullopt : std::optional(lines.join(QLatin1Char('\n'))), &AppSentry::directoryIssueChanged);
}

// A different order or a repeated link does not count as a change. An empty list removes the
// project's entry from the table. The new links must be in m_links before resetList() and
// loadIssues() run, as loading reads them from there.
void AppSentry::setLinks(const QList<SentryProjectLink> &given, const QUuid &project)
{
    const QList<SentryProjectLink> normalised = sentryLinksByID(SentryProjectLink::uniqued(given));
    if (normalised == sentryLinksByID(links(project))) return;
    SentryLinkMap table = m_links;
    if (normalised.isEmpty()) table.remove(project);
    else table.insert(project, normalised);
    assign(m_links, table, &AppSentry::linksChanged);
    resetList(project);
    updateState(project, [&](SentryProjectState &state) {
        if (!state.selectedLinks) return;
        QSet<QString> kept;
        for (const SentryProjectLink &link : normalised)
            if (state.selectedLinks->contains(link.id())) kept.insert(link.id());
        // With {A} chosen and new links A and D, {A} stays chosen. With A as the one remaining
        // link, the choice covers everything and is cleared, and it is cleared too when none of
        // the chosen links is left, so the list does not end up empty.
        if (kept.isEmpty() || kept.size() == normalised.size()) state.selectedLinks.reset();
        else state.selectedLinks = kept;
    });
    // Each save carries the whole table, and the rising number tells the store which of two saves
    // is the newer, whichever worker gets there first.
    const qint64 revision = ++m_linkRevision;
    // Not cancelled at quit: the last change reaches the file.
    launchOwnedTask(false, [this, table, revision](platform::Cancellation cancellation) { return saveLinksBody(table, revision, cancellation); });
    if (!quitting() && !normalised.isEmpty()) loadIssues(project, false);
}

platform::ModelTask<> AppSentry::saveLinksBody(SentryLinkMap table, qint64 revision, platform::Cancellation cancellation)
{
    try {
        auto save = [store = m_linkStore, table, revision] { store->save(table, revision); };
        co_await platform::coreWork(cancellation, std::move(save));
    } catch (...) {
        if (cancellation.isCancelled() || quitting()) co_return;
        setNotice(QStringLiteral("Cannot save Sentry project links: ") + platform::errorDescription(std::current_exception()));
    }
}

// Forgets what was loaded and makes running list and detail requests stale. The filter, the chosen
// links, the DSN matches and the pending status changes are kept. It starts no load; callers do
// that once they have stored their change.
void AppSentry::resetList(const QUuid &project)
{
    cancelTask(m_listTasks, project);
    cancelTask(m_detailTasks, project);
    m_listTokens.insert(project, QUuid::createUuid());
    m_detailTokens.insert(project, QUuid::createUuid());
    updateState(project, [](SentryProjectState &state) {
        state.issues.clear();
        state.feed = SentryIssueFeed();
        state.checked.reset();
        state.issue.reset();
        state.selection.reset();
        state.detail.reset();
        state.detailIssue.reset();
        state.loading = state.loadingMore = state.detailLoading = false;
    });
}

// MARK: Issue list

void AppSentry::loadIssues(const QUuid &project, bool more)
{
    // Callers check quitting() beforehand. A load still running gives way to this one, and its
    // late result is recognised by the old token.
    cancelTask(m_listTasks, project);
    const QUuid token = QUuid::createUuid();
    m_listTokens.insert(project, token);
    const QList<SentryProjectLink> active = activeLinks(project);
    const SentryProjectState current = state(project);
    // Loading more continues from the stored feed, while a plain load begins a new feed at the
    // first page of the active links.
    const SentryIssueFeed feed = more ? current.feed : SentryIssueFeed(active);
    updateState(project, [more](SentryProjectState &state) {
        state.loading = !more;
        state.loadingMore = more;
    });
    // The token and the busy flags are already set, so the body finds them in place however early
    // it runs. It gets the filter, clients and links as they are now, and compares token and links
    // again before storing a page.
    if (const auto task = launchOwnedTask(&AppSentry::listBody, project, token, feed, current.filter, clients(), active, more))
        m_listTasks.insert(project, *task);
    else m_listTasks.remove(project);
}

platform::ModelTask<> AppSentry::listBody(QUuid project, QUuid token, SentryIssueFeed feed, SentryIssueFilter filter,
                                          QMap<QString, SentryClient> clients, QList<SentryProjectLink> active, bool more,
                                          platform::Cancellation cancellation)
{
    QList<SentryIssueEntry> page;
    try {
        // The feed is this coroutine's own copy and goes into the state together with its page.
        // After a failure the stored feed is unchanged, so the same page can be asked for again.
        page = co_await feed.next(filter, clients, SentryIssueFeed::pageSize, cancellation);
    } catch (...) {
        // A superseded load leaves the busy flags alone, because they now describe the newer one.
        if (m_listTokens.value(project) != token || cancellation.isCancelled() || quitting()) co_return;
        const QString text = platform::errorDescription(std::current_exception());
        updateState(project, [&](SentryProjectState &state) {
            state.issue = text;
            state.loading = state.loadingMore = false;
        });
        co_return;
    }
    if (m_listTokens.value(project) != token || activeLinks(project) != active || quitting()) co_return;
    bool selectionGone = false;
    updateState(project, [&](SentryProjectState &state) {
        state.issues = more ? state.issues + page : page;
        state.feed = feed;
        // The header tells when Sentry last answered: a load that reached no project leaves it as it was.
        if (!feed.nothingChecked()) state.checked = QDateTime::currentDateTimeUtc();
        state.issue.reset();
        state.loading = state.loadingMore = false;
        // A reload can return a list without the selected issue. The selection and its detail then
        // go too, and the detail request is cancelled below so that it cannot fill the detail back
        // in.
        if (state.selection && std::none_of(state.issues.cbegin(), state.issues.cend(),
                                            [&](const SentryIssueEntry &entry) { return entry.id() == *state.selection; })) {
            state.selection.reset();
            state.detail.reset();
            state.detailIssue.reset();
            state.detailLoading = false;
            selectionGone = true;
        }
    });
    if (selectionGone) {
        cancelTask(m_detailTasks, project);
        m_detailTokens.insert(project, QUuid::createUuid());
    }
    // Comes last because ending a connection removes its issues from the stored state and may
    // start another load. Storing this page afterwards would undo both.
    for (const QString &connectionID : feed.signedOutConnections()) signedOutEnded(connectionID);
}

void AppSentry::refreshIssues(const QUuid &project, bool force)
{
    if (quitting() || links(project).isEmpty()) return;
    const SentryProjectState current = state(project);
    // An unforced refresh yields to a load in progress and to pending status changes, since a page
    // fetched before a change took effect could show the old status again. A forced one replaces
    // the running load.
    if (!force && (current.loading || current.loadingMore || !current.changing.isEmpty())) return;
    loadIssues(project, false);
}

void AppSentry::loadMore(const QUuid &project)
{
    const SentryProjectState current = state(project);
    if (quitting() || !current.hasMore() || current.loading || current.loadingMore) return;
    loadIssues(project, true);
}

void AppSentry::setFilter(const std::function<void(SentryIssueFilter &)> &edit, const QUuid &project)
{
    // The edit works on a copy, so an edit that changes nothing keeps the list. The new filter
    // must be stored before loadIssues(), which reads it from the state.
    SentryIssueFilter filter = state(project).filter;
    edit(filter);
    if (filter == state(project).filter) return;
    resetList(project);
    updateState(project, [&](SentryProjectState &state) { state.filter = filter; });
    if (!quitting() && !links(project).isEmpty()) loadIssues(project, false);
}

void AppSentry::setSelectedLinks(const std::optional<QSet<QString>> &choice, const QUuid &project)
{
    std::optional<QSet<QString>> normalised;
    if (choice) {
        QSet<QString> all;
        for (const SentryProjectLink &link : links(project)) all.insert(link.id());
        QSet<QString> kept = *choice & all;
        // With links A and B, the choice {A, X} becomes {A}, as X is not linked. The choice {A, B}
        // is stored as no choice, so that a link added later is shown as well.
        if (kept != all) normalised = kept;
    }
    if (normalised == state(project).selectedLinks) return;
    resetList(project);
    updateState(project, [&](SentryProjectState &state) { state.selectedLinks = normalised; });
    if (!quitting() && !links(project).isEmpty()) loadIssues(project, false);
}

void AppSentry::scanForDSNs(const QUuid &project, const QString &containerPath, bool force)
{
    const SentryProjectState current = state(project);
    // A project is scanned once unless forced, and even a forced scan does not start beside a
    // running one.
    if (quitting() || current.scanning || (!force && current.scanned)) return;
    updateState(project, [](SentryProjectState &state) { state.scanning = true; });
    launchOwnedTask(&AppSentry::scanBody, project, projectFolderURL(containerPath));
}

platform::ModelTask<> AppSentry::scanBody(QUuid project, QString folder, platform::Cancellation cancellation)
{
    // Holds copies of the scanner and the folder, so the worker does not reach into the model.
    // Without a scanner the result is an empty list.
    auto scan = [scanner = m_services.scan, folder] { return scanner ? scanner(folder) : QList<SentryDSNMatch>(); };
    QList<SentryDSNMatch> matches;
    try {
        matches = co_await platform::coreWork(cancellation, std::move(scan));
    } catch (...) {
        if (cancellation.isCancelled() || quitting()) co_return;
    }
    // A failed scan arrives here with no matches and still counts as scanned, so it is repeated on
    // a forced call and not by itself.
    if (quitting()) co_return;
    updateState(project, [&](SentryProjectState &state) {
        state.matches = matches;
        state.scanning = false;
        state.scanned = true;
    });
}

QList<SentryLinkSuggestion> AppSentry::linkSuggestions(const QUuid &project) const
{
    QList<SentryLinkSuggestion> result;
    for (const SentryDSNMatch &match : state(project).matches) {
        for (const SentryOrganizationEntry &entry : m_organizations) {
            // A DSN that names an organisation is compared with that one alone; without the name,
            // any listed organisation that has a project with the DSN's project ID fits.
            if (match.dsn.organizationID && *match.dsn.organizationID != entry.organization.id) continue;
            const QList<SentryProject> projects = m_projects.value(entry.id());
            const auto found = std::find_if(projects.begin(), projects.end(), [&](const SentryProject &p) { return p.id == match.dsn.projectID; });
            if (found == projects.end()) continue;
            SentryLinkSuggestion suggestion{SentryProjectLink{entry.connectionID, entry.organization, *found}, match.file};
            // Two files with a DSN of the same project give one suggestion, which names the file
            // of the first match.
            if (std::none_of(result.cbegin(), result.cend(), [&](const SentryLinkSuggestion &s) { return s.id() == suggestion.id(); }))
                result.append(std::move(suggestion));
        }
    }
    return result;
}

// MARK: Detail and status changes

void AppSentry::selectIssue(const std::optional<QString> &entryID, const QUuid &project)
{
    const SentryProjectState current = state(project);
    std::optional<SentryIssueEntry> row;
    if (entryID)
        for (const SentryIssueEntry &entry : current.issues)
            if (entry.id() == *entryID) {
                row = entry;
                break;
            }
    if (quitting()) return;
    // Choosing the selected issue again does nothing while its detail is shown or loading. After a
    // failed load neither is the case, so the same choice tries again.
    if (entryID == current.selection) {
        if (!row) return;
        if (current.detail && current.detail->issueID == row->issue.id) return;
        if (current.detailLoading) return;
    }
    cancelTask(m_detailTasks, project);
    const QUuid token = QUuid::createUuid();
    m_detailTokens.insert(project, token);
    updateState(project, [&](SentryProjectState &state) {
        // An ID that is not in the list clears the selection, just as no ID does.
        state.selection = row ? std::optional(row->id()) : std::nullopt;
        state.detail.reset();
        state.detailIssue.reset();
        state.detailLoading = row.has_value();
    });
    std::optional<SentryClient> sentry = row ? client(row->link.connectionID) : std::nullopt;
    std::optional<Handle> task;
    if (row && sentry) task = launchOwnedTask(&AppSentry::detailBody, project, token, *sentry, *row);
    // Reached when nothing is selected, the account has no session or no task could start. No body
    // will run to end the loading state then, so the flag is cleared here.
    if (task) m_detailTasks.insert(project, *task);
    else updateState(project, [](SentryProjectState &state) { state.detailLoading = false; });
}

platform::ModelTask<> AppSentry::detailBody(QUuid project, QUuid token, SentryClient sentry, SentryIssueEntry row, platform::Cancellation cancellation)
{
    std::optional<SentryEventDetail> event;
    try {
        event = co_await sentry.recommendedEvent(row.issue.id, row.link, cancellation);
    } catch (...) {
        if (m_detailTokens.value(project) != token || cancellation.isCancelled() || quitting()) co_return;
        const QString text = describeFailure(std::current_exception(), row.link.connectionID);
        // Checked a second time because describeFailure() may just have ended the connection. That
        // cleared the selection and renewed the token, and the error must not be written into the
        // fresh state.
        if (m_detailTokens.value(project) != token) co_return;
        updateState(project, [&](SentryProjectState &state) {
            state.detailIssue = text;
            state.detailLoading = false;
        });
        co_return;
    }
    if (m_detailTokens.value(project) != token || state(project).selection != row.id() || quitting()) co_return;
    updateState(project, [&](SentryProjectState &state) {
        state.detail = event;
        state.detailLoading = false;
    });
}

void AppSentry::perform(SentryStatusChange change, const QString &entryID, const QUuid &project)
{
    if (quitting()) return;
    const SentryProjectState current = state(project);
    // One change at a time for each issue: the entry in changing blocks further ones until
    // statusBody() removes it.
    if (current.changing.contains(entryID)) return;
    const auto row = std::find_if(current.issues.begin(), current.issues.end(), [&](const SentryIssueEntry &e) { return e.id() == entryID; });
    if (row == current.issues.end()) return;
    const std::optional<SentryClient> sentry = client(row->link.connectionID);
    if (!sentry) return;
    updateState(project, [&](SentryProjectState &state) {
        state.changing.insert(entryID, change);
        state.issue.reset();
    });
    // No handle or token is kept, so a reload, a new filter or another selection does not stop the
    // change. statusBody() therefore looks for the issue afresh when the answer comes.
    launchOwnedTask(&AppSentry::statusBody, project, *sentry, *row, change);
}

platform::ModelTask<> AppSentry::statusBody(QUuid project, SentryClient sentry, SentryIssueEntry row, SentryStatusChange change,
                                            platform::Cancellation cancellation)
{
    const QString entryID = row.id();
    std::optional<SentryIssue> updated;
    try {
        updated = co_await sentry.updateStatus(change, row.issue.id, row.link, cancellation);
    } catch (...) {
        if (quitting()) co_return;
        const QString text = describeFailure(std::current_exception(), row.link.connectionID);
        // The links may have been edited while the request ran. The pending mark is removed in
        // either case, but the error is shown only if the project still has this link.
        const bool linked = links(project).contains(row.link);
        updateState(project, [&](SentryProjectState &state) {
            state.changing.remove(entryID);
            if (linked) state.issue = SentryVocabulary::title(change) + QStringLiteral(" failed: ") + text;
        });
        co_return;
    }
    if (quitting()) co_return;
    updateState(project, [&](SentryProjectState &state) {
        state.changing.remove(entryID);
        // The list may have been reloaded meanwhile, so the row is found by ID and link; if it is
        // gone, nothing but the mark changes. A row that is found gets the new issue in place and
        // stays listed until the next load, even if the filter no longer fits it.
        for (SentryIssueEntry &entry : state.issues)
            if (entry.id() == entryID && entry.link == row.link) {
                entry.issue = *updated;
                break;
            }
    });
}

} // namespace orvane
