#include "Platform/SerialQueue.h"

#include <future>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

SerialQueue::SerialQueue(QString label, QualityOfService quality) : m_label(std::move(label)), m_quality(quality)
{
    // Held until the handle is stored, so the worker never reads it half-written (isCurrent).
    std::lock_guard lock(m_lock);
    m_worker = std::thread([this] { run(); });
    // Thread names are limited to 15 bytes; the tail of a label is its most telling part.
    const QByteArray name = m_label.toUtf8().right(15);
    pthread_setname_np(m_worker.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void SerialQueue::async(std::function<void()> item)
{
    enqueue(Clock::time_point::min(), std::move(item));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> item)
{
    enqueue(Clock::now() + delay, std::move(item));
}

void SerialQueue::sync(const std::function<void()> &item)
{
    if (isCurrent()) {
        item();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    async([&] {
        try {
            item();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void SerialQueue::enqueue(Clock::time_point due, std::function<void()> item)
{
    {
        std::lock_guard lock(m_lock);
        m_items.emplace(Key{due, m_sequence++}, std::move(item));
    }
    m_wake.notify_all();
}

void SerialQueue::run()
{
    if (m_quality == QualityOfService::utility) {
        // Per-thread niceness on Linux; failure only leaves the default priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    }
    std::unique_lock lock(m_lock);
    for (;;) {
        if (m_items.empty()) {
            if (m_stopping) return;
            m_wake.wait(lock);
            continue;
        }
        auto first = m_items.begin();
        if (!m_stopping && first->first.due > Clock::now()) {
            m_wake.wait_until(lock, first->first.due);
            continue;
        }
        std::function<void()> item = std::move(first->second);
        m_items.erase(first);
        lock.unlock();
        item();
        item = nullptr;
        lock.lock();
    }
}

} // namespace platform
