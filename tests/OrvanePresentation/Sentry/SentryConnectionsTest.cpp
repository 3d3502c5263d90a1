// Connections and sign-in of the Sentry model against the stand-in: restore order, the browser sign-in
// and its states, cancelling, refusals before restore and while quitting, disconnecting.
#include "SentryModelFixture.h"

#include "KeyringSupport.h"

#include <QtTest/QSignalSpy>

using namespace orvane;
using namespace sentry_model;

TEST(SentryConnections, StoredAccountsAreRestoredInConnectionIDOrder)
{
    Bench bench;
    const SentryCredential a = bench.signIn(user("a", "a@example.test"));
    // The same account limited to one organisation is a connection of its own: its ID becomes
    // "a:2", next to plain "a".
    SentryCredential a2 = a;
    a2.organizationID = QStringLiteral("2");
    const SentryCredential b = bench.signIn(user("b", std::nullopt, "Bea"));
    for (const SentryCredential &credential : {b, a2, a}) bench.store.save(credential);
    // The store hands them out in the order they were stored.
    bench.store.load = [b, a2, a] { return QList<SentryCredential>{b, a2, a}; };
    AppSentry &model = bench.make();
    bench.restore();

    QStringList ids;
    for (const SentryConnectionInfo &row : model.connections()) ids.append(row.id);
    EXPECT_EQ(ids, (QStringList{"a", "a:2", "b"}));
    EXPECT_TRUE(model.loaded());
    // Account b has no email address, so its label falls back to the name.
    EXPECT_EQ(model.connections().at(2).label(), QStringLiteral("Bea"));
    // The directory was loaded for the three.
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/"), 3);
    EXPECT_EQ(model.organizations().size(), 3);

    // A second restore does nothing.
    testing_support::waitFor(model.restoreConnections());
    bench.settle();
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/"), 3);
}

TEST(SentryConnections, ASignInGoesThroughItsStatesThenActivatesAndLoadsTheDirectory)
{
    Bench bench;
    AppSentry &model = bench.make();
    bench.restore();
    QList<SentrySignIn> seen;
    // The state is read from the model inside the handler, so seen records what was current at
    // each signal, including states that have passed by the time settle() returns.
    QObject::connect(&model, &AppSentry::signInChanged, [&] { seen.append(model.signIn()); });

    model.connect();
    bench.settle();

    // Asserted before the indexing below. The four states are waiting without an address, waiting
    // with the address of the opened page, finishing, and idle.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0], SentrySignIn::waiting());
    ASSERT_EQ(bench.opened->size(), 1);
    EXPECT_EQ(seen[1], SentrySignIn::waiting(bench.opened->first()));
    EXPECT_TRUE(bench.opened->first().toString().contains(QStringLiteral("/oauth/authorize/")));
    EXPECT_EQ(seen[2], SentrySignIn::finishing());
    EXPECT_EQ(seen[3], SentrySignIn::idle());
    EXPECT_EQ(*bench.activations, 1);
    ASSERT_EQ(model.connections().size(), 1);
    EXPECT_EQ(model.connections().first().label(), QStringLiteral("ada@example.test"));
    EXPECT_EQ(bench.store.load().size(), 1);
    ASSERT_EQ(model.organizations().size(), 1);
    // Projects are keyed by connection ID and organisation ID, here account 42 and organisation 1.
    EXPECT_EQ(model.projects().value(QStringLiteral("42/1")).size(), 3);
    EXPECT_FALSE(model.notice().has_value());
}

TEST(SentryConnections, TheSameAccountAgainReplacesItsRowInPlace)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "old@example.test")));
    bench.store.save(bench.signIn(user("7", "seven@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    // The next sign-in reports the ID of a stored account with a new email address. The ID decides
    // that it is the same account, so row 0 changes its label, row 1 stays where it is and the
    // store still holds two credentials.
    bench.standIn.setUser(user("42", "new@example.test"));
    model.connect();
    bench.settle();

    ASSERT_EQ(model.connections().size(), 2);
    EXPECT_EQ(model.connections()[0].id, QStringLiteral("42"));
    EXPECT_EQ(model.connections()[0].label(), QStringLiteral("new@example.test"));
    EXPECT_EQ(model.connections()[1].id, QStringLiteral("7"));
    EXPECT_EQ(bench.store.load().size(), 2);
}

TEST(SentryConnections, CancellingWhileWaitingForTheBrowserReturnsToIdleWithoutANotice)
{
    Bench bench;
    *bench.followPages = false;
    AppSentry &model = bench.make();
    bench.restore();
    model.connect();
    model.reopenSignInPage(); // no address yet
    EXPECT_TRUE(bench.opened->isEmpty());
    // The address arrives some time after connect(). Up to here reopening had no page to open;
    // from here one page has been opened, and reopening it makes two.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.signIn().address.has_value(); }));
    model.reopenSignInPage();
    EXPECT_EQ(bench.opened->size(), 2);
    model.cancelSignIn();
    bench.settle();
    EXPECT_EQ(model.signIn(), SentrySignIn::idle());
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_TRUE(model.connections().isEmpty());
}

TEST(SentryConnections, ConnectDoesNothingBeforeRestoreOrWhileQuitting)
{
    Bench bench;
    AppSentry &model = bench.make();
    QSignalSpy signIn(&model, &AppSentry::signInChanged);
    model.connect();
    // No task and, as the spy confirms at the end, no state change: a refused connect() leaves no
    // trace. The second call, after shutdown() has finished, must not start a task that nobody
    // would wait for.
    EXPECT_EQ(model.ownedTasks().count(), 0u);
    bench.restore();
    testing_support::waitFor(model.shutdown());
    model.connect();
    EXPECT_EQ(signIn.count(), 0);
    EXPECT_EQ(model.ownedTasks().count(), 0u);
    EXPECT_TRUE(bench.opened->isEmpty());
}

TEST(SentryConnections, DisconnectingTheOnlyAccountEmptiesTheDirectoryKeepsTheLinksAndReloadsTheirLists)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    const QUuid project = QUuid::createUuid();
    model.setLinks({acmeLink("11", "gamma-10")}, project);
    bench.settle();
    // Establishes that an issue was loaded through the account, so that the empty list after the
    // disconnect shows a reload and not a list that was never filled.
    ASSERT_EQ(model.state(project).issues.size(), 1);

    model.disconnect(QStringLiteral("42"));
    bench.settle();

    EXPECT_TRUE(model.connections().isEmpty());
    EXPECT_TRUE(model.organizations().isEmpty());
    EXPECT_TRUE(model.projects().isEmpty());
    EXPECT_FALSE(model.hasSession(QStringLiteral("42")));
    EXPECT_TRUE(bench.store.load().isEmpty());
    // Links outlive their account both in memory and in the file. Only the credential, the session
    // and the directory entries go.
    EXPECT_EQ(model.links(project).size(), 1);
    EXPECT_EQ(model.linkStore().load().value(project).size(), 1);
    // Reloaded: the group of the ended account fails on its own.
    EXPECT_TRUE(model.state(project).issues.isEmpty());
    EXPECT_EQ(model.state(project).failures(), QStringList{QStringLiteral("acme / gamma-10: Connect this Sentry account to load issues.")});
}

TEST(SentryConnections, AFailingRemoveSetsTheNoticeAndChangesNothing)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    *bench.removeFails = true;
    // The credential cannot be removed from the store, so the row, the session and the
    // organisations have to stay. Dropping them would hide an account that is still stored and
    // would return at the next restore.
    model.disconnect(QStringLiteral("42"));
    bench.settle();
    EXPECT_EQ(model.notice(), QStringLiteral("Cannot access the Sentry connection in the keyring (-25300)."));
    EXPECT_EQ(model.connections().size(), 1);
    EXPECT_TRUE(model.hasSession(QStringLiteral("42")));
    EXPECT_EQ(model.organizations().size(), 1);
}

TEST(SentryConnections, AnEndedConnectionClosesItsSessionSoARenewalCannotSaveItBack)
{
    Bench bench;
    bench.store.save(bench.signIn(user("42", "ada@example.test")));
    AppSentry &model = bench.make();
    bench.restore();
    // Taken before the connection ends, because the test needs a way to reach the session once the
    // model has let go of it. A request still under way would hold its client in the same manner.
    const std::optional<SentryClient> client = model.client(QStringLiteral("42"));
    ASSERT_TRUE(client.has_value());
    model.connectionEnded(QStringLiteral("42"));
    // Checked without settle() in between: the session is closed by the time connectionEnded()
    // returns, leaving no gap in which a renewal could store a new token.
    EXPECT_TRUE(client->session()->isClosed());
    EXPECT_EQ(model.notice(), std::nullopt);
}

TEST(SentryConnections, TheStandInIsUsedOnlyWhenTheServicesStandInIsOnLoopback)
{
    struct Case {
        const char *services; // nullptr: unset
        const char *sentry;
        std::optional<QUrl> standIn;
    };
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:9"));
    const std::vector<Case> cases = {
        {nullptr, "http://127.0.0.1:5555", std::nullopt},
        {"https://api.example.com/api", "http://127.0.0.1:5555", std::nullopt},
        {"http://127.0.0.1:4444/api", "http://127.0.0.1:5555", QUrl(QStringLiteral("http://127.0.0.1:5555"))},
        {"http://127.0.0.1:4444/api", nullptr, nowhere},
        {"http://127.0.0.1:4444/api", "https://sentry.io", nowhere},
    };
    const QByteArray savedServices = qgetenv("ORVANE_SERVICES_STANDIN"), savedSentry = qgetenv("ORVANE_SENTRY_STANDIN");
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // whether each was set is kept separately for restoring it.
    const bool hadServices = qEnvironmentVariableIsSet("ORVANE_SERVICES_STANDIN"), hadSentry = qEnvironmentVariableIsSet("ORVANE_SENTRY_STANDIN");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.services ? c.services : "unset");
        if (c.services) qputenv("ORVANE_SERVICES_STANDIN", c.services);
        else qunsetenv("ORVANE_SERVICES_STANDIN");
        if (c.sentry) qputenv("ORVANE_SENTRY_STANDIN", c.sentry);
        else qunsetenv("ORVANE_SENTRY_STANDIN");
        // A non-fatal check on purpose of the code below: the environment belongs to the whole
        // process, and an ASSERT would leave the test before the variables are put back.
        EXPECT_EQ(SentryServices::standInFromEnvironment(), c.standIn);
    }
    if (hadServices) qputenv("ORVANE_SERVICES_STANDIN", savedServices);
    else qunsetenv("ORVANE_SERVICES_STANDIN");
    if (hadSentry) qputenv("ORVANE_SENTRY_STANDIN", savedSentry);
    else qunsetenv("ORVANE_SENTRY_STANDIN");
}

TEST(SentryConnections, ALockedKeyringIsSaidToBeLockedAndTheConnectionsAreReadOnceItIsUnlocked)
{
    Bench bench;
    const SentryCredential a = bench.signIn(user("a", "a@example.test"));
    testing_support::TestKeyring keyring;
    // The credential is written straight into the contents of the keyring while it is unlocked.
    // The bench then gets a store over the same keyring that obeys the locked flag.
    SentryCredentialStore::keychain(keyring.contents).save(a);
    bench.store = SentryCredentialStore::keychain(keyring.store());
    keyring.locked = true;
    // The counter is static and may already have moved in the same process, so the end of the test
    // compares with this value and not with zero. Equality there means that neither the refused
    // read nor the later one ran on the application thread.
    const int before = platform::SecretStore::applicationThreadCalls();
    AppSentry &model = bench.make();
    bench.restore();
    EXPECT_TRUE(model.keyringLocked());
    // Staying not loaded tells a keyring that could not be read from one that holds no
    // connections.
    EXPECT_FALSE(model.loaded());
    EXPECT_TRUE(model.connections().isEmpty());
    EXPECT_EQ(model.notice(), QStringLiteral("The keyring is locked. Unlock it, and the Sentry connections are read again."));

    keyring.locked = false;
    // Clearing the flag tells the model nothing. This signal makes it read again, and since the
    // read finishes later the test spins until the row appears.
    Q_EMIT platform::KeyringWatch::instance()->unlocked();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.connections().size() == 1; }));
    bench.settle();
    EXPECT_FALSE(model.keyringLocked());
    EXPECT_TRUE(model.loaded());
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(model.connections().constFirst().id, QStringLiteral("a"));
    EXPECT_EQ(platform::SecretStore::applicationThreadCalls(), before);
}
