// Git actions from a controller on a real repository, and the other actions going on while one waits.
#include "RemoteHostFixture.h"

#include "ProcessTreeSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace remote_host {

namespace {

// Blocks until git has exited, for at most 60 seconds, and shows git's own error text when the
// exit code is not 0. A failed ASSERT returns only from this helper, so the calling test goes on
// with its failure already recorded.
void runGit(const QString &folder, const QStringList &arguments)
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"), arguments);
    ASSERT_TRUE(git.waitForFinished(60000));
    ASSERT_EQ(git.exitCode(), 0) << git.readAllStandardError().toStdString();
}

// Only the project and the operation are set. A push or a branch change needs its remote, branch
// or message filled in by the caller, and its seen state through guardWithSeenState().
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
    // Root, head and index come from one snapshot and so describe a single moment. Callers
    // dereference an optional snapshot to get here, so a refresh must have ended first.
    body.git->flags.expectedRoot = seen.root;
    body.git->flags.expectedHead = seen.headIdentity();
    body.git->flags.expectedIndex = seen.indexIdentity;
}

// The host's read loop of one controller connection, as the controller object runs it: every message
// goes to the workspace in order; the end of the stream ends the session.
QCoro::Task<> serveController(RemoteHostWorkspace *workspace, std::shared_ptr<tavrin::RemoteConnection> connection, QUuid generation,
                              std::shared_ptr<bool> ended)
{
    // The source, the reader and the connection parameter live in the coroutine's frame. The
    // connection therefore stays referenced until the task object is destroyed, even after the
    // loop has ended.
    RemoteConnectionSource source(connection);
    RemoteMessageReader reader;
    // The loop has no exit of its own: only an exception, such as one for the end of the stream,
    // leaves it. The empty handler swallows it so that the lines below still run.
    try {
        for (;;) {
            const RemoteInbound inbound = co_await reader.next(source);
            // The next message is read only when handle() has returned. A push must therefore not
            // keep handle() waiting, or the end of the stream would go unnoticed until the push
            // was over.
            if (const auto *message = std::get_if<RemoteMessage>(&inbound.item)) co_await workspace->handle(*message, generation);
            else if (const auto *input = std::get_if<RemoteInbound::TerminalInput>(&inbound.item))
                workspace->terminalInput(input->data, input->terminal, generation);
        }
    } catch (...) {
    }
    // Detaching comes before the flag is raised, so whoever sees `*ended` true can rely on the
    // session having been detached already.
    workspace->detach(generation);
    *ended = true;
}

// Whether this process still has the socket with that inode open.
bool holdsSocket(ino_t inode)
{
    // Linux shows an open socket in /proc/self/fd as a link whose target holds the inode: inode
    // 4711 reads as "socket:[4711]". The inode identifies the socket even when its descriptor
    // number has since been reused.
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    std::error_code failed;
    // The error_code forms keep the walk from throwing. A descriptor may close between being
    // listed and being read; its link then yields an empty path, which matches nothing. If the
    // folder itself cannot be listed, the answer is false.
    for (std::filesystem::directory_iterator entry("/proc/self/fd", failed), end; !failed && entry != end; entry.increment(failed)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry->path(), unreadable).string() == wanted) return true;
    }
    return false;
}

} // namespace

// Adds a real repository and a push that waits on demand. Each test calls openHost() before
// makeRepository(), because git is run inside base()/a and that folder must exist by then.
class RemoteHostGitTest : public RemoteHostTest {
protected:
    // Both paths are empty until makeRepository() has run.
    QString repository;
    QString release;

    // Project "a" in a repository with one commit, and a bare remote whose hook refuses every push
    // once the file `release` appears.
    void makeRepository()
    {
        repository = base() + QStringLiteral("/a");
        release = base() + QStringLiteral("/release");
        // Passing the identity with -c lets the commit work on a machine where git has no user
        // configured, and leaves that machine's settings alone.
        const QStringList identity = {QStringLiteral("-c"), QStringLiteral("user.name=Host"), QStringLiteral("-c"), QStringLiteral("user.email=host@example.com")};
        // The branch is named explicitly because the tests push "main", whatever default branch
        // name the machine's git is set to.
        runGit(repository, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        runGit(repository, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repository, identity + QStringList{QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("first")});
        const QString remote = base() + QStringLiteral("/remote.git");
        runGit(base(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), remote});
        // Git runs pre-receive in the receiving repository before it updates a ref, and a nonzero
        // exit rejects the whole push. The pusher is shown what the hook writes to stderr.
        QFile hook(remote + QStringLiteral("/hooks/pre-receive"));
        ASSERT_TRUE(hook.open(QIODevice::WriteOnly));
        // The hook looks for the file every 20 ms, so a test decides how long the push lasts. The
        // path stands between single quotes in the script and must not contain one itself.
        hook.write(QStringLiteral("#!/bin/sh\nwhile [ ! -e '%1' ]; do sleep 0.02; done\necho refused by hook >&2\nexit 1\n").arg(release).toUtf8());
        hook.close();
        // Git skips a hook that is not executable. Without this bit the push would succeed at once
        // and nothing would wait.
        hook.setPermissions(hook.permissions() | QFileDevice::ExeOwner);
        runGit(repository, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote});
    }
};

// The order matters: the refusals that ask for a refresh hold only while the project has no
// snapshot, so they run before the first successful status.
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
    // Has no git arguments at all, unlike `unlisted`, which is well formed but names a project the
    // host does not have.
    RemoteActionBody none;
    RemoteActionBody unlisted = gitBody(QUuid::createUuid(), QStringLiteral("status"));
    // "Status" differs from the accepted operation only in its capital letter, which shows that
    // operation names are matched exactly.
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
    // Fatal checks, because the lines below dereference the result and its snapshot.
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
    // For addRemote the URL travels in the message field. Git's ext:: transport would run the rest
    // as a command, and "-u" or "-D" would reach git as an option instead of a name.
    const std::vector<Hostile> hostile = {
        {QStringLiteral("addRemote"), {}, QStringLiteral("evil"), QStringLiteral("ext::sh -c 'touch pwned'"), QStringLiteral("Enter a remote name and URL.")},
        {QStringLiteral("addRemote"), {}, QStringLiteral("evil"), QStringLiteral("-u"), QStringLiteral("Enter a remote name and URL.")},
        {QStringLiteral("createBranch"), QStringLiteral("-D"), {}, {}, QStringLiteral("Enter a valid branch name.")},
    };
    for (const Hostile &h : hostile) {
        // With the seen state filled in, the expected error has to come from the argument and not
        // from a missing or outdated guard.
        RemoteActionBody body = gitBody(a, h.operation);
        // The state the controller last saw, as its Git pane sends it.
        guardWithSeenState(body, *status.gitResult->snapshot);
        body.git->branch = h.branch;
        body.git->remote = h.remote;
        body.git->message = h.message;
        const RemoteMessage reply = act(RemoteActionName::git, body);
        // A refusal can arrive as an error reply or as a result that carries an error. An accepted
        // operation would give a text equal to none of the expected answers, so it fails as well.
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
    // Without this status there would be no snapshot for the push to be guarded with further down.
    ASSERT_TRUE(act(RemoteActionName::git, gitBody(a, QStringLiteral("status"))).gitResult);
    const QUuid tab = terminals->openTab(TerminalProfile::shell(), project(0), std::nullopt, std::nullopt).value();
    ASSERT_TRUE(spinUntil([&] { return terminals->liveID(tab).has_value(); }));

    RemoteActionBody push = gitBody(a, QStringLiteral("push"));
    push.git->remote = QStringLiteral("origin");
    push.git->branch = QStringLiteral("main");
    guardWithSeenState(push, *git->state(a).snapshot);
    // The message is kept because its id is the key to finding the reply later.
    const RemoteMessage pushMessage = actionMessage(RemoteActionName::git, push);
    // Handed over without waiting for a reply, since none can come before the release file exists.
    hand(pushMessage);
    // From here the push is known to be running; otherwise the second Git command could get in
    // before it.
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
    // The one action left is the push: the refused status and the rename have both been answered
    // and no longer count.
    EXPECT_EQ(workspace->actionsInFlight(), 1);

    // Released, Git refuses the push: a result carrying the issue and the output.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return controller->reply(*pushMessage.id).has_value(); }));
    const RemoteMessage reply = *controller->reply(*pushMessage.id);
    ASSERT_EQ(reply.kind, RemoteMessage::Kind::result) << answer(reply).toStdString();
    ASSERT_TRUE(reply.gitResult);
    // Read after the reply has arrived, so error and text are compared with the state the finished
    // push left behind.
    const GitProjectState after = git->state(a);
    EXPECT_TRUE(reply.gitResult->error.has_value());
    EXPECT_EQ(reply.gitResult->error, after.issue);
    EXPECT_EQ(reply.gitResult->text, after.output);
    EXPECT_FALSE(after.operation.has_value()) << "answered once the push had ended";
}

// The release file is not created until the session is gone, so the count of actions can only fall
// to zero by giving up the wait, not by the push finishing.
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
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement. The hook only tests that the file exists.
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return !git->state(a).operation.has_value(); }));
    EXPECT_TRUE(git->state(a).issue.has_value());
}

} // namespace remote_host

namespace remote_host {

TEST_F(RemoteHostGitTest, AControllerKilledDuringAPushEndsItsSessionAndLeavesNothing)
{
    openHost();
    makeRepository();
    const QUuid a = project(0).id;
    // No controller is attached yet, so the refresh goes straight to the Git service to get the
    // snapshot the push is guarded with.
    git->refresh(project(0), true);
    ASSERT_TRUE(spinUntil([&] { return git->state(a).snapshot && !git->state(a).refreshing; }));
    RemoteActionBody push = gitBody(a, QStringLiteral("push"));
    push.git->remote = QStringLiteral("origin");
    push.git->branch = QStringLiteral("main");
    guardWithSeenState(push, *git->state(a).snapshot);

    // The controller is a process of its own: it writes `attach` and the push, then holds the
    // connection without reading.
    const QString script = base() + QStringLiteral("/controller-frames");
    {
        // The block closes the file, and so flushes both frames, before the helper process reads
        // it.
        QFile frames(script);
        ASSERT_TRUE(frames.open(QIODevice::WriteOnly));
        frames.write(RemoteFrame::message(RemoteMessage(RemoteMessage::Kind::attach)).encoded());
        frames.write(RemoteFrame::message(actionMessage(RemoteActionName::git, push)).encoded());
    }
    int ends[2];
    // Close-on-exec keeps both ends out of spawned processes, git's included. A stray copy of the
    // controller's end would hold the stream open after the kill, which is also why this process
    // closes its own copy after the spawn.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    struct stat hostEnd {};
    // Noted now, because the connection takes over the descriptor and the last check needs the
    // socket's identity once it has been closed.
    ASSERT_EQ(::fstat(ends[0], &hostEnd), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on descriptor 3 does not inherit close-on-exec, so it is the one end the
    // helper keeps.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
    // The argument after the command string becomes $0, here the path of the frames. The exec
    // turns the shell itself into sleep; as a separate child, sleep would survive the kill and
    // keep the socket open.
    const QByteArray command = QByteArrayLiteral("cat \"$0\" >&3 && exec sleep 600");
    const QByteArray path = script.toUtf8();
    char *arguments[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>(command.constData()),
                         const_cast<char *>(path.constData()), nullptr};
    pid_t helper = 0;
    ASSERT_EQ(::posix_spawn(&helper, "/bin/sh", &actions, nullptr, arguments, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);

    const auto ended = std::make_shared<bool>(false);
    // Declared outside the block so that the task outlives it, while the local reference to the
    // connection ends with the block.
    QCoro::Task<> serving;
    {
        const std::shared_ptr<tavrin::RemoteConnection> connection = tavrin::RemoteConnection::make(ends[0], QStringLiteral("controller"));
        generation = workspace->attach(connection, QStringLiteral("Killed"), [this] { return current; });
        serving = serveController(workspace.get(), connection, generation, ended);
    }
    // Both sides are awaited: Git has started the push, and the workspace counts the action that
    // waits for it.
    ASSERT_TRUE(spinUntil([&] { return git->state(a).operation.has_value() && workspace->actionsInFlight() == 1; }));
    ASSERT_TRUE(workspace->attached());

    // SIGKILL mid-push: the connection ends, and with it the session and every task of it.
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    int status = 0;
    // Reaps the helper, so that no zombie of it remains, and confirms that the signal ended it.
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return *ended; }));
    serving = QCoro::Task<>(); // the read loop's frame, and the connection it was given, go
    EXPECT_FALSE(workspace->attached());
    ASSERT_TRUE(spinUntil([&] { return workspace->actionsInFlight() == 0 && workspace->ownedTasks().count() == 0; }));
    EXPECT_EQ(workspace->watcherCount(), 0);
    EXPECT_FALSE(terminals->controllerViewedTab());
    EXPECT_TRUE(git->state(a).operation.has_value()) << "the push goes on on the host";
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(spinUntil([&] { return !git->state(a).operation.has_value(); }));
    EXPECT_TRUE(git->state(a).issue.has_value()) << "the push completed with the hook's refusal";
    // Holds only once both references are gone: the local one ended with its block, the
    // coroutine's with the reset of `serving`.
    EXPECT_FALSE(holdsSocket(hostEnd.st_ino)) << "the host's end of the connection is closed";
    // Comes last because the push's own processes may live until the hook has been released.
    EXPECT_EQ(testing_support::descendantsLeft(), QStringList());
}

} // namespace remote_host
