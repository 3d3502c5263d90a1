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
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// A title and a wrapping detail, inset 16 on every edge, in a scroll area.
QScrollArea *sentryMessageBlock(const QString &objectName, const QString &title, const QString &detail, QLabel **titleLabel, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(objectName);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(0);
    auto *content = new QWidget(scroll);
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
    const auto tint = [text] { inspection_text::setForeground(text, OvTheme::current().secondary()); };
    tint();
    followAppearance(text, tint);
    column->addWidget(heading);
    column->addWidget(text);
    column->addStretch(1);
    scroll->setWidget(content);
    if (titleLabel) *titleLabel = heading;
    return scroll;
}

// A frameless vertical scroll area around `content`, named after it; the content's own controls take
// the focus, never the frame.
void scrollVertically(QScrollArea *scroll, QWidget *content)
{
    scroll->setObjectName(content->objectName() + QStringLiteral("-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(0);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
}

} // namespace

// The notices' scroll area: as tall as the pane allows them (its cap), and never a reason for the pane
// to be taller than it is given.
class SentryNoticeScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void setCap(int cap)
    {
        if (cap == m_cap) return;
        m_cap = cap;
        updateGeometry();
    }
    QSize sizeHint() const override { return QSize(QScrollArea::sizeHint().width(), m_cap); }
    QSize minimumSizeHint() const override { return QSize(0, 0); }

private:
    int m_cap = 0;
};

SentryPane::SentryPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry &sentry, SentryPaneTiming timing, QWidget *parent)
    : QWidget(parent), m_model(model), m_sentry(&sentry),
      m_projectID(model.selectedProject() ? std::optional<QUuid>(model.selectedProject()->id) : std::nullopt)
{
    m_navigation = &navigation;
    setObjectName(QStringLiteral("crashes-pane"));
    setAccessibleName(QStringLiteral("Crashes"));
    build();
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("crashes-refresh-timer"));
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(int(timing.refreshInterval.count()));
    connect(m_timer, &QTimer::timeout, this, &SentryPane::tick);
    for (auto signal : {&AppSentry::signInChanged, &AppSentry::noticeChanged, &AppSentry::linksChanged, &AppSentry::statesChanged,
                        &AppSentry::loadedChanged, &AppSentry::connectionsChanged})
        connect(&sentry, signal, this, &SentryPane::redraw);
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

std::optional<CatalogEntry> SentryPane::project() const
{
    std::optional<CatalogEntry> selected = m_model.selectedProject();
    if (!selected || !m_projectID || selected->id != *m_projectID) return std::nullopt;
    return selected;
}

SentryProjectState SentryPane::state() const
{
    const std::optional<CatalogEntry> shown = project();
    return shown && m_sentry ? m_sentry->state(shown->id) : SentryProjectState();
}

QString SentryPane::displayName(const CatalogEntry &project)
{
    return QFileInfo(project.container.url.path()).completeBaseName();
}

QString SentryPane::incompleteText(const QStringList &failures)
{
    return QStringLiteral("Results are incomplete.\n") + failures.join(QLatin1Char('\n'));
}

QString SentryPane::statePage() const
{
    QWidget *shown = m_states->currentWidget();
    if (auto *scroll = qobject_cast<QScrollArea *>(shown); scroll && m_holders.contains(scroll->widget())) shown = scroll->widget();
    return shown->objectName();
}

bool SentryPane::eventFilter(QObject *watched, QEvent *event)
{
    // Text or fonts that change the notices' height.
    if (watched == m_notices && event->type() == QEvent::LayoutRequest) fitNotices();
    return QWidget::eventFilter(watched, event);
}

void SentryPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // After the layout that resized the pane has ended: a change asked for inside it is lost.
    QMetaObject::invokeMethod(this, [this] { fitNotices(); }, Qt::QueuedConnection);
}

// The notices take what their lines need, but never more than half the pane: the page below keeps the
// rest, and the notices scroll.
void SentryPane::fitNotices()
{
    if (!m_noticeScroll) return;
    const auto linesAt = [this](int width) {
        return m_noticeLayout->hasHeightForWidth() ? m_noticeLayout->totalHeightForWidth(std::max(1, width)) : m_noticeLayout->totalSizeHint().height();
    };
    const int toolbar = m_toolbarBlock && !m_toolbarBlock->isHidden() ? m_toolbarBlock->sizeHint().height() : 0;
    const int cap = std::max(0, (height() - toolbar) / 2);
    int wanted = linesAt(width());
    // Scrolled, they are laid out beside the scroll bar, and never squeezed onto one another.
    if (wanted > cap) wanted = linesAt(width() - m_noticeScroll->verticalScrollBar()->sizeHint().width());
    m_notices->setMinimumHeight(wanted);
    m_noticeScroll->setCap(std::min(wanted, cap));
}

void SentryPane::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The toolbar block and its divider, shown while the project has links.
    if (const std::optional<CatalogEntry> shown = project()) {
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

    m_noticeScroll = new SentryNoticeScroll(this);
    m_noticeScroll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    m_notices = new QWidget(m_noticeScroll);
    m_notices->setObjectName(QStringLiteral("crashes-notices"));
    m_noticeLayout = new QVBoxLayout(m_notices);
    m_noticeLayout->setContentsMargins(0, 0, 0, 0);
    m_noticeLayout->setSpacing(0);
    scrollVertically(m_noticeScroll, m_notices);
    m_notices->installEventFilter(this);
    column->addWidget(m_noticeScroll);

    m_states = new QStackedWidget(this);
    m_states->setObjectName(QStringLiteral("crashes-state-area"));
    // The page area takes what the notices leave, however little: its pages scroll or clip, and the pane
    // never asks the drawer for more height than it has.
    m_states->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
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
    QWidget *list = m_projectID ? m_issueList = new SentryIssueList(*m_sentry, *m_projectID, {}, split) : new QWidget(split);
    list->setMinimumWidth(std::max(260, list->minimumSizeHint().width())); // never narrower than its status filter
    m_detailColumn = new QStackedWidget(split);
    m_detailColumn->setMinimumWidth(320);
    m_detailEmpty = sentryMessageBlock(QStringLiteral("crashes-detail-empty"), QStringLiteral("No issues to inspect"),
                                       QStringLiteral("Select an issue to review its exception, frames, and breadcrumbs."), &m_detailTitle, m_detailColumn);
    m_detailColumn->addWidget(m_detailEmpty);
    split->addWidget(list);
    split->addWidget(m_detailColumn);
    split->setSizes({350, 600});
    m_listDetail = split;

    // The prompts are as tall as their symbol, text and button: a short drawer scrolls them.
    for (QWidget *page : {m_signingIn, static_cast<QWidget *>(m_connect), static_cast<QWidget *>(m_choose)}) {
        auto *scroll = new QScrollArea(m_states);
        scrollVertically(scroll, page);
        m_holders.insert(page, scroll);
    }
    for (QWidget *page : {static_cast<QWidget *>(m_selectProject), m_signingIn, static_cast<QWidget *>(m_connect),
                          static_cast<QWidget *>(m_choose), m_listDetail})
        m_states->addWidget(m_holders.value(page, page));
    column->addWidget(m_states, 1);
}

void SentryPane::redraw()
{
    if (!m_sentry) return;
    const std::optional<CatalogEntry> shown = project();
    const QList<SentryProjectLink> links = m_sentry->links(shown ? std::optional<QUuid>(shown->id) : std::nullopt);
    QWidget *page = m_listDetail;
    if (!shown)
        page = m_selectProject;
    else if (m_sentry->signIn().phase != SentrySignIn::Phase::idle)
        page = m_signingIn;
    else if (!m_sentry->isConnected())
        page = m_connect;
    else if (links.isEmpty())
        page = m_choose;
    m_states->setCurrentWidget(m_holders.value(page, page));
    if (m_toolbarBlock) m_toolbarBlock->setVisible(!links.isEmpty());
    m_connect->setEnabled(m_sentry->loaded());
    if (shown)
        m_choose->detailLabel()->setText(QStringLiteral("Choose all Sentry projects related to ") + displayName(*shown) +
                                         QStringLiteral(", including its apps and servers."));
    m_detailTitle->setText(state().issues.isEmpty() ? QStringLiteral("No issues to inspect") : QStringLiteral("Select an issue"));
    redrawNotices();
    redrawListDetail();
}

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
    if (m_detail && (!selected || m_detail->entry().id() != selected->id())) {
        m_detailColumn->removeWidget(m_detail);
        m_detail->hide();
        std::exchange(m_detail, nullptr)->deleteLater();
    }
    if (selected && !m_detail) {
        m_detail = new SentryIssueDetail(*m_sentry, *m_projectID, *selected, m_navigation, m_terminals, {}, m_detailColumn);
        m_detailColumn->addWidget(m_detail);
    }
    if (m_detail) m_detail->setState(current);
    m_detailColumn->setCurrentWidget(m_detail ? static_cast<QWidget *>(m_detail) : m_detailEmpty);
}

void SentryPane::redrawNotices()
{
    while (QLayoutItem *item = m_noticeLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide(); // out of the layout, it would still be drawn where it was until deleted
            widget->deleteLater();
        }
        delete item;
    }
    const std::optional<CatalogEntry> shown = project();
    const SentryProjectState current = state();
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
    if (const std::optional<QString> notice = m_sentry->notice())
        add(QStringLiteral("crashes-notice"), *notice, [sentry = m_sentry] {
            if (sentry) sentry->setNotice(std::nullopt);
        });
    // A reload under way is the answer to the last failure: its notices wait for the outcome.
    if (shown && current.issue && !current.loading && !m_sentry->links(shown->id).isEmpty())
        add(QStringLiteral("crashes-list-issue"), *current.issue, [this] {
            if (const std::optional<CatalogEntry> now = project(); now && m_sentry)
                m_sentry->updateState(now->id, [](SentryProjectState &s) { s.issue.reset(); });
        });
    if (const QStringList failures = current.failures(); !failures.isEmpty() && !current.loading)
        add(QStringLiteral("crashes-incomplete"), incompleteText(failures), {});
    m_noticeScroll->setVisible(m_noticeLayout->count() > 0);
    fitNotices();
}

SentryLinkManager *SentryPane::linkManager() const { return qobject_cast<SentryLinkManager *>(m_linkManager.data()); }

void SentryPane::manageProjects()
{
    const std::optional<CatalogEntry> shown = project();
    if (!shown || !m_sentry || m_linkManager) return;
    // A child of the pane: a new pane for another project closes it.
    auto *manager = new SentryLinkManager(*m_sentry, *shown, m_sentry->links(shown->id), this);
    manager->setAttribute(Qt::WA_DeleteOnClose);
    m_linkManager = manager;
    manager->open();
}

// Refreshing.

void SentryPane::appear()
{
    const std::optional<CatalogEntry> shown = project();
    if (!shown || !m_sentry) return;
    m_sentry->scanForDSNs(shown->id, shown->container.url.toLocalFile(), false);
    m_sentry->refreshIssues(shown->id, !m_sentry->state(shown->id).checked.has_value());
    m_timer->start();
}

void SentryPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || m_appeared) return;
    m_appeared = true;
    appear();
}

void SentryPane::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    m_timer->stop();
    m_appeared = false;
}

// The window's activation reaches its children as WindowActivate (ActivationChange stops at the window).
bool SentryPane::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        if (const std::optional<CatalogEntry> shown = project(); shown && m_sentry) m_sentry->refreshIssues(shown->id, false);
    return QWidget::event(event);
}

void SentryPane::tick()
{
    if (!window()->isActiveWindow()) return;
    if (const std::optional<CatalogEntry> shown = project(); shown && m_sentry) m_sentry->refreshIssues(shown->id, false);
}

void SentryPane::connectionsChanged()
{
    const std::optional<CatalogEntry> shown = project();
    if (!shown || !m_sentry) return;
    m_sentry->scanForDSNs(shown->id, shown->container.url.toLocalFile(), false);
    m_sentry->refreshIssues(shown->id, true);
}

} // namespace orvane
