/*
 * Tests the account stores by themselves, without a model: whole accounts go in, come back equal
 * and can be removed. The round trip runs over the plain in-memory store and over the keychain
 * store on an in-memory secret backend, so the second also covers encoding and decoding. Other
 * tests put undecodable bytes under the keychain store, pass an account between threads and check
 * how the application's item is named.
 */
#include "AccountSupport.h"
#include "Platform/SecretStore.h"

using namespace testing_support;
using tavrin::StoredAccount;

namespace {

// Holds a factory and not a store, so a test gets a fresh, empty store from each call.
struct StoreCase {
    const char *name;
    std::function<std::shared_ptr<const tavrin::AccountStore>()> make;
};

const QList<StoreCase> &storeCases()
{
    static const QList<StoreCase> cases{
        {"in memory", [] { return std::make_shared<const tavrin::InMemoryAccountStore>(); }},
        {"secret item", [] {
             return std::make_shared<const tavrin::KeychainAccountStore>(tavrin::KeychainItem(
                 QStringLiteral("com.zembra.Orvane.account"), QStringLiteral("session"), QStringLiteral("Account"),
                 tavrin::KeychainCalls::over(platform::SecretStore::inMemory())));
         }},
    };
    return cases;
}

} // namespace

TEST(AccountStore, SavesLoadsAndRemovesWholeAccounts)
{
    for (const StoreCase &each : storeCases()) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        const auto store = each.make();
        EXPECT_EQ(store->load(), std::nullopt);
        // Saving no account means removal, and removing what is not there must not throw.
        EXPECT_NO_THROW(store->save(std::nullopt)); // nothing there: no failure
        // The second account has an empty token, the form of an expired session. It replaces the
        // first and must come back as an account, not as nothing.
        for (const StoredAccount &account : {storedAccount(), storedAccount(QString())}) {
            store->save(account);
            EXPECT_EQ(store->load(), account);
        }
        store->save(std::nullopt);
        EXPECT_EQ(store->load(), std::nullopt);
        // An absent item is an ordinary empty result and must not be logged as one that failed to
        // decode.
        EXPECT_TRUE(log.messages().filter(QStringLiteral("decoded")).isEmpty());
    }
}

TEST(AccountStore, AnInMemoryStoreSavedOnOneThreadIsReadOnAnother)
{
    const auto store = std::make_shared<tavrin::InMemoryAccountStore>();
    std::thread writer([store] { store->save(storedAccount()); });
    // Joining the writer before the reader starts puts the save strictly before the load, so the
    // result does not depend on timing.
    writer.join();
    std::optional<StoredAccount> seen;
    std::thread reader([&] { seen = store->load(); });
    reader.join();
    EXPECT_EQ(seen, storedAccount());
}

TEST(AccountStore, DataThatIsNoAccountAnswersNothingAndStays)
{
    const struct {
        const char *name;
        QByteArray data;
    } cases[] = {
        {"empty", ""},
        {"not JSON", "session-token-1"},
        {"no token", R"({"accountID":"a","appleUserID":"b","email":"c","name":"d"})"},
        {"token not a text", R"({"accountID":"a","token":7,"appleUserID":"b","email":"c","name":"d"})"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        const tavrin::KeychainItem item(QStringLiteral("com.zembra.Orvane.account"), QStringLiteral("session"), QStringLiteral("Account"),
                                        tavrin::KeychainCalls::over(platform::SecretStore::inMemory()));
        // Writes the bytes through the item itself, past the account encoding, which could not
        // produce them.
        item.save(each.data);
        const tavrin::KeychainAccountStore store(item);
        EXPECT_EQ(store.load(), std::nullopt);
        EXPECT_TRUE(log.messages().contains(QStringLiteral("The stored account could not be decoded and is ignored"))) << log.messages().join('\n').toStdString();
        // Loading must leave undecodable data in place: it answers nothing, but it neither deletes
        // nor rewrites the item.
        EXPECT_EQ(item.read(), each.data);
    }
}

TEST(AccountStore, TheApplicationsStoreNamesItsItem)
{
    const tavrin::KeychainAccountStore store(QStringLiteral("com.zembra.Orvane.account"), QStringLiteral("Account"));
    EXPECT_EQ(store.item().service, QStringLiteral("com.zembra.Orvane.account"));
    // The caller passes only service and label; the constructor supplies the account name
    // "session".
    EXPECT_EQ(store.item().account, QStringLiteral("session"));
    EXPECT_EQ(store.item().label, QStringLiteral("Account"));
}
