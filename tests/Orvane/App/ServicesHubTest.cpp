// The services hub: its variants, the credential refresh and its stop at quit, and the support report it
// holds, over the account model of this build (signed out, offline).
#include "Orvane/App/ZembraServices.h"

#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/SupportReport.h"
#include "OrvanePresentation/Remote/OrvaneRemote.h"
#include "Platform/FutureAwait.h"

#include "Orvane/App/AppTestSupport.h"

#include <QtCore/QPromise>

using namespace orvane;
using namespace app_testing;

namespace {

// What the account model was asked to do, and a check-in that lasts until the test lets it end.
struct AccountProbe {
    int checkIns = 0;
    int cancelledCheckIns = 0;
    int appleChecks = 0;
    bool holdCheckIn = true;
    std::shared_ptr<QPromise<void>> release = std::make_shared<QPromise<void>>();

    void letCheckInEnd()
    {
        if (!release->future().isFinished()) release->finish();
    }
};

QCoro::Task<> heldCheckIn(std::shared_ptr<AccountProbe> probe, platform::Cancellation cancellation)
{
    ++probe->checkIns;
    if (!probe->holdCheckIn) co_return;
    // Ends when released or cancelled, whichever comes first.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    const auto finish = [done] {
        if (!done->future().isFinished()) done->finish();
    };
    probe->release->future().then(qApp, finish);
    const auto handler = cancellation.onCancel([done] { QMetaObject::invokeMethod(qApp, [done] {
        if (!done->future().isFinished()) done->finish();
    }); });
    co_await platform::awaitFuture(done->future());
    cancellation.removeHandler(handler);
    if (cancellation.isCancelled()) ++probe->cancelledCheckIns;
}

QCoro::Task<> countedAppleCheck(std::shared_ptr<AccountProbe> probe)
{
    ++probe->appleChecks;
    co_return;
}

class ServicesHubTest : public AppTest {
protected:
    std::unique_ptr<ZembraServices> makeHub(bool preview = false, bool remoteSample = false)
    {
        m_probe->release->start();
        ZembraServices::Parts parts;
        parts.account.checkInWork = [probe = m_probe](platform::Cancellation cancellation) { return heldCheckIn(probe, std::move(cancellation)); };
        parts.account.appleCredentialCheck = [probe = m_probe] { return countedAppleCheck(probe); };
        parts.temporaryDirectory = base();
        return std::make_unique<ZembraServices>(root(), preview, remoteSample, std::move(parts));
    }
    static void stop(ZembraServices &hub) { testing_support::waitFor(hub.stop()); }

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

    m_probe->letCheckInEnd();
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
    auto hub = makeHub();
    EXPECT_FALSE(hub->account().isOnline());
    hub->supportReport().setReportDescription(QStringLiteral("The window froze."));
    hub->sendReport();
    EXPECT_FALSE(hub->supportReport().sending());
    EXPECT_FALSE(hub->supportReport().receipt());
    stop(*hub);
}

TEST_F(ServicesHubTest, StopCancelsAReportUnderWayAndEndsDiagnosticLogging)
{
    m_probe->release->start();
    ZembraServices::Parts parts;
    parts.account.online = true;
    parts.temporaryDirectory = base();
    ZembraServices hub(root(), false, false, std::move(parts));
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

} // namespace
