/*
 * Turns mouse, keyboard, focus and accessibility events into calls on the resize model and passes
 * on what the model returns. The model answers with optionals: a filled one means something
 * changed and goes to the owner's callback, an empty one is dropped. A drag runs from press
 * through moves to release, with the start kept in the model. Focus events decide whether the
 * focus ring, the one thing painted here, is visible.
 */
#include "Orvane/Components/ResizeDivider.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace orvane {

ResizeDivider::ResizeDivider(QWidget *parent) : QWidget(parent)
{
    installOvAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    // Matches the model's default vertical axis; setAxis returns early for an unchanged axis and
    // would not set this cursor.
    setCursor(Qt::SizeVerCursor);
    followAppearance(this);
}

void ResizeDivider::setAxis(Axis axis)
{
    if (axis == m_model.axis) return;
    m_model.axis = axis;
    setCursor(axis == Axis::vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    update();
}

// Leaves the current value alone and reports nothing, even if it now lies outside; the next drag,
// key or step clamps it.
void ResizeDivider::setRange(double minimum, double maximum)
{
    m_model.minimum = minimum;
    m_model.maximum = maximum;
}

double ResizeDivider::coordinate(const QMouseEvent *event) const
{
    // Window coordinates, so the handle moving with the panel it resizes cannot feed back into the drag.
    // Qt's y grows downward: an upward drag raises a vertical value.
    const QPointF point = event->scenePosition();
    // Pressing at y 500 gives -500 and moving up to y 470 gives -470: 30 more, so a value of 340
    // becomes 370.
    return m_model.axis == Axis::horizontal ? point.x() : -point.y();
}

void ResizeDivider::report(std::optional<double> value)
{
    // The model already holds the new value when the callback runs. A callback that calls setValue
    // does not disturb a drag, which is measured from its press.
    if (value && m_changed) m_changed(*value);
}

void ResizeDivider::reportActivity(std::optional<bool> active)
{
    if (active && m_activeChanged) m_activeChanged(*active);
}

bool ResizeDivider::ovAccessibleStep(int direction)
{
    // Only the sign counts: a direction of 3 still moves by one step. The result is true even at a
    // limit, where nothing is reported.
    report(m_model.stepBy(direction > 0 ? 1 : -1));
    return true;
}

void ResizeDivider::paintEvent(QPaintEvent *)
{
    const QRectF ring = focusRing();
    if (ring.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 2-point pen reaches 1 point to each side of its path, so the 44 × 8 ring is drawn along a
    // 42 × 6 path, with the corner radius reduced from 4 to 3.
    QPen pen(OvTheme::current().accent(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-point line lies inside the ring's shape, so a handle as small as the ring still shows all of it.
    painter.drawRoundedRect(ring.adjusted(1, 1, -1, -1), ResizeModel::ringRadius - 1, ResizeModel::ringRadius - 1);
}

void ResizeDivider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // setFocus can deliver focusInEvent before it returns; the flag tells that handler that the
    // focus comes from a click.
    m_model.clicking = true;
    setFocus(Qt::MouseFocusReason);
    m_model.clicking = false;
    if (m_model.keyboardFocus) {
        // A click always hides the ring; focus stays, so the arrow keys keep working.
        m_model.keyboardFocus = false;
        update();
    }
    reportActivity(m_model.press(coordinate(event)));
    event->accept();
}

void ResizeDivider::mouseMoveEvent(QMouseEvent *event)
{
    // Without a recorded press the model returns nothing, so moves with another button held change
    // no value.
    report(m_model.drag(coordinate(event)));
    event->accept();
}

void ResizeDivider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const ResizeModel::Reports reports = m_model.release(coordinate(event));
    // The value goes first, so the owner has the final size before it hears that the drag ended.
    report(reports.value);
    reportActivity(reports.active);
    event->accept();
}

void ResizeDivider::enterEvent(QEnterEvent *event)
{
    reportActivity(m_model.enter());
    QWidget::enterEvent(event);
}

void ResizeDivider::leaveEvent(QEvent *event)
{
    reportActivity(m_model.exit());
    QWidget::leaveEvent(event);
}

void ResizeDivider::keyPressEvent(QKeyEvent *event)
{
    std::optional<ResizeModel::Arrow> arrow;
    switch (event->key()) {
    case Qt::Key_Left: arrow = ResizeModel::Arrow::left; break;
    case Qt::Key_Right: arrow = ResizeModel::Arrow::right; break;
    case Qt::Key_Down: arrow = ResizeModel::Arrow::down; break;
    case Qt::Key_Up: arrow = ResizeModel::Arrow::up; break;
    default: break;
    }
    // Arrows across the axis and other keys go to the base handler, which lets the parent have
    // them.
    if (!arrow || !m_model.handles(*arrow)) {
        QWidget::keyPressEvent(event);
        return;
    }
    report(m_model.key(*arrow));
    event->accept();
}

void ResizeDivider::focusInEvent(QFocusEvent *event)
{
    switch (event->reason()) {
    case Qt::MouseFocusReason:
        m_model.keyboardFocus = false;
        break;
    // focusOutEvent keeps the flag for these two reasons, so switching windows or closing a menu
    // brings the ring back only if it showed before.
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
        break; // focus comes back as it was
    default:
        m_model.keyboardFocus = !m_model.clicking;
        break;
    }
    QWidget::focusInEvent(event);
    update();
}

void ResizeDivider::focusOutEvent(QFocusEvent *event)
{
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        m_model.keyboardFocus = false;
    QWidget::focusOutEvent(event);
    update();
}

} // namespace orvane
