/*
 * Turns reachability changes into an online flag and calls to a handler. A monitor passes each
 * report through its serial queue, and NetworkConnectivity updates the flag under a lock before
 * calling the handler. Callbacks hold weak references to the shared state, so a late one finds
 * nothing once its owner is gone.
 */
#include "TavrinDevice/NetworkConnectivity.h"

#include "Platform/SerialQueue.h"

#include <QtCore/QPointer>

#include <atomic>

namespace tavrin {

struct NetworkInformationMonitor::Shared {
    std::atomic<bool> cancelled{false};
    std::mutex lock;
    QMetaObject::Connection connection;
    std::unique_ptr<platform::SerialQueue> queue;
};

NetworkInformationMonitor::NetworkInformationMonitor(bool useBackend) : m_useBackend(useBackend), d(std::make_shared<Shared>()) {}

NetworkInformationMonitor::~NetworkInformationMonitor() { cancel(); }

bool NetworkInformationMonitor::satisfied(QNetworkInformation::Reachability reachability)
{
    return reachability == QNetworkInformation::Reachability::Online || reachability == QNetworkInformation::Reachability::Unknown;
}

void NetworkInformationMonitor::start(std::function<void(bool satisfied)> report)
{
    // Each start has its own queue.
    auto queue = std::make_unique<platform::SerialQueue>(QStringLiteral("com.zembra.Tavrin.network-path"), platform::SerialQueue::QualityOfService::utility);
    platform::SerialQueue *reports = queue.get();
    {
        std::lock_guard guard(d->lock);
        d->queue = std::move(queue);
    }
    const std::weak_ptr<Shared> weak = d;
    const auto post = [weak, reports, report](bool isSatisfied) {
        const std::shared_ptr<Shared> shared = weak.lock();
        if (!shared || shared->cancelled) return;
        // Cancellation is checked again when the report runs, because cancel() may come while it
        // waits in the queue.
        reports->async([weak, report, isSatisfied] {
            const std::shared_ptr<Shared> alive = weak.lock();
            if (alive && !alive->cancelled) report(isSatisfied);
        });
    };
    QNetworkInformation *information = m_useBackend && QNetworkInformation::loadDefaultBackend() ? QNetworkInformation::instance() : nullptr;
    if (!information) {
        post(true);
        return;
    }
    {
        std::lock_guard guard(d->lock);
        // A direct connection runs in the thread that emits the signal, so the lambda only queues
        // the report. The lock guards the handle that cancel() copies.
        d->connection = QObject::connect(information, &QNetworkInformation::reachabilityChanged, information,
                                         [post](QNetworkInformation::Reachability reachability) { post(satisfied(reachability)); }, Qt::DirectConnection);
    }
    // Read after connecting, so a change between the two steps is not lost; at worst the same
    // value is reported twice.
    post(satisfied(information->reachability()));
}

void NetworkInformationMonitor::cancel()
{
    d->cancelled = true;
    QMetaObject::Connection connection;
    {
        std::lock_guard guard(d->lock);
        connection = d->connection;
    }
    QObject::disconnect(connection);
}

struct NetworkConnectivity::State {
    std::mutex lock;
    bool online = false;
    std::shared_ptr<PathMonitor> monitor;
    long long run = 0;
};

NetworkConnectivity::NetworkConnectivity(MonitorFactory makeMonitor) : m_makeMonitor(std::move(makeMonitor)), d(std::make_shared<State>()) {}

NetworkConnectivity::~NetworkConnectivity() { stop(); }

bool NetworkConnectivity::isOnline() const
{
    std::lock_guard guard(d->lock);
    return d->online;
}

void NetworkConnectivity::start(Handler handler)
{
    std::shared_ptr<PathMonitor> monitor = m_makeMonitor();
    std::shared_ptr<PathMonitor> previous;
    long long generation = 0;
    {
        std::lock_guard guard(d->lock);
        // Raised before the old monitor is cancelled, so its late reports no longer match. After a
        // start (1), a stop (2) and another start (3), a report carrying 1 is dropped.
        generation = ++d->run;
        previous = std::exchange(d->monitor, monitor);
    }
    if (previous) previous->cancel();
    const std::weak_ptr<State> weak = d;
    monitor->start([weak, generation, handler](bool satisfied) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state) return;
        bool changed = false;
        {
            std::lock_guard guard(state->lock);
            if (state->run != generation) return;
            // The flag begins as false, so a first report of true counts as a change and a first
            // false does not. After a restart, the comparison is with the value kept from before.
            changed = state->online != satisfied;
            state->online = satisfied;
        }
        // Called with the lock released, so the handler can call isOnline() without deadlocking.
        handler(satisfied, changed);
    });
}

void NetworkConnectivity::start(std::function<void(bool online)> onChange)
{
    start(Handler([onChange](bool online, bool changed) {
        if (changed) onChange(online);
    }));
}

void NetworkConnectivity::stop()
{
    std::shared_ptr<PathMonitor> monitor;
    {
        std::lock_guard guard(d->lock);
        // Invalidates reports already under way, even before the monitor is cancelled.
        ++d->run;
        monitor = std::exchange(d->monitor, nullptr);
    }
    if (monitor) monitor->cancel();
}

} // namespace tavrin
