#include "Orvane/Terminals/TerminalInputBridge.h"

namespace orvane {

TerminalInputBridge::TerminalInputBridge(Deliver deliver, QObject *parent) : QObject(parent), m_deliver(std::move(deliver)) {}

void TerminalInputBridge::send(const QByteArray &bytes)
{
    // Queued even on the GUI thread: the hop keeps the order and never delivers inside the caller.
    QMetaObject::invokeMethod(this, [this, bytes] {
        if (m_deliver) m_deliver(bytes);
    }, Qt::QueuedConnection);
}

} // namespace orvane
