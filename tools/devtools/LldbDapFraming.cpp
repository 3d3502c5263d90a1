/*
 * Splits a received byte stream into message bodies by their Content-Length headers, and builds
 * such frames for sending. Bytes collect in m_buffer across calls; m_expected is negative while a
 * header is awaited and otherwise holds the length of the body to come. append alternates between
 * these two states until the buffer runs short, with contentLength vetting each header.
 */
#include "LldbDapFraming.h"

#include <QtCore/QList>
#include <QtCore/QString>

namespace standin {

namespace {

QByteArray trimBlanks(QByteArray text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
    return text;
}

} // namespace

std::vector<QByteArray> DapFramer::append(const QByteArray &chunk)
{
    m_buffer.append(chunk);
    std::vector<QByteArray> bodies;
    for (;;) {
        if (m_expected < 0) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > maximumHeader) throw DapFramingError("DAP header exceeds limit");
                return bodies;
            }
            if (end > maximumHeader) throw DapFramingError("Invalid DAP header");
            m_expected = contentLength(m_buffer.left(end));
            m_buffer.remove(0, end + 4);
        }
        // The header is already gone from the buffer here, so m_expected must survive the return
        // for a later chunk to complete the body.
        if (m_buffer.size() < m_expected) return bodies;
        bodies.push_back(m_buffer.left(m_expected));
        m_buffer.remove(0, m_expected);
        m_expected = -1;
    }
}

qsizetype DapFramer::contentLength(const QByteArray &header) const
{
    // Malformed UTF-8 decodes to replacement characters, so it does not survive the round trip.
    if (QString::fromUtf8(header).toUtf8() != header) throw DapFramingError("Invalid DAP header");
    QList<QByteArray> values;
    for (const QByteArray &line : header.split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // A leading colon is not a name: the name is the text before the first colon that follows text.
        qsizetype start = 0;
        while (start < text.size() && text.at(start) == ':') ++start;
        // In ":Content-Length: 5" start is 1, so this finds the colon after the name and the value
        // is "5".
        const qsizetype colon = text.indexOf(':', start);
        if (colon < 0) continue;
        const QByteArray value = trimBlanks(text.mid(colon + 1));
        if (value.isEmpty()) continue;
        if (text.mid(start, colon - start).toLower() == "content-length") values.push_back(value);
    }
    // Blank values were skipped above and do not count, but two filled ones fail even when they
    // agree.
    if (values.size() != 1) throw DapFramingError("Invalid DAP Content-Length");
    QByteArray digits = values.first();
    bool negative = false;
    if (digits.startsWith('+') || digits.startsWith('-')) {
        negative = digits.front() == '-';
        digits.remove(0, 1);
    }
    // Twelve digits fit a 64-bit integer, so toLongLong cannot overflow; leading zeros count
    // towards the twelve.
    if (digits.isEmpty() || digits.size() > 12) throw DapFramingError("Invalid DAP Content-Length");
    for (const char c : digits) {
        if (c < '0' || c > '9') throw DapFramingError("Invalid DAP Content-Length");
    }
    const qsizetype length = digits.toLongLong();
    if (negative || length <= 0 || length > m_maximumBody) throw DapFramingError("Invalid DAP Content-Length");
    return length;
}

QByteArray DapFramer::encode(const QByteArray &body)
{
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace standin
