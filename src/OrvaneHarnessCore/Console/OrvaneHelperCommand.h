#pragma once
#include <QtCore/QStringList>

// Decides, from the command-line arguments alone, whether this process is one of the executable's
// helper modes; the program's entry calls it before anything else.
namespace orvane::OrvaneHelperCommand {

// The arguments without the program path. True when a helper mode ran and the process should end
// with status 0; false when the application should start. "terminal-bootstrap" never returns.
bool run(const QStringList &arguments);
// Whether run() would run a helper mode for these arguments.
bool handles(const QStringList &arguments);

} // namespace orvane::OrvaneHelperCommand
