// A controller process killed with SIGKILL in the middle of its session.
#include "OrvaneRemoteRig.h"

#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"

#include <QtCore/QProcess>

using namespace host_rig;

TEST(OrvaneRemoteKill, AControllerKilledInItsSessionEndsTheSessionAtOnce)
{
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    record.approve(QStringLiteral("ctrl-killed"), QString());
    HostRig rig({.record = record});
    ASSERT_TRUE(rig.hostUp());
    rig.standIn.script("GET", QStringLiteral("remote/identity"),
                       {orvane::services::RemoteStandIn::status(200, rig.standIn.signedIdentity(rig.claims({QStringLiteral("ctrl-killed")})))});
    QProcess controller;
    controller.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH), {rig.standIn.baseURL().toString(), rig.dataRoot.filePath(QStringLiteral("killed")),
                                                                  testing_support::sessionToken, QStringLiteral("control"), rig.hostAddress()});
    QByteArray output;
    // The host answers on this thread: the wait spins its event loop.
    ASSERT_TRUE(spinUntil([&] {
        output += controller.readAllStandardOutput();
        return output.contains("welcomed") || controller.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(output.contains("welcomed")) << output.toStdString() << controller.readAllStandardError().toStdString();
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName() == QStringLiteral("Killed"); }));
    EXPECT_TRUE(RemoteLaunchNotice::current(std::nullopt, rig.remote->hostControllerName()).has_value());

    controller.kill();
    ASSERT_TRUE(controller.waitForFinished(60'000));
    EXPECT_EQ(controller.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(spinUntil([&] { return !rig.remote->hostControllerName(); }));
    EXPECT_FALSE(RemoteLaunchNotice::current(std::nullopt, rig.remote->hostControllerName()).has_value()) << "the banner goes with the name";
    EXPECT_EQ(rig.remote->hostLinkDeviceID(), std::nullopt);
    EXPECT_EQ(rig.remote->openDeviceID(), std::nullopt);
    EXPECT_TRUE(rig.remote->listening()) << "the host goes on listening";
    EXPECT_TRUE(RemoteAccessRecord::load(rig.recordPath()).isApproved(QStringLiteral("ctrl-killed")));
}
