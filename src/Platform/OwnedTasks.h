#pragma once
#include "Platform/Cancellation.h"
#include "Platform/ModelTask.h"

#include <QCoro/QCoroTask>
#include <QtCore/QFuture>
#include <QtCore/QPromise>
#include <QtCore/QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace platform {

class OwnerLife;

// The tasks an owner has started and must cancel and await before it goes away. Used on the owner's
// thread only. A task is registered before its body first runs and leaves the set when it ends; the
// body gets the task's own Cancellation, which `shutdown()` (or the owner's destruction) cancels.
// Bodies are model tasks, so none is resumed once the owner is gone, whatever it awaits; such a task
// is abandoned and its frames destroyed.
class OwnedTasks {
public:
    using Operation = std::function<ModelTask<>(Cancellation)>;

    struct Handle {
        QUuid id;
        Cancellation cancellation;
        QFuture<void> finished;
    };

    OwnedTasks();
    // Cancels every task still running; none of them is resumed again, and their `finished` futures end.
    ~OwnedTasks();
    OwnedTasks(const OwnedTasks &) = delete;
    OwnedTasks &operator=(const OwnedTasks &) = delete;

    // Starts `operation`; nothing starts once shutting down. With `cancelAtShutdown` false the task is
    // let finish instead of being cancelled at shutdown. An exception escaping the body is logged.
    std::optional<Handle> launch(Operation operation, bool cancelAtShutdown = true);

    bool isShuttingDown() const { return m_state->shuttingDown; }
    std::size_t count() const { return m_state->tasks.size(); }
    bool contains(const QUuid &id) const { return m_state->tasks.count(id) != 0; }

    // Stops new tasks, cancels those not marked to finish, and awaits every task.
    QCoro::Task<> shutdown();
    // The first half of shutdown(): stops new tasks and cancels those not marked to finish.
    void beginShutdown();
    // Awaits every task started so far, including any they start while being awaited.
    QCoro::Task<> awaitAll();

    // Whether the owner still exists, for the model tasks of its members.
    const std::shared_ptr<OwnerLife> &life() const { return m_state->life; }

private:
    struct Entry {
        Cancellation cancellation;
        bool cancelAtShutdown = true;
        std::shared_ptr<QPromise<void>> done;
    };
    struct State {
        bool shuttingDown = false;
        std::map<QUuid, Entry> tasks;
        std::shared_ptr<OwnerLife> life;
    };

    struct Root;
    static Root run(std::shared_ptr<State> state, QUuid id, Operation operation, Cancellation cancellation,
                    std::shared_ptr<QPromise<void>> done);

    std::shared_ptr<State> m_state;
};

} // namespace platform
