/*
 * Hands each start function to one lasting thread and blocks the caller until it has run. The
 * caller queues a job and sleeps; the thread takes jobs in order, runs them one at a time and
 * passes back an exception for the caller to rethrow. One mutex guards the queue and the jobs'
 * results.
 */
#include "OrvaneHarnessCore/Process/SpawnThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace orvane {

namespace {

// Lives on the caller's stack, and the queue holds a bare pointer to it: run() must not return
// before done is set.
struct Job {
    const std::function<void()> *start = nullptr;
    std::exception_ptr failure;
    bool done = false;
};

class Spawner {
public:
    Spawner() : m_owner(::getpid())
    {
        std::thread thread([this] { serve(); });
        m_thread = thread.get_id();
        // Detached on purpose: it must outlive everything that starts a child, up to the process's exit.
        thread.detach();
    }

    bool ownedHere() const { return ::getpid() == m_owner; }
    bool onThread() const { return std::this_thread::get_id() == m_thread; }

    void run(const std::function<void()> &start)
    {
        Job job;
        job.start = &start;
        std::unique_lock lock(m_lock);
        m_jobs.push_back(&job);
        m_wake.notify_one();
        m_done.wait(lock, [&job] { return job.done; });
        if (job.failure) std::rethrow_exception(job.failure);
    }

private:
    void serve()
    {
        ::pthread_setname_np(::pthread_self(), "orvane-spawn");
        std::unique_lock lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_jobs.empty(); });
            Job *job = m_jobs.front();
            m_jobs.pop_front();
            // Released while the function runs, so other callers can queue their jobs meanwhile.
            lock.unlock();
            try {
                (*job->start)();
            } catch (...) {
                job->failure = std::current_exception();
            }
            lock.lock();
            // Set under the lock and last: once the lock is free the caller may return, and the
            // job is gone.
            job->done = true;
            // All callers share one condition, so all are woken and each checks its own job.
            m_done.notify_all();
        }
    }

    const pid_t m_owner;
    std::thread::id m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job *> m_jobs;
};

Spawner &spawner()
{
    // Never destroyed: its thread runs until the process ends.
    static Spawner *const instance = new Spawner;
    return *instance;
}

} // namespace

void SpawnThread::run(const std::function<void()> &start)
{
    Spawner &thread = spawner();
    // A start function that calls run() again would wait for the very thread it occupies, so it
    // runs directly.
    if (!thread.ownedHere() || thread.onThread()) {
        start();
        return;
    }
    thread.run(start);
}

} // namespace orvane
