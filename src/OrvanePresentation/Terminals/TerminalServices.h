#pragma once
#include "OrvaneHarnessCore/Terminals/AgentInstallation.h"
#include "OrvaneHarnessCore/Terminals/TerminalLaunch.h"
#include "OrvaneHarnessCore/Terminals/TerminalState.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QUuid>

#include <functional>

namespace orvane {

class TerminalHost;

// How the terminals model reaches the terminals it runs; the application binds them to the
// process-wide host, a mirroring window to services that refuse local work, tests to scripts.
struct TerminalServices {
    // A chunk of a terminal's output and the completion to call once it has been taken; one chunk per
    // terminal is outstanding until then. Called on the host's threads.
    using Output = std::function<void(const QByteArray &chunk, std::function<void()> completion)>;
    using StateReport = std::function<void(const TerminalState &state)>;

    std::function<QCoro::Task<QList<AgentInstallation>>()> discover;
    std::function<QCoro::Task<TerminalState>(TerminalLaunch launch)> create;
    // Never fails: the terminal's final state.
    std::function<QCoro::Task<TerminalState>(QUuid id)> stop;
    // Completes once the terminal has taken the bytes, which may wait for it to read.
    std::function<QCoro::Task<>(QUuid id, QByteArray bytes)> input;
    std::function<QCoro::Task<>(QUuid id, int columns, int rows)> resize;
    std::function<void(QUuid id, Output output, StateReport state)> observe;
    std::function<void(QUuid id)> forget;
    std::function<QCoro::Task<>()> stopAll;

    static TerminalServices host(TerminalHost &host);
    // A mirroring window's: nothing runs on this machine.
    static TerminalServices refusing();
};

} // namespace orvane
