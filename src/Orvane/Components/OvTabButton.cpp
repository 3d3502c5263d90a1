/*
 * Draws one tab as a rounded plate, a symbol and a title, while two child widgets draw the working
 * and attention marks. Painting, the size hint and mark placement share the label font and the
 * same width helpers, which keeps the drawn title and the child marks in line. When the tab is
 * narrower than its content, the title is elided and the symbol and marks stay whole.
 */
#include "Orvane/Components/OvTabButton.h"

#include "Orvane/Components/OvAttentionMark.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvWorkingMark.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace orvane {

namespace {

constexpr int padding = 13;
constexpr int tabSpacing = 6;

int symbolSide()
{
    return OvSymbol::sideFor(OvTheme::labelFont().pixelSize());
}

} // namespace

OvTabButton::OvTabButton(const QString &title, const QString &symbol, bool selected, bool attention, bool working,
                         QWidget *parent)
    : QAbstractButton(parent), m_selected(selected), m_attention(attention), m_working(working),
      m_workingMark(new OvWorkingMark(OvTheme::current(), this)),
      m_attentionMark(new OvAttentionMark(OvTheme::current(), this))
{
    installOvAccessibility();
    setText(title);
    setProperty(OvSymbol::property, symbol);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_workingMark->setVisible(working);
    m_attentionMark->setVisible(attention);
    // The tab reads the current theme at each paint, but the working mark paints from the copy it
    // was given, so a new appearance has to be handed on.
    followAppearance(this, [this] {
        m_workingMark->setTheme(OvTheme::current());
        m_attentionMark->setTheme(OvTheme::current());
    });
}

QString OvTabButton::symbol() const
{
    return property(OvSymbol::property).toString();
}

void OvTabButton::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

// marksWidth() reads the flag and placeMarks() skips hidden marks, so both are set before placing.
// Placing here and not only in resizeEvent() covers the case where the new size hint leads to no
// resize.
void OvTabButton::setAttention(bool attention)
{
    m_attention = attention;
    m_attentionMark->setVisible(attention);
    updateGeometry();
    placeMarks();
}

void OvTabButton::setWorking(bool working)
{
    m_working = working;
    m_workingMark->setVisible(working);
    updateGeometry();
    placeMarks();
}

QString OvTabButton::accessibleValue(bool working, bool attention)
{
    // The pair is tested first; otherwise a single case would answer and drop the other state.
    if (working && attention) return QStringLiteral("Working, needs attention");
    if (working) return QStringLiteral("Working");
    if (attention) return QStringLiteral("Needs attention");
    return {};
}

QColor OvTabButton::plate(const OvTheme &theme, bool selected)
{
    if (!selected) return QColor(Qt::transparent);
    return withOpacity(theme.accent(), theme.dark ? 0.13 : 0.08);
}

int OvTabButton::marksWidth() const
{
    // Counts by flag and size hint, not by geometry, so the width is right before the marks are
    // placed. Each mark brings its own leading gap, so the sum is 0 with neither.
    int width = 0;
    if (m_working) width += tabSpacing + m_workingMark->sizeHint().width();
    if (m_attention) width += tabSpacing + m_attentionMark->sizeHint().width();
    return width;
}

int OvTabButton::labelWidth() const
{
    const QFontMetrics metrics(OvTheme::labelFont());
    return symbolSide() + tabSpacing + metrics.horizontalAdvance(text()) + marksWidth();
}

// At 200 wide a label of 100 fits into 200 - 26 = 174, so the symbol starts at 50. At 100 wide a
// label of 120 does not: the start is 13 and, with a symbol of 16 and no marks, the title gets 100
// - 26 - 16 - 6 = 52. The title's room stops at 0 and is never negative.
std::pair<qreal, int> OvTabButton::labelLayout() const
{
    const QFontMetrics metrics(OvTheme::labelFont());
    // Centred while it fits; a narrower tab keeps its padding and cuts the title, never the marks.
    if (labelWidth() <= width() - 2 * padding) return {(width() - labelWidth()) / 2.0, metrics.horizontalAdvance(text())};
    return {qreal(padding), std::max(0, width() - 2 * padding - symbolSide() - tabSpacing - marksWidth())};
}

QString OvTabButton::shownTitle() const
{
    if (labelWidth() <= width() - 2 * padding) return text();
    return QFontMetrics(OvTheme::labelFont()).elidedText(text(), Qt::ElideRight, labelLayout().second);
}

QSize OvTabButton::sizeHint() const
{
    return QSize(labelWidth() + 2 * padding, tabHeight);
}

void OvTabButton::placeMarks()
{
    const auto [start, titleWidth] = labelLayout();
    const QFontMetrics metrics(OvTheme::labelFont());
    // An elided title can be narrower than its room; the smaller width keeps the marks right after
    // the drawn text.
    int x = int(start) + symbolSide() + tabSpacing + std::min(titleWidth, metrics.horizontalAdvance(shownTitle()));
    for (QWidget *mark : {static_cast<QWidget *>(m_workingMark), static_cast<QWidget *>(m_attentionMark)}) {
        // isVisibleTo() disregards whether the tab itself is shown, so marks are placed before the
        // first show too, where isVisible() would skip them.
        if (!mark->isVisibleTo(this)) continue;
        const QSize size = mark->sizeHint();
        x += tabSpacing;
        mark->setGeometry(x, (height() - size.height()) / 2, size.width(), size.height());
        x += size.width();
    }
    update();
}

void OvTabButton::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeMarks();
}

void OvTabButton::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    const QColor foreground = m_selected ? theme.accent() : theme.secondary();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 7, plate(theme, m_selected));
    qreal x = labelLayout().first;
    const int side = symbolSide();
    OvSymbol::paint(painter, symbol(), QRectF(x, (height() - side) / 2.0, side, side), foreground);
    x += side + tabSpacing;
    painter.setFont(OvTheme::labelFont());
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
    // Drawn last so the ring lies over the plate. Focus alone is not enough: m_keyboardFocus, fed
    // by the two focus handlers, must be active as well.
    if (hasFocus() && m_keyboardFocus.active) strokeRounded(painter, rect(), 7, theme.accent(), 2);
}

void OvTabButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void OvTabButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace orvane
