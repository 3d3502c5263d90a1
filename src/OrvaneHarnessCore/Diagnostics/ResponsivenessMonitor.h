#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// Watches the main thread from a queue of its own: every half second it pings the main thread, or, while
// a ping is unanswered, measures how long the thread has been blocked. A block of two seconds or more is
// logged once as it happens and once when it ends, with the navigation context the user was in. Every
// 30 seconds it samples the memory footprint: a heartbeat every ten minutes, a notice when the footprint
// reaches 512 MiB or doubles. Everything goes to the logger's "performance" category.
class ResponsivenessMonitor {
public:
    // What the monitor reads and drives; tests give their own so that nothing waits on the clock.
    struct Hooks {
        // Seconds on a clock that stops while the machine sleeps, so a suspended laptop is no stall.
        std::function<double()> uptime;
        // Runs the function on the main thread, later.
        std::function<void(std::function<void()>)> postToMain;
        std::function<std::optional<quint64>()> footprint;
        std::function<std::optional<qint64>()> threadCount;
        // Starts calling `tick` repeatedly and returns what stops it. Empty: every 0.5 s on the monitor's queue.
        std::function<std::function<void()>(std::function<void()> tick)> startTicks;
    };

    static constexpr double stallThreshold = 2.0;
    static constexpr auto queueLabel = "com.zembra.Orvane.responsiveness";

    // The process's own uptime, main thread, footprint and thread count.
    static Hooks liveHooks();
    explicit ResponsivenessMonitor(Hooks hooks = liveHooks());
    ~ResponsivenessMonitor();
    ResponsivenessMonitor(const ResponsivenessMonitor &) = delete;
    ResponsivenessMonitor &operator=(const ResponsivenessMonitor &) = delete;

    // The process-wide monitor, created on first use.
    static ResponsivenessMonitor &shared();

    // From any thread, any number of times: starts the ticks unless they run.
    void start();
    // Waits for the monitor's queue; a later start() starts anew.
    void stop();
    // The navigation context named in stall reports.
    void note(const QString &context);

    // Anonymous resident memory plus swap, in bytes; none when it cannot be read.
    static std::optional<quint64> currentFootprint();
    static std::optional<qint64> currentThreadCount();

    // The footprint and thread count in the text of /proc/<pid>/status.
    struct ProcessMetrics {
        std::optional<quint64> footprint;
        std::optional<qint64> threads;
    };
    static ProcessMetrics parseProcessStatus(const QByteArray &status);

private:
    struct Core;
    std::shared_ptr<Core> d;
};

} // namespace orvane
