#include "Platform/TaskContext.h"

#include "Platform/PlatformLog.h"

#include <QtCore/QString>

#include <mutex>
#include <vector>

namespace platform {

namespace {

thread_local TaskContext currentContext;

// Coroutines of tasks whose owner has gone: kept reachable so their frames are neither resumed,
// destroyed nor reported as leaks.
void park(std::coroutine_handle<> handle)
{
    static std::mutex lock;
    static auto *parked = new std::vector<std::coroutine_handle<>>; // never destroyed: stays reachable
    {
        std::lock_guard guard(lock);
        parked->push_back(handle);
    }
    logTaskFailure(QStringLiteral("An owned task was abandoned: its owner was destroyed before shutting down"));
}

} // namespace

TaskContext TaskContext::current()
{
    return currentContext;
}

std::optional<Cancellation> TaskContext::cancellationOr(std::optional<Cancellation> explicitFlag)
{
    if (explicitFlag) return explicitFlag;
    return currentContext.cancellation;
}

TaskContextScope::TaskContextScope(TaskContext context) : m_previous(std::exchange(currentContext, std::move(context))) {}

TaskContextScope::~TaskContextScope()
{
    currentContext = std::move(m_previous);
}

Resumption::Resumption(std::coroutine_handle<> handle)
    : m_handle(handle), m_thread(ThreadContext::current()), m_task(currentContext)
{
}

void Resumption::post() const
{
    m_thread.post([resumption = *this] { resumption.resumeHere(); });
}

void Resumption::resumeHere() const
{
    if (m_task.owner && !m_task.owner->isAlive()) {
        park(m_handle);
        return;
    }
    const std::coroutine_handle<> handle = m_handle; // `this` may live in the frame being resumed
    TaskContextScope scope(m_task);
    handle.resume();
}

void logTaskFailure(const QString &message, const std::exception_ptr &error) noexcept
{
    logError(QStringLiteral("tasks"), message, error);
}

} // namespace platform
