// Either end of a session killed with SIGKILL in the middle of it.
#include "OrvaneRemoteRig.h"

#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"

#include <QtCore/QProcess>

using namespace host_rig;

// The controller is a process of its own, because SIGKILL leaves it no chance to say goodbye: the
// host can learn of its end just from the connection that the system closes.
TEST(OrvaneRemoteKill, AControllerKilledInItsSessionEndsTheSessionAtOnce)
{
    RemoteAccessRecord record;
    record.hostingEnabled = true;
    // The helper's device, as the service lists it.
    record.approve(QStringLiteral("device-1"), QString());
    HostRig rig({.record = record});
    ASSERT_TRUE(rig.hostUp());
    // Scripted after `hostUp`, which fetches the host's own token. The next token handed out is
    // then the helper's, and its device matches the approval above.
    rig.standIn.scriptIdentity(rig.claims({QStringLiteral("device-1")}));
    QProcess controller;
    // The helper takes its arguments by position; the last one is the device named in the host's
    // own token, which the helper means to reach.
    controller.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH), {rig.standIn.baseURL().toString(), rig.dataRoot.filePath(QStringLiteral("killed")),
                                                                  testing_support::sessionToken, QStringLiteral("control"), rig.hostAddress(),
                                                                  rig.ownTokenDevice});
    QByteArray output;
    // The host answers on this thread: the wait spins its event loop.
    ASSERT_TRUE(spinUntil([&] {
        // Collected over several reads, since a word can arrive in pieces.
        output += controller.readAllStandardOutput();
        // A helper that exits early ends the wait at once instead of using up its whole time,
        // which is why the word is checked again below.
        return output.contains("welcomed") || controller.state() == QProcess::NotRunning;
    }));
    ASSERT_TRUE(output.contains("welcomed")) << output.toStdString() << controller.readAllStandardError().toStdString();
    ASSERT_TRUE(spinUntil([&] { return rig.remote->hostControllerName() == QStringLiteral("Killed"); }));
    // Taken with the name set and again after the kill, so the later absence of the notice is
    // known to be a change.
    EXPECT_TRUE(RemoteLaunchNotice::current(std::nullopt, rig.remote->hostControllerName()).has_value());

    controller.kill();
    // Blocks for up to 60,000 ms without running this thread's event loop; the host gets to handle
    // the lost connection in the `spinUntil` that follows.
    ASSERT_TRUE(controller.waitForFinished(60'000));
    // `CrashExit` confirms that the signal ended the helper and that it had not finished by
    // itself.
    EXPECT_EQ(controller.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(spinUntil([&] { return !rig.remote->hostControllerName(); }));
    EXPECT_FALSE(RemoteLaunchNotice::current(std::nullopt, rig.remote->hostControllerName()).has_value()) << "the banner goes with the name";
    // No further wait: the device ids must be gone by the time the name is.
    EXPECT_EQ(rig.remote->hostLinkDeviceID(), std::nullopt);
    EXPECT_EQ(rig.remote->openDeviceID(), std::nullopt);
    EXPECT_TRUE(rig.remote->listening()) << "the host goes on listening";
    // Read from the file: losing a connection ends the session but does not withdraw the approval.
    EXPECT_TRUE(RemoteAccessRecord::load(rig.recordPath()).isApproved(QStringLiteral("device-1")));
}

// The roles are swapped: this process controls and the helper hosts, so `startUp` is enough and no
// listener is opened here.
TEST(OrvaneRemoteKill, AHostKilledWhileControlledGivesTheWindowBack)
{
    HostRig rig;
    ASSERT_TRUE(rig.startUp());
    QTemporaryDir scratch;
    const QString temporary = scratch.filePath(QStringLiteral("tmp"));
    QDir().mkpath(temporary);
    // Set before the mirror is opened, so that temporary folders made from here on land in the
    // scratch folder.
    const testing_support::ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary));
    // This computer's window: its own model with a project selected, the link and the mirror's holder,
    // wired as the application wires them.
    const QUuid local = QUuid::fromString(QStringLiteral("AAAAAAAA-1111-1111-1111-000000000001"));
    QDir().mkpath(scratch.filePath(QStringLiteral("data")));
    std::unique_ptr<OrvaneAppModel> model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("data/"))));
    const auto link = std::make_shared<RemoteWorkspaceLink>();
    model->setRemoteLink(link);
    RemoteWorkspaceSnapshot selection;
    selection.selectedProjectID = local;
    // Just the selection is applied; the other, empty parts of the snapshot are not named in the
    // set.
    model->applyRemote(selection, QSet<QString>{RemoteWorkspaceDomain::selection});
    WorkspaceNavigation navigation;
    RemoteWindowHolder windows;
    OrvaneRemote &remote = *rig.remote;
    // A list rather than a flag, so that a second call for the same ending would be noticed.
    std::vector<std::optional<QString>> ended;
    // Both callbacks hold references to locals of this test, while `remote` belongs to the rig and
    // outlives them. They are therefore cleared at the end.
    remote.onControllerWelcome = [&](const QString &name) { windows.open(name, link, *model, navigation); };
    remote.onControllerEnded = [&](const std::optional<QString> &reason) {
        ended.push_back(reason);
        windows.close(*model, link, navigation);
    };

    // This computer's own token first: the next one the stand-in hands out is the host's.
    auto node = testing_support::waitFor(remote.service()->existingNode(std::nullopt));
    testing_support::waitFor(node->identityToken(rig.clock.timing().now()));
    rig.standIn.scriptIdentity(rig.claims({QStringLiteral("device-1")}));
    QProcess host;
    host.start(QStringLiteral(REMOTE_SERVICE_HELPER_PATH),
               {rig.standIn.baseURL().toString(), rig.dataRoot.filePath(QStringLiteral("killed-host")), testing_support::sessionToken, QStringLiteral("host")});
    QByteArray output;
    // The wait also ends when the helper exits, so the result counts only together with the word
    // itself.
    const auto said = [&](const QByteArray &word) {
        return spinUntil([&] {
            output += host.readAllStandardOutput();
            return output.contains(word) || host.state() == QProcess::NotRunning;
        }) && output.contains(word);
    };
    ASSERT_TRUE(said("listening ")) << output.toStdString() << host.readAllStandardError().toStdString();
    const QString address = QString::fromUtf8(output.mid(output.indexOf("listening ") + 10).split('\n').front()).trimmed();
    // The row passed to `connect` holds no address; the peer list is where device-1 is given one.
    rig.listPeers({{QStringLiteral("device-1"), address, QStringLiteral("orvane-mac"), true, false, QStringLiteral("Killed Host")}});
    // The task lasts as long as the session, so it is kept and awaited after the kill; awaiting it
    // here would block the test.
    platform::ModelTask<> session = remote.connect(RemoteMacRow{QStringLiteral("device-1"), QStringLiteral("node-1"), QStringLiteral("Killed Host"),
                                                                QStringLiteral("Mac14,2"), QStringLiteral("15.4"), QStringLiteral("2.0"), true, false,
                                                                QStringLiteral("orvane-mac")});
    ASSERT_TRUE(said("welcomed")) << output.toStdString() << host.readAllStandardError().toStdString();
    ASSERT_TRUE(spinUntil([&] { return windows.session() != nullptr; }));
    // Copied now, because `session()` is null once the window has been given back.
    const QString folder = windows.session()->root.toLocalFile();
    EXPECT_TRUE(QFileInfo::exists(folder));
    EXPECT_EQ(remote.controlledDeviceID(), QStringLiteral("device-1"));
    EXPECT_TRUE(link->controlling);

    host.kill();
    ASSERT_TRUE(host.waitForFinished(60'000));
    EXPECT_EQ(host.exitStatus(), QProcess::CrashExit);
    // Once the session's task has returned, the notice, the callback, the folder and the selection
    // must be settled: the checks below do not poll.
    testing_support::waitFor(std::move(session));
    EXPECT_EQ(remote.notice(), QStringLiteral("The connection closed."));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front(), QStringLiteral("dropped"));
    EXPECT_EQ(remote.controlledDeviceID(), std::nullopt);
    EXPECT_EQ(windows.session(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the mirror's folder goes with it";
    EXPECT_FALSE(link->controlling);
    EXPECT_EQ(model->selectedProjectID(), local) << "the window shows its own project again";

    remote.onControllerWelcome = nullptr;
    remote.onControllerEnded = nullptr;
    testing_support::waitFor(model->shutdown());
}
