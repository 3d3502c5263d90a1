/*
 * Shows a thin line between two columns and lays a wider overlay with the drag handle over it. The
 * overlay is a sibling of the line, not a child, so placeOverlay must repeat each move, resize,
 * parent or visibility change that event() sees. The handle reports new widths straight to the
 * owner's callback, while its active state drives the motion that colours the grip.
 */
#include "Orvane/Components/OvColumnDivider.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/ResizeDivider.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace orvane {

namespace {

// The layer over the line: the grip, and the handle that takes the pointer and the keys.
class DividerOverlay : public QWidget {
public:
    DividerOverlay(std::function<double()> highlight) : m_highlight(std::move(highlight)) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        // Half of the 3 by 32 grip is taken from the centre to find its top left corner.
        const QRectF grip(QRectF(rect()).center() - QPointF(1.5, 16), QSizeF(3, 32));
        QPainter painter(this);
        fillRounded(painter, grip, 1.5, blend(theme.border(), theme.secondary(), m_highlight()));
    }

private:
    std::function<double()> m_highlight;
};

} // namespace

OvColumnDivider::OvColumnDivider(const QString &label, const QString &identifier, double width, double minimum,
                                 double maximum, std::function<void(double)> changed, QWidget *parent)
    : QWidget(parent)
{
    m_highlight = new OvMotion([this] {
        // The pointer is null before the overlay is made and after the shared parent has deleted
        // it.
        if (m_overlay) m_overlay->update();
    }, this);
    m_overlay = new DividerOverlay([this] { return m_highlight->fraction(); });
    // A child of the overlay, so m_handle is valid only as long as the overlay lives.
    m_handle = new ResizeDivider(m_overlay);
    m_handle->setAxis(ResizeDivider::Axis::horizontal);
    m_handle->setValue(width);
    m_handle->setRange(minimum, maximum);
    m_handle->setLabel(label);
    m_handle->setIdentifier(identifier);
    m_handle->setHelp(QStringLiteral("Drag left or right to resize. Use the arrow keys to resize."));
    // Qt draws no implicit animation, so the owner's width follows the pointer directly.
    m_handle->setChanged(std::move(changed));
    m_handle->setActiveChanged([this](bool active) {
        m_active = active;
        m_highlight->set(active, !Appearance::current().reduceMotion());
    });
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    followAppearance(this, [this] {
        if (m_overlay) m_overlay->update();
    });
    // The parent was set in the base constructor, before this class's event() could be reached, so
    // the first placement is made here.
    placeOverlay();
}

OvColumnDivider::~OvColumnDivider()
{
    // The overlay belongs to the host and its callbacks use this object, so it must not outlive
    // the line. If the host has already deleted it, the pointer is null and the delete does
    // nothing.
    delete m_overlay.data();
}

void OvColumnDivider::setWidth(double width)
{
    m_handle->setValue(width);
}

void OvColumnDivider::setRange(double minimum, double maximum)
{
    m_handle->setRange(minimum, maximum);
}

void OvColumnDivider::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65));
}

bool OvColumnDivider::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
        placeOverlay();
        break;
    default:
        break;
    }
    return handled;
}

void OvColumnDivider::placeOverlay()
{
    // The handle overhangs the line by 5.5 points on each side, over the neighbouring columns, without
    // widening the layout: it lives beside the line in the same parent, above its siblings.
    if (!m_overlay) return;
    QWidget *host = parentWidget();
    // setParent() hides the widget it moves, so visibility has to be set again afterwards, as it
    // is below.
    if (m_overlay->parentWidget() != host) m_overlay->setParent(host);
    if (!host) {
        m_overlay->hide();
        return;
    }
    const QRect line = geometry();
    // For a line at 200 with width 1, the integer division gives 200 + 0 − 6 = 194.
    const int left = line.left() + line.width() / 2 - handleWidth / 2;
    m_overlay->setGeometry(left, line.top(), handleWidth, line.height());
    m_handle->setGeometry(m_overlay->rect());
    // Asks whether the line would show once the host does, so an overlay placed in a still hidden
    // host appears together with it.
    m_overlay->setVisible(isVisibleTo(host));
    m_overlay->raise();
}

} // namespace orvane
