#pragma once
#include "Platform/TaskContext.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

template <typename T = void>
class ModelTask;

namespace detail {

// Starts the coroutine that stands between an awaited thing and the body that awaits it: resumed by
// the awaited thing, it resumes the body on the body's thread and in its task's context, unless an
// owner has gone meanwhile; then the body's task is abandoned and the body never runs again.
std::coroutine_handle<> makeGate(std::coroutine_handle<> body, std::shared_ptr<OwnerLife> owner);

// Whether frames are being destroyed because their owner has gone: their tasks are then destroyed with
// them instead of being let finish.
bool isAbandoning();

void countFrame(int delta);

template <typename T>
concept HasMemberCoAwait = requires(T &&t) { std::forward<T>(t).operator co_await(); };
template <typename T>
concept HasFreeCoAwait = requires(T &&t) { operator co_await(std::forward<T>(t)); };
template <typename T>
concept HasQCoroAwaiter = requires { typename QCoro::detail::awaiter_type_t<std::remove_cvref_t<T>>; };

// What `co_await` would use for `value` in a QCoro task: Qt types through QCoro's awaiters, awaitables
// through their operator co_await, awaiters as they are (held by reference: they live until the end of
// the full expression that awaits them, and some must not move once they suspended).
template <typename T>
decltype(auto) awaiterOf(T &&value)
{
    if constexpr (HasQCoroAwaiter<T>) {
        using Awaiter = QCoro::detail::awaiter_type_t<std::remove_cvref_t<T>>;
        return Awaiter{value};
    } else if constexpr (HasMemberCoAwait<T>) {
        return std::forward<T>(value).operator co_await();
    } else if constexpr (HasFreeCoAwait<T>) {
        return operator co_await(std::forward<T>(value));
    } else {
        return static_cast<T &>(value);
    }
}

// Every await of a model body goes through its gate.
template <typename Inner>
class GuardedAwaiter {
public:
    GuardedAwaiter(Inner &&inner, std::shared_ptr<OwnerLife> owner)
        : m_inner(std::forward<Inner>(inner)), m_owner(std::move(owner))
    {
    }

    bool await_ready() { return m_inner.await_ready(); }

    auto await_suspend(std::coroutine_handle<> body)
    {
        const std::coroutine_handle<> gate = makeGate(body, m_owner);
        using Result = decltype(m_inner.await_suspend(gate));
        if constexpr (std::is_void_v<Result>) {
            m_inner.await_suspend(gate);
        } else if constexpr (std::is_same_v<Result, bool>) {
            if (m_inner.await_suspend(gate)) return true;
            gate.destroy(); // never resumed: the body goes on at once
            return false;
        } else {
            return std::coroutine_handle<>(m_inner.await_suspend(gate));
        }
    }

    decltype(auto) await_resume() { return m_inner.await_resume(); }

private:
    Inner m_inner;
    std::shared_ptr<OwnerLife> m_owner;
};

// The owner a member coroutine of a model gets from the object it is called on.
template <typename T>
concept TaskOwner = requires(const T &owner) {
    { owner.taskOwnerLife() } -> std::convertible_to<std::shared_ptr<OwnerLife>>;
};

class ModelTaskPromiseBase {
public:
    ModelTaskPromiseBase() { countFrame(1); }
    template <typename Self, typename... Args>
        requires TaskOwner<std::remove_cvref_t<Self>>
    explicit ModelTaskPromiseBase(Self &self, Args &&...) : m_owner(self.taskOwnerLife())
    {
        countFrame(1);
    }
    ~ModelTaskPromiseBase() { countFrame(-1); }
    ModelTaskPromiseBase(const ModelTaskPromiseBase &) = delete;
    ModelTaskPromiseBase &operator=(const ModelTaskPromiseBase &) = delete;

    std::suspend_never initial_suspend() const noexcept { return {}; }

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <typename Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> finished) noexcept
        {
            ModelTaskPromiseBase &promise = finished.promise();
            if (promise.m_detached) {
                finished.destroy();
                return std::noop_coroutine();
            }
            if (promise.m_continuation) return promise.m_continuation;
            return std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() const noexcept { return {}; }

    void unhandled_exception() { m_error = std::current_exception(); }

    template <typename T>
    auto await_transform(T &&value)
    {
        using Inner = decltype(awaiterOf(std::forward<T>(value)));
        return GuardedAwaiter<Inner>(awaiterOf(std::forward<T>(value)), m_owner);
    }

    void setContinuation(std::coroutine_handle<> continuation) { m_continuation = continuation; }
    void detach() { m_detached = true; }
    void rethrowIfFailed() const
    {
        if (m_error) std::rethrow_exception(m_error);
    }

private:
    std::shared_ptr<OwnerLife> m_owner;
    std::coroutine_handle<> m_continuation;
    std::exception_ptr m_error;
    bool m_detached = false;
};

template <typename T>
class ModelTaskPromise : public ModelTaskPromiseBase {
public:
    using ModelTaskPromiseBase::ModelTaskPromiseBase;
    ModelTask<T> get_return_object();

    void return_value(T &&value) { m_value.emplace(std::move(value)); }
    void return_value(const T &value) { m_value.emplace(value); }
    template <typename U>
        requires std::constructible_from<T, U &&>
    void return_value(U &&value)
    {
        m_value.emplace(std::forward<U>(value)); // a named lvalue is copied, never moved from
    }
    T take()
    {
        rethrowIfFailed();
        return std::move(*m_value);
    }

private:
    std::optional<T> m_value;
};

template <>
class ModelTaskPromise<void> : public ModelTaskPromiseBase {
public:
    using ModelTaskPromiseBase::ModelTaskPromiseBase;
    ModelTask<void> get_return_object();
    void return_void() {}
    void take() { rethrowIfFailed(); }
};

} // namespace detail

// The coroutine type of a model's asynchronous work. It starts at once, like a QCoro task, and may be
// awaited by any coroutine. Every `co_await` in its body passes through a gate: the body is resumed on
// the thread it awaited on and in its owned task's context (owner and cancellation), whatever it
// awaited (QCoro's timers, signals and futures as well as the platform's awaitables), and never once its
// owner has gone. A member coroutine of a model knows that model as its owner; any body also knows the
// owner of the owned task it runs in. A task whose owner has gone is abandoned: its frames are
// destroyed on the next turn of the event loop after the awaited thing resumed it, so nothing it holds
// outlives it. A frame whose awaited thing never resumes is kept until it does.
// Dropping an unfinished task lets it finish by itself; await it or launch it as an owned task instead.
template <typename T>
class [[nodiscard]] ModelTask {
public:
    using promise_type = detail::ModelTaskPromise<T>;
    using value_type = T;

    ModelTask() = default;
    explicit ModelTask(std::coroutine_handle<promise_type> handle) : m_handle(handle) {}
    ModelTask(ModelTask &&other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    ModelTask &operator=(ModelTask &&other) noexcept
    {
        if (this != &other) {
            release();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    ModelTask(const ModelTask &) = delete;
    ModelTask &operator=(const ModelTask &) = delete;
    ~ModelTask() { release(); }

    bool isReady() const { return !m_handle || m_handle.done(); }

    auto operator co_await() const noexcept
    {
        struct Awaiter {
            std::coroutine_handle<promise_type> handle;
            bool await_ready() const noexcept { return !handle || handle.done(); }
            void await_suspend(std::coroutine_handle<> awaiting) const noexcept { handle.promise().setContinuation(awaiting); }
            T await_resume() const { return handle.promise().take(); }
        };
        return Awaiter{m_handle};
    }

private:
    void release()
    {
        if (!m_handle) return;
        const auto handle = std::exchange(m_handle, {});
        if (handle.done() || detail::isAbandoning())
            handle.destroy();
        else
            handle.promise().detach();
    }

    std::coroutine_handle<promise_type> m_handle;
};

namespace detail {
template <typename T>
ModelTask<T> ModelTaskPromise<T>::get_return_object()
{
    return ModelTask<T>(std::coroutine_handle<ModelTaskPromise<T>>::from_promise(*this));
}
inline ModelTask<void> ModelTaskPromise<void>::get_return_object()
{
    return ModelTask<void>(std::coroutine_handle<ModelTaskPromise<void>>::from_promise(*this));
}
} // namespace detail

// Awaits a task that belongs to no model, for an owned task whose whole work is such a call.
template <typename T>
ModelTask<T> awaitingTask(QCoro::Task<T> task)
{
    co_return co_await std::move(task);
}

// How many model task frames exist now; tests read it to see that none outlives them.
int liveModelTaskFrames();

} // namespace platform
