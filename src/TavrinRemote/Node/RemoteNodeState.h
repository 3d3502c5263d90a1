#pragma once
// The values a node and its supervisor share: the published state, the loop's inputs, the timing policy,
// the broadcaster of states and the first-result cell of racing tasks.
#include "Platform/AsyncStream.h"
#include "Platform/TaskContext.h"
#include "TavrinRemote/TailnetEngine.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin {

class RemoteNodeState {
public:
    enum class Case { up, degraded, failed, idle, joining, starting, repairing, poisoned, leaked };

    static RemoteNodeState up(std::optional<QString> ipv4, std::optional<QString> ipv6);
    static RemoteNodeState degraded(QString reason);
    static RemoteNodeState failed(QString reason);
    static RemoteNodeState idle() { return RemoteNodeState(Case::idle); }
    static RemoteNodeState joining() { return RemoteNodeState(Case::joining); }
    static RemoteNodeState starting() { return RemoteNodeState(Case::starting); }
    static RemoteNodeState repairing() { return RemoteNodeState(Case::repairing); }
    static RemoteNodeState poisoned() { return RemoteNodeState(Case::poisoned); }
    static RemoteNodeState leaked() { return RemoteNodeState(Case::leaked); }

    Case kind() const { return m_case; }
    const std::optional<QString> &ipv4() const { return m_ipv4; }
    const std::optional<QString> &ipv6() const { return m_ipv6; }
    // The reason of degraded and failed; empty otherwise.
    const QString &reason() const { return m_reason; }

    bool isUp() const { return m_case == Case::up; }
    // Lasts until the process ends: the node never starts again.
    bool isTerminal() const { return m_case == Case::poisoned || m_case == Case::leaked; }
    QString description() const;
    // The word of the node's log line and transition list: "up" without addresses.
    QString transitionText() const;

    bool operator==(const RemoteNodeState &) const = default;

private:
    explicit RemoteNodeState(Case value) : m_case(value) {}

    Case m_case = Case::idle;
    std::optional<QString> m_ipv4;
    std::optional<QString> m_ipv6;
    QString m_reason;
};

// The inputs of one node's run loop. All but stop and pause carry the session generation.
struct SupervisorEvent {
    struct Engine { std::uint64_t generation; TailnetEngineEvent event; };
    struct Poll { std::uint64_t generation; std::optional<TailnetStatus> status; std::optional<QString> error; };
    struct Wake { std::uint64_t generation; };
    struct Path { std::uint64_t generation; bool satisfied; };
    struct BridgeExited { std::uint64_t generation; };
    struct Stop {};
    struct Pause {};
    std::variant<Engine, Poll, Wake, Path, BridgeExited, Stop, Pause> value;

    // The session the event belongs to; none for stop and pause.
    std::optional<std::uint64_t> generation() const;
};

// Every time and count of the supervisor. Tests shorten them to milliseconds.
struct RemoteSupervisorPolicy {
    using Duration = std::chrono::milliseconds;
    Duration upTimeout = std::chrono::seconds(60);
    Duration startPollInterval = std::chrono::seconds(2);
    Duration closeTimeout = std::chrono::seconds(15);
    Duration pollInterval = std::chrono::seconds(30);
    Duration relaxedPollInterval = std::chrono::seconds(60);
    int healthyPollsToRelax = 3;
    int unhealthyPollsToRebuild = 3;
    std::vector<Duration> backoff{std::chrono::seconds(5), std::chrono::seconds(15), std::chrono::seconds(45),
                                  std::chrono::seconds(120), std::chrono::seconds(300)};
    std::pair<double, double> jitter{0.8, 1.2};
    Duration healthyWindow = std::chrono::seconds(300);
    Duration pathSettle = std::chrono::seconds(15);

    static const RemoteSupervisorPolicy &standard();
    // The step for a count of failed sessions: below 1 counts as 1, past the list as its last step.
    Duration backoffStep(int attempt) const;
    // The step times a factor drawn uniformly from `jitter`, so that devices do not retry in step.
    std::chrono::nanoseconds jitteredBackoff(int attempt) const;
    bool operator==(const RemoteSupervisorPolicy &) const = default;
};

// A current value multicast to any number of streams, each keeping its newest 32 values. No lock of its
// own: its owner touches it on one thread. A subscription that its reader drops or cancels tells the owner
// through onTermination, from whichever thread lets go of it last.
template <typename Value>
class StateBroadcaster {
public:
    static constexpr std::size_t bufferLimit = 32;

    // A reader's stream; the subscriber is removed once the last copy is gone or `cancel()` ran.
    class Subscription {
    public:
        platform::AsyncStream<Value> stream;
        QUuid id;
        void cancel() { m_guard.reset(); }

    private:
        friend class StateBroadcaster;
        std::shared_ptr<void> m_guard;
    };

    explicit StateBroadcaster(Value initial) : m_current(std::move(initial)) {}

    const Value &current() const { return m_current; }
    bool isFinished() const { return m_finished; }
    std::size_t subscriberCount() const { return m_subscribers.size(); }

    Subscription subscribe(std::function<void(QUuid)> onTermination)
    {
        Subscription subscription;
        subscription.stream = platform::AsyncStream<Value>(bufferLimit);
        subscription.id = QUuid::createUuid();
        if (m_finished) {
            subscription.stream.finish();
            return subscription;
        }
        subscription.stream.yield(m_current);
        m_subscribers.emplace(subscription.id, subscription.stream);
        auto stream = subscription.stream;
        subscription.m_guard = std::shared_ptr<void>(nullptr, [stream, id = subscription.id, onTermination = std::move(onTermination)](void *) {
            stream.finish();
            if (onTermination) onTermination(id);
        });
        return subscription;
    }

    void removeSubscriber(const QUuid &id)
    {
        const auto found = m_subscribers.find(id);
        if (found == m_subscribers.end()) return;
        found->second.finish();
        m_subscribers.erase(found);
    }

    bool send(Value value)
    {
        if (value == m_current) return false;
        m_current = std::move(value);
        for (const auto &[id, stream] : m_subscribers) stream.yield(m_current);
        return true;
    }

    void finish()
    {
        m_finished = true;
        auto taken = std::exchange(m_subscribers, {});
        for (const auto &[id, stream] : taken) stream.finish();
    }

private:
    Value m_current;
    std::map<QUuid, platform::AsyncStream<Value>> m_subscribers;
    bool m_finished = false;
};

// A one-shot cell: the first of several racing tasks decides, one task awaits the decision.
template <typename Value>
class FirstOutcome {
    struct State {
        std::mutex lock;
        std::optional<Value> value;
        std::optional<platform::Resumption> waiter;
        std::coroutine_handle<> waiterHandle;
    };

public:
    FirstOutcome() : d(std::make_shared<State>()) {}

    // True only for the call that decided; the waiter is resumed after the lock is let go.
    bool resolve(Value value) const
    {
        std::optional<platform::Resumption> waiter;
        {
            std::lock_guard lock(d->lock);
            if (d->value) return false;
            d->value = std::move(value);
            waiter = std::exchange(d->waiter, std::nullopt);
        }
        if (waiter) waiter->post();
        return true;
    }

    bool isDecided() const
    {
        std::lock_guard lock(d->lock);
        return d->value.has_value();
    }

    // `co_await outcome.value()`: the decided value; one awaiting task only.
    auto value() const
    {
        struct Awaiter {
            std::shared_ptr<State> d;
            bool await_ready()
            {
                std::lock_guard lock(d->lock);
                return d->value.has_value();
            }
            bool await_suspend(std::coroutine_handle<> handle)
            {
                platform::Resumption resumption(handle);
                std::lock_guard lock(d->lock);
                if (d->value) return false;
                d->waiter = std::move(resumption);
                return true;
            }
            Value await_resume()
            {
                std::lock_guard lock(d->lock);
                return Value(*d->value);
            }
        };
        return Awaiter{d};
    }

private:
    std::shared_ptr<State> d;
};

} // namespace tavrin
