// The keyring watch on the real GNOME keyring of a session bus of the test's own: while something waits
// for an unlock, the keyrings are looked at on a short schedule (the test's timing), so an unlock that
// signals nothing (the keyring service started again with its password) is said; a wait that begins
// once the keyring is unlocked already is said too, and nothing is looked at once nothing waits.
#include "Platform/SecretStore.h"
#include "SecretServiceSupport.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using platform::KeyringWatch;
using testing_support::spinUntil;

namespace {

class KeyringWatchTest : public testing_support::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        if (HasFatalFailure()) return;
        static std::atomic<int> connections = 0;
        m_name = QStringLiteral("keyring-watch-%1").arg(++connections);
        m_connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, m_name));
        ASSERT_TRUE(m_connection->isConnected()) << m_connection->lastError().message().toStdString();
    }
    void TearDown() override
    {
        m_watch.reset();
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_name);
        SecretServiceFixture::TearDown();
    }

    // A watch on the test's bus with a short schedule, counting what it says.
    KeyringWatch &watch()
    {
        m_watch = std::make_unique<KeyringWatch>(*m_connection, KeyringWatch::Timing{20ms, 200ms});
        QObject::connect(m_watch.get(), &KeyringWatch::unlocked, m_watch.get(), [this] { ++m_unlocks; });
        return *m_watch;
    }
    // Lets the watch take the answers to what it asked so far: a call on its connection is answered
    // after them, and what they started is asked and answered before a second one.
    void settle()
    {
        for (int round = 0; round < 3; ++round) {
            const QDBusMessage ping = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            m_connection->call(ping, QDBus::Block, 120'000);
            QCoreApplication::processEvents();
        }
    }

    QString m_name;
    std::unique_ptr<QDBusConnection> m_connection;
    std::unique_ptr<KeyringWatch> m_watch;
    int m_unlocks = 0;
};

} // namespace

TEST_F(KeyringWatchTest, AnUnlockThatSignalsNothingIsSaidWhileSomethingWaitsForIt)
{
    restartKeyring(false);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(keyringLocked());
    testing_support::BusMonitor monitor(environment(m_address), {QStringLiteral("type='signal',interface='org.freedesktop.Secret.Service'")});
    ASSERT_TRUE(monitor.listen()) << "dbus-monitor (installed with dbus): " << monitor.shown().toStdString();

    KeyringWatch &keyrings = watch();
    QObject waiter;
    bool locked = true;
    keyrings.waitForUnlock(&waiter, [&] { return locked; });
    EXPECT_TRUE(keyrings.waiting());
    // Looks that find it still locked say nothing.
    ASSERT_TRUE(spinUntil([&] { return keyrings.scheduledLooks() >= 3; }));
    settle();
    EXPECT_EQ(m_unlocks, 0);

    // Started again with its password: unlocked, and no keyring's change is signalled.
    restartKeyring(true);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(keyringLocked());
    ASSERT_TRUE(spinUntil([&] { return m_unlocks > 0; })) << "looks: " << keyrings.scheduledLooks();
    EXPECT_FALSE(monitor.shownSoFar().contains("CollectionChanged")) << "the unlock was said without any signal of the service";
    EXPECT_EQ(m_unlocks, 1);

    // The waiter read it and waits no more: the schedule ends, and a pane shown looks at nothing.
    locked = false;
    EXPECT_FALSE(keyrings.waiting());
    const quint64 looked = keyrings.scheduledLooks();
    keyrings.lookAgain();
    EXPECT_EQ(keyrings.scheduledLooks(), looked);
    EXPECT_EQ(m_unlocks, 1);
}

TEST_F(KeyringWatchTest, AWaitThatBeginsOnceTheKeyringIsUnlockedIsSaidOnceAndAGoneWaiterEndsIt)
{
    // The waiter read the keyring locked; it was unlocked before the wait began.
    KeyringWatch &keyrings = watch();
    auto waiter = std::make_unique<QObject>();
    keyrings.waitForUnlock(waiter.get(), [] { return true; });
    ASSERT_TRUE(spinUntil([&] { return m_unlocks > 0; }));
    EXPECT_EQ(m_unlocks, 1);
    // A second wait of the same waiter is the same wait: nothing is said again while the keyring stays
    // unlocked, however often it is looked at.
    keyrings.waitForUnlock(waiter.get(), [] { return true; });
    const quint64 before = keyrings.scheduledLooks();
    keyrings.lookAgain();
    EXPECT_EQ(keyrings.scheduledLooks(), before + 1) << "a pane shown looks at once";
    ASSERT_TRUE(spinUntil([&] { return keyrings.scheduledLooks() >= before + 5; }));
    settle();
    EXPECT_EQ(m_unlocks, 1);

    // A waiter that is gone waits no more.
    waiter.reset();
    EXPECT_FALSE(keyrings.waiting());
}
