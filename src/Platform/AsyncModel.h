#pragma once
#include "Platform/OwnedTasks.h"

#include <QtCore/QObject>

namespace platform {

// The base of every model: a QObject that owns the tasks it starts. Shut a model down (and await it)
// before destroying it; destroyed without that, its tasks are cancelled and never resumed into it.
class AsyncModel : public QObject {
    Q_OBJECT
public:
    explicit AsyncModel(QObject *parent = nullptr);
    ~AsyncModel() override;

    OwnedTasks &ownedTasks() { return m_tasks; }
    // Starts no more tasks, cancels those not marked to finish, and awaits all of them.
    QCoro::Task<> shutdown();
    // Its two halves, for owners that do more in between: refuse and cancel, then await.
    void beginShutdown() { m_tasks.beginShutdown(); }
    QCoro::Task<> awaitOwnedTasks() { return m_tasks.awaitAll(); }

private:
    OwnedTasks m_tasks;
};

} // namespace platform
