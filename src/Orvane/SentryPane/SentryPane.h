#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <chrono>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace orvane {

class AppSentry;
class AppTerminals;
class OrvaneAppModel;
class OvEmptyState;
class SentryLinkManager;
class SentrySignInProgress;
class SentryStatePages;
class SentryToolbar;
class SentryIssueDetail;
class SentryIssueList;
class WorkspaceNavigation;
struct SentryProjectState;

struct SentryPaneTiming {
    std::chrono::milliseconds refreshInterval{60000};
};

// The Crashes tab of the diagnostics drawer for the selected project. It keeps nothing of its own: on
// every change of the Sentry model it chooses its state page and notices again, and every control calls
// the model. The drawer makes a fresh pane for each selected project.
class SentryPane final : public QWidget {
    Q_OBJECT
public:
    SentryPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry &sentry, SentryPaneTiming timing = {},
               QWidget *parent = nullptr);
    ~SentryPane() override;

    // The page shown below the toolbar block and the notices.
    QString statePage() const;
    // The link manager sheet while it is open (none otherwise); the toolbar block for a project with links.
    SentryLinkManager *linkManager() const;
    SentryToolbar *toolbar() const { return m_toolbar; }
    // Opens the link manager for the pane's project.
    void manageProjects();
    // What the refresh timer does on each interval: one unforced refresh while the window is active.
    void tick();

    // The project terminals "Send to Terminal" offers (none: the menu asks to start one).
    void setTerminals(AppTerminals *terminals);
    SentryIssueList *issueList() const { return m_issueList; }
    // The selected issue's detail; none while no issue is selected.
    SentryIssueDetail *issueDetail() const { return m_detail; }

    // The name a project reads as: its container's file name without the extension.
    static QString displayName(const CatalogEntry &project);
    // "Results are incomplete." and the failure lines; "No project could be checked." when every group failed.
    static QString incompleteText(const QStringList &failures, bool nothingChecked = false);

    // The list and detail page's least height: the status filter whole above a few rows.
    static constexpr int listDetailMinimumHeight = 180;
    // The one scroll area below the toolbar block: the notices and the page.
    QScrollArea *scrollArea() const { return m_scroll; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void build();
    void redraw();
    void redrawNotices();
    void redrawListDetail();
    void appear();
    void connectionsChanged();
    std::optional<CatalogEntry> project() const;
    SentryProjectState state() const;

    OrvaneAppModel &m_model;
    QPointer<AppSentry> m_sentry;
    const std::optional<QUuid> m_projectID;
    bool m_appeared = false;

    QTimer *m_timer = nullptr;
    QPointer<QWidget> m_linkManager; // a SentryLinkManager
    QWidget *m_toolbarBlock = nullptr;
    SentryToolbar *m_toolbar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_notices = nullptr;
    QVBoxLayout *m_noticeLayout = nullptr;
    SentryStatePages *m_states = nullptr;
    QWidget *m_selectProject = nullptr;
    SentrySignInProgress *m_signingIn = nullptr;
    // The sign-in page showed a refused browser when last drawn.
    bool m_refusalShown = false;
    OvEmptyState *m_connect = nullptr;
    OvEmptyState *m_choose = nullptr;
    QWidget *m_listDetail = nullptr;
    QLabel *m_detailTitle = nullptr;
    WorkspaceNavigation *m_navigation = nullptr;
    QPointer<AppTerminals> m_terminals;
    SentryIssueList *m_issueList = nullptr;
    QStackedWidget *m_detailColumn = nullptr;
    QWidget *m_detailEmpty = nullptr;
    SentryIssueDetail *m_detail = nullptr;
};

} // namespace orvane
