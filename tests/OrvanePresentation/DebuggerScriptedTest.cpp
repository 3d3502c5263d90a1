// The debugger inspector and the debugger report over a scripted session, for what a real debugger
// cannot be driven into: pages that arrive late, answers of a chosen length, refusals.
#include "DebuggerModelFixture.h"

using namespace debugger_fixture;

namespace {

// The shortened-preview test compares the whole response, so this text must match the model's
// suffix exactly, including the newline that sets it on a line of its own.
const QString notice = QStringLiteral("\n[Response preview shortened; full output is in the console.]");

class DebuggerScriptedTest : public DebuggerModelTest {
protected:
    // A paused run of two threads, 100 frames each, registered and selected.
    std::shared_ptr<ScriptedRunSession> pausedRun(OrvaneAppModel &model, std::optional<std::int64_t> stopThread = 7)
    {
        // The number goes up before it is used, so a second call within one test writes a separate
        // run.
        auto session = std::make_shared<ScriptedRunSession>(storageRootURL(), writeRun(projectA, int(++m_runs)));
        // Thread 7 is listed second, so selecting it cannot be mistaken for falling back to the
        // first entry.
        session->threadList = {{1, QStringLiteral("main")}, {7, QStringLiteral("worker")}};
        // Answers any page of a 100-frame stack. A start of 64 with 64 levels leaves min(64, 36) =
        // 36 frames; a start of 128 leaves -28, which the outer max turns into an empty page.
        session->frames = [](std::int64_t thread, std::int64_t start, std::int64_t levels) {
            return numberedFrames(thread, start, std::max<std::int64_t>(0, std::min<std::int64_t>(levels, 100 - start)));
        };
        // The expensive scope comes first on purpose: a model that simply took the first entry
        // would select 5 instead of 1007.
        session->scopeList = [](std::int64_t) {
            return QList<DebugScope>{{QStringLiteral("Registers"), 5, true}, {QStringLiteral("Arguments"), 1007, false}};
        };
        // Scope 1007 holds 100 variables and any other reference holds 3. The end of the page is
        // the smaller of the total and start + count, so a start of 64 with a count of 64 yields
        // indexes 64 to 99.
        session->variableList = [](std::int64_t reference, std::int64_t start, std::int64_t count) {
            const std::int64_t total = reference == 1007 ? 100 : 3;
            QList<DebugVariable> list;
            // Only index 0 of scope 1007 carries a reference, 2000, and can be expanded; 0 marks a
            // variable without children.
            for (std::int64_t i = start; i < std::min(total, start + count); ++i)
                list.push_back(DebugVariable{reference == 1007 && i == 0 ? QStringLiteral("self") : QStringLiteral("v%1").arg(i),
                                             QString::number(i), QStringLiteral("int"), reference == 1007 && i == 0 ? 2000 : 0});
            return list;
        };
        DebugStop stop;
        stop.reason = QStringLiteral("pause");
        stop.description = QStringLiteral("Paused by the user");
        stop.threadID = stopThread;
        // Without a stop thread the filled-in stop is not passed on at all: the run is still
        // paused, but has no recorded reason, description or thread.
        DebuggerModelProbe{model}.registerRun(session, AppRunState::paused, stopThread ? std::optional<DebugStop>(stop) : std::nullopt);
        return session;
    }

    // GoogleTest builds a new fixture object for each test, so the count starts again at zero.
    qint64 m_runs = 0;
};

// Follows one selection down from thread to frame, scope and variables, then pages and expands
// from there. With 100 entries and pages of 64, the second page holds 36.
TEST_F(DebuggerScriptedTest, APausedRunShowsItsStopThreadAndPagesItsVariables)
{
    auto model = makeDebuggerModel();
    const auto session = pausedRun(*model);
    show(*model, session->id());
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Live \u2022 Paused by the user"));
    EXPECT_EQ(model->debuggerThreads(), (QList<InspectorThread>{{1, QStringLiteral("main"), std::nullopt}, {7, QStringLiteral("worker"), std::nullopt}}));
    EXPECT_EQ(model->selectedThreadID(), 7) << "the stop's thread, although it is not the first";
    ASSERT_EQ(model->debuggerFrames().size(), 64);
    EXPECT_EQ(model->debuggerFrames().first(), (InspectorFrame{7000, QStringLiteral("7:0"), QStringLiteral("/src/main.c:1")}));
    EXPECT_TRUE(model->canShowMoreFrames());
    EXPECT_EQ(model->selectedFrameID(), 7000);
    EXPECT_EQ(model->selectedScopeID(), 1007) << "the first scope that is not expensive";
    EXPECT_EQ(model->variablePath(), QStringLiteral("Arguments"));
    ASSERT_EQ(model->debuggerVariables().size(), 64);
    // The id joins the reference being listed with the index in the whole list, not in the page,
    // which is why the second page starts at 1007-64.
    EXPECT_EQ(model->debuggerVariables().first(), (InspectorVariable{QStringLiteral("1007-0"), QStringLiteral("self"), QStringLiteral("0"), QStringLiteral("int"), 2000}));
    EXPECT_FALSE(model->debuggerBusy());

    // The argument counts pages from the current position: 0 + 1 * 64 = 64.
    model->pageVariables(1);
    waitIdle(*model);
    EXPECT_EQ(model->variableStart(), 64);
    ASSERT_EQ(model->debuggerVariables().size(), 36);
    EXPECT_EQ(model->debuggerVariables().first().id, QStringLiteral("1007-64"));
    EXPECT_FALSE(model->canShowMoreVariables());
    EXPECT_TRUE(model->canShowEarlierVariables());
    // 64 - 5 * 64 would be -256, and the start is held at 0.
    model->pageVariables(-5); // never before the first
    waitIdle(*model);
    EXPECT_EQ(model->variableStart(), 0);

    // The variable's reference is 0, so nothing is requested, and the idle check can follow
    // without waiting.
    model->expandVariable(QStringLiteral("1007-1")); // no children
    EXPECT_FALSE(model->debuggerBusy());
    model->expandVariable(QStringLiteral("1007-0"));
    waitIdle(*model);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Arguments \u203A self"));
    EXPECT_TRUE(model->canShowParentVariables());
    ASSERT_EQ(model->debuggerVariables().size(), 3);
    EXPECT_EQ(model->debuggerVariables().first().id, QStringLiteral("2000-0"));
    model->showParentVariables();
    waitIdle(*model);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Arguments"));
    EXPECT_FALSE(model->canShowParentVariables());
    // The gate is read before and after the call; an unchanged value shows that the call began no
    // new operation.
    const std::int64_t gate = DebuggerModelProbe{*model}.debuggerGate();
    model->showParentVariables(); // the scope level stays
    EXPECT_EQ(DebuggerModelProbe{*model}.debuggerGate(), gate);

    // Paging past the last frame shows an empty page and selects no frame.
    model->pageFrames(1);
    waitIdle(*model);
    EXPECT_EQ(model->frameStart(), 64);
    EXPECT_EQ(model->debuggerFrames().size(), 36);
    // The start moves on to 128 although there are only 100 frames. Paging is held at the
    // beginning of the list but not at its end, so callers must cope with an empty page and no
    // selected frame.
    model->pageFrames(1);
    waitIdle(*model);
    EXPECT_EQ(model->frameStart(), 128);
    EXPECT_TRUE(model->debuggerFrames().isEmpty());
    EXPECT_FALSE(model->selectedFrameID());
    // 128 - 3 * 64 = -64, held at 0.
    model->pageFrames(-3);
    waitIdle(*model);
    EXPECT_EQ(model->frameStart(), 0);
    EXPECT_FALSE(model->canShowEarlierFrames());
}

// Two frame requests overlap and the older one is answered last. The model must apply a page only
// while its thread is still the selected one.
TEST_F(DebuggerScriptedTest, AFramePageArrivingAfterAnotherThreadWasChosenIsDropped)
{
    auto model = makeDebuggerModel();
    const auto session = pausedRun(*model, std::nullopt);
    // The hold must be in place before the session is selected, because the selection itself asks
    // for thread 1's frames.
    session->heldThreads = {1};
    model->selectSession(session->id());
    // Waits for the request rather than for idleness: the model stays busy as long as the page is
    // held.
    ASSERT_TRUE(spinUntil([&] { return session->heldRequests() == 1; }));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Live \u2022 Paused"));
    EXPECT_EQ(model->selectedThreadID(), 1) << "without a recorded stop, the first thread";
    EXPECT_TRUE(model->debuggerBusy());

    model->selectThread(7);
    // A scope is chosen only after the frames are there, so having one shows that thread 7's page
    // was applied before the late page is released.
    ASSERT_TRUE(spinUntil([&] { return !model->debuggerBusy() && model->selectedScopeID(); }));
    session->release(); // thread 1's page arrives now
    waitIdle(*model);
    // Both requests did reach the session, so the first page was dropped on arrival and not merely
    // never asked for.
    EXPECT_EQ(session->stackTraceThreads, (QList<std::int64_t>{1, 7}));
    EXPECT_EQ(model->selectedThreadID(), 7);
    ASSERT_FALSE(model->debuggerFrames().isEmpty());
    EXPECT_EQ(model->debuggerFrames().first().name, QStringLiteral("7:0"));
    EXPECT_EQ(model->selectedFrameID(), 7000);
    EXPECT_FALSE(model->debuggerBusy());
}

// A failed page must leave list and position as they were and only add the issue. The second half
// checks that leaving the paused state clears all of it, the issue included.
TEST_F(DebuggerScriptedTest, ARefusalIsShownAndKeepsWhatWasThere)
{
    auto model = makeDebuggerModel();
    const auto session = pausedRun(*model);
    show(*model, session->id());
    const QList<InspectorFrame> frames = model->debuggerFrames();
    // Set after the first load, so only the paging below is refused.
    session->refuseStackTrace = QStringLiteral("This operation requires a stopped application");
    model->pageFrames(1);
    waitIdle(*model);
    EXPECT_EQ(model->debuggerIssue(), QStringLiteral("This operation requires a stopped application"));
    EXPECT_EQ(model->debuggerFrames(), frames);
    // The start still belongs to the frames on show; moving it before the page arrived would
    // mislabel them.
    EXPECT_EQ(model->frameStart(), 0);
    EXPECT_FALSE(model->debuggerBusy());

    // Once the run is running again, the reset says so and no live operation acts.
    DebuggerModelProbe{*model}.setRunState(session->id(), AppRunState::running);
    model->updateDebuggerPlaceholder();
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Pause the app to inspect its state"));
    EXPECT_TRUE(model->debuggerThreads().isEmpty());
    EXPECT_FALSE(model->debuggerIssue());
    // Both calls below must return without starting anything, as no wait follows them: the gate is
    // compared at once.
    const std::int64_t gate = DebuggerModelProbe{*model}.debuggerGate();
    model->pageFrames(1);
    model->sendDebuggerCommand(QStringLiteral("bt"));
    EXPECT_EQ(DebuggerModelProbe{*model}.debuggerGate(), gate);
    // Refreshing still works on a running run, but this one has no saved stops to show.
    model->refreshDebugger(); // a running run shows its saved stops
    waitIdle(*model);
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("No saved stop snapshot"));
}

// Covers the three rules for a command: blank text is ignored, a second command during a running
// one is dropped, and a response over 32,768 characters is cut.
TEST_F(DebuggerScriptedTest, CommandsSendTheTextAsGivenAndPreviewTheResponse)
{
    auto model = makeDebuggerModel();
    const auto session = pausedRun(*model);
    show(*model, session->id());
    // The two lengths lie on either side of the limit: 32,768 characters are shown whole, 32,769
    // are cut.
    session->respond = [](const QString &command, std::optional<std::int64_t>) {
        if (command == QLatin1String("exact")) return QString(32'768, QLatin1Char('a'));
        if (command == QLatin1String("long")) return QString(32'769, QLatin1Char('b'));
        return QStringLiteral("answer to ") + command;
    };

    // Blank input is turned away before a task exists, so the count of owned tasks stays at zero.
    for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t\n ")}) model->sendDebuggerCommand(blank);
    EXPECT_FALSE(model->debuggerBusy());
    EXPECT_EQ(model->ownedTasks().count(), 0u);

    model->sendDebuggerCommand(QStringLiteral("exact"));
    // It is dropped rather than queued: after the wait the session has evaluated only the first
    // command.
    model->sendDebuggerCommand(QStringLiteral("long")); // the first is still under way
    waitIdle(*model);
    EXPECT_EQ(session->evaluated, QStringList{QStringLiteral("exact")});
    EXPECT_EQ(model->commandResponse(), QString(32'768, QLatin1Char('a')));

    model->sendDebuggerCommand(QStringLiteral("long"));
    waitIdle(*model);
    // The limit applies to the response alone. The notice comes on top, so the text shown is
    // longer than 32,768 characters.
    EXPECT_EQ(model->commandResponse(), QString(32'768, QLatin1Char('b')) + notice);

    model->sendDebuggerCommand(QStringLiteral("  frame info \n"));
    waitIdle(*model);
    // Trimming may decide only whether a command is blank. The text sent keeps its two leading
    // spaces and its newline, and so the echoed answer has three spaces after "to".
    EXPECT_EQ(session->evaluated.last(), QStringLiteral("  frame info \n"));
    EXPECT_EQ(model->commandResponse(), QStringLiteral("answer to   frame info \n"));
    EXPECT_FALSE(model->debuggerBusy());
}

// The reports are compared as text, which also fixes the order of the keys and the absence of
// unused ones. The requested thread 1 and frame 2 are not echoed in either case.
TEST_F(DebuggerScriptedTest, TheReportOfRunsThatAreNotPaused)
{
    auto model = makeDebuggerModel();
    EXPECT_EQ(testing_support::waitFor(model->debuggerReport(QStringLiteral("unknown"), 1, 2)),
              QStringLiteral(R"({"title":"No stopped session","paused":false,"threads":[],"frames":[],"variables":[],)"
                             R"("issue":"Current threads are available only while this app is paused in a live Orvane session."})"));
    const auto session = pausedRun(*model);
    // The run was registered as paused; changing the state on the session alone is enough for the
    // report to treat it as running.
    session->runState = AppRunState::running;
    EXPECT_EQ(testing_support::waitFor(model->debuggerReport(session->id(), 1, 2)),
              QStringLiteral(R"({"title":"Pause the app to inspect its state","paused":false,"threads":[],"frames":[],"variables":[]})"));
}

TEST_F(DebuggerScriptedTest, TheReportOfAPausedRun)
{
    auto model = makeDebuggerModel();
    const auto session = pausedRun(*model);
    // Parsing drops the key order and the escaping, so the checks that depend on those compare the
    // raw text instead.
    const auto report = [&](std::optional<std::int64_t> thread, std::optional<std::int64_t> frame) {
        return json::parse(testing_support::waitFor(model->debuggerReport(session->id(), thread, frame)).toStdString());
    };

    // Thread 9 does not exist: the first thread's first 40 frames; the first scope that is not expensive.
    json answer = report(9, 3);
    EXPECT_EQ(answer["title"], "Live stop");
    EXPECT_EQ(answer["paused"], true);
    EXPECT_EQ(answer["threadID"], 1);
    ASSERT_EQ(answer["frames"].size(), 40u);
    EXPECT_EQ(answer["frames"][0], (json{{"id", 1000}, {"name", "1:0"}, {"sourcePath", "/src/main.c"}, {"line", 1}}));
    EXPECT_EQ(answer["frameID"], 1000);
    ASSERT_EQ(answer["variables"].size(), 40u);
    EXPECT_EQ(answer["variables"][0], (json{{"name", "self"}, {"value", "0"}, {"type", "int"}, {"variablesReference", 2000}}));
    EXPECT_FALSE(answer.contains("issue"));

    // Both exist this time, 7003 being the fourth frame of thread 7, and so both are kept.
    answer = report(7, 7003);
    EXPECT_EQ(answer["threadID"], 7);
    EXPECT_EQ(answer["frameID"], 7003);

    // Only expensive scopes: the first of them.
    session->scopeList = [](std::int64_t) { return QList<DebugScope>{{QStringLiteral("Registers"), 3, true}}; };
    // An expensive scope is read only when there is no other. Its reference 3 gives the
    // three-variable list.
    answer = report(std::nullopt, std::nullopt);
    EXPECT_EQ(answer["variables"].size(), 3u);

    // Without scopes, frames or threads the report stops there.
    session->scopeList = [](std::int64_t) { return QList<DebugScope>(); };
    const QString noScopes = testing_support::waitFor(model->debuggerReport(session->id(), 7, std::nullopt));
    EXPECT_TRUE(noScopes.endsWith(QStringLiteral(R"("variables":[],"threadID":7,"frameID":7000})"))) << noScopes.toStdString();
    EXPECT_TRUE(noScopes.contains(QStringLiteral(R"("sourcePath":"\/src\/main.c")"))) << "slashes as the platform encoder writes them";
    // With no threads there is nothing to fall back to, and the requested ids 7 and 1 are left out
    // of the report.
    session->threadList.clear();
    EXPECT_EQ(testing_support::waitFor(model->debuggerReport(session->id(), 7, 1)),
              QStringLiteral(R"({"title":"Live stop","paused":true,"threads":[],"frames":[],"variables":[]})"));

    // A refusal empties every list and echoes what was asked.
    session->threadList = {{1, QStringLiteral("main")}};
    session->refuseStackTrace = QStringLiteral("Debugger is not attached");
    EXPECT_EQ(testing_support::waitFor(model->debuggerReport(session->id(), 3, 4)),
              QStringLiteral(R"({"title":"Live stop","paused":true,"threads":[],"frames":[],"variables":[],)"
                             R"("issue":"Debugger is not attached","threadID":3,"frameID":4})"));
    // Nothing was asked for, so the thread and frame keys are missing rather than null.
    EXPECT_EQ(testing_support::waitFor(model->debuggerReport(session->id(), std::nullopt, std::nullopt)),
              QStringLiteral(R"({"title":"Live stop","paused":true,"threads":[],"frames":[],"variables":[],"issue":"Debugger is not attached"})"));

    // The window's inspector is not touched.
    EXPECT_TRUE(model->debuggerThreads().isEmpty());
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("No stopped session"));
}

} // namespace
