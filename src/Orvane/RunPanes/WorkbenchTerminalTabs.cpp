/*
 * Shows the selected project's terminals as a scrolling row of tabs, and keeps that row in step
 * with the model, the navigation and the terminals object. A change to the project or the tab list
 * goes through rebuild, which replaces the tab widgets when the list differs; changes of state,
 * bell or section only refresh marks on the existing ones. Clicking a tab sets the navigation,
 * whose change signal then comes back to mark and scroll to the tab, so selection is not stored
 * here. Scrolling is queued until layout has run, and tabs cut by the row's edge are then hidden.
 * Closing runs as a task owned by the terminals object, which picks the next section once the
 * close has finished.
 */
#include "Orvane/RunPanes/WorkbenchTerminalTabs.h"

#include "Orvane/Components/OvAlert.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Terminals/NewTerminalMenu.h"
#include "Orvane/Terminals/RenameTerminal.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace orvane {

namespace {

// Draws the symbol at the application's pixel ratio so it stays sharp on dense screens, falling
// back to 1 without an application object. The theme's text colour is read at the call and baked
// into the pixmap.
QIcon terminalTabsIcon(const QString &symbol)
{
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    return QIcon(QPixmap::fromImage(OvSymbol::image(symbol, 14, OvTheme::current().text(), ratio)));
}

// A tab with its close button; the item carries the tooltip and the context menu.
class TerminalTabItem final : public QWidget {
public:
    // The callback is called without a check, and an empty std::function would throw, so pass a
    // callable one.
    TerminalTabItem(std::function<void(const QPoint &)> onMenu, QWidget *parent) : QWidget(parent), m_onMenu(std::move(onMenu)) {}

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        m_onMenu(event->globalPos());
        // An accepted event stops here instead of travelling on to the parent widgets.
        event->accept();
    }

private:
    std::function<void(const QPoint &)> m_onMenu;
};

} // namespace

// The terminals pointer may be null: the new-terminal control and the terminal signals are then
// left out, and rebuild shows an empty row. The model and navigation are used by later signals and
// clicks, so they have to outlive this widget.
WorkbenchTerminalTabs::WorkbenchTerminalTabs(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals *terminals,
                                             QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_terminals(terminals)
{
    setObjectName(QStringLiteral("workbench-terminal-tabs"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_row = new QScrollArea(this);
    m_row->setObjectName(QStringLiteral("terminal-tab-row"));
    m_row->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_row->setFrameShape(QFrame::NoFrame);
    // Lets the strip fill a viewport wider than its tabs; the stretch below takes the spare room,
    // which keeps the tabs at the left.
    m_row->setWidgetResizable(true);
    m_row->setFixedHeight(rowHeight);
    m_row->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget(m_row);
    m_strip->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(4);
    // Added before there are tabs. Rebuild inserts at positions counted from 0, so the stretch
    // stays last.
    m_stripLayout->addStretch(1);
    m_row->setWidget(m_strip);
    m_strip->installEventFilter(this);
    m_row->viewport()->installEventFilter(this);
    // Scrolling by any means changes which tabs are cut, so the hidden set is worked out again on
    // each move.
    connect(m_row->horizontalScrollBar(), &QScrollBar::valueChanged, this, &WorkbenchTerminalTabs::hideCutItems);
    layout->addWidget(m_row, 1);

    m_allButton = new QToolButton(this);
    m_allButton->setObjectName(QStringLiteral("all-project-terminals"));
    m_allButton->setAccessibleName(QStringLiteral("All project terminals"));
    m_allButton->setAutoRaise(true);
    m_allButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_allButton->setIcon(terminalTabsIcon(QStringLiteral("chevron.down")));
    m_allButton->setFocusPolicy(Qt::TabFocus);
    connect(m_allButton, &QToolButton::clicked, this, &WorkbenchTerminalTabs::showAllTerminalsMenu);
    layout->addWidget(m_allButton);
    if (m_terminals) {
        m_newTerminal = new NewTerminalMenu(m_model, m_navigation, *m_terminals, this);
        layout->addWidget(m_newTerminal);
    }

    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, &WorkbenchTerminalTabs::rebuild);
    connect(&m_navigation, &WorkspaceNavigation::sectionChanged, this, [this] {
        refreshMarks();
        followSection();
    });
    if (m_terminals) {
        connect(m_terminals, &AppTerminals::tabsChanged, this, &WorkbenchTerminalTabs::rebuild);
        // The braced list deduces a single type, so a signal added here needs the same signature
        // as the others.
        for (auto signal : {&AppTerminals::statesChanged, &AppTerminals::bellsChanged, &AppTerminals::blockedChanged,
                            &AppTerminals::workingChanged, &AppTerminals::viewedTabChanged})
            connect(m_terminals, signal, this, &WorkbenchTerminalTabs::refreshMarks);
    }
    // Also settles the visibility and minimum width when there are no tabs, as those steps run
    // even if the list has not changed.
    rebuild();
}

WorkbenchTerminalTabs::~WorkbenchTerminalTabs() = default;

QString WorkbenchTerminalTabs::tooltip(const ProjectTerminal &tab, const TerminalTabState &state, bool working, bool attention)
{
    QString text = tab.title + QStringLiteral(" · ") + state.label();
    if (working) text += QStringLiteral(" · Working");
    if (attention) text += QStringLiteral(" · Needs attention");
    text += QLatin1Char('\n');
    text += tab.directory.isLocalFile() ? tab.directory.toLocalFile() : tab.directory.path();
    return text;
}

// Attention wins the symbol, but the text keeps both facts: "api" that is working and needs
// attention gives "api · Working · Needs attention" with the bell, while "api" with neither gives
// the bare title and no symbol.
WorkbenchTerminalTabs::MenuLabel WorkbenchTerminalTabs::menuLabel(const QString &title, bool working, bool attention)
{
    if (attention)
        return {title + QStringLiteral(" · ") + (working ? QStringLiteral("Working · ") : QString()) + QStringLiteral("Needs attention"),
                QStringLiteral("bell.fill")};
    if (working) return {title + QStringLiteral(" · Working"), QStringLiteral("circle.dotted")};
    return {title, QString()};
}

// Nothing is returned when the closed tab was not the section on view, which tells the caller to
// leave the navigation alone. Otherwise the project's selected terminal is next, or the console if
// it has none.
std::optional<WorkbenchSelection> WorkbenchTerminalTabs::selectionAfterClose(const WorkbenchSelection &current, const QUuid &closed,
                                                                             const std::optional<QUuid> &selectedOfProject)
{
    if (current != WorkbenchSelection::terminal(closed)) return std::nullopt;
    if (selectedOfProject) return WorkbenchSelection::terminal(*selectedOfProject);
    return WorkbenchSelection::console();
}

QList<ProjectTerminal> WorkbenchTerminalTabs::shownTabs() const { return m_shown; }

std::optional<ProjectTerminal> WorkbenchTerminalTabs::tab(const QUuid &tabID) const
{
    for (const ProjectTerminal &candidate : m_shown)
        if (candidate.id == tabID) return candidate;
    return std::nullopt;
}

// An id that is not shown gives a default item, so callers of these three lookups must expect
// null.
OvTabButton *WorkbenchTerminalTabs::tabButton(const QUuid &tabID) const { return m_items.value(tabID).button; }
OvButton *WorkbenchTerminalTabs::closeButton(const QUuid &tabID) const { return m_items.value(tabID).close; }
QWidget *WorkbenchTerminalTabs::tabItem(const QUuid &tabID) const { return m_items.value(tabID).item; }

// Rows follow the order of m_shown, because showAllTerminalsMenu pairs the two by index.
QList<WorkbenchTerminalTabs::MenuLabel> WorkbenchTerminalTabs::allTerminalsMenu() const
{
    QList<MenuLabel> rows;
    if (!m_terminals) return rows;
    for (const ProjectTerminal &candidate : m_shown)
        rows.push_back(menuLabel(candidate.title, m_terminals->isWorking(candidate.id), m_terminals->needsAttention(candidate.id)));
    return rows;
}

// Brings the row in line with the selected project's tabs. An equal list keeps its widgets, while
// any difference replaces them all; the steps after that run either way.
void WorkbenchTerminalTabs::rebuild()
{
    const QList<ProjectTerminal> tabs = m_terminals ? m_terminals->tabs(m_model.selectedProjectID()) : QList<ProjectTerminal>{};
    if (tabs != m_shown) {
        // Deleting the item also deletes its tab and close button, which are its children. The map
        // is cleared straight after, so no lookup can return a dead pointer.
        for (const Item &item : std::as_const(m_items)) delete item.item;
        m_items.clear();
        m_shown = tabs;
        int position = 0;
        for (const ProjectTerminal &terminal : m_shown) {
            const QUuid id = terminal.id;
            // Handlers hold the id rather than a widget or list entry, so they stay valid when a
            // later rebuild replaces both.
            auto *item = new TerminalTabItem([this, id](const QPoint &global) { showContextMenu(id, global); }, m_strip);
            item->setObjectName(QStringLiteral("terminal-item-") + id.toString(QUuid::WithoutBraces).toUpper());
            auto *itemLayout = new QHBoxLayout(item);
            itemLayout->setContentsMargins(0, 0, 0, 0);
            itemLayout->setSpacing(0);
            // The item is exactly its tab and close button, so no room ever opens between the two.
            itemLayout->setSizeConstraint(QLayout::SetFixedSize);
            QSizePolicy policy = item->sizePolicy();
            // hideCutItems hides items in place. Without the retained size the layout would close
            // the gap, moving the other tabs and changing which are cut.
            policy.setRetainSizeWhenHidden(true);
            item->setSizePolicy(policy);
            auto *button = new OvTabButton(terminal.title, QStringLiteral("terminal"), false, false, false, item);
            button->setObjectName(QStringLiteral("terminal-tab-") + id.toString(QUuid::WithoutBraces).toUpper());
            button->setMaximumWidth(widestTab);
            connect(button, &QAbstractButton::clicked, this, [this, id] { m_navigation.showTerminal(id); });
            itemLayout->addWidget(button);
            auto *close = new OvButton(QString(), OvActionRole::quiet, true, item);
            close->setSymbol(QStringLiteral("xmark"));
            close->setObjectName(QStringLiteral("close-terminal-") + id.toString(QUuid::WithoutBraces).toUpper());
            setPlainToolTip(close, QStringLiteral("Close ") + terminal.title);
            close->setAccessibleName(QStringLiteral("Close ") + terminal.title);
            connect(close, &QAbstractButton::clicked, this, [this, id] { closeTab(id); });
            itemLayout->addWidget(close);
            m_stripLayout->insertWidget(position++, item);
            m_items.insert(id, Item{item, button, close});
        }
    }
    m_allButton->setVisible(m_shown.size() >= 3);
    m_row->setMinimumWidth(m_shown.isEmpty() ? 0 : narrowestRow);
    m_row->setVisible(!m_shown.isEmpty());
    refreshMarks();
    // The size hints depend on the tabs and on the menu button's visibility, so the parent layout
    // has to ask for them again.
    updateGeometry();
    followSection();
}

// Updates the existing widgets in place, so frequent state signals cost no rebuild and do not
// disturb the scroll position.
void WorkbenchTerminalTabs::refreshMarks()
{
    for (const ProjectTerminal &terminal : std::as_const(m_shown)) {
        const Item item = m_items.value(terminal.id);
        if (!item.button) continue;
        const bool working = m_terminals && m_terminals->isWorking(terminal.id);
        const bool attention = m_terminals && m_terminals->needsAttention(terminal.id);
        item.button->setSelected(m_navigation.section() == WorkbenchSelection::terminal(terminal.id));
        item.button->setWorking(working);
        item.button->setAttention(attention);
        const TerminalTabState state = m_terminals ? m_terminals->state(terminal.id) : TerminalTabState::stopped();
        setPlainToolTip(item.item, tooltip(terminal, state, working, attention));
    }
}

void WorkbenchTerminalTabs::followSection()
{
    // Queued: a tab just added has no place in the strip yet. The strip's next resize scrolls again.
    QMetaObject::invokeMethod(this, &WorkbenchTerminalTabs::showSelected, Qt::QueuedConnection);
}

// A section that is no terminal, or a terminal outside this row, finds no item and scrolls
// nothing.
void WorkbenchTerminalTabs::showSelected()
{
    const WorkbenchSelection &section = m_navigation.section();
    if (section.kind() == WorkbenchSelection::Kind::terminal)
        if (QWidget *item = tabItem(section.terminalID().value_or(QUuid()))) m_row->ensureWidgetVisible(item, 0, 0);
    // Called directly because the scroll bar sends no signal when its value did not change,
    // although the tabs or the row's width may have.
    hideCutItems();
}

void WorkbenchTerminalTabs::hideCutItems()
{
    // A tab the row's edge cuts is left out whole (its place kept), so no close button ever shows
    // without its tab; the selected tab shows even when the row is narrower than it.
    const int left = m_row->horizontalScrollBar()->value();
    const int right = left + m_row->viewport()->width();
    const std::optional<QUuid> selected = m_navigation.section().terminalID();
    for (auto item = m_items.cbegin(); item != m_items.cend(); ++item) {
        const QRect place = item->item->geometry();
        // QRect::right() is the last pixel inside, hence the strict comparison. With the row
        // scrolled to 50 and 200 wide, right is 250: a tab at 50 that is 200 wide ends at 249 and
        // is whole, while one pixel more makes it cut.
        const bool whole = place.left() >= left && place.right() < right;
        // Outside a terminal section the selected id is empty and equals no key, so each cut tab
        // is hidden.
        item->item->setVisible(whole || item.key() == selected);
    }
}

bool WorkbenchTerminalTabs::eventFilter(QObject *watched, QEvent *event)
{
    // The strip grows once a new tab is laid out, and the row narrows with the window.
    if (event->type() == QEvent::Resize && (watched == m_strip || watched == m_row->viewport())) followSection();
    // The resize is only observed; passing on the base class's answer lets the watched widget
    // handle it as usual.
    return QWidget::eventFilter(watched, event);
}

// The rows are a snapshot taken at opening. Since popup returns at once, the menu lives on the
// heap and deletes itself on closing.
void WorkbenchTerminalTabs::showAllTerminalsMenu()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("all-project-terminals-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<MenuLabel> rows = allTerminalsMenu();
    for (qsizetype i = 0; i < rows.size() && i < m_shown.size(); ++i) {
        const QUuid id = m_shown.at(i).id;
        QAction *action = menu->addAction(rows.at(i).text);
        if (!rows.at(i).symbol.isEmpty()) action->setIcon(terminalTabsIcon(rows.at(i).symbol));
        connect(action, &QAction::triggered, this, [this, id] { m_navigation.showTerminal(id); });
    }
    menu->popup(m_allButton->mapToGlobal(QPoint(0, m_allButton->height())));
}

void WorkbenchTerminalTabs::showContextMenu(const QUuid &tabID, const QPoint &global)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("terminal-tab-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Queued, so the alerts open once the menu has gone.
    connect(menu->addAction(QStringLiteral("Rename…")), &QAction::triggered, this,
            [this, tabID] { QMetaObject::invokeMethod(this, [this, tabID] { renameTab(tabID); }, Qt::QueuedConnection); });
    connect(menu->addAction(QStringLiteral("Close")), &QAction::triggered, this,
            [this, tabID] { QMetaObject::invokeMethod(this, [this, tabID] { closeTab(tabID); }, Qt::QueuedConnection); });
    menu->popup(global);
}

void WorkbenchTerminalTabs::renameTab(const QUuid &tabID)
{
    // Looked up again by id, since the tab may have left the row while the menu was open.
    const std::optional<ProjectTerminal> terminal = tab(tabID);
    if (!terminal || !m_terminals) return;
    renameTerminal(*terminal, *m_terminals);
}

// Asks first when the shown terminal is live, then closes it in a task. A tab no longer in the row
// is closed without a question and without a project to find a successor in.
void WorkbenchTerminalTabs::closeTab(const QUuid &tabID)
{
    if (!m_terminals) return;
    const std::optional<ProjectTerminal> terminal = tab(tabID);
    if (terminal && m_terminals->state(terminal->id).isLive()) {
        QMessageBox alert(QMessageBox::Warning, QString(), QStringLiteral("Close ") + terminal->title + QLatin1Char('?'), QMessageBox::NoButton,
                          window());
        alert.setObjectName(QStringLiteral("close-terminal-alert"));
        applyDesignAlert(alert, OvAlertKind::caution, window());
        // The title is part of the text, and the default format would render one that looks like
        // markup.
        alert.setTextFormat(Qt::PlainText);
        alert.setInformativeText(QString::fromLatin1(liveCloseNote));
        QPushButton *stop = alert.addButton(QStringLiteral("Stop and Close"), QMessageBox::AcceptRole);
        alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        alert.setDefaultButton(stop);
        alert.setWindowModality(Qt::ApplicationModal);
        // Other events are handled while this waits, and a rebuild may replace m_shown; the
        // terminal used below is a copy, so it stays readable.
        alert.exec();
        // Compares with the one button that confirms, so Cancel, Escape and closing the window all
        // leave the terminal running.
        if (alert.clickedButton() != static_cast<QAbstractButton *>(stop)) return;
    }
    // Taken before the close, as the tab may be gone from the list afterwards.
    const std::optional<QUuid> projectID = terminal ? std::optional<QUuid>(terminal->projectID) : std::nullopt;
    // The task belongs to the terminals model and acts on the navigation afterwards, so it outlives this strip.
    QPointer<AppTerminals> terminals = m_terminals;
    QPointer<WorkspaceNavigation> navigation = &m_navigation;
    m_terminals->launchOwnedTask([terminals, navigation, tabID, projectID](platform::Cancellation) -> platform::ModelTask<> {
        co_await terminals->close(tabID);
        // Either object can be destroyed while the close is awaited, and its QPointer then reads
        // null.
        if (!terminals || !navigation) co_return;
        std::optional<QUuid> selected;
        if (projectID && terminals->selected().contains(*projectID)) selected = terminals->selected().value(*projectID);
        // Reads the section as it is now, not as it was at the click: if the user went elsewhere
        // during the close, they stay there.
        if (const auto next = selectionAfterClose(navigation->section(), tabID, selected)) navigation->setSection(*next);
    });
}

// Each 2 matches the layout's spacing. Tabs of 300, a menu button of 20 and a new-terminal control
// of 30 give 300 + 22 + 32 = 354. isVisibleTo is used because isVisible would be false until the
// window itself is shown.
QSize WorkbenchTerminalTabs::sizeHint() const
{
    int width = m_shown.isEmpty() ? 0 : m_strip->sizeHint().width();
    if (m_allButton->isVisibleTo(this)) width += 2 + m_allButton->sizeHint().width();
    if (m_newTerminal) width += 2 + m_newTerminal->width();
    return {width, rowHeight};
}

QSize WorkbenchTerminalTabs::minimumSizeHint() const
{
    // Tabs scroll, so the row may shrink to a fixed width however many there are.
    int width = m_shown.isEmpty() ? 0 : narrowestRow;
    if (m_allButton->isVisibleTo(this)) width += 2 + m_allButton->sizeHint().width();
    return {width, rowHeight};
}

} // namespace orvane
