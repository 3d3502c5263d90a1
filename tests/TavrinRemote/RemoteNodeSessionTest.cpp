#include "RemoteNodeSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;
using orvane::services::RemoteStandIn;

namespace {

const QString sessionRealm = QStringLiteral("realm-acct-1");

RemoteStorage::Records sessionRecords(const NodeRig &rig)
{
    std::lock_guard lock(RemoteStorage::recordsLock());
    return rig.storage().readRecords();
}

bool sessionUpAgain(const StateLog &states)
{
    // An up state after a later start.
    return states.reached([&, seenStart = false](const RemoteNodeState &state) mutable {
        if (state == RemoteNodeState::starting()) seenStart = true;
        return seenStart && state.isUp();
    });
}

} // namespace

TEST(RemoteNodeSessionTest, ALoginRequestRepairsTheNodeAndJoinsAnew)
{
    NodeRig rig;
    TransportLogCapture log;
    rig.service.setJoinQueue(1, 50); // each join waits once, and the test looks at the disk then
    struct Seen {
        std::mutex lock;
        QList<std::pair<bool, bool>> pendingAndFolder;
    };
    auto seen = std::make_shared<Seen>();
    const RemoteStorage storage = rig.storage();
    rig.clock.state->onSleep = [seen, storage] {
        bool pending = false;
        {
            std::lock_guard lock(RemoteStorage::recordsLock());
            const auto records = storage.readRecords();
            pending = records.pendingRepairs && records.pendingRepairs->contains(sessionRealm);
        }
        std::lock_guard guard(seen->lock);
        seen->pendingAndFolder.append({pending, QFileInfo::exists(storage.realmDirectory(sessionRealm))});
    };
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    const qsizetype firstUp = states.seen->size();
    nodenet::postBus(NodeRig::newestEngineNode(), "login-required", nullptr, nullptr);
    ASSERT_TRUE(states.reached([](const RemoteNodeState &state) { return state.isUp(); }, int(firstUp)));
    testing_support::waitFor(node->halt());

    const QStringList after = states.texts().mid(firstUp);
    EXPECT_EQ(after, (QStringList{QStringLiteral("repairing"), QStringLiteral("starting"), QStringLiteral("up(127.77.0.2, -)"), QStringLiteral("idle")}));
    {
        std::lock_guard guard(seen->lock);
        ASSERT_EQ(seen->pendingAndFolder.size(), 2);
        // While the new join waited: the realm listed as pending, its folder gone.
        EXPECT_EQ(seen->pendingAndFolder[1], std::pair(true, false));
    }
    const auto records = sessionRecords(rig);
    EXPECT_FALSE(records.pendingRepairs && records.pendingRepairs->contains(sessionRealm));
    EXPECT_EQ(records.repairs.at(sessionRealm).size(), 1u);
    EXPECT_EQ(rig.joins(), 2);
    EXPECT_EQ(log.containing(QStringLiteral("The node's identity was refused (login-required); repairing")).size(), 1);
}

TEST(RemoteNodeSessionTest, AFourthRepairWithinAnHourWaitsForTheBudget)
{
    NodeRig rig;
    TransportLogCapture log;
    const RemoteInstant now = rig.clock.timing().now();
    rig.storage().writeRecords([&](RemoteStorage::Records &records) {
        for (const auto ago : {10min, 20min, 30min}) records.repairs[sessionRealm].push_back(RemoteStorage::referenceSeconds(now - ago));
    });
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    nodenet::postBus(NodeRig::newestEngineNode(), "login-required", nullptr, nullptr);
    ASSERT_TRUE(states.reached(RemoteNodeState::failed(QStringLiteral("repair limit"))));
    // After the wait the saved node is tried again, without a join.
    ASSERT_TRUE(sessionUpAgain(states));
    testing_support::waitFor(node->halt());
    EXPECT_EQ(log.containing(QStringLiteral("Repairs for realm realm-acct-1 are used up; trying again in 1800s")).size(), 1);
    EXPECT_EQ(rig.waits.waits(), (QList<std::chrono::nanoseconds>{1800s}));
    EXPECT_EQ(rig.joins(), 1);
    EXPECT_FALSE(states.texts().contains(QStringLiteral("repairing")));
}

TEST(RemoteNodeSessionTest, ANodeThatNeverComesUpTimesOutAndItsLogsGoAfterThree)
{
    NodeRig rig;
    rig.policy.upTimeout = 30ms;
    rig.waits.holdFrom(4);
    nodenet::StandInFaults faults;
    faults.hangUp = true;
    nodenet::setFaults(faults);
    auto node = rig.node();
    testing_support::waitFor(node->start());
    ASSERT_TRUE(spinUntil([&] { return rig.waits.heldCount() == 1; }));
    EXPECT_EQ(rig.counters(node).consecutiveUpTimeouts, 4);
    EXPECT_EQ(nodenet::startedNodes().size(), 4);
    QFile engineLog(QDir(rig.storage().realmDirectory(sessionRealm)).filePath(QStringLiteral("loopnet.log1.txt")));
    ASSERT_TRUE(engineLog.open(QIODevice::ReadOnly));
    // Only the fourth start wrote into it: the three before were removed first.
    EXPECT_EQ(engineLog.readAll().count("loopnet: starting node"), 1);
    EXPECT_EQ(testing_support::waitFor(node->state()), RemoteNodeState::degraded(QStringLiteral("start timed out")));
}

TEST(RemoteNodeSessionTest, AHungCloseLeaksTheNodeAndAPanicPoisonsIt)
{
    const struct {
        bool panic;
        RemoteNodeState ending;
        const char *line;
    } rows[] = {
        {false, RemoteNodeState::leaked(), "The tailnet node did not close in time; remote access is off until the app restarts"},
        {true, RemoteNodeState::poisoned(), "The tailnet engine panicked; remote access is off until the app restarts: panic: runtime error: boom"},
    };
    for (const auto &row : rows) {
        NodeRig rig;
        rig.policy.closeTimeout = 30ms;
        TransportLogCapture log;
        auto node = rig.node();
        StateLog states(node);
        testing_support::waitFor(node->start());
        ASSERT_TRUE(states.reachedUp());
        const std::size_t abandoned = RemoteNode::abandonedNodeHandles().size();
        if (row.panic) {
            nodenet::writeLog(NodeRig::newestEngineNode(), "panic: runtime error: boom\n");
        } else {
            nodenet::StandInFaults faults;
            faults.hangClose = true;
            nodenet::setFaults(faults);
            nodenet::postBus(NodeRig::newestEngineNode(), "stopped", nullptr, nullptr);
        }
        ASSERT_TRUE(states.reached(row.ending));
        EXPECT_FALSE(rig.counters(node).running);
        EXPECT_EQ(log.containing(QString::fromLatin1(row.line)).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        const auto handles = RemoteNode::abandonedNodeHandles();
        ASSERT_EQ(handles.size(), abandoned + 1);
        if (row.panic) {
            // Never closed: the engine still runs it.
            EXPECT_EQ(testing_support::waitFor(handles.back()->status()).backendState, QStringLiteral("running"));
        }
        EXPECT_EQ(errorOf<RemoteError>(node->start()), RemoteError(RemoteError::Case::nodeTerminal));
        EXPECT_EQ(errorOf<RemoteError>(node->runningHandle()), RemoteError(RemoteError::Case::nodeTerminal));
    }
}

TEST(RemoteNodeSessionTest, JoinRefusalsEndTheNodeOrBackOff)
{
    const struct {
        int status;
        const char *code;
        bool final;
    } rows[] = {{403, "REMOTE_REALM_FORBIDDEN", true}, {403, "REMOTE_DEVICE_FORBIDDEN", true}, {429, "REMOTE_RATE_LIMITED", false}};
    for (const auto &row : rows) {
        NodeRig rig;
        rig.service.script("POST", QStringLiteral("remote/join"), {RemoteStandIn::refusal(row.status, row.code)});
        auto node = rig.node();
        StateLog states(node);
        testing_support::waitFor(node->start());
        if (row.final) {
            ASSERT_TRUE(states.reached(RemoteNodeState::failed(QString::fromLatin1(row.code))));
            EXPECT_TRUE(spinUntil([&] { return !rig.counters(node).running; }));
            EXPECT_EQ(rig.joins(), 1);
        } else {
            ASSERT_TRUE(states.reachedUp());
            EXPECT_TRUE(states.texts().contains(QStringLiteral("degraded(%1)").arg(QString::fromLatin1(row.code))));
            EXPECT_EQ(rig.joins(), 2);
            EXPECT_EQ(rig.waits.waits().size(), 1);
        }
        EXPECT_EQ(testing_support::waitFor(node->diagnostics()).lastError, row.final ? std::optional(QString::fromLatin1(row.code)) : std::nullopt);
    }
}

TEST(RemoteNodeSessionTest, AnEventOfAnEarlierSessionIsIgnored)
{
    NodeRig rig;
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    rig.waits.holdFrom(1);
    nodenet::postBus(NodeRig::newestEngineNode(), "stopped", nullptr, nullptr);
    ASSERT_TRUE(spinUntil([&] { return rig.waits.heldCount() == 1; }));
    // Reported during the backoff of session 1, delivered while session 2 runs.
    testing_support::waitFor(node->pathChanged(true));
    rig.waits.release();
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).staleEvents == 1; }));
    const RemoteNode::Counters counters = rig.counters(node);
    EXPECT_EQ(counters.generation, 2u);
    EXPECT_EQ(counters.healthyPolls, 0);
    std::lock_guard guard(rig.engine->script->lock);
    EXPECT_EQ(rig.engine->script->statusCalls, 0);
}

TEST(RemoteNodeSessionTest, AWholeHealthyWindowResetsTheAttempt)
{
    NodeRig rig;
    rig.service.script("POST", QStringLiteral("remote/join"), QList<RemoteStandIn::Answer>(4, RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED")));
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    EXPECT_EQ(rig.counters(node).attempt, 4);
    rig.advance(299s);
    testing_support::waitFor(node->wake());
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls == 1; })); // the wake's poll
    EXPECT_EQ(rig.counters(node).attempt, 4);
    rig.advance(1s);
    testing_support::waitFor(node->wake());
    ASSERT_TRUE(spinUntil([&] { return rig.counters(node).healthyPolls == 2; }));
    EXPECT_EQ(rig.counters(node).attempt, 0);
}

TEST(RemoteNodeSessionTest, BackoffWaitsGrowWithTheAttemptWithinTheirJitter)
{
    NodeRig rig;
    rig.service.script("POST", QStringLiteral("remote/join"), QList<RemoteStandIn::Answer>(9, RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED")));
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    const auto waits = rig.waits.waits();
    ASSERT_EQ(waits.size(), 9);
    for (int attempt = 1; attempt <= 9; ++attempt) {
        const auto base = RemoteSupervisorPolicy::standard().backoffStep(attempt);
        EXPECT_GE(waits[attempt - 1], base * 8 / 10) << attempt;
        EXPECT_LE(waits[attempt - 1], base * 12 / 10) << attempt;
    }
    EXPECT_GE(waits[0], 4s);
    EXPECT_LE(waits[0], 6s);
    EXPECT_GE(waits[8], 240s);
    EXPECT_LE(waits[8], 360s);
}

TEST(RemoteNodeSessionTest, BackoffLinesGiveWholeSeconds)
{
    NodeRig rig;
    TransportLogCapture log;
    rig.policy.backoff = {4900ms};
    rig.policy.jitter = {1.0, 1.0};
    rig.service.script("POST", QStringLiteral("remote/join"), {RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED")});
    auto node = rig.node();
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reachedUp());
    testing_support::waitFor(node->halt());
    EXPECT_EQ(rig.waits.waits(), (QList<std::chrono::nanoseconds>{4900ms}));
    EXPECT_EQ(log.containing(QStringLiteral("Retrying the node in 4s (attempt 1): REMOTE_RATE_LIMITED")).size(), 1);
}

TEST(RemoteNodeSessionTest, APauseEndsABackoffAtOnce)
{
    NodeRig rig;
    rig.policy.backoff = {std::chrono::hours(1)};
    rig.service.script("POST", QStringLiteral("remote/join"), {RemoteStandIn::refusal(429, "REMOTE_RATE_LIMITED")});
    auto node = rig.node(std::nullopt, false); // the real wait, an hour long
    StateLog states(node);
    testing_support::waitFor(node->start());
    ASSERT_TRUE(states.reached(RemoteNodeState::degraded(QStringLiteral("REMOTE_RATE_LIMITED"))));
    const qsizetype degradedAt = states.seen->size();
    testing_support::waitFor(node->pause());
    ASSERT_TRUE(states.reached([](const RemoteNodeState &state) { return state == RemoteNodeState::idle(); }, int(degradedAt)));
    EXPECT_EQ(rig.joins(), 1);
    testing_support::waitFor(node->resume());
    ASSERT_TRUE(states.reachedUp());
    EXPECT_EQ(rig.joins(), 2);
}
