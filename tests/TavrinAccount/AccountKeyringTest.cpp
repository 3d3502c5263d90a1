// The account model over a keyring that may wait for its unlock prompt: every read and write of its items
// happens off the model's thread, and a locked keyring is said to be locked and read again once unlocked.
#include "AccountSupport.h"

#include "KeyringSupport.h"

using namespace testing_support;
using tavrin::AccountModel;
using Service = orvane::services::AccountStandIn;

namespace {

// Shared by the items the models use and by the direct look into the keyring, so that both address
// the same entries.
const QString accountService = QStringLiteral("com.zembra.Orvane.account");

// The account name serves as the label too. Items made from one keyring share its contents.
tavrin::KeychainItem itemIn(const testing_support::TestKeyring &keyring, const QString &account)
{
    return tavrin::KeychainItem(accountService, account, account, tavrin::KeychainCalls::over(keyring.store()));
}

// Looks into the keyring directly instead of asking a model, so a test sees what was really
// written. A missing entry gives no account, and malformed JSON throws and fails the test.
std::optional<tavrin::StoredAccount> accountIn(const testing_support::TestKeyring &keyring)
{
    const std::optional<QByteArray> data = keyring.holds(accountService, QStringLiteral("session"));
    if (!data) return std::nullopt;
    return nlohmann::json::parse(data->toStdString()).get<tavrin::StoredAccount>();
}

// Stores the same JSON that accountIn reads back, as if an earlier run had left it.
void putAccount(testing_support::TestKeyring &keyring, const tavrin::StoredAccount &account)
{
    const nlohmann::json encoded = account;
    keyring.contents.write(accountService, QStringLiteral("session"), QByteArray::fromStdString(encoded.dump()), QStringLiteral("Account"));
}

} // namespace

// Puts a test keyring behind the account store. Reads and writes end after the call that began
// them, so tests wait for settled() before they look at the result.
class AccountKeyring : public AccountModelFixture {
protected:
    // A new store object each time over the same keyring: a second model finds what the first one
    // wrote.
    std::shared_ptr<const tavrin::AccountStore> store() const
    {
        return std::make_shared<const tavrin::KeychainAccountStore>(itemIn(keyring, QStringLiteral("session")));
    }
    // True once neither a read nor a write of the account is pending. It says nothing about other
    // items, such as the ended sessions.
    bool settled(const AccountModel &model) const { return !model.isLoadingAccount() && !model.isSavingAccount(); }

    // Its switches let a test lock it, refuse writes or hold back the entries of one service.
    testing_support::TestKeyring keyring;
};

TEST_F(AccountKeyring, LaunchSignInAndSignOutReadAndWriteTheKeyringOnlyOffTheModelsThreadAndInTheirOrder)
{
    const QString token = QString(43, QLatin1Char('s'));
    putAccount(keyring, storedAccount(token));
    auto monitor = std::make_shared<HandMonitor>();
    AccountModel::Options options = this->options();
    options.connectivity = std::make_shared<tavrin::NetworkConnectivity>([monitor] { return monitor; });
    options.endedSessions = itemIn(keyring, QStringLiteral("ended-session"));
    // The counter is static and may have moved before, so the checks compare with this value and
    // not with zero.
    const int before = platform::SecretStore::applicationThreadCalls();

    AccountModel *model = own(this->model(store(), options));
    EXPECT_EQ(model->account(), std::nullopt); // being read
    ASSERT_TRUE(spinUntil([&] { return settled(*model); }));
    EXPECT_EQ(model->account(), storedAccount(token));

    // Three changes in a row reach the store in their order; the flag goes with the last write.
    model->persist(storedAccount(QStringLiteral("t2")));
    model->persist(storedAccount(QStringLiteral("t3")));
    EXPECT_EQ(model->account(), storedAccount(QStringLiteral("t3"))); // published at once
    // The flag marks the stored account as out of date while a write is pending. If the run ended
    // now, the next launch would clear the entry instead of restoring it, as the last part of this
    // test shows.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), true);
    ASSERT_TRUE(spinUntil([&] { return settled(*model); }));
    EXPECT_EQ(accountIn(keyring), storedAccount(QStringLiteral("t3")));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), std::nullopt);

    // Signed out offline: the account goes from the store and the session waits in its own item.
    model->persist(storedAccount(token));
    // The monitor has not reported, so the model is offline and the session cannot be ended yet.
    model->start();
    model->signOut();
    EXPECT_EQ(model->account(), std::nullopt);
    // The token is written to an item of its own, which settled() does not cover, so it is awaited
    // as well.
    ASSERT_TRUE(spinUntil([&] { return settled(*model) && keyring.holds(accountService, QStringLiteral("ended-session")); }));
    EXPECT_EQ(accountIn(keyring), std::nullopt);
    // The item holds a JSON array of tokens, here with one element.
    EXPECT_EQ(*keyring.holds(accountService, QStringLiteral("ended-session")), "[\"" + token.toUtf8() + "\"]");
    EXPECT_EQ(platform::SecretStore::applicationThreadCalls(), before);

    // The next launch after a change that never reached the store clears it, off the model's thread too.
    putAccount(keyring, storedAccount(token));
    // An old account together with a set flag is what a run leaves behind when it ends before its
    // write.
    defaults.set(QStringLiteral("Orvane.Tavrin.suppressAccountRestore"), platform::DefaultsValue(true));
    AccountModel *next = own(this->model(store(), this->options()));
    EXPECT_EQ(next->account(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return settled(*next); }));
    EXPECT_EQ(accountIn(keyring), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), std::nullopt);
    EXPECT_EQ(platform::SecretStore::applicationThreadCalls(), before);
}

TEST_F(AccountKeyring, AWriteTheKeyringRefusesSaysSoWhenItEndsAndKeepsTheFlag)
{
    AccountModel *model = own(this->model(store()));
    // The launch read has to be over before writes start to fail, so that the notice can only come
    // from the write.
    ASSERT_TRUE(spinUntil([&] { return settled(*model); }));
    keyring.failWrites = true;
    // True means that the write was begun. Whether it worked is known later, and a failure then
    // appears as the notice.
    EXPECT_TRUE(model->persist(storedAccount())); // begun
    EXPECT_EQ(model->notice(), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return settled(*model); }));
    EXPECT_EQ(model->notice(), AccountModel::storageFailureNotice());
    EXPECT_EQ(model->account(), storedAccount()); // held for this run
    // The flag stays because the keyring does not hold this account, and the next launch must not
    // restore what it finds there.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), true);

    keyring.failWrites = false;
    // Saving the same account again is enough: a write that succeeds takes back both the notice
    // and the flag.
    model->persist(storedAccount());
    ASSERT_TRUE(spinUntil([&] { return settled(*model); }));
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), std::nullopt);
    EXPECT_EQ(accountIn(keyring), storedAccount());
}

// A locked keyring must not look like one without an account, since the model has no account in
// either case. The notice makes the difference.
TEST_F(AccountKeyring, ALockedKeyringIsSaidToBeLockedAndTheAccountIsReadOnceItIsUnlocked)
{
    putAccount(keyring, storedAccount());
    keyring.locked = true;
    DeviceLogCapture log;
    AccountModel *model = own(this->model(store()));
    ASSERT_TRUE(spinUntil([&] { return settled(*model) && model->notice(); }));
    EXPECT_EQ(model->account(), std::nullopt);
    EXPECT_EQ(model->notice(), AccountModel::storageLockedNotice());
    EXPECT_EQ(model->notice()->title, QStringLiteral("Account Unavailable"));
    EXPECT_EQ(model->notice()->text, QStringLiteral("The keyring is locked. Unlock it, and the account is read again."));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Account not read: The keyring is locked. Unlock it, and the account is read again.")))
        << log.messages().join('\n').toStdString();

    // Unlocked before the signal is sent, because the signal is what makes the model read again.
    keyring.locked = false;
    Q_EMIT platform::KeyringWatch::instance()->unlocked();
    ASSERT_TRUE(spinUntil([&] { return settled(*model) && model->account(); }));
    EXPECT_EQ(model->account(), storedAccount());
    EXPECT_EQ(model->notice(), std::nullopt);
}

TEST_F(AccountKeyring, WithoutAMachineIDTheDeviceIdentifierIsReadOffTheModelsThreadBeforeTheFirstCheckIn)
{
    standIn.script("POST", QStringLiteral("devices/check-in"), {Service::status(200, R"({"session":"none","diagnosticsEnabled":true})")});
    // Holds back the identifier's entry until release(), so the state during the read can be
    // checked without a race.
    keyring.heldService = QStringLiteral("com.zembra.Orvane.device");
    AccountModel::Options options = this->options();
    // Without a ready-made device the model has to work out its identity from the sources below.
    options.device.reset();
    // The machine-id path does not exist, so the identifier has to come from the keyring. The
    // version 6.1.0 is shortened to "Linux 6.1", which needs no keyring and is there at once.
    options.deviceSources = tavrin::DeviceIdentity::Sources{
        {QStringLiteral("/nonexistent/machine-id")}, QStringLiteral("/nonexistent/product_name"), QStringLiteral("6.1.0"), QStringLiteral("en_GB"),
        tavrin::KeychainCalls::over(keyring.store()), QString()};
    const int before = platform::SecretStore::applicationThreadCalls();
    DeviceLogCapture log;

    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
    EXPECT_TRUE(model->isReadingDevice());
    EXPECT_TRUE(model->device().id.isEmpty());
    EXPECT_EQ(model->device().osVersion, QStringLiteral("Linux 6.1"));
    EXPECT_TRUE(log.messages().filter(QStringLiteral("Account state at launch: device (being read)")).size() == 1)
        << log.messages().join('\n').toStdString();
    // Connected before the release, so the one change of the device cannot be missed.
    QSignalSpy changed(model, &AccountModel::deviceChanged);
    model->start();
    // The check-in waits for the identifier.
    keyring.release();
    ASSERT_TRUE(spinUntil([&] { return routes().contains("POST devices/check-in"); }));
    EXPECT_FALSE(model->isReadingDevice());
    EXPECT_EQ(changed.count(), 1);
    const QString identifier = model->device().id;
    EXPECT_EQ(identifier.size(), 43);
    // The new identifier is also written to the keyring, where a later launch can find it.
    EXPECT_EQ(keyring.holds(QStringLiteral("com.zembra.Orvane.device"), QStringLiteral("identifier")), identifier.toUtf8());
    // The first request of all is examined: a check-in sent too early would carry an empty
    // identifier. A missing field reads as an empty text and fails the comparison too.
    const QByteArray body = standIn.requests().constFirst().body;
    EXPECT_EQ(QString::fromStdString(nlohmann::json::parse(body.toStdString()).value("deviceID", std::string())), identifier) << body.toStdString();
    EXPECT_EQ(platform::SecretStore::applicationThreadCalls(), before);
}
