/*
 * Checks what an account model takes up when it is constructed, and how later changes to the
 * account move its state. The constructor reads the user defaults and the store, so the tests
 * prepare the snapshot, the suppress flag and the store's failures first and build the model
 * afterwards. The suppress flag links one run to the next: a failed save sets it, and a later
 * launch that finds it clears the store instead of loading the account. Changes after the launch
 * go through persist, which updates the account, the notice, the flag and the session generation.
 */
#include "AccountSupport.h"

using namespace testing_support;
using tavrin::AccountModel;

namespace {

// The status is the same in each snapshot: production version 1.3, minimum 1.0, not a prerelease.
// Only version, channel and bundle vary, so a difference in the restored result comes from those
// three.
QByteArray snapshotData(const QString &version, const QString &channel, const QString &bundle = QStringLiteral("com.zembra.Orvane"))
{
    tavrin::ServiceStatus status;
    status.productionVersion = QStringLiteral("1.3");
    status.minimumVersion = QStringLiteral("1.0");
    status.isPrerelease = false;
    status.isDeprecated = false;
    const tavrin::ServiceSnapshot snapshot{status, bundle, version, tavrin::DistributionChannel(channel), QDateTime::currentDateTimeUtc()};
    // The conversion uses the snapshot's own JSON mapping, so the stored bytes have the form the
    // model reads.
    const nlohmann::json encoded = snapshot;
    return QByteArray::fromStdString(encoded.dump());
}

} // namespace

using AccountStartup = AccountModelFixture;

TEST_F(AccountStartup, TheLaunchLineNamesTheDeviceAndTheAccountState)
{
    // The capture must exist before the model, because the launch line is written during
    // construction.
    DeviceLogCapture log;
    const auto model = this->model(std::make_shared<SwitchableStore>());
    EXPECT_TRUE(log.messages().contains(
        QStringLiteral("Account state at launch: device DEVICE01, signed in = false, session expired = false, prerelease = unknown")))
        << log.messages().join('\n').toStdString();
    // The summary gives the device identifier in full, while the log line above stops after eight
    // characters.
    EXPECT_EQ(model->supportSummary(), QStringLiteral("Device ID: DEVICE01-rest-of-the-identifier\nAccount: not signed in\nRelease: service never reached"));
    EXPECT_TRUE(routes().isEmpty()); // no request before start
}

TEST_F(AccountStartup, ASnapshotCountsOnlyForThisBundleAndChannelAndIsRederivedForAnotherVersion)
{
    // The running client is 1.4. A snapshot from 1.4 keeps its stored "false", although 1.4 is
    // above production 1.3. One from 1.2 is worked out again for 1.4: 1.4 is above 1.3, so
    // prerelease becomes true and the status provisional.
    const struct {
        const char *name;
        QByteArray data;
        bool restored;
        bool provisional;
        std::optional<bool> prerelease;
        const char *line;
    } cases[] = {
        {"same version", snapshotData(QStringLiteral("1.4"), QStringLiteral("direct")), true, false, false, "prerelease = false"},
        {"older version", snapshotData(QStringLiteral("1.2"), QStringLiteral("direct")), true, true, true, "prerelease = true (provisional)"},
        {"other channel", snapshotData(QStringLiteral("1.4"), QStringLiteral("app-store")), false, false, std::nullopt, "prerelease = unknown"},
        {"other bundle", snapshotData(QStringLiteral("1.4"), QStringLiteral("direct"), QStringLiteral("com.other")), false, false, std::nullopt,
         "prerelease = unknown"},
        {"not JSON", "{", false, false, std::nullopt, "prerelease = unknown"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        // Each case overwrites the snapshot of the case before it, since the defaults are shared
        // by the whole test.
        defaults.set(QStringLiteral("Orvane.Tavrin.serviceSnapshot"), platform::DefaultsValue(each.data));
        const auto model = this->model(std::make_shared<SwitchableStore>());
        EXPECT_EQ(model->status().has_value(), each.restored);
        EXPECT_EQ(model->statusIsProvisional(), each.provisional);
        if (model->status()) EXPECT_EQ(model->status()->isPrerelease, each.prerelease);
        // Taking value(0) gives an empty text when there is no launch line, so the check fails
        // instead of reading past the end.
        EXPECT_TRUE(log.messages().filter(QStringLiteral("Account state at launch")).value(0).endsWith(QLatin1String(each.line)))
            << log.messages().join('\n').toStdString();
    }
}

TEST_F(AccountStartup, TheSuppressFlagClearsTheStoreInsteadOfLoadingIt)
{
    // Clearing the store is itself a save, so it can fail. The account stays hidden either way;
    // the flag, the notice and the store's content tell the two outcomes apart.
    for (const bool saves : {true, false}) {
        SCOPED_TRACE(saves ? "store saves" : "store fails");
        const auto store = std::make_shared<SwitchableStore>(storedAccount());
        store->failSaves = !saves;
        defaults.set(QStringLiteral("Orvane.Tavrin.suppressAccountRestore"), platform::DefaultsValue(true));
        const auto model = this->model(store);
        EXPECT_EQ(model->account(), std::nullopt);
        // Success removes the flag altogether and does not store false. After a failure it stays
        // true, so the next launch still does not restore the account.
        EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), saves ? std::nullopt : std::optional(true));
        EXPECT_EQ(model->notice(), saves ? std::nullopt : std::optional(AccountModel::storageFailureNotice()));
        store->failSaves = false;
        // After the failed clear the old account is still in the store, which is why the flag has
        // to survive.
        EXPECT_EQ(store->load(), saves ? std::nullopt : std::optional(storedAccount()));
    }
}

TEST_F(AccountStartup, AStoreThatFailsToLoadSaysSoWithoutAChangeFailureUntilAWriteSucceeds)
{
    {
        // No keyring service: its one sentence, no number.
        const auto store = std::make_shared<SwitchableStore>(storedAccount());
        // Both failure settings must be in place before the model is built, because it loads the
        // account in its constructor.
        store->failLoads = true;
        store->loadFailure = platform::SecretStatus::noBackendAvailable;
        const auto model = this->model(store);
        ASSERT_TRUE(model->notice());
        EXPECT_EQ(model->notice()->title, QStringLiteral("Account Unavailable"));
        EXPECT_EQ(model->notice()->text, platform::SecretStatus::noServiceText());
    }
    // This store keeps the default failure status, which leads to the general sentence and not the
    // one about a missing service.
    const auto store = std::make_shared<SwitchableStore>(storedAccount());
    store->failLoads = true;
    store->failSaves = true;
    const auto model = this->model(store);
    EXPECT_EQ(model->account(), std::nullopt);
    // Nothing was changed, so nothing "failed to save".
    ASSERT_EQ(model->notice(), AccountModel::storageUnreadableNotice(false));
    EXPECT_EQ(model->notice()->title, QStringLiteral("Account Unavailable"));
    EXPECT_EQ(model->notice()->text, QStringLiteral("The stored account could not be read on this computer. Sign in again."));

    // A change that cannot be saved says so.
    EXPECT_FALSE(model->persist(storedAccount()));
    ASSERT_EQ(model->notice(), AccountModel::storageFailureNotice());
    EXPECT_EQ(model->notice()->title, QStringLiteral("Account Storage Failed"));
    EXPECT_EQ(model->notice()->text, QStringLiteral("The account change could not be saved on this device. Sign in again after the next launch."));
    EXPECT_EQ(model->account(), storedAccount()); // held for this run
    // The unsaved change leaves the store out of step with the model, so the flag keeps the next
    // launch from restoring the old content.
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), true);
    store->failSaves = false;
    // One successful write removes both traces of the failure, the flag and the notice.
    EXPECT_TRUE(model->persist(storedAccount()));
    EXPECT_EQ(defaults.boolValue(QStringLiteral("Orvane.Tavrin.suppressAccountRestore")), std::nullopt);
    EXPECT_EQ(model->notice(), std::nullopt);

    // Only that notice goes.
    const AccountModel::Notice other{QStringLiteral("Other"), QStringLiteral("Text")};
    // An unrelated notice must survive a successful save, so persist may not simply clear whatever
    // is showing.
    model->setNotice(other);
    EXPECT_TRUE(model->persist(storedAccount()));
    EXPECT_EQ(model->notice(), other);
}

TEST_F(AccountStartup, TheSessionGenerationMovesOnlyWithTheIdentifierOrToken)
{
    const auto model = this->model(std::make_shared<SwitchableStore>());
    QSignalSpy changed(model.get(), &AccountModel::accountChanged);
    tavrin::StoredAccount renamed = storedAccount();
    renamed.email = QStringLiteral("other@example.com");
    tavrin::StoredAccount otherID = storedAccount();
    otherID.accountID = QStringLiteral("account-2");
    // The steps build on one another: each starts from the account the previous one left, so their
    // order matters.
    const struct {
        const char *name;
        std::optional<tavrin::StoredAccount> account;
        std::uint64_t step;
    } steps[] = {
        {"none to an account", storedAccount(), 1},  {"same again", storedAccount(), 0}, {"email only", renamed, 0},
        {"other token", storedAccount(QStringLiteral("t2")), 1}, {"other identifier", otherID, 1}, {"to none", std::nullopt, 1},
    };
    for (const auto &each : steps) {
        SCOPED_TRACE(each.name);
        // Only the difference is compared, so the test does not depend on the generation's
        // starting value.
        const std::uint64_t before = model->sessionGeneration();
        model->persist(each.account);
        EXPECT_EQ(model->sessionGeneration(), before + each.step);
    }
    // Five of the six steps are announced, all but "same again". The generation moves four times,
    // because the change of email is announced without starting a new session.
    EXPECT_EQ(changed.count(), 5); // announced only on change
}

TEST_F(AccountStartup, SignedInAndExpiredFollowTheToken)
{
    // An account with an empty token counts as an expired session: the account is kept, but the
    // model is not signed in.
    const auto model = this->model(std::make_shared<SwitchableStore>(storedAccount(QString())));
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_TRUE(model->isSessionExpired());
    EXPECT_FALSE(model->isReleaseVersion());
    EXPECT_TRUE(model->diagnosticsEnabled());
    // Sections count from 0, so this is the summary's second line. "account-1" is cut to its first
    // eight characters.
    EXPECT_EQ(model->supportSummary().section('\n', 1, 1), QStringLiteral("Account: session expired, account-"));
}
