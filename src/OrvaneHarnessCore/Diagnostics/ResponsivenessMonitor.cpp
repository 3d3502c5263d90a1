/*
 * Detects main-thread stalls with a ping that travels from a private serial queue to the main
 * thread and back, and samples memory on the same ticks. Core holds all the state. tick() sends a
 * ping through the postToMain hook, the main thread stamps the time, and answered() closes the
 * ping back on the queue. Starting, stopping, ticking and answering run on that queue, so their
 * state needs no lock; only the context, which note() may set from another thread, has a mutex.
 * Pending callbacks hold weak pointers and do nothing once Core is gone.
 */
#include "OrvaneHarnessCore/Diagnostics/ResponsivenessMonitor.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "Platform/SerialQueue.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

#include <chrono>
#include <ctime>
#include <mutex>

namespace orvane {

namespace {

constexpr double tickSeconds = 0.5;
constexpr double footprintSampleSeconds = 30;
constexpr double heartbeatSeconds = 600;
constexpr quint64 footprintNoticeBytes = 536'870'912; // 512 MiB

// The default uptime hook. On Linux this clock does not advance during suspend, and changes to the
// wall time do not move it, so the difference of two readings is usable as a duration.
double monotonicSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString footprintText(const std::optional<quint64> &footprint)
{
    return footprint ? DiagnosticLogDetails::byteCount(*footprint) : QStringLiteral("unknown");
}

// The number of a "Name:   1234 kB" line.
std::optional<quint64> fieldValue(const QByteArray &status, const QByteArray &name)
{
    // The first line with the name decides, even when its number cannot be parsed. The colon in
    // the match keeps a longer field name from matching. "RssAnon:  2048 kB" is trimmed to "2048
    // kB" and cut to 2048; a line without the unit, such as "Threads: 12", gives 12.
    for (const QByteArray &line : status.split('\n')) {
        if (!line.startsWith(name + ':')) continue;
        QByteArray value = line.mid(name.size() + 1).trimmed();
        if (value.endsWith(" kB")) value.chop(3);
        bool ok = false;
        const quint64 number = value.trimmed().toULongLong(&ok);
        return ok ? std::optional(number) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// Must be owned by a shared_ptr, since the callbacks are built from weak_from_this().
struct ResponsivenessMonitor::Core : std::enable_shared_from_this<Core> {
    explicit Core(Hooks hooks) : hooks(std::move(hooks)) {}

    const Hooks hooks;
    const tavrin::TavrinLogger log{QStringLiteral("performance")};
    std::mutex contextLock;
    QString context = QStringLiteral("launch");
    // On the queue only.
    std::function<void()> stopTicks;
    // Changed on each start and stop of the built-in timer, so that a delayed tick can tell that
    // it is out of date.
    quint64 tickGeneration = 0;
    // Set while a ping is unanswered; at most one is under way, so a blocked main thread does not
    // collect a backlog of them.
    std::optional<double> pingSent;
    // Set once the present stall has been reported. It keeps later ticks from repeating the
    // warning and tells answered() that an end must be logged.
    std::optional<QString> stallContext;
    double nextFootprintSample = 0;
    double nextHeartbeat = 0;
    quint64 reportedFootprint = 0;
    // Last: destroyed first, while the state its remaining items read still exists.
    platform::SerialQueue queue{QString::fromLatin1(queueLabel), platform::SerialQueue::QualityOfService::utility};

    QString currentContext()
    {
        std::lock_guard lock(contextLock);
        return context;
    }

    void begin()
    {
        // A filled stopTicks means that the ticks run, so a repeated start changes nothing.
        if (stopTicks) return;
        std::weak_ptr<Core> weak = weak_from_this();
        if (hooks.startTicks) {
            stopTicks = hooks.startTicks([weak] {
                if (auto core = weak.lock()) core->queue.sync([&core] { core->tick(); });
            });
        } else {
            const quint64 generation = ++tickGeneration;
            scheduleTick(generation);
            // Nothing is cancelled here: the tick already scheduled finds another generation and
            // ends its chain. Start, stop and start give 1, 2 and 3, so a leftover tick of 1
            // cannot run beside the new chain. The raw pointer is enough because Core itself owns
            // this function.
            stopTicks = [this] { ++tickGeneration; };
        }
        log.info(QStringLiteral("Responsiveness monitor started; stall threshold ") + DiagnosticLogDetails::seconds(stallThreshold)
                 + QLatin1Char('.'));
    }

    void end()
    {
        if (!stopTicks) return;
        std::exchange(stopTicks, nullptr)();
    }

    void scheduleTick(quint64 generation)
    {
        std::weak_ptr<Core> weak = weak_from_this();
        queue.asyncAfter(std::chrono::milliseconds(qint64(tickSeconds * 1000)), [weak, generation] {
            auto core = weak.lock();
            if (!core || core->tickGeneration != generation) return;
            core->tick();
            // Each tick schedules the next only after its own work, so ticks do not pile up when
            // one is slow.
            core->scheduleTick(generation);
        });
    }

    void tick()
    {
        const double now = hooks.uptime();
        if (!pingSent) {
            pingSent = now;
            std::weak_ptr<Core> weak = weak_from_this();
            hooks.postToMain([weak] {
                auto core = weak.lock();
                if (!core) return;
                // Read on the main thread, so that time spent waiting for the monitor's queue does
                // not count as blocking.
                const double answeredAt = core->hooks.uptime();
                std::weak_ptr<Core> back = core;
                core->queue.async([back, answeredAt] {
                    if (auto c = back.lock()) c->answered(answeredAt);
                });
            });
        } else {
            const double elapsed = now - *pingSent;
            // With a ping sent at 10.0, the ticks up to 11.5 stay silent and one at 12.0 reports 2
            // seconds.
            if (elapsed >= stallThreshold && !stallContext) {
                stallContext = currentContext();
                log.warning(QStringLiteral("Main thread unresponsive for ") + DiagnosticLogDetails::seconds(elapsed)
                            + QStringLiteral(" so far; context=") + *stallContext + QStringLiteral("; footprint=")
                            + footprintText(hooks.footprint()) + QLatin1Char('.'));
            }
        }
        if (now >= nextFootprintSample) {
            // Moved on before the sample is taken, so a failed reading is tried again after 30
            // seconds and not on the next tick. The initial 0 makes the first tick take a sample.
            nextFootprintSample = now + footprintSampleSeconds;
            sampleFootprint(now);
        }
    }

    void answered(double at)
    {
        // Clearing the ping lets the next tick send a new one. A ping answered before a tick has
        // reported it leaves no log entry.
        if (!pingSent) return;
        const double sent = *std::exchange(pingSent, std::nullopt);
        if (!stallContext) return;
        const QString started = *std::exchange(stallContext, std::nullopt);
        log.warning(QStringLiteral("Main thread was blocked for ") + DiagnosticLogDetails::seconds(at - sent)
                    + QStringLiteral("; started in context=") + started + QStringLiteral("; now context=") + currentContext()
                    + QLatin1Char('.'));
    }

    void sampleFootprint(double now)
    {
        const auto footprint = hooks.footprint();
        if (!footprint) return;
        const auto threads = hooks.threadCount();
        const QString threadText = threads ? QString::number(*threads) : QStringLiteral("unknown");
        // The limit rises with each notice: after one at 600 MiB the next needs 1200 MiB. Before
        // the first notice the doubled value is 0, so the 512 MiB floor decides. A shrinking
        // footprint does not lower the limit.
        const bool grown = *footprint >= std::max(footprintNoticeBytes, 2 * reportedFootprint);
        if (!grown && now < nextHeartbeat) {
            log.debug(QStringLiteral("Memory footprint ") + footprintText(footprint) + QLatin1Char('.'));
            return;
        }
        // A growth notice also counts as the heartbeat and puts the next one off by ten minutes.
        nextHeartbeat = now + heartbeatSeconds;
        const QString text = QStringLiteral("Memory footprint ") + footprintText(footprint) + QStringLiteral("; threads=")
            + threadText + QStringLiteral("; context=") + currentContext() + QLatin1Char('.');
        if (grown) {
            reportedFootprint = *footprint;
            log.notice(text);
        } else {
            // Every ten minutes of every session: the saved log's, not the terminal's.
            log.toDiagnosticLog(tavrin::LogLevel::info, text);
        }
    }
};

ResponsivenessMonitor::Hooks ResponsivenessMonitor::liveHooks()
{
    Hooks hooks;
    hooks.uptime = monotonicSeconds;
    hooks.postToMain = [](std::function<void()> work) {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
    };
    hooks.footprint = currentFootprint;
    hooks.threadCount = currentThreadCount;
    return hooks;
}

ResponsivenessMonitor::ResponsivenessMonitor(Hooks hooks) : d(std::make_shared<Core>(std::move(hooks))) {}

ResponsivenessMonitor::~ResponsivenessMonitor()
{
    stop();
}

ResponsivenessMonitor &ResponsivenessMonitor::shared()
{
    // Never destroyed: the main thread may still be answering a ping while the process exits.
    static auto *monitor = new ResponsivenessMonitor();
    return *monitor;
}

void ResponsivenessMonitor::start()
{
    std::weak_ptr<Core> weak = d;
    d->queue.async([weak] {
        if (auto core = weak.lock()) core->begin();
    });
}

void ResponsivenessMonitor::stop()
{
    // Waits, so that no tick is running on the queue when this returns; the destructor relies on
    // the same call.
    d->queue.sync([this] { d->end(); });
}

void ResponsivenessMonitor::note(const QString &context)
{
    std::lock_guard lock(d->contextLock);
    d->context = context;
}

std::optional<quint64> ResponsivenessMonitor::currentFootprint()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseProcessStatus(file.readAll()).footprint;
}

std::optional<qint64> ResponsivenessMonitor::currentThreadCount()
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return parseProcessStatus(file.readAll()).threads;
}

ResponsivenessMonitor::ProcessMetrics ResponsivenessMonitor::parseProcessStatus(const QByteArray &status)
{
    ProcessMetrics metrics;
    const auto anonymous = fieldValue(status, "RssAnon");
    // Without RssAnon there is no footprint, while a missing VmSwap counts as 0. The fields are in
    // kB: 2048 and 1024 give 3072 * 1024 = 3145728 bytes.
    if (anonymous) metrics.footprint = (*anonymous + fieldValue(status, "VmSwap").value_or(0)) * 1024;
    if (const auto threads = fieldValue(status, "Threads")) metrics.threads = qint64(*threads);
    return metrics;
}

} // namespace orvane
