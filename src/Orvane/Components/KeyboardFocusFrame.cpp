/*
 * Watches events across the whole application to keep one ring over the focused scroll area of a
 * single window. Presses are noted as they pass; a focus change then asks KeyboardFocus whether it
 * counts as a keyboard one and stores the answer as a property on the widget. That answer picks
 * the target, and place() fits the ring to it, again whenever the target or a holder moves,
 * resizes, shows or hides. The ring is a direct child of the window, so place() must do the
 * clipping that the area's holders would otherwise do.
 */
#include "Orvane/Components/KeyboardFocusFrame.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

namespace orvane {

namespace {

// The ring: the whole area's edge, of which the widget shows only the part that can be seen.
class FocusRing final : public QWidget {
public:
    explicit FocusRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("keyboard-focus-ring"));
        // The ring lies on top of the list, so mouse events have to pass through to the rows
        // beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        // Hidden explicitly, since a child is otherwise shown along with its window; place() shows
        // it once there is a target.
        hide();
    }
    void setArea(const QRect &area)
    {
        m_area = area;
        // The repaint is needed even when the geometry stays the same: during a scroll the visible
        // part can keep its rectangle while the area shifts behind it.
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        strokeRounded(painter, m_area, 6, OvTheme::current().accent(), 2);
    }

private:
    QRect m_area;
};

} // namespace

KeyboardFocusFrame::KeyboardFocusFrame(QWidget *window) : QObject(window), m_window(window)
{
    m_ring = new FocusRing(window);
    // Installed on the application because a filter on the window would see only the window's own
    // events, not those of the widgets inside it.
    qApp->installEventFilter(this);
}

KeyboardFocusFrame::~KeyboardFocusFrame()
{
    if (qApp) qApp->removeEventFilter(this);
}

QWidget *KeyboardFocusFrame::ring() const { return m_ring; }

bool KeyboardFocusFrame::drawsFocusFor(const QWidget *widget)
{
    // A null widget fails this cast too, so it gets no ring.
    if (!qobject_cast<const QAbstractScrollArea *>(widget)) return false;
    // Text boxes framed as fields draw the field's ring; some lists mark their focus themselves.
    if (widget->property(OvStyle::fieldFrameProperty).toBool() || widget->property(ownRingProperty).toBool()) return false;
    if (qobject_cast<const OvFieldChrome *>(widget->parentWidget())) return false;
    return true;
}

bool KeyboardFocusFrame::lastPressWasKey() { return KeyboardFocus::lastPressWasKey(); }

Qt::FocusReason KeyboardFocusFrame::handBackReason() { return lastPressWasKey() ? Qt::ShortcutFocusReason : Qt::OtherFocusReason; }

bool KeyboardFocusFrame::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: KeyboardFocus::notePress(true); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: KeyboardFocus::notePress(false); break;
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        auto *widget = qobject_cast<QWidget *>(watched);
        // Focus changes in other windows, such as a dialog, leave the target alone.
        if (!widget || widget->window() != m_window) break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (event->type() == QEvent::FocusOut) {
            // Qt sends the old widget its focus-out before the new one gets focus-in, so the
            // target is cleared here first and a new one may be set right after.
            if (widget != m_target) break;
            KeyboardFocus focus{widget->property(OvStyle::keyboardFocusProperty).toBool()};
            focus.focusOut(reason);
            widget->setProperty(OvStyle::keyboardFocusProperty, focus.active);
            show(nullptr);
            break;
        }
        if (!drawsFocusFor(widget)) {
            show(nullptr);
            break;
        }
        KeyboardFocus focus{widget->property(OvStyle::keyboardFocusProperty).toBool()};
        focus.focusIn(reason);
        widget->setProperty(OvStyle::keyboardFocusProperty, focus.active);
        show(focus.active ? widget : nullptr);
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The area, or anything that holds it (a scrolled page, a resized drawer), moved.
        if (m_target && watched->isWidgetType() && watched != m_ring
            && (watched == m_target || static_cast<QWidget *>(watched)->isAncestorOf(m_target)))
            place();
        break;
    default: break;
    }
    // The base returns false, so events are only observed and still reach their receivers.
    return QObject::eventFilter(watched, event);
}

void KeyboardFocusFrame::show(QWidget *target)
{
    m_target = target;
    place();
}

void KeyboardFocusFrame::place()
{
    auto *ring = static_cast<FocusRing *>(m_ring.data());
    if (!ring || !m_window) return;
    if (!m_target || !m_target->isVisible() || m_target->window() != m_window) {
        ring->hide();
        return;
    }
    const QPoint origin = m_target->mapTo(m_window, QPoint(0, 0));
    // What the holders of the area leave of it (a scrolled page, a drawer partly open).
    QRect seen(origin, m_target->size());
    // Each holder cuts the rectangle in window coordinates, so nested scroll areas and drawers all
    // count.
    for (QWidget *holder = m_target->parentWidget(); holder && holder != m_window; holder = holder->parentWidget())
        seen &= QRect(holder->mapTo(m_window, QPoint(0, 0)), holder->size());
    seen &= m_window->rect();
    if (seen.isEmpty()) {
        ring->hide();
        return;
    }
    ring->setGeometry(seen);
    // The full area relative to the visible part. An area of 300 by 200 at (20, -50) in a large
    // window is seen from (20, 0) at 300 by 150, and its area starts at (0, -50): the top edge
    // falls outside the ring widget and is not drawn.
    ring->setArea(QRect(origin - seen.topLeft(), m_target->size()));
    ring->show();
    ring->raise();
}

} // namespace orvane
