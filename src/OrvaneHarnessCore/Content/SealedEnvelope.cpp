#include "OrvaneHarnessCore/Content/SealedEnvelope.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/ContentVaultJson.h"
#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <string>

namespace orvane {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char *unsignedBytes(const char *data) { return reinterpret_cast<const unsigned char *>(data); }
unsigned char *unsignedBytes(char *data) { return reinterpret_cast<unsigned char *>(data); }

[[noreturn]] void failSealing() { throw platform::UserError(QStringLiteral("The content could not be encrypted.")); }

// EVP takes lengths as int: longer texts go through in pieces.
constexpr qsizetype cipherPiece = qsizetype(1) << 30;

// Wipes a buffer this code alone holds when it goes out of scope.
struct WipeOnExit {
    char *data;
    size_t size;
    ~WipeOnExit()
    {
        if (data && size) OPENSSL_cleanse(data, size);
    }
};

} // namespace

SealedEnvelope SealedEnvelope::read(const QByteArray &bytes)
{
    const nlohmann::json json = nlohmann::json::parse(bytes.cbegin(), bytes.cend(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) throw ContentVaultError::invalidData();
    const auto member = [&json](const char *name) -> const nlohmann::json & {
        const auto found = json.find(name);
        if (found == json.end()) throw ContentVaultError::invalidData();
        return *found;
    };
    const nlohmann::json &version = member("version");
    const nlohmann::json &id = member("id");
    const nlohmann::json &sealed = member("sealed");
    if (!version.is_number_integer() || !id.is_string() || !sealed.is_string()) throw ContentVaultError::invalidData();
    SealedEnvelope envelope;
    envelope.version = version.is_number_unsigned() && version.get<std::uint64_t>() > std::uint64_t(LLONG_MAX) ? -1 : version.get<qint64>();
    const std::string &idText = id.get_ref<const std::string &>();
    const std::optional<QUuid> parsedID = contentIdFromText(QString::fromLatin1(idText.data(), qsizetype(idText.size())));
    std::optional<QByteArray> box = strictBase64(sealed.get_ref<const std::string &>());
    if (!parsedID || idText.size() != 36 || !box) throw ContentVaultError::invalidData();
    if (envelope.version != currentVersion) throw ContentVaultError::invalidData();
    envelope.id = *parsedID;
    envelope.sealed = std::move(*box);
    return envelope;
}

QByteArray SealedEnvelope::encode() const
{
    const QByteArray box = sealed.toBase64();
    QByteArray json;
    json.reserve(box.size() + 96);
    json += "{\"version\":";
    json += QByteArray::number(version);
    json += ",\"id\":\"";
    json += contentIdText(id).toLatin1();
    json += "\",\"sealed\":\"";
    json += box;
    json += "\"}";
    return json;
}

QByteArray SealedEnvelope::authenticatedData(const char *label, qint64 version, const QUuid &id)
{
    return QByteArray(label) + '/' + QByteArray::number(version) + '/' + contentIdText(id).toLatin1();
}

QByteArray SealedEnvelope::seal(const QByteArray &plaintext, const QByteArray &key, const QUuid &id, const char *label)
{
    if (key.size() != keyBytes) failSealing();
    const QByteArray aad = authenticatedData(label, currentVersion, id);
    QByteArray box(nonceBytes + plaintext.size() + tagBytes, Qt::Uninitialized);
    unsigned char *nonce = unsignedBytes(box.data());
    unsigned char *ciphertext = nonce + nonceBytes;
    if (RAND_bytes(nonce, int(nonceBytes)) != 1) failSealing();

    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, unsignedBytes(key.constData()), nonce) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &length, unsignedBytes(aad.constData()), int(aad.size())) != 1)
        failSealing();
    qsizetype written = 0;
    for (qsizetype offset = 0; offset < plaintext.size(); offset += cipherPiece) {
        const int piece = int(std::min(cipherPiece, plaintext.size() - offset));
        if (EVP_EncryptUpdate(context.get(), ciphertext + written, &length, unsignedBytes(plaintext.constData() + offset), piece) != 1)
            failSealing();
        written += length;
    }
    if (EVP_EncryptFinal_ex(context.get(), ciphertext + written, &length) != 1) failSealing();
    written += length;
    if (written != plaintext.size()
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(tagBytes), ciphertext + written) != 1)
        failSealing();
    return SealedEnvelope{currentVersion, id, box}.encode();
}

QByteArray SealedEnvelope::open(const QByteArray &key, const char *label) const
{
    if (key.size() != keyBytes || sealed.size() < nonceBytes + tagBytes) throw ContentVaultError::wrongKey();
    const QByteArray aad = authenticatedData(label, version, id);
    const unsigned char *nonce = unsignedBytes(sealed.constData());
    const unsigned char *ciphertext = nonce + nonceBytes;
    const qsizetype ciphertextBytes = sealed.size() - nonceBytes - tagBytes;
    QByteArray tag = sealed.right(tagBytes);
    QByteArray plaintext(ciphertextBytes, Qt::Uninitialized);

    const CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonceBytes), nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, unsignedBytes(key.constData()), nonce) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &length, unsignedBytes(aad.constData()), int(aad.size())) != 1)
        throw ContentVaultError::wrongKey();
    qsizetype written = 0;
    bool failed = false;
    for (qsizetype offset = 0; offset < ciphertextBytes && !failed; offset += cipherPiece) {
        const int piece = int(std::min(cipherPiece, ciphertextBytes - offset));
        failed = EVP_DecryptUpdate(context.get(), unsignedBytes(plaintext.data()) + written, &length, ciphertext + offset, piece) != 1;
        written += length;
    }
    failed = failed || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(tagBytes), tag.data()) != 1
             || EVP_DecryptFinal_ex(context.get(), unsignedBytes(plaintext.data()) + written, &length) != 1;
    if (failed) {
        // What came out of a box that does not authenticate is never handed on.
        OPENSSL_cleanse(plaintext.data(), size_t(plaintext.size()));
        throw ContentVaultError::wrongKey();
    }
    return plaintext;
}

QByteArray SealedEnvelope::sealVault(const ProjectContentVault &vault, const QByteArray &key, const QUuid &id)
{
    std::string json;
    appendContentJson(json, vault);
    const WipeOnExit wipe{json.data(), json.size()};
    return seal(QByteArray::fromRawData(json.data(), qsizetype(json.size())), key, id, contentVaultLabel);
}

ProjectContentVault SealedEnvelope::openVault(const QByteArray &key) const
{
    QByteArray plaintext = open(key, contentVaultLabel);
    const WipeOnExit wipe{plaintext.data(), size_t(plaintext.size())};
    ProjectContentVault vault = decodeContentJson<ProjectContentVault>(plaintext);
    vault.validate();
    return vault;
}

QByteArray makeContentKey()
{
    QByteArray key(SealedEnvelope::keyBytes, Qt::Uninitialized);
    if (RAND_priv_bytes(unsignedBytes(key.data()), int(key.size())) != 1)
        throw platform::UserError(QStringLiteral("A new encryption key could not be made."));
    return key;
}

QString recoveryKeyText(const QByteArray &key) { return hexEncodedString(key); }

QByteArray keyFromRecoveryKey(const QString &text)
{
    std::string digits;
    digits.reserve(64);
    const WipeOnExit wipe{digits.data(), size_t(digits.capacity())};
    for (const QChar c : text) {
        if (c.isSpace() || c == QLatin1Char('-')) continue;
        if (digits.size() == 64) throw ContentVaultError::wrongKey();
        digits.push_back(c.unicode() < 0x80 ? char(c.unicode()) : '?');
    }
    if (digits.size() != 64) throw ContentVaultError::wrongKey();
    QByteArray key(SealedEnvelope::keyBytes, Qt::Uninitialized);
    const auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (int i = 0; i < SealedEnvelope::keyBytes; ++i) {
        const int high = value(digits[size_t(2 * i)]);
        const int low = value(digits[size_t(2 * i + 1)]);
        if (high < 0 || low < 0) {
            OPENSSL_cleanse(key.data(), size_t(key.size()));
            throw ContentVaultError::wrongKey();
        }
        key[i] = char(high << 4 | low);
    }
    return key;
}

} // namespace orvane
