#pragma once
#include "Platform/Cancellation.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "Platform/RaceAnnotations.h"

#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QThreadPool>

#include <atomic>
#include <functional>
#include <optional>
#include <type_traits>

namespace platform {

// The core's own pool for blocking work: several bodies run at once, off the caller's thread.
QThreadPool *coreThreadPool();

// Starts a body on a pool with the hand-over marked for ThreadSanitizer (RaceAnnotations.h): what the
// body captured was written here and is read on the pool's thread.
void startMarked(QThreadPool *pool, std::function<void()> body);

// The result of one coreWork call: awaited with `co_await` (guarded like awaitFuture), or used as a
// QFuture by blocking code.
template <typename T>
class CoreWork {
public:
    explicit CoreWork(QFuture<T> future) : m_future(std::move(future)) {}
    const QFuture<T> &future() const { return m_future; }
    operator QFuture<T>() const { return m_future; }
    FutureAwaiter<T> operator co_await() const { return FutureAwaiter<T>(m_future); }

private:
    QFuture<T> m_future;
};

namespace detail {
template <typename Result>
struct CoreWorkCall {
    enum Phase { queued, running, settled };
    QPromise<Result> promise;
    std::atomic<int> phase{queued};

    bool claim(Phase from, Phase to)
    {
        int expected = from;
        return phase.compare_exchange_strong(expected, to);
    }
    void failCancelled()
    {
        promise.setException(std::make_exception_ptr(HarnessError(QStringLiteral("Operation cancelled"))));
        promise.finish();
    }
};
} // namespace detail

// Runs a blocking body on the core pool for an asynchronous caller. A flag already set when the body is
// due to start fails the call with "Operation cancelled" without running it; so does a flag set while the
// call still waits in the pool's queue, at once. A running body is never abandoned: its caller resumes
// only after it returned. `callerCancellation`, the calling task's flag, is linked to `cancellation` for
// the call only. The body's own exception reaches the awaiting coroutine unchanged.
// A body never blocks on another coreWork call: with every pool thread so blocked, none could finish.
// Make a body that copies its captures as a named local before `co_await coreWork(...)`: g++ 12 destroys
// a closure made inside a co_await expression twice (a source-rules test enforces this).
template <typename Body>
auto coreWork(Cancellation cancellation, Body body, std::optional<Cancellation> callerCancellation = std::nullopt)
    -> CoreWork<std::invoke_result_t<Body &>>
{
    using Result = std::invoke_result_t<Body &>;
    using Call = detail::CoreWorkCall<Result>;
    auto call = std::make_shared<Call>();
    call->promise.start();
    CoreWork<Result> work(call->promise.future());

    Cancellation::HandlerId link = 0;
    if (callerCancellation) link = callerCancellation->onCancel([cancellation] { cancellation.cancel(); });
    const Cancellation::HandlerId whileQueued = cancellation.onCancel([call] {
        if (call->claim(Call::queued, Call::settled)) call->failCancelled();
    });
    auto unlink = [cancellation, callerCancellation, link, whileQueued] {
        cancellation.removeHandler(whileQueued);
        if (callerCancellation) callerCancellation->removeHandler(link);
    };
    if (call->phase.load() == Call::settled) {
        unlink();
        return work;
    }

    std::function<void()> run = [call, cancellation, body = std::move(body), unlink]() mutable {
        markTakenOver();
        if (!call->claim(Call::queued, Call::running)) {
            unlink(); // failed while queued
            return;
        }
        if (cancellation.isCancelled()) {
            call->promise.setException(std::make_exception_ptr(HarnessError(QStringLiteral("Operation cancelled"))));
        } else {
            try {
                if constexpr (std::is_void_v<Result>) {
                    body();
                } else {
                    call->promise.addResult(body());
                }
            } catch (...) {
                call->promise.setException(std::current_exception());
            }
        }
        unlink();
        markHandedOver();
        call->promise.finish();
    };
    markHandedOver();
    coreThreadPool()->start(std::move(run));
    return work;
}

} // namespace platform
