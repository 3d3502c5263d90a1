// The life of one run: creation, start and stop, the run sequence on the session's queue, the wait loop,
// the application lease and the finish record.
#include "OrvaneHarnessCore/Runs/RunSession.h"

#include "OrvaneHarnessCore/Build/BuildService.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/ProcessCleanupError.h"
#include "OrvaneHarnessCore/Process/SystemUptime.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Runs/SessionStore.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include "Platform/FutureAwait.h"
#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace orvane {

using platform::HarnessError;

namespace {

// An exception_ptr does not reveal its type, so the error is thrown again and matched by the catch
// clauses. The pointer must not be null; run() tests that first.
bool isProcessCleanupError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProcessCleanupError &) {
        return true;
    } catch (...) {
        return false;
    }
}

nlohmann::json creationMetadata(const AppRunRequest &request)
{
    // The same comparison picks the launch path in run(), so the recorded capture method matches
    // the launch that is used.
    const bool mac = request.device.platform == QLatin1String("macOS");
    return {{"kind", "application"},
            {"container", filePath(request.container.url).toStdString()},
            {"targetID", request.target.id().toStdString()},
            {"targetName", request.target.name.toStdString()},
            {"scheme", request.scheme.name.toStdString()},
            {"configuration", request.configuration.toStdString()},
            {"deviceName", request.device.name.toStdString()},
            {"deviceID", request.device.id.toStdString()},
            {"deviceUDID", request.device.udid.toStdString()},
            {"developerDirectory", filePath(request.toolchain.developerDirectory).toStdString()},
            {"logCapture", mac ? "LLDB launch with owned output terminals; NSLog/Logger stderr mirroring"
                               : "devicectl console; NSLog/Logger stderr mirroring"},
            {"structuredUnifiedLogs", false}};
}

} // namespace

RunSession::RunSession(AppRunRequest request) : RunSession(std::move(request), RunSessionDependencies::live()) {}

// The comma expression validates the request before moving it, so a request refused by an
// exception never gets a session store. After this point the constructor has to read m_request,
// because the parameter has been moved from.
RunSession::RunSession(AppRunRequest request, RunSessionDependencies dependencies)
    : m_request((request.validate(), std::move(request))),
      m_dependencies(std::move(dependencies)),
      m_updates(makeUpdateStream()),
      m_ledger(OwnedProcessLedger::shared())
{
    m_session = std::make_shared<SessionStore>(appendingDirectory(m_request.storageRoot, QStringLiteral("sessions")),
                                               creationMetadata(m_request), false);
    m_id = m_session->id();
    m_directory = m_session->directory();
    m_worker = std::make_unique<platform::SerialQueue>(QStringLiteral("dev.orvane.run-session"),
                                                       platform::SerialQueue::QualityOfService::userInitiated);
    m_updates.yield(RunSessionUpdate{AppRunState::idle, m_id, m_directory, std::nullopt, std::nullopt});
}

std::shared_ptr<RunSession> RunSession::make(AppRunRequest request, RunSessionDependencies dependencies)
{
    // With release() as the deleter, dropping the last owner of a running session does not destroy
    // it under its own run sequence.
    return std::shared_ptr<RunSession>(new RunSession(std::move(request), std::move(dependencies)), &RunSession::release);
}

std::shared_ptr<RunSession> RunSession::make(AppRunRequest request)
{
    return make(std::move(request), RunSessionDependencies::live());
}

// Decides who deletes the session when its last owner lets go. The decision is taken under m_lock,
// where run() also sets m_finished and reads m_deleteWhenFinished, so the deletion falls to one
// side: here when the session never started or has finished, otherwise at the end of run().
void RunSession::release(RunSession *session)
{
    bool running = false;
    {
        std::lock_guard lock(session->m_lock);
        running = session->m_started && !session->m_finished;
        session->m_stopRequested = session->m_stopRequested || running;
        session->m_deleteWhenFinished = running;
    }
    if (!running) {
        delete session; // its queue is idle or ends its last, short item
        return;
    }
    // The run sequence deletes the session on its own queue once it has finished.
    session->m_cancellation.cancel();
}

RunSession::~RunSession()
{
    // A session never started writes nothing more; a running one is stopped and finishes first.
    bool running = false;
    {
        std::lock_guard lock(m_lock);
        // When run() deletes the session itself, m_finished is already true and no cancellation is
        // sent.
        running = m_started && !m_finished;
        m_stopRequested = m_stopRequested || running;
    }
    if (running) m_cancellation.cancel();
    // The queue is given up in the destructor's body, while the members that its work uses still
    // exist.
    m_worker.reset();
}

AppRunState RunSession::state() const
{
    std::lock_guard lock(m_lock);
    return m_currentState;
}

std::optional<std::int32_t> RunSession::macProcessID() const
{
    std::lock_guard lock(m_lock);
    return m_macProcessID;
}

SessionArtifacts RunSession::artifacts() const { return SessionArtifacts(standardizedLocation(m_session->directory())); }

ConsoleTranscriptStatus RunSession::transcriptStatus() const { return m_session->transcriptStatus(); }

// State, stop and message are read under one lock, as publish() writes them, so they belong to the
// same moment.
RunSessionUpdate RunSession::currentUpdate() const
{
    std::lock_guard lock(m_lock);
    return {m_currentState, m_id, m_directory, m_currentStop, m_currentMessage};
}

void RunSession::schedule()
{
    // The lambda holds a plain pointer; release() leaves the deletion of a started, unfinished
    // session to run() itself.
    m_worker->async([this] { run(); });
}

void RunSession::start()
{
    {
        std::lock_guard lock(m_lock);
        // A start() after stop() is refused too, because stop() marks an unstarted session as
        // started. Testing and setting the flag under one lock lets just one of two simultaneous
        // calls through.
        if (m_started || m_finished) throw HarnessError(QStringLiteral("This run session has already started"));
        m_started = true;
    }
    schedule();
}

void RunSession::stop()
{
    bool scheduleNow = false;
    {
        std::lock_guard lock(m_lock);
        m_stopRequested = true;
        // A session that never started is still sent through run(), so it gets a finish record and
        // its waiters are released.
        if (!m_started && !m_finished) {
            m_started = true;
            scheduleNow = true;
        }
    }
    // Cancelled before scheduling, so run() meets the cancellation at its first check and does not
    // begin a build.
    m_cancellation.cancel();
    if (scheduleNow && m_worker) schedule();
}

QCoro::Task<> RunSession::stopAndWait()
{
    stop();
    co_await waitUntilFinished();
}

QCoro::Task<> RunSession::waitUntilFinished()
{
    QFuture<void> finished;
    {
        std::lock_guard lock(m_lock);
        // Testing m_finished and adding the waiter share one lock with the end of run(), which
        // sets the flag and takes the list. A waiter therefore either returns here or is in the
        // list that run() completes.
        if (m_finished) co_return;
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        finished = waiter->future();
        m_waiters.push_back(std::move(waiter));
    }
    // Awaited after the lock is released; run() needs m_lock to finish, and the coroutine may
    // resume on another thread.
    co_await platform::awaitFuture(finished);
}

// Changes the members first, then the stored metadata, then the update stream, with m_lock held
// for the members alone. If the store throws, the new state remains but no update is sent.
void RunSession::publish(AppRunState state, std::optional<DebugStop> stop, std::optional<QString> message)
{
    {
        std::lock_guard lock(m_lock);
        m_currentState = state;
        m_currentStop = stop;
        m_currentMessage = message;
    }
    nlohmann::json members = {{"status", toString(state).toStdString()}};
    if (message) {
        members["lastMessage"] = message->toStdString();
        m_session->updateMetadata(members);
    } else {
        m_session->updateMetadata(members, {QStringLiteral("lastMessage")});
    }
    m_updates.yield(RunSessionUpdate{state, m_id, m_directory, std::move(stop), std::move(message)});
}

void RunSession::acquireLease(const QString &bundleIdentifier)
{
    // A macOS run takes no lease; for other platforms the lease covers one application on one
    // device.
    if (m_request.device.platform == QLatin1String("macOS")) return;
    const QString folder = filePath(m_request.storageRoot) + QStringLiteral("/locks");
    platform::createDirectories(folder);
    // The JSON array keeps the two parts apart: "ab" with "c" and "a" with "bc" give different
    // keys. Hashing then yields a fixed-length name of hexadecimal digits, whatever the
    // identifiers contain.
    const QByteArray key = platform::writeJson(nlohmann::json::array({m_request.device.udid.toStdString(), bundleIdentifier.toStdString()}));
    const QString name = QStringLiteral("application-") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".lock");
    const HarnessError owned(QStringLiteral("Another Orvane run already owns this application on the selected destination"));
    try {
        m_lease = platform::FileLock::tryLock(folder + QLatin1Char('/') + name, 0600);
    } catch (const platform::FileError &) {
        throw owned;
    }
    if (!m_lease) throw owned;
}

// Takes the whole list under the lock and runs it outside, so an operation can use m_lock and
// others can add to the list meanwhile; those wait for the next pass. Cancellation is tested
// before each operation, so a stop halfway fails the rest.
void RunSession::drainOperations()
{
    std::vector<Operation> operations;
    {
        std::lock_guard lock(m_lock);
        operations.swap(m_operations);
    }
    for (Operation &operation : operations) {
        if (m_cancellation.isCancelled()) operation.fail(std::make_exception_ptr(HarnessError(QStringLiteral("Run was stopped"))));
        else operation.execute();
    }
}

// Polls on the session's queue until the adapter reports an exit; this is the one normal return,
// and other endings leave by exception. The two results stay empty unless the exit body supplies
// them.
void RunSession::waitForExit(std::optional<std::int64_t> &exitCode, std::optional<std::int64_t> &exitSignal)
{
    double flushedAt = systemUptime();
    std::optional<double> consoleEndedAt;
    for (;;) {
        m_cancellation.check();
        m_session->checkCapture();
        if (!m_adapter) throw HarnessError(QStringLiteral("The debugger connection ended"));
        m_adapter->adapterExited();
        drainOperations();
        // Tested again because drainOperations() has run other code on this thread since the first
        // test.
        if (!m_adapter) throw HarnessError(QStringLiteral("The debugger connection ended"));
        for (const AppDebugTransport::ProcessEvent &event : m_adapter->drainProcessEvents()) {
            if (event.name == QLatin1String("continued")) {
                m_stoppedThreadID.reset();
                // A "continued" event while already running publishes nothing, which avoids
                // repeated updates.
                if (state() != AppRunState::running) publish(AppRunState::running);
            } else if (event.name == QLatin1String("stopped")) {
                recordStop(event.body);
            }
        }
        repeatUnansweredPause();
        // Looked at before terminated() and the console, so an exit result wins when the debugger
        // session has ended as well.
        if (const std::optional<nlohmann::json> exited = m_adapter->exited()) {
            const auto code = exited->is_object() ? exited->find("exitCode") : exited->end();
            m_session->writeFile(QStringLiteral("exit.json"), *exited);
            // A missing, textual or fractional code leaves the result empty, though exit.json
            // keeps the body. With exitCode 0 and exitSignal 0, the code is recorded as 0 and the
            // signal is left out.
            if (exited->is_object() && code != exited->end() && code->is_number_integer()) exitCode = code->get<std::int64_t>();
            const auto signal = exited->is_object() ? exited->find("exitSignal") : exited->end();
            if (exited->is_object() && signal != exited->end() && signal->is_number_integer() && signal->get<std::int64_t>() > 0)
                exitSignal = signal->get<std::int64_t>();
            return;
        }
        if (m_adapter->terminated()) throw HarnessError(QStringLiteral("The debugger session ended without an application exit result"));
        // The console ends with the application, often a moment before the adapter reports the exit:
        // only a console that stays ended without an exit result is a failure.
        if (m_console && m_console->exitStatus() && m_console->runningReaders() == 0) {
            // Remembers the first pass that saw the ended console; later passes measure the grace
            // period from there.
            if (!consoleEndedAt) consoleEndedAt = systemUptime();
            if (systemUptime() - *consoleEndedAt >= m_dependencies.timings.consoleEndGrace)
                throw HarnessError(QStringLiteral("Console capture ended while the application session was active"));
        }
        if (systemUptime() - flushedAt >= flushInterval) {
            m_session->flushPartialLines();
            flushedAt = systemUptime();
        }
        // The length of this sleep bounds how soon a stop, a queued operation or an adapter event
        // is noticed.
        std::this_thread::sleep_for(waitPass);
    }
}

// Builds, takes the lease, launches and waits, keeping any exception in runError instead of
// letting it escape. Everything after the first try block then turns that error, the cancellation
// and the cleanup problems into one outcome.
void RunSession::run()
{
    std::exception_ptr runError;
    std::optional<std::int64_t> exitCode;
    std::optional<std::int64_t> exitSignal;
    try {
        m_cancellation.check();
        publish(AppRunState::building);
        // The callback captures the store and not the session, so build output holds its own
        // reference to where it writes.
        const AppBuildProduct product = m_dependencies.build(m_request, m_cancellation, [session = m_session](const QString &stream, const QByteArray &chunk) {
            session->appendStream(stream, chunk);
        });
        m_cancellation.check();
        m_session->checkCapture();
        // The lease needs the bundle identifier, which is known after the build, and must be held
        // before anything is launched.
        acquireLease(product.bundleIdentifier);
        m_session->updateMetadata({{"buildID", product.buildID.toStdString()},
                                   {"buildAttempt", filePath(product.buildRecordURL).toStdString()},
                                   {"application", filePath(product.applicationURL).toStdString()},
                                   {"bundleID", product.bundleIdentifier.toStdString()},
                                   {"version", product.version.toStdString()},
                                   {"build", product.buildNumber.toStdString()}});
        if (m_request.device.platform == QLatin1String("macOS")) launchOnMac(product);
        else launchOnDevice(product);
        waitForExit(exitCode, exitSignal);
    } catch (...) {
        runError = std::current_exception();
    }

    // The finish step runs however the sequence ended.
    const bool wasStopped = m_cancellation.isCancelled();
    // A store that cannot record the state must not keep the cleanup below from running.
    try {
        publish(AppRunState::stopping);
    } catch (...) {
    }
    QStringList problems = cleanUp();
    // A cleanup error thrown by the sequence joins the problems, so it fails the run even after a
    // stop, when other errors are disregarded.
    if (runError && isProcessCleanupError(runError)) problems.push_back(platform::errorDescription(runError));
    // Given up after cleanUp(), so another run cannot take the application while this one is still
    // ending its processes.
    m_lease.reset();
    // A stop during the build leaves runError set, wasStopped true and no problems: the outcome is
    // "stopped". One cleanup problem in the same case makes it "failed".
    const bool failed = !problems.isEmpty() || (runError && !wasStopped);
    nlohmann::json record = {{"cleanupVerified", problems.isEmpty()},
                             {"cleanupErrors", nlohmann::json::array()},
                             {"outcome", failed ? "failed" : (wasStopped ? "stopped" : "exited")}};
    for (const QString &problem : problems) record["cleanupErrors"].push_back(problem.toStdString());
    if (runError && !wasStopped) record["error"] = platform::errorDescription(runError).toStdString();
    if (exitCode) record["exitCode"] = *exitCode;
    if (exitSignal) record["exitSignal"] = *exitSignal;
    QStringList messages;
    if (runError) messages.push_back(platform::errorDescription(runError));
    for (const QString &problem : problems) {
        // A cleanup error is present both as runError and as a problem; the test keeps its text
        // from appearing twice.
        if (!messages.contains(problem)) messages.push_back(problem);
    }
    const QString lastMessage = messages.join(QStringLiteral("; "));
    if (failed) record["lastMessage"] = lastMessage.toStdString();
    // This is the opposite of failed. A stopped run is thus finished as "exited", and its
    // "outcome" member tells the difference.
    const bool exitedCleanly = problems.isEmpty() && (!runError || wasStopped);

    AppRunState finalState = failed ? AppRunState::failed : AppRunState::exited;
    std::optional<QString> finalMessage = failed ? std::optional<QString>(lastMessage) : std::nullopt;
    try {
        m_session->finish(exitedCleanly ? QStringLiteral("exited") : QStringLiteral("failed"), record);
    } catch (...) {
        // A record that cannot be finished makes the run failed, even if the application exited
        // normally.
        finalState = AppRunState::failed;
        finalMessage = QStringLiteral("Cannot finish session record: ") + platform::errorDescription(std::current_exception());
    }

    std::vector<std::shared_ptr<QPromise<void>>> waiters;
    std::vector<Operation> operations;
    bool deleteSelf = false;
    {
        std::lock_guard lock(m_lock);
        m_currentState = finalState;
        m_currentStop.reset();
        m_currentMessage = finalMessage;
        // Set together with taking both lists, so no waiter or operation already queued is left
        // behind. Promises are completed after the lock is released.
        m_finished = true;
        waiters.swap(m_waiters);
        operations.swap(m_operations);
        deleteSelf = m_deleteWhenFinished;
    }
    for (Operation &operation : operations) operation.fail(std::make_exception_ptr(HarnessError(QStringLiteral("The application session ended"))));
    // The final update and the end of the stream come before the waiters are released.
    m_updates.yield(RunSessionUpdate{finalState, m_id, m_directory, std::nullopt, finalMessage});
    m_updates.finish();
    for (const auto &waiter : waiters) waiter->finish();
    // Must remain the last statement, since no member may be touched afterwards; the flag was
    // copied to a local under the lock.
    if (deleteSelf) delete this; // on its own queue, which then ends by itself
}

} // namespace orvane
