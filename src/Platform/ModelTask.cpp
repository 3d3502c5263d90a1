/*
 * Builds the gate coroutine that an awaited thing resumes in place of a task's body, and keeps the
 * abandon flag and frame count used by the header's tasks. makeGate runs as the body suspends and
 * stores its task context and thread in the gate. Once resumed, the gate has resumeBody move to
 * that thread, check the owners, and then resume the body or abandon its task.
 */
#include "Platform/ModelTask.h"

#include <atomic>

namespace platform {

namespace detail {

namespace {

thread_local bool abandoning = false;
std::atomic<int> frames{0};

// The gate's own frame: made suspended, and gone once it has run.
struct Gate {
    struct promise_type {
        Gate get_return_object() { return Gate{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept { std::terminate(); }
    };
    std::coroutine_handle<promise_type> handle;
};

bool gone(const std::shared_ptr<OwnerLife> &owner)
{
    return owner && !owner->isAlive();
}

void resumeBody(std::coroutine_handle<> body, std::shared_ptr<OwnerLife> owner, TaskContext context,
                std::optional<ThreadContext> thread)
{
    // The posted call passes no thread, so it cannot post again, and its owner check runs after
    // the hop, catching an owner that ended while the call was queued.
    if (thread && !thread->isCurrent()) {
        // Resumed from elsewhere: the body goes on on its own thread.
        thread->post([body, owner = std::move(owner), context = std::move(context)] { resumeBody(body, owner, context, std::nullopt); });
        return;
    }
    if (gone(owner) || gone(context.owner)) {
        if (context.root)
            context.root->abandon();
        else
            logTaskFailure(QStringLiteral("A model task outlived its owner outside an owned task; it is never resumed"));
        return;
    }
    // Must come before the next line, which moves context away and root with it.
    TaskRoot::Running running(context.root);
    TaskContextScope scope(std::move(context));
    body.resume();
}

Gate gate(std::coroutine_handle<> body, std::shared_ptr<OwnerLife> owner, TaskContext context, std::optional<ThreadContext> thread)
{
    resumeBody(body, std::move(owner), std::move(context), std::move(thread));
    co_return;
}

std::optional<ThreadContext> currentThread()
{
    try {
        return ThreadContext::current();
    } catch (const std::exception &) {
        return std::nullopt; // resumed wherever the awaited thing resumes it
    }
}

} // namespace

std::coroutine_handle<> makeGate(std::coroutine_handle<> body, std::shared_ptr<OwnerLife> owner)
{
    return gate(body, std::move(owner), TaskContext::current(), currentThread()).handle;
}

bool isAbandoning()
{
    return abandoning;
}

void destroyAbandoned(std::coroutine_handle<> frame)
{
    // In a nested call outer is true, so the flag stays set on return and ModelTasks left in the
    // enclosing frame are still destroyed, not detached.
    const bool outer = std::exchange(abandoning, true);
    frame.destroy();
    abandoning = outer;
}

void countFrame(int delta)
{
    frames.fetch_add(delta, std::memory_order_relaxed);
}

} // namespace detail

int liveModelTaskFrames()
{
    return detail::frames.load(std::memory_order_relaxed);
}

} // namespace platform
