#pragma once
#include "TaskLine.h"

#include "Platform/UserDefaults.h"

#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace orvane {

class AppProjectContent;
class OvButton;
class OvEmptyState;
class ProjectTasksEditor;
class WorkspaceNavigation;

// The text of one task: grows with its lines and turns the outline keys into edits of the list. Keys
// pass to the field while an input method composes.
class TaskTextField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TaskTextField(QWidget *parent = nullptr);

    bool composing() const { return m_composing; }
    // Called with the key before the field sees it; true when the key was used.
    std::function<bool(QKeyEvent *)> onKey;
    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void fitHeight();
    bool m_composing = false;
};

// One outline row: disclosure, completion, the text, the count, the linked note and the task menu.
// It is drawn again only when its value differs; while focused its text is what the user types.
class TaskRowWidget final : public QWidget {
    Q_OBJECT
public:
    TaskRowWidget(ProjectTasksEditor &editor, const TaskEditorRow &row, QWidget *parent);

    const TaskEditorRow &row() const { return m_row; }
    const QUuid &taskID() const { return m_row.line.task.id; }
    // Takes the new value; false (nothing drawn) when it equals the current one.
    bool setRow(const TaskEditorRow &row);

    TaskTextField *field() const { return m_field; }
    QToolButton *disclosure() const { return m_disclosure; }
    QToolButton *completion() const { return m_completion; }
    QLabel *count() const { return m_count; }
    QToolButton *noteButton() const { return m_note; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_menu; }
    int leadingInset() const;

    // The drag's payload: the task id as text.
    QMimeData *dragData() const;
    // A drop of the text onto this row: false when refused.
    bool acceptDrop(const QMimeData &data);

    // The row's commands.
    void complete();
    void toggleCollapsed();
    void moveBy(int offset);
    void openNote();
    void addBelow();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void draw();
    void rebuildMenu();
    bool handleKey(QKeyEvent *event);
    bool discard(int key);
    void edit(const std::optional<QString> &actionName, const std::function<void(ProjectTaskList &)> &change);
    void writeText(const QString &text);

    ProjectTasksEditor &m_editor;
    TaskEditorRow m_row;
    bool m_loading = false;
    QPoint m_pressed;
    QToolButton *m_disclosure = nullptr;
    QWidget *m_disclosureGap = nullptr;
    QToolButton *m_completion = nullptr;
    TaskTextField *m_field = nullptr;
    QLabel *m_count = nullptr;
    QToolButton *m_note = nullptr;
    QToolButton *m_actions = nullptr;
    QMenu *m_menu = nullptr;
};

// The Tasks side of the pane: one list of the selected project at a time, as an outline of rows made as
// they scroll into view, with the list picker, title, Completed switch, Add Task and the list menu. It
// holds only view state (focus, caret and reveal requests); every change goes through the notes model.
class ProjectTasksEditor final : public QWidget {
    Q_OBJECT
public:
    ProjectTasksEditor(AppProjectContent &content, WorkspaceNavigation &navigation, std::function<QUndoStack *()> undo,
                       platform::UserDefaults defaults, QWidget *parent = nullptr);
    ~ProjectTasksEditor() override;

    static constexpr auto showCompletedKey = "Orvane.tasksShowCompleted";

    static QList<ProjectTaskList> visibleLists(const ProjectContent &project, bool trash);
    static std::optional<ProjectTaskList> currentList(const ProjectContent &project, bool trash);

    // Redraws from the project as the pane hands it over.
    void update(const ProjectContent &project, const QString &query, bool trash);

    bool showCompleted() const;
    void setShowCompleted(bool on);
    const std::optional<QUuid> &focused() const { return m_focused; }
    // Sets the focused task (none clears the task fields' focus) and gives its field keyboard focus.
    void setFocused(const std::optional<QUuid> &task);

    // The rows' callbacks.
    void added(const std::optional<QUuid> &task);
    void discarded(const std::optional<QUuid> &task, bool atEnd);

    void addTask();
    // Indent or Outdent of the focused task; nothing without one.
    void editFocused(const QString &actionName, const std::function<void(ProjectTaskList &, const QUuid &)> &change);
    void deleteOrRestoreList();

    // The edit of one list of the shown project.
    void editList(const QUuid &listID, const std::optional<QString> &actionName, const std::function<void(ProjectTaskList &)> &change);
    std::optional<ProjectTaskList> storedList(const QUuid &listID) const;
    AppProjectContent &content() const { return m_content; }
    WorkspaceNavigation &navigation() const { return m_navigation; }
    const ProjectContent &project() const { return m_project; }
    const QString &query() const { return m_query; }
    bool trash() const { return m_trash; }
    // The notes are read-only: lists and tasks are shown, never edited.
    bool readOnly() const;

    // The row of a line, made (with those above it) when it was not yet.
    TaskRowWidget *row(const QUuid &task);
    // Rows made so far, in line order.
    QList<TaskRowWidget *> rows() const;
    const QList<TaskLine> &lines() const { return m_lines; }
    // How many rows took a new value, and how many were made, since construction.
    qint64 rowUpdates() const { return m_rowUpdates; }
    qint64 rowsMade() const { return m_rowsMade; }

    QComboBox *picker() const { return m_picker; }
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *completedSwitch() const { return m_completed; }
    OvButton *addButton() const { return m_add; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_menu; }
    QAction *indentAction() const { return m_indent; }
    QAction *outdentAction() const { return m_outdent; }
    OvEmptyState *emptyState() const { return m_empty; }
    // The empty state on show (no list, or a list without lines), if any.
    OvEmptyState *shownEmptyState() const;
    QScrollArea *outline() const { return m_scroll; }

private:
    void redraw();
    void showEmpty(QWidget *area, OvEmptyState *&slot, const QString &title, const QString &detail);
    void rebuildMenu();
    void applyRows();
    // Makes rows down to the viewport's bottom (and to `upTo` when given).
    void realise(qsizetype upTo = -1);
    TaskEditorRow rowValue(const TaskLine &line) const;
    void placeCaret();
    void revealTask(const QUuid &task);
    bool revealField(const QUuid &task);
    void restyle();

    AppProjectContent &m_content;
    WorkspaceNavigation &m_navigation;
    std::function<QUndoStack *()> m_undo;
    platform::UserDefaults m_defaults;
    ProjectContent m_project;
    QString m_query;
    bool m_trash = false;
    std::optional<QUuid> m_focused;
    std::optional<std::pair<QUuid, bool>> m_caret;
    std::optional<QUuid> m_reveal;
    std::optional<ProjectTaskList> m_list;
    QList<TaskLine> m_lines;
    QList<TaskNoteLink> m_noteLinks;
    bool m_dark = false;
    bool m_contrast = false;
    bool m_showCompleted = true;
    bool m_applying = false;
    bool m_again = false;
    qint64 m_rowUpdates = 0;
    qint64 m_rowsMade = 0;

    QStackedWidget *m_stack = nullptr;
    OvEmptyState *m_noList = nullptr;
    QWidget *m_listView = nullptr;
    QComboBox *m_picker = nullptr;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_completed = nullptr;
    OvButton *m_add = nullptr;
    QToolButton *m_actions = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_indent = nullptr;
    QAction *m_outdent = nullptr;
    QWidget *m_rule = nullptr;
    QStackedWidget *m_body = nullptr;
    OvEmptyState *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_host = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QWidget *m_tail = nullptr;
    QList<TaskRowWidget *> m_rows; // the made rows, in line order
};

} // namespace orvane
