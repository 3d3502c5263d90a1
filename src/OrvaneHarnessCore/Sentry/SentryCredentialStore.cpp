/*
 * Builds the two kinds of credential store by filling load, save and remove with closures over
 * shared state: the system's secret store or a table in memory. The secret store version keeps an
 * index item beside the credentials, and load walks that index to find them. Save extends the
 * index before it writes the item, and remove deletes the item before it shortens the index. Index
 * changes run under one process-wide lock, while reads and writes of the credential items happen
 * outside it.
 */
#include "OrvaneHarnessCore/Sentry/SentryCredentialStore.h"

#include "OrvaneHarnessCore/Sentry/SentryError.h"
#include "OrvaneHarnessCore/Sentry/SentryJson.h"

#include <QtCore/QHash>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

namespace orvane {

namespace {

// Index access shared by the three closures. Neither index() nor writeIndex() takes the index
// lock: save and remove hold it across both calls, and a std::mutex must not be locked twice by
// one thread.
struct SentryKeychain {
    platform::SecretStore secrets;

    QString serviceName() const { return QString::fromLatin1(SentryCredentialStore::service); }

    // The stored ids; an index that does not read as a list of texts counts as empty.
    QStringList index() const
    {
        const platform::SecretRead found = secrets.read(serviceName(), QString::fromLatin1(SentryCredentialStore::indexAccount));
        // No index item is the normal state before the first save, so it reads as an empty list
        // and not as a failure.
        if (found.status == platform::SecretStatus::entryNotFound) return {};
        if (found.status != platform::SecretStatus::success) throw SentryError::keychain(found.status);
        const std::optional<nlohmann::json> parsed = SentryJson::parse(found.data.value_or(QByteArray()));
        QStringList ids;
        if (!parsed || !parsed->is_array()) return ids;
        // Repeated ids are dropped, so ["a","b","a"] reads as a, b and load returns no credential
        // twice.
        for (const nlohmann::json &id : *parsed)
            if (id.is_string() && !ids.contains(QString::fromStdString(id.get<std::string>()))) ids.append(QString::fromStdString(id.get<std::string>()));
        return ids;
    }

    void writeIndex(const QStringList &ids) const
    {
        nlohmann::json list = nlohmann::json::array();
        for (const QString &id : ids) list.push_back(id.toStdString());
        const int status = secrets.write(serviceName(), QString::fromLatin1(SentryCredentialStore::indexAccount),
                                         QByteArray::fromStdString(list.dump()), QString::fromLatin1(SentryCredentialStore::label));
        if (status != platform::SecretStatus::success) throw SentryError::keychain(status);
    }
};

// Keeps this process's index updates whole, whichever store makes them: the index is read, changed and
// written back.
std::mutex &sentryIndexLock()
{
    static std::mutex lock;
    return lock;
}

struct MemoryCredentials {
    std::mutex lock;
    QHash<QString, SentryCredential> values;
};

} // namespace

SentryCredentialStore SentryCredentialStore::keychain(platform::SecretStore secrets)
{
    // Shared ownership keeps this object alive as long as a copy of one of the closures exists.
    const auto keychain = std::make_shared<SentryKeychain>(std::move(secrets));
    SentryCredentialStore store;
    store.load = [keychain] {
        QList<SentryCredential> credentials;
        for (const QString &id : keychain->index()) {
            const platform::SecretRead found = keychain->secrets.read(keychain->serviceName(), id);
            if (found.status == platform::SecretStatus::entryNotFound) continue; // listed before it was written, or removed since
            // Another failure ends the whole load, and the credentials gathered so far are not
            // returned.
            if (found.status != platform::SecretStatus::success) throw SentryError::keychain(found.status);
            if (!found.data) throw SentryError::keychain(platform::SecretStatus::success);
            if (std::optional<SentryCredential> credential = SentryCredential::fromJson(*found.data)) credentials.append(std::move(*credential));
        }
        return credentials;
    };
    store.save = [keychain](const SentryCredential &credential) {
        const QString id = credential.connectionID();
        {
            // Listed first: an interrupted save leaves an id without an item, never an item nobody lists.
            std::lock_guard guard(sentryIndexLock());
            QStringList ids = keychain->index();
            // Saving a known id again, as after a token change, leaves the index untouched and
            // replaces just the item.
            if (!ids.contains(id)) {
                ids.append(id);
                keychain->writeIndex(ids);
            }
        }
        const int status = keychain->secrets.write(keychain->serviceName(), id, credential.toJson(), QString::fromLatin1(label));
        if (status != platform::SecretStatus::success) throw SentryError::keychain(status);
    };
    store.remove = [keychain](const QString &connectionID) {
        // The item goes first, for the same reason.
        const int status = keychain->secrets.remove(keychain->serviceName(), connectionID);
        // An item already gone counts as removed, and the index is still cleaned of its id.
        if (status != platform::SecretStatus::success && status != platform::SecretStatus::entryNotFound) throw SentryError::keychain(status);
        std::lock_guard guard(sentryIndexLock());
        QStringList ids = keychain->index();
        // The index is written back only when the id was listed.
        if (ids.removeAll(connectionID) > 0) keychain->writeIndex(ids);
    };
    return store;
}

SentryCredentialStore SentryCredentialStore::inMemory(const QList<SentryCredential> &initial)
{
    const auto table = std::make_shared<MemoryCredentials>();
    // Inserted in list order, so a later credential with the same connection id replaces the
    // earlier one.
    for (const SentryCredential &credential : initial) table->values.insert(credential.connectionID(), credential);
    SentryCredentialStore store;
    store.load = [table] {
        std::lock_guard guard(table->lock);
        // QHash has no defined order, so callers can't rely on the order of saving.
        return table->values.values();
    };
    store.save = [table](const SentryCredential &credential) {
        std::lock_guard guard(table->lock);
        table->values.insert(credential.connectionID(), credential);
    };
    store.remove = [table](const QString &connectionID) {
        std::lock_guard guard(table->lock);
        table->values.remove(connectionID);
    };
    return store;
}

} // namespace orvane
