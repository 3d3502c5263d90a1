// The debugger inspector: the selected run's live stop, asked of its debugger a page at a time, or the
// stop snapshots it saved. Every operation supersedes the one under way through the debugger gate.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include "OrvaneHarnessCore/Console/SessionArtifacts.h"
#include "Platform/CoreWork.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"

#include <QtCore/QTextBoundaryFinder>

#include <algorithm>

namespace orvane {

using platform::Cancellation;

namespace {

const QString pathSeparator = QStringLiteral(" \u203A ");
const QString liveOnlyIssue = QStringLiteral("Current threads are available only while this app is paused in a live Orvane session.");

// The first `length` user-perceived characters, and the notice when there were more.
QString responsePreview(const QString &response, qsizetype length)
{
    if (response.size() <= length) return response; // never more characters than code units
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, response);
    qsizetype counted = 0;
    while (counted < length && characters.toNextBoundary() >= 0) ++counted;
    // The position is the code unit just after the last counted character. For "abcde" and a
    // length of 3 it is 3, which gives "abc" and the notice. If the characters run out before the
    // length is reached, or the cut would fall at the end, the response is returned whole.
    const qsizetype end = characters.position();
    if (counted < length || end >= response.size()) return response;
    return response.left(end) + QStringLiteral("\n[Response preview shortened; full output is in the console.]");
}

} // namespace

// The common protocol.

std::int64_t OrvaneAppModel::supersedeDebuggerTask()
{
    // Cancelling asks the running task to stop, and the new revision makes its result stale even
    // if it finishes anyway. The caller passes the returned revision to the task it launches, and
    // that task compares it before touching the model.
    if (m_debuggerTask) m_debuggerTask->cancellation.cancel();
    return m_debuggerGate.advance();
}

// The handle is kept so that the next operation can cancel this one. An empty value, from a launch
// that gave no task, replaces the old handle too.
void OrvaneAppModel::keepDebuggerTask(const std::optional<platform::OwnedTasks::Handle> &task)
{
    m_debuggerTask = task;
}

// The token covers a task cancelled without a successor; the revision covers one that a newer
// operation has overtaken.
bool OrvaneAppModel::debuggerResultCurrent(const Cancellation &cancellation, std::int64_t revision) const
{
    return !cancellation.isCancelled() && m_debuggerGate.holds(revision);
}

// A stale failure must leave the fields alone, since the busy flag and the issue now belong to the
// newer operation.
void OrvaneAppModel::failDebuggerOperation(const std::exception_ptr &error, const Cancellation &cancellation, std::int64_t revision)
{
    if (!debuggerResultCurrent(cancellation, revision)) return;
    assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    assign(m_debuggerIssue, platform::errorDescription(error), &OrvaneAppModel::debuggerIssueChanged);
}

// Reset and refresh.

void OrvaneAppModel::updateDebuggerPlaceholder()
{
    // Superseding comes first, so an answer still on its way cannot refill the fields cleared
    // below.
    supersedeDebuggerTask();
    assignIfChanged(m_debuggerThreads, QList<InspectorThread>(), &OrvaneAppModel::debuggerThreadsChanged);
    assignIfChanged(m_debuggerFrames, QList<InspectorFrame>(), &OrvaneAppModel::debuggerFramesChanged);
    assignIfChanged(m_debuggerScopes, QList<InspectorScope>(), &OrvaneAppModel::debuggerScopesChanged);
    assignIfChanged(m_debuggerVariables, QList<InspectorVariable>(), &OrvaneAppModel::debuggerVariablesChanged);
    assignIfChanged(m_selectedThreadID, std::nullopt, &OrvaneAppModel::selectedThreadIDChanged);
    assignIfChanged(m_selectedFrameID, std::nullopt, &OrvaneAppModel::selectedFrameIDChanged);
    assignIfChanged(m_selectedScopeID, std::nullopt, &OrvaneAppModel::selectedScopeIDChanged);
    m_savedSnapshot.reset();
    assignIfChanged(m_savedStops, QList<SavedStopChoice>(), &OrvaneAppModel::savedStopsChanged);
    assignIfChanged(m_selectedStopURL, std::nullopt, &OrvaneAppModel::selectedStopURLChanged);
    m_variableReferences.clear();
    assignIfChanged(m_variablePath, QString(), &OrvaneAppModel::variablePathChanged);
    assignIfChanged(m_frameStart, 0, &OrvaneAppModel::frameStartChanged);
    assignIfChanged(m_variableStart, 0, &OrvaneAppModel::variableStartChanged);
    assignIfChanged(m_commandResponse, QString(), &OrvaneAppModel::commandResponseChanged);
    assignIfChanged(m_debuggerIssue, std::nullopt, &OrvaneAppModel::debuggerIssueChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    const bool live = m_selectedSessionID && isRunLive(*m_selectedSessionID);
    assignIfChanged(m_debuggerTitle, live ? QStringLiteral("Pause the app to inspect its state") : QStringLiteral("Saved stop snapshots"),
                    &OrvaneAppModel::debuggerTitleChanged);
}

// Chooses between the two sources of the inspector: a paused run is asked for its threads, and any
// other selected run has its saved stops listed. The operation under way is superseded even when
// no session is selected.
void OrvaneAppModel::refreshDebugger()
{
    const std::int64_t revision = supersedeDebuggerTask();
    if (!m_selectedSessionID) return;
    const QString runID = *m_selectedSessionID;
    assign(m_debuggerIssue, std::nullopt, &OrvaneAppModel::debuggerIssueChanged);
    std::optional<platform::OwnedTasks::Handle> task;
    const std::shared_ptr<AppRunSession> session = selectedRun();
    if (selectedRunIsPaused() && session) {
        const std::optional<DebugStop> stop = runStop(runID);
        assign(m_debuggerTitle, QStringLiteral("Live \u2022 ") + (stop ? stop->description : QStringLiteral("Paused")),
               &OrvaneAppModel::debuggerTitleChanged);
        task = launchOwnedTask(true, [this, session, revision](Cancellation cancellation) {
            return loadLiveThreads(session, revision, cancellation);
        });
    } else {
        task = launchOwnedTask(true, [this, runID, revision](Cancellation cancellation) { return listSavedStopsBody(runID, revision, cancellation); });
    }
    keepDebuggerTask(task);
    // Busy follows whether a task was launched. Without one nothing would come back to lower the
    // flag.
    assign(m_debuggerBusy, task.has_value(), &OrvaneAppModel::debuggerBusyChanged);
}

// The path shared by the debugger requests: an optional wait, the request, then the check that its
// answer is still wanted. An empty result means that the request failed and was reported if
// current, or that it was overtaken; in both cases the caller just returns. The request is held by
// value in this coroutine, so what it captured lives until the answer arrives.
template <typename T, typename Request>
platform::ModelTask<std::optional<T>> OrvaneAppModel::debuggerAnswer(Request request, bool wait, std::int64_t revision, Cancellation cancellation)
{
    std::optional<T> answer;
    std::exception_ptr failure;
    try {
        // Gives quick moves through a list time to overtake each other. Stepping over three frames
        // within the wait cancels the first two tasks while they sleep, which spares the debugger
        // requests for frames the user merely passed.
        if (wait) co_await platform::sleepFor(m_timing.debuggerSelectionWait, cancellation);
        answer = co_await request();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        failDebuggerOperation(failure, cancellation, revision);
        co_return std::nullopt;
    }
    // Checked again after the wait, because a newer operation may have started while the debugger
    // was answering.
    if (!debuggerResultCurrent(cancellation, revision)) co_return std::nullopt;
    co_return answer;
}

platform::ModelTask<> OrvaneAppModel::loadLiveThreads(std::shared_ptr<AppRunSession> session, std::int64_t revision, Cancellation cancellation)
{
    auto request = [session] { return session->threads(); };
    const auto threads = co_await debuggerAnswer<QList<DebugThread>>(std::move(request), false, revision, cancellation);
    // The app may have resumed during the request; threads of a stop that is over are not shown.
    if (!threads || !selectedRunIsPaused()) co_return;
    QList<InspectorThread> rows;
    rows.reserve(threads->size());
    for (const DebugThread &thread : *threads) rows.push_back(InspectorThread::live(thread));
    assignIfChanged(m_debuggerThreads, rows, &OrvaneAppModel::debuggerThreadsChanged);
    // Lowered before selectThread() is called, since that call may launch the frame request and
    // raise the flag again for it.
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    // The thread named by the stop comes first, then the first row, then none.
    std::optional<std::int64_t> thread;
    if (const std::optional<DebugStop> stop = runStop(*m_selectedSessionID); stop && stop->threadID) thread = stop->threadID;
    else if (!rows.isEmpty()) thread = rows.first().id;
    // This begins a chain: a thread selects its first frame, a frame one of its scopes, and a
    // scope loads its variables. The call supersedes this operation and takes a new revision, so
    // nothing that depends on the old one may follow it.
    selectThread(thread);
}

// Threads and frames.

void OrvaneAppModel::selectThread(const std::optional<std::int64_t> &threadID)
{
    // Everything that hangs on the thread is cleared before the new frames are asked for, so
    // frames or variables of the previous thread do not stand under the new one.
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_selectedThreadID, threadID, &OrvaneAppModel::selectedThreadIDChanged);
    assign(m_frameStart, 0, &OrvaneAppModel::frameStartChanged);
    assign(m_selectedFrameID, std::nullopt, &OrvaneAppModel::selectedFrameIDChanged);
    assign(m_debuggerFrames, QList<InspectorFrame>(), &OrvaneAppModel::debuggerFramesChanged);
    assign(m_debuggerScopes, QList<InspectorScope>(), &OrvaneAppModel::debuggerScopesChanged);
    assign(m_debuggerVariables, QList<InspectorVariable>(), &OrvaneAppModel::debuggerVariablesChanged);
    m_variableReferences.clear();
    assign(m_variablePath, QString(), &OrvaneAppModel::variablePathChanged);
    // The task that raised the busy flag has just been superseded and will not lower it, so a
    // selection of nothing does that here.
    if (!threadID) {
        assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
        return;
    }
    if (selectedRunIsPaused()) {
        const std::shared_ptr<AppRunSession> session = selectedRun();
        if (!session) return;
        const std::int64_t thread = *threadID;
        // A selection asks for the debounced request from frame 0; pageFrames() uses the same
        // loader without the wait, as a page turn is a single deliberate step.
        const auto task = launchOwnedTask(true, [this, session, thread, revision](Cancellation cancellation) {
            return loadLiveFrames(session, thread, 0, true, revision, cancellation);
        });
        keepDebuggerTask(task);
        assign(m_debuggerBusy, task.has_value(), &OrvaneAppModel::debuggerBusyChanged);
        return;
    }
    // From here on the data is a saved stop and needs no task. A thread the snapshot has no frames
    // for gives an empty list.
    const QList<InspectorFrame> frames = m_savedSnapshot ? m_savedSnapshot->frames.value(*threadID) : QList<InspectorFrame>();
    assign(m_debuggerFrames, frames, &OrvaneAppModel::debuggerFramesChanged);
    const auto row = std::find_if(m_debuggerThreads.cbegin(), m_debuggerThreads.cend(),
                                  [&](const InspectorThread &thread) { return thread.id == *threadID; });
    // A thread's own issue replaces the general text of the snapshot; a thread without one leaves
    // that text in place.
    if (row != m_debuggerThreads.cend() && row->issue) assign(m_debuggerIssue, row->issue, &OrvaneAppModel::debuggerIssueChanged);
    std::optional<std::int64_t> frame;
    // The frame captured at the stop is preferred to the top one. With frames 10, 11 and 12 and 12
    // captured, frame 12 is opened, which is where the snapshot's main scopes are.
    if (m_savedSnapshot && m_savedSnapshot->capturedThread == threadID && m_savedSnapshot->capturedFrame) frame = m_savedSnapshot->capturedFrame;
    else if (!frames.isEmpty()) frame = frames.first().id;
    selectFrame(frame);
}

void OrvaneAppModel::pageFrames(int delta)
{
    if (!selectedRunIsPaused() || !m_selectedThreadID) return;
    const std::shared_ptr<AppRunSession> session = selectedRun();
    if (!session) return;
    // The sum is made in 64 bits and held at 0, so paging back from the first page asks for that
    // page again instead of a negative start.
    const std::int64_t start = std::max<std::int64_t>(0, std::int64_t(m_frameStart) + debuggerPageSize * std::int64_t(delta));
    const std::int64_t thread = *m_selectedThreadID;
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_debuggerBusy, true, &OrvaneAppModel::debuggerBusyChanged);
    keepDebuggerTask(launchOwnedTask(true, [this, session, thread, start, revision](Cancellation cancellation) {
        return loadLiveFrames(session, thread, start, false, revision, cancellation);
    }));
}

platform::ModelTask<> OrvaneAppModel::loadLiveFrames(std::shared_ptr<AppRunSession> session, std::int64_t threadID, std::int64_t start, bool wait,
                                             std::int64_t revision, Cancellation cancellation)
{
    auto request = [session, threadID, start] { return session->stackTrace(threadID, start, debuggerPageSize); };
    const auto frames = co_await debuggerAnswer<QList<DebugFrame>>(std::move(request), wait, revision, cancellation);
    if (!frames || !selectedRunIsPaused()) co_return;
    QList<InspectorFrame> rows;
    rows.reserve(frames->size());
    for (const DebugFrame &frame : *frames) rows.push_back(InspectorFrame::live(frame));
    // The start moves together with the rows, not when the page is asked for. If the request
    // fails, the next pageFrames() still counts from the page on screen.
    assignIfChanged(m_frameStart, int(start), &OrvaneAppModel::frameStartChanged);
    assignIfChanged(m_debuggerFrames, rows, &OrvaneAppModel::debuggerFramesChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    // Each new page opens its first frame, and an empty page clears the frame selection and what
    // depends on it.
    selectFrame(rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().id));
}

void OrvaneAppModel::selectFrame(const std::optional<std::int64_t> &frameID)
{
    // The scopes and variables of the previous frame go before the new ones are known. The thread
    // and the list of frames stay as they are.
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_selectedFrameID, frameID, &OrvaneAppModel::selectedFrameIDChanged);
    assign(m_debuggerScopes, QList<InspectorScope>(), &OrvaneAppModel::debuggerScopesChanged);
    assign(m_debuggerVariables, QList<InspectorVariable>(), &OrvaneAppModel::debuggerVariablesChanged);
    assign(m_selectedScopeID, std::nullopt, &OrvaneAppModel::selectedScopeIDChanged);
    m_variableReferences.clear();
    assign(m_variablePath, QString(), &OrvaneAppModel::variablePathChanged);
    assign(m_variableStart, 0, &OrvaneAppModel::variableStartChanged);
    if (!frameID) {
        assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
        return;
    }
    if (selectedRunIsPaused()) {
        const std::shared_ptr<AppRunSession> session = selectedRun();
        // Without a session there is nobody to ask, and the cleared lists stay empty.
        if (!session) return;
        const std::int64_t frame = *frameID;
        const auto task = launchOwnedTask(true, [this, session, frame, revision](Cancellation cancellation) {
            return loadLiveScopes(session, frame, revision, cancellation);
        });
        keepDebuggerTask(task);
        assign(m_debuggerBusy, task.has_value(), &OrvaneAppModel::debuggerBusyChanged);
        return;
    }
    // Only the captured frame of a saved stop and the frames above it have scopes; a missing thread on
    // both sides matches.
    if (m_savedSnapshot && m_savedSnapshot->capturedFrame && m_savedSnapshot->capturedThread == m_selectedThreadID) {
        const QList<InspectorScope> *scopes = nullptr;
        // The captured frame keeps its scopes in a list of its own, and the frames above it are
        // looked up by ID. A frame found in neither leaves the pointer null and is shown without
        // scopes.
        if (*m_savedSnapshot->capturedFrame == *frameID) {
            scopes = &m_savedSnapshot->scopes;
        } else if (const auto upper = m_savedSnapshot->upperFrameScopes.constFind(*frameID); upper != m_savedSnapshot->upperFrameScopes.cend()) {
            scopes = &*upper;
        }
        if (scopes) {
            assign(m_debuggerScopes, *scopes, &OrvaneAppModel::debuggerScopesChanged);
            selectScope(scopes->isEmpty() ? std::nullopt : std::optional<std::int64_t>(scopes->first().id));
            return;
        }
    }
    // Reached for a saved frame without stored scopes. No task follows, so the superseded one's
    // busy flag is lowered here.
    assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
}

platform::ModelTask<> OrvaneAppModel::loadLiveScopes(std::shared_ptr<AppRunSession> session, std::int64_t frameID, std::int64_t revision,
                                             Cancellation cancellation)
{
    auto request = [session, frameID] { return session->scopes(frameID); };
    // Asks with the selection wait, so running quickly through the frames does not send a scope
    // request for each.
    const auto scopes = co_await debuggerAnswer<QList<DebugScope>>(std::move(request), true, revision, cancellation);
    if (!scopes || !selectedRunIsPaused()) co_return;
    QList<InspectorScope> rows;
    rows.reserve(scopes->size());
    for (const DebugScope &scope : *scopes) rows.push_back(InspectorScope::live(scope));
    assignIfChanged(m_debuggerScopes, rows, &OrvaneAppModel::debuggerScopesChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    // Picks the first scope not marked as expensive, so opening a frame does not start a costly
    // read by itself. With an expensive "Registers" before a cheap "Locals", "Locals" is opened;
    // if all are expensive, none is, and the user chooses.
    const auto cheap = std::find_if(rows.cbegin(), rows.cend(), [](const InspectorScope &scope) { return !scope.expensive; });
    selectScope(cheap == rows.cend() ? std::nullopt : std::optional<std::int64_t>(cheap->id));
}

// Scopes and variables.

void OrvaneAppModel::selectScope(const std::optional<std::int64_t> &scopeID)
{
    // Nothing is superseded at this point: a live scope leads to loadVariables(), which does that
    // itself, and saved rows are shown without a task.
    assign(m_selectedScopeID, scopeID, &OrvaneAppModel::selectedScopeIDChanged);
    assign(m_variableStart, 0, &OrvaneAppModel::variableStartChanged);
    // This list is the way down from the scope to the level on show, as pairs of reference and
    // name. It starts over with each scope, and its last entry is the level whose rows are
    // displayed.
    m_variableReferences.clear();
    if (!scopeID) {
        assign(m_debuggerVariables, QList<InspectorVariable>(), &OrvaneAppModel::debuggerVariablesChanged);
        assign(m_variablePath, QString(), &OrvaneAppModel::variablePathChanged);
        assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
        return;
    }
    const auto row = std::find_if(m_debuggerScopes.cbegin(), m_debuggerScopes.cend(),
                                  [&](const InspectorScope &scope) { return scope.id == *scopeID; });
    // The fallback name is used when the ID is not among the listed scopes, so the path still has
    // a first part.
    const QString name = row != m_debuggerScopes.cend() ? row->name : QStringLiteral("Scope");
    if (selectedRunIsPaused()) {
        // The shown page stays until the new one arrives.
        m_variableReferences = {{*scopeID, name}};
        // Loads from the single entry just set, so the scope's ID serves as the reference for its
        // variables.
        loadVariables(0);
        return;
    }
    m_variableReferences = {{*scopeID, name}};
    showSavedVariables();
}

// Asks for one page of the level at the end of m_variableReferences. Callers change that list
// first and then call this, whether they go down, go up or turn a page.
void OrvaneAppModel::loadVariables(std::int64_t start)
{
    if (!selectedRunIsPaused() || m_variableReferences.isEmpty()) return;
    const std::shared_ptr<AppRunSession> session = selectedRun();
    if (!session) return;
    const std::int64_t reference = m_variableReferences.last().first;
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_debuggerBusy, true, &OrvaneAppModel::debuggerBusyChanged);
    QStringList names;
    for (const auto &pair : std::as_const(m_variableReferences)) names.push_back(pair.second);
    assign(m_variablePath, names.join(pathSeparator), &OrvaneAppModel::variablePathChanged);
    keepDebuggerTask(launchOwnedTask(true, [this, session, reference, start, revision](Cancellation cancellation) {
        return loadLiveVariables(session, reference, start, revision, cancellation);
    }));
}

platform::ModelTask<> OrvaneAppModel::loadLiveVariables(std::shared_ptr<AppRunSession> session, std::int64_t reference, std::int64_t start,
                                                std::int64_t revision, Cancellation cancellation)
{
    auto request = [session, reference, start] { return session->variables(reference, start, debuggerPageSize); };
    const auto variables = co_await debuggerAnswer<QList<DebugVariable>>(std::move(request), false, revision, cancellation);
    if (!variables || !selectedRunIsPaused()) co_return;
    QList<InspectorVariable> rows;
    rows.reserve(variables->size());
    // Each row gets its place in the whole level, not in the page: the second row of a page that
    // starts at 100 gets 101.
    for (qsizetype i = 0; i < variables->size(); ++i) rows.push_back(InspectorVariable::live(variables->at(i), reference, start + i));
    // Published with its rows, so that pageVariables() counts from the page on screen even after a
    // request that failed.
    assignIfChanged(m_variableStart, int(start), &OrvaneAppModel::variableStartChanged);
    assignIfChanged(m_debuggerVariables, rows, &OrvaneAppModel::debuggerVariablesChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
}

// A reference of 0 or less means that there is nothing below the variable. A paused app can be
// asked for the rest, while a saved stop can open only the groups whose registers it holds.
bool OrvaneAppModel::canExpandVariable(const InspectorVariable &variable) const
{
    if (variable.childReference <= 0) return false;
    if (selectedRunIsPaused()) return true;
    return m_savedSnapshot && m_savedSnapshot->groupRegisters.contains(variable.childReference);
}

// Tells whether the selected frame of a saved stop is one whose scopes were left out, and if so
// how many such frames there are. It has no value for a paused run, for another thread than the
// captured one, or for a frame outside the gap.
std::optional<qsizetype> OrvaneAppModel::selectedFrameNotKept() const
{
    if (selectedRunIsPaused() || !m_savedSnapshot || !m_selectedFrameID || !m_savedSnapshot->capturedFrame) return std::nullopt;
    const SavedStop &stop = *m_savedSnapshot;
    if (stop.upperFramesNotKept <= 0 || stop.capturedThread != m_selectedThreadID || !m_selectedThreadID) return std::nullopt;
    const QList<InspectorFrame> frames = stop.frames.value(*m_selectedThreadID);
    // Gives -1 for a frame that the thread's list does not hold, which the range check below turns
    // into no value.
    const auto indexOf = [&](std::int64_t id) {
        const auto found = std::find_if(frames.cbegin(), frames.cend(), [&](const InspectorFrame &frame) { return frame.id == id; });
        return found == frames.cend() ? qsizetype(-1) : qsizetype(found - frames.cbegin());
    };
    // Index 0 is the top of the stack, so frames above the captured one have smaller indexes. With
    // the captured frame at 5 and 2 frames left out, a selection at 3 or 4 returns 2, while 2 and
    // 5 return no value.
    const qsizetype captured = indexOf(*stop.capturedFrame), selected = indexOf(*m_selectedFrameID);
    // The frames left out are those right above the captured one.
    if (captured < 0 || selected < 0 || selected >= captured || selected < captured - stop.upperFramesNotKept) return std::nullopt;
    return stop.upperFramesNotKept;
}

// The rows a saved stop holds at the level `m_variableReferences` names: a scope's variables, or the
// registers of one of its groups.
void OrvaneAppModel::showSavedVariables()
{
    QList<InspectorVariable> rows;
    if (m_savedSnapshot && !m_variableReferences.isEmpty()) {
        const std::int64_t reference = m_variableReferences.last().first;
        // One entry means that the scope itself is on show, and more mean that a register group
        // was opened. A reference the snapshot does not hold gives no rows.
        rows = m_variableReferences.size() == 1 ? m_savedSnapshot->variables.value(reference) : m_savedSnapshot->groupRegisters.value(reference);
    }
    QStringList names;
    for (const auto &pair : std::as_const(m_variableReferences)) names.push_back(pair.second);
    assign(m_debuggerVariables, rows, &OrvaneAppModel::debuggerVariablesChanged);
    assign(m_variablePath, names.join(pathSeparator), &OrvaneAppModel::variablePathChanged);
    assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
}

void OrvaneAppModel::expandVariable(const QString &variableID)
{
    const bool live = selectedRunIsPaused();
    // Checked before the path is changed. loadVariables() would return without loading, and the
    // path would then be one level deeper than the rows.
    if (live && !selectedRun()) return;
    const auto row = std::find_if(m_debuggerVariables.cbegin(), m_debuggerVariables.cend(),
                                  [&](const InspectorVariable &variable) { return variable.id == variableID; });
    // The row must be on the page on show, so an ID from an earlier page does nothing.
    if (row == m_debuggerVariables.cend() || !canExpandVariable(*row)) return;
    // The reference and name are copied into the path before the rows are replaced, since `row`
    // points into that list.
    m_variableReferences.push_back({row->childReference, row->name});
    if (live) loadVariables(0);
    else showSavedVariables();
}

void OrvaneAppModel::showParentVariables()
{
    const bool live = selectedRunIsPaused();
    if ((live && !selectedRun()) || m_variableReferences.size() < 2) return; // the scope level stays
    if (!live && !m_savedSnapshot) return;
    // The parent level opens again at its first page, not at the page the user went down from.
    m_variableReferences.removeLast();
    if (live) loadVariables(0);
    else showSavedVariables();
}

// Only a paused run is paged; the rows of a saved stop are shown all at once. The start is held at
// 0, as in pageFrames().
void OrvaneAppModel::pageVariables(int delta)
{
    if (!selectedRunIsPaused() || !selectedRun()) return;
    loadVariables(std::max<std::int64_t>(0, std::int64_t(m_variableStart) + debuggerPageSize * std::int64_t(delta)));
}

// Commands.

void OrvaneAppModel::sendDebuggerCommand(const QString &command)
{
    // Unlike a selection, a command does not overtake what is under way. It is refused while the
    // inspector is busy, so a second command cannot cancel the first before its response arrives.
    // Blank text is ignored.
    if (!selectedRunIsPaused() || m_debuggerBusy || command.trimmed().isEmpty()) return;
    const std::shared_ptr<AppRunSession> session = selectedRun();
    if (!session) return;
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_debuggerBusy, true, &OrvaneAppModel::debuggerBusyChanged);
    // The frame is fixed when the command is sent, so a later selection does not change where it
    // is evaluated. With no frame selected the session gets an empty value.
    const std::optional<std::int64_t> frame = m_selectedFrameID;
    keepDebuggerTask(launchOwnedTask(true, [this, session, command, frame, revision](Cancellation cancellation) {
        return evaluateCommand(session, command, frame, revision, cancellation);
    }));
}

platform::ModelTask<> OrvaneAppModel::evaluateCommand(std::shared_ptr<AppRunSession> session, QString command, std::optional<std::int64_t> frameID,
                                              std::int64_t revision, Cancellation cancellation)
{
    auto request = [session, command, frameID] { return session->evaluate(command, frameID); };
    const auto response = co_await debuggerAnswer<QString>(std::move(request), false, revision, cancellation);
    if (!response) co_return;
    // The inspector keeps a shortened response, cut between characters by responsePreview().
    assign(m_commandResponse, responsePreview(*response, commandPreviewLength), &OrvaneAppModel::commandResponseChanged);
    assign(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    // The console shows the command and its full response, as the session recorded them.
    reloadConsole(false, false, false);
}

// Saved stops.

platform::ModelTask<> OrvaneAppModel::listSavedStopsBody(QString runID, std::int64_t revision, Cancellation cancellation)
{
    // Let finish when superseded: a listing is short, and the gate drops its result.
    auto request = [storageRoot = m_storageRoot, runID] {
        // The folder is worked out from copies of the storage root and run ID, and the listing
        // itself runs as core work, off the model's thread.
        const QUrl folder = SessionArtifacts(storageRoot, runID).stopsURL();
        auto list = [folder] { return listSavedStops(folder); };
        return platform::coreWork(Cancellation(), list);
    };
    const auto choices = co_await debuggerAnswer<QList<SavedStopChoice>>(std::move(request), false, revision, cancellation);
    // A listing belongs to one run. If another session has been selected since, its rows are not
    // shown under that session.
    if (!choices || m_selectedSessionID != runID) co_return;
    assignIfChanged(m_savedStops, *choices, &OrvaneAppModel::savedStopsChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    if (!choices->isEmpty()) {
        // Opens the last entry of the listing. The call starts an operation of its own, so this
        // one returns at once and leaves the title and issue to it.
        selectSavedStop(choices->last().url);
        co_return;
    }
    // With no stops to open, the title says so and the issue explains when threads can be seen.
    assignIfChanged(m_debuggerTitle, QStringLiteral("No saved stop snapshot"), &OrvaneAppModel::debuggerTitleChanged);
    assignIfChanged(m_debuggerIssue, liveOnlyIssue, &OrvaneAppModel::debuggerIssueChanged);
}

void OrvaneAppModel::selectSavedStop(const std::optional<QUrl> &url)
{
    if (selectedRunIsPaused() || !url) return;
    // The URL must be one that the listing offered; anything else, such as a choice left over from
    // another run, is ignored before the current operation is disturbed.
    if (std::none_of(m_savedStops.cbegin(), m_savedStops.cend(), [&](const SavedStopChoice &choice) { return choice.url == *url; })) return;
    const std::int64_t revision = supersedeDebuggerTask();
    assign(m_selectedStopURL, url, &OrvaneAppModel::selectedStopURLChanged);
    const QUrl file = *url;
    const auto task = launchOwnedTask(true, [this, file, revision](Cancellation cancellation) { return loadSavedStopBody(file, revision, cancellation); });
    keepDebuggerTask(task);
    assign(m_debuggerBusy, task.has_value(), &OrvaneAppModel::debuggerBusyChanged);
}

platform::ModelTask<> OrvaneAppModel::loadSavedStopBody(QUrl url, std::int64_t revision, Cancellation cancellation)
{
    // The load runs with a token of its own, so superseding does not interrupt the read. Its
    // result is dropped by the check in debuggerAnswer().
    auto request = [url] {
        auto load = [url] { return SavedStop::load(url); };
        return platform::coreWork(Cancellation(), load);
    };
    const auto loaded = co_await debuggerAnswer<SavedStop>(std::move(request), false, revision, cancellation);
    // If the run has paused live while the file was read, the inspector belongs to the live stop
    // and the snapshot is not shown.
    if (!loaded || selectedRunIsPaused()) co_return;
    const SavedStop &stop = *loaded;
    // Stored before selectThread() is called below, because that call and the frame, scope and
    // variable steps after it read their rows from this member.
    m_savedSnapshot = stop;
    assignIfChanged(m_debuggerTitle, QStringLiteral("Captured at ") + stop.capturedAt + QStringLiteral(" \u2022 ") + stop.description,
                    &OrvaneAppModel::debuggerTitleChanged);
    // Set before the thread is selected, so that an issue of the thread itself can replace this
    // text. Several issues are shown one to a line.
    assignIfChanged(m_debuggerIssue, stop.issues.isEmpty() ? std::nullopt : std::optional<QString>(stop.issues.join(QLatin1Char('\n'))),
                    &OrvaneAppModel::debuggerIssueChanged);
    assignIfChanged(m_debuggerThreads, stop.threads, &OrvaneAppModel::debuggerThreadsChanged);
    assignIfChanged(m_debuggerBusy, false, &OrvaneAppModel::debuggerBusyChanged);
    std::optional<std::int64_t> thread = stop.capturedThread;
    // A snapshot that names no captured thread opens its first one; without threads the selection
    // is cleared.
    if (!thread && !stop.threads.isEmpty()) thread = stop.threads.first().id;
    selectThread(thread);
}

} // namespace orvane
