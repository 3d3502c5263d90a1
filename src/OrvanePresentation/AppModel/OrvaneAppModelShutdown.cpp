// The application model's end at quit.
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/AppModel/RunCompletion.h"

#include "Platform/FutureAwait.h"

#include <QtCore/QPromise>
#include <QtCore/QTimer>

namespace orvane {

void finishOnce(QPromise<void> &done)
{
    // Both the run's end and the deadline timer call this on the same promise, so whichever comes
    // second must find it finished and do nothing.
    if (!done.future().isFinished()) done.finish();
}

// Both pointers are taken by value, so the coroutine keeps the run and the promise alive while it
// is suspended, even after its caller has moved on.
QCoro::Task<> finishWhenRunEnds(std::shared_ptr<AppRunSession> run, std::shared_ptr<QPromise<void>> done)
{
    co_await run->waitUntilFinished();
    finishOnce(*done);
}

platform::ModelTask<> OrvaneAppModel::finishOwnedTasks()
{
    beginShutdown();
    m_projectGate.advance();
    m_deviceGate.advance();
    if (m_consoleTask) m_consoleTask->cancellation.cancel();
    assignIfChanged(m_loadingConsole, false, &OrvaneAppModel::loadingConsoleChanged);
    m_consoleGate.advance();
    m_debuggerGate.advance();
    m_historyGate.advance();

    // The copy keeps each session alive and the list unchanged while this coroutine is suspended.
    std::vector<std::shared_ptr<AppRunSession>> runs;
    for (const auto &run : std::as_const(m_runs)) runs.push_back(run);
    // Every run is asked to stop before the first wait, so they wind down side by side within the
    // one deadline.
    for (const auto &run : runs) run->stop();
    co_await awaitRunsAtQuit(runs);
    // Set before the signal, so a slot that runs at once already sees the new value.
    m_runsAwaitedAtQuit = true;
    Q_EMIT unfinishedRunsChanged();

    co_await awaitOwnedTasks();
    co_await refreshConsoleState();
}

platform::ModelTask<> OrvaneAppModel::awaitRunsAtQuit(std::vector<std::shared_ptr<AppRunSession>> runs)
{
    // One deadline for all of them, counted from the stop requests.
    const auto deadline = std::chrono::steady_clock::now() + m_timing.quitRunDeadline;
    for (const auto &run : runs) {
        // With a 5 s deadline, a first run that takes 3 s leaves 2 s for the second; at zero or
        // below, the wait is skipped.
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() > 0 && !isFinished(run->state())) {
            auto done = std::make_shared<QPromise<void>>();
            done->start();
            finishWhenRunEnds(run, done);
            QTimer::singleShot(remaining, this, [done] { finishOnce(*done); });
            co_await platform::awaitFuture(done->future());
        }
        // The promise finishes on either path, so only the run's state tells an end from a
        // timeout.
        if (!isFinished(run->state())) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_timing.quitRunDeadline).count();
            m_runLog.warning(QStringLiteral("Run %1 did not finish within %2 s of quit.").arg(run->id().left(8), QString::number(seconds)));
        }
    }
}

} // namespace orvane
