/*
 * Reassembles length-prefixed messages from a byte stream that may be split at any point, and
 * frames outgoing JSON the same way. append() moves between two states kept across calls: without
 * m_expected it looks for the end of a header, with it it waits for that many body bytes. Bytes
 * not yet used stay in m_buffer for the next chunk. A framing error is stored in m_failure and
 * ends reading for good, while finish() treats leftovers at the end of input as a cut frame.
 */
#include "OrvaneHarnessCore/Runs/DAPFramer.h"

#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/Utf8.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <limits>

namespace orvane {

namespace {

const QByteArray headerSeparator = QByteArrayLiteral("\r\n\r\n");

bool isUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    return platform::isValidUtf8(p, p + bytes.size());
}

QStringView trimmedHeaderBlanks(QStringView text)
{
    qsizetype first = 0, last = text.size();
    while (first < last && (text[first] == u' ' || text[first] == u'\t')) ++first;
    while (last > first && (text[last - 1] == u' ' || text[last - 1] == u'\t')) --last;
    return text.sliced(first, last - first);
}

// The name and the rest of a header line, split at the first colon that follows some text; leading
// colons are skipped, and a line without a non-empty rest gives no value.
std::optional<std::pair<QStringView, QStringView>> nameAndValue(QStringView line)
{
    qsizetype start = 0;
    while (start < line.size() && line[start] == u':') ++start;
    const qsizetype colon = line.indexOf(u':', start);
    // ":a:b" gives "a" and "b". "Content-Length:" with nothing behind the colon gives no value, so
    // append() does not count it as a length line.
    if (start == line.size() || colon < 0 || colon + 1 == line.size()) return std::nullopt;
    return std::pair{line.sliced(start, colon - start), line.sliced(colon + 1)};
}

// An optional sign and decimal digits; values too large for 64 bits saturate.
std::optional<qint64> decimalValue(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        // The test comes before the multiplication so that it cannot overflow. Once value exceeds
        // 922337203685477579 it becomes the largest qint64 and stays there for all further digits;
        // negating that largest value is also within range.
        value = value > (largest - 9) / 10 ? largest : value * 10 + (c.unicode() - u'0');
    }
    return negative ? -value : value;
}

[[noreturn]] void fail(const char *sentence)
{
    throw platform::HarnessError(QString::fromLatin1(sentence));
}

} // namespace

DAPFramer::DAPFramer(qsizetype maximumBody) : m_maximumBody(maximumBody) {}

std::vector<QByteArray> DAPFramer::append(const QByteArray &bytes)
{
    if (m_failure) throw platform::HarnessError(*m_failure);
    m_buffer.append(bytes);
    std::vector<QByteArray> bodies;
    qsizetype consumed = 0; // bytes of m_buffer already taken, removed once at the end
    try {
        for (;;) {
            if (!m_expected) {
                const qsizetype end = m_buffer.indexOf(headerSeparator, consumed);
                if (end < 0) {
                    if (m_buffer.size() - consumed > headerLimit) fail("DAP header exceeds limit");
                    break;
                }
                const QByteArrayView header = QByteArrayView(m_buffer).sliced(consumed, end - consumed);
                // The check precedes the conversion because fromUtf8() would silently replace
                // malformed bytes instead of reporting them.
                if (header.size() > headerLimit || !isUtf8(header)) fail("Invalid DAP header");
                const QString text = QString::fromUtf8(header);
                std::optional<QStringView> lengthText;
                int lengthLines = 0;
                for (const QStringView line : QStringView(text).split(u"\r\n")) {
                    const auto pair = nameAndValue(line);
                    if (!pair || pair->first.toString().toLower() != QLatin1String("content-length")) continue;
                    ++lengthLines;
                    lengthText = trimmedHeaderBlanks(pair->second);
                }
                // Exactly one length line is accepted: two of them are refused even when they
                // agree, since lengthLines is then 2. Zero, negative and oversized lengths fail in
                // the next test.
                const std::optional<qint64> length = lengthLines == 1 ? decimalValue(*lengthText) : std::nullopt;
                if (!length || *length <= 0 || *length > m_maximumBody) fail("Invalid DAP Content-Length");
                m_expected = qsizetype(*length);
                consumed = end + headerSeparator.size();
            }
            // m_expected stays set on this break, so the next chunk continues with the body and
            // does not search its bytes for a header.
            if (m_buffer.size() - consumed < *m_expected) break;
            bodies.push_back(m_buffer.sliced(consumed, *m_expected));
            consumed += *m_expected;
            m_expected.reset();
        }
    } catch (const platform::HarnessError &error) {
        // The offending bytes stay where they are; the stream is not read past them again.
        m_buffer.remove(0, consumed);
        // Kept so that the next append() throws the same sentence before it adds anything to the
        // buffer.
        m_failure = error.description();
        throw;
    }
    m_buffer.remove(0, consumed);
    return bodies;
}

void DAPFramer::finish() const
{
    if (m_expected || !m_buffer.isEmpty()) fail("Truncated DAP message");
}

QByteArray DAPFramer::encode(const nlohmann::json &message)
{
    // The length counts encoded bytes, not characters: {"a":1} is sent with "Content-Length: 7".
    const QByteArray body = platform::writeJson(message);
    return QByteArrayLiteral("Content-Length: ") + QByteArray::number(body.size()) + headerSeparator + body;
}

} // namespace orvane
