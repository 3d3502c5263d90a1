#pragma once
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvaneHarnessCore/Sync/SharedWorkspaceProject.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncStore.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"
#include "OrvanePresentation/Sync/WorkspaceCloudTransport.h"
#include "OrvanePresentation/Sync/WorkspaceSyncDriver.h"
#include "Platform/AsyncModel.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace orvane {

class AppProjectContent;
class AppSentry;
class AppTerminals;
class OrvaneAppModel;

// The waits of the sync model; tests shorten them or drive a clock of their own.
struct AppWorkspaceSyncTiming {
    // How long after the last change of a watched model the local state is captured.
    std::chrono::milliseconds captureDelay{500};
    // How often a started model asks for a sync attempt by itself.
    std::chrono::milliseconds pollingInterval{60'000};
    // Waits on the monotonic clock, or throws the cancellation's error once cancelled; none means the
    // platform's sleepFor. Also the driver's retry waits.
    std::function<QCoro::Task<>(std::chrono::milliseconds, platform::Cancellation)> sleep;
    // The driver's clock; none means the system's.
    std::function<ContentDate()> now;

    // Points of the apply step where tests edit or stop the process.
    enum class Point { localCaptured, projectionRecorded };
    std::function<void(Point)> reached;
};

// Workspace sync of the window's projects, notes and settings, over this machine's sealed journal
// (`store`) and the ownership journal on the data root that holds the on/off switch (`ownership`).
// Every journal step of the model runs on its serial chain, one after another.
class AppWorkspaceSync final : public platform::AsyncModel {
    Q_OBJECT
public:
    using Timing = AppWorkspaceSyncTiming;
    using Operation = std::function<platform::ModelTask<>()>;

    static constexpr auto lockedText = "Unlock Notes and Tasks before workspace sync can start.";
    static constexpr auto keyringLockedText = "The keyring is locked. Unlock it, and sync reads the sync folder's key again.";
    static constexpr auto notesNotSavedText =
        "Received changes are safe in the encrypted sync journal. Notes and Tasks could not be saved; retry the local save.";

    // The model on a data root; without keys, the keychain's (a preview model: keys in memory).
    // Touches no file.
    AppWorkspaceSync(QUrl storageRoot, bool preview, std::optional<ContentKeyStore> keys = std::nullopt, Timing timing = {},
                     QObject *parent = nullptr);
    ~AppWorkspaceSync() override;

    const QUrl &storageRoot() const { return m_storageRoot; }
    bool preview() const { return m_preview; }
    WorkspaceSyncEnvironment environment() const { return m_environment; }
    bool isDevelopment() const { return m_remoteDevelopment || m_environment == WorkspaceSyncEnvironment::development; }
    WorkspaceSyncStore &store() { return *m_store; }
    WorkspaceSyncStore &ownership() { return *m_ownership; }

    // The record store sync goes through: the application gives the sync folder's (see
    // cloud::applicationContainer); without a folder it has no account and sync never starts. Its
    // notifications are watched: a change in the folder is sent on as changesAvailable(), an account
    // change asks for an attempt.
    const cloud::Container &container() const { return m_container; }
    void setContainer(cloud::Container container);
    bool syncFolderChosen() const { return bool(m_container.server()); }

    // How the model reaches a sync folder the user chooses: the container of a folder, the keeping of the
    // choice (empty: none), and the secret store of folder keys.
    struct FolderAccess {
        std::function<cloud::Container(const QString &folder)> container;
        std::function<void(const QString &folder)> remember;
        platform::SecretStore secrets = platform::SecretStore::inMemory();
        // The local state of this computer's folder servers (see cloud::applicationContainer), where an
        // account made for an empty folder is remembered; empty: nowhere.
        QString localState;
    };
    // The folder in use (empty: none) and how to change it; the container of `folder` is made here. With
    // `makeAccount` a missing or empty folder is given an account (as if the user had made it the shared
    // workspace's folder) before its key is read.
    void setFolderAccess(FolderAccess access, const QString &folder, bool makeAccount = false);
    const QString &folder() const { return m_folder; }
    // The folder key's state, read off the window's thread (the keyring may wait for its unlock prompt)
    // whenever the folder or its account changes; each change sends folderKeyChanged(). `needsKey`: a
    // folder chosen whose key this computer does not have, or that holds no workspace yet.
    bool needsKey() const { return m_needsKey; }
    // The key could not be read because the keyring is locked: read again once it is unlocked.
    bool keyringLocked() const { return m_keyringLocked; }
    // "Choose Folder…": the file panel of the window's model, then useFolder().
    void chooseFolder();
    // What an empty folder becomes: asked (emptyFolderChosen()), the shared workspace's folder with a new
    // account and key (the first computer), or the folder whose workspace a file-sync tool is still bringing.
    enum class EmptyFolder { ask, makeAccount, wait };
    static constexpr auto emptyFolderQuestion =
        "This folder is empty. Make it the shared workspace's folder, or wait for the file-sync tool to bring it?";
    // Uses the folder from now on; a folder of another account carries this computer's workspace over to
    // it. An empty folder is used only once the user has answered. A refusal leaves its sentence in `issue`.
    void useFolder(const QString &folder, EmptyFolder empty = EmptyFolder::ask);
    // "Stop Using This Folder": sync stops; the journal and the folder stay as they are.
    void stopUsingFolder();
    // The folder key as the user copies it, when this computer has it: as last read.
    const std::optional<QString> &folderKeyText() const { return m_folderKeyText; }
    // Keeps the key the user entered, off the window's thread; `done` gets the sentence of a refusal, or
    // nothing once the key is kept and read back (sync then starts).
    void enterFolderKey(const QString &text, std::function<void(std::optional<QString> refusal)> done);

    // What exportSnapshot() reads of the notes: what the notes store has saved, or what is shown.
    enum class Notes { saved, shown };

    // Published state; each signal is sent only when its value changed.
    bool enabled() const { return m_enabled; }
    bool ready() const { return m_ready; }
    bool syncing() const { return m_syncing; }
    const std::optional<QString> &issue() const { return m_issue; }
    const QList<SharedWorkspaceProject> &projects() const { return m_projects; }
    // Whether this computer shared the project (its journal wrote the project's record), whatever the
    // computer name the record carries.
    bool sharedHere(const QUuid &project) const { return m_sharedHere.contains(project); }
    const QHash<QUuid, QUuid> &bindings() const { return m_bindings; }
    qsizetype pendingCount() const { return m_pendingCount; }
    qsizetype conflictCount() const { return m_conflictCount; }
    const std::optional<ContentDate> &lastSynced() const { return m_lastSynced; }
    bool starting() const { return m_starting; }
    bool stopped() const { return m_stopped; }
    // The switch as the ownership journal has it.
    bool workspaceEnabled() const { return m_workspaceEnabled; }
    // What start made (none for a preview model), and the user operations in flight.
    WorkspaceCloudTransport *transport() const { return m_transport.get(); }
    WorkspaceSyncDriver *driver() const { return m_driver.get(); }
    bool polling() const { return bool(m_periodic); }
    qsizetype actionCount() const { return qsizetype(m_actions.size()); }
    // Captures that reached the journal step, for tests of the debounce.
    int captureCount() const { return m_captureCount; }

    // The one-line status of the window's sync button and the settings.
    QString statusText() const;
    // The shared projects, in their order, that none of the given entries is bound to.
    QList<SharedWorkspaceProject> availableProjects(const QList<CatalogEntry> &entries) const;

    // The models' state as the journal speaks of it: the preferences, and for every bound catalog project
    // its project record, notes, lists, Sentry links, Claude setup and run selection. Changes nothing.
    WorkspaceSyncSnapshot exportSnapshot(const WorkspaceSyncState &state, const OrvaneAppModel &model, const AppProjectContent &content,
                                         const AppTerminals &terminals, Notes notes = Notes::saved) const;
    // Publishes the journal's state: local failures into `issue`, the switch, projects, bindings and counts.
    void refresh(const WorkspaceSyncState &state);

    // Reads both journals, repairs an interrupted hand-over, captures and applies once, then watches the
    // models and (unless a preview) starts the transport, the driver and the poll. Refused while the notes
    // are locked; runs once.
    platform::ModelTask<> start(OrvaneAppModel *model, AppProjectContent *content, AppTerminals *terminals, AppSentry *sentry);
    // Asks the driver for an attempt, or sends the request to the host a controlling window mirrors.
    void syncNow();

    // The serial chain: runs `operation` in a task of its own after every operation enqueued before it;
    // cancelling the caller does not cancel it.
    platform::ModelTask<> enqueue(Operation operation);
    // Captures 0.5 s after the last call.
    void scheduleCapture();
    // Records the models' changes in the journal and applies it back when asked to; true when a sync
    // should follow.
    platform::ModelTask<bool> capture();
    // Writes the journal's values into the models, saves them and moves the baseline. On the chain only.
    platform::ModelTask<> applyReceivedChanges();
    // One sync attempt: the driver's operation.
    platform::ModelTask<> runSyncAttempt();
    void reportSyncFailure(const std::exception_ptr &error);
    platform::ModelTask<> recordNextAttempt(std::optional<ContentDate> date);
    // Hands the journal's pending revisions to the running engine.
    void announcePendingSaves(const WorkspaceSyncState &state);

    // User operations: each runs in an owned task (see actionCount), or goes to the host.
    void setEnabled(bool enabled);
    // Binds the entry to the shared project, applies and asks for an attempt; a refused connection leaves
    // its reason in `issue` and asks for none.
    void connect(const SharedWorkspaceProject &shared, const CatalogEntry &entry);
    void connectCheckout(const SharedWorkspaceProject &shared);
    void markConflictCopiesReviewed();
    // Cancels the capture and the poll, ends the user operations, captures the last edits, stops watching,
    // stops transport and driver and waits for the chain. Nothing starts afterwards.
    platform::ModelTask<> shutdown() override;

    // Remote control: the host's state as one value; a controlling window's copy of it; the window's link.
    RemoteSharedWorkspaceState remoteStatus() const;
    void applyRemoteStatus(const RemoteSharedWorkspaceState &status);
    void attachRemote(OrvaneAppModel *model, std::shared_ptr<RemoteWorkspaceLink> link);
    const std::shared_ptr<RemoteWorkspaceLink> &remoteLink() const { return m_remoteLink; }

Q_SIGNALS:
    void enabledChanged();
    void readyChanged();
    void syncingChanged();
    void issueChanged();
    void projectsChanged();
    void bindingsChanged();
    void pendingCountChanged();
    void conflictCountChanged();
    void lastSyncedChanged();
    void stoppedChanged();
    void folderChanged();
    void folderKeyChanged();
    // The sync folder holds changes this computer may not have fetched yet.
    void changesAvailable();
    // The user chose an empty folder: useFolder() again with the answer to emptyFolderQuestion.
    void emptyFolderChosen(const QString &folder);

private Q_SLOTS:
    void modelChanged();
    void sentryChanged();

private:
    struct CaptureFlags {
        bool applyNeeded = false;
        bool captured = false;
    };

    void setIssue(std::optional<QString> issue);
    void setSyncing(bool syncing);
    void observeModels();
    void makeTransport();
    void launchAction(Operation operation);
    QCoro::Task<> sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation) const;
    platform::ModelTask<> serialStep(std::optional<QFuture<void>> previous, Operation operation, platform::Cancellation cancellation);
    platform::ModelTask<> action(QUuid id, Operation operation, platform::Cancellation cancellation);
    platform::ModelTask<> debouncedCapture(platform::Cancellation cancellation);
    platform::ModelTask<> poll(platform::Cancellation cancellation);
    platform::ModelTask<> captureStep(std::shared_ptr<CaptureFlags> flags);
    platform::ModelTask<> applyStep();
    platform::ModelTask<> switchTo(bool enabled);
    platform::ModelTask<> connectBody(SharedWorkspaceProject shared, CatalogEntry entry);
    platform::ModelTask<> connectStep(QUuid shared, CatalogEntry entry, std::shared_ptr<bool> connected);
    platform::ModelTask<> reviewBody();
    platform::ModelTask<> reviewStep(std::shared_ptr<bool> succeeded);
    platform::ModelTask<> syncAttemptBody();
    platform::ModelTask<> switchFolder(QString folder, EmptyFolder empty);
    // Reads the folder's key again; a read begun later decides.
    void refreshNeedsKey();
    platform::ModelTask<> readKey(bool makeAccount, platform::Cancellation cancellation);
    platform::ModelTask<> enterKeyBody(QString text, std::function<void(std::optional<QString>)> done);
    void watchKeyring();

    const QUrl m_storageRoot;
    const bool m_preview;
    const WorkspaceSyncEnvironment m_environment;
    const Timing m_timing;
    std::unique_ptr<WorkspaceSyncStore> m_store;
    std::unique_ptr<WorkspaceSyncStore> m_ownership;
    cloud::Container m_container;
    QList<QMetaObject::Connection> m_containerObservers;
    std::optional<FolderAccess> m_folderAccess;
    QString m_folder;
    bool m_needsKey = false;
    bool m_keyringLocked = false;
    bool m_watchingKeyring = false;
    std::optional<QString> m_folderKeyText;
    std::uint64_t m_keyReads = 0;
    // A key entered during an attempt: asked for again should that attempt fail.
    bool m_attemptAfterFailure = false;
    // A folder is being given up or taken on: no attempt starts on the folder that is going.
    bool m_switchingFolder = false;
    bool m_enabled = true;
    bool m_ready = false;
    bool m_syncing = false;
    std::optional<QString> m_issue;
    QList<SharedWorkspaceProject> m_projects;
    QSet<QUuid> m_sharedHere;
    QHash<QUuid, QUuid> m_bindings;
    qsizetype m_pendingCount = 0;
    qsizetype m_conflictCount = 0;
    std::optional<ContentDate> m_lastSynced;
    std::shared_ptr<RemoteWorkspaceLink> m_remoteLink;
    std::optional<QString> m_remoteStatusText;
    bool m_remoteDevelopment = false;
    bool m_workspaceEnabled = true;
    std::optional<QString> m_reportedLocalFailure;
    std::optional<ContentDate> m_nextAttemptAt;
    bool m_starting = false;
    bool m_stopped = false;
    int m_captureCount = 0;
    QPointer<OrvaneAppModel> m_model;
    QPointer<AppProjectContent> m_content;
    QPointer<AppTerminals> m_terminals;
    QPointer<AppSentry> m_sentry;
    QList<QMetaObject::Connection> m_observers;
    std::optional<Handle> m_scheduled;
    std::optional<QFuture<void>> m_serial;
    std::optional<Handle> m_periodic;
    std::map<QUuid, Handle> m_actions;
    // Last: the driver's and the transport's tasks end before the fields they use.
    std::unique_ptr<WorkspaceCloudTransport> m_transport;
    std::unique_ptr<WorkspaceSyncDriver> m_driver;
};

} // namespace orvane
