/*
 * Paints a line one unit high, reading the border colour from the current theme at each paint, so
 * no colour is stored that could go stale.
 */
#include "Orvane/Components/OvHairline.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QPainter>

namespace orvane {

OvHairline::OvHairline(double opacity, QWidget *parent) : QWidget(parent), m_opacity(opacity)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followAppearance(this);
}

void OvHairline::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(OvTheme::current().border(), m_opacity));
}

} // namespace orvane
