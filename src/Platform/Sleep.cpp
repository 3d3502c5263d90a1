/*
 * Suspends a coroutine on a single-shot timer that expires or is cut short by a cancellation. Both
 * paths meet in one shared state, where the first to arrive drops the timer and resumes the
 * coroutine. Resuming then removes the cancel handler and reports a cancellation by throwing.
 */
#include "Platform/Sleep.h"

#include "Platform/TaskContext.h"

#include <QtCore/QTimer>

namespace platform {

// Everything but the cancellation handler runs on the awaiting thread.
struct SleepAwaiter::State {
    std::chrono::milliseconds duration;
    std::optional<Cancellation> cancellation;
    std::optional<Resumption> resumption;
    QTimer *timer = nullptr;
    Cancellation::HandlerId handler = 0;
    bool ended = false;

    void end(bool fromTimer)
    {
        // A cancel posted just before the timeout may arrive after it, and the handle must not be
        // resumed twice.
        if (ended) return;
        ended = true;
        if (fromTimer) {
            timer->deleteLater(); // inside its own signal
        } else {
            delete timer;
        }
        timer = nullptr;
        resumption->resumeHere();
    }
};

SleepAwaiter::SleepAwaiter(std::chrono::milliseconds duration, std::optional<Cancellation> cancellation)
    : d(std::make_shared<State>())
{
    d->duration = duration;
    d->cancellation = TaskContext::cancellationOr(std::move(cancellation));
}

bool SleepAwaiter::await_ready() const
{
    return d->duration.count() <= 0 || (d->cancellation && d->cancellation->isCancelled());
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    d->resumption.emplace(handle);
    d->timer = new QTimer;
    d->timer->setSingleShot(true);
    QObject::connect(d->timer, &QTimer::timeout, d->timer, [s = d] { s->end(true); });
    d->timer->start(d->duration);
    if (d->cancellation) {
        // Holds the state weakly: a flag that outlives the wait keeps nothing alive.
        d->handler = d->cancellation->onCancel([weak = std::weak_ptr<State>(d), thread = d->resumption->thread()] {
            // The cancelling thread may be another one, while the timer must be deleted on its
            // own.
            thread.post([weak] {
                if (auto s = weak.lock()) s->end(false);
            });
        });
    }
}

void SleepAwaiter::await_resume()
{
    if (!d->cancellation) return;
    d->cancellation->removeHandler(d->handler);
    // Reached without suspending too: a 0 ms sleep under a cancelled flag still throws.
    d->cancellation->check();
}

} // namespace platform
