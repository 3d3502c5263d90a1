/*
 * Tests where Appearance gets its dark, contrast and reduced-motion values: from environment
 * variables, or from a desktop portal over D-Bus. The fixture starts a private dbus-daemon,
 * exports a fake portal on one connection and hands a second one to the Appearance under test, so
 * calls and signals cross a real bus apart from the user's session. Portal answers and signals
 * arrive only while events are processed, which is why those tests wait with qWaitFor. The tests
 * without a portal pass a connection that failed to open.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

// A desktop portal of the older kind: it answers Read (one variant level more than ReadOne gives) and
// knows no ReadOne.
class OldPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // The value 1 makes the appearance dark in these tests, and 2 makes it light.
    uint colorScheme = 1;
    uint contrast = 0;
    int reads = 0;

public Q_SLOTS:
    // Wraps the number twice: a color-scheme of 1 goes out as a variant holding a variant holding
    // uint 1. An unknown namespace or key is answered with 0, not with an error.
    QDBusVariant Read(const QString &settingNamespace, const QString &key)
    {
        ++reads;
        uint value = 0;
        if (settingNamespace == QLatin1String("org.freedesktop.appearance")) {
            if (key == QLatin1String("color-scheme")) value = colorScheme;
            if (key == QLatin1String("contrast")) value = contrast;
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(value))));
    }
};

// A private session bus of our own, stopped with the test.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // Each early return leaves m_address empty, which available() reports as no bus.
        if (daemon.isEmpty()) return;
        m_daemon.setProgram(daemon);
        // With --nofork the daemon stays a child that terminate() can reach, and descriptor 1 is
        // the standard output read below.
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(30000)) return;
        while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running) m_daemon.waitForReadyRead(30000);
        // The line ends in a newline, which must not become part of the address. If the daemon
        // quit before printing, this stays empty.
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps connections by name for the whole process. The next test asks for the same
        // names again and would otherwise get the old connection to a stopped daemon.
        for (const QString &name : std::as_const(m_connections)) QDBusConnection::disconnectFromBus(name);
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(30000);
        }
    }
    bool available() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        m_connections << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

void sendSettingChanged(QDBusConnection &bus, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(Appearance::portalPath),
                                                     QString::fromLatin1(Appearance::portalInterface),
                                                     QStringLiteral("SettingChanged"));
    // Here the value is wrapped once, as SettingChanged carries it, unlike the double wrapping in
    // Read.
    signal << QStringLiteral("org.freedesktop.appearance") << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
    ASSERT_TRUE(bus.send(signal));
}

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false passes the event on, so the watched widget still paints.
        return false;
    }
};

} // namespace

class AppearancePortal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running.
        if (!bus.available()) GTEST_SKIP() << "dbus-daemon is not installed, so no private bus can run";
        portalBus = bus.connect(QStringLiteral("portal"));
        ASSERT_TRUE(portalBus.isConnected());
        // Only the slots are exported, so a call to ReadOne gets an error reply. The object is
        // registered before the service name, so whoever finds the name finds the object too.
        ASSERT_TRUE(portalBus.registerObject(QString::fromLatin1(Appearance::portalPath), &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus.registerService(QString::fromLatin1(Appearance::portalService)));
        client = bus.connect(QStringLiteral("client"));
        ASSERT_TRUE(client.isConnected());
    }

    // Declared first and so destroyed last: the daemon outlives the portal object and both
    // connection handles.
    PrivateBus bus;
    OldPortal portal;
    // QDBusConnection has no default constructor; an unknown name gives an unconnected handle
    // until SetUp assigns the real one.
    QDBusConnection portalBus{QStringLiteral("unset")};
    QDBusConnection client{QStringLiteral("unset")};
};

TEST_F(AppearancePortal, ReadsTheOlderAnswerFollowsChangesAndRepaintsShownWidgets)
{
    // The empty environment leaves every setting to the portal.
    Appearance appearance(QProcessEnvironment(), client);
    QSignalSpy changed(&appearance, &Appearance::changed);
    EXPECT_FALSE(appearance.dark()); // light until the portal answers
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.dark(); }, 30000));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(appearance.increasedContrast());

    Appearance::setCurrent(&appearance);
    auto *button = new OvButton(QStringLiteral("Run"), OvActionRole::secondary);
    auto page = showOnPage(button);
    PaintCounter counter;
    button->installEventFilter(&counter);
    // Column 4 lies on the plate, inside the edge stroke. The parentheses around OvTheme keep the
    // comma in its braces from splitting the macro's arguments.
    EXPECT_EQ(QColor(drawn(button).pixel(4, button->height() / 2)), (OvTheme{true, false}).raised());
    // Counted after the grab above, because grabbing paints the button as well.
    const int paintsBefore = counter.paints;

    // To light; the same value again changes nothing; the contrast change after it marks the end.
    sendSettingChanged(portalBus, QStringLiteral("color-scheme"), 2);
    sendSettingChanged(portalBus, QStringLiteral("color-scheme"), 2);
    sendSettingChanged(portalBus, QStringLiteral("contrast"), 1);
    // Connecting after the sends misses nothing, since the signals are handled only once qWaitFor
    // runs the event loop.
    QList<Appearance::Values> seen;
    QObject::connect(&appearance, &Appearance::changed, [&] { seen << appearance.values(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.increasedContrast(); }, 30000));
    // Three signals give two changes: dark to light, nothing for the repeated 2, then contrast on.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], (Appearance::Values{false, false, false}));
    EXPECT_EQ(seen[1], (Appearance::Values{false, true, false}));

    // No grab happens in this wait, so the new paint has to come from the appearance change
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.paints > paintsBefore; }, 30000));
    EXPECT_EQ(QColor(drawn(button).pixel(4, button->height() / 2)), (OvTheme{false, true}).raised());
    // The page goes first, while its button still has a current appearance; then the local
    // appearance is withdrawn before it is destroyed.
    page.reset();
    Appearance::setCurrent(nullptr);
}

TEST_F(AppearancePortal, TheEnvironmentWinsOverThePortal)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("ORVANE_APPEARANCE"), QStringLiteral("light"));
    Appearance appearance(environment, client);
    // The contrast still comes from the portal: its change shows the portal has been heard.
    sendSettingChanged(portalBus, QStringLiteral("color-scheme"), 1);
    // Signals from one sender arrive in order, so once this one has taken effect the color-scheme
    // before it has been handled too.
    sendSettingChanged(portalBus, QStringLiteral("contrast"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return appearance.increasedContrast(); }, 30000));
    EXPECT_FALSE(appearance.dark());
}

TEST(Appearance, WithoutABusTheApplicationStartsLight)
{
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvane-bus"),
                                                               QStringLiteral("orvane-no-bus"));
    ASSERT_FALSE(none.isConnected());
    Appearance appearance(QProcessEnvironment(), none);
    QCoreApplication::processEvents();
    EXPECT_EQ(appearance.values(), (Appearance::Values{false, false, false}));
    // Frees the name, which the next test uses again.
    QDBusConnection::disconnectFromBus(QStringLiteral("orvane-no-bus"));
}

TEST(Appearance, EnvironmentSettings)
{
    struct Case {
        QString scheme, contrast, motion;
        Appearance::Values expected;
    };
    // The scheme is matched without regard to case, and an unknown one such as "sepia" gives
    // light. Only "1" turns a switch on: "yes" and "2" leave it off.
    const Case cases[] = {
        {QStringLiteral("dark"), QStringLiteral("1"), QStringLiteral("1"), {true, true, true}},
        {QStringLiteral("light"), QStringLiteral("0"), QStringLiteral("0"), {false, false, false}},
        {QStringLiteral("DARK"), QString(), QStringLiteral("1"), {true, false, true}},
        {QStringLiteral("sepia"), QStringLiteral("yes"), QStringLiteral("2"), {false, false, false}},
    };
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/orvane-bus"),
                                                               QStringLiteral("orvane-no-bus"));
    for (const Case &c : cases) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ORVANE_APPEARANCE"), c.scheme);
        // A null string stands for a variable that is not set at all.
        if (!c.contrast.isNull()) environment.insert(QStringLiteral("ORVANE_INCREASED_CONTRAST"), c.contrast);
        environment.insert(QStringLiteral("ORVANE_REDUCE_MOTION"), c.motion);
        // The values are read straight after construction with no event processing, so the
        // constructor itself must have applied the environment.
        EXPECT_EQ(Appearance(environment, none).values(), c.expected) << c.scheme.toStdString();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("orvane-no-bus"));
}

#include "AppearanceTest.moc"
