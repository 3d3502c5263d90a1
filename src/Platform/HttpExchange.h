#pragma once
// The product's one HTTP client: one request, one answer, on the caller's event loop (Qt does the I/O on
// a thread of its own). Redirects are answers, never followed, so a request never reaches an address
// its caller did not choose; no cookies are sent or kept and nothing is cached. Each exchange has a
// network manager of its own: no connection or TLS session outlives it.
#include "Platform/Cancellation.h"
#include "Platform/UserError.h"

#include <QCoro/QCoroTask>
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

#include <chrono>
#include <optional>
#include <utility>

namespace platform {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is streamed from this file instead.
    QString uploadFile;
};

struct HttpResponse {
    int status = 0;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
};

struct HttpOptions {
    // Without a byte for this long the exchange fails as timed out.
    std::chrono::milliseconds idleLimit{60'000};
    // The whole exchange, when set.
    std::optional<std::chrono::milliseconds> wholeLimit;
    // A longer answer is aborted: the network side stops reading a little past it.
    qint64 bodyLimit = 16 * 1024 * 1024;
    // Trusted besides the system's authorities (a test's own).
    QList<QSslCertificate> extraAuthorities;
};

// An exchange that ended without an answer. Cancellation is the platform's "Operation cancelled".
class HttpError : public UserError {
public:
    enum class Kind { failed, timedOut, tooLarge };
    HttpError(Kind kind, QString text) : UserError(std::move(text)), m_kind(kind) {}
    Kind kind() const noexcept { return m_kind; }

private:
    Kind m_kind;
};

class HttpExchange {
public:
    explicit HttpExchange(HttpOptions options = {}) : m_options(std::move(options)) {}

    // Sends one request and answers whatever status came back. Fails with HttpError, or with
    // "Operation cancelled" once `cancellation` is set.
    QCoro::Task<HttpResponse> send(HttpRequest request, Cancellation cancellation = Cancellation()) const;

private:
    HttpOptions m_options;
};

} // namespace platform
