#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "Orvane/Components/InterfaceDefaults.h"
#include "Orvane/Notes/ContentRecoverySheet.h"
#include "Orvane/Notes/TaskImportSheet.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace orvane {

class AppProjectContent;
class OrvaneAppModel;
class OvButton;
class OvEmptyState;
class OvNotice;
class ProjectNotesEditor;
class ProjectTasksEditor;
class WorkspaceNavigation;

// The Notes or Tasks tab of the drawer: header with save status, search, new button and actions; the
// save-problem banner and the pane's notice; locked, loading, empty or editing; the first load, import,
// exports and backup. Made anew for each project and tab, so search, trash mode and notice start afresh.
class ProjectContentPane : public QWidget {
    Q_OBJECT
public:
    ProjectContentPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppProjectContent &content, bool tasks,
                       QWidget *parent = nullptr, platform::UserDefaults defaults = interfaceDefaults());
    ~ProjectContentPane() override;

    // The window's undo stack for named edits; none found means the edits are not undoable.
    void setUndoStack(QUndoStack *undo) { m_undo = undo; }
    QUndoStack *undoStack() const;

    bool tasks() const { return m_tasks; }
    bool showTrash() const { return m_showTrash; }
    void setShowTrash(bool on);
    const std::optional<QString> &notice() const { return m_notice; }
    void setNotice(const std::optional<QString> &notice);
    bool recoveryRequested() const { return m_recovery; }
    // The open sheets, if any.
    ContentRecoverySheet *recoverySheet() const { return m_recoverySheet; }
    TaskImportSheet *importSheet() const { return m_importSheet; }
    // Opens Backup and Recovery, or Paste Task List (a list added to the selected project).
    void openRecovery();
    void openTaskImport();

    // The Markdown of the project's live notes (joined by blank lines) or lists, in stored order.
    static QString markdownExport(const ProjectContent &project, bool tasks);
    // The content of projects the catalog no longer has, in vault order.
    QList<ProjectContent> removedProjectContent() const;

    // The actions, as the menu and the new button perform them.
    void newItem();
    // Opens the content (again, after a failure), then prepares the selected project's.
    void loadAgain();
    void prepareContent();
    // Adds the file as a note; false with the notice set when it cannot be read.
    bool importNote(const QString &path);
    bool exportMarkdown(const QString &path);
    void exportEncryptedBackup(const QString &path);

    QLabel *saveStatus() const { return m_status; }
    QLineEdit *searchField() const { return m_search; }
    OvButton *newButton() const { return m_new; }
    QToolButton *actionsButton() const { return m_actions; }
    QMenu *actionsMenu() const { return m_menu; }
    OvNotice *issueBanner() const { return m_issueBanner; }
    OvButton *issueButton() const { return m_issueButton; }
    OvNotice *noticeBanner() const { return m_noticeBanner; }
    OvEmptyState *emptyState() const { return m_empty; }
    ProjectNotesEditor *notesEditor() const { return m_notes; }
    ProjectTasksEditor *tasksEditor() const { return m_tasksView; }
    QWidget *mainArea() const;

    static constexpr qint64 importLimit = 4 * 1024 * 1024;

private:
    void refresh();
    void refreshMain();
    void rebuildMenu();
    void showEmpty(const QString &name, const QString &symbol, const QString &title, const QString &detail);
    void chooseImport();
    void chooseExport();
    void chooseBackup();
    void restyle();

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    AppProjectContent &m_content;
    platform::UserDefaults m_defaults;
    const bool m_tasks;
    QUndoStack *m_undo = nullptr;
    QString m_query;
    bool m_showTrash = false;
    bool m_recovery = false;
    QPointer<ContentRecoverySheet> m_recoverySheet;
    QPointer<TaskImportSheet> m_importSheet;
    std::optional<QString> m_notice;
    bool m_wasReady = false;
    bool m_wasLoading = false;

    QLabel *m_titleLabel = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_searchFrame = nullptr;
    QWidget *m_rule = nullptr;
    QLineEdit *m_search = nullptr;
    OvButton *m_new = nullptr;
    QToolButton *m_actions = nullptr;
    QMenu *m_menu = nullptr;
    QWidget *m_issueRow = nullptr;
    OvNotice *m_issueBanner = nullptr;
    OvButton *m_issueButton = nullptr;
    QWidget *m_noticeRow = nullptr;
    OvNotice *m_noticeBanner = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QStackedWidget *m_main = nullptr;
    QWidget *m_progress = nullptr;
    OvEmptyState *m_empty = nullptr;
    ProjectNotesEditor *m_notes = nullptr;
    ProjectTasksEditor *m_tasksView = nullptr;
};

} // namespace orvane
