#include "Orvane/Terminals/AgentTerminalViewHost.h"

#include "Orvane/Terminals/TerminalInputBridge.h"

#include <QtCore/QPointer>

namespace orvane {

AgentTerminalViewHost::AgentTerminalViewHost(TerminalInputBridge &input, const QString &label, QWidget *parent)
    : TerminalEmulatorView(label, parent), m_input(input)
{
    // Called on the emulator thread; the bridge hops to the GUI thread. The view stops that thread
    // before the bridge, which outlives it, goes.
    TerminalInputBridge *bridge = &input;
    setSender([bridge](const QByteArray &bytes) { bridge->send(bytes); });
}

} // namespace orvane
