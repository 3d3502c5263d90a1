// The services hub: its variants, the credential refresh and its stop at quit, and the support report it
// holds, over an account model whose service is held by the test.
#include "Orvane/App/ZembraServices.h"

#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/SupportReport.h"
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Remote/RemoteApprovalPrompt.h"
#include "Platform/FutureAwait.h"
#include "Platform/PlatformLog.h"

#include "Orvane/App/AppTestSupport.h"

#include "AccountStandIn.h"
#include "LocalServices.h"
#include "TailnetStandIn.h"
#include "TavrinAccount/BrowserSession.h"
#include "TavrinAccount/DeviceProofTransport.h"
#include "TavrinDevice/DeviceKey.h"

#include <QtCore/QProcess>
#include <QtCore/QPromise>
#include <QtWidgets/QPushButton>

#include <grp.h>
#include <mutex>
#include <unistd.h>

using namespace orvane;
using namespace app_testing;

namespace {

// What the hub's account model asked of the service. While `hold` is set every request lasts until the
// test lets it end (then it is answered 503) or it is cancelled.
struct AccountProbe {
    int checkIns = 0;
    int cancelledCheckIns = 0;
    int uploads = 0;
    int appleChecks = 0;
    bool hold = true;
    std::shared_ptr<QPromise<void>> release = std::make_shared<QPromise<void>>();

    void letRequestsEnd()
    {
        if (!release->future().isFinished()) release->finish();
    }
};

class HeldTransport final : public tavrin::TavrinTransport {
public:
    explicit HeldTransport(std::shared_ptr<AccountProbe> probe) : m_probe(std::move(probe)) {}

    QCoro::Task<tavrin::TransportResponse> send(tavrin::ServiceRequest request, std::optional<QString> uploading,
                                                platform::Cancellation cancellation) const override
    {
        const std::shared_ptr<AccountProbe> probe = m_probe;
        const bool checkIn = request.url.path().endsWith(QLatin1String("devices/check-in"));
        if (checkIn) ++probe->checkIns;
        if (uploading) ++probe->uploads;
        if (probe->hold) {
            auto done = std::make_shared<QPromise<void>>();
            done->start();
            const auto finish = [done] {
                if (!done->future().isFinished()) done->finish();
            };
            probe->release->future().then(qApp, finish);
            const auto handler = cancellation.onCancel([finish] { QMetaObject::invokeMethod(qApp, finish); });
            co_await platform::awaitFuture(done->future());
            cancellation.removeHandler(handler);
            if (checkIn && cancellation.isCancelled()) ++probe->cancelledCheckIns;
        }
        cancellation.check();
        co_return tavrin::TransportResponse(503, {}, "{}");
    }

private:
    std::shared_ptr<AccountProbe> m_probe;
};

class ServicesHubTest : public AppTest {
protected:
    // The hub over an account of the App Store channel (so the credential check asks Apple, here the
    // probe), signed in, in memory, whose service is the held transport.
    ZembraServices::Parts parts(bool online)
    {
        m_probe->release->start();
        ZembraServices::Parts parts;
        parts.account = [probe = m_probe, online](const tavrin::TavrinConfiguration &configuration, AccountModel::BrowserOpener) {
            tavrin::TavrinClient client(configuration,
                                        tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                               tavrin::DistributionChannel::appStore(), tavrin::ClientPlatform::macos),
                                        std::make_shared<const HeldTransport>(probe), [] { return true; });
            AccountModel::Options options;
            options.device = tavrin::DeviceDescription{QStringLiteral("hub-test-device-0123456789"), QStringLiteral("Test"), QStringLiteral("Linux"),
                                                       QStringLiteral("en_GB")};
            options.appName = QStringLiteral("Orvane");
            options.appleCredentialState = [probe](QString) -> QCoro::Task<AccountModel::CredentialState> {
                ++probe->appleChecks;
                co_return AccountModel::CredentialState::authorized;
            };
            auto model = std::make_unique<AccountModel>(
                std::move(client),
                std::make_shared<const tavrin::InMemoryAccountStore>(tavrin::StoredAccount{
                    QStringLiteral("account-1234567890"), QStringLiteral("session-token"), QStringLiteral("apple-user"), QString(), QStringLiteral("Ada")}),
                platform::UserDefaults::inMemory(), AccountModel::Storage(QStringLiteral("Orvane.Tavrin")), std::move(options));
            if (!online) model->connectivityChanged(false);
            return model;
        };
        parts.temporaryDirectory = base();
        return parts;
    }
    std::unique_ptr<ZembraServices> makeHub(bool preview = false, bool remoteSample = false, bool online = true)
    {
        return std::make_unique<ZembraServices>(root(), preview, remoteSample, parts(online));
    }
    static void stop(ZembraServices &hub) { testing_support::waitFor(hub.stop()); }
    // A hub on its data folder `folderName` against a local run's services, signed in through the account
    // stand-in's approval as `device` proven with `key`, its node up.
    std::unique_ptr<ZembraServices> localCopy(const orvane::services::LocalServices &services, const QString &folderName, tavrin::DeviceDescription device,
                                              std::shared_ptr<const tavrin::SigningKey> key)
    {
        ZembraServices::Parts parts;
        parts.standIn = services.baseURL().toString();
        parts.temporaryDirectory = base();
        parts.account = [device, key](const tavrin::TavrinConfiguration &configuration, AccountModel::BrowserOpener) {
            tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                        std::make_shared<const tavrin::DeviceProofTransport>(std::make_shared<const tavrin::URLSessionTransport>(), key),
                                        [] { return true; });
            AccountModel::Options options;
            options.device = device;
            options.appName = QStringLiteral("Orvane");
            // The hub's own opener hands the callback to a second copy of the program, which gives it to
            // the waiting sign-in; here it goes there directly.
            options.openBrowser = tavrin::BrowserSession::standInOpener(ZembraServices::approvalAddress(configuration),
                                                                        [](const QString &callback) { tavrin::BrowserSession::deliver(callback); });
            return std::make_unique<AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(),
                                                  platform::UserDefaults::inMemory(), AccountModel::Storage(QStringLiteral("Orvane.Tavrin")),
                                                  std::move(options));
        };
        const QString folder = root() + QLatin1Char('/') + folderName;
        QDir().mkpath(folder);
        auto hub = std::make_unique<ZembraServices>(folder, false, false, std::move(parts));
        hub->account().signInWithAppleInBrowser();
        EXPECT_TRUE(spinUntil([&] { return hub->account().isSignedIn(); })) << (hub->account().notice() ? hub->account().notice()->text.toStdString() : "");
        hub->remote().start(hub->account().account());
        EXPECT_TRUE(spinUntil([&] { return hub->remote().nodeState() && hub->remote().nodeState()->isUp(); }))
            << hub->remote().listState().displayText().toStdString();
        return hub;
    }

    // The other-copy helper run as another user (nobody) against `services`, trying to act for `device`:
    // what it said of each step.
    static QMap<QString, QString> otherUsersCopy(const orvane::services::LocalServices &services, const QString &device)
    {
        QProcess other;
        startAsOtherUser(other, {services.baseURL().toString(), device});
        EXPECT_TRUE(other.waitForFinished(120'000));
        EXPECT_EQ(other.exitCode(), 0) << "100: not another user";
        return saidBy(other.readAllStandardOutput());
    }
    // The other-copy helper with `arguments`, as nobody.
    static void startAsOtherUser(QProcess &other, const QStringList &arguments)
    {
        other.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        });
        other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        other.start(QStringLiteral(OTHER_COPY_HELPER_PATH), arguments);
    }
    // Its "<step> <outcome>" lines by step.
    static QMap<QString, QString> saidBy(const QByteArray &output)
    {
        QMap<QString, QString> said;
        for (const QByteArray &line : output.split('\n'))
            if (!line.isEmpty()) said.insert(QString::fromUtf8(line.left(line.indexOf(' '))), QString::fromUtf8(line.mid(line.indexOf(' ') + 1)));
        return said;
    }
    // The devices of the hub's list, freshly loaded, its own marked "self".
    static QStringList listedDevices(ZembraServices &hub)
    {
        testing_support::waitFor(hub.remote().refreshMacs());
        QStringList rows;
        for (const RemoteMacRow &row : hub.remote().rows()) rows << row.deviceID + (row.isSelf ? QStringLiteral(" self") : QString());
        return rows;
    }
    // Every step that would act for the device was refused; its own copy works as its own device only.
    static void expectRefusedAsTheDevice(const QMap<QString, QString> &said)
    {
        EXPECT_EQ(said.value(QStringLiteral("start-unproven")), QStringLiteral("401"));
        EXPECT_EQ(said.value(QStringLiteral("start-own-key")), QStringLiteral("403"));
        EXPECT_EQ(said.value(QStringLiteral("sign-in-as-device")), QStringLiteral("403"));
        EXPECT_EQ(said.value(QStringLiteral("sign-in-own-key")), QStringLiteral("403"));
        const QString otherDevice = said.value(QStringLiteral("signed-in"));
        EXPECT_TRUE(otherDevice.startsWith(QLatin1String("other-user-device-"))) << otherDevice.toStdString();
        EXPECT_EQ(said.value(QStringLiteral("join-device")), QStringLiteral("403"));
        EXPECT_EQ(said.value(QStringLiteral("register-device")), QStringLiteral("none"));
        EXPECT_EQ(said.value(QStringLiteral("identity-device")), otherDevice);
        EXPECT_EQ(said.value(QStringLiteral("join-device-key")), QStringLiteral("403"));
    }

    std::shared_ptr<AccountProbe> m_probe = std::make_shared<AccountProbe>();
};

TEST(ServicesHubConfiguration, TheStandInSettingChoosesTheServiceAndNeverFallsBackToTheRealOne)
{
    const struct {
        const char *name;
        std::optional<QString> standIn;
        QUrl base;
    } cases[] = {
        {"no setting", std::nullopt, tavrin::TavrinConfiguration::productionBaseURL()},
        {"the stand-in's address", QStringLiteral("http://127.0.0.1:41234/api"), QUrl(QStringLiteral("http://127.0.0.1:41234/api"))},
        {"surrounded by blanks", QStringLiteral(" http://127.0.0.1:5/api\n"), QUrl(QStringLiteral("http://127.0.0.1:5/api"))},
        {"empty", QString(), ZembraServices::unreachableBaseURL()},
        {"no scheme", QStringLiteral("127.0.0.1:41234"), ZembraServices::unreachableBaseURL()},
        {"another scheme", QStringLiteral("file:///tmp/api"), ZembraServices::unreachableBaseURL()},
        {"no host", QStringLiteral("http:///api"), ZembraServices::unreachableBaseURL()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tavrin::TavrinConfiguration configuration = ZembraServices::configuration(c.standIn);
        EXPECT_EQ(configuration.baseURL, c.base);
        EXPECT_EQ(configuration.projectID, QStringLiteral("orvane"));
        EXPECT_EQ(configuration.authCallbackScheme, QStringLiteral("orvane-auth"));
    }
    // This test program sets the variable before any application is built, and copies it starts inherit it.
    EXPECT_EQ(ZembraServices::configuration().baseURL, ZembraServices::unreachableBaseURL());
    EXPECT_EQ(QUrl(ZembraServices::unreachableBaseURL()).host(), QStringLiteral("127.0.0.1"));
}

// Two copies on one computer against one local run's services are two devices: under a loopback stand-in
// each data folder keeps an identifier of its own, the same at every start, and its own secret-store and
// defaults names for its session. The real service keeps this machine's device and the application's names.
TEST(ServicesHubConfiguration, UnderALoopbackStandInEachDataFolderIsADeviceOfItsOwn)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const auto folder = [&](const char *name) {
        const QString made = base.filePath(QLatin1String(name));
        QDir().mkpath(made);
        return made;
    };
    const QString first = folder("first"), second = folder("second"), real = folder("real");
    for (const QString &address : {QStringLiteral("http://127.0.0.1:41234/api"), QStringLiteral("http://localhost:41234/api")}) {
        SCOPED_TRACE(address.toStdString());
        const tavrin::TavrinConfiguration standIn = ZembraServices::configuration(address);
        const ZembraServices::AccountPlace one = ZembraServices::accountPlace(standIn, first);
        const ZembraServices::AccountPlace again = ZembraServices::accountPlace(standIn, first);
        const ZembraServices::AccountPlace other = ZembraServices::accountPlace(standIn, second);
        ASSERT_TRUE(one.device && again.device && other.device);
        EXPECT_EQ(one.device->id.size(), 43);
        EXPECT_EQ(again.device->id, one.device->id);
        EXPECT_NE(other.device->id, one.device->id);
        EXPECT_EQ(one.keychain, QStringLiteral("com.zembra.Orvane.standin-") + one.device->id);
        EXPECT_EQ(one.storage, QStringLiteral("Orvane.Tavrin.standin-") + one.device->id);
        EXPECT_EQ(again.keychain, one.keychain);
        EXPECT_NE(other.keychain, one.keychain);
        EXPECT_NE(other.storage, one.storage);
        // Each proves its device with a key of its own, kept for the next start.
        ASSERT_TRUE(one.deviceKey && again.deviceKey && other.deviceKey);
        EXPECT_EQ(again.deviceKey->publicKey(), one.deviceKey->publicKey());
        EXPECT_NE(other.deviceKey->publicKey(), one.deviceKey->publicKey());
    }
    EXPECT_TRUE(QFileInfo::exists(first + QLatin1Char('/') + QLatin1String(ZembraServices::standInDeviceFileName)));
    const QFileInfo key(first + QLatin1Char('/') + QLatin1String(ZembraServices::standInDeviceKeyFileName));
    EXPECT_EQ(key.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions()) << "the user's alone";

    const ZembraServices::AccountPlace production = ZembraServices::accountPlace(ZembraServices::configuration(std::nullopt), real);
    EXPECT_FALSE(production.device.has_value());
    EXPECT_EQ(production.deviceKey, nullptr);
    EXPECT_EQ(production.keychain, QStringLiteral("com.zembra.Orvane"));
    EXPECT_EQ(production.storage, QStringLiteral("Orvane.Tavrin"));
    EXPECT_TRUE(QDir(real).isEmpty()) << "the real service's device is the machine's";
}

TEST_F(ServicesHubTest, TheFlagsChooseTheRemoteControlMode)
{
    const struct {
        bool preview;
        bool remoteSample;
        OrvaneRemote::Mode mode;
    } cases[] = {
        {false, false, OrvaneRemote::Mode::live},
        {true, false, OrvaneRemote::Mode::off},
        {false, true, OrvaneRemote::Mode::sample},
        {true, true, OrvaneRemote::Mode::sample},
    };
    for (const auto &c : cases) {
        auto hub = makeHub(c.preview, c.remoteSample);
        EXPECT_EQ(hub->remote().mode(), c.mode) << c.preview << c.remoteSample;
        EXPECT_EQ(hub->preview(), c.preview);
        EXPECT_EQ(hub->supportReport().logWindow(), DiagnosticLogWindow::last1Hour);
        EXPECT_FALSE(hub->supportReport().sending());
        stop(*hub);
    }
}

TEST_F(ServicesHubTest, APreviewRemembersTheContactOnlyInMemory)
{
    auto live = makeHub(false);
    live->supportReport().setReportName(QStringLiteral("Ada"));
    EXPECT_EQ(platform::UserDefaults::standard().stringValue(QStringLiteral("Orvane.supportName")), QStringLiteral("Ada"));
    stop(*live);

    auto preview = makeHub(true);
    EXPECT_EQ(preview->supportReport().reportName(), QString()) << "the user's contact is not read";
    preview->supportReport().setReportName(QStringLiteral("Grace"));
    EXPECT_EQ(platform::UserDefaults::standard().stringValue(QStringLiteral("Orvane.supportName")), QStringLiteral("Ada"));
    EXPECT_EQ(preview->contactDefaults().stringValue(QStringLiteral("Orvane.supportName")), QStringLiteral("Grace"));
    stop(*preview);
}

TEST_F(ServicesHubTest, ASecondRefreshWhileOneRunsStartsNothing)
{
    auto hub = makeHub();
    hub->refreshCredentials();
    ASSERT_TRUE(hub->refreshingCredentials());
    ASSERT_TRUE(spinUntil([&] { return m_probe->checkIns == 1; }));
    hub->refreshCredentials();
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(m_probe->checkIns, 1);
    EXPECT_EQ(m_probe->appleChecks, 0) << "the credential check waits for the check-in";

    m_probe->letRequestsEnd();
    ASSERT_TRUE(spinUntil([&] { return !hub->refreshingCredentials(); }));
    EXPECT_EQ(m_probe->appleChecks, 1);

    // Once it has finished the next call refreshes again; the check-in itself keeps its minute.
    hub->refreshCredentials();
    ASSERT_TRUE(spinUntil([&] { return m_probe->appleChecks == 2; }));
    EXPECT_FALSE(hub->refreshingCredentials());
    EXPECT_EQ(m_probe->checkIns, 1);
    stop(*hub);
}

TEST_F(ServicesHubTest, StoppingDuringTheCheckInSkipsTheCredentialCheck)
{
    auto hub = makeHub();
    hub->refreshCredentials();
    ASSERT_TRUE(spinUntil([&] { return m_probe->checkIns == 1 && hub->account().isCheckingIn(); }));

    stop(*hub);
    ASSERT_TRUE(spinUntil([&] { return !hub->refreshingCredentials(); }));
    EXPECT_EQ(m_probe->cancelledCheckIns, 1) << "the account model's stop reached the check-in";
    EXPECT_EQ(m_probe->appleChecks, 0);
    EXPECT_TRUE(hub->remote().stopped());
}

TEST_F(ServicesHubTest, TheReportIsNotSentWhileTheAccountIsOffline)
{
    auto hub = makeHub(false, false, false);
    EXPECT_FALSE(hub->account().isOnline());
    hub->supportReport().setReportDescription(QStringLiteral("The window froze."));
    hub->sendReport();
    EXPECT_FALSE(hub->supportReport().sending());
    EXPECT_FALSE(hub->supportReport().receipt());
    stop(*hub);
}

TEST_F(ServicesHubTest, StopCancelsAReportUnderWayAndEndsDiagnosticLogging)
{
    ZembraServices hub(root(), false, false, parts(true));
    hub.supportReport().setReportDescription(QStringLiteral("The window froze."));
    LogCapture log;
    hub.sendReport();
    ASSERT_TRUE(hub.supportReport().sending());

    stop(hub);
    ASSERT_TRUE(spinUntil([&] { return !hub.supportReport().sending(); }));
    EXPECT_FALSE(hub.supportReport().supportIssue()) << "a cancelled report tells nothing";
    EXPECT_FALSE(hub.supportReport().receipt());
    EXPECT_EQ(log.count(tavrin::LogLevel::info, QStringLiteral("tavrin.app"), QStringLiteral("Application shutting down.")), 1)
        << log.lines(QStringLiteral("tavrin.app")).join(QLatin1Char('\n')).toStdString();
    const QStringList folders = QDir(base()).entryList({QStringLiteral("Orvane-support-*")}, QDir::Dirs);
    EXPECT_TRUE(folders.isEmpty()) << folders.join(QLatin1Char(' ')).toStdString();
}

// Only a loopback services stand-in brings the loopback engine: without the setting, or with another
// address, the live controller has no engine and says so; with one its service is made.
TEST_F(ServicesHubTest, RemoteControlHasAnEngineOnlyAgainstALoopbackStandIn)
{
    const struct {
        const char *standIn; // null: not set
        bool service;
    } cases[] = {{nullptr, false}, {"https://api.example.com/api", false}, {"http://127.0.0.1:9/api", true}};
    for (const auto &c : cases) {
        testing_support::ScopedVariable variable(ZembraServices::standInVariable, c.standIn ? QByteArray(c.standIn) : QByteArray());
        if (!c.standIn) qunsetenv(ZembraServices::standInVariable);
        auto hub = makeHub();
        EXPECT_EQ(hub->remote().service() != nullptr, c.service) << (c.standIn ? c.standIn : "unset");
        if (c.service)
            EXPECT_NE(hub->remote().listState(), RemoteMacListState::failed(OrvaneRemote::noEngineText));
        else
            EXPECT_EQ(hub->remote().listState(), RemoteMacListState::failed(OrvaneRemote::noEngineText));
        stop(*hub);
    }
}

// A local run's one services address: a hub signed in through the account stand-in's approval reaches the
// remote-access routes at that address with its session, its node comes up on the loopback tailnet, and
// the account's peer list has one device per signed-in session, each hub's own marked as itself.
TEST_F(ServicesHubTest, AnAccountSignedInThroughTheStandInListsItsDevicesAtTheSameAddress)
{
    orvane::tailnet::reset();
    orvane::services::LocalServices services;
    // Each device proves itself with the key kept in the folder that made it first.
    const auto signedInHub = [&](const QString &device, const QString &folderName, const QString &keyFolderName = QString()) {
        const QString keyPath = root() + QLatin1Char('/') + (keyFolderName.isEmpty() ? folderName : keyFolderName) + QStringLiteral("/device-key");
        return localCopy(services, folderName, tavrin::DeviceDescription{device, QStringLiteral("Test"), QStringLiteral("Linux"), QStringLiteral("en_GB")},
                         tavrin::DeviceKey::kept(keyPath));
    };
    const auto listed = [](ZembraServices &hub) {
        testing_support::waitFor(hub.remote().refreshMacs());
        QStringList rows;
        for (const RemoteMacRow &row : hub.remote().rows())
            rows << row.deviceID + (row.isSelf ? QStringLiteral(" self") : QString()) + (row.online ? QStringLiteral(" online") : QString());
        rows.sort();
        return rows;
    };

    auto first = signedInHub(QStringLiteral("first-device"), QStringLiteral("first"));
    EXPECT_EQ(listed(*first), QStringList{QStringLiteral("first-device self online")});
    auto second = signedInHub(QStringLiteral("second-device"), QStringLiteral("second"));
    EXPECT_EQ(listed(*second), (QStringList{QStringLiteral("first-device online"), QStringLiteral("second-device self online")}));
    EXPECT_EQ(listed(*first), (QStringList{QStringLiteral("first-device self online"), QStringLiteral("second-device online")}));
    // Two copies on one computer are told apart: each is named after its data folder too, in the list
    // and in what it says of itself to the other (the approval question, the banners).
    const QString computer = RemoteComputerName::current();
    EXPECT_EQ(first->remote().computerName(), RemoteComputerName::ofCopy(computer, root() + QStringLiteral("/first")));
    EXPECT_EQ(second->remote().computerName(), RemoteComputerName::ofCopy(computer, root() + QStringLiteral("/second")));
    EXPECT_NE(first->remote().computerName(), second->remote().computerName());
    QStringList titles;
    for (const RemoteMacRow &row : first->remote().rows()) titles << row.title;
    titles.sort();
    EXPECT_EQ(titles, (QStringList{first->remote().computerName(), second->remote().computerName()}));
    // The first device again, its identifier and key carried to a fresh data folder: its new node
    // replaces the old one in the list.
    stop(*first);
    auto again = signedInHub(QStringLiteral("first-device"), QStringLiteral("first-again"), QStringLiteral("first"));
    EXPECT_EQ(listed(*again), (QStringList{QStringLiteral("first-device self online"), QStringLiteral("second-device online")}));
    // Every request went to the one address; the account stand-in took the sign-ins and check-ins itself.
    for (const auto &request : services.account().requests()) EXPECT_FALSE(request.path().contains("/v1/remote/")) << request.path().toStdString();
    EXPECT_FALSE(services.remote().requests().isEmpty());

    stop(*again);
    stop(*second);
    orvane::tailnet::reset();
}

// Copies on one computer ask in turn to control another there: the host's question names each after the
// computer and its data folder's path, so its user can tell which copy asks, also when their folders
// have the same name.
TEST_F(ServicesHubTest, TheApprovalQuestionTellsTwoCopiesOnOneComputerApart)
{
    orvane::tailnet::reset();
    orvane::services::LocalServices services;
    const auto copyOn = [&](const QString &folderName) {
        const QString folder = root() + QLatin1Char('/') + folderName;
        QDir().mkpath(folder);
        const ZembraServices::AccountPlace place = ZembraServices::accountPlace(ZembraServices::configuration(services.baseURL().toString()), folder);
        return localCopy(services, folderName, *place.device, place.deviceKey);
    };
    auto host = copyOn(QStringLiteral("host-copy"));
    host->remote().setHostingEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return host->remote().listening(); }));
    const QString hostDevice = host->account().device().id;
    RemoteApprovalPrompt &prompt = host->remote().approvalPrompt();
    QStringList asked;
    for (const QString &name : {QStringLiteral("orvane-a"), QStringLiteral("orvane-b"), QStringLiteral("a/data"), QStringLiteral("b/data")}) {
        SCOPED_TRACE(name.toStdString());
        auto copy = copyOn(name);
        std::optional<RemoteMacRow> listed;
        ASSERT_TRUE(spinUntil([&] {
            testing_support::waitFor(copy->remote().refreshMacs());
            for (const RemoteMacRow &row : copy->remote().rows())
                if (row.deviceID == hostDevice && row.online && row.canConnect()) listed = row;
            return listed.has_value();
        }));
        platform::ModelTask<> connecting = copy->remote().connect(*listed);
        ASSERT_TRUE(spinUntil([&] { return prompt.alert() && prompt.alert()->isVisible(); })) << copy->remote().notice().value_or(QString()).toStdString();
        asked << prompt.alert()->text();
        EXPECT_EQ(asked.last(), RemoteApprovalPrompt::messageText(RemoteComputerName::ofCopy(RemoteComputerName::current(), root() + QLatin1Char('/') + name)));
        EXPECT_TRUE(asked.last().contains(QStringLiteral("/%1) ").arg(name))) << asked.last().toStdString();
        auto *deny = prompt.alert()->findChild<QPushButton *>(QStringLiteral("remote-approval-deny"));
        ASSERT_NE(deny, nullptr);
        deny->click();
        testing_support::waitFor(std::move(connecting));
        EXPECT_EQ(copy->remote().controlledDeviceID(), std::nullopt);
        stop(*copy);
    }
    ASSERT_EQ(asked.size(), 4);
    EXPECT_EQ(QSet<QString>(asked.begin(), asked.end()).size(), 4) << asked.join(QLatin1Char('\n')).toStdString();
    stop(*host);
    orvane::tailnet::reset();
}

// Another user on this computer runs a copy of its own against the same local run's services: it can
// neither start a sign-in nor register as this copy's device, the identity token its own session gets
// names its own device, and this copy keeps its node through a restart.
TEST_F(ServicesHubTest, AnotherUsersCopyNeitherSignsInNorRegistersAsThisCopysDevice)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user, which only root can";
    orvane::tailnet::reset();
    orvane::services::LocalServices services;
    // This copy as the application makes it: its device and key from its data folder.
    const QString folder = root() + QStringLiteral("/this-copy");
    QDir().mkpath(folder);
    const auto place = [&] { return ZembraServices::accountPlace(ZembraServices::configuration(services.baseURL().toString()), folder); };
    const auto thisCopy = [&] { return localCopy(services, QStringLiteral("this-copy"), *place().device, place().deviceKey); };
    auto copy = thisCopy();
    ASSERT_TRUE(copy->remote().nodeState() && copy->remote().nodeState()->ipv4());
    const QString device = copy->account().device().id;
    const QString address = *copy->remote().nodeState()->ipv4();

    expectRefusedAsTheDevice(otherUsersCopy(services, device));
    EXPECT_EQ(services.account().deviceKey(device), place().deviceKey->publicKey()) << "bound to this copy's key";

    // This copy starts again on its data folder: the same device, node and address.
    stop(*copy);
    copy.reset();
    auto again = thisCopy();
    ASSERT_TRUE(again->remote().nodeState() && again->remote().nodeState()->ipv4()) << again->remote().listState().displayText().toStdString();
    EXPECT_EQ(again->account().device().id, device);
    EXPECT_EQ(*again->remote().nodeState()->ipv4(), address);
    EXPECT_EQ(listedDevices(*again), QStringList{device + QStringLiteral(" self")});
    stop(*again);
    orvane::tailnet::reset();
}

// The browser hands a sign-in's callback to the desktop's scheme handler on its command line, where every
// user of the computer can read it. Another user watching the process list copies it, asks its approval
// again at once (which gives it the same ticket, replacing none) and finishes the sign-in first, with a
// session token of its own, unproven and proven with a key of its own: both are refused, for it cannot
// know the verifier whose hash this copy gave at the start nor prove this copy's key; nor can it start
// that state again as its own. This copy's own completion then goes through with its first ticket, and
// its device has one session, its own.
TEST_F(ServicesHubTest, AnotherUserWhoReadsASignInsCallbackCannotFinishThatSignIn)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user, which only root can";
    orvane::services::LocalServices services;
    QProcess watcher;
    startAsOtherUser(watcher, {services.baseURL().toString(), QStringLiteral("--callback-from-process-list")});
    ASSERT_TRUE(watcher.waitForStarted());

    const QString folder = root() + QStringLiteral("/this-copy");
    QDir().mkpath(folder);
    const tavrin::TavrinConfiguration configuration = ZembraServices::configuration(services.baseURL().toString());
    const ZembraServices::AccountPlace place = ZembraServices::accountPlace(configuration, folder);
    // The scheme handler the callback starts, holding it in its arguments until its input closes.
    QProcess handler;
    QString handed;
    AccountModel::Options options;
    options.device = *place.device;
    options.appName = QStringLiteral("Orvane");
    options.openBrowser = tavrin::BrowserSession::standInOpener(ZembraServices::approvalAddress(configuration), [&](const QString &callback) {
        handed = callback;
        handler.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line"), QStringLiteral("orvane"), callback});
    });
    AccountModel account(tavrin::TavrinClient(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                              std::make_shared<const tavrin::DeviceProofTransport>(std::make_shared<const tavrin::URLSessionTransport>(),
                                                                                                   place.deviceKey),
                                              [] { return true; }),
                         std::make_shared<const tavrin::InMemoryAccountStore>(), platform::UserDefaults::inMemory(),
                         AccountModel::Storage(QStringLiteral("Orvane.Tavrin")), std::move(options));
    account.signInWithAppleInBrowser();
    QByteArray output;
    ASSERT_TRUE(spinUntil([&] {
        output += watcher.readAllStandardOutput();
        return output.contains("complete-restarted ") || watcher.state() == QProcess::NotRunning;
    }, 150'000)) << output.toStdString();
    const QMap<QString, QString> said = saidBy(output);
    ASSERT_EQ(said.value(QStringLiteral("copied-callback")), QStringLiteral("yes")) << output.toStdString();
    EXPECT_EQ(said.value(QStringLiteral("approval-again")), QStringLiteral("same-ticket"));
    EXPECT_EQ(said.value(QStringLiteral("complete-unproven")), QStringLiteral("400"));
    EXPECT_EQ(said.value(QStringLiteral("complete-own-key")), QStringLiteral("400"));
    EXPECT_EQ(said.value(QStringLiteral("account-own-session")), QStringLiteral("401"));
    // Nor can it start that sign-in again as its own, to finish it with a verifier of its own.
    EXPECT_EQ(said.value(QStringLiteral("restart-copied-state")), QStringLiteral("409"));
    EXPECT_EQ(said.value(QStringLiteral("complete-restarted")), QStringLiteral("400"));
    EXPECT_TRUE(services.account().sessionsOf(place.device->id).isEmpty());

    // The handler hands the callback to this copy, which finishes its sign-in.
    ASSERT_TRUE(account.browserSignInWaiting());
    EXPECT_TRUE(tavrin::BrowserSession::deliver(handed));
    handler.closeWriteChannel();
    ASSERT_TRUE(spinUntil([&] { return account.isSignedIn() && account.activity() == AccountModel::Activity::idle; }))
        << (account.notice() ? account.notice()->text.toStdString() : "");
    EXPECT_EQ(services.account().sessionsOf(place.device->id), QStringList{account.account()->token});
    EXPECT_EQ(services.account().deviceKey(place.device->id), place.deviceKey->publicKey());
    watcher.waitForFinished();
    EXPECT_EQ(watcher.exitCode(), 0);
    handler.waitForFinished();
    EXPECT_EQ(handler.exitStatus(), QProcess::NormalExit);
    testing_support::waitFor(account.shutdown());
}

// The services start again while another user watches: the device this copy proved stays bound to its key
// (kept in the services' state folder, the user's alone), so the other user, first to sign in after the
// restart and naming the device, is refused at every step; this copy signs in again and works. (The
// services come back at another address, so the copy's identifier and key go to a fresh data folder: the
// node saved in the old one names a control plane that is gone.)
TEST_F(ServicesHubTest, AfterTheServicesStartAgainAnotherUsersCopyStillCannotTakeThisCopysDevice)
{
    if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user, which only root can";
    orvane::tailnet::reset();
    const QString state = base() + QStringLiteral("/services-state");
    const QString folder = root() + QStringLiteral("/this-copy");
    QDir().mkpath(folder);
    auto services = std::make_unique<orvane::services::LocalServices>(state);
    const auto place = [&] { return ZembraServices::accountPlace(ZembraServices::configuration(services->baseURL().toString()), folder); };
    auto copy = localCopy(*services, QStringLiteral("this-copy"), *place().device, place().deviceKey);
    ASSERT_TRUE(copy->remote().nodeState() && copy->remote().nodeState()->isUp());
    const QString device = copy->account().device().id;
    stop(*copy);
    copy.reset();
    const QFileInfo kept(state + QStringLiteral("/device-keys.json"));
    ASSERT_TRUE(kept.exists());
    EXPECT_EQ(kept.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadOwner | QFileDevice::WriteOwner),
              QFileDevice::Permissions()) << "the user's alone";

    services.reset();
    orvane::tailnet::reset();
    services = std::make_unique<orvane::services::LocalServices>(state);
    EXPECT_EQ(services->account().deviceKey(device), place().deviceKey->publicKey()) << "still bound to this copy's key";
    expectRefusedAsTheDevice(otherUsersCopy(*services, device));
    EXPECT_EQ(services->account().deviceKey(device), place().deviceKey->publicKey());

    const QString moved = root() + QStringLiteral("/this-copy-again");
    QDir().mkpath(moved);
    for (const char *name : {ZembraServices::standInDeviceFileName, ZembraServices::standInDeviceKeyFileName})
        ASSERT_TRUE(QFile::copy(folder + QLatin1Char('/') + QLatin1String(name), moved + QLatin1Char('/') + QLatin1String(name)));
    const ZembraServices::AccountPlace movedPlace =
        ZembraServices::accountPlace(ZembraServices::configuration(services->baseURL().toString()), moved);
    ASSERT_EQ(movedPlace.device->id, device);
    auto again = localCopy(*services, QStringLiteral("this-copy-again"), *movedPlace.device, movedPlace.deviceKey);
    ASSERT_TRUE(again->remote().nodeState() && again->remote().nodeState()->isUp()) << again->remote().listState().displayText().toStdString();
    EXPECT_EQ(again->account().device().id, device);
    EXPECT_EQ(listedDevices(*again), QStringList{device + QStringLiteral(" self")});
    stop(*again);
    orvane::tailnet::reset();
}

// The hub's support report on the account service's stand-in: the archive goes through the hub's real
// account model, the receipt's reference is published, and no log line names the description, the reply
// address or the upload token.
TEST_F(ServicesHubTest, TheSupportReportReachesTheStandInAndPublishesTheReceiptsReference)
{
    orvane::services::AccountStandIn standIn(QStringLiteral("orvane"));
    ZembraServices::Parts parts;
    parts.standIn = standIn.baseURL().toString();
    parts.temporaryDirectory = base();
    parts.account = [](const tavrin::TavrinConfiguration &configuration, AccountModel::BrowserOpener openBrowser) {
        tavrin::TavrinClient client(configuration, tavrin::ClientIdentity(platform::Bundle::main(), tavrin::ClientIdentity::channelInfoKey()),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        AccountModel::Options options;
        options.appName = QStringLiteral("Orvane");
        options.openBrowser = std::move(openBrowser);
        return std::make_unique<AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(), platform::UserDefaults::inMemory(),
                                              AccountModel::Storage(QStringLiteral("Orvane.Tavrin")), std::move(options));
    };
    ZembraServices hub(root(), false, false, std::move(parts));
    const QString description = QStringLiteral("The window froze after pasting quietly-private-words.");
    const QString email = QStringLiteral("ada.reply@example.com");
    hub.supportReport().setReportDescription(description);
    hub.supportReport().setReplyEmail(email);
    LogCapture log;
    hub.sendReport();
    ASSERT_TRUE(spinUntil([&] { return !hub.supportReport().sending(); }));

    EXPECT_EQ(hub.supportReport().receipt(), std::optional(QStringLiteral("R-1")));
    EXPECT_EQ(hub.supportReport().supportIssue(), std::nullopt);
    const QList<orvane::services::AccountStandIn::Request> requests = standIn.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.at(0).path().endsWith("/orvane/v1/diagnostics"));
    EXPECT_TRUE(requests.at(0).body.contains(description.toUtf8()));
    EXPECT_TRUE(requests.at(1).path().endsWith("/orvane/v1/diagnostics/report-1/archive"));
    const QByteArray token = requests.at(1).headers.value("authorization").mid(7);
    ASSERT_EQ(token.size(), 43);
    const QString device = hub.account().device().shortID();
    EXPECT_EQ(device.size(), 8);
    EXPECT_EQ(log.count(tavrin::LogLevel::notice, QStringLiteral("tavrin.account"),
                        QStringLiteral("Sending a diagnostic archive: device %1, signed in = false, reply address given = true").arg(device)),
              1)
        << log.lines(QStringLiteral("tavrin.account")).join(QLatin1Char('\n')).toStdString();
    const QString everything = log.allLines().join(QLatin1Char('\n'));
    EXPECT_TRUE(everything.contains(QLatin1String("R-1"))) << everything.toStdString();
    for (const QString &secret : {QStringLiteral("quietly-private-words"), email, QString::fromLatin1(token)})
        EXPECT_FALSE(everything.contains(secret)) << secret.toStdString();
    stop(hub);
}

// A hub stopped while its refresh and its account's check-in run, then destroyed: every task ended before,
// so none is abandoned.
TEST_F(ServicesHubTest, AStoppedHubLeavesNoTaskToAbandon)
{
    QStringList failures;
    // What earlier tests left for deletion is theirs, not this hub's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::mutex lock;
    auto previous = platform::setLogHook([&](platform::LogSeverity, const QString &category, const QString &message, const std::exception_ptr &,
                                             const std::source_location &) {
        if (category != QLatin1String("tasks")) return;
        std::lock_guard guard(lock);
        failures.append(message);
    });
    {
        auto hub = makeHub();
        hub->account().start();
        hub->refreshCredentials();
        ASSERT_TRUE(spinUntil([&] { return m_probe->checkIns >= 1 && hub->account().isCheckingIn(); }));
        stop(*hub);
        EXPECT_TRUE(hub->quitting());
        EXPECT_TRUE(hub->account().quitting());
    }
    QCoreApplication::processEvents();
    platform::setLogHook(std::move(previous));
    std::lock_guard guard(lock);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

} // namespace
