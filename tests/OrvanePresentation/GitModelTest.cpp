// The Git model on a scripted service (whose calls a test answers in any order) and on the real one.
#include "OrvanePresentation/Git/AppGit.h"

#include "../OrvaneHarnessCore/Git/GitRepositoryFixture.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QPromise>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {
// GoogleTest finds this overload through argument-dependent lookup, so it stands in orvane and not
// in the anonymous namespace below. A failed comparison of two states prints just the issue and
// the output: states that differ in another field, such as the draft, look the same in the
// message.
inline void PrintTo(const GitProjectState &state, std::ostream *out)
{
    *out << "GitProjectState{issue=" << state.issue.value_or(QStringLiteral("none")).toStdString() << ", output=" << state.output.toStdString()
         << "}";
}
} // namespace orvane

namespace {

using namespace orvane;
using testing_support::spinUntil;

// Each call waits until the test answers it; cancelling a call does not end it, as with a service that
// was just done when its caller gave up.
class ScriptedGit {
public:
    // One request as it reached the service. The promise is shared between this entry and the
    // coroutine that waits on it, so it outlives a move of the entry when the vector grows.
    // Nothing here reacts to the cancellation; it is kept so that a test can ask whether the
    // caller gave up.
    struct Call {
        GitRequest request;
        platform::Cancellation cancellation;
        std::shared_ptr<QPromise<GitResponse>> promise;
        bool answered = false;
    };

    GitServices services()
    {
        // The lambda holds the shared list itself and not `this`, so a call made after the
        // ScriptedGit object is gone still finds a live list.
        auto calls = m_calls;
        return GitServices{[calls](GitRequest request, platform::Cancellation cancellation) { return run(calls, std::move(request), cancellation); }};
    }

    std::size_t count() const { return m_calls->size(); }
    // Throws when the call has not arrived yet, where await would wait for it. The reference is
    // good until the next call arrives, because push_back may move the entries.
    Call &call(std::size_t index) { return m_calls->at(index); }
    // Waits for the call with that index to arrive.
    Call &await(std::size_t index)
    {
        EXPECT_TRUE(spinUntil([&] { return m_calls->size() > index; })) << "no call " << index;
        // After a failed wait the last call stands in, so the test can go on to its other checks:
        // index 2 with two calls gives entry 1. With no call at all, size() - 1 wraps to the
        // largest value, the index stays as it is and at() throws.
        return m_calls->at(std::min(index, m_calls->size() - 1));
    }

    // Ends the call normally. A response that carries an error also goes this way; fail is for a
    // service that throws.
    void answer(std::size_t index, const GitResponse &response)
    {
        Call &c = await(index);
        // Set before the promise finishes, so whatever runs as a result already sees the call as
        // answered, and answerRest does not answer it a second time.
        c.answered = true;
        // The result has to go in before finish(), since a finished promise takes no more results.
        c.promise->addResult(response);
        c.promise->finish();
    }
    void fail(std::size_t index, const QString &sentence)
    {
        Call &c = await(index);
        c.answered = true;
        // The exception is stored in the future and thrown again where the model's awaited call
        // takes the result, so the model meets it as an error raised by the service.
        c.promise->setException(std::make_exception_ptr(platform::HarnessError(sentence)));
        c.promise->finish();
    }
    // Needed at the end of a test: a cancelled call stays open here, and a shutdown that waits for
    // its task would not return.
    void answerRest()
    {
        // Goes by index and reads the size again on each round, because an answer may bring in a
        // new call, which lengthens the vector and may move it. Iterators would not survive that.
        for (std::size_t i = 0; i < m_calls->size(); ++i)
            if (!m_calls->at(i).answered) answer(i, GitResponse());
    }

private:
    // A static coroutine with parameters taken by value: they are copied into its frame, so the
    // list and the request stay valid while it is suspended, whatever happens to the caller.
    static QCoro::Task<GitResponse> run(std::shared_ptr<std::vector<Call>> calls, GitRequest request, platform::Cancellation cancellation)
    {
        auto promise = std::make_shared<QPromise<GitResponse>>();
        promise->start();
        // The entry goes into the list before the coroutine suspends; await watches the length of
        // this list to learn that a call has come.
        calls->push_back(Call{request, cancellation, promise});
        co_return co_await platform::awaitFuture(promise->future());
    }

    std::shared_ptr<std::vector<Call>> m_calls = std::make_shared<std::vector<Call>>();
};

// Branch, head and index identity are fixed, so two snapshots from here differ just in root and
// changes, and equal arguments give equal snapshots.
GitSnapshot snapshotAt(const QString &root, QList<GitChange> changes = {})
{
    GitSnapshot snapshot = GitSnapshot::empty(root);
    snapshot.branch = QStringLiteral("main");
    snapshot.head = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    snapshot.indexIdentity = QStringLiteral("index");
    snapshot.changes = std::move(changes);
    return snapshot;
}

// An error given here travels inside an ordinary response, next to a snapshot. The model shows
// such an error as it is, while it adds a request to refresh to one thrown by an operation.
GitResponse responseWith(const GitSnapshot &snapshot, const QString &text = {}, std::optional<QString> error = std::nullopt)
{
    GitResponse response;
    response.snapshot = snapshot;
    response.text = text;
    response.error = std::move(error);
    return response;
}

// Each entry gets a new id, so two entries for one folder count as two projects. The folder need
// not exist for the scripted tests: the path serves to build and compare requests.
CatalogEntry projectIn(const QString &folder)
{
    return CatalogEntry(QUuid::createUuid(), ProjectContainer(QUrl::fromLocalFile(folder + QStringLiteral("/App.xcodeproj"))), {});
}

// Calls are numbered from 0 in the order they arrive, across all projects of a test. Each readOnce
// uses up one number, which is why later tests speak of call 1 or 3 for their first interesting
// request.
class GitModelTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The answers come before the shutdown, which waits for every task; in the other order an
        // open call would hold it for good. A test that has already shut the model down skips the
        // second step.
        scripted.answerRest();
        if (!git->quitting()) testing_support::waitFor(git->shutdown());
    }

    // A first read of the project answered with `snapshot`.
    void readOnce(const CatalogEntry &project, const GitSnapshot &snapshot)
    {
        // Taken before the refresh, so it is the number the new call will get. The call itself
        // arrives on a later turn of the event loop, and answer waits for it.
        const std::size_t index = scripted.count();
        git->refresh(project, true);
        scripted.answer(index, responseWith(snapshot));
        // An ASSERT in a helper leaves the helper alone, not the test that called it, so a failure
        // here is reported and the test runs on.
        ASSERT_TRUE(spinUntil([&] { return !git->state(project.id).refreshing; }));
    }

    // Carries the snapshot stored at this moment, so a project needs its readOnce first; before
    // that the request goes out without one.
    GitRequest requestFor(const CatalogEntry &project, GitOperation operation) const
    {
        return GitRequest(AppGit::folder(project), operation, git->state(project.id).snapshot);
    }

    ScriptedGit scripted;
    // Declared after `scripted`, whose services it takes at construction. Members are built in the
    // order of declaration and destroyed in reverse, so the model also goes first.
    std::unique_ptr<AppGit> git = std::make_unique<AppGit>(scripted.services());
    CatalogEntry first = projectIn(QStringLiteral("/work/One"));
    CatalogEntry second = projectIn(QStringLiteral("/work/Two"));
};

TEST_F(GitModelTest, AStateNotStoredIsNewAndAnEditThatChangesNothingIsSilent)
{
    // Asking for a state returns a default one and stores nothing, which the empty states() below
    // confirms.
    const GitProjectState fresh = git->state(first.id);
    EXPECT_EQ(fresh, GitProjectState());
    EXPECT_EQ(fresh.section, QStringLiteral("Changes"));
    EXPECT_TRUE(git->states().isEmpty());

    QSignalSpy changed(git.get(), &AppGit::statesChanged);
    git->updateState(first.id, [](GitProjectState &s) { s.issue.reset(); });
    EXPECT_EQ(changed.size(), 1) << "the first write stores a state even when it changed nothing";
    EXPECT_TRUE(git->states().contains(first.id));

    git->updateState(first.id, [](GitProjectState &s) { s.issue.reset(); });
    git->clearPicks(first.id);
    // The draft is empty already, so writing an empty one compares equal and sends no signal; the
    // count stays at 1 until a real text arrives.
    git->updateState(first.id, [](GitProjectState &s) { s.draft = QString(); });
    EXPECT_EQ(changed.size(), 1);
    git->updateState(first.id, [](GitProjectState &s) { s.draft = QStringLiteral("Fix"); });
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(GitModelTest, ALateReadIsDroppedAndAForcedRefreshCancelsTheRunningOne)
{
    git->refresh(first, true);
    EXPECT_TRUE(git->state(first.id).refreshing);
    // The first read must have reached the service before the second refresh cancels it, or there
    // would be no call 0 to answer late.
    scripted.await(0);
    git->refresh(first, false);
    EXPECT_EQ(git->ownedTasks().count(), 1u) << "an unforced refresh does nothing while a read runs";

    git->refresh(first, true);
    scripted.await(1);
    EXPECT_TRUE(scripted.call(0).cancellation.isCancelled());
    EXPECT_FALSE(scripted.call(1).cancellation.isCancelled());
    EXPECT_EQ(scripted.call(1).request.operation, GitOperation::status);
    EXPECT_EQ(scripted.call(1).request.directory, QUrl::fromLocalFile(QStringLiteral("/work/One")));
    EXPECT_FALSE(scripted.call(1).request.expectedRoot.has_value());

    scripted.answer(0, responseWith(snapshotAt(QStringLiteral("/old"))));
    // Cancelling does not take the first read off the owned tasks; it leaves when its call ends.
    // Waiting for the count to fall from 2 to 1 makes sure the late answer has been handled before
    // the checks that it left no trace.
    ASSERT_TRUE(spinUntil([&] { return git->ownedTasks().count() == 1; }));
    EXPECT_FALSE(git->state(first.id).snapshot.has_value()) << "the earlier read's answer is not shown";
    EXPECT_TRUE(git->state(first.id).refreshing) << "the newer read still runs";

    scripted.answer(1, responseWith(snapshotAt(QStringLiteral("/new"))));
    ASSERT_TRUE(spinUntil([&] { return !git->state(first.id).refreshing; }));
    EXPECT_EQ(git->state(first.id).snapshot->root, QStringLiteral("/new"));
    EXPECT_TRUE(git->state(first.id).checked.has_value());
}

TEST_F(GitModelTest, PerformClearsRefreshingAtOnceAndDropsTheRead)
{
    readOnce(first, snapshotAt(QStringLiteral("/repo")));
    git->refresh(first, true);
    scripted.await(1);
    git->perform(requestFor(first, GitOperation::fetch), first);
    // Checked without a turn of the event loop in between: perform itself clears the mark, and
    // does not leave that to the cancelled read, whose call is still open.
    EXPECT_FALSE(git->state(first.id).refreshing);
    EXPECT_EQ(git->state(first.id).operation, GitOperation::fetch);
    EXPECT_TRUE(scripted.call(1).cancellation.isCancelled());

    scripted.answer(1, responseWith(snapshotAt(QStringLiteral("/read"))));
    scripted.await(2);
    // Of the read and the fetch, one task is left, so the read has ended and its snapshot at /read
    // has had its chance to be applied.
    ASSERT_TRUE(spinUntil([&] { return git->ownedTasks().count() == 1; }));
    EXPECT_EQ(git->state(first.id).snapshot->root, QStringLiteral("/repo"));
    EXPECT_FALSE(git->state(first.id).refreshing);

    scripted.answer(2, responseWith(snapshotAt(QStringLiteral("/repo"))));
    ASSERT_TRUE(spinUntil([&] { return !git->state(first.id).operation; }));
    EXPECT_EQ(git->state(first.id).output, QStringLiteral("Fetch completed.")) << "a response without text";
    EXPECT_EQ(git->state(first.id).issue, std::nullopt);
}

// Projects belong together by the root in their snapshots, not by their folders: One and Two both
// report /repo, Three reports /elsewhere.
TEST_F(GitModelTest, ProjectsOfOneRootAreBusyTogetherAndShareTheResponse)
{
    const CatalogEntry third = projectIn(QStringLiteral("/work/Three"));
    readOnce(first, snapshotAt(QStringLiteral("/repo")));
    readOnce(second, snapshotAt(QStringLiteral("/repo")));
    readOnce(third, snapshotAt(QStringLiteral("/elsewhere")));
    // Written straight into the state, because select would ask the service for a diff and add a
    // call.
    git->updateState(second.id, [](GitProjectState &s) {
        s.output = QStringLiteral("earlier output");
        s.draft = QStringLiteral("a draft");
        s.selection = GitSelection::commitOf(QStringLiteral("abc"));
    });

    git->perform(requestFor(first, GitOperation::stageAll), first);
    EXPECT_TRUE(git->isBusy(first.id));
    EXPECT_TRUE(git->isBusy(second.id));
    EXPECT_FALSE(git->isBusy(third.id));
    // Three reads have been made, so this is 4 and the operation is call 3, answered below as
    // calls - 1.
    const std::size_t calls = scripted.count() + 1; // the operation's call arrives on the next turn
    ASSERT_TRUE(spinUntil([&] { return scripted.count() == calls; }));
    git->refresh(second, true);
    git->select(GitSelection::commitOf(QStringLiteral("abc")), second);
    git->perform(requestFor(second, GitOperation::fetch), second);
    // The one task is the stage operation of the first project. The refresh, the selection and the
    // fetch for the second were all turned away, since its root is in use.
    EXPECT_EQ(git->ownedTasks().count(), 1u) << "nothing starts for a busy project";
    EXPECT_FALSE(git->state(second.id).operation.has_value());

    GitSnapshot after = snapshotAt(QStringLiteral("/repo"), {GitChange::make(QStringLiteral("a.txt"), QStringLiteral("M"), QStringLiteral("."), false)});
    after.remotes = {QStringLiteral("origin")};
    scripted.answer(calls - 1, responseWith(after, QStringLiteral("staged")));
    ASSERT_TRUE(spinUntil([&] { return !git->isBusy(first.id); }));
    EXPECT_EQ(git->state(first.id).output, QStringLiteral("staged"));
    const GitProjectState other = git->state(second.id);
    // The second project takes the snapshot, and with it the choice of remote, but keeps what is
    // its own: output, draft and selection.
    EXPECT_EQ(other.snapshot, after);
    EXPECT_EQ(other.remote, QStringLiteral("origin"));
    EXPECT_EQ(other.output, QStringLiteral("earlier output"));
    EXPECT_EQ(other.draft, QStringLiteral("a draft"));
    EXPECT_EQ(other.selection, GitSelection::commitOf(QStringLiteral("abc")));
    EXPECT_EQ(git->state(third.id).snapshot->root, QStringLiteral("/elsewhere"));
}

// The draft is compared with the message of the request when the response comes. "Fix it" against
// "Fix it" is emptied; "Fix it properly" was typed during the commit and stays; after an error the
// draft stays even though it matches, so the user can try again.
TEST_F(GitModelTest, ACommitEmptiesTheDraftOnlyWhenItIsUnchanged)
{
    struct Case {
        const char *name;
        QString draftMeanwhile;
        std::optional<QString> error;
        QString draftAfter;
    };
    const QList<Case> cases = {
        {"untouched", QStringLiteral("Fix it"), std::nullopt, QString()},
        {"edited meanwhile", QStringLiteral("Fix it properly"), std::nullopt, QStringLiteral("Fix it properly")},
        {"failed", QStringLiteral("Fix it"), QStringLiteral("nothing to commit"), QStringLiteral("Fix it")},
    };
    for (const Case &c : cases) {
        const CatalogEntry project = projectIn(QStringLiteral("/work/") + QString::fromLatin1(c.name));
        // Each case has a root of its own. With a shared one, the projects of earlier cases would
        // take part in the later commits.
        readOnce(project, snapshotAt(QStringLiteral("/repo-") + QString::fromLatin1(c.name)));
        git->updateState(project.id, [](GitProjectState &s) { s.draft = QStringLiteral("Fix it"); });
        GitRequest request = requestFor(project, GitOperation::commit);
        request.message = QStringLiteral("Fix it");
        const std::size_t index = scripted.count();
        git->perform(request, project);
        // The edit below must fall while the commit is running, so the request has to be with the
        // service first.
        scripted.await(index);
        git->updateState(project.id, [&c](GitProjectState &s) { s.draft = c.draftMeanwhile; });
        scripted.answer(index, responseWith(snapshotAt(QStringLiteral("/repo-") + QString::fromLatin1(c.name)), QString(), c.error));
        ASSERT_TRUE(spinUntil([&] { return !git->state(project.id).operation; })) << c.name;
        EXPECT_EQ(git->state(project.id).draft, c.draftAfter) << c.name;
        // The error came in a response, so the issue is its bare text, without the sentence about
        // refreshing that follows a thrown error.
        EXPECT_EQ(git->state(project.id).issue, c.error) << c.name;
        EXPECT_EQ(git->state(project.id).output, c.error ? QString() : QStringLiteral("Commit completed.")) << c.name;
    }
}

TEST_F(GitModelTest, AFailedOperationAsksForARefreshAndARequestForAnotherFolderIsIgnored)
{
    readOnce(first, snapshotAt(QStringLiteral("/repo")));
    // The request names the folder of the second project but is made for the first, so perform
    // drops it before it marks anything or calls the service.
    git->perform(GitRequest(AppGit::folder(second), GitOperation::fetch), first);
    EXPECT_FALSE(git->state(first.id).operation.has_value());

    git->perform(GitRequest(QUrl::fromLocalFile(QStringLiteral("/work/One/./")), GitOperation::fetch, git->state(first.id).snapshot), first);
    ASSERT_TRUE(git->state(first.id).operation.has_value()) << "the same folder, written differently";
    // Call 1, since the read was call 0 and the ignored request never reached the service.
    scripted.fail(1, QStringLiteral("The remote hung up."));
    ASSERT_TRUE(spinUntil([&] { return !git->state(first.id).operation; }));
    EXPECT_EQ(git->state(first.id).issue, QStringLiteral("The remote hung up.\nRefresh Git to check the repository's current state."));
    // The failed call brought no snapshot, so the last one read stays in view.
    EXPECT_EQ(git->state(first.id).snapshot->root, QStringLiteral("/repo"));
}

TEST_F(GitModelTest, ShutdownAwaitsEveryTaskAndAppliesNoLateResult)
{
    readOnce(first, snapshotAt(QStringLiteral("/repo"), {GitChange::make(QStringLiteral("a.txt"), QStringLiteral("."), QStringLiteral("M"), false)}));
    // Selecting a changed file asks for its diff, which is call 1. The refresh of the second
    // project is call 2 and the fetch is call 3, so three kinds of task are open when the shutdown
    // begins.
    git->select(GitSelection::file(QStringLiteral("a.txt"), false), first);
    git->refresh(second, true);
    scripted.await(2);
    git->perform(requestFor(first, GitOperation::fetch), first);
    scripted.await(3);
    EXPECT_EQ(git->ownedTasks().count(), 3u);

    QSignalSpy quitting(git.get(), &AppGit::quittingChanged);
    bool ended = false;
    // The pointers are parameters and nothing is captured: a coroutine keeps copies of its
    // parameters in its frame, but would reach captures through the lambda object.
    auto shutdown = [](AppGit *model, bool *ended) -> QCoro::Task<> {
        co_await model->shutdown();
        *ended = true;
    };
    // The task runs at once up to its first wait, so the model is already quitting on the next
    // line. It must be kept in a variable while it is under way.
    auto running = shutdown(git.get(), &ended);
    EXPECT_TRUE(git->quitting());
    EXPECT_EQ(quitting.size(), 1);
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_TRUE(scripted.call(i).cancellation.isCancelled()) << i;
    git->refresh(first, true);
    EXPECT_EQ(scripted.count(), 4u);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);

    // A diff answer has text and no snapshot. If it were applied, "late diff" would show up in
    // one.diff below.
    scripted.answer(1, GitResponse{std::nullopt, QStringLiteral("late diff"), std::nullopt, false, QStringLiteral("id")});
    scripted.answer(2, responseWith(snapshotAt(QStringLiteral("/late"))));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended) << "the operation has not ended yet";
    // The last open call. The shutdown may finish now and not earlier, as the check before this
    // line shows with two of three answered.
    scripted.answer(3, responseWith(snapshotAt(QStringLiteral("/late")), QStringLiteral("fetched")));
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(git->ownedTasks().count(), 0u);

    const GitProjectState one = git->state(first.id);
    EXPECT_EQ(one.snapshot->root, QStringLiteral("/repo"));
    EXPECT_EQ(one.output, QString());
    EXPECT_EQ(one.diff, QString());
    // Results are dropped while quitting, but the marks for operation, diff and refresh are still
    // taken back, so no state is left looking busy.
    EXPECT_FALSE(one.operation.has_value()) << "closing steps still run";
    EXPECT_FALSE(one.diffLoading);
    const GitProjectState two = git->state(second.id);
    EXPECT_FALSE(two.snapshot.has_value());
    EXPECT_FALSE(two.refreshing);
}

TEST_F(GitModelTest, TheRemoteWindowModelRefuses)
{
    // This model has its own service, which refuses each request. The read shows the refusal
    // alone; the operation adds the request to refresh, as with any error thrown during one.
    auto remote = AppGit::remoteWindowModel();
    remote->refresh(first, true);
    ASSERT_TRUE(spinUntil([&] { return !remote->state(first.id).refreshing; }));
    EXPECT_EQ(remote->state(first.id).issue, QStringLiteral("Remote control does not run Git on this computer."));
    remote->perform(GitRequest(AppGit::folder(first), GitOperation::fetch), first);
    ASSERT_TRUE(spinUntil([&] { return !remote->state(first.id).operation; }));
    EXPECT_EQ(remote->state(first.id).issue,
              QStringLiteral("Remote control does not run Git on this computer.\nRefresh Git to check the repository's current state."));
    // TearDown looks after the fixture's model and not this one, so it is shut down here.
    testing_support::waitFor(remote->shutdown());
}

TEST_F(GitModelTest, AControllingWindowHandsRequestsToTheHost)
{
    readOnce(first, snapshotAt(QStringLiteral("/repo"), {GitChange::make(QStringLiteral("a.txt"), QStringLiteral("."), QStringLiteral("M"), false)}));
    git->updateState(first.id, [](GitProjectState &s) {
        s.output = QStringLiteral("kept");
        s.issue = QStringLiteral("old issue");
        s.historyQuery = QStringLiteral("fix");
    });
    auto link = std::make_shared<RemoteWorkspaceLink>();
    link->controlling = true;
    // Set after readOnce, whose read still had to go to the scripted service. From here on
    // requests go to the link, and the count taken next must not change.
    git->remoteLink = link;
    const std::size_t calls = scripted.count();

    git->refresh(first, true);
    EXPECT_FALSE(git->state(first.id).refreshing);
    ASSERT_EQ(link->actions.size(), 1u);
    EXPECT_EQ(link->actions.back(), RemoteWorkspaceAction::git(first.id, GitOperation::status));
    EXPECT_EQ(link->stagedGit->flags.historyQuery, QStringLiteral("fix"));
    // A status request names no root to expect, although the project has a snapshot at /repo; the
    // diff further down does name it.
    EXPECT_EQ(link->stagedGit->flags.expectedRoot, std::nullopt);

    GitRequest stage = requestFor(first, GitOperation::stage);
    stage.paths = {QStringLiteral("a.txt")};
    git->perform(stage, first);
    EXPECT_FALSE(git->state(first.id).operation.has_value()) << "nothing is marked";
    // stagedGit holds the latest request alone: the status staged before has been replaced by this
    // one.
    EXPECT_EQ(link->stagedGit, RemoteGitArguments(first.id, stage));
    EXPECT_EQ(link->stagedGit->operation, QStringLiteral("stage"));
    EXPECT_EQ(link->stagedGit->flags.pullMode, QStringLiteral("fastForward"));

    git->select(GitSelection::file(QStringLiteral("a.txt"), false), first);
    EXPECT_EQ(link->actions.back(), RemoteWorkspaceAction::git(first.id, GitOperation::diff));
    EXPECT_EQ(link->stagedGit->paths, QStringList{QStringLiteral("a.txt")});
    EXPECT_EQ(link->stagedGit->flags.expectedRoot, QStringLiteral("/repo"));
    // Unlike the refresh and the stage, a selection does leave a mark on this side. The host's
    // answer carries a diff but not the selection it belongs to.
    EXPECT_EQ(git->state(first.id).selection, GitSelection::file(QStringLiteral("a.txt"), false)) << "recorded so the answer can show";
    EXPECT_TRUE(git->state(first.id).diffLoading);
    QCoreApplication::processEvents();
    EXPECT_EQ(scripted.count(), calls) << "no local Git";
    EXPECT_EQ(git->ownedTasks().count(), 0u);

    // A result without text, error or snapshot: the output keeps its old text, the old issue goes
    // away, and the mark for a loading diff is cleared.
    git->applyRemoteResult(RemoteGitResult{first.id, QStringLiteral("stage"), std::nullopt, QString(), std::nullopt, false, std::nullopt});
    EXPECT_EQ(git->state(first.id).output, QStringLiteral("kept"));
    EXPECT_EQ(git->state(first.id).issue, std::nullopt);
    EXPECT_FALSE(git->state(first.id).diffLoading);

    // The operation name decides where the text goes. For "diff" it lands in the diff with its
    // identity and its truncation mark, and the output is left alone.
    git->applyRemoteResult(RemoteGitResult{first.id, QStringLiteral("diff"), std::nullopt, QStringLiteral("+x"), std::nullopt, true, QStringLiteral("d1")});
    const GitProjectState shown = git->state(first.id);
    EXPECT_EQ(shown.diff, QStringLiteral("+x"));
    EXPECT_EQ(shown.diffIdentity, QStringLiteral("d1"));
    EXPECT_TRUE(shown.diffTruncated);
    EXPECT_EQ(shown.snapshot->root, QStringLiteral("/repo")) << "a result without snapshot keeps it";
    EXPECT_EQ(shown.output, QStringLiteral("kept"));
}

// A remote that is still listed stays, even if the branch tracks another: upstream is kept over
// origin. If it is gone, the branch's own remote comes first, so fork wins over origin; then
// origin; then the first in the list, so {b, a} gives b. An empty list gives an empty choice.
TEST_F(GitModelTest, ApplyingChoosesTheRemoteAgainOnlyWhenItIsGone)
{
    struct Case {
        const char *name;
        QString remote;
        QStringList remotes;
        QString trackedRemote;
        QString chosen;
    };
    const QList<Case> cases = {
        {"origin among others", QString(), {QStringLiteral("upstream"), QStringLiteral("origin")}, QString(), QStringLiteral("origin")},
        {"first without origin", QString(), {QStringLiteral("b"), QStringLiteral("a")}, QString(), QStringLiteral("b")},
        {"none", QStringLiteral("gone"), {}, QString(), QString()},
        {"still configured", QStringLiteral("upstream"), {QStringLiteral("upstream"), QStringLiteral("origin")}, QStringLiteral("origin"), QStringLiteral("upstream")},
        {"the branch's remote", QStringLiteral("gone"), {QStringLiteral("origin"), QStringLiteral("fork")}, QStringLiteral("fork"), QStringLiteral("fork")},
    };
    for (const Case &c : cases) {
        GitSnapshot snapshot = snapshotAt(QStringLiteral("/repo"));
        snapshot.remotes = c.remotes;
        // The full reference has to match the snapshot's branch, "main", for its tracked remote to
        // count.
        snapshot.branches = {GitBranch{QStringLiteral("refs/heads/main"), QString(), c.trackedRemote, QString()}};
        GitProjectState state;
        state.remote = c.remote;
        state.apply(responseWith(snapshot), false);
        EXPECT_EQ(state.remote, c.chosen) << c.name;
    }
}

// Takes the map by value, so it lives in the coroutine's frame and not in the lambda that passes
// it on.
QCoro::Task<QMap<QString, QString>> fixedEnvironment(QMap<QString, QString> environment)
{
    co_return environment;
}

// The real service: a fetch held by a slow ssh command, then cancelled.
TEST(GitModelProductionTest, CancellingAHeldFetchStopsGitAndAsksForARefresh)
{
    git_testing::GitRepositoryFixture fixture;
    const QString remote = fixture.bareRemote(QStringLiteral("origin.git"));
    const QString repo = fixture.repository(QStringLiteral("App"));
    // The host in this address is never contacted: the script below takes the place of ssh and
    // runs the remote command on this machine, against the bare repository at that path.
    fixture.git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), QStringLiteral("ssh://stand-in") + remote});
    const QString started = fixture.path(QStringLiteral("ssh.pid"));
    const QString release = fixture.path(QStringLiteral("release"));
    // The script writes its process id, then waits until the release file exists. The empty loop
    // over the arguments leaves the last one in `last`, which is the command git wants run on the
    // remote side. For the test the wait is what matters: it holds the fetch open.
    fixture.writeScript(QStringLiteral("slow-ssh"), "echo $$ > '" + started.toUtf8() + "'\n"
                                                    "while [ ! -e '" + release.toUtf8() + "' ]; do sleep 0.02; done\n"
                                                    "for last; do :; done\nexec sh -c \"$last\"\n");
    QMap<QString, QString> environment = fixture.environment();
    environment.insert(QStringLiteral("GIT_SSH_COMMAND"), fixture.path(QStringLiteral("slow-ssh")));
    // Tells git which kind of ssh command this is. Otherwise git may first run it once to find
    // out, and that trial run would hang in the waiting loop.
    environment.insert(QStringLiteral("GIT_SSH_VARIANT"), QStringLiteral("simple"));
    // With this variable set, git accepts just the protocols in the list, so ssh has to be named
    // for the fetch to start.
    environment.insert(QStringLiteral("GIT_ALLOW_PROTOCOL"), QStringLiteral("file:ssh"));
    AppGit git(GitServices::production([environment] { return fixedEnvironment(environment); }));
    const CatalogEntry project = projectIn(repo);

    git.refresh(project, true);
    ASSERT_TRUE(spinUntil([&] { return git.state(project.id).snapshot.has_value() && !git.state(project.id).refreshing; }));
    ASSERT_EQ(git.state(project.id).snapshot->root, repo);
    EXPECT_EQ(git.state(project.id).remote, QStringLiteral("origin"));

    GitRequest fetch(AppGit::folder(project), GitOperation::fetch, git.state(project.id).snapshot);
    fetch.remote = QStringLiteral("origin");
    git.perform(fetch, project);
    // The shell creates the file before echo fills it, so existence is not enough; an empty file
    // would be read as process id 0.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(started) && !fixture.read(started).trimmed().isEmpty(); }));
    const pid_t ssh = fixture.read(started).trimmed().toInt();
    // Taken while the script is certain to be running, because the group cannot be looked up once
    // the process is gone. A failed lookup gives -1, which the next check stops.
    const pid_t group = getpgid(ssh);
    ASSERT_GT(group, 0);

    git.cancel(project.id);
    ASSERT_TRUE(spinUntil([&] { return !git.state(project.id).operation; }));
    // Written after the operation has ended, so it was the cancel that ended it and not a script
    // that had been let go.
    fixture.write(release, {});
    EXPECT_EQ(git.state(project.id).issue, QStringLiteral("Operation cancelled\nRefresh Git to check the repository's current state."));
    EXPECT_EQ(git.state(project.id).output, QString());
    // Looks through the numeric names in /proc. A process that ends between the listing and the
    // lookup gives -1, which never equals the group, as that is above 0.
    const auto groupAlive = [group] {
        for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (number && getpgid(pid) == group) return true;
        }
        return false;
    };
    EXPECT_TRUE(spinUntil([&] { return !groupAlive(); })) << "git and its ssh command ended";
    testing_support::waitFor(git.shutdown());
}

// The standard output of the login-environment helper run on the repository with exactly that environment.
QString runLoginEnvironmentHelper(const QString &repository, const QMap<QString, QString> &environment)
{
    // Shared with the callback, so it lives as long as the process may still deliver output. The
    // lock allows chunks to come in on another thread.
    struct Output {
        std::mutex lock;
        QByteArray out;
    };
    auto output = std::make_shared<Output>();
    auto process = ManagedProcess::start(QStringLiteral(LOGIN_ENVIRONMENT_HELPER_PATH), {repository}, repository, environment,
                                         [output](const QString &stream, const QByteArray &chunk) {
                                             std::lock_guard guard(output->lock);
                                             if (stream == QLatin1String("stdout")) output->out.append(chunk);
                                         });
    // Ends the helper's standard input, so that a read from it meets the end of input and does not
    // wait.
    process->closeInput();
    // An EXPECT and not an ASSERT, which cannot be used in a function that returns a value. On
    // failure the output gathered so far is still returned, and the caller's comparison shows how
    // far the helper got.
    EXPECT_EQ(process->wait(300.0), 0);
    std::lock_guard guard(output->lock);
    return QString::fromUtf8(output->out);
}

// The variables that GIT_TRACE2_ENV_VARS had git record, for each git process whose arguments hold
// `argument`: one map per process.
QList<QMap<QString, QString>> tracedVariables(const QString &eventFile, const QString &argument)
{
    // Keyed by git's session id, which every event of one process carries. Variables are gathered
    // for all processes and picked at the end, so it does not matter which of a process's events
    // comes first.
    QMap<std::string, QMap<QString, QString>> variables;
    QList<std::string> chosen;
    QFile file(eventFile);
    // With no trace file the list is empty, and the caller's check of its size fails instead of an
    // index into it.
    if (!file.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The file ends in a line break, so the split leaves an empty last piece, on which the
        // parser would throw.
        if (line.isEmpty()) continue;
        const auto event = nlohmann::json::parse(line.toStdString());
        const std::string sid = event.value("sid", std::string());
        const std::string name = event.value("event", std::string());
        if (name == "start") {
            for (const auto &each : event.at("argv"))
                if (QString::fromStdString(each.get<std::string>()) == argument && !chosen.contains(sid)) chosen << sid;
        } else if (name == "def_param") {
            variables[sid].insert(QString::fromStdString(event.value("param", std::string())),
                                  QString::fromStdString(event.value("value", std::string())));
        }
    }
    QList<QMap<QString, QString>> found;
    for (const std::string &sid : chosen) found << variables.value(sid);
    return found;
}

// With nothing injected, the Git model runs every git with the terminal host's login-shell environment:
// three commits in a row take the identity of the user's ~/.gitconfig, and a later request still has
// HOME and PATH; the project details model hands its tools the same environment. The models run in a
// helper program because the host's login shell starts the running program to report what it set up.
TEST(GitModelProductionTest, WithNothingInjectedEveryRequestHasTheLoginEnvironment)
{
    git_testing::GitRepositoryFixture fixture;
    const QString repository = fixture.repository(QStringLiteral("App"));
    const QString home = fixture.path(QStringLiteral("login-home"));
    // This identity stands in no other place the test sets up, so a commit that bears it shows
    // that git read this home's configuration.
    fixture.write(home + QStringLiteral("/.gitconfig"), "[user]\n\tname = Login Identity\n\temail = login@example.invalid\n");
    const QString trace = fixture.path(QStringLiteral("trace2.json"));
    const QString output = runLoginEnvironmentHelper(repository, {
        {QStringLiteral("HOME"), home},
        {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
        {QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1")},
        {QStringLiteral("GIT_TRACE2_EVENT"), trace},
        {QStringLiteral("GIT_TRACE2_ENV_VARS"), QStringLiteral("HOME,PATH,TERM_PROGRAM")},
    });

    QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The helper's last line holds the project details, the lines before it one result per step.
    // takeLast needs a list that is not empty, hence the check.
    const QString details = lines.isEmpty() ? QString() : lines.takeLast();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("refresh: ok"), QStringLiteral("stage 1: ok"), QStringLiteral("commit 1: ok"),
                                  QStringLiteral("stage 2: ok"), QStringLiteral("commit 2: ok"), QStringLiteral("stage 3: ok"),
                                  QStringLiteral("commit 3: ok"), QStringLiteral("fourth request: ok")}));
    // Twice, because the log format prints the author and then the committer.
    const QString identity = QStringLiteral("Login Identity <login@example.invalid>, Login Identity <login@example.invalid>");
    EXPECT_EQ(QString::fromUtf8(fixture.git(repository, {QStringLiteral("log"), QStringLiteral("--format=%s: %an <%ae>, %cn <%ce>"),
                                                          QStringLiteral("-4")})),
              QStringLiteral("Commit 3: ") + identity + QStringLiteral("\nCommit 2: ") + identity + QStringLiteral("\nCommit 1: ") + identity
                  + QStringLiteral("\nInitial commit: Orvane Tester <tester@example.invalid>, Orvane Tester <tester@example.invalid>\n"));

    // The history search of the fourth request runs git with its text as an argument.
    const QList<QMap<QString, QString>> fourth = tracedVariables(trace, QStringLiteral("--grep=fourth request"));
    // An ASSERT, since the lines below read entry 0.
    ASSERT_EQ(fourth.size(), 1) << "git log of the fourth request, traced";
    EXPECT_EQ(fourth[0].value(QStringLiteral("HOME")), home);
    // git puts its own folder first; the host's normalization adds the home's own bin folder.
    const QStringList path = fourth[0].value(QStringLiteral("PATH")).split(QLatin1Char(':'));
    EXPECT_TRUE(path.contains(QStringLiteral("/usr/bin")) && path.contains(home + QStringLiteral("/.local/bin")))
        << path.join(QLatin1Char(':')).toStdString();
    // TERM_PROGRAM is not among the variables given to the helper, so its value here must have
    // been added on the way through the host's environment.
    EXPECT_EQ(fourth[0].value(QStringLiteral("TERM_PROGRAM")), QStringLiteral("Orvane"));

    ASSERT_TRUE(details.startsWith(QStringLiteral("project details: "))) << details.toStdString();
    // "project details: " is 17 characters long, so the JSON begins at index 17. The check before
    // it keeps a line of another form away from the parser.
    const auto environment = nlohmann::json::parse(details.mid(17).toStdString());
    EXPECT_EQ(environment.value("HOME", std::string()), home.toStdString());
    EXPECT_EQ(environment.value("TERM_PROGRAM", std::string()), "Orvane");
    EXPECT_TRUE(QString::fromStdString(environment.value("PATH", std::string())).split(QLatin1Char(':')).contains(QStringLiteral("/usr/bin")));
}

} // namespace
