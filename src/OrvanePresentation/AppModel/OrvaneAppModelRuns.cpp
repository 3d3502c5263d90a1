// The run registry read by the selection, and the active run that follows selection and project.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

namespace orvane {

// Builds the identity under which runs are registered: one target on one device. Equal keys mean
// the same slot, which is how selectionCanStartRun finds the run already there.
AppRunKey AppRunKey::make(const AppTarget &target, const AppDevice &device)
{
    AppRunKey key;
    // The project path is resolved first, so different spellings of one location give one key. A
    // target T1 in /work/App.xcodeproj becomes /work/App.xcodeproj#T1, which keeps equal
    // identifiers in different projects apart.
    key.targetID = standardizedResolvedPath(filePath(target.projectURL)) + QLatin1Char('#') + target.identifier;
    // Every Mac device shares one fixed name, while other platforms are told apart by udid.
    key.deviceID = device.platform == QLatin1String("macOS") ? QStringLiteral("macOS") : device.udid;
    return key;
}

std::optional<AppRunKey> OrvaneAppModel::selectedRunKey() const
{
    const std::optional<AppTarget> target = selectedTarget();
    const std::optional<AppDestination> destination = selectedDestination();
    // A destination without a concrete device cannot hold a run, so it gives no key, and the
    // callers treat that as no run and no start.
    if (!target || !destination || !destination->device) return std::nullopt;
    return AppRunKey::make(*target, *destination->device);
}

void OrvaneAppModel::refreshStartingRun()
{
    const std::optional<AppRunKey> key = selectedRunKey();
    // The flag belongs to the selection, not to the model as a whole: a start under way for
    // another key leaves it false.
    assignIfChanged(m_startingRun, key && m_startingRunKeys.contains(*key), &OrvaneAppModel::startingRunChanged);
}

// Allows a start when the key is free, or when its run is in a state that lets a new one take
// over. A key already being started is refused, which prevents a double start.
bool OrvaneAppModel::selectionCanStartRun() const
{
    const std::optional<AppRunKey> key = selectedRunKey();
    if (!key || m_startingRunKeys.contains(*key)) return false;
    const auto runID = m_runIDsByKey.constFind(*key);
    if (runID == m_runIDsByKey.cend()) return true;
    const auto status = m_runStatuses.constFind(*runID);
    // An identifier whose row is gone no longer blocks its key.
    if (status == m_runStatuses.cend()) return true;
    // Running and paused runs do not block a new start, nor do ended ones. The remaining states,
    // idle among them, do.
    switch (status->state) {
    case AppRunState::running:
    case AppRunState::paused:
    case AppRunState::exited:
    case AppRunState::failed:
        return true;
    default:
        return false;
    }
}

// An unknown run counts as not live, the same as an ended one.
bool OrvaneAppModel::isRunLive(const QString &runID) const
{
    const auto status = m_runStatuses.constFind(runID);
    return status != m_runStatuses.cend() && !isFinished(status->state);
}

std::optional<DebugStop> OrvaneAppModel::runStop(const QString &runID) const
{
    const auto status = m_runStatuses.constFind(runID);
    return status == m_runStatuses.cend() ? std::nullopt : status->stop;
}

std::shared_ptr<AppRunSession> OrvaneAppModel::selectedRun() const
{
    if (!m_selectedSessionID) return nullptr;
    // A selected session without an entry here, such as one that has no session object in the
    // registry, gives a null pointer, so callers must check the result.
    return m_runs.value(*m_selectedSessionID);
}

QList<AppRunStatus> OrvaneAppModel::liveRunStatuses() const
{
    QList<AppRunStatus> live;
    // Walks m_runOrder instead of the hash, because runStatus relies on the order when it takes
    // the last row.
    for (const QString &runID : m_runOrder) {
        const auto status = m_runStatuses.constFind(runID);
        if (status != m_runStatuses.cend() && !isFinished(status->state)) live.push_back(*status);
    }
    return live;
}

QList<AppRunStatus> OrvaneAppModel::selectedProjectLiveRuns() const
{
    const std::optional<CatalogEntry> project = selectedProject();
    if (!project) return {};
    const QString path = filePath(project->container.url);
    QList<AppRunStatus> rows = liveRunStatuses();
    // Rows are matched by container path, the same text that filePath gives for the project's
    // container, not by the catalog identifier.
    rows.removeIf([&](const AppRunStatus &status) { return status.containerID != path; });
    return rows;
}

// Picks the one run that stands for a project. A run stopped on a fault goes before the others,
// otherwise the last in run order is taken: of A, B with a fault, and C, the result is B; without
// the fault it is C.
std::optional<AppRunStatus> OrvaneAppModel::runStatus(const QString &containerPath) const
{
    QList<AppRunStatus> rows = liveRunStatuses();
    rows.removeIf([&](const AppRunStatus &status) { return status.containerID != containerPath; });
    if (rows.isEmpty()) return std::nullopt;
    for (const AppRunStatus &status : rows) {
        if (status.stop && status.stop->isFault) return status;
    }
    return rows.last();
}

void OrvaneAppModel::recordRunError(const QString &message, const QString &containerPath)
{
    // One message is kept per project, and a newer one replaces it. It is stored even when the
    // project is not selected; just the selected project's error goes to the window at once.
    m_runErrorsByContainer.insert(containerPath, message);
    const std::optional<CatalogEntry> project = selectedProject();
    if (project && filePath(project->container.url) == containerPath)
        assign(m_errorMessage, message, &OrvaneAppModel::errorMessageChanged);
}

// Makes a registered run the one that the run controls act on and copies its row into the active
// fields. It refuses a run whose container is not the selected project's.
void OrvaneAppModel::activateRun(const QString &runID)
{
    if (quitting()) return;
    const auto found = m_runStatuses.constFind(runID);
    if (found == m_runStatuses.cend()) return;
    const AppRunStatus status = *found;
    const std::optional<CatalogEntry> project = selectedProject();
    if (!project || filePath(project->container.url) != status.containerID) return; // never a run of another project
    // May be null when the row has no session; stopRun and pauseOrContinue check for that.
    m_activeRun = m_runs.value(runID);
    if (m_activeSessionID != runID) {
        // The old summary is dropped and the history gate advanced before the new identifier is
        // announced, so listeners do not see the new run paired with the previous run's summary.
        assignIfChanged(m_activeSession, std::nullopt, &OrvaneAppModel::activeSessionChanged);
        m_historyGate.advance();
        assignIfChanged(m_activeSessionID, runID, &OrvaneAppModel::activeSessionIDChanged);
    }
    assignIfChanged(m_activeContainerID, status.containerID, &OrvaneAppModel::activeContainerIDChanged);
    assignIfChanged(m_activeLabel, status.label, &OrvaneAppModel::activeLabelChanged);
    assignIfChanged(m_activeState, status.state, &OrvaneAppModel::activeStateChanged);
    assignIfChanged(m_runMessage, status.message, &OrvaneAppModel::runMessageChanged);
    assignIfChanged(m_runStop, status.stop, &OrvaneAppModel::runStopChanged);
    // Taken from the set and not reset to false, since this run may have a pause or continue still
    // under way.
    assignIfChanged(m_controlPending, m_pendingRunControls.contains(runID), &OrvaneAppModel::controlPendingChanged);
}

void OrvaneAppModel::activateRunForSelection()
{
    const std::optional<AppRunKey> key = selectedRunKey();
    if (!key) return;
    const auto runID = m_runIDsByKey.constFind(*key);
    // A selection that has no run leaves the active run as it was.
    if (runID != m_runIDsByKey.cend()) activateRun(*runID);
}

// Chooses the active run after a change of project: the latest live one, else the latest of all,
// else none. In the order A live, B live, C exited it takes B; with all three ended it takes C.
void OrvaneAppModel::activateRunForProject()
{
    QStringList candidates;
    if (const std::optional<CatalogEntry> project = selectedProject()) {
        const QString path = filePath(project->container.url);
        for (const QString &runID : m_runOrder) {
            const auto status = m_runStatuses.constFind(runID);
            if (status != m_runStatuses.cend() && status->containerID == path) candidates.push_back(runID);
        }
    }
    if (!candidates.isEmpty()) {
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
            if (isRunLive(*it)) {
                activateRun(*it);
                return;
            }
        }
        activateRun(candidates.last());
        return;
    }
    // Reached when no project is selected or the project has no runs. Every active field is put
    // back to its idle value, so nothing of the previous project's run stays in view.
    m_activeRun.reset();
    assignIfChanged(m_activeSessionID, std::nullopt, &OrvaneAppModel::activeSessionIDChanged);
    assignIfChanged(m_activeContainerID, std::nullopt, &OrvaneAppModel::activeContainerIDChanged);
    assignIfChanged(m_activeSession, std::nullopt, &OrvaneAppModel::activeSessionChanged);
    assignIfChanged(m_activeState, AppRunState::idle, &OrvaneAppModel::activeStateChanged);
    assignIfChanged(m_activeLabel, QStringLiteral("No active run"), &OrvaneAppModel::activeLabelChanged);
    assignIfChanged(m_runMessage, std::nullopt, &OrvaneAppModel::runMessageChanged);
    assignIfChanged(m_runStop, std::nullopt, &OrvaneAppModel::runStopChanged);
    assignIfChanged(m_controlPending, false, &OrvaneAppModel::controlPendingChanged);
}

} // namespace orvane
