#include "TaskLine.h"

namespace orvane {

QList<TaskLine> TaskLine::lines(const ProjectTaskList &list, const QString &query, bool showCompleted, bool trash)
{
    const ProjectTaskIndex index(list);
    if (!trash) return outline(std::nullopt, 0, index, query, showCompleted);
    QList<TaskLine> result;
    for (const ProjectTask &task : list.tasks) {
        if (!list.deleted && !task.deleted) continue;
        const ProjectTaskCompletion completion = index.completion(task.id);
        result.append(TaskLine{task, 0, index.children(task.id).size(), completion.done, completion.total});
    }
    return result;
}

namespace {

// Appends the outline under the parent to `lines` in place, so a line is copied once however deep it is.
// A task is appended before its subtree and taken out again when it does not match and nothing below it
// stayed; a fully completed subtree is left out before anything else is looked at.
void appendOutline(QList<TaskLine> &lines, const std::optional<QUuid> &parent, int depth, const ProjectTaskIndex &index,
                   const QString &query, bool showCompleted)
{
    for (const ProjectTask &child : index.children(parent)) {
        const ProjectTaskCompletion completion = index.completion(child.id);
        if (!showCompleted && completion.total > 0 && completion.done == completion.total) continue;
        const bool matches = query.isEmpty() || child.text.contains(query, Qt::CaseInsensitive);
        const qsizetype at = lines.size();
        lines.append(TaskLine{child, depth, index.children(child.id).size(), completion.done, completion.total});
        // Without a query every task matches, and a collapsed one shows nothing below it.
        if (query.isEmpty() && child.collapsed) continue;
        appendOutline(lines, child.id, depth + 1, index, query, showCompleted);
        if (!matches && lines.size() == at + 1) lines.removeLast();
    }
}

} // namespace

QList<TaskLine> TaskLine::outline(const std::optional<QUuid> &parent, int depth, const ProjectTaskIndex &index, const QString &query,
                                  bool showCompleted)
{
    QList<TaskLine> result;
    appendOutline(result, parent, depth, index, query, showCompleted);
    return result;
}

bool TaskEditorRow::operator==(const TaskEditorRow &other) const
{
    const ProjectTask &a = line.task;
    const ProjectTask &b = other.line.task;
    if (a.id != b.id || a.parentID != b.parentID || a.position != b.position || a.completed != b.completed || a.collapsed != b.collapsed ||
        a.noteID != b.noteID || a.deleted != b.deleted)
        return false;
    if (line.depth != other.line.depth || line.childCount != other.line.childCount || line.done != other.line.done ||
        line.total != other.line.total)
        return false;
    if (listID != other.listID || catalogID != other.catalogID || noteLinks != other.noteLinks || noteTitle != other.noteTitle ||
        trash != other.trash || readOnly != other.readOnly || query != other.query || showCompleted != other.showCompleted || isFocused != other.isFocused ||
        dark != other.dark || increasedContrast != other.increasedContrast)
        return false;
    return isFocused || a.text == b.text;
}

} // namespace orvane
