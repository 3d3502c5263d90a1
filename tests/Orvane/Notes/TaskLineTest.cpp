/*
 * Builds small task lists from text rows, flattens them with TaskLine::lines and compares the
 * result with expected strings, so nested outlines can be written and checked as plain text. One
 * helper turns rows into a list with parent links, the other turns the resulting lines back into
 * text. The last test takes one such line, wraps it in a TaskEditorRow and checks which changes
 * make two rows unequal.
 */
#include "Orvane/Notes/TaskLine.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A list built from lines of the form "depth text" with "x" after the depth for a completed task and
// "c" for a collapsed one; each task is the last child of the nearest task one level up.
ProjectTaskList outlineList(const QStringList &rows)
{
    ProjectTaskList list = ProjectTaskList::make("L");
    QList<QUuid> parents;
    qint64 position = 0;
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char(' '));
        // Only the first character is the depth, so it stays within 0 to 9, and the flags may
        // follow it directly, as in "1x".
        const int depth = parts.at(0).left(1).toInt();
        std::optional<QUuid> parent;
        // A row may be at most one level deeper than the row before it, or there is no entry here
        // to read.
        if (depth > 0) parent = parents.at(depth - 1);
        ProjectTask task = ProjectTask::make(parts.at(1), parent, position++);
        task.completed = parts.at(0).contains(QLatin1Char('x'));
        task.collapsed = parts.at(0).contains(QLatin1Char('c'));
        // Keeps only the ancestors of this row. With "0 a", "1 b", "1x c", the list is [a, b] on
        // reaching c, is cut to [a] and becomes [a, c].
        parents = parents.mid(0, depth);
        parents.append(task.id);
        list.tasks.append(task);
    }
    return list;
}

QStringList shown(const QList<TaskLine> &lines)
{
    QStringList texts;
    for (const TaskLine &line : lines)
        texts << QStringLiteral("%1 %2 %3/%4").arg(line.depth).arg(line.task.text).arg(line.done).arg(line.total);
    return texts;
}

} // namespace

TEST(TaskLineTest, OutlinesFollowCompletionQueryAndCollapse)
{
    struct Case {
        const char *name;
        QStringList rows;
        QString query;
        bool showCompleted;
        QStringList lines;
    };
    // A childless open task reads 0/1 and a completed one 1/1, while a parent counts the tasks
    // below it. Completed tasks still count when hidden: a over completed b and open c stays 1/2.
    const QList<Case> cases = {
        {"nested with counts", {"0 a", "1 b", "1x c", "0 d"}, "", true, {"0 a 1/2", "1 b 0/1", "1 c 1/1", "0 d 0/1"}},
        {"a completed parent hidden", {"0 a", "1x b", "1x c", "0 d"}, "", false, {"0 d 0/1"}},
        {"a completed leaf hidden", {"0 a", "1x b", "1 c"}, "", false, {"0 a 1/2", "1 c 0/1"}},
        {"collapsed children left out", {"0c a", "1 b", "0 d"}, "", true, {"0 a 0/1", "0 d 0/1"}},
        {"a grandchild match opens its collapsed ancestors", {"0c a", "1c b", "2 Plan", "0 d"}, "plan", true, {"0 a 0/1", "1 b 0/1", "2 Plan 0/1"}},
        {"no match", {"0 a", "1 b"}, "zzz", true, {}},
    };
    for (const Case &row : cases) EXPECT_EQ(shown(TaskLine::lines(outlineList(row.rows), row.query, row.showCompleted, false)), row.lines) << row.name;
}

TEST(TaskLineTest, TheDeletedItemsViewListsDeletedTasksFlatOrEveryTaskOfADeletedList)
{
    ProjectTaskList list = outlineList({"0 a", "1 b", "0 d"});
    list.tasks[1].deleted = ContentDate{5};
    // The query matches nothing in "b", yet b is listed, and at depth 0 although its parent is a.
    EXPECT_EQ(shown(TaskLine::lines(list, "ignored", false, true)), QStringList({"0 b 0/0"}));
    list.deleted = ContentDate{6};
    EXPECT_EQ(shown(TaskLine::lines(list, "", true, true)), QStringList({"0 a 0/1", "0 b 0/0", "0 d 0/1"}));
}

TEST(TaskLineTest, RowEqualityIgnoresTextWhileFocusedAndModificationAlways)
{
    const ProjectTaskList list = outlineList({"0 a"});
    TaskEditorRow base;
    base.line = TaskLine::lines(list, "", true, false).first();
    base.listID = list.id;
    struct Case {
        const char *name;
        std::function<void(TaskEditorRow &)> change;
        bool focused;
        bool equal;
    };
    // Focus excuses a difference in text alone: completion and query still break equality in a
    // focused row.
    const QList<Case> cases = {
        {"same", [](TaskEditorRow &) {}, false, true},
        {"text unfocused", [](TaskEditorRow &row) { row.line.task.text = "typed"; }, false, false},
        {"text focused", [](TaskEditorRow &row) { row.line.task.text = "typed"; }, true, true},
        {"modified", [](TaskEditorRow &row) { row.line.task.modified = ContentDate{99}; }, false, true},
        {"completed", [](TaskEditorRow &row) { row.line.task.completed = true; }, true, false},
        {"done", [](TaskEditorRow &row) { row.line.done = 1; }, false, false},
        {"depth", [](TaskEditorRow &row) { row.line.depth = 1; }, false, false},
        {"note title", [](TaskEditorRow &row) { row.noteTitle = "N"; }, false, false},
        {"dark", [](TaskEditorRow &row) { row.dark = true; }, false, false},
        {"query", [](TaskEditorRow &row) { row.query = "q"; }, true, false},
    };
    for (const Case &row : cases) {
        TaskEditorRow before = base;
        // Set before the copy, so both sides share the focus state and differ only by the case's
        // change.
        before.isFocused = row.focused;
        TaskEditorRow after = before;
        row.change(after);
        EXPECT_EQ(before == after, row.equal) << row.name;
    }
}
