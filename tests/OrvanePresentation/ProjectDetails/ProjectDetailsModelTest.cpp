// The project details model on a scripted client: its small operations, reads, update checks, dependency
// updates and setting changes.
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvanePresentation/ProjectDetails/ProjectPaneValues.h"
#include "ProjectDetailsModelFixture.h"

#include <QtTest/QSignalSpy>

namespace project_details_model_testing {
namespace {

using project_details_testing::S;

// Members are destroyed in reverse order: the model first, then the script, and the log capture
// last, so the sink is in place for the model's whole life.
class ProjectDetailsModelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Shutdown waits for running work, so a call still held here would keep it from ending. A
        // test that has already shut the model down skips the second step.
        scripted.answerRest();
        if (!model->quitting()) testing_support::waitFor(model->shutdown());
    }

    // Returns a copy, so a state kept in a variable does not follow later changes of the model.
    ProjectDetailsState now() const { return model->state(app.id); }

    // A read answered with `read`, whose check is then answered with `answer` for every look-up.
    void readOnce(const ProjectDetailsSnapshot &read, const RemoteReleases &answer = RemoteReleases())
    {
        // Taken before the refresh, so it is the index of the load the refresh is about to start,
        // however many came before.
        const std::size_t index = scripted.loads.count();
        model->refresh(app, toolchain);
        scripted.loads.answer(index, read);
        // Look-ups arrive in batches, the next one only after the last is answered, so the
        // condition answers whatever has turned up each time it is tried.
        ASSERT_TRUE(spinUntil([&] {
            for (std::size_t i = 0; i < scripted.lookups.count(); ++i)
                if (!scripted.lookups.at(i).answered) scripted.lookups.answer(i, answer);
            return !now().refreshing;
        }));
    }

    ProjectLog log;
    ScriptedDetails scripted;
    // The model gets closures that share the held calls with the member above, so answers given
    // through that member reach it.
    std::unique_ptr<AppProjectDetails> model = std::make_unique<AppProjectDetails>(scripted.client(), noVariables);
    CatalogEntry app = projectAt(QStringLiteral("/work/App/App.xcodeproj"));
    Toolchain toolchain = Toolchain(QUrl::fromLocalFile(QStringLiteral("/work/Developer")));
};

// A filter is stored only if it is a known name, spelled exactly, and differs from the present
// one. Anything else, like dismissing a message that is not there, must not publish a state.
TEST_F(ProjectDetailsModelTest, SmallOperationsStoreOnlyAChange)
{
    QSignalSpy changes(model.get(), &AppProjectDetails::statesChanged);
    EXPECT_EQ(now(), ProjectDetailsState());
    EXPECT_EQ(now().filter, QStringLiteral("all"));
    struct Case {
        QString filter;
        int emitted;
    };
    // The second number is the running total of signals, not the count for that step. "Updates"
    // fails on its capital letter, "x" is unknown, the first "direct" brings the total to 1, and
    // repeating it leaves it there.
    const Case cases[] = {{QStringLiteral("Updates"), 0}, {QStringLiteral("x"), 0}, {QStringLiteral("direct"), 1}, {QStringLiteral("direct"), 1}};
    for (const Case &c : cases) {
        model->setFilter(c.filter, app.id);
        EXPECT_EQ(changes.count(), c.emitted) << c.filter.toStdString();
    }
    EXPECT_EQ(now().filter, QStringLiteral("direct"));
    model->dismissIssue(app.id);
    model->dismissNotice(app.id);
    EXPECT_EQ(changes.count(), 1) << "nothing to dismiss";
}

// A refresh does not wait for the one before it. Both loads run, and a result counts only if no
// newer read has started since.
TEST_F(ProjectDetailsModelTest, OnlyTheNewestOfTwoReadsLands)
{
    model->refresh(app, toolchain);
    model->refresh(app, toolchain);
    // Waiting for the second load proves that the first one, still unanswered, did not hold it
    // back.
    scripted.loads.await(1);
    ASSERT_EQ(scripted.loads.count(), 2u);
    EXPECT_TRUE(now().refreshing);

    // The first answers after it was superseded: dropped, and it leaves the second's flag alone.
    scripted.loads.answer(0, snapshot({}, {target(QStringLiteral("First"))}));
    // A dropped answer leaves no trace in the state to wait for. The task count falling from 2 to
    // 1 shows that the first read has run to its end, so the checks below do not pass merely
    // because they came too early.
    ASSERT_TRUE(spinUntil([&] { return model->ownedTasks().count() == 1; }));
    EXPECT_FALSE(now().snapshot.has_value());
    EXPECT_TRUE(now().refreshing);

    scripted.loads.answer(1, snapshot({}, {target(QStringLiteral("Second"))}));
    ASSERT_TRUE(spinUntil([&] { return !now().refreshing; }));
    ASSERT_TRUE(now().snapshot.has_value());
    EXPECT_EQ(now().snapshot->targets.first().name, QStringLiteral("Second"));
    // The versions come from the same read as the snapshot: the script answers iOS with 18.0 at
    // once.
    EXPECT_EQ(now().deploymentVersions, *scripted.versions);
}

// A failed read adds an issue but takes nothing away, and the next good read clears the issue.
TEST_F(ProjectDetailsModelTest, AFailingLoadKeepsTheSnapshotUntilTheNextReadSucceeds)
{
    readOnce(snapshot());
    const ProjectDetailsSnapshot before = *now().snapshot;

    model->refresh(app, toolchain);
    // Load 0 was used up by readOnce, so the failing one is 1.
    scripted.loads.fail(1, QStringLiteral("The project file is gone."));
    ASSERT_TRUE(spinUntil([&] { return !now().refreshing; }));
    EXPECT_EQ(now().snapshot, before);
    EXPECT_EQ(now().issue, QStringLiteral("The project file is gone."));
    // Comparing the whole list also proves that the failure was logged once and nothing else at
    // error level.
    EXPECT_EQ(log.messages(tavrin::LogLevel::error),
              QStringList{QStringLiteral("Project details for App failed: ")
                          + DiagnosticLogDetails::errorSummary(platform::HarnessError(QStringLiteral("The project file is gone.")))});

    readOnce(snapshot({}, {target(QStringLiteral("Again"))}));
    EXPECT_FALSE(now().issue.has_value());
    EXPECT_EQ(now().snapshot->targets.first().name, QStringLiteral("Again"));
}

TEST_F(ProjectDetailsModelTest, AnUndoneInterruptedUpdateIsNewsNotASuccess)
{
    // The user's update did not happen: the notice says what the load put right, without a success mark.
    ProjectDetailsSnapshot undone = snapshot();
    // The load reports the undo through the snapshot it returns, and the model turns that into a
    // notice of its own with the warning mark set.
    undone.notice = QStringLiteral("An interrupted update was undone.");
    readOnce(undone);
    EXPECT_EQ(now().notice, QStringLiteral("An interrupted update was undone."));
    EXPECT_TRUE(now().noticeWarns);
    EXPECT_FALSE(now().issue.has_value());
}

// The model compares a new snapshot with the one it holds and replaces it only when they differ,
// as a whole and not list by list.
TEST_F(ProjectDetailsModelTest, ARereadOfUnchangedFilesKeepsTheSnapshotItsViewsHold)
{
    // Equal reads arrive in lists of their own; the state keeps the ones already shown, so a view
    // compares them by their shared data. A changed read is taken as read.
    struct Case {
        const char *name;
        QString target;
        bool kept;
    };
    const Case cases[] = {{"unchanged", QStringLiteral("App"), true}, {"a target renamed", QStringLiteral("Renamed"), false}};
    readOnce(snapshot({dependency(QStringLiteral("Kit"))}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // This copy keeps the old lists alive, so their memory cannot be used again for a new list
        // that would then seem to be the old one.
        const ProjectDetailsSnapshot before = *now().snapshot;
        readOnce(snapshot({dependency(QStringLiteral("Kit"))}, {target(c.target)}));
        EXPECT_EQ(now().snapshot->targets.first().name, c.target);
        // A QList shares its data when copied, so equal addresses mean the very same list, while
        // comparing values would pass for any equal read. constData is used because it does not
        // detach a shared list.
        EXPECT_EQ(now().snapshot->targets.constData() == before.targets.constData(), c.kept);
        // In the second case the dependencies are equal in value but are still replaced, because
        // the renamed target made the whole snapshot new.
        EXPECT_EQ(now().snapshot->dependencies.constData() == before.dependencies.constData(), c.kept);
    }
}

// While an update is applied, a refresh is neither started nor put off for later, and the state
// stays as it was down to the last field.
TEST_F(ProjectDetailsModelTest, ARefreshDuringAnUpdateDoesNothing)
{
    readOnce(snapshot({dependency(QStringLiteral("Kit"))}), releasesOf({"1.1.0"}));
    model->update(app, toolchain, {QStringLiteral("spm:kit")}, {}, false);
    // The update has to be held at this point. Otherwise it could end before the refresh, which
    // would then be allowed.
    scripted.applies.await(0);
    ASSERT_TRUE(now().updating);
    const ProjectDetailsState during = now();
    QSignalSpy changes(model.get(), &AppProjectDetails::statesChanged);
    model->refresh(app, toolchain);
    // Gives queued work a chance to run, so a load started with delay would show up in the count
    // below. The one load there is belongs to readOnce.
    QCoreApplication::processEvents();
    EXPECT_EQ(scripted.loads.count(), 1u);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(now(), during);
}

// Shutdown takes effect in two steps: the model counts as quitting at once, and the task ends only
// when the running read does. A read that ends in between may clear its flag but may not store a
// result.
TEST_F(ProjectDetailsModelTest, QuittingDuringAHeldLoadWritesNothingAndWaitsForTheRead)
{
    model->refresh(app, toolchain);
    scripted.loads.await(0);
    bool done = false;
    // The lambda captures nothing and takes pointers as arguments. Arguments are copied into the
    // coroutine, but captures would stay in the temporary closure, which is gone after this
    // statement while the coroutine is still waiting.
    auto quit = [](AppProjectDetails *details, bool *finished) -> QCoro::Task<> {
        co_await testing_support::detail::awaitModelTask(details->shutdown());
        *finished = true;
    }(model.get(), &done);
    // The task starts at once but cannot finish while the load is held, so the test watches the
    // quitting flag and not the task.
    ASSERT_TRUE(spinUntil([&] { return model->quitting(); }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(done) << "the read still runs";

    scripted.loads.answer(0, snapshot());
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // No owned task may be left once shutdown has ended, because the model may be destroyed right
    // after.
    EXPECT_EQ(model->ownedTasks().count(), 0u);
    EXPECT_FALSE(now().snapshot.has_value());
    EXPECT_FALSE(now().issue.has_value());
    // The flag goes down although the result was thrown away, so no view is left showing a read
    // that has ended.
    EXPECT_FALSE(now().refreshing);
    // The task is done by now; waiting for it takes it over, so it is not dropped unfinished.
    testing_support::waitFor(std::move(quit));

    // Checked straight after the call: the count would already be 2 if a load had started, since
    // calls are recorded at once.
    model->refresh(app, toolchain);
    EXPECT_EQ(scripted.loads.count(), 1u) << "no read starts once quitting";
}

// Update checks.

TEST_F(ProjectDetailsModelTest, FiveLookupsRunAsABatchOfFourAndOneOfOne)
{
    QList<ProjectDependency> five;
    for (const char *name : {"A", "B", "C", "D", "E"}) five.push_back(dependency(QString::fromLatin1(name)));
    model->refresh(app, toolchain);
    scripted.loads.answer(0, snapshot(five));
    // Index 3 is the fourth look-up, so the first batch is complete here.
    scripted.lookups.await(3);
    // Set up only now, so the signals of the read itself are not counted and the single one
    // expected below is that of the batch.
    QSignalSpy changes(model.get(), &AppProjectDetails::statesChanged);
    QCoreApplication::processEvents();
    EXPECT_EQ(scripted.lookups.count(), 4u) << "the fifth waits for the whole first batch";
    // All five are marked as being checked from the start, including the one whose look-up has not
    // begun.
    EXPECT_EQ(now().checking.size(), 5);

    for (std::size_t i = 0; i < 4; ++i) scripted.lookups.answer(i, releasesOf({"1.2.0"}));
    // The fifth look-up starts only after the first batch has been stored, so its arrival is the
    // moment to look at the batch's result.
    scripted.lookups.await(4);
    EXPECT_EQ(changes.count(), 1) << "one publication for the batch";
    EXPECT_EQ(now().offers.size(), 4);
    EXPECT_EQ(now().checking, QSet<QString>{QStringLiteral("spm:e")});
    // The rule allows versions from 1.0.0 up to but not including 2.0.0, so 1.2.0 is offered as an
    // update. E is answered with 2.0.0, which lies outside and is therefore offered as a new major
    // below.
    EXPECT_EQ(now().offers.value(QStringLiteral("spm:a")).update, V("1.2.0"));
    // The time of the check is set only when the last batch is in, so a check half done is not
    // taken for a finished one.
    EXPECT_FALSE(now().checked.has_value());

    scripted.lookups.answer(4, releasesOf({"2.0.0"}));
    ASSERT_TRUE(spinUntil([&] { return !now().refreshing; }));
    EXPECT_EQ(now().offers.size(), 5);
    EXPECT_EQ(now().offers.value(QStringLiteral("spm:e")).major, V("2.0.0"));
    EXPECT_TRUE(now().checking.isEmpty());
    EXPECT_TRUE(now().checked.has_value());
    // The peak over the whole check: the fifth call began after the first four were settled, so it
    // never made five.
    EXPECT_EQ(scripted.lookups.mostAtOnce(), 4u);
    const QStringList info = log.messages(tavrin::LogLevel::info);
    ASSERT_EQ(info.size(), 1);
    // Only the beginning and the end of the line are compared; what follows "in" is left open,
    // since the test cannot fix it.
    EXPECT_TRUE(info.first().startsWith(QStringLiteral("Checked 5 dependencies for App in "))) << info.first().toStdString();
    EXPECT_TRUE(info.first().endsWith(QStringLiteral(": 4 updates (A \u2192 1.2.0, B \u2192 1.2.0, C \u2192 1.2.0, D \u2192 1.2.0); "
                                                     "1 new majors (E \u2192 2.0.0); 0 held; 0 failed.")))
        << info.first().toStdString();
}

// A dependency is checked only if there is something to ask and somewhere to ask it. A pinned
// revision and a local package are left out, and so is a Swift package without a location; a pod
// needs no location.
TEST_F(ProjectDetailsModelTest, OnlyCheckableDependenciesAreLookedUp)
{
    const ProjectDependency pinned = dependency(QStringLiteral("Pinned"), PackageRule::revision(QStringLiteral("abc")));
    const ProjectDependency local = dependency(QStringLiteral("Local"), PackageRule::local(QStringLiteral("../Local")));
    const ProjectDependency pod = dependency(QStringLiteral("Pod"), PackageRule::upToNextMajor(V("1.0.0")), std::nullopt, DependencyManager::cocoaPods);
    const ProjectDependency nowhere = dependency(QStringLiteral("Nowhere"), PackageRule::upToNextMajor(V("1.0.0")), std::nullopt);
    struct Case {
        ProjectDependency dependency;
        bool checked;
    };
    const Case cases[] = {{pinned, false}, {local, false}, {pod, true}, {nowhere, false}};
    QList<ProjectDependency> all;
    for (const Case &c : cases) {
        // The predicate is tested by itself first, so a failure here points at the rule and one
        // further down at the model's use of it.
        EXPECT_EQ(c.dependency.isCheckable(), c.checked) << c.dependency.name.toStdString();
        all.push_back(c.dependency);
    }
    model->refresh(app, toolchain);
    scripted.loads.answer(0, snapshot(all));
    ASSERT_TRUE(spinUntil([&] { return scripted.lookups.count() == 1; }));
    EXPECT_EQ(scripted.lookups.at(0).argument.name, QStringLiteral("Pod"));
    // Dependencies that are not checkable are not marked as being checked either, or their marks
    // would stay for good.
    EXPECT_EQ(now().checking, QSet<QString>{pod.id});
    // The failure belongs to this one dependency. The read goes on, ends normally, and sets no
    // general issue on account of it.
    scripted.lookups.fail(0, QStringLiteral("The trunk is down."));
    ASSERT_TRUE(spinUntil([&] { return !now().refreshing; }));
    EXPECT_EQ(scripted.lookups.count(), 1u);
    DependencyOffer failed;
    failed.failure = QStringLiteral("The trunk is down.");
    // Compares the whole map: one entry for the pod with no version in it, and none for the three
    // that were skipped.
    EXPECT_EQ(now().offers, (QMap<QString, DependencyOffer>{{pod.id, failed}})) << "a thrown look-up leaves only its failure";
}

// A new read replaces one that is already looking up versions. The old look-ups are cancelled, and
// answers that come in regardless are thrown away.
TEST_F(ProjectDetailsModelTest, ASecondRefreshDropsTheRunningBatch)
{
    model->refresh(app, toolchain);
    scripted.loads.answer(0, snapshot({dependency(QStringLiteral("A")), dependency(QStringLiteral("B"))}));
    scripted.lookups.await(1);
    model->refresh(app, toolchain);
    // The new load is held from here to the end, so everything seen below was left by the old
    // read.
    scripted.loads.await(1);
    EXPECT_TRUE(scripted.lookups.at(0).cancellation->isCancelled()) << "its core work is told to stop";

    // A cancelled call stays held until it is answered, which lets the test play a look-up that
    // finishes in spite of being told to stop.
    scripted.lookups.answer(0, releasesOf({"1.5.0"}));
    scripted.lookups.answer(1, releasesOf({"1.5.0"}));
    // One task left means that the old read has ended with both its answers and only the new one
    // is running.
    ASSERT_TRUE(spinUntil([&] { return model->ownedTasks().count() == 1; }));
    EXPECT_TRUE(now().offers.isEmpty());
    EXPECT_FALSE(now().checked.has_value());
    // The flag now belongs to the second read, and the end of the first must not take it down.
    EXPECT_TRUE(now().refreshing);
    EXPECT_TRUE(log.messages(tavrin::LogLevel::info).isEmpty()) << "no summary for the dropped check";
}

// A project with nothing to look up counts as checked. Without the time of the check, a view could
// not tell it from one that was never checked.
TEST_F(ProjectDetailsModelTest, NothingCheckableStillCompletesTheCheck)
{
    readOnce(snapshot({dependency(QStringLiteral("Local"), PackageRule::local(QStringLiteral("../Local")))}));
    EXPECT_EQ(scripted.lookups.count(), 0u);
    EXPECT_TRUE(now().checked.has_value());
    const QStringList info = log.messages(tavrin::LogLevel::info);
    ASSERT_EQ(info.size(), 1);
    // With no updates and no new majors, the counts stand alone, without the names in brackets
    // that a longer list has.
    EXPECT_TRUE(info.first().endsWith(QStringLiteral(": 0 updates; 0 new majors; 0 held; 0 failed."))) << info.first().toStdString();
}

// Dependency updates.

TEST_F(ProjectDetailsModelTest, AnAppliedUpdateShowsItsNoticeAndReadsAgain)
{
    readOnce(snapshot({dependency(QStringLiteral("Kit"))}), releasesOf({"1.3.0"}));
    model->setFilter(QStringLiteral("updates"), app.id);
    model->update(app, toolchain, {QStringLiteral("spm:kit")}, {}, false);
    // A copy, because the reference returned by await points into the list of calls.
    PackageUpdatePlan plan = scripted.applies.await(0).argument;
    ASSERT_EQ(plan.requests.size(), 1);
    // The target version comes from the offer of the earlier check; the caller passed only the id.
    EXPECT_EQ(plan.requests.first().to, QStringLiteral("1.3.0"));
    // The last line is taken because the summary of the first check stands before it.
    EXPECT_EQ(log.messages(tavrin::LogLevel::info).last(),
              QStringLiteral("Project update requested for App: Update; 1 selected: Kit 1.0.0 \u2192 1.3.0."));

    ProjectDependency moved = dependency(QStringLiteral("Kit"));
    // The notice is made by comparing this text before and after the update, so 1.0.0 and 1.3.0
    // are what it prints.
    moved.currentVersion = QStringLiteral("1.3.0");
    PackageUpdateResult result;
    result.snapshot = snapshot({moved});
    // Of these two files, the notice expected below names only Package.resolved.
    result.edited = {QStringLiteral("App.xcodeproj"), QStringLiteral("Package.resolved")};
    scripted.applies.answer(0, result);
    // The second load is left unanswered on purpose: the snapshot seen below then comes from the
    // update's result and not from the new read.
    scripted.loads.await(1);
    EXPECT_FALSE(now().updating);
    EXPECT_EQ(now().notice, QStringLiteral("Updated Kit 1.0.0 \u2192 1.3.0. Changed Package.resolved to match."));
    EXPECT_FALSE(now().noticeWarns);
    EXPECT_EQ(now().snapshot, result.snapshot);
    // The update moved a version, so the earlier check no longer stands and its time is taken back
    // until the new read has checked again.
    EXPECT_FALSE(now().checked.has_value());
    EXPECT_EQ(now().filter, QStringLiteral("updates"));
}

// What the pane's dependency list says under the Updates filter: its lines, or its empty text.
QString updatesListSays(ProjectDetailsState state)
{
    // Changes the function's own copy, so the filter in the model stays as the test set it.
    state.filter = QStringLiteral("updates");
    QStringList names;
    // Goes through the functions the pane itself uses, so the test sees what a user would. Lines
    // that are not rows are left out.
    for (const DependencyLine &line : dependencyLines(state))
        if (line.kind == DependencyLine::Kind::row) names.push_back(line.dependency.name);
    return names.isEmpty() ? emptyDependenciesText(state) : names.join(QStringLiteral(", "));
}

// A failed update leaves the dependencies as they were known: the files are reloaded, a dependency the
// update left as it was keeps its offer or its failed look-up, and one it changed (or a new one) is
// checked again at once. Nothing is said to be current that nobody checked.
TEST_F(ProjectDetailsModelTest, AFailedUpdateKeepsWhatWasChecked)
{
    const ProjectDependency kit = dependency(QStringLiteral("Kit")), pod = dependency(QStringLiteral("Pod"));
    ProjectDependency movedKit = kit;
    movedKit.currentVersion = QStringLiteral("1.2.0");
    // Both forms of the version are set, because the list shows the text while offers are worked
    // out from the parsed one.
    movedKit.current = V("1.2.0");
    const ProjectDependency added = dependency(QStringLiteral("Added"));
    struct Case {
        const char *what;
        std::optional<QList<ProjectDependency>> onDisk; // none: the reload fails too
        QStringList checkedAgain;                      // the names looked up again, in order
        QString updatesSay;                            // once all is known again
    };
    // The update fails in each case; they differ in what the reload finds afterwards. Kit has
    // moved and Added is new in the third case, so those two are looked up again in the order of
    // the list, while Pod keeps its failed look-up.
    const QList<Case> cases{
        {"the files put back as they were", QList<ProjectDependency>{kit, pod}, {}, S("Kit")},
        {"the reload fails: all stays", std::nullopt, {}, S("Kit")},
        {"one dependency moved and one added: those two are checked again", QList<ProjectDependency>{movedKit, pod, added},
         {S("Kit"), S("Added")}, S("Kit, Added")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The old model has to end before it is replaced, and for that its held calls must be
        // answered first.
        scripted.answerRest();
        if (!model->quitting()) testing_support::waitFor(model->shutdown());
        // A new script starts its indexes at 0 in each case. The model is made after it, since the
        // old one's closures still point to the former calls.
        scripted = ScriptedDetails();
        model = std::make_unique<AppProjectDetails>(scripted.client(), noVariables);
        model->refresh(app, toolchain);
        scripted.loads.answer(0, snapshot({kit, pod}));
        // Look-ups start in the order of the dependencies, so 0 is Kit and 1 is Pod.
        scripted.lookups.answer(0, releasesOf({"1.3.0"}));
        scripted.lookups.fail(1, QStringLiteral("The trunk is down."));
        ASSERT_TRUE(spinUntil([&] { return !now().refreshing; }));
        const QMap<QString, DependencyOffer> checked = now().offers;
        ASSERT_EQ(checked.size(), 2);
        ASSERT_TRUE(checked.value(pod.id).failure.has_value());
        // Pod's failed look-up does not make it an update, so only Kit is listed.
        ASSERT_EQ(updatesListSays(now()), S("Kit"));
        const std::optional<QDateTime> checkedAt = now().checked;

        model->update(app, toolchain, {kit.id}, {}, false);
        scripted.applies.fail(0, QStringLiteral("The resolver failed."));
        // The failed update starts this reload by itself. The model counts as updating until the
        // reload is over, which is why the wait below is for that flag.
        if (c.onDisk) scripted.loads.answer(1, snapshot(*c.onDisk));
        else scripted.loads.fail(1, QStringLiteral("The project file is gone."));
        ASSERT_TRUE(spinUntil([&] { return !now().updating; }));
        // In the second case the reload fails as well, and the update's own sentence is still the
        // one shown.
        EXPECT_EQ(now().issue, QStringLiteral("The resolver failed."));
        EXPECT_EQ(now().snapshot, snapshot(c.onDisk.value_or(QList<ProjectDependency>{kit, pod})));
        EXPECT_EQ(now().offers.value(pod.id), checked.value(pod.id)) << "the failed look-up's mark stays";
        // Checked before any new look-up is answered: at this point the list may show Kit or say
        // that it is checking, but not that all is current.
        EXPECT_NE(updatesListSays(now()), S("No updates are available for the current version rules."));

        QCoreApplication::processEvents();
        EXPECT_EQ(scripted.loads.count(), 2u) << "the project files are read once, not again with a check";
        // The first two look-ups belong to the opening read. With two names to check again the
        // total is 4, and with none it stays at 2.
        ASSERT_TRUE(spinUntil([&] { return scripted.lookups.count() == 2u + std::size_t(c.checkedAgain.size()); }));
        QStringList lookedUp;
        for (std::size_t i = 2; i < scripted.lookups.count(); ++i) lookedUp.push_back(scripted.lookups.at(i).argument.name);
        EXPECT_EQ(lookedUp, c.checkedAgain);
        if (c.checkedAgain.isEmpty()) {
            // Nothing moved, so the offers and the time of the check still hold and are left
            // exactly as they were.
            EXPECT_EQ(now().offers, checked) << "every offer stays";
            EXPECT_EQ(now().checked, checkedAt);
        } else {
            QSet<QString> checking;
            for (std::size_t i = 2; i < scripted.lookups.count(); ++i) checking.insert(scripted.lookups.at(i).argument.id);
            EXPECT_EQ(now().checking, checking);
            // Kit's old offer was made for 1.0.0 and is gone, so no row is left and the empty text
            // has to say that a check is running.
            EXPECT_EQ(updatesListSays(now()), S("Checking for updates\u2026"));
            for (std::size_t i = 2; i < scripted.lookups.count(); ++i) scripted.lookups.answer(i, releasesOf({"1.3.0"}));
            // This check runs without a project read, so its end shows in the set of marks and not
            // in the refreshing flag.
            ASSERT_TRUE(spinUntil([&] { return now().checking.isEmpty(); }));
            // Kit stands at 1.2.0 now, and 1.3.0 is still within its rule, so it is offered again.
            EXPECT_EQ(now().offers.value(kit.id).update, V("1.3.0")) << "checked from where it is now";
            EXPECT_TRUE(now().checked.has_value());
        }
        // The new check must not clear the issue, or the user would lose the reason the update
        // failed.
        EXPECT_EQ(now().issue, QStringLiteral("The resolver failed.")) << "the failure stays said";
        EXPECT_EQ(updatesListSays(now()), c.updatesSay);
    }
}

// An id that is not in the snapshot selects nothing. The model then leaves before it logs,
// publishes or calls the client.
TEST_F(ProjectDetailsModelTest, AnUpdateOfNothingSelectedDoesNothing)
{
    readOnce(snapshot({dependency(QStringLiteral("Kit"))}), releasesOf({"1.3.0"}));
    QSignalSpy changes(model.get(), &AppProjectDetails::statesChanged);
    const std::size_t lines = log.count();
    model->update(app, toolchain, {QStringLiteral("spm:other")}, {}, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(log.count(), lines);
    EXPECT_EQ(scripted.applies.count(), 0u);
}

// The notice is made by a static function from the snapshot before, the result and the requests,
// so no model or client is needed.
TEST(ProjectDetailsNotices, UpdateNoticesSayWhatMovedAndWhatStayed)
{
    const auto row = [](const QString &name, const char *version) {
        ProjectDependency d = dependency(name);
        d.currentVersion = QString::fromLatin1(version);
        return d;
    };
    // Without a wanted version, the request names only which dependency to update. The held cases
    // below give both a wanted version and an entry in the limits.
    const auto request = [](const QString &name, std::optional<QString> to = std::nullopt) {
        PackageUpdatePlan::Request r;
        r.id = QStringLiteral("spm:") + name.toLower();
        r.name = name;
        r.to = std::move(to);
        return r;
    };
    struct Case {
        const char *name;
        QList<ProjectDependency> before, after;
        QList<PackageUpdatePlan::Request> requests;
        QMap<QString, QStringList> limits;
        QStringList edited;
        QString notice;
        bool warns;
    };
    // Six changes and five held dependencies are each more than the notice spells out, so they
    // show where it begins to shorten.
    QList<ProjectDependency> sixBefore, sixAfter, fiveHeld;
    QList<PackageUpdatePlan::Request> sixRequests, fiveRequests;
    QMap<QString, QStringList> fiveLimits;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("P%1").arg(i);
        sixBefore.push_back(row(name, "1.0.0"));
        sixAfter.push_back(row(name, "1.1.0"));
        sixRequests.push_back(request(name));
        if (i < 5) {
            fiveHeld.push_back(row(name, "1.0.0"));
            fiveRequests.push_back(request(name, QStringLiteral("2.0.0")));
            fiveLimits.insert(QStringLiteral("spm:p%1").arg(i), {QStringLiteral("Base requires 1.0.0..<2.0.0")});
        }
    }
    const QString a = QStringLiteral("A"), b = QStringLiteral("B"), kit = QStringLiteral("Kit");
    // Up to four changes are named, and a longer list ends in an ellipsis after P3. For held
    // dependencies three sentences are written and the rest are counted: of five, "2 more stayed
    // where they were". A held dependency makes the notice a warning; a resolver that kept the
    // versions without being asked for a certain one does not.
    const Case cases[] = {
        {"one change", {row(kit, "1.2.0")}, {row(kit, "1.3.0")}, {request(kit)}, {}, {}, QStringLiteral("Updated Kit 1.2.0 \u2192 1.3.0."), false},
        {"two changes",
         {row(a, "1.0.0"), row(b, "2.0.0")},
         {row(a, "1.1.0"), row(b, "2.1.0")},
         {request(a), request(b)},
         {},
         {},
         QStringLiteral("Updated 2 dependencies. A 1.0.0 \u2192 1.1.0, B 2.0.0 \u2192 2.1.0."),
         false},
        {"six changes", sixBefore, sixAfter, sixRequests, {}, {},
         QStringLiteral("Updated 6 dependencies. P0 1.0.0 \u2192 1.1.0, P1 1.0.0 \u2192 1.1.0, P2 1.0.0 \u2192 1.1.0, P3 1.0.0 \u2192 1.1.0\u2026"),
         false},
        {"edited files",
         {row(kit, "1.2.0")},
         {row(kit, "1.3.0")},
         {request(kit)},
         {},
         {QStringLiteral("App.xcodeproj"), QStringLiteral("Package.resolved")},
         QStringLiteral("Updated Kit 1.2.0 \u2192 1.3.0. Changed Package.resolved to match."),
         false},
        {"held",
         {row(kit, "1.2.0")},
         {row(kit, "1.2.0")},
         {request(kit, QStringLiteral("1.3.0"))},
         {{QStringLiteral("spm:kit"), {QStringLiteral("Base requires 1.0.0..<1.3.0")}}},
         {},
         QStringLiteral("Kit stayed at 1.2.0 instead of 1.3.0: Base requires 1.0.0..<1.3.0."),
         true},
        {"held without limits",
         {row(kit, "1.2.0")},
         {row(kit, "1.2.0")},
         {request(kit, QStringLiteral("1.3.0"))},
         {{QStringLiteral("spm:kit"), {}}},
         {},
         QStringLiteral("Kit stayed at 1.2.0 instead of 1.3.0. No project, local package, or package checkout declares a requirement that excludes it."),
         true},
        {"five held", fiveHeld, fiveHeld, fiveRequests, fiveLimits, {},
         QStringLiteral("P0 stayed at 1.0.0 instead of 2.0.0: Base requires 1.0.0..<2.0.0. P1 stayed at 1.0.0 instead of 2.0.0: Base requires "
                        "1.0.0..<2.0.0. P2 stayed at 1.0.0 instead of 2.0.0: Base requires 1.0.0..<2.0.0. 2 more stayed where they were."),
         true},
        {"nothing changed", {row(kit, "1.2.0")}, {row(kit, "1.2.0")}, {request(kit)}, {}, {QStringLiteral("Package.resolved")},
         QStringLiteral("The resolver kept the current versions."), false},
    };
    for (const Case &c : cases) {
        PackageUpdateResult result;
        result.snapshot = snapshot(c.after);
        result.limits = c.limits;
        result.edited = c.edited;
        // Gives two values together, the text and whether it is a warning, so that a view marks a
        // held update differently from a success.
        const auto [notice, warns] = AppProjectDetails::updateNotice(snapshot(c.before), result, c.requests);
        EXPECT_EQ(notice, c.notice) << c.name;
        EXPECT_EQ(warns, c.warns) << c.name;
    }
}

// Build-setting changes.

TEST_F(ProjectDetailsModelTest, SettingChangesAreVerifiedInTheReadProject)
{
    const QMap<QString, QString> values{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.1")},
                                        {QStringLiteral("CURRENT_PROJECT_VERSION"), QStringLiteral("45")}};
    const QList<TargetDetails> before = {target(QStringLiteral("App")), target(QStringLiteral("Widget"))};
    // The build number is always the wanted 45, so a target made with "1.0" fails on its version
    // alone.
    const auto changed = [](const QString &name, const char *version) {
        TargetDetails t = target(name, QString::fromLatin1(version));
        t.buildNumber = QStringLiteral("45");
        return t;
    };
    struct Case {
        const char *name;
        QList<TargetDetails> after;
        std::optional<QString> issue;
        std::optional<QString> notice;
    };
    const Case cases[] = {
        {"verified", {changed(QStringLiteral("App"), "2.1"), changed(QStringLiteral("Widget"), "2.1")}, std::nullopt,
         QStringLiteral("Set version 2.1 and build 45 for App and Widget.")},
        {"one unverified", {changed(QStringLiteral("App"), "1.0"), changed(QStringLiteral("Widget"), "2.1")},
         QStringLiteral("The project file changed, but App still resolves a different value. A conditional setting can take precedence."), std::nullopt},
        {"two unverified", {changed(QStringLiteral("App"), "1.0"), changed(QStringLiteral("Widget"), "1.0")},
         QStringLiteral("The project file changed, but App and Widget still resolve a different value. A conditional setting can take precedence."),
         std::nullopt},
    };
    for (const Case &c : cases) {
        // Puts the old snapshot back before each case and uses one load, which makes the three
        // loads counted at the end.
        readOnce(snapshot({}, before));
        const std::size_t index = scripted.settings.count();
        model->setBuildSettings(app, toolchain, values, {QStringLiteral("T-App"), QStringLiteral("T-Widget")}, false);
        // Two settings in two targets with one configuration each make four changes.
        EXPECT_EQ(scripted.settings.await(index).argument.changes.size(), 4) << c.name;
        scripted.settings.answer(index, snapshot({}, c.after));
        ASSERT_TRUE(spinUntil([&] { return !now().updating; })) << c.name;
        EXPECT_EQ(now().issue, c.issue) << c.name;
        // The first case leaves a notice behind, so the empty value expected in the others shows
        // that a new change clears it.
        EXPECT_EQ(now().notice, c.notice) << c.name;
        // The snapshot is taken over even if a value was not verified, because it is what the
        // files now hold.
        EXPECT_EQ(now().snapshot->targets, c.after) << c.name;
    }
    // The settings stand in key order because a QMap is sorted, so the build number comes before
    // the version here, unlike in the notice.
    EXPECT_EQ(log.messages(tavrin::LogLevel::info).last(),
              QStringLiteral("Project settings change requested for App: CURRENT_PROJECT_VERSION = 45, MARKETING_VERSION = 2.1 for App and Widget; "
                             "4 configuration values in 1 project files."));
    QCoreApplication::processEvents();
    // The answer to the change already carries a full snapshot, so no new read is needed when none
    // was interrupted.
    EXPECT_EQ(scripted.loads.count(), 3u) << "without a running read, none starts after";
}

// A read that is under way would bring results from before the change, so it is ended first and
// made good by a new one afterwards.
TEST_F(ProjectDetailsModelTest, ASettingChangeEndsARunningReadAndReadsAfter)
{
    model->refresh(app, toolchain);
    scripted.loads.answer(0, snapshot({dependency(QStringLiteral("Kit"))}));
    // The load is done and the look-up is held, so the read is stopped in the middle of its check.
    scripted.lookups.await(0);
    model->setBuildSettings(app, toolchain, {{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}}, {QStringLiteral("T-App")}, false);
    // Checked without returning to the event loop, so the read is ended within the call itself,
    // before the change is written.
    EXPECT_TRUE(scripted.lookups.at(0).cancellation->isCancelled()) << "the read's look-ups are told to stop";
    EXPECT_FALSE(now().refreshing);
    EXPECT_TRUE(now().checking.isEmpty());
    // Arrives after its read was ended, with an update that would have been offered otherwise.
    scripted.lookups.answer(0, releasesOf({"1.1.0"}));
    scripted.settings.answer(0, snapshot({dependency(QStringLiteral("Kit"))}, {target(QStringLiteral("App"), QStringLiteral("2.0"))}));
    // The new load is held, so the notice and the offers below are those from before the new read
    // has brought anything.
    scripted.loads.await(1);
    EXPECT_EQ(now().notice, QStringLiteral("Set version 2.0 for App."));
    EXPECT_TRUE(now().offers.isEmpty()) << "the ended read's late offer is dropped";
}

// A plan can come out empty in two ways, and both leave no trace: no target has the given id, or
// the target exists but the value, here one with a space in it, is refused.
TEST_F(ProjectDetailsModelTest, AnEmptySettingPlanDoesNothing)
{
    readOnce(snapshot());
    QSignalSpy changes(model.get(), &AppProjectDetails::statesChanged);
    // Counted instead of expecting zero, because the first read has already logged its summary.
    const std::size_t lines = log.count();
    model->setBuildSettings(app, toolchain, {{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}}, {QStringLiteral("T-Nobody")}, false);
    model->setBuildSettings(app, toolchain, {{QStringLiteral("MARKETING_VERSION"), QStringLiteral("bad value")}}, {QStringLiteral("T-App")}, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(log.count(), lines);
    EXPECT_EQ(scripted.settings.count(), 0u);
}

// Only a value that is present and different counts as unverified. Silent has none and is passed
// over, Other has 9.9 where 2.0 was asked for, and Right matches.
TEST(ProjectDetailsVerification, ATargetWithoutAValueIsNotUnverified)
{
    TargetDetails silent = target(QStringLiteral("Silent"));
    silent.marketingVersion.reset();
    TargetDetails other = target(QStringLiteral("Other"), QStringLiteral("9.9"));
    const ProjectDetailsSnapshot read = snapshot({}, {silent, other, target(QStringLiteral("Right"), QStringLiteral("2.0"))});
    // Only the version is asked for, so the build number of 1 that these targets carry plays no
    // part.
    const QMap<QString, QString> values{{QStringLiteral("MARKETING_VERSION"), QStringLiteral("2.0")}};
    const QSet<QString> chosen{QStringLiteral("T-Silent"), QStringLiteral("T-Other"), QStringLiteral("T-Right")};
    // Targets are chosen by id but returned by name, since the result goes into a sentence for the
    // user.
    EXPECT_EQ(AppProjectDetails::verifyBuildSettings(read, values, chosen), QStringList{QStringLiteral("Other")});
}

// This model reads no project. A refresh still runs to its end and leaves an issue with the
// reason, so a window that asks is not kept waiting.
TEST(ProjectDetailsRemoteWindow, AMirroringWindowReadsNothingHere)
{
    const std::unique_ptr<AppProjectDetails> model = AppProjectDetails::remoteWindowModel();
    const CatalogEntry app = projectAt(QStringLiteral("/work/App/App.xcodeproj"));
    model->refresh(app, Toolchain());
    ASSERT_TRUE(spinUntil([&] { return !model->state(app.id).refreshing; }));
    EXPECT_EQ(model->state(app.id).issue, QStringLiteral("Remote control does not read project details on this computer."));
    // The fixture is not used here, so the test has to shut its model down itself before
    // destroying it.
    testing_support::waitFor(model->shutdown());
}

} // namespace
} // namespace project_details_model_testing
