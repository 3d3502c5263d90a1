#pragma once
#include "Orvane/Components/OvTheme.h"

#include <QtCore/QRectF>
#include <QtGui/QPainterPath>

class QPainter;
class QWidget;

namespace orvane {

// Shapes and habits shared by the painted components. Corners are circular.
QPainterPath roundedPath(const QRectF &rect, qreal radius);
// Fills the rounded rectangle; an invalid or transparent colour draws nothing.
void fillRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);
// Strokes the rounded rectangle with the line lying just inside `rect`; width 0 draws nothing.
void strokeRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color, qreal width);

// Repaints `widget` (and calls `restyle`, when given) each time the current appearance changes.
void followAppearance(QWidget *widget, std::function<void()> restyle = {});

// Whether a widget's focus came from the keyboard: focus rings are drawn only then.
struct KeyboardFocus {
    bool active = false;
    void focusIn(Qt::FocusReason reason);
    void focusOut(Qt::FocusReason reason);

    // Whether the application's last press was a key rather than a mouse button, as the window's focus
    // frame notes it. A focus that comes back from a pop-up closed by a key is keyboard focus.
    static bool lastPressWasKey();
    static void notePress(bool key);
};

} // namespace orvane
