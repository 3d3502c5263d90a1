#pragma once
#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace platform {

// A labelled serial queue: one worker thread runs the items one at a time, in order of submission,
// delayed items when they are due. An item that throws is logged and the queue goes on.
class SerialQueue {
public:
    // Utility work runs at a lower scheduling priority than the application's other threads.
    enum class QualityOfService { unspecified, utility, userInitiated };

    explicit SerialQueue(QString label, QualityOfService quality = QualityOfService::unspecified);
    // Pending items still run, delayed ones without waiting for their time, so no work is lost. From any
    // other thread this waits for them; from the queue's own worker (an item released the last reference)
    // it returns at once and the worker ends by itself after them.
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const QString &label() const;
    QualityOfService quality() const;

    void async(std::function<void()> item);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> item);
    // Runs the item on the queue and waits for it; runs it in place when called from the queue itself.
    // The item's exception reaches the caller.
    void sync(const std::function<void()> &item);
    bool isCurrent() const;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> d;
    std::thread m_worker;
};

} // namespace platform
