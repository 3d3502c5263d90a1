/*
 * Supplies the rounded shapes, the repaint on appearance changes and the keyboard focus rule that
 * painted widgets share. The fill and stroke helpers both build their outline with roundedPath and
 * leave the painter's state as they found it. KeyboardFocus keeps one flag per widget and consults
 * a single application-wide record of the last press.
 */
#include "Orvane/Components/OvDrawing.h"

#include "Orvane/Components/Appearance.h"

#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace orvane {

QPainterPath roundedPath(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    // Caps the radius at half the shorter side: a 100 by 20 rectangle with radius 16 gets 10, a
    // pill.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    path.addRoundedRect(rect, r, r);
    return path;
}

void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    if (!color.isValid() || color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(roundedPath(rect, radius));
    painter.restore();
}

void strokeRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width)
{
    if (width <= 0 || !color.isValid() || color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on each side of the path. With width 2 and radius 8 the path
    // moves in by 1 and its radius becomes 7, so the line's outer edge meets the rectangle.
    const qreal half = width / 2;
    painter.drawPath(roundedPath(rect.adjusted(half, half, -half, -half), std::max<qreal>(0, radius - half)));
    painter.restore();
}

void followAppearance(QWidget *widget, std::function<void()> restyle)
{
    // The widget is the connection's context, so Qt drops the connection when the widget is
    // destroyed and the captured pointer is not used afterwards.
    QObject::connect(&Appearance::current(), &Appearance::changed, widget, [widget, restyle] {
        if (restyle) restyle();
        widget->update();
    });
}

namespace {
bool lastPressKey = false;
} // namespace

bool KeyboardFocus::lastPressWasKey() { return lastPressKey; }

void KeyboardFocus::notePress(bool key) { lastPressKey = key; }

void KeyboardFocus::focusIn(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        active = true;
        break;
    case Qt::MouseFocusReason:
        active = false;
        break;
    case Qt::PopupFocusReason:
        // Keys may have moved the focus into the pop-up, which took the ring away.
        active = active || lastPressKey;
        break;
    default:
        // Window activation and closed pop-ups return focus as it was.
        break;
    }
}

void KeyboardFocus::focusOut(Qt::FocusReason reason)
{
    // The flag survives these two reasons so that focusIn can restore the ring when the window or
    // the pop-up gives the focus back.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
    active = false;
}

} // namespace orvane
