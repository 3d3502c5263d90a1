/*
 * Ties a thread to its Qt event dispatcher, which serves both as the target for queued calls and
 * as the identity that isCurrent compares.
 */
#include "Platform/ThreadContext.h"

#include "Platform/HarnessError.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QThread>

namespace platform {

ThreadContext ThreadContext::current()
{
    QAbstractEventDispatcher *dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) throw HarnessError(QStringLiteral("Awaiting needs a thread that runs a Qt event loop"));
    return ThreadContext(dispatcher);
}

void ThreadContext::post(std::function<void()> fn) const
{
    // Queued even when the caller is already on that thread, so fn does not run inside post.
    QMetaObject::invokeMethod(m_dispatcher, std::move(fn), Qt::QueuedConnection);
}

bool ThreadContext::isCurrent() const
{
    return QThread::currentThread()->eventDispatcher() == m_dispatcher;
}

} // namespace platform
