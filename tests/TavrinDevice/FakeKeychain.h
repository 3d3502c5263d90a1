/*
 * Stands in for the system keychain in tests. calls() hands out functions that all end in run(),
 * which records the call, applies any planned failure and then works on the tables. The functions
 * and the fake share one state, so a test can prepare items and failures beforehand and inspect
 * items and calls afterwards.
 */
#pragma once
// Keychain calls over two tables in memory, one per keychain, that can play a build without the
// data-protection entitlement and fail any call with a chosen status; every call is recorded.
#include "TavrinDevice/KeychainItem.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <memory>
#include <mutex>

namespace testing_support {

class FakeKeychain {
public:
    struct Call {
        QString operation; // "copy", "add", "update", "delete"
        QVariantMap query;
        QVariantMap changes;
    };
    struct State {
        std::mutex lock;
        QHash<QString, QVariantMap> items; // key: keychain + service + account
        bool entitled = true;
        QHash<QString, std::int32_t> failures; // operation + ":" + keychain ("copy:login") -> status
        QList<Call> calls;
    };

    // Each function holds its own reference to the state, so the calls stay usable after the fake
    // itself is gone.
    tavrin::KeychainCalls calls() const
    {
        tavrin::KeychainCalls made;
        const std::shared_ptr<State> state = m_state;
        made.copyMatching = [state](const QVariantMap &query, QVariant *result) { return run(*state, QStringLiteral("copy"), query, {}, result); };
        made.add = [state](const QVariantMap &attributes, QVariant *) { return run(*state, QStringLiteral("add"), attributes, {}, nullptr); };
        made.update = [state](const QVariantMap &query, const QVariantMap &changes) { return run(*state, QStringLiteral("update"), query, changes, nullptr); };
        made.deleteItem = [state](const QVariantMap &query) { return run(*state, QStringLiteral("delete"), query, {}, nullptr); };
        return made;
    }

    // Within this class only run() takes the lock. Prepare and inspect the state while no other
    // thread is making calls.
    State &state() const { return *m_state; }
    void setEntitled(bool entitled) { m_state->entitled = entitled; }
    // The operation must be spelled as calls() spells it: fail("copy", true, -25308) files the
    // status under "copy:dp". It applies to every such call from then on, not just to the next
    // one.
    void fail(const QString &operation, bool dataProtection, std::int32_t status)
    {
        m_state->failures.insert(operation + (dataProtection ? QStringLiteral(":dp") : QStringLiteral(":login")), status);
    }
    // Bypasses run(), so the item appears neither in the recorded calls nor in writes(). The label
    // "old" shows later whether the item was only updated or added anew.
    void put(bool dataProtection, const QString &service, const QString &account, const QByteArray &data)
    {
        m_state->items.insert(key(dataProtection, service, account), {{tavrin::KeychainKey::valueData, data}, {tavrin::KeychainKey::label, QStringLiteral("old")}});
    }
    std::optional<QVariantMap> item(bool dataProtection, const QString &service, const QString &account) const
    {
        const auto found = m_state->items.constFind(key(dataProtection, service, account));
        if (found == m_state->items.cend()) return std::nullopt;
        return *found;
    }
    // Lists attempts, including those that failed, because run() records a call before deciding
    // its outcome.
    QStringList writes() const
    {
        QStringList found;
        for (const Call &call : m_state->calls)
            if (call.operation != QLatin1String("copy")) found.append(call.operation);
        return found;
    }

private:
    // Gives, for example, "dp|com.zembra.Orvane.device|identifier", so the same service and
    // account can exist in both keychains.
    static QString key(bool dataProtection, const QString &service, const QString &account)
    {
        return (dataProtection ? QStringLiteral("dp|") : QStringLiteral("login|")) + service + QLatin1Char('|') + account;
    }

    static std::int32_t run(State &state, const QString &operation, const QVariantMap &query, const QVariantMap &changes, QVariant *result)
    {
        std::lock_guard guard(state.lock);
        state.calls.append({operation, query, changes});
        const bool dataProtection = query.value(tavrin::KeychainKey::useDataProtectionKeychain).toBool();
        // A planned failure comes before the entitlement check and the lookup, so it returns its
        // status whatever is stored and leaves the items unchanged.
        if (const auto failure = state.failures.constFind(operation + (dataProtection ? QStringLiteral(":dp") : QStringLiteral(":login")));
            failure != state.failures.cend())
            return *failure;
        if (dataProtection && !state.entitled) return tavrin::KeychainStatus::missingEntitlement;
        const QString itemKey = key(dataProtection, query.value(tavrin::KeychainKey::service).toString(), query.value(tavrin::KeychainKey::account).toString());
        const auto found = state.items.find(itemKey);
        if (operation == QLatin1String("copy")) {
            if (found == state.items.end()) return tavrin::KeychainStatus::itemNotFound;
            // A caller that passes no result learns only whether the item exists. Otherwise it
            // gets the data, not the other attributes.
            if (result) *result = found->value(tavrin::KeychainKey::valueData);
            return 0;
        }
        if (operation == QLatin1String("update")) {
            if (found == state.items.end()) return tavrin::KeychainStatus::itemNotFound;
            // Only the data changes. The label and the other attributes stay, and any further
            // changes passed in are seen only in the recorded call.
            found->insert(tavrin::KeychainKey::valueData, changes.value(tavrin::KeychainKey::valueData));
            return 0;
        }
        if (operation == QLatin1String("add")) {
            if (found != state.items.end()) return -25299; // duplicate item
            // The whole attribute map becomes the item, which is how a test can read back the
            // label it was added with.
            state.items.insert(itemKey, query);
            return 0;
        }
        // What remains is "delete"; any other operation name would end up here as well.
        if (found == state.items.end()) return tavrin::KeychainStatus::itemNotFound;
        state.items.erase(found);
        return 0;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testing_support
