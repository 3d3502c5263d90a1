// The notes model over the real sealed store: loading, the delayed save on a clock the test moves,
// flushes, failures shown in its status, backups and restores.
#include "ContentModelFixture.h"

#include "Platform/FileOperations.h"

#include <QtTest/QSignalSpy>

using namespace orvane;
using namespace content_testing;
using namespace std::chrono_literals;
using testing_support::spinUntil;
using testing_support::waitFor;

namespace {

// Adds nothing to the base fixture but the suite name. The tests take their clock, key store and
// models from it; unless a test asks for the real waits, time moves only when it calls
// m_clock.advance.
class AppProjectContentTest : public ContentModelTest {};

// What the model gets when nothing is injected: the production waits on the real clock.
TEST_F(AppProjectContentTest, WithNothingInjectedItWaitsAQuarterSecondAndPollsEveryHundredthOnTheRealClock)
{
    // Default timing replaces the test clock here, so the save below takes real time. The second
    // model is used just to read its timing and never loads, which is why both may name the same
    // root.
    AppProjectContent &model = makeModel(AppProjectContentTiming());
    AppProjectContent plain(QUrl::fromLocalFile(root()), ContentKeyStore::inMemory());
    EXPECT_EQ(plain.timing().saveDelay, 250ms);
    EXPECT_EQ(plain.timing().loadingPoll, 10ms);
    EXPECT_FALSE(plain.timing().sleep) << "the platform's sleep";
    EXPECT_FALSE(QFileInfo::exists(root())) << "making the model touches no file";

    waitFor(model.load());
    const QUuid project = QUuid::createUuid();
    model.ensureContent(entryFor(project));
    // The status changes as soon as the content is added, long before the write starts.
    EXPECT_EQ(model.statusText(), QStringLiteral("Saving\u2026"));
    ASSERT_TRUE(spinUntil([&] { return !model.saving(); })) << "the real sleep ends and the save runs";
    EXPECT_EQ(model.persistCount(), 1);
    EXPECT_EQ(vaultOnDisk().projects.at(0).catalogID, project);
    waitFor(plain.shutdown());
}

// Follows one model from locked to open: before the load, edits are dropped without an error, and
// after it the root holds a vault that can be read back.
TEST_F(AppProjectContentTest, ANewModelIsLockedAndOpensAnEmptyRootAsAnEmptyEncryptedVault)
{
    AppProjectContent &model = makeModel();
    EXPECT_EQ(model.statusText(), QStringLiteral("Locked"));
    EXPECT_FALSE(model.ready());
    EXPECT_TRUE(waitFor(model.save())) << "a locked model has nothing to save";
    // Neither call may queue its change for later. If one did, it would show up in the vault after
    // the load below, which is expected to be empty.
    model.edit(QUuid::createUuid(), std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("x"); });
    model.ensureContent(entryFor(QUuid::createUuid()));
    EXPECT_EQ(model.vault(), ProjectContentVault()) << "nothing changes while locked";

    QSignalSpy ready(&model, &AppProjectContent::readyChanged);
    waitFor(model.load());
    EXPECT_EQ(ready.count(), 1);
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(model.statusText(), QStringLiteral("Saved \u00b7 Encrypted"));
    EXPECT_EQ(model.vault(), ProjectContentVault());
    // The load itself writes the empty vault to disk, yet persistCount is still 0 further down: it
    // does not count the file made by opening.
    EXPECT_EQ(vaultOnDisk(), ProjectContentVault());
    EXPECT_TRUE(waitFor(model.save()));
    EXPECT_EQ(model.persistCount(), 0) << "nothing unsaved: nothing written";
}

TEST_F(AppProjectContentTest, TwoLoadsStartedTogetherOpenTheStoreOnce)
{
    AppProjectContent &model = makeModel();
    QSignalSpy loading(&model, &AppProjectContent::loadingChanged);
    // Both tasks are started before either is waited for, so the second call meets a load that is
    // still running and has to join it.
    platform::ModelTask<> first = model.load();
    platform::ModelTask<> second = model.load();
    waitFor(std::move(first));
    waitFor(std::move(second));
    EXPECT_TRUE(model.ready());
    EXPECT_EQ(*m_keys.writes, 1) << "one vault made";
    EXPECT_EQ(*m_keys.reads, 0) << "and not opened again";
    // Loading goes on once and off once. Two separate loads would have given four signals.
    EXPECT_EQ(loading.count(), 2);
    waitFor(model.load());
    EXPECT_EQ(*m_keys.reads, 0) << "once open, a load does nothing";
}

TEST_F(AppProjectContentTest, ABurstOfTenEditsIsWrittenOnceAQuarterSecondAfterTheLast)
{
    const QUuid project = QUuid::createUuid();
    // The opened model already holds the project and has saved it at revision 1, so the checks
    // below compare with the count and the file as they are now.
    AppProjectContent &model = openModel(project);
    const qint64 written = model.persistCount();
    const QByteArray before = fileBytes(vaultPath());
    const QString typed = QStringLiteral("0123456789");
    QStringList statuses;
    for (int i = 0; i < typed.size(); ++i) {
        model.edit(project, std::nullopt, nullptr, [&](ProjectContent &c) { c.name = typed.left(i + 1); });
        statuses << model.statusText();
        // The clock may move only when the delayed save is asleep on it. A sleep that began after
        // the advance would count from the later time and end 20 ms too late.
        saveAsleep(model);
        // There is no advance after the last edit, so the 249 ms below are counted from exactly
        // that edit. It falls at 180 ms, which puts the write at 430 ms, still under the
        // half-second limit.
        if (i + 1 < typed.size()) m_clock.advance(20ms);
    }
    EXPECT_EQ(statuses, QStringList(10, QStringLiteral("Saving\u2026")));
    EXPECT_EQ(model.revision(), 1 + 10);
    m_clock.advance(249ms);
    // Several turns of the event loop give a write that started too early the chance to show
    // itself; checking at once could miss it.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(model.persistCount(), written) << "not before a quarter second after the last edit";
    EXPECT_TRUE(model.saving());
    EXPECT_EQ(fileBytes(vaultPath()), before);

    m_clock.advance(1ms);
    ASSERT_TRUE(spinUntil([&] { return !model.saving(); }));
    EXPECT_EQ(model.persistCount(), written + 1) << "one write for the ten edits";
    EXPECT_EQ(model.savedRevision(), model.revision());
    EXPECT_EQ(model.statusText(), QStringLiteral("Saved \u00b7 Encrypted"));
    EXPECT_EQ(vaultOnDisk().projects.at(0).name, typed);
    // A save keeps the vault it replaces as the previous file, byte for byte.
    EXPECT_EQ(fileBytes(root() + QStringLiteral("/project-content/previous.orvanecontent")), before);
}

// Edits that keep coming restart the quarter-second delay each time; the oldest unsaved one still waits
// no longer than the longest wait (here half a second), so steady typing is written while it goes on. The
// model's own longest wait leaves time within half a second for the write itself.
TEST_F(AppProjectContentTest, EditsThatKeepComingAreWrittenAtTheLatestHalfASecondAfterTheFirstUnsavedOne)
{
    EXPECT_LE(AppProjectContentTiming().longestSaveWait, 350ms) << "a change is on disk within half a second";
    struct Case {
        int gap;   // ms between edits
        int edits;
        QList<int> writes; // ms after the first edit at which a write starts
    };
    // The write falls at the earlier of two times: 250 ms after the last edit or 500 ms after the
    // first unsaved one. With 38 edits 80 ms apart the first write is at 500; the next edit, at
    // 560, sets the limit 1060, and so on up to 2740. The edit at 2800 would allow 3300, but the
    // last edit at 2960 plus 250 gives 3210.
    const QList<Case> cases = {
        {20, 10, {430}},                      // a burst: a quarter second after its last edit
        {100, 4, {500}},                      // a longer burst: half a second after its first
        {100, 10, {500, 1000}},               // edits at 500 and after wait for the next half second
        {80, 38, {500, 1060, 1620, 2180, 2740, 3210}}, // three seconds of typing at 80 ms a key
        {300, 3, {250, 550, 850}},            // pauses longer than the delay: each edit waits a quarter second
    };
    for (const Case &row : cases) {
        const QUuid project = QUuid::createUuid();
        AppProjectContent &model = openModel(project);
        const std::chrono::milliseconds start = m_clock.now();
        const qint64 before = model.persistCount();
        QList<int> writes;
        std::optional<std::chrono::milliseconds> firstUnsaved;
        // Running 600 ms past the last edit covers the longest wait of 500 ms, so the final write
        // falls inside the loop and an extra one would be seen.
        const int end = (row.edits - 1) * row.gap + 600;
        // Steps of 10 ms hit each edit and each deadline exactly, because the gaps in the table
        // and both delays are multiples of ten.
        for (int at = 0; at <= end; at += 10) {
            if (at > 0) {
                // A sleep that ends now starts its write on a later turn: wait for that start.
                const std::optional<std::chrono::milliseconds> deadline = m_clock.latestDeadline();
                // The deadline is read before this advance, since a sleep that ends here is no
                // longer there to ask about afterwards.
                m_clock.advance(10ms);
                if (deadline && *deadline <= m_clock.now())
                    ASSERT_TRUE(spinUntil([&] { return model.persistCount() > before + writes.size(); })) << row.gap << " ms, at " << at;
            }
            // Writes are looked for before the edit of the same instant is made. With edits 100 ms
            // apart, the one at 500 therefore belongs to the next write and starts a new half
            // second, which ends at 1000.
            if (model.persistCount() > before + writes.size()) {
                writes << at;
                firstUnsaved.reset();
            }
            // Skips the steps that fall between edits and those after the last one. For four edits
            // 100 ms apart, the step at 400 gives index 4 and is passed over.
            if (at % row.gap != 0 || at / row.gap >= row.edits) continue;
            const int index = at / row.gap;
            model.edit(project, std::nullopt, nullptr, [&](ProjectContent &c) { c.name = QString::number(index); });
            if (!firstUnsaved) firstUnsaved = m_clock.now();
            // For the edit at 300 in the case of four edits 100 ms apart, this is the smaller of
            // 550 and 500, so the limit from the first edit wins.
            const std::chrono::milliseconds due = std::min(m_clock.now() + 250ms, *firstUnsaved + 500ms);
            // The cancelled sleep ends, and the new one begins, on later turns.
            ASSERT_TRUE(spinUntil([&] { return m_clock.sleeping() == 1 && m_clock.latestDeadline() == due; })) << row.gap << " ms, edit " << index;
        }
        EXPECT_EQ(writes, row.writes) << row.gap << " ms apart, " << row.edits << " edits";
        ASSERT_TRUE(spinUntil([&] { return !model.saving(); }));
        EXPECT_EQ(vaultOnDisk().projects.at(0).name, QString::number(row.edits - 1));
        EXPECT_EQ(model.savedRevision(), model.revision());
        // Nothing but the loop moved the clock, so the times recorded above are true distances
        // from the first edit.
        EXPECT_EQ(m_clock.now() - start, std::chrono::milliseconds(end));
        // The model has to finish with its files before it is destroyed and its folder removed.
        // The next case then starts with a new vault in an empty root.
        testing_support::waitFor(model.shutdown());
        m_models.clear();
        QDir(root()).removeRecursively();
    }
}

// Separates three outcomes of an edit: no change at all, a change that cannot be undone, and a
// change with an undo step.
TEST_F(AppProjectContentTest, AnEditThatChangesNothingIsNoStepAndOnlyNamedEditsWithAStackAreUndoable)
{
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(project);
    QUndoStack undo;
    const qint64 revision = model.revision();
    const qint64 written = model.persistCount();
    QSignalSpy vault(&model, &AppProjectContent::vaultChanged);
    // The three calls change nothing for different reasons: the same value is assigned, the list
    // id is unknown, the project id is unknown. None may raise the revision, even though a name
    // and a stack are given.
    model.edit(project, QStringLiteral("Rename"), &undo, [](ProjectContent &c) { c.name = c.name; });
    model.editList(QUuid::createUuid(), project, QStringLiteral("Add Task"), &undo, [](ProjectTaskList &l) { l.addTask(QString(), std::nullopt); });
    model.edit(QUuid::createUuid(), QStringLiteral("Rename"), &undo, [](ProjectContent &c) { c.name = QStringLiteral("other"); });
    EXPECT_EQ(model.revision(), revision);
    EXPECT_EQ(undo.count(), 0);
    EXPECT_FALSE(model.saving());
    EXPECT_EQ(vault.count(), 0);
    // A second is longer than any save delay, so a save scheduled by mistake would have run by
    // now.
    m_clock.advance(1s);
    EXPECT_EQ(model.persistCount(), written);

    // This edit has a stack but no name, and the next has a name but no stack. Both change the
    // content and raise the revision, yet neither can be undone.
    model.edit(project, std::nullopt, &undo, [](ProjectContent &c) { c.lastTab = QStringLiteral("Notes"); });
    model.edit(project, QStringLiteral("Show Tasks"), nullptr, [](ProjectContent &c) { c.lastTab = QStringLiteral("Tasks"); });
    EXPECT_EQ(undo.count(), 0) << "no step without a name or without a stack";
    EXPECT_EQ(model.revision(), revision + 2);
    const ContentDate stamped = model.content(project)->modified;
    model.edit(project, QStringLiteral("Show Notes"), &undo, [](ProjectContent &c) { c.lastTab = QStringLiteral("Notes"); });
    EXPECT_EQ(undo.count(), 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Show Notes"));
    // Equal times are allowed, since two edits may fall within the same tick of the clock.
    EXPECT_GE(model.content(project)->modified, stamped);
    settle(model);
    EXPECT_EQ(vaultOnDisk().projects.at(0).lastTab, QStringLiteral("Notes"));
    // Undo returns to the tab held just before the named edit, which the edit without a stack had
    // set, and not to an older state.
    undo.undo();
    EXPECT_EQ(model.content(project)->lastTab, QStringLiteral("Tasks"));
}

// A vault that changed on disk must not be overwritten. The model keeps its edit in memory,
// reports the failure and goes on refusing to save.
TEST_F(AppProjectContentTest, AVaultReplacedOutsideLeavesTheEditInMemoryNotSavedAndTheFlushFalse)
{
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(project);
    // Another copy of the application writes the vault.
    EncryptedContentStore other(root(), m_keys.store);
    waitFor(other.load());
    // The second store has the same root and keys, so its write succeeds, and the file is no
    // longer the one the model last saw.
    waitFor(other.save(ProjectContentVault(), 1));
    const QByteArray outside = fileBytes(vaultPath());
    const QByteArray previous = fileBytes(root() + QStringLiteral("/project-content/previous.orvanecontent"));

    // The log is collected from here on, so the exact comparison below covers just this failure
    // and its repeats.
    const NotesErrorLog log;
    model.edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("kept"); });
    settle(model);
    EXPECT_EQ(model.issue(), QStringLiteral("The content file changed outside this window. Pending edits are retained. Export a backup before reopening Orvane."));
    EXPECT_EQ(model.statusText(), QStringLiteral("Not saved"));
    EXPECT_TRUE(model.unsavedIssue());
    EXPECT_EQ(model.content(project)->name, QStringLiteral("kept"));
    EXPECT_LT(model.savedRevision(), model.revision());
    EXPECT_FALSE(waitFor(model.save()));
    // Asking again does not get round the refusal, because the file on disk is still not the one
    // this model knows.
    model.retrySave();
    settle(model);
    EXPECT_EQ(model.statusText(), QStringLiteral("Not saved")) << "until reopened";
    EXPECT_EQ(log.lines(), QStringList({"Notes and tasks could not be saved: The content file changed outside this window. Pending edits are "
                                        "retained. Export a backup before reopening Orvane."}))
        << "logged once, with its reason, however often it repeats";
    // A refused save leaves both files alone. Had it already moved the vault to the previous file,
    // the older backup would be lost without a new vault to show for it.
    EXPECT_EQ(fileBytes(vaultPath()), outside);
    EXPECT_EQ(fileBytes(root() + QStringLiteral("/project-content/previous.orvanecontent")), previous);
}

// A flush promises that what is in memory when it returns is on disk, so it has to write again if
// an edit arrives during its write.
TEST_F(AppProjectContentTest, AChangeMadeDuringTheWriteIsWrittenBeforeTheFlushReturns)
{
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(project);
    model.edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("first"); });
    const qint64 written = model.persistCount();
    // The store waits for the lock while this test holds it, so the write is under way until released.
    platform::FileLock held = platform::FileLock::lock(root() + QStringLiteral("/project-content/.lock"));
    // The test clock never moves here, so this write does not wait for the delay: a flush starts
    // it directly.
    platform::ModelTask<bool> flushed = model.save();
    // The count goes up when a write starts. The lock is still held at this point, so the write
    // cannot have finished.
    ASSERT_TRUE(spinUntil([&] { return model.persistCount() == written + 1; }));
    // This edit comes too late for the write under way, which carries the first name, and it
    // raises the revision above the one being saved.
    model.edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("during"); });
    EXPECT_FALSE(flushed.isReady());
    held.unlock();
    EXPECT_TRUE(waitFor(std::move(flushed)));
    // Two writes, one for each name. The flush becomes ready after the second, when the saved
    // revision has caught up.
    EXPECT_EQ(model.persistCount(), written + 2);
    EXPECT_EQ(model.savedRevision(), model.revision());
    EXPECT_EQ(vaultOnDisk().projects.at(0).name, QStringLiteral("during"));
}

TEST_F(AppProjectContentTest, ARestoreWhileOneRunsFailsAndOneThatSucceedsOpensEvenALockedModel)
{
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(project);
    model.edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("backed up"); });
    // The backup holds the name just typed although the clock has not moved and the delayed save
    // has not come due.
    const QByteArray backup = waitFor(model.exportBackup());
    const QString key = waitFor(model.recoveryKey());
    // This edit is newer than the backup and still waits for its delayed save. The restore must
    // drop both, or the old text would be written over the restored vault.
    model.edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.name = QStringLiteral("changed since"); });

    // Holding the store's lock keeps the first restore unfinished, so the second one is sure to
    // meet it.
    platform::FileLock held = platform::FileLock::lock(root() + QStringLiteral("/project-content/.lock"));
    platform::ModelTask<> first = model.restore(backup, key);
    ASSERT_TRUE(spinUntil([&] { return model.loading(); }));
    // Caught by hand because the text matters as well as the type; a restore that returns normally
    // is recorded as a failure.
    try {
        waitFor(model.restore(backup, key));
        ADD_FAILURE() << "a second restore ran";
    } catch (const ContentVaultError &error) {
        EXPECT_EQ(error.userText(), QStringLiteral("Notes and Tasks are not unlocked."));
    }
    // The lock must be released before the first restore is waited for, or that wait could not
    // end.
    held.unlock();
    waitFor(std::move(first));
    EXPECT_FALSE(model.loading());
    EXPECT_EQ(model.content(project)->name, QStringLiteral("backed up"));
    EXPECT_EQ(model.savedRevision(), model.revision());
    EXPECT_EQ(model.statusText(), QStringLiteral("Saved \u00b7 Encrypted"));
    EXPECT_EQ(model.persistCount(), 1) << "the cancelled delayed save never wrote";

    // Another machine's folder, never opened: the restore unlocks it.
    AppProjectContent locked(QUrl::fromLocalFile(root() + QStringLiteral("-elsewhere")), ContentKeyStore::inMemory(), m_clock.timing());
    // A well-formed key that does not belong to the backup is refused and leaves the model locked,
    // so the attempt with the right key starts from the same state.
    EXPECT_THROW(waitFor(locked.restore(backup, recoveryKeyText(makeContentKey()))), ContentVaultError);
    EXPECT_FALSE(locked.ready());
    waitFor(locked.restore(backup, key));
    EXPECT_TRUE(locked.ready());
    EXPECT_EQ(locked.content(project)->name, QStringLiteral("backed up"));
    EXPECT_EQ(locked.savedRevision(), locked.revision());
    waitFor(locked.shutdown());
}

TEST_F(AppProjectContentTest, WithoutItsKeyTheLoadSaysSoAndTheRecoveryKeyOpensIt)
{
    QString key;
    {
        // This model's key lives in a key store of its own that is gone at the end of the block.
        // The sealed files stay in the root, and the fixture's key store, used by the next model,
        // has never held the key.
        AppProjectContent first(QUrl::fromLocalFile(root()), ContentKeyStore::inMemory(), m_clock.timing());
        waitFor(first.load());
        key = waitFor(first.recoveryKey());
        waitFor(first.shutdown());
    }
    AppProjectContent &model = makeModel();
    const NotesErrorLog log;
    // A load that fails does not throw. It ends normally and leaves the reason in the issue, so a
    // caller has to look at ready or issue to know the result.
    waitFor(model.load());
    EXPECT_FALSE(model.ready());
    EXPECT_EQ(model.issue(), QStringLiteral("The encryption key is unavailable on this computer. Enter the recovery key to unlock Notes and Tasks."));
    EXPECT_EQ(log.lines(), QStringList({"Notes and tasks could not be opened: The encryption key is unavailable on this computer. Enter the "
                                        "recovery key to unlock Notes and Tasks."}));
    EXPECT_EQ(model.statusText(), QStringLiteral("Locked")) << "nothing was edited, so nothing is unsaved";
    EXPECT_FALSE(model.unsavedIssue());
    EXPECT_THROW(waitFor(model.exportBackup()), ContentVaultError);
    // A wrong recovery key gives a different message from a missing one, and the model stays able
    // to try again.
    waitFor(model.load(recoveryKeyText(makeContentKey())));
    EXPECT_EQ(model.issue(), QStringLiteral("The recovery key does not unlock this file, or the file is damaged."));
    waitFor(model.load(key));
    EXPECT_TRUE(model.ready());
    // A successful load clears the issue left by the two failed ones.
    EXPECT_EQ(model.issue(), std::nullopt);
    EXPECT_EQ(model.statusText(), QStringLiteral("Saved \u00b7 Encrypted"));
}

// Calling ensureContent again for a known project is harmless: it writes when the entry differs
// and otherwise leaves the revision alone.
TEST_F(AppProjectContentTest, EnsuringContentRenamesOnlyWhatChangedAndBackupsPassThrough)
{
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(project);
    EXPECT_EQ(model.content(project)->name, QStringLiteral("App"));
    EXPECT_EQ(model.content(project)->path, QStringLiteral("/work/App/App.xcodeproj"));
    const qint64 revision = model.revision();
    model.ensureContent(entryFor(project));
    EXPECT_EQ(model.revision(), revision) << "unchanged: no write";
    const ContentDate modified = model.content(project)->modified;
    // The same project id with a new path updates the existing content. The name follows the file
    // name without its extension, so Renamed.xcworkspace becomes Renamed.
    model.ensureContent(entryFor(project, QStringLiteral("/work/App/Renamed.xcworkspace")));
    EXPECT_EQ(model.content(project)->name, QStringLiteral("Renamed"));
    EXPECT_EQ(model.content(project)->path, QStringLiteral("/work/App/Renamed.xcworkspace"));
    EXPECT_GE(model.content(project)->modified, modified);
    EXPECT_EQ(model.revision(), revision + 1);
    // Lets the delayed save run first, so the previous file read below is the one left by the
    // rename.
    settle(model);
    EXPECT_EQ(model.content(std::nullopt), std::nullopt);

    const QByteArray previous = waitFor(model.previousBackup());
    EXPECT_EQ(previous, fileBytes(root() + QStringLiteral("/project-content/previous.orvanecontent")));
    const QByteArray exported = waitFor(model.exportBackup());
    // The exported bytes are opened with nothing but the recovery key and must give exactly the
    // vault in memory, which shows that a backup can be used without this computer's key store.
    EXPECT_EQ(SealedEnvelope::read(exported).openVault(keyFromRecoveryKey(waitFor(model.recoveryKey()))), model.vault());
}

// Items are matched by id and not by their text, and the undo step covers the items that were
// added, not the whole content.
TEST_F(AppProjectContentTest, ReconnectingCopiesOnlyTheMissingItemsAndOneUndoTakesExactlyThoseAway)
{
    const QUuid removed = QUuid::createUuid();
    const QUuid project = QUuid::createUuid();
    AppProjectContent &model = openModel(removed);
    const ProjectNote shared = ProjectNote::make(QStringLiteral("Both"));
    const ProjectNote only = ProjectNote::make(QStringLiteral("Only in the removed project"));
    const ProjectTaskList list = ProjectTaskList::make(QStringLiteral("Plan"));
    model.edit(removed, std::nullopt, nullptr, [&](ProjectContent &c) { c.notes = {shared, only}; c.lists = {list}; });
    model.ensureContent(entryFor(project, QStringLiteral("/work/New/New.xcodeproj")));
    // The copy keeps the id and changes the body. That makes it the same note to the matching, and
    // a reconnect that overwrote it would lose the target's text.
    ProjectNote localShared = shared;
    localShared.body = QStringLiteral("the target's own version");
    model.edit(project, std::nullopt, nullptr, [&](ProjectContent &c) { c.notes = {localShared}; });

    QUndoStack undo;
    // The source is named by the id of its content, not of its project, while the target is given
    // as a project entry.
    model.reconnect(model.content(removed)->id, entryFor(project, QStringLiteral("/work/New/New.xcodeproj")), &undo);
    // Takes a copy of the content, so these checks see the state before the undo further down.
    const ProjectContent target = *model.content(project);
    ASSERT_EQ(target.notes.size(), 2);
    EXPECT_EQ(target.notes.at(0), localShared) << "present by id: left as the target has it";
    EXPECT_EQ(target.notes.at(1).id, only.id);
    ASSERT_EQ(target.lists.size(), 1);
    EXPECT_EQ(target.lists.at(0).id, list.id);
    EXPECT_EQ(undo.undoText(), QStringLiteral("Reconnect Content"));
    EXPECT_EQ(model.content(removed)->notes.size(), 2) << "the source stays";

    model.reconnect(model.content(project)->id, entryFor(project, QStringLiteral("/work/New/New.xcodeproj")), &undo);
    EXPECT_EQ(undo.count(), 1) << "onto itself: nothing";
    // Takes away the added note and list and leaves the target's own note with its changed body,
    // so the target is back as it was before the reconnect.
    undo.undo();
    const ProjectContent after = *model.content(project);
    ASSERT_EQ(after.notes.size(), 1);
    EXPECT_EQ(after.notes.at(0), localShared);
    EXPECT_TRUE(after.lists.isEmpty());
}

} // namespace
