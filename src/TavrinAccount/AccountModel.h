#pragma once
// The account of the maker's service as this machine knows it: the last service status, the stored
// account, what the model is busy with, reachability and one notice for the user. Checks in at once and
// daily, signs in with Apple through the browser, ends sessions, deletes the account and sends support
// reports. GUI thread only.
#include "Platform/AsyncModel.h"
#include "Platform/Cancellation.h"
#include "Platform/UserDefaults.h"
#include "TavrinAccount/AccountStore.h"
#include "TavrinCore/Models.h"
#include "TavrinCore/ServiceStatus.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinDevice/DeviceIdentity.h"
#include "TavrinDevice/NetworkConnectivity.h"
#include "TavrinTransport/TavrinClient.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QPromise>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QUuid>
#include <QtGui/QWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <atomic>
#include <optional>

namespace tavrin {

class SigningKey;
class TavrinLogger;

class AccountModel final : public platform::AsyncModel {
    Q_OBJECT
public:
    enum class Activity { idle, signingIn, signingOut, deleting };

    struct Notice {
        QString title;
        QString text;
        // Something that went as asked (an account deleted), not a failure.
        bool success = false;
        bool operator==(const Notice &) const = default;
    };

    // The user-defaults keys.
    struct Storage {
        QString snapshotKey;
        QString suppressAccountRestoreKey;
        explicit Storage(const QString &base)
            : snapshotKey(base + QStringLiteral(".serviceSnapshot")), suppressAccountRestoreKey(base + QStringLiteral(".suppressAccountRestore"))
        {
        }
    };

    // The secret-store service names.
    struct KeychainServices {
        QString account;
        explicit KeychainServices(const QString &base) : account(base + QStringLiteral(".account")) {}
    };

    enum class CredentialState { revoked, authorized, notFound, transferred };
    using CredentialStateQuery = std::function<QCoro::Task<CredentialState>(QString appleUserID)>;
    // Opens the address and answers the address the service called back with, or nothing when the
    // user closed the page or `cancellation` ended the wait.
    using BrowserOpener = std::function<QCoro::Task<std::optional<QString>>(QUrl address, QString scheme, platform::Cancellation cancellation)>;
    // The wait between two passes of the check-in loop; returns early when cancelled.
    using LoopSleep = std::function<QCoro::Task<>(std::chrono::milliseconds wait, platform::Cancellation cancellation)>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Timing {
        // A browser sign-in whose page never calls back ends quietly after this.
        std::chrono::milliseconds browserSignInLimit = std::chrono::minutes(10);
    };

    // The optional parts of the designated constructor; empty ones take the defaults.
    struct Options {
        std::optional<DeviceDescription> device;
        // Where this machine is read when `device` is not given; none: the system's.
        std::optional<DeviceIdentity::Sources> deviceSources;
        std::shared_ptr<NetworkConnectivity> connectivity;
        std::optional<QString> appName;
        CredentialStateQuery appleCredentialState;
        BrowserOpener openBrowser;
        LoopSleep loopSleep;
        Clock clock;
        Timing timing;
        // Where tokens of sessions ended without the service's answer wait to be ended there; none keeps
        // them for this run only.
        std::optional<KeychainItem> endedSessions;
    };

    AccountModel(TavrinClient client, std::shared_ptr<const AccountStore> store, platform::UserDefaults defaults, Storage storage,
                 Options options, QObject *parent = nullptr);
    // The application's: its own connectivity watch, the real transport, the secret-store account item and
    // the standard user defaults; the desktop's browser unless `openBrowser` is given, this machine's
    // device unless `device` is; with `deviceKey`, every request proves the device with it.
    AccountModel(TavrinConfiguration configuration, ClientIdentity identity, KeychainServices keychain, Storage storage,
                 std::optional<QString> appName = std::nullopt, BrowserOpener openBrowser = {}, std::optional<DeviceDescription> device = std::nullopt,
                 std::shared_ptr<const SigningKey> deviceKey = nullptr, QObject *parent = nullptr);
    ~AccountModel() override;

    // The process-wide "account" logger.
    static const TavrinLogger &log();
    static const Notice &storageFailureNotice();
    // What the page says when the stored account could not be read at launch: no change was made, so
    // not the storage failure's; without a keyring service, that sentence.
    static Notice storageUnreadableNotice(bool noKeyringService);
    // The title of the notice a failed check-in shows (its text is the failure's).
    static QString checkInFailedTitle();
    // What it says while the keyring holding the account is locked; the account is read again once it
    // is unlocked.
    static const Notice &storageLockedNotice();

    const TavrinClient &client() const { return m_client; }
    // Published (deviceChanged): without a machine ID the identifier is read from the keyring off the
    // model's thread, and is empty until then (see isReadingDevice); check-ins, sign-ins and support
    // reports wait for it.
    const DeviceDescription &device() const { return m_device; }
    const std::shared_ptr<const AccountStore> &store() const { return m_store; }
    const platform::UserDefaults &defaults() const { return m_defaults; }
    const Storage &storage() const { return m_storage; }
    const QString &appName() const { return m_appName; }
    const std::shared_ptr<NetworkConnectivity> &connectivity() const { return m_connectivity; }

    // Published state.
    const std::optional<ServiceStatus> &status() const { return m_status; }
    bool statusIsProvisional() const { return m_statusIsProvisional; }
    const std::optional<StoredAccount> &account() const { return m_account; }
    Activity activity() const { return m_activity; }
    bool isCheckingIn() const { return m_isCheckingIn; }
    // The last check-in that ended had no answer: status and account are those of the last good one.
    bool lastCheckInFailed() const { return m_lastCheckInFailed; }
    // What the service answered to that failed check-in when it did answer (a refusal, an answer too
    // large or not understood); none when it succeeded or never reached the service. Changes with
    // lastCheckInFailedChanged.
    const std::optional<TavrinError> &lastFailedCheckInAnswer() const { return m_lastFailedCheckInAnswer; }
    bool isOnline() const { return m_isOnline; }
    const std::optional<Notice> &notice() const { return m_notice; }
    // Views dismiss the notice with nothing.
    void setNotice(std::optional<Notice> notice);

    bool isSignedIn() const { return m_account && !m_account->token.isEmpty(); }
    bool isSessionExpired() const { return m_account && m_account->token.isEmpty(); }
    bool isBusy() const { return m_activity != Activity::idle; }
    bool isReleaseVersion() const { return m_status && m_status->isPrerelease == false; }
    bool isDirectDistribution() const { return m_client.identity().channel.isDirect(); }
    // Whether support reports are offered: true while no status is known.
    bool diagnosticsEnabled() const { return !m_status || m_status->diagnosticsEnabled; }
    // Device, account and release state, one line each.
    QString supportSummary() const;

    // What tests look at.
    std::uint64_t sessionGeneration() const { return m_sessionGeneration; }
    const std::optional<QString> &expiredSessionToken() const { return m_expiredSessionToken; }
    qsizetype signOutTaskCount() const { return m_signOutTasks.size(); }
    // Sessions signed out without an answer of the service, still to be ended there. Reads the keyring:
    // for tests, off the application's thread.
    QStringList endedSessionTokens() const;
    bool isStarted() const { return m_checkInLoop.has_value(); }
    // Whether the stored account is still being read (a locked keyring may be asking for its password).
    bool isLoadingAccount() const { return m_loadingAccount; }

    // Starts the check-in loop and the connectivity watch; nothing while started.
    void start();
    // Stops the loop, cancels work in flight and the watch.
    void stop();
    platform::ModelTask<> shutdown() override;

    // True when an answer was applied. Joins a running check-in; skipped when the last one ended less
    // than `minimumInterval` ago.
    platform::ModelTask<bool> checkIn(std::chrono::milliseconds minimumInterval);
    platform::ModelTask<bool> refresh(std::chrono::milliseconds minimumInterval) { return checkIn(minimumInterval); }
    // Starts a check-in and ignores its result.
    void requestCheckIn();
    void connectivityChanged(bool online);
    // Keeps the account with an empty token when `token` is its current one.
    void expireSession(const QString &token);

    platform::ModelTask<> checkAppleCredential();
    // Starts the browser sign-in unless busy.
    // `anchor`: the window the sign-in was started from, brought back to the front once the browser
    // hands the sign-in back.
    void signInWithAppleInBrowser(QPointer<QWindow> anchor = {});
    QWindow *presentationAnchor() const { return m_anchor; }
    // Ends a waiting browser sign-in as if its page had been closed.
    void cancelBrowserSignIn();
    bool browserSignInWaiting() const { return m_browserWait.has_value(); }

    // Forgets the account at once; the session is ended on the service in the background.
    void signOut();
    void deleteAccount();

    platform::ModelTask<DiagnosticReceipt> submitDiagnostics(QString archive, QString description, QString email, QString category);

    // Makes `account` the model's and the store's; true when the store took it. A store that may wait
    // is written off the model's thread, in the order of the calls: true then says the write was begun,
    // and its failure reaches the notice when it ends (see isSavingAccount).
    bool persist(const std::optional<StoredAccount> &account);
    bool isSavingAccount() const { return m_savesUnderWay > 0; }
    bool isReadingDevice() const { return bool(m_deviceRead); }
    void saveServiceSnapshot(const ServiceStatus &status);

Q_SIGNALS:
    void statusChanged();
    void statusIsProvisionalChanged();
    void accountChanged();
    void activityChanged();
    void isCheckingInChanged();
    void lastCheckInFailedChanged();
    void isOnlineChanged();
    void noticeChanged();
    void signOutTasksChanged();
    void deviceChanged();

private:
    struct CheckInRun {
        QPromise<void> promise;
        std::optional<QString> token;
        bool result = false;
        // Callers that wait for this run besides the one that started it.
        std::atomic<int> joined = 0;
        // Its starter gave up while no one else waited, and it was cancelled.
        std::atomic<bool> givenUp = false;
    };

    AccountModel(std::shared_ptr<NetworkConnectivity> connectivity, TavrinConfiguration configuration, ClientIdentity identity,
                 KeychainServices keychain, Storage storage, std::optional<QString> appName, BrowserOpener openBrowser,
                 std::optional<DeviceDescription> device, std::shared_ptr<const SigningKey> deviceKey, QObject *parent);

    void restoreServiceSnapshot();
    // Reads the stored account off the model's thread; a locked keyring is read again once unlocked.
    void loadAccount();
    platform::ModelTask<> loadAccountBody(platform::Cancellation cancellation);
    void noteLoadFailure(const std::exception &error);
    void noteSaveFailure(const std::exception_ptr &error);
    void noteSaved();
    platform::ModelTask<> saveBody(QFuture<void> saving, std::uint64_t serial, std::shared_ptr<QPromise<bool>> settled,
                                   platform::Cancellation cancellation);
    // Whether the last change reached the store, once its write ended.
    platform::ModelTask<bool> lastSaveSettled();
    platform::ModelTask<> readDeviceBody(KeychainItem item, QString bundleID, platform::Cancellation cancellation);
    // Returns once the device's identifier is known.
    platform::ModelTask<> deviceKnown();
    void startCheckInLoop();
    platform::ModelTask<> checkInLoop(platform::Cancellation cancellation);
    platform::ModelTask<> requestedCheckIn(platform::Cancellation cancellation);
    platform::ModelTask<> checkInBody(std::shared_ptr<CheckInRun> run, std::optional<QString> token, std::uint64_t generation,
                                      platform::Cancellation cancellation);
    platform::ModelTask<bool> performCheckIn(std::optional<QString> token, std::uint64_t generation, platform::Cancellation cancellation);
    void adoptAccountSummary(const AccountSummary &summary, const std::optional<QString> &token);
    void checkInEnded(const std::exception_ptr &failure, bool sessionSent);
    // The notice's text for a check-in that failed, with or without the session's token.
    static QString checkInFailureText(const std::exception_ptr &failure, bool sessionSent);

    platform::ModelTask<> browserSignIn(std::optional<QString> snapshot, platform::Cancellation cancellation);
    void failBrowserSignIn(const std::exception_ptr &error, const std::optional<QString> &snapshot);
    void adoptSignIn(const AccountSummary &summary, const QString &token, const QString &appleUserID);
    bool accountUnchanged(const std::optional<QString> &snapshot) const;
    std::optional<QString> currentToken() const;

    platform::ModelTask<> endSession(QUuid id, QString token, platform::Cancellation cancellation);
    void rememberEndedSession(const QString &token, bool keep);
    void sendEndedSessions();
    platform::ModelTask<> endedSessionsBody(platform::Cancellation cancellation);
    platform::ModelTask<> deleteBody(StoredAccount copy, platform::Cancellation cancellation);
    void fail(const std::exception_ptr &error, const QString &token, const QString &title, const QString &during);
    bool isCurrent(const QString &token) const;

    void setActivity(Activity activity);
    void setCheckingIn(bool checking);

    const TavrinClient m_client;
    const std::shared_ptr<const AccountStore> m_store;
    const platform::UserDefaults m_defaults;
    const Storage m_storage;
    DeviceDescription m_device;
    const QString m_appName;
    const std::shared_ptr<NetworkConnectivity> m_connectivity;
    const CredentialStateQuery m_appleCredentialState;
    const BrowserOpener m_openBrowser;
    const LoopSleep m_loopSleep;
    const Clock m_clock;
    const Timing m_timing;

    std::optional<ServiceStatus> m_status;
    bool m_statusIsProvisional = false;
    bool m_loadingAccount = false;
    bool m_waitingForUnlock = false;
    std::optional<StoredAccount> m_account;
    std::uint64_t m_saveSerial = 0;
    int m_savesUnderWay = 0;
    std::optional<QFuture<bool>> m_lastSaveSettled;
    std::shared_ptr<QPromise<void>> m_deviceRead;
    Activity m_activity = Activity::idle;
    bool m_isCheckingIn = false;
    bool m_lastCheckInFailed = false;
    std::optional<TavrinError> m_lastFailedCheckInAnswer;
    bool m_isOnline;
    std::optional<Notice> m_notice;

    std::optional<Handle> m_checkInLoop;
    std::shared_ptr<CheckInRun> m_checkInTask;
    std::optional<Handle> m_checkInHandle;
    std::optional<QString> m_checkInToken;
    std::optional<std::chrono::steady_clock::time_point> m_lastCheckInEnded;
    std::uint64_t m_sessionGeneration = 0;
    QHash<QUuid, Handle> m_signOutTasks;
    std::optional<QString> m_expiredSessionToken;
    std::optional<platform::Cancellation> m_browserWait;
    QPointer<QWindow> m_anchor;
    const std::optional<KeychainItem> m_endedSessionItem;
    QStringList m_endedSessionsInMemory;
    bool m_sendingEndedSessions = false;
};

} // namespace tavrin
