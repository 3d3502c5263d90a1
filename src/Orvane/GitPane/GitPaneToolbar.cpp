/*
 * Builds the header toolbar and review area of the Git pane, fills its menus and turns clicks into
 * Git requests. The build methods store widget pointers that the redraw methods later fill from a
 * GitProjectState, so building has to come first. A direct command goes from request(), which may
 * yield nothing, to performed(). Discarding, deleting a branch and removing a remote go to
 * stageConfirmation() instead, with a sentence that describes the effect. Menus are assembled from
 * the current state when they are opened, and their closures copy the values they need because
 * that state is a local copy.
 */
#include "Orvane/GitPane/GitPane.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/GitPane/GitDiffView.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtGui/QAction>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_pane_toolbar {

// The button carries no QMenu of its own. Callers connect clicked and build the menu at that
// moment, so its entries match the state at the time of the click.
QToolButton *menuButton(const QString &name, const QString &label, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::DelayedPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// The theme's text colour is drawn into the pixmap here, so an icon made earlier keeps its old
// colour after a theme change. redrawToolbar therefore makes its icons anew on each call.
QIcon symbolIcon(const QString &name)
{
    return QIcon(QPixmap::fromImage(OvSymbol::image(name, 14, OvTheme::current().text(), 2)));
}

// Menu titles are plain text: only the mnemonic marker is doubled.
QString literal(QString title)
{
    return title.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Inserts the submenu ahead of before, or at the end of the menu when before is null, which is how
// QMenu::insertMenu treats a null action. The submenu is a child of menu and is destroyed with it.
void addSubmenu(QMenu *menu, QAction *before, const QString &title, const QList<OvMenuOption> &options, bool enabled)
{
    auto *submenu = new QMenu(literal(title), menu);
    submenu->setEnabled(enabled);
    for (const OvMenuOption &option : options) {
        // No row index as data: the parent menu's router ignores these items.
        QAction *item = submenu->addAction(literal(option.title));
        item->setEnabled(option.enabled);
        // The action is copied into the closure because options is often a temporary that is gone
        // by the time the user clicks. An option without an action leaves its item inert.
        QObject::connect(item, &QAction::triggered, item, [action = option.action] {
            if (action) action();
        });
    }
    menu->insertMenu(before, submenu);
}

} // namespace git_pane_toolbar

// Lays out two rows, the toolbar and the status line below it. Texts, enabled states and most
// visibility are left to redrawToolbar.
QWidget *GitPane::buildHeader()
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("git-header"));
    auto *rows = new QVBoxLayout(header);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(4);
    auto *toolbar = new QHBoxLayout();
    toolbar->setSpacing(8);
    rows->addLayout(toolbar);

    m_branch = git_pane_toolbar::menuButton(QStringLiteral("git-branch"), QStringLiteral("Git branch"), header);
    m_branch->setFont(OvTheme::systemFont(13, QFont::Medium));
    // redrawToolbar elides the branch name to 185 pixels. The further 24 leave width for what the
    // button draws besides the text, such as its icon, so both places have to change together.
    m_branch->setMaximumWidth(185 + 24);
    connect(m_branch, &QToolButton::clicked, this, [this] { popMenu(m_branch, branchMenu()); });
    toolbar->addWidget(m_branch);

    // The repository controls share one container so that redrawToolbar can hide them with a
    // single call when there is no repository root.
    m_repositoryTools = new QWidget(header);
    auto *tools = new QHBoxLayout(m_repositoryTools);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(8);
    m_counts = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), m_repositoryTools);
    m_counts->setObjectName(QStringLiteral("git-counts"));
    setPlainToolTip(m_counts, QStringLiteral("Commits ahead and behind the last fetched upstream state"));
    tools->addWidget(m_counts);
    tools->addSpacing(4);
    tools->addStretch(1);
    m_remote = new QComboBox(m_repositoryTools);
    m_remote->setObjectName(QStringLiteral("git-remote"));
    m_remote->setAccessibleName(QStringLiteral("Git remote"));
    m_remote->setMaximumWidth(120);
    m_remote->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_remote->setMinimumContentsLength(6);
    // activated fires for a choice made by the user, not for changes made in code. redrawToolbar
    // can therefore clear and refill the list without calling setRemote; currentIndexChanged would
    // write to the state on each refill.
    connect(m_remote, &QComboBox::activated, this, [this](int index) { setRemote(m_remote->itemData(index).toString()); });
    tools->addWidget(m_remote);
    m_fetch = new OvButton(QStringLiteral("Fetch"), OvActionRole::quiet, true, m_repositoryTools);
    m_fetch->setObjectName(QStringLiteral("git-fetch"));
    connect(m_fetch, &QAbstractButton::clicked, this, [this] { run(GitOperation::fetch); });
    tools->addWidget(m_fetch);
    m_pull = git_pane_toolbar::menuButton(QStringLiteral("git-pull"), QStringLiteral("Pull"), m_repositoryTools);
    m_pull->setText(QStringLiteral("Pull"));
    m_pull->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_pull, &QToolButton::clicked, this, [this] { popMenu(m_pull, pullMenu()); });
    tools->addWidget(m_pull);
    m_push = new OvButton(QStringLiteral("Push"), OvActionRole::quiet, true, m_repositoryTools);
    m_push->setObjectName(QStringLiteral("git-push"));
    connect(m_push, &QAbstractButton::clicked, this, [this] { run(GitOperation::push); });
    tools->addWidget(m_push);
    toolbar->addWidget(m_repositoryTools, 1);
    // While the repository tools are visible, their stretch of 1 takes the spare width. When they
    // are hidden, this spacer takes it and keeps the buttons that follow at the right edge.
    toolbar->addStretch(0);

    m_refresh = new OvButton(QString(), OvActionRole::quiet, true, header);
    m_refresh->setObjectName(QStringLiteral("git-refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh Git"));
    setPlainToolTip(m_refresh, QStringLiteral("Refresh Git"));
    // The project is looked up at click time, so the button acts on the current selection and does
    // nothing when no project is selected. The cancel button works the same way.
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.refresh(*project, true);
    });
    auto *refreshFace = new QHBoxLayout(m_refresh);
    refreshFace->setContentsMargins(0, 0, 0, 0);
    // The spinner is a child of the refresh button and is centred on its face. redrawToolbar
    // blanks the button's symbol while the spinner shows, so the two don't overlap.
    m_refreshing = new OvWorkingMark(OvTheme::current(), m_refresh);
    m_refreshing->setObjectName(QStringLiteral("git-refresh-spinner"));
    refreshFace->addWidget(m_refreshing, 0, Qt::AlignCenter);
    toolbar->addWidget(m_refresh);
    m_running = new OvWorkingMark(OvTheme::current(), header);
    m_running->setObjectName(QStringLiteral("git-operation-spinner"));
    toolbar->addWidget(m_running);
    m_cancel = new OvButton(QString(), OvActionRole::quiet, true, header);
    m_cancel->setObjectName(QStringLiteral("git-cancel"));
    m_cancel->setSymbol(QStringLiteral("stop.circle"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel Git command"));
    setPlainToolTip(m_cancel, QStringLiteral("Cancel Git command"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.cancel(project->id);
    });
    toolbar->addWidget(m_cancel);

    m_actions = git_pane_toolbar::menuButton(QStringLiteral("git-actions"), QStringLiteral("Git actions"), header);
    m_actions->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(m_actions, &QToolButton::clicked, this, &GitPane::popActions);
    toolbar->addWidget(m_actions);

    m_statusSlot = new QWidget(header);
    m_statusSlot->setObjectName(QStringLiteral("git-status-line"));
    auto *status = new QHBoxLayout(m_statusSlot);
    status->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(m_statusSlot);
    // Called after m_statusSlot has its layout and its place in the header, since the status line
    // belongs in that slot.
    buildStatusLine();
    return header;
}

// Needs m_split to exist already, because the review area is created as its child. The result is a
// title row above a stack of two pages, the diff and a message, between which redrawReview
// switches.
QWidget *GitPane::buildReview()
{
    auto *review = new QWidget(m_split);
    review->setObjectName(QStringLiteral("git-review"));
    auto *column = new QVBoxLayout(review);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(review);
    header->setMinimumHeight(32);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    m_reviewTitle = new ElidedLabel(QString(), Qt::ElideMiddle, header);
    m_reviewTitle->setObjectName(QStringLiteral("git-review-title"));
    m_reviewTitle->setFont(OvTheme::systemFont(12));
    row->addWidget(m_reviewTitle, 1);
    m_diffLoading = new OvWorkingMark(OvTheme::current(), header);
    m_diffLoading->setObjectName(QStringLiteral("git-diff-loading"));
    row->addWidget(m_diffLoading);
    m_truncated = inspection_text::plainLabel(QStringLiteral("Preview truncated"), OvTheme::systemFont(12), header);
    m_truncated->setObjectName(QStringLiteral("git-truncated"));
    row->addWidget(m_truncated);
    m_discard = new OvButton(QStringLiteral("Discard…"), OvActionRole::quiet, true, header);
    m_discard->setObjectName(QStringLiteral("git-discard"));
    connect(m_discard, &QAbstractButton::clicked, this, &GitPane::confirmDiscard);
    row->addWidget(m_discard);
    column->addWidget(header);
    // The colour is given as a function that looks up the current theme when called, not as a
    // value fixed at this point.
    auto *rule = new inspection_text::Rule([] { return OvTheme::current().border(); }, 0, review);
    rule->setFixedHeight(1);
    column->addWidget(rule);

    m_reviewBody = new QStackedWidget(review);
    m_diff = new GitDiffView(m_reviewBody);
    m_reviewBody->addWidget(m_diff);
    // messagePage fills in the two label pointers passed to it. redrawReview later writes the
    // title and detail through them.
    m_reviewMessage = messagePage(QStringLiteral("git-review-message"), &m_reviewMessageTitle, &m_reviewMessageDetail);
    m_reviewMessage->setParent(m_reviewBody);
    m_reviewBody->addWidget(m_reviewMessage);
    column->addWidget(m_reviewBody, 1);
    return review;
}

// Reading the state.

QString GitPane::targetBranch() const
{
    const GitProjectState shown = state();
    if (!shown.snapshot) return QString();
    if (const std::optional<GitBranch> current = shown.snapshot->currentBranch();
        current && current->remoteName == shown.remote && current->remoteReference.startsWith(QLatin1String("refs/heads/")))
        return current->remoteReference.mid(11);
    return shown.snapshot->branch.value_or(QString());
}

// Strips the remote's name from a remote branch to propose a local name, so "origin/feature/x"
// gives "feature/x". A name that starts with no known remote is returned unchanged.
QString GitPane::localBranchName(const GitBranch &branch) const
{
    const GitProjectState shown = state();
    const QString name = branch.name();
    if (!shown.snapshot) return name;
    QStringList remotes = shown.snapshot->remotes;
    // Remote names may contain slashes, so the longest are tried first. With remotes "team" and
    // "team/fork", the branch "team/fork/main" gives "main"; trying "team" first would give
    // "fork/main".
    std::stable_sort(remotes.begin(), remotes.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &remote : remotes)
        if (name.startsWith(remote + QLatin1Char('/'))) return name.mid(remote.size() + 1);
    return name;
}

// A file is titled by its side and path, for example "Staged · src/a.cpp". A commit gets its short
// ID and subject when the snapshot lists it, and otherwise the first 12 characters of its ID.
QString GitPane::reviewTitle() const
{
    const GitProjectState shown = state();
    if (!shown.selection) return QStringLiteral("Diff");
    if (shown.selection->isFile())
        return (shown.selection->staged ? QStringLiteral("Staged · ") : QStringLiteral("Working Tree · ")) + shown.selection->path;
    if (shown.snapshot)
        for (const GitCommit &commit : shown.snapshot->commits)
            if (commit.id == shown.selection->commit) return commit.shortID + QStringLiteral(" · ") + commit.subject;
    return QStringLiteral("Commit ") + shown.selection->commit.left(12);
}

// Decides whether the Discard button is shown. The selection has to be an unstaged file that the
// snapshot still lists as changed.
bool GitPane::canDiscard() const
{
    const GitProjectState shown = state();
    if (!shown.selection || !shown.selection->isFile() || shown.selection->staged) return false;
    if (!shown.snapshot) return false;
    for (const GitChange &change : shown.snapshot->changes) {
        if (change.path != shown.selection->path) continue;
        if (change.untracked || change.conflict || change.submodule) return false;
        // The diff's identity is required because confirmDiscard sends it with the request as
        // expectedDiff. Until there is one, the button stays hidden.
        return shown.diffIdentity.has_value();
    }
    return false;
}

// Checks the selection again, since the state may have moved on after the button was drawn, and
// looks the file up in the current changes. Nothing is discarded here; the request and its wording
// are only staged for confirmation.
void GitPane::confirmDiscard()
{
    const GitProjectState shown = state();
    if (!shown.selection || !shown.selection->isFile() || shown.selection->staged || !shown.snapshot) return;
    const auto change = std::find_if(shown.snapshot->changes.cbegin(), shown.snapshot->changes.cend(),
                                     [&shown](const GitChange &c) { return c.path == shown.selection->path; });
    if (change == shown.snapshot->changes.cend()) return;
    // A staged rename cannot be restored from the index alone: the service undoes it, and says so here.
    const bool stagedRename = change->index == QLatin1String("R") && change->originalPath;
    const QString detail = stagedRename
        ? QStringLiteral("Undo the rename of ") + *change->originalPath + QStringLiteral(" to ") + change->path + QStringLiteral("? Git will restore ")
            + *change->originalPath + QStringLiteral(" as it is in the last commit and remove ") + change->path
            + QStringLiteral(", with its staged and unstaged changes.")
        : QStringLiteral("Discard unstaged changes to ") + change->path
            + QStringLiteral("? Git will restore this file from the index. Staged changes remain.");
    if (!m_model.selectedProject()) return;
    std::optional<GitRequest> made = request(GitOperation::discard);
    if (!made) return;
    // The paths come from the change record, not from the selection, which holds a single path.
    made->paths = change->paths();
    // Ties the request to the diff that the state held when Discard was clicked.
    made->expectedDiff = shown.diffIdentity;
    stageConfirmation(GitOperation::discard, *made, detail);
}

// Stores the choice in the shared project state and starts no Git command. Pull and push become
// unavailable in redrawToolbar when the stored name is empty, as it is for the "No remote" entry.
void GitPane::setRemote(const QString &remote)
{
    if (!m_projectID) return;
    m_git.updateState(*m_projectID, [&remote](GitProjectState &s) { s.remote = remote; });
}

// Actions.

void GitPane::run(GitOperation operation)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    const std::optional<GitRequest> made = request(operation);
    if (!made) return;
    performed(*made, *project);
}

// Differs from run() in setting the pull mode before the request is performed. The Fast-forward
// entry goes through run() and so keeps the mode that request() supplies.
void GitPane::pull(GitPullMode mode)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    std::optional<GitRequest> made = request(GitOperation::pull);
    if (!made) return;
    made->pullMode = mode;
    performed(*made, *project);
}

// Sends the branch's full reference, not its display name, as the target of the command. Used for
// switching to a local branch and for merging.
void GitPane::run(GitOperation operation, const GitBranch &branch)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    std::optional<GitRequest> made = request(operation);
    if (!made) return;
    made->reference = branch.reference;
    performed(*made, *project);
}

// m_terminals may be null, in which case nothing happens. Navigation follows only if a tab was
// really opened.
void GitPane::openTerminal()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project || !m_terminals) return;
    if (const std::optional<QUuid> tab = m_terminals->openTab(TerminalProfile::shell(), *project, std::nullopt, std::nullopt))
        m_navigation.showTerminal(*tab);
}

void GitPane::revealRepository()
{
    const GitProjectState shown = state();
    if (shown.snapshot && shown.snapshot->root) m_reveal.openFolder(QUrl::fromLocalFile(*shown.snapshot->root));
}

// Menus.

QList<OvMenuOption> GitPane::branchMenu() const
{
    QList<OvMenuOption> options;
    // The menu methods are const, but their entries call methods that change the pane, hence the
    // cast. The closures hold this raw pointer, so the pane must outlive any menu built from them.
    auto *self = const_cast<GitPane *>(this);
    options.push_back(OvMenuOption::item(QStringLiteral("New Branch…"), [self] { self->openForm(GitOperation::createBranch, QString(), QString()); }));
    const GitProjectState shown = state();
    if (!shown.snapshot) return options;
    options.push_back(OvMenuOption::headerRow(QStringLiteral("Local branches")));
    QList<GitBranch> remoteBranches;
    for (const GitBranch &branch : shown.snapshot->branches) {
        if (branch.isRemote()) {
            remoteBranches.push_back(branch);
            continue;
        }
        // With a detached HEAD the snapshot has no branch, so the comparison is false throughout
        // and no entry is ticked or disabled.
        const bool current = branch.name() == shown.snapshot->branch;
        options.push_back(OvMenuOption::item(branch.name() + (current ? QStringLiteral(" ✓") : QString()),
                                             [self, branch] { self->run(GitOperation::switchBranch, branch); }, false, !current));
    }
    if (!remoteBranches.isEmpty()) {
        options.push_back(OvMenuOption::headerRow(QStringLiteral("Remote branches")));
        for (const GitBranch &branch : remoteBranches)
            options.push_back(OvMenuOption::item(branch.name(), [self, branch] {
                // A remote branch opens a form with the local name already proposed, instead of
                // switching directly. For "origin/dev" the form starts with "dev".
                self->openForm(GitOperation::switchBranch, branch.reference, self->localBranchName(branch));
            }));
    }
    return options;
}

QList<OvMenuOption> GitPane::pullMenu() const
{
    auto *self = const_cast<GitPane *>(this);
    return {OvMenuOption::item(QStringLiteral("Fast-forward"), [self] { self->run(GitOperation::pull); }),
            OvMenuOption::item(QStringLiteral("Pull with Merge"), [self] { self->pull(GitPullMode::merge); }),
            OvMenuOption::item(QStringLiteral("Pull with Rebase"), [self] { self->pull(GitPullMode::rebase); })};
}

// Leaves out the current local branch but keeps remote ones, even of the same name: on "main" the
// list can hold "dev" and "origin/main" but not "main". popActions decides whether the submenu is
// enabled.
QList<OvMenuOption> GitPane::mergeCandidates() const
{
    QList<OvMenuOption> options;
    auto *self = const_cast<GitPane *>(this);
    const GitProjectState shown = state();
    if (!shown.snapshot) return options;
    for (const GitBranch &branch : shown.snapshot->branches) {
        if (!branch.isRemote() && shown.snapshot->branch && branch.name() == *shown.snapshot->branch) continue;
        options.push_back(OvMenuOption::item(branch.name(), [self, branch] { self->run(GitOperation::mergeBranch, branch); }));
    }
    return options;
}

// Lists local branches except the current one, which Git refuses to delete while it is checked
// out. Each entry builds its request at click time and passes it on for confirmation.
QList<OvMenuOption> GitPane::deletableBranches() const
{
    QList<OvMenuOption> options;
    auto *self = const_cast<GitPane *>(this);
    const GitProjectState shown = state();
    if (!shown.snapshot) return options;
    for (const GitBranch &branch : shown.snapshot->branches) {
        if (branch.isRemote() || (shown.snapshot->branch && branch.name() == *shown.snapshot->branch)) continue;
        options.push_back(OvMenuOption::item(branch.name(), [self, branch] {
            std::optional<GitRequest> made = self->request(GitOperation::deleteBranch);
            if (!made) return;
            made->reference = branch.reference;
            self->stageConfirmation(GitOperation::deleteBranch, *made,
                                    QStringLiteral("Delete local branch ") + branch.name() + QStringLiteral("? Git will refuse if it is not fully merged."));
        }));
    }
    return options;
}

// Without a repository root the terminal entry is the only one. Enabled flags are worked out while
// the menu is built and don't change while it is open.
QList<OvMenuOption> GitPane::actionsMenu() const
{
    auto *self = const_cast<GitPane *>(this);
    const GitProjectState shown = state();
    const bool isBusy = busy();
    QList<OvMenuOption> options;
    options.push_back(OvMenuOption::item(QStringLiteral("Open Project Terminal"), [self] { self->openTerminal(); }, false,
                                         m_model.selectedProject().has_value()));
    if (!shown.snapshot || !shown.snapshot->root) return options;
    const GitSnapshot &snapshot = *shown.snapshot;
    options.push_back(OvMenuOption::item(QStringLiteral("Reveal Repository"), [self] { self->revealRepository(); }));
    options.push_back(OvMenuOption::separatorRow());
    // popActions finds this entry by its exact title, so the text has to be the same in both
    // places.
    options.push_back(OvMenuOption::item(QStringLiteral("Stash Changes…"), [self] { self->openForm(GitOperation::stash, QString(), QString()); }, false,
                                         !isBusy && !snapshot.changes.isEmpty() && snapshot.head.has_value()));
    options.push_back(OvMenuOption::item(QStringLiteral("Add Remote…"), [self] { self->openForm(GitOperation::addRemote, QString(), QString()); }, false,
                                         !isBusy));
    if (!shown.remote.isEmpty()) {
        // The closure runs after this method has returned and shown is gone, so it keeps its own
        // copy of the name.
        const QString remote = shown.remote;
        options.push_back(OvMenuOption::item(QStringLiteral("Remove Remote…"), [self, remote] {
            std::optional<GitRequest> made = self->request(GitOperation::removeRemote);
            if (!made) return;
            self->stageConfirmation(GitOperation::removeRemote, *made,
                                    QStringLiteral("Remove the local configuration and tracking references for ") + remote
                                        + QStringLiteral("? The remote server will remain unchanged."));
        }, false, !isBusy));
    }
    return options;
}

// Closes the menu opened before, so that the pane has one menu open at a time, and remembers the
// new one for the next call.
void GitPane::popMenu(QToolButton *anchor, const QList<OvMenuOption> &options)
{
    if (m_menu) m_menu->close();
    m_menu = presentMenu(options, anchor, false);
}

// Builds its QMenu directly instead of using popMenu, because the two submenus have to be inserted
// among the finished entries.
void GitPane::popActions()
{
    if (m_menu) m_menu->close();
    const GitProjectState shown = state();
    auto *menu = new QMenu(m_actions);
    // popup() returns at once while the menu is still open, so the menu lives on the heap and
    // deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(OvTheme::bodyFont());
    buildMenu(*menu, actionsMenu());
    if (shown.snapshot && shown.snapshot->root) {
        // The two submenus sit after "Stash Changes…" and after the remote entries.
        const QList<QAction *> items = menu->actions();
        QAction *afterStash = nullptr;
        // Qt inserts before an action, so the entry following the stash is the one needed. If the
        // title isn't found, afterStash stays null and the merge submenu goes to the end of the
        // menu.
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->text() == QStringLiteral("Stash Changes…") && i + 1 < items.size()) afterStash = items[i + 1];
        // snapshot->operation comes from the repository snapshot and is separate from
        // shown.operation, which drives the spinner and cancel button. Either a busy pane or an
        // operation in the snapshot disables merging.
        const bool canMerge = !busy() && shown.snapshot->head && !shown.snapshot->operation;
        git_pane_toolbar::addSubmenu(menu, afterStash, QStringLiteral("Merge into Current Branch"), mergeCandidates(), canMerge);
        git_pane_toolbar::addSubmenu(menu, nullptr, QStringLiteral("Delete Local Branch"), deletableBranches(), !busy());
    }
    menu->popup(m_actions->mapToGlobal(QPoint(0, m_actions->height())));
    m_menu = menu;
}

// Drawing the toolbar and the review area.

void GitPane::redrawToolbar(const GitProjectState &shown)
{
    const bool isBusy = busy();
    const std::optional<GitSnapshot> &snapshot = shown.snapshot;
    QString branchTitle = QStringLiteral("Git");
    if (snapshot && snapshot->branch)
        branchTitle = *snapshot->branch;
    else if (snapshot && snapshot->head)
        branchTitle = QStringLiteral("Detached · ") + snapshot->head->left(8);
    const QFontMetrics metrics(m_branch->font());
    // The text is shortened before the ampersands are doubled. A doubled "&&" is drawn as one
    // character, so doubling first would make the name measure too wide and could cut a pair in
    // half. The tooltip keeps the full name.
    m_branch->setText(metrics.elidedText(branchTitle, Qt::ElideMiddle, 185).replace(QLatin1Char('&'), QStringLiteral("&&")));
    m_branch->setIcon(git_pane_toolbar::symbolIcon(QStringLiteral("arrow.triangle.branch")));
    m_actions->setIcon(git_pane_toolbar::symbolIcon(QStringLiteral("ellipsis.circle")));
    setPlainToolTip(m_branch, branchTitle);
    m_branch->setEnabled(!isBusy && snapshot && snapshot->root && !snapshot->operation);

    const bool repository = snapshot && snapshot->root;
    m_repositoryTools->setVisible(repository);
    if (repository) {
        m_counts->setText(QStringLiteral("↑") + QString::number(snapshot->ahead) + QStringLiteral("  ↓") + QString::number(snapshot->behind));
        m_remote->clear();
        if (snapshot->remotes.isEmpty()) {
            m_remote->addItem(QStringLiteral("No remote"), QString());
        } else {
            for (const QString &remote : snapshot->remotes) m_remote->addItem(remote, remote);
        }
        // findData returns -1 when the stored remote isn't in the list, and max turns that into
        // row 0, so the box shows an entry instead of going blank.
        m_remote->setCurrentIndex(std::max(0, m_remote->findData(shown.remote)));
        m_remote->setEnabled(!isBusy);
        m_fetch->setEnabled(!isBusy && !snapshot->remotes.isEmpty());
        m_pull->setEnabled(!isBusy && !shown.remote.isEmpty() && snapshot->branch.has_value());
        // A branch without an upstream shows "Publish" in place of "Push"; the click runs the same
        // push operation.
        m_push->setText(snapshot->upstream ? QStringLiteral("Push") : QStringLiteral("Publish"));
        // Pushing needs a commit as well as a branch and a remote, so a new repository with a
        // branch but no head can't push. Pull doesn't check for a head.
        m_push->setEnabled(!isBusy && !shown.remote.isEmpty() && snapshot->branch && snapshot->head);
        setPlainToolTip(m_push, QStringLiteral("Push HEAD to ") + shown.remote + QLatin1Char('/') + targetBranch());
    }

    const bool running = shown.operation.has_value();
    // Refresh gives way to the spinner and the cancel button while a command runs, and returns
    // when the command is over.
    m_refresh->setVisible(!running);
    m_refresh->setEnabled(m_model.selectedProject().has_value() && !isBusy);
    m_refresh->setSymbol(shown.refreshing ? QString() : QStringLiteral("arrow.clockwise"));
    m_refreshing->setVisible(shown.refreshing);
    m_running->setVisible(running);
    m_cancel->setVisible(running);
    // The tooltip is set only while a command runs, because shown.operation is empty otherwise and
    // must not be dereferenced.
    if (running) setPlainToolTip(m_running, title(*shown.operation) + QStringLiteral("…"));
}

// reviewTitle() and canDiscard() read state() themselves, so shown should be the pane's current
// state; otherwise the title and button could disagree with the diff.
void GitPane::redrawReview(const GitProjectState &shown)
{
    m_reviewTitle->setFullText(reviewTitle());
    setPlainToolTip(m_reviewTitle, reviewTitle());
    m_diffLoading->setVisible(shown.diffLoading);
    m_truncated->setVisible(shown.diffTruncated);
    m_discard->setVisible(canDiscard());
    // While a diff is loading, the button stays visible but can't be clicked, so a discard isn't
    // started from a diff that is about to be replaced.
    m_discard->setEnabled(!busy() && !shown.diffLoading);
    // A selection takes precedence over the message page, even if its diff is still empty or
    // loading.
    if (shown.selection) {
        m_diff->setDiff(shown.diff, OvTheme::current().palette());
        m_reviewBody->setCurrentWidget(m_diff);
        return;
    }
    // Only a snapshot with no changes counts as clean. Without a snapshot nothing is known about
    // the working tree, so the general hint is shown instead.
    if (shown.snapshot && shown.snapshot->changes.isEmpty()) {
        m_reviewMessageTitle->setText(QStringLiteral("Working tree clean"));
        m_reviewMessageDetail->setText(QStringLiteral("Committed work is in History. New changes appear here."));
    } else {
        m_reviewMessageTitle->setText(QStringLiteral("Review your changes"));
        m_reviewMessageDetail->setText(QStringLiteral("Select a file to compare it. Select several files, then stage them and write a commit comment."));
    }
    m_reviewBody->setCurrentWidget(m_reviewMessage);
}

} // namespace orvane
