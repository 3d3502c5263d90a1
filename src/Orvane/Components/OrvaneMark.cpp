/*
 * Draws the mark from points given as fractions of a frame, so one set of numbers serves every
 * size. The widget passes its own rectangle and reads the accent colour at each paint.
 */
#include "Orvane/Components/OrvaneMark.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace orvane {

void paintOrvaneMark(QPainter &painter, const QRectF &frame, const QColor &color)
{
    const qreal w = frame.width();
    const qreal h = frame.height();
    // In a 100 by 100 frame the chevron's tip lands at (12, 50) and its stroke is 8.5 wide. A
    // frame that is not square stretches the shape, while the stroke follows the width alone.
    auto at = [&](qreal x, qreal y) { return QPointF(frame.left() + x * w, frame.top() + y * h); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath chevron(at(0.38, 0.18));
    chevron.lineTo(at(0.12, 0.5));
    chevron.lineTo(at(0.38, 0.82));
    QPen pen(color, 0.085 * w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);

    QPainterPath triangle(at(0.55, 0.18));
    triangle.lineTo(at(0.9, 0.5));
    triangle.lineTo(at(0.55, 0.82));
    triangle.closeSubpath();
    triangle.setFillRule(Qt::WindingFill);
    // No pen here, or the chevron's thick stroke would also outline the triangle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(triangle);
    painter.restore();
}

OrvaneMark::OrvaneMark(QWidget *parent) : QWidget(parent)
{
    installOvAccessibility();
    followAppearance(this);
}

void OrvaneMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintOrvaneMark(painter, rect(), OvTheme::current().accent());
}

} // namespace orvane
