#pragma once
#include "Orvane/Components/OvStatusBadge.h"
#include "OrvanePresentation/AppModel/WorkbenchValues.h"

#include <QtCore/QPointer>
#include <QtCore/QUuid>
#include <QtWidgets/QWidget>

#include <optional>

class QToolButton;
class QVBoxLayout;

namespace orvane {

class AppGit;
class AppSentry;
class AppProjectDetails;
class AppProjectContent;
class AppTerminals;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class OvTabButton;
class RunArtifactActions;
class WorkbenchTerminalTabs;
class WorkspaceNavigation;

// The diagnostics drawer: a tab strip (the eight panel tabs or, when they do not fit, a menu of them;
// the project's terminal tabs; the line of the run the console or debugger shows; close) over the one
// pane of the selected tab. Which tab is selected lives in the navigation; the drawer only follows it.
class DiagnosticsWorkbench final : public QWidget {
    Q_OBJECT
public:
    struct PanelTab {
        QString title;
        QString symbol;
        QString identifier;
        WorkbenchSelection selection;
    };
    // In strip order.
    static const QList<PanelTab> &panelTabs();
    // The overflow menu's label: the tab's title, "Panels" for any terminal.
    static QString selectionTitle(const WorkbenchSelection &section);

    struct RunBadge {
        QString text;
        OvStatusBadge::Kind kind;
        bool operator==(const RunBadge &) const = default;
    };
    // Only on the console and debugger tabs with a selected run.
    static std::optional<RunBadge> runBadge(const WorkbenchSelection &section, bool runSelected, bool paused, bool live);

    // The pane a selection shows and what it is made afresh for.
    struct PaneKey {
        QString kind;
        QString identity;
        bool operator==(const PaneKey &) const = default;
    };
    static PaneKey paneKey(const WorkbenchSelection &section, const std::optional<QUuid> &projectID, bool terminalExists);

    // Without a Git model the Git tab shows a placeholder, and so does the Project tab without a project
    // details model.
    DiagnosticsWorkbench(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals *terminals, QWidget *parent = nullptr,
                         AppGit *git = nullptr, AppProjectDetails *details = nullptr, AppProjectContent *content = nullptr,
                         AppSentry *sentry = nullptr);
    ~DiagnosticsWorkbench() override;

    // What a click on a panel tab, or its overflow item, does.
    void choosePanel(const WorkbenchSelection &selection, bool fromMenu);

    QWidget *strip() const { return m_strip; }
    QWidget *panelRow() const { return m_panelRow; }
    QToolButton *overflowButton() const { return m_overflow; }
    OvTabButton *panelTab(const QString &identifier) const;
    WorkbenchTerminalTabs *terminalTabs() const { return m_terminalTabs; }
    QWidget *runLine() const { return m_runLine; }
    OvStatusBadge *runLineBadge() const { return m_runBadge; }
    RunArtifactActions *runActions() const { return m_runActions; }
    OvButton *closeButton() const { return m_close; }
    OvNotice *terminalsNotice() const { return m_notice; }
    // The pane shown now.
    QWidget *pane() const { return m_pane; }
    const PaneKey &shownPane() const { return m_shownKey; }
    // The overflow menu's rows, as offered now.
    QStringList overflowItems() const;
    // The least height that keeps the tab strip and the shown pane at their minimum sizes.
    int leastHeight() const;

Q_SIGNALS:
    // The shown pane laid itself out again: what it needs at least may have changed.
    void leastHeightMayChange();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void restyle();
    void fitPanelTabs();
    void refreshPanelTabs();
    void refreshRunLine();
    void refreshNotice();
    void refreshPane();
    void showOverflowMenu();
    QWidget *makePane(const PaneKey &key);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    AppProjectContent *m_projectContent = nullptr;
    QPointer<AppTerminals> m_terminals;
    QPointer<AppGit> m_git;
    QPointer<AppSentry> m_sentry;
    QPointer<AppProjectDetails> m_details;

    QWidget *m_strip = nullptr;
    QWidget *m_panelRow = nullptr;
    QList<OvTabButton *> m_panelButtons;
    QToolButton *m_overflow = nullptr;
    WorkbenchTerminalTabs *m_terminalTabs = nullptr;
    QWidget *m_runLine = nullptr;
    OvStatusBadge *m_runBadge = nullptr;
    RunArtifactActions *m_runActions = nullptr;
    OvButton *m_close = nullptr;
    QWidget *m_divider = nullptr;
    QWidget *m_noticeHolder = nullptr;
    OvNotice *m_notice = nullptr;
    std::optional<QString> m_noticeShown;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_pane = nullptr;
    PaneKey m_shownKey;
    bool m_leastHeightNoted = false;
};

} // namespace orvane
