/*
 * Captures the state of the app, its terminals, content and Sentry accounts as one value, tells
 * which parts differ between two such values, and checks the order in which snapshots and patches
 * arrive. capturing() copies from the models, and changedDomains() groups field differences into
 * named domains. RemoteRevisionTracker guards the receiving end: a snapshot sets the revision, and
 * a patch counts only as its direct successor. Equality is built on changedDomains(), so both
 * depend on the same field list.
 */
#include "OrvanePresentation/Remote/RemoteWorkspaceSnapshot.h"

#include "OrvanePresentation/AppModel/RunDisplay.h"

#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvaneHarnessCore/Console/ConsoleSessionSummary.h"
#include "OrvanePresentation/Remote/RemoteRevisionTracker.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"


#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// Two missing inspections are the same, and a missing one differs from a present one. Present ones
// are equal when container, targets, schemes and issues all match; other fields would not count as
// a change.
bool snapshotSameInspection(const std::optional<ProjectInspection> &a, const std::optional<ProjectInspection> &b)
{
    if (!a || !b) return a.has_value() == b.has_value();
    return a->container == b->container && a->targets == b->targets && a->schemes == b->schemes && a->issues == b->issues;
}

// The last path component without its extension. Trailing slashes do not hide the component, and a
// leading dot starts a name, not an extension (".hidden" stays whole).
QString snapshotBaseName(const QString &path)
{
    // For "/work/App.xcodeproj/" the slash is chopped, the part after the last slash is
    // "App.xcodeproj", its last dot is at 3, and the result is "App". The path "/" keeps its one
    // character in the loop and gives an empty name.
    QString name = path;
    while (name.size() > 1 && name.endsWith(QLatin1Char('/'))) name.chop(1);
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole text.
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "a.tar.gz" becomes "a.tar". A dot at 0 or no dot at all leaves
    // the name whole.
    return dot > 0 ? name.left(dot) : name;
}

// Turns a map into rows sorted by the text of their keys. Rows are compared as lists in
// changedDomains(), so the order must depend on the keys alone, or equal maps would look changed.
template <typename Row, typename Value>
QList<Row> snapshotRowsByKeyText(const QMap<QUuid, Value> &map)
{
    // The key text is made once for each entry and kept beside its row, instead of again in each
    // comparison of the sort. Row has to be constructible from the key and the value.
    QList<std::pair<QString, Row>> keyed;
    keyed.reserve(map.size());
    for (auto it = map.cbegin(); it != map.cend(); ++it) keyed.append({catalogIdText(it.key()), Row{it.key(), it.value()}});
    std::sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Row> rows;
    rows.reserve(keyed.size());
    for (auto &entry : keyed) rows.append(std::move(entry.second));
    return rows;
}

} // namespace

RemoteTerminalPhase remoteTerminalPhase(const QUuid &tab, const std::optional<TerminalTabState> &state)
{
    // A tab with no recorded state is reported as "stopped", so the host still sends a phase for
    // it.
    if (!state) return RemoteTerminalPhase{tab, QStringLiteral("stopped"), std::nullopt, std::nullopt};
    return RemoteTerminalPhase::of(tab, *state);
}

RemoteRunSummary RemoteRunSummary::of(const ConsoleSessionSummary &run)
{
    const RunDisplay::RecordedFinish finish = RunDisplay::recordedFinish(run.metadataJSON);
    // The values are matched by position, so their order must follow RemoteRunSummary. Several
    // neighbours are texts, and a swap between them could compile unnoticed.
    return RemoteRunSummary{run.id,
                            run.container ? snapshotBaseName(*run.container) : QString(),
                            run.targetName.value_or(run.deviceName.value_or(QString())),
                            run.status.value_or(QString()),
                            run.createdAt,
                            run.finishedAt,
                            finish.exitCode,
                            finish.outcome,
                            finish.exitSignal,
                            run.deviceName,
                            run.configuration};
}

// Reads the models through const references and changes none of them. The caller supplies the
// revision; it isn't counted up here.
RemoteWorkspaceSnapshot RemoteWorkspaceSnapshot::capturing(std::uint64_t revision, const QString &computerName, const OrvaneAppModel &app,
                                                           const AppTerminals &terminals, const AppProjectContent &content,
                                                           bool workbenchOpen, const WorkbenchSelection &selection,
                                                           const AppSentry *sentry,
                                                           const std::optional<RemoteSharedWorkspaceState> &workspaceSync)
{
    RemoteWorkspaceSnapshot s;
    s.revision = revision;
    s.computerName = computerName;
    for (const CatalogEntry &entry : app.projects()) {
        // Gives an empty path for a URL that isn't a local file, and the row's name is then empty
        // too.
        const QString path = entry.container.url.toLocalFile();
        s.projects.append(RemoteProjectRow{entry.id, snapshotBaseName(path), path, entry.selection});
    }
    s.selectedProjectID = app.selectedProjectID();
    s.targetID = app.selectedTargetID();
    s.schemeID = app.selectedSchemeID();
    s.configuration = app.configuration();
    s.destinationID = app.selectedDestinationID();
    s.inspection = app.inspection();
    s.destinations = app.destinations();
    for (const ConsoleSessionSummary &run : app.recentRuns()) s.recentRuns.append(RemoteRunSummary::of(run));
    s.workbenchOpen = workbenchOpen;
    s.workbenchTab = RemoteWorkbenchTab(selection);
    s.terminals = terminals.allTabs();
    s.selectedTerminals = snapshotRowsByKeyText<RemoteTerminalSelection>(terminals.selected());
    // Adds one phase for each tab, in the order of `terminals`, including tabs that have no state
    // yet.
    for (const ProjectTerminal &tab : s.terminals) {
        const auto state = terminals.states().constFind(tab.id);
        s.terminalPhases.append(remoteTerminalPhase(tab.id, state == terminals.states().cend() ? std::nullopt : std::optional(*state)));
    }
    s.claudeSetups = snapshotRowsByKeyText<RemoteClaudeSetup>(terminals.claudeSetups());
    // A project without notes or task lists sends no content.
    if (std::optional<ProjectContent> selected = content.content(s.selectedProjectID); selected && !(selected->notes.isEmpty() && selected->lists.isEmpty()))
        s.content = std::move(selected);
    s.loadingProject = app.loadingProject();
    s.loadingDevices = app.loadingDevices();
    s.refreshingDevices = app.refreshingDevices();
    s.activeSessionID = app.activeSessionID();
    s.activeState = toString(app.activeState());
    s.activeLabel = app.activeLabel();
    s.runMessage = app.runMessage();
    s.startingRun = app.startingRun();
    s.developerDirectory = app.developerDirectory();
    s.allowProvisioningUpdates = app.allowProvisioningUpdates();
    s.derivedDataPath = app.customDerivedDataLocation();
    s.resolvedDerivedData = app.localDerivedDataLocation().toLocalFile();
    s.storageRootPath = app.storageRoot().toLocalFile();
    // Without a Sentry model both fields keep their defaults.
    if (sentry) {
        s.sentryAccounts = sentry->remoteAccounts();
        s.sentryDirectoryIssue = sentry->directoryIssue();
    }
    s.workspaceSync = workspaceSync;
    return s;
}

// Names the domains in which this snapshot differs from `p`, in the fixed order of the checks
// below. A domain is listed once however many of its fields changed: a new run and a new
// runMessage together give just `runs`. The revision and computer name belong to no domain and are
// left out.
QStringList RemoteWorkspaceSnapshot::changedDomains(const RemoteWorkspaceSnapshot &p) const
{
    namespace D = RemoteWorkspaceDomain;
    QStringList changed;
    const auto mark = [&changed](bool differs, const QString &domain) {
        if (differs) changed.append(domain);
    };
    mark(projects != p.projects, D::projects);
    mark(selectedProjectID != p.selectedProjectID || targetID != p.targetID || schemeID != p.schemeID || configuration != p.configuration ||
             destinationID != p.destinationID || loadingProject != p.loadingProject,
         D::selection);
    mark(!snapshotSameInspection(inspection, p.inspection), D::inspection);
    mark(destinations != p.destinations || loadingDevices != p.loadingDevices || refreshingDevices != p.refreshingDevices, D::destinations);
    mark(recentRuns != p.recentRuns || activeSessionID != p.activeSessionID || activeState != p.activeState || activeLabel != p.activeLabel ||
             runMessage != p.runMessage || startingRun != p.startingRun,
         D::runs);
    mark(workbenchOpen != p.workbenchOpen || !(workbenchTab == p.workbenchTab), D::workbench);
    mark(terminals != p.terminals || selectedTerminals != p.selectedTerminals || terminalPhases != p.terminalPhases ||
             claudeSetups != p.claudeSetups,
         D::terminals);
    mark(content != p.content, D::content);
    // The Sentry and workspace sync fields are counted under settings too, so a change in either
    // marks the whole domain.
    mark(developerDirectory != p.developerDirectory || allowProvisioningUpdates != p.allowProvisioningUpdates ||
             derivedDataPath != p.derivedDataPath || resolvedDerivedData != p.resolvedDerivedData || storageRootPath != p.storageRootPath ||
             sentryAccounts != p.sentryAccounts || sentryDirectoryIssue != p.sentryDirectoryIssue || workspaceSync != p.workspaceSync,
         D::settings);
    return changed;
}

bool RemoteWorkspaceSnapshot::operator==(const RemoteWorkspaceSnapshot &other) const
{
    // A field added to the snapshot must also be added to changedDomains(), or two snapshots that
    // differ only in it compare as equal.
    return revision == other.revision && computerName == other.computerName && changedDomains(other).isEmpty();
}

// Decides what to do with an incoming message and moves `revision` forward only when the result is
// reset or apply.
RemoteRevisionStep RemoteRevisionTracker::step(RemoteMessage::Kind kind, std::optional<std::uint64_t> received)
{
    if (kind == RemoteMessage::Kind::snapshot) {
        if (!received) return RemoteRevisionStep::ignore;
        // Any number is accepted, also one lower than the current, since a snapshot replaces the
        // whole state and starts the count afresh.
        revision = *received;
        return RemoteRevisionStep::reset;
    }
    if (kind != RemoteMessage::Kind::patch) return RemoteRevisionStep::ignore;
    // At revision 7 only patch 8 is applied; a repeated 7 or a skipped-to 9 asks for a resync and
    // leaves the revision at 7. The check for the maximum is needed because adding 1 there wraps
    // to 0, and a patch numbered 0 would pass as the next one.
    if (!received || revision == std::numeric_limits<std::uint64_t>::max() || *received != revision + 1) return RemoteRevisionStep::resync;
    revision = *received;
    return RemoteRevisionStep::apply;
}

} // namespace orvane
