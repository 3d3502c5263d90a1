/*
 * Paints the tile through one routine, draw, which paintEvent runs on the widget and picture runs
 * on an off-screen image; each caller only picks the centre. A missing icon and an icon with a
 * null image take the same path, the lettered plate, and both draw and picture make that test.
 */
#include "Orvane/ProjectDetails/ProjectIconTile.h"

#include <QtCore/QTextBoundaryFinder>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <algorithm>
#include <cmath>

namespace orvane {

ProjectIconTile::ProjectIconTile(std::optional<ProjectIconImage> icon, QString name, bool selected, OvTheme theme, QWidget *parent)
    : QWidget(parent), m_icon(std::move(icon)), m_name(std::move(name)), m_selected(selected), m_theme(theme)
{
    setFixedSize(frameWidth, frameHeight);
}

QString ProjectIconTile::letter() const
{
    if (m_name.isEmpty()) return {};
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, m_name);
    const qsizetype end = clusters.toNextBoundary();
    // A cluster can span several UTF-16 units, such as a letter with a combining accent, so
    // cutting after one unit could split it. One unit is the fallback when no boundary is found.
    return m_name.left(end > 0 ? end : 1).toUpper();
}

// A body of 0.75 gives a side of 36; the floor of 0.5 caps the side at 54 and keeps a zero width
// from dividing.
double ProjectIconTile::iconSide(double bodyWidth) { return 27.0 / std::max(0.5, bodyWidth); }

QImage ProjectIconTile::picture(qreal devicePixelRatio) const
{
    const double side = m_icon && !m_icon->image.isNull() ? iconSide(m_icon->bodyWidth()) : 0;
    const QSize canvas(std::max(frameWidth, int(std::ceil(side))), std::max(frameHeight, int(std::ceil(side))));
    QImage image(canvas * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    // The image holds canvas × ratio pixels; with the ratio set before painting starts, draw keeps
    // working in logical points.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(painter, QPointF(canvas.width() / 2.0, canvas.height() / 2.0));
    return image;
}

void ProjectIconTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter, QRectF(rect()).center());
}

void ProjectIconTile::draw(QPainter &painter, QPointF centre) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_icon && !m_icon->image.isNull()) {
        const double side = iconSide(m_icon->bodyWidth());
        const QRectF frame(centre.x() - side / 2, centre.y() - side / 2, side, side);
        // Fitted with its aspect ratio kept.
        QSizeF fitted = QSizeF(m_icon->image.size()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2, frame.center().y() - fitted.height() / 2, fitted.width(), fitted.height());
        painter.save();
        // The clip follows the square frame, not the fitted picture: in a 36-point frame a 2:1
        // image covers 36 × 18 and never reaches the rounded corners.
        if (!m_icon->shaped()) {
            QPainterPath corners;
            corners.addRoundedRect(frame, 6, 6);
            painter.setClipPath(corners);
        }
        painter.drawImage(target, m_icon->image);
        painter.restore();
        return;
    }
    const QRectF frame(centre.x() - frameWidth / 2.0, centre.y() - frameHeight / 2.0, frameWidth, frameHeight);
    QPainterPath plate;
    plate.addRoundedRect(frame, 7, 7);
    painter.fillPath(plate, m_theme.raised());
    painter.setPen(m_selected ? m_theme.accent() : m_theme.secondary());
    painter.setFont(OvTheme::headlineFont());
    painter.drawText(frame, Qt::AlignCenter, letter());
}

} // namespace orvane
