// The account pane's sections offscreen, over a real account model whose service is the stand-in.
#include "Orvane/Account/AccountPaneText.h"
#include "Orvane/Account/AccountSections.h"
#include "Orvane/Components/ComponentTestSupport.h"
#include "Orvane/Components/OvButton.h"

#include "Orvane/Account/AccountStandInSupport.h"
#include "TestSupport.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

using namespace orvane;
using testing_support::spinUntil;
using testing_support::waitFor;
using tavrin::AccountModel;
using namespace std::chrono_literals;

namespace {

using StandIn = orvane::services::AccountStandIn;

// Fixes the id and the Apple user, so cases differ only in token, name and address. An empty token
// makes the model treat the session as expired: it keeps the account but asks for a new sign-in.
// An empty name or address leaves out that row.
tavrin::StoredAccount account(const QString &token, const QString &name = QStringLiteral("Ada Lovelace"),
                              const QString &email = QStringLiteral("ada@example.com"))
{
    return {QStringLiteral("account-1"), token, QStringLiteral("apple-user-1"), email, name};
}

// Shows one section at a time on a page, over an AccountModel that talks to standIn. A test builds
// the model with makeModel, puts a section over it with show, then changes the model or scripts an
// answer and reads the widget. The section refers to the model, so the page has to go before the
// model does. Where every case needs a fresh model, the loop calls TearDown itself; standIn lives
// through the whole test.
class AccountSectionsTest : public ::testing::Test {
protected:
    // Replaces the previous model and thereby destroys it, so a page still showing it must be gone
    // and its shutdown done. The returned reference holds until the next call. Passing nullopt
    // starts without an account.
    AccountModel &makeModel(std::optional<tavrin::StoredAccount> stored)
    {
        // The page never calls back: the wait lasts until it is cancelled.
        m_model = account_support::standInAccount(standIn, std::move(stored));
        return *m_model;
    }
    // Tests also call this between cases, so it has to work before there is a page or a model. The
    // page goes first because its section refers to the model. The model object itself remains
    // after its shutdown, until makeModel replaces it or the fixture ends.
    void TearDown() override
    {
        m_page.reset();
        if (m_model) waitFor(m_model->shutdown());
    }
    // A template, so the caller gets its own section type back. The pointer is to be used only
    // while this page stands: the next show or TearDown replaces or destroys the page.
    template <typename Section>
    Section *show(Section *section)
    {
        m_page = orvane::testing::showOnPage(section, QSize(520, 560));
        return section;
    }
    // Two passes, because handling the first events can post further ones, such as a layout
    // request after a row was shown or hidden.
    static void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }

    orvane::testing::ScopedAppearance m_appearance;
    // Members are destroyed in reverse order, so the page goes first, then the model, and the
    // service the model talks to outlives both.
    StandIn standIn;
    std::unique_ptr<AccountModel> m_model;
    std::unique_ptr<QWidget> m_page;
};

} // namespace

TEST(AccountPaneTextTest, TheOfflineTextNamesTheSavedAccountOrTheDetail)
{
    // A saved account decides the text and the detail is then ignored, as the first two cases
    // show. Without an account the detail follows the prefix unchanged, even when it is empty.
    const struct {
        bool hasAccount;
        QString detail;
        QString expected;
    } cases[] = {
        {true, QStringLiteral("You can continue offline."), QStringLiteral("Offline. Your saved account remains on this device.")},
        {true, QString(), QStringLiteral("Offline. Your saved account remains on this device.")},
        {false, QString(), QStringLiteral("Offline. ")},
        {false, QStringLiteral("You can continue offline."), QStringLiteral("Offline. You can continue offline.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        EXPECT_EQ(AccountPaneText::offline(c.hasAccount, c.detail), c.expected);
    }
    // Offline and its full stop take eight characters and the space after them is the ninth, so
    // the prefix is not trimmed when no detail follows.
    EXPECT_EQ(AccountPaneText::offline(false, QString()).size(), 9);
}

// Each case lists the complete rows in order, so an extra row fails as surely as a missing one.
TEST_F(AccountSectionsTest, TheAccountSectionShowsTheRowsOfEachState)
{
    const QString hint = QStringLiteral("You can continue offline.");
    const QString saved = AccountPaneText::offline(true, hint);
    // What happens to the model after the section is already shown. The rows must follow such
    // changes and not only be right when the section is built.
    enum class Then { nothing, notConfigured, offline, deleting };
    const struct {
        const char *name;
        std::optional<tavrin::StoredAccount> stored;
        Then then;
        QStringList rows;
        // The three flags are compared only for controls that are visible in the case. For a
        // hidden control the value is never read.
        bool controlEnabled;
        bool signOutEnabled;
        bool deleteEnabled;
    } cases[] = {
        {"no account, online, no status", std::nullopt, Then::nothing,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Sign in with Apple")}, true, false, false},
        {"the service has no Apple sign-in", std::nullopt, Then::notConfigured,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, AccountPaneText::appleSignInUnavailable, QStringLiteral("Sign in with Apple")}, false,
         false, false},
        {"the session expired", account(QString()), Then::nothing,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
          AccountPaneText::signInAgain, QStringLiteral("Sign in with Apple"), QStringLiteral("Sign Out")},
         true, true, false},
        {"signed in", account(QStringLiteral("token")), Then::nothing,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
          QStringLiteral("Sign Out"), QStringLiteral("Delete Account")},
         false, true, true},
        {"offline with an account", account(QStringLiteral("token")), Then::offline,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"), saved,
          QStringLiteral("Sign Out"), QStringLiteral("Delete Account")},
         false, true, false},
        {"offline without an account", std::nullopt, Then::offline,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Offline. ") + hint, QStringLiteral("Sign in with Apple")}, false,
         false, false},
        {"no name and no address", account(QStringLiteral("token"), QString(), QString()), Then::nothing,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Sign Out"), QStringLiteral("Delete Account")}, false, true, true},
        {"busy deleting", account(QStringLiteral("token")), Then::deleting,
         {QStringLiteral("Account"), AccountPaneText::signInOptional, QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com"),
          QStringLiteral("Sign Out"), QStringLiteral("Delete Account"), QStringLiteral("Working\u2026")},
         false, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the page and model of the previous case. In the first round there is neither, and
        // the call does nothing.
        TearDown();
        AccountModel &model = makeModel(c.stored);
        auto *section = show(new AccountSection(model, hint));
        if (c.then == Then::notConfigured) {
            // The first flag switches Apple sign-in off and the second leaves support on. The
            // answer is scripted before checkIn so that it is ready when the request arrives.
            standIn.script("POST", QStringLiteral("devices/check-in"), {account_support::checkInAnswer(false, true)});
            ASSERT_TRUE(waitFor(model.checkIn(0ms)));
        }
        if (c.then == Then::offline) model.connectivityChanged(false);
        if (c.then == Then::deleting) {
            // The service never answers this request, so the deletion stays in progress and the
            // Working… row can be read. For the same reason the test does not wait for it; the
            // next TearDown shuts the model down with the request still open.
            standIn.script("DELETE", QStringLiteral("account"), {StandIn::silence()});
            model.deleteAccount();
            ASSERT_TRUE(model.isBusy());
        }
        settle();
        EXPECT_EQ(section->shownRows(), c.rows);
        // isVisibleTo asks whether the control is shown within the section, whatever the state of
        // the window around it.
        if (section->signInControl()->isVisibleTo(section)) EXPECT_EQ(section->signInControl()->button()->isEnabled(), c.controlEnabled);
        if (section->signOutButton()->isVisibleTo(section)) EXPECT_EQ(section->signOutButton()->isEnabled(), c.signOutEnabled);
        if (section->deleteButton()->isVisibleTo(section)) EXPECT_EQ(section->deleteButton()->isEnabled(), c.deleteEnabled);
        if (section->signInControl()->isVisibleTo(section))
            EXPECT_EQ(section->signInControl()->anchor(), m_page.get()) << "a shown control knows the window that hosts it";
    }
}

// One button serves both purposes: it starts the sign-in and, while the browser is awaited, turns
// into Cancel and stays enabled.
TEST_F(AccountSectionsTest, TheControlStartsTheBrowserSignInAndWhileItWaitsCancelsIt)
{
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new AccountSection(model, QString()));
    OvButton *button = section->signInControl()->button();
    button->click();
    ASSERT_TRUE(spinUntil([&] { return model.browserSignInWaiting(); }));
    // A widget has no window handle before its native window exists. Without this check, two null
    // pointers would compare equal below.
    ASSERT_NE(m_page->windowHandle(), nullptr);
    EXPECT_EQ(model.presentationAnchor(), m_page->windowHandle()) << "the sign-in is given the window it was started from";
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(button->isEnabled());
    button->click();
    ASSERT_TRUE(spinUntil([&] { return model.activity() == AccountModel::Activity::idle; }));
    EXPECT_EQ(button->text(), QStringLiteral("Sign in with Apple"));
    // Cancelling is the user's own choice and not a failure, so it leaves no notice behind.
    EXPECT_EQ(model.notice(), std::nullopt);
}

// The focus stays on the button the user pressed while it stays, and moves to the one that takes its
// place when it goes.
TEST_F(AccountSectionsTest, SignInAndSignOutKeepTheFocusOnTheAccountsButtons)
{
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new AccountSection(model, QString()));
    OvButton *button = section->signInControl()->button();
    // A disabled button would take neither the click nor the focus, so the test waits for it
    // first.
    ASSERT_TRUE(spinUntil([&] { return button->isEnabled(); }));
    // A real mouse press is needed here: click() runs the button's action but does not give it the
    // focus.
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(spinUntil([&] { return model.browserSignInWaiting(); }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), button) << "waiting for the browser";
    // Sent to the same button, whose title is Cancel by now. The button kept the focus, so a
    // keyboard user can cancel without moving.
    QTest::keyClick(button, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return model.activity() == AccountModel::Activity::idle; }));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), button) << "after Cancel";
    // Same order as in TearDown, page before model. makeModel below destroys the old model, and
    // the section on this page still refers to it.
    m_page.reset();
    waitFor(m_model->shutdown());

    AccountModel &signedIn = makeModel(tavrin::StoredAccount{"account-1", "token", "apple-1", "ada@example.com", "Ada"});
    auto *again = show(new AccountSection(signedIn, QString()));
    auto *signOut = again->findChild<OvButton *>(QStringLiteral("account-sign-out"));
    ASSERT_TRUE(signOut && signOut->isVisible());
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    ASSERT_TRUE(spinUntil([&] { return !signedIn.account().has_value(); }));
    settle();
    // Hiding the focused widget makes Qt hand the focus on. It has to land on the sign-in button,
    // which now stands where Sign Out was, and not on some other widget of the page.
    EXPECT_FALSE(signOut->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), again->signInControl()->button()) << "the button that took Sign Out's place";
}

TEST_F(AccountSectionsTest, TheDeletionDialogAsksFirstAndItsDeleteAccountDeletesOnTheService)
{
    AccountModel &model = makeModel(account(QStringLiteral("token")));
    // The stand-in knows the stored session.
    const QString identity = standIn.issueIdentityToken(QStringLiteral("apple-user-1"), QStringLiteral("nonce"), QDateTime::currentDateTimeUtc().addSecs(600));
    // Goes through the client and not through the model's own sign-in, and hands over the very
    // token the model has stored. Otherwise the later DELETE would carry a session the service has
    // never seen. The nonce must be the one the identity token was issued for.
    testing_support::waitFor(model.client().signIn(identity, QStringLiteral("nonce"), QStringLiteral("token"), model.device().id, QStringLiteral("Ada"), std::nullopt));
    auto *section = show(new AccountSection(model, QString()));
    int requested = 0;
    // The section deletes nothing itself; it only reports the wish. Here the test is the owner
    // that listens, counts the signal and then opens the dialog.
    QObject::connect(section, &AccountSection::deletionRequested, [&] { ++requested; });
    section->deleteButton()->click();
    EXPECT_EQ(requested, 1);
    // The dialog is returned and not run in a loop of its own, so the test can inspect it and
    // press its buttons. Window modality blocks only the page it belongs to.
    AccountDeletionDialog *box = accountDeletionDialog(m_page.get(), model);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->title(), QStringLiteral("Delete your account?"));
    EXPECT_EQ(box->message(), AccountPaneText::deletionMessage);
    // Drawn in the design system, the destructive button styled as destructive.
    OvButton *remove = box->deleteButton();
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Account"));
    EXPECT_EQ(remove->role(), OvActionRole::destructive);
    EXPECT_EQ(box->cancelButton()->text(), QStringLiteral("Cancel"));
    remove->click();
    ASSERT_TRUE(spinUntil([&] { return model.activity() == AccountModel::Activity::idle && !model.isBusy(); }));
    QList<QByteArray> asked;
    // Keeps what follows /v1/, whose four characters are skipped: a DELETE on a path ending in
    // /v1/account becomes "DELETE account", whatever comes before it.
    for (const auto &request : standIn.requests()) asked.append(request.method + ' ' + request.path().mid(request.path().indexOf("/v1/") + 4));
    EXPECT_TRUE(asked.contains("DELETE account")) << asked.join(' ').toStdString();
    // Deleting on the service also removes the account from the model, so the device no longer
    // counts as signed in.
    EXPECT_EQ(model.account(), std::nullopt);
    EXPECT_EQ(model.notice(),
              std::optional(AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true}));
}

// No account is stored here, so the support rows do not depend on being signed in.
TEST_F(AccountSectionsTest, SupportUnavailableLeavesOnlyItsSentenceAndTheDeviceLine)
{
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new SupportSection(model, [] {}));
    section->setExplanation(QStringLiteral("Recent logs are sent."));
    settle();
    EXPECT_EQ(section->shownRows(), (QStringList{QStringLiteral("Support"), QStringLiteral("Recent logs are sent."), QStringLiteral("Send to Support"),
                                                 QStringLiteral("Device: DEVICE01")}))
        << "without a status uploads are offered";
    // Here the second flag switches support off. The explanation and the send button go, one
    // sentence takes their place, and the device line stays.
    standIn.script("POST", QStringLiteral("devices/check-in"), {account_support::checkInAnswer(true, false)});
    ASSERT_TRUE(waitFor(model.checkIn(0ms)));
    settle();
    EXPECT_EQ(section->shownRows(), (QStringList{QStringLiteral("Support"), AccountPaneText::supportUnavailable, QStringLiteral("Device: DEVICE01")}));
}

TEST_F(AccountSectionsTest, TheSendButtonFollowsTheDescriptionTheOwnerAndTheNetwork)
{
    // Sending needs all of it at once: a visible character, no sending under way, no block by the
    // owner, and a connection. The last three cases each break one condition with a valid
    // description. Only sending changes the title; the other reasons disable the button silently.
    const struct {
        const char *name;
        QString description;
        bool sending;
        bool blocked;
        bool online;
        bool enabled;
        QString title;
    } cases[] = {
        {"empty", QString(), false, false, true, false, QStringLiteral("Send to Support")},
        {"blanks and line breaks", QStringLiteral(" \n\t \n "), false, false, true, false, QStringLiteral("Send to Support")},
        {"one visible character", QStringLiteral("\n x \n"), false, false, true, true, QStringLiteral("Send to Support")},
        {"blocked by the owner", QStringLiteral("It froze."), false, true, true, false, QStringLiteral("Send to Support")},
        {"sending", QStringLiteral("It froze."), true, false, true, false, QStringLiteral("Sending\u2026")},
        {"offline", QStringLiteral("It froze."), false, false, false, false, QStringLiteral("Send to Support")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        AccountModel &model = makeModel(std::nullopt);
        int sent = 0;
        auto *section = show(new SupportSection(model, [&] { ++sent; }));
        section->setDescription(c.description);
        section->setSending(c.sending);
        section->setBlocked(c.blocked);
        model.connectivityChanged(c.online);
        EXPECT_EQ(section->sendButton()->isEnabled(), c.enabled);
        EXPECT_EQ(section->sendButton()->text(), c.title);
        // click() on a disabled button does nothing, so the callback count confirms by its effect
        // what isEnabled reported: one call or none.
        section->sendButton()->click();
        EXPECT_EQ(sent, c.enabled ? 1 : 0);
    }
}

TEST_F(AccountSectionsTest, APastedDescriptionIsCutAtTheLimitBetweenCharacters)
{
    // This character lies outside the basic plane and takes two UTF-16 units in a QString, so a
    // cut by units alone could leave half of it.
    const QString emoji = QStringLiteral("\U0001F600");
    // The limit is 4000 units. After 3999 letters the emoji would end at 4001, so it is dropped
    // whole, the b with it, and 3999 units remain. After 3998 letters it ends exactly at 4000 and
    // stays, and only the b is cut.
    const struct {
        const char *name;
        QString pasted;
        qsizetype kept;
    } cases[] = {
        {"within the limit", QString(4000, QLatin1Char('a')), 4000},
        {"longer", QString(4100, QLatin1Char('a')), 4000},
        {"an emoji ending at unit 4001", QString(3999, QLatin1Char('a')) + emoji + QStringLiteral("b"), 3999},
        {"an emoji ending at unit 4000", QString(3998, QLatin1Char('a')) + emoji + QStringLiteral("b"), 4000},
    };
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new SupportSection(model, [] {}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One section serves all cases here, so the field is emptied first and each text meets the
        // full limit.
        section->setDescription(QString());
        // Inserted into the field itself, as pasting does, so the limit has to hold for edits in
        // the field and not only for setDescription.
        section->descriptionField()->insertPlainText(c.pasted);
        EXPECT_EQ(section->description(), c.pasted.left(c.kept));
    }
}

TEST_F(AccountSectionsTest, TheOwnersMessageHasARowOnlyWhenGiven)
{
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new SupportSection(model, [] {}));
    section->setMessage(QStringLiteral("Sent. Reference R-1."));
    settle();
    EXPECT_TRUE(section->shownRows().contains(QStringLiteral("Sent. Reference R-1.")));
    // Taking the message away removes its row, while the explanation, which was never set, still
    // appears as an empty string between the title and the button.
    section->setMessage(std::nullopt);
    settle();
    EXPECT_EQ(section->shownRows(), (QStringList{QStringLiteral("Support"), QString(), QStringLiteral("Send to Support"), QStringLiteral("Device: DEVICE01")}))
        << "an empty explanation keeps its row";
}

// The notice lives in the model and the section mirrors it. Dismissing clears it there and does
// not merely hide the row, so a later notice is shown again.
TEST_F(AccountSectionsTest, TheNoticeShowsUntilDismissedAndAgainForANewOne)
{
    AccountModel &model = makeModel(std::nullopt);
    auto *section = show(new NoticeSection(model));
    EXPECT_FALSE(section->shown());
    // No settle follows: the section has to change within setNotice itself.
    model.setNotice(AccountModel::Notice{QStringLiteral("Sign In Failed"), QStringLiteral("Apple sign-in could not be completed. Try again.")});
    EXPECT_TRUE(section->shown());
    EXPECT_EQ(section->title(), QStringLiteral("Sign In Failed"));
    EXPECT_EQ(section->text(), QStringLiteral("Apple sign-in could not be completed. Try again."));
    section->dismissButton()->click();
    EXPECT_FALSE(section->shown());
    EXPECT_EQ(model.notice(), std::nullopt);
    // A different title than before, so the section must take over the new content and not
    // reappear with the old one.
    model.setNotice(AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted.")});
    EXPECT_TRUE(section->shown());
    EXPECT_EQ(section->title(), QStringLiteral("Account Deleted"));
}
