#pragma once
// Where the signed-in account is kept between launches. Saving nothing removes it.
#include "TavrinCore/Models.h"
#include "TavrinDevice/KeychainItem.h"

#include <mutex>
#include <optional>

namespace tavrin {

class AccountStore {
public:
    virtual ~AccountStore() = default;
    virtual std::optional<StoredAccount> load() const = 0;
    virtual void save(const std::optional<StoredAccount> &account) const = 0;
    // Whether loading and saving may wait on something outside the process (a keyring's unlock prompt):
    // the model then does both off its thread.
    virtual bool mayWait() const { return false; }
};

// The account as JSON in one secret item (account "session"). Unreadable data is no account.
class KeychainAccountStore final : public AccountStore {
public:
    KeychainAccountStore(const QString &service, const QString &label);
    explicit KeychainAccountStore(KeychainItem item) : m_item(std::move(item)) {}

    const KeychainItem &item() const { return m_item; }
    std::optional<StoredAccount> load() const override;
    void save(const std::optional<StoredAccount> &account) const override;
    bool mayWait() const override { return true; }

private:
    KeychainItem m_item;
};

// For previews and tests; any thread.
class InMemoryAccountStore final : public AccountStore {
public:
    explicit InMemoryAccountStore(std::optional<StoredAccount> account = std::nullopt) : m_account(std::move(account)) {}

    std::optional<StoredAccount> load() const override;
    void save(const std::optional<StoredAccount> &account) const override;

private:
    mutable std::mutex m_lock;
    mutable std::optional<StoredAccount> m_account;
};

} // namespace tavrin
