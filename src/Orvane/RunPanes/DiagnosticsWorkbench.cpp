/*
 * Builds the drawer once, then keeps it in step with the navigation and the models through small
 * refresh methods. A click on a tab or menu row only moves the navigation; its sectionChanged
 * signal comes back here to mark the tab, update the run line and swap the pane. The swap goes
 * through a PaneKey: refreshPane works out the key for the selection and replaces the pane only
 * when it differs from the one shown, and makePane turns a key into a widget. Whatever changes the
 * widths in the strip ends in fitPanelTabs, which picks the row of tabs or the menu.
 */
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/GitPane/GitPane.h"
#include "Orvane/ProjectDetails/ProjectPane.h"
#include "Orvane/SentryPane/SentryPane.h"
#include "Orvane/Notes/ProjectContentPane.h"
#include "Orvane/RunPanes/ConsolePane.h"
#include "Orvane/RunPanes/DebuggerPane.h"
#include "Orvane/RunPanes/HistoryPanel.h"
#include "Orvane/RunPanes/RunArtifactActions.h"
#include "Orvane/RunPanes/WorkbenchTerminalTabs.h"
#include "Orvane/Terminals/AgentTerminalView.h"
#include "Orvane/Terminals/TerminalPane.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// A plain child widget paints its Window colour only with autoFillBackground on, so both are set.
// The palette starts as a copy of the widget's own, which leaves its other colours alone.
void workbenchFill(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// Stands in for a pane of a part of the application this build does not have yet.
QWidget *workbenchPlaceholder(const QString &objectName, const QString &symbol, const QString &title, QWidget *parent)
{
    auto *pane = new OvEmptyState(symbol, title, QString(), std::nullopt, {}, parent);
    pane->setObjectName(objectName);
    return pane;
}

// The overflow menu's button: the current tab as a selected tab (its symbol and title on the accent
// plate) with a chevron, so it reads as the strip it stands for and as something to click.
class PanelMenuButton final : public QToolButton {
public:
    explicit PanelMenuButton(QWidget *parent) : QToolButton(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; the hover tint in
        // paintEvent depends on it.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        followAppearance(this);
    }

    // A repaint is enough: the symbol's side comes from the label font, so another symbol never
    // changes the width.
    void setSymbol(const QString &symbol)
    {
        m_symbol = symbol;
        update();
    }

    // Adds up the same steps that paintEvent walks, so the two must change together. With a symbol
    // 14 wide and a title 50 wide: 13 + 14 + 6 + 50 + 6 + 10 + 13 = 112. The text is measured in
    // the theme's label font, which is also what gets painted, not in the font set on the button.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(OvTheme::labelFont());
        return QSize(padding + symbolSide() + spacing + metrics.horizontalAdvance(text()) + spacing + chevron + padding, OvTabButton::tabHeight);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse() && isEnabled();
        fillRounded(painter, rect(), 7, OvTabButton::plate(theme, true));
        // Pressed wins over hovered, with twice the tint: 0.12 against 0.06.
        if (hovered || isDown()) fillRounded(painter, rect(), 7, withOpacity(theme.accent(), isDown() ? 0.12 : 0.06));
        qreal x = padding;
        const int side = symbolSide();
        OvSymbol::paint(painter, m_symbol, QRectF(x, (height() - side) / 2.0, side, side), theme.accent());
        x += side + spacing;
        painter.setFont(OvTheme::labelFont());
        painter.setPen(theme.accent());
        const int title = QFontMetrics(OvTheme::labelFont()).horizontalAdvance(text());
        // The rectangle is one pixel wider than the measured title, as slack for rounding; x below
        // moves on by the measured width alone.
        painter.drawText(QRectF(x, 0, title + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
        x += title + spacing;
        OvSymbol::paint(painter, QStringLiteral("chevron.down"), QRectF(x, (height() - chevron) / 2.0, chevron, chevron), theme.accent());
        // Needs both the focus and the flag that the two focus handlers keep from the focus
        // reason, so holding the focus does not by itself draw the ring.
        if (hasFocus() && m_keyboardFocus.active) strokeRounded(painter, rect(), 7, theme.accent(), 2);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        m_keyboardFocus.focusIn(event->reason());
        QToolButton::focusInEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        m_keyboardFocus.focusOut(event->reason());
        QToolButton::focusOutEvent(event);
    }

private:
    static constexpr int padding = 13;
    static constexpr int spacing = 6;
    static constexpr int chevron = 10;
    static int symbolSide() { return OvSymbol::sideFor(OvTheme::labelFont().pixelSize()); }

    QString m_symbol;
    KeyboardFocus m_keyboardFocus;
};

} // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order is the strip's order and also pairs each entry with its button by index. Each
// identifier has the form kind plus "-tab", which makePane uses to find the symbol and title for a
// placeholder.
const QList<DiagnosticsWorkbench::PanelTab> &DiagnosticsWorkbench::panelTabs()
{
    static const QList<PanelTab> tabs{
        {QStringLiteral("Project"), QStringLiteral("square.stack.3d.up"), QStringLiteral("project-tab"), WorkbenchSelection::project()},
        {QStringLiteral("Console"), QStringLiteral("terminal"), QStringLiteral("console-tab"), WorkbenchSelection::console()},
        {QStringLiteral("Debugger"), QStringLiteral("scope"), QStringLiteral("debugger-tab"), WorkbenchSelection::debugger()},
        {QStringLiteral("History"), QStringLiteral("clock.arrow.circlepath"), QStringLiteral("history-tab"), WorkbenchSelection::history()},
        {QStringLiteral("Notes"), QStringLiteral("note.text"), QStringLiteral("notes-tab"), WorkbenchSelection::content(ProjectContentSection::notes)},
        {QStringLiteral("Tasks"), QStringLiteral("checklist"), QStringLiteral("tasks-tab"), WorkbenchSelection::content(ProjectContentSection::tasks)},
        {QStringLiteral("Crashes"), QStringLiteral("ladybug"), QStringLiteral("crashes-tab"), WorkbenchSelection::crashes()},
        {QStringLiteral("Git"), QStringLiteral("arrow.triangle.branch"), QStringLiteral("git-tab"), WorkbenchSelection::git()},
    };
    return tabs;
}

// Terminals are answered first because no entry of panelTabs() stands for one. A selection that
// equals no entry falls back to its own title.
QString DiagnosticsWorkbench::selectionTitle(const WorkbenchSelection &section)
{
    if (section.isTerminal()) return QStringLiteral("Panels");
    for (const PanelTab &tab : panelTabs())
        if (tab.selection == section) return tab.title;
    return section.title();
}

// Depends on its arguments alone, and the order of the tests is the priority: paused and live
// together give "Live stop", live alone "Active run", neither "Captured". No badge means that
// refreshRunLine hides the whole run line, its actions included.
std::optional<DiagnosticsWorkbench::RunBadge> DiagnosticsWorkbench::runBadge(const WorkbenchSelection &section, bool runSelected,
                                                                               bool paused, bool live)
{
    if (section != WorkbenchSelection::console() && section != WorkbenchSelection::debugger()) return std::nullopt;
    if (!runSelected) return std::nullopt;
    if (paused) return RunBadge{QStringLiteral("Live stop"), OvStatusBadge::Kind::active};
    if (live) return RunBadge{QStringLiteral("Active run"), OvStatusBadge::Kind::neutral};
    return RunBadge{QStringLiteral("Captured"), OvStatusBadge::Kind::neutral};
}

// Whatever goes into the key forces a new pane when it changes. Console, debugger and history
// carry no identity, so they survive a change of project; notes, tasks, Git, crashes and project
// carry the project's id and are made again for each one. A terminal carries its own id, and its
// kind tells whether the terminal exists, so one that appears or goes away also swaps the pane.
DiagnosticsWorkbench::PaneKey DiagnosticsWorkbench::paneKey(const WorkbenchSelection &section, const std::optional<QUuid> &projectID,
                                                             bool terminalExists)
{
    const QString project = projectID ? projectID->toString(QUuid::WithoutBraces).toUpper() : QStringLiteral("none");
    switch (section.kind()) {
    case WorkbenchSelection::Kind::diagnostic:
        switch (*section.diagnosticsSection()) {
        case DiagnosticsSection::console: return {QStringLiteral("console"), {}};
        case DiagnosticsSection::debugger: return {QStringLiteral("debugger"), {}};
        case DiagnosticsSection::history: return {QStringLiteral("history"), {}};
        }
        // A section that none of the cases names ends at the empty key below.
        break;
    case WorkbenchSelection::Kind::content: {
        const bool tasks = section.contentSection() == ProjectContentSection::tasks;
        // Notes and tasks share one kind, so the suffix is what tells them apart. Without a
        // project the two keys end in "noneNotes" and "noneTasks"; makePane reads the suffix back.
        return {QStringLiteral("content"), project + (tasks ? QStringLiteral("Tasks") : QStringLiteral("Notes"))};
    }
    case WorkbenchSelection::Kind::terminal:
        // The id is written in upper case without braces, and makePane has to write it the same
        // way to find the terminal again.
        return {terminalExists ? QStringLiteral("terminal") : QStringLiteral("terminal-missing"),
                section.terminalID()->toString(QUuid::WithoutBraces).toUpper()};
    case WorkbenchSelection::Kind::git: return {QStringLiteral("git"), project};
    case WorkbenchSelection::Kind::crashes: return {QStringLiteral("crashes"), project};
    case WorkbenchSelection::Kind::project: return {QStringLiteral("project"), project};
    }
    return {};
}

DiagnosticsWorkbench::DiagnosticsWorkbench(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppTerminals *terminals, QWidget *parent,
                                           AppGit *git, AppProjectDetails *details, AppProjectContent *content,
                                           AppSentry *sentry)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_projectContent(content), m_terminals(terminals), m_git(git),
      m_sentry(sentry), m_details(details)
{
    setObjectName(QStringLiteral("diagnostics-workbench"));
    // Comes first: the handlers connected below and the refresh calls at the end use the widgets
    // it makes.
    build();
    connect(&m_navigation, &WorkspaceNavigation::sectionChanged, this, [this] {
        refreshPanelTabs();
        refreshRunLine();
        refreshPane();
    });
    // The project is part of several pane keys, and the terminal tabs beside the panel tabs belong
    // to it, so both the pane and the fit are worked out again.
    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, [this] {
        refreshPane();
        fitPanelTabs();
    });
    // These are the inputs of the badge besides the section: which run is selected, whether it is
    // paused and whether it is live.
    for (auto signal : {&OrvaneAppModel::selectedSessionIDChanged, &OrvaneAppModel::activeStateChanged, &OrvaneAppModel::activeSessionIDChanged,
                        &OrvaneAppModel::runStatusesChanged, &OrvaneAppModel::runStopChanged})
        connect(&m_model, signal, this, &DiagnosticsWorkbench::refreshRunLine);
    if (m_terminals) {
        connect(m_terminals, &AppTerminals::issueChanged, this, &DiagnosticsWorkbench::refreshNotice);
        // The selected terminal may just have appeared or gone, which turns its key from
        // "terminal-missing" to "terminal" or back; the width left for the panel tabs may have
        // changed too.
        connect(m_terminals, &AppTerminals::tabsChanged, this, [this] {
            refreshPane();
            fitPanelTabs();
        });
    }
    restyle();
    followAppearance(this, [this] { restyle(); });
    // The signals report later changes only, so the state at the start is fetched here once.
    refreshPanelTabs();
    refreshRunLine();
    refreshNotice();
    refreshPane();
}

DiagnosticsWorkbench::~DiagnosticsWorkbench() = default;

// Makes each widget a single time; the refresh methods later change only texts, states and
// visibility, and the pane. The order of the addWidget calls is the order on screen, and the Qt
// parents own everything made here.
void DiagnosticsWorkbench::build()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("inspector-tabs"));
    auto *strip = new QHBoxLayout(m_strip);
    strip->setContentsMargins(16, 4, 16, 8);
    // The strip never holds the window wide: when the tabs do not fit they become a menu.
    m_strip->setMinimumWidth(1);
    strip->setSpacing(4);

    m_panelRow = new QWidget(m_strip);
    m_panelRow->setObjectName(QStringLiteral("panel-tabs"));
    auto *row = new QHBoxLayout(m_panelRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (const PanelTab &tab : panelTabs()) {
        auto *button = new OvTabButton(tab.title, tab.symbol, false, false, false, m_panelRow);
        button->setObjectName(tab.identifier);
        const WorkbenchSelection selection = tab.selection;
        connect(button, &QAbstractButton::clicked, this, [this, selection] { choosePanel(selection, false); });
        row->addWidget(button);
        // Kept in the order of panelTabs(), because refreshPanelTabs pairs buttons and entries by
        // index.
        m_panelButtons.push_back(button);
    }
    strip->addWidget(m_panelRow);

    m_overflow = new PanelMenuButton(m_strip);
    m_overflow->setObjectName(QStringLiteral("panel-tabs-overflow"));
    m_overflow->setAccessibleName(QStringLiteral("Select panel tab"));
    m_overflow->setFont(OvTheme::systemFont(13, QFont::Medium));
    m_overflow->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_overflow, &QToolButton::clicked, this, &DiagnosticsWorkbench::showOverflowMenu);
    // The row and this button stand for the same choice, so one of them is hidden; fitPanelTabs
    // swaps them.
    m_overflow->hide();
    strip->addWidget(m_overflow);

    m_terminalTabs = new WorkbenchTerminalTabs(m_model, m_navigation, m_terminals, m_strip);
    // The only stretching item in the strip, so the terminal tabs take the spare width and the run
    // line and close button stay at the right edge.
    strip->addWidget(m_terminalTabs, 1);

    m_runLine = new QWidget(m_strip);
    m_runLine->setObjectName(QStringLiteral("run-line"));
    auto *runLine = new QHBoxLayout(m_runLine);
    runLine->setContentsMargins(0, 0, 0, 0);
    runLine->setSpacing(8);
    m_runBadge = new OvStatusBadge(QString(), OvStatusBadge::Kind::neutral, m_runLine);
    m_runBadge->setObjectName(QStringLiteral("run-line-badge"));
    runLine->addWidget(m_runBadge);
    // Starts without a run; refreshRunLine hands over the session id before it shows the line.
    m_runActions = new RunArtifactActions(m_model, QString(), false, QStringLiteral("copy-log-path"), m_runLine);
    runLine->addWidget(m_runActions);
    strip->addWidget(m_runLine);

    m_close = new OvButton(QString(), OvActionRole::quiet, true, m_strip);
    m_close->setSymbol(QStringLiteral("xmark"));
    m_close->setObjectName(QStringLiteral("close-diagnostics-button"));
    m_close->setAccessibleName(QStringLiteral("Close diagnostics"));
    setPlainToolTip(m_close, QStringLiteral("Close diagnostics · Ctrl+Shift+Y"));
    // Only the navigation is told; the drawer does not hide itself.
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_navigation.setDiagnosticsOpen(false); });
    strip->addWidget(m_close);
    layout->addWidget(m_strip);

    m_divider = new QWidget(this);
    m_divider->setFixedHeight(1);
    layout->addWidget(m_divider);

    m_noticeHolder = new QWidget(this);
    auto *notice = new QVBoxLayout(m_noticeHolder);
    notice->setContentsMargins(16, 8, 16, 8);
    // A hidden widget takes no room in the layout, so the holder's margins leave no gap while
    // there is no notice.
    m_noticeHolder->hide();
    layout->addWidget(m_noticeHolder);

    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("workbench-content"));
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    // The content takes the height left over by the strip, the divider and the notice.
    layout->addWidget(m_content, 1);
}

// The palettes hold plain colours taken from the theme at this moment, so this has to run again on
// each change of appearance; the constructor arranges that.
void DiagnosticsWorkbench::restyle()
{
    const OvTheme theme = OvTheme::current();
    workbenchFill(this, theme.surface());
    workbenchFill(m_strip, theme.raised());
    workbenchFill(m_divider, withOpacity(theme.border(), 0.6));
    QPalette palette = m_overflow->palette();
    palette.setColor(QPalette::ButtonText, theme.text());
    m_overflow->setPalette(palette);
}

// Finds a tab by its object name, for example "git-tab", and gives null for a name no tab has.
OvTabButton *DiagnosticsWorkbench::panelTab(const QString &identifier) const
{
    for (OvTabButton *button : m_panelButtons)
        if (button->objectName() == identifier) return button;
    return nullptr;
}

void DiagnosticsWorkbench::choosePanel(const WorkbenchSelection &selection, bool fromMenu)
{
    // Only console, debugger and history differ between a tab and its menu row; the other panels
    // go through show() below either way.
    if (selection.kind() == WorkbenchSelection::Kind::diagnostic) {
        // The tabs select alone; the menu's items also close the settings and keep the drawer open.
        if (fromMenu)
            m_navigation.showDiagnostics(*selection.diagnosticsSection());
        else
            m_navigation.setSection(selection);
        // Runs even when the debugger was already selected, so clicking its tab again asks for
        // fresh data.
        if (selection == WorkbenchSelection::debugger()) m_model.refreshDebugger();
        return;
    }
    m_navigation.show(selection);
}

int DiagnosticsWorkbench::leastHeight() const
{
    // Asked of the pane itself: panes that wrap text report a height for their width up the layouts,
    // which can be less than their parts need.
    int height = m_strip->sizeHint().height() + m_divider->height();
    // Asks isHidden rather than isVisible, which would be false for everything while the drawer
    // itself is not on screen.
    if (!m_noticeHolder->isHidden()) height += m_noticeHolder->sizeHint().height();
    // The larger of what the pane's layout needs and a minimum set on the pane by hand. A widget
    // without a layout hints -1, and the minimum height, never below 0, then wins.
    if (m_pane) height += std::max(m_pane->minimumSizeHint().height(), m_pane->minimumHeight());
    return height;
}

QStringList DiagnosticsWorkbench::overflowItems() const
{
    QStringList items;
    for (const PanelTab &tab : panelTabs()) items << tab.title;
    return items;
}

// The rows are made at each click, so the marked one matches the selection of that moment; with a
// terminal selected no row is marked. Passing true makes choosePanel take the menu's way.
void DiagnosticsWorkbench::showOverflowMenu()
{
    QList<OvMenuOption> options;
    for (const PanelTab &tab : panelTabs()) {
        const WorkbenchSelection selection = tab.selection;
        options << OvMenuOption::item(tab.title, [this, selection] { choosePanel(selection, true); }, selection == m_navigation.section());
    }
    presentMenu(options, m_overflow, false);
}

void DiagnosticsWorkbench::refreshPanelTabs()
{
    const WorkbenchSelection &section = m_navigation.section();
    // With a terminal selected no entry equals the section, so all panel tabs end up unselected.
    for (qsizetype i = 0; i < m_panelButtons.size(); ++i) m_panelButtons.at(i)->setSelected(panelTabs().at(i).selection == section);
    m_overflow->setText(selectionTitle(section));
    // The default serves terminal selections, which the loop never matches.
    QString symbol = QStringLiteral("terminal");
    for (const PanelTab &tab : panelTabs())
        if (tab.selection == section) symbol = tab.symbol;
    // The member is declared as a plain QToolButton because the button's class is local to this
    // file; build() puts no other type there.
    static_cast<PanelMenuButton *>(m_overflow)->setSymbol(symbol);
    m_overflow->updateGeometry();
    fitPanelTabs();
}

// The panel tabs are offered the strip's width before the terminal tabs: the whole row when it fits
// beside everything else, the menu otherwise.
void DiagnosticsWorkbench::fitPanelTabs()
{
    auto *strip = static_cast<QHBoxLayout *>(m_strip->layout());
    const QMargins margins = strip->contentsMargins();
    int others = 0;
    int items = 0;
    // Adds up the neighbours that are shown. The terminal tabs count with their least width
    // because they are the ones to give way, the run line and the close button with their full
    // width.
    for (QWidget *widget : {static_cast<QWidget *>(m_terminalTabs), m_runLine, static_cast<QWidget *>(m_close)}) {
        if (widget->isHidden()) continue;
        others += widget == m_terminalTabs ? widget->minimumSizeHint().width() : widget->sizeHint().width();
        ++items;
    }
    // There is one gap for each neighbour, since the panel row is the first item. With a width of
    // 900, margins of 32, neighbours of 298 in total and three gaps of 4, 558 is left: a row of
    // 540 stays and one of 560 becomes the menu. The drawer's own width serves because the outer
    // layout has no margins.
    const int available = width() - margins.left() - margins.right() - others - items * strip->spacing();
    const bool rowFits = m_panelRow->sizeHint().width() <= available;
    // Returns when both widgets already stand as wanted, so the frequent calls during a resize do
    // not stir the layout.
    if (m_panelRow->isHidden() == !rowFits && m_overflow->isHidden() == rowFits) return;
    m_panelRow->setVisible(rowFits);
    m_overflow->setVisible(!rowFits);
}

void DiagnosticsWorkbench::refreshRunLine()
{
    const std::optional<QString> &selected = m_model.selectedSessionID();
    // The id is read only after the test that there is one, as the selection may be empty.
    const std::optional<RunBadge> badge =
        runBadge(m_navigation.section(), selected.has_value(), m_model.selectedRunIsPaused(), selected && m_model.isRunLive(*selected));
    if (badge) {
        m_runBadge->setText(badge->text);
        m_runBadge->setKind(badge->kind);
        // A badge exists only with a selected run, so the id is present here.
        m_runActions->setSessionID(*selected);
    }
    // Equal means out of step: hidden with a badge to show, or shown without one. Showing or
    // hiding the line changes the room for the panel tabs, hence the new fit.
    if (m_runLine->isHidden() == badge.has_value()) {
        m_runLine->setVisible(badge.has_value());
        fitPanelTabs();
    }
}

void DiagnosticsWorkbench::refreshNotice()
{
    // Without a terminals model there is never an issue.
    const std::optional<QString> issue = m_terminals ? m_terminals->issue() : std::nullopt;
    // The same issue keeps its notice. At the start both sides are empty, so the first call
    // returns and the holder stays hidden as build() left it.
    if (issue == m_noticeShown) return;
    m_noticeShown = issue;
    delete m_notice;
    m_notice = nullptr;
    if (issue) {
        // The notice's callback holds a weak pointer, so it does nothing once the terminals model
        // is gone.
        QPointer<AppTerminals> terminals = m_terminals;
        m_notice = new OvNotice(*issue, false, false, std::nullopt,
                                [terminals] {
                                    if (terminals) terminals->setIssue(std::nullopt);
                                },
                                m_noticeHolder);
        m_notice->setObjectName(QStringLiteral("terminals-notice"));
        m_noticeHolder->layout()->addWidget(m_notice);
    }
    m_noticeHolder->setVisible(issue.has_value());
}

void DiagnosticsWorkbench::refreshPane()
{
    const WorkbenchSelection &section = m_navigation.section();
    bool terminalExists = false;
    // Only the selected project's terminals are searched, so a selected terminal of another
    // project counts as missing.
    if (section.isTerminal() && m_terminals) {
        for (const ProjectTerminal &tab : m_terminals->tabs(m_model.selectedProjectID()))
            if (tab.id == section.terminalID()) terminalExists = true;
    }
    const PaneKey key = paneKey(section, m_model.selectedProjectID(), terminalExists);
    // An unchanged key keeps the pane, and with it what the user has scrolled to or typed. This
    // makes it cheap to call this method from every signal that might matter.
    if (m_pane && key == m_shownKey) return;
    if (m_pane) {
        m_contentLayout->removeWidget(m_pane);
        m_pane->hide();
        // The call may come from inside the old pane: a jump from the history panel moves the
        // navigation, which ends here while that panel's click handler is still running. Deleting
        // it at once would pull the object from under that code.
        m_pane->deleteLater();
    }
    m_shownKey = key;
    m_pane = makePane(key);
    // Parts of a pane come and go (paging rows, notices): the pane laying itself out again may change
    // what it needs.
    m_pane->installEventFilter(this);
    m_contentLayout->addWidget(m_pane);
    m_pane->show();
    // Sent after the new pane is in place, because leastHeight() measures the pane held at that
    // time.
    Q_EMIT leastHeightMayChange();
}

// Never returns null, and every widget gets the content area as parent. A kind whose model is
// absent fails its test and falls through to the placeholders at the end: "git" without a Git
// model matches the entry "git-tab" and becomes "git-pane" with that tab's symbol and title.
QWidget *DiagnosticsWorkbench::makePane(const PaneKey &key)
{
    if (key.kind == QLatin1String("console")) return new ConsolePane(m_model, m_content);
    if (key.kind == QLatin1String("debugger")) return new DebuggerPane(m_model, m_content);
    if (key.kind == QLatin1String("history")) return new HistoryPanel(m_model, m_navigation, m_content);
    if (key.kind == QLatin1String("git") && m_git) return new GitPane(m_model, m_navigation, *m_git, m_terminals, m_content);
    if (key.kind == QLatin1String("crashes") && m_sentry) return new SentryPane(m_model, m_navigation, *m_sentry, {}, m_content);
    if (key.kind == QLatin1String("project") && m_details) return new ProjectPane(m_model, m_navigation, *m_details, m_content);
    if (key.kind == QLatin1String("terminal-missing")) {
        auto *empty = new OvEmptyState(QStringLiteral("terminal"), QStringLiteral("Open a project terminal"),
                                       QStringLiteral("Use + to start an installed agent or a shell."), std::nullopt, {}, m_content);
        empty->setObjectName(QStringLiteral("terminal-empty-state"));
        return empty;
    }
    if (key.kind == QLatin1String("terminal")) {
        QString title = QStringLiteral("Terminal");
        std::optional<ProjectTerminal> shown;
        // The key holds the id as text, so each terminal's id is put in the same form as in
        // paneKey before comparing.
        if (m_terminals)
            for (const ProjectTerminal &tab : m_terminals->tabs(m_model.selectedProjectID()))
                if (tab.id.toString(QUuid::WithoutBraces).toUpper() == key.identity) shown = tab;
        if (shown) title = shown->title;
        // The real view needs both the registry and the terminal. Having found the terminal also
        // proves that the terminals model exists, which the call below dereferences.
        if (TerminalViewRegistry *views = TerminalViewRegistry::of(m_terminals); views && shown)
            return new TerminalPane(*shown, m_model, *m_terminals, *views, m_content);
        return workbenchPlaceholder(QStringLiteral("terminal-pane"), QStringLiteral("terminal"), title, m_content);
    }
    if (key.kind == QLatin1String("content")) {
        // The text before the suffix is a hexadecimal id or "none", so it can never be mistaken
        // for the suffix.
        const bool tasks = key.identity.endsWith(QLatin1String("Tasks"));
        if (m_projectContent) return new ProjectContentPane(m_model, m_navigation, *m_projectContent, tasks, m_content);
        return workbenchPlaceholder(tasks ? QStringLiteral("tasks-pane") : QStringLiteral("notes-pane"),
                                    tasks ? QStringLiteral("checklist") : QStringLiteral("note.text"),
                                    tasks ? QStringLiteral("Tasks") : QStringLiteral("Notes"), m_content);
    }
    for (const PanelTab &tab : panelTabs())
        if (tab.identifier == key.kind + QStringLiteral("-tab"))
            return workbenchPlaceholder(key.kind + QStringLiteral("-pane"), tab.symbol, tab.title, m_content);
    // Reached for a kind with no tab of its own, which then shows its own name as the title.
    return workbenchPlaceholder(key.kind + QStringLiteral("-pane"), QStringLiteral("terminal"), key.kind, m_content);
}

void DiagnosticsWorkbench::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitPanelTabs();
}

// Watches without taking: the event still goes on to the pane. Replaced panes keep this filter
// until they are deleted, so the test against the current pane leaves their events out.
bool DiagnosticsWorkbench::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched == m_pane && !m_leastHeightNoted) {
        // Once per turn of the event loop, after the layouts have settled.
        m_leastHeightNoted = true;
        QMetaObject::invokeMethod(this, [this] {
            m_leastHeightNoted = false;
            Q_EMIT leastHeightMayChange();
        }, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

// Sizes asked for before the first showing can change once Qt has applied the style to the
// widgets, so the fit is worked out again.
void DiagnosticsWorkbench::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    fitPanelTabs();
}

} // namespace orvane
