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
    // The coroutine has no suspension point, so it runs straight through to its answer. An empty
    // answer stands for a page closed without returning. The list is held by pointer and must
    // outlive the sign-in.
    return [answer, opened](QUrl address, QString scheme, platform::Cancellation) -> QCoro::Task<std::optional<QString>> {
        opened->append(address);
        EXPECT_EQ(scheme, QStringLiteral("orvane-auth"));
        co_return answer(QUrlQuery(address).queryItemValue(QStringLiteral("state")));
    };
}

// The length matters: the same text with one character fewer or one more is refused in the tests
// below.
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
    // The test keeps its own reference so that it can read the store after the model has written
    // to it.
    const auto store = std::make_shared<SwitchableStore>();
    AccountModel *model = own(this->model(store, options));
    // Finishing a first check-in here fixes the order of requests: the check-in listed last can
    // then only come from the sign-in.
    ASSERT_TRUE(waitFor(model->checkIn(0ms)));
    model->signInWithAppleInBrowser();
    // The activity changes before the call returns, without a turn of the event loop. That is what
    // lets the second call below be turned away.
    EXPECT_EQ(model->activity(), AccountModel::Activity::signingIn);
    model->signInWithAppleInBrowser(); // busy: ignored
    ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
    ASSERT_TRUE(model->isSignedIn());
    // One opened page, together with the single start request in the route list, shows that the
    // second call did nothing.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.value(0).host(), QStringLiteral("appleid.apple.com"));
    EXPECT_EQ(store->load(), model->account());
    EXPECT_EQ(model->account()->appleUserID, QStringLiteral("apple-user-1"));
    EXPECT_EQ(model->account()->token.size(), 43);
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_EQ(routes(), (QList<QByteArray>{"POST devices/check-in", "POST auth/apple/start", "POST auth/apple/complete", "POST devices/check-in"}));
    // The check-in after the sign-in already carries the new token.
    EXPECT_EQ(standIn.requests().constLast().headers.value("authorization"), "Bearer " + model->account()->token.toUtf8());
    // The log shows just the first eight characters of the account identifier, and the token not
    // at all.
    EXPECT_TRUE(log.messages().contains(QStringLiteral("Signed in: account account-"))) << log.messages().join('\n').toStdString();
    EXPECT_TRUE(log.lines().filter(model->account()->token).isEmpty());
}

TEST_F(AccountSignIn, RefusedCallbacksFailWithOneNoticeAndLogOnlyFieldNames)
{
    const QString failed = QStringLiteral("Apple sign-in could not be completed. Try again.");
    // Each case spoils one thing and leaves the rest valid: the state in the first, the ticket's
    // length in the others. The exact warning is compared in the first case only; the others need
    // just one line containing "refuses".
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
        // Exactly one refusal line is required, and a missing one stops the test before the text
        // is compared.
        ASSERT_EQ(warnings.size(), 1);
        if (each.warning) EXPECT_EQ(warnings.value(0), *each.warning);
        // The first 42 characters are part of the tickets of 42, 43 and 44 characters alike, so
        // one search covers the three cases.
        EXPECT_TRUE(log.lines().filter(ticket43.left(42)).isEmpty());
        EXPECT_TRUE(log.messages().contains(QStringLiteral("Web sign-in failed TavrinError.invalidResponse"))) << log.messages().join('\n').toStdString();
    }
}

TEST_F(AccountSignIn, EndingsWithoutANoticeLeaveTheModelIdle)
{
    // With viaSession set, the answer is left empty and never called, because the BrowserSession
    // opener takes the place of the answering page. The expected line is the same for a closed
    // page, a cancel by hand and an expired limit.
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
        // Ten minutes is far longer than the test needs, so only the case with 1 ms ends through
        // the limit.
        options.timing.browserSignInLimit = each.limit;
        // The callback merely records the address and reports success. Nothing is delivered
        // afterwards, so the session keeps waiting until the cancel or the limit ends it.
        options.openBrowser = each.viaSession ? tavrin::BrowserSession::opener([&](const QUrl &address) {
            opened.append(address);
            return true;
        })
                                              : answeringPage(each.answer, &opened);
        AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(), options));
        model->signInWithAppleInBrowser();
        if (each.cancelByHand) {
            // The start request has to be answered before the browser wait begins. Cancelling
            // sooner would not exercise the wait.
            ASSERT_TRUE(spinUntil([&] { return model->browserSignInWaiting(); }));
            EXPECT_TRUE(tavrin::BrowserSession::waiting());
            model->cancelBrowserSignIn();
        }
        ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_EQ(model->account(), std::nullopt);
        // The waiting state is reached through static functions and shared between models, so a
        // wait left over here would spill into the next case.
        EXPECT_FALSE(tavrin::BrowserSession::waiting());
        EXPECT_TRUE(log.messages().contains(QLatin1String(each.line))) << log.messages().join('\n').toStdString();
    }
}

// The client asks the shared flag whether it is online, so the sign-in fails at its start request
// and the page is never opened.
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
    // No sign-in waits yet, so even a well-formed callback is turned down, and its ticket must not
    // reach the log.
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
    // The state is made during the sign-in, so a matching callback can be built only from the
    // address that was opened.
    const QString state = QUrlQuery(opened.value(0)).queryItemValue(QStringLiteral("state"));
    // Three addresses that must be refused without ending the wait: a file path, a callback with
    // another scheme, and the right callback with 2048 characters of padding added.
    EXPECT_FALSE(tavrin::BrowserSession::deliver(QStringLiteral("/home/someone/Project.xcodeproj")));
    EXPECT_FALSE(tavrin::BrowserSession::deliver(QStringLiteral("other://callback?state=%1&ticket=%2").arg(state, ticket43)));
    EXPECT_FALSE(tavrin::BrowserSession::deliver(callback(QStringLiteral("state=%1&ticket=%2&pad=%3").arg(state, ticket43, QString(2048, 'x')))));
    EXPECT_TRUE(model->browserSignInWaiting());
    // The earlier refusals used nothing up: the same state and ticket are still accepted.
    EXPECT_TRUE(tavrin::BrowserSession::deliver(callback(QStringLiteral("state=%1&ticket=%2").arg(state, ticket43))));
    ASSERT_TRUE(spinUntil([&] { return model->activity() == AccountModel::Activity::idle; }));
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_TRUE(log.lines().filter(state).isEmpty());
}

// The fixture's client uses the "direct" channel by default, and on that channel the credential
// callback must not be consulted.
TEST_F(AccountSignIn, ADirectBuildNeverAsksForTheCredentialState)
{
    int asked = 0;
    AccountModel::Options options = this->options();
    // Answers "revoked" and counts its calls, so a call would show in the counter even if the
    // account stayed as it was.
    options.appleCredentialState = [&asked](QString) -> QCoro::Task<AccountModel::CredentialState> {
        ++asked;
        co_return AccountModel::CredentialState::revoked;
    };
    AccountModel *model = own(this->model(std::make_shared<SwitchableStore>(storedAccount()), options));
    waitFor(model->checkAppleCredential());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(model->account(), storedAccount());
}
