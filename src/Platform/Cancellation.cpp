#include "Platform/Cancellation.h"

#include "Platform/HarnessError.h"

#include <map>
#include <mutex>

namespace platform {

struct Cancellation::State {
    std::mutex lock;
    bool value = false;
    HandlerId nextId = 1;
    std::map<HandlerId, std::function<void()>> handlers;
};

Cancellation::Cancellation() : d(std::make_shared<State>()) {}

void Cancellation::cancel() const
{
    std::map<HandlerId, std::function<void()>> handlers;
    {
        std::lock_guard lock(d->lock);
        if (d->value) return;
        d->value = true;
        handlers.swap(d->handlers);
    }
    for (auto &[id, handler] : handlers) handler();
}

bool Cancellation::isCancelled() const
{
    std::lock_guard lock(d->lock);
    return d->value;
}

void Cancellation::check() const
{
    if (isCancelled()) throw HarnessError(QStringLiteral("Operation cancelled"));
}

Cancellation::HandlerId Cancellation::onCancel(std::function<void()> handler) const
{
    {
        std::lock_guard lock(d->lock);
        if (!d->value) {
            const HandlerId id = d->nextId++;
            d->handlers.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void Cancellation::removeHandler(HandlerId id) const
{
    if (id == 0) return;
    std::lock_guard lock(d->lock);
    d->handlers.erase(id);
}

} // namespace platform
