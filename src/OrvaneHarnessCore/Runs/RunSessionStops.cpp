// Stop records while the application runs, and the clean-up when the run ends.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "OrvaneHarnessCore/Runs/SnapshotCollector.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonMember.h"
#include "Platform/UserError.h"

#include <QtCore/QFileInfo>

#include <thread>

namespace orvane {

using platform::HarnessError;
using platform::optionalMember;

namespace {

} // namespace

// Turns one stop event into a published pause and a snapshot file. The number is taken before
// anything is saved and names the file: with the sequence at 2, this stop becomes number 3 and
// goes to stops/stop-3.json.
void RunSession::recordStop(const nlohmann::json &event)
{
    m_stoppedThreadID = optionalMember<std::int64_t>(event, "threadId");
    const int number = ++m_snapshotSequence;
    // The classification reads the pause flag, so the flag may be cleared only afterwards. Left
    // set, it would also colour the classification of the next stop.
    const StopClassification classification = classifyStop(event, m_pauseRequested);
    m_pauseRequested = false;

    DebugStop stop;
    stop.reason = optionalMember<QString>(event, "reason").value_or(QStringLiteral("unknown"));
    // The description falls back to the event's text and then to the reason, which is itself
    // "unknown" when absent, so a stop is published with some wording even for an empty event.
    stop.description = optionalMember<QString>(event, "description").value_or(optionalMember<QString>(event, "text").value_or(stop.reason));
    stop.threadID = m_stoppedThreadID;
    stop.isFault = classification == StopClassification::fault;
    const QString path = QStringLiteral("stops/stop-%1.json").arg(number);
    stop.snapshotURL = fileLocation(filePath(m_directory) + QLatin1Char('/') + path);
    // Published twice on purpose: now with a progress message, while the collector still queries
    // the debugger, and again without it after collect() returns. An exception from collect()
    // skips the second one.
    publish(AppRunState::paused, stop, QStringLiteral("Saving stopped process state"));

    SnapshotCollector collector;
    collector.capabilities = m_capabilities;
    collector.cancellation = m_cancellation;
    collector.request = [this](const QString &command, const nlohmann::json &arguments, double timeout) {
        return adapterRequest(command, arguments, timeout);
    };
    collector.clock = [] { return systemUptime(); };
    collector.budget = m_dependencies.timings.snapshotBudget;
    collector.preferredSourceRoot = QFileInfo(filePath(m_request.target.projectURL)).path();
    collector.collect(event, classification, *m_session, path);
    publish(AppRunState::paused, stop);
}

// Gives the identity recorded at launch only while its process number still runs the launched
// executable. Without a started launch, an executable or a recorded identity there is nothing to
// verify, and cleanUp() then kills nothing.
std::optional<orvane_process_identity> RunSession::verifiedLocalProcessID() const
{
    if (!m_launchStarted || !m_remoteExecutable || !m_applicationIdentity) return std::nullopt;
    if (!m_dependencies.localProcesses.executableMatches(m_applicationIdentity->pid, filePath(*m_remoteExecutable))) return std::nullopt;
    return m_applicationIdentity;
}

// Polls every 50 ms until the application is gone (true) or the wait runs out (false). The
// deadline is tested after the process checks, so even a wait of zero looks once.
bool RunSession::waitForLocalExit(const orvane_process_identity &application) const
{
    if (!m_remoteExecutable) return true;
    const QString expected = standardizedResolvedPath(filePath(*m_remoteExecutable));
    const double deadline = systemUptime() + m_dependencies.timings.localExitWait;
    for (;;) {
        if (orvane_process_matches(application) == 0) return true; // gone, or its number names another process now
        const std::optional<QString> executable = m_dependencies.localProcesses.executable(application.pid);
        if (!executable) return true;
        if (standardizedResolvedPath(*executable) != expected) return true; // the number now names another program
        if (systemUptime() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Ends the run in a fixed order: application, debugger, terminals, console, then the wait for the
// exit. Leftovers are returned as texts, while a failed disconnect is only noted in the
// "debugger.cleanup" stream and does not stop the steps after it.
QStringList RunSession::cleanUp()
{
    QStringList problems;
    const bool mac = m_request.device.platform == QLatin1String("macOS");

    std::optional<orvane_process_identity> application;
    // Becomes non-zero only when a kill was tried and failed. It then decides whether the debugger
    // is asked to end the application, and it supplies the reason in the final problem text.
    int killFailure = 0;
    if (mac) {
        application = verifiedLocalProcessID();
        // Killed by the identity taken at launch, so a number reused since is never hit.
        if (application && m_dependencies.localProcesses.kill) killFailure = m_dependencies.localProcesses.kill(*application);
        if (killFailure != 0)
            m_session->appendStream(QStringLiteral("debugger.cleanup"), QStringLiteral("Cannot end the application (pid %1): %2; asking the debugger to end it\n")
                                                                           .arg(application->pid)
                                                                           .arg(platform::systemErrorText(killFailure))
                                                                           .toUtf8());
    }

    if (m_adapter) {
        try {
            // The debugger detaches from an application this session has ended, and ends one it could not.
            m_adapter->request(QStringLiteral("disconnect"), {{"terminateDebuggee", killFailure != 0}}, 10, true);
        } catch (...) {
            m_session->appendStream(QStringLiteral("debugger.cleanup"), platform::errorDescription(std::current_exception()).toUtf8() + "\n");
        }
        m_adapter->stop();
        m_adapter.reset();
    }

    for (const auto &terminal : m_terminals) terminal->finish();
    m_terminals.clear();

    if (m_console) {
        m_console->stop();
        // Asked before the reset below, which drops the console object. A missing exit status or a
        // reader still running counts as unfinished.
        if (!m_console->exitStatus() || m_console->runningReaders() != 0) problems.push_back(QStringLiteral("The owned console process did not finish"));
        m_console.reset();
    }

    // Other platforms have no local process to wait for, so they leave here with their own
    // problems added to the same list.
    if (!mac) {
        cleanUpDevice(problems);
        return problems;
    }

    // An application that could not be verified is treated as gone and is not waited for. The
    // ledger entry is removed only on this branch; while the process still runs, both the entry
    // and its handle are kept.
    if (!application || waitForLocalExit(*application)) {
        if (m_ledger && m_applicationRecord) m_ledger->remove(*m_applicationRecord);
        m_applicationRecord.reset();
    } else {
        problems.push_back(killFailure != 0 ? QStringLiteral("The owned application process remains running: ") + platform::systemErrorText(killFailure)
                                            : QStringLiteral("The owned application process remains running"));
    }
    return problems;
}

} // namespace orvane
