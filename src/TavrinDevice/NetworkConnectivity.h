#pragma once
// Whether a usable network path exists, as one thread-safe flag, with its changes reported to one
// handler. Reports of a monitor that was replaced or stopped are dropped.
#include <QtNetwork/QNetworkInformation>

#include <functional>
#include <memory>
#include <mutex>

namespace platform {
class SerialQueue;
}

namespace tavrin {

// A source of path reports: once when started and again on every change, on a serial queue of its own.
class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    virtual void start(std::function<void(bool satisfied)> report) = 0;
    // No report follows.
    virtual void cancel() = 0;
};

// The system's network information. Without a backend (containers, CI) it reports a usable path once,
// since nothing would ever be sent otherwise; exchanges still fail on their own when the network is down.
class NetworkInformationMonitor : public PathMonitor {
public:
    explicit NetworkInformationMonitor(bool useBackend = true);
    ~NetworkInformationMonitor() override;

    void start(std::function<void(bool satisfied)> report) override;
    void cancel() override;

    // Online, or a backend that cannot tell.
    static bool satisfied(QNetworkInformation::Reachability reachability);

private:
    struct Shared;
    bool m_useBackend;
    std::shared_ptr<Shared> d;
};

class NetworkConnectivity {
public:
    using MonitorFactory = std::function<std::shared_ptr<PathMonitor>()>;
    // (online, changed) for every report of the current monitor.
    using Handler = std::function<void(bool online, bool changed)>;

    explicit NetworkConnectivity(MonitorFactory makeMonitor = [] { return std::make_shared<NetworkInformationMonitor>(); });
    // Stops watching.
    ~NetworkConnectivity();
    NetworkConnectivity(const NetworkConnectivity &) = delete;
    NetworkConnectivity &operator=(const NetworkConnectivity &) = delete;

    // False until the first report of a started monitor; a stop keeps the last value.
    bool isOnline() const;
    // Starts, or restarts with a new monitor.
    void start(Handler handler);
    // Only the changes.
    void start(std::function<void(bool online)> onChange);
    void stop();

private:
    struct State;
    MonitorFactory m_makeMonitor;
    std::shared_ptr<State> d;
};

} // namespace tavrin
