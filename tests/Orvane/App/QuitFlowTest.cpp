// Quitting the real application: the confirmation while terminals run, the ordered sequence that stops a
// live run of the looping Sample with verified clean-up, and a failing save that keeps everything open.
#include "Orvane/App/AppTestSupport.h"
#include "Orvane/App/ModalAnswer.h"

#include "Orvane/Components/OvSurface.h"
#include "Orvane/Remote/RemoteHostWorkspace.h"
#include "Orvane/Window/ContentView.h"
#include "OrvaneHarnessCore/Process/OwnedProcessLedger.h"
#include "OrvanePresentation/Git/AppGit.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"
#include "OrvanePresentation/Terminals/AppTerminals.h"
#include "ProcessTreeSupport.h"
#include "TavrinRemote/RemoteConnection.h"

#include <QtCore/QProcess>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>

using namespace orvane;
using namespace app_testing;

namespace {

// Drives a whole application through a quit and reads the result from three sides: the delegate's
// replies, the m_terminations count and what is left on disk. The helpers prepare what has to
// exist before the application starts, such as a terminal listed as running or a key store that
// blocks. A test that expects an alert arms a ModalAnswer first, then asks for the quit, then
// spins the event loop until the termination or the reply arrives. Flags that could change after
// that moment are captured inside signal handlers.
class QuitFlowTest : public AppTest {
protected:
    // Starts no process itself: the tab counts as running because its id is entered in the states
    // map as running. Without that second entry the tab would be listed with no state, and the
    // tests need runningCount() to be 1 for the quit to ask its question.
    static AppTerminals::State oneRunningTerminal(const QUuid &projectID = QUuid::createUuid())
    {
        AppTerminals::State state;
        ProjectTerminal tab;
        tab.id = QUuid::createUuid();
        tab.projectID = projectID;
        tab.title = QStringLiteral("Shell");
        tab.profile = TerminalProfile::shell();
        state.tabs.push_back(tab);
        state.states.insert(tab.id, TerminalTabState::running());
        return state;
    }

    // Keys in memory behind a gate: every call counts, then waits until the gate opens.
    struct KeyGate {
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        int calls = 0;

        // The call is counted before the wait, so callCount() also sees callers still held at the
        // gate. Waiting gives up the mutex, which lets callCount() and release() take it
        // meanwhile. The predicate covers spurious wake-ups and a gate that was opened before the
        // call came: such a call is counted and passes straight through.
        void pass()
        {
            std::unique_lock hold(lock);
            ++calls;
            opened.wait(hold, [this] { return open; });
        }
        int callCount()
        {
            std::lock_guard hold(lock);
            return calls;
        }
        // Opens the gate for good, as nothing sets open back to false. The flag changes under the
        // mutex, so a caller between its check and its wait cannot miss it; the notification
        // follows outside the inner scope so that woken callers do not run into a mutex still held
        // here.
        void release()
        {
            {
                std::lock_guard hold(lock);
                open = true;
            }
            opened.notify_all();
        }
    };
    // Reads, writes and removals all pass the gate before they reach the in-memory store, so a
    // single count covers any use of the keys. The lambdas share ownership of the gate, which
    // keeps it alive for a call that is still blocked when the test's own pointer goes.
    static ContentKeyStore gatedKeys(const std::shared_ptr<KeyGate> &gate)
    {
        const platform::SecretStore memory = platform::SecretStore::inMemory();
        platform::SecretStore::Backend backend;
        backend.read = [gate, memory](const QString &service, const QString &account) {
            gate->pass();
            return memory.read(service, account);
        };
        backend.write = [gate, memory](const QString &service, const QString &account, const QByteArray &data, const QString &label) {
            gate->pass();
            return memory.write(service, account, data, label);
        };
        backend.remove = [gate, memory](const QString &service, const QString &account) {
            gate->pass();
            return memory.remove(service, account);
        };
        return ContentKeyStore::keychain(platform::SecretStore(std::move(backend)));
    }

    // A folder that does not exist gives an empty list too, so an empty result proves a clean-up
    // only where the list was seen non-empty before.
    QStringList ledgerFiles() const
    {
        return QDir(root() + QStringLiteral("/owned-processes")).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }
};

TEST_F(QuitFlowTest, ClosingTheWindowStopsALiveRunAndQuitsOnce)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    app.model().buildAndRun();
    // Finished states end the wait as well, so a build that fails stops here at once, and the next
    // assertion prints its run message instead of a bare timeout.
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    // Taken while the run is live, because the id names the session folder that is read after the
    // quit.
    const QString runID = *app.model().activeSessionID();
    ASSERT_TRUE(OwnedProcessLedger::shared());
    ASSERT_FALSE(ledgerFiles().isEmpty()) << "the run's processes are recorded";

    // What the quitting card says, each change in order.
    ASSERT_NE(app.content(), nullptr);
    QStringList headlines;
    // Records a headline only while the card is visible and only when it differs from the last one
    // recorded. Seeing A, A, B gives the list A, B, while A, B, A keeps all three, so a headline
    // that came back would show up in the comparison below.
    const auto noteHeadline = [&] {
        if (!app.content()->quittingCard()->isVisible()) return;
        const QString text = app.content()->quittingHeadline()->text();
        if (headlines.isEmpty() || headlines.back() != text) headlines.push_back(text);
    };
    EXPECT_FALSE(app.content()->quittingCard()->isVisible());
    // Read after the window has taken each change in.
    for (const auto signal : std::initializer_list<void (OrvaneAppModel::*)()>{&OrvaneAppModel::quittingChanged, &OrvaneAppModel::unfinishedRunsChanged})
        QObject::connect(&app.model(), signal, app.content(), noteHeadline);

    // A controller attached to this host: its session and the output pump parked on the relay end
    // with the quit.
    const std::shared_ptr<RemoteHostWorkspace> host = app.services().remote().hostWorkspace();
    ASSERT_TRUE(host);
    // The two connected sockets stand for the two machines: ends[0] goes to the host as its
    // controller, and ends[1] stays with the test as the far side.
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    const std::shared_ptr<tavrin::RemoteConnection> controllerEnd = tavrin::RemoteConnection::make(ends[1], QStringLiteral("peer"));
    const QUuid generation = host->attach(tavrin::RemoteConnection::make(ends[0], QStringLiteral("controller")), QStringLiteral("Studio"),
                                          [] { return true; });
    // The message carries the generation that attach() returned, which ties it to this attachment.
    // The test waits for the handling to end before it looks at the host's state.
    testing_support::waitFor(host->handle(RemoteMessage(RemoteMessage::Kind::attach), generation));
    ASSERT_TRUE(host->attached());
    // Without a task pending here, the count of zero after the quit would prove nothing.
    ASSERT_GT(host->ownedTasks().count(), 0u) << "the output pump waits for terminal output";

    // Set up before the close, since a reply sent during the call would otherwise go uncounted.
    QSignalSpy replies(&app.delegate(), &OrvaneAppDelegate::terminationReplied);
    app.window()->close();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "nothing is asked without running terminals";
    EXPECT_TRUE(app.delegate().awaitingTermination());
    EXPECT_TRUE(app.window()->isVisible()) << "the window stays until the application ends";

    // A second request while quitting starts nothing.
    EXPECT_EQ(app.delegate().applicationShouldTerminate(), OrvaneAppDelegate::TerminateReply::later);

    // The headline is also sampled on each pass, which catches a text change that neither
    // connected signal announces. The wait accepts any count above zero; that it is exactly one is
    // checked separately afterwards.
    ASSERT_TRUE(spinUntil([&] {
        noteHeadline();
        return m_terminations > 0;
    }));
    noteHeadline();
    ASSERT_FALSE(headlines.isEmpty());
    EXPECT_EQ(headlines, QStringList({QStringLiteral("Stopping active runs\u2026"), QStringLiteral("Finishing up\u2026")}));
    EXPECT_EQ(m_terminations, 1);
    EXPECT_TRUE(app.window()->close()) << "ending the event loop closes the window first, which it now allows";
    ASSERT_EQ(replies.count(), 1);
    EXPECT_TRUE(replies.front().front().toBool());

    QFile metadata(root() + QStringLiteral("/sessions/") + runID + QStringLiteral("/session.json"));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    // Malformed JSON throws and fails the test. The lookups below give defaults that differ from
    // the expected values, so a missing key fails as a wrong one does: no cleanupVerified reads as
    // false.
    const nlohmann::json session = nlohmann::json::parse(metadata.readAll().toStdString());
    EXPECT_EQ(session.value("cleanupVerified", false), true) << session.dump();
    EXPECT_EQ(session.value("outcome", std::string()), "stopped");
    EXPECT_EQ(session.value("status", std::string()), "exited");
    // Records were present while the run was live, so an empty folder now means that the quit
    // removed them.
    EXPECT_TRUE(ledgerFiles().isEmpty()) << ledgerFiles().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
    EXPECT_EQ(app.delegate().quitStatus(), 0);

    // Everything was stopped on the way.
    EXPECT_TRUE(app.workspaceSync().stopped());
    EXPECT_TRUE(app.services().remote().stopped());
    EXPECT_TRUE(app.terminals().quitting());
    EXPECT_TRUE(app.git().quitting());
    EXPECT_TRUE(app.projectContent().quitting());
    EXPECT_TRUE(host->quitting());
    EXPECT_FALSE(host->attached());
    EXPECT_EQ(host->ownedTasks().count(), 0u);
    // Closed only after the host was seen detached, so the detachment is the quit's doing and not
    // the answer to a controller hanging up.
    controllerEnd->close();

    app.delegate().requestQuit();
    // processEvents() handles what is pending and returns, so repeated passes let work that queues
    // further work come through before the counts are compared.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(m_terminations, 1) << "quits once";
    EXPECT_EQ(replies.count(), 1);
}

TEST_F(QuitFlowTest, CancellingTheConfirmationKeepsEverythingRunning)
{
    OrvaneApp::Options options;
    options.terminalsState = oneRunningTerminal();
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
    showAndStart();
    ASSERT_EQ(app.terminals().runningCount(), 1);

    // The second round shows that a cancelled quit leaves no trace that would suppress the
    // question or let the next request go straight through.
    for (int round = 0; round < 2; ++round) {
        // Armed before the request because the alert runs inside requestQuit(): the answer's zero
        // timer fires in the alert's own event loop, and seen() is already filled when the call
        // returns.
        ModalAnswer answer(QStringLiteral("Cancel"));
        app.delegate().requestQuit();
        ASSERT_TRUE(answer.seen().shown) << "asked again in round " << round;
        EXPECT_EQ(answer.seen().text, QStringLiteral("Quit Orvane?"));
        // The start and the end of the text are pinned separately, which leaves whatever stands
        // between them open.
        EXPECT_TRUE(answer.seen().informativeText.startsWith(QStringLiteral("This stops the running terminal and its owned commands.")));
        EXPECT_TRUE(answer.seen().informativeText.endsWith(QStringLiteral(" Orvane will resume agent conversations with saved IDs when it opens again.")));
        EXPECT_EQ(answer.seen().buttons.size(), 2);
        // The design's alert, over the window.
        EXPECT_TRUE(answer.seen().designIcon);
        EXPECT_EQ(answer.seen().over, static_cast<QWidget *>(app.window()));
        EXPECT_TRUE(answer.seen().insideWindow);
        EXPECT_TRUE(answer.seen().buttons.contains(QStringLiteral("Stop Terminals and Quit")));
        // A stop that the cancelled request had wrongly queued would run in these passes, so the
        // negative checks below come after them.
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
        EXPECT_FALSE(app.delegate().awaitingTermination());
        EXPECT_EQ(app.terminals().runningCount(), 1);
        EXPECT_FALSE(app.terminals().quitting());
        EXPECT_FALSE(app.model().quitting());
        EXPECT_FALSE(app.workspaceSync().stopped());
        EXPECT_FALSE(app.services().remote().stopped());
        EXPECT_EQ(m_terminations, 0);
    }
}

// During a run the question names the run the quit stops with the terminals, and the quit stops it.
TEST_F(QuitFlowTest, TheQuestionDuringARunNamesTheRunItStops)
{
    OrvaneApp::Options options;
    // The terminal is what brings up the question; a run alone is stopped without asking, as the
    // window-closing test shows.
    options.terminalsState = oneRunningTerminal();
    OrvaneApp &app = makeApp(openingSample(), std::move(options));
    showAndStart();
    ASSERT_TRUE(spinUntil([&] { return app.model().canBuildAndRun(); }));
    app.model().buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return app.model().activeState() == AppRunState::running || isFinished(app.model().activeState()); }));
    ASSERT_EQ(app.model().activeState(), AppRunState::running) << app.model().runMessage().value_or(QString()).toStdString();
    const QString runID = *app.model().activeSessionID();
    const QList<AppRunStatus> runs = app.model().unfinishedRuns();
    ASSERT_EQ(runs.size(), 1);
    ASSERT_TRUE(runs.first().label.startsWith(QStringLiteral("Sample \u2022 "))) << runs.first().label.toStdString();
    // Built from the label read from the model, since what follows the bullet is not fixed. A
    // label "Sample • X" gives: This stops the run “Sample • X”, the running terminal and its
    // owned commands.
    const QString named = QStringLiteral("This stops the run \u201C") + runs.first().label +
                          QStringLiteral("\u201D, the running terminal and its owned commands.");
    {
        ModalAnswer answer(QStringLiteral("Cancel"));
        app.delegate().requestQuit();
        ASSERT_TRUE(answer.seen().shown);
        EXPECT_TRUE(answer.seen().informativeText.startsWith(named)) << answer.seen().informativeText.toStdString();
    }
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(app.model().activeState(), AppRunState::running) << "cancelled, the run goes on";

    {
        // The button is matched by its exact text. With another caption ModalAnswer would reject
        // the alert, the quit would be cancelled and the wait below would run out.
        ModalAnswer answer(QStringLiteral("Stop Terminals and Quit"));
        app.delegate().requestQuit();
        ASSERT_TRUE(answer.seen().shown);
        EXPECT_TRUE(answer.seen().informativeText.startsWith(named)) << answer.seen().informativeText.toStdString();
    }
    ASSERT_TRUE(spinUntil([&] { return m_terminations > 0; }));
    QFile metadata(root() + QStringLiteral("/sessions/") + runID + QStringLiteral("/session.json"));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const nlohmann::json session = nlohmann::json::parse(metadata.readAll().toStdString());
    EXPECT_EQ(session.value("outcome", std::string()), "stopped") << session.dump();
}

TEST_F(QuitFlowTest, AQuitDuringStartUpEndsStartUpBeforeTheApplicationEnds)
{
    // The notes' keys never answer until the test ends: a start-up that went on to load the notes could
    // not finish, and its keychain work would outlive the application.
    const auto gate = std::make_shared<KeyGate>();
    OrvaneApp::Options options;
    options.contentKeys = gatedKeys(gate);
    OrvaneApp &app = makeApp(openingSample(), std::move(options));

    // Quit as soon as the workspace is ready, while start-up still has steps to go.
    bool asked = false;
    // Connected before the window is shown so that the first change is not missed. The flag is set
    // before the quit is requested, so a change signalled from within that call cannot ask a
    // second time.
    QObject::connect(&app.model(), &OrvaneAppModel::readyChanged, &app, [&] {
        if (!app.model().ready() || asked) return;
        asked = true;
        app.delegate().requestQuit();
    });
    bool finishedWhenReplied = false;
    // Starts at -1 so that a reply that never came is not mistaken for one that came with no key
    // calls.
    int keyCallsWhenReplied = -1;
    // Both values are captured as the reply is sent. Read after the wait, start-up might have
    // finished in between and hidden a reply that came too early.
    QObject::connect(&app.delegate(), &OrvaneAppDelegate::terminationReplied, &app, [&] {
        finishedWhenReplied = app.startupFinished();
        keyCallsWhenReplied = gate->callCount();
    });
    app.show();
    // The result is kept rather than asserted, because a failed ASSERT returns from the test at
    // once and would leave key callers blocked. The gate opens first, then the outcome is judged.
    const bool replied = spinUntil([&] { return m_terminations > 0; });
    gate->release();
    ASSERT_TRUE(asked);
    ASSERT_TRUE(replied);
    EXPECT_TRUE(finishedWhenReplied) << "start-up ended before the application was told to end";
    EXPECT_EQ(keyCallsWhenReplied, 0) << "no notes were loaded once quitting began";
    EXPECT_FALSE(app.projectContent().ready());
}

// An owned process the quit could not end (here one the quit knows nothing of but the ledger's record)
// stays recorded for the next launch, and the quit says so: in the log and in the program's status.
TEST_F(QuitFlowTest, AQuitThatLeavesAnOwnedProcessRunningSaysSo)
{
    OrvaneApp &app = makeApp(openingSample());
    showAndStart();
    const std::shared_ptr<OwnedProcessLedger> ledger = OwnedProcessLedger::shared();
    ASSERT_TRUE(ledger);
    QProcess left;
    // Sleeps far longer than the test takes, so the process is still alive when the quit looks at
    // the ledger.
    left.start(QStringLiteral("/bin/sleep"), {QStringLiteral("1000")});
    ASSERT_TRUE(left.waitForStarted(60'000));
    const auto record = ledger->registerProcess(pid_t(left.processId()), QStringLiteral("application"));
    ASSERT_TRUE(record);
    app.delegate().requestQuit();
    const bool ended = spinUntil([&] { return m_terminations > 0; });
    // Read before the kill, since QProcess reports 0 once its process has ended and the expected
    // log line needs the real number. The wait's result is held back until after the kill so that
    // a timeout does not skip it.
    const qint64 pid = left.processId();
    left.kill();
    left.waitForFinished(60'000);
    ASSERT_TRUE(ended);
    EXPECT_EQ(app.delegate().quitStatus(), 1);
    // The diagnostic log has stopped by then; the program's own log has it.
    const QString expected = QStringLiteral("Quitting while 1 owned process could not be ended: application %1; the next launch stops it").arg(pid);
    const QList<tavrin::DiagnosticLogEntry> entries = tavrin::TavrinLogger::recentEntries(tavrin::TavrinLogger::recentEntryLimit);
    // Only the end of the message is compared, which allows a prefix before it; the level has to
    // be error.
    EXPECT_TRUE(std::any_of(entries.cbegin(), entries.cend(),
                            [&](const tavrin::DiagnosticLogEntry &entry) { return entry.level == tavrin::LogLevel::error && entry.message.endsWith(expected); }))
        << tavrin::TavrinLogger::recentText(20).toStdString();
    EXPECT_EQ(ledgerFiles().size(), 1) << "the record stays for the next launch's reaper";
}

TEST_F(QuitFlowTest, AFailingSaveKeepsTheApplicationOpenAfterRemoteControlEnded)
{
    OrvaneApp::Options options;
    options.terminalsState = oneRunningTerminal();
    const QUuid project = QUuid::createUuid();
    // Written before the application is made, so that start-up finds this project's notes to load.
    seedContent({ProjectContent::make(project, QStringLiteral("Elsewhere"), QStringLiteral("/work/Elsewhere.xcodeproj"))});
    OrvaneApp &app = makeApp({QStringLiteral("orvane")}, std::move(options));
    showAndStart();
    // Another program replaces the notes' file; the edit made after it cannot be saved over it.
    ASSERT_TRUE(app.projectContent().ready());
    writeFile(root() + QStringLiteral("/project-content/vault.orvanecontent"), "replaced elsewhere");
    app.projectContent().edit(project, std::nullopt, nullptr, [](ProjectContent &c) { c.lastTab = QStringLiteral("Notes"); });
    ASSERT_EQ(app.projectContent().content(project)->lastTab, QStringLiteral("Notes"));
    ASSERT_EQ(app.services().remote().mode(), OrvaneRemote::Mode::live);
    // Kept for comparison after the failed quit: a higher number then shows that the controller
    // side was ended.
    const qint64 generation = app.services().remote().controllerGeneration();

    QSignalSpy replies(&app.delegate(), &OrvaneAppDelegate::terminationReplied);
    {
        ModalAnswer confirm(QStringLiteral("Stop Terminals and Quit"));
        app.delegate().requestQuit();
        ASSERT_TRUE(confirm.seen().shown);
    }
    // Armed only once the confirmation is answered. Both answers take whichever modal alert is
    // active, so one armed earlier could meet the confirmation, find no “Keep Open” button there
    // and reject it. It still has to precede the wait, in which the second alert appears.
    ModalAnswer keepOpen(QStringLiteral("Keep Open"));
    ASSERT_TRUE(spinUntil([&] { return replies.count() > 0; }));
    // The reply is sent for a refused quit too, with false as its argument, so waiting for the
    // reply works where waiting for a termination would time out.
    EXPECT_FALSE(replies.front().front().toBool());
    ASSERT_TRUE(keepOpen.seen().shown);
    EXPECT_EQ(keepOpen.seen().text, QStringLiteral("Notes and Tasks could not be saved"));
    EXPECT_EQ(keepOpen.seen().informativeText,
              QStringLiteral("Orvane will stay open. Retry the save or export an encrypted backup from Notes or Tasks."));
    EXPECT_EQ(keepOpen.seen().buttons, QStringList{QStringLiteral("Keep Open")});
    EXPECT_TRUE(keepOpen.seen().designIcon);
    EXPECT_EQ(app.projectContent().statusText(), QStringLiteral("Not saved"));
    EXPECT_EQ(app.projectContent().content(project)->lastTab, QStringLiteral("Notes")) << "the edit stays in memory";
    // The other program's bytes are still there, so the failed save did not write over them.
    EXPECT_EQ(testing_support::readBytes(root() + QStringLiteral("/project-content/vault.orvanecontent")), "replaced elsewhere");

    EXPECT_GT(app.services().remote().controllerGeneration(), generation) << "control of another machine ended first";
    // Ending control of the other machine is the one step not undone; from here on the checks show
    // that terminals, sync, remote service and notes were not put into their quitting state.
    EXPECT_FALSE(app.delegate().awaitingTermination());
    EXPECT_EQ(m_terminations, 0);
    EXPECT_FALSE(app.workspaceSync().stopped());
    EXPECT_FALSE(app.services().remote().stopped());
    EXPECT_FALSE(app.terminals().quitting());
    EXPECT_FALSE(app.projectContent().quitting());
    EXPECT_EQ(app.terminals().runningCount(), 1);
    EXPECT_FALSE(app.model().quitting());

    // Quitting again starts over with the question.
    ModalAnswer again(QStringLiteral("Cancel"));
    app.delegate().requestQuit();
    EXPECT_TRUE(again.seen().shown);
}

} // namespace
