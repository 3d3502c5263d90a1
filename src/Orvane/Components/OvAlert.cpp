/*
 * Gives an existing message box the design's symbol and ties it to a window. applyDesignAlert
 * draws the symbol for the alert's kind, asks alertWindow for a window when the caller passes
 * none, and makes the alert modal over whichever it ends up with.
 */
#include "Orvane/Components/OvAlert.h"

#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"

#include <QtGui/QPixmap>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace orvane {

namespace {

constexpr int symbolSide = 40;

} // namespace

QWidget *alertWindow()
{
    // Message boxes are passed over because the active window may be the very alert being dressed,
    // which cannot become its own parent.
    if (QWidget *active = QApplication::activeWindow(); active && !qobject_cast<QMessageBox *>(active)) return active;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("main") && top->isVisible()) return top;
    return nullptr;
}

void applyDesignAlert(QMessageBox &alert, OvAlertKind kind, QWidget *window)
{
    const OvTheme theme = OvTheme::current();
    const bool caution = kind == OvAlertKind::caution;
    const qreal ratio = alert.devicePixelRatioF();
    QPixmap symbol = QPixmap::fromImage(OvSymbol::image(caution ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("info.circle"),
                                                        symbolSide, caution ? theme.warning() : theme.accent(), ratio));
    // Tells Qt how many pixels make a point: at ratio 2 an 80-pixel pixmap is then laid out 40
    // wide.
    symbol.setDevicePixelRatio(ratio);
    alert.setIconPixmap(symbol);
    alert.setProperty("ovAlert", caution ? QStringLiteral("caution") : QStringLiteral("information"));
    if (!window) window = alertWindow();
    if (window && alert.parentWidget() != window) {
        // Reparenting keeps the alert a dialog of its own, now centred over the window.
        alert.setParent(window, alert.windowFlags() | Qt::Dialog);
    }
    // Qt ignores a modality change on a visible window, so call this before the alert is shown.
    if (window) alert.setWindowModality(Qt::WindowModal);
}

} // namespace orvane
