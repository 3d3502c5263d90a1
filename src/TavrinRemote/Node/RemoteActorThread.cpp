#include "TavrinRemote/Node/RemoteActorThread.h"

#include <QtCore/QObject>
#include <QtCore/QThread>

#include <mutex>

namespace tavrin {

namespace {
struct RemoteThreadHolder {
    QThread *thread = nullptr;
    std::optional<platform::ThreadContext> context;
};

RemoteThreadHolder &remoteThreadHolder()
{
    // Never destroyed: tasks of nodes may still be queued on it while the process ends.
    static RemoteThreadHolder *holder = [] {
        auto *made = new RemoteThreadHolder;
        made->thread = new QThread;
        made->thread->setObjectName(QStringLiteral("remote"));
        made->thread->start();
        auto *probe = new QObject;
        probe->moveToThread(made->thread);
        QMetaObject::invokeMethod(probe, [made] { made->context = platform::ThreadContext::current(); }, Qt::BlockingQueuedConnection);
        probe->deleteLater();
        return made;
    }();
    return *holder;
}
} // namespace

platform::ThreadContext remoteActorThread()
{
    return *remoteThreadHolder().context;
}

bool onRemoteActorThread()
{
    return QThread::currentThread() == remoteThreadHolder().thread;
}

} // namespace tavrin
