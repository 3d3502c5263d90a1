/*
 * Shows a single symbol as a fixed-size widget. The name lives in a dynamic widget property rather
 * than a member, so symbol() and painting read whatever that property holds at the time.
 */
#include "Orvane/Components/OvSymbolView.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvSymbol.h"

#include <QtGui/QPainter>

namespace orvane {

OvSymbolView::OvSymbolView(const QString &symbol, int pixelSize, Tint tint, QWidget *parent)
    : QWidget(parent), m_pixelSize(pixelSize), m_tint(std::move(tint))
{
    installOvAccessibility();
    setProperty(OvSymbol::property, symbol);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followAppearance(this);
}

QString OvSymbolView::symbol() const
{
    return property(OvSymbol::property).toString();
}

void OvSymbolView::setSymbol(const QString &symbol)
{
    setProperty(OvSymbol::property, symbol);
    update();
}

void OvSymbolView::setTint(Tint tint)
{
    m_tint = std::move(tint);
    update();
}

QSize OvSymbolView::sizeHint() const
{
    const int side = OvSymbol::sideFor(m_pixelSize);
    return QSize(side, side);
}

void OvSymbolView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const OvTheme theme = OvTheme::current();
    const int side = OvSymbol::sideFor(m_pixelSize);
    const QRectF box(0, 0, side, side);
    // Centres the symbol's square in the widget, even when the widget is larger than its hint. The
    // tint function is called on each paint with the current theme; without one, the theme's text
    // colour is used.
    OvSymbol::paint(painter, symbol(), box.translated(QRectF(rect()).center() - box.center()),
                    m_tint ? m_tint(theme) : theme.text());
}

} // namespace orvane
