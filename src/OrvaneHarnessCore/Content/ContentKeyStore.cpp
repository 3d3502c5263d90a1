/*
 * Supplies two key stores behind the same pair of functions, one over a SecretStore and one over a
 * table in memory. The functions hold their backing store through a shared pointer, so it lives as
 * long as any copy of them does.
 */
#include "OrvaneHarnessCore/Content/ContentKeyStore.h"

#include "OrvaneHarnessCore/Content/ContentVault.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"

#include <QtCore/QHash>

#include <memory>
#include <mutex>

namespace orvane {

ContentKeyStore ContentKeyStore::keychain(platform::SecretStore secrets)
{
    const auto store = std::make_shared<platform::SecretStore>(std::move(secrets));
    ContentKeyStore keys;
    keys.read = [store](const QUuid &id) -> std::optional<QByteArray> {
        const platform::SecretRead found = store->read(QString::fromLatin1(service), contentIdText(id));
        // Tested before the general status check, so that a key that was never stored comes back
        // as nothing instead of as an error.
        if (found.status == platform::SecretStatus::entryNotFound) return std::nullopt;
        if (found.status != platform::SecretStatus::success) throw ContentVaultError::keychain(found.status);
        // An entry without bytes is an error, not an absent key: returning nothing would tell the
        // caller that no entry exists under this id.
        if (!found.data || found.data->isEmpty()) throw ContentVaultError::keychain(platform::SecretStatus::success);
        return found.data;
    };
    keys.write = [store](const QUuid &id, const QByteArray &key) {
        const int status = store->write(QString::fromLatin1(service), contentIdText(id), key,
                                        QStringLiteral("Orvane content key ") + contentIdText(id));
        if (status != platform::SecretStatus::success) throw ContentVaultError::keychain(status);
    };
    return keys;
}

ContentKeyStore ContentKeyStore::inMemory()
{
    // The lock guards values, because copies of the returned store share this table and may be
    // used from several threads.
    struct PreviewKeys {
        std::mutex lock;
        QHash<QUuid, QByteArray> values;
    };
    const auto table = std::make_shared<PreviewKeys>();
    ContentKeyStore keys;
    keys.read = [table](const QUuid &id) -> std::optional<QByteArray> {
        std::lock_guard guard(table->lock);
        const auto found = table->values.constFind(id);
        if (found == table->values.cend()) return std::nullopt;
        // The returned copy is made while the guard is still held, so a concurrent write cannot
        // disturb it.
        return *found;
    };
    keys.write = [table](const QUuid &id, const QByteArray &key) {
        std::lock_guard guard(table->lock);
        table->values.insert(id, key);
    };
    return keys;
}

} // namespace orvane
