#include "RemoteSupport.h"

#include <QtCore/QProcess>
#include <gtest/gtest.h>

#include <csignal>

using namespace tavrin;
using namespace testing_support;
using orvane::services::RemoteStandIn;
using namespace std::chrono_literals;

namespace {

QByteArray pendingBody(const QByteArray &joinID, const QByteArray &retryAfterMs = "50")
{
    return R"({"joinID":")" + joinID + R"(","status":"queued","retryAfterMs":)" + retryAfterMs + "}";
}

struct JoinSetup {
    RemoteStandIn service;
    FakeTiming clock;
    explicit JoinSetup(std::chrono::milliseconds step = 0ms)
    {
        clock.step = step;
        service.addAccount(sessionToken, QStringLiteral("acct-1"));
    }
    RemoteAPI api() const
    {
        return RemoteAPI(remoteClient(service.baseURL(), std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), clock.timing());
    }
    QCoro::Task<JoinReady> join() const { return api().join(QStringLiteral("device-1"), std::nullopt, std::nullopt); }
    int polls() const
    {
        int count = 0;
        for (const RemoteStandIn::Request &request : service.requests()) count += request.method == "GET" ? 1 : 0;
        return count;
    }
};

} // namespace

TEST(RemoteJoinTest, WaitsFollowTheRetryHintWithinTheirBounds)
{
    const struct {
        const char *retryAfterMs;
        std::chrono::milliseconds wait;
    } cases[] = {{"50", 250ms}, {"60000", 5000ms}, {"-1", 250ms}, {"1200", 1200ms}};
    for (const auto &[retryAfterMs, wait] : cases) {
        JoinSetup setup;
        setup.service.script("POST", QStringLiteral("remote/join"), {RemoteStandIn::status(202, pendingBody("join-xyz-0123456789", retryAfterMs))});
        setup.service.script("GET", QStringLiteral("remote/join/{id}"), {RemoteStandIn::status(202, pendingBody("join-xyz-0123456789"))});
        setup.service.setJoinQueue(0, 50);
        // The stand-in knows no scripted join: the second poll's refusal ends it.
        EXPECT_EQ(errorOf<RemoteError>(setup.join()), RemoteError::refused(RemoteRefusal::joinExpired, 404));
        ASSERT_GE(setup.clock.sleeps().size(), 1);
        EXPECT_EQ(setup.clock.sleeps().first(), wait) << retryAfterMs;
    }
}

TEST(RemoteJoinTest, AQueuedJoinIsLoggedOnceAndEndsReady)
{
    JoinSetup setup;
    setup.service.setJoinQueue(5, 50);
    TransportLogCapture log;
    const JoinReady ready = testing_support::waitFor(setup.join());
    EXPECT_EQ(ready.nodeName, QStringLiteral("node-1"));
    EXPECT_EQ(setup.polls(), 5);
    EXPECT_EQ(log.containing(QStringLiteral(" is queued (queued); waiting for the agent to mint a key")).size(), 1);
    EXPECT_EQ(log.containing(QStringLiteral("Join join-1-012 is ready: realm realm-acct-1, node node-1, control control.standin.test, ephemeral=false")).size(), 1);
    EXPECT_TRUE(log.containing(QStringLiteral("lakey-standin0123")).isEmpty());
}

TEST(RemoteJoinTest, TheJoinGivesUpBeforeAWaitWouldPassThirtySeconds)
{
    const struct {
        std::chrono::milliseconds step;
        int polls;
    } cases[] = {{4900ms, 6}, {5000ms, 6}, {5100ms, 5}};
    for (const auto &[step, polls] : cases) {
        JoinSetup setup(step);
        setup.service.setJoinQueue(100, 5000);
        TransportLogCapture log;
        EXPECT_EQ(errorOf<RemoteError>(setup.join()), RemoteError(RemoteError::Case::joinTimedOut));
        EXPECT_EQ(setup.polls(), polls) << step.count();
        EXPECT_EQ(log.containing(QStringLiteral("s; giving up")).size(), 1);
    }
}

TEST(RemoteJoinTest, ThreePollsWithoutAnAnswerAreForgivenAndAFourthEndsTheJoin)
{
    for (const int failures : {3, 4}) {
        JoinSetup setup;
        setup.service.setJoinQueue(1, 50);
        setup.service.script("GET", QStringLiteral("remote/join/{id}"), QList<RemoteStandIn::Answer>(failures, RemoteStandIn::closed()));
        TransportLogCapture log;
        if (failures == 3) EXPECT_NO_THROW(testing_support::waitFor(setup.join()));
        else EXPECT_EQ(errorOf<TavrinError>(setup.join()), TavrinError::transport(QStringLiteral("unavailable")));
        for (const char *count : {"1 of 3", "2 of 3", "3 of 3"})
            EXPECT_EQ(log.containing(QStringLiteral("got no answer collecting its key (") + QLatin1String(count)).size(), 1);
    }
    JoinSetup expired;
    expired.service.setJoinQueue(3, 50);
    expired.service.script("GET", QStringLiteral("remote/join/{id}"), {RemoteStandIn::refusal(410, "REMOTE_JOIN_EXPIRED")});
    EXPECT_EQ(errorOf<RemoteError>(expired.join()), RemoteError::refused(RemoteRefusal::joinExpired, 410));
    EXPECT_EQ(expired.polls(), 1);
}

TEST(RemoteJoinTest, HostileJoinAnswersEndCleanly)
{
    const struct {
        QByteArray body;
        bool polled;
    } cases[] = {{pendingBody("../x"), true}, {pendingBody("a/b"), true}, {pendingBody("."), false}, {pendingBody(""), false},
                 {pendingBody("j", "1e300"), false}, {pendingBody("j", "1.5"), false}};
    for (const auto &[body, polled] : cases) {
        JoinSetup setup;
        setup.service.script("POST", QStringLiteral("remote/join"), {RemoteStandIn::status(202, body)});
        EXPECT_THROW(testing_support::waitFor(setup.join()), platform::UserError) << body.toStdString();
        for (const RemoteStandIn::Request &request : setup.service.requests()) {
            const QByteArray path = request.path();
            EXPECT_TRUE(path == "/api/orvane/v1/remote/join" || (path.startsWith("/api/orvane/v1/remote/join/") && path.count('/') == 6))
                << path.toStdString();
        }
        EXPECT_EQ(setup.polls() > 0, polled) << body.toStdString();
    }
}

TEST(RemoteJoinTest, AServiceKilledAfterTheQueuedAnswerEndsTheJoinAfterFourFailedPolls)
{
    QProcess server;
    server.start(QStringLiteral(REMOTE_STANDIN_SERVER_PATH), {sessionToken + QStringLiteral("=acct-1"), QStringLiteral("--join-queue=5")});
    ASSERT_TRUE(server.waitForReadyRead(30'000));
    const QUrl base(QString::fromUtf8(server.readLine()).trimmed());
    FakeTiming clock;
    clock.state->onSleep = [&server] {
        if (server.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(server.processId()), SIGKILL);
        server.waitForFinished();
    };
    TransportLogCapture log;
    const RemoteAPI api(remoteClient(base, std::make_shared<URLSessionTransport>()), tokenProvider(sessionToken), clock.timing());
    EXPECT_EQ(errorOf<TavrinError>(api.join(QStringLiteral("device-1"), std::nullopt, std::nullopt)), TavrinError::transport(QStringLiteral("unavailable")));
    EXPECT_EQ(clock.sleeps().size(), 4);
    EXPECT_EQ(log.containing(QStringLiteral("got no answer collecting its key (")).size(), 3);
    EXPECT_EQ(server.exitStatus(), QProcess::CrashExit);
}

TEST(RemoteJoinTest, ADevicePollWhoseSigningFailsCountsAsOneWithoutAnAnswer)
{
    JoinSetup setup;
    setup.service.setJoinQueue(3, 50);
    FakeKeychain keychain;
    const auto enclave = std::make_shared<ScriptedEnclave>();
    const auto credential = RemoteCredential::loadOrCreate(
        QStringLiteral("orvane"),
        std::make_shared<KeychainKeyStore>(KeychainItem(QStringLiteral("com.zembra.Orvane"), QStringLiteral("remote-credential.orvane"),
                                                        QStringLiteral("Remote access device key"), keychain.calls())),
        enclave);
    EXPECT_EQ(credential->protection(), RemoteKeyProtection::secureEnclave);
    credential->adopt(QStringLiteral("cred-e"));
    setup.service.addDevice(QStringLiteral("cred-e"), credential->publicKey());
    // The first two polls cannot be signed; the third can.
    const auto sleeps = std::make_shared<int>(0);
    setup.clock.state->onSleep = [enclave, sleeps] { *enclave->failSignatures = ++*sleeps <= 2; };
    const RemoteAPI api(remoteClient(setup.service.baseURL(), std::make_shared<SigningTransport>(std::make_shared<URLSessionTransport>(), credential,
                                                                                                  setup.clock.timing())),
                        credential, setup.clock.timing());
    TransportLogCapture log;
    EXPECT_EQ(testing_support::waitFor(api.join(QStringLiteral("device-1"), std::nullopt, std::nullopt)).realmID, RemoteRealmID(QStringLiteral("realm-device")));
    EXPECT_EQ(log.containing(QStringLiteral("got no answer collecting its key (")).size(), 2);
    EXPECT_EQ(log.containing(QStringLiteral("The remote device key could not sign")).size(), 2);
}
