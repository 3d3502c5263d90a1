#pragma once
// Debug Adapter Protocol framing for the lldb-dap shim: "Content-Length: N\r\n\r\n" and N bytes of JSON.
#include <QtCore/QByteArray>

#include <stdexcept>
#include <vector>

namespace standin {

class DapFramingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DapFramer {
public:
    static constexpr qsizetype maximumHeader = 8192;

    explicit DapFramer(qsizetype maximumBody) : m_maximumBody(maximumBody) {}

    // Adds received bytes and returns the bodies of the frames they complete, in order. After a
    // framing error the offending bytes stay buffered, so the stream stays broken.
    std::vector<QByteArray> append(const QByteArray &chunk);

    // True while bytes of an unfinished frame are buffered.
    bool hasPartialFrame() const { return !m_buffer.isEmpty() || m_expected >= 0; }

    static QByteArray encode(const QByteArray &body);

private:
    qsizetype contentLength(const QByteArray &header) const;

    QByteArray m_buffer;
    qsizetype m_expected = -1;
    qsizetype m_maximumBody;
};

} // namespace standin
