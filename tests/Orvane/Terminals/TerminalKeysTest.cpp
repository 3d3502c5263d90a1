// Keys and the mouse through the terminal view onto a real pseudo-terminal: each chord's bytes, as read
// on the terminal's program side, against a fixed table taken from xterm (with metaSendsEscape), once in
// the normal modes and once after the program asked for the application cursor and keypad modes; and
// each mouse action's report in every mouse mode, against the same from xterm.
#include "Orvane/Terminals/TerminalEmulatorView.h"

#include "TestSupport.h"

#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace orvane;

namespace {

// A pseudo-terminal in raw mode: the view writes its primary side, the test reads the program's side.
class RawTerminal {
public:
    // A failed openpty leaves both descriptors at -1, and a constructor returns nothing to tell
    // the caller, so a test has to assert valid() before it writes or reads.
    RawTerminal()
    {
        if (::openpty(&m_primary, &m_secondary, nullptr, nullptr, nullptr) != 0) return;
        // Raw mode keeps the kernel's line discipline from changing what the test compares. In a
        // terminal's usual mode 0d would be read as 0a, 03 would raise an interrupt instead of
        // being delivered, 7f would edit the pending line, and nothing could be read before a line
        // end. The mode is set on the program's side, as a full-screen program would do it.
        termios mode{};
        ::tcgetattr(m_secondary, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_secondary, TCSANOW, &mode);
    }
    // Closes just what was opened, so an object whose constructor returned early is destroyed
    // without a close on -1.
    ~RawTerminal()
    {
        if (m_primary >= 0) ::close(m_primary);
        if (m_secondary >= 0) ::close(m_secondary);
    }
    bool valid() const { return m_primary >= 0 && m_secondary >= 0; }
    // The view's sender and the tests' marker both go through here, onto one descriptor, so the
    // program side reads them in the order of the calls. A write may take part of the bytes, hence
    // the loop from the current offset, and an interrupted call is tried again. Any other failure
    // drops the rest silently and shows up later as bytes missing from the comparison.
    void write(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(m_primary, bytes.constData() + at, size_t(bytes.size() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            at += n;
        }
    }
    // What the program side reads up to the marker, which the test wrote after the key's bytes.
    QByteArray readUntilMarker()
    {
        // Bytes are collected over as many reads as it takes, and the end is looked for in the
        // whole collection, not in the last buffer, since the marker's two bytes may arrive in
        // different reads. The marker counts only at the very end, which works as long as nothing
        // is written after it until this call returns.
        QByteArray read;
        while (!read.endsWith(marker)) {
            // The time limit applies to each wait and not to the whole read, so a slow trickle of
            // bytes does not run into it.
            pollfd ready{m_secondary, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) break; // a safety net only: the marker is always written
            char buffer[256];
            const ssize_t n = ::read(m_secondary, buffer, sizeof buffer);
            if (n <= 0) break;
            read.append(buffer, n);
        }
        // Without the marker, after a timeout or a failed read, the bytes gathered so far are
        // returned as they are, so the comparison shows what did arrive. With it, 1b 5b 41 ff fe
        // becomes 1b 5b 41, and a key that sent nothing gives an empty array.
        if (read.endsWith(marker)) read.chop(marker.size());
        return read;
    }
    // Neither ff nor fe occurs in valid UTF-8 or in an expected value of the tables below, so the
    // marker cannot be confused with the bytes under test.
    static inline const QByteArray marker = QByteArrayLiteral("\xff\xfe");

private:
    // -1 stands for a descriptor that is not open; the destructor and valid() both rely on it.
    int m_primary = -1;
    int m_secondary = -1;
};

// One row of the key table: what to press and the bytes expected in each of the two modes. Two
// rows may agree in key and modifiers and differ in numLock alone: keypad + is expected as 1b4f6b
// in the application modes without Num Lock, and as 2b with it.
struct Chord {
    // Goes into the failure trace, where it tells apart rows that press the same Qt key.
    const char *name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QByteArray normal;      // hex of what xterm sends
    QByteArray application; // the same after ESC [ ? 1 h and ESC =
    bool numLock = false;   // pressed with Num Lock on (the keypad's keys are the Qt keys they then are)
};

// A key as the platform hands it over while Num Lock is on: Mod2 among the native modifiers.
void clickWithNumLock(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Qt's key codes below 0x80 equal the ASCII code of the character, so Key_Plus gives "+" and
    // Key_5 gives "5". Enter types a carriage return. Keys such as Home or Clear lie far above
    // 0x80 and carry no text.
    const QString text = key < 0x80 ? QString(QChar(key)) : key == Qt::Key_Enter ? QStringLiteral("\r") : QString();
    // The order is that of a real key press: Qt first asks the widget through ShortcutOverride
    // whether it wants the key for itself, then delivers the press and the release. sendEvent
    // hands each event straight to the widget, so the window's shortcuts are not consulted here.
    for (const QEvent::Type type : {QEvent::ShortcutOverride, QEvent::KeyPress, QEvent::KeyRelease}) {
        // The three numbers are the native scan code, virtual key and modifiers. QTest::keyClick
        // has no argument for the native ones, which is why the event is built by hand.
        QKeyEvent event(type, key, modifiers, 0, 0, 0x10, text);
        QApplication::sendEvent(widget, &event);
    }
}

// Captured from xterm 379 (Debian) under Xvfb with XTerm*metaSendsEscape: true, keys from xdotool; the
// keypad's keys by their key codes, Num Lock toggled with its own key. Qt names the keypad's keys by what
// they type: without Num Lock 5 is Clear, 7 Home, 0 Insert and the point Delete.
const Qt::KeyboardModifiers none = Qt::NoModifier;
const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
const Qt::KeyboardModifiers alt = Qt::AltModifier;
// Set on the keypad's keys in both Num Lock states, so it does not tell the states apart. That
// takes the native modifier from clickWithNumLock and, for keys with two meanings, the Qt key:
// Key_7 with Num Lock, Key_Home without.
const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
// In a sequence with a modifier parameter the number is 1 plus 1 for Shift, 2 for Alt and 4 for
// Ctrl: Ctrl+Up is 1b5b313b3541, ESC [ 1 ; 5 A, and Ctrl+Shift gives 6. Ctrl with a letter keeps
// the low five bits, so A, 41, becomes 01. The two byte columns differ only for cursor keys, Home,
// End and keypad 5 and 7 without modifiers, and for the keypad's operators and Enter while Num
// Lock is off.
const std::vector<Chord> xtermChords = {
    {"Ctrl+2", Qt::Key_2, ctrl, "00", "00"},
    {"Ctrl+@", Qt::Key_At, ctrl | shift, "00", "00"},
    {"Ctrl+Space", Qt::Key_Space, ctrl, "00", "00"},
    {"Ctrl+`", Qt::Key_QuoteLeft, ctrl, "00", "00"},
    {"Ctrl+[", Qt::Key_BracketLeft, ctrl, "1b", "1b"},
    {"Ctrl+\\", Qt::Key_Backslash, ctrl, "1c", "1c"},
    {"Ctrl+]", Qt::Key_BracketRight, ctrl, "1d", "1d"},
    {"Ctrl+^", Qt::Key_AsciiCircum, ctrl | shift, "1e", "1e"},
    {"Ctrl+_", Qt::Key_Underscore, ctrl | shift, "1f", "1f"},
    {"Ctrl+/", Qt::Key_Slash, ctrl, "1f", "1f"},
    {"Ctrl+?", Qt::Key_Question, ctrl | shift, "7f", "7f"},
    {"Ctrl+3", Qt::Key_3, ctrl, "1b", "1b"},
    {"Ctrl+4", Qt::Key_4, ctrl, "1c", "1c"},
    {"Ctrl+5", Qt::Key_5, ctrl, "1d", "1d"},
    {"Ctrl+6", Qt::Key_6, ctrl, "1e", "1e"},
    {"Ctrl+7", Qt::Key_7, ctrl, "1f", "1f"},
    {"Ctrl+8", Qt::Key_8, ctrl, "7f", "7f"},
    {"Ctrl+1", Qt::Key_1, ctrl, "31", "31"},
    {"Ctrl+9", Qt::Key_9, ctrl, "39", "39"},
    {"Ctrl+0", Qt::Key_0, ctrl, "30", "30"},
    {"Ctrl+,", Qt::Key_Comma, ctrl, "2c", "2c"},
    {"Ctrl+.", Qt::Key_Period, ctrl, "2e", "2e"},
    {"Ctrl+-", Qt::Key_Minus, ctrl, "2d", "2d"},
    {"Ctrl+=", Qt::Key_Equal, ctrl, "3d", "3d"},
    {"Ctrl+;", Qt::Key_Semicolon, ctrl, "3b", "3b"},
    {"Ctrl+'", Qt::Key_Apostrophe, ctrl, "27", "27"},
    {"Ctrl+A", Qt::Key_A, ctrl, "01", "01"},
    {"Ctrl+C", Qt::Key_C, ctrl, "03", "03"},
    {"Ctrl+I", Qt::Key_I, ctrl, "09", "09"},
    {"Ctrl+J", Qt::Key_J, ctrl, "0a", "0a"},
    {"Ctrl+M", Qt::Key_M, ctrl, "0d", "0d"},
    {"Enter", Qt::Key_Return, none, "0d", "0d"},
    {"Shift+Enter", Qt::Key_Return, shift, "0d", "0d"},
    {"Ctrl+Enter", Qt::Key_Return, ctrl, "0d", "0d"},
    {"keypad Enter", Qt::Key_Enter, keypad, "0d", "1b4f4d"},
    {"Ctrl+keypad Enter", Qt::Key_Enter, keypad | ctrl, "0d", "1b4f354d"},
    {"Backspace", Qt::Key_Backspace, none, "7f", "7f"},
    {"Shift+Backspace", Qt::Key_Backspace, shift, "7f", "7f"},
    {"Ctrl+Backspace", Qt::Key_Backspace, ctrl, "08", "08"},
    {"Alt+Backspace", Qt::Key_Backspace, alt, "1b7f", "1b7f"},
    {"Alt+B", Qt::Key_B, alt, "1b62", "1b62"},
    {"Alt+Shift+A", Qt::Key_A, alt | shift, "1b41", "1b41"},
    {"Alt+Shift+Z", Qt::Key_Z, alt | shift, "1b5a", "1b5a"},
    {"Tab", Qt::Key_Tab, none, "09", "09"},
    {"Ctrl+Tab", Qt::Key_Tab, ctrl, "09", "09"},
    {"Shift+Tab", Qt::Key_Backtab, shift, "1b5b5a", "1b5b5a"},
    {"Escape", Qt::Key_Escape, none, "1b", "1b"},
    {"Up", Qt::Key_Up, none, "1b5b41", "1b4f41"},
    {"Down", Qt::Key_Down, none, "1b5b42", "1b4f42"},
    {"Right", Qt::Key_Right, none, "1b5b43", "1b4f43"},
    {"Left", Qt::Key_Left, none, "1b5b44", "1b4f44"},
    {"Home", Qt::Key_Home, none, "1b5b48", "1b4f48"},
    {"End", Qt::Key_End, none, "1b5b46", "1b4f46"},
    {"Ctrl+Up", Qt::Key_Up, ctrl, "1b5b313b3541", "1b5b313b3541"},
    {"Shift+Up", Qt::Key_Up, shift, "1b5b313b3241", "1b5b313b3241"},
    {"Alt+Left", Qt::Key_Left, alt, "1b5b313b3344", "1b5b313b3344"},
    {"Ctrl+Left", Qt::Key_Left, ctrl, "1b5b313b3544", "1b5b313b3544"},
    {"Insert", Qt::Key_Insert, none, "1b5b327e", "1b5b327e"},
    {"Delete", Qt::Key_Delete, none, "1b5b337e", "1b5b337e"},
    {"Ctrl+Delete", Qt::Key_Delete, ctrl, "1b5b333b357e", "1b5b333b357e"},
    {"Page Up", Qt::Key_PageUp, none, "1b5b357e", "1b5b357e"},
    {"Page Down", Qt::Key_PageDown, none, "1b5b367e", "1b5b367e"},
    {"F1", Qt::Key_F1, none, "1b4f50", "1b4f50"},
    {"F4", Qt::Key_F4, none, "1b4f53", "1b4f53"},
    {"F5", Qt::Key_F5, none, "1b5b31357e", "1b5b31357e"},
    {"F12", Qt::Key_F12, none, "1b5b32347e", "1b5b32347e"},
    {"Shift+F5", Qt::Key_F5, shift, "1b5b31353b327e", "1b5b31353b327e"},
    {"Ctrl+F1", Qt::Key_F1, ctrl, "1b5b313b3550", "1b5b313b3550"},
    {"Ctrl+Shift+F1", Qt::Key_F1, ctrl | shift, "1b5b313b3650", "1b5b313b3650"},
    {"Ctrl+Shift+F2", Qt::Key_F2, ctrl | shift, "1b5b313b3651", "1b5b313b3651"},
    {"Ctrl+Shift+F3", Qt::Key_F3, ctrl | shift, "1b5b313b3652", "1b5b313b3652"},
    {"Ctrl+Shift+F4", Qt::Key_F4, ctrl | shift, "1b5b313b3653", "1b5b313b3653"},
    {"Ctrl+Shift+F5", Qt::Key_F5, ctrl | shift, "1b5b31353b367e", "1b5b31353b367e"},
    {"Ctrl+Shift+F6", Qt::Key_F6, ctrl | shift, "1b5b31373b367e", "1b5b31373b367e"},
    {"Ctrl+Shift+F7", Qt::Key_F7, ctrl | shift, "1b5b31383b367e", "1b5b31383b367e"},
    {"Ctrl+Shift+F8", Qt::Key_F8, ctrl | shift, "1b5b31393b367e", "1b5b31393b367e"},
    {"Ctrl+Shift+F9", Qt::Key_F9, ctrl | shift, "1b5b32303b367e", "1b5b32303b367e"},
    {"Ctrl+Shift+F10", Qt::Key_F10, ctrl | shift, "1b5b32313b367e", "1b5b32313b367e"},
    {"Ctrl+Shift+F11", Qt::Key_F11, ctrl | shift, "1b5b32333b367e", "1b5b32333b367e"},
    {"Ctrl+Shift+F12", Qt::Key_F12, ctrl | shift, "1b5b32343b367e", "1b5b32343b367e"},
    {"Ctrl+Shift+Home", Qt::Key_Home, ctrl | shift, "1b5b313b3648", "1b5b313b3648"},
    {"Ctrl+Shift+End", Qt::Key_End, ctrl | shift, "1b5b313b3646", "1b5b313b3646"},
    {"Ctrl+Shift+Delete", Qt::Key_Delete, ctrl | shift, "1b5b333b367e", "1b5b333b367e"},
    {"Ctrl+Shift+Up", Qt::Key_Up, ctrl | shift, "1b5b313b3641", "1b5b313b3641"},
    {"Ctrl+Shift+Down", Qt::Key_Down, ctrl | shift, "1b5b313b3642", "1b5b313b3642"},
    {"Ctrl+Shift+Left", Qt::Key_Left, ctrl | shift, "1b5b313b3644", "1b5b313b3644"},
    {"Ctrl+Shift+Right", Qt::Key_Right, ctrl | shift, "1b5b313b3643", "1b5b313b3643"},
    {"Ctrl+Shift+Enter", Qt::Key_Return, ctrl | shift, "0d", "0d"},
    {"Ctrl+Shift+Backspace", Qt::Key_Backspace, ctrl | shift, "08", "08"},
    {"Ctrl+Shift+Escape", Qt::Key_Escape, ctrl | shift, "1b", "1b"},
    {"Menu", Qt::Key_Menu, none, "1b5b32397e", "1b5b32397e"},
    {"Shift+Menu", Qt::Key_Menu, shift, "1b5b32393b327e", "1b5b32393b327e"},
    {"Ctrl+Menu", Qt::Key_Menu, ctrl, "1b5b32393b357e", "1b5b32393b357e"},
    {"Alt+Menu", Qt::Key_Menu, alt, "1b5b32393b337e", "1b5b32393b337e"},
    {"Ctrl+Shift+Menu", Qt::Key_Menu, ctrl | shift, "1b5b32393b367e", "1b5b32393b367e"},
    // The keypad without Num Lock.
    {"keypad +", Qt::Key_Plus, keypad, "2b", "1b4f6b"},
    {"Ctrl+keypad +", Qt::Key_Plus, keypad | ctrl, "2b", "1b4f356b"},
    {"Alt+keypad +", Qt::Key_Plus, keypad | alt, "2b", "1b4f336b"},
    {"keypad -", Qt::Key_Minus, keypad, "2d", "1b4f6d"},
    {"Ctrl+keypad -", Qt::Key_Minus, keypad | ctrl, "2d", "1b4f356d"},
    {"Alt+keypad -", Qt::Key_Minus, keypad | alt, "2d", "1b4f336d"},
    {"keypad *", Qt::Key_Asterisk, keypad, "2a", "1b4f6a"},
    {"Shift+keypad *", Qt::Key_Asterisk, keypad | shift, "2a", "1b4f326a"},
    {"Ctrl+keypad *", Qt::Key_Asterisk, keypad | ctrl, "2a", "1b4f356a"},
    {"Alt+keypad *", Qt::Key_Asterisk, keypad | alt, "2a", "1b4f336a"},
    {"keypad /", Qt::Key_Slash, keypad, "2f", "1b4f6f"},
    {"Shift+keypad /", Qt::Key_Slash, keypad | shift, "2f", "1b4f326f"},
    {"Ctrl+keypad /", Qt::Key_Slash, keypad | ctrl, "2f", "1b4f356f"},
    {"Alt+keypad /", Qt::Key_Slash, keypad | alt, "2f", "1b4f336f"},
    {"Shift+keypad Enter", Qt::Key_Enter, keypad | shift, "0d", "1b4f324d"},
    {"Alt+keypad Enter", Qt::Key_Enter, keypad | alt, "0d", "1b4f334d"},
    {"keypad 5", Qt::Key_Clear, keypad, "1b5b45", "1b4f45"},
    {"Shift+keypad 5", Qt::Key_Clear, keypad | shift, "1b5b313b3245", "1b5b313b3245"},
    {"Ctrl+keypad 5", Qt::Key_Clear, keypad | ctrl, "1b5b313b3545", "1b5b313b3545"},
    {"Alt+keypad 5", Qt::Key_Clear, keypad | alt, "1b5b313b3345", "1b5b313b3345"},
    {"keypad 7", Qt::Key_Home, keypad, "1b5b48", "1b4f48"},
    {"Shift+keypad 7", Qt::Key_Home, keypad | shift, "1b5b313b3248", "1b5b313b3248"},
    {"Ctrl+keypad 7", Qt::Key_Home, keypad | ctrl, "1b5b313b3548", "1b5b313b3548"},
    {"keypad 0", Qt::Key_Insert, keypad, "1b5b327e", "1b5b327e"},
    {"Ctrl+keypad 0", Qt::Key_Insert, keypad | ctrl, "1b5b323b357e", "1b5b323b357e"},
    {"keypad .", Qt::Key_Delete, keypad, "1b5b337e", "1b5b337e"},
    {"Alt+keypad .", Qt::Key_Delete, keypad | alt, "1b5b333b337e", "1b5b333b337e"},
    // With Num Lock on. Shift takes it back off for the keys that have two meanings.
    {"Num Lock keypad +", Qt::Key_Plus, keypad, "2b", "2b", true},
    {"Num Lock Ctrl+keypad +", Qt::Key_Plus, keypad | ctrl, "2b", "2b", true},
    {"Num Lock Alt+keypad -", Qt::Key_Minus, keypad | alt, "2d", "2d", true},
    {"Num Lock keypad *", Qt::Key_Asterisk, keypad, "2a", "2a", true},
    {"Num Lock Shift+keypad *", Qt::Key_Asterisk, keypad | shift, "2a", "2a", true},
    {"Num Lock keypad /", Qt::Key_Slash, keypad, "2f", "2f", true},
    {"Num Lock Ctrl+keypad /", Qt::Key_Slash, keypad | ctrl, "2f", "2f", true},
    {"Num Lock keypad Enter", Qt::Key_Enter, keypad, "0d", "0d", true},
    {"Num Lock Shift+keypad Enter", Qt::Key_Enter, keypad | shift, "0d", "0d", true},
    {"Num Lock Ctrl+keypad Enter", Qt::Key_Enter, keypad | ctrl, "0d", "0d", true},
    {"Num Lock Alt+keypad Enter", Qt::Key_Enter, keypad | alt, "0d", "0d", true},
    {"Num Lock keypad 5", Qt::Key_5, keypad, "35", "35", true},
    {"Num Lock Ctrl+keypad 5", Qt::Key_5, keypad | ctrl, "35", "35", true},
    {"Num Lock Alt+keypad 5", Qt::Key_5, keypad | alt, "35", "35", true},
    {"Num Lock Shift+keypad 5", Qt::Key_Clear, keypad | shift, "1b5b313b3245", "1b5b313b3245", true},
    {"Num Lock keypad 7", Qt::Key_7, keypad, "37", "37", true},
    {"Num Lock Ctrl+keypad 7", Qt::Key_7, keypad | ctrl, "37", "37", true},
    {"Num Lock Shift+keypad 7", Qt::Key_Home, keypad | shift, "1b5b313b3248", "1b5b313b3248", true},
    {"Num Lock keypad 0", Qt::Key_0, keypad, "30", "30", true},
    {"Num Lock Alt+keypad 0", Qt::Key_0, keypad | alt, "30", "30", true},
    {"Num Lock keypad .", Qt::Key_Period, keypad, "2e", "2e", true},
    {"Num Lock Ctrl+keypad .", Qt::Key_Period, keypad | ctrl, "2e", "2e", true},
};

} // namespace

// Each chord is one round trip: the event goes to the view, the view's sender writes to the
// primary side, and the program's side is read up to the marker. The whole table runs twice on the
// same view, so terminal modes carry over from chord to chord.
TEST(TerminalKeys, EveryChordSendsWhatXtermSendsInBothModes)
{
    RawTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    QMainWindow window;
    auto *view = new TerminalEmulatorView(QStringLiteral("KEYS"));
    window.setCentralWidget(view);
    // The sender refers to the terminal, which is declared before the window. Locals are destroyed
    // in reverse order, so the view, owned by the window, is gone before the descriptors are
    // closed.
    view->setSender([&terminal](const QByteArray &bytes) { terminal.write(bytes); });
    window.resize(view->cellSize().width() * 100, view->cellSize().height() * 24);
    window.show();
    window.activateWindow();
    view->setFocus();
    int chords = 0; // the application keeps none of these
    // Counts chords that the view hands to the application. The table has no row for Ctrl+Shift
    // with a letter, because the view keeps those from the program, as the next test expects.
    QObject::connect(view, &TerminalEmulatorView::applicationChord, [&] { ++chords; });
    // The normal pass has to come first: the application modes are switched on once and not reset,
    // so a normal pass after them would be held against the wrong column.
    for (const bool application : {false, true}) {
        SCOPED_TRACE(application ? "application cursor and keypad modes" : "normal modes");
        // Fed as if the program had printed it: ESC [ ? 1 h switches the cursor keys and ESC = the
        // keypad. From here on Up is expected as 1b4f41, ESC O A, instead of 1b5b41, ESC [ A.
        if (application) view->feed("\x1b[?1h\x1b=");
        for (const Chord &chord : xtermChords) {
            SCOPED_TRACE(chord.name);
            if (chord.numLock) clickWithNumLock(view, chord.key, chord.modifiers);
            else QTest::keyClick(view, chord.key, chord.modifiers);
            view->waitUntilIdle(); // the key's bytes are written
            // The marker may go out only once the view is idle. Written earlier, it could overtake
            // the key's bytes, which would then spoil this read or be counted as the next chord's.
            terminal.write(RawTerminal::marker);
            // toHex gives lower-case digits without separators, the form in which the tables are
            // written.
            EXPECT_EQ(terminal.readUntilMarker().toHex(), application ? chord.application : chord.normal);
        }
    }
    // A total over both passes. It also catches a chord that is announced to the application
    // although its bytes reached the program.
    EXPECT_EQ(chords, 0);
}

// Ctrl+Shift chords have three outcomes here: a letter is announced through applicationChord, a
// chord that the window holds as a shortcut triggers its action, and an unbound one goes to the
// program. F10 is pressed once bound and once unbound, so the shortcut is the only difference
// between the two presses.
TEST(TerminalKeys, TheApplicationKeepsItsCtrlShiftLetterChordsAndTheOtherCtrlShiftChordsItBinds)
{
    RawTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    QMainWindow window;
    auto *view = new TerminalEmulatorView(QStringLiteral("CHORDS"));
    window.setCentralWidget(view);
    view->setSender([&terminal](const QByteArray &bytes) { terminal.write(bytes); });
    // A window's own chord, as a shortcut takes it: the view learns of it from no list.
    int taken = 0;
    auto *bound = new QAction(QStringLiteral("Leave the Terminal"), &window);
    bound->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F10));
    QObject::connect(bound, &QAction::triggered, [&] { ++taken; });
    // Having the window as its parent is not enough for the action: its shortcut takes effect once
    // the action has been added to a widget.
    window.addAction(bound);
    window.show();
    window.activateWindow();
    // activateWindow merely asks for activation, and a shortcut of a window takes effect while
    // that window is active, so the test waits until it is. Otherwise F10 could go past the
    // action.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    QList<QKeySequence> kept;
    QObject::connect(view, &TerminalEmulatorView::applicationChord, [&](const QKeySequence &chord) { kept << chord; });
    // The single read below covers all three letters: if one of them sent bytes, they would stand
    // before the marker.
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_Y, Qt::Key_W}) QTest::keyClick(view, key, Qt::ControlModifier | Qt::ShiftModifier);
    view->waitUntilIdle();
    terminal.write(RawTerminal::marker);
    EXPECT_EQ(terminal.readUntilMarker(), QByteArray()) << "nothing reaches the program";
    EXPECT_EQ(kept.size(), 3);

    // QTest::keyClick offers the key to the shortcuts before it delivers a press, so the bound
    // chord ends at the action and the program's side gets just the marker.
    QTest::keyClick(view, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
    view->waitUntilIdle();
    terminal.write(RawTerminal::marker);
    EXPECT_EQ(terminal.readUntilMarker(), QByteArray()) << "the bound chord stays the window's";
    EXPECT_EQ(taken, 1);
    // An empty sequence removes the shortcut while the action stays on the window, so the same
    // press now finds no taker there.
    bound->setShortcut(QKeySequence());
    QTest::keyClick(view, Qt::Key_F10, Qt::ControlModifier | Qt::ShiftModifier);
    view->waitUntilIdle();
    terminal.write(RawTerminal::marker);
    // The bytes are ESC [ 21 ; 6 ~, where 21 stands for F10 and 6 is 1 plus 1 for Shift plus 4 for
    // Ctrl. The key table expects the same for this chord.
    EXPECT_EQ(terminal.readUntilMarker().toHex(), QByteArray("1b5b32313b367e")) << "once unbound it is the program's";
    EXPECT_EQ(taken, 1);
    // Still the three letters: F10 is not announced through applicationChord, whether it is bound
    // or not.
    EXPECT_EQ(kept.size(), 3);
}

namespace {

// The mouse as the platform reports it, on the middle of a cell.
class ViewMouse {
public:
    // Keeps a reference, so the view has to outlive this object. The pointer's position and the
    // held buttons last between calls: a press or a notch happens where the last moveTo left the
    // pointer.
    explicit ViewMouse(TerminalEmulatorView &view) : m_view(view) {}
    void moveTo(int column, int row)
    {
        const QSize cell = m_view.cellSize();
        // Column and row count from 0, while the reports count from 1. With a cell of 8 by 16
        // pixels, moveTo(4, 2) gives the point (36, 40), which a program sees as column 5, row 3.
        // The middle of the cell keeps rounding from tipping the point into a neighbour.
        m_at = QPointF(cell.width() * column + cell.width() / 2, cell.height() * row + cell.height() / 2);
        // A move has no button of its own in Qt. Whether it is a drag follows from the held
        // buttons that send passes along.
        send(QEvent::MouseMove, Qt::NoButton);
    }
    void press(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Updated before the event is sent, because Qt counts the pressed button among the held
        // ones in a press event.
        m_held |= button;
        send(QEvent::MouseButtonPress, button, modifiers);
    }
    void release(Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Taken out before the event is sent: in a release event Qt no longer lists the released
        // button among the held ones.
        m_held &= ~Qt::MouseButtons(button);
        send(QEvent::MouseButtonRelease, button, modifiers);
    }
    // The second press of a double click, which the platform delivers as this event alone.
    void doubleClick(Qt::MouseButton button)
    {
        // Held like an ordinary press, so a release has to follow to leave no button down for
        // later moves.
        m_held |= button;
        send(QEvent::MouseButtonDblClick, button);
    }
    // One notch; x for the horizontal wheel (positive to the left), y for the vertical one.
    void wheel(int x, int y, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt's angle delta is 120 for one notch of a usual wheel, so wheel(0, -1) is one notch
        // down with a delta of -120. The pixel delta stays empty and there is no scroll phase, as
        // with a plain wheel mouse and unlike a touchpad.
        QWheelEvent event(m_at, m_view.mapToGlobal(m_at), QPoint(), QPoint(120 * x, 120 * y), m_held, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&m_view, &event);
    }

private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The event carries both the button that changed and the set still held, along with the
        // point in the view's own and in global coordinates.
        QMouseEvent event(type, m_at, m_view.mapToGlobal(m_at), button, m_held, modifiers);
        QApplication::sendEvent(&m_view, &event);
    }

    TerminalEmulatorView &m_view;
    QPointF m_at;
    // Starts empty. The action list and the single clicks release what they press, so it is empty
    // again when the next mode begins.
    Qt::MouseButtons m_held;
};

// One step of the pointer's script. The steps build on each other, so a step does not stand alone:
// a release needs the press before it.
struct MouseAction {
    const char *name;
    std::function<void(ViewMouse &mouse, int column)> act; // from the mode's first column, on the third row
};
// Run in this order for each mode, and paired by index with the 16 entries of MouseMode::reports;
// adding, removing or moving a step means changing each mode's reports too. Three steps move the
// pointer, so from the fifth on everything happens three columns right of the start, on the fourth
// row.
const std::vector<MouseAction> mouseActions = {
    {"move onto the first cell", [](ViewMouse &mouse, int column) { mouse.moveTo(column, 2); }},
    {"press left", [](ViewMouse &mouse, int) { mouse.press(Qt::LeftButton); }},
    {"drag two cells right", [](ViewMouse &mouse, int column) { mouse.moveTo(column + 2, 2); }},
    {"release left", [](ViewMouse &mouse, int) { mouse.release(Qt::LeftButton); }},
    {"move a cell right and a row down", [](ViewMouse &mouse, int column) { mouse.moveTo(column + 3, 3); }},
    {"press middle", [](ViewMouse &mouse, int) { mouse.press(Qt::MiddleButton); }},
    {"release middle", [](ViewMouse &mouse, int) { mouse.release(Qt::MiddleButton); }},
    {"click right", [](ViewMouse &mouse, int) {
         // Two events in one step, so a mode that reports releases has two reports joined in one
         // string: in mode 1000, 1b5b4d222824 for the press and 1b5b4d232824 for the release.
         mouse.press(Qt::RightButton);
         mouse.release(Qt::RightButton);
     }},
    {"wheel up", [](ViewMouse &mouse, int) { mouse.wheel(0, 1); }},
    {"wheel down", [](ViewMouse &mouse, int) { mouse.wheel(0, -1); }},
    {"wheel left", [](ViewMouse &mouse, int) { mouse.wheel(1, 0); }},
    {"wheel right", [](ViewMouse &mouse, int) { mouse.wheel(-1, 0); }},
    {"Alt+press left", [](ViewMouse &mouse, int) { mouse.press(Qt::LeftButton, Qt::AltModifier); }},
    {"Alt+release left", [](ViewMouse &mouse, int) { mouse.release(Qt::LeftButton, Qt::AltModifier); }},
    {"Ctrl+wheel up", [](ViewMouse &mouse, int) { mouse.wheel(0, 1, Qt::ControlModifier); }},
    {"double click left", [](ViewMouse &mouse, int) {
         // The full event order of a double click. The program is expected to see two ordinary
         // clicks: in mode 1000 the button bytes are 20, 23, 20, 23. A view that ignored the
         // double-click event would lose the third.
         mouse.press(Qt::LeftButton);
         mouse.release(Qt::LeftButton);
         mouse.doubleClick(Qt::LeftButton);
         mouse.release(Qt::LeftButton);
     }},
};

// A tracking mode, alone or with an encoding, and what it makes of the whole action list.
struct MouseMode {
    const char *name;
    QByteArray request; // what the program writes
    // Counted from 0. The rows with 95 start at column 96, the first whose byte, 32 + 96 = 128, no
    // longer fits into ASCII: the plain encoding sends 80, while mode 1005 sends it as UTF-8,
    // c280.
    int column;         // the first action's column
    // An empty entry means that the mode reports nothing for that action. In the plain form,
    // 1b5b4d202523 is ESC [ M and three bytes, each 32 above its value: button 0, column 5, row 3.
    // A move adds 32 to the button, a drag with the left button being 40; Alt adds 8 and Ctrl 16.
    // With 1006 the same press is ESC [ < 0 ; 5 ; 3 M, and a release ends in m.
    std::array<QByteArray, 16> reports; // hex of xterm's report of each action
};

// Captured from xterm 379 (Debian) under Xvfb, the pointer and buttons from xdotool (buttons 4 to 7 the
// wheels), Alt as Meta. The horizontal wheel's buttons are reported released too; the vertical one's not.
const std::vector<MouseMode> xtermMouseModes = {
    {"9", "\x1b[?9h", 4,
     {"", "1b5b4d202523", "", "", "", "1b5b4d212824", "", "1b5b4d222824", "", "", "", "", "1b5b4d202824", "", "",
      "1b5b4d2028241b5b4d202824"}},
    {"1000", "\x1b[?1000h", 4,
     {"", "1b5b4d202523", "", "1b5b4d232723", "", "1b5b4d212824", "1b5b4d232824", "1b5b4d2228241b5b4d232824",
      "1b5b4d602824", "1b5b4d612824", "1b5b4d6228241b5b4d232824", "1b5b4d6328241b5b4d232824", "1b5b4d282824",
      "1b5b4d2b2824", "1b5b4d702824", "1b5b4d2028241b5b4d2328241b5b4d2028241b5b4d232824"}},
    {"1002", "\x1b[?1002h", 4,
     {"", "1b5b4d202523", "1b5b4d402723", "1b5b4d232723", "", "1b5b4d212824", "1b5b4d232824",
      "1b5b4d2228241b5b4d232824", "1b5b4d602824", "1b5b4d612824", "1b5b4d6228241b5b4d232824",
      "1b5b4d6328241b5b4d232824", "1b5b4d282824", "1b5b4d2b2824", "1b5b4d702824",
      "1b5b4d2028241b5b4d2328241b5b4d2028241b5b4d232824"}},
    {"1003", "\x1b[?1003h", 4,
     {"1b5b4d432523", "1b5b4d202523", "1b5b4d402723", "1b5b4d232723", "1b5b4d432824", "1b5b4d212824",
      "1b5b4d232824", "1b5b4d2228241b5b4d232824", "1b5b4d602824", "1b5b4d612824", "1b5b4d6228241b5b4d232824",
      "1b5b4d6328241b5b4d232824", "1b5b4d282824", "1b5b4d2b2824", "1b5b4d702824",
      "1b5b4d2028241b5b4d2328241b5b4d2028241b5b4d232824"}},
    {"1003 and 1005", "\x1b[?1003h\x1b[?1005h", 4,
     {"1b5b4d432523", "1b5b4d202523", "1b5b4d402723", "1b5b4d232723", "1b5b4d432824", "1b5b4d212824",
      "1b5b4d232824", "1b5b4d2228241b5b4d232824", "1b5b4d602824", "1b5b4d612824", "1b5b4d6228241b5b4d232824",
      "1b5b4d6328241b5b4d232824", "1b5b4d282824", "1b5b4d2b2824", "1b5b4d702824",
      "1b5b4d2028241b5b4d2328241b5b4d2028241b5b4d232824"}},
    {"1003 and 1006", "\x1b[?1003h\x1b[?1006h", 4,
     {"1b5b3c33353b353b334d", "1b5b3c303b353b334d", "1b5b3c33323b373b334d", "1b5b3c303b373b336d",
      "1b5b3c33353b383b344d", "1b5b3c313b383b344d", "1b5b3c313b383b346d", "1b5b3c323b383b344d1b5b3c323b383b346d",
      "1b5b3c36343b383b344d", "1b5b3c36353b383b344d", "1b5b3c36363b383b344d1b5b3c36363b383b346d",
      "1b5b3c36373b383b344d1b5b3c36373b383b346d", "1b5b3c383b383b344d", "1b5b3c383b383b346d",
      "1b5b3c38303b383b344d", "1b5b3c303b383b344d1b5b3c303b383b346d1b5b3c303b383b344d1b5b3c303b383b346d"}},
    {"1003 and 1015", "\x1b[?1003h\x1b[?1015h", 4,
     {"1b5b36373b353b334d", "1b5b33323b353b334d", "1b5b36343b373b334d", "1b5b33353b373b334d",
      "1b5b36373b383b344d", "1b5b33333b383b344d", "1b5b33353b383b344d", "1b5b33343b383b344d1b5b33353b383b344d",
      "1b5b39363b383b344d", "1b5b39373b383b344d", "1b5b39383b383b344d1b5b33353b383b344d",
      "1b5b39393b383b344d1b5b33353b383b344d", "1b5b34303b383b344d", "1b5b34333b383b344d", "1b5b3131323b383b344d",
      "1b5b33323b383b344d1b5b33353b383b344d1b5b33323b383b344d1b5b33353b383b344d"}},
    {"9 and 1006", "\x1b[?9h\x1b[?1006h", 4,
     {"", "1b5b3c303b353b334d", "", "", "", "1b5b3c313b383b344d", "", "1b5b3c323b383b344d", "", "", "", "",
      "1b5b3c303b383b344d", "", "", "1b5b3c303b383b344d1b5b3c303b383b344d"}},
    {"1000 and 1006", "\x1b[?1000h\x1b[?1006h", 4,
     {"", "1b5b3c303b353b334d", "", "1b5b3c303b373b336d", "", "1b5b3c313b383b344d", "1b5b3c313b383b346d",
      "1b5b3c323b383b344d1b5b3c323b383b346d", "1b5b3c36343b383b344d", "1b5b3c36353b383b344d",
      "1b5b3c36363b383b344d1b5b3c36363b383b346d", "1b5b3c36373b383b344d1b5b3c36373b383b346d",
      "1b5b3c383b383b344d", "1b5b3c383b383b346d", "1b5b3c38303b383b344d",
      "1b5b3c303b383b344d1b5b3c303b383b346d1b5b3c303b383b344d1b5b3c303b383b346d"}},
    {"1002 and 1015", "\x1b[?1002h\x1b[?1015h", 4,
     {"", "1b5b33323b353b334d", "1b5b36343b373b334d", "1b5b33353b373b334d", "", "1b5b33333b383b344d",
      "1b5b33353b383b344d", "1b5b33343b383b344d1b5b33353b383b344d", "1b5b39363b383b344d", "1b5b39373b383b344d",
      "1b5b39383b383b344d1b5b33353b383b344d", "1b5b39393b383b344d1b5b33353b383b344d", "1b5b34303b383b344d",
      "1b5b34333b383b344d", "1b5b3131323b383b344d",
      "1b5b33323b383b344d1b5b33353b383b344d1b5b33323b383b344d1b5b33353b383b344d"}},
    {"1002 from column 96", "\x1b[?1002h", 95,
     {"", "1b5b4d208023", "1b5b4d408223", "1b5b4d238223", "", "1b5b4d218324", "1b5b4d238324",
      "1b5b4d2283241b5b4d238324", "1b5b4d608324", "1b5b4d618324", "1b5b4d6283241b5b4d238324",
      "1b5b4d6383241b5b4d238324", "1b5b4d288324", "1b5b4d2b8324", "1b5b4d708324",
      "1b5b4d2083241b5b4d2383241b5b4d2083241b5b4d238324"}},
    {"1002 and 1005 from column 96", "\x1b[?1002h\x1b[?1005h", 95,
     {"", "1b5b4d20c28023", "1b5b4d40c28223", "1b5b4d23c28223", "", "1b5b4d21c28324", "1b5b4d23c28324",
      "1b5b4d22c283241b5b4d23c28324", "1b5b4d60c28324", "1b5b4d61c28324", "1b5b4d62c283241b5b4d23c28324",
      "1b5b4d63c283241b5b4d23c28324", "1b5b4d28c28324", "1b5b4d2bc28324", "1b5b4d70c28324",
      "1b5b4d20c283241b5b4d23c283241b5b4d20c283241b5b4d23c28324"}},
};

// One click on the cell at column 5, row 3, after these requests.
struct ModeChange {
    const char *name;
    // Sent after a full reset, so the sequences act on a terminal without mouse modes, in the
    // order in which they are written.
    QByteArray request;
    // A press and a release of the left button. Empty means that the requests leave no tracking
    // on.
    QByteArray click; // hex of xterm's reports
};
// Covers what the modes do to each other: the tracking modes replace one another, and so do the
// encodings. The full reset is written as two adjacent literals, since a c straight after \x1b
// would be read as a further hex digit.
const std::vector<ModeChange> xtermModeChanges = {
    {"resetting click tracking ends any-motion tracking", "\x1b[?1003h\x1b[?1000l", ""},
    {"resetting X10 compatibility ends click tracking", "\x1b[?1000h\x1b[?9l", ""},
    {"resetting drag tracking ends click tracking", "\x1b[?1000h\x1b[?1002l", ""},
    {"click tracking replaces X10 compatibility", "\x1b[?9h\x1b[?1000h", "1b5b4d2025231b5b4d232523"},
    {"click tracking replaces any-motion tracking", "\x1b[?1003h\x1b[?1000h", "1b5b4d2025231b5b4d232523"},
    {"resetting another encoding keeps SGR", "\x1b[?1000h\x1b[?1006h\x1b[?1005l", "1b5b3c303b353b334d1b5b3c303b353b336d"},
    {"the last encoding set wins: urxvt", "\x1b[?1000h\x1b[?1006h\x1b[?1015h", "1b5b33323b353b334d1b5b33353b353b334d"},
    {"the last encoding set wins: SGR", "\x1b[?1000h\x1b[?1015h\x1b[?1006h", "1b5b3c303b353b334d1b5b3c303b353b336d"},
    {"resetting the encoding in use returns to X10", "\x1b[?1000h\x1b[?1006h\x1b[?1015h\x1b[?1015l", "1b5b4d2025231b5b4d232523"},
    {"a soft reset keeps the modes", "\x1b[?1000h\x1b[?1006h\x1b[!p", "1b5b3c303b353b334d1b5b3c303b353b336d"},
    {"the alternate screen keeps the modes", "\x1b[?1000h\x1b[?1049h", "1b5b4d2025231b5b4d232523"},
    {"a full reset ends them", "\x1b[?1000h\x1b[?1006h\x1b" "c", ""},
    {"and forgets the encoding", "\x1b[?1000h\x1b[?1006h\x1b" "c\x1b[?1000h", "1b5b4d2025231b5b4d232523"},
};

} // namespace

// One view and one mouse serve all rows. start brings the terminal back to a known state before
// each row, the steps send events to the view, and reported collects what has come out on the
// program's side since the last read.
TEST(TerminalKeys, EveryMouseModeReportsWhatXtermReports)
{
    RawTerminal terminal;
    ASSERT_TRUE(terminal.valid());
    TerminalEmulatorView view(QStringLiteral("MOUSE"));
    view.setSender([&terminal](const QByteArray &bytes) { terminal.write(bytes); });
    // A hundred columns are needed for the rows that start at index 95: their actions reach index
    // 98, and the last cell is 99.
    view.resize(view.cellSize().width() * 100, view.cellSize().height() * 30);
    view.show();
    ViewMouse mouse(view);
    // Each call takes out everything sent since the previous one, so it has to follow each step
    // that is compared, even where nothing is expected.
    auto reported = [&] {
        view.waitUntilIdle(); // the reports are written
        terminal.write(RawTerminal::marker);
        return terminal.readUntilMarker().toHex();
    };
    // The full reset drops the modes of the row before. The pointer is parked on the first cell
    // before the request is fed, so the park itself is not part of what the mode reports, and the
    // first action is then a real move to another cell.
    auto start = [&](const QByteArray &request) {
        view.feed("\x1b" "c");
        view.waitUntilIdle();
        mouse.moveTo(0, 0);
        view.feed(request);
        view.waitUntilIdle();
        // The result is thrown away on purpose: it clears whatever setting up may have sent, so
        // the first comparison starts from nothing.
        reported();
    };
    for (const MouseMode &mode : xtermMouseModes) {
        SCOPED_TRACE(mode.name);
        start(mode.request);
        // The index ties the action to its expected report. The list and the array both have 16
        // entries, so the index stays in range.
        for (size_t action = 0; action < mouseActions.size(); ++action) {
            SCOPED_TRACE(mouseActions[action].name);
            mouseActions[action].act(mouse, mode.column);
            EXPECT_EQ(reported(), mode.reports[action]);
        }
    }
    for (const ModeChange &change : xtermModeChanges) {
        SCOPED_TRACE(change.name);
        start(change.request);
        // Column 5, row 3 in the reports. Both rows that switch on any-motion tracking leave it
        // again within their request, so the move adds no report and the comparison sees the click
        // alone.
        mouse.moveTo(4, 2);
        mouse.press(Qt::LeftButton);
        mouse.release(Qt::LeftButton);
        EXPECT_EQ(reported(), change.click);
    }
}
