/*
 * Converts the account to JSON text and back for one secret item, and holds a mutex-guarded copy
 * for the in-memory store.
 */
#include "TavrinAccount/AccountStore.h"

#include "TavrinAccount/AccountModel.h"

namespace tavrin {

KeychainAccountStore::KeychainAccountStore(const QString &service, const QString &label)
    : m_item(service, QStringLiteral("session"), label, KeychainCalls::live())
{
}

std::optional<StoredAccount> KeychainAccountStore::load() const
{
    // The read sits outside the try, so anything it throws reaches the caller; only content that
    // fails to parse or convert becomes no account.
    const std::optional<QByteArray> data = m_item.read();
    if (!data) return std::nullopt;
    try {
        return nlohmann::json::parse(data->toStdString()).get<StoredAccount>();
    } catch (const std::exception &) {
        // Left in place: the next save replaces it.
        AccountModel::log().warning(QStringLiteral("The stored account could not be decoded and is ignored"));
        return std::nullopt;
    }
}

void KeychainAccountStore::save(const std::optional<StoredAccount> &account) const
{
    // Handled first because the conversion below dereferences the optional, which must not be
    // empty there.
    if (!account) {
        m_item.store(std::nullopt);
        return;
    }
    const nlohmann::json encoded = *account;
    m_item.store(QByteArray::fromStdString(encoded.dump()));
}

std::optional<StoredAccount> InMemoryAccountStore::load() const
{
    std::lock_guard guard(m_lock);
    return m_account;
}

void InMemoryAccountStore::save(const std::optional<StoredAccount> &account) const
{
    // Held for the whole assignment, so a concurrent load() copies either the old account or the
    // new one.
    std::lock_guard guard(m_lock);
    m_account = account;
}

} // namespace tavrin
