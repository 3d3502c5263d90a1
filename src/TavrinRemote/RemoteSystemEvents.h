#pragma once
// What the machine tells the remote-access service: a wake from sleep (logind's PrepareForSleep(false)
// on the system bus) and changes of the network path (the account client's connectivity watch; its
// first report after an installation is only recorded).
#include "TavrinDevice/NetworkConnectivity.h"

#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tavrin {

struct RemoteSystemEvent {
    enum class Kind { path, background, foreground, wake };
    Kind kind = Kind::wake;
    bool satisfied = false; // for `path`
    static RemoteSystemEvent path(bool satisfied) { return {Kind::path, satisfied}; }
    static RemoteSystemEvent wake() { return {Kind::wake, false}; }
    bool operator==(const RemoteSystemEvent &) const = default;
};

class RemoteSystemEventSource {
public:
    using Handler = std::function<void(RemoteSystemEvent)>; // callable from any thread
    virtual ~RemoteSystemEventSource() = default;
    // Replaces an earlier installation.
    virtual QCoro::Task<> install(Handler handler) = 0;
    // Idempotent.
    virtual void uninstall() = 0;
};

namespace detail {
// Receives logind's signal on the installing thread.
class SleepSignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit SleepSignalReceiver(std::function<void()> onWake) : m_onWake(std::move(onWake)) {}
public Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        if (!sleeping) m_onWake();
    }

private:
    std::function<void()> m_onWake;
};
} // namespace detail

class RemoteSystemEvents : public RemoteSystemEventSource, public std::enable_shared_from_this<RemoteSystemEvents> {
public:
    using BusFactory = std::function<QDBusConnection()>;
    // The system bus unless a test gives another.
    static std::shared_ptr<RemoteSystemEvents> make(NetworkConnectivity::MonitorFactory makeMonitor = [] { return std::make_shared<NetworkInformationMonitor>(); },
                                                    BusFactory bus = [] { return QDBusConnection::systemBus(); });
    ~RemoteSystemEvents() override;

    QCoro::Task<> install(Handler handler) override;
    void uninstall() override;

private:
    RemoteSystemEvents(NetworkConnectivity::MonitorFactory makeMonitor, BusFactory bus);
    void pathReported(const QUuid &installation, bool online, const Handler &handler);

    BusFactory m_bus;
    NetworkConnectivity m_network;
    std::mutex m_lock;
    std::unique_ptr<detail::SleepSignalReceiver> m_receiver; // the one observer
    std::optional<QDBusConnection> m_connection;
    std::optional<QUuid> m_installation;
    std::optional<bool> m_lastPath;
};

} // namespace tavrin
