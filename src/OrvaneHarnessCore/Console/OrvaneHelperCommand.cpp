#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"

#include "OrvaneHarnessCore/Terminals/TerminalBootstrap.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"
#include "OrvaneHarnessCore/Terminals/TerminalEnvironmentReport.h"

namespace orvane::OrvaneHelperCommand {

bool run(const QStringList &arguments)
{
    if (arguments.isEmpty()) return false;
    const QString &mode = arguments.front();
    // A mode word with another number of arguments is an ordinary argument of the application.
    if (mode == QLatin1String("terminal-bootstrap")) TerminalBootstrap::exec(arguments.mid(1));
    if (mode == QLatin1String("terminal-conversation") && arguments.size() == 1) {
        TerminalConversationHook::run();
        return true;
    }
    if (mode == QLatin1String("terminal-environment") && arguments.size() == 2) {
        TerminalEnvironmentReport::run(arguments.at(1));
        return true;
    }
    return false;
}

} // namespace orvane::OrvaneHelperCommand
