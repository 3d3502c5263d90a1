#include "AccountSupport.h"

using namespace testing_support;
using namespace std::chrono_literals;
using tavrin::AccountModel;
using Service = orvane::services::AccountStandIn;

namespace {

// Counts exact matches of method and route. The cast brings Qt's wider size type down to int, so
// that it compares with plain literals.
int checkIns(const QList<QByteArray> &routes) { return static_cast<int>(routes.count("POST devices/check-in")); }

} // namespace

using AccountCheckIn = AccountModelFixture;

// The length of each wait depends on the result of the check-in before it, so the list of waits
// also tells which check-ins failed.
TEST_F(AccountCheckIn, TheLoopChecksInAtOnceThenBacksOffAfterFailuresAndWaitsADayAfterSuccess)
{
    standIn.script("POST", QStringLiteral("devices/check-in"), QList<Service::Answer>(6, Service::status(500)));
    sleeps->limit = 7;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>()));
    // Started twice on purpose: a second loop would add its own requests and waits, and both
    // counts below would be off.
    model->start();
    model->start(); // one loop
    ASSERT_TRUE(spinUntil([&] { return sleeps->waits.size() == 8; }));
    // The wait starts at 5 minutes and doubles to 10, 20 and 40. The next doubling would give 80,
    // so it is held at 60, and the sixth failure stays there. The seventh and eighth check-ins
    // succeed and wait 24 hours each.
    const QList<std::chrono::milliseconds> expected{5min, 10min, 20min, 40min, 60min, 60min, 24h, 24h};
    EXPECT_EQ(sleeps->waits, expected);
    EXPECT_EQ(checkIns(routes()), 8);
    EXPECT_TRUE(model->status().has_value());
    EXPECT_FALSE(model->isCheckingIn());
}

// Connectivity is driven by hand here: no report counts as offline, and a later report has to
// bring the check-in back without another start().
TEST_F(AccountCheckIn, OfflineTheLoopEndsAndTheNetworksReturnChecksInAtOnce)
{
    // The factory hands out this same monitor, so what the test reports reaches the model's
    // connectivity.
    auto monitor = std::make_shared<HandMonitor>();
    AccountModel::Options options = this->options();
    options.connectivity = std::make_shared<tavrin::NetworkConnectivity>([monitor] { return monitor; });
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
    EXPECT_FALSE(model->isOnline()); // a watch that has not reported yet
    model->start();
    // No owned task is left, so the loop has ended and is not merely asleep. The check-in further
    // down must therefore come from the network's return.
    ASSERT_TRUE(spinUntil([&] { return model->ownedTasks().count() == 0; }));
    EXPECT_EQ(checkIns(routes()), 0);
    monitor->report(true);
    // The request is visible before the loop has dealt with its answer. Waiting for the recorded
    // wait as well keeps the checks below from running too early.
    ASSERT_TRUE(spinUntil([&] { return checkIns(routes()) == 1 && sleeps->waits.size() == 1; }));
    EXPECT_TRUE(model->isOnline());
    EXPECT_EQ(sleeps->waits.value(0), 24h);
    monitor->report(false);
    ASSERT_TRUE(spinUntil([&] { return !model->isOnline(); }));
    EXPECT_FALSE(waitFor(model->checkIn(0ms))); // offline: nothing is sent
    model->stop();
    monitor->report(true);
    // The condition is never true, so this runs the event loop for its full time limit and gives
    // an unwanted check-in the chance to show up.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(checkIns(routes()), 1); // stopped: the return changes nothing
}

// The argument of checkIn is the least time that must have passed since the last check-in ended.
TEST_F(AccountCheckIn, ACheckInTooSoonIsSkippedWithTheElapsedSeconds)
{
    DeviceLogCapture log;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>()));
    EXPECT_TRUE(waitFor(model->checkIn(0ms)));
    *clock += 12s;
    // The clock was moved on by 12 seconds, which is less than the 60 asked for, so the call
    // returns false without sending a request.
    EXPECT_FALSE(waitFor(model->checkIn(60s)));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Check-in skipped: the last one ended 12s ago"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(waitFor(model->checkIn(0ms))); // zero never skips
    // Three calls, two requests: the skipped one left no trace at the service.
    EXPECT_EQ(checkIns(routes()), 2);
}

TEST_F(AccountCheckIn, TwoCallersShareOneRequest)
{
    // One answer is queued, and it turns diagnostics off. The model begins with them on, so the
    // change shows that this answer was applied.
    standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, R"({"session":"none","diagnosticsEnabled":false})")});
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>()));
    EXPECT_TRUE(model->diagnosticsEnabled());
    // Empty means not finished yet, which a plain bool could not tell from a check-in that
    // returned false.
    std::optional<bool> first, second;
    // The inner lambda is the coroutine and takes pointers as parameters, which are copied into
    // its frame. Captures would live in the lambda object, which can be gone by the time the
    // coroutine resumes.
    model->launchOwnedTask([&](platform::Cancellation) -> platform::ModelTask<> { return [](AccountModel *m, std::optional<bool> *r) -> platform::ModelTask<> { *r = co_await m->checkIn(0ms); }(model, &first); });
    model->launchOwnedTask([&](platform::Cancellation) -> platform::ModelTask<> { return [](AccountModel *m, std::optional<bool> *r) -> platform::ModelTask<> { *r = co_await m->checkIn(0ms); }(model, &second); });
    ASSERT_TRUE(spinUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    EXPECT_EQ(checkIns(routes()), 1);
    EXPECT_FALSE(model->diagnosticsEnabled());
}

// Here the service does answer, so checkIn returns true although the answer ends the session.
TEST_F(AccountCheckIn, AnExpiredAnswerKeepsTheAccountWithAnEmptyToken)
{
    DeviceLogCapture log;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount())));
    EXPECT_TRUE(waitFor(model->checkIn(0ms))); // the stand-in knows no such session
    tavrin::StoredAccount expired = storedAccount(QString());
    EXPECT_EQ(model->account(), expired);
    // The old token moves here while the account's own token becomes empty, so the model can still
    // tell which session ended.
    EXPECT_EQ(model->expiredSessionToken(), QStringLiteral("session-token-1"));
    EXPECT_TRUE(model->isSessionExpired());
    // The log names the account as "account-" and leaves out the end of its identifier, account-1.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("The session for account account- expired"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(defaults.dataValue(QStringLiteral("Orvane.Tavrin.serviceSnapshot")).has_value());
    EXPECT_EQ(standIn.requests().constLast().headers.value("authorization"), "Bearer session-token-1");
}

TEST_F(AccountCheckIn, AFailureKeepsStatusAndAccountAndLogsOnlyTheSafeDescription)
{
    DeviceLogCapture log;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount())));
    // The first answer gives the model a status, so that the second, a failure, has something it
    // could wrongly overwrite.
    standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, R"({"session":"valid","diagnosticsEnabled":true})"),
                                                                 Service::status(503)});
    EXPECT_TRUE(waitFor(model->checkIn(0ms)));
    const std::optional<tavrin::ServiceStatus> before = model->status();
    EXPECT_FALSE(waitFor(model->checkIn(0ms)));
    EXPECT_EQ(model->status(), before);
    EXPECT_EQ(model->account(), storedAccount());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Check-in failed; cached account state retained. TavrinError.status(503)")))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(QStringLiteral("session-token-1")).isEmpty());
}

// A check-in without an answer says so in the notice, whatever ended it, and keeps the last good state;
// the next answer takes the notice back. A notice about another matter is left in place.
TEST_F(AccountCheckIn, AFailedCheckInSaysSoInTheNoticeAndKeepsTheLastGoodState)
{
    const QByteArray valid = R"({"session":"valid","diagnosticsEnabled":false})";
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount())));
    // The last case has status 200 and a body one byte over the limit, so its notice comes from
    // the size and not from the status.
    const struct {
        const char *name;
        Service::Answer answer;
        QString text;
    } cases[] = {
        {"answered 500", Service::status(500), QStringLiteral("The service could not complete the request (HTTP 500).")},
        {"answered 401", Service::status(401), QStringLiteral("Your sign-in expired. Sign in with Apple again.")},
        {"past its cap", Service::status(200, QByteArray(tavrin::URLSessionTransport::answerLimit + 1, ' ')),
         QStringLiteral("The service's answer was too large to read. Try again later.")},
    };
    // One model goes through all cases. The good answer that opens each round therefore also has
    // to take back the notice of the round before.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, valid), c.answer});
        EXPECT_TRUE(waitFor(model->checkIn(0ms)));
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_FALSE(model->lastCheckInFailed());
        const std::optional<tavrin::ServiceStatus> good = model->status();
        EXPECT_FALSE(waitFor(model->checkIn(0ms)));
        EXPECT_EQ(model->notice(), (AccountModel::Notice{QStringLiteral("Check-In Failed"), c.text}));
        EXPECT_TRUE(model->lastCheckInFailed());
        EXPECT_EQ(model->status(), good);
        EXPECT_FALSE(model->statusIsProvisional());
        // This holds for the 401 too: a refused check-in leaves the token in place, unlike an
        // answer that reports the session as expired.
        EXPECT_EQ(model->account(), storedAccount());
    }
    standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, valid)});
    EXPECT_TRUE(waitFor(model->checkIn(0ms)));
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_FALSE(model->lastCheckInFailed());

    const AccountModel::Notice other{QStringLiteral("Account Deleted"), QStringLiteral("Your account has been deleted."), true};
    model->setNotice(other);
    // A failure and then a success, since the one could replace the other notice and the other
    // could clear it. The failure is still visible in lastCheckInFailed.
    standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(500), Service::status(200, valid)});
    EXPECT_FALSE(waitFor(model->checkIn(0ms)));
    EXPECT_EQ(model->notice(), other);
    EXPECT_TRUE(model->lastCheckInFailed());
    EXPECT_TRUE(waitFor(model->checkIn(0ms)));
    EXPECT_EQ(model->notice(), other);
}

// Without a session there is no sign-in to have expired: a refused check-in says it was refused.
TEST_F(AccountCheckIn, ASignedOutCheckInThatIsRefusedSaysSo)
{
    // Both forms of being signed out: no account at all, and an account whose token is empty.
    for (const std::optional<tavrin::StoredAccount> &stored : {std::optional<tavrin::StoredAccount>(), std::optional(storedAccount(QString()))}) {
        SCOPED_TRACE(stored ? "an expired session" : "no account");
        AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(stored)));
        standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(401)});
        EXPECT_FALSE(waitFor(model->checkIn(0ms)));
        EXPECT_EQ(model->notice(),
                  (AccountModel::Notice{QStringLiteral("Check-In Failed"), QStringLiteral("The service refused this computer's check-in. Try again later.")}));
        // An empty token must not go out as a blank bearer value, so the header is absent in both
        // cases.
        EXPECT_FALSE(standIn.requests().constLast().headers.contains("authorization"));
    }
}

// A service that never answers: the check-in gives up at its time-out and says so, as any other failure.
TEST_F(AccountCheckIn, ACheckInThatTimesOutSaysSoAndKeepsTheLastGoodState)
{
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount())));
    standIn.script("POST", QStringLiteral("devices/check-in"),
                   {Service::status(200, R"({"session":"valid","diagnosticsEnabled":false})"), Service::silence()});
    EXPECT_TRUE(waitFor(model->checkIn(0ms)));
    const std::optional<tavrin::ServiceStatus> good = model->status();
    // Without a status here, the later comparison would pass by matching two empty values.
    ASSERT_TRUE(good.has_value());
    *transport->timeout = 100ms;
    // The time-out was shortened after the good check-in, so that only the silent request is cut
    // short by it.
    EXPECT_FALSE(waitFor(model->checkIn(0ms)));
    EXPECT_EQ(model->notice(),
              (AccountModel::Notice{QStringLiteral("Check-In Failed"), QStringLiteral("The service cannot be reached. You can continue offline.")}));
    EXPECT_TRUE(model->lastCheckInFailed());
    EXPECT_EQ(model->status(), good);
    EXPECT_FALSE(model->statusIsProvisional());
    EXPECT_EQ(model->account(), storedAccount());
    EXPECT_EQ(checkIns(routes()), 2);
}

TEST_F(AccountCheckIn, AValidAnswerAdoptsANewNameButNotAnotherAccount)
{
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount())));
    // The order matters: the first case expects the stored name to be untouched, and the second
    // one replaces it.
    const struct {
        const char *name;
        QByteArray body;
        QString expectedName;
    } cases[] = {
        {"other account", R"({"session":"valid","account":{"accountID":"account-2","email":"x@example.com","name":"X"}})", QStringLiteral("Test Person")},
        {"new name", R"({"session":"valid","account":{"accountID":"account-1","email":"person@example.com","name":"New"}})", QStringLiteral("New")},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        // A new name is not a new session, so the generation has to stay the same in both cases.
        const std::uint64_t generation = model->sessionGeneration();
        standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, each.body)});
        EXPECT_TRUE(waitFor(model->checkIn(0ms)));
        EXPECT_EQ(model->account()->name, each.expectedName);
        EXPECT_EQ(model->sessionGeneration(), generation);
    }
}
