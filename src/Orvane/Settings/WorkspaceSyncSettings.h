#pragma once
// The shared workspace's section: the sync switch and status, "Sync Now", the development, failure and
// conflict notices, the shared projects with the control that connects each to a checkout here, and what
// follows the user and what stays. It reads the sync and application models and calls their operations.
#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QMessageBox;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class AppWorkspaceSync;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class OvSymbolView;
class SyncFolderKeySheet;
struct CatalogEntry;
struct SharedWorkspaceProject;

class WorkspaceSyncSettings final : public QWidget {
    Q_OBJECT
public:
    WorkspaceSyncSettings(OrvaneAppModel &model, AppWorkspaceSync &sync, QWidget *parent = nullptr);

    // "Use ", the container's name without extension, " · ", the folder that holds it.
    static QString menuTitle(const CatalogEntry &entry);

    OvButton *syncNowButton() const { return m_syncNow; }
    // The sync folder: its path (or that there is none), "Choose Folder…", "Stop Using This Folder",
    // "Show Key…" and "Enter Key…", and the key sheet last opened while it is open.
    QLabel *folderLabel() const;
    OvButton *chooseFolderButton() const { return m_chooseFolder; }
    OvButton *stopFolderButton() const { return m_stopFolder; }
    OvButton *showKeyButton() const { return m_showKey; }
    OvButton *enterKeyButton() const { return m_enterKey; }
    SyncFolderKeySheet *keySheet() const;
    void showKey();
    void enterKey();
    // The question asked when the chosen folder is empty, while it is open.
    QMessageBox *emptyFolderAlert() const { return m_emptyFolderAlert.data(); }
    QCheckBox *enabledSwitch() const { return m_enabled; }
    QLabel *statusLabel() const { return m_status; }
    OvSymbolView *statusSymbol() const { return m_symbol; }
    QWidget *progress() const { return m_progress; }
    OvNotice *developmentNotice() const { return m_development; }
    OvNotice *issueNotice() const { return m_issue; }
    OvNotice *conflictNotice() const { return m_conflicts; }
    OvButton *reviewButton() const { return m_review; }
    QLabel *emptyProjectsLabel() const { return m_empty; }
    // The "Connect…" control of a shared project that is not connected.
    QToolButton *connectButton(const QUuid &shared) const;
    // The rows of the shared projects, in their order.
    QList<QWidget *> projectRows() const;

private:
    void refresh();
    void refreshProjects();
    void askAboutEmptyFolder(const QString &folder);
    QWidget *projectRow(const SharedWorkspaceProject &shared);

    OrvaneAppModel &m_model;
    AppWorkspaceSync &m_sync;
    OvButton *m_syncNow;
    QLabel *m_folderPath;
    QLabel *m_noFolder;
    OvButton *m_chooseFolder;
    OvButton *m_stopFolder;
    OvButton *m_showKey;
    OvButton *m_enterKey;
    QWidget *m_folderButtons;
    QPointer<SyncFolderKeySheet> m_sheet;
    QPointer<QMessageBox> m_emptyFolderAlert;
    QCheckBox *m_enabled;
    OvNotice *m_development;
    QWidget *m_progress;
    OvSymbolView *m_symbol;
    QLabel *m_status;
    OvNotice *m_issue = nullptr;
    OvNotice *m_conflicts = nullptr;
    OvButton *m_review;
    QVBoxLayout *m_first;
    QLabel *m_empty;
    QVBoxLayout *m_rows;
};

} // namespace orvane
