#include "Orvane/Terminals/TerminalViewRegistry.h"

#include "OrvanePresentation/Terminals/AppTerminals.h"

namespace orvane {

TerminalViewRegistry::TerminalViewRegistry(AppTerminals &terminals, QObject *parent) : QObject(parent), m_terminals(&terminals)
{
    QPointer<TerminalViewRegistry> self(this);
    terminals.remoteOutput = [self](const QUuid &tabID, const QByteArray &bytes) {
        if (self) self->receive(tabID, bytes);
    };
    // No view draws a terminal yet: its output is taken and dropped at once, on the host's thread.
    terminals.prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink {
        return [](const QByteArray &, std::function<void()> completion) { completion(); };
    };
}

TerminalViewRegistry::~TerminalViewRegistry() = default;

void TerminalViewRegistry::receive(const QUuid &, const QByteArray &) {}

} // namespace orvane
