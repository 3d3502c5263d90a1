#include "Platform/ThreadContext.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QThread>

namespace platform {

ThreadContext ThreadContext::current()
{
    QThread *thread = QThread::currentThread();
    QAbstractEventDispatcher *dispatcher = thread->eventDispatcher();
    if (!dispatcher) {
        // A thread that has not run its loop yet gets its dispatcher created now.
        dispatcher = QAbstractEventDispatcher::instance(thread);
    }
    Q_ASSERT_X(dispatcher, "ThreadContext", "awaiting needs a thread with a Qt event loop");
    return ThreadContext(dispatcher);
}

void ThreadContext::post(std::function<void()> fn) const
{
    QMetaObject::invokeMethod(m_dispatcher, std::move(fn), Qt::QueuedConnection);
}

} // namespace platform
