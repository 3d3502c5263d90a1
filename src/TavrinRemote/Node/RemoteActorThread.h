#pragma once
// The "remote" thread: one thread with its own event loop on which every node actor runs, so that the
// operations of a node interleave only at their awaits. Callers on other threads hop in and back out.
#include "Platform/TaskContext.h"
#include "Platform/ThreadContext.h"

#include <QCoro/QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace tavrin {

// The thread's context; the thread starts on first use and lives as long as the process.
platform::ThreadContext remoteActorThread();
bool onRemoteActorThread();

// `ThreadHop hop{target}; co_await hop;`: resumes the coroutine on the target's thread, in `task`'s context.
// Named before the co_await: g++ 12 destroys a braced temporary inside one twice, and the contexts with it.
struct ThreadHop {
    platform::ThreadContext target;
    platform::TaskContext task{};
    bool await_ready() const { return target.isCurrent(); }
    void await_suspend(std::coroutine_handle<> handle) const
    {
        target.post([handle, task = task] {
            platform::TaskContextScope scope(task);
            handle.resume();
        });
    }
    void await_resume() const {}
};

// Runs `body` on the remote thread and returns its result (or error) on the caller's thread.
template <typename T>
QCoro::Task<T> onRemoteActor(std::function<QCoro::Task<T>()> body)
{
    if (onRemoteActorThread()) co_return co_await body();
    const platform::ThreadContext caller = platform::ThreadContext::current();
    const platform::TaskContext task = platform::TaskContext::current();
    ThreadHop there{remoteActorThread()};
    co_await there;
    std::exception_ptr error;
    std::optional<T> result;
    try {
        result.emplace(co_await body());
    } catch (...) {
        error = std::current_exception();
    }
    ThreadHop back{caller, task};
    co_await back;
    if (error) std::rethrow_exception(error);
    co_return std::move(*result);
}

template <>
inline QCoro::Task<> onRemoteActor<void>(std::function<QCoro::Task<>()> body)
{
    if (onRemoteActorThread()) {
        co_await body();
        co_return;
    }
    const platform::ThreadContext caller = platform::ThreadContext::current();
    const platform::TaskContext task = platform::TaskContext::current();
    ThreadHop there{remoteActorThread()};
    co_await there;
    std::exception_ptr error;
    try {
        co_await body();
    } catch (...) {
        error = std::current_exception();
    }
    ThreadHop back{caller, task};
    co_await back;
    if (error) std::rethrow_exception(error);
}

} // namespace tavrin
