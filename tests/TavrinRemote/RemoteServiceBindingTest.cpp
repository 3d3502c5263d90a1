#include "RemoteServiceSupport.h"

#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;

namespace {

using StandIn = orvane::services::RemoteStandIn;

// The memberships go in unchanged between the brackets, so a caller with several must join them
// with commas itself; an empty array gives "memberships":[], a valid answer that lists no realm.
QByteArray bindingStatus(const QByteArray &memberships, bool enabled = true)
{
    return QByteArray(R"({"enabled":)") + (enabled ? "true" : "false") +
           R"(,"available":true,"controlURL":"https://control.standin.test","sponsoredDevices":true,"guests":true,"memberships":[)" + memberships + "]}";
}

const QByteArray bindingOwnMembership = R"({"realmID":"realm-acct-1","kind":"account","role":"owner","label":"Mine"})";
const QByteArray bindingGuestMembership = R"({"realmID":"realm-g","kind":"account","role":"guest","label":"Shared"})";

// Signs in and waits until the account realm runs.
std::shared_ptr<RemoteService> bindingActive(ServiceRig &rig, QStringList realms = {ownRealm})
{
    auto service = rig.make();
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    // This has to be an EXPECT: a fatal ASSERT contains a plain return, which does not compile in
    // a function that returns a value.
    EXPECT_TRUE(states.reached(activeIn(realms)));
    return service;
}

bool bindingHasFolder(const ServiceRig &rig, const QString &realm)
{
    return QDir(rig.storage().realmDirectory(realm)).exists();
}

} // namespace

TEST(RemoteServiceBindingTest, AnotherAccountWipesThePreviousOwnersRealms)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = bindingActive(rig);
    ASSERT_TRUE(bindingHasFolder(rig, ownRealm));

    const QString other = QStringLiteral("session-token-other-0123456789abcdefghijklm");
    rig.service.addAccount(other, QStringLiteral("acct-2"));
    rig.setToken(other);
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-2")));
    ASSERT_TRUE(states.reached(activeIn({QStringLiteral("realm-acct-2")})));
    EXPECT_EQ(log.containing(QStringLiteral("Another account signed in on this device; wiping the previous account's remote state")).size(), 1);
    EXPECT_FALSE(bindingHasFolder(rig, ownRealm));
    const auto records = rig.records();
    EXPECT_EQ(records.owner, QStringLiteral("acct-2"));
    EXPECT_EQ(records.defaultRealm, QStringLiteral("realm-acct-2"));
    EXPECT_FALSE(records.nodes.count(ownRealm));
}

TEST(RemoteServiceBindingTest, AHalfDoneWipeInTheRecordsIsFinishedFirst)
{
    ServiceRig rig;
    TransportLogCapture log;
    const QString stale = rig.storage().stateDirectory(QStringLiteral("realm-old"));
    {
        // The braces end the lock before the service is made, so the test does not hold it while
        // waiting for the service.
        std::lock_guard lock(RemoteStorage::recordsLock());
        rig.storage().update([](RemoteStorage::Records &records) {
            records.wipeRequired = true;
            // The owner is the same account that signs in below, so the wipe can only come from
            // the flag and not from a change of account.
            records.owner = QStringLiteral("acct-1");
            records.deviceID = QStringLiteral("device-1");
            records.admitted = QStringList{QStringLiteral("realm-old")};
        });
    }
    // Guards the last folder check: had the folder never existed, its absence after the wipe would
    // prove nothing.
    ASSERT_TRUE(QDir(stale).exists());
    auto service = rig.make();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    testing_support::waitFor(service->settledState());
    const QStringList lines = log.lines();
    // QStringList::indexOf matches a regular expression against the whole entry, so the leading .*
    // is needed to let a log prefix through.
    const auto halfWiped = lines.indexOf(QRegularExpression(QStringLiteral(".*Remote state was left half-wiped; wiping it before reconciling")));
    const auto planned = lines.indexOf(QRegularExpression(QStringLiteral(".*Remote plan: .*")));
    ASSERT_GE(halfWiped, 0);
    // This also proves that a plan was logged: without one, planned is -1, which is not above a
    // halfWiped of at least 0.
    EXPECT_LT(halfWiped, planned);
    EXPECT_FALSE(QDir(stale).exists());
    const auto records = rig.records();
    // The flag is optional in the records, and absent counts the same as false: no wipe is owed.
    EXPECT_FALSE(records.wipeRequired.value_or(false));
    EXPECT_FALSE(records.admitted && records.admitted->contains(QStringLiteral("realm-old")));
    EXPECT_FALSE(rig.snapshot(service).wipeRequired);
}

TEST(RemoteServiceBindingTest, SignOutWithNothingSavedPublishesNothing)
{
    ServiceRig rig;
    TransportLogCapture log;
    auto service = rig.make();
    ServiceStateLog states(service);
    testing_support::waitFor(service->signOut());
    // The log opens with the state current when it is made, so a single "inactive" means that
    // sign-out published nothing further.
    EXPECT_EQ(states.texts(), QStringList{QStringLiteral("inactive")});
    EXPECT_TRUE(log.containing(QStringLiteral("Remote access is")).isEmpty());
    EXPECT_TRUE(rig.service.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(rig.storage().recordsPath()));
}

TEST(RemoteServiceBindingTest, SignOutWithoutATokenSkipsTheLeaveAndStillWipes)
{
    ServiceRig rig;
    auto service = bindingActive(rig);
    rig.setToken(std::nullopt);
    // Started only after the service is active, so it holds lines from sign-out alone.
    TransportLogCapture log;
    testing_support::waitFor(service->signOut());
    EXPECT_EQ(rig.requests("POST", "/remote/leave"), 0);
    EXPECT_TRUE(log.containing(QStringLiteral("Leaving the account realm at sign-out failed")).isEmpty()); // not even tried
    EXPECT_FALSE(bindingHasFolder(rig, ownRealm));
    EXPECT_FALSE(rig.records().defaultRealm);
    EXPECT_EQ(testing_support::waitFor(service->state()), RemoteServiceState());
}

TEST(RemoteServiceBindingTest, TheStatusAnswerDecidesWhatRuns)
{
    const RemoteServiceState bothRealms = activeIn({ownRealm, QStringLiteral("realm-g")});
    // Each row is the answer to a second status request, made while two realms run. A refusal that
    // concerns the device or the feature changes the state, while a rate limit, a forbidden realm,
    // a bad signature or a closed connection leaves both realms running. Only the closed
    // connection is logged as unavailable. The last row shows that a 200 with enabled false ends
    // in the same state as the 403 REMOTE_DISABLED.
    const struct {
        const char *name;
        StandIn::Answer answer;
        RemoteServiceState state;
        bool warned; // "Remote status unavailable (…)"
    } rows[] = {
        {"disabled", StandIn::refusal(403, "REMOTE_DISABLED"), RemoteServiceState(RemoteServiceState::Case::disabled), false},
        {"device forbidden", StandIn::refusal(403, "REMOTE_DEVICE_FORBIDDEN"), RemoteServiceState::unavailable(RemoteRefusal::deviceForbidden), false},
        {"revoked", StandIn::refusal(403, "REMOTE_CREDENTIAL_REVOKED"), RemoteServiceState(RemoteServiceState::Case::revoked), false},
        {"rate limited", StandIn::refusal(429, "REMOTE_RATE_LIMITED"), bothRealms, false},
        {"realm forbidden", StandIn::refusal(403, "REMOTE_REALM_FORBIDDEN"), bothRealms, false},
        {"signature invalid", StandIn::refusal(401, "REMOTE_SIGNATURE_INVALID"), bothRealms, false},
        {"no answer", StandIn::closed(), bothRealms, true},
        {"turned off", StandIn::status(200, bindingStatus(bindingOwnMembership, false)), RemoteServiceState(RemoteServiceState::Case::disabled), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps the wipe of the revoked row, or any scripted answer, from
        // reaching the next one.
        ServiceRig rig;
        TransportLogCapture log;
        // A first run saves the account realm and a guest realm; a realm of session kind keeps an ephemeral
        // node it does not run.
        rig.storage().admit(QStringLiteral("realm-g"));
        rig.storage().saveNode({QStringLiteral("realm-e"), QStringLiteral("node-e"), QStringLiteral("https://c.test"), true}, false,
                               QStringLiteral("device-1"), QString());
        rig.service.script("GET", QStringLiteral("remote/status"),
                           {StandIn::status(200, bindingStatus(bindingOwnMembership + "," + bindingGuestMembership +
                                                               R"(,{"realmID":"realm-e","kind":"session","role":"guest","label":"E"})"))});
        auto service = bindingActive(rig, {ownRealm, QStringLiteral("realm-g")});
        // Active is published once the nodes are asked to start; each engine saves its state once it runs,
        // and the plan below names the saved nodes.
        ASSERT_TRUE(spinUntil([&] { return rig.storage().hasNodeState(ownRealm) && rig.storage().hasNodeState(QStringLiteral("realm-g")); }));

        // Replaced only now, because the first run needed the good answer to bring both realms up.
        rig.service.script("GET", QStringLiteral("remote/status"), {row.answer});
        testing_support::waitFor(service->refresh());
        // Made after the refresh, this log still works, since it begins with the current state: a
        // row whose state was already published is matched at once.
        ServiceStateLog states(service);
        ASSERT_TRUE(states.reached(row.state)) << states.texts().join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(log.containing(QStringLiteral("Remote status unavailable (")).size(), row.warned ? 1 : 0);
        if (row.state.value() == RemoteServiceState::Case::active) {
            // The known realms: the account realm first, without the ephemeral node.
            const QString plan = QStringLiteral("Remote plan: run 2 (account realm, saved node node-1 at 127.0.0.1; realm-g, saved");
            EXPECT_TRUE(spinUntil([&] { return !log.containing(plan).isEmpty(); })) << log.lines().join(QLatin1Char('\n')).toStdString();
            // The plan of the first run cannot be counted here, as the account realm had no saved
            // node when it was made.
            EXPECT_EQ(log.containing(plan).size(), 1);
            // The empty string stands for the account realm's node, which is kept under no realm
            // ID.
            EXPECT_EQ(rig.snapshot(service).managed, (QStringList{QString(), QStringLiteral("realm-g")}));
        }
        if (row.state.value() == RemoteServiceState::Case::revoked) {
            // Revocation goes further than stopping the nodes: the folder, the saved nodes and the
            // nodes in memory must all be gone.
            EXPECT_FALSE(bindingHasFolder(rig, ownRealm));
            EXPECT_TRUE(rig.records().nodes.empty());
            EXPECT_TRUE(rig.snapshot(service).nodes.isEmpty());
        }
    }
}

TEST(RemoteServiceBindingTest, ARealmNoLongerListedIsForgottenAndTheAccountRealmStillRuns)
{
    ServiceRig rig;
    TransportLogCapture log;
    rig.storage().admit(QStringLiteral("realm-g"));
    // The list is empty, so it names neither realm-g nor the account realm. Only the admitted
    // guest realm is dropped for that; the account realm is still planned, hence "run 1".
    rig.service.script("GET", QStringLiteral("remote/status"), {StandIn::status(200, bindingStatus(QByteArray()))});
    auto service = rig.make();
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    testing_support::waitFor(service->settledState());
    EXPECT_EQ(log.containing(QStringLiteral("This device is no longer a member of realm realm-g; forgetting it")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("Remote plan: run 1 (account realm")).size(), 1);
    const auto records = rig.records();
    EXPECT_FALSE(records.admitted && records.admitted->contains(QStringLiteral("realm-g")));
    // A realm left in pendingRepairs would mean that the forgetting had started but not finished.
    EXPECT_FALSE(records.pendingRepairs && records.pendingRepairs->contains(QStringLiteral("realm-g")));
    EXPECT_EQ(rig.snapshot(service).managed, QStringList{QString()});
}
