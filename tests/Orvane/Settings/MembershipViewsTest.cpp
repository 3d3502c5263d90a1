// The account and about pages of the settings over a real account model whose service is the stand-in.
#include "Orvane/Account/AccountPaneText.h"
#include "Orvane/Account/AccountSections.h"
#include "Orvane/Account/AccountSupportUploading.h"
#include "Orvane/AppDiagnosticLogging.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/SupportReport.h"
#include "OrvanePresentation/AppModel/FileReveal.h"
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Account/OurAppsView.h"
#include "Orvane/Settings/MembershipSections.h"
#include "TavrinTransport/URLSessionTransport.h"

#include "Orvane/Account/AccountStandInSupport.h"
#include "TestSupport.h"

#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QLabel>

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

namespace {

using namespace orvane;
using testing_support::waitFor;
using tavrin::AccountModel;
using namespace std::chrono_literals;
using AccountService = orvane::services::AccountStandIn;

using account_support::checkInAnswer;

// Builds the saved account a test starts from. An empty token gives the session-expired state: the
// name and address are still shown, but the page asks for a new sign-in.
tavrin::StoredAccount storedAccount(const QString &token, const QString &name = QStringLiteral("Ada Lovelace"),
                                    const QString &email = QStringLiteral("ada@example.com"))
{
    // Filled by position, with the email before the name, the reverse of the parameter order. Both
    // are strings, so a swap would still compile and show up as an exchanged title and subtitle.
    return {QStringLiteral("account-1"), token, QStringLiteral("apple-user-1"), email, name};
}

// Holds one test service, one account model and one shown page. Members are destroyed in reverse
// order of declaration, so the page goes before the model it refers to, and the model before the
// service it talks to.
class MembershipViewsTest : public ::testing::Test {
protected:
    // Replaces the current model, so a page still showing the old one has to be gone first; tests
    // that need a second model call TearDown before coming back here. The returned reference is
    // good until the next TearDown or makeModel.
    AccountModel &makeModel(std::optional<tavrin::StoredAccount> stored, const QString &deviceID = QStringLiteral("DEVICE01-rest-of-it"))
    {
        m_model = account_support::standInAccount(service, std::move(stored), deviceID);
        return *m_model;
    }
    // Also called by hand in the middle of tests to start afresh, then once more by the framework
    // at the end, so it has to cope with a model that is already gone. The service and its
    // scripted answers survive it.
    void TearDown() override
    {
        // The page refers to the model, so it is destroyed before the model shuts down. The
        // shutdown is then waited for, so that work still under way, such as a check-in left
        // without an answer, ends before the model is deleted.
        m_page.reset();
        if (m_model) waitFor(m_model->shutdown());
        m_model.reset();
    }
    // The view starts a check-in of its own when it appears. A test that scripts or counts
    // check-ins therefore either sets its script before calling this or waits for that first one
    // to end.
    MembershipAccountView &show(AccountModel &model, bool preview = false)
    {
        // The sign-out callback just counts. The model stays signed in after a click, which lets a
        // test tell a request passed to the owner from a sign-out done by the view itself.
        auto *view = new MembershipAccountView(model, preview, [this] { ++signOuts; });
        m_page = orvane::testing::showOnPage(view, QSize(760, 820));
        QCoreApplication::processEvents();
        return *view;
    }

    orvane::testing::ScopedAppearance m_appearance;
    // Declared before the model and the page so that it outlives both. It is kept across TearDown,
    // so sessions and requests recorded in one pass of a loop are still there in the next.
    AccountService service;
    std::unique_ptr<AccountModel> m_model;
    std::unique_ptr<QWidget> m_page;
    // TearDown does not reset this; it starts at zero because the framework makes a new fixture
    // for each test.
    int signOuts = 0;
};

TEST_F(MembershipViewsTest, EachSignInStateShowsItsBadgeNoticesAndButtons)
{
    const struct {
        const char *name;
        std::optional<tavrin::StoredAccount> stored;
        bool offline;
        QString title, subtitle, badge;
        OvStatusBadge::Kind kind;
        QStringList notices;
        // The first two say what is visible. The sign-out and delete values are compared just
        // where the buttons are shown, so in the signed-out rows they are placeholders. The
        // expired row shows sign-in and the account buttons together, with sign-out possible and
        // deletion not.
        bool signIn, buttons, signOutEnabled, deleteEnabled, refreshEnabled;
    } cases[] = {
        {"signed out", std::nullopt, false, "Your Zembra account", "Sign in securely with Apple.", "Signed out", OvStatusBadge::Kind::neutral, {},
         true, false, false, false, true},
        {"signed in", storedAccount("token"), false, "Ada Lovelace", "ada@example.com", "Signed in", OvStatusBadge::Kind::success, {}, false, true,
         true, true, true},
        {"signed in without name or address", storedAccount("token", "", ""), false, "Your Zembra account", "Sign in securely with Apple.",
         "Signed in", OvStatusBadge::Kind::success, {}, false, true, true, true, true},
        {"session expired", storedAccount(""), false, "Ada Lovelace", "ada@example.com", "Session expired", OvStatusBadge::Kind::warning,
         {"Sign in again to use account services."}, true, true, true, false, true},
        {"offline with an account", storedAccount("token"), true, "Ada Lovelace", "ada@example.com", "Signed in", OvStatusBadge::Kind::success,
         {"Offline. Your saved account remains on this device."}, false, true, true, false, false},
        {"offline without an account", std::nullopt, true, "Your Zembra account", "Sign in securely with Apple.", "Signed out",
         OvStatusBadge::Kind::neutral, {"Offline. You can continue offline."}, true, false, false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the page and model of the previous row. On the first pass both are still null and
        // this does nothing.
        TearDown();
        AccountModel &model = makeModel(c.stored);
        // Set before the page is shown, so the view is built offline and its first texts already
        // have to be the offline ones.
        if (c.offline) model.connectivityChanged(false);
        MembershipAccountView &view = show(model);
        EXPECT_EQ(view.titleLabel()->text(), c.title);
        EXPECT_EQ(view.subtitleLabel()->text(), c.subtitle);
        EXPECT_EQ(view.badge()->text(), c.badge);
        EXPECT_EQ(view.badge()->kind(), c.kind);
        EXPECT_EQ(view.stateNotices(), c.notices);
        // Asks whether the control itself is hidden inside the view, whatever the state of the
        // window around it.
        EXPECT_EQ(view.signInControl()->isVisibleTo(&view), c.signIn);
        EXPECT_EQ(view.signOutButton()->isVisibleTo(&view), c.buttons);
        if (c.buttons) {
            EXPECT_EQ(view.signOutButton()->isEnabled(), c.signOutEnabled);
            EXPECT_EQ(view.deleteButton()->isEnabled(), c.deleteEnabled);
        }
        // Online, the page's own check-in may be running; offline nothing can.
        if (!c.refreshEnabled) EXPECT_FALSE(view.refreshButton()->isEnabled());
        EXPECT_FALSE(view.workingRow()->isVisibleTo(&view));
    }
}

// Covers two separate reasons for a disabled sign-in button: an answer from the service that
// sign-in is not available, and the preview flag, which needs no answer at all.
TEST_F(MembershipViewsTest, AnUnconfiguredServiceOrAPreviewDisablesSignIn)
{
    AccountModel &model = makeModel(std::nullopt);
    MembershipAccountView &view = show(model);
    // Describes the time before a check-in has been answered, so nothing that waits belongs
    // between show and these checks. Until the service has said otherwise, sign-in stays enabled
    // and no notice appears.
    EXPECT_EQ(view.serviceLine()->text(), "Orvane has not reached account services yet.");
    EXPECT_TRUE(view.signInControl()->button()->isEnabled());
    EXPECT_TRUE(view.stateNotices().isEmpty());
    service.script("POST", QStringLiteral("devices/check-in"), {checkInAnswer(false)});
    ASSERT_TRUE(waitFor(model.checkIn(0ms)));
    // Lets the view handle what the check-in left in the event queue before its labels are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(view.stateNotices(), QStringList{"Apple sign-in is not available for this build yet."});
    EXPECT_FALSE(view.signInControl()->button()->isEnabled());
    EXPECT_EQ(view.serviceLine()->text(), "Account services are available.");

    TearDown();
    // The model is new and has no status, so the disabled button can come from nothing but the
    // preview flag.
    MembershipAccountView &preview = show(makeModel(std::nullopt), true);
    EXPECT_FALSE(preview.signInControl()->button()->isEnabled());
}

TEST_F(MembershipViewsTest, RefreshReadsCheckingWhileACheckInRunsAndAlwaysChecksIn)
{
    AccountModel &model = makeModel(std::nullopt);
    MembershipAccountView &view = show(model);
    // The check-in of the page's appearance ends first.
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model.isCheckingIn(); }));
    EXPECT_EQ(view.refreshButton()->text(), "Refresh");
    // An answer that never comes keeps the check-in open, so the button's text and state can be
    // read without racing its end. The test finishes with it still open and leaves ending it to
    // TearDown.
    service.script("POST", QStringLiteral("devices/check-in"), {AccountService::silence()});
    view.refreshButton()->click();
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.isCheckingIn(); }));
    EXPECT_EQ(view.refreshButton()->text(), "Checking\u2026");
    EXPECT_FALSE(view.refreshButton()->isEnabled());
}

// Refresh without an answer says so: the account notice names the failure, the service line says the
// status shown is the saved one, and the account stays as the last good check-in left it. The next
// answer takes the notice back.
TEST_F(MembershipViewsTest, AFailedRefreshSaysSoAndKeepsTheLastGoodState)
{
    AccountModel &model = makeModel(storedAccount("token"));
    // The token and device ID have to match the stored account above and makeModel's default ID.
    // It is registered before the page appears, because the page's own check-in already uses the
    // session.
    service.addSession(QStringLiteral("token"), QStringLiteral("DEVICE01-rest-of-it"));
    MembershipAccountView &view = show(model);
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.status() && !model.isCheckingIn(); })) << "the page's own check-in";
    ASSERT_EQ(view.serviceLine()->text(), "Account services are available.");
    ASSERT_EQ(view.accountNotice(), nullptr);
    // Copies, not references: they are compared by value after each failure, when the model could
    // have changed its own.
    const std::optional<tavrin::StoredAccount> good = model.account();
    const std::optional<tavrin::ServiceStatus> goodStatus = model.status();
    ASSERT_TRUE(model.isSignedIn());
    const QString title = view.titleLabel()->text();

    const struct {
        const char *name;
        // The large answer is answerLimit + 1 bytes, the smallest body past the cap. Taking it
        // from the constant keeps the row on the boundary if the limit is changed.
        AccountService::Answer answer;
        QString notice;
    } cases[] = {
        {"answered 500", AccountService::status(500), "Check-In Failed: The service could not complete the request (HTTP 500)."},
        {"past its cap", AccountService::status(200, QByteArray(tavrin::URLSessionTransport::answerLimit + 1, ' ')),
         "Check-In Failed: The service's answer was too large to read. Try again later."},
    };
    // Clicks Refresh and waits for the notice to reach the wanted state with no check-in running.
    // Each call here flips that state, from none to shown or back, so the wait cannot be satisfied
    // by what was on the page before the click.
    const auto refresh = [&](bool noticeShown) {
        ASSERT_TRUE(view.refreshButton()->isEnabled());
        view.refreshButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return (view.accountNotice() != nullptr) == noticeShown && !model.isCheckingIn(); }));
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One answer for one request. The first refresh uses it up, and the second gets the
        // service's ordinary good answer, which is what takes the notice back.
        service.script("POST", QStringLiteral("devices/check-in"), {c.answer});
        refresh(true);
        EXPECT_EQ(view.accountNotice()->text(), c.notice);
        EXPECT_TRUE(view.accountNotice()->fault());
        EXPECT_EQ(view.serviceLine()->text(), "Saved service status. The last check-in failed.");
        // A failed check-in may change the notice and the service line, but not the account or the
        // last good status. Clearing either would make a passing server fault look like a
        // sign-out.
        EXPECT_EQ(model.account(), good);
        EXPECT_EQ(model.status(), goodStatus);
        EXPECT_EQ(view.badge()->text(), "Signed in");
        EXPECT_EQ(view.titleLabel()->text(), title);

        // Recovery is part of each row: it also leaves the page without a notice, which the next
        // row's wait relies on.
        refresh(false);
        EXPECT_EQ(view.serviceLine()->text(), "Account services are available.");
    }
}

// Signed out, a failed refresh says what failed in words for someone who has no sign-in: a refusal is no
// expired sign-in, and an answer past the cap is too large, not one this version cannot read.
TEST_F(MembershipViewsTest, ASignedOutRefreshThatFailsSaysWhatFailed)
{
    AccountModel &model = makeModel(std::nullopt);
    MembershipAccountView &view = show(model);
    // The page's own check-in has to finish well first. It would otherwise take the scripted
    // failure below, and the Refresh button would still be disabled.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.status() && !model.isCheckingIn(); })) << "the page's own check-in";
    const struct {
        const char *name;
        AccountService::Answer answer;
        QString notice;
    } cases[] = {
        {"answered 401", AccountService::status(401), "Check-In Failed: The service refused this computer's check-in. Try again later."},
        {"past its cap", AccountService::status(200, QByteArray(tavrin::URLSessionTransport::answerLimit + 1, ' ')),
         "Check-In Failed: The service's answer was too large to read. Try again later."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.script("POST", QStringLiteral("devices/check-in"), {c.answer});
        ASSERT_TRUE(view.refreshButton()->isEnabled());
        view.refreshButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return view.accountNotice() && !model.isCheckingIn(); }));
        EXPECT_EQ(view.accountNotice()->text(), c.notice);
        // The 401 row matters here: a refusal must not be taken for a session that ran out, so the
        // page keeps offering a plain sign-in.
        EXPECT_FALSE(model.isSignedIn());
        EXPECT_TRUE(view.signInControl()->isVisibleTo(&view));
        // The script is used up, so this check-in succeeds and removes the notice. Without that,
        // the next row's wait could end on the old notice.
        view.refreshButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.accountNotice() && !model.isCheckingIn(); }));
    }
}

// A first check-in that the service answered, yet that failed, leaves no status; the services card then
// says the service was reached and what it answered, not that it was never reached. One that reached
// nothing says that.
TEST_F(MembershipViewsTest, AFirstCheckInTheServiceAnsweredButThatFailedSaysWhatItAnsweredOnTheServicesCard)
{
    // A 200 whose connection is closed on it. Despite the status code, no usable answer arrives,
    // so this row expects the same line as a service that was not reached.
    AccountService::Answer dropped = AccountService::status(200, QByteArray(64, ' '));
    dropped.close = true;
    const struct {
        const char *name;
        AccountService::Answer answer;
        QString line;
    } cases[] = {
        {"refused with 401", AccountService::status(401), "Account services answered, but refused this computer's check-in (HTTP 401)."},
        {"refused with 500", AccountService::status(500), "Account services answered, but refused this computer's check-in (HTTP 500)."},
        {"an answer past the cap", AccountService::status(200, QByteArray(tavrin::URLSessionTransport::answerLimit + 1, ' ')),
         "Account services answered, but the answer was too large to read."},
        {"an answer this version cannot read", AccountService::status(200, "[]"),
         "Account services answered, but this version does not understand the answer."},
        {"a connection dropped before the answer", dropped, "Orvane has not reached account services yet."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a new model: once a check-in has succeeded there is a status, and a later
        // failure would be described as a saved status instead of by what the service answered.
        TearDown();
        // Scripted before the page exists, because the check-in under test is the one the page
        // starts when it appears.
        service.script("POST", QStringLiteral("devices/check-in"), {c.answer});
        AccountModel &model = makeModel(std::nullopt);
        MembershipAccountView &view = show(model);
        // Waiting for the end of the check-in alone would not do, since it is also not running
        // before it starts. The failure flag tells the two apart.
        ASSERT_TRUE(testing_support::spinUntil([&] { return model.lastCheckInFailed() && !model.isCheckingIn(); }));
        ASSERT_FALSE(model.status().has_value());
        EXPECT_EQ(view.serviceLine()->text(), c.line);
        ASSERT_TRUE(view.accountNotice()) << "the notice says it too";

        // The next answer is a good one, and the card says so.
        view.refreshButton()->click();
        ASSERT_TRUE(testing_support::spinUntil([&] { return model.status() && !model.isCheckingIn(); }));
        EXPECT_EQ(view.serviceLine()->text(), "Account services are available.");
    }
}

TEST_F(MembershipViewsTest, LeavingThePageCancelsItsCheckInAndTheNextShowChecksInAgain)
{
    // Counts the check-ins the service has received, adding each comparison as 0 or 1. This sees
    // requests the model has since given up, which the model's own state does not show.
    const auto checkIns = [this] {
        int count = 0;
        for (const AccountService::Request &request : service.requests()) count += request.path().endsWith("/devices/check-in");
        return count;
    };
    // The service takes the first check-in and never answers it.
    service.script("POST", QStringLiteral("devices/check-in"), {AccountService::silence()});
    AccountModel &model = makeModel(std::nullopt);
    MembershipAccountView &view = show(model);
    // Both halves are needed. Hiding the page before the request arrived could leave the silent
    // answer unused, and the second check-in would then take it and never finish.
    ASSERT_TRUE(testing_support::spinUntil([&] { return model.isCheckingIn() && checkIns() == 1; }));
    m_page->hide();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !model.isCheckingIn(); })) << "the page's check-in ends with the page";
    // A check-in that was given up brought no answer, so it must not leave a status behind.
    EXPECT_FALSE(model.status());

    // A check-in given up holds the next one back no minute: the page shown again checks in at once.
    m_page->show();
    // Two requests in total: the unanswered one and a new one. A count still at 1 would mean the
    // second showing had been held back.
    ASSERT_TRUE(testing_support::spinUntil([&] { return checkIns() == 2 && !model.isCheckingIn(); }));
    EXPECT_TRUE(model.status());
    EXPECT_EQ(view.serviceLine()->text(), "Account services are available.");
}

TEST_F(MembershipViewsTest, ACallerThatComesAfterACheckInWasGivenUpGetsOneOfItsOwn)
{
    int checkIns = 0;
    service.script("POST", QStringLiteral("devices/check-in"), {AccountService::silence()});
    AccountModel &model = makeModel(std::nullopt);
    // The check-in runs inside a task the test holds a handle to, so that cancelling the task
    // gives up the check-in while nobody else is waiting for it.
    const auto started = model.launchOwnedTask([&model](platform::Cancellation) -> platform::ModelTask<> {
        auto checkIn = model.refresh(0ms);
        co_await checkIn;
    });
    ASSERT_TRUE(started);
    // The request list is the whole history, so the count starts from zero on every poll; adding
    // to the previous count would soon pass 1 and the wait would fail.
    ASSERT_TRUE(testing_support::spinUntil([&] {
        checkIns = 0;
        for (const AccountService::Request &request : service.requests()) checkIns += request.path().endsWith("/devices/check-in");
        return model.isCheckingIn() && checkIns == 1;
    }));
    // Given up before anyone else waited for it; the next caller still checks in.
    started->cancellation.cancel();
    // Called straight after the cancel, with no turn of the event loop between, so the abandoned
    // check-in may not have wound up yet. Joining it would give this caller a cancelled result; it
    // has to send a request of its own.
    EXPECT_TRUE(waitFor(model.checkIn(0ms)));
    EXPECT_TRUE(model.status());
}

TEST_F(MembershipViewsTest, TheAccountNoticeIsDismissedIntoTheModelAndTheDeviceLineIsShort)
{
    // Twelve characters, so the cut is visible: the line keeps the first eight, ABCDEFGH. The
    // three-character ID further down is shown whole, without padding.
    AccountModel &model = makeModel(storedAccount("token"), QStringLiteral("ABCDEFGHIJKL"));
    MembershipAccountView &view = show(model);
    EXPECT_EQ(view.deviceLine()->text(), "Device: ABCDEFGH");
    EXPECT_EQ(view.accountNotice(), nullptr);
    // A failure is a fault; a deletion that went through is a success.
    model.setNotice(AccountModel::Notice{QStringLiteral("Could Not Delete Account"), QStringLiteral("Try again later.")});
    ASSERT_NE(view.accountNotice(), nullptr);
    EXPECT_TRUE(view.accountNotice()->fault());
    EXPECT_FALSE(view.accountNotice()->success());
    // The trailing true marks the notice as a success; the notice before it leaves the value out
    // and is shown as a fault. The view follows both changes without an event loop turn.
    model.setNotice(AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true});
    ASSERT_NE(view.accountNotice(), nullptr);
    EXPECT_EQ(view.accountNotice()->text(), "Account Deleted: Your Orvane account has been deleted.");
    EXPECT_FALSE(view.accountNotice()->fault());
    EXPECT_TRUE(view.accountNotice()->success());
    EXPECT_EQ(view.accountNotice()->objectName(), "account-notice");
    ASSERT_NE(view.accountNotice()->dismissButton(), nullptr);
    // Dismissing has to clear the model's notice, not just hide the widget. A notice left in the
    // model could come back when the page is next built.
    view.accountNotice()->dismissButton()->click();
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(view.accountNotice(), nullptr);

    TearDown();
    MembershipAccountView &shortID = show(makeModel(std::nullopt, QStringLiteral("ABC")));
    EXPECT_EQ(shortID.deviceLine()->text(), "Device: ABC");
    // Sign Out goes through the owner, never straight to the model.
    EXPECT_EQ(signOuts, 0);
}

TEST_F(MembershipViewsTest, GivenMoreHeightThanItNeedsThePageKeepsItsCardsAndNoticeAtTheirOwnHeights)
{
    AccountModel &model = makeModel(std::nullopt);
    MembershipAccountView &view = show(model);
    // Added after the page has been laid out, so the notice has to be fitted between cards that
    // already have their heights.
    model.setNotice(AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true});
    QCoreApplication::processEvents();
    OvNotice *notice = view.accountNotice();
    ASSERT_NE(notice, nullptr);
    QList<QWidget *> stacked;
    // Direct children alone, since the widgets inside a card are not part of the stack. Hidden
    // ones are left out because their geometry says nothing about the layout.
    for (QWidget *child : view.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible()) stacked << child;
    // Children are listed in the order they were added to their parent, which need not be their
    // order on the page, so they are sorted from top to bottom before the middle one is taken to
    // be the notice.
    std::sort(stacked.begin(), stacked.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
    ASSERT_EQ(stacked.size(), 3);
    EXPECT_EQ(stacked[1], notice);
    for (QWidget *part : stacked) {
        // Wrapped text makes a widget's height depend on its width, and the plain size hint does
        // not know the width it was given. Such parts are measured at their actual width, the
        // others by their hint.
        const int natural = part->hasHeightForWidth() ? part->heightForWidth(part->width()) : part->sizeHint().height();
        EXPECT_EQ(part->height(), natural) << part->objectName().toStdString() << " at " << part->y();
    }
    // The spare height is below the last card.
    EXPECT_GT(view.height() - stacked[2]->geometry().bottom(), 100);
}

TEST_F(MembershipViewsTest, SignOutGoesThroughTheOwnerAndDeleteAsksFirst)
{
    AccountModel &model = makeModel(storedAccount("token"));
    MembershipAccountView &view = show(model);
    view.signOutButton()->click();
    EXPECT_EQ(signOuts, 1);
    EXPECT_TRUE(model.isSignedIn());
    // The click returns while the dialog is still open, so the test can reach it and answer it.
    // Rejecting must leave no deletion running and the account signed in.
    view.deleteButton()->click();
    ASSERT_NE(view.deletionDialog(), nullptr);
    view.deletionDialog()->reject();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.isBusy());
    EXPECT_TRUE(model.isSignedIn());
}

// Updates whose bundle names no feed, or a preview's: the framework is never made.
std::unique_ptr<AppUpdates> updatesWithoutFeed(bool preview)
{
    // The bundle has an empty property map, so it names no feed. The factory returns null to
    // satisfy the constructor.
    auto updates = std::make_unique<AppUpdates>([](const platform::Bundle &) -> std::unique_ptr<UpdateFramework> { return nullptr; },
                                                [] { return platform::Bundle(QStringLiteral("com.zembra.Orvane"), QVariantMap()); });
    // Started before a view is built on it. The preview flag decides what the page says later:
    // without a feed, an ordinary start gives a notice and a preview start gives none.
    updates->start(preview);
    return updates;
}

TEST_F(MembershipViewsTest, ABuildWithoutAFeedSaysSoAndDisablesBothUpdateControls)
{
    const std::unique_ptr<AppUpdates> updates = updatesWithoutFeed(false);
    QList<QUrl> opened;
    // The opener records the address and returns true, meaning the desktop took it. That result is
    // why no refused-link notice may follow the click.
    auto *view = new MembershipAboutView(*updates, makeModel(std::nullopt), nullptr, false, [&opened](const QUrl &url) {
        opened << url;
        return true;
    });
    m_page = orvane::testing::showOnPage(view, QSize(760, 820));
    EXPECT_EQ(view->versionLabel()->text(), "Version 1.4 (140)");
    ASSERT_NE(view->issueNotice(), nullptr);
    EXPECT_EQ(view->issueNotice()->text(), "Updates are not configured for this build.");
    // Neither a fault nor a success: a build without a feed is an ordinary condition, and the
    // notice must be styled as plain information.
    EXPECT_FALSE(view->issueNotice()->fault());
    EXPECT_FALSE(view->issueNotice()->success());
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_FALSE(view->automaticSwitch()->isEnabled());
    // No service status: no other apps.
    EXPECT_EQ(view->otherApps(), nullptr);
    view->siteLink()->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://zembra.com/"))});
    EXPECT_EQ(view->refusedLink(), nullptr);
}

TEST_F(MembershipViewsTest, TheSiteLinkTheDesktopRefusesIsSaidSoAndCanBeCopied)
{
    const std::unique_ptr<AppUpdates> updates = updatesWithoutFeed(false);
    auto *view = new MembershipAboutView(*updates, makeModel(std::nullopt), nullptr, false, [](const QUrl &) { return false; });
    m_page = orvane::testing::showOnPage(view, QSize(760, 820));
    // It looks like a link: the accent colour and the pointing hand, not the text colour of a quiet button.
    EXPECT_TRUE(view->siteLink()->isLink());
    EXPECT_EQ(view->siteLink()->currentLook().foreground, OvTheme::current().accent());
    EXPECT_EQ(view->siteLink()->cursor().shape(), Qt::PointingHandCursor);
    view->siteLink()->click();
    ASSERT_NE(view->refusedLink(), nullptr);
    EXPECT_TRUE(view->refusedLink()->isVisible());
    ASSERT_NE(view->refusedLink()->actionButton(), nullptr);
    EXPECT_EQ(view->refusedLink()->actionButton()->text(), QStringLiteral("Copy Link"));
    // Emptied first, so that the address found afterwards can only have been put there by the
    // button.
    QGuiApplication::clipboard()->clear();
    view->refusedLink()->actionButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://zembra.com/"));
}

// A release version lists the maker's other apps under the card; their links go through the page's own
// opener, and one it refuses is said so with the link to copy.
TEST_F(MembershipViewsTest, TheOtherAppsOfAReleaseVersionOpenThroughThePagesOpener)
{
    const std::unique_ptr<AppUpdates> updates = updatesWithoutFeed(false);
    AccountModel &model = makeModel(std::nullopt);
    // The list of other apps depends on the status a check-in brings. Without one the page has no
    // list at all, as the test of a build without a feed shows.
    ASSERT_TRUE(waitFor(model.checkIn(0ms)));
    ASSERT_TRUE(model.isReleaseVersion());
    // The braces matter to the JSON library: a list of pairs that start with a string becomes an
    // object, other lists become arrays. The extra pair around the app's fields makes "apps" an
    // array of one object, and "platforms" an array of one string.
    const nlohmann::json apps = {{"apps",
                                  {{{"id", "other"},
                                    {"project", "other"},
                                    {"name", "Other"},
                                    {"shortDescription", "Another app."},
                                    {"platforms", {"macos"}},
                                    {"websiteURL", "https://other.example.com/"}}}}};
    service.script("GET", QStringLiteral("apps"), {account_support::jsonAnswer(apps)});
    PromoModel promo(model.client(), platform::UserDefaults::inMemory(), QStringLiteral("Orvane.Tavrin.apps"), false);
    QList<QUrl> opened;
    auto *view = new MembershipAboutView(*updates, model, &promo, false, [&opened](const QUrl &url) {
        opened << url;
        return false;
    });
    m_page = orvane::testing::showOnPage(view, QSize(760, 900));
    auto *others = qobject_cast<OurAppsView *>(view->otherApps());
    ASSERT_NE(others, nullptr);
    // The list is fetched from the service after the page appears, so the row has to be waited for
    // before its buttons can be looked up.
    ASSERT_TRUE(testing_support::spinUntil([&] { return others->content() == OurAppsView::Content::grid && others->rows().size() == 1; }));
    OvButton *website = others->rows().first()->button(tavrin::OurAppDestination::website);
    ASSERT_NE(website, nullptr);
    website->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://other.example.com/"))});
    ASSERT_NE(others->refusedLink(), nullptr);
    EXPECT_EQ(others->refusedLink()->toolTip(), QStringLiteral("https://other.example.com/"));
    // The view holds a pointer to promo, a local of this test, so the page is closed before promo
    // shuts down instead of being left to TearDown.
    m_page.reset();
    waitFor(promo.shutdown());
}

// The controls are disabled just as in a build without a feed, but a preview must not report that
// as a problem.
TEST_F(MembershipViewsTest, APreviewDisablesTheUpdateControlsWithoutANotice)
{
    const std::unique_ptr<AppUpdates> updates = updatesWithoutFeed(true);
    auto *view = new MembershipAboutView(*updates, makeModel(std::nullopt), nullptr, true, [](const QUrl &) { return true; });
    m_page = orvane::testing::showOnPage(view, QSize(760, 820));
    EXPECT_EQ(view->issueNotice(), nullptr);
    EXPECT_FALSE(view->checkButton()->isEnabled());
    EXPECT_FALSE(view->automaticSwitch()->isEnabled());
}

// The diagnostics page over real logging and a real support report in a temporary data folder, sending
// through the account model to the stand-in.
class DiagnosticsPage {
public:
    DiagnosticsPage(const QTemporaryDir &folder, tavrin::AccountModel &account)
        : logging(folder.path(), contactDefaults(folder), [] { return QDateTime::currentDateTimeUtc(); }, FileReveal::live()),
          report(logging.writer(), std::make_shared<AccountSupportUploading>(&account), contactDefaults(folder), folder.path())
    {
    }
    // Gives a new object over the same file for the same folder. Logging and the report each get
    // their own, and a second page on the folder reads what the first one saved.
    static platform::UserDefaults contactDefaults(const QTemporaryDir &folder)
    {
        return platform::UserDefaults(folder.path() + QStringLiteral("/defaults.json"));
    }

    // Has to stay declared before the report: members are initialised in this order, and the
    // report's constructor takes the writer from logging.
    AppDiagnosticLogging logging;
    SupportReport report;
};

TEST_F(MembershipViewsTest, TheDiagnosticsPageStartsWithLoggingOffAndTheLastHour)
{
    QTemporaryDir folder;
    AccountModel &account = makeModel(std::nullopt);
    DiagnosticsPage models(folder, account);
    auto *view = new MembershipDiagnosticsView(models.logging, models.report, account, [&models] { models.report.sendReport(); });
    m_page = orvane::testing::showOnPage(view, QSize(760, 1200));
    EXPECT_FALSE(view->loggingSwitch()->isChecked());
    EXPECT_EQ(view->loggingStatus()->text(), "Turn this on and reproduce the problem. Then submit a bug report.");
    // The expiry label is looked up by object name and must be missing while logging is off. Once
    // logging is on, the status label itself carries that name.
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("diagnostic-logging-expiry")), nullptr);
    EXPECT_EQ(view->windowPicker()->currentText(), "Last 1 hour");
    EXPECT_EQ(view->windowPicker()->count(), 5);
    EXPECT_TRUE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->sendButton()->text(), "Submit");
    EXPECT_TRUE(view->reportNotices().isEmpty());

    view->loggingSwitch()->click();
    ASSERT_TRUE(models.logging.status().isEnabled());
    EXPECT_TRUE(view->loggingSwitch()->isChecked());
    EXPECT_TRUE(view->loggingStatus()->text().startsWith("Logging until "));
    EXPECT_EQ(view->loggingStatus()->objectName(), "diagnostic-logging-expiry");
    // Deleting asks nothing and leaves logging on.
    view->deleteButton()->click();
    EXPECT_TRUE(models.logging.status().isEnabled());
}

TEST_F(MembershipViewsTest, FieldsAreCutToTheirLimitsAndTheContactComesBackAfterARestart)
{
    QTemporaryDir folder;
    AccountModel &account = makeModel(std::nullopt);
    {
        // The inner scope is the first run of the application. Its end destroys the logging and
        // report objects, so what the second page shows can only come from the folder.
        DiagnosticsPage models(folder, account);
        auto *view = new MembershipDiagnosticsView(models.logging, models.report, account, [] {});
        m_page = orvane::testing::showOnPage(view, QSize(760, 1200));
        // 3,999 plain characters, then characters of two units: the pair that would cross 4,000 is dropped whole.
        const QString pasted = QString(3999, QLatin1Char('a')) + QString::fromUtf8("\U0001F600").repeated(501);
        // 3,999 letters plus 501 emoji of two units each: 3,999 + 1,002 = 5,001. The limit counts
        // UTF-16 units, so just one is left after the letters, too few for an emoji.
        ASSERT_EQ(pasted.size(), 5001);
        view->descriptionField()->setPlainText(pasted);
        EXPECT_EQ(models.report.reportDescription(), QString(3999, QLatin1Char('a')));
        // The field itself is cut as well as the report's copy, so the user sees exactly what
        // would be sent.
        EXPECT_EQ(view->descriptionField()->toPlainText(), QString(3999, QLatin1Char('a')));
        view->nameField()->setFocus();
        // Typed key by key, so the limit is met in the middle of typing: the first 200 letters
        // stay and the last 50 have no effect.
        QTest::keyClicks(view->nameField(), QString(250, QLatin1Char('n')));
        EXPECT_EQ(models.report.reportName(), QString(200, QLatin1Char('n')));
        EXPECT_EQ(view->nameField()->text(), QString(200, QLatin1Char('n')));
        const QString email = QString(300, QLatin1Char('e'));
        view->emailField()->setText(email);
        // Setting a line edit's text from code does not emit textEdited, the signal for a user's
        // change, so the test emits it to stand for a paste. Of the 300 letters, 254 are kept.
        Q_EMIT view->emailField()->textEdited(email);
        EXPECT_EQ(models.report.replyEmail(), QString(254, QLatin1Char('e')));
        // The view refers to the logging and report objects of this scope, so the page is closed
        // before they are destroyed.
        m_page.reset();
    }
    DiagnosticsPage restarted(folder, account);
    auto *view = new MembershipDiagnosticsView(restarted.logging, restarted.report, account, [] {});
    m_page = orvane::testing::showOnPage(view, QSize(760, 1200));
    EXPECT_EQ(view->nameField()->text(), QString(200, QLatin1Char('n')));
    EXPECT_EQ(view->emailField()->text(), QString(254, QLatin1Char('e')));
    // Name and address are remembered for the next report; the description belongs to one report
    // and starts empty.
    EXPECT_TRUE(view->descriptionField()->toPlainText().isEmpty());
}

TEST_F(MembershipViewsTest, OfflineAndARefusingServiceBothBlockSubmitAndWhileSendingItReadsSubmitting)
{
    QTemporaryDir folder;
    AccountModel &account = makeModel(std::nullopt);
    DiagnosticsPage models(folder, account);
    auto *view = new MembershipDiagnosticsView(models.logging, models.report, account, [&models] { models.report.sendReport(); });
    m_page = orvane::testing::showOnPage(view, QSize(760, 1200));
    // Without an answer the report stays in the sending state until it is cancelled, which leaves
    // time to check the button and the sending mark.
    service.script("POST", QStringLiteral("diagnostics"), {AccountService::silence()});
    view->sendButton()->click();
    ASSERT_TRUE(testing_support::spinUntil([&] { return models.report.sending(); }));
    EXPECT_EQ(view->sendButton()->text(), "Submitting\u2026");
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_TRUE(view->sendingMark()->isVisibleTo(view));
    models.report.cancel();
    ASSERT_TRUE(testing_support::spinUntil([&] { return !models.report.sending(); }));
    EXPECT_EQ(view->sendButton()->text(), "Submit");

    // This answer makes the service refuse support reports. It has to be received before the model
    // is told it is offline, so that both reasons hold at once.
    service.script("POST", QStringLiteral("devices/check-in"), {checkInAnswer(true, false)});
    ASSERT_TRUE(waitFor(account.checkIn(0ms)));
    account.connectivityChanged(false);
    QCoreApplication::processEvents();
    // Neither reason hides the other: both notices are listed, the offline one first, and the
    // order is part of the check.
    EXPECT_EQ(view->reportNotices(), (QStringList{"You are offline. Submit the report when Orvane is connected.",
                                                  "Zembra is not accepting support reports now. Saved logs remain on this computer."}));
    EXPECT_FALSE(view->sendButton()->isEnabled());
}

} // namespace
