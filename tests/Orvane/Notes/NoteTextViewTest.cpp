/*
 * Drives the note view as a user would and checks the note it gives back, its undo steps, its
 * selection and where its text is drawn. A typical test loads a note with setContent() or paste(),
 * places the caret with select(), sends keys, clicks or commands, and compares
 * noteAttributedText() with an expected note or with NoteRichText::read() of the same document.
 * The list tests also measure cursor rectangles and grabbed pixels, and some go through
 * ProjectNoteEditor to see the body it saves. Long notes are loaded and laid out over several
 * turns of the event loop, so their tests spin until isLayingOut() is false before they compare.
 * The clipboard is shared by the whole process, so each test that pastes from it fills it first.
 */
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

using namespace orvane;
using namespace note_testing;

namespace {

// Positions are those of the document. The anchor goes to start and the caret to end, so equal
// values give a bare caret. A QTextCursor is a copy of the view's, so nothing moves until
// setTextCursor() hands it back.
void select(NoteTextView &view, int start, int end)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

// Gives the lower position first whichever way the selection was made, so it cannot tell at which
// end the caret is.
std::pair<int, int> selection(const NoteTextView &view) { return {view.textCursor().selectionStart(), view.textCursor().selectionEnd()}; }

NoteAttributes withParagraph(NoteAttributes a, double first, double head, QList<double> tabs = {})
{
    a.paragraph.firstLineHeadIndent = first;
    a.paragraph.headIndent = head;
    a.paragraph.tabStops = std::move(tabs);
    return a;
}

// Each paragraph is judged by the attributes at its first character, in document order: first-line
// indent, head indent, tab stops. A paragraph with mixed values would show just those of its
// start.
QList<std::tuple<double, double, QList<double>>> indents(const NoteText &t)
{
    QList<std::tuple<double, double, QList<double>>> result;
    for (const NoteParagraphRange &range : noteParagraphs(t.string())) {
        const NoteParagraph p = t.attributesAt(range.start).paragraph;
        result.push_back({p.firstLineHeadIndent, p.headIndent, p.tabStops});
    }
    return result;
}

} // namespace

TEST(NoteTextViewTest, ANewViewIsConfiguredAsTheNoteEditor)
{
    NoteTextView view;
    EXPECT_EQ(view.objectName(), QStringLiteral("project-text-editor"));
    EXPECT_TRUE(view.document()->isEmpty());
    const QTextFrameFormat root = view.document()->rootFrame()->frameFormat();
    // The geometry checks further down add this margin of 16 to a paragraph's head indent to find
    // the x at which an item's text should start.
    EXPECT_EQ(root.leftMargin(), 16);
    EXPECT_EQ(root.rightMargin(), 16);
    EXPECT_EQ(root.topMargin(), 12);
    EXPECT_EQ(root.bottomMargin(), 12);
    EXPECT_EQ(view.currentCharFormat().fontPointSize(), 13);
    // With QTextEdit's automatic formatting on, a typed asterisk could start a list that the
    // view's own list handling did not make.
    EXPECT_EQ(view.autoFormatting(), QTextEdit::AutoNone);
}

// The view reads again only the paragraphs an edit touched: after every kind of edit, and after several
// before one reading, the note it gives is the one read from the whole document.
TEST(NoteTextViewTest, TheNoteReadAfterAnEditIsTheWholeDocumentsNote)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    NoteText loaded = listNote(120);
    loaded.append(QStringLiteral("bold words\n"), bold());
    loaded.append(QStringLiteral("plain end"), plain());
    view.setContent(loaded);
    view.setFocus();
    // Takes positions in the note's string and maps them through documentPosition(), as the cursor
    // needs positions in the document. With no length it sets a bare caret.
    const auto at = [&](int notePosition, int length = 0) {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(view.documentPosition(notePosition));
        if (length) cursor.setPosition(view.documentPosition(notePosition + length), QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    };
    // The first newline at or after character 300 of the note as it is now, so a caret placed
    // there stands at the end of a paragraph, and one character further at the start of the next.
    // It reads the note, which matters to the case that must not be read between its edits.
    const auto middle = [&] { return int(view.noteAttributedText().string().indexOf(QLatin1Char('\n'), 300)); };
    const auto paste = [&](QMimeData *mime) {
        // The clipboard takes ownership of the data, so callers make it with new and do not delete
        // it.
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    };
    // The edits run in this order on one view and build on each other: Return continues the item
    // just typed in, the empty item is made from that one, and undo and redo walk back over the
    // steps before them. Moving or dropping a case changes what the later ones do.
    const struct Edit {
        const char *name;
        std::function<void()> make;
        // False where the first reading after the edit has to be the one compared with the whole
        // document, with no extra reading before it.
        bool readBetween;
    } edits[] = {
        {"typing in an item", [&] { at(middle()); QTest::keyClicks(&view, QStringLiteral("typed")); }, true},
        {"Return continues the list", [&] { QTest::keyClick(&view, Qt::Key_Return); QTest::keyClicks(&view, QStringLiteral("next")); }, true},
        {"Return on an empty item ends it", [&] { QTest::keyClick(&view, Qt::Key_Return); QTest::keyClick(&view, Qt::Key_Return); }, true},
        {"Backspace joins paragraphs", [&] { at(middle() + 1); QTest::keyClick(&view, Qt::Key_Backspace); }, true},
        {"a selection over paragraphs deleted", [&] { at(200, 90); QTest::keyClick(&view, Qt::Key_Delete); }, true},
        {"bold over paragraphs", [&] { at(120, 60); view.toggleBold(); }, true},
        {"indent over paragraphs", [&] { at(40, 50); view.adjustIndent(1); }, true},
        {"an HTML list pasted", [&] {
             at(middle());
             auto *mime = new QMimeData;
             mime->setHtml(QStringLiteral("<ul><li>one<ol><li>two</li><li>three</li></ol></li></ul><p><b>after</b></p>"));
             paste(mime);
         }, true},
        {"several edits before one reading", [&] {
             // Touches the start, the end and position 500 before the note is read. The caret is
             // placed by fixed positions and moveCursor(), not by middle(), which would read the
             // note in between and leave fewer changed paragraphs to gather at once.
             at(0);
             QTest::keyClicks(&view, QStringLiteral("start "));
             view.moveCursor(QTextCursor::End);
             QTest::keyClicks(&view, QStringLiteral(" end"));
             at(500);
             QTest::keyClick(&view, Qt::Key_Return);
         }, false},
        {"undo", [&] { for (int i = 0; i < 4; ++i) view.undo(); }, true},
        {"redo", [&] { for (int i = 0; i < 2; ++i) view.redo(); }, true},
        {"everything selected and replaced", [&] { at(0, int(view.noteAttributedText().length())); QTest::keyClicks(&view, QStringLiteral("x")); view.undo(); }, true},
        {"a line long enough to be laid out in pieces", [&] {
             at(middle());
             auto *mime = new QMimeData;
             mime->setText(QString(5000, QLatin1Char('w')));
             paste(mime);
             QTest::keyClicks(&view, QStringLiteral("more"));
         }, true},
    };
    for (const Edit &edit : edits) {
        edit.make();
        if (edit.readBetween) {
            const NoteText once = view.noteAttributedText();
            // A reading must not change what the next one gives: with no edit between, both have
            // to be equal.
            EXPECT_EQ(once, view.noteAttributedText()) << edit.name << ": read again with no edit between";
        }
        // The reference is a full reading of the same document, so a paragraph the view failed to
        // read again after the edit shows up as a difference.
        EXPECT_EQ(view.noteAttributedText(), NoteRichText::read(*view.document())) << edit.name;
    }
}

// A note long enough to be shown in steps is read in the same steps: once they end, the note read is
// the document's; an edit while they go on drops what they read.
TEST(NoteTextViewTest, ALongNoteShownInStepsIsReadAsTheWholeDocument)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    const NoteText loaded = listNote(5000);
    for (const bool editMeanwhile : {false, true}) {
        view.setContent(loaded);
        // Stops the test if the note was laid out at once, since the steps under test would then
        // never run.
        ASSERT_TRUE(view.isLayingOut()) << editMeanwhile;
        if (editMeanwhile) {
            // Lets some queued work run first, so that the edit falls among the steps and not
            // before them. It goes through a cursor on the document, not through the view's key
            // handling.
            QCoreApplication::processEvents();
            QTextCursor cursor(view.document());
            cursor.setPosition(3);
            cursor.insertText(QStringLiteral("meanwhile"));
        }
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        EXPECT_EQ(view.noteAttributedText(), NoteRichText::read(*view.document())) << editMeanwhile;
        view.moveCursor(QTextCursor::End);
        // Typing once the steps are over checks that what they read is also a good base for
        // reading a single later edit.
        QTest::keyClicks(&view, QStringLiteral("typed"));
        EXPECT_EQ(view.noteAttributedText(), NoteRichText::read(*view.document())) << editMeanwhile;
    }
}

// A note of many paragraphs goes into the view a part per turn, read-only until the last part is in
// (its host's editable flag taking effect then); it ends as the note loaded whole would be.
TEST(NoteTextViewTest, ANoteOfManyParagraphsIsShownInPartsAsItWouldBeWhole)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    const NoteText loaded = listNote(20000);
    view.setContent(loaded);
    // Everything up to the spin below has to happen while parts are still to come, so a note that
    // went in whole would make the test meaningless.
    ASSERT_TRUE(view.isLoading());
    EXPECT_TRUE(view.isReadOnly());
    view.setEditable(true);
    EXPECT_TRUE(view.isReadOnly()) << "until the last part is in";
    view.setFocus();
    // Typed while the view is read-only. If a character got in, the string compared with the
    // loaded one at the end would differ.
    QTest::keyClicks(&view, QStringLiteral("refused"));
    int loadedSignals = 0;
    // Connected before the event loop turns again, so the count covers the whole rest of the load
    // and a signal sent once per part would be seen.
    QObject::connect(&view, &NoteTextView::loaded, [&] { ++loadedSignals; });
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
    EXPECT_EQ(loadedSignals, 1);
    EXPECT_FALSE(view.isReadOnly());
    EXPECT_FALSE(view.document()->isUndoAvailable()) << "showing is no edit";
    // A plain QTextDocument loaded in one go gives the note to expect. Comparing with its reading,
    // not with the NoteText passed in, lets both sides go through the same loading and reading.
    QTextDocument whole;
    NoteRichText::load(whole, loaded, false);
    EXPECT_EQ(view.noteAttributedText(), NoteRichText::read(whole));
    EXPECT_EQ(view.noteAttributedText().string(), loaded.string());

    // Another note shown meanwhile replaces the parts still to come.
    view.setContent(loaded);
    ASSERT_TRUE(view.isLoading());
    // The short note goes in at once, so the view is neither loading nor read-only as soon as
    // setContent() returns.
    view.setContent(NoteText(QStringLiteral("short")));
    EXPECT_FALSE(view.isLoading());
    EXPECT_FALSE(view.isReadOnly());
    // Parts of the long note still queued would be added during these turns, and the string
    // compared next would then hold more than "short".
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
    EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("short"));
}

// A view of a long note, gone, leaves its document to be emptied on later turns (freed at once it would
// hold the window); nothing of the view is used meanwhile, and the document goes once empty.
TEST(NoteTextViewTest, ALongNotesDocumentIsFreedInPartsAfterItsViewIsGone)
{
    // On the heap because the view has to be deleted in the middle of the test, while its document
    // lives on.
    auto *view = new NoteTextView;
    view->resize(600, 400);
    view->show();
    view->setContent(listNote(40000));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->isLayingOut(); }));
    // Selected and drawn once, as a view being left is.
    view->selectAll();
    view->viewport()->repaint();
    // A QPointer turns null when its object is destroyed, so it tells whether the document still
    // exists without touching it after it is gone.
    const QPointer<QTextDocument> text = view->document();
    delete view;
    ASSERT_TRUE(text) << "emptied on later turns";
    // Of the 40000 items' paragraphs more than 8192 must still be there just after the delete, so
    // the deletion itself did not do the bulk of the emptying.
    EXPECT_GT(text->blockCount(), 8192);
    EXPECT_TRUE(testing_support::spinUntil([&] { return text.isNull(); }));
}

// Qt looks for right-to-left text in no paragraph of a note that holds none; a note that holds some, or
// gets some, is laid out in each paragraph's own direction.
TEST(NoteTextViewTest, RightToLeftTextIsLaidOutInItsDirectionAndOnlyLookedForWhereThereIsSome)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    // Asks the document anew at each call, as its default text option is given as a copy and
    // changes during the test.
    const auto direction = [&] { return view.document()->defaultTextOption().textDirection(); };
    view.setContent(NoteText(QStringLiteral("left to right\nonly")));
    EXPECT_EQ(direction(), Qt::LeftToRight);
    view.setContent(NoteText(QStringLiteral("left\n\u05E9\u05DC\u05D5\u05DD")));
    EXPECT_EQ(direction(), Qt::LayoutDirectionAuto);
    EXPECT_EQ(view.document()->lastBlock().textDirection(), Qt::RightToLeft);
    // The same view goes back to left to right, so the automatic direction does not stick once the
    // right-to-left note is replaced.
    view.setContent(NoteText(QStringLiteral("left")));
    EXPECT_EQ(direction(), Qt::LeftToRight);
    view.setFocus();
    view.moveCursor(QTextCursor::End);
    QTest::keyClick(&view, Qt::Key_Return);
    for (const QChar typed : QStringLiteral("\u0645\u0631\u062D\u0628\u0627")) {
        // Each letter travels as the event's text, with no key code of its own, which is how
        // characters outside the plain key set can reach the view.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(typed));
        QApplication::sendEvent(&view, &press);
    }
    // The change of direction may come on a later turn than the key press, so the test waits for
    // it before asking the block.
    ASSERT_TRUE(testing_support::spinUntil([&] { return direction() == Qt::LayoutDirectionAuto; }));
    EXPECT_EQ(view.document()->lastBlock().textDirection(), Qt::RightToLeft);
    EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("left\n\u0645\u0631\u062D\u0628\u0627"));
}

TEST(NoteTextViewTest, BoldItalicAndTypingAttributes)
{
    NoteTextView view;
    view.setContent(text({{QStringLiteral("one "), plain()}, {QStringLiteral("two"), bold()}, {QStringLiteral(" three"), plain()}}));
    const NoteText before = view.noteAttributedText();
    // Covers "e two t", characters 2 to 8: a mix of plain and bold, so the first toggle makes all
    // of it bold. On the second toggle the range is wholly bold and loses it, "two" included,
    // which leaves a plain note.
    select(view, 2, 9);
    view.toggleBold();
    EXPECT_EQ(view.noteAttributedText(), text({{QStringLiteral("on"), plain()}, {QStringLiteral("e two t"), bold()}, {QStringLiteral("hree"), plain()}}));
    EXPECT_EQ(selection(view), std::pair(2, 9)) << "the selection is kept";
    // The undo and redo names stay those of the command, so a change over three runs has to be one
    // named step.
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Bold"));
    view.document()->undo();
    EXPECT_EQ(view.noteAttributedText(), before) << "one step restores the text";
    EXPECT_EQ(view.redoActionName(), QStringLiteral("Bold"));
    view.document()->redo();
    select(view, 2, 9);
    view.toggleBold();
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("one two three"))) << "wholly bold: bold goes";

    // Italic on bold keeps bold.
    view.setContent(text({{QStringLiteral("bold"), bold()}}));
    select(view, 0, 4);
    view.toggleItalic();
    NoteAttributes both = bold();
    both.italic = true;
    EXPECT_EQ(view.noteAttributedText(), text({{QStringLiteral("bold"), both}}));
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Italic"));

    // An empty selection changes the typing attributes only.
    view.setContent(NoteText(QStringLiteral("ab")));
    select(view, 2, 2);
    // Compared before and after the toggle: with a bare caret there is no text to change, so the
    // bold waits in the typing format until "c" is typed.
    const int steps = view.document()->availableUndoSteps();
    view.toggleBold();
    EXPECT_EQ(view.document()->availableUndoSteps(), steps);
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("ab")));
    QTest::keyClicks(&view, QStringLiteral("c"));
    EXPECT_EQ(view.noteAttributedText(), text({{QStringLiteral("ab"), plain()}, {QStringLiteral("c"), bold()}}))
        << "typing keeps the bold typing state through normalization";
}

TEST(NoteTextViewTest, UnderlineTable)
{
    NoteTextView view;
    const struct {
        const char *name;
        NoteText before;
        NoteText after;
    } cases[] = {
        {"one run not underlined", text({{QStringLiteral("ab"), underlined()}, {QStringLiteral("cd"), plain()}}), text({{QStringLiteral("abcd"), underlined()}})},
        {"all underlined", text({{QStringLiteral("abcd"), underlined()}}), NoteText(QStringLiteral("abcd"))},
        {"none underlined", NoteText(QStringLiteral("abcd")), text({{QStringLiteral("abcd"), underlined()}})},
    };
    // One view serves all cases; setContent() replaces the text, so nothing of one case reaches
    // the next. A single plain run in the selection is enough for underline to be set on all of
    // it.
    for (const auto &c : cases) {
        view.setContent(c.before);
        select(view, 0, 4);
        view.toggleUnderline();
        EXPECT_EQ(view.noteAttributedText(), c.after) << c.name;
        EXPECT_EQ(view.undoActionName(), QStringLiteral("Underline")) << c.name;
    }
    view.setContent(NoteText(QStringLiteral("x")));
    select(view, 1, 1);
    view.toggleUnderline();
    EXPECT_TRUE(view.currentCharFormat().fontUnderline());
    view.toggleUnderline();
    EXPECT_FALSE(view.currentCharFormat().fontUnderline());
    // The earlier cases left steps behind, so zero also shows that setContent() starts with an
    // empty undo history, besides the two toggles adding nothing.
    EXPECT_EQ(view.document()->availableUndoSteps(), 0);
}

TEST(NoteTextViewTest, IndentTable)
{
    NoteTextView view;
    using Indents = QList<std::tuple<double, double, QList<double>>>;
    view.setContent(text({{QStringLiteral("a\nb\nc"), withParagraph(plain(), 0, 0, {36})}}));
    select(view, 0, 5);
    view.adjustIndent(1);
    // One step adds 24 to the first-line indent, the head indent and each tab stop alike, so 0, 0
    // and 36 become 24, 24 and 60. The parentheses around Indents keep the macro from splitting
    // the braces at their commas.
    EXPECT_EQ(indents(view.noteAttributedText()), (Indents{{24, 24, {60}}, {24, 24, {60}}, {24, 24, {60}}}));
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Increase Indent"));
    EXPECT_EQ(selection(view), std::pair(0, 5));
    view.adjustIndent(-1);
    EXPECT_EQ(indents(view.noteAttributedText()), (Indents{{0, 0, {36}}, {0, 0, {36}}, {0, 0, {36}}}));
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Decrease Indent"));
    const int steps = view.document()->availableUndoSteps();
    // The indents are already 0, so nothing moves; the tab stop of 36 is no reason for a step
    // either.
    view.adjustIndent(-1);
    EXPECT_EQ(view.document()->availableUndoSteps(), steps) << "a second decrease adds no step";

    // The first line has 10 to give, not 24, so the paragraph moves by 10: the head indent goes
    // from 30 to 20 and the tab stops from 5 and 40 to 0 and 30, the first of them stopping at
    // zero.
    view.setContent(text({{QStringLiteral("x"), withParagraph(plain(), 10, 30, {5, 40})}}));
    select(view, 0, 0);
    view.adjustIndent(-1);
    EXPECT_EQ(indents(view.noteAttributedText()), (Indents{{0, 20, {0, 30}}}));

    // A selection ending just after a newline indents only the paragraphs with selected characters.
    view.setContent(NoteText(QStringLiteral("a\nb")));
    // Holds "a" and the newline, with the caret at the start of "b". That second paragraph has no
    // selected character and keeps its indent.
    select(view, 0, 2);
    view.adjustIndent(1);
    EXPECT_EQ(indents(view.noteAttributedText()), (Indents{{24, 24, {}}, {0, 0, {}}}));
}

// A prompt is indented by characters in its text, so the selection has to move with them. In the
// first case one tab goes in before position 1 and three before 10, giving 2 and 13. In the third
// the lines lose one tab, two spaces and four of six spaces, seven characters in all, so the end
// goes from 14 to 7.
TEST(NoteTextViewTest, PromptIndentTable)
{
    NoteTextView view;
    view.setPrompt(true);
    const struct {
        const char *name;
        QString before;
        std::pair<int, int> selected;
        int direction;
        QString after;
        std::pair<int, int> selectedAfter;
    } cases[] = {
        {"tab before each line", QStringLiteral("one\ntwo\nthree"), {1, 10}, 1, QStringLiteral("\tone\n\ttwo\n\tthree"), {2, 13}},
        {"caret at a line start", QStringLiteral("one"), {0, 0}, 1, QStringLiteral("\tone"), {1, 1}},
        {"tab, two spaces and four of six", QStringLiteral("\ta\n  b\n      c"), {0, 14}, -1, QStringLiteral("a\nb\n  c"), {0, 7}},
    };
    for (const auto &c : cases) {
        view.setContent(NoteText(c.before));
        select(view, c.selected.first, c.selected.second);
        view.adjustIndent(c.direction);
        EXPECT_EQ(view.noteAttributedText().string(), c.after) << c.name;
        EXPECT_EQ(selection(view), c.selectedAfter) << c.name;
    }
    view.setContent(NoteText(QStringLiteral("plain")));
    select(view, 0, 5);
    view.adjustIndent(-1);
    EXPECT_EQ(view.document()->availableUndoSteps(), 0) << "nothing to remove: no step";
}

TEST(NoteTextViewTest, ReturnContinuesAndEndsLists)
{
    NoteTextView view;
    NoteAttributes item;
    item.paragraph.headIndent = 24;
    item.paragraph.tabStops = {24};
    // The list starts at 1 while the item's marker reads "3.". The next item is expected as "4.",
    // so the number follows the marker's text and not the list's start.
    item.paragraph.lists = {NoteTextList{NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()}};
    NoteAttributes linkedItem = item;
    linkedItem.link = QStringLiteral("https://example.com");
    view.setContent(text({{QStringLiteral("3.\tword "), item}, {QStringLiteral("link"), linkedItem}}));
    // The end of the item: the marker with its tab and "word " take eight characters and "link"
    // four. After Return the newline is at 12 and "4.\t" fills 13 to 15, so the caret ends at 16.
    select(view, 12, 12);
    QTest::keyClick(&view, Qt::Key_Return);
    const NoteText continued = view.noteAttributedText();
    EXPECT_EQ(continued.string(), QStringLiteral("3.\tword link\n4.\t"));
    // The caret stood at the end of a link, so without care the link would run on into the new
    // marker and the text typed after it.
    EXPECT_EQ(continued.attributesAt(13), item) << "the new item is in the list, without the link";
    EXPECT_EQ(view.textCursor().position(), 16);
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Continue List"));

    // The new item holds nothing but its marker, so this Return takes the marker away and leaves
    // an empty paragraph, with the caret at its start, 13.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("3.\tword link\n"));
    EXPECT_EQ(view.textCursor().position(), 13);
    EXPECT_EQ(view.undoActionName(), QStringLiteral("End List"));
    QTest::keyClicks(&view, QStringLiteral("after"));
    EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("3.\tword link\nafter"));
    EXPECT_TRUE(view.noteAttributedText().attributesAt(13).paragraph.lists.isEmpty()) << "typed text is out of the list";

    // In the middle of an item: a plain newline.
    view.setContent(text({{QStringLiteral("3.\tword"), item}}));
    // Between "w" and "ord". The new line gets no marker here; a new item comes from Return at the
    // end of one.
    select(view, 4, 4);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("3.\tw\nord"));
}

TEST(NoteTextViewTest, PromptFormsPasteAndCopy)
{
    NoteTextView view;
    NoteAttributes boldUnder = bold();
    boldUnder.underline = true;
    const NoteText word = text({{QStringLiteral("word"), boldUnder}});
    view.setContent(word);
    view.setPrompt(true);
    // The format of the first fragment on show, as opposed to the attributes the note keeps. In
    // prompt form bold and underline vanish from the first and stay in the second.
    const QTextCharFormat shown = view.document()->begin().begin().fragment().charFormat();
    EXPECT_FALSE(shown.fontUnderline());
    EXPECT_EQ(shown.fontWeight(), QFont::Normal);
    EXPECT_EQ(view.noteAttributedText(), word) << "the note keeps its own attributes";
    view.setPrompt(false);
    EXPECT_TRUE(view.document()->begin().begin().fragment().charFormat().fontUnderline());
    EXPECT_EQ(view.document()->availableUndoSteps(), 0) << "changing the display form is no step";

    // Paste: bold into a rich note, plain into a prompt; one "Paste" step.
    QMimeData mime;
    // The same content in two forms, bold in the RTF and plain in the text, so the result tells
    // which of them the view took.
    mime.setData(QStringLiteral("text/rtf"), *NoteRtf::write(text({{QStringLiteral("B"), bold()}})));
    mime.setText(QStringLiteral("B"));
    view.setContent(NoteText(QStringLiteral("x")));
    select(view, 1, 1);
    EXPECT_TRUE(view.paste(mime, false));
    EXPECT_EQ(view.noteAttributedText(), text({{QStringLiteral("x"), plain()}, {QStringLiteral("B"), bold()}}));
    EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste"));
    view.document()->undo();
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("x")));
    select(view, 1, 1);
    // With true as the second argument the letter arrives plain, although the RTF offers it bold.
    // A prompt gives the same result below even with false.
    EXPECT_TRUE(view.paste(mime, true));
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("xB")));
    view.setPrompt(true);
    view.setContent(NoteText(QStringLiteral("x")));
    select(view, 1, 1);
    EXPECT_TRUE(view.paste(mime, false));
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("xB")));

    // Copy: a prompt gives only plain text; a rich note RTF too.
    select(view, 0, 2);
    view.copy();
    // The exact list of formats, so a prompt's copy may not carry RTF or HTML beside the plain
    // text.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->formats(), QStringList{QStringLiteral("text/plain")});
    view.setPrompt(false);
    view.setContent(text({{QStringLiteral("B"), bold()}}));
    select(view, 0, 1);
    view.copy();
    // The data belongs to the clipboard and is good until something else is put there, so it is
    // read before any other copy.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(NoteRtf::read(copied->data(QStringLiteral("text/rtf"))), text({{QStringLiteral("B"), bold()}}));
    EXPECT_EQ(copied->text(), QStringLiteral("B"));

    // Read-only: nothing pastes and the commands do nothing.
    view.setReadOnly(true);
    // The return value tells the caller that nothing was pasted, even though the data holds forms
    // the view took above.
    EXPECT_FALSE(view.paste(mime, false));
    EXPECT_FALSE(view.validateNoteCommand(NoteTextView::Command::increaseIndent));
}

namespace {

// Records the addresses the desktop would open.
class OpenedLinks : public QObject {
    Q_OBJECT
public:
    // In the order they were opened, so a link opened twice by one click would show as two
    // entries.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name given to setUrlHandler(), so it has to stay a slot
    // called "open" that takes a QUrl. A changed name would not be caught by the compiler.
    void open(const QUrl &url) { opened.push_back(url); }
};

} // namespace

// Events are sent straight to the view, not as user input, so no window left open elsewhere blocks them.
TEST(NoteTextViewTest, PlainPasteKeyAndLinksOpenOnlyOnControlClick)
{
    NoteTextView view;
    view.resize(400, 200);
    view.show();
    const auto key = [&view](Qt::Key k, Qt::KeyboardModifiers modifiers) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers);
        QCoreApplication::sendEvent(&view, &press);
    };
    // The events go to the viewport because that is where a scroll area such as QTextEdit gets its
    // mouse input, with positions in the viewport's coordinates. The release names the left button
    // but lists none as still held, as a real one would.
    const auto click = [&view](QPoint at, Qt::KeyboardModifiers modifiers) {
        const QPointF global = view.viewport()->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, modifiers);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(view.viewport(), &press);
        QCoreApplication::sendEvent(view.viewport(), &release);
    };
    auto *mime = new QMimeData;
    mime->setData(QStringLiteral("text/rtf"), *NoteRtf::write(text({{QStringLiteral("B"), bold()}})));
    mime->setText(QStringLiteral("B"));
    QGuiApplication::clipboard()->setMimeData(mime);
    view.setContent(NoteText(QStringLiteral("x")));
    select(view, 1, 1);
    // Ctrl+Shift+V is the plain paste, so "B" comes in without the bold its RTF gives it.
    key(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.noteAttributedText(), NoteText(QStringLiteral("xB")));
    // Goes straight to the base class's paste and still brings in the bold letter, so the view's
    // rich reading is reached by that way too. The caret is after the first "B", hence "xB" and
    // then a bold "B".
    view.QTextEdit::paste();
    EXPECT_EQ(view.noteAttributedText(), text({{QStringLiteral("xB"), plain()}, {QStringLiteral("B"), bold()}}));

    OpenedLinks links;
    // Catches https addresses in the test's own object; without it the Ctrl+click would hand the
    // address to the desktop.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &links, "open");
    view.setContent(text({{QStringLiteral("a link here"), linked(QStringLiteral("https://example.com/"))}}));
    // The caret's rectangle at position 0 is at the very edge of the link, so the point is moved 8
    // pixels to the right to fall on its letters.
    const QPoint inLink = view.cursorRect(QTextCursor(view.document())).center() + QPoint(8, 0);
    click(inLink, Qt::NoModifier);
    EXPECT_TRUE(links.opened.isEmpty()) << "a plain click only places the caret";
    click(inLink, Qt::ControlModifier);
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/"))});
    // The handler is set for the whole process while links lives only as long as this test, so it
    // must not stay behind.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

#include "NoteTextViewTest.moc"

namespace {

// Whether a pixel differs from the view's background enough to be ink of a glyph.
bool ink(const QImage &image, int x, int y, QColor background)
{
    const QColor c = image.pixelColor(x, y);
    // The differences of the three channels are added up. On white, a grey of 215 gives 3 x 40 =
    // 120 and does not count, while 214 gives 123 and does, so the faint edges of smoothed glyphs
    // are left out.
    return std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) + std::abs(c.blue() - background.blue()) > 120;
}

// For each list item in view: the columns left of its text that hold ink, checked against the span of its
// own marker's characters (the marker's text and the tab after it). Returns the items looked at.
int expectOneWholeMarkerPerItem(NoteTextView &view, const char *name)
{
    // Lets pending layout and painting finish, so the grabbed picture and the cursor rectangles
    // below describe the same state.
    QApplication::processEvents();
    const QImage image = view.viewport()->grab().toImage();
    const QColor background = view.palette().color(QPalette::Base);
    int items = 0;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        if (!block.textList()) continue;
        ++items;
        const QString line = block.text();
        // The first tab of the line ends the marker. At 0 there is no marker before it and at -1
        // no tab at all; either way the failure is noted and the item passed over, as there is no
        // span to measure.
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        EXPECT_GT(tab, 0) << name << ": item " << line.toStdString() << " carries its marker and a tab";
        if (tab <= 0) continue;
        // One cursor measures three places: the block's start, the tab, and the character after
        // it. The first two bound the marker, the third is where the item's text begins.
        QTextCursor at(view.document());
        at.setPosition(block.position());
        const QRect markerStart = view.cursorRect(at);
        at.setPosition(block.position() + int(tab));
        const QRect markerEnd = view.cursorRect(at);
        at.setPosition(block.position() + int(tab) + 1);
        const QRect textStart = view.cursorRect(at);
        // Whole: the marker starts inside the view, right of its edge; the item's text starts at its head
        // indent (inside the view's inset of 16), at every level.
        EXPECT_GT(markerStart.left(), 0) << name << ": " << line.toStdString();
        const NoteParagraph paragraph = view.noteAttributedText().attributesAt(block.position()).paragraph;
        // Cursor rectangles hold whole pixels while indents are fractional, hence the tolerance: a
        // head indent of 24 expects 40 and accepts 39 to 41.
        EXPECT_NEAR(textStart.left(), 16 + paragraph.headIndent, 1.5) << name << ": " << line.toStdString();
        int markerInk = 0, strayInk = 0;
        for (int x = 0; x < textStart.left() && x < image.width(); ++x) {
            bool column = false;
            // Looks just at the height of the item's first line, where its marker stands. One
            // pixel of ink is enough to count the column.
            for (int y = std::max(0, markerStart.top()); y <= markerStart.bottom() && y < image.height(); ++y) column = column || ink(image, x, y, background);
            if (!column) continue;
            // One pixel of room on each side, as a glyph may reach a little past its character's
            // cursor positions. Ink in any other column left of the text belongs to something
            // drawn besides the marker.
            if (x >= markerStart.left() - 1 && x <= markerEnd.left() + 1) ++markerInk;
            else ++strayInk;
        }
        EXPECT_GT(markerInk, 0) << name << ": the marker of " << line.toStdString() << " is drawn";
        EXPECT_EQ(strayInk, 0) << name << ": " << line.toStdString() << " shows a second marker";
    }
    // Callers compare this with the number they expect, since a document without any list would
    // otherwise pass every check in the loop.
    return items;
}

} // namespace

// Each list item shows exactly its own marker (its text), whole, at every level: neither Qt nor the view
// draws another beside it. So it shows again when the note is opened from what was saved.
TEST(NoteTextViewTest, PastedListsShowOneWholeMarkerPerItemAlsoWhenReopened)
{
    const struct Case {
        const char *name;
        const char *html;
        int items;
    } cases[] = {
        {"bullets", "<ul><li>alpha item</li><li>beta item</li></ul>", 2},
        {"numbers", "<ol><li>one</li><li>two</li><li>three</li></ol>", 3},
        {"nested", "<ul><li>outer<ul><li>inner<ol><li>deepest</li></ol></li></ul></li><li>after</li></ul>", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteTextView view;
        view.resize(600, 300);
        view.show();
        QMimeData mime;
        mime.setHtml(QString::fromUtf8(c.html));
        // The data is passed straight to the view and not through the clipboard, so it can live on
        // the stack.
        ASSERT_TRUE(view.paste(mime, false));
        EXPECT_EQ(expectOneWholeMarkerPerItem(view, c.name), c.items);

        // Saved as the note keeps it, and shown again.
        ProjectNote note = ProjectNote::make(QStringLiteral("Lists"), view.noteAttributedText().string());
        note.richText = NoteRichText::richTextData(view.noteAttributedText());
        ASSERT_TRUE(note.richText);
        NoteTextView reopened;
        reopened.resize(600, 300);
        reopened.show();
        reopened.setContent(NoteRichText::attributedString(note));
        EXPECT_EQ(reopened.noteAttributedText().string(), note.body);
        EXPECT_EQ(expectOneWholeMarkerPerItem(reopened, c.name), c.items);
    }
}

namespace {

// What a note editor showing `list` saves once `copy` has selected and copied (or filled the clipboard),
// `place` has put the caret where the paste goes and Ctrl+V has pasted; `after` then runs on its view.
QString savedAfterPaste(const NoteText &list, const std::function<void(NoteTextView &)> &copy, const std::function<void(NoteTextView &)> &place,
                        const std::function<void(NoteTextView &)> &after = {})
{
    // Declared before the editor, whose callback writes to it by reference, so it is still there
    // while the editor is being destroyed.
    QString body;
    ProjectNoteEditor editor([&body](const QString &changed, const std::optional<QByteArray> &) { body = changed; });
    editor.resize(600, 300);
    editor.show();
    editor.update(note(list.string(), NoteRichText::richTextData(list)), true, false);
    // Makes the editor the active window, so that focus, and with it the copy and paste keys, goes
    // to its text view.
    QApplication::setActiveWindow(&editor);
    NoteTextView &view = *editor.textView();
    view.setFocus();
    copy(view);
    place(view);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    // Has the editor report its change now, so that body holds the pasted text on the next line.
    editor.flush();
    // Copied before after() runs: an undo there may make the editor report again and overwrite
    // body.
    const QString saved = body;
    if (after) after(view);
    return saved;
}

} // namespace

// A piece copied from inside one list item and pasted into another goes on with that item: it takes no
// marker of its own, so the saved body holds one marker per item. Whole items pasted between items keep
// one marker each.
TEST(NoteTextViewTest, APieceOfAListItemPastedIntoAnotherTakesNoMarkerOfItsOwn)
{
    NoteAttributes item;
    item.paragraph.lists = {{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()}};
    item.paragraph.headIndent = 24;
    item.paragraph.tabStops = {24};
    // The positions used below count the markers: "Alpha" is 2 to 7 and its newline 7, the second
    // item starts at 8 with "Bravo" from 10, and the third starts at 16 with "Delta" from 18.
    const NoteText list(QStringLiteral("•\tAlpha\n•\tBravo\n•\tDelta"), item);
    const struct Case {
        const char *name;
        std::function<void(NoteTextView &)> copy;  // selects and copies
        std::function<void(NoteTextView &)> place; // puts the caret where the paste goes
        const char *saved;
    } cases[] = {
        {"a word double-clicked, pasted after another item's text",
         [](NoteTextView &view) {
             QTextCursor at(view.document());
             at.setPosition(4); // inside "Alpha"
             // A real double click, so the view itself decides what the word is. The check after
             // it makes sure the marker and the tab stayed outside the selection.
             QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, view.cursorRect(at).center());
             ASSERT_EQ(view.textCursor().selectedText(), QStringLiteral("Alpha"));
             QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
         },
         [](NoteTextView &view) {
             QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
             // Puts a space after "Delta", so the pasted word stands apart and the line ends in
             // "Delta Alpha".
             QTest::keyClick(&view, Qt::Key_Space);
         },
         "•\tAlpha\n•\tBravo\n•\tDelta Alpha"},
        {"a word pasted inside another item's text",
         [](NoteTextView &view) {
             select(view, 2, 7);
             QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
         },
         [](NoteTextView &view) { select(view, 10, 10); },
         "•\tAlpha\n•\tAlphaBravo\n•\tDelta"},
        {"a whole item pasted before another",
         [](NoteTextView &view) {
             // From the second item's marker up to and including its newline. As a whole item it
             // keeps its marker and pushes "Alpha" down to a line of its own.
             select(view, 8, 16);
             QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
         },
         [](NoteTextView &view) { select(view, 0, 0); },
         "•\tBravo\n•\tAlpha\n•\tBravo\n•\tDelta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedAfterPaste(list, c.copy, c.place), QString::fromUtf8(c.saved));
    }
}

// A word, a span, a whole item or a whole list pasted at an item's Home (before its marker), at its end
// or inside it saves one marker a line, for bulleted and numbered lists alike, copied from the note or
// read from HTML that writes each item's marker into its text.
TEST(NoteTextViewTest, APieceOrAListPastedAnywhereInAListSavesOneMarkerALine)
{
    // Gives the three items markers that suit the kind, so positions differ: "Alpha" starts at 2
    // after a bullet and at 3 after "1.", and the second item starts at 8 or at 9.
    const auto listOf = [](NoteTextList::Kind kind) {
        NoteAttributes item;
        item.paragraph.lists = {{kind, 1, NoteTextList::newIdentity()}};
        item.paragraph.headIndent = 24;
        item.paragraph.tabStops = {24};
        return NoteRichText::withListMarkers(NoteText(QStringLiteral("Alpha\nBravo\nDelta"), item));
    };
    const auto copied = [](int start, int end) {
        // Captures by value because the lambda is called long after copied() has returned and its
        // parameters are gone. The other helpers here do the same.
        return [start, end](NoteTextView &view) {
            select(view, start, end);
            QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        };
    };
    const auto copiedAll = [](NoteTextView &view) {
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    };
    const auto html = [](const char *markup) {
        // Leaves the view alone: the data comes from outside the note, so it goes directly onto
        // the clipboard for the Ctrl+V that follows.
        return [markup](NoteTextView &) {
            auto *mime = new QMimeData;
            mime->setHtml(QString::fromUtf8(markup));
            QGuiApplication::clipboard()->setMimeData(mime);
        };
    };
    // The caret at the Home or the End of a line, or at a note position.
    const auto home = [](int line) {
        // Goes down by keys from the start of the document and then presses Home, which puts the
        // caret before the marker. A word pasted there is still expected after the marker, as in
        // "3.\tAlphaDelta".
        return [line](NoteTextView &view) {
            select(view, 0, 0);
            for (int i = 0; i < line; ++i) QTest::keyClick(&view, Qt::Key_Down);
            QTest::keyClick(&view, Qt::Key_Home);
        };
    };
    const auto lineEnd = [](int line) {
        return [line](NoteTextView &view) {
            select(view, 0, 0);
            for (int i = 0; i < line; ++i) QTest::keyClick(&view, Qt::Key_Down);
            QTest::keyClick(&view, Qt::Key_End);
        };
    };
    // Used for the span case: 3 to 12 holds "lpha", a newline, a marker and "Br", and 20 falls
    // between "De" and "lta". The two ends join up with the halves, giving "Delpha" and "Brlta".
    const auto at = [](int position) { return [position](NoteTextView &view) { select(view, position, position); }; };
    const struct Case {
        const char *name;
        NoteTextList::Kind kind;
        std::function<void(NoteTextView &)> copy;
        std::function<void(NoteTextView &)> place;
        const char *saved;
    } cases[] = {
        {"a word at an item's Home", NoteTextList::Kind::disc, copied(2, 7), home(2), "•\tAlpha\n•\tBravo\n•\tAlphaDelta"},
        {"a word at a numbered item's Home", NoteTextList::Kind::decimal, copied(3, 8), home(2), "1.\tAlpha\n2.\tBravo\n3.\tAlphaDelta"},
        {"a word at an item's end", NoteTextList::Kind::disc, copied(2, 7), lineEnd(2), "•\tAlpha\n•\tBravo\n•\tDeltaAlpha"},
        {"the whole list at the first item's Home", NoteTextList::Kind::disc, copiedAll, home(0),
         "•\tAlpha\n•\tBravo\n•\tDeltaAlpha\n•\tBravo\n•\tDelta"},
        {"the whole numbered list at the first item's Home", NoteTextList::Kind::decimal, copiedAll, home(0),
         "1.\tAlpha\n2.\tBravo\n3.\tDeltaAlpha\n2.\tBravo\n3.\tDelta"},
        {"the whole list at the last item's end", NoteTextList::Kind::disc, copiedAll, lineEnd(2),
         "•\tAlpha\n•\tBravo\n•\tDeltaAlpha\n•\tBravo\n•\tDelta"},
        {"the whole numbered list at the last item's end", NoteTextList::Kind::decimal, copiedAll, lineEnd(2),
         "1.\tAlpha\n2.\tBravo\n3.\tDeltaAlpha\n2.\tBravo\n3.\tDelta"},
        {"a span across two items, inside a third", NoteTextList::Kind::disc, copied(3, 12), at(20), "•\tAlpha\n•\tBravo\n•\tDelpha\n•\tBrlta"},
        {"a whole item at an item's end", NoteTextList::Kind::disc, copied(8, 16), lineEnd(2), "•\tAlpha\n•\tBravo\n•\tDeltaBravo\n•\t"},
        {"a whole numbered item at an item's end", NoteTextList::Kind::decimal, copied(9, 18), lineEnd(1),
         "1.\tAlpha\n2.\tBravoBravo\n3.\t\n3.\tDelta"},
        {"an HTML list at an item's Home", NoteTextList::Kind::disc, html("<ul><li>Echo</li><li>Golf</li></ul>"), home(1),
         "•\tAlpha\n•\tEcho\n•\tGolfBravo\n•\tDelta"},
        {"an HTML list at an item's end", NoteTextList::Kind::decimal, html("<ol><li>Echo</li><li>Golf</li></ol>"), lineEnd(0),
         "1.\tAlphaEcho\n2.\tGolf\n2.\tBravo\n3.\tDelta"},
        {"an HTML word at an item's Home", NoteTextList::Kind::disc, html("<b>Echo</b>"), home(1), "•\tAlpha\n•\tEchoBravo\n•\tDelta"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const NoteText list = listOf(c.kind);
        // Runs after the body was taken. A single undo has to bring back the whole list, so
        // joining the lines and dropping spare markers must belong to the same step as the paste.
        const QString body = savedAfterPaste(list, c.copy, c.place, [&list](NoteTextView &view) {
            view.undo();
            EXPECT_EQ(view.noteAttributedText().string(), list.string()) << "one undo step";
        });
        // Numbers are compared as pasted, not counted anew: the numbered list pasted at its own
        // end reads 1, 2, 3, 2, 3.
        EXPECT_EQ(body, QString::fromUtf8(c.saved));
        // Says on its own which lines have no marker or two of them. An item left empty, such as
        // "3.\t", still has its one marker and passes.
        EXPECT_EQ(linesWithoutOneMarker(body), QStringList());
    }
}

namespace {

// The x at which each list item's text starts (after its marker's tab), by list, in document order.
QList<QList<int>> itemTextStarts(NoteTextView &view)
{
    QApplication::processEvents();
    // QHash keeps no order, so the identities are also listed as they first appear. Nested or
    // interrupted lists are thus gathered under one entry each.
    QList<quint64> order;
    QHash<quint64, QList<int>> starts;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        if (!block.textList()) continue;
        const quint64 list = NoteRichText::itemList(*block.textList()).identity;
        if (!starts.contains(list)) order.push_back(list);
        QTextCursor at(view.document());
        // Adding 1 steps over the tab to the item's text. An item without a tab gives -1 + 1 = 0,
        // so the start of its block is measured instead.
        at.setPosition(block.position() + int(block.text().indexOf(QLatin1Char('\t'))) + 1);
        const int x = view.cursorRect(at).left();
        starts[list].push_back(x);
        // Where its paragraph says: at its head indent (inside the inset of 16), not at a default tab stop.
        const double head = view.noteAttributedText().attributesAt(view.notePosition(block.position())).paragraph.headIndent;
        // Checked for each item besides the comparison between items, since a list whose items all
        // sat at the same wrong x would pass that one.
        EXPECT_NEAR(x, 16 + head, 1.5) << block.text().toStdString();
    }
    QList<QList<int>> result;
    for (quint64 list : order) result.push_back(starts.value(list));
    return result;
}

QByteArray wordProcessorList(int items)
{
    // As a word processor writes a numbered list: a hanging indent and no tab stop of its own.
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}}"
                     "{\\*\\listtable{\\list\\listtemplateid1{\\listlevel\\levelnfc0\\levelstartat1{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}"
                     "\\fi-360\\li720}\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}}\n";
    // Every item repeats its own paragraph settings and spells its marker out in \\listtext, so
    // the tenth reads "10." and is wider than those before it.
    for (int i = 1; i <= items; ++i)
        rtf += "\\pard\\fi-360\\li720\\ls1\\ilvl0 {\\listtext " + QByteArray::number(i) + ".\\tab}item " + QByteArray::number(i) + "\\par\n";
    return rtf + "}";
}

} // namespace

// Numbered markers wider than the room before their items' text move that list's tab stop: every item of
// a list has its text at the same x, from 1 to 12, from 98 to 100, in a word processor's list, and when
// Return makes the tenth item of a list of nine.
TEST(NoteTextViewTest, EveryItemsTextOfANumberedListStartsAtTheSameX)
{
    // Two lists in one paste: 1 to 12 goes from one digit to two, and 98 to 100 from two to three.
    // Each needs its own tab stop, so the results are kept per list.
    QString twelve = QStringLiteral("<ol>");
    for (int i = 1; i <= 12; ++i) twelve += QStringLiteral("<li>item %1</li>").arg(i);
    twelve += QStringLiteral("</ol><ol start=\"98\"><li>item 98</li><li>item 99</li><li>item 100</li></ol>");
    // Stops at nine, so that all markers have one digit until Return adds the first wider one.
    QString nine = QStringLiteral("<ol>");
    for (int i = 1; i <= 9; ++i) nine += QStringLiteral("<li>item %1</li>").arg(i);
    nine += QStringLiteral("</ol>");
    const struct Case {
        const char *name;
        QString html;
        QByteArray rtf;
        bool returnAfter;
        QList<int> items; // per list
    } cases[] = {
        {"twelve items, and a list from 98", twelve, QByteArray(), false, {12, 3}},
        {"a word processor's list of twelve", QString(), wordProcessorList(12), false, {12}},
        {"Return making the tenth item", nine, QByteArray(), true, {10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteTextView view;
        view.resize(600, 500);
        view.show();
        QMimeData mime;
        // Just the form a case provides is set, so the view has no second form to choose from.
        if (!c.html.isEmpty()) mime.setHtml(c.html);
        if (!c.rtf.isEmpty()) mime.setData(QStringLiteral("text/rtf"), c.rtf);
        ASSERT_TRUE(view.paste(mime, false));
        if (c.returnAfter) {
            // Relies on the paste leaving the caret at the end of the ninth item, where Return
            // continues the list.
            QTest::keyClick(&view, Qt::Key_Return);
            // The wider "10." also moves the text of the nine items above, and that has to be part
            // of the same step as the new item.
            EXPECT_EQ(view.undoActionName(), QStringLiteral("Continue List")) << "one step";
            QTest::keyClicks(&view, QStringLiteral("item 10"));
            EXPECT_TRUE(view.noteAttributedText().string().endsWith(QStringLiteral("\n10.\titem 10")));
        }
        const QList<QList<int>> lists = itemTextStarts(view);
        // A fatal check, like the one on the item count below, because the loops index both lists
        // by the same numbers.
        ASSERT_EQ(lists.size(), c.items.size());
        for (qsizetype l = 0; l < lists.size(); ++l) {
            ASSERT_EQ(lists[l].size(), c.items[l]) << "list " << l;
            // Each item is held against the first of its list, not against its neighbour, so a
            // drift of a pixel per item cannot slip through. The lists are not compared with each
            // other, as their markers differ in width.
            for (qsizetype i = 1; i < lists[l].size(); ++i) EXPECT_EQ(lists[l][i], lists[l][0]) << "list " << l << ", item " << i + 1;
        }
    }
}
