/*
 * Offers note formatting commands in the menu bar of the window named "main" and sends each one to
 * whichever widget has the focus when it is triggered. The menu is built once per bar and found
 * again by its object name, so no pointer to it is kept between calls. Each item carries its
 * command as a property and its key sequence as data; refreshing reads both back to decide whether
 * the item is enabled and whether its shortcut is live. A focused note view handles commands
 * itself, while another rich editor gets plain Qt formatting.
 */
#include "Orvane/Notes/NoteFormatMenu.h"

#include "Orvane/Notes/NoteTextView.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QTextEdit>

#include <functional>

namespace orvane {

namespace {

// Set on the menu and on its action; installNoteFormatMenu searches the bar's actions for it, so
// changing one without the other would add a second menu on each call.
constexpr auto menuIdentifier = "orvane-note-format-menu";
constexpr auto commandProperty = "noteCommand";

// A rich editor that is no note view gets the plain forms of the commands.
void changeCharacters(QTextEdit *editor, const std::function<void(QTextCharFormat &, const QTextCharFormat &current)> &change)
{
    // A selection of mixed formats becomes uniform: the change is worked out from the format at
    // the cursor and applied to the whole selection.
    QTextCursor cursor = editor->textCursor();
    // Starts empty, so the merge touches just the properties that `change` sets; font size, colour
    // and the rest stay as they were.
    QTextCharFormat format;
    change(format, cursor.charFormat());
    cursor.mergeCharFormat(format);
    // textCursor() returned a copy; without a selection this call is what makes the next typed
    // characters take the change. The format holds final values, not toggles, so merging it twice
    // does no harm.
    editor->mergeCurrentCharFormat(format);
}

// Shifts the paragraphs from the selection's start to its end by `step` levels; without a
// selection both ends lie in one paragraph and just that one moves.
void indent(QTextEdit *editor, int step)
{
    QTextCursor cursor = editor->textCursor();
    QTextDocument *document = editor->document();
    QTextBlock block = document->findBlock(cursor.selectionStart());
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    // Groups the changes of the loop into one undo step.
    cursor.beginEditBlock();
    for (;;) {
        QTextCursor blockCursor(block);
        QTextBlockFormat format = block.blockFormat();
        // Level 0 with step -1 stays 0, while other paragraphs of the selection still move.
        format.setIndent(std::max(0, format.indent() + step));
        blockCursor.setBlockFormat(format);
        // Tested after the change, so that the last paragraph is indented too.
        if (block == last || !block.isValid()) break;
        block = block.next();
    }
    cursor.endEditBlock();
}

// Looks the focus up at trigger time. A focused note view ends the matter even when it refuses the
// command: the plain forms below are not tried on it.
void run(NoteTextView::Command command)
{
    if (NoteTextView *view = focusedNoteTextView()) {
        if (view->validateNoteCommand(command)) view->runNoteCommand(command);
        return;
    }
    QTextEdit *editor = noteFormatTarget();
    if (!editor) return;
    switch (command) {
    case NoteTextView::Command::toggleBold:
        changeCharacters(editor, [](QTextCharFormat &format, const QTextCharFormat &current) {
            // Any weight above Normal counts as bold, so a demi-bold text turns Normal first.
            format.setFontWeight(current.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
        });
        break;
    case NoteTextView::Command::toggleItalic:
        changeCharacters(editor, [](QTextCharFormat &format, const QTextCharFormat &current) { format.setFontItalic(!current.fontItalic()); });
        break;
    case NoteTextView::Command::toggleUnderline:
        changeCharacters(editor, [](QTextCharFormat &format, const QTextCharFormat &current) { format.setFontUnderline(!current.fontUnderline()); });
        break;
    case NoteTextView::Command::increaseIndent: indent(editor, 1); break;
    case NoteTextView::Command::decreaseIndent: indent(editor, -1); break;
    }
}

QMenu *buildMenu(QMenuBar *bar)
{
    // Alt+O opens it: F is the File menu's.
    auto *menu = new QMenu(QStringLiteral("F&ormat"), bar);
    menu->setObjectName(QString::fromLatin1(menuIdentifier));
    // The bar lists actions, not menus, so the name must be on the action to be found there.
    menu->menuAction()->setObjectName(QString::fromLatin1(menuIdentifier));
    const struct {
        const char *title;
        const char *name;
        const char *key;
        NoteTextView::Command command;
    } items[] = {
        {"Bold", "note-format-bold", "Ctrl+B", NoteTextView::Command::toggleBold},
        {"Italic", "note-format-italic", "Ctrl+I", NoteTextView::Command::toggleItalic},
        {"Underline", "note-format-underline", "Ctrl+U", NoteTextView::Command::toggleUnderline},
        {"Increase Indent", "note-format-increase-indent", "Ctrl+]", NoteTextView::Command::increaseIndent},
        {"Decrease Indent", "note-format-decrease-indent", "Ctrl+[", NoteTextView::Command::decreaseIndent},
    };
    for (const auto &item : items) {
        if (item.command == NoteTextView::Command::increaseIndent) menu->addSeparator();
        QAction *action = menu->addAction(QString::fromLatin1(item.title));
        action->setObjectName(QString::fromLatin1(item.name));
        // The item keeps its key; the shortcut itself is set only while a note view takes the command.
        action->setData(QKeySequence(QString::fromLatin1(item.key)));
        action->setProperty(commandProperty, int(item.command));
        // Copied out of the table because the table is gone once buildMenu returns, long before
        // the action triggers.
        const NoteTextView::Command command = item.command;
        QObject::connect(action, &QAction::triggered, menu, [command] { run(command); });
    }

    // Before the menu titled "View"; else before the last menu, but never first.
    const QList<QAction *> actions = bar->actions();
    qsizetype index = -1;
    for (qsizetype i = 0; i < actions.size(); ++i) {
        // Mnemonic marks are removed first, so "&View" matches as well.
        if (QString(actions[i]->text()).remove(QLatin1Char('&')) == QLatin1String("View")) {
            index = i;
            break;
        }
    }
    // Three menus give index 2, before the last; one menu gives 1 and an empty bar 0, both equal
    // to the size, which the next line turns into appending.
    if (index < 0) index = std::min(std::max(actions.size() - 1, qsizetype(1)), actions.size());
    bar->insertMenu(index < actions.size() ? actions[index] : nullptr, menu);
    return menu;
}

} // namespace

QMenuBar *mainMenuBar()
{
    // The first match wins. QMainWindow::menuBar() creates an empty bar if the window has none
    // yet.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMainWindow *>(widget);
        if (window && window->objectName() == QLatin1String("main")) return window->menuBar();
    }
    return nullptr;
}

NoteTextView *focusedNoteTextView() { return qobject_cast<NoteTextView *>(QApplication::focusWidget()); }

QTextEdit *noteFormatTarget()
{
    auto *editor = qobject_cast<QTextEdit *>(QApplication::focusWidget());
    if (!editor || editor->isReadOnly() || !editor->acceptRichText()) return nullptr;
    return editor;
}

void refreshNoteFormatMenu(QMenu *menu)
{
    NoteTextView *view = focusedNoteTextView();
    // Another rich editor enables the items but leaves them without shortcuts, since `live` needs
    // a note view.
    const bool otherEditor = !view && noteFormatTarget();
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) continue;
        const auto command = NoteTextView::Command(item->property(commandProperty).toInt());
        const bool live = view && view->validateNoteCommand(command);
        // An empty sequence takes the shortcut away, which leaves the key to the focused widget.
        const QKeySequence wanted = live ? item->data().value<QKeySequence>() : QKeySequence();
        if (item->shortcut() != wanted) item->setShortcut(wanted);
        const bool enabled = live || otherEditor;
        if (item->isEnabled() != enabled) item->setEnabled(enabled);
    }
}

void installNoteFormatMenu()
{
    QMenuBar *bar = mainMenuBar();
    if (!bar) return;
    QMenu *menu = nullptr;
    for (QAction *action : bar->actions()) {
        if (action->objectName() == QLatin1String(menuIdentifier) && action->menu()) {
            menu = action->menu();
            break;
        }
    }
    if (!menu) menu = buildMenu(bar);
    refreshNoteFormatMenu(menu);
}

} // namespace orvane
