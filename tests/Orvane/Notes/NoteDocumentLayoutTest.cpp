// The note view's layout: an edit lays out again only the paragraphs it changed, and what follows moves
// by exactly the height it added or took away, wherever the edit is, so the caret, hits and painting
// agree on where every paragraph is.
#include "Orvane/Notes/NoteDocumentLayout.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"

#include <QtCore/QMimeData>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

using namespace orvane;
using namespace note_testing;

namespace {

// The note view, laid out whole, over `paragraphs` numbered paragraphs.
void showParagraphs(NoteTextView &view, int paragraphs)
{
    view.resize(600, 400);
    view.show();
    QString text;
    for (int i = 0; i < paragraphs; ++i) text += QStringLiteral("paragraph %1\n").arg(i);
    text.chop(1);
    view.setContent(NoteText(text));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
}

// Where the last paragraph starts: its caret rectangle in the document (not the viewport).
QRectF lastParagraph(const NoteTextView &view)
{
    const QTextBlock last = view.document()->lastBlock();
    return view.document()->documentLayout()->blockBoundingRect(last);
}

} // namespace

// Keys at the top of a long note: the paragraphs after the edit move by exactly the height it added, as
// their places, a hit and the document's height show, and back again when it is undone.
TEST(NoteDocumentLayoutTest, AnEditAtTheTopMovesWhatFollowsByTheHeightItAdded)
{
    NoteTextView view;
    showParagraphs(view, 3000);
    ASSERT_TRUE(dynamic_cast<NoteDocumentLayout *>(view.document()->documentLayout()));
    const QRectF before = lastParagraph(view);
    const double line = view.document()->firstBlock().layout()->lineAt(0).height();

    QTextCursor top(view.document());
    top.movePosition(QTextCursor::EndOfBlock);
    view.setTextCursor(top);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_NEAR(lastParagraph(view).top(), before.top() + line, 0.5) << "one paragraph more above it";
    // Long enough to wrap: the first paragraph takes lines more, and what follows moves by them.
    QTest::keyClicks(&view, QStringLiteral("wrapping words ").repeated(20));
    const QTextLayout *first = view.document()->findBlockByNumber(1).layout();
    ASSERT_GT(first->lineCount(), 1);
    const double added = first->boundingRect().height() - line;
    EXPECT_NEAR(lastParagraph(view).top(), before.top() + line + added, 0.5);

    // A hit at the last paragraph's place is in it; the document ends below it.
    const QRectF last = lastParagraph(view);
    const int hit = view.document()->documentLayout()->hitTest(last.center(), Qt::FuzzyHit);
    EXPECT_GE(hit, view.document()->lastBlock().position());
    EXPECT_NEAR(view.document()->documentLayout()->documentSize().height(), last.bottom() + 12, 1);

    // Taken back, everything is where it was.
    while (view.document()->isUndoAvailable()) view.undo();
    EXPECT_NEAR(lastParagraph(view).top(), before.top(), 0.5);
}

// A change of the width lays every paragraph out again for it, those in view at once when drawn.
TEST(NoteDocumentLayoutTest, ANarrowerViewWrapsEveryParagraphAgain)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    const QString paragraph = QStringLiteral("words that fit a wide view on one line ").repeated(2);
    view.setContent(NoteText((paragraph + QLatin1Char('\n')).repeated(200)));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
    const QTextBlock block = view.document()->findBlockByNumber(150);
    const int wideLines = [&] {
        (void)view.document()->documentLayout()->blockBoundingRect(block);
        return block.layout()->lineCount();
    }();
    view.resize(240, 400);
    QApplication::processEvents();
    (void)view.document()->documentLayout()->blockBoundingRect(block);
    EXPECT_GT(block.layout()->lineCount(), wideLines);
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    view.viewport()->repaint();
    const QTextBlock last = view.document()->lastBlock();
    EXPECT_GT(last.layout()->lineCount(), 0) << "the paragraphs in view are laid out for the new width";
}

// The keys that move by lines and pages find the lines where the layout put them, and bring the caret
// into view.
TEST(NoteDocumentLayoutTest, LineAndPageKeysMoveByTheLaidOutLines)
{
    NoteTextView view;
    showParagraphs(view, 3000);
    QApplication::setActiveWindow(&view);
    view.setFocus();
    const auto block = [&view] { return view.textCursor().blockNumber(); };
    const auto inView = [&view] { return view.viewport()->rect().contains(view.cursorRect()); };
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(block(), 0);
    EXPECT_TRUE(inView());
    for (int i = 0; i < 5; ++i) QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(block(), 5);
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(block(), 4);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_GT(block(), 10) << "a page of lines down";
    EXPECT_TRUE(inView());
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(block(), 2999);
    EXPECT_TRUE(inView());
    QTest::keyClick(&view, Qt::Key_Up);
    EXPECT_EQ(block(), 2998);
    QTest::keyClick(&view, Qt::Key_PageUp);
    EXPECT_LT(block(), 2990);
    EXPECT_TRUE(inView());
    // A click lands on the paragraph drawn under it.
    const int target = block() + 3;
    QTextCursor at(view.document());
    at.setPosition(view.document()->findBlockByNumber(target).position() + 2);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.cursorRect(at).center());
    EXPECT_EQ(view.textCursor().position(), at.position());
}
