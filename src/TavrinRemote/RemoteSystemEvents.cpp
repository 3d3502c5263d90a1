#include "TavrinRemote/RemoteSystemEvents.h"

namespace tavrin {

namespace {
const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString login1Manager = QStringLiteral("org.freedesktop.login1.Manager");
} // namespace

std::shared_ptr<RemoteSystemEvents> RemoteSystemEvents::make(NetworkConnectivity::MonitorFactory makeMonitor, BusFactory bus)
{
    return std::shared_ptr<RemoteSystemEvents>(new RemoteSystemEvents(std::move(makeMonitor), std::move(bus)));
}

RemoteSystemEvents::RemoteSystemEvents(NetworkConnectivity::MonitorFactory makeMonitor, BusFactory bus)
    : m_bus(std::move(bus)), m_network(std::move(makeMonitor))
{
}

RemoteSystemEvents::~RemoteSystemEvents()
{
    uninstall();
}

QCoro::Task<> RemoteSystemEvents::install(Handler handler)
{
    uninstall();
    auto receiver = std::make_unique<detail::SleepSignalReceiver>([handler] { handler(RemoteSystemEvent::wake()); });
    QDBusConnection connection = m_bus();
    // Only logind may send it: the sender is matched by its well-known name.
    connection.connect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), receiver.get(), SLOT(prepareForSleep(bool)));
    const QUuid installation = QUuid::createUuid();
    {
        std::lock_guard guard(m_lock);
        m_receiver = std::move(receiver);
        m_connection = connection;
        m_installation = installation;
    }
    const std::weak_ptr<RemoteSystemEvents> weak = weak_from_this();
    m_network.start([weak, installation, handler](bool online, bool) {
        if (const auto self = weak.lock()) self->pathReported(installation, online, handler);
    });
    co_return;
}

void RemoteSystemEvents::pathReported(const QUuid &installation, bool online, const Handler &handler)
{
    bool report = false;
    {
        std::lock_guard guard(m_lock);
        if (m_installation != installation) return; // a late report of an earlier installation
        report = m_lastPath.has_value() && *m_lastPath != online;
        m_lastPath = online;
    }
    if (report) handler(RemoteSystemEvent::path(online));
}

void RemoteSystemEvents::uninstall()
{
    std::unique_ptr<detail::SleepSignalReceiver> receiver;
    std::optional<QDBusConnection> connection;
    {
        std::lock_guard guard(m_lock);
        receiver = std::move(m_receiver);
        connection = std::exchange(m_connection, std::nullopt);
        m_installation.reset();
        m_lastPath.reset();
    }
    m_network.stop();
    if (receiver && connection)
        connection->disconnect(login1Service, login1Path, login1Manager, QStringLiteral("PrepareForSleep"), receiver.get(), SLOT(prepareForSleep(bool)));
}

} // namespace tavrin
