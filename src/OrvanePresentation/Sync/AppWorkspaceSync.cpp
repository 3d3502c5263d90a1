/*
 * Keeps projects, notes, lists and settings of this computer in step with a journal that a sync
 * folder shares between computers. Local edits are debounced, exported from the models as a
 * snapshot and recorded in the journal; received changes go the other way, from the journal's
 * projection into the models. Captures and applies run as steps of one serial chain, so they do
 * not interleave, while a driver decides when the transport syncs. A start must have succeeded
 * before edits are watched or attempts requested, and shutdown captures once more before it stops
 * everything. With a remote link that takes actions over, the state shown is the host's.
 */
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QMetaMethod>
#include <QtCore/QSet>
#include <QtCore/QSysInfo>
#include <QtCore/QTimer>
#include <QtCore/QDir>

#include "Platform/CoreWork.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace orvane {

namespace {

WorkspaceSyncEnvironment chosenEnvironment(bool preview)
{
    return preview ? WorkspaceSyncEnvironment::preview : workspaceSyncEnvironment();
}

// A key store passed in wins, even for a preview. Without one, a preview keeps its keys in memory
// and leaves the keychain alone.
ContentKeyStore chosenKeys(bool preview, std::optional<ContentKeyStore> keys)
{
    if (keys) return std::move(*keys);
    return preview ? ContentKeyStore::inMemory() : ContentKeyStore::keychain();
}

const tavrin::TavrinLogger &syncLog()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("sync"));
    return logger;
}

// Journal dates count seconds from 2001-01-01 UTC.
QDateTime syncDateTime(const ContentDate &date)
{
    // The constant is 2001-01-01 in Unix milliseconds, so 0 seconds gives 978307200000 and 1.5
    // seconds gives 978307201500. Fractions of a millisecond are cut off.
    return QDateTime::fromMSecsSinceEpoch(978307200000LL + qint64(date.seconds * 1000.0), Qt::UTC).toLocalTime();
}

} // namespace

AppWorkspaceSync::AppWorkspaceSync(QUrl storageRoot, bool preview, std::optional<ContentKeyStore> keys, Timing timing, QObject *parent)
    : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)), m_preview(preview), m_environment(chosenEnvironment(preview)),
      m_timing(std::move(timing))
{
    const ContentKeyStore chosen = chosenKeys(preview, std::move(keys));
    const QString root = m_storageRoot.toLocalFile();
    m_store = std::make_unique<WorkspaceSyncStore>(root, m_environment, chosen);
    // Same root and keys as the journal's store, but tied to no environment. The on/off switch and
    // the account are written here first and then to the journal.
    m_ownership = std::make_unique<WorkspaceSyncStore>(root, std::nullopt, chosen);
}

AppWorkspaceSync::~AppWorkspaceSync() = default;

// The order of the tests is the priority of the messages, and the first that holds wins. With an
// issue set and three changes pending, the line tells of the issue; with sync off, a missing key
// is not mentioned.
QString AppWorkspaceSync::statusText() const
{
    // Until the host's first status has arrived there is no text to repeat, and the tests below
    // run on this object's own fields.
    if (m_remoteStatusText && m_remoteLink && m_remoteLink->divertsActions()) return *m_remoteStatusText;
    if (!m_preview && !syncFolderChosen() && !(m_remoteLink && m_remoteLink->divertsActions()))
        return QStringLiteral("No sync folder \u00b7 Changes stay on this computer");
    if (!m_enabled) return QStringLiteral("Sync is off \u00b7 Changes stay on this computer");
    if (m_keyringLocked) return QString::fromLatin1(keyringLockedText);
    if (m_needsKey) return QStringLiteral("This computer needs the sync folder's key");
    if (m_issue) return QStringLiteral("Sync needs attention");
    if (m_syncing) return QStringLiteral("Syncing with the sync folder\u2026");
    if (m_pendingCount >= 1) return QStringLiteral("Saved on this computer \u00b7 %1 changes waiting").arg(m_pendingCount);
    if (m_lastSynced)
        return QStringLiteral("Synced with the sync folder \u00b7 ") + QLocale().toString(syncDateTime(*m_lastSynced).time(), QLocale::ShortFormat);
    if (m_ready) return QStringLiteral("Saved on this computer \u00b7 Waiting for the sync folder");
    return QStringLiteral("Preparing workspace sync\u2026");
}

// Lists the shared projects that no catalog entry is bound to. A binding whose local project has
// left the catalog does not count: with a bound to 1 and b bound to 2, and just a in the catalog,
// project 2 is offered again.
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

// Describes the models' present state as sync values and changes nothing. Catalog projects without
// a binding in the given state are left out, and the keys carry the shared id, not the local one.
// Notes::saved takes the notes as last saved; otherwise they are taken as shown, with unsaved
// edits.
WorkspaceSyncSnapshot AppWorkspaceSync::exportSnapshot(const WorkspaceSyncState &state, const OrvaneAppModel &model,
                                                       const AppProjectContent &content, const AppTerminals &terminals, Notes notes) const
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
        // A project the journal already describes keeps that description, so a folder named
        // differently here does not rename it for the others.
        if (const auto projected = projection.constFind(projectKey); projected != projection.cend()) {
            snapshot.values.insert(projectKey, projected.value());
        } else {
            const QString containerName = QFileInfo(entry.container.url.path()).fileName();
            // Just the last suffix is dropped: a container Demo.app.proj gives the project name
            // Demo.app and the container name Demo.app.proj.
            SharedWorkspaceProject made = SharedWorkspaceProject::make(shared, QFileInfo(containerName).completeBaseName(), containerName);
            // The rows that offer it on other computers say where it comes from.
            const QString computer = QSysInfo::machineHostName();
            if (!computer.isEmpty()) made.computer = computer.left(256);
            snapshot.values.insert(projectKey, WorkspaceSyncValue::project(made));
        }

        if (const std::optional<ProjectContent> projectContent = notes == Notes::saved ? content.savedContent(entry.id) : content.content(entry.id)) {
            for (const ProjectNote &note : projectContent->notes)
                snapshot.values.insert(WorkspaceSyncKey{Kind::note, shared, note.id}, WorkspaceSyncValue::note(syncNormalized(note)));
            for (const ProjectTaskList &list : projectContent->lists)
                snapshot.values.insert(WorkspaceSyncKey{Kind::list, shared, list.id}, WorkspaceSyncValue::list(syncNormalized(list)));
        }

        // The key is left out until the Sentry links are loaded, so a snapshot does not speak of
        // associations that have not been read. The list already projected is passed along for
        // sharedAssociations to work from.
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
            // A choice made here comes first, then the value in the journal's baseline, then no
            // key at all. Repeating the baseline keeps a project without a local choice from
            // looking like one whose selection changed.
            snapshot.values.insert(selectionKey, WorkspaceSyncValue::runSelection(selection.value()));
        } else if (const auto baseline = state.baseline.constFind(selectionKey); baseline != state.baseline.cend()) {
            snapshot.values.insert(selectionKey, baseline.value());
        }
    }
    return snapshot;
}

void AppWorkspaceSync::setIssue(std::optional<QString> issue) { assignIfChanged(m_issue, std::move(issue), &AppWorkspaceSync::issueChanged); }

// Publishes a journal state as this object's properties. It follows the journal updates made here,
// so code that still has to compare with the old properties must do so before calling it.
void AppWorkspaceSync::refresh(const WorkspaceSyncState &state)
{
    QList<std::pair<QString, QString>> failures;
    for (auto it = state.localFailures.cbegin(); it != state.localFailures.cend(); ++it) failures.append({it.key().identifier(), it.value()});
    // Sorted by key identifier, so that of several failures the same one is shown each time,
    // whatever order the container yields them in.
    std::sort(failures.begin(), failures.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    if (!failures.isEmpty()) {
        setIssue(failures.first().second);
        m_reportedLocalFailure = failures.first().second;
    } else {
        // Takes back just the text this function set itself. If another error has replaced it
        // since, the two differ and that error stays visible.
        if (m_issue == m_reportedLocalFailure) setIssue(std::nullopt);
        m_reportedLocalFailure.reset();
    }
    // Sync shows as on when both the workspace's switch and the journal's own are on.
    assignIfChanged(m_enabled, m_workspaceEnabled && state.enabled, &AppWorkspaceSync::enabledChanged);
    // The shared projects this computer's own journal wrote: a computer's name may be another's too.
    QSet<QUuid> sharedHere;
    const QList<SharedWorkspaceProject> projects = state.sharedProjects();
    for (const SharedWorkspaceProject &project : projects) {
        const auto found = state.registers.constFind(WorkspaceSyncKey{WorkspaceSyncKey::Kind::project, project.id, std::nullopt});
        if (found == state.registers.cend()) continue;
        const auto &tips = found.value().tips;
        if (std::any_of(tips.cbegin(), tips.cend(), [&](const WorkspaceSyncRevision &tip) { return tip.replica == state.replica; }))
            sharedHere.insert(project.id);
    }
    if (m_sharedHere != sharedHere) {
        m_sharedHere = sharedHere;
        // Announced here just when the list itself is unchanged. If it did change, the assignment
        // below emits the same signal, and observers would hear it twice.
        if (m_projects == projects) Q_EMIT projectsChanged();
    }
    assignIfChanged(m_projects, projects, &AppWorkspaceSync::projectsChanged);
    assignIfChanged(m_bindings, state.bindings, &AppWorkspaceSync::bindingsChanged);
    assignIfChanged(m_pendingCount, state.pending.size(), &AppWorkspaceSync::pendingCountChanged);
    assignIfChanged(m_conflictCount, state.conflictCount(), &AppWorkspaceSync::conflictCountChanged);
    assignIfChanged(m_lastSynced, state.lastSynced, &AppWorkspaceSync::lastSyncedChanged);
}


void AppWorkspaceSync::setSyncing(bool syncing) { assignIfChanged(m_syncing, syncing, &AppWorkspaceSync::syncingChanged); }

// Start, watching and the transport.

platform::ModelTask<> AppWorkspaceSync::start(OrvaneAppModel *model, AppProjectContent *content, AppTerminals *terminals, AppSentry *sentry)
{
    // A second call returns while the first is still waiting. A start that fails leaves m_ready
    // false and clears m_starting, so it can be tried again.
    if (m_ready || m_stopped || m_starting) co_return;
    m_starting = true;
    m_model = model;
    m_content = content;
    m_terminals = terminals;
    m_sentry = sentry;
    if (!model || !model->ready() || !content || !content->ready() || !terminals) {
        setIssue(QString::fromUtf8(lockedText));
        m_starting = false;
        co_return;
    }
    try {
        const WorkspaceSyncState owner = co_await m_ownership->reloadIfChanged();
        const bool switchedOn = owner.enabled;
        m_workspaceEnabled = switchedOn;
        // The ownership store's switch is copied into this environment's journal, so both begin
        // with the same answer.
        WorkspaceSyncStore::Mutation follow = [switchedOn](WorkspaceSyncState &journal) { journal.enabled = switchedOn; };
        const WorkspaceSyncState state = co_await m_store->update(std::move(follow));
        refresh(state);
        // Kept for makeTransport, which hands it to the driver when the driver is made.
        m_nextAttemptAt = state.nextAttemptAt;
        if (state.projectionBefore) {
            // An earlier hand-over to the models did not finish: repair the journal before capturing anything.
            if (!m_model || !m_content || !m_terminals) throw platform::HarnessError(QString::fromUtf8(lockedText));
            const WorkspaceSyncSnapshot local = exportSnapshot(state, *m_model, *m_content, *m_terminals);
            WorkspaceSyncStore::Mutation recover = [local](WorkspaceSyncState &journal) { journal.recoverLocalVersions(local); };
            const WorkspaceSyncState recovered = co_await m_store->update(std::move(recover));
            refresh(recovered);
        } else {
            co_await capture();
        }
        // Applied after the local state has been recorded, so the projection written to the models
        // already takes this computer's edits into account.
        co_await enqueue([this] { return applyReceivedChanges(); });
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
        m_starting = false;
        co_return;
    }
    // A shutdown may have run during the awaits above. Going on would connect observers and make a
    // transport that nothing stops any more.
    if (m_stopped) {
        m_starting = false;
        co_return;
    }
    assignIfChanged(m_ready, true, &AppWorkspaceSync::readyChanged);
    // Connected after the first apply, so that the values it writes into the models do not each
    // ask for a capture.
    observeModels();
    if (!m_preview) {
        makeTransport();
        syncNow();
    }
    m_starting = false;
}

void AppWorkspaceSync::observeModels()
{
    // Every published property of the watched models announces itself with a "…Changed()" signal.
    const auto watch = [this](QObject *sender, const char *slot) {
        if (!sender) return;
        // The slot is looked up by its text at run time. Renaming modelChanged or sentryChanged
        // without changing the strings below still compiles, but nothing gets connected.
        const QMetaMethod target = metaObject()->method(metaObject()->indexOfSlot(slot));
        const QMetaObject *meta = sender->metaObject();
        // Method indexes start with the inherited ones, so beginning at the base's count skips
        // what AsyncModel declares itself.
        for (int i = platform::AsyncModel::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            // The base's signals (quitting) are not published state.
            const QMetaMethod method = meta->method(i);
            // Signals with arguments are passed over as well: a valueChanged() is watched, a
            // valueChanged(int) is not. A new property whose signal does not fit this pattern will
            // not lead to a capture.
            if (method.methodType() != QMetaMethod::Signal || method.parameterCount() != 0 || !method.name().endsWith("Changed")) continue;
            m_observers.append(QObject::connect(sender, method, this, target));
        }
    };
    watch(m_model.data(), "modelChanged()");
    watch(m_content.data(), "modelChanged()");
    watch(m_terminals.data(), "modelChanged()");
    watch(m_sentry.data(), "sentryChanged()");
}

// Drops the connections to the previous container before taking the new one, so news from a folder
// no longer in use cannot start an attempt on the present one.
void AppWorkspaceSync::setContainer(cloud::Container container)
{
    for (const QMetaObject::Connection &observer : std::as_const(m_containerObservers)) QObject::disconnect(observer);
    m_containerObservers.clear();
    m_container = std::move(container);
    if (cloud::CloudNotifications *notifications = m_container.notifications()) {
        m_containerObservers.append(QObject::connect(notifications, &cloud::CloudNotifications::accountChanged, this, [this] {
            refreshNeedsKey();
            syncNow();
        }));
        m_containerObservers.append(
            QObject::connect(notifications, &cloud::CloudNotifications::changesAvailable, this, &AppWorkspaceSync::changesAvailable));
    }
}

// Sets the folder directly, without the question about empty folders and the move between accounts
// that switchFolder makes. The previous key text is dropped at once, and readKey fills in the new
// one later.
void AppWorkspaceSync::setFolderAccess(FolderAccess access, const QString &folder, bool makeAccount)
{
    m_folderAccess = std::move(access);
    m_folder = folder;
    m_folderKeyText.reset();
    setContainer(folder.isEmpty() || !m_folderAccess->container ? cloud::Container() : m_folderAccess->container(folder));
    launchOwnedTask([this, makeAccount](platform::Cancellation cancellation) { return readKey(makeAccount, cancellation); });
    Q_EMIT folderChanged();
}

void AppWorkspaceSync::refreshNeedsKey()
{
    launchOwnedTask([this](platform::Cancellation cancellation) { return readKey(false, cancellation); });
}

platform::ModelTask<> AppWorkspaceSync::readKey(bool makeAccount, platform::Cancellation cancellation)
{
    // Numbers the reads so that the latest one decides. If read 4 comes back after read 5 has
    // begun, the numbers differ at the check below and its older answer is dropped.
    const std::uint64_t read = ++m_keyReads;
    std::optional<cloud::FolderCloudServer::KeyText> key;
    if (m_folderAccess && !m_folder.isEmpty()) {
        // The body works on copies and uses no member, so a folder switched while it runs does not
        // change what it reads.
        auto body = [folder = m_folder, secrets = m_folderAccess->secrets, localState = m_folderAccess->localState,
                     makeAccount]() -> std::optional<cloud::FolderCloudServer::KeyText> {
            if (makeAccount) {
                try {
                    cloud::FolderCloudServer::createAccount(folder, secrets, localState);
                } catch (const std::exception &) {
                    // The folder holds something else: sync says so when it starts.
                }
            }
            // A folder that holds no workspace yet waits for it, or for the key that brings it.
            if (!QFileInfo(folder).isDir()) return std::nullopt;
            return cloud::FolderCloudServer::keyText(folder, secrets);
        };
        try {
            key = co_await platform::coreWork(cancellation, std::move(body));
        } catch (const std::exception &) {
            // Cancelled: the model is going.
        }
    }
    if (read != m_keyReads || m_stopped || cancellation.isCancelled()) co_return;
    // One of four outcomes: no answer, as for a folder that is not there, leaves all three values
    // empty or false; a refused keyring sets just locked; an answer without a text sets just
    // needs; a text clears both flags.
    const std::optional<QString> text = key ? key->text : std::nullopt;
    const bool locked = key && key->status == platform::SecretStatus::accessDenied;
    const bool needs = key && !locked && !text;
    const bool wasLocked = m_keyringLocked;
    // Compared together before the assignments, so one folderKeyChanged stands for all three
    // values and an unchanged read emits nothing.
    const bool changed = std::tie(m_folderKeyText, m_keyringLocked, m_needsKey) != std::tie(text, locked, needs);
    m_folderKeyText = text;
    m_keyringLocked = locked;
    m_needsKey = needs;
    if (key) {
        if (locked) syncLog().notice(QStringLiteral("Sync folder key not read: ") + QLatin1String(keyringLockedText));
        else syncLog().info(text ? QStringLiteral("Sync folder key read") : QStringLiteral("This computer has no key for the sync folder"));
    }
    if (locked) watchKeyring();
    if (changed) Q_EMIT folderKeyChanged();
    // An account made here, or a key read once the keyring was unlocked, lets sync go on.
    if (text && (makeAccount || wasLocked)) syncNow();
}

void AppWorkspaceSync::watchKeyring()
{
    platform::KeyringWatch *watch = platform::KeyringWatch::instance();
    if (!watch) return;
    // Looked at on a schedule too, for an unlock that says nothing.
    watch->waitForUnlock(this, [this] { return m_keyringLocked && !m_stopped; });
    // Each locked read comes through here, but the signal is connected once. A second connection
    // would start two key reads for one unlock.
    if (m_watchingKeyring) return;
    m_watchingKeyring = true;
    QObject::connect(watch, &platform::KeyringWatch::unlocked, this, [this] {
        if (m_keyringLocked && !m_stopped) refreshNeedsKey();
    });
}

void AppWorkspaceSync::chooseFolder()
{
    if (!m_model || m_stopped) return;
    OpenPanelRequest request;
    request.title = QStringLiteral("Choose Sync Folder");
    request.prompt = QStringLiteral("Use Folder");
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.canCreateDirectories = true;
    if (!m_folder.isEmpty()) request.directory = QUrl::fromLocalFile(m_folder);
    // The panel answers later, when this object may be gone. A panel closed without a choice
    // passes nullopt and changes nothing.
    const QPointer<AppWorkspaceSync> self(this);
    m_model->openPanel(request, [self](std::optional<QUrl> chosen) {
        if (self && chosen) self->useFolder(chosen->toLocalFile());
    });
}

void AppWorkspaceSync::useFolder(const QString &folder, EmptyFolder empty)
{
    if (m_stopped || !m_folderAccess) return;
    launchAction([this, folder, empty] { return switchFolder(folder, empty); });
}

void AppWorkspaceSync::stopUsingFolder()
{
    if (m_stopped || !m_folderAccess) return;
    // An empty path means no folder. switchFolder then skips the folder checks and leaves the
    // journal's account as it is.
    launchAction([this] { return switchFolder(QString(), EmptyFolder::ask); });
}

// Moves sync to another folder, or to none. Everything that can refuse the new folder comes first,
// so such a refusal returns with the old one still in use. After that the running attempt is
// ended, the old folder left, the journal moved to the new account if needed, and the new
// container put in place.
platform::ModelTask<> AppWorkspaceSync::switchFolder(QString folder, EmptyFolder empty)
{
    // Brought to one spelling, so that the comparison with m_folder below holds:
    // /home/u/Sync/../Team/ becomes /home/u/Team.
    const QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    std::optional<QString> account;
    if (!path.isEmpty()) {
        using Kind = cloud::FolderCloudServer::FolderKind;
        const Kind kind = cloud::FolderCloudServer::folderKind(path);
        // A file-sync tool makes the folder on another computer at once and fills it later: an empty
        // folder becomes a new account only when the user says this is the first computer.
        if ((kind == Kind::empty || kind == Kind::missing) && empty == EmptyFolder::ask) {
            Q_EMIT emptyFolderChosen(path);
            co_return;
        }
        // With ask, an empty or missing folder has already returned above. With wait, an empty
        // folder passes on untouched and a missing one is refused below. With makeAccount, any
        // kind comes in here.
        if (kind == Kind::other || kind == Kind::account || empty == EmptyFolder::makeAccount) {
            try {
                // Its key goes to the keyring, which may wait for its unlock prompt.
                auto make = [path, secrets = m_folderAccess->secrets, localState = m_folderAccess->localState] {
                    return cloud::FolderCloudServer::createAccount(path, secrets, localState);
                };
                // Given a cancellation of its own, so a shutdown does not break off the making of
                // an account halfway. It waits for this action instead.
                account = co_await platform::coreWork(platform::Cancellation(), std::move(make));
            } catch (...) {
                setIssue(WorkspaceSyncDriver::userText(std::current_exception()));
                co_return;
            }
        } else if (kind == Kind::missing) {
            setIssue(QStringLiteral("The sync folder is missing: %1").arg(path));
            co_return;
        }
    }
    // No attempt begins on the folder that is going (its watcher still tells of what leaving it changes),
    // and the attempt under way ends before its transport goes.
    struct Switching {
        AppWorkspaceSync *model;
        ~Switching() { model->m_switchingFolder = false; }
    };
    m_switchingFolder = true;
    // Clears the flag on each way out, early returns and exceptions included. While it is set,
    // syncNow turns requests down.
    const Switching switching{this};
    if (m_driver) co_await m_driver->cancel();
    if (m_transport) co_await m_transport->stop();
    if (m_stopped) co_return;
    if (!m_folder.isEmpty() && m_folder != path) {
        // An account made here beside the folder's own leaves with this computer.
        auto leave = [folder = m_folder, localState = m_folderAccess->localState] { cloud::FolderCloudServer::leaveFolder(folder, localState); };
        // A failure to leave the old folder is ignored, since the switch goes on either way.
        try {
            co_await platform::coreWork(platform::Cancellation(), std::move(leave));
        } catch (...) {
        }
        if (m_stopped) co_return;
    }
    try {
        if (account || (!path.isEmpty() && empty == EmptyFolder::wait)) {
            // Another account's folder: this computer's workspace is carried over to it. A folder whose
            // workspace is still on its way: to whichever account arrives.
            const std::optional<QString> chosen = account;
            WorkspaceSyncStore::Mutation move = [chosen](WorkspaceSyncState &journal) {
                // A journal without an account, or already with the chosen one, stays as it is.
                // One that belongs to A moves when B is chosen, and also when no account is known
                // yet because the folder is waited for.
                if (journal.account && journal.account != chosen) journal.moveToAccount(chosen);
            };
            co_await m_ownership->reloadIfChanged();
            // The same mutation runs on both stores, so that they name the same account. It is
            // copied into this call, not moved, because the next update still needs it.
            co_await m_ownership->update(move);
            const WorkspaceSyncState state = co_await m_store->update(move);
            refresh(state);
        }
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
        co_return;
    }
    m_folder = path;
    m_folderKeyText.reset();
    if (m_folderAccess->remember) m_folderAccess->remember(path);
    setContainer(path.isEmpty() || !m_folderAccess->container ? cloud::Container() : m_folderAccess->container(path));
    // Replaces a transport that exists already. Before start there is none, and start builds it
    // from the container set just above.
    if (m_transport) makeTransport();
    refreshNeedsKey();
    Q_EMIT folderChanged();
    setIssue(std::nullopt);
    try {
        // Clearing the issue may also have hidden a local failure that the journal still holds.
        // Refreshing from the journal shows it again.
        refresh(co_await m_store->current());
    } catch (...) {
    }
    // Cleared here, ahead of the guard's destructor, because syncNow would otherwise refuse the
    // request that follows.
    m_switchingFolder = false;
    syncNow();
}

// Through done the caller hears the outcome: a text to show the user when the key was not taken,
// nullopt when it was. Without a chosen folder it is called before this function returns.
void AppWorkspaceSync::enterFolderKey(const QString &text, std::function<void(std::optional<QString>)> done)
{
    if (!m_folderAccess || m_folder.isEmpty()) {
        done(QStringLiteral("Choose the sync folder first."));
        return;
    }
    launchAction([this, text, done] { return enterKeyBody(text, done); });
}

platform::ModelTask<> AppWorkspaceSync::enterKeyBody(QString text, std::function<void(std::optional<QString>)> done)
{
    try {
        auto keep = [folder = m_folder, secrets = m_folderAccess->secrets, text] { cloud::FolderCloudServer::enterKey(folder, secrets, text); };
        co_await platform::coreWork(platform::Cancellation(), std::move(keep));
    } catch (...) {
        done(WorkspaceSyncDriver::userText(std::current_exception()));
        co_return;
    }
    // Reads the key back the usual way, which updates the key text and both flags before the
    // attempt below is asked for.
    co_await readKey(false, platform::Cancellation());
    setIssue(std::nullopt);
    // An attempt under way began without the key and will fail for want of it; the driver drops requests
    // made during an attempt that fails, so this one is made again once the failure is reported.
    m_attemptAfterFailure = m_syncing;
    syncNow();
    done(std::nullopt);
}

void AppWorkspaceSync::modelChanged() { scheduleCapture(); }

void AppWorkspaceSync::sentryChanged()
{
    // Sentry differs from the other models: besides the capture, a change there applies the
    // journal again, which hands the associations the journal holds to the Sentry model once more.
    scheduleCapture();
    if (m_stopped || !m_ready) return;
    launchOwnedTask([this](platform::Cancellation) { return enqueue([this] { return applyReceivedChanges(); }); });
}

namespace {

// Turns a model task into the plain task type that the callbacks of transport and driver return.
// The function after it gives those callbacks an empty task when the model is gone.
QCoro::Task<> syncModelStep(platform::ModelTask<> step) { co_await std::move(step); }
QCoro::Task<> syncModelNothing() { co_return; }

QCoro::Task<> syncModelSleep(std::function<QCoro::Task<>(std::chrono::milliseconds, platform::Cancellation)> sleep,
                             std::chrono::milliseconds duration, platform::Cancellation cancellation)
{
    // The wait is named before it is awaited: g++ 12 destroys the by-value arguments of a call inside a
    // co_await expression twice, which freed the cancellation's state under a sleep still waiting on it.
    if (sleep) {
        QCoro::Task<> waiting = sleep(duration, std::move(cancellation));
        co_await std::move(waiting);
    } else {
        co_await platform::sleepFor(duration, std::move(cancellation));
    }
}

} // namespace

QCoro::Task<> AppWorkspaceSync::sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation) const
{
    return syncModelSleep(m_timing.sleep, duration, std::move(cancellation));
}

void AppWorkspaceSync::makeTransport()
{
    // The callbacks below hold this guarded pointer and test it at each call, as transport and
    // driver may call back when the model no longer exists. This function runs again after a
    // folder switch, to build a transport on the new container.
    const QPointer<AppWorkspaceSync> self(this);
    m_transport = std::make_unique<WorkspaceCloudTransport>(WorkspaceCloudTransport::defaultZoneName(), m_ownership.get(), m_store.get(),
                                                            m_container);
    m_transport->prepareForReceive = [self]() -> QCoro::Task<> {
        if (!self) return syncModelNothing();
        // Awaits the capture and drops its yes or no, since a receive needs just the local edits
        // recorded first. The task is passed as a parameter, which keeps it alive in the
        // coroutine's frame.
        return syncModelStep([](platform::ModelTask<bool> captured) -> platform::ModelTask<> { co_await std::move(captured); }(self->capture()));
    };
    m_transport->changed = [self]() -> QCoro::Task<> {
        if (!self) return syncModelNothing();
        return syncModelStep(self->enqueue([raw = self.data()] { return raw->applyReceivedChanges(); }));
    };
    m_transport->failure = [self](const QString &message) {
        if (self) self->setIssue(message);
    };

    WorkspaceSyncDriver::Functions functions;
    functions.operation = [self](platform::Cancellation) -> QCoro::Task<> {
        if (!self) return syncModelNothing();
        return syncModelStep(self->runSyncAttempt());
    };
    functions.failed = [self](std::exception_ptr error) {
        if (self) self->reportSyncFailure(error);
    };
    functions.deadlineChanged = [self](std::optional<ContentDate> date) -> QCoro::Task<> {
        if (!self) return syncModelNothing();
        return syncModelStep(self->recordNextAttempt(date));
    };
    functions.now = m_timing.now ? m_timing.now : std::function<ContentDate()>([] { return ContentDate::now(); });
    functions.sleep = [sleep = m_timing.sleep](double seconds, platform::Cancellation cancellation) {
        // Rounded up, so that a wait does not end before its deadline: 0.0004 seconds becomes 1
        // ms, not 0, and 1.2345 seconds becomes 1235 ms.
        return syncModelSleep(sleep, std::chrono::milliseconds(qint64(std::ceil(seconds * 1000.0))), std::move(cancellation));
    };
    // The driver and the polling are made once. Later calls replace just the transport, which
    // runSyncAttempt looks up anew for each attempt.
    if (m_driver) return;
    // The journal's deadline as start read it: a retry deadline survives a restart.
    m_driver = std::make_unique<WorkspaceSyncDriver>(std::move(functions), m_nextAttemptAt);
    m_periodic = launchOwnedTask(&AppWorkspaceSync::poll);
}

// Asks for an attempt after each interval until it is cancelled or the model stops. The wait comes
// first, because start has just asked for one itself.
platform::ModelTask<> AppWorkspaceSync::poll(platform::Cancellation cancellation)
{
    for (;;) {
        try {
            QCoro::Task<> waiting = sleep(m_timing.pollingInterval, cancellation);
            co_await std::move(waiting);
        } catch (...) {
            // A sleep that throws, as a cancelled one does, ends the polling for good.
            co_return;
        }
        if (cancellation.isCancelled() || m_stopped) co_return;
        syncNow();
    }
}

void AppWorkspaceSync::syncNow()
{
    // When intercept returns true the action has gone to the host, and nothing may be done for it
    // here. The other user operations follow the same rule.
    if (m_remoteLink && m_remoteLink->intercept(RemoteWorkspaceAction::syncWorkspace())) return;
    // A request turned down here is not remembered. It is made again by a later edit, by the
    // polling, or by switchFolder once it has finished.
    if (!m_ready || !m_enabled || m_stopped || m_preview || !syncFolderChosen() || m_switchingFolder) return;
    if (m_driver) m_driver->request();
}

// The serial chain, capture and apply.

platform::ModelTask<> AppWorkspaceSync::enqueue(Operation operation)
{
    // Taken before m_serial is replaced below, so each step waits for the one queued just before
    // it: of A, B and C queued in turn, B waits for A and C for B.
    const std::optional<QFuture<void>> previous = m_serial;
    // Not cancelled at quit: a step once enqueued always completes.
    const std::optional<Handle> handle = launchOwnedTask(false, [this, previous, operation](platform::Cancellation cancellation) {
        return serialStep(previous, operation, cancellation);
    });
    if (!handle) co_return;
    m_serial = handle->finished;
    // The caller waits for its own step. A step must therefore not await enqueue itself: the new
    // step would wait for the running one and the running one for the new, without end. This is
    // why captureStep sets a flag and leaves the applying to capture.
    co_await platform::awaitFuture(handle->finished);
}

platform::ModelTask<> AppWorkspaceSync::serialStep(std::optional<QFuture<void>> previous, Operation operation, platform::Cancellation)
{
    if (previous) {
        // The failure of an earlier step is not this step's affair. It is ignored here so that the
        // chain goes on.
        try {
            co_await platform::awaitFuture(*previous);
        } catch (...) {
        }
    }
    co_await operation();
}

void AppWorkspaceSync::scheduleCapture()
{
    if (!m_ready || m_stopped) return;
    // Each edit starts the delay afresh: with a delay of, say, 500 ms, edits at 0 and 300 ms lead
    // to one capture at 800 ms. A capture already past its wait runs to its end, since capture
    // does not look at this cancellation.
    if (m_scheduled) m_scheduled->cancellation.cancel();
    m_scheduled = launchOwnedTask(&AppWorkspaceSync::debouncedCapture);
}

platform::ModelTask<> AppWorkspaceSync::debouncedCapture(platform::Cancellation cancellation)
{
    try {
        QCoro::Task<> waiting = sleep(m_timing.captureDelay, cancellation);
        co_await std::move(waiting);
    } catch (...) {
        co_return;
    }
    if (cancellation.isCancelled()) co_return;
    // Syncs just when something new was recorded. Each apply ends by scheduling a capture, and one
    // that finds nothing new lets the round come to rest instead of starting another attempt.
    if (co_await capture()) syncNow();
}

platform::ModelTask<bool> AppWorkspaceSync::capture()
{
    if (m_stopped) co_return false;
    // The step runs as a task of its own and returns nothing, so it reports through these flags.
    // They are shared, which keeps them alive for as long as either side uses them.
    const auto flags = std::make_shared<CaptureFlags>();
    Operation step = [this, flags] { return captureStep(flags); };
    co_await enqueue(std::move(step));
    if (flags->applyNeeded) co_await enqueue([this] { return applyReceivedChanges(); });
    co_return bool(flags->captured);
}

namespace {

// Lists the ids of the pending revisions by key. Comparing ids notices what a count would miss: a
// key whose pending revision gives way to a newer one still counts as one.
QHash<QString, QUuid> pendingRevisionIDs(const WorkspaceSyncState &state)
{
    QHash<QString, QUuid> ids;
    for (auto it = state.pending.cbegin(); it != state.pending.cend(); ++it) ids.insert(it.key(), it.value().id);
    return ids;
}

} // namespace

// Records the models' state in the journal in two updates: first each catalog project gets a valid
// binding, then the exported snapshot is captured under those bindings. When a model is gone or
// not ready it returns with both flags unset, so capture reports nothing new.
platform::ModelTask<> AppWorkspaceSync::captureStep(std::shared_ptr<CaptureFlags> flags)
{
    if (!m_model || !m_content || !m_terminals) co_return;
    if (!m_model->ready() || !m_content->ready()) co_return;
    ++m_captureCount;
    // The capture reads what the notes store has saved: the save goes first, so the edits made so far are
    // in it. A save that fails leaves the last saved notes to capture.
    co_await m_content->save();
    if (!m_model || !m_content || !m_terminals) co_return;
    const QList<CatalogEntry> catalog = m_model->projects();
    const QList<ProjectContent> contents = m_content->vault().projects;
    QSet<QUuid> catalogIDs;
    for (const CatalogEntry &entry : catalog) catalogIDs.insert(entry.id);
    try {
        const QHash<QString, QUuid> pendingBefore = pendingRevisionIDs(co_await m_store->current());
        // The mutation works on copies of catalog and notes, as it runs inside the store's update,
        // when the models may already have moved on.
        WorkspaceSyncStore::Mutation bind = [catalog, contents, catalogIDs](WorkspaceSyncState &journal) {
            for (const CatalogEntry &entry : catalog) {
                const auto binding = journal.bindings.constFind(entry.id);
                if (binding == journal.bindings.cend()) {
                    // A project bound for the first time gets a fresh shared id, so it counts as a
                    // project of its own until the user connects it to another.
                    journal.bindings.insert(entry.id, QUuid::createUuid());
                    continue;
                }
                // A shared id can give way to another. An entry bound to X whose canonical id is Y
                // is connected to Y together with its notes; an entry whose id is already
                // canonical is left alone.
                const QUuid canonical = journal.canonicalProject(binding.value());
                if (canonical == binding.value()) continue;
                std::optional<ProjectContent> content;
                for (const ProjectContent &candidate : contents) {
                    if (candidate.catalogID == entry.id) {
                        content = candidate;
                        break;
                    }
                }
                journal.connect(entry.id, canonical, content, catalogIDs);
            }
        };
        const WorkspaceSyncState bound = co_await m_store->update(std::move(bind));
        for (const CatalogEntry &entry : catalog) {
            // Compared with the bindings last published. An entry bound for the first time just
            // now is not among them and does not hold up the capture; one published as X and now
            // bound to Y does.
            const auto published = m_bindings.constFind(entry.id);
            if (published == m_bindings.cend()) continue;
            const auto now = bound.bindings.constFind(entry.id);
            if (now == bound.bindings.cend() || now.value() != published.value()) {
                // A shared project moved: apply the journal before capturing anything else.
                flags->applyNeeded = true;
                flags->captured = true;
                refresh(bound);
                co_return;
            }
        }
        if (!m_model || !m_content || !m_terminals) co_return;
        const WorkspaceSyncSnapshot local = exportSnapshot(bound, *m_model, *m_content, *m_terminals);
        WorkspaceSyncStore::Mutation record = [local](WorkspaceSyncState &journal) { journal.captureLocalChanges(local); };
        const WorkspaceSyncState state = co_await m_store->update(std::move(record));
        // Must come before refresh, which overwrites m_bindings and would make the second
        // comparison come out equal.
        flags->captured = pendingRevisionIDs(state) != pendingBefore || bound.bindings != m_bindings;
        refresh(state);
        announcePendingSaves(state);
    } catch (...) {
        // After a failure capture neither applies nor reports anything new, so a debounced capture
        // does not go on to ask for an attempt.
        flags->applyNeeded = false;
        flags->captured = false;
        setIssue(platform::errorDescription(std::current_exception()));
    }
}

void AppWorkspaceSync::announcePendingSaves(const WorkspaceSyncState &state)
{
    // The changes stay in the journal's pending list whether they are announced or not, so a
    // transport that is not accepting yet loses nothing by this return.
    if (!m_transport || !m_transport->accepting() || m_transport->durableFailure() || !m_transport->engine()) return;
    m_transport->engine()->addPendingSaves(m_transport->pendingChanges(state.pending));
}

platform::ModelTask<> AppWorkspaceSync::applyReceivedChanges()
{
    if (m_stopped) co_return;
    co_await applyStep();
}

// Writes the journal's projection into the models and then to disk. The order matters: record
// local edits until the models hold still, set the models, note the hand-over in the journal, save
// notes, preferences and Sentry links, and last of all clear the note. It runs as one step of the
// serial chain, so no capture step falls in between.
platform::ModelTask<> AppWorkspaceSync::applyStep()
{
    using Kind = WorkspaceSyncKey::Kind;
    const auto present = [this] { return m_model && m_content && m_terminals && !m_stopped; };
    if (!present() || !m_model->ready() || !m_content->ready()) co_return;
    try {
        WorkspaceSyncState journal = co_await m_store->current();
        if (!present()) co_return;
        // Capture until the models hold still, so nothing typed meanwhile is written over. Only what the
        // notes store has saved is captured (a kill must not leave the journal ahead of the notes file),
        // so the notes are saved first, and again while edits keep coming.
        WorkspaceSyncSnapshot local;
        for (;;) {
            if (!co_await m_content->save()) {
                if (present()) setIssue(QString::fromUtf8(notesNotSavedText));
                scheduleCapture();
                co_return;
            }
            if (!present()) co_return;
            local = exportSnapshot(journal, *m_model, *m_content, *m_terminals);
            WorkspaceSyncStore::Mutation record = [local](WorkspaceSyncState &state) { state.captureLocalChanges(local); };
            journal = co_await m_store->update(std::move(record));
            if (m_timing.reached) m_timing.reached(Timing::Point::localCaptured);
            if (!present()) co_return;
            // Leaves the loop when no note edit is unsaved and a fresh export equals what was
            // recorded. From here to the export after the setters there is no co_await, so the
            // event loop cannot bring in an edit that would be overwritten. Keep it that way when
            // adding code.
            if (m_content->savedRevision() >= m_content->revision() && exportSnapshot(journal, *m_model, *m_content, *m_terminals) == local) break;
        }
        const WorkspaceSyncSnapshot before = local;
        WorkspaceSyncValues values = journal.projection();
        // A key with a local failure keeps the value this computer has: it is taken out of the
        // values here and left out of the known keys below.
        for (auto it = journal.localFailures.cbegin(); it != journal.localFailures.cend(); ++it) values.remove(it.key());

        const WorkspaceSyncKey fontKey{Kind::fontSize, std::nullopt, std::nullopt};
        if (const auto font = values.constFind(fontKey); font != values.cend()) {
            const auto *size = std::get_if<double>(&font.value().payload);
            // Set just when it differs, so that a value that stays the same does not announce a
            // change and ask for another capture.
            if (size && !(*size == m_model->fontSize())) m_model->setFontSize(*size);
        }
        const WorkspaceSyncKey wrapKey{Kind::wrapConsole, std::nullopt, std::nullopt};
        if (const auto wrap = values.constFind(wrapKey); wrap != values.cend()) {
            if (const auto *on = std::get_if<bool>(&wrap.value().payload); on && *on != m_model->wrapConsole()) m_model->setWrapConsole(*on);
        }
        // The keys the journal has registers for. Together with the values they tell an item that
        // is registered but no longer projected from one the journal has never heard of, such as a
        // note made just here.
        WorkspaceSyncKeys known;
        const WorkspaceSyncRegisters registers = journal.registersView();
        for (auto it = registers.cbegin(); it != registers.cend(); ++it)
            if (!journal.localFailures.contains(it.key())) known.insert(it.key());
        for (const CatalogEntry &entry : m_model->projects()) {
            const auto bound = journal.bindings.constFind(entry.id);
            if (bound == journal.bindings.cend()) continue;
            const QUuid shared = bound.value();
            m_content->applySharedChanges(values, known, shared, entry);
            if (const auto claude = values.constFind(WorkspaceSyncKey{Kind::claude, shared, std::nullopt}); claude != values.cend()) {
                if (const auto *setup = std::get_if<SharedClaudeSetup>(&claude.value().payload)) m_terminals->mergeSharedClaudeSetup(*setup, entry.id);
            }
            if (const auto selection = values.constFind(WorkspaceSyncKey{Kind::runSelection, shared, std::nullopt}); selection != values.cend()) {
                if (const auto *chosen = std::get_if<SharedRunSelection>(&selection.value().payload)) m_model->setSharedRunSelection(entry.id, *chosen);
            }
            if (const auto sentry = values.constFind(WorkspaceSyncKey{Kind::sentry, shared, std::nullopt}); sentry != values.cend() && m_sentry) {
                if (const auto *associations = std::get_if<QList<SharedSentryAssociation>>(&sentry.value().payload))
                    m_sentry->applySharedAssociations(*associations, entry.id);
            }
        }
        // Takes the notes as shown, because what was applied a moment ago is not saved yet. The
        // saved notes would still be the old ones.
        const WorkspaceSyncSnapshot after = exportSnapshot(journal, *m_model, *m_content, *m_terminals, Notes::shown);
        // Records the state before and after in the journal ahead of the saves below. If the
        // program ends in between, start finds projectionBefore set and repairs the journal from
        // what the models really hold.
        WorkspaceSyncStore::Mutation project = [before, after, journal](WorkspaceSyncState &state) {
            state.projectionBefore = before;
            state.projectionAfter = after;
            state.projectionObservedBefore = journal.observed;
            state.applyLocal(after, journal);
        };
        const WorkspaceSyncState applied = co_await m_store->update(std::move(project));
        if (m_timing.reached) m_timing.reached(Timing::Point::projectionRecorded);
        refresh(applied);
        announcePendingSaves(applied);
        if (!present()) co_return;
        // On failure the record of the hand-over stays in the journal, since the notes on disk do
        // not match it yet. The scheduled capture tries again.
        if (!co_await m_content->save()) {
            setIssue(QString::fromUtf8(notesNotSavedText));
            scheduleCapture();
            co_return;
        }
        if (!present()) co_return;
        for (;;) {
            // Repeated until the revision saved is still the current one: if a preference changes
            // during the save and the revision goes from 7 to 8, a second round saves 8.
            const qint64 revision = m_model->preferenceRevision();
            co_await m_model->preferenceStore().save(m_model->preferences(), revision);
            if (!m_model) co_return;
            if (m_model->preferenceRevision() == revision) break;
        }
        if (m_sentry) m_sentry->linkStore().save(m_sentry->links(), m_sentry->linkRevision());
        // The record goes last, once the saves above have been made. Cleared earlier, an
        // interrupted save would leave start nothing to repair from.
        const WorkspaceSyncState finished = co_await m_store->update([](WorkspaceSyncState &state) {
            state.projectionBefore.reset();
            state.projectionAfter.reset();
            state.projectionObservedBefore.reset();
        });
        refresh(finished);
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
    }
    // Reached after a failure too. One more capture picks up edits made while the saves were
    // awaited.
    scheduleCapture();
}

// Sync attempts.

platform::ModelTask<> AppWorkspaceSync::runSyncAttempt()
{
    if (!m_enabled || m_stopped) co_return;
    setSyncing(true);
    setIssue(std::nullopt);
    // Local edits are recorded before the transport syncs, so they go out with this attempt. Its
    // own failure shows as an issue and does not end the attempt.
    co_await capture();
    if (!m_transport) {
        setSyncing(false);
        co_return;
    }
    std::exception_ptr failed;
    try {
        co_await m_transport->sync();
    } catch (...) {
        // Held until the syncing flag is down, then thrown on to the driver, whose failed callback
        // leads to reportSyncFailure. A failed attempt therefore never reaches the reset of
        // m_attemptAfterFailure below.
        failed = std::current_exception();
    }
    setSyncing(false);
    if (failed) std::rethrow_exception(failed);
    m_attemptAfterFailure = false;
}

void AppWorkspaceSync::reportSyncFailure(const std::exception_ptr &error)
{
    refreshNeedsKey();
    setIssue(WorkspaceSyncDriver::userText(error));
    // The exchange clears the flag, so an entered key earns one extra attempt and not a series.
    // The request waits for the next turn of the event loop, when the driver has finished with the
    // failed attempt.
    if (std::exchange(m_attemptAfterFailure, false)) QTimer::singleShot(0, this, &AppWorkspaceSync::syncNow);
}

platform::ModelTask<> AppWorkspaceSync::recordNextAttempt(std::optional<ContentDate> date)
{
    // Stored in the journal so that start can read it back and give it to the driver after a
    // restart.
    WorkspaceSyncStore::Mutation deadline = [date](WorkspaceSyncState &state) { state.nextAttemptAt = date; };
    co_await m_store->update(std::move(deadline));
}

// User operations.

void AppWorkspaceSync::launchAction(Operation operation)
{
    if (m_stopped) return;
    // The id under which action removes its own entry when it ends. The entries still in m_actions
    // are the operations that shutdown has to wait for.
    const QUuid id = QUuid::createUuid();
    if (const std::optional<Handle> handle = launchOwnedTask([this, id, operation](platform::Cancellation cancellation) {
            return action(id, operation, cancellation);
        }))
        m_actions.emplace(id, *handle);
}

platform::ModelTask<> AppWorkspaceSync::action(QUuid id, Operation operation, platform::Cancellation)
{
    try {
        co_await operation();
    } catch (...) {
        // Catches what an operation did not handle itself, so the entry below is erased after a
        // failure too.
        setIssue(platform::errorDescription(std::current_exception()));
    }
    m_actions.erase(id);
}

void AppWorkspaceSync::setEnabled(bool enabled)
{
    if (m_remoteLink && m_remoteLink->intercept(RemoteWorkspaceAction::setWorkspaceSync(enabled))) {
        // The switch follows the user at once. The next status from the host overwrites it with
        // the value that really holds there.
        assignIfChanged(m_enabled, enabled, &AppWorkspaceSync::enabledChanged);
        return;
    }
    if (m_stopped) return;
    launchAction([this, enabled] { return switchTo(enabled); });
}

platform::ModelTask<> AppWorkspaceSync::switchTo(bool enabled)
{
    try {
        co_await m_ownership->reloadIfChanged();
        WorkspaceSyncStore::Mutation owned = [enabled](WorkspaceSyncState &state) { state.enabled = enabled; };
        co_await m_ownership->update(std::move(owned));
        // Set before refresh, which combines it with the journal's switch. With the old value,
        // switching on would still show as off.
        m_workspaceEnabled = enabled;
        WorkspaceSyncStore::Mutation local = [enabled](WorkspaceSyncState &journal) { journal.enabled = enabled; };
        const WorkspaceSyncState state = co_await m_store->update(std::move(local));
        refresh(state);
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
        co_return;
    }
    if (enabled) {
        syncNow();
        co_return;
    }
    // Switching off also ends what is already running: first the transport stops, then the
    // driver's attempt is cancelled.
    if (m_transport) co_await m_transport->stop();
    // The driver stays for the next request; only its running attempt ends.
    if (m_driver) co_await m_driver->cancel();
}

void AppWorkspaceSync::connect(const SharedWorkspaceProject &shared, const CatalogEntry &entry)
{
    if (m_remoteLink && m_remoteLink->intercept(RemoteWorkspaceAction::connectWorkspace(shared.id, entry.id, std::nullopt))) return;
    launchAction([this, shared, entry] { return connectBody(shared, entry); });
}

platform::ModelTask<> AppWorkspaceSync::connectBody(SharedWorkspaceProject shared, CatalogEntry entry)
{
    // Edits made so far are recorded under the old binding first, before connectStep changes it.
    co_await capture();
    const QUuid sharedID = shared.id;
    const auto connected = std::make_shared<bool>(false);
    Operation step = [this, sharedID, entry, connected] { return connectStep(sharedID, entry, connected); };
    co_await enqueue(std::move(step));
    co_await enqueue([this] { return applyReceivedChanges(); });
    // An attempt starts by clearing `issue`: after a refused connection it would wipe the refusal
    // before anyone saw it.
    if (*connected) syncNow();
}

platform::ModelTask<> AppWorkspaceSync::connectStep(QUuid shared, CatalogEntry entry, std::shared_ptr<bool> connected)
{
    if (!m_model || !m_content) co_return;
    // Takes the notes as shown, not as last saved, so that an edit made just now is part of what
    // is connected.
    const std::optional<ProjectContent> content = m_content->content(entry.id);
    QSet<QUuid> catalogIDs;
    for (const CatalogEntry &candidate : m_model->projects()) catalogIDs.insert(candidate.id);
    try {
        WorkspaceSyncStore::Mutation bind = [local = entry.id, shared, content, catalogIDs](WorkspaceSyncState &journal) {
            journal.connect(local, shared, content, catalogIDs);
        };
        const WorkspaceSyncState state = co_await m_store->update(std::move(bind));
        refresh(state);
        announcePendingSaves(state);
        *connected = true;
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
    }
}

void AppWorkspaceSync::connectCheckout(const SharedWorkspaceProject &shared)
{
    if (m_remoteLink && m_remoteLink->divertsActions()) {
        if (m_model) m_model->chooseRemoteCheckout(shared.id);
        return;
    }
    if (!m_model) return;
    const QPointer<AppWorkspaceSync> self(this);
    m_model->chooseProjects([self, shared](const CatalogEntry &entry) {
        if (self) self->connect(shared, entry);
    });
}

void AppWorkspaceSync::markConflictCopiesReviewed()
{
    if (m_remoteLink && m_remoteLink->intercept(RemoteWorkspaceAction::reviewWorkspaceConflicts())) return;
    if (m_stopped) return;
    launchAction([this] { return reviewBody(); });
}

platform::ModelTask<> AppWorkspaceSync::reviewBody()
{
    // Brings the latest edits into the journal before conflicts are settled, so the outcome is
    // based on what the user sees.
    co_await capture();
    const auto succeeded = std::make_shared<bool>(false);
    Operation step = [this, succeeded] { return reviewStep(succeeded); };
    co_await enqueue(std::move(step));
    if (!*succeeded) co_return;
    co_await enqueue([this] { return applyReceivedChanges(); });
    syncNow();
}

platform::ModelTask<> AppWorkspaceSync::reviewStep(std::shared_ptr<bool> succeeded)
{
    try {
        const WorkspaceSyncState state = co_await m_store->update([](WorkspaceSyncState &journal) {
            journal.resolveConflicts();
            // Projection and registers are copies taken before the loop, because write changes the
            // journal while they are being walked.
            const WorkspaceSyncValues projection = journal.projection();
            const WorkspaceSyncRegisters registers = journal.registersView();
            for (auto it = registers.cbegin(); it != registers.cend(); ++it) {
                const WorkspaceSyncKey &key = it.key();
                if (key.kind != WorkspaceSyncKey::Kind::note && key.kind != WorkspaceSyncKey::Kind::list) continue;
                // More than one tip means revisions made side by side. For notes and lists the
                // value the projection already shows is written again as this computer's decision:
                // with tips A and B and A projected, A is written. If nothing is projected,
                // nullopt is written.
                if (it.value().tips.size() <= 1) continue;
                const auto value = projection.constFind(key);
                journal.write(value == projection.cend() ? std::nullopt : std::optional(value.value()), key);
            }
        });
        refresh(state);
        announcePendingSaves(state);
        *succeeded = true;
    } catch (...) {
        setIssue(platform::errorDescription(std::current_exception()));
    }
}

// Stops in an order that keeps the last edits: waiting tasks and user actions end first, then a
// final capture runs, and just then is the model marked as stopped and the transport and driver
// ended. A second call leaves all that out and waits for the base alone.
platform::ModelTask<> AppWorkspaceSync::shutdown()
{
    if (m_stopped) {
        co_await platform::AsyncModel::shutdown();
        co_return;
    }
    if (m_scheduled) m_scheduled->cancellation.cancel();
    if (m_periodic) m_periodic->cancellation.cancel();
    std::vector<Handle> actions;
    // Copied first, since each action erases itself from m_actions as it ends and would pull the
    // entry away from a loop that awaits over the map.
    for (const auto &[id, handle] : m_actions) actions.push_back(handle);
    for (const Handle &handle : actions) handle.cancellation.cancel();
    for (const Handle &handle : actions) co_await platform::awaitFuture(handle.finished);
    // Has to come before m_stopped is set, because capture returns at once afterwards.
    co_await capture();
    m_stopped = true;
    Q_EMIT stoppedChanged();
    for (const QMetaObject::Connection &observer : std::as_const(m_observers)) QObject::disconnect(observer);
    m_observers.clear();
    if (m_transport) co_await m_transport->stop();
    if (m_driver) co_await m_driver->stop();
    // Waiting for the last step is enough: it has waited for the one before it, and so on back to
    // the first.
    if (m_serial) co_await platform::awaitFuture(*m_serial);
    co_await platform::AsyncModel::shutdown();
}

// Remote control.

RemoteSharedWorkspaceState AppWorkspaceSync::remoteStatus() const
{
    RemoteSharedWorkspaceState status;
    // Whether this computer syncs: without a chosen folder it does not, whatever the switch says.
    status.enabled = m_enabled && !m_folder.isEmpty();
    status.ready = m_ready;
    status.syncing = m_syncing;
    status.status = statusText();
    status.issue = m_issue;
    status.conflictCount = m_conflictCount;
    status.development = m_environment == WorkspaceSyncEnvironment::development;
    status.projects = m_projects;
    for (auto it = m_bindings.cbegin(); it != m_bindings.cend(); ++it) status.bindings.append(RemoteWorkspaceBinding{it.key(), it.value()});
    // The bindings come out of the container in no fixed order. Sorting them by id text makes
    // equal bindings give equal lists.
    std::sort(status.bindings.begin(), status.bindings.end(), [](const RemoteWorkspaceBinding &a, const RemoteWorkspaceBinding &b) {
        return contentIdText(a.localID) < contentIdText(b.localID);
    });
    return status;
}

// Overwrites this object's properties with the host's, so that a mirror shows them through the
// same signals. Pending count and last sync time are not part of it; what the host says of them is
// in its status line.
void AppWorkspaceSync::applyRemoteStatus(const RemoteSharedWorkspaceState &status)
{
    // First: whatever a change below redraws reads the host's status line.
    m_remoteDevelopment = status.development;
    m_remoteStatusText = status.status;
    assignIfChanged(m_enabled, status.enabled, &AppWorkspaceSync::enabledChanged);
    assignIfChanged(m_ready, status.ready, &AppWorkspaceSync::readyChanged);
    assignIfChanged(m_syncing, status.syncing, &AppWorkspaceSync::syncingChanged);
    setIssue(status.issue);
    assignIfChanged(m_projects, status.projects, &AppWorkspaceSync::projectsChanged);
    QHash<QUuid, QUuid> bindings;
    // Turned back into a lookup by local id. If an id came twice, the later binding would replace
    // the earlier one.
    for (const RemoteWorkspaceBinding &binding : status.bindings) bindings.insert(binding.localID, binding.sharedID);
    assignIfChanged(m_bindings, bindings, &AppWorkspaceSync::bindingsChanged);
    assignIfChanged(m_conflictCount, qsizetype(status.conflictCount), &AppWorkspaceSync::conflictCountChanged);
}

// Sets just the model and the link. Nothing is observed and no transport is made, so a mirror's
// own edits are not captured here.
void AppWorkspaceSync::attachRemote(OrvaneAppModel *model, std::shared_ptr<RemoteWorkspaceLink> link)
{
    m_model = model;
    m_remoteLink = std::move(link);
}

} // namespace orvane
