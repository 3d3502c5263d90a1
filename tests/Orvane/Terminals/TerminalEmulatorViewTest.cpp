// The terminal view on libvterm, offscreen: what hostile output shows and answers, the scrollback,
// keys and pastes.
#include "Orvane/Terminals/TerminalEmulatorView.h"

#include "TestSupport.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtGui/QInputMethodEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>

#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <set>

using namespace orvane;

namespace {

// A view of 100×24 cells whose replies are kept.
struct ViewUnderTest {
    // The view is declared first and so destroyed last, after lock and replies. Its sender holds
    // shared_ptr copies of both, so a reply that arrives while the members are being destroyed
    // still finds a live mutex and buffer.
    TerminalEmulatorView view{QStringLiteral("TEST")};
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QByteArray> replies = std::make_shared<QByteArray>();

    ViewUnderTest(int columns = 100, int rows = 24)
    {
        // The sender runs on the emulator thread while the test reads on its own, hence the mutex
        // around the buffer. Captures are copies of the pointers and not a reference to this
        // object.
        view.setSender([lock = lock, replies = replies](const QByteArray &bytes) {
            std::lock_guard guard(*lock);
            *replies += bytes;
        });
        // A whole number of cells in each direction, so the grid has exactly the columns and rows
        // asked for and tests can turn a cell into a widget position by multiplying.
        view.resize(view.cellSize().width() * columns, view.cellSize().height() * rows);
        view.show(); // a hidden widget gets its resize event only when shown
        view.waitUntilIdle();
    }
    // feed() hands the bytes over and may return before they are written to the grid. Waiting here
    // lets a test read lines, cells and replies straight afterwards.
    void show(const QByteArray &bytes)
    {
        view.feed(bytes);
        view.waitUntilIdle();
    }
    // Returns the replies since the last call and empties the buffer, so each check sees only its
    // own step. It is also called just to throw away replies that a set-up step may have caused.
    QByteArray sent()
    {
        view.waitUntilIdle();
        std::lock_guard guard(*lock);
        return std::exchange(*replies, QByteArray());
    }
};

} // namespace

TEST(TerminalEmulatorView, HostileOutputShowsAndAnswersOnlyWhatItShould)
{
    struct Row {
        const char *name;
        QByteArray output;
        QString line; // the first row afterwards
        QByteArray answer;
    };
    // The clipboard, title and colour requests must get no answer, while the cursor report does:
    // after "ab" the cursor is in row 1, column 3, which gives ESC [1;3R. The second byte of
    // s-circumflex is 0x9D, a control that opens a string when it stands alone; within UTF-8 it
    // must stay part of the letter.
    const std::vector<Row> rows = {
        {"a link", "\x1b]8;;https://x.test\x1b\\docs\x1b]8;;\x07 more", QStringLiteral("docs more"), ""},
        {"a kitty image", "\x1b_Ga=T,f=100;AAAA\x1b\\", QString(), ""},
        {"a clipboard read", "\x1b]52;c;?\x07", QString(), ""},
        {"a cursor report", "ab\x1b[6n", QStringLiteral("ab"), "\x1b[1;3R"},
        {"a title report", "\x1b[21t", QString(), ""},
        {"a colour report", "\x1b]10;?\x07\x1b]11;?\x1b\\", QString(), ""},
        {"s-circumflex", "\xc5\x9dtext", QStringLiteral("ŝtext"), ""},
        {"invalid UTF-8", "a\xff" "b", QStringLiteral("a\uFFFDb"), ""},
        {"a huge repeat", "x\x1b[999999999b!", QString(), ""},
    };
    ViewUnderTest screen;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each output is sent once for every place it can be cut in two, both ends included. "ab"
        // with ESC [6n is six bytes, so it runs seven times. A sequence or a UTF-8 character
        // divided between two feeds has to give the same line and the same answer as one that
        // arrives whole.
        for (qsizetype split = 0; split <= row.output.size(); ++split) {
            SCOPED_TRACE(split);
            screen.view.restart();
            screen.sent();
            screen.view.feed(row.output.left(split));
            screen.show(row.output.mid(split));
            // How far such a repeat is carried out is left open, so the row's line is not
            // compared. What counts is that the text before it is there and that the wait for the
            // view ends.
            if (QByteArray(row.name) == "a huge repeat") {
                EXPECT_TRUE(screen.view.lineText(0).startsWith(QLatin1Char('x')));
            } else {
                EXPECT_EQ(screen.view.lineText(0), row.line);
            }
            EXPECT_EQ(screen.sent(), row.answer);
        }
    }
    screen.view.restart();
    screen.show("\x1b]8;;https://x.test\x1b\\docs\x1b]8;;\x1b\\ more");
    // The link covers the four cells of "docs". Columns 4 and 5, the space and the "m" of "more",
    // were written after the closing sequence and must have none.
    for (int column = 0; column < 4; ++column) EXPECT_EQ(screen.view.linkAt(0, column), QStringLiteral("https://x.test")) << column;
    EXPECT_EQ(screen.view.linkAt(0, 4), QString());
    EXPECT_EQ(screen.view.linkAt(0, 5), QString());
}

TEST(TerminalEmulatorView, EndlessStringsAndParametersNeitherGrowNorHang)
{
    ViewUnderTest screen;
    const QByteArray mebibyte(1 << 20, 'A');
    for (const char *introducer : {"\x1b_", "\x1b]52;c;"}) {
        SCOPED_TRACE(introducer);
        screen.view.restart();
        screen.show(introducer);
        qsizetype largest = 0;
        // 100 MiB go into one string that is never ended, and what the view holds is measured
        // after each mebibyte. It must stay below 2 MiB; a view that collected the string would
        // pass that by the second or third round.
        for (int i = 0; i < 100; ++i) {
            screen.show(mebibyte);
            largest = std::max(largest, screen.view.heldOutput());
        }
        // The terminator ends the string and "ok" follows as text. Finding "ok" alone in the first
        // row shows that none of the string's bytes were printed.
        screen.show("\x1b\\ok");
        EXPECT_LT(largest, 2 << 20);
        EXPECT_EQ(screen.view.lineText(0), QStringLiteral("ok"));
    }
    QByteArray parameters = "\x1b[";
    // 100,000 parameters make a sequence of 200,000 bytes before its final "m". The text behind it
    // must still be shown; only the end of the line is compared, so how surplus parameters are
    // treated is left open.
    for (int i = 0; i < 100000; ++i) parameters += "1;";
    screen.view.restart();
    screen.show(parameters + "mok");
    EXPECT_TRUE(screen.view.lineText(0).endsWith(QLatin1String("ok")));
}

TEST(TerminalEmulatorView, TheScrollbackKeepsTenThousandLinesAndSelectionsCrossIt)
{
    ViewUnderTest screen(100, 24);
    QByteArray lines;
    for (int line = 1; line <= 12000; ++line) lines += QByteArray::number(line) + (line < 12000 ? "\r\n" : "");
    screen.show(lines);
    ASSERT_EQ(screen.view.scrollbackLines(), TerminalEmulatorView::scrollbackLimit);
    // 12,000 lines on 24 rows push 11,976; the oldest 1,976 fall off.
    EXPECT_EQ(screen.view.lineText(-TerminalEmulatorView::scrollbackLimit), QStringLiteral("1977"));
    EXPECT_EQ(screen.view.lineText(-1), QStringLiteral("11976"));
    EXPECT_EQ(screen.view.lineText(23), QStringLiteral("12000"));

    // Line -2 holds 11975 and the selection starts at its column 2, which leaves "975". It goes
    // through line -1 and row 0 to row 1. Column 99 lies far behind the digits, and the blanks up
    // to it are not copied.
    screen.view.select(-2, 2, 1, 99);
    EXPECT_EQ(screen.view.selectedText(), QStringLiteral("975\n11976\n11977\n11978"));
    screen.view.copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("975\n11976\n11977\n11978"));

    // Output leaves a view scrolled back where it was.
    screen.view.scrollLines(5);
    EXPECT_EQ(screen.view.scrolledBack(), 5);

    // The alternate screen pushes nothing; a program's reset keeps the scrollback, a restart empties it.
    screen.show("\x1b[?1049h");
    for (int i = 0; i < 100; ++i) screen.show("alt\r\n");
    // Leaves the alternate screen, then resets the terminal with ESC c. The literal is divided
    // because "c" is a hexadecimal digit and would otherwise be read as part of the escape before
    // it.
    screen.show("\x1b[?1049l\x1b" "c");
    EXPECT_EQ(screen.view.scrollbackLines(), TerminalEmulatorView::scrollbackLimit);
    EXPECT_EQ(screen.view.lineText(0), QString());
    screen.view.restart();
    screen.view.waitUntilIdle();
    EXPECT_EQ(screen.view.scrollbackLines(), 0);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(screen.view.lineText(row), QString()) << row;
}

TEST(TerminalEmulatorView, ScrolledLinesKeepTheirCellsAndABurstKeepsExactlyItsLastTenThousand)
{
    ViewUnderTest screen(100, 24);
    // Pens changing within a line, a wide character, a combining one, reverse and trailing blanks.
    const QByteArray varied = "\x1b[31mred\x1b[0m plain \x1b[1;3;4;38;5;202;48;2;10;20;30mpen\x1b[0m\r\n"
                              "wide \xe4\xb8\xad and e\xcc\x81 \x1b[7mreversed\x1b[27m \x1b[9mstruck\x1b[0m   \r\n"
                              "\x1b[42m green to the end of the line \x1b[K\x1b[0m\r\n";
    screen.show("\x1b[H\x1b[2J" + varied);
    // Reads a line through cellAt(), leaving out columns for which it has no cell. A scrolled line
    // can therefore give a shorter list than the same line gave on the screen.
    auto cellsOf = [&](int line) {
        std::vector<TerminalEmulatorView::Cell> cells;
        for (int column = 0; column < 100; ++column)
            if (const auto cell = screen.view.cellAt(line, column)) cells.push_back(*cell);
        return cells;
    };
    std::vector<std::vector<TerminalEmulatorView::Cell>> shown;
    for (int row = 0; row < 3; ++row) shown.push_back(cellsOf(row));
    // Scrolled off, each line reads as it did on the screen, cell by cell.
    screen.show(QByteArray("\r\n").repeated(23)); // from row 3 to the bottom, then three lines up
    ASSERT_EQ(screen.view.scrollbackLines(), 3);
    // Three lines were pushed, so what was row 0 is now line -3, row 1 is line -2 and row 2 is
    // line -1.
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const std::vector<TerminalEmulatorView::Cell> scrolled = cellsOf(row - 3);
        // The scrollback drops a line's trailing blank cells; what it keeps is as shown.
        ASSERT_GT(scrolled.size(), 10u);
        // The two size checks carry the loop below: the first keeps it from passing over an empty
        // line without comparing anything, the second keeps its index within the cells recorded
        // from the screen.
        ASSERT_LE(scrolled.size(), shown[size_t(row)].size());
        for (size_t column = 0; column < scrolled.size(); ++column) {
            SCOPED_TRACE(column);
            const TerminalEmulatorView::Cell &a = scrolled[column];
            const TerminalEmulatorView::Cell &b = shown[size_t(row)][column];
            EXPECT_EQ(a.ch, b.ch);
            EXPECT_EQ(a.combining, b.combining);
            EXPECT_EQ(a.fg, b.fg);
            EXPECT_EQ(a.bg, b.bg);
            EXPECT_EQ(a.flags, b.flags);
            EXPECT_EQ(a.width, b.width);
        }
    }
    EXPECT_EQ(screen.view.lineText(-2), QStringLiteral("wide \u4e2d and e\u0301 reversed struck"));

    // 30,000 lines in chunks fed one after the other, three times the ring: exactly the last 10,000 stay.
    QByteArray burst;
    for (int line = 1; line <= 30000; ++line) burst += "\x1b[3" + QByteArray::number(line % 8) + "m" + QByteArray::number(line) + "\x1b[0m\r\n";
    // The chunks are cut by size, not at line ends, so numbers and colour sequences are often
    // divided between two feeds. The test waits only after the last one, which lets output pile up
    // while lines are being dropped from the ring.
    for (qsizetype at = 0; at < burst.size(); at += 65536) screen.view.feed(burst.mid(at, 65536));
    screen.view.waitUntilIdle();
    ASSERT_EQ(screen.view.scrollbackLines(), TerminalEmulatorView::scrollbackLimit);
    // Each line scrolls one up: the screen shows the last 23 and a blank row, the scrollback the 10,000
    // lines before them.
    EXPECT_EQ(screen.view.lineText(0), QStringLiteral("29978"));
    EXPECT_EQ(screen.view.lineText(-1), QStringLiteral("29977"));
    EXPECT_EQ(screen.view.lineText(-TerminalEmulatorView::scrollbackLimit), QStringLiteral("19978"));
    const auto oldest = screen.view.cellAt(-TerminalEmulatorView::scrollbackLimit, 0);
    ASSERT_TRUE(oldest);
    EXPECT_EQ(oldest->ch, U'1');
    // 19978 % 8 is 2, so the oldest line was written with pen 32. An X drawn with that same pen
    // gives the colour to compare with, and the test needs no knowledge of the palette.
    screen.show("\x1b[H\x1b[2J\x1b[3" + QByteArray::number(19978 % 8) + "mX");
    EXPECT_EQ(oldest->fg, screen.view.cellAt(0, 0)->fg) << "the oldest line kept its colour";
}

TEST(TerminalEmulatorView, OutputIsTakenAheadUpToABoundAndTheRestWhenItIsWritten)
{
    ViewUnderTest screen(100, 24);
    // The reply to a cursor report holds the emulator thread until the gate opens.
    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    // Replaces the fixture's sender with one that reports its arrival and then blocks. A promise
    // can be set only once, so nothing fed later in this test may cause a second reply.
    screen.view.setSender([&entered, open](const QByteArray &) {
        entered.set_value();
        open.wait();
    });
    // Opens the gate should the test leave early. It is declared after the screen and so runs
    // before the view is destroyed, when the emulator thread must no longer be held. The normal
    // path dismisses it first, as setting the promise twice would throw.
    auto opened = qScopeGuard([&] { gate.set_value(); });
    screen.view.feed("\x1b[6n");
    // Without this wait the emulator thread might not be held yet and could write the first chunks
    // away, so that more than four would be taken.
    entered.get_future().wait();

    // Quarters of the bound: four are taken while the emulator thread is busy, the fifth and sixth
    // only once they are written.
    const qsizetype quarter = TerminalEmulatorView::feedAheadBytes / 4;
    std::mutex lock;
    std::vector<int> taken;
    // Each chunk is quarter - 1 dots and a letter of its own, "a" to "f", so four of them add up
    // to the bound. The callback runs when a chunk is taken, either during feed() or later while
    // the emulator catches up, hence the lock around the list.
    for (int chunk = 0; chunk < 6; ++chunk)
        screen.view.feed(QByteArray(quarter - 1, '.') + char('a' + chunk), [&, chunk] {
            std::lock_guard guard(lock);
            taken.push_back(chunk);
        });
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3})) << "taken while the emulator thread is busy";
    }
    opened.dismiss();
    gate.set_value();
    screen.view.waitUntilIdle();
    EXPECT_EQ(taken, (std::vector<int>{0, 1, 2, 3, 4, 5})) << "the rest once written";
    // The cursor stands on the row where the output ended. The "f" of the sixth chunk at the end
    // of that row shows that the chunks held back were written too, and last.
    EXPECT_TRUE(screen.view.lineText(screen.view.cursor().first).endsWith(QLatin1Char('f'))) << "all of it, in order";
}

TEST(TerminalEmulatorView, TheGridFollowsTheWidget)
{
    ViewUnderTest screen(100, 24);
    EXPECT_EQ(screen.view.columns(), 100);
    EXPECT_EQ(screen.view.rows(), 24);
    std::vector<std::pair<int, int>> sizes;
    QObject::connect(&screen.view, &TerminalEmulatorView::gridSizeChanged, [&](int columns, int rows) { sizes.emplace_back(columns, rows); });
    screen.view.resize(screen.view.cellSize().width() * 80, screen.view.cellSize().height() * 30);
    // One signal is expected with both numbers changed, not one for each direction. The list is
    // read right after resize(), so the signal must be emitted during that call.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{80, 30}}));
    // 85 characters on 80 columns leave five for the second row. This tests the emulator's own
    // grid, which could lag behind the size that the widget reports.
    screen.show(QByteArray(85, 'x'));
    EXPECT_EQ(screen.view.lineText(0), QString(80, QLatin1Char('x'))) << "the emulator took the size";
    EXPECT_EQ(screen.view.lineText(1), QString(5, QLatin1Char('x')));
}

TEST(TerminalEmulatorView, KeysReachTheProgramAndAppChordsStayTheApplications)
{
    QMainWindow window;
    // Made on the heap because its view, a plain member, becomes the window's central widget. The
    // view has to be taken out of the window before the delete at the end; a window that still
    // owned it would try to delete a member.
    ViewUnderTest *screen = new ViewUnderTest(100, 24);
    window.setCentralWidget(&screen->view);
    int runs = 0;
    auto *run = new QAction(QStringLiteral("Run"), &window);
    // A window shortcut on Ctrl+R competes with the view for that key. The view must claim the key
    // first: byte 0x12 goes to the program and runs stays 0.
    run->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    QObject::connect(run, &QAction::triggered, [&] { ++runs; });
    window.addAction(run);
    window.show();
    window.activateWindow();
    screen->view.setFocus();
    struct Key {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QByteArray sent;
    };
    // Ctrl with a letter sends the letter's lowest five bits, so C (0x43) gives 0x03 and R (0x52)
    // gives 0x12. Alt puts an ESC before the key. The last two rows are chords left to the
    // application, so the program must receive nothing.
    const std::vector<Key> keys = {
        {"Ctrl+C", Qt::Key_C, Qt::ControlModifier, "\x03"},
        {"Ctrl+R", Qt::Key_R, Qt::ControlModifier, "\x12"},
        {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, "\x14"},
        {"Alt+B", Qt::Key_B, Qt::AltModifier, "\x1b" "b"},
        {"Enter", Qt::Key_Return, Qt::NoModifier, "\r"},
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
        {"Up", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
        {"Ctrl+Alt+Right", Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier, ""},
        {"Ctrl+Shift+T", Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    for (const Key &key : keys) {
        SCOPED_TRACE(key.name);
        QTest::keyClick(&screen->view, key.key, key.modifiers);
        EXPECT_EQ(screen->sent(), key.sent);
    }
    EXPECT_EQ(runs, 0) << "Ctrl+R is the program's";
    // Application cursor mode changes the arrow keys from ESC [ to ESC O, so the same Up key as in
    // the table now sends another sequence.
    screen->show("\x1b[?1h");
    QTest::keyClick(&screen->view, Qt::Key_Up);
    EXPECT_EQ(screen->sent(), QByteArray("\x1bOA")) << "application cursor mode";

    screen->show("copied text");
    screen->view.select(0, 0, 0, 5);
    QTest::keyClick(&screen->view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied"));
    EXPECT_EQ(screen->sent(), QByteArray());
    window.takeCentralWidget();
    delete screen;
}

namespace {

// The middle of a cell, in the widget.
QPoint cellCentre(const TerminalEmulatorView &view, int column, int row)
{
    const QSize cell = view.cellSize();
    return QPoint(cell.width() * column + cell.width() / 2, cell.height() * row + cell.height() / 2);
}

void sendMouse(TerminalEmulatorView &view, QEvent::Type type, QPoint at, Qt::MouseButtons held, ulong time)
{
    // A move names no button that caused it, while "held" tells which are down after the event:
    // left during press and move, none at the release. The view needs this to tell a drag from a
    // plain move.
    QMouseEvent event(type, QPointF(at), view.mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held, Qt::NoModifier);
    // The time is given by the caller, so whether clicks belong together does not depend on how
    // fast the test runs.
    event.setTimestamp(time);
    QApplication::sendEvent(&view, &event);
}

// Three quick clicks as the platform delivers them: the second press comes as a double click.
void tripleClick(TerminalEmulatorView &view, QPoint at)
{
    // The six events come 10 ms apart, from 100010 to 100060, close enough for one triple click.
    // They start long after the drags stamped 1000 to 1200, so the press that began a drag is not
    // counted with them.
    ulong time = 100000;
    for (const QEvent::Type press : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick, QEvent::MouseButtonPress}) {
        sendMouse(view, press, at, Qt::LeftButton, time += 10);
        sendMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton, time += 10);
    }
}

} // namespace

TEST(TerminalEmulatorView, AWrappedLineCopiesAsTheBytesWrittenAndATripleClickTakesAllOfIt)
{
    ViewUnderTest screen(105, 24);
    QByteArray line;
    // Thirty numbers of five digits make 150 characters: 105 fill the first row and 45 go on in
    // the second, whose last one is in column 44. As the numbers differ, a lost or doubled piece
    // at the wrap would show.
    for (int number = 10000; number < 10030; ++number) line += QByteArray::number(number);
    ASSERT_EQ(line.size(), 150);
    screen.show(line + "\r\nafter\r\n");
    ASSERT_EQ(screen.view.lineText(0), QString::fromLatin1(line.left(105)));
    ASSERT_EQ(screen.view.lineText(1), QString::fromLatin1(line.mid(105)));

    // Dragged from the first character to the last, then copied.
    sendMouse(screen.view, QEvent::MouseButtonPress, cellCentre(screen.view, 0, 0), Qt::LeftButton, 1000);
    sendMouse(screen.view, QEvent::MouseMove, cellCentre(screen.view, 44, 1), Qt::LeftButton, 1100);
    sendMouse(screen.view, QEvent::MouseButtonRelease, cellCentre(screen.view, 44, 1), Qt::NoButton, 1200);
    QTest::keyClick(&screen.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    // The copy is compared with the bytes that were sent: no line break where the row ended, and
    // no blanks from the unused part of the second row.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), line);

    // A triple click on either row takes both; on a line of its own, that line.
    for (const int row : {1, 0}) {
        // Selection and clipboard are emptied for each row. The text expected is the same both
        // times, so what the drag or the previous click left behind could otherwise pass for a new
        // copy.
        screen.view.clearSelection();
        QGuiApplication::clipboard()->clear();
        tripleClick(screen.view, cellCentre(screen.view, 10, row));
        QTest::keyClick(&screen.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), line) << row;
    }
    tripleClick(screen.view, cellCentre(screen.view, 2, 2));
    EXPECT_EQ(screen.view.selectedText(), QStringLiteral("after"));
    EXPECT_EQ(screen.sent(), QByteArray());
}

TEST(TerminalEmulatorView, OnlyALineWrittenPastItsLastColumnGoesOnWithoutABreak)
{
    ViewUnderTest screen(10, 4);
    struct Case {
        const char *name;
        QByteArray output;
        int fromLine; // view lines, scrollback negative; the selection runs to the end of `toLine`
        int toLine;
        QString copied;
    };
    // A full row does not wrap until one more character comes. "abcdefghij" followed by CR LF
    // therefore ends there and copies with a break, while an eleventh character makes the next row
    // part of the line. A wide character that finds a single free column moves down whole, and the
    // column left blank is not copied as a space.
    const std::vector<Case> cases = {
        {"wrapped", "abcdefghijKLM\r\n", 0, 1, "abcdefghijKLM"},
        {"a full line and a new one", "abcdefghij\r\nKLM\r\n", 0, 1, "abcdefghij\nKLM"},
        {"a space at the wrap is text", "abcdefghi KLM\r\n", 0, 1, "abcdefghi KLM"},
        {"colours change across the wrap", "abcdefghij\x1b[31mKLM\x1b[m\r\n", 0, 1, "abcdefghijKLM"},
        {"wrapped twice", "abcdefghij0123456789KLM\r\n", 0, 2, "abcdefghij0123456789KLM"},
        {"a wide character that does not fit wraps early", "abcdefghi\xe4\xb8\xad\r\n", 0, 1, "abcdefghi\u4e2d"},
        {"the screen cleared and written full", "abcdefghijKLM\x1b[H\x1b[2J" "0123456789\r\nxyz", 0, 1, "0123456789\nxyz"},
        {"the wrapped row erased and written full", "abcdefghijKLM\x1b[A\r\x1b[K" "0123456789\r\n", 0, 1, "0123456789\nKLM"},
        {"wrapped on the last row as the screen scrolls", "1\r\n2\r\n3\r\nabcdefghijKLM", 2, 3, "abcdefghijKLM"},
        {"scrolled into the scrollback", "abcdefghijKLM\r\n1\r\n2\r\n3\r\n4", -2, -1, "abcdefghijKLM"},
        {"longer than the screen, from its last row", "1\r\n2\r\n3\r\nabcdefghij0123456789abcdefghij0123456789ABCDEFGHIJ", -1, 3,
         "abcdefghij0123456789abcdefghij0123456789ABCDEFGHIJ"},
    };
    for (const Case &step : cases) {
        SCOPED_TRACE(step.name);
        // One view of ten columns and four rows serves all cases. The restart empties the screen
        // and scrollback, without which the negative line numbers would point at an earlier case's
        // output.
        screen.view.restart();
        screen.show(step.output);
        // Column 9 is the last of the ten, so the selection covers its rows to the edge. Where a
        // row is shorter than that, the rest is left out of the text.
        screen.view.select(step.fromLine, 0, step.toLine, 9);
        EXPECT_EQ(screen.view.selectedText(), step.copied);
        // A triple click on the last row takes the line it belongs to.
        if (step.toLine >= 0 && !step.copied.contains(QLatin1Char('\n'))) {
            tripleClick(screen.view, cellCentre(screen.view, 0, step.toLine));
            EXPECT_EQ(screen.view.selectedText(), step.copied);
        }
    }
}

// Each form of erase, beside a line that goes on over rows, copies as xterm 379 (Debian) copies the same
// bytes at the same size with the same clicks and drags. Those copies were taken with scripts/xterm-copy
// (under Xvfb, jump scroll off so that xterm takes each sequence as it comes, the pointer moved by xdotool
// and the primary selection read back), scrolled back by a turn of the wheel where a row says so. xterm ends a
// pick that runs past its last row's text with a newline unless that row is the screen's last; the view
// ends a copy with none, so that newline is left out here. A triple click of xterm's stops at the edges of
// what is shown, the view's takes the whole line, so only lines shown whole are picked so. Where an erase of the display emptied the row
// that the scrollback's last line went on in, the view no longer joins them; xterm still does when scrolled
// back, as noted on those picks.
TEST(TerminalEmulatorView, AfterEveryEraseACopyHoldsWhatXtermCopies)
{
    struct Pick {
        // Rows count from the top of what is shown, not from the start of the screen. Scrolled
        // back by 4, row 0 is the oldest of the four lines brought into view and row 4 is the top
        // row of the screen.
        bool wholeLine = false; // a triple click at (column, row); else a drag from there to (toColumn, toRow)
        int column = 0;
        int row = 0;
        int toColumn = 0;
        int toRow = 0;
        QString copied;
    };
    // A triple click has no end point; the start is given twice merely to fill the members that a
    // drag uses.
    const auto line = [](int column, int row, const QString &copied) { return Pick{true, column, row, column, row, copied}; };
    const auto drag = [](int column, int row, int toColumn, int toRow, const QString &copied) {
        return Pick{false, column, row, toColumn, toRow, copied};
    };
    struct Case {
        const char *name;
        int columns;
        int rows;
        QByteArray output;
        int scrolledBack;
        std::vector<Pick> picks;
    };
    // A line over three rows, then a new line.
    const QByteArray wrapped = "abcdefghij0123456789KLM\r\n";
    // On eight rows, a line of ten rows whose first two went into the scrollback: its last line goes on
    // in the top row.
    QByteArray pastTheTop = "1\r\n2\r\n";
    // Twelve rows on a screen of eight push four: "1", "2", the row of a's and the row of b's. The
    // c's are then in the top row. Scrolled back by 4, the a's are shown in row 2 and the d's in
    // row 5, which is where the drags of these cases run.
    for (char letter = 'a'; letter <= 'j'; ++letter) pastTheTop += QByteArray(10, letter);
    // Three lines of 250 characters on 105 columns.
    QByteArray longLines;
    for (int number = 0; number < 3; ++number) {
        for (int at = 0; at < 250; ++at) longLines += at % 26 == 0 ? char('A' + (number + at / 26) % 26) : char('a' + at % 26);
        longLines += "\r\n";
    }
    // A drag over four rows holds three breaks if no row runs on into the next, and each one
    // missing is a join that survived. ED 0 from the start of the second row gives
    // "abcdefghij\n\n": the first row still runs on into the emptied one. EL 2 keeps both joins of
    // its row and gives "abcdefghijKLM", while EL 0 keeps the join before the row and ends the
    // line there, so KLM follows after a break.
    const std::vector<Case> cases = {
        {"ED 0 from the middle of a wrapped row", 10, 4, wrapped + "\x1b[1;4H\x1b[J", 0,
         {line(0, 0, "abc"),
          drag(0, 0, 9, 3, "abc\n\n\n")}},
        {"ED 0 from the start of the row a line goes on in", 10, 4, wrapped + "\x1b[2;1H\x1b[J", 0,
         {line(0, 0, "abcdefghij"),
          drag(0, 0, 9, 3, "abcdefghij\n\n")}},
        {"ED 1 into a wrapped row", 10, 4, wrapped + "\x1b[2;5H\x1b[1J", 0,
         {line(6, 1, "     56789KLM"),
          drag(0, 0, 9, 3, "\n     56789KLM\n")}},
        {"ED 1 to the last column of a wrapped row", 10, 4, wrapped + "\x1b[2;10H\x1b[1J", 0,
         {line(0, 2, "KLM"),
          drag(0, 0, 9, 3, "\nKLM\n")}},
        {"ED 2, then written", 10, 4, wrapped + "\x1b[2J\x1b[Hshown", 0,
         {line(0, 0, "shown"),
          drag(0, 0, 9, 3, "shown\n\n\n")}},
        {"EL 0 in a wrapped row", 10, 4, wrapped + "\x1b[2;5H\x1b[K", 0,
         {line(0, 0, "abcdefghij0123"),
          drag(0, 0, 9, 3, "abcdefghij0123\nKLM\n")}},
        {"EL 1 in a wrapped row", 10, 4, wrapped + "\x1b[2;5H\x1b[1K", 0,
         {line(6, 1, "abcdefghij     56789KLM"),
          drag(0, 0, 9, 3, "abcdefghij     56789KLM\n")}},
        {"EL 1 to the last column of a wrapped row", 10, 4, wrapped + "\x1b[2;10H\x1b[1K", 0,
         {line(0, 0, "abcdefghijKLM"),
          drag(0, 0, 9, 3, "abcdefghijKLM\n")}},
        {"EL 2 in a wrapped row", 10, 4, wrapped + "\x1b[2;5H\x1b[2K", 0,
         {line(0, 0, "abcdefghijKLM"),
          drag(0, 0, 9, 3, "abcdefghijKLM\n")}},
        {"EL 2 on the first row of a wrapped line, then written", 10, 4, wrapped + "\x1b[1;1H\x1b[2Kxyz", 0,
         {line(0, 0, "xyz0123456789KLM"),
          drag(0, 0, 9, 3, "xyz0123456789KLM\n")}},
        {"a line wrapped in a scroll region", 10, 4, QByteArray("\x1b[2;3r\x1b[2;1Habcdefghij0123"), 0,
         {line(0, 1, "abcdefghij0123"),
          drag(0, 0, 9, 3, "\nabcdefghij0123\n")}},
        {"a wrapped line scrolled up in a region at the top", 10, 4, QByteArray("\x1b[1;3r\x1b[3;1Habcdefghij0123\x1b[r"), 0,
         {line(0, 1, "abcdefghij0123"),
          drag(0, 0, 9, 3, "\nabcdefghij0123\n")}},
        {"a wrapped line scrolled up in a region below the top", 10, 4, QByteArray("\x1b[1;1Htop\x1b[2;3r\x1b[3;1Habcdefghij0123456789xyz\x1b[r"), 0,
         {line(0, 1, "0123456789xyz"),
          drag(0, 0, 9, 3, "top\n0123456789xyz\n")}},
        {"ED 0 in a scroll region", 10, 4, QByteArray("\x1b[2;3r\x1b[2;1Habcdefghij0123\x1b[2;5H\x1b[J\x1b[r"), 0,
         {line(0, 1, "abcd"),
          drag(0, 0, 9, 3, "\nabcd\n\n")}},
        {"EL 0 under a line wrapped before the region was set", 10, 4, wrapped + "\x1b[2;3r\x1b[2;5H\x1b[K\x1b[r", 0,
         {line(0, 0, "abcdefghij0123"),
          drag(0, 0, 9, 3, "abcdefghij0123\nKLM\n")}},
        {"ED 2 in a scroll region", 10, 4, QByteArray("\x1b[2;3rabcdefghij0123456789KLM\r\n\x1b[2J\x1b[1;1Hshown\x1b[r"), 0,
         {line(0, 0, "shown"),
          drag(0, 0, 9, 3, "shown\n\n\n")}},
        {"a line that went on past the top", 10, 8, pastTheTop, 4,
         {drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd")}},
        {"ED 2 after a line went on past the top", 10, 8, pastTheTop + "\x1b[H\x1b[2Jshown", 4,
         {
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown"
          line(0, 3, "aaaaaaaaaabbbbbbbbbb"),
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown"
          line(0, 4, "shown"),
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown\n"
          drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbb\nshown\n")}},
        {"ED 2 after a line went on past the top, not scrolled back", 10, 8, pastTheTop + "\x1b[H\x1b[2Jshown", 0,
         {line(0, 0, "shown"),
          drag(0, 0, 9, 3, "shown\n\n\n")}},
        {"ED 0 from the top after a line went on past it", 10, 8, pastTheTop + "\x1b[H\x1b[Jshown", 4,
         {
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown"
          line(0, 3, "aaaaaaaaaabbbbbbbbbb"),
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown\n"
          drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbb\nshown\n")}},
        {"ED 0 from the middle of the top row", 10, 8, pastTheTop + "\x1b[1;4H\x1b[J", 4,
         {line(0, 3, "aaaaaaaaaabbbbbbbbbbccc"),
          drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbbccc\n")}},
        {"ED 1 below the top row after a line went on past it", 10, 8, pastTheTop + "\x1b[2;1H\x1b[1J\x1b[Hshown", 4,
         {
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown"
          line(0, 3, "aaaaaaaaaabbbbbbbbbb"),
          // xterm copies "aaaaaaaaaabbbbbbbbbbshown\n ddddddddd"
          drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbb\nshown\n ddddddddd")}},
        {"ED 1 in the top row", 10, 8, pastTheTop + "\x1b[1;5H\x1b[1J", 4,
         {drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbb     cccccdddddddddd")}},
        {"EL 2 on the top row after a line went on past it", 10, 8, pastTheTop + "\x1b[H\x1b[2Kshown", 4,
         {drag(0, 2, 9, 5, "aaaaaaaaaabbbbbbbbbbshowndddddddddd")}},
        {"ED 3", 10, 8, pastTheTop + "\x1b[3J", 4,
         {line(0, 0, "ccccccccccddddddddddeeeeeeeeeeffffffffffgggggggggghhhhhhhhhhiiiiiiiiiijjjjjjjjjj"),
          drag(0, 0, 9, 3, "ccccccccccddddddddddeeeeeeeeeeffffffffff")}},
        {"clear", 10, 8, pastTheTop + "\x1b[H\x1b[2J\x1b[3Jshown", 4,
         {line(0, 0, "shown"),
          drag(0, 0, 9, 3, "shown\n\n\n")}},
        {"clear after lines of 250 characters", 105, 6, longLines + "[user@host work]$\x1b[H\x1b[2J\x1b[3J[user@host work]$", 0,
         {line(3, 0, "[user@host work]$"),
          drag(0, 0, 104, 1, "[user@host work]$\n")}},
        {"Ctrl+L after lines of 250 characters", 105, 6, longLines + "[user@host work]$\x1b[H\x1b[2J[user@host work]$", 0,
         {line(3, 0, "[user@host work]$"),
          drag(0, 0, 104, 1, "[user@host work]$\n")}},
        {"ESC [ 3 J after lines of 250 characters", 105, 6, longLines + longLines + "[user@host work]$\x1b[3J", 0,
         {line(3, 0, QStringLiteral("bcdefghijklmnopqrstuvwxyzGbcdefghijklmnopqrstuvwxyzHbcdefghijklmnopqrstuvwxyzIbcdefghijklmnopqrstuvwxyzJbcdefghijklmnopqrstuvwxyzKbcdefghijklmnop")),
          line(3, 5, "[user@host work]$")}},
    };
    for (const Case &step : cases) {
        SCOPED_TRACE(step.name);
        // Each case needs its own grid size, so it gets a view of its own and nothing is carried
        // over from the case before.
        ViewUnderTest screen(step.columns, step.rows);
        screen.show(step.output);
        // Cases that erased the scrollback have nothing to scroll to, so a value of 4 leaves them
        // at the bottom and their picks point at the screen's own rows. After ED 3, row 0 is then
        // the row of c's.
        screen.view.scrollLines(step.scrolledBack);
        for (const Pick &pick : step.picks) {
            screen.view.clearSelection();
            // Emptied before each pick, so that a pick that copied nothing cannot pass with the
            // text of the one before.
            QGuiApplication::clipboard()->clear();
            if (pick.wholeLine) {
                tripleClick(screen.view, cellCentre(screen.view, pick.column, pick.row));
            } else {
                sendMouse(screen.view, QEvent::MouseButtonPress, cellCentre(screen.view, pick.column, pick.row), Qt::LeftButton, 1000);
                sendMouse(screen.view, QEvent::MouseMove, cellCentre(screen.view, pick.toColumn, pick.toRow), Qt::LeftButton, 1100);
                sendMouse(screen.view, QEvent::MouseButtonRelease, cellCentre(screen.view, pick.toColumn, pick.toRow), Qt::NoButton, 1200);
            }
            QTest::keyClick(&screen.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), pick.copied) << "picked at " << pick.column << ',' << pick.row;
        }
        // Erase Scrollback leaves none.
        if (step.output.contains("\x1b[3J")) EXPECT_EQ(screen.view.scrollbackLines(), 0);
    }
}

TEST(TerminalEmulatorView, TheMouseIsReportedOnlyWhenAskedForAndShiftStillSelects)
{
    ViewUnderTest screen;
    screen.show("word");
    const QSize cell = screen.view.cellSize();
    const QPoint third(cell.width() * 2 + 1, cell.height() / 2); // row 1, column 3 in the report
    QTest::mouseClick(&screen.view, Qt::LeftButton, Qt::NoModifier, third);
    EXPECT_EQ(screen.sent(), QByteArray()) << "no report unless asked for";
    screen.show("\x1b[?1000h");
    QTest::mouseClick(&screen.view, Qt::LeftButton, Qt::NoModifier, third);
    // In this encoding each number has 32 added. The press is button 0, column 3, row 1, sent as
    // 0x20 0x23 0x21. A release does not tell which button it was and sends 3, so it starts with
    // 0x23.
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[M" "\x20" "\x23" "\x21" "\x1b[M" "\x23" "\x23" "\x21"));
    // Reporting is still on, so Shift alone decides that this double click stays in the view. It
    // selects the word under the pointer and the program hears nothing.
    QTest::mouseDClick(&screen.view, Qt::LeftButton, Qt::ShiftModifier, third);
    EXPECT_EQ(screen.sent(), QByteArray()) << "Shift selects instead";
    EXPECT_EQ(screen.view.selectedText(), QStringLiteral("word"));
}

TEST(TerminalEmulatorView, PastesTakeTheSafeForm)
{
    ViewUnderTest screen;
    // The text carries the sequence that ends a bracketed paste. Passed on unchanged, it would
    // close the bracket early and the program would take the rest as typed.
    QGuiApplication::clipboard()->setText(QStringLiteral("a\x1b[201~ rm -rf ~\n"));
    screen.show("\x1b[?2004h");
    screen.view.paste();
    // The ESC inside the text is removed, which leaves "[201~" as plain characters, and the line
    // feed becomes a carriage return. The one end marker left is the view's own.
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[200~a[201~ rm -rf ~\r\x1b[201~"));
    EXPECT_TRUE(screen.view.pasteText(QStringLiteral("one\ntwo\n")));
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[200~one\rtwo\r\x1b[201~"));

    screen.show("\x1b[?2004l");
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray("a[201~ rm -rf ~\r"));
    // Without bracketed paste each line end would act as Enter, so pasteText() refuses two lines,
    // returns false and sends nothing. The same text was accepted above while the mode was on.
    EXPECT_FALSE(screen.view.pasteText(QStringLiteral("one\ntwo\n")));
    EXPECT_EQ(screen.sent(), QByteArray());
    // A single line with its line end is still accepted without the mode. The control characters
    // 0x07 and 0x9B are dropped from it and the line feed becomes a carriage return.
    EXPECT_TRUE(screen.view.pasteText(QStringLiteral("echo one\x07\x9b\n")));
    EXPECT_EQ(screen.sent(), QByteArray("echo one\r"));

    int asked = 0;
    // Refuses the first paste and allows the second, so both outcomes are seen with the same
    // clipboard text. A refusal must send nothing at all, not a part of the text.
    screen.view.acceptPaste = [&](const QString &) { return ++asked > 1; };
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray()) << "refused by the check";
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray("a[201~ rm -rf ~\r"));
}

TEST(TerminalEmulatorView, TheWheelAndShiftPageKeysScrollBackAndOutputLeavesTheViewWhereItIs)
{
    ViewUnderTest screen(100, 24);
    QByteArray lines;
    for (int line = 1; line <= 200; ++line) lines += QByteArray::number(line) + "\r\n";
    screen.show(lines); // 200 lines and a blank one on 24 rows push 177
    ASSERT_EQ(screen.view.scrollbackLines(), 177);
    // 120 units of angle make one notch, and a notch moves the view by three lines. Positive turns
    // go back towards older lines.
    auto wheel = [&](int notches) {
        const QPointF at(10, 10);
        QWheelEvent event(at, screen.view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&screen.view, &event);
    };
    auto page = [&](Qt::Key key) { QTest::keyClick(&screen.view, key, Qt::ShiftModifier); };
    struct Step {
        const char *name;
        std::function<void()> act;
        int scrolledBack;
    };
    // The steps build on each other, so their order matters. A page is 23 lines, one less than the
    // screen. Ten lines of output while scrolled back raise the distance from 23 to 33 so that the
    // same text stays in view, and a page more gives 56. The oldest line is then 177 + 10 = 187
    // back.
    const std::vector<Step> steps = {
        {"a notch up", [&] { wheel(1); }, 3},
        {"Shift+PageUp", [&] { page(Qt::Key_PageUp); }, 3 + 23},
        {"a notch down", [&] { wheel(-1); }, 23},
        {"ten lines of output, then Shift+PageUp", [&] { screen.show(QByteArray("more\r\n").repeated(10)); page(Qt::Key_PageUp); }, 23 + 10 + 23},
        {"Shift+PageDown", [&] { page(Qt::Key_PageDown); }, 23 + 10},
        {"three pages down stop at the bottom", [&] { for (int i = 0; i < 3; ++i) page(Qt::Key_PageDown); }, 0},
        {"a hundred notches up stop at the oldest line", [&] { wheel(100); }, 187},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(screen.view.scrolledBack(), step.scrolledBack);
        EXPECT_EQ(screen.sent(), QByteArray()) << "scrolling sends the program nothing";
    }
}

namespace {

// Gives 1 for equal colours and 21 for black and white, (1 + 0.05) / (0 + 0.05). The lighter
// colour is put on top whichever argument it is, so the order of the two does not matter.
double contrastRatio(QRgb a, QRgb b)
{
    auto luminance = [](QRgb rgb) {
        auto channel = [](int value) {
            const double c = value / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

TEST(TerminalEmulatorView, InkReadsOnItsBackgroundAtLeastFourAndAHalfToOne)
{
    struct Row {
        const char *name;
        QRgb foreground;
        QRgb background;
    };
    // The first three pairs are hard to read as they stand, with ratios of about 1.3, 1.1 and 1.8,
    // so the view has to draw another ink. The last has 21 and must be left alone.
    const std::vector<Row> rows = {
        {"grey on dark grey", qRgb(60, 60, 60), qRgb(40, 40, 40)},
        {"yellow on white", qRgb(255, 255, 0), qRgb(255, 255, 255)},
        {"blue on black", qRgb(0, 0, 200), qRgb(0, 0, 0)},
        {"white on black stays", qRgb(255, 255, 255), qRgb(0, 0, 0)},
    };
    ViewUnderTest screen;
    const QSize cell = screen.view.cellSize();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen.view.restart();
        // Underlined, so the ink covers whole pixels of its line.
        screen.show(QStringLiteral("\x1b[38;2;%1;%2;%3;48;2;%4;%5;%6;4mMMMM\x1b[0m")
                        .arg(qRed(row.foreground)).arg(qGreen(row.foreground)).arg(qBlue(row.foreground))
                        .arg(qRed(row.background)).arg(qGreen(row.background)).arg(qBlue(row.background))
                        .toUtf8());
        // Takes just the four cells that were written. The caret stands in the fifth and stays out
        // of the picture, where its colour could be mistaken for ink.
        const QImage image = screen.view.grab(QRect(0, 0, cell.width() * 4, cell.height())).toImage();
        // The top left pixel has to show the background as the program asked for it: contrast may
        // be gained by changing the ink, not what lies behind it.
        ASSERT_EQ(image.pixel(0, 0) & RGB_MASK, row.background & RGB_MASK);
        // Edges of letters are blends of ink and background. Searching for the pixel that stands
        // out most finds the full ink colour, which the underline is sure to contain.
        QRgb ink = row.background;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (contrastRatio(image.pixel(x, y), row.background) > contrastRatio(ink, row.background)) ink = image.pixel(x, y);
        EXPECT_GE(contrastRatio(ink, row.background), TerminalEmulatorView::minimumContrast);
        if (contrastRatio(row.foreground, row.background) >= TerminalEmulatorView::minimumContrast) {
            EXPECT_EQ(ink & RGB_MASK, row.foreground & RGB_MASK) << "a readable colour is drawn as it is";
        }
    }
}

TEST(TerminalEmulatorView, InputMethodCommitsReachTheProgramAsUtf8)
{
    ViewUnderTest screen;
    struct Row {
        const char *name;
        QString preedit;
        QString commit;
        QByteArray sent;
    };
    // Text still being composed is the input method's and must not reach the program; only the
    // commit does. The emoji is two UTF-16 units in the QString but has to leave as one sequence
    // of four bytes.
    const std::vector<Row> rows = {
        {"composing sends nothing", QStringLiteral("にほ"), QString(), ""},
        {"a commit", QString(), QStringLiteral("日本語"), "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
        {"an accent", QString(), QStringLiteral("é"), "\xc3\xa9"},
        {"an emoji", QString(), QString::fromUcs4(U"\U0001F600", 1), "\xf0\x9f\x98\x80"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QInputMethodEvent event(row.preedit, {});
        event.setCommitString(row.commit);
        QApplication::sendEvent(&screen.view, &event);
        EXPECT_EQ(screen.sent(), row.sent);
    }
}

TEST(TerminalEmulatorView, ADraggedSelectionIsThePrimarySelectionAndAMiddleClickPastesIt)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Platforms without a primary selection cannot show either half of this test, so it is skipped
    // there and not failed.
    if (!clipboard->supportsSelection()) GTEST_SKIP() << "this platform has no primary selection (run under xcb)";
    ViewUnderTest screen;
    screen.show("select these words");
    const QSize cell = screen.view.cellSize();
    auto at = [&](int column) { return QPoint(cell.width() * column + cell.width() / 2, cell.height() / 2); };
    // Puts a known text on the ordinary clipboard, so that the test can tell if the drag writes
    // there and if the middle click reads from the wrong one.
    clipboard->setText(QStringLiteral("clipboard"));
    QTest::mousePress(&screen.view, Qt::LeftButton, Qt::NoModifier, at(7));
    // The move has to carry the left button as held to count as a drag. It ends in column 11, the
    // last letter of "these", which starts in column 7.
    QMouseEvent move(QEvent::MouseMove, QPointF(at(11)), screen.view.mapToGlobal(QPointF(at(11))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&screen.view, &move);
    QTest::mouseRelease(&screen.view, Qt::LeftButton, Qt::NoModifier, at(11));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("these"));
    EXPECT_EQ(clipboard->text(), QStringLiteral("clipboard")) << "the clipboard is only written by a copy";
    QTest::mouseClick(&screen.view, Qt::MiddleButton, Qt::NoModifier, at(0), 1000);
    EXPECT_EQ(screen.sent(), QByteArray("these"));
}

TEST(TerminalEmulatorView, EveryModeOfOneSequenceAppliesAndTheWheelIsReportedOnlyWhileTheMouseIs)
{
    ViewUnderTest screen;
    const QSize cell = screen.view.cellSize();
    const QPoint at(cell.width() * 4 + 1, cell.height() * 2 + 1); // row 3, column 5 in the reports
    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWheelEvent event(at, screen.view.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&screen.view, &event);
    };
    // Forty lines and the blank one after them push 17 lines on 24 rows, enough for the steps that
    // scroll back by three.
    screen.show(QByteArray("line\r\n").repeated(40));
    struct Step {
        const char *name;
        QByteArray output; // what the program writes first
        std::function<void()> act;
        QByteArray sent;
        int scrolledBack;
    };
    // Modes set by one step stay on for the next. With SGR reporting a notch up is button 64 and a
    // notch down 65, one report for each notch and no release. In the X10 encoding 32 is added to
    // every number, so 64, 5 and 3 become "`", "%" and "#". The last step needs modes 1 and 2004
    // both applied from one sequence.
    const std::vector<Step> steps = {
        {"no reporting: the wheel scrolls back", "", [&] { wheel(1); }, "", 3},
        {"ncurses' request sets SGR and click reporting", "\x1b[?1006;1000h", [&] { QTest::mouseClick(&screen.view, Qt::LeftButton, Qt::NoModifier, at); },
         "\x1b[<0;5;3M\x1b[<0;5;3m", 0},
        {"a notch up and two down", "", [&] { wheel(1); wheel(-2); }, "\x1b[<64;5;3M\x1b[<65;5;3M\x1b[<65;5;3M", 0},
        {"Shift+wheel still scrolls back", "", [&] { wheel(1, Qt::ShiftModifier); }, "", 3},
        {"a program's reset of both stops the reports", "\x1b[?1000;1006l", [&] { wheel(-1); }, "", 0},
        {"click reporting in the X10 encoding", "\x1b[?1000h", [&] { wheel(1); }, "\x1b[M`%#", 0},
        {"three modes at once", "\x1b[?1000l\x1b[?1;2004;1004h", [&] {
             QTest::keyClick(&screen.view, Qt::Key_Up);
             screen.view.pasteText(QStringLiteral("p"));
         }, "\x1b" "OA\x1b[200~p\x1b[201~", 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        screen.show(step.output);
        // Drops whatever the mode sequences themselves may have caused, so the comparison below
        // holds only the bytes of the step's own action.
        screen.sent();
        step.act();
        EXPECT_EQ(screen.sent(), step.sent);
        EXPECT_EQ(screen.view.scrolledBack(), step.scrolledBack);
        // Goes far past the bottom to end there. Each step's scrolledBack is counted from the
        // bottom, unlike in the wheel test above where the positions add up.
        screen.view.scrollLines(-1000);
    }
}

TEST(TerminalEmulatorView, AltWithTheWheelIsReportedAsTheWheelTurnedWhereQtSwapsTheWheels)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "only Qt's X11 platform swaps the wheels with Alt (run under xcb)";
    ViewUnderTest screen;
    const QPoint at = cellCentre(screen.view, 4, 2);
    screen.show("\x1b[?1000h");
    // How Qt hands over Alt with X11's buttons 4 (up) and 6 (left); the bytes are xterm's.
    for (const auto &[delivered, report] : {std::pair(QPoint(120, 0), QByteArray("1b5b4d682523")),
                                            std::pair(QPoint(0, 120), QByteArray("1b5b4d6a25231b5b4d2b2523"))}) {
        // Qt gives the upward wheel as a horizontal turn when Alt is held, and it must be reported
        // as up: 0x68 is 32 + 64 for the wheel + 8 for Alt. The sideways turn is button 6, sent as
        // 0x6a with 2 more, and is followed by a release, 0x2b, which is 32 + 8 + 3. The last two
        // bytes are column 5 and row 3.
        QWheelEvent event(at, screen.view.mapToGlobal(at), QPoint(), delivered, Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&screen.view, &event);
        EXPECT_EQ(screen.sent().toHex(), report);
    }
}

TEST(TerminalEmulatorView, FocusIsReportedToAProgramThatAskedForIt)
{
    QMainWindow window;
    QLineEdit *other = new QLineEdit;
    QWidget *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    ViewUnderTest *screen = new ViewUnderTest(40, 10);
    layout->addWidget(&screen->view);
    layout->addWidget(other);
    window.setCentralWidget(column);
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    // The focus starts on the other field, and replies so far are dropped. Each setFocus() below
    // is then a real change into or out of the view.
    other->setFocus();
    QCoreApplication::processEvents();
    screen->sent();
    // Enters and leaves the view before the program has asked for reports. Both must stay silent,
    // as a program that does not know these sequences would take them for typed keys.
    screen->view.setFocus();
    other->setFocus();
    EXPECT_EQ(screen->sent(), QByteArray()) << "not asked for";
    screen->show("\x1b[?1004h");
    screen->view.setFocus();
    EXPECT_EQ(screen->sent(), QByteArray("\x1b[I"));
    other->setFocus();
    EXPECT_EQ(screen->sent(), QByteArray("\x1b[O"));
    // The view is a member of the object deleted next, yet also a child in the window. It is taken
    // out of the layout and freed of its parent first, so that the window does not delete it a
    // second time.
    layout->removeWidget(&screen->view);
    screen->view.setParent(nullptr);
    delete screen;
}

TEST(TerminalEmulatorView, ALinkBelongsToTheCellsItWroteAndOnlyWhileTheyHoldIt)
{
    ViewUnderTest screen(40, 6);
    const QByteArray a = "\x1b]8;;https://a.test\x1b\\";
    const QByteArray b = "\x1b]8;;https://b.test\x1b\\";
    const QByteArray end = "\x1b]8;;\x1b\\";
    struct Row {
        const char *name;
        QByteArray output;
        QStringList links; // the link of columns 0 to 7 of row 0, "-" for none
    };
    auto links = [](std::initializer_list<const char *> each) {
        QStringList list;
        for (const char *link : each) list << QString::fromLatin1(link);
        return list;
    };
    // A link goes with the cells and not with the place: text written over it or an erase takes it
    // away, for just the cells touched. Link B starts after CR and two columns to the right, so it
    // replaces columns 2 to 4 and link A goes on at both sides. SGR 11 to 13 choose alternate
    // fonts and must not be mistaken for links.
    const std::vector<Row> rows = {
        {"a link", a + "docs" + end + " x", links({"a", "a", "a", "a", "-", "-", "-", "-"})},
        {"a link, clear, plain text at the same place", a + "docs" + end + "\x1b[H\x1b[2Jdocs", links({"-", "-", "-", "-", "-", "-", "-", "-"})},
        {"a link, erased to the end of the line", a + "docs" + end + "\r\x1b[K", links({"-", "-", "-", "-", "-", "-", "-", "-"})},
        {"link A, then link B over part of it", a + "aaaaaaaa" + end + "\r\x1b[2C" + b + "bbb" + end,
         links({"a", "a", "b", "b", "b", "a", "a", "a"})},
        {"link B over all of link A", a + "aaaa" + end + "\r" + b + "bbbb" + end, links({"b", "b", "b", "b", "-", "-", "-", "-"})},
        {"an SGR reset inside the link keeps it", a + "\x1b[1mdo\x1b[0mcs" + end + " x", links({"a", "a", "a", "a", "-", "-", "-", "-"})},
        {"a program's own alternate font makes no link", a + "docs" + end + "\x1b[H\x1b[2J\x1b[11;12;13mdocs", links({"-", "-", "-", "-", "-", "-", "-", "-"})},
        {"ten links in turn, each its own", [&] {
             QByteArray out;
             // Ten links of one cell each, with two addresses taking turns. Returning to an
             // address used before must give that address again; the last two cells lie beyond the
             // eight columns compared.
             for (int i = 0; i < 10; ++i) out += "\x1b]8;;https://" + QByteArray(1, char('a' + i % 2)) + ".test\x1b\\" + char('0' + i) + end;
             return out;
         }(), links({"a", "b", "a", "b", "a", "b", "a", "b"})},
    };
    auto shownLinks = [&] {
        QStringList list;
        for (int column = 0; column < 8; ++column) {
            const QString link = screen.view.linkAt(0, column);
            list << (link.isEmpty() ? QStringLiteral("-") : link.mid(8, 1));
        }
        return list;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen.view.restart();
        screen.show(row.output);
        EXPECT_EQ(shownLinks(), row.links);
    }

    // The alternate screen has links of its own; back on the main screen its links are the ones before.
    screen.view.restart();
    screen.show(a + "main" + end + "\x1b[?1049h");
    EXPECT_EQ(shownLinks(), links({"-", "-", "-", "-", "-", "-", "-", "-"})) << "the alternate screen starts blank";
    // The program is still on the alternate screen in row 0. Its link covers the same four cells
    // as "main" on the other screen, so a store shared by both would give "b" after the switch
    // back.
    screen.show("\r" + b + "alt!" + end);
    EXPECT_EQ(shownLinks(), links({"b", "b", "b", "b", "-", "-", "-", "-"}));
    screen.show("\x1b[?1049l");
    EXPECT_EQ(shownLinks(), links({"a", "a", "a", "a", "-", "-", "-", "-"}));

    // Scrolled into the scrollback, a line keeps the links of its cells.
    screen.show(QByteArray("\r\n").repeated(10));
    // From row 0 of six, five line ends reach the bottom and the other five scroll. "main" was the
    // first line pushed, so it is now line -5, and its link must have moved with it.
    EXPECT_EQ(screen.view.linkAt(-5, 0), QStringLiteral("https://a.test"));
    EXPECT_EQ(screen.view.lineText(-5), QStringLiteral("main"));
}

TEST(TerminalEmulatorView, CtrlClickOpensTheLinkWhoseAddressTheTooltipShowed)
{
    ViewUnderTest screen(40, 6);
    // A link is written and cleared away, then plain text takes its cells in row 0. The second
    // link stands in row 1. Both the text and the second address contain markup characters, for
    // the tooltip's sake.
    screen.show("\x1b]8;;https://old.test\x1b\\docs\x1b]8;;\x1b\\\x1b[H\x1b[2Jplain <b>text</b>\r\n\x1b]8;;https://new.test/<b>\x1b\\here\x1b]8;;\x1b\\");
    const QSize cell = screen.view.cellSize();
    auto point = [&](int row, int column) { return QPoint(cell.width() * column + cell.width() / 2, cell.height() * row + cell.height() / 2); };
    QStringList opened;
    QObject::connect(&screen.view, &TerminalEmulatorView::linkActivated, [&](const QString &uri) { opened << uri; });
    // Sends the help event straight to the view, without waiting for the pointer to rest. An empty
    // result means that no tooltip is visible.
    auto tooltip = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, screen.view.mapToGlobal(at));
        QApplication::sendEvent(&screen.view, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    EXPECT_EQ(tooltip(point(0, 1)), QString()) << "plain text where an old link was";
    // This click must open nothing. That is checked at the end, where the list of opened addresses
    // has to hold the second link alone.
    QTest::mouseClick(&screen.view, Qt::LeftButton, Qt::ControlModifier, point(0, 1));
    const QString shown = tooltip(point(1, 1));
    // The tooltip may show rich text, so the address has to be escaped there. The signal, however,
    // must carry it as the program wrote it, with "<b>" in it.
    EXPECT_TRUE(shown.contains(QLatin1String("https://new.test/&lt;b&gt;"))) << shown.toStdString() << " (shown as text, not markup)";
    QTest::mouseClick(&screen.view, Qt::LeftButton, Qt::ControlModifier, point(1, 1));
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, QStringList({QStringLiteral("https://new.test/<b>")}));
    // The tooltip belongs to the whole application, so it is hidden here and not left showing for
    // the tests that follow.
    QToolTip::hideText();
}

TEST(TerminalEmulatorView, EveryCombiningMarkIsKeptAndCopiedBackByteForByte)
{
    ViewUnderTest screen(40, 6);
    // "Việt" decomposed: e, a dot below and a circumflex; then five marks on one letter, libvterm's most.
    const QByteArray viet = "Vie\xcc\xa3\xcc\x82t";
    const QByteArray five = "a\xcc\x81\xcc\x82\xcc\x83\xcc\x84\xcc\x85";
    screen.show(viet + ' ' + five);
    EXPECT_EQ(screen.view.lineText(0).toUtf8(), viet + ' ' + five);
    // Marks take no column of their own: V, i, e, t, the space and the last letter are columns 0
    // to 5. Six cells therefore hold the whole text with all seven marks.
    screen.view.select(0, 0, 0, 5);
    EXPECT_EQ(screen.view.selectedText().toUtf8(), viet + ' ' + five);
    screen.view.copySelection();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toUtf8(), viet + ' ' + five);
    // Scrolled off and back as cells, the marks stay.
    screen.show(QByteArray("\r\n").repeated(6));
    // Five line ends go from row 0 to the last row and the sixth scrolls, so the text is now the
    // newest line of the scrollback. It is the same text once more, read from stored cells and not
    // from the screen.
    EXPECT_EQ(screen.view.lineText(-1).toUtf8(), viet + ' ' + five);
    const auto e = screen.view.cellAt(-1, 2);
    ASSERT_TRUE(e);
    // The marks are kept in the order written, the dot below before the circumflex, and a zero
    // ends the list. Any other order would copy as other bytes even if it looked alike.
    EXPECT_EQ(e->combining[0], U'\u0323');
    EXPECT_EQ(e->combining[1], U'\u0302');
    EXPECT_EQ(e->combining[2], U'\0');
}

TEST(TerminalEmulatorView, UnderlinesAndStrikeThroughsHaveInkOnTheirRows)
{
    ViewUnderTest screen(40, 6);
    const QSize cell = screen.view.cellSize();
    const QRgb background = screen.view.nativeBackground().rgb() & RGB_MASK;
    // Blank cells only: whatever ink a row has is its decoration's.
    struct Row {
        const char *name;
        QByteArray output;
        int lines; // rows of pixels with ink across the whole cell
    };
    const std::vector<Row> rows = {
        {"plain", "    ", 0},
        {"underline", "\x1b[4m    \x1b[0m", 1},
        {"double underline", "\x1b[21m    \x1b[0m", 2},
        {"strike-through", "\x1b[9m    \x1b[0m", 1},
        {"underline and strike-through", "\x1b[4;9m    \x1b[0m", 2},
        {"a link", "\x1b]8;;https://x.test\x1b\\    \x1b]8;;\x1b\\", 1},
    };
    // Counts rows of pixels that are inked from the first to the last of the four cells. A line
    // with gaps, or one that stops at a cell's edge, is not counted, so this also shows that the
    // decoration runs on from cell to cell.
    auto inkRows = [&] {
        const QImage image = screen.view.grab(QRect(0, 0, cell.width() * 4, cell.height())).toImage();
        int full = 0;
        for (int y = 0; y < image.height(); ++y) {
            int inked = 0;
            for (int x = 0; x < image.width(); ++x) inked += (image.pixel(x, y) & RGB_MASK) != background;
            if (inked == image.width()) ++full;
        }
        return full;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        screen.view.restart();
        screen.show(row.output);
        // The caret would add ink of its own near the cells measured, so the focus is dropped and
        // the program then hides it with ESC [?25l.
        screen.view.clearFocus(); // the caret is drawn as an outline elsewhere
        screen.show("\x1b[?25l");
        EXPECT_EQ(inkRows(), row.lines);
    }
    // A curly underline has ink in every column of the cell, over more than one row of pixels.
    screen.view.restart();
    screen.show("\x1b[4:3m    \x1b[0m\x1b[?25l");
    const QImage image = screen.view.grab(QRect(0, 0, cell.width() * 4, cell.height())).toImage();
    std::set<int> inkedRows;
    // inkRows() is of no use for a wave, which need not fill a single row of pixels. The loop goes
    // by columns instead: each must have some ink, and the rows where it was found must be more
    // than one, which tells the wave from a straight line one pixel high.
    for (int x = 0; x < image.width(); ++x) {
        bool inked = false;
        for (int y = 0; y < image.height(); ++y)
            if ((image.pixel(x, y) & RGB_MASK) != background) {
                inked = true;
                inkedRows.insert(y);
            }
        EXPECT_TRUE(inked) << "column " << x;
    }
    EXPECT_GT(inkedRows.size(), 1u);
}
