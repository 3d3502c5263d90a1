/*
 * Drives the monitor by hand and checks the lines that it logs about a blocked main thread and
 * about memory. Fake supplies the clock, the metrics and a main thread that answers only when told
 * to, and PerformanceLog collects the lines. A test starts the monitor, waits until its ticks are
 * set up, then moves time with tickAt and answers pings with answerAt; leaving pings unanswered is
 * what simulates a block. Both helpers are declared before the monitor, so they outlive it, as
 * their captured pointers require. The last two tests cover the parsing of process status text and
 * the live hooks.
 */
#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"
#include "QtPrinters.h"
#include "SystemLogCapture.h"
#include "TavrinCore/TavrinLogger.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <QtCore/QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using orvane::ResponsivenessMonitor;

namespace {

struct Line {
    tavrin::LogLevel level;
    QString message;
};

// Collects what the logger writes under "performance".
class PerformanceLog {
public:
    // The sink is shared by the whole process, so two of these objects at once would take lines
    // from each other.
    PerformanceLog()
    {
        tavrin::TavrinLogger::setSink([this](tavrin::LogLevel level, const QString &category, const QString &line) {
            if (category != QLatin1String("tavrin.performance")) return;
            // The message follows an arrow with a space on either side. These are three
            // characters, hence arrow + 3. A line without an arrow is kept whole.
            const qsizetype arrow = line.indexOf(QStringLiteral(" \u2192 "));
            // Lines can arrive from the monitor's queue while the test reads them.
            std::lock_guard lock(m_lock);
            m_lines.push_back(Line{level, arrow < 0 ? line : line.mid(arrow + 3)});
        });
    }
    // The sink captures this, so it is taken away before the members it writes to are destroyed.
    ~PerformanceLog() { tavrin::TavrinLogger::setSink(std::nullopt); }

    // Returns a copy made under the lock, so callers can loop over it while more lines come in.
    std::vector<Line> lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const Line &line : lines()) {
            if (line.message.startsWith(prefix)) found.push_back(line.message);
        }
        return found;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Line> m_lines;
};

// The main thread, the clock and the metrics, driven by the test.
class Fake {
public:
    // Atomic because the test sets it and the monitor may read it on its own queue.
    std::atomic<double> uptime{100.0};
    // Neither atomic nor locked. The tests change the metrics only before start() or between
    // ticks, when no tick is reading them.
    std::optional<quint64> footprint = 300ull * 1024 * 1024;
    std::optional<qint64> threads = 7;

    ResponsivenessMonitor::Hooks hooks()
    {
        ResponsivenessMonitor::Hooks h;
        h.uptime = [this] { return uptime.load(); };
        // Queues the work without running it. Until answerAt is called the main thread looks
        // blocked.
        h.postToMain = [this](std::function<void()> work) {
            std::lock_guard lock(m_lock);
            m_posted.push_back(std::move(work));
        };
        h.footprint = [this] { return footprint; };
        h.threadCount = [this] { return threads; };
        // Called on the monitor's queue.
        h.startTicks = [this](std::function<void()> tick) {
            {
                std::lock_guard lock(m_lock);
                ++m_tickStarts;
                m_tick = std::move(tick);
            }
            // Notified after the inner scope has released the lock, so the woken waiter can take
            // it at once.
            m_ticking.notify_all();
            // The function returned here is how the monitor ends its ticks. It clears m_tick,
            // after which tickAt fails the test instead of calling a stale function.
            return std::function<void()>([this] {
                std::lock_guard lock(m_lock);
                m_tick = nullptr;
            });
        };
        return h;
    }

    // Waits until the monitor has started its ticks (start() hands them to its queue).
    void waitForTicks()
    {
        std::unique_lock lock(m_lock);
        // The 30 seconds only bound a broken start. The predicate also covers ticks that started
        // before the wait, when the notification has already passed.
        ASSERT_TRUE(m_ticking.wait_for(lock, std::chrono::seconds(30), [this] { return bool(m_tick); }))
            << "the monitor did not start";
    }
    // Counts starts over the life of the object. Stopping does not lower it.
    int tickStarts()
    {
        std::lock_guard lock(m_lock);
        return m_tickStarts;
    }
    // One tick at the given uptime; it runs on the monitor's queue and has finished on return.
    void tickAt(double at)
    {
        // Set before the tick runs, since the tick reads the time through the uptime hook.
        uptime = at;
        std::function<void()> tick;
        {
            std::lock_guard lock(m_lock);
            // Copied under the lock and called after it is released. The tick posts pings through
            // postToMain, which takes the same non-recursive mutex, so calling it under the lock
            // would deadlock.
            tick = m_tick;
        }
        ASSERT_TRUE(tick) << "the monitor is not ticking";
        tick();
    }
    void ticksUpTo(double from, double to)
    {
        // Steps of half a second, both ends included: 100.5 to 101.5 gives ticks at 100.5, 101.0
        // and 101.5. The small tolerance keeps the last step if rounding lands just above the end.
        for (double at = from; at <= to + 1e-9; at += 0.5) tickAt(at);
    }
    // The main thread gets to the pings posted so far.
    void answerAt(double at)
    {
        uptime = at;
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard lock(m_lock);
            // Takes the whole queue in one step and runs it unlocked. Work that posts again does
            // not deadlock, and its ping waits for the next answerAt.
            posted.swap(m_posted);
        }
        for (auto &work : posted) work();
    }
    std::size_t pendingPings()
    {
        std::lock_guard lock(m_lock);
        return m_posted.size();
    }

private:
    // Guards the posted work, the tick and the count of starts.
    std::mutex m_lock;
    std::condition_variable m_ticking;
    std::vector<std::function<void()>> m_posted;
    std::function<void()> m_tick;
    int m_tickStarts = 0;
};

} // namespace

TEST(ResponsivenessMonitor, ABlockUnderTheThresholdLogsNothing)
{
    PerformanceLog log;
    Fake fake;
    ResponsivenessMonitor monitor(fake.hooks());
    monitor.note(QStringLiteral("A"));
    monitor.start();
    fake.waitForTicks();
    fake.tickAt(100.0);
    EXPECT_EQ(fake.pendingPings(), 1u);
    fake.ticksUpTo(100.5, 101.5);
    // The ping from 100.0 is now 1.9 s old, just under the threshold of 2 s.
    fake.tickAt(101.9);
    EXPECT_EQ(fake.pendingPings(), 1u) << "one ping at a time";
    fake.answerAt(101.9);
    // The answer cleared the outstanding ping, so this tick may post a new one.
    fake.tickAt(102.4);
    EXPECT_TRUE(log.startingWith(QStringLiteral("Main thread")).isEmpty());
    EXPECT_EQ(fake.pendingPings(), 1u) << "the next tick pings again";
}

TEST(ResponsivenessMonitor, ALongBlockIsReportedOnceAsItHappensAndOnceWhenItEnds)
{
    PerformanceLog log;
    Fake fake;
    ResponsivenessMonitor monitor(fake.hooks());
    monitor.note(QStringLiteral("A"));
    monitor.start();
    fake.waitForTicks();
    fake.tickAt(100.0);
    fake.ticksUpTo(100.5, 101.5);
    EXPECT_TRUE(log.startingWith(QStringLiteral("Main thread unresponsive")).isEmpty());
    // 102.0 - 100.0 reaches the threshold exactly, and that already counts as a stall.
    fake.tickAt(102.0);
    const QStringList first = log.startingWith(QStringLiteral("Main thread unresponsive"));
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0], QStringLiteral("Main thread unresponsive for 2.000 s so far; context=A; footprint=300 MB."));
    // Six more ticks during the same block must not repeat the report.
    fake.ticksUpTo(102.5, 105.0);
    // Changes the context while the thread is still blocked. The final line therefore names A,
    // where the block began, and B, where it ended. Its length is 105.0 - 100.0, from the ping to
    // the answer.
    monitor.note(QStringLiteral("B"));
    fake.answerAt(105.0);
    fake.tickAt(105.5);
    EXPECT_EQ(log.startingWith(QStringLiteral("Main thread unresponsive")).size(), 1);
    EXPECT_EQ(log.startingWith(QStringLiteral("Main thread was blocked")),
              QStringList{QStringLiteral("Main thread was blocked for 5.000 s; started in context=A; now context=B.")});
    // Both the report during the block and the one after it are warnings.
    for (const Line &line : log.lines()) {
        if (line.message.startsWith(QStringLiteral("Main thread"))) {
            EXPECT_EQ(line.level, tavrin::LogLevel::warning);
        }
    }
}

TEST(ResponsivenessMonitor, StartingTwiceStartsOneTimerAndLogsOnce)
{
    PerformanceLog log;
    Fake fake;
    ResponsivenessMonitor monitor(fake.hooks());
    monitor.start();
    monitor.start();
    fake.waitForTicks();
    fake.tickAt(100.0); // after both starts: the queue runs in order
    // The second start() must be without effect while the monitor runs; another timer would double
    // the ticks.
    EXPECT_EQ(fake.tickStarts(), 1);
    EXPECT_EQ(log.startingWith(QStringLiteral("Responsiveness monitor started")),
              QStringList{QStringLiteral("Responsiveness monitor started; stall threshold 2.000 s.")});
    monitor.stop();
    monitor.start();
    fake.waitForTicks();
    EXPECT_EQ(fake.tickStarts(), 2) << "a start after stop() starts anew";
}

TEST(ResponsivenessMonitor, UnreadableMetricsGiveUnknownAndNoSamples)
{
    PerformanceLog log;
    Fake fake;
    // Unreadable from the first tick on, so no earlier value can be reused in the report.
    fake.footprint.reset();
    fake.threads.reset();
    ResponsivenessMonitor monitor(fake.hooks());
    monitor.note(QStringLiteral("A"));
    monitor.start();
    fake.waitForTicks();
    fake.ticksUpTo(100.0, 102.0);
    EXPECT_EQ(log.startingWith(QStringLiteral("Main thread unresponsive")),
              QStringList{QStringLiteral("Main thread unresponsive for 2.000 s so far; context=A; footprint=unknown.")});
    fake.answerAt(102.0);
    // Runs on for more than 30 s, the spacing at which the next test expects a sample. Without a
    // footprint there is nothing to log.
    fake.ticksUpTo(102.5, 140.0);
    EXPECT_TRUE(log.startingWith(QStringLiteral("Memory footprint")).isEmpty());
}

TEST(ResponsivenessMonitor, FootprintHeartbeatsAndNotices)
{
    // With the rules a program runs with.
    testing_support::SystemLogCapture systemLog{QString()};
    PerformanceLog log;
    Fake fake;
    ResponsivenessMonitor monitor(fake.hooks());
    monitor.start();
    fake.waitForTicks();
    // Answers the ping of the previous sample shortly before the next tick. With samples 30 s
    // apart that answer is late, so stall lines can appear too; the filter below keeps just the
    // footprint lines.
    const auto sampleAt = [&fake](double at) {
        fake.answerAt(at - 0.25);
        fake.tickAt(at);
    };
    sampleAt(100.0); // first tick: a heartbeat at once
    sampleAt(130.0); // due again, not grown: debug
    fake.footprint = 600ull * 1024 * 1024;
    sampleAt(160.0); // past 512 MiB: a notice
    fake.footprint = 1000ull * 1024 * 1024;
    sampleAt(190.0); // less than twice: debug
    fake.footprint = 1200ull * 1024 * 1024;
    // 1,200 MiB is exactly twice the 600 of the last notice. The 1,000 before it fell short, and
    // as a debug sample it did not become the new base for comparison.
    sampleAt(220.0); // twice the last notice
    // 790 - 220 is 570 s, short of the 600 s that the next sample reaches.
    sampleAt(790.0); // not yet ten minutes after the last notice: debug
    sampleAt(820.0); // ten minutes after it: a heartbeat

    std::vector<std::pair<tavrin::LogLevel, QString>> samples;
    for (const Line &line : log.lines()) {
        if (line.message.startsWith(QStringLiteral("Memory footprint"))) samples.emplace_back(line.level, line.message);
    }
    // Heartbeats and notices carry threads and context, debug samples just the size. The context
    // is launch because no test step called note(). From 1,024 MiB on the size is shown in whole
    // gigabytes, so 1,200 MiB reads "1 GB" while 1,000 stays in megabytes.
    const std::vector<std::pair<tavrin::LogLevel, QString>> expected = {
        {tavrin::LogLevel::info, QStringLiteral("Memory footprint 300 MB; threads=7; context=launch.")},
        {tavrin::LogLevel::debug, QStringLiteral("Memory footprint 300 MB.")},
        {tavrin::LogLevel::notice, QStringLiteral("Memory footprint 600 MB; threads=7; context=launch.")},
        {tavrin::LogLevel::debug, QStringLiteral("Memory footprint 1000 MB.")},
        {tavrin::LogLevel::notice, QStringLiteral("Memory footprint 1 GB; threads=7; context=launch.")},
        {tavrin::LogLevel::debug, QStringLiteral("Memory footprint 1 GB.")},
        {tavrin::LogLevel::info, QStringLiteral("Memory footprint 1 GB; threads=7; context=launch.")},
    };
    EXPECT_EQ(samples, expected);
    // The system log is the terminal here: of the footprint it hears only the notices, never the
    // heartbeats (the diagnostic log has those).
    QStringList shown;
    // Cuts each line after its first arrow, so the prefix of the terminal output does not take
    // part in the comparison.
    for (const testing_support::SystemLogLine &line : systemLog.lines())
        if (line.text.contains(QStringLiteral("Memory footprint"))) shown.push_back(line.text.section(QStringLiteral(" \u2192 "), 1));
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Memory footprint 600 MB; threads=7; context=launch."),
                                  QStringLiteral("Memory footprint 1 GB; threads=7; context=launch.")}));
}

TEST(ResponsivenessMonitor, ProcessStatusGivesAnonymousMemoryWithSwapAndThreads)
{
    const QByteArray status = "Name:\torvane\nVmRSS:\t  9000 kB\nRssAnon:\t  2048 kB\nRssFile:\t 100 kB\nVmSwap:\t  1024 kB\n"
                              "Threads:\t12\n";
    const auto metrics = ResponsivenessMonitor::parseProcessStatus(status);
    // RssAnon and VmSwap add up: 2048 + 1024 is 3072 kB. VmRSS and RssFile stand in the input to
    // show that they are not counted.
    EXPECT_EQ(metrics.footprint, 3072ull * 1024);
    EXPECT_EQ(metrics.threads, 12);
    const auto empty = ResponsivenessMonitor::parseProcessStatus("Name:\tx\n");
    // A missing field gives no value instead of 0, which would look like a real reading.
    EXPECT_EQ(empty.footprint, std::nullopt);
    EXPECT_EQ(empty.threads, std::nullopt);
}

TEST(ResponsivenessMonitor, LiveHooksReachTheMainThreadAndReadThisProcess)
{
    // An unreadable value becomes 0 and fails the comparison, so this also checks that the figure
    // could be read.
    EXPECT_GT(ResponsivenessMonitor::currentFootprint().value_or(0), 0u);
    EXPECT_GE(ResponsivenessMonitor::currentThreadCount().value_or(0), 1);
    const auto hooks = ResponsivenessMonitor::liveHooks();
    const double before = hooks.uptime();
    EXPECT_GE(hooks.uptime(), before);
    QEventLoop loop;
    Qt::HANDLE ranOn = nullptr;
    std::thread poster([&hooks, &loop, &ranOn] {
        hooks.postToMain([&loop, &ranOn] {
            ranOn = QThread::currentThreadId();
            loop.quit();
        });
    });
    // The work is posted from another thread before the loop runs. It has to wait in the main
    // thread's event queue until exec() delivers it, and its quit() is what ends the loop. Because
    // it then runs on this thread, ranOn needs no lock.
    poster.join();
    loop.exec();
    EXPECT_EQ(ranOn, QThread::currentThreadId());
}
