/*
 * Builds the two tables of functions through which terminals are reached: one forwards every call
 * to a TerminalHost, the other answers locally and starts nothing. Both fill every entry, so a
 * caller can invoke them without knowing which table it holds.
 */
#include "OrvanePresentation/Terminals/TerminalServices.h"

#include "OrvaneHarnessCore/Terminals/TerminalHost.h"
#include "Platform/HarnessError.h"

namespace orvane {

TerminalServices TerminalServices::host(TerminalHost &host)
{
    TerminalServices services;
    // The lambdas keep this bare pointer, so the host must outlive every copy of the returned
    // services.
    TerminalHost *h = &host;
    services.discover = [h] { return h->discover(); };
    services.create = [h](TerminalLaunch launch) { return h->start(std::move(launch)); };
    services.stop = [h](QUuid id) { return h->stop(id); };
    // A paste larger than the session's queue waits for the terminal to read, rather than failing.
    services.input = [h](QUuid id, QByteArray bytes) { return h->sendWhenRoom(id, std::move(bytes)); };
    services.resize = [h](QUuid id, int columns, int rows) { return h->resize(id, columns, rows); };
    // The host's acknowledge is handed on as the completion; the receiver has to call it to get
    // the terminal's next chunk.
    services.observe = [h](QUuid id, Output output, StateReport state) {
        h->observe(
            id,
            [output = std::move(output)](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) {
                output(chunk, acknowledge);
            },
            std::move(state));
    };
    services.forget = [h](QUuid id) { h->forget(id); };
    services.stopAll = [h] { return h->stopAll(); };
    return services;
}

namespace {

QCoro::Task<QList<AgentInstallation>> refusedDiscovery() { co_return QList<AgentInstallation>(); }

QCoro::Task<TerminalState> refusedStart(TerminalLaunch)
{
    throw platform::HarnessError(QStringLiteral("Remote control does not start a terminal on this computer."));
    // Never reached, but a co_return makes this function a coroutine, so the error surfaces when
    // the task is awaited and not at the call.
    co_return TerminalState();
}

QCoro::Task<TerminalState> refusedStop(QUuid id)
{
    // Stopping must not fail, so the caller gets an ordinary exited state carrying the id it asked
    // about.
    TerminalState state;
    state.id = id;
    state.phase = TerminalState::Phase::exited;
    state.exitCode = 0;
    co_return state;
}

QCoro::Task<> refusedWork() { co_return; }

} // namespace

TerminalServices TerminalServices::refusing()
{
    TerminalServices services;
    services.discover = [] { return refusedDiscovery(); };
    services.create = [](TerminalLaunch launch) { return refusedStart(std::move(launch)); };
    services.stop = [](QUuid id) { return refusedStop(id); };
    services.input = [](QUuid, QByteArray) { return refusedWork(); };
    services.resize = [](QUuid, int, int) { return refusedWork(); };
    // Both callbacks are dropped, so no output or state is ever reported.
    services.observe = [](QUuid, Output, StateReport) {};
    services.forget = [](QUuid) {};
    services.stopAll = [] { return refusedWork(); };
    return services;
}

} // namespace orvane
