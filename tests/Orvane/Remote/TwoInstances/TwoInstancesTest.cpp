// Two copies of the application, each in a process of its own on its own data folder, signed in to one
// account of the remote-access stand-in over the loopback tailnet: one controls the other end to end.
#include "RemoteStandIn.h"
#include "TestSupport.h"
#include "TwoInstancesPeer.h"
#include "TwoInstancesProcess.h"

#include "Orvane/App/AppTestSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace two_instances;

class TwoInstancesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        // Each machine's session is its own device's.
        for (const char *name : {"A", "B"}) m_standIn.addAccount(sessionToken(QLatin1String(name)), accountID, peerDeviceID(QLatin1String(name)));
        m_standIn.setDevicesPerSession(true);
        m_standIn.setJoinControlURL(m_standIn.controlURL().toString());
    }

    QString base() const { return QDir(m_base.path()).canonicalPath(); }
    QString project(const QString &name) const
    {
        const QString folder = base() + QStringLiteral("/projects/") + name;
        if (!QFileInfo::exists(folder)) EXPECT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/") + name, folder));
        return folder + QLatin1Char('/') + name + QStringLiteral(".xcodeproj");
    }
    std::unique_ptr<PeerProcess> peer(const QString &name)
    {
        auto made = std::make_unique<PeerProcess>(name, base(), m_standIn.baseURL().toString());
        made->start();
        return made;
    }

    QTemporaryDir m_base;
    orvane::services::RemoteStandIn m_standIn;
};

TEST_F(TwoInstancesTest, AControlsBsWorkspaceAndAKilledControllerGivesBItsWindowBack)
{
    std::unique_ptr<PeerProcess> b = peer(QStringLiteral("B"));
    std::unique_ptr<PeerProcess> a = peer(QStringLiteral("A"));
    const QString bName = okAnswer(b->ask(QStringLiteral("started")));
    const QString aName = okAnswer(a->ask(QStringLiteral("started")));
    ASSERT_FALSE(bName.isEmpty());
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("open ") + project(QStringLiteral("Sample")))), QStringLiteral("Sample selected=Sample"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("open ") + project(QStringLiteral("OrvaneFixture")))),
              QStringLiteral("OrvaneFixture,Sample selected=OrvaneFixture"));

    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("open ") + project(QStringLiteral("Sample")))), QStringLiteral("Sample selected=Sample"));

    // B hosts, A connects, B's user approves: A's window shows B's projects and says where they run.
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("host"))), QStringLiteral("listening"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("connect"))), bName);
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("approve"))), aName + QStringLiteral(" wants to control this computer"));
    ASSERT_EQ(okAnswer(a->ask(QStringLiteral("mirror"))), QStringLiteral("OrvaneFixture,Sample selected=OrvaneFixture"));
    const QString controlling = QStringLiteral("Projects, builds, terminals, and Git are running on %1.").arg(bName);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("banner ") + controlling)), controlling);
    const QString controlled = QStringLiteral("%1 is controlling this computer's project, target, device, and run.").arg(aName);
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("banner ") + controlled)), controlled);

    // Pictures of both windows, for a person to look at, when asked for.
    const QString pictures = qEnvironmentVariable("ORVANE_TWO_INSTANCES_PICTURES");
    if (!pictures.isEmpty()) {
        const QString appearance = qEnvironmentVariableIsEmpty("ORVANE_APPEARANCE") ? QStringLiteral("light") : qEnvironmentVariable("ORVANE_APPEARANCE");
        for (const auto &[width, height] : {std::pair{1400, 900}, std::pair{900, 600}}) {
            const QString size = QStringLiteral("-%1-%2x%3.png").arg(appearance).arg(width).arg(height);
            const QString tail = QStringLiteral(" %1 %2").arg(width).arg(height);
            okAnswer(a->ask(QStringLiteral("picture ") + pictures + QStringLiteral("/remote-controller") + size + tail));
            okAnswer(b->ask(QStringLiteral("picture ") + pictures + QStringLiteral("/remote-host") + size + tail));
        }
    }

    // A selects a project: B's own selection changes, and the change comes back to A's mirror.
    okAnswer(a->ask(QStringLiteral("select Sample")));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("selected Sample"))), QStringLiteral("Sample"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("mirror-selected Sample"))), QStringLiteral("Sample"));

    // A lets go: its mirror folder goes and B's banner clears. Then B controls A, and lets go too.
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("disconnect"))), QStringLiteral("disconnected"));
    EXPECT_EQ(a->mirrorFolders(), QStringList());
    EXPECT_EQ(b->ask(QStringLiteral("banner")), QStringLiteral("ok "));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("host"))), QStringLiteral("listening"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("connect"))), aName);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("approve"))), bName + QStringLiteral(" wants to control this computer"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("mirror"))), QStringLiteral("Sample selected=Sample"));
    const QString controlledA = QStringLiteral("%1 is controlling this computer's project, target, device, and run.").arg(bName);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("banner ") + controlledA)), controlledA);
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("disconnect"))), QStringLiteral("disconnected"));
    EXPECT_EQ(a->ask(QStringLiteral("banner")), QStringLiteral("ok "));

    // A controls B again, B having approved it before: no question this time.
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("connect"))), bName);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("mirror"))), QStringLiteral("OrvaneFixture,Sample selected=Sample"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("banner ") + controlled)), controlled);

    // A killed while it mirrors: B's banner clears; A's next launch removes the folder it left.
    EXPECT_EQ(a->mirrorFolders().size(), 1);
    a->kill();
    EXPECT_EQ(b->ask(QStringLiteral("banner")), QStringLiteral("ok "));
    EXPECT_EQ(a->mirrorFolders().size(), 1) << "a killed copy cannot clear up";
    a = peer(QStringLiteral("A"));
    okAnswer(a->ask(QStringLiteral("started")));
    EXPECT_EQ(a->mirrorFolders(), QStringList());
}

TEST_F(TwoInstancesTest, ABuildsAndRunsOnBAndAKilledHostGivesAItsOwnWindowBack)
{
    std::unique_ptr<PeerProcess> b = peer(QStringLiteral("B"));
    std::unique_ptr<PeerProcess> a = peer(QStringLiteral("A"));
    const QString bName = okAnswer(b->ask(QStringLiteral("started")));
    okAnswer(a->ask(QStringLiteral("started")));
    // B's Sample keeps running until it is stopped.
    const QString looping = app_testing::loopingSampleCopy(base() + QStringLiteral("/looping/Sample"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("open ") + looping)), QStringLiteral("Sample selected=Sample"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("open ") + project(QStringLiteral("Sample")))), QStringLiteral("Sample selected=Sample"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("open ") + project(QStringLiteral("OrvaneFixture")))),
              QStringLiteral("OrvaneFixture,Sample selected=OrvaneFixture"));

    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("host"))), QStringLiteral("listening"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("connect"))), bName);
    okAnswer(b->ask(QStringLiteral("approve")));
    ASSERT_EQ(okAnswer(a->ask(QStringLiteral("mirror"))), QStringLiteral("Sample selected=Sample"));

    // A's Build and Run runs B's Sample on B; A's run summary shows B's run while it runs and once it ended.
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("build"))), QStringLiteral("pressed"));
    const QString running = QStringLiteral("running; App is running; ");
    const QString bRunning = okAnswer(b->ask(QStringLiteral("run-state ") + running));
    ASSERT_TRUE(bRunning.startsWith(running)) << bRunning.toStdString();
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("run-state ") + running)), bRunning);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("stop"))), QStringLiteral("pressed"));
    const QString bEnded = okAnswer(b->ask(QStringLiteral("run-state exited; ")));
    ASSERT_TRUE(bEnded.startsWith(QLatin1String("exited; "))) << bEnded.toStdString();
    EXPECT_EQ(bEnded.section(QStringLiteral("; "), -1), bRunning.section(QStringLiteral("; "), -1)) << "the same run ended";
    // A shows what B shows once B's last patch of the run has arrived.
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("run-state ") + bEnded)), bEnded);

    // B killed while A mirrors it: A says so, its mirror folder goes and its own selection is back.
    EXPECT_EQ(a->mirrorFolders().size(), 1);
    b->kill();
    const QString lost = QStringLiteral("The connection to %1 closed.").arg(bName);
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("workspace-notice ") + lost)), lost) << "the window says so, not only Settings";
    const QString pictures = qEnvironmentVariable("ORVANE_TWO_INSTANCES_PICTURES");
    if (!pictures.isEmpty()) {
        const QString appearance = qEnvironmentVariableIsEmpty("ORVANE_APPEARANCE") ? QStringLiteral("light") : qEnvironmentVariable("ORVANE_APPEARANCE");
        for (const auto &[width, height] : {std::pair{1400, 900}, std::pair{900, 600}}) {
            const QString size = QStringLiteral("-%1-%2x%3.png").arg(appearance).arg(width).arg(height);
            const QString tail = QStringLiteral(" %1 %2").arg(width).arg(height);
            okAnswer(a->ask(QStringLiteral("picture ") + pictures + QStringLiteral("/remote-host-ended") + size + tail));
            okAnswer(a->ask(QStringLiteral("remote-macs-picture ") + pictures + QStringLiteral("/remote-macs-test-network") + size + tail));
        }
    }
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("notice The connection closed."))), QStringLiteral("The connection closed."));
    EXPECT_EQ(a->mirrorFolders(), QStringList());
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("selected OrvaneFixture"))), QStringLiteral("OrvaneFixture"));
}

TEST_F(TwoInstancesTest, AsNewShellTabRunsOnBAndAnswersWhatATypes)
{
    std::unique_ptr<PeerProcess> b = peer(QStringLiteral("B"));
    std::unique_ptr<PeerProcess> a = peer(QStringLiteral("A"));
    const QString bName = okAnswer(b->ask(QStringLiteral("started")));
    okAnswer(a->ask(QStringLiteral("started")));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("open ") + project(QStringLiteral("Sample")))), QStringLiteral("Sample selected=Sample"));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("host"))), QStringLiteral("listening"));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("connect"))), bName);
    okAnswer(b->ask(QStringLiteral("approve")));
    ASSERT_EQ(okAnswer(a->ask(QStringLiteral("mirror"))), QStringLiteral("Sample selected=Sample"));

    // A's new shell tab runs on B, a real shell: what A types into its view is answered in its view.
    const QString tab = okAnswer(a->ask(QStringLiteral("shell")));
    EXPECT_EQ(okAnswer(b->ask(QStringLiteral("tabs"))), tab) << "the tab is one of B's own";
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("tabs"))), QString()) << "A's own terminals have no tab";
    okAnswer(a->ask(QStringLiteral("type echo $((6*7))")));
    EXPECT_EQ(okAnswer(a->ask(QStringLiteral("screen 42"))), QStringLiteral("42"));
}

} // namespace
