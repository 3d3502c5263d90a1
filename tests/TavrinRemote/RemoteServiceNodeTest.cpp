/*
 * Checks how the service reacts to what happens to its nodes: failures, refused joins, leaves,
 * failed wipes and two nodes on one realm. Several tests fetch a running node and publish a state
 * on it by hand, which reaches the service as if the node itself had changed. The service handles
 * such reports through a queue, so tests wait with settledState or spin on the log before they
 * check. Expectations compare the published state, a snapshot of the nodes in memory and the
 * records on disk, which have to agree after each event.
 */
#include "RemoteServiceSupport.h"

#include "Platform/UserError.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;

namespace {

using ServiceStandIn = orvane::services::RemoteStandIn;

// Returns only once the account realm is active, so that callers can ask for its node straight
// away.
std::shared_ptr<RemoteService> withAccountRealm(ServiceRig &rig)
{
    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_TRUE(states.reached(activeIn({ownRealm})));
    return service;
}

// Suspends until the gate yields a value. The gate is taken by value because a coroutine keeps its
// own copy of such a parameter for as long as it is suspended.
QCoro::Task<> heldUntil(platform::AsyncStream<bool> gate)
{
    co_await gate.next();
}

} // namespace

TEST(RemoteServiceNodeTest, AnUnknownFailureOnlyLogsAWarning)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = withAccountRealm(rig);
    // Passing nullopt asks for the account realm's node; snapshots show that node as an empty
    // string.
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));
    testing_support::waitFor(node->publish(RemoteNodeState::failed(QStringLiteral("REMOTE_RATE_LIMITED"))));
    ASSERT_TRUE(spinUntil([&] { return log.containing(QStringLiteral("A managed node failed (REMOTE_RATE_LIMITED)")).size() == 1; }));
    // A rate limit says nothing about membership, so the realm stays active and its node stays
    // both running and saved.
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({ownRealm}));
    const auto seen = rig.snapshot(service);
    EXPECT_EQ(seen.nodes, QStringList{QString()});
    EXPECT_EQ(seen.managed, QStringList{QString()});
    EXPECT_TRUE(rig.records().nodes.count(ownRealm));
}

TEST(RemoteServiceNodeTest, TheAccountRealmForbiddenIsForgottenAndJoinedAgain)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = withAccountRealm(rig);
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));
    ServiceStateLog states(service);
    testing_support::waitFor(node->publish(RemoteNodeState::failed(QStringLiteral("REMOTE_REALM_FORBIDDEN"))));
    ASSERT_TRUE(spinUntil([&] { return log.containing(QStringLiteral("The account realm is gone while signed in; joining again")).size() == 1; }));
    EXPECT_EQ(log.containing(QStringLiteral("This device is no longer a member of realm realm-acct-1; forgetting it")).size(), 1);
    // The log starts with the active state, so checking the last state alone would pass at once.
    // Asking for at least three entries forces a change away from active and back, and the second
    // join shows that the saved node was not simply reused.
    EXPECT_TRUE(spinUntil([&] { return rig.joins() == 2 && states.seen->size() >= 3 && states.seen->last() == activeIn({ownRealm}); }))
        << states.texts().join(QLatin1Char(' ')).toStdString();
    auto again = testing_support::waitFor(service->existingNode(std::nullopt));
    EXPECT_NE(again, node);
    EXPECT_EQ(testing_support::waitFor(node->stateStream()).stream.isFinished(), true); // retired
}

TEST(RemoteServiceNodeTest, AnAccountNodeThatNeverJoinedIsRetiredWithoutTouchingTheDisk)
{
    ServiceRig rig;
    // The join itself is refused, so no realm is ever resolved and there is nothing on disk to
    // forget.
    rig.service.script("POST", QStringLiteral("remote/join"), {ServiceStandIn::refusal(403, "REMOTE_REALM_FORBIDDEN")});
    auto service = rig.make();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    // Active with an empty realm list: the account is signed in, yet nothing runs.
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({}));
    ASSERT_TRUE(spinUntil([&] { return rig.snapshot(service).nodes.isEmpty(); }));
    // Taken once the node is gone and compared after settling again, so a late write to the
    // records would show up.
    const auto records = rig.records();
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({}));
    const auto seen = rig.snapshot(service);
    EXPECT_TRUE(seen.managed.isEmpty());
    EXPECT_TRUE(seen.watchers.isEmpty());
    EXPECT_EQ(rig.records(), records);
    EXPECT_EQ(records.owner, QStringLiteral("acct-1"));
    EXPECT_FALSE(records.defaultRealm);
}

TEST(RemoteServiceNodeTest, AFailureReportForANodeThatCameBackUpIsDropped)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = withAccountRealm(rig);
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));
    // Kept so that exactly the state the node had before the failure can be published again.
    const RemoteNodeState up = testing_support::waitFor(node->state());
    // The queue is busy while the node fails and comes back.
    platform::AsyncStream<bool> gate;
    // The lambda is not a coroutine itself; it passes its captured gate to heldUntil, whose frame
    // then owns a copy. The suspended work therefore does not depend on the lambda staying alive.
    const std::function<QCoro::Task<>(RemoteService &)> hold = [gate](RemoteService &) { return heldUntil(gate); };
    // While this work waits at the gate, the failure report can only queue up behind it.
    auto holding = service->runAndWait(QStringLiteral("hold"), hold);
    testing_support::waitFor(node->publish(RemoteNodeState::failed(QStringLiteral("REMOTE_DISABLED"))));
    testing_support::waitFor(node->publish(up));
    // By the time the queue moves again the node is back up, so the queued failure is out of date
    // and must be dropped without a warning.
    gate.yield(true);
    testing_support::waitFor(std::move(holding));
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({ownRealm}));
    EXPECT_TRUE(log.containing(QStringLiteral("A managed node failed")).isEmpty());
}

TEST(RemoteServiceNodeTest, LeavingARealmThatIsGoneWipesItAndAnotherRefusalKeepsEverything)
{
    // A 404 means that the realm is already gone at the server, which is as good as a successful
    // leave (204), so the local state is wiped. A 500 settles nothing, so the call fails and the
    // node, record and folder all stay.
    const struct {
        int status;
        bool wiped;
    } rows[] = {{404, true}, {500, false}, {204, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        ServiceRig rig;
        auto service = activeWithGuestRealm(rig, rig.configuration());
        ASSERT_TRUE(QDir(rig.storage().realmDirectory(QStringLiteral("realm-g"))).exists());
        rig.service.script("POST", QStringLiteral("remote/leave"), {ServiceStandIn::status(row.status, {})});
        const auto failure = errorOf<TavrinError>(service->leave(RemoteRealmID(QStringLiteral("realm-g"))));
        EXPECT_EQ(failure.has_value(), !row.wiped);
        // The error passes on the server's own status, 500 in the one row that fails.
        if (failure) EXPECT_EQ(failure->statusCode(), row.status);
        EXPECT_EQ(QDir(rig.storage().realmDirectory(QStringLiteral("realm-g"))).exists(), !row.wiped);
        EXPECT_EQ(rig.records().nodes.count(QStringLiteral("realm-g")), row.wiped ? 0u : 1u);
        EXPECT_EQ(rig.snapshot(service).nodes.contains(QStringLiteral("realm-g")), !row.wiped);
        EXPECT_EQ(testing_support::waitFor(service->settledState()),
                  row.wiped ? activeIn({ownRealm}) : activeIn({ownRealm, QStringLiteral("realm-g")}));
    }
}

TEST(RemoteServiceNodeTest, AnAdmittedRealmIsRecordedOnceAndAfterShutDownNothingStarts)
{
    ServiceRig rig;
    TransportLogCapture log;
    MemoryCredential device;
    auto configuration = rig.configuration();
    // Adopting a sponsorship needs a device credential; the session further down, made with the
    // rig's default configuration, is refused.
    configuration.authentication = device.credential;
    auto service = rig.make(configuration);
    testing_support::waitFor(service->shutDown());
    // The second pass adopts the same realm again, and the records must still list it once.
    for (int i = 0; i < 2; ++i)
        testing_support::waitFor(service->adoptSponsorship(QStringLiteral("cred-1"), RemoteRealmID(QStringLiteral("realm-s"))));
    EXPECT_EQ(rig.records().admitted, QStringList{QStringLiteral("realm-s")});
    EXPECT_EQ(device.credential->credentialID(), QStringLiteral("cred-1"));
    EXPECT_TRUE(log.containing(QStringLiteral("Reconciling")).isEmpty());
    // Shut down first, the service still records the admission but neither reconciles nor contacts
    // the server.
    EXPECT_TRUE(rig.service.requests().isEmpty());

    // A session cannot adopt a sponsorship.
    auto session = rig.make();
    const auto refused = errorOf<RemoteError>(session->adoptSponsorship(QStringLiteral("cred-2"), RemoteRealmID(QStringLiteral("realm-t"))));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value(), RemoteError::Case::sessionRequired);
    // The refusal comes before anything is written: realm-t was not added.
    EXPECT_EQ(rig.records().admitted, QStringList{QStringLiteral("realm-s")});
}

TEST(RemoteServiceNodeTest, AFailedWipeKeepsItsJournal)
{
    const struct {
        const char *name;
        bool wholeWipe; // sign-out wipes everything; a leave wipes one realm
    } rows[] = {{"leave", false}, {"sign-out", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceRig rig;
        auto configuration = rig.configuration();
        // Shared and atomic because the hook keeps its own reference and may run on another thread
        // than the test. It starts as false so that setting up the realms is not disturbed.
        auto armed = std::make_shared<std::atomic<bool>>(false);
        // The file system refuses once the wipe is marked.
        configuration.storage->setAfterWipeMark([armed] {
            if (*armed) throw platform::FileError(QStringLiteral("Could not remove the realm."), EACCES);
        });
        auto service = activeWithGuestRealm(rig, configuration);
        // Fetched before the wipe, since the service drops the node and could not hand it out
        // afterwards.
        auto guest = testing_support::waitFor(service->existingNode(RemoteRealmID(QStringLiteral("realm-g"))));
        *armed = true;
        if (row.wholeWipe) {
            // Sign-out does not throw; the failure shows in the state, and wipeRequired stays set
            // so that the whole wipe is still owed.
            testing_support::waitFor(service->signOut());
            EXPECT_EQ(testing_support::waitFor(service->state()), RemoteServiceState(RemoteServiceState::Case::storageUnavailable));
            const auto seen = rig.snapshot(service);
            EXPECT_TRUE(seen.nodes.isEmpty());
            EXPECT_TRUE(seen.wipeRequired);
            EXPECT_TRUE(rig.records().wipeRequired.value_or(false));
            EXPECT_TRUE(QDir(rig.storage().realmDirectory(ownRealm)).exists());
        } else {
            // A leave reports the failure to its caller instead. Its mark is the entry in
            // pendingRepairs, which covers realm-g alone, so the account realm's node keeps
            // running.
            const auto failure = errorOf<RemoteError>(service->leave(RemoteRealmID(QStringLiteral("realm-g"))));
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->value(), RemoteError::Case::storageUnavailable);
            const auto records = rig.records();
            EXPECT_TRUE(records.pendingRepairs && records.pendingRepairs->contains(QStringLiteral("realm-g")));
            EXPECT_TRUE(records.nodes.count(QStringLiteral("realm-g")));
            EXPECT_TRUE(QDir(rig.storage().realmDirectory(QStringLiteral("realm-g"))).exists());
            EXPECT_EQ(rig.snapshot(service).nodes, QStringList{QString()});
        }
        // The dropped nodes are retired: their state streams end.
        EXPECT_TRUE(testing_support::waitFor(guest->stateStream()).stream.isFinished());
        *armed = false;
    }
}

TEST(RemoteServiceNodeTest, TwoNodesThatResolvedOneRealmListItOnce)
{
    ServiceRig rig;
    TransportLogCapture log;
    // The account realm is known here only as an admitted realm and the status cannot be had: the plan
    // runs the account realm's node and a node asked for that same realm, and both joins name it.
    rig.storage().admit(ownRealm);
    rig.service.script("GET", QStringLiteral("remote/status"), {ServiceStandIn::status(500, {})});
    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    // Waits for two lines because two nodes come up on the same realm; after the first one a
    // duplicate could not yet appear.
    ASSERT_TRUE(spinUntil([&] { return log.containing(QStringLiteral("Node realm-acct-1 is up")).size() >= 2; }));
    // Both nodes have resolved the realm by now, and each one's up is queued with the service before this call.
    const RemoteServiceState settled = testing_support::waitFor(service->settledState());
    EXPECT_EQ(settled, activeIn({ownRealm})) << settled.description().toStdString();
    const auto seen = rig.snapshot(service);
    // Both nodes are kept, one under the empty key and one under the realm ID; only the published
    // list merges them.
    EXPECT_EQ(seen.nodes, (QStringList{QString(), ownRealm}));
    EXPECT_EQ(seen.managed, (QStringList{QString(), ownRealm}));
    // Checks the whole history, so a list that named the realm twice for just a moment fails too.
    EXPECT_FALSE(states.texts().contains(activeIn({ownRealm, ownRealm}).description())) << states.texts().join(QLatin1Char(' ')).toStdString();
}
