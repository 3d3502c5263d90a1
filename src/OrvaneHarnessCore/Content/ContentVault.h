#pragma once
// The content vault: the notes and task lists of every project, as plain values. It is only ever stored
// sealed (EncryptedContentStore); its JSON form is in ContentVaultJson.h.
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QUuid>

#include <compare>
#include <optional>

namespace orvane {

// A point in time as the vault keeps it: seconds since 2001-01-01 00:00:00 UTC, fraction included, so a
// date read back is the same double that was written.
struct ContentDate {
    double seconds = 0;

    static ContentDate now();
    // 0001-01-01 00:00:00 UTC: what shared values carry instead of their own dates.
    static ContentDate distantPast() { return {-63114076800.0}; }
    static ContentDate fromMSecsSinceEpoch(qint64 milliseconds);

    auto operator<=>(const ContentDate &) const = default;
};

// The id text: the 36 upper-case characters of a UUID.
QString contentIdText(const QUuid &id);
// The id in the 8-4-4-4-12 form of hexadecimal digits (either case); nothing for any other text.
std::optional<QUuid> contentIdFromText(QStringView text);
// Orders two ids as their id texts compare, without making the texts.
std::strong_ordering compareIdText(const QUuid &a, const QUuid &b);

struct ProjectTask {
    QUuid id;
    std::optional<QUuid> parentID; // none at the top level
    qint64 position = 0;
    QString text;
    bool completed = false;
    bool collapsed = false;
    std::optional<QUuid> noteID;
    ContentDate modified;
    std::optional<ContentDate> deleted;

    // A fresh id, open, expanded, unlinked, modified now.
    static ProjectTask make(QString text, std::optional<QUuid> parentID, qint64 position);

    bool isLive() const { return !deleted; }
    // The sibling order: the smaller position first, equal positions by id text.
    bool precedes(const ProjectTask &other) const;

    bool operator==(const ProjectTask &) const = default;
};

// The completed and all live leaf tasks under a task (a live task without live children is its own leaf).
struct ProjectTaskCompletion {
    qint64 done = 0;
    qint64 total = 0;

    bool isComplete() const { return total > 0 && done == total; }
    bool operator==(const ProjectTaskCompletion &) const = default;
};

class ProjectTaskIndex;
struct OutlineImport;

// One outline of tasks, stored flat: the tree is given by each task's parent and position. The editing
// operations never fail: an id no task has, or an edit that is not allowed, leaves the list as it is
// (setCompletion and deleteTask stamp the list anyway). Where two tasks share an id the first counts.
struct ProjectTaskList {
    QUuid id;
    QString title;
    QList<ProjectTask> tasks; // in the order they were added
    ContentDate modified;
    std::optional<ContentDate> deleted;

    // A fresh id, no tasks, modified now.
    static ProjectTaskList make(QString title = QStringLiteral("Tasks"));

    // The live tasks under the parent (none: the top level), in sibling order.
    QList<ProjectTask> children(const std::optional<QUuid> &parent) const;
    // The id and every id below it, deleted tasks included.
    QSet<QUuid> descendantIDs(const QUuid &id) const;
    // Gives the tasks of `order` the positions 0, 1, 2, … (stamping those that change).
    void renumber(const QList<QUuid> &order);
    // A new task after `anchor` among its siblings (at the end of the top level without one); its id.
    QUuid addTask(const QString &text, const std::optional<QUuid> &anchor);
    // Moves the live task, with its subtree, under `parent`, directly before `before` (none: last).
    void move(const QUuid &task, const std::optional<QUuid> &parent, const std::optional<QUuid> &before);
    // Makes the task the last child of its previous sibling, which is expanded.
    void indent(const QUuid &task);
    // Makes the task the sibling directly after its parent.
    void outdent(const QUuid &task);
    // Sets `completed` on every live task of the subtree.
    void setCompletion(const QUuid &task, bool completed);
    // Soft deletion of the live tasks of the subtree, all with one instant.
    void deleteTask(const QUuid &task);
    // Removes an empty live leaf outright; any other task is deleted softly.
    void removeTask(const QUuid &task);
    // Brings back the tasks of the subtree deleted together with the task.
    void restoreTask(const QUuid &task);

    // The outline index of the list as it is now (built afresh each time).
    ProjectTaskIndex index() const;
    ProjectTaskCompletion completion(const QUuid &task) const;
    bool isComplete(const QUuid &task) const;
    // Markdown indents no further than this many levels: deeper tasks are written at this level, so the
    // text of an outline grows with its tasks, not with the square of its depth.
    static constexpr qsizetype markdownDepthLimit = 64;
    // "# title", a blank line, one "- [ ] " or "- [x] " line per task reachable from the top level
    // (two spaces per level), and a final newline.
    QString markdown() const;
    // A new list of the tasks of outline text; see OutlineImport.
    static OutlineImport importing(QStringView text, const QString &title);
    // The same from UTF-8 bytes; invalid sequences read as replacement characters.
    static OutlineImport importing(const QByteArray &utf8, const QString &title);

    bool operator==(const ProjectTaskList &) const = default;
};

struct ProjectNote {
    QUuid id;
    QString title;
    QString body; // always the note's characters, also when it has rich text
    std::optional<QByteArray> richText; // RTF
    bool isPrompt = false;
    bool pinned = false;
    ContentDate modified;
    std::optional<ContentDate> deleted;

    // A fresh id, plain, modified now.
    static ProjectNote make(QString title = QStringLiteral("Untitled note"), QString body = QString());

    bool isLive() const { return !deleted; }
    bool operator==(const ProjectNote &) const = default;
};

// The notes and task lists of one catalog project.
struct ProjectContent {
    QUuid id;
    QUuid catalogID;
    QString name; // the container's file name without its extension, as last seen
    QString path; // the container's path, as last seen
    QList<ProjectNote> notes;
    QList<ProjectTaskList> lists;
    std::optional<QUuid> selectedNote;
    std::optional<QUuid> selectedList;
    std::optional<QString> lastTab; // "Notes" or "Tasks"
    ContentDate modified;

    // A fresh id, nothing in it, modified now.
    static ProjectContent make(const QUuid &catalogID, QString name, QString path);

    bool operator==(const ProjectContent &) const = default;
};

struct ProjectContentVault {
    static constexpr qint64 currentVersion = 1;

    qint64 version = currentVersion;
    QList<ProjectContent> projects;

    // Throws ContentVaultError::invalidData unless: the version is 1; project ids and catalog ids are
    // unique; note ids and list ids are unique within a project and task ids within a list; every
    // parent chain stays in its list and ends at the top level. Linear in the tasks.
    void validate() const;

    bool operator==(const ProjectContentVault &) const = default;
};

// What reading outline text gave: the list, or nothing with the reason. Text of more than
// `maximumBytes` bytes of UTF-8, or of more than `maximumTasks` tasks, is refused as a whole.
struct OutlineImport {
    static constexpr qint64 maximumBytes = 1'048'576;
    static constexpr qint64 maximumTasks = 10'000;
    // No line's indentation counts further.
    static constexpr qint64 maximumIndentation = 4 * maximumBytes;

    std::optional<ProjectTaskList> list;
    QString refusal; // empty with a list

    static QString tooLargeText();
    static QString tooManyTasksText();
};

} // namespace orvane
