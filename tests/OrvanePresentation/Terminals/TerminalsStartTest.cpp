// Starting, resuming and applying state reports, over scripted services.
#include "TerminalsFixture.h"

using namespace orvane;
using namespace terminalsmodel;

namespace {

// Takes saved tabs through their starts, with a scripted host answering for the terminals. A test
// queues tabs with addTab, restoreSaved writes them out and reads them back into the model under
// test, and startTab and finishStart take them past the starting state. The host records calls and
// launches, and a test can make it hold or fail a creation or send a report, so the states in
// between can be checked. The order matters: a tab queued after restoreSaved is unknown to the
// model until the next one.
class TerminalsStart : public TerminalsModelTest {
protected:
    // A saved tab of `app`, written to the file and restored.
    QUuid addTab(const TerminalProfile &profile, std::optional<TerminalConversation> conversation = std::nullopt,
                 std::optional<bool> restore = std::nullopt, std::optional<ClaudeLaunchSetup> setup = std::nullopt,
                 std::optional<QUuid> projectID = std::nullopt)
    {
        ProjectTerminal tab;
        tab.id = QUuid::createUuid();
        // A project ID of its own lets a test make a tab whose project is not among the entries it
        // later passes to resumeOnLaunch.
        tab.projectID = projectID.value_or(app.id);
        tab.title = profile.name;
        tab.profile = profile;
        tab.directory = QUrl::fromLocalFile(QStringLiteral("/work/App/"));
        tab.conversation = std::move(conversation);
        tab.restoreOnLaunch = restore;
        tab.claudeSetup = std::move(setup);
        // The tab is only queued here; the returned ID stays good after the restore because the
        // file carries it.
        pending.append(tab);
        return tab.id;
    }

    void restoreSaved(bool installViews = true)
    {
        // False leaves the tabs unread for now, since the file they come from is written by the
        // seed model below.
        makeModel(false, installViews);
        // A second model over the same folder writes the file, so the tabs pass through the real
        // saving and loading code instead of hand-written JSON.
        AppTerminals seed(QUrl::fromLocalFile(dataFolder()), false, host->services(host), {}, AppTerminals::State{pending, {}, {}, {}, {}, {}, {}});
        seed.restoreTabs(); // no file yet: keeps the seeded tabs and may write them
        seed.save();
        // The seed has to be finished before the model under test reads the file, or two models
        // would be working on it at once.
        testing_support::waitFor(seed.shutdown());
        // The seed shares the host, and its shutdown leaves calls there such as stopAll. Tests
        // that compare the first calls, or expect none, need an empty record.
        host->calls.clear();
        model->restoreTabs();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(model->allTabs().size(), pending.size());
    }

    void startTab(const QUuid &id, bool newConversation = false, const std::optional<CatalogEntry> &entry = std::nullopt)
    {
        // The tab is looked up again for each start, so a second start passes what the model holds
        // by then and not what addTab queued.
        model->start(tab(id), entry.value_or(app), newConversation);
    }

    // Waits for the end of starting, whatever comes next: a failed start ends the wait too, so the
    // caller still has to check the state.
    void finishStart(const QUuid &id)
    {
        ASSERT_TRUE(testing_support::spinUntil([&] { return model->state(id).kind() != TerminalTabState::Kind::starting; }));
    }

    // The default folder differs from the /work/App/ of addTab, which lets a test see whether a
    // launch used the folder of the conversation or that of the tab.
    TerminalConversation conversation(TerminalAgent agent, const QString &id = uuidText(), const QString &folder = QStringLiteral("/work/Conv/"))
    {
        return TerminalConversation(agent, id, QUrl::fromLocalFile(folder));
    }

    // Outlives a restore, so a test that restores several times must clear it first or the earlier
    // tabs are saved again.
    QList<ProjectTerminal> pending;
};

} // namespace

TEST_F(TerminalsStart, ObservesBeforeCreatingWithTheDefaultSizeInTheConversationsFolder)
{
    const TerminalConversation saved = conversation(TerminalAgent::codex);
    const QUuid id = addTab(codexProfile(), saved);
    restoreSaved();
    startTab(id);
    // Checked without waiting: the state and the resume notice are set by the time start returns,
    // before the creation is answered.
    EXPECT_EQ(model->state(id), TerminalTabState::starting());
    EXPECT_EQ(model->resumeNotices().value(id), TerminalAgent(TerminalAgent::codex).resumeNotice());
    finishStart(id);
    ASSERT_EQ(host->launches.size(), 1u);
    const TerminalLaunch &launch = host->launches[0];
    // Only the first two calls are compared. Observing has to come first, or a report sent right
    // after the creation could find no observer.
    EXPECT_EQ((std::vector<QString>(host->calls.begin(), host->calls.begin() + 2)), (std::vector<QString>{"observe", "create"}));
    // No size was recorded for this tab, so the launch falls back to 100 by 24.
    EXPECT_EQ(launch.columns, 100);
    EXPECT_EQ(launch.rows, 24);
    // The tab itself says /work/App/ and the conversation /work/Conv/; a resume goes by the
    // conversation.
    EXPECT_EQ(launch.directory, saved.directory);
    EXPECT_EQ(launch.conversation, saved);
    // The launch runs under the live ID, which belongs to one start and is not the ID of the tab.
    EXPECT_EQ(launch.id, model->liveID(id));
    EXPECT_EQ(model->state(id), TerminalTabState::running());
    // The tab was saved without a choice; starting an agent is what sets the mark.
    EXPECT_EQ(tab(id).restoreOnLaunch, true);
}

TEST_F(TerminalsStart, ReportsApplyOnlyToTheLiveTerminalAndKeepAStopInProgress)
{
    const QUuid id = addTab(claudeProfile(), conversation(TerminalAgent::claude));
    restoreSaved();
    // An unanswered creation keeps the tab in starting for as long as the test needs. The live ID
    // is already given out by then.
    host->holdCreates = true;
    startTab(id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->heldCreates.size() == 1; }));
    const QUuid live = *model->liveID(id);

    // A report of another terminal changes nothing.
    TerminalState other = ScriptedHost::running(QUuid::createUuid());
    // A failed phase would show at once if the report were taken for this tab, which a running one
    // might not.
    other.phase = TerminalState::Phase::failed;
    model->apply(other, id);
    EXPECT_EQ(model->state(id), TerminalTabState::starting());

    // A stop waits for the creation; a running report meanwhile keeps the tab stopping.
    auto stopping = testing_support::detail::awaitModelTask(model->stop(id));
    // The task is under way but cannot finish while the creation is held; the tab shows stopping
    // already.
    EXPECT_EQ(model->state(id), TerminalTabState::stopping());
    model->apply(ScriptedHost::running(live), id);
    EXPECT_EQ(model->state(id), TerminalTabState::stopping());
    // A conversation reported while stopping is kept without the restore mark.
    TerminalState reported = ScriptedHost::running(live);
    // A new conversation, different from the saved one, so that the check below can tell that the
    // report was stored.
    reported.conversation = conversation(TerminalAgent::claude);
    model->apply(reported, id);
    EXPECT_EQ(tab(id).conversation, reported.conversation);
    EXPECT_EQ(tab(id).restoreOnLaunch, false);

    // The creation succeeds although a stop was asked for meanwhile, so the new process has to be
    // stopped once it exists. That is why its live ID must appear in the stopped list.
    release(host->heldCreates[0].second, ScriptedHost::running(live));
    testing_support::waitFor(std::move(stopping));
    EXPECT_EQ(model->state(id), TerminalTabState::exited());
    EXPECT_FALSE(model->liveID(id));
    EXPECT_EQ(host->stopped, std::vector<QUuid>{live});
}

// Each case starts a tab, sends one final report and compares the state. The same exit code can
// mean different things: code 1 is a failed resume for a tab with a saved conversation, but a
// plain exit for a new one.
TEST_F(TerminalsStart, EndReportsGiveTheirStates)
{
    struct Case {
        const char *name;
        bool resume;
        TerminalState::Phase phase;
        std::optional<int> code;
        std::optional<QString> message;
        TerminalTabState expected;
    };
    // Shown instead of the bare exit code when a resumed agent ends with a nonzero code. Code 0 or
    // no code at all stays an ordinary exit.
    const QString couldNot = QStringLiteral(
        "The conversation could not be resumed. Check the terminal output, retry Resume, or start a new conversation.");
    const std::vector<Case> cases{
        {"resuming, exit 1", true, TerminalState::Phase::exited, 1, std::nullopt, TerminalTabState::failed(couldNot)},
        {"resuming, exit 0", true, TerminalState::Phase::exited, 0, std::nullopt, TerminalTabState::exited(0)},
        {"resuming, no code", true, TerminalState::Phase::exited, std::nullopt, std::nullopt, TerminalTabState::exited()},
        {"new, exit 1", false, TerminalState::Phase::exited, 1, std::nullopt, TerminalTabState::exited(1)},
        {"failed without message", false, TerminalState::Phase::failed, std::nullopt, std::nullopt,
         TerminalTabState::failed(QStringLiteral("The terminal ended unexpectedly."))},
        {"failed with message", false, TerminalState::Phase::failed, std::nullopt, QStringLiteral("Broken."),
         TerminalTabState::failed(QStringLiteral("Broken."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pending.clear();
        // The saved conversation alone makes the start a resume; startTab is called the same way
        // in both kinds of case.
        const QUuid id = addTab(codexProfile(), c.resume ? std::optional(conversation(TerminalAgent::codex)) : std::nullopt);
        restoreSaved();
        startTab(id);
        finishStart(id);
        // The report must carry the current live ID or the model ignores it. It is copied now
        // because the ID is gone from the model once the end is applied.
        TerminalState end = ScriptedHost::running(*model->liveID(id));
        end.phase = c.phase;
        end.exitCode = c.code;
        end.message = c.message;
        host->report(end);
        // The live ID disappearing is the sign that the report was applied; the state is read
        // after that.
        ASSERT_TRUE(testing_support::spinUntil([&] { return !model->liveID(id); }));
        EXPECT_EQ(model->state(id), c.expected);
        EXPECT_EQ(model->state(id).label(), c.expected.label());
        EXPECT_EQ(tab(id).restoreOnLaunch, false) << "an ended agent is not resumed at the next launch";
        EXPECT_EQ(ended, std::vector<QUuid>{id});
        // The observer is dropped under the live ID, while the end of the output one line up is
        // told under the ID of the tab.
        EXPECT_EQ(host->forgotten, std::vector<QUuid>{end.id});
        // The next case needs a clean start: the model is shut down and destroyed before its host
        // is replaced, and the recorded ends and the saved file are removed, since the checks
        // above compare whole lists.
        testing_support::waitFor(model->shutdown());
        model.reset();
        host = std::make_shared<ScriptedHost>();
        ended.clear();
        QFile::remove(filePath());
    }
}

TEST_F(TerminalsStart, AFailedCreationKeepsTheHostsTextAndForgetsTheObserver)
{
    const QUuid id = addTab(shellProfile());
    restoreSaved();
    // Set after the restore and before the start, so that the one creation of this test meets it.
    host->createFailure = QStringLiteral("Orvane already has 64 active terminals.");
    startTab(id);
    // Read before the wait, because a failed creation takes the live ID away from the tab.
    const QUuid first = *model->liveID(id);
    finishStart(id);
    EXPECT_EQ(model->state(id), TerminalTabState::failed(QStringLiteral("Orvane already has 64 active terminals.")));
    EXPECT_FALSE(model->liveID(id));
    EXPECT_EQ(host->forgotten, std::vector<QUuid>{first});
    // Observing comes before creating, so a failed creation leaves an observer behind unless it is
    // removed.
    EXPECT_TRUE(host->observers.empty());
    host->createFailure.reset();
    startTab(id);
    // A retry gets a fresh live ID, so a late report of the failed attempt would no longer match
    // the tab.
    EXPECT_NE(model->liveID(id), first);
    finishStart(id);
    EXPECT_EQ(model->state(id), TerminalTabState::running());
}

TEST_F(TerminalsStart, QuittingDuringCreationStopsTheCreatedProcessAndKeepsTheRestoreChoice)
{
    const QUuid id = addTab(codexProfile());
    restoreSaved();
    host->holdCreates = true;
    startTab(id);
    ASSERT_TRUE(testing_support::spinUntil([&] { return host->heldCreates.size() == 1; }));
    // Taken from the held request itself, which names the terminal the host was asked to create.
    const QUuid live = host->heldCreates[0].first;
    EXPECT_EQ(tab(id).restoreOnLaunch, true);
    auto quitting = testing_support::detail::awaitModelTask(model->shutdown());
    // The model counts as quitting at once, while the creation is still unanswered.
    ASSERT_TRUE(model->quitting());
    release(host->heldCreates[0].second, ScriptedHost::running(live));
    testing_support::waitFor(std::move(quitting));
    // At least once, not exactly once: the test leaves open whether the process is stopped more
    // than one time on the way out.
    EXPECT_GE(std::count(host->stopped.begin(), host->stopped.end(), live), 1);
    // Unlike a stop by the user, which clears the mark, a quit leaves it so that the agent resumes
    // at the next launch.
    EXPECT_EQ(tab(id).restoreOnLaunch, true);
    EXPECT_EQ(host->calls.back(), "stopAll");
}

TEST_F(TerminalsStart, RefusalsShowInTheTab)
{
    // No view to receive the output.
    const QUuid shell = addTab(shellProfile());
    const QUuid mismatched = addTab(claudeProfile(), conversation(TerminalAgent::codex));
    // Without installed views the model has no prepareOutput to ask for a sink.
    restoreSaved(false);
    startTab(shell);
    EXPECT_EQ(model->state(shell), TerminalTabState::failed(QStringLiteral("The terminal view is unavailable.")));
    // There is still no view here, yet the tab names the conversation, so the conversation is
    // checked before the view.
    startTab(mismatched);
    EXPECT_EQ(model->state(mismatched),
              TerminalTabState::failed(QStringLiteral("The saved conversation does not match this command. Start a new conversation.")));
    // Both refusals come before the host is even asked to observe.
    EXPECT_TRUE(host->calls.empty());
    // Another project's entry, or a live tab, starts nothing.
    model->prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink { return {}; };
    // The view is there now, so the entry is what stops this start: the tab belongs to `app`, not
    // to the project passed in.
    startTab(shell, false, project(QStringLiteral("/work/Other/Other.xcodeproj")));
    EXPECT_TRUE(host->calls.empty());
}

TEST_F(TerminalsStart, AConversationOpenInAnotherLiveTabIsRefused)
{
    const QString id = uuidText();
    const QString otherFolder = folder.path() + QStringLiteral("/other claude");
    QDir().mkpath(otherFolder);
    // The same ID is saved once in lower and once in upper case; the two must count as one
    // conversation.
    const QUuid first = addTab(codexProfile(), conversation(TerminalAgent::codex, id.toLower()));
    const QUuid second = addTab(codexProfile(), conversation(TerminalAgent::codex, id.toUpper()));
    const QUuid claudeA = addTab(claudeProfile(), conversation(TerminalAgent::claude, id), std::nullopt, ClaudeLaunchSetup{"A", std::nullopt});
    // Same agent and same ID as the tab before, with only the configuration folder different.
    const QUuid claudeB = addTab(claudeProfile(), conversation(TerminalAgent::claude, id), std::nullopt, ClaudeLaunchSetup{"B", otherFolder});
    restoreSaved();
    startTab(first);
    finishStart(first);
    // The second argument names the configuration the conversation is looked up in, here the one
    // without a folder of its own.
    EXPECT_TRUE(model->isConversationOpen(conversation(TerminalAgent::codex, id.toUpper()), QStringLiteral("default")));
    startTab(second);
    // The refusal is there when start returns, so no wait is needed.
    EXPECT_EQ(model->state(second), TerminalTabState::failed(QStringLiteral("This conversation is already open in another terminal.")));
    // Two Claude configuration folders hold two different conversations.
    startTab(claudeA);
    startTab(claudeB);
    finishStart(claudeA);
    finishStart(claudeB);
    EXPECT_EQ(model->state(claudeA), TerminalTabState::running());
    EXPECT_EQ(model->state(claudeB), TerminalTabState::running());
    // An ended tab holds its conversation but no longer counts as open.
    testing_support::waitFor(model->stop(first));
    EXPECT_FALSE(model->isConversationOpen(conversation(TerminalAgent::codex, id), QStringLiteral("default")));
}

TEST_F(TerminalsStart, RestoreOnLaunchFollowsLaunchesStopsAndQuit)
{
    const QUuid agent = addTab(codexProfile());
    const QUuid shell = addTab(shellProfile());
    const QUuid stoppedByUser = addTab(codexProfile());
    restoreSaved();
    // All three are started before the first wait, so their creations may overlap.
    for (const QUuid &id : {agent, shell, stoppedByUser}) startTab(id);
    for (const QUuid &id : {agent, shell, stoppedByUser}) finishStart(id);
    EXPECT_EQ(tab(agent).restoreOnLaunch, true);
    // A shell has no conversation to resume, so its start records false instead of leaving the
    // choice open.
    EXPECT_EQ(tab(shell).restoreOnLaunch, false);
    EXPECT_FALSE(model->resumeNotices().contains(shell));
    testing_support::waitFor(model->stop(stoppedByUser));
    EXPECT_EQ(tab(stoppedByUser).restoreOnLaunch, false);
    testing_support::waitFor(model->shutdown());
    EXPECT_EQ(tab(agent).restoreOnLaunch, true) << "kept at quit";
    // And so on disk.
    makeModel();
    // This model has read the file anew, so the marks here are the saved ones.
    EXPECT_EQ(tab(agent).restoreOnLaunch, true);
    EXPECT_EQ(tab(stoppedByUser).restoreOnLaunch, false);
}

TEST_F(TerminalsStart, ANewClaudeConversationTakesTheProjectsSetupAndAResumeItsOwn)
{
    const QString work = folder.path() + QStringLiteral("/work claude");
    QDir().mkpath(work);
    const ClaudeLaunchSetup own{QStringLiteral("Own"), QStringLiteral("/elsewhere")};
    // The two tabs are alike in agent, mark and setup; only the flag passed to startTab makes them
    // differ.
    const QUuid fresh = addTab(claudeProfile(), conversation(TerminalAgent::claude), true, own);
    const QUuid resumed = addTab(claudeProfile(), conversation(TerminalAgent::claude), true, own);
    restoreSaved();
    model->setClaudeSetup(ClaudeProjectSetup{true, QStringLiteral("Work"), work}, app.id);
    // True asks for a new conversation although one is saved.
    startTab(fresh, true);
    startTab(resumed);
    finishStart(fresh);
    finishStart(resumed);
    ASSERT_EQ(host->launches.size(), 2u);
    EXPECT_EQ(host->launches[0].claudeSetup, (ClaudeLaunchSetup{QStringLiteral("Work"), work}));
    EXPECT_FALSE(host->launches[0].conversation);
    // A resumed conversation lives in the configuration folder it was made in, so the setup of the
    // project must not replace it.
    EXPECT_EQ(host->launches[1].claudeSetup, own);
    EXPECT_FALSE(tab(fresh).conversation) << "a new conversation drops the saved one";
}

TEST_F(TerminalsStart, LaunchRestoreResumesMarkedTabsAndNamesWhyOthersCannot)
{
    const QString codexID = uuidText();
    // The one tab with its mark off; the pass must leave it without any state, not even a failed
    // one.
    const QUuid notMarked = addTab(codexProfile(), conversation(TerminalAgent::codex), false);
    const QUuid noConversation = addTab(codexProfile(), std::nullopt, true);
    const QUuid wrongAgent = addTab(claudeProfile(), conversation(TerminalAgent::codex), true);
    // Its project is a fresh ID that the entries passed to resumeOnLaunch do not contain.
    const QUuid gone = addTab(codexProfile(), conversation(TerminalAgent::codex, codexID), true, std::nullopt, QUuid::createUuid());
    // Holds the conversation of the tab before it, in other letter case. That tab cannot start,
    // but it has claimed the conversation, so this one is refused as well.
    const QUuid sameAsGone = addTab(codexProfile(), conversation(TerminalAgent::codex, codexID.toUpper()), true);
    const QUuid resumed = addTab(codexProfile(), conversation(TerminalAgent::codex), true);
    restoreSaved(false);

    // Without views nothing happens, and the restore stays to be done.
    model->resumeOnLaunch({app});
    EXPECT_FALSE(model->isRestored());
    EXPECT_TRUE(model->states().isEmpty());

    // An empty sink is enough to count as a view.
    model->prepareOutput = [](const QUuid &) -> AppTerminals::OutputSink { return {}; };
    model->resumeOnLaunch({app});
    EXPECT_TRUE(model->isRestored());
    EXPECT_FALSE(model->states().contains(notMarked));
    const QString noVerified = QStringLiteral("No verified conversation ID was saved. Start the CLI and select the conversation there.");
    EXPECT_EQ(model->state(noConversation), TerminalTabState::failed(noVerified));
    // A conversation of another agent is treated like a missing one, with the same text.
    EXPECT_EQ(model->state(wrongAgent), TerminalTabState::failed(noVerified));
    EXPECT_EQ(model->state(gone),
              TerminalTabState::failed(QStringLiteral("The project is unavailable. Restore the project before resuming this conversation.")));
    EXPECT_EQ(model->state(sameAsGone),
              TerminalTabState::failed(QStringLiteral("Another tab is restoring this conversation. Start a new conversation in this tab.")));
    EXPECT_EQ(model->state(resumed), TerminalTabState::starting());
    finishStart(resumed);
    // Of the five marked tabs a single one reaches the host.
    EXPECT_EQ(host->launches.size(), 1u);
    // Refused tabs keep what they had for the next launch.
    EXPECT_EQ(tab(noConversation).restoreOnLaunch, true);
    // A second pass does nothing.
    model->resumeOnLaunch({app});
    EXPECT_EQ(host->launches.size(), 1u);
}
