#include "Orvane/App/ZembraServices.h"

#include "Orvane/Account/AccountSupportUploading.h"
#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/FeedUpdater.h"
#include "Orvane/SupportReport.h"
#include "OrvanePresentation/Account/PromoModel.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Platform/Bundle.h"
#include "TavrinAccount/BrowserSession.h"
#include "OrvaneHarnessCore/Terminals/TerminalDiscovery.h"
#include "TavrinDevice/DeviceIdentity.h"
#include "TavrinDevice/DeviceKey.h"
#include "TavrinRemote/EmbeddedTailnetEngine.h"
#include "TavrinCore/TavrinLogger.h"
#include "TavrinTransport/URLSessionTransport.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>

namespace orvane {

using namespace std::chrono_literals;

namespace {

tavrin::ClientIdentity mainIdentity()
{
    return tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey());
}

// The loopback stand-in engine's library where the build puts it: its lib folder, beside bin.
QString standInEngineLibrary()
{
    const QString program = currentExecutablePath();
    if (program.isEmpty()) return {};
    return QDir::cleanPath(QFileInfo(program).absolutePath() + QStringLiteral("/../lib/") + QLatin1String(ORVANE_TAILNET_STANDIN_FILE));
}

} // namespace

const QUrl &ZembraServices::unreachableBaseURL()
{
    static const QUrl value(QStringLiteral("http://127.0.0.1:9/api"));
    return value;
}

// No value selects the real service; a value, even a blank one, never does. Surrounding spaces are
// trimmed, and a missing host or a scheme other than http and https, such as ftp, leads to the
// unreachable address.
tavrin::TavrinConfiguration ZembraServices::configuration(const std::optional<QString> &standIn)
{
    QUrl base = tavrin::TavrinConfiguration::productionBaseURL();
    if (standIn) {
        const QUrl address(standIn->trimmed(), QUrl::StrictMode);
        const bool usable = address.isValid() && !address.host().isEmpty()
            && (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
        // A mistyped stand-in must not fall through to the real service.
        base = usable ? address : unreachableBaseURL();
    }
    return tavrin::TavrinConfiguration{QStringLiteral("orvane"), base, QStringLiteral("orvane-auth")};
}

const tavrin::TavrinConfiguration &ZembraServices::configuration()
{
    // Chosen and logged once, on first use: later changes to the environment variable have no
    // effect in this process.
    static const tavrin::TavrinConfiguration value = [] {
        const bool set = qEnvironmentVariableIsSet(standInVariable);
        const tavrin::TavrinConfiguration chosen = configuration(set ? std::optional(qEnvironmentVariable(standInVariable)) : std::nullopt);
        if (set)
            tavrin::TavrinLogger(QStringLiteral("account")).info(QStringLiteral("Account service: the stand-in at ") + chosen.baseURL.toString());
        return chosen;
    }();
    return value;
}

QUrl ZembraServices::approvalAddress(const tavrin::TavrinConfiguration &configuration)
{
    QUrl address = configuration.baseURL;
    // Trailing slashes go first, so a base path of "/api/" is joined as "/api" plus "/" and the
    // project segment, without a double slash.
    QString path = address.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    address.setPath(path + QLatin1Char('/') + tavrin::TavrinClient::pathSegment(configuration.projectID) + QStringLiteral("/v1/auth/apple/approval"));
    // A null string removes the query altogether, where an empty one would leave a bare question
    // mark.
    address.setQuery(QString());
    return address;
}

void ZembraServices::standInHandOver(const QString &callback) { tavrin::BrowserSession::deliver(callback); }

ZembraServices::AccountPlace ZembraServices::accountPlace(const tavrin::TavrinConfiguration &configuration, const QString &storageRoot)
{
    AccountPlace place{std::nullopt, QStringLiteral("com.zembra.Orvane"), QStringLiteral("Orvane.Tavrin")};
    // Only a stand-in on this computer: the real service knows this machine by its machine ID.
    const QString host = configuration.baseURL.host();
    if (host != QLatin1String("localhost") && !QHostAddress(host).isLoopback()) return place;
    // Starts from the system's sources and redirects just the identifier file into the data
    // folder, so two data folders on one computer can act as two devices.
    tavrin::DeviceIdentity::Sources sources = tavrin::DeviceIdentity::Sources::system();
    sources.identifierFile = QDir(storageRoot).filePath(QLatin1String(standInDeviceFileName));
    place.device = tavrin::DeviceIdentity::current(mainIdentity().bundleID, sources);
    place.deviceKey = tavrin::DeviceKey::kept(QDir(storageRoot).filePath(QLatin1String(standInDeviceKeyFileName)));
    // A session belongs to its device: another data folder's stored session is not this one's.
    const QString suffix = QStringLiteral(".standin-") + place.device->id;
    // Both names take the same suffix, so the keychain entries and the stored state stay paired:
    // "Orvane.Tavrin" becomes "Orvane.Tavrin.standin-" followed by the device's ID.
    place.keychain += suffix;
    place.storage += suffix;
    return place;
}

std::unique_ptr<AccountModel> ZembraServices::applicationAccount(const tavrin::TavrinConfiguration &configuration, const QString &storageRoot,
                                                                AccountModel::BrowserOpener openBrowser)
{
    AccountPlace place = accountPlace(configuration, storageRoot);
    return std::make_unique<AccountModel>(configuration, mainIdentity(), AccountModel::KeychainServices(place.keychain),
                                          AccountModel::Storage(place.storage), QStringLiteral("Orvane"), std::move(openBrowser), std::move(place.device),
                                          std::move(place.deviceKey));
}

// The order of creation matters: the promotions, the live remote and the support report take the
// account's client or pointer, and the support report also takes the logging's writer.
ZembraServices::ZembraServices(const QString &storageRoot, bool preview, bool remoteSample, Parts parts, QObject *parent)
    : platform::AsyncModel(parent),
      m_preview(preview),
      // A design preview never touches the user's remembered contact.
      m_contactDefaults(preview ? platform::UserDefaults::inMemory() : platform::UserDefaults::standard())
{
    m_updates = std::make_unique<AppUpdates>(parts.updates ? *parts.updates : FeedUpdater::factory());
    m_logging = std::make_unique<AppDiagnosticLogging>(storageRoot, preview);

    if (!preview) {
        const bool standIn = parts.standIn || qEnvironmentVariableIsSet(standInVariable);
        // One branch returns a value and the other a reference, so the result is a temporary copy,
        // which this const reference keeps alive to the end of the block.
        const tavrin::TavrinConfiguration &chosen = parts.standIn ? configuration(parts.standIn) : configuration();
        // Under the stand-in no browser opens: the stand-in approves, and its callback address goes to
        // the waiting sign-in.
        AccountModel::BrowserOpener openBrowser =
            standIn ? tavrin::BrowserSession::standInOpener(approvalAddress(chosen), parts.handOver ? parts.handOver : &standInHandOver)
                    : tavrin::BrowserSession::opener();
        // A supplied account factory replaces applicationAccount() entirely, so the device and
        // storage names tied to the data folder are then not worked out here.
        m_account = parts.account ? parts.account(chosen, std::move(openBrowser)) : applicationAccount(chosen, storageRoot, std::move(openBrowser));
        m_promo = std::make_unique<PromoModel>(m_account->client(), platform::UserDefaults::standard(), QStringLiteral("Orvane.Tavrin.apps"), false);
    } else {
        // A design preview is signed out, remembers nothing and reaches no service.
        AccountModel::Options options;
        // Fixed text, so a preview shows nothing of the machine it runs on.
        options.device = tavrin::DeviceDescription{QStringLiteral("preview-device"), QStringLiteral("Preview Mac"), QStringLiteral("macOS"),
                                                   QStringLiteral("en_US")};
        options.appName = QStringLiteral("Orvane");
        // Finishes at once without a callback address, so no browser opens from a preview.
        options.openBrowser = [](QUrl, QString, platform::Cancellation) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        tavrin::TavrinClient client(configuration(std::optional(unreachableBaseURL().toString())), mainIdentity(),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return false; });
        m_account = std::make_unique<AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                   platform::UserDefaults::inMemory(), AccountModel::Storage(QStringLiteral("Tavrin")),
                                                   std::move(options));
        m_promo = std::make_unique<PromoModel>(m_account->client(), platform::UserDefaults::inMemory(), QStringLiteral("Tavrin.otherApps"), false);
    }

    auto log = [](const QString &message) { tavrin::TavrinLogger(QStringLiteral("remote")).info(message); };
    const QUrl root = QUrl::fromLocalFile(storageRoot);
    // The sample wins over the preview when both are set. Neither the sample nor the off mode
    // receives the account, its client or a device ID.
    if (remoteSample)
        m_remote = std::make_unique<OrvaneRemote>(root, OrvaneRemote::Mode::sample, std::nullopt, std::nullopt, nullptr, log);
    else if (preview)
        m_remote = std::make_unique<OrvaneRemote>(root, OrvaneRemote::Mode::off, std::nullopt, std::nullopt, nullptr, log);
    else {
        // No engine ships for Linux; a local run against the loopback services stand-in loads the loopback
        // engine's library behind the same call table, so remote control works there and only there.
        OrvaneRemote::Environment environment;
        const QString standInLibrary = standInEngineLibrary();
        const QString library = tavrin::EmbeddedTailnetEngine::selectedLibrary(standInLibrary, QStringLiteral(ORVANE_TAILNET_ENGINE));
        // The calls are selected with the same two arguments as the library above, so the path
        // compared below describes the engine in use.
        environment.engine = std::make_shared<tavrin::EmbeddedTailnetEngine>(
            tavrin::EmbeddedTailnetEngine::selectedCalls(standInLibrary, QStringLiteral(ORVANE_TAILNET_ENGINE)));
        // Two empty paths would compare equal, hence the first test: a missing engine must not
        // pass for the local test network.
        environment.localTestNetwork = !library.isEmpty() && library == standInLibrary;
        // Every peer of the loopback network is a copy on this computer: each is named after its data folder too.
        if (environment.localTestNetwork) environment.computerName = RemoteComputerName::ofCopy(RemoteComputerName::current(), storageRoot);
        m_remote = std::make_unique<OrvaneRemote>(root, OrvaneRemote::Mode::live, m_account->client(), m_account->device().id, m_account.get(), log,
                                                  std::move(environment));
    }

    m_supportReport = std::make_unique<SupportReport>(m_logging->writer(), std::make_shared<AccountSupportUploading>(m_account.get()), m_contactDefaults,
                                                      parts.temporaryDirectory.isEmpty() ? QDir::tempPath() : parts.temporaryDirectory);
}

// Defined where the owned models' types are complete, as deleting them through unique_ptr
// requires.
ZembraServices::~ZembraServices() = default;

// A request made while a refresh is running is dropped, not queued. If no task could be launched,
// nothing is recorded and no signal is sent, so the refreshing state does not get stuck.
void ZembraServices::refreshCredentials()
{
    if (m_credentialTask) return;
    const std::optional<platform::OwnedTasks::Handle> task = launchOwnedTask(&ZembraServices::refresh);
    if (!task) return;
    m_credentialTask = task;
    Q_EMIT refreshingCredentialsChanged();
}

platform::ModelTask<> ZembraServices::refresh(platform::Cancellation cancellation)
{
    co_await m_account->checkIn(60s);
    // Looked at once: a refresh stopped during the check-in skips the credential check.
    if (!cancellation.isCancelled()) co_await m_account->checkAppleCredential();
    // Reached after a cancelled refresh as well, so the refreshing state is cleared either way.
    endRefresh();
}

void ZembraServices::endRefresh()
{
    if (!m_credentialTask) return;
    m_credentialTask.reset();
    Q_EMIT refreshingCredentialsChanged();
}

// Remote control ends before the account signs out, because the live remote works through the
// account's client. The approval prompt's dismissal is awaited, so it does not outlast the session
// it belongs to.
platform::ModelTask<> ZembraServices::signOut()
{
    m_remote->endControllerSession();
    m_remote->setNotice(std::nullopt);
    co_await m_remote->approvalPrompt().dismiss();
    m_account->signOut();
    co_return;
}

// Cancellation is requested first and the waiting comes after. The models still exist when this
// ends: performQuit() goes on to ask the remote for its host workspace.
platform::ModelTask<> ZembraServices::stop()
{
    m_supportReport->cancel();
    // The running refresh then skips its credential check once the check-in returns;
    // awaitOwnedTasks() below waits for it to finish.
    if (m_credentialTask) m_credentialTask->cancellation.cancel();
    beginShutdown();
    m_account->stop();
    m_logging->stop();
    co_await m_remote->stop();
    // Each model is shut down before the hub destroys it: a task still running then would be abandoned.
    co_await m_supportReport->shutdown();
    co_await m_promo->shutdown();
    // Shut down after the remote, the support report and the promotions, which were built on this
    // account.
    co_await m_account->shutdown();
    co_await awaitOwnedTasks();
}

void ZembraServices::sendReport() { m_supportReport->sendReport(); }

} // namespace orvane
