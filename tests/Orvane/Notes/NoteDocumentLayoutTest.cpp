// The note view's layout: an edit lays out again only the paragraphs it changed, and what follows moves
// by exactly the height it added or took away, wherever the edit is, so the caret, hits and painting
// agree on where every paragraph is.
#include "Orvane/Notes/NoteDocumentLayout.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"

#include <QtCore/QMimeData>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextFrame>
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

namespace {

// The horizontal extent of the selection's colour in the second paragraph's line (a page of 400 wide
// drawn on a wider image), drawn by the document's layout with the selection from `from` to `to`.
std::pair<int, int> selectedInSecondLine(QTextDocument &document, int from, int to)
{
    const QColor selected(255, 0, 0);
    QTextOption option = document.defaultTextOption();
    option.setTextDirection(Qt::LayoutDirectionAuto);
    document.setDefaultTextOption(option);
    QTextFrameFormat root = document.rootFrame()->frameFormat();
    root.setMargin(0);
    document.rootFrame()->setFrameFormat(root);
    document.setPageSize(QSizeF(400, 1e9));
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    const QRectF second = layout->blockBoundingRect(document.firstBlock().next());
    (void)layout->blockBoundingRect(document.lastBlock());
    QImage image(480, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, Qt::black);
        context.clip = QRectF(0, 0, 480, 200);
        QTextCursor cursor(&document);
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(selected);
        context.selections.push_back({cursor, format});
        layout->draw(&painter, context);
    }
    int left = image.width(), right = -1;
    const int row = int(second.center().y());
    for (int x = 0; x < image.width(); ++x) {
        if (QColor(image.pixel(x, row)) != selected) continue;
        left = std::min(left, x);
        right = std::max(right, x);
    }
    return {left, right};
}

} // namespace

// A selection through the end of a paragraph shows the paragraph's end as Qt's own document layout does:
// a blank's width of selection after text read left to right, and nothing past the edge of text read
// right to left; from inside the paragraph, over all of it, and over an empty one.
TEST(NoteDocumentLayoutTest, TheSelectedParagraphEndIsWhereQtsLayoutDrawsItInEitherDirection)
{
    const QString hebrew = QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd \u05d5\u05e2\u05d5\u05d3");
    for (const QString &paragraph : {QStringLiteral("left to right words"), hebrew, QString()}) {
        for (const bool whole : {false, true}) {
            if (paragraph.isEmpty() && !whole) continue;
            const QString first = paragraph == hebrew ? hebrew : QStringLiteral("before");
            const QString text = first + QLatin1Char('\n') + paragraph + QStringLiteral("\nafter");
            const int from = whole ? 2 : int(first.size() + 1 + paragraph.size() / 2);
            const int to = int(first.size() + paragraph.size() + 3);
            const std::string name = (paragraph.isEmpty() ? std::string("empty") : paragraph.toStdString()) + (whole ? ", whole" : ", from inside");
            QTextDocument qts;
            qts.setDefaultFont(QFont(QStringLiteral("Sans"), 13));
            qts.setPlainText(text);
            QTextDocument ours;
            ours.setDefaultFont(QFont(QStringLiteral("Sans"), 13));
            ours.setDocumentLayout(new NoteDocumentLayout(&ours));
            ours.setPlainText(text);
            const auto expected = selectedInSecondLine(qts, from, to);
            const auto got = selectedInSecondLine(ours, from, to);
            ASSERT_GE(expected.second, 0) << name;
            EXPECT_NEAR(got.first, expected.first, 1) << name;
            EXPECT_NEAR(got.second, expected.second, 1) << name;
        }
    }
}
