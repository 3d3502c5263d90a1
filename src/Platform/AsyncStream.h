#pragma once
#include "Platform/ThreadContext.h"

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace platform {

// A stream of values from any producer thread to one consumer that awaits them on its own thread
// (which runs a Qt event loop). `finish()` ends it: the consumer gets the buffered values, then nothing.
// With a buffer limit only the newest values are kept.
template <typename T>
class AsyncStream {
    struct State {
        std::mutex lock;
        std::deque<T> values;
        bool finished = false;
        std::optional<std::size_t> limit;
        std::coroutine_handle<> waiter;
        std::optional<ThreadContext> waiterContext;
    };

public:
    explicit AsyncStream(std::optional<std::size_t> bufferNewest = std::nullopt) : d(std::make_shared<State>())
    {
        d->limit = bufferNewest;
    }

    // Returns false when the stream has already finished (the value is dropped).
    bool yield(T value) const
    {
        std::coroutine_handle<> waiter;
        std::optional<ThreadContext> context;
        {
            std::lock_guard lock(d->lock);
            if (d->finished) return false;
            d->values.push_back(std::move(value));
            if (d->limit && d->values.size() > *d->limit) d->values.pop_front();
            waiter = std::exchange(d->waiter, nullptr);
            context = d->waiterContext;
        }
        if (waiter) context->post([waiter] { waiter.resume(); });
        return true;
    }

    void finish() const
    {
        std::coroutine_handle<> waiter;
        std::optional<ThreadContext> context;
        {
            std::lock_guard lock(d->lock);
            if (d->finished) return;
            d->finished = true;
            waiter = std::exchange(d->waiter, nullptr);
            context = d->waiterContext;
        }
        if (waiter) context->post([waiter] { waiter.resume(); });
    }

    bool isFinished() const
    {
        std::lock_guard lock(d->lock);
        return d->finished;
    }

    // `co_await stream.next()`: the next value, or nothing once the stream has finished and is drained.
    auto next() const
    {
        struct Awaiter {
            std::shared_ptr<State> d;
            bool await_ready()
            {
                std::lock_guard lock(d->lock);
                return !d->values.empty() || d->finished;
            }
            bool await_suspend(std::coroutine_handle<> handle)
            {
                std::lock_guard lock(d->lock);
                if (!d->values.empty() || d->finished) return false;
                d->waiter = handle;
                d->waiterContext = ThreadContext::current();
                return true;
            }
            std::optional<T> await_resume()
            {
                std::lock_guard lock(d->lock);
                if (d->values.empty()) return std::nullopt;
                T value = std::move(d->values.front());
                d->values.pop_front();
                return value;
            }
        };
        return Awaiter{d};
    }

private:
    std::shared_ptr<State> d;
};

} // namespace platform
