/*
 * Changes a project's dependencies or build settings and shows the outcome. update and
 * setBuildSettings first build a plan from the snapshot shown, then call startOperation and launch
 * updateBody or settingsBody, which apply the plan through the client. The bodies publish a notice
 * or an issue, call finishOperation, and only then start a follow-up read, because refresh and
 * checkAgain decline while updating is set. After a failed update the files are loaded again and
 * only dependencies without a valid offer are looked up.
 */
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "Platform/UserError.h"

#include <QtCore/QHash>

namespace orvane {

// Dependency updates.

void AppProjectDetails::update(const CatalogEntry &project, const Toolchain &toolchain, const QSet<QString> &ids, const QSet<QString> &majors,
                               bool floatGraph)
{
    // A copy from before startOperation, so the offers used for the plan and for the log lines
    // belong to the snapshot the user chose from.
    const ProjectDetailsState current = state(project.id);
    if (quitting() || current.updating || !current.snapshot) return;
    const ProjectDetailsSnapshot snapshot = *current.snapshot;
    // The pointers refer to the local snapshot and are valid only within this call; the coroutine
    // is given the plan and the snapshot by value.
    QList<const ProjectDependency *> selected;
    for (const ProjectDependency &dependency : snapshot.dependencies)
        if (ids.contains(dependency.id)) selected.push_back(&dependency);
    // Ids that are not in the snapshot are ignored. If none remain, the call ends before
    // startOperation, so a running read goes on undisturbed.
    if (selected.isEmpty()) return;
    QSet<QString> selectedIds;
    for (const ProjectDependency *dependency : selected) selectedIds.insert(dependency->id);
    QHash<QString, DependencyOffer> offers;
    for (auto offer = current.offers.cbegin(); offer != current.offers.cend(); ++offer) offers.insert(offer.key(), offer.value());
    const PackageUpdatePlan plan = PackageUpdatePlan::make(snapshot, selectedIds, majors, floatGraph, offers);

    // The early returns and the planning are done by now. From here updating is set, and each way
    // out has to reach finishOperation.
    const platform::Cancellation core = startOperation(project.id);
    QStringList lines;
    for (const ProjectDependency *dependency : selected) {
        const auto offer = current.offers.constFind(dependency->id);
        // A dependency that has not been checked has no offer, and its line is written without
        // one.
        lines.push_back(updateRequestLine(*dependency, offer == current.offers.cend() ? std::nullopt : std::optional(*offer),
                                          majors.contains(dependency->id)));
    }
    // floatGraph comes first: with it set, the line reads "Update All, releasing every pin" even
    // when majors were chosen too.
    const QString mode = floatGraph        ? QStringLiteral("Update All, releasing every pin")
                         : !majors.isEmpty() ? QStringLiteral("Major update")
                                             : QStringLiteral("Update");
    m_log.info(QStringLiteral("Project update requested for ") + containerName(project)
                   + QStringLiteral(": ") + mode + QStringLiteral("; ") + QString::number(selected.size()) + QStringLiteral(" selected: ")
                   + lines.join(QStringLiteral(", ")) + QStringLiteral("."),
               operationSite("update()"));
    const auto handle = launchOwnedTask(&AppProjectDetails::updateBody, project, toolchain, plan, snapshot, core);
    // Without a handle no body was started that could end the operation, so it is ended here;
    // otherwise updating would stay set and block later reads and changes.
    if (handle) m_operations.insert(project.id, *handle);
    else finishOperation(project.id);
}

platform::ModelTask<> AppProjectDetails::updateBody(CatalogEntry project, Toolchain toolchain, PackageUpdatePlan plan, ProjectDetailsSnapshot before,
                                                    platform::Cancellation core, platform::Cancellation task)
{
    const QUuid id = project.id;
    // Any of the three stops makes the outcome silent: a late result is not shown and a failure
    // caused by the stop is not reported as an issue.
    const auto stopped = [this, &task, &core] { return task.isCancelled() || quitting() || core.isCancelled(); };
    bool applied = false;
    bool failed = false;
    try {
        const Environment environment = co_await m_environment();
        const PackageUpdateResult result = co_await m_client.apply(plan, toolchain, environment, core);
        if (!stopped()) {
            // The notice compares the result with the snapshot taken at the request, not with the
            // state at this moment.
            const std::pair<QString, bool> notice = updateNotice(before, result, plan.requests);
            updateState(id, [&result, &notice](ProjectDetailsState &s) {
                s.snapshot = result.snapshot;
                // The offers were worked out for the versions before the update. They and the
                // checked time go until the refresh below finds new ones.
                s.offers.clear();
                s.checked.reset();
                // Cleared in the same edit as the new snapshot, so observers don't see the result
                // while the operation still counts as running.
                s.updating = false;
                s.notice = notice.first;
                s.noticeWarns = notice.second;
            });
            applied = true;
        }
    } catch (...) {
        if (!stopped()) {
            const QString description = platform::errorDescription(std::current_exception());
            updateState(id, [&description](ProjectDetailsState &s) { s.issue = description; });
            failed = true;
        }
    }
    // The operation's handle and cancellation are removed before the new read begins. The return
    // keeps this path out of the recovery below, which is for failures.
    if (applied) {
        finishOperation(id);
        refresh(project, toolchain);
        co_return;
    }
    std::optional<ProjectDetailsSnapshot> reloaded;
    QSet<QString> unchecked;
    if (failed) {
        // Show what the project files hold now. A dependency the failed update left as it was keeps what
        // its last check found; one it changed, or a new one, is checked again, so no dependency is shown
        // as current that nobody checked.
        try {
            // updating is still set during this load, so neither a refresh nor another operation
            // can start and change the state in between.
            reloaded = co_await m_client.load(project.container);
            if (!quitting()) {
                updateState(id, [&reloaded, &before](ProjectDetailsState &s) {
                    // Assigned directly rather than through adopt, which would clear the issue
                    // that was just set and drop the offers worth keeping.
                    s.snapshot = *reloaded;
                    s.offers = offersStillValid(before, *reloaded, s.offers);
                });
                // Reads the state after the edit above. Say one dependency is unchanged, one moved
                // from 1.2 to 1.3 and one is new: the first keeps its offer, the other two are
                // collected if checkable. An unchanged one that had no offer is collected as well.
                for (const ProjectDependency &dependency : reloaded->dependencies)
                    if (dependency.isCheckable() && !state(id).offers.contains(dependency.id)) unchecked.insert(dependency.id);
            }
        } catch (...) {
            // The snapshot from before the update stays, and so do its offers.
        }
    }
    // Has to come before checkAgain, which returns at once while updating is set.
    finishOperation(id);
    if (reloaded && !unchecked.isEmpty()) checkAgain(project, *reloaded, unchecked);
}

QMap<QString, DependencyOffer> AppProjectDetails::offersStillValid(const ProjectDetailsSnapshot &checked, const ProjectDetailsSnapshot &now,
                                                                   const QMap<QString, DependencyOffer> &offers)
{
    // Pointers into `checked`, which the caller keeps alive for the call, spare copying the rows.
    QHash<QString, const ProjectDependency *> before;
    for (const ProjectDependency &dependency : checked.dependencies) before.insert(dependency.id, &dependency);
    QMap<QString, DependencyOffer> kept;
    for (const ProjectDependency &dependency : now.dependencies) {
        const auto offer = offers.constFind(dependency.id);
        if (offer == offers.cend()) continue;
        const ProjectDependency *was = before.value(dependency.id);
        // The whole row has to be equal, not just the id. A new dependency has no earlier row and
        // gives null, and one that was removed is not visited, so neither keeps an offer.
        if (was && *was == dependency) kept.insert(dependency.id, *offer);
    }
    return kept;
}

void AppProjectDetails::checkAgain(const CatalogEntry &project, const ProjectDetailsSnapshot &snapshot, const QSet<QString> &ids)
{
    if (quitting() || state(project.id).updating) return;
    // A copy narrowed to the wanted dependencies lets checkUpdates run unchanged on part of a
    // project. The full snapshot in the state is not touched.
    ProjectDetailsSnapshot those = snapshot;
    those.dependencies.clear();
    for (const ProjectDependency &dependency : snapshot.dependencies)
        if (ids.contains(dependency.id)) those.dependencies.push_back(dependency);
    // Registered like a normal read, so a later refresh or operation cancels it and makes its
    // answers stale.
    const auto [token, core] = replaceRead(project.id);
    // Only the rows are marked; refreshing stays as it is because no project files are read.
    updateState(project.id, [&ids](ProjectDetailsState &s) { s.checking = ids; });
    const auto handle = launchOwnedTask(&AppProjectDetails::checkAgainBody, token, project, those, core);
    if (handle) m_reads.insert(project.id, *handle);
}

platform::ModelTask<> AppProjectDetails::checkAgainBody(QUuid token, CatalogEntry project, ProjectDetailsSnapshot snapshot, platform::Cancellation core,
                                                        platform::Cancellation task)
{
    const QUuid id = project.id;
    const auto current = [this, &task, &id, &token] { return !task.isCancelled() && isCurrentRead(id, token); };
    try {
        const Environment environment = co_await m_environment();
        if (current()) {
            co_await checkUpdates(snapshot, id, token, environment, core);
            // The token is tested again because checkUpdates returns without an error when a newer
            // read took over.
            if (isCurrentRead(id, token)) updateState(id, [](ProjectDetailsState &s) { s.checked = QDateTime::currentDateTimeUtc(); });
        }
    } catch (...) {
        // What could not be checked says so on its row, as a failed look-up does.
        if (current() && !core.isCancelled()) {
            const QString description = platform::errorDescription(std::current_exception());
            updateState(id, [&description](ProjectDetailsState &s) {
                // checkUpdates removes answered ids batch by batch, so only the rest are left. If
                // 6 were asked for and the first batch of 4 was answered, a failure then marks the
                // last 2. This has to run before finishRead, which empties the set.
                for (const QString &unanswered : std::as_const(s.checking)) {
                    DependencyOffer offer;
                    offer.failure = description;
                    s.offers.insert(unanswered, offer);
                }
            });
        }
    }
    finishRead(token, id);
}

// Build-setting changes.

void AppProjectDetails::setBuildSettings(const CatalogEntry &project, const Toolchain &toolchain, const QMap<QString, QString> &values,
                                         const QSet<QString> &targets, bool shared)
{
    const ProjectDetailsState current = state(project.id);
    if (quitting() || current.updating || !current.snapshot) return;
    const ProjectDetailsSnapshot snapshot = *current.snapshot;
    const BuildSettingPlan plan = BuildSettingPlan::make(snapshot, values, targets, shared);
    // A plan without changes ends here, before startOperation would cancel a running read for
    // nothing.
    if (plan.changes.isEmpty()) return;
    // Remembers that startOperation is about to end a read, so that settingsBody can start it
    // again. The set of checks counts too, because checkAgain fills it without setting refreshing.
    const bool readWasRunning = current.refreshing || !current.checking.isEmpty();

    const platform::Cancellation core = startOperation(project.id);
    // Collected by walking the snapshot, since the set of ids has no order; the names are used in
    // the log line and in the notice.
    QStringList names;
    for (const TargetDetails &target : snapshot.targets)
        if (targets.contains(target.id)) names.push_back(target.name);
    QStringList requested;
    for (auto value = values.cbegin(); value != values.cend(); ++value) requested.push_back(value.key() + QStringLiteral(" = ") + value.value());
    // A set counts a file once however many values change in it: 4 changes spread over 2 files are
    // logged as 4 configuration values in 2 project files.
    QSet<QString> projectFiles;
    for (const BuildSettingPlan::Change &change : plan.changes) projectFiles.insert(change.projectPath);
    m_log.info(QStringLiteral("Project settings change requested for ") + containerName(project)
                   + QStringLiteral(": ") + requested.join(QStringLiteral(", ")) + QStringLiteral(" for ") + englishList(names)
                   + (shared ? QStringLiteral(", shared") : QString()) + QStringLiteral("; ") + QString::number(plan.changes.size())
                   + QStringLiteral(" configuration values in ") + QString::number(projectFiles.size()) + QStringLiteral(" project files."),
               operationSite("setBuildSettings()"));
    const auto handle = launchOwnedTask(&AppProjectDetails::settingsBody, project, toolchain, plan, values, targets, names, readWasRunning, core);
    // As in update, an operation whose task did not start is ended here, because no body will do
    // it.
    if (handle) m_operations.insert(project.id, *handle);
    else finishOperation(project.id);
}

// The toolchain is not needed for the change itself; it is carried along for the refresh at the
// end.
platform::ModelTask<> AppProjectDetails::settingsBody(CatalogEntry project, Toolchain toolchain, BuildSettingPlan plan, QMap<QString, QString> values,
                                                      QSet<QString> targets, QStringList names, bool readWasRunning, platform::Cancellation core,
                                                      platform::Cancellation task)
{
    const QUuid id = project.id;
    const auto stopped = [this, &task, &core] { return task.isCancelled() || quitting() || core.isCancelled(); };
    bool readAgain = false;
    try {
        const ProjectDetailsSnapshot changed = co_await m_client.applySettings(plan, core);
        if (!stopped()) {
            // A successful write doesn't prove that the targets now resolve the new values, so the
            // returned snapshot is compared with the request.
            const QStringList unverified = verifyBuildSettings(changed, values, targets);
            // Offers are left in place, unlike after a dependency update. Either an issue or a
            // notice is set, not both.
            updateState(id, [&](ProjectDetailsState &s) {
                s.snapshot = changed;
                s.updating = false;
                if (!unverified.isEmpty()) {
                    s.issue = QStringLiteral("The project file changed, but ") + englishList(unverified)
                              + (unverified.size() == 1 ? QStringLiteral(" still resolves") : QStringLiteral(" still resolve"))
                              + QStringLiteral(" a different value. A conditional setting can take precedence.");
                } else {
                    s.notice = settingsSentence(values, names);
                    s.noticeWarns = false;
                }
            });
            // Set only when the operation was not stopped, so a cancelled change or a shutdown
            // doesn't start another read.
            readAgain = readWasRunning;
        }
    } catch (...) {
        if (!stopped()) {
            const std::exception_ptr error = std::current_exception();
            m_log.error(QStringLiteral("Project settings change for ") + containerName(project)
                            + QStringLiteral(" failed: ") + DiagnosticLogDetails::errorSummary(error),
                        operationSite("setBuildSettings()"));
            const QString description = platform::errorDescription(error);
            updateState(id, [&description](ProjectDetailsState &s) {
                s.issue = description;
                s.updating = false;
            });
            // A failed change also ended the earlier read, so that read is started again here too.
            readAgain = readWasRunning;
        }
    }
    // Also reached after a stop, where the edits above were skipped and updating is still set.
    finishOperation(id);
    if (readAgain) refresh(project, toolchain);
}

} // namespace orvane
