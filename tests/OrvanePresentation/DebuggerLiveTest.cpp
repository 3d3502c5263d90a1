// The debugger inspector on real runs: the stand-in builds a copy of the Sample and runs it under the
// real LLVM debug adapter; the runs are registered in the model as Build and Run registers them.
#include "DebuggerModelFixture.h"

#include "OrvaneHarnessCore/Build/BuildFixture.h"
#include "OrvaneHarnessCore/Runs/RunSession.h"
#include "OrvaneHarnessCore/Runs/RunSessionSupport.h"
#include "PatientRuns.h"
#include "OrvanePresentation/AppModel/SavedStop.h"

using namespace debugger_fixture;
using testing_support::waitForUpdate;

namespace {

// A paused update that carries a message does not match, so the wait goes on to a paused update
// without one.
bool pausedAndSaved(const RunSessionUpdate &update) { return update.state == AppRunState::paused && !update.message; }

// Searches only the page of rows the model shows now, so a name on a later page is not found. The
// result is a copy and stays usable after the model loads another list.
std::optional<InspectorVariable> variableNamed(const OrvaneAppModel &model, const QString &name)
{
    for (const InspectorVariable &variable : model.debuggerVariables()) {
        if (variable.name == name) return variable;
    }
    return std::nullopt;
}

// What a saved stop shows of a value the live inspector shows: the same, or unavailable with the
// debugger's reason for a value it marks as an error.
QString savedForm(const QString &live)
{
    // The prefix is 8 characters and the closing bracket one more, hence the 9. "<error: no
    // memory>" has 18 characters, so mid(8, 9) yields "no memory" and the result is "Unavailable
    // (no memory)". Both ends must match; other text passes through unchanged.
    if (live.startsWith(QLatin1String("<error: ")) && live.endsWith(QLatin1Char('>')))
        return QStringLiteral("Unavailable (%1)").arg(live.mid(8, live.size() - 9));
    return live;
}

// Runs real sessions for the tests below. The fixture keeps each session it starts until TearDown
// has stopped it, so a test may return early at a failed assertion without leaving its program
// running.
class DebuggerLiveTest : public DebuggerModelTest {
protected:
    // The Sample's scheme, with the arguments this test passes, on this machine.
    AppRunRequest request(const QStringList &arguments)
    {
        const QString folder = m_temp.path() + QStringLiteral("/Projects/Sample");
        // The project is copied on the first call; a further request in the same test uses the
        // copy already there.
        if (!QFileInfo::exists(folder)) {
            EXPECT_TRUE(testing_support::copyFolder(QStringLiteral(STANDIN_FIXTURES_DIR "/Sample"), folder));
        }
        const QUrl project = fileLocation(folder + QStringLiteral("/Sample.xcodeproj"), true);
        const AppTarget target(QStringLiteral("A10000000000000000000030"), project, QStringLiteral("Sample"),
                               QStringLiteral("com.apple.product-type.application"), {QStringLiteral("Debug"), QStringLiteral("Release")});
        AppScheme scheme;
        scheme.name = QStringLiteral("Sample");
        scheme.runnableTargetIDs = {target.id()};
        scheme.buildTargetIDs = {target.id()};
        scheme.arguments = arguments;
        return AppRunRequest(ProjectContainer(project), target, scheme, QStringLiteral("Debug"), testing_support::thisMac(),
                             Toolchain(fileLocation(m_developer.path(), true)), storageRootURL(),
                             fileLocation(m_temp.path() + QStringLiteral("/caches"), true), {}, {}, {}, false, false, 600);
    }

    // Starts the run, pauses it when asked, and registers it paused on the stop it reported.
    std::shared_ptr<RunSession> pausedRun(OrvaneAppModel &model, const QStringList &arguments, bool pause, DebugStop *stop)
    {
        // Returns null when the run never reaches the wanted state, and then leaves *stop
        // untouched, so callers must assert the session before they read the stop.
        auto session = RunSession::make(request(arguments), testing_support::patientRunDependencies());
        // Stored before start(), so TearDown also stops a run that fails on one of the early
        // returns below.
        m_sessions.push_back(session);
        m_watchdogs.push_back(std::make_unique<testing_support::RunWatchdog>(*session));
        // Subscribed before start(), so that the first updates already have a listener.
        const RunSessionUpdateStream updates = session->updates();
        session->start();
        // Without a requested pause, as with "--crash", the program has to stop by itself; the
        // shared wait further down then picks up that stop.
        if (pause) {
            // Collects the updates passed on the way, so that a run that never gets going fails
            // with the message of its last update.
            std::vector<RunSessionUpdate> seen;
            const auto running = waitForUpdate(updates, [](const RunSessionUpdate &u) { return u.state == AppRunState::running; }, &seen);
            EXPECT_TRUE(running) << (seen.empty() ? std::string() : seen.back().message.value_or(QString()).toStdString());
            if (!running) return nullptr;
            // Paused once it ticks in its loop, not while it is still starting.
            const QString folder = filePath(session->directory());
            // The arguments of a run that is to be paused must make the Sample print "tick". If
            // they don't, this expectation fails, but the pause is still requested.
            EXPECT_TRUE(testing_support::eventually([&] { return testing_support::streamText(folder, "device.stdout").find("tick") != std::string::npos; }));
            testing_support::waitFor(session->pause());
        }
        const auto paused = waitForUpdate(updates, pausedAndSaved);
        EXPECT_TRUE(paused && paused->stop);
        if (!paused || !paused->stop) return nullptr;
        *stop = *paused->stop;
        // The probe writes the registry directly, so the model knows only the stop given here. A
        // test that resumes the session has to register the new stop itself.
        DebuggerModelProbe{model}.registerRun(session, AppRunState::paused, *stop);
        return session;
    }

    // Every row of the variable list at the end of the shown path, page after page, up to `limit`.
    static QList<InspectorVariable> allPages(OrvaneAppModel &model, qsizetype limit)
    {
        // Collecting starts at the page shown now, so the caller must have just selected a scope
        // or expanded a variable. The model is left on the last page read.
        QList<InspectorVariable> rows = model.debuggerVariables();
        while (model.canShowMoreVariables() && rows.size() < limit) {
            model.pageVariables(1);
            waitIdle(model);
            rows += model.debuggerVariables();
        }
        // Whole pages are added, so the list can overshoot the limit: with pages of 64 and a limit
        // of 100, two full pages give 128 rows, which are cut to 100.
        return rows.mid(0, limit);
    }

    void TearDown() override
    {
        // Runs while the fixture's members still exist, because the test framework calls TearDown
        // before it destroys the fixture. A session that a test has already stopped is stopped
        // here once more.
        for (const auto &session : m_sessions) testing_support::waitFor(session->stopAndWait());
    }

    testing_support::DeveloperFolder m_developer;
    std::vector<std::shared_ptr<RunSession>> m_sessions;
    // Declared after m_sessions and therefore destroyed first, so a watchdog is gone before the
    // list releases the session it was made for.
    std::vector<std::unique_ptr<testing_support::RunWatchdog>> m_watchdogs;
};

TEST_F(DebuggerLiveTest, APausedRunShowsItsLiveStopAndAnswersCommands)
{
    auto model = makeDebuggerModel();
    DebugStop stop;
    const auto session = pausedRun(*model, {QStringLiteral("--loop")}, true, &stop);
    ASSERT_TRUE(session);
    show(*model, session->id());
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Live \u2022 ") + stop.description);
    ASSERT_TRUE(stop.threadID);
    EXPECT_EQ(model->selectedThreadID(), stop.threadID);
    EXPECT_FALSE(model->debuggerIssue()) << model->debuggerIssue()->toStdString();

    std::optional<InspectorFrame> main;
    // The frame is copied out of the list, because selecting it below makes the model load again.
    // Should several frames be called main, the last and outermost one is taken.
    for (const InspectorFrame &frame : model->debuggerFrames()) {
        if (frame.name == QLatin1String("main")) main = frame;
    }
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->location.contains(QStringLiteral("/Sample/main.c:"))) << main->location.toStdString();
    model->selectFrame(main->id);
    waitIdle(*model);
    ASSERT_FALSE(model->debuggerScopes().isEmpty());
    // With no scope chosen by hand, the model is expected to open the first one not marked
    // expensive. Looking it up the same way keeps the test independent of the scope's name and
    // position.
    const auto scope = std::find_if(model->debuggerScopes().cbegin(), model->debuggerScopes().cend(), [](const auto &s) { return !s.expensive; });
    ASSERT_NE(scope, model->debuggerScopes().cend());
    EXPECT_EQ(model->selectedScopeID(), scope->id);
    const std::optional<InspectorVariable> loop = variableNamed(*model, QStringLiteral("loop"));
    ASSERT_TRUE(loop);
    EXPECT_EQ(loop->value, QStringLiteral("1"));

    // The session's debugger takes LLDB commands: a bare variable name is none.
    model->sendDebuggerCommand(QStringLiteral("loop"));
    waitIdle(*model);
    EXPECT_EQ(model->commandResponse(), QStringLiteral("error: 'loop' is not a valid command.\n"));
    model->sendDebuggerCommand(QStringLiteral("p loop"));
    waitIdle(*model);
    // LLDB numbers its result variables from $0, so this also shows that neither the failed
    // command nor the inspector's own reads stored a result before.
    EXPECT_EQ(model->commandResponse(), QStringLiteral("(int) $0 = 1\n"));
    EXPECT_FALSE(model->debuggerIssue());
    // Both commands must be echoed to the console with the prompt in front, including the one the
    // debugger rejected.
    for (const char *sent : {"(lldb) loop\n", "(lldb) p loop\n"}) {
        const auto command = std::find_if(model->records().cbegin(), model->records().cend(), [&](const ConsoleRecord &record) {
            return record.stream == QLatin1String("debugger.command") && record.text == QLatin1String(sent);
        });
        EXPECT_NE(command, model->records().cend()) << sent;
    }

    // The report for thread 9, which the run does not have: its first thread.
    const json report = json::parse(testing_support::waitFor(model->debuggerReport(session->id(), 9, std::nullopt)).toStdString());
    EXPECT_EQ(report["title"], "Live stop");
    EXPECT_EQ(report["paused"], true);
    ASSERT_FALSE(report["threads"].empty());
    // Thread ids come from the adapter, so the expected id is read from the report's own list.
    EXPECT_EQ(report["threadID"], report["threads"][0]["id"]);
    EXPECT_FALSE(report["frames"].empty());
    EXPECT_FALSE(report.contains("issue")) << report.dump();
}

TEST_F(DebuggerLiveTest, AStoppedCrashShowsItsSavedStop)
{
    auto model = makeDebuggerModel();
    DebugStop stop;
    const auto session = pausedRun(*model, {QStringLiteral("--crash")}, false, &stop);
    ASSERT_TRUE(session);
    EXPECT_TRUE(stop.isFault);
    // Once the session has ended there is no live debugger to ask, so what the inspector shows
    // from here on has to come from the stop file.
    testing_support::waitFor(session->stopAndWait());
    // The registry does not follow the session in this fixture, so the final state is entered by
    // hand. The stop is passed again because setRunState would otherwise clear it.
    DebuggerModelProbe{*model}.setRunState(session->id(), session->state(), stop);

    show(*model, session->id());
    ASSERT_EQ(model->savedStops().size(), 1);
    EXPECT_EQ(model->savedStops().first().title, QStringLiteral("stop-1"));
    const json file = json::parse(testing_support::readAllOf(filePath(model->savedStops().first().url)).toStdString());
    const json &record = file["stop"];
    // The first key present wins, in the order description, text, reason. A record with only the
    // reason "exception" gives "exception", and one with none of the three gives "Stopped".
    const std::string description = record.value("description", record.value("text", record.value("reason", std::string("Stopped"))));
    EXPECT_EQ(model->debuggerTitle(), QStringLiteral("Captured at %1 \u2022 %2")
                                          .arg(QString::fromStdString(file["capturedAt"].get<std::string>()), QString::fromStdString(description)));
    ASSERT_TRUE(record.contains("threadId"));
    EXPECT_EQ(model->selectedThreadID(), record["threadId"].get<std::int64_t>());
    const auto crash = std::find_if(model->debuggerFrames().cbegin(), model->debuggerFrames().cend(),
                                    [](const InspectorFrame &frame) { return frame.name.contains(QLatin1String("sampleCrash")); });
    EXPECT_NE(crash, model->debuggerFrames().cend());
    EXPECT_FALSE(model->canShowMoreFrames());
}

TEST_F(DebuggerLiveTest, DeepStacksAndLargeArraysArePaged)
{
    auto model = makeDebuggerModel();
    DebugStop stop;
    // The depth must fill two pages of 64: the second covers positions 64 to 127 and needs at
    // least 128 frames, which 150 nested calls provide.
    const auto session = pausedRun(*model, {QStringLiteral("--recurse"), QStringLiteral("150")}, true, &stop);
    ASSERT_TRUE(session);
    show(*model, session->id());
    ASSERT_EQ(model->debuggerFrames().size(), 64) << (model->debuggerIssue() ? model->debuggerIssue()->toStdString() : std::string());
    EXPECT_TRUE(model->canShowMoreFrames());
    EXPECT_FALSE(model->canShowEarlierFrames());

    model->pageFrames(1);
    waitIdle(*model);
    EXPECT_EQ(model->frameStart(), 64);
    // A page replaces the one before it, so the count stays at 64 and does not grow to 128.
    ASSERT_EQ(model->debuggerFrames().size(), 64);
    EXPECT_TRUE(model->debuggerFrames().first().name.contains(QLatin1String("sampleRecurse"))) << model->debuggerFrames().first().name.toStdString();
    // Turning the page moves the selection to the first frame of the new page, and the variables
    // start again at that frame's locals.
    EXPECT_EQ(model->selectedFrameID(), model->debuggerFrames().first().id);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Locals"));

    const std::optional<InspectorVariable> values = variableNamed(*model, QStringLiteral("values"));
    ASSERT_TRUE(values);
    ASSERT_GT(values->childReference, 0);
    // Row ids are built from the parent's reference and the element's position, so the reference
    // is kept before the list changes.
    const QString reference = QString::number(values->childReference);
    model->expandVariable(values->id);
    waitIdle(*model);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Locals \u203A values"));
    ASSERT_EQ(model->debuggerVariables().size(), 64);
    EXPECT_EQ(model->debuggerVariables().first().id, reference + QStringLiteral("-0"));
    EXPECT_EQ(model->debuggerVariables().last().id, reference + QStringLiteral("-63"));
    EXPECT_TRUE(model->canShowMoreVariables());

    model->pageVariables(1);
    waitIdle(*model);
    EXPECT_EQ(model->variableStart(), 64);
    // The array has 100 elements: 64 on the first page and the remaining 36 on this one.
    ASSERT_EQ(model->debuggerVariables().size(), 36);
    // The position in the id counts from the start of the array, not of the page, so the first row
    // here ends in 64 and not in 0.
    EXPECT_EQ(model->debuggerVariables().first().id, reference + QStringLiteral("-64"));

    // Goes up one level in the path, not back one page, although the second page is showing.
    model->showParentVariables();
    waitIdle(*model);
    EXPECT_EQ(model->variablePath(), QStringLiteral("Locals"));
    EXPECT_TRUE(variableNamed(*model, QStringLiteral("values")));
    EXPECT_FALSE(model->debuggerIssue());
}

// "Sample Until Stopped" paused on this computer, under the real adapter: its saved stop holds what the
// program held (argc is "2") and what the live inspector shows for every variable of the frames from the
// top of the stack down to main, each register of their register sets included, read as the live view
// reads them; a value the debugger marks as an error is kept as unavailable, never as a value.
TEST_F(DebuggerLiveTest, ASavedStopHoldsWhatTheLiveInspectorShowsOfEachFrameDownToMain)
{
    auto model = makeDebuggerModel();
    DebugStop stop;
    const auto session = pausedRun(*model, {QStringLiteral("--every-second")}, true, &stop);
    ASSERT_TRUE(session);
    // The pause lands in the second's sleep, below main, but for the rare one that comes while the Sample
    // prints its tick, outside main: that stop is taken again.
    json file;
    std::size_t mainAt = 0;
    // Up to five stops are examined: the first four may be discarded, and the fifth has to fit or
    // the assertion below ends the test.
    for (int attempt = 1;; ++attempt) {
        ASSERT_TRUE(stop.snapshotURL);
        file = json::parse(testing_support::readAllOf(filePath(*stop.snapshotURL)).toStdString());
        const json &frames = file["threads"][0]["stack"]["stackFrames"];
        // When no frame is called main, the search ends with mainAt equal to the number of frames.
        mainAt = 0;
        while (mainAt < frames.size() && frames[mainAt].value("name", "") != "main") ++mainAt;
        // At least two frames must lie above main, or there would be too little to compare in the
        // frames the stop saves besides the selected one.
        if (file.value("selectedFrame", json()).value("name", "") == "main" && mainAt >= 2) break;
        ASSERT_LT(attempt, 5) << file.dump();
        // A new subscription taken before the program resumes, so the wait below cannot miss the
        // next pause.
        const RunSessionUpdateStream updates = session->updates();
        testing_support::waitFor(session->continueExecution());
        testing_support::waitFor(session->pause());
        const auto paused = waitForUpdate(updates, pausedAndSaved);
        ASSERT_TRUE(paused && paused->stop);
        stop = *paused->stop;
        DebuggerModelProbe{*model}.registerRun(session, AppRunState::paused, stop);
    }
    const QByteArray written = testing_support::readAllOf(filePath(*stop.snapshotURL));
    // The search text begins with the quotation mark, so it finds only JSON strings that start
    // with the error marker.
    EXPECT_FALSE(written.contains("\"<error:")) << "no error is saved as a value";
    const SavedStop saved = SavedStop::load(*stop.snapshotURL);
    ASSERT_EQ(saved.capturedThread, stop.threadID);

    show(*model, session->id());
    ASSERT_EQ(model->selectedThreadID(), stop.threadID);
    const QList<InspectorFrame> frames = model->debuggerFrames();
    ASSERT_GT(frames.size(), qsizetype(mainAt));
    // Counted so that the comparisons cannot pass on empty lists; the checks after the loop
    // require each count to be above zero.
    int unavailable = 0, registers = 0, unavailableRegisters = 0;
    for (qsizetype index = 0; index <= qsizetype(mainAt); ++index) {
        const InspectorFrame frame = frames[index];
        SCOPED_TRACE(frame.name.toStdString());
        // Live and saved frames are matched by id. That works only because the program has not
        // been resumed since this stop was written.
        const bool captured = saved.capturedFrame == frame.id;
        EXPECT_EQ(captured, index == qsizetype(mainAt));
        ASSERT_TRUE(captured || saved.upperFrameScopes.contains(frame.id)) << "the saved stop keeps frame " << index;
        const QList<InspectorScope> savedScopes = captured ? saved.scopes : saved.upperFrameScopes.value(frame.id);
        // The raw JSON is looked up beside the loaded SavedStop: the selected frame's scopes have
        // their own key, while those of the frames above it are found by frame id.
        const json *entries = captured ? &file["selectedFrameScopes"] : nullptr;
        for (const json &upper : file["upperFrameScopes"])
            if (upper["frame"].value("id", -1) == frame.id) entries = &upper["scopes"];
        ASSERT_TRUE(entries);

        model->selectFrame(frame.id);
        waitIdle(*model);
        const QList<InspectorScope> liveScopes = model->debuggerScopes();
        // Scopes and rows are paired by position from here on, so the sizes must agree before
        // anything is indexed.
        ASSERT_EQ(liveScopes.size(), savedScopes.size());
        for (qsizetype k = 0; k < liveScopes.size(); ++k) {
            SCOPED_TRACE(liveScopes[k].name.toStdString());
            ASSERT_EQ(liveScopes[k].name, savedScopes[k].name);
            model->selectScope(liveScopes[k].id);
            waitIdle(*model);
            // The live rows are cut at the saved stop's own limit; otherwise a longer live list
            // could never match in size.
            const QList<InspectorVariable> live = allPages(*model, SavedStop::variableLimit);
            const QList<InspectorVariable> kept = saved.variables.value(savedScopes[k].id);
            ASSERT_EQ(kept.size(), live.size());
            for (qsizetype v = 0; v < live.size(); ++v) {
                EXPECT_EQ(kept[v].name, live[v].name);
                EXPECT_EQ(kept[v].value, savedForm(live[v].value)) << live[v].name.toStdString();
                if (kept[v].value.startsWith(QLatin1String("Unavailable ("))) ++unavailable;
                // The program's name and "--every-second" make two arguments.
                if (captured && liveScopes[k].name == QLatin1String("Locals") && live[v].name == QLatin1String("argc"))
                    EXPECT_EQ(kept[v].value, QStringLiteral("2"));
            }
            if (!liveScopes[k].name.contains(QLatin1String("Register"), Qt::CaseInsensitive)) continue;
            // Each register set as the live view shows it once expanded, against the one the stop kept.
            const json &groups = (*entries)[std::size_t(k)]["registerGroups"];
            // Counts only the rows that can be expanded, so it can fall behind v. Rows with
            // references 5, 0 and 7 use groups 0 and 1, and the middle row uses none.
            std::size_t group = 0;
            for (qsizetype v = 0; v < live.size(); ++v) {
                const InspectorVariable &set = live[v];
                if (set.childReference <= 0) continue;
                ASSERT_LT(group, groups.size());
                // The saved set is opened by the reference in its own row, not by the live one.
                const std::int64_t savedReference = kept[v].childReference;
                const json &keptRegisters = groups[group++]["registers"];
                model->expandVariable(set.id);
                waitIdle(*model);
                const QList<InspectorVariable> shown = allPages(*model, SavedStop::variableLimit);
                ASSERT_EQ(keptRegisters.size(), std::size_t(shown.size())) << set.name.toStdString();
                // The saved set opens to the same registers.
                ASSERT_TRUE(saved.groupRegisters.contains(savedReference)) << set.name.toStdString() << " does not open in the saved stop";
                const QList<InspectorVariable> opened = saved.groupRegisters.value(savedReference);
                ASSERT_EQ(opened.size(), shown.size());
                for (qsizetype r = 0; r < shown.size(); ++r) {
                    const json &value = keptRegisters[std::size_t(r)];
                    EXPECT_EQ(QString::fromStdString(value.value("name", "")), shown[r].name);
                    // A register in the file has either a value or the reason it could not be
                    // read; the reason is wrapped here in the same form savedForm produces.
                    const QString keptValue = value.contains("value") ? QString::fromStdString(value["value"].get<std::string>())
                                                                      : QStringLiteral("Unavailable (%1)").arg(QString::fromStdString(value.value("valueError", "")));
                    EXPECT_EQ(keptValue, savedForm(shown[r].value)) << shown[r].name.toStdString();
                    EXPECT_EQ(opened[r].name, shown[r].name);
                    EXPECT_EQ(opened[r].value, savedForm(shown[r].value)) << shown[r].name.toStdString();
                    if (opened[r].value.startsWith(QLatin1String("Unavailable ("))) ++unavailableRegisters;
                    ++registers;
                }
                // Returns to the list of register sets, because the next set has to be expanded
                // from there.
                model->showParentVariables();
                waitIdle(*model);
            }
        }
    }
    EXPECT_GT(registers, 0) << "register sets were compared";
    EXPECT_GT(unavailableRegisters, 0) << "a register the debugger cannot read above main is said to be unavailable";
    EXPECT_GT(unavailable, 0) << "what the debugger cannot read above main is kept as unavailable";
}

} // namespace
