// Selection and inspection: the project, its target, scheme and configuration, and where they are kept.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectCatalog.h"
#include "Platform/QueueWork.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>

namespace orvane {

// Made anew from the current developer directory on each call; selectProject hands the result to
// its task, so a later change of the setting does not reach an inspection already under way.
Toolchain OrvaneAppModel::selectionToolchain() const
{
    return Toolchain(fileLocation(m_developerDirectory, true));
}

QUrl OrvaneAppModel::selectionCacheRoot() const
{
    return appendingDirectory(derivedDataLocation(), QStringLiteral("Orvane"));
}

QString OrvaneAppModel::missingProjectText(const CatalogEntry &entry)
{
    return QStringLiteral("The folder of ") + entry.container.displayName() + QStringLiteral(" is missing: ") + entry.container.id() +
           QStringLiteral(". Put it back and refresh the project, or remove the project from the list.");
}

// Starts a selection over: cancels the running work, clears everything that depended on the old
// project, stores the new choice and launches an inspection that picks a target when it is done.
// Calling it with the present identifier is valid and is how refreshProject reloads.
void OrvaneAppModel::selectProject(const std::optional<QUuid> &id, bool refresh)
{
    if (quitting()) return;
    // When the link takes the action, nothing local changes, neither the fields nor the saved
    // preference.
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::selectProject(id))) return;
    if (m_projectTask) m_projectTask->cancellation.cancel();
    if (m_deviceTask) m_deviceTask->cancellation.cancel();
    // Cancelling asks the old tasks to end, but a result may already be on its way. The new
    // revision makes loadInspection discard it; both measures are needed.
    const std::int64_t revision = m_projectGate.advance();
    m_deviceGate.advance();

    // The run inspected in the project being left is remembered while that project is still selected.
    const bool projectChanged = id != m_selectedProjectID;
    if (projectChanged) rememberInspectedSession();
    assign(m_selectedProjectID, id, &OrvaneAppModel::selectedProjectIDChanged);
    assign(m_inspection, std::nullopt, &OrvaneAppModel::inspectionChanged);
    // Cleared on a refresh too. selectTarget returns early for an unchanged identifier, so without
    // this the same target would not be set up again after the new inspection.
    assign(m_selectedTargetID, std::nullopt, &OrvaneAppModel::selectedTargetIDChanged);
    assign(m_selectedSchemeID, std::nullopt, &OrvaneAppModel::selectedSchemeIDChanged);
    // A refresh of the same project keeps its history and the inspected run.
    if (projectChanged) {
        resetHistoryForProject();
        reloadHistory();
    }
    // The key needs a target and a destination, so the starting flag is worked out again once the
    // target is gone.
    refreshStartingRun();
    assign(m_destinations, QList<AppDestination>(), &OrvaneAppModel::destinationsChanged);
    assign(m_selectedDestinationID, std::nullopt, &OrvaneAppModel::selectedDestinationIDChanged);
    assign(m_configuration, QString(), &OrvaneAppModel::configurationChanged);
    assign(m_discoveryIssue, std::nullopt, &OrvaneAppModel::discoveryIssueChanged);
    assign(m_destinationIssue, std::nullopt, &OrvaneAppModel::destinationIssueChanged);

    // Preferences are written just for a real change, not for a refresh.
    if (m_preferences.selectedProjectID != id) {
        m_preferences.selectedProjectID = id;
        savePreferences();
    }

    const std::optional<CatalogEntry> entry = selectedProject();
    // An identifier that is no longer in the list ends here as well. The flags are cleared by hand
    // because a cancelled inspection returns without clearing them and the window would go on
    // showing a load.
    if (!entry) {
        assign(m_loadingProject, false, &OrvaneAppModel::loadingProjectChanged);
        assign(m_loadingDevices, false, &OrvaneAppModel::loadingDevicesChanged);
        assign(m_refreshingDevices, false, &OrvaneAppModel::refreshingDevicesChanged);
        return;
    }
    assign(m_loadingProject, true, &OrvaneAppModel::loadingProjectChanged);
    assign(m_loadingDevices, false, &OrvaneAppModel::loadingDevicesChanged);
    assign(m_refreshingDevices, false, &OrvaneAppModel::refreshingDevicesChanged);
    const Toolchain toolchain = selectionToolchain();
    const QUrl cacheRoot = selectionCacheRoot();
    // The task gets the entry, toolchain and cache root by value, along with the revision that it
    // must still hold when it wants to write.
    m_projectTask = launchOwnedTask(true, [this, entry = *entry, toolchain, cacheRoot, refresh, revision](platform::Cancellation cancellation) {
        return loadInspection(entry, toolchain, cacheRoot, refresh, revision, cancellation);
    });
}

void OrvaneAppModel::refreshProject()
{
    if (mirrorsHost()) {
        // Staged whatever the link decides: the host refreshes its own selection.
        m_remoteLinkBox->actions.push_back(RemoteWorkspaceAction::refreshProject());
        // The action is queued before the callback is told, so the callback finds it already in
        // the list.
        if (m_remoteLinkBox->onAction) m_remoteLinkBox->onAction(m_remoteLinkBox->actions.back());
        return;
    }
    // The unchanged identifier keeps history in place, while the refresh argument travels on to
    // inspectProject.
    selectProject(m_selectedProjectID, true);
}

// Waits for the inspection and turns it into either an issue text or a selected target. After each
// wait it checks cancellation and revision again, because a newer selectProject may own the fields
// by then.
platform::ModelTask<> OrvaneAppModel::loadInspection(CatalogEntry entry, Toolchain toolchain, QUrl cacheRoot, bool refresh, std::int64_t revision,
                                             platform::Cancellation cancellation)
{
    ProjectInspection inspection;
    std::exception_ptr failure;
    try {
        inspection = co_await m_services.inspectProject(entry.container, toolchain, cacheRoot, refresh, cancellation);
    } catch (...) {
        failure = std::current_exception();
    }
    // The loading flag is left alone here: the newer selection has already set it for itself.
    if (cancellation.isCancelled() || !m_projectGate.holds(revision)) co_return;
    if (failure) {
        // A project whose container went away since it was added says so, rather than naming the first
        // file it lacks; it stays listed until the user removes it.
        bool missing = false;
        // A host's path says nothing about this computer's disk, so the check is skipped while
        // mirroring and the error's own text is shown.
        if (!mirrorsHost()) {
            // Looking at the disk may take time and is done on the catalog queue. The path is
            // copied so that the work does not touch the model from there.
            auto gone = [path = entry.container.id()] { return !QFileInfo::exists(path); };
            missing = co_await platform::queueWork(m_catalogQueue, std::move(gone));
            if (cancellation.isCancelled() || !m_projectGate.holds(revision)) co_return;
        }
        noteMissing(entry.id, missing);
        assignIfChanged(m_loadingProject, false, &OrvaneAppModel::loadingProjectChanged);
        assignIfChanged(m_discoveryIssue, missing ? missingProjectText(entry) : platform::errorDescription(failure), &OrvaneAppModel::discoveryIssueChanged);
        co_return;
    }
    // A successful inspection takes back an earlier missing mark.
    noteMissing(entry.id, false);
    assign(m_inspection, inspection, &OrvaneAppModel::inspectionChanged);
    assignIfChanged(m_loadingProject, false, &OrvaneAppModel::loadingProjectChanged);
    assignIfChanged(m_discoveryIssue, inspection.issues.isEmpty() ? std::nullopt : std::optional<QString>(inspection.issues.join(QLatin1Char('\n'))),
           &OrvaneAppModel::discoveryIssueChanged);

    // The target is chosen in four steps: the shared selection by name, the saved identifier, the
    // first application, then the first target of any kind. A project without targets leaves it
    // empty.
    std::optional<AppTarget> chosen;
    if (const auto shared = m_sharedRunSelections.constFind(entry.id); shared != m_sharedRunSelections.cend()) {
        QList<AppTarget> named;
        for (const AppTarget &target : inspection.targets) {
            if (target.name == shared->target) named.push_back(target);
        }
        // A name counts just when it is unique. With two targets called App, the shared choice is
        // passed over and the saved identifier decides.
        if (named.size() == 1) chosen = named.first();
    }
    if (!chosen && entry.selection.targetID) {
        for (const AppTarget &target : inspection.targets) {
            if (target.id() == *entry.selection.targetID) {
                chosen = target;
                break;
            }
        }
    }
    if (!chosen) {
        for (const AppTarget &target : inspection.targets) {
            if (target.isApplication()) {
                chosen = target;
                break;
            }
        }
    }
    if (!chosen && !inspection.targets.isEmpty()) chosen = inspection.targets.first();

    // While this is set, recordSharedRunSelection leaves an existing shared entry alone. Otherwise
    // a fallback picked on opening, say because the shared scheme is absent, would replace what
    // was shared.
    m_openingSharedSelection = true;
    const auto pick = [&] { selectTarget(chosen ? std::optional<QString>(chosen->id()) : std::nullopt); };
    // What this model read, it selects for itself, also when the window began controlling another
    // machine meanwhile: the host never gets a target of this computer's project.
    if (m_remoteLinkBox) m_remoteLinkBox->performingHostAction(pick);
    else pick();
    // From here on, choices made in the window do update the shared entry.
    m_openingSharedSelection = false;
}

// Sets the target and derives scheme and configuration from it, then reloads destinations and
// saves the result. It needs m_inspection to be in place, which is why loadInspection assigns that
// first.
void OrvaneAppModel::selectTarget(const std::optional<QString> &id)
{
    if (id == m_selectedTargetID) return;
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::selectTarget(id))) return;
    assign(m_selectedTargetID, id, &OrvaneAppModel::selectedTargetIDChanged);

    const std::optional<AppTarget> target = selectedTarget();
    // Without a target there is nothing to save, so the remembered choice stays untouched and just
    // the dependent fields are cleared.
    if (!target) {
        assign(m_selectedSchemeID, std::nullopt, &OrvaneAppModel::selectedSchemeIDChanged);
        assign(m_configuration, QString(), &OrvaneAppModel::configurationChanged);
        loadDestinations(false);
        return;
    }

    const std::optional<CatalogEntry> project = selectedProject();
    std::optional<CatalogSelection> saved;
    // What was saved for this very target goes before the project's last selection. The latter may
    // stem from another target; schemeAndConfiguration copes with that by checking scheme and
    // configuration against this target.
    if (const auto stored = m_preferences.selectionsByTarget.constFind(target->id()); stored != m_preferences.selectionsByTarget.cend())
        saved = *stored;
    else if (project)
        saved = project->selection;

    if (project) {
        const auto shared = m_sharedRunSelections.constFind(project->id);
        if (shared != m_sharedRunSelections.cend() && shared->target == target->name && m_inspection) {
            // Shared selections hold names, not identifiers, so the name must point to a single
            // target before it is trusted to mean this one.
            const auto sameName = std::count_if(m_inspection->targets.cbegin(), m_inspection->targets.cend(),
                                                [&](const AppTarget &t) { return t.name == shared->target; });
            const QList<AppScheme> schemes = schemesForSelectedTarget();
            QList<AppScheme> named;
            for (const AppScheme &scheme : schemes) {
                if (scheme.name == shared->scheme) named.push_back(scheme);
            }
            // The shared choice is taken whole or not at all. For App, scheme App and Release it
            // needs one such target, one such scheme and Release among the target's
            // configurations; if one is lacking, the saved choice stands.
            if (sameName == 1 && named.size() == 1 && target->configurations.contains(shared->configuration)) {
                CatalogSelection sharedChoice;
                sharedChoice.targetID = target->id();
                sharedChoice.schemeID = named.first().id;
                sharedChoice.configuration = shared->configuration;
                // A shared selection has no device, so the locally remembered one is kept.
                sharedChoice.deviceID = saved ? saved->deviceID : std::nullopt;
                saved = sharedChoice;
            }
        }
    }

    const SchemeChoice choice = schemeAndConfiguration(*target, schemesForSelectedTarget(), saved);
    assign(m_selectedSchemeID, choice.scheme ? std::optional<QString>(choice.scheme->id) : std::nullopt, &OrvaneAppModel::selectedSchemeIDChanged);
    assign(m_configuration, choice.configuration, &OrvaneAppModel::configurationChanged);

    loadDestinations(false);
    // False because the user did not choose a destination here: an empty one must not wipe out the
    // remembered device.
    saveSelection(false);
    recordSharedRunSelection();
    // The project is read again because saveSelection has just replaced its entry in m_projects.
    if (const std::optional<CatalogEntry> updated = selectedProject()) loadProjectIcons({*updated});
}

// Works from its arguments alone. A saved scheme wins if it still exists; otherwise one is picked
// from those given, and the configuration is settled afterwards because it may depend on the
// scheme.
OrvaneAppModel::SchemeChoice OrvaneAppModel::schemeAndConfiguration(const AppTarget &target, const QList<AppScheme> &schemes,
                                                                    const std::optional<CatalogSelection> &saved)
{
    SchemeChoice choice;
    if (saved && saved->schemeID) {
        for (const AppScheme &scheme : schemes) {
            if (scheme.id == *saved->schemeID) {
                choice.scheme = scheme;
                break;
            }
        }
    }
    // A runnable scheme named like the target is preferred, then the first runnable one. Given Lib
    // not runnable, Beta and App, target App gets App and target Tool gets Beta.
    if (!choice.scheme) {
        std::optional<AppScheme> firstRunnable;
        for (const AppScheme &scheme : schemes) {
            if (!scheme.isRunnable()) continue;
            if (!firstRunnable) firstRunnable = scheme;
            if (scheme.name == target.name) {
                choice.scheme = scheme;
                break;
            }
        }
        if (!choice.scheme) choice.scheme = firstRunnable;
        // A sole scheme is accepted even if it cannot run. With several and none runnable, no
        // scheme is chosen.
        if (!choice.scheme && !firstRunnable && schemes.size() == 1) choice.scheme = schemes.first();
    }

    // The saved configuration goes before the scheme's own, and Debug is the last resort.
    if (saved && saved->configuration)
        choice.configuration = *saved->configuration;
    else if (choice.scheme && choice.scheme->runConfiguration)
        choice.configuration = *choice.scheme->runConfiguration;
    else
        choice.configuration = QStringLiteral("Debug");
    // Whatever was picked must exist in the target. A saved Staging with Debug and Release
    // available becomes Debug, the first; a target without configurations gives an empty name.
    if (!target.configurations.contains(choice.configuration))
        choice.configuration = target.configurations.isEmpty() ? QString() : target.configurations.first();
    return choice;
}

// Changes the scheme and, where possible, the configuration with it, then saves both. The equality
// check comes before the link, so choosing the same scheme sends nothing to the host.
void OrvaneAppModel::selectScheme(const std::optional<QString> &id)
{
    if (id == m_selectedSchemeID) return;
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::selectScheme(id))) return;
    assign(m_selectedSchemeID, id, &OrvaneAppModel::selectedSchemeIDChanged);
    const std::optional<AppScheme> scheme = selectedScheme();
    const std::optional<AppTarget> target = selectedTarget();
    // The scheme's run configuration is adopted if the target has it; otherwise the present one
    // stays.
    if (scheme && scheme->runConfiguration && target && target->configurations.contains(*scheme->runConfiguration))
        assign(m_configuration, *scheme->runConfiguration, &OrvaneAppModel::configurationChanged);
    loadDestinations(false);
    saveSelection(false);
    recordSharedRunSelection();
}

void OrvaneAppModel::selectConfiguration(const QString &name)
{
    if (name == m_configuration) return;
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::selectConfiguration(name))) return;
    assign(m_configuration, name, &OrvaneAppModel::configurationChanged);
    // Saved after the assignment, since saveSelection and recordSharedRunSelection read
    // m_configuration rather than taking the name.
    saveSelection(false);
    recordSharedRunSelection();
    loadDestinations(true);
}

// Looks at the target's own record first and then at the project's. An empty string stored for the
// target counts as an answer, so a destination that was deliberately left without a device does
// not fall back to the project's older one.
std::optional<QString> OrvaneAppModel::rememberedDeviceID() const
{
    if (const std::optional<AppTarget> target = selectedTarget()) {
        const auto stored = m_preferences.selectionsByTarget.constFind(target->id());
        if (stored != m_preferences.selectionsByTarget.cend() && stored->deviceID) return stored->deviceID;
    }
    if (const std::optional<CatalogEntry> project = selectedProject()) return project->selection.deviceID;
    return std::nullopt;
}

// Writes the present choice to three places: the preferences by target, the project's entry in
// memory and the catalog on disk. destinationChosen tells whether a missing device is the user's
// choice or just a list that has not loaded yet.
void OrvaneAppModel::saveSelection(bool destinationChosen)
{
    const std::optional<CatalogEntry> project = selectedProject();
    const std::optional<AppTarget> target = selectedTarget();
    if (!project || !target) return;

    // A selected device is stored by its id. Without one, an explicit choice stores an empty
    // string, and otherwise the remembered device is written back, so switching schemes while
    // destinations load does not lose it.
    std::optional<QString> device;
    const std::optional<AppDestination> destination = selectedDestination();
    if (destination && destination->device)
        device = destination->device->id;
    else if (destinationChosen)
        device = QString();
    else
        device = rememberedDeviceID();

    CatalogSelection selection;
    selection.targetID = target->id();
    selection.schemeID = m_selectedSchemeID;
    selection.configuration = m_configuration;
    selection.deviceID = device;

    m_preferences.selectionsByTarget.insert(target->id(), selection);
    savePreferences();

    // The list is changed as a copy and then assigned whole, so projectsChanged is raised for a
    // finished list.
    QList<CatalogEntry> projects = m_projects;
    for (CatalogEntry &entry : projects) {
        if (entry.id == project->id) entry.selection = selection;
    }
    assign(m_projects, std::move(projects), &OrvaneAppModel::projectsChanged);

    // A data folder that cannot be written keeps the selection in memory (the window said so).
    if (m_dataFolderUnwritable) return;
    // The catalog is written in a task of its own with copies of the selection and entry, so a
    // later change of selection does not alter what this one stores.
    launchOwnedTask(true, [this, selection, entry = *project](platform::Cancellation cancellation) {
        return storeCatalogSelection(selection, entry, cancellation);
    });
}

platform::ModelTask<> OrvaneAppModel::storeCatalogSelection(CatalogSelection selection, CatalogEntry entry, platform::Cancellation)
{
    try {
        // The work on the queue gets the catalog and values, not the model.
        auto update = [catalog = m_catalog, selection, id = entry.id] { catalog->updateSelection(selection, id); };
        co_await platform::queueWork(m_catalogQueue, std::move(update));
    } catch (...) {
        // A failed write is reported, but the selection in memory and in the preferences is not
        // rolled back.
        assign(m_errorMessage, platform::errorDescription(std::current_exception()), &OrvaneAppModel::errorMessageChanged);
    }
}

// Keeps the names of target, scheme and configuration for the project in m_sharedRunSelections,
// where loadInspection and selectTarget look them up when the project is opened again.
void OrvaneAppModel::recordSharedRunSelection()
{
    const std::optional<CatalogEntry> project = selectedProject();
    const std::optional<AppTarget> target = selectedTarget();
    const std::optional<AppScheme> scheme = selectedScheme();
    // An incomplete choice is not recorded, and an earlier complete entry stays in place.
    if (!project || !target || !scheme || m_configuration.isEmpty()) return;
    // While a project is opening, an existing entry is protected; a project that has none still
    // gets its first entry from the target picked then.
    if (m_openingSharedSelection && m_sharedRunSelections.contains(project->id)) return;
    SharedRunSelection shared;
    shared.target = target->name;
    shared.scheme = scheme->name;
    shared.configuration = m_configuration;
    m_sharedRunSelections.insert(project->id, shared);
}

} // namespace orvane
