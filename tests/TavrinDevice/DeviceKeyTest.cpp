/*
 * Checks the signing key that a data folder keeps: how it is created, stored, replaced and used.
 * Keys are asked for by path through DeviceKey::kept, and comparing public halves shows whether
 * two calls got the same key. Signatures are verified directly with OpenSSL, so signing is not
 * judged by the code that signs.
 */
#include "DeviceLogCapture.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinDevice/DeviceKey.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace testing_support;
namespace DeviceKey = tavrin::DeviceKey;
using tavrin::SigningKey;

namespace {

// Checks an Ed25519 signature against a base64url public key. The sizes are tested first because
// the calls below are given the fixed lengths 32 and 64 and would otherwise read past shorter
// data.
bool verifies(const QString &publicKey, const QByteArray &message, const QByteArray &signature)
{
    const std::optional<QByteArray> raw = tavrin::dataFromBase64URL(publicKey);
    if (!raw || raw->size() != 32 || signature.size() != 64) return false;
    EVP_PKEY *key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(raw->constData()), 32);
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named. A null key ends the chain early, and
    // only a result of 1 counts as valid, since OpenSSL reports errors with other values.
    const bool valid = key && EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                       EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()), 64,
                                        reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return valid;
}

} // namespace

// The key a data folder keeps: made once, the user's alone, the same at every start and in every process
// that makes it at the same moment, and what it signs verifies under its public half only.
TEST(DeviceKeyTest, AKeptKeyIsMadeOnceTheUsersAloneAndSignsForItsPublicHalf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("folder/device-key"));
    // Made by many at once: one is kept, and every maker signs with it.
    std::vector<std::shared_ptr<const SigningKey>> made(8);
    std::vector<std::thread> makers;
    // Each thread fills its own element, so no lock is needed; `i` is captured by value because
    // the loop goes on changing it.
    for (std::size_t i = 0; i < made.size(); ++i) makers.emplace_back([&, i] { made[i] = DeviceKey::kept(path); });
    // All makers must have finished before `made` is read.
    for (std::thread &maker : makers) maker.join();
    const QString kept = DeviceKey::kept(path)->publicKey();
    EXPECT_EQ(kept.size(), 43);
    for (const auto &key : made) EXPECT_EQ(key->publicKey(), kept);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("folder"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("device-key")})
        << "nothing left of the makers that lost";

    const QByteArray statement("orvane-device-proof-v1\nPOST\n/api/orvane/v1/auth/apple/start\n00");
    const QByteArray signature = made.front()->sign(statement);
    // The signature comes from a maker's key and `kept` from a later call, so both halves must
    // belong together. One added byte, the key of another path or a new key must each make it
    // fail.
    EXPECT_TRUE(verifies(kept, statement, signature));
    EXPECT_FALSE(verifies(kept, statement + "x", signature));
    EXPECT_FALSE(verifies(DeviceKey::kept(dir.filePath(QStringLiteral("other")))->publicKey(), statement, signature));
    EXPECT_FALSE(verifies(SigningKey().publicKey(), statement, signature));
}

TEST(DeviceKeyTest, AnUnreadableKeyIsReplacedAndOneThatCannotBeWrittenIsNeverKept)
{
    const DeviceLogCapture log;
    QTemporaryDir dir;
    const QString malformed = dir.filePath(QStringLiteral("malformed"));
    {
        // The block closes the file, so the text is on disk before the key is asked for.
        QFile file(malformed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a key\n");
    }
    const QString replaced = DeviceKey::kept(malformed)->publicKey();
    // Getting the same key again shows that the new one took the place of the malformed text in
    // the file.
    EXPECT_EQ(DeviceKey::kept(malformed)->publicKey(), replaced);

    // Under a file no folder can be made, whoever runs the test.
    const QString unwritable = malformed + QStringLiteral("/device-key");
    const QString once = DeviceKey::kept(unwritable)->publicKey();
    // Each call still returns a usable key, but a new one, and logs the failure.
    EXPECT_NE(DeviceKey::kept(unwritable)->publicKey(), once);
    EXPECT_EQ(log.lines().filter(QStringLiteral("Could not keep the device key; this launch's key will not be reused")).size(), 2);
}
