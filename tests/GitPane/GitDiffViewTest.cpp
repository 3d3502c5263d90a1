// The diff view's colours and what an update keeps; the form sheet.
#include "Orvane/Components/OvButton.h"
#include "Orvane/GitPane/GitDiffView.h"
#include "Orvane/GitPane/GitFormSheet.h"

#include "../Orvane/Components/ComponentTestSupport.h"
#include "TestSupport.h"

#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace {

using namespace orvane;

// Checks how a diff is split into coloured lines, what the diff view keeps when it is given a new
// text or palette, and how the form sheet turns its fields into a request. The colouring is tested
// as a plain function of text and palette, without a widget. The view tests share a fixture that
// sets a selection and both scroll positions, then call `setDiff` again and look at what survived.
// The sheet tests build a form with known values, edit or submit it, and compare the request
// handed to the callback.
TEST(GitDiffView, LinesTakeTheirColourFromTheirFirstCharacters)
{
    const DesignPalette &p = DesignPalette::dark;
    struct Case {
        QString line;
        DesignColor colour;
    };
    // File headers take the same colours as removed and added lines, since `---` and `+++` begin
    // with the same characters. The `index` line and the missing-newline note stay in the text
    // colour. The last entry has no line break, which checks that an unterminated final line is
    // still reported.
    const QList<Case> cases = {
        {QStringLiteral("diff --git a/x b/x\n"), p.accent},  {QStringLiteral("index 123..456 100644\n"), p.text},
        {QStringLiteral("--- a/x\n"), p.fault},               {QStringLiteral("+++ b/x\n"), p.success},
        {QStringLiteral("@@ -1 +1 @@\n"), p.accent},           {QStringLiteral(" context\n"), p.text},
        {QStringLiteral("-old\n"), p.fault},                   {QStringLiteral("+new\n"), p.success},
        {QStringLiteral("\\ No newline at end of file\n"), p.text}, {QStringLiteral("+last without terminator"), p.success},
    };
    QString text;
    for (const Case &c : cases) text += c.line;
    const QList<GitDiffView::LineColour> lines = GitDiffView::lineColours(text, p);
    ASSERT_EQ(lines.size(), cases.size());
    // Lines must follow each other without gaps, and each length includes its line break. The
    // first line has 18 characters and a break, so the second has to start at 19.
    qsizetype offset = 0;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i].start, offset) << i;
        EXPECT_EQ(lines[i].length, cases[i].line.size()) << i;
        EXPECT_EQ(lines[i].colour, cases[i].colour) << cases[i].line.toStdString();
        offset += cases[i].line.size();
    }
    // Empty text gives no lines at all, not one line of length zero.
    EXPECT_TRUE(GitDiffView::lineColours(QString(), p).isEmpty());
    EXPECT_EQ(GitDiffView::lineColours(QStringLiteral("+x\n"), DesignPalette::light).first().colour, DesignPalette::light.success);
}

class GitDiffViewShown : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString text;
        // 200 lines of over 300 characters overflow the 400 by 300 view both ways, so the scroll
        // positions set below can be reached. Every third line, starting with the first, is an
        // added one.
        for (int i = 0; i < 200; ++i)
            text += (i % 3 == 0 ? QStringLiteral("+") : QStringLiteral(" ")) + QString::number(i) + QString(300, QLatin1Char('x')) + QLatin1Char('\n');
        long_ = text;
        view = new GitDiffView();
        host = orvane::testing::showOnPage(view, QSize(400, 300));
        view->setDiff(long_, DesignPalette::dark);
        // The layout has to be done before the scroll bars are set, because a value beyond their
        // current range would be clamped.
        QCoreApplication::processEvents();
        QTextCursor cursor = view->textArea()->textCursor();
        // The first line takes 303 characters, so 400 to 450 lies within the second. Scrolled down
        // to 40, that selection is out of sight, so restoring it must not pull the view back to
        // it.
        cursor.setPosition(400);
        cursor.setPosition(450, QTextCursor::KeepAnchor);
        view->textArea()->setTextCursor(cursor);
        // The scroll bars are set after the cursor, so that placing the selection cannot move them
        // afterwards.
        view->textArea()->verticalScrollBar()->setValue(40);
        view->textArea()->horizontalScrollBar()->setValue(100);
    }
    QColor colourAt(int position) const
    {
        QTextCursor cursor(view->textArea()->document());
        // A cursor reports the format of the character before it, hence one past the position
        // asked for.
        cursor.setPosition(position + 1);
        return cursor.charFormat().foreground().color();
    }
    QString long_;
    GitDiffView *view = nullptr;
    std::unique_ptr<QWidget> host;
};

TEST_F(GitDiffViewShown, TheSameTextAndPaletteChangeNothing)
{
    const int restyles = view->restyles();
    view->setDiff(long_, DesignPalette::dark);
    // An unchanged counter shows that the view skipped the work, not just that it ended up looking
    // the same.
    EXPECT_EQ(view->restyles(), restyles);
    EXPECT_EQ(view->textArea()->textCursor().selectionStart(), 400);
    EXPECT_EQ(view->textArea()->textCursor().selectionEnd(), 450);
    EXPECT_EQ(view->textArea()->verticalScrollBar()->value(), 40);
    EXPECT_EQ(view->textArea()->horizontalScrollBar()->value(), 100);
    EXPECT_EQ(view->textArea()->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(view->textArea()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(view->textArea()->isReadOnly());
    EXPECT_EQ(view->textArea()->font().pixelSize(), 12);
    EXPECT_EQ(view->objectName(), QStringLiteral("git-diff"));
    EXPECT_EQ(view->textArea()->objectName(), QStringLiteral("git-diff-text"));
}

TEST_F(GitDiffViewShown, APaletteSwitchRecoloursAndKeepsSelectionAndScroll)
{
    // Position 0 is the `+` of the first line, so its colour is the palette's success colour.
    EXPECT_EQ(colourAt(0), designColor(DesignPalette::dark.success));
    view->setDiff(long_, DesignPalette::light);
    EXPECT_EQ(colourAt(0), designColor(DesignPalette::light.success));
    EXPECT_EQ(view->textArea()->palette().color(QPalette::Base), designColor(DesignPalette::light.surface));
    EXPECT_EQ(view->textArea()->textCursor().selectionStart(), 400);
    EXPECT_EQ(view->textArea()->textCursor().selectionEnd(), 450);
    EXPECT_EQ(view->textArea()->verticalScrollBar()->value(), 40);
    EXPECT_EQ(view->textArea()->horizontalScrollBar()->value(), 100);
}

TEST_F(GitDiffViewShown, AShorterTextKeepsOnlyTheScrollOrigin)
{
    // The text now ends at 420, inside the old selection. The selection is to be dropped, not
    // shortened to 400 to 420, which is what the second check rules out.
    view->setDiff(long_.left(420), DesignPalette::dark);
    EXPECT_NE(view->textArea()->textCursor().selectionEnd(), 450);
    EXPECT_FALSE(view->textArea()->textCursor().hasSelection() && view->textArea()->textCursor().selectionStart() == 400);
    // 420 characters make only two lines, too few to scroll to 40, so the full text returns before
    // the position is set again. Adding a line at the end must then leave that position alone.
    view->setDiff(long_, DesignPalette::dark);
    view->textArea()->verticalScrollBar()->setValue(40);
    view->setDiff(long_ + QStringLiteral("+more\n"), DesignPalette::dark);
    EXPECT_EQ(view->textArea()->verticalScrollBar()->value(), 40);
}

// The form sheet.

GitForm formFor(GitOperation operation)
{
    // Only an added remote starts as "origin" and only a branch switch has a branch and reference.
    // The other operations carry "upstream", so a test can tell whether the sheet passed an
    // untouched value through.
    GitRequest request(QUrl::fromLocalFile(QStringLiteral("/work/App")), operation);
    request.expectedRoot = QStringLiteral("/work");
    request.remote = operation == GitOperation::addRemote ? QStringLiteral("origin") : QStringLiteral("upstream");
    request.branch = operation == GitOperation::switchBranch ? QStringLiteral("topic") : QString();
    request.reference = operation == GitOperation::switchBranch ? QStringLiteral("refs/remotes/origin/topic") : QString();
    return GitForm{QUuid::createUuid(), CatalogEntry(), request};
}

TEST(GitFormSheet, EnablingPerOperation)
{
    struct Case {
        GitOperation operation;
        QString name;
        QString message;
        bool enabled;
    };
    // A stash needs no input. Adding a remote needs both fields, so either one left empty keeps
    // the button disabled.
    const QList<Case> cases = {
        {GitOperation::stash, {}, {}, true},
        {GitOperation::createBranch, {}, {}, false},
        {GitOperation::createBranch, QStringLiteral(" "), {}, true},
        {GitOperation::switchBranch, QStringLiteral("topic"), {}, true},
        {GitOperation::switchBranch, QString(), {}, false},
        {GitOperation::addRemote, QStringLiteral("origin"), {}, false},
        {GitOperation::addRemote, QStringLiteral("origin"), QStringLiteral("../other"), true},
        {GitOperation::addRemote, QString(), QStringLiteral("../other"), false},
    };
    for (const Case &c : cases) {
        GitFormSheet sheet(formFor(c.operation), [](const GitRequest &) {});
        // Not every operation has both fields, hence the null checks. Setting the text also
        // replaces what the form filled in: the empty `switchBranch` case clears "topic".
        if (sheet.nameField()) sheet.nameField()->setText(c.name);
        if (sheet.messageField()) sheet.messageField()->setText(c.message);
        EXPECT_EQ(sheet.confirmButton()->isEnabled(), c.enabled) << toString(c.operation).toStdString() << " '" << c.name.toStdString() << "'";
        EXPECT_EQ(sheet.confirmButton()->text(), title(c.operation));
        EXPECT_EQ(sheet.width(), 480);
    }
}

TEST(GitFormSheet, OpensPrefilledAndWritesTheFieldsIntoTheRequest)
{
    GitFormSheet remote(formFor(GitOperation::addRemote), [](const GitRequest &) {});
    EXPECT_EQ(remote.nameField()->text(), QStringLiteral("origin"));
    EXPECT_EQ(remote.findChild<QLabel *>(QStringLiteral("git-form-location"))->text(), QStringLiteral("/work"));

    std::optional<GitRequest> accepted;
    // This sheet is shown and closes on accept, and a shown sheet is destroyed when it closes, so
    // it is created on the heap. The ones on the stack are never shown.
    auto *sheet = new GitFormSheet(formFor(GitOperation::addRemote), [&accepted](const GitRequest &request) { accepted = request; });
    sheet->show();
    sheet->nameField()->setText(QStringLiteral("fork"));
    QTest::keyClicks(sheet->messageField(), QStringLiteral("../other.git"));
    // Return in a field submits the form just as the button does.
    QTest::keyClick(sheet->messageField(), Qt::Key_Return);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_EQ(accepted->remote, QStringLiteral("fork"));
    EXPECT_EQ(accepted->message, QStringLiteral("../other.git"));
    // The form has no branch for this operation, and the sheet must not put the name there.
    EXPECT_EQ(accepted->branch, QString());
    EXPECT_EQ(accepted->expectedRoot, QStringLiteral("/work"));

    GitFormSheet stash(formFor(GitOperation::stash), [&accepted](const GitRequest &request) { accepted = request; });
    stash.messageField()->setText(QStringLiteral("wip"));
    stash.includeUntrackedBox()->setChecked(true);
    QTest::mouseClick(stash.confirmButton(), Qt::LeftButton);
    EXPECT_EQ(accepted->message, QStringLiteral("wip"));
    EXPECT_TRUE(accepted->includeUntracked);
    // A value the stash form has no field for reaches the request as it came in.
    EXPECT_EQ(accepted->remote, QStringLiteral("upstream"));

    GitFormSheet branch(formFor(GitOperation::switchBranch), [&accepted](const GitRequest &request) { accepted = request; });
    EXPECT_EQ(branch.findChild<QLabel *>(QStringLiteral("git-form-track"))->text(), QStringLiteral("Track refs/remotes/origin/topic"));
    branch.nameField()->setText(QStringLiteral("my-topic"));
    QTest::mouseClick(branch.confirmButton(), Qt::LeftButton);
    // The local name may differ from the remote branch: editing it changes `branch`, while
    // `reference` still points at the one to track.
    EXPECT_EQ(accepted->branch, QStringLiteral("my-topic"));
    EXPECT_EQ(accepted->reference, QStringLiteral("refs/remotes/origin/topic"));
}

TEST(GitFormSheet, EscapeAndADisabledReturnSendNothing)
{
    int accepted = 0;
    auto *sheet = new GitFormSheet(formFor(GitOperation::createBranch), [&accepted](const GitRequest &) { ++accepted; });
    // The pointer turns null when the sheet is destroyed, so it can be checked without touching a
    // deleted object.
    QPointer<GitFormSheet> alive = sheet;
    sheet->show();
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(sheet->isVisible());
    // With a name typed the form could be submitted, so only Escape itself explains why nothing is
    // sent.
    QTest::keyClicks(sheet->nameField(), QStringLiteral("feature"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Escape);
    EXPECT_EQ(accepted, 0);
    // The sheet is destroyed on a later turn of the event loop, so the test has to wait for it.
    EXPECT_TRUE(testing_support::spinUntil([&] { return alive.isNull(); })) << "the sheet closes";
}

} // namespace
