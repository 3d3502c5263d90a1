// Build and Run: the request from the selection, and the start task that replaces the earlier run of
// the same target and device, registers the new session, shows it and starts it.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/RunLogSite.h"
#include "Platform/CoreWork.h"
#include "Platform/UserError.h"

namespace orvane {

namespace {

const char *const buildAndRunFunction = "buildAndRun()";

} // namespace

// The request and its key are captured by value, so a later change of selection does not alter the
// run being started. The key marks the run as starting until finish() in startRun() takes it out
// again.
void OrvaneAppModel::buildAndRun()
{
    // A remote link that takes the action ends it here, before a request is built or anything is
    // logged.
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::buildAndRun())) return;
    const std::optional<AppRunRequest> request = currentRunRequest();
    if (!request) return;
    m_runLog.info(QStringLiteral("Build and Run requested: ") + request->container.displayName() + QStringLiteral("; target ") + request->target.name
                      + QStringLiteral("; scheme ") + request->scheme.name + QStringLiteral("; ") + request->configuration
                      + QStringLiteral("; device ") + request->device.name + QLatin1Char('.'),
                  runlog::site(buildAndRunFunction));
    const AppRunKey key = AppRunKey::make(request->target, request->device);
    // The key goes in before the launch because the task removes it at its end. Inserted
    // afterwards, it could stay behind if the task had already finished.
    m_startingRunKeys.insert(key);
    refreshStartingRun();
    assign(m_errorMessage, std::nullopt, &OrvaneAppModel::errorMessageChanged);
    // This is the same file path that startRun() hands to recordRunError(), so a new attempt
    // starts without the project's previous error.
    m_runErrorsByContainer.remove(filePath(request->container.url));
    const auto task = launchOwnedTask(true, [this, request = *request, key](platform::Cancellation cancellation) {
        return startRun(request, key, cancellation);
    });
    // Without a task startRun() never runs, so its finish() cannot remove the key and that is done
    // here.
    if (!task) {
        m_startingRunKeys.remove(key);
        refreshStartingRun();
    }
}

// The parameters are values because the coroutine goes on after its caller has returned. The
// cancellation token is not consulted; the waits are followed by checks of quitting() instead.
// Each co_return comes after finish(), which keeps the key from staying marked as starting.
platform::ModelTask<> OrvaneAppModel::startRun(AppRunRequest request, AppRunKey key, platform::Cancellation)
{
    const QString projectPath = filePath(request.container.url);
    const QString targetName = request.target.name;
    const auto finish = [this, key] {
        m_startingRunKeys.remove(key);
        refreshStartingRun();
    };

    // An unfinished earlier run of the key stops first; one that cannot stop cleanly keeps its place.
    std::optional<QString> earlierID;
    // The ID is copied out, since the map may change while this coroutine is suspended and an
    // iterator would not survive that.
    if (const auto found = m_runIDsByKey.constFind(key); found != m_runIDsByKey.cend()) earlierID = *found;
    if (earlierID) {
        if (const std::shared_ptr<AppRunSession> earlier = m_runs.value(*earlierID); earlier && !isFinished(earlier->state())) {
            co_await earlier->stopAndWait();
            if (earlier->state() == AppRunState::failed) {
                recordRunError(QStringLiteral("The previous run of this target did not stop cleanly. Review its log before restarting it."),
                               projectPath);
                finish();
                co_return;
            }
        }
    }
    if (quitting()) {
        finish();
        co_return;
    }

    // Making a session may block; it runs off the GUI thread and is not abandoned at quit, so a session
    // made meanwhile is still stopped below.
    std::shared_ptr<AppRunSession> session;
    std::exception_ptr failure;
    try {
        // The worker gets copies of the factory and the request, so it does not read the model
        // from another thread.
        auto make = [makeRunSession = m_services.makeRunSession, request] { return makeRunSession(request); };
        session = co_await platform::coreWork(platform::Cancellation(), std::move(make));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        m_runLog.error(QStringLiteral("Cannot start a run of ") + targetName + QStringLiteral(": ") + DiagnosticLogDetails::errorSummary(failure)
                           + QLatin1Char('.'),
                       runlog::site(buildAndRunFunction));
        recordRunError(QStringLiteral("Cannot start run: ") + platform::errorDescription(failure), projectPath);
        finish();
        co_return;
    }
    if (quitting()) {
        co_await session->stopAndWait();
        finish();
        co_return;
    }

    // The earlier run leaves the lists once its replacement exists. If making the session fails
    // above, the old row and its log stay available.
    if (earlierID) {
        m_runs.remove(*earlierID);
        m_runStatuses.remove(*earlierID);
        m_runOrder.removeAll(*earlierID);
    }
    const QString id = session->id();
    m_runs.insert(id, session);
    m_runIDsByKey.insert(key, id);
    m_runOrder.push_back(id);
    m_runLog.info(QStringLiteral("Run ") + runlog::shortID(id) + QStringLiteral(" created for ") + targetName + QStringLiteral(" on ")
                      + request.device.name + QLatin1Char('.'),
                  runlog::site(buildAndRunFunction));
    AppRunStatus status;
    status.id = id;
    status.containerID = projectPath;
    status.projectName = request.container.displayName();
    status.label = targetName + QStringLiteral(" \u2022 ") + request.device.name;
    m_runStatuses.insert(id, status);
    Q_EMIT runStatusesChanged();

    // The window shows the run when it is the selection's own, or takes the place of what it showed.
    const std::optional<CatalogEntry> project = selectedProject();
    if (project && filePath(project->container.url) == projectPath) {
        const std::optional<AppRunKey> selectedKey = selectedRunKey();
        // Three cases show the new run: its key is the selected one, nothing was shown and no run
        // was replaced, or it replaces the run on screen. For example, when r2 replaces r1 while
        // r1 is active, r2 is shown even if another device has been selected since.
        const bool shown = (selectedKey && *selectedKey == key) || (!m_activeSessionID && !earlierID)
            || (m_activeSessionID && earlierID && *m_activeSessionID == *earlierID);
        if (shown) {
            activateRun(id);
            selectSession(id);
            assign(m_followLatest, true, &OrvaneAppModel::followLatestChanged);
        }
    }

    // The reader subscribes before the session starts, so it sees every update.
    const RunSessionUpdateStream updates = session->updates();
    launchOwnedTask(true, [this, session, updates](platform::Cancellation cancellation) { return readUpdates(session, updates, cancellation); });

    try {
        session->start();
    } catch (...) {
        failure = std::current_exception();
    }
    // C++ does not allow co_await inside a catch handler, so the exception is stored and the
    // session is stopped here. The run is already registered at this point, so its row is settled
    // and kept, unlike a failure to make the session, which adds no row.
    if (failure) {
        co_await session->stopAndWait();
        settleFinishedRow(*session);
        m_runLog.error(QStringLiteral("Cannot start a run of ") + targetName + QStringLiteral(": ") + DiagnosticLogDetails::errorSummary(failure)
                           + QLatin1Char('.'),
                       runlog::site(buildAndRunFunction));
        recordRunError(QStringLiteral("Cannot start run: ") + platform::errorDescription(failure), projectPath);
    }
    finish();
}

} // namespace orvane
