#include "TavrinRemote/Service/LifecycleQueue.h"

#include "Platform/TaskContext.h"

#include <optional>

namespace tavrin {

struct LifecycleQueue::IdleAwaiter {
    LifecycleQueue *queue;

    bool await_ready() const
    {
        std::lock_guard guard(queue->m_lock);
        return !queue->m_draining;
    }
    bool await_suspend(std::coroutine_handle<> handle) const
    {
        platform::Resumption resumption(handle);
        std::lock_guard guard(queue->m_lock);
        if (!queue->m_draining) return false;
        queue->m_idle.push_back(std::move(resumption));
        return true;
    }
    void await_resume() const {}
};

LifecycleQueue::LifecycleQueue(platform::ThreadContext thread, Perform perform) : m_thread(thread), m_perform(std::move(perform)) {}

LifecycleQueue::~LifecycleQueue() = default;

std::shared_ptr<LifecycleQueue> LifecycleQueue::make(platform::ThreadContext thread, Perform perform)
{
    return std::shared_ptr<LifecycleQueue>(new LifecycleQueue(thread, std::move(perform)));
}

void LifecycleQueue::submit(Job job, std::function<void()> done)
{
    std::vector<std::function<void()>> callbacks;
    if (done) callbacks.push_back(std::move(done));
    bool wasDraining = false;
    {
        std::lock_guard guard(m_lock);
        // Only a reconcile still waiting at the tail takes a newer account; one that already runs has left
        // the list, and a run job keeps its place between account changes.
        if (job.isReconcile() && !m_pending.empty() && m_pending.back().job.isReconcile()) {
            Entry &last = m_pending.back();
            last.job = std::move(job);
            for (auto &callback : callbacks) last.done.push_back(std::move(callback));
        } else {
            m_pending.push_back(Entry{std::move(job), std::move(callbacks)});
        }
        wasDraining = m_draining;
        m_draining = true;
    }
    if (!wasDraining) m_thread.post([self = shared_from_this()] { drain(self); });
}

QCoro::Task<> LifecycleQueue::idle()
{
    // Named, as every awaiter made in braces: g++ 12 destroys a braced temporary inside co_await twice.
    IdleAwaiter awaiter{this};
    co_await awaiter;
}

std::size_t LifecycleQueue::pendingCount() const
{
    std::lock_guard guard(m_lock);
    return m_pending.size();
}

QCoro::Task<> LifecycleQueue::drain(std::shared_ptr<LifecycleQueue> self)
{
    for (;;) {
        std::optional<Entry> entry;
        {
            std::lock_guard guard(self->m_lock);
            if (!self->m_pending.empty()) {
                entry.emplace(std::move(self->m_pending.front()));
                self->m_pending.pop_front();
            }
        }
        if (entry) {
            try {
                co_await self->m_perform(std::move(entry->job));
            } catch (...) {
                platform::logTaskFailure(QStringLiteral("A remote lifecycle job failed outside its own handling"), std::current_exception());
            }
            for (const auto &done : entry->done) done();
            continue;
        }
        std::vector<platform::Resumption> waiters;
        {
            std::lock_guard guard(self->m_lock);
            // A job may have come between the two looks.
            if (!self->m_pending.empty()) continue;
            self->m_draining = false;
            waiters.swap(self->m_idle);
        }
        for (const platform::Resumption &waiter : waiters) waiter.post();
        co_return;
    }
}

} // namespace tavrin
