#include "Platform/Cancellation.h"

#include "Platform/HarnessError.h"

#include <map>
#include <mutex>
#include <stop_token>

namespace platform {

// Handlers are stop callbacks: destroying one waits for a call in flight on another thread.
struct Cancellation::State {
    using Callback = std::stop_callback<std::function<void()>>;
    std::stop_source source;
    std::mutex lock; // guards the handler table, never held while a handler runs or is destroyed
    HandlerId nextId = 1;
    std::map<HandlerId, std::unique_ptr<Callback>> handlers;
};

Cancellation::Cancellation() : d(std::make_shared<State>()) {}

void Cancellation::cancel() const
{
    d->source.request_stop();
}

bool Cancellation::isCancelled() const
{
    return d->source.stop_requested();
}

void Cancellation::check() const
{
    if (isCancelled()) throw HarnessError(QStringLiteral("Operation cancelled"));
}

bool isCancellationError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HarnessError &e) {
        return e.description() == QLatin1String("Operation cancelled");
    } catch (...) {
        return false;
    }
}

Cancellation::HandlerId Cancellation::onCancel(std::function<void()> handler) const
{
    if (d->source.stop_requested()) {
        handler();
        return 0;
    }
    // Constructed outside the lock: a flag cancelled meanwhile runs the handler right here.
    auto callback = std::make_unique<State::Callback>(d->source.get_token(), std::move(handler));
    std::lock_guard lock(d->lock);
    const HandlerId id = d->nextId++;
    d->handlers.emplace(id, std::move(callback));
    return id;
}

void Cancellation::removeHandler(HandlerId id) const
{
    if (id == 0) return;
    std::unique_ptr<State::Callback> callback;
    {
        std::lock_guard lock(d->lock);
        auto it = d->handlers.find(id);
        if (it == d->handlers.end()) return;
        callback = std::move(it->second);
        d->handlers.erase(it);
    }
    callback.reset(); // waits for a call in flight on another thread
}

} // namespace platform
