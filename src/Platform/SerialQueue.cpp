#include "Platform/SerialQueue.h"

#include "Platform/TaskContext.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Shared with the worker, which may outlive the queue object when released from its own thread.
struct SerialQueue::Shared {
    using Clock = std::chrono::steady_clock;
    struct Key {
        Clock::time_point due;
        std::uint64_t sequence;
        bool operator<(const Key &other) const { return due != other.due ? due < other.due : sequence < other.sequence; }
    };

    QString label;
    QualityOfService quality = QualityOfService::unspecified;
    std::mutex lock;
    std::condition_variable wake;
    std::map<Key, std::function<void()>> items;
    std::uint64_t sequence = 0;
    bool stopping = false;
    std::thread::id worker;

    void enqueue(Clock::time_point due, std::function<void()> item)
    {
        {
            std::lock_guard guard(lock);
            items.emplace(Key{due, sequence++}, std::move(item));
        }
        wake.notify_all();
    }
};

SerialQueue::SerialQueue(QString label, QualityOfService quality) : d(std::make_shared<Shared>())
{
    d->label = std::move(label);
    d->quality = quality;
    // Held until the worker's id is stored, so the worker never reads it half-written (isCurrent).
    std::lock_guard lock(d->lock);
    m_worker = std::thread(&SerialQueue::run, d);
    d->worker = m_worker.get_id();
    // Thread names are limited to 15 bytes; the tail of a label is its most telling part.
    const QByteArray name = d->label.toUtf8().right(15);
    pthread_setname_np(m_worker.native_handle(), name.constData());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(d->lock);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (!m_worker.joinable()) return;
    if (isCurrent()) {
        m_worker.detach(); // the item that released us returns to `run`, which ends after the rest
    } else {
        m_worker.join();
    }
}

const QString &SerialQueue::label() const { return d->label; }

SerialQueue::QualityOfService SerialQueue::quality() const { return d->quality; }

bool SerialQueue::isCurrent() const
{
    std::lock_guard lock(d->lock);
    return std::this_thread::get_id() == d->worker;
}

void SerialQueue::async(std::function<void()> item)
{
    d->enqueue(Shared::Clock::time_point::min(), std::move(item));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> item)
{
    d->enqueue(Shared::Clock::now() + delay, std::move(item));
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

void SerialQueue::run(std::shared_ptr<Shared> d)
{
    if (d->quality == QualityOfService::utility) {
        // Per-thread niceness on Linux; failure only leaves the default priority.
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 5);
    }
    std::unique_lock lock(d->lock);
    for (;;) {
        if (d->items.empty()) {
            if (d->stopping) return;
            d->wake.wait(lock);
            continue;
        }
        auto first = d->items.begin();
        if (!d->stopping && first->first.due > Shared::Clock::now()) {
            d->wake.wait_until(lock, first->first.due);
            continue;
        }
        std::function<void()> item = std::move(first->second);
        d->items.erase(first);
        lock.unlock();
        try {
            item();
        } catch (...) {
            logTaskFailure(QStringLiteral("An item of the queue %1 failed:").arg(d->label), std::current_exception());
        }
        item = nullptr; // may release the queue itself
        lock.lock();
    }
}

} // namespace platform
