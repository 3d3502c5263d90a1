#pragma once
// A session bus of the test's own with the GNOME keyring on it, for tests of the real Secret Service. A
// process reads its bus address once, so the store is exercised in helper processes given environment().
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace testing_support {

// dbus-monitor on a test's bus, showing the messages `matches` select and the test's own marks. A mark
// sent before the monitor listens is never shown: listen() marks until one is, and from then on it shows
// every message in the order the bus handled them, so what it showed before a mark sent now is all
// that the bus handled before.
class BusMonitor {
public:
    BusMonitor(const QProcessEnvironment &environment, QStringList matches) : m_environment(environment)
    {
        m_monitor.setProcessEnvironment(environment);
        m_monitor.start(QStringLiteral("dbus-monitor"), QStringList{QStringLiteral("--session"),
                                                                    QStringLiteral("type='signal',interface='com.zembra.OrvaneTest',member='Mark'")}
                                                            + matches);
    }
    ~BusMonitor()
    {
        m_monitor.kill();
        m_monitor.waitForFinished();
    }
    // Whether it started and shows a mark within two minutes.
    bool listen()
    {
        if (!m_monitor.waitForStarted()) return false;
        for (int attempt = 0; attempt < 120; ++attempt)
            if (sees(mark(), 1'000)) return true;
        return false;
    }
    // Sends a mark; its name as the monitor shows it. Every monitor on the bus shows every mark: the
    // names are the process's own, never one that another monitor of the test sent.
    QByteArray mark()
    {
        static std::atomic<int> marks = 0;
        const QByteArray name = "mark-" + QByteArray::number(++marks);
        QProcess send;
        send.setProcessEnvironment(m_environment);
        send.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--type=signal"), QStringLiteral("/"),
                                                 QStringLiteral("com.zembra.OrvaneTest.Mark"), QStringLiteral("string:") + QString::fromLatin1(name)});
        send.waitForFinished(-1);
        return "\"" + name + "\"";
    }
    // Whether the monitor shows `seen` within `waitMs`.
    bool sees(const QByteArray &seen, int waitMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_shown.contains(seen) && clock.elapsed() < waitMs && m_monitor.state() == QProcess::Running) {
            m_monitor.waitForReadyRead(int(std::max<qint64>(1, waitMs - clock.elapsed())));
            m_shown += m_monitor.readAllStandardOutput();
        }
        return m_shown.contains(seen);
    }
    // What it showed of the messages the bus handled before a mark sent now.
    QByteArray shownSoFar()
    {
        const QByteArray name = mark();
        EXPECT_TRUE(sees(name, 120'000)) << m_shown.toStdString();
        return m_shown.left(m_shown.indexOf(name));
    }
    const QByteArray &shown() const { return m_shown; }

private:
    QProcessEnvironment m_environment;
    QProcess m_monitor;
    QByteArray m_shown;
};

// A session bus of the test's own, without service activation, and the GNOME keyring on it, unlocked,
// with a scratch home; both are ended when the test ends.
class SecretServiceFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        QDir(m_scratch.path()).mkpath(QStringLiteral("home"));
        QDir(m_scratch.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile config(path("bus.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                         .arg(path("bus"))
                         .toUtf8());
        config.close();

        m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + path("bus.conf"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address")});
        ASSERT_TRUE(m_bus.waitForStarted()) << "dbus-daemon (scripts/setup installs it)";
        QByteArray address;
        while (!address.contains('\n') && m_bus.waitForReadyRead(60'000)) address += m_bus.readAllStandardOutput();
        m_address = QString::fromUtf8(address).trimmed();
        ASSERT_FALSE(m_address.isEmpty());

        m_keyring.setProcessEnvironment(environment(m_address));
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                                                 QStringLiteral("--components=secrets")});
        ASSERT_TRUE(m_keyring.waitForStarted()) << "gnome-keyring-daemon (scripts/setup installs it)";
        m_keyring.write("scratch password");
        m_keyring.closeWriteChannel();
        // Each look starts a program: on a busy machine the keyring may take a minute to answer.
        ASSERT_TRUE(spinUntil([&] { return secretServiceOnBus() || m_keyring.state() == QProcess::NotRunning; }, 3000) && secretServiceOnBus())
            << m_keyring.readAllStandardError().toStdString();
    }
    void TearDown() override
    {
        for (QProcess *daemon : {&m_keyring, &m_bus}) {
            if (daemon->state() == QProcess::NotRunning) continue;
            daemon->kill();
            daemon->waitForFinished();
        }
    }

    // Restarts the keyring daemon: unlocked with the scratch password, or locked (its keyring file stays).
    void restartKeyring(bool unlocked)
    {
        m_keyring.kill();
        m_keyring.waitForFinished();
        ASSERT_TRUE(spinUntil([&] { return !secretServiceOnBus(); }, 3000));
        QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
        if (unlocked) arguments.insert(1, QStringLiteral("--unlock"));
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"), arguments);
        ASSERT_TRUE(m_keyring.waitForStarted());
        if (unlocked) m_keyring.write("scratch password");
        m_keyring.closeWriteChannel();
        ASSERT_TRUE(spinUntil([&] { return secretServiceOnBus(); }, 3000)) << m_keyring.readAllStandardError().toStdString();
    }

    QString path(const char *name) const { return QDir(m_scratch.path()).filePath(QLatin1String(name)); }
    QProcessEnvironment environment(const QString &busAddress) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // No address: GLib looks in the runtime folder, which has no bus, and may not launch one.
        if (busAddress.isEmpty()) environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        else environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("HOME"), path("home"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("home") + QStringLiteral("/.local/share"));
        environment.remove(QStringLiteral("DISPLAY")); // no bus is ever launched for X
        return environment;
    }
    // Whether the service answers that its login keyring is locked.
    bool keyringLocked()
    {
        QProcess ask;
        ask.setProcessEnvironment(environment(m_address));
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.secrets"),
                                                QStringLiteral("/org/freedesktop/secrets/collection/login"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                                QStringLiteral("string:org.freedesktop.Secret.Collection"), QStringLiteral("string:Locked")});
        ask.waitForFinished(-1);
        return ask.readAllStandardOutput().contains("boolean true");
    }
    bool secretServiceOnBus()
    {
        QProcess ask;
        ask.setProcessEnvironment(environment(m_address));
        ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                                QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(60'000);
        return ask.readAllStandardOutput().contains("boolean true");
    }
    QTemporaryDir m_scratch;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

} // namespace testing_support
