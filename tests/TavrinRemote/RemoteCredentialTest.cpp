/*
 * Checks how RemoteCredential makes, stores, signs with, refuses and retires a device key, first
 * against a fake keychain in this process and last against a real Secret Service keyring.
 * CredentialStore keeps one keychain under repeated load() calls, so a second load() sees the
 * record the first one left. Signatures are checked by rebuilding the signed text from the
 * returned headers and verifying it with the public key. Thrown errors are turned into values so
 * that a test can compare them. The Secret Service tests start a new helper process for each
 * command, so nothing held in memory can carry the key from one step to the next.
 */
#include "SecretServiceSupport.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinDevice/FakeKeychain.h"
#include "TavrinRemote/RemoteCredential.h"
#include "RemoteSupport.h"

#include <QtCore/QDirIterator>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace testing_support;

namespace {

const QString credentialService = QStringLiteral("com.zembra.Orvane");
const QString credentialAccount = QStringLiteral("remote-credential.p1");

// Members are initialised in declaration order and `store` is built from keychain.calls(), so
// `keychain` has to stay first. The enclave starts out as the unavailable one, which sends the key
// to the keychain unless a test assigns another.
struct CredentialStore {
    FakeKeychain keychain;
    std::shared_ptr<const RemoteKeyStore> store =
        std::make_shared<KeychainKeyStore>(KeychainItem(credentialService, credentialAccount, QStringLiteral("Remote access device key"), keychain.calls()));
    std::shared_ptr<const RemoteSecureEnclave> enclave = std::make_shared<UnavailableSecureEnclave>();

    // Builds a new credential object on each call from whatever the store holds then: the first
    // call on an empty store makes a key, and a later one reads it back.
    std::shared_ptr<RemoteCredential> load() const { return RemoteCredential::loadOrCreate(QStringLiteral("p1"), store, enclave); }
    // An absent record comes back as empty bytes; where absence itself matters, the tests ask
    // store->read() instead.
    QByteArray record() const { return store->read().value_or(QByteArray()); }
};

// The cast truncates toward zero to the clock's own tick, so anything finer than that tick is lost
// here, before the credential does any rounding.
RemoteInstant secondsAfterEpoch(double seconds)
{
    return RemoteInstant(std::chrono::duration_cast<RemoteInstant::duration>(std::chrono::duration<double>(seconds)));
}

// Gives the thrown RemoteError as a value, or nullopt when `body` returns normally. An exception
// of another type passes through and fails the test.
template <typename F>
std::optional<RemoteError> remoteErrorOf(F &&body)
{
    try {
        body();
    } catch (const RemoteError &error) {
        return error;
    }
    return std::nullopt;
}

// Rebuilds the seven newline-joined fields a request signature covers. Timestamp and nonce come
// from the returned headers, so verification also proves that the headers carry the very values
// that were signed. The body takes part only as its SHA-256 in hex.
QByteArray canonicalLine(const QByteArray &method, const QByteArray &path, const QMap<QByteArray, QByteArray> &headers, const QByteArray &body)
{
    return QByteArrayList{RemoteProtocol::deviceRequestLabel, "p1", method, path, headers.value(RemoteProtocol::Header::timestamp),
                          headers.value(RemoteProtocol::Header::nonce), TavrinToken::sha256Hex(body).toLatin1()}
        .join('\n');
}

} // namespace

TEST(RemoteCredentialTest, ANewKeyIsKeptReloadedAndSignsVerifiably)
{
    const CredentialStore keys;
    const auto made = keys.load();
    EXPECT_EQ(made->protection(), RemoteKeyProtection::keychain);
    EXPECT_EQ(made->storage(), RemoteKeyStorage::dataProtectionKeychain);
    // Unpadded base64url carries 6 bits a character, so an uncompressed P-256 point of 65 bytes
    // takes 520 / 6, rounded up to 87 characters.
    EXPECT_EQ(made->publicKey().size(), 87);
    const nlohmann::json record = nlohmann::json::parse(keys.record().toStdString());
    // A 32-byte private scalar is 256 bits, which makes 43 characters.
    EXPECT_EQ(QString::fromStdString(record.at("key").get<std::string>()).size(), 43);
    EXPECT_EQ(record.at("v"), 1);
    EXPECT_EQ(record.at("protection"), "keychain");
    EXPECT_FALSE(record.contains("credentialID"));

    made->adopt(QStringLiteral("cred-1"));
    // Snapshot of the write log: comparing it after a second adopt() of the same id shows that the
    // call never reached the keychain.
    const QStringList writesAfterAdopt = keys.keychain.writes();
    made->adopt(QStringLiteral("cred-1")); // already adopted: nothing written
    EXPECT_EQ(keys.keychain.writes(), writesAfterAdopt);

    const auto reloaded = keys.load();
    EXPECT_EQ(reloaded->publicKey(), made->publicKey());
    EXPECT_EQ(reloaded->credentialID(), QStringLiteral("cred-1"));
    // The fingerprint hashes the base64url text of the public key, not its raw bytes, and keeps
    // the first 8 hex digits.
    EXPECT_EQ(reloaded->keyFingerprint(), TavrinToken::sha256Hex(made->publicKey()).left(8));

    const QByteArray body = R"({"deviceID":"d"})";
    // The method goes in as "post" and is verified below as "POST", so sign() has to upper-case it
    // before signing. The query string is part of the signed path.
    const QMap<QByteArray, QByteArray> headers = reloaded->sign("post", "/api/p/v1/remote/members?realm=r1", body, secondsAfterEpoch(1.0));
    EXPECT_EQ(headers.value(RemoteProtocol::Header::credential), "cred-1");
    EXPECT_EQ(headers.value(RemoteProtocol::Header::timestamp), "1000");
    // 16 random bytes make 22 characters here, and the 64-byte signature below makes 86.
    EXPECT_EQ(headers.value(RemoteProtocol::Header::nonce).size(), 22);
    EXPECT_EQ(headers.value(RemoteProtocol::Header::signature).size(), 86);
    const QByteArray publicKey = *dataFromBase64URL(made->publicKey());
    const QByteArray signature = *dataFromBase64URL(QString::fromLatin1(headers.value(RemoteProtocol::Header::signature)));
    EXPECT_TRUE(RemoteP256::verify(publicKey, canonicalLine("POST", "/api/p/v1/remote/members?realm=r1", headers, body), signature));
    // One changed character in the body changes its hash, so the same signature must no longer
    // verify.
    EXPECT_FALSE(RemoteP256::verify(publicKey, canonicalLine("POST", "/api/p/v1/remote/members?realm=r1", headers, R"({"deviceID":"e"})"), signature));
    // Same request and same instant: the nonce alone has to keep the two apart, since none was
    // passed in.
    EXPECT_NE(made->sign("GET", "/x", {}, secondsAfterEpoch(1.0)).value(RemoteProtocol::Header::nonce),
              made->sign("GET", "/x", {}, secondsAfterEpoch(1.0)).value(RemoteProtocol::Header::nonce));
}

TEST(RemoteCredentialTest, TimestampsRoundHalvesAwayFromZeroAndAFixedNonceIsUsed)
{
    // Halves move away from zero on both sides: 2.5 ms gives 3 and -2.5 ms gives -3. Adding a half
    // and rounding down would give -2 for the latter. The last row, 123.4 ms past a whole second,
    // checks that a present-day time keeps its milliseconds.
    const struct {
        double seconds;
        qint64 milliseconds;
    } cases[] = {{0.0025, 3}, {0.0024, 2}, {-0.0025, -3}, {-0.0024, -2}, {0, 0}, {1'700'000'000.1234, 1'700'000'000'123}};
    for (const auto &[seconds, milliseconds] : cases) EXPECT_EQ(RemoteCredential::millisecondTimestamp(secondsAfterEpoch(seconds)), milliseconds) << seconds;

    const CredentialStore keys;
    const auto credential = keys.load();
    credential->adopt(QStringLiteral("c"));
    // The optional last argument replaces the random nonce. Sixteen zero bytes encode as 22 times
    // 'A', the base64url character for six zero bits.
    const auto headers = credential->sign("GET", "/p", {}, secondsAfterEpoch(0.0025), QByteArray(16, '\0'));
    EXPECT_EQ(headers.value(RemoteProtocol::Header::nonce), QByteArray(22, 'A'));
    EXPECT_EQ(headers.value(RemoteProtocol::Header::timestamp), "3");
    EXPECT_TRUE(RemoteP256::verify(*dataFromBase64URL(credential->publicKey()), canonicalLine("GET", "/p", headers, {}),
                                   *dataFromBase64URL(QString::fromLatin1(headers.value(RemoteProtocol::Header::signature)))));
}

TEST(RemoteCredentialTest, BeforeAdoptionOnlyThePossessionProofIsMade)
{
    const CredentialStore keys;
    const auto credential = keys.load();
    // sign() needs the credential id that adopt() supplies, so on a fresh key it throws rather
    // than sending a request without one.
    EXPECT_EQ(remoteErrorOf([&] { credential->sign("GET", "/p", {}, secondsAfterEpoch(1)); }), RemoteError(RemoteError::Case::credentialNotAdopted));
    const QString longLabel = QString(150, QLatin1Char('x'));
    // The proof needs no credential id. Its label is cut from 150 characters to 100, and 2000.5 ms
    // rounds up to 2001.
    const RemoteSponsorshipRequest proof = credential->possessionProof(QStringLiteral("dev"), QStringLiteral("app"), longLabel, secondsAfterEpoch(2.0005));
    EXPECT_EQ(proof.label.size(), 100);
    EXPECT_EQ(proof.timestamp, 2001);
    EXPECT_EQ(proof.publicKey, credential->publicKey());
    // The possession signature covers these five fields only; the app and the label travel in the
    // request but are not signed.
    const QByteArray statement = QByteArrayList{RemoteProtocol::possessionLabel, "p1", "dev", credential->publicKey().toLatin1(), "2001"}.join('\n');
    EXPECT_TRUE(RemoteP256::verify(*dataFromBase64URL(credential->publicKey()), statement, *dataFromBase64URL(proof.possession)));
    // Both labels are the first line of a signed text, so a changed label would break verification
    // against a peer that still uses the old one.
    EXPECT_EQ(QByteArray(RemoteProtocol::deviceRequestLabel).size(), 23);
    EXPECT_EQ(QByteArray(RemoteProtocol::possessionLabel).size(), 27);
}

TEST(RemoteCredentialTest, UnusableRecordsAreRefusedUntilDiscarded)
{
    CredentialStore keys;
    // Writes the stored JSON by hand, which lets a row hold a key or protection that the
    // credential itself would not save.
    const auto record = [](const QByteArray &key, const char *protection = "keychain") {
        return QByteArray(R"({"v":1,"protection":")") + protection + R"(","key":")" + base64URLEncoded(key).toLatin1() + "\"}";
    };
    const QByteArray n = QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    // Rows differ in key length, key value, protection name and JSON form. The last one shows that
    // a record with another "v" still loads when its key is good.
    const struct {
        QByteArray stored;
        bool usable;
    } cases[] = {
        {record(QByteArray(31, '\x01')), false},
        {record(QByteArray(32, '\0')), false},
        {record(n), false},
        {record(QByteArray(32, '\x01'), "secure-enclave"), false},
        {record(QByteArray(32, '\x01'), "vault"), false},
        {R"({"v":1,"protection":"keychain","key":"*"})", false},
        {"not json", false},
        {QByteArray(record(QByteArray(32, '\x01'))).replace(R"("v":1)", R"("v":2)"), true},
    };
    for (const auto &[stored, usable] : cases) {
        keys.keychain.put(true, credentialService, credentialAccount, stored);
        if (usable) {
            EXPECT_NO_THROW(keys.load()) << stored.toStdString();
            // Discarding is refused for a key that loads, and the record stays byte for byte as it
            // was.
            EXPECT_FALSE(RemoteCredential::discardUnusableKey(QStringLiteral("p1"), keys.store, keys.enclave));
            EXPECT_EQ(keys.record(), stored);
            continue;
        }
        // A failed load must leave the record alone: a key is given up only through the explicit
        // discard below, never as a side effect of loading.
        EXPECT_EQ(remoteErrorOf([&] { keys.load(); }), RemoteError(RemoteError::Case::storedKeyUnusable)) << stored.toStdString();
        EXPECT_EQ(keys.record(), stored);
        EXPECT_TRUE(RemoteCredential::discardUnusableKey(QStringLiteral("p1"), keys.store, keys.enclave));
        // The second call finds nothing left to remove and says so by returning false.
        EXPECT_FALSE(RemoteCredential::discardUnusableKey(QStringLiteral("p1"), keys.store, keys.enclave));
        EXPECT_FALSE(keys.store->read());
    }
}

TEST(RemoteCredentialTest, ARetiredKeyIsGoneAndRefusesEverything)
{
    const CredentialStore keys;
    const auto credential = keys.load();
    credential->adopt(QStringLiteral("c"));
    credential->retire();
    EXPECT_EQ(credential->credentialID(), std::nullopt);
    EXPECT_FALSE(keys.store->read());
    // Each call on the retired object has to throw, including adopt(), which would otherwise save
    // the record again.
    for (const auto &attempt : std::initializer_list<std::function<void()>>{
             [&] { credential->adopt(QStringLiteral("d")); }, [&] { credential->signature("x"); },
             [&] { credential->possessionProof(QStringLiteral("d"), QStringLiteral("a"), QStringLiteral("l"), secondsAfterEpoch(1)); }})
        EXPECT_EQ(remoteErrorOf(attempt), RemoteError::keyUnavailable(0));
    EXPECT_FALSE(keys.store->read());
    // Loading after retirement makes a new key instead of bringing the old one back.
    EXPECT_NE(keys.load()->publicKey(), credential->publicKey());
}

TEST(RemoteCredentialTest, ALoginKeychainRecordIsNotedAfterEverySaveAndLoad)
{
    CredentialStore keys;
    keys.keychain.setEntitled(false);
    TransportLogCapture log;
    const auto credential = keys.load();
    EXPECT_EQ(credential->storage(), RemoteKeyStorage::loginKeychain);
    credential->adopt(QStringLiteral("c"));
    (void)keys.load();
    // Three notes: one for saving the new key, one for the save in adopt() and one for the second
    // load.
    EXPECT_EQ(log.containing(QStringLiteral(" is in the login keychain, as a build without the com.apple.application-identifier entitlement")).size(), 3);

    CredentialStore failing;
    // A failed read is not the same as an absent record. Taking it for one would make a new key
    // and overwrite the stored one, so the status is passed on and nothing is written.
    failing.keychain.fail(QStringLiteral("copy"), true, -25291);
    EXPECT_EQ(remoteErrorOf([&] { failing.load(); }), RemoteError::keyUnavailable(-25291));
    EXPECT_TRUE(failing.keychain.writes().isEmpty());
}

TEST(RemoteCredentialTest, AHardwareStoreThatRefusesLeavesTheKeyInTheStore)
{
    CredentialStore keys;
    auto enclave = std::make_shared<ScriptedEnclave>();
    *enclave->refuseKeys = true;
    keys.enclave = enclave;
    // The capture has to be in place before load(), which is where the refusal is logged.
    TransportLogCapture log;
    const auto credential = keys.load();
    EXPECT_EQ(credential->protection(), RemoteKeyProtection::keychain);
    EXPECT_EQ(log.containing(QStringLiteral("The Secure Enclave refused a key (RemoteError.keyUnavailable(0)); keeping the device key in the Keychain")).size(), 1);
    EXPECT_FALSE(UnavailableSecureEnclave().isAvailable());
}

class RemoteCredentialSecretServiceTest : public SecretServiceFixture {
protected:
    // Runs one helper command to its end and parses its "name=value" lines. Each line is split at
    // its first '=', so a value may contain more of them. A name that was not printed later reads
    // as an empty string.
    QMap<QString, QString> run(const QStringList &arguments, const QString &address)
    {
        QProcess helper;
        helper.setProcessEnvironment(environment(address));
        helper.start(QStringLiteral(REMOTE_CREDENTIAL_HELPER_PATH), arguments);
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function returning void.
        EXPECT_TRUE(helper.waitForFinished(60'000));
        QMap<QString, QString> values;
        for (const QString &line : QString::fromUtf8(helper.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        return values;
    }
};

TEST_F(RemoteCredentialSecretServiceTest, TheKeyLivesInTheSecretServiceAndNowhereElse)
{
    const QMap<QString, QString> made = run({QStringLiteral("load"), QStringLiteral("p1")}, m_address);
    ASSERT_EQ(made.value(QStringLiteral("publicKey")).size(), 87) << made.value(QStringLiteral("failure")).toStdString();
    EXPECT_EQ(made.value(QStringLiteral("storage")), QStringLiteral("data-protection-keychain"));
    const QMap<QString, QString> adopted = run({QStringLiteral("adopt"), QStringLiteral("p1"), QStringLiteral("cred-9")}, m_address);
    EXPECT_EQ(adopted.value(QStringLiteral("publicKey")), made.value(QStringLiteral("publicKey")));
    const QMap<QString, QString> reloaded = run({QStringLiteral("load"), QStringLiteral("p1")}, m_address);
    EXPECT_EQ(reloaded.value(QStringLiteral("publicKey")), made.value(QStringLiteral("publicKey")));
    EXPECT_EQ(reloaded.value(QStringLiteral("credentialID")), QStringLiteral("cred-9"));

    const nlohmann::json record = nlohmann::json::parse(run({QStringLiteral("record"), QStringLiteral("p1")}, m_address).value(QStringLiteral("record")).toStdString());
    const QByteArray scalar = QByteArray::fromStdString(record.at("key").get<std::string>());
    // The file search below means something only if the whole key text was read, so a wrong size
    // stops the test here.
    ASSERT_EQ(scalar.size(), 43);
    // The scratch home holds the XDG folders and the keyring's own files: the scalar is in none of them as text.
    QDirIterator files(path("home"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) EXPECT_FALSE(readBytes(files.next()).contains(scalar)) << files.filePath().toStdString();

    EXPECT_EQ(run({QStringLiteral("retire"), QStringLiteral("p1")}, m_address).value(QStringLiteral("credentialID")), QStringLiteral("none"));
    EXPECT_EQ(run({QStringLiteral("record"), QStringLiteral("p1")}, m_address).value(QStringLiteral("record")), QStringLiteral("absent"));

    m_keyring.kill();
    // Waits until the keyring has really exited; otherwise the next helper might still reach it.
    m_keyring.waitForFinished();
    // Uses p2, which has no record yet, so the load would have to create one. The scan below then
    // shows that no file with "remote" in its path was made in place of the keyring.
    EXPECT_EQ(run({QStringLiteral("load"), QStringLiteral("p2")}, m_address).value(QStringLiteral("failure")), QStringLiteral("RemoteError.keyUnavailable(5)")) << "no keyring service";
    QDirIterator after(path("home"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (after.hasNext()) EXPECT_FALSE(after.next().contains(QStringLiteral("remote"))) << after.filePath().toStdString();
}
