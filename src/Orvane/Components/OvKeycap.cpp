/*
 * Sizes and paints a short text on a rounded plate whose tint is the text colour at low opacity.
 */
#include "Orvane/Components/OvKeycap.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QPainter>

namespace orvane {

OvKeycap::OvKeycap(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

QSize OvKeycap::sizeHint() const
{
    const QFontMetrics metrics(OvTheme::monoMediumFont());
    // Leaves 5 on each side and 3 above and below the text. The metrics must use the same font as
    // paintEvent(), or the centred text would no longer fit its plate.
    return QSize(metrics.horizontalAdvance(m_text) + 10, metrics.height() + 6);
}

void OvKeycap::paintEvent(QPaintEvent *)
{
    const QColor foreground = palette().color(QPalette::WindowText);
    QPainter painter(this);
    fillRounded(painter, rect(), 4, withOpacity(foreground, 0.08));
    painter.setFont(OvTheme::monoMediumFont());
    painter.setPen(foreground);
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

} // namespace orvane
