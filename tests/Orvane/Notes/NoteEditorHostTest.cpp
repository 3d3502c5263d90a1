/*
 * Drives the Format menu and the two project editors through real key, focus and clipboard events
 * and checks what their host is told. An editor gets its content through update() and answers
 * through the callback given to its constructor, so the tests collect the callback's arguments and
 * pass them back to update() as a host storing them would. A short note's key is reported within
 * the key event itself; a long note's keys stay unreported() until a later turn of the event loop
 * or until something hands them over at once. The order of keys, event turns and update() calls is
 * therefore part of what is tested, and an added processEvents() can change a result.
 */
#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextSupport.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtCore/QMimeData>
#include <QtCore/QSemaphore>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

using namespace orvane;
using namespace note_testing;

namespace {

// Stands in for a terminal view: a focused widget that turns Ctrl+letter into its control byte.
class ControlBytesWidget : public QWidget {
public:
    QByteArray sent;
    ControlBytesWidget() { setFocusPolicy(Qt::StrongFocus); }

protected:
    // Qt offers a key to the window's shortcuts before the focused widget gets it as a key press.
    // A byte in sent thus shows that no menu shortcut took the key.
    void keyPressEvent(QKeyEvent *event) override
    {
        // The modifiers are compared for equality, so Ctrl+Shift+B adds nothing. Ctrl+B gives 'B'
        // - 'A' + 1 = 2 and Ctrl+U gives 21, which is 0x15.
        if (event->modifiers() == Qt::ControlModifier && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
            sent += char(event->key() - Qt::Key_A + 1);
    }
};

// installNoteFormatMenu() is given no window and has to find this one through application-wide
// state. Each instance starts with just the titles passed in, so a menu installed for one case
// cannot leak into the next.
struct MainWindowWithMenus {
    QMainWindow window;
    explicit MainWindowWithMenus(const QStringList &titles)
    {
        window.setObjectName(QStringLiteral("main"));
        for (const QString &title : titles) window.menuBar()->addMenu(title);
    }
    QStringList titles() const
    {
        QStringList result;
        // Mnemonic marks are removed so that "&View" and "View" compare equal. text() returns a
        // copy, so the action itself keeps its mark.
        for (QAction *action : window.menuBar()->actions()) result.push_back(action->text().remove(QLatin1Char('&')));
        return result;
    }
    // Found by the action's object name and not by its title, which leaves the title to be checked
    // separately. Returns null as long as no action has that name.
    QMenu *format() const
    {
        for (QAction *action : window.menuBar()->actions()) {
            if (action->objectName() == QLatin1String("orvane-note-format-menu")) return action->menu();
        }
        return nullptr;
    }
};

void focus(QWidget *widget)
{
    // The window is activated first because focus set in an inactive window takes effect only once
    // that window becomes active. The event turn at the end delivers the change, and it also runs
    // other queued work, so a long note's waiting report may go out here.
    QApplication::setActiveWindow(widget->window());
    widget->setFocus();
    QCoreApplication::processEvents();
}

} // namespace

TEST(NoteFormatMenuPlacementTest, BeforeViewElseBeforeTheLastMenuAndOnlyOnce)
{
    // With View at 3, Format takes index 3 and View moves to 4. Without View, the last of five
    // menus is at 4, so Format takes 4 and that menu moves to 5. A lone menu stays first and
    // Format follows it at 1.
    const struct {
        QStringList menus;
        qsizetype index;
    } cases[] = {
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("View"), QStringLiteral("E"), QStringLiteral("F")}, 3},
        {{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")}, 4},
        {{QStringLiteral("A")}, 1},
    };
    for (const auto &c : cases) {
        MainWindowWithMenus main(c.menus);
        // Installing is repeated because callers may do so at any time to refresh the menu; later
        // calls must find the menu already there and add neither a second one nor more items.
        for (int i = 0; i < 5; ++i) installNoteFormatMenu();
        const QStringList titles = main.titles();
        EXPECT_EQ(titles.indexOf(QStringLiteral("Format")), c.index) << titles.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(titles.count(QStringLiteral("Format")), 1);
        QStringList items;
        // A separator is written as "-" so that its place between the text styles and the indent
        // commands is checked along with the names.
        for (QAction *action : main.format()->actions()) items.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        EXPECT_EQ(items, (QStringList{QStringLiteral("Bold"), QStringLiteral("Italic"), QStringLiteral("Underline"), QStringLiteral("-"),
                                      QStringLiteral("Increase Indent"), QStringLiteral("Decrease Indent")}));
    }
}

// The menu is brought up to date by calling installNoteFormatMenu() again, so each change of focus
// or of the view's mode is followed by that call before the shortcuts are read.
TEST(NoteFormatMenuPlacementTest, ShortcutsLiveOnlyWhileAFocusedNoteViewAcceptsThem)
{
    MainWindowWithMenus main({QStringLiteral("File"), QStringLiteral("View")});
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    auto *view = new NoteTextView;
    auto *terminal = new ControlBytesWidget;
    layout->addWidget(view);
    layout->addWidget(terminal);
    // The main window takes ownership of the central widget, and the layout makes both views its
    // children, so they go with the window and nothing is deleted by hand.
    main.window.setCentralWidget(central);
    main.window.show();
    installNoteFormatMenu();
    QMenu *format = main.format();
    ASSERT_TRUE(format);
    // Reads the actions anew at each call and leaves out the separator, so the result has five
    // entries while the menu has six actions.
    const auto shortcuts = [format] {
        QStringList keys;
        for (QAction *action : format->actions()) {
            if (!action->isSeparator()) keys.push_back(action->shortcut().toString());
        }
        return keys;
    };

    focus(view);
    installNoteFormatMenu();
    EXPECT_EQ(shortcuts(), (QStringList{QStringLiteral("Ctrl+B"), QStringLiteral("Ctrl+I"), QStringLiteral("Ctrl+U"), QStringLiteral("Ctrl+]"),
                                        QStringLiteral("Ctrl+[")}));
    view->setContent(NoteText(QStringLiteral("word")));
    view->selectAll();
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(view->noteAttributedText(), text({{QStringLiteral("word"), bold()}})) << "Ctrl+B runs the view's Bold";
    EXPECT_EQ(view->undoActionName(), QStringLiteral("Bold"));

    view->setPrompt(true);
    installNoteFormatMenu();
    // A prompt takes no text styles but can still be indented. The separator is action 3, so
    // action 4, checked below, is Increase Indent and action 0 is Bold.
    EXPECT_EQ(shortcuts(), (QStringList{QString(), QString(), QString(), QStringLiteral("Ctrl+]"), QStringLiteral("Ctrl+[")}));
    EXPECT_FALSE(format->actions().at(0)->isEnabled());
    EXPECT_TRUE(format->actions().at(4)->isEnabled());

    view->setReadOnly(true);
    installNoteFormatMenu();
    EXPECT_EQ(shortcuts(), QStringList(5, QString()));

    // Both modes are cleared before the focus moves, so the shortcuts that are empty afterwards
    // can be put down to the focus alone.
    view->setPrompt(false);
    view->setReadOnly(false);
    focus(terminal);
    installNoteFormatMenu();
    EXPECT_EQ(shortcuts(), QStringList(5, QString()));
    // A shortcut left on the menu would run Underline or Bold here, and its byte would be absent
    // from sent.
    QTest::keyClick(terminal, Qt::Key_U, Qt::ControlModifier);
    QTest::keyClick(terminal, Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(terminal->sent, QByteArray("\x15\x02"));
}

TEST(ProjectNoteEditorTest, LoadsAndReportsByTheHostRules)
{
    QList<std::pair<QString, std::optional<QByteArray>>> reports;
    // The callback refers to reports, which is declared first and so outlives the editor.
    ProjectNoteEditor editor([&reports](const QString &body, const std::optional<QByteArray> &rich) { reports.push_back({body, rich}); });
    NoteTextView *view = editor.textView();
    ProjectNote stored = note(QStringLiteral("Hello"));
    editor.update(stored, true, false);
    EXPECT_EQ(view->noteAttributedText(), NoteText(QStringLiteral("Hello")));
    EXPECT_EQ(view->textCursor().position(), 0);
    EXPECT_TRUE(reports.isEmpty()) << "loading reports nothing";
    EXPECT_EQ(view->foreground(), QColor(0x15, 0x20, 0x33));

    // Typing at the end reports the body without RTF; storing it back causes no reload.
    view->moveCursor(QTextCursor::End);
    QTest::keyClicks(view, QStringLiteral("!"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.back().first, QStringLiteral("Hello!"));
    // An absent second value means the note has had no formatting so far, and the host can store
    // the body alone.
    EXPECT_FALSE(reports.back().second);
    stored.body = reports.back().first;
    editor.update(stored, true, false);
    EXPECT_EQ(view->textCursor().position(), 6);
    EXPECT_TRUE(view->document()->isUndoAvailable()) << "no reload: the history stays";

    // Bold: RTF from then on, also once the bold is gone.
    QTextCursor all(view->document());
    all.select(QTextCursor::Document);
    view->setTextCursor(all);
    view->toggleBold();
    ASSERT_TRUE(reports.back().second);
    // The RTF is read back before comparing, so the check concerns the text and its attributes and
    // not the exact bytes written.
    EXPECT_EQ(NoteRtf::read(*reports.back().second), text({{QStringLiteral("Hello!"), bold()}}));
    view->toggleBold(); // the selection stayed
    ASSERT_TRUE(reports.back().second) << "once rich, always rich";
    EXPECT_EQ(NoteRtf::read(*reports.back().second), NoteText(QStringLiteral("Hello!")));
    // Kept to show further down that two updates from outside, one of them a reload, add no
    // report. A report for loaded text would make the host store its own note again.
    const qsizetype count = reports.size();

    // An outside change from 50 characters, caret at 40, to 10 characters: reload, caret at 10.
    stored = note(QString(50, QLatin1Char('a')));
    editor.update(stored, true, false);
    // textCursor() returns a copy, so moving it does nothing to the view until setTextCursor()
    // hands it back. The caret then comes out at min(40, 10) = 10.
    QTextCursor caret = view->textCursor();
    caret.setPosition(40);
    view->setTextCursor(caret);
    stored.body = QString(10, QLatin1Char('b'));
    editor.update(stored, true, true);
    EXPECT_EQ(view->noteAttributedText().string(), stored.body);
    EXPECT_EQ(view->textCursor().position(), 10);
    EXPECT_EQ(view->foreground(), QColor(0xF4, 0xF7, 0xFB)) << "the dark palette";
    EXPECT_EQ(reports.size(), count);

    // The same body with other RTF reloads.
    stored.richText = NoteRtf::write(text({{stored.body, underlined()}}));
    editor.update(stored, true, true);
    EXPECT_EQ(view->noteAttributedText(), text({{stored.body, underlined()}}));
}

// Edits of a long note reach the host later, together, their RTF written elsewhere; each way of
// handing them over at once gives every character typed, with its RTF, and the view's undo and redo are
// those of the keys.
TEST(ProjectNoteEditorTest, ALongNotesEditsAreReportedWholeLaterOrAtOnceOnFlushFocusOutHideOrANewNote)
{
    // Long enough for its RTF to be written outside the key event. Body and RTF are taken from the
    // same text, so the stored note agrees with itself from the start.
    const NoteText loaded = listNote(8000);
    ProjectNote stored = note(loaded.string());
    stored.richText = NoteRichText::richTextData(loaded);
    QList<std::pair<QString, std::optional<QByteArray>>> reports;
    // Declared after reports, so the window, and with it the editor whose callback refers to
    // reports, is destroyed before the list is.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPlainTextEdit(&window);
    auto *editor = new ProjectNoteEditor([&reports](const QString &body, const std::optional<QByteArray> &rich) { reports.push_back({body, rich}); }, &window);
    layout->addWidget(other);
    layout->addWidget(editor);
    window.resize(600, 400);
    window.show();
    editor->update(stored, true, false);
    NoteTextView *view = editor->textView();
    // Looks at the last report alone, since several keys may arrive in one report or in several.
    // The RTF is compared byte for byte with a fresh writing of the shown text, so a report
    // pairing a new body with older RTF fails.
    const auto reportedAsShown = [&] {
        const NoteText shown = view->noteAttributedText();
        return !reports.isEmpty() && reports.back().first == shown.string() && reports.back().second == NoteRichText::richTextData(shown);
    };
    const auto caretInTheMiddle = [&] {
        QTextCursor caret = view->textCursor();
        // The search runs in the note's text and the caret needs a position in the document. The
        // two differ once a long line is split into blocks, hence the conversion. The caret lands
        // before a newline, which is why "abc\n" is looked for later.
        caret.setPosition(view->documentPosition(view->noteAttributedText().string().indexOf(QLatin1Char('\n'), loaded.length() / 2)));
        view->setTextCursor(caret);
    };
    focus(view);
    caretInTheMiddle();

    // Left alone, the keys typed are reported on later turns, every one of them, RTF and all.
    QTest::keyClicks(view, QStringLiteral("abc"));
    // No event has been processed since the keys, so they must still be waiting here.
    EXPECT_TRUE(editor->unreported());
    ASSERT_TRUE(testing_support::spinUntil([&] { return !editor->unreported(); }));
    EXPECT_TRUE(reportedAsShown());
    EXPECT_TRUE(view->noteAttributedText().string().contains(QStringLiteral("abc\n")));

    // Each way of handing them over at once, with no turn of the event loop between the key and it.
    const struct Way {
        const char *name;
        std::function<void()> handOver;
    } ways[] = {
        {"flush", [&] { editor->flush(); }},
        {"focus out", [&] { other->setFocus(); }},
        {"hiding", [&] { editor->hide(); }},
    };
    for (const Way &way : ways) {
        // Needed in case an earlier way hid the editor: a hidden view could not take the focus
        // that the next way removes.
        editor->show();
        focus(view);
        // Counted after focus(), whose event turn may itself deliver a report.
        const qsizetype before = reports.size();
        QTest::keyClick(view, Qt::Key_X);
        QTest::keyClick(view, Qt::Key_Return);
        QTest::keyClick(view, Qt::Key_Y);
        // Taken before the hand-over, so a reload or a lost key during it would show as a
        // difference.
        const NoteText typed = view->noteAttributedText();
        way.handOver();
        EXPECT_FALSE(editor->unreported()) << way.name;
        ASSERT_GT(reports.size(), before) << way.name;
        EXPECT_EQ(view->noteAttributedText(), typed) << way.name << ": the view keeps what was typed";
        EXPECT_TRUE(reportedAsShown()) << way.name;
        EXPECT_TRUE(view->document()->isUndoAvailable()) << way.name << ": no reload";
        // The host's copy follows the last report. Otherwise the next update() would look like a
        // change made elsewhere and reload the note, losing its undo history.
        stored.body = reports.back().first;
        stored.richText = reports.back().second;
    }

    // The host's note again as last reported (the host's echo of the report, on every change of its
    // own) hands nothing over then and there: the RTF of the keys held back is written on another
    // thread and they are reported on a later turn, so no key waits for the whole note's RTF.
    {
        // The last way left the editor hidden. QTest sends the key straight to the view, so it is
        // typed all the same.
        QTest::keyClick(view, Qt::Key_Z);
        const qsizetype before = reports.size();
        editor->update(stored, true, false);
        EXPECT_TRUE(editor->unreported()) << "the echo";
        EXPECT_EQ(reports.size(), before) << "the echo";
        EXPECT_TRUE(view->document()->isUndoAvailable()) << "the echo: no reload";
        ASSERT_TRUE(testing_support::spinUntil([&] { return !editor->unreported(); }));
        EXPECT_TRUE(reportedAsShown()) << "the echo";
        stored.body = reports.back().first;
        stored.richText = reports.back().second;
    }

    // Undo goes back key by key to the note as loaded, Redo forward again to the same text; each is
    // reported as shown.
    const NoteText typed = view->noteAttributedText();
    while (view->document()->isUndoAvailable()) view->undo();
    // Undo changes the text like typing does, and the result would otherwise be reported on a
    // later turn; flushing lets it be compared now.
    editor->flush();
    EXPECT_EQ(view->noteAttributedText().string(), loaded.string());
    EXPECT_TRUE(reportedAsShown());
    while (view->document()->isRedoAvailable()) view->redo();
    editor->flush();
    EXPECT_EQ(view->noteAttributedText(), typed);
    EXPECT_TRUE(reportedAsShown());

    // A new note from the host (changed elsewhere) takes the keys held back first, then shows.
    stored.body = reports.back().first;
    stored.richText = reports.back().second;
    QTest::keyClick(view, Qt::Key_Q);
    const NoteText typedLast = view->noteAttributedText();
    const qsizetype before = reports.size();
    // Differs from the last report in both body and RTF, so it cannot be taken for an echo.
    // Without RTF it is shown as plain text.
    ProjectNote elsewhere = stored;
    elsewhere.body += QStringLiteral("\nfrom elsewhere");
    elsewhere.richText.reset();
    editor->update(elsewhere, true, false);
    EXPECT_FALSE(editor->unreported());
    // Exactly one report: the held key is handed over once, and loading the new note adds none.
    ASSERT_EQ(reports.size(), before + 1);
    EXPECT_EQ(reports.back().first, typedLast.string()) << "every key typed, before the new note";
    EXPECT_EQ(reports.back().second, NoteRichText::richTextData(typedLast));
    ASSERT_TRUE(testing_support::spinUntil([&] { return !view->isLayingOut(); }));
    EXPECT_EQ(view->noteAttributedText().string(), elsewhere.body);
}

// A key typed in a long note while the RTF of an earlier report is still being written, after a flush
// (focus out) has reported that earlier key: once the write ends, the new key is reported too, with no
// other key nor focus change to start it.
TEST(ProjectNoteEditorTest, AKeyTypedWhileAnEarlierWriteRunsIsReportedOnceItEnds)
{
    const NoteText loaded = listNote(8000);
    ProjectNote stored = note(loaded.string());
    stored.richText = NoteRichText::richTextData(loaded);
    QList<QString> reports;
    // The first write is held until the test lets it end; later ones run through.
    QSemaphore held;
    std::atomic<int> writes = 0;
    const ProjectNoteEditor::RichTextWriter writer = [&held, &writes](const NoteText &text) {
        // The counter is atomic because the writer runs on another thread than the test reading
        // it. The old value is tested, so only the call that finds 0 waits.
        if (writes++ == 0) held.acquire();
        return NoteRichText::richTextData(text);
    };
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *other = new QPlainTextEdit(&window);
    auto *editor = new ProjectNoteEditor([&reports](const QString &body, const std::optional<QByteArray> &) { reports.push_back(body); }, &window, writer);
    layout->addWidget(other);
    layout->addWidget(editor);
    window.resize(600, 400);
    window.show();
    editor->update(stored, true, false);
    NoteTextView *view = editor->textView();
    focus(view);
    QTest::keyClick(view, Qt::Key_A);
    // The count goes up before the writer waits, so 1 means the first write has begun and cannot
    // end before the release.
    ASSERT_TRUE(testing_support::spinUntil([&] { return writes == 1; })) << "the key's RTF is being written";
    // This flush has to report without waiting for the held write. The release comes later on this
    // same thread, so waiting here would hang the test.
    focus(other);
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_TRUE(reports.back().startsWith(QStringLiteral("a•"))) << "the flush reported the first key";
    focus(view);
    // The caret was at 0 after loading and stands behind the "a" now, so the text begins with "ab"
    // and then the first bullet.
    QTest::keyClick(view, Qt::Key_B);
    EXPECT_TRUE(editor->unreported());
    held.release();
    EXPECT_TRUE(testing_support::spinUntil([&] { return !reports.isEmpty() && reports.back().startsWith(QStringLiteral("ab•")); }))
        << "the last key is reported once the earlier write ends";
    EXPECT_FALSE(editor->unreported());
    EXPECT_EQ(reports.back(), view->noteAttributedText().string());
}

TEST(ProjectTextEditorTest, KeepsWhatIsTypedAndWritesEachKeystrokeOnce)
{
    QStringList writes;
    QString bound;
    // Plays the host: each write is both counted and stored, so bound is what a later update()
    // brings back.
    ProjectTextEditor editor([&](const QString &text) {
        writes.push_back(text);
        bound = text;
    });
    editor.update(bound, false, true, false);
    QPlainTextEdit *view = editor.textView();
    EXPECT_EQ(view->objectName(), QStringLiteral("project-text-editor"));
    EXPECT_EQ(view->font().pointSize(), 13);
    // Two hyphens, both kinds of quotes and a web address are what automatic dashes, curly quotes
    // or links would alter. The text has 32 characters, so 32 writes are expected, and a
    // substitution would upset the text or the count.
    QTest::keyClicks(view, QStringLiteral("a -- \"b\" 'c' https://example.com"));
    EXPECT_EQ(bound, QStringLiteral("a -- \"b\" 'c' https://example.com"));
    EXPECT_EQ(writes.size(), bound.size()) << "one write per keystroke";
    editor.update(bound, false, true, false);
    EXPECT_EQ(writes.size(), bound.size()) << "the same text comes back: nothing replaced";
    EXPECT_TRUE(view->document()->isUndoAvailable()) << "the history stays";

    view->moveCursor(QTextCursor::End);
    auto *styled = new QMimeData;
    styled->setHtml(QStringLiteral("<b style=\"color:red\">X</b>"));
    styled->setText(QStringLiteral("X"));
    // The clipboard takes ownership of the data. It offers HTML and plain text together, so the
    // editor has a styled form it must pass over.
    QApplication::clipboard()->setMimeData(styled);
    view->paste();
    EXPECT_TRUE(bound.endsWith(QLatin1Char('X')));
    EXPECT_EQ(view->document()->toPlainText(), bound);
    const QTextCharFormat pasted = view->document()->lastBlock().begin().fragment().charFormat();
    EXPECT_FALSE(pasted.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_NE(pasted.fontWeight(), QFont::Bold);

    // The text, the font and whether it can be edited change in one call, and the new text
    // replaces what was typed.
    editor.update(QStringLiteral("outside"), true, false, true);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("outside"));
    EXPECT_EQ(view->font().family(), NoteRichText::monospacedFamily());
    EXPECT_TRUE(view->isReadOnly());
}
