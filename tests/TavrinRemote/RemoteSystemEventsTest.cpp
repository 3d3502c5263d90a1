/*
 * Drives RemoteSystemEvents from sources the test controls: a path monitor operated by hand, and a
 * private D-Bus daemon on which the test plays logind. Both come in through the two factories
 * given to `make`, and the events end up in a log that is emptied on every look. Each test
 * installs a handler, causes changes, compares what arrived, then uninstalls and checks that later
 * changes stay silent.
 */
#include "TavrinRemote/RemoteSystemEvents.h"
#include "TestSupport.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;

namespace {

// `cancel` deliberately keeps the callback, so a test can still report after uninstalling, as a
// real monitor may when a change is already on its way. `report` needs an earlier `start`: calling
// an empty std::function throws.
class HandPathMonitor : public PathMonitor {
public:
    void start(std::function<void(bool)> report) override { m_report = std::move(report); }
    void cancel() override {}
    void report(bool satisfied) const { m_report(satisfied); }

private:
    std::function<void(bool)> m_report;
};

struct EventLog {
    std::mutex lock;
    QList<RemoteSystemEvent> events;
    // The handler holds a plain pointer to this log, so the log has to live for as long as the
    // handler may be called.
    RemoteSystemEventSource::Handler handler()
    {
        return [this](RemoteSystemEvent event) {
            std::lock_guard guard(lock);
            events.append(event);
        };
    }
    QList<RemoteSystemEvent> taken()
    {
        std::lock_guard guard(lock);
        // Takes the events and leaves the list empty, so each look sees only what came since the
        // last one.
        return std::exchange(events, {});
    }
};

// A bus of the test's own, standing in for the system bus.
struct PrivateBus {
    QTemporaryDir scratch;
    QProcess daemon;
    QString address;
    PrivateBus()
    {
        QFile config(scratch.filePath(QStringLiteral("bus.conf")));
        config.open(QIODevice::WriteOnly);
        config.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
                                    "<listen>unix:path=%1</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                         .arg(scratch.filePath(QStringLiteral("bus")))
                         .toUtf8());
        config.close();
        // `--nofork` keeps the daemon as the direct child, so the destructor's kill reaches it.
        // The printed address tells the test where to connect.
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        daemon.waitForStarted(-1);
        QByteArray printed;
        // Bounds each wait for output. If the daemon prints nothing or cannot start, the address
        // stays empty, and the test checks for that before it connects.
        const int bound = int(std::chrono::milliseconds(testing_support::processEventBound).count());
        while (!printed.contains('\n') && daemon.waitForReadyRead(bound)) printed += daemon.readAllStandardOutput();
        address = QString::fromUtf8(printed).trimmed();
    }
    ~PrivateBus()
    {
        daemon.kill();
        daemon.waitForFinished();
    }
    // Qt keeps connections by name, so the sender and the receiver need different names to be two
    // separate clients of the bus.
    QDBusConnection connect(const QString &name) const { return QDBusConnection::connectToBus(address, name); }
};

} // namespace

TEST(RemoteSystemEventsTest, PathChangesAfterTheFirstReportOfEachInstallation)
{
    QList<std::shared_ptr<HandPathMonitor>> monitors;
    // The second factory names a connection that was never opened, so installing has to work
    // without a bus and only path events can arrive.
    const auto events = RemoteSystemEvents::make([&] {
        monitors.append(std::make_shared<HandPathMonitor>());
        return monitors.last();
    }, [] { return QDBusConnection(QStringLiteral("none")); });
    EventLog log;
    events->uninstall(); // never installed: nothing happens
    for (int installation = 0; installation < 2; ++installation) {
        testing_support::waitFor(events->install(log.handler()));
        const auto monitor = monitors.last();
        // The rows run in order on one installation: the first true sets the starting point
        // silently, false is a change, the second false repeats it, and true is a change again.
        const struct {
            bool report;
            QList<RemoteSystemEvent> seen;
        } rows[] = {
            {true, {}}, // only recorded
            {false, {RemoteSystemEvent::path(false)}},
            {false, {}}, // a repeat
            {true, {RemoteSystemEvent::path(true)}},
        };
        for (const auto &row : rows) {
            monitor->report(row.report);
            EXPECT_EQ(log.taken(), row.seen) << installation << row.report;
        }
        events->uninstall();
        monitor->report(false); // late
        EXPECT_EQ(log.taken(), QList<RemoteSystemEvent>()) << installation;
        // A second uninstall in a row must do nothing, like the one before the first installation.
        events->uninstall();
    }
}

TEST(RemoteSystemEventsTest, LogindWakeSignalGivesWakeEachTime)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon (scripts/setup installs it)";
    QDBusConnection logind = bus.connect(QStringLiteral("logind"));
    // Owning this name makes the test's connection the sender that clients of logind look for.
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    const QString address = bus.address;
    const auto events = RemoteSystemEvents::make([] { return std::make_shared<NetworkInformationMonitor>(false); },
                                                 [address] { return QDBusConnection::connectToBus(address, QStringLiteral("events")); });
    EventLog log;
    testing_support::waitFor(events->install(log.handler()));
    // logind sends PrepareForSleep with true before the machine sleeps and with false after it
    // wakes, so only false should give an event.
    const auto sleep = [&](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << sleeping;
        logind.send(signal);
    };
    QList<RemoteSystemEvent> seen;
    for (int wake = 1; wake <= 2; ++wake) {
        sleep(true);
        sleep(false);
        // Waits for this round's wake before the next is sent, adding up events because `taken`
        // empties the log.
        ASSERT_TRUE(spinUntil([&] {
            seen += log.taken();
            return seen.size() >= wake;
        }, 5000));
    }
    // Keeps the event loop running a little longer, so a surplus event, such as one for true,
    // would still arrive and break the exact comparison.
    spinUntil([] { return false; }, 20);
    seen += log.taken();
    EXPECT_EQ(seen, (QList<RemoteSystemEvent>{RemoteSystemEvent::wake(), RemoteSystemEvent::wake()}));
    events->uninstall();
    sleep(false);
    // The signal crosses another process, so an empty log means something only after it has had
    // time to arrive.
    spinUntil([] { return false; }, 20);
    EXPECT_EQ(log.taken(), QList<RemoteSystemEvent>());
}
