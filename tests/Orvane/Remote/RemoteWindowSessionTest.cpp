// The remote window's mirror: its folder under the temporary folder with its lock, its models bound to
// the link, the host's snapshots spread over them, closing with the local selection back, a folder that
// cannot be made, and the folders of killed copies that the next launch clears.
#include "Orvane/Remote/RemoteMirrorFolder.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/Window/WindowFixture.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "Platform/FileOperations.h"

#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace orvane;
using testing_support::ScopedVariable;

namespace {

const QUuid localApp = QUuid::fromString(QStringLiteral("AAAAAAAA-1111-1111-1111-000000000001"));
const QUuid localTool = QUuid::fromString(QStringLiteral("BBBBBBBB-1111-1111-1111-000000000002"));

// Gives 0 for a path that cannot be examined, so a missing folder fails a comparison with 0700.
// The mask keeps the set-id and sticky bits too, which makes that comparison exact.
mode_t permissionsOf(const QString &path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The application's own model, link and navigation, and a temporary folder of the test's own.
class RemoteWindowSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.isValid());
        // The temporary folder and the model's data folder are siblings, so a search for mirrors
        // never meets the model's own files.
        QDir().mkpath(temporary());
        QDir().mkpath(m_scratch.path() + QStringLiteral("/data"));
        m_model = OrvaneAppModel::remoteWindowModel(QUrl::fromLocalFile(m_scratch.path() + QStringLiteral("/data/")));
        m_model->setRemoteLink(m_link);
        // localApp is the selection that closing a session has to bring back.
        select(localApp);
    }
    void TearDown() override
    {
        // Ends a session that a test left open; without one, closing changes nothing. It comes
        // before the shutdown because close still works on the model.
        m_holder.close(*m_model, m_link, m_navigation);
        testing_support::waitFor(m_model->shutdown());
    }

    QString temporary() const { return m_scratch.path() + QStringLiteral("/tmp"); }
    // The local model shows `project` selected, as it would have chosen it.
    void select(const std::optional<QUuid> &project)
    {
        // Only the selection is filled in, and only the selection domain is named when it is
        // applied, so the empty rest of the snapshot does not wipe the model's other state. An
        // empty optional clears the selection.
        RemoteWorkspaceSnapshot selection;
        selection.selectedProjectID = project;
        m_model->applyRemote(selection, QSet<QString>{RemoteWorkspaceDomain::selection});
    }
    QStringList mirrorFolders() const
    {
        return QDir(temporary()).entryList({RemoteMirrorFolder::prefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // Declared first and so destroyed last: the holder, navigation, model and link are gone before
    // the folder they work in is deleted.
    QTemporaryDir m_scratch;
    std::shared_ptr<RemoteWorkspaceLink> m_link = std::make_shared<RemoteWorkspaceLink>();
    std::unique_ptr<OrvaneAppModel> m_model;
    WorkspaceNavigation m_navigation;
    RemoteWindowHolder m_holder;
};

TEST_F(RemoteWindowSessionTest, OpensTheMirrorInALockedFolderOfItsOwnAndClosingGivesTheWindowBack)
{
    // On Unix Qt takes its temporary path from TMPDIR, so the mirror is made inside the test's own
    // folder, as the check of its parent folder confirms.
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary()));
    // Opened beforehand so that the later check shows that opening the mirror closes the settings.
    m_navigation.setSettingsOpen(true);
    // Counts the holder's signals: one for the opening and one for the closing. The second opening
    // and the second closing must add none, which is why the count ends at 2.
    int published = 0;
    QObject::connect(&m_holder, &RemoteWindowHolder::sessionChanged, [&] { ++published; });
    ASSERT_TRUE(m_holder.open(QStringLiteral("Studio"), m_link, *m_model, m_navigation));
    // This copy keeps the session object alive after the holder lets go of it, so its model can
    // still be examined after closing.
    const std::shared_ptr<RemoteWindowSession> session = m_holder.session();
    ASSERT_TRUE(session);
    EXPECT_EQ(published, 1);
    // cleanPath drops a trailing slash; with one left, QFileInfo::fileName() would be empty and
    // the checks of the name would fail.
    const QString folder = QDir::cleanPath(session->root.toLocalFile());
    EXPECT_EQ(QFileInfo(folder).absolutePath(), temporary());
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("Orvane-remote-window-"))) << folder.toStdString();
    // The prefix has 21 characters and the part that tells mirrors apart has 6, so the whole name
    // has 27.
    EXPECT_EQ(QFileInfo(folder).fileName().size(), QStringLiteral("Orvane-remote-window-").size() + 6);
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/.lock")));
    // Tried from the very process that holds the lock, so the refusal must work between two takers
    // in one process as well as between copies.
    EXPECT_FALSE(platform::FileLock::tryLock(folder + QStringLiteral("/.lock"))) << "the session holds its lock";
    EXPECT_EQ(session->hostName, QStringLiteral("Studio"));
    EXPECT_EQ(session->tracker.revision, 0u);

    // Control began with the local selection remembered; the mirror's models share the link.
    EXPECT_TRUE(m_link->divertsActions());
    EXPECT_EQ(m_link->localSelection, localApp);
    EXPECT_EQ(session->model->remoteLink(), m_link);
    EXPECT_EQ(session->terminals->remoteLink, m_link);
    EXPECT_EQ(session->content->remoteLink, m_link);
    EXPECT_EQ(session->git->remoteLink, m_link);
    EXPECT_EQ(session->sentry->remoteLink, m_link);
    EXPECT_EQ(session->model->storageRoot().toLocalFile(), folder + QLatin1Char('/'));
    EXPECT_TRUE(m_navigation.followsRemoteWorkbench);
    EXPECT_FALSE(m_navigation.settingsOpen());
    // Selecting in the mirror must not stay local: the link diverts it and lists it in `actions`,
    // where the test finds it as the only entry.
    session->model->selectProject(localTool);
    EXPECT_EQ(m_link->actions, std::vector{RemoteWorkspaceAction::selectProject(localTool)}) << "the mirror's selection goes to the host";

    // A second opening keeps the session, its folder and its name.
    EXPECT_TRUE(m_holder.open(QStringLiteral("Other"), m_link, *m_model, m_navigation));
    EXPECT_EQ(m_holder.session(), session);
    EXPECT_EQ(session->hostName, QStringLiteral("Studio"));
    EXPECT_EQ(mirrorFolders().size(), 1);

    // The handler and the prompt are set only so that closing has something to clear; both are
    // checked to be gone afterwards.
    m_link->onAction = [](const RemoteWorkspaceAction &) {};
    session->model->setRemoteDirectoryPrompt(RemoteDirectoryPurpose::toolchain);
    // Moves the local model off localApp. Without this, the check after closing could not tell a
    // restored selection from one that was never touched.
    select(localTool); // what the window showed while mirroring
    m_holder.close(*m_model, m_link, m_navigation);
    EXPECT_FALSE(m_holder.session());
    EXPECT_EQ(published, 2);
    // The test still holds the session at this point, so the folder has to be removed by the
    // closing itself and not by the release of the last reference.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder goes with the session";
    EXPECT_FALSE(m_link->controlling);
    EXPECT_FALSE(m_link->onAction);
    EXPECT_FALSE(m_navigation.followsRemoteWorkbench);
    EXPECT_EQ(session->model->remoteDirectoryPrompt(), std::nullopt);
    EXPECT_EQ(m_model->selectedProjectID(), localApp) << "the project selected before control is back";
    m_holder.close(*m_model, m_link, m_navigation);
    EXPECT_EQ(published, 2) << "closing without a session changes nothing";
}

TEST_F(RemoteWindowSessionTest, TwoSessionsUseTwoFoldersAndTheSecondStartsAtRevisionZero)
{
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary()));
    ASSERT_TRUE(m_holder.open(QStringLiteral("Studio"), m_link, *m_model, m_navigation));
    // The address is copied because the session is gone from the holder after closing.
    const QUrl first = m_holder.session()->root;
    // Moves the first session's tracker to revision 5, so that a revision carried over into the
    // second session would show.
    m_holder.session()->tracker.step(RemoteMessage::Kind::snapshot, 5);
    ASSERT_EQ(m_holder.session()->tracker.revision, 5u);
    m_holder.close(*m_model, m_link, m_navigation);
    ASSERT_TRUE(m_holder.open(QStringLiteral("Studio"), m_link, *m_model, m_navigation));
    EXPECT_NE(m_holder.session()->root, first);
    EXPECT_EQ(m_holder.session()->tracker.revision, 0u);
    // Revision 6 would follow directly on the first session's 5. In a tracker that starts at 0 it
    // has no snapshot to build on, so the answer is a resync.
    EXPECT_EQ(m_holder.session()->tracker.step(RemoteMessage::Kind::patch, 6), RemoteRevisionStep::resync)
        << "a new session needs a snapshot before its patches";
}

TEST_F(RemoteWindowSessionTest, AFolderThatCannotBeMadeOpensNothing)
{
    // This folder is never created, so there is no place in which a mirror could be made.
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(m_scratch.path() + QStringLiteral("/missing")));
    // Looks in the working folder, where a mirror made with a relative path would land. The list
    // is compared with the one taken before, so folders already lying there do not fail the test.
    const auto strays = [] { return QDir::current().entryList({RemoteMirrorFolder::prefix + QLatin1Char('*')}, QDir::Dirs); };
    const QStringList straysBefore = strays();
    EXPECT_FALSE(m_holder.open(QStringLiteral("Studio"), m_link, *m_model, m_navigation));
    EXPECT_EQ(strays(), straysBefore) << "never a folder in the working folder instead";
    EXPECT_FALSE(m_holder.session());
    EXPECT_FALSE(m_link->controlling) << "control never began";
    EXPECT_FALSE(m_navigation.followsRemoteWorkbench);
    // The missing temporary folder itself must not be created on the way either.
    EXPECT_FALSE(QFileInfo::exists(m_scratch.path() + QStringLiteral("/missing")));
}

TEST_F(RemoteWindowSessionTest, SnapshotsReachEveryMirrorModelAndPatchesOnlyTheirDomains)
{
    const ScopedVariable temporaryFolder("TMPDIR", QFile::encodeName(temporary()));
    ASSERT_TRUE(m_holder.open(QStringLiteral("Studio"), m_link, *m_model, m_navigation));
    RemoteWindowSession &session = *m_holder.session();
    const QUuid project = QUuid::createUuid();
    const ProjectTerminal shell = window_fixture::terminalTab(project, QStringLiteral("Shell"));
    const ProjectTerminal logs = window_fixture::terminalTab(project, QStringLiteral("Logs"));
    RemoteWorkspaceSnapshot host;
    host.revision = 1;
    host.computerName = QStringLiteral("Studio 2");
    host.projects = {RemoteProjectRow{project, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"), {}}};
    host.selectedProjectID = project;
    host.terminals = {shell, logs};
    // Both entries name the same project, so applying them in order has to leave the second, logs,
    // selected.
    host.selectedTerminals = {RemoteTerminalSelection{project, shell.id}, RemoteTerminalSelection{project, logs.id}};
    host.terminalPhases = {RemoteTerminalPhase{shell.id, QStringLiteral("running"), std::nullopt, std::nullopt}};
    host.workbenchOpen = true;
    host.workbenchTab = RemoteWorkbenchTab(QStringLiteral("git"), std::nullopt);
    host.content = ProjectContent::make(project, QStringLiteral("App"), QStringLiteral("/work/App/App.xcodeproj"));
    host.sentryAccounts = {RemoteSentryAccount{QStringLiteral("c1"), QStringLiteral("a@b.c"), QStringLiteral("A"), {QStringLiteral("org")}}};
    host.sentryDirectoryIssue = QStringLiteral("No folder.");
    // Without a set of domains the whole snapshot is applied; the later calls pass a set and so
    // limit what is taken from it.
    session.apply(host, std::nullopt, m_navigation);

    EXPECT_TRUE(session.model->ready());
    EXPECT_EQ(session.model->selectedProjectID(), project);
    EXPECT_EQ(session.hostName, QStringLiteral("Studio 2"));
    ASSERT_EQ(session.terminals->allTabs().size(), 2);
    EXPECT_EQ(session.terminals->selected().value(project), logs.id) << "the later selection of a project wins";
    EXPECT_EQ(session.content->content(project), host.content);
    EXPECT_EQ(session.sentry->directoryIssue(), QStringLiteral("No folder."));
    EXPECT_TRUE(m_navigation.diagnosticsOpen());
    EXPECT_EQ(m_navigation.section(), WorkbenchSelection::git());
    // The navigation remembers what the host sent. forwardWorkbench then finds nothing new to
    // report; without that memory the host's own state would be sent back to it as an action.
    EXPECT_EQ(m_navigation.echoedWorkbenchOpen, true);
    EXPECT_EQ(m_navigation.echoedWorkbenchSection, WorkbenchSelection::git());
    m_navigation.forwardWorkbench(m_link);
    EXPECT_TRUE(m_link->actions.empty()) << "a state received is not sent back";

    // A patch without "terminals" keeps the tabs though its snapshot has none; an empty name keeps the
    // host's name.
    RemoteWorkspaceSnapshot later = host;
    // `later` starts as a copy of `host`, and just a few fields change. The emptied terminals are
    // the trap: they would remove both tabs if the patch were applied beyond the runs domain.
    later.revision = 2;
    later.computerName.clear();
    later.terminals.clear();
    later.activeState = QStringLiteral("running");
    later.activeSessionID = QStringLiteral("r1");
    session.apply(later, QSet<QString>{RemoteWorkspaceDomain::runs}, m_navigation);
    EXPECT_EQ(session.terminals->allTabs().size(), 2);
    EXPECT_EQ(session.hostName, QStringLiteral("Studio 2"));
    // The host sends the state as text; the mirror's model holds it as the matching AppRunState.
    EXPECT_EQ(session.model->activeState(), AppRunState::running);

    // An empty set changes the name only.
    later.computerName = QStringLiteral("Studio 3");
    // The cleared selection and the closed workbench are there to be ignored; the checks after the
    // call expect the old values.
    later.selectedProjectID.reset();
    later.workbenchOpen = false;
    // An empty set is not the same as no set: std::nullopt applies every domain, an empty set none
    // of them.
    session.apply(later, QSet<QString>(), m_navigation);
    EXPECT_EQ(session.hostName, QStringLiteral("Studio 3"));
    EXPECT_EQ(session.model->selectedProjectID(), project);
    EXPECT_TRUE(m_navigation.diagnosticsOpen());
    EXPECT_EQ(session.terminals->allTabs().size(), 2);
}

// A copy killed while it mirrors leaves its folder; the next launch removes it and leaves alone the
// folders of copies still running and anything not named like a mirror.
TEST_F(RemoteWindowSessionTest, TheFolderOfAKilledCopyIsRemovedAndOnlyThatOne)
{
    // The mirror has to belong to another process, because killing is what leaves a folder behind
    // with its lock released.
    QProcess helper;
    helper.start(QStringLiteral(REMOTE_MIRROR_KILL_HELPER_PATH), {temporary()});
    ASSERT_TRUE(helper.waitForStarted(30000));
    // The helper prints the path of its folder, so a first line of output means that the folder
    // exists. A kill before that might find nothing to leave behind.
    ASSERT_TRUE(helper.waitForReadyRead(60000)) << helper.readAllStandardError().toStdString();
    const QString killed = QString::fromLocal8Bit(helper.readLine()).trimmed();
    ASSERT_TRUE(QFileInfo(killed).isDir()) << killed.toStdString();
    ASSERT_TRUE(QFileInfo::exists(killed + QStringLiteral("/.lock")));
    // Puts a file besides the lock into the folder, so the later removal has to deal with contents
    // too.
    platform::atomicReplace(killed + QStringLiteral("/mirror-state.json"), "{}");

    // A second mirror, held by this process. `running` must live to the end of the test, since its
    // lock is what marks the folder as in use.
    std::optional<RemoteMirrorFolder> running = RemoteMirrorFolder::make(temporary());
    ASSERT_TRUE(running);
    // Shares only the beginning of the name with a mirror, not the whole prefix, so it must be
    // left alone.
    const QString unrelated = temporary() + QStringLiteral("/Orvane-notes");
    QDir().mkpath(unrelated);

    // removeStale returns the paths it removed, so an empty list means that it touched neither
    // mirror.
    EXPECT_TRUE(RemoteMirrorFolder::removeStale(temporary()).isEmpty()) << "both mirrors are held";
    EXPECT_TRUE(QFileInfo::exists(killed));

    // SIGKILL cannot be caught, so the helper runs no cleanup of its own; the system closes its
    // descriptors and thereby drops the lock.
    ASSERT_EQ(::kill(pid_t(helper.processId()), SIGKILL), 0);
    // Waits for the real end of the process, because until then its lock may still be held and the
    // folder would count as in use.
    ASSERT_TRUE(helper.waitForFinished(60000));
    EXPECT_EQ(helper.exitStatus(), QProcess::CrashExit);
    EXPECT_TRUE(QFileInfo::exists(killed)) << "killed, the copy left its folder";

    // Compares the whole list, so removing any folder besides the killed copy's would fail here.
    EXPECT_EQ(RemoteMirrorFolder::removeStale(temporary()), QStringList{killed});
    EXPECT_FALSE(QFileInfo::exists(killed));
    EXPECT_TRUE(QFileInfo::exists(running->path())) << "a running copy's mirror stays";
    EXPECT_TRUE(QFileInfo::exists(unrelated));

    // A folder of the name that another user could write into is not this user's mirror to remove.
    const QString open = temporary() + QStringLiteral("/Orvane-remote-window-open01");
    QDir().mkpath(open);
    // Set by chmod because the mode of a folder made by mkpath is cut down by the process's umask,
    // and the test needs it writable for everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    EXPECT_TRUE(RemoteMirrorFolder::removeStale(temporary()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(open));
    // A link of the name is never followed.
    const QString target = m_scratch.path() + QStringLiteral("/kept");
    // The target lies outside the temporary folder, so losing it would mean that the removal had
    // gone through the link.
    QDir().mkpath(target);
    ASSERT_TRUE(QFile::link(target, temporary() + QStringLiteral("/Orvane-remote-window-link01")));
    EXPECT_TRUE(RemoteMirrorFolder::removeStale(temporary()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(target));
}

} // namespace
