#pragma once
#include "Orvane/UpdateFramework.h"
#include "TavrinAccount/AccountModel.h"
#include "Platform/AsyncModel.h"
#include "Platform/UserDefaults.h"

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

using tavrin::AccountModel;

class AppDiagnosticLogging;
class AppUpdates;
class OrvaneRemote;
class PromoModel;
class SupportReport;

// The application-level services in one place: the account and the maker's other apps, software
// updates, diagnostic logging, remote control and the support report. One per application; the window
// starts its parts and the quit flow stops them. GUI thread only.
class ZembraServices final : public platform::AsyncModel {
    Q_OBJECT
public:
    // What tests hand in; the application takes the defaults.
    struct Parts {
        // Builds the account model over the service `configuration` names, whose browser step is
        // `openBrowser`; the application's own (secret store, standard defaults) when empty. Not used by a
        // preview.
        std::function<std::unique_ptr<AccountModel>(const tavrin::TavrinConfiguration &configuration, AccountModel::BrowserOpener openBrowser)>
            account;
        // A stand-in address taken instead of the environment's setting.
        std::optional<QString> standIn;
        // What the stand-in's approval does with the callback address in place of the desktop's
        // browser; when empty it goes straight to the waiting sign-in (standInHandOver).
        std::function<void(const QString &callback)> handOver;
        std::optional<UpdateFrameworkFactory> updates;
        // Where a support report's private folder is made; the system's temporary folder when empty.
        QString temporaryDirectory;
    };

    // `preview`: in-memory defaults for the contact and the account, remote control off unless
    // `remoteSample`, which puts it into its sample mode.
    ZembraServices(const QString &storageRoot, bool preview, bool remoteSample, Parts parts = {}, QObject *parent = nullptr);
    ~ZembraServices() override;

    // The variable naming a services stand-in's base address, which then replaces the real service.
    static constexpr const char *standInVariable = "ORVANE_SERVICES_STANDIN";
    // Set to "1", the variable that puts remote control into its sample mode, for looks at the settings.
    static constexpr const char *remoteSampleVariable = "ORVANE_REMOTE_SAMPLE";
    // A loopback port nothing listens on: tests and unusable stand-in addresses point there.
    static const QUrl &unreachableBaseURL();
    // The real service without `standIn`; else the stand-in at that http(s) address, or, when it is
    // not one, the unreachable address, so a mistyped setting never reaches the real service.
    static tavrin::TavrinConfiguration configuration(const std::optional<QString> &standIn);
    // Read once from the environment at first use.
    static const tavrin::TavrinConfiguration &configuration();
    // The stand-in's approval of a browser sign-in under `configuration`.
    static QUrl approvalAddress(const tavrin::TavrinConfiguration &configuration);
    // Where the stand-in's approval puts the callback address: into this copy's waiting sign-in, never
    // onto another process's command line, which every user of the computer can read.
    static void standInHandOver(const QString &callback);
    // Where a data folder keeps the device identifier it has against a loopback stand-in, and the key that
    // proves the device is this copy's.
    static constexpr const char *standInDeviceFileName = "standin-device-id";
    static constexpr const char *standInDeviceKeyFileName = "standin-device-key";
    // The device of the application's account and the bases of its secret-store and user-defaults names.
    struct AccountPlace {
        std::optional<tavrin::DeviceDescription> device; // none: this machine's
        QString keychain;
        QString storage;
        // The key the account's requests prove the device with; none against the real service.
        std::shared_ptr<const tavrin::SigningKey> deviceKey;
    };
    // Against a loopback stand-in the data folder `storageRoot` is a device of its own (an identifier kept
    // in its standInDeviceFileName, proven with the key in its standInDeviceKeyFileName) with names of its
    // own, so two copies on two data folders are two devices to one stand-in, each with its own session,
    // and no other process can act for either; else this machine's device and the names.
    static AccountPlace accountPlace(const tavrin::TavrinConfiguration &configuration, const QString &storageRoot);
    // The application's account model over `configuration` in accountPlace's place, its browser step
    // `openBrowser`.
    static std::unique_ptr<AccountModel> applicationAccount(const tavrin::TavrinConfiguration &configuration, const QString &storageRoot,
                                                            AccountModel::BrowserOpener openBrowser);

    AccountModel &account() const { return *m_account; }
    PromoModel &promo() const { return *m_promo; }
    AppUpdates &updates() const { return *m_updates; }
    AppDiagnosticLogging &logging() const { return *m_logging; }
    OrvaneRemote &remote() const { return *m_remote; }
    SupportReport &supportReport() const { return *m_supportReport; }
    bool preview() const { return m_preview; }
    const platform::UserDefaults &contactDefaults() const { return m_contactDefaults; }
    bool refreshingCredentials() const { return m_credentialTask.has_value(); }

    // A check-in (at most once a minute), then the Sign in with Apple check; nothing while one runs.
    void refreshCredentials();
    platform::ModelTask<> signOut();
    // At quit: the report and the refresh are cancelled, the account and logging stopped, then remote
    // control, which is awaited; then every model of the hub is shut down and its tasks awaited.
    platform::ModelTask<> stop();
    void sendReport();

Q_SIGNALS:
    void refreshingCredentialsChanged();

private:
    platform::ModelTask<> refresh(platform::Cancellation cancellation);
    void endRefresh();

    const bool m_preview;
    platform::UserDefaults m_contactDefaults;
    std::unique_ptr<AppUpdates> m_updates;
    std::unique_ptr<AppDiagnosticLogging> m_logging;
    std::unique_ptr<AccountModel> m_account;
    std::unique_ptr<PromoModel> m_promo;
    std::unique_ptr<OrvaneRemote> m_remote;
    std::unique_ptr<SupportReport> m_supportReport;
    std::optional<platform::OwnedTasks::Handle> m_credentialTask;
};

} // namespace orvane
