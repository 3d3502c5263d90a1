// What moves project content in and out of the notes model besides its own edits: workspace sync's merge,
// a host's replacement, a remote window's mirror and a controlling window's staged edit.
#include "ContentModelFixture.h"

#include "OrvanePresentation/Content/ContentChanges.h"
#include "TavrinCore/TavrinLogger.h"

#include <mutex>

using namespace orvane;
using namespace content_testing;
using testing_support::waitFor;

namespace {

// The kind is part of the key, so a note and a list with the same item id stay two separate
// entries.
WorkspaceSyncKey noteKey(const QUuid &project, const QUuid &item) { return {WorkspaceSyncKey::Kind::note, project, item}; }
WorkspaceSyncKey listKey(const QUuid &project, const QUuid &item) { return {WorkspaceSyncKey::Kind::list, project, item}; }

ProjectNote noteOf(int n, const QString &title)
{
    // Id and date both follow from n: noteOf(1) is dated 51. A test can thus tell a local date
    // that was kept from one set during the merge.
    ProjectNote note = ProjectNote::make(title);
    note.id = numberedID(n);
    note.modified = ContentDate{50.0 + n};
    return note;
}

QStringList titles(const QList<ProjectNote> &notes)
{
    QStringList result;
    for (const ProjectNote &note : notes) result << note.title;
    return result;
}

TEST(ContentMerge, SharedStateReplacesRemovesAndAddsWhileLocalDatesAndCollapsesStay)
{
    const QUuid shared = QUuid::createUuid();
    const QUuid otherShared = QUuid::createUuid();
    const ContentDate start = ContentDate::now();

    ProjectContent local = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj"));
    // Stored in the order 5, 3, 1, so that the sorting by id shows in the result.
    local.notes = {noteOf(5, QStringLiteral("local only")), noteOf(3, QStringLiteral("deleted elsewhere")), noteOf(1, QStringLiteral("old text"))};
    ProjectTaskList list = listOf({task(numberedID(21), std::nullopt, 0, QStringLiteral("kept")), task(numberedID(22), std::nullopt, 1, QStringLiteral("b"))});
    list.id = numberedID(9);
    list.tasks[0].collapsed = true;
    // 77 and 88 are far from the current time, so finding them after the merge proves that the
    // dates were carried over and not set anew.
    list.tasks[0].modified = ContentDate{77};
    list.modified = ContentDate{88};
    local.lists = {list};

    ProjectNote changed = noteOf(1, QStringLiteral("new text"));
    // A date that must not win: the merge takes the text from this note and keeps the local 51.
    changed.modified = ContentDate::distantPast();
    // Derived from the local list so that the list and its first two tasks keep their ids; the
    // merge needs these to find the local dates and collapse states.
    ProjectTaskList sharedList = syncNormalized(list);
    sharedList.title = QStringLiteral("Renamed elsewhere");
    sharedList.tasks[1].completed = true;
    sharedList.tasks.push_back(task(numberedID(23), std::nullopt, 2, QStringLiteral("new task")));
    sharedList.tasks[2].collapsed = true; // shared values carry no collapse: the local state wins, none here
    const ProjectNote added = noteOf(2, QStringLiteral("new elsewhere"));

    WorkspaceSyncValues values;
    values.insert(noteKey(shared, changed.id), WorkspaceSyncValue::note(changed));
    values.insert(listKey(shared, list.id), WorkspaceSyncValue::list(sharedList));
    values.insert(noteKey(shared, added.id), WorkspaceSyncValue::note(added));
    // This entry and the next belong to another project and to none. Notes 4 and 6 must therefore
    // be missing from the result.
    values.insert(noteKey(otherShared, numberedID(4)), WorkspaceSyncValue::note(noteOf(4, QStringLiteral("another project's"))));
    values.insert(WorkspaceSyncKey{WorkspaceSyncKey::Kind::note, std::nullopt, numberedID(6)}, WorkspaceSyncValue::note(noteOf(6, QStringLiteral("no project"))));
    WorkspaceSyncKeys known;
    for (auto it = values.cbegin(); it != values.cend(); ++it) known.insert(it.key());
    // A key that is known but has no value means the item was deleted. A key that is not known at
    // all means the item exists only here, and it stays.
    known.insert(noteKey(shared, numberedID(3))); // its latest revision is a deletion
    // A deletion of item 5 in the other project. The note with that id here must survive it, so
    // the project has to be compared as well as the item.
    known.insert(noteKey(otherShared, numberedID(5)));

    const ProjectContent merged = mergeSharedContent(local, values, known, shared);
    // By id: 1 is replaced, 2 is added, 3 is removed and 5 stays.
    EXPECT_EQ(titles(merged.notes), (QStringList{"new text", "new elsewhere", "local only"})) << "in id-text order";
    EXPECT_EQ(merged.notes.at(0).modified, ContentDate{51}) << "the local date stays";
    // noteOf(2) arrives dated 52, so a date at or after the start can only have been set by the
    // merge.
    EXPECT_GE(merged.notes.at(1).modified, start) << "new here: now";
    ASSERT_EQ(merged.lists.size(), 1);
    const ProjectTaskList &mergedList = merged.lists.at(0);
    EXPECT_EQ(mergedList.title, QStringLiteral("Renamed elsewhere"));
    EXPECT_EQ(mergedList.modified, ContentDate{88});
    ASSERT_EQ(mergedList.tasks.size(), 3);
    EXPECT_TRUE(mergedList.tasks.at(0).collapsed) << "collapsed here stays collapsed";
    EXPECT_EQ(mergedList.tasks.at(0).modified, ContentDate{77});
    EXPECT_TRUE(mergedList.tasks.at(1).completed) << "completion comes from the shared value";
    EXPECT_FALSE(mergedList.tasks.at(2).collapsed) << "new here: expanded";
    EXPECT_GE(mergedList.tasks.at(2).modified, start);
    EXPECT_EQ(merged.id, local.id);

    // The same values for another shared project touch nothing of this one.
    const ProjectContent untouched = mergeSharedContent(local, values, known, QUuid::createUuid());
    // Even note 3 stays, because its deletion is recorded under a different project.
    EXPECT_EQ(untouched.notes.size(), 3);
    EXPECT_EQ(titles(untouched.notes), (QStringList{"old text", "deleted elsewhere", "local only"})) << "only sorted";
}

class ContentBridgeTest : public ContentModelTest {};

TEST_F(ContentBridgeTest, SharedChangesAreAppliedAsOneSavedChangeWithoutAnUndoStep)
{
    const QUuid catalog = QUuid::createUuid();
    const QUuid shared = QUuid::createUuid();
    AppProjectContent &locked = makeModel();
    WorkspaceSyncValues values;
    values.insert(noteKey(shared, numberedID(2)), WorkspaceSyncValue::note(noteOf(2, QStringLiteral("shared"))));
    WorkspaceSyncKeys known{noteKey(shared, numberedID(2))};
    // False tells the caller that the values were not taken, so it has to offer them again. No
    // content is created meanwhile.
    EXPECT_FALSE(locked.applySharedChanges(values, known, shared, entryFor(catalog))) << "not open: left for later";
    EXPECT_TRUE(locked.vault().projects.isEmpty());

    waitFor(locked.load());
    const qint64 revision = locked.revision();
    EXPECT_TRUE(locked.applySharedChanges(values, known, shared, entryFor(catalog)));
    ASSERT_TRUE(locked.content(catalog)) << "a bound project without content gets it first";
    EXPECT_EQ(titles(locked.content(catalog)->notes), QStringList{QStringLiteral("shared")});
    EXPECT_EQ(locked.revision(), revision + 2) << "the new content, then the merge";
    EXPECT_TRUE(waitFor(locked.save()));
    // Read back from the sealed file, which shows that the merge was written and not only held in
    // memory.
    EXPECT_EQ(titles(vaultOnDisk().projects.at(0).notes), QStringList{QStringLiteral("shared")});

    // Only the order differs: still a change, stamped and saved.
    locked.edit(catalog, std::nullopt, nullptr, [](ProjectContent &c) { c.notes.prepend(noteOf(9, QStringLiteral("local"))); });
    const qint64 before = locked.revision();
    // Without values or known keys there is nothing to add or remove, which leaves the sort alone:
    // ids 9, 2 become 2, 9.
    EXPECT_TRUE(locked.applySharedChanges({}, {}, shared, entryFor(catalog)));
    EXPECT_EQ(titles(locked.content(catalog)->notes), (QStringList{"shared", "local"}));
    EXPECT_EQ(locked.revision(), before + 1);
    // True means the changes are dealt with, not that anything changed; the unchanged revision
    // tells these apart.
    EXPECT_TRUE(locked.applySharedChanges({}, {}, shared, entryFor(catalog)));
    EXPECT_EQ(locked.revision(), before + 1) << "nothing to change";
}

TEST_F(ContentBridgeTest, AMergeOrAReplacementThatWouldBreakTheVaultChangesNothing)
{
    const QUuid catalog = QUuid::createUuid();
    const QUuid shared = QUuid::createUuid();
    AppProjectContent &model = openModel(catalog);
    model.edit(catalog, std::nullopt, nullptr, [](ProjectContent &c) { c.notes = {noteOf(1, QStringLiteral("mine"))}; });
    settle(model);
    // Copies taken before the refused calls. Comparing the whole vault afterwards also finds a
    // change that was only partly rolled back.
    const ProjectContentVault vault = model.vault();
    const qint64 revision = model.revision();

    QStringList warnings;
    std::mutex lock;
    tavrin::TavrinLogger::setSink([&](tavrin::LogLevel level, const QString &category, const QString &line) {
        // Guarded because log lines may arrive on a thread other than the test's.
        std::lock_guard guard(lock);
        if (level == tavrin::LogLevel::warning && category.endsWith(QLatin1String("notes"))) warnings << line;
    });
    // Task 30 names itself as its parent. Such a loop makes the content invalid, and the whole
    // merge is refused rather than just this list.
    ProjectTaskList looped = listOf({task(numberedID(30), numberedID(30), 0, QStringLiteral("its own parent"))});
    WorkspaceSyncValues values;
    values.insert(listKey(shared, looped.id), WorkspaceSyncValue::list(looped));
    const bool applied = model.applySharedChanges(values, {listKey(shared, looped.id)}, shared, entryFor(catalog));
    // The sink captures warnings and lock by reference, so it is taken out before they go out of
    // scope. The result was stored first, to be checked once logging is back to normal.
    tavrin::TavrinLogger::setSink(std::nullopt);
    EXPECT_FALSE(applied) << "sync keeps the values in its journal";
    EXPECT_EQ(model.vault(), vault);
    EXPECT_EQ(model.revision(), revision);
    EXPECT_EQ(warnings.size(), 1);

    // The host's side of a controlling window's edit.
    ProjectContent twice = *model.content(catalog);
    // The same note twice means a duplicate id, which is refused like the loop above.
    twice.notes.push_back(twice.notes.front());
    // The returned text is the reason for a refusal; std::nullopt stands for success.
    EXPECT_EQ(model.replaceContent(twice), QStringLiteral("The edited content is not valid."));
    EXPECT_EQ(model.vault(), vault);
    EXPECT_EQ(model.revision(), revision);
    EXPECT_FALSE(model.saving());
    // A refused change must leave no save waiting or failing, as that would make save() return
    // false.
    EXPECT_TRUE(waitFor(model.save())) << "and quitting stays possible";
}

TEST_F(ContentBridgeTest, AHostReplacesOrAppendsWhatTheControllerEditedAndIgnoresAnEqualContent)
{
    const QUuid catalog = QUuid::createUuid();
    AppProjectContent &locked = makeModel();
    EXPECT_EQ(locked.replaceContent(ProjectContent::make(catalog, QStringLiteral("A"), QStringLiteral("/a"))),
              QStringLiteral("Notes are not open on this computer yet."));
    AppProjectContent &model = openModel(catalog);
    const qint64 revision = model.revision();
    // Content sent back unchanged counts as success but must not cause a write.
    EXPECT_EQ(model.replaceContent(*model.content(catalog)), std::nullopt);
    EXPECT_EQ(model.revision(), revision) << "equal: no revision, no save";

    ProjectContent edited = *model.content(catalog);
    edited.notes.push_back(ProjectNote::make(QStringLiteral("from the controller")));
    // A made-up date which has to come through as it is: the host does not stamp the content
    // again.
    edited.modified = ContentDate{1234};
    EXPECT_EQ(model.replaceContent(edited), std::nullopt);
    EXPECT_EQ(*model.content(catalog), edited) << "stored as received";
    EXPECT_EQ(model.revision(), revision + 1);
    // An id the vault does not hold is appended as a second project, not refused.
    const ProjectContent other = ProjectContent::make(QUuid::createUuid(), QStringLiteral("B"), QStringLiteral("/b"));
    EXPECT_EQ(model.replaceContent(other), std::nullopt);
    EXPECT_EQ(model.vault().projects.size(), 2);
    EXPECT_TRUE(waitFor(model.save()));
    EXPECT_EQ(vaultOnDisk(), model.vault());
}

TEST_F(ContentBridgeTest, AControllingWindowStagesOneEditForTheHostAndAMirrorShowsTheHostsContent)
{
    const QUuid catalog = QUuid::createUuid();
    AppProjectContent &model = openModel(catalog);
    const ProjectContentVault vault = model.vault();
    const qint64 revision = model.revision();
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    std::vector<RemoteWorkspaceAction> sent;
    link->onAction = [&](const RemoteWorkspaceAction &action) { sent.push_back(action); };
    // From here on edits of this model go to the link instead of the vault.
    model.remoteLink = link;
    QUndoStack undo;

    model.addNote(catalog, QStringLiteral("Untitled note"), QString(), &undo);
    // An edit that changes nothing must not be sent, so the count of actions below stays at 1.
    model.edit(catalog, QStringLiteral("Nothing"), &undo, [](ProjectContent &) {});
    EXPECT_EQ(model.vault(), vault) << "the host's content comes back later";
    EXPECT_EQ(model.revision(), revision);
    // A controlling window gets no undo step, since the edit has not been made in its own vault.
    EXPECT_EQ(undo.count(), 0);
    ASSERT_EQ(sent.size(), 1u);
    // The action names only the project and the edit. The edited content itself waits in
    // stagedEdit.
    EXPECT_EQ(sent.front(), RemoteWorkspaceAction::editContent(catalog, QStringLiteral("Add Note")));
    ASSERT_TRUE(link->stagedEdit);
    ASSERT_EQ(link->stagedEdit->notes.size(), 1);
    EXPECT_GE(link->stagedEdit->modified, vault.projects.at(0).modified);

    // The host applies it and its snapshot comes back to the remote window's model.
    AppProjectContent remote(QUrl::fromLocalFile(root() + QStringLiteral("-remote")), ContentKeyStore::inMemory(), m_clock.timing());
    EXPECT_EQ(remote.statusText(), QStringLiteral("Locked"));
    remote.mirror(*link->stagedEdit);
    EXPECT_TRUE(remote.ready());
    EXPECT_EQ(remote.content(catalog), link->stagedEdit);
    // Mirrored content does not count as an edit, so neither the revision nor a save moves.
    EXPECT_EQ(remote.revision(), 0);
    EXPECT_FALSE(remote.saving());
    remote.mirror(*link->stagedEdit);
    EXPECT_EQ(remote.vault().projects.size(), 1) << "replaced in place";
    EXPECT_FALSE(QFileInfo::exists(root() + QStringLiteral("-remote"))) << "a mirror never writes";

    // While performing a controller's action, edits are local again.
    link->performingHostAction([&] { model.addNote(catalog, QStringLiteral("Local"), QString(), &undo); });
    // The link still says controlling, yet the note landed in the vault and no second action went
    // out.
    EXPECT_EQ(model.content(catalog)->notes.size(), 1);
    EXPECT_EQ(sent.size(), 1u);
    // This model is not in m_models, so TearDown() does not shut it down and the test has to.
    waitFor(remote.shutdown());
}

} // namespace
