/*
 * Fixes the constants that other parts rely on: queue labels and qualities, logger categories, and
 * the default waits for stopping processes and writing the ledger. The queues are made from their
 * descriptors and the defaults are read from default-constructed objects, so a changed constant
 * fails here.
 */
#include "OrvaneHarnessCore/CoreConstants.h"
#include "OrvaneHarnessCore/Process/ManagedProcess.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvaneHarnessCore/Process/SystemCoreToolRunner.h"
#include "QtPrinters.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane::core;
using Quality = platform::SerialQueue::QualityOfService;

TEST(CoreConstants, QueuesCarryTheirLabelsAndQuality)
{
    struct Row {
        QueueDescriptor descriptor;
        const char *label;
        Quality quality;
    };
    const Row rows[] = {
        {diagnosticLoggingQueue, "com.zembra.Orvane.diagnostic-logging", Quality::utility},
        {processLedgerQueue, "dev.orvane.process-ledger", Quality::utility},
        {responsivenessQueue, "com.zembra.Orvane.responsiveness", Quality::utility},
        {runSessionQueue, "dev.orvane.run-session", Quality::userInitiated},
        {sentryCallbackQueue, "com.zembra.Orvane.SentryCallback", Quality::unspecified},
        {outputTerminalQueue, "dev.orvane.output-terminal", Quality::unspecified},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // Two queues from one descriptor must share label and quality but remain separate queues.
        auto first = makeQueue(row.descriptor);
        auto second = makeQueue(row.descriptor);
        EXPECT_EQ(first->label(), QString::fromUtf8(row.label));
        EXPECT_EQ(first->quality(), row.quality);
        // One queue per owner: two owners never share a worker.
        bool onFirst = false;
        // The flag is captured by reference and read right after the call, so this relies on sync
        // returning only once the closure has run.
        first->sync([&] { onFirst = first->isCurrent() && !second->isCurrent(); });
        EXPECT_TRUE(onFirst);
    }
}

TEST(CoreConstants, ProcessLoggerIsOnePerProcess)
{
    // Comparing addresses shows that repeated calls return the same object, not merely an equal
    // one.
    EXPECT_EQ(&processLogger(), &processLogger());
    EXPECT_EQ(processLogger().category(), QStringLiteral("tavrin.process"));
    EXPECT_EQ(makePerformanceLogger().category(), QStringLiteral("tavrin.performance"));
}

// Tests shorten these waits; the values the application runs with are checked here once.
TEST(CoreDefaults, StopGracesAndLedgerCoalescing)
{
    using namespace std::chrono_literals;
    // Nothing is set here, so the values checked are the ones a caller gets without choosing its
    // own.
    const orvane::ManagedProcess::StopTimings timings;
    EXPECT_EQ(timings.interruptGrace, 5000ms); // a build's interrupt
    EXPECT_EQ(timings.terminateGrace, 1000ms);
    EXPECT_EQ(timings.killGrace, 2000ms);
    EXPECT_EQ(timings.poll, 20ms);
    // Builds run through the tool runner, with the same escalation.
    EXPECT_EQ(orvane::SystemCoreToolRunner().timings().interruptGrace, 5000ms);

    QTemporaryDir folder;
    const auto owner = orvane::ProcessRecord::current(QStringLiteral("Orvane"));
    // The record is optional and is dereferenced below, so the test has to stop if it is absent.
    ASSERT_TRUE(owner);
    const auto ledger = orvane::OwnedProcessLedger::open(folder.path(), *owner);
    EXPECT_EQ(ledger->writeDelay(), 250ms);
    // Closed explicitly while the temporary folder still exists; the folder is deleted when the
    // test returns.
    ledger->close();
}
