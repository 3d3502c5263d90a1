#pragma once
#include <QtCore/QByteArray>

namespace orvane {

// The mouse reports a program asked for, made as xterm makes them. A program picks one kind of tracking,
// the last of modes 9, 1000, 1002 and 1003 it set (resetting any of them stops the reports), and one
// encoding, the last of 1005, 1006 and 1015 it set (resetting one ends only that one); a full reset
// (ESC c) ends both, a soft one keeps them.
class TerminalMouse {
public:
    enum class Tracking {
        none,
        presses, // 9: button presses only, without modifiers
        clicks,  // 1000: presses, releases and the wheel
        drags,   // 1002: and motion while a button is held
        motion,  // 1003: and every motion
    };
    enum class Encoding {
        x10,   // ESC [ M and three bytes of 32 plus the value
        utf8,  // 1005: the same, values from 128 in UTF-8
        sgr,   // 1006: ESC [ < code ; column ; row, M for a press and m for a release
        urxvt, // 1015: ESC [ 32 plus the code ; column ; row M
    };

    struct Event {
        enum class Kind { press, release, motion, wheel };
        Kind kind = Kind::press;
        // Presses and releases: 1 left, 2 middle, 3 right. Motion: the button held (the first of those),
        // 0 for none. The wheel: 4 up, 5 down, 6 left, 7 right.
        int button = 0;
        int modifiers = 0; // the report's bits: shiftBit, altBit, controlBit
        int column = 0;    // cells from the left, from 0
        int row = 0;
    };
    static constexpr int shiftBit = 4;
    static constexpr int altBit = 8;
    static constexpr int controlBit = 16;

    // A set (true) or reset of a private mode; false when it is no mouse mode.
    bool setMode(int mode, bool set);
    void reset() { *this = TerminalMouse(); }
    Tracking tracking() const { return m_tracking; }
    Encoding encoding() const { return m_encoding; }

    // What the program is sent for the event: nothing when its tracking leaves the event out.
    QByteArray report(const Event &event) const;

private:
    QByteArray encode(int code, int modifiers, bool released, int column, int row) const;

    Tracking m_tracking = Tracking::none;
    Encoding m_encoding = Encoding::x10;
};

} // namespace orvane
