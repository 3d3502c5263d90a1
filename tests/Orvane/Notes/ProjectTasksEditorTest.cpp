/*
 * Drives a notes pane and its tasks editor with simulated keys, clicks, menu triggers and drops,
 * then compares what the widgets show with what the content store holds and what the undo stack
 * recorded. The fixture builds the chain in order: sample projects, model, content, pane, and then
 * waits until the selected project has a task list. Tests seed an outline through setTasks, keep
 * the returned ids, and look rows and stored tasks up by id afterwards. Later tests leave the
 * outline for the import sheet, save problems, and the recovery sheet, where saving, restoring and
 * unlocking are asynchronous and have to be waited for.
 */
#include "Orvane/Notes/ContentRecoverySheet.h"
#include "Orvane/Notes/ProjectContentPane.h"
#include "Orvane/Notes/ProjectNoteEditor.h"
#include "Orvane/Notes/ProjectTasksEditor.h"
#include "Orvane/Notes/TaskImportSheet.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvaneHarnessCore/Content/EncryptedContentStore.h"

#include "../Window/WindowFixture.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QProgressBar>
#include <QtGui/QUndoStack>
#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

using namespace orvane;

namespace {

// Returns null when no action carries exactly this text, so callers depend on the menu's exact
// wording.
QAction *taskMenuAction(QMenu *menu, const QString &text)
{
    // The menu is never popped up here, so the signal is sent by hand. Menus that fill themselves
    // or update their actions on aboutToShow would otherwise be read in a stale state.
    Q_EMIT menu->aboutToShow();
    for (QAction *action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Separators are left out, so expected lists name just the entries a user can choose, in menu
// order.
QStringList taskMenuTexts(QMenu *menu)
{
    Q_EMIT menu->aboutToShow();
    QStringList texts;
    for (QAction *action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// Drops the text on the row as a drag from elsewhere would: enter, then drop at its middle.
bool dropText(QWidget *row, const QString &text)
{
    // Both events keep a pointer to this data rather than a copy, so it has to outlive the drop as
    // well as the enter.
    QMimeData data;
    data.setText(text);
    const QPoint middle = row->rect().center();
    QDragEnterEvent enter(middle, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &enter);
    // A widget that refuses the enter gets no drop in a real drag either. False therefore means a
    // refusal at either stage, and true means that both were accepted.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(middle), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &drop);
    return drop.isAccepted();
}

} // namespace

// Model, content, keys and defaults come from the base fixture; this class adds the pane and its
// undo stack. Call openTasks first in a test, since the other helpers go through the pane or the
// content it creates.
class ProjectTasksEditorTest : public window_fixture::WindowTest {
protected:
    // A pane of tasks on the selected project of a real model, shown and active.
    ProjectTasksEditor &openTasks(const QStringList &folders = {QStringLiteral("one")})
    {
        QStringList projects;
        for (const QString &folder : folders) projects << sampleCopy(folder);
        openModel(projects);
        // The content has to exist and be loaded before the pane, which is given a reference to
        // it.
        content = std::make_unique<AppProjectContent>(fileLocation(root(), true), contentKeys);
        testing_support::waitFor(content->load());
        pane = std::make_unique<ProjectContentPane>(*model, navigation, *content, true, nullptr, defaults);
        pane->setUndoStack(&undo);
        pane->resize(900, 600);
        pane->show();
        pane->activateWindow();
        QApplication::setActiveWindow(pane.get());
        // Having a pane is not enough: list() takes the first list without checking, and the
        // return below dereferences the tasks editor. Both are made sure of here, by running the
        // event loop until they are there.
        EXPECT_TRUE(testing_support::spinUntil([&] {
            const auto stored = content->content(model->selectedProjectID());
            return stored && !stored->lists.isEmpty() && pane->tasksEditor();
        }));
        QCoreApplication::processEvents();
        return *pane->tasksEditor();
    }
    void TearDown() override
    {
        // The pane works on the model, content and defaults of the base fixture, so it goes before
        // the base takes those down.
        pane.reset();
        WindowTest::TearDown();
    }
    QUuid catalogID() const { return *model->selectedProjectID(); }
    // A copy of the first stored list, whichever list the editor has selected and whether or not
    // it is deleted. It does not follow later edits, so tests call it again after a change, or
    // keep one to compare against.
    ProjectTaskList list() const { return content->content(catalogID())->lists.first(); }
    // The result refers into the list passed in. With task(list(), id) that list is a temporary,
    // so read the field in the same expression and do not keep the reference.
    const ProjectTask &task(const ProjectTaskList &in, const QUuid &id) const
    {
        for (const ProjectTask &candidate : in.tasks)
            if (candidate.id == id) return candidate;
        // An unknown id fails the test but still yields an empty task, so the caller can finish
        // its expression instead of crashing.
        static const ProjectTask none;
        ADD_FAILURE() << "no task " << id.toString().toStdString();
        return none;
    }
    // Replaces the first list's tasks (not undoable); returns the ids in the order given.
    QList<QUuid> setTasks(const QList<std::tuple<QString, int, bool>> &outline)
    {
        // The outline is given as text, depth and completed, parents before children. The null
        // undo stack keeps seeding out of the history, so step counts in the tests cover user
        // actions alone.
        QList<QUuid> ids;
        content->editList(list().id, catalogID(), std::nullopt, nullptr, [&](ProjectTaskList &edited) {
            edited.tasks.clear();
            QList<QUuid> parents;
            for (const auto &[text, depth, completed] : outline) {
                // parents holds the path to the current row, cut to its depth before use. For A at
                // 0, A1 at 1, B at 0: A leaves [A], A1 finds A at index 0 and leaves [A, A1], and
                // B cuts the path to nothing and becomes top level. A row may be at most one level
                // deeper than the row before it, or its parent would be a null id.
                parents.resize(depth);
                ProjectTask made = ProjectTask::make(text, depth ? std::optional<QUuid>(parents.at(depth - 1)) : std::nullopt, ids.size());
                made.completed = completed;
                edited.tasks << made;
                ids << made.id;
                parents << made.id;
            }
        });
        // Lets the editor catch up with the new list, so that rowOf can find the new ids when this
        // returns.
        QCoreApplication::processEvents();
        return ids;
    }
    TaskRowWidget *rowOf(const QUuid &id) { return pane->tasksEditor()->row(id); }
    QStringList texts() const
    {
        QStringList shown;
        for (const TaskLine &line : pane->tasksEditor()->lines()) shown << line.task.text;
        return shown;
    }
    // Sends the key to the task's own text field after focusing it, as a user would have done. A
    // missing row ends just this helper, not the calling test; the failure is still recorded.
    void key(const QUuid &id, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        TaskRowWidget *row = rowOf(id);
        ASSERT_TRUE(row);
        row->field()->setFocus();
        QTest::keyClick(row->field(), key, modifiers);
        QCoreApplication::processEvents();
    }

    // Declared before the pane, so it is destroyed after it; the pane holds a pointer to this
    // stack.
    QUndoStack undo;
    std::unique_ptr<ProjectContentPane> pane;
};

TEST_F(ProjectTasksEditorTest, ShowsTheFourEmptyStates)
{
    ProjectTasksEditor &editor = openTasks();
    // The only task is completed, so that switching Completed off leaves nothing to show.
    const QList<QUuid> ids = setTasks({{"Done", 0, true}});
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString title;
    };
    // The order matters: each arrangement first takes back the one before it. The second leaves
    // trash, the third switches Completed on again, and the last clears the search, so that a
    // single cause is at work in each case.
    const QList<Case> cases = {
        {"trash with nothing deleted", [&] { pane->setShowTrash(true); }, "No deleted tasks"},
        {"all hidden by Completed off", [&] {
             pane->setShowTrash(false);
             editor.completedSwitch()->click();
         }, "Ready for the next task"},
        {"a search that matches nothing", [&] {
             editor.completedSwitch()->click();
             pane->searchField()->setText("zzz");
         }, "No matching tasks"},
        {"no list", [&] {
             pane->searchField()->clear();
             content->editList(list().id, catalogID(), std::nullopt, nullptr, [](ProjectTaskList &edited) { edited.deleted = ContentDate::now(); });
         }, "Track work for this project"},
    };
    for (const Case &row : cases) {
        row.arrange();
        QCoreApplication::processEvents();
        ASSERT_TRUE(editor.shownEmptyState()) << row.name;
        EXPECT_EQ(editor.shownEmptyState()->titleLabel()->text(), row.title) << row.name;
        // Two details serve four titles: trash and the missing list speak of creating a list,
        // while the hidden and the unmatched tasks speak of adding one.
        EXPECT_EQ(editor.shownEmptyState()->detailLabel()->text(),
                  row.title == "Track work for this project" || row.title == "No deleted tasks"
                      ? "Create a task list, or use Paste Task List to keep an existing outline."
                      : "Add a task, or paste an indented list from Notes.")
            << row.name;
    }
    // The switch was clicked twice, off and on again, so the stored preference is back at true.
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(ProjectTasksEditor::showCompletedKey)), true);
    EXPECT_EQ(ids.size(), 1);
}

TEST_F(ProjectTasksEditorTest, AddTaskWithAndWithoutFocusFocusesTheNewTask)
{
    ProjectTasksEditor &editor = openTasks();
    const QList<QUuid> ids = setTasks({{"A", 0, false}, {"A1", 1, false}, {"B", 0, false}});
    // Without focus: the end of the top level.
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ProjectTaskList stored = list();
    ASSERT_EQ(stored.tasks.size(), 4);
    // The new task is the last one stored as well as the last one shown. Its text is empty, which
    // is why the outline below ends in an empty string.
    const QUuid last = stored.tasks.last().id;
    EXPECT_EQ(texts(), QStringList({"A", "A1", "B", ""}));
    EXPECT_EQ(editor.focused(), last);
    EXPECT_TRUE(rowOf(last)->field()->hasFocus());
    EXPECT_EQ(undo.undoText(), "Add Task");
    QTest::keyClicks(rowOf(last)->field(), "C");
    EXPECT_EQ(task(list(), last).text, "C");

    // With A1 focused: right after it, under A.
    rowOf(ids.at(1))->field()->setFocus();
    QCoreApplication::processEvents();
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), QStringList({"A", "A1", "", "B", "C"}));
    const QUuid made = editor.lines().at(2).id();
    EXPECT_EQ(task(list(), made).parentID, ids.at(0));
    EXPECT_EQ(editor.focused(), made);
}

TEST_F(ProjectTasksEditorTest, KeysIndentOutdentAddAndDiscardAsTheOutlineAsks)
{
    ProjectTasksEditor &editor = openTasks();
    QList<QUuid> ids = setTasks({{"A", 0, false}, {"B", 0, false}});

    // Without a focused task the list menu's Indent and Outdent are disabled.
    EXPECT_FALSE(editor.indentAction()->isEnabled());
    EXPECT_FALSE(editor.outdentAction()->isEnabled());
    EXPECT_EQ(taskMenuTexts(editor.actionsMenu()), QStringList({"Indent", "Outdent", "Delete List"}));

    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<QUuid> parent;
        const char *step;
    };
    // Indents and outdents alternate, and each row starts from what the one before it left: B goes
    // under A, back to the top level, and through the same round again with the bracket keys.
    const QList<Case> cases = {
        {Qt::Key_Tab, Qt::NoModifier, ids.at(0), "Indent Task"},
        {Qt::Key_Backtab, Qt::ShiftModifier, std::nullopt, "Outdent Task"},
        {Qt::Key_BracketRight, Qt::ControlModifier, ids.at(0), "Indent Task"},
        {Qt::Key_BracketLeft, Qt::ControlModifier, std::nullopt, "Outdent Task"},
    };
    for (const Case &row : cases) {
        key(ids.at(1), row.key, row.modifiers);
        EXPECT_EQ(task(list(), ids.at(1)).parentID, row.parent) << row.step;
        EXPECT_EQ(undo.undoText(), row.step);
        EXPECT_EQ(editor.focused(), ids.at(1));
        EXPECT_TRUE(editor.indentAction()->isEnabled());
    }
    // "]" without Ctrl is typed.
    key(ids.at(1), Qt::Key_BracketRight);
    // The test looks for the character anywhere in the text, because nothing here fixes where the
    // caret stands. The parent must stay empty, which tells typing from the Ctrl shortcut.
    EXPECT_TRUE(task(list(), ids.at(1)).text.contains(']'));
    EXPECT_EQ(task(list(), ids.at(1)).parentID, std::nullopt);

    // Return on an empty task adds another below it and focuses it.
    const qsizetype before = list().tasks.size();
    QTest::mouseClick(editor.addButton(), Qt::LeftButton);
    const QUuid empty = *editor.focused();
    key(empty, Qt::Key_Return);
    EXPECT_EQ(list().tasks.size(), before + 2);
    const QUuid below = *editor.focused();
    EXPECT_NE(below, empty);
    EXPECT_EQ(editor.lines().last().id(), below);
    EXPECT_EQ(task(list(), empty).text, "");
    // While an input method composes, Return is left to it.
    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(rowOf(below)->field(), &compose);
    QTest::keyClick(rowOf(below)->field(), Qt::Key_Return);
    EXPECT_EQ(list().tasks.size(), before + 2);
    // An event with neither preedit nor commit text ends the composition, so the field is not left
    // composing when the test finishes.
    QInputMethodEvent commit;
    commit.setCommitString(QString());
    QCoreApplication::sendEvent(rowOf(below)->field(), &commit);
}

TEST_F(ProjectTasksEditorTest, DiscardingAnEmptyTaskFocusesItsNeighbourWithTheCaret)
{
    ProjectTasksEditor &editor = openTasks();
    // focused is the outline index that should hold the focus afterwards, or nothing when no task
    // should. atEnd says where the caret goes and is read just for the cases in which focus moves
    // to a neighbour.
    struct Case {
        const char *name;
        QList<std::tuple<QString, int, bool>> outline;
        int pressed;
        Qt::Key key;
        std::optional<int> focused; // index into the outline
        bool atEnd;
        bool removed;
    };
    // In the first two cases the preferred neighbour is missing: Backspace on the first task has
    // none above and goes to the end of "next", position 4, while Delete on the last has none
    // below and goes to position 0 of "prev". Escape removes the task and leaves the outline. A
    // task with children is kept, even though its text is empty.
    const QList<Case> cases = {
        {"backspace on the empty first task", {{"", 0, false}, {"next", 0, false}}, 0, Qt::Key_Backspace, 1, true, true},
        {"forward delete on the empty last task", {{"prev", 0, false}, {"", 0, false}}, 1, Qt::Key_Delete, 0, false, true},
        {"escape", {{"prev", 0, false}, {"", 0, false}}, 1, Qt::Key_Escape, std::nullopt, true, true},
        {"backspace with children", {{"", 0, false}, {"child", 1, false}}, 0, Qt::Key_Backspace, 0, true, false},
    };
    for (const Case &row : cases) {
        const QList<QUuid> ids = setTasks(row.outline);
        const qsizetype before = list().tasks.size();
        rowOf(ids.at(row.pressed))->field()->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(rowOf(ids.at(row.pressed))->field(), row.key);
        QCoreApplication::processEvents();
        EXPECT_EQ(list().tasks.size(), before - (row.removed ? 1 : 0)) << row.name;
        if (!row.removed) {
            EXPECT_EQ(editor.focused(), ids.at(row.pressed)) << row.name;
            continue;
        }
        EXPECT_EQ(undo.undoText(), "Delete Task") << row.name;
        // Both views of focus are checked: the editor's own record, and the widget that really has
        // the keyboard, which must not be any task field.
        if (!row.focused) {
            EXPECT_EQ(editor.focused(), std::nullopt) << row.name;
            EXPECT_FALSE(qobject_cast<TaskTextField *>(QApplication::focusWidget())) << row.name;
            continue;
        }
        const QUuid target = ids.at(*row.focused);
        ASSERT_EQ(editor.focused(), target) << row.name;
        TaskTextField *field = rowOf(target)->field();
        EXPECT_TRUE(field->hasFocus()) << row.name;
        const QString text = field->toPlainText();
        EXPECT_EQ(field->textCursor().position(), row.atEnd ? text.size() : 0) << row.name;
    }
}

TEST_F(ProjectTasksEditorTest, OutlineFollowsCompletedSearchAndDepthAndKeepsTheFocusedRowWhileTyping)
{
    ProjectTasksEditor &editor = openTasks();
    QList<std::tuple<QString, int, bool>> outline = {{"Parent", 0, false}, {"done one", 1, true}, {"done two", 1, true},
                                                     {"Folder", 0, false}, {"Sub", 1, false}, {"needle", 2, false}};
    // Appends a chain of sixteen nested tasks at indices 6 to 21, so "deep 0" is index 6 and "deep
    // 15" is the last.
    for (int depth = 0; depth < 16; ++depth) outline.append({QStringLiteral("deep %1").arg(depth), depth, false});
    const QList<QUuid> ids = setTasks(outline);
    // Collapses Folder and Sub, which hides Sub and needle. That is why "deep 0" follows Folder
    // directly in the first five rows.
    content->editList(list().id, catalogID(), std::nullopt, nullptr, [&](ProjectTaskList &edited) {
        for (ProjectTask &task : edited.tasks)
            if (task.id == ids.at(3) || task.id == ids.at(4)) task.collapsed = true;
    });
    QCoreApplication::processEvents();
    EXPECT_EQ(texts().mid(0, 5), QStringList({"Parent", "done one", "done two", "Folder", "deep 0"}));
    // The count is completed children over children. Parent was stored as open, but with both
    // children done it counts as completed, and the Completed switch below hides it for that
    // reason.
    EXPECT_EQ(rowOf(ids.at(0))->count()->text(), "2/2");
    EXPECT_TRUE(rowOf(ids.at(0))->count()->isVisibleTo(rowOf(ids.at(0))));
    EXPECT_EQ(rowOf(ids.at(3))->disclosure()->accessibleName(), "Expand task");
    // Depth 15 is inset as 12.
    EXPECT_EQ(rowOf(ids.last())->leadingInset(), 12 * 20 + 12);
    // Index 18 of 22 is "deep 12". It and "deep 15" share an inset of 12 * 20 + 12 = 252, so the
    // inset stops growing at depth 12.
    EXPECT_EQ(rowOf(ids.at(ids.size() - 4))->leadingInset(), 12 * 20 + 12);

    // Completed off hides the completed parent with its children.
    QTest::mouseClick(editor.completedSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults.boolValue(QString::fromLatin1(ProjectTasksEditor::showCompletedKey)), false);
    EXPECT_FALSE(texts().contains("Parent"));
    EXPECT_FALSE(texts().contains("done one"));
    QTest::mouseClick(editor.completedSwitch(), Qt::LeftButton);

    // A grandchild's match shows its collapsed ancestors.
    pane->searchField()->setText("NEEDLE");
    QCoreApplication::processEvents();
    EXPECT_EQ(texts(), QStringList({"Folder", "Sub", "needle"}));
    pane->searchField()->clear();
    QCoreApplication::processEvents();

    // Typing in the focused row updates no other row and keeps its field.
    TaskRowWidget *typed = rowOf(ids.at(6));
    TaskTextField *field = typed->field();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_End);
    QCoreApplication::processEvents();
    // The counters are read after the focus change has settled, so any work done by that is not
    // charged to the typing.
    const qint64 updates = editor.rowUpdates();
    const qint64 made = editor.rowsMade();
    QTest::keyClicks(field, "xyz");
    EXPECT_EQ(task(list(), ids.at(6)).text, "deep 0xyz");
    EXPECT_EQ(editor.rowUpdates(), updates);
    EXPECT_EQ(editor.rowsMade(), made);
    EXPECT_EQ(rowOf(ids.at(6))->field(), field);
    // A text changed underneath reaches the row only once it loses focus.
    content->editList(list().id, catalogID(), std::nullopt, nullptr, [&](ProjectTaskList &edited) {
        for (ProjectTask &task : edited.tasks)
            if (task.id == ids.at(6)) task.text = "elsewhere";
    });
    EXPECT_EQ(field->toPlainText(), "deep 0xyz");
    pane->searchField()->setFocus();
    QCoreApplication::processEvents();
    // The row is looked up afresh instead of through the old field pointer, so the check holds
    // even if losing focus rebuilds the row.
    EXPECT_EQ(rowOf(ids.at(6))->field()->toPlainText(), "elsewhere");
}

// The outline has a scroll bar only while it has more rows than it shows, and a row's "1/2" sits on
// the baseline of the task's first line.
TEST_F(ProjectTasksEditorTest, TheScrollBarShowsOnlyWhenTheOutlineScrollsAndTheCountSitsOnTheBaseline)
{
    ProjectTasksEditor &editor = openTasks();
    const QList<QUuid> few = setTasks({{"Parent", 0, false}, {"done", 1, true}, {"open", 1, false}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.outline()->verticalScrollBar()->isVisible()) << "three rows fit";

    TaskRowWidget *row = rowOf(few.at(0));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->count()->text(), "1/2");
    ASSERT_TRUE(row->count()->isVisible());
    QLabel *count = row->count();
    // Top of the label's contents plus the font's ascent, in the row's coordinates. This is the
    // text's baseline as long as the label draws its text from the top.
    const int countBaseline = count->mapTo(row, QPoint(0, count->contentsRect().top())).y() + QFontMetrics(count->font()).ascent();
    QTextCursor start(row->field()->document());
    const QRect line = row->field()->cursorRect(start);
    // cursorRect is given in viewport coordinates, so the mapping starts at the viewport and not
    // at the field, whose frame and margins would shift the result.
    const int fieldBaseline = row->field()->viewport()->mapTo(row, line.topLeft()).y() + QFontMetrics(row->field()->font()).ascent();
    // The two positions come from separate fonts and layouts, so one pixel of rounding is allowed.
    EXPECT_NEAR(countBaseline, fieldBaseline, 1);

    QList<std::tuple<QString, int, bool>> many;
    for (int i = 0; i < 80; ++i) many.append({QStringLiteral("task %1").arg(i), 0, false});
    setTasks(many);
    QCoreApplication::processEvents();
    EXPECT_TRUE(editor.outline()->verticalScrollBar()->isVisible()) << "eighty rows do not fit";
    // Shrinks the outline again, since the bar must also go away once it has been shown.
    setTasks({{"alone", 0, false}});
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor.outline()->verticalScrollBar()->isVisible());
}

TEST_F(ProjectTasksEditorTest, CompleteMoveAndDropEditTheListAsOneNamedStep)
{
    ProjectTasksEditor &editor = openTasks();
    const QList<QUuid> ids = setTasks({{"Parent", 0, false}, {"a", 1, true}, {"b", 1, false}, {"c", 1, false}, {"Other", 0, false},
                                       {"Last", 0, false}});
    // Complete on three leaves with one done completes all; again opens all. Only changed rows redraw.
    rowOf(ids.at(4));
    const qint64 updates = editor.rowUpdates();
    // One of three children is done, so this click completes the open ones instead of reversing
    // each. The second click finds all three done and reopens them, including "a", which was done
    // from the start.
    QTest::mouseClick(rowOf(ids.at(0))->completion(), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(task(list(), ids.at(i)).completed);
    EXPECT_EQ(undo.undoText(), "Complete Task");
    EXPECT_EQ(rowOf(ids.at(0))->completion()->accessibleName(), "Reopen Parent");
    EXPECT_EQ(editor.rowUpdates() - updates, 3); // the parent, b and c; a, Other and Last are as they were
    QTest::mouseClick(rowOf(ids.at(0))->completion(), Qt::LeftButton);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(task(list(), ids.at(i)).completed);

    // Move Up on the first does nothing and records no step; Move Down on the second-to-last makes it last.
    const int steps = undo.count();
    // The whole list is compared as well as the step count, so a move that changed just the stored
    // order without recording a step would show up too.
    const ProjectTaskList unmoved = list();
    taskMenuAction(rowOf(ids.at(0))->actionsMenu(), "Move Up")->trigger();
    EXPECT_EQ(list(), unmoved);
    EXPECT_EQ(undo.count(), steps);
    taskMenuAction(rowOf(ids.at(4))->actionsMenu(), "Move Down")->trigger();
    EXPECT_EQ(undo.undoText(), "Move Task");
    EXPECT_EQ(texts().mid(4), QStringList({"Last", "Other"}));

    // A drop re-parents before the row's task; onto itself or a descendant it changes nothing but succeeds.
    struct Case {
        const char *name;
        int dropped;
        int onto;
        QString text;
        bool trash;
        bool accepted;
        bool changes;
    };
    // The trash case has to come last: it deletes two tasks and leaves the pane in trash, which
    // the checks after the loop build on. "another depth" drops Last on "b", so it takes the place
    // before "b" under Parent and gives Parent, a, Last, b.
    const QList<Case> cases = {
        {"onto itself", 0, 0, {}, false, true, false},
        {"onto a descendant", 0, 2, {}, false, true, false},
        {"plain text", 0, 5, "not an id", false, false, false},
        {"an id of no task", 0, 5, contentIdText(QUuid::createUuid()), false, false, false},
        {"another depth", 5, 2, {}, false, true, true},
        {"in trash", 2, 1, {}, true, false, false},
    };
    for (const Case &row : cases) {
        if (row.trash) {
            // Both tasks are deleted so that both have a row in trash: one to drag and one to drop
            // on.
            content->editList(list().id, catalogID(), std::nullopt, nullptr, [&](ProjectTaskList &edited) { edited.deleteTask(ids.at(1)); edited.deleteTask(ids.at(2)); });
            pane->setShowTrash(true);
            QCoreApplication::processEvents();
        }
        // Taken after the deletions above, so that they do not count as a change made by the drop.
        const ProjectTaskList before = list();
        TaskRowWidget *target = rowOf(ids.at(row.onto));
        ASSERT_TRUE(target) << row.name;
        // A null text means that the row's own drag data is used, as in a real drag. The test owns
        // that data, and the text is copied out before the data is freed at the end of the
        // statement.
        const QString text = row.text.isNull() ? std::unique_ptr<QMimeData>(rowOf(ids.at(row.dropped))->dragData())->text() : row.text;
        EXPECT_EQ(dropText(target, text), row.accepted) << row.name;
        EXPECT_EQ(list() != before, row.changes) << row.name;
        if (row.changes) {
            EXPECT_EQ(task(list(), ids.at(row.dropped)).parentID, ids.at(0)) << row.name;
            EXPECT_EQ(texts().mid(0, 4), QStringList({"Parent", "a", "Last", "b"})) << row.name;
            EXPECT_EQ(undo.undoText(), "Move Task");
        }
    }
    // In trash a row is read-only and offers only Restore Task.
    TaskRowWidget *deleted = rowOf(ids.at(2));
    ASSERT_TRUE(deleted);
    EXPECT_FALSE(deleted->field()->isEnabled());
    EXPECT_FALSE(deleted->completion()->isEnabled());
    EXPECT_EQ(taskMenuTexts(deleted->actionsMenu()), QStringList({"Restore Task"}));
    EXPECT_FALSE(editor.addButton()->isVisibleTo(&editor));
    EXPECT_FALSE(editor.completedSwitch()->isVisibleTo(&editor));
    EXPECT_EQ(taskMenuTexts(editor.actionsMenu()), QStringList({"Delete List"}));
    taskMenuAction(deleted->actionsMenu(), "Restore Task")->trigger();
    EXPECT_FALSE(task(list(), ids.at(2)).deleted);
    EXPECT_EQ(undo.undoText(), "Restore Task");
}

TEST_F(ProjectTasksEditorTest, ListHeaderPicksRenamesAndDeletesLists)
{
    ProjectTasksEditor &editor = openTasks();
    // One list: its title field is the heading, no picker repeats it.
    EXPECT_FALSE(editor.picker()->isVisibleTo(&editor));
    EXPECT_TRUE(editor.titleField()->isVisibleTo(&editor));
    content->addTaskList(catalogID(), ProjectTaskList::make("Second"), nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(editor.picker()->count(), 2);
    EXPECT_TRUE(editor.picker()->isVisibleTo(&editor));
    EXPECT_EQ(editor.titleField()->text(), "Second"); // addTaskList selects it
    const int steps = undo.count();
    editor.picker()->setFocus();
    // Up moves from "Second" to the entry above it, which is the first list.
    QTest::keyClick(editor.picker(), Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.titleField()->text(), "Tasks");
    EXPECT_EQ(undo.count(), steps); // choosing is no step
    editor.titleField()->setFocus();
    editor.titleField()->selectAll();
    QTest::keyClicks(editor.titleField(), "Renamed");
    // The title field still has focus here, so a rename is stored as it is typed and does not wait
    // for the field to be left.
    EXPECT_EQ(list().title, "Renamed");
    EXPECT_EQ(undo.count(), steps); // nor is renaming
    taskMenuAction(editor.actionsMenu(), "Delete List")->trigger();
    EXPECT_EQ(undo.undoText(), "Delete List");
    // With the first list deleted, the editor goes on to the one that remains instead of showing
    // an empty state.
    EXPECT_EQ(editor.titleField()->text(), "Second");
    pane->setShowTrash(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.titleField()->text(), "Renamed");
    taskMenuAction(editor.actionsMenu(), "Restore List")->trigger();
    // list() returns the first list whether or not it is deleted, so it still finds the restored
    // one here.
    EXPECT_FALSE(list().deleted);
}

TEST_F(ProjectTasksEditorTest, PasteTaskListReadsTheOutlineAndAddsTheList)
{
    openTasks();
    QAction *paste = nullptr;
    Q_EMIT pane->actionsMenu()->aboutToShow();
    for (QAction *action : pane->actionsMenu()->actions())
        if (action->text() == "Paste Task List…") paste = action;
    ASSERT_TRUE(paste);
    ASSERT_TRUE(paste->isEnabled());
    paste->trigger();
    TaskImportSheet *sheet = pane->importSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->width(), 680);
    QString tooLong;
    // 10,001 tasks, one above the limit. At four characters a line the text is about 40 kB, far
    // below 1 MiB, so it is the number of tasks that is refused.
    for (int i = 0; i < 10'001; ++i) tooLong += QStringLiteral("- t\n");
    struct Case {
        QString text;
        QString preview;
        QString count;
        bool enabled;
        bool refused;
    };
    // The preview shows how the text was understood, under the default title. Plain lines become
    // open tasks, and a leading tab becomes one level, written out as two spaces. Import is off
    // both when there is nothing to import and when the text is refused, but the refusal is shown
    // for the latter alone.
    const QList<Case> cases = {
        {"", "# Imported tasks\n\n\n", "0 tasks", false, false},
        {"- [x] Paid", "# Imported tasks\n\n- [x] Paid\n", "1 tasks", true, false},
        {"a\n\tb", "# Imported tasks\n\n- [ ] a\n  - [ ] b\n", "2 tasks", true, false},
        {tooLong, "", "0 tasks", false, true},
    };
    for (const Case &row : cases) {
        // Pasted into the sheet's editor.
        sheet->editor()->textView()->setPlainText(row.text);
        EXPECT_EQ(sheet->preview()->text(), row.preview) << row.count.toStdString();
        EXPECT_EQ(sheet->countLabel()->text(), row.count);
        EXPECT_EQ(sheet->importButton()->isEnabled(), row.enabled);
        EXPECT_EQ(sheet->refusalLabel()->isVisibleTo(sheet), row.refused);
        if (row.refused) EXPECT_EQ(sheet->refusalLabel()->text(), "The list is too long to import: at most 10,000 tasks and 1 MiB.");
    }
    // Escape accepts nothing.
    const qsizetype lists = content->content(catalogID())->lists.size();
    // The text is importable on purpose, so that Escape is the one thing that keeps the list from
    // being added.
    sheet->setText("- [x] Paid");
    QTest::keyClick(sheet->editor()->textView(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pane->importSheet());
    EXPECT_EQ(content->content(catalogID())->lists.size(), lists);

    paste->trigger();
    // The first sheet is gone after Escape, so the pointer has to be fetched again.
    sheet = pane->importSheet();
    ASSERT_TRUE(sheet);
    sheet->setText("- [x] Paid");
    sheet->titleField()->setText("Bills");
    QTest::mouseClick(sheet->importButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    const ProjectContent stored = *content->content(catalogID());
    ASSERT_EQ(stored.lists.size(), lists + 1);
    EXPECT_EQ(stored.lists.last().title, "Bills");
    ASSERT_EQ(stored.lists.last().tasks.size(), 1);
    EXPECT_TRUE(stored.lists.last().tasks.first().completed);
    EXPECT_EQ(undo.undoText(), "Add Task List");
}

TEST_F(ProjectTasksEditorTest, ASaveProblemOffersRetrySaveInTheFaultColour)
{
    openTasks();
    // Another copy of the application writes the vault: the next save is refused.
    EncryptedContentStore other(fileLocation(root(), true).toLocalFile(), contentKeys);
    testing_support::waitFor(other.load());
    testing_support::waitFor(other.save(ProjectContentVault(), 1));
    // Gives the content a change to save, so that the refused save really leaves something
    // unsaved.
    content->addNote(catalogID(), "kept", "", nullptr);
    ASSERT_FALSE(testing_support::waitFor(content->save()));
    QCoreApplication::processEvents();
    ASSERT_TRUE(pane->issueButton());
    EXPECT_EQ(pane->issueButton()->text(), "Retry Save");
    EXPECT_EQ(pane->saveStatus()->text(), "Not saved");
    EXPECT_EQ(pane->saveStatus()->palette().color(QPalette::WindowText), OvTheme::current().fault());
    const qint64 writes = content->persistCount();
    QTest::mouseClick(pane->issueButton(), Qt::LeftButton);
    // The click starts the save in the background. Waiting for a higher count and for saving to
    // end shows that an attempt was made and has finished, where either one alone could be true
    // too early.
    EXPECT_TRUE(testing_support::spinUntil([&] { return content->persistCount() > writes && !content->saving(); }));
    EXPECT_FALSE(pane->recoverySheet());
}

TEST_F(ProjectTasksEditorTest, RecoveryShowsTheKeyRestoresThePreviousCopyAndForgetsTheKeyWhenClosed)
{
    openTasks();
    // Opens the sheet through the pane's menu, as a user does. The reference is good until the
    // sheet closes; after that the sheet has to be opened and fetched again.
    const auto openSheet = [&]() -> ContentRecoverySheet & {
        Q_EMIT pane->actionsMenu()->aboutToShow();
        for (QAction *action : pane->actionsMenu()->actions())
            if (action->text() == "Backup and Recovery…") action->trigger();
        EXPECT_TRUE(pane->recoverySheet());
        return *pane->recoverySheet();
    };
    ContentRecoverySheet *sheet = &openSheet();
    EXPECT_EQ(sheet->width(), 560);

    // Show gives the 64 hex digits, selectable; Hide forgets them.
    ASSERT_TRUE(sheet->revealButton()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->revealButton()->text(), "Show Recovery Key");
    QTest::mouseClick(sheet->revealButton(), Qt::LeftButton);
    // The key is fetched asynchronously, so its text can be read only once revealed() turns true.
    ASSERT_TRUE(testing_support::spinUntil([&] { return sheet->revealed(); }));
    const QString key = sheet->keyText()->text();
    EXPECT_TRUE(QRegularExpression("^[0-9a-fA-F]{64}$").match(key).hasMatch()) << key.toStdString();
    EXPECT_TRUE(sheet->keyText()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(sheet->revealButton()->text(), "Hide Recovery Key");
    QTest::mouseClick(sheet->revealButton(), Qt::LeftButton);
    // Hiding empties the sheet's key as well as taking the label out of view, so a later restore
    // cannot quietly use the key shown earlier.
    EXPECT_EQ(sheet->key(), "");
    EXPECT_FALSE(sheet->keyText()->isVisibleTo(sheet));

    // Without a previous local copy. The first list's delayed save makes one sooner or later: let it
    // land, then take it away, so the case does not hang on the machine's speed.
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    ASSERT_TRUE(QFile::remove(root() + "/project-content/previous.orvanecontent"));
    QTest::mouseClick(sheet->previousButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !sheet->busy(); }));
    ASSERT_TRUE(sheet->notice());
    EXPECT_EQ(sheet->notice()->text(), "No previous local backup is available.");
    EXPECT_FALSE(sheet->backup());

    // A chosen file: too large is refused; a readable one empties the key until one is typed.
    const QString big = base() + "/big.orvanecontent";
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One byte above the limit is the smallest size that must be refused. The inner scope
        // closes the file before the sheet looks at it.
        ASSERT_TRUE(file.resize(ContentRecoverySheet::backupLimit + 1)); // sparse
    }
    sheet->useBackupFile(big);
    EXPECT_EQ(sheet->message(), ContentRecoverySheet::tooLargeText());
    EXPECT_FALSE(sheet->backup());

    // With a previous copy the hidden key is filled in and Restore is ready.
    content->addNote(catalogID(), "first", "", nullptr);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    // Unlike the other note this one goes through the undo stack, so that there is a history for
    // the restore to clear.
    content->addNote(catalogID(), "second", "", &undo);
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    ASSERT_GT(undo.count(), 0);
    QTest::mouseClick(sheet->previousButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !sheet->busy(); }));
    ASSERT_TRUE(sheet->backup());
    EXPECT_FALSE(sheet->message());
    EXPECT_EQ(sheet->key(), key);
    EXPECT_TRUE(sheet->keyField()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(sheet->keyField()->text(), key);
    EXPECT_FALSE(sheet->unlockButton()->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->restoreButton()->isEnabled());

    // A wrong key keeps the sheet, the backup and the key with the store's reason.
    sheet->keyField()->setFocus();
    sheet->keyField()->selectAll();
    // As long as a real key, so the restore starts and the refusal comes from trying the key, not
    // from its length.
    QTest::keyClicks(sheet->keyField(), QString(64, '0'));
    QTest::mouseClick(sheet->restoreButton(), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again: the sheet must lock its
    // buttons at once, so that it cannot be closed or given another backup while the restore is
    // under way.
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->doneButton()->isEnabled());
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    EXPECT_TRUE(sheet->progress()->isVisibleTo(sheet));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !sheet->busy(); }));
    ASSERT_TRUE(pane->recoverySheet());
    EXPECT_TRUE(sheet->message());
    EXPECT_TRUE(sheet->backup());
    EXPECT_EQ(sheet->key(), QString(64, '0'));

    // The right key restores the previous copy, clears the undo history and closes the sheet.
    sheet->keyField()->selectAll();
    QTest::keyClicks(sheet->keyField(), key);
    QTest::mouseClick(sheet->restoreButton(), Qt::LeftButton);
    // Waits on the pane and not on sheet->busy(), because success closes the sheet and the old
    // pointer must not be used after that.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !pane->recoverySheet(); }));
    EXPECT_EQ(undo.count(), 0);
    QStringList titles;
    const ProjectContent afterRestore = *content->content(catalogID());
    for (const ProjectNote &note : afterRestore.notes) titles << note.title;
    EXPECT_EQ(titles, QStringList({"first"}));

    // Opened again, the key is empty and hidden.
    sheet = &openSheet();
    EXPECT_EQ(sheet->key(), "");
    EXPECT_FALSE(sheet->revealed());
    EXPECT_EQ(sheet->revealButton()->text(), "Show Recovery Key");
}

TEST_F(ProjectTasksEditorTest, ALockedVaultUnlocksWithTheRightKeyOnly)
{
    openTasks();
    // The key has to be read while the content can still open its vault, and the save makes sure
    // that there is a vault on disk to be locked out of.
    const QString key = testing_support::waitFor(content->recoveryKey());
    ASSERT_TRUE(testing_support::waitFor(content->save()));
    // The pane refers to the content that is about to be replaced, so it goes first. The shutdown
    // is then waited for, so that the old content is finished with the location before the new one
    // loads from it.
    pane.reset();
    testing_support::waitFor(content->shutdown());
    // A new key store in memory does not hold the vault's key. The content therefore loads but is
    // not ready, which is the locked state the sheet is opened in.
    contentKeys = ContentKeyStore::inMemory();
    content = std::make_unique<AppProjectContent>(fileLocation(root(), true), contentKeys);
    testing_support::waitFor(content->load());
    ASSERT_FALSE(content->ready());
    ContentRecoverySheet sheet(*content, &undo);
    sheet.show();
    EXPECT_FALSE(sheet.revealButton()->isVisibleTo(&sheet));
    ASSERT_TRUE(sheet.keyField()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.keyField()->objectName(), "content-recovery-key");
    EXPECT_EQ(sheet.keyField()->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(sheet.unlockButton()->isEnabled());
    struct Case {
        QString typed;
        bool opens;
    };
    // The wrong key comes first, because the right one accepts the sheet and ends the exchange.
    // Selecting the old text before typing replaces it; otherwise the second key would be added to
    // the first.
    for (const Case &row : QList<Case>{{QString(64, '1'), false}, {key, true}}) {
        sheet.keyField()->setFocus();
        sheet.keyField()->selectAll();
        QTest::keyClicks(sheet.keyField(), row.typed);
        EXPECT_TRUE(sheet.unlockButton()->isEnabled());
        QTest::mouseClick(sheet.unlockButton(), Qt::LeftButton);
        ASSERT_TRUE(testing_support::spinUntil([&] { return !sheet.busy(); }));
        EXPECT_EQ(content->ready(), row.opens);
        EXPECT_EQ(sheet.result() == QDialog::Accepted, row.opens);
        if (!row.opens) {
            ASSERT_TRUE(content->issue());
            // The sheet passes on the content's own reason instead of wording one itself, and
            // stays open for another try.
            EXPECT_EQ(sheet.message(), content->issue());
            EXPECT_TRUE(sheet.isVisible());
        }
    }
}

TEST_F(ProjectTasksEditorTest, ABackupRestoredIntoAnotherDataRootBringsEveryProjectBack)
{
    openTasks({"one", "two"});
    content->addNote(catalogID(), "Plan", "body", nullptr);
    // The second project is not selected, and openTasks waits for the selected one alone, so its
    // content is asked for here before a note is added to it.
    content->ensureContent(project(1));
    content->addNote(project(1).id, "Second", "", nullptr);
    ASSERT_EQ(content->vault().projects.size(), 2);
    const QString key = testing_support::waitFor(content->recoveryKey());
    const QString backup = base() + "/Orvane.orvanecontent";
    pane->exportEncryptedBackup(backup);
    ASSERT_TRUE(testing_support::spinUntil([&] { return pane->notice().has_value(); }));
    ASSERT_EQ(*pane->notice(), "Encrypted backup saved. Keep the recovery key from Backup and Recovery separately.");
    // A copy taken right after the export, for comparison with the restored vault at the end.
    const ProjectContentVault exported = content->vault();

    const QString otherRoot = base() + "/other-root";
    QDir().mkpath(otherRoot);
    // A separate root with its own key store stands for another installation: it shares neither
    // files nor key with the first, so the typed recovery key is the only way into the backup.
    AppProjectContent restored(fileLocation(otherRoot, true), ContentKeyStore::inMemory());
    testing_support::waitFor(restored.load());
    // Gives the destination saved content of its own, so that the restore has something to replace
    // and to set aside.
    restored.ensureContent(project(0));
    ASSERT_TRUE(testing_support::waitFor(restored.save()));
    ContentRecoverySheet sheet(restored, &undo);
    sheet.show();
    sheet.useBackupFile(backup);
    ASSERT_TRUE(sheet.backup());
    // A chosen file does not bring the key with it, unlike the previous local copy, for which the
    // sheet fills the key in. Restore stays off until one is typed.
    EXPECT_EQ(sheet.key(), "");
    EXPECT_FALSE(sheet.restoreButton()->isEnabled());
    sheet.keyField()->setFocus();
    QTest::keyClicks(sheet.keyField(), key);
    QTest::mouseClick(sheet.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(testing_support::spinUntil([&] { return !sheet.busy(); }));
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(restored.vault().projects.size(), exported.projects.size());
    EXPECT_EQ(restored.vault(), exported);
    // The content that was replaced is kept beside the vault in exactly one file, so a restore
    // does not destroy what was there before.
    const QStringList kept = QDir(otherRoot + "/project-content").entryList({"before-restore-*"}, QDir::Files);
    EXPECT_EQ(kept.size(), 1);
    testing_support::waitFor(restored.shutdown());
}
