/*
 * Draws a ring of fading spokes that a timer turns one step at a time, or a still symbol when
 * motion is reduced. The timer runs only while the mark is visible and motion is allowed, and
 * show, hide and appearance changes keep it so. Colours come from a stored theme that the owner
 * must renew through setTheme().
 */
#include "Orvane/Components/OvWorkingMark.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace orvane {

namespace {

// Leaves room for the round pen ends: mini spokes reach 6 + 0.8 = 6.8 of 7 from the centre, small
// ones 8 + 1 = 9 of 9.
int frameSide(OvWorkingMark::Size size)
{
    return size == OvWorkingMark::Size::mini ? 14 : 18;
}

} // namespace

OvWorkingMark::OvWorkingMark(OvTheme theme, QWidget *parent, Size size)
    : QWidget(parent), m_theme(theme), m_size(size), m_timer(new QTimer(this))
{
    installOvAccessibility();
    setProperty(OvSymbol::property, QStringLiteral("circle.dotted"));
    setFixedSize(frameSide(size), frameSide(size));
    m_timer->setInterval(stepMilliseconds);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // One turn takes 8 * 90 = 720 ms. The phase survives a stop, so the spinner resumes where
        // it was.
        m_phase = (m_phase + 1) % spokes;
        update();
    });
    connect(&Appearance::current(), &Appearance::changed, this, [this] {
        followMotion();
        update();
    });
}

void OvWorkingMark::setTheme(OvTheme theme)
{
    m_theme = theme;
    update();
}

bool OvWorkingMark::spinning() const
{
    return m_timer->isActive();
}

QSize OvWorkingMark::sizeHint() const
{
    return QSize(frameSide(m_size), frameSide(m_size));
}

void OvWorkingMark::followMotion()
{
    if (isVisible() && !Appearance::current().reduceMotion()) {
        // Starting a running QTimer would restart its interval and delay the next step.
        if (!m_timer->isActive()) m_timer->start();
    } else {
        m_timer->stop();
    }
}

void OvWorkingMark::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    followMotion();
}

void OvWorkingMark::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Stops outright, since isVisible() can still be true for a window that is merely minimised.
    m_timer->stop();
}

void OvWorkingMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    if (Appearance::current().reduceMotion()) {
        const int side = OvSymbol::sideFor(11);
        OvSymbol::paint(painter, QStringLiteral("circle.dotted"),
                        QRectF(centre.x() - side / 2.0, centre.y() - side / 2.0, side, side), m_theme.accent());
        return;
    }
    // Eight spokes, the leading one opaque and the rest fading behind it.
    const qreal outer = m_size == Size::mini ? 6.0 : 8.0;
    const qreal inner = outer * 0.45;
    QPen pen(m_theme.accent(), m_size == Size::mini ? 1.6 : 2.0, Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // Adding `spokes` keeps the remainder from going negative. At phase 2, spoke 2 has age 0
        // and is opaque, spoke 1 has age 1 and opacity of about 0.89, and spoke 3 has age 7 and
        // 0.2.
        const int age = (m_phase - i + spokes) % spokes;
        // The quarter turn back puts spoke 0 at the top; as y grows downwards, higher spokes
        // follow clockwise.
        const double angle = 2 * M_PI * i / spokes - M_PI / 2;
        QColor color = m_theme.accent();
        color.setAlphaF(float(1.0 - 0.8 * age / double(spokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.drawLine(QPointF(centre.x() + inner * std::cos(angle), centre.y() + inner * std::sin(angle)),
                         QPointF(centre.x() + outer * std::cos(angle), centre.y() + outer * std::sin(angle)));
    }
}

} // namespace orvane
