/*
 * Runs sync attempts one at a time in a single loop and sorts their errors into a wait, a user
 * sentence and a log line. request() sets a flag and starts the loop if none runs; the loop clears
 * the flag, waits for the deadline, runs the attempt and sets the flag again itself when a failure
 * has a retry delay. cancel() and stop() signal that loop and wait for its end. The error
 * functions at the end are static and use none of this state.
 */
#include "OrvanePresentation/Sync/WorkspaceSyncDriver.h"

#include "OrvaneHarnessCore/Cloud/CloudError.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "TavrinCore/TavrinLogger.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

const tavrin::TavrinLogger &driverLog()
{
    static const tavrin::TavrinLogger log(QStringLiteral("sync"));
    return log;
}

// The loop is the body of the task request() starts, so its lines name request().
tavrin::LogSite requestSite(int line)
{
    return tavrin::LogSite(QStringLiteral("OrvanePresentation/WorkspaceSyncDriver"), QStringLiteral("request()"), line);
}

bool isCancellationOf(const std::exception_ptr &error) { return cloud::isCancellation(error); }

// Gives null for no error and for any other exception type. Callers keep `holder` in scope for as
// long as they read the returned pointer, because it points into the exception.
const cloud::CloudError *cloudErrorOf(const std::exception_ptr &error, std::exception_ptr &holder)
{
    holder = error;
    if (!error) return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const cloud::CloudError &e) {
        return &e;
    } catch (...) {
        return nullptr;
    }
}

// Turns a missing, negative, infinite or NaN wait into 0, so the std::max calls in retryDelayAt()
// compare ordinary numbers and 0 never shortens a back-off.
double usableRetryAfter(const cloud::CloudError &error)
{
    if (!error.retryAfter) return 0;
    const double value = *error.retryAfter;
    return std::isfinite(value) && value > 0 ? value : 0;
}

bool isRetryable(int code)
{
    using enum cloud::CloudErrorCode;
    for (auto retryable : {networkUnavailable, networkFailure, serviceUnavailable, requestRateLimited, zoneBusy,
                           accountTemporarilyUnavailable})
        if (code == static_cast<int>(retryable)) return true;
    return false;
}

// Limits the recursion into nested partial failures. One found at depth 4 is not opened, and since
// its code is not retryable it yields no delay.
constexpr int deepestPartialFailure = 4;

std::optional<double> retryDelayAt(const std::exception_ptr &error, int failures, int depth)
{
    std::exception_ptr holder;
    const cloud::CloudError *cloudError = cloudErrorOf(error, holder);
    if (!cloudError) return std::nullopt;
    const double retryAfter = usableRetryAfter(*cloudError);
    if (cloudError->is(cloud::CloudErrorCode::partialFailure) && depth < deepestPartialFailure) {
        std::optional<double> largest;
        for (const auto &item : cloudError->partialErrors) {
            // The longest wait among the items wins, and items that cannot be retried are passed
            // over. After one failure, a networkFailure item (2 s) beside a requestRateLimited
            // item asking for 30 s gives 30.
            if (const auto delay = retryDelayAt(item.second, failures, depth + 1)) largest = std::max(largest.value_or(0), *delay);
        }
        // With no retryable item, a usable wait on the outer error is still enough for a retry.
        if (largest) return std::max(*largest, retryAfter);
        if (retryAfter > 0) return retryAfter;
        return std::nullopt;
    }
    if (isRetryable(cloudError->code())) {
        // Doubles from 2 s: failures 1 to 5 give 2, 4, 8, 16 and 32 s, and from the sixth on 64 is
        // cut to 60. The cap covers the back-off only: an error asking for 90 s gets 90.
        const double backoff = std::min(std::pow(2.0, std::clamp(failures, 1, 6)), WorkspaceSyncDriver::longestBackoff);
        return std::max(backoff, retryAfter);
    }
    return std::nullopt;
}

} // namespace

WorkspaceSyncDriver::WorkspaceSyncDriver(Functions functions, std::optional<ContentDate> notBefore)
    : m_functions(std::move(functions)), m_notBefore(notBefore)
{
    // A deadline read back from an earlier run (perhaps set under another clock) waits no longer than the
    // longest back-off from now.
    if (m_notBefore && m_functions.now) {
        // With the clock at 1000, a stored deadline of 5000 becomes 1060, while 1030 stays.
        const double latest = m_functions.now().seconds + longestBackoff;
        if (m_notBefore->seconds > latest) m_notBefore = ContentDate{latest};
    }
}

WorkspaceSyncDriver::~WorkspaceSyncDriver() = default;

void WorkspaceSyncDriver::request()
{
    if (m_stopped) return;
    // Set before the running check, so a loop already at work sees the flag on its next pass or at
    // its end.
    m_requested = true;
    if (m_running) return;
    const quint64 generation = ++m_generation;
    m_running = true;
    auto handle = m_tasks.launch([this, generation](platform::Cancellation cancellation) { return loop(cancellation, generation); });
    // A launch that gave no handle must not leave the driver marked as running, or later requests
    // would return early forever.
    if (!handle && m_generation == generation) m_running = false;
    // Stores the handle only if this loop is still the current one; if it ended inside launch(), a
    // stored handle would name a finished task.
    if (handle && m_running && m_generation == generation) m_task = handle;
}

QCoro::Task<> WorkspaceSyncDriver::cancel()
{
    // Cleared first so the ending loop does not restart itself. A request() arriving during the
    // wait below sets it again, and the loop's tail then starts a new loop.
    m_requested = false;
    if (!m_running || !m_task) co_return;
    // A copy, because the loop resets m_task before it finishes.
    const auto task = *m_task;
    task.cancellation.cancel();
    co_await platform::awaitFuture(task.finished);
}

QCoro::Task<> WorkspaceSyncDriver::stop()
{
    // Set before the wait, so a request() made meanwhile is refused.
    m_stopped = true;
    co_await cancel();
}

platform::ModelTask<> WorkspaceSyncDriver::loop(platform::Cancellation cancellation, quint64 generation)
{
    const auto halted = [&] { return cancellation.isCancelled() || m_stopped; };
    while (m_requested && !halted()) {
        if (m_notBefore && *m_notBefore > m_functions.now()) {
            try {
                QCoro::Task<> waiting = m_functions.sleep(m_notBefore->seconds - m_functions.now().seconds, cancellation);
                co_await std::move(waiting);
            } catch (...) {
                break;
            }
        }
        if (halted()) break;
        // Cleared before the attempt, not after, so a request made while it runs survives and
        // causes another pass.
        m_requested = false;

        std::exception_ptr error;
        try {
            QCoro::Task<> attempt = m_functions.operation(cancellation);
            co_await std::move(attempt);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            // A cancelled attempt leaves the failure count and deadline as they were, even if it
            // returned normally.
            if (cancellation.isCancelled()) break;
            m_failures = 0;
            m_notBefore.reset();
            try {
                co_await m_functions.deadlineChanged(std::nullopt);
                continue;
            } catch (...) {
                // Failing to record the cleared deadline counts as a failed attempt, with the
                // count starting again from 1.
                error = std::current_exception();
            }
        }

        // Cancellation is neither reported nor counted as a failure.
        if (cancellation.isCancelled() || isCancellationOf(error)) break;
        m_functions.failed(error);
        m_failures = std::min(m_failures + 1, maximumFailures);
        const auto delay = retryDelay(error, m_failures);
        if (!delay) {
            driverLog().warning(QStringLiteral("Sync attempt failed (%1 in a row); no automatic retry for this error. The next edit, "
                                               "activation, or periodic check tries again.")
                                    .arg(m_failures),
                                requestSite(__LINE__));
            // Also drops a request that came in during the failed attempt.
            m_requested = false;
            break;
        }
        driverLog().info(QStringLiteral("Sync attempt failed (%1 in a row); retrying in %2.")
                             .arg(QString::number(m_failures), DiagnosticLogDetails::seconds(*delay)),
                         requestSite(__LINE__));
        // Set before deadlineChanged is awaited, so it holds in memory even if that call throws
        // and the loop ends.
        m_notBefore = ContentDate{m_functions.now().seconds + *delay};
        try {
            co_await m_functions.deadlineChanged(m_notBefore);
        } catch (...) {
            m_functions.failed(std::current_exception());
            m_requested = false;
            break;
        }
        m_requested = true;
    }
    if (m_generation != generation) co_return;
    // Must come before the request() below, which starts nothing while m_running is true.
    m_running = false;
    m_task.reset();
    if (m_requested && !m_stopped) request();
}

std::optional<double> WorkspaceSyncDriver::retryDelay(const std::exception_ptr &error, int failures)
{
    return retryDelayAt(error, failures, 0);
}

bool WorkspaceSyncDriver::isStaleRunningCopyError(const std::exception_ptr &error)
{
    std::exception_ptr holder;
    const cloud::CloudError *cloudError = cloudErrorOf(error, holder);
    if (!cloudError || !cloudError->is(cloud::CloudErrorCode::internalError)) return false;
    const QString text = cloudError->description() + QLatin1Char(' ') + cloudError->debugDescription.value_or(QString());
    // Recognised by wording within internalError, in either the description or the debug text, so
    // a change in that wording ends the match.
    return text.contains(QStringLiteral("could be validated"), Qt::CaseInsensitive);
}

QString WorkspaceSyncDriver::userText(const std::exception_ptr &error)
{
    std::exception_ptr holder;
    const cloud::CloudError *cloudError = cloudErrorOf(error, holder);
    if (!cloudError) return platform::errorDescription(error);
    // An error marked userFacing supplies its own sentence, ahead of the choice by code.
    if (cloudError->userFacing) return cloudError->description();
    using enum cloud::CloudErrorCode;
    const auto code = static_cast<cloud::CloudErrorCode>(cloudError->code());
    switch (code) {
    case internalError:
        if (isStaleRunningCopyError(error))
            return QStringLiteral("The sync folder stopped accepting requests from this running copy of Orvane. Local changes are safe. Quit "
                                  "and reopen Orvane. This can happen when Orvane's app is rebuilt or replaced while it runs.");
        // Other internal errors fall to the general sentence at the end, as do partial failures
        // and unlisted codes.
        break;
    case networkUnavailable:
    case networkFailure:
    case serviceUnavailable:
    case requestRateLimited:
        return QStringLiteral("Saved on this computer. Waiting for the sync folder; Orvane will retry automatically.");
    case badContainer:
    case missingEntitlement:
    case permissionFailure:
    case serverRejectedRequest:
        return QStringLiteral("Sync through the sync folder is not available for this copy of Orvane. This computer needs the sync "
                              "folder's key. Local changes are safe.");
    case notAuthenticated:
    case accountTemporarilyUnavailable:
        return QStringLiteral("The sync folder is unavailable. Local changes stay on this computer until the sync folder is available.");
    case quotaExceeded:
        return QStringLiteral("The sync folder is full. Local changes are safe. Free space for the sync folder, then select Sync Now.");
    default:
        break;
    }
    return QStringLiteral("The sync folder needs attention: ") + cloudError->description();
}

QString WorkspaceSyncDriver::logDescription(const std::exception_ptr &error)
{
    std::exception_ptr holder;
    const cloud::CloudError *cloudError = cloudErrorOf(error, holder);
    if (!cloudError) return DiagnosticLogDetails::errorSummary(error);
    QStringList parts{QStringLiteral("CKError ") + QString::number(cloudError->code()), cloudError->description()};
    if (cloudError->underlying)
        parts << QStringLiteral("underlying %1 %2").arg(cloudError->underlying->first, QString::number(cloudError->underlying->second));
    // Unlike usableRetryAfter(), this leaves out only non-finite values; zero or negative waits
    // are still logged.
    if (cloudError->retryAfter && std::isfinite(*cloudError->retryAfter))
        parts << QStringLiteral("retry after ") + DiagnosticLogDetails::seconds(*cloudError->retryAfter);
    if (!cloudError->partialErrors.isEmpty()) parts << QString::number(cloudError->partialErrors.size()) + QStringLiteral(" item errors");
    return parts.join(QStringLiteral("; "));
}

} // namespace orvane
