/*
 * Exercises a KeychainItem against a FakeKeychain and checks its results, the queries the fake
 * recorded, the stored attributes and the log lines. The item works through the call table the
 * fake supplies, so a test steers it by putting items or setting failures in the fake and then
 * reads the outcome back from the same object. In the fake's helpers the leading true or false
 * picks the data-protection or the login keychain. A log capture has to exist before the calls
 * whose lines are compared, because several checks compare the whole list of messages.
 */
#include "DeviceLogCapture.h"
#include "FakeKeychain.h"
#include "TavrinDevice/KeychainItem.h"

#include <gtest/gtest.h>

using namespace testing_support;
using tavrin::KeychainFailure;
using tavrin::KeychainItem;
namespace Key = tavrin::KeychainKey;

namespace {

// Items made here have the service "svc", the account "session" and the label "Account". The tests
// look items up in the fake under the same first two strings, so a change here must be made there
// too. Tests that keep the item declare the keychain first, so that it is destroyed last.
KeychainItem fakeItem(const FakeKeychain &keychain) { return KeychainItem(QStringLiteral("svc"), QStringLiteral("session"), QStringLiteral("Account"), keychain.calls()); }

// Turns a thrown KeychainFailure into its status. A body that returns normally gives nullopt, so
// comparing with an expected status also fails when the call succeeds by mistake. Other exception
// types are not caught and end the test.
std::optional<std::int32_t> failureStatus(const std::function<void()> &body)
{
    try {
        body();
    } catch (const KeychainFailure &failure) {
        return failure.status();
    }
    return std::nullopt;
}

} // namespace

TEST(KeychainItemTest, ReadingAnAbsentItemLooksInBothKeychains)
{
    const DeviceLogCapture log;
    FakeKeychain keychain;
    EXPECT_EQ(fakeItem(keychain).read(), std::nullopt);
    // The order matters: the data-protection keychain is asked first, the login keychain second.
    // The list is compared whole, so an additional message would fail too.
    EXPECT_EQ(log.messages(), QStringList({"No session in the data-protection keychain OSStatus=-25300", "No session in the login keychain OSStatus=-25300"}));
    ASSERT_EQ(keychain.state().calls.size(), 2);
    const QVariantMap query = keychain.state().calls.at(0).query;
    EXPECT_EQ(query.value(Key::itemClass), tavrin::KeychainValue::genericPassword);
    EXPECT_EQ(query.value(Key::returnData), true);
    EXPECT_EQ(query.value(Key::matchLimit), tavrin::KeychainValue::matchOne);
    // The second lookup is directed at the login keychain by switching this key off.
    EXPECT_EQ(keychain.state().calls.at(1).query.value(Key::useDataProtectionKeychain), false);
}

TEST(KeychainItemTest, ABuildWithoutTheEntitlementSavesToAndReadsFromTheLoginKeychain)
{
    const DeviceLogCapture log;
    FakeKeychain keychain;
    // Lacking the entitlement shows up as status -34018 in the log below. That status makes the
    // item go on to the login keychain, whereas -25293 in the last test is thrown without a second
    // attempt.
    keychain.setEntitled(false);
    const KeychainItem item = fakeItem(keychain);
    EXPECT_EQ(item.save("data"), KeychainItem::Location::login);
    EXPECT_EQ(log.messages(), QStringList({"Data-protection keychain unavailable to this build; using the login keychain for session",
                                           "Saved session in the login keychain"}));
    const std::optional<QVariantMap> stored = keychain.item(false, QStringLiteral("svc"), QStringLiteral("session"));
    ASSERT_TRUE(stored);
    // The accessibility attribute goes with the data-protection copy, as the next test checks, and
    // must be left off the login copy.
    EXPECT_FALSE(stored->contains(Key::accessible));
    EXPECT_EQ(stored->value(Key::label), QStringLiteral("Account"));
    const auto found = item.readWithLocation();
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, std::pair(QByteArray("data"), KeychainItem::Location::login));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("No session in the data-protection keychain OSStatus=-34018")));
}

TEST(KeychainItemTest, SavesUpdateInPlaceAndRemoveALoginCopyOrWarnThatItStays)
{
    FakeKeychain keychain;
    const KeychainItem item = fakeItem(keychain);
    EXPECT_EQ(item.save("first"), KeychainItem::Location::dataProtection);
    const std::optional<QVariantMap> added = keychain.item(true, QStringLiteral("svc"), QStringLiteral("session"));
    ASSERT_TRUE(added);
    EXPECT_EQ(added->value(Key::accessible), tavrin::KeychainValue::afterFirstUnlockThisDeviceOnly);
    EXPECT_FALSE(added->contains(QStringLiteral("synchronizable")));
    // The put swaps the stored item for one labelled "old". If the next save deleted and added the
    // item, the label would come back as "Account"; finding "old" together with the new data shows
    // that the save updated the existing entry.
    keychain.put(true, QStringLiteral("svc"), QStringLiteral("session"), "old data");
    EXPECT_EQ(item.save("second"), KeychainItem::Location::dataProtection);
    EXPECT_EQ(keychain.item(true, QStringLiteral("svc"), QStringLiteral("session"))->value(Key::label), QStringLiteral("old"));
    EXPECT_EQ(item.read(), QByteArray("second"));

    // A read falls back to the login keychain, so a leftover copy there could reappear once the
    // main item is gone. A successful save therefore has to clear it.
    keychain.put(false, QStringLiteral("svc"), QStringLiteral("session"), "stale");
    EXPECT_EQ(item.save("third"), KeychainItem::Location::dataProtection);
    EXPECT_EQ(keychain.item(false, QStringLiteral("svc"), QStringLiteral("session")), std::nullopt);

    const DeviceLogCapture log;
    keychain.put(false, QStringLiteral("svc"), QStringLiteral("session"), "stale");
    // Just the login delete fails here. The new data is already in the data-protection keychain by
    // then, so the save still reports that location and the failure appears in the log alone.
    keychain.fail(QStringLiteral("delete"), false, -25308);
    EXPECT_EQ(item.save("fourth"), KeychainItem::Location::dataProtection);
    EXPECT_TRUE(log.messages().contains(QStringLiteral("A stale login-keychain copy of session remains; the saved item is unaffected")));
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Deleting session from the login keychain failed Keychain OSStatus=-25308")));
}

TEST(KeychainItemTest, StoringNothingRemovesBothCopiesAndIsSilentWhenThereAreNone)
{
    FakeKeychain keychain;
    const KeychainItem item = fakeItem(keychain);
    {
        // The inner scope limits the capture to this one call. Unlike a read, which logs a miss
        // for both keychains, removing what is not there must log nothing.
        const DeviceLogCapture log;
        item.store(std::nullopt);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
    keychain.put(true, QStringLiteral("svc"), QStringLiteral("session"), "a");
    keychain.put(false, QStringLiteral("svc"), QStringLiteral("session"), "b");
    item.store(std::nullopt);
    EXPECT_EQ(keychain.item(true, QStringLiteral("svc"), QStringLiteral("session")), std::nullopt);
    EXPECT_EQ(keychain.item(false, QStringLiteral("svc"), QStringLiteral("session")), std::nullopt);
    item.store(QByteArray("c"));
    EXPECT_EQ(item.read(), QByteArray("c"));

    // A failed first removal leaves the login copy.
    keychain.put(false, QStringLiteral("svc"), QStringLiteral("session"), "b");
    // At this point "c" is in the data-protection keychain and "b" in the login keychain. The
    // data-protection copy is removed first; its failure is thrown before the login copy is
    // touched.
    keychain.fail(QStringLiteral("delete"), true, -25308);
    EXPECT_EQ(failureStatus([&] { item.store(std::nullopt); }), -25308);
    EXPECT_TRUE(keychain.item(false, QStringLiteral("svc"), QStringLiteral("session")));
}

TEST(KeychainItemTest, FailuresCarryTheirStatusAndAreLoggedWithIt)
{
    const DeviceLogCapture log;
    FakeKeychain keychain;
    keychain.fail(QStringLiteral("copy"), true, -25308);
    keychain.fail(QStringLiteral("update"), true, -25293);
    const KeychainItem item = fakeItem(keychain);
    EXPECT_EQ(failureStatus([&] { item.read(); }), -25308);
    EXPECT_EQ(failureStatus([&] { item.save("x"); }), -25293);
    // A single "update" also shows that the failed update was not followed by an add.
    EXPECT_TRUE(keychain.writes() == QStringList({"update"})) << "the login keychain is not tried";
    EXPECT_EQ(log.messages(), QStringList({"Reading session from the data-protection keychain failed Keychain OSStatus=-25308",
                                           "Writing session to the data-protection keychain failed Keychain OSStatus=-25293"}));
    EXPECT_EQ(KeychainFailure(-25308).safeDescription(), QStringLiteral("Keychain OSStatus=-25308"));
    // The wording for the user depends on the status: -12345 and 7 get different phrases with the
    // number, while 5 gets the text about the missing service.
    EXPECT_EQ(KeychainFailure(-12345).userText(), QStringLiteral("Keychain: unknown error (-12345)"));
    EXPECT_EQ(KeychainFailure(7).userText(), QStringLiteral("Keychain: Other error (7)"));
    EXPECT_EQ(KeychainFailure(5).userText(), platform::SecretStatus::noServiceText());
    // The bus's words for a missing keyring service, as QtKeychain passes them on.
    for (const char *missing : {"The name org.freedesktop.secrets was not provided by any .service files", "Could not connect: No such file or directory",
                                "Object does not exist at path \u201c/org/freedesktop/secrets/collection/login\u201d"})
        EXPECT_TRUE(platform::SecretStatus::saysNoService(QString::fromLatin1(missing))) << missing;
    // Other errors must not be taken for a missing service, or the user would be told the wrong
    // reason.
    for (const char *other : {"Entry not found", "Access denied", ""})
        EXPECT_FALSE(platform::SecretStatus::saysNoService(QString::fromUtf8(other))) << other;
    EXPECT_EQ(tavrin::safeLogDescription(KeychainFailure(7)), QStringLiteral("Keychain OSStatus=7"));
}
