#include "RemoteServiceSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

using namespace tavrin;
using namespace testing_support;
using namespace std::chrono_literals;

namespace {

using QueryStandIn = orvane::services::RemoteStandIn;
constexpr quint16 queryPort = 47319;

// The stand-in signs tokens with the wall clock's times: the fake clock starts there and moves only when told.
void queryClockAtTokenTime(ServiceRig &rig)
{
    // Services made from the rig read the same clock state, so the time is replaced under its
    // lock. The tests do this before making a service, so that sign-in already happens at token
    // time.
    std::lock_guard guard(rig.clock.state->lock);
    rig.clock.state->now = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

// Signs a new service in to acct-1 and returns it once it is active in the account realm. Two
// services in one rig need different projects, because storage is chosen by project and its
// records hold a single device ID. A failure is reported with EXPECT, since ASSERT can't be used
// in a function that returns a value.
std::shared_ptr<RemoteService> queryActive(ServiceRig &rig, const QString &project, const QString &deviceID)
{
    auto service = rig.make(rig.configuration(project, deviceID));
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    EXPECT_TRUE(states.reached(activeIn({ownRealm})));
    return service;
}

// A source whose installed handlers the test calls by hand.
class QueryEventSource : public RemoteSystemEventSource {
public:
    // Appends instead of replacing, so the length of the list is the number of installations so
    // far.
    QCoro::Task<> install(Handler handler) override
    {
        std::lock_guard guard(m_lock);
        m_handlers.append(std::move(handler));
        co_return;
    }
    // Keeps the recorded handlers, so a test can still fire one whose installation has ended.
    void uninstall() override
    {
        std::lock_guard guard(m_lock);
        ++m_uninstalls;
    }
    // Returns a copy taken under the lock. The caller then runs a handler without holding the
    // lock, so a handler that leads back to install or uninstall can't deadlock.
    QList<Handler> handlers() const
    {
        std::lock_guard guard(m_lock);
        return m_handlers;
    }

private:
    mutable std::mutex m_lock;
    QList<Handler> m_handlers;
    int m_uninstalls = 0;
};

} // namespace

TEST(RemoteServiceQueryTest, TwoDevicesOfOneAccountAuthenticateEachOther)
{
    ServiceRig rig;
    queryClockAtTokenTime(rig);
    // The order matters: the host is activated second and is dialled below at the second address,
    // 127.77.0.2.
    rig.service.setIdentityAddresses({QStringLiteral("127.77.0.1"), QStringLiteral("127.77.0.2")});
    auto caller = queryActive(rig, QStringLiteral("p1"), QStringLiteral("device-1"));
    auto host = queryActive(rig, QStringLiteral("p2"), QStringLiteral("device-2"));
    // std::nullopt asks for the account realm's node; a guest realm's node is asked for by its
    // realm ID.
    auto callerNode = testing_support::waitFor(caller->existingNode(std::nullopt));
    auto hostNode = testing_support::waitFor(host->existingNode(std::nullopt));
    auto listener = testing_support::waitFor(hostNode->listen(queryPort));
    RemotePeer peer;
    peer.ipv4 = QStringLiteral("127.77.0.2");
    auto dialled = testing_support::waitFor(callerNode->connect(peer, queryPort, false, 1min));
    auto accepted = testing_support::waitFor(listener->accept());

    // Both halves are started before either is waited for. Each needs the other's messages, so
    // waiting for the dialer first would leave it without a partner until its timeout.
    auto callerSide = caller->authenticate(dialled, callerNode, RemoteHandshake::timeout, RemoteHandshake::Side::dialer, QStringLiteral("device"));
    auto hostSide = host->authenticate(accepted, hostNode, RemoteHandshake::timeout, RemoteHandshake::Side::acceptor);
    const RemoteIdentity::Claims fromHost = testing_support::waitFor(std::move(callerSide));
    const RemoteIdentity::Claims fromCaller = testing_support::waitFor(std::move(hostSide));
    EXPECT_EQ(fromHost.realm, ownRealm);
    EXPECT_EQ(fromCaller.realm, ownRealm);
    // The project claim is not the local project name: the host was configured with "p2", which
    // only selects its storage here.
    EXPECT_EQ(fromHost.project, QStringLiteral("orvane"));
    // One key fetch per service.
    EXPECT_EQ(rig.requests("GET", "/remote/keys"), 2);
    listener->close();
}

TEST(RemoteServiceQueryTest, AKeyIdTheCacheLacksCostsExactlyOneMoreFetch)
{
    ServiceRig rig;
    queryClockAtTokenTime(rig);
    rig.service.setIdentityAddresses({QStringLiteral("127.77.0.1"), QStringLiteral("127.77.0.2")});
    auto caller = queryActive(rig, QStringLiteral("p1"), QStringLiteral("device-1"));
    auto host = queryActive(rig, QStringLiteral("p2"), QStringLiteral("device-2"));
    // The caller's service holds keys from before a rotation.
    rig.service.script("GET", QStringLiteral("remote/keys"),
                       {QueryStandIn::status(200, R"({"keys":[{"kid":"retired-0","publicKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}]})")});
    testing_support::waitFor(caller->verificationKeys(false));
    // This is the baseline for the final count, and it shows that activating the two services
    // fetched no keys.
    ASSERT_EQ(rig.requests("GET", "/remote/keys"), 1);

    auto callerNode = testing_support::waitFor(caller->existingNode(std::nullopt));
    auto hostNode = testing_support::waitFor(host->existingNode(std::nullopt));
    auto listener = testing_support::waitFor(hostNode->listen(queryPort));
    RemotePeer peer;
    peer.ipv4 = QStringLiteral("127.77.0.2");
    auto dialled = testing_support::waitFor(callerNode->connect(peer, queryPort, false, 1min));
    auto accepted = testing_support::waitFor(listener->accept());
    auto callerSide = caller->authenticate(dialled, callerNode, RemoteHandshake::timeout, RemoteHandshake::Side::dialer, QStringLiteral("device"));
    auto hostSide = host->authenticate(accepted, hostNode, RemoteHandshake::timeout, RemoteHandshake::Side::acceptor);
    // The dialer succeeds although its cache lacked the host's key ID, so an unknown ID leads to a
    // new fetch before it can lead to a refusal.
    EXPECT_EQ(testing_support::waitFor(std::move(callerSide)).realm, ownRealm);
    testing_support::waitFor(std::move(hostSide));
    // The caller's one extra fetch and the host's first.
    EXPECT_EQ(rig.requests("GET", "/remote/keys"), 3);
    listener->close();
}

TEST(RemoteServiceQueryTest, VerificationKeysAreKeptForAnHour)
{
    // At 3599 s the first fetch still serves, so the count stays 1. At exactly 3600 s the keys
    // count as expired and a second fetch follows. The last row has age 0 s, where only the
    // refresh flag can cause the second fetch.
    const struct {
        std::chrono::seconds age;
        bool refresh;
        int fetches;
    } rows[] = {{3599s, false, 1}, {3600s, false, 2}, {0s, true, 2}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.age.count());
        // A new rig for each row starts with an empty cache and a request count of zero. No
        // account is signed in, as fetching keys does not need one.
        ServiceRig rig;
        auto service = rig.make();
        testing_support::waitFor(service->verificationKeys(false));
        {
            // The inner block gives the lock back before the service is asked again, so a read of
            // the clock is not held up by the test.
            std::lock_guard guard(rig.clock.state->lock);
            rig.clock.state->now += row.age;
        }
        const RemoteVerificationKeys keys = testing_support::waitFor(service->verificationKeys(row.refresh));
        EXPECT_EQ(keys.keys.size(), 1);
        EXPECT_EQ(rig.requests("GET", "/remote/keys"), row.fetches);
    }
}

TEST(RemoteServiceQueryTest, ANodeWithoutARealmSendsNothing)
{
    ServiceRig rig;
    auto service = rig.make();
    // Nobody has signed in, yet accountNode still yields a node. It has no realm, which is the
    // condition under test.
    auto node = testing_support::waitFor(service->accountNode());
    ASSERT_TRUE(node);
    // The connection gets one end and the test keeps the other, where bytes sent by the service
    // would show up.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto connection = RemoteConnection::make(pair[0], QStringLiteral("127.77.0.2"));
    const auto refused = errorOf<RemoteError>(service->authenticate(connection, node, RemoteHandshake::timeout, RemoteHandshake::Side::acceptor));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->value(), RemoteError::Case::nodeNotRunning);
    char byte = 0;
    // On an open socket with no data a non-blocking recv gives -1; a sent byte would give 1 and a
    // closed peer 0. The check therefore has to come before the connection is closed.
    EXPECT_EQ(::recv(pair[1], &byte, 1, MSG_DONTWAIT), -1); // nothing was written
    EXPECT_EQ(rig.requests("GET", "/remote/keys"), 0);
    connection->close();
    ::close(pair[1]);
}

TEST(RemoteServiceQueryTest, AnEventOfAnEarlierInstallationChangesNothing)
{
    ServiceRig rig;
    auto source = std::make_shared<QueryEventSource>();
    auto configuration = rig.configuration();
    configuration.eventSource = source;
    auto service = rig.make(configuration);
    ServiceStateLog states(service);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    ASSERT_TRUE(states.reached(activeIn({ownRealm})));
    // Planning again does not install a second handler.
    testing_support::waitFor(service->refresh());
    ASSERT_EQ(source->handlers().size(), 1);
    EXPECT_TRUE(rig.snapshot(service).eventsInstalled);

    // A refused session uninstalls; the next sign-in installs anew.
    rig.service.script("GET", QStringLiteral("remote/status"), {QueryStandIn::status(401, QByteArray())});
    testing_support::waitFor(service->refresh());
    EXPECT_FALSE(rig.snapshot(service).eventsInstalled);
    const QString fresh = QStringLiteral("session-token-fresh-0123456789abcdefghijklmn");
    rig.service.addAccount(fresh, QStringLiteral("acct-1"));
    rig.setToken(fresh);
    service->update(RemoteAccount::signedIn(QStringLiteral("acct-1")));
    testing_support::waitFor(service->settledState());
    ASSERT_EQ(source->handlers().size(), 2);
    auto node = testing_support::waitFor(service->existingNode(std::nullopt));
    // The node has to be up before polls are counted, or polls from its start could be mixed into
    // the result.
    ASSERT_TRUE(spinUntil([&] { return testing_support::waitFor(node->state()).isUp(); }));

    // A wake makes a running node poll its engine once.
    const auto polls = [&] {
        std::lock_guard guard(rig.engine->script->lock);
        return rig.engine->script->statusCalls;
    };
    const int before = polls();
    // The first handler belongs to the ended installation and the last to the current one. Both
    // get the same wake, so a total of one poll means the old handler was ignored; two would mean
    // it still acted.
    source->handlers().first()(RemoteSystemEvent::wake());
    testing_support::waitFor(service->settledState());
    source->handlers().last()(RemoteSystemEvent::wake());
    testing_support::waitFor(service->settledState());
    EXPECT_TRUE(spinUntil([&] { return polls() == before + 1; }));
    rig.counters(node); // after whatever the node had queued
    // The spin above stops as soon as the count is right, so it is compared again to catch a late
    // second poll.
    EXPECT_EQ(polls(), before + 1);
}

TEST(RemoteServiceQueryTest, PathChangesSettleIntoOnePathEventPerNodeAfterTheLastChange)
{
    ServiceRig rig;
    SettleClock settle;
    auto source = std::make_shared<QueryEventSource>();
    auto configuration = rig.configuration();
    configuration.eventSource = source;
    configuration.nodeSettle = settle.sleep();
    // The rig's short policy is replaced by the standard settle time, which is what the 15 s waits
    // below measure.
    configuration.policy.pathSettle = RemoteSupervisorPolicy::standard().pathSettle;
    auto service = activeWithGuestRealm(rig, configuration);
    const std::shared_ptr<RemoteNode> nodes[] = {testing_support::waitFor(service->existingNode(std::nullopt)),
                                                 testing_support::waitFor(service->existingNode(RemoteRealmID(QStringLiteral("realm-g"))))};
    for (const auto &node : nodes) ASSERT_TRUE(spinUntil([&] { return testing_support::waitFor(node->state()).isUp(); }));
    ASSERT_EQ(source->handlers().size(), 1);
    const auto polls = [&] {
        // One engine serves both nodes, so this count is the sum over the two.
        std::lock_guard guard(rig.engine->script->lock);
        return rig.engine->script->statusCalls;
    };
    const int pollsBefore = polls();
    const int handledBefore[2] = {rig.counters(nodes[0]).eventsHandled, rig.counters(nodes[1]).eventsHandled};

    source->handlers().first()(RemoteSystemEvent::path(false));
    testing_support::waitFor(service->settledState());
    EXPECT_EQ(settle.pending(), 2); // one wait per node
    settle.advance(5s);
    source->handlers().first()(RemoteSystemEvent::path(true));
    testing_support::waitFor(service->settledState());
    EXPECT_EQ(settle.pending(), 2); // the earlier waits were given up
    settle.advance(14s);
    EXPECT_EQ(settle.pending(), 2); // 19 s after the first change, 14 s after the second: nothing yet
    settle.advance(1s);
    EXPECT_EQ(settle.pending(), 0);
    // Two changes for two nodes make four waits of 15 s. The first pair would have ended 10 s
    // after the second change, but was dropped; the second pair ends at 5 + 14 + 1 = 20 s.
    EXPECT_EQ(settle.asked(), (QList<std::chrono::nanoseconds>{15s, 15s, 15s, 15s}));

    // Each node gets the one satisfied path, and answers it with one poll (the poll is an event too).
    ASSERT_TRUE(spinUntil([&] { return polls() == pollsBefore + 2; }));
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(spinUntil([&] { return rig.counters(nodes[i]).eventsHandled >= handledBefore[i] + 2; })) << i;
        // Exactly two more events means the unsatisfied path never reached the node: one is the
        // settled path and the other its poll.
        EXPECT_EQ(rig.counters(nodes[i]).eventsHandled, handledBefore[i] + 2) << i;
    }
    EXPECT_EQ(polls(), pollsBefore + 2);
}
