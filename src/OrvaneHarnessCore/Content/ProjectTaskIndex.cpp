/*
 * Groups a task list's live tasks by parent, sums how many are done below each task, and turns an
 * outline into Markdown text and back. The index constructor does all the work on its own copies
 * of the tasks, so the lookups only read and a later edit of the list does not show in an index
 * already built. The list's own completion calls build a whole index each time, so code asking
 * about many tasks should keep one index. Writing walks one index from the top level down;
 * importing rebuilds the parent links from each line's indentation and refuses a text over the
 * limits as a whole.
 */
#include "OrvaneHarnessCore/Content/ProjectTaskIndex.h"

#include <algorithm>
#include <vector>

namespace orvane {

namespace {

// Lookups return references, so the empty answer has to be an object that outlives the call.
const QList<ProjectTask> &noIndexedTasks()
{
    static const QList<ProjectTask> none;
    return none;
}

void sortTaskSiblings(QList<ProjectTask> &group)
{
    std::sort(group.begin(), group.end(), [](const ProjectTask &a, const ProjectTask &b) { return a.precedes(b); });
}

} // namespace

// Slots are given out in a first pass because a child may stand before its parent in the list. The
// second pass files the tasks by slot, and the sums come last since they depend on the finished
// groups.
ProjectTaskIndex::ProjectTaskIndex(const ProjectTaskList &list)
{
    const qsizetype count = list.tasks.size();
    // The task each slot stands for: the last task of its id, as a map by id would keep.
    std::vector<qsizetype> taskOfSlot;
    taskOfSlot.reserve(size_t(count));
    m_slots.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const auto known = m_slots.constFind(list.tasks.at(i).id);
        if (known != m_slots.cend()) {
            // A repeated id keeps its first slot but takes the later task: ids A, B, A give A slot
            // 0 and B slot 1, with taskOfSlot holding 2 and 1.
            taskOfSlot[size_t(*known)] = i;
            continue;
        }
        m_slots.insert(list.tasks.at(i).id, qsizetype(taskOfSlot.size()));
        taskOfSlot.push_back(i);
    }
    const size_t slots = taskOfSlot.size();
    m_groups.resize(slots);
    // The slots of every child by its parent's slot, deleted children too: they pass on what lies below them.
    std::vector<std::vector<qsizetype>> childSlots(slots);
    for (qsizetype i = 0; i < count; ++i) {
        const ProjectTask &task = list.tasks.at(i);
        if (!task.parentID) {
            // A deleted top-level task joins no group, yet it still has a slot and a completion.
            if (task.isLive()) m_topLevel.push_back(task);
            continue;
        }
        const qsizetype parent = m_slots.value(*task.parentID, -1);
        if (parent < 0) {
            if (task.isLive()) m_orphans[*task.parentID].push_back(task);
            continue;
        }
        childSlots[size_t(parent)].push_back(m_slots.value(task.id));
        if (task.isLive()) m_groups[size_t(parent)].push_back(task);
    }
    sortTaskSiblings(m_topLevel);
    for (QList<ProjectTask> &group : m_groups) sortTaskSiblings(group);
    for (QList<ProjectTask> &group : m_orphans) sortTaskSiblings(group);

    // Depth first with a stack of its own, each sum computed once; a loop of parent links counts 0 of 0
    // where it closes, unremembered, as the recursive definition does.
    enum : unsigned char { fresh, computing, done };
    std::vector<unsigned char> state(slots, fresh);
    m_completions.assign(slots, ProjectTaskCompletion{});
    struct Frame {
        qsizetype slot;
        size_t next;
        ProjectTaskCompletion sum;
    };
    std::vector<Frame> stack;
    // Gives the sum if it is known, or pushes a frame and gives nothing, in which case the sum
    // reaches the parent when that frame is popped. The push can move the stack's storage, so no
    // reference to a frame may be used after this call.
    const auto enter = [&](qsizetype slot) -> std::optional<ProjectTaskCompletion> {
        if (state[size_t(slot)] == done) return m_completions[size_t(slot)];
        if (state[size_t(slot)] == computing) return ProjectTaskCompletion{};
        state[size_t(slot)] = computing;
        const ProjectTask &task = list.tasks.at(taskOfSlot[size_t(slot)]);
        ProjectTaskCompletion own;
        // Only a live task without live children counts itself; others start at 0 of 0 and take
        // what lies below. A parent with one completed and one open leaf therefore ends at 1 of 2,
        // whatever its own completed flag says.
        if (task.isLive() && m_groups[size_t(slot)].isEmpty()) own = {task.completed ? 1 : 0, 1};
        stack.push_back(Frame{slot, 0, own});
        return std::nullopt;
    };
    for (qsizetype first = 0; first < qsizetype(slots); ++first) {
        // A slot already summed through one of its ancestors is skipped.
        if (enter(first)) continue;
        while (!stack.empty()) {
            Frame &top = stack.back();
            const std::vector<qsizetype> &below = childSlots[size_t(top.slot)];
            if (top.next < below.size()) {
                const qsizetype child = below[top.next++];
                // An index and not the reference above, which may dangle once enter has pushed the
                // child.
                const size_t parent = stack.size() - 1;
                if (const std::optional<ProjectTaskCompletion> known = enter(child)) {
                    stack[parent].sum.done += known->done;
                    stack[parent].sum.total += known->total;
                }
                continue;
            }
            // Copied, because popping ends the life of the frame that top refers to.
            const Frame finished = top;
            stack.pop_back();
            m_completions[size_t(finished.slot)] = finished.sum;
            state[size_t(finished.slot)] = done;
            if (!stack.empty()) {
                stack.back().sum.done += finished.sum.done;
                stack.back().sum.total += finished.sum.total;
            }
        }
    }
}

// The reference stays good only as long as the index does. Ids that tasks name as parent but no
// task has are looked up among the orphans.
const QList<ProjectTask> &ProjectTaskIndex::children(const std::optional<QUuid> &parent) const
{
    if (!parent) return m_topLevel;
    const qsizetype slot = m_slots.value(*parent, -1);
    if (slot >= 0) return m_groups[size_t(slot)];
    const auto orphans = m_orphans.constFind(*parent);
    return orphans == m_orphans.cend() ? noIndexedTasks() : *orphans;
}

ProjectTaskCompletion ProjectTaskIndex::completion(const QUuid &task) const
{
    const qsizetype slot = m_slots.value(task, -1);
    return slot < 0 ? ProjectTaskCompletion{} : m_completions[size_t(slot)];
}

qsizetype ProjectTaskIndex::groupCount() const
{
    // An orphan entry is made only when a live task is put in it, so each one counts without a
    // check for emptiness.
    qsizetype groups = m_orphans.size() + (m_topLevel.isEmpty() ? 0 : 1);
    for (const QList<ProjectTask> &group : m_groups) groups += group.isEmpty() ? 0 : 1;
    return groups;
}

ProjectTaskIndex ProjectTaskList::index() const { return ProjectTaskIndex(*this); }

ProjectTaskCompletion ProjectTaskList::completion(const QUuid &task) const { return index().completion(task); }

bool ProjectTaskList::isComplete(const QUuid &task) const { return completion(task).isComplete(); }

QString ProjectTaskList::markdown() const
{
    // Must outlive the stack below, which holds pointers into its groups.
    const ProjectTaskIndex outline = index();
    QString text = QStringLiteral("# ") + title + QStringLiteral("\n\n");
    // Depth first from the top level with a stack of its own, children pushed last first.
    std::vector<std::pair<const ProjectTask *, qsizetype>> stack;
    const auto pushChildren = [&](const std::optional<QUuid> &parent, qsizetype depth) {
        const QList<ProjectTask> &group = outline.children(parent);
        for (auto it = group.crbegin(); it != group.crend(); ++it) stack.emplace_back(&*it, depth);
    };
    pushChildren(std::nullopt, 0);
    bool first = true;
    while (!stack.empty()) {
        const auto [task, depth] = stack.back();
        stack.pop_back();
        if (!first) text += QLatin1Char('\n');
        first = false;
        // Tasks deeper than the limit are still written, but at the limit's indentation, so their
        // nesting below it is no longer visible in the text.
        text += QString(2 * std::min(depth, markdownDepthLimit), QLatin1Char(' '));
        text += outline.completion(task->id).isComplete() ? QStringLiteral("- [x] ") : QStringLiteral("- [ ] ");
        text += task->text;
        pushChildren(task->id, depth + 1);
    }
    text += QLatin1Char('\n');
    return text;
}

namespace {

bool isOutlineLineBreak(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The white space that lines are trimmed of: tabs and the space separators.
bool isOutlineBlank(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

// Returns a view into the same characters, empty for a blank line; blanks inside the line stay.
QStringView trimmedOutlineBlanks(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isOutlineBlank(line.at(begin))) ++begin;
    while (end > begin && isOutlineBlank(line.at(end - 1))) --end;
    return line.sliced(begin, end - begin);
}

// Counts the bytes without encoding the text: "a", "é", "€" and an emoji outside the basic plane
// take 1 + 2 + 3 + 4 = 10. A lone surrogate counts 3, the size of the replacement character.
qint64 outlineUtf8Length(QStringView text)
{
    qint64 bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) bytes += 1;
        else if (c < 0x800) bytes += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            bytes += 4;
            ++i;
        } else bytes += 3;
    }
    return bytes;
}

OutlineImport refuseOutline(QString reason)
{
    OutlineImport result;
    result.refusal = std::move(reason);
    return result;
}

} // namespace

OutlineImport ProjectTaskList::importing(QStringView text, const QString &title)
{
    if (outlineUtf8Length(text) > OutlineImport::maximumBytes) return refuseOutline(OutlineImport::tooLargeText());
    ProjectTaskList list = make(title);
    std::vector<std::pair<qint64, QUuid>> stack; // indentation and task of the open levels
    qsizetype start = 0;
    // The bound includes the end of the text so that a last line without a break is read. "a\nb"
    // has lines at 0 and 2, then start becomes 4 and the loop ends. The empty line inside a CR LF
    // pair is skipped as blank.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !isOutlineLineBreak(text.at(end).unicode())) ++end;
        const QStringView line = text.sliced(start, end - start);
        start = end + 1;
        QStringView content = trimmedOutlineBlanks(line);
        if (content.isEmpty()) continue;
        // Tested only when another non-blank line turns up, so a text with exactly the maximum
        // number of tasks passes.
        if (list.tasks.size() == OutlineImport::maximumTasks) return refuseOutline(OutlineImport::tooManyTasksText());

        qint64 indentation = 0;
        // Measured on the untrimmed line, a tab counting as four spaces. Lines at or beyond the
        // maximum all get the same indentation and so become siblings.
        for (const QChar c : line) {
            if (c == QLatin1Char(' ')) indentation += 1;
            else if (c == QLatin1Char('\t')) indentation += 4;
            else break;
            if (indentation >= OutlineImport::maximumIndentation) {
                indentation = OutlineImport::maximumIndentation;
                break;
            }
        }
        // At most one bullet goes, and its space is part of it: a line of "-" alone is a task with
        // the text "-".
        for (const char16_t *bullet : {u"- ", u"* ", u"\u2022 "}) {
            if (content.startsWith(QStringView(bullet))) {
                content = content.sliced(2);
                break;
            }
        }
        // Read before the next step cuts the mark off: "- [x] Buy" is "[x] Buy" here and ends as a
        // completed task "Buy".
        const bool completed = content.startsWith(u"[x] ") || content.startsWith(u"[X] ") || content.startsWith(u"\u2611 ");
        if (content.startsWith(u"[ ] ") || content.startsWith(u"[x] ") || content.startsWith(u"[X] ")) content = content.sliced(4);
        else if (content.startsWith(u"\u2610 ") || content.startsWith(u"\u2611 ")) content = content.sliced(2);

        while (!stack.empty() && stack.back().first >= indentation) stack.pop_back();
        // With levels as deep or deeper popped, the top is the nearest earlier line indented less.
        // For indentations 0, 4, 2 the third line drops the 4 and goes under the first.
        const std::optional<QUuid> parent = stack.empty() ? std::nullopt : std::optional(stack.back().second);
        // The number runs over the whole list, not per parent, so siblings get rising numbers with
        // gaps, in the order of the text.
        ProjectTask task = ProjectTask::make(content.toString(), parent, list.tasks.size());
        task.completed = completed;
        stack.emplace_back(indentation, task.id);
        list.tasks.push_back(std::move(task));
    }
    OutlineImport result;
    result.list = std::move(list);
    return result;
}

OutlineImport ProjectTaskList::importing(const QByteArray &utf8, const QString &title)
{
    // Checked before decoding, so an oversized input is never converted. The other overload
    // measures again because decoding can grow the text: an invalid byte may become a replacement
    // character of three bytes.
    if (utf8.size() > OutlineImport::maximumBytes) return refuseOutline(OutlineImport::tooLargeText());
    return importing(QStringView(QString::fromUtf8(utf8)), title);
}

} // namespace orvane
