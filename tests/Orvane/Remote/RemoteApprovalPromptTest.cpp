// The host's approval question, as real widgets offscreen: texts, keys, buttons, the time limit and dismissal.
#include "Orvane/Remote/OrvaneRemote.h"
#include "Orvane/Remote/RemoteApprovalPrompt.h"

#include "TestSupport.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <gtest/gtest.h>

using namespace orvane;
using namespace std::chrono_literals;
using Result = RemoteApprovalPrompt::Result;
using testing_support::spinUntil;

namespace {

struct Question {
    std::optional<Result> answer;
    QCoro::Task<> task;
};

QCoro::Task<> record(RemoteApprovalPrompt &prompt, std::optional<Result> *answer, QString name = QStringLiteral("Studio"))
{
    *answer = co_await prompt.ask(std::move(name), QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("1A2B3C4D-9999"));
}

// Sets `returned` once dismiss has returned, and what the question had as answer at that moment.
QCoro::Task<> dismissAndNote(RemoteApprovalPrompt &prompt, bool *returned, const std::optional<Result> *question = nullptr,
                             std::optional<Result> *seen = nullptr)
{
    co_await prompt.dismiss();
    if (question && seen) *seen = *question;
    *returned = true;
}

QMessageBox *shownAlert(RemoteApprovalPrompt &prompt)
{
    EXPECT_TRUE(spinUntil([&] { return prompt.alert() && prompt.alert()->isVisible(); }));
    return prompt.alert();
}

} // namespace

TEST(RemoteApprovalPromptTest, TextsNameTheCleanedComputerAndWhatIsKnownOfIt)
{
    EXPECT_EQ(RemoteApprovalPrompt::messageText(QStringLiteral("Studio")), QStringLiteral("Studio wants to control this computer"));
    EXPECT_EQ(RemoteApprovalPrompt::messageText(QStringLiteral("\u202EcaM")), QStringLiteral("caM wants to control this computer"));
    EXPECT_EQ(RemoteApprovalPrompt::messageText(QString()), QStringLiteral("Mac wants to control this computer"));
    const struct {
        std::optional<QString> model, version;
        QString device, text;
    } cases[] = {
        {QStringLiteral("Mac15,3"), QStringLiteral("15.4"), QStringLiteral("1A2B3C4D-0000-1111"), QStringLiteral("Mac15,3 · 15.4 · device 1A2B3C4D")},
        {QStringLiteral("Mac15,3"), std::nullopt, QString(), QStringLiteral("Mac15,3")},
        {QString(), QStringLiteral(""), QString(), QString()},
        {std::nullopt, std::nullopt, QStringLiteral("abc"), QStringLiteral("device abc")},
        {QStringLiteral("Mac\u200B15"), QStringLiteral("15\u202E.4"), QString(), QStringLiteral("Mac15 · 15.4")},
    };
    for (const auto &c : cases) EXPECT_EQ(RemoteApprovalPrompt::informativeText(c.model, c.version, c.device), c.text) << c.text.toStdString();
}

TEST(RemoteApprovalPromptTest, TheAlertAsksOverTheWindowAndItsKeysAndButtonsAnswer)
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    RemoteApprovalPrompt prompt({}, [&window] { return &window; });

    // Return answers with the default button: Deny, since the name on screen is the connecting device's choice.
    const struct {
        const char *how;
        Result result;
    } cases[] = {{"return", Result::deny}, {"escape", Result::deny}, {"approve", Result::approve}, {"deny", Result::deny}};
    for (const auto &[how, result] : cases) {
        std::optional<Result> answer;
        QCoro::Task<> asking = record(prompt, &answer);
        QMessageBox *alert = shownAlert(prompt);
        ASSERT_NE(alert, nullptr) << how;
        EXPECT_TRUE(prompt.pending());
        EXPECT_EQ(alert->objectName(), QStringLiteral("remote-approval"));
        EXPECT_EQ(alert->parentWidget(), &window);
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->text(), QStringLiteral("Studio wants to control this computer"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Mac15,3 · 15.4 · device 1A2B3C4D"));
        auto *approve = alert->findChild<QPushButton *>(QStringLiteral("remote-approval-approve"));
        auto *deny = alert->findChild<QPushButton *>(QStringLiteral("remote-approval-deny"));
        ASSERT_TRUE(approve && deny);
        EXPECT_EQ(approve->text(), QStringLiteral("Approve"));
        EXPECT_EQ(deny->text(), QStringLiteral("Deny"));
        EXPECT_EQ(alert->defaultButton(), deny);
        const std::string kind = how;
        if (kind == "return") QTest::keyClick(alert, Qt::Key_Return);
        else if (kind == "escape") QTest::keyClick(alert, Qt::Key_Escape);
        else QTest::mouseClick(kind == "approve" ? approve : deny, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return answer.has_value(); })) << how;
        EXPECT_EQ(*answer, result) << how;
        EXPECT_FALSE(prompt.pending());
        EXPECT_EQ(prompt.alert(), nullptr);
    }
}

TEST(RemoteApprovalPromptTest, TheTimeLimitEndsAQuestionShownOrNotAndAFreshQuestionGetsAFreshLimit)
{
    // No window: the alert is application-modal, and the limit still ends it.
    RemoteApprovalPrompt prompt({.limit = 150ms}, [] { return nullptr; });
    std::optional<Result> answer;
    QCoro::Task<> asking = record(prompt, &answer);
    QMessageBox *alert = shownAlert(prompt);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Result::timedOut);
    EXPECT_EQ(prompt.alert(), nullptr);

    // The next question starts its own limit, and an earlier timeout does not make its dismissal one.
    RemoteApprovalPrompt longer({.limit = 60s}, [] { return nullptr; });
    std::optional<Result> second;
    QCoro::Task<> again = record(longer, &second);
    ASSERT_NE(shownAlert(longer), nullptr);
    bool dismissed = false;
    std::optional<Result> seenOnReturn;
    QCoro::Task<> dismissing = dismissAndNote(longer, &dismissed, &second, &seenOnReturn);
    ASSERT_TRUE(spinUntil([&] { return dismissed; }));
    EXPECT_EQ(seenOnReturn, Result::cancelled) << "dismiss returns after the question has its answer";

    // A limit that runs out before the alert could be shown ends the question all the same.
    RemoteApprovalPrompt quick({.limit = 0ms}, [] { return nullptr; });
    std::optional<Result> third;
    QCoro::Task<> unseen = record(quick, &third);
    ASSERT_TRUE(spinUntil([&] { return third.has_value(); }));
    EXPECT_EQ(*third, Result::timedOut);
    std::optional<Result> fourth;
    QCoro::Task<> fresh = record(prompt, &fourth);
    QMessageBox *freshAlert = shownAlert(prompt);
    ASSERT_NE(freshAlert, nullptr);
    QTest::mouseClick(freshAlert->findChild<QPushButton *>(QStringLiteral("remote-approval-approve")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return fourth.has_value(); }));
    EXPECT_EQ(*fourth, Result::approve);
}

TEST(RemoteApprovalPromptTest, DismissClosesAnOpenQuestionAndReturnsAtOnceWithoutOne)
{
    RemoteApprovalPrompt prompt({}, [] { return nullptr; });
    bool returned = false;
    QCoro::Task<> idle = dismissAndNote(prompt, &returned);
    EXPECT_TRUE(returned) << "nothing open: dismiss does not wait";

    // Dismissed before it could be shown: cancelled, and no alert ever appears.
    std::optional<Result> early;
    QCoro::Task<> asking = record(prompt, &early);
    bool closed = false;
    QCoro::Task<> dismissing = dismissAndNote(prompt, &closed);
    ASSERT_TRUE(spinUntil([&] { return closed; }));
    EXPECT_EQ(early, Result::cancelled);
    EXPECT_EQ(prompt.alert(), nullptr);
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets()) EXPECT_FALSE(widget->objectName() == "remote-approval" && widget->isVisible());

    // A second question while one is open dismisses the first.
    std::optional<Result> first, second;
    QCoro::Task<> one = record(prompt, &first);
    ASSERT_NE(shownAlert(prompt), nullptr);
    QCoro::Task<> two = record(prompt, &second, QStringLiteral("Laptop"));
    ASSERT_TRUE(spinUntil([&] { return first.has_value() && prompt.alert() && prompt.alert()->isVisible(); }));
    EXPECT_EQ(*first, Result::cancelled);
    EXPECT_EQ(prompt.alert()->text(), QStringLiteral("Laptop wants to control this computer"));
    QTest::keyClick(prompt.alert(), Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return second.has_value(); }));
    EXPECT_EQ(*second, Result::deny);
}

TEST(RemoteApprovalPromptTest, TwoDismissalsAtOnceBothReturn)
{
    // The controller's stop and a dropped host session may both dismiss the one open question.
    RemoteApprovalPrompt prompt({}, [] { return nullptr; });
    std::optional<Result> answer;
    QCoro::Task<> asking = record(prompt, &answer);
    ASSERT_NE(shownAlert(prompt), nullptr);
    bool first = false, second = false;
    QCoro::Task<> one = dismissAndNote(prompt, &first);
    QCoro::Task<> two = dismissAndNote(prompt, &second);
    EXPECT_TRUE(spinUntil([&] { return first && second; }, 2000));
    EXPECT_EQ(answer, Result::cancelled);
}

TEST(RemoteApprovalPromptTest, StoppingTheControllerDismissesItsQuestion)
{
    OrvaneRemote remote(QUrl::fromLocalFile("/tmp/none"), OrvaneRemote::Mode::live, std::nullopt, std::nullopt, nullptr, {});
    std::optional<Result> answer;
    QCoro::Task<> asking = record(remote.approvalPrompt(), &answer);
    ASSERT_NE(shownAlert(remote.approvalPrompt()), nullptr);
    testing_support::waitFor(remote.stop());
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, Result::cancelled);
}

TEST(OrvaneRemoteTest, WithoutAServiceLiveModeSaysSo)
{
    QStringList lines;
    OrvaneRemote remote(QUrl::fromLocalFile("/tmp/none"), OrvaneRemote::Mode::live, std::nullopt, std::nullopt, nullptr,
                        [&lines](const QString &line) { lines << line; });
    // Live without a client, device or account model names the mode off, as the log of a controller without remote access.
    EXPECT_EQ(lines, QStringList{"Remote service was not created. mode=off. No node joins, so Tavrin admin shows no connection from this launch."});
    EXPECT_EQ(remote.service(), nullptr);
}
