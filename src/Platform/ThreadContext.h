#pragma once
#include <functional>

class QAbstractEventDispatcher;

namespace platform {

// The event loop of one thread, so that work started elsewhere can resume a coroutine on the thread
// that awaits it. Only threads that run a Qt event loop have one.
class ThreadContext {
public:
    // The calling thread's context; throws HarnessError on a thread without a Qt event loop (a pool or
    // plain thread), where nothing could ever resume the waiter.
    static ThreadContext current();

    // Queues `fn` to run on the context's thread.
    void post(std::function<void()> fn) const;
    // Whether the calling thread is the context's thread.
    bool isCurrent() const;

private:
    explicit ThreadContext(QAbstractEventDispatcher *dispatcher) : m_dispatcher(dispatcher) {}
    QAbstractEventDispatcher *m_dispatcher;
};

} // namespace platform
