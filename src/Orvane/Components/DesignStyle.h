#pragma once

class QApplication;

namespace orvane {

// Runs the application in the Fusion style with a palette and font from the theme tokens, so native
// menus, combo boxes and scroll bars follow the appearance; follows its changes.
void applyDesignStyle(QApplication &application);

} // namespace orvane
