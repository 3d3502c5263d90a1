/*
 * Stacks content widgets vertically over a rounded, bordered plate that it paints in the current
 * theme's colours.
 */
#include "Orvane/Components/OvSurface.h"

#include "Orvane/Components/OvDrawing.h"

#include <QtGui/QPainter>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

OvSurface::OvSurface(int padding, QWidget *parent) : QWidget(parent), m_padding(padding), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(padding, padding, padding, padding);
    m_layout->setSpacing(12);
    followAppearance(this);
}

void OvSurface::addContent(QWidget *content)
{
    // Adding to the layout also makes the card the widget's parent, so the card deletes it.
    m_layout->addWidget(content);
}

void OvSurface::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    fillRounded(painter, rect(), 12, theme.surface());
    // The border is softened to 0.65 opacity unless increased contrast is on.
    strokeRounded(painter, rect(), 12, withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65), 1);
}

} // namespace orvane
