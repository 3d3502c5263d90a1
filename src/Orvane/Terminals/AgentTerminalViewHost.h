#pragma once
#include "Orvane/Terminals/TerminalEmulatorView.h"

namespace orvane {

class TerminalInputBridge;

// The terminal view of a project tab: everything it sends leaves through the tab's input bridge, and a
// paste first asks `acceptPaste` (with the clipboard's text) whether it may proceed.
class AgentTerminalViewHost final : public TerminalEmulatorView {
    Q_OBJECT
public:
    AgentTerminalViewHost(TerminalInputBridge &input, const QString &label, QWidget *parent = nullptr);

    TerminalInputBridge &input() const { return m_input; }

private:
    TerminalInputBridge &m_input;
};

} // namespace orvane
