/*
 * Holds the mouse tracking and encoding a program has chosen and turns mouse events into the
 * matching escape sequences. setMode changes the two settings independently; report drops events
 * the tracking leaves out and works out the button code, and encode writes that code in the
 * current encoding. An empty result means there is nothing to send.
 */
#include "Orvane/Terminals/TerminalMouse.h"

namespace orvane {

namespace {

// A coordinate or code in the byte forms: 32 plus the value; beyond what the form holds, 0 (as xterm).
void appendMouseValue(QByteArray &out, int value, bool utf8)
{
    // The largest value that fits one byte is 223, as 32 + 223 = 255; the two-byte form reaches
    // 2015.
    const int byte = 32 + value;
    if (!utf8) {
        out += char(byte > 255 ? 0 : byte);
    } else if (byte < 0x80) {
        out += char(byte);
    } else if (byte < 0x800) {
        // A value of 100 becomes 132 (0x84), written as C2 84.
        out += char(0xC0 | (byte >> 6));
        out += char(0x80 | (byte & 0x3F));
    } else {
        out += char(0);
    }
}

} // namespace

bool TerminalMouse::setMode(int mode, bool set)
{
    switch (mode) {
    case 9:
    case 1000:
    case 1002:
    case 1003:
        // A reset does not bring back an earlier mode: after setting 1000 and then 1003, resetting
        // 1000 leaves no tracking.
        m_tracking = !set ? Tracking::none
            : mode == 9   ? Tracking::presses
            : mode == 1000 ? Tracking::clicks
            : mode == 1002 ? Tracking::drags
                           : Tracking::motion;
        return true;
    case 1005:
    case 1006:
    case 1015: {
        const Encoding encoding = mode == 1005 ? Encoding::utf8 : mode == 1006 ? Encoding::sgr : Encoding::urxvt;
        // Resetting 1005 while SGR is in force changes nothing, since only the current encoding
        // can be ended.
        if (set) m_encoding = encoding;
        else if (m_encoding == encoding) m_encoding = Encoding::x10;
        return true;
    }
    default:
        return false;
    }
}

QByteArray TerminalMouse::encode(int code, int modifiers, bool released, int column, int row) const
{
    // In the byte forms a release names no button (3); SGR keeps it.
    const int value = (released && m_encoding != Encoding::sgr ? 3 : code) | modifiers;
    // The modifier bits 4, 8 and 16 share no bits with the button (0 to 3), motion (32) or wheel
    // (64), so they can be combined with OR. Releasing left with Ctrl gives 16 in SGR and 3 + 16 =
    // 19 in the others.
    switch (m_encoding) {
    case Encoding::sgr:
        // Cells count from 0 in events and from 1 in reports, so a left press in the top left cell
        // is ESC [ < 0 ; 1 ; 1 M.
        return "\x1b[<" + QByteArray::number(value) + ';' + QByteArray::number(column + 1) + ';' + QByteArray::number(row + 1)
            + (released ? 'm' : 'M');
    case Encoding::urxvt:
        return "\x1b[" + QByteArray::number(32 + value) + ';' + QByteArray::number(column + 1) + ';'
            + QByteArray::number(row + 1) + 'M';
    case Encoding::x10:
    case Encoding::utf8: {
        // The values that follow may include a NUL, so the result must be handled by its length.
        QByteArray out("\x1b[M");
        const bool utf8 = m_encoding == Encoding::utf8;
        appendMouseValue(out, value, utf8);
        appendMouseValue(out, column + 1, utf8);
        appendMouseValue(out, row + 1, utf8);
        return out;
    }
    }
    return {};
}

QByteArray TerminalMouse::report(const Event &event) const
{
    if (m_tracking == Tracking::none) return {};
    // X10 compatibility: presses of the three buttons, nothing else, no modifiers.
    const bool pressesOnly = m_tracking == Tracking::presses;
    const int modifiers = pressesOnly ? 0 : event.modifiers;
    switch (event.kind) {
    case Event::Kind::press:
        if (event.button < 1 || event.button > 3) return {};
        return encode(event.button - 1, modifiers, false, event.column, event.row);
    case Event::Kind::release:
        if (pressesOnly || event.button < 1 || event.button > 3) return {};
        return encode(event.button - 1, modifiers, true, event.column, event.row);
    // Motion adds 32 to the button code: 32 for a left drag, 35 with no button held, which only
    // mode 1003 reports.
    case Event::Kind::motion:
        if (m_tracking == Tracking::motion || (m_tracking == Tracking::drags && event.button != 0))
            return encode(32 + (event.button == 0 ? 3 : event.button - 1), modifiers, false, event.column, event.row);
        return {};
    case Event::Kind::wheel: {
        if (pressesOnly || event.button < 4 || event.button > 7) return {};
        // Buttons 4 to 7 become codes 64 to 67.
        const int code = 64 + event.button - 4;
        // xterm reports the release of the horizontal wheel's buttons, not of the vertical one's.
        const QByteArray press = encode(code, modifiers, false, event.column, event.row);
        return event.button >= 6 ? press + encode(code, modifiers, true, event.column, event.row) : press;
    }
    }
    return {};
}

} // namespace orvane
