/*
 * Turns a Qt key press into a TerminalKey: either finished bytes, or a request that depends on the
 * emulator's cursor or keypad mode. `of` tries keypad keys first, then named keys, function keys,
 * Ctrl, Alt and plain text, and the first match decides. Results of kind `keypad` and `begin` need
 * a second step, in which the emulator's output for a bare key or for Up is given to keypadBytes
 * or beginBytes. Nothing here keeps state between calls.
 */
#include "Orvane/Terminals/TerminalKeys.h"

#include <vterm.h>

#include <optional>

namespace orvane {

namespace {

// The C0 byte xterm sends for Ctrl with this key, if it has one.
std::optional<char> controlByte(int key)
{
    // Qt gives a letter one key code whatever its case, so Shift changes nothing here: Key_C is
    // 0x43, and 0x43 - 0x41 + 1 = 3.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return char(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_2:
    case Qt::Key_At:
    case Qt::Key_QuoteLeft:
        // NUL is a real byte to send, which is why "no C0 form" is an empty optional and not 0.
        return '\0';
    case Qt::Key_3:
    case Qt::Key_BracketLeft:
        return '\x1b';
    case Qt::Key_4:
    case Qt::Key_Backslash:
        return '\x1c';
    case Qt::Key_5:
    case Qt::Key_BracketRight:
        return '\x1d';
    case Qt::Key_6:
    case Qt::Key_AsciiCircum:
        return '\x1e';
    case Qt::Key_7:
    case Qt::Key_Slash:
    case Qt::Key_Underscore:
        return '\x1f';
    case Qt::Key_8:
    case Qt::Key_Question:
        return '\x7f';
    default:
        return std::nullopt;
    }
}

// The character a key types without Ctrl: the event's text when it is printable, else the key's own
// ASCII character (letters in the case Shift gives them).
QByteArray typedCharacter(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    // Letters go by the key code before the text is looked at, so Caps Lock has no effect and only
    // Shift gives a capital.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QByteArray(1, char(((modifiers & Qt::ShiftModifier) ? 'A' : 'a') + (key - Qt::Key_A)));
    // A control character in the text, such as 0x01, is refused here and the key code below
    // decides instead.
    if (!text.isEmpty() && text.at(0).unicode() >= 0x20 && text.at(0).unicode() != 0x7f) return text.toUtf8();
    // Qt's codes from Space to ~ equal ASCII, so the code itself is the character.
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) return QByteArray(1, char(key));
    return {};
}

int emulatorModifiers(Qt::KeyboardModifiers modifiers)
{
    // Other Qt modifiers, the keypad flag among them, are dropped. The bits are Shift 1, Alt 2 and
    // Ctrl 4, and the modifier parameter in xterm's sequences is their sum plus 1.
    int mods = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) mods |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::AltModifier) mods |= VTERM_MOD_ALT;
    if (modifiers & Qt::ControlModifier) mods |= VTERM_MOD_CTRL;
    return mods;
}

TerminalKey sending(QByteArray value)
{
    TerminalKey key;
    key.kind = TerminalKey::Kind::bytes;
    key.bytes = std::move(value);
    return key;
}

TerminalKey emulator(VTermKey vtermKey, int modifiers)
{
    TerminalKey key;
    key.kind = TerminalKey::Kind::emulator;
    key.emulatorKey = vtermKey;
    key.modifiers = modifiers;
    return key;
}

// Keypad keys other than those that stand for the cursor and editing keys (Home, Delete, ... without
// Num Lock): the operators and Enter, keypad 5 without Num Lock, and the characters Num Lock types.
std::optional<TerminalKey> keypadKey(int key, int mods, bool numLock)
{
    struct Operator {
        int key;
        VTermKey emulatorKey;
        char final;
        char character;
    };
    static constexpr Operator operators[] = {
        {Qt::Key_Plus, VTERM_KEY_KP_PLUS, 'k', '+'},   {Qt::Key_Minus, VTERM_KEY_KP_MINUS, 'm', '-'},
        {Qt::Key_Asterisk, VTERM_KEY_KP_MULT, 'j', '*'}, {Qt::Key_Slash, VTERM_KEY_KP_DIVIDE, 'o', '/'},
        {Qt::Key_Enter, VTERM_KEY_KP_ENTER, 'M', '\r'},
    };
    for (const Operator &op : operators) {
        if (op.key != key) continue;
        if (numLock) return sending(QByteArray(1, op.character));
        TerminalKey pad;
        pad.kind = TerminalKey::Kind::keypad;
        // Both the character and `final` are stored, because the keypad mode that chooses between
        // them is only known in keypadBytes.
        pad.bytes = QByteArray(1, op.character);
        pad.emulatorKey = op.emulatorKey;
        pad.modifiers = mods;
        pad.final = op.final;
        return pad;
    }
    if (key == Qt::Key_Clear) {
        TerminalKey begin;
        begin.kind = TerminalKey::Kind::begin;
        begin.modifiers = mods;
        return begin;
    }
    // A digit or the decimal point means Num Lock is on: the character alone, whatever the modifiers.
    if (key > Qt::Key_Space && key <= Qt::Key_AsciiTilde) return sending(QByteArray(1, char(key)));
    // Keypad arrows, Home, Delete and the like end up here, and `of` then treats them as the
    // ordinary keys.
    return std::nullopt;
}

} // namespace

bool TerminalKey::controlShiftForProgram(int key)
{
    // On a US layout these characters need Shift, so their Ctrl chords arrive with Shift held.
    return key == Qt::Key_At || key == Qt::Key_AsciiCircum || key == Qt::Key_Underscore || key == Qt::Key_Question;
}

bool TerminalKey::typesNoCharacter(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return true;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Backspace:
    case Qt::Key_Escape:
    case Qt::Key_Insert:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Menu:
    case Qt::Key_Clear:
        return true;
    default:
        return false;
    }
}

QByteArray TerminalKey::keypadBytes(const QByteArray &bare) const
{
    // An ESC O answer to the unmodified key shows application keypad mode; with any other answer
    // the plain character is sent.
    if (!bare.startsWith("\x1bO")) return bytes;
    if (modifiers == VTERM_MOD_NONE) return "\x1bO" + QByteArray(1, final);
    // Ctrl with + has modifiers 4, which gives ESC O 5 k.
    return "\x1bO" + QByteArray::number(modifiers + 1) + final;
}

QByteArray TerminalKey::beginBytes(QByteArray up)
{
    // Only the last byte changes, so the mode and modifiers the emulator put in stay: ESC [ A
    // becomes ESC [ E. An empty answer passes through untouched.
    if (up.endsWith('A')) up.back() = 'E';
    return up;
}

TerminalKey TerminalKey::of(int key, Qt::KeyboardModifiers modifiers, const QString &text, bool numLock)
{
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    const QByteArray escape = alt ? QByteArray("\x1b") : QByteArray();
    const int mods = emulatorModifiers(modifiers);
    // This has to come before the switch, which also has a case for Key_Enter and would send CR
    // for keypad Enter in every mode.
    if (modifiers & Qt::KeypadModifier)
        if (const std::optional<TerminalKey> pad = keypadKey(key, mods, numLock)) return *pad;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return sending(escape + '\r');
    case Qt::Key_Menu:
        // Without modifiers the parameter is left out; with Shift the bytes are ESC [ 29 ; 2 ~.
        return sending("\x1b[29" + (mods == VTERM_MOD_NONE ? QByteArray() : ';' + QByteArray::number(mods + 1)) + '~');
    case Qt::Key_Backspace:
        return sending(escape + (control ? '\x08' : '\x7f'));
    case Qt::Key_Tab:
        if (modifiers & Qt::ShiftModifier) return emulator(VTERM_KEY_TAB, mods);
        return sending(escape + '\t');
    case Qt::Key_Backtab:
        // Qt reports Shift+Tab as Backtab, so Shift is added even if the event's modifiers lack
        // it.
        return emulator(VTERM_KEY_TAB, mods | VTERM_MOD_SHIFT);
    case Qt::Key_Escape:
        return sending(escape + '\x1b');
    case Qt::Key_Up: return emulator(VTERM_KEY_UP, mods);
    case Qt::Key_Down: return emulator(VTERM_KEY_DOWN, mods);
    case Qt::Key_Left: return emulator(VTERM_KEY_LEFT, mods);
    case Qt::Key_Right: return emulator(VTERM_KEY_RIGHT, mods);
    case Qt::Key_Insert: return emulator(VTERM_KEY_INS, mods);
    case Qt::Key_Delete: return emulator(VTERM_KEY_DEL, mods);
    case Qt::Key_Home: return emulator(VTERM_KEY_HOME, mods);
    case Qt::Key_End: return emulator(VTERM_KEY_END, mods);
    case Qt::Key_PageUp: return emulator(VTERM_KEY_PAGEUP, mods);
    case Qt::Key_PageDown: return emulator(VTERM_KEY_PAGEDOWN, mods);
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return emulator(VTermKey(VTERM_KEY_FUNCTION(key - Qt::Key_F1 + 1)), mods);
    if (control) {
        // The test is for a value being present, not for a nonzero byte, so Ctrl+Space still sends
        // its NUL. Ctrl+Alt+C sends ESC and then 3.
        if (const std::optional<char> c0 = controlByte(key)) return sending(escape + *c0);
        // No C0 form (Ctrl+, Ctrl+. Ctrl+1): xterm sends the character itself.
        const QByteArray typed = typedCharacter(key, modifiers, text);
        // Pressing Ctrl alone types nothing and gives kind `none`, not an empty `bytes` key.
        return typed.isEmpty() ? TerminalKey() : sending(escape + typed);
    }
    if (alt) {
        const QByteArray typed = typedCharacter(key, modifiers, text);
        return typed.isEmpty() ? TerminalKey() : sending(escape + typed);
    }
    // A lone Shift press, for example, has no text and so leaves the key to the widget.
    if (text.isEmpty()) return {};
    return sending(text.toUtf8());
}

} // namespace orvane
