// The run summary: its derived texts as tables, and the card on a real model with a real run of the
// stand-in's Sample.
#include "RunInspectionFixture.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/RunPanes/ArtifactFeedback.h"
#include "Orvane/RunPanes/RunArtifactActions.h"
#include "Orvane/RunPanes/RunSummary.h"
#include "Orvane/Window/ElidedLabel.h"
#include "ProcessTreeSupport.h"

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>

#include <cmath>
#include <limits>

namespace run_summary_test {

using namespace window_fixture;

// Checks the run summary in two ways. The text tests fill a RunSummaryFacts by hand, from
// recordedRun, activeFacts and stopAt, and compare what the static functions of RunSummary derive
// from it, without a window or a model. The card tests show a RunSummary on the fixture's model
// and navigation, drive real runs through its buttons and read its labels back. There the model
// changes state while events are processed, so a test waits for the state first, lets pending
// events land and then looks at the card.
ConsoleSessionSummary recordedRun(const QString &id, std::optional<QString> status = std::nullopt)
{
    ConsoleSessionSummary run;
    run.id = id;
    run.status = std::move(status);
    run.targetName = QStringLiteral("Sample");
    run.deviceName = QStringLiteral("My Mac");
    // Start and finish lie 75 seconds apart, which the tests expect back as "1m 15s".
    run.createdAt = QStringLiteral("2025-03-01T10:00:00Z");
    run.finishedAt = QStringLiteral("2025-03-01T10:01:15Z");
    run.lastMessage = QStringLiteral("Recorded message");
    return run;
}

// Facts for an active run whose own record is at hand. Its identifier is the same in
// activeSessionID and in the record. Tests that need another situation change single fields of the
// result.
RunSummaryFacts activeFacts(AppRunState state, std::optional<DebugStop> stop = std::nullopt)
{
    RunSummaryFacts facts;
    facts.activeSessionID = QStringLiteral("run-1");
    facts.activeState = state;
    facts.activeLabel = QStringLiteral("Sample \u2022 My Mac");
    facts.runStop = std::move(stop);
    facts.activeSession = recordedRun(QStringLiteral("run-1"));
    facts.activeSession->status.reset();
    // recordedRun describes a finished run; without its finish the record fits a run that is still
    // going on.
    facts.activeSession->finishedAt.reset();
    return facts;
}

// The two kinds of stop differ in reason, description and the fault flag, so that a paused run can
// be checked both as a plain pause and as a fault.
DebugStop stopAt(bool fault)
{
    DebugStop stop;
    stop.reason = fault ? QStringLiteral("exception") : QStringLiteral("pause");
    stop.description = fault ? QStringLiteral("EXC_BAD_ACCESS") : QStringLiteral("Paused");
    stop.isFault = fault;
    return stop;
}

// A card in its own window, on the fixture's model and navigation.
class RunSummaryCardTest : public run_inspection_fixture::RunInspectionTest {
protected:
    // The short interval of 20 milliseconds lets a test see the elapsed time redrawn several times
    // without a long wait.
    RunSummary &showCard()
    {
        auto *card = new RunSummary(*model, navigation, nullptr, RunSummaryTiming{std::chrono::milliseconds(20)});
        page = orvane::testing::showOnPage(card, QSize(900, 320));
        return *card;
    }

    // Stops the active run when it is live and waits until no process of the test is left.
    void endRuns()
    {
        // The identifier is tested before it is dereferenced, as there may be no active run. A run
        // that has already ended is not stopped again; then only the check for leftover processes
        // remains.
        if (model->activeSessionID() && model->isRunLive(*model->activeSessionID())) {
            model->stopRun();
            // Either final state will do, because this is cleaning up and not a check of how a
            // stopped run is recorded.
            ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited || model->activeState() == AppRunState::failed; }));
        }
        EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
    }

    void TearDown() override
    {
        // The card was built on the fixture's model and navigation, so its page goes before the
        // base class tears down.
        page.reset();
        run_inspection_fixture::RunInspectionTest::TearDown();
    }

    std::unique_ptr<QWidget> page;
};

} // namespace run_summary_test

using namespace run_summary_test;

// The table covers rounding down, the change from seconds to minutes at 60, negative input, which
// counts as zero, and values with no answer. Minutes go on past an hour: 3661 seconds are 61 whole
// minutes and 1 second, and a full day is "1440m 0s".
TEST(RunSummaryText, ElapsedTimeIsTruncatedToWholeSecondsAndMinutesAreNotFoldedIntoHours)
{
    // The first whole number above the range of a signed 64-bit integer. 9.2e18 still fits and
    // gives 153333333333333333 minutes with 20 seconds left over; from here on, and for infinities
    // and NaN, no text is expected.
    const double huge = 9223372036854775808.0; // 2^63
    const std::vector<std::pair<double, std::optional<QString>>> cases{
        {0, QStringLiteral("0s")},
        {0.999, QStringLiteral("0s")},
        {59.9, QStringLiteral("59s")},
        {60, QStringLiteral("1m 0s")},
        {75 * 60 + 3, QStringLiteral("75m 3s")},
        {3661, QStringLiteral("61m 1s")},
        {86400, QStringLiteral("1440m 0s")},
        {-0.5, QStringLiteral("0s")},
        {-125, QStringLiteral("0s")},
        {9.2e18, QStringLiteral("153333333333333333m 20s")},
        {huge, std::nullopt},
        {-huge * 2, std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {-std::numeric_limits<double>::infinity(), std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const auto &[seconds, expected] : cases) EXPECT_EQ(RunSummary::elapsedText(seconds), expected) << seconds;
}

// Each entry gives the facts and what the card should derive from them. An empty symbol or badge
// is itself an expectation, for the progress mark and for a live run, so neither may be left empty
// by oversight.
TEST(RunSummaryText, TitleSymbolTintAndBadgeFollowTheActiveRun)
{
    struct Case {
        RunSummaryFacts facts;
        QString title;
        QString symbol; // empty: the progress mark
        RunSummary::Tint tint;
        QString badge; // empty: no badge while live
        OvStatusBadge::Kind kind;
    };
    using K = OvStatusBadge::Kind;
    using T = RunSummary::Tint;
    RunSummaryFacts preparing = activeFacts(AppRunState::idle);
    // The active run is still idle while its start is under way: the title and badge speak of
    // preparing, and the progress mark replaces the symbol that a plain idle run has.
    preparing.startingRun = true;
    RunSummaryFacts lastFailed;
    // The second run has no status. The expected "Failed" shows that the first entry of the list
    // is the one described.
    lastFailed.recentRuns = {recordedRun(QStringLiteral("old"), QStringLiteral("failed")), recordedRun(QStringLiteral("older"))};
    RunSummaryFacts lastPassed;
    lastPassed.recentRuns = {recordedRun(QStringLiteral("old"), QStringLiteral("passed"))};
    RunSummaryFacts startingWithoutRun = lastPassed;
    // A start is under way but no run is active yet: the badge says "Preparing" and progress
    // shows, while the title still describes the last run.
    startingWithoutRun.startingRun = true;
    RunSummaryFacts exited = activeFacts(AppRunState::exited);
    exited.activeSession->status = QStringLiteral("failed"); // the recorded status of the active run
    RunSummaryFacts justEnded = activeFacts(AppRunState::exited);
    justEnded.activeSession->status = QStringLiteral("running"); // the record has not caught up yet
    // A last run with no active one, where the metadata refines the status: "exited" becomes
    // "Stopped", "Exited (0)" or "Exited (3)" with three different symbols.
    const auto last = [](const char *status, const char *metadata) {
        RunSummaryFacts facts;
        facts.recentRuns = {recordedRun(QStringLiteral("old"), QString::fromLatin1(status))};
        facts.recentRuns.first().metadataJSON = QString::fromLatin1(metadata);
        return facts;
    };
    const RunSummaryFacts lastStopped = last("exited", R"({"outcome":"stopped","exitCode":9})");
    const RunSummaryFacts lastExitedZero = last("exited", R"({"outcome":"exited","exitCode":0})");
    const RunSummaryFacts lastExitedThree = last("exited", R"({"outcome":"exited","exitCode":3})");
    const RunSummaryFacts lastRecordedRunning = last("running", "{}");
    // The same recorded failure is toned differently by where it comes from. As the last run it
    // has the fault tint and badge; as the record of an active run that has exited it keeps the
    // failure title and symbol but stays secondary and neutral. For a run that just ended, the
    // active state wins over the record, so the badge is "Exited" and not "Recorded running".
    const std::vector<Case> cases{
        {activeFacts(AppRunState::idle), "Run created", "circle.dotted", T::secondary, "Idle", K::neutral},
        {preparing, "Preparing the run", "", T::secondary, "Preparing", K::neutral},
        {activeFacts(AppRunState::building), "Building your app", "", T::accent, "", K::neutral},
        {activeFacts(AppRunState::installing), "Installing on device", "", T::accent, "", K::neutral},
        {activeFacts(AppRunState::attaching), "Connecting debugger", "", T::accent, "", K::neutral},
        {activeFacts(AppRunState::running), "App is running", "play.fill", T::accent, "", K::neutral},
        {activeFacts(AppRunState::paused, stopAt(false)), "Run paused", "pause.fill", T::accent, "", K::neutral},
        {activeFacts(AppRunState::paused, stopAt(true)), "Stopped at a fault", "exclamationmark.circle", T::fault, "", K::fault},
        {activeFacts(AppRunState::stopping), "Stopping the run", "", T::accent, "", K::neutral},
        {activeFacts(AppRunState::failed), "The run needs attention", "exclamationmark.circle", T::fault, "Failed", K::fault},
        {exited, "The last run failed", "exclamationmark.circle", T::secondary, "Failed", K::neutral},
        {activeFacts(AppRunState::exited), "Last run", "minus.circle", T::secondary, "Exited", K::neutral},
        {justEnded, "Last run", "minus.circle", T::secondary, "Exited", K::neutral},
        {lastStopped, "Last run", "stop.fill", T::secondary, "Stopped", K::neutral},
        {lastExitedZero, "Last run", "checkmark", T::secondary, "Exited (0)", K::neutral},
        {lastExitedThree, "Last run", "minus.circle", T::secondary, "Exited (3)", K::neutral},
        {lastRecordedRunning, "Last run", "circle.dotted", T::secondary, "Recorded running", K::neutral},
        {lastFailed, "The last run failed", "exclamationmark.circle", T::fault, "Failed", K::fault},
        {lastPassed, "Last run", "checkmark", T::secondary, "Complete", K::neutral},
        {startingWithoutRun, "Last run", "", T::secondary, "Preparing", K::neutral},
        {RunSummaryFacts{}, "Last run", "circle", T::secondary, "Saved", K::neutral},
    };
    for (const Case &c : cases) {
        // Several entries share the title "Last run", so the state is added to make a failed check
        // easier to place.
        const std::string at = c.title.toStdString() + " / " + toString(c.facts.activeState).toStdString();
        EXPECT_EQ(RunSummary::title(c.facts), c.title) << at;
        // The progress mark and a symbol exclude each other, so the symbol is looked at only when
        // no progress is expected.
        EXPECT_EQ(RunSummary::showsProgress(c.facts), c.symbol.isEmpty()) << at;
        if (!c.symbol.isEmpty()) {
            EXPECT_EQ(RunSummary::statusSymbol(c.facts), c.symbol) << at;
        }
        EXPECT_EQ(RunSummary::tint(c.facts), c.tint) << at;
        // Live means the same as having no badge text in this table. An idle run that is being
        // prepared has a badge and so must not count as live.
        EXPECT_EQ(RunSummary::isLive(c.facts), c.badge.isEmpty()) << at;
        if (!c.badge.isEmpty()) {
            EXPECT_EQ(RunSummary::badgeText(c.facts), c.badge) << at;
        }
        // The kind is checked for live runs too, though they expect no badge text: a pause at a
        // fault must already give the fault kind.
        EXPECT_EQ(RunSummary::badgeKind(c.facts), c.kind) << at;
    }
}

// Follows one set of facts through small changes, so that each check shows which field the text
// falls back to next. The order matters, since later checks build on the fields removed before
// them.
TEST(RunSummaryText, TheDisplayedRunGivesSubtitleMessageActionsAndElapsedTime)
{
    // No active run: the first recent run, its target (or bundle) and device.
    RunSummaryFacts last;
    last.recentRuns = {recordedRun(QStringLiteral("old"), QStringLiteral("failed"))};
    EXPECT_EQ(RunSummary::subtitle(last), QStringLiteral("Sample  \u00B7  My Mac"));
    EXPECT_EQ(RunSummary::message(last), QStringLiteral("Recorded message"));
    EXPECT_EQ(RunSummary::actionRunID(last), QStringLiteral("old"));
    EXPECT_EQ(RunSummary::recordedElapsed(last), QStringLiteral("1m 15s"));
    // A start time is on record, but with no active run there is nothing to count from it.
    EXPECT_FALSE(RunSummary::liveStart(last));
    EXPECT_EQ(RunSummary::inspectTitle(last), QStringLiteral("Inspect Failure"));
    // The subtitle loses its parts one by one: the bundle identifier replaces a missing target, a
    // missing device takes the separator with it, and with nothing left the subtitle is empty.
    last.recentRuns.first().targetName.reset();
    last.recentRuns.first().bundleIdentifier = QStringLiteral("com.example.sample");
    EXPECT_EQ(RunSummary::subtitle(last), QStringLiteral("com.example.sample  \u00B7  My Mac"));
    last.recentRuns.first().deviceName.reset();
    EXPECT_EQ(RunSummary::subtitle(last), QStringLiteral("com.example.sample"));
    last.recentRuns.first().bundleIdentifier.reset();
    EXPECT_EQ(RunSummary::subtitle(last), QString());

    // An active run whose record is neither the active nor the selected session: no displayed run, the
    // label as subtitle, actions for the active run, no elapsed time, only the run's own message.
    RunSummaryFacts unknown = activeFacts(AppRunState::running);
    unknown.activeSession.reset();
    // This record belongs to another run. Its message, start and times must not be shown as those
    // of the active run, which is why the following checks expect none of them.
    unknown.selectedSession = recordedRun(QStringLiteral("other"));
    EXPECT_FALSE(RunSummary::displayedRun(unknown));
    EXPECT_EQ(RunSummary::subtitle(unknown), QStringLiteral("Sample \u2022 My Mac"));
    EXPECT_EQ(RunSummary::actionRunID(unknown), QStringLiteral("run-1"));
    EXPECT_FALSE(RunSummary::liveStart(unknown));
    EXPECT_FALSE(RunSummary::recordedElapsed(unknown));
    EXPECT_FALSE(RunSummary::message(unknown));
    unknown.runMessage = QStringLiteral("Run message");
    EXPECT_EQ(RunSummary::message(unknown), QStringLiteral("Run message"));
    // The selected session stands in when it is the active run.
    unknown.selectedSession = recordedRun(QStringLiteral("run-1"));
    ASSERT_TRUE(RunSummary::displayedRun(unknown));
    // The record used here has a finish time as well, and a live start is still expected, because
    // the active state is running. The trailing Z of the recorded start makes it a UTC time.
    EXPECT_EQ(RunSummary::liveStart(unknown), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));

    // A present but empty message hides the line without falling back to the recorded one.
    RunSummaryFacts empty = activeFacts(AppRunState::running);
    empty.activeSession->lastMessage = QStringLiteral("Recorded message");
    // The optional holds an empty string here, which is not the same as holding nothing: only the
    // reset further down brings the recorded message back.
    empty.runMessage = QString();
    EXPECT_FALSE(RunSummary::message(empty));
    empty.runMessage.reset();
    EXPECT_EQ(RunSummary::message(empty), QStringLiteral("Recorded message"));

    // An unreadable start: no live timeline.
    RunSummaryFacts unreadable = activeFacts(AppRunState::running);
    unreadable.activeSession->createdAt = QStringLiteral("yesterday");
    EXPECT_FALSE(RunSummary::liveStart(unreadable));
    EXPECT_TRUE(RunSummary::liveStart(activeFacts(AppRunState::running)));
    // The same readable start gives no live timeline once the run has exited, so the state decides
    // as well as the date.
    EXPECT_FALSE(RunSummary::liveStart(activeFacts(AppRunState::exited)));
}

// Checks the fixed words of the buttons, when the run selector shows, and how its entries are
// named.
TEST(RunSummaryText, ControlsSelectorAndInspectTexts)
{
    // Ending a run is called "Cancel" while it is built, installed or attached, and "Stop" from
    // running onwards. The other button reads "Continue" in the paused state alone; a run that is
    // stopping keeps "Pause".
    const std::vector<std::tuple<AppRunState, QString, QString, QString>> controls{
        {AppRunState::building, "Pause", "pause.fill", "Cancel"},   {AppRunState::installing, "Pause", "pause.fill", "Cancel"},
        {AppRunState::attaching, "Pause", "pause.fill", "Cancel"},  {AppRunState::running, "Pause", "pause.fill", "Stop"},
        {AppRunState::paused, "Continue", "play.fill", "Stop"},     {AppRunState::stopping, "Pause", "pause.fill", "Stop"},
    };
    for (const auto &[state, pause, symbol, stop] : controls) {
        EXPECT_EQ(RunSummary::pauseTitle(state), pause);
        EXPECT_EQ(RunSummary::pauseSymbol(state), symbol);
        EXPECT_EQ(RunSummary::stopTitle(state), stop);
    }

    AppRunStatus one;
    one.id = QStringLiteral("a");
    one.containerID = QStringLiteral("/p");
    one.projectName = QStringLiteral("Sample");
    one.label = QStringLiteral("Sample \u2022 My Mac");
    one.state = AppRunState::paused;
    // The copy shares project and label with the first run and differs in identifier and state, so
    // the item titles below can differ only in their last word.
    AppRunStatus two = one;
    two.id = QStringLiteral("b");
    two.state = AppRunState::failed;
    // The selector is hidden when there is nothing to choose: no run, or a single run that is the
    // active one already. One run with another or no active identifier shows it, since choosing
    // that run would change something.
    const std::vector<std::tuple<QList<AppRunStatus>, std::optional<QString>, bool>> selector{
        {{}, std::nullopt, false},
        {{one}, QStringLiteral("a"), false},
        {{one}, QStringLiteral("b"), true},
        {{one}, std::nullopt, true},
        {{one, two}, QStringLiteral("a"), true},
    };
    for (const auto &[rows, active, shown] : selector) EXPECT_EQ(RunSummary::runSelectorShown(rows, active), shown) << rows.size();
    EXPECT_EQ(RunSummary::runSelectorTitle(1), QStringLiteral("Runs (1)"));
    EXPECT_EQ(RunSummary::runSelectorTitle(12), QStringLiteral("Runs (12)"));
    // Project name, run label and state are joined by middle dots. The label brings its own bullet
    // and the target's name, hence "Sample" twice.
    EXPECT_EQ(RunSummary::runItemTitle(one), QStringLiteral("Sample \u00B7 Sample \u2022 My Mac \u00B7 Paused"));
    EXPECT_EQ(RunSummary::runItemTitle(two), QStringLiteral("Sample \u00B7 Sample \u2022 My Mac \u00B7 Failed"));

    // A stop and a failure have an inspect title of their own; a run that simply goes on has none.
    EXPECT_EQ(RunSummary::inspectTitle(activeFacts(AppRunState::paused, stopAt(false))), QStringLiteral("Inspect Stop"));
    EXPECT_FALSE(RunSummary::inspectTitle(activeFacts(AppRunState::running)));
}

// Follows one looping run from before its start through pause and continue to its end. The card is
// checked at each stage, because the timer, the buttons and the badge must change together with
// the state of the run.
TEST_F(RunSummaryCardTest, ALiveRunCountsItsTimeOnlyWhileLiveAndShowsNoSelectorForItsOnlyRun)
{
    openModel({loopingSample(QStringLiteral("one"))});
    RunSummary &card = showCard();
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));

    // Before: no run, nothing to count.
    EXPECT_FALSE(card.elapsedTimer()->isActive());
    EXPECT_FALSE(card.runSelector()->isVisible());
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Last run"));
    // Without a run there is no log or other artifact to act on, so the row of actions stays
    // hidden.
    EXPECT_FALSE(card.actionsRow()->isVisible());
    EXPECT_EQ(card.elapsedTimer()->interval(), 20);

    // During: the timeline runs and redraws; the project's only run is the active one.
    model->buildAndRun();
    // The wait also ends when the run finishes early, so that a failed build is reported at once
    // with the run's message by the next check instead of as a bare timeout.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running || isFinished(model->activeState()); }));
    ASSERT_EQ(model->activeState(), AppRunState::running) << model->runMessage().value_or(QString()).toStdString();
    ASSERT_TRUE(spinUntil([&] { return card.elapsedTimer()->isActive(); }));
    // Two timeouts show that the timer repeats; one could also come from a timer that fires once.
    QSignalSpy ticks(card.elapsedTimer(), &QTimer::timeout);
    ASSERT_TRUE(spinUntil([&] { return ticks.size() >= 2; }));
    EXPECT_TRUE(card.elapsedLabel()->isVisible());
    // The run's age depends on how fast the machine is, so the form of the text is checked and not
    // its value.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^(\\d+s|\\d+m \\d+s)$")).match(card.elapsedLabel()->text()).hasMatch())
        << card.elapsedLabel()->text().toStdString();
    EXPECT_EQ(card.elapsedLabel()->toolTip(), QStringLiteral("Elapsed since this run was created"));
    // The time sits on the line of the buttons it belongs with, not above it.
    const auto middle = [&card](QWidget *widget) { return widget->mapTo(&card, QRectF(widget->rect()).center()).y(); };
    EXPECT_NEAR(middle(card.elapsedLabel()), middle(card.pauseButton()), 1.0);
    EXPECT_NEAR(middle(card.elapsedLabel()), middle(card.stopButton()), 1.0);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("App is running"));
    EXPECT_EQ(card.subtitleLabel()->fullText(), model->activeLabel());
    EXPECT_EQ(card.shownStatusSymbol(), QStringLiteral("play.fill"));
    EXPECT_FALSE(card.badge()->isVisible());
    ASSERT_EQ(model->projectRunStatuses().size(), 1);
    EXPECT_EQ(model->projectRunStatuses().first().id, model->activeSessionID());
    EXPECT_FALSE(card.runSelector()->isVisible());
    EXPECT_TRUE(card.pauseButton()->isVisible());
    EXPECT_EQ(card.pauseButton()->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(card.stopButton()->isVisible());
    EXPECT_EQ(card.stopButton()->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(card.actionsRow()->isVisible());
    EXPECT_EQ(card.artifactActions()->sessionID(), *model->activeSessionID());
    EXPECT_EQ(card.artifactActions()->copyButton()->objectName(), QStringLiteral("copy-log-path"));
    EXPECT_EQ(card.logPathLine()->shown(), ArtifactFeedback::Shown::logPath);

    // Pausing the running app selects it and opens the debugger; the paused run still counts its time.
    // Paused once it ticks in its loop, not while it is still starting.
    ASSERT_TRUE(spinUntil([&] { return ticking(); }));
    // Moves the drawer away from the debugger, so that the next check can tell that the click
    // brought it there.
    navigation.showGit();
    QTest::mouseClick(card.pauseButton(), Qt::LeftButton, {}, card.pauseButton()->rect().center());
    // Looked at directly after the click, with no wait for the pause: selecting the run and
    // opening the debugger belong to the click itself and do not depend on the answer to the
    // request.
    EXPECT_EQ(navigation.section(), WorkbenchSelection::debugger());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(model->selectedSessionID(), model->activeSessionID());
    EXPECT_TRUE(card.pauseButton()->isVisible()); // disabled while the request is on its way
    // The state alone is not enough, because the button is disabled while a request is pending and
    // is expected to be enabled below.
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::paused && !model->controlPending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Run paused"));
    EXPECT_EQ(card.shownStatusSymbol(), QStringLiteral("pause.fill"));
    EXPECT_EQ(card.pauseButton()->text(), QStringLiteral("Continue"));
    EXPECT_TRUE(card.pauseButton()->isEnabled());
    EXPECT_TRUE(card.inspectButton()->isVisible());
    EXPECT_EQ(card.inspectButton()->text(), QStringLiteral("Inspect Stop"));
    EXPECT_TRUE(card.elapsedTimer()->isActive());
    // Continuing neither selects nor navigates.
    navigation.showGit();
    // The same button now continues the run. Git was opened just before, so a wrong jump to the
    // debugger would show in the section.
    QTest::mouseClick(card.pauseButton(), Qt::LeftButton, {}, card.pauseButton()->rect().center());
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::running && !model->controlPending(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation.section(), WorkbenchSelection::git());
    EXPECT_FALSE(card.inspectButton()->isVisible());

    // After: the stop button ends the run and the timeline with it; the recorded time stays.
    const QString run = *model->activeSessionID();
    QTest::mouseClick(card.stopButton(), Qt::LeftButton, {}, card.stopButton()->rect().center());
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::exited; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(card.elapsedTimer()->isActive());
    EXPECT_FALSE(card.pauseButton()->isVisible());
    EXPECT_FALSE(card.stopButton()->isVisible());
    EXPECT_TRUE(card.badge()->isVisible());
    // The recorded time, once the session has its finish, sits on the badge's line.
    ASSERT_TRUE(spinUntil([&] { return card.elapsedLabel()->isVisible(); }));
    EXPECT_NEAR(middle(card.elapsedLabel()), middle(card.badge()), 1.0);
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Last run"));
    // The finished run stays registered as the active one: still no selector.
    EXPECT_EQ(model->projectRunStatuses().size(), 1);
    // The run is still registered for the project but is no longer live; the two lists have to
    // differ here.
    EXPECT_TRUE(model->selectedProjectLiveRuns().isEmpty());
    EXPECT_FALSE(card.runSelector()->isVisible());
    EXPECT_EQ(card.artifactActions()->sessionID(), run);
    // The run has ended by now, so this just checks that no process is left.
    endRuns();
}

// Lets a build fail while the user looks elsewhere, then follows the way back: the attention
// button first, View Console after it, and last a change of project and back.
TEST_F(RunSummaryCardTest, AFailedRunAsksForAttentionAndItsButtonsOpenTheConsole)
{
    const QString first = sampleCopy(QStringLiteral("one"));
    // The second project never runs. It is there to be selected later, when its list of runs must
    // be empty.
    const QString second = sampleCopy(QStringLiteral("two"), QStringLiteral("Other"));
    openModel({first, second});
    RunSummary &card = showCard();
    // Set before the start, so that the build step itself fails with exit status 65 and the app is
    // never launched.
    m_developer.setScenario({{"xcodebuild build", {{"exitStatus", 65}, {"stderr", "error: the build broke\n"}}}});
    ASSERT_TRUE(spinUntil([&] { return model->canBuildAndRun(); }));
    navigation.showGit(); // elsewhere, so the failure waits for the user
    model->buildAndRun();
    ASSERT_TRUE(spinUntil([&] { return model->activeState() == AppRunState::failed; }));
    // The test's card stands in a page of its own, so the test makes this call itself. The
    // attention mark checked below depends on it and on the drawer being on Git at this moment.
    navigation.followRun(*model); // as the window does on every change of the run
    QCoreApplication::processEvents();
    const QString run = *model->activeSessionID();
    EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("The run needs attention"));
    EXPECT_EQ(card.shownStatusSymbol(), QStringLiteral("exclamationmark.circle"));
    EXPECT_TRUE(card.badge()->isVisible());
    EXPECT_EQ(card.badge()->kind(), OvStatusBadge::Kind::fault);
    EXPECT_FALSE(card.pauseButton()->isVisible());
    EXPECT_FALSE(card.stopButton()->isVisible());
    // Asserted before it is dereferenced below; a failed run without a message would otherwise
    // read an empty optional.
    ASSERT_TRUE(model->runMessage());
    EXPECT_TRUE(card.messageLabel()->isVisible());
    EXPECT_EQ(card.messageLabel()->text(), *model->runMessage());
    // Plain text keeps angle brackets in a build message from being taken for markup.
    EXPECT_EQ(card.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(card.messageLabel()->palette().color(QPalette::WindowText), OvTheme::current().fault());

    // The attention button shows while navigation marks the run; it opens the console and clears the mark.
    ASSERT_EQ(navigation.pendingAttentionID(), run);
    EXPECT_TRUE(card.attentionButton()->isVisible());
    QTest::mouseClick(card.attentionButton(), Qt::LeftButton, {}, card.attentionButton()->rect().center());
    // The mark and the button go together: a button left visible would point at a failure the user
    // has already opened.
    EXPECT_FALSE(navigation.pendingAttentionID());
    EXPECT_FALSE(card.attentionButton()->isVisible());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_TRUE(navigation.diagnosticsOpen());
    EXPECT_EQ(model->selectedSessionID(), run);

    // View Console from elsewhere comes back to the same run's console.
    navigation.showGit();
    QTest::mouseClick(card.viewConsoleButton(), Qt::LeftButton, {}, card.viewConsoleButton()->rect().center());
    EXPECT_EQ(navigation.section(), WorkbenchSelection::console());
    EXPECT_EQ(model->selectedSessionID(), run);

    // Another project has no run of its own yet: the failed one is not in its list.
    select(entry(second).id);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->projectRunStatuses().isEmpty());
    EXPECT_FALSE(card.runSelector()->isVisible());
    // Going back shows that the failed run was only out of the list and is still registered for
    // its own project, with its state unchanged.
    select(entry(first).id);
    QCoreApplication::processEvents();
    ASSERT_EQ(model->projectRunStatuses().size(), 1);
    EXPECT_EQ(model->projectRunStatuses().first().state, AppRunState::failed);
    endRuns();
}
