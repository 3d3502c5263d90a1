#include "Orvane/Notes/NoteFormatMenu.h"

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

constexpr auto menuIdentifier = "orvane-note-format-menu";

void changeCharacters(const std::function<void(QTextCharFormat &, const QTextCharFormat &current)> &change)
{
    QTextEdit *editor = noteFormatTarget();
    if (!editor) return;
    QTextCursor cursor = editor->textCursor();
    QTextCharFormat format;
    change(format, cursor.charFormat());
    cursor.mergeCharFormat(format);
    editor->mergeCurrentCharFormat(format);
}

void indent(int step)
{
    QTextEdit *editor = noteFormatTarget();
    if (!editor) return;
    QTextCursor cursor = editor->textCursor();
    QTextDocument *document = editor->document();
    QTextBlock block = document->findBlock(cursor.selectionStart());
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    cursor.beginEditBlock();
    for (;;) {
        QTextCursor blockCursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setIndent(std::max(0, format.indent() + step));
        blockCursor.setBlockFormat(format);
        if (block == last || !block.isValid()) break;
        block = block.next();
    }
    cursor.endEditBlock();
}

QMenu *buildMenu(QMenuBar *bar)
{
    auto *menu = new QMenu(QStringLiteral("Format"), bar);
    menu->setObjectName(QString::fromLatin1(menuIdentifier));
    menu->menuAction()->setObjectName(QString::fromLatin1(menuIdentifier));
    const auto add = [menu](const QString &title, const char *name, std::function<void()> action) {
        QAction *item = menu->addAction(title);
        item->setObjectName(QString::fromLatin1(name));
        QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
    };
    add(QStringLiteral("Bold"), "note-format-bold", [] {
        changeCharacters([](QTextCharFormat &format, const QTextCharFormat &current) {
            format.setFontWeight(current.fontWeight() > QFont::Normal ? QFont::Normal : QFont::Bold);
        });
    });
    add(QStringLiteral("Italic"), "note-format-italic", [] {
        changeCharacters([](QTextCharFormat &format, const QTextCharFormat &current) { format.setFontItalic(!current.fontItalic()); });
    });
    add(QStringLiteral("Underline"), "note-format-underline", [] {
        changeCharacters([](QTextCharFormat &format, const QTextCharFormat &current) { format.setFontUnderline(!current.fontUnderline()); });
    });
    menu->addSeparator();
    add(QStringLiteral("Increase Indent"), "note-format-increase-indent", [] { indent(1); });
    add(QStringLiteral("Decrease Indent"), "note-format-decrease-indent", [] { indent(-1); });

    // Before "View", where a notes editor's Format menu belongs; at the end when there is no View menu.
    QAction *before = nullptr;
    for (QAction *action : bar->actions()) {
        if (action->menu() && action->menu()->objectName() == QLatin1String("menu-view")) before = action;
    }
    bar->insertMenu(before, menu);
    return menu;
}

} // namespace

QMenuBar *mainMenuBar()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<QMainWindow *>(widget);
        if (window && window->objectName() == QLatin1String("main")) return window->menuBar();
    }
    return nullptr;
}

QTextEdit *noteFormatTarget()
{
    auto *editor = qobject_cast<QTextEdit *>(QApplication::focusWidget());
    if (!editor || editor->isReadOnly() || !editor->acceptRichText()) return nullptr;
    return editor;
}

void installNoteFormatMenu()
{
    QMenuBar *bar = mainMenuBar();
    if (!bar) return;
    QMenu *menu = bar->findChild<QMenu *>(QString::fromLatin1(menuIdentifier), Qt::FindDirectChildrenOnly);
    if (!menu) menu = buildMenu(bar);
    const bool enabled = noteFormatTarget() != nullptr;
    for (QAction *item : menu->actions()) {
        if (!item->isSeparator()) item->setEnabled(enabled);
    }
}

} // namespace orvane
