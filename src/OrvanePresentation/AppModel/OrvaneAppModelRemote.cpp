/*
 * Copies a controlling host's workspace snapshot into the model and, when control ends, brings
 * back this computer's own selection. applyRemote works through the snapshot by domain and writes
 * the fields directly, so showing the host's choice starts no local inspection and saves no
 * preference. Most fields are compared before they are assigned, which keeps repeated snapshots
 * from raising change signals. The run part also sets m_mirrorsHostRun, which stopRun reads when
 * there is no local session. leaveRemoteControl ends control first and then goes back through
 * selectProject, which loads the local project afresh.
 */
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/AppRunState.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/HarnessError.h"

namespace orvane {

namespace {

// Exited and failed both count as ended; applyRemote uses this to decide whether the host's run is
// still worth mirroring.
bool remoteRunFinished(AppRunState state) { return state == AppRunState::exited || state == AppRunState::failed; }

} // namespace

// Snapshots are applied as a whole when domains is empty, or in part when it names the domains
// that changed. A field outside the named domains keeps its present value even if the snapshot
// carries another one.
void OrvaneAppModel::applyRemote(const RemoteWorkspaceSnapshot &snapshot, const std::optional<QSet<QString>> &domains)
{
    if (quitting()) return;
    // No set at all means every domain, while an empty set means none. With a set holding just the
    // runs domain, the project, selection and settings blocks are skipped.
    const auto listed = [&](const QString &domain) { return !domains || domains->contains(domain); };

    if (listed(RemoteWorkspaceDomain::projects)) {
        // The list is built anew in the host's order. A row whose path ProjectContainer rejects is
        // left out and does not stop the rows after it.
        QList<CatalogEntry> projects;
        for (const RemoteProjectRow &row : snapshot.projects) {
            try {
                projects.push_back(CatalogEntry(row.id, ProjectContainer(fileLocation(row.path, true)), row.selection));
            } catch (const platform::HarnessError &) {
                // Not a project or workspace path: the row has no container here.
            }
        }
        assignIfChanged(m_projects, std::move(projects), &OrvaneAppModel::projectsChanged);
        // Whether the host's projects are there is the host's to tell.
        assignIfChanged(m_missingProjects, QSet<QUuid>(), &OrvaneAppModel::missingProjectsChanged);
    }
    if (listed(RemoteWorkspaceDomain::selection)) {
        // The identifiers are written directly instead of through selectProject or selectTarget,
        // which would offer the change to the link as an action and save it as a local choice.
        assignIfChanged(m_selectedProjectID, snapshot.selectedProjectID, &OrvaneAppModel::selectedProjectIDChanged);
        assignIfChanged(m_selectedTargetID, snapshot.targetID, &OrvaneAppModel::selectedTargetIDChanged);
        assignIfChanged(m_selectedSchemeID, snapshot.schemeID, &OrvaneAppModel::selectedSchemeIDChanged);
        assignIfChanged(m_configuration, snapshot.configuration, &OrvaneAppModel::configurationChanged);
        assignIfChanged(m_selectedDestinationID, snapshot.destinationID, &OrvaneAppModel::selectedDestinationIDChanged);
        assignIfChanged(m_loadingProject, snapshot.loadingProject, &OrvaneAppModel::loadingProjectChanged);
    }
    if (listed(RemoteWorkspaceDomain::inspection)) {
        assign(m_inspection, snapshot.inspection, &OrvaneAppModel::inspectionChanged); // inspections have no equality
        std::optional<QString> issue;
        // Issues become one text with a line each, and an inspection without issues clears the
        // earlier text. loadInspection forms the local text the same way.
        if (snapshot.inspection && !snapshot.inspection->issues.isEmpty()) issue = snapshot.inspection->issues.join(QLatin1Char('\n'));
        assignIfChanged(m_discoveryIssue, std::move(issue), &OrvaneAppModel::discoveryIssueChanged);
    }
    if (listed(RemoteWorkspaceDomain::destinations)) {
        assignIfChanged(m_destinations, snapshot.destinations, &OrvaneAppModel::destinationsChanged);
        assignIfChanged(m_loadingDevices, snapshot.loadingDevices, &OrvaneAppModel::loadingDevicesChanged);
        assignIfChanged(m_refreshingDevices, snapshot.refreshingDevices, &OrvaneAppModel::refreshingDevicesChanged);
    }
    if (listed(RemoteWorkspaceDomain::settings)) {
        // An empty folder says nothing about the host's toolchain: the one shown stays.
        if (!snapshot.developerDirectory.isEmpty())
            assignIfChanged(m_developerDirectory, snapshot.developerDirectory, &OrvaneAppModel::developerDirectoryChanged);
        assignIfChanged(m_allowProvisioningUpdates, snapshot.allowProvisioningUpdates, &OrvaneAppModel::allowProvisioningUpdatesChanged);
        assignIfChanged(m_customDerivedDataLocation, snapshot.derivedDataPath, &OrvaneAppModel::customDerivedDataLocationChanged);
        // These two are plain stores without a change signal, so nothing is told here that they
        // changed.
        m_presentedDerivedData = snapshot.resolvedDerivedData;
        m_presentedStorageRoot = snapshot.storageRootPath;
    }
    if (listed(RemoteWorkspaceDomain::runs)) {
        // The state arrives as text; a text that names no known state is shown as idle.
        const AppRunState state = appRunStateFromString(snapshot.activeState).value_or(AppRunState::idle);
        QList<ConsoleSessionSummary> runs;
        runs.reserve(snapshot.recentRuns.size());
        for (const RemoteRunSummary &run : snapshot.recentRuns)
            runs.push_back(ConsoleSessionSummary::remote(run.id, run.projectName, run.label, run.state, run.createdAt, run.finishedAt, run.exitCode,
                                                         run.outcome, run.exitSignal, run.deviceName, run.configuration));
        std::optional<ConsoleSessionSummary> active;
        // The active summary is looked up before the list is moved into m_recentRuns below, since
        // runs must not be read after that. If the active run is not among the recent ones, the
        // summary stays empty although m_activeSessionID is still set.
        if (snapshot.activeSessionID) {
            for (const ConsoleSessionSummary &run : runs) {
                if (run.id == *snapshot.activeSessionID) {
                    active = run;
                    break;
                }
            }
        }
        assignIfChanged(m_recentRuns, std::move(runs), &OrvaneAppModel::recentRunsChanged);
        assignIfChanged(m_activeSessionID, snapshot.activeSessionID, &OrvaneAppModel::activeSessionIDChanged);
        assignIfChanged(m_activeState, state, &OrvaneAppModel::activeStateChanged);
        assignIfChanged(m_activeLabel, snapshot.activeLabel.isEmpty() ? QStringLiteral("No active run") : snapshot.activeLabel,
                        &OrvaneAppModel::activeLabelChanged);
        assignIfChanged(m_runMessage, snapshot.runMessage, &OrvaneAppModel::runMessageChanged);
        assignIfChanged(m_startingRun, snapshot.startingRun, &OrvaneAppModel::startingRunChanged);
        assignIfChanged(m_activeSession, std::move(active), &OrvaneAppModel::activeSessionChanged);
        // True just while the host has an active run that is neither idle nor ended: an identifier
        // with running gives true, the same identifier with exited gives false.
        m_mirrorsHostRun = snapshot.activeSessionID.has_value() && state != AppRunState::idle && !remoteRunFinished(state);
    }
    // A full snapshot is what makes the model ready; a partial one leaves m_ready alone, because
    // the other domains may not have arrived yet.
    if (!domains) {
        assignIfChanged(m_ready, true, &OrvaneAppModel::readyChanged);
        assignIfChanged(m_loadingProject, snapshot.loadingProject, &OrvaneAppModel::loadingProjectChanged);
        assignIfChanged(m_loadingDevices, snapshot.loadingDevices, &OrvaneAppModel::loadingDevicesChanged);
    }
}

void OrvaneAppModel::showRemoteError(const QString &text) { assign(m_errorMessage, text, &OrvaneAppModel::errorMessageChanged); }

void OrvaneAppModel::leaveRemoteControl()
{
    std::optional<QUuid> remembered;
    if (m_remoteLinkBox) {
        // The local selection is read before control ends, and control ends before selectProject
        // runs, because selectProject first offers its action to the link.
        remembered = m_remoteLinkBox->localSelection;
        m_remoteLinkBox->endControlling();
    }
    // If the host showed the same project that was selected here before, nothing is reloaded.
    if (m_selectedProjectID != remembered) selectProject(remembered);
}

} // namespace orvane
