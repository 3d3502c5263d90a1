// Long lines in the note view: laid out in pieces of bounded length that read back as one line, edited
// across the breaks as one line, and pastes bounded with the terminal's notice.
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtCore/QMimeData>
#include <QtCore/QThreadPool>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <chrono>
#include <functional>
#include <thread>

using namespace orvane;
using namespace note_testing;

namespace {

constexpr int piece = NoteRichText::layoutRunLength;

// "0123456789" over and over, so a lost or moved character shows.
QString digits(int length)
{
    QString result;
    result.reserve(length);
    for (int i = 0; i < length; ++i) result.append(QLatin1Char(char('0' + i % 10)));
    return result;
}

// The view's blocks: their lengths, and whether each goes on with the line before it.
struct Blocks {
    QList<int> lengths;
    QList<bool> pieces;
    int inLists = 0;
    bool splitsAPair = false;
};
Blocks blocksOf(const NoteTextView &view)
{
    Blocks blocks;
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
        blocks.lengths << block.length() - 1;
        blocks.pieces << NoteRichText::continuesLine(block);
        if (block.textList()) ++blocks.inLists;
        if (!block.text().isEmpty() && block.text().front().isLowSurrogate()) blocks.splitsAPair = true;
    }
    return blocks;
}

int longestBlock(const NoteTextView &view)
{
    const QList<int> lengths = blocksOf(view).lengths;
    return *std::max_element(lengths.cbegin(), lengths.cend());
}

void placeCaret(NoteTextView &view, int documentPosition)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(documentPosition);
    view.setTextCursor(cursor);
}

QTextBlock blockAt(const NoteTextView &view, int index) { return view.document()->findBlockByNumber(index); }

// Long texts compared by their lengths and first difference, not printed whole.
::testing::AssertionResult sameText(const QString &actual, const QString &expected)
{
    if (actual == expected) return ::testing::AssertionSuccess();
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " characters against " << expected.size() << ", first difference at " << at << ": \""
                                         << actual.mid(at, 12).toStdString() << "\" for \"" << expected.mid(at, 12).toStdString() << "\"";
}

} // namespace

TEST(NoteLongLineTest, ALongLineIsLaidOutInBoundedPiecesThatReadBackAsOneLine)
{
    NoteAttributes listed = bold();
    listed.paragraph.headIndent = 24;
    listed.paragraph.tabStops = {24};
    listed.paragraph.lists = {{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()}};
    const struct Case {
        const char *name;
        NoteText text;
        int lines;
    } cases[] = {
        {"a megabyte without a break", NoteText(QString(1024 * 1024, QLatin1Char('x'))), 1},
        {"a long line between short ones", NoteText(QStringLiteral("head\n") + digits(20000) + QStringLiteral("\ntail")), 3},
        {"emoji, never cut between the halves of a pair", NoteText(QString::fromUtf8("\xF0\x9F\x98\x80").repeated(9001)), 1},
        {"a long bold list item", text({{QStringLiteral("\u2022\t") + digits(12000), listed}}), 1},
        {"a line of twice the piece is one block", NoteText(digits(2 * piece)), 1},
    };
    for (const Case &c : cases) {
        for (const bool prompt : {false, true}) {
            NoteTextView view;
            view.setPrompt(prompt);
            view.setContent(c.text);
            EXPECT_EQ(canonical(view.noteAttributedText()), canonical(c.text)) << c.name << (prompt ? " (prompt)" : "");
            EXPECT_LE(longestBlock(view), 2 * piece) << c.name;
            const Blocks blocks = blocksOf(view);
            EXPECT_EQ(blocks.pieces.count(false), c.lines) << c.name << ": only the lines' first blocks begin lines";
            for (qsizetype i = 0; i < blocks.lengths.size(); ++i) {
                const bool cut = blocks.pieces[i] || (i + 1 < blocks.lengths.size() && blocks.pieces[i + 1]);
                if (cut) EXPECT_GE(blocks.lengths[i], piece) << c.name << ": no crumbs, block " << i;
            }
            EXPECT_FALSE(blocks.splitsAPair) << c.name;
            if (QString(c.name).contains(QLatin1String("list")) && !prompt) EXPECT_EQ(blocks.inLists, 1) << "one marker for the item";
            EXPECT_EQ(view.document()->availableUndoSteps(), 0) << "loading is no step";
        }
    }
    NoteTextView once;
    once.setContent(NoteText(digits(2 * piece + 1)));
    EXPECT_EQ(blocksOf(once).lengths, QList<int>({piece, piece + 1})) << "cut only past twice the piece";
}

// Each edit lands at the note's position, as if the line were one block, and only the note's
// characters change: the breaks between the pieces are none of them.
TEST(NoteLongLineTest, KeysAcrossTheBreaksOfALongLineActOnTheNotesCharacters)
{
    const QString line = digits(20000);
    const struct Case {
        const char *name;
        std::function<void(NoteTextView &)> place;
        QList<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString typed;
        QString expected;
    } cases[] = {
        {"a key at the start of a piece", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position()); }, {}, QStringLiteral("X"),
         line.left(piece) + QStringLiteral("X") + line.mid(piece)},
        {"a key at the end of a piece", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position() - 1); }, {}, QStringLiteral("X"),
         line.left(piece) + QStringLiteral("X") + line.mid(piece)},
        {"Backspace at the start of a piece", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position()); }, {{Qt::Key_Backspace, {}}}, QString(),
         line.left(piece - 1) + line.mid(piece)},
        {"Delete at the end of a piece", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position() - 1); }, {{Qt::Key_Delete, {}}}, QString(),
         line.left(piece) + line.mid(piece + 1)},
        {"Left across a break", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position()); }, {{Qt::Key_Left, {}}}, QStringLiteral("L"),
         line.left(piece - 1) + QStringLiteral("L") + line.mid(piece - 1)},
        {"Right across a break", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position() - 1); }, {{Qt::Key_Right, {}}}, QStringLiteral("R"),
         line.left(piece + 1) + QStringLiteral("R") + line.mid(piece + 1)},
        {"Shift-Left across a break selects one character", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position() + 1); },
         {{Qt::Key_Left, Qt::ShiftModifier}, {Qt::Key_Left, Qt::ShiftModifier}}, QStringLiteral("S"),
         line.left(piece - 1) + QStringLiteral("S") + line.mid(piece + 1)},
        {"Return inside a piece begins a line", [](NoteTextView &v) { placeCaret(v, blockAt(v, 1).position() + 904); }, {{Qt::Key_Return, {}}}, QString(),
         line.left(piece + 904) + QStringLiteral("\n") + line.mid(piece + 904)},
    };
    for (const Case &c : cases) {
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(line));
        ASSERT_GT(blocksOf(view).lengths.size(), 3) << c.name;
        c.place(view);
        for (const auto &[key, modifiers] : c.keys) QTest::keyClick(&view, key, modifiers);
        QTest::keyClicks(&view, c.typed);
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), c.expected)) << c.name;
        EXPECT_LE(longestBlock(view), 2 * piece) << c.name;
        view.document()->undo();
        if (c.keys.size() + c.typed.size() == 1) EXPECT_TRUE(sameText(view.noteAttributedText().string(), line)) << c.name << ": one undo step";
    }

    // Typing that grows a piece past twice its length cuts it again.
    NoteTextView grown;
    grown.setContent(NoteText(line));
    placeCaret(grown, blockAt(grown, 2).position() + 10);
    grown.textCursor().insertText(QString(2 * piece, QLatin1Char('z')));
    EXPECT_LE(longestBlock(grown), 2 * piece);
    EXPECT_TRUE(sameText(grown.noteAttributedText().string(), line.left(2 * piece + 10) + QString(2 * piece, QLatin1Char('z')) + line.mid(2 * piece + 10)));
}

TEST(NoteLongLineTest, CommandsTreatALongLineAsOneParagraph)
{
    const QString line = digits(3 * piece + 100);
    NoteTextView view;
    view.setContent(NoteText(line));
    const int start = view.documentPosition(piece - 50), end = view.documentPosition(piece + 50);
    QTextCursor selected(view.document());
    selected.setPosition(start);
    selected.setPosition(end, QTextCursor::KeepAnchor);
    view.setTextCursor(selected);
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->text(), line.mid(piece - 50, 100)) << "no newline at the break";
    view.toggleBold();
    EXPECT_EQ(view.noteAttributedText(), text({{line.left(piece - 50), plain()}, {line.mid(piece - 50, 100), bold()}, {line.mid(piece + 50), plain()}}));
    EXPECT_EQ(view.notePosition(view.textCursor().selectionStart()), piece - 50);
    EXPECT_EQ(view.notePosition(view.textCursor().selectionEnd()), piece + 50) << "the same characters stay selected";

    // Increase Indent from the line's third piece indents the whole line, once.
    placeCaret(view, blockAt(view, 2).position() + 3);
    view.adjustIndent(1);
    const NoteText indented = view.noteAttributedText();
    for (const NoteRun &run : indented.runs()) {
        EXPECT_EQ(run.attributes.paragraph.headIndent, 24);
        EXPECT_EQ(run.attributes.paragraph.firstLineHeadIndent, 24);
    }
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        EXPECT_EQ(block.blockFormat().leftMargin(), 24) << "every piece is inset with the line";
    EXPECT_TRUE(sameText(indented.string(), line));
    view.document()->undo();
    EXPECT_EQ(view.noteAttributedText().attributesAt(0).paragraph.headIndent, 0);
}

// Qt gives a block merged by a removal that starts at a block's start the format of the last block; the
// breaks between pieces and the line's paragraph do not depend on it.
TEST(NoteLongLineTest, TypingOverASelectionAcrossBreaksAndLinesReplacesExactlyItsCharacters)
{
    const QString line = digits(3 * piece + 100);
    NoteAttributes indented;
    indented.paragraph.firstLineHeadIndent = 24;
    indented.paragraph.headIndent = 24;
    const NoteText note = text({{QStringLiteral("short\n"), plain()}, {line + QStringLiteral("\n"), indented}, {QStringLiteral("after"), plain()}});
    const struct Case {
        const char *name;
        std::function<std::pair<int, int>(const NoteTextView &)> range;
        QString expected;
        double indentOfLine2; // -1: there is no second line
    } cases[] = {
        {"from a line's start into its second piece", [](const NoteTextView &v) { return std::pair{blockAt(v, 1).position(), blockAt(v, 2).position() + 100}; },
         QStringLiteral("short\nZ") + line.mid(piece + 100) + QStringLiteral("\nafter"), 24},
        {"from a piece's start into the next line", [](const NoteTextView &v) { return std::pair{blockAt(v, 2).position(), v.document()->lastBlock().position() + 2}; },
         QStringLiteral("short\n") + line.left(piece) + QStringLiteral("Zter"), 24},
        {"from inside a line to a piece's start", [](const NoteTextView &v) { return std::pair{2, blockAt(v, 2).position()}; },
         QStringLiteral("shZ") + line.mid(piece) + QStringLiteral("\nafter"), 0},
        {"everything", [](const NoteTextView &v) { return std::pair{0, v.document()->characterCount() - 1}; }, QStringLiteral("Z"), -1},
    };
    for (const Case &c : cases) {
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(note);
        const auto [start, end] = c.range(view);
        QTextCursor selection(view.document());
        selection.setPosition(start);
        selection.setPosition(end, QTextCursor::KeepAnchor);
        view.setTextCursor(selection);
        QTest::keyClicks(&view, QStringLiteral("Z"));
        const NoteText shown = view.noteAttributedText();
        EXPECT_TRUE(sameText(shown.string(), c.expected)) << c.name;
        EXPECT_EQ(blocksOf(view).pieces.count(false), shown.string().count(QLatin1Char('\n')) + 1) << c.name << ": a block begins each line";
        const QList<NoteParagraphRange> paragraphs = noteParagraphs(shown.string());
        if (c.indentOfLine2 >= 0 && paragraphs.size() > 1) EXPECT_EQ(shown.attributesAt(paragraphs[1].start).paragraph.headIndent, c.indentOfLine2) << c.name;
        view.document()->undo();
        EXPECT_EQ(view.noteAttributedText(), note) << c.name << ": one step";
    }
}

// The host keeps the caret at its place in the note when the stored note changes under it.
TEST(NoteLongLineTest, TheHostPutsTheCaretBackAtItsNotePosition)
{
    QList<QString> reports;
    ProjectNoteEditor editor([&reports](const QString &body, const std::optional<QByteArray> &) { reports << body; });
    ProjectNote note = ProjectNote::make(QStringLiteral("Long"), digits(5 * piece));
    editor.update(note, true, false);
    NoteTextView *view = editor.textView();
    placeCaret(*view, view->documentPosition(4 * piece + 7));
    note.body = QStringLiteral("x") + note.body;
    editor.update(note, true, false);
    EXPECT_EQ(view->notePosition(view->textCursor().position()), 4 * piece + 7);
    note.body = digits(100);
    editor.update(note, true, false);
    EXPECT_EQ(view->notePosition(view->textCursor().position()), 100) << "clamped to the new length";
    EXPECT_TRUE(reports.isEmpty()) << "loading reports nothing";
}

// What a paste may insert is bounded as the terminal's paste is; a refused paste changes nothing and
// says why.
TEST(NotePasteLimitTest, APasteOverAMegabyteIsRefusedWholeWithTheTerminalsNotice)
{
    const auto mimeOf = [](const QString &plainText, const QString &html, const QByteArray &rtf) {
        auto *mime = new QMimeData;
        if (!plainText.isNull()) mime->setText(plainText);
        if (!html.isNull()) mime->setHtml(html);
        if (!rtf.isNull()) mime->setData(QStringLiteral("text/rtf"), rtf);
        return mime;
    };
    const qsizetype limit = NoteRichText::pasteLimit;
    const struct Case {
        const char *name;
        QMimeData *mime;
        bool refused;
        qsizetype inserted;
    } cases[] = {
        {"a megabyte of text", mimeOf(QString(limit, QLatin1Char('a')), QString(), QByteArray()), false, limit},
        {"a byte more", mimeOf(QString(limit + 1, QLatin1Char('a')), QString(), QByteArray()), true, 0},
        {"a megabyte of two-byte characters", mimeOf(QString(limit / 2 + 1, QChar(0xE9)), QString(), QByteArray()), true, 0},
        {"a megabyte of \"<!--\" as HTML", mimeOf(QString(), QStringLiteral("<!--").repeated(limit / 4), QByteArray()), false, limit / 4 * 3},
        {"HTML past its reader's bound", mimeOf(QString(), QString(4 * 1024 * 1024 + 1, QLatin1Char('h')), QByteArray()), true, 0},
        {"RTF past its reader's bound", mimeOf(QString(), QString(), "{\\rtf1 " + QByteArray(NoteRtf::maximumInput, 'r') + '}'), true, 0},
        {"HTML read to more than a megabyte", mimeOf(QString(), QStringLiteral("<b>") + QString(limit + 1, QLatin1Char('b')), QByteArray()), true, 0},
    };
    for (const Case &c : cases) {
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(QStringLiteral("kept")));
        placeCaret(view, 4);
        QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
        QGuiApplication::clipboard()->setMimeData(c.mime);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        // Long rich text is read on another thread, and goes in (or is refused) once read.
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isEditingInParts(); })) << c.name;
        const QString shown = view.noteAttributedText().string();
        if (c.refused) {
            EXPECT_TRUE(sameText(shown, QStringLiteral("kept"))) << c.name;
            ASSERT_EQ(refusals.count(), 1) << c.name;
            EXPECT_EQ(refusals.first().first().toString(), QStringLiteral("The paste is too large. Paste at most 1 MiB at a time.")) << c.name;
            EXPECT_EQ(view.document()->availableUndoSteps(), 0) << c.name;
        } else {
            EXPECT_EQ(shown.size(), 4 + c.inserted) << c.name;
            EXPECT_EQ(refusals.count(), 0) << c.name;
            EXPECT_LE(longestBlock(view), 2 * piece) << c.name;
            EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste")) << c.name;
        }
    }
}

// A long rich paste is read on another thread, the note unchanged and read-only meanwhile: the key that
// pasted it returns at once. A key typed before the reading ends waits for it and comes after the pasted
// text; a note shown meanwhile, or made read-only, takes nothing of it.
TEST(NotePasteLimitTest, ALongRichPasteIsReadOffTheKeysTurnAndWhatFollowsWaitsForIt)
{
    const int items = 40000;
    QString html = QStringLiteral("<ul>");
    for (int i = 0; i < items; ++i) html += QStringLiteral("<li>a</li>");
    html += QStringLiteral("</ul>");
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int i = 0; i < items; ++i) rtf += "a\\par \n";
    rtf += '}';
    // Both past what is read in the key's own turn.
    ASSERT_GT(html.size(), 256 * 1024);
    ASSERT_GT(rtf.size(), 256 * 1024);
    const struct Payload {
        const char *name;
        std::function<QMimeData *()> mime;
    } payloads[] = {
        {"HTML", [&] {
             auto *mime = new QMimeData;
             mime->setHtml(html);
             return mime;
         }},
        {"RTF", [&] {
             auto *mime = new QMimeData;
             mime->setData(QStringLiteral("text/rtf"), rtf);
             return mime;
         }},
    };
    enum class Then { typed, shownAnother, madeReadOnly };
    for (const Payload &payload : payloads)
        for (const Then then : {Then::typed, Then::shownAnother, Then::madeReadOnly}) {
            SCOPED_TRACE(std::string(payload.name) + ", then " +
                         (then == Then::typed ? "a key" : then == Then::shownAnother ? "another note shown" : "made read-only"));
            NoteTextView view;
            view.resize(600, 400);
            view.show();
            view.setContent(NoteText(QStringLiteral("kept")));
            placeCaret(view, 4);
            QSignalSpy changes(&view, &NoteTextView::textDidChange);
            QGuiApplication::clipboard()->setMimeData(payload.mime());
            QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("kept"));
            EXPECT_TRUE(view.isReadOnly());
            EXPECT_TRUE(view.isEditingInParts());
            EXPECT_EQ(changes.count(), 0);
            switch (then) {
            case Then::typed: {
                QTest::keyClick(&view, Qt::Key_Z);
                ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
                const QString shown = view.noteAttributedText().string();
                EXPECT_TRUE(shown.startsWith(QStringLiteral("kept"))) << shown.left(20).toStdString();
                EXPECT_TRUE(shown.endsWith(QStringLiteral("a\nz")) || shown.endsWith(QStringLiteral("az"))) << shown.right(20).toStdString();
                EXPECT_EQ(shown.count(QLatin1Char('a')), items);
                EXPECT_FALSE(view.isReadOnly());
                // The paste is one step (Qt may join the key to it, as it joins a key to any insertion
                // just before it): at most two Undos bring back the note as it was.
                for (int undos = 0; undos < 2 && view.noteAttributedText().string() != QStringLiteral("kept"); ++undos) {
                    view.undo();
                    ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
                }
                EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("kept"));
                break;
            }
            case Then::shownAnother:
                view.setContent(NoteText(QStringLiteral("other")));
                EXPECT_FALSE(view.isReadOnly());
                break;
            case Then::madeReadOnly:
                view.setEditable(false);
                break;
            }
            // The reading ends, and its end is delivered, whatever became of the paste.
            QThreadPool::globalInstance()->waitForDone();
            ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
            if (then == Then::shownAnother) EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("other"));
            if (then == Then::madeReadOnly) {
                EXPECT_EQ(view.noteAttributedText().string(), QStringLiteral("kept"));
                EXPECT_TRUE(view.isReadOnly());
            }
        }
}

// A note holds at most 2 MiB of text: a paste or a drop that would take it past that is refused whole
// with the paste notice saying so, one that fills it to the last character goes in, and a paste replacing
// a selection counts only what stays.
TEST(NotePasteLimitTest, APasteOrDropTakingTheNotePastItsSizeIsRefusedWhole)
{
    const qsizetype limit = NoteRichText::noteLimit;
    // The note as lines, far below one paste's limit each time it grows.
    const QString line = QString(1023, QLatin1Char('n')) + QLatin1Char('\n');
    const QString full = line.repeated(limit / line.size() - 1);
    const struct Case {
        const char *name;
        qsizetype pasted;
        bool selectAll;
        bool dropped;
        bool refused;
    } cases[] = {
        {"to the last character", limit - full.size(), false, false, false},
        {"one character past", limit - full.size() + 1, false, false, true},
        {"past it, replacing the whole note", 600 * 1024, true, false, false},
        {"dropped, to the last character", limit - full.size(), false, true, false},
        {"dropped, one character past", limit - full.size() + 1, false, true, true},
    };
    for (const Case &c : cases) {
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(full));
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::End);
        if (c.selectAll) cursor.setPosition(0, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
        QMimeData dragged;
        if (c.dropped) {
            // As a drag from elsewhere: it enters, moves and drops.
            dragged.setText(QString(c.pasted, QLatin1Char('p')));
            const QPoint middle = view.viewport()->rect().center();
            QDragEnterEvent enter(middle, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &enter);
            QDragMoveEvent move(middle, Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &move);
            QDropEvent drop(QPointF(middle), Qt::CopyAction, &dragged, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(view.viewport(), &drop);
        } else {
            auto *mime = new QMimeData;
            mime->setText(QString(c.pasted, QLatin1Char('p')));
            QGuiApplication::clipboard()->setMimeData(mime);
            QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        }
        const qsizetype length = view.noteAttributedText().length();
        if (c.refused) {
            EXPECT_EQ(length, full.size()) << c.name;
            ASSERT_EQ(refusals.count(), 1) << c.name;
            EXPECT_EQ(refusals.first().first().toString(),
                      c.dropped ? QStringLiteral("This drop is too large for this note. A note holds at most 2 MiB of text.")
                                : QStringLiteral("The paste is too large for this note. A note holds at most 2 MiB of text."))
                << c.name;
        } else {
            EXPECT_EQ(length, (c.selectAll ? 0 : full.size()) + c.pasted) << c.name;
            EXPECT_EQ(refusals.count(), 0) << c.name;
        }
    }
}

// The bound counts the note's own characters, not the document's (which has one more, and one per piece
// of a long line): a note of long lines one character short of it takes one more character by typing,
// Return or a paste, and then none.
TEST(NotePasteLimitTest, ANoteOfLongLinesTakesCharactersToExactlyItsBoundByEveryWayIn)
{
    const qsizetype limit = NoteRichText::noteLimit;
    QString almost = (digits(200'000) + QLatin1Char('\n')).repeated(10);
    almost += digits(int(limit - 1 - almost.size()));
    ASSERT_EQ(almost.size(), limit - 1);
    const struct Case {
        const char *name;
        std::function<void(NoteTextView &)> enter; // one character
        const char *notice;
    } cases[] = {
        {"typing", [](NoteTextView &view) { QTest::keyClick(&view, Qt::Key_X); }, NoteRichText::noteFullText},
        {"Return", [](NoteTextView &view) { QTest::keyClick(&view, Qt::Key_Return); }, NoteRichText::noteFullText},
        {"a paste",
         [](NoteTextView &view) {
             QMimeData mime;
             mime.setText(QStringLiteral("p"));
             view.paste(mime, false);
         },
         NoteRichText::noteTooLargeText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(almost));
        ASSERT_GT(view.document()->characterCount() - 1, limit) << "the document counts the pieces";
        QTextCursor cursor(view.document());
        cursor.movePosition(QTextCursor::End);
        view.setTextCursor(cursor);
        QSignalSpy refusals(&view, &NoteTextView::pasteRefused);
        c.enter(view);
        EXPECT_EQ(view.noteAttributedText().length(), limit) << "exactly the bound is accepted";
        EXPECT_EQ(refusals.count(), 0);
        c.enter(view);
        EXPECT_EQ(view.noteAttributedText().length(), limit) << "one character more is refused";
        ASSERT_EQ(refusals.count(), 1);
        EXPECT_EQ(refusals.first().first().toString(), QString::fromUtf8(c.notice)) << "the notice says what was refused";
    }
}

// A paste far longer than the window goes in whole at once, but is laid out on later turns, a step at a
// time, beside the scroll bar it needs; then the caret is in view. Typing meanwhile follows the pasted
// text, the paste is one undo step, and another note ends the steps. A short paste is laid out at once.
TEST(NotePasteLimitTest, ALongPasteIsLaidOutInStepsOnLaterTurnsThenShowsItsCaret)
{
    const auto pasted = [](NoteTextView &view, qsizetype length) {
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(QStringLiteral("kept")));
        placeCaret(view, 4);
        auto *mime = new QMimeData;
        mime->setText(QString(length, QLatin1Char('x')));
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    };
    const auto laidOut = [](const NoteTextView &view) { return view.document()->lastBlock().layout()->lineCount() > 0; };
    {
        SCOPED_TRACE("short");
        NoteTextView view;
        pasted(view, 200);
        EXPECT_TRUE(laidOut(view)) << "laid out at once";
        EXPECT_FALSE(view.verticalScrollBar()->isVisible());
    }
    {
        SCOPED_TRACE("long, then typing");
        NoteTextView view;
        QSignalSpy done(&view, &NoteTextView::laidOut);
        pasted(view, 300000);
        EXPECT_EQ(view.noteAttributedText().length(), 4 + 300000) << "the text is there at once";
        EXPECT_FALSE(laidOut(view)) << "its layout is left to later turns";
        QTest::keyClick(&view, Qt::Key_Z);
        ASSERT_TRUE(done.wait(10000));
        EXPECT_TRUE(laidOut(view));
        const QString text = view.noteAttributedText().string();
        EXPECT_EQ(text.size(), 4 + 300000 + 1);
        EXPECT_TRUE(text.endsWith(QStringLiteral("xxz"))) << "typed after the pasted text";
        EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_TRUE(view.verticalScrollBar()->isVisible());
        EXPECT_EQ(view.document()->pageSize().width(), view.viewport()->width());
        EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect())) << "the caret is in view";
        EXPECT_GT(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum() / 2);
    }
    {
        SCOPED_TRACE("long, then undo");
        NoteTextView view;
        QSignalSpy done(&view, &NoteTextView::laidOut);
        pasted(view, 300000);
        ASSERT_TRUE(done.wait(10000));
        EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste"));
        view.undo();
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), QStringLiteral("kept")));
    }
    {
        SCOPED_TRACE("long, then another note");
        NoteTextView view;
        QSignalSpy done(&view, &NoteTextView::laidOut);
        pasted(view, 300000);
        view.setContent(NoteText(QStringLiteral("other")));
        EXPECT_FALSE(view.document()->pageSize().isNull());
        EXPECT_EQ(view.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_FALSE(done.wait(300)) << "the steps end with the note they were for";
        EXPECT_TRUE(laidOut(view));
    }
}

// Short paragraphs cost Qt's layout more for their characters than long ones: ten thousand of them, far
// fewer characters than a long paste, are laid out in steps of a bounded number of paragraphs. No timer
// of Qt's (the caret's blink, here every millisecond, or its own layout) lays the text out meanwhile.
TEST(NotePasteLimitTest, ManyShortParagraphsAreLaidOutInStepsThatNoTimerOfQtsTakesOver)
{
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(2);
    {
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        QApplication::setActiveWindow(&view);
        view.setFocus();
        view.setContent(NoteText(QStringLiteral("kept")));
        placeCaret(view, 4);
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("x\n").repeated(10000));
        QGuiApplication::clipboard()->setMimeData(mime);
        QSignalSpy done(&view, &NoteTextView::laidOut);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        const auto laidOut = [&view](int block) { return blockAt(view, block).layout()->lineCount() > 0; };
        const int last = view.document()->blockCount() - 1;
        EXPECT_EQ(last, 10000);
        EXPECT_FALSE(laidOut(last)) << "left to later turns";
        // Turn by turn, each with the blink due, the text is laid out a step at a time.
        ASSERT_TRUE(view.hasFocus());
        const auto laidOutBlocks = [&view] {
            int count = 0;
            for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) count += block.layout()->lineCount() > 0;
            return count;
        };
        int before = laidOutBlocks();
        int largest = 0;
        int turns = 0;
        while (done.isEmpty() && turns++ < 100000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            QCoreApplication::processEvents();
            const int now = laidOutBlocks();
            largest = std::max(largest, now - before);
            before = now;
        }
        EXPECT_LE(largest, 2 * 2048) << "a step lays out a few thousand paragraphs, and no timer of Qt's the rest";
        ASSERT_EQ(done.count(), 1);
        EXPECT_TRUE(laidOut(last));
        EXPECT_TRUE(view.viewport()->rect().contains(view.cursorRect())) << "the caret is in view";
    }
    QApplication::setCursorFlashTime(flashTime);
}

// Undo and Redo that bring back much text (a long paste redone, a long note's deletion undone) leave
// its layout to later turns, as the paste did; a note of much text is shown the same way.
TEST(NotePasteLimitTest, UndoRedoAndShowingOfMuchTextAreLaidOutInSteps)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    const auto lastLaidOut = [&view] { return view.document()->lastBlock().layout()->lineCount() > 0; };
    const QString text = QStringLiteral("line of a long note\n").repeated(5000);
    view.setContent(NoteText(text));
    EXPECT_TRUE(sameText(view.noteAttributedText().string(), text));
    EXPECT_FALSE(lastLaidOut()) << "shown: laid out on later turns";
    QSignalSpy done(&view, &NoteTextView::laidOut);
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(lastLaidOut());

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Delete);
    EXPECT_TRUE(view.noteAttributedText().string().isEmpty());
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(sameText(view.noteAttributedText().string(), text));
    EXPECT_FALSE(lastLaidOut()) << "the deletion undone";
    ASSERT_TRUE(done.wait(10000));

    auto *mime = new QMimeData;
    mime->setText(QString(300000, QLatin1Char('x')));
    QGuiApplication::clipboard()->setMimeData(mime);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(done.wait(10000));
    view.undo();
    EXPECT_TRUE(sameText(view.noteAttributedText().string(), text));
    view.redo();
    EXPECT_EQ(view.noteAttributedText().length(), text.size() + 300000);
    EXPECT_FALSE(lastLaidOut()) << "the paste redone";
    ASSERT_TRUE(done.wait(10000));
    EXPECT_TRUE(lastLaidOut());
    // A short step undone is laid out at once.
    QTest::keyClick(&view, Qt::Key_B);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(lastLaidOut());
}

// A step that normalizing joined (deleting a long nested list leaves an empty paragraph to bring into
// form) is still one step of its size: its Undo brings much back, and lays it out in steps.
TEST(NotePasteLimitTest, UndoOfADeletedLongListIsLaidOutInSteps)
{
    NoteTextView view;
    view.resize(600, 400);
    view.show();
    QSignalSpy done(&view, &NoteTextView::laidOut);
    QMimeData mime;
    mime.setHtml(QStringLiteral("<ul><li>outer<ol><li>inner</li></ol></li></ul>").repeated(1500));
    ASSERT_TRUE(view.paste(mime, false));
    ASSERT_TRUE(done.wait(20000));
    const NoteText list = view.noteAttributedText();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_Delete);
    ASSERT_TRUE(view.noteAttributedText().string().isEmpty());
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(sameText(view.noteAttributedText().string(), list.string()));
    EXPECT_FALSE(view.document()->lastBlock().layout()->lineCount() > 0) << "laid out on later turns";
    EXPECT_TRUE(view.isLayingOut());
    ASSERT_TRUE(done.wait(20000));
    EXPECT_TRUE(view.document()->lastBlock().layout()->lineCount() > 0);
}

// A paste of many paragraphs goes in a part per turn, the view read-only meanwhile: the host hears of it
// once, whole, after the last part; it is one step that Undo takes back, and Redo brings again, a part
// per turn; a key typed meanwhile waits for the rest of it and a flush makes it whole at once.
TEST(NotePasteLimitTest, APasteOfManyParagraphsGoesInPartsAsOneStepReportedWhole)
{
    const QString pasted = QStringLiteral("\na line of a long paste").repeated(40000);
    const struct Case {
        const char *name;
        std::function<void(ProjectNoteEditor &)> meanwhile; // right after the key
        QString typed;
    } cases[] = {
        {"left alone", [](ProjectNoteEditor &) {}, QString()},
        {"a key typed meanwhile", [](ProjectNoteEditor &editor) { QTest::keyClick(editor.textView(), Qt::Key_Z); }, QStringLiteral("z")},
        {"flushed meanwhile", [](ProjectNoteEditor &editor) { editor.flush(); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList reports;
        ProjectNoteEditor editor([&reports](const QString &body, const std::optional<QByteArray> &) { reports.push_back(body); });
        editor.resize(600, 400);
        editor.show();
        editor.update(note(QStringLiteral("kept")), true, false);
        QApplication::setActiveWindow(&editor);
        NoteTextView &view = *editor.textView();
        view.setFocus();
        placeCaret(view, 4);
        auto *mime = new QMimeData;
        mime->setText(pasted);
        QGuiApplication::clipboard()->setMimeData(mime);
        QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
        EXPECT_TRUE(view.isEditingInParts());
        EXPECT_TRUE(view.isReadOnly()) << "nothing goes into half a paste";
        EXPECT_LT(view.noteAttributedText().length(), 4 + pasted.size()) << "its parts go in on later turns";
        EXPECT_TRUE(reports.isEmpty()) << "half a paste is never reported";
        c.meanwhile(editor);
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut() && !editor.unreported(); }));
        const QString whole = QStringLiteral("kept") + pasted + c.typed;
        EXPECT_FALSE(view.isReadOnly());
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), whole));
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_TRUE(sameText(reports.back(), whole)) << "saved whole";
        for (const QString &report : reports) EXPECT_TRUE(report.size() == 4 || report.size() >= 4 + pasted.size()) << "never half of it";
        if (!c.typed.isEmpty()) continue;
        EXPECT_EQ(view.undoActionName(), QStringLiteral("Paste"));
        view.undo();
        EXPECT_TRUE(view.isEditingInParts()) << "undone a part per turn";
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), QStringLiteral("kept"))) << "one step";
        view.redo();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), whole));
    }
}

// Deleting many paragraphs (Select All, then Delete, or a letter typed over them) goes a part per turn
// too, as one step that one Undo takes back.
TEST(NotePasteLimitTest, DeletingManyParagraphsGoesInPartsAsOneStep)
{
    const QString text = QStringLiteral("a line of a long note\n").repeated(40000);
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_X}) {
        SCOPED_TRACE(key == Qt::Key_Delete ? "Delete" : "a letter");
        NoteTextView view;
        view.resize(600, 400);
        view.show();
        view.setContent(NoteText(text));
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&view, key);
        EXPECT_TRUE(view.isEditingInParts());
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        EXPECT_EQ(view.noteAttributedText().string(), key == Qt::Key_Delete ? QString() : QStringLiteral("x"));
        view.undo();
        ASSERT_TRUE(testing_support::spinUntil([&] { return !view.isLayingOut(); }));
        EXPECT_TRUE(sameText(view.noteAttributedText().string(), text)) << "one step";
    }
}
