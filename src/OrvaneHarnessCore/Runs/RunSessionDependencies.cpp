/*
 * Wires a run to the real system by wrapping concrete services in closures that return the
 * interfaces the run works with. The build, the console launcher, the debug adapter and the
 * terminals come into being only when the run calls their closure, with the arguments it passes
 * then. The timings are not touched and keep the defaults given in the struct.
 */
#include "OrvaneHarnessCore/Runs/RunSessionDependencies.h"

#include "OrvaneHarnessCore/Build/BuildService.h"
#include "OrvaneHarnessCore/Process/OutputTerminal.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "OrvaneHarnessCore/Projects/AppRunRequest.h"
#include "OrvaneHarnessCore/Runs/DAPClient.h"

namespace orvane {

RunSessionDependencies RunSessionDependencies::live()
{
    RunSessionDependencies dependencies;
    // One runner serves both the run's own tool calls and its builds. The build closure holds a
    // shared reference, so the runner lives at least as long as that closure.
    auto runner = std::make_shared<SystemCoreToolRunner>();
    dependencies.tools = runner;
    dependencies.build = [runner](const AppRunRequest &request, const platform::Cancellation &cancellation, const ChunkOutput &output) {
        return BuildService(runner).build(request, cancellation, output);
    };
    dependencies.console = [](const QStringList &arguments, const QString &directory, const QMap<QString, QString> &environment,
                              const ChunkOutput &output) -> std::shared_ptr<AppConsoleProcess> {
        return ManagedProcess::start(SystemCoreToolRunner::xcrunPath(), arguments, directory, environment, output);
    };
    dependencies.debugger = [](const QUrl &directory, const QMap<QString, QString> &environment, std::shared_ptr<SessionStore> session,
                               const platform::Cancellation &cancellation) -> std::shared_ptr<AppDebugTransport> {
        return DAPClient::launch(directory, environment, std::move(session), cancellation);
    };
    dependencies.terminal = [](std::function<void(const QByteArray &)> output) -> std::shared_ptr<AppOutputTerminal> {
        return std::make_shared<OutputTerminal>(std::move(output));
    };
    dependencies.localProcesses = LocalProcesses::live();
    return dependencies;
}

} // namespace orvane
