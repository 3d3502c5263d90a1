#pragma once
// A node under test: the remote-access stand-in (its control plane included) on loopback, the stand-in
// tailnet engine behind the real adapter, a data root of its own, a clock that moves only when told, and
// a recording wait between sessions. The engine is wrapped so that a test can script status answers and
// hold listens at a gate; everything else reaches the stand-in engine unchanged.
#include "RemoteSupport.h"
#include "TailnetStandIn.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinRemote/Node/RemoteNode.h"
#include "TestSupport.h"

#include "Platform/HarnessError.h"
#include "Platform/Sleep.h"

#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>

#include <deque>
#include <map>

namespace testing_support {

namespace nodenet = orvane::tailnet;

// Status answers a test scripts ahead of the engine's own, and a gate that holds listens.
struct EngineScript {
    std::mutex lock;
    std::deque<std::variant<tavrin::TailnetStatus, QString>> statuses; // a text is a failure
    int statusCalls = 0;
    int listenCalls = 0;
    bool holdListens = false;
    platform::AsyncStream<bool> gate;
};

class ScriptedHandle : public tavrin::TailnetNodeHandle {
public:
    ScriptedHandle(std::shared_ptr<tavrin::TailnetNodeHandle> inner, std::shared_ptr<EngineScript> script) : m_inner(std::move(inner)), m_script(std::move(script)) {}
    QCoro::Task<> up() override { return m_inner->up(); }
    QCoro::Task<> close() override { return m_inner->close(); }
    QCoro::Task<Addresses> addresses() override { return m_inner->addresses(); }
    QCoro::Task<tavrin::TailnetStatus> status() override
    {
        std::optional<std::variant<tavrin::TailnetStatus, QString>> scripted;
        {
            std::lock_guard guard(m_script->lock);
            ++m_script->statusCalls;
            if (!m_script->statuses.empty()) {
                scripted = m_script->statuses.front();
                m_script->statuses.pop_front();
            }
        }
        if (!scripted) return m_inner->status();
        return answer(*scripted);
    }
    platform::AsyncStream<tavrin::TailnetEngineEvent> events() override { return m_inner->events(); }
    QCoro::Task<std::shared_ptr<tavrin::RemoteConnection>> dial(QString network, QString address, QString peerAddress) override
    {
        return m_inner->dial(network, address, peerAddress);
    }
    QCoro::Task<std::shared_ptr<tavrin::TailnetListenerHandle>> listen(QString network, quint16 port) override
    {
        return gatedListen(m_inner, m_script, network, port);
    }
    QCoro::Task<tavrin::TailnetLoopback> loopback() override { return m_inner->loopback(); }

private:
    static QCoro::Task<tavrin::TailnetStatus> answer(std::variant<tavrin::TailnetStatus, QString> scripted)
    {
        if (const auto *failure = std::get_if<QString>(&scripted)) throw tavrin::TailnetEngineError(QStringLiteral("status"), *failure);
        co_return std::get<tavrin::TailnetStatus>(scripted);
    }
    static QCoro::Task<std::shared_ptr<tavrin::TailnetListenerHandle>> gatedListen(std::shared_ptr<tavrin::TailnetNodeHandle> inner,
                                                                                  std::shared_ptr<EngineScript> script, QString network, quint16 port)
    {
        bool hold = false;
        {
            std::lock_guard guard(script->lock);
            ++script->listenCalls;
            hold = script->holdListens;
        }
        if (hold) co_await script->gate.next();
        co_return co_await inner->listen(network, port);
    }

    std::shared_ptr<tavrin::TailnetNodeHandle> m_inner;
    std::shared_ptr<EngineScript> m_script;
};

class ScriptedEngine : public tavrin::TailnetEngine {
public:
    std::shared_ptr<EngineScript> script = std::make_shared<EngineScript>();
    QCoro::Task<std::shared_ptr<tavrin::TailnetNodeHandle>> start(tavrin::TailnetNodeConfiguration configuration) override
    {
        return wrap(&m_inner, script, std::move(configuration));
    }

private:
    static QCoro::Task<std::shared_ptr<tavrin::TailnetNodeHandle>> wrap(tavrin::EmbeddedTailnetEngine *inner, std::shared_ptr<EngineScript> script,
                                                                       tavrin::TailnetNodeConfiguration configuration)
    {
        co_return std::make_shared<ScriptedHandle>(co_await inner->start(std::move(configuration)), script);
    }
    tavrin::EmbeddedTailnetEngine m_inner{nodenet::standInCalls(), std::chrono::milliseconds(10)};
};

// Records every wait between sessions; from the `holdFrom`-th on (counting from 1) it waits until the
// node cuts it short (pause, halt) or the test lets it go.
struct RecordingSleep {
    struct State {
        std::mutex lock;
        QList<std::chrono::nanoseconds> waits;
        int holdFrom = std::numeric_limits<int>::max();
        std::vector<platform::Cancellation> held;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    tavrin::RemoteNode::Sleep sleep() const
    {
        return [state = state](std::chrono::nanoseconds duration, platform::Cancellation cancellation) { return wait(state, duration, cancellation); };
    }
    QList<std::chrono::nanoseconds> waits() const
    {
        std::lock_guard guard(state->lock);
        return state->waits;
    }
    void holdFrom(int count) const
    {
        std::lock_guard guard(state->lock);
        state->holdFrom = count;
    }
    int heldCount() const
    {
        std::lock_guard guard(state->lock);
        return int(state->held.size());
    }
    // Ends the waits held now and holds no more.
    void release() const
    {
        std::vector<platform::Cancellation> held;
        {
            std::lock_guard guard(state->lock);
            state->holdFrom = std::numeric_limits<int>::max();
            held = std::exchange(state->held, {});
        }
        for (const auto &wait : held) wait.cancel();
    }

private:
    static QCoro::Task<> wait(std::shared_ptr<State> state, std::chrono::nanoseconds duration, platform::Cancellation cancellation)
    {
        bool hold = false;
        {
            std::lock_guard guard(state->lock);
            state->waits.append(duration);
            hold = state->waits.size() >= state->holdFrom;
            if (hold) state->held.push_back(cancellation);
        }
        if (hold) co_await platform::sleepFor(std::chrono::hours(1), cancellation);
    }
};

// A clock for the waits after a network-path change: each wait ends when the test moves the clock to its
// end, or is cancelled (and then throws, as a cancelled timer does).
struct SettleClock {
    struct State {
        std::mutex lock;
        std::chrono::nanoseconds now{0};
        int made = 0;
        std::map<int, std::pair<std::chrono::nanoseconds, tavrin::FirstOutcome<bool>>> pending; // end and its outcome, by wait
        QList<std::chrono::nanoseconds> asked;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    tavrin::RemoteNode::Sleep sleep() const
    {
        return [state = state](std::chrono::nanoseconds duration, platform::Cancellation cancellation) { return wait(state, duration, cancellation); };
    }
    int pending() const
    {
        std::lock_guard guard(state->lock);
        return int(state->pending.size());
    }
    QList<std::chrono::nanoseconds> asked() const
    {
        std::lock_guard guard(state->lock);
        return state->asked;
    }
    // Ends every wait whose end the clock reaches.
    void advance(std::chrono::nanoseconds by) const
    {
        std::vector<tavrin::FirstOutcome<bool>> ended;
        {
            std::lock_guard guard(state->lock);
            state->now += by;
            for (auto it = state->pending.begin(); it != state->pending.end();) {
                if (it->second.first > state->now) {
                    ++it;
                    continue;
                }
                ended.push_back(it->second.second);
                it = state->pending.erase(it);
            }
        }
        for (const auto &outcome : ended) outcome.resolve(true);
    }

private:
    static QCoro::Task<> wait(std::shared_ptr<State> state, std::chrono::nanoseconds duration, platform::Cancellation cancellation)
    {
        const tavrin::FirstOutcome<bool> ended;
        int id = 0;
        {
            std::lock_guard guard(state->lock);
            id = ++state->made;
            state->asked.append(duration);
            state->pending.emplace(id, std::pair(state->now + duration, ended));
        }
        const auto dropped = [state, id, ended] {
            {
                std::lock_guard guard(state->lock);
                state->pending.erase(id);
            }
            ended.resolve(false);
        };
        const auto handler = cancellation.onCancel(dropped);
        const bool reached = co_await ended.value();
        cancellation.removeHandler(handler);
        if (!reached) throw platform::HarnessError(QStringLiteral("Operation cancelled"));
    }
};

// Collects a node's published states on the test thread.
struct StateLog {
    std::shared_ptr<QList<tavrin::RemoteNodeState>> seen = std::make_shared<QList<tavrin::RemoteNodeState>>();
    tavrin::StateBroadcaster<tavrin::RemoteNodeState>::Subscription subscription;

    explicit StateLog(const std::shared_ptr<tavrin::RemoteNode> &node)
    {
        subscription = testing_support::waitFor(node->stateStream());
        read(subscription.stream, seen);
    }
    ~StateLog() { subscription.cancel(); }
    bool reached(const std::function<bool(const tavrin::RemoteNodeState &)> &match, int from = 0) const
    {
        return testing_support::spinUntil([&] {
            for (qsizetype i = from; i < seen->size(); ++i)
                if (match(seen->at(i))) return true;
            return false;
        });
    }
    bool reached(const tavrin::RemoteNodeState &state) const { return reached([state](const tavrin::RemoteNodeState &s) { return s == state; }); }
    bool reachedUp() const { return reached([](const tavrin::RemoteNodeState &s) { return s.isUp(); }); }
    QStringList texts() const
    {
        QStringList found;
        for (const auto &state : *seen) found.append(state.description());
        return found;
    }

private:
    static QCoro::Task<> read(platform::AsyncStream<tavrin::RemoteNodeState> stream, std::shared_ptr<QList<tavrin::RemoteNodeState>> seen)
    {
        while (const auto next = co_await stream.next()) seen->append(*next);
    }
};

struct NodeRig {
    QTemporaryDir dataRoot;
    orvane::services::RemoteStandIn service;
    FakeTiming clock;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    RecordingSleep waits;
    tavrin::RemoteSupervisorPolicy policy = shortPolicy();
    tavrin::RemoteNode::Sleep settle; // none: the real timer
    std::vector<std::shared_ptr<tavrin::RemoteNode>> nodes;

    static tavrin::RemoteSupervisorPolicy shortPolicy()
    {
        tavrin::RemoteSupervisorPolicy shortened = tavrin::RemoteSupervisorPolicy::standard();
        // Polls come only when a test asks (wake, path); the settle is short.
        shortened.pollInterval = std::chrono::hours(1);
        shortened.relaxedPollInterval = std::chrono::hours(1);
        shortened.pathSettle = std::chrono::milliseconds(5);
        return shortened;
    }

    NodeRig()
    {
        nodenet::reset();
        service.addAccount(sessionToken, QStringLiteral("acct-1"));
        service.setJoinControlURL(service.controlURL().toString());
    }
    ~NodeRig()
    {
        nodenet::releaseHangs();
        waits.release();
        for (const auto &node : nodes) testing_support::waitFor(node->halt());
        nodenet::setFaults({});
        nodenet::reset();
    }

    tavrin::RemoteStorage storage(const QString &project = QStringLiteral("p1")) const { return tavrin::RemoteStorage::forProject(dataRoot.path(), project); }

    // A node of its own project keeps its own records and folders: a second device of the same account.
    std::shared_ptr<tavrin::RemoteNode> node(std::optional<tavrin::RemoteRealmID> realm = std::nullopt, bool recordWaits = true,
                                             const QString &project = QStringLiteral("p1"))
    {
        auto api = std::make_shared<const tavrin::RemoteAPI>(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()),
                                                             tokenProvider(sessionToken), clock.timing());
        tavrin::RemoteNode::NodeContext context{api, engine, storage(project), QStringLiteral("device-1"), QStringLiteral("digest-1"), std::nullopt, policy,
                                               clock.timing(), recordWaits ? waits.sleep() : tavrin::RemoteNode::Sleep(), settle};
        nodes.push_back(tavrin::RemoteNode::make(std::move(realm), std::move(context)));
        return nodes.back();
    }

    int joins() const
    {
        int count = 0;
        for (const auto &request : service.requests()) count += request.method == "POST" && request.path().endsWith("/remote/join");
        return count;
    }
    // The stand-in engine's handle of the newest node.
    static int newestEngineNode() { return nodenet::startedNodes().last(); }
    tavrin::RemoteNode::Counters counters(const std::shared_ptr<tavrin::RemoteNode> &node) const { return testing_support::waitFor(node->counters()); }
    // The events an up node has handled, counted once the engine's state after bringing it up is among
    // them: the stand-in engine tells it once, and it may reach the node's loop after the node said it was up.
    int eventsHandledOnceUp(const std::shared_ptr<tavrin::RemoteNode> &node) const
    {
        int handled = 0;
        EXPECT_TRUE(testing_support::spinUntil([&] { return (handled = counters(node).eventsHandled) >= 1; }));
        return handled;
    }
    void advance(std::chrono::seconds by) const
    {
        std::lock_guard guard(clock.state->lock);
        clock.state->now += by;
    }
    // Every file under the data root that contains `text`.
    QStringList filesContaining(const QByteArray &text) const
    {
        QStringList found;
        QDirIterator files(dataRoot.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) found.append(path);
        }
        return found;
    }
};

inline tavrin::TailnetStatus runningStatus(QStringList health = {}, QList<tavrin::TailnetStatus::Peer> peers = {})
{
    return {QStringLiteral("running"), {}, std::move(health), {QStringLiteral("127.77.0.1")}, std::move(peers)};
}

} // namespace testing_support
