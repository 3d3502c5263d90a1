#include "RemoteServiceSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QProcess>

#include <csignal>

using namespace tavrin;
using namespace testing_support;

namespace {

// Runs the helper on the rig's stand-in and data root until it printed `line`, then kills it with SIGKILL.
void killHelperAt(ServiceRig &rig, QStringList mode, const QByteArray &line)
{
    QProcess helper;
    // The helper's errors go straight to the test's own error output, which leaves standard output
    // for the markers.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH),
                 QStringList{rig.service.baseURL().toString(), rig.dataRoot.path(), sessionToken} + mode);
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray out;
    // A read may end in the middle of a line, so the output is collected: "mar" followed by
    // "ked\n" still matches. The newline keeps a half-printed marker from counting.
    while (!out.contains(line + '\n')) {
        ASSERT_TRUE(helper.waitForReadyRead(60'000)) << out.toStdString();
        out += helper.readAllStandardOutput();
    }
    ::kill(pid_t(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(60'000));
    // QProcess reports CrashExit for a process ended by a signal, so a helper that had already
    // exited by itself fails here.
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
}

} // namespace

TEST(RemoteServiceKillTest, AServiceKilledWhileActiveRestartsWithoutANewJoin)
{
    ServiceRig rig;
    killHelperAt(rig, {QStringLiteral("run")}, "active");
    ASSERT_EQ(rig.joins(), 1);
    ASSERT_EQ(rig.records().defaultRealm, ownRealm);

    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    ASSERT_TRUE(states.reached(activeIn({ownRealm})));
    // Still the helper's one join: the new service came up on the saved node.
    EXPECT_EQ(rig.joins(), 1);
}

TEST(RemoteServiceKillTest, ALeaveKilledAfterItsMarkIsFinishedByTheNextReconcile)
{
    ServiceRig rig;
    rig.storage().admit(QStringLiteral("realm-g"));
    rig.service.script("GET", QStringLiteral("remote/status"), {guestRealmStatus()});
    killHelperAt(rig, {QStringLiteral("leave"), QStringLiteral("realm-g")}, "marked");
    // Killed between the mark and the removal: the realm is pending and its state still there.
    auto records = rig.records();
    ASSERT_TRUE(records.pendingRepairs && records.pendingRepairs->contains(QStringLiteral("realm-g")));
    ASSERT_TRUE(records.nodes.count(QStringLiteral("realm-g")));
    ASSERT_TRUE(QDir(rig.storage().realmDirectory(QStringLiteral("realm-g"))).exists());
    // The leave had already reached the server before the kill, so only the local removal is
    // outstanding.
    EXPECT_EQ(rig.requests("POST", "/remote/leave"), 1);

    // The service no longer lists it: the first reconcile forgets it for good.
    auto service = rig.make();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    testing_support::waitFor(service->settledState());
    records = rig.records();
    EXPECT_FALSE(records.pendingRepairs && records.pendingRepairs->contains(QStringLiteral("realm-g")));
    EXPECT_FALSE(records.nodes.count(QStringLiteral("realm-g")));
    EXPECT_FALSE(records.admitted && records.admitted->contains(QStringLiteral("realm-g")));
    EXPECT_FALSE(QDir(rig.storage().realmDirectory(QStringLiteral("realm-g"))).exists());
    // Finishing the leave must not touch the account realm, which stays the default.
    EXPECT_EQ(records.defaultRealm, ownRealm);
}
