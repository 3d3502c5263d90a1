/*
 * Shows the promoted apps as a page of cards and keeps the page in step with the model. The
 * model's signals lead to follow(), which reads the whole state, picks one of four contents,
 * rebuilds the cards if the list changed and turns the stack to the matching screen. A press on a
 * card goes to perform() and through open() to the opener; the answer may bring a notice, a second
 * address or a QR sheet. Answers can come late, so m_follows numbers the presses and outdated
 * answers are dropped.
 */
#include "Orvane/Account/OurAppsView.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvTheme.h"
#include "Platform/Bundle.h"

#include <QtGui/QAccessible>
#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QShowEvent>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QDialog>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace orvane {

namespace {

using tavrin::OurAppAction;
using tavrin::PromotedApp;

// A grid of cards on the page; in light appearance each card casts a soft shadow below it.
class OurAppsGridWidget final : public QWidget {
public:
    explicit OurAppsGridWidget(QWidget *parent) : QWidget(parent)
    {
        auto *grid = new OurAppsGridLayout(this);
        // The padding belongs to the layout, not to a widget around it: the grid paints the
        // shadows itself and cannot paint past its own edge. The 20 points at the sides hold the
        // 14 a shadow spreads.
        grid->setContentsMargins(OurAppsView::sidePadding, OurAppsView::endPadding, OurAppsView::sidePadding, OurAppsView::endPadding);
    }

protected:
    // A card shown, moved or resized repaints only its own rectangle; its shadow lies around it, so the
    // grid draws again. (A card added to a grid on screen is shown a turn after it was placed.)
    void childEvent(QChildEvent *event) override
    {
        QWidget::childEvent(event);
        // The layout is a child too, hence the widget test. A card is still being constructed when
        // this event comes, so its own class cannot be asked for yet.
        if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
            // The filter stays on a card that has moved to another parent, so the parent is
            // checked. update() only schedules the painting, which then sees the card's new
            // geometry.
            if (watched->parent() == this) update();
            break;
        default: break;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        if (OvTheme::current().dark) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const OurAppRow *card : findChildren<OurAppRow *>(Qt::FindDirectChildrenOnly)) {
            // Cards taken out by rebuildGrid() remain children until their deferred deletion runs;
            // they are hidden and must cast no shadow.
            if (!card->isVisibleTo(this)) continue;
            // Black at 7 % spread over 14 points, 6 points down, as rings fading outwards.
            const QRectF shape = QRectF(card->geometry()).translated(0, 6);
            constexpr int rings = 7;
            // Each ring is a filled shape of 1 % black (0.07 / 7), and they overlap. Only ring 7,
            // grown by 14 points, reaches the outer edge, while all seven lie under the card's
            // outline and add up to about 7 %.
            for (int ring = rings; ring >= 1; --ring) {
                const qreal grow = ring * 2.0;
                // The radius grows with the ring, which keeps the corners concentric.
                fillRounded(painter, shape.adjusted(-grow, -grow, grow, grow), OurAppRow::cardRadius + grow, QColor::fromRgbF(0, 0, 0, float(0.07 / rings)));
            }
        }
    }
};

// The placeholder grid as one element with its own name and none of its cards' parts: a screen reader
// says "Loading Our Apps" instead of reading the neutral blocks.
constexpr const char *ourAppsHidesChildren = "ourAppsHidesChildren";

class OurAppsPlaceholderAccessible final : public QAccessibleWidget {
public:
    explicit OurAppsPlaceholderAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
    // The four child queries have to agree. If childAt() still answered, a reader exploring by
    // position would find the blocks that childCount() denies.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = true;
        return state;
    }
};

// Qt asks this for objects of every kind, so anything but a marked widget gets null and is left to
// the other factories. An object without the property yields an invalid variant, which reads as
// false.
QAccessibleInterface *ourAppsAccessibleFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(ourAppsHidesChildren).toBool()) return nullptr;
    return new OurAppsPlaceholderAccessible(static_cast<QWidget *>(object));
}

void installOurAppsAccessibility()
{
    static std::once_flag once;
    // Several views may be built in one process; the factory is registered with the first and
    // serves them all.
    std::call_once(once, [] { QAccessible::installFactory(ourAppsAccessibleFactory); });
}

// The four placeholder cards' app: the real cards' shape with stand-in texts.
PromotedApp ourAppsPlaceholder(int index)
{
    PromotedApp app;
    app.id = QStringLiteral("placeholder-%1").arg(index);
    app.name = QStringLiteral("Placeholder app");
    app.shortDescription = QStringLiteral("A short description of the app, about as long as the real ones are.");
    app.platforms = {QStringLiteral("ios"), QStringLiteral("ipados"), QStringLiteral("macos")};
    return app;
}

// These only give the placeholder cards buttons of a realistic shape. The cards get an empty
// handler and sit in a disabled grid, so the addresses are not opened from there.
QList<OurAppAction> ourAppsPlaceholderActions()
{
    return {OurAppAction{tavrin::OurAppDestination::appStore, OurAppAction::Open{QUrl(QStringLiteral("https://apps.apple.com/")), std::nullopt}},
            OurAppAction{tavrin::OurAppDestination::website, OurAppAction::Open{QUrl(QStringLiteral("https://zembra.com/")), std::nullopt}}};
}

} // namespace

OvNotice *refusedLinkNotice(const QUrl &url, std::function<void()> dismiss, QWidget *parent)
{
    // Fully encoded, so the copied text survives pasting: a space, for instance, becomes %20. The
    // copy handler keeps its own string and does not depend on `url` living on.
    const QString address = url.toString(QUrl::FullyEncoded);
    auto *notice = new OvNotice(QStringLiteral("The desktop did not open the link. Copy it and open it in your browser."), false, false,
                                OvNotice::Action{QStringLiteral("Copy Link"), [address] { QGuiApplication::clipboard()->setText(address); }},
                                std::move(dismiss), parent);
    notice->setObjectName(QStringLiteral("refused-link"));
    notice->setToolTip(address);
    return notice;
}

bool isOpenableAddress(const QUrl &url)
{
    // A URL can be valid and still have no host, as a mailto link has, so both are tested before
    // the scheme.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https" || scheme == u"macappstore") return true;
    // The TV App Store link the actions make from a product number.
    return scheme == u"com.apple.tvappstore" && url.host() == tavrin::OurApps::tvAppStoreHost;
}

// Grid

OurAppsGridLayout::OurAppsGridLayout(QWidget *parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

// A layout class has to delete its own items. The cards are children of the grid widget and are
// not deleted with them.
OurAppsGridLayout::~OurAppsGridLayout()
{
    while (QLayoutItem *item = takeAt(0)) delete item;
}

// n columns have n - 1 gaps, so one gap is added to the width before dividing by 316. A width of
// 616 gives 632 / 316 = 2 columns, 615 gives 1, and anything too narrow still gives 1. The width
// is the one inside the margins.
int OurAppsGridLayout::columnCount(int gridWidth) { return std::max(1, (gridWidth + spacing) / (minimumColumnWidth + spacing)); }

void OurAppsGridLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
    invalidate();
}

// Qt walks a layout by index until it gets null, so an index past the end must answer null.
QLayoutItem *OurAppsGridLayout::itemAt(int index) const { return index >= 0 && index < m_items.size() ? m_items[index] : nullptr; }

// The caller becomes the owner of the item. Later items move down by one, which is why the
// destructor keeps taking index 0.
QLayoutItem *OurAppsGridLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem *item = m_items.takeAt(index);
    invalidate();
    return item;
}

// Measuring and placing share this one pass, so the height promised by heightForWidth() is the
// height setGeometry() uses.
int OurAppsGridLayout::arrange(const QRect &rect, bool place) const
{
    const QMargins margins = contentsMargins();
    const QRect inner = rect.marginsRemoved(margins);
    QList<QLayoutItem *> shown;
    // The item of a hidden card counts as empty. It gets no cell, and the cards after it close up.
    for (QLayoutItem *item : m_items)
        if (!item->isEmpty()) shown.append(item);
    const int columns = columnCount(inner.width());
    // With margins of 20 a width of 1000 leaves 960: three columns, (960 - 32) / 3 = 309 points
    // each. The one point lost in rounding stays free at the right.
    const int columnWidth = std::max(1, (inner.width() - spacing * (columns - 1)) / columns);
    int y = inner.top();
    for (int start = 0; start < shown.size(); start += columns) {
        // mid() stops at the end of the list, so the last row may be shorter; its cards keep the
        // common column width.
        const QList<QLayoutItem *> row = shown.mid(start, columns);
        int height = 0;
        for (const QLayoutItem *item : row)
            height = std::max(height, item->hasHeightForWidth() ? item->heightForWidth(columnWidth) : item->sizeHint().height());
        if (place) {
            for (int i = 0; i < row.size(); ++i) row[i]->setGeometry(QRect(inner.left() + i * (columnWidth + spacing), y, columnWidth, height));
        }
        y += height + spacing;
    }
    // Each row added a gap below itself, and the last one is taken back. Two rows of 100 with end
    // margins of 16 give 16 + 100 + 16 + 100 + 16 = 248; with no cards only the margins remain,
    // 32.
    if (!shown.isEmpty()) y -= spacing;
    return y - rect.top() + margins.bottom();
}

// The height of 0 does no harm, since arrange() reads only the left, top and width of the
// rectangle.
int OurAppsGridLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize OurAppsGridLayout::sizeHint() const
{
    const QMargins margins = contentsMargins();
    // The hint describes a single column, the narrowest regular form: 340 points wide with side
    // margins of 20.
    const int width = minimumColumnWidth + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize OurAppsGridLayout::minimumSize() const
{
    const QMargins margins = contentsMargins();
    int widest = 0;
    for (const QLayoutItem *item : m_items)
        if (!item->isEmpty()) widest = std::max(widest, item->minimumSize().width());
    // The minimum height is left at 0 because the true height depends on the width and is reported
    // through heightForWidth().
    return QSize(widest + margins.left() + margins.right(), 0);
}

void OurAppsGridLayout::setGeometry(const QRect &rect)
{
    // The base class stores the rectangle that contentsRect() reads, and columns() counts from
    // that.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// View

OurAppsView::OurAppsView(PromoModel &model, std::optional<QString> thisBundleID, tavrin::AppPlatform platform, AddressOpener opener,
                         AppIconCache &icons, QWidget *parent)
    : QWidget(parent), m_model(model), m_thisBundleID(std::move(thisBundleID)), m_platform(platform), m_opener(std::move(opener)), m_icons(icons)
{
    setObjectName(QStringLiteral("our-apps"));
    setWindowTitle(QStringLiteral("Our Apps"));
    auto *column = new QVBoxLayout(this);
    m_column = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *heading = new OvSectionHeading(QStringLiteral("Our Apps"), nullptr, this);
    heading->setContentsMargins(sidePadding, endPadding, sidePadding, 0);
    column->addWidget(heading);

    // Created without a parent; addLayout() adopts it, so the pages added later become children of
    // this view.
    m_stack = new QStackedLayout;
    column->addLayout(m_stack, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("our-apps-scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scrollContent = new QWidget;
    m_scrollContent->setAutoFillBackground(false);
    auto *grids = new QVBoxLayout(m_scrollContent);
    grids->setContentsMargins(0, 0, 0, 0);
    grids->setSpacing(0);

    m_placeholderGrid = new OurAppsGridWidget(m_scrollContent);
    m_placeholderGrid->setObjectName(QStringLiteral("our-apps-placeholders"));
    // Before anything asks for the grid's element: the first answer is kept.
    installOurAppsAccessibility();
    // The factory knows the grid by this property. It is set before the name because setting a
    // name sends an accessibility event, which may already ask for the element.
    m_placeholderGrid->setProperty(ourAppsHidesChildren, true);
    m_placeholderGrid->setAccessibleName(QStringLiteral("Loading Our Apps"));
    for (int index = 0; index < 4; ++index) {
        auto *card = new OurAppRow(ourAppsPlaceholder(index), false, ourAppsPlaceholderActions(), {}, m_icons, m_placeholderGrid);
        card->setRedacted(true);
        m_placeholderGrid->layout()->addWidget(card);
        m_placeholders.append(card);
    }
    // No control of a placeholder card reacts.
    m_placeholderGrid->setEnabled(false);
    m_pulse = new Pulse(m_placeholderGrid);
    grids->addWidget(m_placeholderGrid);

    m_appGrid = new OurAppsGridWidget(m_scrollContent);
    m_appGrid->setObjectName(QStringLiteral("our-apps-grid"));
    grids->addWidget(m_appGrid);
    // Takes up the spare height, so a short grid stays at the top of the page.
    grids->addStretch(1);
    // The content gets its layout before it is handed over; from here on the scroll area owns it.
    m_scroll->setWidget(m_scrollContent);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_stack->addWidget(m_scroll);

    m_empty = new OvEmptyState(QStringLiteral("square.grid.2x2"), QStringLiteral("No Apps to Show"), QStringLiteral("Check back soon."));
    m_stack->addWidget(m_empty);
    m_unavailable = new OvEmptyState(QStringLiteral("wifi.exclamationmark"), QStringLiteral("Our Apps Unavailable"),
                                     QStringLiteral("The list could not be loaded. Check your connection and try again."), QStringLiteral("Try Again"),
                                     [this] { startLoad(); });
    m_stack->addWidget(m_unavailable);

    auto *reload = new QAction(QStringLiteral("Refresh"), this);
    reload->setShortcut(QKeySequence::Refresh);
    // The shortcut works while the focus is on this page or inside it, and leaves the key free
    // elsewhere in the window.
    reload->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(reload, &QAction::triggered, this, &OurAppsView::refresh);
    addAction(reload);

    // Any of the four can change which screen is right, so they share one slot that looks at the
    // state afresh.
    for (auto signal : {&PromoModel::appsChanged, &PromoModel::isLoadingChanged, &PromoModel::loadedAtChanged, &PromoModel::loadFailedChanged})
        connect(&model, signal, this, &OurAppsView::follow);
    // The model may already hold a list, in which case no signal would announce it.
    follow();
}

OurAppsView::~OurAppsView() = default;

// The second half covers the time before the first load has started, so a new page shows
// placeholders and not "No Apps to Show".
bool OurAppsView::showsLoading() const { return m_model.isLoading() || (!m_model.loadedAt() && !m_model.loadFailed()); }

QList<OurAppRow *> OurAppsView::rows() const
{
    switch (m_content) {
    case Content::placeholders: return m_placeholders;
    case Content::grid: return m_cards;
    case Content::empty:
    case Content::unavailable: break;
    }
    // The cards of an earlier list may still be kept in m_cards, but they are not on screen and
    // are not reported.
    return {};
}

int OurAppsView::columns() const
{
    const QWidget *grid = m_content == Content::placeholders ? m_placeholderGrid : m_appGrid;
    // The cast relies on OurAppsGridWidget giving both grids this layout.
    return static_cast<const OurAppsGridLayout *>(grid->layout())->columns();
}

QRCodeSheet *OurAppsView::codeSheet() const { return m_sheet ? m_sheet->findChild<QRCodeSheet *>() : nullptr; }

// Spontaneous show events come from the window system, for example when a minimised window is
// restored, and start no load.
void OurAppsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each appearance asks for a fresh list; the model joins a load under way.
    if (!event->spontaneous()) startLoad();
}

void OurAppsView::refresh() { startLoad(); }

void OurAppsView::startLoad()
{
    // Started on a later turn, like any owned task: two quick presses meet in the model's one load.
    PromoModel *model = &m_model;
    // The task captures the model alone, so it does not need this view to exist when it runs.
    model->launchOwnedTask([model](platform::Cancellation) { return model->load(); });
}

void OurAppsView::follow()
{
    const QList<PromotedApp> apps = m_model.visibleApps();
    Content next = Content::grid;
    // A list at hand wins over everything else: cards stay up during a refresh and after a failed
    // one. Loading is asked before failure, so "Try Again" brings the placeholders back.
    if (apps.isEmpty()) next = showsLoading() ? Content::placeholders : m_model.loadFailed() ? Content::unavailable : Content::empty;
    // An unchanged list keeps its cards, and with them focus and scroll position. This also holds
    // when the list was empty in between, as m_shownApps is not cleared then.
    if (next == Content::grid && apps != m_shownApps) rebuildGrid(apps);
    m_content = next;
    // Both grids live in the same scroll area, so visibility chooses between them and the stack
    // chooses between that area and the two state pages.
    m_placeholderGrid->setVisible(next == Content::placeholders);
    m_appGrid->setVisible(next == Content::grid);
    switch (next) {
    case Content::placeholders:
    case Content::grid: m_stack->setCurrentWidget(m_scroll); break;
    case Content::empty: m_stack->setCurrentWidget(m_empty); break;
    case Content::unavailable: m_stack->setCurrentWidget(m_unavailable); break;
    }
}

void OurAppsView::rebuildGrid(const QList<PromotedApp> &apps)
{
    for (OurAppRow *card : std::as_const(m_cards)) {
        m_appGrid->layout()->removeWidget(card);
        card->hide();
        // Deferred, so that a card whose own code is still running further up the stack is not
        // destroyed under it.
        card->deleteLater();
    }
    m_cards.clear();
    m_shownApps = apps;
    // An absent and an empty identifier both mean unknown. Otherwise an app listed without one
    // could pass for this program.
    const bool knowsThisApp = m_thisBundleID && !m_thisBundleID->isEmpty();
    for (const PromotedApp &app : apps) {
        const bool isThisApp = knowsThisApp && app.bundleID == m_thisBundleID;
        // The handler keeps its own copy of the app, as it runs long after the list it came from
        // may have been replaced.
        auto *card = new OurAppRow(app, isThisApp, tavrin::OurApps::actions(app, m_platform, m_thisBundleID),
                                   [this, app](const OurAppAction &action) { perform(action, app); }, m_icons, m_appGrid);
        m_appGrid->layout()->addWidget(card);
        m_cards.append(card);
    }
}

void OurAppsView::open(const QUrl &url, std::function<void(bool opened)> outcome)
{
    // A refused address is answered before open() returns, so callers must be ready for the
    // outcome by then.
    if (!isOpenableAddress(url) || !m_opener) {
        outcome(false);
        return;
    }
    // If press 1 is still unanswered when press 2 raises the count, the answer to 1 finds 2 and is
    // dropped. A fallback calls open() again without raising the count and so still belongs to its
    // press.
    m_opener(url, [self = QPointer(this), follow = m_follows, outcome = std::move(outcome)](bool opened) {
        if (self && self->m_follows == follow) outcome(opened);
    });
}

void OurAppsView::setRefusedLink(std::optional<QUrl> url)
{
    delete m_refusedLink;
    m_refusedLink = nullptr;
    if (!url) return;
    // Dismissal starts inside the notice's own button. It is queued so that the notice is deleted
    // only after that code has returned.
    m_refusedLink = refusedLinkNotice(*url, [this] { QMetaObject::invokeMethod(this, [this] { setRefusedLink(std::nullopt); }, Qt::QueuedConnection); }, this);
    m_refusedLink->setContentsMargins(sidePadding, 8, sidePadding, 0);
    // Index 0 is the heading, so the notice sits between it and the stack.
    m_column->insertWidget(1, m_refusedLink);
    m_refusedLink->show();
}

void OurAppsView::perform(const OurAppAction &action, const PromotedApp &app)
{
    // Raised for every kind of action, so showing a code also outdates a link still waiting for
    // its answer.
    ++m_follows;
    const auto showCode = [this, name = app.name, destination = action.destination](const QUrl &code, const QUrl &url) {
        setShownCode(ShownCode{name, destination, code, url});
    };
    // A safe address the desktop would not open is said so, with the link to copy; the desktop may
    // answer at once or when its handler has ended.
    const auto refusedUnlessOpened = [this](const QUrl &url) {
        // Success clears an earlier notice. So does the refusal of an address that
        // isOpenableAddress() rejects, which is therefore never offered for copying.
        return [this, url](bool opened) { setRefusedLink(!opened && isOpenableAddress(url) ? std::optional(url) : std::nullopt); };
    };
    if (const auto *sheet = std::get_if<OurAppAction::StoreSheet>(&action.kind)) {
        // Reported before opening, so the tap counts whatever the desktop answers.
        m_model.reportTap(app, action.destination);
        open(sheet->fallback, refusedUnlessOpened(sheet->fallback));
    } else if (const auto *page = std::get_if<OurAppAction::Open>(&action.kind)) {
        m_model.reportTap(app, action.destination);
        // If the page is refused and has a fallback, the fallback is tried and a notice would
        // offer that address, not the first one.
        open(page->url, [this, refusedUnlessOpened, url = page->url, fallback = page->fallback](bool opened) {
            if (opened || !fallback) refusedUnlessOpened(url)(opened);
            else open(*fallback, refusedUnlessOpened(*fallback));
        });
    } else if (const auto *store = std::get_if<OurAppAction::OpenOrShowCode>(&action.kind)) {
        // Reported only when the store took the link; otherwise the code takes over, unreported.
        open(store->link, [this, showCode, app, destination = action.destination, code = store->code, url = store->url](bool opened) {
            if (opened) m_model.reportTap(app, destination);
            else showCode(code, url);
        });
    } else if (const auto *code = std::get_if<OurAppAction::QRCode>(&action.kind)) {
        showCode(code->code, code->url);
    }
}

void OurAppsView::setShownCode(std::optional<ShownCode> code)
{
    if (m_sheet) {
        QDialog *old = m_sheet;
        m_sheet = nullptr;
        // The old dialog is cut off before it closes, so its finished signal cannot clear the code
        // being set here.
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_shownCode = std::move(code);
    if (!m_shownCode) return;
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("QR Code"));
    applyPageBackground(dialog);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *sheet = new QRCodeSheet(*m_shownCode, 240, dialog);
    layout->addWidget(sheet);
    connect(sheet, &QRCodeSheet::done, dialog, &QDialog::accept);
    // Any way the sheet goes, the shown code goes with it.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        // Only the current dialog may clear the state.
        if (m_sheet != dialog) return;
        m_sheet = nullptr;
        m_shownCode.reset();
    });
    // Set before open(), which returns at once and leaves the dialog running.
    m_sheet = dialog;
    dialog->open();
}

// Other apps

OtherAppsView::OtherAppsView(PromoModel &model, AddressOpener opener, AppIconCache &icons, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("other-apps"));
    setWindowTitle(QStringLiteral("Our Apps"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The list is a plain child that fills this widget; all state stays in it.
    m_list = new OurAppsView(model, platform::Bundle::main().identifier(), tavrin::AppPlatform::mac, std::move(opener), icons, this);
    layout->addWidget(m_list);
}

OtherAppsView::~OtherAppsView() = default;

} // namespace orvane
