/*
 * Shows the crashes of the project that was selected when the pane was made, as one of five pages
 * below an optional toolbar and the notices. build() makes the lasting widgets once; after that
 * redraw() runs on the model's signals, picks the page from the model's state and brings the
 * notices, the list and the detail up to date. Being shown, a timer, the window's activation and a
 * change of connections each ask the model for fresh issues, and the model's signals lead back to
 * redraw(). If the selection moves to another project, project() yields nothing and the pane stops
 * acting on the model's issues.
 */
#include "Orvane/SentryPane/SentryPane.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/SentryPane/SentryLinkManager.h"
#include "Orvane/SentryPane/SentrySignInProgress.h"
#include "Orvane/SentryPane/SentryToolbar.h"
#include "Orvane/SentryPane/SentryIssueDetail.h"
#include "Orvane/SentryPane/SentryIssueList.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtGui/QShowEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// A title and a wrapping detail, inset 16 on every edge.
QWidget *sentryMessageBlock(const QString &objectName, const QString &title, const QString &detail, QLabel **titleLabel, QWidget *parent)
{
    // The title and detail labels are named after the block, for example
    // "crashes-detail-empty-title". Both are plain text, so markup in them is shown literally.
    auto *content = new QWidget(parent);
    content->setObjectName(objectName);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    auto *heading = new QLabel(title, content);
    heading->setObjectName(objectName + QStringLiteral("-title"));
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    auto *text = new QLabel(detail, content);
    text->setObjectName(objectName + QStringLiteral("-detail"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QFont small = text->font();
    small.setPixelSize(12);
    text->setFont(small);
    // The colour is set as a fixed value, so it is applied now and also handed to followAppearance
    // for later changes.
    const auto tint = [text] { inspection_text::setForeground(text, OvTheme::current().secondary()); };
    tint();
    followAppearance(text, tint);
    column->addWidget(heading);
    column->addWidget(text);
    column->addStretch(1);
    // A caller whose title never changes passes null; redraw() needs the label of the empty detail
    // page to reword it.
    if (titleLabel) *titleLabel = heading;
    return content;
}

// A frameless vertical scroll area around `content`, named after it; the content's own controls take
// the focus, never the frame.
QScrollArea *scrollVertically(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    // Reads the content's object name now, so the name must be set before the call:
    // "crashes-content" gives "crashes-content-scroll".
    scroll->setObjectName(content->objectName() + QStringLiteral("-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(0);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

// The state pages, one shown at a time. It asks for no more height than its page needs, so the pane's
// scroll area gives it the drawer's spare height and scrolls it, with the notices, when there is none.
class SentryStatePages : public QWidget {
public:
    explicit SentryStatePages(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("crashes-state-area"));
        m_column = new QVBoxLayout(this);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(0);
    }
    void addPage(QWidget *page)
    {
        // Hidden before it joins the layout, because a layout leaves out hidden widgets. The
        // height asked for is then that of the one visible page, not of all the pages together.
        page->setParent(this);
        page->hide();
        m_column->addWidget(page);
    }
    // As a stacked widget does: a focus on the page that goes passes to the page that comes.
    void setCurrent(QWidget *page)
    {
        // redraw() calls this on every model signal; without this return the focus could be moved
        // although the page stays the same.
        if (page == m_current) return;
        QWidget *previous = std::exchange(m_current, page);
        // The new page is shown before the old one is hidden. Hiding the focused control first
        // would let Qt pass the focus on to some other widget before it can be placed here.
        page->show();
        // The window remembers its focus child even while it is inactive, so the hand-over also
        // works in the background.
        QWidget *focused = window()->focusWidget();
        if (previous && focused && previous->isAncestorOf(focused)) {
            // A control that had the focus on this page before is preferred to the first one in
            // tab order.
            QWidget *next = page->focusWidget();
            // The focus chain is a ring, so the walk ends when it comes back to its start. A
            // candidate must take Tab focus itself, be enabled and lie inside the new page.
            // Visibility is asked relative to the page, since the pane around it may itself be
            // hidden. If nothing fits, the page itself is given the focus.
            for (QWidget *candidate = focused->nextInFocusChain(); !next && candidate != focused; candidate = candidate->nextInFocusChain())
                if ((candidate->focusPolicy() & Qt::TabFocus) && !candidate->focusProxy() && candidate->isVisibleTo(page) && candidate->isEnabled() &&
                    page->isAncestorOf(candidate))
                    next = candidate;
            (next ? next : page)->setFocus(Qt::OtherFocusReason);
        }
        if (previous) previous->hide();
    }
    QWidget *current() const { return m_current; }
    QSize sizeHint() const override { return minimumSizeHint(); }

private:
    QVBoxLayout *m_column;
    QWidget *m_current = nullptr;
};

// The project's id is taken once, here, and stays empty if nothing is selected. The pane does not
// move on to another project later.
SentryPane::SentryPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry &sentry, SentryPaneTiming timing, QWidget *parent)
    : QWidget(parent), m_model(model), m_sentry(&sentry),
      m_projectID(model.selectedProject() ? std::optional<QUuid>(model.selectedProject()->id) : std::nullopt)
{
    m_navigation = &navigation;
    setObjectName(QStringLiteral("crashes-pane"));
    setAccessibleName(QStringLiteral("Crashes"));
    // Must come before the connections and redraw(), which use the widgets made there.
    build();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("crashes-refresh-timer"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(timing.refreshInterval.count()));
    // Only connected here: appear() starts the timer and hideEvent() stops it.
    connect(m_timer, &QTimer::timeout, this, &SentryPane::tick);
    for (auto signal : {&AppSentry::signInChanged, &AppSentry::noticeChanged, &AppSentry::linksChanged, &AppSentry::statesChanged,
                        &AppSentry::loadedChanged, &AppSentry::connectionsChanged})
        connect(&sentry, signal, this, &SentryPane::redraw);
    // Connected after redraw() for the same signal. Qt calls slots in the order of connection, so
    // the page is updated before new issues are asked for.
    connect(&sentry, &AppSentry::connectionsChanged, this, &SentryPane::connectionsChanged);
    followAppearance(this, [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, OvTheme::current().surface());
        setPalette(palette);
    });
    setAutoFillBackground(true);
    redraw();
}

SentryPane::~SentryPane() = default;

// Reads the entry afresh from the model at each call and gives it only while the pane's own
// project is still selected. Callers test the result, so an old pane neither shows nor refreshes
// another project.
std::optional<CatalogEntry> SentryPane::project() const
{
    std::optional<CatalogEntry> selected = m_model.selectedProject();
    if (!selected || !m_projectID || selected->id != *m_projectID) return std::nullopt;
    return selected;
}

// Without a project or a model this is a default state, which the drawing code handles like any
// other.
SentryProjectState SentryPane::state() const
{
    const std::optional<CatalogEntry> shown = project();
    return shown && m_sentry ? m_sentry->state(shown->id) : SentryProjectState();
}

QString SentryPane::displayName(const CatalogEntry &project)
{
    // Removes only the last suffix: a path ending in "Shop.v2.xcodeproj" gives "Shop.v2".
    return QFileInfo(project.container.url.path()).completeBaseName();
}

// Each failure gets its own line below the heading: failures "a" and "b" with something checked
// read "Results are incomplete.", then "a", then "b".
QString SentryPane::incompleteText(const QStringList &failures, bool nothingChecked)
{
    return (nothingChecked ? QStringLiteral("No project could be checked.\n") : QStringLiteral("Results are incomplete.\n")) +
           failures.join(QLatin1Char('\n'));
}

// The redraw() in the constructor has already set a page, so there is one to name.
QString SentryPane::statePage() const { return m_states->current()->objectName(); }

void SentryPane::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar block and its divider, shown while the project has links.
    if (const std::optional<CatalogEntry> shown = project()) {
        // Made only if a project is selected at construction, which is why redraw() tests
        // m_toolbarBlock before it shows or hides it.
        m_toolbarBlock = new QWidget(this);
        m_toolbarBlock->setObjectName(QStringLiteral("crashes-toolbar-block"));
        auto *block = new QVBoxLayout(m_toolbarBlock);
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(0);
        m_toolbar = new SentryToolbar(m_model, *m_sentry, shown->id, [this] { manageProjects(); }, m_toolbarBlock);
        block->addWidget(m_toolbar);
        block->addWidget(new inspection_text::Rule([] { return OvTheme::current().border(); }, 0, m_toolbarBlock));
        column->addWidget(m_toolbarBlock);
    }

    // Below the toolbar, one scroll area holds the notices and the page: in a short drawer the whole of
    // them scrolls, and every notice and button can be reached; the pane never asks for more height
    // than the drawer has.
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("crashes-content"));
    auto *below = new QVBoxLayout(content);
    below->setContentsMargins(0, 0, 0, 0);
    below->setSpacing(0);
    m_notices = new QWidget(content);
    m_notices->setObjectName(QStringLiteral("crashes-notices"));
    m_noticeLayout = new QVBoxLayout(m_notices);
    m_noticeLayout->setContentsMargins(0, 0, 0, 0);
    m_noticeLayout->setSpacing(0);
    below->addWidget(m_notices);
    m_states = new SentryStatePages(content);
    below->addWidget(m_states, 1);
    m_scroll = scrollVertically(content, this);
    // Neither the scroll area nor its viewport fills its background, so the surface colour of the
    // pane shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_selectProject = sentryMessageBlock(QStringLiteral("crashes-select-project"), QStringLiteral("Select a project"),
                                         QStringLiteral("Crashes include the Sentry projects linked to the selected workspace."), nullptr, m_states);
    m_signingIn = new SentrySignInProgress(*m_sentry, m_states);
    m_connect = new OvEmptyState(QStringLiteral("ladybug"), QStringLiteral("Connect Sentry"),
                                 QStringLiteral("View this project's crash reports, resolve or archive them, and send them to an agent terminal. "
                                                "Sentry opens in your browser to approve access."),
                                 QStringLiteral("Connect Sentry…"), [this] {
                                     if (m_sentry) m_sentry->connect();
                                 },
                                 m_states);
    m_connect->setObjectName(QStringLiteral("crashes-connect"));
    m_choose = new OvEmptyState(QStringLiteral("ladybug"), QStringLiteral("Link Sentry projects"), QString(),
                                QStringLiteral("Choose Sentry Projects…"), [this] { manageProjects(); }, m_states);
    m_choose->setObjectName(QStringLiteral("crashes-choose-project"));

    auto *split = new QSplitter(Qt::Horizontal, m_states);
    split->setObjectName(QStringLiteral("crashes-list-detail"));
    split->setChildrenCollapsible(false);
    // m_issueList is assigned inside the condition and only when there is a project. Without one a
    // bare widget takes its place in the splitter, and redrawListDetail() has to test the pointer.
    QWidget *list = m_projectID ? m_issueList = new SentryIssueList(*m_sentry, *m_projectID, {}, split) : new QWidget(split);
    // The larger of the two widths wins: a hint of 300 gives 300, a hint of 200 gives 260. The
    // splitter's children cannot be collapsed, so this minimum also holds while dragging.
    list->setMinimumWidth(std::max(260, list->minimumSizeHint().width())); // never narrower than its status filter
    m_detailColumn = new QStackedWidget(split);
    m_detailColumn->setMinimumWidth(320);
    m_detailEmpty = scrollVertically(sentryMessageBlock(QStringLiteral("crashes-detail-empty"), QStringLiteral("No issues to inspect"),
                                                        QStringLiteral("Select an issue to review its exception, frames, and breadcrumbs."),
                                                        &m_detailTitle, m_detailColumn),
                                     m_detailColumn);
    m_detailColumn->addWidget(m_detailEmpty);
    split->addWidget(list);
    split->addWidget(m_detailColumn);
    // These act as proportions: the splitter shares out the width it really has, within the
    // minimum widths.
    split->setSizes({350, 600});
    // The status filter at its full height above a few rows: a shorter drawer scrolls the pane.
    split->setMinimumHeight(listDetailMinimumHeight);
    m_listDetail = split;

    // The casts give all the entries one type, which the braced list needs for its element type to
    // be deduced.
    for (QWidget *page : {m_selectProject, static_cast<QWidget *>(m_signingIn), static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_choose),
                          m_listDetail})
        m_states->addPage(page);
}

// Brings every part of the pane in line with the model. It can run at any time and any number of
// times, since it works from the current state and not from what changed.
void SentryPane::redraw()
{
    if (!m_sentry) return;
    const std::optional<CatalogEntry> shown = project();
    const QList<SentryProjectLink> links = m_sentry->links(shown ? std::optional<QUuid>(shown->id) : std::nullopt);
    // The first test that holds decides. A sign-in under way comes before the connection test, so
    // connecting a further account also shows its progress instead of the list. The list is left
    // for a project that is connected and has links.
    QWidget *page = m_listDetail;
    if (!shown)
        page = m_selectProject;
    else if (m_sentry->signIn().phase != SentrySignIn::Phase::idle)
        page = m_signingIn;
    else if (!m_sentry->isConnected())
        page = m_connect;
    else if (links.isEmpty())
        page = m_choose;
    m_states->setCurrent(page);
    // A refusal asks the user to act: in a short drawer its Copy Link is brought into view once the page
    // has taken its new height, as a refusal said at once would be.
    const bool refused = page == m_signingIn && m_sentry->signIn().refused;
    // Queued only when the refusal is new. Later redraws during the same refusal would otherwise
    // pull the view back after the user has scrolled.
    if (refused && !m_refusalShown)
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Delivers the waiting layout requests now, so that the scroll area knows the new
                // height before it is asked to scroll.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // Tested again because the call is queued: the page or the sign-in may have
                // changed by the time it runs.
                if (m_signingIn->isVisible() && m_sentry && m_sentry->signIn().refused)
                    m_scroll->ensureWidgetVisible(m_signingIn->copyLinkButton(), 0, 0);
            },
            Qt::QueuedConnection);
    // Follows the current state, so it falls back to false when the refusal ends and the next one
    // is brought into view again.
    m_refusalShown = refused;
    // Depends on the links alone, so the toolbar stays above the sign-in page of a project that
    // already has some.
    if (m_toolbarBlock) m_toolbarBlock->setVisible(!links.isEmpty());
    // The page can be chosen before the model has loaded; its button must wait until then.
    m_connect->setEnabled(m_sentry->loaded());
    if (shown)
        m_choose->detailLabel()->setText(QStringLiteral("Choose all Sentry projects related to ") + displayName(*shown) +
                                         QStringLiteral(", including its apps and servers."));
    m_detailTitle->setText(state().issues.isEmpty() ? QStringLiteral("No issues to inspect") : QStringLiteral("Select an issue"));
    redrawNotices();
    redrawListDetail();
}

// A detail is given the terminals when it is made, so the present one is deleted and
// redrawListDetail() makes another with the new pointer. The selection lives in the model's state
// and is not lost.
void SentryPane::setTerminals(AppTerminals *terminals)
{
    m_terminals = terminals;
    if (m_detail) {
        m_detailColumn->removeWidget(m_detail);
        delete std::exchange(m_detail, nullptr);
    }
    redrawListDetail();
}

// The list follows the state; the detail is made anew for each selected issue.
void SentryPane::redrawListDetail()
{
    const SentryProjectState current = state();
    if (m_issueList) m_issueList->setState(current);
    const std::optional<SentryIssueEntry> selected = project() ? current.selectedEntry() : std::nullopt;
    // The detail is replaced only when the selection is gone or has another id. A refresh that
    // keeps the same issue selected keeps the widget and just passes it the new state.
    if (m_detail && (!selected || m_detail->entry().id() != selected->id())) {
        m_detailColumn->removeWidget(m_detail);
        m_detail->hide();
        // The member is cleared at once, so the code below can make a new detail. The old one goes
        // later, in case this redraw was set off from within one of its own handlers.
        std::exchange(m_detail, nullptr)->deleteLater();
    }
    if (selected && !m_detail) {
        // Reading *m_projectID needs no test here: there is a selected entry only if project()
        // gave one, and that requires the id.
        m_detail = new SentryIssueDetail(*m_sentry, *m_projectID, *selected, m_navigation, m_terminals, {}, m_detailColumn);
        m_detailColumn->addWidget(m_detail);
    }
    if (m_detail) m_detail->setState(current);
    // With nothing selected, the empty page comes back.
    m_detailColumn->setCurrentWidget(m_detail ? static_cast<QWidget *>(m_detail) : m_detailEmpty);
}

// Makes all the notices anew from the current state. redraw(), its caller, has already tested
// m_sentry, so it is used here without another test.
void SentryPane::redrawNotices()
{
    while (QLayoutItem *item = m_noticeLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide(); // out of the layout, it would still be drawn where it was until deleted
            // Dismissing a notice changes the model, which can lead back here while that notice's
            // click is still being handled; deleting it at once would pull it from under its own
            // handler.
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<CatalogEntry> shown = project();
    const SentryProjectState current = state();
    // Each notice sits in a holder of its own that carries the inset, so removing the holder
    // removes both.
    auto add = [this](const QString &name, const QString &text, std::function<void()> dismiss) {
        auto *holder = new QWidget(m_notices);
        auto *inset = new QVBoxLayout(holder);
        inset->setContentsMargins(12, 8, 12, 8);
        auto *notice = new OvNotice(text, true, false, std::nullopt, std::move(dismiss), holder);
        notice->setObjectName(name);
        inset->addWidget(notice);
        m_noticeLayout->addWidget(holder);
        holder->show(); // now, not on a later turn: its height counts when the notices are fitted below
    };
    // The callback holds its own weak pointer to the model and tests it when clicked, as the
    // notice may stay up for a long time.
    if (const std::optional<QString> notice = m_sentry->notice())
        add(QStringLiteral("crashes-notice"), *notice, [sentry = m_sentry] {
            if (sentry) sentry->setNotice(std::nullopt);
        });
    // A reload under way is the answer to the last failure: its notices wait for the outcome.
    if (shown && current.issue && !current.loading && !m_sentry->links(shown->id).isEmpty())
        add(QStringLiteral("crashes-list-issue"), *current.issue, [this] {
            // The project is looked up at the click, not when the notice is made. Only the stored
            // issue is reset; the rest of the state is kept.
            if (const std::optional<CatalogEntry> now = project(); now && m_sentry)
                m_sentry->updateState(now->id, [](SentryProjectState &s) { s.issue.reset(); });
        });
    // Has no dismiss action: it stays until the state has no failures or a load begins.
    if (const QStringList failures = current.failures(); !failures.isEmpty() && !current.loading)
        add(QStringLiteral("crashes-incomplete"), incompleteText(failures, current.feed.nothingChecked()), {});
    // An empty container is hidden so that it takes no height above the page.
    m_notices->setVisible(m_noticeLayout->count() > 0);
}

// Null when no sheet is open, because the weak pointer clears itself when the sheet is deleted.
SentryLinkManager *SentryPane::linkManager() const { return qobject_cast<SentryLinkManager *>(m_linkManager.data()); }

void SentryPane::manageProjects()
{
    const std::optional<CatalogEntry> shown = project();
    // A set m_linkManager means that a sheet still exists, so a second request is ignored and an
    // unsaved draft is not covered by a second sheet.
    if (!shown || !m_sentry || m_linkManager) return;
    // A child of the pane: a new pane for another project closes it.
    auto *manager = new SentryLinkManager(*m_sentry, *shown, m_sentry->links(shown->id), this);
    // Closing deletes the sheet, which clears m_linkManager and lets the next request through.
    manager->setAttribute(Qt::WA_DeleteOnClose);
    m_linkManager = manager;
    // open() returns at once. Saved links come back through the model's linksChanged signal and
    // redraw().
    manager->open();
}

// Refreshing.

void SentryPane::appear()
{
    const std::optional<CatalogEntry> shown = project();
    if (!shown || !m_sentry) return;
    m_sentry->scanForDSNs(shown->id, shown->container.url.toLocalFile(), false);
    // The last argument is true only if the project's state has no recorded check. The timer and
    // the window's activation pass false, and a change of connections passes true.
    m_sentry->refreshIssues(shown->id, !m_sentry->state(shown->id).checked.has_value());
    m_timer->start();
}

void SentryPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored, and do not count as a new appearance. m_appeared limits appear() to once between
    // two hides.
    if (event->spontaneous() || m_appeared) return;
    m_appeared = true;
    appear();
}

void SentryPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising the window leaves the timer running; tick() then does nothing while the window is
    // inactive. A hide made by the application stops the timer and lets the next show call
    // appear() again.
    if (event->spontaneous()) return;
    m_timer->stop();
    m_appeared = false;
}

// The window's activation reaches its children as WindowActivate (ActivationChange stops at the window).
bool SentryPane::event(QEvent *event)
{
    // The event is not consumed: it goes on to QWidget below.
    if (event->type() == QEvent::WindowActivate)
        if (const std::optional<CatalogEntry> shown = project(); shown && m_sentry) m_sentry->refreshIssues(shown->id, false);
    return QWidget::event(event);
}

void SentryPane::tick()
{
    // A tick in an inactive window is dropped and not made up for; the window's next activation
    // asks for a refresh itself.
    if (!window()->isActiveWindow()) return;
    if (const std::optional<CatalogEntry> shown = project(); shown && m_sentry) m_sentry->refreshIssues(shown->id, false);
}

// What was found through the old accounts may no longer hold, so the scan and the refresh are
// asked for at once, without waiting for the timer.
void SentryPane::connectionsChanged()
{
    const std::optional<CatalogEntry> shown = project();
    if (!shown || !m_sentry) return;
    m_sentry->scanForDSNs(shown->id, shown->container.url.toLocalFile(), false);
    m_sentry->refreshIssues(shown->id, true);
}

} // namespace orvane
