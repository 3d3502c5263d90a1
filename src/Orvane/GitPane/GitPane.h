#pragma once
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/GitPane/GitFormSheet.h"
#include "OrvaneHarnessCore/Git/GitBranch.h"
#include "OrvaneHarnessCore/Git/GitPullMode.h"
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/AppModel/FileReveal.h"
#include "OrvanePresentation/Git/GitProjectState.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QComboBox;
class QLabel;
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
class QScrollArea;
class QSplitter;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace orvane {

class AppGit;
class AppTerminals;
class ElidedLabel;
class GitDiffView;
class OrvaneAppModel;
class OvButton;
class OvNotice;
class OvWorkingMark;
class WorkspaceNavigation;

// A request that runs only once the user confirms it, with the sentence the alert shows.
struct GitConfirmation {
    CatalogEntry project;
    GitRequest request;
    QString detail;
};

// The Git tab of the diagnostics drawer: the repository that holds the selected project. It keeps no
// Git data of its own; it draws the project's state from the model on every change and sends every
// request to it. The drawer makes a fresh pane for each selected project, so a pending form or
// confirmation and the open result panel never carry over.
class GitPane final : public QWidget {
    Q_OBJECT
public:
    GitPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppGit &git, AppTerminals *terminals, QWidget *parent = nullptr);
    ~GitPane() override;

    // The selected project's state, or a new one without a project.
    GitProjectState state() const;
    bool busy() const;
    // The request of an operation for the selected project, guarded by the snapshot on screen.
    std::optional<GitRequest> request(GitOperation operation) const;
    QString targetBranch() const;
    QString localBranchName(const GitBranch &branch) const;
    QString reviewTitle() const;
    bool canDiscard() const;

    // Pane actions.
    void run(GitOperation operation);
    void pull(GitPullMode mode);
    void run(GitOperation operation, const GitBranch &branch);
    void openForm(GitOperation operation, const QString &reference, const QString &branch);
    void confirmAbort(const QString &word);
    void confirmCreateRepository();
    void confirmDiscard();
    void dismissIssue();
    void setRemote(const QString &remote);

    // The menus as offered now.
    QList<OvMenuOption> branchMenu() const;
    QList<OvMenuOption> pullMenu() const;
    // The actions menu; `mergeCandidates` and `deletableBranches` fill its two submenus.
    QList<OvMenuOption> actionsMenu() const;
    QList<OvMenuOption> mergeCandidates() const;
    QList<OvMenuOption> deletableBranches() const;

    const std::optional<GitConfirmation> &confirmation() const { return m_confirmation; }
    const std::optional<GitForm> &form() const { return m_form; }
    bool outputOpen() const { return m_outputOpen; }
    void setOutputOpen(bool open);
    // The alert and sheet shown now, and the menu popped up last.
    QMessageBox *alert() const { return m_alert; }
    GitFormSheet *sheet() const { return m_sheet; }
    QMenu *shownMenu() const { return m_menu; }
    GitDiffView *diffView() const { return m_diff; }
    // How the desktop is asked to show the repository; tests replace it.
    void setReveal(FileReveal reveal) { m_reveal = std::move(reveal); }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildBanner();
    QWidget *buildOutput();
    QWidget *buildRepository();
    QWidget *buildReview();
    QWidget *buildNoRepository();
    QWidget *messagePage(const QString &name, QLabel **title, QLabel **detail);
    void restyle();
    void redraw();
    void redrawToolbar(const GitProjectState &shown);
    void redrawReview(const GitProjectState &shown);
    void redrawNotice(const GitProjectState &shown);
    void redrawBanner(const GitProjectState &shown);
    void tick();
    void present(const GitConfirmation &confirmation);
    void presentForm(const GitForm &form);
    void popMenu(QToolButton *anchor, const QList<OvMenuOption> &options);
    void popActions();
    void openTerminal();
    void revealRepository();
    void stageConfirmation(GitOperation operation, GitRequest request, const QString &detail);
    void performed(const GitRequest &request, const CatalogEntry &project);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    AppGit &m_git;
    QPointer<AppTerminals> m_terminals;
    FileReveal m_reveal;
    std::optional<QUuid> m_projectID; // fixed for the pane's life
    std::optional<GitConfirmation> m_confirmation;
    std::optional<GitForm> m_form;
    bool m_outputOpen = false;
    QPointer<QMessageBox> m_alert;
    QPointer<GitFormSheet> m_sheet;
    QPointer<QMenu> m_menu;
    QTimer *m_timer = nullptr;

    // Header.
    QToolButton *m_branch = nullptr;
    QLabel *m_counts = nullptr;
    QWidget *m_repositoryTools = nullptr;
    QComboBox *m_remote = nullptr;
    OvButton *m_fetch = nullptr;
    QToolButton *m_pull = nullptr;
    OvButton *m_push = nullptr;
    OvButton *m_refresh = nullptr;
    OvWorkingMark *m_refreshing = nullptr;
    OvWorkingMark *m_running = nullptr;
    OvButton *m_cancel = nullptr;
    QToolButton *m_actions = nullptr;
    QWidget *m_statusSlot = nullptr;
    // Above the divider.
    QWidget *m_noticeHolder = nullptr;
    OvNotice *m_notice = nullptr;
    std::optional<QString> m_noticeShown;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    OvButton *m_continue = nullptr;
    OvButton *m_abort = nullptr;
    QScrollArea *m_output = nullptr;
    QLabel *m_outputText = nullptr;
    // The state area.
    QStackedWidget *m_states = nullptr;
    QWidget *m_messagePage = nullptr;
    QLabel *m_messageTitle = nullptr;
    QLabel *m_messageDetail = nullptr;
    QWidget *m_readingPage = nullptr;
    OvWorkingMark *m_reading = nullptr;
    QWidget *m_repositoryPage = nullptr;
    QSplitter *m_split = nullptr;
    QWidget *m_leftSlot = nullptr;
    QWidget *m_composerSlot = nullptr;
    QWidget *m_noRepositoryPage = nullptr;
    OvButton *m_create = nullptr;
    // The review area.
    ElidedLabel *m_reviewTitle = nullptr;
    OvWorkingMark *m_diffLoading = nullptr;
    QLabel *m_truncated = nullptr;
    OvButton *m_discard = nullptr;
    QStackedWidget *m_reviewBody = nullptr;
    GitDiffView *m_diff = nullptr;
    QWidget *m_reviewMessage = nullptr;
    QLabel *m_reviewMessageTitle = nullptr;
    QLabel *m_reviewMessageDetail = nullptr;
};

} // namespace orvane
