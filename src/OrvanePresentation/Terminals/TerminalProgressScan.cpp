/*
 * Runs a small state machine over terminal output and turns each complete progress report into a
 * yes or no. feed skips plain text and hands other bytes to consume, which gathers a command's
 * payload and gives it to parse once a terminator arrives. Phase, payload and pending continuation
 * count survive between calls, so a report split across chunks is still found. The tracker and the
 * stamp put a mutex around their state because two threads use them.
 */
#include "OrvanePresentation/Terminals/TerminalProgressScan.h"

#include <charconv>
#include <vector>

namespace orvane {

namespace {

constexpr std::uint8_t escapeByte = 0x1B, bell = 0x07, cancel = 0x18, substitute = 0x1A;
constexpr std::uint8_t bracket = 0x5D, backslash = 0x5C, singleOsc = 0x9D, singleTerminator = 0x9C;

// An optional sign, then at least one digit, nothing else; fits 64 bits signed.
std::optional<std::int64_t> progressInteger(std::string_view text)
{
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // from_chars accepts a leading minus but not a plus, so the plus is dropped first: "+9" reads
    // as 9.
    if (text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A run of digits too large for 64 bits sets the error and counts as no integer.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Continuation bytes a UTF-8 lead byte announces.
int announcedContinuations(std::uint8_t byte)
{
    // 0xC0, 0xC1 and everything from 0xF5 up never start valid UTF-8, so they announce nothing.
    if (byte >= 0xC2 && byte <= 0xDF) return 1;
    if (byte >= 0xE0 && byte <= 0xEF) return 2;
    if (byte >= 0xF0 && byte <= 0xF4) return 3;
    return 0;
}

} // namespace

std::optional<bool> TerminalProgressScan::parse(std::string_view payload)
{
    for (const char c : payload)
        if (std::uint8_t(c) >= 0x80) return std::nullopt;
    std::vector<std::string_view> fields;
    size_t begin = 0;
    while (true) {
        const size_t end = payload.find(';', begin);
        // Empty fields are kept, so "9;4;" splits into three fields and is then refused because
        // the last has no digit.
        fields.push_back(payload.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    if (fields.size() < 3) return std::nullopt;
    // The first field is compared as a number, so "09" passes; the second must be exactly "4".
    if (progressInteger(fields[0]) != std::int64_t(9)) return std::nullopt;
    if (fields[1] != "4") return std::nullopt;
    if (fields[2].size() != 1 || fields[2][0] < '0' || fields[2][0] > '4') return std::nullopt;
    // A fourth field may be missing or empty but otherwise has to be an integer; later fields are
    // ignored. "9;4;1;50" gives true, "9;4;0" gives false and "9;4;5" gives no answer.
    if (fields.size() > 3 && !fields[3].empty() && !progressInteger(fields[3])) return std::nullopt;
    const char state = fields[2][0];
    return state == '1' || state == '3';
}

std::optional<bool> TerminalProgressScan::consume(std::uint8_t byte)
{
    switch (m_phase) {
    case Phase::ground:
        // In the text bytes 0xE2 0x9D 0xA4 the lead byte announces two continuations, so 0x9D is
        // counted off here and does not open a command.
        if (m_continuations > 0 && byte >= 0x80 && byte <= 0xBF) {
            --m_continuations;
            return std::nullopt;
        }
        // A byte that is no continuation replaces the old count, so a character cut short cannot
        // swallow the escape after it.
        m_continuations = announcedContinuations(byte);
        if (byte == singleOsc) {
            m_phase = Phase::osc;
            m_payload.truncate(0);
        } else if (byte == escapeByte) {
            m_phase = Phase::escape;
        }
        return std::nullopt;
    case Phase::escape:
        // A repeated escape stays in this phase, so a bracket after several escapes still opens a
        // command.
        if (byte == escapeByte) return std::nullopt;
        if (byte == bracket) {
            m_phase = Phase::osc;
            m_payload.truncate(0);
        } else {
            m_phase = Phase::ground;
        }
        return std::nullopt;
    case Phase::osc:
        if (byte == bell || byte == singleTerminator) {
            m_phase = Phase::ground;
            const std::optional<bool> answer = parse(std::string_view(m_payload.constData(), size_t(m_payload.size())));
            m_payload.truncate(0);
            return answer;
        }
        if (byte == cancel || byte == substitute) {
            m_phase = Phase::ground;
            m_payload.truncate(0);
        } else if (byte == escapeByte) {
            m_phase = Phase::oscEscape;
        } else if (m_payload.size() < payloadLimit) {
            m_payload.append(char(byte));
        } else {
            // The byte that would exceed the limit drops the whole payload; the rest of the
            // command is skipped unparsed, which bounds the memory held.
            m_phase = Phase::discard;
            m_payload.truncate(0);
        }
        return std::nullopt;
    case Phase::oscEscape:
        if (byte == backslash) {
            m_phase = Phase::ground;
            const std::optional<bool> answer = parse(std::string_view(m_payload.constData(), size_t(m_payload.size())));
            m_payload.truncate(0);
            return answer;
        }
        // An escape without a backslash abandons the command with no answer. A bracket opens a new
        // one at once, which is why the payload is cleared in every case.
        m_phase = byte == escapeByte ? Phase::escape : byte == bracket ? Phase::osc : Phase::ground;
        m_payload.truncate(0);
        return std::nullopt;
    case Phase::discard:
        if (byte == bell || byte == singleTerminator) m_phase = Phase::ground;
        else if (byte == escapeByte) m_phase = Phase::discardEscape;
        return std::nullopt;
    case Phase::discardEscape:
        if (byte == escapeByte) {
            m_phase = Phase::escape;
        } else if (byte == bracket) {
            m_phase = Phase::osc;
            m_payload.truncate(0);
        } else {
            m_phase = Phase::ground;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> TerminalProgressScan::feed(std::string_view bytes)
{
    std::optional<bool> last;
    for (const char c : bytes) {
        // Most output is plain text outside any command: nothing to look at.
        if (m_phase == Phase::ground && m_continuations == 0 && std::uint8_t(c) < 0x80 && c != char(escapeByte)) continue;
        // Two reports in one chunk give the later one's answer; a malformed report after a good
        // one leaves the good answer standing.
        if (const std::optional<bool> answer = consume(std::uint8_t(c))) last = answer;
    }
    return last;
}

void TerminalProgressScan::reset()
{
    m_phase = Phase::ground;
    m_payload.truncate(0);
    m_continuations = 0;
}

std::optional<bool> TerminalProgressTracker::feed(const QByteArray &bytes)
{
    // The lock covers the whole chunk, so a reset from the other thread falls before or after it,
    // never in the middle.
    std::lock_guard guard(m_lock);
    return m_scan.feed(bytes);
}

void TerminalProgressTracker::reset()
{
    std::lock_guard guard(m_lock);
    m_scan.reset();
}

void TerminalFeedStamp::set(std::int64_t value)
{
    std::lock_guard guard(m_lock);
    m_value = value;
}

std::int64_t TerminalFeedStamp::value() const
{
    std::lock_guard guard(m_lock);
    return m_value;
}

} // namespace orvane
