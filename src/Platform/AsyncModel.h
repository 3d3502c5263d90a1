#pragma once
#include "Platform/ModelTask.h"
#include "Platform/OwnedTasks.h"
#include "Platform/RevisionGate.h"

#include <QtCore/QObject>

#include <functional>
#include <optional>
#include <utility>

namespace platform {

// The base of every model: a QObject on the GUI thread that owns the tasks it starts. A model holds its
// published state, its operations and the revision gates its late results need; the base holds the
// rest. Work starts only through `launchOwnedTask`: the body, a member coroutine returning ModelTask<>
// that takes its arguments by value and its Cancellation last, first runs on a later turn of the event
// loop, after the task is registered, and never once the model is quitting. Whatever a body awaits, it is
// never resumed into a destroyed model. Shut a model down (and await it) before destroying it; destroyed
// without that, its tasks are cancelled and abandoned.
class AsyncModel : public QObject {
    Q_OBJECT
public:
    using Operation = OwnedTasks::Operation;
    using Handle = OwnedTasks::Handle;

    explicit AsyncModel(QObject *parent = nullptr);
    ~AsyncModel() override;

    // Published: set once shutting down starts.
    bool quitting() const { return m_tasks.isShuttingDown(); }

    // Starts `operation` as an owned task. With `cancelAtQuit` false quitting lets it finish instead of
    // cancelling it.
    std::optional<Handle> launchOwnedTask(bool cancelAtQuit, Operation operation);
    std::optional<Handle> launchOwnedTask(Operation operation) { return launchOwnedTask(true, std::move(operation)); }
    // Starts the member coroutine `body` with copies of `arguments` and the task's Cancellation.
    template <typename Self, typename... Params, typename... Args>
    std::optional<Handle> launchOwnedTask(ModelTask<> (Self::*body)(Params...), Args &&...arguments)
    {
        static_assert(sizeof...(Params) == sizeof...(Args) + 1, "the body takes its Cancellation last");
        auto *self = static_cast<Self *>(this);
        return launchOwnedTask(true, [self, body, ... values = std::decay_t<Args>(std::forward<Args>(arguments))](
                                         Cancellation cancellation) { return (self->*body)(values..., std::move(cancellation)); });
    }

    // Stops new tasks, cancels those not marked to finish and awaits every task. Models that stop more
    // (runs, sessions, processes) do so around `beginShutdown()` and `awaitOwnedTasks()`.
    virtual ModelTask<> shutdown();
    // The first half: refuses new tasks and cancels those not marked to finish; announces `quitting`.
    void beginShutdown();
    // The second half: awaits every owned task.
    QCoro::Task<> awaitOwnedTasks() { return m_tasks.awaitAll(); }

    OwnedTasks &ownedTasks() { return m_tasks; }
    // The owner of this model's member coroutines.
    std::shared_ptr<OwnerLife> taskOwnerLife() const { return m_tasks.life(); }

Q_SIGNALS:
    void quittingChanged();

protected:
    // Published writes: `assign` (user operations) always announces, `assignIfChanged` (asynchronous
    // results) only a change.
    template <typename Self, typename T, typename U>
    void assign(T &field, U &&value, void (Self::*changed)())
    {
        field = std::forward<U>(value);
        Q_EMIT(static_cast<Self *>(this)->*changed)();
    }
    template <typename Self, typename T, typename U>
    bool assignIfChanged(T &field, U &&value, void (Self::*changed)())
    {
        if (field == value) return false;
        field = std::forward<U>(value);
        Q_EMIT(static_cast<Self *>(this)->*changed)();
        return true;
    }

private:
    static ModelTask<> deferred(Operation operation, Cancellation cancellation);

    OwnedTasks m_tasks;
};

} // namespace platform
