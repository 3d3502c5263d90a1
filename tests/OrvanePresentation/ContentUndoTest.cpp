// Undo and redo of named content edits on a real undo stack: each step reverts only what its edit
// changed, keeps later versions as marked copies, and leaves no redo when it changes nothing.
#include "ContentModelFixture.h"

#include "OrvanePresentation/Content/ContentChanges.h"

using namespace orvane;
using namespace content_testing;
using testing_support::waitFor;

namespace {

class ContentUndoTest : public ContentModelTest {
protected:
    // Opening also creates the project's content and lets its save finish, so each test starts
    // with no save pending.
    void SetUp() override { m_model = &openModel(m_project); }

    // Hands out a copy, so a value read earlier is not altered by later edits. The project must
    // exist, because the optional is dereferenced unchecked.
    ProjectContent current() const { return *m_model->content(m_project); }
    // A change without an undo step, as workspace sync or a text field makes it.
    void quietly(const AppProjectContent::Change &change) { m_model->edit(m_project, std::nullopt, nullptr, change); }
    // Passing a name and the stack is what makes an edit undoable; quietly() passes neither.
    void named(const QString &name, const AppProjectContent::Change &change) { m_model->edit(m_project, name, &m_undo, change); }
    QUuid addedNote()
    {
        m_model->addNote(m_project, QStringLiteral("Untitled note"), QString(), &m_undo);
        // Relies on a new note being appended at the end.
        return current().notes.back().id;
    }

    const QUuid m_project = QUuid::createUuid();
    AppProjectContent *m_model = nullptr;
    // Being a member of the derived fixture, the stack and its steps are destroyed before the
    // models the base class owns.
    QUndoStack m_undo;
};

TEST_F(ContentUndoTest, AnAddedNoteGoesWithUndoAndComesBackWithItsIdAndSelectionOnRedo)
{
    // Adding a note also selects it, so undo has two things to take back: the note and the
    // selection.
    const std::optional<QUuid> selectedBefore = current().selectedNote;
    const QUuid note = addedNote();
    EXPECT_EQ(current().selectedNote, note);
    EXPECT_EQ(m_undo.undoText(), QStringLiteral("Add Note"));

    m_undo.undo();
    EXPECT_TRUE(current().notes.isEmpty());
    EXPECT_EQ(current().selectedNote, selectedBefore);
    EXPECT_TRUE(m_undo.canRedo());
    EXPECT_EQ(m_undo.redoText(), QStringLiteral("Add Note"));

    m_undo.redo();
    ASSERT_EQ(current().notes.size(), 1);
    // The id has to be the old one, or tasks linked to the note would lose it after undo and redo.
    EXPECT_EQ(current().notes.at(0).id, note);
    EXPECT_EQ(current().selectedNote, note);
    // And on, alternating.
    m_undo.undo();
    m_undo.redo();
    EXPECT_EQ(current().notes.size(), 1);
    // Lets the delayed save run, as the file on disk would otherwise still lack the last step.
    settle(*m_model);
    EXPECT_EQ(vaultOnDisk().projects.at(0).notes.at(0).id, note) << "every step is saved";
}

TEST_F(ContentUndoTest, UndoingAPinThenTheAddRemovesTheNoteWithoutACopy)
{
    const QUuid note = addedNote();
    named(QStringLiteral("Pin Note"), [&](ProjectContent &c) {
        c.notes[0].pinned = true;
        c.notes[0].modified = ContentDate::now();
    });
    // This undo must bring back the note exactly as the add left it, its date included. Any
    // difference would make the next undo treat the note as changed and keep a copy.
    m_undo.undo();
    ASSERT_EQ(current().notes.size(), 1);
    EXPECT_FALSE(current().notes.at(0).pinned);
    m_undo.undo();
    EXPECT_TRUE(current().notes.isEmpty()) << "no copy: nothing changed the note since";
    EXPECT_EQ(m_undo.index(), 0);
    (void)note;
}

TEST_F(ContentUndoTest, ANoteChangedSinceItsAddIsKeptAsAMarkedCopyWhenTheAddIsUndone)
{
    const QUuid note = addedNote();
    quietly([](ProjectContent &c) { c.notes[0].body = QStringLiteral("synced text"); });
    m_undo.undo();
    ASSERT_EQ(current().notes.size(), 1);
    const ProjectNote kept = current().notes.at(0);
    // The added note is removed as asked, and its changed version lives on under a new id.
    EXPECT_NE(kept.id, note);
    EXPECT_EQ(kept.title, QStringLiteral("Untitled note \u2014 Preserved during Undo"));
    // The suffix counted in UTF-8: a space, three bytes for the dash, a space and 21 letters and
    // spaces, 1 + 3 + 1 + 21 = 26.
    EXPECT_EQ(preservedDuringUndo.toUtf8().size(), 26);
    EXPECT_EQ(kept.body, QStringLiteral("synced text"));
}

TEST_F(ContentUndoTest, UndoingADeletionRestoresOnlyThatNoteAndKeepsOtherChanges)
{
    quietly([](ProjectContent &c) { c.notes = {ProjectNote::make(QStringLiteral("A")), ProjectNote::make(QStringLiteral("B"))}; });
    // Deleting sets a date on the note and leaves it in the list, so both notes are there
    // throughout.
    named(QStringLiteral("Delete Note"), [](ProjectContent &c) { c.notes[0].deleted = ContentDate::now(); });
    quietly([](ProjectContent &c) { c.notes[1].body = QStringLiteral("changed elsewhere"); });
    m_undo.undo();
    ASSERT_EQ(current().notes.size(), 2);
    EXPECT_FALSE(current().notes.at(0).deleted);
    // The step touched only the first note, so undoing it may not bring back an older state of the
    // second.
    EXPECT_EQ(current().notes.at(1).body, QStringLiteral("changed elsewhere"));
}

TEST_F(ContentUndoTest, ANoteATaskLinkedToSinceStaysUnderItsOwnIdMarked)
{
    const QUuid note = addedNote();
    ProjectTaskList list = ProjectTaskList::make();
    const QUuid task = list.addTask(QStringLiteral("Follow up"), std::nullopt);
    quietly([&](ProjectContent &c) {
        // The link is made after the add. Removing the note, or keeping it under a new id as in
        // the test above, would leave the task pointing at nothing.
        list.tasks[0].noteID = note;
        c.lists.push_back(list);
    });
    m_undo.undo();
    ASSERT_EQ(current().notes.size(), 1);
    EXPECT_EQ(current().notes.at(0).id, note) << "the link still finds it";
    EXPECT_EQ(current().notes.at(0).title, QStringLiteral("Untitled note \u2014 Preserved during Undo"));
    EXPECT_EQ(current().lists.at(0).tasks.at(0).id, task);
}

TEST_F(ContentUndoTest, UndoRevertsItsOwnCollapseUnlessTheTaskWasExpandedByHandSince)
{
    ProjectTaskList list = ProjectTaskList::make();
    const QUuid parent = list.addTask(QStringLiteral("Parent"), std::nullopt);
    list.addTask(QStringLiteral("Sibling"), parent);
    quietly([&](ProjectContent &c) { c.lists = {list}; });
    const auto collapsed = [&] { return current().lists.at(0).tasks.at(0).collapsed; };
    for (const bool expandedByHand : {false, true}) {
        SCOPED_TRACE(expandedByHand ? "expanded by hand since" : "untouched since");
        // The step changes a text as well as the collapse, so undo has real work to do in both
        // rounds. The undo in the first round restores "Sibling" for the second.
        m_model->editList(list.id, m_project, QStringLiteral("Collapse"), &m_undo, [&](ProjectTaskList &l) {
            l.tasks[0].collapsed = true;
            l.tasks[1].text = QStringLiteral("Renamed");
        });
        ASSERT_TRUE(collapsed());
        // In the second round the task is already expanded when undo runs, and undo has to leave
        // it so.
        if (expandedByHand) m_model->editList(list.id, m_project, std::nullopt, nullptr, [](ProjectTaskList &l) { l.tasks[0].collapsed = false; });
        m_undo.undo();
        EXPECT_FALSE(collapsed());
        EXPECT_EQ(current().lists.at(0).tasks.at(1).text, QStringLiteral("Sibling"));
        // If a collapse by hand counted as a later change, undo would have added a marked copy of
        // the list.
        EXPECT_EQ(current().lists.size(), 1) << "collapse states are no change worth a copy";
    }
    // A collapse the step did not make stays as shown.
    m_model->editList(list.id, m_project, QStringLiteral("Rename"), &m_undo, [](ProjectTaskList &l) { l.title = QStringLiteral("Renamed"); });
    // Made after the rename and not part of it, so undo takes back the title and leaves this
    // collapse alone.
    m_model->editList(list.id, m_project, std::nullopt, nullptr, [](ProjectTaskList &l) { l.tasks[1].collapsed = true; });
    m_undo.undo();
    EXPECT_TRUE(current().lists.at(0).tasks.at(1).collapsed);
    EXPECT_EQ(current().lists.at(0).title, QStringLiteral("Tasks"));
    EXPECT_EQ(current().lists.size(), 1);
}

TEST_F(ContentUndoTest, AStepWhoseRevertChangesNothingLeavesNoRedo)
{
    const std::optional<QUuid> selectedBefore = current().selectedNote;
    const QUuid note = addedNote();
    // Undone already by hand: the note and the selection are as the step found them.
    quietly([&](ProjectContent &c) {
        c.notes.removeIf([&](const ProjectNote &n) { return n.id == note; });
        // The selection must be put back too, otherwise undo would still find something to revert
        // and the step would stay.
        c.selectedNote = selectedBefore;
    });
    const qint64 revision = m_model->revision();
    m_undo.undo();
    // A revert without effect must neither raise the revision nor cause a save.
    EXPECT_EQ(m_model->revision(), revision);
    EXPECT_FALSE(m_undo.canRedo());
    EXPECT_EQ(m_undo.count(), 0) << "the obsolete step is dropped";
}

TEST_F(ContentUndoTest, ARedoOfItemsChangedAfterTheUndoKeepsThemMarkedForRedo)
{
    quietly([](ProjectContent &c) { c.notes = {ProjectNote::make(QStringLiteral("Draft"))}; });
    named(QStringLiteral("Rename Note"), [](ProjectContent &c) { c.notes[0].title = QStringLiteral("Final"); });
    m_undo.undo();
    EXPECT_EQ(current().notes.at(0).title, QStringLiteral("Draft"));
    // Changes the note between undo and redo, so redo no longer finds the version that undo left
    // behind.
    quietly([](ProjectContent &c) { c.notes[0].body = QStringLiteral("written after the undo"); });
    m_undo.redo();
    // Redo puts its own version, "Final", in place and adds the text written in between as a
    // marked copy right behind it.
    ASSERT_EQ(current().notes.size(), 2);
    EXPECT_EQ(current().notes.at(0).title, QStringLiteral("Final"));
    EXPECT_EQ(current().notes.at(1).title, QStringLiteral("Draft \u2014 Preserved during Redo"));
    EXPECT_EQ(current().notes.at(1).body, QStringLiteral("written after the undo"));
}

TEST_F(ContentUndoTest, AStepWhoseModelIsGoneIsDropped)
{
    // Owned by the test and not by the fixture, so it can be destroyed while the stack still holds
    // its step.
    auto other = std::make_unique<AppProjectContent>(QUrl::fromLocalFile(root() + QStringLiteral("-other")), ContentKeyStore::inMemory(),
                                                     m_clock.timing());
    waitFor(other->load());
    const QUuid project = QUuid::createUuid();
    other->ensureContent(entryFor(project));
    QUndoStack stack;
    other->addNote(project, QStringLiteral("N"), QString(), &stack);
    ASSERT_EQ(stack.count(), 1);
    waitFor(other->shutdown());
    other.reset();
    // The step must notice that its model is gone; reaching for it would touch freed memory. It
    // then leaves the stack.
    stack.undo();
    EXPECT_EQ(stack.count(), 0);
}

} // namespace

namespace {

// A revert's result with the fresh ids of its preserved copies blanked, so two runs compare.
ProjectContent withCopiesUnnamed(ProjectContent content, const QSet<QUuid> &known)
{
    for (ProjectNote &note : content.notes) {
        // An id not in the known set was created by the revert. It differs from run to run, so it
        // is replaced by the null id before comparing.
        if (!known.contains(note.id)) note.id = QUuid();
    }
    for (ProjectTaskList &list : content.lists) {
        if (!known.contains(list.id)) list.id = QUuid();
    }
    return content;
}

} // namespace

TEST(ContentUndoSteps, AStepKeepsOnlyTheItemsItChangedAndRevertsExactlyAsWithWholeSnapshots)
{
    ProjectContent base = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj"));
    // With 200 notes, a step that kept whole snapshots would far exceed the limits of 0 to 2 notes
    // checked below.
    for (int n = 0; n < 200; ++n) base.notes.push_back(ProjectNote::make(QStringLiteral("Note %1").arg(n), QStringLiteral("body")));
    base.lists.push_back(ProjectTaskList::make(QStringLiteral("Tasks")));
    base.lists.front().addTask(QStringLiteral("One"), std::nullopt);
    // Works on a copy of base, so one case cannot influence the next.
    const auto changed = [&base](const std::function<void(ProjectContent &)> &change) {
        ProjectContent content = base;
        change(content);
        return content;
    };
    struct Case {
        const char *what;
        ProjectContent stepped; // the content after the step from `base`
        ProjectContent current; // the content when it is undone
        qsizetype keptNotes;    // of each snapshot, at most
        std::optional<ProjectContent> from = std::nullopt; // the content before the step, when not `base`
    };
    const ProjectNote added = ProjectNote::make(QStringLiteral("Added"));
    // A second note of an id, which a revert never reads: changing it is no change the step can undo.
    const ProjectContent withTwin = changed([&](ProjectContent &c) { c.notes.insert(4, base.notes.at(3)); });
    ProjectContent twinChanged = withTwin;
    // Notes 3 and 4 now share an id and only the later one differs, so the step should keep no
    // note and revert nothing.
    twinChanged.notes[4].body = QStringLiteral("a second note of the same id");
    const std::vector<Case> cases = {
        {"one note edited", changed([](ProjectContent &c) { c.notes[7].body += QStringLiteral("typed"); }), {}, 1},
        {"one note edited, changed again since", changed([](ProjectContent &c) { c.notes[7].body += QStringLiteral("typed"); }),
         changed([](ProjectContent &c) { c.notes[7].body = QStringLiteral("other"); }), 1},
        {"a note added", changed([&](ProjectContent &c) { c.notes.insert(5, added); }), {}, 1},
        {"a note removed, another edited", changed([](ProjectContent &c) {
             // After the removal, index 9 is the former note 10. The snapshot from before the step
             // keeps both notes, the one from after it only the edited one.
             c.notes.removeAt(2);
             c.notes[9].pinned = true;
         }), {}, 2},
        {"a later note of the same id changed", twinChanged, {}, 0, withTwin},
        {"a task list and the selection", changed([](ProjectContent &c) {
             c.lists[0].addTask(QStringLiteral("Two"), std::nullopt);
             c.selectedList = c.lists[0].id;
         }), {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empty notes mark a case without a separate current state: it is undone straight after
        // the step.
        const ProjectContent current = c.current.notes.isEmpty() ? c.stepped : c.current;
        const ProjectContent &before = c.from ? *c.from : base;
        const auto [target, made] = stepSnapshots(before, c.stepped);
        EXPECT_LE(target.notes.size(), c.keptNotes);
        EXPECT_LE(made.notes.size(), c.keptNotes);
        // At most the one list as it was before and as it is after. Cases that change only notes
        // keep none.
        EXPECT_LE(target.lists.size() + made.lists.size(), 2);

        QSet<QUuid> known;
        // All three states contribute their ids, so that only the copies made by the revert are
        // left unknown.
        for (const ProjectContent *content : {&before, &c.stepped, &current}) {
            for (const ProjectNote &note : content->notes) known.insert(note.id);
            for (const ProjectTaskList &list : content->lists) known.insert(list.id);
        }
        // The revert with complete snapshots is the reference. The same revert with the reduced
        // ones must give the same content, marked copies included.
        ProjectContent whole = current;
        revertContent(whole, before, c.stepped, preservedDuringUndo);
        ProjectContent kept = current;
        revertContent(kept, target, made, preservedDuringUndo);
        EXPECT_TRUE(withCopiesUnnamed(kept, known) == withCopiesUnnamed(whole, known));
        // Only the case of the repeated id sets its own starting content, and there the revert has
        // to change nothing. The others guard against two results that agree because neither did
        // any work.
        EXPECT_EQ(whole == current, c.from.has_value()) << "every other case reverts something";
    }
}
