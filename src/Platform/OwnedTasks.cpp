#include "Platform/OwnedTasks.h"

#include "Platform/Cancellation.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"
#include "Platform/TaskContext.h"

#include <QtCore/QPromise>

#include <vector>

namespace platform {

namespace {

void finishOnce(QPromise<void> &done)
{
    if (!done.future().isFinished()) done.finish();
}

} // namespace

// The outermost frame of an owned task: started by its launcher, gone once it ends, and destroyed by
// its TaskRoot when the owner has gone.
struct OwnedTasks::Root {
    struct promise_type {
        std::shared_ptr<TaskRoot> root = std::make_shared<TaskRoot>();
        ~promise_type() { root->ended(); }
        Root get_return_object() { return Root{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); } // the body catches everything
    };
    std::coroutine_handle<promise_type> handle;
};

OwnedTasks::OwnedTasks() : m_state(std::make_shared<State>())
{
    m_state->life = std::make_shared<OwnerLife>();
}

OwnedTasks::~OwnedTasks()
{
    // Ended first, so the resumptions the cancellation causes find the owner gone.
    m_state->life->end();
    m_state->shuttingDown = true;
    auto tasks = std::exchange(m_state->tasks, {});
    for (auto &[id, entry] : tasks) entry.cancellation.cancel();
    for (auto &[id, entry] : tasks) finishOnce(*entry.done);
}

std::optional<OwnedTasks::Handle> OwnedTasks::launch(Operation operation, bool cancelAtShutdown)
{
    if (m_state->shuttingDown) return std::nullopt;
    const QUuid id = QUuid::createUuid();
    Cancellation cancellation;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    m_state->tasks.emplace(id, Entry{cancellation, cancelAtShutdown, done});
    const Handle handle{id, cancellation, done->future()};
    // Registered first, so a body that ends at once still finds (and removes) its own entry.
    const Root root = run(m_state, id, std::move(operation), cancellation, done);
    const std::shared_ptr<TaskRoot> taskRoot = root.handle.promise().root;
    taskRoot->attach(root.handle);
    TaskContextScope scope(TaskContext{m_state->life, cancellation, taskRoot});
    TaskRoot::Running running(taskRoot);
    root.handle.resume();
    return handle;
}

OwnedTasks::Root OwnedTasks::run(std::shared_ptr<State> state, QUuid id, Operation operation, Cancellation cancellation,
                              std::shared_ptr<QPromise<void>> done)
{
    try {
        co_await operation(cancellation);
    } catch (...) {
        // A cancelled task that ends with its cancellation ended as asked; anything else is a fault.
        const std::exception_ptr error = std::current_exception();
        if (!(cancellation.isCancelled() && isCancellationError(error)))
            logTaskFailure(QStringLiteral("An owned task failed:"), error);
    }
    state->tasks.erase(id);
    finishOnce(*done);
}

void OwnedTasks::beginShutdown()
{
    m_state->shuttingDown = true;
    std::vector<Cancellation> cancelled;
    for (auto &[id, entry] : m_state->tasks) {
        if (entry.cancelAtShutdown) cancelled.push_back(entry.cancellation);
    }
    // Outside the walk: a cancellation handler may end a task, which changes the set.
    for (const Cancellation &cancellation : cancelled) cancellation.cancel();
}

QCoro::Task<> OwnedTasks::shutdown()
{
    beginShutdown();
    co_await awaitAll();
}

QCoro::Task<> OwnedTasks::awaitAll()
{
    auto state = m_state;
    while (!state->tasks.empty()) {
        std::vector<QFuture<void>> pending;
        for (auto &[id, entry] : state->tasks) pending.push_back(entry.done->future());
        for (auto &future : pending) co_await awaitFuture(future);
    }
}

} // namespace platform
