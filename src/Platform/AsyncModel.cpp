#include "Platform/AsyncModel.h"

#include "Platform/Yield.h"

namespace platform {

AsyncModel::AsyncModel(QObject *parent) : QObject(parent) {}

AsyncModel::~AsyncModel() = default;

std::optional<AsyncModel::Handle> AsyncModel::launchOwnedTask(bool cancelAtQuit, Operation operation)
{
    return m_tasks.launch([operation = std::move(operation)](Cancellation cancellation) { return deferred(operation, cancellation); },
                          cancelAtQuit);
}

ModelTask<> AsyncModel::deferred(Operation operation, Cancellation cancellation)
{
    // The body runs once its launcher has returned and stored what it needs of the handle.
    co_await yieldToEventLoop();
    co_await operation(cancellation);
}

void AsyncModel::beginShutdown()
{
    const bool announce = !m_tasks.isShuttingDown();
    m_tasks.beginShutdown();
    if (announce) Q_EMIT quittingChanged();
}

ModelTask<> AsyncModel::shutdown()
{
    beginShutdown();
    co_await awaitOwnedTasks();
}

} // namespace platform
