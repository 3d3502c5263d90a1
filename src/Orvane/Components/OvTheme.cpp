/*
 * Turns the current appearance into colours, fonts and Qt palettes for the widgets. A theme is
 * just two flags copied from Appearance, and its colours are looked up from them on demand, so a
 * stored theme goes stale when the appearance changes. The fonts do not depend on the theme and
 * are built once. A page background subscribes to appearance changes and reapplies its colours by
 * itself, whereas a palette from ovPalette() is a plain value that its user must rebuild.
 */
#include "Orvane/Components/OvTheme.h"

#include "Orvane/Components/Appearance.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

namespace orvane {

// Takes one byte per channel: 0x123456 gives red 0x12 (18), green 0x34 (52) and blue 0x56 (86).
QColor designColor(DesignColor color)
{
    return QColor::fromRgb((color.hex >> 16) & 0xFF, (color.hex >> 8) & 0xFF, color.hex & 0xFF);
}

OvTheme OvTheme::current()
{
    const Appearance &appearance = Appearance::current();
    return OvTheme{appearance.dark(), appearance.increasedContrast()};
}

// Only the face comes from the system; its own size and weight are replaced. The shared fonts
// below call this once each, so they keep the face found at first use.
QFont OvTheme::systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

namespace {

QFont monospaced(QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(12);
    font.setWeight(weight);
    return font;
}

} // namespace

// Function-local statics: made on first use, safely against concurrent first use.
const QFont &OvTheme::displayFont() { static const QFont font = systemFont(24, QFont::DemiBold); return font; }
const QFont &OvTheme::largeTitleFont() { static const QFont font = systemFont(18, QFont::DemiBold); return font; }
const QFont &OvTheme::titleFont() { static const QFont font = systemFont(17, QFont::DemiBold); return font; }
const QFont &OvTheme::selectorFont() { static const QFont font = systemFont(14, QFont::DemiBold); return font; }
// Equal to selectorFont() in size and weight but a separate object, so either can be changed
// alone.
const QFont &OvTheme::buttonFont() { static const QFont font = systemFont(14, QFont::DemiBold); return font; }
const QFont &OvTheme::headlineFont() { static const QFont font = systemFont(13, QFont::DemiBold); return font; }
const QFont &OvTheme::labelFont() { static const QFont font = systemFont(13, QFont::Medium); return font; }
const QFont &OvTheme::bodyFont() { static const QFont font = systemFont(13); return font; }
const QFont &OvTheme::captionFont() { static const QFont font = systemFont(12); return font; }
const QFont &OvTheme::monoFont() { static const QFont font = monospaced(QFont::Normal); return font; }
const QFont &OvTheme::monoMediumFont() { static const QFont font = monospaced(QFont::Medium); return font; }
const QFont &OvTheme::monoStrongFont() { static const QFont font = monospaced(QFont::DemiBold); return font; }

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor blend(const QColor &from, const QColor &to, double fraction)
{
    // The ends are returned exactly, and a fraction outside 0 to 1 is clamped, which keeps the
    // mixed channels in the range fromRgbF() accepts.
    if (fraction <= 0) return from;
    if (fraction >= 1) return to;
    // A fully transparent end takes the other end's hue, so a fade does not pass through black.
    const QColor a = from.alpha() == 0 ? withOpacity(to, 0) : from;
    // For example, halfway from clear to the accent at 0.55 gives the accent's own hue at 0.275.
    const QColor b = to.alpha() == 0 ? withOpacity(from, 0) : to;
    auto mix = [fraction](float x, float y) { return x + (y - x) * float(fraction); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QPalette ovPalette(OvTheme theme)
{
    QPalette palette;
    const QColor disabledText = withOpacity(theme.secondary(), 0.7);
    palette.setColor(QPalette::Window, theme.canvas());
    palette.setColor(QPalette::WindowText, theme.text());
    palette.setColor(QPalette::Base, theme.surface());
    palette.setColor(QPalette::AlternateBase, theme.raised());
    palette.setColor(QPalette::Text, theme.text());
    palette.setColor(QPalette::Button, theme.raised());
    palette.setColor(QPalette::ButtonText, theme.text());
    palette.setColor(QPalette::BrightText, theme.fault());
    palette.setColor(QPalette::Highlight, theme.accent());
    palette.setColor(QPalette::HighlightedText, theme.onAccent());
    palette.setColor(QPalette::Link, theme.accent());
    palette.setColor(QPalette::LinkVisited, theme.accent());
    palette.setColor(QPalette::ToolTipBase, theme.surface());
    palette.setColor(QPalette::ToolTipText, theme.text());
    palette.setColor(QPalette::PlaceholderText, theme.secondary());
    palette.setColor(QPalette::Light, theme.surface());
    palette.setColor(QPalette::Midlight, theme.raised());
    palette.setColor(QPalette::Mid, theme.border());
    palette.setColor(QPalette::Dark, theme.border());
    palette.setColor(QPalette::Shadow, theme.dark ? QColor(0, 0, 0) : theme.border());
    // setColor() without a group sets all groups, so these disabled colours must come after the
    // general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, theme.raised());
    return palette;
}

namespace {

// Starts from the widget's present palette and replaces only these roles. The text roles are set
// for the active and inactive groups alone, so disabled text keeps the colour it already had.
void applyPage(QWidget *content)
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, theme.canvas());
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, theme.text());
        palette.setColor(group, QPalette::Text, theme.text());
        palette.setColor(group, QPalette::ButtonText, theme.text());
    }
    palette.setColor(QPalette::Highlight, theme.accent());
    palette.setColor(QPalette::Link, theme.accent());
    content->setPalette(palette);
}

} // namespace

void applyPageBackground(QWidget *content)
{
    // Qt does not fill a child widget's background by default, so without this the canvas colour
    // would not show behind content placed inside a window.
    content->setAutoFillBackground(true);
    content->setFont(OvTheme::bodyFont());
    applyPage(content);
    // With content as the context object, Qt drops the connection when the widget is destroyed, so
    // the lambda never runs on a dead pointer. Each call adds another connection, so one call per
    // widget is enough.
    QObject::connect(&Appearance::current(), &Appearance::changed, content, [content] { applyPage(content); });
}

} // namespace orvane
