/*
 * Takes a remote service through sign-in, refresh, a refused session, sign-out and shut-down, and
 * checks what it publishes, logs, requests and saves. An update only hands over the account;
 * settledState answers after the work queued before it, so the tests wait for it before looking at
 * results. Answers for the status route must be scripted before the call that will fetch them. The
 * node's generation and the join count show whether a node was restarted, and the snapshot shows
 * what the service still holds.
 */
#include "RemoteServiceSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

TEST(RemoteServiceTest, SigningInRunsTheAccountRealmAndTheSameAccountAgainRestartsNothing)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = rig.make();
    // Subscribed before the update, so the log begins with the initial "inactive" and the first
    // two texts can be compared exactly.
    ServiceStateLog states(service);

    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    ASSERT_TRUE(states.reached(activeIn({ownRealm})));
    EXPECT_EQ(states.texts().mid(0, 2), (QStringList{QStringLiteral("inactive"), QStringLiteral("starting")}));
    // The line follows the state's delivery.
    EXPECT_TRUE(spinUntil([&] { return log.containing(QStringLiteral("Remote access is active(realm-acct-1)")).size() == 1; }));
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));
    ASSERT_TRUE(node);
    EXPECT_TRUE(testing_support::waitFor(node->state()).isUp());
    // An unchanged generation later on is the proof that the node was never restarted in between.
    const auto generation = testing_support::waitFor(node->counters()).generation;
    ASSERT_EQ(rig.joins(), 1);
    const auto records = rig.records();
    EXPECT_EQ(records.owner, QStringLiteral("acct-1"));
    EXPECT_EQ(records.deviceID, QStringLiteral("device-1"));
    EXPECT_EQ(records.defaultRealm, ownRealm);

    // The same account: nothing restarts, nothing is asked.
    const int statusCalls = rig.requests("GET", "/remote/status");
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({ownRealm}));
    // The log line shows that the second update was really handled and dropped. Unchanged counters
    // alone would look the same if it had not run yet.
    EXPECT_EQ(log.containing(QStringLiteral("Remote access left as active(realm-acct-1): the account has not changed")).size(), 1);
    EXPECT_EQ(rig.requests("GET", "/remote/status"), statusCalls);
    EXPECT_EQ(testing_support::waitFor(node->counters()).generation, generation);

    // Asked to, it plans again, and the running node stays as it is.
    testing_support::waitFor(service->refresh());
    EXPECT_EQ(rig.requests("GET", "/remote/status"), statusCalls + 1);
    // One plan comes from the sign-in and one from the refresh; the repeated update in between
    // made none.
    EXPECT_EQ(log.containing(QStringLiteral("Remote plan: run 1")).size(), 2);
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({ownRealm}));
    EXPECT_EQ(testing_support::waitFor(node->counters()).generation, generation);
    EXPECT_EQ(rig.joins(), 1);

    // Signing out leaves the realm and wipes what this device kept of it.
    testing_support::waitFor(service->signOut());
    EXPECT_EQ(rig.requests("POST", "/remote/leave"), 1);
    // A default-constructed state is the inactive one.
    EXPECT_EQ(testing_support::waitFor(service->state()), RemoteServiceState());
    const auto after = rig.records();
    EXPECT_FALSE(after.owner);
    EXPECT_FALSE(after.defaultRealm);
    EXPECT_TRUE(after.nodes.empty());
    // The whole folder for realms has to be gone, not just the entries in the records.
    EXPECT_FALSE(QDir(rig.storage().root() + QStringLiteral("/realms")).exists());
    EXPECT_TRUE(rig.snapshot(service).nodes.isEmpty());
    EXPECT_EQ(states.texts().last(), QStringLiteral("inactive"));
}

TEST(RemoteServiceTest, TheSettledStateAndShutDownWaitForEveryEarlierJob)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    // Asked at once, the answer is the state once the reconcile has run.
    const RemoteServiceState settled = testing_support::waitFor(service->settledState());
    // Only the case is compared here; the account realm in the payload is waited for separately
    // below.
    EXPECT_EQ(settled.value(), RemoteServiceState::Case::active);
    EXPECT_EQ(log.containing(QStringLiteral("Remote plan: run 1")).size(), 1);
    ASSERT_TRUE(states.reached(activeIn({ownRealm}))); // the account realm is known: sign-out leaves it

    // The two updates follow each other without a wait, so the later one replaces the earlier
    // before it is reconciled. That is why a single reconcile is logged, for signed out.
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    service->update(RemoteAccount::signedOut());
    testing_support::waitFor(service->shutDown());
    // Both updates (merged into one sign-out) ran before the shut-down.
    EXPECT_EQ(rig.requests("POST", "/remote/leave"), 1);
    EXPECT_EQ(log.containing(QStringLiteral("Reconciling remote access for signed out")).size(), 1);
    EXPECT_EQ(testing_support::waitFor(service->state()), RemoteServiceState());
    const auto seen = rig.snapshot(service);
    EXPECT_TRUE(seen.shutDownRequested);
    // No wanted account is left after shut-down, so nothing brings the service back until a new
    // update arrives.
    EXPECT_FALSE(seen.desired);

    // Shut-down is not for good: the next update starts again.
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_EQ(testing_support::waitFor(service->settledState()).value(), RemoteServiceState::Case::active);
    EXPECT_FALSE(rig.snapshot(service).shutDownRequested);
}

TEST(RemoteServiceTest, ARefusedSessionHaltsTheNodesAndIsNotOfferedAgain)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = rig.make();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    // Subscribing after the update still works, because a subscription starts with the current
    // state.
    ServiceStateLog states(service);
    ASSERT_TRUE(states.reached(activeIn({ownRealm})));
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));

    // The scripted 401 answers the status request of the next refresh, which is how the service
    // learns that its session was refused.
    rig.service.script("GET", QStringLiteral("remote/status"), {orvane::services::RemoteStandIn::status(401, QByteArray())});
    testing_support::waitFor(service->refresh());
    EXPECT_EQ(testing_support::waitFor(service->state()), RemoteServiceState(RemoteServiceState::Case::needsSignIn));
    EXPECT_EQ(testing_support::waitFor(node->state()), RemoteNodeState::idle()); // halted
    auto seen = rig.snapshot(service);
    // The empty string stands for the account realm's node, which stays in the list although it
    // has been halted.
    EXPECT_EQ(seen.nodes, QStringList{QString()}); // kept
    // The refused token is remembered as its SHA-256 hash, which is enough to recognise the same
    // token without keeping it.
    EXPECT_EQ(seen.refusedSession, TavrinToken::sha256Hex(sessionToken));

    // The same token again reaches nothing.
    const auto before = rig.service.requests().size();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_EQ(testing_support::waitFor(service->settledState()), RemoteServiceState(RemoteServiceState::Case::needsSignIn));
    // An equal request count shows that the known token was turned down locally, without asking
    // the service again.
    EXPECT_EQ(rig.service.requests().size(), before);
    EXPECT_EQ(log.containing(QStringLiteral("still holding the session Tavrin refused")).size(), 1);

    // A new session clears the refusal and plans.
    const QString fresh = QStringLiteral("session-token-fresh-0123456789abcdefghijklmn");
    rig.service.addAccount(fresh, QStringLiteral("acct-1"));
    rig.setToken(fresh);
    // The account is the same as before, and an unchanged account is normally left alone. Here the
    // update leads to a new plan because the session now holds a token other than the refused one.
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_EQ(testing_support::waitFor(service->settledState()).value(), RemoteServiceState::Case::active);
    EXPECT_FALSE(rig.snapshot(service).refusedSession);
    EXPECT_GT(rig.service.requests().size(), before);
}

TEST(RemoteServiceTest, WithoutASessionTokenSignedInNeedsASignInWithoutARequest)
{
    // A missing token and an empty one must be treated alike: neither may be sent to the service.
    const std::optional<QString> tokens[] = {std::nullopt, QString()};
    for (const auto &token : tokens) {
        // A rig and log of its own for each token keep the counts below from adding up across
        // rounds.
        ServiceRig rig;
        TransportLogCapture log;
        rig.setToken(token);
        auto service = rig.make();
        service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
        EXPECT_EQ(testing_support::waitFor(service->settledState()), RemoteServiceState(RemoteServiceState::Case::needsSignIn));
        EXPECT_TRUE(rig.service.requests().isEmpty());
        // Decided before any plan.
        EXPECT_EQ(log.containing(QStringLiteral("no session token is available")).size(), 1);
        EXPECT_TRUE(log.containing(QStringLiteral("Remote plan:")).isEmpty());
    }
}

TEST(RemoteServiceTest, ARealmDroppedFromThePlanStopsButItsNodeStays)
{
    ServiceRig rig;
    // The guest realm is admitted on this device first, so that the plan made from the scripted
    // status can run it.
    rig.storage().admit(QStringLiteral("realm-g"));
    const auto statusWith = [](const char *guestKind) {
        return orvane::services::RemoteStandIn::status(
            200, QByteArray(R"({"enabled":true,"available":true,"controlURL":"https://control.standin.test","sponsoredDevices":true,"guests":true,"memberships":[)"
                            R"({"realmID":"realm-acct-1","kind":"account","role":"owner","label":"Mine"},)"
                            R"({"realmID":"realm-g","kind":")") +
                     guestKind + R"(","role":"guest","label":"Shared"}]})");
    };
    // The answers are used in order: sign-in sees the guest realm as "account" and runs it, and
    // the refresh sees it as "session". Nothing else differs between them, so the kind alone
    // causes the drop.
    rig.service.script("GET", QStringLiteral("remote/status"), {statusWith("account"), statusWith("session")});
    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    ASSERT_TRUE(states.reached(activeIn({ownRealm, QStringLiteral("realm-g")})));
    auto guest = testing_support::waitFor(service->existingNode(RemoteRealmID(QStringLiteral("realm-g"))));
    ASSERT_TRUE(guest);

    // Still a member, but of a kind this device does not run.
    testing_support::waitFor(service->refresh());
    const auto seen = rig.snapshot(service);
    // The node object outlives its place in the plan: both nodes are still listed, while only the
    // account realm is managed and watched.
    EXPECT_EQ(seen.nodes, (QStringList{QString(), QStringLiteral("realm-g")}));
    EXPECT_EQ(seen.managed, QStringList{QString()});
    EXPECT_EQ(seen.watchers, QStringList{QString()});
    EXPECT_EQ(testing_support::waitFor(guest->state()), RemoteNodeState::idle());
    EXPECT_EQ(testing_support::waitFor(service->settledState()), activeIn({ownRealm}));
    // Dropping a realm from the plan is milder than signing out, which clears the saved nodes and
    // removes the realms folder.
    EXPECT_TRUE(rig.records().nodes.count(QStringLiteral("realm-g"))); // its saved state stays
}
