#pragma once
// Drags of a note view's selection made as a user makes them, through the platform's own drag: a press
// in the selection, a move past the drag distance, then moves to the target and the button released
// there. The offscreen platform ends every drag at once, as refused; the minimal one runs Qt's own drag
// loop within the program, which takes the drag to the widget under the pointer and reports its answer,
// so drags are tested in a child process of the test program on that platform.
#include "Orvane/Notes/NoteTextView.h"

#include "TestSupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace note_testing {

inline constexpr auto draggingChildVariable = "ORVANE_TEST_NOTE_DRAGS";

// Whether this process is the child that drags.
inline bool inDraggingChild() { return qEnvironmentVariableIsSet(draggingChildVariable); }

// Runs the test `name` of this program in a child process on the platform that drags.
inline ::testing::AssertionResult passesWhereDragsRun(const QString &name)
{
    const testing_support::ChildTestRun run = testing_support::runChildTest(
        name, {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("minimal:enable_fonts")}, {QString::fromLatin1(draggingChildVariable), QStringLiteral("1")}});
    if (run.finished && run.status == 0 && run.output.contains(QStringLiteral("[  PASSED  ] 1 test.")) && !run.output.contains(QStringLiteral("[  SKIPPED ]")))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << run.output.toStdString();
}

// A note's text as a test compares it: its length and a digest of its characters.
struct TextPrint {
    qsizetype length = 0;
    QByteArray digest;
    bool operator==(const TextPrint &) const = default;
};
inline TextPrint textPrint(const QString &text) { return {text.size(), QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex()}; }
inline void PrintTo(const TextPrint &print, std::ostream *out) { *out << print.length << " characters, " << print.digest.left(12).toStdString(); }

// Selects [start, end) of the view's document, the view scrolled to its top.
inline void selectFromTop(orvane::NoteTextView &view, int start, int end)
{
    QTextCursor selection(view.document());
    selection.setPosition(start);
    selection.setPosition(end, QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    view.verticalScrollBar()->setValue(0);
}

// A point `dx` right of the caret at a document position of the view, in its window's coordinates (3:
// on the character after it, so that a press there hits the text).
inline QPoint windowPointOf(const orvane::NoteTextView &view, int position, int dx = 3)
{
    QTextCursor at(view.document());
    at.setPosition(position);
    const QRect caret = view.cursorRect(at);
    return view.viewport()->mapTo(view.window(), QPoint(caret.left() + dx, caret.center().y()));
}

// Drags the view's selection from the document position `from` to `to` (a point of `target`), the
// button released with `modifiers` held. True when the drag ran its own loop (it started).
inline bool dragSelection(orvane::NoteTextView &view, int from, QWidget *target, QPoint to, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *top = view.window();
    QWindow *window = top->windowHandle();
    const QPoint start = windowPointOf(view, from);
    const QPoint end = target->mapTo(top, to);
    bool inLoop = false;
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
    // The move past the drag distance starts the drag, which returns once the button is released.
    QTimer::singleShot(0, top, [&] {
        inLoop = true;
        QTest::mouseMove(window, (start + end) / 2);
        QTest::mouseMove(window, end);
        QTest::mouseMove(window, end + QPoint(1, 0));
        QTest::mouseRelease(window, Qt::LeftButton, modifiers, end + QPoint(1, 0));
    });
    QTest::mouseMove(window, start + QPoint(QApplication::startDragDistance() + 4, 0));
    const bool ran = inLoop;
    // Had no drag started, the timer puts the button up here.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    return ran;
}

} // namespace note_testing
