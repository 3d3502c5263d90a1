#pragma once
#include <QtCore/QByteArray>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvane {

// Finds the OSC 9;4 progress reports in a terminal's output, byte by byte and across chunks. An answer
// is true (normal or indeterminate progress: working), false (none, error or paused) or none (no
// report ended here).
class TerminalProgressScan {
public:
    enum class Phase { ground, escape, osc, oscEscape, discard, discardEscape };

    static constexpr qsizetype payloadLimit = 5000;

    std::optional<bool> consume(std::uint8_t byte);
    // The last answer of the bytes that was not none.
    std::optional<bool> feed(std::string_view bytes);
    std::optional<bool> feed(const QByteArray &bytes) { return feed(std::string_view(bytes.constData(), size_t(bytes.size()))); }
    static std::optional<bool> parse(std::string_view payload);
    void reset();

    Phase phase() const { return m_phase; }
    qsizetype payloadSize() const { return m_payload.size(); }

private:
    Phase m_phase = Phase::ground;
    QByteArray m_payload;
    // Continuation bytes the last UTF-8 lead byte in ground still announces: 0x9D among them is text,
    // not the single-byte OSC.
    int m_continuations = 0;
};

// One terminal's scan, fed on the output thread and reset on the GUI thread.
class TerminalProgressTracker {
public:
    std::optional<bool> feed(const QByteArray &bytes);
    void reset();

private:
    std::mutex m_lock;
    TerminalProgressScan m_scan;
};

// The output generation a terminal view last fed, written on the output thread and read on the GUI
// thread.
class TerminalFeedStamp {
public:
    void set(std::int64_t value);
    std::int64_t value() const;

private:
    mutable std::mutex m_lock;
    std::int64_t m_value = 0;
};

} // namespace orvane
