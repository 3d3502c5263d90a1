/*
 * Draws a row of segments, highlights the one whose id is selected, and divides the row's width
 * among them. Free functions hold the arithmetic and the colours: the control collects each
 * button's widths, placeSegmentLayouts() turns them into shares and layouts, and placeSegments()
 * applies them as geometry. A button measures and paints itself but takes its layout from the row.
 * A click reports the segment's id to the callback and leaves the highlight alone until
 * setSelection() is called. Changes of choices or size end in placeSegments(), so that shares
 * match the current titles and counts.
 */
#include "Orvane/Components/OvSegmentedControl.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <numeric>

namespace orvane {

namespace {

constexpr int symbolPixelSize = 11;

// The system face's digits are all one width, so counts do not jitter as they change.
const QFont &badgeFont()
{
    return OvTheme::captionFont();
}

QString countText(qint64 count)
{
    return QString::number(count);
}

QSize badgeSize(qint64 count)
{
    const QFontMetrics metrics(badgeFont());
    // Leaves 5 pixels on either side of the digits and 1 above and below, so digits 14 wide in a
    // 13 high font give a 24 by 15 badge.
    return QSize(metrics.horizontalAdvance(countText(count)) + 10, metrics.height() + 2);
}

} // namespace

// The tests run from widest to narrowest, so they rely on the widths not growing from one layout
// to the next, as OvSegmentButton::widths() ensures. Without a badge, titleBadge equals title, and
// a fitting segment reports titleBadge although it draws no count.
OvSegmentLayout chooseSegmentLayout(double offered, const OvSegmentWidths &widths)
{
    if (widths.symbolTitleBadge <= offered) return OvSegmentLayout::symbolTitleBadge;
    if (widths.titleBadge <= offered) return OvSegmentLayout::titleBadge;
    return OvSegmentLayout::title;
}

// With 200 available and minimums 40, 100 and 40, the second segment goes first: an even share is
// 66.7, so it takes 100, and the other two get 50 each. In plain index order the first would take
// 66.7 and the total would come to 206.7. The result is in the order of the input, whatever order
// the shares were worked out in.
std::vector<double> divideSegmentWidths(double available, const std::vector<int> &minimums)
{
    std::vector<double> shares(minimums.size(), 0);
    std::vector<size_t> order(minimums.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // The least flexible first: a segment that needs more than an even share takes what it needs,
    // and the others share the rest evenly.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return minimums[a] > minimums[b]; });
    double remaining = std::max(0.0, available);
    size_t left = minimums.size();
    for (size_t index : order) {
        const double even = remaining / double(left);
        shares[index] = std::max(double(minimums[index]), even);
        // Once the minimums use up the row, the rest stays at zero and later segments still get
        // their minimum, so the shares can add up to more than `available`: 100 split over
        // minimums 80 and 60 gives 80 and 60.
        remaining = std::max(0.0, remaining - shares[index]);
        --left;
    }
    return shares;
}

int segmentWidth(const OvSegmentWidths &widths, OvSegmentLayout layout)
{
    switch (layout) {
    case OvSegmentLayout::symbolTitleBadge: return widths.symbolTitleBadge;
    case OvSegmentLayout::titleBadge: return widths.titleBadge;
    case OvSegmentLayout::title: return widths.title;
    }
    // Reached only by a value outside the enumeration.
    return widths.title;
}

std::vector<OvSegmentPlacement> placeSegmentLayouts(double available, const std::vector<OvSegmentWidths> &widths)
{
    std::vector<int> titles;
    for (const OvSegmentWidths &segment : widths) titles.push_back(segment.title);
    // Only the title widths act as minimums, so a badge or symbol never takes room from a
    // neighbour's title. With 200 available and two segments of widths 120/100/60 and 90/70/50,
    // both get 100: the first shows title and badge, the second everything.
    const std::vector<double> shares = divideSegmentWidths(available, titles);
    std::vector<OvSegmentPlacement> placements;
    for (size_t i = 0; i < widths.size(); ++i) placements.push_back({shares[i], chooseSegmentLayout(shares[i], widths[i])});
    return placements;
}

OvSegmentLook ovSegmentLook(bool selected, bool hovered, bool focused, const OvTheme &theme)
{
    OvSegmentLook look;
    const QColor clear(Qt::transparent);
    look.foreground = selected ? theme.accent() : theme.secondary();
    // Selection wins over hover: a selected segment looks the same with the pointer on it.
    look.fill = selected ? theme.surface() : (hovered ? theme.raised() : clear);
    look.badgeText = selected ? theme.accent() : theme.secondary();
    look.badgeFill = selected ? theme.raised() : theme.surface();
    look.badgeOutline = selected ? clear : theme.border();
    // The surface fill alone barely parts from a light canvas.
    look.outline = selected ? withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.9) : clear;
    look.ring = focused ? theme.accent() : clear;
    return look;
}

OvSegmentButton::OvSegmentButton(const OvSegmentChoice &choice, const QString &identifier, QWidget *parent)
    : QAbstractButton(parent), m_choice(choice), m_selection(new OvMotion([this] { update(); }, this)),
      m_hover(new OvMotion([this] { update(); }, this))
{
    installOvAccessibility();
    // Identifier "filter" and id "all" give the object name "filter-all"; without an identifier
    // the segment stays unnamed.
    setObjectName(identifier.isEmpty() ? QString() : identifier + QLatin1Char('-') + choice.id);
    setText(choice.title);
    setAccessibleName(choice.title);
    setProperty(OvSymbol::property, choice.symbol);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followAppearance(this);
}

void OvSegmentButton::setChoice(const OvSegmentChoice &choice)
{
    if (choice == m_choice) return;
    m_choice = choice;
    setText(choice.title);
    setAccessibleName(choice.title);
    setProperty(OvSymbol::property, choice.symbol);
    // The title and count feed widths(), so the size hints may have changed too.
    updateGeometry();
    update();
}

void OvSegmentButton::setSelected(bool selected)
{
    if (selected == m_selected) return;
    m_selected = selected;
    // Only a change the user can see moves; a segment made selected appears so.
    m_selection->set(selected, isVisible() && !Appearance::current().reduceMotion());
    update();
}

bool OvSegmentButton::badgeShown() const
{
    // A count of zero is treated like no count here, and widths() reserves no room for it either;
    // the two conditions have to stay in step or the content is drawn off centre.
    return m_choice.count && *m_choice.count > 0 && layout() != OvSegmentLayout::title;
}

// Each width builds on the one before, which keeps them in ascending order. A title 40 wide with a
// badge 20 wide gives 40 + 16 = 56 for the title, 56 + 4 + 20 = 80 with the badge, and 80 + 13 + 4
// = 97 with the symbol.
OvSegmentWidths OvSegmentButton::widths() const
{
    const QFontMetrics metrics(OvTheme::labelFont());
    const int title = metrics.horizontalAdvance(m_choice.title);
    const int badge = m_choice.count && *m_choice.count > 0 ? gap + badgeSize(*m_choice.count).width() : 0;
    const int symbol = OvSymbol::sideFor(symbolPixelSize) + gap;
    OvSegmentWidths widths;
    widths.title = title + 2 * inset;
    widths.titleBadge = widths.title + badge;
    widths.symbolTitleBadge = widths.titleBadge + symbol;
    return widths;
}

void OvSegmentButton::setLayout(OvSegmentLayout layout)
{
    if (layout == m_layout) return;
    m_layout = layout;
    // A repaint is enough, as the size hints do not depend on the layout; placing the segments
    // therefore asks for no new layout pass.
    update();
}

QSize OvSegmentButton::sizeHint() const
{
    return QSize(widths().symbolTitleBadge, minimumHeight);
}

QSize OvSegmentButton::minimumSizeHint() const
{
    // The title alone is the least a segment accepts; the badge and the symbol give way first.
    return QSize(widths().title, minimumHeight);
}

QString OvSegmentButton::ovAccessibleValue() const
{
    // Zero is reported as "0" even though no badge is drawn for it.
    return m_choice.count ? countText(*m_choice.count) : QString();
}

void OvSegmentButton::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    const bool focused = hasFocus() && m_keyboardFocus.active;
    const OvSegmentLook off = ovSegmentLook(false, m_hovered, focused, theme);
    const OvSegmentLook on = ovSegmentLook(true, m_hovered, focused, theme);
    const OvSegmentLook rest = ovSegmentLook(false, false, focused, theme);
    const double s = m_selection->fraction();
    const double h = m_hover->fraction();
    auto pick = [&](QColor OvSegmentLook::*part) {
        // The inner blend mixes the two unselected looks by the hover fraction, and the outer one
        // mixes that result with the selected look by the selection fraction.
        return blend(blend(rest.*part, off.*part, h), on.*part, s);
    };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    fillRounded(painter, bounds, 7, pick(&OvSegmentLook::fill));
    strokeRounded(painter, bounds, 7, pick(&OvSegmentLook::outline), 1);

    const OvSegmentLayout chosen = layout();
    // Taking off both insets leaves the bare content, which is then centred: content 60 wide in a
    // segment 100 wide starts at x = 20.
    const int contentWidth = segmentWidth(widths(), chosen) - 2 * inset;
    qreal x = bounds.center().x() - contentWidth / 2.0;
    const qreal middle = bounds.center().y();
    const QColor foreground = pick(&OvSegmentLook::foreground);
    if (chosen == OvSegmentLayout::symbolTitleBadge) {
        const int side = OvSymbol::sideFor(symbolPixelSize);
        OvSymbol::paint(painter, m_choice.symbol, QRectF(x, middle - side / 2.0, side, side), foreground);
        x += side + gap;
    }
    const QFontMetrics metrics(OvTheme::labelFont());
    painter.setFont(OvTheme::labelFont());
    painter.setPen(foreground);
    const int titleWidth = metrics.horizontalAdvance(m_choice.title);
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     m_choice.title);
    x += titleWidth;
    if (badgeShown()) {
        x += gap;
        const QSize size = badgeSize(*m_choice.count);
        const QRectF badge(x, middle - size.height() / 2.0, size.width(), size.height());
        fillRounded(painter, badge, size.height() / 2.0, pick(&OvSegmentLook::badgeFill));
        strokeRounded(painter, badge, size.height() / 2.0, pick(&OvSegmentLook::badgeOutline), 1);
        painter.setFont(badgeFont());
        painter.setPen(pick(&OvSegmentLook::badgeText));
        painter.drawText(badge, Qt::AlignCenter | Qt::TextSingleLine, countText(*m_choice.count));
    }
    // Drawn last, over the fill and outline. The ring depends on focus alone, so it needs no
    // blending and any of the three looks would give the same colour.
    strokeRounded(painter, bounds, 7, on.ring, 2);
}

bool OvSegmentButton::hitButton(const QPoint &pos) const
{
    // Clicks in the cut-off corners miss the segment. The half pixel moves the test from the
    // pixel's top left corner to its centre.
    return roundedPath(rect(), 7).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void OvSegmentButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    m_hover->set(true, !Appearance::current().reduceMotion());
    QAbstractButton::enterEvent(event);
}

void OvSegmentButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    m_hover->set(false, !Appearance::current().reduceMotion());
    QAbstractButton::leaveEvent(event);
}

void OvSegmentButton::focusInEvent(QFocusEvent *event)
{
    // The reason is recorded before the repaint, since paintEvent() reads the resulting flag to
    // decide on the ring.
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void OvSegmentButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

OvSegmentedControl::OvSegmentedControl(const QString &label, const QString &identifier,
                                       const QList<OvSegmentChoice> &choices, const QString &selection,
                                       std::function<void(const QString &)> select, QWidget *parent)
    : QWidget(parent), m_selection(selection), m_select(std::move(select))
{
    installOvAccessibility();
    // Must come before setChoices(), which passes objectName() to the segments as the prefix of
    // their own names.
    setObjectName(identifier);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setChoices(choices);
    followAppearance(this);
}

void OvSegmentedControl::setChoices(const QList<OvSegmentChoice> &choices)
{
    // The size test comes first because std::equal takes its length from `choices` alone and would
    // run past a shorter m_segments. The same ids in another order count as different segments and
    // cause a rebuild.
    const bool sameSegments = choices.size() == m_segments.size() &&
                              std::equal(choices.cbegin(), choices.cend(), m_segments.cbegin(),
                                         [](const OvSegmentChoice &choice, const OvSegmentButton *segment) { return choice.id == segment->choice().id; });
    if (sameSegments) {
        // Counts change as the state is drawn again: the segments stay, the focused one with its focus.
        for (int i = 0; i < m_segments.size(); ++i) m_segments[i]->setChoice(choices[i]);
    } else {
        // The segment that held the focus hands it to its successor of the same id, as it held it.
        QString focusedID;
        bool byKeyboard = false;
        // Read before the buttons are deleted. If the focused id is not among the new choices, the
        // loop below focuses no segment.
        for (const OvSegmentButton *segment : std::as_const(m_segments))
            if (segment->hasFocus()) {
                focusedID = segment->choice().id;
                byKeyboard = segment->keyboardFocused();
            }
        qDeleteAll(m_segments);
        m_segments.clear();
        for (const OvSegmentChoice &choice : choices) {
            auto *segment = new OvSegmentButton(choice, objectName(), this);
            // Set while the segment is still hidden, so that a rebuilt row shows its selection at
            // once instead of animating it.
            segment->setSelected(choice.id == m_selection);
            // The id is captured by copy because `choice` refers to the caller's list, which may
            // be gone when the click comes.
            connect(segment, &QAbstractButton::clicked, this, [this, id = choice.id] {
                if (m_select) m_select(id);
            });
            segment->show();
            m_segments.push_back(segment);
            // The Tab reason brings the keyboard ring back on the new segment; focus gained
            // otherwise returns without that reason.
            if (!focusedID.isEmpty() && choice.id == focusedID) segment->setFocus(byKeyboard ? Qt::TabFocusReason : Qt::OtherFocusReason);
        }
    }
    updateGeometry();
    // Called directly because new titles or counts can change the shares while the control keeps
    // its size, and then no resize event follows.
    placeSegments();
}

void OvSegmentedControl::setSelection(const QString &selection)
{
    m_selection = selection;
    // An id that matches no segment leaves them all unselected. The callback is not called from
    // here, so an owner can call this from inside it without a loop.
    for (OvSegmentButton *segment : std::as_const(m_segments)) segment->setSelected(segment->choice().id == selection);
}

QSize OvSegmentedControl::sizeHint() const
{
    // Three segments of 80 give 6 + 4 + 240 = 250. The maximum keeps an empty row from subtracting
    // a gap.
    int width = 2 * padding + spacing * std::max<int>(0, int(m_segments.size()) - 1);
    for (const OvSegmentButton *segment : m_segments) width += segment->sizeHint().width();
    return QSize(width, OvSegmentButton::minimumHeight + 2 * padding);
}

QSize OvSegmentedControl::minimumSizeHint() const
{
    // From this width up, the shares add up to the available width; below it they overrun the row,
    // because no title gives way.
    int width = 2 * padding + spacing * std::max<int>(0, int(m_segments.size()) - 1);
    for (const OvSegmentButton *segment : m_segments) width += segment->minimumSizeHint().width();
    return QSize(width, OvSegmentButton::minimumHeight + 2 * padding);
}

void OvSegmentedControl::placeSegments()
{
    if (m_segments.isEmpty()) return;
    std::vector<OvSegmentWidths> widths;
    for (const OvSegmentButton *segment : std::as_const(m_segments)) widths.push_back(segment->widths());
    const double available = width() - 2 * padding - spacing * double(m_segments.size() - 1);
    const std::vector<OvSegmentPlacement> placements = placeSegmentLayouts(available, widths);
    double x = padding;
    const int segmentHeight = height() - 2 * padding;
    for (int i = 0; i < m_segments.size(); ++i) {
        const OvSegmentPlacement &placement = placements[size_t(i)];
        // Both edges are rounded from the exact position, so rounding errors do not add up. A row
        // 210 wide with three even shares of 66.67 gets segments at 3 to 70, 72 to 138 and 140 to
        // 207, which leaves exactly the padding of 3 at the right.
        const int left = int(std::lround(x));
        const int right = int(std::lround(x + placement.width));
        m_segments[i]->setGeometry(left, padding, right - left, segmentHeight);
        m_segments[i]->setLayout(placement.layout);
        x += placement.width + spacing;
    }
}

void OvSegmentedControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSegments();
}

void OvSegmentedControl::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    fillRounded(painter, rect(), 10, theme.canvas());
    // Increased contrast draws the frame at full opacity.
    strokeRounded(painter, rect(), 10, withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7), 1);
}

} // namespace orvane
