/*
 * Checks when a sync driver attempts, waits, retries and stops, and what it says to the user and
 * the log about an error. The loop tests run the real driver on replaced functions: the operation
 * takes its outcome from a script, the sleep moves a simulated clock, and the callbacks record
 * what they are told. A test fills the script, requests an attempt, spins until the loop is idle
 * and compares the recorded lists. The text tests need no driver object, since they call its
 * static functions on errors built here.
 */
#include "OrvaneHarnessCore/Cloud/CloudError.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvanePresentation/Sync/WorkspaceSyncDriver.h"
#include "Platform/HarnessError.h"
#include "Platform/Sleep.h"
#include "TavrinCore/TavrinLogger.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace orvane;
using cloud::CloudError;
using cloud::CloudErrorCode;
using testing_support::spinUntil;


namespace {

// The message carries the numeric code, which the log tests rely on: requestRatelimited gives
// "Failure 7".
std::exception_ptr cloudFailure(CloudErrorCode code, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error(code, QStringLiteral("Failure %1").arg(static_cast<int>(code)));
    error.retryAfter = retryAfter;
    return std::make_exception_ptr(error);
}

// Items keep their order and get the record names r0, r1 and so on in zone Z, so equal errors
// still belong to different records.
std::exception_ptr partialFailure(QList<std::exception_ptr> items, std::optional<double> retryAfter = std::nullopt)
{
    CloudError error(CloudErrorCode::partialFailure, QStringLiteral("Partial failure"));
    error.retryAfter = retryAfter;
    int n = 0;
    for (auto &item : items) error.partialErrors.append({cloud::RecordID{QStringLiteral("r%1").arg(n++), QStringLiteral("Z")}, item});
    return std::make_exception_ptr(error);
}

// A partial failure wrapping `inner` `levels` times.
std::exception_ptr nestedPartialFailure(std::exception_ptr inner, int levels)
{
    // Each pass puts one more partial failure around the result of the pass before; with 0 levels
    // the inner error comes back as it is.
    for (int i = 0; i < levels; ++i) inner = partialFailure({inner});
    return inner;
}

// The driver on a clock that only the sleeps move; every attempt takes its outcome from a script.
struct DriverHarness {
    // The start value is repeated as the literal 1000 where deadlines are recorded and in the
    // tests that set a deadline; change them together.
    double clock = 1000;
    QList<double> sleeps;
    QList<std::optional<double>> deadlines; // seconds after the clock's start, as told
    QList<QString> failedTexts;
    std::deque<std::exception_ptr> outcomes; // nullptr: success
    int attempts = 0;
    // When true, a sleep really waits instead of moving the clock, so a test can act while the
    // loop is inside it. Such a test can't use run(), which waits for the loop to end.
    bool sleepUntilCancelled = false;
    std::function<void()> duringAttempt;
    QStringList logLines;
    std::unique_ptr<WorkspaceSyncDriver> driver;

    explicit DriverHarness(std::optional<ContentDate> notBefore = std::nullopt)
    {
        // The sink is static and captures this harness, so one harness at a time can collect
        // lines, and the destructor has to take the sink away.
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel, const QString &, const QString &line) { logLines << line; });
        WorkspaceSyncDriver::Functions functions;
        functions.operation = [this](platform::Cancellation) -> QCoro::Task<> {
            ++attempts;
            // The hook runs after the count goes up and before an outcome is taken, so it can tell
            // which attempt it is in and its requests arrive while that attempt is still running.
            if (duringAttempt) duringAttempt();
            std::exception_ptr outcome;
            if (!outcomes.empty()) {
                outcome = outcomes.front();
                // Removed before the throw below, so the next attempt meets the next outcome. Once
                // the script is empty, every further attempt succeeds.
                outcomes.pop_front();
            }
            if (outcome) std::rethrow_exception(outcome);
            co_return;
        };
        functions.failed = [this](std::exception_ptr error) { failedTexts << WorkspaceSyncDriver::userText(error); };
        functions.deadlineChanged = [this](std::optional<ContentDate> date) -> QCoro::Task<> {
            // A cleared deadline is recorded too, as nullopt, so the list shows each call in
            // order.
            deadlines << (date ? std::optional<double>(date->seconds - 1000) : std::nullopt);
            co_return;
        };
        functions.now = [this] { return ContentDate{clock}; };
        functions.sleep = [this](double seconds, platform::Cancellation cancellation) -> QCoro::Task<> {
            // Recorded before the wait, so a test can watch the size of this list to learn that
            // the loop has reached its sleep.
            sleeps << seconds;
            // The cancelled wait must not reach the addition below: the cancel test expects 30 s
            // again from the next loop, which holds only while the clock still reads 1000.
            if (sleepUntilCancelled) co_await platform::sleepFor(std::chrono::hours(1), cancellation);
            clock += seconds;
        };
        driver = std::make_unique<WorkspaceSyncDriver>(std::move(functions), notBefore);
    }
    ~DriverHarness()
    {
        // The driver goes while the sink and the lists its callbacks write to still exist; the
        // sink is removed after it.
        driver.reset();
        tavrin::TavrinLogger::setSink(std::nullopt);
    }

    // Requests an attempt and runs until the loop is idle again.
    void run()
    {
        driver->request();
        // A failed ASSERT leaves only this function, so the calling test goes on to its own
        // expectations.
        ASSERT_TRUE(spinUntil([&] { return !driver->running(); }));
    }
    int linesContaining(const QString &text) const
    {
        // Counts lines, not occurrences: a line that has the text twice counts once.
        return static_cast<int>(std::count_if(logLines.begin(), logLines.end(), [&](const QString &line) { return line.contains(text); }));
    }
};

} // namespace

TEST(WorkspaceSyncDriver, RequestsDuringAnAttemptGiveExactlyOneMore)
{
    DriverHarness harness;
    harness.duringAttempt = [&] {
        // Without this condition the second attempt would request a third, and so on without end.
        if (harness.attempts == 1)
            for (int i = 0; i < 10; ++i) harness.driver->request();
    };
    harness.run();
    EXPECT_EQ(harness.attempts, 2);
    // The extra attempt follows a success, so it starts without any wait.
    EXPECT_TRUE(harness.sleeps.isEmpty());
    // Every success clears the deadline, also when none was set.
    EXPECT_EQ(harness.deadlines, (QList<std::optional<double>>{std::nullopt, std::nullopt}));
}

TEST(WorkspaceSyncDriver, BacksOffTransientFailuresAndStopsOnOthers)
{
    struct Case {
        const char *name;
        QList<std::exception_ptr> failures; // then one success
        QList<double> sleeps;
        int attempts;
    };
    const auto network = [] { return cloudFailure(CloudErrorCode::networkFailure); };
    // The backoff doubles from 2 s, and the sixth step, 64, is cut to 60. A longer retry-after
    // wins even over that limit, so 120 stays 120, but it doesn't make a rejected request
    // retryable. In a partial failure one retryable item is enough, wherever it stands in the
    // list. Partial failures are opened through four levels; a network failure under five counts
    // as not retryable.
    const QList<Case> cases{
        {"six network failures, then more", {network(), network(), network(), network(), network(), network(), network()},
         {2, 4, 8, 16, 32, 60, 60}, 8},
        {"retry-after longer than the backoff", {cloudFailure(CloudErrorCode::networkUnavailable, 120)}, {120}, 2},
        {"rejected with retry-after: no retry", {cloudFailure(CloudErrorCode::serverRejectedRequest, 120)}, {}, 1},
        {"partial zoneBusy and invalidArguments",
         {partialFailure({cloudFailure(CloudErrorCode::invalidArguments), cloudFailure(CloudErrorCode::zoneBusy)})}, {2}, 2},
        {"partial of nothing retryable", {partialFailure({cloudFailure(CloudErrorCode::invalidArguments)})}, {}, 1},
        {"fourth nested partial opened", {nestedPartialFailure(network(), 4)}, {2}, 2},
        {"fifth nested partial not opened", {nestedPartialFailure(network(), 5)}, {}, 1},
        {"not a store error", {std::make_exception_ptr(platform::HarnessError(QStringLiteral("Disk full.")))}, {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DriverHarness harness;
        // The script ends after the failures, so a retried case closes with a success: seven
        // failures give eight attempts.
        harness.outcomes.assign(c.failures.begin(), c.failures.end());
        harness.run();
        EXPECT_EQ(harness.sleeps, c.sleeps);
        EXPECT_EQ(harness.attempts, c.attempts);
        // The failed callback hears of each failure, including those that are retried.
        EXPECT_EQ(harness.failedTexts.size(), c.failures.size());
        // Each case either retries all its failures or stops at its single one, so having any
        // sleeps tells the two apart.
        const bool retried = !c.sleeps.isEmpty();
        EXPECT_EQ(harness.linesContaining(QStringLiteral("no automatic retry for this error")), retried ? 0 : 1);
        EXPECT_FALSE(harness.driver->requested());
        // The final success sets the count back to 0; a failure without retry leaves it at 1.
        EXPECT_EQ(harness.driver->failures(), retried ? 0 : 1);
    }
}

TEST(WorkspaceSyncDriver, CountsFailuresUpToSixteenAndASuccessResetsThem)
{
    DriverHarness harness;
    for (int i = 0; i < 17; ++i) harness.outcomes.push_back(cloudFailure(CloudErrorCode::serviceUnavailable));
    harness.run();
    EXPECT_EQ(harness.attempts, 18);
    // The count stops at 16, so the sixteenth and the seventeenth failure write the same line.
    EXPECT_EQ(harness.linesContaining(QStringLiteral("Sync attempt failed (16 in a row); retrying in 60.000 s.")), 2);
    EXPECT_EQ(harness.linesContaining(QStringLiteral("(17 in a row)")), 0);
    EXPECT_EQ(harness.linesContaining(QStringLiteral("Sync attempt failed (1 in a row); retrying in 2.000 s.")), 1);
    EXPECT_EQ(harness.driver->failures(), 0);
    EXPECT_FALSE(harness.driver->notBefore());

    harness.sleeps.clear();
    harness.outcomes.push_back(cloudFailure(CloudErrorCode::serviceUnavailable));
    harness.run();
    // Had the count survived the success, this wait would be 60 s.
    EXPECT_EQ(harness.sleeps, QList<double>{2});
    EXPECT_EQ(harness.deadlines.back(), std::nullopt);
    // The last sleep moved the clock exactly to its deadline. The first run slept 62 s in five
    // steps and 60 s twelve times, 782 s in all, so this deadline is 784; it was announced before
    // the final nullopt cleared it.
    EXPECT_TRUE(harness.deadlines.contains(std::optional<double>(harness.clock - 1000)));
}

TEST(WorkspaceSyncDriver, ADeadlineGivenAtCreationDelaysTheFirstAttempt)
{
    DriverHarness harness(ContentDate{1000 + 45});
    harness.run();
    EXPECT_EQ(harness.sleeps, QList<double>{45});
    EXPECT_EQ(harness.attempts, 1);
}

TEST(WorkspaceSyncDriver, ADeadlineReadBackWaitsNoLongerThanTheLongestBackOff)
{
    // Set an hour ahead under another clock (a test's, or a clock set wrong): the first attempt waits 60 s.
    DriverHarness harness(ContentDate{1000 + 3600});
    // The limit is applied at creation, before any request: 4600 becomes 1060.
    EXPECT_EQ(harness.driver->notBefore()->seconds, 1000 + WorkspaceSyncDriver::longestBackoff);
    harness.run();
    EXPECT_EQ(harness.sleeps, QList<double>{WorkspaceSyncDriver::longestBackoff});
    EXPECT_EQ(harness.attempts, 1);
}

TEST(WorkspaceSyncDriver, StopDuringTheSleepEndsTheLoopAndCancelKeepsTheDeadline)
{
    DriverHarness harness(ContentDate{1000 + 30});
    harness.sleepUntilCancelled = true;
    harness.driver->request();
    // One recorded sleep means the loop is now waiting for the deadline and no attempt has begun.
    ASSERT_TRUE(spinUntil([&] { return harness.sleeps.size() == 1; }));
    testing_support::waitFor(harness.driver->cancel());
    EXPECT_FALSE(harness.driver->running());
    EXPECT_EQ(harness.attempts, 0);

    // A new loop still waits for the deadline set before.
    harness.driver->request();
    ASSERT_TRUE(spinUntil([&] { return harness.sleeps.size() == 2; }));
    EXPECT_EQ(harness.sleeps.back(), 30);
    testing_support::waitFor(harness.driver->stop());
    EXPECT_FALSE(harness.driver->running());
    EXPECT_EQ(harness.attempts, 0);
    // After stop() a request starts no loop, unlike after cancel() above.
    harness.driver->request();
    EXPECT_FALSE(harness.driver->running());
    EXPECT_EQ(harness.attempts, 0);
}

TEST(WorkspaceSyncDriverTexts, UserTextsByCode)
{
    const QString waiting = QStringLiteral("Saved on this computer. Waiting for the sync folder; Orvane will retry automatically.");
    const QString notAvailable = QStringLiteral("Sync through the sync folder is not available for this copy of Orvane. This computer "
                                                "needs the sync folder's key. Local changes are safe.");
    const QString unavailable =
        QStringLiteral("The sync folder is unavailable. Local changes stay on this computer until the sync folder is available.");
    const QString full = QStringLiteral("The sync folder is full. Local changes are safe. Free space for the sync folder, then select Sync Now.");
    const QString stale = QStringLiteral("The sync folder stopped accepting requests from this running copy of Orvane. Local changes are safe. "
                                         "Quit and reopen Orvane. This can happen when Orvane's app is rebuilt or replaced while it runs.");
    const auto attention = [](int code) { return QStringLiteral("The sync folder needs attention: Failure %1").arg(code); };
    // Takes the code as a number and repeats it in the message, so plain(23) pairs with
    // attention(23).
    const auto plain = [](int code) { return std::make_exception_ptr(CloudError(code, QStringLiteral("Failure %1").arg(code))); };
    const auto internal = [](QString description, std::optional<QString> debug) {
        CloudError error(CloudErrorCode::internalError, std::move(description));
        error.debugDescription = std::move(debug);
        return std::make_exception_ptr(error);
    };
    // For internal errors the phrase "could be validated" decides, in any letter case and in
    // either the description or the debug text. "could not be validated" doesn't contain it, so
    // that error gets the general text with its description. An error of another type shows its
    // own platform description.
    const QList<std::pair<std::exception_ptr, QString>> cases{
        {plain(3), waiting}, {plain(4), waiting}, {plain(6), waiting}, {plain(7), waiting},
        {plain(5), notAvailable}, {plain(8), notAvailable}, {plain(10), notAvailable}, {plain(15), notAvailable},
        {plain(9), unavailable}, {plain(36), unavailable}, {plain(25), full},
        {plain(2), attention(2)}, {plain(23), attention(23)}, {plain(0), attention(0)}, {plain(37), attention(37)},
        {plain(1), attention(1)},
        {internal(QStringLiteral("Bad request"), QStringLiteral("No token COULD BE VALIDATED here")), stale},
        {internal(QStringLiteral("Nothing could be Validated"), std::nullopt), stale},
        {internal(QStringLiteral("Bad request"), QStringLiteral("could not be validated")), QStringLiteral("The sync folder needs attention: Bad request")},
        {internal(QStringLiteral("Bad request"), std::nullopt), QStringLiteral("The sync folder needs attention: Bad request")},
        {std::make_exception_ptr(ContentVaultError::changedOnDisk()),
         platform::errorDescription(std::make_exception_ptr(ContentVaultError::changedOnDisk()))},
    };
    for (const auto &[error, text] : cases) {
        // The log description is printed on a mismatch, because the cases have no names.
        EXPECT_EQ(WorkspaceSyncDriver::userText(error), text) << WorkspaceSyncDriver::logDescription(error).toStdString();
    }
}

TEST(WorkspaceSyncDriverTexts, LogDescriptions)
{
    const auto three = partialFailure({cloudFailure(CloudErrorCode::invalidArguments), cloudFailure(CloudErrorCode::invalidArguments),
                                       cloudFailure(CloudErrorCode::invalidArguments)});
    // The items are given as a number, without their own codes or messages.
    EXPECT_EQ(WorkspaceSyncDriver::logDescription(three), QStringLiteral("CKError 2; Partial failure; 3 item errors"));
    EXPECT_EQ(WorkspaceSyncDriver::logDescription(cloudFailure(CloudErrorCode::requestRateLimited, 2)),
              QStringLiteral("CKError 7; Failure 7; retry after 2.000 s"));
    CloudError underlying(CloudErrorCode::networkFailure, QStringLiteral("Lost"));
    underlying.underlying = std::pair(QStringLiteral("NSPOSIXErrorDomain"), 54LL);
    EXPECT_EQ(WorkspaceSyncDriver::logDescription(std::make_exception_ptr(underlying)),
              QStringLiteral("CKError 4; Lost; underlying NSPOSIXErrorDomain 54"));
    // Errors of other types go through the shared summary, so the test compares with that
    // function's result instead of fixed wording.
    EXPECT_EQ(WorkspaceSyncDriver::logDescription(std::make_exception_ptr(platform::HarnessError(QStringLiteral("Gone.")))),
              DiagnosticLogDetails::errorSummary(std::make_exception_ptr(platform::HarnessError(QStringLiteral("Gone.")))));
}
