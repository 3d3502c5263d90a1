// Where credentials persist: the locked table, the keychain store's items and index over a recording
// secret store, and the same store on the real Secret Service in helper processes, killed mid-save.
#include "OrvaneHarnessCore/Sentry/SentryCredentialStore.h"
#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "Platform/SecretStore.h"

#include "SecretServiceSupport.h"
#include "TestSupport.h"

#include <QtCore/QMap>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::spinUntil;

namespace {

// Arguments are taken by value and moved in. Refresh token, expiry, name and email stay unset, so
// two results are equal when user, organization and token are. The connection ID follows from the
// first two: user "1" alone gives "1", with organization "9" it gives "1:9".
SentryCredential storedCredential(QString user, std::optional<QString> organization, QString token)
{
    SentryCredential credential;
    credential.accessToken = std::move(token);
    credential.userID = std::move(user);
    credential.organizationID = std::move(organization);
    credential.scopes = {QStringLiteral("org:read")};
    return credential;
}

// Gives one "id=token" text per credential, sorted so that a comparison does not depend on the
// order in which the store loads. ':' sorts before '=', which is why "1:9=c" stands ahead of "1=b"
// in the expected lists.
QStringList sortedIDs(const QList<SentryCredential> &credentials)
{
    QStringList ids;
    for (const SentryCredential &credential : credentials) ids.append(credential.connectionID() + QLatin1Char('=') + credential.accessToken);
    ids.sort();
    return ids;
}

// A secret store in memory that logs each call as "verb account" and fails the calls the test names.
struct RecordingSecrets {
    QMap<QString, QByteArray> items; // by account
    QStringList calls;
    QMap<QString, int> failures;     // "verb account" to the status answered instead
    QStringList emptyReads;          // accounts read as success without data

    // The three callbacks read, write and remove in that order and capture this, so the struct
    // must stay in place and outlive the store built from it. They look at the maps on each call,
    // so a test can change items, failures or emptyReads after the store exists.
    platform::SecretStore store()
    {
        return platform::SecretStore({
            [this](const QString &service, const QString &account) -> platform::SecretRead {
                EXPECT_EQ(service, QLatin1String(SentryCredentialStore::service));
                // The call is logged first, then any nonzero status is handed back. This form
                // relies on success being 0, as do the write and remove callbacks below.
                if (const int failure = log(QStringLiteral("read ") + account)) return {failure, std::nullopt};
                // Checked before the items, so an account that does hold data can still be read as
                // success without any.
                if (emptyReads.contains(account)) return {platform::SecretStatus::success, std::nullopt};
                if (!items.contains(account)) return {platform::SecretStatus::entryNotFound, std::nullopt};
                return {platform::SecretStatus::success, items.value(account)};
            },
            [this](const QString &, const QString &account, const QByteArray &data, const QString &label) {
                EXPECT_EQ(label, QStringLiteral("Orvane Sentry connection"));
                // A failing write returns before the insert, so the old item, or its absence,
                // stays as it was.
                if (const int failure = log(QStringLiteral("write ") + account)) return failure;
                items.insert(account, data);
                return platform::SecretStatus::success;
            },
            [this](const QString &, const QString &account) {
                if (const int failure = log(QStringLiteral("remove ") + account)) return failure;
                // QMap::remove gives the number of entries taken out, so an unknown account
                // answers entryNotFound. The store has to accept that status, since the tests
                // remove IDs that were never saved and expect no error.
                return items.remove(account) ? platform::SecretStatus::success : platform::SecretStatus::entryNotFound;
            },
        });
    }
    int log(const QString &call)
    {
        // Appended before the failure is looked up, so failed calls show in the log too.
        calls.append(call);
        return failures.value(call, platform::SecretStatus::success);
    }
};

} // namespace

TEST(SentryCredentialStoreTest, TheTableInMemoryKeepsOneCredentialPerConnectionAndTheLaterWins)
{
    // The first two share the connection ID "1", so the later token "b" replaces "a". The third is
    // bound to organization 9 and has an ID of its own, "1:9".
    const SentryCredentialStore store = SentryCredentialStore::inMemory({storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("a")),
                                                                         storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("b")),
                                                                         storedCredential(QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("c"))});
    EXPECT_EQ(sortedIDs(store.load()), QStringList({QStringLiteral("1:9=c"), QStringLiteral("1=b")}));
    // A copy works on the same table: the save through copy below turns "c" into "d" for the
    // original as well, and the removal of "1" through store then leaves one entry.
    const SentryCredentialStore copy = store;
    copy.save(storedCredential(QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("d")));
    store.remove(QStringLiteral("1"));
    store.remove(QStringLiteral("never saved"));
    EXPECT_EQ(sortedIDs(store.load()), QStringList({QStringLiteral("1:9=d")}));
    // A table made without arguments starts empty, so tables from separate inMemory calls are not
    // shared.
    EXPECT_TRUE(SentryCredentialStore::inMemory().load().isEmpty());
}

// Pins the exact order of calls on the secret store. An item and the index are two separate
// writes, so a process can die between them. In the order checked here that leaves at worst a
// listed ID without an item, which load skips. The reverse order could leave an item that no index
// names and that load would never find.
TEST(SentryCredentialStoreTest, TheKeychainStoreListsBeforeItWritesAndDeletesBeforeItUnlists)
{
    RecordingSecrets secrets;
    const SentryCredentialStore store = SentryCredentialStore::keychain(secrets.store());
    EXPECT_TRUE(store.load().isEmpty());
    // With no index there are no IDs to follow, so a load costs one read.
    EXPECT_EQ(secrets.calls, QStringList({QStringLiteral("read connections")}));

    secrets.calls.clear();
    store.save(storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("a")));
    store.save(storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("b")));
    store.save(storedCredential(QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("c")));
    // The first save finds no index, lists "1" and then writes the item. The second finds "1"
    // listed already and writes just the item. The third brings the new ID "1:9", so the index is
    // written again before its item.
    EXPECT_EQ(secrets.calls, QStringList({QStringLiteral("read connections"), QStringLiteral("write connections"), QStringLiteral("write 1"),
                                          QStringLiteral("read connections"), QStringLiteral("write 1"), QStringLiteral("read connections"),
                                          QStringLiteral("write connections"), QStringLiteral("write 1:9")}));
    // The index is a compact JSON array of connection IDs, here in the order they were first
    // saved.
    EXPECT_EQ(secrets.items.value(QStringLiteral("connections")), QByteArray(R"(["1","1:9"])"));
    EXPECT_EQ(SentryCredential::fromJson(secrets.items.value(QStringLiteral("1"))), storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("b")));
    EXPECT_EQ(sortedIDs(store.load()), QStringList({QStringLiteral("1:9=c"), QStringLiteral("1=b")}));

    secrets.calls.clear();
    store.remove(QStringLiteral("1"));
    store.remove(QStringLiteral("never saved"));
    // A removal deletes the item, then reads the index and writes it back without the ID. For the
    // ID that was never saved, the delete answers entryNotFound and the index is read but not
    // rewritten, as there is nothing to take out of it.
    EXPECT_EQ(secrets.calls, QStringList({QStringLiteral("remove 1"), QStringLiteral("read connections"), QStringLiteral("write connections"),
                                          QStringLiteral("remove never saved"), QStringLiteral("read connections")}));
    EXPECT_EQ(secrets.items.value(QStringLiteral("connections")), QByteArray(R"(["1:9"])"));

    // What an interrupted save or removal leaves, and items that do not decode: skipped, and kept.
    secrets.items.insert(QStringLiteral("connections"), R"(["gone","1:9","bad","1:9",5])");
    secrets.items.insert(QStringLiteral("bad"), "{not json");
    // Of the five index entries one credential remains: "gone" has no item, "bad" does not decode,
    // 5 is not a string, and "1:9" is given once although it is listed twice.
    EXPECT_EQ(sortedIDs(store.load()), QStringList({QStringLiteral("1:9=c")}));
    EXPECT_TRUE(secrets.items.contains(QStringLiteral("bad")));
    // An index that is valid JSON but not an array counts as an empty one and raises no error.
    secrets.items.insert(QStringLiteral("connections"), R"({"not":"a list"})");
    EXPECT_TRUE(store.load().isEmpty());
}

// Runs each operation with one failing call and expects the status of that call to arrive
// unchanged inside the SentryError.
TEST(SentryCredentialStoreTest, SecretStoreFailuresBecomeTheKeychainErrorWithTheirStatus)
{
    // status has two uses: it is what the failing call answers and what the error must carry. For
    // the "empty" form it is just the expected value.
    struct Case {
        const char *what;
        QString failing; // "verb account"; "empty ACCOUNT" reads the account as success without data
        std::function<void(const SentryCredentialStore &)> call;
        int status;
    };
    const auto load = [](const SentryCredentialStore &store) { store.load(); };
    // Saves user "2" because "1" is listed by the setup: a new ID is needed for the save to reach
    // "write connections". The removal uses "1", which has both an item and an entry to unlist.
    const auto save = [](const SentryCredentialStore &store) { store.save(storedCredential(QStringLiteral("2"), std::nullopt, QStringLiteral("t"))); };
    const auto remove = [](const SentryCredentialStore &store) { store.remove(QStringLiteral("1")); };
    // The same failing call can stand for different steps: "write connections" is the listing of a
    // new ID in a save and the unlisting in a removal. An item read as success without data is an
    // error as well and carries the status 0, unlike a missing item, which load skips.
    const std::vector<Case> cases = {
        {"reading the index", QStringLiteral("read connections"), load, 7},
        {"reading an item", QStringLiteral("read 1"), load, 5},
        {"an item without data", QStringLiteral("empty 1"), load, 0},
        {"listing a new id", QStringLiteral("write connections"), save, 7},
        {"writing the item", QStringLiteral("write 2"), save, 3},
        {"the index of a removal", QStringLiteral("read connections"), remove, 7},
        {"deleting the item", QStringLiteral("remove 1"), remove, 6},
        {"unlisting it", QStringLiteral("write connections"), remove, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingSecrets secrets;
        const SentryCredentialStore store = SentryCredentialStore::keychain(secrets.store());
        // Saved before any failure is set, so each case starts with "1" stored and listed, and the
        // failure can hit just the call under test.
        store.save(storedCredential(QStringLiteral("1"), std::nullopt, QStringLiteral("t")));
        // mid(6) cuts off "empty " with its space, so "empty 1" gives the account "1".
        if (c.failing.startsWith(QLatin1String("empty "))) secrets.emptyReads.append(c.failing.mid(6));
        else secrets.failures.insert(c.failing, c.status);
        try {
            c.call(store);
            // Reached when the call returns normally. Without it, a failure that the store
            // swallowed would pass the test.
            ADD_FAILURE() << "no error";
        } catch (const SentryError &error) {
            EXPECT_EQ(error, SentryError::keychain(c.status));
            // Without a keyring service the sentence says so, without a number.
            EXPECT_EQ(error.userText(), c.status == platform::SecretStatus::noBackendAvailable
                                            ? platform::SecretStatus::noServiceText()
                                            : QStringLiteral("Cannot access the Sentry connection in the keyring (%1).").arg(c.status));
        }
    }
}

namespace {

// Reads the helper's "key=value" lines. The split is at the first '=', so a value may hold more of
// them: "error=a=b" gives "error" and "a=b". A line without '=' becomes a key with an empty value,
// which is enough for contains(). For a repeated key the last line wins.
QMap<QString, QString> storeHelperOutput(QProcess &helper)
{
    QMap<QString, QString> values;
    for (const QString &line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return values;
}

// Each call of store() starts a new helper process, so what a later call reads must have come from
// the secret service and not from memory kept by an earlier one.
class SentrySecretServiceTest : public testing_support::SecretServiceFixture {
protected:
    QMap<QString, QString> store(const QStringList &arguments, std::optional<QString> busAddress = std::nullopt)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(busAddress.value_or(m_address)));
        helper.start(QStringLiteral(SENTRY_STORE_HELPER_PATH), arguments);
        EXPECT_TRUE(helper.waitForFinished(60'000)) << arguments.join(QLatin1Char(' ')).toStdString();
        // An exit code of 0 is expected even when the store fails: the helper reports such an
        // error as an "error" line in its output, which the tests below read.
        EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
        return storeHelperOutput(helper);
    }
};

} // namespace

TEST_F(SentrySecretServiceTest, ItemsAreOnePerConnectionAndAnUndecodableOneIsSkipped)
{
    EXPECT_EQ(store({QStringLiteral("load")}).value(QStringLiteral("count")), QStringLiteral("0"));
    // Two saves for user 42 without an organization, so the second must replace the first. The
    // save with four arguments below puts the organization before the token.
    for (const char *token : {"first", "second"}) EXPECT_TRUE(store({QStringLiteral("save"), QStringLiteral("42"), QLatin1String(token)}).contains(QStringLiteral("saved")));
    EXPECT_TRUE(store({QStringLiteral("save"), QStringLiteral("42"), QStringLiteral("7"), QStringLiteral("bound")}).contains(QStringLiteral("saved")));
    EXPECT_TRUE(store({QStringLiteral("save"), QStringLiteral("43"), QStringLiteral("other")}).contains(QStringLiteral("saved")));

    QMap<QString, QString> loaded = store({QStringLiteral("load")});
    EXPECT_EQ(loaded.value(QStringLiteral("ids")), QStringLiteral("42,42:7,43"));
    EXPECT_EQ(loaded.value(QStringLiteral("token.42")), QStringLiteral("second"));
    EXPECT_EQ(loaded.value(QStringLiteral("token.42:7")), QStringLiteral("bound"));
    const QMap<QString, QString> item = store({QStringLiteral("read"), QStringLiteral("42")});
    EXPECT_EQ(item.value(QStringLiteral("status")), QStringLiteral("0"));
    // If the item does not decode, the default credential takes its place and the token comparison
    // fails, with no access to an empty optional.
    EXPECT_EQ(SentryCredential::fromJson(item.value(QStringLiteral("data")).toUtf8()).value_or(SentryCredential()).accessToken, QStringLiteral("second"));
    // Saving 42 twice listed it once, and the IDs stand in the order of their first save.
    EXPECT_EQ(store({QStringLiteral("read"), QStringLiteral("connections")}).value(QStringLiteral("data")), QStringLiteral(R"(["42","42:7","43"])"));

    // Overwrites the item with cut-off JSON without going through the credential store, so the
    // index still lists "42:7".
    EXPECT_EQ(store({QStringLiteral("write"), QStringLiteral("42:7"), QStringLiteral("{\"accessToken\":")}).value(QStringLiteral("status")), QStringLiteral("0"));
    EXPECT_TRUE(store({QStringLiteral("remove"), QStringLiteral("43")}).contains(QStringLiteral("removed")));
    EXPECT_TRUE(store({QStringLiteral("remove"), QStringLiteral("never")}).contains(QStringLiteral("removed")));
    loaded = store({QStringLiteral("load")});
    // 43 was removed and 42:7 no longer decodes, so one ID is left. The two reads below tell these
    // cases apart: the broken item still answers 0, the removed one does not.
    EXPECT_EQ(loaded.value(QStringLiteral("ids")), QStringLiteral("42"));
    EXPECT_EQ(store({QStringLiteral("read"), QStringLiteral("42:7")}).value(QStringLiteral("status")), QStringLiteral("0")) << "kept";
    EXPECT_EQ(store({QStringLiteral("read"), QStringLiteral("43")}).value(QStringLiteral("status")), QStringLiteral("1"));
}

TEST_F(SentrySecretServiceTest, WithoutASecretServiceTheStoreSaysAKeyringServiceIsNeeded)
{
    m_keyring.kill();
    // Waits until the process is gone, so that no helper can still reach the service.
    m_keyring.waitForFinished();
    for (const QStringList &arguments : {QStringList{QStringLiteral("load")}, QStringList{QStringLiteral("save"), QStringLiteral("1"), QStringLiteral("t")},
                                         QStringList{QStringLiteral("remove"), QStringLiteral("1")}})
        EXPECT_EQ(store(arguments).value(QStringLiteral("error")), platform::SecretStatus::noServiceText())
            << arguments.join(QLatin1Char(' ')).toStdString();
}

// Kills a helper at chosen calls and then loads in a fresh process. The keyring is the same
// through the loop, so each round starts from whatever the earlier kills left behind.
TEST_F(SentrySecretServiceTest, SavesAndRemovalsKilledAtAnyPointLeaveAStoreThatLoads)
{
    // With 12 calls to a round, 20 kill points cover the first round and go 8 calls into the
    // second, which begins with the leavings of a complete round.
    for (int kill = 1; kill <= 20; ++kill) {
        SCOPED_TRACE(kill);
        QProcess churn;
        churn.setProcessEnvironment(environment(m_address));
        churn.start(QStringLiteral(SENTRY_STORE_HELPER_PATH), {QStringLiteral("churn")});
        ASSERT_TRUE(churn.waitForStarted());
        // Inside each call of the secret store in turn: a round of two saves and two removals makes 12.
        QByteArray output;
        // Reading drains the process's buffer, so the pieces are collected in output, as a line
        // may arrive in parts. The newline in the pattern keeps "call 1" from matching "call 12".
        ASSERT_TRUE(spinUntil([&] {
            output += churn.readAllStandardOutput();
            return output.contains("call " + QByteArray::number(kill) + "\n");
        })) << churn.readAllStandardError().toStdString();
        churn.kill();
        // The helper must have ended before the load, or its last calls could overlap with it.
        churn.waitForFinished();
        const QMap<QString, QString> loaded = store({QStringLiteral("load")});
        EXPECT_FALSE(loaded.contains(QStringLiteral("error"))) << loaded.value(QStringLiteral("error")).toStdString();
        // The default "9" makes a missing count fail the limit of 2, where a default of 0 would
        // let it pass.
        EXPECT_LE(loaded.value(QStringLiteral("count"), QStringLiteral("9")).toInt(), 2);
    }
}
