/*
 * Builds the project rail: a header, the project list, offers from the sync folder, and the sync
 * and settings buttons. Signals from the model, the terminals, the sync and the appearance lead to
 * refresh() or refreshRows(), which rebuild what is shown from the current values instead of
 * patching it. Each project has an item in m_rows, in the order of m_listed, holding its id,
 * height and spoken text, while a RailRow set as index widget does the drawing. Clicks go the
 * other way, to the model, the navigation or the terminals.
 */
#include "Orvane/Window/ProjectSidebar.h"

#include "Orvane/Components/KeyboardFocusFrame.h"
#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/ModelSelectionList.h"
#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvAlert.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/ProjectDetails/ProjectIconTile.h"
#include "Orvane/Terminals/ClaudeSetupSheet.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/RailIndicators.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QCoro/QCoroTask>
#include <QtGui/QFocusEvent>
#include <QtGui/QResizeEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// The rows draw themselves; the list paints nothing of its own for them.
class RailRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *, const QStyleOptionViewItem &, const QModelIndex &) const override {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The height stored by refreshRows() and refreshRowHeights() is the one the list uses; an
        // item without it would get an empty size.
        return index.data(Qt::SizeHintRole).toSize();
    }
    // A row takes its item's whole place, as wide as the list (its plate keeps its own insets), not the
    // style's text area of an item: its height is worked out for that width.
    void updateEditorGeometry(QWidget *row, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        row->setGeometry(option.rect);
    }
};

// One project of the list: a rounded plate, raised and outlined while selected.
class RailRow final : public QWidget {
public:
    // Selection, focus and theme are fixed for the life of a row. A change in one of them shows
    // only once refreshRows() has put a new row in its place.
    RailRow(bool selected, bool focused, OvTheme theme, QWidget *parent)
        : QWidget(parent), m_selected(selected), m_focused(focused), m_theme(theme)
    {
        setProperty("selectedRow", selected);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The list's row insets: 2 above and below, 6 at the sides.
        const QRectF plate = QRectF(rect()).adjusted(6.5, 2.5, -6.5, -2.5);
        // The extra half in the insets centres a 1 wide outline within a pixel: at the left it
        // covers 6 to 7 and so stays sharp.
        QPainterPath shape;
        shape.addRoundedRect(plate, 8, 8);
        painter.fillPath(shape, m_selected ? m_theme.raised() : m_theme.navigation());
        // Keyboard focus is marked by a full accent ring of width 2; selection without it gets a
        // fainter one of width 1.
        if (m_selected && m_focused) painter.strokePath(shape, QPen(m_theme.accent(), 2));
        else if (m_selected) painter.strokePath(shape, QPen(withOpacity(m_theme.accent(), 0.55), 1));
    }

private:
    bool m_selected;
    bool m_focused;
    OvTheme m_theme;
};

// Two items side by side, the first taking what the second leaves, while the first still has room there
// for its longest word; in a narrower place the second goes below the first. Heights follow the width,
// so a wrapped first item is as tall as its lines.
class BesideOrBelow final : public QLayout {
public:
    // The order matters: item 0 is the one that stretches or wraps and item 1 keeps its size hint.
    // The other methods find them by these positions.
    BesideOrBelow(QWidget *first, QWidget *second, int spacing) : m_spacing(spacing)
    {
        setContentsMargins(0, 0, 0, 0);
        addWidget(first);
        addWidget(second);
    }
    // The layout owns its items, not the widgets in them, which belong to their parent widget.
    // QLayout leaves deleting the items to the subclass that stores them.
    ~BesideOrBelow() override
    {
        while (QLayoutItem *item = takeAt(0)) delete item;
    }

    void addItem(QLayoutItem *item) override { m_items.push_back(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr; }
    // The item passes to the caller. Null for an index out of range is what ends loops that take
    // item 0 until nothing is left, as the destructor does.
    QLayoutItem *takeAt(int index) override { return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    QSize sizeHint() const override
    {
        if (m_items.size() < 2) return {};
        const QSize first = m_items.at(0)->sizeHint(), second = m_items.at(1)->sizeHint();
        // The preferred size is side by side: 100 by 16 and 60 by 28 with a spacing of 6 give 166
        // by 28.
        return QSize(first.width() + m_spacing + second.width(), std::max(first.height(), second.height()));
    }
    QSize minimumSize() const override
    {
        if (m_items.size() < 2) return {};
        const QSize first = m_items.at(0)->minimumSize(), second = m_items.at(1)->minimumSize();
        // The smallest size is the stacked one: with minimums of 50 by 16 and 60 by 28 and a
        // spacing of 6 it is 60 wide and 50 high.
        return QSize(std::max(first.width(), second.width()), first.height() + m_spacing + second.height());
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (m_items.size() < 2) return 0;
        const QLayoutItem *first = m_items.at(0), *second = m_items.at(1);
        const int secondHeight = second->sizeHint().height();
        // This must make the same choice and use the same widths as setGeometry(), or the row
        // would be given a height that its contents do not fill or do not fit.
        if (beside(width)) return std::max(heightOf(first, width - m_spacing - second->sizeHint().width()), secondHeight);
        return heightOf(first, width) + m_spacing + secondHeight;
    }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        if (m_items.size() < 2) return;
        QLayoutItem *first = m_items.at(0), *second = m_items.at(1);
        const QSize other = second->sizeHint();
        if (beside(rect.width())) {
            const int width = rect.width() - m_spacing - other.width();
            const int height = std::max(heightOf(first, width), other.height());
            // The first is as tall as its lines, centred on the second.
            const int own = heightOf(first, width);
            // A first item 16 high beside a second one 28 high starts (28 - 16) / 2 = 6 below the
            // top.
            first->setGeometry(QRect(rect.left(), rect.top() + (height - own) / 2, width, own));
            // QRect::right() is left + width - 1, hence the + 1: in a rect from 0 that is 200
            // wide, a second item 60 wide starts at 140 and ends flush with the edge.
            second->setGeometry(QRect(rect.right() + 1 - other.width(), rect.top() + (height - other.height()) / 2, other.width(), other.height()));
        } else {
            const int own = heightOf(first, rect.width());
            first->setGeometry(QRect(rect.left(), rect.top(), rect.width(), own));
            // Below the first, the second keeps its own width and starts at the left instead of
            // being stretched.
            second->setGeometry(QRect(rect.left(), rect.top() + own + m_spacing, other.width(), other.height()));
        }
    }

private:
    // The first item's minimum width decides. At width 200, with a spacing of 6 and a second item
    // 60 wide, 134 is left, so the two stay side by side while that minimum is at most 134. Both
    // items must be present; the callers check the count first.
    bool beside(int width) const { return width - m_spacing - m_items.at(1)->sizeHint().width() >= m_items.at(0)->minimumSize().width(); }
    static int heightOf(const QLayoutItem *item, int width)
    {
        // A wrapping label answers for the width given; an item whose height does not depend on
        // width falls back to its hint.
        return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    }

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

// Runs on after the rail is gone; each step checks what it needs is still there.
QCoro::Task<> forgetAndRemove(QPointer<AppTerminals> terminals, QPointer<OrvaneAppModel> model, QUuid id)
{
    // The parameters are taken by value, so they live in the coroutine across the wait. The
    // terminals finish removing the project before the model drops it.
    if (terminals) co_await terminals->removeProject(id);
    // Checked after the wait and not at the start, because the model may have been destroyed in
    // the meantime.
    if (model) model->removeProject(id);
}

void paintText(QLabel *label, const QColor &color)
{
    // Works on a copy of the label's palette, so its other colours stay. The colour is then fixed
    // in the label and does not follow a later theme by itself.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

} // namespace

// The model, navigation, terminals and sync are held by reference and must outlive the rail. The
// widgets are built once here; later changes go through the refresh methods.
ProjectSidebar::ProjectSidebar(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals &terminals,
                               AppWorkspaceSync &workspaceSync, QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_terminals(terminals), m_sync(workspaceSync)
{
    setObjectName(QStringLiteral("project-rail"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 24, 16, 24);
    header->setSpacing(10);
    auto *mark = new OrvaneMark(this);
    mark->setFixedSize(30, 30);
    header->addWidget(mark);
    m_appName = new QLabel(QStringLiteral("Orvane"), this);
    m_appName->setFont(OvTheme::largeTitleFont());
    header->addWidget(m_appName);
    header->addStretch(1);
    column->addLayout(header);

    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(16, 0, 16, 8);
    m_heading = new QLabel(QStringLiteral("Projects"), this);
    m_heading->setFont(OvTheme::headlineFont());
    heading->addWidget(m_heading);
    heading->addStretch(1);
    m_add = new OvButton(QString(), OvActionRole::quiet, true, this);
    m_add->setSymbol(QStringLiteral("plus"));
    m_add->setObjectName(QStringLiteral("add-project-button"));
    m_add->setAccessibleName(QStringLiteral("Add Project"));
    setPlainToolTip(m_add, QStringLiteral("Add project or workspace · Ctrl+O"));
    connect(m_add, &QAbstractButton::clicked, this, [this] { m_model.chooseProjects(); });
    heading->addWidget(m_add);
    column->addLayout(heading);

    m_rows = new QStandardItemModel(this);
    // An invalid value stands for no selection, here and in the setSelection() call of
    // refreshRows(). The choice goes to the model, whose selectedProjectIDChanged then has the
    // rows drawn anew.
    m_list = new ModelSelectionList(QVariant(), [this](const QVariant &chosen) {
        m_model.selectProject(chosen.isValid() ? std::optional<QUuid>(chosen.toUuid()) : std::nullopt);
    }, this);
    m_list->setObjectName(QStringLiteral("project-list"));
    // The selected row's ring shows its keyboard focus.
    m_list->setProperty(KeyboardFocusFrame::ownRingProperty, true);
    // A view does not take ownership of its delegate, so the list is given as parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new RailRowDelegate(m_list));
    m_list->setModel(m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the list nor its viewport fills its background, so the colour painted by the rail's
    // paintEvent() shows between the plates.
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // Two filters are needed: focus events reach the list itself, while the width available to
    // rows is that of the viewport, which also changes when a scroll bar comes or goes.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // For a scroll area the position is in viewport coordinates, which is what entryAt() expects
    // and why the viewport does the mapping to the screen.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        const auto entry = entryAt(position);
        if (!entry) return;
        // The menu has the rail as parent but is deleted here once exec() returns; otherwise each
        // right click would leave one behind until the rail goes.
        std::unique_ptr<QMenu> menu(contextMenu(*entry));
        menu->exec(m_list->viewport()->mapToGlobal(position));
    });
    column->addWidget(m_list, 1);

    m_shared = new QWidget(this);
    m_sharedLayout = new QVBoxLayout(m_shared);
    m_sharedLayout->setContentsMargins(16, 8, 16, 8);
    m_sharedLayout->setSpacing(4);
    column->addWidget(m_shared);

    auto *foot = new QVBoxLayout;
    foot->setContentsMargins(12, 12, 12, 12);
    foot->setSpacing(8);
    m_separator = new QWidget(this);
    m_separator->setFixedHeight(1);
    m_separator->setAutoFillBackground(true);
    foot->addWidget(m_separator);
    m_syncButton = new OvButton(QString(), OvActionRole::quiet, false, this);
    m_syncButton->setObjectName(QStringLiteral("workspace-sync-button"));
    connect(m_syncButton, &QAbstractButton::clicked, this, &ProjectSidebar::openWorkspaceSettings);
    foot->addWidget(m_syncButton);
    m_settingsButton = new OvButton(QStringLiteral("Settings"), OvActionRole::quiet, false, this);
    m_settingsButton->setSymbol(QStringLiteral("slider.horizontal.3"));
    m_settingsButton->setObjectName(QStringLiteral("settings-button"));
    connect(m_settingsButton, &QAbstractButton::clicked, this, &ProjectSidebar::openSettings);
    foot->addWidget(m_settingsButton);
    column->addLayout(foot);

    // The signals in such a list must all have the same member pointer type, or the loop does not
    // compile. One with other parameters needs a connect() of its own.
    for (const auto signal : {&OrvaneAppModel::projectsChanged, &OrvaneAppModel::missingProjectsChanged, &OrvaneAppModel::projectIconsChanged,
                              &OrvaneAppModel::selectedProjectIDChanged, &OrvaneAppModel::runStatusesChanged})
        connect(&m_model, signal, this, &ProjectSidebar::refresh);
    // Terminal changes show only in the indicators of the rows, so the shared offers and the foot
    // are left alone.
    for (const auto signal : {&AppTerminals::tabsChanged, &AppTerminals::statesChanged, &AppTerminals::bellsChanged,
                              &AppTerminals::blockedChanged, &AppTerminals::workingChanged, &AppTerminals::viewedTabChanged})
        connect(&m_terminals, signal, this, &ProjectSidebar::refreshRows);
    for (const auto signal : {&AppWorkspaceSync::enabledChanged, &AppWorkspaceSync::issueChanged, &AppWorkspaceSync::projectsChanged, &AppWorkspaceSync::pendingCountChanged,
                              &AppWorkspaceSync::syncingChanged, &AppWorkspaceSync::readyChanged, &AppWorkspaceSync::lastSyncedChanged,
                              &AppWorkspaceSync::folderChanged})
        connect(&m_sync, signal, this, &ProjectSidebar::refresh);
    connect(&Appearance::current(), &Appearance::changed, this, &ProjectSidebar::refresh);
    // Gives the labels their colours and fills the list for the first time, as no signal has come
    // yet.
    refresh();
}

ProjectSidebar::~ProjectSidebar() = default;

int ProjectSidebar::rowHeight(QWidget *row) const
{
    // A row whose text wraps is as tall as its lines at the width the list gives it.
    const int width = m_list->viewport()->width();
    // The layout depends on width as soon as something inside it does, such as the BesideOrBelow
    // of a missing project. Before the list has a width there is nothing to wrap to, so the size
    // hint serves until refreshRowHeights() runs on the first resize.
    if (width > 0 && row->layout() && row->layout()->hasHeightForWidth()) return std::max(row->sizeHint().height(), row->heightForWidth(width));
    return row->sizeHint().height();
}

// Corrects the heights of the existing rows after a change of width, without building the rows
// again.
void ProjectSidebar::refreshRowHeights()
{
    for (int index = 0; index < m_rows->rowCount(); ++index) {
        const QModelIndex at = m_rows->index(index, 0);
        QWidget *row = m_list->indexWidget(at);
        if (!row) continue;
        // The width is 0 just as in refreshRows(), so the comparison below turns on the height
        // alone.
        const QSize wanted(0, rowHeight(row));
        if (m_rows->data(at, Qt::SizeHintRole).toSize() != wanted) m_rows->setData(at, wanted, Qt::SizeHintRole);
    }
}

void ProjectSidebar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A folder may have gone while the window was not shown.
    m_model.checkMissingProjects();
}

void ProjectSidebar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the gain is of
    // interest, as folders may have changed while the user was elsewhere.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) m_model.checkMissingProjects();
}

// Only watches: each event is passed on to the base class, so the list still handles its own
// resizing and focus.
bool ProjectSidebar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        // A change of height alone cannot change how text wraps, so the rows are measured again
        // only for a new width.
        if (resize->size().width() != resize->oldSize().width()) refreshRowHeights();
    }
    if (watched == m_list && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // A working copy that starts from the present state and takes in the reason for the focus
        // change. Only if the outcome differs are the rows rebuilt, which is needed because a
        // row's ring is fixed when it is made.
        KeyboardFocus focus{m_listKeyboardFocus};
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (event->type() == QEvent::FocusIn) focus.focusIn(reason);
        else focus.focusOut(reason);
        if (focus.active != m_listKeyboardFocus) {
            m_listKeyboardFocus = focus.active;
            refreshRows();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString ProjectSidebar::displayName(const CatalogEntry &entry)
{
    const QString file = entry.container.url.fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // Drops only the last extension: "a.b.c" becomes "a.b". Requiring a dot past position 0 keeps
    // a name such as ".site" whole instead of leaving it empty.
    return dot > 0 ? file.left(dot) : file;
}

// Removing the file name leaves a slash at the end, which the second flag takes off:
// "/home/work/Site.x" gives "/home/work".
QString ProjectSidebar::folder(const CatalogEntry &entry) { return entry.container.url.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash).path(); }

bool ProjectSidebar::ambiguous(const CatalogEntry &entry, const QList<CatalogEntry> &projects)
{
    const QString name = displayName(entry);
    // The entry is itself in the list and counts once, so two means that another project shares
    // its name. The shown names are compared, so "Site.x" and "Site.y" are ambiguous too.
    return std::count_if(projects.cbegin(), projects.cend(), [&](const CatalogEntry &other) { return displayName(other) == name; }) >= 2;
}

// Meant for a count of 1 or more, as removeProject() asks only then: 1 gives "the running
// terminal", 3 gives "3 running terminals".
QString ProjectSidebar::removalDetail(int runningTerminals)
{
    const QString stopped =
        runningTerminals == 1 ? QStringLiteral("the running terminal") : QString::number(runningTerminals) + QStringLiteral(" running terminals");
    return QStringLiteral("This stops ") + stopped + QStringLiteral(" and its owned commands. Agent conversations remain available.");
}

void ProjectSidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), OvTheme::current().navigation());
}

// Full refresh, also used on a theme change: the label colours are stored in palettes and must be
// written again, and update() repaints the background.
void ProjectSidebar::refresh()
{
    const OvTheme theme = OvTheme::current();
    paintText(m_appName, theme.text());
    paintText(m_heading, theme.secondary());
    refreshRows();
    refreshShared();
    refreshFoot();
    update();
}

// The row is made without a parent. The caller must pass it on to an owner, as refreshRows() does
// with setIndexWidget().
QWidget *ProjectSidebar::makeRow(const CatalogEntry &entry, const OvTheme &theme)
{
    const bool selected = m_model.selectedProjectID() == entry.id;
    // Only the selected row can show the focus ring, since the focus belongs to the list as a
    // whole. With nothing selected, no id compares equal.
    auto *row = new RailRow(selected, selected && m_listKeyboardFocus, theme, nullptr);
    row->setObjectName(QStringLiteral("project-row-") + catalogIdText(entry.id));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 12, 16, 12); // 10 inside the plate, which sits 6 and 2 in
    layout->setSpacing(10);
    const auto icon = m_model.projectIcons().find(entry.id);
    layout->addWidget(new ProjectIconTile(icon == m_model.projectIcons().end() ? std::nullopt : std::optional<ProjectIconImage>(*icon),
                                          displayName(entry), selected, theme, row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    // On one line: whole, or cut at its end with "…" where the rail is too narrow for it.
    auto *name = new ElidedLabel(displayName(entry), Qt::ElideRight, row);
    name->setObjectName(QStringLiteral("project-name"));
    name->setFont(OvTheme::labelFont());
    paintText(name, theme.text());
    texts->addWidget(name);
    // The folder line appears only where the name alone does not tell two projects apart.
    if (ambiguous(entry, m_model.projects())) {
        auto *place = new ElidedLabel(folder(entry), Qt::ElideMiddle, row);
        place->setObjectName(QStringLiteral("project-folder"));
        place->setFont(OvTheme::captionFont());
        paintText(place, theme.secondary());
        texts->addWidget(place);
    }
    if (m_model.missingProjects().contains(entry.id)) {
        // Beside Remove it breaks between its words instead of being cut; where the rail leaves no room
        // beside Remove even for its longest word, Remove goes below it.
        auto *gone = new QLabel(QStringLiteral("Folder is missing"), row);
        gone->setObjectName(QStringLiteral("project-missing"));
        gone->setTextFormat(Qt::PlainText);
        gone->setWordWrap(true);
        gone->setFont(OvTheme::captionFont());
        paintText(gone, theme.warning());
        // Nothing else can be done with a project that is not there: its removal is at hand on the row.
        auto *remove = new OvButton(QStringLiteral("Remove"), OvActionRole::quiet, true, row);
        remove->setObjectName(QStringLiteral("project-remove-missing"));
        remove->setAccessibleName(QStringLiteral("Remove ") + displayName(entry) + QStringLiteral(" from the list"));
        setPlainToolTip(remove, QStringLiteral("Remove ") + displayName(entry) + QStringLiteral(" from the list"));
        // The entry is copied into the handler, because the model's list may have changed by the
        // time of the click.
        connect(remove, &QAbstractButton::clicked, this, [this, entry] { removeProject(entry); });
        texts->addLayout(new BesideOrBelow(gone, remove, 6));
    }
    // The stretch of 1 gives the texts the width left over by the icon and the indicators, and it
    // is this width that the labels cut or wrap to.
    layout->addLayout(texts, 1);
    if (const auto tabs = m_terminals.attentionTabs(entry.id); !tabs.isEmpty()) layout->addWidget(new ProjectTerminalAttention(tabs, theme, row));
    if (const auto tabs = m_terminals.workingTabs(entry.id); !tabs.isEmpty()) layout->addWidget(new ProjectTerminalWorking(tabs, theme, row));
    // Run statuses are looked up by the container's id, whereas the terminal calls above take the
    // entry's id.
    if (const auto status = m_model.runStatus(entry.container.id())) layout->addWidget(new ProjectRunIndicator(*status, theme, row));
    setPlainToolTip(row, m_model.missingProjects().contains(entry.id) ? OrvaneAppModel::missingProjectText(entry) : entry.container.url.path());
    return row;
}

// Brings the list in line with the model in two steps: the items are replaced only when the
// projects or their order differ, the row widgets every time.
void ProjectSidebar::refreshRows()
{
    const OvTheme theme = OvTheme::current();
    const QList<CatalogEntry> &projects = m_model.projects();
    QList<QUuid> ids;
    for (const CatalogEntry &entry : projects) ids << entry.id;
    // For a mere change of status the items stay, so the list is not reset by each terminal or run
    // signal.
    if (ids != m_listed) {
        m_rows->clear();
        for (const CatalogEntry &entry : projects) {
            auto *item = new QStandardItem;
            // The id is stored under the role the list reads its values from; entryAt() uses it to
            // get from a position back to a project.
            item->setData(QVariant::fromValue(entry.id), ModelSelectionList::valueRole);
            item->setEditable(false);
            m_rows->appendRow(item);
        }
        // Must be kept in step with the items, as row() takes a position in m_listed for the row
        // number in m_rows.
        m_listed = ids;
    }
    for (int index = 0; index < projects.size(); ++index) {
        const CatalogEntry &entry = projects.at(index);
        QWidget *row = makeRow(entry, theme);
        const QModelIndex at = m_rows->index(index, 0);
        // Measured before the row is in the list, which works because rowHeight() asks the
        // viewport for the width and not the row.
        const int height = rowHeight(row);
        m_rows->setData(at, QSize(0, height), Qt::SizeHintRole);
        // Laid out at once at the size the list gives it, so its name is cut (or not) for that width
        // from the start rather than at the list's next layout.
        if (const int width = m_list->viewport()->width(); width > 0) row->resize(width, height);
        // Announced by its name, with its folder where another project has the same name.
        QString spoken = ambiguous(entry, projects) ? displayName(entry) + QStringLiteral(", ") + folder(entry) : displayName(entry);
        // The warning colour on the row says nothing to a screen reader, so the state is put into
        // words: "Site, folder is missing".
        if (m_model.missingProjects().contains(entry.id)) spoken += QStringLiteral(", folder is missing");
        m_rows->setData(at, spoken, Qt::AccessibleTextRole);
        m_rows->setData(at, entry.container.url.path(), Qt::AccessibleDescriptionRole);
        row->setAccessibleName(spoken);
        // The list takes ownership of the row and deletes the one it replaces, so a pointer to an
        // earlier row must not be kept.
        m_list->setIndexWidget(at, row);
    }
    const auto &selected = m_model.selectedProjectID();
    // Done last, when the items that can carry the selection exist. No selected project is passed
    // on as an invalid value.
    m_list->setSelection(selected ? QVariant::fromValue(*selected) : QVariant());
}

void ProjectSidebar::refreshShared()
{
    while (QLayoutItem *item = m_sharedLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now to keep it from
            // showing beside the new ones.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // A window mirroring another computer offers that computer's shared projects only while it syncs.
    const bool mirrored = m_sync.remoteLink() && m_sync.remoteLink()->divertsActions();
    QList<SharedWorkspaceProject> offered = mirrored && !m_sync.enabled() ? QList<SharedWorkspaceProject>() : m_sync.availableProjects(m_model.projects());
    // The whole section goes when nothing is offered, its margins included.
    m_shared->setVisible(!offered.isEmpty());
    if (offered.isEmpty()) return;
    auto *heading = new QLabel(QStringLiteral("From the Sync Folder"), m_shared);
    heading->setFont(OvTheme::captionFont());
    paintText(heading, OvTheme::current().secondary());
    m_sharedLayout->addWidget(heading);
    // At most four are listed to keep the section short; with fewer, mid() returns what there is.
    for (const SharedWorkspaceProject &shared : offered.mid(0, 4)) {
        auto *button = new OvButton(shared.name, OvActionRole::quiet, false, m_shared);
        button->setSymbol(QStringLiteral("icloud.and.arrow.down"));
        button->setObjectName(QStringLiteral("shared-project-") + shared.id.toString(QUuid::WithoutBraces).toUpper());
        setPlainToolTip(button, QStringLiteral("Connect this project to its checkout on this computer"));
        // The click does not connect the project itself but opens the workspace settings.
        connect(button, &QAbstractButton::clicked, this, &ProjectSidebar::openWorkspaceSettings);
        m_sharedLayout->addWidget(button);
    }
}

void ProjectSidebar::refreshFoot()
{
    const OvTheme theme = OvTheme::current();
    QPalette line = m_separator->palette();
    // The separator is a plain widget that fills itself with its Window colour, so the palette is
    // what gives the line its colour.
    line.setColor(QPalette::Window, withOpacity(theme.border(), 0.65));
    m_separator->setPalette(line);
    // Without a chosen folder sync is off whatever the switch says (a window mirroring another computer
    // shows whether that computer syncs, switch and folder both).
    const bool mirrored = m_sync.remoteLink() && m_sync.remoteLink()->divertsActions();
    // With the switch on and no folder chosen, this is true only in a mirroring window; with the
    // switch off it is false everywhere.
    const bool on = m_sync.enabled() && (!m_sync.folder().isEmpty() || mirrored);
    m_syncButton->setText(on ? QStringLiteral("Sync Folder Workspace") : QStringLiteral("Workspace Sync Off"));
    // The crossed-out cloud stands for an issue and not for sync being off, which the text tells.
    m_syncButton->setSymbol(m_sync.issue() ? QStringLiteral("icloud.slash") : QStringLiteral("icloud"));
    setPlainToolTip(m_syncButton, m_sync.statusText());
}

void ProjectSidebar::openSettings()
{
    // A field being edited ends its editing before the settings appear.
    if (QWidget *focus = QApplication::focusWidget()) focus->clearFocus();
    m_navigation.setSettingsOpen(true);
}

void ProjectSidebar::openWorkspaceSettings()
{
    // The category is set first, so the settings already have the right one when they open.
    m_navigation.setSettingsCategory(SettingsCategory::workspace);
    openSettings();
}

// Null for a project not in the list. The pointer holds only until the next refreshRows(), which
// replaces the widget.
QWidget *ProjectSidebar::row(const QUuid &projectID) const
{
    const qsizetype index = m_listed.indexOf(projectID);
    return index < 0 ? nullptr : m_list->indexWidget(m_rows->index(int(index), 0));
}

std::optional<CatalogEntry> ProjectSidebar::entryAt(const QPoint &position) const
{
    const QModelIndex index = m_list->indexAt(position);
    if (!index.isValid()) return std::nullopt;
    // Goes by the stored id and not the row number, so a model that has changed since the last
    // refresh cannot yield the wrong project. If the id is gone, there is no entry.
    const QUuid id = index.data(ModelSelectionList::valueRole).toUuid();
    for (const CatalogEntry &entry : m_model.projects())
        if (entry.id == id) return entry;
    return std::nullopt;
}

// The caller deletes the menu after use. The actions hold copies of the entry and so do not depend
// on the list staying as it is.
QMenu *ProjectSidebar::contextMenu(const CatalogEntry &entry)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("project-context-menu"));
    menu->addAction(QStringLiteral("Claude Setup…"), this, [this, entry] { configureClaude(entry); });
    menu->addSeparator();
    const bool selected = m_model.selectedProjectID() == entry.id;
    // refreshProject() takes no id, so it is offered only on the row of the selected project.
    if (selected) menu->addAction(QStringLiteral("Refresh Project"), this, [this] { m_model.refreshProject(); });
    // A missing project can be removed without selecting it first; any other must be the selected
    // one.
    if (selected || m_model.missingProjects().contains(entry.id))
        menu->addAction(QStringLiteral("Remove from This Computer"), this, [this, entry] { removeProject(entry); });
    return menu;
}

void ProjectSidebar::configureClaude(const CatalogEntry &entry)
{
    // Closing comes before the new entry is stored: the old sheet's finished handler clears
    // m_configuringClaude and would otherwise wipe the new value.
    if (m_claudeSheet) m_claudeSheet->close();
    m_configuringClaude = entry;
    auto *sheet = new ClaudeSetupSheet(entry, m_model, m_terminals, m_terminals.claudeSetup(entry.id), this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_claudeSheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet may clear the entry; one that finishes after being replaced
        // leaves it alone.
        if (m_claudeSheet == sheet) m_configuringClaude.reset();
    });
    // open() returns at once, so the sheet lives on by itself and is deleted when closed.
    sheet->open();
}

void ProjectSidebar::removeProject(const CatalogEntry &entry)
{
    const int running = m_terminals.runningCount(entry.id);
    // With no running terminal there is nothing to stop, and the project is removed without
    // asking.
    if (running > 0) {
        QMessageBox alert(QMessageBox::NoIcon, QStringLiteral("Remove ") + displayName(entry) + QStringLiteral("?"), QString(),
                          QMessageBox::NoButton, window());
        alert.setObjectName(QStringLiteral("remove-project-alert"));
        applyDesignAlert(alert, OvAlertKind::caution, window());
        // A project's name is shown as written, never read as markup.
        alert.setTextFormat(Qt::PlainText);
        // Set after the plain text format. The constructor was given the question as window title
        // only, with an empty text.
        alert.setText(QStringLiteral("Remove ") + displayName(entry) + QStringLiteral("?"));
        alert.setInformativeText(removalDetail(running));
        alert.setWindowModality(Qt::ApplicationModal);
        QPushButton *confirm = alert.addButton(QStringLiteral("Stop Terminals and Remove"), QMessageBox::AcceptRole);
        confirm->setObjectName(QStringLiteral("remove-project-confirm"));
        QPushButton *cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        cancel->setObjectName(QStringLiteral("remove-project-cancel"));
        // Enter confirms and Escape cancels.
        alert.setDefaultButton(confirm);
        alert.setEscapeButton(cancel);
        alert.exec();
        // Whatever ends the alert other than the confirm button leaves the project and its
        // terminals untouched.
        if (alert.clickedButton() != confirm) return;
    }
    // The task starts at once and goes on although its result is dropped. It gets guarded pointers
    // and a copy of the id, nothing of the rail or the entry.
    forgetAndRemove(QPointer<AppTerminals>(&m_terminals), QPointer<OrvaneAppModel>(&m_model), entry.id);
}

} // namespace orvane
