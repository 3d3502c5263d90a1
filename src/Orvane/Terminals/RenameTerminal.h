#pragma once
#include <QtCore/QString>

class QDialog;

namespace orvane {

class AppTerminals;
struct ProjectTerminal;

// Asks, in an application-modal alert, for a new title of the tab and hands what was typed to the
// terminals model, which decides what the title becomes. Cancel changes nothing.
void renameTerminal(const ProjectTerminal &tab, AppTerminals &terminals);

} // namespace orvane
