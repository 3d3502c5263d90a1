#include "AccountSupport.h"
#include "TavrinAccount/BrowserSession.h"

#include <QtCore/QUrlQuery>

using namespace testing_support;
using namespace std::chrono_literals;
using tavrin::AccountModel;

namespace {

// The page Apple would show: answers the callback that `answer` makes of the request's state.
AccountModel::BrowserOpener answeringPage(std::function<std::optional<QString>(const QString &state)> answer, QList<QUrl> *opened)
{
    return [answer, opened](QUrl address, QString scheme, platform::Cancellation) -> QCoro::Task<std::optional<QString>> {
        opened->append(address);
        EXPECT_EQ(scheme, QStringLiteral("orvane-auth"));
        co_return answer(QUrlQuery(address).queryItemValue(QStringLiteral("state")));
    };
}

const QString ticket43 = QString(43, QLatin1Char('T'));

QString callback(const QString &query) { return QStringLiteral("orvane-auth://callback?") + query; }

} // namespace

using AccountSignIn = AccountModelFixture;

TEST_F(AccountSignIn, ABrowserSignInStoresTheAccountAndChecksInAtOnce)
{
    DeviceLogCapture log;
    QList<QUrl> opened;
    AccountModel::Options options = this->options();
    options.openBrowser = answeringPage([](const QString &state) { return callback(QStringLiteral("state=%1&ticket=%2").arg(state, ticket43)); }, &opened);
    const auto store = std::make_shared<SwitchableStore>();
    AccountModel *model = own(this->model(store, options));
    ASSERT_TRUE(waitFor(model->checkIn(0ms)));
    model->signInWithAppleInBrowser();
    EXPECT_EQ(model->activity(), AccountModel::Activity::signingIn);
    model->signInWithAppleInBrowser(); // busy: ignored
    ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
    ASSERT_TRUE(model->isSignedIn());
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.value(0).host(), QStringLiteral("appleid.apple.com"));
    EXPECT_EQ(store->load(), model->account());
    EXPECT_EQ(model->account()->appleUserID, QStringLiteral("apple-user-1"));
    EXPECT_EQ(model->account()->token.size(), 43);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(routes(), (QList<QByteArray>{"POST devices/check-in", "POST auth/apple/start", "POST auth/apple/complete", "POST devices/check-in"}));
    EXPECT_EQ(standIn.requests().constLast().headers.value("authorization"), "Bearer " + model->account()->token.toUtf8());
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Signed in: account account-"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(model->account()->token).isEmpty());
}

TEST_F(AccountSignIn, RefusedCallbacksFailWithOneNoticeAndLogOnlyFieldNames)
{
    const QString failed = QStringLiteral("Apple sign-in could not be completed. Try again.");
    const struct {
        const char *name;
        std::function<std::optional<QString>(const QString &)> answer;
        std::optional<QString> warning;
    } cases[] = {
        {"wrong state", [](const QString &) { return callback(QStringLiteral("state=other&ticket=") + ticket43); },
         QStringLiteral("Web Apple sign-in returned a link this app refuses: scheme orvane-auth, host callback, path empty, fields state,ticket")},
        {"ticket of 42", [](const QString &s) { return callback(QStringLiteral("state=%1&ticket=%2").arg(s, ticket43.left(42))); }, std::nullopt},
        {"ticket of 44", [](const QString &s) { return callback(QStringLiteral("state=%1&ticket=%2T").arg(s, ticket43)); }, std::nullopt},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        QList<QUrl> opened;
        AccountModel::Options options = this->options();
        options.openBrowser = answeringPage(each.answer, &opened);
        AccountModel *current = own(this->model(std::make_shared<SwitchableStore>(), options));
        current->signInWithAppleInBrowser();
        ASSERT_TRUE(spinUntil([&] { return current->activity() == AccountModel::Activity::idle; }));
        EXPECT_EQ(current->notice(), (AccountModel::Notice{QStringLiteral("Sign In Failed"), failed}));
        EXPECT_EQ(current->account(), std::nullopt);
        const QStringList warnings = log.messages().filter(QStringLiteral("refuses"));
        ASSERT_EQ(warnings.size(), 1);
        if (each.warning) EXPECT_EQ(warnings.value(0), *each.warning);
        EXPECT_TRUE(log.lines().filter(ticket43.left(42)).isEmpty());
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Web sign-in failed TavrinError.invalidResponse"))) << log.messages().join('\n').toStdString();
    }
}

TEST_F(AccountSignIn, EndingsWithoutANoticeLeaveTheModelIdle)
{
    const struct {
        const char *name;
        bool viaSession;
        std::chrono::milliseconds limit;
        bool cancelByHand;
        std::function<std::optional<QString>(const QString &)> answer;
        const char *line;
    } cases[] = {
        {"page cancelled", false, 10min, false, [](const QString &s) { return callback(QStringLiteral("state=%1&error=cancelled").arg(s)); },
         "Web Apple sign-in cancelled"},
        {"page closed", false, 10min, false, [](const QString &) { return std::nullopt; }, "Web Apple sign-in closed without returning"},
        {"cancelled by hand", true, 10min, true, {}, "Web Apple sign-in closed without returning"},
        {"the limit", true, 1ms, false, {}, "Web Apple sign-in closed without returning"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        QList<QUrl> opened;
        AccountModel::Options options = this->options();
        options.timing.browserSignInLimit = each.limit;
        options.openBrowser = each.viaSession ? tavrin::BrowserSession::opener([&](const QUrl &address) {
            opened.append(address);
            return true;
        })
                                              : answeringPage(each.answer, &opened);
        AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
        model->signInWithAppleInBrowser();
        if (each.cancelByHand) {
            ASSERT_TRUE(spinUntil([&] { return model->browserSignInWaiting(); }));
            EXPECT_TRUE(tavrin::BrowserSession::waiting());
            model->cancelBrowserSignIn();
        }
        ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_EQ(model->account(), std::nullopt);
        EXPECT_FALSE(tavrin::BrowserSession::waiting());
        EXPECT_TRUE(log.messages().contains(QLatin1String(each.line))) << log.messages().join('\n').toStdString();
    }
}

TEST_F(AccountSignIn, AnOfflineStartShowsTheTransportText)
{
    *clientOnline = false;
    QList<QUrl> opened;
    AccountModel::Options options = this->options();
    options.openBrowser = answeringPage([](const QString &) { return std::nullopt; }, &opened);
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
    model->signInWithAppleInBrowser();
    ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
    EXPECT_EQ(model->notice(),
              (AccountModel::Notice{QStringLiteral("Sign In Failed"), QStringLiteral("The service cannot be reached. You can continue offline.")}));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AccountSignIn, AForwardedAddressCountsOnlyWhileASignInWaits)
{
    DeviceLogCapture log;
    EXPECT_FALSE(tavrin::BrowserSession::deliver(callback(QStringLiteral("state=s&ticket=") + ticket43)));
    EXPECT_TRUE(log.lines().filter(ticket43).isEmpty());

    QList<QUrl> opened;
    AccountModel::Options options = this->options();
    options.openBrowser = tavrin::BrowserSession::opener([&](const QUrl &address) {
        opened.append(address);
        return true;
    });
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
    model->signInWithAppleInBrowser();
    ASSERT_TRUE(spinUntil([&] { return model->browserSignInWaiting(); }));
    const QString state = QUrlQuery(opened.value(0)).queryItemValue(QStringLiteral("state"));
    EXPECT_FALSE(tavrin::BrowserSession::deliver(QStringLiteral("/home/someone/Project.xcodeproj")));
    EXPECT_FALSE(tavrin::BrowserSession::deliver(QStringLiteral("other://callback?state=%1&ticket=%2").arg(state, ticket43)));
    EXPECT_FALSE(tavrin::BrowserSession::deliver(callback(QStringLiteral("state=%1&ticket=%2&pad=%3").arg(state, ticket43, QString(2048, 'x')))));
    EXPECT_TRUE(model->browserSignInWaiting());
    EXPECT_TRUE(tavrin::BrowserSession::deliver(callback(QStringLiteral("state=%1&ticket=%2").arg(state, ticket43))));
    ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_TRUE(log.lines().filter(state).isEmpty());
}

TEST_F(AccountSignIn, ADirectBuildNeverAsksForTheCredentialState)
{
    int asked = 0;
    AccountModel::Options options = this->options();
    options.appleCredentialState = [&asked](QString) -> QCoro::Task<AccountModel::CredentialState> {
        ++asked;
        co_return AccountModel::CredentialState::revoked;
    };
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount()), options));
    waitFor(model->checkAppleCredential());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(model->account(), storedAccount());
}

// With the services stand-in no browser opens: the stand-in's approval answers the callback address, which
// reaches the waiting sign-in as a second copy's hand-over does. Giving up the wait gives up the approval.
TEST_F(AccountSignIn, TheStandInsApprovalEndsTheBrowserStep)
{
    enum class Step { approve, refuse, cancel, none };
    const struct {
        const char *name;
        bool onThisMachine;
        Step step;
        bool signedIn;
        std::optional<QString> title;
        const char *line;
    } cases[] = {
        {"approved", true, Step::approve, true, std::nullopt, "Signed in: account account-"},
        {"refused", true, Step::refuse, false, std::nullopt, "Web Apple sign-in cancelled"},
        {"cancelled while the approval is held", true, Step::cancel, false, std::nullopt, "Web Apple sign-in closed without returning"},
        {"an approval elsewhere is never asked", false, Step::none, false, QStringLiteral("Sign In Failed"), "Web sign-in failed"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        DeviceLogCapture log;
        const qsizetype before = standIn.requests().size();
        QStringList handed;
        AccountModel::Options options = this->options();
        const QUrl approval = each.onThisMachine ? client().url(QStringLiteral("auth/apple/approval"))
                                                 : QUrl(QStringLiteral("http://example.invalid/api/p/v1/auth/apple/approval"));
        options.openBrowser = tavrin::BrowserSession::standInOpener(approval, [&](const QString &callback) {
            handed.append(callback);
            tavrin::BrowserSession::deliver(callback);
        });
        AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
        model->signInWithAppleInBrowser();
        if (each.step != Step::none) {
            ASSERT_TRUE(spinUntil([&] { return standIn.pendingApprovals().size() == 1; })) << routes().join(' ').toStdString();
            EXPECT_TRUE(model->browserSignInWaiting());
            const QString state = standIn.pendingApprovals().constFirst();
            if (each.step == Step::approve) EXPECT_TRUE(standIn.approve(state));
            if (each.step == Step::refuse) EXPECT_TRUE(standIn.refuse(state));
            if (each.step == Step::cancel) model->cancelBrowserSignIn();
        }
        ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
        EXPECT_EQ(model->isSignedIn(), each.signedIn);
        EXPECT_EQ(model->notice().has_value() ? std::optional(model->notice()->title) : std::nullopt, each.title);
        EXPECT_FALSE(tavrin::BrowserSession::waiting());
        EXPECT_TRUE(log.messages().join('\n').contains(QLatin1String(each.line))) << log.messages().join('\n').toStdString();
        // The given-up approval is no longer held: its request was aborted.
        EXPECT_TRUE(spinUntil([&] { return standIn.pendingApprovals().isEmpty(); }));
        EXPECT_EQ(handed.size(), each.step == Step::approve || each.step == Step::refuse ? 1 : 0);
        QList<QByteArray> asked;
        for (const auto &request : standIn.requests().mid(before)) asked.append(request.method + ' ' + request.path().mid(request.path().indexOf("/v1/") + 4));
        EXPECT_EQ(asked.contains("GET auth/apple/approval"), each.step != Step::none);
        if (each.signedIn) {
            EXPECT_TRUE(handed.value(0).startsWith(QStringLiteral("orvane-auth://callback?state=")));
            EXPECT_EQ(QUrlQuery(QUrl(handed.value(0))).queryItemValue(QStringLiteral("ticket")).size(), 43);
            EXPECT_EQ(asked.mid(asked.indexOf("GET auth/apple/approval")),
                      (QList<QByteArray>{"GET auth/apple/approval", "POST auth/apple/complete", "POST devices/check-in"}));
        }
    }
}
