// Run updates and the run controls: the reader of each run's updates, how an update reaches the window,
// and stop, pause and continue of the active run.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/AppModel/RunCompletion.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/RunLogSite.h"
#include "Platform/FutureAwait.h"
#include "Platform/UserError.h"

#include <QtCore/QPromise>

namespace orvane {

namespace {

// Resumes when the run has finished, or at once when the task is cancelled: quitting never waits here
// for a run that does not end.
QCoro::Task<> waitUntilFinishedOrCancelled(std::shared_ptr<AppRunSession> session, platform::Cancellation cancellation)
{
    // The promise is shared because both the cancel handler and the end of the run can finish it,
    // and whichever comes second must still find it alive.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const auto handler = cancellation.onCancel([done] { finishOnce(*done); });
    finishWhenRunEnds(session, done);
    co_await platform::awaitFuture(done->future());
    // The handler holds the promise, so it is taken off once the wait is over instead of staying
    // with the cancellation.
    cancellation.removeHandler(handler);
}

} // namespace

// Runs for as long as the session's stream delivers updates and hands them to apply one after
// another, in stream order. When the stream ends by itself, settleFinishedRow closes the row; a
// cancelled reader returns without doing so.
platform::ModelTask<> OrvaneAppModel::readUpdates(std::shared_ptr<AppRunSession> session, RunSessionUpdateStream updates,
                                          platform::Cancellation cancellation)
{
    // Limits bringing forward to once per reader. A run that goes running, paused, running is not
    // raised again on continue; if no process was known at the first running update, a later one
    // tries again.
    bool broughtForward = false;
    for (;;) {
        std::optional<RunSessionUpdate> update;
        try {
            update = co_await updates.next(cancellation);
        } catch (...) {
            // An error thrown because the reader was cancelled is a normal end; any other goes on
            // to whoever owns the task.
            if (cancellation.isCancelled()) co_return;
            throw;
        }
        if (!update) break;
        // Cancellation can also arrive together with an update, which is then dropped instead of
        // being shown.
        if (cancellation.isCancelled()) co_return;
        apply(*update);
        if (!broughtForward && update->state == AppRunState::running) {
            // Only an application launched on this machine has a process to bring forward.
            if (const std::optional<std::int32_t> processID = session->macProcessID()) {
                broughtForward = true;
                if (!quitting()) {
                    launchOwnedTask(true, [bringForward = m_services.bringForward, pid = *processID](platform::Cancellation c) {
                        return platform::awaitingTask(bringForward(pid, c));
                    });
                }
            }
        }
    }
    settleFinishedRow(*session);
}

// Makes up the missing last update and sends it through apply, so the log, the active run and the
// debugger follow as they would for a streamed one. With a row at running and a session at exited,
// apply receives an exited update without stop or message.
void OrvaneAppModel::settleFinishedRow(const AppRunSession &session)
{
    // A stream may end without reporting the end, as for a session finished without ever running; the
    // row then takes the session's own state so the run does not stay live forever.
    const QString id = session.id();
    const auto row = m_runStatuses.constFind(id);
    // A row that is gone needs no settling, and one that already ended keeps the message it ended
    // with.
    if (row == m_runStatuses.cend() || isFinished(row->state)) return;
    const AppRunState state = session.state();
    if (state == row->state) return;
    RunSessionUpdate update;
    update.state = state;
    update.sessionID = id;
    update.directory = session.directory();
    // apply overwrites stop and message with those of the update. For a run that goes on, they are
    // therefore carried over from the row; for an ended one they are left empty, so an old stop
    // does not outlive the run.
    if (!isFinished(state)) {
        update.stop = row->stop;
        update.message = row->message;
    }
    apply(update);
}

// Takes one update through the whole model: log line, registry row, the active run's fields, the
// debugger and at last a console refresh. The active run and the selected session are separate
// identifiers, so an update may concern both, one or neither. Updates for a run without a row are
// ignored.
void OrvaneAppModel::apply(const RunSessionUpdate &update)
{
    if (quitting()) return;
    const auto found = m_runStatuses.constFind(update.sessionID);
    if (found == m_runStatuses.cend()) return;
    // A copy, not a reference into the hash: the insert below would make the iterator unreliable,
    // and the old state and label are still needed.
    const AppRunStatus current = *found;

    // One log line per change of state; an update that changes just the message or the stop is not
    // logged. The stop description is cut to 200 characters to keep the line short.
    if (update.state != current.state) {
        QString line = QStringLiteral("Run ") + runlog::shortID(update.sessionID) + QStringLiteral(" (") + current.label + QStringLiteral(") is now ")
            + toString(update.state);
        if (update.stop) line += QStringLiteral("; stop: ") + platform::leadingCharacters(update.stop->description, 200);
        line += QLatin1Char('.');
        if (update.state == AppRunState::failed) {
            m_runLog.warning(line, runlog::site("apply(_:)"));
        } else {
            m_runLog.info(line, runlog::site("apply(_:)"));
        }
    }

    AppRunStatus status = current;
    status.state = update.state;
    status.message = update.message;
    status.stop = update.stop;
    // Listeners of the run list hear of an update just when the row really differs.
    if (status != current) {
        m_runStatuses.insert(update.sessionID, status);
        Q_EMIT runStatusesChanged();
    }

    // The window's run fields belong to the active run alone, so updates of other runs stop at
    // their rows.
    if (m_activeSessionID == update.sessionID) {
        assignIfChanged(m_activeState, update.state, &OrvaneAppModel::activeStateChanged);
        assignIfChanged(m_runMessage, update.message, &OrvaneAppModel::runMessageChanged);
        assignIfChanged(m_runStop, update.stop, &OrvaneAppModel::runStopChanged);
        assignIfChanged(m_controlPending, m_pendingRunControls.contains(update.sessionID), &OrvaneAppModel::controlPendingChanged);
    }

    const bool selected = m_selectedSessionID == update.sessionID;
    // A paused run has live state to read, so the debugger is refreshed each time such an update
    // arrives for the selected session; in other states the placeholder is updated.
    if (selected && update.state == AppRunState::paused) {
        refreshDebugger();
    } else {
        if (selected) updateDebuggerPlaceholder();
        // A run that has ended shows what it saved at once, not at the next refresh.
        if (selected && isFinished(update.state)) refreshDebugger();
        // A failure is recorded for its own project even when another run or project is shown;
        // recordRunError decides whether it appears now.
        if (update.state == AppRunState::failed && update.message)
            recordRunError(status.label + QStringLiteral(": ") + *update.message, status.containerID);
    }

    // The update is captured by value because the task may go on after the caller's reference is
    // gone.
    launchOwnedTask(true, [this, update](platform::Cancellation cancellation) { return refreshAfterUpdate(update, cancellation); });
}

platform::ModelTask<> OrvaneAppModel::refreshAfterUpdate(RunSessionUpdate update, platform::Cancellation)
{
    co_await refreshConsoleState();
    // The selection is compared after the wait, since another session may have been chosen while
    // the console state was being refreshed.
    if (m_selectedSessionID == update.sessionID) reloadConsole(false, false, false);
}

// Offers the stop to the host first; when the link takes it, no local session is touched.
// Otherwise it asks the active session to stop and leaves the state change to the updates that
// follow, so m_activeState is not set here.
void OrvaneAppModel::stopRun()
{
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::stopRun())) return;
    if (!m_activeRun && !m_mirrorsHostRun) return;
    if (isFinished(m_activeState) || quitting() || !isActive(m_activeState)) return;
    // A mirrored run passes the first check without a local session, and there is nothing here to
    // stop for it.
    if (!m_activeRun) return;
    // The task below keeps its own hold on the session, because m_activeRun may move to another
    // run before this one ends.
    const std::shared_ptr<AppRunSession> session = m_activeRun;
    m_runLog.info(QStringLiteral("Stop requested for run ") + runlog::shortID(session->id()) + QLatin1Char('.'), runlog::site("stopRun()"));
    session->stop();
    launchOwnedTask(true, [this, session](platform::Cancellation cancellation) { return awaitStoppedRun(session, cancellation); });
}

platform::ModelTask<> OrvaneAppModel::awaitStoppedRun(std::shared_ptr<AppRunSession> session, platform::Cancellation cancellation)
{
    co_await waitUntilFinishedOrCancelled(session, cancellation);
    // The wait also ends on cancellation, which does not mean that the run has stopped, so the
    // refresh is skipped.
    if (cancellation.isCancelled()) co_return;
    co_await refreshConsoleState();
}

void OrvaneAppModel::pauseOrContinue()
{
    if (m_remoteLinkBox && m_remoteLinkBox->intercept(RemoteWorkspaceAction::pauseOrContinue())) return;
    if (!canPauseOrContinue() || !m_activeRun) return;
    const std::shared_ptr<AppRunSession> session = m_activeRun;
    // The direction is fixed when the request is made and passed along. Updates that arrive before
    // the task runs cannot turn a pause into a continue.
    const bool pause = m_activeState == AppRunState::running;
    m_runLog.info((pause ? QStringLiteral("Pause") : QStringLiteral("Continue")) + QStringLiteral(" requested for run ")
                      + runlog::shortID(session->id()) + QLatin1Char('.'),
                  runlog::site("pauseOrContinue()"));
    // Pending controls are kept per run, so activateRun and apply can show the right flag when the
    // active run changes while a request is under way.
    m_pendingRunControls.insert(session->id());
    assign(m_controlPending, true, &OrvaneAppModel::controlPendingChanged);
    launchOwnedTask(true, [this, session, pause](platform::Cancellation cancellation) { return runControl(session, pause, cancellation); });
}

platform::ModelTask<> OrvaneAppModel::runControl(std::shared_ptr<AppRunSession> session, bool pause, platform::Cancellation cancellation)
{
    // The error is kept rather than handled in place, so that success, failure and cancellation
    // all reach finishRunControl. Without that call the run would stay marked as pending.
    std::exception_ptr failure;
    try {
        if (pause) {
            co_await session->pause();
        } else {
            co_await session->continueExecution();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A control cut short by quitting is no failure of the run.
    if (failure && !cancellation.isCancelled()) recordRunError(platform::errorDescription(failure), filePath(session->request().container.url));
    finishRunControl(session);
}

void OrvaneAppModel::finishRunControl(const std::shared_ptr<AppRunSession> &session)
{
    const QString id = session->id();
    m_pendingRunControls.remove(id);
    // If another run has become active meanwhile, the flag shows that run's request and must not
    // be cleared from here.
    if (m_activeSessionID == id) assign(m_controlPending, false, &OrvaneAppModel::controlPendingChanged);
}

} // namespace orvane
