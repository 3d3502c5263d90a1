// The application itself as the host: the real program on a data folder of its own, signed in to a local
// run's services as the application signs in (its account in the Secret Service), remote control allowed
// and the controlling machine approved in its "remote-access.json" beforehand. A copy of the test's
// machine connects and mirrors the host's projects, and nobody is asked anything on the host.
#include "LocalServices.h"
#include "OrvanePresentation/Remote/RemoteAdmission.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "SecretServiceSupport.h"
#include "TestSupport.h"
#include "TwoInstancesPeer.h"
#include "TwoInstancesProcess.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace two_instances;

class RealHostTest : public testing_support::SecretServiceFixture {
protected:
    void SetUp() override
    {
        SecretServiceFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(m_base.isValid());
        // The controlling copy's session, as if it had signed in.
        m_services.account().addSession(sessionToken(QStringLiteral("A")), peerDeviceID(QStringLiteral("A")));
    }
    void TearDown() override
    {
        if (m_host.state() != QProcess::NotRunning) {
            // The application quits on a termination signal as on Ctrl+Q.
            m_host.terminate();
            if (!m_host.waitForFinished(20'000)) m_host.kill();
            m_host.waitForFinished(5'000);
        }
        SecretServiceFixture::TearDown();
    }

    QString base() const { return QDir(m_base.path()).canonicalPath(); }
    QString hostRoot() const { return base() + QStringLiteral("/data-B"); }
    QString hostLog() const { return base() + QStringLiteral("/host.log"); }
    QString services() const { return m_services.baseURL().toString(); }
    // Machine B's environment with the test's Secret Service and a home of its own.
    QProcessEnvironment hostEnvironment() const
    {
        QProcessEnvironment host = machineEnvironment(base(), QStringLiteral("B"), services());
        const QProcessEnvironment keyring = environment(m_address);
        for (const char *variable : {"DBUS_SESSION_BUS_ADDRESS", "HOME", "XDG_RUNTIME_DIR"})
            host.insert(QString::fromLatin1(variable), keyring.value(QString::fromLatin1(variable)));
        host.remove(QStringLiteral("DISPLAY"));
        host.insert(QStringLiteral("ORVANE_DATA_ROOT"), hostRoot());
        return host;
    }
    // A copy of a fixture project in B's home.
    QString hostProject(const QString &name) const
    {
        const QString folder = path("home") + QLatin1Char('/') + name;
        if (!QFileInfo::exists(folder)) EXPECT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/") + name, folder));
        return folder + QLatin1Char('/') + name + QStringLiteral(".xcodeproj");
    }
    // Whether the host's log comes to hold `line`, as long as the host keeps logging: a start-up that a busy
    // machine makes slowly is waited for, one that stops is not.
    bool hostLogs(const QString &line)
    {
        return testing_support::spinWhileProgressing([&] { return hostLogText().contains(line); }, [&] { return QFileInfo(hostLog()).size(); });
    }
    QString hostLogText() const
    {
        QFile file(hostLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_base;
    orvane::services::LocalServices m_services;
    QProcess m_host;
};

TEST_F(RealHostTest, TheApplicationHostsAControllerApprovedInItsRecordWithoutAskingItsUser)
{
    // B signs in as the application does, on this machine's device, into the Secret Service.
    QProcess signIn;
    signIn.setProcessEnvironment(hostEnvironment());
    signIn.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--sign-in"), services()});
    // As long as it keeps logging.
    QByteArray signInLog;
    ASSERT_TRUE(testing_support::pollWhileProgressing([&] { return signIn.waitForFinished(20); }, [&] {
        signInLog += signIn.readAllStandardError();
        return signInLog.size();
    })) << signInLog.toStdString();
    signInLog += signIn.readAllStandardError();
    const QString signedIn = QString::fromUtf8(signIn.readAllStandardOutput()).trimmed();
    ASSERT_TRUE(signedIn.startsWith(QLatin1String("ok "))) << signedIn.toStdString() << signInLog.toStdString();

    // B allows remote control and approved A before.
    orvane::RemoteAccessRecord record;
    record.hostingEnabled = true;
    record.approve(peerDeviceID(QStringLiteral("A")), QStringLiteral("A"));
    const QString recordPath = hostRoot() + QStringLiteral("/remote-access.json");
    record.save(recordPath);

    // The application, as a local run starts it, with one project of B's home.
    m_host.setStandardOutputFile(hostLog());
    m_host.setStandardErrorFile(hostLog(), QIODevice::Append);
    startMachine(m_host, QStringLiteral("B"), hostEnvironment(),
                 {QStringLiteral(ORVANE_EXECUTABLE_PATH), QStringLiteral("--open-project"), hostProject(QStringLiteral("Sample"))});
    ASSERT_TRUE(m_host.waitForStarted(-1));
    QDir(path("home")).mkpath(QStringLiteral("Documents"));
    ASSERT_TRUE(hostLogs(QStringLiteral("Control listener is open on port"))) << hostLogText().toStdString();

    PeerProcess a(QStringLiteral("A"), base(), services());
    a.start();
    okAnswer(a.ask(QStringLiteral("started")));
    const QString hostName = okAnswer(a.ask(QStringLiteral("connect")));
    // On the loopback network the application names itself after its computer and its data folder.
    if (::geteuid() == 0) EXPECT_EQ(hostName, orvane::RemoteComputerName::ofCopy(QStringLiteral("B"), hostRoot()));
    // Nobody answers on B: only an approved controller gets this far.
    ASSERT_EQ(okAnswer(a.ask(QStringLiteral("mirror"))), QStringLiteral("Sample selected=Sample"));
    const QString controlling = QStringLiteral("Projects, builds, terminals, and Git are running on %1.").arg(hostName);
    EXPECT_EQ(okAnswer(a.ask(QStringLiteral("banner ") + controlling)), controlling);
    EXPECT_EQ(orvane::RemoteAccessRecord::load(recordPath), record) << "a known controller changes nothing in the record";

    // The host's folders, browsed from A's window to add a project there: B's home, with the keyring's
    // folder and the project folders B made (build products live in its cache folder).
    EXPECT_EQ(okAnswer(a.ask(QStringLiteral("browse"))), path("home") + QStringLiteral(": .local,Documents,Sample"));

    // Pictures of A's window mirroring B with B's folder on show, for a person to look at, when asked for.
    const QString pictures = qEnvironmentVariable("ORVANE_TWO_INSTANCES_PICTURES");
    if (!pictures.isEmpty()) {
        const QString appearance = qEnvironmentVariableIsEmpty("ORVANE_APPEARANCE") ? QStringLiteral("light") : qEnvironmentVariable("ORVANE_APPEARANCE");
        for (const auto &[width, height] : {std::pair{1400, 900}, std::pair{900, 600}})
            okAnswer(a.ask(QStringLiteral("picture %1/host-folder-browser-live-%2-%3x%4.png %3 %4").arg(pictures, appearance).arg(width).arg(height)));
    }

    EXPECT_EQ(okAnswer(a.ask(QStringLiteral("disconnect"))), QStringLiteral("disconnected"));
}

} // namespace
