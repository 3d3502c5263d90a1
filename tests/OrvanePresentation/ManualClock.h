#pragma once
// A monotonic clock that tests move by hand, for the notes model's waits; used by the model tests and by
// the window helper that types into a note on it.
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "Platform/HarnessError.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <coroutine>
#include <list>
#include <memory>

namespace content_testing {

// A monotonic clock that moves only when told: its sleeps end when `advance` passes their deadline, or,
// on a later turn of the event loop, when they are cancelled.
class ManualClock {
public:
    std::chrono::milliseconds now() const { return d->now; }
    // The sleeps under way, and how many sleeps have begun in all.
    int sleeping() const { return int(d->sleepers.size()); }
    int begun() const { return d->begun; }
    // When the last of them ends.
    std::optional<std::chrono::milliseconds> latestDeadline() const
    {
        std::optional<std::chrono::milliseconds> latest;
        for (const auto &sleeper : d->sleepers) latest = std::max(latest.value_or(sleeper->deadline), sleeper->deadline);
        return latest;
    }

    // Moves the clock on; every sleep now due ends, the earliest first.
    void advance(std::chrono::milliseconds by)
    {
        d->now += by;
        for (;;) {
            auto due = d->sleepers.end();
            for (auto it = d->sleepers.begin(); it != d->sleepers.end(); ++it) {
                if ((*it)->deadline <= d->now && (due == d->sleepers.end() || (*it)->deadline < (*due)->deadline)) due = it;
            }
            if (due == d->sleepers.end()) break;
            const std::shared_ptr<Sleeper> sleeper = *due;
            d->sleepers.erase(due);
            sleeper->handle.resume();
        }
    }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, platform::Cancellation cancellation)
    {
        // Named first: g++ 12 destroys a braced temporary inside a co_await expression twice, and a
        // second ~Awaiter left a freed sleeper in the list.
        Awaiter awaiter{d, std::make_shared<Sleeper>(Sleeper{d->now + duration, {}}), std::move(cancellation)};
        co_await awaiter;
    }

    // The model's timing on this clock, with the production delay and a longest wait of half a second:
    // the schedules the tests check are written for it (the production longest wait is shorter, to
    // leave the write its time within the half second).
    orvane::AppProjectContentTiming timing() const
    {
        orvane::AppProjectContentTiming timing;
        timing.longestSaveWait = std::chrono::milliseconds(500);
        timing.sleep = [clock = *this](std::chrono::milliseconds duration, platform::Cancellation cancellation) mutable {
            return clock.sleep(duration, std::move(cancellation));
        };
        timing.now = [clock = *this] { return clock.now(); };
        return timing;
    }

private:
    struct Sleeper {
        std::chrono::milliseconds deadline;
        std::coroutine_handle<> handle;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::list<std::shared_ptr<Sleeper>> sleepers;
        int begun = 0;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        std::shared_ptr<Sleeper> sleeper;
        platform::Cancellation cancellation;
        platform::Cancellation::HandlerId handler = 0;

        bool await_ready() const { return cancellation.isCancelled() || state->now >= sleeper->deadline; }
        void await_suspend(std::coroutine_handle<> handle)
        {
            sleeper->handle = handle;
            state->sleepers.push_back(sleeper);
            ++state->begun;
            // Ends the sleep on a later turn, never inside the call that cancelled it.
            handler = cancellation.onCancel([state = std::weak_ptr(state), sleeper = std::weak_ptr(sleeper)] {
                QMetaObject::invokeMethod(
                    qApp,
                    [state, sleeper] {
                        const auto clock = state.lock();
                        const auto waiting = sleeper.lock();
                        if (!clock || !waiting) return;
                        const auto found = std::find(clock->sleepers.begin(), clock->sleepers.end(), waiting);
                        if (found == clock->sleepers.end()) return;
                        clock->sleepers.erase(found);
                        waiting->handle.resume();
                    },
                    Qt::QueuedConnection);
            });
        }
        void await_resume()
        {
            if (handler) cancellation.removeHandler(handler);
            if (state->now < sleeper->deadline) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
        }
        ~Awaiter()
        {
            // A frame destroyed while asleep leaves nothing behind to resume.
            state->sleepers.remove(sleeper);
        }
    };

    std::shared_ptr<State> d = std::make_shared<State>();
};

} // namespace content_testing
