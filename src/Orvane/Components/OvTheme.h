#pragma once
#include "OrvanePresentation/AppModel/DesignPalette.h"

#include <QtGui/QColor>
#include <QtGui/QFont>

class QWidget;
class QPalette;

namespace orvane {

// The colour of a palette entry: sRGB, opaque; the top byte of the hex value is ignored.
QColor designColor(DesignColor color);

// The one source of colour and type. Formed afresh from the appearance at every paint, never cached.
struct OvTheme {
    bool dark = false;
    bool increasedContrast = false;

    // The theme of the current appearance (Appearance::current()).
    static OvTheme current();

    const DesignPalette &palette() const { return dark ? DesignPalette::dark : DesignPalette::light; }

    QColor canvas() const { return designColor(palette().canvas); }
    QColor navigation() const { return designColor(palette().navigation); }
    QColor surface() const { return designColor(palette().surface); }
    QColor raised() const { return designColor(palette().raised); }
    QColor text() const { return designColor(palette().text); }
    QColor secondary() const { return designColor(palette().secondary); }
    QColor accent() const { return designColor(palette().accent); }
    QColor onAccent() const { return designColor(palette().onAccent); }
    QColor success() const { return designColor(palette().success); }
    QColor warning() const { return designColor(palette().warning); }
    QColor fault() const { return designColor(palette().fault); }
    // Strokes read the secondary colour under increased contrast.
    QColor border() const { return designColor(increasedContrast ? palette().secondary : palette().border); }

    // Fonts by pixel size, each made once for the life of the process.
    static const QFont &displayFont();
    static const QFont &largeTitleFont();
    static const QFont &titleFont();
    static const QFont &selectorFont();
    static const QFont &buttonFont();
    static const QFont &headlineFont();
    static const QFont &labelFont();
    static const QFont &bodyFont();
    static const QFont &captionFont();
    static const QFont &monoFont();
    static const QFont &monoMediumFont();
    static const QFont &monoStrongFont();

    // The system face at a pixel size and weight, for symbols and the few texts that name their own size.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
};

// The colour at an opacity (0…1).
QColor withOpacity(QColor color, double opacity);
// The colour a fraction of the way from one colour to another, opacity included.
QColor blend(const QColor &from, const QColor &to, double fraction);

// The Fusion palette for the theme, so native menus, combo boxes and scroll bars follow it.
QPalette ovPalette(OvTheme theme);

// The base look of a window's root content: canvas behind it to the edges, body font, text colour and
// accent tint as defaults for everything inside; follows changes of the appearance.
void applyPageBackground(QWidget *content);

} // namespace orvane
