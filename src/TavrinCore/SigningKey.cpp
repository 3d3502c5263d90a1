/*
 * Keeps an Ed25519 key pair in OpenSSL's form and signs messages with it. Both constructors obtain
 * the private key first and then call readPublicKey(), which stores the public key as base64url
 * text. The bytes from seed() can be given to the second constructor to get the same pair again.
 * Failures are thrown as exceptions.
 */
#include "TavrinCore/SigningKey.h"

#include "TavrinCore/Base64URL.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tavrin {

// Owns the OpenSSL key. EVP_PKEY_free() accepts null, so a constructor that throws before a key
// exists still cleans up properly.
struct SigningKey::Key {
    EVP_PKEY *pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

SigningKey::SigningKey() : m_key(std::make_unique<Key>())
{
    m_key->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!m_key->pkey) throw std::runtime_error("no Ed25519 key could be made");
    readPublicKey();
}

SigningKey::SigningKey(const QByteArray &seed) : m_key(std::make_unique<Key>())
{
    // A seed of any other length leaves `pkey` null and ends in the same exception as a refusal by
    // OpenSSL.
    if (seed.size() == 32)
        m_key->pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(seed.constData()), 32);
    if (!m_key->pkey) throw std::invalid_argument("not an Ed25519 seed");
    readPublicKey();
}

// Defined here because deleting a Key needs its full definition.
SigningKey::~SigningKey() = default;

void SigningKey::readPublicKey()
{
    QByteArray raw(32, Qt::Uninitialized);
    std::size_t length = 32;
    // `length` goes in as the buffer's size and comes back as the number of bytes written.
    if (EVP_PKEY_get_raw_public_key(m_key->pkey, reinterpret_cast<unsigned char *>(raw.data()), &length) != 1 || length != 32)
        throw std::runtime_error("the Ed25519 public key could not be read");
    m_publicKey = base64URLEncoded(raw);
}

QByteArray SigningKey::seed() const
{
    QByteArray seed(32, Qt::Uninitialized);
    std::size_t length = 32;
    if (EVP_PKEY_get_raw_private_key(m_key->pkey, reinterpret_cast<unsigned char *>(seed.data()), &length) != 1 || length != 32)
        throw std::runtime_error("the Ed25519 seed could not be read");
    return seed;
}

QByteArray SigningKey::sign(const QByteArray &message) const
{
    QByteArray signature(64, Qt::Uninitialized);
    std::size_t length = 64;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call.
    const bool signed_ = context && EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->pkey) == 1 &&
                         EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                                        reinterpret_cast<const unsigned char *>(message.constData()), std::size_t(message.size())) == 1;
    // Freed before the check so that the throw does not leak it; null is accepted.
    EVP_MD_CTX_free(context);
    if (!signed_ || length != 64) throw std::runtime_error("the message could not be signed");
    return signature;
}

} // namespace tavrin
