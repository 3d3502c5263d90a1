#pragma once
#include "Platform/Cancellation.h"

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace platform {

// `co_await sleepFor(d, c)`: waits on the calling thread's event loop for `d`, or less when `c` (by
// default the owned task's own cancellation) is cancelled, in which case it throws "Operation cancelled"
// and its timer is released at once. The awaiter keeps all its state shared, so copies made by the
// compiler or by await_transform stay one wait.
class SleepAwaiter {
public:
    SleepAwaiter(std::chrono::milliseconds duration, std::optional<Cancellation> cancellation);
    bool await_ready() const;
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume();

private:
    struct State;
    std::shared_ptr<State> d;
};

inline SleepAwaiter sleepFor(std::chrono::milliseconds duration, std::optional<Cancellation> cancellation = std::nullopt)
{
    return SleepAwaiter(duration, std::move(cancellation));
}

} // namespace platform
