/*
 * Shows the saved runs as a list, with the scope choice above it and the paging and jump buttons
 * below. The panel keeps no history of its own: clicks call the model, and the model's signals
 * come back to the refresh method for the part concerned. A change of history or scope rebuilds
 * the rows, while a change of selection only updates the existing ones. The footer remembers the
 * run its buttons stand for, and a jump selects that run before it moves the navigation to the
 * console or debugger.
 */
#include "Orvane/RunPanes/HistoryPanel.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/RunPanes/RunHistoryRow.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

// The project wording needs both the scope and a selected project; project scope with nothing
// selected still gives "Your runs stay here".
QString HistoryPanel::emptyTitle(HistoryScope scope, bool projectSelected)
{
    return scope == HistoryScope::project && projectSelected ? QStringLiteral("No runs of this project yet") : QStringLiteral("Your runs stay here");
}

HistoryPanel::HistoryPanel(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent)
    : QWidget(parent), m_model(model), m_navigation(navigation)
{
    setObjectName(QStringLiteral("history-panel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 8, 16, 8);
    headerRow->setSpacing(12);
    m_title = inspection_text::plainLabel(QStringLiteral("Saved runs"), OvTheme::headlineFont(), header);
    headerRow->addWidget(m_title);
    m_discovering = new OvWorkingMark(OvTheme::current(), header);
    m_discovering->setObjectName(QStringLiteral("history-discovering"));
    headerRow->addWidget(m_discovering);
    headerRow->addStretch(1);
    m_projectScope = new OvTabButton(QStringLiteral("This Project"), QStringLiteral("folder"), false, false, false, header);
    m_projectScope->setObjectName(QStringLiteral("history-scope-project"));
    m_allScope = new OvTabButton(QStringLiteral("All Projects"), QStringLiteral("square.stack"), false, false, false, header);
    m_allScope->setObjectName(QStringLiteral("history-scope-all"));
    m_refresh = new OvButton(QStringLiteral("Refresh"), OvActionRole::quiet, false, header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("history-refresh"));
    headerRow->addWidget(m_projectScope);
    headerRow->addWidget(m_allScope);
    headerRow->addWidget(m_refresh);
    column->addWidget(header);
    // The click changes only the model; the two scope tabs are marked when historyScopeChanged
    // leads back to refreshHeader.
    connect(m_projectScope, &QAbstractButton::clicked, this, [this] { m_model.setHistoryScope(HistoryScope::project); });
    connect(m_allScope, &QAbstractButton::clicked, this, [this] { m_model.setHistoryScope(HistoryScope::all); });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.discoverHistory(); });

    // The notice gets a box of its own so that hiding the box also removes the margins around it.
    auto *noticeBox = new QWidget(this);
    m_noticeSlot = new QVBoxLayout(noticeBox);
    m_noticeSlot->setContentsMargins(16, 0, 16, 8);
    column->addWidget(noticeBox);

    // The list with the empty state over it; the empty state lets clicks through.
    auto *stack = new QGridLayout;
    stack->setContentsMargins(0, 0, 0, 0);
    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("history-list"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, which matters here because there is no
    // horizontal scroll bar to reach anything wider.
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the rows' width the same whether the list is short or long.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // However small the drawer, three runs of one line each stay in view.
    const int oneLineRun = 12 + QFontMetrics(OvTheme::labelFont()).height() + 5 + QFontMetrics(OvTheme::captionFont()).height() + 12;
    m_list->setMinimumHeight(3 * oneLineRun);
    m_listContent = new QWidget(m_list);
    m_listLayout = new QVBoxLayout(m_listContent);
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(0);
    // This stretch stays the last item for good: it pushes the rows to the top, and rebuildRows
    // counts on it when clearing and inserting.
    m_listLayout->addStretch(1);
    m_list->setWidget(m_listContent);
    stack->addWidget(m_list, 0, 0);
    // The title is provisional; refreshHeader sets the fitting one before the constructor ends.
    m_empty = new OvEmptyState(QStringLiteral("clock"), emptyTitle(HistoryScope::project, false), QString::fromUtf8(emptyDetail), std::nullopt, {}, this);
    m_empty->setObjectName(QStringLiteral("history-empty"));
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shares the grid cell with the list and is added after it, so it lies on top.
    stack->addWidget(m_empty, 0, 0, Qt::AlignCenter);
    column->addLayout(stack, 1);

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 8, 16, 8);
    m_newer = new OvButton(QStringLiteral("Newer"), OvActionRole::quiet, false, footer);
    m_newer->setObjectName(QStringLiteral("history-newer"));
    m_older = new OvButton(QStringLiteral("Older"), OvActionRole::quiet, false, footer);
    m_older->setObjectName(QStringLiteral("history-older"));
    m_inspectStop = new OvButton(QStringLiteral("Inspect Stop"), OvActionRole::secondary, false, footer);
    m_inspectStop->setSymbol(QStringLiteral("scope"));
    m_inspectStop->setObjectName(QStringLiteral("history-inspect-stop"));
    m_viewConsole = new OvButton(QStringLiteral("View Console"), OvActionRole::secondary, false, footer);
    m_viewConsole->setSymbol(QStringLiteral("terminal"));
    m_viewConsole->setObjectName(QStringLiteral("history-view-console"));
    footerRow->addWidget(m_newer);
    footerRow->addWidget(m_older);
    footerRow->addStretch(1);
    footerRow->addWidget(m_inspectStop);
    footerRow->addWidget(m_viewConsole);
    column->addWidget(footer);
    connect(m_newer, &QAbstractButton::clicked, this, [this] { m_model.showNewerHistory(); });
    connect(m_older, &QAbstractButton::clicked, this, [this] { m_model.showOlderHistory(); });
    connect(m_inspectStop, &QAbstractButton::clicked, this, [this] { jump(DiagnosticsSection::debugger); });
    connect(m_viewConsole, &QAbstractButton::clicked, this, [this] { jump(DiagnosticsSection::console); });

    connect(&m_model, &OrvaneAppModel::historyChanged, this, &HistoryPanel::rebuildRows);
    connect(&m_model, &OrvaneAppModel::historyScopeChanged, this, [this] {
        refreshHeader();
        rebuildRows(); // the project column comes and goes
    });
    for (const auto signal : {&OrvaneAppModel::discoveringHistoryChanged, &OrvaneAppModel::selectedProjectIDChanged, &OrvaneAppModel::projectsChanged})
        connect(&m_model, signal, this, &HistoryPanel::refreshHeader);
    connect(&m_model, &OrvaneAppModel::historyIssueChanged, this, &HistoryPanel::refreshNotice);
    // Rows are kept and only marked anew, so selecting a run does not disturb the scroll position.
    connect(&m_model, &OrvaneAppModel::selectedSessionIDChanged, this, [this] {
        refreshSelection();
        refreshFooter();
    });
    // Each of these feeds one of the footer's enabled states: the paging buttons, or whether the
    // selected run has a stop to inspect.
    for (const auto signal : {&OrvaneAppModel::hasNewerHistoryChanged, &OrvaneAppModel::hasMoreHistoryChanged, &OrvaneAppModel::savedStopsChanged,
                              &OrvaneAppModel::activeStateChanged})
        connect(&m_model, signal, this, &HistoryPanel::refreshFooter);

    // Fetches the state at the start, since the signals only tell of later changes. The footer's
    // call also stores the run that jump() will use.
    refreshHeader();
    refreshNotice();
    rebuildRows();
    refreshFooter();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

void HistoryPanel::restyle()
{
    const OvTheme theme = OvTheme::current();
    inspection_text::setForeground(this, theme.text());
    m_list->viewport()->setAutoFillBackground(false);
    // QScrollArea turns this on when it is given its widget, so it is switched off again to let
    // the drawer's surface show through.
    m_listContent->setAutoFillBackground(false);
    m_discovering->setTheme(theme);
}

void HistoryPanel::refreshHeader()
{
    const HistoryScope scope = m_model.historyScope();
    const bool projectSelected = m_model.selectedProject().has_value();
    m_discovering->setVisible(m_model.discoveringHistory());
    m_projectScope->setSelected(scope == HistoryScope::project);
    // Without a project the tab cannot be clicked, yet it stays marked if project is still the
    // model's scope.
    m_projectScope->setEnabled(projectSelected);
    m_allScope->setSelected(scope == HistoryScope::all);
    // Set even while the runs cover for it, so the wording is already right when the list becomes
    // empty.
    m_empty->titleLabel()->setText(emptyTitle(scope, projectSelected));
}

void HistoryPanel::refreshNotice()
{
    // deleteLater waits for the event loop, so the old notice is hidden first; otherwise it would
    // share the box with its successor until then.
    if (m_notice) {
        m_notice->hide();
        m_notice->deleteLater();
        m_notice = nullptr;
    }
    const std::optional<QString> &issue = m_model.historyIssue();
    m_noticeSlot->parentWidget()->setVisible(issue.has_value());
    if (!issue) return;
    m_notice = new OvNotice(*issue, false, false, std::nullopt, {}, m_noticeSlot->parentWidget());
    m_notice->setObjectName(QStringLiteral("history-notice"));
    m_noticeSlot->addWidget(m_notice);
}

void HistoryPanel::rebuildRows()
{
    // Takes items from the front until only the closing stretch is left.
    while (m_listLayout->count() > 1) {
        QLayoutItem *item = m_listLayout->takeAt(0);
        // Deleting a layout item leaves its widget alone, so the widget is handed over first and
        // the item deleted after.
        inspection_text::discard(item->widget());
        delete item;
    }
    // The old row pointers must go together with the rows, since refreshSelection walks this list.
    m_rows.clear();
    const QList<ConsoleSessionSummary> &history = m_model.history();
    const bool showsProject = m_model.historyScope() == HistoryScope::all;
    const std::optional<QString> &selected = m_model.selectedSessionID();
    for (const ConsoleSessionSummary &session : history) {
        // The click handler outlives this loop and the history list may be replaced meanwhile, so
        // it holds its own copy of the id.
        const QString id = session.id;
        auto *row = new RunHistoryRow(m_model, session, selected == id, QStringLiteral("history"), showsProject, [this, id] {
            // Clicking the row that is already selected does not select the run a second time.
            if (m_model.selectedSessionID() != id) m_model.selectSession(id);
        }, m_listContent);
        // Inserts just before the stretch. For the first run the count is 1, so the row goes to 0;
        // the count is then 2 and the rule goes to 1, giving row, rule, stretch. Two runs make
        // five items.
        m_listLayout->insertWidget(m_listLayout->count() - 1, row);
        // The colour is passed as a function that reads the current theme when called, not as a
        // fixed value.
        m_listLayout->insertWidget(m_listLayout->count() - 1,
                                   new inspection_text::Rule([] { return withOpacity(OvTheme::current().border(), 0.4); }, 16, m_listContent));
        m_rows.push_back(row);
    }
    m_empty->setVisible(history.isEmpty());
}

// With no run selected the comparison fails for every row, so all of them are unmarked.
void HistoryPanel::refreshSelection()
{
    const std::optional<QString> &selected = m_model.selectedSessionID();
    for (RunHistoryRow *row : std::as_const(m_rows)) row->setSelected(selected == row->session().id);
}

void HistoryPanel::refreshFooter()
{
    m_newer->setEnabled(m_model.hasNewerHistory());
    m_older->setEnabled(m_model.hasMoreHistory());
    // Stored so that a jump goes to the run these buttons were shown for.
    m_footerRun = m_model.selectedSessionID();
    m_inspectStop->setVisible(m_footerRun.has_value());
    // Only a run with a stop to show: paused here now, or with a saved stop.
    const bool pausedHere = m_footerRun && m_model.activeSessionID() == m_footerRun && m_model.activeState() == AppRunState::paused;
    m_inspectStop->setEnabled(pausedHere || (m_footerRun && !m_model.savedStops().isEmpty()));
    m_viewConsole->setVisible(m_footerRun.has_value());
}

void HistoryPanel::jump(DiagnosticsSection section)
{
    if (!m_footerRun) return;
    // A copy, because selecting a run can bring refreshFooter back in, which assigns the member
    // anew.
    const QString run = *m_footerRun;
    if (m_model.selectedSessionID() != run) m_model.selectSession(run);
    m_navigation.setPendingAttentionID(std::nullopt);
    // Comes last: the run is selected by now, so the pane being opened finds it, and leaving the
    // history section makes the drawer retire this panel.
    m_navigation.showDiagnostics(section);
}

} // namespace orvane
