/*
 * Turns a content value into painted list items, and clicks and keys on those items back into
 * callbacks. GitChangeListView::setContent passes the value to the model, which keeps its rows or
 * resets them, and the delegate paints each item after asking the view about hover and enablement.
 * The controls are not widgets: GitChangeDelegate::region gives their rectangles to painting, hit
 * testing and tool tips alike, so the three stay in step. Pointer input runs from indexAt through
 * regionAt to activate, which checks regionEnabled before calling an action. The view changes
 * neither picks nor staging itself, so a result shows once new content is set.
 */
#include "Orvane/GitPane/GitChangeList.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

namespace orvane {

namespace git_change_list {

QFont monoFont(QFont::Weight weight)
{
    QFont font = OvTheme::monoFont();
    font.setPixelSize(12);
    font.setWeight(weight);
    return font;
}

// Takes the names GitChangeRow::colourName returns. "accent" has no test of its own: it and any
// unknown name end at the last line.
QColor named(const OvTheme &theme, const QString &name)
{
    if (name == QLatin1String("fault")) return theme.fault();
    if (name == QLatin1String("success")) return theme.success();
    if (name == QLatin1String("warning")) return theme.warning();
    return theme.accent();
}

// One source for the text that region measures, paintHeader draws and regionName reports. A title
// changed in just one of those places would no longer fit its button.
QString buttonTitle(const GitChangeItem &header)
{
    return header.staged ? QStringLiteral("Unstage All") : QStringLiteral("Stage All");
}

// Hover is dropped while the button is disabled, so a disabled button does not react to the
// pointer. GitChangeDelegate::region calls this with enabled and unhovered values, which keeps the
// button's rectangle the same in every state.
OvButtonLook buttonLook(bool enabled, bool hovered)
{
    OvButtonState state;
    state.enabled = enabled;
    state.hovered = hovered && enabled;
    return ovButtonLook(OvActionRole::quiet, true, state, OvTheme::current());
}

} // namespace git_change_list

// The row's words.

QString GitChangeRow::letter(const GitChange &change, bool staged)
{
    // Conflict and untracked win over the side letters, whichever list the row is in.
    if (change.conflict) return QStringLiteral("!");
    if (change.untracked) return QStringLiteral("?");
    const QString side = staged ? change.index : change.workingTree;
    // A side with no letter of its own reads as modified: a working-tree row with index "A" and
    // workingTree "." shows "M", while the same change in the staged list shows "A".
    return side == QLatin1String(".") || side.isEmpty() ? QStringLiteral("M") : side;
}

QString GitChangeRow::colourName(const GitChange &change, bool staged)
{
    // Tested before the letter, because a conflict's "!" matches none of the cases below and would
    // come out as accent.
    if (change.conflict) return QStringLiteral("fault");
    const QString shown = letter(change, staged);
    if (shown == QLatin1String("D")) return QStringLiteral("fault");
    if (shown == QLatin1String("A") || shown == QLatin1String("?")) return QStringLiteral("success");
    if (shown == QLatin1String("R") || shown == QLatin1String("C")) return QStringLiteral("warning");
    return QStringLiteral("accent");
}

// Returns the part before the last slash without the slash itself: "src/ui/a.cpp" gives "src/ui",
// and "a.cpp" gives an empty string, which paintRow takes as no folder to draw.
QString GitChangeRow::folder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Without a slash lastIndexOf gives -1, so mid starts at 0 and returns the whole path. A path that
// ends in a slash, such as "build/", gives an empty name, and its text then comes from folder
// alone.
QString GitChangeRow::fileName(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A change with an original path reads "old → new" after its status. The result is plain text with
// a line break; viewportEvent turns it into tool tip markup.
QString GitChangeRow::mainHelp(const GitChange &change, bool staged)
{
    QString help = change.statusLabel(staged) + QStringLiteral(": ");
    if (change.originalPath) help += *change.originalPath + QStringLiteral(" → ");
    return help + change.path + QStringLiteral("\nClick to select. Ctrl-click toggles. Shift-click selects a range.");
}

QString GitChangeRow::stageHelp(const GitChange &change, bool staged)
{
    // The staged list is settled first, so a conflict changes the wording in the working-tree list
    // alone. stageTitle keeps the same order.
    if (staged) return QStringLiteral("Unstage file");
    return change.conflict ? QStringLiteral("Stage resolved file") : QStringLiteral("Stage file");
}

QString GitChangeRow::stageTitle(const GitChange &change, bool staged)
{
    if (staged) return QStringLiteral("Unstage");
    return change.conflict ? QStringLiteral("Stage Resolved File") : QStringLiteral("Stage");
}

// The model.

void GitChangeListModel::setContent(GitChangeListContent content)
{
    // Equal content emits no signal at all, so the caller may rebuild and set the content as often
    // as it likes.
    if (content == m_content) return;
    bool sameRows = content.items.size() == m_content.items.size();
    for (qsizetype i = 0; sameRows && i < content.items.size(); ++i) {
        const GitChangeItem &a = content.items.at(i);
        const GitChangeItem &b = m_content.items.at(i);
        // Rows are compared by position, on what identifies them. Picks, counts and status letters
        // may differ and still count as the same rows; a reordered, added or removed path does
        // not.
        sameRows = a.kind == b.kind && a.staged == b.staged && a.change.path == b.change.path;
    }
    if (sameRows) {
        m_content = std::move(content);
        // One signal covers the whole range instead of a search for the rows that changed.
        // Persistent indexes survive it, so the hovered, pressed and current items stay. The test
        // for empty avoids index(-1), which names no row.
        if (!m_content.items.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_content.items.size()) - 1));
        return;
    }
    // A reset invalidates persistent indexes, the view's pressed and hovered ones included. A
    // press that was under way therefore ends without activating whatever row now lies under the
    // pointer.
    beginResetModel();
    m_content = std::move(content);
    endResetModel();
}

int GitChangeListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of the items, has no children.
    return parent.isValid() ? 0 : int(m_content.items.size());
}

// The order is a contract with regionIdentifier, which reads by position: 0 is the item itself, 1
// its pick or select-all control, 2 the header's stage-all button. No branch returns an empty
// list, which data relies on when it calls first().
QStringList GitChangeListModel::identifiers(const GitChangeItem &item)
{
    switch (item.kind) {
    case GitChangeItem::Kind::header:
        return {QStringLiteral("git-header-") + item.side(), QStringLiteral("git-select-all-") + item.side(),
                item.staged ? QStringLiteral("git-unstage-all") : QStringLiteral("git-stage-all")};
    case GitChangeItem::Kind::empty:
        return {QStringLiteral("git-empty-") + item.side()};
    case GitChangeItem::Kind::row:
        break;
    }
    // The side is part of the identifier because one path can stand in both lists at once, with
    // some of its changes staged and others not.
    return {QStringLiteral("git-file-") + item.side() + QLatin1Char('-') + item.change.path,
            QStringLiteral("git-pick-") + item.side() + QLatin1Char('-') + item.change.path};
}

QVariant GitChangeListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_content.items.size()) return {};
    const GitChangeItem &item = m_content.items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        if (item.kind == GitChangeItem::Kind::header) return item.title() + QStringLiteral(" · ") + QString::number(item.count);
        if (item.kind == GitChangeItem::Kind::empty)
            return item.staged ? QStringLiteral("No staged changes") : QStringLiteral("No unstaged changes");
        return item.change.path;
    case Qt::AccessibleTextRole:
        if (item.kind == GitChangeItem::Kind::row) return item.change.statusLabel(item.staged) + QStringLiteral(", ") + item.change.path;
        // Headers and empty texts are read out as they are displayed; a row puts its status in
        // words before the path, since its painted letter says little when spoken.
        return data(index, Qt::DisplayRole);
    case Qt::AccessibleDescriptionRole:
        if (item.kind == GitChangeItem::Kind::row)
            return QStringLiteral("Shows this diff. Ctrl-click adds or removes it. Shift-click selects a range.");
        return {};
    case GitListRoles::identifier:
        return identifiers(item).first();
    case GitListRoles::identifiers:
        return identifiers(item);
    case GitListRoles::kind:
        return int(item.kind);
    case GitListRoles::path:
        return item.change.path;
    case GitListRoles::staged:
        return item.staged;
    case GitListRoles::picked:
        return item.picked;
    default:
        return {};
    }
}

// The view.

GitChangeListView::GitChangeListView(QWidget *parent)
    : QListView(parent), m_model(new GitChangeListModel(this)), m_hover(new OvMotion([this] { viewport()->update(); }, this))
{
    setObjectName(QStringLiteral("git-change-list"));
    setAccessibleName(QStringLiteral("Changes"));
    setModel(m_model);
    setItemDelegate(new GitChangeDelegate(this));
    // Picks live in the content's items and are painted from there. Qt's own selection stays off
    // so that there is no second, competing set of selected rows; the current index still serves
    // the keyboard.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Items are laid out 200 at a time, with control returning to the event loop between batches,
    // so a very long list does not hold up the window.
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    // Without tracking, Qt sends move events only while a button is held, and the hover plate
    // would not follow the pointer.
    setMouseTracking(true);
    // The top and bottom margins are the 8 + 8 in both minimum height sums, so a change here must
    // be made there too.
    setViewportMargins(8, 8, 8, 8);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // However small the drawer, three rows stay in view.
    setMinimumHeight(3 * rowHeight + 8 + 8 + 2 * frameWidth());
}

void GitChangeListView::setContent(GitChangeListContent content)
{
    m_model->setContent(std::move(content));
    // However small the drawer, three file rows stay in view, with the section headings above them.
    int height = 0, files = 0;
    // Stops at the third item that is not a heading, and an empty text counts as a file at full
    // row height. Header, row, row, header, row gives 5 × 36 = 180, and 196 with the margins.
    for (int row = 0; row < m_model->rowCount() && files < 3; ++row) {
        const bool heading = GitChangeItem::Kind(m_model->index(row, 0).data(GitListRoles::kind).toInt()) == GitChangeItem::Kind::header;
        height += heading ? headerHeight : rowHeight;
        if (!heading) ++files;
    }
    // With fewer than three files the sum falls short, so three rows, 3 × 36 + 16 = 124, remain
    // the floor.
    const int least = std::max(3 * rowHeight, height) + 8 + 8 + 2 * frameWidth();
    // Content can be set often, and the parent layout is disturbed only when the minimum really
    // changes.
    if (least != minimumHeight()) {
        setMinimumHeight(least);
        updateGeometry();
    }
    viewport()->update();
}

// Walks the rows in order and matches any identifier of an item, so the name of a header's button
// finds the header's index. Every step builds the identifier strings anew, so the cost grows with
// the list.
QModelIndex GitChangeListView::find(const QString &identifier) const
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        if (GitChangeListModel::identifiers(m_model->item(row)).contains(identifier)) return m_model->index(row);
    return {};
}

QRect GitChangeListView::regionRect(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return {};
    return GitChangeDelegate::region(m_model->item(index.row()), visualRect(index), region);
}

GitChangeRegion GitChangeListView::regionAt(const QModelIndex &index, const QPoint &point) const
{
    if (!index.isValid()) return GitChangeRegion::none;
    // All five regions are tried whatever the item's kind: region returns a null rectangle for one
    // the item lacks, and a null rectangle contains no point. The regions of one item do not
    // depend on this order as long as they do not overlap.
    for (const GitChangeRegion region :
         {GitChangeRegion::pick, GitChangeRegion::stage, GitChangeRegion::main, GitChangeRegion::selectAll, GitChangeRegion::stageAll})
        if (regionRect(index, region).contains(point)) return region;
    return GitChangeRegion::none;
}

// The one rule for enablement: activate refuses by it and the delegate dims by it, so what looks
// disabled also does nothing. While the content is busy every region is disabled.
bool GitChangeListView::regionEnabled(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return false;
    const GitChangeListContent &content = m_model->content();
    const GitChangeItem &item = m_model->item(index.row());
    switch (region) {
    case GitChangeRegion::pick:
    case GitChangeRegion::main:
    case GitChangeRegion::stage:
        return item.kind == GitChangeItem::Kind::row && !content.busy;
    case GitChangeRegion::selectAll:
        return item.kind == GitChangeItem::Kind::header && item.count > 0 && !content.busy;
    case GitChangeRegion::stageAll:
        if (item.kind != GitChangeItem::Kind::header || item.count == 0 || content.busy) return false;
        // Unstaging everything needs just a non-empty list. Staging everything also needs a loaded
        // snapshot without conflicts.
        return item.staged || (content.snapshot && !content.conflicted);
    case GitChangeRegion::none:
        break;
    }
    return false;
}

QString GitChangeListView::selectAllIcon(const GitChangeItem &header) const
{
    // Zero is tested before equality, so a list with nothing in it shows the plain circle although
    // 0 equals 0. With three files, 0 picked gives the circle, 2 the minus and 3 the check mark.
    if (header.pickedCount == 0) return QStringLiteral("circle");
    return header.pickedCount == header.count ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("minus.circle.fill");
}

// Expects a region that suits the item, as regionAt returns it; the kind is not checked here. Help
// is given for disabled regions too, which is how a disabled Stage All can say why.
QString GitChangeListView::regionHelp(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return {};
    const GitChangeItem &item = m_model->item(index.row());
    const GitChangeListContent &content = m_model->content();
    switch (region) {
    case GitChangeRegion::pick:
        return item.picked ? QStringLiteral("Remove ") + item.change.path + QStringLiteral(" from the selection")
                           : QStringLiteral("Select ") + item.change.path;
    case GitChangeRegion::main:
        return GitChangeRow::mainHelp(item.change, item.staged);
    case GitChangeRegion::stage:
        return GitChangeRow::stageHelp(item.change, item.staged);
    case GitChangeRegion::selectAll:
        return regionName(index, region);
    case GitChangeRegion::stageAll:
        if (item.staged) return QStringLiteral("Unstage every staged file");
        return content.snapshot && !content.conflicted ? QStringLiteral("Stage every working-tree change")
                                                       : QStringLiteral("Stage resolved files individually while conflicts remain.");
    case GitChangeRegion::none:
        break;
    }
    return {};
}

QString GitChangeListView::regionName(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return {};
    const GitChangeItem &item = m_model->item(index.row());
    switch (region) {
    case GitChangeRegion::pick:
        return (item.picked ? QStringLiteral("Deselect ") : QStringLiteral("Select ")) + item.change.path;
    case GitChangeRegion::main:
        return item.change.statusLabel(item.staged) + QStringLiteral(", ") + item.change.path;
    case GitChangeRegion::stage:
        return (item.staged ? QStringLiteral("Unstage ") : QStringLiteral("Stage ")) + item.change.path;
    case GitChangeRegion::selectAll:
        // The test for a count above zero keeps an empty list from reading "Deselect", since 0
        // picked of 0 would otherwise pass as all picked.
        return (item.count > 0 && item.pickedCount == item.count ? QStringLiteral("Deselect every file in ")
                                                                  : QStringLiteral("Select every file in "))
               + item.title();
    case GitChangeRegion::stageAll:
        return git_change_list::buttonTitle(item);
    case GitChangeRegion::none:
        break;
    }
    return {};
}

// The state part of an accessible control, kept apart from its name. Regions without a state, and
// a row that is not picked, give an empty string.
QString GitChangeListView::regionValue(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return {};
    const GitChangeItem &item = m_model->item(index.row());
    if (region == GitChangeRegion::main) return item.picked ? QStringLiteral("Selected") : QString();
    if (region == GitChangeRegion::selectAll) {
        if (item.pickedCount == 0) return QStringLiteral("None selected");
        return item.pickedCount == item.count ? QStringLiteral("All selected") : QStringLiteral("Partly selected");
    }
    return {};
}

// Reads the positions laid down by identifiers. value() returns an empty string past the end, so
// asking a row for stageAll is harmless; a row's stage region has no identifier and takes the
// default.
QString GitChangeListView::regionIdentifier(const QModelIndex &index, GitChangeRegion region) const
{
    if (!index.isValid()) return {};
    const QStringList all = GitChangeListModel::identifiers(m_model->item(index.row()));
    switch (region) {
    case GitChangeRegion::main:
        return all.value(0);
    case GitChangeRegion::pick:
        return all.value(1);
    case GitChangeRegion::selectAll:
        return all.value(1);
    case GitChangeRegion::stageAll:
        return all.value(2);
    default:
        return {};
    }
}

QList<OvMenuOption> GitChangeListView::contextMenu(const QModelIndex &index) const
{
    if (!index.isValid() || m_model->item(index.row()).kind != GitChangeItem::Kind::row) return {};
    // The item and the actions are copied into the entries, because the menu stays open while the
    // program runs on. New content may replace the model's list meanwhile, and a reference into it
    // would dangle.
    const GitChangeItem item = m_model->item(index.row());
    const Actions actions = m_actions;
    return {OvMenuOption::item(GitChangeRow::stageTitle(item.change, item.staged),
                               [actions, item] {
                                   if (actions.stage) actions.stage(item.change, item.staged);
                               },
                               false, !m_model->content().busy),
            OvMenuOption::separatorRow(),
            OvMenuOption::item(QStringLiteral("Open File"), [actions, item] {
                if (actions.openFile) actions.openFile(item.change);
            }),
            OvMenuOption::item(QStringLiteral("Reveal in File Manager"), [actions, item] {
                if (actions.reveal) actions.reveal(item.change);
            })};
}

double GitChangeListView::hoverFraction() const
{
    return m_hover->fraction();
}

void GitChangeListView::activate(const QModelIndex &index, GitChangeRegion region, Qt::KeyboardModifiers modifiers)
{
    // The single gate for mouse and keyboard alike. It also turns away an invalid index and a
    // region of none.
    if (!regionEnabled(index, region)) return;
    // A copy, not a reference: an action may set new content before it returns, which would
    // destroy the item whose change it was handed.
    const GitChangeItem item = m_model->item(index.row());
    switch (region) {
    case GitChangeRegion::pick:
        // Actions may be left unset, and calling an empty std::function throws, hence the test
        // before each call.
        if (m_actions.toggle) m_actions.toggle(item.pick());
        break;
    case GitChangeRegion::main:
        if (m_actions.choose) m_actions.choose(item.pick(), modifiers);
        break;
    case GitChangeRegion::stage:
        if (m_actions.stage) m_actions.stage(item.change, item.staged);
        break;
    case GitChangeRegion::selectAll:
        if (m_actions.selectAll) m_actions.selectAll(item.staged);
        break;
    case GitChangeRegion::stageAll:
        if (m_actions.stageAll) m_actions.stageAll(item.staged);
        break;
    case GitChangeRegion::none:
        break;
    }
}

// The base class is not called, so its selection and drag handling stay out of the way; current
// item and focus are therefore set by hand. Nothing is activated until the release.
void GitChangeListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressed = index;
    m_pressedRegion = regionAt(index, event->position().toPoint());
    if (index.isValid()) setCurrentIndex(index);
    setFocus(Qt::MouseFocusReason);
}

void GitChangeListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    const GitChangeRegion region = regionAt(index, event->position().toPoint());
    // A click counts when press and release hit the same region of the same item, so sliding off a
    // control cancels it. A press and release in the gap between controls also match, as none, and
    // activate turns that away.
    const bool same = index.isValid() && QModelIndex(m_pressed) == index && m_pressedRegion == region;
    // The press is forgotten before the action runs, so nothing the action sets off can find it
    // still pending.
    m_pressed = QPersistentModelIndex();
    m_pressedRegion = GitChangeRegion::none;
    if (same) activate(index, region, event->modifiers());
}

// Qt sends this event in place of the second press. Without it the release that follows would find
// no stored press, and every other click of a quick series would be lost.
void GitChangeListView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A second click counts as a click of its own.
    mousePressEvent(event);
}

void GitChangeListView::mouseMoveEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    setHovered(index, regionAt(index, event->position().toPoint()));
}

void GitChangeListView::leaveEvent(QEvent *event)
{
    QListView::leaveEvent(event);
    setHovered({}, GitChangeRegion::none);
}

void GitChangeListView::setHovered(const QModelIndex &index, GitChangeRegion region)
{
    // A new row restarts the fade, while a move between regions of one row just repaints, as when
    // the pointer enters a header's button.
    const bool rowChanged = QModelIndex(m_hovered) != index;
    if (!rowChanged && region == m_hoveredRegion) return;
    m_hovered = index;
    m_hoveredRegion = region;
    if (rowChanged) {
        // The fraction is shared by the whole view, so it drops to nothing at once and then rises
        // for the new row. The row just left loses its plate without fading. With reduced motion
        // the new plate appears at full strength straight away.
        m_hover->set(false, false);
        if (index.isValid()) m_hover->set(true, !Appearance::current().reduceMotion());
    }
    viewport()->update();
}

// Space acts as a click on the pick circle and Return as a click on the row, modifiers included,
// so Shift-Return reaches choose just as Shift-click does. On a busy row the keys are consumed
// without effect; headers and empty texts leave them to QListView.
void GitChangeListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex index = currentIndex();
    if (index.isValid() && m_model->item(index.row()).kind == GitChangeItem::Kind::row) {
        if (event->key() == Qt::Key_Space) {
            activate(index, GitChangeRegion::pick, event->modifiers());
            return;
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            activate(index, GitChangeRegion::main, event->modifiers());
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void GitChangeListView::contextMenuEvent(QContextMenuEvent *event)
{
    // indexAt works in viewport coordinates, which the margins shift against those of the view.
    const QPoint point = viewport()->mapFromGlobal(event->globalPos());
    const QList<OvMenuOption> options = contextMenu(indexAt(point));
    if (options.isEmpty()) return;
    if (m_menu) m_menu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("git-change-menu"));
    // A closed menu deletes itself, and the QPointer in m_menu then turns null, so the close()
    // above cannot reach a deleted menu. popup() returns at once, with the menu still open.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setFont(OvTheme::bodyFont());
    buildMenu(*menu, options);
    menu->popup(event->globalPos());
    m_menu = menu;
}

bool GitChangeListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        const GitChangeRegion region = regionAt(index, help->pos());
        const QString text = regionHelp(index, region);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The region's rectangle ties the tip to the control: it goes away when the pointer
            // leaves that control, even within the same row.
            QToolTip::showText(help->globalPos(), plainToolTipMarkup(text), viewport(), regionRect(index, region));
        }
        // Handled here in full, since the base class would ask the delegate for one tip per item.
        return true;
    }
    return QListView::viewportEvent(event);
}

// The painting.

GitChangeDelegate::GitChangeDelegate(GitChangeListView *view) : QStyledItemDelegate(view), m_view(view) {}

QSize GitChangeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const auto kind = GitChangeItem::Kind(index.data(GitListRoles::kind).toInt());
    const int height = kind == GitChangeItem::Kind::header ? GitChangeListView::headerHeight
                       : kind == GitChangeItem::Kind::empty ? GitChangeListView::emptyHeight
                                                            : GitChangeListView::rowHeight;
    // The width is nominal, as a top-to-bottom list stretches its items to the viewport. The
    // heights must be those setContent adds up for its minimum.
    return QSize(100, height);
}

// All geometry follows from the item and its rectangle, with no view state, so painting and hit
// testing cannot disagree.
QRect GitChangeDelegate::region(const GitChangeItem &item, const QRect &rect, GitChangeRegion region)
{
    if (item.kind == GitChangeItem::Kind::header) {
        const QRect inner = rect.adjusted(4, 4, -4, -4);
        if (region == GitChangeRegion::selectAll) {
            // Nothing to select means no toggle; paintHeader checks for the null rectangle.
            if (item.count == 0) return {};
            return QRect(inner.left(), inner.center().y() - 13, 28, 28);
        }
        if (region == GitChangeRegion::stageAll) {
            const OvButtonLook look = git_change_list::buttonLook(true, false);
            const int width = QFontMetrics(look.font).horizontalAdvance(git_change_list::buttonTitle(item)) + 2 * look.sidePadding;
            const int height = look.minimumHeight;
            // QRect's right() is the last pixel inside, hence the + 1: with inner.right() at 295
            // and a width of 80 the button covers 216 to 295.
            return QRect(inner.right() - width + 1, inner.center().y() - height / 2 + 1, width, height);
        }
        return {};
    }
    if (item.kind != GitChangeItem::Kind::row) return {};
    // For a row at 0, 0 of 300 × 36, inner spans 4 to 295 across and 2 to 33 down. Pick then
    // covers 4 to 31, stage 268 to 295, and both 4 to 31 down.
    const QRect inner = rect.adjusted(4, 2, -4, -2);
    const QRect pick(inner.left(), inner.center().y() - 13, 28, 28);
    const QRect stage(inner.right() - 27, inner.center().y() - 13, 28, 28);
    switch (region) {
    case GitChangeRegion::pick:
        return pick;
    case GitChangeRegion::stage:
        return stage;
    case GitChangeRegion::main:
        // In the same row main runs from 36 to 263, which leaves 4 pixels on either side that
        // belong to no region, so a click there does nothing.
        return QRect(QPoint(pick.right() + 5, inner.top()), QPoint(stage.left() - 5, inner.bottom()));
    default:
        return {};
    }
}

void GitChangeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const GitChangeItem &item = m_view->listModel()->item(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (item.kind) {
    case GitChangeItem::Kind::header:
        paintHeader(*painter, item, option.rect, index);
        break;
    case GitChangeItem::Kind::empty: {
        const OvTheme theme = OvTheme::current();
        painter->setFont(OvTheme::systemFont(12));
        painter->setPen(theme.secondary());
        painter->drawText(option.rect.adjusted(4, 0, -4, -8), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        break;
    }
    case GitChangeItem::Kind::row:
        paintRow(*painter, item, option.rect, index);
        break;
    }
    painter->restore();
}

void GitChangeDelegate::paintHeader(QPainter &painter, const GitChangeItem &item, const QRect &rect, const QModelIndex &index) const
{
    const OvTheme theme = OvTheme::current();
    const QRect toggle = region(item, rect, GitChangeRegion::selectAll);
    // Inset, toggle width and gap, summed rather than taken from the toggle, so the title keeps
    // its place when an empty list has no toggle.
    const int titleLeft = rect.left() + 4 + 28 + 8;
    if (!toggle.isNull()) {
        const QColor tint = item.pickedCount > 0 ? theme.accent() : theme.secondary();
        painter.setOpacity(m_view->regionEnabled(index, GitChangeRegion::selectAll) ? 1 : 0.45);
        OvSymbol::paint(painter, m_view->selectAllIcon(item), QRectF(toggle).adjusted(5.5, 5.5, -5.5, -5.5), tint);
        // Put back at once, or a dimmed toggle would dim the title as well.
        painter.setOpacity(1);
    }
    const QRect button = region(item, rect, GitChangeRegion::stageAll);
    painter.setFont(OvTheme::systemFont(13, QFont::DemiBold));
    painter.setPen(theme.text());
    painter.drawText(QRect(QPoint(titleLeft, rect.top()), QPoint(button.left() - 4, rect.bottom())),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());

    const bool enabled = m_view->regionEnabled(index, GitChangeRegion::stageAll);
    // The button lights up for its own region only, whereas a row's plate in paintRow answers to
    // the pointer anywhere on the row.
    const bool hovered = QModelIndex(m_view->hoveredIndex()) == index && m_view->hoveredRegion() == GitChangeRegion::stageAll;
    const OvButtonLook look = git_change_list::buttonLook(enabled, hovered);
    painter.setOpacity(look.opacity);
    // Back to front: plate, hover wash, title, and the outline last so that the fills do not cover
    // it.
    fillRounded(painter, button, look.radius, look.plate);
    fillRounded(painter, button, look.radius, look.wash);
    painter.setFont(look.font);
    painter.setPen(look.foreground);
    painter.drawText(button, Qt::AlignCenter | Qt::TextSingleLine, git_change_list::buttonTitle(item));
    strokeRounded(painter, button, look.radius, look.stroke, look.strokeWidth);
    painter.setOpacity(1);
}

void GitChangeDelegate::paintRow(QPainter &painter, const GitChangeItem &item, const QRect &rect, const QModelIndex &index) const
{
    const OvTheme theme = OvTheme::current();
    // Takes 2 pixels off the top and bottom of the 36, which leaves a card of 32 and a gap of 4
    // between neighbours.
    const QRectF card = QRectF(rect).adjusted(0, 2, 0, -2);
    const bool hovered = QModelIndex(m_view->hoveredIndex()) == index;
    // A picked row keeps its tint under the pointer; hover shows on unpicked rows alone, with the
    // fade's fraction as its opacity.
    if (item.picked) {
        fillRounded(painter, card, 8, withOpacity(theme.accent(), theme.dark ? 0.13 : 0.08));
    } else if (hovered) {
        fillRounded(painter, card, 8, withOpacity(theme.raised(), m_view->hoverFraction()));
    }
    const bool enabled = m_view->regionEnabled(index, GitChangeRegion::main);
    // Set after the card is filled, so a busy list dims its symbols and text but not the tint that
    // marks the picks.
    painter.setOpacity(enabled ? 1 : 0.6);

    const QRect pick = region(item, rect, GitChangeRegion::pick);
    OvSymbol::paint(painter, item.picked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                    QRectF(pick).adjusted(5.5, 5.5, -5.5, -5.5), item.picked ? theme.accent() : theme.secondary());
    const QRect stage = region(item, rect, GitChangeRegion::stage);
    OvSymbol::paint(painter, item.staged ? QStringLiteral("minus.circle") : QStringLiteral("plus.circle"),
                    QRectF(stage).adjusted(5.5, 5.5, -5.5, -5.5), theme.accent());

    const QRect main = region(item, rect, GitChangeRegion::main);
    const QColor status = git_change_list::named(theme, GitChangeRow::colourName(item.change, item.staged));
    const QRectF badge(main.left(), main.center().y() - 8.5, 22, 18);
    fillRounded(painter, badge, 4, withOpacity(status, theme.increasedContrast ? 0.22 : 0.14));
    painter.setFont(git_change_list::monoFont(QFont::DemiBold));
    painter.setPen(status);
    painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, GitChangeRow::letter(item.change, item.staged));

    // The file name keeps its room; the folder gives up its own first.
    const QFont mono = git_change_list::monoFont(QFont::Normal);
    const QFontMetrics metrics(mono);
    painter.setFont(mono);
    const int left = int(badge.right()) + 8;
    const int available = main.right() - left;
    const QString name = GitChangeRow::fileName(item.change.path);
    const QString folder = GitChangeRow::folder(item.change.path);
    const int nameWidth = metrics.horizontalAdvance(name);
    int x = left;
    // The folder is drawn only if what the name leaves over is wider than "…/"; below that it
    // would be nothing but an ellipsis. With 197 pixels available and a name of 90, the folder has
    // 107 and is shortened in the middle, keeping its start and its end.
    if (!folder.isEmpty() && available - nameWidth > metrics.horizontalAdvance(QStringLiteral("…/"))) {
        const QString shown = metrics.elidedText(folder + QLatin1Char('/'), Qt::ElideMiddle, available - nameWidth);
        painter.setPen(theme.secondary());
        painter.drawText(QRect(x, main.top(), available - nameWidth, main.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // Advances by the width actually drawn, not by the room reserved, so the name follows
        // straight after the slash.
        x += metrics.horizontalAdvance(shown);
    }
    painter.setPen(theme.text());
    // The name is cut at its end only when it does not fit even without the folder.
    painter.drawText(QRect(x, main.top(), main.right() - x, main.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(name, Qt::ElideRight, main.right() - x));
    painter.setOpacity(1);

    // The ring surrounds main because that is what Return activates. It comes after the opacity is
    // restored, so keyboard focus stays clear on a dimmed row.
    if (m_view->hasFocus() && m_view->currentIndex() == index) strokeRounded(painter, QRectF(main).adjusted(1, 1, -1, -1), 6, theme.accent(), 2);
}

} // namespace orvane
