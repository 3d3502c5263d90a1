/*
 * Keeps the account, the service's status and the device identifier, and runs check-in, sign-in,
 * sign-out and deletion as owned coroutine tasks. Sign-in, expiry and sign-out change the account
 * through persist, which updates memory, then the store, and marks an unsaved change with a flag
 * in the defaults. Tasks note the token or session generation before they wait and drop a result
 * that no longer fits. start begins the check-in loop, an online report restarts it, and stop
 * cancels it. Sessions the service did not confirm as ended are kept and sent again later.
 */
#include "TavrinAccount/AccountModel.h"

#include "Platform/CoreWork.h"
#include "Platform/FutureAwait.h"
#include "Platform/Bundle.h"
#include "Platform/HarnessError.h"
#include "Platform/QueueWork.h"
#include "Platform/Sleep.h"
#include "Platform/UserError.h"
#include "TavrinAccount/BrowserSession.h"
#include "TavrinAccount/DeviceProofTransport.h"
#include "TavrinCore/AppleWebSignIn.h"
#include "TavrinCore/TavrinError.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinCore/TavrinToken.h"
#include "TavrinDevice/CheckInSchedule.h"
#include "TavrinDevice/DeviceIdentity.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>

namespace tavrin {

using namespace std::chrono_literals;

namespace {

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Gives "unknown" both when no status has been received and when the status does not say, so
// neither reads as "false" in a log or a support summary.
QString prereleaseText(const std::optional<ServiceStatus> &status)
{
    if (!status || !status->isPrerelease) return QStringLiteral("unknown");
    return flag(*status->isPrerelease);
}

QString firstEight(const QString &text) { return text.left(8); }

// The account's keyring items are read and written here, off the model's thread (the keyring may wait
// for its unlock prompt), one call after another in the order they were made.
platform::SerialQueue &accountKeyringQueue()
{
    static platform::SerialQueue queue(QStringLiteral("dev.orvane.account-keyring"));
    return queue;
}

DeviceIdentity::Sources deviceSources(const AccountModel::Options &options)
{
    return options.deviceSources ? *options.deviceSources : DeviceIdentity::Sources::system();
}

// A missing item, a failed read and text that does not parse all give an empty list, so callers
// need no error path. Elements that are not strings are skipped.
QStringList readEndedSessions(const KeychainItem &item)
{
    try {
        const std::optional<QByteArray> data = item.read();
        if (!data) return {};
        QStringList tokens;
        for (const nlohmann::json &each : nlohmann::json::parse(data->toStdString()))
            if (each.is_string()) tokens.append(QString::fromStdString(each.get<std::string>()));
        return tokens;
    } catch (const std::exception &) {
        return {};
    }
}

QStringList changedEndedSessions(QStringList tokens, const QString &token, bool keep)
{
    // Removing first keeps a token from being listed twice, and adding it again moves it to the
    // end, where the trimming below reaches it last.
    tokens.removeAll(token);
    if (keep) tokens.append(token);
    // A bounded list: the oldest sessions have long expired on the service anyway.
    while (tokens.size() > 16) tokens.removeFirst();
    return tokens;
}

// The client's and the platform's failure of a cancelled wait.
bool isCancellationFailure(const std::exception_ptr &failure) { return platform::isCancellationError(failure); }

AccountModel::CredentialStateQuery defaultCredentialState(bool direct)
{
    // The throw happens inside the coroutine, so it surfaces where the task is awaited.
    // checkAppleCredential catches it there and leaves the account alone.
    return [direct](QString) -> QCoro::Task<AccountModel::CredentialState> {
        // Apple's credential-state service exists only natively; a direct build never asks it.
        if (!direct) throw TavrinError::transport(QStringLiteral("unavailable"));
        co_return AccountModel::CredentialState::authorized;
    };
}

// The bundle's display name, else its name, else a neutral phrase.
QString defaultAppName()
{
    const platform::Bundle bundle = platform::Bundle::main();
    for (const QString key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
        const QVariant value = bundle.infoValue(key);
        // A value of another type counts as missing, so the next key is tried instead of showing
        // converted text.
        if (value.typeId() == QMetaType::QString) return value.toString();
    }
    return QStringLiteral("this app");
}

QCoro::Task<> defaultLoopSleep(std::chrono::milliseconds wait, platform::Cancellation cancellation)
{
    co_await platform::sleepFor(wait, cancellation);
}

// The parts of a refused callback address that may be logged: never a value.
QString refusedLinkDescription(const QString &address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().isEmpty() ? QStringLiteral("none") : url.scheme();
    const QString host = url.host(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("none") : url.host(QUrl::FullyEncoded);
    // Only the presence of a path is told, since a path can carry data just as a query can.
    const QString path = url.path().isEmpty() ? QStringLiteral("empty") : QStringLiteral("present");
    QStringList names;
    if (url.isValid() && url.hasQuery()) {
        // Names are cut at the first equals sign: a query of state=abc&code=xyz is logged as
        // state,code.
        for (const QString &field : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts))
            names.append(QUrl::fromPercentEncoding(field.section(QLatin1Char('='), 0, 0).toUtf8()));
    }
    // The four texts are filled in by one arg call, so a percent sign and digit inside a host or
    // field name are not taken for a placeholder.
    return QStringLiteral("scheme %1, host %2, path %3, fields %4").arg(scheme, host, path, names.join(QLatin1Char(',')));
}

} // namespace

const TavrinLogger &AccountModel::log()
{
    static const TavrinLogger logger(QStringLiteral("account"));
    return logger;
}

// The notice also serves as a marker: noteSaved compares the current notice with this one to
// decide whether a successful save may clear it.
const AccountModel::Notice &AccountModel::storageFailureNotice()
{
    static const Notice notice{QStringLiteral("Account Storage Failed"),
                               QStringLiteral("The account change could not be saved on this device. Sign in again after the next launch.")};
    return notice;
}

AccountModel::Notice AccountModel::storageUnreadableNotice(bool noKeyringService)
{
    return Notice{QStringLiteral("Account Unavailable"),
                  noKeyringService ? platform::SecretStatus::noServiceText()
                                   : QStringLiteral("The stored account could not be read on this computer. Sign in again.")};
}

// checkInEnded recognises its own notice by this title, so another notice with the same title
// would be replaced or cleared by the next check-in.
QString AccountModel::checkInFailedTitle() { return QStringLiteral("Check-In Failed"); }

const AccountModel::Notice &AccountModel::storageLockedNotice()
{
    static const Notice notice{QStringLiteral("Account Unavailable"),
                               QStringLiteral("The keyring is locked. Unlock it, and the account is read again.")};
    return notice;
}

AccountModel::AccountModel(TavrinClient client, std::shared_ptr<const AccountStore> store, platform::UserDefaults defaults, Storage storage,
                           Options options, QObject *parent)
    : platform::AsyncModel(parent), m_client(std::move(client)), m_store(std::move(store)), m_defaults(std::move(defaults)),
      m_storage(std::move(storage)),
      m_device(options.device ? std::move(*options.device) : DeviceIdentity::currentWithoutKeyring(m_client.identity().bundleID, deviceSources(options))),
      m_appName(options.appName ? std::move(*options.appName) : defaultAppName()), m_connectivity(std::move(options.connectivity)),
      m_appleCredentialState(options.appleCredentialState ? std::move(options.appleCredentialState)
                                                          : defaultCredentialState(m_client.identity().channel.isDirect())),
      m_openBrowser(options.openBrowser ? std::move(options.openBrowser) : BrowserSession::opener()),
      m_loopSleep(options.loopSleep ? std::move(options.loopSleep) : LoopSleep(&defaultLoopSleep)),
      m_clock(options.clock ? std::move(options.clock) : Clock([] { return std::chrono::steady_clock::now(); })), m_timing(options.timing),
      m_isOnline(!m_connectivity), m_endedSessionItem(std::move(options.endedSessions))
{
    // An empty identifier means it has yet to be read. The promise made here is what deviceKnown
    // waits for, so requests that carry the identifier can be held until readDeviceBody finishes.
    if (m_device.id.isEmpty()) {
        // Kept in the keyring: read off this thread.
        m_deviceRead = std::make_shared<QPromise<void>>();
        m_deviceRead->start();
        const QString bundleID = m_client.identity().bundleID;
        launchOwnedTask(&AccountModel::readDeviceBody, DeviceIdentity::storedIdentifierItem(bundleID, deviceSources(options).calls), bundleID);
    }
    // persist sets this flag before a change and noteSaved removes it after a successful save, so
    // finding it at launch means the store may hold an account the user has already left.
    if (m_defaults.boolValue(m_storage.suppressAccountRestoreKey) == true) {
        // The last change never reached the store: what it holds is stale, so it is cleared, not loaded.
        persist(std::nullopt);
    } else if (m_store->mayWait()) {
        // Reading may block on an unlock prompt, so it goes to a task and the model starts without
        // an account. loadAccountBody fills it in later.
        loadAccount();
    } else {
        try {
            m_account = m_store->load();
        } catch (const std::exception &error) {
            noteLoadFailure(error);
        }
    }
    restoreServiceSnapshot();
    log().info(QStringLiteral("Account state at launch: device %1, signed in = %2, session expired = %3, prerelease = %4%5")
                   .arg(m_deviceRead ? QStringLiteral("(being read)") : m_device.shortID(), flag(isSignedIn()), flag(isSessionExpired()), prereleaseText(m_status),
                        m_statusIsProvisional ? QStringLiteral(" (provisional)") : QString()));
}

// Creates the connectivity watch and passes it to the next constructor, because the client's
// online test and the model's options must refer to the same watch.
AccountModel::AccountModel(TavrinConfiguration configuration, ClientIdentity identity, KeychainServices keychain, Storage storage,
                           std::optional<QString> appName, BrowserOpener openBrowser, std::optional<DeviceDescription> device,
                           std::shared_ptr<const SigningKey> deviceKey, QObject *parent)
    : AccountModel(std::make_shared<NetworkConnectivity>(), std::move(configuration), std::move(identity), std::move(keychain), std::move(storage),
                   std::move(appName), std::move(openBrowser), std::move(device), std::move(deviceKey), parent)
{
}

namespace {

// Without a key requests use the plain transport; with one, the same transport is wrapped in the
// device-proof layer.
std::shared_ptr<const TavrinTransport> applicationTransport(std::shared_ptr<const SigningKey> deviceKey)
{
    auto transport = std::make_shared<const URLSessionTransport>();
    if (!deviceKey) return transport;
    return std::make_shared<const DeviceProofTransport>(std::move(transport), std::move(deviceKey));
}

} // namespace

AccountModel::AccountModel(std::shared_ptr<NetworkConnectivity> connectivity, TavrinConfiguration configuration, ClientIdentity identity,
                           KeychainServices keychain, Storage storage, std::optional<QString> appName, BrowserOpener openBrowser,
                           std::optional<DeviceDescription> device, std::shared_ptr<const SigningKey> deviceKey, QObject *parent)
    : AccountModel(TavrinClient(std::move(configuration), std::move(identity), applicationTransport(std::move(deviceKey)),
                                [watch = std::weak_ptr<NetworkConnectivity>(connectivity)] {
                                    // The client holds the watch weakly and so does not keep it
                                    // alive. Once the watch is gone the answer is offline.
                                    const std::shared_ptr<NetworkConnectivity> alive = watch.lock();
                                    return alive && alive->isOnline();
                                }),
                   std::make_shared<const KeychainAccountStore>(keychain.account, QStringLiteral("Account")), platform::UserDefaults::standard(),
                   std::move(storage),
                   // Copied, not moved: the client's watch is made from it in another argument, and g++
                   // evaluates arguments right to left (a moved-from watch is never online).
                   Options{.device = std::move(device),
                           .connectivity = connectivity,
                           .appName = std::move(appName),
                           .openBrowser = std::move(openBrowser),
                           .endedSessions = KeychainItem(keychain.account, QStringLiteral("ended-session"), QStringLiteral("Ended session"),
                                                         KeychainCalls::live())},
                   parent)
{
}

AccountModel::~AccountModel()
{
    if (m_connectivity) m_connectivity->stop();
}

void AccountModel::setNotice(std::optional<Notice> notice) { assignIfChanged(m_notice, std::move(notice), &AccountModel::noticeChanged); }

void AccountModel::setActivity(Activity activity) { assignIfChanged(m_activity, activity, &AccountModel::activityChanged); }

void AccountModel::setCheckingIn(bool checking) { assignIfChanged(m_isCheckingIn, checking, &AccountModel::isCheckingInChanged); }

// Has three outcomes: none without an account, an empty string for an account whose session
// expired, and otherwise the session's token. Comparisons rely on the first two being different.
std::optional<QString> AccountModel::currentToken() const
{
    if (!m_account) return std::nullopt;
    return m_account->token;
}

// Used after a wait to see whether the account moved on. A snapshot of an empty token does not
// match a missing account, so signing out of an expired session also counts as a change.
bool AccountModel::accountUnchanged(const std::optional<QString> &snapshot) const { return currentToken() == snapshot; }

QString AccountModel::supportSummary() const
{
    QString account = QStringLiteral("Account: ") + (isSignedIn()         ? QStringLiteral("signed in")
                                                     : isSessionExpired() ? QStringLiteral("session expired")
                                                                          : QStringLiteral("not signed in"));
    if (m_account) account += QStringLiteral(", ") + firstEight(m_account->accountID);
    QString release = QStringLiteral("Release: ");
    if (!m_status) {
        release += QStringLiteral("service never reached");
    } else {
        release += QStringLiteral("prerelease = ") + prereleaseText(m_status) + QStringLiteral(", production version ") +
                   m_status->productionVersion.value_or(QStringLiteral("none"));
        if (m_statusIsProvisional) release += QStringLiteral(" (provisional)");
    }
    return QStringList{QStringLiteral("Device ID: ") + m_device.id, account, release}.join(QLatin1Char('\n'));
}

// Storage and start-up

bool AccountModel::persist(const std::optional<StoredAccount> &account)
{
    // Set before anything else changes. If the process ends before the store is updated, the next
    // launch clears the stored account instead of restoring an outdated one.
    m_defaults.set(m_storage.suppressAccountRestoreKey, platform::DefaultsValue(true));
    const auto identity = [](const std::optional<StoredAccount> &value) {
        return value ? std::optional(std::pair(value->accountID, value->token)) : std::nullopt;
    };
    // Must come before the assignment, which overwrites the old identity. A new name or e-mail
    // leaves the generation alone, so a check-in under way stays valid; a new account or token
    // raises it and makes that check-in's answer stale.
    if (identity(account) != identity(m_account)) ++m_sessionGeneration;
    assignIfChanged(m_account, account, &AccountModel::accountChanged);
    if (m_store->mayWait()) {
        // The closure owns the store pointer and a copy of the account, so the queue's thread does
        // not touch the model.
        auto write = [store = m_store, account] { store->save(account); };
        const platform::CoreWork<void> saving = platform::queueWork(accountKeyringQueue(), std::move(write));
        auto settled = std::make_shared<QPromise<bool>>();
        settled->start();
        m_lastSaveSettled = settled->future();
        // With saves 4 and 5 under way, m_saveSerial is 5. When 4 succeeds, saveBody leaves the
        // restore flag in place; when 5 succeeds, it removes the flag.
        const std::uint64_t serial = ++m_saveSerial;
        ++m_savesUnderWay;
        // Let finish at quitting: the store must hold the last change.
        const bool started = launchOwnedTask(false, [this, saving = saving.future(), serial, settled](platform::Cancellation cancellation) {
                                 return saveBody(saving, serial, settled, std::move(cancellation));
                             }).has_value();
        if (!started) {
            --m_savesUnderWay;
            // Without a task nothing will observe the write, so it counts as not saved. The
            // restore flag stays set and a waiter in lastSaveSettled still gets its answer.
            settled->addResult(false);
            settled->finish();
        }
        // For a store that may wait, true means that the write was queued, not that it succeeded.
        // A caller that needs the outcome awaits lastSaveSettled.
        return true;
    }
    try {
        m_store->save(account);
    } catch (...) {
        noteSaveFailure(std::current_exception());
        return false;
    }
    noteSaved();
    return true;
}

// Leaves the restore flag set, which is what makes the next launch ignore and clear the old stored
// account.
void AccountModel::noteSaveFailure(const std::exception_ptr &error)
{
    log().error(QStringLiteral("The stored account could not be updated; restoration is disabled"), error);
    setNotice(storageFailureNotice());
}

void AccountModel::noteSaved()
{
    m_defaults.remove(m_storage.suppressAccountRestoreKey);
    // Only notices about storage are cleared, as a good save has answered them. A notice about a
    // failed sign-in, for example, stays.
    if (m_notice == storageFailureNotice() || m_notice == storageUnreadableNotice(false) || m_notice == storageUnreadableNotice(true) ||
        m_notice == storageLockedNotice())
        setNotice(std::nullopt);
}

platform::ModelTask<> AccountModel::saveBody(QFuture<void> saving, std::uint64_t serial, std::shared_ptr<QPromise<bool>> settled,
                                             platform::Cancellation)
{
    bool saved = true;
    try {
        co_await platform::awaitFuture(saving);
    } catch (...) {
        saved = false;
        noteSaveFailure(std::current_exception());
    }
    --m_savesUnderWay;
    // A later change still on its way decides whether the store holds the model's account.
    if (saved && serial == m_saveSerial) noteSaved();
    // Settled last, so that the flag and the notice are already up to date when a waiter goes on.
    settled->addResult(saved);
    settled->finish();
}

platform::ModelTask<bool> AccountModel::lastSaveSettled()
{
    if (!m_lastSaveSettled) co_return true;
    // Copied before the wait, because another persist may replace the member meanwhile. The caller
    // gets the outcome of the save that was the latest when it asked.
    const QFuture<bool> settled = *m_lastSaveSettled;
    co_return co_await platform::awaitFuture(settled);
}

platform::ModelTask<> AccountModel::readDeviceBody(KeychainItem item, QString bundleID, platform::Cancellation cancellation)
{
    QString identifier;
    try {
        auto read = [item, bundleID] { return DeviceIdentity::storedIdentifier(item, bundleID); };
        identifier = co_await platform::coreWork(cancellation, std::move(read));
    } catch (const std::exception &) {
        // Cancelled: the model is going.
    }
    // Clears the member so that later calls to deviceKnown return at once, while the local pointer
    // keeps the promise alive for those already waiting.
    const std::shared_ptr<QPromise<void>> read = std::exchange(m_deviceRead, nullptr);
    if (!identifier.isEmpty()) {
        m_device.id = identifier;
        log().info(QStringLiteral("Device identifier read: device %1").arg(m_device.shortID()));
        Q_EMIT deviceChanged();
    }
    // Finished after a failed read too, or a check-in or sign-in would wait forever. The
    // identifier is set before this, so waiters that resume see it.
    read->finish();
}

platform::ModelTask<> AccountModel::deviceKnown()
{
    if (!m_deviceRead) co_return;
    // Taken before the wait, since readDeviceBody clears m_deviceRead before it finishes the
    // promise.
    const QFuture<void> read = m_deviceRead->future();
    co_await platform::awaitFuture(read);
}

void AccountModel::noteLoadFailure(const std::exception &error)
{
    log().error(QStringLiteral("The stored account could not be loaded"), error);
    const auto *failure = dynamic_cast<const KeychainFailure *>(&error);
    // An error that is not a KeychainFailure has no status and counts as a general one, which
    // leads to the unreadable notice and not to waiting for an unlock.
    const int status = failure ? failure->status() : platform::SecretStatus::otherError;
    if (status == platform::SecretStatus::accessDenied) {
        log().notice(QStringLiteral("Account not read: ") + storageLockedNotice().text);
        setNotice(storageLockedNotice());
        // Read again once the keyring is unlocked, however that happens: it is looked at on a schedule too,
        // for an unlock that says nothing.
        if (platform::KeyringWatch *watch = platform::KeyringWatch::instance())
            watch->waitForUnlock(this, [this] { return m_notice == storageLockedNotice(); });
        // The connection lasts as long as the model, so it is made once; a second locked read
        // would otherwise start two loads per unlock. The handler acts only while the locked
        // notice is still the current one.
        if (!m_waitingForUnlock) {
            if (platform::KeyringWatch *watch = platform::KeyringWatch::instance()) {
                m_waitingForUnlock = true;
                connect(watch, &platform::KeyringWatch::unlocked, this, [this] {
                    if (m_notice == storageLockedNotice() && !m_loadingAccount) loadAccount();
                });
            }
        }
        return;
    }
    setNotice(storageUnreadableNotice(status == platform::SecretStatus::noBackendAvailable));
}

void AccountModel::loadAccount()
{
    // Several unlock signals can arrive during one read; they must not start a second one.
    if (m_loadingAccount) return;
    if (launchOwnedTask(&AccountModel::loadAccountBody)) m_loadingAccount = true;
}

platform::ModelTask<> AccountModel::loadAccountBody(platform::Cancellation cancellation)
{
    // A sign-in or sign-out made meanwhile is newer than what is read.
    const std::uint64_t generation = m_sessionGeneration;
    std::optional<StoredAccount> loaded;
    std::exception_ptr failure;
    try {
        // Captures the store's shared pointer, so the store outlives the read even if the model
        // goes first.
        auto read = [store = m_store] { return store->load(); };
        loaded = co_await platform::coreWork(cancellation, std::move(read));
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before the early returns below, so that a cancelled, outdated or failed read does not
    // block a later attempt after an unlock.
    m_loadingAccount = false;
    // If the user signs in during the read, the generation goes from 0 to 1, say, and the loaded
    // account is dropped instead of overwriting the new one.
    if (cancellation.isCancelled() || quitting() || generation != m_sessionGeneration) co_return;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            noteLoadFailure(error);
        }
        co_return;
    }
    if (m_notice == storageLockedNotice()) setNotice(std::nullopt);
    // The account came from the store, so it is not saved back and the generation stays as it is.
    // A check-in sent without a token is still recognised as outdated, because performCheckIn
    // compares tokens as well.
    if (loaded) assignIfChanged(m_account, loaded, &AccountModel::accountChanged);
    log().info(QStringLiteral("Account read from the keyring: signed in = %1, session expired = %2").arg(flag(isSignedIn()), flag(isSessionExpired())));
    if (!loaded) co_return;
    // The check-ins so far went without the account's session.
    if (m_checkInLoop) startCheckInLoop();
}

// Shows the last known status until a check-in answers. Without a snapshot, or with one that
// cannot be parsed or evaluated for this client, the status stays unset.
void AccountModel::restoreServiceSnapshot()
{
    const std::optional<QByteArray> data = m_defaults.dataValue(m_storage.snapshotKey);
    if (!data) return;
    ServiceSnapshot snapshot;
    try {
        snapshot = nlohmann::json::parse(data->toStdString()).get<ServiceSnapshot>();
    } catch (const std::exception &) {
        return;
    }
    const std::optional<ServiceSnapshot::Evaluation> evaluation = snapshot.statusFor(m_client.identity());
    if (!evaluation) return;
    assignIfChanged(m_status, std::optional(evaluation->status), &AccountModel::statusChanged);
    // Provisional marks a status worked out again from the snapshot and not received as such; the
    // next applied check-in sets this to false.
    assignIfChanged(m_statusIsProvisional, evaluation->reevaluated, &AccountModel::statusIsProvisionalChanged);
}

void AccountModel::saveServiceSnapshot(const ServiceStatus &status)
{
    const ClientIdentity &identity = m_client.identity();
    // The client's bundle, version and channel are kept beside the status, so that a later launch
    // can judge the status against the identity it then has.
    const ServiceSnapshot snapshot{status, identity.bundleID, identity.version, identity.channel, QDateTime::currentDateTimeUtc()};
    try {
        const nlohmann::json encoded = snapshot;
        m_defaults.set(m_storage.snapshotKey, platform::DefaultsValue(QByteArray::fromStdString(encoded.dump())));
    } catch (const std::exception &) {
        // The old snapshot stays.
    }
}

void AccountModel::start()
{
    // The handle marks the model as started, even after the loop itself has ended for lack of a
    // network. stop resets it, so start may be called again afterwards.
    if (m_checkInLoop) return;
    if (m_connectivity) {
        const QPointer<AccountModel> self(this);
        m_connectivity->start([self](bool online) {
            // Reported on the watch's own queue: posted to the application, so this thread never touches a
            // model that may be going, and the model is reached on its own thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, online] {
                    if (self) self->connectivityChanged(online);
                },
                Qt::QueuedConnection);
        });
    }
    startCheckInLoop();
    sendEndedSessions();
}

void AccountModel::stop()
{
    if (m_checkInLoop) m_checkInLoop->cancellation.cancel();
    // Reset, not just cancelled: connectivityChanged tests this handle and would otherwise start
    // the loop again after the stop.
    m_checkInLoop.reset();
    if (m_checkInHandle) m_checkInHandle->cancellation.cancel();
    // If a cancelled request ends without a status answer, endSession keeps its token for a later
    // attempt.
    for (const Handle &task : std::as_const(m_signOutTasks)) task.cancellation.cancel();
    if (!m_signOutTasks.isEmpty()) {
        // Emptied here, so the tasks find nothing to remove when they finish and do not signal the
        // change a second time.
        m_signOutTasks.clear();
        Q_EMIT signOutTasksChanged();
    }
    if (m_connectivity) m_connectivity->stop();
}

platform::ModelTask<> AccountModel::shutdown()
{
    // stop ends the loop, the check-in and the sign-outs but not a wait for the browser, which has
    // its own cancellation. Both are cancelled before the base class is awaited.
    stop();
    cancelBrowserSignIn();
    co_await platform::AsyncModel::shutdown();
}

// Check-in

void AccountModel::startCheckInLoop()
{
    // The old loop is cancelled first, so two loops do not keep checking in side by side.
    if (m_checkInLoop) m_checkInLoop->cancellation.cancel();
    m_checkInLoop = launchOwnedTask(&AccountModel::checkInLoop);
}

platform::ModelTask<> AccountModel::checkInLoop(platform::Cancellation cancellation)
{
    int failures = 0;
    for (;;) {
        // Offline ends the loop instead of making it poll; connectivityChanged starts a new one
        // when the network returns.
        if (cancellation.isCancelled() || !m_isOnline) co_return;
        const bool applied = co_await checkIn(0ms);
        // Counts failures in a row for the retry delay: two failures give retryDelay(1), then
        // retryDelay(2), and a success sets the count back to 0.
        failures = applied ? 0 : failures + 1;
        const std::chrono::milliseconds wait = applied ? std::chrono::milliseconds(CheckInSchedule::interval)
                                                       : std::chrono::milliseconds(CheckInSchedule::retryDelay(failures));
        // A coroutine lambda reads its captures from the closure object, so a local copy keeps
        // that object alive for the whole wait.
        const LoopSleep sleep = m_loopSleep;
        try {
            co_await sleep(wait, cancellation);
        } catch (const std::exception &) {
            co_return;
        }
        if (cancellation.isCancelled()) co_return;
    }
}

void AccountModel::connectivityChanged(bool online)
{
    // Updated first, because the loop and sendEndedSessions both test m_isOnline and would give up
    // on the old value.
    assignIfChanged(m_isOnline, online, &AccountModel::isOnlineChanged);
    // An online report restarts the loop even when the model was already online, which cuts short
    // whatever remained of a retry delay.
    if (online && m_checkInLoop) {
        startCheckInLoop();
        sendEndedSessions();
    }
    if (!online && m_checkInHandle) m_checkInHandle->cancellation.cancel();
}

void AccountModel::requestCheckIn() { launchOwnedTask(&AccountModel::requestedCheckIn); }

platform::ModelTask<> AccountModel::requestedCheckIn(platform::Cancellation)
{
    co_await checkIn(0ms);
}

// Makes one check-in serve several callers. The result is true only when an answer was applied;
// being offline, skipped, cancelled, outdated or failed gives false.
platform::ModelTask<bool> AccountModel::checkIn(std::chrono::milliseconds minimumInterval)
{
    const std::optional<platform::Cancellation> caller = platform::TaskContext::cancellationOr(std::nullopt);
    if (!m_isOnline || (caller && caller->isCancelled())) co_return false;
    if (m_checkInTask) {
        // The local pointer keeps the run readable after checkInBody has cleared m_checkInTask.
        const std::shared_ptr<CheckInRun> run = m_checkInTask;
        // Compared before the wait, as the token may change during it. It tells whether the run
        // was sent for the account this caller sees now.
        const bool sameAccount = m_checkInToken == currentToken();
        // Counted before suspending, so that the run's first caller, if it gives up, sees that
        // someone else still needs the result.
        ++run->joined;
        co_await platform::awaitFuture(run->promise.future());
        if (run->givenUp) {
            // Cancelled before this caller came: it gets a check-in of its own.
            auto again = checkIn(minimumInterval);
            co_return co_await again;
        }
        if (sameAccount) co_return bool(run->result);
        // The finished run belonged to another token, so its result says nothing about the current
        // account and a fresh check-in is made with no minimum interval.
        co_return co_await checkIn(0ms);
    }
    if (m_lastCheckInEnded) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - *m_lastCheckInEnded);
        // With a minimum of 60000 ms and a last check-in that ended 12 seconds ago, this call is
        // skipped. A minimum of 0ms passes, as does an elapsed time equal to the minimum.
        if (elapsed < minimumInterval) {
            log().debug(QStringLiteral("Check-in skipped: the last one ended %1s ago").arg(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
            co_return false;
        }
    }
    // Token and generation are fixed here, before the task starts, so performCheckIn can tell
    // whether the account changed while the request was away.
    const std::optional<QString> token = currentToken();
    m_checkInToken = token;
    const std::uint64_t generation = m_sessionGeneration;
    setCheckingIn(true);
    const auto run = std::make_shared<CheckInRun>();
    run->token = token;
    run->promise.start();
    m_checkInTask = run;
    m_checkInHandle = launchOwnedTask(&AccountModel::checkInBody, run, token, generation);
    // No task started, so nothing would finish the promise or clear the state. It is undone here,
    // or later callers would join a run that does not end.
    if (!m_checkInHandle) {
        m_checkInTask.reset();
        setCheckingIn(false);
        co_return false;
    }
    // A caller that gives up takes its check-in with it, unless another caller waits for the same run.
    std::optional<platform::Cancellation::HandlerId> giveUp;
    if (caller) {
        const platform::Cancellation body = m_checkInHandle->cancellation;
        giveUp = caller->onCancel([run, body] {
            if (run->joined > 0) return;
            // Set before cancelling, so a caller that joins between the cancellation and the end
            // of the run knows to make its own check-in.
            run->givenUp = true;
            body.cancel();
        });
    }
    co_await platform::awaitFuture(run->promise.future());
    // The run is over, so a later cancellation of the caller must no longer reach it.
    if (giveUp) caller->removeHandler(*giveUp);
    co_return bool(run->result);
}

// Runs the request in its own task, so the callers waiting in checkIn share one promise and the
// work is not tied to a single caller's coroutine.
platform::ModelTask<> AccountModel::checkInBody(std::shared_ptr<CheckInRun> run, std::optional<QString> token, std::uint64_t generation,
                                                platform::Cancellation cancellation)
{
    const bool applied = co_await performCheckIn(token, generation, cancellation);
    if (m_checkInTask == run) {
        // Cleared before the promise finishes. A resumed waiter that calls checkIn again then
        // starts a new run instead of joining this finished one.
        m_checkInTask.reset();
        m_checkInHandle.reset();
    }
    setCheckingIn(false);
    // A check-in given up did not end: the next one is not held back by it.
    if (!cancellation.isCancelled()) m_lastCheckInEnded = m_clock();
    run->result = applied;
    run->promise.finish();
}

platform::ModelTask<bool> AccountModel::performCheckIn(std::optional<QString> token, std::uint64_t generation, platform::Cancellation cancellation)
{
    // An expired session has an empty token, and the check-in is then sent without one. The
    // original token is still used for the comparisons below, where empty and missing differ.
    const std::optional<QString> bearer = token && !token->isEmpty() ? token : std::nullopt;
    co_await deviceKnown();
    CheckInResponse answer;
    try {
        answer = co_await m_client.checkIn(m_device, bearer, cancellation);
    } catch (const std::exception &error) {
        if (cancellation.isCancelled() || isCancellationFailure(std::current_exception())) co_return false;
        log().warning(QStringLiteral("Check-in failed; cached account state retained. ") + safeLogDescription(error));
        // A failure for an account that is no longer current is logged but not shown, since its
        // text could speak of a session the user has left.
        if (m_sessionGeneration == generation && currentToken() == token) checkInEnded(std::current_exception(), bearer.has_value());
        co_return false;
    }
    // Comes before any state is touched, so an outdated answer changes neither status nor account.
    if (cancellation.isCancelled() || m_sessionGeneration != generation || currentToken() != token) co_return false;
    checkInEnded(nullptr, bearer.has_value());
    assignIfChanged(m_status, std::optional(answer.status), &AccountModel::statusChanged);
    assignIfChanged(m_statusIsProvisional, false, &AccountModel::statusIsProvisionalChanged);
    saveServiceSnapshot(answer.status);
    // What the answer says about a session matters only if one was sent.
    if (bearer) {
        switch (answer.session) {
        case CheckInResponse::Session::expired:
        case CheckInResponse::Session::revoked: expireSession(*bearer); break;
        case CheckInResponse::Session::valid:
            // Takes the original token, so the summary is applied only while that session is still
            // in place.
            if (answer.account) adoptAccountSummary(*answer.account, token);
            break;
        case CheckInResponse::Session::none: break;
        }
    }
    co_return true;
}

// A failure is said, never taken for an answer: the notice tells it (unless another matter holds the
// notice) while status and account stay the last good ones; the next answer takes the notice back.
void AccountModel::checkInEnded(const std::exception_ptr &failure, bool sessionSent)
{
    // A failure with an answer of the service (a refusal, an answer too large or not understood), not
    // one that never reached it.
    std::optional<TavrinError> answered;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TavrinError &error) {
            // Transport errors leave this empty, which lets observers distinguish a service that
            // refused from one that was not reached.
            if (error.kind() != TavrinError::Kind::transport) answered = error;
        } catch (...) {
        }
    }
    // Two equal refusals in a row signal once, while a 401 followed by a 500 signals again because
    // the stored answer differs.
    const bool changed = m_lastCheckInFailed != bool(failure) || m_lastFailedCheckInAnswer != answered;
    m_lastCheckInFailed = bool(failure);
    m_lastFailedCheckInAnswer = std::move(answered);
    if (changed) Q_EMIT lastCheckInFailedChanged();
    const bool noticeIsOurs = m_notice && m_notice->title == checkInFailedTitle();
    // The model's own notice is replaced so that its text follows the latest failure. While "Sign
    // In Failed" is shown, a failed check-in leaves that notice alone.
    if (failure && (!m_notice || noticeIsOurs)) setNotice(Notice{checkInFailedTitle(), checkInFailureText(failure, sessionSent)});
    else if (!failure && noticeIsOurs) setNotice(std::nullopt);
}

QString AccountModel::checkInFailureText(const std::exception_ptr &failure, bool sessionSent)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TavrinError &error) {
        // A check-in without a session has no sign-in that could have expired.
        if (!sessionSent && error.kind() == TavrinError::Kind::status && error.statusCode() == 401)
            return QStringLiteral("The service refused this computer's check-in. Try again later.");
    } catch (...) {
    }
    return platform::errorDescription(failure);
}

void AccountModel::adoptAccountSummary(const AccountSummary &summary, const std::optional<QString> &token)
{
    // Both the token and the account identifier must match, so a summary cannot put one account's
    // name on another.
    if (!m_account || currentToken() != token || m_account->accountID != summary.accountID) return;
    StoredAccount copy = *m_account;
    copy.email = summary.email;
    copy.name = summary.name;
    // Saving only on a real difference spares a write to the store after each check-in. When just
    // the name or e-mail changes, the session generation is not raised.
    if (copy != *m_account) persist(copy);
}

// Keeps the account but empties its token, so the model still knows who was signed in. The changed
// token makes persist raise the generation, which outdates requests sent with the old session.
void AccountModel::expireSession(const QString &token)
{
    // The test for an empty token matters after an expiry: the stored token is then empty and
    // would match an empty argument.
    if (!m_account || m_account->token != token || token.isEmpty()) return;
    log().notice(QStringLiteral("The session for account %1 expired").arg(firstEight(m_account->accountID)));
    // Remembered so that isCurrent can still link a running deletion to this account after the
    // token is gone.
    m_expiredSessionToken = token;
    StoredAccount copy = *m_account;
    copy.token.clear();
    persist(copy);
}

// Sign in with Apple

platform::ModelTask<> AccountModel::checkAppleCredential()
{
    if (!m_isOnline || isDirectDistribution() || !isSignedIn()) co_return;
    const std::optional<QString> snapshot = currentToken();
    // Copied to a local so that the closure and its captures live until the awaited query ends.
    const CredentialStateQuery query = m_appleCredentialState;
    CredentialState state = CredentialState::authorized;
    try {
        state = co_await query(m_account->appleUserID);
    } catch (const std::exception &) {
        // A query that fails says nothing about the credential, so the account is kept.
        co_return;
    }
    // The account is forgotten only on a clear revocation, and only if it is still the one the
    // query was made for.
    if (state != CredentialState::revoked || !accountUnchanged(snapshot)) co_return;
    log().notice(QStringLiteral("Apple reports the credential revoked; forgetting the account"));
    m_expiredSessionToken.reset();
    persist(std::nullopt);
}

void AccountModel::signInWithAppleInBrowser(QPointer<QWindow> anchor)
{
    if (m_activity != Activity::idle) return;
    m_anchor = anchor;
    const std::optional<QString> snapshot = currentToken();
    // Set before the launch, so a second request, a sign-out or a deletion is turned away while
    // this one runs. From here on the exits of browserSignIn and failBrowserSignIn set the
    // activity back to idle.
    setActivity(Activity::signingIn);
    setNotice(std::nullopt);
    if (!launchOwnedTask(&AccountModel::browserSignIn, snapshot)) setActivity(Activity::idle);
}

void AccountModel::cancelBrowserSignIn()
{
    // Ends only the wait for the browser page. Before the page opens and after it returns,
    // m_browserWait is empty and this does nothing.
    if (m_browserWait) m_browserWait->cancel();
}

platform::ModelTask<> AccountModel::browserSignIn(std::optional<QString> snapshot, platform::Cancellation cancellation)
{
    // state ties the callback to this attempt. The verifier goes out first as a hash and later in
    // plain form with completeAppleSignIn, which shows that both requests come from the same
    // client.
    const QString state = TavrinToken::random();
    const QString nonce = TavrinToken::random();
    const QString verifier = TavrinToken::random();
    log().info(QStringLiteral("Web Sign in with Apple requested"));
    const QString scheme = m_client.configuration().authCallbackScheme;
    std::optional<QString> ticket;
    // The first request carries the device identifier, which may still be on its way from the
    // keyring.
    co_await deviceKnown();
    try {
        const QUrl authorization =
            co_await m_client.startAppleSignIn(state, TavrinToken::sha256Hex(nonce), TavrinToken::sha256Base64URL(verifier), m_device.id, cancellation);
        if (cancellation.isCancelled() || !accountUnchanged(snapshot)) {
            setActivity(Activity::idle);
            co_return;
        }
        // A cancellation of its own lets the time limit or the user end the page without
        // cancelling the whole task.
        const platform::Cancellation wait;
        m_browserWait = wait;
        // Nothing else ends a page that never calls back.
        QTimer::singleShot(m_timing.browserSignInLimit, this, [wait] { wait.cancel(); });
        // Forwards the end of the task to the page. Both ways out of the wait remove the handler
        // again, so that it does not outlast the attempt.
        const platform::Cancellation::HandlerId forwarded = cancellation.onCancel([wait] { wait.cancel(); });
        const BrowserOpener open = m_openBrowser;
        std::optional<QString> callback;
        try {
            callback = co_await open(authorization, scheme, wait);
        } catch (...) {
            cancellation.removeHandler(forwarded);
            m_browserWait.reset();
            throw;
        }
        cancellation.removeHandler(forwarded);
        m_browserWait.reset();
        // The browser has the focus at this point, so the app's window is brought forward, unless
        // it was closed meanwhile and the guarded pointer is null.
        if (callback && !wait.isCancelled() && m_anchor) {
            m_anchor->raise();
            m_anchor->requestActivate();
        }
        // A callback that arrives together with a cancellation counts as closed: the user or the
        // time limit has already ended the attempt.
        if (!callback || wait.isCancelled()) {
            log().info(QStringLiteral("Web Apple sign-in closed without returning"));
            setActivity(Activity::idle);
            co_return;
        }
        if (!accountUnchanged(snapshot)) {
            setActivity(Activity::idle);
            co_return;
        }
        try {
            ticket = AppleWebSignIn::parseCallback(*callback, scheme, state);
        } catch (const std::exception &) {
            log().warning(QStringLiteral("Web Apple sign-in returned a link this app refuses: ") + refusedLinkDescription(*callback));
            // Passed on to the outer handler, which shows the notice and resets the activity; only
            // the log line is special to a refused link.
            throw;
        }
        // A callback that parses but holds no ticket is treated as the user's own cancellation and
        // ends without a notice.
        if (!ticket) {
            log().info(QStringLiteral("Web Apple sign-in cancelled"));
            setActivity(Activity::idle);
            co_return;
        }
    } catch (...) {
        failBrowserSignIn(std::current_exception(), snapshot);
        co_return;
    }
    log().notice(QStringLiteral("Web Apple sign-in returned; asking the service for a session"));
    // The session token is made here and sent to the service. It enters the account only after
    // completeAppleSignIn has returned without an error.
    const QString sessionToken = TavrinToken::random();
    AppleWebSignInResult result;
    try {
        result = co_await m_client.completeAppleSignIn(state, *ticket, verifier, sessionToken, cancellation);
    } catch (...) {
        failBrowserSignIn(std::current_exception(), snapshot);
        co_return;
    }
    if (cancellation.isCancelled() || !accountUnchanged(snapshot)) {
        setActivity(Activity::idle);
        co_return;
    }
    // Adopted before the check-in, so the check-in is sent with the new session. The activity
    // stays signingIn until that check-in ends.
    adoptSignIn(result.account, sessionToken, result.appleUserID);
    co_await checkIn(0ms);
    setActivity(Activity::idle);
}

void AccountModel::failBrowserSignIn(const std::exception_ptr &error, const std::optional<QString> &snapshot)
{
    // A cancelled attempt, or one overtaken by an account change, ends without an error notice
    // because the user is no longer waiting for it.
    if (isCancellationFailure(error) || !accountUnchanged(snapshot)) {
        setActivity(Activity::idle);
        return;
    }
    log().error(QStringLiteral("Web sign-in failed"), error);
    QString text = QStringLiteral("Apple sign-in could not be completed. Try again.");
    try {
        std::rethrow_exception(error);
    } catch (const TavrinError &failure) {
        // Only a transport failure or an unreachable callback brings its own text, as the user may
        // be able to act on those. Other errors keep the general sentence.
        if (failure.kind() == TavrinError::Kind::transport) text = platform::errorDescription(failure);
    } catch (const CallbackUnreachable &failure) {
        text = failure.userText();
    } catch (...) {
    }
    setNotice(Notice{QStringLiteral("Sign In Failed"), text});
    setActivity(Activity::idle);
}

void AccountModel::adoptSignIn(const AccountSummary &summary, const QString &token, const QString &appleUserID)
{
    const StoredAccount account{summary.accountID, token, appleUserID, summary.email, summary.name};
    // Cleared before persist, since a store that writes directly can report a failure from inside
    // it and clearing afterwards would wipe that notice.
    setNotice(std::nullopt);
    persist(account);
    m_expiredSessionToken.reset();
    log().notice(QStringLiteral("Signed in: account ") + firstEight(summary.accountID));
}

// Sign-out, deletion and failures

void AccountModel::signOut()
{
    if (m_activity != Activity::idle || !m_account) return;
    // Taken first, because persist empties m_account and the token is still needed to end the
    // session on the service.
    const StoredAccount copy = *m_account;
    m_expiredSessionToken.reset();
    persist(std::nullopt);
    // An expired session has no token left, so there is nothing to end on the service.
    if (copy.token.isEmpty()) return;
    if (!m_isOnline) {
        // Ended on the service once the network is back, this run or a later one.
        rememberEndedSession(copy.token, true);
        return;
    }
    // Identifies the task in m_signOutTasks, since a user can sign in and out again while an
    // earlier request is still running.
    const QUuid id = QUuid::createUuid();
    const std::optional<Handle> task = launchOwnedTask(&AccountModel::endSession, id, copy.token);
    if (!task) return;
    m_signOutTasks.insert(id, *task);
    Q_EMIT signOutTasksChanged();
}

platform::ModelTask<> AccountModel::endSession(QUuid id, QString token, platform::Cancellation cancellation)
{
    bool answered = true;
    try {
        co_await m_client.endSession(token, cancellation);
    } catch (const TavrinError &error) {
        // A status answer counts even when it is a refusal, as the service has then dealt with the
        // token. Other failures leave open whether it was reached.
        answered = error.kind() == TavrinError::Kind::status;
    } catch (const std::exception &) {
        answered = false;
    }
    // Nothing is shown: the device has already forgotten the session. One the service never answered
    // for stays valid there, so it is ended later.
    if (!answered) rememberEndedSession(token, true);
    if (m_signOutTasks.remove(id) > 0) Q_EMIT signOutTasksChanged();
}

QStringList AccountModel::endedSessionTokens() const
{
    if (!m_endedSessionItem) return m_endedSessionsInMemory;
    return readEndedSessions(*m_endedSessionItem);
}

// Adds the token when keep is true and removes it when false, in the keyring item if there is one
// and otherwise in a list that lasts as long as the model.
void AccountModel::rememberEndedSession(const QString &token, bool keep)
{
    if (!m_endedSessionItem) {
        m_endedSessionsInMemory = changedEndedSessions(m_endedSessionsInMemory, token, keep);
        return;
    }
    // The read, the change and the write form one job on a serial queue. Split up, two jobs could
    // read the same list and the later write would drop the other's token.
    auto change = [item = *m_endedSessionItem, token, keep] {
        const QStringList tokens = changedEndedSessions(readEndedSessions(item), token, keep);
        try {
            if (tokens.isEmpty()) {
                item.store(std::nullopt);
            } else {
                nlohmann::json list = nlohmann::json::array();
                for (const QString &each : tokens) list.push_back(each.toStdString());
                item.store(QByteArray::fromStdString(list.dump()));
            }
        } catch (const std::exception &error) {
            log().error(QStringLiteral("The ended sessions could not be kept"), error);
        }
    };
    // Nothing waits for it: a later read of the list comes after it on the same queue.
    platform::queueWork(accountKeyringQueue(), std::move(change));
}

void AccountModel::sendEndedSessions()
{
    // A kept list is read by the task, off this thread.
    if (m_sendingEndedSessions || !m_isOnline || (!m_endedSessionItem && m_endedSessionsInMemory.isEmpty())) return;
    // With a keyring item the task is launched even if the list turns out empty, because finding
    // out would mean reading the keyring on this thread.
    if (launchOwnedTask(&AccountModel::endedSessionsBody)) m_sendingEndedSessions = true;
}

platform::ModelTask<> AccountModel::endedSessionsBody(platform::Cancellation cancellation)
{
    // A copy, since rememberEndedSession changes the member while the loop below is running.
    QStringList tokens = m_endedSessionsInMemory;
    if (m_endedSessionItem) {
        try {
            auto read = [item = *m_endedSessionItem] { return readEndedSessions(item); };
            tokens = co_await platform::queueWork(accountKeyringQueue(), std::move(read));
        } catch (const std::exception &) {
            tokens.clear();
        }
    }
    for (const QString &token : std::as_const(tokens)) {
        // Stopping early loses nothing: a token leaves the kept list only after an answer, so the
        // rest wait for the next start or online report.
        if (cancellation.isCancelled() || !m_isOnline) break;
        bool answered = true;
        try {
            co_await m_client.endSession(token, cancellation);
        } catch (const TavrinError &error) {
            answered = error.kind() == TavrinError::Kind::status;
        } catch (const std::exception &) {
            answered = false;
        }
        // Any answer of the service settles it; without one it waits for the next chance.
        if (answered) rememberEndedSession(token, false);
    }
    m_sendingEndedSessions = false;
}

void AccountModel::deleteAccount()
{
    if (m_activity != Activity::idle || !isSignedIn()) return;
    // The task works on this copy, so it can still name the account and its token if the model's
    // account changes during the request.
    const StoredAccount copy = *m_account;
    setActivity(Activity::deleting);
    log().notice(QStringLiteral("Deleting account %1 at the user's request").arg(firstEight(copy.accountID)));
    if (!launchOwnedTask(&AccountModel::deleteBody, copy)) setActivity(Activity::idle);
}

platform::ModelTask<> AccountModel::deleteBody(StoredAccount copy, platform::Cancellation cancellation)
{
    try {
        co_await m_client.deleteAccount(copy.token, cancellation);
    } catch (...) {
        if (!cancellation.isCancelled())
            fail(std::current_exception(), copy.token, QStringLiteral("Could Not Delete Account"), QStringLiteral("account deletion"));
        setActivity(Activity::idle);
        co_return;
    }
    // Also holds if a check-in expired this session during the request: the token is then empty
    // but m_expiredSessionToken still equals copy.token, so the account is cleared. After a
    // different sign-in it fails and the new account is left alone.
    if (!isCurrent(copy.token)) {
        setActivity(Activity::idle);
        co_return;
    }
    m_expiredSessionToken.reset();
    bool saved = persist(std::nullopt);
    // A write off this thread says how it went once it ended.
    if (saved && m_store->mayWait()) saved = co_await lastSaveSettled();
    log().notice(QStringLiteral("Account deleted"));
    QString text = QStringLiteral("Your %1 account has been deleted.").arg(m_appName);
    if (!saved)
        text += QStringLiteral(" The saved sign-in could not be removed from this device. %1 will ignore it at launch.").arg(m_appName);
    // Set after the save has settled, so it replaces a storage notice raised by that save; the
    // text above carries that failure instead.
    setNotice(Notice{QStringLiteral("Account Deleted"), text, true});
    setActivity(Activity::idle);
}

// True for the live token and for the one that expired last. With a current token A, a request
// made with B fails; once A has expired, the stored token is empty and A still matches through
// m_expiredSessionToken.
bool AccountModel::isCurrent(const QString &token) const
{
    if (!m_account) return false;
    if (m_account->token == token) return true;
    if (!m_account->token.isEmpty()) return false;
    return m_expiredSessionToken == token;
}

void AccountModel::fail(const std::exception_ptr &error, const QString &token, const QString &title, const QString &during)
{
    // A failure for an account the user has left is neither logged nor shown.
    if (!isCurrent(token)) return;
    log().error(QStringLiteral("The %1 failed").arg(during), error);
    try {
        std::rethrow_exception(error);
    } catch (const TavrinError &failure) {
        // A 401 means the service no longer accepts the session, so it is expired here without
        // waiting for a check-in to say so.
        if (failure.kind() == TavrinError::Kind::status && failure.statusCode() == 401) expireSession(token);
    } catch (...) {
    }
    QString text = platform::errorDescription(error);
    if (m_defaults.boolValue(m_storage.suppressAccountRestoreKey) == true)
        text += QStringLiteral("\n\n") + storageFailureNotice().text;
    setNotice(Notice{title, text});
}

// Support reports

platform::ModelTask<DiagnosticReceipt> AccountModel::submitDiagnostics(QString archive, QString description, QString email, QString category)
{
    co_await deviceKnown();
    log().notice(QStringLiteral("Sending a diagnostic archive: device %1, signed in = %2, reply address given = %3")
                     .arg(m_device.shortID(), flag(isSignedIn()), flag(!email.isEmpty())));
    // A report can be sent without an account. An expired session counts as none, so its empty
    // token is not passed on.
    const std::optional<QString> token = isSignedIn() ? std::optional(m_account->token) : std::nullopt;
    // A local copy of the client stays in the coroutine's frame for the length of the upload. A
    // failure is not caught here and reaches the awaiting caller.
    const TavrinClient client = m_client;
    const DiagnosticReceipt receipt =
        co_await client.submitDiagnostics(std::move(archive), std::move(description), std::move(email), m_device, token, std::move(category));
    log().notice(QStringLiteral("Diagnostic archive received by the service: reference ") + receipt.reference);
    co_return receipt;
}

} // namespace tavrin
