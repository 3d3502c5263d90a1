// The application object on a real model and the stand-in tools: its window, the objects it makes, the
// start-up task's order, the log lines of its observers, activation and projects opened from outside.
#include "Orvane/App/AppTestSupport.h"

#include "AccountStandIn.h"
#include "Orvane/App/MenuCommands.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/Window/ContentView.h"
#include "Orvane/Window/ProjectSidebar.h"
#include "Orvane/Remote/RemoteWindowHolder.h"
#include "Orvane/SingleInstance.h"
#include "TavrinAccount/BrowserSession.h"
#include "Orvane/Terminals/TerminalViewRegistry.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QProcess>
#include <QtGui/QFileOpenEvent>
#include <QtGui/QScreen>
#include <QtTest/QTest>

using namespace orvane;
using namespace app_testing;

namespace {

using tavrin::LogLevel;

// Adds nothing to `AppTest`: it names the suite and is the base on which the sign-in fixture
// further down builds.
class AppStartupTest : public AppTest {};

TEST_F(AppStartupTest, OpensItsWindowOnTheSampleAndRunsEveryStartUpStepInOrder)
{
    // The second launch on a folder that already holds the Sample, its notes last on Tasks.
    const QUuid sample = seedCatalog();
    // The project and its notes are written before `makeApp`, so that start-up finds them as a
    // previous run would have left them.
    ProjectContent content = ProjectContent::make(sample, QStringLiteral("Sample"), sampleCopy());
    content.lastTab = QStringLiteral("Tasks");
    seedContent({content});
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    // Capturing begins before start-up runs, since the lines counted below are written during it.
    LogCapture log;
    showAndStart();

    MainWindow *window = app.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Orvane"));
    // Within the test screen (the offscreen platform's 800 × 800), as narrow as it may be (FirstWindowTest
    // opens it on screens of other sizes).
    EXPECT_LE(window->frameGeometry().height(), window->screen()->availableGeometry().height());
    EXPECT_EQ(window->width(), 861);
    EXPECT_EQ(window->minimumSize(), QSize(861, 540));
    // Both sides of 700 × 500 are under the minimum, so each is raised on its own: 700 to 861 and
    // 500 to 540.
    window->resize(700, 500);
    EXPECT_EQ(window->size(), QSize(861, 540)) << "never smaller than the minimum";

    // The numbers skip 11, so a full start-up records 17 steps. A step that is added, dropped or
    // moved has to be changed here and in the shorter list of the unusable data folder's test.
    EXPECT_EQ(app.startupSteps(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(log.count(LogLevel::info, QStringLiteral("tavrin.workspace"), QStringLiteral("Workspace ready=true; projects=1.")), 1)
        << log.lines(QStringLiteral("tavrin.workspace")).join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(app.model().selectedProjectID(), sample);
    // Once read, the selected project's state at debug level, which scripts/screenshot waits for.
    const QString read = QStringLiteral("Selected project=Sample; reading=false; targets=1; target=Sample; issue=false.");
    // The project is read while the event loop turns, so the line is waited for. Counting exactly
    // one also catches a state that is reported twice.
    EXPECT_TRUE(spinUntil([&] { return log.count(LogLevel::debug, QStringLiteral("tavrin.workspace"), read) == 1; }))
        << log.lines(QStringLiteral("tavrin.workspace")).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(app.projectContent().ready());
    EXPECT_EQ(app.navigation().section(), WorkbenchSelection::content(ProjectContentSection::tasks));
    EXPECT_TRUE(app.projectContent().content(*app.model().selectedProjectID())) << "the selected project has its notes";
    // Sync starts last, on the notes just opened.
    EXPECT_TRUE(spinUntil([&] { return app.workspaceSync().ready(); })) << app.workspaceSync().issue().value_or(QString()).toStdString();

    // One of each, shared, and the link reaching the four objects that take it.
    EXPECT_EQ(&app.terminalViews(), &app.terminalViews());
    EXPECT_EQ(app.terminalViews().terminals(), &app.terminals());
    // Two calls have to give the same address. An accessor that made its object anew on each call
    // would leave parts of the application working on different ones.
    EXPECT_EQ(&app.projectContent(), &app.projectContent());
    // Asserted before the comparisons: with no link, null would equal null in the four lines below
    // and they would pass with nothing connected.
    ASSERT_TRUE(app.link());
    EXPECT_EQ(app.model().remoteLink(), app.link());
    EXPECT_EQ(app.terminals().remoteLink, app.link());
    EXPECT_EQ(app.projectContent().remoteLink, app.link());
    EXPECT_EQ(app.git().remoteLink, app.link());
    EXPECT_EQ(&app.effectiveModel(), &app.model()) << "no mirror";

    // The delegate and remote control got the window's objects.
    EXPECT_EQ(app.delegate().model, &app.model());
    EXPECT_EQ(app.delegate().terminals, &app.terminals());
    EXPECT_EQ(app.delegate().projectContent, &app.projectContent());
    EXPECT_EQ(app.delegate().workspaceSync, &app.workspaceSync());
    EXPECT_EQ(app.delegate().services, &app.services());
    ASSERT_TRUE(app.services().remote().hostWorkspace());
    EXPECT_EQ(app.services().remote().hostWorkspace()->model, &app.model());
    EXPECT_EQ(app.services().remote().hostWorkspace()->navigation, &app.navigation());

    // Signed out: the crash reports carry no user.
    EXPECT_EQ(m_crashClient->starts, 1);
    // The list has to hold something before `back()` may be called on it. An entry without a value
    // means that the reporter was told there is no user, which is more than not having been told
    // anything.
    ASSERT_FALSE(m_crashClient->users.empty());
    EXPECT_EQ(m_crashClient->users.back(), std::nullopt);
}

// The stored name differs from the one in the test above by the case of one letter, `tasks` for
// `Tasks`. That is enough for it not to match, and the section stays what it was before start-up.
TEST_F(AppStartupTest, ALastTabOtherThanNotesOrTasksLeavesTheDrawerAlone)
{
    const QUuid sample = seedCatalog();
    ProjectContent content = ProjectContent::make(sample, QStringLiteral("Sample"), sampleCopy());
    content.lastTab = QStringLiteral("tasks");
    seedContent({content});
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    const WorkbenchSelection before = app.navigation().section();
    showAndStart();
    // Shows that start-up ran to its last step, so the unchanged section below does not come from
    // a start-up that stopped early.
    EXPECT_EQ(app.startupSteps().back(), 18);
    EXPECT_EQ(app.navigation().section(), before);
}

// Settings cut short while the application runs (another copy's crash, an editor): dragging the project
// rail must not write the file with that one width and lose the rest. The width holds until quit, and
// the window says so, once.
TEST_F(AppStartupTest, ADamagedSettingsFileIsLeftAsItIsAndTheWindowSaysChangesLastUntilQuit)
{
    const QString defaultsFile = base() + QStringLiteral("/config/Orvane/defaults.json");
    // Two entries, so that a rewrite of the file with the new width alone would visibly lose
    // something.
    const QByteArray whole = "{\n    \"Orvane.supportEmail\": {\n        \"string\": \"ada@example.com\"\n    },\n"
                             "    \"Orvane.supportName\": {\n        \"string\": \"Ada\"\n    }\n}\n";
    writeFile(defaultsFile, whole);
    // No project: nothing selected later replaces the window's error.
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    LogCapture log;
    showAndStart();
    // Wide enough for the rail's stored width.
    app.window()->resize(MainWindow::defaultSize);
    ContentView *view = app.content();
    ASSERT_NE(view, nullptr);
    // The stored width takes effect once the window has room for it, and the widths below are
    // counted from this 220.
    ASSERT_TRUE(spinUntil([&] { return view->rail()->width() == 220; })) << view->rail()->width();
    // The cut falls just before `Ada"`, so the text ends inside an opened string and is no longer
    // valid JSON. The search is case-sensitive and passes over the `ada` of the e-mail address,
    // whose entry stays whole.
    const QByteArray damaged = whole.left(whole.indexOf("Ada\""));
    writeFile(defaultsFile, damaged);

    ResizeDivider *handle = view->railDivider()->handle();
    handle->setFocus(Qt::TabFocusReason);
    // Two presses take the rail from 220 to 268 and change the setting twice. With a single
    // change, the check for one log line at the end would say nothing about repeats.
    QTest::keyClick(handle, Qt::Key_Right);
    QTest::keyClick(handle, Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->rail()->width(), 268) << "the new width holds";
    EXPECT_EQ(testing_support::readBytes(defaultsFile), damaged) << "the file is byte for byte what it was";

    const QString problem = QStringLiteral("The settings file \u201c") + defaultsFile
        + QStringLiteral("\u201d is damaged. Changed settings last until you quit, and the file is left as it is.");
    ASSERT_TRUE(spinUntil([&] { return app.model().errorMessage().has_value(); }));
    // The window puts `Cannot save preferences: ` before the problem, while the log line checked
    // at the end carries the problem alone.
    EXPECT_EQ(app.model().errorMessage(), QStringLiteral("Cannot save preferences: ") + problem);
    // Gives the text when there is exactly one error notice and it is visible, otherwise an empty
    // string. A second notice for the second key press would therefore fail the test instead of
    // going unnoticed.
    const auto shown = [view] {
        const QList<OvNotice *> notices = view->findChildren<OvNotice *>(QStringLiteral("error-notice"));
        return notices.size() == 1 && notices.front()->isVisible() ? notices.front()->text() : QString();
    };
    ASSERT_TRUE(spinUntil([&] { return !shown().isEmpty(); }));
    EXPECT_EQ(shown(), QStringLiteral("Cannot save preferences: ") + problem);
    EXPECT_EQ(log.count(LogLevel::warning, QStringLiteral("tavrin.defaults"), problem), 1) << "logged once for both changes";
}

TEST_F(AppStartupTest, AnUnusableDataFolderEndsStartUpAfterOpeningAndLogsTheErrorWithoutItsText)
{
    // A regular file cannot have a folder inside it, so `occupied/data` cannot be created whatever
    // rights the user running the test has. Taking away write permission would not stop root.
    writeFile(base() + QStringLiteral("/occupied"), "a file where the data folder's parent should be");
    OrvaneApp &app = makeApp(openingSample(), {}, base() + QStringLiteral("/occupied/data"));
    LogCapture log;
    showAndStart();

    // Start-up goes as far as step 10, and none of the steps 12 to 18 follows. The notes and the
    // sync, checked at the end, accordingly stay unready.
    EXPECT_EQ(app.startupSteps(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_TRUE(app.model().dataUnavailable());
    ASSERT_TRUE(app.model().errorMessage());
    EXPECT_EQ(log.count(LogLevel::warning, QStringLiteral("tavrin.workspace"),
                        QStringLiteral("Workspace error reported. Run evidence may contain details.")),
              1);
    // The log gets a fixed sentence and the window gets the actual message, so every captured
    // workspace line is searched for that message.
    for (const QString &line : log.lines(QStringLiteral("tavrin.workspace")))
        EXPECT_FALSE(line.contains(*app.model().errorMessage())) << line.toStdString();
    EXPECT_FALSE(app.projectContent().ready());
    EXPECT_FALSE(app.workspaceSync().ready());
}

TEST_F(AppStartupTest, BecomingActiveLogsAndRefreshesTheServices)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    // The credential refresh begun at start-up is waited out first, so that the activations below
    // do not meet it half done.
    ASSERT_TRUE(spinUntil([&] { return !app.services().refreshingCredentials(); }));

    // The offscreen platform never switches applications; its state changes arrive as a desktop's would.
    LogCapture log;
    // The signal is emitted directly and the log is read on the next line without turning the
    // event loop, so the line has to be written within the emission itself.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(log.count(LogLevel::info, QStringLiteral("tavrin.app"), QStringLiteral("Application became active.")), 0);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(log.count(LogLevel::info, QStringLiteral("tavrin.app"), QStringLiteral("Application became active.")), 1);
    // A second active state with no inactive one between them counts again: the line follows each
    // report of the active state, not a change from the state before.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(log.count(LogLevel::info, QStringLiteral("tavrin.app"), QStringLiteral("Application became active.")), 2);
}

TEST_F(AppStartupTest, BecomingActiveReloadsTheMacsOnlyWhileTheSettingsShowRemoteMacs)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    const OrvaneRemote &remote = app.services().remote();
    // Three of the four cases expect no load, so there is no condition to wait for. The twenty
    // turns of the event loop give a load that should not happen the time to show up.
    const auto becomeActive = [] {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    };
    struct Shown {
        const char *name;
        bool open;
        SettingsCategory category;
        int loads;
    };
    const Shown cases[] = {
        {"page closed on Remote Macs", false, SettingsCategory::remote, 0},
        {"page open on Coding Agents", true, SettingsCategory::agents, 0},
        {"page open on Shared Workspace", true, SettingsCategory::workspace, 0},
        {"page open on Remote Macs", true, SettingsCategory::remote, 1},
    };
    for (const Shown &c : cases) {
        SCOPED_TRACE(c.name);
        // The category is set before the page is opened. The other way round, the second case
        // would first open the page on Remote Macs, left over from the first case, and set off a
        // load of its own.
        app.navigation().setSettingsCategory(c.category);
        app.navigation().setSettingsOpen(c.open);
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        // What the page itself loads when it comes on screen is not the activation's.
        const int before = remote.macListLoads();
        becomeActive();
        // The counter runs on over all the cases, so the difference is compared. In the last case
        // the page may already have loaded the list on opening, and the activation has to add
        // exactly one more.
        EXPECT_EQ(remote.macListLoads() - before, c.loads);
    }
}

TEST_F(AppStartupTest, ProjectsOpenedFromOutsideAreAdded)
{
    OrvaneApp &app = makeApp({QStringLiteral("orvane")});
    showAndStart();
    ASSERT_TRUE(app.model().projects().isEmpty());

    // The web address ends in `.xcodeproj` like a real project, so its name cannot be what rules
    // it out; it is not a local file. It is sent first, ahead of the project that is waited for.
    QFileOpenEvent web(QUrl(QStringLiteral("https://example.com/Sample.xcodeproj")));
    QCoreApplication::sendEvent(qApp, &web);
    QFileOpenEvent file(QUrl::fromLocalFile(sampleCopy()));
    QCoreApplication::sendEvent(qApp, &file);
    ASSERT_TRUE(spinUntil([&] { return app.model().projects().size() == 1; }));
    // The first project has arrived by now. The further turns let a late addition from the web
    // address appear before the projects are counted again.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.model().projects().size(), 1) << "the web address added nothing";
}

TEST_F(AppStartupTest, ASecondCopyHandsItsProjectToThisOneAndRaisesTheWindow)
{
    // The claim is made before the application exists, so the test creates the data folder itself.
    // The options take a plain pointer, and ownership stays with `held`.
    QDir().mkpath(root());
    std::unique_ptr<SingleInstance> held = SingleInstance::claim(root());
    ASSERT_TRUE(held && held->listening());
    OrvaneApp::Options options;
    options.instance = held.get();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
    showAndStart();
    ASSERT_TRUE(app.model().projects().isEmpty());

    // Longer than a socket's path may be.
    const QString longFolder = base() + QLatin1Char('/') + QString(120 - base().size() - 1, QLatin1Char('r'));
    // The fill makes up the difference: a base of 30 characters gets a slash and 89 letters, 120
    // in all. Linux allows 108 bytes for a socket's path, so this folder exceeds it before any
    // file name is added. A base too long to fill up fails here.
    ASSERT_EQ(longFolder.size(), 120);
    ASSERT_TRUE(QDir().mkpath(longFolder));
    // A runtime folder is meant to be accessible to its owner alone, and Qt checks this when it
    // looks up `XDG_RUNTIME_DIR`.
    QFile::setPermissions(longFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Two spellings of one folder. The second copy has to find the running one through either, so
    // a path compared as text would not be enough.
    const QString linkedRoot = base() + QStringLiteral("/linked-data");
    ASSERT_TRUE(QFile::link(root(), linkedRoot));
    // Each case waits for the list to grow by one, so each brings a project that the list does not
    // hold yet.
    const auto copyOfSample = [this](const QString &name) {
        EXPECT_TRUE(copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), base() + QLatin1Char('/') + name));
        return base() + QLatin1Char('/') + name + QStringLiteral("/Sample.xcodeproj");
    };

    // Each copy names another project; the first runs in the sample's folder and names it relative to it.
    const struct {
        const char *name;
        QString project;
        // Empty stands for the project's full path. The first case gives a bare
        // `Sample.xcodeproj`, which means something only in the folder the second copy is started
        // in.
        QString argument;
        QString dataRoot;
        QMap<QString, QString> extra;
    } cases[] = {
        {"a project relative to the second copy's folder", sampleCopy(), QStringLiteral("Sample.xcodeproj"), root(), {}},
        {"runtime and temporary folders of 120 characters", copyOfSample(QStringLiteral("LongFolders")), QString(), root(),
         {{QStringLiteral("XDG_RUNTIME_DIR"), longFolder}, {QStringLiteral("TMPDIR"), longFolder}}},
        {"the data folder through a symbolic link", copyOfSample(QStringLiteral("Linked")), QString(), linkedRoot, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = app.model().projects().size();
        // The window starts each case minimized, and the event loop turns once so that this has
        // taken effect. Otherwise the checks at the end would pass without anything having raised
        // it.
        app.window()->showMinimized();
        QCoreApplication::processEvents();

        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_DATA_ROOT"), c.dataRoot);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The case's own variables go in last, so they replace those inherited from the system.
        for (auto it = c.extra.cbegin(); it != c.extra.cend(); ++it) environment.insert(it.key(), it.value());
        second.setProcessEnvironment(environment);
        second.setWorkingDirectory(QFileInfo(c.project).absolutePath());
        second.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), {QStringLiteral("--open-project"), c.argument.isEmpty() ? c.project : c.argument});
        ASSERT_TRUE(second.waitForStarted());
        // Waiting keeps this copy's event loop turning, so it can take the project over while the
        // second copy is still running. `waitForFinished()` would block this thread for as long.
        ASSERT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; })) << "the second copy hands over and ends";
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        ASSERT_TRUE(spinUntil([&] { return app.model().projects().size() == before + 1; }));
        QStringList added;
        for (const auto &project : app.model().projects()) added.push_back(QFileInfo(project.container.url.toLocalFile()).canonicalFilePath());
        // Both sides are resolved to canonical paths, so a symbolic link in either one does not
        // make the same project look different.
        EXPECT_TRUE(added.contains(QFileInfo(c.project).canonicalFilePath())) << added.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(app.window()->isMinimized());
        EXPECT_TRUE(app.window()->isVisible());
    }
}

} // namespace

namespace {

TEST_F(AppStartupTest, ASecondCopysCallbackAddressReachesTheWaitingSignInAndIsNeverAProject)
{
    QDir().mkpath(root());
    std::unique_ptr<SingleInstance> held = SingleInstance::claim(root());
    ASSERT_TRUE(held && held->listening());
    OrvaneApp::Options options;
    options.instance = held.get();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
    showAndStart();
    // Returns once the second copy has ended, which shows that it passed the address on or gave up
    // cleanly. What this copy then does with the address may come later, so each case waits for
    // its own result.
    const auto handOver = [&](const QStringList &arguments) {
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANE_DATA_ROOT"), root());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(ORVANE_EXECUTABLE_PATH), arguments);
        EXPECT_TRUE(second.waitForStarted());
        EXPECT_TRUE(spinUntil([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    };
    const QString callback = QStringLiteral("orvane-auth://callback?state=s1&ticket=") + QString(43, QLatin1Char('t'));

    const struct {
        const char *name;
        QStringList arguments;
        // `waiting` says whether a sign-in is opened first, `delivered` whether it receives the
        // address. The last case has a sign-in waiting, but for `orvane-auth`, so an `https`
        // address leaves it waiting.
        bool waiting;
        bool delivered;
    } cases[] = {
        {"as the desktop entry passes it, while a sign-in waits", {callback}, true, true},
        {"after --open-project, while a sign-in waits", {QStringLiteral("--open-project"), callback}, true, true},
        {"while no sign-in waits", {callback}, false, false},
        {"of another scheme", {QStringLiteral("https://example.invalid/x")}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Declared before the wait that is given it, so it is destroyed after it.
        platform::Cancellation cancellation;
        std::optional<QCoro::Task<std::optional<QString>>> wait;
        // A QCoro task runs at once up to its first suspension, so the sign-in is already waiting
        // when the second copy starts. The page opener claims success without showing anything,
        // and nothing has to answer at that address.
        if (c.waiting)
            wait = tavrin::BrowserSession::open(QUrl(QStringLiteral("http://127.0.0.1:9/sign-in")), QStringLiteral("orvane-auth"), cancellation,
                                                [](const QUrl &) { return true; });
        handOver(c.arguments);
        // Taken, or ignored with a line that names no query value.
        ASSERT_TRUE(spinUntil([&] {
            // Each outcome needs its own sign. With no sign-in open, `waiting()` is false from the
            // start and would prove nothing, so the cases that are not delivered wait for the log
            // line instead.
            return c.delivered ? !tavrin::BrowserSession::waiting()
                               : log.lines(QStringLiteral("tavrin.account")).join(QLatin1Char('\n')).contains(QLatin1String("A forwarded address was ignored"));
        }));
        // `s1` is the value of `state` in the callback, so finding it would mean that part of the
        // query had reached the log.
        EXPECT_FALSE(log.lines(QStringLiteral("tavrin.account")).join(QLatin1Char('\n')).contains(QLatin1String("s1")));
        EXPECT_EQ(tavrin::BrowserSession::waiting(), c.waiting && !c.delivered);
        if (wait) {
            // A sign-in that did not get its address would go on waiting, and the next line with
            // it. Cancelling ends it with no value.
            if (!c.delivered) cancellation.cancel();
            const std::optional<QString> answer = testing_support::waitFor(std::move(*wait));
            EXPECT_EQ(answer, c.delivered ? std::optional(callback) : std::nullopt);
        }
        EXPECT_TRUE(app.model().projects().isEmpty()) << "an address is never a project";
    }
}

// A copy whose hand-over cannot listen (here its socket's name cannot be published: a folder stands
// where the file goes) says so in the window, once, and a sign-in through the desktop's browser then
// fails at once with that reason: no page opens for a callback that could never come back to it.
TEST_F(AppStartupTest, ACopyThatCannotTakeHandOversSaysSoInTheWindowAndADesktopSignInFailsAtOnce)
{
    orvane::services::AccountStandIn standIn(QStringLiteral("orvane"));
    // A folder where the name's file belongs stops the file from being put there, and the folder
    // inside it keeps it from being removed as an empty one.
    ASSERT_TRUE(QDir().mkpath(root() + QLatin1Char('/') + QLatin1String(SingleInstance::nameFileName) + QStringLiteral("/in-the-way")));
    std::unique_ptr<SingleInstance> held = SingleInstance::claim(root());
    // The claim succeeds and listening fails: this copy still holds the data folder and may run,
    // so a caller has to ask about the two separately.
    ASSERT_TRUE(held);
    ASSERT_FALSE(held->listening());
    const QString problem = held->handOverProblem();
    EXPECT_TRUE(problem.startsWith(QLatin1String("Files opened from the desktop cannot reach this window: "))) << problem.toStdString();
    // The count is shared because the opener goes into the account model, which belongs to the
    // application and not to this function.
    auto pages = std::make_shared<int>(0);
    OrvaneApp::Options options;
    options.instance = held.get();
    options.serviceParts.standIn = standIn.baseURL().toString();
    // The opener that the application offers is left unnamed and unused. `BrowserSession::opener`
    // takes its place, so that the sign-in goes the desktop's way and meets the failed hand-over.
    options.serviceParts.account = [pages](const tavrin::TavrinConfiguration &configuration, tavrin::AccountModel::BrowserOpener) {
        tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        tavrin::AccountModel::Options parts;
        parts.appName = QStringLiteral("Orvane");
        // The desktop's browser, but no page is really shown.
        parts.openBrowser = tavrin::BrowserSession::opener([pages](const QUrl &) {
            ++*pages;
            return true;
        });
        return std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                      platform::UserDefaults::inMemory(), tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                      std::move(parts));
    };
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
    showAndStart();
    // The banner's notice on screen (one it replaced may linger until deleted).
    const auto shown = [&app]() -> OvNotice * {
        for (OvNotice *notice : app.window()->findChildren<OvNotice *>(QStringLiteral("launch-notice")))
            if (notice->isVisibleTo(app.window())) return notice;
        return nullptr;
    };
    ASSERT_TRUE(spinUntil([&] { return shown() != nullptr; }));
    EXPECT_EQ(shown()->text(), problem);
    EXPECT_EQ(app.model().launchNotice(), (AppNotice{problem, true, false, std::nullopt}));

    tavrin::AccountModel &account = app.services().account();
    account.signInWithAppleInBrowser();
    ASSERT_TRUE(spinUntil([&] { return account.activity() == tavrin::AccountModel::Activity::idle; }));
    // The sign-in gives the same reason as the banner, word for word, because both show the text
    // of `handOverProblem()`.
    EXPECT_EQ(account.notice(), (tavrin::AccountModel::Notice{QStringLiteral("Sign In Failed"), problem}));
    EXPECT_EQ(*pages, 0);
    EXPECT_FALSE(tavrin::BrowserSession::waiting());

    // Said once: dismissed, it stays away.
    app.model().dismissLaunchNotice();
    // Gives a notice that would be raised again the time to come back before its absence is
    // checked.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.model().launchNotice(), std::nullopt);
    EXPECT_TRUE(spinUntil([&] { return shown() == nullptr; }));
}

} // namespace

namespace {

// The desktop entry's keys, as the desktop reads them.
QMap<QString, QString> desktopEntry()
{
    QFile file(QStringLiteral(ORVANE_DESKTOP_ENTRY));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << ORVANE_DESKTOP_ENTRY;
    QMap<QString, QString> keys;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // `value(0)` gives an empty line for an empty file, where indexing would run past the end. The
    // group header has to come first, and the keys are read from the lines after it.
    EXPECT_EQ(lines.value(0), "[Desktop Entry]");
    // Splits at the first `=`, so a value may contain more of them: `Exec=/bin/x a=b` gives `Exec`
    // and `/bin/x a=b`. Lines without one are skipped, and a repeated key keeps its last value.
    for (const QByteArray &line : lines.mid(1))
        if (line.contains('=')) keys.insert(QString::fromUtf8(line.left(line.indexOf('='))), QString::fromUtf8(line.mid(line.indexOf('=') + 1)));
    return keys;
}

using testing_support::ScopedVariable;

// `x-scheme-handler/` followed by a scheme is how a desktop entry claims that scheme's addresses,
// and `%u` is replaced by the one address being opened. The program therefore gets the callback as
// a bare argument, as in the first case of the callback test above.
TEST_F(AppStartupTest, TheDesktopEntryMakesTheProgramTheHandlerOfTheSignInsCallbacks)
{
    const QMap<QString, QString> keys = desktopEntry();
    EXPECT_EQ(keys.value(QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(keys.value(QStringLiteral("Name")), QStringLiteral("Orvane"));
    EXPECT_EQ(keys.value(QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/orvane-auth;"));
    EXPECT_EQ(keys.value(QStringLiteral("Exec")), QStringLiteral(ORVANE_EXECUTABLE_PATH " %u"));
}

// The browser sign-in end to end on the account service's stand-in: the hub asks the stand-in's approval
// instead of opening a browser and hands the approved callback address on with `handOver` (its own when
// empty); the account is stored and checked in at once.
class StandInSignInTest : public AppStartupTest {
protected:
    // The assertions return from this function and not from the test that called it, so a test
    // goes on with its own lines after a failure in here.
    void signInHandingOverWith(std::function<void(const QString &)> handOver)
    {
        orvane::services::AccountStandIn standIn(QStringLiteral("orvane"));
        QDir().mkpath(root());
        std::unique_ptr<SingleInstance> held = SingleInstance::claim(root());
        ASSERT_TRUE(held && held->listening());
        // The store is kept here as well as in the account model, so that what was saved can be
        // compared with the account in memory.
        const auto store = std::make_shared<const tavrin::InMemoryAccountStore>();
        OrvaneApp::Options options;
        options.instance = held.get();
        options.serviceParts.standIn = standIn.baseURL().toString();
        options.serviceParts.handOver = std::move(handOver);
        options.serviceParts.account = [store](const tavrin::TavrinConfiguration &configuration, tavrin::AccountModel::BrowserOpener openBrowser) {
            tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                        std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
            tavrin::AccountModel::Options parts;
            parts.appName = QStringLiteral("Orvane");
            parts.openBrowser = std::move(openBrowser);
            return std::make_unique<tavrin::AccountModel>(std::move(client), store, platform::UserDefaults::inMemory(),
                                                          tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")), std::move(parts));
        };
        OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
        showAndStart();
        LogCapture log;
        tavrin::AccountModel &account = app.services().account();
        account.signInWithAppleInBrowser();
        // The approval is given by the test, standing for the person at the browser. It is what
        // lets the callback come into being and go to the hand-over.
        ASSERT_TRUE(spinUntil([&] { return standIn.pendingApprovals().size() == 1; }));
        ASSERT_TRUE(standIn.approve(standIn.pendingApprovals().constFirst()));

        // Being signed in is not enough to go on: the requests compared below include the
        // check-in, so the account also has to be idle again.
        ASSERT_TRUE(spinUntil([&] { return account.isSignedIn() && account.activity() == tavrin::AccountModel::Activity::idle; }))
            << log.lines(QStringLiteral("tavrin.account")).join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(store->load(), account.account());
        EXPECT_EQ(account.account()->token.size(), 43);
        EXPECT_EQ(account.notice(), std::nullopt);
        QList<QByteArray> asked;
        // The remote-control service starts once signed in and asks on its own time: not part of the sign-in.
        for (const auto &request : standIn.requests()) {
            // Keeps what follows `/v1/`, four characters long, so that a path ending in
            // `/v1/devices/check-in` is compared as `devices/check-in`.
            const QByteArray path = request.path().mid(request.path().indexOf("/v1/") + 4);
            if (!path.startsWith("remote/")) asked.append(request.method + ' ' + path);
        }
        const qsizetype approval = asked.indexOf("GET auth/apple/approval");
        ASSERT_GE(approval, 0) << "no browser opened: the stand-in was asked";
        // Requests made before the approval was asked for are left out. From there on the list has
        // to match exactly, so an extra or repeated request fails as much as a missing one.
        EXPECT_EQ(asked.mid(approval), (QList<QByteArray>{"GET auth/apple/approval", "POST auth/apple/complete", "POST devices/check-in"}));
        const QString lines = log.lines(QStringLiteral("tavrin.account")).join(QLatin1Char('\n'));
        EXPECT_TRUE(lines.contains(QLatin1String("Signed in: account account-"))) << lines.toStdString();
        EXPECT_FALSE(lines.contains(QLatin1String("A forwarded address was ignored"))) << lines.toStdString();
        EXPECT_TRUE(app.model().projects().isEmpty()) << "the callback is never a project";
    }
};

// The application's own hand-over keeps the callback inside this copy: it reaches the waiting sign-in
// before the hand-over returns, so it was never on another process's command line for anyone to read.
TEST_F(StandInSignInTest, TheApplicationHandsTheCallbackToItsWaitingSignInWithinTheProcess)
{
    signInHandingOverWith({});

    platform::Cancellation cancellation;
    QCoro::Task<std::optional<QString>> wait = tavrin::BrowserSession::open(QUrl(QStringLiteral("http://127.0.0.1:9/sign-in")), QStringLiteral("orvane-auth"),
                                                                            cancellation, [](const QUrl &) { return true; });
    const QString callback = QStringLiteral("orvane-auth://callback?state=s1&ticket=") + QString(43, QLatin1Char('t'));
    // No event loop turns between this call and the check after it. A hand-over through a socket
    // or a second process could not have arrived by then.
    ZembraServices::standInHandOver(callback);
    EXPECT_FALSE(tavrin::BrowserSession::waiting()) << "taken before the hand-over returned";
    EXPECT_EQ(testing_support::waitFor(std::move(wait)), std::optional(callback));
}

// As the desktop would: the callback starts the desktop entry's program, a second copy on the same data
// folder, which hands it to this copy over the data folder's socket.
TEST_F(StandInSignInTest, ASecondCopyStartedAsTheDesktopDoesHandsTheCallbackOverToo)
{
    // A detached program inherits this process's environment, so both variables are set here for
    // the second copy: it has to come to the same data folder and run without a display. They stay
    // set until the test ends.
    const ScopedVariable dataRoot("ORVANE_DATA_ROOT", root().toUtf8());
    const ScopedVariable platform("QT_QPA_PLATFORM", "offscreen");
    const QString exec = desktopEntry().value(QStringLiteral("Exec"));
    ASSERT_TRUE(exec.endsWith(QLatin1String(" %u")));
    // Cutting three characters takes the checked ` %u` off and leaves the program's path, with the
    // callback passed in its place. `startDetached` returns without waiting for the program to
    // end, so this copy is free to receive what it sends.
    signInHandingOverWith([program = exec.chopped(3)](const QString &callback) { EXPECT_TRUE(QProcess::startDetached(program, {callback})); });
}

} // namespace
