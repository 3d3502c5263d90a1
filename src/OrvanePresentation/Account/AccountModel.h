#pragma once
#include "TavrinTransport/TavrinClient.h"
#include "Platform/AsyncModel.h"
#include "Platform/Cancellation.h"
#include "TavrinCore/Models.h"

#include <QtCore/QString>

#include <chrono>
#include <functional>
#include <optional>

namespace orvane {

using tavrin::TavrinClient;

// What the model starts with.
struct AccountModelState {
    std::optional<tavrin::StoredAccount> account;
    bool online = false;
    // The last known service status's flag; none while no status is known.
    std::optional<bool> diagnosticsEnabled;
    tavrin::DeviceDescription device;
    std::function<QCoro::Task<>(platform::Cancellation)> checkInWork;
    std::function<QCoro::Task<>()> appleCredentialCheck;
};

// The account of the maker's service as this machine knows it. This build has no account service: the
// model is signed out and offline and makes no network call. What a check-in or a credential check does
// can be handed in (tests), else they do nothing.
class AccountModel final : public platform::AsyncModel {
    Q_OBJECT
public:
    // The model's user-defaults keys.
    struct Storage {
        QString serviceSnapshotKey;
        QString suppressAccountRestoreKey;
        explicit Storage(const QString &base)
            : serviceSnapshotKey(base + QStringLiteral(".serviceSnapshot")), suppressAccountRestoreKey(base + QStringLiteral(".suppressAccountRestore"))
        {
        }
    };
    // The model's Keychain service names.
    struct KeychainServices {
        QString account;
        explicit KeychainServices(const QString &base) : account(base + QStringLiteral(".account")) {}
    };
    using State = AccountModelState;

    AccountModel(tavrin::TavrinConfiguration configuration, tavrin::ClientIdentity identity, KeychainServices keychain, Storage storage,
                 QString appName, State state = {}, QObject *parent = nullptr);
    ~AccountModel() override;

    const TavrinClient &client() const { return m_client; }
    const tavrin::DeviceDescription &device() const { return m_device; }
    const KeychainServices &keychainServices() const { return m_keychain; }
    const Storage &storage() const { return m_storage; }
    const QString &appName() const { return m_appName; }

    // Published state.
    const std::optional<tavrin::StoredAccount> &account() const { return m_account; }
    bool isCheckingIn() const { return m_checkingIn; }
    bool isOnline() const { return m_online; }

    bool hasSession() const { return m_account && !m_account->token.isEmpty(); }
    // Whether support uploads are offered: the last known status's flag, true while none is known.
    bool diagnosticsEnabled() const { return m_diagnosticsEnabled.value_or(true); }

    void start();
    void stop();
    // Checks in unless the previous check-in ended less than `minimumInterval` ago.
    platform::ModelTask<> checkIn(std::chrono::milliseconds minimumInterval);
    platform::ModelTask<> checkAppleCredential();
    // Forgets the saved sign-in on this machine.
    platform::ModelTask<> signOut();
    // Refused: this build reaches no service.
    platform::ModelTask<tavrin::DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email, QString category);

Q_SIGNALS:
    void accountChanged();
    void isCheckingInChanged();
    void isOnlineChanged();

private:
    void setCheckingIn(bool checking);

    TavrinClient m_client;
    const KeychainServices m_keychain;
    const Storage m_storage;
    const QString m_appName;
    const tavrin::DeviceDescription m_device;
    std::function<QCoro::Task<>(platform::Cancellation)> m_checkInWork;
    std::function<QCoro::Task<>()> m_appleCredentialCheck;
    std::optional<tavrin::StoredAccount> m_account;
    bool m_online;
    std::optional<bool> m_diagnosticsEnabled;
    bool m_checkingIn = false;
    bool m_started = false;
    std::optional<platform::Cancellation> m_checkInCancellation;
    std::optional<std::chrono::steady_clock::time_point> m_lastCheckInEnd;
};

} // namespace orvane
