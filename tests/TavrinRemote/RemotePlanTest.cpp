// The realm plan over records on disk, with the status answer and the forgetting of realms supplied.
#include "Platform/FileOperations.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinRemote/RemoteAPI.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/Service/RemotePlan.h"
#include "TestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

using Entry = RemotePlan::Entry;
// An entry without an id stands for the account realm; every other entry names its realm.
const Entry accountRealm = std::nullopt;
Entry realmEntry(const char *id) { return RemoteRealmID(QString::fromLatin1(id)); }

// Sets just the fields these tests vary and leaves the rest at their defaults.
RemoteMembership membership(const char *realm, RemoteRealmKind kind, RemoteMemberRole role)
{
    RemoteMembership m;
    m.realmID = RemoteRealmID(QString::fromLatin1(realm));
    m.kind = kind;
    m.role = role;
    return m;
}

// Records in a temporary data root; the plan's requests and forgets are recorded, and the remote log's
// warning and notice lines kept.
class PlanBench {
public:
    // Must stay above storage, which is built from its path: members are initialised in the order
    // they are declared.
    QTemporaryDir folder;
    RemoteStorage storage = RemoteStorage::forProject(folder.path(), QStringLiteral("p1"));
    int statusRequests = 0;
    // Realms forgotten with success, in the order they were asked for.
    QStringList forgotten;
    // Ids whose forget is to fail; a test fills this before it calls choose().
    QStringList failingForgets;
    QStringList warnings, notices;

    // The log sink is shared by the whole process and holds a pointer to this bench, so benches
    // must live one after another, never side by side. Lines of other categories and levels are
    // dropped.
    PlanBench()
    {
        TavrinLogger::setSink([this](LogLevel level, const QString &category, const QString &line) {
            if (category != remoteLog().category()) return;
            if (level == LogLevel::warning) warnings.append(line);
            if (level == LogLevel::notice) notices.append(line);
        });
    }
    // Takes the sink out again, since it would otherwise write into lists that are gone.
    ~PlanBench() { TavrinLogger::setSink(std::nullopt); }

    // A saved node; the default realm when `isDefault`, with its engine state when `withState`.
    void saveNode(const char *realm, bool isDefault = false, bool ephemeral = false, bool withState = false)
    {
        const QString id = QString::fromLatin1(realm);
        storage.saveNode({id, QStringLiteral("node-") + id, QStringLiteral("https://control.example.test/c"), ephemeral}, isDefault,
                         QStringLiteral("d"), QStringLiteral("k"));
        // The content does not matter here, only that the file exists: a record without engine
        // state is described as no saved node.
        if (withState) platform::atomicReplace(QDir(storage.stateDirectory(id)).filePath(QString::fromLatin1(RemoteStorage::engineStateFileName)), "{}");
    }
    // Takes the records lock for the read, so it must not be called by code that already holds it.
    QList<RemoteRealmID> saved() const
    {
        std::lock_guard lock(RemoteStorage::recordsLock());
        return storage.savedRealms();
    }

    // The inputs refer to this bench and must not outlive it. Passing false for adopted makes a
    // device credential count as one without an id.
    RemotePlanInputs inputs(RemoteAuthenticationKind authentication, std::function<RemoteStatus()> answer, bool adopted = true)
    {
        RemotePlanInputs in;
        in.authentication = authentication;
        in.credentialAdopted = [adopted] { return adopted; };
        // Counts before it answers, so that a request whose answer throws is counted too. The body
        // never suspends and therefore ends within the call, while the lambda that holds its
        // captures is still alive.
        in.status = [this, answer]() -> QCoro::Task<RemoteStatus> {
            ++statusRequests;
            co_return answer();
        };
        in.forget = [this](RemoteRealmID realm) -> QCoro::Task<> {
            // Thrown before anything is noted or written, so a realm that fails here stays in the
            // records and out of the forgotten list.
            if (failingForgets.contains(realm.rawValue)) throw RemoteError(RemoteError::Case::storageUnavailable);
            forgotten.append(realm.rawValue);
            storage.writeRecords([&](RemoteStorage::Records &records) {
                records.forget(realm.rawValue);
                // Without this the records would go on naming a default realm that has no node any
                // more.
                if (records.defaultRealm == realm.rawValue) records.defaultRealm.reset();
            });
            co_return;
        };
        return in;
    }
    // Returns once the plan is complete, so the counts and lists can be checked straight
    // afterwards.
    RemotePlan choose(RemoteAuthenticationKind authentication, std::function<RemoteStatus()> answer, bool adopted = true)
    {
        return testing_support::waitFor(RemotePlanning::choose(inputs(authentication, std::move(answer), adopted), storage));
    }
};

// The memberships are captured by value, because the answer sits in a table and is called long
// after the arguments are gone.
std::function<RemoteStatus()> answering(bool enabled, QList<RemoteMembership> memberships)
{
    return [enabled, memberships] {
        RemoteStatus status;
        status.enabled = enabled;
        status.memberships = memberships;
        return status;
    };
}

// A template, because throw uses the static type: each error reaches the plan as its own type, not
// as a common base. The lambda needs its written return type, since a body that only throws would
// be deduced as void.
template <typename Error>
std::function<RemoteStatus()> failing(Error error)
{
    return [error]() -> RemoteStatus { throw error; };
}

} // namespace

TEST(RemotePlan, AStatusFailureBecomesAPlan)
{
    using Case = RemotePlan::Case;
    // Holds the account realm and a named one, so a plan that falls back on the known realms must
    // carry over both, in this order.
    const QList<Entry> known = {accountRealm, realmEntry("k1")};
    struct Row {
        const char *name;
        // An exception_ptr lets errors of unrelated types share one table; whoever reads it has to
        // rethrow it to learn the type.
        std::exception_ptr error;
        RemotePlan plan;
        bool warns;
    };
    // The status is 403 for each of these rows, so the differing plans come from the refusal
    // alone.
    const auto refused = [](RemoteRefusal refusal) { return std::make_exception_ptr(RemoteError::refused(refusal, 403)); };
    // A missing or refused session asks for sign-in and keeps the digest if there is one. Refusals
    // about the device, the sponsorship, the credential or the project stop remote access, and a
    // credential not yet adopted waits for a membership. The rest run the known realms: silently
    // if the service gave a refusal such as rateLimited, with a warning if it failed in another
    // way, such as HTTP 500 or a transport error.
    const std::vector<Row> rows = {
        {"session refused", std::make_exception_ptr(RemoteAPI::SessionRefused(QStringLiteral("digest"))), RemotePlan::needsSignIn(QStringLiteral("digest")), false},
        {"not signed in", std::make_exception_ptr(RemoteError(RemoteError::Case::notSignedIn)), RemotePlan::needsSignIn(std::nullopt), false},
        {"HTTP 401", std::make_exception_ptr(TavrinError::status(401)), RemotePlan::needsSignIn(std::nullopt), false},
        {"HTTP 500", std::make_exception_ptr(TavrinError::status(500)), RemotePlan::run(known), true},
        {"disabled", refused(RemoteRefusal::disabled), RemotePlan(Case::disabled), false},
        {"device unknown", refused(RemoteRefusal::deviceUnknown), RemotePlan::unavailable(RemoteRefusal::deviceUnknown), false},
        {"device forbidden", refused(RemoteRefusal::deviceForbidden), RemotePlan::unavailable(RemoteRefusal::deviceForbidden), false},
        {"sponsorship disabled", refused(RemoteRefusal::sponsorshipDisabled), RemotePlan::unavailable(RemoteRefusal::sponsorshipDisabled), false},
        {"credential revoked", refused(RemoteRefusal::credentialRevoked), RemotePlan(Case::revoked), false},
        {"rate limited", refused(RemoteRefusal::rateLimited), RemotePlan::run(known), false},
        {"realm forbidden", refused(RemoteRefusal::realmForbidden), RemotePlan::run(known), false},
        {"signature invalid", refused(RemoteRefusal::signatureInvalid), RemotePlan::run(known), false},
        {"credential not adopted", std::make_exception_ptr(RemoteError(RemoteError::Case::credentialNotAdopted)), RemotePlan(Case::awaitingMembership), false},
        {"transport", std::make_exception_ptr(TavrinError::transport(QStringLiteral("refused"))), RemotePlan::run(known), true},
        {"tailnet", std::make_exception_ptr(RemoteError::tailnet(QStringLiteral("dial"), 111)), RemotePlan::run(known), true},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), RemotePlan::run(known), true},
    };
    for (const Row &row : rows) {
        const RemotePlanning::FailurePlan reading = RemotePlanning::forStatusFailure(row.error, known);
        EXPECT_EQ(reading.plan, row.plan) << row.name;
        EXPECT_EQ(reading.warning.has_value(), row.warns) << row.name;
        // Only the two ends of the warning are fixed; the text in the brackets depends on the
        // error.
        if (reading.warning)
            EXPECT_TRUE(reading.warning->startsWith(QStringLiteral("Remote status unavailable (")) &&
                        reading.warning->endsWith(QStringLiteral("); starting the realms known on this device")))
                << row.name << ": " << reading.warning->toStdString();
    }
}

TEST(RemotePlan, ChoosesFromTheAnswerAndTheRecords)
{
    using Auth = RemoteAuthenticationKind;
    using K = RemoteRealmKind;
    using R = RemoteMemberRole;
    struct Row {
        const char *name;
        std::function<void(PlanBench &)> setUp;
        Auth authentication;
        bool adopted;
        std::function<RemoteStatus()> answer;
        RemotePlan plan;
        // Status requests made: 0 when the plan is settled without asking, otherwise 1.
        int requests;
        // The order counts: realms are forgotten sorted by id, so a, acct, b although acct was
        // saved first.
        QStringList forgotten;
        int warnings;
    };
    // Acct is the default and so the account realm: session plans show it as the entry without an
    // id. When the service cannot be asked, a device credential's plan leaves it out and runs a
    // and b.
    const auto savedAB = [](PlanBench &b) {
        b.saveNode("acct", true);
        b.saveNode("a");
        b.saveNode("b");
    };
    // With remote enabled, a session runs the account realm and then those account-kind realms
    // where it is guest or sponsored and which are saved here. A device credential runs each
    // membership as answered, saved or not, and adds no account realm. Saved realms missing from
    // the answer are forgotten, while one that is listed but not run, such as b with the session
    // kind, is kept. Without an answer nothing is forgotten.
    const std::vector<Row> rows = {
        {"a device credential without an id", savedAB, Auth::deviceCredential, false, answering(true, {}),
         RemotePlan(RemotePlan::Case::awaitingMembership), 0, {}, 0},
        {"disabled with memberships", savedAB, Auth::session, true, answering(false, {membership("a", K::account, R::guest)}),
         RemotePlan(RemotePlan::Case::disabled), 1, {}, 0},
        {"no membership: every saved realm forgotten, the account realm still run", savedAB, Auth::session, true, answering(true, {}),
         RemotePlan::run({accountRealm}), 1, {QStringLiteral("a"), QStringLiteral("acct"), QStringLiteral("b")}, 0},
        {"session kind and owned memberships are no extra realms", savedAB, Auth::session, true,
         answering(true, {membership("acct", K::account, R::owner), membership("b", K::session, R::guest), membership("a", K::account, R::sponsored)}),
         RemotePlan::run({accountRealm, realmEntry("a")}), 1, {}, 0},
        {"a guest realm with nothing saved is not run", savedAB, Auth::session, true,
         answering(true, {membership("acct", K::account, R::owner), membership("a", K::account, R::guest), membership("b", K::account, R::guest),
                          membership("new", K::account, R::guest)}),
         RemotePlan::run({accountRealm, realmEntry("a"), realmEntry("b")}), 1, {}, 0},
        {"an admitted realm counts as saved",
         [](PlanBench &b) {
             b.saveNode("acct", true);
             // Only admitted, with no node saved; that is enough for the guest realm to be run.
             b.storage.admit(QStringLiteral("adm"));
         },
         Auth::session, true, answering(true, {membership("acct", K::account, R::owner), membership("adm", K::account, R::guest)}),
         RemotePlan::run({accountRealm, realmEntry("adm")}), 1, {}, 0},
        {"a device credential runs every membership in the answer's order", savedAB, Auth::deviceCredential, true,
         answering(true, {membership("b", K::session, R::owner), membership("acct", K::account, R::owner), membership("z", K::account, R::guest)}),
         RemotePlan::run({realmEntry("b"), realmEntry("acct"), realmEntry("z")}), 1, {QStringLiteral("a")}, 0},
        {"the service cannot be asked",
         [](PlanBench &b) {
             // Saved as b before a, but the plan expects a, adm, b: without an answer the known
             // realms come sorted by id.
             b.saveNode("acct", true);
             b.saveNode("b");
             b.saveNode("a");
             // The ephemeral node is saved like the others, yet it does not appear in the expected
             // plan.
             b.saveNode("eph", false, true);
             b.storage.admit(QStringLiteral("adm"));
         },
         Auth::session, true, failing(TavrinError::transport(QStringLiteral("offline"))),
         RemotePlan::run({accountRealm, realmEntry("a"), realmEntry("adm"), realmEntry("b")}), 1, {}, 1},
        {"the service cannot be asked, device credential", savedAB, Auth::deviceCredential, true, failing(TavrinError::status(503)),
         RemotePlan::run({realmEntry("a"), realmEntry("b")}), 1, {}, 1},
        {"a refusal that keeps the known realms without a line", savedAB, Auth::session, true,
         failing(RemoteError::refused(RemoteRefusal::rateLimited, 429)), RemotePlan::run({accountRealm, realmEntry("a"), realmEntry("b")}), 1, {}, 0},
    };
    for (const Row &row : rows) {
        // Each row gets an empty data root and fresh counts. The bench of the row before is
        // destroyed at the end of its turn, so its destructor cannot remove the sink set here.
        PlanBench bench;
        row.setUp(bench);
        // This call has to come first: the checks after it read what it left in the bench.
        EXPECT_EQ(bench.choose(row.authentication, row.answer, row.adopted), row.plan) << row.name;
        EXPECT_EQ(bench.statusRequests, row.requests) << row.name;
        EXPECT_EQ(bench.forgotten, row.forgotten) << row.name;
        EXPECT_EQ(bench.warnings.size(), row.warnings) << row.name;
        // One notice is expected for each forgotten realm, in the order of forgetting, and none
        // for a row that forgets nothing.
        QStringList forgetLines;
        for (const QString &realm : row.forgotten)
            forgetLines.append(QStringLiteral("This device is no longer a member of realm ") + realm + QStringLiteral("; forgetting it"));
        // Lines are cut to start at "This device", so whatever stands before the message does not
        // affect the comparison.
        QStringList seen;
        for (const QString &line : bench.notices)
            if (line.contains(QStringLiteral("no longer a member"))) seen.append(line.mid(line.indexOf(QStringLiteral("This device"))));
        EXPECT_EQ(seen, forgetLines) << row.name;
    }
}

TEST(RemotePlan, AFailedForgetStopsWithStorageUnavailable)
{
    PlanBench bench;
    // No default realm is set, so these are three plain realms, and the empty answer below asks
    // for all of them to be forgotten.
    for (const char *realm : {"a", "b", "c"}) bench.saveNode(realm);
    bench.failingForgets = {QStringLiteral("b")};
    // The failure decides the plan: the account realm, which a session would otherwise still run,
    // is not started.
    EXPECT_EQ(bench.choose(RemoteAuthenticationKind::session, answering(true, {})), RemotePlan(RemotePlan::Case::storageUnavailable));
    // The order is a, b, c. The first succeeds and is not rolled back, the second throws, and the
    // third is never tried.
    EXPECT_EQ(bench.forgotten, QStringList{QStringLiteral("a")});
    EXPECT_EQ(bench.saved(), (QList<RemoteRealmID>{RemoteRealmID(QStringLiteral("b")), RemoteRealmID(QStringLiteral("c"))})) << "c is not forgotten";
}

TEST(RemotePlan, Texts)
{
    PlanBench bench;
    // As the default realm, this node is the one that describes the account realm.
    bench.saveNode("acct", true, false, true);
    bench.saveNode("r1", false, false, true);
    bench.saveNode("r2"); // a record but no engine state
    struct Row {
        RemotePlan plan;
        const char *text;
    };
    // A saved node is named only if both its record and its engine state exist: r2 lacks the state
    // and r3 has neither, so they read alike. Of the control address only the host is shown.
    const std::vector<Row> rows = {
        {RemotePlan::run({}), "run 0 ()"},
        {RemotePlan::run({accountRealm, realmEntry("r1"), realmEntry("r2"), realmEntry("r3")}),
         "run 4 (account realm, saved node node-acct at control.example.test; r1, saved node node-r1 at control.example.test; "
         "r2, no saved node; r3, no saved node)"},
        {RemotePlan::needsSignIn(std::nullopt), "needs sign-in (the session is missing or Tavrin refused it)"},
        {RemotePlan::unavailable(RemoteRefusal::deviceForbidden), "unavailable (REMOTE_DEVICE_FORBIDDEN)"},
        {RemotePlan(RemotePlan::Case::disabled), "disabled (remote is off for this project)"},
        {RemotePlan(RemotePlan::Case::revoked), "revoked (the device credential was revoked)"},
        {RemotePlan(RemotePlan::Case::awaitingMembership), "awaiting a sponsorship or invite (the device credential has no id)"},
        {RemotePlan(RemotePlan::Case::storageUnavailable), "storage unavailable"},
    };
    for (const Row &row : rows) EXPECT_EQ(RemotePlanning::describe(row.plan, bench.storage), QString::fromUtf8(row.text));

    // With no default realm on record, the account realm still gets a text.
    QTemporaryDir nothingSaved;
    EXPECT_EQ(RemotePlanning::describeRealm(accountRealm, RemoteStorage::forProject(nothingSaved.path(), QStringLiteral("p1"))),
              QStringLiteral("account realm, no saved node"));

    // Comes after the descriptions because choosing with an empty answer may forget the realms
    // they rely on. A device credential is used since a session would still run the account realm
    // and the count would not be 0.
    testing_support::waitFor(RemotePlanning::chooseAndLog(bench.inputs(RemoteAuthenticationKind::deviceCredential, answering(true, {})), bench.storage));
    // Ends the test on an empty list, where last() must not be called. The plan line has to be the
    // final notice, after any about forgotten realms.
    ASSERT_FALSE(bench.notices.isEmpty());
    EXPECT_TRUE(bench.notices.last().endsWith(QStringLiteral("Remote plan: run 0 ()"))) << bench.notices.last().toStdString();
}
