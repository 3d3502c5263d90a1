#pragma once
#include "OrvanePresentation/AppModel/HistoryScope.h"
#include "OrvanePresentation/AppModel/WorkbenchValues.h"

#include <QtWidgets/QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvane {

class OrvaneAppModel;
class OvButton;
class OvEmptyState;
class OvNotice;
class OvTabButton;
class OvWorkingMark;
class RunHistoryRow;
class WorkspaceNavigation;

// The history tab of the drawer: the saved runs of the selected project or of all projects, a page at a
// time, newest first. A row makes its run the one the console and debugger show; the footer jumps from
// that run to its stop or its console output.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    HistoryPanel(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent = nullptr);

    static QString emptyTitle(HistoryScope scope, bool projectSelected);
    static constexpr auto emptyDetail = "Build output, app output, and captured stops are saved for each run.";

    QList<RunHistoryRow *> rows() const { return m_rows; }

private:
    void restyle();
    void refreshHeader();
    void refreshNotice();
    void rebuildRows();
    void refreshSelection();
    void refreshFooter();
    void jump(DiagnosticsSection section);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    // The run the footer's actions were drawn for.
    std::optional<QString> m_footerRun;

    QLabel *m_title;
    OvWorkingMark *m_discovering;
    OvTabButton *m_projectScope;
    OvTabButton *m_allScope;
    OvButton *m_refresh;
    QVBoxLayout *m_noticeSlot;
    OvNotice *m_notice = nullptr;
    QScrollArea *m_list;
    QWidget *m_listContent;
    QVBoxLayout *m_listLayout;
    QList<RunHistoryRow *> m_rows;
    OvEmptyState *m_empty;
    OvButton *m_newer;
    OvButton *m_older;
    OvButton *m_inspectStop;
    OvButton *m_viewConsole;
};

} // namespace orvane
