#pragma once
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtGui/QColor>

class QPainter;
class QImage;

namespace orvane {

// The system-symbol names of the panes, each a monochrome drawing of our own: black is ink, white
// knocks the ink out. Painted tinted; an unknown name draws a hollow square and is logged once.
class OvSymbol {
public:
    // The widget property that keeps a widget's symbol name.
    static constexpr auto property = "ovSymbol";

    static bool known(const QString &name);
    static QStringList names();

    // The square a symbol takes next to text of the given pixel size.
    static int sideFor(int pixelSize);

    // Draws the symbol into `rect` (fitted, centred) in `tint`.
    static void paint(QPainter &painter, const QString &name, const QRectF &rect, const QColor &tint);
    // The symbol alone, `side` logical pixels square at the device pixel ratio.
    static QImage image(const QString &name, int side, const QColor &tint, qreal devicePixelRatio = 1);
};

} // namespace orvane
