#pragma once
#include "Platform/Cancellation.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"

#include <coroutine>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform {

template <typename T>
class BroadcastStream;

// A stream of values from any producer thread to one reader that awaits them on its own thread (which
// runs a Qt event loop). `finish()` ends it: the reader gets the buffered values, then nothing. With a
// buffer limit only the newest values are kept. Only one reader may wait at a time: a second waiter
// fails loudly instead of silently taking the first one's place. Several readers take a BroadcastStream.
template <typename T>
class AsyncStream {
    struct State {
        std::mutex lock;
        std::deque<T> values;
        bool finished = false;
        std::optional<std::size_t> limit;
        std::optional<Resumption> waiter;
        std::uint64_t waitSequence = 0;
    };

public:
    explicit AsyncStream(std::optional<std::size_t> bufferNewest = std::nullopt) : d(std::make_shared<State>())
    {
        d->limit = bufferNewest;
    }

    // Returns false when the stream has already finished (the value is dropped).
    bool yield(T value) const
    {
        std::optional<Resumption> waiter;
        {
            std::lock_guard lock(d->lock);
            if (d->finished) return false;
            d->values.push_back(std::move(value));
            if (d->limit && d->values.size() > *d->limit) d->values.pop_front();
            waiter = std::exchange(d->waiter, std::nullopt);
        }
        if (waiter) waiter->post();
        return true;
    }

    void finish() const
    {
        std::optional<Resumption> waiter;
        {
            std::lock_guard lock(d->lock);
            if (d->finished) return;
            d->finished = true;
            waiter = std::exchange(d->waiter, std::nullopt);
        }
        if (waiter) waiter->post();
    }

    bool isFinished() const
    {
        std::lock_guard lock(d->lock);
        return d->finished;
    }

    // `co_await stream.next()`: the next value, or nothing once the stream has finished and is drained.
    // Fails with "Operation cancelled" once `cancellation` (by default the owned task's own) is cancelled,
    // also while waiting, so an owner can shut down while a producer lives on.
    auto next(std::optional<Cancellation> cancellation = std::nullopt) const
    {
        struct Awaiter {
            std::shared_ptr<State> d;
            std::optional<Cancellation> cancellation;
            Cancellation::HandlerId handler = 0;

            bool await_ready()
            {
                if (cancellation && cancellation->isCancelled()) return true;
                std::lock_guard lock(d->lock);
                return !d->values.empty() || d->finished;
            }
            bool await_suspend(std::coroutine_handle<> handle)
            {
                Resumption resumption(handle);
                std::uint64_t sequence = 0;
                {
                    std::lock_guard lock(d->lock);
                    if (!d->values.empty() || d->finished) return false;
                    if (d->waiter) throw HarnessError(QStringLiteral("A second reader awaits a stream that has one reader"));
                    d->waiter = std::move(resumption);
                    sequence = ++d->waitSequence;
                }
                if (cancellation) {
                    handler = cancellation->onCancel([weak = std::weak_ptr<State>(d), sequence] {
                        const auto state = weak.lock();
                        if (!state) return;
                        std::optional<Resumption> waiter;
                        {
                            std::lock_guard lock(state->lock);
                            if (state->waitSequence == sequence) waiter = std::exchange(state->waiter, std::nullopt);
                        }
                        if (waiter) waiter->post();
                    });
                }
                return true;
            }
            std::optional<T> await_resume()
            {
                if (cancellation) {
                    cancellation->removeHandler(handler);
                    cancellation->check();
                }
                std::lock_guard lock(d->lock);
                if (d->values.empty()) return std::nullopt;
                T value = std::move(d->values.front());
                d->values.pop_front();
                return value;
            }
        };
        return Awaiter{d, TaskContext::cancellationOr(std::move(cancellation))};
    }

private:
    friend class BroadcastStream<T>;
    explicit AsyncStream(std::shared_ptr<State> state) : d(std::move(state)) {}

    std::shared_ptr<State> d;
};

// One producer, any number of readers, each with its own cursor. A reader first gets the newest values
// kept so far, then every later one; a reader that falls behind loses its oldest unread values beyond
// the limit. Copies share one stream.
template <typename T>
class BroadcastStream {
    using ReaderState = typename AsyncStream<T>::State;
    struct State {
        std::mutex lock; // held while handing a value to every reader, so all see one order
        std::deque<T> kept;
        std::size_t limit = 0;
        bool finished = false;
        std::vector<std::weak_ptr<ReaderState>> readers;
    };

public:
    explicit BroadcastStream(std::size_t keepNewest) : d(std::make_shared<State>()) { d->limit = keepNewest; }

    // Returns false when the stream has already finished (the value is dropped).
    bool yield(T value) const
    {
        std::lock_guard lock(d->lock);
        if (d->finished) return false;
        for (const auto &reader : liveReaders()) AsyncStream<T>(reader).yield(value);
        d->kept.push_back(std::move(value));
        if (d->kept.size() > d->limit) d->kept.pop_front();
        return true;
    }

    void finish() const
    {
        std::lock_guard lock(d->lock);
        if (d->finished) return;
        d->finished = true;
        for (const auto &reader : liveReaders()) AsyncStream<T>(reader).finish();
        d->readers.clear();
    }

    bool isFinished() const
    {
        std::lock_guard lock(d->lock);
        return d->finished;
    }

    AsyncStream<T> subscribe() const
    {
        AsyncStream<T> reader(d->limit);
        std::lock_guard lock(d->lock);
        for (const T &value : d->kept) reader.yield(value);
        if (d->finished) {
            reader.finish();
        } else {
            d->readers.push_back(reader.d);
        }
        return reader;
    }

private:
    // d->lock held; forgets readers nobody holds any more.
    std::vector<std::shared_ptr<ReaderState>> liveReaders() const
    {
        std::vector<std::shared_ptr<ReaderState>> live;
        std::erase_if(d->readers, [&](const std::weak_ptr<ReaderState> &weak) {
            auto reader = weak.lock();
            if (!reader) return true;
            live.push_back(std::move(reader));
            return false;
        });
        return live;
    }

    std::shared_ptr<State> d;
};

} // namespace platform
