/*
 * Keeps the notes and tasks of the projects in memory and writes them to the content store shortly
 * after they change. An edit runs on a copy in applyEdit(), and a change that must reach the disk
 * goes through accept(), which raises m_revision and schedules a write. persist() then raises
 * m_savedRevision to the revision it wrote, so m_revision being ahead means unsaved content.
 * Loading, flushing and restoring run as owned tasks, and the operations that await them read any
 * result from a shared Outcome. m_loading closes the vault to edits while a load or restore is
 * about to replace it, and edits need m_ready as well.
 */
#include "OrvanePresentation/Content/AppProjectContent.h"

#include "OrvanePresentation/Content/ContentChanges.h"
#include "Platform/FutureAwait.h"
#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QPointer>
#include <QtGui/QUndoCommand>
#include <QtGui/QUndoStack>

#include <tuple>

namespace orvane {

namespace {

const tavrin::TavrinLogger &notesLog()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("notes"));
    return logger;
}

// One named edit on the window's undo stack. Each run reverts the step's snapshots through the model and
// keeps the content before and after that run for the next one, so undo and redo alternate for as long
// as they change something; a run that changes nothing makes the step obsolete, and the stack drops it.
// It keeps only the items its snapshots differ in, so a long history of small edits to a large project
// holds no copy of its lists per step.
class ContentEditCommand final : public QUndoCommand {
public:
    ContentEditCommand(AppProjectContent *model, QUuid catalogID, const QString &actionName, const ProjectContent &before,
                       const ProjectContent &after)
        : QUndoCommand(actionName), m_model(model), m_catalogID(catalogID)
    {
        std::tie(m_before, m_after) = stepSnapshots(before, after);
    }

    void undo() override { run(false); }
    void redo() override
    {
        // The edit itself is in place when the step is pushed.
        if (m_pushed) return run(true);
        // QUndoStack::push() calls redo() at once. That first call only sets the flag, since
        // running the step here would revert the edit just made.
        m_pushed = true;
    }

private:
    void run(bool redoing)
    {
        // The undo stack can outlive the model; the QPointer is then null and the step ends like
        // one that changes nothing.
        const auto next = m_model ? m_model->revertStep(m_catalogID, m_before, m_after, redoing) : std::nullopt;
        if (!next) {
            setObsolete(true);
            return;
        }
        // An edit from A to B starts with the pair (A, B). Undo reverts it and gets (B, A) back,
        // so redo reverts that pair and gets (A, B) again. Both directions therefore use the same
        // operation, and only the suffix passed along differs.
        std::tie(m_before, m_after) = stepSnapshots(next->first, next->second);
    }

    QPointer<AppProjectContent> m_model;
    QUuid m_catalogID;
    ProjectContent m_before;
    ProjectContent m_after;
    bool m_pushed = false;
};

// Which store operation passThroughBody() runs. It travels as an int because this enum is local to
// the source file, while the body is a member declared with the class.
enum class PassThrough { exportBackup, recoveryKey, previousBackup };

// The content without what only says how it is shown: the selected note and list, the last tab, and
// which tasks are collapsed (with the dates a collapse stamps).
ProjectContent withoutViewState(ProjectContent content)
{
    content.selectedNote.reset();
    content.selectedList.reset();
    content.lastTab.reset();
    for (ProjectTaskList &list : content.lists) list = syncNormalized(std::move(list));
    return content;
}

} // namespace

// What an owned task hands back to the operation that awaits it.
struct AppProjectContent::Outcome {
    // Starts as true because a flush that finds nothing to write returns without touching it, and
    // that counts as success.
    bool saved = true;
    QByteArray bytes;
    QString text;
    // An exception caught in the task is kept here and thrown again by the operation that waits
    // for it.
    std::exception_ptr error;
};

// m_store is built from m_storageRoot, not from the moved-from parameter, so m_storageRoot has to
// be declared before m_store in the class.
AppProjectContent::AppProjectContent(QUrl storageRoot, ContentKeyStore keys, Timing timing, QObject *parent)
    : platform::AsyncModel(parent), m_storageRoot(std::move(storageRoot)), m_timing(std::move(timing)),
      m_store(m_storageRoot.toLocalFile(), std::move(keys))
{
}

AppProjectContent::~AppProjectContent() = default;

// A failed load also leaves an issue, but m_ready is false then, so only a failed save of an open
// vault counts.
bool AppProjectContent::unsavedIssue() const { return m_issue && m_ready && m_revision > m_savedRevision; }

QString AppProjectContent::statusText() const
{
    // Only edits can go unsaved: a vault that could not be opened is locked, whatever its issue says.
    if (unsavedIssue()) return QStringLiteral("Not saved");
    // Tested after the unsaved issue, so a retry after a failed save goes on reading "Not saved"
    // until a write succeeds.
    if (m_saving) return QStringLiteral("Saving\u2026");
    if (m_ready && m_readOnly) return QStringLiteral("Read only");
    if (m_ready) return QStringLiteral("Saved \u00b7 Encrypted");
    return QStringLiteral("Locked");
}

// Gives -1 for an unknown project. The index holds only until the list of projects is replaced.
qsizetype AppProjectContent::indexOf(const QUuid &catalogID) const
{
    for (qsizetype i = 0; i < m_vault.projects.size(); ++i) {
        if (m_vault.projects.at(i).catalogID == catalogID) return i;
    }
    return -1;
}

std::optional<ProjectContent> AppProjectContent::content(const std::optional<QUuid> &catalogID) const
{
    if (!catalogID) return std::nullopt;
    const qsizetype index = indexOf(*catalogID);
    if (index < 0) return std::nullopt;
    return m_vault.projects.at(index);
}

// Looks in the vault as it was last loaded, restored or successfully written, which can be behind
// what content() returns while edits wait for their save.
std::optional<ProjectContent> AppProjectContent::savedContent(const std::optional<QUuid> &catalogID) const
{
    if (!catalogID) return std::nullopt;
    for (const ProjectContent &content : m_savedVault.projects)
        if (content.catalogID == *catalogID) return content;
    return std::nullopt;
}

// The way in for changes that must be written. Raising the revision is what marks them unsaved: a
// vault assigned without it, as mirror() and the read-only branch of applyEdit() do, is shown but
// never causes a save.
void AppProjectContent::accept(ProjectContentVault vault)
{
    assign(m_vault, std::move(vault), &AppProjectContent::vaultChanged);
    ++m_revision;
    scheduleSave();
}

QString AppProjectContent::readOnlyText() const
{
    return QStringLiteral("Notes and tasks are read-only: Orvane's data folder cannot be written (%1).").arg(m_readOnly.value_or(QString()));
}

void AppProjectContent::setReadOnly(const QString &reason)
{
    // Repeating the same reason does nothing; a different reason replaces the one kept.
    if (m_readOnly == reason) return;
    // The store's queue takes this before any load asked for later.
    m_store.refuseWrites(reason);
    assign(m_readOnly, std::optional(reason), &AppProjectContent::readOnlyChanged);
}

// Gives the catalog entry a content record if it has none, and otherwise makes the record follow
// the entry's name and path.
void AppProjectContent::ensureContent(const CatalogEntry &entry)
{
    // A load or restore under way replaces the whole vault when it ends, so a record added now
    // would be lost.
    if (!m_ready || m_loading || m_readOnly) return;
    const QString name = entry.container.displayName();
    const QString path = entry.container.id();
    const qsizetype index = indexOf(entry.id);
    ProjectContentVault changed = m_vault;
    if (index < 0) {
        changed.projects.push_back(ProjectContent::make(entry.id, name, path));
    } else {
        ProjectContent renamed = changed.projects.at(index);
        renamed.name = name;
        renamed.path = path;
        // Compared before the date is stamped, so calling this again for an unchanged entry
        // neither moves the date nor causes a write.
        if (renamed == changed.projects.at(index)) return;
        renamed.modified = ContentDate::now();
        changed.projects[index] = std::move(renamed);
    }
    accept(std::move(changed));
}

// Runs the change on a copy of the project and gives back the content before and after it if it
// was accepted. Nothing means there is no step to undo: the vault is not open, the project is
// unknown, the change altered nothing, writing is refused, or the edit went to the host.
std::optional<std::pair<ProjectContent, ProjectContent>> AppProjectContent::applyEdit(const QUuid &catalogID,
                                                                                      const std::optional<QString> &actionName,
                                                                                      const Change &change)
{
    if (!m_ready || m_loading) return std::nullopt;
    const qsizetype index = indexOf(catalogID);
    if (index < 0) return std::nullopt;
    const ProjectContent before = m_vault.projects.at(index);
    ProjectContent after = before;
    change(after);
    if (after == before) return std::nullopt;
    if (m_readOnly) {
        // Nothing is written: what is shown follows the user, anything else is refused.
        if (withoutViewState(after) != withoutViewState(before)) {
            notesLog().notice(QStringLiteral("An edit of notes and tasks was refused: ") + readOnlyText());
            return std::nullopt;
        }
        ProjectContentVault shown = m_vault;
        shown.projects[index] = std::move(after);
        // Assigned without accept(), so the revision stays where it is and no save is scheduled.
        // The caller gets no step either, because selections made here are not undoable.
        assign(m_vault, std::move(shown), &AppProjectContent::vaultChanged);
        return std::nullopt;
    }
    if (remoteLink && remoteLink->divertsActions()) {
        // The host applies the edit; this window shows it once the host's content comes back.
        after.modified = ContentDate::now();
        // The action names only the project and the edit, so the edited content is handed to the
        // link separately, and before the action is sent.
        remoteLink->stageEdit(after);
        remoteLink->intercept(RemoteWorkspaceAction::editContent(catalogID, actionName));
        return std::nullopt;
    }
    // Only the stored copy gets the new date. The returned pair keeps the content as the change
    // left it, so an undo step describes the user's change and not the stamp.
    ProjectContent stamped = after;
    stamped.modified = ContentDate::now();
    ProjectContentVault changed = m_vault;
    changed.projects[index] = std::move(stamped);
    accept(std::move(changed));
    return std::pair(before, after);
}

void AppProjectContent::edit(const QUuid &catalogID, const std::optional<QString> &actionName, QUndoStack *undo, const Change &change)
{
    const auto step = applyEdit(catalogID, actionName, change);
    // Needs an applied change, a stack and a name; without a name or a stack the edit is kept but
    // cannot be undone. The stack takes ownership of the command.
    if (step && undo && actionName) undo->push(new ContentEditCommand(this, catalogID, *actionName, step->first, step->second));
}

// Works on the current content with the step's two snapshots instead of putting an old snapshot in
// its place. It calls applyEdit() and not edit(), so undoing does not push a further step onto the
// stack, while the result is still dated and saved like an edit.
std::optional<std::pair<ProjectContent, ProjectContent>> AppProjectContent::revertStep(const QUuid &catalogID, const ProjectContent &before,
                                                                                       const ProjectContent &after, bool redoing)
{
    const QString &suffix = redoing ? preservedDuringRedo : preservedDuringUndo;
    return applyEdit(catalogID, std::nullopt, [&](ProjectContent &current) { revertContent(current, before, after, suffix); });
}

void AppProjectContent::editList(const QUuid &listID, const QUuid &catalogID, const std::optional<QString> &actionName, QUndoStack *undo,
                                 const ListChange &change)
{
    edit(catalogID, actionName, undo, [&](ProjectContent &content) {
        // If no list has this identifier the content stays as it was, and applyEdit() then drops
        // the edit without a save or an undo step.
        for (ProjectTaskList &list : content.lists) {
            if (list.id != listID) continue;
            const ProjectTaskList remembered = list;
            change(list);
            // The date moves only when the change altered the list, so a change without effect
            // leaves the content equal and is dropped in the same way.
            if (list != remembered) list.modified = ContentDate::now();
            return;
        }
    });
}

void AppProjectContent::addNote(const QUuid &catalogID, const QString &title, const QString &body, QUndoStack *undo)
{
    edit(catalogID, QStringLiteral("Add Note"), undo, [&](ProjectContent &content) {
        const ProjectNote note = ProjectNote::make(title, body);
        content.notes.push_back(note);
        // Selecting the note belongs to the same edit, so one undo step covers both.
        content.selectedNote = note.id;
    });
}

void AppProjectContent::addTaskList(const QUuid &catalogID, const ProjectTaskList &list, QUndoStack *undo)
{
    edit(catalogID, QStringLiteral("Add Task List"), undo, [&](ProjectContent &content) {
        content.lists.push_back(list);
        content.selectedList = list.id;
    });
}

// Copies the notes and lists of one content record into the project of a catalog entry. The record
// is found by its own identifier, not by its catalog identifier, and it stays in the vault
// unchanged.
void AppProjectContent::reconnect(const QUuid &contentID, const CatalogEntry &entry, QUndoStack *undo)
{
    if (!m_ready) return;
    // A copy, because ensureContent() and edit() replace m_vault and would leave a reference into
    // it dangling.
    std::optional<ProjectContent> source;
    for (const ProjectContent &candidate : std::as_const(m_vault.projects)) {
        if (candidate.id == contentID) {
            source = candidate;
            break;
        }
    }
    if (!source || source->catalogID == entry.id) return;
    // edit() ignores a project without a record, so the target has to exist first.
    ensureContent(entry);
    edit(entry.id, QStringLiteral("Reconnect Content"), undo, [&](ProjectContent &target) {
        for (const ProjectNote &note : std::as_const(source->notes)) {
            // Items already there by identifier are skipped: with notes 1 and 2 in the source and
            // 2 in the target only note 1 is added. Reconnecting a second time therefore adds
            // nothing.
            const bool present = std::any_of(target.notes.cbegin(), target.notes.cend(), [&](const ProjectNote &n) { return n.id == note.id; });
            if (!present) target.notes.push_back(note);
        }
        for (const ProjectTaskList &list : std::as_const(source->lists)) {
            const bool present = std::any_of(target.lists.cbegin(), target.lists.cend(), [&](const ProjectTaskList &l) { return l.id == list.id; });
            if (!present) target.lists.push_back(list);
        }
    });
}

QCoro::Task<> AppProjectContent::sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation) const
{
    if (m_timing.sleep) return m_timing.sleep(duration, std::move(cancellation));
    // The values are parameters and not captures because a coroutine copies its parameters into
    // its own frame. Captures would live in the temporary lambda, which is gone before the
    // coroutine resumes.
    return [](std::chrono::milliseconds wait, platform::Cancellation flag) -> QCoro::Task<> {
        co_await platform::sleepFor(wait, std::move(flag));
    }(duration, std::move(cancellation));
}

std::chrono::milliseconds AppProjectContent::now() const
{
    if (m_timing.now) return m_timing.now();
    // A steady clock, so setting the system time neither delays nor hurries a save.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void AppProjectContent::scheduleSave()
{
    // The earlier wait can be dropped without losing its change, because persist() takes the whole
    // vault as it is when the write starts.
    if (m_saveTask) m_saveTask->cancellation.cancel();
    assign(m_saving, true, &AppProjectContent::savingChanged);
    // The delay restarts with every change, but never past the longest wait of the oldest unsaved one:
    // someone typing without a pause is saved often enough that every key is on disk within half a second.
    const std::chrono::milliseconds at = now();
    if (!m_firstUnsaved) m_firstUnsaved = at;
    // If the delay were 200 ms and the longest wait 500 ms, changes at 0, 150, 300 and 450 ms
    // would be due at 200, 350, 500 and again 500 ms.
    const std::chrono::milliseconds due = std::min(at + m_timing.saveDelay, *m_firstUnsaved + m_timing.longestSaveWait);
    m_saveTask = launchOwnedTask(&AppProjectContent::delayedSaveBody, due);
}

void AppProjectContent::retrySave()
{
    // Writes the vault at its present revision; nothing happens while it is locked or read-only.
    if (m_ready && !m_readOnly) scheduleSave();
}

platform::ModelTask<> AppProjectContent::delayedSaveBody(std::chrono::milliseconds due, platform::Cancellation cancellation)
{
    bool slept = true;
    try {
        // The body starts a turn after the change: the wait is measured from the change.
        co_await sleep(std::max(due - now(), std::chrono::milliseconds(0)), cancellation);
    } catch (...) {
        // A wait that ends in an exception counts as cancelled, so this task writes nothing.
        slept = false;
    }
    // Cancelled only while asleep: a write under way finishes.
    if (!slept || cancellation.isCancelled()) co_return;
    // The result can be ignored here because persist() records a failure in m_issue itself.
    co_await persist();
}

// Writes the present vault and tells whether that worked; store errors become m_issue and are not
// thrown.
platform::ModelTask<bool> AppProjectContent::persist()
{
    ++m_persistCount;
    // Revision and vault are copied together before the first suspension, since edits can change
    // both while the write runs. Comparing m_revision with this number afterwards tells whether
    // anything newer exists.
    const qint64 written = m_revision;
    const ProjectContentVault writing = m_vault;
    // Changes from here on wait for a write of their own.
    m_firstUnsaved.reset();
    std::exception_ptr failure;
    try {
        co_await m_store.save(writing, written);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString reason = platform::errorDescription(failure);
        // A failure that repeats with every later save is logged when it first happens.
        if (m_loggedSaveFailure != reason) notesLog().error(QStringLiteral("Notes and tasks could not be saved: ") + reason);
        m_loggedSaveFailure = reason;
        // If revision 7 failed but 8 exists by now, the saving state and the issue are left to the
        // save of 8.
        if (m_revision == written) {
            assignIfChanged(m_saving, false, &AppProjectContent::savingChanged);
            assignIfChanged(m_issue, std::optional(reason), &AppProjectContent::issueChanged);
        }
        co_return false;
    }
    m_loggedSaveFailure.reset();
    // Writes can overlap, as when a flush starts while a delayed save is still writing. If
    // revision 5 finishes before 4, the late 4 must not put older content into m_savedVault or
    // lower the saved revision.
    if (written >= m_savedRevision) assignIfChanged(m_savedVault, writing, &AppProjectContent::savedVaultChanged);
    m_savedRevision = std::max(m_savedRevision, written);
    // A change made during the write has scheduled its own save, which decides both.
    if (m_revision == written) {
        assignIfChanged(m_saving, false, &AppProjectContent::savingChanged);
        assignIfChanged(m_issue, std::optional<QString>(), &AppProjectContent::issueChanged);
    }
    co_return true;
}

// Waits for the load but does not throw when it fails; the outcome shows in the ready state, the
// issue and the kept load failure.
platform::ModelTask<> AppProjectContent::load(std::optional<QString> recoveryKey)
{
    const auto task = launchOwnedTask(&AppProjectContent::loadBody, recoveryKey);
    if (task) co_await platform::awaitFuture(task->finished);
}

platform::ModelTask<> AppProjectContent::loadBody(std::optional<QString> recoveryKey, platform::Cancellation)
{
    // Nothing suspends between this test and setting m_loading, so of several loads launched
    // together only the first goes on. An open vault is never loaded again, which would discard
    // its unsaved edits.
    if (m_loading || m_ready) co_return;
    assign(m_loading, true, &AppProjectContent::loadingChanged);
    std::optional<ProjectContentVault> opened;
    std::exception_ptr failure;
    try {
        opened = co_await m_store.load(recoveryKey);
    } catch (...) {
        failure = std::current_exception();
    }
    m_loadFailure.reset();
    m_damaged = false;
    if (opened) {
        // A folder the store found it cannot write (the lock file cannot be made there) opened read-only.
        std::optional<QString> refusal;
        // If the store cannot answer, the vault still opens and no reason is taken from it.
        try {
            refusal = co_await m_store.writeRefusal();
        } catch (...) {
        }
        // A reason given earlier through setReadOnly() is kept.
        if (refusal && !m_readOnly) assign(m_readOnly, refusal, &AppProjectContent::readOnlyChanged);
        // The content is in place before readyChanged, so whoever reacts to that signal finds the
        // loaded vault.
        assignIfChanged(m_vault, std::move(*opened), &AppProjectContent::vaultChanged);
        // Copied from m_vault because the loaded value has just been moved out of its optional.
        assignIfChanged(m_savedVault, m_vault, &AppProjectContent::savedVaultChanged);
        assignIfChanged(m_ready, true, &AppProjectContent::readyChanged);
        assignIfChanged(m_issue, std::optional<QString>(), &AppProjectContent::issueChanged);
        qsizetype notes = 0;
        for (const ProjectContent &project : m_vault.projects) notes += project.notes.size();
        notesLog().info(QStringLiteral("Notes and tasks are open: %1 notes of %2 projects").arg(notes).arg(m_vault.projects.size()));
        if (m_readOnly) notesLog().notice(readOnlyText());
    } else {
        const QString reason = platform::errorDescription(failure);
        notesLog().error(QStringLiteral("Notes and tasks could not be opened: ") + reason);
        try {
            // Thrown again only to get at its type: any other kind of error leaves m_loadFailure
            // empty and m_damaged false.
            std::rethrow_exception(failure);
        } catch (const ContentVaultError &error) {
            m_loadFailure = error;
            // A recovery key that does not open the box is the wrong key; the key kept for it, a damaged box.
            m_damaged = error.kind() == ContentVaultError::Kind::invalidData || (error.kind() == ContentVaultError::Kind::wrongKey && !recoveryKey);
        } catch (...) {
        }
        assignIfChanged(m_issue, std::optional(reason), &AppProjectContent::issueChanged);
        if (keyringUnavailable() && !noKeyringService()) watchKeyring();
    }
    // Cleared last on both paths, so a flush polling this flag finds the outcome of the load
    // settled.
    assignIfChanged(m_loading, false, &AppProjectContent::loadingChanged);
}

void AppProjectContent::watchKeyring()
{
    platform::KeyringWatch *watch = platform::KeyringWatch::instance();
    // Without a watch there is no automatic retry.
    if (!watch) return;
    // Looked at on a schedule too, for an unlock that says nothing.
    watch->waitForUnlock(this, [this] { return !m_ready && keyringUnavailable() && !noKeyringService(); });
    // The wait is requested after each such failure, but the signal is connected once; further
    // connections would run the slot several times for one unlock.
    if (m_watchingKeyring) return;
    m_watchingKeyring = true;
    // Opened again once the keyring is unlocked, however that happens; Try Again does the same at once.
    connect(watch, &platform::KeyringWatch::unlocked, this, [this] {
        // The connection outlasts the failure that made it, so the slot checks again that the
        // vault is still closed for this reason. Without a recovery key the load uses the kept
        // one.
        if (!m_ready && !m_loading && keyringUnavailable() && !noKeyringService()) launchOwnedTask(&AppProjectContent::loadBody, std::optional<QString>());
    });
}

platform::ModelTask<bool> AppProjectContent::save()
{
    // Comes before the flush is launched, so edits made by directly connected slots are part of
    // it.
    Q_EMIT aboutToSave();
    const auto outcome = std::make_shared<Outcome>();
    // Quitting awaits this flush before it shuts the model down; it is never cancelled.
    const auto task = launchOwnedTask(false, [this, outcome](platform::Cancellation cancellation) { return flushBody(outcome, cancellation); });
    // If no task could be launched, the answer is whether anything is left unsaved; a vault that
    // is not open has nothing to save.
    if (!task) co_return m_savedRevision >= m_revision || !m_ready;
    co_await platform::awaitFuture(task->finished);
    co_return bool(outcome->saved);
}

// Waits for a load or restore to end, takes over from the delayed save and writes until nothing is
// unsaved or a write fails.
platform::ModelTask<> AppProjectContent::flushBody(std::shared_ptr<Outcome> outcome, platform::Cancellation)
{
    while (m_loading) {
        try {
            co_await sleep(m_timing.loadingPoll, platform::Cancellation());
        } catch (...) {
            // A cancelled wait only means looking again.
        }
    }
    if (m_saveTask) {
        // This ends only a wait. A write already under way goes on beside the one below, which the
        // revision checks in persist() allow for.
        m_saveTask->cancellation.cancel();
        m_saveTask.reset();
    }
    if (!m_ready || m_savedRevision >= m_revision) co_return;
    // An edit during the write of revision 5 makes 6, so 5 is saved but still behind and another
    // write follows. A failure ends the loop, which would otherwise repeat for as long as the disk
    // refuses.
    bool saved = co_await persist();
    while (saved && m_savedRevision < m_revision) saved = co_await persist();
    outcome->saved = saved;
}

platform::ModelTask<QByteArray> AppProjectContent::exportBackup()
{
    const auto outcome = std::make_shared<Outcome>();
    const auto task = launchOwnedTask(&AppProjectContent::passThroughBody, int(PassThrough::exportBackup), outcome);
    // Without a task no result will ever arrive, so the caller gets an error instead of empty
    // bytes.
    if (!task) throw ContentVaultError::notLoaded();
    co_await platform::awaitFuture(task->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return QByteArray(outcome->bytes);
}

platform::ModelTask<QString> AppProjectContent::recoveryKey()
{
    const auto outcome = std::make_shared<Outcome>();
    const auto task = launchOwnedTask(&AppProjectContent::passThroughBody, int(PassThrough::recoveryKey), outcome);
    if (!task) throw ContentVaultError::notLoaded();
    co_await platform::awaitFuture(task->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return QString(outcome->text);
}

// Like the other two pass-through operations this does not test m_ready; the store decides whether
// it can answer, and its error reaches the caller.
platform::ModelTask<QByteArray> AppProjectContent::previousBackup()
{
    const auto outcome = std::make_shared<Outcome>();
    const auto task = launchOwnedTask(&AppProjectContent::passThroughBody, int(PassThrough::previousBackup), outcome);
    if (!task) throw ContentVaultError::notLoaded();
    co_await platform::awaitFuture(task->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
    co_return QByteArray(outcome->bytes);
}

platform::ModelTask<> AppProjectContent::passThroughBody(int operation, std::shared_ptr<Outcome> outcome, platform::Cancellation)
{
    try {
        switch (PassThrough(operation)) {
        // The store is handed the vault as shown, with edits that are not saved yet.
        case PassThrough::exportBackup: outcome->bytes = co_await m_store.exportBackup(m_vault); break;
        case PassThrough::recoveryKey: outcome->text = co_await m_store.recoveryKey(); break;
        case PassThrough::previousBackup: outcome->bytes = co_await m_store.previousBackup(); break;
        }
    } catch (...) {
        outcome->error = std::current_exception();
    }
}

platform::ModelTask<> AppProjectContent::restore(QByteArray backup, QString recoveryKey)
{
    // Refused at once here, and tested again in the body, which starts later. A vault that is not
    // open is no obstacle.
    if (m_loading) throw ContentVaultError::notLoaded();
    const auto outcome = std::make_shared<Outcome>();
    const auto task = launchOwnedTask(&AppProjectContent::restoreBody, backup, recoveryKey, outcome);
    if (!task) throw ContentVaultError::notLoaded();
    co_await platform::awaitFuture(task->finished);
    if (outcome->error) std::rethrow_exception(outcome->error);
}

platform::ModelTask<> AppProjectContent::restoreBody(QByteArray backup, QString recoveryKey, std::shared_ptr<Outcome> outcome,
                                                     platform::Cancellation)
{
    // Another restore or a load began after this one was asked for.
    if (m_loading) {
        outcome->error = std::make_exception_ptr(ContentVaultError::notLoaded());
        co_return;
    }
    // From here on edits, loads and other restores are turned away, so no edit can raise the
    // revision while the backup is read.
    assign(m_loading, true, &AppProjectContent::loadingChanged);
    if (m_saveTask) {
        // The handle is copied because the member is cleared before the wait. A save still asleep
        // ends unwritten, while one already writing is allowed to finish before the backup goes to
        // the store.
        const platform::OwnedTasks::Handle pending = *m_saveTask;
        m_saveTask.reset();
        pending.cancellation.cancel();
        co_await platform::awaitFuture(pending.finished);
    }
    // One above the latest revision: at 7 the restored vault becomes 8. Both counters then get 8,
    // so nothing counts as unsaved.
    const qint64 restored = m_revision + 1;
    std::optional<ProjectContentVault> vault;
    try {
        vault = co_await m_store.restore(backup, recoveryKey, restored);
    } catch (...) {
        // The vault on screen stays as it was, and the restore reports the error to its caller.
        outcome->error = std::current_exception();
    }
    if (vault) {
        assignIfChanged(m_vault, std::move(*vault), &AppProjectContent::vaultChanged);
        assignIfChanged(m_savedVault, m_vault, &AppProjectContent::savedVaultChanged);
        m_revision = restored;
        m_savedRevision = restored;
        // The cancelled save may not have reached persist(), which normally clears this. An old
        // time left here would make the next edit due at once instead of after the delay.
        m_firstUnsaved.reset();
        // Also opens a vault that could not be loaded before.
        assignIfChanged(m_ready, true, &AppProjectContent::readyChanged);
        assignIfChanged(m_issue, std::optional<QString>(), &AppProjectContent::issueChanged);
        assignIfChanged(m_saving, false, &AppProjectContent::savingChanged);
    } else if (m_ready && m_savedRevision < m_revision) {
        scheduleSave(); // the save this restore cancelled
    }
    assignIfChanged(m_loading, false, &AppProjectContent::loadingChanged);
}

// Merges shared values into the entry's project. True means the local content now agrees with the
// merge, even if nothing had to change; false means it was not applied.
bool AppProjectContent::applySharedChanges(const WorkspaceSyncValues &values, const WorkspaceSyncKeys &knownKeys, const QUuid &sharedProject,
                                           const CatalogEntry &entry)
{
    // This can add or rename the record and schedule a save by itself, even if the merge below is
    // then refused.
    ensureContent(entry);
    if (!m_ready || m_loading || m_readOnly) return false;
    const qsizetype index = indexOf(entry.id);
    if (index < 0) return false;
    ProjectContent merged = mergeSharedContent(m_vault.projects.at(index), values, knownKeys, sharedProject);
    if (merged == m_vault.projects.at(index)) return true;
    merged.modified = ContentDate::now();
    ProjectContentVault changed = m_vault;
    changed.projects[index] = std::move(merged);
    try {
        changed.validate();
    } catch (const ContentVaultError &) {
        // Stored, it would fail every later save and keep the application from quitting.
        notesLog().warning(QStringLiteral("Shared changes would make the notes of a project invalid; the local notes were kept."));
        return false;
    }
    accept(std::move(changed));
    return true;
}

// Shows the given content without storing it: the revision does not move, no save is scheduled and
// m_savedVault keeps its value. It also marks the model ready and clears the issue, without any
// load.
void AppProjectContent::mirror(const ProjectContent &content)
{
    ProjectContentVault changed = m_vault;
    const qsizetype index = indexOf(content.catalogID);
    if (index >= 0) changed.projects[index] = content;
    else changed.projects.push_back(content);
    assign(m_vault, std::move(changed), &AppProjectContent::vaultChanged);
    assign(m_ready, true, &AppProjectContent::readyChanged);
    assign(m_issue, std::optional<QString>(), &AppProjectContent::issueChanged);
}

// Puts a whole project in place and gives back the reason for a refusal, or nothing on success.
// Unlike edit() it makes no undo step and keeps the modification date the content came with.
std::optional<QString> AppProjectContent::replaceContent(const ProjectContent &content)
{
    if (!m_ready || m_loading) return QString::fromUtf8(notOpenText);
    if (m_readOnly) return readOnlyText();
    ProjectContentVault changed = m_vault;
    const qsizetype index = indexOf(content.catalogID);
    if (index >= 0) {
        // Identical content counts as success and causes no write.
        if (changed.projects.at(index) == content) return std::nullopt;
        changed.projects[index] = content;
    } else {
        changed.projects.push_back(content);
    }
    try {
        // The whole changed copy is checked before accept(), so a refused content leaves the vault
        // and its revision as they were.
        changed.validate();
    } catch (const ContentVaultError &) {
        return QString::fromUtf8(invalidEditText);
    }
    accept(std::move(changed));
    return std::nullopt;
}

} // namespace orvane
