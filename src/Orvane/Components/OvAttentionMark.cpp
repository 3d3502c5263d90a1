/*
 * Paints a fixed-size bell in the warning colour of a theme handed in by the owner. The theme is
 * held as a copy, so the colour changes only through setTheme, which also asks for the repaint.
 */
#include "Orvane/Components/OvAttentionMark.h"

#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QPainter>

namespace orvane {

OvAttentionMark::OvAttentionMark(OvTheme theme, QWidget *parent) : QWidget(parent), m_theme(theme)
{
    installOvAccessibility();
    setProperty(OvSymbol::property, QStringLiteral("bell.fill"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void OvAttentionMark::setTheme(OvTheme theme)
{
    m_theme = theme;
    update();
}

QSize OvAttentionMark::sizeHint() const
{
    // One side for both dimensions keeps the box square.
    const int side = OvSymbol::sideFor(11);
    return QSize(side, side);
}

void OvAttentionMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    OvSymbol::paint(painter, QStringLiteral("bell.fill"), rect(), m_theme.warning());
}

} // namespace orvane
