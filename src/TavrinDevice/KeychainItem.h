#pragma once
// One secret item, named by service and account, read and written whole. Writes prefer the
// data-protection keychain and fall back to the login keychain for a build that may not use it; reads
// look in both. The store's calls are injected, so the logic runs the same over a fake.
#include "Platform/SecretStore.h"
#include "TavrinCore/TavrinError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace tavrin {

// The attribute names and values of the maps the calls take.
namespace KeychainKey {
inline const QString itemClass = QStringLiteral("class");
inline const QString service = QStringLiteral("service");
inline const QString account = QStringLiteral("account");
inline const QString useDataProtectionKeychain = QStringLiteral("useDataProtectionKeychain");
inline const QString returnData = QStringLiteral("returnData");
inline const QString matchLimit = QStringLiteral("matchLimit");
inline const QString valueData = QStringLiteral("valueData");
inline const QString label = QStringLiteral("label");
inline const QString accessible = QStringLiteral("accessible");
} // namespace KeychainKey

namespace KeychainValue {
inline const QString genericPassword = QStringLiteral("genericPassword");
inline const QString matchOne = QStringLiteral("one");
inline const QString afterFirstUnlockThisDeviceOnly = QStringLiteral("afterFirstUnlockThisDeviceOnly");
} // namespace KeychainValue

namespace KeychainStatus {
inline constexpr std::int32_t success = 0;
inline constexpr std::int32_t itemNotFound = -25300;
inline constexpr std::int32_t missingEntitlement = -34018;
} // namespace KeychainStatus

// The four item calls, each callable from any thread.
struct KeychainCalls {
    std::function<std::int32_t(const QVariantMap &query, QVariant *result)> copyMatching;
    std::function<std::int32_t(const QVariantMap &attributes, QVariant *result)> add;
    std::function<std::int32_t(const QVariantMap &query, const QVariantMap &changes)> update;
    std::function<std::int32_t(const QVariantMap &query)> deleteItem;

    // The system's Secret Service.
    static KeychainCalls live();
    // The calls over one secret store. It holds a single copy of each item: queries of the login
    // keychain find nothing there and remove nothing, so the cleanup after a save never takes the item
    // just saved. A status other than found and not found is the store's own; the entitlement status
    // never occurs.
    static KeychainCalls over(platform::SecretStore store);
};

class KeychainFailure : public platform::UserError, public SafeLoggable {
public:
    explicit KeychainFailure(std::int32_t status);
    std::int32_t status() const { return m_status; }
    // "Keychain OSStatus=<status>"
    QString safeDescription() const override;
    // The store's text for a status, or nothing.
    static std::optional<QString> message(std::int32_t status);
    bool operator==(const KeychainFailure &other) const { return m_status == other.m_status; }

private:
    std::int32_t m_status;
};

struct KeychainItem {
    enum class Location { dataProtection, login };

    QString service;
    QString account;
    QString label;
    KeychainCalls calls;

    KeychainItem(QString service, QString account, QString label);
    KeychainItem(QString service, QString account, QString label, KeychainCalls calls);

    std::optional<QByteArray> read(bool dataProtection) const;
    void write(const QByteArray &data, bool dataProtection) const;
    void remove(bool dataProtection) const;

    // The data-protection keychain first, then the login keychain.
    std::optional<QByteArray> read() const;
    std::optional<std::pair<QByteArray, Location>> readWithLocation() const;
    // Where the data went.
    Location save(const QByteArray &data) const;
    // Saves, or with nothing removes the item from both keychains.
    void store(const std::optional<QByteArray> &data) const;

    // The keychain's name in log lines: "data-protection", "login".
    static QString toString(Location location);

private:
    QVariantMap baseQuery(bool dataProtection) const;
};

} // namespace tavrin
