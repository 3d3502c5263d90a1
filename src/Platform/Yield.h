#pragma once
#include "Platform/TaskContext.h"

#include <coroutine>

namespace platform {

// `co_await yieldToEventLoop()`: always suspends, and resumes on the calling thread's next event-loop
// turn, after the work already queued there, in the owned task's context (never once its owner has
// gone). It does not look at cancellation. Throws HarnessError on a thread without an event loop.
class YieldAwaiter {
public:
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { Resumption(handle).post(); }
    void await_resume() const noexcept {}
};

inline YieldAwaiter yieldToEventLoop()
{
    return {};
}

} // namespace platform
