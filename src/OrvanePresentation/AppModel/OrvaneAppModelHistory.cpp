// The run history of the application model: the page of saved runs, its paging and scope, discovery of
// run folders on disk, and the selection of the run the window inspects.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"
#include "Platform/CoreWork.h"
#include "Platform/UserError.h"
#include "Platform/Yield.h"

namespace orvane {

using namespace consolemodel;
using platform::Cancellation;

namespace {

// Keeps the list of saved runs in step with the index and decides which run the window inspects.
// Paging, scope changes and reloads only move the cursor members and then launch
// refreshHistoryPage, which reads the index in background work and publishes the rows if its gate
// revision still holds. Discovery walks the run folders in batches, refreshes the page after each
// batch, then ingests the rest of the larger journals. Both paths may call selectSession, which
// clears the console state of the previous run before loading the next. After a suspension the
// code checks its revision again, because the project, scope or selection may have changed
// meanwhile.
constexpr std::int64_t historyPageSize = 100;
// The recent list follows the selected project even when the history scope is set to all runs.
constexpr std::int64_t recentRunCount = 5;
// The page is refreshed after each batch, so a smaller batch shows runs sooner at the price of
// more index reads.
constexpr std::int64_t discoveryBatchSize = 25;

// Results of one background read, carried back together so that a single revision check covers
// them. An empty page means there was no query to run: project scope with no project selected.
struct HistoryRead {
    std::optional<ConsoleHistoryPage> page;
    QList<ConsoleSessionSummary> recent;
    std::optional<ConsoleSessionSummary> active;
};

// Whether another ingest call of a run is due. A run whose journal keeps growing would otherwise keep
// the caller busy for ever: it stops at the size its first call saw, or when a call read nothing.
bool ingestContinues(const ConsoleRefresh &last, std::int64_t observedAtFirstCall)
{
    // Example: the first call saw 1000 bytes and indexed 400, so another call is due. Once 1000
    // are indexed the answer is no, even if the journal has grown to 1500 by then. A call that
    // advanced 0 bytes also ends the loop, otherwise a stuck run would repeat without end.
    return last.moreAvailable && last.advancedBytes > 0 && last.coverage.indexedBytes < observedAtFirstCall;
}

} // namespace

// Makes a run the inspected one, or clears the inspection when given nullopt. The summary is
// emptied here because it belongs to the previous run; refreshHistoryPage reads the new one in its
// second step.
void OrvaneAppModel::selectSession(const std::optional<QString> &sessionID)
{
    if (sessionID && isRunLive(*sessionID)) activateRun(*sessionID);
    assign(m_selectedSessionID, sessionID, &OrvaneAppModel::selectedSessionIDChanged);
    assign(m_selectedSession, std::nullopt, &OrvaneAppModel::selectedSessionChanged);
    assign(m_selectedRecordIDs, QSet<qint64>(), &OrvaneAppModel::selectedRecordIDsChanged);
    assign(m_records, QList<ConsoleRecord>(), &OrvaneAppModel::recordsChanged);
    assign(m_availableStreams, QStringList(), &OrvaneAppModel::availableStreamsChanged);
    assign(m_consoleNotice, std::nullopt, &OrvaneAppModel::consoleNoticeChanged);
    // The cursor belongs to the previous run's records, so it has to go before reloadConsole
    // starts below.
    m_nextPageCursor.reset();
    assign(m_hasEarlier, false, &OrvaneAppModel::hasEarlierChanged);
    assign(m_hasLater, false, &OrvaneAppModel::hasLaterChanged);
    // A newly selected run starts at its latest output; with no run there is nothing to follow.
    assign(m_followLatest, sessionID.has_value(), &OrvaneAppModel::followLatestChanged);
    assign(m_searchAllSessions, false, &OrvaneAppModel::searchAllSessionsChanged);
    assign(m_consoleContext, QString(), &OrvaneAppModel::consoleContextChanged);
    assign(m_consoleIssue, std::nullopt, &OrvaneAppModel::consoleIssueChanged);
    updateDebuggerPlaceholder();
    reloadConsole(true, false, false);
    refreshDebugger();
}

// Reads the page at m_currentHistoryCursor, the recent runs and the active run in one piece of
// work, then the selected run's summary in a second. Callers set the cursor members first; this
// method does not move the current cursor or the stack of earlier ones.
platform::ModelTask<> OrvaneAppModel::refreshHistoryPage()
{
    if (!m_index) co_return;
    const Cancellation cancellation = currentCancellation();
    // Advancing the gate makes a refresh already under way stale, so the one started last decides
    // what is shown.
    const std::int64_t revision = m_historyGate.advance();
    // The cursor and the active run are copied before the first suspension, since both members can
    // change while the index is read.
    const std::optional<ConsoleHistoryCursor> cursor = m_currentHistoryCursor;
    const std::optional<QString> active = m_activeSessionID;
    std::optional<ConsoleHistoryQuery> projectQuery;
    if (const std::optional<CatalogEntry> project = selectedProject()) {
        projectQuery = ConsoleHistoryQuery();
        projectQuery->container = project->container.id();
    }
    // A default query names no container and so covers every project. In project scope without a
    // selected project the query stays empty, and the page is published as an empty list.
    const std::optional<ConsoleHistoryQuery> pageQuery = m_historyScope == HistoryScope::all ? ConsoleHistoryQuery() : projectQuery;

    try {
        // The work captures copies and the index pointer but not the model, so it does not depend
        // on members that change while it runs.
        auto read = [index = m_index, pageQuery, projectQuery, cursor, active, cancellation] {
            HistoryRead result;
            if (pageQuery) result.page = index->history(*pageQuery, cursor, historyPageSize, cancellation);
            if (projectQuery) result.recent = index->history(*projectQuery, std::nullopt, recentRunCount, cancellation).sessions;
            if (active) result.active = index->summary(*active, cancellation);
            return result;
        };
        const HistoryRead result = co_await platform::coreWork(cancellation, std::move(read));
        // Nothing has been published yet at this point, so a stale result leaves rows and cursors
        // as they were.
        if (!m_historyGate.holds(revision)) co_return;

        const QList<ConsoleSessionSummary> page = result.page ? result.page->sessions : QList<ConsoleSessionSummary>();
        if (!sameSummaries(m_history, page)) assign(m_history, page, &OrvaneAppModel::historyChanged);
        // Stored together with the rows it continues, because showOlderHistory takes it as the
        // start of the following page.
        m_nextHistoryCursor = result.page ? result.page->nextCursor : std::nullopt;
        if (!sameSummaries(m_recentRuns, result.recent)) assign(m_recentRuns, result.recent, &OrvaneAppModel::recentRunsChanged);
        if (!sameSummary(m_activeSession, result.active)) assign(m_activeSession, result.active, &OrvaneAppModel::activeSessionChanged);
        assignIfChanged(m_hasMoreHistory, m_nextHistoryCursor.has_value(), &OrvaneAppModel::hasMoreHistoryChanged);
        assignIfChanged(m_hasNewerHistory, !m_priorHistoryCursors.isEmpty(), &OrvaneAppModel::hasNewerHistoryChanged);
        // With nothing inspected, the first recent run of the project is chosen. A search across
        // all sessions works without a selection, so it is left alone.
        if (!m_selectedSessionID && !m_searchAllSessions && !result.recent.isEmpty()) selectSession(result.recent.first().id);

        // Read after the automatic selection above, so a run chosen there gets its summary in the
        // same pass. The copy is compared with the member after the wait, which keeps the summary
        // of one run from being shown for another.
        if (const std::optional<QString> selected = m_selectedSessionID) {
            auto readSelected = [index = m_index, id = *selected, cancellation] { return index->summary(id, cancellation); };
            const std::optional<ConsoleSessionSummary> summary = co_await platform::coreWork(cancellation, std::move(readSelected));
            if (m_selectedSessionID == selected && m_historyGate.holds(revision) && !sameSummary(m_selectedSession, summary))
                assign(m_selectedSession, summary, &OrvaneAppModel::selectedSessionChanged);
        }
    } catch (...) {
        // Failures of a superseded or cancelled refresh, or one that ends while quitting, are not
        // shown. Rows published before the failure stay.
        if (m_historyGate.holds(revision) && !cancellation.isCancelled() && !quitting())
            assignIfChanged(m_consoleIssue, QStringLiteral("Cannot read history: ") + platform::errorDescription(std::current_exception()),
                            &OrvaneAppModel::consoleIssueChanged);
    }
}

// Returns to the first page: no cursor means the start of the list, and the stack of earlier pages
// is emptied with it.
void OrvaneAppModel::reloadHistory()
{
    if (quitting()) return;
    m_currentHistoryCursor.reset();
    m_priorHistoryCursors.clear();
    launchOwnedTask(true, [this](Cancellation) { return refreshHistoryPage(); });
}

// Cursors taken under one scope do not fit the query of the other, so a change of scope goes
// through reloadHistory and starts at the first page.
void OrvaneAppModel::setHistoryScope(HistoryScope scope)
{
    if (scope == m_historyScope || quitting()) return;
    assign(m_historyScope, scope, &OrvaneAppModel::historyScopeChanged);
    reloadHistory();
}

// Earlier pages are kept as a stack of cursors. From the first page, current is empty and the
// stack is [ ]. One step older gives current A and stack [empty]; a second gives current B and
// stack [empty, A]. Going newer then takes A back.
void OrvaneAppModel::showOlderHistory()
{
    if (!m_nextHistoryCursor) return;
    m_priorHistoryCursors.push_back(m_currentHistoryCursor);
    m_currentHistoryCursor = m_nextHistoryCursor;
    launchOwnedTask(true, [this](Cancellation) { return refreshHistoryPage(); });
}

void OrvaneAppModel::showNewerHistory()
{
    if (m_priorHistoryCursors.isEmpty()) return;
    m_currentHistoryCursor = m_priorHistoryCursors.takeLast();
    launchOwnedTask(true, [this](Cancellation) { return refreshHistoryPage(); });
}

// Starts a new pass over the run folders and ends the previous one, which is both cancelled and
// outdated by the new revision.
void OrvaneAppModel::discoverHistory()
{
    if (quitting()) return;
    if (m_discoveryTask) m_discoveryTask->cancellation.cancel();
    const std::int64_t revision = m_discoveryGate.advance();
    m_discoveryTask = launchOwnedTask(true, [this, revision](Cancellation cancellation) { return discoverHistoryBody(revision, cancellation); });
}

// For each batch of runs: index their first part, refresh the page, then finish ingesting run by
// run. Showing the page before the long part lets new runs appear early.
platform::ModelTask<> OrvaneAppModel::discoverHistoryBody(std::int64_t revision, Cancellation cancellation)
{
    const auto current = [this, revision, cancellation] { return !cancellation.isCancelled() && m_discoveryGate.holds(revision); };
    // Clears the progress flag only while this pass is the newest, since a replaced pass would
    // otherwise switch off the flag its successor has set.
    const auto end = [this, revision] {
        if (m_discoveryGate.holds(revision)) assignIfChanged(m_discoveringHistory, false, &OrvaneAppModel::discoveringHistoryChanged);
    };
    if (!m_index || !current()) {
        end();
        co_return;
    }
    assignIfChanged(m_discoveringHistory, true, &OrvaneAppModel::discoveringHistoryChanged);
    assignIfChanged(m_historyIssue, std::nullopt, &OrvaneAppModel::historyIssueChanged);
    // A local owner keeps the index alive through the suspensions, whatever happens to the member.
    const std::shared_ptr<ConsoleIndex> index = m_index;
    std::optional<QString> after;
    try {
        for (;;) {
            cancellation.check();
            auto readBatch = [index, after, cancellation] { return index->refreshHistory(after, discoveryBatchSize, ingestEvents, cancellation); };
            const ConsoleRefreshBatch batch = co_await platform::coreWork(cancellation, std::move(readBatch));
            if (!current()) {
                end();
                co_return;
            }
            co_await refreshHistoryPage();
            if (!current()) {
                end();
                co_return;
            }
            // refreshHistoryPage selects only from the project's recent runs. This covers the case
            // where those are empty but the page has rows, as in the scope of all runs.
            if (!m_selectedSessionID && !m_history.isEmpty()) selectSession(m_history.first().id);

            for (const ConsoleRefresh &first : batch.sessions) {
                ConsoleRefresh last = first;
                // The bound is the size seen by the batch read and stays fixed while last moves
                // on, so the loop may also run zero times for a run that is already covered.
                while (ingestContinues(last, first.coverage.observedBytes)) {
                    cancellation.check();
                    auto ingest = [index, id = first.coverage.sessionID, cancellation] {
                        return index->refresh(id, ingestEvents, ingestBytes, cancellation);
                    };
                    last = co_await platform::coreWork(cancellation, std::move(ingest));
                    // Gives waiting events a turn between two ingest calls of a large journal.
                    co_await platform::yieldToEventLoop();
                }
                if (!current()) {
                    end();
                    co_return;
                }
                if (m_historyScope == HistoryScope::project) {
                    const QString &id = first.coverage.sessionID;
                    // In project scope, incomplete coverage is reported only for runs on the
                    // loaded page, so the notice does not speak of another project's run.
                    const bool listed = std::any_of(m_history.cbegin(), m_history.cend(), [&id](const ConsoleSessionSummary &s) { return s.id == id; });
                    if (!listed) continue;
                }
                // Judged on the last ingest result, not the first. A later incomplete run replaces
                // the notice of an earlier one.
                if (const std::optional<QString> coverage = coverageDescription(last.coverage))
                    assignIfChanged(m_historyIssue, QStringLiteral("Some saved output has incomplete index coverage: ") + *coverage,
                                    &OrvaneAppModel::historyIssueChanged);
            }
            co_await platform::yieldToEventLoop();
            if (!batch.nextSessionID) break;
            after = batch.nextSessionID;
        }
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isCancellationError(error) && current())
            assignIfChanged(m_historyIssue, QStringLiteral("History discovery failed: ") + platform::errorDescription(error),
                            &OrvaneAppModel::historyIssueChanged);
    }
    // Also reached after a failure was caught, so runs listed before the error can still be
    // selected.
    if (current() && !m_selectedSessionID && !m_history.isEmpty()) selectSession(m_history.first().id);
    end();
}

// Notes the inspected run under the selected project, for resetHistoryForProject to restore. It
// relies on selectedProject(), so it has to run before the selection moves to another project.
void OrvaneAppModel::rememberInspectedSession()
{
    const std::optional<CatalogEntry> project = selectedProject();
    if (!project || !m_selectedSessionID) return;
    const QString &id = *m_selectedSessionID;
    std::optional<QString> path;
    // The run's container is looked up in the live status rows first, then in the selected
    // summary, then among the listed rows, because the summary may not have been read yet.
    if (const auto row = m_runStatuses.constFind(id); row != m_runStatuses.cend()) {
        path = row->containerID;
    } else if (m_selectedSession && m_selectedSession->container) {
        path = m_selectedSession->container;
    } else {
        for (const ConsoleSessionSummary &summary : std::as_const(m_history)) {
            if (summary.id == id) {
                path = summary.container;
                break;
            }
        }
    }
    // The scope of all runs allows inspecting a run of another project; such a run is not
    // remembered for this one.
    if (path && *path == project->container.id()) m_inspectedSessionByContainer.insert(*path, id);
}

// Empties the history state for a newly selected project and picks the run to inspect. The page
// itself is not read here.
void OrvaneAppModel::resetHistoryForProject()
{
    // Outdates a refresh still reading for the previous project, which could otherwise fill the
    // lists emptied below.
    m_historyGate.advance();
    assign(m_history, QList<ConsoleSessionSummary>(), &OrvaneAppModel::historyChanged);
    assign(m_recentRuns, QList<ConsoleSessionSummary>(), &OrvaneAppModel::recentRunsChanged);
    assign(m_activeSession, std::nullopt, &OrvaneAppModel::activeSessionChanged);
    assign(m_historyScope, HistoryScope::project, &OrvaneAppModel::historyScopeChanged);
    assign(m_historyIssue, std::nullopt, &OrvaneAppModel::historyIssueChanged);
    m_currentHistoryCursor.reset();
    m_nextHistoryCursor.reset();
    m_priorHistoryCursors.clear();
    assign(m_hasMoreHistory, false, &OrvaneAppModel::hasMoreHistoryChanged);
    assign(m_hasNewerHistory, false, &OrvaneAppModel::hasNewerHistoryChanged);

    const std::optional<CatalogEntry> project = selectedProject();
    std::optional<QString> runError;
    if (project) {
        if (const auto found = m_runErrorsByContainer.constFind(project->container.id()); found != m_runErrorsByContainer.cend())
            runError = *found;
    }
    assign(m_errorMessage, runError, &OrvaneAppModel::errorMessageChanged);
    assign(m_artifactFeedback, std::nullopt, &OrvaneAppModel::artifactFeedbackChanged);
    assign(m_searchText, QString(), &OrvaneAppModel::searchTextChanged);
    assign(m_streamFilter, QString(), &OrvaneAppModel::streamFilterChanged);
    assign(m_matchCase, false, &OrvaneAppModel::matchCaseChanged);
    // Comes before the selection, as the last line falls back on m_activeSessionID.
    activateRunForProject();

    // The run inspected last in this project wins over its active run.
    if (project) {
        if (const auto remembered = m_inspectedSessionByContainer.constFind(project->container.id());
            remembered != m_inspectedSessionByContainer.cend()) {
            selectSession(*remembered);
            return;
        }
    }
    selectSession(m_activeSessionID);
}

} // namespace orvane
