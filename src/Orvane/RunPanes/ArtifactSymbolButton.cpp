/*
 * Draws one symbol as a clickable button of fixed size. The symbol name is kept in a dynamic
 * property, which symbol() reads back for painting, while the colour comes from a tint callback
 * evaluated at paint time. Focus events hand their reason to the keyboard focus tracker, and
 * paintEvent turns its state into a ring.
 */
#include "Orvane/RunPanes/ArtifactSymbolButton.h"

#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QFocusEvent>
#include <QtGui/QPainter>

namespace orvane {

ArtifactSymbolButton::ArtifactSymbolButton(const QString &symbol, int symbolSize, QSize frame, OvSymbolView::Tint tint, QAccessible::Role role,
                                           QWidget *parent)
    : QAbstractButton(parent), m_symbolSize(symbolSize), m_frame(frame), m_tint(std::move(tint)), m_role(role)
{
    installOvAccessibility();
    setProperty(OvSymbol::property, symbol);
    setFixedSize(frame);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::ArrowCursor);
    followAppearance(this);
}

QString ArtifactSymbolButton::symbol() const
{
    return property(OvSymbol::property).toString();
}

void ArtifactSymbolButton::setTint(OvSymbolView::Tint tint)
{
    m_tint = std::move(tint);
    update();
}

QColor ArtifactSymbolButton::tintColor() const
{
    // An unset tint falls back to the theme's text colour.
    return m_tint ? m_tint(OvTheme::current()) : OvTheme::current().text();
}

void ArtifactSymbolButton::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown()) painter.setOpacity(0.6);
    const int side = OvSymbol::sideFor(m_symbolSize);
    // rect().center() is a whole pixel index; adding 0.5 moves to that pixel's middle before half
    // the side is taken off.
    const QRectF box(rect().center().x() + 0.5 - side / 2.0, rect().center().y() + 0.5 - side / 2.0, side, side);
    OvSymbol::paint(painter, symbol(), box, isEnabled() ? tintColor() : withOpacity(theme.secondary(), 0.6));
    // The pressed state's 0.6 opacity must end here, or the focus ring would fade as well.
    painter.setOpacity(1);
    if (hasFocus() && m_keyboardFocus.active) strokeRounded(painter, rect(), 5, theme.accent(), 2);
}

void ArtifactSymbolButton::focusInEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusIn(event->reason());
    QAbstractButton::focusInEvent(event);
    update();
}

void ArtifactSymbolButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus.focusOut(event->reason());
    QAbstractButton::focusOutEvent(event);
    update();
}

} // namespace orvane
