/*
 * Builds the terminal logger on first use and gives each caller that same instance.
 */
#include "OrvaneHarnessCore/Terminals/TerminalLog.h"

#include "TavrinCore/TavrinLogger.h"

namespace orvane {

const tavrin::TavrinLogger &terminalLogger()
{
    static const tavrin::TavrinLogger logger(QStringLiteral("terminal"));
    return logger;
}

} // namespace orvane
