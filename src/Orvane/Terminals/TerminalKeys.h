#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qnamespace.h>

namespace orvane {

// What a key press sends to the program, as xterm sends it while no program asked for another keyboard
// protocol: Ctrl with a letter or with @ [ \ ] ^ _ / ? and the digits 2 to 8 as C0 (Ctrl+J is LF, not a
// CSI u sequence), Ctrl with any other character as that character, Enter as CR whatever the Shift or
// Ctrl, Ctrl+Backspace as BS, Alt as an ESC before the key (the capital with Shift), Menu as CSI 29 ~.
// Keys whose bytes depend on the cursor or keypad mode the program set are left to the emulator. Keypad
// keys follow xterm's Num Lock rule: with Num Lock on they type their character whatever the mode and
// the modifiers; with it off, + - * / and Enter send their ESC O forms in application keypad mode, and 5
// is the Begin key, CSI E or ESC O E like a cursor key.
struct TerminalKey {
    enum class Kind {
        none,     // nothing to send: the widget's default handling
        bytes,    // `bytes` as they are
        emulator, // `emulatorKey` (a VTermKey) with `modifiers` (VTermModifier), in the emulator's modes
        keypad,   // `bytes` (the key's character), or in application keypad mode ESC O `final` with the
                  // modifiers inside; the emulator's answer to the bare `emulatorKey` tells the mode
        begin,    // keypad 5 without Num Lock: what the emulator sends for Up with `modifiers`, ending in E
    };
    Kind kind = Kind::none;
    QByteArray bytes;
    int emulatorKey = 0;
    int modifiers = 0;
    char final = 0;

    // `numLock`: the keyboard's Num Lock is on.
    static TerminalKey of(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool numLock = false);
    // Ctrl+Shift with a character that has a C0 form (Ctrl+@, Ctrl+^, Ctrl+_, Ctrl+?) is the program's,
    // unlike the other Ctrl+Shift chords with a character, which the application keeps.
    static bool controlShiftForProgram(int key);
    // Keys that type no character (F1, Home, Delete, Return, Menu, ...): with Ctrl+Shift they are the
    // program's unless the application binds the chord.
    static bool typesNoCharacter(int key);
    // Whether Num Lock is on, from a key event's native modifiers: X11 and xkb keymaps put it on Mod2.
    static bool numLockIn(quint32 nativeModifiers) { return nativeModifiers & 0x10; }
    // The bytes of a `keypad` key, given what the emulator sends for the bare `emulatorKey`.
    QByteArray keypadBytes(const QByteArray &bare) const;
    // The bytes of keypad 5, given what the emulator sends for Up with the same modifiers.
    static QByteArray beginBytes(QByteArray up);
};

} // namespace orvane
