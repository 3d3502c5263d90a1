// The console pages of the application model: the query from the filters, page loads with paging and
// debounce, the notices of a page, the page for a controlling device, and the refresh loop that keeps
// the index up to date with the runs' journals.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"
#include "Platform/CoreWork.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"
#include "Platform/Yield.h"

#include <algorithm>

namespace orvane {

using namespace consolemodel;
using platform::Cancellation;

namespace {

// A cap for index->streams(). When the list comes back marked as truncated, applyConsolePage()
// tells the user that some choices are omitted.
constexpr std::int64_t streamListLimit = 256;
// Bounds the ingest calls for one session in one pass of refreshConsoleState(), so a run with a
// long backlog does not hold up the others.
constexpr int ingestCallsPerPass = 4;

// What one background read brings back, so that it can be applied in one go. The streams and the
// summary stay empty when no session is selected, and a read for a controlling device leaves the
// streams empty.
struct PageRead {
    ConsolePage page;
    std::optional<ConsoleStreamList> streams;
    std::optional<ConsoleSessionSummary> summary;
};

// The records for a controlling device: an array of objects with the keys in this order.
QString recordsJSON(const QList<ConsoleRecord> &records)
{
    // The ordered type keeps keys in the order they are inserted; the library's default object
    // would sort them by name.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ConsoleRecord &record : records) {
        nlohmann::ordered_json object;
        object["id"] = record.id;
        object["sessionID"] = record.sessionID.toStdString();
        object["sequence"] = record.sequence;
        object["fileOffset"] = record.fileOffset;
        object["receivedAt"] = record.receivedAt.toStdString();
        object["stream"] = record.stream.toStdString();
        object["text"] = record.text.toStdString();
        object["searchPrefix"] = record.searchPrefix.toStdString();
        object["continued"] = record.continued;
        array.push_back(std::move(object));
    }
    const QByteArray bytes = platform::writeJson(array, platform::JsonLayout::compact, platform::JsonKeys::encodingOrder);
    return QString::fromUtf8(bytes); // repairs what is not UTF-8
}

} // namespace

// A field left unset does not narrow the search: no session ID when all sessions are searched, no
// streams when the filter is empty. The page loads and the export both build their query here, so
// an export matches the filters on screen.
ConsoleQuery OrvaneAppModel::makeConsoleQuery() const
{
    ConsoleQuery query;
    if (!m_searchAllSessions) query.sessionID = m_selectedSessionID;
    if (!m_streamFilter.isEmpty()) query.streams = QStringList{m_streamFilter};
    query.text = m_searchText;
    query.caseSensitive = m_matchCase;
    return query;
}

// Replaces the page load under way with a new one. resetPaging goes back to the latest page and
// drops the record selection, debounce delays the read, and quiet keeps a background reload from
// turning on the loading indicator.
void OrvaneAppModel::reloadConsole(bool resetPaging, bool debounce, bool quiet)
{
    if (quitting()) return;
    // Read before the flag is cleared below. A quiet reload that replaces a visible load keeps the
    // indicator on, while one that starts from an idle page leaves it off.
    const bool showLoading = quiet ? m_loadingConsole : true;
    if (m_consoleTask) m_consoleTask->cancellation.cancel();
    assignIfChanged(m_loadingConsole, false, &OrvaneAppModel::loadingConsoleChanged);
    // Cancelling is a request that a running read may notice late. The new revision makes
    // loadConsolePage() drop the old result even then.
    const std::int64_t revision = m_consoleGate.advance();
    if (resetPaging) {
        m_currentPageCursor.reset();
        m_priorPageCursors.clear();
        assignIfChanged(m_selectedRecordIDs, QSet<qint64>(), &OrvaneAppModel::selectedRecordIDsChanged);
    }
    // With nothing to read, the page is emptied at once. The gate has already moved on, so an
    // older load cannot fill it again.
    if (!m_index || (!m_selectedSessionID && !m_searchAllSessions)) {
        assignIfChanged(m_records, QList<ConsoleRecord>(), &OrvaneAppModel::recordsChanged);
        m_nextPageCursor.reset();
        assignIfChanged(m_hasEarlier, false, &OrvaneAppModel::hasEarlierChanged);
        assignIfChanged(m_hasLater, false, &OrvaneAppModel::hasLaterChanged);
        assignIfChanged(m_consoleNotice, std::nullopt, &OrvaneAppModel::consoleNoticeChanged);
        return;
    }
    // The query, cursor and session are copied now, so the read answers the filters as they were
    // at this call, whatever changes while it waits.
    const ConsoleQuery query = makeConsoleQuery();
    const std::optional<ConsoleCursor> cursor = m_currentPageCursor;
    const std::optional<QString> sessionID = m_selectedSessionID;
    if (showLoading) assignIfChanged(m_loadingConsole, true, &OrvaneAppModel::loadingConsoleChanged);
    m_consoleTask = launchOwnedTask(true, [this, query, cursor, sessionID, debounce, revision](Cancellation cancellation) {
        return loadConsolePage(query, cursor, sessionID, debounce, revision, cancellation);
    });
}

// Waits out the debounce, reads off the model's thread and applies the result if it is still
// wanted. Typing "err" calls reloadConsole() three times; the first two loads are cancelled and
// lose their revision, so the page shown is the one for "err".
platform::ModelTask<> OrvaneAppModel::loadConsolePage(ConsoleQuery query, std::optional<ConsoleCursor> cursor, std::optional<QString> sessionID,
                                              bool debounce, std::int64_t revision, Cancellation cancellation)
{
    try {
        if (debounce) co_await platform::sleepFor(m_timing.consoleSearchDebounce, cancellation);
        // The worker uses copies and its own shared pointer to the index. The index therefore
        // outlives the read even if the model lets go of it.
        auto read = [index = m_index, query, cursor, sessionID, wait = m_timing.consolePageIngestWait, cancellation] {
            PageRead result;
            // The refresh loop ingests in the background; the page shows what is indexed, after what its
            // wait allows.
            if (sessionID && wait > std::chrono::milliseconds(0))
                index->refreshUntil(*sessionID, ingestEvents, ingestBytes, std::chrono::steady_clock::now() + wait, cancellation);
            result.page = index->search(query, cursor, ConsoleDirection::backward, pageRecords, pageTextBytes, cancellation);
            if (sessionID) {
                result.streams = index->streams(*sessionID, streamListLimit, cancellation);
                result.summary = index->summary(*sessionID, cancellation);
            }
            return result;
        };
        const PageRead result = co_await platform::coreWork(cancellation, std::move(read));
        if (cancellation.isCancelled() || !m_consoleGate.holds(revision)) co_return;
        applyConsolePage(query, result.page, result.streams, result.summary);
    } catch (...) {
        // A superseded load ends silently. Reporting here would clear the indicator of the newer
        // load and show an error for a query no longer on screen.
        if (!cancellation.isCancelled() && m_consoleGate.holds(revision)) {
            assignIfChanged(m_loadingConsole, false, &OrvaneAppModel::loadingConsoleChanged);
            assignIfChanged(m_consoleIssue, platform::errorDescription(std::current_exception()), &OrvaneAppModel::consoleIssueChanged);
        }
    }
}

void OrvaneAppModel::applyConsolePage(const ConsoleQuery &query, const ConsolePage &page, const std::optional<ConsoleStreamList> &streams,
                                      const std::optional<ConsoleSessionSummary> &summary)
{
    assignIfChanged(m_records, page.records, &OrvaneAppModel::recordsChanged);
    m_nextPageCursor = page.nextCursor;
    assignIfChanged(m_hasEarlier, page.nextCursor.has_value(), &OrvaneAppModel::hasEarlierChanged);
    // Pages are read backward, so the next cursor leads to older records, and newer pages are
    // known from the stack of cursors left behind. On the latest page the stack is empty and there
    // is no later page; one step back puts an entry on it.
    assignIfChanged(m_hasLater, !m_priorPageCursors.isEmpty(), &OrvaneAppModel::hasLaterChanged);

    // The choices join the session's streams, those on the page and the active filter, so the
    // chosen filter stays in the list even when nothing matches it. Sorting comes first because
    // std::unique drops only neighbouring duplicates: stdout, stderr, stdout becomes stderr,
    // stdout.
    QStringList offered = streams ? streams->streams : QStringList();
    for (const ConsoleRecord &record : page.records) offered.push_back(record.stream);
    if (!m_streamFilter.isEmpty()) offered.push_back(m_streamFilter);
    std::sort(offered.begin(), offered.end());
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    assignIfChanged(m_availableStreams, offered, &OrvaneAppModel::availableStreamsChanged);

    if (!sameSummary(m_selectedSession, summary)) assign(m_selectedSession, summary, &OrvaneAppModel::selectedSessionChanged);

    // The selection is cut down to records on the new page. With records 4 and 9 selected and a
    // page holding 5 to 10, record 9 stays selected.
    QSet<qint64> kept;
    for (const ConsoleRecord &record : page.records) {
        if (m_selectedRecordIDs.contains(record.id)) kept.insert(record.id);
    }
    assignIfChanged(m_selectedRecordIDs, kept, &OrvaneAppModel::selectedRecordIDsChanged);

    QStringList parts;
    if (!query.text.isEmpty() && page.searchMode == ConsoleSearchMode::literalScan) parts.push_back(QStringLiteral("This query uses a literal scan."));
    if (streams && streams->truncated) parts.push_back(QStringLiteral("Some stream choices are omitted."));
    const std::optional<QString> notice = parts.isEmpty() ? std::nullopt : std::optional<QString>(parts.join(QLatin1Char(' ')));
    assignIfChanged(m_consoleNotice, notice, &OrvaneAppModel::consoleNoticeChanged);

    // A page that loads also replaces the error of an earlier failed load, either with the
    // coverage text of the session or with nothing.
    assignIfChanged(m_consoleIssue, m_selectedSession ? coverageDescription(m_selectedSession->coverage) : std::nullopt,
                    &OrvaneAppModel::consoleIssueChanged);
    assignIfChanged(m_loadingConsole, false, &OrvaneAppModel::loadingConsoleChanged);
}

// The text changes with each keystroke, so this is the one filter that asks for the debounce; the
// others reload at once.
void OrvaneAppModel::setSearchText(const QString &text)
{
    assign(m_searchText, text, &OrvaneAppModel::searchTextChanged);
    reloadConsole(true, true, false);
}

void OrvaneAppModel::setStreamFilter(const QString &stream)
{
    assign(m_streamFilter, stream, &OrvaneAppModel::streamFilterChanged);
    reloadConsole(true, false, false);
}

void OrvaneAppModel::setMatchCase(bool matchCase)
{
    assign(m_matchCase, matchCase, &OrvaneAppModel::matchCaseChanged);
    reloadConsole(true, false, false);
}

void OrvaneAppModel::setSearchAllSessions(bool searchAll)
{
    assign(m_searchAllSessions, searchAll, &OrvaneAppModel::searchAllSessionsChanged);
    // Following ends when the search widens to all sessions, and narrowing it again does not turn
    // it back on.
    if (searchAll) assign(m_followLatest, false, &OrvaneAppModel::followLatestChanged);
    reloadConsole(true, false, false);
}

void OrvaneAppModel::setFollowLatest(bool follow)
{
    assign(m_followLatest, follow, &OrvaneAppModel::followLatestChanged);
    // Turning it on jumps to the latest page right away instead of at the next refresh. Turning it
    // off leaves the page as it is.
    if (follow) reloadConsole(true, false, false);
}

void OrvaneAppModel::selectRecords(const QSet<qint64> &ids)
{
    assign(m_selectedRecordIDs, ids, &OrvaneAppModel::selectedRecordIDsChanged);
    // While following, the refresh loop reloads with the paging reset, which clears the selection.
    // Following therefore stops as soon as something is selected.
    if (!ids.isEmpty()) assign(m_followLatest, false, &OrvaneAppModel::followLatestChanged);
}

void OrvaneAppModel::showLatestPage()
{
    reloadConsole(true, false, false);
}

void OrvaneAppModel::showEarlierPage()
{
    if (!m_nextPageCursor) return;
    // Otherwise the next pass of the refresh loop would jump back to the latest page.
    assign(m_followLatest, false, &OrvaneAppModel::followLatestChanged);
    // An empty cursor stands for the latest page and is pushed like the others. Going back twice
    // through cursors A and B leaves the stack as empty, A with B current; showLaterPage() then
    // takes A, and after that the empty one.
    m_priorPageCursors.push_back(m_currentPageCursor);
    m_currentPageCursor = m_nextPageCursor;
    reloadConsole(false, false, false);
}

void OrvaneAppModel::showLaterPage()
{
    if (m_priorPageCursors.isEmpty()) return;
    m_currentPageCursor = m_priorPageCursors.takeLast();
    reloadConsole(false, false, false);
}

// The two history lines concern a search across all sessions and are left out for a single one. No
// lines gives no value rather than an empty string.
std::optional<QString> OrvaneAppModel::consoleNotices() const
{
    QStringList lines;
    if (m_consoleIssue) lines.push_back(*m_consoleIssue);
    if (m_searchAllSessions && m_discoveringHistory)
        lines.push_back(QStringLiteral("Saved output is still being indexed. Search results may be incomplete."));
    if (m_historyIssue && m_searchAllSessions) lines.push_back(*m_historyIssue);
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

// Reads the latest page of a session without touching the filters, paging or gate of the local
// console. The second value is the coverage text, empty when there is nothing to report. A closed
// index is reported by throwing, which reaches whoever awaits the page.
platform::ModelTask<std::pair<QString, std::optional<QString>>> OrvaneAppModel::remoteConsolePage(QString sessionID, QString text, QString stream,
                                                                                         bool caseSensitive)
{
    if (!m_index) throw platform::HarnessError(QStringLiteral("The console index is not open on this computer."));
    ConsoleQuery query;
    query.sessionID = sessionID;
    if (!stream.isEmpty()) query.streams = QStringList{stream};
    query.text = text;
    query.caseSensitive = caseSensitive;
    const Cancellation cancellation = currentCancellation();
    auto read = [index = m_index, query, sessionID, wait = m_timing.consolePageIngestWait, cancellation] {
        if (wait > std::chrono::milliseconds(0))
            index->refreshUntil(sessionID, ingestEvents, ingestBytes, std::chrono::steady_clock::now() + wait, cancellation);
        PageRead result;
        result.page = index->search(query, std::nullopt, ConsoleDirection::backward, pageRecords, pageTextBytes, cancellation);
        result.summary = index->summary(sessionID, cancellation);
        return result;
    };
    const PageRead result = co_await platform::coreWork(cancellation, std::move(read));
    co_return std::pair{recordsJSON(result.page.records), result.summary ? coverageDescription(result.summary->coverage) : std::nullopt};
}

// The refresh loop.

void OrvaneAppModel::startConsoleRefresh()
{
    // Cancelling the previous loop first keeps a second start from leaving two loops running.
    if (m_refreshTask) m_refreshTask->cancellation.cancel();
    m_refreshTask = launchOwnedTask(true, [this](Cancellation cancellation) { return consoleRefreshLoop(cancellation); });
}

// Sleeps, brings the index up to date, then reloads the page if it is being followed. The interval
// counts from the end of one pass to the start of the next, so a slow pass does not overlap
// another.
platform::ModelTask<> OrvaneAppModel::consoleRefreshLoop(Cancellation cancellation)
{
    // A model that goes away while this sleeps cancels the task and never resumes it.
    for (;;) {
        if (cancellation.isCancelled()) co_return;
        try {
            co_await platform::sleepFor(m_timing.consoleRefreshInterval, cancellation);
        } catch (...) {
            co_return;
        }
        co_await refreshConsoleState();
        if (cancellation.isCancelled()) co_return;
        // The reload is quiet, so the loading indicator does not flicker at each interval.
        if (m_followLatest) reloadConsole(true, false, true);
    }
}

platform::ModelTask<> OrvaneAppModel::refreshConsoleState()
{
    if (!m_index) co_return;
    const Cancellation cancellation = currentCancellation();
    // A shared pointer of its own keeps the index alive across the suspensions below, even if the
    // member changes.
    const std::shared_ptr<ConsoleIndex> index = m_index;
    // In the order the runs were registered, so the index records runs of one second in that order.
    QStringList sessionIDs;
    for (const QString &id : std::as_const(m_runOrder))
        if (m_runs.contains(id)) sessionIDs.push_back(id);
    // Runs absent from the order list follow, then the active and selected sessions, which may be
    // saved ones with no run in the map. The checks keep a session from being read twice in a
    // pass.
    for (const QString &id : m_runs.keys())
        if (!sessionIDs.contains(id)) sessionIDs.push_back(id);
    for (const std::optional<QString> &id : {m_activeSessionID, m_selectedSessionID}) {
        if (id && !sessionIDs.contains(*id)) sessionIDs.push_back(*id);
    }
    for (const QString &id : std::as_const(sessionIDs)) {
        // A backlog that needs ten calls takes three passes: four, four and two. Between calls the
        // event loop gets a turn, so the window stays responsive.
        for (int calls = 0;;) {
            bool more = false;
            try {
                auto ingest = [index, id, cancellation] { return index->refresh(id, ingestEvents, ingestBytes, cancellation); };
                more = (co_await platform::coreWork(cancellation, std::move(ingest))).moreAvailable;
            } catch (...) {
                const std::exception_ptr error = std::current_exception();
                // Cancellation ends the whole pass. Another error leaves `more` false, so the pass
                // goes on with the next session, and the error is shown if it concerns the
                // selected or active one.
                if (isCancellationError(error)) co_return;
                if (id == m_selectedSessionID || id == m_activeSessionID)
                    assignIfChanged(m_consoleIssue, platform::errorDescription(error), &OrvaneAppModel::consoleIssueChanged);
            }
            if (!more) break;
            co_await platform::yieldToEventLoop();
            if (++calls >= ingestCallsPerPass) break;
        }
    }
    const auto now = std::chrono::steady_clock::now();
    // The first pass has no earlier time and refreshes the history at once. Later passes do so
    // when the interval has gone by, which may be far less often than the console itself.
    if (!m_lastHistoryRefresh || now - *m_lastHistoryRefresh >= m_timing.historyRefreshInterval) {
        m_lastHistoryRefresh = now;
        co_await refreshHistoryPage();
    }
}

} // namespace orvane
