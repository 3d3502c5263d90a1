#include "Platform/CoreWork.h"

#include <QtCore/QCoreApplication>

namespace platform {

namespace {

constexpr int exitWaitMilliseconds = 10'000;

} // namespace

QThreadPool *coreThreadPool()
{
    // Bodies mostly wait on child processes and files, so the pool is wider than the core count.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(32, QThread::idealThreadCount() * 4));
        p->setObjectName(QStringLiteral("core-work"));
        // The pool outlives the application object: a body its caller gave up (a login shell, a scan) may
        // still run then, and must not go on into static destruction with the loggers it writes to. The
        // application's end waits a bounded time for the bodies under way.
        qAddPostRoutine([] { coreThreadPool()->waitForDone(exitWaitMilliseconds); });
        return p;
    }();
    return pool;
}

void startMarked(QThreadPool *pool, std::function<void()> body)
{
    std::function<void()> marked = [body = std::move(body)] {
        markTakenOver();
        body();
    };
    markHandedOver();
    pool->start(std::move(marked));
}

} // namespace platform
