// Build and Run, updates and controls over scripted run sessions, for the paths a real session cannot
// be driven into: a start that throws, a stop that ends failed, a stream that ends unreported, held
// and failing controls, and a session that never finishes.
#include "RunsModelFixture.h"

using namespace runs_fixture;

namespace {

// Puts the app model on top of run sessions whose states, failures and endings the test dictates,
// then checks what the model shows, logs and keeps registered. Scripts are queued on m_runs before
// the start that is to use them; startScripted then presses Build and Run and hands back the
// session that was made. From there a test reports states on that session while the model takes
// them in on the event loop, so a reported state is awaited with spinUntil before anything that
// depends on it is checked. The factory's call count and the sessions' own counters show what
// reached a session, and the probe shows the model's registry.
const QString pauseRefused = QStringLiteral("Pause requires a running application");

class RunsModelScriptedTest : public RunsModelTest {
protected:
    // Replaces two of the live services, the session factory and the call that brings an
    // application forward, and keeps the rest. A test that needs another deadline passes its own
    // timing.
    std::unique_ptr<OrvaneAppModel> scriptedModel(OrvaneAppModel::Timing timing = shortTiming())
    {
        AppServices services = liveServices();
        services.makeRunSession = m_runs.factory();
        // The list is captured as a shared pointer, so a call that outlives the fixture still has
        // a vector to write to.
        services.bringForward = [brought = m_broughtForward](qint32 processID, platform::Cancellation) -> QCoro::Task<> {
            brought->push_back(processID);
            co_return;
        };
        return openedModel(std::move(services), timing);
    }

    // Build and Run, and the session it made once the start task has ended.
    std::shared_ptr<ScriptedRun> startScripted(OrvaneAppModel &model)
    {
        // Counted first because a start may end without making a session. If one session exists
        // and the next start is refused, the size stays 1 and the result is null, not the earlier
        // session.
        const std::size_t before = m_runs.made().size();
        model.buildAndRun();
        // An EXPECT, because a fatal assertion cannot be used in a function that returns a value.
        // Callers therefore assert on the returned pointer themselves.
        EXPECT_TRUE(spinUntil([&] { return !model.startingRun(); }));
        const auto made = m_runs.made();
        return made.size() > before ? made.back() : nullptr;
    }

    // A run without a row gives nullopt, so comparing the result with a state fails cleanly
    // instead of matching some default state.
    static std::optional<AppRunState> rowState(const OrvaneAppModel &model, const QString &id)
    {
        const auto row = model.runStatuses().constFind(id);
        // The optional is spelled out because std::nullopt and a bare AppRunState have no common
        // type for the conditional.
        return row == model.runStatuses().cend() ? std::nullopt : std::optional<AppRunState>(row->state);
    }

    ScriptedRuns m_runs;
    // Process identifiers in the order the model asked for them; shared with the service lambda
    // made in scriptedModel.
    std::shared_ptr<std::vector<qint32>> m_broughtForward = std::make_shared<std::vector<qint32>>();
};

// Builds an equal stop on every call, so a test can report one and compare the model's stop with
// another.
DebugStop pauseStop()
{
    DebugStop stop;
    stop.reason = QStringLiteral("pause");
    stop.description = QStringLiteral("Paused by the user");
    return stop;
}

} // namespace

TEST_F(RunsModelScriptedTest, AControlStaysPendingUntilItsTaskEndsAndAFailedOneBecomesTheRunError)
{
    auto model = scriptedModel();
    // With held controls a pause stays waiting in the session until releaseControls, which lets
    // the state change while the control is still under way.
    m_runs.queue(ScriptedRun::Script::ending(ScriptedRun::StopEnds::exited).holdingControls());
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    const RunsModelProbe probe{*model};

    model->pauseOrContinue();
    // Checked without spinning: the control has to count as pending as soon as the call returns,
    // or the second press below would get through.
    EXPECT_TRUE(model->controlPending());
    model->pauseOrContinue(); // one control at a time
    // The control reaches the session from a task, so the pause count means nothing until the
    // session has it waiting.
    ASSERT_TRUE(spinUntil([&] { return run->controlWaiting(); }));
    EXPECT_EQ(run->pauses, 1);
    // The paused state arrives while the pause itself is still held. State and pending control are
    // separate: the update changes the first, and only the end of the control's task clears the
    // second.
    run->report(AppRunState::paused, pauseStop());
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::paused; }));
    EXPECT_EQ(model->runStop(), pauseStop());
    EXPECT_TRUE(model->controlPending()) << "the paused update cleared the pending control";
    EXPECT_TRUE(probe.pendingRunControls().contains(run->id()));
    run->releaseControls();
    ASSERT_TRUE(spinUntil([&] { return !model->controlPending(); }));
    EXPECT_TRUE(probe.pendingRunControls().isEmpty());
    EXPECT_FALSE(model->errorMessage());

    // A continue that fails: its sentence is the project's run error, and the control ends all the same.
    run->setControlError(QStringLiteral("No stopped thread is available"));
    // The run is paused now, so the same call asks for a continue; the session's continues counter
    // confirms which one was chosen.
    model->pauseOrContinue();
    // The request is logged during the call, before its outcome is known. The log names a run by
    // the first eight characters of its identifier.
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::info, QStringLiteral("pauseOrContinue()"),
                          QStringLiteral("Continue requested for run ") + run->id().left(8) + QLatin1Char('.')));
    ASSERT_TRUE(spinUntil([&] { return !model->controlPending(); }));
    EXPECT_EQ(run->continues, 1);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("No stopped thread is available"));
    EXPECT_TRUE(probe.pendingRunControls().isEmpty());

    // A failed pause likewise.
    run->report(AppRunState::running);
    // The model picks pause or continue from the state it has taken in, so running must have
    // arrived before the next press, or it would ask for another continue.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    run->setControlError(pauseRefused);
    model->pauseOrContinue();
    ASSERT_TRUE(spinUntil([&] { return !model->controlPending(); }));
    EXPECT_EQ(model->errorMessage(), pauseRefused);
    // A refused pause changes only the error; the state still follows what the session reports.
    EXPECT_EQ(model->activeState(), AppRunState::running);

    // Stop; once finished there is nothing to stop.
    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited; }));
    EXPECT_EQ(run->stops, 1);
    model->stopRun(); // finished: nothing
    EXPECT_EQ(run->stops, 1);
    quit(*model);
}

TEST_F(RunsModelScriptedTest, AStopEndingFailedRefusesTheNewRun)
{
    auto model = scriptedModel();
    // This run will answer a stop by ending failed, which is what the second Build and Run runs
    // into.
    m_runs.queue(ScriptedRun::Script::ending(ScriptedRun::StopEnds::failed));
    const auto earlier = startScripted(*model);
    ASSERT_TRUE(earlier);
    earlier->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    const RunsModelProbe probe{*model};

    // The earlier run is live and has the same key, so this start first has to stop it. The start
    // counts as under way during that wait.
    model->buildAndRun();
    EXPECT_TRUE(model->startingRun());
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    EXPECT_EQ(earlier->stops, 1);
    // Still the one call from the first start: the refusal comes before the factory is asked, so
    // the old run keeps its place in the order.
    EXPECT_EQ(m_runs.calls(), 1) << "a session was made";
    EXPECT_EQ(probe.runOrder(), QStringList{earlier->id()});
    // Awaited on its own, since the failed state comes in as an update and need not be there when
    // the start task ends.
    EXPECT_TRUE(spinUntil([&] { return rowState(*model, earlier->id()) == AppRunState::failed; }));
    EXPECT_EQ(model->errorMessage(), QStringLiteral("The previous run of this target did not stop cleanly. Review its log before restarting it."));
    // The key must be released on the refusal path as well; a key left behind would keep this
    // target from being started again.
    EXPECT_TRUE(probe.startingRunKeys().isEmpty());
    EXPECT_TRUE(model->canBuildAndRun());
    quit(*model);
}

TEST_F(RunsModelScriptedTest, AFailureToMakeASessionLeavesTheRegistryUnchanged)
{
    auto model = scriptedModel();
    const auto earlier = startScripted(*model);
    ASSERT_TRUE(earlier);
    earlier->end(AppRunState::exited, true);
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited; }));
    const RunsModelProbe probe{*model};
    // Copies taken before the failing start, so that the whole registry can be compared afterwards
    // and not just its size.
    const QMap<QString, AppRunStatus> statuses = model->runStatuses();
    const QStringList order = probe.runOrder();
    const QMap<AppRunKey, QString> keys = probe.runIDsByKey();

    const QString refusal = QStringLiteral("The selected target is not an independently runnable application");
    m_runs.failNext(refusal);
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    // The second call shows that the factory was reached and threw. Being refused earlier would
    // leave the count at 1.
    EXPECT_EQ(m_runs.calls(), 2);
    EXPECT_EQ(earlier->stops, 0) << "a finished run is not stopped again";
    EXPECT_EQ(model->runStatuses(), statuses);
    EXPECT_EQ(probe.runOrder(), order);
    EXPECT_EQ(probe.runIDsByKey(), keys);
    EXPECT_EQ(probe.runIDs(), QStringList{earlier->id()});
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Cannot start run: ") + refusal);
    // The log carries more than the error shown to the user: the target's name, and a detail in
    // parentheses. The search fixes the text up to the opening parenthesis, and the ending is
    // checked separately, so the detail itself is left open.
    const std::optional<QString> logged =
        m_log.find(tavrin::LogLevel::error, QStringLiteral("buildAndRun()"), QStringLiteral("Cannot start a run of Sample: ") + refusal + QStringLiteral(" ("));
    ASSERT_TRUE(logged) << m_log.all().toStdString();
    EXPECT_TRUE(logged->endsWith(QStringLiteral(").")));

    // The next Build and Run clears the error and replaces the finished run without stopping it.
    model->buildAndRun();
    // Checked before spinning: the old error goes away with the press, not when the new run has
    // started.
    EXPECT_FALSE(model->errorMessage());
    ASSERT_TRUE(spinUntil([&] { return !model->startingRun(); }));
    EXPECT_EQ(earlier->stops, 0);
    // One entry with another identifier: the new run took the finished run's place and was not
    // added beside it.
    ASSERT_EQ(probe.runOrder().size(), 1);
    EXPECT_NE(probe.runOrder().first(), earlier->id());
    quit(*model);
}

TEST_F(RunsModelScriptedTest, AStartThatThrowsLeavesAFinishedRowAndAKeyThatStartsAgain)
{
    auto model = scriptedModel();
    // The session is made but its start throws, and the stop that follows ends its stream without
    // a final state. The model has to settle the row by itself.
    m_runs.queue(ScriptedRun::Script::ending(ScriptedRun::StopEnds::unreported).failingStart(QStringLiteral("This run session has already started")));
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->starts, 1);
    // The failed start is followed by one stop request, so a session that got partly started is
    // not left behind.
    EXPECT_EQ(run->stops, 1);
    const RunsModelProbe probe{*model};
    EXPECT_EQ(probe.runOrder(), QStringList{run->id()}) << "the run stays registered";
    EXPECT_EQ(rowState(*model, run->id()), AppRunState::exited);
    EXPECT_FALSE(model->isRunLive(run->id()));
    EXPECT_TRUE(model->liveRunStatuses().isEmpty());
    EXPECT_EQ(model->activeSessionID(), run->id());
    EXPECT_EQ(model->activeState(), AppRunState::exited);
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Cannot start run: This run session has already started"));
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::error, QStringLiteral("buildAndRun()"),
                          QStringLiteral("Cannot start a run of Sample: This run session has already started (")));
    ASSERT_TRUE(model->canBuildAndRun());

    const auto next = startScripted(*model);
    ASSERT_TRUE(next);
    // Still 1: the row counts as finished, so the next start replaces it without a second stop.
    EXPECT_EQ(run->stops, 1);
    EXPECT_EQ(probe.runOrder(), QStringList{next->id()});
    EXPECT_EQ(model->activeSessionID(), next->id());
    quit(*model);
}

TEST_F(RunsModelScriptedTest, AStreamThatEndsUnreportedLeavesNoPhantomLiveRun)
{
    auto model = scriptedModel();
    m_runs.queue(ScriptedRun::Script::ending(ScriptedRun::StopEnds::unreported));
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    // The session answers by ending its stream with no closing state. Without a state supplied by
    // the model the row would stay running for good.
    model->stopRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited; }));
    EXPECT_FALSE(model->isRunLive(run->id()));
    // The project no longer has a run status to show, although the finished run is still the
    // active one with its state.
    EXPECT_EQ(model->runStatus(projectPath()), std::nullopt);
    quit(*model);
}

TEST_F(RunsModelScriptedTest, UpdatesAfterQuittingChangeNothing)
{
    auto model = scriptedModel();
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running, std::nullopt, QStringLiteral("Running"));
    ASSERT_TRUE(spinUntil([&] { return model->runMessage() == QStringLiteral("Running"); }));
    const QMap<QString, AppRunStatus> before = model->runStatuses();
    int statusChanges = 0;
    // Connected after the running update has been taken in, so the counter sees only what happens
    // from quitting onwards.
    QObject::connect(model.get(), &OrvaneAppModel::runStatusesChanged, [&] { ++statusChanges; });

    quit(*model); // the stop request reports stopping and exited while quitting
    EXPECT_EQ(run->stops, 1);
    // The session did finish. The model still showing running below is therefore the sign that
    // late updates were dropped, not that none were sent.
    EXPECT_TRUE(isFinished(run->state()));
    // Applied directly as well, with a failure and a message that would otherwise become an error.
    model->apply(RunSessionUpdate{AppRunState::failed, run->id(), run->directory(), std::nullopt, QStringLiteral("Lost")});
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(model->runStatuses(), before);
    EXPECT_EQ(model->activeState(), AppRunState::running);
    EXPECT_EQ(model->runMessage(), QStringLiteral("Running"));
    EXPECT_FALSE(model->errorMessage());
    EXPECT_EQ(model->ownedTasks().count(), 0u);
}

TEST_F(RunsModelScriptedTest, AFailedRunWithAMessageBecomesItsProjectsRunError)
{
    auto model = scriptedModel();
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    const QString label = QStringLiteral("Sample \u2022 My Mac");
    DebugStop stop = pauseStop();
    // 250 characters, with the change of letter at 150. The log line keeps the first 200, which is
    // 150 of the first letter and 50 of the second, while runStop keeps the whole text.
    stop.description = QString(150, QLatin1Char('a')) + QString(100, QLatin1Char('b'));
    run->report(AppRunState::failed, stop, QStringLiteral("The debugger went away"));
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
    EXPECT_EQ(model->errorMessage(), label + QStringLiteral(": The debugger went away"));
    EXPECT_EQ(model->runMessage(), QStringLiteral("The debugger went away"));
    EXPECT_EQ(model->runStop(), stop);
    EXPECT_TRUE(m_log.has(tavrin::LogLevel::warning, QStringLiteral("apply(_:)"),
                          QStringLiteral("Run ") + run->id().left(8) + QStringLiteral(" (") + label + QStringLiteral(") is now failed; stop: ")
                              + QString(150, QLatin1Char('a')) + QString(50, QLatin1Char('b')) + QLatin1Char('.')))
        << m_log.all().toStdString();

    // An update of a run without a row changes nothing.
    const QMap<QString, AppRunStatus> before = model->runStatuses();
    // The identifier has no row, so the running state must neither add one nor touch the failed
    // run that is active.
    model->apply(RunSessionUpdate{AppRunState::running, QStringLiteral("unregistered"), QUrl(), std::nullopt, std::nullopt});
    EXPECT_EQ(model->runStatuses(), before);
    EXPECT_EQ(model->activeState(), AppRunState::failed);
    run->end(AppRunState::failed, false);
    quit(*model);
}

TEST_F(RunsModelScriptedTest, QuittingGivesUpOnASessionThatNeverFinishesAtTheDeadline)
{
    OrvaneAppModel::Timing timing = shortTiming();
    // Short enough to wait out in a test; the same value appears as 1 s in the warning below.
    timing.quitRunDeadline = 1s;
    auto model = scriptedModel(timing);
    m_runs.queue(ScriptedRun::Script::ending(ScriptedRun::StopEnds::never));
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    model->stopRun(); // its wait is cut short at quit too

    quit(*model);
    // One request from stopRun and one from quitting. Neither ends the run, so its state stays
    // running and only the deadline lets quit return.
    EXPECT_EQ(run->stops, 2);
    EXPECT_EQ(run->state(), AppRunState::running);
    EXPECT_EQ(model->ownedTasks().count(), 0u);
    EXPECT_TRUE(m_log.find(tavrin::LogLevel::warning, QString(),
                           QStringLiteral("Run ") + run->id().left(8) + QStringLiteral(" did not finish within 1 s of quit.")))
        << m_log.all().toStdString();
    // Lets the waits the quit left behind end.
    run->end(AppRunState::exited, false);
    // A fixed number of rounds, so the leftover waits get their turn to resume but the test cannot
    // hang on them.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

TEST_F(RunsModelScriptedTest, AMirroringWindowSendsItsRunActionsToTheHost)
{
    auto model = scriptedModel();
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    // An error is put in place first because a local Build and Run would clear it. Finding it
    // unchanged shows that the press was only passed on.
    model->recordRunError(QStringLiteral("Earlier"), projectPath());
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    model->setRemoteLink(link);

    model->buildAndRun();
    model->pauseOrContinue();
    model->stopRun();
    std::vector<QString> sent;
    // The link keeps the actions in the order they were sent, so both the names and their order
    // are compared.
    for (const RemoteWorkspaceAction &action : link->actions) sent.push_back(action.wireName());
    EXPECT_EQ(sent, (std::vector{QStringLiteral("buildAndRun"), QStringLiteral("pauseOrContinue"), QStringLiteral("stopRun")}));
    EXPECT_FALSE(model->startingRun());
    EXPECT_FALSE(model->controlPending());
    EXPECT_EQ(model->errorMessage(), QStringLiteral("Earlier"));
    EXPECT_EQ(m_runs.calls(), 1);
    EXPECT_EQ(run->pauses, 0);
    EXPECT_EQ(run->stops, 0);

    // While the host's state is applied, the operations run here.
    link->performingHostAction([&] { model->stopRun(); });
    // Within performingHostAction the same call reaches the session here. Sending it on again
    // would only hand the host's own action back to it.
    EXPECT_EQ(run->stops, 1);
    quit(*model);
}

TEST_F(RunsModelScriptedTest, TheApplicationIsBroughtForwardOncePerRunWhenItHasAProcess)
{
    auto model = scriptedModel();
    const auto run = startScripted(*model);
    ASSERT_TRUE(run);
    run->report(AppRunState::running); // no process yet: a later running update tries again
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running; }));
    // The identifier arrives after the first running update, so that update had nothing to bring
    // forward. Of the two later running updates only the first may act.
    run->setProcessID(4321);
    run->report(AppRunState::paused, pauseStop());
    run->report(AppRunState::running);
    run->report(AppRunState::paused, pauseStop());
    run->report(AppRunState::running);
    run->report(AppRunState::stopping);
    // Waits for the last reported state and for the bring-forward call, since the call need not
    // have been made when the state arrives.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::stopping && !m_broughtForward->empty(); }));

    // A newer run of the same key is brought forward once more.
    run->end(AppRunState::exited, true);
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    const auto next = startScripted(*model);
    ASSERT_TRUE(next);
    // Exactly one entry after three running updates: one came without a process, one brought the
    // application forward, and one came after that was done.
    EXPECT_EQ(*m_broughtForward, std::vector<qint32>{4321});
    next->setProcessID(4322);
    next->report(AppRunState::running);
    ASSERT_TRUE(spinUntil([&] { return m_broughtForward->size() == 2; }));
    EXPECT_EQ(m_broughtForward->back(), 4322);
    quit(*model);
}
