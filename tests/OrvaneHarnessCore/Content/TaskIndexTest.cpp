// The outline index with its completions, outline text read as tasks, Markdown, and outlines of hostile
// size and depth.
#include "OrvaneHarnessCore/Content/ProjectTaskIndex.h"

#include "ContentVaultSupport.h"

#include <gtest/gtest.h>

using namespace orvane;
using namespace content_testing;

namespace {

// Each task as "depth:text:x" (x when completed, o when not), in outline order from the top level.
QStringList importedShape(const ProjectTaskList &list)
{
    // The index is taken once, before the walk, so every level is read from the same picture of
    // the list.
    const ProjectTaskIndex index = list.index();
    QStringList lines;
    // A lambda cannot name itself, so the walk goes through a std::function that it captures by
    // reference. It recurses once per outline level, which suits the shallow outlines passed here.
    // The chain of 100,000 tasks further down must not go through this helper, since it would use
    // one stack frame or more per level.
    std::function<void(const std::optional<QUuid> &, int)> walk = [&](const std::optional<QUuid> &parent, int depth) {
        for (const ProjectTask &child : index.children(parent)) {
            // The two-argument form of arg fills %2 and %3 in one pass. With two chained calls, a
            // task text that itself holds "%3" would be filled in as if it were part of the
            // pattern.
            lines << QStringLiteral("%1:%2:%3").arg(depth).arg(child.text, child.completed ? QStringLiteral("x") : QStringLiteral("o"));
            walk(child.id, depth + 1);
        }
    };
    walk(std::nullopt, 0);
    return lines;
}

// A refused import is recorded as a failure with its reason, and the caller then gets an empty
// list and goes on. ASSERT_TRUE is not possible here, because it returns without a value and this
// function has to return a list.
ProjectTaskList imported(const QString &text)
{
    const OutlineImport result = ProjectTaskList::importing(QStringView(text), QStringLiteral("Imported tasks"));
    EXPECT_TRUE(result.list.has_value()) << result.refusal.toStdString();
    return result.list.value_or(ProjectTaskList());
}

TEST(TaskIndex, CompletionsCountLiveLeavesAndTheMarkdownShowsThem)
{
    const QUuid p = numberedID(1), a = numberedID(2), b = numberedID(3), d = numberedID(4), e = numberedID(5);
    struct Case {
        const char *what;
        QList<ProjectTask> tasks;
        // The id whose completion is asked for. It need not be a task of the row: the empty list
        // is asked about p, and the row of an unknown id asks about e.
        QUuid of;
        ProjectTaskCompletion completion;
        QString markdown;
    };
    // Takes the task by value and hands back the marked copy, so a row can delete a task inline.
    // Only the presence of the date matters in this table; no row compares the instant.
    const auto deleted = [](ProjectTask t) {
        t.deleted = ContentDate{9};
        return t;
    };
    // A completion is {done, total}. A task with live children ignores its own flag: P with A done
    // and B open gives {1, 2}, and with both done P is written as [x] although its flag is off. In
    // the row with more below a deleted child, P has no live child and counts itself as 0 of 1,
    // the deleted A passes on B as 1 of 1, and the sum is {1, 2}. The Markdown still leaves B out,
    // because its parent is deleted.
    const std::vector<Case> cases = {
        {"an empty list", {}, p, {0, 0}, QStringLiteral("# T\n\n\n")},
        {"one completed task", {task(p, std::nullopt, 0, QStringLiteral("P"), true)}, p, {1, 1}, QStringLiteral("# T\n\n- [x] P\n")},
        {"one open task", {task(p, std::nullopt, 0, QStringLiteral("P"))}, p, {0, 1}, QStringLiteral("# T\n\n- [ ] P\n")},
        {"a parent with one of two children done",
         {task(p, std::nullopt, 0, QStringLiteral("P")), task(a, p, 0, QStringLiteral("A"), true), task(b, p, 1, QStringLiteral("B"))}, p, {1, 2},
         QStringLiteral("# T\n\n- [ ] P\n  - [x] A\n  - [ ] B\n")},
        {"a parent, not done itself, with both children done",
         {task(p, std::nullopt, 0, QStringLiteral("P")), task(b, p, 1, QStringLiteral("B"), true), task(a, p, 0, QStringLiteral("A"), true)}, p, {2, 2},
         QStringLiteral("# T\n\n- [x] P\n  - [x] A\n  - [x] B\n")},
        {"a parent whose only child is deleted is its own leaf",
         {task(p, std::nullopt, 0, QStringLiteral("P"), true), deleted(task(a, p, 0, QStringLiteral("A")))}, p, {1, 1},
         QStringLiteral("# T\n\n- [x] P\n")},
        {"a deleted task passes on the live tasks below it",
         {task(p, std::nullopt, 0, QStringLiteral("P")), deleted(task(a, p, 0, QStringLiteral("A"))), task(b, a, 0, QStringLiteral("B"), true),
          task(d, std::nullopt, 1, QStringLiteral("D"))},
         a, {1, 1}, QStringLiteral("# T\n\n- [ ] P\n- [ ] D\n")},
        {"a live task whose only child is deleted is a leaf, and more lies below that child",
         {task(p, std::nullopt, 0, QStringLiteral("P")), deleted(task(a, p, 0, QStringLiteral("A"))), task(b, a, 0, QStringLiteral("B"), true)}, p,
         {1, 2}, QStringLiteral("# T\n\n- [ ] P\n")},
        {"a deleted leaf counts nothing", {deleted(task(a, std::nullopt, 0, QStringLiteral("A"), true))}, a, {0, 0}, QStringLiteral("# T\n\n\n")},
        {"an id no task has", {task(p, std::nullopt, 0, QStringLiteral("P"))}, e, {0, 0}, QStringLiteral("# T\n\n- [ ] P\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProjectTaskList list = listOf(c.tasks, QStringLiteral("T"));
        const ProjectTaskIndex index = list.index();
        // The index and the list answer the same question by separate calls, so the pair catches
        // the two drifting apart. The third check ties isComplete to the same numbers.
        EXPECT_EQ(index.completion(c.of), c.completion);
        EXPECT_EQ(list.completion(c.of), c.completion);
        EXPECT_EQ(list.isComplete(c.of), c.completion.isComplete());
        EXPECT_EQ(list.markdown(), c.markdown);
        // Deleted tasks are in this set as well, so the index must hold an entry for them too. The
        // row that asks about the deleted task a depends on that.
        QSet<QUuid> ids;
        for (const ProjectTask &t : c.tasks) ids.insert(t.id);
        EXPECT_EQ(index.completionCount(), ids.size()) << "one completion per task id";
    }
    // With no tasks there is not even a group for the top level, yet asking for the top level or
    // for an unknown parent gives an empty result.
    const ProjectTaskIndex empty = listOf({}).index();
    EXPECT_EQ(empty.groupCount(), 0);
    EXPECT_EQ(empty.completionCount(), 0);
    EXPECT_TRUE(empty.children(std::nullopt).isEmpty());
    EXPECT_TRUE(empty.children(numberedID(9)).isEmpty());
    EXPECT_FALSE(ProjectTaskCompletion{}.isComplete()) << "0 of 0 is not complete";
}

TEST(TaskIndex, OutlineTextBecomesTasksByIndentationBulletsAndCheckboxes)
{
    struct Case {
        const char *what;
        QString text;
        QStringList shape;
    };
    // Depth comes from comparing widths, where a tab counts 4 and a space 1. In "A, two tabs B,
    // one tab C, two tabs D" the widths are 0, 8, 4, 8: C closes B's level and lands at depth 1,
    // then D opens depth 2 below C. The first line is at depth 0 however far it is indented. A
    // marker takes just one blank with it, so "[ ]   spaced  " keeps two leading blanks, while the
    // blanks at the end of the line are dropped.
    const std::vector<Case> cases = {
        {"tabs nest", QStringLiteral("Buy\n\tMilk\n\tEggs\nCall"), {"0:Buy:o", "1:Milk:o", "1:Eggs:o", "0:Call:o"}},
        {"spaces count one each", QStringLiteral("Top\n    Four\n  Two"), {"0:Top:o", "1:Four:o", "1:Two:o"}},
        {"a tab counts four spaces", QStringLiteral("\tOne\n    Two"), {"0:One:o", "0:Two:o"}},
        {"bullets and checkboxes", QStringLiteral("- [x] Done\n* [ ] Open\n\u2022 \u2611 Paid\n\u2610 Todo\n[X] Big"),
         {"0:Done:x", "0:Open:o", "0:Paid:x", "0:Todo:o", "0:Big:x"}},
        {"a checkbox without its blank stays text", QStringLiteral("[x]Done\n1. Numbered\n-No blank"), {"0:[x]Done:o", "0:1. Numbered:o", "0:-No blank:o"}},
        {"one bullet at most", QStringLiteral("- - item"), {"0:- item:o"}},
        {"after the bullet a second blank hides the checkbox", QStringLiteral("-  [ ] X"), {"0: [ ] X:o"}},
        {"blanks after the marker stay", QStringLiteral("[ ]   spaced  "), {"0:  spaced:o"}},
        {"blank lines and lines of blanks are skipped", QStringLiteral("\n  \nA\n\t\n\u3000\nB\n"), {"0:A:o", "0:B:o"}},
        {"carriage returns read as line feeds", QStringLiteral("A\r\n\tB\r\nC"), {"0:A:o", "1:B:o", "0:C:o"}},
        {"every line break", QStringLiteral("A\u000bB\u000cC\rD\u0085E\u2028F\u2029G"), {"0:A:o", "0:B:o", "0:C:o", "0:D:o", "0:E:o", "0:F:o", "0:G:o"}},
        {"a heading is a task", QStringLiteral("# Title"), {"0:# Title:o"}},
        {"a shallower line closes the deeper levels", QStringLiteral("A\n\t\tB\n\tC\n\t\tD"), {"0:A:o", "1:B:o", "1:C:o", "2:D:o"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ProjectTaskList list = imported(c.text);
        EXPECT_EQ(importedShape(list), c.shape);
        // Positions run through the whole text and do not restart per parent. For Buy, Milk, Eggs,
        // Call they are 0, 1, 2, 3, so Milk is at 1 although it is the first child of Buy.
        // Siblings are still in the right order, which is what the outline needs.
        for (qsizetype i = 0; i < list.tasks.size(); ++i) EXPECT_EQ(list.tasks.at(i).position, i) << "positions in text order";
        EXPECT_EQ(list.title, QStringLiteral("Imported tasks"));
    }
}

TEST(TaskIndex, ImportingTheMarkdownOfAListGivesTheSameOutlineUnderItsHeading)
{
    const QUuid p = numberedID(1), a = numberedID(2), b = numberedID(3), c = numberedID(4), d = numberedID(5);
    const ProjectTaskList list = listOf({task(p, std::nullopt, 0, QStringLiteral("Plan")), task(a, p, 0, QStringLiteral("Draft"), true),
                                         task(b, p, 1, QStringLiteral("Review"), true), task(c, std::nullopt, 1, QStringLiteral("Ship")),
                                         task(d, c, 0, QStringLiteral("Tag"))},
                                        QStringLiteral("Release"));
    // The import knows no headings, so "# Release" comes back as an open task next to Plan. Plan
    // was stored open, but the Markdown writes its computed state, and with Draft and Review both
    // done it returns as completed.
    const ProjectTaskList back = imported(list.markdown());
    EXPECT_EQ(importedShape(back), (QStringList{"0:# Release:o", "0:Plan:x", "1:Draft:x", "1:Review:x", "0:Ship:o", "1:Tag:o"}));
}

TEST(TaskIndex, AChainOfOneHundredThousandTasksValidatesIndexesAndWritesWithoutRecursion)
{
    constexpr int depth = 100'000;
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "children stored before their parents" : "parents first");
        QList<ProjectTask> tasks;
        tasks.reserve(depth);
        QUuid parent;
        for (int i = 0; i < depth; ++i) {
            const QUuid id = QUuid::createUuid();
            // Each task is the only child of the one before it, and only the last is completed.
            // That leaves a single live leaf, so the root must come out as 1 of 1.
            tasks.push_back(task(id, i == 0 ? std::nullopt : std::optional(parent), 0, QStringLiteral("t"), i == depth - 1));
            parent = id;
        }
        // Reversing changes only the order of storage, since the links go by id. The root is then
        // the last element, which is why it is picked from the back below.
        if (reversed) std::reverse(tasks.begin(), tasks.end());
        ProjectTaskList list = listOf(tasks);
        const QUuid root = reversed ? tasks.back().id : tasks.front().id;
        ProjectContentVault vault;
        vault.projects.push_back(ProjectContent::make(QUuid::createUuid(), QStringLiteral("Deep"), QStringLiteral("/p")));
        vault.projects.front().lists.push_back(list);
        EXPECT_EQ(vaultErrorOf([&] { vault.validate(); }), std::nullopt);

        const ProjectTaskIndex index = list.index();
        EXPECT_EQ(index.completion(root), (ProjectTaskCompletion{1, 1}));
        EXPECT_EQ(index.completionCount(), depth);
        if (reversed) continue; // the walks below do not look at the order of storage
        const QString markdown = list.markdown();
        // One line break for each task, plus two for the heading and the blank line after it.
        EXPECT_EQ(markdown.count(QLatin1Char('\n')), depth + 2);
        // The indentation stops growing at the depth limit. With two more blanks per level all the
        // way down, the 100,000 lines would need about 10 billion characters of indentation.
        EXPECT_TRUE(markdown.endsWith(QString(2 * ProjectTaskList::markdownDepthLimit, QLatin1Char(' ')) + QStringLiteral("- [x] t\n")));
        // The 8 is the length of "- [x] t" with its line break, so the bound is every line at full
        // indentation. The heading fits in as well, because the first lines are indented far less
        // than that.
        EXPECT_LT(markdown.size(), qsizetype(depth) * (2 * ProjectTaskList::markdownDepthLimit + 8));

        list.deleteTask(root);
        // Deleting the root has to reach the far end of the chain, and restoring it has to bring
        // the same tasks back. Both walk all 100,000 levels.
        EXPECT_TRUE(std::all_of(list.tasks.cbegin(), list.tasks.cend(), [](const ProjectTask &t) { return t.deleted.has_value(); }));
        list.restoreTask(root);
        EXPECT_EQ(list.index().completion(root), (ProjectTaskCompletion{1, 1}));
    }

    // The same chain closed into a loop: refused by validation, and the index and Markdown still end.
    QList<ProjectTask> loop;
    // Task i hangs below task i + 1, and task 99,999 below task 0. No task is at the top level, so
    // the Markdown finds nothing to start from and equals that of an empty list, while the index
    // still has to enter every task once.
    for (int i = 0; i < depth; ++i) loop.push_back(task(numberedID(i), numberedID((i + 1) % depth), 0, QStringLiteral("l")));
    const ProjectTaskList looped = listOf(loop);
    ProjectContentVault vault;
    vault.projects.push_back(ProjectContent::make(QUuid::createUuid(), QStringLiteral("Loop"), QStringLiteral("/p")));
    vault.projects.front().lists.push_back(looped);
    EXPECT_EQ(vaultErrorOf([&] { vault.validate(); }), ContentVaultError::Kind::invalidData);
    EXPECT_EQ(looped.index().completionCount(), depth);
    EXPECT_EQ(looped.markdown(), QStringLiteral("# Tasks\n\n\n"));
}

TEST(TaskIndex, HostileOutlineTextEndsInAListOrNothingWithTheReason)
{
    const QString title = QStringLiteral("Imported tasks");
    struct Case {
        const char *what;
        QByteArray text;
        qsizetype tasks; // -1: refused
        QString refusal;
    };
    QByteArray lines;
    for (int i = 0; i < 10'000; ++i) lines += "task\n";
    // The size is judged on the raw text: 1 MiB of line breaks and one byte is refused, although
    // it holds a single task. NUL is not a blank, so the lines "a NUL b", "tab NUL" and "NUL" make
    // three tasks. That row passes its length of 8, because a plain literal would end at the first
    // NUL. Broken UTF-8 is neither refused nor dropped, and the unfinished sequence before a line
    // break does not swallow the break, so four lines stay four tasks.
    const std::vector<Case> cases = {
        {"1 MiB exactly", QByteArray(OutlineImport::maximumBytes, 'a'), 1, QString()},
        {"1 MiB and one byte", QByteArray(OutlineImport::maximumBytes + 1, 'a'), -1, OutlineImport::tooLargeText()},
        {"1 MiB of line breaks and one byte", QByteArray(OutlineImport::maximumBytes, '\n') + 'a', -1, OutlineImport::tooLargeText()},
        {"10,000 lines", lines, 10'000, QString()},
        {"10,001 lines", lines + "one more", -1, OutlineImport::tooManyTasksText()},
        {"10,001 lines among blank ones", lines + "\n\n  \n" + "one more\n\n", -1, OutlineImport::tooManyTasksText()},
        {"a line of 1,000,000 tabs", QByteArray(1'000'000, '\t') + "deep\nshallow\n\t\t\tunder", 3, QString()},
        {"a line of 1,000,000 tabs and nothing else", QByteArray(1'000'000, '\t'), 0, QString()},
        {"spaces to the limit", QByteArray(OutlineImport::maximumBytes - 1, ' ') + 'x', 1, QString()},
        {"NUL characters", QByteArray("a\0b\n\t\0\n\0", 8), 3, QString()},
        {"invalid UTF-8", QByteArray("\xff\xfe\n\t\xc3\n\xed\xa0\x80 lone surrogate\n\xf4\x90\x80\x80"), 4, QString()},
        {"nothing", QByteArray(), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const OutlineImport result = ProjectTaskList::importing(c.text, title);
        // A refusal must come without a list and with the exact reason, and nothing after this
        // applies to it.
        if (c.tasks < 0) {
            EXPECT_FALSE(result.list);
            EXPECT_EQ(result.refusal, c.refusal);
            continue;
        }
        ASSERT_TRUE(result.list) << result.refusal.toStdString();
        EXPECT_EQ(result.list->tasks.size(), c.tasks);
        EXPECT_TRUE(result.refusal.isEmpty());
        // Whatever the import accepts must also pass the validation of a vault, even when the text
        // held NULs or broken UTF-8.
        ProjectContentVault vault;
        vault.projects.push_back(ProjectContent::make(QUuid::createUuid(), QStringLiteral("Imported"), QStringLiteral("/p")));
        vault.projects.front().lists.push_back(*result.list);
        EXPECT_EQ(vaultErrorOf([&] { vault.validate(); }), std::nullopt);
        EXPECT_FALSE(result.list->markdown().isEmpty());
    }
    // The deep line's task is the parent of the lines under it only by their indentation.
    const OutlineImport deep = ProjectTaskList::importing(QByteArray(1'000'000, '\t') + "deep\nshallow\n\t\t\tunder", title);
    ASSERT_TRUE(deep.list);
    // Only relative width counts. The first line is 4,000,000 wide and still at depth 0, "shallow"
    // at width 0 closes it, and "under" at width 12 becomes the child of "shallow".
    EXPECT_EQ(importedShape(*deep.list), (QStringList{"0:deep:o", "0:shallow:o", "1:under:o"}));
    // Text measured in UTF-8: two-byte characters reach the limit at half the count.
    EXPECT_FALSE(ProjectTaskList::importing(QStringView(QString(OutlineImport::maximumBytes / 2 + 1, QChar(0xe9))), title).list);
    // U+00E9 takes two bytes in UTF-8, so half the limit in characters is exactly the limit in
    // bytes and is accepted. One character more, as in the call before, is two bytes over.
    EXPECT_TRUE(ProjectTaskList::importing(QStringView(QString(OutlineImport::maximumBytes / 2, QChar(0xe9))), title).list);
}

} // namespace
