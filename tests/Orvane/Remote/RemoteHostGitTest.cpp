// Git actions from a controller on a real repository, and the other actions going on while one waits.
#include "RemoteHostFixture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace remote_host {

namespace {

void runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(git.waitForFinished(60000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
}

RemoteActionBody gitBody(const QUuid &project, const QString &operation)
{
    RemoteActionBody body;
    body.git = RemoteGitArguments();
    body.git->projectID = project;
    body.git->operation = operation;
    return body;
}

// The state the controller last saw, as its Git pane sends it with a change.
void guardWithSeenState(RemoteActionBody &body, const GitSnapshot &seen)
{
    body.git->flags.expectedRoot = seen.root;
    body.git->flags.expectedHead = seen.headIdentity();
    body.git->flags.expectedIndex = seen.indexIdentity;
}

} // namespace

class RemoteHostGitTest : public RemoteHostTest {
protected:
    QString repository;
    QString release;

    // Project "a" in a repository with one commit, and a bare remote whose hook refuses every push
    // once the file `release` appears.
    void makeRepository()
    {
        repository = base() + QStringLiteral("/a");
        release = base() + QStringLiteral("/release");
        const QStringList identity = {QStringLiteral("-c"), QStringLiteral("user.name=Host"), QStringLiteral("-c"), QStringLiteral("user.email=host@example.com")};
        runGit(repository, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        runGit(repository, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repository, identity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
        const QString remote = base() + QStringLiteral("/remote.git");
        runGit(base(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), remote});
        QFile hook(remote + QStringLiteral("/hooks/pre-receive"));
        ASSERT_TRUE(hook.open(QIODevice::WriteOnly));
        hook.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\necho refused by hook >&2\nexit 1\n").arg(release).toUtf8());
        hook.close();
        hook.setPermissions(hook.permissions() | QFileDevice::ExeOwner);
        runGit(repository, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    }
};

TEST_F(RemoteHostGitTest, GitActionsAnswerWithTheStateAfterTheOperation)
{
    openHost();
    makeRepository();
    attachController();
    const QUuid a = project(0).id;
    struct Case {
        RemoteActionBody body;
        QString answer;
    };
    RemoteActionBody none;
    RemoteActionBody unlisted = gitBody(QUuid::createUuid(), QStringLiteral("status"));
    const std::vector<Case> refusals = {
        {none, QStringLiteral("Git could not find that project.")},
        {gitBody(a, QStringLiteral("Status")), QStringLiteral("Git could not find that project.")},
        {unlisted, QStringLiteral("Git could not find that project.")},
        {gitBody(a, QStringLiteral("diff")), QStringLiteral("Refresh Git before reviewing changes.")},
        {gitBody(a, QStringLiteral("showCommit")), QStringLiteral("Refresh Git before reviewing changes.")},
    };
    for (const Case &c : refusals) EXPECT_EQ(answer(act(RemoteActionName::git, c.body)), c.answer);

    // status answers once the refresh has ended, with the new snapshot.
    const RemoteMessage status = act(RemoteActionName::git, gitBody(a, QStringLiteral("status")));
    ASSERT_TRUE(status.gitResult) << answer(status).toStdString();
    ASSERT_TRUE(status.gitResult->snapshot);
    EXPECT_EQ(status.gitResult->snapshot->root, repository);
    EXPECT_EQ(status.gitResult->operation, QStringLiteral("status"));
    EXPECT_FALSE(git->state(a).refreshing);

    // Arguments the controller may not pass: refused before or by the Git service.
    struct Hostile {
        QString operation;
        QString branch;
        QString remote;
        QString message;
        QString answer; // the reply's error, or the result's error
    };
    const std::vector<Hostile> hostile = {
        {QStringLiteral("addRemote"), {}, QStringLiteral("evil"), QStringLiteral("ext::sh -c 'touch pwned'"), QStringLiteral("Enter a remote name and URL.")},
        {QStringLiteral("addRemote"), {}, QStringLiteral("evil"), QStringLiteral("-u"), QStringLiteral("Enter a remote name and URL.")},
        {QStringLiteral("createBranch"), QStringLiteral("-D"), {}, {}, QStringLiteral("Enter a valid branch name.")},
    };
    for (const Hostile &h : hostile) {
        RemoteActionBody body = gitBody(a, h.operation);
        // The state the controller last saw, as its Git pane sends it.
        guardWithSeenState(body, *status.gitResult->snapshot);
        body.git->branch = h.branch;
        body.git->remote = h.remote;
        body.git->message = h.message;
        const RemoteMessage reply = act(RemoteActionName::git, body);
        const QString text = reply.gitResult ? reply.gitResult->error.value_or(QString()) : answer(reply);
        EXPECT_EQ(text, h.answer) << h.operation.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(repository + QStringLiteral("/pwned")));
}

TEST_F(RemoteHostGitTest, APushThatWaitsHoldsUpNothingElseAndARefusedPushIsAResult)
{
    openHost();
    makeRepository();
    attachController();
    const QUuid a = project(0).id;
    ASSERT_TRUE(act(RemoteActionName::git, gitBody(a, QStringLiteral("status"))).gitResult);
    const QUuid tab = terminals->openTab(TerminalProfile::shell(), project(0), std::nullopt, std::nullopt).value();
    ASSERT_TRUE(spinUntil([&] { return terminals->liveID(tab).has_value(); }));

    RemoteActionBody push = gitBody(a, QStringLiteral("push"));
    push.git->remote = QStringLiteral("origin");
    push.git->branch = QStringLiteral("main");
    guardWithSeenState(push, *git->state(a).snapshot);
    const RemoteMessage pushMessage = actionMessage(RemoteActionName::git, push);
    hand(pushMessage);
    ASSERT_TRUE(spinUntil([&] { return git->state(a).operation.has_value(); }));

    // While the hook holds the push: a second Git command is refused, other actions, input and a
    // subscription are handled at once.
    EXPECT_EQ(answer(act(RemoteActionName::git, gitBody(a, QStringLiteral("status")))),
              QStringLiteral("A Git command is already running for this project."));
    RemoteActionBody rename;
    rename.tab = tab;
    rename.value = QStringLiteral("Build");
    EXPECT_EQ(answer(act(RemoteActionName::renameTerminal, rename)), QStringLiteral("result"));
    workspace->terminalInput("ls\n", tab, generation);
    ASSERT_TRUE(spinUntil([&] { return !terminalHost->written.empty(); }));
    RemoteMessage subscribe(RemoteMessage::Kind::subscribeTerminal);
    subscribe.tab = tab;
    hand(subscribe);
    EXPECT_TRUE(terminals->outputRelay().isSubscribed(tab));
    EXPECT_FALSE(controller->reply(*pushMessage.id));
    EXPECT_EQ(workspace->actionsInFlight(), 1);

    // Released, Git refuses the push: a result carrying the issue and the output.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return controller->reply(*pushMessage.id).has_value(); }));
    const RemoteMessage reply = *controller->reply(*pushMessage.id);
    ASSERT_EQ(reply.kind, RemoteMessage::Kind::result) << answer(reply).toStdString();
    ASSERT_TRUE(reply.gitResult);
    const GitProjectState after = git->state(a);
    EXPECT_TRUE(reply.gitResult->error.has_value());
    EXPECT_EQ(reply.gitResult->error, after.issue);
    EXPECT_EQ(reply.gitResult->text, after.output);
    EXPECT_FALSE(after.operation.has_value()) << "answered once the push had ended";
}

TEST_F(RemoteHostGitTest, DetachEndsTheWaitButNotTheOperation)
{
    openHost();
    makeRepository();
    attachController();
    const QUuid a = project(0).id;
    ASSERT_TRUE(act(RemoteActionName::git, gitBody(a, QStringLiteral("status"))).gitResult);
    RemoteActionBody push = gitBody(a, QStringLiteral("push"));
    push.git->remote = QStringLiteral("origin");
    push.git->branch = QStringLiteral("main");
    guardWithSeenState(push, *git->state(a).snapshot);
    hand(actionMessage(RemoteActionName::git, push));
    ASSERT_TRUE(spinUntil([&] { return git->state(a).operation.has_value(); }));
    // The controller goes away mid-push (its session ends): no task of the session stays.
    workspace->detach(generation);
    ASSERT_TRUE(spinUntil([&] { return workspace->actionsInFlight() == 0; }));
    EXPECT_TRUE(git->state(a).operation.has_value()) << "the push goes on on the host";
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return !git->state(a).operation.has_value(); }));
    EXPECT_TRUE(git->state(a).issue.has_value());
}

} // namespace remote_host
