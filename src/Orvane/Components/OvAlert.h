#pragma once
#include <QtCore/QString>

class QMessageBox;
class QWidget;

namespace orvane {

enum class OvAlertKind { caution, information };

// A message box in the design system: the design's symbol in its colour instead of the platform's
// stock icon, window-modal over `window` (the main window when none is given) so it sits inside it.
void applyDesignAlert(QMessageBox &alert, OvAlertKind kind = OvAlertKind::caution, QWidget *window = nullptr);

// The window an alert belongs over: the active window, else the main window ("main"), else none.
QWidget *alertWindow();

} // namespace orvane
