#include "AccountSupport.h"

#include "Platform/SecretStore.h"

#include <QtCore/QTemporaryDir>

using namespace testing_support;
using namespace std::chrono_literals;
using tavrin::AccountModel;
using Service = orvane::services::AccountStandIn;

namespace {

// A session the stand-in knows, made through its sign-in endpoint with an identity token it issued.
QString signedInToken(const Service &standIn, const tavrin::TavrinClient &client)
{
    // The token is fixed, so signing in twice yields the same one. The same nonce goes into the
    // identity token and the sign-in, and the identity token is valid for 600 seconds.
    const QString token = QString(43, QLatin1Char('s'));
    const QString identity = standIn.issueIdentityToken(QStringLiteral("apple-user-1"), QStringLiteral("nonce"), QDateTime::currentDateTimeUtc().addSecs(600));
    testing_support::waitFor(client.signIn(identity, QStringLiteral("nonce"), token, QStringLiteral("device"), QString(), std::nullopt));
    return token;
}

} // namespace

using AccountEnding = AccountModelFixture;

// The account is gone for the user before the service hears of it, and the number of sign-out
// tasks shows whether the request is still under way.
TEST_F(AccountEnding, SignOutOnlineEndsTheSessionInOneBackgroundTask)
{
    const QString token = signedInToken(standIn, client());
    const auto store = std::make_shared<SwitchableStore>(storedAccount(token));
    AccountModel *model = own(this->model(store));
    // A silent answer keeps the DELETE open, so the task can be counted and then cancelled.
    standIn.script("DELETE", QStringLiteral("account/session"), {Service::silence()});
    model->signOut();
    // No event loop has run since signOut, so the account and the store were emptied within the
    // call itself.
    EXPECT_EQ(model->account(), std::nullopt);
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(model->signOutTaskCount(), 1);
    // Stopping has to meet a request that is already sent, so its arrival is awaited first.
    ASSERT_TRUE(spinUntil([&] { return routes().contains("DELETE account/session"); }));
    model->stop(); // the silent answer never comes: stopping cancels it
    EXPECT_EQ(model->signOutTaskCount(), 0);

    // And one that is answered leaves by itself.
    store->save(storedAccount(token));
    AccountModel *second = own(this->model(store));
    second->signOut();
    EXPECT_EQ(second->signOutTaskCount(), 1);
    ASSERT_TRUE(spinUntil([&] { return second->signOutTaskCount() == 0; }));
    // The request still carries the token, although the model's account was emptied when the
    // sign-out began.
    EXPECT_EQ(standIn.requests().constLast().headers.value("authorization"), "Bearer " + token.toUtf8());
}

TEST_F(AccountEnding, SignOutOfflineOrBusyStartsNoTask)
{
    // The factory returns no monitor, so nothing can ever report and the model stays offline.
    auto monitor = std::make_shared<tavrin::NetworkConnectivity>([] { return std::shared_ptr<tavrin::PathMonitor>(); });
    AccountModel::Options options = this->options();
    options.connectivity = monitor; // never reports: offline
    const auto store = std::make_shared<SwitchableStore>(storedAccount());
    AccountModel *model = own(this->model(store, options));
    model->signOut();
    EXPECT_EQ(model->account(), std::nullopt);
    EXPECT_EQ(store->load(), std::nullopt);
    EXPECT_EQ(model->signOutTaskCount(), 0);
    // Runs the event loop for its full time limit, so that a request sent by mistake would be
    // seen.
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(routes().isEmpty());
}

// Follows one token through three models that share a keychain item, which stands for what
// outlives a run.
TEST_F(AccountEnding, ASessionSignedOutOfflineIsEndedOnceTheNetworkReturnsThisRunOrTheNext)
{
    DeviceLogCapture log;
    const QString token = signedInToken(standIn, client());
    // The store is in memory, but the item is passed to each model's options below, so a later
    // model finds what an earlier one kept.
    const tavrin::KeychainItem item(QStringLiteral("com.zembra.Orvane.account"), QStringLiteral("ended-session"), QStringLiteral("Ended session"),
                                    tavrin::KeychainCalls::over(platform::SecretStore::inMemory()));
    // Lists the bearer value of each request that ends a session, in the order received. The list
    // covers the whole test, so the sizes expected below add up from run to run.
    const auto sessionEnds = [&] {
        QList<QByteArray> bearers;
        for (const Service::Request &request : standIn.requests())
            if (request.method == "DELETE" && request.path().endsWith("/account/session")) bearers.append(request.headers.value("authorization"));
        return bearers;
    };

    // This run: offline at the sign-out, online again later.
    auto monitor = std::make_shared<HandMonitor>();
    AccountModel::Options options = this->options();
    options.connectivity = std::make_shared<tavrin::NetworkConnectivity>([monitor] { return monitor; });
    options.endedSessions = item;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount(token)), options));
    // The monitor has not reported yet, so the model is offline and the sign-out starts no task.
    // The token goes to the item instead.
    model->start();
    model->signOut();
    EXPECT_EQ(model->account(), std::nullopt);
    EXPECT_EQ(model->signOutTaskCount(), 0);
    // Kept off the model's thread.
    ASSERT_TRUE(spinUntil([&] { return model->endedSessionTokens() == QStringList{token}; }));
    EXPECT_TRUE(sessionEnds().isEmpty());
    monitor->report(true);
    ASSERT_TRUE(spinUntil([&] { return model->endedSessionTokens().isEmpty(); }));
    // Exactly one DELETE with the right token: the kept session is neither lost nor ended twice.
    EXPECT_EQ(sessionEnds(), QList<QByteArray>{"Bearer " + token.toUtf8()});

    // The next run: a session whose DELETE got no answer is ended when that run starts online.
    model->stop();
    const QString second = signedInToken(standIn, client()); // the same token again: the stand-in keeps sessions by token
    AccountModel::Options later = this->options();
    later.endedSessions = item;
    AccountModel *first = own(this->model(std::make_shared<SwitchableStore>(storedAccount(second)), later));
    standIn.script("DELETE", QStringLiteral("account/session"), {Service::silence()});
    first->signOut();
    // One from the first run and this one, which stays unanswered. It must have arrived before the
    // stop, or the stop would not interrupt a request.
    ASSERT_TRUE(spinUntil([&] { return sessionEnds().size() == 2; }));
    first->stop(); // no answer came: kept for later
    ASSERT_TRUE(spinUntil([&] { return first->endedSessionTokens() == QStringList{second}; }));
    // This store holds no account, so the token can have come from nowhere but the shared item.
    AccountModel *next = own(this->model(std::make_shared<SwitchableStore>(), later));
    EXPECT_EQ(next->endedSessionTokens(), QStringList{second});
    next->start();
    ASSERT_TRUE(spinUntil([&] { return next->endedSessionTokens().isEmpty(); }));
    // The first run's request, the unanswered one and the repeat by this run.
    EXPECT_EQ(sessionEnds().size(), 3);
    EXPECT_TRUE(log.lines().filter(token).isEmpty());
}

TEST_F(AccountEnding, DeletionOutcomesAndTheirNotices)
{
    // Without an answer of its own a case gets a plain 200. A 401 keeps the account but empties
    // its token, and a 503 leaves it as it was.
    const struct {
        const char *name;
        std::optional<Service::Answer> answer;
        bool failingStore;
        bool suppressed;
        std::optional<tavrin::StoredAccount> after;
        AccountModel::Notice notice;
    } cases[] = {
        {"deleted", std::nullopt, false, false, std::nullopt,
         {QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true}},
        {"deleted, store fails", std::nullopt, true, false, std::nullopt,
         {QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted. The saved sign-in could not be removed from this device. "
                                                            "Orvane will ignore it at launch."),
          true}},
        {"answered 401", Service::status(401), false, false, storedAccount(QString()),
         {QStringLiteral("Could Not Delete Account"), QStringLiteral("Your sign-in expired. Sign in with Apple again.")}},
        {"answered 503, flag set", Service::status(503), false, true, storedAccount(),
         {QStringLiteral("Could Not Delete Account"),
          QStringLiteral("The service is not available right now. Try again later.\n\n"
                         "The account change could not be saved on this device. Sign in again after the next launch.")}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        // The defaults are shared by all rounds. A flag left by an earlier case would make the
        // next model drop its stored account at launch.
        defaults.remove(QStringLiteral("Orvane.Tavrin.suppressAccountRestore"));
        const auto store = std::make_shared<SwitchableStore>(storedAccount());
        AccountModel *model = own(this->model(store));
        if (each.answer) standIn.script("DELETE", QStringLiteral("account"), {*each.answer});
        else standIn.script("DELETE", QStringLiteral("account"), {Service::status(200)});
        // The store fails only after the model has read the account from it, so just the removal
        // is affected.
        store->failSaves = each.failingStore;
        // Set after the model was built for the same reason: earlier, it would have kept the
        // account from being restored.
        if (each.suppressed) defaults.set(QStringLiteral("Orvane.Tavrin.suppressAccountRestore"), platform::DefaultsValue(true));
        model->deleteAccount();
        // The model is busy as soon as deleteAccount returns, which is what makes the sign-out on
        // the next line count as ignored.
        EXPECT_EQ(model->activity(), AccountModel::Activity::deleting);
        model->signOut(); // busy: ignored
        ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
        EXPECT_EQ(model->account(), each.after);
        EXPECT_EQ(model->notice(), each.notice);
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Deleting account account- at the user's request"))) << log.messages().join('\n').toStdString();
        if (each.answer && each.answer->status == 401) EXPECT_EQ(model->expiredSessionToken(), QStringLiteral("session-token-1"));
    }
}

// An empty token cannot authorise a deletion, so the call returns before it becomes busy or logs
// anything.
TEST_F(AccountEnding, AnExpiredSessionIsNotDeleted)
{
    DeviceLogCapture log;
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount(QString()))));
    model->deleteAccount();
    EXPECT_EQ(model->activity(), AccountModel::Activity::idle);
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Deleting")).isEmpty());
}

TEST_F(AccountEnding, ASupportReportReachesTheServiceWithoutPrivateTextsInTheLog)
{
    DeviceLogCapture log;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile archive(folder.filePath(QStringLiteral("report.zip")));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
    // Four signature bytes and 18 zeros make the 22-byte end record of a zip, which is an archive
    // without entries.
    archive.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    // Closing writes the buffered bytes to disk before the model is given the file by name.
    archive.close();
    standIn.setNextTicketID(QStringLiteral("ticket-7"));
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>()));
    const tavrin::DiagnosticReceipt receipt = waitFor(model->submitDiagnostics(archive.fileName(), QStringLiteral("private description"),
                                                                               QStringLiteral("person@example.com"), QStringLiteral("log")));
    EXPECT_EQ(receipt.id, QStringLiteral("ticket-7"));
    EXPECT_FALSE(receipt.reference.isEmpty());
    // The log says whether a reply address was given, not which one.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Sending a diagnostic archive: device DEVICE01, signed in = false, reply address given = true")))
        << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Diagnostic archive received by the service: reference ") + receipt.reference));
    // The captured lines are searched in full, and a failure names the text that leaked.
    for (const char *secret : {"private description", "person@example.com"}) EXPECT_TRUE(log.lines().filter(QLatin1String(secret)).isEmpty()) << secret;
    EXPECT_EQ(model->notice(), std::nullopt);
}
