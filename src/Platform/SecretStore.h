#pragma once
// The one seam for every secret of the product: items found by service and account, read, written with
// a label and deleted. Calls are synchronous and may be made from any thread. Every result carries the
// backend's status number, which callers show in their sentences; the numbers are QtKeychain's.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace platform {

struct SecretStatus {
    static constexpr int success = 0;
    static constexpr int entryNotFound = 1;
    // The Secret Service is there but its keyring is locked, and was not unlocked when asked.
    static constexpr int accessDenied = 4;
    // No Secret Service answers on the session bus.
    static constexpr int noBackendAvailable = 5;
    static constexpr int otherError = 7;

    // What every feature says when no keyring service answers: one sentence, no number.
    static QString noServiceText()
    {
        return QStringLiteral("Orvane keeps this in the desktop's keyring, and no keyring service (GNOME Keyring or KWallet) is running.");
    }
    // Whether the backend's error text says that no keyring service answered.
    static bool saysNoService(const QString &errorText);
};

struct SecretRead {
    int status = SecretStatus::success;
    std::optional<QByteArray> data; // with success only
};

class SecretStore {
public:
    struct Backend {
        std::function<SecretRead(const QString &service, const QString &account)> read;
        std::function<int(const QString &service, const QString &account, const QByteArray &data, const QString &label)> write;
        std::function<int(const QString &service, const QString &account)> remove;
    };

    // The system's Secret Service through QtKeychain, never its insecure fallback. Each job runs in an
    // event loop of its own on one thread kept for them, so QtKeychain's job queue always lives where its
    // jobs finish. Without a Secret Service on the session bus every call fails with noBackendAvailable;
    // while its default keyring is locked, a call asks the service to unlock it (its own prompt) and
    // fails with accessDenied, touching no item, when the keyring stays locked. A written item carries
    // the label it is given.
    static SecretStore keychain();
    // A table in memory, shared by the copies of the returned store; items vanish with the process.
    static SecretStore inMemory();

    explicit SecretStore(Backend backend) : m_backend(std::move(backend)) {}

    SecretRead read(const QString &service, const QString &account) const { return m_backend.read(service, account); }
    // Replaces any item of the service and account. The label names the item where the store shows it.
    int write(const QString &service, const QString &account, const QByteArray &data, const QString &label) const
    {
        return m_backend.write(service, account, data, label);
    }
    // entryNotFound when there was no such item.
    int remove(const QString &service, const QString &account) const { return m_backend.remove(service, account); }

private:
    Backend m_backend;
};

} // namespace platform
