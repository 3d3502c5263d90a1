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

// The outermost frame of one owned task. Once the task's owner has gone, abandoning it destroys that
// frame, and with it every model task frame it awaits: at once, or, while code of the task runs further
// up the stack, on the next turn of the event loop of the thread that started it. Used on that thread.
class TaskRoot : public std::enable_shared_from_this<TaskRoot> {
public:
    TaskRoot();
    void attach(std::coroutine_handle<> frame) { m_frame = frame; }
    // The frame ended by itself.
    void ended() { m_frame = {}; }
    void abandon();

    // Marks code of the task as running for its scope.
    class Running {
    public:
        explicit Running(std::shared_ptr<TaskRoot> root) : m_root(std::move(root))
        {
            if (m_root) ++m_root->m_running;
        }
        ~Running()
        {
            if (m_root) --m_root->m_running;
        }
        Running(const Running &) = delete;
        Running &operator=(const Running &) = delete;

    private:
        std::shared_ptr<TaskRoot> m_root;
    };

private:
    void destroyFrame();

    std::coroutine_handle<> m_frame;
    std::optional<ThreadContext> m_thread;
    int m_running = 0;
    bool m_abandoned = false;
};

// The owned task whose code runs on this thread now. The platform's awaitables (coreWork, awaitFuture,
// sleepFor, stream reads) carry it across each suspension, so a task is never resumed once its owner
// has gone, and waits without an explicit flag use the task's own cancellation.
struct TaskContext {
    std::shared_ptr<OwnerLife> owner; // none outside owned tasks
    std::optional<Cancellation> cancellation;
    std::shared_ptr<TaskRoot> root; // none outside owned tasks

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
// owner of its task has gone meanwhile, the task is abandoned; the coroutine is resumed still, since a
// model's own code awaits only through model task gates, which then end at once, and anything else in
// between belongs to no model. Outside an owned task with a root it is never resumed and its frame is
// kept, since nothing could destroy it in order.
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

namespace detail {
// Destroys an abandoned task's outermost frame, and with it the model task frames it awaits.
void destroyAbandoned(std::coroutine_handle<> frame);
} // namespace detail

// Records a failure of background work that no caller can receive (an exception that escaped an owned
// task or a serial queue item), in the category "tasks" of the platform log.
void logTaskFailure(const QString &message, const std::exception_ptr &error = nullptr) noexcept;

} // namespace platform
