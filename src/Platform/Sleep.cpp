#include "Platform/Sleep.h"

#include "Platform/ThreadContext.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>

namespace platform {

struct SleepAwaiter::State {
    std::chrono::milliseconds duration;
    Cancellation cancellation;
    std::atomic<bool> resumed = false;
    std::coroutine_handle<> handle;
    Cancellation::HandlerId handler = 0;

    void resumeOnce()
    {
        if (!resumed.exchange(true)) handle.resume();
    }
};

SleepAwaiter::SleepAwaiter(std::chrono::milliseconds duration, Cancellation cancellation) : d(std::make_shared<State>())
{
    d->duration = duration;
    d->cancellation = std::move(cancellation);
}

bool SleepAwaiter::await_ready() const
{
    return d->duration.count() <= 0 || d->cancellation.isCancelled();
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> handle)
{
    d->handle = handle;
    const ThreadContext context = ThreadContext::current();
    QTimer::singleShot(d->duration, QThread::currentThread()->eventDispatcher(), [s = d] { s->resumeOnce(); });
    // The handler only holds the state weakly, so a flag that outlives the wait keeps nothing alive.
    d->handler = d->cancellation.onCancel([weak = std::weak_ptr<State>(d), context] {
        context.post([weak] {
            if (auto s = weak.lock()) s->resumeOnce();
        });
    });
}

void SleepAwaiter::await_resume()
{
    d->cancellation.removeHandler(d->handler);
    d->cancellation.check();
}

} // namespace platform
