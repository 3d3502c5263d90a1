#pragma once
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvaneHarnessCore/Sync/WorkspaceSyncValue.h"
#include "Platform/AsyncModel.h"
#include "Platform/Cancellation.h"

#include <QtCore/QUrl>
#include <QtCore/QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QUndoStack;

namespace orvane {

// The waits of the notes model; tests shorten them or drive a clock of their own.
struct AppProjectContentTiming {
    // How long after the last accepted change the vault is written.
    std::chrono::milliseconds saveDelay{250};
    // The longest an accepted change waits while changes keep coming: steady typing, which restarts
    // the delay with every key, is written this long after its first unsaved change. Sealing and
    // writing take the rest of the half second within which a change is on disk.
    std::chrono::milliseconds longestSaveWait{300};
    // How often a flush looks whether a load or restore has ended.
    std::chrono::milliseconds loadingPoll{10};
    // Waits on the monotonic clock, or throws the cancellation's error once cancelled; none means the
    // platform's sleepFor.
    std::function<QCoro::Task<>(std::chrono::milliseconds, platform::Cancellation)> sleep;
    // The same clock's reading; none means the steady clock. Given whenever `sleep` is.
    std::function<std::chrono::milliseconds()> now;
};

// The notes and task lists of every project in one window: the whole vault in memory, opened through the
// sealed store, each edit of one project as one (optionally undoable) step, written 0.25 s after the last
// change, or 0.3 s after the first unsaved one while changes keep coming (on disk within half a second), and flushed before quitting. The only way views, workspace sync and remote control change
// notes and tasks. Edits are dropped while locked or loading; a change that changes nothing is no step.
// Where the data folder cannot be written the vault is opened read-only: shown as it is, with edits
// refused for that reason (only what is shown — the selected note or list, the tab, collapsed tasks —
// follows the user, for this launch).
class AppProjectContent final : public platform::AsyncModel {
    Q_OBJECT
public:
    using Timing = AppProjectContentTiming;
    using Change = std::function<void(ProjectContent &)>;
    using ListChange = std::function<void(ProjectTaskList &)>;

    // Touches no file: the store opens the vault when loading.
    AppProjectContent(QUrl storageRoot, ContentKeyStore keys, Timing timing = {}, QObject *parent = nullptr);
    ~AppProjectContent() override;

    const QUrl &storageRoot() const { return m_storageRoot; }
    const Timing &timing() const { return m_timing; }
    // The window's remote-control link: edits made while the window controls another machine go there.
    std::shared_ptr<RemoteWorkspaceLink> remoteLink;

    // Published state.
    const ProjectContentVault &vault() const { return m_vault; }
    bool ready() const { return m_ready; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const std::optional<QString> &issue() const { return m_issue; }
    // Why nothing is written ("read-only file system"), when the vault was opened read-only.
    const std::optional<QString> &readOnly() const { return m_readOnly; }
    // The sentence the notes say then, and what a refused edit answers.
    QString readOnlyText() const;
    // Whether the last load failed because the keyring is locked or missing (not because the key is
    // lost): loading again once it is unlocked opens the notes.
    bool keyringUnavailable() const { return m_loadFailure && m_loadFailure->keyringUnavailable(); }
    // Whether it failed because no keyring service answered at all (one must be started first).
    bool noKeyringService() const { return m_loadFailure && m_loadFailure->noKeyringService(); }
    // Whether it failed because the vault file cannot be read: not a vault, or its sealed box does not
    // open with the key kept for it.
    bool damaged() const { return m_loadFailure && m_damaged; }
    // "Not saved" while edits wait after a failed write, "Saving…" while saving, "Read only" or "Saved ·
    // Encrypted" once open, else "Locked" (a vault that could not be opened too).
    QString statusText() const;
    // Whether a failed write left edits unsaved (the status says so as a fault).
    bool unsavedIssue() const;

    // Accepted local changes, the newest revision written, and the writes started.
    qint64 revision() const { return m_revision; }
    qint64 savedRevision() const { return m_savedRevision; }
    qint64 persistCount() const { return m_persistCount; }

    // The first content of the catalog project.
    std::optional<ProjectContent> content(const std::optional<QUuid> &catalogID) const;
    // The vault as the store last wrote or read it, and the first content of the catalog project in it:
    // what a kill now would leave. Workspace sync captures only this.
    const ProjectContentVault &savedVault() const { return m_savedVault; }
    std::optional<ProjectContent> savedContent(const std::optional<QUuid> &catalogID) const;
    // Creates the project's content, or brings its name and path up to date.
    void ensureContent(const CatalogEntry &entry);
    // Applies the change to a copy of the project's content; a real change is stored with a new date and
    // saved, and is one undoable step when both an action name and an undo stack are given.
    void edit(const QUuid &catalogID, const std::optional<QString> &actionName, QUndoStack *undo, const Change &change);
    // An edit of one task list of the project; the list is stamped when it changed.
    void editList(const QUuid &listID, const QUuid &catalogID, const std::optional<QString> &actionName, QUndoStack *undo,
                  const ListChange &change);
    // "Add Note": a new note, selected.
    void addNote(const QUuid &catalogID, const QString &title, const QString &body, QUndoStack *undo);
    // "Add Task List": the list, selected.
    void addTaskList(const QUuid &catalogID, const ProjectTaskList &list, QUndoStack *undo);
    // "Reconnect Content": the notes and lists of another content entry that the project lacks.
    void reconnect(const QUuid &contentID, const CatalogEntry &entry, QUndoStack *undo);

    // The data folder cannot be written, for this reason ("read-only file system"): the vault opens
    // read-only, and from now on no edit is accepted and nothing is written.
    void setReadOnly(const QString &reason);

    // Opens the vault once (a second load while one runs, or once open, does nothing); a failure is
    // shown in `issue`, never thrown. A folder the store finds it cannot write opens read-only.
    platform::ModelTask<> load(std::optional<QString> recoveryKey = std::nullopt);
    // Writes every unsaved change now, waiting for a load or restore first; false when the last write
    // failed. A locked model has nothing to save.
    platform::ModelTask<bool> save();
    // Schedules a delayed save again, when open.
    void retrySave();
    // The store's operations; their errors reach the caller.
    platform::ModelTask<QByteArray> exportBackup();
    platform::ModelTask<QString> recoveryKey();
    platform::ModelTask<QByteArray> previousBackup();
    // Replaces the vault with a sealed backup; also opens a locked model. Fails with notLoaded while a
    // load or restore runs.
    platform::ModelTask<> restore(QByteArray backup, QString recoveryKey);

    // Workspace sync's merged state of one bound catalog project. False when it was not applied: the
    // model is not open, or the merged vault would not be valid (the local content stays, and sync keeps
    // the values to apply later).
    bool applySharedChanges(const WorkspaceSyncValues &values, const WorkspaceSyncKeys &knownKeys, const QUuid &sharedProject,
                            const CatalogEntry &entry);
    // A remote window's copy of the host's content: shown as it is, never saved.
    void mirror(const ProjectContent &content);
    // The host's side of a controlling window's edit. The sentence to answer with when it was refused.
    std::optional<QString> replaceContent(const ProjectContent &content);

    static constexpr auto notOpenText = "Notes are not open on this computer yet.";
    static constexpr auto invalidEditText = "The edited content is not valid.";

    // One run of an undo or redo step: the revert of the step's snapshots through an edit. The content
    // before and after it, the next run's snapshots, or nothing when nothing changed.
    std::optional<std::pair<ProjectContent, ProjectContent>> revertStep(const QUuid &catalogID, const ProjectContent &before,
                                                                        const ProjectContent &after, bool redoing);

Q_SIGNALS:
    // At the start of save(): views that hold edits back hand them over now.
    void aboutToSave();
    void vaultChanged();
    void savedVaultChanged();
    void readyChanged();
    void loadingChanged();
    void savingChanged();
    void issueChanged();
    void readOnlyChanged();

private:
    struct Outcome;

    // The accepted change's before and after snapshots (before stamping), or nothing.
    std::optional<std::pair<ProjectContent, ProjectContent>> applyEdit(const QUuid &catalogID, const std::optional<QString> &actionName,
                                                                       const Change &change);
    qsizetype indexOf(const QUuid &catalogID) const;
    // Stores a changed vault, raises the revision and schedules a save.
    void accept(ProjectContentVault vault);
    void scheduleSave();
    QCoro::Task<> sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation) const;
    std::chrono::milliseconds now() const;

    platform::ModelTask<> loadBody(std::optional<QString> recoveryKey, platform::Cancellation cancellation);
    void watchKeyring();
    // Sleeps until `due` on the model's clock, then writes.
    platform::ModelTask<> delayedSaveBody(std::chrono::milliseconds due, platform::Cancellation cancellation);
    platform::ModelTask<> flushBody(std::shared_ptr<Outcome> outcome, platform::Cancellation cancellation);
    platform::ModelTask<> passThroughBody(int operation, std::shared_ptr<Outcome> outcome, platform::Cancellation cancellation);
    platform::ModelTask<> restoreBody(QByteArray backup, QString recoveryKey, std::shared_ptr<Outcome> outcome,
                                      platform::Cancellation cancellation);
    platform::ModelTask<bool> persist();

    const QUrl m_storageRoot;
    const Timing m_timing;
    EncryptedContentStore m_store;
    ProjectContentVault m_vault;
    ProjectContentVault m_savedVault;
    bool m_ready = false;
    bool m_loading = false;
    bool m_saving = false;
    std::optional<QString> m_issue;
    std::optional<QString> m_readOnly;
    // Why the last load failed, when the vault's own error says.
    std::optional<ContentVaultError> m_loadFailure;
    bool m_damaged = false;
    bool m_watchingKeyring = false;
    qint64 m_persistCount = 0;
    qint64 m_revision = 0;
    qint64 m_savedRevision = 0;
    std::optional<platform::OwnedTasks::Handle> m_saveTask;
    // When the oldest change not yet handed to a write was accepted.
    std::optional<std::chrono::milliseconds> m_firstUnsaved;
    // The reason of the failed save last logged, until a save succeeds.
    std::optional<QString> m_loggedSaveFailure;
};

} // namespace orvane
