#include "Platform/CoreWork.h"

namespace platform {

QThreadPool *coreThreadPool()
{
    // Bodies mostly wait on child processes and files, so the pool is wider than the core count.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::max(32, QThread::idealThreadCount() * 4));
        p->setObjectName(QStringLiteral("core-work"));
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
