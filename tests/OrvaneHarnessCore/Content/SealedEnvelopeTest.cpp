// The sealed envelope, content keys and recovery keys, and the key stores over the secret store.
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"

#include "ContentVaultSupport.h"
#include "Platform/SecretStore.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

using namespace orvane;
using namespace content_testing;

namespace {

// The title "Secret" is the word the first test looks for in the sealed file, so changing it here
// would leave that check proving nothing. The project gets a random id on each call, so a test
// keeps the vault it sealed in order to compare it later.
ProjectContentVault vaultWithOneNote()
{
    ProjectContentVault vault;
    ProjectContent content = ProjectContent::make(QUuid::createUuid(), QStringLiteral("App"), QStringLiteral("/p/App.xcodeproj"));
    content.notes.push_back(ProjectNote::make(QStringLiteral("Secret"), QStringLiteral("the body")));
    vault.projects.push_back(content);
    return vault;
}

// The envelope's JSON with one member changed.
QByteArray withMember(const QByteArray &file, const char *key, const nlohmann::json &value)
{
    // An ordered document keeps the members in their places, so the result differs from the file
    // only in the value given. The value also carries its JSON type: 2 stays a number, while "1"
    // becomes text.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(file.toStdString());
    json[key] = value;
    return QByteArray::fromStdString(json.dump());
}

// AES-256-GCM opened by this test itself with the given authenticated data.
std::optional<QByteArray> openIndependently(const QByteArray &box, const QByteArray &key, const QByteArray &aad)
{
    // A box is a 12-byte nonce, then the ciphertext, then a 16-byte tag. Going straight to OpenSSL
    // checks that layout without using the code under test to read it back.
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    const auto *bytes = reinterpret_cast<const unsigned char *>(box.constData());
    // The 28 bytes are nonce and tag together, so the caller must pass a box of at least that
    // size. A box of exactly 28 holds an empty plaintext.
    QByteArray plaintext(box.size() - 28, Qt::Uninitialized);
    int length = 0;
    QByteArray tag = box.right(16);
    // The order is fixed by GCM: key and nonce first, then the authenticated data with no output
    // buffer, then the ciphertext, and the tag before the final call that checks it. A failing
    // step skips the rest but still reaches the free below.
    bool ok = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()), bytes) == 1
              && EVP_DecryptUpdate(context, nullptr, &length, reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size())) == 1
              && EVP_DecryptUpdate(context, reinterpret_cast<unsigned char *>(plaintext.data()), &length, bytes + 12, int(plaintext.size())) == 1
              && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1
              && EVP_DecryptFinal_ex(context, reinterpret_cast<unsigned char *>(plaintext.data()) + length, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    // Decryption has already filled the buffer by the time the tag is checked, so those bytes
    // count as plaintext only once the final call succeeds.
    if (!ok) return std::nullopt;
    return plaintext;
}

TEST(SealedEnvelope, SealingTwiceGivesDifferentBoxesThatOpenToTheSameVault)
{
    const QByteArray key = makeContentKey();
    const QUuid id = QUuid::createUuid();
    const ProjectContentVault vault = vaultWithOneNote();
    // Both calls get the same vault, key and id, so a difference between the boxes can come only
    // from the sealing itself.
    const QByteArray first = SealedEnvelope::sealVault(vault, key, id);
    const QByteArray second = SealedEnvelope::sealVault(vault, key, id);
    const SealedEnvelope a = SealedEnvelope::read(first);
    const SealedEnvelope b = SealedEnvelope::read(second);
    EXPECT_NE(a.sealed, b.sealed);
    EXPECT_NE(a.sealed.left(12), b.sealed.left(12)) << "a fresh nonce each time";
    EXPECT_EQ(a.openVault(key), vault);
    EXPECT_EQ(b.openVault(key), vault);
    EXPECT_EQ(a.id, id);
    EXPECT_EQ(a.version, 1);
    const QByteArray plaintext = encodeContentJson(vault);
    // GCM ciphertext is as long as its plaintext, so the box grows by the nonce and the tag and
    // nothing else.
    EXPECT_EQ(a.sealed.size(), 12 + plaintext.size() + 16);
    EXPECT_FALSE(first.contains("Secret")) << "nothing of the plaintext shows";

    // The file: compact JSON with exactly the three keys.
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(first.toStdString());
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json.at("version"), 1);
    EXPECT_EQ(json.at("id"), contentIdText(id).toStdString());
    EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(json.at("sealed").get<std::string>())), a.sealed);
    // Neither the id text nor Base64 contains a blank, so one could only come from indented or
    // spaced JSON.
    EXPECT_FALSE(first.contains(' '));
}

TEST(SealedEnvelope, LargeTextsSealedInPiecesOpenToExactlyTheirBytes)
{
    // Sizes around the pieces the text is encrypted and encoded in, and every remainder of three.
    const QByteArray key = makeContentKey();
    const QUuid id = QUuid::createUuid();
    const QByteArray aad = SealedEnvelope::authenticatedData(contentVaultLabel, 1, id);
    // The piece size is 1 << 18, or 262144 bytes, which leaves remainder 1 when divided by three.
    // The sizes one below and one above it leave 0 and 2, so a piece border meets every position
    // in a Base64 group of three bytes.
    for (const qsizetype size : {0, 1, 2, 3, 4, (1 << 18) - 1, 1 << 18, (1 << 18) + 1, (1 << 19) + 2, 3 * (1 << 18) + 5}) {
        SCOPED_TRACE(size);
        QByteArray plaintext(size, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes, which would make all pieces alike. With i / 251
        // added, bytes 262144 apart differ by 20 or 21 modulo 256, so a piece repeated or put in
        // the wrong place changes the text.
        for (qsizetype i = 0; i < size; ++i) plaintext[i] = char(i * 7 + i / 251);
        const SealedEnvelope envelope = SealedEnvelope::read(SealedEnvelope::seal(plaintext, key, id, contentVaultLabel));
        EXPECT_EQ(envelope.sealed.size(), 12 + size + 16);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both large arrays; the trace
        // above names the size instead.
        EXPECT_TRUE(openIndependently(envelope.sealed, key, aad) == plaintext);
    }

    // A vault whose JSON spans several pieces, with notes of every length modulo three between them.
    ProjectContentVault vault = vaultWithOneNote();
    // The bodies run from 20000 to 20039 characters, 800780 in all, which is already more than the
    // 786432 the assertion below asks for.
    for (int n = 0; n < 40; ++n)
        vault.projects.front().notes.push_back(ProjectNote::make(QStringLiteral("Note %1").arg(n), QString(20'000 + n, QChar(u'a' + n % 26))));
    // These characters make the encoded length differ from the character count: the first two take
    // several bytes in UTF-8, and JSON must escape the quote and the newline.
    vault.projects.front().notes.back().body += QStringLiteral("\u00e9\u6f22\"/\n");
    const QByteArray plaintext = encodeContentJson(vault);
    // If the vault were made smaller, the checks below could pass without crossing several piece
    // borders, so the test stops here instead.
    ASSERT_GT(plaintext.size(), 3 * (1 << 18));
    const SealedEnvelope envelope = SealedEnvelope::read(SealedEnvelope::sealVault(vault, key, id));
    EXPECT_TRUE(openIndependently(envelope.sealed, key, aad) == plaintext) << "the same text as encoded whole";
    EXPECT_EQ(envelope.openVault(key), vault);
}

TEST(SealedEnvelope, TheAuthenticatedDataIsTheLabelTheVersionAndTheIdText)
{
    const QByteArray key = makeContentKey();
    const QUuid id = QUuid::fromString(QStringLiteral("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
    // The id is given in lower case but appears here in upper case. These exact bytes go into the
    // tag, so another spelling of the same id would not open a box.
    const QByteArray expected = "Orvane.ProjectContent/1/0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    EXPECT_EQ(SealedEnvelope::authenticatedData(contentVaultLabel, 1, id), expected);
    // The slashes and the version take 3 bytes and the id text 36, which leaves 20 for this label;
    // the vault label has 21.
    EXPECT_EQ(SealedEnvelope::authenticatedData(workspaceSyncLabel, 1, id).size(), 59);

    const QByteArray plaintext = "{\"version\":1,\"projects\":[]}";
    const SealedEnvelope envelope = SealedEnvelope::read(SealedEnvelope::seal(plaintext, key, id, contentVaultLabel));
    EXPECT_EQ(openIndependently(envelope.sealed, key, expected), plaintext) << "standard AES-256-GCM under exactly these bytes";
    EXPECT_EQ(openIndependently(envelope.sealed, key, expected.chopped(1)), std::nullopt);
    EXPECT_EQ(openIndependently(envelope.sealed, key, QByteArray()), std::nullopt);

    // A box of one kind of file does not open as the other.
    EXPECT_EQ(vaultErrorOf([&] { envelope.open(key, workspaceSyncLabel); }), ContentVaultError::Kind::wrongKey);
    const SealedEnvelope sync = SealedEnvelope::read(SealedEnvelope::seal(plaintext, key, id, workspaceSyncLabel));
    EXPECT_EQ(sync.open(key, workspaceSyncLabel), plaintext);
    EXPECT_EQ(vaultErrorOf([&] { sync.openVault(key); }), ContentVaultError::Kind::wrongKey);
}

TEST(SealedEnvelope, AMovedDamagedOrMalformedBoxFailsWithTheRightError)
{
    const QByteArray key = makeContentKey();
    const QByteArray file = SealedEnvelope::sealVault(vaultWithOneNote(), key, QUuid::createUuid());
    const SealedEnvelope envelope = SealedEnvelope::read(file);
    using Kind = ContentVaultError::Kind;
    // An empty error means the action must succeed. The actions capture the test's locals by
    // reference, so they may run only inside this test.
    struct Case {
        const char *what;
        std::function<void()> open;
        std::optional<Kind> error;
    };
    // Damage to the file's form is invalidData, while a box that is well formed but does not
    // authenticate is wrongKey. A changed id still reads, and fails only on opening. Boxes of 27
    // and 28 bytes, one too short for nonce and tag and one with just enough room, count as
    // wrongKey too.
    const std::vector<Case> cases = {
        {"as sealed", [&] { envelope.openVault(key); }, std::nullopt},
        {"another id", [&] { SealedEnvelope::read(withMember(file, "id", contentIdText(QUuid::createUuid()).toStdString())).openVault(key); },
         Kind::wrongKey},
        {"version 2", [&] { SealedEnvelope::read(withMember(file, "version", 2)); }, Kind::invalidData},
        {"version 0", [&] { SealedEnvelope::read(withMember(file, "version", 0)); }, Kind::invalidData},
        {"version as text", [&] { SealedEnvelope::read(withMember(file, "version", "1")); }, Kind::invalidData},
        {"a key of 31 bytes", [&] { envelope.openVault(key.left(31)); }, Kind::wrongKey},
        {"a key of 33 bytes", [&] { envelope.openVault(key + 'x'); }, Kind::wrongKey},
        {"another key", [&] { envelope.openVault(makeContentKey()); }, Kind::wrongKey},
        {"a box of 27 bytes", [&] { SealedEnvelope::read(withMember(file, "sealed", QByteArray(27, 'b').toBase64().toStdString())).openVault(key); },
         Kind::wrongKey},
        {"a box of 28 bytes", [&] { SealedEnvelope::read(withMember(file, "sealed", QByteArray(28, 'b').toBase64().toStdString())).openVault(key); },
         Kind::wrongKey},
        {"one flipped bit", [&] {
             SealedEnvelope changed = envelope;
             // Index 20 lies past the 12-byte nonce, so this flips the lowest bit of the
             // ciphertext's ninth byte. The change is made on a copy because other rows use the
             // envelope.
             changed.sealed[20] = char(changed.sealed[20] ^ 1);
             changed.openVault(key);
         }, Kind::wrongKey},
        {"a \"*\" in the box", [&] {
             std::string text = envelope.sealed.toBase64().toStdString();
             // The length stays right and only the alphabet is broken. Qt's default Base64
             // decoding skips such characters, so reading has to refuse them explicitly.
             text[8] = '*';
             SealedEnvelope::read(withMember(file, "sealed", text));
         }, Kind::invalidData},
        {"the box without its padding", [&] {
             // 29 bytes are nine groups of three and two left over, giving 40 characters that end
             // in one "=". Without it 39 remain, and reading must refuse them although the bytes
             // could still be worked out.
             std::string text = QByteArray(29, 'b').toBase64().toStdString();
             while (text.back() == '=') text.pop_back();
             SealedEnvelope::read(withMember(file, "sealed", text));
         }, Kind::invalidData},
        {"no sealed member", [&] {
             nlohmann::json json = nlohmann::json::parse(file.toStdString());
             json.erase("sealed");
             SealedEnvelope::read(QByteArray::fromStdString(json.dump()));
         }, Kind::invalidData},
        {"not JSON", [&] { SealedEnvelope::read("sealed"); }, Kind::invalidData},
        {"a sealed plaintext that is no vault", [&] {
             // Key, id and label all match, so the box authenticates and the error comes from the
             // text inside, which has no projects.
             SealedEnvelope::read(SealedEnvelope::seal("{\"version\":1}", key, envelope.id, contentVaultLabel)).openVault(key);
         }, Kind::invalidData},
        {"a sealed vault that is not valid", [&] {
             ProjectContentVault invalid = vaultWithOneNote();
             // This is the version inside the plaintext; the envelope's own stays 1. Sealing
             // accepts the vault, and opening is what refuses it.
             invalid.version = 2;
             SealedEnvelope::read(SealedEnvelope::sealVault(invalid, key, envelope.id)).openVault(key);
         }, Kind::invalidData},
    };
    for (const Case &c : cases) EXPECT_EQ(vaultErrorOf(c.open), c.error) << c.what;
}

TEST(SealedEnvelope, TheRecoveryKeyOpensAsTypedInAnyCaseGroupingOrLinesAndNothingElseDoes)
{
    const QByteArray key = makeContentKey();
    const QByteArray file = SealedEnvelope::sealVault(vaultWithOneNote(), key, QUuid::createUuid());
    const SealedEnvelope envelope = SealedEnvelope::read(file);
    const QString text = recoveryKeyText(key);
    // Each of the 32 key bytes becomes two hex digits. The slices below count on 64, so a
    // different length ends the test.
    ASSERT_EQ(text.size(), 64);
    EXPECT_EQ(text, QString::fromLatin1(key.toHex()));
    EXPECT_EQ(text, text.toLower());

    QStringList groups;
    for (int i = 0; i < 64; i += 8) groups << text.mid(i, 8).toUpper();
    struct Case {
        const char *what;
        QString typed;
        bool opens;
    };
    // Dashes, blanks, tabs and line ends are ignored, while the digits left must number exactly
    // 64. The rows with a wrong character replace a digit, so their length stays right. U+0661 is
    // a digit to Unicode but not a hex digit.
    const std::vector<Case> cases = {
        {"as shown", text, true},
        {"upper case", text.toUpper(), true},
        {"eight groups joined by -", groups.join(QLatin1Char('-')), true},
        {"across lines with blanks and tabs", QStringLiteral("  ") + text.left(30) + QStringLiteral("\n\t") + text.mid(30, 20) + QStringLiteral("\r\n ") +
                                                 text.mid(50) + QStringLiteral("\n"),
         true},
        {"63 digits", text.chopped(1), false},
        {"65 digits", text + QLatin1Char('0'), false},
        {"a g among them", text.left(10) + QLatin1Char('g') + text.mid(11), false},
        {"a non-Latin digit", text.left(10) + QChar(0x0661) + text.mid(11), false},
        {"empty", QString(), false},
        {"another key", recoveryKeyText(makeContentKey()), false},
    };
    for (const Case &c : cases) {
        // Parsing and opening run in one action, so mistyped text and a well-formed key that is
        // not the right one must end in the same error.
        const auto error = vaultErrorOf([&] { envelope.openVault(keyFromRecoveryKey(c.typed)); });
        EXPECT_EQ(error, c.opens ? std::nullopt : std::optional(ContentVaultError::Kind::wrongKey)) << c.what;
    }
    EXPECT_EQ(keyFromRecoveryKey(groups.join(QLatin1Char('-'))), key);
    EXPECT_EQ(makeContentKey().size(), 32);
    EXPECT_NE(makeContentKey(), makeContentKey());
}

TEST(ContentKeyStore, TheKeychainStoreKeepsOneItemPerIdAndCarriesTheSecretStoresStatus)
{
    const platform::SecretStore secrets = platform::SecretStore::inMemory();
    const ContentKeyStore keys = ContentKeyStore::keychain(secrets);
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(keys.read(id), std::nullopt) << "no item is no key, not a failure";
    keys.write(id, QByteArray(32, 'a'));
    keys.write(id, QByteArray(32, 'b'));
    EXPECT_EQ(keys.read(id), QByteArray(32, 'b')) << "the second write replaces the first";
    // Reading past the key store pins the service name and account. Changing either would leave
    // keys that were stored earlier unfound.
    const platform::SecretRead item = secrets.read(QStringLiteral("com.zembra.Orvane.ProjectContent.v1"), contentIdText(id));
    EXPECT_EQ(item.status, 0);
    EXPECT_EQ(item.data, QByteArray(32, 'b')) << "the service, and the id text as the account";

    // Whatever status the secret store gives is the keychain error's.
    struct Case {
        platform::SecretRead read;
        int write;
        std::optional<qint32> readStatus; // the error, none when the read succeeds
    };
    // Status 1 means there is no item, so reading gives no key and no error. Status 0 with missing
    // or empty data is still an error, carrying status 0. Other statuses pass through unchanged,
    // as 4 does in the second row.
    for (const Case &c : std::vector<Case>{{{7, std::nullopt}, 7, 7}, {{4, std::nullopt}, 5, 4}, {{0, std::nullopt}, 7, 0},
                                           {{0, QByteArray()}, 7, 0}, {{1, std::nullopt}, 3, std::nullopt}}) {
        const ContentKeyStore failing = ContentKeyStore::keychain(platform::SecretStore({
            [c](const QString &, const QString &) { return c.read; },
            [c](const QString &, const QString &, const QByteArray &, const QString &) { return c.write; },
            [](const QString &, const QString &) { return 0; },
        }));
        try {
            const auto read = failing.read(id);
            // Getting here means the read did not throw, which is right only for the row without a
            // read error.
            EXPECT_FALSE(c.readStatus) << "read " << c.read.status;
            EXPECT_EQ(read, std::nullopt);
        } catch (const ContentVaultError &error) {
            EXPECT_EQ(error.kind(), ContentVaultError::Kind::keychain);
            EXPECT_EQ(std::optional(error.status()), c.readStatus);
        }
        try {
            failing.write(id, QByteArray(32, 'c'));
            // Every row has a write status other than 0, so a write that returns normally is a
            // failure.
            ADD_FAILURE() << "write " << c.write;
        } catch (const ContentVaultError &error) {
            EXPECT_EQ(error.status(), c.write);
            // Without a keyring service the sentence says so, without a number.
            EXPECT_EQ(error.userText(), c.write == platform::SecretStatus::noService
                                            ? platform::SecretStatus::noServiceText()
                                            : QStringLiteral("Cannot access the encryption key in Keychain (%1).").arg(c.write));
        }
    }
}

TEST(ContentKeyStore, TheStoreInMemoryIsSharedByItsCopiesAndNoOtherStore)
{
    const ContentKeyStore keys = ContentKeyStore::inMemory();
    const ContentKeyStore copy = keys;
    const QUuid id = QUuid::createUuid();
    copy.write(id, QByteArray(32, 'k'));
    EXPECT_EQ(keys.read(id), QByteArray(32, 'k'));
    // A separately made store starts empty, so tests do not see each other's keys.
    EXPECT_EQ(ContentKeyStore::inMemory().read(id), std::nullopt);
    keys.write(id, QByteArray(32, 'l'));
    EXPECT_EQ(copy.read(id), QByteArray(32, 'l'));
    const platform::SecretStore secrets = platform::SecretStore::inMemory();
    // Removing an absent item gives 1, the same status a read gives for one, and a removal that
    // finds its item gives 0.
    EXPECT_EQ(secrets.remove(QStringLiteral("s"), QStringLiteral("a")), 1);
    EXPECT_EQ(secrets.write(QStringLiteral("s"), QStringLiteral("a"), "x", QStringLiteral("label")), 0);
    EXPECT_EQ(secrets.remove(QStringLiteral("s"), QStringLiteral("a")), 0);
    EXPECT_EQ(secrets.read(QStringLiteral("s"), QStringLiteral("a")).status, 1);
}

} // namespace
