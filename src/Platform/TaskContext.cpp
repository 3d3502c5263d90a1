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

TaskRoot::TaskRoot()
{
    try {
        m_thread = ThreadContext::current();
    } catch (const std::exception &) {
        // Without an event loop the frame is destroyed at once.
    }
}

void TaskRoot::abandon()
{
    if (m_abandoned) return;
    m_abandoned = true;
    logTaskFailure(QStringLiteral("An owned task was abandoned: its owner was destroyed before shutting down"));
    // Never from inside a frame of the task that is still on the stack.
    if (m_running > 0 && m_thread)
        m_thread->post([root = shared_from_this()] { root->destroyFrame(); });
    else
        destroyFrame();
}

void TaskRoot::destroyFrame()
{
    if (const std::coroutine_handle<> frame = std::exchange(m_frame, {})) detail::destroyAbandoned(frame);
}

void Resumption::resumeHere() const
{
    // Copied first: `this` may live in a frame that is resumed or abandoned below.
    const std::coroutine_handle<> handle = m_handle;
    const TaskContext task = m_task;
    if (task.owner && !task.owner->isAlive()) {
        if (!task.root) {
            park(handle);
            return;
        }
        // The handle is a model task's gate, which then ends, or a coroutine of no model, which finishes.
        task.root->abandon();
    }
    TaskContextScope scope(task);
    TaskRoot::Running running(task.root);
    handle.resume();
}

void logTaskFailure(const QString &message, const std::exception_ptr &error) noexcept
{
    logError(QStringLiteral("tasks"), message, error);
}

} // namespace platform
