// The application's side of controlling another machine: a welcome opens the mirror window, the host's
// messages reach the mirror's models, the mirror's actions leave through the link's hook, the end gives
// the window back; a mirror that cannot be made ends the attempt, and a launch clears the mirrors of
// killed copies.
#include "Orvane/App/AppTestSupport.h"

#include "Orvane/Components/OvNotice.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/Settings/SettingsCategory.h"
#include "Orvane/Window/ContentView.h"

#include <QtCore/QPointer>
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"

using namespace orvane;
using namespace app_testing;
using testing_support::ScopedVariable;

namespace {

const QUuid hostProject = QUuid::fromString(QStringLiteral("CCCCCCCC-2222-2222-2222-000000000001"));
const QUuid hostOther = QUuid::fromString(QStringLiteral("DDDDDDDD-2222-2222-2222-000000000002"));

RemoteMessage hostMessage(RemoteMessage::Kind kind, std::uint64_t revision, const std::optional<QUuid> &selected)
{
    RemoteWorkspaceSnapshot snapshot;
    snapshot.revision = revision;
    snapshot.computerName = QStringLiteral("Studio");
    snapshot.projects = {RemoteProjectRow{hostProject, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"), {}},
                         RemoteProjectRow{hostOther, QStringLiteral("Tool"), QStringLiteral("/work/Tool/Tool.xcodeproj"), {}}};
    snapshot.selectedProjectID = selected;
    RemoteMessage message(kind);
    message.snapshot = snapshot;
    if (kind == RemoteMessage::Kind::patch) {
        message.revision = revision;
        message.domains = QStringList{QStringLiteral("selection")};
    }
    return message;
}

class RemoteControlWiringTest : public AppTest {
protected:
    QString temporary() const { return base() + QStringLiteral("/tmp"); }
};

TEST_F(RemoteControlWiringTest, AWelcomeOpensTheMirrorThatFollowsTheHostAndTheEndGivesTheWindowBack)
{
    QDir().mkpath(temporary());
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary()));
    // Left by a copy killed while it mirrored: its lock is free.
    const QString stale = temporary() + QStringLiteral("/Orvane-remote-window-Ab12Cd");
    writeFile(stale + QStringLiteral("/.lock"), QByteArray());
    const QUuid sample = seedCatalog();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    EXPECT_FALSE(QFileInfo::exists(stale)) << "the launch cleared the leftover";
    ASSERT_EQ(app.model().selectedProjectID(), sample);

    OrvaneRemote &remote = app.services().remote();
    ASSERT_TRUE(remote.onControllerWelcome);
    remote.onControllerWelcome(QStringLiteral("Studio"));
    const std::shared_ptr<RemoteWindowSession> session = app.remoteWindows().session();
    ASSERT_TRUE(session);
    const QString folder = session->root.toLocalFile();
    EXPECT_TRUE(folder.startsWith(temporary() + QStringLiteral("/Orvane-remote-window-"))) << folder.toStdString();
    EXPECT_EQ(&app.effectiveModel(), session->model.get());
    EXPECT_TRUE(app.link()->divertsActions());
    EXPECT_EQ(app.link()->localSelection, sample);
    ASSERT_TRUE(app.link()->onAction) << "the mirror's actions have somewhere to go";

    // The host's snapshot, then a patch of the next revision, apply; a patch that skips one does not.
    remote.onControllerMessage(hostMessage(RemoteMessage::Kind::snapshot, 1, hostProject));
    EXPECT_TRUE(session->model->ready());
    EXPECT_EQ(session->model->projects().size(), 2);
    EXPECT_EQ(session->model->selectedProjectID(), hostProject);
    remote.onControllerMessage(hostMessage(RemoteMessage::Kind::patch, 2, hostOther));
    EXPECT_EQ(session->model->selectedProjectID(), hostOther);
    EXPECT_EQ(session->tracker.revision, 2u);
    remote.onControllerMessage(hostMessage(RemoteMessage::Kind::patch, 4, hostProject));
    EXPECT_EQ(session->model->selectedProjectID(), hostOther) << "a gap asks for a new snapshot instead";
    remote.onControllerMessage(hostMessage(RemoteMessage::Kind::snapshot, 9, hostProject));
    EXPECT_EQ(session->model->selectedProjectID(), hostProject) << "the next full snapshot applies";
    EXPECT_EQ(session->tracker.revision, 9u);
    EXPECT_EQ(app.model().selectedProjectID(), sample) << "the window's own model is untouched";

    // The host's answers reach the mirror.
    remote.onControllerMessage(RemoteMessage(RemoteMessage::Kind::error));
    EXPECT_EQ(session->model->errorMessage(), QStringLiteral("The remote action failed."));
    RemoteMessage refused(RemoteMessage::Kind::error);
    refused.message = QStringLiteral("That project is not on the host.");
    remote.onControllerMessage(refused);
    EXPECT_EQ(session->model->errorMessage(), QStringLiteral("That project is not on the host."));
    RemoteMessage opened(RemoteMessage::Kind::result);
    const QUuid tab = QUuid::createUuid();
    opened.tab = tab;
    remote.onControllerMessage(opened);
    EXPECT_EQ(app.navigation().section(), WorkbenchSelection::terminal(tab));

    // The mirror's operations go through the link's hook, which takes what was staged for them.
    const std::size_t before = app.link()->actions.size();
    session->model->selectProject(hostOther);
    RemoteTerminalRequest launch;
    launch.projectID = hostProject;
    app.link()->stageTerminal(launch);
    app.link()->intercept(RemoteWorkspaceAction::addTerminal(hostProject));
    EXPECT_EQ(app.link()->actions.size(), before + 2);
    EXPECT_FALSE(app.link()->stagedTerminal) << "the hook built the launch's message";
    EXPECT_EQ(session->model->selectedProjectID(), hostProject) << "the mirror waits for the host";

    ASSERT_TRUE(remote.onControllerEnded);
    remote.onControllerEnded(QStringLiteral("dropped"));
    EXPECT_FALSE(app.remoteWindows().session());
    EXPECT_EQ(&app.effectiveModel(), &app.model());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(app.link()->controlling);
    EXPECT_FALSE(app.link()->onAction);
    EXPECT_EQ(app.model().selectedProjectID(), sample);
    // The host dropped the session: the window says so in its own workspace, not only in Settings.
    ASSERT_TRUE(remote.onControllerLost);
    remote.onControllerLost(QStringLiteral("The connection closed."));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QList<OvNotice *> notices = app.window()->findChildren<OvNotice *>(QStringLiteral("launch-notice"));
    const auto shown = std::find_if(notices.begin(), notices.end(), [&](OvNotice *notice) { return notice->isVisibleTo(app.window()); });
    ASSERT_NE(shown, notices.end()) << notices.size();
    EXPECT_EQ((*shown)->text(), QStringLiteral("The connection closed."));
    // The window's own content, built again, looks for this computer's agents; the test ends after.
    EXPECT_TRUE(spinUntil([&] { return !app.terminals().discovering(); }));
}

TEST_F(RemoteControlWiringTest, TheMirrorsModelsOutliveTheWindowContentThatShowedThem)
{
    QDir().mkpath(temporary());
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary()));
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    OrvaneRemote &remote = app.services().remote();
    remote.onControllerWelcome(QStringLiteral("Studio"));
    remote.onControllerMessage(hostMessage(RemoteMessage::Kind::snapshot, 1, hostProject));
    const std::weak_ptr<RemoteWindowSession> mirror = app.remoteWindows().session();
    const QPointer<ContentView> mirrorContent = app.content();
    ASSERT_FALSE(mirror.expired());
    ASSERT_EQ(&app.effectiveModel(), mirror.lock()->model.get());

    // The host goes: the window shows its own models at once; the mirror's content goes at the next turn
    // of the event loop and still follows the window's navigation until then.
    remote.onControllerEnded(QStringLiteral("dropped"));
    ASSERT_NE(app.content(), mirrorContent.data());
    ASSERT_TRUE(mirrorContent);
    EXPECT_FALSE(mirror.expired()) << "the content that shows the mirror's models is still there";
    app.navigation().setSettingsCategory(SettingsCategory::remote);
    app.navigation().setSettingsOpen(true);
    app.navigation().setSettingsOpen(false);
    app.navigation().showGit();

    // Deleted where it was let go of: here, outside any event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(mirrorContent);
    EXPECT_TRUE(mirror.expired()) << "the mirror's models went with it";
    // The window's own content, built again, looks for this computer's agents; the test ends after.
    EXPECT_TRUE(spinUntil([&] { return !app.terminals().discovering(); }));
}

TEST_F(RemoteControlWiringTest, AMirrorThatCannotBeMadeEndsTheAttemptWithANotice)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    OrvaneRemote &remote = app.services().remote();
    const qint64 generation = remote.controllerGeneration();
    {
        const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(base() + QStringLiteral("/missing")));
        remote.onControllerWelcome(QStringLiteral("Studio"));
    }
    EXPECT_FALSE(app.remoteWindows().session());
    EXPECT_FALSE(app.link()->controlling);
    EXPECT_EQ(remote.notice(), QStringLiteral("The remote session closed."));
    EXPECT_TRUE(spinUntil([&] { return remote.controllerGeneration() != generation; })) << "the controller session is ended";
    EXPECT_EQ(remote.notice(), QStringLiteral("The remote session closed."));
}

} // namespace
