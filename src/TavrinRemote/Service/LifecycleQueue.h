#pragma once
// Everything that changes what remote access runs becomes one job of this queue: jobs run one at a
// time, in submission order, through the one runner given at construction, on one drain task that
// exists only while there is work. Submitting never waits. Account updates queued one right behind the
// other collapse into one reconcile with the newest account.
#include "Platform/TaskContext.h"
#include "TavrinRemote/Service/RemoteServiceState.h"

#include <QCoro/QCoroTask>
#include <QtCore/QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace tavrin {

class LifecycleQueue : public std::enable_shared_from_this<LifecycleQueue> {
public:
    struct Run {
        QString name; // labels the job, e.g. "shut down" or "leave"
        std::function<QCoro::Task<>()> body;
    };
    // Bring the service in line with this account, or run this body in turn.
    struct Job {
        static Job reconcile(RemoteAccount account) { return Job{std::move(account)}; }
        static Job run(QString name, std::function<QCoro::Task<>()> body) { return Job{Run{std::move(name), std::move(body)}}; }

        bool isReconcile() const { return std::holds_alternative<RemoteAccount>(work); }
        std::variant<RemoteAccount, Run> work;
    };
    using Perform = std::function<QCoro::Task<>(Job)>;

    // The drain task runs on `thread`'s event loop; `perform` runs every job there. A job's failure is
    // its own business: one that escapes `perform` is logged and the queue goes on.
    static std::shared_ptr<LifecycleQueue> make(platform::ThreadContext thread, Perform perform);
    ~LifecycleQueue();
    LifecycleQueue(const LifecycleQueue &) = delete;
    LifecycleQueue &operator=(const LifecycleQueue &) = delete;

    // From any thread; never waits for a running job. `done` runs once, on the drain task, after the
    // job (or the reconcile it merged into) has run.
    void submit(Job job, std::function<void()> done = {});
    // At once when nothing is queued or running; otherwise once the drain task finds the queue empty
    // (so also after every job submitted meanwhile). Resumes on the awaiting thread.
    QCoro::Task<> idle();

    // For tests: jobs waiting, the running one not counted.
    std::size_t pendingCount() const;

private:
    struct Entry {
        Job job;
        std::vector<std::function<void()>> done;
    };
    struct IdleAwaiter;

    LifecycleQueue(platform::ThreadContext thread, Perform perform);
    static QCoro::Task<> drain(std::shared_ptr<LifecycleQueue> self);

    const platform::ThreadContext m_thread;
    const Perform m_perform;
    mutable std::mutex m_lock; // never held across a job, a callback or a resumption
    std::deque<Entry> m_pending;
    bool m_draining = false; // exactly while a drain task exists
    std::vector<platform::Resumption> m_idle;
};

} // namespace tavrin
