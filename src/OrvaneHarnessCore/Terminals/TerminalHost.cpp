/*
 * Keeps the table of terminals and carries their output and state changes to observers. start()
 * reserves an ID, creates the session through the factory and enters it in the table; the
 * session's callbacks then come back through relayOutput and relayState. A final state moves the
 * terminal from the active table to a limited list of results, which start() and stop() answer
 * from. All tables sit in Shared behind one lock, which is released before observers are called
 * and before anything is awaited.
 */
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"

#include "OrvaneHarnessCore/Terminals/InteractiveTerminalSession.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "Platform/CoreWork.h"
#include "Platform/FutureAwait.h"
#include "Platform/HarnessError.h"

#include <QtCore/QFile>

#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

TerminalState runningState(const QUuid &id, const std::optional<ClaudeLaunchSetup> &claudeSetup)
{
    TerminalState state;
    state.id = id;
    state.phase = TerminalState::Phase::running;
    state.claudeSetup = claudeSetup;
    return state;
}

} // namespace

// Held by shared pointer so that session callbacks can refer to it weakly and find out when the
// host is gone.
struct TerminalHost::Shared {
    struct Owned {
        TerminalLaunch request;
        std::shared_ptr<TerminalSession> session;
    };
    struct Observer {
        OutputObserver output;
        StateObserver state;
    };

    mutable std::mutex lock;
    std::map<QUuid, Owned> terminals;
    // IDs reserved by start() whose session is not ready yet. They count towards the limit on
    // active terminals.
    std::set<QUuid> starting;
    std::map<QUuid, TerminalState> results;
    // Holds each ID in results once, oldest first, so that the front is the one to drop.
    std::vector<QUuid> resultOrder;
    // Independent of the other tables: an observer can be set before its terminal starts and stays
    // after it ends, until forget().
    std::map<QUuid, Observer> observers;

    void relayOutput(const QUuid &id, const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge)
    {
        // The observer is copied under the lock and called after it is released. The mutex is not
        // recursive, so an observer that called back into the host would otherwise deadlock.
        OutputObserver output;
        {
            std::lock_guard guard(lock);
            if (const auto found = observers.find(id); found != observers.end()) output = found->second.output;
        }
        // Without an observer the terminal must not be held back.
        if (output)
            output(chunk, acknowledge);
        else
            acknowledge();
    }

    void relayState(const TerminalState &state)
    {
        StateObserver observer;
        std::shared_ptr<TerminalSession> ended;
        {
            std::lock_guard guard(lock);
            if (state.phase != TerminalState::Phase::running) {
                if (const auto found = terminals.find(state.id); found != terminals.end()) {
                    // Moved out so that erasing the entry cannot destroy the session while the
                    // lock is held.
                    ended = std::move(found->second.session);
                    terminals.erase(found);
                }
                // A second final state for the same ID replaces the first without entering the ID
                // twice, which would break the match between order and results.
                if (!results.contains(state.id)) resultOrder.push_back(state.id);
                results[state.id] = state;
                // Only one ID is added per call, so dropping one is enough to get back to the
                // limit.
                if (int(resultOrder.size()) > resultLimit) {
                    results.erase(resultOrder.front());
                    resultOrder.erase(resultOrder.begin());
                }
            }
            if (const auto found = observers.find(state.id); found != observers.end()) observer = found->second.state;
        }
        if (observer) observer(state);
        // The session, if this was the host's last hold on it, ends outside the lock.
    }
};

TerminalHost::SessionFactory TerminalHost::liveSessions(TerminalSessionTiming timing)
{
    return [timing](const TerminalLaunch &launch, const QMap<QString, QString> &environment, const QString &bootstrap,
              TerminalSession::Output output, TerminalSession::StateReport state) -> std::shared_ptr<TerminalSession> {
        return InteractiveTerminalSession::create(launch, environment, bootstrap, std::move(output), std::move(state),
                                                  timing);
    };
}

TerminalHost &TerminalHost::shared()
{
    // Created on the first call; the language makes that initialization run once even when several
    // threads arrive together.
    static TerminalHost host(currentExecutablePath());
    return host;
}

TerminalHost::TerminalHost(QString bootstrap, SessionFactory factory, std::shared_ptr<TerminalDiscovery> discovery)
    : m_discovery(discovery ? std::move(discovery) : std::make_shared<TerminalDiscovery>()),
      m_bootstrap(std::move(bootstrap)), m_factory(std::move(factory)), d(std::make_shared<Shared>())
{
}

TerminalHost::~TerminalHost() = default;

QCoro::Task<QMap<QString, QString>> TerminalHost::environment()
{
    // Nothing else holds this new Cancellation, so callers of the host have no way to cancel the
    // read.
    co_return co_await m_discovery->environment(platform::Cancellation());
}

QCoro::Task<QList<AgentInstallation>> TerminalHost::discover()
{
    co_return co_await m_discovery->discover(platform::Cancellation());
}

// Repeating a start is harmless: the same request for a running terminal returns its running
// state, and an ID with a kept result returns that result. A different request under a running ID
// is an error.
QCoro::Task<TerminalState> TerminalHost::start(TerminalLaunch launch)
{
    // Awaited before the checks below, because the tables may change while this waits.
    const QMap<QString, QString> environment = co_await this->environment();
    const QUuid id = launch.id;
    {
        std::lock_guard guard(d->lock);
        if (const auto found = d->terminals.find(id); found != d->terminals.end()) {
            if (!(found->second.request == launch))
                throw platform::HarnessError(QStringLiteral("The terminal ID is already in use."));
            co_return runningState(id, found->second.session->claudeSetup());
        }
        // Copies: co_return would move the kept state out of the table.
        if (const auto found = d->results.find(id); found != d->results.end()) co_return TerminalState(found->second);
        if (d->starting.contains(id)) throw platform::HarnessError(QStringLiteral("The terminal is already starting."));
        // Starting terminals count as well: with a limit of 64, 60 running and 4 starting refuse
        // the next one.
        if (int(d->terminals.size() + d->starting.size()) > activeLimit - 1)
            throw platform::HarnessError(QStringLiteral("Orvane already has 64 active terminals."));
        // Reserved under the same lock as the checks, so two starts with one ID cannot both get
        // through.
        d->starting.insert(id);
    }

    // Shared owns the sessions, so a strong pointer in callbacks a session keeps would form a
    // cycle and neither would be freed.
    const std::weak_ptr<Shared> weak = d;
    // Once the host is gone the chunk is acknowledged here, so the session does not wait for an
    // answer nobody will give.
    TerminalSession::Output output = [weak, id](const QByteArray &chunk, std::uint64_t,
                                                const TerminalSession::Acknowledge &acknowledge) {
        if (const auto shared = weak.lock())
            shared->relayOutput(id, chunk, acknowledge);
        else
            acknowledge();
    };
    TerminalSession::StateReport state = [weak](const TerminalState &report) {
        if (const auto shared = weak.lock()) shared->relayState(report);
    };
    std::shared_ptr<TerminalSession> session;
    try {
        auto body = [factory = m_factory, launch, environment, bootstrap = m_bootstrap, output, state] {
            return factory(launch, environment, bootstrap, output, state);
        };
        session = co_await platform::coreWork(platform::Cancellation(), body);
    } catch (...) {
        // Gives the reservation back, so the same ID can be started again after a failure.
        std::lock_guard guard(d->lock);
        d->starting.erase(id);
        throw;
    }
    {
        std::lock_guard guard(d->lock);
        // Must come before startReading(): a final state removes this entry, and one entered after
        // that report would stay in the table for good.
        d->terminals[id] = Shared::Owned{launch, session};
    }
    session->startReading();
    // Uses the local pointer, because a terminal that ends at once may already have left the
    // table.
    const TerminalState first = runningState(id, session->claudeSetup());
    {
        std::lock_guard guard(d->lock);
        d->starting.erase(id);
    }
    co_return first;
}

// Returns a shared pointer, so the caller's session stays alive across an await even if relayState
// removes it from the table meanwhile.
std::shared_ptr<TerminalSession> TerminalHost::runningSession(const QUuid &id) const
{
    std::lock_guard guard(d->lock);
    const auto found = d->terminals.find(id);
    return found == d->terminals.end() ? nullptr : found->second.session;
}

QCoro::Task<> TerminalHost::send(QUuid id, QByteArray bytes)
{
    const std::shared_ptr<TerminalSession> session = runningSession(id);
    if (!session) throw platform::HarnessError(QStringLiteral("The terminal is no longer running."));
    co_await platform::awaitFuture(session->send(bytes));
}

QCoro::Task<> TerminalHost::sendWhenRoom(QUuid id, QByteArray bytes)
{
    const std::shared_ptr<TerminalSession> session = runningSession(id);
    if (!session) throw platform::HarnessError(QStringLiteral("The terminal is no longer running."));
    co_await platform::awaitFuture(session->sendWhenRoom(bytes));
}

QCoro::Task<> TerminalHost::resize(QUuid id, int columns, int rows)
{
    const std::shared_ptr<TerminalSession> session = runningSession(id);
    if (!session) throw platform::HarnessError(QStringLiteral("The terminal is no longer running."));
    co_await platform::awaitFuture(session->resize(columns, rows));
}

QCoro::Task<TerminalState> TerminalHost::stop(QUuid id)
{
    const std::shared_ptr<TerminalSession> session = runningSession(id);
    if (session) {
        session->requestStop();
        co_await platform::awaitFuture(session->waitUntilFinished());
        // Asked of the session itself, which does not depend on the result still being in the
        // limited list.
        co_return co_await platform::awaitFuture(session->currentState());
    }
    {
        std::lock_guard guard(d->lock);
        if (const auto found = d->results.find(id); found != d->results.end()) co_return TerminalState(found->second);
    }
    // An ID without session or result, such as one whose result was dropped, gets a plain exited
    // state and no error.
    TerminalState state;
    state.id = id;
    state.phase = TerminalState::Phase::exited;
    co_return state;
}

QCoro::Task<> TerminalHost::stopAll()
{
    // A copy of the pointers, since terminals that end during the waits below remove themselves
    // from the table.
    std::vector<std::shared_ptr<TerminalSession>> sessions;
    {
        std::lock_guard guard(d->lock);
        for (const auto &[id, owned] : d->terminals) sessions.push_back(owned.session);
    }
    // All are asked before the first wait, so they can shut down side by side and not one after
    // another.
    for (const auto &session : sessions) session->requestStop();
    for (const auto &session : sessions) {
        session->requestStop();
        co_await platform::awaitFuture(session->waitUntilFinished());
    }
}

void TerminalHost::observe(const QUuid &id, OutputObserver output, StateObserver state)
{
    std::lock_guard guard(d->lock);
    // Replaces an earlier observer of the same ID.
    d->observers[id] = Shared::Observer{std::move(output), std::move(state)};
}

void TerminalHost::forget(const QUuid &id)
{
    // Declared outside the locked block so that the callbacks, and whatever they captured, are
    // destroyed after the lock is released.
    Shared::Observer removed;
    {
        std::lock_guard guard(d->lock);
        const auto found = d->observers.find(id);
        if (found == d->observers.end()) return;
        removed = std::move(found->second);
        d->observers.erase(found);
    }
}

} // namespace orvane
