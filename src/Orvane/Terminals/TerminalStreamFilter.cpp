#include "Orvane/Terminals/TerminalStreamFilter.h"

#include <cstring>
#include <vector>

namespace orvane {

namespace {

constexpr char escape = 0x1B;
constexpr char bell = 0x07;

// The number before the first ";" of an OSC, or -1.
int oscNumber(QByteArrayView payload, qsizetype *rest)
{
    qsizetype at = 0;
    int number = 0;
    while (at < payload.size() && at < 6 && payload[at] >= '0' && payload[at] <= '9') number = number * 10 + (payload[at++] - '0');
    if (at == 0) return -1;
    if (at < payload.size() && payload[at] != ';') return -1;
    *rest = at < payload.size() ? at + 1 : at;
    return number;
}

// The parameters of an SGR that select an alternate font (10 to 19), leaving colour arguments alone.
// Each list entry is a parameter with its sub-parameters (colon form).
std::vector<qsizetype> fontParameters(const QList<QByteArray> &parameters)
{
    std::vector<qsizetype> fonts;
    for (qsizetype at = 0; at < parameters.size(); ++at) {
        const QByteArray &parameter = parameters[at];
        if (parameter.contains(':')) continue;
        bool ok = false;
        const int value = parameter.toInt(&ok);
        if (!ok) continue;
        if ((value == 38 || value == 48 || value == 58) && at + 1 < parameters.size()) {
            // 38;5;N and 38;2;R;G;B: their numbers are colours.
            const QByteArray &kind = parameters[at + 1];
            if (kind == "5") at += 2;
            else if (kind == "2") at += 4;
            continue;
        }
        if (value >= 10 && value <= 19) fonts.push_back(at);
    }
    return fonts;
}

// An SGR: "ESC [", parameters of digits, ";" and ":" only, "m".
bool isSgr(QByteArrayView sequence)
{
    if (sequence.size() < 3 || sequence.back() != 'm') return false;
    for (const char c : sequence.sliced(2, sequence.size() - 3))
        if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) return false;
    return true;
}

bool mentionsFont(QByteArrayView parameters)
{
    for (qsizetype at = 0; at + 1 < parameters.size(); ++at)
        if (parameters[at] == '1' && (at == 0 || parameters[at - 1] == ';') && parameters[at + 1] >= '0' && parameters[at + 1] <= '9'
            && (at + 2 == parameters.size() || parameters[at + 2] == ';' || parameters[at + 2] == ':'))
            return true;
    return false;
}

} // namespace

QByteArray TerminalStreamFilter::markSequence(int font)
{
    return "\x1b[" + QByteArray::number(10 + font) + 'm';
}

// Where a sequence starting at the ESC ends when the emulator may have it as it is: a control sequence
// whole within the buffer and the limit, or an escape with one byte. Strings, an ESC after the ESC, a
// sequence cut by the buffer's end or by an ESC, an overlong one and those we rewrite (several modes at
// once, a font, any SGR while a link is open) take the byte-wise way: none.
const char *TerminalStreamFilter::passedAlong(const char *found, const char *end) const
{
    if (end - found < 2) return nullptr;
    const char c = found[1];
    if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X' || c == escape) return nullptr;
    if (c != '[') return found + 2;
    const char *stop = found + 2;
    while (stop < end && !(*stop >= 0x40 && *stop <= 0x7E) && *stop != escape) ++stop;
    if (stop == end || *stop == escape || stop - (found + 2) > TerminalStreamFilter::csiLimit) return nullptr;
    const QByteArrayView parameters(found + 2, stop);
    if ((*stop == 'h' || *stop == 'l') && parameters.contains(';')) return nullptr;
    if (*stop == 'm' && (m_linkMark != 0 || mentionsFont(parameters))) return nullptr;
    return stop + 1;
}

void TerminalStreamFilter::dispatchCsi(const QByteArray &sequence, Receiver &receiver)
{
    const char final = sequence.back();
    QByteArrayView parameters = QByteArrayView(sequence).sliced(2, sequence.size() - 3);
    if ((final == 'h' || final == 'l') && parameters.contains(';')) {
        QByteArray leader;
        if (!parameters.isEmpty() && (parameters.front() == '?' || parameters.front() == '>')) {
            leader = QByteArray(1, parameters.front());
            parameters = parameters.sliced(1);
        }
        QByteArray split;
        for (const QByteArray &mode : parameters.toByteArray().split(';')) split += "\x1b[" + leader + mode + final;
        receiver.emulate(split.constData(), std::size_t(split.size()));
        return;
    }
    if (!isSgr(sequence)) {
        receiver.emulate(sequence.constData(), std::size_t(sequence.size()));
        return;
    }
    QByteArray rewritten = sequence;
    if (mentionsFont(parameters)) {
        QList<QByteArray> list = parameters.toByteArray().split(';');
        const std::vector<qsizetype> fonts = fontParameters(list);
        for (auto at = fonts.rbegin(); at != fonts.rend(); ++at) list.removeAt(*at);
        rewritten.clear();
        // An SGR left with no parameter would reset the pen: then none is sent.
        if (!list.isEmpty()) {
            rewritten = "\x1b[";
            rewritten += list.join(';');
            rewritten += 'm';
        }
    }
    if (m_linkMark != 0) rewritten += markSequence(m_linkMark);
    if (!rewritten.isEmpty()) receiver.emulate(rewritten.constData(), std::size_t(rewritten.size()));
}

void TerminalStreamFilter::reset()
{
    m_linkMark = 0;
    m_state = State::ground;
    m_payload.clear();
    m_payload.squeeze();
    m_csi.clear();
    m_overflow = false;
}

void TerminalStreamFilter::begin(Kind kind)
{
    m_kind = kind;
    m_state = State::string;
    m_overflow = false;
    m_payload.truncate(0); // keeps its storage: programs send strings often
}

void TerminalStreamFilter::append(const char *bytes, std::size_t size)
{
    if (m_kind == Kind::dropped || m_overflow || size == 0) return;
    const qsizetype limit = m_kind == Kind::osc ? oscLimit : dcsLimit;
    if (m_payload.size() + qsizetype(size) > limit) {
        m_overflow = true;
        m_payload.clear();
        m_payload.squeeze();
        return;
    }
    m_payload.append(bytes, qsizetype(size));
}

void TerminalStreamFilter::feed(const char *bytes, std::size_t size, Receiver &receiver)
{
    const char *at = bytes;
    const char *const end = bytes + size;
    while (at < end) {
        switch (m_state) {
        case State::ground: {
            // Text with the complete control sequences and two-byte escapes inside it goes to the emulator
            // in one write: a write per sequence costs the emulator more than most sequences do.
            const char *stop = at;
            for (;;) {
                const auto *found = static_cast<const char *>(std::memchr(stop, escape, std::size_t(end - stop)));
                if (!found) {
                    stop = end;
                    break;
                }
                const char *after = passedAlong(found, end);
                if (!after) {
                    stop = found;
                    break;
                }
                stop = after;
            }
            if (stop > at) receiver.emulate(at, std::size_t(stop - at));
            if (stop == end) return;
            at = stop + 1;
            m_state = State::escape;
            break;
        }
        case State::escape: {
            const char c = *at;
            if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
                begin(c == ']' ? Kind::osc : c == 'P' ? Kind::dcs : Kind::dropped);
                ++at;
            } else if (c == escape) {
                receiver.emulate(&escape, 1);
                ++at;
            } else if (c == '[') {
                m_state = State::csi;
                m_overflow = false;
                m_csi = QByteArrayLiteral("\x1b[");
                ++at;
            } else {
                // Any other sequence is the emulator's; it gets the introducer with its next byte.
                const char pair[2] = {escape, c};
                receiver.emulate(pair, 2);
                m_state = State::ground;
                ++at;
            }
            break;
        }
        case State::csi: {
            // Parameters and intermediates up to the final byte; C0 controls inside pass along with it.
            const char *stop = at;
            while (stop < end && !(*stop >= 0x40 && *stop <= 0x7E) && *stop != escape) ++stop;
            if (!m_overflow) {
                if (m_csi.size() + (stop - at) > csiLimit + 2) {
                    m_overflow = true;
                    m_csi.clear();
                } else {
                    m_csi.append(at, stop - at);
                }
            }
            if (stop == end) return;
            at = stop;
            if (*stop == escape) {
                // ESC interrupts the sequence, which is dropped.
                m_csi.clear();
                m_state = State::ground;
                break;
            }
            if (!m_overflow) {
                m_csi.append(*stop);
                dispatchCsi(m_csi, receiver);
            }
            m_csi.clear();
            m_overflow = false;
            m_state = State::ground;
            ++at;
            break;
        }
        case State::string: {
            const char *stop = at;
            while (stop < end && *stop != escape && !(*stop == bell && m_kind == Kind::osc)) ++stop;
            append(at, std::size_t(stop - at));
            if (stop == end) return;
            at = stop + 1;
            if (*stop == bell) {
                finish(receiver);
            } else {
                m_state = State::stringEscape;
            }
            break;
        }
        case State::stringEscape:
            if (*at == '\\') {
                ++at;
                finish(receiver);
            } else {
                // A new sequence interrupts the string, which is abandoned.
                m_payload.clear();
                m_state = State::escape;
            }
            break;
        }
    }
}

void TerminalStreamFilter::finish(Receiver &receiver)
{
    m_state = State::ground;
    if (!m_overflow) {
        if (m_kind == Kind::osc) {
            dispatchOsc(receiver);
        } else if (m_kind == Kind::dcs) {
            const QByteArray whole = QByteArrayLiteral("\x1bP") + m_payload + QByteArrayLiteral("\x1b\\");
            receiver.emulate(whole.constData(), std::size_t(whole.size()));
        }
    }
    m_overflow = false;
    m_payload.truncate(0);
    if (m_payload.capacity() > dcsLimit) m_payload.squeeze();
}

void TerminalStreamFilter::dispatchOsc(Receiver &receiver)
{
    qsizetype rest = 0;
    const int number = oscNumber(m_payload, &rest);
    const QByteArrayView body = QByteArrayView(m_payload).sliced(rest);
    switch (number) {
    case 0:
    case 2:
        receiver.title(QString::fromUtf8(body));
        return;
    case 1:
    case 7:
        return;
    case 8: {
        // "8;params;uri": an empty URI ends the link.
        const qsizetype separator = body.indexOf(';');
        receiver.link(separator < 0 ? QString() : QString::fromUtf8(body.sliced(separator + 1)));
        return;
    }
    case 52: {
        const qsizetype separator = body.indexOf(';');
        if (separator < 0) return;
        const QByteArrayView data = body.sliced(separator + 1);
        if (data == "?") return; // a read: never answered
        const auto decoded = QByteArray::fromBase64Encoding(data.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded) receiver.clipboardWrite(*decoded);
        return;
    }
    case 9:
        if (body.startsWith("4;") || body == "4") {
            // Read in place: programs report progress with every line.
            bool ok = body.size() == 1;
            int state = 0;
            if (!ok) {
                const QByteArrayView rest = body.sliced(2);
                const qsizetype end = rest.indexOf(';');
                state = (end < 0 ? rest : rest.first(end)).toInt(&ok);
            }
            if (ok && state >= 0 && state <= 4) receiver.progress(state);
            return;
        }
        if (!body.isEmpty()) receiver.notification();
        return;
    case 777:
        if (body.startsWith("notify")) receiver.notification();
        return;
    case 99:
        receiver.notification();
        return;
    default: {
        const QByteArray whole = QByteArrayLiteral("\x1b]") + m_payload + QByteArrayLiteral("\x1b\\");
        receiver.emulate(whole.constData(), std::size_t(whole.size()));
        return;
    }
    }
}

} // namespace orvane
