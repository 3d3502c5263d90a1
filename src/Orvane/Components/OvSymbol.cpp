/*
 * Turns named SVG resources into tinted images. paint() sizes the request for its target and calls
 * image(), which renders the drawing through a cached renderer and then recolours it pixel by
 * pixel. Both function-level caches, of renderers and of names already logged, last for the life
 * of the program and have no locking.
 */
#include "Orvane/Components/OvSymbol.h"

#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cmath>
#include <memory>

namespace orvane {

namespace {

QString resourcePath(const QString &name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

// Main thread only, like all painting.
QSvgRenderer *renderer(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto found = renderers.constFind(name);
    if (found != renderers.constEnd()) return found->get();
    std::shared_ptr<QSvgRenderer> made;
    if (!name.contains(QLatin1Char('/')) && QFile::exists(resourcePath(name))) {
        made = std::make_shared<QSvgRenderer>(resourcePath(name));
        if (!made->isValid()) made.reset();
    }
    // Failures are stored as null too, so a missing or invalid symbol is looked up only once. The
    // cache keeps ownership; callers get a plain pointer.
    renderers.insert(name, made);
    return made.get();
}

void noteUnknown(const QString &name)
{
    static QSet<QString> logged;
    if (logged.contains(name)) return;
    logged.insert(name);
    static const tavrin::TavrinLogger logger(QStringLiteral("design"));
    logger.warning(QStringLiteral("Unknown symbol ") + name);
}

} // namespace

bool OvSymbol::known(const QString &name)
{
    return renderer(name) != nullptr;
}

QStringList OvSymbol::names()
{
    QStringList names;
    const auto entries = QDir(QStringLiteral(":/symbols")).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // Drops the four characters of ".svg".
    for (const QString &entry : entries) names.push_back(entry.chopped(4));
    return names;
}

int OvSymbol::sideFor(int pixelSize)
{
    return int(std::lround(pixelSize * 1.2));
}

QImage OvSymbol::image(const QString &name, int side, const QColor &tint, qreal devicePixelRatio)
{
    // Rounds up so that fractional ratios lose no detail: side 13 at ratio 1.5 gives 20 pixels. At
    // least one pixel is kept.
    const int pixels = std::max(1, int(std::ceil(side * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are edited directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        if (QSvgRenderer *svg = renderer(name)) {
            svg->render(&painter, QRectF(0, 0, pixels, pixels));
        } else {
            noteUnknown(name);
            const qreal inset = pixels * 0.2;
            // Black, so that the recolouring below treats the square as ink and tints it like a
            // symbol.
            QPen pen(Qt::black, std::max<qreal>(1, pixels / 12.0));
            painter.setPen(pen);
            painter.drawRect(QRectF(inset, inset, pixels - 2 * inset, pixels - 2 * inset));
        }
    }
    // Ink is dark, knock-outs are light: opacity follows darkness, colour is the tint.
    const QRgb colour = tint.rgb() & 0xFFFFFF;
    const double tintAlpha = tint.alphaF();
    for (int y = 0; y < pixels; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < pixels; ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            if (alpha == 0) continue;
            const double lightness = qGray(pixel) / 255.0;
            // An opaque grey of 51 has lightness 0.2 and becomes alpha 204 under an opaque tint;
            // white becomes 0. The format is not premultiplied, so the tint's colour goes in
            // unscaled.
            const int ink = int(std::lround(alpha * (1.0 - lightness) * tintAlpha));
            line[x] = (QRgb(ink) << 24) | colour;
        }
    }
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void OvSymbol::paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &tint)
{
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage drawn = image(name, int(std::ceil(side)), tint, ratio);
    const QRectF target(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Saving the state keeps the smoothing hint from leaking into the caller's later drawing.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, drawn);
    painter.restore();
}

} // namespace orvane
