#pragma once
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QStandardItemModel;
class QVBoxLayout;

namespace orvane {

class AppTerminals;
class AppWorkspaceSync;
class ClaudeSetupSheet;
class ModelSelectionList;
class OrvaneAppModel;
class OvButton;
class WorkspaceNavigation;

// The project rail: the application's name, the project list with each project's marks and run badge,
// the projects shared through workspace sync that are not on this machine yet, and the workspace-sync
// and settings buttons.
class ProjectSidebar final : public QWidget {
    Q_OBJECT
public:
    ProjectSidebar(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals &terminals, AppWorkspaceSync &workspaceSync,
                   QWidget *parent = nullptr);
    ~ProjectSidebar() override;

    // "MyApp" for ".../MyApp.xcodeproj"; only the last extension goes.
    static QString displayName(const CatalogEntry &entry);
    // The folder that holds the project.
    static QString folder(const CatalogEntry &entry);
    // Whether another project of the list has the same display name.
    static bool ambiguous(const CatalogEntry &entry, const QList<CatalogEntry> &projects);
    // "This stops the running terminal …" or "This stops N running terminals …".
    static QString removalDetail(int runningTerminals);

    ModelSelectionList *list() const { return m_list; }
    // The row of a project in the list, if it is listed.
    QWidget *row(const QUuid &projectID) const;
    // The context menu of a project's row; the caller owns it.
    QMenu *contextMenu(const CatalogEntry &entry);
    // Asks first when the project's terminals run; then forgets its terminals and removes it.
    void removeProject(const CatalogEntry &entry);
    // The project whose Claude setup sheet is open.
    const std::optional<CatalogEntry> &configuringClaude() const { return m_configuringClaude; }
    ClaudeSetupSheet *claudeSheet() const { return m_claudeSheet; }

    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshRows();
    void refreshShared();
    void refreshFoot();
    void openWorkspaceSettings();
    void openSettings();
    void configureClaude(const CatalogEntry &entry);
    QWidget *makeRow(const CatalogEntry &entry, const OvTheme &theme);
    int rowHeight(QWidget *row) const;
    void refreshRowHeights();
    std::optional<CatalogEntry> entryAt(const QPoint &position) const;

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    AppTerminals &m_terminals;
    AppWorkspaceSync &m_sync;
    std::optional<CatalogEntry> m_configuringClaude;
    QPointer<ClaudeSetupSheet> m_claudeSheet;

    QLabel *m_appName;
    QLabel *m_heading;
    OvButton *m_add;
    ModelSelectionList *m_list;
    // The list holds the keyboard focus (not from a click): the selected row shows the ring.
    bool m_listKeyboardFocus = false;
    QStandardItemModel *m_rows;
    QList<QUuid> m_listed;
    QWidget *m_shared;
    QVBoxLayout *m_sharedLayout;
    QWidget *m_separator;
    OvButton *m_syncButton;
    OvButton *m_settingsButton;
};

} // namespace orvane
