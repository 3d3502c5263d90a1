#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace orvane {

// Cuts a Debug Adapter Protocol byte stream ("Content-Length: N" header, blank line, N bytes of JSON)
// into message bodies, and frames outgoing messages. Headers and bodies are bounded so that a broken
// adapter cannot make the client buffer without limit.
class DAPFramer {
public:
    static constexpr qsizetype defaultMaximumBody = 16'777'216;
    static constexpr qsizetype headerLimit = 8'192;

    explicit DAPFramer(qsizetype maximumBody = defaultMaximumBody);

    // Adds a chunk and returns the bodies it completes, in order. Throws HarnessError "DAP header
    // exceeds limit", "Invalid DAP header" or "Invalid DAP Content-Length"; once it has thrown, every
    // later call throws the same error, since the stream can no longer be trusted.
    std::vector<QByteArray> append(const QByteArray &bytes);
    // Throws "Truncated DAP message" when the stream ended inside a frame.
    void finish() const;
    // "Content-Length: N\r\n\r\n" and the message as compact JSON with sorted keys.
    static QByteArray encode(const nlohmann::json &message);

private:
    qsizetype m_maximumBody;
    QByteArray m_buffer;
    std::optional<qsizetype> m_expected; // body length once a header has been read
    std::optional<QString> m_failure;
};

} // namespace orvane
