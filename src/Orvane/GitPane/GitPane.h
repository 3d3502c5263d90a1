#pragma once
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/GitPane/GitChangeList.h"
#include "Orvane/GitPane/GitFormSheet.h"
#include "OrvaneHarnessCore/Git/GitCommit.h"
#include "OrvaneHarnessCore/Git/GitStash.h"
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
class QPlainTextEdit;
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
class GitHistoryColumn;
class GitSelectionBar;
class OvSegmentedControl;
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

    // The left column: the section picker, the change lists and their picks.
    void setSection(const QString &section);
    // Every pickable row in the order shown: the working tree first while a conflict exists.
    QList<GitFilePick> pickOrder() const;
    GitChangeListContent changeListContent() const;
    void choose(const GitFilePick &pick, Qt::KeyboardModifiers modifiers);
    void togglePick(const GitFilePick &pick);
    void selectAll(bool staged);
    void stageChange(const GitChange &change, bool staged);
    void runOnPicks(bool staged, GitOperation operation);
    void clearPicks();
    void openFile(const GitChange &change);
    void revealFile(const GitChange &change);
    // A changed file goes to the desktop's default application only when it is a plain, non-executable
    // file inside the repository that no launcher reads as a program; anything else is only shown.
    static bool opensDirectly(const QString &root, const QString &relative);

    // History.
    bool searchHistory();
    void selectCommit(const GitCommit &commit);

    // Stashes.
    void applyStash(const GitStash &stash);
    void confirmDropStash(const GitStash &stash);

    // The commit composer.
    std::pair<QString, bool> commitSummary() const;
    QString commitTitle() const;
    bool commitBlocked() const;
    QString commitHint() const;
    void commit();

    OvSegmentedControl *viewPicker() const { return m_viewPicker; }
    GitChangeListView *changeList() const { return m_changeList; }
    GitSelectionBar *selectionBar() const { return m_selectionBar; }
    GitHistoryColumn *historyColumn() const { return m_history; }
    QPlainTextEdit *commentField() const { return m_comment; }
    OvButton *commitButton() const { return m_commit; }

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    QWidget *buildHeader();
    QWidget *buildBanner();
    QWidget *buildOutput();
    QWidget *buildRepository();
    QWidget *buildReview();
    QWidget *buildNoRepository();
    void buildStatusLine();
    void buildLeftColumn();
    void buildComposer();
    void redrawStatusLine(const GitProjectState &shown);
    void redrawColumn(const GitProjectState &shown);
    void redrawStashes(const GitProjectState &shown);
    void redrawComposer(const GitProjectState &shown);
    void fitComment();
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
    // The status line.
    ElidedLabel *m_folder = nullptr;
    QLabel *m_statusOperation = nullptr;
    QToolButton *m_resultToggle = nullptr;
    QLabel *m_checked = nullptr;
    // The left column.
    OvSegmentedControl *m_viewPicker = nullptr;
    GitSelectionBar *m_selectionBar = nullptr;
    QStackedWidget *m_sections = nullptr;
    GitChangeListView *m_changeList = nullptr;
    QScrollArea *m_stashes = nullptr;
    std::optional<std::pair<QList<GitStash>, bool>> m_stashesShown;
    GitHistoryColumn *m_history = nullptr;
    // The composer.
    QLabel *m_commitSummary = nullptr;
    QPlainTextEdit *m_comment = nullptr;
    OvButton *m_commit = nullptr;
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
