#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ThreadContext.h"

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QString;

namespace platform {

// Whether the owner of a set of owned tasks still exists. Read and ended on the owner's thread only.
class OwnerLife {
public:
    bool isAlive() const { return m_alive; }
    void end() { m_alive = false; }

private:
    bool m_alive = true;
};

// The owned task whose code runs on this thread now. The platform's awaitables (coreWork, awaitFuture,
// sleepFor, stream reads) carry it across each suspension, so a task is never resumed once its owner
// has gone, and waits without an explicit flag use the task's own cancellation.
struct TaskContext {
    std::shared_ptr<OwnerLife> owner; // none outside owned tasks
    std::optional<Cancellation> cancellation;

    static TaskContext current();
    // The given flag, or else the current task's, if any.
    static std::optional<Cancellation> cancellationOr(std::optional<Cancellation> explicitFlag);
};

// Makes a task context current on this thread for the scope's lifetime.
class TaskContextScope {
public:
    explicit TaskContextScope(TaskContext context);
    ~TaskContextScope();
    TaskContextScope(const TaskContextScope &) = delete;
    TaskContextScope &operator=(const TaskContextScope &) = delete;

private:
    TaskContext m_previous;
};

// One suspended coroutine, resumed later on the thread that awaited and in its task's context. When the
// owner of its task has gone meanwhile, the coroutine is never resumed: its frame is kept, not destroyed,
// since destroying it would run its locals' destructors, which may touch the owner.
class Resumption {
public:
    // Throws HarnessError on a thread without a Qt event loop.
    explicit Resumption(std::coroutine_handle<> handle);

    // From any thread: resumes on the awaiting thread once its event loop gets to it.
    void post() const;
    // On the awaiting thread: resumes now.
    void resumeHere() const;
    const ThreadContext &thread() const { return m_thread; }

private:
    std::coroutine_handle<> m_handle;
    ThreadContext m_thread;
    TaskContext m_task;
};

// Records a failure of background work that no caller can receive (an exception that escaped an owned
// task or a serial queue item), in the category "tasks" of the platform log.
void logTaskFailure(const QString &message, const std::exception_ptr &error = nullptr) noexcept;

} // namespace platform
