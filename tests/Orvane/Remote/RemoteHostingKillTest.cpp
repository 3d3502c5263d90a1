// "Allow remote control" turned on in a copy that is then killed with SIGKILL: the next launch finds the
// switch on.
#include "Orvane/Remote/OrvaneRemote.h"

#include "TestSupport.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

namespace remote_hosting_kill_test {

// What a launch on `root` shows of the switch ("hosting on" or "hosting off").
QString shownAtLaunch(const QString &root)
{
    QProcess launch;
    launch.start(QStringLiteral(REMOTE_HOSTING_KILL_HELPER_PATH), {root, QStringLiteral("show")});
    EXPECT_TRUE(launch.waitForFinished(60000));
    EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(launch.readAllStandardOutput()).trimmed();
}

TEST(RemoteHostingKill, RemoteControlAllowedBeforeAKillIsStillAllowedAtTheNextLaunch)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.path() + QStringLiteral("/data");
    QDir().mkpath(root);
    EXPECT_EQ(shownAtLaunch(root), "hosting off");

    QProcess copy;
    copy.start(QStringLiteral(REMOTE_HOSTING_KILL_HELPER_PATH), {root, QStringLiteral("on")});
    ASSERT_TRUE(copy.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(testing_support::spinUntil([&] {
        copy.waitForReadyRead(100);
        said += copy.readAllStandardOutput();
        return said.contains('\n') || copy.state() == QProcess::NotRunning;
    }));
    ASSERT_EQ(said.trimmed(), "on") << copy.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(copy.processId()), SIGKILL), 0);
    ASSERT_TRUE(copy.waitForFinished(60000));
    EXPECT_EQ(copy.exitStatus(), QProcess::CrashExit);

    EXPECT_TRUE(QFileInfo::exists(root + QLatin1Char('/') + QLatin1String(orvane::OrvaneRemote::recordFileName)));
    EXPECT_EQ(shownAtLaunch(root), "hosting on");
}

} // namespace remote_hosting_kill_test
