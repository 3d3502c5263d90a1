#pragma once
#include <QtCore/QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

// A labelled serial queue: one worker thread runs the items one at a time, in order of submission,
// delayed items when they are due.
class SerialQueue {
public:
    // Utility work runs at a lower scheduling priority than the application's other threads.
    enum class QualityOfService { unspecified, utility, userInitiated };

    explicit SerialQueue(QString label, QualityOfService quality = QualityOfService::unspecified);
    // Pending items still run, delayed ones without waiting for their time, so no work is lost.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const { return m_label; }
    QualityOfService quality() const { return m_quality; }

    void async(std::function<void()> item);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> item);
    // Runs the item on the queue and waits for it; runs it in place when called from the queue itself.
    void sync(const std::function<void()> &item);
    bool isCurrent() const { return std::this_thread::get_id() == m_worker.get_id(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Key {
        Clock::time_point due;
        std::uint64_t sequence;
        bool operator<(const Key &other) const { return due != other.due ? due < other.due : sequence < other.sequence; }
    };

    void enqueue(Clock::time_point due, std::function<void()> item);
    void run();

    QString m_label;
    QualityOfService m_quality;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::map<Key, std::function<void()>> m_items;
    std::uint64_t m_sequence = 0;
    bool m_stopping = false;
    std::thread m_worker;
};

} // namespace platform
