#include "TavrinDevice/DeviceKey.h"

#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>
#include <openssl/evp.h>

#include <optional>
#include <stdexcept>

namespace tavrin {

namespace {

const TavrinLogger &keyLog()
{
    static const TavrinLogger logger(QStringLiteral("device"));
    return logger;
}

// The private key's 32 raw bytes as kept in the file: one line of base64url.
std::optional<QByteArray> storedSeed(const QString &path)
{
    try {
        const std::optional<QByteArray> seed = dataFromBase64URL(QString::fromLatin1(platform::readRegularFile(path, 256).trimmed()));
        if (seed && seed->size() == 32) return seed;
    } catch (const platform::FileError &) {
        // None yet, or not readable: made anew.
    }
    return std::nullopt;
}

} // namespace

struct DeviceKey::Key {
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

DeviceKey::DeviceKey(std::unique_ptr<Key> key) : m_key(std::move(key))
{
    QByteArray raw(32, Qt::Uninitialized);
    std::size_t length = 32;
    if (EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1 || length != 32)
        throw std::runtime_error("the device key's public half could not be read");
    m_publicKey = base64URLEncoded(raw);
}

DeviceKey::~DeviceKey() = default;

std::shared_ptr<const DeviceKey> DeviceKey::fresh()
{
    auto key = std::make_unique<Key>();
    key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key->pkey) throw std::runtime_error("no Ed25519 key could be made");
    return std::shared_ptr<const DeviceKey>(new DeviceKey(std::move(key)));
}

std::shared_ptr<const DeviceKey> DeviceKey::kept(const QString &path)
{
    const auto fromSeed = [](const QByteArray &seed) {
        auto key = std::make_unique<Key>();
        key->pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), 32);
        if (!key->pkey) throw std::runtime_error("the device key could not be read");
        return std::shared_ptr<const DeviceKey>(new DeviceKey(std::move(key)));
    };
    if (const std::optional<QByteArray> seed = storedSeed(path)) return fromSeed(*seed);
    const std::shared_ptr<const DeviceKey> made = fresh();
    QByteArray seed(32, Qt::Uninitialized);
    std::size_t length = 32;
    if (EVP_PKEY_get_raw_private_key(made->m_key->pkey, reinterpret_cast<unsigned char *>(seed.data()), &length) != 1 || length != 32)
        throw std::runtime_error("the device key could not be written out");
    const QByteArray line = base64URLEncoded(seed).toLatin1() + '\n';
    const QString pending = path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        platform::createDirectories(QFileInfo(path).absolutePath());
        // Written whole beside it, then put in place only where no other process put one first.
        platform::atomicReplace(pending, line, 0600);
        if (!platform::moveNoReplace(pending, path)) {
            QFile::remove(pending);
            if (const std::optional<QByteArray> theirs = storedSeed(path)) return fromSeed(*theirs);
            // What is there is no key: ours takes its place.
            platform::atomicReplace(path, line, 0600);
        }
    } catch (const platform::FileError &failure) {
        QFile::remove(pending);
        keyLog().error(QStringLiteral("Could not keep the device key; this launch's key will not be reused"), failure);
    }
    return made;
}

QByteArray DeviceKey::sign(const QByteArray &message) const
{
    QByteArray signature(64, Qt::Uninitialized);
    std::size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const bool signed_ = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) == 1 &&
                         EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                                        reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
    EVP_MD_CTX_free(context);
    if (!signed_ || length != 64) throw std::runtime_error("the device key could not sign");
    return signature;
}

} // namespace tavrin
