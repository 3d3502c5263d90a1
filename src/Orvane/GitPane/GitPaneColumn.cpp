// The status line, the left column (section picker, change lists, selection bar, history, stashes) and
// the commit composer of the Git pane.
#include "Orvane/GitPane/GitPane.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/GitPane/GitHistoryColumn.h"
#include "Orvane/GitPane/GitSelectionBar.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Git/AppGit.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QKeyEvent>
#include <QtGui/QKeySequence>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_pane_column {

// These strings serve three purposes: the segment's identifier, its visible label and the value
// kept in GitProjectState::section. redrawColumn compares the stored section with them, so a
// changed label also changes which stored values match.
const QString changes = QStringLiteral("Changes");
const QString history = QStringLiteral("History");
const QString stashes = QStringLiteral("Stashes");

// Builds the picker's segments, with counts taken from the snapshot. Without a snapshot the counts
// stay nullopt rather than 0, which keeps a repository that has not been read yet apart from one
// that was read and has nothing to list. History is given no count in either case.
QList<OvSegmentChoice> choices(const GitProjectState &shown)
{
    std::optional<qint64> changed, stashed;
    if (shown.snapshot) {
        changed = shown.snapshot->changes.size();
        stashed = shown.snapshot->stashes.size();
    }
    return {{changes, changes, QStringLiteral("plus.forwardslash.minus"), changed},
            {history, history, QStringLiteral("clock"), std::nullopt},
            {stashes, stashes, QStringLiteral("archivebox"), stashed}};
}

QString plural(qsizetype n, const QString &one, const QString &many)
{
    return n == 1 ? one : many;
}

} // namespace git_pane_column

// The status line.

void GitPane::buildStatusLine()
{
    // The slot must already own a QHBoxLayout: the cast is unchecked, so another layout type here
    // would be undefined behavior.
    auto *row = static_cast<QHBoxLayout *>(m_statusSlot->layout());
    row->setSpacing(8);
    m_folder = new ElidedLabel(QString(), Qt::ElideMiddle, m_statusSlot);
    m_folder->setObjectName(QStringLiteral("git-status-folder"));
    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    m_folder->setFont(mono);
    row->addWidget(m_folder, 1);
    m_statusOperation = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), m_statusSlot);
    m_statusOperation->setObjectName(QStringLiteral("git-status-operation"));
    row->addWidget(m_statusOperation);
    m_resultToggle = new QToolButton(m_statusSlot);
    m_resultToggle->setObjectName(QStringLiteral("git-result-toggle"));
    m_resultToggle->setAutoRaise(true);
    m_resultToggle->setFont(OvTheme::systemFont(12));
    connect(m_resultToggle, &QToolButton::clicked, this, [this] { setOutputOpen(!m_outputOpen); });
    row->addWidget(m_resultToggle);
    m_checked = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), m_statusSlot);
    m_checked->setObjectName(QStringLiteral("git-status-checked"));
    row->addWidget(m_checked);
}

// The folder text falls back in steps: the repository root from the snapshot, then the selected
// project's own folder, then the plain word Git. The root can differ from the project folder, so
// the tooltip says Project folder whenever no root is known.
void GitPane::redrawStatusLine(const GitProjectState &shown)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    const OvTheme theme = OvTheme::current();
    QString folder = QStringLiteral("Git");
    if (shown.snapshot && shown.snapshot->root)
        folder = *shown.snapshot->root;
    else if (project)
        folder = AppGit::folder(*project).toLocalFile();
    m_folder->setFullText(folder);
    setPlainToolTip(m_folder, shown.snapshot && shown.snapshot->root ? *shown.snapshot->root : QStringLiteral("Project folder"));
    inspection_text::setForeground(m_folder, theme.secondary());
    inspection_text::setForeground(m_checked, theme.secondary());

    // The three flags are built so that at most one is true, in the order running operation,
    // result toggle, time of last check. With no operation, some output and a check time, for
    // example, only the toggle shows, and the time waits until the output is empty.
    const bool running = shown.operation.has_value();
    const bool result = !running && !shown.output.isEmpty();
    const bool checked = !running && !result && shown.checked.has_value();
    m_statusOperation->setVisible(running);
    if (running) m_statusOperation->setText(title(*shown.operation) + QStringLiteral("…"));
    m_resultToggle->setVisible(result);
    m_resultToggle->setText(m_outputOpen ? QStringLiteral("Hide Result") : QStringLiteral("Show Result"));
    m_checked->setVisible(checked);
    if (checked) m_checked->setText(QStringLiteral("Checked ") + QLocale::system().toString(shown.checked->toLocalTime().time(), QLocale::ShortFormat));
}

// The left column.

void GitPane::buildLeftColumn()
{
    // As with the status line, the slot must come with its layout, here a QVBoxLayout. The rows
    // are added from top to bottom: picker, selection bar, then the stacked sections, which take
    // the remaining height.
    auto *column = static_cast<QVBoxLayout *>(m_leftSlot->layout());
    column->setSpacing(0);
    auto *pickerRow = new QWidget(m_leftSlot);
    auto *pickerLayout = new QVBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(8, 8, 8, 8);
    // An empty state is enough at this point, since redrawColumn replaces both choices and
    // selection from the real state. A click only reports the section through setSection.
    m_viewPicker = new OvSegmentedControl(QStringLiteral("Git view"), QStringLiteral("git-view"), git_pane_column::choices(GitProjectState()),
                                          git_pane_column::changes, [this](const QString &section) { setSection(section); }, pickerRow);
    pickerLayout->addWidget(m_viewPicker);
    column->addWidget(pickerRow);

    // The first callback acts on picks from the unstaged side and stages them; the second acts on
    // the staged side and unstages them. The flag passed to runOnPicks names the side the files
    // are on now, not the side they move to.
    m_selectionBar = new GitSelectionBar([this] { runOnPicks(false, GitOperation::stage); }, [this] { runOnPicks(true, GitOperation::unstage); },
                                         [this] { clearPicks(); }, m_leftSlot);
    column->addWidget(m_selectionBar);

    m_sections = new QStackedWidget(m_leftSlot);
    m_sections->setObjectName(QStringLiteral("git-sections"));
    m_changeList = new GitChangeListView(m_sections);
    GitChangeListView::Actions actions;
    actions.choose = [this](const GitFilePick &pick, Qt::KeyboardModifiers modifiers) { choose(pick, modifiers); };
    actions.toggle = [this](const GitFilePick &pick) { togglePick(pick); };
    actions.stage = [this](const GitChange &change, bool staged) { stageChange(change, staged); };
    actions.openFile = [this](const GitChange &change) { openFile(change); };
    actions.reveal = [this](const GitChange &change) { revealFile(change); };
    actions.selectAll = [this](bool staged) { selectAll(staged); };
    // Here too the flag is the list's present side, so the staged list's button unstages
    // everything and the other one stages everything.
    actions.stageAll = [this](bool staged) { run(staged ? GitOperation::unstageAll : GitOperation::stageAll); };
    m_changeList->setActions(std::move(actions));
    m_sections->addWidget(m_changeList);

    auto *stashContent = new QWidget();
    stashContent->setObjectName(QStringLiteral("git-stash-content"));
    auto *stashColumn = new QVBoxLayout(stashContent);
    stashColumn->setContentsMargins(8, 8, 8, 8);
    stashColumn->setSpacing(4);
    // This stretch keeps the rows at the top and must stay the last item: redrawStashes clears the
    // layout down to one item and inserts new rows before it.
    stashColumn->addStretch(1);
    m_stashes = new QScrollArea(m_sections);
    m_stashes->setObjectName(QStringLiteral("git-stashes"));
    m_stashes->setFrameShape(QFrame::NoFrame);
    m_stashes->setWidgetResizable(true);
    m_stashes->setWidget(stashContent);
    m_stashes->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns on autoFillBackground for the widget it takes, so this has to
    // come after that call. Set earlier, it would be overridden and the content would paint its
    // own background.
    stashContent->setAutoFillBackground(false);
    m_sections->addWidget(m_stashes);

    // The query callback captures the pane's fixed project instead of asking the model for the
    // selected one. A query delivered after the selection has moved on is therefore still stored
    // with the project it was typed for.
    const std::optional<QUuid> project = m_projectID;
    m_history = new GitHistoryColumn(
        m_git.timing().historySearchDelay, m_git.timing().startPause,
        [this, project](const QString &query) {
            if (project) m_git.updateState(*project, [&query](GitProjectState &s) { s.historyQuery = query; });
        },
        [this] { return searchHistory(); }, [this](const GitCommit &commit) { selectCommit(commit); }, m_sections);
    m_sections->addWidget(m_history);
    column->addWidget(m_sections, 1);
}

// Writes the section to the project's state and touches no widget. The stack changes page in
// redrawColumn, which reads the section back from that state.
void GitPane::setSection(const QString &section)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_git.updateState(project->id, [&section](GitProjectState &s) { s.section = section; });
}

// A pick is a path together with its side, so a path present in both lists yields two separate
// entries. Without a snapshot the order is empty.
QList<GitFilePick> GitPane::pickOrder() const
{
    QList<GitFilePick> order;
    const GitProjectState shown = state();
    if (!shown.snapshot) return order;
    const auto add = [&order](const QList<GitChange> &changes, bool staged) {
        for (const GitChange &change : changes) order.push_back({change.path, staged});
    };
    // This test and the two orders below must match those in changeListContent. choose passes this
    // list on for Shift-clicks, so a different order here would make a range cover other rows than
    // the ones seen between the two clicks.
    if (!shown.snapshot->conflictedChanges().isEmpty()) {
        add(shown.snapshot->unstagedChanges(), false);
        add(shown.snapshot->stagedChanges(), true);
    } else {
        add(shown.snapshot->stagedChanges(), true);
        add(shown.snapshot->unstagedChanges(), false);
    }
    return order;
}

// Flattens both lists into one run of items: a header, then either one placeholder item or a row
// per change. Two staged files and no unstaged ones give header, row, row, header, empty. Both
// headers are present even without a snapshot; content.snapshot tells the view which case it has.
GitChangeListContent GitPane::changeListContent() const
{
    const GitProjectState shown = state();
    GitChangeListContent content;
    content.busy = busy();
    content.snapshot = shown.snapshot.has_value();
    content.conflicted = shown.snapshot && !shown.snapshot->conflictedChanges().isEmpty();
    const auto list = [&](const QList<GitChange> &changes, bool staged) {
        GitChangeItem header;
        header.kind = GitChangeItem::Kind::header;
        header.staged = staged;
        header.count = int(changes.size());
        // The header goes in before its picked count is known, so its index is kept and the count
        // is filled in after the loop. A reference would not do, because later push_back calls can
        // reallocate the list.
        const qsizetype headerAt = content.items.size();
        content.items.push_back(header);
        if (changes.isEmpty()) {
            GitChangeItem empty;
            empty.kind = GitChangeItem::Kind::empty;
            empty.staged = staged;
            content.items.push_back(empty);
        }
        int picked = 0;
        for (const GitChange &change : changes) {
            GitChangeItem row;
            row.staged = staged;
            row.change = change;
            row.picked = shown.picks.contains(GitFilePick{change.path, staged});
            picked += row.picked ? 1 : 0;
            content.items.push_back(std::move(row));
        }
        content.items[headerAt].pickedCount = picked;
    };
    const QList<GitChange> staged = shown.snapshot ? shown.snapshot->stagedChanges() : QList<GitChange>();
    const QList<GitChange> unstaged = shown.snapshot ? shown.snapshot->unstagedChanges() : QList<GitChange>();
    if (content.conflicted) {
        list(unstaged, false);
        list(staged, true);
    } else {
        list(staged, true);
        list(unstaged, false);
    }
    return content;
}

// Shift extends and Ctrl toggles, and both flags can be set at once. The picks are updated first,
// because the check that follows reads the state again to see whether the row ended up picked. A
// plain click or any click with Shift goes on to select the file for the diff.
void GitPane::choose(const GitFilePick &pick, Qt::KeyboardModifiers modifiers)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    const bool extend = modifiers.testFlag(Qt::ShiftModifier);
    const bool toggle = modifiers.testFlag(Qt::ControlModifier);
    m_git.applyPickClick(pick.path, pick.staged, pickOrder(), project->id, extend, toggle);
    // A Ctrl-click that unpicks leaves the diff as it was.
    if (toggle && !extend && !state().picks.contains(pick)) return;
    m_git.select(GitSelection::file(pick.path, pick.staged), *project);
}

// Changes one pick and leaves the others to AppGit. The file is selected for the diff only when
// the toggle left it picked, so unpicking does not move the diff to a file just dropped.
void GitPane::togglePick(const GitFilePick &pick)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_git.togglePick(pick.path, pick.staged, project->id);
    if (state().picks.contains(pick)) m_git.select(GitSelection::file(pick.path, pick.staged), *project);
}

void GitPane::selectAll(bool staged)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    const GitProjectState shown = state();
    if (!shown.snapshot) return;
    QList<GitFilePick> rows;
    for (const GitChange &change : staged ? shown.snapshot->stagedChanges() : shown.snapshot->unstagedChanges()) rows.push_back({change.path, staged});
    // Works as a toggle for one side. With two of three rows picked, the result is false and all
    // three get picked; a second call finds all three picked and unpicks them. For an empty list
    // all_of is true, and setPicks receives no rows.
    const bool all = std::all_of(rows.cbegin(), rows.cend(), [&shown](const GitFilePick &pick) { return shown.picks.contains(pick); });
    m_git.setPicks(rows, !all, project->id);
}

void GitPane::stageChange(const GitChange &change, bool staged)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    // The flag is the side the row is on, so a staged row gets an unstage request. request can
    // return nothing, and then no operation is sent.
    std::optional<GitRequest> made = request(staged ? GitOperation::unstage : GitOperation::stage);
    if (!made) return;
    // The request takes the change's whole path list, whereas picks and selections identify the
    // row by change.path alone.
    made->paths = change.paths();
    performed(*made, *project);
}

void GitPane::runOnPicks(bool staged, GitOperation operation)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    const GitProjectState shown = state();
    // Picks may exist on both sides at once, so the paths are gathered for the one side the button
    // stands for. Without a snapshot an empty change list is passed in, and an empty result ends
    // the method before a request is made.
    const QStringList paths = GitFilePicks::paths(shown.snapshot ? shown.snapshot->changes : QList<GitChange>(), shown.picks, staged);
    if (paths.isEmpty()) return;
    std::optional<GitRequest> made = request(operation);
    if (!made) return;
    made->paths = paths;
    performed(*made, *project);
}

void GitPane::clearPicks()
{
    if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.clearPicks(project->id);
}

// Both paths are made canonical first, which resolves symbolic links and gives an empty string for
// a file that does not exist. A deleted file therefore returns false, as does a link whose target
// lies outside the repository.
bool GitPane::opensDirectly(const QString &root, const QString &relative)
{
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QFileInfo given(QDir(root).filePath(relative));
    const QString real = given.canonicalFilePath();
    // The added slash makes this a test on whole folder names. With the root /work/app, the file
    // /work/app2/a.txt would otherwise count as being inside.
    if (realRoot.isEmpty() || real.isEmpty() || !real.startsWith(realRoot + QLatin1Char('/'))) return false;
    const QFileInfo target(real);
    if (!target.isFile()) return false;
    // One execute bit is enough to refuse, whether it belongs to owner, group or others. The
    // permissions are those of the resolved target, not of a link to it.
    if (target.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther | QFileDevice::ExeUser)) return false;
    const auto launcher = [](const QString &name) { return name.endsWith(QLatin1String(".desktop"), Qt::CaseInsensitive); };
    // Both names are tested because a link and its target can differ. A link notes.txt to
    // run.desktop is caught by the resolved path, and a link run.desktop to notes.txt by the given
    // name.
    return !launcher(real) && !launcher(given.fileName());
}

// Does nothing until a snapshot with a root exists, since change.path is relative to that root.
// Whatever opensDirectly refuses, a deleted file included, is revealed instead of opened.
void GitPane::openFile(const GitChange &change)
{
    const GitProjectState shown = state();
    if (!shown.snapshot || !shown.snapshot->root) return;
    const QString path = QDir(*shown.snapshot->root).filePath(change.path);
    if (opensDirectly(*shown.snapshot->root, change.path))
        m_reveal.open(QUrl::fromLocalFile(path));
    else
        m_reveal.reveal(QUrl::fromLocalFile(path));
}

void GitPane::revealFile(const GitChange &change)
{
    const GitProjectState shown = state();
    if (!shown.snapshot || !shown.snapshot->root) return;
    m_reveal.reveal(QUrl::fromLocalFile(QDir(*shown.snapshot->root).filePath(change.path)));
}

bool GitPane::searchHistory()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return false;
    m_git.refresh(*project, true);
    // The state is read again after the refresh call, so the history column learns whether a
    // refresh is under way at that moment. Without a selected project the answer is false and
    // nothing was asked for.
    return state().refreshing;
}

void GitPane::selectCommit(const GitCommit &commit)
{
    if (const std::optional<CatalogEntry> project = m_model.selectedProject()) m_git.select(GitSelection::commitOf(commit.id), *project);
}

// Fills only the section on display; the other two keep their old content until a redraw with
// their section current. A section value that is neither Changes nor History falls through to the
// stashes.
void GitPane::redrawColumn(const GitProjectState &shown)
{
    m_viewPicker->setChoices(git_pane_column::choices(shown));
    m_viewPicker->setSelection(shown.section);

    const bool changes = shown.section == git_pane_column::changes;
    // Picks stay in the state while another section is open, so the bar is hidden there and
    // returns with the change list. Its counts are split by side: five picks with two staged are
    // passed as 3 and 2.
    const bool barShown = changes && !shown.picks.isEmpty();
    if (barShown) {
        int staged = 0;
        for (const GitFilePick &pick : shown.picks) staged += pick.staged ? 1 : 0;
        m_selectionBar->setPicks(int(shown.picks.size()) - staged, staged, busy());
    }
    m_selectionBar->setVisible(barShown);

    if (shown.section == git_pane_column::history) {
        GitHistoryColumn::Inputs inputs;
        inputs.commits = shown.snapshot ? shown.snapshot->commits : QList<GitCommit>();
        if (shown.selection && shown.selection->isCommit()) inputs.selectedID = shown.selection->commit;
        inputs.query = shown.historyQuery;
        inputs.refreshing = shown.refreshing;
        m_history->setInputs(inputs);
        m_sections->setCurrentWidget(m_history);
    } else if (changes) {
        m_changeList->setContent(changeListContent());
        m_sections->setCurrentWidget(m_changeList);
    } else {
        redrawStashes(shown);
        m_sections->setCurrentWidget(m_stashes);
    }
}

// Stashes.

void GitPane::redrawStashes(const GitProjectState &shown)
{
    // The second value is the busy flag, because the row buttons are enabled or disabled as they
    // are built. A change in it must rebuild the rows just as a change in the stash list does.
    const std::pair<QList<GitStash>, bool> wanted{shown.snapshot ? shown.snapshot->stashes : QList<GitStash>(), busy()};
    const bool loaded = shown.snapshot.has_value();
    QWidget *content = m_stashes->widget();
    // Skips the rebuild when nothing shown would differ, so the widgets survive frequent redraws.
    // The loaded property is compared as well: an unread repository and one without stashes both
    // give an empty list, but only the second shows the empty label. The first call always builds,
    // since m_stashesShown holds no value yet.
    if (m_stashesShown == wanted && content->property("loaded").toBool() == loaded) return;
    m_stashesShown = wanted;
    content->setProperty("loaded", loaded);
    auto *column = static_cast<QVBoxLayout *>(content->layout());
    // Leaves the trailing stretch in place: with three rows there are four items and three are
    // taken. takeAt hands over only the layout item, so its widget has to be deleted separately.
    while (column->count() > 1) {
        QLayoutItem *item = column->takeAt(0);
        delete item->widget();
        delete item;
    }
    const OvTheme theme = OvTheme::current();
    int at = 0;
    if (loaded && wanted.first.isEmpty()) {
        QLabel *empty = inspection_text::plainLabel(QStringLiteral("No saved stashes."), OvTheme::systemFont(12), content);
        empty->setObjectName(QStringLiteral("git-stashes-empty"));
        empty->setContentsMargins(12, 12, 12, 12);
        column->insertWidget(at++, empty);
    }
    for (const GitStash &stash : wanted.first) {
        auto *row = new QWidget(content);
        row->setObjectName(QStringLiteral("git-stash-") + stash.id);
        auto *lines = new QVBoxLayout(row);
        lines->setContentsMargins(8, 8, 8, 8);
        lines->setSpacing(4);
        QLabel *subject = inspection_text::plainLabel(stash.subject, OvTheme::systemFont(13, QFont::Medium), row);
        subject->setObjectName(QStringLiteral("git-stash-subject"));
        subject->setWordWrap(true);
        const int lineHeight = QFontMetrics(subject->font()).lineSpacing();
        // A wrapped subject may take three lines at most; further text is cut off by the height
        // limit.
        subject->setMaximumHeight(3 * lineHeight);
        lines->addWidget(subject);
        auto *meta = new QHBoxLayout();
        QFont mono = OvTheme::monoFont();
        mono.setPixelSize(12);
        QLabel *reference = inspection_text::plainLabel(stash.reference, mono, row);
        reference->setObjectName(QStringLiteral("git-stash-reference"));
        inspection_text::setForeground(reference, theme.secondary());
        meta->addWidget(reference);
        meta->addStretch(1);
        auto *apply = new OvButton(QStringLiteral("Apply"), OvActionRole::quiet, true, row);
        apply->setObjectName(QStringLiteral("git-stash-apply"));
        apply->setEnabled(!wanted.second);
        // The handler keeps its own copy of the stash, because the loop's reference is gone by the
        // time a click arrives.
        connect(apply, &QAbstractButton::clicked, this, [this, stash] { applyStash(stash); });
        meta->addWidget(apply);
        auto *remove = new OvButton(QString(), OvActionRole::quiet, true, row);
        remove->setObjectName(QStringLiteral("git-stash-delete"));
        remove->setSymbol(QStringLiteral("trash"));
        remove->setAccessibleName(QStringLiteral("Delete stash"));
        remove->setEnabled(!wanted.second);
        connect(remove, &QAbstractButton::clicked, this, [this, stash] { confirmDropStash(stash); });
        meta->addWidget(remove);
        lines->addLayout(meta);
        column->insertWidget(at++, row);
    }
}

void GitPane::applyStash(const GitStash &stash)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    std::optional<GitRequest> made = request(GitOperation::applyStash);
    if (!made) return;
    // The request carries the stash's id, while the row and the delete question show its reference
    // to the user.
    made->reference = stash.id;
    performed(*made, *project);
}

// Sends nothing itself. The finished request goes to stageConfirmation together with the sentence
// for the alert, unlike applyStash, which performs its request at once.
void GitPane::confirmDropStash(const GitStash &stash)
{
    const QString detail =
        QStringLiteral("Delete ") + stash.reference + QStringLiteral("? This removes the saved stash. Applied working-tree changes remain.");
    if (!m_model.selectedProject()) return;
    std::optional<GitRequest> made = request(GitOperation::dropStash);
    if (!made) return;
    made->reference = stash.id;
    stageConfirmation(GitOperation::dropStash, *made, detail);
}

// The commit composer.

void GitPane::buildComposer()
{
    auto *column = static_cast<QVBoxLayout *>(m_composerSlot->layout());
    auto *heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(inspection_text::plainLabel(QStringLiteral("Comment"), OvTheme::systemFont(13, QFont::DemiBold), m_composerSlot),
                       0, Qt::AlignBaseline);
    heading->addSpacing(8);
    heading->addStretch(1);
    m_commitSummary = inspection_text::plainLabel(QString(), OvTheme::systemFont(12), m_composerSlot);
    m_commitSummary->setObjectName(QStringLiteral("git-commit-summary"));
    heading->addWidget(m_commitSummary, 0, Qt::AlignBaseline);
    column->addLayout(heading);

    auto *entry = new QHBoxLayout();
    entry->setSpacing(8);
    m_comment = new QPlainTextEdit();
    m_comment->setObjectName(QStringLiteral("git-commit-message"));
    m_comment->setAccessibleName(QStringLiteral("Commit comment"));
    m_comment->setPlaceholderText(QStringLiteral("Commit comment"));
    // Tab moves on to the next control instead of typing a tab into the message.
    m_comment->setTabChangesFocus(true);
    m_comment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *chrome = new OvFieldChrome(m_comment, m_composerSlot);
    chrome->setObjectName(QStringLiteral("git-commit-field"));
    setPlainToolTip(m_comment, QStringLiteral("The first line is the subject. Further lines are the commit body."));
    entry->addWidget(chrome, 1, Qt::AlignBottom);
    m_commit = new OvButton(QStringLiteral("Commit"), OvActionRole::secondary, false, m_composerSlot);
    m_commit->setObjectName(QStringLiteral("git-commit"));
    // The shortcut belongs to the button, so it does nothing while the button is disabled.
    m_commit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    connect(m_commit, &QAbstractButton::clicked, this, &GitPane::commit);
    entry->addWidget(m_commit, 0, Qt::AlignBottom);
    column->addLayout(entry);

    // Bound to the pane's own project, like the history query, so the text is stored as that
    // project's draft whichever project is selected. The draft in the state is what commit sends;
    // the field is only its editor.
    const std::optional<QUuid> project = m_projectID;
    connect(m_comment, &QPlainTextEdit::textChanged, this, [this, project] {
        fitComment();
        if (!project) return;
        const QString text = m_comment->toPlainText();
        m_git.updateState(*project, [&text](GitProjectState &s) { s.draft = text; });
    });
    // The text field claims Ctrl+Return for itself; hand it to the button, which ignores it while disabled.
    m_comment->installEventFilter(this);
    // Wrapping can change the line count without a change of text, for example when the pane gets
    // narrower, so textChanged alone would leave the field at the wrong height.
    connect(m_comment->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitComment(); });
    fitComment();
}

// Qt first sends ShortcutOverride. Accepting it stops the button's shortcut from firing and makes
// the key arrive as an ordinary KeyPress, which then clicks the button once. The key is consumed
// even while the button is disabled, so it never adds a line break to the message.
bool GitPane::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_comment && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the number pad carries KeypadModifier, which is masked out so that it counts as
        // Return. Other extra modifiers still count, so Ctrl+Shift+Return goes to the field as
        // usual.
        const bool commitKey = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                               && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        if (commitKey) {
            event->accept();
            if (event->type() == QEvent::KeyPress && m_commit->isEnabled()) m_commit->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Grows the field with its text from one line to four and lets it scroll beyond that. The plain
// text layout reports its document height in lines, not pixels, which is why it can be compared
// with blockCount. Six lines give a four-line field with the scroll bar allowed.
void GitPane::fitComment()
{
    // Wrapped lines once laid out; at least one per paragraph before that.
    const int needed = std::max(int(m_comment->document()->documentLayout()->documentSize().height()), m_comment->document()->blockCount());
    const int lines = std::clamp(needed, 1, 4);
    m_comment->setVerticalScrollBarPolicy(needed > 4 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Adds the space around the text: with a document margin of 4 and no frame this is 2 * 4 + 0 +
    // 2 = 10 pixels, so two lines of 16 pixels make a height of 42.
    const int margin = int(2 * m_comment->document()->documentMargin()) + 2 * m_comment->frameWidth() + 2;
    const int height = lines * m_comment->fontMetrics().lineSpacing() + margin;
    // An unchanged height is not set again, as a resize can lead to a new layout and so back here
    // through documentSizeChanged. The minimum is checked too, because the field may happen to
    // have the right height without being fixed to it.
    if (m_comment->height() != height || m_comment->minimumHeight() != height) m_comment->setFixedHeight(height);
}

// The flag marks the text as a warning, which redrawComposer uses to choose the color. Conflicts
// come first, then the staged count, then a merge with nothing staged. Note that
// snapshot->operation is the repository's own state as a string, unlike the state's operation,
// which is the one the pane is running.
std::pair<QString, bool> GitPane::commitSummary() const
{
    const GitProjectState shown = state();
    if (shown.snapshot && !shown.snapshot->conflictedChanges().isEmpty()) return {QStringLiteral("Resolve conflicts before committing"), true};
    const qsizetype staged = shown.snapshot ? shown.snapshot->stagedChanges().size() : 0;
    if (staged >= 1)
        return {QString::number(staged) + QLatin1Char(' ') + git_pane_column::plural(staged, QStringLiteral("file"), QStringLiteral("files"))
                    + QStringLiteral(" staged"),
                false};
    if (shown.snapshot && shown.snapshot->operation == QStringLiteral("merge")) return {QStringLiteral("Ready to commit the merge"), false};
    return {QStringLiteral("Stage files to include them"), false};
}

QString GitPane::commitTitle() const
{
    const GitProjectState shown = state();
    const qsizetype staged = shown.snapshot ? shown.snapshot->stagedChanges().size() : 0;
    if (staged >= 1)
        return QStringLiteral("Commit ") + QString::number(staged) + QLatin1Char(' ')
               + git_pane_column::plural(staged, QStringLiteral("File"), QStringLiteral("Files"));
    if (shown.snapshot && shown.snapshot->operation == QStringLiteral("merge")) return QStringLiteral("Commit Merge");
    return QStringLiteral("Commit");
}

// A commit needs an idle pane, a snapshot, a draft that is more than white space and no conflicts.
// It also needs a staged file, except during a merge, which may be committed with nothing staged.
bool GitPane::commitBlocked() const
{
    const GitProjectState shown = state();
    if (busy() || shown.draft.trimmed().isEmpty() || !shown.snapshot) return true;
    if (!shown.snapshot->conflictedChanges().isEmpty()) return true;
    return shown.snapshot->stagedChanges().isEmpty() && shown.snapshot->operation != QStringLiteral("merge");
}

// Gives the first obstacle in order: conflicts, then a blank comment, then nothing staged. A merge
// counts as ready without staged files, in line with commitBlocked.
QString GitPane::commitHint() const
{
    const GitProjectState shown = state();
    if (shown.snapshot && !shown.snapshot->conflictedChanges().isEmpty()) return QStringLiteral("Resolve conflicts before committing.");
    if (shown.draft.trimmed().isEmpty()) return QStringLiteral("Add a commit comment. Ctrl+Return commits when the comment and staged files are ready.");
    const bool staged = shown.snapshot && !shown.snapshot->stagedChanges().isEmpty();
    const bool merging = shown.snapshot && shown.snapshot->operation == QStringLiteral("merge");
    if (staged || merging) return QStringLiteral("Commit the staged files. Unstaged changes stay in the working tree. Ctrl+Return");
    return QStringLiteral("Stage one or more files. The commit includes staged files only.");
}

void GitPane::commit()
{
    // Checked again here, because the button's enabled state dates from the last redraw and this
    // method can also be called directly. An open form or a pending confirmation holds the commit
    // back too.
    if (commitBlocked() || m_form || m_confirmation) return;
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    std::optional<GitRequest> made = request(GitOperation::commit);
    if (!made) return;
    // The message is the draft exactly as stored; trimming is used only to test for a blank
    // comment.
    made->message = m_git.state(project->id).draft;
    performed(*made, *project);
}

void GitPane::redrawComposer(const GitProjectState &shown)
{
    const OvTheme theme = OvTheme::current();
    const auto [summary, warning] = commitSummary();
    m_commitSummary->setText(summary);
    inspection_text::setForeground(m_commitSummary, warning ? theme.warning() : theme.secondary());
    // The text is replaced only when it differs from the draft, because setPlainText resets the
    // cursor and the undo history, which would disturb typing. Since typing writes the draft
    // first, the two normally agree, and a difference means the draft was changed elsewhere, for
    // example cleared.
    if (m_comment->toPlainText() != shown.draft) {
        // Blocking the field's signals keeps this replacement from being written back to the state
        // as if the user had typed it. It also silences the textChanged handler, so the height is
        // fitted by hand below.
        const QSignalBlocker quiet(m_comment);
        m_comment->setPlainText(shown.draft);
        m_comment->moveCursor(QTextCursor::End);
        fitComment();
    }
    m_commit->setText(commitTitle());
    m_commit->setEnabled(!commitBlocked() && !m_form && !m_confirmation);
    setPlainToolTip(m_commit, commitHint());
}

} // namespace orvane
