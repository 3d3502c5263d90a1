// Drops into the note view: a selection dragged within the note moves whole as one undo step or not at
// all, and a drop the view refuses is answered as ignored, so no source deletes what it offered.
#include "Orvane/Notes/NoteDragSupport.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

using namespace orvane;
using namespace note_testing;

namespace {

// `lines` numbered lines of 64 characters, so a lost or misplaced line shows.
QString numberedLines(int lines, int first = 0)
{
    QString result;
    result.reserve(qsizetype(lines) * 64);
    for (int i = first; i < first + lines; ++i) result += QStringLiteral("%1\n").arg(i, 63, 10, QLatin1Char('0'));
    return result;
}

::testing::AssertionResult sameNoteText(const QString &actual, const QString &expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " characters against " << expected.size() << ", first difference at " << at;
}

// A view showing `text` whole, laid out, with [start, end) selected (the caret at `end`).
void showSelected(NoteTextView &view, const QString &text, int start, int end)
{
    view.resize(600, 400);
    view.show();
    view.setContent(NoteText(text));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
    QTextCursor selection(view.document());
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
}

// Where in the viewport a drop lands at a note position (in view, as the caret near it is).
QPoint dropPointOf(const NoteTextView &view, int position)
{
    QTextCursor at(view.document());
    at.setPosition(position);
    return view.cursorRect(at).center();
}

// What the selection offers a drag: the view's own data, as Copy puts it on the clipboard.
const QMimeData *selectionOffered(NoteTextView &view)
{
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    return QGuiApplication::clipboard()->mimeData();
}

// Items, a marker and a tab before each, in a list of the kind.
NoteText listOf(NoteTextList::Kind kind, const QString &items)
{
    NoteAttributes item;
    item.paragraph.lists = {{kind, 1, NoteTextList::newIdentity()}};
    item.paragraph.headIndent = 24;
    item.paragraph.tabStops = {24};
    return NoteRichText::withListMarkers(NoteText(items, item));
}

struct DropAnswer {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A drag that enters the viewport, moves to `point` and drops there, offering Copy and Move with
// `action` proposed, as Qt's own text widgets do.
DropAnswer dropOnto(NoteTextView &view, const QMimeData *mime, QPoint point, Qt::DropAction action)
{
    const Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, offered, mime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(action);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    QDragMoveEvent move(point, offered, mime, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(action);
    QCoreApplication::sendEvent(view.viewport(), &move);
    QDropEvent drop(QPointF(point), offered, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(action);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    return {drop.isAccepted(), drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction};
}

} // namespace

// 1.5 MiB dragged within a note of 2 MiB (its bound), past the paste limit: the note keeps its length,
// the text stands at its new place, the drop is answered so that its source removes nothing, and one
// Undo puts it back.
TEST(NoteDropTest, ASelectionDraggedWithinTheNoteMovesWholeAsOneUndoStep)
{
    const int lines = int(NoteRichText::noteLimit / 64);
    const QString note = numberedLines(lines);
    ASSERT_EQ(note.size(), NoteRichText::noteLimit);
    const int start = 256 * 1024, end = start + 1536 * 1024;
    ASSERT_GT(end - start, NoteRichText::pasteLimit);
    NoteTextView view;
    showSelected(view, note, start, end);
    const QMimeData *mime = selectionOffered(view);
    QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
    // Into the middle of a line three lines below the selection.
    const int target = end + 3 * 64 + 10;
    const DropAnswer dropped = dropOnto(view, mime, dropPointOf(view, target), Qt::MoveAction);
    EXPECT_TRUE(dropped.accepted);
    EXPECT_EQ(dropped.action, Qt::CopyAction) << "the view moved it: the source (the view) removes nothing";
    EXPECT_EQ(refusals.count(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
    const QString moved = note.left(start) + note.mid(end, target - end) + note.mid(start, end - start) + note.mid(target);
    EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), moved));
    EXPECT_EQ(view.textCursor().selectedText().size(), end - start) << "the moved text stays selected";
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Move"));
    view.undo();
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
    EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), note)) << "one undo step";
    view.redo();
    EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), moved));
}

// In a note of long lines, laid out in pieces: the note's own characters move, wherever the breaks
// between the pieces are, upwards too, and the lines stay in pieces of bounded length.
TEST(NoteDropTest, AMoveAcrossThePiecesOfLongLinesMovesTheNotesCharacters)
{
    QString note;
    for (int line = 0, group = 0; line < 3; ++line) {
        QString text;
        while (text.size() < 6000) text += QStringLiteral("%1,").arg(group++, 5, 10, QLatin1Char('0'));
        note += text + QLatin1Char('\n');
    }
    const int start = 7000, end = 10500, target = 1500;
    NoteTextView view;
    // Tall enough to show the selection and the place it goes to at once.
    view.resize(1200, 1600);
    view.show();
    view.setContent(NoteText(note));
    ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }, 60000));
    ASSERT_GT(view.document()->blockCount(), 3) << "the lines are in pieces";
    QTextCursor selection(view.document());
    selection.setPosition(view.documentPosition(end));
    selection.setPosition(view.documentPosition(start), QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    const QMimeData *mime = selectionOffered(view);
    const QPoint point = dropPointOf(view, view.documentPosition(target));
    ASSERT_TRUE(view.viewport()->rect().contains(point));
    const DropAnswer dropped = dropOnto(view, mime, point, Qt::MoveAction);
    EXPECT_TRUE(dropped.accepted);
    const QString moved = note.left(target) + note.mid(start, end - start) + note.mid(target, start - target) + note.mid(end);
    EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), moved));
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.length() - 1, 2 * NoteRichText::layoutRunLength);
    view.undo();
    EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), note));
}

// A move or copy within the note that its bound refuses changes nothing and is answered as ignored.
TEST(NoteDropTest, AMoveOrCopyWithinTheNoteThatTheBoundRefusesChangesNothing)
{
    const int lines = int(NoteRichText::noteLimit / 64);
    const struct Case {
        const char *name;
        QString note;
        Qt::DropAction action;
        const char *notice;
    } cases[] = {
        // A note past its bound (from elsewhere) takes no edit that adds characters, a move neither.
        {"a move in a note past its bound", numberedLines(lines + 1), Qt::MoveAction, NoteRichText::noteDropTooLargeText},
        {"a copy into a full note", numberedLines(lines), Qt::CopyAction, NoteRichText::noteDropTooLargeText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int start = 64 * 100, end = start + 64 * 50;
        NoteTextView view;
        showSelected(view, c.note, start, end);
        const QMimeData *mime = selectionOffered(view);
        const int steps = view.document()->availableUndoSteps();
        QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
        const DropAnswer dropped = dropOnto(view, mime, dropPointOf(view, end + 64 * 2 + 5), c.action);
        EXPECT_FALSE(dropped.accepted);
        EXPECT_EQ(dropped.action, Qt::IgnoreAction);
        EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), c.note));
        EXPECT_EQ(view.document()->availableUndoSteps(), steps);
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals.first().first().toString(), QString::fromUtf8(c.notice));
    }
}

// A drop from elsewhere that the view refuses reports no accepted action, so a source that offered Move
// keeps its text; one the view takes reports the action proposed.
TEST(NoteDropTest, ARefusedDropFromElsewhereReportsNoAcceptedAction)
{
    const int lines = int(NoteRichText::noteLimit / 64);
    const struct Case {
        const char *name;
        QString note;
        qsizetype dropped;
        bool readOnly;
        bool taken;
    } cases[] = {
        {"within the bound", numberedLines(10), 100, false, true},
        {"past the note's bound", numberedLines(lines), 1, false, false},
        {"past the paste limit", numberedLines(10), NoteRichText::pasteLimit + 1, false, false},
        {"into a read-only note", numberedLines(10), 100, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteTextView view;
        showSelected(view, c.note, 0, 0);
        view.setReadOnly(c.readOnly);
        QMimeData offered;
        offered.setText(QString(c.dropped, QLatin1Char('d')));
        const DropAnswer dropped = dropOnto(view, &offered, dropPointOf(view, 64 * 3), Qt::MoveAction);
        EXPECT_EQ(dropped.accepted, c.taken);
        EXPECT_EQ(dropped.action, c.taken ? Qt::MoveAction : Qt::IgnoreAction);
        EXPECT_EQ(view.noteAttributedText().length(), c.note.size() + (c.taken ? c.dropped : 0));
    }
}

namespace {

// Takes a drag's enter and moves but refuses its drop, as a program may.
class DropRefusingTarget : public QWidget {
public:
    DropRefusingTarget() { setAcceptDrops(true); }
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent *event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent *event) override
    {
        ++drops;
        event->ignore();
    }
};

// Answers a drop as moved whenever the drag allows it and keeps nothing of it: what a program that
// accepted the drag's moves and then refused its drop may report.
class KeepsNothingTarget : public DropRefusingTarget {
public:

protected:
    void dropEvent(QDropEvent *event) override
    {
        ++drops;
        event->setDropAction(event->possibleActions() & Qt::MoveAction ? Qt::MoveAction : event->proposedAction());
        event->accept();
    }
};

// A window with a note view above and a drop target below.
struct DragWindow {
    QWidget window;
    NoteTextView *view = new NoteTextView(&window);
    explicit DragWindow(QWidget *target = nullptr)
    {
        window.resize(700, 520);
        view->setGeometry(0, 0, 700, 400);
        if (target) {
            target->setParent(&window);
            target->setGeometry(0, 440, 700, 60);
        }
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

} // namespace

// A drag of a selection out of the note, to a target that refuses the drop, to one that answers it as
// moved but keeps nothing, and to a single-line field that keeps only its first 32,767 characters,
// leaves the note's text as it was: the view's drags offer Copy alone, and nothing of a drag is undone.
TEST(NoteDropTest, ADragOutOfTheNoteLeavesItsTextWhateverTheTargetKeeps)
{
    EXPECT_TRUE(passesWhereDragsRun(QStringLiteral("NoteDropTest.DragsOutOfTheNoteWhereDragsRun")));
}

// In the child where drags run.
TEST(NoteDropTest, DragsOutOfTheNoteWhereDragsRun)
{
    if (!inDraggingChild()) GTEST_SKIP() << "runs in a child process where drags run";
    const QString note = numberedLines(1600);
    const int start = 64 * 10, end = start + 64 * 800;
    const struct Case {
        const char *name;
        std::function<QWidget *()> target;
    } cases[] = {
        {"a target that refuses the drop", [] { return new DropRefusingTarget; }},
        {"a target that answers Move and keeps nothing", [] { return new KeepsNothingTarget; }},
        {"a single-line field", [] { return new QLineEdit; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget *target = c.target();
        DragWindow shown(target);
        NoteTextView &view = *shown.view;
        view.setContent(NoteText(note));
        selectFromTop(view, start, end);
        const TextPrint before = textPrint(view.noteAttributedText().string());
        const int steps = view.document()->availableUndoSteps();
        ASSERT_TRUE(dragSelection(view, start + 64 * 2 + 5, target, QPoint(40, 30))) << "the drag started";
        if (auto *field = qobject_cast<QLineEdit *>(target)) {
            EXPECT_EQ(field->text().size(), field->maxLength()) << "the field kept part of it";
        } else {
            EXPECT_EQ(static_cast<DropRefusingTarget *>(target)->drops, 1) << "the drag reached the target";
        }
        EXPECT_EQ(textPrint(view.noteAttributedText().string()), before);
        EXPECT_EQ(view.document()->availableUndoSteps(), steps) << "nothing to undo";
        EXPECT_EQ(view.textCursor().selectionStart(), start);
        EXPECT_EQ(view.textCursor().selectionEnd(), end);
    }
}

// The view's own drag moves its selection within the note as one undo step, and copies it when Ctrl is
// held at the drop; a word dragged to a list item's Home joins that item's text either way.
TEST(NoteDropTest, ADragWithinTheNoteMovesTheSelectionAndCtrlCopiesIt)
{
    EXPECT_TRUE(passesWhereDragsRun(QStringLiteral("NoteDropTest.DragsWithinTheNoteWhereDragsRun")));
}

// In the child where drags run.
TEST(NoteDropTest, DragsWithinTheNoteWhereDragsRun)
{
    if (!inDraggingChild()) GTEST_SKIP() << "runs in a child process where drags run";
    const QString note = numberedLines(20);
    const int start = 64 * 1, end = 64 * 3, target = 64 * 5;
    const NoteText list = listOf(NoteTextList::Kind::disc, QStringLiteral("Alpha\nBravo\nDelta"));
    const struct Case {
        const char *name;
        NoteText note;
        int start, end, target;
        Qt::KeyboardModifiers modifiers;
        QString result;
        const char *step;
    } cases[] = {
        {"moved", NoteText(note), start, end, target, Qt::NoModifier,
         note.left(start) + note.mid(end, target - end) + note.mid(start, end - start) + note.mid(target), "Move"},
        {"copied with Ctrl", NoteText(note), start, end, target, Qt::ControlModifier,
         note.left(target) + note.mid(start, end - start) + note.mid(target), "Paste"},
        {"a word moved to a list item's Home", list, 2, 7, 16, Qt::NoModifier, QStringLiteral("•\t\n•\tBravo\n•\tAlphaDelta"), "Move"},
        {"a word copied with Ctrl to a list item's Home", list, 2, 7, 16, Qt::ControlModifier,
         QStringLiteral("•\tAlpha\n•\tBravo\n•\tAlphaDelta"), "Paste"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DragWindow shown;
        NoteTextView &view = *shown.view;
        view.setContent(c.note);
        selectFromTop(view, c.start, c.end);
        const QPoint drop = view.viewport()->mapFrom(&shown.window, windowPointOf(view, c.target, 0));
        ASSERT_TRUE(view.viewport()->rect().contains(drop));
        ASSERT_TRUE(dragSelection(view, (c.start + c.end) / 2, view.viewport(), drop, c.modifiers));
        ASSERT_TRUE(QTest::qWaitFor([&view] { return !view.isLayingOut(); }));
        EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), c.result));
        EXPECT_EQ(view.undoActionName(), QString::fromUtf8(c.step));
        view.undo();
        EXPECT_TRUE(sameNoteText(view.noteAttributedText().string(), c.note.string())) << "one undo step";
    }
}

namespace {

struct DragAnswers {
    DropAnswer enter, move, drop;
};

// The answers of a drag from elsewhere that enters the viewport at `point`, moves and drops there,
// offering `offered` with `proposed` proposed.
DragAnswers answersTo(NoteTextView &view, const QMimeData *mime, QPoint point, Qt::DropActions offered, Qt::DropAction proposed)
{
    const auto answer = [](const QDropEvent &event) {
        return DropAnswer{event.isAccepted(), event.isAccepted() ? event.dropAction() : Qt::IgnoreAction};
    };
    DragAnswers answers;
    QDragEnterEvent enter(point, offered, mime, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QCoreApplication::sendEvent(view.viewport(), &enter);
    answers.enter = answer(enter);
    QDragMoveEvent move(point, offered, mime, Qt::LeftButton, Qt::NoModifier);
    move.setDropAction(proposed);
    QCoreApplication::sendEvent(view.viewport(), &move);
    answers.move = answer(move);
    QDropEvent drop(QPointF(point), offered, mime, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(proposed);
    QCoreApplication::sendEvent(view.viewport(), &drop);
    answers.drop = answer(drop);
    return answers;
}

} // namespace

// The enter and every move of a drag are answered as its drop will be: ignored when the note's bound or
// the paste limit refuses it (the notice says so at once: a refused drop never comes), Copy when the
// source offers only Copy, Move when it proposes Move and the note takes the text whole.
TEST(NoteDropTest, ADragIsAnsweredFromItsFirstMoveAsItsDropWillBe)
{
    const int lines = int(NoteRichText::noteLimit / 64);
    const QString full = numberedLines(lines);
    const QString almost = full.left(full.size() - 2);
    const struct Case {
        const char *name;
        QString note;
        qsizetype dropped;
        Qt::DropActions offered;
        bool readOnly;
        Qt::DropAction answer;
        const char *notice;
    } cases[] = {
        {"onto a full note", full, 3, Qt::CopyAction | Qt::MoveAction, false, Qt::IgnoreAction, NoteRichText::noteDropTooLargeText},
        {"three characters onto a note two short of its bound", almost, 3, Qt::CopyAction | Qt::MoveAction, false, Qt::IgnoreAction,
         NoteRichText::noteDropTooLargeText},
        {"two characters onto it", almost, 2, Qt::CopyAction | Qt::MoveAction, false, Qt::MoveAction, nullptr},
        {"1.5 MiB", numberedLines(10), 1536 * 1024, Qt::CopyAction | Qt::MoveAction, false, Qt::IgnoreAction, NoteRichText::dropTooLargeText},
        {"from a source that offers only Copy", numberedLines(10), 100, Qt::CopyAction, false, Qt::CopyAction, nullptr},
        {"onto a read-only note", numberedLines(10), 100, Qt::CopyAction | Qt::MoveAction, true, Qt::IgnoreAction, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteTextView view;
        showSelected(view, c.note, 0, 0);
        view.setReadOnly(c.readOnly);
        QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
        QMimeData offered;
        offered.setText(QString(c.dropped, QLatin1Char('d')));
        const Qt::DropAction proposed = c.offered & Qt::MoveAction ? Qt::MoveAction : Qt::CopyAction;
        const DragAnswers answers = answersTo(view, &offered, dropPointOf(view, 64 * 3), c.offered, proposed);
        const bool taken = c.answer != Qt::IgnoreAction;
        EXPECT_EQ(answers.enter.accepted, taken);
        EXPECT_EQ(answers.enter.action, c.answer) << "the enter";
        EXPECT_EQ(answers.move.accepted, taken);
        EXPECT_EQ(answers.move.action, c.answer) << "the move";
        EXPECT_EQ(answers.drop.accepted, taken);
        EXPECT_EQ(answers.drop.action, c.answer) << "the drop";
        EXPECT_EQ(view.noteAttributedText().length(), c.note.size() + (taken ? c.dropped : 0));
        ASSERT_EQ(refusals.count(), c.notice ? 1 : 0);
        if (c.notice) EXPECT_EQ(refusals.first().first().toString(), QString::fromUtf8(c.notice));
    }
}

// A word, a span, a whole item, an item's text without its marker and a whole list moved within the note
// (or copied with Ctrl), to an item's Home, its end or inside it, save one marker a line, where the text
// went and where it left, in bulleted and numbered lists; the move is one undo step whose Undo gives the
// text back character for character and whose Redo makes it again.
TEST(NoteDropTest, APieceMovedOrCopiedWithinAListSavesOneMarkerALine)
{
    using Kind = NoteTextList::Kind;
    const auto one = [](Kind kind) { return listOf(kind, QStringLiteral("Alpha\nBravo\nDelta")); };
    // A list, then one of the other kind.
    const auto two = [](Kind first, Kind second) {
        NoteText both = listOf(first, QStringLiteral("Alpha\nBravo\nDelta\n"));
        both.append(listOf(second, QStringLiteral("Echo\nGolf")));
        return both;
    };
    const NoteText bullets = one(Kind::disc), numbers = one(Kind::decimal);
    const NoteText bulletsThenNumbers = two(Kind::disc, Kind::decimal), numbersThenBullets = two(Kind::decimal, Kind::disc);
    constexpr Qt::DropAction move = Qt::MoveAction, copy = Qt::CopyAction;
    const struct Case {
        const char *name;
        const NoteText &note;
        int start, end, to;
        Qt::DropAction action;
        const char *saved;
    } cases[] = {
        {"a word moved to an item's Home", bullets, 2, 7, 16, move, "•\t\n•\tBravo\n•\tAlphaDelta"},
        {"a word moved to a numbered item's Home", numbers, 3, 8, 18, move, "1.\t\n2.\tBravo\n3.\tAlphaDelta"},
        {"a word copied to an item's Home", bullets, 2, 7, 16, copy, "•\tAlpha\n•\tBravo\n•\tAlphaDelta"},
        {"a span across two items moved inside a third", bullets, 3, 12, 20, move, "•\tAavo\n•\tDelpha\n•\tBrlta"},
        {"a span across two numbered items moved to an item's Home", numbers, 4, 14, 18, move, "1.\tAavo\n1.\tlpha\n2.\tBrDelta"},
        {"a whole item moved to the last item's end", bullets, 8, 16, 23, move, "•\tAlpha\n•\tDeltaBravo\n•\t"},
        {"a whole numbered item moved to the first item's end", numbers, 9, 18, 8, move, "1.\tAlphaBravo\n2.\t\n3.\tDelta"},
        {"a whole item moved to the first item's Home", bullets, 8, 16, 0, move, "•\tBravo\n•\tAlpha\n•\tDelta"},
        {"a whole numbered item copied to the first item's end", numbers, 9, 18, 8, copy, "1.\tAlphaBravo\n2.\t\n2.\tBravo\n3.\tDelta"},
        {"an item's text and newline moved to the first item's Home", bullets, 10, 16, 0, move, "•\tBravo\n•\tAlpha\n•\tDelta"},
        {"a numbered item's text and newline moved to the first item's Home", numbers, 12, 18, 0, move, "1.\tBravo\n1.\tAlpha\n2.\tDelta"},
        {"an item's text and newline moved to the last item's end", bullets, 10, 16, 23, move, "•\tAlpha\n•\tDeltaBravo\n•\t"},
        {"a numbered item's text and newline moved to the first item's end", numbers, 12, 18, 8, move, "1.\tAlphaBravo\n2.\t\n2.\tDelta"},
        {"a numbered item's text and newline copied to the first item's Home", numbers, 12, 18, 0, copy,
         "1.\tBravo\n1.\tAlpha\n2.\tBravo\n3.\tDelta"},
        {"a whole list moved to the next list's Home", bulletsThenNumbers, 0, 24, 32, move, "1.\tEcho\n•\tAlpha\n•\tBravo\n•\tDelta\n2.\tGolf"},
        {"a whole list moved inside the next list's first item", bulletsThenNumbers, 0, 24, 28, move,
         "1.\tEAlpha\n•\tBravo\n•\tDelta\n2.\tcho\n2.\tGolf"},
        {"a whole numbered list but its last newline moved to the next list's end", numbersThenBullets, 0, 26, 40, move,
         "3.\t\n•\tEcho\n•\tGolfAlpha\n2.\tBravo\n3.\tDelta"},
        {"a whole list copied to the next list's Home", bulletsThenNumbers, 0, 24, 32, copy,
         "•\tAlpha\n•\tBravo\n•\tDelta\n1.\tEcho\n•\tAlpha\n•\tBravo\n•\tDelta\n2.\tGolf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString body;
        ProjectNoteEditor editor([&body](const QString &changed, const std::optional<QByteArray> &) { body = changed; });
        editor.resize(600, 300);
        editor.show();
        editor.update(note(c.note.string(), NoteRichText::richTextData(c.note)), true, false);
        NoteTextView &view = *editor.textView();
        const NoteText shown = view.noteAttributedText();
        ASSERT_EQ(shown.string(), c.note.string());
        selectFromTop(view, c.start, c.end);
        const QMimeData *mime = selectionOffered(view);
        const QPoint point = dropPointOf(view, c.to);
        ASSERT_EQ(view.cursorForPosition(point).position(), c.to);
        const DropAnswer dropped = dropOnto(view, mime, point, c.action);
        EXPECT_TRUE(dropped.accepted);
        EXPECT_EQ(dropped.action, Qt::CopyAction) << "the source (the view) removes nothing";
        editor.flush();
        EXPECT_EQ(body, QString::fromUtf8(c.saved));
        EXPECT_EQ(linesWithoutOneMarker(body), QStringList());
        EXPECT_EQ(view.undoActionName(), c.action == move ? QStringLiteral("Move") : QStringLiteral("Paste"));
        view.undo();
        editor.flush();
        EXPECT_EQ(view.noteAttributedText().string(), c.note.string()) << "one undo step, character for character";
        EXPECT_EQ(canonical(view.noteAttributedText()), canonical(shown)) << describe(view.noteAttributedText());
        EXPECT_EQ(body, c.note.string());
        view.redo();
        editor.flush();
        EXPECT_EQ(body, QString::fromUtf8(c.saved)) << "redone";
    }
}
