/*
 * Paints a small rounded label with a coloured mark in front of its text. The kind picks both the
 * tone, shared by mark, text and outline, and the mark's shape. sizeHint() and paintEvent() use
 * the same mark width, spacing and margins, so a change to one has to be made in the other.
 */
#include "Orvane/Components/OvStatusBadge.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QPainter>

namespace orvane {

namespace {

constexpr int badgeSpacing = 5;
constexpr int dot = 5;

int markWidth(OvStatusBadge::Kind kind)
{
    // The fault symbol grows with the caption font, for instance 12 wide at 10 pixels, while the
    // dot stays at 5.
    return kind == OvStatusBadge::Kind::fault ? OvSymbol::sideFor(OvTheme::captionFont().pixelSize()) : dot;
}

} // namespace

OvStatusBadge::OvStatusBadge(const QString &text, Kind kind, QWidget *parent) : QWidget(parent), m_text(text), m_kind(kind)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
    followAppearance(this);
}

void OvStatusBadge::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void OvStatusBadge::setKind(Kind kind)
{
    m_kind = kind;
    // The fault symbol and the dot can differ in width, so a new kind can change the size as well
    // as the colour.
    updateGeometry();
    update();
}

QColor OvStatusBadge::tone(Kind kind, const OvTheme &theme)
{
    switch (kind) {
    case Kind::neutral: return theme.secondary();
    case Kind::active: return theme.accent();
    case Kind::success: return theme.success();
    case Kind::warning: return theme.warning();
    case Kind::fault: return theme.fault();
    }
    // Reached only by a value outside the enumeration, which gets the neutral tone.
    return theme.secondary();
}

QColor OvStatusBadge::outline(Kind kind, const OvTheme &theme)
{
    return kind == Kind::neutral ? QColor(Qt::transparent) : withOpacity(tone(kind, theme), 0.28);
}

QSize OvStatusBadge::sizeHint() const
{
    const QFontMetrics metrics(OvTheme::captionFont());
    const int content = markWidth(m_kind) + badgeSpacing + metrics.horizontalAdvance(m_text);
    const int height = std::max(metrics.height(), markWidth(m_kind));
    // The 16 is a margin of 8 on each side, matching the starting x in paintEvent(). A dot with
    // text 40 wide gives 5 + 5 + 40 + 16 = 66.
    return QSize(content + 16, height + 10);
}

void OvStatusBadge::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    const QColor color = tone(m_kind, theme);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 6, theme.raised());

    const qreal middle = QRectF(rect()).center().y();
    qreal x = 8;
    if (m_kind == Kind::fault) {
        const int side = markWidth(m_kind);
        OvSymbol::paint(painter, QStringLiteral("exclamationmark.circle.fill"), QRectF(x, middle - side / 2.0, side, side),
                        color);
    } else {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(x, middle - dot / 2.0, dot, dot));
    }
    x += markWidth(m_kind) + badgeSpacing;
    painter.setFont(OvTheme::captionFont());
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    strokeRounded(painter, rect(), 6, outline(m_kind, theme), 1);
}

} // namespace orvane
