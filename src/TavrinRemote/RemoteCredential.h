#pragma once
// The device's P-256 signing key of one project, kept as a small JSON record in one secret item; the id
// the service adopted for it; the request signature and the key-possession proof made with it.
#include "TavrinDevice/KeychainItem.h"
#include "TavrinRemote/RemoteBodies.h"
#include "TavrinRemote/RemoteError.h"

#include <QtCore/QByteArray>
#include <chrono>
#include <QtCore/QMap>
#include <QtCore/QString>

#include <memory>
#include <mutex>
#include <optional>

namespace tavrin {

enum class RemoteKeyStorage { secureEnclave, dataProtectionKeychain, loginKeychain };
QString toString(RemoteKeyStorage storage);
std::optional<RemoteKeyStorage> remoteKeyStorage(const QString &text);

// Where the record is kept.
class RemoteKeyStore {
public:
    virtual ~RemoteKeyStore() = default;
    virtual std::optional<QByteArray> read() const = 0;
    // Nothing deletes the item.
    virtual void store(const std::optional<QByteArray> &data) const = 0;
    virtual std::optional<std::pair<QByteArray, KeychainItem::Location>> readLocated() const = 0;
    virtual KeychainItem::Location save(const QByteArray &data) const = 0;
};

class KeychainKeyStore : public RemoteKeyStore {
public:
    static constexpr const char *label = "Remote access device key";
    KeychainKeyStore(const QString &service, const QString &account);
    explicit KeychainKeyStore(KeychainItem item) : m_item(std::move(item)) {}
    std::optional<QByteArray> read() const override { return m_item.read(); }
    void store(const std::optional<QByteArray> &data) const override { m_item.store(data); }
    std::optional<std::pair<QByteArray, KeychainItem::Location>> readLocated() const override { return m_item.readWithLocation(); }
    KeychainItem::Location save(const QByteArray &data) const override { return m_item.save(data); }
    const KeychainItem &item() const { return m_item; }

private:
    KeychainItem m_item;
};

// A hardware key store. Linux has none: `UnavailableSecureEnclave` says so and refuses every call.
class RemoteSecureEnclave {
public:
    virtual ~RemoteSecureEnclave() = default;
    virtual bool isAvailable() const = 0;
    virtual QByteArray makeKey() const = 0;
    // The X9.63 public key (65 bytes).
    virtual QByteArray publicKey(const QByteArray &key) const = 0;
    // The raw r‖s signature over SHA-256 of `data`.
    virtual QByteArray signature(const QByteArray &data, const QByteArray &key) const = 0;
};

class UnavailableSecureEnclave : public RemoteSecureEnclave {
public:
    bool isAvailable() const override { return false; }
    QByteArray makeKey() const override;
    QByteArray publicKey(const QByteArray &key) const override;
    QByteArray signature(const QByteArray &data, const QByteArray &key) const override;
};

class RemoteCredential {
public:
    static constexpr const char *accountPrefix = "remote-credential.";

    static std::shared_ptr<RemoteCredential> loadOrCreate(const QString &projectID, std::shared_ptr<const RemoteKeyStore> store,
                                                          std::shared_ptr<const RemoteSecureEnclave> enclave);
    // Over the system's secret store, the service name and "remote-credential.<project>".
    static std::shared_ptr<RemoteCredential> loadOrCreate(const QString &projectID, const QString &service);
    static bool discardUnusableKey(const QString &projectID, const std::shared_ptr<const RemoteKeyStore> &store,
                                   const std::shared_ptr<const RemoteSecureEnclave> &enclave);
    static bool discardUnusableKey(const QString &projectID, const QString &service);

    void adopt(const QString &credentialID);
    void retire();
    // 64 bytes: r then s.
    QByteArray signature(const QByteArray &data) const;

    // The four signature headers of a request. `path` is the encoded path with its query.
    QMap<QByteArray, QByteArray> sign(const QByteArray &method, const QByteArray &path, const QByteArray &body, RemoteInstant at,
                                      const std::optional<QByteArray> &nonce = std::nullopt) const;
    RemoteSponsorshipRequest possessionProof(const QString &deviceID, const QString &appID, const QString &label, RemoteInstant timestamp) const;

    const QString &projectID() const { return m_projectID; }
    RemoteKeyProtection protection() const { return m_protection; }
    const QString &publicKey() const { return m_publicKey; }
    std::optional<QString> credentialID() const;
    RemoteKeyStorage storage() const;
    QString keyDigest() const;
    QString keyFingerprint() const;

    // Milliseconds since 1970, halves away from zero.
    static qint64 millisecondTimestamp(RemoteInstant moment);

    ~RemoteCredential();

private:
    struct Loaded;
    RemoteCredential(QString projectID, RemoteKeyProtection protection, QString publicKey, QByteArray key, std::shared_ptr<const RemoteKeyStore> store,
                     std::shared_ptr<const RemoteSecureEnclave> enclave, std::optional<QString> adopted, KeychainItem::Location location);
    static Loaded loadRecord(const QByteArray &record, const RemoteSecureEnclave &enclave);
    static QString publicKeyText(RemoteKeyProtection protection, const QByteArray &key, const RemoteSecureEnclave &enclave);
    void persist(const std::optional<QString> &credentialID);
    void checkNotRetired() const;
    void noteLoginKeychain() const;

    QString m_projectID;
    RemoteKeyProtection m_protection;
    QString m_publicKey;
    QByteArray m_key;
    std::shared_ptr<const RemoteKeyStore> m_store;
    std::shared_ptr<const RemoteSecureEnclave> m_enclave;
    mutable std::mutex m_adoptedLock;
    std::optional<QString> m_adopted;
    mutable std::mutex m_locationLock;
    KeychainItem::Location m_location;
    mutable std::mutex m_retiredLock;
    bool m_retired = false;
};

// P-256 by OpenSSL: scalars in, public keys and raw signatures out.
namespace RemoteP256 {
// A fresh 32-byte scalar.
QByteArray generateScalar();
// The X9.63 public key of a scalar; throws for a scalar that is not 32 bytes or not in 1…n-1.
QByteArray publicKey(const QByteArray &scalar);
QByteArray sign(const QByteArray &scalar, const QByteArray &data);
bool verify(const QByteArray &publicKey, const QByteArray &data, const QByteArray &rawSignature);
// `count` bytes from RAND_bytes; throws when it fails.
QByteArray randomBytes(int count);
} // namespace RemoteP256

} // namespace tavrin
