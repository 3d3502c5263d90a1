/*
 * Builds and runs the window's main content: a workspace page with the project rail, the column
 * and the diagnostics drawer, a settings page, and two cards floating over both. Signals from the
 * model and the navigation arrive at slots, several of which compare the new value with an m_seen
 * copy so that repeated signals do nothing. Sizes are settled in relayout(), which sets rail and
 * drawer and then places header, launch bar and cards. Tab order is computed here too, from what
 * is on screen, and the focus is handed back when the drawer or Settings closes.
 */
#include "Orvane/Window/ContentView.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/KeyboardFocusFrame.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/RunPanes/ArtifactFeedback.h"
#include "Orvane/RunPanes/DiagnosticsWorkbench.h"
#include "Orvane/RunPanes/LaunchBar.h"
#include "Orvane/RunPanes/RecentRuns.h"
#include "Orvane/RunPanes/RunSummary.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/App/ZembraServices.h"
#include "Orvane/Settings/AppSettingsView.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Window/WorkspaceHeader.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <map>

namespace orvane {

namespace {

// Whether Tab stops on `widget` by itself: shown, enabled, taking Tab focus and not handing it on.
bool takesTabFocus(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->focusProxy();
}

// The scroll area whose viewport `widget` is.
QScrollArea *scrollAreaOfViewport(QWidget *widget)
{
    auto *area = qobject_cast<QScrollArea *>(widget->parentWidget());
    return area && area->viewport() == widget ? area : nullptr;
}

// A place a later pane fills; empty it takes no room.
QWidget *paneSlot(const QString &name, QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

void fillWith(QWidget *widget, const QColor &color)
{
    // Without this flag a plain child widget lets its parent show through, and the palette's
    // Window colour set below would not appear.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// The drawer's handle band: a raised fill with a small capsule, a line along its top edge, and the
// resize divider over all of it.
class DrawerBand final : public QWidget {
public:
    explicit DrawerBand(QWidget *parent) : QWidget(parent) { setFixedHeight(12); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), theme.raised());
        QPainterPath capsule;
        // The capsule is 32 by 3 and centred: in a band 800 wide and 12 high it starts at x 384
        // and y 4.5.
        capsule.addRoundedRect(QRectF((width() - 32) / 2.0, (height() - 3) / 2.0, 32, 3), 1.5, 1.5);
        painter.fillPath(capsule, theme.secondary());
        painter.fillRect(QRect(0, 0, width(), 1), theme.secondary());
    }
};

} // namespace

ContentView::ContentView(OrvaneAppModel &model, WorkspaceNavigation &navigation, std::optional<RemoteLaunchNotice> remoteNotice,
                         std::function<void()> onRemoteNotice, AppSentry *hostSentry, ContentEnvironment environment, QWidget *parent,
                         platform::UserDefaults defaults)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_remoteNotice(std::move(remoteNotice)),
      m_onRemoteNotice(std::move(onRemoteNotice)), m_hostSentry(hostSentry), m_environment(environment), m_defaults(std::move(defaults))
{
    // build() dereferences terminals and workspaceSync, and the slots use terminals and
    // projectContent without a check, so the caller must set all three.
    Q_ASSERT(m_environment.terminals && m_environment.projectContent && m_environment.workspaceSync);
    setObjectName(QStringLiteral("content-view"));
    build();

    // The seen values are filled before any signal is connected. A first signal that repeats the
    // present state is then no change, and does not make the navigation follow a run or write a
    // navigation note.
    m_seenSessionID = m_model.activeSessionID();
    m_seenState = int(m_model.activeState());
    m_seenStopDescription = m_model.runStop() ? std::optional<QString>(m_model.runStop()->description) : std::nullopt;
    m_seenDrawerOpen = m_navigation.diagnosticsOpen();
    m_seenSection = m_navigation.section();
    m_seenProject = m_model.selectedProjectID();
    m_seenSettingsOpen = m_navigation.settingsOpen();
    // The reveal is the share of the drawer's height on show, from 0 (closed) to 1 (open). Here it
    // is set outright, so a new window does not animate its drawer.
    m_drawerReveal = m_seenDrawerOpen ? 1 : 0;
    // The effect starts at the drawer's reveal (its own default is 0.7): a window that opens with the
    // drawer open shows it whole.
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_drawer->graphicsEffect())) {
        effect->setOpacity(m_drawerReveal);
        effect->setEnabled(m_drawerReveal < 1);
    }

    // One change in a run may raise several of these signals; runChanged() compares the values and
    // acts once.
    for (const auto signal : {&OrvaneAppModel::activeSessionIDChanged, &OrvaneAppModel::activeStateChanged, &OrvaneAppModel::runStopChanged})
        connect(&m_model, signal, this, &ContentView::runChanged);
    connect(&m_navigation, &WorkspaceNavigation::diagnosticsOpenChanged, this, &ContentView::drawerOpenChanged);
    connect(&m_navigation, &WorkspaceNavigation::sectionChanged, this, &ContentView::sectionChanged);
    connect(&m_navigation, &WorkspaceNavigation::settingsOpenChanged, this, &ContentView::settingsOpenChanged);
    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, &ContentView::projectChanged);
    connect(&m_model, &OrvaneAppModel::projectsChanged, this, &ContentView::refreshProjectParts);
    for (const auto signal : {&OrvaneAppModel::errorMessageChanged, &OrvaneAppModel::activeSessionIDChanged, &OrvaneAppModel::runMessageChanged})
        connect(&m_model, signal, this, &ContentView::refreshErrorNotice);
    for (const auto signal : {&OrvaneAppModel::activeSessionIDChanged, &OrvaneAppModel::recentRunsChanged})
        connect(&m_model, signal, this, &ContentView::refreshRunSummary);
    for (const auto signal : std::initializer_list<void (OrvaneAppModel::*)()>{&OrvaneAppModel::artifactFeedbackChanged, &OrvaneAppModel::quittingChanged, &OrvaneAppModel::recentRunsChanged,
                              &OrvaneAppModel::historyChanged, &OrvaneAppModel::activeSessionChanged})
        connect(&m_model, signal, this, &ContentView::refreshArtifactCard);
    for (const auto signal : std::initializer_list<void (OrvaneAppModel::*)()>{&OrvaneAppModel::quittingChanged, &OrvaneAppModel::runStatusesChanged, &OrvaneAppModel::unfinishedRunsChanged})
        connect(&m_model, signal, this, &ContentView::refreshQuitting);
    connect(&m_model, &OrvaneAppModel::remoteDirectoryPromptChanged, this, &ContentView::refreshHostSheet);
    // Closing a tab can take away the visible terminal without any change in the navigation, so
    // the tabs are watched as well.
    connect(m_environment.terminals, &AppTerminals::tabsChanged, this, [this] { reportVisibleTerminal(false); });
    connect(&Appearance::current(), &Appearance::changed, this, &ContentView::restyle);
    connect(qApp, &QApplication::focusChanged, this, &ContentView::focusChanged);

    // The signals tell only of later changes, so each part is brought up to the model's present
    // state once by hand.
    refreshProjectParts();
    refreshErrorNotice();
    refreshRunSummary();
    refreshArtifactCard();
    refreshQuitting();
    refreshHostSheet();
    restyle();
    m_drawer->setVisible(m_seenDrawerOpen);
    m_pages->setCurrentWidget(m_seenSettingsOpen ? static_cast<QWidget *>(m_settings) : m_workspace);
}

ContentView::~ContentView()
{
    // Taking its widgets down moves the focus: nothing of that is this view's any more.
    disconnect(qApp, nullptr, this, nullptr);
    // The sheet is a child, deleted by the QWidget destructor after this class's own members are
    // gone, so nothing it signals may reach this view by then.
    if (m_hostSheet) m_hostSheet->disconnect(this);
}

// Makes the lasting widgets once. Later methods fill, show, move or resize them; just the error
// notice and the host sheet are made anew when needed. The constructor connects its slots after
// this returns, since they use these widgets without checking for null.
void ContentView::build()
{
    applyPageBackground(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("content-pages"));
    outer->addWidget(m_pages);

    // The workspace: rail, divider, column.
    m_workspace = new QWidget(m_pages);
    m_workspace->setObjectName(QStringLiteral("workspace"));
    // The rail narrows with the window: the workspace is as narrow as the narrowest rail beside the
    // column's least width (680 and the divider's point) allow, not as the rail shown now.
    m_workspace->setMinimumWidth(int(narrowestRail) + 681);
    auto *row = new QHBoxLayout(m_workspace);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_rail = new ProjectSidebar(m_model, m_navigation, *m_environment.terminals, *m_environment.workspaceSync, m_workspace);
    row->addWidget(m_rail);
    m_railDivider = new OvColumnDivider(QStringLiteral("Resize project list"), QStringLiteral("project-rail-divider"), defaultRailWidth,
                                        narrowestRail, widestRail, [this](double width) {
                                            // Stored as reported; only the shown width is clamped.
                                            m_defaults.set(QString::fromLatin1(railWidthKey), width);
                                            // relayout() reads the width back from the defaults
                                            // and clamps it for display. A narrow window therefore
                                            // shows a smaller rail without losing the user's
                                            // width, which returns when the window widens.
                                            relayout();
                                        },
                                        m_workspace);
    // Reached with the pointer (and then its arrow keys), not among the controls Tab visits.
    m_railDivider->handle()->setFocusPolicy(Qt::ClickFocus);
    row->addWidget(m_railDivider);

    m_column = new QWidget(m_workspace);
    m_column->installEventFilter(this);
    m_column->setObjectName(QStringLiteral("workspace-column"));
    // This 680 plus the divider's 1 is the 681 in the workspace's least width and in
    // largestRailWidth(). The three must change together, or the rail could be allowed room that
    // the column needs.
    m_column->setMinimumWidth(680);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    row->addWidget(m_column, 1);

    // Kept because placeHeader() moves the header and launch bar between this layout and
    // m_mainStack.
    m_columnLayout = column;
    m_headerSlot = paneSlot(QStringLiteral("workspace-header-slot"), m_column);
    // Just a starting value: applyColumnInset() replaces these margins, and the launch bar's, once
    // the column's width is known.
    m_headerSlot->layout()->setContentsMargins(24, 24, 24, 16);
    m_header = new WorkspaceHeader(m_model, m_navigation, m_remoteNotice, m_headerSlot);
    m_headerSlot->layout()->addWidget(m_header);
    column->addWidget(m_headerSlot);

    m_launchBarSlot = paneSlot(QStringLiteral("launch-bar-slot"), m_column);
    m_launchBarSlot->layout()->setContentsMargins(24, 0, 24, 16);
    m_launchBarSlot->layout()->addWidget(new LaunchBar(m_model, m_launchBarSlot));
    column->addWidget(m_launchBarSlot);

    m_scroll = new QScrollArea(m_column);
    m_scroll->setObjectName(QStringLiteral("workspace-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The content follows the viewport's width, and with no horizontal bar anything that cannot
    // shrink to it is cut off at the right.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area itself takes no focus: Tab goes to its controls, which it scrolls into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // It may shrink to a sliver beside a fixed launch bar and the drawer, below its own size hint.
    m_scroll->setMinimumHeight(leastMainSliver);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    auto *scrolled = new QWidget;
    scrolled->setObjectName(QStringLiteral("workspace-scroll-content"));
    auto *stack = new QVBoxLayout(scrolled);
    stack->setContentsMargins(24, 0, 24, 24);
    stack->setSpacing(16);
    m_mainStack = stack;
    m_banner = new LaunchNoticeBanner(m_model, m_remoteNotice, m_onRemoteNotice, scrolled);
    stack->addWidget(m_banner);
    m_errorHolder = paneSlot(QStringLiteral("error-notice-holder"), scrolled);
    stack->addWidget(m_errorHolder);
    m_runSummarySlot = paneSlot(QStringLiteral("run-summary-slot"), scrolled);
    m_runSummarySlot->layout()->addWidget(new RunSummary(m_model, m_navigation, m_runSummarySlot));
    stack->addWidget(m_runSummarySlot);

    m_emptyState = new QWidget(scrolled);
    m_emptyState->setObjectName(QStringLiteral("first-project"));
    auto *empty = new QVBoxLayout(m_emptyState);
    empty->setContentsMargins(0, 24, 0, 24);
    empty->setSpacing(16);
    empty->addWidget(new OvEmptyState(QStringLiteral("square.stack.3d.up"), QStringLiteral("Add your first project"),
                                      QStringLiteral("Choose an Xcode project or workspace. Orvane remembers how you run it."), std::nullopt, {},
                                      m_emptyState));
    m_emptyAdd = new OvButton(QStringLiteral("Add Project"), OvActionRole::primary, false, m_emptyState);
    m_emptyAdd->setSymbol(QStringLiteral("plus"));
    m_emptyAdd->setObjectName(QStringLiteral("empty-add-project"));
    connect(m_emptyAdd, &QAbstractButton::clicked, this, [this] { m_model.chooseProjects(); });
    empty->addWidget(m_emptyAdd, 0, Qt::AlignHCenter);
    stack->addWidget(m_emptyState);
    m_recentRunsSlot = paneSlot(QStringLiteral("recent-runs-slot"), scrolled);
    m_recentRunsSlot->layout()->addWidget(new RecentRuns(m_model, m_navigation, m_recentRunsSlot));
    stack->addWidget(m_recentRunsSlot);
    // The stretch takes the spare height, so the parts above keep to the top. It has to stay last;
    // placeHeader() inserts its slots from index 0.
    stack->addStretch(1);
    m_scroll->setWidget(scrolled);
    column->addWidget(m_scroll, 1);

    // The drawer: handle band, then the workbench.
    m_drawer = new QWidget(m_column);
    m_drawer->setObjectName(QStringLiteral("diagnostics-drawer"));
    auto *drawer = new QVBoxLayout(m_drawer);
    drawer->setContentsMargins(0, 0, 0, 0);
    drawer->setSpacing(0);
    m_drawerBand = new DrawerBand(m_drawer);
    auto *band = new QVBoxLayout(m_drawerBand);
    band->setContentsMargins(0, 0, 0, 0);
    m_drawerDivider = new ResizeDivider(m_drawerBand);
    m_drawerDivider->setAxis(ResizeDivider::Axis::vertical);
    m_drawerDivider->setLabel(QStringLiteral("Resize diagnostics"));
    m_drawerDivider->setIdentifier(QStringLiteral("diagnostics-divider"));
    m_drawerDivider->setHelp(QStringLiteral("Drag up to expand. Use the arrow keys to resize."));
    // Unlike the rail's width, this height is kept in a member and not written to the defaults.
    // relayout() limits what is shown, so m_diagnosticsHeight may lie outside the allowed range.
    m_drawerDivider->setChanged([this](double height) {
        // Follows the pointer without easing; stored as reported.
        m_diagnosticsHeight = height;
        relayout();
    });
    band->addWidget(m_drawerDivider);
    drawer->addWidget(m_drawerBand);
    // Keys that leave a pane (a shell's among them) for another stay in the drawer, on its tab strip,
    // rather than going to whatever comes first in the window. Connected before the workbench, which
    // changes the pane, so it sees where the keys were.
    connect(&m_navigation, &WorkspaceNavigation::sectionChanged, this, [this] {
        // The focus is looked at now, while the old pane still has it, but moved on a later turn
        // of the event loop, when the workbench has switched panes and the tab strip shows the new
        // selection.
        if (QWidget *focused = QApplication::focusWidget(); focused && m_drawer->isAncestorOf(focused))
            QMetaObject::invokeMethod(this, [this] { keepFocusInDrawer(); }, Qt::QueuedConnection);
    });
    m_workbenchSlot = paneSlot(QStringLiteral("diagnostics-workbench-slot"), m_drawer);
    m_workbench = new DiagnosticsWorkbench(m_model, m_navigation, m_environment.terminals, m_workbenchSlot, m_environment.git,
                                           m_environment.projectDetails, m_environment.projectContent, m_environment.sentry);
    m_workbenchSlot->layout()->addWidget(m_workbench);
    drawer->addWidget(m_workbenchSlot, 1);
    // A pane that needs more room than the drawer has raises the drawer.
    connect(m_workbench, &DiagnosticsWorkbench::leastHeightMayChange, this, &ContentView::relayout);
    m_drawer->setGraphicsEffect(new QGraphicsOpacityEffect(m_drawer));
    column->addWidget(m_drawer);
    // The property is found by its name at run time. If it is renamed without this string, the
    // code still compiles but the drawer no longer eases.
    m_drawerAnimation = new QPropertyAnimation(this, "drawerReveal", this);
    m_drawerAnimation->setDuration(drawerAnimationMilliseconds);
    m_drawerAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    m_pages->addWidget(m_workspace);

    // The cast yields null when the services are absent or of another class, and the settings view
    // is then made with that null.
    m_settings = new AppSettingsView(m_model, m_navigation, m_hostSentry,
                                     SettingsEnvironment{m_environment.terminals, m_environment.workspaceSync, m_environment.sentry,
                                                         qobject_cast<ZembraServices *>(m_environment.services)},
                                     m_pages);
    m_pages->addWidget(m_settings);

    // The cards over everything.
    m_artifactCard = new OvSurface(16, this);
    // The cards are direct children of the view and in no layout, so placeCards() must position
    // them. Being siblings of m_pages, they can lie over both pages; coveredWhereItIs() relies on
    // that stacking order.
    m_artifactCard->setObjectName(QStringLiteral("artifact-feedback"));
    m_artifactCard->setFixedWidth(420);
    m_artifactCard->contentLayout()->setSpacing(8);
    m_artifactTitle = new QLabel(m_artifactCard);
    m_artifactTitle->setObjectName(QStringLiteral("artifact-feedback-title"));
    m_artifactTitle->setTextFormat(Qt::PlainText);
    m_artifactTitle->setFont(OvTheme::headlineFont());
    m_artifactCard->addContent(m_artifactTitle);
    m_artifactFeedbackSlot = paneSlot(QStringLiteral("artifact-feedback-slot"), m_artifactCard);
    m_artifactFeedbackSlot->layout()->addWidget(new ArtifactFeedback(m_model, m_artifactFeedbackSlot));
    m_artifactCard->addContent(m_artifactFeedbackSlot);
    m_artifactCard->hide();

    m_quittingCard = new OvSurface(24, this);
    m_quittingCard->setObjectName(QStringLiteral("quitting-card"));
    m_quittingCard->setFixedWidth(280);
    m_quittingCard->contentLayout()->setSpacing(12);
    auto *progress = new OvWorkingMark(OvTheme::current(), m_quittingCard, OvWorkingMark::Size::small);
    progress->setObjectName(QStringLiteral("quitting-progress"));
    m_quittingCard->contentLayout()->addWidget(progress, 0, Qt::AlignHCenter);
    m_quittingHeadline = new QLabel(m_quittingCard);
    m_quittingHeadline->setObjectName(QStringLiteral("quitting-headline"));
    m_quittingHeadline->setFont(OvTheme::headlineFont());
    m_quittingHeadline->setAlignment(Qt::AlignHCenter);
    m_quittingCard->addContent(m_quittingHeadline);
    m_quittingCaption = new QLabel(QStringLiteral("Run evidence is retained."), m_quittingCard);
    m_quittingCaption->setFont(OvTheme::captionFont());
    m_quittingCaption->setAlignment(Qt::AlignHCenter);
    m_quittingCard->addContent(m_quittingCaption);
    m_quittingCard->hide();
}

// What is left beside the column, held between the narrowest and widest rail. A view 900 wide
// leaves 900 - 681 = 219. The outer max makes narrowestRail win in a window too small for both, so
// the divider's range is never turned round.
double ContentView::largestRailWidth(double width) { return std::max(narrowestRail, std::min(width - 681, widestRail)); }

// largestRailWidth() is at least narrowestRail, so both bounds hold whatever number was stored.
double ContentView::shownRailWidth(double stored, double width) { return std::min(std::max(stored, narrowestRail), largestRailWidth(width)); }

// Leaves 280 of the height to what stands above the drawer, unless the drawer's least height needs
// it. With a lowest of 200, a height of 900 allows 620; a height of 400 would allow 120, so the
// result is 200 and the divider has no travel.
double ContentView::largestDrawerHeight(double height, double lowest) { return std::max(lowest, height - 280); }

// Clamps for display alone. A stored 700 in a view 900 high with a lowest of 200 is shown as 620,
// and as 700 again once the view is at least 980 high.
double ContentView::shownDrawerHeight(double stored, double height, double lowest)
{
    return std::max(lowest, std::min(stored, largestDrawerHeight(height, lowest)));
}

// The band's 12 plus what the present pane asks for, but not under lowestDrawer. The pane's need
// can change with the section, so it is worked out at each call rather than kept.
double ContentView::lowestDrawerHeight() const
{
    const int needed = m_drawerBand->height() + m_workbench->leastHeight();
    return std::max(lowestDrawer, double(needed));
}

double ContentView::storedRailWidth() const
{
    // The number may come back as a real or as a whole number, so both are tried. A missing value
    // or one of another type gives the default width.
    const auto stored = m_defaults.value(QString::fromLatin1(railWidthKey));
    if (!stored) return defaultRailWidth;
    if (const auto real = stored->asDouble()) return *real;
    if (const auto whole = stored->asInteger()) return double(*whole);
    return defaultRailWidth;
}

double ContentView::shownRailWidth() const { return shownRailWidth(storedRailWidth(), width()); }

double ContentView::shownDrawerHeight() const { return shownDrawerHeight(m_diagnosticsHeight, height(), lowestDrawerHeight()); }

// Settles the geometry that depends on the view's size, the stored sizes and the drawer's reveal.
// It runs on resize and show, on each step of the drawer's animation, after a divider moves and
// after the section changes, so it must be cheap to repeat and give the same result for the same
// input.
void ContentView::relayout()
{
    const double largest = largestRailWidth(width());
    const double rail = shownRailWidth();
    m_rail->setFixedWidth(int(rail));
    // Each divider gets its range before its value, so the new value is not judged against the old
    // limits.
    m_railDivider->setRange(narrowestRail, largest);
    m_railDivider->setWidth(rail);

    const double lowest = lowestDrawerHeight();
    const double drawerLargest = largestDrawerHeight(height(), lowest);
    const double drawerHeight = shownDrawerHeight();
    m_drawerDivider->setRange(lowest, drawerLargest);
    m_drawerDivider->setValue(drawerHeight);
    // With a drawer height of 300 and a reveal of 0.5 the drawer is fixed at 150. A fixed height
    // sets the maximum at once, while height() follows when the layout next runs; that is why the
    // code below and placeHeader() read maximumHeight().
    m_drawer->setFixedHeight(int(std::lround(drawerHeight * m_drawerReveal)));
    const int inset = columnInset(int(width() - rail - m_railDivider->width()));
    // New margins make the layouts work again, so they are set just when the inset really changes.
    if (inset != m_columnInset) {
        m_columnInset = inset;
        applyColumnInset();
    }
    placeHeader();
    placeCards();
    // A launch bar that scrolls with the main area is brought into its view, whole where the area can
    // hold it, each time the drawer takes another height: what the drawer leaves shows the run's
    // controls rather than the header above them. Scrolling by the user is left alone.
    const int drawer = m_drawer->maximumHeight();
    if (!m_launchBarScrolls || m_launchBarSlot->isHidden()) {
        // No real height is negative, so -1 forgets the last one: the next time the bar scrolls
        // with the main area it is brought into view again.
        m_launchBarShownBeside = -1;
    } else if (drawer != m_launchBarShownBeside) {
        m_launchBarShownBeside = drawer;
        // Queued so that the layouts have given the slot its new place before the area scrolls to
        // it. The flag is checked again because the bar may have gone back above the main area in
        // the meantime.
        QMetaObject::invokeMethod(
            this, [this] { if (m_launchBarScrolls) m_scroll->ensureWidgetVisible(m_launchBarSlot, 0, 0); }, Qt::QueuedConnection);
    }
}

// The header and launch bar stay above the main area while it keeps at least `leastMainArea` for its
// content. In a shorter window the header scrolls with that content, the launch bar staying above it
// (it holds the run's controls) while it and a sliver of the main area fit beside the drawer; when even
// that does not fit, the launch bar scrolls too, so the drawer keeps what its pane needs.
void ContentView::placeHeader()
{
    const int drawer = m_drawerReveal > 0 ? m_drawer->maximumHeight() : 0;
    // The 24 and 16 are the margins that applyColumnInset() gives the header's slot above the main
    // area, so the sums must change along with it. The height is counted the same wherever the
    // header now sits; otherwise moving it could change the answer and make it jump back and
    // forth.
    const int header = m_header->sizeHint().height() + 24 + 16;
    int bar = 0;
    if (!m_launchBarSlot->isHidden()) {
        // The bar wraps in a narrow column: its height for the column's width.
        QWidget *launchBar = m_launchBarSlot->layout()->itemAt(0)->widget();
        // The width inside the slot's side margins. Before the first layout it may be zero or
        // less, and then the bar's size hint stands in. The added 24 covers either pair of
        // vertical margins the slot has above the main area: 0 and 16, or 12 and 12.
        const int width = m_column->width() - 2 * m_columnInset;
        bar = (launchBar->hasHeightForWidth() && width > 0 ? launchBar->heightForWidth(width) : launchBar->sizeHint().height()) + 24;
    }
    const int room = height() - drawer;
    // Take a room of 500, a header of 100 and a bar of 70: the main area would keep 330, and the
    // header scrolls if leastMainArea is more than that.
    const bool headerScrolls = room < header + bar + leastMainArea;
    // The bar may scroll just when the header does, so the launch bar never ends up above the
    // header.
    const bool barScrolls = headerScrolls && room < bar + leastMainSliver;
    // Most calls end here. Moving a slot hides it and rebuilds two layouts, too much to do on each
    // animation step. The parent is compared as well, so the move is skipped only if the header is
    // where the flags say.
    if (headerScrolls == m_headerScrolls && barScrolls == m_launchBarScrolls &&
        m_headerSlot->parentWidget() == (headerScrolls ? m_scroll->widget() : m_column))
        return;
    m_headerScrolls = headerScrolls;
    m_launchBarScrolls = barScrolls;
    // Each slot is in one of the two layouts. Removing it from the other does nothing, so there is
    // no need to know which one holds it.
    m_mainStack->removeWidget(m_headerSlot);
    m_mainStack->removeWidget(m_launchBarSlot);
    m_columnLayout->removeWidget(m_headerSlot);
    m_columnLayout->removeWidget(m_launchBarSlot);
    // Above the main area, or at the top of its content, in the order header then launch bar.
    int above = 0, inside = 0;
    // Two counters keep the order in both places. With both slots in the column, the header gets
    // index 0 and the bar 1; with just the header scrolling, each gets index 0 of its own layout.
    for (QWidget *slot : {m_headerSlot, m_launchBarSlot}) {
        const bool scrolls = slot == m_headerSlot ? headerScrolls : barScrolls;
        if (scrolls) {
            // A change of parent hides the widget, so both slots are shown again after the loop.
            slot->setParent(m_scroll->widget());
            m_mainStack->insertWidget(inside++, slot);
        } else {
            slot->setParent(m_column);
            m_columnLayout->insertWidget(above++, slot);
        }
    }
    applyColumnInset();
    m_headerSlot->show();
    // The same rule as in refreshProjectParts(): without a selected project the launch bar stays
    // hidden, even after a move.
    m_launchBarSlot->setVisible(m_model.selectedProject().has_value());
}

// Centres content of readableColumnWidth in a wider column. With 100 to spare each side gets 50;
// with less than 48 to spare the least gutter of 24 applies.
int ContentView::columnInset(int width) { return std::max(24, (width - readableColumnWidth) / 2); }

void ContentView::applyColumnInset()
{
    // columnInset() gives at least 24, so the drawer's inset - 24 does not fall below zero. An
    // inset of 60 puts the drawer's sides at 36, and its own gutter of 24 brings its content to
    // 60.
    const int inset = m_columnInset;
    // The drawer lines up with the centred column, its sides where the column's gutters are.
    m_drawer->layout()->setContentsMargins(inset - 24, 0, inset - 24, 0);
    // In the main area its own sides and spacing take over from the slots' margins.
    if (m_headerScrolls) m_headerSlot->layout()->setContentsMargins(0, 12, 0, 0);
    else m_headerSlot->layout()->setContentsMargins(inset, 24, inset, 16);
    if (m_launchBarScrolls) m_launchBarSlot->layout()->setContentsMargins(0, 0, 0, 0);
    else if (m_headerScrolls) m_launchBarSlot->layout()->setContentsMargins(inset, 12, inset, 12);
    else m_launchBarSlot->layout()->setContentsMargins(inset, 0, inset, 16);
    // These side margins are the reason a slot inside the main area has none of its own: it would
    // be indented twice.
    m_mainStack->setContentsMargins(inset, 0, inset, 24);
}

void ContentView::placeCards()
{
    // The size comes first, because the position is measured from the card's far edge. In a view
    // 1000 wide the card, 420 wide, goes to x 1000 - 16 - 420 = 564, which leaves 16 at the right.
    m_artifactCard->adjustSize();
    m_artifactCard->move(width() - 16 - m_artifactCard->width(), height() - 16 - m_artifactCard->height());
    m_artifactCard->raise();
    m_quittingCard->adjustSize();
    m_quittingCard->move((width() - m_quittingCard->width()) / 2, (height() - m_quittingCard->height()) / 2);
    // Raised last, so it lies over the artifact card where the two meet.
    m_quittingCard->raise();
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

// The colours are copied into palettes, which do not follow a change of theme by themselves. A
// widget given a theme colour through fillWith() has to be listed here to be repainted in the new
// appearance.
void ContentView::restyle()
{
    const OvTheme theme = OvTheme::current();
    fillWith(m_column, theme.canvas());
    fillWith(m_scroll->viewport(), theme.canvas());
    fillWith(m_scroll->widget(), theme.canvas());
    fillWith(m_drawer, theme.canvas());
    fillWith(m_workbenchSlot, theme.surface());
    QPalette caption = m_quittingCaption->palette();
    caption.setColor(QPalette::WindowText, theme.secondary());
    m_quittingCaption->setPalette(caption);
    update();
}

void ContentView::setDrawerReveal(qreal reveal)
{
    m_drawerReveal = reveal;
    if (auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_drawer->graphicsEffect())) {
        effect->setOpacity(reveal);
        // Whole, the drawer is drawn directly rather than through the effect's offscreen copy.
        effect->setEnabled(reveal < 1);
    }
    // At 0 the drawer is hidden and not merely flat, so its controls drop out of the Tab order,
    // which counts visible widgets alone.
    m_drawer->setVisible(reveal > 0);
    relayout();
}

void ContentView::setRemoteNotice(const std::optional<RemoteLaunchNotice> &notice, std::function<void()> onRemoteNotice)
{
    m_remoteNotice = notice;
    // The parameter is empty after the move, so the banner below is given the member.
    m_onRemoteNotice = std::move(onRemoteNotice);
    m_header->setRemoteNotice(notice);
    m_banner->setRemote(notice, m_onRemoteNotice);
}

// The terminal the user can be looking at: the window is active, Settings is closed, the drawer is
// open and its section is a terminal. Any other state gives nullopt.
std::optional<QUuid> ContentView::visibleTerminalID() const
{
    if (!window()->isActiveWindow() || m_navigation.settingsOpen() || !m_navigation.diagnosticsOpen()) return std::nullopt;
    const auto tabID = m_navigation.section().terminalID();
    if (!tabID) return std::nullopt;
    // The section may still name a tab that has been closed or that belongs to another project, so
    // it counts only if the selected project lists it.
    const QList<ProjectTerminal> tabs = m_environment.terminals->tabs(m_model.selectedProjectID());
    const bool present = std::any_of(tabs.cbegin(), tabs.cend(), [&](const ProjectTerminal &tab) { return tab.id == *tabID; });
    return present ? tabID : std::nullopt;
}

void ContentView::reportVisibleTerminal(bool force)
{
    const std::optional<QUuid> visible = visibleTerminalID();
    // The flag separates "not yet reported" from "reported as none". Without it a first answer of
    // nullopt would equal the empty seen value, and the terminals would not be told.
    if (!force && m_reportedVisibleTerminal && visible == m_seenVisibleTerminal) return;
    m_reportedVisibleTerminal = true;
    m_seenVisibleTerminal = visible;
    m_environment.terminals->view(visible);
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Whether the window is the active one decides the visible terminal.
    if (m_watchedWindow != window()) {
        // The view can be moved into another window. The old window's filter has to go, or its
        // activation would still lead to reports.
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    relayout();
    // The visible terminal is reported once when the view first shows.
    if (!m_reportedVisibleTerminal) reportVisibleTerminal(true);
}

void ContentView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // This and the window's event filter can both queue a report for one activation. The second
    // finds the same terminal and does nothing.
    if (event->type() == QEvent::ActivationChange && m_reportedVisibleTerminal)
        QMetaObject::invokeMethod(this, [this] { reportVisibleTerminal(false); }, Qt::QueuedConnection);
}

bool ContentView::eventFilter(QObject *watched, QEvent *event)
{
    // The launch bar's height follows the column's width, which its layout settles after the view's resize.
    if (watched == m_column && event->type() == QEvent::Resize && m_launchBarSlot && m_drawer && m_scroll) placeHeader();
    // Before the first report there is nothing to update; showEvent() makes that one.
    if (watched == m_watchedWindow && m_reportedVisibleTerminal) {
        const QEvent::Type type = event->type();
        // Told on the next turn: the window may be closing while it deactivates.
        if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate || type == QEvent::ActivationChange)
            QMetaObject::invokeMethod(this, [this] { reportVisibleTerminal(false); }, Qt::QueuedConnection);
    }
    // The filter just watches: the base class decides the result, so the column and the window
    // still get their events.
    return QWidget::eventFilter(watched, event);
}

void ContentView::note(const QString &action) { noteNavigation(action, m_model, m_navigation); }

void ContentView::runChanged()
{
    // When a run starts, the session and the state may change through separate signals. The first
    // call that sees a difference lets the navigation follow the run; a later one with the same
    // three values returns here.
    const std::optional<QString> session = m_model.activeSessionID();
    const int state = int(m_model.activeState());
    const std::optional<QString> stop = m_model.runStop() ? std::optional<QString>(m_model.runStop()->description) : std::nullopt;
    if (session == m_seenSessionID && state == m_seenState && stop == m_seenStopDescription) return;
    m_seenSessionID = session;
    m_seenState = state;
    m_seenStopDescription = stop;
    m_navigation.followRun(m_model);
}

void ContentView::drawerOpenChanged()
{
    const bool open = m_navigation.diagnosticsOpen();
    if (open == m_seenDrawerOpen) return;
    m_seenDrawerOpen = open;
    // Closing, it hands the focus back to the control that had it when the drawer opened.
    if (open) m_drawerReturn = FocusPlace(m_lastMainFocus.data());
    else if (QWidget *focused = QApplication::focusWidget(); focused && m_drawer->isAncestorOf(focused))
        handFocusBack(m_drawerReturn, m_header->diagnosticsButton());
    // Closing the drawer on the history section counts as leaving the history, which
    // sectionChanged() answers with the same reload.
    if (!open && m_navigation.section() == WorkbenchSelection::history()) m_model.reloadHistory();
    m_navigation.forwardWorkbench(m_model.remoteLink());
    note(open ? QStringLiteral("Opened the panel") : QStringLiteral("Closed the panel"));

    // A drawer reversed on its way starts from where it stands: closed at a reveal of 0.4, it runs
    // from 0.4 to 0 and does not jump to fully open first.
    m_drawerAnimation->stop();
    const qreal target = open ? 1 : 0;
    if (Appearance::current().reduceMotion()) {
        setDrawerReveal(target);
    } else {
        m_drawerAnimation->setStartValue(m_drawerReveal);
        m_drawerAnimation->setEndValue(target);
        m_drawerAnimation->start();
    }
    // Depends on the navigation's state and not on the reveal, so it need not wait for the
    // animation to end.
    reportVisibleTerminal(false);
}

void ContentView::sectionChanged()
{
    const WorkbenchSelection section = m_navigation.section();
    if (section == m_seenSection) return;
    const WorkbenchSelection previous = m_seenSection;
    m_seenSection = section;
    if (previous == WorkbenchSelection::history() && !(section == WorkbenchSelection::history())) m_model.reloadHistory();
    m_navigation.forwardWorkbench(m_model.remoteLink());
    // While the navigation follows a remote workbench, the section is not the choice of this
    // window's user. The local terminal selection and the project's stored tab are then left
    // alone.
    if (!m_navigation.followsRemoteWorkbench) {
        if (const auto tabID = section.terminalID()) m_environment.terminals->select(*tabID);
        if (const auto content = section.contentSection(); content && m_model.selectedProjectID()) {
            // A content section other than tasks is stored as Notes; a new kind of section would
            // need its own case here.
            const QString tab = *content == ProjectContentSection::tasks ? QStringLiteral("Tasks") : QStringLiteral("Notes");
            m_environment.projectContent->edit(*m_model.selectedProjectID(), std::nullopt, nullptr,
                                               [tab](ProjectContent &stored) { stored.lastTab = tab; });
        }
    }
    note(QStringLiteral("Opened ") + section.title());
    reportVisibleTerminal(false);
    // The new pane may need a taller drawer.
    relayout();
}

void ContentView::projectChanged()
{
    const std::optional<QUuid> project = m_model.selectedProjectID();
    if (project == m_seenProject) return;
    // Kept aside before the seen value is overwritten, since switchProject() needs the project
    // left as well as the one entered.
    const std::optional<QUuid> previous = m_seenProject;
    m_seenProject = project;
    // Content for the new project is made sure of before switchProject() is handed the content
    // model.
    if (const auto selected = m_model.selectedProject()) m_environment.projectContent->ensureContent(*selected);
    if (!m_navigation.followsRemoteWorkbench)
        m_navigation.switchProject(previous, project, *m_environment.terminals, *m_environment.projectContent);
    note(QStringLiteral("Selected project"));
    refreshProjectParts();
    reportVisibleTerminal(false);
}

void ContentView::settingsOpenChanged()
{
    const bool open = m_navigation.settingsOpen();
    if (open == m_seenSettingsOpen) return;
    m_seenSettingsOpen = open;
    if (open) {
        // The keys start in the category list, and come back to where they left the workspace.
        m_settingsReturn = FocusPlace(m_lastWorkspaceFocus.data());
        // The place to return to was taken first, because hiding the workspace can move the focus.
        m_pages->setCurrentWidget(m_settings);
        m_settings->focusCategories(KeyboardFocusFrame::handBackReason());
    } else {
        // The page switch would give the workspace's last control the focus back for no reason of the
        // keyboard's, and the hand-back after it would find it focused already, without its ring.
        if (QWidget *focused = QApplication::focusWidget(); focused && m_settings->isAncestorOf(focused)) focused->clearFocus();
        m_pages->setCurrentWidget(m_workspace);
        // The fallback is the button that opens Settings, looked up in the rail by its object
        // name. If that name changes the lookup gives null, and the focus is then not handed back
        // to it.
        handFocusBack(m_settingsReturn, m_rail->findChild<QWidget *>(QStringLiteral("settings-button")));
    }
    note(open ? QStringLiteral("Opened Settings") : QStringLiteral("Closed Settings"));
    reportVisibleTerminal(false);
}

// The top-level parts in the order the eye meets them, which moveFocus() uses as its first sort
// key. With Settings open its page is the one block.
QList<QWidget *> ContentView::focusBlocks() const
{
    if (m_pages->currentWidget() == m_settings) return {m_settings};
    // The column from its top: the slots above the main area, the main area's content, the drawer.
    QList<QWidget *> blocks{m_rail};
    for (int i = 0; i < m_columnLayout->count(); ++i) {
        QWidget *part = m_columnLayout->itemAt(i)->widget();
        if (part != m_scroll) {
            if (part) blocks.push_back(part);
            continue;
        }
        // The layouts are read afresh at each call, so header and launch bar keep their place in
        // the order whichever side placeHeader() has put them on. The stretch has no widget and is
        // passed over.
        for (int j = 0; j < m_mainStack->count(); ++j)
            if (QWidget *content = m_mainStack->itemAt(j)->widget()) blocks.push_back(content);
    }
    // The cards come after the whole column, so Tab reaches their buttons last.
    blocks.push_back(m_artifactCard);
    blocks.push_back(m_quittingCard);
    return blocks;
}

// Decides whether Tab may stop at the widget: it must take the focus by itself and be on screen,
// or be reachable by scrolling with enough of it in view. It changes nothing, so moveFocus() can
// put it to every widget in the chain.
bool ContentView::shownForKeyboard(QWidget *widget) const
{
    if (!widget || !isAncestorOf(widget) || !takesTabFocus(widget) || widget->width() <= 0 || widget->height() <= 0) return false;
    if (auto *area = qobject_cast<QScrollArea *>(widget); area && area->widget()) {
        // A scroll area with controls of its own is no stop, since Tab goes to those controls. One
        // without them, such as plain text, stays a stop so that the keys can scroll it.
        const QList<QWidget *> inside = area->widget()->findChildren<QWidget *>();
        if (std::any_of(inside.cbegin(), inside.cend(), [](const QWidget *child) { return takesTabFocus(child); })) return false;
    }
    // Its rectangle in each holder in turn, cut to what the holder shows; a scrolling area shows it once
    // scrolled to, if its viewport can.
    QRect area(QPoint(0, 0), widget->size());
    bool scrolled = false;
    QWidget *inner = widget;
    for (QWidget *outer = widget->parentWidget(); outer; inner = outer, outer = outer->parentWidget()) {
        // Moves the rectangle from the inner widget's coordinates into its holder's, one level at
        // a time.
        area.translate(inner->pos());
        if (scrollAreaOfViewport(outer)) {
            // The viewport must be able to show the whole control, or leastScrolledExtent of it if
            // the control is larger. A button 30 high in a viewport 10 high fails wherever the
            // content is scrolled to, provided leastScrolledExtent is more than 10.
            if (outer->height() < std::min(area.height(), leastScrolledExtent) || outer->width() < std::min(area.width(), leastScrolledExtent))
                return false;
            // Where the control lies now does not matter, as scrolling can bring it in. The check
            // goes on outward with a rectangle at the viewport's corner, no larger than the
            // viewport.
            area = QRect(QPoint(0, 0), area.size().boundedTo(outer->size()));
            scrolled = true;
        } else {
            area &= outer->rect();
            if (area.isEmpty()) return false;
        }
        if (outer == this) break;
    }
    // Scrolled to, it may land elsewhere: the caller looks again once it is revealed.
    return scrolled || !coveredWhereItIs(widget);
}

bool ContentView::coveredWhereItIs(QWidget *widget) const
{
    // The widget's rectangle in this view's coordinates, cut to each holder in turn. What is left
    // is the part that could be seen if nothing lay on top.
    QRect area(widget->mapTo(this, QPoint(0, 0)), widget->size());
    for (QWidget *holder = widget->parentWidget(); holder && holder != this; holder = holder->parentWidget())
        area &= QRect(holder->mapTo(this, QPoint(0, 0)), holder->size());
    area &= rect();
    // A widget scrolled or clipped entirely out of sight counts as covered, so the focus does not
    // go to something unseen.
    if (area.isEmpty()) return true;
    // What lies over it: the cards, raised above the pages.
    QWidget *own = widget;
    while (own->parentWidget() && own->parentWidget() != this) own = own->parentWidget();
    const QObjectList &layers = children();
    // Qt keeps children in stacking order, so the siblings after the widget's own branch lie above
    // it. If the branch is not found, indexOf() gives -1, i starts at 0 and the loop does not run.
    for (qsizetype i = layers.indexOf(own) + 1; i > 0 && i < layers.size(); ++i) {
        auto *over = qobject_cast<QWidget *>(layers.at(i));
        if (!over || over->isWindow() || !over->isVisible() || !over->geometry().intersects(area)) continue;
        // A control must show whole; a list or text area is still usable with a good part beside the card.
        if (!qobject_cast<QAbstractScrollArea *>(widget)) return true;
        const QRect card = over->geometry();
        // The strips left, right, above and below the card. For a list spanning x 0 to 999 and a
        // card starting at 564, the left strip is 564 wide. One strip with leastScrolledExtent
        // both ways, or the list's own size if smaller, is enough.
        const QRect beside[] = {QRect(QPoint(area.left(), area.top()), QPoint(card.left() - 1, area.bottom())),
                                QRect(QPoint(card.right() + 1, area.top()), QPoint(area.right(), area.bottom())),
                                QRect(QPoint(area.left(), area.top()), QPoint(area.right(), card.top() - 1)),
                                QRect(QPoint(area.left(), card.bottom() + 1), QPoint(area.right(), area.bottom()))};
        const bool room = std::any_of(std::begin(beside), std::end(beside), [&](const QRect &part) {
            const QRect free = part & area;
            return free.width() >= std::min(area.width(), leastScrolledExtent) && free.height() >= std::min(area.height(), leastScrolledExtent);
        });
        if (!room) return true;
    }
    return false;
}

void ContentView::reveal(QWidget *widget)
{
    // Works outward through nested scroll areas: the inner one brings the widget into its
    // viewport, then the outer one scrolls to it there. The 8 leaves a little air above and below.
    // A null widget does nothing.
    for (QWidget *holder = widget ? widget->parentWidget() : nullptr; holder && !holder->isWindow(); holder = holder->parentWidget()) {
        if (QScrollArea *area = scrollAreaOfViewport(holder)) area->ensureWidgetVisible(widget, 0, 8);
    }
}

// Moves the focus to the next or previous stop in the order seen on screen and says whether it
// did. It lists the widgets Tab may stop at, sorts them by block and place in Qt's focus chain,
// turns the list to start after the present focus, and takes the first stop that can be shown
// uncovered.
bool ContentView::moveFocus(bool next)
{
    QWidget *top = window();
    std::map<const QWidget *, int> chain;
    int index = 0;
    // The chain is a ring, so the walk ends on coming back to the window. The count is a guard
    // against a ring that does not lead back to it.
    for (QWidget *widget = top->nextInFocusChain(); widget && widget != top && index < 100000; widget = widget->nextInFocusChain())
        chain.emplace(widget, index++);
    const QList<QWidget *> blocks = focusBlocks();
    // Sorts by block first, then by place in the chain. With the workspace open the rail is block
    // 0, so a rail button third in the chain gets (0, 2). A widget in no block ranks after the
    // last one.
    const auto key = [&](const QWidget *widget) {
        qsizetype rank = 0;
        while (rank < blocks.size() && blocks[rank] != widget && !blocks[rank]->isAncestorOf(widget)) ++rank;
        const auto found = chain.find(widget);
        return std::pair<qsizetype, int>(rank, found == chain.end() ? -1 : found->second);
    };
    std::vector<std::pair<std::pair<qsizetype, int>, QWidget *>> stops;
    // The map runs in order of address, which means nothing here; the sort below gives the real
    // order.
    for (const auto &[widget, place] : chain) {
        auto *candidate = const_cast<QWidget *>(widget);
        if (shownForKeyboard(candidate)) stops.push_back({key(candidate), candidate});
    }
    if (stops.empty()) return false;
    std::sort(stops.begin(), stops.end());
    if (!next) std::reverse(stops.begin(), stops.end());
    // The stops in the order Tab (Shift+Tab) meets them from the focus on, round to where it is.
    QWidget *focused = QApplication::focusWidget();
    // With stops A, B, C and the focus on B, Tab turns the list into C, A, B and Shift+Tab into A,
    // C, B, so B itself comes last. Past the last stop nothing is found, the list stays as it is
    // and the focus wraps round. With the focus outside this view the list starts at its first
    // stop, or its last for Shift+Tab.
    if (focused && isAncestorOf(focused)) {
        const auto here = key(focused);
        const auto first = std::find_if(stops.begin(), stops.end(), [&](const auto &stop) { return next ? here < stop.first : stop.first < here; });
        std::rotate(stops.begin(), first, stops.end());
    }
    for (const auto &[place, target] : stops) {
        // Revealed, a control of a scrolling area may come to lie under a card: then the next one.
        std::vector<std::pair<QScrollBar *, int>> positions;
        // The scroll positions are noted before revealing, so a stop that turns out to be covered
        // can be skipped without leaving its area scrolled.
        for (QWidget *holder = target->parentWidget(); holder && holder != this; holder = holder->parentWidget()) {
            if (QScrollArea *area = scrollAreaOfViewport(holder))
                for (QScrollBar *bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) positions.emplace_back(bar, bar->value());
        }
        reveal(target);
        // With no scroll area around it the control has not moved, and shownForKeyboard() has
        // already checked that nothing covers it.
        if (!positions.empty() && coveredWhereItIs(target)) {
            for (const auto &[bar, value] : positions) bar->setValue(value);
            continue;
        }
        // The reason tells the control that the keyboard brought the focus, which many controls
        // need to know to draw a focus ring or select their text.
        target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

// Qt calls this for Tab and Shift+Tab. The override puts the order on screen in place of the order
// in which the widgets were made.
bool ContentView::focusNextPrevChild(bool next) { return moveFocus(next); }

void ContentView::focusChanged(QWidget *, QWidget *now)
{
    // Where the user was, kept past a focus cleared on the way to Settings.
    if (!now || !m_workspace->isAncestorOf(now)) return;
    m_lastWorkspaceFocus = now;
    // The drawer's own controls are left out, so closing the drawer returns the focus to a control
    // that is still on show.
    if (!m_drawer->isAncestorOf(now)) m_lastMainFocus = now;
}

void ContentView::keepFocusInDrawer()
{
    QWidget *focused = QApplication::focusWidget();
    // This runs a turn after the section changed. By then the drawer may have closed, or the new
    // pane may have taken the focus itself, and in both cases there is nothing to do.
    if (!m_navigation.diagnosticsOpen() || (focused && m_drawer->isAncestorOf(focused) && focused->isVisible())) return;
    // The selected tab, else the strip's first control.
    QWidget *strip = m_workbench->strip();
    QWidget *chosen = nullptr;
    for (OvTabButton *tab : strip->findChildren<OvTabButton *>())
        if (tab->selected() && shownForKeyboard(tab)) chosen = tab;
    // Used when no selected tab can take the focus, for instance because it is hidden. The walk
    // stays inside the strip and ends at its first usable control; if there is none, the focus is
    // left as it is.
    for (QWidget *widget = strip->nextInFocusChain(); !chosen && widget != strip && strip->isAncestorOf(widget); widget = widget->nextInFocusChain())
        if (shownForKeyboard(widget)) chosen = widget;
    if (chosen) chosen->setFocus(KeyboardFocusFrame::handBackReason());
}

// Tries the very widget first, then one with the same object name, then the fallback. The name
// matters because a page may destroy a control and build a new one in its place while the focus is
// away.
void ContentView::handFocusBack(const FocusPlace &preferred, QWidget *fallback)
{
    const auto give = [this](QWidget *widget) {
        // The widget must still belong to this view and be able to take the focus; a disabled or
        // hidden one is refused and the next choice is tried.
        if (!widget || !isAncestorOf(widget) || !takesTabFocus(widget)) return false;
        widget->setFocus(KeyboardFocusFrame::handBackReason());
        reveal(widget);
        return true;
    };
    if (give(preferred.widget)) return;
    // A place without a name cannot be found again, so there is no point in waiting for new
    // controls.
    if (preferred.name.isEmpty()) {
        give(fallback);
        return;
    }
    // The one made again in its place, once the page that shows it again has shown its new controls.
    QTimer::singleShot(0, this, [this, give, name = preferred.name, fallback = QPointer<QWidget>(fallback)] {
        // Several controls may share the name; the first one able to take the focus gets it. The
        // fallback is held by a QPointer because it too may be deleted before the timer fires.
        for (QWidget *widget : m_workspace->findChildren<QWidget *>(name))
            if (give(widget)) return;
        give(fallback);
    });
}

void ContentView::refreshProjectParts()
{
    const bool selected = m_model.selectedProject().has_value();
    m_launchBarSlot->setVisible(selected);
    // The empty state stands exactly when launch bar and recent runs do not, so the column shows
    // either a project's parts or the invitation to add one.
    m_emptyState->setVisible(!selected);
    m_recentRunsSlot->setVisible(selected);
    // Showing or hiding the launch bar changes the room it takes, which can send the header into
    // the main area or bring it back.
    placeHeader();
}

std::optional<QString> ContentView::shownError(const OrvaneAppModel &model)
{
    const auto &error = model.errorMessage();
    if (!error) return std::nullopt;
    // An error is held back just while a session is active and its run message has the very same
    // text. Without an active session the error is shown, even if the two texts agree.
    if (model.activeSessionID() && model.runMessage() && *model.runMessage() == *error) return std::nullopt;
    return error;
}

void ContentView::refreshErrorNotice()
{
    const std::optional<QString> error = shownError(m_model);
    // The notice itself is compared as well as the text, so an error whose notice no longer exists
    // gets a new one.
    if (error == m_errorShown && (m_errorNotice != nullptr) == error.has_value()) return;
    m_errorShown = error;
    if (m_errorNotice) {
        m_errorNotice->hide();
        // The change may come from the notice's own dismiss button, whose click handler is still
        // running inside it. Deleting it at once would destroy the object under that call, so it
        // is hidden now and deleted later.
        m_errorNotice->deleteLater();
        m_errorNotice.clear();
    }
    if (error) {
        OrvaneAppModel *model = &m_model;
        // The callback holds the model and not this view: dismissing changes the model, whose
        // signal then brings the change back here.
        auto *notice = new OvNotice(*error, true, false, std::nullopt, [model] { model->dismissRunError(); }, m_errorHolder);
        notice->setObjectName(QStringLiteral("error-notice"));
        m_errorHolder->layout()->addWidget(notice);
        m_errorNotice = notice;
    }
    m_errorHolder->setVisible(error.has_value());
    // A new failure is brought into the main area's view once laid out, whatever that area was scrolled
    // to (a launch bar kept in view beside a tall drawer, say).
    if (error) {
        // The notice may be dismissed or replaced before this runs, so the pointer is looked at
        // then and not captured now.
        QMetaObject::invokeMethod(
            this, [this] { if (m_errorNotice) m_scroll->ensureWidgetVisible(m_errorNotice, 0, 0); }, Qt::QueuedConnection);
    }
}

void ContentView::refreshRunSummary() { m_runSummarySlot->setVisible(m_model.activeSessionID() || !m_model.recentRuns().isEmpty()); }

// The name of the run's target, looked for among the recent runs, then the history, then the
// active session. The first entry with the id decides, even if it has no name. The title then
// falls back to the first eight characters of the id: 3f9a1c2e-77 gives "Run 3f9a1c2e".
QString ContentView::artifactTitle(const OrvaneAppModel &model, const QString &sessionID)
{
    QList<ConsoleSessionSummary> runs = model.recentRuns();
    runs += model.history();
    if (model.activeSession()) runs.append(*model.activeSession());
    for (const ConsoleSessionSummary &run : runs) {
        if (run.id != sessionID) continue;
        if (run.targetName) return *run.targetName;
        break;
    }
    return QStringLiteral("Run ") + sessionID.left(8);
}

void ContentView::refreshArtifactCard()
{
    const auto &feedback = m_model.artifactFeedback();
    const bool shown = feedback && !m_model.quitting();
    m_artifactCard->setVisible(shown);
    if (!shown) {
        // Forgotten while hidden, so feedback that comes back with the same id, say after quitting
        // was called off, has its clearing scheduled again.
        m_seenFeedbackID.reset();
        return;
    }
    m_artifactTitle->setText(artifactTitle(m_model, feedback->sessionID));
    // The title and feedback can change the card's height, and its place is measured from the
    // bottom edge, so it is placed after the text is set.
    placeCards();
    // Every new feedback is a new card, which asks once for its own clearing.
    if (m_seenFeedbackID != feedback->id) {
        // Noted before the model is called, so a signal raised during that call finds the id
        // already seen and does not schedule a second time.
        m_seenFeedbackID = feedback->id;
        m_model.scheduleFeedbackClear(feedback->id);
    }
}

void ContentView::refreshQuitting()
{
    const bool quitting = m_model.quitting();
    // Disabling the pages stops input to the workspace and Settings together. The quitting card is
    // not inside them, so it keeps its normal look.
    m_pages->setEnabled(!quitting);
    m_quittingCard->setVisible(quitting);
    if (!quitting) return;
    m_quittingHeadline->setText(m_model.unfinishedRuns().isEmpty() ? QStringLiteral("Finishing up…") : QStringLiteral("Stopping active runs…"));
    placeCards();
}

// Makes the sheet match the model's prompt: no prompt closes it, the same purpose keeps it, and
// another purpose replaces it. The sheet's callbacks do not close it themselves; they clear the
// prompt, and its signal leads back here.
void ContentView::refreshHostSheet()
{
    const auto &prompt = m_model.remoteDirectoryPrompt();
    if (!prompt) {
        if (m_hostSheet) {
            m_hostSheet->disconnect(this);
            m_hostSheet->close();
        }
        return;
    }
    // A repeated signal for the same purpose keeps the open sheet, and with it the folder the user
    // has reached.
    if (m_hostSheet && m_hostSheet->purpose() == *prompt) return;
    if (m_hostSheet) m_hostSheet->close();
    // Copied because prompt refers to the model's own value, which the callbacks themselves
    // change; a reference would no longer hold the purpose by then.
    const RemoteDirectoryPurpose purpose = *prompt;
    OrvaneAppModel *model = &m_model;
    auto *sheet = new HostDirectoryBrowser(
        purpose, m_model,
        [model, purpose](const QString &path) {
            // The choice is handed over before the prompt is cleared, since clearing it closes the
            // sheet this callback belongs to.
            model->chooseRemoteDirectory(path, purpose);
            model->setRemoteDirectoryPrompt(std::nullopt);
        },
        [model] { model->setRemoteDirectoryPrompt(std::nullopt); }, this);
    // The sheet deletes itself once closed, so each prompt starts with a fresh one.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_hostSheet = sheet;
    sheet->open();
}

} // namespace orvane
