// Editing task outlines: every operation on lists of known shape, with what it changes and what it
// stamps.
#include "OrvaneHarnessCore/Content/ProjectTaskIndex.h"

#include "ContentVaultSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace content_testing;

namespace {

// The live outline as text: each task's text, its children in brackets ("A[B C] D").
QString outlineText(const ProjectTaskList &list)
{
    const ProjectTaskIndex index = list.index();
    // The lambda calls itself through the std::function it captures by reference. The return type
    // has to be spelled out there, since it cannot be deduced from a body that calls itself.
    std::function<QString(const std::optional<QUuid> &)> level = [&](const std::optional<QUuid> &parent) {
        QStringList items;
        for (const ProjectTask &child : index.children(parent)) {
            const QString below = level(child.id);
            items << child.text + (below.isEmpty() ? QString() : QLatin1Char('[') + below + QLatin1Char(']'));
        }
        // A task without text still takes its place in the join, so adding one at the end of A, B,
        // C gives "A B C " with a blank at the end.
        return items.join(QLatin1Char(' '));
    };
    return level(std::nullopt);
}

// Finds the first task with this text in storage order, deleted ones included. The reference
// points into the list, so it must not be kept across an edit that adds or removes tasks.
const ProjectTask &named(const ProjectTaskList &list, const QString &text)
{
    for (const ProjectTask &candidate : list.tasks) {
        if (candidate.text == text) return candidate;
    }
    // Static, because the function returns a reference and a local object would be gone by then.
    // The failure is recorded without ending the test.
    static const ProjectTask none;
    ADD_FAILURE() << "no task " << text.toStdString();
    return none;
}

// Returns a copy of the id, so the result can be handed to an operation that changes the list it
// came from.
QUuid idOf(const ProjectTaskList &list, const char *text) { return named(list, QString::fromLatin1(text)).id; }

// The texts of the tasks whose modification date moved, in storage order.
QStringList stamped(const ProjectTaskList &list)
{
    QStringList texts;
    for (const ProjectTask &candidate : list.tasks) {
        // 100 is the date the fixtures start with, and any other value counts as stamped. A task
        // without text is listed as "(new)" so that it stays visible in the expected lists.
        if (candidate.modified != ContentDate{100}) texts << (candidate.text.isEmpty() ? QStringLiteral("(new)") : candidate.text);
    }
    return texts;
}

// A list from "text:parent" entries in storage order (parent by text, none for the top level),
// positions in the order given per parent.
ProjectTaskList outline(std::initializer_list<std::pair<const char *, const char *>> entries)
{
    // A parent has to be listed before its children, since its id is looked up while the entries
    // are read. A parent that comes later would give the child a null id as its parent.
    QList<ProjectTask> tasks;
    QHash<QString, QUuid> ids;
    QHash<QString, qint64> next;
    int n = 0;
    for (const auto &[text, parent] : entries) {
        const QUuid id = numberedID(++n);
        ids.insert(QString::fromLatin1(text), id);
        const QString parentText = QString::fromLatin1(parent ? parent : "");
        // A missing counter starts at 0, so the first child of each parent gets position 0. For P,
        // K under P, G under K, Y under P and Q, the positions are P 0, K 0, G 0, Y 1, Q 1.
        tasks.push_back(task(id, parent ? std::optional(ids.value(parentText)) : std::nullopt, next[parentText]++, QString::fromLatin1(text)));
    }
    return listOf(tasks);
}

// Writes the date straight into the task instead of calling deleteTask. The children stay as they
// are and no modification date moves, so the stamps seen later come from the edit under test
// alone.
void deleteAt(ProjectTaskList &list, const char *text, double instant)
{
    for (ProjectTask &candidate : list.tasks) {
        if (candidate.text == QLatin1String(text)) candidate.deleted = ContentDate{instant};
    }
}

struct Case {
    const char *what;
    // A function, not a finished list, because some rows prepare their list further, by deleting,
    // folding or completing tasks before the edit.
    std::function<ProjectTaskList()> make;
    // The edit may hold expectations of its own, for fields that the outline text does not show.
    std::function<void(ProjectTaskList &)> edit;
    QString outlineAfter;
    QStringList stampedAfter; // tasks whose date moved
    bool listStamped;
};

TEST(TaskOutline, EachOperationChangesAndStampsExactlyWhatItShould)
{
    const auto abc = [] { return outline({{"A", nullptr}, {"B", nullptr}, {"C", nullptr}}); };
    const auto tree = [] { return outline({{"P", nullptr}, {"K", "P"}, {"G", "K"}, {"Y", "P"}, {"Q", nullptr}}); };
    // A task is stamped when the operation sets something on it. Adding N after B gives N position
    // 2 and pushes C from 2 to 3, so C and N are stamped and A and B are not. Siblings left behind
    // keep their positions: moving K from P to Q does not stamp Y. A refused move stamps neither
    // task nor list, while completing or deleting an id no task has still stamps the list.
    const std::vector<Case> cases = {
        {"add to an empty list", [] { return listOf({}); }, [](ProjectTaskList &l) { l.addTask(QStringLiteral("N"), std::nullopt); }, "N", {"N"}, true},
        {"add after the second of three", abc, [](ProjectTaskList &l) { l.addTask(QStringLiteral("N"), idOf(l, "B")); }, "A B N C", {"C", "N"}, true},
        {"add without an anchor goes last", abc, [](ProjectTaskList &l) { l.addTask(QString(), std::nullopt); }, "A B C ", {"(new)"}, true},
        {"add after a deleted task goes last among its live siblings",
         [] {
             // The positions are K 0, D 1, L 2. With D deleted the live siblings are numbered anew
             // as K 0, L 1, N 2, which is why L is stamped along with N.
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}, {"D", "P"}, {"L", "P"}});
             deleteAt(l, "D", 5);
             return l;
         },
         [](ProjectTaskList &l) { l.addTask(QStringLiteral("N"), idOf(l, "D")); }, "P[K L N]", {"L", "N"}, true},
        {"move under itself", tree, [](ProjectTaskList &l) { l.move(idOf(l, "K"), idOf(l, "K"), std::nullopt); }, "P[K[G] Y] Q", {}, false},
        {"move under a descendant", tree, [](ProjectTaskList &l) { l.move(idOf(l, "P"), idOf(l, "G"), std::nullopt); }, "P[K[G] Y] Q", {}, false},
        {"move under a deleted descendant",
         [] {
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}, {"G", "K"}, {"Q", nullptr}});
             deleteAt(l, "G", 5);
             return l;
         },
         [](ProjectTaskList &l) {
             // Deleted: not a live destination either, so refused twice over; under its live parent K it
             // is the descendant rule alone.
             l.move(idOf(l, "P"), idOf(l, "G"), std::nullopt);
             l.move(idOf(l, "P"), idOf(l, "K"), std::nullopt);
         },
         "P[K] Q", {}, false},
        {"move before a task of another parent", tree, [](ProjectTaskList &l) { l.move(idOf(l, "Q"), std::nullopt, idOf(l, "K")); }, "P[K[G] Y] Q", {}, false},
        {"move before a deleted sibling",
         [] {
             // B keeps its place in storage between A and C, but a deleted task is no valid
             // target, so C does not move and nothing is stamped.
             ProjectTaskList l = outline({{"A", nullptr}, {"B", nullptr}, {"C", nullptr}});
             deleteAt(l, "B", 5);
             return l;
         },
         [](ProjectTaskList &l) { l.move(idOf(l, "C"), std::nullopt, idOf(l, "B")); }, "A C", {}, false},
        {"move before itself", abc, [](ProjectTaskList &l) { l.move(idOf(l, "B"), std::nullopt, idOf(l, "B")); }, "A B C", {}, false},
        {"move the first before the second keeps the order but stamps", abc, [](ProjectTaskList &l) { l.move(idOf(l, "A"), std::nullopt, idOf(l, "B")); },
         "A B C", {"A"}, true},
        {"move down of the second-to-last goes last", abc, [](ProjectTaskList &l) { l.move(idOf(l, "B"), std::nullopt, std::nullopt); }, "A C B",
         {"B", "C"}, true},
        {"move into another parent takes the subtree", tree, [](ProjectTaskList &l) { l.move(idOf(l, "K"), idOf(l, "Q"), std::nullopt); },
         "P[Y] Q[K[G]]", {"K"}, true},
        {"indent the first sibling", abc, [](ProjectTaskList &l) { l.indent(idOf(l, "A")); }, "A B C", {}, false},
        {"indent the second under the first, expanded",
         [] {
             // B goes behind X as the second child of A. C keeps position 2, so the top level has
             // a gap after A and C gets no stamp.
             ProjectTaskList l = outline({{"A", nullptr}, {"X", "A"}, {"B", nullptr}, {"C", nullptr}});
             l.tasks[0].collapsed = true;
             return l;
         },
         [](ProjectTaskList &l) {
             l.indent(idOf(l, "B"));
             // Unfolding A keeps the indented task from vanishing from view. It does not count as
             // a change to A, which is absent from the stamped tasks.
             EXPECT_FALSE(named(l, QStringLiteral("A")).collapsed);
         },
         "A[X B] C", {"B"}, true},
        {"outdent a child: after its parent, with its children, younger siblings stay", tree,
         [](ProjectTaskList &l) { l.outdent(idOf(l, "K")); }, "P[Y] K[G] Q", {"K", "Q"}, true},
        {"outdent a top-level task", tree, [](ProjectTaskList &l) { l.outdent(idOf(l, "Q")); }, "P[K[G] Y] Q", {}, false},
        {"outdent under a deleted parent",
         [] {
             // K is live but hidden below a deleted parent. Outdenting it is refused, so it does
             // not surface at the top level.
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}});
             deleteAt(l, "P", 5);
             return l;
         },
         [](ProjectTaskList &l) { l.outdent(idOf(l, "K")); }, "", {}, false},
        {"complete a parent whose only child is done reopens both",
         [] {
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}});
             l.tasks[1].completed = true;
             return l;
         },
         [](ProjectTaskList &l) {
             // P's own flag is off, yet its only child is done and isComplete answers true.
             // Negated, this asks to reopen, which clears K and stamps P as well, although P's
             // flag does not change.
             l.setCompletion(idOf(l, "P"), !l.isComplete(idOf(l, "P")));
             EXPECT_FALSE(named(l, QStringLiteral("P")).completed);
             EXPECT_FALSE(named(l, QStringLiteral("K")).completed);
         },
         "P[K]", {"P", "K"}, true},
        {"completing leaves deleted tasks of the subtree alone",
         [] {
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}, {"D", "P"}});
             deleteAt(l, "D", 5);
             return l;
         },
         [](ProjectTaskList &l) {
             l.setCompletion(idOf(l, "P"), true);
             EXPECT_TRUE(named(l, QStringLiteral("K")).completed);
             // D was deleted before, so completing P passes over it: it gets neither the flag nor
             // a stamp.
             EXPECT_FALSE(named(l, QStringLiteral("D")).completed);
         },
         "P[K]", {"P", "K"}, true},
        {"complete an id no task has", abc, [](ProjectTaskList &l) { l.setCompletion(QUuid::createUuid(), true); }, "A B C", {}, true},
        {"delete a subtree, one child deleted before, restore the top",
         [] {
             ProjectTaskList l = outline({{"P", nullptr}, {"K", "P"}, {"D", "P"}, {"G", "K"}});
             deleteAt(l, "D", 5);
             return l;
         },
         [](ProjectTaskList &l) {
             // Deletes P, K and G with one shared instant. D already has the instant 5 and keeps
             // it, and the restore below brings back the three and leaves D deleted.
             l.deleteTask(idOf(l, "P"));
             EXPECT_EQ(outlineText(l), QString());
             EXPECT_EQ(named(l, QStringLiteral("D")).deleted, ContentDate{5}) << "keeps its own instant";
             EXPECT_EQ(named(l, QStringLiteral("G")).deleted, named(l, QStringLiteral("P")).deleted) << "one instant";
             l.restoreTask(idOf(l, "P"));
         },
         "P[K[G]]", {"P", "K", "G"}, true},
        {"restore a child whose parent is still deleted makes it the last top-level task",
         [] {
             ProjectTaskList l = outline({{"A", nullptr}, {"P", nullptr}, {"K", "P"}, {"B", nullptr}});
             deleteAt(l, "P", 5);
             deleteAt(l, "K", 6);
             return l;
         },
         [](ProjectTaskList &l) {
             l.restoreTask(idOf(l, "K"));
             EXPECT_EQ(named(l, QStringLiteral("K")).parentID, std::nullopt);
             // The live top-level tasks are A at 0 and B at 2, so the last place is 3. The number
             // of live tasks, 2, would collide with B.
             EXPECT_EQ(named(l, QStringLiteral("K")).position, 3);
         },
         "A B K", {"K"}, true},
        {"restore a live task", abc, [](ProjectTaskList &l) { l.restoreTask(idOf(l, "A")); }, "A B C", {}, false},
        {"remove a task of one blank deletes it softly", [] { return outline({{" ", nullptr}, {"B", nullptr}}); },
         [](ProjectTaskList &l) {
             // A single blank is text, so the task counts as having content. It is marked deleted
             // and stays in the list, where it can be restored.
             l.removeTask(idOf(l, " "));
             EXPECT_EQ(l.tasks.size(), 2);
         },
         "B", {" "}, true},
        {"remove an empty task with only a deleted child deletes it softly",
         [] {
             ProjectTaskList l = outline({{"", nullptr}, {"D", ""}, {"B", nullptr}});
             deleteAt(l, "D", 5);
             return l;
         },
         [](ProjectTaskList &l) {
             l.removeTask(l.tasks[0].id);
             // A deleted child still counts as a child here. Taking the parent out of the list
             // would leave D linked to an id no task has.
             EXPECT_EQ(l.tasks.size(), 3);
             EXPECT_TRUE(l.tasks[0].deleted);
         },
         "B", {"(new)"}, true},
        {"remove an empty leaf outright and renumber without gaps", [] { return outline({{"A", nullptr}, {"", nullptr}, {"C", nullptr}, {"D", nullptr}}); },
         [](ProjectTaskList &l) {
             l.removeTask(l.tasks[1].id);
             // Inside a lambda ASSERT_EQ returns from the lambda only, so the comparisons in the
             // loop below still run after a failure here.
             ASSERT_EQ(l.tasks.size(), 3);
             // With the removed task gone, C moves from 2 to 1 and D from 3 to 2. Both are stamped
             // for it, and A at 0 is not.
             EXPECT_EQ(named(l, QStringLiteral("C")).position, 1);
             EXPECT_EQ(named(l, QStringLiteral("D")).position, 2);
         },
         "A C D", {"C", "D"}, true},
        {"delete an id no task has", abc, [](ProjectTaskList &l) { l.deleteTask(QUuid::createUuid()); }, "A B C", {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ProjectTaskList list = c.make();
        c.edit(list);
        EXPECT_EQ(outlineText(list), c.outlineAfter);
        // The order matters as well: the texts come in storage order, so a task that was just
        // added stands last, as N does after C.
        EXPECT_EQ(stamped(list), c.stampedAfter);
        EXPECT_EQ(list.modified != ContentDate{100}, c.listStamped);
    }
}

TEST(TaskOutline, ChildrenAndDescendantsFollowTheLinksWhateverTheOrderOfStorage)
{
    ProjectTaskList list = outline({{"P", nullptr}, {"K", "P"}, {"G", "K"}, {"Q", nullptr}});
    deleteAt(list, "K", 5);
    // The result includes the task asked about, and the search goes on through the deleted K to
    // the live G below it.
    EXPECT_EQ(list.descendantIDs(idOf(list, "P")), (QSet<QUuid>{idOf(list, "P"), idOf(list, "K"), idOf(list, "G")})) << "deleted ones count";
    const QUuid unknown = QUuid::createUuid();
    // An unknown id gives a set with just that id, so a caller cannot take a result that is not
    // empty as proof that the task exists.
    EXPECT_EQ(list.descendantIDs(unknown), QSet<QUuid>{unknown});
    // G is live, but its parent K is deleted. It is not lifted up to P, so P has no live children.
    EXPECT_TRUE(list.children(idOf(list, "P")).isEmpty()) << "only live children";
    // A loop of links ends.
    ProjectTaskList loop = listOf({task(numberedID(1), numberedID(2), 0), task(numberedID(2), numberedID(1), 0)});
    // Each of the two tasks is the parent of the other. Ids already seen are not followed again,
    // so the search ends with both.
    EXPECT_EQ(loop.descendantIDs(numberedID(1)).size(), 2);
}

} // namespace
