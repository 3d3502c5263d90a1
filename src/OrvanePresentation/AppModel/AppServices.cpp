/*
 * Fills the table of operations in two ways: one set does real work on this machine, the other
 * answers without doing any. In the live set, inspection, device discovery and icon lookup each
 * run under a cancellation of their own that follows the caller's, and unhook from the caller when
 * they end. Bringing an application forward instead polls for its process under the caller's
 * cancellation directly.
 */
#include "OrvanePresentation/AppModel/AppServices.h"

#include "OrvaneHarnessCore/Build/DeviceService.h"
#include "OrvaneHarnessCore/Projects/ProjectInspector.h"
#include "OrvaneHarnessCore/Projects/XcodeDerivedData.h"
#include "OrvaneHarnessCore/Runs/RunSession.h"
#include "Platform/HarnessError.h"
#include "Platform/Sleep.h"

#include <QtCore/QFile>

namespace orvane {

namespace {

// A URL that is not a local file gives an empty string.
QString folderPath(const QUrl &folder)
{
    return folder.toLocalFile();
}

// The parameters are taken by value because a coroutine may still read them after it suspends,
// when the caller's arguments are gone.
QCoro::Task<ProjectInspection> inspectLive(ProjectContainer container, Toolchain toolchain, QUrl cacheRoot, bool refresh,
                                           platform::Cancellation caller)
{
    platform::Cancellation cancellation;
    // The handler has to come off on both the normal and the failing path. Otherwise a caller that
    // uses one cancellation for many calls would gather a handler for each.
    const auto link = caller.onCancel([cancellation] { cancellation.cancel(); });
    try {
        const ProjectInspector inspector(toolchain, folderPath(cacheRoot));
        ProjectInspection inspection = co_await inspector.inspect(container, refresh, cancellation);
        caller.removeHandler(link);
        co_return inspection;
    } catch (...) {
        caller.removeHandler(link);
        throw;
    }
}

QCoro::Task<QList<AppDestination>> discoverLive(ProjectContainer container, AppScheme scheme, QString configuration, Toolchain toolchain,
                                                QUrl cacheRoot, platform::Cancellation caller)
{
    platform::Cancellation cancellation;
    const auto link = caller.onCancel([cancellation] { cancellation.cancel(); });
    try {
        const DeviceService service(toolchain, folderPath(cacheRoot));
        QList<AppDestination> destinations = co_await service.destinations(container, scheme, configuration, cancellation);
        caller.removeHandler(link);
        co_return destinations;
    } catch (...) {
        caller.removeHandler(link);
        throw;
    }
}

QCoro::Task<std::optional<ProjectIcon>> iconLive(ProjectContainer container, std::optional<QString> targetID, Toolchain toolchain,
                                                 QUrl cacheRoot, platform::Cancellation caller)
{
    platform::Cancellation cancellation;
    const auto link = caller.onCancel([cancellation] { cancellation.cancel(); });
    // Stays empty on any failure, cancellation included. As nothing leaves the try block by
    // exception, one removal of the handler after it covers both outcomes.
    std::optional<ProjectIcon> icon;
    try {
        icon = co_await ProjectIcon::resolve(container, targetID, toolchain, folderPath(cacheRoot), cancellation);
    } catch (...) {
        icon.reset();
    }
    caller.removeHandler(link);
    co_return icon;
}

// Linux offers no portable way for one application to bring another's window to the front; the wait for
// the process keeps the timing the callers rely on.
void activateApplication(qint32) {}

// Looks the process up at most `tries` times, with a pause between lookups but none after the
// last. With 50 tries and 100 ms that is 49 pauses, about 4.9 seconds, before it gives up
// silently. With zero tries it does nothing.
QCoro::Task<> bringForwardLive(qint32 processID, platform::Cancellation cancellation, BringForwardTiming timing,
                               std::function<bool(qint32)> isRunning)
{
    for (int attempt = 0; attempt < timing.tries; ++attempt) {
        if (isRunning(processID)) {
            activateApplication(processID);
            co_return;
        }
        if (attempt + 1 == timing.tries) co_return;
        // An interrupted sleep is not passed on: the check below ends the task normally if it was
        // cancelled, and otherwise the next try follows.
        try {
            co_await platform::sleepFor(timing.interval, cancellation);
        } catch (const platform::HarnessError &) {
        }
        if (cancellation.isCancelled()) co_return;
    }
}

} // namespace

bool processIsRunning(qint32 processID)
{
    // Zero and negative numbers name no single process, so they are answered without a file
    // lookup.
    if (processID <= 0) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processID));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The state follows the command name, which is in parentheses and may itself contain them.
    const qsizetype close = line.lastIndexOf(')');
    // Guards the read two places after the parenthesis, past the space, against an empty or
    // cut-off line.
    if (close < 0 || close + 2 >= line.size()) return false;
    // For "4711 (my (app)) S 1" the last parenthesis is at index 14 and the state "S" at 16. The
    // first closing one, at 13, would have led to the space at 15.
    const char state = line.at(close + 2);
    // A zombie keeps its entry until its parent collects it, so finding the file is not enough.
    return state != 'Z' && state != 'X';
}

AppServices AppServices::live(BringForwardTiming timing, std::function<bool(qint32)> isRunning)
{
    AppServices services;
    services.inspectProject = inspectLive;
    services.discoverDestinations = discoverLive;
    services.makeRunSession = [](const AppRunRequest &request) -> std::shared_ptr<AppRunSession> { return RunSession::make(request); };
    services.xcodeDerivedData = [] { return XcodeDerivedData::location(); };
    // A plain function that passes its captures on as by-value arguments. The coroutine owns its
    // copies, so a running task does not depend on this table staying alive.
    services.bringForward = [timing, isRunning = std::move(isRunning)](qint32 processID, platform::Cancellation cancellation) {
        return bringForwardLive(processID, std::move(cancellation), timing, isRunning);
    };
    services.projectIcon = iconLive;
    return services;
}

namespace {

// The unreachable co_return makes this a coroutine, so the error reaches whoever awaits the task
// instead of being thrown at the call.
QCoro::Task<ProjectInspection> refuseInspection(ProjectContainer, Toolchain, QUrl, bool, platform::Cancellation)
{
    throw platform::HarnessError(QStringLiteral("Remote control does not inspect on this computer."));
    co_return ProjectInspection();
}

QCoro::Task<QList<AppDestination>> noDestinations(ProjectContainer, AppScheme, QString, Toolchain, QUrl, platform::Cancellation)
{
    co_return QList<AppDestination>();
}

QCoro::Task<> noBringForward(qint32, platform::Cancellation)
{
    co_return;
}

QCoro::Task<std::optional<ProjectIcon>> noIcon(ProjectContainer, std::optional<QString>, Toolchain, QUrl, platform::Cancellation)
{
    co_return std::nullopt;
}

} // namespace

// Only inspection and making a run session throw, the latter directly at the call. The others
// succeed with nothing: no destinations, no icon, no wait.
AppServices AppServices::refusing(const QUrl &storageRoot)
{
    AppServices services;
    services.inspectProject = refuseInspection;
    services.discoverDestinations = noDestinations;
    services.makeRunSession = [](const AppRunRequest &) -> std::shared_ptr<AppRunSession> {
        throw platform::HarnessError(QStringLiteral("Remote control does not build on this computer."));
    };
    // Captured by copy, because the parameter is a reference that may be gone when this is called.
    services.xcodeDerivedData = [storageRoot] { return storageRoot; };
    services.bringForward = noBringForward;
    services.projectIcon = noIcon;
    return services;
}

} // namespace orvane
