#pragma once
// The next launch's reaper in tests, with rounds of chosen lengths: a short SIGTERM round spares the
// wait for processes that ignore the signal. A process that got a signal that ends it ends only once
// the kernel runs it, which on a busy machine may take longer than a short round; the SIGKILL round, and
// the SIGTERM round of processes expected to end by it, are given a bound that only stops a broken test.
#include "OrvaneHarnessCore/Process/OwnedProcessReaper.h"

#include <csignal>
#include <memory>

namespace testing_support {

// The reaper's grace is one second of a clock that runs, in each round, at the pace that makes that
// second last the round's given number of seconds.
inline orvane::OwnedProcessReaper reaperWithRounds(const QString &folder, std::optional<orvane::ProcessRecord> owner, double termSeconds,
                                                   double killSeconds = 30)
{
    orvane::OwnedProcessReaper reaper(folder, std::move(owner));
    reaper.grace = 1;
    struct Clock {
        double base = 0;  // the reaper's time when the pace last changed
        double since = 0; // the real time then
        double pace = 1;  // real seconds per second of the reaper's
    };
    const orvane::OwnedProcessReaper::System live = reaper.system;
    const auto clock = std::make_shared<Clock>();
    clock->base = clock->since = live.uptime();
    reaper.system.signal = [live, clock, termSeconds, killSeconds](const orvane::ProcessRecord &record, int number) {
        const double pace = number == SIGKILL ? killSeconds : termSeconds;
        if (pace != clock->pace) {
            const double now = live.uptime();
            clock->base += (now - clock->since) / clock->pace;
            clock->since = now;
            clock->pace = pace;
        }
        return live.signal(record, number);
    };
    reaper.system.uptime = [live, clock] { return clock->base + (live.uptime() - clock->since) / clock->pace; };
    return reaper;
}

// A short SIGTERM round; a SIGKILL round as long as a killed process may take on a busy machine.
inline orvane::OwnedProcessReaper shortGraceReaper(const QString &folder, std::optional<orvane::ProcessRecord> owner, double grace = 0.3)
{
    return reaperWithRounds(folder, std::move(owner), grace);
}

} // namespace testing_support
