/*
 * Maps the first argument to a helper mode and runs it. handles() and run() both rely on modeOf(),
 * so they cannot disagree about which arguments select a helper.
 */
#include "OrvaneHarnessCore/Console/OrvaneHelperCommand.h"

#include "OrvaneHarnessCore/Terminals/TerminalBootstrap.h"
#include "OrvaneHarnessCore/Terminals/TerminalConversationHook.h"
#include "OrvaneHarnessCore/Terminals/TerminalEnvironmentReport.h"

namespace orvane::OrvaneHelperCommand {

namespace {

enum class Mode { none, terminalBootstrap, terminalConversation, terminalEnvironment };

Mode modeOf(const QStringList &arguments)
{
    if (arguments.isEmpty()) return Mode::none;
    const QString &mode = arguments.front();
    // A mode word with another number of arguments is an ordinary argument of the application.
    if (mode == QLatin1String("terminal-bootstrap")) return Mode::terminalBootstrap;
    // Unlike the bootstrap mode, which accepts further arguments, this mode and the next need an
    // exact count. For example, "terminal-environment" without a second argument gives Mode::none,
    // so arguments.at(1) in run() is reached only when it exists.
    if (mode == QLatin1String("terminal-conversation") && arguments.size() == 1) return Mode::terminalConversation;
    if (mode == QLatin1String("terminal-environment") && arguments.size() == 2) return Mode::terminalEnvironment;
    return Mode::none;
}

} // namespace

bool handles(const QStringList &arguments)
{
    return modeOf(arguments) != Mode::none;
}

bool run(const QStringList &arguments)
{
    switch (modeOf(arguments)) {
    case Mode::none:
        return false;
    case Mode::terminalBootstrap:
        // The mode word is dropped; the helper receives only what follows it.
        TerminalBootstrap::exec(arguments.mid(1));
    case Mode::terminalConversation:
        TerminalConversationHook::run();
        return true;
    case Mode::terminalEnvironment:
        TerminalEnvironmentReport::run(arguments.at(1));
        return true;
    }
    return false;
}

} // namespace orvane::OrvaneHelperCommand
