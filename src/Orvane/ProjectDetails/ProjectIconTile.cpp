#include "Orvane/ProjectDetails/ProjectIconTile.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace orvane {

ProjectIconTile::ProjectIconTile(std::optional<ProjectIconImage> icon, QString name, bool selected, OvTheme theme, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_name(std::move(name)), m_selected(selected), m_theme(theme)
{
    setFixedSize(side, side);
}

QString ProjectIconTile::letter() const { return m_name.isEmpty() ? QString() : m_name.left(1).toUpper(); }

void ProjectIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(frame, 7, 7);
    if (m_icon && !m_icon->image.isNull()) {
        painter.setClipPath(shape);
        painter.drawImage(frame, m_icon->image);
        return;
    }
    painter.fillPath(shape, m_selected ? m_theme.accent() : m_theme.raised());
    painter.setPen(m_selected ? m_theme.onAccent() : m_theme.secondary());
    painter.setFont(OvTheme::headlineFont());
    painter.drawText(frame, Qt::AlignCenter, letter());
}

} // namespace orvane
