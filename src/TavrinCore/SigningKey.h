#pragma once
// An Ed25519 key held in memory: its raw public half as base64url, and its signatures.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace tavrin {

class SigningKey {
public:
    // A new key, made at random; throws std::runtime_error when none can be made.
    SigningKey();
    // The key of a 32-byte private seed; throws std::invalid_argument for anything else.
    explicit SigningKey(const QByteArray &seed);
    ~SigningKey();
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // base64url of the raw 32-byte public key.
    const QString &publicKey() const { return m_publicKey; }
    // The 32 bytes the key is made from, to keep it.
    QByteArray seed() const;
    // The 64-byte signature of `message`.
    QByteArray sign(const QByteArray &message) const;

private:
    struct Key;
    void readPublicKey();
    std::unique_ptr<Key> m_key;
    QString m_publicKey;
};

} // namespace tavrin
