/*
 * Checks where a device's identifier comes from and how the rest of its description is put
 * together. An identifier file, when one is named, comes before the machine id; without either, a
 * random identifier is kept in the keychain. The sources are passed in as files in a temporary
 * folder and a fake keychain, so the tests read nothing of the real machine's identity. Repeated
 * calls with the same sources show whether an identifier was kept, and the captured log shows
 * whether a failure was reported.
 */
#include "DeviceLogCapture.h"
#include "FakeKeychain.h"
#include "TavrinDevice/DeviceIdentity.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace testing_support;
using tavrin::DeviceIdentity;

namespace {

// The file is closed, and its content flushed, when `file` goes out of scope, so the returned path
// can be read at once.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return file.fileName();
}

// Sources that hold no machine id, no product name and no identifier file, which leaves the
// keychain as the place for the identifier. Tests then fill in the fields they need. The calls
// share the state of `keychain`, so what one set of sources stores is found by the next.
DeviceIdentity::Sources sourcesWithout(const QTemporaryDir &dir, const FakeKeychain &keychain)
{
    return {{dir.filePath(QStringLiteral("no-machine-id"))}, dir.filePath(QStringLiteral("no-product")), QStringLiteral("6.1.0-18-amd64"),
            QStringLiteral("en_GB"), keychain.calls(), QString()};
}

// Goes into the hash before the UUID and, with ".device" added, names the keychain service.
const QString bundle = QStringLiteral("com.zembra.Orvane");

} // namespace

TEST(DeviceIdentityTest, TheIdentifierHashesBundleAndUuidWhateverTheUuidsCase)
{
    const QString upper = DeviceIdentity::identifier(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"), bundle);
    EXPECT_EQ(upper.size(), 43);
    // The UUID is brought to upper case before hashing, so both spellings give the identifier of
    // the uppercase form that the last check hashes by hand.
    EXPECT_EQ(DeviceIdentity::identifier(QStringLiteral("0f0e0d0c-0b0a-0908-0706-050403020100"), bundle), upper);
    EXPECT_NE(DeviceIdentity::identifier(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"), QStringLiteral("com.zembra.Other")), upper);
    // SHA-256 of "com.zembra.Orvane:0F0E0D0C-0B0A-0908-0706-050403020100", base64url without padding.
    EXPECT_EQ(upper, QString::fromLatin1(QCryptographicHash::hash("com.zembra.Orvane:0F0E0D0C-0B0A-0908-0706-050403020100", QCryptographicHash::Sha256)
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
}

TEST(DeviceIdentityTest, TheMachineIdIsReadAsAUuidFromTheFirstFileThatHoldsOne)
{
    QTemporaryDir dir;
    const QString empty = writeFile(dir, QStringLiteral("empty"), "");
    const QString machineID = writeFile(dir, QStringLiteral("machine-id"), "0f0e0d0c0b0a09080706050403020100\n");
    // The files are tried in order, and a missing or empty one is passed over. The 32 hex digits
    // come back in upper case, without the line break and grouped 8-4-4-4-12.
    EXPECT_EQ(DeviceIdentity::hardwareUUID({dir.filePath(QStringLiteral("missing")), empty, machineID}),
              QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"));
    EXPECT_EQ(DeviceIdentity::hardwareUUID({empty}), std::nullopt);
    FakeKeychain keychain;
    DeviceIdentity::Sources sources = sourcesWithout(dir, keychain);
    sources.machineIDFiles = {machineID};
    sources.productNameFile = writeFile(dir, QStringLiteral("product"), "ThinkPad X1\n");
    // 45 characters, five more than a description keeps; the locale is cut to 40 below.
    sources.localeName = QString(45, QLatin1Char('l'));
    const tavrin::DeviceDescription described = DeviceIdentity::current(bundle, sources);
    EXPECT_EQ(described.id, DeviceIdentity::identifier(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"), bundle));
    EXPECT_EQ(described.model, QStringLiteral("ThinkPad X1"));
    EXPECT_EQ(described.osVersion, QStringLiteral("Linux 6.1"));
    EXPECT_EQ(described.locale, QString(40, QLatin1Char('l')));
    // The list holds reads as well as writes, so the keychain must not even be asked when a
    // machine id is present.
    EXPECT_TRUE(keychain.state().calls.isEmpty()) << "a hardware identifier is never stored";
}

TEST(DeviceIdentityTest, SystemVersionAndModelFallBack)
{
    // Anything after the first dash is dropped, and so is a third number of 0: "6.1.0-18-amd64"
    // becomes 6.1, while "6.1.55" keeps its 55. A text without a version leaves the bare system
    // name.
    const QList<std::pair<QString, QString>> versions{{QStringLiteral("6.1.0-18-amd64"), QStringLiteral("Linux 6.1")},
                                                      {QStringLiteral("6.1.55"), QStringLiteral("Linux 6.1.55")},
                                                      {QStringLiteral("15.0.0"), QStringLiteral("Linux 15.0")},
                                                      {QStringLiteral("unknown"), QStringLiteral("Linux")}};
    for (const auto &[kernel, expected] : versions) EXPECT_EQ(DeviceIdentity::osVersion(kernel), expected) << kernel.toStdString();
    EXPECT_EQ(DeviceIdentity::model(QStringLiteral("/nonexistent/product_name")), QStringLiteral("Linux"));
}

TEST(DeviceIdentityTest, WithoutAMachineIdARandomIdentifierIsStoredOnceAndReused)
{
    // Declared ahead of the first call so that it catches the notice of both.
    const DeviceLogCapture log;
    QTemporaryDir dir;
    FakeKeychain keychain;
    const QString first = DeviceIdentity::current(bundle, sourcesWithout(dir, keychain)).id;
    EXPECT_EQ(first.size(), 43);
    const std::optional<QVariantMap> stored = keychain.item(true, bundle + QStringLiteral(".device"), QStringLiteral("identifier"));
    // Stops the test here if nothing was stored, as the next lines read through the optional.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(tavrin::KeychainKey::valueData).toByteArray(), first.toUtf8());
    EXPECT_EQ(stored->value(tavrin::KeychainKey::label), QStringLiteral("Device identifier"));
    // Compared with the count after the second call, so the test does not fix how many writes the
    // first one needs.
    const qsizetype writes = keychain.writes().size();
    EXPECT_EQ(DeviceIdentity::current(bundle, sourcesWithout(dir, keychain)).id, first);
    EXPECT_EQ(keychain.writes().size(), writes) << "the second call writes nothing";
    // The notice comes with each call, also when the identifier is only read back.
    EXPECT_EQ(log.lines().filter(QStringLiteral("No hardware UUID from IOKit; using a stored random device identifier")).size(), 2);
}

TEST(DeviceIdentityTest, AMalformedStoredValueIsReplacedAndAFailedReadNeverWrites)
{
    QTemporaryDir dir;
    FakeKeychain keychain;
    // 42 characters, one short of an identifier. The value is put straight into the table and does
    // not count as a recorded write.
    keychain.put(true, bundle + QStringLiteral(".device"), QStringLiteral("identifier"), QByteArray(42, 'a'));
    const QString replaced = DeviceIdentity::current(bundle, sourcesWithout(dir, keychain)).id;
    EXPECT_EQ(replaced.size(), 43);
    EXPECT_EQ(keychain.item(true, bundle + QStringLiteral(".device"), QStringLiteral("identifier"))->value(tavrin::KeychainKey::valueData).toByteArray(),
              replaced.toUtf8());

    // Starts after the replacement above, so the two expected lines can come only from the failing
    // reads.
    const DeviceLogCapture log;
    FakeKeychain failing;
    // A failed read is not the same as a missing item: an identifier may well be stored, and a
    // write now could replace it. Each call therefore makes a new identifier and leaves the
    // keychain as it is.
    failing.fail(QStringLiteral("copy"), true, -25308);
    const QString once = DeviceIdentity::current(bundle, sourcesWithout(dir, failing)).id;
    const QString twice = DeviceIdentity::current(bundle, sourcesWithout(dir, failing)).id;
    EXPECT_EQ(once.size(), 43);
    EXPECT_NE(once, twice);
    EXPECT_TRUE(failing.writes().isEmpty());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Could not read the device identifier; this launch uses one it will not keep Keychain OSStatus=-25308")).size(), 2);
}

// A data folder's own identifier file stands for the machine: made at random on first use, the user's alone,
// read back on every later start, and never the machine's nor the secret store's.
TEST(DeviceIdentityTest, AnIdentifierFileIsMadeOnceTheUsersAloneAndStandsForTheMachine)
{
    QTemporaryDir dir;
    FakeKeychain keychain;
    DeviceIdentity::Sources sources = sourcesWithout(dir, keychain);
    // A valid machine id is supplied as well, to show that the identifier file takes precedence
    // over it.
    sources.machineIDFiles = {writeFile(dir, QStringLiteral("machine-id"), "0f0e0d0c0b0a09080706050403020100\n")};
    sources.identifierFile = dir.filePath(QStringLiteral("first"));
    const QString first = DeviceIdentity::current(bundle, sources).id;
    EXPECT_EQ(first.size(), 43);
    EXPECT_NE(first, DeviceIdentity::identifier(QStringLiteral("0F0E0D0C-0B0A-0908-0706-050403020100"), bundle));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(sources.identifierFile).constData(), &status), 0);
    // The mask keeps only the permission bits, as st_mode holds the file type too. 0600 lets the
    // owner read and write and nobody else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(DeviceIdentity::current(bundle, sources).id, first);
    EXPECT_TRUE(keychain.state().calls.isEmpty());

    // A different path on the same machine with the same bundle gives another identifier, so the
    // value is not derived from either.
    sources.identifierFile = dir.filePath(QStringLiteral("second"));
    EXPECT_NE(DeviceIdentity::current(bundle, sources).id, first);
}

TEST(DeviceIdentityTest, AMalformedIdentifierFileIsReplacedAndAnUnwritableOneNeverKept)
{
    const DeviceLogCapture log;
    QTemporaryDir dir;
    const QString malformed = writeFile(dir, QStringLiteral("malformed"), QByteArray(42, 'a'));
    const QString replaced = DeviceIdentity::fileIdentifier(malformed, bundle);
    EXPECT_EQ(replaced.size(), 43);
    // The second call returns the same value, which shows that the replacement reached the file
    // and was not just handed back.
    EXPECT_EQ(DeviceIdentity::fileIdentifier(malformed, bundle), replaced);

    // The folder does not exist yet. The identifier can be read back by the next call only if the
    // first one created the folder too.
    const QString made = DeviceIdentity::fileIdentifier(dir.filePath(QStringLiteral("new-folder/identifier")), bundle);
    EXPECT_EQ(DeviceIdentity::fileIdentifier(dir.filePath(QStringLiteral("new-folder/identifier")), bundle), made);

    // Under a file no folder can be made, whoever runs the test.
    const QString unwritable = malformed + QStringLiteral("/identifier");
    // A caller still gets an identifier of the usual form when it cannot be kept, but a different
    // one each time.
    const QString once = DeviceIdentity::fileIdentifier(unwritable, bundle);
    EXPECT_EQ(once.size(), 43);
    EXPECT_NE(DeviceIdentity::fileIdentifier(unwritable, bundle), once);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Could not keep the device identifier; this launch's identifier will not be reused")).size(), 2);
}
