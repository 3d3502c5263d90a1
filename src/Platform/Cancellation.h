#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace platform {

// A thread-safe, one-way cancellation flag. Copies share one flag.
class Cancellation {
public:
    using HandlerId = std::uint64_t;

    Cancellation();

    void cancel() const;
    bool isCancelled() const;
    // Throws HarnessError "Operation cancelled" once cancelled.
    void check() const;

    // Runs `handler` once when the flag is cancelled, on the cancelling thread, outside the flag's lock.
    // When the flag is already set the handler runs at once and 0 is returned.
    HandlerId onCancel(std::function<void()> handler) const;
    // Once this returns the handler is not running and never will: a call already in flight on another
    // thread is waited for (so never remove a handler while holding a lock that handler takes). Called
    // from inside the handler itself, it returns at once.
    void removeHandler(HandlerId id) const;

    bool operator==(const Cancellation &other) const { return d == other.d; }

private:
    struct State;
    std::shared_ptr<State> d;
};

// Whether `error` is the HarnessError "Operation cancelled" that check() and cancelled work throw.
bool isCancellationError(const std::exception_ptr &error);

} // namespace platform
