#pragma once
#include "Platform/RaceAnnotations.h"
#include "Platform/TaskContext.h"

#include <QtCore/QFuture>
#include <QtCore/QFutureWatcher>

#include <coroutine>
#include <utility>

namespace platform {

// `co_await awaitFuture(f)`: the future's value, or its exception rethrown unchanged. The coroutine is
// resumed on the awaiting thread, in its owned task's context, and never once that task's owner has gone.
template <typename T>
class FutureAwaiter {
public:
    explicit FutureAwaiter(QFuture<T> future) : m_future(std::move(future)) {}

    bool await_ready() const { return m_future.isFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        Resumption resumption(handle);
        auto *watcher = new QFutureWatcher<T>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, resumption] {
            watcher->deleteLater();
            resumption.resumeHere();
        });
        watcher->setFuture(m_future);
    }

    T await_resume()
    {
        markTakenOver();
        if constexpr (std::is_void_v<T>) {
            m_future.waitForFinished(); // rethrows the stored exception
        } else {
            return m_future.result();
        }
    }

private:
    QFuture<T> m_future;
};

template <typename T>
FutureAwaiter<T> awaitFuture(QFuture<T> future)
{
    return FutureAwaiter<T>(std::move(future));
}

} // namespace platform
