/*
 * Connects a terminals model to the controllers that display its tabs. The constructor enters the
 * registry in a table keyed by model, which of() reads, and sets the model's output hooks; these
 * find or make a tab's controller and pass output, resets and release on to it. The table has no
 * lock, so use stays on one thread.
 */
#include "Orvane/Terminals/TerminalViewRegistry.h"

#include "Orvane/Terminals/AgentTerminalController.h"
#include "Orvane/Terminals/AgentTerminalViewHost.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

namespace orvane {

namespace {

QHash<const AppTerminals *, TerminalViewRegistry *> &registries()
{
    static QHash<const AppTerminals *, TerminalViewRegistry *> all;
    return all;
}

} // namespace

TerminalViewRegistry *TerminalViewRegistry::of(const AppTerminals *terminals)
{
    return registries().value(terminals, nullptr);
}

TerminalViewRegistry::TerminalViewRegistry(AppTerminals &terminals, QObject *parent) : QObject(parent), m_terminals(&terminals)
{
    registries().insert(&terminals, this);
    QPointer<TerminalViewRegistry> self(this);
    terminals.prepareOutput = [self](const QUuid &tabID) -> AppTerminals::OutputSink {
        // With the registry gone the output is discarded, yet completion still runs, so whoever
        // waits for it goes on.
        if (!self) return [](const QByteArray &, std::function<void()> completion) { completion(); };
        return self->controller(tabID).outputSink();
    };
    terminals.endOutput = [self](const QUuid &tabID) {
        if (!self) return;
        if (AgentTerminalController *controller = self->existing(tabID)) controller->resetOutputState();
    };
    terminals.releaseView = [self](const QUuid &tabID) {
        if (!self) return;
        // Taken out of the table first, so a lookup during shutdown() finds no controller; the
        // local pointer keeps it alive until that call returns.
        const std::shared_ptr<AgentTerminalController> controller = self->m_controllers.take(tabID);
        if (controller) controller->view().shutdown();
    };
    terminals.remoteOutput = [self](const QUuid &tabID, const QByteArray &bytes) {
        if (self) self->receive(tabID, bytes);
    };
}

TerminalViewRegistry::~TerminalViewRegistry()
{
    // Removed by value, so an entry that a later registry made for the same model stays.
    registries().removeIf([this](const auto &entry) { return entry.value() == this; });
}

AgentTerminalController &TerminalViewRegistry::controller(const QUuid &tabID)
{
    std::shared_ptr<AgentTerminalController> &slot = m_controllers[tabID];
    if (!slot) slot = std::make_shared<AgentTerminalController>(tabID, m_terminals.data());
    return *slot;
}

AgentTerminalController *TerminalViewRegistry::existing(const QUuid &tabID) const
{
    const auto found = m_controllers.constFind(tabID);
    return found == m_controllers.constEnd() ? nullptr : found->get();
}

void TerminalViewRegistry::receive(const QUuid &tabID, const QByteArray &bytes)
{
    AgentTerminalController &target = controller(tabID);
    // An empty chunk means a full reset, ESC c. The literal is split because c is a hex digit and
    // would otherwise be read as part of \x1b.
    if (bytes.isEmpty())
        target.view().feedText(QStringLiteral("\x1b" "c"));
    else
        target.view().feed(bytes);
}

} // namespace orvane
