#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>

namespace orvane {

// Stands in front of the emulator and takes out of a terminal's output what the emulator must not see
// or loses when split: OSC and DCS strings are reassembled whole across chunks, the requests we answer
// ourselves (title, link, clipboard, notifications, progress) become calls, and APC, PM and SOS strings
// (inline images among them) are dropped. A string longer than its limit is dropped up to its
// terminator in constant memory, and so is an overlong control sequence (CSI). Only 7-bit introducers count: in UTF-8, 0x9D and its kin are
// continuation bytes. A mode set or reset with several modes becomes one sequence per mode (libvterm
// 0.1.4 applies only the first), and the alternate fonts (SGR 10 to 19) are ours: they mark the cells a
// link wrote, so a program's own are dropped, and while a link is open its mark follows every SGR.
// Not thread-safe; the emulator's thread owns it.
class TerminalStreamFilter {
public:
    static constexpr qsizetype oscLimit = 1500000; // room for 1 MiB of clipboard text in Base64
    static constexpr qsizetype dcsLimit = 4096;
    // A control sequence with more parameter bytes is dropped: libvterm 0.1.4 overruns its argument
    // array on a few thousand parameters.
    static constexpr qsizetype csiLimit = 256;

    class Receiver {
    public:
        virtual ~Receiver() = default;
        // Bytes for the emulator, in order; an OSC or DCS it should see comes in one call.
        virtual void emulate(const char *bytes, std::size_t size) = 0;
        virtual void title(const QString &) {}
        // A link from the cursor on; an empty one ends it.
        virtual void link(const QString &) {}
        // OSC 52: the decoded bytes a program asks to put on the clipboard.
        virtual void clipboardWrite(const QByteArray &) {}
        // OSC 9 with text, OSC 777;notify, OSC 99: the program waits for the user.
        virtual void notification() {}
        // OSC 9;4 with its state (0 to 4).
        virtual void progress(int) {}
    };

    void feed(const char *bytes, std::size_t size, Receiver &receiver);
    void feed(const QByteArray &bytes, Receiver &receiver) { feed(bytes.constData(), std::size_t(bytes.size()), receiver); }
    // Forgets a string under way and the link mark (a restart of the terminal).
    void reset();
    // The alternate font (1 to 9) that marks the cells of the open link, 0 while none is open.
    void setLinkMark(int font) { m_linkMark = font; }
    int linkMark() const { return m_linkMark; }
    // The SGR that sets the mark (0: the primary font).
    static QByteArray markSequence(int font);
    // What is held for an unfinished string.
    qsizetype held() const { return m_payload.size(); }

private:
    enum class State { ground, escape, csi, string, stringEscape };
    enum class Kind { osc, dcs, dropped };

    void begin(Kind kind);
    void append(const char *bytes, std::size_t size);
    void finish(Receiver &receiver);
    void dispatchOsc(Receiver &receiver);
    void dispatchCsi(const QByteArray &sequence, Receiver &receiver);
    const char *passedAlong(const char *found, const char *end) const;

    State m_state = State::ground;
    Kind m_kind = Kind::dropped;
    bool m_overflow = false;
    QByteArray m_payload;
    QByteArray m_csi;
    int m_linkMark = 0;
};

} // namespace orvane
