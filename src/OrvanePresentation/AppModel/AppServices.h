#pragma once
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/AppRunSession.h"
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/ProjectContainer.h"
#include "OrvaneHarnessCore/Projects/ProjectIcon.h"
#include "OrvaneHarnessCore/Projects/ProjectInspection.h"
#include "OrvaneHarnessCore/Projects/Toolchain.h"
#include "Platform/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Whether a process is running (exists and is no zombie).
bool processIsRunning(qint32 processID);

// How long and how often bringing a launched application forward tries; tests shorten them.
struct BringForwardTiming {
    int tries = 50;
    std::chrono::milliseconds interval{100};
};

// The operations the application model reaches the core through. The asynchronous ones take the calling
// task's Cancellation, which cancels their blocking work.
struct AppServices {
    std::function<QCoro::Task<ProjectInspection>(ProjectContainer, Toolchain, QUrl cacheRoot, bool refresh, platform::Cancellation)>
        inspectProject;
    std::function<QCoro::Task<QList<AppDestination>>(ProjectContainer, AppScheme, QString configuration, Toolchain, QUrl cacheRoot,
                                                     platform::Cancellation)>
        discoverDestinations;
    // Blocking: callers run it off the GUI thread.
    std::function<std::shared_ptr<AppRunSession>(const AppRunRequest &)> makeRunSession;
    std::function<QUrl()> xcodeDerivedData;
    std::function<QCoro::Task<>(qint32 processID, platform::Cancellation)> bringForward;
    // Never fails: a failure gives nothing.
    std::function<QCoro::Task<std::optional<ProjectIcon>>(ProjectContainer, std::optional<QString> targetID, Toolchain, QUrl cacheRoot,
                                                          platform::Cancellation)>
        projectIcon;

    // The application's operations: the real work on this machine. Each try of bringForward looks the
    // process up with `isRunning`.
    static AppServices live(BringForwardTiming timing = {}, std::function<bool(qint32)> isRunning = processIsRunning);
    // A mirroring window's operations: everything of that kind runs on the host, so these refuse.
    static AppServices refusing(const QUrl &storageRoot);
};

} // namespace orvane
