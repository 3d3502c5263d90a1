#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/qnamespace.h>

namespace orvane {

// What a key press sends to the program, as xterm sends it while no program asked for another keyboard
// protocol: Ctrl with a letter or with @ [ \ ] ^ _ / ? and the digits 2 to 8 as C0 (Ctrl+J is LF, not a
// CSI u sequence), Ctrl with any other character as that character, Enter as CR whatever the Shift or
// Ctrl, Ctrl+Backspace as BS, Alt as an ESC before the key (the capital with Shift). Keys whose bytes
// depend on the cursor or keypad mode the program set are left to the emulator.
struct TerminalKey {
    enum class Kind {
        none,        // nothing to send: the widget's default handling
        bytes,       // `bytes` as they are
        emulator,    // `emulatorKey` (a VTermKey) with `modifiers` (VTermModifier), in the emulator's modes
        keypadEnter, // CR, or ESC O M (with the modifiers inside) in application keypad mode
    };
    Kind kind = Kind::none;
    QByteArray bytes;
    int emulatorKey = 0;
    int modifiers = 0;

    static TerminalKey of(int key, Qt::KeyboardModifiers modifiers, const QString &text);
    // Ctrl+Shift with a character that has a C0 form (Ctrl+@, Ctrl+^, Ctrl+_, Ctrl+?) is the program's,
    // unlike the other Ctrl+Shift chords, which the application keeps.
    static bool controlShiftForProgram(int key);
    // The bytes of ESC O M with the modifiers, given what the emulator sends for a bare keypad Enter.
    static QByteArray keypadEnter(const QByteArray &bare, int modifiers);
};

} // namespace orvane
