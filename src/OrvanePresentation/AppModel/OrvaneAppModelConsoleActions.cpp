// What the user does with the console records and the index behind them: copy, open the run of a
// record, show a record's context, export and rebuild; and the coverage text of a run.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/ConsoleIndex.h"
#include "OrvanePresentation/AppModel/ConsoleExporter.h"
#include "OrvanePresentation/AppModel/ConsoleModelSupport.h"
#include "Platform/CoreWork.h"
#include "Platform/UserError.h"
#include "Platform/Yield.h"

#include <QtCore/QPointer>
#include <QtCore/QTextBoundaryFinder>

namespace orvane {

using namespace consolemodel;
using platform::Cancellation;

namespace {

constexpr std::int64_t contextRecordsEachSide = 25;
constexpr qsizetype longestContext = 32'768; // user-perceived characters

// The first `limit` grapheme clusters of the text.
QString firstCharacters(const QString &text, qsizetype limit)
{
    if (text.size() <= limit) return text; // never more clusters than code units
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // toNextBoundary() gives -1 at the end of the text, which ends the loop. Cutting at a boundary
    // keeps combining marks and surrogate pairs whole: for "e", a combining accent, "x", "y" and a
    // limit of 2, the boundaries are 2 and 3, so the first three code units are kept.
    for (qsizetype at = clusters.toNextBoundary(); at > 0; at = clusters.toNextBoundary()) {
        if (++count == limit) return text.left(at);
    }
    return text;
}

} // namespace

void OrvaneAppModel::copySelectedRecords()
{
    QString text;
    bool found = false;
    // Walking the page rather than the selected set gives the text in page order. Nothing is put
    // between records.
    for (const ConsoleRecord &record : std::as_const(m_records)) {
        if (!m_selectedRecordIDs.contains(record.id)) continue;
        text += record.text;
        // Kept apart from the text, because a selected record may itself be empty.
        found = true;
    }
    if (!found) return;
    if (m_artifactEffects.copy) m_artifactEffects.copy(text);
}

void OrvaneAppModel::openRunOfSelectedRecord()
{
    if (m_selectedRecordIDs.isEmpty()) return;
    // A QSet has no order, so with several records selected this is whichever one it yields first.
    const qint64 id = *m_selectedRecordIDs.cbegin();
    for (const ConsoleRecord &record : std::as_const(m_records)) {
        if (record.id == id) {
            selectSession(record.sessionID);
            return;
        }
    }
}

// During a text search, a record that carries a search prefix is shown with it at once. Otherwise
// the records around it are read from the index in the background.
void OrvaneAppModel::showContextOfSelectedRecord()
{
    if (m_selectedRecordIDs.isEmpty() || !m_index) return;
    const qint64 id = *m_selectedRecordIDs.cbegin();
    if (!m_searchText.isEmpty()) {
        for (const ConsoleRecord &record : std::as_const(m_records)) {
            if (record.id == id && !record.searchPrefix.isEmpty()) {
                assign(m_consoleContext, firstCharacters(record.searchPrefix + record.text, longestContext), &OrvaneAppModel::consoleContextChanged);
                return;
            }
        }
    }
    // The revision is read, not advanced, so asking for context does not disturb a page load. A
    // later reload does advance it, and showContextBody() then drops its result.
    const std::int64_t revision = m_consoleGate.revision;
    launchOwnedTask(true, [this, id, revision](Cancellation cancellation) { return showContextBody(id, revision, cancellation); });
}

platform::ModelTask<> OrvaneAppModel::showContextBody(std::int64_t recordID, std::int64_t revision, Cancellation cancellation)
{
    try {
        auto read = [index = m_index, recordID, cancellation] { return index->records(recordID, contextRecordsEachSide, cancellation); };
        const QList<ConsoleRecord> records = co_await platform::coreWork(cancellation, std::move(read));
        if (!m_consoleGate.holds(revision)) co_return;
        QString text;
        for (const ConsoleRecord &record : records) text += record.text;
        assign(m_consoleContext, firstCharacters(text, longestContext), &OrvaneAppModel::consoleContextChanged);
    } catch (...) {
        // An error is shown while the page it was asked from is still current; after a reload or a
        // cancellation it is dropped.
        if (!cancellation.isCancelled() && m_consoleGate.holds(revision))
            assign(m_errorMessage, QStringLiteral("Cannot show context: ") + platform::errorDescription(std::current_exception()),
                   &OrvaneAppModel::errorMessageChanged);
    }
}

void OrvaneAppModel::dismissContext()
{
    assign(m_consoleContext, QString(), &OrvaneAppModel::consoleContextChanged);
}

void OrvaneAppModel::exportConsole()
{
    // The exporting flag is raised before the panel opens, so a second request is refused while
    // the panel is up as well as during the export.
    if (quitting() || m_exporting || !m_index || (!m_selectedSessionID && !m_searchAllSessions)) return;
    assign(m_exporting, true, &OrvaneAppModel::exportingChanged);
    // Taken before the panel opens, so filters changed while the user picks a file do not alter
    // the export.
    const ConsoleQuery query = makeConsoleQuery();
    if (!m_filePanels) {
        exportTo(std::nullopt, query);
        return;
    }
    SavePanelRequest request;
    request.title = QStringLiteral("Export Console");
    request.proposedName = QString::fromLatin1(ConsoleExporter::stagedFileName);
    request.message = QStringLiteral("Export the indexed records matching the current filters, as of the start of export.");
    request.allowedExtensions = QStringList{QStringLiteral("txt")};
    // The panel answers later on this thread; the model may be gone by then.
    QPointer<OrvaneAppModel> model(this);
    m_filePanels->save(request, [model, query](std::optional<QUrl> destination) {
        if (model) model->exportTo(destination, query);
    });
}

// The end of both ways in from exportConsole(). No destination means that the panel was dismissed
// or that there is none, and the flag is lowered without an export.
void OrvaneAppModel::exportTo(const std::optional<QUrl> &destination, const ConsoleQuery &query)
{
    if (!destination) {
        assign(m_exporting, false, &OrvaneAppModel::exportingChanged);
        return;
    }
    // Quitting waits for an export under way instead of cancelling it.
    const auto task = launchOwnedTask(false, [this, query, location = *destination](Cancellation cancellation) {
        return exportBody(query, location, cancellation);
    });
    // exportBody() lowers the flag when it ends; if it was not launched, that has to happen here.
    if (!task) assign(m_exporting, false, &OrvaneAppModel::exportingChanged);
}

platform::ModelTask<> OrvaneAppModel::exportBody(ConsoleQuery query, QUrl destination, Cancellation cancellation)
{
    try {
        co_await ConsoleExporter::exportRecords(m_index, query, destination, std::nullopt, m_exportStaged, cancellation);
    } catch (...) {
        assign(m_errorMessage, QStringLiteral("Cannot export console: ") + platform::errorDescription(std::current_exception()),
               &OrvaneAppModel::errorMessageChanged);
    }
    // Reached after success and failure alike, since the handler above does not rethrow.
    assign(m_exporting, false, &OrvaneAppModel::exportingChanged);
}

void OrvaneAppModel::rebuildIndex()
{
    if (quitting() || m_rebuildingIndex || !m_selectedSessionID || !m_index) return;
    // A page read from the index before the reset must not appear after it. The load is cancelled
    // and the gate advanced, so a late result is dropped.
    if (m_consoleTask) m_consoleTask->cancellation.cancel();
    assignIfChanged(m_loadingConsole, false, &OrvaneAppModel::loadingConsoleChanged);
    m_consoleGate.advance();
    assign(m_rebuildingIndex, true, &OrvaneAppModel::rebuildingIndexChanged);
    const QString sessionID = *m_selectedSessionID;
    m_indexTask = launchOwnedTask(true, [this, sessionID](Cancellation cancellation) { return rebuildIndexBody(sessionID, cancellation); });
}

// Empties the session's part of the index, reads its journal again and then refreshes the history
// and the console. The index pointer is held locally so that it lives through all the waits.
platform::ModelTask<> OrvaneAppModel::rebuildIndexBody(QString sessionID, Cancellation cancellation)
{
    const std::shared_ptr<ConsoleIndex> index = m_index;
    try {
        auto reset = [index, sessionID, cancellation] { index->reset(sessionID, cancellation); };
        co_await platform::coreWork(cancellation, std::move(reset));
        m_currentHistoryCursor.reset();
        m_priorHistoryCursors.clear();

        auto ingest = [index, sessionID, cancellation] { return index->refresh(sessionID, ingestEvents, ingestBytes, cancellation); };
        // The callable is passed as a copy, not moved, because the loop below runs it again.
        ConsoleRefresh last = co_await platform::coreWork(cancellation, ingest);
        cancellation.check();
        // A journal that keeps growing is read up to the size the first call saw; the refresh loop
        // takes over from there.
        const std::int64_t observedAtFirstCall = last.coverage.observedBytes;
        // If the first call sees 10 MB and indexes 4, the loop runs until 10 MB are indexed, even
        // if the journal has reached 12 by then. A call that advances nothing ends it too, so it
        // cannot spin on a journal that yields no more.
        while (last.moreAvailable && last.advancedBytes > 0 && last.coverage.indexedBytes < observedAtFirstCall) {
            co_await platform::yieldToEventLoop();
            last = co_await platform::coreWork(cancellation, ingest);
            cancellation.check();
        }
        co_await refreshHistoryPage();
        reloadConsole(true, false, false);
    } catch (...) {
        // A cancelled rebuild shows no message, but the flag below is lowered in that case as
        // well.
        if (!cancellation.isCancelled())
            assign(m_errorMessage, QStringLiteral("Cannot rebuild index: ") + platform::errorDescription(std::current_exception()),
                   &OrvaneAppModel::errorMessageChanged);
    }
    assign(m_rebuildingIndex, false, &OrvaneAppModel::rebuildingIndexChanged);
}

std::optional<QString> OrvaneAppModel::coverageDescription(const std::optional<ConsoleCoverage> &coverage)
{
    if (!coverage) return std::nullopt;
    QStringList lines;
    if (coverage->metadataIssue) lines.push_back(*coverage->metadataIssue);
    if (coverage->sourceIssue) lines.push_back(*coverage->sourceIssue);
    if (coverage->sourceMissing) lines.push_back(QStringLiteral("The authoritative event file is unavailable."));
    // The unfinished last record explains the gap, so it takes the place of the progress line.
    // With 990 of 1000 bytes indexed, the user reads that the record is incomplete if this flag is
    // set, and "Indexing output: 990 of 1000 bytes." if not.
    if (coverage->awaitingFinalNewline)
        lines.push_back(QStringLiteral("A final event record is incomplete; it has not been indexed yet."));
    else if (coverage->indexedBytes < coverage->observedBytes)
        lines.push_back(QStringLiteral("Indexing output: ") + QString::number(coverage->indexedBytes) + QStringLiteral(" of ") +
                        QString::number(coverage->observedBytes) + QStringLiteral(" bytes."));
    // No value means nothing to report, which lets callers assign the result straight to the
    // console issue and so clear it.
    if (lines.isEmpty()) return std::nullopt;
    return lines.join(QLatin1Char('\n'));
}

} // namespace orvane
