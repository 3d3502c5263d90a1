/*
 * Reads a project in stages and publishes what each stage finds: refresh starts readBody, which
 * loads a snapshot, then deployment versions, then offers in batches through checkUpdates. A read
 * owns a token, and once m_readTokens holds another one the older read's results are dropped
 * wherever it resumes. A read has two cancellations, one for its task and one for the core work,
 * so ending it signals both. Updates and setting changes run between startOperation, which ends
 * the read and sets updating, and finishOperation, which clears that flag; refresh does nothing
 * while it is set.
 */
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>

#include <algorithm>
#include <vector>

namespace orvane {

namespace project_details_model {

// Looks the cancellation up in the running task's context because checkUpdates is handed only the
// core's. A context without a cancellation counts as not cancelled.
bool taskCancelled()
{
    const std::optional<platform::Cancellation> own = platform::TaskContext::current().cancellation;
    return own && own->isCancelled();
}

} // namespace project_details_model

QString AppProjectDetails::containerName(const CatalogEntry &project)
{
    // completeBaseName cuts only the last suffix, so "My.App.xcodeproj" becomes "My.App".
    return QFileInfo(project.container.url.toLocalFile()).completeBaseName();
}

tavrin::LogSite AppProjectDetails::operationSite(const char *operation, const std::source_location &location)
{
    tavrin::LogSite site(location);
    // The file and line stay those of the caller, because the default argument is evaluated at the
    // call. Only the function name is replaced, as a coroutine body would otherwise log its own
    // name.
    site.function = QString::fromLatin1(operation);
    return site;
}

// Offers and the issue belong to the earlier read and go. The notice, the filter, the checked time
// and the deployment versions stay. Checkable dependencies are marked as being checked here,
// before the first look-up starts, so they don't look answered in between.
void ProjectDetailsState::adopt(const ProjectDetailsSnapshot &read)
{
    snapshot = read;
    offers.clear();
    issue.reset();
    checking.clear();
    for (const ProjectDependency &dependency : read.dependencies)
        if (dependency.isCheckable()) checking.insert(dependency.id);
}

AppProjectDetails::AppProjectDetails(QObject *parent) : AppProjectDetails(ProjectDetailsClient::live(), loginEnvironment, parent) {}

// An empty provider is replaced by loginEnvironment, since the coroutines call m_environment
// without testing it.
AppProjectDetails::AppProjectDetails(ProjectDetailsClient client, EnvironmentProvider environment, QObject *parent)
    : platform::AsyncModel(parent), m_client(std::move(client)), m_environment(environment ? std::move(environment) : loginEnvironment),
      m_log(QStringLiteral("project"))
{
}

AppProjectDetails::~AppProjectDetails() = default;

std::unique_ptr<AppProjectDetails> AppProjectDetails::remoteWindowModel()
{
    return std::make_unique<AppProjectDetails>(ProjectDetailsClient::refusing());
}

ProjectDetailsState AppProjectDetails::state(const QUuid &project) const
{
    // Returns a copy. updateState relies on this: it edits one copy and compares it with the
    // stored state to decide whether to signal.
    return m_states.value(project, ProjectDetailsState());
}

void AppProjectDetails::setFilter(const QString &filter, const QUuid &project)
{
    // Another value, or another case such as "All", is ignored and the earlier filter stays.
    if (filter != QLatin1String("all") && filter != QLatin1String("updates") && filter != QLatin1String("direct")) return;
    updateState(project, [&filter](ProjectDetailsState &s) { s.filter = filter; });
}

void AppProjectDetails::dismissIssue(const QUuid &project)
{
    updateState(project, [](ProjectDetailsState &s) { s.issue.reset(); });
}

void AppProjectDetails::dismissNotice(const QUuid &project)
{
    updateState(project, [](ProjectDetailsState &s) {
        s.notice.reset();
        s.noticeWarns = false;
    });
}

platform::ModelTask<> AppProjectDetails::shutdown()
{
    beginShutdown();
    // The core work is told to stop before the base class waits, so that the wait need not last
    // until that work ends by itself. as_const keeps the loops from detaching the shared maps.
    for (const platform::Cancellation &cancellation : std::as_const(m_readCancellation)) cancellation.cancel();
    for (const platform::Cancellation &cancellation : std::as_const(m_updateCancellation)) cancellation.cancel();
    co_await platform::AsyncModel::shutdown();
}

// Reads.

bool AppProjectDetails::isCurrentRead(const QUuid &project, const QUuid &token) const
{
    // A project without a read gives a null id here, which no created token equals.
    return m_readTokens.value(project) == token && !quitting();
}

// The new token is stored before the caller launches the task, because the body tests itself
// against it. The old handle stays in m_reads until the caller overwrites it.
std::pair<QUuid, platform::Cancellation> AppProjectDetails::replaceRead(const QUuid &project)
{
    if (const auto running = m_reads.constFind(project); running != m_reads.constEnd()) running->cancellation.cancel();
    if (const auto core = m_readCancellation.constFind(project); core != m_readCancellation.constEnd()) core->cancel();
    const QUuid token = QUuid::createUuid();
    const platform::Cancellation core;
    m_readTokens.insert(project, token);
    m_readCancellation.insert(project, core);
    return {token, core};
}

void AppProjectDetails::refresh(const CatalogEntry &project, const Toolchain &toolchain)
{
    if (quitting() || state(project.id).updating) return;
    const auto [token, core] = replaceRead(project.id);
    updateState(project.id, [](ProjectDetailsState &s) { s.refreshing = true; });
    const auto handle = launchOwnedTask(&AppProjectDetails::readBody, token, project, toolchain, core);
    if (handle) m_reads.insert(project.id, *handle);
}

// The arguments are taken by value because the coroutine outlives the call that started it. `core`
// stops the work passed on to checkUpdates, while `task` is the cancellation of this coroutine.
platform::ModelTask<> AppProjectDetails::readBody(QUuid token, CatalogEntry project, Toolchain toolchain, platform::Cancellation core,
                                                  platform::Cancellation task)
{
    const QUuid id = project.id;
    const auto current = [this, &task, &id, &token] { return !task.isCancelled() && isCurrentRead(id, token); };
    const double started = systemUptime();
    try {
        // The load gets no cancellation, so a superseded read may still return a snapshot. Testing
        // current() after the awaits is what keeps such a result out of the state.
        const ProjectDetailsSnapshot snapshot = co_await m_client.load(project.container);
        if (current()) {
            m_log.debug(readSummary(snapshot, systemUptime() - started), operationSite("refresh()"));
            updateState(id, [&snapshot](ProjectDetailsState &s) {
                // A read of unchanged files keeps the snapshot already shown, so whoever holds it
                // compares later states by their shared lists rather than entry by entry.
                const std::optional<ProjectDetailsSnapshot> before = s.snapshot;
                s.adopt(snapshot);
                if (before == s.snapshot) s.snapshot = before;
                // The load put back what a killed update left; the pane says so, as news rather than
                // a success: the user's update did not happen.
                if (snapshot.notice) {
                    // Set after adopt, which leaves notices alone; a load without a notice
                    // therefore keeps the one already shown.
                    s.notice = snapshot.notice;
                    s.noticeWarns = true;
                }
            });
            const QMap<QString, QStringList> versions = co_await m_client.deploymentVersions(toolchain);
            if (current()) {
                updateState(id, [&versions](ProjectDetailsState &s) { s.deploymentVersions = versions; });
                const Environment environment = co_await m_environment();
                if (current()) {
                    const double checkStarted = systemUptime();
                    co_await checkUpdates(snapshot, id, token, environment, core);
                    // checkUpdates also returns quietly when the read was superseded, so the token
                    // is tested again before the check is recorded as done.
                    if (isCurrentRead(id, token)) {
                        updateState(id, [](ProjectDetailsState &s) { s.checked = QDateTime::currentDateTimeUtc(); });
                        m_log.info(checkSummary(snapshot, state(id).offers, systemUptime() - checkStarted),
                                   operationSite("refresh()"));
                    }
                }
            }
        }
    } catch (...) {
        // A superseded, ended or cancelled read reports nothing.
        if (current() && !core.isCancelled()) {
            // Captured once, so that the log's summary and the text for the pane come from the
            // same error.
            const std::exception_ptr error = std::current_exception();
            m_log.error(QStringLiteral("Project details for ") + containerName(project) + QStringLiteral(" failed: ")
                            + DiagnosticLogDetails::errorSummary(error),
                        operationSite("refresh()"));
            const QString description = platform::errorDescription(error);
            updateState(id, [&description](ProjectDetailsState &s) { s.issue = description; });
        }
    }
    // Reached after success, failure and supersession alike; finishRead itself decides whether
    // this read still owns the state.
    finishRead(token, id);
}

void AppProjectDetails::finishRead(const QUuid &token, const QUuid &project)
{
    // If a second refresh replaced the first one's token, the first ends here and leaves the
    // second's handle and flags alone. Unlike isCurrentRead this ignores quitting, so the flags
    // are cleared during shutdown too.
    if (m_readTokens.value(project) != token) return;
    m_reads.remove(project);
    m_readCancellation.remove(project);
    updateState(project, [](ProjectDetailsState &s) {
        s.refreshing = false;
        s.checking.clear();
    });
}

// Update checks.

QCoro::Task<std::pair<QString, DependencyOffer>> AppProjectDetails::lookUpOffer(ProjectDependency dependency, ProjectDetailsClient::Environment environment,
                                                                               decltype(ProjectDetailsClient::releases) releases,
                                                                               platform::Cancellation cancellation)
{
    DependencyOffer offer;
    // A failure is turned into a value so that one bad look-up doesn't abandon the rest of its
    // batch. A cancelled look-up also ends as failure text, but checkUpdates drops that batch.
    try {
        const RemoteReleases found = co_await releases(dependency, std::move(environment), std::move(cancellation));
        offer = DependencyOffer(dependency, found).holdReason(dependency);
    } catch (...) {
        offer = DependencyOffer();
        offer.failure = platform::errorDescription(std::current_exception());
    }
    co_return std::pair(dependency.id, offer);
}

platform::ModelTask<> AppProjectDetails::checkUpdates(ProjectDetailsSnapshot snapshot, QUuid project, QUuid token, Environment environment,
                                                      platform::Cancellation cancellation)
{
    // Positions, not copies: a project may have 10,000 dependencies, and this runs on the main thread.
    const QList<ProjectDependency> &dependencies = snapshot.dependencies;
    // Indexes into the snapshot's list, which stays alive because the coroutine holds the snapshot
    // by value.
    QList<qsizetype> checkable;
    for (qsizetype i = 0; i < dependencies.size(); ++i)
        if (dependencies.at(i).isCheckable()) checkable.push_back(i);
    // With 10 checkable dependencies and batches of 4, the ranges are 0 to 3, 4 to 7, and 8 to 9.
    // A batch starts only after the one before it was answered in full.
    for (qsizetype start = 0; start < checkable.size(); start += lookupBatch) {
        // Cancellation leaves by an exception, which the calling body catches, whereas a
        // superseded read just returns.
        if (project_details_model::taskCancelled()) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        cancellation.check();
        if (!isCurrentRead(project, token)) co_return;
        const qsizetype end = std::min(start + lookupBatch, checkable.size());
        // The whole batch starts before the first answer is awaited.
        std::vector<QCoro::Task<std::pair<QString, DependencyOffer>>> children;
        for (qsizetype i = start; i < end; ++i)
            children.push_back(lookUpOffer(dependencies.at(checkable.at(i)), environment, m_client.releases, cancellation));
        QList<std::pair<QString, DependencyOffer>> found;
        for (auto &child : children) found.push_back(co_await child);
        if (!isCurrentRead(project, token) || cancellation.isCancelled()) co_return;
        // One edit per batch gives at most one signal for its rows, and a row gets its offer in
        // the same step as it stops being checked.
        updateState(project, [&found](ProjectDetailsState &s) {
            for (const auto &[id, offer] : std::as_const(found)) {
                s.offers.insert(id, offer);
                s.checking.remove(id);
            }
        });
    }
}

// Operations.

platform::Cancellation AppProjectDetails::startOperation(const QUuid &project)
{
    if (const auto running = m_reads.constFind(project); running != m_reads.constEnd()) running->cancellation.cancel();
    if (const auto core = m_readCancellation.constFind(project); core != m_readCancellation.constEnd()) core->cancel();
    // The ended read can't clean up after itself once its token is replaced, because finishRead
    // then returns early. Its map entries and flags are therefore cleared here.
    m_reads.remove(project);
    m_readCancellation.remove(project);
    // A read still in flight drops its results.
    m_readTokens.insert(project, QUuid::createUuid());
    updateState(project, [](ProjectDetailsState &s) {
        s.refreshing = false;
        s.updating = true;
        s.checking.clear();
        s.issue.reset();
        s.notice.reset();
        s.noticeWarns = false;
    });
    const platform::Cancellation core;
    m_updateCancellation.insert(project, core);
    return core;
}

void AppProjectDetails::finishOperation(const QUuid &project)
{
    m_operations.remove(project);
    m_updateCancellation.remove(project);
    // Where the body has already cleared the flag together with its result, this edit changes
    // nothing and no signal is sent.
    updateState(project, [](ProjectDetailsState &s) { s.updating = false; });
}

} // namespace orvane
