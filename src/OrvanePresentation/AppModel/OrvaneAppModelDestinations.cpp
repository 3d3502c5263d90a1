// Destinations of the selection: reading, ordering, preselecting, choosing and remembering them.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/UserError.h"

namespace orvane {

namespace {

// Available, on a physical device of a platform that runs here.
bool isPreferred(const AppDestination &destination)
{
    // The device test has to come before the reads through it, since a destination may carry no
    // device. An available iOS simulator fails on isPhysical, so it is not preferred.
    return !destination.unavailableReason && destination.device && destination.device->isPhysical
        && (destination.device->platform == QLatin1String("iOS") || destination.device->platform == QLatin1String("macOS"));
}

} // namespace

QString OrvaneAppModel::destinationKey(const CatalogEntry &entry, const AppScheme &scheme, const QString &configuration,
                                       const Toolchain &toolchain)
{
    // The container path must stay first and be closed by a newline, because
    // belongsToListedProject matches keys by that prefix. The other parts keep lists apart: the
    // same scheme under Debug and Release gets two entries.
    return QStringList{filePath(entry.container.url), scheme.id, configuration, filePath(toolchain.developerDirectory)}.join(QLatin1Char('\n'));
}

// Preferred devices come first, then names decide. Entries that tie on both keep the order they
// were discovered in, because applyDestinations sorts stably.
bool OrvaneAppModel::destinationPrecedes(const AppDestination &first, const AppDestination &second)
{
    const bool firstPreferred = isPreferred(first);
    const bool secondPreferred = isPreferred(second);
    if (firstPreferred != secondPreferred) return firstPreferred;
    return textLess(first.name, second.name);
}

// Expects a list already ordered by destinationPrecedes. A remembered device is matched by device
// id even when its destination is unavailable, and the destination's own id is returned.
std::optional<QString> OrvaneAppModel::defaultDestinationID(const QList<AppDestination> &sorted, const std::optional<QString> &preferredDeviceID)
{
    if (preferredDeviceID) {
        for (const AppDestination &destination : sorted) {
            if (destination.device && destination.device->id == *preferredDeviceID) return destination.id;
        }
        // A remembered device that is absent from the list leaves nothing selected. Falling
        // through to the loop below would silently pick some other device.
        return std::nullopt;
    }
    for (const AppDestination &destination : sorted) {
        if (isPreferred(destination)) return destination.id;
    }
    return std::nullopt;
}

// Starts a new read for the current selection and shows what is already known meanwhile. With
// keepingList the present list and choice stay visible until a newer list replaces them.
void OrvaneAppModel::loadDestinations(bool keepingList)
{
    if (quitting()) return;
    if (m_deviceTask) m_deviceTask->cancellation.cancel();
    // Cancelling does not guarantee that the old read stops before it has a result. Advancing the
    // gate makes its revision stale, so a late result cannot reach the visible list.
    const std::int64_t revision = m_deviceGate.advance();
    if (!keepingList) {
        assign(m_destinations, QList<AppDestination>(), &OrvaneAppModel::destinationsChanged);
        assign(m_selectedDestinationID, std::nullopt, &OrvaneAppModel::selectedDestinationIDChanged);
    }
    // Both flags are cleared before the early return below. The superseded read leaves them alone,
    // so a selection without a runnable scheme would otherwise keep showing progress.
    assign(m_loadingDevices, false, &OrvaneAppModel::loadingDevicesChanged);
    assign(m_refreshingDevices, false, &OrvaneAppModel::refreshingDevicesChanged);
    assign(m_destinationIssue, std::nullopt, &OrvaneAppModel::destinationIssueChanged);
    refreshStartingRun();

    const std::optional<CatalogEntry> entry = selectedProject();
    const std::optional<AppScheme> scheme = selectedScheme();
    if (!entry || !scheme || !scheme->isRunnable()) return;

    const Toolchain toolchain = selectionToolchain();
    const QUrl cacheRoot = selectionCacheRoot();
    // The key is fixed now and travels with the task, so the result is filed under the selection
    // it was read for, even if the user has moved on by then.
    const QString key = destinationKey(*entry, *scheme, m_configuration, toolchain);
    // A remembered list is shown at once and marked as refreshing, and so is a list that was kept.
    // Only when there is nothing to show does the state become loading.
    if (const auto known = m_knownDestinations.constFind(key); known != m_knownDestinations.cend()) {
        applyDestinations(*known);
        assign(m_refreshingDevices, true, &OrvaneAppModel::refreshingDevicesChanged);
    } else if (!m_destinations.isEmpty()) {
        assign(m_refreshingDevices, true, &OrvaneAppModel::refreshingDevicesChanged);
    } else {
        assign(m_loadingDevices, true, &OrvaneAppModel::loadingDevicesChanged);
    }
    m_deviceTask = launchOwnedTask(true, [this, entry = *entry, scheme = *scheme, configuration = m_configuration, toolchain, cacheRoot, key,
                                          revision](platform::Cancellation cancellation) {
        return readDestinations(entry, scheme, configuration, toolchain, cacheRoot, key, revision, cancellation);
    });
}

void OrvaneAppModel::refreshDestinations()
{
    // Clears the list and the choice, yet a remembered list for the same key reappears at once
    // while the new read runs.
    loadDestinations(false);
}

platform::ModelTask<> OrvaneAppModel::readDestinations(CatalogEntry entry, AppScheme scheme, QString configuration, Toolchain toolchain, QUrl cacheRoot,
                                               QString key, std::int64_t revision, platform::Cancellation cancellation)
{
    QList<AppDestination> list;
    try {
        list = co_await m_services.discoverDestinations(entry.container, scheme, configuration, toolchain, cacheRoot, cancellation);
    } catch (...) {
        // A superseded read must not touch the flags or the issue, which now belong to the newer
        // read.
        if (cancellation.isCancelled() || !m_deviceGate.holds(revision)) co_return;
        assignIfChanged(m_loadingDevices, false, &OrvaneAppModel::loadingDevicesChanged);
        assignIfChanged(m_refreshingDevices, false, &OrvaneAppModel::refreshingDevicesChanged);
        assignIfChanged(m_destinationIssue, QStringLiteral("Cannot read destinations: ") + platform::errorDescription(std::current_exception()),
               &OrvaneAppModel::destinationIssueChanged);
        co_return;
    }
    // A list read for a selection the user has left is still worth remembering.
    rememberDestinations(list, key);
    if (cancellation.isCancelled() || !m_deviceGate.holds(revision)) co_return;
    applyDestinations(list);
    assignIfChanged(m_loadingDevices, false, &OrvaneAppModel::loadingDevicesChanged);
    assignIfChanged(m_refreshingDevices, false, &OrvaneAppModel::refreshingDevicesChanged);
    saveSelection(false);
}

// Can run twice in one load, first with the remembered list and then with the fresh one. Each time
// the choice is worked out again from the remembered device, not carried over from the current id.
void OrvaneAppModel::applyDestinations(const QList<AppDestination> &list)
{
    const std::optional<AppRunKey> keyBefore = selectedRunKey();
    QList<AppDestination> sorted = list;
    std::stable_sort(sorted.begin(), sorted.end(), destinationPrecedes);
    // The list is moved from here, so the next statement has to read m_destinations instead of
    // sorted.
    assignIfChanged(m_destinations, std::move(sorted), &OrvaneAppModel::destinationsChanged);
    assignIfChanged(m_selectedDestinationID, defaultDestinationID(m_destinations, rememberedDeviceID()),
                    &OrvaneAppModel::selectedDestinationIDChanged);
    if (selectedRunKey() != keyBefore) activateRunForSelection();
    refreshStartingRun();
}

void OrvaneAppModel::selectDestination(const std::optional<QString> &id)
{
    if (id == m_selectedDestinationID) return;
    // When the remote link takes the action, nothing changes locally and nothing is saved here.
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::selectDestination(id))) return;
    assign(m_selectedDestinationID, id, &OrvaneAppModel::selectedDestinationIDChanged);
    activateRunForSelection();
    refreshStartingRun();
    saveSelection(true);
}

void OrvaneAppModel::rememberDestinations(const QList<AppDestination> &list, const QString &key)
{
    if (!m_ready) return;
    // An identical list under the same key ends here, so repeated reads with the same result cause
    // no write.
    if (const auto known = m_knownDestinations.constFind(key); known != m_knownDestinations.cend() && *known == list) return;
    KnownDestinations changed = m_knownDestinations;
    changed.insert(key, list);
    m_knownDestinations = prunedKnownDestinations(changed);
    // Each change gets a higher number, taken before its save task starts, so the numbers follow
    // the order of the changes even if saves overlap.
    const qint64 revision = ++m_destinationRevision;
    // A data folder that cannot be written keeps the list in memory (the window said so).
    if (m_dataFolderUnwritable) return;
    launchOwnedTask(true, [this, known = m_knownDestinations, revision](platform::Cancellation cancellation) {
        return saveKnownDestinations(known, revision, cancellation);
    });
}

KnownDestinations OrvaneAppModel::prunedKnownDestinations(const KnownDestinations &known) const
{
    KnownDestinations kept;
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        if (belongsToListedProject(it.key())) kept.insert(it.key(), it.value());
    }
    return kept;
}

bool OrvaneAppModel::belongsToListedProject(const QString &key) const
{
    for (const CatalogEntry &entry : m_projects) {
        // The newline ends the path, so a listed /a/App does not claim a key that starts with
        // /a/App2.
        if (key.startsWith(filePath(entry.container.url) + QLatin1Char('\n'))) return true;
    }
    return false;
}

platform::ModelTask<> OrvaneAppModel::saveKnownDestinations(KnownDestinations known, qint64 revision, platform::Cancellation)
{
    try {
        co_await m_destinationStore.save(std::move(known), revision);
    } catch (...) {
        // The map stays in memory and is written with the next change.
    }
}

void OrvaneAppModel::prefetchDestinations()
{
    QList<CatalogEntry> others;
    for (const CatalogEntry &entry : m_projects) {
        // The selected project is left out, as loadDestinations reads that one. With no selection,
        // every project is prefetched.
        if (!m_selectedProjectID || entry.id != *m_selectedProjectID) others.push_back(entry);
    }
    if (others.isEmpty()) return;
    const Toolchain toolchain = selectionToolchain();
    const QUrl cacheRoot = selectionCacheRoot();
    launchOwnedTask(true, [this, others, toolchain, cacheRoot](platform::Cancellation cancellation) {
        return prefetchDestinationsBody(others, toolchain, cacheRoot, cancellation);
    });
}

// Works through the projects one at a time and fills only the remembered lists, never the visible
// state. A project that fails is skipped and the rest go on.
platform::ModelTask<> OrvaneAppModel::prefetchDestinationsBody(QList<CatalogEntry> entries, Toolchain toolchain, QUrl cacheRoot,
                                                       platform::Cancellation cancellation)
{
    for (const CatalogEntry &entry : entries) {
        if (cancellation.isCancelled()) co_return;
        ProjectInspection inspection;
        try {
            inspection = co_await m_services.inspectProject(entry.container, toolchain, cacheRoot, false, cancellation);
        } catch (...) {
            continue;
        }
        if (!entry.selection.targetID) continue;
        std::optional<AppTarget> target;
        for (const AppTarget &candidate : inspection.targets) {
            if (candidate.id() == *entry.selection.targetID) {
                target = candidate;
                break;
            }
        }
        if (!target) continue;
        std::optional<CatalogSelection> saved = entry.selection;
        // A selection stored for the target in the preferences wins over the one in the catalog
        // entry.
        if (const auto stored = m_preferences.selectionsByTarget.constFind(target->id()); stored != m_preferences.selectionsByTarget.cend())
            saved = *stored;
        const SchemeChoice choice = schemeAndConfiguration(*target, inspection.schemesFor(*target), saved);
        if (!choice.scheme || !choice.scheme->isRunnable()) continue;
        QList<AppDestination> list;
        try {
            list = co_await m_services.discoverDestinations(entry.container, *choice.scheme, choice.configuration, toolchain, cacheRoot,
                                                            cancellation);
        } catch (...) {
            continue;
        }
        // This entry is found later only if the project is then selected with the same scheme,
        // configuration and developer directory, since all of them are in the key.
        rememberDestinations(list, destinationKey(entry, *choice.scheme, choice.configuration, toolchain));
    }
}

} // namespace orvane
