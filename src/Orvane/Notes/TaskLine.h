#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/ProjectTaskIndex.h"

#include <optional>

namespace orvane {

// One visible line of a task outline.
struct TaskLine {
    ProjectTask task;
    int depth = 0;
    qsizetype childCount = 0;
    qint64 done = 0;
    qint64 total = 0;

    const QUuid &id() const { return task.id; }
    bool operator==(const TaskLine &) const = default;

    // The lines the list editor shows: the outline from the top level, or in the deleted-items view
    // every deleted task (every task of a deleted list) in stored order at depth 0.
    static QList<TaskLine> lines(const ProjectTaskList &list, const QString &query, bool showCompleted, bool trash);
    // The visible outline under the parent, depth first. A fully completed subtree is left out unless
    // shown; with a query a task stays for its matching descendants, and collapsed tasks open up.
    static QList<TaskLine> outline(const std::optional<QUuid> &parent, int depth, const ProjectTaskIndex &index, const QString &query,
                                   bool showCompleted);
};

// A note offered to task rows for linking.
struct TaskNoteLink {
    QUuid id;
    QString title;
    bool operator==(const TaskNoteLink &) const = default;
};

// What one outline row draws from. Equal rows are not drawn again; while the row is focused its text
// takes no part, so a row being typed in is never replaced, and modification dates never do.
struct TaskEditorRow {
    TaskLine line;
    QUuid listID;
    QUuid catalogID;
    QList<TaskNoteLink> noteLinks;
    std::optional<QString> noteTitle;
    bool trash = false;
    // The notes are read-only (their folder cannot be written): the row is shown, not edited.
    bool readOnly = false;
    QString query;
    bool showCompleted = true;
    bool isFocused = false;
    bool dark = false;
    bool increasedContrast = false;

    bool operator==(const TaskEditorRow &other) const;
};

} // namespace orvane
