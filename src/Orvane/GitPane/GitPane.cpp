/*
 * Draws the Git state of the selected project and turns button clicks into Git requests. The
 * constructor builds the widgets once; after that, changes in AppGit or in the project list lead
 * to redraw(), which reads the state afresh, picks one page of the stack and updates the other
 * areas from that same copy. A request is filled in from the current state by request() and ends
 * in performed(), which hands it to AppGit and opens the output area. Aborting an operation and
 * creating a repository first go through stageConfirmation() and present(), while operations that
 * need typed values go through openForm() and presentForm(). Pending confirmations and forms carry
 * their own project, so a changed selection does not redirect them.
 */
#include "Orvane/GitPane/GitPane.h"

#include "Orvane/Components/OvAlert.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Components/SplitterMinimum.h"
#include "Orvane/GitPane/GitDiffView.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_pane {

// The colour goes in as a function, not as a value, so that the rule can ask for the border colour
// of whichever theme is current.
QWidget *divider(QWidget *parent)
{
    auto *rule = new inspection_text::Rule([] { return OvTheme::current().border(); }, 0, parent);
    rule->setFixedHeight(1);
    return rule;
}

// A scroll area with visible indicators that takes all remaining height and can shrink to nothing.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    // setWidget() makes the area the owner of the content, which is why callers create the content
    // without a parent. Minimum height 0 lets a low window squeeze the area instead of forcing the
    // pane to stay as tall as its text.
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(content);
    area->setMinimumHeight(0);
    area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return area;
}

// "merge" → "Merge", "cherry-pick" → "Cherry-Pick".
QString capitalized(const QString &word)
{
    // Lowercasing first makes the result independent of the input's case: "MERGE" also becomes
    // "Merge".
    QString result = word.toLower();
    bool start = true;
    for (QChar &c : result) {
        if (start && c.isLetter()) c = c.toUpper();
        // Anything but a letter or digit starts a new word. In "cherry-pick" the "-" sets start
        // again, so the "p" after it is raised. A digit clears start, so "2nd" stays "2nd".
        start = !c.isLetterOrNumber();
    }
    return result;
}

} // namespace git_pane

// The order matters: restyle() and the redraw() it ends with use the widgets without null checks,
// so build() has to run first. The timer is only configured here and begins to run in showEvent().
// Its interval is read from AppGit once, so a later change of the timing does not reach a pane
// that already exists.
GitPane::GitPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppGit &git, AppTerminals *terminals, QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_git(git), m_terminals(terminals), m_reveal(FileReveal::live()),
      m_projectID(model.selectedProjectID())
{
    setObjectName(QStringLiteral("git-pane"));
    setAccessibleName(QStringLiteral("Git"));
    build();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(m_git.timing().paneRefreshInterval.count()));
    connect(m_timer, &QTimer::timeout, this, &GitPane::tick);
    connect(&m_git, &AppGit::statesChanged, this, &GitPane::redraw);
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &GitPane::redraw);
    restyle();
    followAppearance(this, [this] { restyle(); });
    redraw();
}

GitPane::~GitPane()
{
    if (m_alert) m_alert->deleteLater();
    if (m_sheet) m_sheet->deleteLater();
}

// Without a selected project this gives a default-constructed state, so the drawing code can read
// it without a separate check for the project.
GitProjectState GitPane::state() const
{
    if (!m_model.selectedProject()) return GitProjectState();
    return m_git.state(m_model.selectedProject()->id);
}

// Counts as not busy when no project is selected.
bool GitPane::busy() const
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    return project && m_git.isBusy(project->id);
}

// Takes snapshot, remote and history query from one copy of the state, so these three belong
// together even if AppGit moves on afterwards. The result is a value that can wait in a
// confirmation or form. Callers must handle the empty result, which means that no project is
// selected.
std::optional<GitRequest> GitPane::request(GitOperation operation) const
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return std::nullopt;
    const GitProjectState shown = m_git.state(project->id);
    GitRequest made(AppGit::folder(*project), operation, shown.snapshot);
    made.remote = shown.remote;
    made.branch = targetBranch();
    made.historyQuery = shown.historyQuery;
    return made;
}

// The project is passed in and not read from the model, because the selection may have changed
// while a confirmation or form was open. Opening the output also triggers a redraw.
void GitPane::performed(const GitRequest &request, const CatalogEntry &project)
{
    m_git.perform(request, project);
    setOutputOpen(true);
}

// Stores only the wish to see the output. redraw() still hides the area while the output text is
// empty, so opening it before Git has printed anything leaves no blank box.
void GitPane::setOutputOpen(bool open)
{
    m_outputOpen = open;
    redraw();
}

// Clears the issue in the shared state instead of deleting the notice here; redrawNotice() removes
// the widget once it sees that the issue is gone.
void GitPane::dismissIssue()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_git.updateState(project->id, [](GitProjectState &s) { s.issue.reset(); });
}

// Refreshing.

void GitPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (const std::optional<CatalogEntry> project = m_model.selectedProject()) {
        // Passes true here, whereas the timer and the window activation pass false. Starting the
        // timer is paired with the stop in hideEvent(), so a hidden pane does not keep polling.
        m_git.refresh(*project, true);
        m_timer->start();
    }
}

void GitPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void GitPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Qt sends ActivationChange both when the window gains and when it loses activation; the
    // second test keeps only the gain. Since tick() skips inactive windows, this refresh picks up
    // what changed in the meantime without waiting for the next interval.
    if (event->type() == QEvent::ActivationChange && window()->isActiveWindow()) {
        if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.refresh(*project, false);
    }
}

void GitPane::tick()
{
    // The timer keeps running behind an inactive window, but its ticks do nothing, so no Git work
    // is started from here for a window that is not in use.
    if (!window()->isActiveWindow()) return;
    if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.refresh(*project, false);
}

// Building.

void GitPane::build()
{
    // The order of the addWidget() calls is the order on screen, from top to bottom. Only the page
    // stack gets a stretch factor, so it takes the height that the header, notice, banner and
    // output leave over.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_noticeHolder = new QWidget(this);
    auto *noticeRow = new QVBoxLayout(m_noticeHolder);
    noticeRow->setContentsMargins(12, 0, 12, 8);
    column->addWidget(m_noticeHolder);
    column->addWidget(buildBanner());
    column->addWidget(buildOutput());
    column->addWidget(git_pane::divider(this));

    m_states = new QStackedWidget(this);
    m_states->setObjectName(QStringLiteral("git-state-area"));
    // The two labels come back through the pointers, because redraw() fills this one page with
    // different texts for "no project" and "Git is unavailable".
    m_messagePage = messagePage(QStringLiteral("git-message"), &m_messageTitle, &m_messageDetail);
    m_states->addWidget(m_messagePage);

    m_readingPage = new QWidget(m_states);
    m_readingPage->setObjectName(QStringLiteral("git-reading"));
    auto *reading = new QHBoxLayout(m_readingPage);
    // This stretch and the one after the text share the spare width equally, which keeps the mark
    // and its text centred.
    reading->addStretch(1);
    m_reading = new OvWorkingMark(OvTheme::current(), m_readingPage, OvWorkingMark::Size::small);
    reading->addWidget(m_reading, 0, Qt::AlignVCenter);
    QLabel *readingText = inspection_text::plainLabel(QStringLiteral("Reading repository…"), OvTheme::systemFont(12), m_readingPage);
    readingText->setObjectName(QStringLiteral("git-reading-text"));
    reading->addWidget(readingText, 0, Qt::AlignVCenter);
    reading->addStretch(1);
    m_states->addWidget(m_readingPage);

    m_states->addWidget(buildRepository());
    m_states->addWidget(buildNoRepository());
    column->addWidget(m_states, 1);
}

// Builds a scrollable page with an empty title and detail and returns both labels through the out
// parameters, so both pointers must be valid. The name is also the prefix of the label names:
// "git-message" gives "git-message-title" and "git-message-detail".
QWidget *GitPane::messagePage(const QString &name, QLabel **title, QLabel **detail)
{
    auto *content = new QWidget();
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(8);
    *title = inspection_text::plainLabel(QString(), OvTheme::systemFont(13, QFont::DemiBold), content);
    (*title)->setObjectName(name + QStringLiteral("-title"));
    *detail = inspection_text::selectableLabel(QString(), OvTheme::systemFont(12), content);
    (*detail)->setObjectName(name + QStringLiteral("-detail"));
    lines->addWidget(*title);
    lines->addWidget(*detail);
    lines->addStretch(1);
    QScrollArea *area = git_pane::scrolling(content, this);
    area->setObjectName(name);
    return area;
}

// Creates the banner with empty text; redrawBanner() later sets the text, the visibility and which
// buttons are enabled. Continue goes straight to run(), while Abort asks for confirmation first.
QWidget *GitPane::buildBanner()
{
    m_banner = new QWidget(this);
    m_banner->setObjectName(QStringLiteral("git-operation-banner"));
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(16, 0, 16, 8);
    row->setSpacing(8);
    auto *symbol = new OvSymbolView(QStringLiteral("exclamationmark.triangle"), 12, [](const OvTheme &theme) { return theme.warning(); }, m_banner);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    m_bannerText = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), m_banner);
    m_bannerText->setObjectName(QStringLiteral("git-operation-text"));
    row->addWidget(m_bannerText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_continue = new OvButton(QStringLiteral("Continue"), OvActionRole::quiet, true, m_banner);
    m_continue->setObjectName(QStringLiteral("git-continue"));
    connect(m_continue, &QAbstractButton::clicked, this, [this] { run(GitOperation::continueOperation); });
    row->addWidget(m_continue);
    m_abort = new OvButton(QStringLiteral("Abort…"), OvActionRole::quiet, true, m_banner);
    m_abort->setObjectName(QStringLiteral("git-abort"));
    connect(m_abort, &QAbstractButton::clicked, this, [this] {
        // Reads the state at the time of the click, not when the banner was built, because the
        // operation may have changed or ended since. If none is in progress any more, the click
        // does nothing.
        const GitProjectState shown = state();
        if (shown.snapshot && shown.snapshot->operation) confirmAbort(*shown.snapshot->operation);
    });
    row->addWidget(m_abort);
    return m_banner;
}

QWidget *GitPane::buildOutput()
{
    auto *content = new QWidget();
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(8, 8, 8, 8);
    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    m_outputText = inspection_text::selectableLabel(QString(), mono, content);
    m_outputText->setObjectName(QStringLiteral("git-output-text"));
    lines->addWidget(m_outputText);
    lines->addStretch(1);
    m_output = new QScrollArea(this);
    m_output->setObjectName(QStringLiteral("git-output"));
    m_output->setFrameShape(QFrame::NoFrame);
    m_output->setWidgetResizable(true);
    m_output->setWidget(content);
    // Caps the output at 90 pixels so that long Git output scrolls inside its own area and does
    // not push the pages below out of view.
    m_output->setMaximumHeight(90);
    return m_output;
}

// Makes the splitter with the left column and the review, and the composer strip beneath it. The
// left column and the composer start as empty slots with a layout.
QWidget *GitPane::buildRepository()
{
    m_repositoryPage = new QWidget(m_states);
    m_repositoryPage->setObjectName(QStringLiteral("git-repository"));
    auto *column = new QVBoxLayout(m_repositoryPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_split = new QSplitter(Qt::Horizontal, m_repositoryPage);
    m_split->setObjectName(QStringLiteral("git-split"));
    // Keeps the user from dragging a column shut, so the minimum widths of 240 and 260 hold while
    // the divider is moved.
    m_split->setChildrenCollapsible(false);
    m_leftSlot = new QWidget(m_split);
    m_leftSlot->setObjectName(QStringLiteral("git-left-column"));
    m_leftSlot->setMinimumWidth(240);
    // Makes Qt fill the slot with its own palette background; a plain child widget would otherwise
    // let its parent show through.
    m_leftSlot->setAutoFillBackground(true);
    new QVBoxLayout(m_leftSlot);
    m_leftSlot->layout()->setContentsMargins(0, 0, 0, 0);
    m_split->addWidget(m_leftSlot);
    QWidget *review = buildReview();
    review->setMinimumWidth(260);
    m_split->addWidget(review);
    // With factors 0 and 1, width gained by enlarging the window goes to the review, while the
    // left column keeps its width.
    m_split->setStretchFactor(0, 0);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({340, 10000});
    keepColumnsMinimum(m_split);
    column->addWidget(m_split, 1);
    column->addWidget(git_pane::divider(m_repositoryPage));
    m_composerSlot = new QWidget(m_repositoryPage);
    m_composerSlot->setObjectName(QStringLiteral("git-composer"));
    m_composerSlot->setAutoFillBackground(true);
    auto *composer = new QVBoxLayout(m_composerSlot);
    composer->setContentsMargins(12, 8, 12, 8);
    composer->setSpacing(8);
    column->addWidget(m_composerSlot);
    // Called last, when both slots and their layouts exist.
    buildLeftColumn();
    buildComposer();
    return m_repositoryPage;
}

QWidget *GitPane::buildNoRepository()
{
    auto *content = new QWidget();
    auto *lines = new QVBoxLayout(content);
    lines->setContentsMargins(16, 16, 16, 16);
    lines->setSpacing(12);
    QLabel *title = inspection_text::plainLabel(QStringLiteral("This project has no Git repository"), OvTheme::systemFont(17, QFont::DemiBold), content);
    title->setObjectName(QStringLiteral("git-no-repository-title"));
    lines->addWidget(title);
    QLabel *detail = inspection_text::selectableLabel(
        QStringLiteral("Create a repository in the project folder shown above. Files remain unstaged until you add them."), OvTheme::systemFont(13),
        content);
    detail->setObjectName(QStringLiteral("git-no-repository-detail"));
    lines->addWidget(detail);
    m_create = new OvButton(QStringLiteral("Create Git Repository…"), OvActionRole::secondary, false, content);
    m_create->setObjectName(QStringLiteral("git-create-repository"));
    // The click leads to a confirmation, not directly to the creation. redraw() disables the
    // button while the project is busy.
    connect(m_create, &QAbstractButton::clicked, this, &GitPane::confirmCreateRepository);
    lines->addWidget(m_create, 0, Qt::AlignLeft);
    lines->addStretch(1);
    m_noRepositoryPage = git_pane::scrolling(content, m_states);
    m_noRepositoryPage->setObjectName(QStringLiteral("git-no-repository"));
    return m_noRepositoryPage;
}

// Applies the current theme's colours to widgets that build() has already made. It runs once in
// the constructor and again on each change of appearance, and ends with redraw() so that the parts
// drawn from the state follow too.
void GitPane::restyle()
{
    const OvTheme theme = OvTheme::current();
    inspection_text::setBackground(this, theme.surface());
    inspection_text::setForeground(this, theme.text());
    inspection_text::setBackground(m_leftSlot, theme.navigation());
    inspection_text::setBackground(m_composerSlot, theme.raised());
    inspection_text::setBackground(m_output, theme.raised());
    inspection_text::setBackground(m_output->widget(), theme.raised());
    inspection_text::setForeground(m_bannerText, theme.warning());
    inspection_text::setForeground(m_messageDetail, theme.secondary());
    inspection_text::setForeground(m_reviewMessageDetail, theme.secondary());
    inspection_text::setForeground(m_counts, theme.secondary());
    inspection_text::setForeground(m_truncated, theme.warning());
    // This label has no member of its own, so it is found by object name. The name must match the
    // one set in buildNoRepository(); if they differ, the label is silently left uncoloured.
    if (QLabel *detail = findChild<QLabel *>(QStringLiteral("git-no-repository-detail"))) inspection_text::setForeground(detail, theme.secondary());
    for (OvWorkingMark *mark : {m_reading, m_refreshing, m_running, m_diffLoading}) mark->setTheme(theme);
    // Sets the same text again with the new palette, so that an open diff takes on the new
    // colours.
    m_diff->setDiff(m_diff->text(), theme.palette());
    redraw();
}

// Drawing.

void GitPane::redraw()
{
    // Without the page stack there is nothing to draw into, so the call ends here.
    if (!m_states) return;
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    // One copy of the state is handed to all the helpers below, so the toolbar, banner, page and
    // composer describe the same moment.
    const GitProjectState shown = state();
    redrawToolbar(shown);
    redrawStatusLine(shown);
    redrawNotice(shown);
    redrawBanner(shown);

    // Both conditions are needed: open with empty output shows nothing, and existing output stays
    // hidden until the area is opened.
    const bool outputShown = m_outputOpen && !shown.output.isEmpty();
    m_outputText->setText(shown.output);
    m_output->setVisible(outputShown);

    if (!project) {
        m_messageTitle->setText(QStringLiteral("Select a project"));
        m_messageDetail->setText(QStringLiteral("Git follows the repository that contains the selected project."));
        m_states->setCurrentWidget(m_messagePage);
    } else if (!shown.snapshot && shown.refreshing) {
        // The reading page appears only while there is no snapshot at all. Once one exists, later
        // refreshes leave the current page up, so the regular polling does not make the pane
        // flicker.
        m_states->setCurrentWidget(m_readingPage);
    } else if (!shown.snapshot) {
        // Neither a snapshot nor a refresh under way: there is nothing to show and nothing to wait
        // for.
        m_messageTitle->setText(QStringLiteral("Git is unavailable"));
        m_messageDetail->setText(QStringLiteral("Check that the project folder exists and that /usr/bin/git runs, then refresh."));
        m_states->setCurrentWidget(m_messagePage);
    } else if (shown.snapshot->root) {
        // A snapshot with a root means that a repository was found; a snapshot without one leads
        // to the page that offers to create it.
        m_states->setCurrentWidget(m_repositoryPage);
    } else {
        m_states->setCurrentWidget(m_noRepositoryPage);
    }
    m_create->setEnabled(!busy());
    redrawReview(shown);
    redrawColumn(shown);
    redrawComposer(shown);
}

void GitPane::redrawNotice(const GitProjectState &shown)
{
    // Redraws are frequent, so the notice is rebuilt only when the issue differs from the one last
    // drawn. Otherwise the widget would be destroyed and recreated on every state change, even
    // under the user's pointer.
    if (shown.issue == m_noticeShown) return;
    m_noticeShown = shown.issue;
    delete m_notice;
    m_notice = nullptr;
    if (shown.issue) {
        m_notice = new OvNotice(*shown.issue, true, false, std::nullopt, [this] { dismissIssue(); }, m_noticeHolder);
        m_notice->setObjectName(QStringLiteral("git-issue"));
        m_noticeHolder->layout()->addWidget(m_notice);
        m_notice->show();
    }
    m_noticeHolder->setVisible(shown.issue.has_value());
}

// The banner exists only while the snapshot names an operation in progress; the early return also
// protects the dereferences that follow it.
void GitPane::redrawBanner(const GitProjectState &shown)
{
    const bool visible = shown.snapshot && shown.snapshot->operation;
    m_banner->setVisible(visible);
    if (!visible) return;
    const qsizetype conflicts = shown.snapshot->conflictedChanges().size();
    // For "cherry-pick" with one conflicted change this reads "Cherry-Pick in progress · 1
    // conflict"; with none it ends in "0 conflicts".
    m_bannerText->setText(git_pane::capitalized(*shown.snapshot->operation) + QStringLiteral(" in progress · ") + QString::number(conflicts)
                          + (conflicts == 1 ? QStringLiteral(" conflict") : QStringLiteral(" conflicts")));
    // Continue needs every conflict resolved, whereas Abort stays available with conflicts left,
    // since it is the way out of them.
    m_continue->setEnabled(!busy() && conflicts == 0);
    m_abort->setEnabled(!busy());
}

// Confirmations and forms.

void GitPane::stageConfirmation(GitOperation, GitRequest request, const QString &detail)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    // Keeps project and request together as they are now. The alert does not block, so the answer
    // arrives later, when the selection may be a different one.
    m_confirmation = GitConfirmation{*project, std::move(request), detail};
    present(*m_confirmation);
}

// The word is put into the question as it stands, so "merge" gives "Abort the merge in this
// repository?". Nothing is sent to Git here; that happens only after the alert is confirmed.
void GitPane::confirmAbort(const QString &word)
{
    const QString detail = QStringLiteral("Abort the ") + word + QStringLiteral(" in this repository? Changes made while resolving conflicts can be lost.");
    if (!m_model.selectedProject()) return;
    std::optional<GitRequest> made = request(GitOperation::abortOperation);
    if (!made) return;
    stageConfirmation(GitOperation::abortOperation, *made, detail);
}

void GitPane::confirmCreateRepository()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    // The folder is a URL; toLocalFile() turns it into the plain path that the user can check
    // before agreeing.
    const QString folder = AppGit::folder(*project).toLocalFile();
    const QString detail = QStringLiteral("Create a Git repository in ") + folder + QStringLiteral("? Existing files will remain unstaged.");
    std::optional<GitRequest> made = request(GitOperation::initialize);
    if (!made) return;
    stageConfirmation(GitOperation::initialize, *made, detail);
}

void GitPane::present(const GitConfirmation &confirmation)
{
    if (m_alert) {
        // Disconnecting comes first because the old alert's finished handler would reset
        // m_confirmation, which by now already holds the new question. deleteLater() leaves the
        // old alert alive until control returns to the event loop, in case one of its own signals
        // led here.
        m_alert->disconnect(this);
        m_alert->deleteLater();
    }
    const QString heading = title(confirmation.request.operation);
    auto *alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("git-confirmation"));
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTextFormat(Qt::PlainText);
    applyDesignAlert(*alert, OvAlertKind::caution, this);
    alert->setWindowTitle(heading);
    alert->setText(heading);
    alert->setInformativeText(confirmation.detail);
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("git-confirmation-cancel"));
    // Everything except creating a repository is given the destructive role.
    const bool destructive = confirmation.request.operation != GitOperation::initialize;
    QPushButton *confirm = alert->addButton(heading, destructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("git-confirmation-confirm"));
    // Cancel answers both Return and Escape, so a key pressed by reflex does not start the Git
    // operation.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    connect(alert, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton *clicked) {
        // QMessageBox emits buttonClicked before finished, so the confirmation is still present at
        // this point. Taking it out with std::exchange leaves the member empty before performed()
        // runs, and the request cannot be used twice.
        const std::optional<GitConfirmation> pending = std::exchange(m_confirmation, std::nullopt);
        if (clicked == confirm && pending) performed(pending->request, pending->project);
    });
    // Runs however the alert was closed, so no unanswered confirmation stays behind.
    connect(alert, &QDialog::finished, this, [this] {
        m_confirmation.reset();
        redraw();
    });
    m_alert = alert;
    alert->open();
    redraw();
}

// Starts from the same request as a direct run and then replaces the parts the form is about: the
// reference and branch come from the caller instead of the current target, and the message starts
// empty.
void GitPane::openForm(GitOperation operation, const QString &reference, const QString &branch)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    std::optional<GitRequest> made = request(operation);
    if (!made) return;
    made->reference = reference;
    made->branch = branch;
    made->message.clear();
    // Only a proposal for the name of the new remote; it replaces the currently selected remote
    // that request() filled in.
    if (operation == GitOperation::addRemote) made->remote = QStringLiteral("origin");
    // A fresh identifier each time tells two openings of the same form apart, even when their
    // contents are equal.
    m_form = GitForm{QUuid::createUuid(), *project, *made};
    presentForm(*m_form);
}

void GitPane::presentForm(const GitForm &form)
{
    if (m_sheet) {
        // As with the alert, the old sheet must be disconnected first, or its finished handler
        // would clear the m_form that openForm() has just set.
        m_sheet->disconnect(this);
        m_sheet->deleteLater();
    }
    // The project is captured by value, so the completed request goes to the project the form was
    // opened for, even if another one has been selected since.
    auto *sheet = new GitFormSheet(form, [this, project = form.project](const GitRequest &completed) { performed(completed, project); }, this);
    connect(sheet, &QDialog::finished, this, [this] {
        m_form.reset();
        redraw();
    });
    m_sheet = sheet;
    sheet->open();
    redraw();
}

} // namespace orvane
