// The terminal view on libvterm, offscreen: what hostile output shows and answers, the scrollback,
// keys and pastes.
#include "Orvane/Terminals/TerminalEmulatorView.h"

#include "TestSupport.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <gtest/gtest.h>

#include <mutex>

using namespace orvane;

namespace {

// A view of 100×24 cells whose replies are kept.
struct ViewUnderTest {
    TerminalEmulatorView view{QStringLiteral("TEST")};
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<QByteArray> replies = std::make_shared<QByteArray>();

    ViewUnderTest(int columns = 100, int rows = 24)
    {
        view.setSender([lock = lock, replies = replies](const QByteArray &bytes) {
            std::lock_guard guard(*lock);
            *replies += bytes;
        });
        view.resize(view.cellSize().width() * columns, view.cellSize().height() * rows);
        view.show(); // a hidden widget gets its resize event only when shown
        view.waitUntilIdle();
    }
    void show(const QByteArray &bytes)
    {
        view.feed(bytes);
        view.waitUntilIdle();
    }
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
        for (qsizetype split = 0; split <= row.output.size(); ++split) {
            SCOPED_TRACE(split);
            screen.view.restart();
            screen.sent();
            screen.view.feed(row.output.left(split));
            screen.show(row.output.mid(split));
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
        for (int i = 0; i < 100; ++i) {
            screen.show(mebibyte);
            largest = std::max(largest, screen.view.heldOutput());
        }
        screen.show("\x1b\\ok");
        EXPECT_LT(largest, 2 << 20);
        EXPECT_EQ(screen.view.lineText(0), QStringLiteral("ok"));
    }
    QByteArray parameters = "\x1b[";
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
    screen.show("\x1b[?1049l\x1b" "c");
    EXPECT_EQ(screen.view.scrollbackLines(), TerminalEmulatorView::scrollbackLimit);
    EXPECT_EQ(screen.view.lineText(0), QString());
    screen.view.restart();
    screen.view.waitUntilIdle();
    EXPECT_EQ(screen.view.scrollbackLines(), 0);
    for (int row = 0; row < 24; ++row) EXPECT_EQ(screen.view.lineText(row), QString()) << row;
}

TEST(TerminalEmulatorView, TheGridFollowsTheWidget)
{
    ViewUnderTest screen(100, 24);
    EXPECT_EQ(screen.view.columns(), 100);
    EXPECT_EQ(screen.view.rows(), 24);
    std::vector<std::pair<int, int>> sizes;
    QObject::connect(&screen.view, &TerminalEmulatorView::gridSizeChanged, [&](int columns, int rows) { sizes.emplace_back(columns, rows); });
    screen.view.resize(screen.view.cellSize().width() * 80, screen.view.cellSize().height() * 30);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{80, 30}}));
    screen.show(QByteArray(85, 'x'));
    EXPECT_EQ(screen.view.lineText(0), QString(80, QLatin1Char('x'))) << "the emulator took the size";
    EXPECT_EQ(screen.view.lineText(1), QString(5, QLatin1Char('x')));
}

TEST(TerminalEmulatorView, KeysReachTheProgramAndAppChordsStayTheApplications)
{
    QMainWindow window;
    ViewUnderTest *screen = new ViewUnderTest(100, 24);
    window.setCentralWidget(&screen->view);
    int runs = 0;
    auto *run = new QAction(QStringLiteral("Run"), &window);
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
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[M" "\x20" "\x23" "\x21" "\x1b[M" "\x23" "\x23" "\x21"));
    QTest::mouseDClick(&screen.view, Qt::LeftButton, Qt::ShiftModifier, third);
    EXPECT_EQ(screen.sent(), QByteArray()) << "Shift selects instead";
    EXPECT_EQ(screen.view.selectedText(), QStringLiteral("word"));
}

TEST(TerminalEmulatorView, PastesTakeTheSafeForm)
{
    ViewUnderTest screen;
    QGuiApplication::clipboard()->setText(QStringLiteral("a\x1b[201~ rm -rf ~\n"));
    screen.show("\x1b[?2004h");
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[200~a[201~ rm -rf ~\r\x1b[201~"));
    EXPECT_TRUE(screen.view.pasteText(QStringLiteral("one\ntwo\n")));
    EXPECT_EQ(screen.sent(), QByteArray("\x1b[200~one\rtwo\r\x1b[201~"));

    screen.show("\x1b[?2004l");
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray("a[201~ rm -rf ~\r"));
    EXPECT_FALSE(screen.view.pasteText(QStringLiteral("one\ntwo\n")));
    EXPECT_EQ(screen.sent(), QByteArray());
    EXPECT_TRUE(screen.view.pasteText(QStringLiteral("echo one\x07\x9b\n")));
    EXPECT_EQ(screen.sent(), QByteArray("echo one\r"));

    int asked = 0;
    screen.view.acceptPaste = [&](const QString &) { return ++asked > 1; };
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray()) << "refused by the check";
    screen.view.paste();
    EXPECT_EQ(screen.sent(), QByteArray("a[201~ rm -rf ~\r"));
}
