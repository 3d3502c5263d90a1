// The host workspace against a scripted controller: snapshots, patches, replies, terminal input and the
// output pump.
#include "RemoteHostFixture.h"

#include "Platform/HarnessError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>

#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace remote_host {

using Kind = RemoteMessage::Kind;

namespace {

std::vector<Kind> kindsOf(const std::vector<RemoteMessage> &messages)
{
    std::vector<Kind> kinds;
    for (const RemoteMessage &message : messages) kinds.push_back(message.kind);
    return kinds;
}

// The resident memory of this process.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// What a session's loop does with a controller's frames: each handed over once the one before was taken.
QCoro::Task<> handActions(RemoteHostWorkspace *workspace, QUuid generation, int count, std::shared_ptr<int> handed)
{
    for (int i = 0; i < count; ++i) {
        RemoteMessage message(Kind::action);
        message.id = QStringLiteral("flood-%1").arg(i);
        message.name = QStringLiteral("noSuchAction");
        co_await workspace->handle(std::move(message), generation);
        ++*handed;
    }
}

} // namespace

TEST_F(RemoteHostTest, SnapshotsAndOnePatchPerTurnOfVisibleChanges)
{
    openHost();
    attachController(QString());
    const RemoteMessage first = controller->messages().at(0);
    ASSERT_EQ(first.kind, Kind::snapshot);
    ASSERT_TRUE(first.snapshot);
    EXPECT_EQ(first.snapshot->revision, 1u);
    EXPECT_EQ(first.snapshot->computerName, QStringLiteral("Mac")) << "an empty name is sent as Mac";
    EXPECT_FALSE(first.revision) << "the revision travels inside the snapshot";

    // Selecting another project on the host: one patch naming the selection.
    model->selectProject(project(1).id);
    ASSERT_TRUE(spinUntil([&] {
        return controller->messages().size() >= 2 && !model->loadingProject() && !model->loadingDevices() && !model->refreshingDevices();
    }));
    settle();
    std::vector<RemoteMessage> messages = controller->messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[1].kind, Kind::patch);
    EXPECT_EQ(messages[1].revision, 2u);
    EXPECT_EQ(messages[1].snapshot->revision, 2u);
    EXPECT_TRUE(messages[1].domains->contains(QStringLiteral("selection")));
    // The window model may still publish late results of the selection; the count below looks only
    // at patches that name the workbench.
    const std::size_t before = messages.size();
    const auto workbenchPatches = [&] {
        std::vector<RemoteMessage> found;
        const std::vector<RemoteMessage> all = controller->messages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].kind == Kind::patch && all[i].domains->contains(QStringLiteral("workbench"))) found.push_back(all[i]);
        return found;
    };

    // Ten changes within one turn: one patch.
    const bool open = navigation.diagnosticsOpen();
    for (int i = 0; i < 10; ++i) navigation.setDiagnosticsOpen(i % 2 == 0 ? open : !open);
    ASSERT_TRUE(spinUntil([&] { return !workbenchPatches().empty(); }));
    settle();
    ASSERT_EQ(workbenchPatches().size(), 1u);
    EXPECT_EQ(workbenchPatches().front().snapshot->workbenchOpen, !open);

    // Changes that leave the state as it was: nothing.
    navigation.setDiagnosticsOpen(open);
    navigation.setDiagnosticsOpen(!open);
    settle();
    EXPECT_EQ(workbenchPatches().size(), 1u);

    // resync: a full snapshot at the next revision; the watchers are not doubled.
    const qsizetype watchers = workspace->watcherCount();
    ASSERT_GT(watchers, 0);
    const std::uint64_t revision = workspace->revision();
    hand(RemoteMessage(Kind::resync));
    const auto resent = [&] {
        for (const RemoteMessage &message : controller->messages())
            if (message.kind == Kind::snapshot && message.snapshot->revision > 1) return std::optional(message);
        return std::optional<RemoteMessage>();
    };
    ASSERT_TRUE(spinUntil([&] { return resent().has_value(); }));
    EXPECT_EQ(resent()->snapshot->revision, revision + 1);
    EXPECT_EQ(workspace->watcherCount(), watchers);
}

TEST_F(RemoteHostTest, ActionsAreAnsweredByIdentifierWithTheResultBeforeItsPatch)
{
    openHost();
    controller = connect();
    // Before the first snapshot: refused with its identifier; without one, no reply at all.
    RemoteMessage early = actionMessage(RemoteActionName::refreshProject);
    EXPECT_EQ(answer(act(early)), QStringLiteral("The workspace is not attached."));
    RemoteMessage anonymous = actionMessage(RemoteActionName::refreshProject);
    anonymous.id.reset();
    hand(anonymous);
    hand(RemoteMessage(Kind::attach));
    ASSERT_TRUE(spinUntil([&] { return controller->messages().size() >= 2; }));
    settle();
    std::vector<Kind> firstTwo = kindsOf(controller->messages());
    firstTwo.resize(2);
    EXPECT_EQ(firstTwo, (std::vector{Kind::error, Kind::snapshot}));
    EXPECT_EQ(controller->messages().front().id, early.id);

    // An action that changes the selection: its result first, then a patch with the change.
    RemoteActionBody body;
    body.projectID = project(1).id;
    const RemoteMessage action = actionMessage(RemoteActionName::selectProject, body);
    EXPECT_EQ(act(action).kind, Kind::result);
    const auto replyAt = [&] {
        const std::vector<RemoteMessage> all = controller->messages();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].id == action.id) return i;
        return all.size();
    };
    ASSERT_TRUE(spinUntil([&] { return controller->messages().size() > replyAt() + 1; }));
    const std::vector<RemoteMessage> messages = controller->messages();
    const RemoteMessage &patch = messages[replyAt() + 1];
    EXPECT_EQ(patch.kind, Kind::patch);
    EXPECT_TRUE(patch.domains->contains(QStringLiteral("selection")));
    EXPECT_EQ(patch.snapshot->selectedProjectID, project(1).id);
    for (std::size_t i = 0; i < replyAt(); ++i)
        EXPECT_FALSE(messages[i].snapshot && messages[i].snapshot->selectedProjectID == project(1).id) << "no patch before the result";
    EXPECT_EQ(model->remoteLink()->acceptingHostActions, false) << "the link guard is put back";
    EXPECT_TRUE(model->remoteLink()->actions.empty());

    // An action that throws is answered with its error, "The action failed." when that says nothing;
    // what it changed before it threw reaches the controller in the patch after the error.
    struct Failure {
        std::function<void()> raise;
        QString answer;
    };
    const std::vector<Failure> failures = {
        {[] { throw std::runtime_error(""); }, QStringLiteral("The action failed.")},
        {[] { throw platform::HarnessError(QStringLiteral("The disk is full.")); }, QStringLiteral("The disk is full.")},
        {[] { throw 7; }, QStringLiteral("Unknown error")},
    };
    for (const Failure &failure : failures) {
        workspace->beforeAction = [&](const RemoteMessage &) {
            navigation.setDiagnosticsOpen(!navigation.diagnosticsOpen());
            failure.raise();
        };
        const RemoteMessage failing = actionMessage(RemoteActionName::refreshProject);
        const RemoteMessage reply = act(failing);
        EXPECT_EQ(reply.kind, Kind::error);
        EXPECT_EQ(answer(reply), failure.answer);
        const auto patchAfter = [&]() -> std::optional<RemoteMessage> {
            bool replied = false;
            for (const RemoteMessage &message : controller->messages()) {
                if (message.id == failing.id) replied = true;
                else if (replied && message.kind == Kind::patch && message.domains->contains(QStringLiteral("workbench"))) return message;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(spinUntil([&] { return patchAfter().has_value(); })) << failure.answer.toStdString();
        EXPECT_EQ(patchAfter()->snapshot->workbenchOpen, navigation.diagnosticsOpen());
    }
    workspace->beforeAction = nullptr;
}

TEST_F(RemoteHostTest, TerminalInputSubscriptionsAndOutputFrames)
{
    openHost();
    const QUuid tab = terminals->openTab(TerminalProfile::shell(), project(0), std::nullopt, std::nullopt).value();
    ASSERT_TRUE(spinUntil([&] { return terminals->liveID(tab).has_value(); }));
    TerminalOutputRelay &relay = terminals->outputRelay();
    const QByteArray history = QByteArray(100'000, 'h') + QByteArray(500'000, 'n');
    relay.record(history, tab);

    controller = connect();
    RemoteMessage subscribe(Kind::subscribeTerminal);
    subscribe.tab = tab;
    hand(subscribe);
    workspace->terminalInput("early", tab, generation);
    EXPECT_FALSE(relay.isSubscribed(tab)) << "nothing is subscribed before the first snapshot";
    hand(RemoteMessage(Kind::attach));
    ASSERT_TRUE(spinUntil([&] { return !controller->messages().empty(); }));

    // Input: up to 1 MiB passes, more or nothing is dropped, as is input of another generation.
    struct InputCase {
        qsizetype size;
        bool delivered;
    };
    const auto writtenBytes = [&] {
        qsizetype total = 0;
        for (const QByteArray &bytes : terminalHost->written) total += bytes.size();
        return total;
    };
    for (const InputCase c : {InputCase{1'048'576, true}, InputCase{1'048'577, false}, InputCase{0, false}}) {
        const qsizetype written = writtenBytes();
        workspace->terminalInput(QByteArray(c.size, 'i'), tab, generation);
        workspace->terminalInput("stale", tab, QUuid::createUuid());
        spinUntil([&] { return writtenBytes() == written + c.size && terminals->pendingInput(tab) == 0; }, c.delivered ? 60000 : 50);
        settle();
        EXPECT_EQ(writtenBytes(), written + (c.delivered ? c.size : 0)) << c.size;
    }

    // Subscribing replays the newest 512 KiB first, then live output follows in frames of 64 KiB.
    hand(subscribe);
    relay.record(QByteArray(200'000, 'x'), tab);
    ASSERT_TRUE(spinUntil([&] { return controller->output().size() == 12; }));
    QByteArray replay;
    std::vector<qsizetype> sizes;
    for (const auto &frame : controller->output()) {
        EXPECT_EQ(frame.terminal, tab);
        sizes.push_back(frame.data.size());
        replay += frame.data;
    }
    EXPECT_EQ(sizes, (std::vector<qsizetype>{65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 3392}));
    EXPECT_EQ(replay.left(524'288), history.right(524'288));
    EXPECT_EQ(replay.mid(524'288), QByteArray(200'000, 'x'));

    // A second controller: the first pump and its subscriptions end; the new one subscribes again and
    // still gets the recent output.
    auto second = connect(QStringLiteral("Other"));
    EXPECT_FALSE(relay.isSubscribed(tab));
    relay.record("after", tab);
    hand(RemoteMessage(Kind::attach));
    ASSERT_TRUE(spinUntil([&] { return !second->messages().empty(); }));
    hand(subscribe);
    QByteArray replayed;
    ASSERT_TRUE(spinUntil([&] {
        replayed.clear();
        for (const auto &frame : second->output()) replayed += frame.data;
        return replayed.size() == 524'288;
    }));
    EXPECT_EQ(replayed, relay.output(tab));
    EXPECT_EQ(replayed.right(5), QByteArray("after"));
    settle();
    EXPECT_EQ(controller->output().size(), 12u) << "the first controller gets nothing more";
    // A detach of the earlier generation changes nothing.
    workspace->detach(QUuid::createUuid());
    EXPECT_TRUE(relay.isSubscribed(tab));
    controller = std::move(second);
}

TEST_F(RemoteHostTest, ThePumpWritesEachChunkAsItsOutputFramesBackToBack)
{
    openHost();
    const QUuid tab = terminals->openTab(TerminalProfile::shell(), project(0), std::nullopt, std::nullopt).value();
    const QUuid quiet = terminals->openTab(TerminalProfile::shell(), project(0), std::nullopt, std::nullopt).value();
    TerminalOutputRelay &relay = terminals->outputRelay();
    relay.record("abc", tab);

    // The controller's end read raw: what the host writes, byte for byte.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    generation = workspace->attach(tavrin::RemoteConnection::make(fds[0], QStringLiteral("controller")), QStringLiteral("Studio"),
                                   [this] { return current; });
    QByteArray wire;
    const auto arrived = [&](qsizetype size) {
        return spinUntil([&] {
            char buffer[65'536];
            for (ssize_t n; (n = ::read(fds[1], buffer, sizeof buffer)) > 0;) wire.append(buffer, n);
            return wire.size() >= size;
        });
    };
    hand(RemoteMessage(Kind::attach));
    ASSERT_TRUE(arrived(4));
    const qsizetype snapshot = 4 + qsizetype((uchar(wire[0]) << 24) | (uchar(wire[1]) << 16) | (uchar(wire[2]) << 8) | uchar(wire[3]));
    ASSERT_TRUE(arrived(snapshot));
    wire.remove(0, snapshot);

    // The replayed ring, an empty replay and live output of several frames each go as the encoded frames
    // of their chunk, in order, with nothing between them.
    struct Step {
        QUuid tab;
        QByteArray bytes;
        std::function<void()> cause;
    };
    QByteArray live(200'000, Qt::Uninitialized);
    for (qsizetype i = 0; i < live.size(); ++i) live[i] = char(i * 7);
    const auto subscribing = [&](const QUuid &id) {
        return [&, id] {
            RemoteMessage subscribe(Kind::subscribeTerminal);
            subscribe.tab = id;
            hand(subscribe);
        };
    };
    const std::vector<Step> steps = {
        {tab, "abc", subscribing(tab)},
        {quiet, QByteArray(), subscribing(quiet)},
        {tab, live, [&] { relay.record(live, tab); }},
        {tab, live.left(65'536), [&] { relay.record(live.left(65'536), tab); }},
    };
    for (const Step &step : steps) {
        QByteArray expected;
        for (const RemoteFrame &frame : RemoteFrame::terminalOutputFrames(step.tab, step.bytes)) expected += frame.encoded();
        step.cause();
        ASSERT_TRUE(arrived(expected.size())) << step.bytes.size();
        EXPECT_TRUE(wire == expected) << step.bytes.size() << " bytes of output, " << wire.size() << " on the wire";
        wire.clear();
    }
    ::close(fds[1]);
}

// The pump can be in the middle of a send that a controller which never reads will never finish:
// shutting the workspace down ends that session's connection rather than waiting on it.
TEST_F(RemoteHostTest, ShuttingDownWhileAStalledControllerHoldsASendEndsAtOnce)
{
    openLiveHost();
    const QUuid tab = terminals->openTab(plainBash, project(0), fileLocation(base() + QStringLiteral("/home"), true), std::nullopt).value();
    const TerminalOutputRelay &relay = terminals->outputRelay();
    ASSERT_TRUE(spinUntil([&] {
        const QByteArray shown = relay.output(tab);
        return shown.endsWith("$ ") || shown.endsWith("# ");
    }, 60'000));
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    bool unreadOpen = true;
    const auto closeUnread = qScopeGuard([&] {
        if (unreadOpen) ::close(fds[1]);
    });
    generation = workspace->attach(tavrin::RemoteConnection::make(fds[0], QStringLiteral("controller")), QStringLiteral("Studio"),
                                   [this] { return current; });
    hand(RemoteMessage(Kind::attach));
    RemoteMessage subscribe(Kind::subscribeTerminal);
    subscribe.tab = tab;
    hand(subscribe);
    workspace->terminalInput(QByteArrayLiteral("head -c 4000000 /dev/zero | tr '\\0' x; echo; echo end-$((6 * 7))\n"), tab, generation);
    // The host's writes have stalled: output waits for the controller.
    ASSERT_TRUE(spinUntil([&] { return relay.pendingBytes() > 0; }, 60'000));

    bool ended = false;
    auto stopping = [](RemoteHostWorkspace *host, bool *ended) -> QCoro::Task<> {
        auto shutdown = host->shutdown();
        co_await shutdown;
        *ended = true;
    }(workspace.get(), &ended);
    EXPECT_TRUE(spinUntil([&] { return ended; }, 20'000)) << "the shutdown waited on the stalled send";
    if (!ended) {
        ::close(fds[1]);
        unreadOpen = false;
        ASSERT_TRUE(spinUntil([&] { return ended; }, 20'000));
    }
    workspace.reset();
}

} // namespace remote_host

namespace remote_host {

TEST_F(RemoteHostTest, APseudoTerminalsOutputReachesTheController)
{
    // A bash on a real pseudo-terminal of the terminal host.
    openLiveHost();
    const QString home = base() + QStringLiteral("/home");
    const QUuid tab = terminals->openTab(plainBash, project(0), fileLocation(home, true), std::nullopt).value();
    ASSERT_TRUE(spinUntil([&] { return terminals->state(tab) == TerminalTabState::running(); }));
    attachController();
    RemoteMessage subscribe(Kind::subscribeTerminal);
    subscribe.tab = tab;
    hand(subscribe);

    // The controller's input reaches the shell through the pseudo-terminal, and what the shell prints,
    // 300,000 bytes in one go among it, comes back in terminal frames of the tab.
    workspace->terminalInput("tty; head -c 300000 /dev/zero | tr '\\0' x; echo; echo end-$((6 * 7))\n", tab, generation);
    const auto received = [&] { return controller->outputOf(tab); };
    ASSERT_TRUE(spinUntil([&] { return received().contains("end-42"); }, 60'000)) << received().right(200).toStdString();
    const QByteArray output = received();
    EXPECT_TRUE(output.contains("/dev/pts/")) << "the shell runs on a pseudo-terminal";
    EXPECT_GE(output.count('x'), 300'000);
    for (const auto &frame : controller->output()) EXPECT_LE(frame.data.size(), 65'536);
    // The shell may still print its prompt: once the controller has caught up, it saw what the host's ring holds.
    EXPECT_TRUE(spinUntil([&] {
        const QByteArray seen = received();
        return seen == terminals->outputRelay().output(tab).right(seen.size());
    })) << "the controller saw what the host's ring holds";
}

TEST_F(RemoteHostTest, AControllerThatStopsReadingWhile64TerminalsPrintKeepsTheHostUnderItsBound)
{
    openLiveHost();
    const QString home = base() + QStringLiteral("/home");
    std::vector<QUuid> tabs;
    for (int i = 0; i < 64; ++i) {
        tabs.push_back(terminals->openTab(plainBash, project(0), fileLocation(home, true), std::nullopt).value());
    }
    // Each shell has shown its prompt, so what is typed next is read as a command. 64 shells start slowly
    // on a busy machine: the wait goes on while more of them show their prompts.
    const TerminalOutputRelay &relay = terminals->outputRelay();
    std::size_t prompted = 0;
    ASSERT_TRUE(testing_support::spinWhileProgressing(
        [&] {
            prompted = std::size_t(std::count_if(tabs.cbegin(), tabs.cend(), [&](const QUuid &tab) {
                const QByteArray shown = relay.output(tab);
                return shown.endsWith("$ ") || shown.endsWith("# ");
            }));
            return prompted == tabs.size();
        },
        [&] { return prompted; }))
        << prompted << " of " << tabs.size() << " shells showed their prompt";

    // A controller whose end of the connection nobody reads: the host's writes stall once the socket is full.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Until the reader takes it over, closing that end is what lets a failed test's host stop.
    bool readerMade = false;
    const auto closeUnread = qScopeGuard([&] {
        if (!readerMade) ::close(fds[1]);
    });
    generation = workspace->attach(tavrin::RemoteConnection::make(fds[0], QStringLiteral("controller")), QStringLiteral("Studio"),
                                   [this] { return current; });
    hand(RemoteMessage(Kind::attach));
    for (const QUuid &tab : tabs) {
        RemoteMessage subscribe(Kind::subscribeTerminal);
        subscribe.tab = tab;
        hand(subscribe);
    }

    // 64 × 400,000 bytes: more than the bound waits for the stalled controller.
    qsizetype most = 0;
    for (int i = 0; i < 64; ++i)
        workspace->terminalInput(QStringLiteral("head -c 400000 /dev/zero | tr '\\0' x; echo; echo end-%1-$((6 * 7))\n").arg(i).toUtf8(), tabs[size_t(i)],
                                 generation);
    // A look copies a tab's ring: one tab at a time, in order, a few times a second, until the last has
    // printed its end (the shell's prompt follows it).
    std::size_t done = 0;
    QElapsedTimer looked;
    ASSERT_TRUE(testing_support::spinWhileProgressing(
        [&] {
            most = std::max(most, relay.pendingBytes());
            // Asked again once it held: the answer stays.
            if (done == tabs.size()) return true;
            if (looked.isValid() && !looked.hasExpired(100)) return false;
            looked.start();
            while (done < tabs.size() && relay.output(tabs[done]).right(64).contains("-42")) ++done;
            return done == tabs.size();
        },
        [&] { return done; }))
        << done << " of " << tabs.size() << " tabs printed their end";
    EXPECT_GT(most, 0) << "output waited for the controller";
    EXPECT_LE(most, TerminalOutputRelay::pendingLimit);

    // Once it reads again, the controller gets every tab's newest output.
    ScriptedController reader(tavrin::RemoteConnection::make(fds[1], QStringLiteral("peer")));
    readerMade = true;
    for (int i = 0; i < 64; ++i) {
        const QByteArray marker = QStringLiteral("end-%1-42").arg(i).toUtf8();
        ASSERT_TRUE(spinUntil([&] { return reader.outputOf(tabs[size_t(i)]).contains(marker); }, 60'000)) << i;
    }
}

// 200,000 actions from a controller that reads none of the answers: once its bound of actions is in
// flight the host takes no more (the session stops reading it), says why once, and its memory stays put.
TEST_F(RemoteHostTest, AControllerThatSendsActionsAndReadsNothingIsHeldAtTheBound)
{
    openHost();
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    const auto closeUnread = qScopeGuard([&] { ::close(fds[1]); });
    generation = workspace->attach(tavrin::RemoteConnection::make(fds[0], QStringLiteral("controller")), QStringLiteral("Studio"),
                                   [this] { return current; });
    hand(RemoteMessage(Kind::attach));
    const qint64 before = residentBytes();
    auto handed = std::make_shared<int>(0);
    auto flooding = handActions(workspace.get(), generation, 200'000, handed);
    ASSERT_TRUE(spinUntil([&] { return workspace->actionsInFlight() >= RemoteHostWorkspace::actionLimit; }, 60'000));
    // Held: what was handed no longer grows while the answers wait for the controller.
    settle();
    const int held = *handed;
    settle();
    EXPECT_EQ(*handed, held);
    EXPECT_EQ(workspace->actionsInFlight(), RemoteHostWorkspace::actionLimit);
    EXPECT_LT(held, 200'000 / 10) << "only what the socket's buffer holds was answered";
    const qint64 grown = residentBytes() - before;
    EXPECT_LT(grown, qint64(64) << 20) << grown;
    EXPECT_EQ(logged.count(QStringLiteral("Remote control paused reading: 64 actions of the controlling computer are waiting for their answers.")), 1)
        << logged.join('\n').toStdString();
    std::printf("handed %d of 200000 actions; resident memory grew by %lld KiB\n", held, static_cast<long long>(grown / 1024));

    // The session ends: whatever waited lets go.
    workspace->detach(generation);
    testing_support::waitFor(std::move(flooding));
}

} // namespace remote_host
