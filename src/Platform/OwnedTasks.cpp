#include "Platform/OwnedTasks.h"

#include <QCoro/QCoroFuture>
#include <QtCore/QPromise>

#include <vector>

namespace platform {

OwnedTasks::~OwnedTasks()
{
    // The running coroutines keep the state alive; they find it empty and cancelled.
    for (auto &[id, entry] : m_state->tasks) entry.cancellation.cancel();
    m_state->shuttingDown = true;
}

std::optional<OwnedTasks::Handle> OwnedTasks::launch(Operation operation, bool cancelAtShutdown)
{
    if (m_state->shuttingDown) return std::nullopt;
    const QUuid id = QUuid::createUuid();
    Cancellation cancellation;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    Entry entry{cancellation, cancelAtShutdown, done->future()};
    m_state->tasks.emplace(id, entry);
    // Registered first, so a body that ends at once still finds (and removes) its own entry.
    run(m_state, id, std::move(operation), cancellation, done);
    return Handle{id, cancellation, entry.finished};
}

QCoro::Task<> OwnedTasks::run(std::shared_ptr<State> state, QUuid id, Operation operation, Cancellation cancellation,
                              std::shared_ptr<QPromise<void>> done)
{
    try {
        co_await operation(cancellation);
    } catch (...) {
        // An owned task reports its failures itself; nothing may escape into the event loop.
    }
    state->tasks.erase(id);
    done->finish();
}

QCoro::Task<> OwnedTasks::shutdown()
{
    m_state->shuttingDown = true;
    for (auto &[id, entry] : m_state->tasks) {
        if (entry.cancelAtShutdown) entry.cancellation.cancel();
    }
    co_await awaitAll();
}

QCoro::Task<> OwnedTasks::awaitAll()
{
    auto state = m_state;
    while (!state->tasks.empty()) {
        std::vector<QFuture<void>> pending;
        for (auto &[id, entry] : state->tasks) pending.push_back(entry.finished);
        for (auto &future : pending) co_await future;
    }
}

} // namespace platform
