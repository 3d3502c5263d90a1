// The terminal host's bookkeeping with stand-in sessions, and its limit with real terminals.
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "OrvaneHarnessCore/Terminals/TerminalHost.h"

#include "TerminalSessionSupport.h"

#include <QtCore/QPromise>

#include <gtest/gtest.h>

#include <atomic>

using namespace orvane;
using namespace terminaltest;

namespace {

// A discovery whose login shell cannot deliver: the fallback, at once.
std::shared_ptr<TerminalDiscovery> quickDiscovery(const QString &home)
{
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = home;
    // Exits at once with a failure and prints nothing, so no test waits for a login shell.
    system.shell = QStringLiteral("/bin/false");
    // The fallback is made from this, so it is what the terminals started by the host receive.
    system.environment = terminalEnvironment(home);
    return std::make_shared<TerminalDiscovery>(system);
}

// A future that is already finished. It shares the promise's state, so it stays readable when the
// local promise is gone.
template <typename T>
QFuture<T> ready(T value)
{
    QPromise<T> promise;
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return promise.future();
}

// The same without a value, for calls that have nothing to wait for.
QFuture<void> done()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

// A session that runs nothing: the test ends it and makes it write.
class FakeSession final : public TerminalSession {
public:
    FakeSession(QUuid id, Output output, StateReport state) : id(id), output(std::move(output)), report(std::move(state)) {}

    std::optional<ClaudeLaunchSetup> claudeSetup() const override { return std::nullopt; }
    // Counted, so a test can check that the host started the reading exactly once.
    void startReading() override { ++readings; }
    QFuture<void> send(const QByteArray &) override { return done(); }
    QFuture<void> sendWhenRoom(const QByteArray &) override { return done(); }
    QFuture<void> resize(int, int) override { return done(); }
    // The first request ends the session, and any later one returns early: exchange hands back the
    // previous value, so even simultaneous stops give one report. 143 is 128 plus 15, the usual
    // code for an end by SIGTERM.
    void requestStop() override
    {
        if (stopped.exchange(true)) return;
        end(TerminalState::Phase::exited, 143);
    }
    // Finished from the start, because requestStop has already reported the final state when it
    // returns.
    QFuture<void> waitUntilFinished() override { return done(); }
    QFuture<TerminalState> currentState() override { return ready(last); }

    // Reports on the caller's thread, before it returns, so the tests can check the host right
    // afterwards. It sets three fields and leaves the others, such as a message set earlier.
    // Nothing stops a second call, which one test uses.
    void end(TerminalState::Phase phase, int code)
    {
        last.id = id;
        last.phase = phase;
        last.exitCode = code;
        report(last);
    }

    const QUuid id;
    Output output;
    StateReport report;
    TerminalState last;
    std::atomic<int> readings{0};
    std::atomic<bool> stopped{false};
};

// Makes fake sessions, optionally holding each construction until released.
struct FakeFactory {
    // Guards the flag, the count and the list below, since a construction can be held on one
    // thread while the test works on another.
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    // Constructions that have entered the factory and not yet been let through.
    int waiting = 0;
    std::vector<std::shared_ptr<FakeSession>> made;
    // While set, a construction throws this text and makes no session.
    std::optional<QString> failure;

    TerminalHost::SessionFactory factory()
    {
        // The function refers to this object, so the tests declare the factory before the host,
        // which is then destroyed first.
        return [this](const TerminalLaunch &launch, const QMap<QString, QString> &, const QString &,
                      TerminalSession::Output output, TerminalSession::StateReport state) -> std::shared_ptr<TerminalSession> {
            std::unique_lock guard(lock);
            // Counted and announced before the wait, so that waitUntilWaiting can see a
            // construction that is being held.
            ++waiting;
            changed.notify_all();
            // The wait gives up the lock, without which hold(false) could never get in to end it.
            changed.wait(guard, [&] { return !held; });
            --waiting;
            if (failure) throw platform::HarnessError(*failure);
            auto session = std::make_shared<FakeSession>(launch.id, std::move(output), std::move(state));
            made.push_back(session);
            return session;
        };
    }
    // Notifies on every change; a held construction looks at the flag again and goes on once it is
    // false.
    void hold(bool value)
    {
        std::lock_guard guard(lock);
        held = value;
        changed.notify_all();
    }
    // False when nothing has reached the factory within the watchdog time, so a broken host fails
    // the test and does not hang it.
    bool waitUntilWaiting()
    {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, watchdog, [&] { return waiting > 0; });
    }
    size_t count()
    {
        std::lock_guard guard(lock);
        return made.size();
    }
    // The newest session. At least one must have been made, since back() has no meaning on an
    // empty list.
    std::shared_ptr<FakeSession> last()
    {
        std::lock_guard guard(lock);
        return made.back();
    }
};

// The command is not run, as the sessions are fakes. Each call has to yield a launch with a new
// id, which the test with 64 terminals relies on.
TerminalLaunch fakeLaunch(const QString &folder)
{
    return launchOf(TerminalProfile{QStringLiteral("custom-x"), QStringLiteral("X"), QStringLiteral("/bin/true"), {}}, folder);
}

QString startError(TerminalHost &host, const TerminalLaunch &launch)
{
    return testing_support::harnessErrorText([&] { testing_support::waitFor(host.start(launch)); });
}

} // namespace

TEST(TerminalHost, AStartWhileTheSameIdStartsAndRepeatedStarts)
{
    Folder folder;
    FakeFactory fakes;
    TerminalHost host(orvanePath, fakes.factory(), quickDiscovery(folder.path()));
    // Reads the environment in advance, so the start below has only the construction to wait for.
    testing_support::waitFor(host.environment());
    const TerminalLaunch launch = fakeLaunch(folder.path());

    fakes.hold(true);
    // The task begins without being awaited and is kept until the construction is released;
    // awaiting it here would block the test.
    QCoro::Task<TerminalState> first = host.start(launch);
    ASSERT_TRUE(fakes.waitUntilWaiting());
    // The id is taken as soon as the first start begins, before any session exists.
    EXPECT_EQ(startError(host, launch), QStringLiteral("The terminal is already starting."));
    fakes.hold(false);
    const TerminalState running = testing_support::waitFor(std::move(first));
    EXPECT_EQ(running.id, launch.id);
    EXPECT_EQ(running.phase, TerminalState::Phase::running);
    EXPECT_EQ(fakes.last()->readings, 1);

    // An equal launch starts nothing; the same id with another size clashes.
    EXPECT_EQ(testing_support::waitFor(host.start(launch)), running);
    // The repeated start was answered with the running state, without a second construction.
    EXPECT_EQ(fakes.count(), 1u);
    TerminalLaunch wider = launch;
    // One changed field makes the launch unequal to the one running under this id.
    wider.columns = 100;
    EXPECT_EQ(startError(host, wider), QStringLiteral("The terminal ID is already in use."));

    // An ended terminal answers with its kept state and is not started again.
    fakes.last()->end(TerminalState::Phase::exited, 9);
    const TerminalState kept = testing_support::waitFor(host.start(launch));
    EXPECT_EQ(kept.phase, TerminalState::Phase::exited);
    EXPECT_EQ(kept.exitCode, 9);
    EXPECT_EQ(fakes.count(), 1u);
    // Unlike a repeated start, input and a new size are refused once the terminal has ended.
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(host.send(launch.id, "x")); }),
              QStringLiteral("The terminal is no longer running."));
    EXPECT_EQ(testing_support::harnessErrorText([&] { testing_support::waitFor(host.resize(launch.id, 80, 24)); }),
              QStringLiteral("The terminal is no longer running."));
}

TEST(TerminalHost, AFailedConstructionReleasesTheId)
{
    Folder folder;
    FakeFactory fakes;
    TerminalHost host(orvanePath, fakes.factory(), quickDiscovery(folder.path()));
    const TerminalLaunch launch = fakeLaunch(folder.path());
    fakes.failure = QStringLiteral("Invalid terminal command, directory, or size.");
    // The factory's error reaches the caller unchanged.
    EXPECT_EQ(startError(host, launch), QStringLiteral("Invalid terminal command, directory, or size."));
    fakes.failure.reset();
    // The same id again: had the failed start kept it, this one would be told that the terminal is
    // already starting.
    EXPECT_EQ(testing_support::waitFor(host.start(launch)).phase, TerminalState::Phase::running);
}

TEST(TerminalHost, KeepsSixtyFourActiveTerminalsAndSixtyFourResults)
{
    Folder folder;
    FakeFactory fakes;
    TerminalHost host(orvanePath, fakes.factory(), quickDiscovery(folder.path()));
    std::vector<TerminalLaunch> launches;
    for (int i = 0; i < 64; ++i) {
        launches.push_back(fakeLaunch(folder.path()));
        testing_support::waitFor(host.start(launches.back()));
    }
    // The limit applies before the factory is asked, so the count below stays at 64.
    EXPECT_EQ(startError(host, fakeLaunch(folder.path())), QStringLiteral("Orvane already has 64 active terminals."));
    EXPECT_EQ(fakes.count(), 64u);

    // Ending all of them, and a 65th, pushes the first result out.
    for (const auto &session : fakes.made) session->end(TerminalState::Phase::exited, 1);
    fakes.made.front()->end(TerminalState::Phase::exited, 2); // a second report replaces, no second entry
    // The ended terminals no longer count as active, so there is room again.
    const TerminalLaunch extra = fakeLaunch(folder.path());
    testing_support::waitFor(host.start(extra));
    fakes.last()->end(TerminalState::Phase::exited, 3);
    // The 65th result pushed out the oldest. The answer is that for an unknown id, without a code;
    // a kept result would say 2.
    const TerminalState forgotten = testing_support::waitFor(host.stop(launches[0].id));
    EXPECT_EQ(forgotten.phase, TerminalState::Phase::exited);
    EXPECT_EQ(forgotten.exitCode, std::nullopt);
    // Had the second report of the first terminal made its own entry, there would have been 66 and
    // this result would be gone too.
    EXPECT_EQ(testing_support::waitFor(host.stop(launches[1].id)).exitCode, 1);
    EXPECT_EQ(testing_support::waitFor(host.stop(extra.id)).exitCode, 3);
    // The forgotten id starts a new process.
    testing_support::waitFor(host.start(launches[0]));
    // 64 at first, the extra one and this restart.
    EXPECT_EQ(fakes.count(), 66u);
}

TEST(TerminalHost, ObserversStopsAndUnknownIds)
{
    Folder folder;
    FakeFactory fakes;
    TerminalHost host(orvanePath, fakes.factory(), quickDiscovery(folder.path()));

    // Stopping an unknown id is no error: the answer is a bare exited state with none of the
    // optional fields.
    const TerminalState unknown = testing_support::waitFor(host.stop(QUuid::createUuid()));
    EXPECT_EQ(unknown.phase, TerminalState::Phase::exited);
    EXPECT_EQ(unknown.exitCode, std::nullopt);
    EXPECT_EQ(unknown.message, std::nullopt);
    EXPECT_EQ(unknown.conversation, std::nullopt);
    EXPECT_EQ(unknown.resumeNotice, std::nullopt);
    EXPECT_EQ(unknown.claudeSetup, std::nullopt);
    // With no terminals it must simply finish.
    testing_support::waitFor(host.stopAll());

    // Output without an observer is acknowledged at once.
    const TerminalLaunch quiet = fakeLaunch(folder.path());
    testing_support::waitFor(host.start(quiet));
    bool acknowledged = false;
    // Otherwise a session waiting for the acknowledgement would stall when nobody watches it.
    fakes.last()->output("text", 1, [&] { acknowledged = true; });
    EXPECT_TRUE(acknowledged);

    // An observer registered before the start sees the output and every state; forget stops that.
    const TerminalLaunch watched = fakeLaunch(folder.path());
    QByteArray seen;
    std::vector<TerminalState> states;
    TerminalSession::Acknowledge held;
    // The observer keeps the acknowledgement and does not call it, so the test decides when the
    // chunk counts as handled.
    host.observe(watched.id, [&](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) {
        seen += chunk;
        held = acknowledge;
    }, [&](const TerminalState &state) { states.push_back(state); });
    testing_support::waitFor(host.start(watched));
    bool watchedAcknowledged = false;
    fakes.last()->output("chunk", 1, [&] { watchedAcknowledged = true; });
    EXPECT_EQ(seen, QByteArray("chunk"));
    // The host hands the acknowledgement on and must not give it in the observer's place.
    EXPECT_FALSE(watchedAcknowledged);
    held();
    EXPECT_TRUE(watchedAcknowledged);
    // The stop leads to requestStop, whose report reaches the observer before the answer is
    // returned.
    const TerminalState stopped = testing_support::waitFor(host.stop(watched.id));
    EXPECT_EQ(stopped.exitCode, 143);
    // One state, the final one: starting the fake session reported nothing.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0], stopped);

    // Forgetting removes the observer, not the terminal: quiet is still running here and is ended
    // by stopAll.
    host.forget(quiet.id);
    host.forget(watched.id);
    testing_support::waitFor(host.stopAll());
    // 143 shows that stopAll reached the terminal after it was forgotten, and that its result was
    // kept.
    EXPECT_EQ(testing_support::waitFor(host.stop(quiet.id)).exitCode, 143);
    // The stopped terminal has reported nothing further to its former observer.
    EXPECT_EQ(states.size(), 1u);
}

TEST(TerminalHost, AKeptFinalStateIsAnsweredWholeEveryTime)
{
    Folder folder;
    FakeFactory fakes;
    TerminalHost host(orvanePath, fakes.factory(), quickDiscovery(folder.path()));
    const TerminalLaunch launch = fakeLaunch(folder.path());
    testing_support::waitFor(host.start(launch));
    const std::shared_ptr<FakeSession> session = fakes.last();
    // Set before the end, which leaves the message alone and reports it with the rest.
    session->last.message = QStringLiteral("The program could not start.");
    session->end(TerminalState::Phase::failed, 127);
    // Twice, because an answer that moved the kept state out would be complete the first time and
    // lack its message the second.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // Both ways of asking, stop and a repeated start, must give the same whole state.
        for (const TerminalState &answered : {testing_support::waitFor(host.stop(launch.id)), testing_support::waitFor(host.start(launch))})
            EXPECT_EQ(answered, session->last) << "message: " << answered.message.value_or(QStringLiteral("none")).toStdString();
    }
}

// The host's environment is read once and kept; every later request, and the terminals started
// after them, still get all of it.
TEST(TerminalHost, ATerminalStartedAfterThreeEnvironmentRequestsHasTheLoginShellsPath)
{
    Folder folder;
    const QString home = folder.makeFolder(QStringLiteral("home"));
    const QString loginBin = folder.makeFolder(QStringLiteral("login-bin"));
    // Puts the scratch folder in front of the PATH, where it can only come from the login profile.
    folder.write(QStringLiteral("home/.bash_profile"), "export PATH='" + QFile::encodeName(loginBin) + "':\"$PATH\"\n");
    TerminalDiscovery::System system = TerminalDiscovery::System::live();
    system.home = home;
    system.shell = QStringLiteral("/bin/bash");
    // Needed here, unlike in the quick discovery, because bash really starts the helper.
    system.executable = orvanePath;
    system.environment = terminalEnvironment(home);
    // Patient: the limit is not what this tests, and the real bash must deliver.
    TerminalHost host(orvanePath, TerminalHost::liveSessions(quickTiming()), std::make_shared<TerminalDiscovery>(system, 120.0));

    // Three requests, since a kept map that was moved out would satisfy the first and leave later
    // ones empty.
    for (int request = 1; request <= 3; ++request)
        EXPECT_TRUE(testing_support::waitFor(host.environment()).value(QStringLiteral("PATH")).startsWith(loginBin + QLatin1Char(':')))
            << "request " << request;
    const TerminalLaunch launch = launchOf(shellCommand(QStringLiteral("printf 'PATH=%s\\n' \"$PATH\"")), folder.path());
    Recorder recorder;
    const TerminalSession::Output output = recorder.output();
    // The observer gets two arguments and the recorder takes three, so a 0 fills the middle one.
    // The function is held by value, as the host keeps the callback beyond this statement.
    host.observe(launch.id, [output](const QByteArray &chunk, const TerminalSession::Acknowledge &acknowledge) { output(chunk, 0, acknowledge); },
                 recorder.state());
    testing_support::waitFor(host.start(launch));
    ASSERT_TRUE(recorder.waitForFinalState());
    // Printed by the program inside the terminal, so this checks what the process received and not
    // just what the host answers.
    EXPECT_TRUE(recorder.text().contains("PATH=" + QFile::encodeName(loginBin) + ':')) << recorder.text().toStdString();
    host.forget(launch.id);
    testing_support::waitFor(host.stopAll());
}

TEST(TerminalHost, SixtyFourRealTerminalsAndStopAll)
{
    Folder folder;
    SharedLedger ledger(folder.makeFolder(QStringLiteral("ledger")));
    // Sixty-four samplers each reading the process table: sampled rarely here.
    // Each cat ends at the hang-up.
    TerminalSessionTiming timing = hangupTiming();
    timing.sampleInterval = std::chrono::seconds(2);
    TerminalHost host(orvanePath, TerminalHost::liveSessions(timing), quickDiscovery(folder.path()));
    // Without arguments cat waits for input, so all 64 stay alive until they are stopped.
    const TerminalProfile cat{QStringLiteral("custom-cat"), QStringLiteral("Cat"), QStringLiteral("/bin/cat"), {}};
    std::vector<pid_t> pids;
    std::vector<QUuid> ids;
    for (int i = 0; i < 64; ++i) {
        const TerminalLaunch launch = launchOf(cat, folder.path());
        ids.push_back(launch.id);
        ASSERT_EQ(testing_support::waitFor(host.start(launch)).phase, TerminalState::Phase::running) << i;
    }
    // The limit holds for real processes as it does for the fakes above.
    EXPECT_EQ(startError(host, launchOf(cat, folder.path())), QStringLiteral("Orvane already has 64 active terminals."));
    // Noted before the stop, because the ledger empties as the terminals end.
    for (int pid : ledger.listed()) pids.push_back(pid);
    EXPECT_EQ(pids.size(), 64u);

    testing_support::waitFor(host.stopAll());
    // Checked without waiting: the processes must be gone by the time stopAll finishes. The ledger
    // below is given some time.
    for (const pid_t pid : pids) EXPECT_FALSE(running(pid)) << pid;
    EXPECT_TRUE(eventually([&] { return ledger.listed().empty(); }));
    // All 64 results still fit the limit. The code is 128 plus the signal, which shows that the
    // hang-up ended each cat and no stronger signal was needed.
    for (const QUuid &id : ids) EXPECT_EQ(testing_support::waitFor(host.stop(id)).exitCode, 128 + SIGHUP);
}
