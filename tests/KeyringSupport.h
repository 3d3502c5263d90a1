#pragma once
// A keyring in memory for the models that use one, without any Secret Service.
#include "Platform/SecretStore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <atomic>
#include <future>

namespace testing_support {

// A keyring in memory that can be locked (every call fails as a refused unlock prompt does), can refuse
// writes, and can hold the reads of one service made off the application's thread until released. `store()` is watched: its calls on the
// application's thread are counted.
class TestKeyring {
public:
    TestKeyring()
    {
        platform::SecretStore::Backend backend;
        backend.read = [this](const QString &service, const QString &account) {
            // Never held on the application's thread: the test itself would wait there.
            if (!heldService.isEmpty() && service == heldService && QThread::currentThread() != QCoreApplication::instance()->thread()) m_held.wait();
            if (locked) return platform::SecretRead{platform::SecretStatus::accessDenied, std::nullopt};
            return contents.read(service, account);
        };
        backend.write = [this](const QString &service, const QString &account, const QByteArray &data, const QString &label) {
            if (locked) return platform::SecretStatus::accessDenied;
            if (failWrites) return platform::SecretStatus::otherError;
            return contents.write(service, account, data, label);
        };
        backend.remove = [this](const QString &service, const QString &account) {
            if (locked) return platform::SecretStatus::accessDenied;
            if (failWrites) return platform::SecretStatus::otherError;
            return contents.remove(service, account);
        };
        m_store = platform::SecretStore::watched(platform::SecretStore(std::move(backend)));
    }
    ~TestKeyring() { release(); }

    platform::SecretStore store() const { return m_store; }
    // What the keyring holds, looked at by the test itself (not through the watched store).
    std::optional<QByteArray> holds(const QString &service, const QString &account) const { return contents.read(service, account).data; }
    // Lets the held reads go on.
    void release()
    {
        if (!m_released.exchange(true)) m_release.set_value();
    }

    // The items, unwatched.
    platform::SecretStore contents = platform::SecretStore::inMemory();
    std::atomic<bool> locked = false;
    std::atomic<bool> failWrites = false;
    // Set before the store is used.
    QString heldService;

private:
    platform::SecretStore m_store = platform::SecretStore::inMemory();
    std::promise<void> m_release;
    std::shared_future<void> m_held = m_release.get_future().share();
    std::atomic<bool> m_released = false;
};

} // namespace testing_support
