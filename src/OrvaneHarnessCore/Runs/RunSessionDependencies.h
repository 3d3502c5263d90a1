#pragma once
#include "OrvaneHarnessCore/Build/AppBuildProduct.h"
#include "OrvaneHarnessCore/Process/AppOutputTerminal.h"
#include "OrvaneHarnessCore/Process/CoreToolRunning.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"
#include "OrvaneHarnessCore/Runs/AppDebugTransport.h"

#include <QtCore/QMap>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

namespace platform {
class Cancellation;
}

namespace orvane {

struct AppRunRequest;
class SessionStore;

// The services a run session calls; tests replace any of them.
struct RunSessionDependencies {
    using ChunkOutput = std::function<void(const QString &stream, const QByteArray &chunk)>;

    std::shared_ptr<const CoreToolRunning> tools;
    std::function<AppBuildProduct(const AppRunRequest &, const platform::Cancellation &, const ChunkOutput &)> build;
    // The device console launcher: xcrun with these arguments, folder and environment.
    std::function<std::shared_ptr<AppConsoleProcess>(const QStringList &arguments, const QString &directory,
                                                     const QMap<QString, QString> &environment, const ChunkOutput &output)>
        console;
    std::function<std::shared_ptr<AppDebugTransport>(const QUrl &directory, const QMap<QString, QString> &environment,
                                                     std::shared_ptr<SessionStore> session, const platform::Cancellation &cancellation)>
        debugger;
    std::function<std::shared_ptr<AppOutputTerminal>(std::function<void(const QByteArray &)> output)> terminal;
    LocalProcesses localProcesses;

    // How long a run waits at its bounded steps; tests shorten them (or lengthen the debugger's start,
    // which a loaded machine makes slow).
    struct Timings {
        double snapshotBudget = 30;   // one stop's snapshot
        double localExitWait = 5;     // a killed application on this machine to be gone
        double discoveryTimeout = 25; // the suspended application to appear on the device
        double consoleEndGrace = 5;   // an exit result after the device console ended
        double adapterStart = 15;     // the debug adapter's first answer, which waits for the debugger to load
        double pauseStopWait = 5;     // the stop of a pause the adapter accepted, before the pause is asked again
    } timings;

    // The real tools, build service, console launcher, debug adapter, terminals and process table.
    static RunSessionDependencies live();
};

} // namespace orvane
