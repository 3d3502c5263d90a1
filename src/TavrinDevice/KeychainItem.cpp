/*
 * Keeps one secret under a service and account by passing attribute maps to four injected calls
 * and turning their status numbers into results, empty optionals or a thrown KeychainFailure. The
 * calls built here translate those maps into reads, writes and removals on a
 * platform::SecretStore. The methods taking a flag work on one keychain each; the others combine
 * them, looking in the data-protection keychain before the login one and saving there first. A
 * missing entitlement is the one failure that moves a save to the login keychain.
 */
#include "TavrinDevice/KeychainItem.h"

#include "TavrinCore/TavrinLogger.h"

namespace tavrin {

namespace {

const TavrinLogger &keychainLog()
{
    static const TavrinLogger logger(QStringLiteral("keychain"));
    return logger;
}

QString keychainName(bool dataProtection) { return KeychainItem::toString(dataProtection ? KeychainItem::Location::dataProtection : KeychainItem::Location::login); }

// Only success and a missing entry are translated, because the item logic branches on those two.
// Other statuses pass through unchanged, so KeychainFailure::message can find the store's text for
// them.
std::int32_t statusOfStore(int status)
{
    if (status == platform::SecretStatus::success) return KeychainStatus::success;
    if (status == platform::SecretStatus::entryNotFound) return KeychainStatus::itemNotFound;
    return status;
}

// A query without the key yields an invalid QVariant, which reads as false and so counts as the
// login keychain.
bool inDataProtection(const QVariantMap &query) { return query.value(KeychainKey::useDataProtectionKeychain).toBool(); }

} // namespace

KeychainCalls KeychainCalls::live() { return over(platform::SecretStore::keychain()); }

KeychainCalls KeychainCalls::over(platform::SecretStore store)
{
    KeychainCalls calls;
    // Each lambda captures its own copy of `store`, so the calls stay usable after over() returns.
    calls.copyMatching = [store](const QVariantMap &query, QVariant *result) -> std::int32_t {
        if (!inDataProtection(query)) return KeychainStatus::itemNotFound;
        const platform::SecretRead read = store.read(query.value(KeychainKey::service).toString(), query.value(KeychainKey::account).toString());
        // A successful read without data still sets an empty byte array, so KeychainItem::read
        // reports an empty item rather than a missing one.
        if (read.status == platform::SecretStatus::success && result) *result = read.data.value_or(QByteArray());
        return statusOfStore(read.status);
    };
    calls.add = [store](const QVariantMap &attributes, QVariant *) -> std::int32_t {
        return statusOfStore(store.write(attributes.value(KeychainKey::service).toString(), attributes.value(KeychainKey::account).toString(),
                                         attributes.value(KeychainKey::valueData).toByteArray(), attributes.value(KeychainKey::label).toString()));
    };
    calls.update = [store](const QVariantMap &query, const QVariantMap &changes) -> std::int32_t {
        const QString service = query.value(KeychainKey::service).toString();
        const QString account = query.value(KeychainKey::account).toString();
        // The read tells an absent item from a present one. For an absent one the caller gets
        // itemNotFound, which makes KeychainItem::write go on to `add` and supply the label.
        const platform::SecretRead existing = store.read(service, account);
        if (existing.status != platform::SecretStatus::success) return statusOfStore(existing.status);
        // The store keeps the label an item was added with; an update gives none.
        return statusOfStore(store.write(service, account, changes.value(KeychainKey::valueData).toByteArray(), QString()));
    };
    calls.deleteItem = [store](const QVariantMap &query) -> std::int32_t {
        if (!inDataProtection(query)) return KeychainStatus::itemNotFound;
        return statusOfStore(store.remove(query.value(KeychainKey::service).toString(), query.value(KeychainKey::account).toString()));
    };
    return calls;
}

// The base is built before m_status is set, so the text uses the parameter. With no backend the
// store's own explanation stands alone; otherwise the number follows the text, as in "Keychain:
// Entry not found (-25300)", and a status without a text reads "unknown error".
KeychainFailure::KeychainFailure(std::int32_t status)
    : platform::UserError(status == platform::SecretStatus::noBackendAvailable
                              ? platform::SecretStatus::noServiceText()
                              : QStringLiteral("Keychain: ") + message(status).value_or(QStringLiteral("unknown error")) + QStringLiteral(" (") +
                                    QString::number(status) + QLatin1Char(')')),
      m_status(status)
{
}

// Carries the number alone, without the message text or the item's name.
QString KeychainFailure::safeDescription() const { return QStringLiteral("Keychain OSStatus=") + QString::number(m_status); }

std::optional<QString> KeychainFailure::message(std::int32_t status)
{
    // The secret store's own texts for its statuses.
    switch (status) {
    case KeychainStatus::itemNotFound:
        return QStringLiteral("Entry not found");
    case 2:
        return QStringLiteral("Could not delete entry");
    case 3:
        return QStringLiteral("Access to the keychain was denied by the user");
    case 4:
        return QStringLiteral("Access to the keychain was denied");
    case 5:
        return QStringLiteral("No keychain service available");
    case 6:
        return QStringLiteral("Not implemented on this platform");
    case 7:
        return QStringLiteral("Other error");
    default:
        return std::nullopt;
    }
}

KeychainItem::KeychainItem(QString service, QString account, QString label)
    : KeychainItem(std::move(service), std::move(account), std::move(label), KeychainCalls::live())
{
}

KeychainItem::KeychainItem(QString service, QString account, QString label, KeychainCalls calls)
    : service(std::move(service)), account(std::move(account)), label(std::move(label)), calls(std::move(calls))
{
}

QString KeychainItem::toString(Location location)
{
    return location == Location::dataProtection ? QStringLiteral("data-protection") : QStringLiteral("login");
}

// The map shared by the reads, writes and removals, so that they all address the same item.
// Callers add their own keys to the copy they get.
QVariantMap KeychainItem::baseQuery(bool dataProtection) const
{
    return {{KeychainKey::itemClass, KeychainValue::genericPassword},
            {KeychainKey::service, service},
            {KeychainKey::account, account},
            {KeychainKey::useDataProtectionKeychain, dataProtection}};
}

std::optional<QByteArray> KeychainItem::read(bool dataProtection) const
{
    QVariantMap query = baseQuery(dataProtection);
    query.insert(KeychainKey::returnData, true);
    query.insert(KeychainKey::matchLimit, KeychainValue::matchOne);
    QVariant result;
    const std::int32_t status = calls.copyMatching(query, &result);
    const QString keychain = keychainName(dataProtection);
    if (status == KeychainStatus::success) {
        keychainLog().debug(QStringLiteral("Read ") + account + QStringLiteral(" from the ") + keychain + QStringLiteral(" keychain"));
        if (result.typeId() == QMetaType::QByteArray) return result.toByteArray();
        return std::nullopt;
    }
    // A keychain this build may not use counts as one without the item, so a lookup can go on to
    // the login keychain instead of failing.
    if (status == KeychainStatus::itemNotFound || status == KeychainStatus::missingEntitlement) {
        keychainLog().debug(QStringLiteral("No ") + account + QStringLiteral(" in the ") + keychain + QStringLiteral(" keychain OSStatus=") +
                            QString::number(status));
        return std::nullopt;
    }
    const KeychainFailure failure(status);
    keychainLog().error(QStringLiteral("Reading ") + account + QStringLiteral(" from the ") + keychain + QStringLiteral(" keychain failed"), failure);
    throw failure;
}

void KeychainItem::write(const QByteArray &data, bool dataProtection) const
{
    // Updating first keeps an existing item in place; only itemNotFound leads to an add, which
    // needs the full attributes, label included.
    std::int32_t status = calls.update(baseQuery(dataProtection), {{KeychainKey::valueData, data}});
    if (status == KeychainStatus::itemNotFound) {
        QVariantMap attributes = baseQuery(dataProtection);
        attributes.insert(KeychainKey::valueData, data);
        attributes.insert(KeychainKey::label, label);
        if (dataProtection) attributes.insert(KeychainKey::accessible, KeychainValue::afterFirstUnlockThisDeviceOnly);
        status = calls.add(attributes, nullptr);
    }
    // Thrown before the error log below, since save() expects this status and answers it by
    // falling back.
    if (status == KeychainStatus::missingEntitlement) throw KeychainFailure(status);
    const QString keychain = keychainName(dataProtection);
    if (status == KeychainStatus::success) {
        keychainLog().debug(QStringLiteral("Saved ") + account + QStringLiteral(" in the ") + keychain + QStringLiteral(" keychain"));
        return;
    }
    const KeychainFailure failure(status);
    keychainLog().error(QStringLiteral("Writing ") + account + QStringLiteral(" to the ") + keychain + QStringLiteral(" keychain failed"), failure);
    throw failure;
}

void KeychainItem::remove(bool dataProtection) const
{
    const std::int32_t status = calls.deleteItem(baseQuery(dataProtection));
    const QString keychain = keychainName(dataProtection);
    if (status == KeychainStatus::success) {
        keychainLog().debug(QStringLiteral("Removed ") + account + QStringLiteral(" from the ") + keychain + QStringLiteral(" keychain"));
        return;
    }
    // Removing an absent item succeeds, so repeated removals are harmless and store() can clear
    // both keychains without checking where the item is.
    if (status == KeychainStatus::itemNotFound || status == KeychainStatus::missingEntitlement) return;
    const KeychainFailure failure(status);
    keychainLog().error(QStringLiteral("Deleting ") + account + QStringLiteral(" from the ") + keychain + QStringLiteral(" keychain failed"), failure);
    throw failure;
}

std::optional<std::pair<QByteArray, KeychainItem::Location>> KeychainItem::readWithLocation() const
{
    // The optional is tested, not its contents, so an empty secret here still wins over a login
    // copy. A read that throws ends the lookup, and the login keychain is not asked.
    if (std::optional<QByteArray> data = read(true)) return std::pair{std::move(*data), Location::dataProtection};
    if (std::optional<QByteArray> data = read(false)) return std::pair{std::move(*data), Location::login};
    return std::nullopt;
}

std::optional<QByteArray> KeychainItem::read() const
{
    std::optional<std::pair<QByteArray, Location>> found = readWithLocation();
    if (!found) return std::nullopt;
    return std::move(found->first);
}

KeychainItem::Location KeychainItem::save(const QByteArray &data) const
{
    try {
        write(data, true);
    } catch (const KeychainFailure &failure) {
        // Other failures reach the caller, so a denied or broken keychain does not silently send
        // the secret to the login one.
        if (failure.status() != KeychainStatus::missingEntitlement) throw;
        keychainLog().notice(QStringLiteral("Data-protection keychain unavailable to this build; using the login keychain for ") + account);
        write(data, false);
        return Location::login;
    }
    try {
        // Runs only after the new data is stored, so a failed write leaves the old login copy
        // untouched. A leftover copy would be hidden while the data-protection item exists, but
        // would be read again once that item was gone. The save has already succeeded, so a
        // failure here is only logged.
        remove(false);
    } catch (const KeychainFailure &) {
        keychainLog().warning(QStringLiteral("A stale login-keychain copy of ") + account + QStringLiteral(" remains; the saved item is unaffected"));
    }
    return Location::dataProtection;
}

void KeychainItem::store(const std::optional<QByteArray> &data) const
{
    // An empty byte array is still a value and is saved; only an empty optional removes the item.
    if (data) {
        save(*data);
        return;
    }
    remove(true);
    remove(false);
}

} // namespace tavrin
