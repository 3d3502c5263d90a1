#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace orvane {

class AppProjectContent;
class OvEmptyState;
class ProjectMarkdownPreview;
class ProjectNoteEditor;

// The notes of one project: a list of rows beside the current note's title, switches, actions and editor.
// Every change goes through the notes model; the editor keeps only its Preview switch.
class ProjectNotesEditor : public QWidget {
    Q_OBJECT
public:
    ProjectNotesEditor(AppProjectContent &content, std::function<QUndoStack *()> undo, QWidget *parent = nullptr);
    ~ProjectNotesEditor() override;

    // Pinned first, then newest first; equal notes keep their stored order.
    static QList<ProjectNote> sortNotes(QList<ProjectNote> notes);
    static QList<ProjectNote> visibleNotes(const ProjectContent &project, const QString &query, bool trash);
    static std::optional<ProjectNote> currentNote(const ProjectContent &project, const QString &query, bool trash);

    // Redraws from the project as the pane hands it over.
    void update(const ProjectContent &project, const QString &query, bool trash);

    bool preview() const { return m_preview; }
    void setPreview(bool on);

    QWidget *row(const QUuid &noteID) const;
    QList<QWidget *> rows() const;
    QLineEdit *titleField() const { return m_title; }
    QCheckBox *promptSwitch() const { return m_prompt; }
    QCheckBox *previewSwitch() const { return m_previewSwitch; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_menu; }
    ProjectNoteEditor *noteEditor() const { return m_editor; }
    ProjectMarkdownPreview *markdownPreview() const { return m_markdown; }
    OvEmptyState *emptyState() const { return m_empty; }
    const std::optional<QUuid> &shownNote() const { return m_shown; }

    // Gives the note's text keyboard focus, with the caret where it was.
    void focusText();
    // Hands the model what the note editor has not reported yet.
    void flushText();

Q_SIGNALS:
    // A sentence for the pane's notice.
    void notice(const QString &text);

private:
    void redraw();
    void rebuildRows(const QList<ProjectNote> &notes, const std::optional<QUuid> &current);
    void rebuildMenu(const ProjectNote &note);
    void select(const QUuid &id);
    // The note update: finds the note, applies the change, stamps it when it changed.
    void changeNote(const QUuid &id, const std::optional<QString> &actionName, const std::function<void(ProjectNote &)> &change);
    std::optional<ProjectNote> storedNote(const QUuid &id) const;
    void restyle();

    AppProjectContent &m_content;
    std::function<QUndoStack *()> m_undo;
    ProjectContent m_project;
    QString m_query;
    bool m_trash = false;
    bool m_preview = false;
    std::optional<QUuid> m_shown;
    QList<std::pair<ProjectNote, bool>> m_rowValues;

    QScrollArea *m_list = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rows;
    QList<QWidget *> m_dividers;
    QStackedWidget *m_detail = nullptr;
    QWidget *m_noteView = nullptr;
    OvEmptyState *m_empty = nullptr;
    QLineEdit *m_title = nullptr;
    QCheckBox *m_prompt = nullptr;
    QCheckBox *m_previewSwitch = nullptr;
    QToolButton *m_actions = nullptr;
    QMenu *m_menu = nullptr;
    QStackedWidget *m_body = nullptr;
    ProjectNoteEditor *m_editor = nullptr;
    ProjectMarkdownPreview *m_markdown = nullptr;
};

} // namespace orvane
