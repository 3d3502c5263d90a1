#pragma once
// A key only this copy of the application holds: an Ed25519 key kept in a file of the user's alone
// beside the device identifier, so that a service on this computer can tell the copy that owns a device
// identifier from any other process that names it.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

namespace tavrin {

class DeviceKey {
public:
    // The key kept at `path`, made at random and kept there (mode 0600, its folder made when missing)
    // when there is none or an unreadable one. Two processes making it at once keep the same one. A file
    // that cannot be written gives a key for this launch only.
    static std::shared_ptr<const DeviceKey> kept(const QString &path);
    // A key of this launch only.
    static std::shared_ptr<const DeviceKey> fresh();
    ~DeviceKey();
    DeviceKey(const DeviceKey &) = delete;
    DeviceKey &operator=(const DeviceKey &) = delete;

    // base64url of the raw 32-byte public key.
    const QString &publicKey() const { return m_publicKey; }
    // The 64-byte signature of `message`.
    QByteArray sign(const QByteArray &message) const;

private:
    struct Key;
    explicit DeviceKey(std::unique_ptr<Key> key);
    std::unique_ptr<Key> m_key;
    QString m_publicKey;
};

} // namespace tavrin
