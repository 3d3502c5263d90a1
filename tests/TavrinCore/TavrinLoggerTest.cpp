/*
 * Follows a log line to its three destinations, the system log, the ring of recent entries and an
 * optional sink, and checks which levels reach which of them. The sink, the ring and Qt's filter
 * rules are shared by the whole process, so a test that changes the sink or the rules puts them
 * back, and ring checks look at the newest entries or compare before and after. Further tests
 * cover the line's shape, the rendering of a saved log, and durations. The last ones cover sinks
 * that throw, block or are swapped while other threads log.
 */
#include "Platform/HarnessError.h"
#include "Platform/PlatformLog.h"
#include "QtPrinters.h"
#include "SystemLogCapture.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

using namespace tavrin;
using testing_support::SystemLogCapture;

namespace {

struct SinkCall {
    LogLevel level;
    QString category;
    QString line;
};

// Records what the sink receives for as long as the object lives. There is one sink per process,
// so a second capture would replace the first, and the end of either one leaves no sink at all.
class SinkCapture {
public:
    SinkCapture()
    {
        // The sink keeps a pointer to this object, so the object must stay where it is. The lock
        // is needed because a sink runs on whichever thread logs.
        TavrinLogger::setSink([this](LogLevel level, const QString &category, const QString &line) {
            std::lock_guard lock(m_lock);
            m_calls.push_back({level, category, line});
        });
    }
    // The destructor's body runs before the members are destroyed, so the sink is detached while
    // the mutex and the vector still exist.
    ~SinkCapture() { TavrinLogger::setSink(std::nullopt); }
    // Returns a copy made under the lock, so a test can walk through the calls while more arrive.
    std::vector<SinkCall> calls()
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }

private:
    std::mutex m_lock;
    std::vector<SinkCall> m_calls;
};

// A fixed site makes the expected prefix independent of where the logging call stands. Only the
// part of the file name after the "/" is shown, giving "[AppDiagnosticLogging:66] stop()".
const LogSite stopSite{QStringLiteral("Orvane/AppDiagnosticLogging"), QStringLiteral("stop()"), 66};

} // namespace

TEST(TavrinLogger, OneLineGoesToTheSystemLogTheRingAndTheSinkInThatShape)
{
    SystemLogCapture systemLog;
    SinkCapture sink;
    TavrinLogger logger(QStringLiteral("app"));
    logger.info(QStringLiteral("Application shutting down."), stopSite);

    const QString expected = QStringLiteral("[AppDiagnosticLogging:66] stop() \u2192 Application shutting down.");
    // Looks at the expected text itself: the arrow must be one character with these three UTF-8
    // bytes, or the comparisons below would agree on a wrong one.
    EXPECT_EQ(expected.toUtf8().count("\xE2\x86\x92"), 1);

    const auto lines = systemLog.lines();
    // The count is asserted, not merely expected, because reading the first element of an empty
    // list would be undefined.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].type, QtInfoMsg);
    EXPECT_EQ(lines[0].category, QStringLiteral("tavrin.app"));
    EXPECT_EQ(lines[0].text, expected);

    const auto entries = TavrinLogger::recentEntries(1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].category, QStringLiteral("tavrin.app"));
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[0].message, expected);
    EXPECT_EQ(entries[0].at.timeSpec(), Qt::UTC);

    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, LogLevel::info);
    EXPECT_EQ(calls[0].category, QStringLiteral("tavrin.app"));
    EXPECT_EQ(calls[0].line, expected);
}

// The system log is the terminal here: a debug message (a footprint sampled every 30 seconds, say) shows
// there only when its category's debug messages are asked for, as the platform's log keeps none unless
// asked; the sink (the diagnostic log's) hears every level all the same.
TEST(TavrinLogger, DebugMessagesReachTheSystemLogOnlyWhenAskedFor)
{
    const TavrinLogger logger(QStringLiteral("performance"));
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "by default");
        // Both captures live for one pass only, so the second pass starts with fresh lists and its
        // own rules.
        SystemLogCapture systemLog(asked ? QStringLiteral("tavrin.performance.debug=true") : QString());
        SinkCapture sink;
        logger.debug(QStringLiteral("Memory footprint 77 MB."), stopSite);
        logger.info(QStringLiteral("Memory footprint 77 MB; threads=31; context=launch."), stopSite);
        const auto lines = systemLog.lines();
        ASSERT_EQ(lines.size(), asked ? 2u : 1u);
        // The info line comes last in both passes; the debug line stands before it only in the
        // pass that asks for it.
        EXPECT_EQ(lines.back().type, QtInfoMsg);
        if (asked) EXPECT_EQ(lines.front().type, QtDebugMsg);
        ASSERT_EQ(sink.calls().size(), 2u);
        EXPECT_EQ(sink.calls()[0].level, LogLevel::debug);
    }
}

// What only a saved diagnostic log needs (the memory footprint every ten minutes) stays off the terminal:
// the ring and the sink have it, at its level, and the system log has nothing of it at any rules.
TEST(TavrinLogger, ALineForTheDiagnosticLogAloneReachesTheRingAndTheSinkButNeverTheSystemLog)
{
    const TavrinLogger logger(QStringLiteral("performance"));
    for (const LogLevel level : {LogLevel::info, LogLevel::debug}) {
        SCOPED_TRACE(toString(level).toStdString());
        SystemLogCapture systemLog;
        SinkCapture sink;
        // The whole ring is kept for comparison, since a full ring has the same size before and
        // after a new entry and a count would show nothing.
        const auto before = TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit);
        logger.toDiagnosticLog(level, QStringLiteral("Memory footprint 77 MB; threads=31; context=launch."), stopSite);
        const QString expected = QStringLiteral("[AppDiagnosticLogging:66] stop() \u2192 Memory footprint 77 MB; threads=31; context=launch.");
        EXPECT_TRUE(systemLog.lines().empty());
        const auto calls = sink.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].level, level);
        EXPECT_EQ(calls[0].category, QStringLiteral("tavrin.performance"));
        EXPECT_EQ(calls[0].line, expected);
        if (level == LogLevel::debug) {
            EXPECT_EQ(TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit), before) << "a debug line skips the ring";
        } else {
            // The info line was the latest one logged, so it has to be the newest entry.
            const auto entries = TavrinLogger::recentEntries(1);
            ASSERT_EQ(entries.size(), 1);
            EXPECT_EQ(entries[0].level, LogLevel::info);
            EXPECT_EQ(entries[0].category, QStringLiteral("tavrin.performance"));
            EXPECT_EQ(entries[0].message, expected);
        }
    }
}

TEST(TavrinLogger, LevelsMapToSystemLogTypesAndDebugSkipsTheRing)
{
    struct Row {
        LogLevel level;
        QtMsgType systemType;
        bool kept;
    };
    const Row rows[] = {
        {LogLevel::debug, QtDebugMsg, false},
        {LogLevel::info, QtInfoMsg, true},
        {LogLevel::notice, QtInfoMsg, true}, // the ordinary type: never a warning
        {LogLevel::warning, QtCriticalMsg, true},
        {LogLevel::error, QtCriticalMsg, true},
    };
    TavrinLogger logger(QStringLiteral("support"));
    EXPECT_EQ(logger.category(), QStringLiteral("tavrin.support"));
    for (const Row &row : rows) {
        SCOPED_TRACE(toString(row.level).toStdString());
        // The debug row expects one system line as well, so a capture built without an argument
        // has to let debug messages through.
        SystemLogCapture systemLog;
        SinkCapture sink;
        const auto before = TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit);
        // The level's name makes the message differ from row to row, so an entry left by an
        // earlier row cannot pass for this one.
        const QString message = QStringLiteral("level test ") + toString(row.level);
        switch (row.level) {
        case LogLevel::debug: logger.debug(message, stopSite); break;
        case LogLevel::info: logger.info(message, stopSite); break;
        case LogLevel::notice: logger.notice(message, stopSite); break;
        case LogLevel::warning: logger.warning(message, stopSite); break;
        case LogLevel::error: logger.error(message, stopSite); break;
        }
        const auto lines = systemLog.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].type, row.systemType);
        EXPECT_EQ(lines[0].category, QStringLiteral("tavrin.support"));
        ASSERT_EQ(sink.calls().size(), 1u);
        EXPECT_EQ(sink.calls()[0].level, row.level);
        const auto after = TavrinLogger::recentEntries(1);
        // The ring may still be empty if this test runs alone, because the debug row comes first
        // and adds nothing; last() must not be called then.
        const bool appended = !after.isEmpty() && after.last().message.endsWith(message);
        EXPECT_EQ(appended, row.kept);
        if (!row.kept) {
            EXPECT_EQ(TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit), before);
        }
    }
}

TEST(TavrinLogger, LevelTextsRoundTripAndNothingElseIsALevel)
{
    for (LogLevel level : {LogLevel::debug, LogLevel::info, LogLevel::notice, LogLevel::warning, LogLevel::error})
        EXPECT_EQ(logLevelFromString(toString(level)), level);
    // Matching is exact: "Info" differs from "info" by its capital letter and is refused, and so
    // is an empty text.
    for (const char *text : {"Info", "", "default", "fault"}) EXPECT_EQ(logLevelFromString(QString::fromUtf8(text)), std::nullopt) << text;
}

TEST(TavrinLogger, ErrorLevelAppendsTheLogSafeDescriptionAfterOneBlank)
{
    SinkCapture sink;
    TavrinLogger logger(QStringLiteral("transport"));
    const LogSite site{QStringLiteral("File"), QStringLiteral("send()"), 3};
    logger.error(QStringLiteral("Request failed."), TavrinError::status(500), site);
    // Without an error the line must end with the message itself, with no blank left over from the
    // joining.
    logger.error(QStringLiteral("Request failed."), site);
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 2u);
    // A file identifier without "/" stands whole.
    EXPECT_EQ(calls[0].line, QStringLiteral("[File:3] send() \u2192 Request failed. TavrinError.status(500)"));
    EXPECT_EQ(calls[1].line, QStringLiteral("[File:3] send() \u2192 Request failed."));
}

TEST(TavrinLogger, DefaultCallSiteIsTheCallersFileFunctionAndLine)
{
    SinkCapture sink;
    TavrinLogger logger(QStringLiteral("test"));
    // Names the line of the logging call, so the two must stay next to each other.
    const int line = __LINE__ + 1;
    logger.notice(QStringLiteral("here"));
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The function is TestBody() because the TEST macro turns the body into a method of that name.
    // The file appears without its folder and its ending.
    EXPECT_EQ(calls[0].line, QStringLiteral("[TavrinLoggerTest:%1] TestBody() \u2192 here").arg(line));
}

TEST(TavrinLogger, WarningsOfThePlatformLayerReachTheLogger)
{
    SinkCapture sink;
    // The call below must stay on the very next line, since its number is part of the expected
    // text.
    const int line = __LINE__ + 1;
    platform::logWarning(QStringLiteral("files"), QStringLiteral("could not sync"));
    const auto calls = sink.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].level, LogLevel::warning);
    EXPECT_EQ(calls[0].category, QStringLiteral("tavrin.files"));
    EXPECT_EQ(calls[0].line, QStringLiteral("[TavrinLoggerTest:%1] TestBody() \u2192 could not sync").arg(line));

    // Only the end of this line is checked: the message, one blank and the error's type, with
    // "Disk full" left out.
    platform::logError(QStringLiteral("tasks"), QStringLiteral("An owned task failed:"),
                       std::make_exception_ptr(platform::HarnessError(QStringLiteral("Disk full"))));
    const auto after = sink.calls();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].level, LogLevel::error);
    EXPECT_EQ(after[1].category, QStringLiteral("tavrin.tasks"));
    // The error's own text may carry user data; the log names only its type.
    EXPECT_TRUE(after[1].line.endsWith(QStringLiteral("An owned task failed: platform::HarnessError")))
        << after[1].line.toStdString();
}

TEST(TavrinLogger, RingKeepsTheNewest500InOrder)
{
    TavrinLogger logger(QStringLiteral("ring"));
    // The 501 messages are numbered 0 to 500, one more than the ring holds, so number 0 and
    // whatever earlier tests left behind are pushed out and number 1 is the oldest.
    for (int i = 0; i < 501; ++i) logger.info(QStringLiteral("ring message %1").arg(i), stopSite);
    // Asking for more entries than the ring can hold returns what is there instead of failing.
    auto entries = TavrinLogger::recentEntries(1000);
    ASSERT_EQ(entries.size(), TavrinLogger::recentEntryLimit);
    EXPECT_TRUE(entries.first().message.endsWith(QStringLiteral("ring message 1")));
    EXPECT_TRUE(entries.last().message.endsWith(QStringLiteral("ring message 500")));

    // After 499 more the newest is number 999 and the oldest is 500, so the entry at index i must
    // be number 500 + i. A ring that wrapped round in the wrong place would break this order.
    for (int i = 501; i < 1000; ++i) logger.info(QStringLiteral("ring message %1").arg(i), stopSite);
    entries = TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit);
    for (int i = 0; i < entries.size(); ++i)
        ASSERT_TRUE(entries[i].message.endsWith(QStringLiteral("ring message %1").arg(500 + i)));

    EXPECT_TRUE(TavrinLogger::recentEntries(0).isEmpty());
    // A negative count is treated like zero.
    EXPECT_TRUE(TavrinLogger::recentEntries(-3).isEmpty());
    EXPECT_EQ(TavrinLogger::recentText(0), QString());
    EXPECT_EQ(TavrinLogger::recentEntries(2).size(), 2);
    // Two entries are joined by a single line break, with none after the last.
    EXPECT_EQ(TavrinLogger::recentText(2).count(QLatin1Char('\n')), 1);
}

TEST(DiagnosticLog, RendersOneUtcLinePerEntry)
{
    const QDateTime first(QDate(2025, 3, 4), QTime(5, 6, 7, 890), QTimeZone::utc());
    // This time is one hour ahead of UTC, so 07:06:07 must be printed as 06:06:07Z.
    const QDateTime second(QDate(2025, 3, 4), QTime(7, 6, 7), QTimeZone(3600));
    DiagnosticLog log{{
        {first, LogLevel::info, QStringLiteral("tavrin.app"), QStringLiteral("[A:1] f() \u2192 one")},
        {second, LogLevel::warning, QStringLiteral("tavrin.support"), QStringLiteral("[B:2] g() \u2192 two")},
    }};
    // Times are shown in whole seconds with the rest cut off: 05:06:07.890 stays at 07 and is not
    // rounded to 08. A limit above the number of entries prints them all.
    EXPECT_EQ(log.text(5), QStringLiteral("2025-03-04T05:06:07Z info tavrin.app [A:1] f() \u2192 one\n"
                                          "2025-03-04T06:06:07Z warning tavrin.support [B:2] g() \u2192 two"));
    // A smaller limit keeps the newest entries, so the first one is dropped here.
    EXPECT_EQ(log.text(1), QStringLiteral("2025-03-04T06:06:07Z warning tavrin.support [B:2] g() \u2192 two"));
    EXPECT_EQ(log.text(0), QString());
    EXPECT_EQ(DiagnosticLog{}.text(3), QString());
}

TEST(Durations, SecondsAreWholeAndTotalsAreFractional)
{
    using namespace std::chrono_literals;
    // 5900 ms is nearly six seconds but is cut to five, while the total below keeps its fraction.
    EXPECT_EQ(secondsDescription(5900ms), QStringLiteral("5s"));
    EXPECT_EQ(secondsDescription(0ms), QStringLiteral("0s"));
    EXPECT_DOUBLE_EQ(totalSeconds(1500ms), 1.5);
}

TEST(TavrinLogger, ASinkThatThrowsNeverReachesTheCaller)
{
    // Switches the category off in Qt, so these lines stay out of the system log; the sink and the
    // ring are still served.
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.sink=false"));
    int calls = 0;
    TavrinLogger::setSink([&calls](LogLevel, const QString &, const QString &) {
        ++calls;
        throw std::runtime_error("the sink failed");
    });
    TavrinLogger logger(QStringLiteral("sink"));
    logger.debug(QStringLiteral("thrown at debug"), stopSite);
    logger.info(QStringLiteral("thrown at info"), stopSite);
    logger.notice(QStringLiteral("thrown at notice"), stopSite);
    logger.warning(QStringLiteral("thrown at warning"), stopSite);
    logger.error(QStringLiteral("thrown at error"), stopSite);
    logger.error(QStringLiteral("thrown at error with an error"), TavrinError::status(500), stopSite);
    // The sink refers to a local counter, so it must be gone before the test returns.
    TavrinLogger::setSink(std::nullopt);
    QLoggingCategory::setFilterRules(QString());
    // Five levels plus the variant that takes an error make six calls. The full count also shows
    // that a sink which has thrown is called again for the next line.
    EXPECT_EQ(calls, 6);
    // The ring was served before the sink failed.
    EXPECT_TRUE(TavrinLogger::recentEntries(1).last().message.endsWith(QStringLiteral("thrown at error with an error TavrinError.status(500)")));
}

// A sink that blocks holds up only its own caller: meanwhile other threads log, read the ring and
// replace the sink. A deadlock fails after a generous wait instead of hanging the suite.
TEST(TavrinLogger, ASinkThatBlocksHoldsNoLockOfTheLogger)
{
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.sink=false"));
    // Tells the test that the sink is really being held, so the second thread cannot slip through
    // before the blocking starts.
    std::latch entered(1);
    std::latch release(1);
    TavrinLogger::setSink([&](LogLevel, const QString &, const QString &line) {
        // Only the line that is meant to block waits; the second thread's line passes through the
        // same sink and would otherwise hang too.
        if (!line.endsWith(QStringLiteral("blocking"))) return;
        entered.count_down();
        release.wait();
    });
    std::thread blocked([] { TavrinLogger(QStringLiteral("sink")).info(QStringLiteral("blocking"), stopSite); });
    entered.wait();
    auto meanwhile = std::async(std::launch::async, [] {
        TavrinLogger(QStringLiteral("sink")).warning(QStringLiteral("meanwhile"), stopSite);
        const QString text = TavrinLogger::recentText(1);
        // The sink is removed while another thread is still inside it, so the logger must keep the
        // function alive until that call returns.
        TavrinLogger::setSink(std::nullopt);
        // The text was read after this thread's own line was logged, and the blocked line entered
        // the ring earlier, so the newest entry is the one from this thread.
        return text;
    });
    const bool finished = meanwhile.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Releasing and joining come before the assertion, which returns from the test on failure:
    // destroying a thread that is still joinable would end the whole program.
    release.count_down();
    blocked.join();
    QLoggingCategory::setFilterRules(QString());
    ASSERT_TRUE(finished) << "logging waited for another thread's sink";
    EXPECT_TRUE(meanwhile.get().endsWith(QStringLiteral("meanwhile")));
    // The removal made during the blocked call must last; the first thread must not put its sink
    // back on return.
    EXPECT_FALSE(TavrinLogger::sink().has_value());
}

// Loggers on many threads while another thread installs and removes the sink; run under
// ThreadSanitizer too. Once the sink is removed for good, no later message reaches it.
TEST(TavrinLoggerConcurrency, LoggingWhileTheSinkIsSwappedIsRaceFree)
{
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.concurrency=false"));
    // Atomic, because several logging threads can be inside the sink at the same moment.
    std::atomic<int> delivered = 0;
    std::atomic<bool> stop = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &stop] {
            TavrinLogger logger(QStringLiteral("concurrency"));
            // Runs until the swapping ends and for at least 200 messages, so a thread that starts
            // late still logs its share.
            for (int i = 0; !stop || i < 200; ++i) {
                logger.info(QStringLiteral("thread %1 message %2").arg(t).arg(i), stopSite);
                // Limits the loop, and with it the test's length, should the swapping thread get
                // very little time to run.
                if (i > 100000) break;
            }
        });
    }
    std::thread swapper([&] {
        for (int i = 0; i < 200; ++i) {
            TavrinLogger::setSink([&delivered](LogLevel, const QString &, const QString &) { ++delivered; });
            std::this_thread::yield();
            // Each round ends with the removal, so no sink is installed once the loop is over.
            TavrinLogger::setSink(std::nullopt);
        }
        stop = true;
    });
    // The swapping thread is joined first because it sets the flag that lets the others finish.
    swapper.join();
    for (auto &thread : threads) thread.join();
    EXPECT_FALSE(TavrinLogger::sink().has_value());
    // All logging threads have ended by now, so no call to the sink can still be under way and the
    // count is final.
    const int settled = delivered;
    TavrinLogger(QStringLiteral("concurrency")).info(QStringLiteral("after removal"), stopSite);
    EXPECT_EQ(delivered, settled);
    // Eight threads with at least 200 messages each make 1600 or more, well over the ring's 500,
    // so it must be exactly full. Entries lost or counted twice in a race could show up as another
    // size.
    EXPECT_EQ(TavrinLogger::recentEntries(TavrinLogger::recentEntryLimit).size(), TavrinLogger::recentEntryLimit);
    QLoggingCategory::setFilterRules(QString());
}
