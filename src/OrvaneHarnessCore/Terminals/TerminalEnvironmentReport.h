#pragma once
#include <QtCore/QString>

// The "terminal-environment" helper mode: the login shell runs it so the discovery can read the
// environment the shell set up.
namespace orvane::TerminalEnvironmentReport {

// Writes the marker, a line feed and the process environment as one compact JSON object to standard
// output in one write. Exits the process with status 1 when the environment cannot be encoded.
void run(const QString &marker);

} // namespace orvane::TerminalEnvironmentReport
